// The record dialog opened as the user opens it ("Record Options..." of the running
// application, headless): what it lists, recording from the file source through
// input unit 0 into a wave project (the file equals the sox-made input sample for
// sample, for stereo and for either side of the pair), the record information,
// markers placed and renamed while recording, monitoring, and the refusals of a
// record folder that cannot be used or a format the device does not take.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "ScreenshotSupport.h"
#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/shell/MainFrame.h"
#include "app/record/RecordDialog.h"
#include "app/settings/Settings.h"
#include "audio/devices/AudioUnits.h"
#include "audio/devices/IO_Interface.h"
#include "audio/devices/OutputUnits.h"
#include "audio/record/RecordMonitor.h"
#include "audio/record/RecordTakes.h"
#include "audio/record/RecordUnits.h"
#include "audio/sync/SyncState.h"
#include "midi/Metronome.h"
#include "edit/markers/MarkerLists.h"
#include "fxdialogs/visual/VisuWindow.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Progress.h"
#include "engine/samples/VPointer.h"
#include "engine/projects/Projekt.h"
#include "platform/audio/WaveDevice.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/backend/Harness.h"
#include "view/arrangement/Qor4Doc.h"

namespace pw = plat::win;

namespace {

constexpr int kRecordBtn = 3, kStopBtn = 4, kMonitorBtn = 324, kFormatCombo = 483, kInputCombo = 159, kRateCombo = 4054,
              kRecordTime = 146, kRemaining = 147, kCapacity = 225, kMarkerEdit = 248, kMarkerBtn = 144, kTakeEdit = 155,
              kStereo = 118, kMonoMix = 108, kMono = 964, kBits16 = 325, kFileName = 232,
              kPlaybackBtn = 227;
constexpr uint32_t kRecordOptions = 32903;

struct RecordDialogFixture : AppInstanceFixture {
    void SetUp() override {
        AppInstanceFixture::SetUp();
        setenv("QOR_AUDIO_IN", ("file:" + dir.File("in.wav")).c_str(), 1);
        // The input is the default again (the file named above), whatever input an
        // earlier test of the process selected.
        plat::audio::SelectInputBackend("");
        savedOutput = plat::audio::OutputBackendSpec();
    }
    void TearDown() override {
        GetAppHooks().showMessageBox = savedMessageBox;
        GetRecordDialogHooks() = RecordDialogHooks{};
        AppInstanceFixture::TearDown();
        unsetenv("QOR_AUDIO_IN");
        // A case that played to a file of its scratch folder gives the next tests of the
        // process their output device back.
        if (plat::audio::OutputBackendSpec() != savedOutput) plat::audio::SelectOutputBackend(savedOutput);
    }
    // Starts the application recording into `folder` (local path); messages are collected.
    void Start(const std::string& folder) {
        ASSERT_TRUE(InitInstance(options));
        GetSettings().RecordDirectory = plat::os::ToWindowsPath(folder);
        EngineSettings& s = GetEngineSettings();
        s.RecordTransferBuffer = 16384;
        s.Flags3 &= ~0x2u;  // no monitoring on open: the recording gets the source from its start
        savedMessageBox = GetAppHooks().showMessageBox;
        GetAppHooks().showMessageBox = [this](const std::string& text, uint32_t, uint32_t) {
            messages.push_back(text);
            return pw::IDOK;
        };
    }
    // Opens the dialog through the menu command and runs `action` in it.
    void OpenDialog(std::function<void(pw::HWND)> action) {
        h.AnswerModalWith(std::move(action));
        pw::SendMessage(GetMainFrame()->Handle(), pw::WM_COMMAND, kRecordOptions, 0);
    }
    void ClickItem(pw::HWND dlg, int id) {
        h.Advance(600);  // no double click
        h.Click(h.Centre(pw::GetDlgItem(dlg, id)));
    }
    // Writes the dialog's picture for review (QOR_SCREENSHOT_DIR).
    void Shot(pw::HWND wnd, const std::string& name) { qortest::Screenshot(h, wnd, name, qortest::ShotCheck::NotEmpty); }
    // Pumps until the file source has delivered `frames` frames and unit 0 wrote what
    // whole buffers hold.
    void RecordUntilSourceEnd(uint32_t frames) {
        AudioInUnit* u = &GetAudioInUnits()[0];
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            h.Pump();
            MmTime t{plat::audio::TIME_SAMPLES, 0};
            if (u->ru_DeviceHandle) DLLwaveInGetPosition(u, u->ru_DeviceHandle, &t);
            if (t.value >= frames) break;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        h.Pump();
    }
    int ComboCount(pw::HWND dlg, int id) { return static_cast<int>(pw::SendDlgItemMessage(dlg, id, pw::CB_GETCOUNT, 0, 0)); }
    std::string ComboText(pw::HWND dlg, int id, int i) {
        char buf[128] = "";
        pw::SendDlgItemMessage(dlg, id, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(i), reinterpret_cast<pw::LPARAM>(buf));
        return buf;
    }
    std::function<int(const std::string&, uint32_t, uint32_t)> savedMessageBox;
    std::vector<std::string> messages;
    std::string savedOutput;
};

struct SideCase {
    const char* name;
    int radio;         // the channel radio clicked
    int rightFromPair;  // 0 stereo, 1 left side, 2 right side
    int channels = 2;   // of the input
};

class RecordDialogSides : public RecordDialogFixture, public ::testing::WithParamInterface<SideCase> {};

}  // namespace

// The dialog records a stereo input, or one side of it, or a mono input into a new
// wave project; the file equals sox's own extraction of the input sample for sample.
TEST_P(RecordDialogSides, RecordsTheFileSourceIntoAWaveProjectSampleForSample) {
    const SideCase& c = GetParam();
    const std::string in = dir.File("in.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c " + std::to_string(c.channels) + " -b 16 " + qortest::Quote(in) +
                             " synth 3.3 sine 300:5000 sine 523 vol 0.8"));
    const std::string remix = c.rightFromPair == 0 ? "" : c.rightFromPair == 1 ? " remix 1" : " remix 2";
    const std::string raw = qortest::Shell("sox " + qortest::Quote(in) + " -t raw -" + remix);
    const uint32_t frames = 145530;
    const std::string folder = dir.File("takes");
    Start(folder);
    std::string formats, rates, elapsed, remaining, capacity, fileShown;
    int inputs = 0, recordChecked = -1, stopEnabled = -1;
    ProjektInfo* take = nullptr;
    OpenDialog([&](pw::HWND dlg) {
        for (int i = 0; i < ComboCount(dlg, kFormatCombo); ++i) formats += ComboText(dlg, kFormatCombo, i) + ",";
        for (int i = 0; i < ComboCount(dlg, kRateCombo); ++i) rates += ComboText(dlg, kRateCombo, i) + ",";
        ClickItem(dlg, c.radio);
        inputs = ComboCount(dlg, kInputCombo);
        if (c.rightFromPair) {
            // The mono list has both sides of the input: the right side is its second entry.
            pw::SendDlgItemMessage(dlg, kInputCombo, pw::CB_SETCURSEL, c.rightFromPair == 2 ? 1 : 0, 0);
            pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(kInputCombo, pw::CBN_SELCHANGE),
                            reinterpret_cast<pw::LPARAM>(pw::GetDlgItem(dlg, kInputCombo)));
        }
        ClickItem(dlg, kRecordBtn);
        recordChecked = static_cast<int>(pw::IsDlgButtonChecked(dlg, kRecordBtn));
        stopEnabled = pw::IsWindowEnabled(pw::GetDlgItem(dlg, kStopBtn));
        RecordUntilSourceEnd(frames);
        h.Advance(300);  // the record information refresh
        elapsed = pw::GetDlgItemString(dlg, kRecordTime);
        remaining = pw::GetDlgItemString(dlg, kRemaining);
        capacity = pw::GetDlgItemString(dlg, kCapacity);
        fileShown = pw::GetDlgItemString(dlg, kFileName);
        ClickItem(dlg, kStopBtn);
        take = LastRecordedWaveProject(c.rightFromPair == 2 ? 1 : 0);
        ClickItem(dlg, pw::IDOK);
    });
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_EQ(formats, "Wave,MP3,MPG,WMA,Real Audio,AIFF,Ogg Vorbis,RAM Wave,");
    EXPECT_EQ(rates, "192000,96000,88200,48000,44100,32000,22050,");
    EXPECT_EQ(inputs, c.rightFromPair ? 2 : 1);
    EXPECT_EQ(recordChecked, 1);
    EXPECT_EQ(stopEnabled, 1);
    EXPECT_NE(elapsed, "00:00:00:00");
    EXPECT_FALSE(remaining.empty());
    EXPECT_FALSE(capacity.empty());
    EXPECT_NE(fileShown.find("NEW1"), std::string::npos) << fileShown;
    EXPECT_EQ(Recording, 0);
    EXPECT_EQ(RecordDialog, nullptr);
    ASSERT_NE(take, nullptr);
    EXPECT_EQ(take->pi_Length, static_cast<int32_t>(frames));
    SampleInfo* si = HeadOf<SampleInfo>(&take->pi_TrackList);
    ASSERT_TRUE(si && si->si_Extension);
    const std::string local = plat::os::ToLocalPath(si->si_Extension->se_FileName);
    EXPECT_EQ(std::filesystem::path(local).parent_path(), std::filesystem::path(folder));
    EXPECT_EQ(qortest::Shell("soxi -c " + qortest::Quote(local)), c.rightFromPair || c.channels == 1 ? "1\n" : "2\n");
    const std::string got = qortest::Shell("sox " + qortest::Quote(local) + " -t raw -");
    ASSERT_EQ(got.size(), raw.size());
    EXPECT_TRUE(got == raw);
}

INSTANTIATE_TEST_SUITE_P(Sides, RecordDialogSides,
                         ::testing::Values(SideCase{"Stereo", kStereo, 0}, SideCase{"LeftOfPair", kMono, 1},
                                           SideCase{"RightOfPair", kMono, 2}, SideCase{"MonoInput", kMonoMix, 0, 1}),
                         [](const ::testing::TestParamInfo<SideCase>& i) { return std::string(i.param.name); });

// A marker set while recording lands in the take at the record position; leaving the
// marker field renames it; "Marker 1" while idle does nothing.
TEST_F(RecordDialogFixture, MarkersArePlacedAndRenamedWhileRecording) {
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(dir.File("in.wav")) + " synth 3 sine 440"));
    // In real time: the click comes within a buffer or two of the position seen.
    setenv("QOR_AUDIO_IN", ("file-rt:" + dir.File("in.wav")).c_str(), 1);
    Start(dir.File("takes"));
    std::string editAfter;
    int32_t position = -1;
    ProjektInfo* take = nullptr;
    OpenDialog([&](pw::HWND dlg) {
        pw::SetDlgItemText(dlg, kMarkerEdit, "Verse 7");
        ClickItem(dlg, kMarkerBtn);  // idle: nothing
        EXPECT_EQ(CurrentRecordMarker, nullptr);
        ClickItem(dlg, kRecordBtn);
        AudioInUnit* u = &GetAudioInUnits()[0];
        while (u->ru_Samples[0] < 44100) {
            h.Pump();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        position = static_cast<int32_t>(u->ru_Samples[0]);
        ClickItem(dlg, kMarkerBtn);
        editAfter = pw::GetDlgItemString(dlg, kMarkerEdit);
        take = u->ru_Wave[0];
        // The user types a name and leaves the field.
        pw::SetDlgItemText(dlg, kMarkerEdit, "Chorus");
        ClickItem(dlg, kTakeEdit);
        ClickItem(dlg, kStopBtn);
        ClickItem(dlg, pw::IDOK);
    });
    ASSERT_NE(take, nullptr);
    EXPECT_EQ(editAfter, "Marker 8");
    EXPECT_EQ(FindCursorByName(take, "Verse 8"), nullptr);
    MarkerListEntry* m = FindCursorByName(take, "Chorus");
    ASSERT_NE(m, nullptr);
    EXPECT_GE(m->mle_Start, position);
    EXPECT_LE(m->mle_Start, position + 2 * 16384);
    EXPECT_GT(take->pi_Length, position);
}

// The Monitor button opens and starts unit 0; switching it off closes it; a
// recording started while monitoring still gets the whole input.
TEST_F(RecordDialogFixture, MonitoringRunsAndGivesWayToTheRecording) {
    const std::string in = dir.File("in.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(in) + " synth 2 sine 300 sine 500"));
    const std::string raw = qortest::Shell("sox " + qortest::Quote(in) + " -t raw -");
    Start(dir.File("takes"));
    int onState = -1, offState = -1, checkedOn = -1;
    ProjektInfo* take = nullptr;
    OpenDialog([&](pw::HWND dlg) {
        AudioInUnit* u = &GetAudioInUnits()[0];
        ClickItem(dlg, kMonitorBtn);
        onState = MonitorRunning && u->ru_DeviceHandle && u->ru_State == AOU_STARTED;
        checkedOn = static_cast<int>(pw::IsDlgButtonChecked(dlg, kMonitorBtn));
        ClickItem(dlg, kMonitorBtn);
        offState = MonitorRunning == 0 && u->ru_DeviceHandle == 0;
        ClickItem(dlg, kMonitorBtn);
        ClickItem(dlg, kRecordBtn);
        RecordUntilSourceEnd(88200);
        ClickItem(dlg, kStopBtn);
        take = LastRecordedWaveProject(0);
        ClickItem(dlg, pw::IDOK);
    });
    EXPECT_EQ(onState, 1);
    EXPECT_EQ(checkedOn, 1);
    EXPECT_EQ(offState, 1);
    EXPECT_EQ(MonitorRunning, 0);
    EXPECT_EQ(GetAudioInUnits()[0].ru_DeviceHandle, 0u);
    // Every fill buffer the stops handed back came home: none was given to the stopped
    // device again and left behind at the close.
    EXPECT_EQ(GetAudioInUnits()[0].ru_LeakedBuffers, 0);
    EXPECT_EQ(GetAudioInUnits()[0].ru_Outstanding, 0);
    ASSERT_NE(take, nullptr);
    SampleInfo* si = HeadOf<SampleInfo>(&take->pi_TrackList);
    ASSERT_TRUE(si && si->si_Extension);
    EXPECT_TRUE(qortest::Shell("sox " + qortest::Quote(plat::os::ToLocalPath(si->si_Extension->se_FileName)) + " -t raw -") == raw);
}

// The "Tuner" button opens the input feed's tuner for the dialog (which it tells when
// it closes); pressed again it closes the tuner; a
// tuner closed by its own window unchecks the button; the dialog's close closes it.
TEST_F(RecordDialogFixture, TheTunerButtonOpensAndClosesTheInputTuner) {
    const std::string in = dir.File("in.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(in) + " synth 1 sine 440"));
    Start(dir.File("takes"));
    constexpr int kTunerBtn = 237;
    int visible = -1, enabled = -1, checkedOpen = -1, checkedAgain = -1, checkedClosed = -1, checkedAfterWindow = -1;
    int32_t tunersOpen = -1, tunersAfterToggle = -1, tunersAfterWindow = -1;
    bool notifiesDialog = false;
    OpenDialog([&](pw::HWND dlg) {
        pw::HWND button = pw::GetDlgItem(dlg, kTunerBtn);
        if (!button) return;
        visible = pw::IsWindowVisible(button);
        enabled = pw::IsWindowEnabled(button);
        ClickItem(dlg, kTunerBtn);
        h.Pump();
        tunersOpen = CountVisualisations(2, 9);
        checkedOpen = static_cast<int>(pw::IsDlgButtonChecked(dlg, kTunerBtn));
        notifiesDialog = GetVisualisationNotifyDialog(2) == dlg;
        ClickItem(dlg, kTunerBtn);
        h.Pump();
        tunersAfterToggle = CountVisualisations(2, 9);
        checkedClosed = static_cast<int>(pw::IsDlgButtonChecked(dlg, kTunerBtn));
        // Open again and close the tuner's own window.
        ClickItem(dlg, kTunerBtn);
        h.Pump();
        checkedAgain = static_cast<int>(pw::IsDlgButtonChecked(dlg, kTunerBtn));
        for (VisuDisplay* d : VisualisationWindows(false))
            if (d->settings.type == 9 && d->dialog) pw::SendMessage(d->dialog->Handle(), pw::WM_CLOSE, 0, 0);
        h.Pump();
        tunersAfterWindow = CountVisualisations(2, 9);
        checkedAfterWindow = static_cast<int>(pw::IsDlgButtonChecked(dlg, kTunerBtn));
        ClickItem(dlg, kTunerBtn);  // once more, for the dialog's close to close
        h.Pump();
        ClickItem(dlg, pw::IDOK);
    });
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_EQ(visible, 1);
    EXPECT_EQ(enabled, 1);
    EXPECT_EQ(tunersOpen, 1);
    EXPECT_EQ(checkedOpen, 1);
    EXPECT_TRUE(notifiesDialog);
    EXPECT_EQ(tunersAfterToggle, 0);
    EXPECT_EQ(checkedClosed, 0);
    EXPECT_EQ(checkedAgain, 1);
    EXPECT_EQ(tunersAfterWindow, 0);
    EXPECT_EQ(checkedAfterWindow, 0);
    EXPECT_EQ(CountVisualisations(2, 9), 0);
    EXPECT_EQ(RecordDialog, nullptr);
}

// Each bad record start gets its message naming the folder or the device; no
// project is registered, no file written, the unit is closed, the button is off.
TEST_F(RecordDialogFixture, BadFoldersAndARefusedFormatLeaveNothingBehind) {
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(dir.File("in.wav")) + " synth 1 sine 440"));
    const std::string blocker = dir.File("blocker");
    ASSERT_TRUE(qortest::Shell("touch " + qortest::Quote(blocker) + " && echo ok") == "ok\n");
    // A folder this process may not write into (the superuser writes into any folder of mode 0555).
    std::string readOnly = dir.File("readonly");
    std::filesystem::create_directories(readOnly);
    ::chmod(readOnly.c_str(), 0555);
    if (::geteuid() == 0) readOnly = "/proc/1";
    const std::string good = dir.File("good");
    Start(good);
    struct Bad {
        std::string folder;
        int radio;
        int64_t freeBytes;  // -2: the system's
        std::string expect;
    };
    const std::vector<Bad> cases = {
        {blocker + "/sub", kStereo, -2, "does not exist and cannot be created"},
        {readOnly, kStereo, -2, "is read-only"},
        {good, kStereo, 1000, "is full"},
        {good, kMonoMix, -2, "can't record this format"},
    };
    static int64_t freeBytes = -2;
    GetRecordDialogHooks().freeBytes = [](const std::string& p) { return freeBytes == -2 ? plat::os::DiskFreeBytes(p) : freeBytes; };
    for (const Bad& b : cases) {
        SCOPED_TRACE(b.expect);
        messages.clear();
        GetSettings().RecordDirectory = plat::os::ToWindowsPath(b.folder);
        freeBytes = b.freeBytes;
        int checked = -1, enabledRecord = -1;
        OpenDialog([&](pw::HWND dlg) {
            ClickItem(dlg, b.radio);
            enabledRecord = pw::IsWindowEnabled(pw::GetDlgItem(dlg, kRecordBtn));
            // A full disk disables the button; the user's click reaches the start all the same.
            pw::SendMessage(dlg, pw::WM_COMMAND, kRecordBtn, reinterpret_cast<pw::LPARAM>(pw::GetDlgItem(dlg, kRecordBtn)));
            checked = static_cast<int>(pw::IsDlgButtonChecked(dlg, kRecordBtn));
            ClickItem(dlg, pw::IDOK);
        });
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find(b.expect), std::string::npos) << messages[0];
        if (b.radio == kMonoMix) EXPECT_NE(messages[0].find("File Input"), std::string::npos) << messages[0];
        else EXPECT_NE(messages[0].find(b.folder), std::string::npos) << messages[0];
        if (b.freeBytes == 1000) EXPECT_EQ(enabledRecord, 0);
        EXPECT_EQ(checked, 0);
        EXPECT_EQ(Recording, 0);
        EXPECT_EQ(GetAudioInUnits()[0].ru_DeviceHandle, 0u);
        EXPECT_EQ(LastRecordedWaveProject(0), nullptr);
        EXPECT_EQ(HeadOf<ProjektInfo>(&GI->gi_WaveProjects), nullptr);
    }
    ::chmod(dir.File("readonly").c_str(), 0755);
    EXPECT_FALSE(std::filesystem::exists(good) && !std::filesystem::is_empty(good));
}

// The dialog as it opens, for review.
TEST_F(RecordDialogFixture, ScreenshotOfTheRecordDialog) {
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(dir.File("in.wav")) + " synth 1 sine 440"));
    Start(dir.File("takes"));
    std::string capacity;
    OpenDialog([&](pw::HWND dlg) {
        capacity = pw::GetDlgItemString(dlg, kCapacity);
        Shot(dlg, "record-2102");
        ClickItem(dlg, pw::IDOK);
    });
    EXPECT_FALSE(capacity.empty());
}

namespace {
void Notify(pw::HWND dlg, int id, uint16_t code) {
    pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(id, code), reinterpret_cast<pw::LPARAM>(pw::GetDlgItem(dlg, id)));
}
void Choose(pw::HWND dlg, int id, int index) {
    pw::SendDlgItemMessage(dlg, id, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(index), 0);
    Notify(dlg, id, pw::CBN_SELCHANGE);
}
bool Enabled(pw::HWND dlg, int id) { return pw::IsWindowEnabled(pw::GetDlgItem(dlg, id)); }
std::string Stem(const std::string& name) { return std::filesystem::path(name).stem().string(); }
}  // namespace

// The format, bit depth, rate and input choices and the rules that tie them together.
TEST_F(RecordDialogFixture, FormatRateBitsAndInputFollowTheirRules) {
    setenv("QOR_AUDIO_IN", "null:3", 1);
    Start(dir.File("takes"));
    constexpr int kBits24 = 327, kBits32 = 328, kOptions = 659, kResample = 319;
    OpenDialog([&](pw::HWND dlg) {
        Choose(dlg, kRateCombo, 1);  // 96000
        EXPECT_EQ(pw::GetDlgItemString(dlg, kRateCombo), "96000");
        ClickItem(dlg, kBits24);
        Choose(dlg, kFormatCombo, 1);  // MP3: at most 48000, 16 bit
        EXPECT_EQ(pw::GetDlgItemString(dlg, kRateCombo), "44100");
        EXPECT_EQ(pw::IsDlgButtonChecked(dlg, kBits16), 1u);
        EXPECT_FALSE(Enabled(dlg, kBits24));
        EXPECT_EQ(ComboCount(dlg, kRateCombo), 4);
        Choose(dlg, kRateCombo, 0);  // 48000 stays
        EXPECT_EQ(pw::GetDlgItemString(dlg, kRateCombo), "48000");
        Choose(dlg, kFormatCombo, 5);  // AIFF keeps every depth
        EXPECT_TRUE(Enabled(dlg, kBits24));
        EXPECT_TRUE(Enabled(dlg, kBits32));
        Choose(dlg, kFormatCombo, 0);
        ClickItem(dlg, kBits24);
        Choose(dlg, kFormatCombo, 7);  // RAM Wave: no 24 bit, no format options
        EXPECT_EQ(pw::IsDlgButtonChecked(dlg, kBits16), 1u);
        EXPECT_FALSE(Enabled(dlg, kBits24));
        EXPECT_FALSE(Enabled(dlg, kOptions));
        Choose(dlg, kFormatCombo, 0);
        pw::SetDlgItemText(dlg, kRateCombo, "5000");
        Notify(dlg, kRateCombo, pw::CBN_KILLFOCUS);
        EXPECT_EQ(pw::GetDlgItemString(dlg, kRateCombo), "8000");
        EXPECT_FALSE(Enabled(dlg, kResample));
        pw::SetDlgItemText(dlg, kRateCombo, "22050");
        Notify(dlg, kRateCombo, pw::CBN_KILLFOCUS);
        EXPECT_TRUE(Enabled(dlg, kResample));
        // Three inputs; the mono list has both sides of each: entry 5 is the third input's right side.
        EXPECT_EQ(ComboCount(dlg, kInputCombo), 3);
        // The refilled list's drop-down is widened to its names, beyond a narrowed box.
        pw::HWND inputs = pw::GetDlgItem(dlg, kInputCombo);
        pw::SetWindowPos(inputs, nullptr, 0, 0, 16, 20, pw::SWP_NOMOVE | pw::SWP_NOZORDER);
        ClickItem(dlg, kMono);
        EXPECT_EQ(ComboCount(dlg, kInputCombo), 6);
        EXPECT_GT(pw::SendMessage(inputs, pw::CB_GETDROPPEDWIDTH, 0, 0), 40);
        Choose(dlg, kInputCombo, 5);
        EXPECT_EQ(GetEngineSettings().RecordDevice, 2);
        EXPECT_EQ(pw::IsDlgButtonChecked(dlg, kMono), 1u);
        ClickItem(dlg, pw::IDOK);
    });
    EXPECT_EQ(GetSettings().RecordSampleRate, 22050);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_TRUE(messages.empty());
}

// The record length ends a run by itself, as does a disk that fills up while recording
// (then StoppedDiskFull says so); the take keeps the input up to the stop.
TEST_F(RecordDialogFixture, TheRecordLengthAndAFullDiskStopTheRun) {
    const std::string in = dir.File("in.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(in) + " synth 20 sine 300:3000 sine 500"));
    const std::string raw = qortest::Shell("sox " + qortest::Quote(in) + " -t raw -");
    // In real time: the refresh that stops the run comes long before the input ends.
    setenv("QOR_AUDIO_IN", ("file-rt:" + in).c_str(), 1);
    Start(dir.File("takes"));
    static int64_t freeBytes = -2;
    GetRecordDialogHooks().freeBytes = [](const std::string& p) { return freeBytes == -2 ? plat::os::DiskFreeBytes(p) : freeBytes; };
    for (const bool diskFull : {false, true}) {
        SCOPED_TRACE(diskFull ? "disk full" : "record length");
        freeBytes = -2;
        GetEngineSettings().RecordLengthTime = 1000;
        ProjektInfo* take = nullptr;
        int32_t full = -1, start = 0;
        OpenDialog([&](pw::HWND dlg) {
            if (!diskFull) ClickItem(dlg, 546);  // "active" under Record Length
            ClickItem(dlg, kRecordBtn);
            AudioInUnit* u = &GetAudioInUnits()[0];
            start = u->ru_StartSamples[0];  // the second run continues the take file of the first
            while (u->ru_Samples[0] < static_cast<uint32_t>(start) + 44100) {
                h.Pump();
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
            if (diskFull) freeBytes = 1000;
            h.Advance(300);  // the record information refresh stops the run
            full = StoppedDiskFull;
            take = LastRecordedWaveProject(0);
            EXPECT_EQ(pw::IsDlgButtonChecked(dlg, kRecordBtn), 0u);
            if (!diskFull) ClickItem(dlg, 546);
            ClickItem(dlg, pw::IDOK);
        });
        EXPECT_EQ(Recording, 0);
        EXPECT_EQ(full, diskFull ? 1 : 0);
        ASSERT_NE(take, nullptr);
        EXPECT_GE(take->pi_Length, start + 44100);
        EXPECT_LT(take->pi_Length, start + 20 * 44100);
        SampleInfo* si = HeadOf<SampleInfo>(&take->pi_TrackList);
        ASSERT_TRUE(si && si->si_Extension);
        const std::string got = qortest::Shell("sox " + qortest::Quote(plat::os::ToLocalPath(si->si_Extension->se_FileName)) + " -t raw -");
        ASSERT_EQ(got.size(), static_cast<size_t>(take->pi_Length) * 4);
        const std::string run = got.substr(static_cast<size_t>(start) * 4);
        EXPECT_TRUE(run == raw.substr(0, run.size()));
    }
}

// One record dialog at a time; none for a project while another one records.
TEST_F(RecordDialogFixture, TheEntryOpensOneDialogAndNoneWhileAnotherProjectRecords) {
    Start(dir.File("takes"));
    Rec* open = nullptr;
    int modalsInside = -1;
    OpenDialog([&](pw::HWND) {
        open = RecordDialog;
        const int before = h.UnansweredModals();
        ShowRecordDialog(nullptr);  // returns at once: the dialog is open
        modalsInside = h.UnansweredModals() - before;
        EXPECT_EQ(RecordDialog, open);
        h.Click(h.Centre(pw::GetDlgItem(pw::GetActiveWindow(), pw::IDOK)));
    });
    EXPECT_NE(open, nullptr);
    EXPECT_EQ(modalsInside, 0);
    EXPECT_EQ(RecordDialog, nullptr);
    EXPECT_EQ(RecordDisplayActive, 0);
    ProjektInfo recording{}, other{};
    RecordProject = &recording;
    Recording = 1;
    const int before = h.UnansweredModals();
    ShowRecordDialog(&other);
    EXPECT_EQ(h.UnansweredModals(), before);
    Recording = 0;
    RecordProject = nullptr;
}

// The record file chosen with the button beside its name: the next take goes into
// that folder under that name; "Take +" advances the take name.
TEST_F(RecordDialogFixture, TheChosenRecordFileReceivesTheTake) {
    const std::string in = dir.File("in.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(in) + " synth 1.5 sine 300 sine 700"));
    const std::string raw = qortest::Shell("sox " + qortest::Quote(in) + " -t raw -");
    const std::string session = dir.File("session");
    std::filesystem::create_directories(session);
    Start(dir.File("takes"));
    std::string shown, takeBefore, takeAfter;
    ProjektInfo* take = nullptr;
    OpenDialog([&](pw::HWND dlg) {
        h.AnswerFileDialog(plat::os::ToWindowsPath(session + "/Session5.wav"));
        ClickItem(dlg, 233);
        shown = pw::GetDlgItemString(dlg, kFileName);
        takeBefore = pw::GetDlgItemString(dlg, kTakeEdit);
        ClickItem(dlg, 145);
        takeAfter = pw::GetDlgItemString(dlg, kTakeEdit);
        ClickItem(dlg, kRecordBtn);
        RecordUntilSourceEnd(66150);
        ClickItem(dlg, kStopBtn);
        take = LastRecordedWaveProject(0);
        ClickItem(dlg, pw::IDOK);
    });
    EXPECT_NE(shown.find("Session5"), std::string::npos) << shown;
    EXPECT_EQ(RecordFileName(), "Session5.HDP");
    EXPECT_NE(takeBefore, takeAfter);
    ASSERT_NE(take, nullptr);
    SampleInfo* si = HeadOf<SampleInfo>(&take->pi_TrackList);
    ASSERT_TRUE(si && si->si_Extension);
    const std::filesystem::path local = plat::os::ToLocalPath(si->si_Extension->se_FileName);
    EXPECT_EQ(local.parent_path(), std::filesystem::path(session));
    EXPECT_EQ(local.stem(), "Session5");
    EXPECT_TRUE(qortest::Shell("sox " + qortest::Quote(local.string()) + " -t raw -") == raw);
    EXPECT_TRUE(messages.empty());
}

// "Record Options..." over an open wave project: the dialog takes the project's rate,
// channels and bits (and fixes them), and the take continues the project's own file.
TEST_F(RecordDialogFixture, AnOpenWaveProjectReceivesTheTakeAtItsEnd) {
    const std::string in = dir.File("in.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 1 -b 16 " + qortest::Quote(in) + " synth 1.2 sine 300:900"));
    const std::string takes = dir.File("takes");
    std::filesystem::create_directories(takes);
    const std::string x = takes + "/x.wav";
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 1 -b 16 " + qortest::Quote(x) + " synth 0.5 sine 1000"));
    const std::string before = qortest::Shell("sox " + qortest::Quote(x) + " -t raw -");
    const std::string input = qortest::Shell("sox " + qortest::Quote(in) + " -t raw -");
    options.args = {x};
    Start(takes);
    std::string caption;
    int monoMix = -1, channelsFree = -1, bitsFree = -1;
    ProjektInfo* take = nullptr;
    OpenDialog([&](pw::HWND dlg) {
        caption = pw::GetWindowString(dlg);
        monoMix = static_cast<int>(pw::IsDlgButtonChecked(dlg, kMonoMix));
        channelsFree = pw::IsWindowEnabled(pw::GetDlgItem(dlg, kStereo));
        bitsFree = pw::IsWindowEnabled(pw::GetDlgItem(dlg, kBits16));
        ClickItem(dlg, kRecordBtn);
        RecordUntilSourceEnd(52920);
        ClickItem(dlg, kStopBtn);
        take = LastRecordedWaveProject(0);
        ClickItem(dlg, pw::IDOK);
    });
    EXPECT_EQ(caption, " Record Parameter - 1 track active");
    EXPECT_EQ(monoMix, 1);
    EXPECT_EQ(channelsFree, 0);
    EXPECT_EQ(bitsFree, 0);
    ASSERT_NE(take, nullptr);
    EXPECT_EQ(Stem(take->pi_Name), "x");
    EXPECT_EQ(take->pi_Length, 22050 + 52920);
    SaveWaveProjectIfModified(take);
    EXPECT_TRUE(qortest::Shell("sox " + qortest::Quote(x) + " -t raw -") == before + input);
    EXPECT_TRUE(messages.empty()) << messages.front();
}

// With external sync the Record button only arms: "Waiting for Sync", no unit opened;
// Stop ends the wait without a take.
TEST_F(RecordDialogFixture, ExternalSyncArmsTheRecordWithoutOpeningTheInput) {
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(dir.File("in.wav")) + " synth 1 sine 440"));
    Start(dir.File("takes"));
    Sync().flags |= SYF_MTC_IN;
    std::string time, status;
    int opened = -1, stopEnabled = -1, waiting = -1;
    OpenDialog([&](pw::HWND dlg) {
        ClickItem(dlg, kRecordBtn);
        h.Advance(300);
        time = pw::GetDlgItemString(dlg, kRecordTime);
        status = GetMainFrame()->Pane(0).text;
        opened = GetAudioInUnits()[0].ru_DeviceHandle != 0;
        stopEnabled = pw::IsWindowEnabled(pw::GetDlgItem(dlg, kStopBtn));
        waiting = WaitingForSync;
        ClickItem(dlg, kStopBtn);
        ClickItem(dlg, pw::IDOK);
    });
    ResetSyncState();
    EXPECT_EQ(time, "Waiting for Sync");
    EXPECT_EQ(status, "Waiting for Sync...");
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(stopEnabled, 1);
    EXPECT_EQ(waiting, 1);
    EXPECT_EQ(WaitingForSync, 0);
    EXPECT_EQ(LastRecordedWaveProject(0), nullptr);
    EXPECT_EQ(HeadOf<ProjektInfo>(&GI->gi_WaveProjects), nullptr);
}

// Timer recording: "active" under Record Start starts the run paused; the pause ends
// in the minute of the start time.
TEST_F(RecordDialogFixture, TimerRecordingStartsPausedAndRunsAtTheStartTime) {
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(dir.File("in.wav")) + " synth 1 sine 440"));
    Start(dir.File("takes"));
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    GetEngineSettings().RecordStartTime = std::max(0, local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec - 1);
    int pausedAtArm = -1, pausedLater = -1, recordingAtArm = -1, pauseBox = -1;
    OpenDialog([&](pw::HWND dlg) {
        ClickItem(dlg, 550);
        recordingAtArm = Recording;
        pausedAtArm = RecordPaused;
        pauseBox = static_cast<int>(pw::IsDlgButtonChecked(dlg, 5));
        h.Advance(300);
        pausedLater = RecordPaused;
        ClickItem(dlg, 550);
        ClickItem(dlg, kStopBtn);
        ClickItem(dlg, pw::IDOK);
    });
    EXPECT_EQ(recordingAtArm, 1);
    EXPECT_EQ(pausedAtArm, 1);
    EXPECT_EQ(pauseBox, 1);
    EXPECT_EQ(pausedLater, 0);
    EXPECT_EQ(Recording, 0);
}

// A virtual project with "Create VIP Object": the Record button hands over to the
// multitrack record start; a marker set while recording lands in the project at the
// recorded position; Stop keeps the take as an object of the armed track.
TEST_F(RecordDialogFixture, AVirtualProjectRecordsItsArmedTrackAsAnObject) {
    const std::string in = dir.File("in.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 1 -b 16 " + qortest::Quote(in) + " synth 2 sine 300:900"));
    const std::string input = qortest::Shell("sox " + qortest::Quote(in) + " -t raw -");
    const std::string takes = dir.File("takes");
    // In real time: the marker is clicked while the input still runs.
    setenv("QOR_AUDIO_IN", ("file-rt:" + in).c_str(), 1);
    Start(takes);
    std::string folder = plat::os::ToWindowsPath(takes);
    if (folder.back() != '\\') folder += '\\';
    ProjektRequest r = qortest::VirtualProjectRequest("song.VIP", 2, 441000, 44100, folder.c_str());
    r.pr_VisibleTracks = 2;
    ProjektInfo* vip = CreateProjekt(&r);
    ASSERT_NE(vip, nullptr);
    vip->pi_Length = 441000;
    SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList);
    std::snprintf(t->si_RecordFileName, sizeof t->si_RecordFileName, "%svoice.HDP", folder.c_str());
    t->si_TrackFlags |= 0x100;
    t->si_InputMode = 8;
    t->si_InputDevice = 0;
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 0;
    std::string caption, trackText;
    int vipObject = -1, recordProjectIsVip = -1;
    int32_t markerAt = -1;
    h.AnswerModalWith([&](pw::HWND dlg) {
        caption = pw::GetWindowString(dlg);
        trackText = pw::GetDlgItemString(dlg, 1006);
        vipObject = static_cast<int>(pw::IsDlgButtonChecked(dlg, 228));
        ClickItem(dlg, kRecordBtn);
        recordProjectIsVip = RecordProject == vip;
        AudioInUnit* u = &GetAudioInUnits()[0];
        while (Recording && u->ru_Samples[0] < 44100) {
            h.Pump();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        pw::SetDlgItemText(dlg, kMarkerEdit, "Intro");
        markerAt = u->ru_StartOffset + static_cast<int32_t>(u->ru_Samples[0] - u->ru_StartSamples[0]);
        ClickItem(dlg, kMarkerBtn);
        RecordUntilSourceEnd(88200);
        ClickItem(dlg, kStopBtn);
        ClickItem(dlg, pw::IDOK);
    });
    ASSERT_EQ(vip->pi_Window, nullptr);
    ShowRecordDialog(vip);
    // The kept take shows the project: it has a window now.
    EXPECT_NE(vip->pi_Window, nullptr);
    EXPECT_EQ(caption, " Record Parameter - 1 track active");
    EXPECT_EQ(trackText, "Track 1");
    EXPECT_EQ(vipObject, 1);
    EXPECT_EQ(recordProjectIsVip, 1);
    EXPECT_EQ(Recording, 0);
    MarkerListEntry* m = FindCursorByName(vip, "Intro 1");
    ASSERT_NE(m, nullptr);
    // At the position recorded when the button was clicked: after the one seen before the click.
    EXPECT_GE(m->mle_Start, markerAt);
    EXPECT_LT(m->mle_Start, 88200);
    PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList);
    ASSERT_NE(o, nullptr);
    ProjektInfo* take = LastRecordedWaveProject(0);
    ASSERT_NE(take, nullptr);
    SampleInfo* si = HeadOf<SampleInfo>(&take->pi_TrackList);
    ASSERT_TRUE(si && si->si_Extension);
    // The input, then what the source gave after its end (silence) until the stop.
    const std::string got = qortest::Shell("sox " + qortest::Quote(plat::os::ToLocalPath(si->si_Extension->se_FileName)) + " -t raw -");
    ASSERT_GE(got.size(), input.size());
    EXPECT_TRUE(got.substr(0, input.size()) == input);
    EXPECT_EQ(got.find_first_not_of('\0', input.size()), std::string::npos);
    EXPECT_TRUE(messages.empty()) << messages.front();
}


// "Playback while Recording" over an open wave project: the project plays once, from
// its start to its end, while unit 0 records; the played file (the file output, faster
// than real time) equals the project's audio and stops at its end, and the take
// continues the project's file with the input sample for sample.
TEST_F(RecordDialogFixture, PlaybackWhileRecordingPlaysTheProjectToItsEnd) {
    const std::string in = dir.File("in.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(in) + " synth 1.5 sine 300:900 sine 500"));
    const std::string takes = dir.File("takes");
    std::filesystem::create_directories(takes);
    const std::string x = takes + "/x.wav";
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(x) + " synth 0.8 sine 1000 sine 200 vol 0.7"));
    const std::string reference = dir.File("reference.wav");
    ASSERT_TRUE(qortest::Sox(qortest::Quote(x) + " -e floating-point -b 32 " + qortest::Quote(reference)));
    const std::string before = qortest::Shell("sox " + qortest::Quote(x) + " -t raw -");
    const std::string input = qortest::Shell("sox " + qortest::Quote(in) + " -t raw -");
    const std::string played = dir.File("played.wav");
    setenv("QOR_AUDIO_IN", ("file-rt:" + in).c_str(), 1);
    ASSERT_TRUE(plat::audio::SelectOutputBackend("file:" + played));
    options.args = {x};
    Start(takes);
    ProjektInfo* take = nullptr;
    OpenDialog([&](pw::HWND dlg) {
        ClickItem(dlg, kPlaybackBtn);
        ClickItem(dlg, kRecordBtn);
        RecordUntilSourceEnd(66150);
        ClickItem(dlg, kStopBtn);
        take = LastRecordedWaveProject(0);
        ClickItem(dlg, pw::IDOK);
    });
    CloseAllAudioOutUnits();
    // That playback ran shows in played.wav below; with the file device running ahead of
    // the clock it may already have ended (and been stopped) when Record was clicked.
    EXPECT_EQ(PlaybackActive, 0);
    EXPECT_TRUE(messages.empty()) << messages.front();
    ASSERT_NE(take, nullptr);
    SaveWaveProjectIfModified(take);
    // The input follows the project's own audio; after the input's end the real-time
    // source gave silence until the stop.
    const std::string got = qortest::Shell("sox " + qortest::Quote(x) + " -t raw -");
    ASSERT_GE(got.size(), before.size() + input.size());
    EXPECT_TRUE(got.substr(0, before.size() + input.size()) == before + input);
    EXPECT_EQ(got.find_first_not_of('\0', before.size() + input.size()), std::string::npos);
    const qortest::WavData out = qortest::ReadWav(played);
    const qortest::WavData ref = qortest::ReadWav(reference);
    const qortest::AudioDiff d = qortest::CompareAudio(out, ref, qortest::kStartFadeFrames);
    EXPECT_TRUE(d.problem.empty()) << d;
    EXPECT_LT(d.max, qortest::kMixTolerance) << d;
    // No more than the project and the rest of its last output block.
    EXPECT_LT(out.frames, ref.frames + 16384) << out.frames;
}

// "RAM Wave": the take goes into a wave project in memory (".RAP", no file in the
// record folder) whose sample holds the input sample for sample.
TEST_F(RecordDialogFixture, RamWaveRecordsIntoMemory) {
    const std::string in = dir.File("in.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(in) + " synth 1.5 sine 300:5000 sine 523 vol 0.8"));
    const std::string raw = qortest::Shell("sox " + qortest::Quote(in) + " -t raw -");
    const std::string folder = dir.File("takes");
    Start(folder);
    ProjektInfo* take = nullptr;
    std::string fileShown;
    OpenDialog([&](pw::HWND dlg) {
        pw::SendDlgItemMessage(dlg, kFormatCombo, pw::CB_SETCURSEL, 7, 0);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(kFormatCombo, pw::CBN_SELCHANGE),
                        reinterpret_cast<pw::LPARAM>(pw::GetDlgItem(dlg, kFormatCombo)));
        ClickItem(dlg, kRecordBtn);
        RecordUntilSourceEnd(66150);
        fileShown = pw::GetDlgItemString(dlg, kFileName);
        ClickItem(dlg, kStopBtn);
        take = LastRecordedWaveProject(0);
        ClickItem(dlg, pw::IDOK);
    });
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_NE(fileShown.find(".RAP"), std::string::npos) << fileShown;
    ASSERT_NE(take, nullptr);
    EXPECT_EQ(Stem(take->pi_Name) + ".RAP", take->pi_Name);
    SampleInfo* si = HeadOf<SampleInfo>(&take->pi_TrackList);
    ASSERT_NE(si, nullptr);
    EXPECT_NE(si->si_Flags & SF_RAM, 0u);
    EXPECT_EQ(si->si_Extension, nullptr);
    EXPECT_EQ(take->pi_Length, 66150);
    ASSERT_EQ(si->si_Size, static_cast<int64_t>(raw.size() / 2));
    std::vector<int16_t> want(raw.size() / 2);
    std::memcpy(want.data(), raw.data(), raw.size());
    VPointer* vp = CreateSamplePointer(si, 0, VP_READ, "TEST", __LINE__, 1);
    ASSERT_NE(vp, nullptr);
    size_t differ = 0;
    for (int16_t v : want)
        if (ReadPointerValue(vp) != static_cast<float>(v)) ++differ;
    DeleteVPointer(vp);
    EXPECT_EQ(differ, 0u);
    EXPECT_TRUE(!std::filesystem::exists(folder) || std::filesystem::is_empty(folder));
}

// The record destination a project gives (disk 0, RAM 1): without a project the stored
// [Record] HD choice, a virtual project its first record-ready track's RAM bit, a wave
// project its sample; the dialog opens on it. A file chosen in the dialog becomes the
// record file name of the project's armed track.
TEST_F(RecordDialogFixture, TheDestinationFollowsTheProjectAndTheChosenFileGoesToTheArmedTrack) {
    const std::string takes = dir.File("takes");
    std::filesystem::create_directories(takes);
    Start(takes);
    std::string folder = plat::os::ToWindowsPath(takes);
    if (folder.back() != '\\') folder += '\\';
    auto make = [&](int kind, uint32_t flags, int tracks, const char* name) {
        ProjektRequest r{};
        r.pr_Sample.sr_Bits = 16;
        r.pr_Sample.sr_Flags = flags;
        r.pr_Sample.sr_Tracks = tracks;
        r.pr_Sample.sr_Kind = kind;
        r.pr_Sample.sr_Name = name;
        r.pr_Sample.sr_Folder = folder.c_str();
        if (flags & SF_FILE)
            std::snprintf(r.pr_Sample.sr_SourceName, sizeof r.pr_Sample.sr_SourceName, "%s%s", folder.c_str(), name);
        r.pr_SampleRate = 44100;
        r.pr_VisibleTracks = tracks;
        return CreateProjekt(&r);
    };
    ProjektInfo* vip = make(2, SF_RAM, 3, "song.VIP");
    ProjektInfo* ramWave = make(1, SF_RAM | SF_SINGLE_CHANNEL, 1, "mem.RAP");
    ProjektInfo* fileWave = make(1, SF_FILE | SF_RIFF | SF_SINGLE_CHANNEL, 1, "disk.WAV");
    ASSERT_TRUE(vip && ramWave && fileWave);
    SampleInfo* t0 = HeadOf<SampleInfo>(&vip->pi_TrackList);
    SampleInfo* t1 = NextOf(t0);
    SampleInfo* t2 = NextOf(t1);
    constexpr uint32_t kArmed = 0x100, kRamTrack = 0x20000000;
    struct Case {
        ProjektInfo* project;
        int32_t hd;
        uint32_t flags1, flags2;
        int want;
    } cases[] = {
        {nullptr, 1, 0, 0, 1},
        {nullptr, 0, 0, 0, 0},
        {vip, 1, kArmed, kArmed | kRamTrack, 0},  // the first armed track records to disk
        {vip, 0, kArmed | kRamTrack, kArmed, 1},
        {vip, 1, kRamTrack, kRamTrack, 0},        // nothing armed
        {ramWave, 0, 0, 0, 1},
        {fileWave, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        GetSettings().HD = c.hd;
        t1->si_TrackFlags = c.flags1;
        t2->si_TrackFlags = c.flags2;
        EXPECT_EQ(GetDefaultRecordDestination(c.project), c.want) << (c.project ? c.project->pi_Name : "none");
    }
    // The dialog opens on the project's destination, not on the stored choice.
    GetSettings().HD = 1;
    t1->si_TrackFlags = kArmed;
    t1->si_InputMode = 8;
    t2->si_TrackFlags = 0;
    int hd = -1, ram = -1;
    const std::string session = dir.File("session");
    std::filesystem::create_directories(session);
    h.AnswerModalWith([&](pw::HWND dlg) {
        hd = static_cast<int>(pw::IsDlgButtonChecked(dlg, 120));
        ram = static_cast<int>(pw::IsDlgButtonChecked(dlg, 117));
        h.AnswerFileDialog(plat::os::ToWindowsPath(session + "/Choir.wav"));
        ClickItem(dlg, 233);
        ClickItem(dlg, pw::IDOK);
    });
    ShowRecordDialog(vip);
    EXPECT_EQ(hd, 1);
    EXPECT_EQ(ram, 0);
    EXPECT_STREQ(t1->si_RecordFileName, "Choir.HDP");
    // Stored directly: the first armed track (audio or MIDI) takes RecordFileName.
    RecordFileName() = "Bass.HDP";
    t1->si_TrackFlags = 0;
    t2->si_TrackFlags = 0x10000000;  // armed for MIDI
    EXPECT_EQ(StoreRecordFileNameInTrack(vip, nullptr), 8);
    EXPECT_STREQ(t2->si_RecordFileName, "Bass.HDP");
    EXPECT_STREQ(t1->si_RecordFileName, "Choir.HDP");
    EXPECT_EQ(StoreRecordFileNameInTrack(vip, t0), 8);
    EXPECT_STREQ(t0->si_RecordFileName, "Bass.HDP");
    EXPECT_EQ(StoreRecordFileNameInTrack(ramWave, nullptr), 0);
    t2->si_TrackFlags = 0;
    RecordFileName() = "Other.HDP";
    EXPECT_EQ(StoreRecordFileNameInTrack(vip, nullptr), 0);
    EXPECT_STREQ(t2->si_RecordFileName, "Bass.HDP");
    EXPECT_TRUE(messages.empty()) << messages.front();
}

// The Monitor button on a virtual project switches the project's input monitoring:
// the input unit of its armed track opens and runs, and stops again with the second
// click. While the unit runs, the record error count the main window is told about
// (message 1145) becomes the dialog's caption.
TEST_F(RecordDialogFixture, MonitorOnAVirtualProjectRunsItsInputAndTheErrorCountIsShown) {
    const std::string in = dir.File("in.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 1 -b 16 " + qortest::Quote(in) + " synth 2 sine 300:900"));
    const std::string takes = dir.File("takes");
    Start(takes);
    std::string folder = plat::os::ToWindowsPath(takes);
    if (folder.back() != '\\') folder += '\\';
    ProjektRequest r = qortest::VirtualProjectRequest("song.VIP", 2, 441000, 44100, folder.c_str());
    ProjektInfo* vip = CreateProjekt(&r);
    ASSERT_NE(vip, nullptr);
    SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList);
    t->si_TrackFlags |= 0x100;
    t->si_InputMode = 8;
    t->si_InputDevice = 0;
    RunFlags &= ~0x4u;
    int onRunning = -1, onUnit = -1, onChecked = -1, offRunning = -1;
    std::string caption;
    h.AnswerModalWith([&](pw::HWND dlg) {
        AudioInUnit* u = &GetAudioInUnits()[0];
        ClickItem(dlg, kMonitorBtn);
        onRunning = MonitorRunning;
        onUnit = u->ru_DeviceHandle != 0 && u->ru_State == AOU_STARTED;
        onChecked = static_cast<int>(pw::IsDlgButtonChecked(dlg, kMonitorBtn));
        u->ru_ErrorCount = 3;
        GetMainTimerHooks().isPlaying = [] { return true; };
        pw::SendMessage(GetMainFrame()->Handle(), WM_SHOW_PENDING_MESSAGE, 0, 1);
        GetMainTimerHooks().isPlaying = nullptr;
        caption = pw::GetWindowString(dlg);
        u->ru_ErrorCount = 0;
        ClickItem(dlg, kMonitorBtn);
        offRunning = MonitorRunning;
        ClickItem(dlg, pw::IDOK);
    });
    ShowRecordDialog(vip);
    EXPECT_EQ(onRunning, 1);
    EXPECT_EQ(onUnit, 1);
    EXPECT_EQ(onChecked, 1);
    EXPECT_EQ(caption, "3 Record Errors!");
    EXPECT_EQ(offRunning, 0);
    EXPECT_EQ(GetAudioInUnits()[0].ru_DeviceHandle, 0u);
    EXPECT_TRUE(messages.empty()) << messages.front();
}

// The Monitor button makes the input heard: with the file source as input and the file
// device as output, what the output device wrote is the input, sample for sample (sox's
// own reading of both), and the Record button ends the monitoring on the output too.
TEST_F(RecordDialogFixture, TheMonitorButtonPlaysTheInputOnTheOutput) {
    const std::string in = dir.File("in.wav");
    // Ten whole monitoring buffers of 4096 frames.
    ASSERT_TRUE(qortest::Sox("-r 44100 -c 2 -n -b 16 " + qortest::Quote(in) + " synth 40960s sine 300:900 sine 500 vol 0.8"));
    const std::string input = qortest::Shell("sox " + qortest::Quote(in) + " -t raw -");
    const std::string heard = dir.File("heard.wav");
    // The source in real time: monitoring keeps no overflow, so a source running ahead of
    // the two monitoring buffers would be cut; after its end it gives silence.
    setenv("QOR_AUDIO_IN", ("file-rt:" + in).c_str(), 1);
    ASSERT_TRUE(plat::audio::SelectOutputBackend("file:" + heard));
    Start(dir.File("takes"));
    int outputOpen = -1, outputAfterRecord = -1, pendingLeft = -1;
    int64_t framesHeard = -1;
    OpenDialog([&](pw::HWND dlg) {
        ClickItem(dlg, kMonitorBtn);
        outputOpen = MonitorOutputUnit() == &GetAudioInUnits()[0];
        RecordUntilSourceEnd(40960);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Every block reached the output device, which played them all.
        while ((MonitorOutputFrames() < 40960 || MonitorOutputPending() > 0) &&
               std::chrono::steady_clock::now() < deadline) {
            h.Pump();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        pendingLeft = MonitorOutputPending();
        framesHeard = MonitorOutputFrames();
        // Recording takes the input over: the output hears nothing more.
        ClickItem(dlg, kRecordBtn);
        outputAfterRecord = MonitorOutputUnit() != nullptr;
        ClickItem(dlg, kStopBtn);
        ClickItem(dlg, pw::IDOK);
    });
    EXPECT_EQ(outputOpen, 1);
    EXPECT_EQ(pendingLeft, 0);
    EXPECT_GE(framesHeard, 40960);
    EXPECT_EQ(outputAfterRecord, 0);
    EXPECT_EQ(MonitorOutputUnit(), nullptr);
    EXPECT_TRUE(messages.empty()) << messages.front();
    const std::string got = qortest::Shell("sox " + qortest::Quote(heard) + " -t raw -");
    ASSERT_GE(got.size(), input.size());
    size_t firstDiff = 0;
    while (firstDiff < input.size() && got[firstDiff] == input[firstDiff]) ++firstDiff;
    EXPECT_EQ(firstDiff, input.size()) << "the output differs from the input at byte " << firstDiff;
    // After the input's end only the source's silence was heard.
    EXPECT_EQ(got.find_first_not_of('\0', input.size()), std::string::npos);
}

// An armed record under external sync: the synchronised start (the sync code's call)
// opens input unit 0 for the dialog's settings and records; the take equals the input
// sample for sample.
TEST_F(RecordDialogFixture, TheSynchronisedStartOpensTheInputAndRecords) {
    const std::string in = dir.File("in.wav");
    ASSERT_TRUE(qortest::Sox("-r 44100 -c 2 -n -b 16 " + qortest::Quote(in) + " synth 1 sine 300:900 sine 500"));
    const std::string raw = qortest::Shell("sox " + qortest::Quote(in) + " -t raw -");
    Start(dir.File("takes"));
    Sync().flags |= SYF_MTC_IN;
    int armedOpen = -1, started = -1, recording = -1;
    ProjektInfo* take = nullptr;
    OpenDialog([&](pw::HWND dlg) {
        ClickItem(dlg, kRecordBtn);
        armedOpen = GetAudioInUnits()[0].ru_DeviceHandle != 0;
        started = GetSyncHooks().resumeRecordAfterSync() ? 1 : 0;
        recording = Recording;
        RecordUntilSourceEnd(44100);
        ClickItem(dlg, kStopBtn);
        take = LastRecordedWaveProject(0);
        ClickItem(dlg, pw::IDOK);
    });
    ResetSyncState();
    EXPECT_EQ(armedOpen, 0);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(recording, 1);
    EXPECT_EQ(WaitingForSync, 0);
    EXPECT_TRUE(messages.empty()) << messages.front();
    ASSERT_NE(take, nullptr);
    SampleInfo* si = HeadOf<SampleInfo>(&take->pi_TrackList);
    ASSERT_TRUE(si && si->si_Extension);
    EXPECT_TRUE(qortest::Shell("sox " + qortest::Quote(plat::os::ToLocalPath(si->si_Extension->se_FileName)) + " -t raw -") == raw);
}

// A target project whose channel mode differs from the recording asks, through the
// open dialog, for a new record file ("New Project" leads to the file choice); a
// changed RIFF bit only warns and recording goes on.
TEST_F(RecordDialogFixture, ATargetOfAnotherModeOffersANewRecordFile) {
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 1 -b 16 " + qortest::Quote(dir.File("in.wav")) + " synth 0.5 sine 300"));
    const std::string takes = dir.File("takes");
    std::filesystem::create_directories(takes);
    const std::string x = takes + "/x.wav";
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 1 -b 16 " + qortest::Quote(x) + " synth 0.5 sine 1000"));
    options.args = {x};
    Start(takes);
    ProjektInfo* wave = HeadOf<ProjektInfo>(&GI->gi_WaveProjects);
    ASSERT_NE(wave, nullptr);
    int channels = -1, riff = -1;
    std::vector<std::string> seen;
    const auto savedTwoChoice = GetAppHooks().runTwoChoice;
    GetAppHooks().runTwoChoice = [this](const std::string& text, const std::string& first, const std::string& second,
                                        uint32_t, int*) {
        messages.push_back(text + "|" + first + "|" + second);
        return 1;  // "New Project"
    };
    OpenDialog([&](pw::HWND dlg) {
        h.AnswerFileDialog(plat::os::ToWindowsPath(takes + "/Fresh.wav"));
        channels = RecordDialog->ConfirmRecordModeChange(wave, wave->pi_SampleFlags ^ 0xC0u);
        seen = messages;
        messages.clear();
        riff = RecordDialog->ConfirmRecordModeChange(wave, wave->pi_SampleFlags ^ 0x20u);
        ClickItem(dlg, pw::IDOK);
    });
    GetAppHooks().runTwoChoice = savedTwoChoice;
    EXPECT_EQ(channels, 0);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].find("same Mono-/Stereo-Mode.\nCreate new Project?|New Project|&Cancel"), std::string::npos) << seen[0];
    EXPECT_EQ(RecordFileName(), "Fresh.HDP");
    EXPECT_EQ(riff, 1);
    EXPECT_EQ(messages, std::vector<std::string>{"Warnung Modus ge\xe4ndert, anderes Wave"});
}

// The metronome while recording into a wave project (audio clicks, no count-in bars):
// with "Playback while Recording" the clicks go with the project's beats from its
// cursor; without it the output plays the clicks alone from the record position (the
// end of the open project, a bar line at 120 BPM). Either way the output holds the
// first-beat click at frame 0 and the other click on every beat after it, compared with
// the sox-made clicks frame by frame.
namespace {
class RecordDialogMetronome : public RecordDialogFixture, public ::testing::WithParamInterface<bool> {};
}  // namespace

TEST_P(RecordDialogMetronome, ClicksOnEveryBeatWhileRecordingAWaveProject) {
    {
        const bool playAlong = GetParam();
        qortest::ScratchDir scratch;
        const std::string in = scratch.File("in.wav");
        ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(in) + " synth 1.5 sine 300 vol 0.5"));
        const std::string takes = scratch.File("takes");
        std::filesystem::create_directories(takes);
        const std::string x = takes + "/x.wav";
        ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(x) + " trim 0 2"));
        const std::string clickFiles[2] = {scratch.File("click1.wav"), scratch.File("click2.wav")};
        ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 1 -b 16 " + qortest::Quote(clickFiles[0]) + " synth 0.02 sine 1000 vol 0.5"));
        ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 1 -b 16 " + qortest::Quote(clickFiles[1]) + " synth 0.02 sine 500 vol 0.25"));
        const std::string played = scratch.File("played.wav");
        setenv("QOR_AUDIO_IN", ("file-rt:" + in).c_str(), 1);
        plat::audio::SelectInputBackend("");
        // Four times real time: the clicks alone would otherwise run far ahead of the input.
        ASSERT_TRUE(plat::audio::SelectOutputBackend("file-x4:" + played));
        options.args = {x};
        Start(takes);
        EngineSettings& es = GetEngineSettings();
        es.Flags2 |= 0x8000000u;  // the metronome while recording
        es.Flags6 &= ~0x804u;     // as audio clicks, from the first beat on
        es.MetronomPreCount = 0;
        es.MetronomVolume = 1.0f;
        es.MetronomWave1 = plat::os::ToWindowsPath(clickFiles[0]);
        es.MetronomWave2 = plat::os::ToWindowsPath(clickFiles[1]);
        const bool playing = (es.Flags & 0x200u) != 0;
        OpenDialog([&](pw::HWND dlg) {
            if (playing != playAlong) ClickItem(dlg, kPlaybackBtn);
            ClickItem(dlg, kRecordBtn);
            RecordUntilSourceEnd(66150);
            ClickItem(dlg, kStopBtn);
            ClickItem(dlg, pw::IDOK);
        });
        CloseAllAudioOutUnits();
        EXPECT_EQ((es.Flags & 0x200u) != 0, playAlong);
        EXPECT_TRUE(messages.empty()) << messages.front();
        const qortest::WavData got = qortest::ReadWav(played);
        const qortest::WavData c1 = qortest::ReadWav(clickFiles[0]), c2 = qortest::ReadWav(clickFiles[1]);
        ASSERT_EQ(got.channels, 2);
        ASSERT_GE(got.frames, 66150);
        const int64_t frames = std::min<int64_t>(got.frames, 88200);
        std::vector<double> want(static_cast<size_t>(frames), 0.0);
        for (int k = 0; k < 4; ++k) {
            const qortest::WavData& c = k == 0 ? c1 : c2;
            for (int64_t i = 0; i < c.frames && k * 22050 + i < frames; ++i) want[static_cast<size_t>(k * 22050 + i)] += c.At(i, 0);
        }
        double worst = 0;
        int64_t where = -1;
        // The output's start fade.
        for (int64_t f = qortest::kStartFadeFrames; f < frames; ++f)
            for (int ch = 0; ch < 2; ++ch) {
                const double d = std::fabs(got.At(f, ch) - want[static_cast<size_t>(f)]);
                if (d > worst) worst = d, where = f;
            }
        EXPECT_LT(worst, 1e-3) << "at frame " << where << ": " << got.At(where, 0) << " for " << want[static_cast<size_t>(where)];
        EXPECT_GT(std::fabs(got.At(22050 + 5, 0)), 0.01) << "no click on the second beat";
        FreeClickSamples();
    }
}

INSTANTIATE_TEST_SUITE_P(PlaybackOrNot, RecordDialogMetronome, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return std::string(i.param ? "PlayingAlong" : "Alone"); });

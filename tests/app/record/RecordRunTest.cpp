// Recording a virtual project through the running application, headless: the
// project window's "&Record" command starts the run on the armed tracks from the file
// source, the small record window shows the record time and the remaining capacity,
// the command (or the window's Stop) ends it, the keep-take question keeps or deletes
// the takes, and the kept takes are grouped objects that play the input sample for
// sample and survive a save and reload. External sync waits without a take; input
// monitoring closes its units on stop, restarts after playback and retries after a
// failure; bad record folders and a refused input format leave nothing half made.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/RecordFromFileFixture.h"
#include "app/AppInstanceFixture.h"
#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/shell/AppShell.h"
#include "app/record/InputMonitoring.h"
#include "app/shell/MainFrame.h"
#include "app/shell/Qor4App.h"
#include "app/record/RecordPunchPoints.h"
#include "app/record/RecordRunWindows.h"
#include "app/record/RecordTakeObjects.h"
#include "app/settings/Settings.h"
#include "app/settings/SettingsFileKinds.h"
#include "audio/devices/AudioUnits.h"
#include "audio/devices/IO_Interface.h"
#include "audio/midi/MidiInput.h"
#include "audio/devices/OutputUnits.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlayState.h"
#include "audio/record/RecordIo.h"
#include "audio/record/RecordPunch.h"
#include "audio/record/RecordRun.h"
#include "audio/record/RecordTakes.h"
#include "audio/record/RecordUnits.h"
#include "audio/sync/SyncState.h"
#include "audio/devices/WaveOpen.h"
#include "mixer/TransportConsole.h"
#include "ui/skin/Sctrl.h"
#include "edit/wave/InsertWave.h"
#include "edit/objects/ObjectGeometry.h"
#include "edit/commands/TakeList.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "platform/audio/WaveDevice.h"
#include "platform/gfx/Surface.h"
#include "platform/os/threads/Clock.h"
#include "platform/os/files/Path.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/windows/Window.h"
#include "storage/project/LoadSave.h"
#include "storage/project/WaveProjektHeader.h"
#include "view/commands/LoopCommands.h"
#include "view/editing/ObjectCmdDialogs.h"
#include "view/arrangement/Qor4View.h"
#include "view/arrangement/StorageBridge.h"
#include "view/arrangement/ViewState.h"

using namespace plat::win;

namespace {

constexpr int32_t kRate = 44100, kStart = 44100;

// Space presses in a project window with the space-punch option armed for the
// helper's lifetime, and a pump of the harness until a condition holds (30 s at most).
struct SpacePunchKeys {
    Harness& h;
    HWND view;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    SpacePunchKeys(Harness& harness, ProjektInfo* vip)
        : h(harness), view(static_cast<CQor4View*>(vip->pi_View)->Handle()) {
        SetSpacePunchArmed(1);
    }
    ~SpacePunchKeys() { SetSpacePunchArmed(0); }
    // Space in the project window (which the small record window may have taken the
    // focus from).
    void Press() {
        SetFocus(view);
        h.Key(VK_SPACE);
    }
    bool PumpUntil(const std::function<bool()>& done) {
        while (!done()) {
            h.Pump();
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return true;
    }
};

struct RecordRun : AppInstanceFixture {
    std::string folder;  // Windows form, trailing backslash
    std::vector<int16_t> side[2];
    std::vector<std::string> messages;

    // No Start Wizard (the fixture's settings): the tests answer only the dialogs of recording.
    void SetUp() override {
        AppInstanceFixture::SetUp();
        folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
    }
    void TearDown() override {
        AppInstanceFixture::TearDown();
        GetMidiLayerServices().SyncFlags = 0;
        Sync().offsetMs = 0;
        RefreshSyncOffsetSamples(nullptr);
        unsetenv("QOR_AUDIO_IN");
    }
    // A stereo 16-bit input: its left side goes to one track, its right to another.
    void MakeInput(const std::string& name = "in.wav", const char* bits = "16", const char* source = "file:",
                   const char* seconds = "2.5") {
        const std::string in = dir.File(name);
        ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b " + std::string(bits) + " " + qortest::Quote(in) + " synth " +
                                 seconds + " sine 300:3000 sine 700 vol 0.7"));
        const std::string raw = qortest::Shell("sox " + qortest::Quote(in) + " -b 16 -t raw -");
        std::vector<int16_t> pairs(raw.size() / 2);
        std::memcpy(pairs.data(), raw.data(), pairs.size() * 2);
        for (auto& s : side) s.clear();
        for (size_t i = 0; i < pairs.size(); ++i) side[i % 2].push_back(pairs[i]);
        setenv("QOR_AUDIO_IN", (source + in).c_str(), 1);
        // Also when an earlier test of this process chose the input already.
        plat::audio::SelectInputBackend(source + in);
    }
    void Start() {
        ASSERT_TRUE(InitInstance(options));
        qortest::UsePlainRecordSettings(folder);
        GetAppHooks().showMessageBox = [this](const std::string& text, uint32_t, uint32_t) {
            messages.push_back(text);
            return 1;
        };
    }
    HWND Main() { return GetMainFrame()->Handle(); }
    void Command(UINT id) { SendMessage(Main(), WM_COMMAND, id, 0); }
    // A virtual project of three (or `tracks`) tracks with the first two armed on the
    // two sides of input 0, saved as song.VIP and opened in its window from the File menu.
    ProjektInfo* OpenArmedProject(int tracks = 3) {
        ProjektRequest r = qortest::VirtualProjectRequest("song.VIP", tracks, 10 * kRate, kRate, folder.c_str());
        r.pr_VisibleTracks = tracks;
        ProjektInfo* v = CreateProjekt(&r);
        EXPECT_NE(v, nullptr);
        if (!v) return nullptr;
        const std::string path = folder + "song.VIP";
        EXPECT_NE(SaveProjektFile(v, path, 1, 0), nullptr);
        DeleteProjekt(v);
        h.AnswerFileDialog(path);
        Command(32899);
        h.Pump();
        ProjektInfo* vip = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects);
        EXPECT_NE(vip, nullptr);
        if (!vip) return nullptr;
        SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList);
        const char* names[2] = {"Left", "Right"};
        for (int k = 0; k < 2; ++k, t = NextOf(t)) {
            std::snprintf(t->si_RecordFileName, sizeof t->si_RecordFileName, "%s%s.HDP", folder.c_str(), names[k]);
            t->si_TrackFlags |= 0x100;
            t->si_InputMode = k == 0 ? 1 : 2;
            t->si_InputDevice = 0;
        }
        vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = kStart;
        return vip;
    }
    // The extended record options as the user sets them: the cursor to the record end
    // and the small record window on.
    // The input made, the program started (the record options ticked with `tick`),
    // the armed project opened and Record chosen: the run records.
    void RecordIntoTheArmedProject(bool tick, ProjektInfo** vip) {
        MakeInput();
        Start();
        if (tick) TickRecordOptions();
        *vip = OpenArmedProject();
        ASSERT_NE(*vip, nullptr);
        Command(kRecordCommand);
        ASSERT_EQ(Recording, 1) << log.Text();
    }
    // The SMPTE offset typed into the Synchronization dialog (Options menu) and confirmed.
    void SetSmpteOffset(int32_t ms) {
        h.AnswerModalWith([this, ms](HWND dlg) {
            HWND edit = GetDlgItem(dlg, 255);
            SetFocus(edit);
            SetWindowText(edit, std::to_string(ms).c_str());
            h.Click(h.Centre(GetDlgItem(dlg, IDOK)));
        });
        Command(33007);
    }
    // The frames of a recorded file from `from` on (`count` of them).
    static std::vector<int16_t> FileFrames(const PlayListEntry* o, int32_t from, int32_t count) {
        const std::vector<int16_t> all = Samples(FileOf(o));
        if (from < 0 || count < 0 || static_cast<size_t>(from) + count > all.size()) return {};
        return std::vector<int16_t>(all.begin() + from, all.begin() + from + count);
    }
    void TickRecordOptions() {
        h.AnswerModalWith([this](HWND dlg) {
            Shot(dlg, "record-options-705");
            EXPECT_EQ(IsDlgButtonChecked(dlg, 4125), 1u);  // the confirmation is on
            for (int id : {3992, 4123}) {
                if (IsDlgButtonChecked(dlg, id)) continue;
                h.Click(h.Centre(GetDlgItem(dlg, id)));
                h.Advance(600);
            }
            h.Click(h.Centre(GetDlgItem(dlg, IDOK)));
        });
        ShowExtendedRecordOptions();
        EXPECT_TRUE(GetEngineSettings().Flags5 & 0x10000000u);
        EXPECT_FALSE(GetEngineSettings().Flags5 & 0x20000u);
    }
    // Pumps the program until the source has delivered the whole input; `each` runs
    // after every pump.
    void PumpUntilDelivered(size_t frames, const std::function<void()>& each = nullptr) {
        AudioInUnit* u = &GetAudioInUnits()[0];
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            h.Pump();
            if (each) each();
            if (!Recording) return;
            MmTime t{plat::audio::TIME_SAMPLES, 0};
            DLLwaveInGetPosition(u, u->ru_DeviceHandle, &t);
            if (t.value >= frames) {
                // The device may run ahead of the program on a busy machine: pump on until
                // the takes have taken in what it delivered, so `each` also sees the end.
                int32_t last = -1;
                for (int still = 0; still < 5 && std::chrono::steady_clock::now() < deadline;) {
                    h.Pump();
                    if (each) each();
                    if (!Recording) return;
                    const int32_t now = CurrentRecordTime(nullptr);
                    still = now == last ? still + 1 : 0;
                    last = now;
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                return;
            }
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << log.Text();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }
    void Shot(HWND w, const std::string& name) {
        h.Paint();
        plat::gfx::Surface s = h.Snapshot(w, false);
        ASSERT_FALSE(s.Empty());
        const char* d = std::getenv("QOR_SCREENSHOT_DIR");
        if (d && *d) {
            std::filesystem::create_directories(d);
            EXPECT_TRUE(h.SavePng(w, std::string(d) + "/" + name + ".png", false));
        }
    }
    static std::vector<PlayListEntry*> Objects(ProjektInfo* vip, int track) {
        std::vector<PlayListEntry*> v;
        SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList);
        for (int i = 0; t && i < track; ++i) t = NextOf(t);
        for (PlayListEntry* o = t ? HeadOf<PlayListEntry>(&t->si_ObjectList) : nullptr; o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT) v.push_back(o);
        return v;
    }
    static std::string FileOf(const PlayListEntry* o) {
        SampleInfo* si = HeadOf<SampleInfo>(&o->ple_Source->pi_TrackList);
        if (!si || !si->si_Extension) return {};
        return std::filesystem::path(plat::os::ToLocalPath(si->si_Extension->se_FileName)).lexically_normal().string();
    }
    static std::vector<int16_t> Samples(const std::string& local) {
        const std::string raw = qortest::Shell("sox " + qortest::Quote(local) + " -t raw -");
        std::vector<int16_t> v(raw.size() / 2);
        std::memcpy(v.data(), raw.data(), v.size() * 2);
        return v;
    }
    int RecordFiles() {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
            const std::string name = e.path().filename().string();
            n += name.rfind("Left", 0) == 0 || name.rfind("Right", 0) == 0;
        }
        return n;
    }
};

bool IsTimeText(const std::string& s) { return std::regex_match(s, std::regex("\\d{2,}:\\d\\d:\\d\\d:\\d\\d")); }

}  // namespace

// The whole run as the user drives it: options, Record, the record window while the
// takes come in, Record again, "Yes" in the keep-take question; the two takes are one
// group at the range start, equal the input's sides, the cursor stands at their end,
// and the project saves and reloads with them.
TEST_F(RecordRun, RecordCommandKeepTakeAndSaveReload) {
    ProjektInfo* vip = nullptr;
    ASSERT_NO_FATAL_FAILURE(RecordIntoTheArmedProject(true, &vip));
    CRecordMulti* win = GetRecordMultiWindow();
    ASSERT_NE(win, nullptr);
    const HWND w = win->Handle();
    EXPECT_NE(GetWindowString(w).find(" - 2 tracks active"), std::string::npos) << GetWindowString(w);
    // "Set cursor to record end": the run starts at the end of the last object (none: 0).
    const int32_t start = 0;
    std::string time, capacity, remaining;
    bool shot = false;
    PumpUntilDelivered(side[0].size(), [&] {
        if (!GetRecordMultiWindow() || CurrentRecordTime(vip) < 3 * 16384) return;
        time = GetDlgItemString(w, 146);
        capacity = GetDlgItemString(w, 225);
        remaining = GetDlgItemString(w, 147);
        if (!shot) Shot(w, "record-257");
        shot = true;
    });
    // Three buffers in: a running time, a capacity and a remaining time.
    EXPECT_TRUE(IsTimeText(time) && time != "00:00:00:00") << time << "|" << capacity << "|" << remaining;
    EXPECT_TRUE(IsTimeText(capacity)) << "[" << capacity << "]";
    EXPECT_TRUE(IsTimeText(remaining)) << remaining;
    std::string question;
    h.AnswerModalWith([&](HWND dlg) {
        Shot(dlg, "keep-take-198");
        question = GetWindowString(dlg) + "|" + GetDlgItemString(dlg, 288) + "|" + GetDlgItemString(dlg, 205);
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(dlg, 201)));  // no MIDI was recorded
        h.Click(h.Centre(GetDlgItem(dlg, IDOK)));
    });
    Command(kRecordCommand);
    EXPECT_EQ(question, "Recording finished|Recording OK ?|0");
    EXPECT_EQ(Recording, 0);
    EXPECT_EQ(GetRecordMultiWindow(), nullptr);
    EXPECT_EQ(KeepDialogOpen, 0);
    const std::vector<PlayListEntry*> a = Objects(vip, 0), b = Objects(vip, 1);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    const int32_t n = static_cast<int32_t>(side[0].size());
    for (PlayListEntry* o : {a[0], b[0]}) {
        EXPECT_EQ(o->ple_StartZeit, start);
        EXPECT_EQ(o->ple_EndZeit - o->ple_StartZeit, n);
    }
    EXPECT_NE(a[0]->ple_Group, 0);
    EXPECT_EQ(a[0]->ple_Group, b[0]->ple_Group);
    EXPECT_EQ(vip->pi_RangeInfo.ri_Left, start + n);
    EXPECT_EQ(vip->pi_RangeInfo.ri_Right, start + n);
    const std::string files[2] = {FileOf(a[0]), FileOf(b[0])};
    for (int k = 0; k < 2; ++k) EXPECT_TRUE(Samples(files[k]) == side[k]) << files[k];
    // Saved from the project window, closed, loaded again: the takes are there.
    Command(57603);
    h.Pump();
    std::vector<HWND> kids = MdiChildren(GetMainFrameClient());
    ASSERT_EQ(kids.size(), 1u);
    SendMessage(kids[0], WM_CLOSE, 0, 0);
    h.Pump();
    ASSERT_TRUE(MdiChildren(GetMainFrameClient()).empty());
    ProjektInfo* back = LoadProjektFile(folder + "song.VIP", 0, 0, 1, 0);
    ASSERT_NE(back, nullptr);
    for (int k = 0; k < 2; ++k) {
        const std::vector<PlayListEntry*> objects = Objects(back, k);
        ASSERT_EQ(objects.size(), 1u);
        EXPECT_EQ(objects[0]->ple_StartZeit, start);
        EXPECT_EQ(objects[0]->ple_EndZeit - objects[0]->ple_StartZeit, n);
        EXPECT_EQ(objects[0]->ple_Group, a[0]->ple_Group);
        EXPECT_EQ(FileOf(objects[0]), files[k]);
        EXPECT_TRUE(Samples(FileOf(objects[0])) == side[k]);
    }
}

// A record position typed into the keep-take question (SMPTE) places the takes there.
TEST_F(RecordRun, TypedPositionPlacesTheTakes) {
    ProjektInfo* vip = nullptr;
    ASSERT_NO_FATAL_FAILURE(RecordIntoTheArmedProject(false, &vip));
    PumpUntilDelivered(side[0].size());
    std::string shown;
    h.AnswerModalWith([&](HWND dlg) {
        EXPECT_EQ(GetDlgItemString(dlg, 205), "44.100");
        HWND smpte = GetDlgItem(dlg, 207);
        SetFocus(smpte);
        SetWindowText(smpte, "00:00:03:00");
        h.Click(h.Centre(GetDlgItem(dlg, IDOK)));
        shown = GetDlgItemString(dlg, 205);
    });
    Command(kRecordCommand);
    EXPECT_EQ(shown, "132.300");
    for (int k = 0; k < 2; ++k) {
        const std::vector<PlayListEntry*> objects = Objects(vip, k);
        ASSERT_EQ(objects.size(), 1u);
        EXPECT_EQ(objects[0]->ple_StartZeit, 3 * kRate);
        EXPECT_TRUE(Samples(FileOf(objects[0])) == side[k]);
    }
}

// The record window's Stop and "Delete": "&Cancel" of the delete question brings the
// keep-take question back, "Delete Audio" removes the takes and their new files.
TEST_F(RecordRun, StopFromTheWindowAndDeleteLeavesNothing) {
    ProjektInfo* vip = nullptr;
    ASSERT_NO_FATAL_FAILURE(RecordIntoTheArmedProject(true, &vip));
    PumpUntilDelivered(side[0].size());
    ASSERT_NE(GetRecordMultiWindow(), nullptr);
    int keepQuestions = 0;
    std::vector<std::string> deleteTexts;
    h.AnswerModalWith([&](HWND dlg) {  // the keep-take question: Delete
        ++keepQuestions;
        h.Click(h.Centre(GetDlgItem(dlg, IDCANCEL)));
    });
    h.AnswerModalWith([&](HWND dlg) {  // "Would you like to delete ...": Cancel
        deleteTexts.push_back(GetWindowString(dlg));
        h.Click(h.Centre(GetDlgItem(dlg, IDCANCEL)));
    });
    h.AnswerModalWith([&](HWND dlg) {  // the keep-take question again: Delete
        ++keepQuestions;
        h.Click(h.Centre(GetDlgItem(dlg, IDCANCEL)));
    });
    h.AnswerModalWith([&](HWND dlg) {  // "Delete Audio"
        h.Click(h.Centre(GetDlgItem(dlg, IDOK)));
    });
    h.Click(h.Centre(GetDlgItem(GetRecordMultiWindow()->Handle(), IDOK)));
    h.Pump();
    EXPECT_EQ(keepQuestions, 2);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(Recording, 0);
    EXPECT_EQ(GetRecordMultiWindow(), nullptr);
    EXPECT_TRUE(Objects(vip, 0).empty());
    EXPECT_TRUE(Objects(vip, 1).empty());
    EXPECT_EQ(RecordFiles(), 0);
    EXPECT_EQ(vip->pi_RangeInfo.ri_Left, 0);  // not moved to the end of a deleted take
}

// External sync: the start waits ("Waiting for Sync..." in the status bar and the
// record window), a stop before the sync source starts leaves no take, no file and no
// question; when the sync source starts, the waiting run records.
TEST_F(RecordRun, StoppedBeforeSyncMakesNoTakeAndTheSyncStartRecords) {
    MakeInput();
    Start();
    TickRecordOptions();
    ProjektInfo* vip = OpenArmedProject();
    ASSERT_NE(vip, nullptr);
    GetMidiLayerServices().SyncFlags = 0x1;
    Command(kRecordCommand);
    EXPECT_EQ(WaitingForSync, 1);
    EXPECT_EQ(Recording, 0);
    EXPECT_EQ(GetMainFrame()->Pane(0).text, "Waiting for Sync...");
    ASSERT_NE(GetRecordMultiWindow(), nullptr);
    const HWND w = GetRecordMultiWindow()->Handle();
    EXPECT_EQ(GetDlgItemString(w, 146), "Waiting for Sync");
    EXPECT_NE(GetWindowString(w).find(" - Extern Sync"), std::string::npos);
    EXPECT_EQ(AnyInputUnitOpen(), 0);
    const size_t modals = h.Modals().size();
    Command(kRecordCommand);
    EXPECT_EQ(WaitingForSync, 0);
    EXPECT_EQ(h.Modals().size(), modals);
    EXPECT_EQ(GetRecordMultiWindow(), nullptr);
    EXPECT_TRUE(Objects(vip, 0).empty());
    EXPECT_TRUE(Objects(vip, 1).empty());
    EXPECT_EQ(RecordFiles(), 0);
    EXPECT_EQ(HeadOf<ProjektInfo>(&GI->gi_WaveProjects), nullptr);
    // Waiting again; the sync source's start begins the run, which records the input.
    Command(kRecordCommand);
    ASSERT_EQ(WaitingForSync, 1);
    ASSERT_TRUE(GetSyncHooks().resumeRecordAfterSync());
    EXPECT_EQ(WaitingForSync, 0);
    ASSERT_EQ(Recording, 1);
    PumpUntilDelivered(side[0].size());
    h.AnswerModal(IDOK);
    Command(kRecordCommand);
    EXPECT_EQ(Recording, 0);
    for (int k = 0; k < 2; ++k) {
        const std::vector<PlayListEntry*> objects = Objects(vip, k);
        ASSERT_EQ(objects.size(), 1u);
        EXPECT_TRUE(Samples(FileOf(objects[0])) == side[k]);
    }
}

// The Transport Console's Stop while a record start waits for sync calls the start
// off and closes the small record window: no take, no file, nothing waits.
TEST_F(RecordRun, TheConsolesStopCallsOffAWaitingStartAndClosesTheRecordWindow) {
    MakeInput();
    Start();
    TickRecordOptions();
    ProjektInfo* vip = OpenArmedProject();
    ASSERT_NE(vip, nullptr);
    GetMidiLayerServices().SyncFlags = 0x1;
    Command(kRecordCommand);
    ASSERT_EQ(WaitingForSync, 1);
    ASSERT_NE(GetRecordMultiWindow(), nullptr);
    Command(33158);
    ASSERT_TRUE(IsTransportConsoleOpen());
    SctrlControl* stop = SctrlFindControl(GetTransportRoot(), kTransportStop, 0xffff, 0);
    ASSERT_NE(stop, nullptr);
    POINT p{(stop->left + stop->right) / 2, (stop->top + stop->bottom) / 2};
    ClientToScreen(GetTransportWindow(), &p);
    h.Click(p);
    h.Pump();
    EXPECT_EQ(WaitingForSync, 0);
    EXPECT_EQ(Recording, 0);
    EXPECT_EQ(GetRecordMultiWindow(), nullptr);
    EXPECT_TRUE(Objects(vip, 0).empty());
    EXPECT_TRUE(Objects(vip, 1).empty());
    EXPECT_EQ(RecordFiles(), 0);
}

// Monitoring: a second start keeps the units known as open, so the stop closes them;
// playback stops monitoring and its end starts it again; a failed start is retried
// by the main timer five seconds later.
TEST_F(RecordRun, MonitoringClosesOnStopRestartsAfterPlaybackAndRetries) {
    MakeInput("in24.wav", "24");
    const std::string refusing = dir.File("in24.wav");
    MakeInput();
    const std::string good = "file-rt:" + dir.File("in.wav");
    setenv("QOR_AUDIO_IN", good.c_str(), 1);
    Start();
    ProjektInfo* vip = OpenArmedProject();
    ASSERT_NE(vip, nullptr);
    RunFlags |= RUN_MONITOR_WANTED;
    ASSERT_EQ(StartInputMonitoring(vip, kRate), 1) << log.Text();
    EXPECT_EQ(AnyInputUnitOpen(), 1);
    // A second start opens nothing and returns 1; the stop closes the units.
    EXPECT_EQ(StartInputMonitoring(vip, kRate), 1);
    EXPECT_EQ(IsInputMonitoringActive(), 1);
    StopInputMonitoring(vip);
    EXPECT_EQ(AnyInputUnitOpen(), 0);
    EXPECT_EQ(MonitorRunning, 0);
    // Playback stops monitoring; its end brings it back.
    ASSERT_EQ(StartInputMonitoring(vip, kRate), 1);
    ASSERT_NE(PreLoadPlay(vip, 1.0, 0), nullptr);
    EXPECT_EQ(AnyInputUnitOpen(), 0);
    ASSERT_EQ(StartPlay(vip, 0), 1);
    StopPlay(0);
    h.Pump();
    EXPECT_EQ(MonitorRunning, 1);
    EXPECT_EQ(AnyInputUnitOpen(), 1);
    StopInputMonitoring(vip);
    // An input that refuses 16-bit recording: the start fails without a message and is
    // marked for the timer's retry, which comes five seconds later.
    ASSERT_TRUE(plat::audio::SelectInputBackend("file:" + refusing));
    EXPECT_EQ(StartInputMonitoring(vip, kRate), 0);
    EXPECT_TRUE(RunFlags & RUN_MONITOR_FAILED);
    EXPECT_EQ(AnyInputUnitOpen(), 0);
    EXPECT_TRUE(messages.empty());
    ASSERT_TRUE(plat::audio::SelectInputBackend(good));
    h.Advance(2000);
    EXPECT_EQ(AnyInputUnitOpen(), 0);
    h.Advance(3500);
    EXPECT_EQ(MonitorRunning, 1);
    EXPECT_FALSE(RunFlags & RUN_MONITOR_FAILED);
    EXPECT_EQ(AnyInputUnitOpen(), 1);
    StopInputMonitoring(vip);
}

// Bad input: a record folder that cannot be made, one that takes no files, and an
// input that refuses the format each stop the start with a message naming the
// problem, and nothing of a take stays behind. A disk that fills up during the run
// ends it; the keep-take question says so and the take keeps what reached the disk.
TEST_F(RecordRun, BadFoldersRefusedFormatAndFullDisk) {
    MakeInput();
    Start();
    ProjektInfo* vip = OpenArmedProject();
    ASSERT_NE(vip, nullptr);
    // A regular file where the folder's parent should be, and a folder that takes no files.
    { std::ofstream(dir.File("plain")) << "x"; }
    // The free-space question is answered: Continue where the space cannot be
    // determined, Cancel (no other place) where it is too small.
    std::vector<std::string> questions;
    GetAppHooks().runTwoChoice = [&](const std::string& text, const std::string&, const std::string&, uint32_t, int*) {
        questions.push_back(text);
        return text.find("can't be determined") != std::string::npos ? 1 : 2;
    };
    struct Case {
        std::string folder, question, message;
    } cases[] = {
        {plat::os::ToWindowsPath(dir.File("plain")) + "\\rec\\", "", "Can't create the file:"},
        {"/proc/self/", "The free disk space in '/proc/self/' is", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        messages.clear();
        questions.clear();
        // The takes go to the project's own record folder.
        SetFileKindFolder(43, vip, c.folder.c_str());
        Command(kRecordCommand);
        EXPECT_EQ(Recording, 0);
        ASSERT_EQ(questions.size(), c.question.empty() ? 0u : 1u);
        if (!c.question.empty()) EXPECT_NE(questions[0].find(c.question), std::string::npos) << questions[0];
        if (c.message.empty()) {
            EXPECT_TRUE(messages.empty());
        } else {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].find(c.message), 0u) << messages[0];
            EXPECT_NE(messages[0].find("LeftM.WAV"), std::string::npos) << messages[0];
        }
        EXPECT_EQ(AnyInputUnitOpen(), 0);
        EXPECT_EQ(HeadOf<ProjektInfo>(&GI->gi_WaveProjects), nullptr);
        EXPECT_EQ(RecordProject, nullptr);
        EXPECT_EQ(RecordDisplayActive, 0);
    }
    // A 24-bit input refuses the 16-bit recording.
    SetFileKindFolder(43, vip, folder.c_str());
    MakeInput("in24.wav", "24");
    ASSERT_TRUE(plat::audio::SelectInputBackend("file:" + dir.File("in24.wav")));
    messages.clear();
    Command(kRecordCommand);
    EXPECT_EQ(Recording, 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("can't record this format"), std::string::npos) << messages[0];
    EXPECT_EQ(HeadOf<ProjektInfo>(&GI->gi_WaveProjects), nullptr);
    EXPECT_EQ(RecordFiles(), 0);
    // The disk fills up during the run.
    MakeInput();
    ASSERT_TRUE(plat::audio::SelectInputBackend("file:" + dir.File("in.wav")));
    Command(kRecordCommand);
    ASSERT_EQ(Recording, 1) << log.Text();
    constexpr rlim_t kLimit = 100000;
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    void (*oldSignal)(int) = signal(SIGXFSZ, SIG_IGN);
    rlimit limited = old;
    limited.rlim_cur = kLimit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    std::string warning;
    h.AnswerModalWith([&](HWND dlg) {
        warning = GetDlgItemString(dlg, 288);
        h.Click(h.Centre(GetDlgItem(dlg, IDOK)));
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Recording && std::chrono::steady_clock::now() < deadline) {
        h.Pump();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    signal(SIGXFSZ, oldSignal);
    EXPECT_EQ(Recording, 0);
    EXPECT_EQ(StoppedDiskFull, 1);
    EXPECT_EQ(warning, "Your harddisc is full !\n\nRecording will be stopped.");
    const std::vector<PlayListEntry*> a = Objects(vip, 0);
    ASSERT_EQ(a.size(), 1u);
    const std::vector<int16_t> got = Samples(FileOf(a[0]));
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(a[0]->ple_EndZeit - a[0]->ple_StartZeit, static_cast<int32_t>(got.size()));
    EXPECT_TRUE(std::equal(got.begin(), got.end(), side[0].begin()));
}

namespace {
int64_t g_calendar = 0;
int64_t Calendar() { return g_calendar; }
}  // namespace

// Two runs of two armed tracks: each take object carries its track and the time of
// its run, and so does its stored range in the record file. The Take Manager's "Same
// track only" lists both takes of the object's track and none of the other track's;
// the fields survive saving and loading the project and the record file.
TEST_F(RecordRun, RecordedTakesCarryTheirTrackAndTimeIntoTheTakeManager) {
    MakeInput();
    Start();
    TickRecordOptions();
    ProjektInfo* vip = OpenArmedProject();
    ASSERT_NE(vip, nullptr);
    const int64_t times[2] = {1700000000, 1700003600};
    plat::os::SetCTimeSource(Calendar);
    for (int64_t t : times) {
        g_calendar = t;
        h.AnswerModalWith([&](HWND dlg) { h.Click(h.Centre(GetDlgItem(dlg, IDOK))); });
        Command(kRecordCommand);
        ASSERT_EQ(Recording, 1) << log.Text();
        PumpUntilDelivered(side[0].size());
        Command(kRecordCommand);
        ASSERT_EQ(Recording, 0);
    }
    plat::os::SetCTimeSource(nullptr);
    for (int k = 0; k < 2; ++k) {
        const std::vector<PlayListEntry*> takes = Objects(vip, k);
        ASSERT_EQ(takes.size(), 2u) << "track " << k;
        for (int run = 0; run < 2; ++run) {
            EXPECT_EQ(ObjectTakeTrack(takes[run]), k);
            EXPECT_EQ(ObjectRecordTime(takes[run]), static_cast<int32_t>(times[run]));
        }
    }
    // The Take Manager on the second take of the first track.
    for (int k = 0; k < 2; ++k)
        for (PlayListEntry* o : Objects(vip, k)) o->ple_Flags &= ~PLE_SELECTED;
    PlayListEntry* second = Objects(vip, 0)[1];
    second->ple_Flags |= PLE_SELECTED;
    std::vector<std::pair<int32_t, int32_t>> all, sameTrack;  // track and time of each row
    int ownIcon = -1;
    h.AnswerModalWith([&](HWND dlg) {
        auto* d = dynamic_cast<CObjectReplace*>(DialogWindow::FromHandle(dlg));
        ASSERT_NE(d, nullptr);
        // Only "Same track only" filters: every file, any time.
        auto tick = [&](int id, int on) {
            CheckDlgButton(dlg, id, on);
            SendMessage(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
        };
        tick(1435, 0);
        tick(1437, 0);
        tick(1436, 0);
        for (const TakeRow& r : d->m_Rows) all.emplace_back(TakeTrack(r.tr_Range), TakeRecordTime(r.tr_Range));
        tick(1436, 1);
        for (const TakeRow& r : d->m_Rows) {
            sameTrack.emplace_back(TakeTrack(r.tr_Range), TakeRecordTime(r.tr_Range));
            if (TakeRecordTime(r.tr_Range) == static_cast<int32_t>(times[1])) ownIcon = d->IconOf(r);
        }
        SendMessage(dlg, WM_COMMAND, IDCANCEL, 0);
    });
    Command(33394);
    EXPECT_EQ(all.size(), 4u);
    std::sort(sameTrack.begin(), sameTrack.end());
    const std::vector<std::pair<int32_t, int32_t>> expected = {{0, static_cast<int32_t>(times[0])},
                                                               {0, static_cast<int32_t>(times[1])}};
    EXPECT_EQ(sameTrack, expected);
    EXPECT_EQ(ownIcon, 1);  // the object's own take
    // Saved, closed and loaded again: the objects' fields are there, and so are the
    // fields of the record file's ranges.
    ProjektInfo* wave = second->ple_Source;
    ASSERT_NE(wave, nullptr);
    const std::string waveCopy = folder + "copy.HDP";
    ASSERT_NE(SaveProjektFile(wave, waveCopy, 1, 0), nullptr);
    Command(57603);
    h.Pump();
    std::vector<HWND> kids = MdiChildren(GetMainFrameClient());
    ASSERT_EQ(kids.size(), 1u);
    SendMessage(kids[0], WM_CLOSE, 0, 0);
    h.Pump();
    ProjektInfo* back = LoadProjektFile(folder + "song.VIP", 0, 0, 1, 0);
    ASSERT_NE(back, nullptr);
    for (int k = 0; k < 2; ++k) {
        const std::vector<PlayListEntry*> takes = Objects(back, k);
        ASSERT_EQ(takes.size(), 2u);
        for (int run = 0; run < 2; ++run) {
            EXPECT_EQ(ObjectTakeTrack(takes[run]), k);
            EXPECT_EQ(ObjectRecordTime(takes[run]), static_cast<int32_t>(times[run]));
        }
    }
    ProjektInfo* reread = LoadWaveProjektFile(waveCopy.c_str());
    ASSERT_NE(reread, nullptr);
    std::vector<std::pair<int32_t, int32_t>> ranges;
    for (MarkerListEntry* r = HeadOf<MarkerListEntry>(&reread->pi_RangeList); r; r = NextOf(r))
        if (r->mle_Flags & 0x200u) ranges.emplace_back(TakeTrack(r), TakeRecordTime(r));
    std::sort(ranges.begin(), ranges.end());
    EXPECT_EQ(ranges, expected);
}

// The space punch: in punch mode with the space-punch option on, Space in the project
// window starts a run armed by the key (nothing is written, no record window); Space
// punches in ("PI" at the record position) and out ("PO"), and the takes lie between
// the two, from the current track on. Two quick presses clear the punched track from
// the play position to the end, a third within 1500 ms of the first clears every track.
TEST_F(RecordRun, SpaceKeyPunchesInAndOutAndThreeQuickPressesClearEveryTrack) {
    MakeInput("in.wav", "16", "file-rt:", "8");
    Start();
    ProjektInfo* vip = OpenArmedProject();
    ASSERT_NE(vip, nullptr);
    vip->pi_CrossfadeOption = 0;  // punch points without crossfade widening
    // Objects on the second and third track: one early, one far behind the run.
    const std::string bedFile = dir.File("bed.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 1 -b 16 " + qortest::Quote(bedFile) + " synth 1 sine 100 vol 0.3"));
    ProjektInfo* bed = OpenWaveAsProjekt(plat::os::ToWindowsPath(bedFile));
    ASSERT_NE(bed, nullptr);
    bed->pi_RangeInfo.ri_Left = 0;
    bed->pi_RangeInfo.ri_Right = kRate / 2;
    ProjektInfo* current = GI->gi_CurrentProject;
    GI->gi_CurrentProject = bed;
    PlayListEntry* early = InsertWaveObject(vip, 0, 2, 0xC0C0C0, 0x808080, 0, "early", 0, nullptr, 1, 0);
    PlayListEntry* far1 = InsertWaveObject(vip, 7 * kRate, 1, 0xC0C0C0, 0x808080, 0, "far", 0, nullptr, 1, 0);
    PlayListEntry* far2 = InsertWaveObject(vip, 7 * kRate, 2, 0xC0C0C0, 0x808080, 0, "far", 0, nullptr, 1, 0);
    GI->gi_CurrentProject = current;
    ASSERT_TRUE(early && far1 && far2);
    auto has = [&](int track, PlayListEntry* o) {
        const std::vector<PlayListEntry*> v = Objects(vip, track);
        return std::find(v.begin(), v.end(), o) != v.end();
    };
    GetEngineSettings().Flags = 0x4;
    SpacePunchKeys keys(h, vip);
    auto pumpUntil = [&](const std::function<bool()>& done) { return keys.PumpUntil(done); };
    auto space = [&] { keys.Press(); };
    space();
    ASSERT_EQ(Recording, 1) << log.Text();
    EXPECT_EQ(PlaybackActive, 1);
    EXPECT_EQ(PunchState, 1u);
    EXPECT_EQ(GetCurrentTrackIndex(vip), 1);
    EXPECT_EQ(GetRecordMultiWindow(), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return GetRecordPosition(vip) > kStart + 20000; }));
    EXPECT_EQ(GetAudioInUnits()[0].ru_PunchCount, 0);  // armed by the key: nothing punched in

    h.Advance(1600);
    space();
    const MarkerListEntry* in = FindMarkerWithFlags(vip, kPunchInFlag);
    ASSERT_NE(in, nullptr);
    const int32_t inAt = in->mle_Start;
    EXPECT_GT(inAt, kStart + 20000);
    EXPECT_NE(PunchState & 0x4u, 0u);
    EXPECT_NE(GetRecordMultiWindow(), nullptr);  // the small record window comes with the punch-in
    ASSERT_TRUE(pumpUntil([&] { return (PunchState & 0x8u) && GetRecordPosition(vip) > inAt + 30000; }));

    h.Advance(1600);
    space();
    const MarkerListEntry* out = FindMarkerWithFlags(vip, kPunchOutFlag);
    ASSERT_NE(out, nullptr);
    const int32_t outAt = out->mle_Start;
    EXPECT_GT(outAt, inAt + 30000);
    ASSERT_TRUE(pumpUntil([&] { return !(PunchState & 0x8u); }));
    // The take of each side from the punch-in to the punch-out, laid out from the
    // current track on: one on the current track, the other on the next.
    auto takeOn = [&](int track) {
        for (PlayListEntry* o : Objects(vip, track))
            if (o->ple_StartZeit == inAt && o->ple_EndZeit == outAt) return true;
        return false;
    };
    for (int k = 0; k < 3; ++k) EXPECT_EQ(takeOn(k), k > 0) << "track " << k;

    // Three quick presses: in again, then the punched track, then every track is cleared.
    h.Advance(1600);
    space();
    EXPECT_NE(PunchState & 0x4u, 0u);
    h.Advance(200);
    space();
    EXPECT_EQ(PunchState & 0x4u, 0u);  // the second press punched out again
    EXPECT_FALSE(has(1, far1));
    EXPECT_TRUE(has(2, far2));
    h.Advance(200);
    space();
    EXPECT_FALSE(has(2, far2));
    EXPECT_TRUE(has(2, early));
    EXPECT_EQ(vip->pi_RangeInfo.ri_StartChannel, -1);
    EXPECT_EQ(vip->pi_RangeInfo.ri_Right, vip->pi_Length);
    EXPECT_GT(vip->pi_RangeInfo.ri_Left, outAt);  // from the play position

    h.AnswerModalWith([&](HWND dlg) { h.Click(h.Centre(GetDlgItem(dlg, IDOK))); });
    StopRecord(vip, 1);
    h.Pump();
    EXPECT_EQ(Recording, 0);
    EXPECT_EQ(PunchState, 0u);
    // The first take stays.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(takeOn(k), k > 0) << "track " << k;
}

// The stored range of every take counts its origin from the time code at project
// position 0: the take's position plus the offset typed in the Synchronization
// dialog. Two runs, the first without an offset and the second with 2.5 s; the
// objects of the runs keep no origin, play the input, and the ranges keep their
// origins through saving and loading the record file.
TEST_F(RecordRun, TakeRangesCarryTheSyncOffsetInTheirOrigin) {
    MakeInput();
    Start();
    TickRecordOptions();
    ProjektInfo* vip = OpenArmedProject();
    ASSERT_NE(vip, nullptr);
    const int32_t n = static_cast<int32_t>(side[0].size());
    struct Run {
        int32_t offsetMs;
        int64_t offsetSamples;
        int32_t position;  // the cursor at the record end: each run after the last
    };
    const Run runs[] = {{0, 0, 0}, {2500, 110250, n}};
    for (const Run& run : runs) {
        SetSmpteOffset(run.offsetMs);
        EXPECT_EQ(Sync().offsetSamples, run.offsetSamples);
        h.AnswerModalWith([&](HWND dlg) { h.Click(h.Centre(GetDlgItem(dlg, IDOK))); });
        Command(kRecordCommand);
        ASSERT_EQ(Recording, 1) << log.Text();
        PumpUntilDelivered(side[0].size());
        Command(kRecordCommand);
        ASSERT_EQ(Recording, 0);
    }
    std::vector<std::string> copies;
    for (int k = 0; k < 2; ++k) {
        const std::vector<PlayListEntry*> takes = Objects(vip, k);
        ASSERT_EQ(takes.size(), 2u) << "track " << k;
        ProjektInfo* wave = takes[0]->ple_Source;
        ASSERT_EQ(takes[1]->ple_Source, wave);
        std::vector<std::pair<int32_t, int64_t>> origins;  // begin in the file, origin
        for (MarkerListEntry* r = HeadOf<MarkerListEntry>(&wave->pi_RangeList); r; r = NextOf(r))
            if (r->mle_Flags & 0x200u) origins.emplace_back(r->mle_Start, TakeOriginalTime(r));
        std::sort(origins.begin(), origins.end());
        ASSERT_EQ(origins.size(), 2u);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(takes[i]->ple_StartZeit, runs[i].position);
            EXPECT_LT(ObjectOriginalTime(takes[i]), 0);
            EXPECT_EQ(origins[i].first, ObjectWaveStart(takes[i]));
            EXPECT_EQ(origins[i].second, runs[i].position + runs[i].offsetSamples) << "track " << k << " run " << i;
            EXPECT_TRUE(FileFrames(takes[i], ObjectWaveStart(takes[i]), n) == side[k]) << "track " << k << " run " << i;
        }
        copies.push_back(folder + "copy" + std::to_string(k) + ".HDP");
        ASSERT_NE(SaveProjektFile(wave, copies.back(), 1, 0), nullptr);
        ProjektInfo* reread = LoadWaveProjektFile(copies.back().c_str());
        ASSERT_NE(reread, nullptr);
        std::vector<std::pair<int32_t, int64_t>> back;
        for (MarkerListEntry* r = HeadOf<MarkerListEntry>(&reread->pi_RangeList); r; r = NextOf(r))
            if (r->mle_Flags & 0x200u) back.emplace_back(r->mle_Start, TakeOriginalTime(r));
        std::sort(back.begin(), back.end());
        EXPECT_EQ(back, origins);
    }
}

// The space punch lays its takes out track by track: a take goes to the first track
// from the current one on that nothing covers at the take's end. With the project's
// loop layout (CD-mode bit 0x8) the take becomes a loop over its whole recording, cut
// to whole loops of a loop object passed on the way, reaching the project end, and
// the next track becomes current; without it the take stays as recorded and the
// current track stays. Every take carries its origin (position plus the sync offset)
// on the object and its stored range, and plays the input.
TEST_F(RecordRun, SpacePunchTakesGoToFreeTracksAndLoopToTheProjectEnd) {
    MakeInput("in.wav", "16", "file-rt:", "8");
    Start();
    ProjektInfo* vip = OpenArmedProject(6);
    ASSERT_NE(vip, nullptr);
    vip->pi_CrossfadeOption = 0;
    NextOf(HeadOf<SampleInfo>(&vip->pi_TrackList))->si_TrackFlags &= ~0x100;  // the left side alone
    SetSmpteOffset(1000);
    const int64_t offset = Sync().offsetSamples;
    ASSERT_EQ(offset, kRate);
    // Track 1: a loop of 10000 samples to the project end; track 2: an object over the
    // first 9 s; track 3: one over the first half second.
    const std::string bedFile = dir.File("bed.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 1 -b 16 " + qortest::Quote(bedFile) + " synth 10 sine 100 vol 0.3"));
    ProjektInfo* bed = OpenWaveAsProjekt(plat::os::ToWindowsPath(bedFile));
    ASSERT_NE(bed, nullptr);
    constexpr int32_t kBedLoop = 10000;
    auto lay = [&](int track, int32_t length) {
        bed->pi_RangeInfo.ri_Left = 0;
        bed->pi_RangeInfo.ri_Right = length;
        ProjektInfo* current = GI->gi_CurrentProject;
        GI->gi_CurrentProject = bed;
        PlayListEntry* o = InsertWaveObject(vip, 0, track, 0xC0C0C0, 0x808080, 0, "bed", 0, nullptr, 1, 0);
        GI->gi_CurrentProject = current;
        return o;
    };
    PlayListEntry* loopBed = lay(1, kBedLoop);
    ASSERT_TRUE(loopBed && lay(2, 9 * kRate) && lay(3, kRate / 2));
    for (int k = 0; k < 6; ++k)
        for (PlayListEntry* o : Objects(vip, k)) o->ple_Flags &= ~PLE_SELECTED;
    loopBed->ple_Flags |= PLE_SELECTED;
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = kStart;
    ASSERT_EQ(BuildLoopObject(vip, loopBed), 1);
    TrimObjectEnd(loopBed, vip->pi_Length - loopBed->ple_EndZeit, 0);
    loopBed->ple_Flags &= ~PLE_SELECTED;
    ASSERT_TRUE(ple_Looped(loopBed));
    ASSERT_EQ(ple_LoopEnd(loopBed) - ple_LoopStart(loopBed), kBedLoop);

    GetEngineSettings().Flags = 0x404;  // punch, takes into the arrangement
    SpacePunchKeys keys(h, vip);
    auto pumpUntil = [&](const std::function<bool()>& done) { return keys.PumpUntil(done); };
    auto space = [&] { keys.Press(); };
    space();
    ASSERT_EQ(Recording, 1) << log.Text();
    ASSERT_EQ(GetCurrentTrackIndex(vip), 1);
    ASSERT_TRUE(pumpUntil([&] { return GetRecordPosition(vip) > kStart + 10000; }));

    struct Take {
        bool loopLayout;
        int32_t current;  // made current before the take (-1 as it is)
        int track;        // where the take goes
        int32_t loop;     // the loop length it is cut to whole loops of (0 none)
        int currentAfter;
    };
    // 1: track 1 (a loop) and 2 are covered at the take's end, 3 is free there;
    // 2: the current track 4 is free; 3: from track 1 every track up to 5 is covered.
    const Take takes[] = {{true, -1, 3, kBedLoop, 4}, {true, -1, 4, 0, 5}, {false, 1, 5, 0, 1}};
    int32_t ins[3] = {}, outs[3] = {};
    for (int i = 0; i < 3; ++i) {
        const Take& t = takes[i];
        SCOPED_TRACE("take " + std::to_string(i + 1));
        if (t.current >= 0) SetCurrentTrack(vip, t.current, -1, 1);
        vip->pi_CdWord = t.loopLayout ? (vip->pi_CdWord | 0x8) : (vip->pi_CdWord & ~0x8);
        h.Advance(1600);
        space();
        const MarkerListEntry* in = FindMarkerWithFlags(vip, kPunchInFlag);
        ASSERT_NE(in, nullptr);
        ins[i] = in->mle_Start;
        ASSERT_TRUE(pumpUntil([&] { return (PunchState & 0x8u) && GetRecordPosition(vip) > ins[i] + 25000; }));
        h.Advance(1600);
        space();
        const MarkerListEntry* out = FindMarkerWithFlags(vip, kPunchOutFlag);
        ASSERT_NE(out, nullptr);
        outs[i] = out->mle_Start;
        ASSERT_TRUE(pumpUntil([&] { return !(PunchState & 0x8u); }));
        ASSERT_TRUE(pumpUntil([&] { return !Objects(vip, t.track).empty() && Objects(vip, t.track).back()->ple_StartZeit == ins[i]; }));
        EXPECT_TRUE(Objects(vip, 0).empty());  // nothing stays on the recording track
        EXPECT_EQ(GetCurrentTrackIndex(vip), t.currentAfter);
        h.Advance(1600);
    }
    h.AnswerModalWith([&](HWND dlg) { h.Click(h.Centre(GetDlgItem(dlg, IDOK))); });
    StopRecord(vip, 1);
    h.Pump();
    ASSERT_EQ(Recording, 0);

    for (int i = 0; i < 3; ++i) {
        const Take& t = takes[i];
        SCOPED_TRACE("take " + std::to_string(i + 1));
        PlayListEntry* o = Objects(vip, t.track).back();
        ASSERT_EQ(o->ple_StartZeit, ins[i]);
        const int32_t length = outs[i] - ins[i];
        EXPECT_EQ(o->ple_Word2 & (kTakeLive | kTakeFinished), 0);
        EXPECT_EQ(ObjectTakeTrack(o), t.track);
        EXPECT_EQ(ObjectOriginalTime(o), ins[i] + offset);
        EXPECT_EQ(ple_Looped(o), t.loopLayout);
        if (t.loopLayout) {
            EXPECT_EQ(ple_LoopStart(o), o->ple_SourceStart);
            EXPECT_EQ(ple_LoopEnd(o) - ple_LoopStart(o), t.loop ? length - length % t.loop : length) << length;
            EXPECT_EQ(o->ple_EndZeit, vip->pi_Length);
        } else {
            EXPECT_EQ(o->ple_EndZeit, outs[i]);
        }
        // The take's stored range in the record file: the same origin and track.
        int ranges = 0;
        for (MarkerListEntry* r = HeadOf<MarkerListEntry>(&o->ple_Source->pi_RangeList); r; r = NextOf(r))
            if ((r->mle_Flags & 0x10000u) && r->mle_Start == ObjectWaveStart(o)) {
                ++ranges;
                EXPECT_EQ(r->mle_End - r->mle_Start, length);
                EXPECT_EQ(TakeOriginalTime(r), ins[i] + offset);
                EXPECT_EQ(TakeTrack(r), t.track);
            }
        EXPECT_EQ(ranges, 1);
        // The take holds the input from its punch-in to its punch-out.
        const std::vector<int16_t> want(side[0].begin() + (ins[i] - kStart), side[0].begin() + (outs[i] - kStart));
        EXPECT_TRUE(FileFrames(o, ObjectWaveStart(o), length) == want);
    }
    EXPECT_EQ(Objects(vip, 1).size(), 1u);
    EXPECT_EQ(vip->pi_Length, 10 * kRate);
    // Saved, closed and loaded again: the takes keep their place, loop and origin.
    struct Laid {
        int32_t start, end, loopStart, loopEnd;
        int64_t origin;
        bool looped;
        bool operator==(const Laid&) const = default;
    };
    auto laid = [](PlayListEntry* o) {
        return Laid{o->ple_StartZeit, o->ple_EndZeit, ple_LoopStart(o), ple_LoopEnd(o), ObjectOriginalTime(o), ple_Looped(o)};
    };
    std::vector<Laid> before;
    for (const Take& t : takes) before.push_back(laid(Objects(vip, t.track).back()));
    Command(57603);
    h.Pump();
    std::vector<HWND> kids = MdiChildren(GetMainFrameClient());
    ASSERT_EQ(kids.size(), 1u);
    SendMessage(kids[0], WM_CLOSE, 0, 0);
    h.Pump();
    ProjektInfo* back = LoadProjektFile(folder + "song.VIP", 0, 0, 1, 0);
    ASSERT_NE(back, nullptr);
    for (int i = 0; i < 3; ++i) {
        const std::vector<PlayListEntry*> v = Objects(back, takes[i].track);
        ASSERT_FALSE(v.empty());
        EXPECT_TRUE(laid(v.back()) == before[i]) << "take " << i + 1;
    }
}

// The Synchronization dialog opened as the user opens it: its picture, the values it
// shows and stores, OK and Cancel, the settings it loads and saves through the
// settings file, and the start-up wiring of the synchronisation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "ScreenshotSupport.h"
#include "TestSupport.h"
#include "app/wiring/EngineWiring.h"
#include "app/shell/Qor4App.h"
#include "app/shell/Requesters.h"
#include "app/settings/Settings.h"
#include "app/options/SyncDialog.h"
#include "app/wiring/transport/SyncFrame.h"
#include "audio/midi/MidiInput.h"
#include "audio/sync/PartnerLink.h"
#include "audio/play/PlayServices.h"
#include "audio/sync/SyncControl.h"
#include "audio/sync/SyncState.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "platform/midi/Midi.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/backend/Harness.h"

namespace pw = plat::win;

namespace {

// Shared ground for the dialog tests: three MIDI ports, freshly reset sync state and a small
// project in memory. The state under test is global, so SetUp and TearDown both reset it. Each
// test queues an answer on the harness, opens the modal dialog, and checks the results once it has
// closed.
class SyncDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The ports are configured before the device layer starts, and TearDown undoes the two in
        // the opposite order. The device list of the dialog is expected to hold these three.
        plat::midi::ConfigurePorts(3, false);
        InitMidiDeviceLayer();
        // Taken before a test can install hooks of its own, so TearDown can put the same set back.
        saved = GetAppHooks();
        GetAppEngineState().mainThread = plat::os::CurrentThreadId();
        ResetEngineSettings();
        ResetSyncState();
        ResetSyncControl();
        project = std::make_unique<ProjektInfo>();
        project->pi_SampleRate = 44100;
        // 441000 frames at 44100 Hz make a project of 10 seconds.
        project->pi_Length = 441000;
        project->pi_Kind = 2;
        std::snprintf(project->pi_Name, sizeof project->pi_Name, "%s", "Interview.VIP");
    }
    void TearDown() override {
        // Runs after every test, also where no sync frame was started or the test has stopped it
        // already, so it has to accept both.
        StopSyncFrame();
        // TearDown runs before the fixture's members are destroyed, so the project a test attached
        // to the sync state still exists here.
        ResetSyncState();
        ShutdownMidiDeviceLayer();
        InstallAppHooks(saved);
        ResetEngineSettings();
        plat::midi::ConfigurePorts(0, false);
    }
    // Writes the dialog's picture for review (QOR_SCREENSHOT_DIR) and checks it drew.
    void Shot(pw::HWND h, const std::string& name) { qortest::Screenshot(harness, h, name, qortest::ShotCheck::Drawn); }
    pw::Harness harness;
    AppHooks saved;
    std::unique_ptr<ProjektInfo> project;
    qortest::ScratchDir dir;
};

}  // namespace

// The zeros set here check the defaults the dialog puts in their place: 120 BPM for both tempos,
// factor 1.0 and velocity 100.
TEST_F(SyncDialogTest, ShowsTheStateAndOkStoresItInTheProject) {
    SyncState& s = Sync();
    // The offset includes the correction: 10250 - 250 leaves 10000 ms in the offset field, which
    // at 25 frames/s reads 00:00:10:00. OK adds the 250 again and stores 10250.
    s.offsetMs = 10250;
    s.offsetCorrectionMs = 250;
    s.inputBpm = 0;
    s.outputBpm = 0;
    s.fx = 0;
    // MIDI clock input starts switched on, so that ticking MTC input has another source to clear.
    // The chase flag is neither and must survive.
    s.flags = SYF_MC_IN | SYF_CHASE;
    s.frameRateType = SMPTE_TYPE_25;
    s.syncVelocity = 0;
    s.midiClockInDevice = 1;
    std::string offsetText, correctionText, inBpm, outBpm, fx, velocity, caption, smpte;
    int mcIn = -1, mtcIn = -1, appEnabled = -1, mmcVisible = -1, devices = 0;
    // The answer is queued before ShowSyncDialog because that call returns only when the dialog is
    // closed. What the controls show is copied into locals here, since the window is gone by the
    // time of the checks.
    harness.AnswerModalWith([&](pw::HWND dlg) {
        Shot(dlg, "sync-1540");
        offsetText = pw::GetDlgItemString(dlg, 255);
        correctionText = pw::GetDlgItemString(dlg, 575);
        inBpm = pw::GetDlgItemString(dlg, 256);
        outBpm = pw::GetDlgItemString(dlg, 258);
        fx = pw::GetDlgItemString(dlg, 259);
        velocity = pw::GetDlgItemString(dlg, 263);
        smpte = pw::GetDlgItemString(dlg, 257);
        mcIn = static_cast<int>(pw::IsDlgButtonChecked(dlg, 252));
        appEnabled = pw::IsWindowEnabled(pw::GetDlgItem(dlg, 269));
        mmcVisible = pw::IsWindowVisible(pw::GetDlgItem(dlg, 3));
        devices = static_cast<int>(pw::SendDlgItemMessage(dlg, 251, pw::CB_GETCOUNT, 0, 0));
        char buf[128];
        pw::GetWindowText(dlg, buf, sizeof buf);
        caption = buf;
        // Ticking "MTC Input active" clears the other sources and outputs.
        harness.Click(harness.Centre(pw::GetDlgItem(dlg, 250)));
        mtcIn = static_cast<int>(pw::IsDlgButtonChecked(dlg, 250));
        // Read again after the click, so the check below sees the box as the MTC tick left it.
        mcIn = static_cast<int>(pw::IsDlgButtonChecked(dlg, 252));
        harness.Click(harness.Centre(pw::GetDlgItem(dlg, pw::IDOK)));
    });
    ShowSyncDialog(project.get());
    EXPECT_EQ(offsetText, "10000");
    EXPECT_EQ(correctionText, "250");
    EXPECT_EQ(inBpm, "120");
    EXPECT_EQ(outBpm, "120");
    EXPECT_EQ(fx, "1.000000");
    EXPECT_EQ(velocity, "100");
    EXPECT_EQ(smpte, "00:00:10:00");
    EXPECT_EQ(caption, "Synchronization - Interview.VIP");
    EXPECT_EQ(appEnabled, 0);  // outside the low-latency driver's mode
    EXPECT_EQ(mmcVisible, 1);
    EXPECT_EQ(devices, 3);
    EXPECT_EQ(mtcIn, 1);
    EXPECT_EQ(mcIn, 0);
    // OK: the offset with its correction again, MTC input alone, 120 BPM preloads 192 clocks.
    EXPECT_EQ(s.offsetMs, 10250);
    // Masking both input bits and comparing with one of them proves in a single check that MTC is
    // on and MIDI clock is off.
    EXPECT_EQ(s.flags & (SYF_MTC_IN | SYF_MC_IN), SYF_MTC_IN);
    EXPECT_TRUE(s.flags & SYF_CHASE);
    EXPECT_EQ(s.preloadClocks, 192);
    // MIDI clock runs at 24 clocks per quarter note, so 192 clocks are 8 beats, and at 120 BPM
    // (500 ms a beat) they last 4000 ms.
    EXPECT_EQ(s.preloadMs, 4000);
    EXPECT_EQ(s.clockResolution, 96);
    EXPECT_EQ(s.syncVelocity, 100);
    EXPECT_EQ(s.frameRateType, SMPTE_TYPE_25);
    // OK must also reach the project's own copy of the sync settings, not just the global state.
    ProjectSyncImage* img = GetProjectSyncImage(project.get(), false);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->flags & SYF_MTC_IN, SYF_MTC_IN);
    EXPECT_EQ(img->offsetMs, 10250);
    EXPECT_TRUE(IsSyncConfigured(project.get()));
}

// Cancel takes back the frame rate and tempo in the sync state, but the frame rate clicked has
// already gone to the engine settings and stays at 30.
TEST_F(SyncDialogTest, CancelRestoresTheStateButNotTheDisplayRate) {
    SyncState& s = Sync();
    s.frameRateType = SMPTE_TYPE_25;
    s.offsetMs = 4000;
    s.inputBpm = 100;
    std::string fxText;
    double fxValue = 0;
    harness.AnswerModalWith([&](pw::HWND dlg) {
        harness.Click(harness.Centre(pw::GetDlgItem(dlg, 249)));  // "30 Frames/s "
        pw::SetDlgItemText(dlg, 256, "140");
        // A factor of 0 or less becomes 1.0 when the field is left.
        pw::SetFocus(pw::GetDlgItem(dlg, 259));
        pw::SetDlgItemText(dlg, 259, "-2");
        // Moving the focus on is what makes the dialog check the factor, so field 259 needs the
        // focus before its text is set.
        pw::SetFocus(pw::GetDlgItem(dlg, 260));
        fxText = pw::GetDlgItemString(dlg, 259);
        // Read while the dialog is still open: the corrected factor is written to the live state
        // at once, before Cancel restores it.
        fxValue = Sync().fx;
        harness.Click(harness.Centre(pw::GetDlgItem(dlg, pw::IDCANCEL)));
    });
    ShowSyncDialog(project.get());
    EXPECT_EQ(s.frameRateType, SMPTE_TYPE_25);
    EXPECT_EQ(s.inputBpm, 100);
    EXPECT_EQ(s.offsetMs, 4000);
    EXPECT_EQ(GetEngineSettings().SmpteFramesPerSecond, 30);
    EXPECT_EQ(fxText, "1.0");
    EXPECT_EQ(fxValue, 1.0);
}

TEST_F(SyncDialogTest, MachineControlSetupOpensFromTheDialog) {
    GetSyncOptions().MMC_UnitID = 127;
    GetSyncOptions().MMC_InputID = 12;
    std::string outId, inId, productText;
    harness.AnswerModalWith([&](pw::HWND dlg) {
        // Queued from inside the outer answer and before the click on control 3, because that
        // click opens the second modal dialog on top of the first.
        harness.AnswerModalWith([&](pw::HWND mmc) {
            Shot(mmc, "mmc-setup-496");
            outId = pw::GetDlgItemString(mmc, 642);
            inId = pw::GetDlgItemString(mmc, 646);
            productText = pw::GetDlgItemString(mmc, 4494);
            harness.Click(harness.Centre(pw::GetDlgItem(mmc, 645)));
            // 200 lies beyond the highest unit number and is stored as 127, the value that the
            // field showed as "All" on opening.
            pw::SetDlgItemText(mmc, 642, "200");
            pw::SetDlgItemText(mmc, 646, "all");
            // List entry 2 is stored as output device 1, so the list runs one ahead of the device
            // numbers.
            pw::SendDlgItemMessage(mmc, 641, pw::CB_SETCURSEL, 2, 0);
            harness.Click(harness.Centre(pw::GetDlgItem(mmc, pw::IDOK)));
        });
        harness.Click(harness.Centre(pw::GetDlgItem(dlg, 3)));
        harness.Click(harness.Centre(pw::GetDlgItem(dlg, pw::IDOK)));
    });
    ShowSyncDialog(project.get());
    EXPECT_EQ(outId, "All");
    EXPECT_EQ(inId, "12");
    EXPECT_NE(productText.find("MMC ID"), std::string::npos);
    EXPECT_TRUE(GetEngineSettings().Flags3 & OPT_FLAGS3_MMC_SLAVE);
    EXPECT_EQ(GetSyncOptions().MMC_UnitID, 127);   // 128 or more: all
    EXPECT_EQ(GetSyncOptions().MMC_InputID, 127);  // "all"
    EXPECT_EQ(GetSyncOptions().MMC_MIDI_OutputDevice, 1);
}

// Goes the whole way round: file to settings records, records to live sync state, dialog, and back
// to the file. The zero tempo and zero factor in the file must come out as 120 and 1.0.
TEST_F(SyncDialogTest, SettingsLoadAndSaveThroughTheSettingsFile) {
    const std::string ini = dir.File("Qor8_E.ini");
    {
        // Binary mode keeps the written \r\n line ends as they are on every platform.
        std::ofstream f(ini, std::ios::binary);
        f << "[Sync]\r\nSyncFlags=6147\r\nSyncSMPTEOffset=3600000\r\nSyncBPM=0\r\nSyncSMPTEType=3\r\n"
             "SyncSMPTEIn=1\r\nSyncFX=0.000000\r\nMMC_UnitID=5\r\n";
    }
    GetSettingsServices().midiInDeviceCount = [] { return 3; };
    GetSettingsServices().midiOutDeviceCount = [] { return 3; };
    GetQor4App().SetSettingsFilePath(ini);
    FontDescription font;
    LoadAllSettings("Font", font);
    // Carries the loaded records over to the live state that Sync() returns. Without this step the
    // checks below would not see the file's values.
    SyncSettingsLoaded();
    SyncState& s = Sync();
    // Sources and outputs start off; chase lock survives (6147 = 0x1803).
    EXPECT_EQ(s.flags, SYF_CHASE);
    EXPECT_EQ(s.offsetMs, 3600000);
    EXPECT_EQ(s.inputBpm, 120);
    EXPECT_EQ(s.frameRateType, SMPTE_TYPE_2997_DROP);
    EXPECT_EQ(s.mtcInDevice, 1);
    EXPECT_EQ(s.fx, 1.0);
    EXPECT_EQ(GetSyncOptions().MMC_UnitID, 5);
    harness.AnswerModalWith([&](pw::HWND dlg) {
        harness.Click(harness.Centre(pw::GetDlgItem(dlg, 266)));  // MTC output
        harness.Click(harness.Centre(pw::GetDlgItem(dlg, 246)));  // 24 frames
        pw::SetDlgItemText(dlg, 258, "96");
        harness.Click(harness.Centre(pw::GetDlgItem(dlg, pw::IDOK)));
    });
    ShowSyncDialog(project.get());
    EXPECT_TRUE(s.flags & SYF_MTC_OUT);
    // The way back: the live state has to be put into the records before SaveAllSettings writes
    // them.
    SyncSettingsToRecord();
    SaveAllSettings("Font", font, font);
    const std::string text = qortest::ReadWholeFile(ini);
    EXPECT_NE(text.find("SyncSMPTEType=5"), std::string::npos) << text;
    EXPECT_NE(text.find("SyncOutBPM=96"), std::string::npos) << text;
    // 6144 is 0x1800, the 6147 of the file without its two low bits. The MTC output bit was
    // dropped on loading and is back through the click on control 266.
    EXPECT_NE(text.find("SyncFlags=6144"), std::string::npos) << text;  // chase lock + MTC output
    // TearDown does not reset these global services and records, so the test clears them itself to
    // keep its values out of later tests.
    GetSettingsServices() = SettingsServices{};
    GetSettings() = SettingsRecord{};
    GetSettingsSnapshot() = SettingsRecord{};
    GetSyncState() = SyncStateRecord{};
}

TEST_F(SyncDialogTest, StartUpWiresTheSyncCode) {
    InstallEngineServices();
    EXPECT_TRUE(GetPlayServiceHooks().startSyncOutput);
    EXPECT_TRUE(GetPlayServiceHooks().sendMidiClockStop);
    // Starts from empty hooks, so nothing installed earlier remains beside those
    // InstallRequesterHooks sets. TearDown brings the saved ones back.
    InstallAppHooks(AppHooks{});
    InstallRequesterHooks();
    // Set before StartSyncFrame, which is expected to bring up the partner link on the socket in
    // the scratch folder.
    RunFlags |= RUN_PARTNER_MESSAGES;
    const std::string sock = dir.File("partners.sock");
    pw::HWND frame = StartSyncFrame(sock);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(PartnerLinkRunning());
    EXPECT_GT(MidiInDeviceCount(), 0);
    AttachSyncProject(project.get());
    EXPECT_EQ(Sync().syncProject, project.get());
    // What the sync engine posts reaches its handlers through the program's window.
    ASSERT_TRUE(PostMainFrameMessage(WM_SYNC_LOST, 0, 0));
    // A posted message only waits in the queue, so the status text changes once the harness has
    // pumped it through to the window.
    harness.Pump();
    EXPECT_EQ(LastSyncStatus(0), "SMPTE stopped");
    StopSyncFrame();
    EXPECT_FALSE(PartnerLinkRunning());
    // The run flag and the play hooks are global and not covered by TearDown, so both are put back
    // here.
    RunFlags &= ~RUN_PARTNER_MESSAGES;
    GetPlayServiceHooks() = PlayServiceHooks{};
}

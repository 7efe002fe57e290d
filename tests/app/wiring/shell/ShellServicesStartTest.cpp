// What the engine, the editors and the skinned controls get from the shell once the
// program has started: each test starts the application as `main` does and asks
// the engine's own hooks, as their callers do, installing nothing itself.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>

#include "app/AppInstanceFixture.h"
#include "app/bars/Workspaces.h"
#include "app/settings/Settings.h"
#include "app/shell/PreTranslate.h"
#include "app/wiring/EngineWiring.h"
#include "AudioEffects/chains/EffectChains.h"
#include "audio/render/ChannelEffects.h"
#include "audio/devices/AsioDriver.h"
#include "audio/play/PeakThread.h"
#include "audio/play/PlayCache.h"
#include "audio/play/PlaybackThread.h"
#include "audio/sync/MidiSync.h"
#include "audio/sync/SyncState.h"
#include "edit/wave/CompleteSave.h"
#include "edit/wave/OneTrackView.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Locks.h"
#include "engine/memory/Memory.h"
#include "engine/projects/ObjectCopy.h"
#include "engine/samples/PeakData.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "platform/os/threads/Thread.h"
#include "platform/win/dialogs/Dialog.h"
#include "storage/AudioFileHooks.h"
#include "storage/project/LoadSave.h"
#include "ui/skin/Sctrl.h"
#include "view/fades/Crossfade.h"
#include "view/objecteditor/ObjectEditor.h"

namespace {

namespace pw = plat::win;

struct ShellServices : StartedAppFixture {};

// The file and folder choosers the engine asks through its hooks run the program's
// dialogs and hand back what the user chose (a cancel gives 0 and leaves the path).
TEST_F(ShellServices, ChoosersRunTheProgramsDialogs) {
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    std::ofstream(dir.File("take.wav")) << "x";

    std::string path;
    h.AnswerFileDialog(folder + "take.wav");
    ASSERT_EQ(GetLoadSaveHooks().chooseFile("Open Audio File...", "All Files (*.*)|*.*||", folder, &path), 1);
    EXPECT_EQ(path, folder + "take.wav");
    EXPECT_EQ(h.Modals().back().title, "Open Audio File...");

    // The import's suggestion: the dialog starts in its folder with its name.
    path = folder + "song.WAV";
    h.AnswerModal(pw::IDOK);
    ASSERT_EQ(GetAudioFileHooks().askFileName("Format Conversion to Wave Project...", "Wave files (*.wav)|*.wav||", 1,
                                              &path),
              1);
    EXPECT_EQ(path, folder + "song.WAV");
    h.AnswerModal(pw::IDCANCEL);
    EXPECT_EQ(GetAudioFileHooks().askFileName("Format Conversion to Wave Project...", "", 1, &path), 0);
    EXPECT_EQ(path, folder + "song.WAV");

    plat::os::CreateDirectories(dir.File("takes"));
    std::string chosen = folder;
    h.AnswerFolderBrowser(folder + "takes");
    ASSERT_EQ(GetAudioFileHooks().askFolder("Format Conversion to Wave Project...", &chosen), 1);
    EXPECT_EQ(chosen, folder + "takes\\");
    chosen = folder;
    h.AnswerFolderBrowser(folder + "takes");
    ASSERT_EQ(GetCompleteSaveHooks().browseForFolder("Save complete project in...", "Project: 1 MB", &chosen), 1);
    EXPECT_EQ(chosen, folder + "takes\\");
    EXPECT_NE(h.Modals().back().text.find("Save complete project in..."), std::string::npos);
    EXPECT_EQ(h.UnansweredModals(), 0);
}

// The snapshot overwrite question is a yes/no box; the load and save warnings follow
// the options (Flags6 0x10 while loading, 0x20 while saving).
TEST_F(ShellServices, QuestionsAndWarningSwitches) {
    h.AnswerModal(pw::IDYES);
    EXPECT_EQ(GetLoadSaveHooks().askYesNo("Overwrite the snapshot?"), 1);
    h.AnswerModal(pw::IDNO);
    EXPECT_EQ(GetLoadSaveHooks().askYesNo("Overwrite the snapshot?"), 0);

    struct Case {
        uint32_t flags6;
        int moved, loading, saving;
    } cases[] = {{0, 0, 0, 0}, {0x10, 1, 1, 0}, {0x20, 0, 0, 1}, {0x30, 1, 1, 1}};
    const uint32_t old = GetEngineSettings().Flags6;
    for (const Case& c : cases) {
        GetEngineSettings().Flags6 = (old & ~0x30u) | c.flags6;
        EXPECT_EQ(GetLoadSaveHooks().warningEnabled(0), c.moved) << c.flags6;
        EXPECT_EQ(GetLoadSaveHooks().warningEnabled(1), c.loading) << c.flags6;
        EXPECT_EQ(GetLoadSaveHooks().warningEnabled(2), c.saving) << c.flags6;
    }
    GetEngineSettings().Flags6 = old;
}

// A corrected typed value sounds the alert; an inline skinned edit takes the keyboard
// from the framework's pre-translation while it is open.
TEST_F(ShellServices, AlertSoundAndKeyboardHandOver) {
    const uint32_t before = pw::MessageBeepCount();
    AnnounceCorrectedValue();
    GetObjectEditorHooks().messageBeep();
    EXPECT_EQ(pw::MessageBeepCount(), before + 2);

    ASSERT_TRUE(SkinEditPassThrough());
    GetSctrlOwnerHooks().keyboardTakenByEdit(true);
    EXPECT_FALSE(SkinEditPassThrough());
    GetSctrlOwnerHooks().keyboardTakenByEdit(false);
    EXPECT_TRUE(SkinEditPassThrough());
}

// Wave projects open in their own window when the active workspace says so (flags 1
// and 0x10), else in a one-track view.
TEST_F(ShellServices, TheActiveWorkspaceDecidesWhereWavesOpen) {
    const uint32_t flags4 = GetEngineSettings().Flags4;
    GetEngineSettings().Flags4 &= ~0x40000000u;
    const int32_t active = ActiveWorkspaceID;
    Workspaces().push_back(WorkspaceEntry{9001, kWsWave | kWsOwnWindow, "own"});
    Workspaces().push_back(WorkspaceEntry{9002, kWsWave | kWsOneTrackView, "view"});
    ActiveWorkspaceID = 9001;
    EXPECT_EQ(OpenWavesInOwnWindow(), 1);
    ActiveWorkspaceID = 9002;
    EXPECT_EQ(OpenWavesInOwnWindow(), 0);
    ActiveWorkspaceID = active;
    Workspaces().resize(Workspaces().size() - 2);
    GetEngineSettings().Flags4 = flags4;
}

// The low-latency driver's priority scheme reaches each engine thread and the process.
TEST_F(ShellServices, DriverPrioritiesReachTheEngineThreads) {
    using plat::os::Priority;
    AsioHooks& a = GetAsioHooks();
    ASSERT_TRUE(WakeDiskThread());
    for (Priority p : {Priority::Lowest, Priority::Highest, Priority::Normal}) {
        a.setThreadPriority(kAsioPlaybackThread, p);
        a.setThreadPriority(kAsioDiskThread, p);
        a.setThreadPriority(kAsioPeakThread, p);
        EXPECT_EQ(GetPlaybackThreadPriority(), p);
        EXPECT_EQ(GetDiskThreadPriority(), p);
        EXPECT_EQ(GetPeakThreadPriority(), p);
    }
    a.setThreadPriority(kAsioVideoThread1, Priority::Idle);  // no such thread: nothing happens
    a.setProcessPriorityHigh(true);
    EXPECT_TRUE(plat::os::ProcessPriorityHigh());
    a.setProcessPriorityHigh(false);
    EXPECT_FALSE(plat::os::ProcessPriorityHigh());

    // A thread's level by its system number, from another thread: Lowest is niceness 10.
    std::atomic<int32_t> tid{0};
    std::atomic<bool> done{false};
    std::thread t([&] {
        tid = plat::os::CurrentSystemThreadId();
        tid.notify_one();
        done.wait(false);
    });
    tid.wait(0);
    plat::os::SetSystemThreadPriority(tid, Priority::Lowest);
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(tid.load())), 10);
    done = true;
    done.notify_one();
    t.join();
}

// A sync start notes the playback start time for the main timer.
TEST_F(ShellServices, SyncStartNotesThePlaybackStartTime) {
    GetSyncHooks().setPlaybackStartTime(123456u);
    EXPECT_EQ(PlaybackStartTime, 123456u);
}

// Objects that share a distortion table each hold it: freeing a copy leaves the
// original's table in place.
TEST_F(ShellServices, ObjectCopiesHoldTheirDistortionTable) {
    PlayListEntry* o = CreatePlayListEntry(__FILE__, __LINE__, PLE_OBJECT);
    ASSERT_NE(o, nullptr);
    o->ple_Dynamics = AllocRecord<DynamicsBlock>(1);
    auto* table = static_cast<DistortionTable*>(MyGlobalAlloc(sizeof(DistortionTable), 34));
    ASSERT_TRUE(o->ple_Dynamics && table);
    table->refCount = 1;
    table->out[100] = 4321;
    o->ple_Dynamics->shapingTable = table;
    PlayListEntry* copy = DuplicateObject(o);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(table->refCount, 2);
    FreePlayListEntry(copy);
    EXPECT_EQ(table->refCount, 1);
    EXPECT_EQ(table->out[100], 4321);
    FreePlayListEntry(o);  // the last holder frees the table
}

// The settings load asks the display for the window-rectangle defaults, hands the
// reference-clock switch to the sync layer and keeps the font as loaded.
struct ShellServicesFromSettings : AppInstanceFixture {};

TEST_F(ShellServicesFromSettings, LoadUsesScreenClockSwitchAndFontSnapshot) {
    std::ofstream(options.settingsFile, std::ios::binary)
        << "[Tip]\r\nStartUp=1\r\n[Factors]\r\nFlags2=" << (0x2000000 | 8) << "\r\n[Font]\r\nHeight=17\r\nFontName=Verdana\r\n";
    ASSERT_TRUE(InitInstance(options));
    const SettingsRecord& s = GetSettings();
    EXPECT_EQ(s.TimeWindowRight, pw::GetSystemMetrics(pw::SM_CXSCREEN) - 10);
    EXPECT_EQ(s.TransportWindowRight, pw::GetSystemMetrics(pw::SM_CXFULLSCREEN));
    EXPECT_EQ(s.TransportWindowBottom, pw::GetSystemMetrics(pw::SM_CYFULLSCREEN));
    EXPECT_NE(GetMidiSyncState().flags & MSYNC_ADD_BLOCK_LENGTHS, 0u);
    EXPECT_EQ(GetQor4App().m_programFontLoaded.lfFaceName, "Verdana");
    EXPECT_EQ(GetQor4App().m_programFontLoaded, GetQor4App().m_programFont);
    // The switch off again: the sync hooks take the blocks' positions.
    GetSettingsServices().setDeviceLayerSwitch(false);
    EXPECT_EQ(GetMidiSyncState().flags & MSYNC_ADD_BLOCK_LENGTHS, 0u);
}

// A stored peak file whose peaks the peak thread has still to compute for an open
// wave project is not taken as it is.
TEST_F(ShellServices, PeakFileStillToBeWrittenIsNotValid) {
    ProjektRequest r{};
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    r.pr_Sample.sr_Length = 48000;
    r.pr_Sample.sr_Bits = 16;
    r.pr_Sample.sr_Flags = SF_FILE;
    r.pr_Sample.sr_Tracks = 1;
    r.pr_Sample.sr_Kind = 1;
    r.pr_Sample.sr_Name = "peaks.wav";
    r.pr_Sample.sr_Folder = folder.c_str();
    r.pr_SampleRate = 48000;
    r.pr_VisibleTracks = 1;
    ProjektInfo* pi = CreateProjekt(&r);
    ASSERT_NE(pi, nullptr);
    EndPeakThread();  // nothing takes the marks below
    SampleInfo* track = HeadOf<SampleInfo>(&pi->pi_TrackList);
    ASSERT_TRUE(track && track->si_PeakSample && track->si_PeakSample->si_Extension);
    const std::string peakName = track->si_PeakSample->si_Extension->se_FileName;
    ASSERT_FALSE(peakName.empty());
    auto check = GetProjektHooks().checkPeakFile;
    track->si_TrackFlags2 &= ~TF2_PEAKSPENDING;
    EXPECT_EQ(check(track, peakName.c_str(), 375), 1);
    track->si_TrackFlags2 |= TF2_PEAKSPENDING;
    EXPECT_EQ(check(track, peakName.c_str(), 375), 0);
    EXPECT_EQ(check(track, (folder + "other.H0").c_str(), 375), 1);
    track->si_TrackFlags2 &= ~TF2_PEAKSPENDING;
    DeleteProjekt(pi);
}

// A restart of the DSP engines that the master bus asks for reaches every effect of
// the master chain of the current project; without a project nothing restarts.
TEST_F(ShellServices, DspRestartReachesTheMasterChain) {
    auto restart = GetChannelEffectHooks().RestartDspEngine;
    ProjektInfo* current = GI->gi_CurrentProject;
    GI->gi_CurrentProject = nullptr;
    EXPECT_EQ(restart(), 0);
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    ProjektRequest r = qortest::VirtualProjectRequest("dsp.VIP", 1, 44100, 44100, folder.c_str());
    ProjektInfo* v = CreateProjekt(&r);
    ASSERT_NE(v, nullptr);
    CreateMasterEffectChain(v);
    const EffectSlotArray* master = GetMasterEffectSlots(v, false);
    ASSERT_TRUE(master && master->es_Count > 0);
    GI->gi_CurrentProject = v;
    EXPECT_EQ(restart(), master->es_Count);
    GI->gi_CurrentProject = current;
    DeleteProjekt(v);
}

// Around a workspace switch the frame draws nothing until the switch is done, then
// everything once.
TEST_F(ShellServices, LockedFrameDrawsOnceAtTheUnlock) {
    pw::HWND frame = GetMainFrame()->Handle();
    h.Pump();
    GetMainFrame()->LockUpdates();
    EXPECT_EQ(pw::LockedUpdateWindow(), frame);
    h.Spy();
    pw::InvalidateRect(frame, nullptr, true);
    h.Pump();
    EXPECT_TRUE(h.Log(pw::WM_PAINT).empty());
    GetMainFrame()->UnlockUpdates();
    EXPECT_EQ(pw::LockedUpdateWindow(), nullptr);
    h.Pump();
    bool framePainted = false;
    for (const pw::MessageRecord& m : h.Log(pw::WM_PAINT)) framePainted = framePainted || m.hwnd == frame;
    EXPECT_TRUE(framePainted);
    h.StopSpy();
}

// Started without a display and without a script nobody can answer a dialog: an import
// takes the suggested name (the next free one when it is taken), the search for a
// missing file and the complete save choose nothing.
TEST(ShellServicesUnattended, ChoosersAnswerWithoutADialog) {
    qortest::ScratchDir dir;
    setenv("TMPDIR", dir.Path().c_str(), 1);
    ASSERT_TRUE(StartProgram("headless", nullptr, dir.File("Qor8_E.ini")));
    ASSERT_FALSE(pw::CanInteract());
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    std::string path = folder + "take.WAV";
    EXPECT_EQ(GetAudioFileHooks().askFileName("Format Conversion to Wave Project...", "", 1, &path), 1);
    EXPECT_EQ(path, folder + "take.WAV");
    std::ofstream(dir.File("take.WAV")) << "x";
    std::ofstream(dir.File("take1.HDP")) << "x";
    EXPECT_EQ(GetAudioFileHooks().askFileName("Format Conversion to Wave Project...", "", 1, &path), 1);
    EXPECT_EQ(path, folder + "take2.WAV");
    std::string chosen = folder;
    EXPECT_EQ(GetAudioFileHooks().askFolder("Format Conversion to Wave Project...", &chosen), 1);
    EXPECT_EQ(chosen, folder);
    EXPECT_EQ(GetLoadSaveHooks().chooseFile("Open Audio File...", "", folder, &chosen), 0);
    EXPECT_EQ(GetCompleteSaveHooks().browseForFolder("Save complete project in...", "", &chosen), 0);
    StopProgram();
    setenv("TMPDIR", "/tmp", 1);
}

}  // namespace

// The project window's command tables through the program, headless: menu command
// ids go to the main frame as the menus and accelerators send them, on the .VIP
// fixture opened from the File menu and on WAVs dropped on the main window.
// - Update rules of the File, Tools, Offline Effects and Track tables, one table of
//   enabled / ticked states per project kind (none, 16-bit wave, float wave, VIP).
// - "Get Range Length" 10, Range Length to 16 beats, sections, play-cut while
//   playing, "Punch In Record" three times in one recording, CD markers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "app/SongWindowFixture.h"
#include "app/shell/AppShell.h"
#include "app/commands/DocCommandHooks.h"
#include "app/wiring/project/DocCommandsWiring.h"
#include "app/commands/DocFileCommands.h"
#include "app/shell/DocTemplate.h"
#include "app/commands/DocRangeCommands.h"
#include "app/shell/MainFrame.h"
#include "app/commands/PlayRecordCommands.h"
#include "app/record/RecordPunchPoints.h"
#include "app/settings/Settings.h"
#include "app/options/SystemOptions.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlayState.h"
#include "audio/record/RecordPunch.h"
#include "audio/record/RecordRun.h"
#include "audio/record/RecordTakes.h"
#include "audio/record/RecordUnits.h"
#include "edit/markers/MarkerLists.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/memory/Pools.h"
#include "engine/base/Progress.h"
#include "platform/audio/WaveDevice.h"
#include "platform/os/files/Path.h"
#include "storage/AudioFileHooks.h"
#include "platform/win/frame/Menu.h"
#include "view/arrangement/Qor4Doc.h"
#include "view/arrangement/ViewState.h"

using namespace plat::win;

namespace {

enum Kind { kNone, kWave16, kWaveFloat, kVip };
const char* KindName(Kind k) {
    static const char* names[] = {"none", "wave16", "wavefloat", "vip"};
    return names[k];
}

struct DocCommandsFixture : SongWindowFixture {
    DocCommandHooks savedHooks;
    void SetUp() override {
        AppInstanceFixture::SetUp();
        plat::audio::SelectOutputBackend("null:2");
        plat::audio::SelectInputBackend("null:2");
        ASSERT_TRUE(InitInstance(options));
        GetSettings().RecordDirectory = plat::os::ToWindowsPath(dir.Path()) + "\\";
        GetEngineSettings().RecordDirectory = GetSettings().RecordDirectory;
        savedHooks = GetDocCommandHooks();
    }
    void TearDown() override {
        GetDocCommandHooks() = savedHooks;
        SetOptionFlag(1, RECMODE_PUNCH_IN | RECMODE_LIVE_INPUT | RECMODE_PLAY_WHILE_RECORDING, false);
        AppInstanceFixture::TearDown();
        // Back to the default devices, which follow QOR_AUDIO and QOR_AUDIO_IN, for the suites after.
        plat::audio::SelectOutputBackend("");
        plat::audio::SelectInputBackend("");
    }
    HWND Frame() const { return GetMainFrame()->Handle(); }
    // The menu state the frame gives the command when its menu opens.
    struct State {
        bool enabled, checked;
    };
    State Query(unsigned id) {
        HMENU m = CreatePopupMenu();
        AppendMenu(m, MF_STRING, id, "item");
        CmdUI ui;
        ui.id = id, ui.menu = m, ui.index = 0;
        GetMainFrame()->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &ui);
        const bool checked = GetMenuItemCount(m) > 0 && (GetMenuState(m, 0, MF_BYPOSITION) & MF_CHECKED) != 0;
        DestroyMenu(m);
        return {!ui.handled || ui.enabled, checked};
    }
    ProjektInfo* OpenVip() { return OpenFromFileMenu(); }
    // A WAV dropped on the main window opens in its own project window.
    ProjektInfo* DropWav(const std::string& name, bool floatSamples) {
        const std::string f = dir.File(name);
        qortest::Shell(std::string("sox -r 44100 -c 1 ") + (floatSamples ? "-e floating-point -b 32" : "-b 16") +
                       " -n '" + f + "' synth 44100s sine 440 vol 0.5 2>&1");
        RECT r{};
        GetWindowRect(Frame(), &r);
        EXPECT_TRUE(DropFiles(Frame(), {f}, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}));
        h.Pump();
        const std::vector<HWND> kids = MdiChildren(GetMainFrameClient());
        return kids.empty() ? nullptr : reinterpret_cast<ProjektInfo*>(GetProp(kids.back(), "QorProject"));
    }
    ProjektInfo* Open(Kind k) {
        switch (k) {
            case kWave16: return DropWav("w16.wav", false);
            case kWaveFloat: return DropWav("wfloat.wav", true);
            case kVip: return OpenVip();
            default: return nullptr;
        }
    }
};

// ---- update rules per project kind ----

struct Row {
    unsigned id;
    const char* what;
    // enabled for none, 16-bit wave, float wave, VIP; then ticked the same way
    // (the ticks that are not listed stay off).
    int enabled[4];
    int checked[4];
};

// The range is 1000..5000 without a track span, nothing is selected, the current
// track is the VIP's second track; the WAVs are mono, the VIP has no MIDI object.
const Row kRows[] = {
    // File
    {33003, "Export Audio > Wave", {0, 1, 1, 1}, {}},
    {33555, "MP3", {0, 1, 1, 1}, {}},
    {33809, "MP3 with external encoder", {0, 1, 1, 1}, {}},
    {33559, "AIFF", {0, 1, 1, 1}, {}},
    {39688, "Ogg Vorbis", {0, 1, 1, 1}, {}},
    {33004, "Export as Dump", {0, 1, 1, 0}, {}},
    {33530, "Export MIDI file", {0, 0, 0, 0}, {}},
    {32984, "Save in Format", {0, 1, 1, 0}, {}},
    {33203, "Save complete VIP in", {0, 0, 0, 1}, {}},
    {33503, "Save Project as EDL", {0, 0, 0, 1}, {}},
    {33373, "Save Object", {0, 0, 0, 0}, {}},
    {33638, "Save Project as Template", {0, 0, 0, 1}, {}},
    {32908, "Rename Project", {0, 1, 1, 1}, {}},
    {32912, "LR-Wave -> 2 Mono", {0, 0, 0, 0}, {}},
    {32913, "2 Mono -> LR-Wave", {0, 1, 1, 0}, {}},
    {32915, "LR Wave -> 1 Mono", {0, 0, 0, 0}, {}},
    {32914, "bit resolution", {0, 1, 1, 0}, {}},
    {33262, "to 16 bit", {0, 0, 1, 0}, {}},
    {33263, "to float", {0, 1, 0, 0}, {}},
    {33509, "32 Bit Float as 16 Bit", {0, 0, 1, 1}, {}},
    {33561, "float into 32-bit float AIFF", {0, 0, 1, 1}, {}},
    // Tools
    {32960, "Track Bouncing", {0, 0, 0, 1}, {}},
    {33172, "Range Bouncing", {0, 0, 0, 1}, {}},
    {33267, "Range Bouncing 32 bit float", {0, 0, 0, 1}, {}},
    {33017, "Remove unused Samples", {0, 1, 1, 1}, {}},
    {39758, "Delete Freeze Data", {0, 0, 0, 0}, {}},
    {39789, "Collect project files", {0, 0, 0, 1}, {}},
    {33985, "TS-Patcher", {0, 0, 0, 0}, {}},
    {33993, "Timestretch / Pitchshift Patcher", {0, 1, 1, 0}, {}},
    {33890, "Destructive Wave Edit Mode", {0, 1, 1, 0}, {0, 1, 1, 0}},
    {33000, "Text Comments", {0, 1, 1, 1}, {}},
    {33870, "Mixer Setup", {0, 0, 0, 1}, {}},
    // Offline Effects
    {32873, "Normalize", {0, 1, 1, 0}, {}},
    {33266, "Normalize (Quick access)", {0, 1, 1, 0}, {}},
    {33323, "Stereo Enhancer", {0, 0, 0, 0}, {}},
    {33368, "DirectX / VST Plugins", {0, 1, 1, 0}, {}},
    {32871, "Reverse", {0, 1, 1, 0}, {}},
    {32867, "Set Zero", {0, 1, 1, 0}, {}},
    {32936, "digital filters", {0, 1, 1, 0}, {}},
    {32952, "Sampledata / 2", {0, 1, 1, 0}, {}},
    // Track
    {33283, "Insert empty Track(s)", {0, 0, 0, 1}, {}},
    {33295, "Delete Track(s) of the range", {0, 0, 0, 0}, {}},
    {33321, "Add one Track", {0, 0, 0, 1}, {}},
    {33633, "Add several Tracks", {0, 0, 0, 1}, {}},
    {33830, "Submix Bus", {0, 0, 0, 1}, {0, 0, 0, 0}},
    {33832, "New Submix Bus", {0, 0, 0, 1}, {}},
    {34459, "New Surround AUX Bus", {0, 0, 0, 0}, {}},
    {33881, "Track Routing Dialog", {0, 0, 0, 1}, {}},
    {33963, "VST Instrument Editor", {0, 0, 0, 1}, {}},
    {33864, "parameter block", {0, 0, 0, 0}, {}},
};

struct DocCommandKinds : DocCommandsFixture, ::testing::WithParamInterface<Kind> {};

TEST_P(DocCommandKinds, FileToolsEffectsAndTrackTablesFollowTheProjectKind) {
    const Kind k = GetParam();
    ProjektInfo* pi = Open(k);
    if (k != kNone) {
        ASSERT_NE(pi, nullptr);
        pi->pi_RangeInfo.ri_Left = 1000;
        pi->pi_RangeInfo.ri_Right = 5000;
        pi->pi_RangeInfo.ri_StartChannel = pi->pi_RangeInfo.ri_EndChannel = -1;
        if (k == kVip) StoreCurrentTrack(pi, 1);
        if (k == kWaveFloat) {
            ASSERT_EQ(HeadOf<SampleInfo>(&pi->pi_TrackList)->si_Bits, 32);
        }
    }
    for (const Row& r : kRows) {
        const State s = Query(r.id);
        EXPECT_EQ(s.enabled, r.enabled[k] != 0) << r.id << " " << r.what << " for " << KindName(k);
        EXPECT_EQ(s.checked, r.checked[k] != 0) << r.id << " " << r.what << " for " << KindName(k);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, DocCommandKinds, ::testing::Values(kNone, kWave16, kWaveFloat, kVip),
                         [](const ::testing::TestParamInfo<Kind>& i) { return std::string(KindName(i.param)); });

// ---- the commands themselves ----

using DocCommandsTest = DocCommandsFixture;

TEST_F(DocCommandsTest, RangeLengthsNumberedRangesAndSections) {
    ProjektInfo* v = OpenVip();
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->pi_Length, 441000);
    ASSERT_EQ(v->pi_SampleRate, 44100);
    v->pi_Tempo = 120.0;
    RangeInfo& r = v->pi_RangeInfo;
    // Range Length to 16 beats: 44100 x 16 x 60 / 120 samples after the start, at most
    // the project end.
    struct BeatCase {
        int32_t start;
        int32_t end;
    };
    for (const BeatCase c : {BeatCase{0, 352800}, BeatCase{20000, 372800}, BeatCase{100000, 441000}}) {
        r.ri_Left = r.ri_Right = c.start;
        Command(33076);
        EXPECT_EQ(r.ri_Left, c.start);
        EXPECT_EQ(r.ri_Right, c.end) << "start " << c.start;
    }
    r.ri_Left = r.ri_Right = 0;
    Command(33072);  // 1 beat
    EXPECT_EQ(r.ri_Right, 22050);
    // "Get Range Length" 10 gives the current range the length of the range "F10";
    // without a range "F9" nothing changes.
    r.ri_Left = r.ri_Right = 5000;
    RangeRequest f10;
    f10.rr_Start = 1000;
    f10.rr_End = 21000;
    f10.rr_Name = "F10";
    ASSERT_NE(NewRangeEntry(v, f10), nullptr);
    Command(33170);
    EXPECT_EQ(r.ri_Left, 5000);
    EXPECT_EQ(r.ri_Right, 25000);
    Command(33169);
    EXPECT_EQ(r.ri_Left, 5000);
    EXPECT_EQ(r.ri_Right, 25000);
    // The same from the keyboard: Shift+Ctrl+F10 in the project window.
    r.ri_Left = r.ri_Right = 7000;
    SetFocus(static_cast<HWND>(v->pi_Window));
    h.Key(VK_F10, Harness::kCtrl | Harness::kShift);
    h.Pump();
    EXPECT_EQ(r.ri_Left, 7000);
    EXPECT_EQ(r.ri_Right, 27000);
    // "Activate next section": one section stays; of three the last stays last.
    ASSERT_EQ(v->pi_Displays, 1);
    Command(33752);
    EXPECT_EQ(v->pi_CurrentDisplay, 0);
    Command(32789);  // three sections
    ASSERT_EQ(v->pi_Displays, 3);
    v->pi_CurrentDisplay = 0;
    Command(33752);
    EXPECT_EQ(v->pi_CurrentDisplay, 1);
    Command(33752);
    Command(33752);
    EXPECT_EQ(v->pi_CurrentDisplay, 2);
    Command(33753);
    EXPECT_EQ(v->pi_CurrentDisplay, 1);
    v->pi_CurrentDisplay = -1;
    EXPECT_EQ(GetActiveSectionIndex(v), 0);
    // A definable zoom level of 5 samples is stored as 10 samples' worth of seconds.
    EXPECT_DOUBLE_EQ(StoreZoomLevel(v, 2, 5), 10.0 / 44100);
    EXPECT_FLOAT_EQ(GetSettings().ZoomSetup3, static_cast<float>(10.0 / 44100));
}

TEST_F(DocCommandsTest, CdMarkersAreSetOnceAndRemovedTogether) {
    ProjektInfo* v = OpenVip();
    ASSERT_NE(v, nullptr);
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 2000;
    EXPECT_FALSE(Query(33157).enabled);  // no CD track marker yet
    Command(33150);  // "Set Track"
    Command(33150);  // a second one at the same place is refused
    Command(33151);  // "Set SubIndex"
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 9000;
    Command(33875);  // "Set CD End" within four seconds of the track is refused
    EXPECT_EQ(CountCdMarkers(v, 0), 2);
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 44100 * 5;
    Command(33875);
    EXPECT_EQ(CountCdMarkers(v, 1), 1);
    EXPECT_EQ(CountCdMarkers(v, 0), 3);
    EXPECT_TRUE(Query(33157).enabled);
    Command(33157);  // "Remove all Indices"
    EXPECT_EQ(CountCdMarkers(v, 0), 0);
    EXPECT_EQ(v->pi_MarkerCounts[0], 2);  // the fixture's markers "one" and "two" stay
}

TEST_F(DocCommandsTest, APlayCutCommandWhilePlayingStops) {
    ProjektInfo* v = OpenVip();
    ASSERT_NE(v, nullptr);
    v->pi_RangeInfo.ri_Left = 10000;
    v->pi_RangeInfo.ri_Right = 20000;
    Command(33212);  // "Play over Cut": plays
    EXPECT_NE(PlaybackActive, 0);
    EXPECT_EQ(v->pi_State & kPlayCutMask, PLAYCUT_OVER_CUT);
    for (unsigned id : {33212u, 33213u, 39800u}) {
        if (!PlaybackActive) Command(33215);
        ASSERT_NE(PlaybackActive, 0) << id;
        Command(id);
        EXPECT_EQ(PlaybackActive, 0) << id << " stops a running playback";
    }
}

TEST_F(DocCommandsTest, PunchInRecordThreeTimesPunchesInOutIn) {
    ProjektInfo* v = OpenVip();
    ASSERT_NE(v, nullptr);
    SampleInfo* t0 = HeadOf<SampleInfo>(&v->pi_TrackList);
    t0->si_TrackFlags |= 0x100;  // armed
    // The mode switches while nothing runs.
    EXPECT_TRUE(Query(33324).enabled);
    EXPECT_TRUE(Query(39718).checked);  // record without playback
    Command(33324);
    EXPECT_TRUE(Query(33324).checked);
    EXPECT_FALSE(Query(39718).checked);
    Command(39718);  // back to recording without playback: punch-in off
    EXPECT_FALSE(Query(33324).checked);
    // A recording runs; the engine waits for the next punch-in.
    Command(33217);
    ASSERT_NE(Recording.load(), 0) << log.Text();
    EXPECT_TRUE(Query(33217).checked);
    EXPECT_FALSE(Query(33324).enabled);  // no mode change while recording
    SetOptionFlag(1, RECMODE_PUNCH_IN, true);
    PunchState = RECSTATE_WAITING;
    struct Press {
        int32_t cursor;
        int32_t state;
        uint32_t marker;  // the punch marker that must be at the cursor
    };
    const Press presses[] = {{10000, RECSTATE_PUNCHED_IN, kPunchInFlag},
                             {30000, RECSTATE_WAITING, kPunchOutFlag},
                             {50000, RECSTATE_PUNCHED_IN, kPunchInFlag}};
    for (const Press& p : presses) {
        v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = p.cursor;
        EXPECT_TRUE(Query(33396).enabled);
        Command(33396);
        EXPECT_EQ(static_cast<int32_t>(PunchState), p.state) << "at " << p.cursor;
        MarkerListEntry* m = FindMarkerWithFlags(v, p.marker);
        ASSERT_NE(m, nullptr) << "at " << p.cursor;
        EXPECT_EQ(m->mle_Start, p.cursor);
        EXPECT_NE(Recording.load(), 0);
    }
    // Punched in: the record commands show ticked; the punch-in before it was replaced.
    EXPECT_TRUE(IsRecordingIntoProject(v));
    EXPECT_TRUE(Query(33396).checked);
    EXPECT_EQ(FindMarkerWithFlags(v, kPunchInFlag)->mle_Start, 50000);
    StopRecord(v, 0);
    EXPECT_EQ(Recording.load(), 0);
}

TEST_F(DocCommandsTest, MonitoringChoicesOutsideAsioMode) {
    ProjektInfo* v = OpenVip();
    ASSERT_NE(v, nullptr);
    SetOptionFlag(4, 0x20000u, false);  // MME mode
    // "Tape Monitoring" is disabled and ticked, the software choices disabled.
    struct Want {
        unsigned id;
        bool enabled, checked;
    };
    for (const Want& w : {Want{39697, false, true}, Want{39719, false, false}, Want{39699, false, false},
                          Want{39700, false, false}}) {
        const State s = Query(w.id);
        EXPECT_EQ(s.enabled, w.enabled) << w.id;
        EXPECT_EQ(s.checked, w.checked) << w.id;
    }
    // Hardware monitoring toggles the driver's choice; peak-meter monitoring shows its opposite.
    const bool hardware = Query(39698).checked;
    EXPECT_EQ(Query(39717).checked, !hardware);
    Command(39698);
    EXPECT_EQ(Query(39698).checked, !hardware);
    EXPECT_EQ(Query(39717).checked, hardware);
    Command(39698);
}

// The later subsystems are reached through their hooks with the command's arguments.
TEST_F(DocCommandsTest, ExportsEffectsAndFloatExportsReachTheirEngines) {
    static std::vector<std::string> calls;
    calls.clear();
    DocCommandHooks& hk = GetDocCommandHooks();
    hk.createExporter = [](ProjektInfo*, ExportKind kind, uint32_t command) {
        calls.push_back("export " + std::to_string(kind) + " " + std::to_string(command));
        return 1;
    };
    hk.applyOfflineEffect = [](ProjektInfo*, int32_t kind, int32_t, int32_t sub) {
        calls.push_back("effect " + std::to_string(kind) + "/" + std::to_string(sub));
        return 1;
    };
    static ProjektInfo* bounce = nullptr;
    hk.bounceForExport = [](ProjektInfo* pi, int32_t) {
        calls.push_back("bounce");
        bounce = pi;
        return pi;
    };
    hk.discardBounce = [](ProjektInfo*) { calls.push_back("discard"); };
    hk.exportFloat = [](ProjektInfo*, int32_t bits, const std::string& name, int aiff) {
        calls.push_back("float " + std::to_string(bits) + (aiff ? " aiff " : " wav ") + name);
        return 1;
    };
    ProjektInfo* w = DropWav("w16.wav", false);
    ASSERT_NE(w, nullptr);
    Command(39688);  // Ogg Vorbis
    Command(33053);  // Dynamics
    Command(33323);  // Stereo Enhancer: disabled for a mono project, nothing runs
    Command(33509);  // float export: disabled for 16-bit samples
    EXPECT_EQ(calls, (std::vector<std::string>{"export 7 39688", "effect 200/4"}));
    calls.clear();
    ProjektInfo* v = qortest::OpenFromFileMenu(h, qortest::BuildSongVip(dir, "0.4"), true, qortest::OpenWindow::Newest);
    ASSERT_NE(v, nullptr);
    Command(33511);
    Command(33560);
    EXPECT_EQ(calls, (std::vector<std::string>{"bounce", "float 24 wav song.VIP", "discard", "bounce",
                                               "float 24 aiff song.VIP", "discard"}));
    EXPECT_EQ(bounce, v);
}

}  // namespace

namespace {

TEST_F(DocCommandsTest, IconiseAndHideTheWaveProjectWindows) {
    ProjektInfo* w = DropWav("w16.wav", false);
    ASSERT_NE(w, nullptr);
    ProjektInfo* v = qortest::OpenFromFileMenu(h, qortest::BuildSongVip(dir, "0.4"), true, qortest::OpenWindow::Newest);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(w->pi_Window, v->pi_Window);
    Command(33040);  // "Iconise all Wave Projects"
    EXPECT_TRUE(MdiIsMinimized(static_cast<HWND>(w->pi_Window)));
    EXPECT_FALSE(MdiIsMinimized(static_cast<HWND>(v->pi_Window)));
    Command(33237);  // "Hide all Wave Projects"
    EXPECT_FALSE(IsWindowVisible(static_cast<HWND>(w->pi_Window)));
    EXPECT_TRUE(IsWindowVisible(static_cast<HWND>(v->pi_Window)));
}

TEST_F(DocCommandsTest, RangeOverSelectedObjectsAndMarkerCopiesThroughTheStretch) {
    ProjektInfo* v = OpenVip();
    ASSERT_NE(v, nullptr);
    SampleInfo* t0 = HeadOf<SampleInfo>(&v->pi_TrackList);
    PlayListEntry* first = HeadOf<PlayListEntry>(&t0->si_ObjectList);
    PlayListEntry* onSecond = HeadOf<PlayListEntry>(&NextOf(t0)->si_ObjectList);
    ASSERT_TRUE(first && onSecond);
    EXPECT_FALSE(Query(33795).enabled);
    EXPECT_FALSE(Query(39741).enabled);
    first->ple_Flags |= PLE_SELECTED;
    onSecond->ple_Flags |= PLE_SELECTED;
    Command(33795);  // the range spans both objects over both tracks
    EXPECT_EQ(v->pi_RangeInfo.ri_Left, 0);
    EXPECT_EQ(v->pi_RangeInfo.ri_Right, 88200);
    EXPECT_EQ(v->pi_RangeInfo.ri_StartChannel, 0);
    EXPECT_EQ(v->pi_RangeInfo.ri_EndChannel, 1);
    // A source marker at 1000 lands at 500 in an object stretched by 2.
    onSecond->ple_Flags &= ~PLE_SELECTED;
    first->ple_Stretch = 2.0f;
    ProjektInfo* src = first->ple_Source;
    qortest::AddFixtureMarker(src, 1000, "src");
    ASSERT_TRUE(Query(39741).enabled);
    const int32_t before = v->pi_MarkerCounts[0];
    Command(39741);  // "Copy Wave Project Marker to VIP"
    ASSERT_EQ(v->pi_MarkerCounts[0], before + 1);
    MarkerListEntry* copied = FindCursorByName(v, "src");
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->mle_Start, 500);
}

}  // namespace

namespace {

TEST_F(DocCommandsTest, AWaveViewIsSavedAsAVipBesideItsWave) {
    ProjektInfo* w = DropWav("w16.wav", false);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(Query(33890).checked);
    EXPECT_FALSE(Query(33817).enabled);
    Command(33890);  // "Destructive Wave Edit Mode" off: the wave shows in a view window
    CQor4Doc* doc = ActiveProjectDocument();
    ASSERT_NE(doc, nullptr) << MdiChildren(GetMainFrameClient()).size() << " windows; " << log.Text();
    ProjektInfo* view = doc->Project();
    ASSERT_TRUE(IsWaveView(view));
    EXPECT_EQ(view->pi_ShownWave, w);
    EXPECT_FALSE(Query(33890).checked);
    ASSERT_TRUE(Query(33817).enabled);
    Command(33817);
    EXPECT_TRUE(std::filesystem::exists(dir.File("w16.VIP")));
    EXPECT_EQ(view->pi_ChangeCount, 0);
    // And back: the wave project has its window again.
    Command(33890);
    doc = ActiveProjectDocument();
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(IsWaveProject(doc->Project()));
    EXPECT_TRUE(Query(33890).checked);
    Command(33206);  // "Close Project"
    EXPECT_EQ(ActiveProjectDocument() ? ActiveProjectDocument()->Project() : nullptr, nullptr);
}

}  // namespace

namespace {

TEST_F(DocCommandsTest, BusTracksAndTheBusLimit) {
    ProjektInfo* v = OpenVip();
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->pi_Mode, 2);
    Command(33832);  // "New Submix Bus": one more track, a submix bus
    ASSERT_EQ(v->pi_Mode, 3);
    int32_t submixes = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t)) submixes += (t->si_BusFlags & ROUTE_BUS) ? 1 : 0;
    EXPECT_EQ(submixes, 1);
    EXPECT_TRUE(Query(34406).enabled);
    Command(34406);  // "New Surround Bus": one track with a channel per speaker
    ASSERT_EQ(v->pi_Mode, 4);
    EXPECT_EQ(SurroundOf(v).SurroundOn, 1);
    int32_t channels = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t))
        if (t->si_ChannelCount == 6) ++channels;
    EXPECT_EQ(channels, 1);
    EXPECT_FALSE(Query(34459).enabled);  // no surround AUX bus yet
    // "AUX Bus" on the current (second) track: on, and off again; the mixer's limit refuses.
    StoreCurrentTrack(v, 1);
    SampleInfo* second = NextOf(HeadOf<SampleInfo>(&v->pi_TrackList));
    Command(33831);
    EXPECT_NE(second->si_BusFlags & ROUTE_AUX, 0u);
    EXPECT_TRUE(Query(33831).checked);
    Command(33831);
    EXPECT_EQ(second->si_BusFlags & ROUTE_AUX, 0u);
    GetDocCommandHooks().checkBusLimit = [](ProjektInfo*, int32_t, uint32_t) { return 0; };
    Command(33831);
    EXPECT_EQ(second->si_BusFlags & ROUTE_AUX, 0u);
    // Track 0 never becomes a bus.
    StoreCurrentTrack(v, 0);
    EXPECT_FALSE(Query(33830).enabled);
}

}  // namespace

namespace {

TEST_F(DocCommandsTest, PlayOnlySelectedObjectsStartsAtTheObject) {
    ProjektInfo* v = OpenVip();
    ASSERT_NE(v, nullptr);
    EXPECT_FALSE(Query(33924).enabled);
    PlayListEntry* o = HeadOf<PlayListEntry>(&NextOf(HeadOf<SampleInfo>(&v->pi_TrackList))->si_ObjectList);
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(o->ple_StartZeit, 44100);
    o->ple_Flags |= PLE_SELECTED;
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 1000;
    ASSERT_TRUE(Query(33924).enabled);
    Command(33924);
    EXPECT_NE(PlaybackActive, 0);
    EXPECT_EQ(v->pi_RangeInfo.ri_Left, 44100);  // the cursor moved to the object's start
    EXPECT_EQ(v->pi_State & kPlayCutMask, PLAYCUT_SELECTED);
    // The other objects are marked as left out of the playback.
    PlayListEntry* other = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&v->pi_TrackList)->si_ObjectList);
    EXPECT_NE(other->ple_Flags & 0x4000u, 0u);
    EXPECT_EQ(o->ple_Flags & 0x4000u, 0u);
    Command(33924);  // while playing: stop
    EXPECT_EQ(PlaybackActive, 0);
    EXPECT_EQ(other->ple_Flags & 0x4000u, 0u);  // the marks go with the stop
}

}  // namespace

namespace {

TEST_F(DocCommandsTest, ChangePlayDirectionTurnsTheVarispeedFactorWithIt) {
    ProjektInfo* v = OpenVip();
    ASSERT_NE(v, nullptr);
    SetPlaybackSpeed(1.5);
    EXPECT_FALSE(Query(33022).checked);
    Command(33022);
    EXPECT_TRUE(Query(33022).checked);
    EXPECT_DOUBLE_EQ(GetPlaybackSpeed(), -1.5);
    Command(33022);
    EXPECT_FALSE(Query(33022).checked);
    EXPECT_DOUBLE_EQ(GetPlaybackSpeed(), 1.5);
    SetPlaybackSpeed(1.0);
}

// The float exports of a float wave project, through the frame's commands: integer WAVs
// of 16 and 24 bits and AIFF files of 24-bit integers and 32-bit floats, each holding the
// project's samples (the project stays under full scale, so nothing is rescaled).
TEST_F(DocCommandsTest, FloatExportsWriteTheProjectAsIntegerWavesAndAiffFiles) {
    ProjektInfo* w = DropWav("wfloat.wav", true);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(Query(33509).enabled);
    const qortest::WavData in = qortest::ReadWav(dir.File("wfloat.wav"));
    ASSERT_EQ(in.frames, 44100);
    AudioFileHooks& af = GetAudioFileHooks();
    ASSERT_NE(af.folderForKind, nullptr);
    const std::string wavFolder = plat::os::ToLocalPath(af.folderForKind(5));
    const std::string aifFolder = plat::os::ToLocalPath(af.folderForKind(11));
    struct Case {
        unsigned id;
        std::string file;
        int bits;
        double tolerance;  // a few steps of the target's resolution: the export dithers
    };
    const Case cases[] = {
        {33509, wavFolder + "/wfloat16.WAV", 16, 3.0 / 32768},
        {33511, wavFolder + "/wfloat24.WAV", 24, 3.0 / 8388608},
        {33560, aifFolder + "/wfloat.AIF", 24, 3.0 / 8388608},
        {33561, aifFolder + "/wfloat.AIF", 32, 0.0},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(c.file);
        Command(c.id);
        ASSERT_TRUE(std::filesystem::exists(c.file)) << c.id << " " << c.file;
        EXPECT_EQ(qortest::Shell("soxi -b " + qortest::Quote(c.file)), std::to_string(c.bits) + "\n") << c.id;
        const qortest::AudioDiff d = qortest::CompareAudio(qortest::ReadWav(c.file), in);
        EXPECT_TRUE(d.problem.empty()) << c.id << ": " << d;
        EXPECT_LE(d.max, c.tolerance) << c.id << ": " << d;
        std::filesystem::remove(c.file);
    }
}

}  // namespace

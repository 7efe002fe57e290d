// Project windows through the program, headless: a virtual project opened with
// File > "Virtual Project (*.VIP)..." and saved under a new name, a WAV named on
// the command line opened in place, the closing rules, opening by content (with an
// open project not loaded twice), dropped files and playlists, and bad files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "app/AppInstanceFixture.h"
#include "app/SongVipFixture.h"
#include "TestSupport.h"
#include "app/shell/AppShell.h"
#include "app/shell/DocTemplate.h"
#include "app/shell/SystemColours.h"
#include "app/shell/MainFrame.h"
#include "engine/base/AppServices.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "platform/gfx/Objects.h"
#include "platform/os/files/Path.h"
#include "platform/win/backend/Harness.h"
#include "storage/project/LoadSave.h"
#include "view/arrangement/StorageBridge.h"
#include "view/commands/OpenByType.h"
#include "view/arrangement/ProjectCaption.h"
#include "view/arrangement/Qor4Doc.h"
#include "view/arrangement/Qor4View.h"
#include "view/arrangement/ViewState.h"

using namespace plat::win;

namespace {

struct ProjectWindowTest : AppInstanceFixture {
    std::vector<std::string> questions;
    int threeChoiceAnswer = 1, twoChoiceAnswer = 1;

    void Start() {
        ASSERT_TRUE(InitInstance(options));
        AppHooks& a = GetAppHooks();
        a.runThreeChoice = [this](const std::string& text, const std::string&, const std::string&, const std::string&) {
            questions.push_back(text);
            return threeChoiceAnswer;
        };
        a.runTwoChoice = [this](const std::string& text, const std::string&, const std::string&, uint32_t, int*) {
            questions.push_back(text);
            return twoChoiceAnswer;
        };
    }
    std::string Wav(const std::string& name, int frames, int channels = 1, const char* freq = "440") {
        return qortest::SineWav(dir, name, frames, channels, freq, "");
    }
    std::vector<HWND> Children() { return MdiChildren(GetMainFrameClient()); }
    static ProjektInfo* ProjectOf(HWND child) { return reinterpret_cast<ProjektInfo*>(GetProp(child, "QorProject")); }
    static int32_t Count(EngineList* l) {
        int32_t n = 0;
        for (ProjektInfo* p = HeadOf<ProjektInfo>(l); p; p = NextOf(p)) ++n;
        return n;
    }
    using Obj = qortest::PlacedObject;
    static std::vector<Obj> Objects(ProjektInfo* v) { return qortest::PlacedObjects(v); }
    static std::vector<int32_t> Markers(ProjektInfo* v) { return qortest::MarkerPositions(v); }
};

TEST_F(ProjectWindowTest, VirtualProjectOpensFromTheFileMenuWithItsCaptionAndSavesAsARoundTrip) {
    Start();
    const std::string vip = qortest::BuildSongVip(dir, "", true);
    ASSERT_EQ(Count(&GI->gi_VirtualProjects), 0);
    h.AnswerFileDialog(vip);
    SendMessage(GetMainFrame()->Handle(), WM_COMMAND, 32899, 0);
    h.Pump();
    std::vector<HWND> kids = Children();
    ASSERT_EQ(kids.size(), 1u);
    ProjektInfo* v = ProjectOf(kids[0]);
    ASSERT_NE(v, nullptr);
    // Name, channel word of two tracks, rate, and the end of the last object (3 s).
    EXPECT_EQ(GetWindowString(kids[0]), "song.VIP  L & R 44100 Hz L: 00:00:03:00");
    const std::vector<Obj> objects = Objects(v);
    ASSERT_EQ(objects.size(), 3u);
    // "Range all" carries its check mark exactly while the range is 0..length.
    HMENU m = CreatePopupMenu();
    AppendMenu(m, MF_STRING, 32781, "Range all");
    auto rangeAllChecked = [&] {
        CmdUI ui;
        ui.id = 32781;
        ui.menu = m;
        ui.index = 0;
        GetMainFrameHooks().projectCommand(32781, CN_UPDATE_COMMAND_UI, &ui);
        return (GetMenuState(m, 0, MF_BYPOSITION) & MF_CHECKED) != 0;
    };
    EXPECT_FALSE(rangeAllChecked());
    SendMessage(GetMainFrame()->Handle(), WM_COMMAND, 32781, 0);
    EXPECT_EQ(v->pi_RangeInfo.ri_Left, 0);
    EXPECT_EQ(v->pi_RangeInfo.ri_Right, v->pi_Length);
    EXPECT_TRUE(rangeAllChecked());
    v->pi_RangeInfo.ri_Right = v->pi_Length - 1;
    EXPECT_FALSE(rangeAllChecked());
    DestroyMenu(m);
    // Save Project as... under a new name writes a file that reloads equal.
    v->pi_RangeInfo.ri_Left = 1234;
    v->pi_RangeInfo.ri_Right = 5678;
    const std::string copy = plat::os::ToWindowsPath(dir.File("copy.vip"));
    h.AnswerFileDialog(copy);
    SendMessage(GetMainFrame()->Handle(), WM_COMMAND, 57604, 0);
    h.Pump();
    ASSERT_TRUE(plat::os::FileExists(dir.File("copy.VIP")));
    EXPECT_EQ(GetWindowString(kids[0]).substr(0, 10), "copy.VIP  ");
    // The file keeps the main window's placement at the time of saving.
    WINDOWPLACEMENT main;
    ASSERT_TRUE(GetWindowPlacement(GetMainFrame()->Handle(), &main));
    ASSERT_GT(main.rcNormalPosition.right, main.rcNormalPosition.left);
    SendMessage(kids[0], WM_CLOSE, 0, 0);
    h.Pump();
    EXPECT_TRUE(Children().empty());
    ProjektInfo* back = LoadProjektFile(plat::os::ToWindowsPath(dir.File("copy.VIP")), 0, 0, 1, 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Objects(back), objects);
    EXPECT_EQ(Markers(back), (std::vector<int32_t>{1000, 50000}));
    MarkerListEntry* range = HeadOf<MarkerListEntry>(&back->pi_RangeList);
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->mle_Start, 2000);
    EXPECT_EQ(range->mle_End, 30000);
    EXPECT_EQ(back->pi_RangeCount, 1);
    EXPECT_EQ(back->pi_RangeInfo.ri_Left, 1234);
    EXPECT_EQ(back->pi_RangeInfo.ri_Right, 5678);
    const WindowPlacement& wp = back->pi_WindowPlacement;
    EXPECT_EQ(wp.showCmd, main.showCmd);
    EXPECT_EQ(wp.normalLeft, main.rcNormalPosition.left);
    EXPECT_EQ(wp.normalTop, main.rcNormalPosition.top);
    EXPECT_EQ(wp.normalRight, main.rcNormalPosition.right);
    EXPECT_EQ(wp.normalBottom, main.rcNormalPosition.bottom);
}

TEST_F(ProjectWindowTest, AWavOnTheCommandLineOpensInPlaceWithFormatSizeAndModifiedMark) {
    options.args = {Wav("st.wav", 441000, 2)};
    Start();
    std::vector<HWND> kids = Children();
    ASSERT_EQ(kids.size(), 1u);
    EXPECT_EQ(GetWindowString(kids[0]), "st.wav  Stereo 16 Bit 44100 Hz L: 00:00:10:00 M: 1.764.000 - destructive");
    ProjektInfo* pi = ProjectOf(kids[0]);
    ASSERT_NE(pi, nullptr);
    pi->pi_ChangeCount = 1;
    UpdateProjectCaption(pi);
    EXPECT_EQ(GetWindowString(kids[0]), "st.wav  Stereo 16 Bit 44100 Hz L: 00:00:10:00 M: 1.764.000 * - destructive");
    // The head-column refresh means nothing to a wave project; a full one invalidates.
    h.Pump();
    EXPECT_EQ(UpdateProjectWindow(pi, 5), 0);
    EXPECT_EQ(UpdateProjectWindow(pi, 3), 1);
}

TEST_F(ProjectWindowTest, ClosingRules) {
    Start();
    const std::string vip = qortest::BuildSongVip(dir, "", true);
    ProjektInfo* v = OpenFileByType(vip, 1, 0, nullptr, nullptr, 0);
    ASSERT_NE(v, nullptr);
    HWND frame = static_cast<HWND>(v->pi_Window);
    ASSERT_NE(frame, nullptr);
    // While it plays, a close only stops playback; the second close closes.
    static bool playing = false;
    playing = true;
    GI->gi_CurrentProject = v;
    ViewHooks saved = GetViewHooks();
    GetViewHooks().isPlaying = [] { return playing; };
    GetViewHooks().stopPlay = [] { playing = false; };
    SendMessage(frame, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(frame));
    EXPECT_FALSE(playing);
    // "&Cancel" in the closing question keeps the window and the modified flag.
    v->pi_ChangeCount = 1;
    threeChoiceAnswer = 2;
    SendMessage(frame, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(frame));
    EXPECT_EQ(v->pi_ChangeCount, 1);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].find("was changed and not saved!"), std::string::npos);
    // Internal projects never ask, in any letter case.
    for (const char* n : {"Clip", "virtclip", "Undo", "Preview"}) EXPECT_TRUE(IsInternalProjectName(n)) << n;
    std::snprintf(v->pi_Name, sizeof v->pi_Name, "%s", "virtclip");
    SendMessage(frame, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(frame));
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_EQ(Count(&GI->gi_VirtualProjects), 0);
    GetViewHooks() = saved;
    // A RAM wave project goes with its window; a hard-disk one stays loaded.
    ProjektRequest ram{};
    ram.pr_Sample.sr_Length = 1000;
    ram.pr_Sample.sr_Bits = 16;
    ram.pr_Sample.sr_Flags = SF_RAM;
    ram.pr_Sample.sr_Tracks = 1;
    ram.pr_Sample.sr_Kind = 1;
    ram.pr_Sample.sr_Name = "mem.RAP";
    ram.pr_SampleRate = 44100;
    ProjektInfo* mem = CreateProjekt(&ram);
    ASSERT_NE(mem, nullptr);
    ShowProjektWindow(mem, 1);
    ASSERT_NE(mem->pi_Window, nullptr);
    SendMessage(static_cast<HWND>(mem->pi_Window), WM_CLOSE, 0, 0);
    for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p)) EXPECT_NE(p, mem);
    ProjektInfo* wav = OpenFileByType(Wav("w.wav", 1000), 1, 0, nullptr, nullptr, 0);
    ASSERT_NE(wav, nullptr);
    const std::string hdp = plat::os::ToWindowsPath(dir.File("w2.HDP"));
    ASSERT_EQ(SaveProjectAs(wav, 0, 0, hdp.c_str()), 1);
    SendMessage(static_cast<HWND>(wav->pi_Window), WM_CLOSE, 0, 0);
    ProjektInfo* hd = OpenFileByType(hdp, 1, 0, nullptr, nullptr, 0);
    ASSERT_NE(hd, nullptr);
    ASSERT_NE(hd->pi_Window, nullptr);
    SendMessage(static_cast<HWND>(hd->pi_Window), WM_CLOSE, 0, 0);
    bool stillLoaded = false;
    for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p)) stillLoaded |= p == hd;
    EXPECT_TRUE(stillLoaded);
    EXPECT_EQ(hd->pi_Window, nullptr);
    // Save As onto an existing file asks and, refused, writes nothing.
    ProjektInfo* v2 = OpenFileByType(vip, 1, 0, nullptr, nullptr, 0);
    ASSERT_NE(v2, nullptr);
    twoChoiceAnswer = 2;
    questions.clear();
    const std::string before = qortest::ReadWholeFile(dir.File("song.VIP"));
    EXPECT_EQ(SaveProjectAs(v2, 0, 0, vip.c_str()), 0);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], plat::os::ShownText("The project\n" + vip + "\nalready exists!"));
    EXPECT_EQ(qortest::ReadWholeFile(dir.File("song.VIP")), before);
}

TEST_F(ProjectWindowTest, OpeningGoesByContentAndAnOpenProjectIsNotLoadedTwice) {
    Start();
    // A WAV named .mid opens as audio.
    const std::string wav = Wav("tune.wav", 2000);
    const std::string mid = dir.File("tune.mid");
    std::rename(wav.c_str(), mid.c_str());
    ProjektInfo* a = OpenFileByType(mid, 1, 0, nullptr, nullptr, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->pi_Kind, 1);
    ASSERT_EQ(Children().size(), 1u);
    // Opening it again activates the open window.
    EXPECT_EQ(OpenFileByType(mid, 1, 0, nullptr, nullptr, 0), a);
    EXPECT_EQ(Children().size(), 1u);
    // Unknown content: "Wrong file format!" (not for the wave-project extensions).
    std::ofstream(dir.File("notes.xyz")) << "just some text, no audio";
    std::ofstream(dir.File("broken.HDP")) << "just some text, no audio";
    int failure = 1;
    EXPECT_EQ(OpenFileByType(dir.File("notes.xyz"), 1, 0, nullptr, &failure, 0), nullptr);
    EXPECT_EQ(failure, 0);
    EXPECT_EQ(OpenFileByType(dir.File("broken.HDP"), 1, 0, nullptr, nullptr, 0), nullptr);
    int wrong = 0;
    for (const Harness::ModalRecord& m : h.Modals()) wrong += m.text.find("Wrong file format!") != std::string::npos;
    EXPECT_EQ(wrong, 1);
    // An open, modified virtual project whose close is cancelled is activated and
    // returned, not loaded a second time over it.
    const std::string vip = qortest::BuildSongVip(dir, "", true);
    ProjektInfo* v = OpenFileByType(vip, 1, 0, nullptr, nullptr, 0);
    ASSERT_NE(v, nullptr);
    v->pi_ChangeCount = 1;
    threeChoiceAnswer = 2;
    EXPECT_EQ(OpenFileByType(vip, 1, 0, nullptr, nullptr, 0), v);
    EXPECT_EQ(Count(&GI->gi_VirtualProjects), 1);
    EXPECT_EQ(Children().size(), 2u);
}

TEST_F(ProjectWindowTest, DroppedWavsBecomeObjectsEndToEndAndPlaylistsSkipExtLines) {
    Start();
    const std::string vip = qortest::BuildSongVip(dir, "", true);
    ProjektInfo* v = OpenFileByType(vip, 1, 0, nullptr, nullptr, 0);
    ASSERT_NE(v, nullptr);
    h.Pump();
    SampleInfo* t1 = NextOf(HeadOf<SampleInfo>(&v->pi_TrackList));
    const TrackDisplay& d = t1->si_Displays[0];
    ASSERT_GT(d.td_Height, 2);
    const int32_t before = t1->si_Objects;
    // Dropped on the second track as the display backend drops them: at a screen point.
    auto* view = static_cast<CQor4View*>(v->pi_View);
    ASSERT_NE(view, nullptr);
    POINT at{d.td_Left + d.td_Width / 2, d.td_Top + d.td_Height / 2};
    ClientToScreen(view->Handle(), &at);
    ASSERT_TRUE(DropFiles(view->Handle(), {Wav("d1.wav", 1000), Wav("d2.wav", 2000), Wav("d3.wav", 3000)}, at));
    h.Pump();
    std::vector<Obj> added;
    for (const Obj& o : Objects(v))
        if (o.track == 1 && o.end - o.start != 44100) added.push_back(o);
    ASSERT_EQ(t1->si_Objects - before, 3);
    ASSERT_EQ(added.size(), 3u);
    EXPECT_EQ(added[0].end - added[0].start, 1000);
    EXPECT_EQ(added[1].start, added[0].end);
    EXPECT_EQ(added[2].start, added[1].end);
    EXPECT_EQ(added[2].end - added[2].start, 3000);
    // A playlist: "#EXT" lines skipped, a bare name relative to its folder, a line
    // without CR in 260 bytes not used.
    Wav("p1.wav", 500);
    const std::string list = dir.File("list.m3u");
    std::ofstream(list, std::ios::binary) << "#EXTM3U\r\n#EXTINF:1,Tune\r\np1.wav\r\n" << std::string(300, 'x');
    const std::vector<std::string> paths = ReadPlaylist(list);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0], plat::os::ToWindowsPath(dir.File("p1.wav")));
}

TEST_F(ProjectWindowTest, DamagedProjectAndWaveFilesOpenNoWindow) {
    Start();
    const std::string vip = qortest::BuildSongVip(dir, "", true);
    const std::string bytes = qortest::ReadWholeFile(dir.File("song.VIP"));
    std::ofstream(dir.File("cut.VIP"), std::ios::binary) << bytes.substr(0, bytes.size() / 3);
    std::ofstream(dir.File("cut.wav"), std::ios::binary) << qortest::ReadWholeFile(Wav("c.wav", 1000)).substr(0, 30);
    std::ofstream(dir.File("junk.VIP"), std::ios::binary) << std::string(5000, '\x7f');
    for (const char* f : {"cut.VIP", "cut.wav", "junk.VIP"}) {
        EXPECT_EQ(OpenFileByType(dir.File(f), 1, 0, nullptr, nullptr, 0), nullptr) << f;
        h.Pump();
        EXPECT_TRUE(Children().empty()) << f << ": no half-made window";
    }
    EXPECT_EQ(Count(&GI->gi_VirtualProjects), 0);
    // The good file still opens afterwards.
    EXPECT_NE(OpenFileByType(vip, 1, 0, nullptr, nullptr, 0), nullptr);
}

}  // namespace

namespace {

// The skinned ruler strip above each section and the head column left of section
// 0's tracks stand where the layout put them; with QOR_SCREENSHOT_DIR set (make
// screenshots) the window is written there as projectwindow.png.
TEST_F(ProjectWindowTest, ScreenshotShowsTheSkinnedRulerAndHeadColumnWhereTheLayoutPutThem) {
    Start();
    const std::string vip = qortest::BuildSongVip(dir, "", true);
    ProjektInfo* v = OpenFileByType(vip, 1, 0, nullptr, nullptr, 0);
    ASSERT_NE(v, nullptr);
    HWND frame = static_cast<HWND>(v->pi_Window);
    HWND client = GetMainFrameClient();
    RECT c{};
    GetClientRect(client, &c);
    MoveWindow(frame, 0, 0, c.right, c.bottom, true);
    UpdateProjectWindow(v, 0);
    h.Pump();
    auto* view = static_cast<CQor4View*>(v->pi_View);
    ASSERT_NE(view, nullptr);
    const ViewLayoutResult& L = view->Layout();
    ASSERT_EQ(L.rulerHeight, 22);   // element 27 of the default skin
    ASSERT_EQ(L.headWidth, 160);    // element 19
    EXPECT_EQ(L.sections[0].left, 160);
    const plat::gfx::Surface shot = h.Snapshot(view->Handle());
    // Ruler strip: the skin's ruler gradient (blue-grey), above the section's top.
    const COLORREF ruler = shot.GetColor(L.sections[0].left + 40, L.sections[0].top - 11);
    EXPECT_GT(plat::gfx::GetBValue(ruler), plat::gfx::GetRValue(ruler)) << std::hex << ruler;
    // Head column: the skin's head tile (0x3E4450) beside the first track.
    SampleInfo* t0 = HeadOf<SampleInfo>(&v->pi_TrackList);
    EXPECT_EQ(shot.GetColor(40, t0->si_Displays[0].td_Top + t0->si_Displays[0].td_Height / 2), plat::gfx::RGB(0x3E, 0x44, 0x50));
    // Track area: the track's own background, not the skin.
    EXPECT_NE(shot.GetColor(L.sections[0].left + 40, t0->si_Displays[0].td_Top + 5), plat::gfx::RGB(0x3E, 0x44, 0x50));
    if (const char* d = std::getenv("QOR_SCREENSHOT_DIR")) {
        EXPECT_TRUE(h.SavePng(GetMainFrame()->Handle(), std::string(d) + "/projectwindow.png", false));
    }
}

}  // namespace

namespace {

// A run that ended with the program's colours applied: the next start takes the
// user's colours from the settings file, not from the still-changed system.
TEST_F(ProjectWindowTest, SystemColoursOfACrashedRunComeFromTheSettingsFile) {
    {
        std::ofstream f(options.settingsFile, std::ios::binary);
        f << "[Colors]\r\nSysClrChanged=1\r\n";
        for (int i = 0; i < 9; ++i) f << "SysClr" << i << "=" << (0x102030 + i) << "\r\n";
    }
    Start();
    ApplySystemColours(1);
    EXPECT_EQ(plat::gfx::GetSysColor(5), 0xE7D7C6u);
    EXPECT_EQ(plat::gfx::GetSysColor(11), 0xAB9B8Au);
    ApplySystemColours(0);
    EXPECT_EQ(plat::gfx::GetSysColor(5), 0x102030u);
    EXPECT_EQ(plat::gfx::GetSysColor(11), 0x102038u);
}

}  // namespace

namespace {

// The wheel: Ctrl zooms the section in and out, no modifier scrolls one step.
TEST_F(ProjectWindowTest, TheMouseWheelZoomsWithCtrlAndScrollsWithout) {
    Start();
    ProjektInfo* v = OpenFileByType(qortest::BuildSongVip(dir, "", true), 1, 0, nullptr, nullptr, 0);
    ASSERT_NE(v, nullptr);
    h.Pump();
    auto* view = static_cast<CQor4View*>(v->pi_View);
    ASSERT_NE(view, nullptr);
    TrackDisplay* d = SectionDisplay(v);
    d->td_VisibleStart = 12000;
    d->td_VisibleEnd = 36000;
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 0;
    auto wheel = [&](int16_t delta, WPARAM keys) {
        SendMessage(view->Handle(), WM_MOUSEWHEEL, (static_cast<WPARAM>(static_cast<uint16_t>(delta)) << 16) | keys, 0);
    };
    wheel(120, MK_CONTROL);
    EXPECT_EQ(d->td_VisibleEnd - d->td_VisibleStart, 12000);
    wheel(-120, MK_CONTROL);
    EXPECT_EQ(d->td_VisibleEnd - d->td_VisibleStart, 24000);
    const int32_t start = d->td_VisibleStart;
    wheel(-120, 0);  // down: one step (a twelfth) right, the cursor to the middle
    EXPECT_EQ(d->td_VisibleStart, start + 2000);
    EXPECT_EQ(v->pi_RangeInfo.ri_Left, d->td_VisibleStart + 12000);
}

}  // namespace

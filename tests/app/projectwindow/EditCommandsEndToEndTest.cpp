// Editing through the program, headless, on the project-window fixture: select all,
// split at the cursor (the window shows the new edge), undo, copy a range and paste
// it at another cursor, cut with ripple over all tracks, and save: the reloaded
// .VIP holds exactly the expected objects.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/SongWindowFixture.h"
#include "TestSupport.h"
#include "app/shell/AppShell.h"
#include "app/shell/MainFrame.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "engine/timeline/TrackDisplay.h"
#include "platform/gfx/Objects.h"
#include "platform/os/files/Path.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/frame/Menu.h"
#include "storage/project/LoadSave.h"
#include "view/arrangement/Qor4View.h"
#include "view/arrangement/StorageBridge.h"
#include "view/arrangement/ViewState.h"

using namespace plat::win;
namespace pg = plat::gfx;

namespace {

struct EditCommandsEndToEndTest : SongWindowFixture {
    pg::Surface Render(ProjektInfo* v) {
        UpdateProjectWindow(v, 0);
        h.Pump();
        return h.Snapshot(static_cast<CQor4View*>(v->pi_View)->Handle());
    }
    static void Cursor(ProjektInfo* v, int32_t a, int32_t b, int32_t first, int32_t last) {
        v->pi_RangeInfo.ri_Left = a;
        v->pi_RangeInfo.ri_Right = b;
        v->pi_RangeInfo.ri_StartChannel = first;
        v->pi_RangeInfo.ri_EndChannel = last;
    }
    struct Obj {
        int32_t track, start, end, sourceStart, sourceEnd, fadeIn, fadeOut, group;
        bool operator==(const Obj&) const = default;
        friend void PrintTo(const Obj& o, std::ostream* os) {
            *os << "{" << o.track << ", " << o.start << ", " << o.end << ", " << o.sourceStart << ", " << o.sourceEnd
                << ", " << o.fadeIn << ", " << o.fadeOut << ", " << o.group << "}";
        }
    };
    static std::vector<Obj> Objects(ProjektInfo* v) {
        std::vector<Obj> out;
        int32_t i = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t), ++i)
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
                if (o->ple_Kind == PLE_OBJECT)
                    out.push_back({i, o->ple_StartZeit, o->ple_EndZeit, o->ple_SourceStart, o->ple_SourceEnd,
                                   o->ple_FadeIn, o->ple_FadeOut, o->ple_Group});
        return out;
    }
    static std::vector<int32_t> Markers(ProjektInfo* v) { return qortest::MarkerPositions(v); }
    // Whether a column of the first track's area changed between two renders.
    static bool ColumnChanged(const pg::Surface& a, const pg::Surface& b, int32_t x, int32_t top, int32_t bottom) {
        for (int32_t y = top; y < bottom; ++y)
            if (a.GetColor(x, y) != b.GetColor(x, y)) return true;
        return false;
    }
};

TEST_F(EditCommandsEndToEndTest, SplitUndoCopyPasteRippleCutAndSave) {
    ProjektInfo* v = OpenFromFileMenu();
    ASSERT_NE(v, nullptr);
    v->pi_CrossfadeOption = 0;
    const std::vector<Obj> original = Objects(v);
    ASSERT_EQ(original.size(), 3u);

    // The Edit and Object menus carry the commands with their keys.
    HMENU menu = GetMenu(GetMainFrame()->Handle());
    EXPECT_EQ(GetMenuString(menu, 32942, MF_BYCOMMAND), "&Split Objects\tT");
    EXPECT_EQ(GetMenuString(menu, 32968, MF_BYCOMMAND), "&Undo\tCtrl+Z");

    // Select all, then split at the cursor 60000: a and c are cut in two.
    Cursor(v, 60000, 60000, 0, 0);
    Command(33951);
    const pg::Surface before = Render(v);
    Command(32942);
    std::vector<Obj> split = Objects(v);
    ASSERT_EQ(split.size(), 5u);
    EXPECT_EQ(split[0].start, 0);
    EXPECT_EQ(split[0].end, 60000);
    EXPECT_EQ(split[1].start, 60000);
    EXPECT_EQ(split[1].end, 88200);
    EXPECT_EQ(split[1].sourceStart, 60000);
    EXPECT_EQ(split[3].end, 60000);
    EXPECT_EQ(split[4].start, 60000);
    EXPECT_EQ(split[4].sourceStart, 22050 + 15900);
    // The window shows the new edge: the column of the cut changed on the first track,
    // a column inside the unchanged object b did not.
    const pg::Surface after = Render(v);
    if (const char* out = std::getenv("QOR_SCREENSHOT_DIR")) {
        EXPECT_TRUE(h.SavePng(GetMainFrame()->Handle(), std::string(out) + "/edit-split.png", false));
    }
    const TrackDisplay& d = HeadOf<SampleInfo>(&v->pi_TrackList)->si_Displays[0];
    const int32_t xCut = SampleToPixel(&d, 60000), xB = SampleToPixel(&d, 110000);
    EXPECT_TRUE(ColumnChanged(before, after, xCut, d.td_Top, d.td_Top + d.td_Height) ||
                ColumnChanged(before, after, xCut - 1, d.td_Top, d.td_Top + d.td_Height));
    EXPECT_FALSE(ColumnChanged(before, after, xB, d.td_Top + 2, d.td_Top + d.td_Height - 2));

    // Edit > Undo restores the state before the split.
    Command(32968);
    std::vector<Obj> undone = Objects(v);
    ASSERT_EQ(undone.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(undone[i].start, original[i].start);
        EXPECT_EQ(undone[i].end, original[i].end);
        EXPECT_EQ(undone[i].sourceStart, original[i].sourceStart);
    }

    // Copy 0..20000 of track 0 and paste it at 300000 on the same track.
    Cursor(v, 0, 20000, 0, 0);
    Command(57634);
    Cursor(v, 300000, 300000, 0, 0);
    Command(57637);
    std::vector<Obj> pasted = Objects(v);
    ASSERT_EQ(pasted.size(), 4u);
    EXPECT_EQ(pasted[2].track, 0);
    EXPECT_EQ(pasted[2].start, 300000);
    EXPECT_EQ(pasted[2].end, 320000);
    EXPECT_EQ(pasted[2].sourceStart, 0);

    // Cut with Time/Ripple over all tracks: 10000..20000 goes, the rest closes up and
    // the marker at 50000 moves to 40000.
    const int32_t length = v->pi_Length;
    Cursor(v, 10000, 20000, 0, 1);
    Command(33799);
    EXPECT_EQ(v->pi_Length, length - 10000);
    EXPECT_EQ(Markers(v), (std::vector<int32_t>{1000, 40000}));

    // Save Project: the reloaded objects equal the expected ones.
    const std::vector<Obj> expected = {
        {0, 0, 10000, 0, 10000, 0, 0, 0},
        {0, 10000, 78200, 20000, 88200, 0, 0, 0},
        {0, 78200, 122300, 0, 44100, 0, 0, 0},
        {0, 290000, 310000, 0, 20000, 0, 0, 0},
        {1, 34100, 78200, 22050, 66150, 0, 0, 0},
    };
    std::vector<Obj> now = Objects(v);
    EXPECT_EQ(now, expected);
    Command(57603);
    std::vector<HWND> kids = MdiChildren(GetMainFrameClient());
    ASSERT_EQ(kids.size(), 1u);
    SendMessage(kids[0], WM_CLOSE, 0, 0);
    h.Pump();
    ASSERT_TRUE(MdiChildren(GetMainFrameClient()).empty());
    const std::string path = plat::os::ToWindowsPath(dir.File("song.VIP"));
    ProjektInfo* back = LoadProjektFile(path, 0, 0, 1, 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Objects(back), expected);
    EXPECT_EQ(Markers(back), (std::vector<int32_t>{1000, 40000}));
}

}  // namespace

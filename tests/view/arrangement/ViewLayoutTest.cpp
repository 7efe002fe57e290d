// The layout of a project window (sections, ruler height, track heights), the
// arrangement skin's variants and placements, the time displays of a range, the
// SMPTE units and the mix defaults.
#include <fstream>
#include <string>
#include <vector>

#include "engine/samples/SampleReopen.h"
#include "engine/timeline/SmpteTimeCode.h"
#include "storage/ProjectTestSupport.h"
#include "ui/time/TimeFormat.h"
#include "view/arrangement/ArrangementSkin.h"
#include "view/commands/DocRules.h"
#include "view/editing/MixDefaults.h"
#include "view/arrangement/ProjectCaption.h"
#include "view/arrangement/SectionZoom.h"
#include "view/arrangement/TimeUnits.h"
#include "view/arrangement/ViewLayout.h"
#include "view/arrangement/ViewState.h"

namespace {

using projtest::ProjectFileTest;
namespace pg = plat::gfx;

// Fixture for tests that change state shared by the whole process. A test may replace the skin, a
// draw mode or a view hook without undoing it, because TearDown puts all three back.
class ViewLayoutTest : public ProjectFileTest {
protected:
    void TearDown() override {
        // These three outlive a test. Without the resets, the border flag cleared for slot 1 or
        // the hook that records time displays would still be in force for the next test.
        FreeArrangementSkin();
        ResetDrawModeTable();
        GetViewHooks() = ViewHooks{};
        ProjectFileTest::TearDown();
    }
    ProjektInfo* Virtual(int tracks) {
        ProjektInfo* p = NewVirtualProject("song.VIP", tracks, 441000);
        ResetProjectViews(p);
        return p;
    }
    // Compares the four edges exactly, so a layout that is one pixel off fails.
    static bool SameRect(const pg::RECT& a, const pg::RECT& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    }
};

TEST_F(ViewLayoutTest, OneTwoAndThreeSectionsWithTheRulerHeightOfElement27) {
    // The last number of the tile, 22, becomes the ruler height, and the expected rectangles below
    // are built on it.
    LoadArrangementSkinText("", "[TOP_MARKERTILE]\r\nskin=0\r\nbitmap0=none.bmp,0,0,64,22\r\n");
    ASSERT_EQ(RulerHeight(), 22);
    ProjektInfo* p = Virtual(2);
    const pg::RECT client{0, 0, 1000, 600};
    struct Case {
        int32_t sections;
        std::vector<pg::RECT> want;
    };
    // Each row of sections has its own ruler. The client height of 600 splits at 300, so the upper
    // row runs from 22 to 300 and the lower one from 300 + 22 = 322 to 600. A third section halves
    // only the lower row, at x = 500.
    const Case cases[] = {
        {1, {{0, 22, 1000, 600}}},
        {2, {{0, 22, 1000, 300}, {0, 322, 1000, 600}}},
        {3, {{0, 22, 1000, 300}, {0, 322, 500, 600}, {500, 322, 1000, 600}}},
    };
    for (const Case& c : cases) {
        p->pi_Displays = c.sections;
        ViewLayoutResult L;
        // An assertion that stops the test, since the rectangles of a failed layout mean nothing.
        ASSERT_TRUE(LayoutProject(p, client, &L)) << c.sections;
        EXPECT_EQ(L.sectionCount, c.sections);
        for (size_t i = 0; i < c.want.size(); ++i)
            EXPECT_TRUE(SameRect(L.sections[i], c.want[i])) << c.sections << " sections, section " << i << ": "
                                                             << L.sections[i].left << "," << L.sections[i].top << ","
                                                             << L.sections[i].right << "," << L.sections[i].bottom;
    }
}

TEST_F(ViewLayoutTest, TrackDrawHeightsCollapsedAndOutsideTracks) {
    ProjektInfo* p = Virtual(3);
    // Slot 0 shows borders by default; slot 1 here without.
    DrawModeTable()[1].flags1 &= ~DM_BORDER;
    struct Case {
        int32_t slot, allotted, drawn;
    };
    // With a border, one more allotted pixel can draw less: 20 loses 4 and gives 16, but 21 loses
    // 6 and gives 15. Without a border, 3 and 4 lose 2 each. A height of 4 with a border still
    // draws 1, not 0.
    for (const Case& c : {Case{0, 20, 16}, Case{0, 21, 15}, Case{0, 4, 1}, Case{1, 3, 1}, Case{1, 4, 2}}) {
        p->pi_DrawMode = c.slot;
        EXPECT_EQ(GetTrackDrawHeight(p, c.allotted), c.drawn) << c.slot << " " << c.allotted;
    }
    // The loop leaves the project on slot 1, so the layout below needs slot 0 set again.
    p->pi_DrawMode = 0;
    TrackHeightValue(TrackAt(p, 2), 0) = -2;  // collapsed
    p->pi_VisibleStartChannels[0] = 1;
    p->pi_VisibleEndChannels[0] = 3;
    ViewLayoutResult L;
    ASSERT_TRUE(LayoutProject(p, pg::RECT{0, 0, 800, 400}, &L));
    EXPECT_EQ(TrackAt(p, 0)->si_Displays[0].td_Height, 1);  // outside the span: a line
    EXPECT_EQ(TrackAt(p, 2)->si_Displays[0].td_Height, 0);  // collapsed
    // Only a lower bound is checked: of the 400 pixels, track 0 takes one and track 2 none, and
    // the rest of the section falls to track 1.
    EXPECT_GT(TrackAt(p, 1)->si_Displays[0].td_Height, 300);  // the one left takes the section
}

TEST_F(ViewLayoutTest, SkinVariantsByTrackHeightAndHiddenControls) {
    // Without vip.ini every control is classic.
    LoadArrangementSkin(dir.Path(), "");
    EXPECT_EQ(VariantForHeight(70, 5), 0);
    HeadControl c;
    PlaceHeadControl(&c, 5, 0, 0, 200);
    // Element 0 marks a control that is drawn without a skin element. After the skin is loaded,
    // the same call gives 5.
    EXPECT_EQ(c.element, 0);
    // Two thresholds choose among three variants: 120 lies above both and gives 0, 70 lies below
    // 100 only and gives 1, and 50 lies below both and gives 2.
    std::string text = "[dialog]\r\ntrackheight_skin1=100\r\ntrackheight_skin2=60\r\ntrackselectcolor=79,163,217\r\n";
    for (int v = 0; v < 3; ++v) text += "[MUTE_BUTTON]\r\nskin=" + std::to_string(v) + "\r\nbbox=2,4,22,14\r\n";
    LoadArrangementSkinText("", text);
    EXPECT_EQ(VariantForHeight(70, 5), 1);
    EXPECT_EQ(GetArrangementSkin().select, static_cast<int32_t>(pg::RGB(79, 163, 217)));
    EXPECT_EQ(VariantForHeight(50, 5), 2);
    EXPECT_EQ(VariantForHeight(120, 5), 0);
    // The bbox is relative to the head's origin: x = 100 + 2, y = 50 + 4, and the height is 14 - 4
    // = 10.
    PlaceHeadControl(&c, 5, 100, 50, 200);
    EXPECT_EQ(c.element, 5);
    EXPECT_EQ(c.x, 102);
    EXPECT_EQ(c.y, 54);
    EXPECT_EQ(c.height, 10);
    // A head control that does not fit above the track's bottom is hidden.
    PlaceHeadControl(&c, 5, 100, 50, 58);
    // The box would end at 50 + 14 = 64, below the limit of 58. A height of 0 is how a hidden
    // control shows.
    EXPECT_EQ(c.height, 0);
    // A file of 65535 bytes or more is not read: the defaults stay.
    {
        // The braces close the stream, so the whole file is on disk before the skin is loaded from
        // it.
        std::ofstream f(dir.File("vip.ini"), std::ios::binary);
        // The skin text in front is the one accepted above, so only the size can be the reason for
        // refusing the file.
        f << text << std::string(70000, ';');
    }
    LoadArrangementSkin(dir.Path(), "");
    EXPECT_EQ(VariantForHeight(70, 5), 0);
    // The elements of the skin loaded before are gone too, so a refused file does not leave the
    // old skin in place.
    EXPECT_EQ(GetSkinElement(5, 0), nullptr);
}

TEST_F(ViewLayoutTest, TimeDisplaysOfARangeUnitsAndMixDefaults) {
    ProjektInfo* p = Virtual(2);
    // Static because the hook below is a lambda without captures and can't reach a local variable.
    // It is cleared because it keeps its content if the test runs again.
    static std::vector<std::pair<int32_t, int32_t>> fields;
    fields.clear();
    GetViewHooks().showPositionInTimeDisplays = [](ProjektInfo*, int32_t field, int32_t pos) { fields.push_back({field, pos}); };
    p->pi_Window = p;  // any window: the time displays need one
    p->pi_RangeInfo.ri_Left = 100;
    p->pi_RangeInfo.ri_Right = 40;
    UpdateRangeStatus(p, 1, 0, 0);
    p->pi_Window = nullptr;
    // The range was set backwards, 100 to 40, and is reported in order: field 1 gets the length
    // 100 - 40 = 60, field 2 the right end and field 0 the left end. The order of the calls is
    // checked too.
    EXPECT_EQ(fields, (std::vector<std::pair<int32_t, int32_t>>{{1, 60}, {2, 100}, {0, 40}}));
    // SMPTE: frame-rate type 4 or one outside 2..6 gives format 13 at 25 frames.
    for (int32_t type : {4, 0}) {
        GetSmpteSyncSettings().SyncSMPTEType = type;
        // Set to 30 in each pass, so that the 25 expected below can only come from SetTimeUnits.
        GetSmpteSyncSettings().FrameRate = 30;
        SetTimeUnits(p, 3, 0);
        EXPECT_EQ(p->pi_TimeFormat, TF_SMPTE_25) << type;
        EXPECT_EQ(GetSmpteSyncSettings().FrameRate, 25) << type;
    }
    // TearDown does not restore the SMPTE settings, so the test does it here.
    GetSmpteSyncSettings() = SmpteSyncSettings{};
    EqBand bands[5];
    EXPECT_EQ(InitEqBands(bands, 5), 5);
    const float want[5] = {100, 1000, 10000, 5000, 5000};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(bands[i].frequency, want[i]) << i;
    // Copying with 0x800000 takes volume, pan and the second gain only.
    MixChannel& src = TrackAt(p, 0)->si_MixChannel;
    MixChannel& dst = TrackAt(p, 1)->si_MixChannel;
    src.mc_Volume = 1000, src.mc_Pan = -300, src.mc_Gain = 2000, src.mc_Flags = 0x77;
    dst.mc_Flags = 0x11;
    // The target track comes first, then the source: track 1 receives from track 0.
    CopyTrackSettings(p, 1, 0, 0x800000);
    EXPECT_EQ(dst.mc_Volume, 1000);
    EXPECT_EQ(dst.mc_Pan, -300);
    EXPECT_EQ(dst.mc_Gain, 2000);
    EXPECT_EQ(dst.mc_Flags, 0x11u);
    // 0xFFFF stands for the master bus, while an index equal to the bus count is one past the end
    // and gives null.
    EXPECT_EQ(GetProjectBusAt(p, 0xFFFF), p->pi_MasterBus);
    EXPECT_EQ(GetProjectBusAt(p, p->pi_BusCount), nullptr);
}

}  // namespace

namespace {

class DocRulesTest : public projtest::ProjectFileTest {};

TEST_F(DocRulesTest, ChecksAndEnableRulesByProjectKind) {
    ProjektInfo* wave = NewRamProject("w.RAP", 1, 1000, 1);
    ProjektInfo* ro = NewRamProject("r.RAP", 2, 1000, 1);
    ProjektInfo* v = NewVirtualProject("song.VIP", 2, 441000);
    ASSERT_TRUE(wave && ro && v);
    // The second wave is both read-only and stereo, because the write check and the stereo count
    // below each depend on one of these.
    ro->pi_Flags |= PF_READONLY;
    ro->pi_SampleFlags |= SF_STEREO;
    EXPECT_EQ(CheckProjectWritable(wave, 1, 0), 1);
    EXPECT_EQ(CheckProjectWritable(ro, 1, 0), 0);
    // Files that may be reopened for writing: the command lifts the read-only state.
    ro->pi_Flags2 |= PF2_READONLY_LIFTABLE;
    EXPECT_EQ(CheckProjectWritable(ro, 1, 0), 1);
    // Taken back so that the object made from this wave below has a source that can't be written.
    ro->pi_Flags2 &= ~PF2_READONLY_LIFTABLE;
    EXPECT_EQ(CheckVirtualProject(v), 1);
    EXPECT_EQ(CheckVirtualProject(wave), 0);
    EXPECT_EQ(CheckWaveProjectOrShownWave(v, 1), 0);
    EXPECT_TRUE(EnableForWaveProject(wave));
    EXPECT_FALSE(EnableForWaveProject(v));
    EXPECT_FALSE(EnableForSelectedObjects(v));
    SampleInfo* t0 = HeadOf<SampleInfo>(&v->pi_TrackList);
    PlayListEntry* a = AddObject(t0, wave, 0, 0, 500, 0, "a");
    PlayListEntry* b = AddObject(t0, ro, 0, 500, 900, 0, "b");
    // Only the object with the writable source is selected at first, so the write check passes
    // until the second one joins it.
    a->ple_Flags |= PLE_SELECTED;
    EXPECT_TRUE(EnableForSelectedObjects(v));
    EXPECT_EQ(CountSelectedObjects(v, 0, 1), 1);
    EXPECT_EQ(CheckProjectWritable(v, 1, 0), 1);
    b->ple_Flags |= PLE_SELECTED;
    EXPECT_EQ(CheckProjectWritable(v, 1, 0), 0);  // a selected object with a read-only source
    EXPECT_EQ(CheckProjectWritable(v, 1, 1), 1);  // unless the objects are skipped
    EXPECT_EQ(CountSelectedStereoObjects(v), 0);  // the stereo one is read-only
    // A start channel of -1 makes a range in time that belongs to no track. It counts only when
    // the second argument of EnableForTrackRange is true.
    v->pi_RangeInfo.ri_Left = 10, v->pi_RangeInfo.ri_Right = 20, v->pi_RangeInfo.ri_StartChannel = -1;
    EXPECT_FALSE(EnableForTrackRange(v, false));
    EXPECT_TRUE(EnableForTrackRange(v, true));
    v->pi_RangeInfo.ri_StartChannel = 0;
    EXPECT_TRUE(EnableForTrackRange(v, false));
}

}  // namespace

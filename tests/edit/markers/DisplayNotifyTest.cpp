// Display-section hit tests and view copies; the change notifications' fan-out;
// duplicate markers of a loaded project.
#include <memory>
#include <string>
#include <vector>

#include "edit/markers/DisplaySections.h"
#include "edit/markers/MarkerLists.h"
#include "engine/projects/ChangeNotify.h"
#include "storage/ProjectTestSupport.h"

namespace {

using projtest::ProjectFileTest;

class DisplayNotifyTest : public ProjectFileTest {
protected:
    void SetUp() override {
        ProjectFileTest::SetUp();
        vip = NewVirtualProject("song.VIP", 3, 441000);
        ASSERT_NE(vip, nullptr);
        vip->pi_Displays = 3;
        int32_t i = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList); t; t = NextOf(t), ++i)
            for (int s = 0; s < 3; ++s) {
                TrackDisplay& d = t->si_Displays[s];
                d.td_Left = 100;
                d.td_Width = 800;
                d.td_Top = 50 + s * 400 + i * 100;
                d.td_Height = 90;
                d.td_VisibleStart = 1000 * s;
                d.td_VisibleEnd = 1000 * s + 800;  // one sample per pixel
            }
        for (int s = 0; s < 3; ++s) {
            vip->pi_VisibleStartChannels[s] = 0;
            vip->pi_VisibleEndChannels[s] = 3;
        }
    }
    void TearDown() override {
        GetNotifyHooks() = NotifyHooks();
        ProjectFileTest::TearDown();
    }
    ProjektInfo* vip = nullptr;
};

TEST_F(DisplayNotifyTest, TrackAndMarkerHitTolerances) {
    // Track 1 of section 0: x 100..900, y 150..240.
    struct Case {
        int32_t x, y, track;
    };
    const Case cases[] = {{97, 200, 1}, {96, 200, -1}, {903, 200, 1}, {904, 200, -1}, {500, 243, 1}, {500, 147, 1}};
    for (const Case& c : cases) EXPECT_EQ(TrackFromPoint(vip, c.x, c.y), c.track) << c.x << "," << c.y;
    EXPECT_EQ(TrackFromPoint(vip, 500, 44), -1);     // above the top track: no track
    EXPECT_EQ(DisplayFromPoint(vip, 500, 30), 0);    // but its section
    // Markers at one sample per pixel: 5 pixels off hits, 6 does not.
    MarkerListEntry* m = AddMarker(vip, 0, 300, "m", 0);
    MarkerBarHeight() = 16;
    const int32_t barY = 50 - 14;  // upper half of section 0's bar
    for (int32_t off : {-5, 5}) {
        MarkerListEntry* hit = nullptr;
        EXPECT_NE(MarkerFromPoint(vip, 100 + 300 + off, barY, 0, 1, &hit, nullptr, nullptr, nullptr), nullptr) << off;
        EXPECT_EQ(hit, m);
    }
    for (int32_t off : {-6, 6}) {
        MarkerListEntry* hit = nullptr;
        EXPECT_EQ(MarkerFromPoint(vip, 100 + 300 + off, barY, 0, 1, &hit, nullptr, nullptr, nullptr), nullptr) << off;
    }
    // A plain marker is not hit in the lower half of the bar.
    EXPECT_EQ(MarkerFromPoint(vip, 400, 50 - 3, 0, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(DisplayNotifyTest, MarkerBarAndTrackTopBarHitsNameTheSection) {
    // Bars 16 pixels high: section 0's first track starts at y 50, section 1's at 450.
    MarkerBarHeight() = 16;
    AddMarker(vip, 0, 1300, "PI", 0x2000);  // a punch marker of section 1, lower half
    struct Case {
        int32_t x, y, marker, top;
    };
    const Case cases[] = {
        {500, 34, 1, 0},    // section 0, upper half of its bar
        {500, 42, 1, 1},    // the middle belongs to both halves
        {500, 46, 0, 1},    // lower half: the strip above the track
        {500, 49, 0, 1},
        {500, 50, 0, 0},    // the track itself
        {500, 33, 0, 0},    // above the bar
        {99, 40, 1, 0},     // one pixel left of the bar still counts
        {98, 40, 0, 0},
        {900, 40, 1, 0},
        {901, 40, 0, 0},
        {500, 436, 2, 0},   // section 1
        {500, 447, 0, 2},
        {400, 447, 2, 2},   // on the punch marker in the lower half
        {500, 840, 3, 0},   // section 2
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HitMarkerBar(vip, c.x, c.y, 0, 1, nullptr), c.marker) << c.x << "," << c.y;
        EXPECT_EQ(HitTrackTopBar(vip, c.x, c.y, 0, 0, nullptr), c.top) << c.x << "," << c.y;
    }
    // A free-standing display is tested alone, as section 0.
    TrackDisplay ruler{};
    ruler.td_Left = 0;
    ruler.td_Top = 300;
    ruler.td_Width = 200;
    ruler.td_Height = 20;
    ruler.td_VisibleStart = 0;
    ruler.td_VisibleEnd = 200;
    ruler.td_ViewWord18 = 0x1000;
    EXPECT_EQ(HitMarkerBar(vip, 100, 288, 0, 1, &ruler), 1);
    EXPECT_EQ(HitTrackTopBar(vip, 100, 295, 0, 0, &ruler), 1);
    EXPECT_EQ(HitMarkerBar(vip, 500, 40, 0, 1, &ruler), 0);  // section 0 of the project is not asked
    EXPECT_EQ(HitTrackTopBar(vip, 500, 46, 0, 0, &ruler), 0);
}

TEST_F(DisplayNotifyTest, ApplyDisplayViewSetsThePartnerWidth) {
    SampleInfo* first = HeadOf<SampleInfo>(&vip->pi_TrackList);
    for (int32_t flags : {3, 5}) {
        for (SampleInfo* t = first; t; t = NextOf(t)) t->si_Displays[2].td_VisibleStart = t->si_Displays[2].td_VisibleEnd = 0;
        first->si_Displays[1].td_VisibleStart = 5000;
        first->si_Displays[1].td_VisibleEnd = 5400;  // width 400
        first->si_Displays[2].td_VisibleStart = 20000;
        first->si_Displays[2].td_VisibleEnd = 21000;
        ApplyDisplayView(vip, 1, flags, 0);
        for (SampleInfo* t = first; t; t = NextOf(t)) {
            EXPECT_EQ(t->si_Displays[1].td_VisibleStart, 5000);
            const TrackDisplay& d = t->si_Displays[2];
            EXPECT_EQ(d.td_VisibleEnd - d.td_VisibleStart, 400);
            if (flags == 3) EXPECT_EQ(d.td_VisibleStart, 20000);
            else EXPECT_EQ(d.td_VisibleEnd, 21000);
        }
    }
}

std::vector<std::string> g_calls;

TEST_F(DisplayNotifyTest, NotificationsReachReceiversAndEditors) {
    g_calls.clear();
    NotifyHooks& h = GetNotifyHooks();
    h.hasDocumentWindow = [](ProjektInfo*) { return 1; };
    h.midiEditorGetObject = []() -> PlayListEntry* { return nullptr; };
    h.midiEditorSwitchObject = [](ProjektInfo*, PlayListEntry*, int32_t) { g_calls.push_back("midi"); };
    h.readAheadReleaseProject = [](ProjektInfo*) { g_calls.push_back("readahead"); };
    h.waitProjectIdle = [](ProjektInfo*) { g_calls.push_back("idle"); };
    h.closeObjectEditor = [](ProjektInfo*, int) { g_calls.push_back("objecteditor"); };
    h.closeMidiEditor = [](ProjektInfo*) { g_calls.push_back("midieditor"); };
    h.videoWindowForgetProject = [](ProjektInfo*) { g_calls.push_back("video"); };
    h.stopLinkedVideo = [](ProjektInfo*) { g_calls.push_back("linkedvideo"); };
    h.elasticEditorProjectClosing = [](ProjektInfo*) { g_calls.push_back("elastic"); };
    NotifyReceiver page;
    page.bind = [](NotifyReceiver*, ProjektInfo* pi) { g_calls.push_back(pi ? "bind" : "unbind"); };
    page.markerChanged = [](NotifyReceiver*, MarkerListEntry*, int code) { g_calls.push_back("marker" + std::to_string(code)); };
    RegisterNotifyReceiver(&page);
    // A record that is no open project is never bound; an event no receiver acts on
    // (a project just made) binds nothing either.
    auto stranger = std::make_unique<ProjektInfo>();
    EXPECT_EQ(NotifyProjectEvent(stranger.get(), 1), 0);
    EXPECT_EQ(NotifyProjectEvent(vip, 22), 0);
    EXPECT_EQ(page.nr_Project, nullptr);
    EXPECT_TRUE(g_calls.empty());
    NotifyProjectEvent(vip, 1);
    EXPECT_EQ(page.nr_Project, vip);
    NotifyMarkerChanged(vip, nullptr, 0x10004);
    // A selected object: the MIDI editor follows changes, never a deletion.
    PlayListEntry* o = AddObject(HeadOf<SampleInfo>(&vip->pi_TrackList), nullptr, 0, 0, 100, 0, "o");
    o->ple_Flags |= 1;
    NotifyObjectChanged(vip, nullptr, 2);
    NotifyObjectChanged(vip, nullptr, 14);
    g_calls.push_back("|");
    NotifyProjectEvent(vip, 2);
    UnregisterNotifyReceiver(&page);
    const std::vector<std::string> want = {"bind", "marker4", "midi", "|", "readahead", "idle", "objecteditor",
                                           "midieditor", "video", "linkedvideo", "unbind", "elastic"};
    EXPECT_EQ(g_calls, want);
}

int g_posted = 0, g_refreshed = 0;

TEST_F(DisplayNotifyTest, ABurstOfMarkerChangesMakesOneRefreshAfterTheMessageLoopTurn) {
    g_posted = g_refreshed = 0;
    GetNotifyHooks().hasDocumentWindow = [](ProjektInfo*) { return 1; };
    NotifyReceiver page;
    page.markerChanged = [](NotifyReceiver* r, MarkerListEntry*, int) { RequestDeferredRefresh(r); };
    page.postRefresh = [](NotifyReceiver*) { ++g_posted; };
    page.refresh = [](NotifyReceiver*) { ++g_refreshed; };
    RegisterNotifyReceiver(&page);
    NotifyProjectEvent(vip, 1);
    for (int i = 0; i < 10; ++i) NotifyMarkerChanged(vip, nullptr, 4);
    EXPECT_EQ(g_posted, 1);
    EXPECT_EQ(g_refreshed, 0);
    HandleDeferredRefresh(&page);  // the posted message arrives
    EXPECT_EQ(g_refreshed, 1);
    // A page that changes the project itself hears nothing of it.
    page.nr_Busy = 1;
    NotifyMarkerChanged(vip, nullptr, 4);
    EXPECT_EQ(g_posted, 1);
    UnregisterNotifyReceiver(&page);
}

TEST_F(DisplayNotifyTest, ALoadedProjectKeepsOneOfTwoEqualMarkers) {
    AddMarker(vip, 0, 5000, "intro", 0);
    AddMarker(vip, 0, 5000, "intro", 0);
    AddMarker(vip, 0, 5000, "other", 0);
    ASSERT_NE(SaveProjektFile(vip, Win("dup.VIP"), 1, 0), nullptr);
    CloseAll();
    GetLoadSaveHooks().checkDuplicateMarker = CheckDuplicateMarker;
    ProjektInfo* back = LoadProjektFile(Win("dup.VIP"), 0, 0, 1, LF_LOADING | LF_NOUNDO);
    GetLoadSaveHooks() = LoadSaveHooks();
    ASSERT_NE(back, nullptr);
    std::vector<std::string> names;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&back->pi_MarkerLists[0]); m; m = NextOf(m))
        names.push_back(m->mle_Name ? m->mle_Name : "");
    EXPECT_EQ(names, (std::vector<std::string>{"intro", "other"}));
}

}  // namespace

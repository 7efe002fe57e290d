// Remote transport winding and delayed play against a fake view (display section,
// cursor moves, paging), and the ruler marker sprite on a memory surface.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/memory/GlobalInfo.h"
#include "engine/base/Progress.h"
#include "engine/Records.h"
#include "platform/gfx/DC.h"
#include "platform/gfx/Objects.h"
#include "ui/tracks/BackgroundSaver.h"
#include "ui/RemoteTransport.h"

namespace pg = plat::gfx;

namespace {

// A view of one project: a visible section of 1000 pixels, the cursor as the range.
struct FakeView {
    int32_t a = 0, b = 100000, width = 1000;
    std::vector<int32_t> steps;       // the amounts the cursor moved by
    std::vector<std::pair<int32_t, int32_t>> views;  // the sections applied
    int plays = 0;
};
FakeView* g_view = nullptr;
ProjektInfo* g_pi = nullptr;

class RemoteTransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = GetRemoteTransportHooks();
        savedGi = GI;
        GI = &gi;
        gi.gi_CurrentProject = &pi;
        pi.pi_Length = 1000000;
        pi.pi_RangeInfo.ri_Left = pi.pi_RangeInfo.ri_Right = 50000;
        g_view = &view;
        g_pi = &pi;
        GetRemoteTransportState() = RemoteTransportState{};
        RemoteTransportHooks& h = GetRemoteTransportHooks();
        h.displaySection = [](ProjektInfo*, int32_t* a, int32_t* b, int32_t* w) {
            *a = g_view->a;
            *b = g_view->b;
            *w = g_view->width;
            return true;
        };
        h.moveCursorLeft = [](ProjektInfo* p, int32_t amount, int32_t mode) {
            if (mode != 8) return;
            g_view->steps.push_back(amount);
            const int32_t c = std::max(0, p->pi_RangeInfo.ri_Left - amount);
            p->pi_RangeInfo.ri_Left = p->pi_RangeInfo.ri_Right = c;
        };
        h.moveCursorRight = [](ProjektInfo* p, int32_t amount, int32_t mode) {
            if (mode != 8) return;
            g_view->steps.push_back(amount);
            const int32_t c = std::min(p->pi_Length, p->pi_RangeInfo.ri_Left + amount);
            p->pi_RangeInfo.ri_Left = p->pi_RangeInfo.ri_Right = c;
        };
        h.applyDisplayView = [](ProjektInfo*, int32_t a, int32_t b) {
            g_view->a = a;
            g_view->b = b;
            g_view->views.emplace_back(a, b);
        };
        h.startProjectPlayback = [](ProjektInfo*) { ++g_view->plays; };
        PlaybackActive = 0;
    }
    void TearDown() override {
        GetRemoteTransportHooks() = saved;
        GetRemoteTransportState() = RemoteTransportState{};
        GI = savedGi;
    }
    RemoteTransportHooks saved;
    GlobalInfo* savedGi = nullptr;
    GlobalInfo gi{};
    ProjektInfo pi{};
    FakeView view;
};

}  // namespace

TEST_F(RemoteTransportTest, AcceleratingWindGrowsElevenPercentPerTickAndStopsAtTheStart) {
    // Speed = span / width x 2 = 200 samples per step.
    RemoteCursorLeft(&pi);
    StartWinding(false);
    ASSERT_EQ(view.steps.size(), 1u);
    EXPECT_EQ(view.steps[0], 200);
    for (int i = 0; i < 10; ++i) TickWinding();
    ASSERT_EQ(view.steps.size(), 11u);
    EXPECT_EQ(view.steps[10], static_cast<int32_t>(200 * std::pow(1.11, 10)));
    EXPECT_NEAR(static_cast<double>(view.steps[10]) / view.steps[0], 2.84, 0.01);
    // Winding on reaches the project start and ends there.
    for (int i = 0; i < 200 && GetRemoteTransportState().windMode; ++i) TickWinding();
    EXPECT_EQ(pi.pi_RangeInfo.ri_Left, 0);
    EXPECT_EQ(GetRemoteTransportState().windMode, 0);
    const size_t n = view.steps.size();
    TickWinding();
    EXPECT_EQ(view.steps.size(), n);
    // The next wind key starts it again.
    RemoteCursorRight(&pi);
    StartWinding(true);
    TickWinding();
    TickWinding();
    EXPECT_EQ(view.steps.back(), 200);  // constant speed
    EXPECT_EQ(pi.pi_RangeInfo.ri_Left, 600);
}

TEST_F(RemoteTransportTest, TheViewPagesAtTheVisibleEndAndNeverPastTheProjectEnd) {
    view.a = 0;
    view.b = 100000;
    pi.pi_RangeInfo.ri_Left = pi.pi_RangeInfo.ri_Right = 99900;
    RemoteCursorRight(&pi);  // 200 a step: 100100, past the visible end
    StartWinding(true);
    EXPECT_TRUE(view.views.empty());
    TickWinding();  // 100300
    ASSERT_EQ(view.views.size(), 1u);
    EXPECT_EQ(view.views[0], std::make_pair(100300, 200300));
    // Near the project end the section ends at the project end.
    pi.pi_RangeInfo.ri_Left = pi.pi_RangeInfo.ri_Right = 950000;
    TickWinding();
    ASSERT_EQ(view.views.size(), 2u);
    EXPECT_EQ(view.views[1], std::make_pair(900000, 1000000));
    // Winding ends at the project end.
    for (int i = 0; i < 400 && GetRemoteTransportState().windMode; ++i) TickWinding();
    EXPECT_EQ(pi.pi_RangeInfo.ri_Left, 1000000);
    EXPECT_EQ(GetRemoteTransportState().windMode, 0);
    EXPECT_LE(view.b, 1000000);
    // Back before the visible start: the section moves back, never below 0.
    view.a = 500000;
    view.b = 600000;
    pi.pi_RangeInfo.ri_Left = pi.pi_RangeInfo.ri_Right = 50000;
    RemoteCursorLeft(&pi);
    StartWinding(true);
    TickWinding();
    EXPECT_EQ(view.views.back(), std::make_pair(0, 100000));
}

TEST_F(RemoteTransportTest, DelayedPlayAskedTwiceWithin16TicksPlaysOnce16TicksAfterTheSecond) {
    ArmDelayedPlay();
    for (int i = 0; i < 10; ++i) TickDelayedPlay();
    ArmDelayedPlay();
    for (int i = 0; i < 15; ++i) TickDelayedPlay();
    EXPECT_EQ(view.plays, 0);
    TickDelayedPlay();
    EXPECT_EQ(view.plays, 1);
    for (int i = 0; i < 40; ++i) TickDelayedPlay();
    EXPECT_EQ(view.plays, 1);
    // A stop cancels a pending play.
    ArmDelayedPlay();
    RemoteStop(&pi);
    for (int i = 0; i < 40; ++i) TickDelayedPlay();
    EXPECT_EQ(view.plays, 1);
    // Play clears the project's two transport bits.
    pi.pi_Flags = 0x10u | 0x400000u | 0x1u;
    RemotePlay(&pi);
    EXPECT_EQ(pi.pi_Flags, 0x1u);
    EXPECT_EQ(view.plays, 2);
}

namespace {

// A marker sprite of a solid colour.
class SolidSprite : public SpriteImage {
public:
    SolidSprite(int32_t w, int32_t h, pg::COLORREF c) : w_(w), h_(h), c_(c) {}
    int32_t Width() const override { return w_; }
    int32_t Height() const override { return h_; }
    void Draw(pg::HDC dc, int32_t x, int32_t y) override { DrawPart(dc, x, y, w_, h_, 0); }
    void DrawPart(pg::HDC dc, int32_t x, int32_t y, int32_t w, int32_t h, int32_t) override {
        pg::HBRUSH b = pg::CreateSolidBrush(c_);
        pg::RECT r{x, y, x + w, y + h};
        dc->FillRect(&r, b);
        pg::DeleteObject(b);
    }

private:
    int32_t w_, h_;
    pg::COLORREF c_;
};

// The ruler: a gradient, so a restored pixel shows that the right pixel came back.
pg::COLORREF Ruler(int32_t x, int32_t y) { return pg::RGB(x & 0xFF, y & 0xFF, 0x40); }

}  // namespace

TEST(BackgroundSaverTest, MarkerIsCutAtTheSpansEndsAndRestoreBringsTheRulerBack) {
    pg::HDC dc = pg::CreateCompatibleDC(nullptr);
    pg::HBITMAP bm = pg::CreateCompatibleBitmap(dc, 200, 40);
    pg::HBITMAP old = dc->SelectObject(bm);
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 200; ++x) dc->SetPixelV(x, y, Ruler(x, y));
    const pg::COLORREF red = pg::RGB(255, 0, 0);
    SolidSprite sprite(11, 9, red);
    BackgroundSaver saver(&sprite);
    // Restore without a saved area does nothing.
    saver.Restore(dc);
    EXPECT_EQ(dc->GetPixel(20, 20), Ruler(20, 20));
    // Centred on x = 12 with the span starting at 10: only the part from 10 on shows.
    saver.Save(dc, 12, 30, 10, 190);
    saver.Draw(dc, 12, 30, 10, 190);
    EXPECT_EQ(dc->GetPixel(9, 25), Ruler(9, 25));
    EXPECT_EQ(dc->GetPixel(10, 25), red);
    EXPECT_EQ(dc->GetPixel(17, 25), red);  // right edge: 12 - 5 + 11 = 18
    EXPECT_EQ(dc->GetPixel(18, 25), Ruler(18, 25));
    EXPECT_EQ(dc->GetPixel(12, 20), Ruler(12, 20));  // above the top (30 - 9 = 21)
    EXPECT_EQ(dc->GetPixel(12, 21), red);
    // The next redraw restores the ruler first: the marker is gone, every pixel as it was.
    saver.Restore(dc);
    for (int32_t x = 0; x < 40; ++x)
        for (int32_t y = 15; y < 35; ++y) ASSERT_EQ(dc->GetPixel(x, y), Ruler(x, y)) << x << "," << y;
    // A second Restore does nothing.
    dc->SetPixelV(12, 25, pg::RGB(1, 2, 3));
    saver.Restore(dc);
    EXPECT_EQ(dc->GetPixel(12, 25), pg::RGB(1, 2, 3));
    dc->SetPixelV(12, 25, Ruler(12, 25));
    // Near the right end it is cut at the span's end.
    BackgroundSaver right(&sprite);
    right.Save(dc, 187, 30, 10, 190);
    right.Draw(dc, 187, 30, 10, 190);
    EXPECT_EQ(dc->GetPixel(182, 25), red);
    EXPECT_EQ(dc->GetPixel(189, 25), red);
    EXPECT_EQ(dc->GetPixel(190, 25), Ruler(190, 25));
    right.Restore(dc);
    EXPECT_EQ(dc->GetPixel(189, 25), Ruler(189, 25));
    // A marker moved by a redraw (restore, save at the new place, draw) leaves no trace.
    BackgroundSaver moving(&sprite);
    moving.Save(dc, 100, 30, 10, 190);
    moving.Draw(dc, 100, 30, 10, 190);
    moving.Restore(dc);
    moving.Save(dc, 120, 30, 10, 190);
    moving.Draw(dc, 120, 30, 10, 190);
    EXPECT_EQ(dc->GetPixel(100, 25), Ruler(100, 25));
    EXPECT_EQ(dc->GetPixel(120, 25), red);
    dc->SelectObject(old);
    pg::DeleteObject(bm);
    pg::DeleteDC(dc);
}

namespace {
std::vector<uint32_t> g_posted;
int g_prepared = 0, g_dialogStarts = 0, g_timer = 0;
bool g_pending = false, g_isPrepared = false, g_dialogOpen = false;
}  // namespace

TEST_F(RemoteTransportTest, RecordChoosesPreparedDialogOrTheFramesRecordCommand) {
    RemoteTransportHooks& h = GetRemoteTransportHooks();
    g_posted.clear();
    g_prepared = g_dialogStarts = 0;
    h.recordPending = [] { return g_pending; };
    h.recordPrepared = [] { return g_isPrepared; };
    h.startPreparedRecord = [](ProjektInfo*) { ++g_prepared; };
    h.startRecordFromDialog = [] {
        if (g_dialogOpen) ++g_dialogStarts;
        return g_dialogOpen;
    };
    h.postFrameCommand = [](uint32_t id) { g_posted.push_back(id); };
    struct Case {
        bool pending, prepared, dialog;
        int32_t kind;
        int wantPrepared, wantDialog;
        std::vector<uint32_t> wantPosted;
    };
    const Case cases[] = {
        {true, true, true, 2, 0, 0, {}},          // a record start is pending: nothing
        {false, true, true, 2, 1, 0, {}},         // prepared: the prepared start
        {false, false, true, 2, 0, 1, {}},        // an open record dialog starts
        {false, false, false, 2, 0, 0, {33217}},  // a virtual project: "Record"
        {false, false, false, 1, 0, 0, {32903}},  // a wave project: "Record..."
    };
    for (const Case& c : cases) {
        g_pending = c.pending;
        g_isPrepared = c.prepared;
        g_dialogOpen = c.dialog;
        pi.pi_Kind = c.kind;
        g_posted.clear();
        g_prepared = g_dialogStarts = 0;
        RemoteRecord(&pi);
        EXPECT_EQ(GetRemoteTransportState().action, 6);
        EXPECT_EQ(g_prepared, c.wantPrepared);
        EXPECT_EQ(g_dialogStarts, c.wantDialog);
        EXPECT_EQ(g_posted, c.wantPosted);
    }
}

TEST_F(RemoteTransportTest, ShuttleKeysStepByTwiceTheSamplesPerPixelAndRunTimer1WhileHeld) {
    GetRemoteTransportHooks().shuttleTimer = [](bool on) { g_timer = on ? 1 : 0; };
    g_timer = 0;
    view.a = 0;
    view.b = 150000;  // 150 samples a pixel: steps of 300
    RemoteTransportKeyDown(16);
    EXPECT_EQ(GetRemoteTransportState().lastKey, 16);
    EXPECT_EQ(g_timer, 1);
    ASSERT_EQ(view.steps.size(), 1u);
    EXPECT_EQ(view.steps[0], 300);
    EXPECT_EQ(pi.pi_RangeInfo.ri_Left, 50000 - 300);
    RemoteTransportKeyUp(17);
    EXPECT_EQ(g_timer, 0);
    EXPECT_EQ(GetRemoteTransportState().lastKey, -1);
    RemoteTransportKeyDown(18);
    EXPECT_EQ(pi.pi_RangeInfo.ri_Left, 50000);
    RemoteTransportKeyUp(19);
    // Home without machine control moves the cursor to the project start.
    GetRemoteTransportHooks().moveCursorLeft = [](ProjektInfo* p, int32_t, int32_t mode) {
        if (mode == 6) p->pi_RangeInfo.ri_Left = p->pi_RangeInfo.ri_Right = 0;
    };
    RemoteHome(&pi);
    EXPECT_EQ(GetRemoteTransportState().action, 0);
    EXPECT_EQ(pi.pi_RangeInfo.ri_Left, 0);
}

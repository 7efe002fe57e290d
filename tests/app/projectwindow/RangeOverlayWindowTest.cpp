// The range overlay through the program, headless: a WAV named on the command line
// opens in a window; setting the range repaints only the difference on the
// window, and what it leaves over the tracks equals a full repaint of the window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/AppInstanceFixture.h"
#include "TestSupport.h"
#include "app/shell/AppShell.h"
#include "app/shell/MainFrame.h"
#include "app/settings/Settings.h"
#include "engine/Lists.h"
#include "engine/timeline/TrackDisplay.h"
#include "platform/win/backend/Harness.h"
#include "view/arrangement/Qor4View.h"
#include "view/arrangement/RangeSetting.h"
#include "view/draw/ScaleGrid.h"
#include "view/arrangement/ViewState.h"

using namespace plat::win;

namespace {

struct RangeOverlayWindowTest : AppInstanceFixture {};

TEST_F(RangeOverlayWindowTest, SettingTheRangeInvertsTheDifferenceAndMatchesARepaint) {
    const std::string wav = dir.File("st.wav");
    qortest::Shell("sox -r 44100 -c 2 -b 16 -n '" + wav + "' synth 441000s sine 440 2>&1");
    options.args = {wav};
    ASSERT_TRUE(InitInstance(options));
    std::vector<HWND> kids = MdiChildren(GetMainFrameClient());
    ASSERT_EQ(kids.size(), 1u);
    auto* pi = reinterpret_cast<ProjektInfo*>(GetProp(kids[0], "QorProject"));
    ASSERT_NE(pi, nullptr);
    h.Pump();
    auto* view = static_cast<CQor4View*>(pi->pi_View);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(GetViewHooks().redrawRangeChange, nullptr);
    // The grid's pen style is the live "NewGridType" setting (dotted by default).
    EXPECT_EQ(GetGridDrawSettings().PenStyle(), 2);
    GetSettings().NewGridType = 5;
    EXPECT_EQ(GetGridDrawSettings().PenStyle(), 5);
    GetSettings().NewGridType = 2;
    SetRangeBounds(pi, 0, kCursorOnly);
    h.Pump();
    const plat::gfx::Surface before = h.Snapshot(view->Handle());
    const TrackDisplay* d = &HeadOf<SampleInfo>(&pi->pi_TrackList)->si_Displays[0];
    const int32_t span = d->td_VisibleEnd - d->td_VisibleStart;
    ASSERT_GT(span, 0);
    // A range over the middle fifth, then its end moved on to the middle half.
    for (const auto& [a, b] : {std::pair{0.4, 0.6}, std::pair{0.4, 0.75}}) {
        SetRangeBounds(pi, d->td_VisibleStart + static_cast<int32_t>(span * a),
                       d->td_VisibleStart + static_cast<int32_t>(span * b));
        const plat::gfx::Surface set = h.Snapshot(view->Handle());
        InvalidateRect(view->Handle(), nullptr, true);
        h.Pump();
        const plat::gfx::Surface repainted = h.Snapshot(view->Handle());
        ASSERT_EQ(set.Width(), repainted.Width());
        // The track area (the ruler strip above it shows the range through the
        // ruler painter, redrawn by its own hook).
        int differ = 0, changed = 0;
        for (int32_t y = d->td_Top; y < set.Height(); ++y)
            for (int32_t x = 0; x < set.Width(); ++x) {
                differ += set.GetColor(x, y) != repainted.GetColor(x, y);
                changed += set.GetColor(x, y) != before.GetColor(x, y);
            }
        EXPECT_EQ(differ, 0) << a << ".." << b;
        EXPECT_GT(changed, 0) << a << ".." << b;
        // Inside the range over the track the picture is inverted; left of it untouched.
        const int32_t xIn = SampleToPixel(d, d->td_VisibleStart + static_cast<int32_t>(span * 0.5));
        const int32_t xOut = SampleToPixel(d, d->td_VisibleStart + static_cast<int32_t>(span * 0.2));
        const int32_t y = d->td_Top + d->td_Height / 2 + 3;
        EXPECT_EQ(set.GetColor(xIn, y), before.GetColor(xIn, y) ^ 0xFFFFFFu) << a << ".." << b;
        EXPECT_EQ(set.GetColor(xOut, y), before.GetColor(xOut, y)) << a << ".." << b;
    }
}

}  // namespace

// The analysis window's caption and shape rules: which caption buttons fit a band, how
// a long title is cut to its source, and the client sizes the phase display, the bit
// meter and the tuner keep.
#include <gtest/gtest.h>

#include "fxdialogs/visual/VisuWindow.h"
#include "platform/gfx/DC.h"
#include "platform/gfx/Surface.h"

namespace {

namespace pg = plat::gfx;

TEST(VisuCaption, ButtonsShowWhileTheyEndFivePixelsBeforeTheBand) {
    struct Case {
        int32_t right;
        int32_t shown;
    };
    for (const Case c : {Case{200, 2}, Case{70, 2}, Case{69, 1}, Case{37, 1}, Case{36, 0}, Case{10, 0}}) {
        pg::RECT b[2];
        EXPECT_EQ(VisuCaptionButtons(pg::RECT{0, 2, c.right, 16}, b), c.shown) << c.right;
        EXPECT_EQ(b[0].left, 0);
        EXPECT_EQ(b[0].right, 32);
        EXPECT_EQ(b[1].left, 33);
        EXPECT_EQ(b[1].right, 65);
        EXPECT_EQ(b[1].top, 2);
    }
}

// The caption band from the frame metrics (sizing frame 4, border 1, caption boxes 18
// wide and high): below the frame, the box height + 3 high less 1 above and 7 below,
// one border in with a system menu, left of the close box and the minimise and
// maximise boxes (one border more with either of these).
TEST(VisuCaption, TheBandLiesInsideTheFrameLeftOfTheCaptionBoxes) {
    namespace pw = plat::win;
    ASSERT_EQ(pw::GetSystemMetrics(pw::SM_CXFRAME), 4);
    ASSERT_EQ(pw::GetSystemMetrics(pw::SM_CYSIZE), 18);
    ASSERT_EQ(pw::GetSystemMetrics(pw::SM_CXSIZE), 18);
    ASSERT_EQ(pw::GetSystemMetrics(pw::SM_CXBORDER), 1);
    struct Case {
        uint32_t style;
        pg::RECT band;
    };
    const Case cases[] = {
        {pw::WS_THICKFRAME | pw::WS_SYSMENU, {5, 5, 300 - 4 - 18, 4 + 21 - 7}},
        {pw::WS_THICKFRAME | pw::WS_SYSMENU | pw::WS_MINIMIZEBOX, {5, 5, 300 - 4 - 36 - 1, 18}},
        {pw::WS_THICKFRAME | pw::WS_SYSMENU | pw::WS_MINIMIZEBOX | pw::WS_MAXIMIZEBOX, {5, 5, 300 - 4 - 54 - 1, 18}},
        {pw::WS_SYSMENU, {1, 1, 300 - 18, 21 - 7}},
        {0, {0, 1, 300, 14}},
    };
    for (const Case& c : cases) {
        const pg::RECT b = VisuCaptionBand(300, c.style);
        EXPECT_EQ(b.left, c.band.left) << std::hex << c.style;
        EXPECT_EQ(b.top, c.band.top) << std::hex << c.style;
        EXPECT_EQ(b.right, c.band.right) << std::hex << c.style;
        EXPECT_EQ(b.bottom, c.band.bottom) << std::hex << c.style;
    }
}

TEST(VisuCaption, ALongTitleIsCutToItsSource) {
    pg::Surface s(10, 10, 0);
    pg::DC dc(&s, pg::POINT{0, 0}, pg::Region(s.Bounds()));
    const std::string full = "Peakmeter (Out 2)";
    const int32_t fullWidth = dc.GetTextExtent(full).cx, partWidth = dc.GetTextExtent("(Out 2)").cx;
    EXPECT_EQ(VisuCaptionTitle(&dc, full, fullWidth + 7), full);
    EXPECT_EQ(VisuCaptionTitle(&dc, full, fullWidth + 6), "(Out 2)");
    EXPECT_EQ(VisuCaptionTitle(&dc, full, partWidth), "(Out 2)");
    EXPECT_EQ(VisuCaptionTitle(&dc, full, partWidth - 1), "");
}

TEST(VisuShape, KindsKeepTheirClientShape) {
    struct Case {
        int32_t kind, w, h, keptW, keptH;
    };
    const Case cases[] = {
        {1, 300, 200, 250, 250}, {1, 60, 80, 100, 100}, {9, 100, 100, 150, 50},
        {8, 400, 200, 450, 150}, {9, 600, 200, 600, 200}, {2, 300, 200, 300, 200}, {4, 90, 700, 90, 700},
    };
    for (const Case& c : cases) {
        int32_t w = c.w, h = c.h;
        VisuKeptClientSize(c.kind, &w, &h);
        EXPECT_EQ(w, c.keptW) << c.kind << " " << c.w << "x" << c.h;
        EXPECT_EQ(h, c.keptH) << c.kind << " " << c.w << "x" << c.h;
    }
}

TEST(VisuCaption, ButtonEdgesSwapWhenPressed) {
    pg::Surface s(40, 20, 0x123456);
    pg::DC dc(&s, pg::POINT{0, 0}, pg::Region(s.Bounds()));
    const pg::RECT r{2, 2, 34, 16};
    DrawCaptionButton(&dc, r, "", false, 0xC0C0C0, 0x646464, 0xC8C8C8, 0);
    EXPECT_EQ(s.GetColor(10, 2), 0xC8C8C8u);   // top: light
    EXPECT_EQ(s.GetColor(10, 15), 0x646464u);  // bottom: dark
    EXPECT_EQ(s.GetColor(10, 8), 0xC0C0C0u);   // face
    EXPECT_EQ(s.GetColor(1, 8), 0x123456u);    // outside
    DrawCaptionButton(&dc, r, "", true, 0xC0C0C0, 0x646464, 0xC8C8C8, 0);
    EXPECT_EQ(s.GetColor(2, 8), 0x646464u);   // left: dark when pressed
    EXPECT_EQ(s.GetColor(33, 8), 0xC8C8C8u);  // right: light when pressed
}

}  // namespace

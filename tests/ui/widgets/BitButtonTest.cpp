// The icon button: focus rectangle insets, icon placement, latching clicks and
// focus-only redraws.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/gfx/DC.h"
#include "platform/gfx/Surface.h"
#include "platform/res/Resources.h"
#include "platform/win/backend/Harness.h"
#include "ui/widgets/BitButton.h"

namespace pw = plat::win;
namespace pg = plat::gfx;
using pw::Harness;

namespace {

// Tests an owner-drawn icon button in two ways: by calling DrawItem on an off-screen surface with
// chosen action and state flags, and by sending clicks and keys to a real window through the
// harness. Each test gets a parent window and a small red icon with transparent corners. A button
// window is added first, then a CBitButton is bound to it by its control id. Pixel colours,
// bounding boxes and the latched field show the outcome.
constexpr int kButtonId = 1001, kIconId = 7991;
constexpr pg::COLORREF kRed = 0x0000FF;  // COLORREF of RGB(255, 0, 0)

// Returns void because the ASSERT macros need that. SetUp runs it for every test, so the same icon
// number may be defined repeatedly in one process.
void DefineTestIcon() {
    std::vector<std::string> errors;
    // The dots in the four corners use FF00FF, which the button leaves out when it draws the icon.
    ASSERT_TRUE(plat::res::ParseResourceText("bitbutton-test.rc",
                                             "ICON 7991 PIXELS 8 8\n"
                                             "  PALETTE r FF0000 . FF00FF\n"
                                             "  \".rrrrrr.\"\n"
                                             "  \"rrrrrrrr\"\n"
                                             "  \"rrrrrrrr\"\n"
                                             "  \"rrrrrrrr\"\n"
                                             "  \"rrrrrrrr\"\n"
                                             "  \"rrrrrrrr\"\n"
                                             "  \"rrrrrrrr\"\n"
                                             "  \".rrrrrr.\"\n"
                                             "END\n",
                                             &errors));
    ASSERT_TRUE(errors.empty());
}

class BitButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        DefineTestIcon();
        dialog = pw::CreateWindowEx(0, "Static", "", pw::WS_POPUP | pw::WS_VISIBLE, 50, 50, 400, 300, nullptr, 0);
    }
    // Call this before CBitButton::Create, which is given only the parent and the control id to
    // find the window by.
    pw::HWND AddButton(const char* caption, int w, int h) {
        return pw::CreateWindowEx(0, "Button", caption, pw::WS_CHILD | pw::WS_VISIBLE | pw::WS_TABSTOP, 10, 10, w, h,
                                  dialog, kButtonId);
    }
    // Draws the button onto s with one DrawItem call.
    static void Draw(CBitButton& b, pw::HWND button, pg::Surface& s, pw::UINT action, pw::UINT state) {
        pg::DC dc(&s, pg::POINT{0, 0}, pg::Region(s.Bounds()));
        // The item rectangle is the whole surface, so the surface should have the size of the
        // button it stands for.
        pw::DRAWITEMSTRUCT di{pw::ODT_BUTTON, kButtonId, 0, action, state, button, &dc,
                              pw::RECT{0, 0, s.Width(), s.Height()}, 0};
        b.DrawItem(&di);
    }
    // The bounding box of the pixels of one colour.
    static pw::RECT BoxOf(const pg::Surface& s, pg::COLORREF c) {
        // The box starts inside out, so a colour that does not occur leaves right and bottom at
        // -1. Otherwise right and bottom lie one past the last pixel.
        pw::RECT r{1000, 1000, -1, -1};
        for (int32_t y = 0; y < s.Height(); ++y)
            for (int32_t x = 0; x < s.Width(); ++x)
                if ((s.GetColor(x, y) & 0xFFFFFF) == c) {
                    r.left = std::min(r.left, x);
                    r.top = std::min(r.top, y);
                    r.right = std::max(r.right, x + 1);
                    r.bottom = std::max(r.bottom, y + 1);
                }
        return r;
    }
    pw::Harness h;
    pw::HWND dialog = nullptr;
};

}  // namespace

TEST_F(BitButtonTest, FocusRectangleInsetFollowsTheSmallerSideAndAFocusOnlyRedrawTogglesOnlyIt) {
    struct Case {
        int w, h, inset;
    };
    // The inset depends on the smaller side: 10 gives 2 pixels, while 12, 16 and 40 give 3. The
    // last case is narrower than high, so height alone cannot decide it.
    for (const Case& c : {Case{40, 10, 2}, Case{40, 16, 3}, Case{40, 40, 3}, Case{12, 30, 3}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        pw::HWND button = AddButton("", c.w, c.h);
        CBitButton b;
        // After the parent come the icon's width and height, the gap and the style.
        ASSERT_TRUE(b.Create(kButtonId, kIconId, dialog, 4, 4, 4, 0));
        pg::Surface s(c.w, c.h);
        Draw(b, button, s, pw::ODA_DRAWENTIRE, 0);
        // A copy of the unfocused face, the reference for each later comparison in this pass.
        const pg::Surface plain = s;
        // A marker on the bevel shows whether the face is painted again.
        s.SetColor(1, 1, pg::RGB(0, 200, 0));
        // With ODA_FOCUS only the focus rectangle may change; ODS_FOCUS says that the button now
        // has the focus.
        Draw(b, button, s, pw::ODA_FOCUS, pw::ODS_FOCUS);
        EXPECT_EQ(s.GetColor(1, 1) & 0xFFFFFF, pg::RGB(0, 200, 0));
        pw::RECT changed{1000, 1000, -1, -1};
        for (int32_t y = 0; y < c.h; ++y)
            for (int32_t x = 0; x < c.w; ++x)
                if (s.GetColor(x, y) != plain.GetColor(x, y) && !(x == 1 && y == 1)) {
                    changed.left = std::min(changed.left, x);
                    changed.top = std::min(changed.top, y);
                    changed.right = std::max(changed.right, x + 1);
                    changed.bottom = std::max(changed.bottom, y + 1);
                }
        // The changed pixels must span exactly the inset rectangle; at 40 x 10 that is 2, 2 to 38,
        // 8.
        EXPECT_EQ(changed.left, c.inset);
        EXPECT_EQ(changed.top, c.inset);
        EXPECT_EQ(changed.right, c.w - c.inset);
        EXPECT_EQ(changed.bottom, c.h - c.inset);
        // Losing the focus takes the rectangle away again; the same state twice draws nothing.
        Draw(b, button, s, pw::ODA_FOCUS, 0);
        Draw(b, button, s, pw::ODA_FOCUS, 0);
        // The focus redraws left the marker in place, so it is painted over by hand before the
        // whole face is compared.
        s.SetColor(1, 1, plain.GetColor(1, 1));
        for (int32_t y = 0; y < c.h; ++y)
            for (int32_t x = 0; x < c.w; ++x) ASSERT_EQ(s.GetColor(x, y), plain.GetColor(x, y)) << x << "," << y;
        // A full draw of an unfocused button after a focused one has no stray rectangle.
        Draw(b, button, s, pw::ODA_FOCUS, pw::ODS_FOCUS);
        Draw(b, button, s, pw::ODA_DRAWENTIRE, 0);
        for (int32_t y = 0; y < c.h; ++y)
            for (int32_t x = 0; x < c.w; ++x) ASSERT_EQ(s.GetColor(x, y), plain.GetColor(x, y)) << x << "," << y;
        b.Detach();
        // The window goes at the end of each pass, so the next Create finds just one child with
        // this id.
        pw::DestroyWindow(button);
    }
}

TEST_F(BitButtonTest, IconIsCentredWithoutCaptionAndGapFromTheLeftWithOne) {
    pw::HWND button = AddButton("", 40, 30);
    CBitButton b;
    ASSERT_TRUE(b.Create(kButtonId, kIconId, dialog, 12, 12, 4, 0));
    EXPECT_FALSE(b.LoadIcon(7992, 8, 8));  // no such icon: the loaded one stays
    // The failed call asked for 8 x 8, so 12 shows that the size is kept along with the old icon.
    EXPECT_EQ(b.iconWidth, 12);
    EXPECT_EQ(b.iconHeight, 12);
    pg::Surface s(40, 30);
    Draw(b, button, s, pw::ODA_DRAWENTIRE, 0);
    // 12 x 12, scaled from 8 x 8: its corners are transparent.
    EXPECT_EQ(BoxOf(s, kRed).left, 14);
    // Centring gives (40 - 12) / 2 = 14 across and (30 - 12) / 2 = 9 down, so the box ends at 26
    // and 21.
    EXPECT_EQ(BoxOf(s, kRed).top, 9);
    EXPECT_EQ(BoxOf(s, kRed).right, 26);
    EXPECT_EQ(BoxOf(s, kRed).bottom, 21);
    // The box still starts at 14, 9 because the rest of the icon's top row and left column is red.
    EXPECT_NE(s.GetColor(14, 9) & 0xFFFFFF, kRed);
    EXPECT_EQ(BoxOf(s, 0xFF00FF).right, -1);  // nothing magenta drawn
    // Pressed and focused: one pixel further right and down.
    Draw(b, button, s, pw::ODA_DRAWENTIRE, pw::ODS_SELECTED | pw::ODS_FOCUS);
    // Both states together move the icon by two pixels each way, from 14 to 16 and from 9 to 11.
    EXPECT_EQ(BoxOf(s, kRed).left, 16);
    EXPECT_EQ(BoxOf(s, kRed).top, 11);
    // With a caption the icon stands gap pixels from the left.
    pw::SetWindowText(button, "Go");
    // SetAlignment returns the gap it replaces, here the 4 given to Create.
    EXPECT_EQ(b.SetAlignment(6), 4);
    Draw(b, button, s, pw::ODA_DRAWENTIRE, 0);
    EXPECT_EQ(BoxOf(s, kRed).left, 6);
    // The caption changes only the horizontal place; vertically the icon stays centred.
    EXPECT_EQ(BoxOf(s, kRed).top, 9);
}

TEST_F(BitButtonTest, ClicksToggleTheCheckeredLatchedFaceUnlessPushOnly) {
    // Style 0 latches on a click; style 1 is push only and never stays down.
    for (int style : {0, 1}) {
        SCOPED_TRACE(style);
        pw::HWND button = AddButton("", 80, 30);
        CBitButton b;
        ASSERT_TRUE(b.Create(kButtonId, kIconId, dialog, 8, 8, 4, style));
        auto checkered = [&] {
            // Painting inside the lambda makes each check see the state after the last click. The
            // four pixels around 5, 5 lie clear of the centred 8 x 8 icon, which starts at 36, 11.
            h.Paint();
            // Every second face pixel white, the others the 192 grey.
            return h.Pixel(button, 5, 5) == 0xFFFFFFu && h.Pixel(button, 6, 5) == pg::RGB(192, 192, 192) &&
                   h.Pixel(button, 5, 6) == pg::RGB(192, 192, 192) && h.Pixel(button, 6, 6) == 0xFFFFFFu;
        };
        EXPECT_FALSE(checkered());
        for (int click = 1; click <= 3; ++click) {
            h.Click(h.Centre(button));
            // For style 0 the three clicks give latched, released, latched; for style 1 the result
            // is false each time.
            const bool latchedNow = style == 0 && click % 2 == 1;
            EXPECT_EQ(b.latched, latchedNow ? 1 : 0) << click;
            EXPECT_EQ(checkered(), latchedNow) << click;
        }
        b.Detach();
        pw::DestroyWindow(button);
    }
}

TEST_F(BitButtonTest, TheSpaceBarLatchesOncePerPressWhateverItsRepeats) {
    pw::HWND button = AddButton("Mute", 80, 30);
    CBitButton b;
    ASSERT_TRUE(b.Create(kButtonId, kIconId, dialog, 8, 8, 4, 0));
    // Key input goes to the window with the focus, so the button needs it before the first key.
    pw::SetFocus(button);
    h.KeyDown(pw::VK_SPACE);
    // The last argument marks this as a repeat of a key that is still held, not a new press.
    h.KeyDown(pw::VK_SPACE, Harness::kNone, true);
    h.KeyDown(pw::VK_SPACE, Harness::kNone, true);
    h.KeyUp(pw::VK_SPACE);
    EXPECT_EQ(b.latched, 1);
    // A complete second press, down and up, releases the latch again.
    h.Key(pw::VK_SPACE);
    EXPECT_EQ(b.latched, 0);
    // Disabled: the caption and icon are embossed, no focus rectangle, no red.
    pw::EnableWindow(button, false);
    h.Paint();
    bool red = false;
    // One snapshot serves the whole scan, so all pixels come from the same painted state.
    const auto snap = h.Snapshot(button);
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 80; ++x) red = red || snap.GetColor(x, y) == kRed;
    EXPECT_FALSE(red);
}

// The older controls one by one on a test window: Surface.ini rectangles and
// colours (with bad values), the bitmap cut, the fader without its bitmaps, the
// knob without a range, the range slider's reversal, bar drag, zoom and keys,
// its missing button bitmaps, and the keyboard lane's click rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/os/files/Path.h"
#include "platform/win/backend/Harness.h"
#include "ui/custom/CZNKeybCtrl.h"
#include "ui/custom/KV_Fader.h"
#include "ui/custom/KV_UniButton.h"
#include "ui/custom/OlderGallery.h"
#include "ui/custom/SmallControls.h"
#include "ui/custom/SurfaceIni.h"
#include "ui/custom/ZN_Slider.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {

// Holds only the parent window and the shared helpers. Each test makes its own control, since
// their setup differs too much to share.
class OlderControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartOlderControls();
        parent = pw::CreateWindowEx(0, "Static", "", pw::WS_POPUP | pw::WS_VISIBLE, 0, 0, 600, 400, nullptr, 0);
    }
    // The ini path and the button folder are global to the process. They are reset here and not in
    // the tests because TearDown also runs after a failed ASSERT has left a test early.
    void TearDown() override {
        SetSurfaceIniFile("");
        ZN_Slider::SetButtonFolder("");
        if (pw::IsWindow(parent)) pw::DestroyWindow(parent);
    }
    // Replaces the whole file and makes it current. The unnamed stream closes at the end of its
    // statement, so the text is complete before SetSurfaceIniFile can read it.
    std::string WriteIni(const std::string& text) {
        const std::string path = dir.Path() + "/Surface.ini";
        std::ofstream(path) << text;
        SetSurfaceIniFile(path);
        return path;
    }
    pw::Harness harness;
    qortest::ScratchDir dir;
    HWND parent = nullptr;
};

}  // namespace

TEST_F(OlderControlsTest, SurfaceRectanglesWithOffsetAndBadValues) {
    WriteIni("[Sec]\nSectionOffset=10,20\nA=10,10,50,30\nZero=0,0,0,0\nShort=7,8\nEmpty=\nJunk=a,5,x,9\n"
             "[Plain]\nA=10,10,50,30\n");
    struct Case {
        const char *section, *key;
        int result;
        RECT expect;
    } cases[] = {
        {"Sec", "A", 1, {20, 30, 60, 50}},  {"Sec", "Zero", 1, {0, 0, 0, 0}},  {"Sec", "Short", 1, {7, 8, 0, 0}},
        {"Sec", "Empty", 1, {0, 0, 0, 0}}, {"Sec", "Junk", 1, {10, 25, 10, 29}},  {"Plain", "A", 1, {10, 10, 50, 30}},
        {"Sec", "Missing", 0, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        // The odd start value shows that all four fields are written in every case, even when the
        // key is missing.
        RECT r{-5, -5, -5, -5};
        EXPECT_EQ(ReadSurfaceRectWithOffset(c.section, c.key, &r), c.result) << c.key;
        EXPECT_EQ(r.left, c.expect.left) << c.key;
        EXPECT_EQ(r.top, c.expect.top) << c.key;
        EXPECT_EQ(r.right, c.expect.right) << c.key;
        EXPECT_EQ(r.bottom, c.expect.bottom) << c.key;
    }
}

TEST_F(OlderControlsTest, SurfaceColoursOutOfRangeLeaveTheColour) {
    WriteIni("[C]\nGood=10,20,30\nHigh=300,0,0\nNegative=-1,0,0\nFour=1,2,3,4\nShort=1,2\n");
    struct Case {
        const char* key;
        int result;
        COLORREF expect;
    } cases[] = {{"Good", 1, pg::RGB(10, 20, 30)}, {"High", 1, 77},  {"Negative", 1, 77},
                 {"Four", 1, 77},                  {"Short", 1, pg::RGB(1, 2, 0)}, {"Missing", 0, 77}};
    for (const Case& c : cases) {
        // 77 stands for the caller's default, so an untouched colour can be told from one that was
        // read as black.
        COLORREF colour = 77;
        EXPECT_EQ(ReadSurfaceColor("C", c.key, &colour), c.result) << c.key;
        EXPECT_EQ(colour, c.expect) << c.key;
    }
}

TEST_F(OlderControlsTest, CopyDibRectRefusesRectanglesOutsideTheSource) {
    CDIB source;
    ASSERT_TRUE(source.CreateBitmap(16, 16, 3));
    struct Case {
        RECT r;
        int result;
    } cases[] = {{{0, 0, 16, 16}, 1}, {{0, 0, 17, 16}, 0}, {{-1, 0, 4, 4}, 0}, {{4, 4, 2, 8}, 0}, {{2, 3, 10, 9}, 1}};
    for (const Case& c : cases) {
        CDIB target;
        EXPECT_EQ(CopyDibRect(&target, &source, c.r.left, c.r.top, c.r.right, c.r.bottom), c.result);
        if (c.result) {
            EXPECT_EQ(target.GetWidth(), c.r.right - c.r.left);
        }
    }
    CDIB target;
    EXPECT_EQ(CopyDibRect(&target, nullptr, 0, 0, 1, 1), 0);
}

TEST_F(OlderControlsTest, FaderWithAMissingBitmapResourceIsNotCreatedAndPaintsNothing) {
    HWND item = pw::CreateWindowEx(0, "Static", "", pw::WS_CHILD | pw::WS_VISIBLE, 10, 10, 200, 30, parent, 5);
    pw::InvalidateRect(item, nullptr, true);
    harness.Paint();
    // Taken from the bare static control before the fader is attached, in the middle of its 200 x
    // 30 area where a painted fader would show.
    const COLORREF before = harness.Pixel(item, 100, 15);
    KV_Fader fader;
    fader.Attach(item);
    // 9999 names no bitmap. One missing bitmap must fail the whole creation and leave the object
    // uncreated, so that later paints do not use half a set.
    EXPECT_EQ(fader.Create(5, 100, 0, 0, 10, parent, 2402, 0, 9999, 0x1, 0, static_cast<COLORREF>(-1)), 0);
    EXPECT_FALSE(fader.IsCreated());
    pw::InvalidateRect(item, nullptr, false);
    harness.Paint();
    EXPECT_EQ(harness.Pixel(item, 100, 15), before);
    // With every bitmap present it is created and paints its handle.
    EXPECT_EQ(fader.Create(5, 100, 0, 0, 10, parent, 2402, 2403, 2401, 0x1, 0, static_cast<COLORREF>(-1)), 1);
}

TEST_F(OlderControlsTest, KnobWithoutARangeDrawsThePointerAtTheStart) {
    HWND item = pw::CreateWindowEx(0, "Static", "", pw::WS_CHILD | pw::WS_VISIBLE, 10, 10, 48, 48, parent, 6);
    CVekKnob knob;
    knob.Attach(item);
    struct Case {
        int maximum, pos;
        double angle;
    } cases[] = {{0, 0, 30}, {0, 12, 30}, {400, 0, 30}, {400, 400, 330}, {400, 200, 180}};
    for (const Case& c : cases) {
        knob.Setup(6, c.maximum, 0, 0, c.pos, parent, 0x24);
        EXPECT_DOUBLE_EQ(knob.PointerAngle(), c.angle) << c.maximum << " " << c.pos;
        pw::InvalidateRect(item, nullptr, true);
        harness.Paint();  // no division by the maximum
    }
    // One wheel notch over a knob at 395 with maximum 400 gives 400.
    knob.Setup(6, 400, 0, 0, 395, parent, 0x24);
    // The forwarded message carries the wheel delta directly in wParam, unlike WM_MOUSEWHEEL,
    // which has it in the high word. 120 is the standard delta of one notch.
    pw::SendMessage(item, kMsgForwardedWheel, 120, 0);
    EXPECT_EQ(knob.GetPos(), 400);
}

TEST_F(OlderControlsTest, ReversedVerticalSliderReportsTheNegatedSwappedPair) {
    ZN_Slider slider;
    ASSERT_TRUE(slider.CreateWindowAt(parent, RECT{10, 10, 30, 210}, 7));
    slider.SetVertical(true);
    slider.SetBounds(0, 100);
    slider.SetRange(20, 60);
    slider.SetReversed(true);
    double lo = 0, hi = 0;
    // The caller must get back its own pair in its own order, although the slider holds the
    // negated and swapped one, -60..-20 within -100..0.
    slider.GetRange(&lo, &hi);
    EXPECT_DOUBLE_EQ(lo, 20);
    EXPECT_DOUBLE_EQ(hi, 60);
    harness.Paint();
    // Stored reversed: the caller's larger value (60) lies towards the start of the bar, at the top.
    EXPECT_LT(slider.LowThumb().top, slider.HighThumb().top);
    // The low thumb carries the stored -60, which lies (-60 + 100) / 100 = 40 percent along the
    // track. The caller's 60 therefore sits above its 20.
    const int topValuePx = slider.LowThumb().top;
    EXPECT_EQ(topValuePx, static_cast<int>(slider.TrackLength() * (-60.0 + 100.0) / 100.0 + 0.5));
}

TEST_F(OlderControlsTest, SliderBarDragZoomAndKeys) {
    ZN_Slider slider(false, false, false, true, false);
    ASSERT_TRUE(slider.CreateWindowAt(parent, RECT{10, 10, 230, 30}, 8));
    harness.Spy(parent);
    // Track length: 220 - 2 x 15 = 190 pixels for 0..190 (one unit a pixel).
    slider.SetBounds(0, 190);
    slider.SetRange(100, 140);
    harness.Paint();
    ASSERT_EQ(slider.TrackLength(), 190);
    // Dragging the bar far against the end keeps the width.
    const RECT lt = slider.LowThumb();
    // Five pixels past the low thumb is on the bar: the range of 40 units leaves 40 pixels between
    // the thumbs. Grabbing a thumb would move one end only.
    const POINT grab = harness.At(slider.Handle(), lt.right + 5, 10);
    harness.MouseDown(grab);
    // Unlimited, the move would take the range to 500..540. The high end stops at 190 and the low
    // end must stop with it at 150, or the bar would shrink.
    harness.MouseMove(POINT{grab.x + 400, grab.y});
    double lo = 0, hi = 0;
    slider.GetRange(&lo, &hi);
    EXPECT_DOUBLE_EQ(hi, 190);
    EXPECT_DOUBLE_EQ(hi - lo, 40);
    // The button is still down, so this continues the same drag towards the other end, where the
    // range must come to rest at 0..40 with its width unchanged.
    harness.MouseMove(POINT{grab.x - 800, grab.y});
    slider.GetRange(&lo, &hi);
    EXPECT_DOUBLE_EQ(lo, 0);
    EXPECT_DOUBLE_EQ(hi - lo, 40);
    harness.MouseUp(POINT{grab.x - 800, grab.y});
    const UINT rangeMsg = RangeChangedMessage();
    ASSERT_FALSE(harness.Log(rangeMsg).empty());
    // The reason in wParam tells the owner what moved the range: 3 for the bar drag here, and 0, 1
    // and 2 for low end, high end and both in the key cases below.
    EXPECT_EQ(harness.Log(rangeMsg).back().wParam, 3u);

    // Zoom on a range of one pixel: in leaves it, out widens it by 2 pixels at each end.
    struct Zoom {
        bool in;
        double lo, hi;
    } zooms[] = {{true, 50, 51}, {false, 48, 53}};
    for (const Zoom& z : zooms) {
        slider.SetRange(50, 51);
        if (z.in) slider.ZoomIn();
        else slider.ZoomOut();
        slider.GetRange(&lo, &hi);
        EXPECT_DOUBLE_EQ(lo, z.lo) << z.in;
        EXPECT_DOUBLE_EQ(hi, z.hi) << z.in;
    }

    // Keys: left Shift moves the low end, right Shift the high end, none both.
    pw::SetFocus(slider.Handle());
    struct Key {
        UINT vk;
        uint32_t mods;
        double lo, hi;
        WPARAM reason;
    } keys[] = {{pw::VK_RIGHT, pw::Harness::kShift, 51, 60, 0}, {pw::VK_RIGHT, pw::Harness::kRightShift, 50, 61, 1},
                {pw::VK_RIGHT, pw::Harness::kNone, 51, 61, 2},  {pw::VK_LEFT, pw::Harness::kShift, 49, 60, 0}};
    for (const Key& k : keys) {
        slider.SetRange(50, 60);
        // Cleared after SetRange and before the key, so the last logged message can only come from
        // the step under test.
        harness.ClearLog();
        harness.Key(k.vk, k.mods);
        slider.GetRange(&lo, &hi);
        EXPECT_DOUBLE_EQ(lo, k.lo) << k.mods;
        EXPECT_DOUBLE_EQ(hi, k.hi) << k.mods;
        ASSERT_FALSE(harness.Log(rangeMsg).empty());
        EXPECT_EQ(harness.Log(rangeMsg).back().wParam, k.reason);
    }
    // One end stepped against the other stops there: low never passes high.
    slider.SetRange(70, 70);
    // The step would put the low end at 71, past the high end at 70. It has to stop at 70 and not
    // push the other end along.
    harness.Key(pw::VK_RIGHT, pw::Harness::kShift);
    slider.GetRange(&lo, &hi);
    EXPECT_LE(lo, hi);
    EXPECT_DOUBLE_EQ(lo, 70);
    harness.Key(pw::VK_LEFT, pw::Harness::kRightShift);
    slider.GetRange(&lo, &hi);
    EXPECT_LE(lo, hi);
    EXPECT_DOUBLE_EQ(hi, 70);
    harness.StopSpy();
}

TEST_F(OlderControlsTest, SliderWithoutButtonBitmapsShowsNoButtons) {
    // The scratch directory holds no bitmaps, so loading the buttons fails. The folder is passed
    // with its closing backslash.
    ZN_Slider::SetButtonFolder(plat::os::ToWindowsPath(dir.Path()) + "\\");
    ZN_Slider slider;
    ASSERT_TRUE(slider.CreateWindowAt(parent, RECT{10, 10, 230, 30}, 9));
    EXPECT_FALSE(slider.LoadArrowButtons());
    // Called although loading failed: it must cope with the four buttons that have no windows and
    // must not create any.
    slider.ShowArrowButtons();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(slider.Button(i).Handle(), nullptr);
    // The thumbs keep the length of a slider with buttons: 3/8 of the height.
    harness.Paint();
    // The slider is 20 pixels high, and 20 x 3 / 8 in integers is 60 / 8 = 7.
    EXPECT_EQ(slider.LowThumb().right - slider.LowThumb().left, 20 * 3 / 8);
    // With the program's bitmaps the four buttons exist and the horizontal pair is shown.
    ZN_Slider::SetButtonFolder("");
    ZN_Slider withButtons;
    ASSERT_TRUE(withButtons.CreateWindowAt(parent, RECT{10, 40, 230, 60}, 10));
    ASSERT_TRUE(withButtons.LoadArrowButtons());
    withButtons.ShowArrowButtons();
    EXPECT_TRUE(pw::IsWindowVisible(withButtons.Button(0).Handle()));
    EXPECT_TRUE(pw::IsWindowVisible(withButtons.Button(1).Handle()));
    EXPECT_FALSE(pw::IsWindowVisible(withButtons.Button(2).Handle()));
}

TEST_F(OlderControlsTest, KeyboardLaneClickRule) {
    // Collects the selected notes in rising order over 0..127, so the result can be compared with
    // the expected lists directly.
    auto selectedNotes = [](const CZNKeybCtrl& k) {
        std::vector<int> out;
        for (int n = 0; n < 128; ++n)
            if (k.IsSelected(n)) out.push_back(n);
        return out;
    };
    // Without flags a click toggles the note. Flag 4 fills from the clicked note to the nearest
    // selected one, or selects just the note if there is none. Flag 8 steps by 12 from the note,
    // and its lists also hold an end of the keyboard that need not be an octave of it: 60 brings
    // 127 and 5 brings 0.
    struct Case {
        std::vector<int> before;
        int note, flags;
        std::vector<int> after;
    } cases[] = {
        {{}, 60, 0, {60}},
        {{60}, 60, 0, {}},
        {{}, 60, 4, {60}},
        {{50, 70}, 62, 4, {50, 62, 63, 64, 65, 66, 67, 68, 69, 70}},  // nearer above: 70 is 8 away, 50 is 12
        {{55, 65}, 60, 4, {55, 60, 61, 62, 63, 64, 65}},               // a tie takes the upper note
        {{}, 60, 8, {0, 12, 24, 36, 48, 60, 72, 84, 96, 108, 120, 127}},
        {{}, 5, 8, {0, 5, 17, 29, 41, 53, 65, 77, 89, 101, 113}},
        {{}, 125, 8, {5, 17, 29, 41, 53, 65, 77, 89, 101, 113, 125, 127}},
    };
    for (const Case& c : cases) {
        CZNKeybCtrl k;
        // The start selection is written straight into the array, since building it by clicks
        // would already use the rule under test.
        for (int n : c.before) k.selected[n] = 1;
        k.OnKeyClick(c.note, c.flags);
        EXPECT_EQ(selectedNotes(k), c.after) << c.note << " flags " << c.flags;
        // The update word is the same whether the click selected or cleared notes.
        EXPECT_EQ(k.updateWord, 0x2000u);
    }
}

TEST_F(OlderControlsTest, SubFormCollectionShowsOneFormAtATime) {
    CSubFormCollection forms;
    RECT host{};
    pw::GetWindowRect(parent, &host);
    // The area is given in screen coordinates taken from the parent, and the window rectangles
    // compared below are screen coordinates too.
    forms.left = host.left + 40, forms.top = host.top + 30, forms.right = host.right, forms.bottom = host.bottom;
    // An empty collection has nothing to show and must say so. A null form is refused and not
    // stored, which is why the first real form later gets index 0.
    EXPECT_FALSE(forms.ShowForm(0));
    EXPECT_FALSE(forms.AddForm(nullptr, kOlderPage1, parent));
    auto* first = new pw::DialogWindow(kOlderPage1, parent);
    auto* second = new pw::DialogWindow(kOlderPage2, parent);
    ASSERT_TRUE(forms.AddForm(first, kOlderPage1, parent));
    ASSERT_TRUE(forms.AddForm(second, kOlderPage2, parent));
    RECT r{};
    pw::GetWindowRect(first->Handle(), &r);
    EXPECT_EQ(r.left, host.left + 40);
    EXPECT_EQ(r.top, host.top + 30);
    // -1 on a fresh collection shows the first form; a second call keeps it.
    EXPECT_TRUE(forms.ShowForm(-1));
    EXPECT_TRUE(pw::IsWindowVisible(first->Handle()));
    EXPECT_TRUE(forms.ShowForm(-1));
    EXPECT_TRUE(pw::IsWindowVisible(first->Handle()));
    // Showing a form hides the one shown before it; the caller does not have to do that.
    EXPECT_TRUE(forms.ShowForm(1));
    EXPECT_FALSE(pw::IsWindowVisible(first->Handle()));
    EXPECT_TRUE(pw::IsWindowVisible(second->Handle()));
    // Index 2 equals the number of forms, the first one past the end, so it is refused, and GetAt
    // gives null for it.
    EXPECT_FALSE(forms.ShowForm(2));
    EXPECT_EQ(forms.GetAt(1), second);
    EXPECT_EQ(forms.GetAt(2), nullptr);
}

TEST_F(OlderControlsTest, SliderDoubleClickTogglesTheWholeExtent) {
    ZN_Slider slider;
    ASSERT_TRUE(slider.CreateWindowAt(parent, RECT{10, 10, 230, 30}, 11));
    slider.SetBounds(0, 190);
    slider.SetRange(40, 120);
    harness.Paint();
    // A point on the bar, ten pixels past the low thumb; the 80 units of range leave ample space
    // before the high thumb.
    const POINT bar = harness.At(slider.Handle(), slider.LowThumb().right + 10, 10);
    double lo = 0, hi = 0;
    harness.DoubleClick(bar);
    slider.GetRange(&lo, &hi);
    EXPECT_DOUBLE_EQ(lo, 0);
    EXPECT_DOUBLE_EQ(hi, 190);
    // Without the pause the next press could be counted together with the double click just made.
    // The paint then lays out the widened range.
    harness.Advance(1000);
    harness.Paint();
    // The point is computed again because the low thumb has moved to the start. This second double
    // click has to bring back the remembered 40..120 and not some default range.
    harness.DoubleClick(harness.At(slider.Handle(), slider.LowThumb().right + 10, 10));
    slider.GetRange(&lo, &hi);
    EXPECT_DOUBLE_EQ(lo, 40);
    EXPECT_DOUBLE_EQ(hi, 120);
}

namespace {
// Pages log while they are being destroyed, so the list must outlive them and cannot be a member
// of a page or frame. The test clears it before each phase, so each comparison covers one phase.
std::vector<std::string> gPageEvents;

// Each hook of the base class only notes its name and page id, which turns the order of the
// frame's calls into a list of strings. The id is kept in a member of its own for use up to the
// last hook.
class LoggingPage : public TStackedPageBeauty {
public:
    LoggingPage(int id, HWND parent) : TStackedPageBeauty(id, parent), id_(id) {}
    void OnPageShown() override { gPageEvents.push_back("shown " + std::to_string(id_)); }
    void OnPageHidden() override { gPageEvents.push_back("hidden " + std::to_string(id_)); }
    void OnPageCreated() override { gPageEvents.push_back("created " + std::to_string(id_)); }
    void OnPageDestroying() override { gPageEvents.push_back("destroying " + std::to_string(id_)); }

private:
    int id_;
};

class LoggingFrame : public TStackedDialogBeauty {
public:
    LoggingFrame() : TStackedDialogBeauty(kOgPlaceholder, kOlderGalleryTemplate, nullptr) {}

protected:
    // The frame asks for its pages through this hook. The frame's handle becomes the page's
    // parent, so pages can be added only once the frame's window exists.
    TStackedPageBeauty* CreatePage(int id) override { return new LoggingPage(id, Handle()); }
    void OnPageVisibilityChanged(int id, int shown) override {
        gPageEvents.push_back("visibility " + std::to_string(id) + " " + std::to_string(shown));
    }
    // The base class runs first, on a dialog that already has its window and controls. Pages are
    // added here and not in the constructor because CreatePage needs the handle and the pages are
    // placed by the placeholder control.
    bool OnInitDialog() override {
        TStackedDialogBeauty::OnInitDialog();
        AddPage(kOlderPage1);
        AddPage(kOlderPage2);
        return true;
    }
};
}  // namespace

TEST_F(OlderControlsTest, StackedFrameCreatesShowsAndDestroysItsPagesInOrder) {
    gPageEvents.clear();
    LoggingFrame frame;
    ASSERT_TRUE(frame.Create());
    // Adding pages creates them at once but shows none of them.
    EXPECT_EQ(gPageEvents, (std::vector<std::string>{"created 7911", "created 7912"}));
    // The pages lie at the placeholder's place.
    RECT page{}, holder{};
    pw::GetWindowRect(frame.FindPage(kOlderPage1)->page->Handle(), &page);
    pw::GetWindowRect(pw::GetDlgItem(frame.Handle(), kOgPlaceholder), &holder);
    EXPECT_EQ(page.left, holder.left);
    EXPECT_EQ(page.top, holder.top);
    // This style lets the Tab key move from the frame into the controls of its child pages.
    EXPECT_TRUE(pw::GetWindowLongPtr(frame.Handle(), pw::GWL_EXSTYLE) & pw::WS_EX_CONTROLPARENT);
    gPageEvents.clear();
    frame.ShowNextPage();  // none shown: the last page
    // The old page is hidden, and its visibility change reported, before the new one is shown, so
    // two pages are never up together. On each page its own hook comes before the frame's.
    frame.ShowPreviousPage();
    EXPECT_EQ(gPageEvents, (std::vector<std::string>{"shown 7912", "visibility 7912 1", "hidden 7912", "visibility 7912 0",
                                                     "shown 7911", "visibility 7911 1"}));
    gPageEvents.clear();
    // Pages go in the order they were added, each hidden before it is destroyed. Page 7912 gets
    // the hidden call even though it was not showing, so a page's hidden hook must bear being
    // called twice.
    frame.DestroyWindow();
    EXPECT_EQ(gPageEvents, (std::vector<std::string>{"hidden 7911", "destroying 7911", "hidden 7912", "destroying 7912"}));
}

TEST_F(OlderControlsTest, WheelOverNoWindowSendsNothingAndIsAnswered) {
    CBeautyDialog dialog(kFreehandGalleryTemplate, nullptr, kBeautyStyle);
    ASSERT_TRUE(dialog.Create());
    // Far outside the windows made here, so the search for a window under the pointer finds none.
    // The message must still be answered with 1 and nothing may be forwarded.
    pw::SetCursorPos(5000, 5000);
    harness.Spy();
    const LRESULT r = pw::SendMessage(dialog.Handle(), pw::WM_MOUSEWHEEL, pw::MAKEWPARAM(0, 120), 0);
    EXPECT_EQ(r, 1);
    EXPECT_TRUE(harness.Log(kMsgForwardedWheel).empty());
    harness.StopSpy();
    dialog.DestroyWindow();
}

TEST_F(OlderControlsTest, ButtonCaptionTooWideEndsInDotsAfterAtLeastThreeCharacters) {
    KV_UniButton button;
    pg::HDC dc = pg::CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    const std::string words = "Move object(s) right";
    // Measured with the same device context that FitText gets, so the widths in the cases and the
    // checks below use one font.
    const int whole = dc->GetTextExtent(words).cx;
    ASSERT_GT(whole, 40);
    struct Case {
        std::string text;
        int width;
        bool dotted;
    } cases[] = {
        {words, whole * 2, false},  // fits: unchanged
        {words, whole / 2, true},   // a multi-word caption ends in dots on its one line
        {words, 1, true},           // nothing fits: three characters stay before the dots
        {"Play", 1, true},
        {"Ab", 1, false},           // too short to shorten
    };
    for (const Case& c : cases) {
        const std::string fitted = button.FitText(dc, c.text, c.width);
        // Either the text fits or, like the two letters of Ab, it cannot be cut without going
        // below three characters. It then comes back whole, even if it is wider than the space.
        if (!c.dotted) {
            EXPECT_EQ(fitted, c.text) << c.text << " " << c.width;
            continue;
        }
        // Three kept characters and three dots are the least a shortened caption can have; below
        // that the substr calls would not make sense.
        ASSERT_GE(fitted.size(), 6u) << c.text << " " << c.width;
        EXPECT_EQ(fitted.substr(fitted.size() - 3), "...") << c.text;
        const std::string kept = fitted.substr(0, fitted.size() - 3);
        EXPECT_GE(kept.size(), 3u) << c.text;
        EXPECT_EQ(c.text.compare(0, kept.size(), kept), 0) << fitted;
        EXPECT_EQ(fitted.find('\n'), std::string::npos);
        // Shortened only as far as needed: one more character would not fit.
        if (kept.size() > 3) {
            EXPECT_LE(dc->GetTextExtent(fitted).cx, static_cast<int>(std::lround(0.95 * c.width))) << fitted;
            EXPECT_GT(dc->GetTextExtent(c.text.substr(0, kept.size() + 1) + "...").cx,
                      static_cast<int>(std::lround(0.95 * c.width)))
                << fitted;
        }
    }
    EXPECT_EQ(button.FitText(dc, words, 1), "Mov...");
    pg::DeleteDC(dc);
}

// A caption's '&' marks its mnemonic as on a Windows button: the '&' is not drawn and
// the letter after it is underlined; "&&" draws one '&'. The painted glyphs are the
// shown text's own, centred as it is; the only further ink is the underline, under
// the mnemonic letter.
TEST_F(OlderControlsTest, ButtonCaptionDrawsItsMnemonicUnderlinedWithoutTheAmpersand) {
    constexpr int kW = 140, kH = 24;
    CDIB face;
    ASSERT_TRUE(face.CreateBitmap(kW, kH, 3));
    // Ink is counted as any pixel that is not white, so the button's face has to be plain white.
    face.AdjustColors(3, pg::RGB(0, 0, 0), pg::RGB(255, 255, 255));
    // The ink (non-white pixels) of a button painting `caption`.
    auto buttonInk = [&](const std::string& caption) {
        KV_UniButton button;
        // The images and the caption are set before the window is created. Each call builds and
        // destroys its own button, so no earlier picture can remain under the next one.
        button.SetupFromDibs(7001, &face, nullptr, caption.c_str(), 0, nullptr, nullptr, nullptr, 0, 0, kW, kH, nullptr);
        button.Create(0, "Static", "", pw::WS_CHILD | pw::WS_VISIBLE, 0, 0, kW, kH, parent, 7001);
        harness.Paint();
        std::vector<std::vector<bool>> ink(kH, std::vector<bool>(kW));
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) ink[y][x] = harness.Pixel(button.Handle(), x, y) != pg::RGB(255, 255, 255);
        pw::DestroyWindow(button.Handle());
        return ink;
    };
    struct Case {
        std::string caption, shown;
        int mnemonic;  // index in `shown` of the underlined letter, -1 for none
    } cases[] = {
        {"&Save", "Save", 0}, {"&OK", "OK", 0}, {"Play / S&top", "Play / Stop", 7}, {"A&&B", "A&B", -1},
        {"Plain", "Plain", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        const auto got = buttonInk(c.caption);
        // Here the shown text cannot serve as the reference caption: given to a button, A&B would
        // itself be read as a mnemonic on B. The width of the ink is compared with that of AB
        // instead.
        if (c.shown == "A&B") {
            // The doubled '&' draws one '&': wider than "AB" alone.
            const auto ab = buttonInk("AB");
            // Left starts at the full width and right at -1, so the first ink pixel found replaces
            // both.
            int left = kW, right = -1, abLeft = kW, abRight = -1;
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    if (got[y][x]) left = std::min(left, x), right = std::max(right, x);
                    if (ab[y][x]) abLeft = std::min(abLeft, x), abRight = std::max(abRight, x);
                }
            EXPECT_GT(right - left, abRight - abLeft + 4);
            continue;
        }
        // The shown text without marks, as the button paints it.
        const auto plain = buttonInk(c.shown);
        int plainInk = 0;
        for (const auto& row : plain)
            for (bool b : row) plainInk += b;
        // Guards against a button that painted no text at all: two blank pictures would agree in
        // everything that follows.
        ASSERT_GT(plainInk, 20);
        int extra = 0, extraLeft = kW, extraRight = -1, missing = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // Compares the pictures pixel by pixel in both directions. A glyph pixel that is
                // gone means the text moved or changed; an added one can only be the underline,
                // whose left and right ends are noted.
                missing += plain[y][x] && !got[y][x];
                if (got[y][x] && !plain[y][x]) ++extra, extraLeft = std::min(extraLeft, x), extraRight = std::max(extraRight, x);
            }
        EXPECT_EQ(missing, 0);  // the same glyphs at the same place: no '&' drawn, no shift
        if (c.mnemonic < 0) {
            EXPECT_EQ(extra, 0);
            continue;
        }
        EXPECT_GT(extra, 0);  // the underline
        // Under the mnemonic letter only: within its advance, of a width near it.
        int plainLeft = kW;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if (plain[y][x]) plainLeft = std::min(plainLeft, x);
        pg::HDC dc = pg::CreateCompatibleDC(nullptr);
        pg::LOGFONT lf{};
        lf.lfHeight = 14;
        lf.lfWeight = 400;
        std::strcpy(lf.lfFaceName, "Arial");
        const pg::HFONT font = pg::CreateFontIndirect(&lf);
        const pg::HFONT oldFont = dc->SelectObject(font);
        // The width of the text before the letter gives the underline's offset, and the letter's
        // own width gives its length. For &Save the first is 0, so the line starts with the text.
        const int before = dc->GetTextExtent(c.shown.substr(0, static_cast<size_t>(c.mnemonic))).cx;
        const int letter = dc->GetTextExtent(c.shown.substr(static_cast<size_t>(c.mnemonic), 1)).cx;
        // A font must not be deleted while it is selected into a device context, so the old one
        // goes back first.
        dc->SelectObject(oldFont);
        pg::DeleteObject(font);
        pg::DeleteDC(dc);
        // Three pixels of play on each side allow for glyph ink that does not start or end exactly
        // at the measured advance.
        EXPECT_GE(extraLeft, plainLeft + before - 3);
        EXPECT_LE(extraRight, plainLeft + before + letter + 3);
    }
}

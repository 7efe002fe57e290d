// The library controls driven through the harness in a skinned host dialog:
// static marquee, frame rings, edit keys, drags and notifications, buttons,
// faders and the knob, with a message spy where the messages are the behaviour.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ui/controls/HostTemplate.h"
#include "platform/gfx/DC.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/backend/Harness.h"
#include "ui/controls/dialog/BK_BeautyDialog.h"
#include "ui/controls/display/BK_ColorFrame.h"
#include "ui/controls/input/BK_Edit.h"
#include "ui/controls/input/BK_Fader.h"
#include "ui/controls/input/BK_Knob.h"
#include "ui/controls/display/BK_Static.h"
#include "ui/controls/input/BK_UniButton.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {

// One notification as the host received it. The fields are filled differently per message: a
// command carries id and code with value 0, a scroll carries the scroll code and the position, and
// a knob message carries id and value with code 0. The time comes from the harness clock, so tests
// can measure the gaps between messages.
struct Record {
    UINT msg;
    int id;
    int code;
    int value;
    uint32_t time;
};

pw::DialogTemplate HostTemplate(const std::vector<pw::DialogItem>& items) { return qortest::HostTemplate(items, 400, 300); }

// The caption stays empty because the controls get their text through Setup or Init after they
// have been attached to the item.
pw::DialogItem Item(const char* cls, int id, int x, int y, int w, int h, uint32_t style = 0) {
    return pw::MakeDialogItem(cls, id, "", style, x, y, w, h);
}

// A skinned host that records what its controls tell it.
class Host : public CBK_BeautyDialog {
public:
    // The dialog is created inside the constructor so that Handle() and the items exist as soon as
    // a test calls SubclassDlgItem. The records vector is already constructed when this body runs,
    // so messages arriving during creation can be stored; tests clear it before they count.
    explicit Host(const std::vector<pw::DialogItem>& items) : CBK_BeautyDialog(HostTemplate(items), nullptr) {
        Create();
        ApplySkin(58, pg::RGB(30, 34, 41), nullptr, nullptr, nullptr);
    }
    std::vector<Record> records;
    // All three keys must match; value and time are ignored.
    int Count(UINT msg, int id, int code) const {
        int n = 0;
        for (auto& r : records) n += r.msg == msg && r.id == id && r.code == code;
        return n;
    }

protected:
    // The base class gets the command first, so only commands it did not claim are recorded. Both
    // paths return true.
    bool OnCommand(int id, int code, HWND control) override {
        if (CBK_BeautyDialog::OnCommand(id, code, control)) return true;
        records.push_back({pw::WM_COMMAND, id, code, 0, pw::ClockNow()});
        return true;
    }
    // Scroll and knob messages end here and never reach the base class; everything else is passed
    // on unchanged.
    intptr_t OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) override {
        if (msg == pw::WM_VSCROLL || msg == pw::WM_HSCROLL) {
            // The sender's id is recovered from the window handle in lParam. The position is the
            // high word, which is unsigned, so the cast to int16_t restores the sign: 0xFFFB is
            // stored as -5 and not as 65531.
            records.push_back({msg, pw::GetDlgCtrlID(reinterpret_cast<HWND>(l)), pw::LOWORD(w), static_cast<int16_t>(pw::HIWORD(w)),
                               pw::ClockNow()});
            *handled = true;
            return 0;
        }
        if (msg == kMsgKnobChanged) {
            records.push_back({msg, static_cast<int>(w), 0, static_cast<int>(l), pw::ClockNow()});
            *handled = true;
            return 0;
        }
        return CBK_BeautyDialog::OnMessage(msg, w, l, handled);
    }
};

// Counts what a listener hears, apart from the parent's EN_CHANGE, so a test can tell the two
// notification paths from each other.
struct EditCounter : CBK_EditListener {
    int changes = 0;
    void OnEditChange(CBK_ControlEvent&) override { ++changes; }
};

CBK_DIB Solid(int w, int h, COLORREF c) {
    CBK_DIB d;
    d.Create(w, h, 24, 0);
    d.FillRectColor(RECT{0, 0, w, h}, c);
    return d;
}

class ControlsTest : public ::testing::Test {
protected:
    // The reset runs on both sides of each test because calls such as SetKnobMode name no control
    // and so act beyond a single object. Host and controls are locals of the test body and are
    // gone before TearDown; tests declare the host first, so its controls are destroyed before it.
    void SetUp() override { ResetControlLibrary(); }
    void TearDown() override { ResetControlLibrary(); }
    pw::Harness harness;
};

}  // namespace

TEST_F(ControlsTest, MarqueeStandsTwoSecondsThenScrollsAndReentersFromTheRight) {
    Host host({Item("Static", 10, 10, 10, 20, 20)});
    CBK_Static label;
    ASSERT_TRUE(label.SubclassDlgItem(10, host.Handle()));
    const char* text = "A marquee label whose text is much wider than the little field it lives in";
    label.Setup(10, text, 14, pg::RGB(200, 200, 200), 0x40 | 0x80, nullptr, nullptr);
    const int tw = label.TextWidth();
    // Keeps the field width used below, tw - 100, above 50 pixels.
    ASSERT_GT(tw, 150);
    // The field is made exactly 100 pixels narrower than the text, which forces scrolling and
    // fixes the offset expected at re-entry. Setup then runs again at the new width.
    pw::SetWindowPos(label.Handle(), nullptr, 0, 0, tw - 100, 20, pw::SWP_NOMOVE | pw::SWP_NOZORDER);
    label.Setup(10, text, 14, pg::RGB(200, 200, 200), 0x40 | 0x80, nullptr, nullptr);
    ASSERT_EQ(label.TextWidth(), tw);
    // The label stands still for the full 2000 ms. The first one-pixel step falls within the next
    // 10 ms, and after that there is one step per 30 ms.
    harness.Advance(2000);
    EXPECT_EQ(label.ScrollOffset(), 0);
    harness.Advance(10);
    EXPECT_EQ(label.ScrollOffset(), 1);
    harness.Advance(30);
    EXPECT_EQ(label.ScrollOffset(), 2);
    // The offset is 2 here, so tw - 2 more steps bring it to tw, where the whole text has left the
    // field. It then jumps to minus the field width. With tw = 300 and a field of 200, 298 steps
    // lead to -200 and the next one to -199, without a second pause.
    harness.Advance(30 * static_cast<uint32_t>(tw - 2));
    EXPECT_EQ(label.ScrollOffset(), -(tw - 100));  // back at the right edge
    harness.Advance(30);
    EXPECT_EQ(label.ScrollOffset(), -(tw - 100) + 1);  // and moving at once
}

TEST_F(ControlsTest, FrameEdgeRingsFromTheOutsideIn) {
    CBK_ColorFrame frame;
    frame.SetFrameStyle(0x8);
    // Each index gets its own colour, for example 5 gives (100, 5, 0) and 9 gives (180, 9, 0), so
    // a ring drawn with the wrong index is noticed.
    for (int i = 5; i <= 9; ++i) frame.SetColor(i, pg::RGB(i * 20, i, 0));
    pg::Bitmap bm(40, 40);
    bm.surface.Fill(pg::RGB(1, 2, 3));
    pg::DC dc;
    dc.SelectObject(&bm);
    // The numbers are left, top, right and bottom. The five rings lie outside that rectangle:
    // columns 5 to 9 on the left and 30 to 34 on the right.
    frame.Draw(&dc, 10, 10, 30, 30, 0x200 | 0x1, true);
    // Colour indices from the outermost ring inwards. The right side is the left side's list
    // reversed, so ring 0 uses colour 6 at column 5 and colour 9 at column 34, while the middle
    // ring has colour 5 on both sides.
    const int topLeft[5] = {6, 7, 5, 8, 9}, bottomRight[5] = {9, 8, 5, 7, 6};
    for (int ring = 0; ring < 5; ++ring) {
        SCOPED_TRACE(ring);
        EXPECT_EQ(bm.surface.GetColor(5 + ring, 20), frame.GetColor(topLeft[ring]));
        EXPECT_EQ(bm.surface.GetColor(34 - ring, 20), frame.GetColor(bottomRight[ring]));
    }
    // Column 4 is just outside the outermost ring and column 10 is the first inside the rectangle;
    // both must keep the background.
    EXPECT_EQ(bm.surface.GetColor(4, 20), pg::RGB(1, 2, 3));
    EXPECT_EQ(bm.surface.GetColor(10, 20), pg::RGB(1, 2, 3));
    // Takes the bitmap out of the DC before the two go out of scope. The cast gives the null a
    // handle type for the overloaded call.
    dc.SelectObject(static_cast<pg::HBITMAP>(nullptr));
}

TEST_F(ControlsTest, EditKeysStepByModifiers) {
    Host host({Item("Edit", 20, 10, 10, 120, 20, pw::WS_TABSTOP)});
    CBK_Edit edit;
    ASSERT_TRUE(edit.SubclassDlgItem(20, host.Handle()));
    // Step 1, maximum 100, minimum -100.
    edit.Init(1.0f, 100.0f, -100.0f, 0x0400, nullptr, 0);
    struct Case {
        UINT key;
        uint32_t mods;
        const char* expect;
    };
    // An arrow key moves by one step, by ten with Ctrl and by a tenth with Shift. The page keys
    // already move by ten steps, and Shift does not reduce that: Page Down with Shift still gives
    // -10.00.
    const Case cases[] = {{pw::VK_UP, pw::Harness::kNone, "1.00"},   {pw::VK_UP, pw::Harness::kCtrl, "10.00"},
                          {pw::VK_UP, pw::Harness::kShift, "0.10"},  {pw::VK_PRIOR, pw::Harness::kNone, "10.00"},
                          {pw::VK_DOWN, pw::Harness::kNone, "-1.00"}, {pw::VK_NEXT, pw::Harness::kShift, "-10.00"}};
    pw::SetFocus(edit.Handle());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expect);
        // Every case starts from zero, so the expected text is the size of that one change and
        // results do not add up.
        edit.SetValue(0.0f, nullptr, false);
        harness.KeyDown(c.key, c.mods);
        harness.KeyUp(c.key);
        EXPECT_EQ(pw::GetWindowString(edit.Handle()), c.expect);
        EXPECT_EQ(edit.changeCause, 0x100000);
    }
    // A comma typed in numeric mode becomes a point.
    pw::SendMessage(edit.Handle(), pw::EM_SETSEL, 0, -1);
    harness.Text("1,5");
    EXPECT_EQ(pw::GetWindowString(edit.Handle()), "1.5");
    EXPECT_FLOAT_EQ(edit.GetValue(0, 0), 1.5f);
    // A text shown instead of the number; the value stays the stored one.
    edit.SetValue(7.0f, "off", false);
    EXPECT_EQ(pw::GetWindowString(edit.Handle()), "off");
    EXPECT_FLOAT_EQ(edit.GetValue(0, 0), 7.0f);
    // Increase at the maximum stays there; formats that could read past the value are refused.
    edit.SetValue(100.0f, nullptr, false);
    harness.KeyDown(pw::VK_UP);
    EXPECT_EQ(pw::GetWindowString(edit.Handle()), "100.00");
    // The edit formats a single floating-point value. "%s" would take it for a pointer and the
    // extra "%d" would read an argument that was not passed, whereas "%.1f dB" has one matching
    // conversion.
    edit.SetFormat("%s");
    edit.SetFormat("%.1f dB and %d");
    edit.SetFormat("%.1f dB");
    EXPECT_STREQ(edit.GetFormat(), "%.1f dB");
}

TEST_F(ControlsTest, EditDeferredAndSilencedNotifications) {
    Host host({Item("Edit", 20, 10, 10, 120, 20, pw::WS_TABSTOP), Item("Static", 21, 10, 60, 20, 20)});
    CBK_Edit edit;
    ASSERT_TRUE(edit.SubclassDlgItem(20, host.Handle()));
    // With 0x0040 added to the flags, the parent's EN_CHANGE is deferred and a burst of changes is
    // merged into one message.
    edit.Init(1.0f, 100.0f, -100.0f, 0x0400 | 0x0040, nullptr, 0);
    EditCounter counter;
    edit.AddListener(&counter);
    // The focus starts on the other item, so the wheel is aimed at the edit by cursor position.
    // Clearing the records afterwards drops whatever creation and the focus change sent.
    pw::SetFocus(pw::GetDlgItem(host.Handle(), 21));
    harness.Pump();
    host.records.clear();
    const POINT at = harness.Centre(edit.Handle());
    for (int i = 0; i < 3; ++i) {
        harness.Wheel(at, 1);
        harness.Advance(10);
    }
    // The text follows each notch at once, although the parent has heard nothing 30 ms after the
    // first one. By 90 ms exactly one notification has arrived for all three.
    EXPECT_EQ(pw::GetWindowString(edit.Handle()), "3.00");
    EXPECT_EQ(host.Count(pw::WM_COMMAND, 20, pw::EN_CHANGE), 0);
    harness.Advance(60);
    EXPECT_EQ(host.Count(pw::WM_COMMAND, 20, pw::EN_CHANGE), 1);
    EXPECT_EQ(edit.changeCause, 0x200000);
    // With 0x8000 the parent hears nothing while listeners still do.
    edit.SetFlags(0x0400 | 0x8000, 0);
    host.records.clear();
    counter.changes = 0;
    harness.KeyDown(pw::VK_UP);
    EXPECT_EQ(counter.changes, 1);
    EXPECT_EQ(host.Count(pw::WM_COMMAND, 20, pw::EN_CHANGE), 0);
    // Typing still reaches the parent through the edit's own notification.
    edit.SetFlags(0x0400, 0);
    harness.Text("5");
    EXPECT_GE(host.Count(pw::WM_COMMAND, 20, pw::EN_CHANGE), 1);
}

TEST_F(ControlsTest, EditDragStepsOnePerTenPixels) {
    Host host({Item("Edit", 20, 10, 100, 120, 20, pw::WS_TABSTOP)});
    CBK_Edit edit;
    ASSERT_TRUE(edit.SubclassDlgItem(20, host.Handle()));
    // A step of 0.5 separates the number of steps from the change in value.
    edit.Init(0.5f, 100.0f, -100.0f, 0x0400, nullptr, 0);
    struct Case {
        int dy;
        const char* expect;
    };
    // Only whole tens of pixels count, and moving up increases the value. A drag of -25 gives two
    // steps of 0.5, so 1.00, with 5 pixels left over; -9 gives no step; 25 gives two steps down.
    for (const Case& c : {Case{-25, "1.00"}, Case{-9, "0.00"}, Case{25, "-1.00"}}) {
        SCOPED_TRACE(c.dy);
        edit.SetValue(0.0f, nullptr, false);
        const POINT p = harness.Centre(edit.Handle());
        harness.MouseDown(p);
        harness.MouseMove(POINT{p.x, p.y + c.dy});
        harness.MouseUp(POINT{p.x, p.y + c.dy});
        EXPECT_EQ(pw::GetWindowString(edit.Handle()), c.expect);
    }
}

TEST_F(ControlsTest, ToggleDraggedOutKeepsItsStateAndSendsNoClick) {
    Host host({Item("Static", 30, 10, 10, 80, 24)});
    CBK_UniButton button;
    ASSERT_TRUE(button.SubclassDlgItem(30, host.Handle()));
    button.Setup(30, "Bypass", 0x1, 0);
    const POINT p = harness.Centre(button.Handle());
    harness.MouseDown(p);
    EXPECT_TRUE(button.State() & 0x10);
    // The target lies well beyond the 80 pixel button, yet the button must still follow the mouse
    // while it is held.
    harness.MouseMove(POINT{p.x + 200, p.y});
    EXPECT_FALSE(button.State() & 0x10);  // the pressed look follows the cursor
    harness.MouseUp(POINT{p.x + 200, p.y});
    EXPECT_FALSE(button.GetCheck());
    // The press is reported as soon as the mouse goes down. The release and the click are reported
    // only if the mouse comes up inside, and only then does the toggle change.
    EXPECT_EQ(host.Count(pw::WM_COMMAND, 30, kBtnPressed), 1);
    EXPECT_EQ(host.Count(pw::WM_COMMAND, 30, kBtnReleased), 0);
    EXPECT_EQ(host.Count(pw::WM_COMMAND, 30, pw::BN_CLICKED), 0);
    harness.Click(p);
    EXPECT_TRUE(button.GetCheck());
    // The counts run over the whole test, so 1 here means that the complete click sent the message
    // and the earlier drag did not.
    EXPECT_EQ(host.Count(pw::WM_COMMAND, 30, kBtnReleased), 1);
    EXPECT_EQ(host.Count(pw::WM_COMMAND, 30, pw::BN_CLICKED), 1);
}

TEST_F(ControlsTest, AutoRepeatIntervalsShrink) {
    Host host({Item("Static", 31, 10, 10, 80, 24)});
    CBK_UniButton button;
    ASSERT_TRUE(button.SubclassDlgItem(31, host.Handle()));
    button.Setup(31, "+", 0x4000, 0);
    const POINT p = harness.Centre(button.Handle());
    harness.MouseDown(p);
    // The first interval is measured from the press. Clearing the records removes what the press
    // itself sent, leaving only the repeats.
    const uint32_t start = pw::ClockNow();
    host.records.clear();
    // Long enough for the 14 intervals checked below, which add up to 1989 ms.
    harness.Advance(3000);
    std::vector<uint32_t> ticks;
    for (auto& r : host.records)
        if (r.msg == pw::WM_COMMAND && r.id == 31 && r.code == 0) ticks.push_back(r.time);
    ASSERT_GE(ticks.size(), 14u);
    std::vector<uint32_t> intervals{ticks[0] - start};
    for (size_t i = 1; i < 14; ++i) intervals.push_back(ticks[i] - ticks[i - 1]);
    // Each repeat comes 1 ms sooner than the one before. After ten intervals, from 160 down to
    // 151, the delay drops to 110 and goes on shrinking by 1 ms.
    const std::vector<uint32_t> expected{160, 159, 158, 157, 156, 155, 154, 153, 152, 151, 110, 109, 108, 107};
    EXPECT_EQ(intervals, expected);
    harness.MouseUp(p);
    // Releasing the button restores the starting interval, so the next press begins slowly again.
    EXPECT_EQ(button.RepeatInterval(), 160);
}

TEST_F(ControlsTest, RadioClickUnchecksItsGroupOnly) {
    // WS_GROUP marks the first control of a group, and the group runs up to the next control with
    // that style: 41 to 43 form one group, 44 and 45 the other.
    Host host({Item("Static", 41, 10, 10, 60, 20, pw::WS_GROUP), Item("Static", 42, 80, 10, 60, 20),
               Item("Static", 43, 150, 10, 60, 20), Item("Static", 44, 10, 40, 60, 20, pw::WS_GROUP),
               Item("Static", 45, 80, 40, 60, 20)});
    CBK_UniButton radios[5];
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(radios[i].SubclassDlgItem(41 + i, host.Handle()));
        radios[i].Setup(41 + i, "r", 0x1 | 0x10, 0);
    }
    // One button is checked in each group beforehand. The click on 41 must clear 42 in its own
    // group and leave 44 checked.
    radios[1].SetCheck(true);
    radios[3].SetCheck(true);
    harness.Click(harness.Centre(radios[0].Handle()));
    EXPECT_TRUE(radios[0].GetCheck());
    EXPECT_FALSE(radios[1].GetCheck());
    EXPECT_FALSE(radios[2].GetCheck());
    EXPECT_TRUE(radios[3].GetCheck());  // the next group is left alone
}

TEST_F(ControlsTest, FaderSetPosPostsOneFinalScroll) {
    Host host({Item("Static", 50, 10, 10, 20, 120)});
    CBK_Fader fader;
    ASSERT_TRUE(fader.SubclassDlgItem(50, host.Handle()));
    // The range runs from a minimum of 0 to a maximum of 100; the larger bound is passed first.
    fader.Setup(50, 100, 0, 50, host.Handle(), 0, 0);
    harness.Pump();
    host.records.clear();
    // The position is limited to the maximum before it is stored and reported, so both GetPos and
    // the message say 100. The message is posted, so it reaches the host only after the pump.
    fader.SetPos(150, false, true);
    harness.Pump();
    EXPECT_EQ(fader.GetPos(), 100);
    ASSERT_EQ(host.records.size(), 1u);
    EXPECT_EQ(host.records[0].msg, pw::WM_VSCROLL);
    EXPECT_EQ(host.records[0].code, 4);
    EXPECT_EQ(host.records[0].value, 100);
    // Setting the position it already has posts nothing, so the record count stays at 1.
    fader.SetPos(100, false, true);
    harness.Pump();
    EXPECT_EQ(host.records.size(), 1u);
    // 250.7 loses its fraction and is kept as 250, although the maximum is 100. The range message
    // below then finds a position it has to bring back.
    fader.SetValue(250.7f, 0, 0);  // no clamping, no message
    harness.Pump();
    EXPECT_EQ(fader.GetPos(), 250);
    EXPECT_EQ(host.records.size(), 1u);
    // A dialog's trackbar messages: range, position (clamped, no notification), page size.
    pw::HWND h = fader.Handle();
    // The low word is the minimum and the high word the maximum.
    pw::SendMessage(h, pw::TBM_SETRANGE, 1, pw::MAKELPARAM(0, 200));
    EXPECT_EQ(pw::SendMessage(h, pw::TBM_GETRANGEMIN, 0, 0), 0);
    EXPECT_EQ(pw::SendMessage(h, pw::TBM_GETRANGEMAX, 0, 0), 200);
    EXPECT_EQ(pw::SendMessage(h, pw::TBM_GETPOS, 0, 0), 200);  // 250 clamped into the new range
    // Covers a position valid only in the new range, one below it and one above it. The last one,
    // 40, is chosen to lie above the maximum of 30 set next, so that lowering the maximum has to
    // move the position.
    const struct {
        int set, got;
    } kPositions[] = {{160, 160}, {-5, 0}, {999, 200}, {40, 40}};
    for (const auto& p : kPositions) {
        pw::SendMessage(h, pw::TBM_SETPOS, 1, p.set);
        EXPECT_EQ(pw::SendMessage(h, pw::TBM_GETPOS, 0, 0), p.got) << p.set;
        EXPECT_EQ(fader.GetPos(), p.got) << p.set;
    }
    pw::SendMessage(h, pw::TBM_SETRANGEMAX, 0, 30);
    EXPECT_EQ(fader.GetPos(), 30);
    // The message returns the previous page size, 10, and the query after it returns the new one.
    EXPECT_EQ(pw::SendMessage(h, pw::TBM_SETPAGESIZE, 0, 5), 10);
    EXPECT_EQ(pw::SendMessage(h, pw::TBM_GETPAGESIZE, 0, 0), 5);
    harness.Pump();
    // Still the single message from SetPos: none of the trackbar messages notified the host.
    EXPECT_EQ(host.records.size(), 1u);
}

TEST_F(ControlsTest, FaderDragPastTheTopHoldsTheOvershoot) {
    Host host({Item("Static", 51, 10, 10, 20, 120)});
    CBK_Fader fader;
    ASSERT_TRUE(fader.SubclassDlgItem(51, host.Handle()));
    fader.Setup(51, 100, 0, 50, host.Handle(), 0, 0);
    CBK_DIB thumb = Solid(10, 10, pg::RGB(200, 200, 200));
    RECT all{0, 0, 10, 10};
    ASSERT_TRUE(fader.SetPicture(1, &thumb, &all));
    // The thumb's rectangle depends on the picture just set, so the layout is brought up to date
    // before ThumbRect is read and used as the grab point.
    fader.Layout();
    const RECT t = fader.ThumbRect();
    POINT p = harness.At(fader.Handle(), (t.left + t.right) / 2, (t.top + t.bottom) / 2);
    harness.MouseDown(p);
    host.records.clear();
    std::vector<int> codes;
    // Eight moves of 10 pixels carry the cursor 80 pixels up, further than the thumb can go. The
    // first move reports code 5, the last one, at the end of the range, code 7, and the release
    // code 4.
    for (int step = 0; step < 8; ++step) {
        p.y -= 10;
        harness.MouseMove(p);
    }
    for (auto& r : host.records) codes.push_back(r.code);
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.front(), 5);
    EXPECT_EQ(codes.back(), 7);
    EXPECT_EQ(fader.GetPos(), 100);
    // Back down by less than the overshoot: still at the top.
    p.y += 10;
    harness.MouseMove(p);
    EXPECT_EQ(fader.GetPos(), 100);
    harness.MouseUp(p);
    EXPECT_EQ(host.records.back().code, 4);
}

TEST_F(ControlsTest, SlicedTrackWithAnEmptyRangePutsTheCentrePieceAtTheBottom) {
    Host host({Item("Static", 52, 10, 10, 20, 100)});
    CBK_Fader fader;
    ASSERT_TRUE(fader.SubclassDlgItem(52, host.Handle()));
    // With an empty range there is no ratio of position to range to place the centre piece by, so
    // a fixed place is expected: the bottom.
    fader.Setup(52, 0, 0, 0, host.Handle(), 0, 0);  // maximum = minimum = 0
    fader.SetSliceParams(5, 10, 5, 6, 2);
    // Source: caps grey, strips dark, the centre piece (rows 10..16) red.
    CBK_DIB src = Solid(20, 30, pg::RGB(40, 40, 40));
    src.FillRectColor(RECT{0, 0, 20, 5}, pg::RGB(128, 128, 128));
    src.FillRectColor(RECT{0, 25, 20, 30}, pg::RGB(128, 128, 128));
    src.FillRectColor(RECT{0, 10, 20, 16}, pg::RGB(255, 0, 0));
    CBK_DIB out;
    // The 30 source rows are built up to the control's height of 100, not to the height of the
    // source.
    ASSERT_TRUE(fader.BuildSlicedPicture(&out, &src, 0, 0, 20, 30));
    ASSERT_EQ(out.Rows(), 100);
    // The centre piece is 6 rows high and starts at row 94, so it reaches row 99. The 5-row bottom
    // cap lies over it, which is why row 94 is red while row 99 is grey. Row 50 shows the strip,
    // so the piece was not centred.
    EXPECT_EQ(out.GetPixelColor(5, 100 - 6), pg::RGB(255, 0, 0));  // the centre piece's top row
    EXPECT_EQ(out.GetPixelColor(5, 50), pg::RGB(40, 40, 40));
    EXPECT_EQ(out.GetPixelColor(5, 99), pg::RGB(128, 128, 128));
}

TEST_F(ControlsTest, KnobPointsSevenTwelveAndFiveOClock) {
    Host host({Item("Static", 60, 10, 10, 60, 60)});
    CBK_Knob knob;
    ASSERT_TRUE(knob.SubclassDlgItem(60, host.Handle()));
    CBK_DIB face = Solid(60, 60, pg::RGB(20, 20, 20));
    knob.Setup(60, 100, -1, &face, 0, host.Handle(), 0, RECT{0, 0, 60, 60});
    knob.SetColors(pg::RGB(255, 255, 255), pg::RGB(160, 160, 160));
    struct Case {
        int value;
        double clock;  // hours
    };
    // The pointer sweeps 300 degrees clockwise from 7 over 12 to 5 o'clock, 3 degrees per unit for
    // this range of 0 to 100.
    for (const Case& c : {Case{0, 7}, Case{50, 12}, Case{100, 5}}) {
        SCOPED_TRACE(c.value);
        knob.SetPos(c.value, true);
        harness.Paint();
        // A point at 60 % of the radius in the direction of that hour.
        const double a = (c.clock / 12.0) * 2 * 3.14159265358979;
        // The knob's centre is (30, 30) and its radius 24. The cosine is subtracted because y
        // grows downwards. For 7 o'clock the angle is 210 degrees, which gives the point (22, 42).
        const int x = static_cast<int>(30 + 0.6 * 24 * std::sin(a)), y = static_cast<int>(30 - 0.6 * 24 * std::cos(a));
        bool white = false;
        // Looks at the surrounding 3 by 3 pixels, since the casts cut off fractions and the
        // pointer's edge may be a blended colour.
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) white |= harness.Pixel(knob.Handle(), x + dx, y + dy) == pg::RGB(255, 255, 255);
        EXPECT_TRUE(white) << x << "," << y;
    }
    // The opposite side of 12 o'clock stays the face.
    EXPECT_EQ(harness.Pixel(knob.Handle(), 30, 45), pg::RGB(20, 20, 20));
}

TEST_F(ControlsTest, KnobIgnoresItsOwnCursorWarpAndPostsNothingBeforeSetup) {
    Host host({Item("Static", 61, 10, 10, 60, 60), Item("Static", 62, 100, 10, 60, 60)});
    CBK_Knob knob;
    ASSERT_TRUE(knob.SubclassDlgItem(61, host.Handle()));
    CBK_DIB face = Solid(60, 60, pg::RGB(20, 20, 20));
    SetKnobMode(1);
    knob.Setup(61, 100, 50, &face, 20, host.Handle(), 0x10, RECT{0, 0, 60, 60});
    const POINT right = harness.At(knob.Handle(), 50, 30);
    harness.MouseDown(right);
    // The press at 3 o'clock moves the value by one, from 20 to 21. It does not jump to 80, the
    // value that direction would stand for on the 300 degree scale.
    EXPECT_EQ(knob.GetPos(), 21);
    // The knob moves the cursor itself during a drag, and that causes another mouse move. Taken as
    // a turn by the user, it would change the value.
    harness.MouseMove(POINT{right.x, right.y + 1});  // warps the cursor onto the pointer
    EXPECT_EQ(knob.GetPos(), 21);                   // the warp's own move changed nothing
    // The point is straight above the centre, which is the middle of the sweep: (360 - 210) / 3 =
    // 50.
    harness.MouseMove(harness.At(knob.Handle(), 30, 2));  // 12 o'clock
    EXPECT_EQ(knob.GetPos(), 50);
    harness.MouseUp(harness.At(knob.Handle(), 30, 2));
    int posts = 0;
    for (auto& r : host.records) posts += r.msg == kMsgKnobChanged;
    EXPECT_GE(posts, 3);
    // A knob without Setup has no notify window: clicks post nothing.
    CBK_Knob bare;
    ASSERT_TRUE(bare.SubclassDlgItem(62, host.Handle()));
    // Removes the first knob's messages, so the empty check below speaks only for the second knob.
    host.records.clear();
    harness.Click(harness.Centre(bare.Handle()));
    harness.DoubleClick(harness.Centre(bare.Handle()));
    EXPECT_TRUE(host.records.empty());
}

TEST_F(ControlsTest, LongTextsAreCutToTheirFields) {
    Host host({Item("Static", 70, 10, 10, 80, 20), Item("Static", 71, 10, 40, 80, 20)});
    CBK_Static label;
    CBK_UniButton button;
    ASSERT_TRUE(label.SubclassDlgItem(70, host.Handle()));
    ASSERT_TRUE(button.SubclassDlgItem(71, host.Handle()));
    // 700 characters exceed both limits, so every case has to cut.
    const std::string longText(700, 'x');
    struct Case {
        const char* what;
        std::function<const char*()> set;
        // Length without the terminating zero, as strlen counts it.
        size_t limit;
    };
    // Each control gets its text by three routes, and the same limit holds for all of them. In the
    // first case the string is a temporary that is gone before GetText is called, so the control
    // must keep its own copy.
    const Case cases[] = {
        {"static Setup", [&] { label.Setup(70, (longText + "%s%n").c_str(), 12, 0, 0, nullptr, nullptr); return label.GetText(); }, 511},
        {"static SetText", [&] { label.SetText(longText.c_str()); return label.GetText(); }, 511},
        {"static WM_SETTEXT", [&] { pw::SetWindowText(label.Handle(), longText.c_str()); return label.GetText(); }, 511},
        {"button Setup", [&] { button.Setup(71, longText.c_str(), 0, 0); return button.GetText(); }, 255},
        {"button SetText", [&] { button.SetText(longText.c_str()); return button.GetText(); }, 255},
        {"button WM_SETTEXT", [&] { pw::SetWindowText(button.Handle(), longText.c_str()); return button.GetText(); }, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const char* t = c.set();
        EXPECT_EQ(std::strlen(t), c.limit);
        EXPECT_EQ(std::string(t), longText.substr(0, c.limit));
    }
    // Draws both controls while they hold their longest texts, so painting has to cope with them
    // too.
    harness.Paint();
}

TEST_F(ControlsTest, ButtonFrameCarriesTheFocusMarksAroundItsClientArea) {
    Host host({Item("Static", 72, 20, 20, 80, 24), Item("Static", 73, 20, 80, 80, 24)});
    CBK_UniButton button;
    ASSERT_TRUE(button.SubclassDlgItem(72, host.Handle()));
    button.Setup(72, "Apply", 0, 0x2);
    const COLORREF mark = pg::RGB(79, 163, 217);
    // The frame is 3 pixels wide on each side, so the window grows from 80 by 24 to 86 by 30 and
    // the client area starts 3 pixels in from the window's left edge.
    button.SetFrame(0x8 | 0x4, 3, 3, 3, 3, 1, 6, 6, 0, mark);
    RECT c{}, w{};
    pw::GetClientRect(button.Handle(), &c);
    pw::GetWindowRect(button.Handle(), &w);
    EXPECT_EQ(c.right, 80);  // the client area kept its size ...
    EXPECT_EQ(w.Width(), 86);  // ... and the window grew around it
    POINT origin{0, 0};
    pw::ClientToScreen(button.Handle(), &origin);
    EXPECT_EQ(origin.x - w.left, 3);
    harness.Paint();
    // Checked before the focus is set, to show that the mark depends on the focus and is not a
    // fixed part of the frame.
    EXPECT_NE(harness.Snapshot(button.Handle(), false).GetColor(0, 0), mark);
    pw::SetFocus(button.Handle());
    harness.Paint();
    // This snapshot covers the whole window, frame included, so (85, 0) and (0, 29) are the top
    // right and bottom left corners of the 86 by 30 window.
    const pg::Surface s = harness.Snapshot(button.Handle(), false);
    EXPECT_EQ(s.GetColor(0, 0), mark);
    EXPECT_EQ(s.GetColor(85, 0), mark);
    EXPECT_EQ(s.GetColor(0, 29), mark);
}

// The time-code edit driven as the user drives it: typed digits and signs, cursor
// keys, the mouse drag, the focus, and the shared list of recent values.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ui/TimeFormatTestSupport.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/backend/Harness.h"
#include "ui/time/SmpteEdit.h"
#include "ui/time/TimeText.h"

namespace pw = plat::win;
using pw::Harness;

namespace {

constexpr int64_t kSecond = 44100;

class SmpteEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        CSmpteEdit::ClearRecentValues();
        parent = pw::CreateWindowEx(0, "Static", "", pw::WS_POPUP | pw::WS_VISIBLE, 100, 100, 320, 120, nullptr, 0);
        edit = pw::CreateWindowEx(0, pw::WC_EDIT, "", pw::WS_CHILD | pw::WS_VISIBLE | pw::WS_BORDER, 10, 10, 200, 24,
                                  parent, 256);
        other = pw::CreateWindowEx(0, pw::WC_EDIT, "", pw::WS_CHILD | pw::WS_VISIBLE | pw::WS_BORDER, 10, 50, 200, 24,
                                   parent, 257);
        ASSERT_TRUE(se.Attach(edit));
    }
    void TearDown() override { CSmpteEdit::ClearRecentValues(); }

    void Start(int32_t format, int64_t value, uint32_t flags) {
        project.p.pi_TimeFormat = format;
        pw::SetFocus(other);
        se.Init(&project.p, value, flags, nullptr);
        pw::SetFocus(edit);
        h.Pump();
    }
    std::string Text() { return pw::GetWindowString(edit); }
    void Type(const std::string& keys) {
        h.Text(keys);
        h.Pump();
    }
    // The client x of a character of the edit's text.
    int32_t CharX(int index) {
        const pw::LRESULT p = pw::SendMessage(edit, pw::EM_POSFROMCHAR, static_cast<pw::WPARAM>(index), 0);
        return static_cast<int16_t>(p & 0xFFFF);
    }

    Harness h;
    timetest::SmpteSettingsGuard smpte;
    timetest::MapProject project;
    pw::HWND parent = nullptr, edit = nullptr, other = nullptr;
    CSmpteEdit se;
};

}  // namespace

// One table of what the user types and what the edit then shows and returns.
TEST_F(SmpteEditTest, TypingSigningAndSteppingCases) {
    struct Case {
        const char* name;
        int32_t format;
        int64_t value;
        uint32_t flags;
        std::vector<pw::UINT> keys;  // virtual keys pressed before the text
        std::string typed;
        std::string text;     // the text afterwards ("" = not checked)
        int64_t time;         // GetTime afterwards (-1 = not checked)
    };
    const std::vector<Case> cases = {
        // Digits shift in from the right of a selected text.
        {"smpte25-digits", 13, 0, 0, {}, "1234", "00:00:12:34", -1},
        // Up on the seconds at 59 carries into the minute.
        {"hms-carry", 17, 59 * kSecond, 0, {pw::VK_END, pw::VK_UP}, "", "00:01:00", 60 * kSecond},
        // Down on 00 borrows from the minute.
        {"hms-borrow", 17, 60 * kSecond, 0, {pw::VK_END, pw::VK_DOWN}, "", "00:00:59", 59 * kSecond},
        // A leading "-" makes the entry relative to the value the owner gave.
        {"hms-relative", 17, 10 * kSecond, 0x100, {}, "-2", "-00:00:02", 8 * kSecond},
        // "+" in format 17 is a sign...
        {"hms-plus-sign", 17, 10 * kSecond, 0, {}, "+", "+00:00:10", -1},
        // ... in the film formats it is the separator.
        {"film-plus-separator", 10, 0, 0, {}, "1+2", "1+2", -1},
        // Page Up adds 10 to the field.
        {"hms-page-up", 17, 0, 0, {pw::VK_END, pw::VK_PRIOR}, "", "00:00:10", 10 * kSecond},
        // Digits typed into a field fill it from the right and move on to the next field.
        {"hms-field-digits", 17, 0, 0, {pw::VK_HOME}, "0130", "01:30:00", 5400 * kSecond},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.format, c.value, c.flags);
        for (pw::UINT k : c.keys) {
            h.Key(k);
            h.Pump();
        }
        if (!c.typed.empty()) Type(c.typed);
        if (!c.text.empty()) {
            EXPECT_EQ(Text(), c.text);
        }
        if (c.time >= 0) {
            EXPECT_EQ(se.GetTime(), c.time);
        }
        if (std::string(c.name) == "film-plus-separator") {
            EXPECT_EQ(se.GetTime(), ParsePositionAs(10, &project.p, "1+2", 0, 0));
            EXPECT_GT(se.GetTime(), 0);
        }
    }
}

TEST_F(SmpteEditTest, EmptyTextWithFlag4IsZeroAndStaysEmpty) {
    Start(17, 5 * kSecond, SEF_EMPTY_IS_ZERO);
    pw::SetWindowText(edit, "");
    EXPECT_EQ(se.GetTime(), 0);
    pw::SetFocus(other);
    h.Pump();
    EXPECT_EQ(Text(), "");
    EXPECT_EQ(se.GetTime(), 0);
    // Without the flag losing the focus shows the stored value again in full.
    Start(17, 5 * kSecond, 0);
    pw::SetWindowText(edit, "");
    pw::SetFocus(other);
    h.Pump();
    EXPECT_EQ(Text(), "00:00:05");
}

TEST_F(SmpteEditTest, RecentListKeepsTenDistinctValuesNewestFirst) {
    auto enter = [&](int seconds) {
        Start(17, 0, 0);
        char text[16];
        std::snprintf(text, sizeof text, "%06d", seconds);  // hhmmss digits
        Type(text);
        pw::SetFocus(other);
        h.Pump();
    };
    for (int s = 1; s <= 11; ++s) enter(s);
    enter(5);  // already in the list: not added again
    const auto& list = CSmpteEdit::RecentValues();
    ASSERT_EQ(list.size(), kSmpteRecentValues);
    EXPECT_EQ(list.front(), 11 * kSecond);
    EXPECT_EQ(list.back(), 2 * kSecond);  // the first value dropped out
    EXPECT_EQ(std::count(list.begin(), list.end(), 5 * kSecond), 1);
    // An unedited focus change remembers nothing.
    Start(17, 42 * kSecond, 0);
    pw::SetFocus(other);
    h.Pump();
    EXPECT_EQ(std::count(list.begin(), list.end(), 42 * kSecond), 0);
    // The context menu offers them as commands 34520...: picking one shows it.
    Start(17, 0, 0);
    pw::SendMessage(edit, pw::WM_COMMAND, 34520 + 3, 0);
    EXPECT_TRUE(se.OnUnitsCommand(34520 + 3));
    EXPECT_EQ(se.GetTime(), list[3]);
}

TEST_F(SmpteEditTest, VerticalDragStepsTheFieldByEightPixelsAndCtrlByTen) {
    for (const bool ctrl : {false, true}) {
        SCOPED_TRACE(ctrl ? "ctrl" : "plain");
        Start(17, 0, SEF_NO_ICON);
        // The first click selects all; End puts the caret on the seconds.
        h.Click(h.At(edit, 5, 12));
        h.Key(pw::VK_END);
        h.Pump();
        const int32_t x = CharX(7);
        const uint32_t mods = ctrl ? Harness::kCtrl : Harness::kNone;
        h.MouseDown(h.At(edit, x, 12), 0, mods);
        h.MouseMove(h.At(edit, x, 4), mods);  // 8 pixels up
        h.MouseUp(h.At(edit, x, 4), 0, mods);
        h.Pump();
        EXPECT_EQ(Text(), ctrl ? "00:00:10" : "00:00:01");
        EXPECT_EQ(se.GetTime(), (ctrl ? 10 : 1) * kSecond);
    }
}

TEST_F(SmpteEditTest, FormatCommandReshowsTheValueAndTellsTheOwner) {
    Start(17, 90 * kSecond, 0);
    EXPECT_TRUE(se.OnUnitsCommand(32884));  // samples
    EXPECT_EQ(se.GetTimeFormat(), 1);
    EXPECT_EQ(se.GetTime(), 90 * kSecond);
    char expect[64];
    FormatPositionAs(1, &project.p, 90 * kSecond, expect, 0, 0, 0, sizeof expect);
    EXPECT_EQ(Text(), expect);
    // Clamping table spot checks: SMPTE 25 frames at most 24, CD frames at most 74.
    int32_t carry = 0;
    se.SetTimeFormat(13, 4, 4);
    EXPECT_EQ(se.ClampField(0, 25, &carry), 24);
    EXPECT_EQ(carry, 1);
    se.SetTimeFormat(7, 4, 4);
    EXPECT_EQ(se.ClampField(0, 74, &carry), 74);
    EXPECT_EQ(carry, 0);
    EXPECT_EQ(se.ClampField(1, -1, &carry), 0);
    EXPECT_EQ(carry, -1);
    EXPECT_EQ(CSmpteEdit::CountFields("-00:01:02", 17), 3);
    EXPECT_EQ(CSmpteEdit::GetFieldSeparator(10), '+');
}

TEST_F(SmpteEditTest, FormatIconKeepsTheTextClearOfItsMargin) {
    pw::HWND right = pw::CreateWindowEx(0, pw::WC_EDIT, "", pw::WS_CHILD | pw::WS_VISIBLE | pw::WS_BORDER | pw::ES_RIGHT,
                                        10, 80, 120, 24, parent, 258);
    CSmpteEdit icon;
    ASSERT_TRUE(icon.Attach(right));
    project.p.pi_TimeFormat = 17;
    icon.Init(&project.p, 3725 * kSecond, 0, nullptr);
    const pw::LRESULT margins = pw::SendMessage(right, pw::EM_GETMARGINS, 0, 0);
    EXPECT_EQ((margins >> 16) & 0xFFFF, 19);
    pw::RECT area{};
    pw::SendMessage(right, pw::EM_GETRECT, 0, reinterpret_cast<pw::LPARAM>(&area));
    pw::RECT client{};
    pw::GetClientRect(right, &client);
    EXPECT_LE(area.right, client.right - 19);
    h.Paint();
    // The margin is light grey and holds the icon's frame.
    EXPECT_EQ(h.Pixel(right, client.right - 1, 0), plat::gfx::RGB(240, 240, 240));
    if (const char* d = std::getenv("QOR_SCREENSHOT_DIR"); d && *d) {
        EXPECT_TRUE(h.SavePng(parent, std::string(d) + "/smpte-edit.png", false));
    }
    // Flag 8: no icon, no margin.
    icon.Init(&project.p, 0, SEF_NO_ICON, nullptr);
    EXPECT_EQ((pw::SendMessage(right, pw::EM_GETMARGINS, 0, 0) >> 16) & 0xFFFF, 0);
}

// The older controls gallery opened as the program opens it and driven as a
// user would: the wheel forwarded to the control under the cursor, fader drags,
// the numeric edit's keys, drag, focus loss and deferred notifications, the
// toggle button, the combo box's entries that cannot be chosen, the knob's
// linear drag, the stacked pages, the link and the status line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/backend/Shell.h"
#include "ui/custom/OlderGallery.h"

namespace pw = plat::win;

namespace {

// Each test gets a fresh harness and scratch directory, opens the gallery through Run and drives
// it from inside the callback. Messages are visible to a test only between Spy and the log reads
// that follow, so tests start the spy before the input they want to check.
class OlderGalleryTest : public ::testing::Test {
protected:
    pw::Harness harness;
    qortest::ScratchDir dir;

    // Runs the gallery with a drive; fails the test when it did not run.
    void Run(const std::function<void(COlderGallery&)>& drive) {
        // Set inside the callback, so a run that returns 0 without ever calling the drive still
        // fails the test.
        bool drove = false;
        const int rc = RunOlderGallery("older", dir.Path(), [&](COlderGallery& g) {
            drove = true;
            // A failed ASSERT leaves only this lambda: the drive is skipped, but control goes back
            // to RunOlderGallery and the two checks after it still run.
            ASSERT_TRUE(g.created);
            drive(g);
        });
        EXPECT_TRUE(drove);
        EXPECT_EQ(rc, 0);
    }

    // Filters the logged WM_COMMAND messages by control id (low word of wParam) and notification
    // code (high word). A negative code accepts every code, which is how the toggle test sees the
    // whole press and release sequence in order.
    std::vector<pw::MessageRecord> Commands(int id, int code) const {
        std::vector<pw::MessageRecord> out;
        for (const auto& m : harness.Log(pw::WM_COMMAND))
            if (pw::LOWORD(m.wParam) == id && (code < 0 || pw::HIWORD(m.wParam) == code)) out.push_back(m);
        return out;
    }
};

}  // namespace

TEST_F(OlderGalleryTest, WheelOverTheUnfocusedFaderArrivesAsForwardedNotchAndStepsTen) {
    Run([&](COlderGallery& g) {
        const POINT fader = harness.Centre(g.hFader.Handle());
        // If the fader had the focus, the wheel could reach it without being forwarded, and the
        // test would prove nothing.
        ASSERT_NE(pw::GetFocus(), g.hFader.Handle());
        struct Case {
            int notches;
            uint32_t mods;
            int delta, step;
        } cases[] = {{1, pw::Harness::kNone, 120, 10}, {-1, pw::Harness::kNone, -120, -10},
                     {1, pw::Harness::kShift, 120, 1}, {-1, pw::Harness::kShift, -120, -1}};
        // The steps cancel out in pairs: from 40 the fader goes to 50, 40, 41 and 40 again, so no
        // case comes near the ends of the range, where clamping would hide a wrong step.
        for (const Case& c : cases) {
            harness.Spy(g.hFader.Handle());
            const int before = g.hFader.GetPos();
            harness.Wheel(fader, c.notches, c.mods);
            const auto log = harness.Log(kMsgForwardedWheel);
            ASSERT_EQ(log.size(), 1u);
            // The whole wParam is the signed delta here. It is unsigned, so it passes through
            // intptr_t to bring -120 back as a negative number.
            EXPECT_EQ(static_cast<int>(static_cast<intptr_t>(log[0].wParam)), c.delta);
            EXPECT_EQ(g.hFader.GetPos(), before + c.step);
            harness.StopSpy();
            harness.ClearLog();
        }
    });
}

TEST_F(OlderGalleryTest, DragPastTheEndReportsCodeSixAndHolds) {
    Run([&](COlderGallery& g) {
        harness.Paint();
        HWND f = g.hFader.Handle();
        RECT c{};
        pw::GetClientRect(f, &c);
        // The handle of a 220-pixel fader with a 14-pixel handle: travel 7 .. 213, position 40.
        const int handleX = 7 + (213 - 7) * 40 / 100;
        // The fader reports its scrolling to its parent, so the spy sits on the gallery and not on
        // the fader.
        harness.Spy(g.Handle());
        harness.MouseDown(harness.At(f, handleX, c.bottom / 2));
        // Only 124 pixels are left from 89 to the end of the travel at 213, so a move of 300
        // overshoots and the position stops at 100. The later move back to 250 is still 126 pixels
        // too far.
        harness.MouseMove(harness.At(f, handleX + 300, c.bottom / 2));
        EXPECT_EQ(g.hFader.GetPos(), 100);
        auto scrolls = harness.Log(pw::WM_HSCROLL);
        ASSERT_FALSE(scrolls.empty());
        EXPECT_EQ(pw::LOWORD(scrolls.back().wParam), 6);
        // Moving back a little: the accumulated distance is still past the end.
        harness.MouseMove(harness.At(f, handleX + 250, c.bottom / 2));
        EXPECT_EQ(g.hFader.GetPos(), 100);
        EXPECT_EQ(pw::LOWORD(harness.Log(pw::WM_HSCROLL).back().wParam), 6);
        harness.MouseUp(harness.At(f, handleX + 250, c.bottom / 2));
        // The release replaces the drag's last code with 4 but leaves the position alone.
        EXPECT_EQ(pw::LOWORD(harness.Log(pw::WM_HSCROLL).back().wParam), 4);
        EXPECT_EQ(g.hFader.GetPos(), 100);
        harness.StopSpy();
    });
}

TEST_F(OlderGalleryTest, NumericEditKeysDragAndFocusLoss) {
    Run([&](COlderGallery& g) {
        HWND e = g.edit.Handle();
        struct Case {
            uint32_t mods;
            // Starting from 2.00, Ctrl+Up adds ten steps, Shift+Up a tenth of a step and plain Up
            // one step of 1.
            const char* expect;
        } keys[] = {{pw::Harness::kCtrl, "12.00"}, {pw::Harness::kShift, "2.10"}, {pw::Harness::kNone, "3.00"}};
        for (const Case& c : keys) {
            // Reset for each case, otherwise the steps of the earlier keys would add up.
            g.edit.SetValue(2.0f);
            pw::SetFocus(e);
            harness.Key(pw::VK_UP, c.mods);
            EXPECT_EQ(pw::GetWindowString(e), c.expect) << c.mods;
        }
        // 25 pixels up from 2.00 with step 1: two steps; 9 pixels: none.
        struct Drag {
            int dy;
            const char* expect;
        } drags[] = {{25, "4.00"}, {9, "2.00"}};
        for (const Drag& d : drags) {
            g.edit.SetValue(2.0f);
            const POINT p = harness.Centre(e);
            harness.MouseDown(p);
            // Screen y grows downwards, so an upward drag subtracts dy. The release comes at the
            // same point and adds no further distance.
            harness.MouseMove(POINT{p.x, p.y - d.dy});
            harness.MouseUp(POINT{p.x, p.y - d.dy});
            EXPECT_EQ(pw::GetWindowString(e), d.expect) << d.dy;
        }
        // Leaving the field with 250 when the maximum is 200.
        pw::SetFocus(e);
        pw::SetWindowText(e, "250");
        // Moving the focus away is what makes the edit check its text. Both the displayed text and
        // the stored value must then be at the limit.
        pw::SetFocus(g.nextButton.Handle());
        harness.Pump();
        EXPECT_EQ(pw::GetWindowString(e), "200.00");
        EXPECT_FLOAT_EQ(g.edit.GetValue(), 200.0f);
        // Three notches within 50 ms: one EN_CHANGE and one EN_KILLFOCUS, 50 ms after the last.
        harness.Advance(200);
        g.edit.SetValue(2.0f);
        g.editNotifications.clear();
        const POINT p = harness.Centre(e);
        // The notches fall at 0, 10 and 20 ms and the loop ends at 30 ms, before the delay after
        // the last notch has passed. The next 100 ms go well beyond it.
        for (int i = 0; i < 3; ++i) {
            harness.Wheel(p, 1);
            harness.Advance(10);
        }
        EXPECT_TRUE(g.editNotifications.empty());
        harness.Advance(100);
        EXPECT_EQ(g.editNotifications, (std::vector<int>{pw::EN_CHANGE, pw::EN_KILLFOCUS}));
        EXPECT_EQ(pw::GetWindowString(e), "5.00");
    });
}

TEST_F(OlderGalleryTest, ToggleClickedTwiceSendsPressReleaseClickEachTimeAndEndsUnchecked) {
    Run([&](COlderGallery& g) {
        HWND b = g.bypassButton.Handle();
        harness.Spy(g.Handle());
        harness.Click(harness.Centre(b));
        EXPECT_EQ(g.bypassButton.GetCheckState(), 1);
        harness.Advance(1000);  // two separate clicks, not a double-click
        harness.Click(harness.Centre(b));
        EXPECT_EQ(g.bypassButton.GetCheckState(), 0);
        std::vector<int> codes;
        for (const auto& m : Commands(kOgBypassButton, -1)) codes.push_back(pw::HIWORD(m.wParam));
        // Each click gives 1241 on the press, 1242 on the release and 0 for the click itself.
        EXPECT_EQ(codes, (std::vector<int>{1241, 1242, 0, 1241, 1242, 0}));
        // Released outside the button: nothing is sent and the state stays.
        harness.ClearLog();
        harness.Advance(1000);
        harness.MouseDown(harness.Centre(b));
        harness.MouseUp(harness.At(g.Handle(), 600, 420));
        EXPECT_EQ(g.bypassButton.GetCheckState(), 0);
        codes.clear();
        for (const auto& m : Commands(kOgBypassButton, -1)) codes.push_back(pw::HIWORD(m.wParam));
        // Only the press is reported; neither the release code nor the click follows when the
        // button comes up elsewhere.
        EXPECT_EQ(codes, (std::vector<int>{1241}));
        harness.StopSpy();
    });
}

TEST_F(OlderGalleryTest, ComboClickOnGreyEntryRestoresTheLastValidChoice) {
    Run([&](COlderGallery& g) {
        HWND cb = g.combo.Handle();
        ASSERT_EQ(pw::SendMessage(cb, pw::CB_GETCURSEL, 0, 0), 1);
        // With wParam 0 this is the height of an entry in the list, not of the closed field.
        const int itemHeight = static_cast<int>(pw::SendMessage(cb, pw::CB_GETITEMHEIGHT, 0, 0));
        // Opens the list with a click and then looks for it among the top-level windows, because a
        // dropped list is not a child of its combo box. The click lands in the middle of the row:
        // with a height of 16, entry 2 is hit at y = 40. This holds only while the list is not
        // scrolled.
        auto clickEntry = [&](int index) {
            harness.Click(harness.Centre(cb));
            HWND list = nullptr;
            for (HWND w : pw::GetTopLevelWindows())
                if (pw::IsWindowVisible(w)) {
                    char name[32]{};
                    pw::GetClassName(w, name, sizeof name);
                    if (std::string(name) == pw::WC_COMBOLBOX) list = w;
                }
            ASSERT_NE(list, nullptr);
            harness.Click(harness.At(list, 10, index * itemHeight + itemHeight / 2));
        };
        struct Case {
            int click, selected;
            size_t validChoices;
        } cases[] = {{3, 3, 1}, {2, 3, 1}, {0, 0, 2}, {4, 0, 2}};
        for (const Case& c : cases) {
            clickEntry(c.click);
            EXPECT_EQ(pw::SendMessage(cb, pw::CB_GETCURSEL, 0, 0), c.selected) << c.click;
            EXPECT_EQ(g.validChoices.size(), c.validChoices) << c.click;
        }
    });
}

TEST_F(OlderGalleryTest, KnobLinearDragTenUpFiveRight) {
    Run([&](COlderGallery& g) {
        HWND k = g.knob.Handle();
        struct Case {
            uint32_t mods;
            int added;
        } cases[] = {{pw::Harness::kNone, 15}, {pw::Harness::kCtrl, 150}, {pw::Harness::kShift, 1}};
        for (const Case& c : cases) {
            g.knob.SetPos(350);
            const POINT p = harness.Centre(k);
            harness.MouseDown(p);
            harness.MouseMove(POINT{p.x + 5, p.y - 10}, c.mods);
            harness.MouseUp(POINT{p.x + 5, p.y - 10});
            EXPECT_EQ(g.knob.GetPos(), 350 + c.added) << c.mods;
        }
    });
}

TEST_F(OlderGalleryTest, StackedPagesShowHideAndKeepEnterAndEscape) {
    Run([&](COlderGallery& g) {
        EXPECT_EQ(g.GetPageCount(), 2);
        EXPECT_EQ(g.GetActivePageIndex(), 1);
        g.visibilityLog.clear();
        g.ShowPage(kOlderPage1);
        // Each pair is a page id and whether it was shown. Asking for the page that is already
        // active still hides it first and then shows it again.
        EXPECT_EQ(g.visibilityLog, (std::vector<std::pair<int, int>>{{kOlderPage1, 0}, {kOlderPage1, 1}}));
        // The Next page button shows the second page, then wraps to the first.
        harness.Click(harness.Centre(g.nextButton.Handle()));
        EXPECT_EQ(g.GetActivePageIndex(), 2);
        EXPECT_TRUE(pw::IsWindowVisible(g.FindPage(kOlderPage2)->page->Handle()));
        EXPECT_FALSE(pw::IsWindowVisible(g.FindPage(kOlderPage1)->page->Handle()));
        g.ShowPreviousPage();
        EXPECT_EQ(g.GetActivePageIndex(), 1);
        // Going back from the first page does not wrap: the index stays at 1.
        g.ShowPreviousPage();
        EXPECT_EQ(g.GetActivePageIndex(), 1);
        // Enter and Escape inside a page close neither the page nor the frame.
        HWND page = g.GetActivePage()->page->Handle();
        pw::SetFocus(page);
        for (UINT key : {pw::VK_RETURN, pw::VK_ESCAPE}) {
            harness.Key(key);
            EXPECT_TRUE(pw::IsWindowVisible(page));
            EXPECT_TRUE(pw::IsWindow(g.Handle()));
        }
        g.HideActivePage();
        // Page indexes count from 1, so 0 means that no page is active. An unknown id, as in the
        // next call, leaves it that way.
        EXPECT_EQ(g.GetActivePageIndex(), 0);
        g.ShowPage(9999);
        EXPECT_EQ(g.GetActivePage(), nullptr);
        g.ShowFirstPage();
    });
}

TEST_F(OlderGalleryTest, LinkClickOpensItsTargetWithAnArgumentVector) {
    const std::string out = dir.Path() + "/opened.txt";
    const std::string fake = dir.Path() + "/fake-open";
    {
        std::ofstream f(fake);
        f << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << out << "'\n";
    }
    std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
    pw::SetShellOpenProgram(fake);
    Run([&](COlderGallery& g) {
        // Clears the cursor so that the hand can only come from the mouse move over the link.
        pw::SetCursor(nullptr);
        harness.MouseMove(harness.Centre(g.link.Handle()));
        EXPECT_EQ(pw::GetCursor(), pw::LoadCursor(pw::IDC_HAND));
        harness.Click(harness.Centre(g.link.Handle()));
    });
    // The opener runs as a separate process; reading its file before it has finished could find it
    // missing or incomplete.
    pw::WaitForShellOpeners();
    pw::SetShellOpenProgram("");
    std::ifstream in(out);
    std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, std::string("1|") + kOlderGalleryUrl);
}

TEST_F(OlderGalleryTest, StatusLinePaintsOnlyNewColumnsWhileRising) {
    Run([&](COlderGallery& g) {
        harness.Paint();
        RECT c{};
        pw::GetClientRect(g.status.Handle(), &c);
        const int w = c.right;
        g.status.SetPos(70);
        EXPECT_FALSE(g.status.LastPaintWasFull());
        // The line stood at 60, so only the columns from there to 70 are new: for a width of 300,
        // columns 180 to 209. Falling to 50 has to remove columns, which takes a full paint.
        EXPECT_EQ(g.status.LastPaintFirstColumn(), w * 60 / 100);
        EXPECT_EQ(g.status.LastDrawnColumn(), w * 70 / 100 - 1);
        g.status.SetPos(50);
        EXPECT_TRUE(g.status.LastPaintWasFull());
        g.status.SetPos(500);  // outside the range: ignored, still repainted
        EXPECT_EQ(g.status.LastDrawnColumn(), w * 50 / 100 - 1);
    });
}

TEST_F(OlderGalleryTest, HeldRepeatButtonRepeatsAtAnAcceleratingRate) {
    Run([&](COlderGallery& g) {
        HWND b = g.stepButton.Handle();
        // Starting at zero makes the edit's final value a count of the clicks.
        g.edit.SetValue(0.0f);
        harness.Spy(g.Handle());
        harness.MouseDown(harness.Centre(b));
        harness.Advance(159);
        EXPECT_TRUE(Commands(kOgStepButton, 0).empty());
        harness.Advance(1);
        EXPECT_EQ(Commands(kOgStepButton, 0).size(), 1u);
        EXPECT_EQ(g.stepButton.RepeatInterval(), 159);
        // Ten ticks take 160 + 159 + ... + 151 ms; the tenth turns 150 into 110.
        harness.Advance(1555 - 160);
        EXPECT_EQ(Commands(kOgStepButton, 0).size(), 10u);
        EXPECT_EQ(g.stepButton.RepeatInterval(), 110);
        harness.MouseUp(harness.Centre(b));
        EXPECT_EQ(g.stepButton.RepeatInterval(), 160);
        // The release on the button is one more click: eleven steps of 1.
        EXPECT_EQ(pw::GetWindowString(g.edit.Handle()), "11.00");
        harness.StopSpy();
    });
}

TEST_F(OlderGalleryTest, FaderDoubleClickJumpsToTheDefaultAndBack) {
    Run([&](COlderGallery& g) {
        harness.Paint();
        HWND f = g.hFader.Handle();
        RECT c{};
        pw::GetClientRect(f, &c);
        // Gives the point in the middle of the handle for a position, for example x = 89 for 40
        // and x = 110 for 50. The second double-click must aim at the handle's new place.
        auto handle = [&](int pos) { return harness.At(f, 7 + (213 - 7) * pos / 100, c.bottom / 2); };
        ASSERT_EQ(g.hFader.GetPos(), 40);
        harness.DoubleClick(handle(40));
        EXPECT_EQ(g.hFader.GetPos(), 50);
        // Keeps the next double-click from being joined with the clicks before it.
        harness.Advance(1000);
        harness.Paint();
        harness.DoubleClick(handle(50));
        EXPECT_EQ(g.hFader.GetPos(), 40);
        // A programmatic position never notifies and is clamped.
        harness.Spy(g.Handle());
        g.hFader.SetPos(500);
        EXPECT_EQ(g.hFader.GetPos(), 100);
        EXPECT_TRUE(harness.Log(pw::WM_HSCROLL).empty());
        harness.StopSpy();
        // The bar fader at 0 with style 0x40 has a red frame.
        g.barFader.SetPos(0);
        harness.Paint();
        EXPECT_EQ(harness.Pixel(g.barFader.Handle(), 0, 5), plat::gfx::RGB(240, 13, 13));
    });
}

TEST_F(OlderGalleryTest, TypedCommaBecomesADecimalPointAndCtrlHomeShowsTheMaximum) {
    Run([&](COlderGallery& g) {
        HWND e = g.edit.Handle();
        pw::SetFocus(e);
        // Selects the whole text so that the typed characters replace it instead of being
        // inserted.
        pw::SendMessage(e, pw::EM_SETSEL, 0, -1);
        harness.Text("1,5");
        EXPECT_EQ(pw::GetWindowString(e), "1.5");
        harness.Key(pw::VK_HOME, pw::Harness::kCtrl);
        EXPECT_EQ(pw::GetWindowString(e), "200.00");
        harness.Key(pw::VK_END, pw::Harness::kCtrl);
        EXPECT_EQ(pw::GetWindowString(e), "0.00");
        harness.Key(pw::VK_RETURN);
        EXPECT_TRUE(g.edit.Flags() & 0x10000);
    });
}

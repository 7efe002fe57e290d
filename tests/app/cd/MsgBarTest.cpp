// The message bar of disc writing over the main window (both variants) and the results
// window: the owner is disabled while a bar shows, the red bar fills by position,
// Cancel counts once, a bar that does not live is refused.
#include <gtest/gtest.h>

#include "ScreenshotSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/cd/MsgBar.h"
#include "app/shell/MainFrame.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"

namespace pw = plat::win;

namespace {

struct MsgBarFixture : StartedAppFixture {};

TEST_F(MsgBarFixture, TheProgressBarFillsByPositionAndCancelsOnce) {
    pw::HWND owner = GetMainFrame()->Handle();
    ASSERT_TRUE(pw::IsWindowEnabled(owner));
    MsgBar* bar = MsgBarCreateProgress(owner);
    ASSERT_NE(bar, nullptr);
    pw::HWND w = MsgBarGetWindow(bar);
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(pw::IsWindowEnabled(owner));
    EXPECT_TRUE(pw::IsWindowVisible(w));
    MsgBarSetText(bar, "Writing lead-in area and track 1");
    MsgBarSetSubText(bar, "Total time: 12 minutes");
    EXPECT_EQ(pw::GetWindowString(pw::GetDlgItem(w, 3718)), "Writing lead-in area and track 1");
    EXPECT_EQ(pw::GetWindowString(pw::GetDlgItem(w, 3719)), "Total time: 12 minutes");
    const int full = MsgBarWidth(bar);
    ASSERT_GT(full, 0);
    // Positions against a range of 200: above the range fills the whole bar, a smaller
    // position only up to its width; a range of 0 is refused.
    EXPECT_EQ(MsgBarSetRange(bar, 200), 1);
    EXPECT_EQ(MsgBarSetRange(bar, 0), 0);
    struct Step { uint32_t pos; int width; };
    const Step steps[] = {{100, full / 2}, {500, full}, {50, full / 4}, {0, 0}};
    for (const Step& s : steps) {
        MsgBarSetPos(bar, s.pos);
        EXPECT_EQ(MsgBarPaintedWidth(bar), s.width) << s.pos;
        EXPECT_EQ(pw::SendDlgItemMessage(w, 2004, pw::PBM_GETPOS, 0, 0), s.width) << s.pos;
    }
    MsgBarAdvance(bar, 100);
    EXPECT_EQ(MsgBarPaintedWidth(bar), full / 2);
    MsgBarSetPos(bar, 150);
    qortest::Screenshot(h, w, "burn-progress-bar-105", qortest::ShotCheck::Drawn);
    // Cancel: counted once, the button disabled; enabling clears the flag.
    EXPECT_EQ(MsgBarIsCancelled(bar), 0);
    pw::SendMessage(w, pw::WM_COMMAND, pw::MAKEWPARAM(2, pw::BN_CLICKED), 0);
    EXPECT_EQ(MsgBarIsCancelled(bar), 1);
    EXPECT_FALSE(pw::IsWindowEnabled(pw::GetDlgItem(w, 2)));
    MsgBarEnableCancel(bar, true);
    EXPECT_EQ(MsgBarIsCancelled(bar), 0);
    EXPECT_TRUE(pw::IsWindowEnabled(pw::GetDlgItem(w, 2)));
    // The message variant on top, then both gone; the owner is enabled again.
    MsgBar* message = MsgBarCreateMessage(owner);
    ASSERT_NE(message, nullptr);
    MsgBarSetText(message, "Searching for CD-R drives...");
    EXPECT_EQ(MsgBarSetSubText(message, "x"), 0);
    EXPECT_EQ(MsgBarSetPos(message, 1), 0);
    qortest::Screenshot(h, MsgBarGetWindow(message), "burn-message-bar-106", qortest::ShotCheck::Drawn);
    EXPECT_EQ(MsgBarDestroy(message), 1);
    EXPECT_EQ(MsgBarDestroy(bar), 1);
    EXPECT_TRUE(pw::IsWindowEnabled(owner));
    // A bar that no longer lives, or never did, is refused.
    EXPECT_EQ(MsgBarDestroy(bar), 0);
    EXPECT_EQ(MsgBarSetText(bar, "x"), 0);
    EXPECT_EQ(MsgBarIsCancelled(bar), 0);
    EXPECT_EQ(MsgBarGetWindow(bar), nullptr);
    int notABar = 0;
    MsgBar* foreign = reinterpret_cast<MsgBar*>(&notABar);
    EXPECT_EQ(MsgBarPump(foreign), 0);

    // The results window: made hidden, the first instance is the program's.
    {
        CResult first;
        ASSERT_NE(first.Handle(), nullptr);
        EXPECT_FALSE(pw::IsWindowVisible(first.Handle()));
        EXPECT_EQ(CResult::Instance(), &first);
        CResult second;
        EXPECT_TRUE(second.IsSecond());
        EXPECT_EQ(CResult::Instance(), &first);
        EXPECT_EQ(pw::GetWindowString(first.Handle()), "Results Window");
        pw::ShowWindow(first.Handle(), pw::SW_SHOW);
        qortest::Screenshot(h, first.Handle(), "burn-results-104", qortest::ShotCheck::NotEmpty);
        pw::SendMessage(first.Handle(), pw::WM_COMMAND, 5008, 0);
        EXPECT_FALSE(pw::IsWindowVisible(first.Handle()));
    }
    EXPECT_EQ(CResult::Instance(), nullptr);
}

}  // namespace

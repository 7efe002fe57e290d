// The "Dithering Options" dialog reached from its menu entry (33261): it opens on the
// program's mode and depth, limits a typed depth on leaving the field, disables the
// modes while the 16-bit internal resolution is checked, and OK sets the mode and
// depth that the converters and the menu entry use; Cancel changes nothing.
#include <gtest/gtest.h>

#include <string>

#include "ScreenshotSupport.h"
#include "app/AppInstanceFixture.h"
#include "audio/kernels/Dither.h"
#include "engine/EngineSettings.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Window.h"

namespace pw = plat::win;

namespace {

struct DitherDialogTest : StartedAppFixture {
    void Press(pw::HWND dlg, int id) {
        h.Advance(600);
        h.Click(h.Centre(pw::GetDlgItem(dlg, id)));
        h.Pump();
    }
    std::string Text(pw::HWND dlg, int id) {
        char text[64] = {};
        pw::GetWindowText(pw::GetDlgItem(dlg, id), text, sizeof text);
        return text;
    }
};

TEST_F(DitherDialogTest, TheMenuEntryRunsTheDialogOverTheProgramsDither) {
    EngineSettings& s = GetEngineSettings();
    s.DitherFlags = 3;
    s.DitherBits = 0.5f;
    const int32_t before = DitherMode.load();
    std::string shown, limited;
    bool modesOff = false, modesOnAgain = false, force16Hidden = false;
    h.AnswerModalWith([&](pw::HWND dlg) {
        qortest::Screenshot(h, dlg, "dither-options-1675", qortest::ShotCheck::Drawn);
        shown = Text(dlg, 102);
        force16Hidden = !pw::IsWindowVisible(pw::GetDlgItem(dlg, 4579));
        EXPECT_TRUE(pw::IsDlgButtonChecked(dlg, 327));
        // A depth of 20 becomes 16.00 when the field is left.
        pw::SetDlgItemText(dlg, 102, "20");
        pw::SendMessage(dlg, pw::WM_COMMAND, (static_cast<uint32_t>(pw::EN_KILLFOCUS) << 16) | 102,
                        reinterpret_cast<intptr_t>(pw::GetDlgItem(dlg, 102)));
        limited = Text(dlg, 102);
        Press(dlg, 365);
        modesOff = !pw::IsWindowEnabled(pw::GetDlgItem(dlg, 3998)) && !pw::IsWindowEnabled(pw::GetDlgItem(dlg, 102));
        Press(dlg, 365);
        modesOnAgain = pw::IsWindowEnabled(pw::GetDlgItem(dlg, 3998));
        Press(dlg, 3998);
        pw::SetDlgItemText(dlg, 102, "1.5");
        Press(dlg, pw::IDOK);
    });
    Command(33261);
    EXPECT_EQ(shown, "0.50");
    EXPECT_EQ(limited, "16.00");
    EXPECT_TRUE(force16Hidden);
    EXPECT_TRUE(modesOff);
    EXPECT_TRUE(modesOnAgain);
    EXPECT_EQ(s.DitherFlags, 5);
    EXPECT_FLOAT_EQ(s.DitherBits, 1.5f);
    EXPECT_EQ(DitherMode.load(), 5);
    // Cancel keeps it.
    h.AnswerModalWith([&](pw::HWND dlg) {
        Press(dlg, 324);
        Press(dlg, pw::IDCANCEL);
    });
    Command(33261);
    EXPECT_EQ(s.DitherFlags, 5);
    DitherMode.store(before);
}

}  // namespace

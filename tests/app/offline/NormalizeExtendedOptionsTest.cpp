// "Extended options..." of the Normalization dialog (Offline Effects menu) opens the
// options of destructive effect calculation over it; what is chosen there is kept in
// the settings, and the Normalization dialog goes on (Cancel leaves the file).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/settings/Settings.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/backend/Harness.h"

using namespace plat::win;

namespace {

struct NormalizeExtendedOptions : StartedAppFixture {
    void Press(HWND dlg, int id) {
        h.Advance(600);
        h.Click(h.Centre(GetDlgItem(dlg, id)));
        h.Pump();
    }
};

TEST_F(NormalizeExtendedOptions, TheButtonRunsTheDestructiveEffectOptionsWhoseChoiceIsKept) {
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -b 16 -c 1 " + qortest::Quote(dir.File("n.wav")) + " synth 0.5 sine 300 vol 0.1"));
    ASSERT_NE(qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(dir.File("n.wav")), false, qortest::OpenWindow::Newest),
              nullptr);
    const std::vector<int16_t> before = qortest::Samples16(dir.File("n.wav"));
    GetSettings().Flags5 &= ~(0x100000u | 0x200000u | 0x400000u | 0x4000000u);
    std::string normalize, options;
    int shownEntry = -1;
    h.AnswerModalWith([&](HWND dlg) {
        normalize = GetWindowString(dlg);
        h.AnswerModalWith([&](HWND opt) {
            options = GetWindowString(opt);
            shownEntry = static_cast<int>(SendDlgItemMessage(opt, 4143, CB_GETCURSEL, 0, 0));
            // "Write effect to a FX file (..._FX.wav)".
            SendDlgItemMessage(opt, 4143, CB_SETCURSEL, 1, 0);
            SendMessage(opt, WM_COMMAND, MAKEWPARAM(4143, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(opt, 4143)));
            Press(opt, IDOK);
        });
        Press(dlg, 1262);
        Press(dlg, IDCANCEL);
    });
    Command(32873);
    EXPECT_EQ(normalize, "Normalization");
    EXPECT_EQ(options, "Destructive effect calculation");
    EXPECT_EQ(shownEntry, 0);
    EXPECT_EQ(GetSettings().Flags5 & (0x100000u | 0x200000u), 0x100000u);
    EXPECT_EQ(qortest::Samples16(dir.File("n.wav")), before);
    EXPECT_EQ(h.UnansweredModals(), 0);
}

}  // namespace

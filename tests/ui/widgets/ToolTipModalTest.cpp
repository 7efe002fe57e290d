// The program's hover tips and modal dialogs: a dialog opened while the pointer rests
// on a tip's spot takes the tip (shown or pending) down, and none shows for the window
// behind the dialog while it runs.
#include <gtest/gtest.h>

#include "platform/win/backend/Harness.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "ui/widgets/ToolTip.h"

namespace pw = plat::win;
using pw::Harness;

namespace {

class Owner : public pw::WindowHook {
public:
    CToolTip* tip = nullptr;
    pw::LRESULT WindowProc(pw::UINT msg, pw::WPARAM w, pw::LPARAM l) override {
        if (msg == pw::WM_MOUSEMOVE && tip) tip->RelayMouse(pw::GET_X_LPARAM(l), pw::GET_Y_LPARAM(l), 0, 0, 0, 600);
        return Default(msg, w, l);
    }
};

}  // namespace

TEST(ToolTipModalTest, AModalLoopTakesTheHoverTextDownAndNoneShowsWhileItRuns) {
    const struct {
        const char* what;
        uint32_t restMs;   // the pointer's rest before the dialog opens
        bool ownedByHost;  // the dialog disables the tip's owner
    } cases[] = {
        {"text pending, owner disabled", 300, true},
        {"text shown, owner disabled", 700, true},
        {"text shown, dialog without owner", 700, false},
        {"text pending, dialog without owner", 300, false},
    };
    Harness h;
    ToolTipSwitches saved = GetToolTipSwitches();
    GetToolTipSwitches().flags2 = [] { return 0u; };
    GetToolTipSwitches().flags3 = [] { return 0u; };
    pw::WNDCLASS wc;
    wc.lpfnWndProc = pw::DefWindowProc;
    wc.lpszClassName = "TipModalOwnerTest";
    pw::RegisterClass(&wc);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Owner owner;
        ASSERT_TRUE(
            owner.Create(0, "TipModalOwnerTest", "", pw::WS_POPUP | pw::WS_VISIBLE, 0, 0, 1024, 768, nullptr, 0));
        CToolTip tip;
        owner.tip = &tip;
        ASSERT_EQ(tip.Create(owner.Handle()), 1);
        tip.AddTool(pw::RECT{100, 100, 400, 300}, "Volume Fader Track 2");
        pw::SetActiveWindow(owner.Handle());
        h.MouseMove(pw::POINT{150, 150});
        h.Pump();
        h.Advance(c.restMs);
        EXPECT_EQ(pw::IsWindowVisible(tip.Handle()), c.restMs > 600);
        pw::DialogTemplate t;
        t.style = pw::WS_POPUP | pw::WS_CAPTION | pw::WS_SYSMENU | pw::DS_MODALFRAME;
        t.caption = "Rename project...";
        t.x = 400;
        t.y = 300;
        t.cx = 100;
        t.cy = 60;
        t.items = {pw::MakeDialogItem("Button", pw::IDOK, "OK", pw::BS_DEFPUSHBUTTON | pw::WS_TABSTOP, 25, 40, 50, 14)};
        bool shownAtStart = true, shownInLoop = true, dialogActive = false;
        h.AnswerModalWith([&](pw::HWND dlg) {
            shownAtStart = pw::IsWindowVisible(tip.Handle());
            h.Advance(2000);
            // The pointer moves on within the owner's tip spot, behind the dialog.
            h.MouseMove(pw::POINT{160, 160});
            h.Pump();
            h.Advance(2000);
            tip.Show("forced", 170, 170);
            shownInLoop = pw::IsWindowVisible(tip.Handle());
            dialogActive = pw::GetActiveWindow() == dlg;
            pw::EndDialog(dlg, pw::IDOK);
        });
        const pw::DLGPROC proc = [](pw::HWND, pw::UINT msg, pw::WPARAM, pw::LPARAM) -> intptr_t {
            return msg == pw::WM_INITDIALOG;
        };
        EXPECT_EQ(pw::DialogBoxIndirectParam(t, c.ownedByHost ? owner.Handle() : nullptr, proc, 0), pw::IDOK);
        EXPECT_FALSE(shownAtStart);
        EXPECT_FALSE(shownInLoop);
        EXPECT_TRUE(dialogActive);
        // Back in the owner, the spot shows its text again after a rest.
        pw::SetActiveWindow(owner.Handle());
        h.MouseMove(pw::POINT{600, 600});
        h.Pump();
        h.MouseMove(pw::POINT{170, 170});
        h.Pump();
        h.Advance(700);
        EXPECT_TRUE(pw::IsWindowVisible(tip.Handle()));
        owner.tip = nullptr;
    }
    GetToolTipSwitches() = saved;
}

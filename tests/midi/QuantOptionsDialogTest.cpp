// The quantization options dialog (701) edits its record live: typed percentages,
// sliders, the tuplet spin and edit ("OFF" turns triplets off, 0 is kept to 2), Reset,
// and the parent told of every change and of a cancel.
#include <gtest/gtest.h>

#include "ScreenshotSupport.h"
#include "midi/editor/QuantOptionsDlg.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/windows/Window.h"

namespace pw = plat::win;

namespace {
int Posted(pw::HWND parent, unsigned msg) {
    int n = 0;
    pw::MSG m{};
    while (pw::PeekMessage(&m, parent, msg, msg, 1)) ++n;
    return n;
}
}  // namespace

TEST(QuantOptionsDialogTest, EditsTheRecordLiveAndTellsTheParent) {
    pw::Harness h;
    pw::HWND parent = pw::CreateWindowEx(0, "Static", "editor", pw::WS_POPUP | pw::WS_VISIBLE, 0, 0, 600, 400, nullptr, 0);
    QuantizeSettings q;
    q.Reset();
    q.triplet[kGridRaster] = 1;
    q.triplet[kGridLength] = 1;
    CQuantOptionsDlg dlg(&q, "Quantize: 16T", parent);
    ASSERT_TRUE(dlg.Create());
    pw::ShowWindow(dlg.Handle(), pw::SW_SHOW);
    h.Pump();
    EXPECT_EQ(pw::GetDlgItemString(dlg.Handle(), 4074), "100");
    EXPECT_EQ(pw::GetDlgItemString(dlg.Handle(), 4078), "3");
    EXPECT_FALSE(pw::IsWindowEnabled(dlg.Item(4075)));  // no swing on a triplet raster
    Posted(parent, WM_QUANT_OPTIONS_CHANGED);

    pw::SetDlgItemText(dlg.Handle(), 4074, "150");
    EXPECT_DOUBLE_EQ(q.strength, 1.0);
    pw::SetDlgItemText(dlg.Handle(), 4074, "40");
    EXPECT_DOUBLE_EQ(q.strength, 0.4);
    EXPECT_EQ(pw::SendDlgItemMessage(dlg.Handle(), 1001, pw::TBM_GETPOS, 0, 0), 40);
    pw::SetDlgItemText(dlg.Handle(), 4077, "-30");
    EXPECT_DOUBLE_EQ(q.offset, -0.3);
    EXPECT_EQ(pw::SendDlgItemMessage(dlg.Handle(), 1004, pw::TBM_GETPOS, 0, 0), 70);
    // "OFF" gives divisor 2 and clears both triplet flags; 0 is kept to 2.
    pw::SetDlgItemText(dlg.Handle(), 4078, "OFF");
    EXPECT_EQ(q.tuplet, 2);
    EXPECT_EQ(q.triplet[kGridRaster], 0);
    EXPECT_EQ(q.triplet[kGridLength], 0);
    EXPECT_TRUE(pw::IsWindowEnabled(dlg.Item(4075)));
    pw::SetDlgItemText(dlg.Handle(), 4078, "0");
    EXPECT_EQ(q.tuplet, 2);
    EXPECT_GT(GridStep(q, kGridRaster), 0.0);
    // The spin steps through off, 3, 5, 7, 9.
    pw::SendMessage(dlg.Handle(), pw::WM_VSCROLL, pw::SB_LINEDOWN, reinterpret_cast<pw::LPARAM>(dlg.Item(4127)));
    EXPECT_EQ(q.tuplet, 3);
    EXPECT_EQ(pw::GetDlgItemString(dlg.Handle(), 4078), "3");
    EXPECT_GE(Posted(parent, WM_QUANT_OPTIONS_CHANGED), 6);
    qortest::Screenshot(h, dlg.Handle(), "QuantOptionsDialog", qortest::ShotCheck::Drawn);
    pw::SendMessage(dlg.Handle(), pw::WM_COMMAND, 4126, reinterpret_cast<pw::LPARAM>(dlg.Item(4126)));
    EXPECT_DOUBLE_EQ(q.strength, 1.0);
    EXPECT_DOUBLE_EQ(q.offset, 0.0);
    EXPECT_EQ(q.tuplet, 3);
    pw::SendMessage(dlg.Handle(), pw::WM_COMMAND, 2, 0);
    EXPECT_EQ(Posted(parent, WM_QUANT_OPTIONS_CANCELLED), 1);
    dlg.DestroyWindow();
    pw::DestroyWindow(parent);
}

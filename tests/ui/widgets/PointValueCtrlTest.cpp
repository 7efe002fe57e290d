// The point control: value/pixel mapping with clamping, picking by distance,
// drags with kept axes, double-click reset, wheel values, the value pop-up on a
// right click, and the change message the parent hears for each.
#include <gtest/gtest.h>

#include "platform/win/dialogs/Dialog.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/windows/Messages.h"
#include "ui/widgets/PointValueCtrl.h"

namespace pw = plat::win;

namespace {

class PointValueCtrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        parent = pw::CreateWindowEx(0, "Static", "host", pw::WS_POPUP | pw::WS_VISIBLE, 50, 50, 300, 200, nullptr, 0);
        ASSERT_TRUE(parent);
        ASSERT_TRUE(ctrl.Create(RECT{0, 0, 220, 120}, parent, 77));
        ctrl.SetRanges(-10.0f, 10.0f, 0.0f, 100.0f);
        ctrl.SetPlotRect(RECT{10, 10, 210, 110});  // 10 px per x unit, 1 px per y unit
        ctrl.SetPointCount(3);
        ctrl.SetPickRadius(5);
        ctrl.SetPoint(0, {0.0f, 50.0f});   // pixel (110, 60)
        ctrl.SetPoint(1, {5.0f, 20.0f});   // pixel (160, 90)
        ctrl.SetPoint(2, {-5.0f, 80.0f});  // pixel (60, 30)
        harness.Pump();
        harness.Spy(parent);
    }
    void TearDown() override { pw::DestroyWindow(parent); }
    std::vector<int> Notices() {
        harness.Pump();
        std::vector<int> out;
        for (const auto& r : harness.Log(kMsgPointChanged)) out.push_back(static_cast<int>(r.wParam));
        harness.ClearLog();
        return out;
    }
    POINT At(int x, int y) { return harness.At(ctrl.Handle(), x, y); }

    pw::Harness harness;
    HWND parent = nullptr;
    CPointValueCtrl ctrl;
};

}  // namespace

TEST_F(PointValueCtrlTest, MappingAndClamping) {
    EXPECT_EQ(ctrl.PointToPixel({0.0f, 50.0f}).x, 110);
    EXPECT_EQ(ctrl.PointToPixel({0.0f, 50.0f}).y, 60);
    EXPECT_EQ(ctrl.PointToPixel({99.0f, -5.0f}).x, 210);  // clamped to the plot
    EXPECT_EQ(ctrl.PointToPixel({99.0f, -5.0f}).y, 110);
    EXPECT_FLOAT_EQ(ctrl.PixelToPoint({160, 90}).x, 5.0f);
    EXPECT_FLOAT_EQ(ctrl.PixelToPoint({160, 90}).y, 20.0f);

    ctrl.SetPoint(1, {25.0f, 20.0f});
    EXPECT_FLOAT_EQ(ctrl.GetPoint(1).x, 10.0f);
    ctrl.At(2).y = 500.0f;  // stored outside the range
    EXPECT_FLOAT_EQ(ctrl.GetPoint(2).y, 100.0f);
    EXPECT_FLOAT_EQ(ctrl.At(2).y, 100.0f);  // and kept clamped
    ctrl.SetPoint(7, {1.0f, 1.0f});  // no such point
    EXPECT_FLOAT_EQ(ctrl.GetPoint(7).x, 0.0f);

    ctrl.SetMappingMode(0);
    EXPECT_EQ(ctrl.PointToPixel({5.0f, 20.0f}).x, 0);
    ctrl.SetMappingMode(1);
    // Empty ranges map to the minimum instead of dividing by zero.
    ctrl.SetRanges(3.0f, 3.0f, 7.0f, 7.0f);
    EXPECT_EQ(ctrl.PointToPixel({3.0f, 7.0f}).x, 10);
    EXPECT_EQ(ctrl.PointToPixel({3.0f, 7.0f}).y, 110);
    ctrl.SetPlotRect(RECT{10, 10, 10, 10});
    EXPECT_FLOAT_EQ(ctrl.PixelToPoint({40, 40}).x, 3.0f);
}

TEST_F(PointValueCtrlTest, PickingDraggingAndRelease) {
    // 7 px away is inside sqrt(2) x 5; 8 px is not.
    // The pick moves the cursor onto the point; releasing there leaves it in place.
    harness.MouseDown(At(117, 60));
    EXPECT_EQ(ctrl.DragIndex(), 0);
    EXPECT_EQ(ctrl.At(0).active, 1);
    harness.MouseUp(At(110, 60));
    EXPECT_EQ(ctrl.DragIndex(), -1);
    EXPECT_EQ(ctrl.At(0).active, 0);
    EXPECT_FLOAT_EQ(ctrl.GetPoint(0).x, 0.0f);
    for (int notice : Notices()) EXPECT_EQ(notice, 0);
    harness.Advance(1000);
    harness.MouseDown(At(118, 60));
    EXPECT_EQ(ctrl.DragIndex(), -1);
    harness.MouseUp(At(118, 60));
    EXPECT_EQ(Notices(), (std::vector<int>{0xFFFF, 0xFFFF}));

    // A hidden point is never picked, even under the cursor.
    ctrl.At(2).hidden = 1;
    harness.Advance(1000);
    harness.MouseDown(At(60, 30));
    EXPECT_EQ(ctrl.DragIndex(), -1);
    harness.MouseUp(At(60, 30));
    harness.Advance(1000);
    ctrl.At(2).hidden = 0;

    // Dragging point 1 to (180, 40) with x kept moves only y.
    ctrl.SetOptions(CPointValueCtrl::kKeepX);
    harness.MouseDown(At(160, 90));
    harness.MouseMove(At(180, 40));
    harness.MouseUp(At(180, 40));
    EXPECT_FLOAT_EQ(ctrl.GetPoint(1).x, 5.0f);
    EXPECT_FLOAT_EQ(ctrl.GetPoint(1).y, 70.0f);
    Notices();
}

TEST_F(PointValueCtrlTest, DoubleClickWheelAndValuePopup) {
    ctrl.At(2).defaultX = 1.0f;
    ctrl.At(2).defaultY = 2.0f;
    harness.DoubleClick(At(60, 30));
    EXPECT_FLOAT_EQ(ctrl.At(2).x, -5.0f);  // no reset without the option
    harness.Advance(1000);
    ctrl.SetOptions(CPointValueCtrl::kResetOnDoubleClick);
    harness.DoubleClick(At(60, 30));
    EXPECT_FLOAT_EQ(ctrl.At(2).x, 1.0f);
    EXPECT_FLOAT_EQ(ctrl.At(2).y, 2.0f);

    Notices();
    harness.MouseMove(At(161, 88));
    pw::SendMessage(ctrl.Handle(), kMsgWheelStep, static_cast<WPARAM>(-120), 0);
    EXPECT_EQ(ctrl.At(1).wheelValue, -120);
    EXPECT_EQ(Notices(), (std::vector<int>{1}));

    // Right click without the pop-up enabled does nothing; with it, the typed
    // values go through the clamping.
    harness.Advance(1000);
    harness.Click(At(160, 90), 1);
    EXPECT_TRUE(Notices().empty());
    harness.Advance(1000);
    ctrl.EnablePopup(true);
    ctrl.SetCaptions("IN:", "OUT:", "[ms]", "[%]");
    std::string caption;
    harness.AnswerModalWith([&](HWND dlg) {
        caption = pw::GetDlgItemString(dlg, 1064) + pw::GetDlgItemString(dlg, 1063) + pw::GetDlgItemString(dlg, 1066);
        pw::SetDlgItemText(dlg, 1066, "3.5");
        pw::SetDlgItemText(dlg, 102, "250");
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDOK, 0);
    });
    harness.Click(At(160, 90), 1);
    EXPECT_EQ(caption, "IN:[%]5.0");
    EXPECT_FLOAT_EQ(ctrl.GetPoint(1).x, 3.5f);
    EXPECT_FLOAT_EQ(ctrl.GetPoint(1).y, 100.0f);
    EXPECT_EQ(Notices().back(), 1);
    // Cancel keeps the point.
    harness.AnswerModal(pw::IDCANCEL);
    harness.Advance(1000);
    harness.Click(At(145, 10), 1);
    EXPECT_FLOAT_EQ(ctrl.GetPoint(1).x, 3.5f);
}

/*
 * Shows a modal dialog with sample controls and, when a directory is given, saves a picture of the
 * dialog and one of its tooltip. RunListsGallery owns the Page and passes its address as the init
 * parameter; Proc stores that address in the dialog's user data and builds the controls into it.
 * An idle hook then takes the snapshots once and ends the dialog, so the run finishes without user
 * input. The Page and the locals the hook captures must therefore outlive the modal loop.
 */
#include "ui/ListsGallery.h"

#include <cstdio>
#include <memory>

#include <cmath>

#include "platform/gfx/Image.h"
#include "platform/res/Resources.h"
#include "platform/win/Dialog.h"
#include "platform/win/Messages.h"
#include "ui/BitButton.h"
#include "ui/EtchedFrame.h"
#include "ui/PeakMeterDraw.h"
#include "ui/PointValueCtrl.h"
#include "ui/controls/BK_SurfaceWindow.h"

namespace pw = plat::win;

namespace {

constexpr int kTemplate = 7920, kPointArea = 7914, kFrame = 7916, kLatchedButton = 7917, kPlainButton = 7918,
              kButtonIcon = 7921;

// Shared by Proc and the idle hook; the dialog handle is filled in during WM_INITDIALOG and lets
// the hook recognise its own dialog.
struct Page {
    CMBProperty frame;
    CPointValueCtrl points;
    CBK_SurfaceWindow tip;
    CBitButton latchedButton, plainButton;
    ui::MeterBox low, high;
    HWND dialog = nullptr;
};

void PaintMeters(HWND dlg, Page* page) {
    // -6 dB and +1 dB with the red zone above 0 dB.
    ui::DrawPeakMeter(dlg, &page->low, -6.0f, ui::kMeterClampZero, false);
    ui::DrawPeakMeter(dlg, &page->high, 1.0f, ui::kMeterClampZero, false);
}

intptr_t Proc(HWND dlg, UINT msg, WPARAM w, LPARAM l) {
    // Null for messages that arrive before WM_INITDIALOG has stored the pointer, which is why
    // WM_PAINT tests it.
    auto* page = reinterpret_cast<Page*>(pw::GetWindowLongPtr(dlg, pw::DWLP_USER));
    switch (msg) {
        case pw::WM_INITDIALOG: {
            page = reinterpret_cast<Page*>(l);
            page->dialog = dlg;
            pw::SetWindowLongPtr(dlg, pw::DWLP_USER, l);
            RECT area{};
            pw::GetWindowRect(pw::GetDlgItem(dlg, kPointArea), &area);
            POINT tl{area.left, area.top};
            // The placeholder's rectangle is in screen coordinates but a child is placed in client
            // ones. The corner alone is converted and the size comes from differences: area 110 to
            // 310 with a client left of 10 gives 10 to 210.
            pw::ScreenToClient(dlg, &tl);
            // The placeholder goes first because the point control takes over its id.
            pw::DestroyWindow(pw::GetDlgItem(dlg, kPointArea));
            const RECT pr{tl.x, tl.y, tl.x + area.right - area.left, tl.y + area.bottom - area.top};
            page->points.Create(pr, dlg, kPointArea);
            page->points.SetRanges(-60.0f, 0.0f, -60.0f, 0.0f);
            // The plot rectangle is relative to the control, with 6 pixels left free on each side:
            // a width of 200 gives 6 to 194.
            page->points.SetPlotRect(RECT{6, 6, pr.right - pr.left - 6, pr.bottom - pr.top - 6});
            page->points.SetPointCount(3);
            page->points.SetPoint(0, {-50.0f, -50.0f});
            page->points.SetPoint(1, {-24.0f, -18.0f});
            page->points.SetPoint(2, {-6.0f, -4.0f});
            page->points.EnablePopup(true);
            page->points.SetCaptions("INPUT:", "OUTPUT:", "[dB]", "[dB]");
            page->frame.Create(kFrame, dlg, 0);
            page->latchedButton.Create(kLatchedButton, kButtonIcon, dlg, 16, 16, 4, 0);
            page->latchedButton.latched = 1;
            page->plainButton.Create(kPlainButton, kButtonIcon, dlg, 16, 16, 4, 1);
            page->low = ui::MeterBox{};
            page->low.right = 42, page->low.bottom = 140, page->low.width = 14, page->low.height = 100;
            page->high = page->low;
            page->high.right = 92;
            if (page->tip.CreateTipWindow(dlg, 6211, "TipDefault")) {
                page->tip.SetTipText(
                    "</TT_STYLE INI=\"TipWithHeader\">Level meters\n"
                    "Green to -10 dB, yellow to 0 dB, red above.\nRead <TL INI=\"LinkMore\">more</TL> about meters",
                    0, nullptr);
                RECT dr{};
                pw::GetWindowRect(dlg, &dr);
                // Screen coordinates, 8 pixels beyond the dialog's right edge, so the tip does not
                // start on top of the dialog.
                POINT at{dr.right + 8, dr.top + 40};
                page->tip.ShowTip(0, &at, 0);
            }
            return 1;
        }
        case pw::WM_PAINT: {
            // The empty BeginPaint and EndPaint pair validates the window; without it WM_PAINT
            // would keep coming. The meters are drawn afterwards, through the window handle
            // instead of this paint context.
            pw::PAINTSTRUCT ps;
            pw::BeginPaint(dlg, &ps);
            pw::EndPaint(dlg, &ps);
            if (page) PaintMeters(dlg, page);
            return 1;
        }
        case pw::WM_COMMAND:
            if (pw::LOWORD(w) == pw::IDOK || pw::LOWORD(w) == pw::IDCANCEL) {
                pw::EndDialog(dlg, pw::LOWORD(w));
                return 1;
            }
            return 0;
        default: return 0;
    }
}

}  // namespace

int RunListsGallery(const std::string& dir) {
    pw::DialogTemplate t;
    if (!plat::res::LoadDialogResource(kTemplate, &t)) return 1;
    auto page = std::make_unique<Page>();
    // Without a directory there is nothing to write, so written starts true and the run can still
    // return 0.
    bool done = false, written = dir.empty();
    pw::SetModalIdleHook([&](HWND dlg) {
        if (done || dlg != page->dialog) return;
        done = true;
        if (!dir.empty()) {
            std::string error;
            // The second picture is attempted only if the first was written, so error belongs to
            // the one that failed.
            written = plat::gfx::WritePng(dir + "/gallery-lists.png", pw::SnapshotWindow(dlg, false), &error) &&
                      plat::gfx::WritePng(dir + "/gallery-lists-tip.png", pw::SnapshotWindow(page->tip.Handle(), false),
                                          &error);
            if (!written) std::fprintf(stderr, "gallery-lists: %s\n", error.c_str());
        }
        pw::EndDialog(dlg, pw::IDOK);
    });
    const intptr_t result = pw::DialogBoxIndirectParam(t, nullptr, &Proc, reinterpret_cast<LPARAM>(page.get()));
    // The hook refers to locals of this function and must be removed before they go away.
    pw::SetModalIdleHook(nullptr);
    return result == pw::IDOK && written ? 0 : 1;
}

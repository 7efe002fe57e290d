// The curve editing window.
#include "ui/tracks/CurveEditView.h"

#include <map>

#include "engine/timeline/TrackDisplay.h"
#include "ui/tracks/TrackCurveEditing.h"

namespace pw = plat::win;
namespace gfx = plat::gfx;

namespace {

// Runs a window that paints one track's curves and turns mouse and key input into edits of the
// project's points. Each window has a record in a map keyed by its handle, made in WM_NCCREATE and
// erased in WM_NCDESTROY. Layout turns the client size and the creation parameters into the
// display record that painting, hit testing and the pixel conversions share. A press on a point
// starts a drag, mouse moves shift the selection step by step, and release or loss of capture ends
// it.
struct ViewState {
    CurveEditViewParams params{};
    TrackDisplay td{};
    bool dragging = false;
    RubberListEntry* dragPoint = nullptr;
    int32_t lastX = 0, lastY = 0, dragSlot = 0;
};

// A std::map keeps its elements in place when others are added or erased, so the ViewState
// pointers given out stay valid until their own window is gone.
std::map<pw::HWND, ViewState>& Views() {
    static std::map<pw::HWND, ViewState> views;
    return views;
}

ViewState* St(pw::HWND h) {
    auto it = Views().find(h);
    return it == Views().end() ? nullptr : &it->second;
}

// Runs again on each WM_SIZE and takes the visible range from the stored parameters, so values a
// caller wrote into these fields through CurveEditViewDisplay last only until the next resize.
void Layout(pw::HWND h, ViewState* s) {
    pw::RECT c{};
    pw::GetClientRect(h, &c);
    s->td.td_Left = 0;
    s->td.td_Top = 0;
    s->td.td_Width = c.right;
    s->td.td_Height = c.bottom;
    s->td.td_TopValue = 32767.0f;
    s->td.td_BottomValue = 0.0f;
    s->td.td_VisibleStart = s->params.visibleStart;
    s->td.td_VisibleEnd = s->params.visibleEnd;
    s->td.td_Project = s->params.project;
}

// Bit 0 of rle_Shape marks a selected point; the walk covers 20 curve slots of every track in the
// project, not just the track shown.
int32_t SelectedCount(ProjektInfo* pi) {
    int32_t n = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (int32_t slot = 0; slot < 20; ++slot)
            for (RubberListEntry* p = HeadOf<RubberListEntry>(&t->si_Curves[slot].tc_Points); p; p = NextOf(p))
                if (p->rle_Shape & 1) ++n;
    return n;
}

pw::LRESULT ViewProc(pw::HWND h, pw::UINT msg, pw::WPARAM w, pw::LPARAM l) {
    ViewState* s = St(h);
    switch (msg) {
        case pw::WM_NCCREATE: {
            auto* cs = reinterpret_cast<const pw::CREATESTRUCT*>(l);
            ViewState v;
            // The parameters are copied during creation, so the caller's struct need not outlive
            // the CreateCurveEditView call; the project and track it points to must.
            if (cs && cs->lpCreateParams) v.params = *static_cast<const CurveEditViewParams*>(cs->lpCreateParams);
            Views()[h] = v;
            return pw::DefWindowProc(h, msg, w, l);
        }
        case pw::WM_NCDESTROY:
            Views().erase(h);
            return pw::DefWindowProc(h, msg, w, l);
        case pw::WM_SIZE:
            if (s) Layout(h, s);
            return 0;
        // WM_PAINT fills the whole client area itself, so reporting the erase as done avoids
        // flicker.
        case pw::WM_ERASEBKGND: return 1;
        case pw::WM_PAINT: {
            pw::PAINTSTRUCT ps;
            gfx::HDC dc = pw::BeginPaint(h, &ps);
            if (dc && s) {
                pw::RECT c{};
                pw::GetClientRect(h, &c);
                dc->FillSolidRect(&c, gfx::RGB(40, 48, 64));
                gfx::Pen grid(gfx::PS_DOT, 1, gfx::RGB(80, 90, 110));
                gfx::HPEN old = dc->SelectObject(&grid);
                for (int k = 1; k < 4; ++k) {
                    dc->MoveTo(0, c.bottom * k / 4);
                    dc->LineTo(c.right, c.bottom * k / 4);
                }
                // The pen is a local object and must be out of the context before it is destroyed.
                dc->SelectObject(old);
                PaintTrackCurves(s->params.project, s->params.track, &s->td, dc);
            }
            pw::EndPaint(h, &ps);
            return 0;
        }
        case pw::WM_GETDLGCODE: return pw::DLGC_WANTARROWS | pw::DLGC_WANTCHARS;
        case pw::WM_LBUTTONDOWN: {
            if (!s) return 0;
            pw::SetFocus(h);
            int32_t x = pw::GET_X_LPARAM(l), y = pw::GET_Y_LPARAM(l);
            int32_t slot = -1;
            RubberListEntry* p = FindPointAt(s->params.project, s->params.track, &s->td, x, y, &slot);
            if (p && !(w & (pw::MK_SHIFT | pw::MK_CONTROL))) {
                // A press on a point: select it; releasing without moving deletes it.
                if (!(p->rle_Shape & 1)) ClearPointSelection(s->params.project);
                // The selection was cleared only if this point was not yet selected, so pressing
                // one point of a group does not clear the group first.
                SelectPointAt(s->params.project, s->params.track, &s->td, x, y, static_cast<uint32_t>(w));
                s->dragging = true;
                s->dragPoint = p;
                s->dragSlot = slot;
                s->lastX = x;
                s->lastY = y;
                pw::SetCapture(h);
            } else if (p) {
                SelectPointAt(s->params.project, s->params.track, &s->td, x, y, static_cast<uint32_t>(w));
            } else {
                int32_t target = FindNearestCurve(s->params.project, s->params.track, &s->td, x, y);
                ClearPointSelection(s->params.project);
                // FindNearestCurve may answer with a negative slot; the click then goes to slot 0.
                ClickCurve(s->params.project, s->params.track, &s->td, x, y, target < 0 ? 0 : target);
            }
            pw::InvalidateRect(h, nullptr, true);
            return 0;
        }
        case pw::WM_MOUSEMOVE:
            if (s && s->dragging && pw::GetCapture() == h) {
                int32_t x = pw::GET_X_LPARAM(l), y = pw::GET_Y_LPARAM(l);
                // Both differences are old position minus new: a move from sample 1000 to 1200
                // gives dp -200. They cover one step only, as lastX and lastY advance after each
                // move.
                int32_t dp = PixelToSample(&s->td, s->lastX) - PixelToSample(&s->td, x);
                double dv = CurvePixelToValue(&s->td, s->lastY, s->dragSlot) - CurvePixelToValue(&s->td, y, s->dragSlot);
                if (dp != 0 || dv != 0) {
                    MoveSelectedPoints(s->params.project, dp, dv, SelectedCount(s->params.project) == 1 ? s->dragPoint : nullptr, 0, 0);
                    s->dragPoint = nullptr;
                    int32_t slot = -1;
                    // The point is looked up again under the cursor, so the next step does not
                    // reuse the pointer from before the move; the result may be null.
                    s->dragPoint = FindPointAt(s->params.project, s->params.track, &s->td, x, y, &slot);
                    s->lastX = x;
                    s->lastY = y;
                    pw::InvalidateRect(h, nullptr, true);
                }
            }
            return 0;
        case pw::WM_LBUTTONUP:
            if (s && s->dragging) {
                // Cleared before the release, because ReleaseCapture sends WM_CAPTURECHANGED,
                // which comes back into this procedure.
                s->dragging = false;
                if (pw::GetCapture() == h) pw::ReleaseCapture();
                pw::InvalidateRect(h, nullptr, true);
            }
            return 0;
        case pw::WM_LBUTTONDBLCLK: {
            // A double click on a point removes it (the click box of ClickCurve).
            if (!s) return 0;
            int32_t x = pw::GET_X_LPARAM(l), y = pw::GET_Y_LPARAM(l), slot = -1;
            if (FindPointAt(s->params.project, s->params.track, &s->td, x, y, &slot)) {
                ClearPointSelection(s->params.project);
                ClickCurve(s->params.project, s->params.track, &s->td, x, y, slot);
                pw::InvalidateRect(h, nullptr, true);
            }
            return 0;
        }
        case pw::WM_CAPTURECHANGED:
            if (s) s->dragging = false;
            return 0;
        case pw::WM_KEYDOWN:
            if (s && w == pw::VK_DELETE) {
                DeleteSelectedPoints(s->params.project, 0);
                pw::InvalidateRect(h, nullptr, true);
            }
            return 0;
        default: return pw::DefWindowProc(h, msg, w, l);
    }
}

void Register() {
    pw::WNDCLASS wc;
    if (pw::GetClassInfo(kCurveEditViewClass, &wc)) return;
    // Without CS_DBLCLKS the window would get no WM_LBUTTONDBLCLK, only a second button press.
    wc.style = pw::CS_DBLCLKS;
    wc.lpfnWndProc = &ViewProc;
    wc.hCursor = pw::LoadCursor(pw::IDC_CROSS);
    wc.lpszClassName = kCurveEditViewClass;
    pw::RegisterClass(&wc);
}

}  // namespace

pw::HWND CreateCurveEditView(pw::HWND parent, int32_t x, int32_t y, int32_t w, int32_t h, const CurveEditViewParams& params,
                             uint32_t style) {
    Register();
    pw::HWND v = pw::CreateWindowEx(0, kCurveEditViewClass, "Curves", style, x, y, w, h, parent, 0,
                                    const_cast<CurveEditViewParams*>(&params));
    if (ViewState* s = St(v)) Layout(v, s);
    return v;
}

TrackDisplay* CurveEditViewDisplay(pw::HWND view) {
    ViewState* s = St(view);
    return s ? &s->td : nullptr;
}

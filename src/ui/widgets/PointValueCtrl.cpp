/*
 * Shows draggable points in a plot area and lets their values be changed by mouse, wheel or a
 * small modal pop-up. Points are stored as values and converted to and from client pixels for
 * drawing and hit tests. A press records the picked point in drag_, each move becomes a value that
 * AcceptMove may refuse and SetPoint clamps, and EndDrag clears the state. The parent is told the
 * point's index by a posted message. Ranges and point count have to be set before the points,
 * since SetPoint clamps to the former and rejects indexes beyond the latter.
 */
#include "ui/widgets/PointValueCtrl.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/res/Resources.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "ui/widgets/ShellColours.h"

namespace pw = plat::win;

// ---- CValueInput ----

namespace {
constexpr int kFirstEdit = 1066, kSecondEdit = 102, kFirstCaption = 1064, kSecondCaption = 1065,
              kFirstUnit = 1062, kSecondUnit = 1063;
}  // namespace

// Runs the whole dialog: the constructor returns when the pop-up is closed, and the caller then
// reads first and second. They keep a and b after Cancel or when the template cannot be loaded.
// Missing captions become empty, longer ones are cut to 9 characters.
CValueInput::CValueInput(float a, float b, int32_t x, int32_t y, const char* const captions[4], HWND parent)
    : first(a), second(b), x_(x), y_(y) {
    for (int i = 0; i < 4; ++i) captions_[i] = captions && captions[i] ? std::string(captions[i]).substr(0, 9) : "";
    pw::DialogTemplate t;
    if (!plat::res::LoadDialogResource(617, &t)) return;
    pw::DialogBoxIndirectParam(t, parent, &CValueInput::Proc, reinterpret_cast<LPARAM>(this));
}

// The object arrives as the creation parameter and is kept in DWLP_USER; messages that come before
// WM_INITDIALOG find null there.
intptr_t CValueInput::Proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    auto* self = reinterpret_cast<CValueInput*>(pw::GetWindowLongPtr(h, pw::DWLP_USER));
    switch (msg) {
        case pw::WM_INITDIALOG: {
            self = reinterpret_cast<CValueInput*>(l);
            pw::SetWindowLongPtr(h, pw::DWLP_USER, l);
            pw::SetWindowPos(h, nullptr, self->x_, self->y_, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER);
            const int ids[4] = {kFirstCaption, kSecondCaption, kFirstUnit, kSecondUnit};
            for (int i = 0; i < 4; ++i) pw::SetDlgItemText(h, ids[i], self->captions_[i].c_str());
            char text[32];
            std::snprintf(text, sizeof text, "%.1f", self->first);
            pw::SetDlgItemText(h, kFirstEdit, text);
            std::snprintf(text, sizeof text, "%.1f", self->second);
            pw::SetDlgItemText(h, kSecondEdit, text);
            // OK and Cancel in the program's button colours, with the system's edge.
            if (!DialogFaceBrush) SetDialogColours();
            const int bevel = pw::GetSystemMetrics(pw::SM_CXEDGE);
            for (int i = 0; i < 2; ++i) {
                self->buttons_[i] = std::make_unique<CColorButton>();
                if (!self->buttons_[i]->Create(i + 1, h, DialogFaceColor, plat::gfx::GetSysColor(plat::gfx::COLOR_BTNTEXT), 0,
                                               bevel, 0, 0))
                    self->buttons_[i].reset();
            }
            // No control takes the focus on its own: the pop-up opens with none.
            return 0;
        }
        case pw::WM_CTLCOLOREDIT:
        case pw::WM_CTLCOLORSTATIC:
        case pw::WM_CTLCOLORBTN:
        case pw::WM_CTLCOLORDLG: {
            // Edits in the edit colours, everything else in the dialog's; the control
            // 1005 (none in this template) would keep its own.
            if (!DialogFaceBrush) SetDialogColours();
            auto dc = reinterpret_cast<plat::gfx::HDC>(w);
            if (pw::GetDlgCtrlID(reinterpret_cast<HWND>(l)) == 1005) return 0;
            const bool edit = msg == pw::WM_CTLCOLOREDIT;
            if (dc) {
                dc->SetTextColor(plat::gfx::GetSysColor(edit ? plat::gfx::COLOR_WINDOWTEXT : plat::gfx::COLOR_BTNTEXT));
                dc->SetBkColor(edit ? WindowColor : DialogFaceColor);
            }
            // For these messages a dialog procedure returns the brush directly. It fills the
            // control around the text, while SetBkColor covers the cells behind the characters.
            return reinterpret_cast<intptr_t>(edit ? WindowBrush : DialogFaceBrush);
        }
        case pw::WM_MOUSEMOVE:
            // Dragged with exactly the left button: the corner 20 pixels up and left of the cursor.
            if (w == pw::MK_LBUTTON) {
                // Read in screen coordinates, because those in l are relative to the window that
                // is being moved.
                pw::POINT c{};
                pw::GetCursorPos(&c);
                pw::SetWindowPos(h, nullptr, c.x - 20, c.y - 20, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER);
                return 1;
            }
            return 0;
        case pw::WM_COMMAND:
            if (!self) return 0;
            if (pw::LOWORD(w) == pw::IDOK) {
                // Up to 19 characters of each field; text that is no number gives 0.
                self->first = static_cast<float>(std::atof(pw::GetDlgItemString(h, kFirstEdit).substr(0, 19).c_str()));
                self->second =
                    static_cast<float>(std::atof(pw::GetDlgItemString(h, kSecondEdit).substr(0, 19).c_str()));
                pw::EndDialog(h, pw::IDOK);
                return 1;
            }
            if (pw::LOWORD(w) == pw::IDCANCEL) {
                pw::EndDialog(h, pw::IDCANCEL);
                return 1;
            }
            return 0;
        default: return 0;
    }
}

// ---- CPointValueCtrl ----

CPointValueCtrl::CPointValueCtrl() = default;

bool CPointValueCtrl::Create(const RECT& rect, HWND parent, UINT id) {
    return CBaseCtrl::Create("", pw::WS_CHILD | pw::WS_VISIBLE, rect, parent, id);
}

// Each minimum must not exceed its maximum, as std::clamp requires. Stored points are not adjusted
// here; GetPoint clamps a point and writes it back when it is next read.
void CPointValueCtrl::SetRanges(float xMin, float xMax, float yMin, float yMax) {
    xMin_ = xMin, xMax_ = xMax, yMin_ = yMin, yMax_ = yMax;
}

void CPointValueCtrl::SetPointCount(int n) { count_ = std::clamp(n, 0, kMaxPoints); }

void CPointValueCtrl::SetCaptions(const char* a, const char* b, const char* c, const char* d) {
    const char* in[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i) captions_[i] = in[i] ? std::string(in[i]).substr(0, 10) : "";
}

// i numbers a bitmap, which points choose through bitmapIndex. The pointer is kept, not the image,
// so the bitmap has to outlive its use here; hotSpot is the bitmap pixel laid on the point.
void CPointValueCtrl::SetPointBitmap(int i, const CBK_DIB* bitmap, POINT hotSpot) {
    if (i < 0 || i >= kMaxPoints) return;
    bitmaps_[i] = bitmap;
    hotSpots_[i] = hotSpot;
}

void CPointValueCtrl::SetPoint(int index, PointValue v) {
    if (index < 0 || index >= count_) return;
    points_[index].x = std::clamp(v.x, xMin_, xMax_);
    points_[index].y = std::clamp(v.y, yMin_, yMax_);
}

PointValue CPointValueCtrl::GetPoint(int index) {
    if (index < 0 || index >= count_) return {};
    Point& p = points_[index];
    p.x = std::clamp(p.x, xMin_, xMax_);
    p.y = std::clamp(p.y, yMin_, yMax_);
    return {p.x, p.y};
}

// Empty ranges or an empty plot map everything to the range's minimum (the
// left or bottom of the plot) instead of dividing by zero.
POINT CPointValueCtrl::PointToPixel(PointValue v) const {
    if (mapping_ != 1) return {0, 0};
    // Pixel y runs downwards: with a plot from (20, 10) to (120, 110) and both ranges 0 to 10, the
    // value (2.5, 2.5) lands on pixel (45, 85).
    const float w = static_cast<float>(plot_.right - plot_.left), h = static_cast<float>(plot_.bottom - plot_.top);
    const float fx = xMax_ != xMin_ ? w / (xMax_ - xMin_) * (v.x - xMin_) : 0.0f;
    const float fy = yMax_ != yMin_ ? h / (yMax_ - yMin_) * (yMax_ - v.y) : h;
    POINT px{plot_.left + static_cast<int32_t>(fx), plot_.top + static_cast<int32_t>(fy)};
    px.x = std::clamp(px.x, std::min(plot_.left, plot_.right), std::max(plot_.left, plot_.right));
    px.y = std::clamp(px.y, std::min(plot_.top, plot_.bottom), std::max(plot_.top, plot_.bottom));
    return px;
}

// Inverse of PointToPixel: (45, 85) in the same plot gives (2.5, 2.5) back. It does not clamp, so
// a captured mouse outside the plot yields values beyond the ranges, which SetPoint then limits.
PointValue CPointValueCtrl::PixelToPoint(POINT px) const {
    const int32_t w = plot_.right - plot_.left, h = plot_.bottom - plot_.top;
    PointValue v;
    v.x = w ? xMin_ + (xMax_ - xMin_) / static_cast<float>(w) * static_cast<float>(px.x - plot_.left) : xMin_;
    v.y = h ? yMax_ + (yMax_ - yMin_) / static_cast<float>(h) * static_cast<float>(plot_.top - px.y) : yMin_;
    return v;
}

// Finds the nearest visible point in reach and starts a drag on it: drag_ is set, and pt and the
// cursor move onto the point, so the first move causes no jump. A miss changes nothing. A caller
// that wants no drag must reset drag_.
int CPointValueCtrl::PickPoint(POINT* pt) {
    int best = -1;
    int64_t bestDistance = 0;
    for (int i = 0; i < count_; ++i) {
        if (points_[i].hidden) continue;
        const POINT p = PointToPixel({points_[i].x, points_[i].y});
        const int64_t dx = p.x - pt->x, dy = p.y - pt->y, d = dx * dx + dy * dy;
        // Squared distances, so the reach is the radius times the square root of 2. With radius 5
        // an offset of (5, 4) gives 41 < 50 and hits, (5, 5) gives 50 and misses. On a tie the
        // lower index stays.
        if (d < 2LL * pickRadius_ * pickRadius_ && (best < 0 || d < bestDistance)) best = i, bestDistance = d;
    }
    if (best < 0) return -1;
    drag_ = best;
    *pt = PointToPixel({points_[best].x, points_[best].y});
    POINT screen = *pt;
    if (Handle()) {
        pw::ClientToScreen(Handle(), &screen);
        pw::SetCursorPos(screen.x, screen.y);
    }
    return best;
}

// Same search as in PickPoint, but without a limit of reach or side effects; -1 means that no
// point is visible.
int CPointValueCtrl::NearestPoint(POINT pt) const {
    int best = -1;
    int64_t bestDistance = 0;
    for (int i = 0; i < count_; ++i) {
        if (points_[i].hidden) continue;
        const POINT p = PointToPixel({points_[i].x, points_[i].y});
        const int64_t dx = p.x - pt.x, dy = p.y - pt.y, d = dx * dx + dy * dy;
        if (best < 0 || d < bestDistance) best = i, bestDistance = d;
    }
    return best;
}

// Posted, not sent, so the parent acts after the current message and sees the values of that later
// moment. Index -1 arrives as 65535.
void CPointValueCtrl::Notify(int index) {
    HWND parent = Handle() ? pw::GetParent(Handle()) : nullptr;
    if (parent) pw::PostMessage(parent, kMsgPointChanged, static_cast<WPARAM>(index & 0xFFFF), 0);
}

void CPointValueCtrl::EndDrag() {
    for (Point& p : points_) p.active = 0;
    OnPointEvent(-2);
    pw::InvalidateRect(Handle(), nullptr, false);
    // drag_ is posted before it is reset, and reset before ReleaseCapture: that call sends
    // WM_CAPTURECHANGED to this window, which would enter EndDrag a second time while drag_ is
    // still set.
    Notify(drag_);
    drag_ = -1;
    if (pw::GetCapture() == Handle()) pw::ReleaseCapture();
}

void CPointValueCtrl::DrawBackground(HDC dc) {
    RECT c{};
    pw::GetClientRect(Handle(), &c);
    dc->FillSolidRect(&c, 0xFFFFFF);
    dc->Draw3dRect(&plot_, 0x808080, 0x808080);
}

void CPointValueCtrl::Paint() {
    pw::PAINTSTRUCT ps;
    HDC dc = pw::BeginPaint(Handle(), &ps);
    if (dc) {
        RECT c{};
        pw::GetClientRect(Handle(), &c);
        HDC mem = plat::gfx::CreateCompatibleDC(dc);
        plat::gfx::HBITMAP bmp = mem ? plat::gfx::CreateCompatibleBitmap(dc, c.right, c.bottom) : nullptr;
        if (bmp) {
            plat::gfx::HBITMAP old = mem->SelectObject(bmp);
            // Starts from what the window already shows, so an owner callback may paint just a
            // part. Whichever branch runs, points and overlay go on top.
            mem->BitBlt(0, 0, c.right, c.bottom, dc, 0, 0, plat::gfx::SRCCOPY);
            if (ownerPaint_) {
                ownerPaint_(mem, ownerPaintUser_);
            } else {
                DrawBackground(mem);
                DrawCurve(mem);
            }
            const int alpha = alpha_ < 0 ? 255 : alpha_;
            for (int i = 0; i < count_; ++i) {
                if (points_[i].hidden) continue;
                const POINT p = PointToPixel({points_[i].x, points_[i].y});
                const int b = std::clamp(points_[i].bitmapIndex, 0, kMaxPoints - 1);
                if (bitmaps_[b] && !bitmaps_[b]->IsEmpty()) {
                    bitmaps_[b]->DrawBlended(mem, p.x - hotSpots_[b].x, p.y - hotSpots_[b].y, 0xFF00FF, alpha);
                } else {
                    // No bitmap supplied: a small square, filled while pressed.
                    RECT r{p.x - 3, p.y - 3, p.x + 4, p.y + 4};
                    mem->FillSolidRect(&r, points_[i].active ? 0x0000C0 : 0x000000);
                }
            }
            if (overlay_) DrawOverlay(mem);
            dc->BitBlt(0, 0, c.right, c.bottom, mem, 0, 0, plat::gfx::SRCCOPY);
            mem->SelectObject(old);
            plat::gfx::DeleteObject(bmp);
        }
        if (mem) plat::gfx::DeleteDC(mem);
    }
    pw::EndPaint(Handle(), &ps);
}

LRESULT CPointValueCtrl::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    POINT pt{pw::GET_X_LPARAM(l), pw::GET_Y_LPARAM(l)};
    switch (msg) {
        case pw::WM_PAINT: Paint(); return 0;
        case pw::WM_ERASEBKGND: return 1;
        case pw::WM_LBUTTONDOWN: {
            // Capture is taken even on a miss, so moves and the release outside the window still
            // arrive; WM_LBUTTONUP gives it back through EndDrag.
            pw::SetCapture(Handle());
            const int i = PickPoint(&pt);
            if (i >= 0) points_[i].active = 1;
            OnPointEvent(-1);
            pw::InvalidateRect(Handle(), nullptr, false);
            Notify(i);
            return 0;
        }
        case pw::WM_LBUTTONDBLCLK: {
            const int i = PickPoint(&pt);
            if (i >= 0 && (options_ & kResetOnDoubleClick)) {
                points_[i].x = points_[i].defaultX;
                points_[i].y = points_[i].defaultY;
                OnPointEvent(i);
                pw::InvalidateRect(Handle(), nullptr, false);
                Notify(i);
            }
            return 0;
        }
        case pw::WM_MOUSEMOVE: {
            if (drag_ < 0) return Default(msg, w, l);
            // The button was released where this window did not hear of it, so the drag ends now.
            if (!(w & pw::MK_LBUTTON)) {
                EndDrag();
                return 0;
            }
            if ((w & (pw::MK_LBUTTON | pw::MK_RBUTTON | pw::MK_MBUTTON)) == pw::MK_LBUTTON) {
                PointValue v = PixelToPoint(pt);
                // AcceptMove gets v by pointer and may refuse it. The kept axis is restored after
                // that call and so outweighs a change made there; OnPointEvent runs after
                // SetPoint, with the clamped value in place.
                if (AcceptMove(drag_, &v)) {
                    if (options_ & kKeepY) v.y = points_[drag_].y;
                    if (options_ & kKeepX) v.x = points_[drag_].x;
                    SetPoint(drag_, v);
                    OnPointEvent(drag_);
                    pw::InvalidateRect(Handle(), nullptr, false);
                    points_[drag_].active = 1;
                }
                Notify(drag_);
            }
            return 0;
        }
        case pw::WM_LBUTTONUP:
            EndDrag();
            return 0;
        case pw::WM_CAPTURECHANGED:
            // Another window took the capture during a drag. When EndDrag itself released it,
            // drag_ is already -1.
            if (drag_ >= 0) EndDrag();
            return 0;
        case pw::WM_MOUSEWHEEL:
        case kMsgWheelStep: {
            // The wheel delta is the signed high word; without the cast to int16_t, -120 would
            // read as 65416.
            int step = msg == kMsgWheelStep ? static_cast<int>(static_cast<intptr_t>(w))
                                            : static_cast<int16_t>(pw::HIWORD(w));
            POINT c = pt;
            if (msg == pw::WM_MOUSEWHEEL || msg == kMsgWheelStep) {
                // WM_MOUSEWHEEL carries screen coordinates in l, unlike the button messages, so
                // the cursor is read and converted.
                pw::GetCursorPos(&c);
                pw::ScreenToClient(Handle(), &c);
            }
            const int i = NearestPoint(c);
            if (i >= 0) points_[i].wheelValue += step;
            Notify(i);
            return 0;
        }
        case pw::WM_RBUTTONDOWN: {
            if (!popup_) return Default(msg, w, l);
            POINT p = pt;
            // Moves the cursor onto the point, so the position read below opens the pop-up there.
            const int i = PickPoint(&p);
            if (i < 0) return 0;
            POINT screen{};
            pw::GetCursorPos(&screen);
            const char* captions[4] = {captions_[0].c_str(), captions_[1].c_str(), captions_[2].c_str(),
                                       captions_[3].c_str()};
            // Blocks until the pop-up is closed. After Cancel the old values take the same path
            // below and the parent is still notified.
            CValueInput input(points_[i].x, points_[i].y, screen.x, screen.y, captions, Handle());
            PointValue v{input.first, input.second};
            // Undoes the pick: no left button is held, so a later mouse move would otherwise take
            // it for an unfinished drag and call EndDrag.
            drag_ = -1;
            if (AcceptMove(i, &v)) SetPoint(i, v);
            pw::InvalidateRect(Handle(), nullptr, false);
            Notify(i);
            return 0;
        }
        default: return CBaseCtrl::WindowProc(msg, w, l);
    }
}

// The MIDI editor's widget framework: surfaces, the widget base, compound widgets,
// forms and the stock switch, button and slider.
#include "midi/editor/widgets/DrumWidgets.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "midi/editor/widgets/EditorView.h"
#include "platform/gfx/Image.h"
#include "platform/os/files/Profile.h"
#include "ui/controls/ControlsGallery.h"
#include "ui/custom/SurfaceIni.h"

// ---------------------------------------------------------------- CDrumBitmap

int CDrumBitmap::Create(pg::HDC dc, int32_t width, int32_t height) {
    // Releasing first lets a surface be created again at a new size. It also means that a failed
    // call leaves the surface empty and not with its former picture.
    Release();
    if (!dc || width <= 0 || height <= 0) return 0;
    dc_ = pg::CreateCompatibleDC(dc);
    if (!dc_) return 0;
    bitmap_ = pg::CreateCompatibleBitmap(dc, width, height);
    if (!bitmap_) {
        // Undoes the first step, so a failure does not leave a DC without a bitmap.
        pg::DeleteDC(dc_);
        dc_ = nullptr;
        return 0;
    }
    // The bitmap that was selected before is kept, because Release has to put it back before
    // deleting.
    old_ = dc_->SelectObject(bitmap_);
    width_ = width;
    height_ = height;
    // 2 marks a usable surface; Release sets 0. The drawing methods test this value and do
    // nothing, or report failure, on an empty surface.
    kind_ = 2;
    return 1;
}

int CDrumBitmap::CreateStandalone(int32_t width, int32_t height) {
    // The DC serves just as a model for Create, which makes its own, so it can be deleted right
    // after.
    pg::HDC screen = pg::CreateCompatibleDC(nullptr);
    const int ok = Create(screen, width, height);
    pg::DeleteDC(screen);
    return ok;
}

int CDrumBitmap::CreateLike(const CDrumBitmap& other, int32_t width, int32_t height) {
    // Returns before Create runs, so with an empty model this surface keeps what it had.
    if (other.kind_ != 2) return 0;
    return Create(other.dc_, width, height);
}

void CDrumBitmap::Release() {
    // The former bitmap is selected back first, since GDI does not delete a bitmap that is still
    // selected into a DC. On an empty surface this just resets the fields.
    if (dc_) {
        dc_->SelectObject(old_);
        pg::DeleteDC(dc_);
    }
    if (bitmap_) pg::DeleteObject(bitmap_);
    dc_ = nullptr;
    bitmap_ = old_ = nullptr;
    width_ = height_ = 0;
    kind_ = 0;
    lent_ = false;
}

int CDrumBitmap::Blit(CDrumBitmap* target, const pg::POINT* dest, const pg::RECT* source) const {
    if (kind_ != 2 || !target || target->kind_ != 2) return 0;
    // A null dest means the top left corner and a null source the whole surface. The size comes
    // from the source rectangle; nothing is scaled.
    const pg::POINT d = dest ? *dest : pg::POINT{0, 0};
    const pg::RECT s = source ? *source : pg::RECT{0, 0, width_, height_};
    return target->dc_->BitBlt(d.x, d.y, s.right - s.left, s.bottom - s.top, dc_, s.left, s.top, pg::SRCCOPY) ? 1 : 0;
}

pg::HDC CDrumBitmap::LockDC() {
    // One loan at a time: a second call gets null until UnlockDC returns the first DC.
    if (kind_ != 2 || lent_) return nullptr;
    lent_ = true;
    return dc_;
}

void CDrumBitmap::UnlockDC(pg::HDC dc) {
    // A DC that is not this surface's own does not end the loan.
    if (dc == dc_) lent_ = false;
}

void CDrumBitmap::FillRect(const pg::RECT& r, pg::COLORREF c) {
    if (kind_ == 2) dc_->FillSolidRect(&r, c);
}

void CDrumBitmap::FrameRect(const pg::RECT& r, pg::COLORREF c) {
    // Both edge colours are the same, which turns the 3D frame into a plain one.
    if (kind_ == 2) dc_->Draw3dRect(&r, c, c);
}

// Each bit of flags draws one side: 1 left, 2 top, 4 right, 8 bottom, so 15 frames the whole
// rectangle. Right and bottom lie just outside the rectangle, hence the - 1 for those two lines.
void CDrumBitmap::DrawEdges(const pg::RECT& r, uint32_t flags, pg::HPEN pen) {
    if (kind_ != 2) return;
    pg::HPEN old = dc_->SelectObject(pen);
    if (flags & 1) dc_->MoveTo(r.left, r.top), dc_->LineTo(r.left, r.bottom);
    if (flags & 2) dc_->MoveTo(r.left, r.top), dc_->LineTo(r.right, r.top);
    if (flags & 4) dc_->MoveTo(r.right - 1, r.top), dc_->LineTo(r.right - 1, r.bottom);
    if (flags & 8) dc_->MoveTo(r.left, r.bottom - 1), dc_->LineTo(r.right, r.bottom - 1);
    // Puts the former pen back, so the caller may delete its own.
    dc_->SelectObject(old);
}

// The rectangle serves as two end points, so left may be greater than right. GDI leaves out the
// pixel at the end point.
void CDrumBitmap::DrawLine(const pg::RECT& line, pg::HPEN pen) {
    if (kind_ != 2) return;
    pg::HPEN old = dc_->SelectObject(pen);
    dc_->MoveTo(line.left, line.top);
    dc_->LineTo(line.right, line.bottom);
    dc_->SelectObject(old);
}

int CDrumBitmap::Tile(const CDrumBitmap& source, const pg::RECT* rect, bool bottomUp) {
    if (kind_ != 2 || source.kind_ != 2) return 0;
    const pg::RECT r = rect ? *rect : pg::RECT{0, 0, width_, height_};
    const int32_t w = source.width_, h = source.height_;
    // Stays 1 when the rectangle is empty and nothing is copied.
    int result = 1;
    auto row = [&](int32_t y, int32_t srcTop, int32_t rows) {
        for (int32_t x = r.left; x < r.right; x += w) {
            // The last column is cut at the right edge: a width of 100 with a 30 pixel tile gives
            // 30, 30, 30 and 10.
            const int32_t cw = std::min(w, r.right - x);
            result = dc_->BitBlt(x, y, cw, rows, source.dc_, 0, srcTop, pg::SRCCOPY) ? 1 : 0;
            if (!result) return false;
        }
        return true;
    };
    // Top down, the rows start at the upper edge and the last one shows the upper part of the
    // tile.
    if (!bottomUp) {
        for (int32_t y = r.top; y < r.bottom; y += h)
            if (!row(y, 0, std::min(h, r.bottom - y))) return result;
    } else {
        // Bottom up, whole tiles are laid from the lower edge. With top 0, bottom 100 and a 30
        // pixel tile they land at 70, 40 and 10, and y ends at -20.
        int32_t y = r.bottom - h;
        for (; y > r.top; y -= h)
            if (!row(y, 0, h)) return result;
        // The topmost row shows only the lower part of the tile.
        const int32_t cut = r.top - y;
        // Continuing that case, cut is 20, so the tile's last 10 lines go to the top. If the tiles
        // fit exactly, y ends on the top edge, cut is 0 and this draws the last whole tile.
        if (h - cut > 0) row(r.top, cut, h - cut);
    }
    return result;
}

pg::COLORREF CDrumBitmap::GetPixel(int32_t x, int32_t y) const {
    if (kind_ != 2) return pg::CLR_INVALID;
    return dc_->GetPixel(x, y);
}

// ---------------------------------------------------------------- CDrumControl

CDrumControl::~CDrumControl() { listeners_.clear(); }

// Keeps pointers to the two pictures without copying them, so the surfaces must outlive the
// widget. A null rectangle leaves the present one as it is.
int CDrumControl::Create(CDrumBitmap* passive, CDrumBitmap* active, int normalCursor, int hoverCursor,
                         int pressedCursor, const pg::RECT* box, const pg::RECT* second) {
    passive_ = passive;
    active_ = active;
    normalCursor_ = normalCursor;
    hoverCursor_ = hoverCursor;
    pressedCursor_ = pressedCursor;
    SetRects(box, second);
    return 1;
}

namespace {
pg::RECT NormalisedWidgetRect(pg::RECT r) {
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    return r;
}
bool IntersectWidgetRects(pg::RECT* out, const pg::RECT& a, const pg::RECT& b) {
    // Rectangles that merely touch count as not overlapping. The result is written even when the
    // answer is false.
    out->left = std::max(a.left, b.left);
    out->top = std::max(a.top, b.top);
    out->right = std::min(a.right, b.right);
    out->bottom = std::min(a.bottom, b.bottom);
    return out->left < out->right && out->top < out->bottom;
}
}  // namespace

void CDrumControl::SetRects(const pg::RECT* box, const pg::RECT* second) {
    if (box) box_ = NormalisedWidgetRect(*box);
    if (second) second_ = NormalisedWidgetRect(*second);
}

void CDrumControl::Offset(int32_t dx, int32_t dy) {
    box_.left += dx, box_.right += dx, box_.top += dy, box_.bottom += dy;
    // A bottom of -1 means no second rectangle was given. It must stay -1, because
    // CDrumSlider::Draw tests it the same way.
    if (second_.bottom != -1) second_.left += dx, second_.right += dx, second_.top += dy, second_.bottom += dy;
}

// Source and destination use the same rectangle, so the picture covers the whole parent and the
// widget shows the piece lying under its own box. A null clip means the full box.
void CDrumControl::CopyFrom(const CDrumBitmap* image, CDrumBitmap* target, const pg::RECT* clip) const {
    if (!image || !target) return;
    pg::RECT r;
    if (!IntersectWidgetRects(&r, clip ? *clip : box_, box_)) return;
    const pg::POINT d{r.left, r.top};
    image->Blit(target, &d, &r);
}

void CDrumControl::Draw(CDrumBitmap* target, const pg::RECT* clip) {
    if (visible) CopyFrom(active_, target, clip);
}

void CDrumControl::AddListener(CGUIHandler* l) {
    // Null and repeated listeners are dropped, so each listener hears an event once.
    if (l && std::find(listeners_.begin(), listeners_.end(), l) == listeners_.end()) listeners_.push_back(l);
}

void CDrumControl::RemoveListener(CGUIHandler* l) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), l), listeners_.end());
}

void CDrumControl::NotifyChanged() {
    // A copy: a listener may remove itself while it is called.
    const std::vector<CGUIHandler*> ls = listeners_;
    // Kind 0 says that the look changed, which calls for a repaint and carries no new value.
    for (CGUIHandler* l : ls) l->OnControlEvent(this, 0, id);
}

void CDrumControl::NotifyValue(int value) {
    const std::vector<CGUIHandler*> ls = listeners_;
    // Kind 1 reports an edit. A negative value is replaced by the widget's own id.
    for (CGUIHandler* l : ls) l->OnControlEvent(this, 1, value < 0 ? id : value);
}

// ---------------------------------------------------------------- CCompoundCtrl

CCompoundCtrl::~CCompoundCtrl() {
    for (CDrumControl* c : children_) c->RemoveListener(this);
    children_.clear();
}

void CCompoundCtrl::AddControl(CDrumControl* child, int childId) {
    // A child added twice keeps its first id and its single place in the list.
    if (!child || std::find(children_.begin(), children_.end(), child) != children_.end()) return;
    children_.push_back(child);
    child->id = childId;
    child->AddListener(this);
    NotifyChanged();
}

// Passes a child's event on under the compound's own name. A value report keeps the child's
// number: a switch with id 12 reaches the form's listeners as the form, kind 1, value 12. Notices
// of kind 0 go on with the compound's id, so they do not tell which child changed.
void CCompoundCtrl::OnControlEvent(CDrumControl* sender, int kind, int value) {
    if (std::find(children_.begin(), children_.end(), sender) == children_.end()) return;
    if (kind == 1)
        NotifyValue(value < 0 ? id : value);
    else
        NotifyChanged();
}

int CCompoundCtrl::OnLButtonDblClk(uint32_t flags, int32_t x, int32_t y) {
    // The first child that claims the event ends the search, so with overlapping children the one
    // added earlier wins.
    for (CDrumControl* c : children_)
        if (c->OnLButtonDblClk(flags, x, y)) return 1;
    return 0;
}
int CCompoundCtrl::OnLButtonDown(uint32_t flags, int32_t x, int32_t y) {
    for (CDrumControl* c : children_)
        if (c->OnLButtonDown(flags, x, y)) return 1;
    return 0;
}
int CCompoundCtrl::OnLButtonUp(uint32_t flags, int32_t x, int32_t y) {
    for (CDrumControl* c : children_)
        if (c->OnLButtonUp(flags, x, y)) return 1;
    return 0;
}
int CCompoundCtrl::OnMouseMove(uint32_t flags, int32_t x, int32_t y) {
    int any = 0;
    // Unlike presses, moves go to every child, so a widget held down still follows the pointer
    // when another one lies under it.
    for (CDrumControl* c : children_) any |= c->OnMouseMove(flags, x, y) ? 1 : 0;
    return any;
}
int CCompoundCtrl::OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) {
    for (CDrumControl* c : children_)
        if (c->OnKeyDown(key, repeat, flags)) return 1;
    return 0;
}
void CCompoundCtrl::Draw(CDrumBitmap* target, const pg::RECT* clip) {
    // Drawn in the order of adding, so later children cover earlier ones.
    for (CDrumControl* c : children_) c->Draw(target, clip);
}

// ---------------------------------------------------------------- CtrlForm

int CtrlForm::Create(CDrumBitmap* passive, CDrumBitmap* active, int normalCursor, int hoverCursor, int pressedCursor,
                     const pg::RECT* box, const pg::RECT* second) {
    CDrumControl::Create(passive, active, normalCursor, hoverCursor, pressedCursor, box, second);
    back_ = passive;
    // The form draws into this buffer, which takes the size of the passive picture.
    if (passive && passive->IsCreated()) buffer_.CreateLike(*passive, passive->Width(), passive->Height());
    return 1;
}

void CtrlForm::AddControl(CDrumControl* child, int childId) {
    if (child) child->parent = this;
    CCompoundCtrl::AddControl(child, childId);
}

// Children keep rectangles counted from the form's corner, so the mouse handlers take off the box
// origin: with the box at left 300, x 320 reaches a child as 20.
int CtrlForm::OnLButtonDblClk(uint32_t flags, int32_t x, int32_t y) {
    return CCompoundCtrl::OnLButtonDblClk(flags, x - box_.left, y - box_.top);
}
int CtrlForm::OnLButtonDown(uint32_t flags, int32_t x, int32_t y) {
    return CCompoundCtrl::OnLButtonDown(flags, x - box_.left, y - box_.top);
}
int CtrlForm::OnLButtonUp(uint32_t flags, int32_t x, int32_t y) {
    return CCompoundCtrl::OnLButtonUp(flags, x - box_.left, y - box_.top);
}
int CtrlForm::OnMouseMove(uint32_t flags, int32_t x, int32_t y) {
    const int32_t fx = x - box_.left, fy = y - box_.top;
    // Cleared on each move, so that leaving a child also ends its tooltip. The first visible child
    // under the pointer then wins, with right and bottom edges counting as outside.
    hoveredChild = -1;
    for (CDrumControl* c : children_) {
        const pg::RECT r = c->GetRect();
        if (c->visible && fx >= r.left && fx < r.right && fy >= r.top && fy < r.bottom) {
            hoveredChild = c->id;
            break;
        }
    }
    return CCompoundCtrl::OnMouseMove(flags, fx, fy);
}

void CtrlForm::Draw(CDrumBitmap* target, const pg::RECT* clip) {
    pg::RECT r;
    if (!IntersectWidgetRects(&r, clip ? *clip : box_, box_)) return;
    const int32_t w = box_.right - box_.left, h = box_.bottom - box_.top;
    // The part to repaint, in form coordinates: with the box at left 300, a clip from 320 becomes
    // 20.
    pg::RECT local{r.left - box_.left, r.top - box_.top, r.right - box_.left, r.bottom - box_.top};
    // The background wipes the last picture from the buffer. The target then gets one finished
    // copy at the end, which avoids flicker.
    if (back_) back_->Blit(&buffer_, nullptr, nullptr);
    for (CDrumControl* c : children_) {
        const pg::RECT cb = c->GetRect();
        // A child that does not fit wholly inside the form is hidden, not cut. The flag is worked
        // out again on each draw that reaches this loop, so a value set elsewhere lasts until
        // then.
        if (cb.top < 0 || cb.bottom > h || cb.left < 0 || cb.right > w) {
            c->visible = false;
            continue;
        }
        c->visible = true;
        c->Draw(&buffer_, &local);
    }
    const pg::POINT d{r.left, r.top};
    buffer_.Blit(target, &d, &local);
}

int CtrlForm::LoadSkin(pg::HDC dc, const std::string& name) {
    pg::RECT r{0, 0, 1, 1};
    ReadSurfaceRectWithOffset("MidiEditor", (name + "_bbox").c_str(), &r);
    // At least one pixel each way, because CDrumBitmap::Create refuses an empty size.
    const int32_t w = std::max<int32_t>(1, r.right - r.left), h = std::max<int32_t>(1, r.bottom - r.top);
    ownPassive_.Create(dc, w, h);
    ownActive_.Create(dc, w, h);
    ownBack_.Create(dc, w, h);
    // A picture that fails to load does not change the outcome: the method returns 1 in any case.
    LoadBitmapInto(&ownPassive_, "Bitmaps\\" + name + "Passive.bmp");
    LoadBitmapInto(&ownActive_, "Bitmaps\\" + name + "Active.bmp");
    LoadBitmapInto(&ownBack_, "Bitmaps\\" + name + "Back.bmp");
    // Must follow the creation of ownPassive_, whose size the buffer takes, and come before the
    // next line, since Create points back_ at the passive picture.
    Create(&ownPassive_, &ownActive_, kCursorNormal, kCursorHover, kCursorPressed, &r, nullptr);
    back_ = &ownBack_;
    loaded = true;
    return 1;
}

// ---------------------------------------------------------------- CDrumSwitch

int CDrumSwitch::OnLButtonDown(uint32_t flags, int32_t x, int32_t y) {
    // A hidden switch lets the press pass to other widgets. A visible one claims a press inside
    // its box, even if the left button flag is missing and nothing happens.
    if (!visible) return 0;
    const bool inside = Inside(x, y);
    if (inside && (flags & kMkLButton)) {
        SetCursorOf(kCursorPressed);
        pressed_ = 1;
        NotifyChanged();
    }
    return inside ? 1 : 0;
}
int CDrumSwitch::OnLButtonDblClk(uint32_t flags, int32_t x, int32_t y) {
    // Treated as a press, so that two quick clicks toggle twice.
    return visible ? OnLButtonDown(flags, x, y) : 0;
}
int CDrumSwitch::OnLButtonUp(uint32_t, int32_t x, int32_t y) {
    if (!pressed_) return 0;
    SetCursorOf(Inside(x, y) ? kCursorHover : kCursorNormal);
    // Both fields are settled before the report: a listener then reads the new state, and a
    // SetState it makes is not turned down for a held switch. The release toggles even outside the
    // box.
    pressed_ = 0;
    state_ = state_ ? 0 : 1;
    NotifyValue(id);
    return 1;
}
int CDrumSwitch::OnMouseMove(uint32_t, int32_t x, int32_t y) {
    // While held down, the switch goes on claiming moves outside its box.
    if (!visible || (!pressed_ && !Inside(x, y))) return 0;
    SetCursorOf(pressed_ ? kCursorPressed : kCursorHover);
    return 1;
}
void CDrumSwitch::Draw(CDrumBitmap* target, const pg::RECT* clip) {
    CopyFrom((state_ || pressed_) ? active_ : passive_, target, clip);
}
void CDrumSwitch::SetState(int s) {
    // Ignored during a press, whose release will flip the state itself. Values are compared as
    // they are, so pass 0 or 1. Listeners get a notice of kind 0 and no value report, so setting a
    // state from code does not look like a click.
    if (pressed_ || s == state_) return;
    state_ = s;
    NotifyChanged();
}

// ---------------------------------------------------------------- CDrumButton

int CDrumButton::OnLButtonDown(uint32_t flags, int32_t x, int32_t y) {
    if (!visible) return 0;
    const bool inside = Inside(x, y);
    if (inside && (flags & kMkLButton)) {
        SetCursorOf(kCursorPressed);
        // pressed_ lasts until the release, while lit_ follows whether the pointer is over the
        // button.
        pressed_ = lit_ = 1;
        NotifyChanged();
    }
    return inside ? 1 : 0;
}
int CDrumButton::OnLButtonDblClk(uint32_t flags, int32_t x, int32_t y) {
    return visible ? OnLButtonDown(flags, x, y) : 0;
}
int CDrumButton::OnMouseMove(uint32_t, int32_t x, int32_t y) {
    const bool inside = Inside(x, y);
    if (pressed_) {
        SetCursorOf(kCursorPressed);
        // Notifies just when the pointer crosses the edge, not on each move.
        if (inside != (lit_ != 0)) {
            lit_ = inside ? 1 : 0;
            NotifyChanged();
        }
        return 1;
    }
    if (!inside) return 0;
    SetCursorOf(kCursorHover);
    return 1;
}
int CDrumButton::OnLButtonUp(uint32_t, int32_t x, int32_t y) {
    if (!visible || !pressed_) return 0;
    pressed_ = lit_ = 0;
    // The value report goes out only on a release inside the box; sliding off first cancels the
    // click and merely repaints.
    if (Inside(x, y)) {
        SetCursorOf(kCursorHover);
        NotifyValue(id);
    } else {
        SetCursorOf(kCursorNormal);
        NotifyChanged();
    }
    return 1;
}
void CDrumButton::Draw(CDrumBitmap* target, const pg::RECT* clip) {
    if (visible) CopyFrom(lit_ ? active_ : passive_, target, clip);
}

// ---------------------------------------------------------------- CDrumSlider

void CDrumSlider::SetRects(const pg::RECT* box, const pg::RECT* second) {
    CDrumControl::SetRects(box, second);
    // The thumb's place depends on the box, so it is worked out again after the box changes.
    PlaceThumb();
}

void CDrumSlider::SetRange(int minimum, int maximum) {
    min_ = minimum;
    // Keeps the range at least 1 wide, since the span is a divisor below: 5..5 becomes 5..6.
    max_ = std::max(maximum, minimum + 1);
    pos_ = std::clamp(pos_, min_, max_);
    PlaceThumb();
    NotifyChanged();
}

bool CDrumSlider::SetPos(int position) {
    // A position outside the range is refused, not pulled in. A refused position returns false;
    // one that is already set returns true without a notice.
    if (position < min_ || position > max_) return false;
    if (position != pos_) {
        pos_ = position;
        PlaceThumb();
        NotifyChanged();
    }
    return true;
}

void CDrumSlider::PlaceThumb() {
    // Without a box there is nothing to place; SetRects calls this again later.
    if (box_.bottom == -1 && box_.right == -1) return;
    // Inverted sliders mirror the position: in 0..100, 30 becomes 69. PositionFromThumb uses the
    // same formula to undo it, so change both together. The far end can give one below the
    // minimum, which the clamps below catch.
    const int p = inverted_ ? max_ + min_ - pos_ - 1 : pos_;
    const double span = static_cast<double>(max_ - min_);
    if (horizontal_) {
        int l = box_.left + static_cast<int>(TrackLength() * (p - min_) / span);
        // The upper bound is kept from falling below the left edge, since std::clamp needs ordered
        // bounds even when the thumb is wider than the box.
        thumbLeft_ = std::clamp(l, static_cast<int>(box_.left), std::max<int>(box_.left, box_.right - ThumbW()));
        thumbTop_ = box_.top + ((box_.bottom - box_.top) - ThumbH()) / 2;
    } else {
        // Vertical sliders grow upwards: with a box of 0..110, a 10 pixel thumb and a range of
        // 0..100, position 25 puts the thumb's top at 75.
        int t = (box_.bottom - ThumbH()) - static_cast<int>((box_.bottom - ThumbH() - box_.top) * (p - min_) / span);
        thumbTop_ = std::clamp(t, static_cast<int>(box_.top), std::max<int>(box_.top, box_.bottom - ThumbH()));
        thumbLeft_ = box_.left + ((box_.right - box_.left) - ThumbW()) / 2;
    }
}

// The inverse of PlaceThumb, used when the mouse has moved the thumb. On a vertical track of 100
// pixels and a range of 0..100, a thumb 75 below the top gives 25.
void CDrumSlider::PositionFromThumb() {
    // At least 1, so a thumb that fills the track does not cause a division by zero.
    const double len = std::max(1, TrackLength());
    const double span = static_cast<double>(max_ - min_);
    int p = horizontal_ ? static_cast<int>(min_ + span * (thumbLeft_ - box_.left) / len)
                        : static_cast<int>(max_ - (min_ + span * (thumbTop_ - box_.top) / len));
    if (inverted_) p = min_ + max_ - p - 1;
    pos_ = std::clamp(p, min_, max_);
}

int CDrumSlider::OnLButtonDown(uint32_t flags, int32_t x, int32_t y) {
    if (!visible || !Inside(x, y) || !(flags & kMkLButton)) return Inside(x, y) && visible ? 1 : 0;
    const bool onThumb = x >= thumbLeft_ && x < thumbLeft_ + ThumbW() && y >= thumbTop_ && y < thumbTop_ + ThumbH();
    if (onThumb) {
        dragging_ = 1;
        // Remembers where the thumb was gripped, so that it does not jump to the pointer on the
        // first move.
        grab_ = horizontal_ ? x - thumbLeft_ : y - thumbTop_;
        SetCursorOf(kCursorPressed);
        NotifyChanged();
    } else {
        // A press beside the thumb moves it by one thumb length towards the pointer, not all the
        // way. No drag starts, so later moves do not shift it.
        if (horizontal_) {
            const int step = x < thumbLeft_ ? -ThumbW() : ThumbW();
            thumbLeft_ = std::clamp(thumbLeft_ + step, static_cast<int>(box_.left), static_cast<int>(box_.right - ThumbW()));
        } else {
            const int step = y < thumbTop_ ? -ThumbH() : ThumbH();
            thumbTop_ = std::clamp(thumbTop_ + step, static_cast<int>(box_.top), static_cast<int>(box_.bottom - ThumbH()));
        }
        PositionFromThumb();
        SetCursorOf(kCursorHover);
        NotifyValue(id);
    }
    return 1;
}

int CDrumSlider::OnMouseMove(uint32_t, int32_t x, int32_t y) {
    if (dragging_) {
        if (horizontal_)
            thumbLeft_ = std::clamp(x - grab_, static_cast<int>(box_.left), static_cast<int>(box_.right - ThumbW()));
        else
            thumbTop_ = std::clamp(y - grab_, static_cast<int>(box_.top), static_cast<int>(box_.bottom - ThumbH()));
        // The position follows the thumb, and a report goes out on each move, even when the
        // position comes out the same.
        PositionFromThumb();
        SetCursorOf(kCursorPressed);
        NotifyValue(id);
        return 1;
    }
    if (Inside(x, y)) SetCursorOf(kCursorHover);
    // An idle slider sets the hover cursor but does not claim the move.
    return 0;
}

int CDrumSlider::OnLButtonUp(uint32_t flags, int32_t x, int32_t y) {
    if (!dragging_) return 0;
    // Takes in the final pointer position while the drag still runs, which sends one report; a
    // second follows once dragging_ is cleared.
    OnMouseMove(flags, x, y);
    SetCursorOf(Inside(x, y) ? kCursorHover : kCursorNormal);
    dragging_ = 0;
    grab_ = 0;
    NotifyValue(id);
    return 1;
}

void CDrumSlider::Draw(CDrumBitmap* target, const pg::RECT* clip) {
    CopyFrom(passive_, target, clip);
    // The box of the passive picture is the track. The thumb is cut out of the active picture at
    // second_ and drawn over it.
    if (active_ && target && second_.bottom != -1) {
        const pg::POINT d{thumbLeft_, thumbTop_};
        active_->Blit(target, &d, &second_);
    }
}

// ---------------------------------------------------------------- skin helpers

int ReadSurfaceColourAlpha(const char* section, const char* key, pg::COLORREF* colour, int32_t* alpha) {
    // The colour is stored like a rectangle: left, top and right are red, green and blue, and
    // bottom is alpha.
    pg::RECT v{-1, -1, -1, -1};
    const int found = ReadIniRect(GetSurfaceIniPath().c_str(), section, key, &v);
    if (!found) return 0;
    const auto ok = [](long n) { return n >= 0 && n <= 255; };
    // If one of the four numbers lies outside 0..255, both outputs keep their values, yet the key
    // still counts as found.
    if (ok(v.left) && ok(v.top) && ok(v.right) && ok(v.bottom)) {
        if (colour) *colour = pg::RGB(v.left, v.top, v.right);
        if (alpha) *alpha = v.bottom;
    }
    return found;
}

namespace {
std::string gMidiEditorBitmapFolder;
}

void SetMidiEditorBitmapFolder(const std::string& folder) { gMidiEditorBitmapFolder = folder; }

std::string MidiEditorBitmapPath(const std::string& relativePath) {
    std::string name = relativePath;
    const std::string prefix = "Bitmaps\\";
    // The prefix is dropped because the folder stands in for it: "Bitmaps\CurveCtrlsBack.bmp"
    // becomes "CurveCtrlsBack.bmp". A set folder gets a slash added, while GetBitmapsFolder() is
    // used as it comes.
    if (name.compare(0, prefix.size(), prefix) == 0) name = name.substr(prefix.size());
    return (gMidiEditorBitmapFolder.empty() ? GetBitmapsFolder() : gMidiEditorBitmapFolder + "/") + name;
}

bool LoadBitmapInto(CDrumBitmap* target, const std::string& relativePath) {
    if (!target || !target->IsCreated()) return false;
    pg::Dib dib;
    if (!pg::ReadBmp(MidiEditorBitmapPath(relativePath), &dib)) return false;
    // Passed to Info together with the header it returns, so it is kept alive until the pixels
    // have been copied.
    std::vector<uint8_t> block;
    const pg::BITMAPINFO* info = dib.Info(block);
    pg::HDC dc = target->LockDC();
    if (!dc) return false;
    // Copied to the top left corner without scaling; a picture smaller than the surface leaves the
    // rest untouched.
    dc->SetDIBitsToDevice(0, 0, static_cast<uint32_t>(dib.Width()), static_cast<uint32_t>(dib.Rows()), 0, 0, 0,
                          static_cast<uint32_t>(dib.Rows()), dib.bits.data(), info, 0);
    target->UnlockDC(dc);
    return true;
}

void DrawBeatGrid(const std::vector<int32_t>& beatLines, const std::vector<int32_t>& barLines, CDrumBitmap* surface,
                  const pg::RECT& lane, const MidiEditorColours* colours, int set, bool barsOnly) {
    if (!surface || !colours) return;
    if (!barsOnly)
        for (int32_t x : beatLines)
            if (x >= lane.left && x < lane.right) surface->FillRect({x, lane.top, x + 1, lane.bottom}, colours->Set(set, kBeat));
    // Bars come after beats, so that a bar line covers a beat line at the same x.
    for (int32_t x : barLines)
        if (x >= lane.left && x < lane.right) surface->FillRect({x, lane.top, x + 1, lane.bottom}, colours->Set(set, kMeasure));
}

int DrawCenteredText(CDrumBitmap* surface, pg::RECT r, const char* text, pg::HFONT font, pg::COLORREF colour,
                     uint32_t format) {
    if (!surface || !surface->dc() || !text || !font) return 0;
    pg::HDC dc = surface->dc();
    // GDI centres text vertically for single lines only, so those flags are removed and the
    // wrapped text is centred by measuring it.
    const uint32_t wrapped = (format | pg::DT_WORDBREAK) & ~(pg::DT_SINGLELINE | pg::DT_VCENTER | pg::DT_BOTTOM);
    pg::HFONT old = dc->SelectObject(font);
    pg::RECT measured = r;
    // DT_CALCRECT measures into the copy and draws nothing.
    dc->DrawText(text, -1, &measured, wrapped | pg::DT_CALCRECT);
    const int32_t free = (r.bottom - r.top) - (measured.bottom - measured.top);
    // A 40 pixel box with 16 pixels of text leaves 24, so the top moves down by 12. Text taller
    // than the box starts at the top.
    if (free > 0) r.top += free / 2;
    dc->SetBkMode(pg::TRANSPARENT);
    dc->SetTextColor(colour);
    const int result = dc->DrawText(text, -1, &r, wrapped);
    // Puts the former font back, so that callers may delete theirs, as CurveCtrlsForm::Draw does.
    dc->SelectObject(old);
    return result;
}

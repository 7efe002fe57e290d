// The point field: points, mapping, mouse and joystick input, notifications and
// painting.
#include "ui/controls/input/BK_PointField.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/gfx/Objects.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {
// The key colour for "nothing drawn here". Captured layers are cleared to it, ComposeLayers skips
// it, and handle bitmaps treat it as transparent, so it cannot be used as a visible colour in
// either.
constexpr COLORREF kMagenta = pg::RGB(255, 0, 255);

// Turns a stage bit into its array index: 1, 2, 4, 8 and 16 give 0 to 4, and anything else,
// including combined bits, gives -1.
int StageIndex(int bit) {
    for (int i = 0; i < 5; ++i)
        if (bit == (1 << i)) return i;
    return -1;
}

// Copies at most 19 characters and terminates: the label fields hold 20.
void CopyLabel(char (&out)[20], const char* text) {
    std::snprintf(out, sizeof out, "%s", text ? text : "");
}
}  // namespace

// The window, callback and owner interface are only borrowed. The destructor does not free them,
// so they must outlive their use here.
CBK_PointField::CBK_PointField(HWND notify, PointFieldCallback cb, CIBK_PointFieldInterface* owner)
    : notifyWindow(notify), callback(cb), ownerInterface(owner) {}

CBK_PointField::~CBK_PointField() {
    delete clip;
    CloseJoystick();
    // The DC and its bitmap are made together on the first paint, so one test covers both; a field
    // that never painted has neither.
    if (memDC) {
        pg::DeleteObject(memBitmap);
        pg::DeleteDC(memDC);
    }
    delete font;
}

// Takes the area from another window's screen rectangle, which is what AttachToRect expects. An
// opacity of -1 stands for fully opaque.
void CBK_PointField::AttachToWindow(HWND area, int fnType, int newStyle, int opacity) {
    if (!area || !Handle()) return;
    RECT a{};
    pw::GetWindowRect(area, &a);
    AttachToRect(a.left, a.top, a.right, a.bottom, fnType, newStyle, opacity == -1 ? 255 : opacity);
}

// Takes screen coordinates and converts them to client ones. It also resets state set elsewhere:
// the drag bounds become the plot, and xMax and yMax become its size in pixels, so a plot 200 wide
// gives xMax = 200. Call SetXRange, SetYRange and SetDragBounds after it, not before.
void CBK_PointField::AttachToRect(int left, int top, int right, int bottom, int fnType, int newStyle, int opacity) {
    if (!Handle()) return;
    pw::GetWindowRect(Handle(), &windowRect);
    POINT tl{left, top}, br{right, bottom};
    pw::ScreenToClient(Handle(), &tl);
    pw::ScreenToClient(Handle(), &br);
    plot = RECT{tl.x, tl.y, br.x, br.y};
    layerRect = plot;
    dragBounds = plot;
    xMax = plot.Width();
    yMax = plot.Height();
    functionType = fnType;
    style = newStyle;
    // Style bit 0x2 turns the value box off, so it is on by default.
    valueBox = !(style & 0x2);
    rightClick = (style & 0x20) != 0;
    handleOpacity = opacity;
    // Must come after the plot is set, because OpenJoystick uses the plot edges as the axis
    // ranges.
    if (style & 0x400) joystickOn = OpenJoystick();
    if (style & 0x1000)
        for (int bit : {1, 2, 4, 8, 16}) SetStageAlpha(bit, 255);
}

// Runs only the steps whose mask bits are set. The order matters: attaching to the area resets the
// drag bounds, so the caller's bounds are applied after it. Once the skin attach has succeeded the
// result is true, whatever the later steps return.
bool CBK_PointField::SetupFromSkin(HWND dialog, int id, const PointFieldSetup* s) {
    if (!dialog || !s) return false;
    if (!AttachFromSkin(dialog, id, s->mask & 0x3, s->windowStyle, s->windowRect)) return false;
    if (s->mask & 0x04)
        pw::SetWindowPos(Handle(), nullptr, s->windowRect.left, s->windowRect.top, s->windowRect.Width(),
                         s->windowRect.Height(), pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    if (s->mask & 0x08) AttachToWindow(s->area, s->functionType, s->style, s->handleOpacity);
    if (s->mask & 0x10) SetBackgroundImage(s->background, &s->backgroundRect);
    if (s->mask & 0x20) SetClipRect(s->clipRect.left, s->clipRect.top, s->clipRect.right, s->clipRect.bottom);
    if ((s->mask & 0x40) && s->handleBitmaps) SetHandleBitmapList(s->handleBitmaps, s->handleCount);
    if (s->mask & 0x80) SetDragBounds(&s->dragBounds);
    SetSkinned();
    return true;
}

// Existing points are not clamped to the new range here; that happens when they next pass through
// SetPoint or GetPoint.
void CBK_PointField::SetXRange(double minimum, double maximum, int mode, bool flag) {
    xMin = minimum;
    xMax = maximum;
    xMode = mode;
    xFlag = flag;
}

void CBK_PointField::SetYRange(double minimum, double maximum, int mode, bool flag) {
    yMin = minimum;
    yMax = maximum;
    yMode = mode;
    yFlag = flag;
}

// Appends to the list, so repeated calls add to earlier bitmaps. Points refer to these by number
// starting at 1. handles and hotSpots must grow together, as DrawHandles uses the same index for
// both, with the hot spot at the bitmap's centre.
bool CBK_PointField::SetHandleBitmaps(const CBK_DIB bitmaps[], int count) {
    for (int i = 0; i < count; ++i) {
        handles.push_back(bitmaps[i]);
        const int w = bitmaps[i].Width(), h = std::abs(bitmaps[i].Height());
        hotSpots.push_back(POINT{w / 2, h / 2});
        hitRadius = std::max(w, h);
    }
    return true;
}

bool CBK_PointField::SetHandleBitmapList(CBK_DIB* const bitmaps[], int count) {
    // Null entries are skipped without keeping their number: in a list of A, null, B added to an
    // empty field, B becomes bitmap 2.
    for (int i = 0; i < count; ++i)
        if (bitmaps[i]) SetHandleBitmaps(bitmaps[i], 1);
    return true;
}

bool CBK_PointField::SetBackgroundImage(const CBK_DIB* image, const RECT* source) {
    if (!image) return false;
    // The old image goes before the source is checked, so after a refused rectangle the field has
    // no background image.
    backgroundImage.Release();
    if (source) {
        if (source->left < 0 || source->top < 0 || source->right > image->Width() ||
            source->bottom > std::abs(image->Height()) || source->right <= source->left || source->bottom <= source->top)
            return false;
        return backgroundImage.CopyFrom(image, source);
    }
    backgroundImage = *image;
    return !backgroundImage.IsEmpty();
}

void CBK_PointField::SetClipRect(int left, int top, int right, int bottom) {
    // The field owns the region and replaces it on each call. Paint selects it after the
    // background image is drawn, so it limits the layers above and not the image.
    delete clip;
    clip = new pg::Region(RECT{left, top, right, bottom});
}

void CBK_PointField::SetDragBounds(const RECT* bounds) {
    if (bounds) dragBounds = *bounds;
}

// Returns the new point's index, which stays valid because points are only appended here. A null
// value leaves the point at its initial position.
int CBK_PointField::AddPoint(int bitmap, const PointFieldValue* value, int flags, float drawKey) {
    // A count of -1 marks a field that has had no points yet.
    if (pointCount == -1) pointCount = 0;
    PointFieldPoint p;
    p.bitmap = bitmap;
    // Bit 4 lets the mouse drag the point, so every new point can be moved until ClearPointFlags
    // removes it.
    p.flags = flags | 4;
    p.id = pointCount;
    // 666 asks for an automatic key. The keys then run 0, -1, -2 and so on, and since DrawHandles
    // paints in rising order, earlier points end up above later ones.
    p.drawKey = drawKey == 666.0f ? -static_cast<float>(pointCount) : drawKey;
    points.push_back(p);
    ++pointCount;
    if (value) SetPoint(pointCount - 1, value);
    return pointCount - 1;
}

void CBK_PointField::SetPoint(int index, const PointFieldValue* value) {
    if (!Valid(index) || !value) return;
    PointFieldPoint& p = points[static_cast<size_t>(index)];
    // The bounds are sorted first because a range may run backwards, and std::clamp needs them in
    // order. For a range from 10 to 0, a value of 12 is stored as 10.
    p.x = std::clamp(value->x, std::min(xMin, xMax), std::max(xMin, xMax));
    p.y = std::clamp(value->y, std::min(yMin, yMax), std::max(yMin, yMax));
}

PointFieldValue CBK_PointField::GetPoint(int index) {
    if (!Valid(index)) return {};
    PointFieldValue v{points[static_cast<size_t>(index)].x, points[static_cast<size_t>(index)].y};
    // Writes the point back through SetPoint, so a range changed since the last write is applied
    // to the stored point as well as to the result. This is why the method is not const.
    SetPoint(index, &v);
    return PointFieldValue{points[static_cast<size_t>(index)].x, points[static_cast<size_t>(index)].y};
}

// The default is stored as given. DoubleClick applies it through SetPoint, which clamps it to the
// range in force then.
void CBK_PointField::SetPointDefault(int index, const PointFieldValue* value) {
    if (!Valid(index) || !value) return;
    points[static_cast<size_t>(index)].defaultX = value->x;
    points[static_cast<size_t>(index)].defaultY = value->y;
}

void CBK_PointField::SetPointWheelValue(int index, int value) {
    if (Valid(index)) points[static_cast<size_t>(index)].wheelValue = value;
}
int CBK_PointField::GetPointWheelValue(int index) const {
    return Valid(index) ? points[static_cast<size_t>(index)].wheelValue : 0;
}
void CBK_PointField::SetPointFlag(int index, bool hidden) {
    if (Valid(index)) points[static_cast<size_t>(index)].hidden = hidden;
}
bool CBK_PointField::IsPointHidden(int index) const { return Valid(index) && points[static_cast<size_t>(index)].hidden; }
// Bit 8 lets the joystick move the point: PollJoystick drags only marked points, as Drag needs bit
// 4 for the mouse.
void CBK_PointField::MarkPoint(int index, bool on) {
    if (!Valid(index)) return;
    if (on) points[static_cast<size_t>(index)].flags |= 0x8;
    else points[static_cast<size_t>(index)].flags &= ~0x8;
}
// Adds bits without clearing others. Bit 2 takes a point out of hit testing while leaving it
// visible.
void CBK_PointField::SetPointFlags(int index, int bits) {
    if (Valid(index)) points[static_cast<size_t>(index)].flags |= bits;
}
void CBK_PointField::ClearPointFlags(int index, int bits) {
    if (Valid(index)) points[static_cast<size_t>(index)].flags &= ~bits;
}
void CBK_PointField::SetPointPriority(int index, int priority) {
    // Zero is refused because HitTest divides by the priority.
    if (Valid(index) && priority != 0) points[static_cast<size_t>(index)].priority = priority;
}
void CBK_PointField::SetPointBitmap(int index, int number) {
    if (Valid(index) && number >= 1 && number <= static_cast<int>(handles.size()))
        points[static_cast<size_t>(index)].bitmap = number;
}

// The texts belong to the point, but the two box colours are shared by the whole field, so the
// last call decides them for every point.
void CBK_PointField::SetPointLabels(int index, const char* name, const char* xCaption, const char* yCaption,
                                    COLORREF box, COLORREF text) {
    if (!Valid(index)) return;
    PointFieldPoint& p = points[static_cast<size_t>(index)];
    CopyLabel(p.name, name);
    CopyLabel(p.xCaption, xCaption);
    CopyLabel(p.yCaption, yCaption);
    boxColor = box;
    boxTextColor = text;
}

// The value box prints these texts, not the point's position, so the caller has to refresh them
// when the point moves. 3.14 is stored as "3.1".
void CBK_PointField::SetPointValueTexts(int index, double x, double y) {
    if (!Valid(index)) return;
    PointFieldPoint& p = points[static_cast<size_t>(index)];
    std::snprintf(p.xText, sizeof p.xText, "%.1f", x);
    std::snprintf(p.yText, sizeof p.yText, "%.1f", y);
}

// Refuses a hidden point or one that has any bit of mask set. On refusal the earlier selection
// stays.
bool CBK_PointField::SelectPoint(int index, int mask, bool enable) {
    if (!Valid(index) || !enable) return false;
    const PointFieldPoint& p = points[static_cast<size_t>(index)];
    if (p.hidden || (p.flags & mask)) return false;
    current = index;
    return true;
}

// Finds the nearest visible point to the right (1) or left (0) in one pass, pulling the bound in
// to each candidate it takes. From x = 10 with others at 40, 25 and 30, it takes 40, then 25, and
// refuses 30 as beyond the new bound. Returns -1 if there is none.
int CBK_PointField::FindNeighbour(int index, int direction) const {
    if (!Valid(index) || (direction != 0 && direction != 1)) return -1;
    const PointFieldPoint& o = points[static_cast<size_t>(index)];
    double bx = direction ? xMax : xMin, by = direction ? yMax : yMin;
    int found = -1;
    for (int i = 0; i < pointCount; ++i) {
        const PointFieldPoint& p = points[static_cast<size_t>(i)];
        if (i == index || p.hidden) continue;
        bool take;
        if (direction == 1) take = (o.x < p.x && p.x <= bx) || (p.x == o.x && o.y <= p.y && p.y <= by);
        else take = (bx <= p.x && p.x < o.x) || (p.x == o.x && by <= p.y && p.y <= o.y);
        if (take) {
            bx = p.x;
            by = p.y;
            found = i;
        }
    }
    return found;
}

const PointFieldPoint* CBK_PointField::Point(int index) const {
    // The pointer goes into the points vector, so it must not be kept across AddPoint, which can
    // move the elements.
    return Valid(index) ? &points[static_cast<size_t>(index)] : nullptr;
}

// Component 0 is x and 1 is y. Unlike SetPoint this stores the value without clamping, and it
// notifies nobody; it only asks for a repaint.
void CBK_PointField::SetValue(float value, unsigned index, unsigned component) {
    if (!Valid(static_cast<int>(index)) || component > 1) return;
    PointFieldPoint& p = points[index];
    (component == 0 ? p.x : p.y) = value;
    if (Handle()) pw::InvalidateRect(Handle(), nullptr, true);
}

float CBK_PointField::GetValue(unsigned index, unsigned component) {
    if (!Valid(static_cast<int>(index)) || component > 1) return 0.0f;
    return static_cast<float>(component == 0 ? points[index].x : points[index].y);
}

// Maps values to client pixels with y flipped, so yMax is at the top. With a plot 200 wide from
// left 0 and a range of 0 to 100, x = 25 lands on pixel 50. An empty range gives the left or top
// edge, and the result is held to the plot, edges included.
POINT CBK_PointField::ValueToPixel(const PointFieldValue* v) const {
    const double sx = xMax != xMin ? plot.Width() / (xMax - xMin) : 0.0;
    const double sy = yMax != yMin ? plot.Height() / (yMax - yMin) : 0.0;
    int px = static_cast<int>(std::round(sx * (v->x - xMin))) + plot.left;
    int py = static_cast<int>(std::round(sy * (yMax - v->y))) + plot.top;
    return POINT{std::clamp(px, plot.left, plot.right), std::clamp(py, plot.top, plot.bottom)};
}

// The reverse of ValueToPixel without its clamp: pixel 50 of that plot gives 25, and pixels
// outside give values outside the range, which SetPoint later limits.
PointFieldValue CBK_PointField::PixelToValue(int px, int py) const {
    PointFieldValue v;
    v.x = plot.Width() ? xMin + (xMax - xMin) / plot.Width() * (px - plot.left) : xMin;
    v.y = plot.Height() ? yMax + (yMax - yMin) / plot.Height() * (plot.top - py) : yMax;
    return v;
}

// Looks for a point near pt, in client coordinates, and makes it current; a miss leaves current at
// -1. Hidden points and those with flag 2 are passed over. On a mouse hit pt is overwritten with
// the point's screen position, so callers that still need the original must keep a copy.
int CBK_PointField::HitTest(POINT* pt) {
    current = -1;
    // Squared distances avoid a root. With hitRadius 10 the limit is 200, so 14 pixels away (196)
    // is within reach and 15 (225) is not.
    const long long limit = 2LL * hitRadius * hitRadius;
    long long best = limit;
    int hit = -1;
    for (int i = 0; i < pointCount; ++i) {
        const PointFieldPoint& p = points[static_cast<size_t>(i)];
        if (p.hidden || (p.flags & 0x2)) continue;
        PointFieldValue v{p.x, p.y};
        const POINT q = ValueToPixel(&v);
        const long long dx = q.x - pt->x, dy = q.y - pt->y, d2 = dx * dx + dy * dy;
        const long long weighted = d2 * (1 / p.priority);
        if (weighted < best && d2 < limit) {
            best = weighted;
            hit = i;
        }
    }
    if (hit < 0) return -1;
    PointFieldValue v{points[static_cast<size_t>(hit)].x, points[static_cast<size_t>(hit)].y};
    POINT s = ValueToPixel(&v);
    pw::ClientToScreen(Handle(), &s);
    // The mouse cursor jumps to the point's centre, so a drag starts without an offset. A joystick
    // press must leave the mouse cursor alone.
    if (!joystickActive) {
        pw::SetCursorPos(s.x, s.y);
        *pt = s;
    }
    current = hit;
    return hit;
}

bool CBK_PointField::CanMovePoint(int index, const PointFieldValue* candidate) {
    // While the field is busy the listeners are not asked and the move is refused.
    bool listeners = !busy;
    if (!busy) {
        CBK_ControlEvent ev(Handle(), pw::GetDlgCtrlID(Handle()));
        // The call stands before && so that every listener is asked even after one has refused.
        // The owner and the field's own CanMove are also asked regardless, and all must agree.
        Fire<CBK_PointFieldListener>([&](CBK_PointFieldListener* l) { listeners = l->OnCanMove(ev, index, candidate) && listeners; });
    }
    const bool owner = ownerInterface ? ownerInterface->CanMovePoint(current, candidate) : true;
    const bool own = CanMove(current, candidate);
    return listeners && owner && own;
}

// Tells the parent window unless style bit 0x800 silences it. Sending waits until the parent has
// handled the change, while posting returns at once. An index of -1 means no point and is passed
// on as such.
void CBK_PointField::Post(int index, bool send) {
    if (style & 0x800) return;
    HWND parent = pw::GetParent(Handle());
    if (!parent) return;
    const WPARAM w = static_cast<WPARAM>(static_cast<intptr_t>(index));
    if (send) pw::SendMessage(parent, kMsgPointFieldChanged, w, 0);
    else pw::PostMessage(parent, kMsgPointFieldChanged, w, 0);
}

void CBK_PointField::ClearActive() {
    for (PointFieldPoint& p : points) p.active = false;
}

// Declares ev itself, so the call passed in can name it, and runs that call on each listener. The
// do-while makes the macro behave as one statement after an if.
#define FIRE_PF(call)                                                                  \
    do {                                                                               \
        CBK_ControlEvent ev(Handle(), pw::GetDlgCtrlID(Handle()));                     \
        Fire<CBK_PointFieldListener>([&](CBK_PointFieldListener* li) { li->call; });   \
    } while (0)

void CBK_PointField::Press(UINT flags, POINT p) {
    if (pw::GetCapture() != Handle()) pw::SetCapture(Handle());
    // HitTest changes p on a hit, so the client position is kept for the notifications.
    const POINT click = p;
    const int hit = HitTest(&p);
    // Marks the point for the value box, which the repaint below then shows.
    if (hit >= 0) points[static_cast<size_t>(hit)].active = true;
    OnPointEvent(-1);
    pw::InvalidateRect(Handle(), nullptr, true);
    // A press on empty ground is reported too, with a hit of -1.
    if (ownerInterface) ownerInterface->OnButtonDown(flags, click.x, click.y, hit);
    FIRE_PF(OnButtonDown(ev, flags, click.x, click.y, hit));
    Post(hit);
}

void CBK_PointField::DragTo(POINT mouse, POINT* reported) {
    PointFieldValue candidate = PixelToValue(mouse.x, mouse.y);
    // The veto sees the position before the axis locks below are applied. A refusal leaves the
    // point and the reported position untouched.
    if (CanMovePoint(current, &candidate)) {
        // The drag bounds limit only the position told to listeners. The point's own value is
        // limited by the ranges in SetPoint.
        reported->x = std::clamp(reported->x, dragBounds.left, dragBounds.right);
        reported->y = std::clamp(reported->y, dragBounds.top, dragBounds.bottom);
        PointFieldPoint& pt = points[static_cast<size_t>(current)];
        // Style bit 0x100 locks y and 0x80 locks x, by putting the point's present value back into
        // the candidate.
        if (style & 0x100) candidate.y = pt.y;
        if (style & 0x80) candidate.x = pt.x;
        // The callbacks below may change current, so the index is kept for the rest of the move
        // and checked again before its last use.
        const int index = current;
        SetPoint(index, &candidate);
        if (ownerInterface) ownerInterface->PointMoved(index);
        FIRE_PF(OnPointChanged(ev, index));
        OnPointEvent(index);
        pw::InvalidateRect(Handle(), nullptr, true);
        if (Valid(index)) points[static_cast<size_t>(index)].active = true;
    }
}

void CBK_PointField::Drag(UINT flags, POINT p) {
    // A move without the left button while a point is still current means the button-up never
    // reached the field, so the drag is ended here.
    if (!(flags & pw::MK_LBUTTON)) {
        if (current >= 0) Release(flags, p);
        return;
    }
    if (!Valid(current) || !(points[static_cast<size_t>(current)].flags & 0x4)) return;
    POINT reported = p;
    DragTo(p, &reported);
    const int index = current;
    // Sent, not posted, so the parent has dealt with this step before the owner and the listeners
    // hear of it.
    Post(index, true);
    if (ownerInterface) ownerInterface->OnPointMoved(reported.x, reported.y, index);
    FIRE_PF(OnPointMoved(ev, reported.x, reported.y, index));
}

// Ends a drag in a fixed order: marks cleared, button-up reported, then the final position.
// current stays set until all of them have received the index.
void CBK_PointField::Release(UINT flags, POINT p) {
    ClearActive();
    OnPointEvent(-2);
    pw::InvalidateRect(Handle(), nullptr, true);
    if (ownerInterface) ownerInterface->OnButtonUp(flags, p.x, p.y);
    FIRE_PF(OnButtonUp(ev, flags, p.x, p.y));
    const int index = current;
    Post(index);
    if (ownerInterface) ownerInterface->OnPointMoved(p.x, p.y, index);
    FIRE_PF(OnPointMoved(ev, p.x, p.y, index));
    // Cleared before capture is given up, so that a WM_CAPTURECHANGED arriving from that finds no
    // point selected.
    current = -1;
    if (pw::GetCapture() == Handle()) pw::ReleaseCapture();
}

// Ends a drag when another window takes the capture. No mouse position comes with that message, so
// the move is reported at 0, 0, and no button-up is reported.
void CBK_PointField::CaptureLost() {
    ClearActive();
    OnPointEvent(-2);
    pw::InvalidateRect(Handle(), nullptr, true);
    const int index = current;
    Post(index);
    if (ownerInterface) ownerInterface->OnPointMoved(0, 0, index);
    FIRE_PF(OnPointMoved(ev, 0, 0, index));
    current = -1;
}

// With style bit 0x40 a double click returns the point to its default, without asking CanMovePoint
// first.
void CBK_PointField::DoubleClick(POINT p) {
    if (!(style & 0x40)) return;
    const int hit = HitTest(&p);
    if (hit < 0) return;
    PointFieldPoint& pt = points[static_cast<size_t>(hit)];
    PointFieldValue d{pt.defaultX, pt.defaultY};
    SetPoint(hit, &d);
    OnPointEvent(hit);
    if (ownerInterface) ownerInterface->PointMoved(hit);
    FIRE_PF(OnPointChanged(ev, hit));
    pw::InvalidateRect(Handle(), nullptr, true);
    if (ownerInterface) ownerInterface->OnPointMoved(p.x, p.y, hit);
    FIRE_PF(OnPointMoved(ev, p.x, p.y, hit));
    Post(hit);
}

void CBK_PointField::RightButton(UINT flags, POINT p) {
    if (!rightClick) return;
    const int hit = HitTest(&p);
    if (hit < 0) return;
    // Everyone is given the point's own screen position instead of the click's. The message goes
    // to notifyWindow, not the parent, with the position in wParam and the index in lParam.
    PointFieldValue v{points[static_cast<size_t>(hit)].x, points[static_cast<size_t>(hit)].y};
    POINT s = ValueToPixel(&v);
    pw::ClientToScreen(Handle(), &s);
    if (!(style & 0x800) && notifyWindow)
        pw::PostMessage(notifyWindow, kMsgPointFieldRightClick,
                        static_cast<WPARAM>((static_cast<uint32_t>(s.y) << 16) | (static_cast<uint32_t>(s.x) & 0xFFFF)),
                        static_cast<LPARAM>(hit));
    if (ownerInterface) ownerInterface->OnRightButtonDown(flags, s.x, s.y, hit);
    FIRE_PF(OnRightButtonDown(ev, flags, s.x, s.y, hit));
}

void CBK_PointField::WheelStep(int step) {
    POINT c{};
    pw::GetCursorPos(&c);
    pw::ScreenToClient(Handle(), &c);
    // HitTest gets a copy, so c keeps the client position for the reports below.
    POINT q = c;
    const int hit = HitTest(&q);
    // The cast keeps the sign of a 16-bit step: 0xFFFF counts as -1. Only the wheel counter
    // changes; the point does not move.
    if (hit >= 0) points[static_cast<size_t>(hit)].wheelValue += static_cast<int16_t>(step);
    Post(hit);
    if (ownerInterface) ownerInterface->OnPointMoved(c.x, c.y, hit);
    FIRE_PF(OnPointMoved(ev, c.x, c.y, hit));
}

void CBK_PointField::OnActivate(bool active, HWND, bool minimized) {
    // The joystick is held only while the window is active. Minimizing changes nothing here.
    if (minimized || !joystick) return;
    if (active) joystick->Acquire();
    else joystick->Unacquire();
}

bool CBK_PointField::OpenJoystick() {
    if (!notifyWindow || !Handle()) return false;
    joystick = pw::OpenFirstJoystick();
    if (!joystick) return false;
    // The axis ranges are set to the plot's edges, so the readings arrive as client pixels and
    // PollJoystick can use them as mouse positions without scaling.
    bool ok = joystick->SetRange(pw::JoystickAxis::X, plot.left, plot.right);
    for (pw::JoystickAxis a : {pw::JoystickAxis::Y, pw::JoystickAxis::Z, pw::JoystickAxis::RotZ})
        ok = joystick->SetRange(a, plot.top, plot.bottom) && ok;
    // A 33 ms interval gives about 30 polls a second, each arriving as WM_TIMER.
    ok = ok && pw::SetTimer(Handle(), kJoystickTimer, 33, nullptr) != 0;
    joystick->Unacquire();
    ok = ok && joystick->Acquire();
    if (!ok) joystick.reset();
    return ok;
}

// Leaves the timer running; WM_DESTROY stops it, and until then PollJoystick returns at once
// without a device.
void CBK_PointField::CloseJoystick() {
    if (!joystick) return;
    joystick->Unacquire();
    joystick.reset();
}

void CBK_PointField::PollJoystick() {
    if (!joystick) return;
    pw::JoystickState s;
    pw::JoystickRead r = joystick->Read(&s);
    // A lost device is acquired again and read once more. If that fails too, this tick is skipped
    // and the stored state stays for the next comparison.
    if (r == pw::JoystickRead::InputLost) {
        joystick->Acquire();
        r = joystick->Read(&s);
    }
    if (r != pw::JoystickRead::Ok) return;
    const bool changed = s.x != joyX || s.y != joyY || s.button0 != joyButton;
    if (changed) {
        // The stored button state separates a press, a release and a held button, so each edge is
        // reported once, however many polls it spans.
        if (s.button0 && !joyButton) {
            // Set before HitTest, which would otherwise move the mouse cursor to the point.
            joystickActive = true;
            if (current < 0) {
                POINT p{s.x, s.y};
                HitTest(&p);
            }
            if (ownerInterface) ownerInterface->OnButtonDown(0, s.x, s.y, current);
            FIRE_PF(OnButtonDown(ev, 0, s.x, s.y, current));
        } else if (!s.button0 && joyButton) {
            joystickActive = false;
            ClearActive();
            if (ownerInterface) ownerInterface->OnButtonUp(0, s.x, s.y);
            FIRE_PF(OnButtonUp(ev, 0, s.x, s.y));
            current = -1;
        } else if (s.button0 && Valid(current)) {
            POINT mouse{s.x, s.y}, reported = mouse;
            // Without flag 8 the point stays put, but the joystick's movement is still reported
            // below.
            if (points[static_cast<size_t>(current)].flags & 0x8) DragTo(mouse, &reported);
            const int index = current;
            Post(index, true);
            if (ownerInterface) ownerInterface->OnPointMoved(reported.x, reported.y, index);
            FIRE_PF(OnPointMoved(ev, reported.x, reported.y, index));
        }
    }
    // The state is updated only after the events, because the tests above compare the new reading
    // with the old one.
    joyPrevX = joyX;
    joyPrevY = joyY;
    joyX = static_cast<float>(s.x);
    joyY = static_cast<float>(s.y);
    joyButton = s.button0;
    // Repaints on each successful poll so that the cursor cross follows the joystick.
    pw::InvalidateRect(Handle(), nullptr, true);
}

// Takes a stage bit, not an index. Unknown stages and opacities outside 0 to 255 are ignored.
void CBK_PointField::SetStageAlpha(int stage, int opacity) {
    const int i = StageIndex(stage);
    if (i < 0 || opacity < 0 || opacity > 255) return;
    stageAlpha[i] = static_cast<uint8_t>(opacity);
}

// The values are stage bits in painting order, the last one on top. Slot 0 is left out because
// stage 0 is always the base. A value that is no stage bit makes ComposeLayers skip that slot.
void CBK_PointField::SetLayerOrder(int, int a, int b, int c, int d) {
    layerOrder[1] = a;
    layerOrder[2] = b;
    layerOrder[3] = c;
    layerOrder[4] = d;
}

// ---- Painting ----

void CBK_PointField::SnapshotBackgroundLayer(pg::HDC dc, const RECT& area, uint8_t alpha) {
    backgroundLayer.Release();
    // The copy starts at 0, 0 and runs to the right and bottom edges, so these act as its width
    // and height. An area that ends at or before the origin leaves the layer released.
    if (!dc || area.right <= 0 || area.bottom <= 0) return;
    backgroundLayer.Create(dc, area, area.right, area.bottom);
    backgroundLayer.memoryDC->BitBlt(0, 0, area.right, area.bottom, dc, 0, 0, pg::SRCCOPY);
    backgroundLayer.alpha = alpha;
    backgroundLayer.rect = RECT{0, 0, area.right, area.bottom};
    backgroundLayer.valid = true;
}

void CBK_PointField::FillPlotMagenta() { memDC->FillSolidRect(&plot, kMagenta); }

// In layered mode, copies the back buffer into stage i. fillAfter then clears the plot to the key
// colour, so the next stage starts empty instead of repeating this one.
void CBK_PointField::Capture(int i, bool fillAfter) {
    if (!(style & 0x1000)) return;
    stages[i].Release();
    stages[i].Create(memDC, layerRect, layerRect.right, layerRect.bottom);
    stages[i].memoryDC->BitBlt(0, 0, layerRect.right, layerRect.bottom, memDC, 0, 0, pg::SRCCOPY);
    stages[i].alpha = stageAlpha[i];
    stages[i].rect = RECT{0, 0, layerRect.right, layerRect.bottom};
    stages[i].valid = true;
    stageFilled[i] = true;
    if (fillAfter) FillPlotMagenta();
}

void CBK_PointField::ComposeLayers(pg::HDC dc) {
    // Without a captured base stage there is nothing to blend onto, and the window is left as it
    // was.
    if (!(style & 0x1000) || !stages[0].valid) return;
    const int w = layerRect.right, h = layerRect.bottom;
    pg::Surface work = stages[0].bitmap->surface;
    for (int k = 1; k < 5; ++k) {
        const int i = StageIndex(layerOrder[k]);
        if (i < 0 || !stages[i].valid) continue;
        // Stage 3 holds the handles and takes its opacity from handleOpacity, where a negative
        // value means opaque, instead of from stageAlpha.
        const int alpha = i == 3 ? (handleOpacity < 0 ? 255 : handleOpacity) : stageAlpha[i];
        const pg::Surface& s = stages[i].bitmap->surface;
        for (int y = 0; y < h && y < s.Height() && y < work.Height(); ++y)
            for (int x = 0; x < w && x < s.Width() && x < work.Width(); ++x) {
                const COLORREF c = s.GetColor(x, y);
                if (c == kMagenta) continue;
                if (alpha >= 255) {
                    work.SetColor(x, y, c);
                    continue;
                }
                const COLORREF d = work.GetColor(x, y);
                // Weighted average per channel: 200 over 100 at alpha 128 gives (200 * 128 + 100 *
                // 127) / 255 = 150.
                auto mix = [&](int a, int b) { return (a * alpha + b * (255 - alpha)) / 255; };
                work.SetColor(x, y, pg::RGB(mix(pg::GetRValue(c), pg::GetRValue(d)), mix(pg::GetGValue(c), pg::GetGValue(d)),
                                            mix(pg::GetBValue(c), pg::GetBValue(d))));
            }
    }
    pg::HDC scratch = pg::CreateCompatibleDC(dc);
    pg::HBITMAP bm = pg::CreateCompatibleBitmap(dc, w, h);
    bm->surface = work;
    pg::HBITMAP old = scratch->SelectObject(bm);
    dc->BitBlt(0, 0, w, h, scratch, 0, 0, pg::SRCCOPY);
    // The bitmap has to be out of the DC before it is deleted.
    scratch->SelectObject(old);
    pg::DeleteObject(bm);
    pg::DeleteDC(scratch);
}

// Paints in rising drawKey order, so the highest key ends up on top unless the order is reversed.
// Points with equal keys have no fixed order, as std::sort is not stable.
void CBK_PointField::DrawHandles(pg::HDC dc) {
    std::vector<const PointFieldPoint*> order;
    // Pointers into the vector are held during the whole loop, so the drawing hooks below must not
    // add points.
    for (const PointFieldPoint& p : points) order.push_back(&p);
    std::sort(order.begin(), order.end(), [](const PointFieldPoint* a, const PointFieldPoint* b) { return a->drawKey < b->drawKey; });
    if (drawOrderReversed) std::reverse(order.begin(), order.end());
    const int opacity = handleOpacity < 0 ? 255 : handleOpacity;
    for (const PointFieldPoint* p : order) {
        if (p->hidden) continue;
        PointFieldValue v{p->x, p->y};
        const POINT q = ValueToPixel(&v);
        // A point whose bitmap number is out of range gets no picture, but the hooks are still
        // called, so they can draw it themselves.
        if (p->bitmap >= 1 && p->bitmap <= static_cast<int>(handles.size())) {
            CBK_DIB& b = handles[static_cast<size_t>(p->bitmap - 1)];
            const POINT hs = hotSpots[static_cast<size_t>(p->bitmap - 1)];
            if (opacity < 255) b.DrawBlended(dc, q.x - hs.x, q.y - hs.y, kMagenta, opacity);
            else b.DrawTransparent(dc, q.x - hs.x, q.y - hs.y, kMagenta, 0, false);
        }
        if (ownerInterface) ownerInterface->OnPointDrawn(dc, q, p->id);
        FIRE_PF(OnPointDrawn(ev, dc, q.x, q.y, p->id));
    }
}

bool CBK_PointField::DrawPointInfo(pg::HDC dc) {
    int active = -1;
    // The last active point wins, as only one box is drawn.
    for (int i = 0; i < pointCount; ++i)
        if (points[static_cast<size_t>(i)].active) active = i;
    if (active < 0) return false;
    const PointFieldPoint& p = points[static_cast<size_t>(active)];
    PointFieldValue v{p.x, p.y};
    const POINT q = ValueToPixel(&v);
    // The box sits above and to the left of the point and is held at the window's top and left
    // edges. A point at 100, 60 puts it at 15, 10; one at 40, 20 puts it at 0, 0.
    const int left = std::max(0, static_cast<int>(q.x) - 85), top = std::max(0, static_cast<int>(q.y) - 50);
    const int height = (style & 0x10) ? 39 : 25;
    pg::Brush brush(boxColor);
    pg::Pen pen(pg::PS_SOLID, 1, static_cast<COLORREF>(boxColor + 100));
    pg::HBRUSH ob = dc->SelectObject(&brush);
    pg::HPEN op = dc->SelectObject(&pen);
    dc->Rectangle(left, top, left + 85, top + height);
    pg::Font f("Arial", -11);
    pg::HFONT of = dc->SelectObject(&f);
    dc->SetTextColor(boxTextColor);
    dc->SetBkColor(boxColor);
    dc->SetBkMode(pg::TRANSPARENT);
    dc->TextOut(left + 5, top + 1, p.name);
    dc->TextOut(left + 5, top + 11, p.xCaption);
    dc->TextOut(left + 45, top + 11, p.xText);
    dc->TextOut(left + 5, top + 25, p.yCaption);
    dc->TextOut(left + 50, top + 25, p.yText);
    // The font, brush and pen are locals, so the old objects must be back in the DC before these
    // go out of scope.
    dc->SelectObject(of);
    dc->SelectObject(ob);
    dc->SelectObject(op);
    // The mark lasts for one paint. A drag sets it again with each accepted move, which keeps the
    // box visible while the point moves.
    ClearActive();
    return true;
}

void CBK_PointField::DrawJoystickCursor(pg::HDC dc) {
    if (!joystickOn) return;
    pg::Pen pen(pg::PS_SOLID, 3, pg::RGB(255, 0, 0));
    pg::HPEN op = dc->SelectObject(&pen);
    // joyX and joyY are already client pixels, thanks to the axis ranges set in OpenJoystick.
    const int x = static_cast<int>(joyX), y = static_cast<int>(joyY);
    dc->MoveTo(x - 10, y);
    dc->LineTo(x + 10, y);
    dc->MoveTo(x, y - 10);
    dc->LineTo(x, y + 10);
    dc->SelectObject(op);
}

// Draws everything into a back buffer and copies it to the window in one go. The sequence is
// background, curve, handles, value box and overlay, with listener hooks in between; in layered
// mode Capture saves stages along the way and ComposeLayers joins them.
void CBK_PointField::Paint() {
    pw::PAINTSTRUCT ps;
    pg::HDC dc = pw::BeginPaint(Handle(), &ps);
    if (!dc) return;
    RECT wr{};
    pw::GetWindowRect(Handle(), &wr);
    const int w = std::max(1, static_cast<int>(wr.Width())), h = std::max(1, static_cast<int>(wr.Height()));
    const bool layered = style & 0x1000;
    // The buffer, its bitmap and the font are made once, on the first paint, and kept until the
    // destructor.
    if (!memDC) {
        memDC = pg::CreateCompatibleDC(dc);
        memBitmap = pg::CreateCompatibleBitmap(dc, w, h);
        font = new pg::Font("Arial", 12);
    }
    // RestoreDC at the end undoes every selection made below, including the clip region. That lets
    // the local brush and pen be destroyed and starts the next paint unclipped.
    const int saved = memDC->SaveDC();
    memDC->SelectObject(memBitmap);
    pg::Brush black(pg::RGB(0, 0, 0));
    pg::Pen pen(pg::PS_SOLID, 1, pg::RGB(0, 0, 0));
    memDC->SelectObject(&black);
    memDC->SelectObject(&pen);
    memDC->SelectObject(font);
    memDC->FillSolidRect(0, 0, w, h, backgroundColor);
    memDC->SetBkMode(pg::TRANSPARENT);
    if (!backgroundImage.IsEmpty()) backgroundImage.Draw(memDC, 0, 0);
    Capture(0, false);
    if (clip) memDC->SelectClipRgn(clip);
    if (layered) FillPlotMagenta();
    FIRE_PF(OnPaintFirst(ev, memDC));
    Capture(1, true);
    FIRE_PF(OnPaintSecond(ev, memDC));
    Capture(2, true);
    // Only one source draws the background and curve: the owner interface if there is one, else
    // the plain callback, else the field's own methods.
    if (ownerInterface) {
        ownerInterface->DrawBackground(notifyWindow, memDC);
        Capture(1, true);
        ownerInterface->DrawCurve(notifyWindow, memDC);
        Capture(2, true);
    } else if (callback) {
        callback(notifyWindow, memDC);
        Capture(1, true);
    } else {
        DrawBackground(memDC);
        Capture(1, true);
        DrawCurve(memDC);
        Capture(2, true);
    }
    DrawHandles(memDC);
    Capture(3, false);
    if (valueBox) {
        DrawPointInfo(memDC);
        if (layered) FillPlotMagenta();
    }
    FIRE_PF(OnPaintLast(ev, memDC));
    if (ownerInterface) ownerInterface->DrawOverlay(memDC);
    else DrawOverlay(memDC);
    Capture(4, true);
    if (joystickOn && !layered) DrawJoystickCursor(memDC);
    if (layered) ComposeLayers(dc);
    else dc->BitBlt(0, 0, w, h, memDC, 0, 0, pg::SRCCOPY);
    memDC->RestoreDC(saved);
    pw::EndPaint(Handle(), &ps);
}

LRESULT CBK_PointField::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    const POINT p{pw::GET_X_LPARAM(l), pw::GET_Y_LPARAM(l)};
    const UINT flags = static_cast<UINT>(w);
    switch (msg) {
        case pw::WM_LBUTTONDOWN: Press(flags, p); return 0;
        case pw::WM_LBUTTONDBLCLK: DoubleClick(p); return 0;
        case pw::WM_MOUSEMOVE: Drag(flags, p); return 0;
        case pw::WM_LBUTTONUP: Release(flags, p); return 0;
        case pw::WM_RBUTTONDOWN: RightButton(flags, p); return 0;
        case pw::WM_CAPTURECHANGED:
            // Capture passing to this same window is not a loss and must not end the drag.
            if (reinterpret_cast<HWND>(l) != Handle()) CaptureLost();
            return 0;
        case kMsgWheelStep: WheelStep(static_cast<int>(static_cast<intptr_t>(w))); return 1;
        case pw::WM_TIMER: PollJoystick(); return 0;
        case pw::WM_DESTROY:
            // The timer belongs to the window, so it is stopped while the handle still exists; the
            // message then goes on to the base class.
            if (joystickOn) pw::KillTimer(Handle(), kJoystickTimer);
            return CBaseCtrl::WindowProc(msg, w, l);
        case pw::WM_PAINT: Paint(); return 0;
        // Claims the erase as done, because Paint covers the window from its buffer. A separate
        // erase would show as flicker.
        case pw::WM_ERASEBKGND: return 1;
        case pw::WM_SIZE: return 0;
        default: return CBaseCtrl::WindowProc(msg, w, l);
    }
}

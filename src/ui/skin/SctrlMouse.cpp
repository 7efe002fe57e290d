// Mouse and keyboard interaction of skinned windows: hit testing, hover, focus and
// selection, buttons, slider drags with their sensitivities, value boxes with
// auto-repeat, scroll bar and drag area, the inline edit and the neighbour search.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <memory>

#include "platform/win/controls/Controls.h"
#include "ui/controls/input/BK_Edit.h"
#include "ui/time/TimeText.h"
#include "ui/skin/Sctrl.h"
#include "ui/skin/SctrlWindows.h"

namespace pw = plat::win;

namespace {
// The one pending auto-repeat request: the code to repeat, the first delay and the control. Repeat
// overwrites whatever is there, and SctrlTakeRepeatRequest hands it out once and clears it.
int32_t g_RepeatCode = 0, g_RepeatFirst = 0;
SctrlControl* g_RepeatControl = nullptr;
// When true, a knob with slider flag 0x8 follows the pointer's angle round its centre; otherwise a
// knob drag adds up pixel movements.
bool g_Rotary = true;
// Decides what RootEvent does with an open inline edit when a button event arrives elsewhere in
// the window: true commits the text, false drops it.
bool g_CommitOnClick = true;
bool g_ReleasedOutside = false;
// The slider whose step area (beside a fader's handle, a knob's ends) holds the mouse:
// it keeps the mouse until let go, so that its release is reported as a drag's is.
SctrlControl* g_StepPressed = nullptr;
// The stock Edit procedure that MixerEditWndProcImpl passes messages on to. It is null until
// RegisterMixerEditClass has run, and DefWindowProc stands in until then.
pw::WNDPROC g_EditProc = nullptr;

SctrlRootFields* RF(SctrlControl* c) { return SctrlRoot(c); }
bool EditMode(SctrlControl* c) { return RF(c) && (RF(c)->viewFlags & VF_EDITMODE); }
// The value box is placed relative to the slider's top left corner and may lie outside its
// rectangle, so SctrlHitTest cannot stand in for this test. Right and bottom edges are excluded:
// with left 100, vbX 5 and vbW 30 the box takes x from 105 to 134.
bool InBox(const SctrlControl* c, int32_t x, int32_t y) {
    if (!SctrlIsSlider(c) || !(c->sliderFlags & 0x1)) return false;
    const int32_t l = c->left + c->vbX, t = c->top + c->vbY;
    return x >= l && x < l + c->vbW && y >= t && y < t + c->vbH;
}
// A missing callback is skipped. The value is narrowed to float on the way, so a handler that
// needs the full double has to read it from the control.
void Call(SctrlCallback cb, SctrlControl* c, double v) {
    if (cb) cb(c, GetSctrlWindowProject(c->root), c->channel, c->column, static_cast<float>(v));
}
// Three things say that a control holds the mouse: rf->captured, its ST_CAPTURED bit and the
// window's system capture. Code that ends a hold must undo the first two together, as RootEvent
// and SctrlLoseMouse do.
void Capture(SctrlControl* c) {
    SctrlRootFields* rf = RF(c);
    if (!rf) return;
    rf->captured = c;
    c->state |= ST_CAPTURED;
    if (rf->hwnd) pw::SetCapture(rf->hwnd);
}
void Repeat(SctrlControl* c, int32_t code, int32_t first) { g_RepeatCode = code, g_RepeatFirst = first, g_RepeatControl = c; }
// A NaN fails both comparisons and comes back unchanged.
double Clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }
bool IsLeafImageKind(int32_t k) {
    return k == SK_IMAGE || k == SK_PEAKMETER || k == SK_SURPAN || k == SK_MASTEREQ || k == SK_OWNERDRAWN || k == SK_HOSTED;
}

// Any event inside the rectangle returns 1, even a code the switch ignores, so the container stops
// asking further children. Outside it returns 0 and the search goes on.
int32_t ImageEvent(SctrlControl* c, int32_t x, int32_t y, int32_t code, uint32_t keys) {
    if (!SctrlHitTest(c, x, y)) return 0;
    SctrlControl* root = c->root;
    switch (code) {
        case SM_MOVE: SctrlSetHover(root, c); break;
        case SM_LDOWN:
            // In edit mode a press picks the control for layout work and onPress stays silent; in
            // normal use the press goes to the callback and leaves the focus where it was.
            if (EditMode(c)) SctrlSetFocusControl(root, c, keys);
            else Call(c->onPress, c, 0);
            break;
        case SM_LDBL:
            if ((c->state & ST_ACTIVE) && (c->style & SS_EDITABLE)) SctrlBeginEdit(c);
            break;
        case SM_RDOWN:
            if (EditMode(c)) SctrlShowProperties(c);
            else Call(c->onRightClick, c, 0);
            break;
        default: break;
    }
    return 1;
}

// The bits of buttonMode steer this: 0x2 changes state on release instead of on press, 0x4 falls
// back to 0 when let go, 0x10 asks for auto-repeat, 0x20 leaves stateValue to others, and 0x80 and
// 0x100 refuse clicks while the state is zero or non-zero. Capture links press and release:
// RootEvent sends the release here even when the pointer has left the button.
int32_t ButtonEvent(SctrlControl* c, int32_t x, int32_t y, int32_t code, uint32_t keys) {
    SctrlRootFields* rf = RF(c);
    const bool captured = rf && rf->captured == c;
    const uint32_t mode = c->buttonMode;
    if (!SctrlHitTest(c, x, y)) {
        // Without the capture the event belongs to some other control. A move outside is declined
        // too, which lets RootEvent clear the hover.
        if (!captured || code == SM_MOVE) return 0;
        // Released elsewhere: back to the state at the press, silently.
        if (!(mode & 0x20)) {
            const int32_t old = c->stateValue;
            // For a toggle this undoes the pressed look: a button that was on (pressState 1) and
            // shows 2 while held goes back to 1, with no change notification.
            c->stateValue = (mode & 0x4) ? 0 : c->pressState;
            if (old != c->stateValue) SctrlRedrawControl(c);
        }
        g_ReleasedOutside = true;
        // A button of mode 0x4 acted on its press, so its owner must hear of the release even when
        // the pointer has left it.
        if ((mode & 0x4) && code == SM_LUP) Call(c->onRelease, c, 0);
        return 1;
    }
    SctrlSetHover(c->root, c);
    if (code == SM_MOVE || code == SM_RDBL) return 1;
    if (code == SM_RDOWN) {
        if (EditMode(c)) SctrlShowProperties(c);
        else Call(c->onRightClick, c, 0);
        return 1;
    }
    if (code == SM_REPEAT) {
        Call(c->onRepeat, c, 0);
        return 1;
    }
    // While a link group is armed, a button without link flags swallows clicks. Hover, right click
    // and repeat were dealt with above, so they still work here and on inactive buttons.
    if ((rf && rf->armedLinkGroup && !c->linkFlags) || (c->style & SS_INACTIVE)) return 1;
    if (EditMode(c)) {
        if (code == SM_LDOWN) SctrlSetFocusControl(c->root, c, keys);
        return 1;
    }
    // The release is left out because SctrlSetFocusControl reads the modifier keys: a release with
    // Ctrl held would take the button that is already focused and selected out of the selection
    // again.
    if (!(c->style & SS_NOFOCUS) && code != SM_LUP) SctrlSetFocusControl(c->root, c, keys);
    // A Ctrl click only changes the selection. It returns before Capture, so no state change
    // follows on release either.
    if (keys & SK_CTRL) return 1;
    const int32_t old = c->stateValue;
    if (mode & 0x2) {  // toggle: the state changes on release
        if (code == SM_LDOWN) Call(c->onPress, c, 0);
        if (((mode & 0x100) && c->stateValue != 0) || ((mode & 0x80) && c->stateValue == 0)) return 1;
        // The capture test keeps a second press from overwriting pressState, which both the
        // release here and a release outside rely on.
        if ((code == SM_LDOWN || code == SM_LDBL) && !captured) {
            c->pressState = c->stateValue;
            const bool pressedImage = c->image[3] != nullptr;
            // While held, the button shows state 2 if it has a fourth image, else 1. Without that
            // image, a button that is already on keeps its state until the release.
            if (!(mode & 0x20) && (c->stateValue == 0 || pressedImage)) c->stateValue = pressedImage ? 2 : 1;
            Capture(c);
        } else if (code == SM_LUP && captured) {
            // The new state comes from pressState, not from the temporary pressed look: 0 at the
            // press gives 1 and anything else gives 0. With 0x4 the result is 0 in both cases.
            if (!(mode & 0x20)) c->stateValue = (!(mode & 0x4) && c->pressState == 0) ? 1 : 0;
            // Sent even when 0x20 kept stateValue as it was, so a click on such a button still
            // reaches its callback.
            SctrlNotifyChange(c, SV_CALLBACK | SV_LINK);
        }
    } else {  // counting: the state changes on press
        if (code == SM_LDOWN || code == SM_LDBL) {
            if (((mode & 0x100) && c->stateValue != 0) || ((mode & 0x80) && c->stateValue == 0)) return 1;
            // With 0x4 the state is 1 while held. With 0x20 alone nothing is stored here, yet the
            // notification below still goes out.
            if (mode & 0x24) {
                if (mode & 0x4) c->stateValue = 1;
            } else {
                // Alternates 0 and 1. Other values are folded in as well: 2 becomes 1.
                c->stateValue = (c->stateValue + 1) % 2;
            }
            Capture(c);
            SctrlNotifyChange(c, SV_CALLBACK | SV_LINK);
            // The first delay comes from the window's firstRepeat, or is 400 when the control has
            // no window.
            if (mode & 0x10) Repeat(c, SM_REPEAT, rf && SctrlWindowOfControl(c) ? SctrlWindowOfControl(c)->firstRepeat : 400);
        } else if (code == SM_LUP) {
            // A button of mode 0x4 returns to 0 here, unless 0x20 leaves the state to others or
            // one of the bits 0x80 and 0x100 makes it hold.
            if ((mode & 0x4) && !(mode & 0x180) && !(mode & 0x20)) c->stateValue = 0;
            // A push button tells its release (the wind and scrub buttons act on it).
            if (captured) Call(c->onRelease, c, 0);
        }
    }
    if (c->stateValue != old) SctrlRedrawControl(c);
    return 1;
}

// A drag move of a fader or horizontal fader along one axis.
void DragLinear(SctrlControl* c, int32_t pos, int32_t beside, int32_t lo, int32_t hi, int32_t handle, uint32_t keys,
                bool vertical) {
    // The pixels the handle can travel. With lo 0, hi 120 and a handle of 20 this is 100, so
    // dragging up 25 pixels adds 0.25. A control no longer than its handle cannot be dragged, and
    // returning here also avoids a division by zero.
    const int32_t range = (hi - lo) - handle;
    if (range <= 0) return;
    const double sign = vertical ? 1.0 : -1.0;  // up raises a fader; right raises a horizontal one
    if (keys & SK_SHIFT) {
        // A negative anchor[1] means that no fine drag is running. The first move with Shift takes
        // the normal position once and makes it the new start, so the fine steps carry on from
        // there.
        if (c->anchor[1] < 0) {
            c->value = c->dragStart + sign * (c->anchor[0] - pos) / range;
            c->dragStart = c->value;
            c->anchor[1] = pos;
        } else {
            // Fine moves are added up one by one at a tenth of the speed: over a range of 100, ten
            // pixels change the value by 0.01 instead of 0.1.
            c->dragStart += sign * (c->anchor[1] - pos) / range * 0.1;
            c->anchor[1] = pos;
            c->value = c->dragStart;
        }
    } else {
        c->anchor[1] = -1;
        // Up to 30 pixels beside the control the drag runs at full speed, counted from the anchor,
        // not from the previous move.
        if (beside <= 30) {
            c->farDrag = 0;
            c->value = c->dragStart + sign * (c->anchor[0] - pos) / range;
        } else {
            // The first move beyond 30 pixels restarts from the current value and position, so
            // that move itself changes nothing.
            if (!c->farDrag) {
                c->dragStart = c->value;
                c->anchor[0] = pos;
                c->farDrag = 1;
            }
            // The further out, the slower: 60 pixels beside the control halves the speed, so 20
            // pixels along a range of 100 give 0.1 instead of 0.2.
            c->value = c->dragStart + sign * (c->anchor[0] - pos) / range * 30.0 / beside;
        }
    }
    // At the ends the anchor follows, so that reversing reacts at once.
    const bool atHigh = vertical ? pos <= lo : pos >= hi;
    const bool atLow = vertical ? pos >= hi : pos <= lo;
    // The new anchor is the centre of the handle resting at its end. For a vertical fader with lo
    // 0 and a handle of 20 it is 10; coming back down to 30 over a range of 100 gives 1 - 20/100 =
    // 0.8. Between 0 and 10 the result is above 1 and the caller clamps it.
    if (c->value >= 1 && atHigh) c->dragStart = 1, c->anchor[0] = vertical ? lo + handle / 2 : hi - handle / 2;
    if (c->value <= 0 && atLow) c->dragStart = 0, c->anchor[0] = vertical ? hi - handle / 2 : lo + handle / 2;
}

// The distance in pixels outside the half-open span, 0 within it. For 10 to 30, p = 5 gives 5, p =
// 30 gives 1 and p = 35 gives 6.
int32_t Beside(int32_t p, int32_t lo, int32_t hi) { return p < lo ? lo - p : p >= hi ? p - (hi - 1) : 0; }

uint32_t StepFlags(uint32_t keys, SctrlRootFields* rf) {
    uint32_t f = 0;
    if (keys & SK_SHIFT) f |= SV_FINE;
    if (keys & SK_CTRL) f |= SV_COARSE;
    // VF_VALUEBOX stays set after a click in a value box until a press on a slider's body clears
    // it, so later key and repeat steps keep counting in the owner's units.
    if (rf && (rf->viewFlags & VF_VALUEBOX)) f |= SV_OWNERUNITS;
    return f;
}

// An event passes the armed link group, a held step area, repeat steps and the value box before it
// reaches the slider's body. Most changes end in finish, which compares with the value on entry.
// Letting go of the mouse and reporting the release are left to RootEvent, which calls this first.
int32_t SliderEvent(SctrlControl* c, int32_t x, int32_t y, int32_t code, uint32_t keys) {
    SctrlRootFields* rf = RF(c);
    const bool inside = SctrlHitTest(c, x, y), inBox = InBox(c, x, y);
    const bool captured = rf && rf->captured == c;
    if (inside) SctrlSetHover(c->root, c);
    // Outside the rectangle only a button event in the value box gets through. A move there is
    // claimed but does nothing further.
    if (!captured && !inside) {
        if (code == SM_MOVE) return inBox ? 1 : 0;
        if (!inBox) return 0;
        SctrlSetHover(c->root, c);
    }
    if (c->style & SS_INACTIVE) return 1;
    c->messageStartValue = c->value;
    const double before = c->value;
    const bool boxMode = rf && (rf->viewFlags & VF_VALUEBOX);
    // While a group is armed, a click assigns links instead of moving the slider: a member leaves
    // the group, any other slider joins it. Shift joins with flag 2, the bit that the Ctrl+Shift
    // click in SctrlSetFocusControl inverts. The mouse is not captured, so RootEvent drops the
    // release and the click counts once.
    if (rf && rf->armedLinkGroup && code != SM_MOVE && inside) {
        if (c->linkGroup == rf->armedLinkGroup) SctrlSetLinkGroup(c, 0, 0);
        else SctrlSetLinkGroup(c, rf->armedLinkGroup, (keys & SK_SHIFT) ? 2 : 0);
        SctrlRedrawControl(c);
        return 1;
    }
    // The branches may leave the value out of range, as it is clamped here first. Redraw and
    // callbacks follow only a real change: a step up at 1 clamps back to 1 and nobody is told.
    auto finish = [&](uint32_t notify) {
        c->value = Clamp01(c->value);
        if (c->value != before) {
            SctrlRedrawControl(c);
            SctrlNotifyChange(c, notify);
        }
        return 1;
    };
    // A step press captures the mouse without setting the drag anchors, so a move must not get
    // through to the drag code below.
    if (captured && c == g_StepPressed && code == SM_MOVE) {
        // A held step area moves nothing; leaving it stops its repeat.
        if (!inside) SctrlSetHover(c->root, nullptr);
        return 1;
    }
    if (code == SM_STEPDOWN || code == SM_STEPUP) {
        // Marks the hold as used: when the value box has auto-repeated, its release must not take
        // one more step.
        c->state |= ST_MOVED;
        c->value = Clamp01(SctrlStepValue(c, StepFlags(keys, rf) | (code == SM_STEPDOWN ? SV_STEPDOWN : SV_STEPUP)));
        return finish(SV_CALLBACK | SV_LINK);
    }
    // Value box.
    if ((inBox && !captured && code != SM_MOVE) || (captured && boxMode)) {
        // Reached by a press in the box, or by any event while the box holds the mouse, so a drag
        // that began in the box continues when the pointer leaves it.
        switch (code) {
            case SM_LDOWN:
                // Needed before the next event: once the pointer is outside the box, this flag is
                // what tells a box drag from a drag of the handle.
                rf->viewFlags |= VF_VALUEBOX;
                SctrlSetFocusControl(c->root, c, keys);
                Repeat(c, SM_STEPDOWN, 800);
                // Kept so that a double click can undo the step its first click took.
                c->valueBeforeClick = c->value;
                c->state &= ~ST_MOVED;
                Capture(c);
                // The drag counts in the owner's units when both conversions exist, otherwise in
                // the raw 0 to 1 value. The move branch tests the same pair to convert back.
                c->dragStartOwner = (c->toOwner && c->fromOwner) ? c->toOwner(c, c->value) : c->value;
                c->pressY = y;
                return 1;
            case SM_LUP:
                // The box holds the mouse: its release is reported once the mouse is let go.
                if (!(c->state & ST_MOVED)) c->value = std::max(0.0, c->value - c->step);
                return finish(SV_CALLBACK | SV_LINK);
            case SM_LDBL:
                // With 0x2 a double click opens the inline edit. From 0.50 with a step of 0.01 the
                // first click has left 0.49, so 0.50 is put back and reported before the edit
                // copies the value into its text.
                if (c->sliderFlags & 0x2) {
                    c->value = c->valueBeforeClick;
                    SctrlUpdateValueText(c, 0);
                    finish(SV_CALLBACK | SV_LINK | SV_RELEASE);
                    SctrlBeginEdit(c);
                    return 1;
                }
                // Without 0x2 the second click is one more step down. The value before it is set
                // aside, where the Home key can fetch it.
                c->savedValue = c->value;
                c->savedValueKept = true;
                c->value = std::max(0.0, c->value - c->step);
                return finish(SV_CALLBACK | SV_LINK | SV_RELEASE);
            case SM_RDOWN:
            case SM_RDBL:
                rf->viewFlags |= VF_VALUEBOX;
                // The right button steps up, as the left one steps down. It acts on the press and
                // does not capture the mouse.
                c->value = SctrlStepValue(c, StepFlags(keys, rf) | SV_OWNERUNITS | SV_STEPUP);
                Repeat(c, SM_STEPUP, 400);
                return finish(SV_CALLBACK | SV_LINK | SV_RELEASE);
            case SM_MOVE: {
                double step = c->ownerStep != 0 ? c->ownerStep : 0.1;
                if (keys & SK_SHIFT) step *= 0.1;
                if (keys & SK_CTRL) step *= 10;
                // Ten pixels make one step, upwards positive. Integer division cuts towards zero,
                // so -9 to 9 pixels give 0. Pressed at y 200 and now at 175, n is 2, which with a
                // step of 0.1 turns a start of -6.0 into -5.8.
                const int32_t n = (c->pressY - y) / 10;
                // Within the first ten pixels the value stays (the repeat may have stepped it).
                if (n == 0) return 1;
                c->state |= ST_MOVED;
                // Once the drag takes over, the repeat started by the press must stop, or it would
                // go on stepping the value down.
                SctrlStopAutoRepeat(c->root);
                // Counted from the start of the press and not from the last move, so rounding in
                // the conversions does not add up.
                const double owner = c->dragStartOwner + step * n;
                c->value = (c->toOwner && c->fromOwner) ? c->fromOwner(c, owner) : owner;
                return finish(SV_CALLBACK | SV_LINK);
            }
            default:
                return 1;
        }
    }
    // A step taken by a press: the slider holds the mouse until it is let go.
    auto stepPressed = [&](uint32_t flags, int32_t repeat, int32_t delay) {
        // The step is taken first and the hold is set up after it. finish then reports the step
        // without SV_RELEASE, because RootEvent tells the release when the button comes up.
        c->value = SctrlStepValue(c, flags);
        Repeat(c, repeat, delay);
        Capture(c);
        g_StepPressed = c;
        return finish(SV_CALLBACK | SV_LINK);
    };
    switch (code) {
        case SM_LDOWN: {
            if (captured) return 1;
            // Cleared on each new press; only stepPressed sets it again. Left over from an earlier
            // press, it would make a normal drag of the same slider ignore its moves.
            g_StepPressed = nullptr;
            if (rf) rf->viewFlags &= ~VF_VALUEBOX;
            SctrlSetFocusControl(c->root, c, keys);
            // A Ctrl press is for selecting and an edit mode press for layout, so neither starts a
            // drag.
            if ((keys & SK_CTRL) || EditMode(c)) return 1;
            const uint32_t fine = (keys & SK_SHIFT) ? SV_FINE : 0;
            // Holding a step area repeats; stepping down, a zoomable window waits longer first.
            const int32_t stepDelay = (rf && (rf->windowFlags & WF_FINEMODE)) ? 800 : 400;
            if (c->kind == SK_KNOB) {
                const int32_t dx = x - c->left, dy = y - c->top;
                // The two left corners of the knob step down and the two right corners step up,
                // each a triangle with legs of 12 pixels. At a height of 40, the point (2, 3) has
                // the sum 5, below 12, and (3, 35) has the difference 32, above 28; both step
                // down.
                if (dx + dy < 12 || dy - dx > c->height - 12) return stepPressed(SV_STEPDOWN | fine, SM_STEPDOWN, stepDelay);
                if (dy < 12 - (c->right - x) || dy > c->height - 12 + (c->right - x))
                    return stepPressed(SV_STEPUP | fine, SM_STEPUP, 400);
            }
            if (c->kind == SK_FADER) {
                // The free track above the handle. With height 120, handle 20 and value 0.75 it is
                // 25, so the handle covers 25 to 45: a press below it steps down, one above it
                // steps up, and one on it starts a drag.
                const double free = (c->height - c->geom[2]) * (1 - c->value);
                if (y > c->top + c->geom[2] + free) return stepPressed(SV_STEPDOWN | fine, SM_STEPDOWN, stepDelay);
                if (y < c->top + free) return stepPressed(SV_STEPUP | fine, SM_STEPUP, 400);
            }
            c->dragStart = c->value;
            c->farDrag = 0;
            // For the linear kinds anchor[0] is where the drag began, and -1 in anchor[1] tells
            // DragLinear that no fine drag is running yet.
            if (c->kind == SK_FADER) c->anchor[0] = y, c->anchor[1] = -1;
            if (c->kind == SK_HFADER) c->anchor[0] = x, c->anchor[1] = -1, c->pressY = y;
            if (c->kind == SK_KNOB) c->pressY = y;
            Capture(c);
            if (rf) rf->dragLinkGroup = c->linkGroup;
            Call(c->onPress, c, c->value);
            if (c->kind == SK_KNOB) {
                // Without 0x20 a rotary knob pulls the pointer to the place that matches its
                // value, so the drag starts without a jump. With 0x20 the pointer stays and the
                // value jumps to its angle instead.
                if (!(c->sliderFlags & 0x20)) {
                    if (SctrlKnobRotaryMode()) SctrlWarpCursorToKnob(c);
                    else c->lastX = x, c->lastY = y;
                } else if (SctrlKnobRotaryMode()) {
                    c->value = SctrlAngleToValue(x - (c->left + c->geom[0]), y - (c->top + c->geom[1]), 0);
                    return finish(SV_CALLBACK | SV_LINK);
                }
            }
            return 1;
        }
        case SM_LDBL:
            if (!inside) return 1;
            // Double clicks switch between the default and the value set aside. With a default of
            // 0.75, a value of 0.30 is saved and replaced by 0.75; the next double click brings
            // 0.30 back.
            if (std::fabs(c->value - c->defaultValue) >= c->defaultTolerance) {
                c->savedValue = c->value;
                c->savedValueKept = true;
                c->value = c->defaultValue;
            } else {
                c->value = c->savedValue;
            }
            if (c->kind == SK_KNOB && !(c->sliderFlags & 0x20)) SctrlWarpCursorToKnob(c);
            SctrlRedrawControl(c);
            SctrlNotifyChange(c, SV_CALLBACK | SV_LINK | SV_RELEASE);
            return 1;
        case SM_RDOWN:
            if (!inside) return 0;
            if (rf) rf->viewFlags &= ~VF_VALUEBOX;
            SctrlSetFocusControl(c->root, c, keys);
            if (EditMode(c)) {
                SctrlShowProperties(c);
                return 1;
            }
            Call(c->onRightClick, c, c->value);
            if (!(c->style & SS_NORIGHTLINK)) SctrlPropagateLink(c, 1);
            return 1;
        case SM_MOVE:
            // Only a captured slider can get past this line, and captured implies that rf is not
            // null, which the code below relies on.
            if (!captured) return inside ? 1 : 0;
            if (c->kind == SK_FADER) {
                DragLinear(c, y, Beside(x, c->left, c->right), c->top, c->bottom, c->geom[2], keys, true);
                if (c->image[0] || c->cacheMode) rf->partialRedraw = 1;
            } else if (c->kind == SK_HFADER) {
                DragLinear(c, x, Beside(y, c->top, c->bottom), c->left, c->right, c->geom[0], keys, false);
                // With 0x40 vertical movement counts too, 0.005 a pixel: 20 pixels up add 0.1, or
                // 0.01 with Shift. It is measured from the press and added to the value DragLinear
                // has just worked out from its own start.
                if (c->sliderFlags & 0x40) c->value += (c->pressY - y) * 0.005 * ((keys & SK_SHIFT) ? 0.1 : 1.0);
            } else if (c->kind == SK_KNOB && SctrlKnobRotaryMode() && (c->sliderFlags & 0x8)) {
                // SctrlWarpCursorToKnob moves the pointer, which itself causes a mouse move. That
                // one is not the user's and must not change the value.
                if (c->skipNextMove) {
                    c->skipNextMove = 0;
                    return 1;
                }
                const double v = SctrlAngleToValue(x - (c->left + c->geom[0]), y - (c->top + c->geom[1]), 0);
                // Guards the gap at the bottom of the dial. Crossing it from 0.95 to 0.05 would be
                // a jump of 0.9, so the move is ignored and the knob stays near its end.
                if (std::fabs(v - c->value) < 0.5) c->value = v;
            } else if (c->kind == SK_KNOB) {
                // Right and up both raise the value, 200 pixels for the full range. Shift makes
                // that 2000 and Ctrl 20.
                double d = ((x - c->lastX) + (c->lastY - y)) * 0.005;
                if (keys & SK_SHIFT) d *= 0.1;
                if (keys & SK_CTRL) d *= 10;
                c->value += d;
                // Each move counts from the one before. As finish clamps the value, turning back
                // at an end takes effect at once.
                c->lastX = x, c->lastY = y;
            }
            return finish(SV_CALLBACK | SV_LINK);
        case SM_LUP:
            // Nothing changes here; RootEvent ends the hold and reports the release after this
            // returns.
            return captured ? 1 : inside ? 1 : 0;
        default:
            return inside ? 1 : 0;
    }
}

int32_t ScrollEvent(SctrlControl* c, int32_t x, int32_t y, int32_t code, uint32_t keys) {
    SctrlRootFields* rf = RF(c);
    const bool captured = rf && rf->captured == c;
    const bool inside = SctrlHitTest(c, x, y);
    if (captured && code == SM_MOVE) {
        c->pageCode = 0;
        // The thumb moves by the share of the bar's width the pointer has covered: from 0.25, 50
        // pixels along a width of 200 give 0.5. pageCode 0 marks a drag for the receiver, as
        // against 16 and 17 for a page to the left or right.
        c->thumbPos = Clamp01(static_cast<double>(x - c->pressX) / std::max(1, c->width) + c->dragStart);
        SctrlNotifyChange(c, SV_CALLBACK | SV_LINK);
        return 1;
    }
    if (!inside) return captured ? 1 : 0;
    if (code == SM_MOVE) {
        SctrlSetHover(c->root, c);
        return 1;
    }
    if (code == SM_RDOWN) {
        if (EditMode(c)) SctrlShowProperties(c);
        else Call(c->onRightClick, c, 0);
        return 1;
    }
    if ((code == SM_LDOWN || code == SM_LDBL) && (c->state & ST_ACTIVE)) {
        if (!(c->style & SS_NOFOCUS) && !EditMode(c)) SctrlSetFocusControl(c->root, c, keys);
        if (keys & SK_CTRL) return 1;
        const int32_t total = rf ? rf->stripCount : 0;
        // The thumb in pixels from the left edge. With width 202, 40 strips, 10 visible and 20 as
        // the first, s is 101 and e is 151. When all strips fit, the thumb is the whole bar, so
        // there is nothing to page.
        int32_t s = 0, e = c->width;
        if (rf && total > 0 && rf->visibleStrips < total) {
            s = (c->width - 2) * rf->firstVisible / total + 1;
            e = rf->visibleStrips * (c->width - 2) / total + s;
        }
        const int32_t rx = x - c->left;
        if (rx < s) {
            c->pageCode = 16;
            SctrlNotifyChange(c, SV_CALLBACK | SV_LINK);
        } else if (rx >= e) {
            c->pageCode = 17;
            SctrlNotifyChange(c, SV_CALLBACK | SV_LINK);
        } else {
            // Starts from the scroll position in strips, which is in the same 0 to 1 scale as
            // thumbPos. The mouse is held only for a thumb drag, not for a page click.
            c->dragStart = total > 0 ? static_cast<double>(rf->firstVisible) / total : 0;
            c->pressX = x;
            c->pageCode = 0;
            Capture(c);
        }
    }
    return 1;
}

int32_t DragAreaEvent(SctrlControl* c, int32_t x, int32_t y, int32_t code, uint32_t keys) {
    SctrlRootFields* rf = RF(c);
    const bool captured = rf && rf->captured == c;
    if (captured && code == SM_MOVE && rf->hwnd) {
        // Screen coordinates are used because the window moves under the pointer, which would
        // shift window coordinates with every step. The new place is the window's corner at the
        // press (anchor) plus the pointer's travel since then (lastX, lastY).
        pw::POINT now;
        pw::GetCursorPos(&now);
        const int32_t nx = c->anchor[0] + (now.x - c->lastX), ny = c->anchor[1] + (now.y - c->lastY);
        pw::RECT wr;
        pw::GetWindowRect(rf->hwnd, &wr);
        // The window's top band (its width less 20 pixels, 15 high) stays on the screen.
        const int32_t sw = pw::GetSystemMetrics(pw::SM_CXSCREEN), sh = pw::GetSystemMetrics(pw::SM_CYSCREEN);
        // A window 300 wide has a band of 280, starting 10 pixels in. A move is refused when nx is
        // below -10 or nx + 290 passes the screen's width; the window then stays where it last was
        // and is not pushed to the edge.
        const int32_t band = std::max(0, (wr.right - wr.left) - 20);
        const bool rejected = nx + 10 < 0 || nx + 10 + band > sw || ny < 0 || ny + 15 > sh;
        if (!rejected) pw::SetWindowPos(rf->hwnd, nullptr, nx, ny, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER);
        return 1;
    }
    if (!SctrlHitTest(c, x, y)) return captured ? 1 : 0;
    if (code == SM_LDOWN && !captured) {
        if (EditMode(c)) SctrlSetFocusControl(c->root, c, keys);
        pw::POINT cur;
        pw::GetCursorPos(&cur);
        c->lastX = cur.x, c->lastY = cur.y;
        pw::RECT wr{};
        if (rf && rf->hwnd) pw::GetWindowRect(rf->hwnd, &wr);
        c->anchor[0] = wr.left, c->anchor[1] = wr.top;
        Capture(c);
    }
    return 1;
}

int32_t ContainerEvent(SctrlControl* c, int32_t x, int32_t y, int32_t code, uint32_t keys) {
    const bool isRoot = c->root == c;
    int32_t used = 0;
    // The children are asked even outside the container's rectangle: a slider's value
    // box may stand outside its strip or group.
    SctrlForEachChild(c, true, [&](SctrlControl* k) {
        // The first child that uses the event ends the walk, so where children overlap their order
        // decides.
        used = SctrlMouseEvent(k, x, y, code, keys);
        return used != 0;
    });
    // A press that no child wants, on the bare window, takes the focus away. Inner containers only
    // report that it was unused and leave this to the root.
    if (isRoot && !used && code != SM_MOVE && code != SM_LUP) SctrlSetFocusControl(c, nullptr, keys);
    return used;
}

// Order matters here. Coordinates are unzoomed before any hit test, a held control comes before
// all others, and only events that nobody holds reach the inline edit and the children. A root
// stored as captured counts as nobody holding the mouse.
int32_t RootEvent(SctrlControl* root, int32_t x, int32_t y, int32_t code, uint32_t keys) {
    SctrlRootFields* rf = root->rf;
    // Without a hold, a release has no press to belong to.
    if (code == SM_LUP && (!rf->captured || rf->captured == root)) return 0;
    // Turns window pixels into layout coordinates, in which the rectangles are kept: at zoom 2, x
    // = 301 becomes 150. SctrlWarpCursorToKnob and SctrlBeginEdit go the other way.
    if (rf->paintMode == 3 && rf->zoomX > 0 && rf->zoomY > 0) {
        x = static_cast<int32_t>(x / rf->zoomX);
        y = static_cast<int32_t>(y / rf->zoomY);
    }
    // The hovered control is asked first, which spares a walk through the tree while the pointer
    // stays on it. When it declines, the hover is cleared and the children are searched.
    if (code == SM_MOVE && !rf->captured && rf->hover && rf->hover != root) {
        if (SctrlMouseEvent(rf->hover, x, y, SM_MOVE, keys)) return 1;
        SctrlSetHover(root, nullptr);
    }
    if (rf->captured && rf->captured != root && code == SM_LDOWN) {
        // A new press while a control still holds the mouse: its release went elsewhere
        // (a dialog its press opened took it), so the control lets go and the press goes
        // where it was made.
        rf->captured->state &= ~ST_CAPTURED;
        rf->captured = nullptr;
        rf->dragLinkGroup = 0;
        g_StepPressed = nullptr;
        pw::ReleaseCapture();
    }
    if (rf->captured && rf->captured != root) {
        SctrlControl* cap = rf->captured;
        // A right press during a drag is ignored and reported as unused. Moves are kept from a
        // held button, so it keeps its pressed look until the release.
        if (code == SM_RDOWN) return 0;
        if (code == SM_MOVE && cap->kind == SK_BUTTON) return 0;
        g_ReleasedOutside = false;
        SctrlMouseEvent(cap, x, y, code, keys);
        // Checked again because the handler may run callbacks, and one of them may already have
        // taken the hold away. The handler runs while captured is still set, since it needs that
        // to recognise its own release.
        if (code == SM_LUP && rf->captured == cap) {
            cap->state &= ~ST_CAPTURED;
            rf->captured = nullptr;
            rf->dragLinkGroup = 0;
            if (g_StepPressed == cap) g_StepPressed = nullptr;
            // Called after captured is cleared. Releasing the capture makes Windows notify the
            // window at once, and SctrlLoseMouse, if called from there, finds nothing left to do.
            pw::ReleaseCapture();
            cap->state |= ST_EXTERNAL;
            SctrlPropagateLink(cap, SV_RELEASE);
            // A slider reports its final value once more, then its release; a button
            // reported on its own.
            if (SctrlIsSlider(cap)) {
                Call(cap->onChange, cap, cap->value);
                Call(cap->onRelease, cap, cap->value);
            }
        }
        return 1;
    }
    // Moves leave the edit open, so the pointer can wander while the user types.
    if (rf->edited && code != SM_MOVE) SctrlEndEdit(rf->edited, g_CommitOnClick ? 1 : 0);
    return ContainerEvent(root, x, y, code, keys);
}

// Whether c may join a selection led by focus. The rule has a direction: a focused button admits
// neither sliders nor scroll bars, a focused slider neither buttons nor scroll bars, and a scroll
// bar only its own kind, while a focus of any other kind admits everything.
bool Selectable(SctrlControl* focus, SctrlControl* c) {
    if (focus->kind == SK_BUTTON) return !SctrlIsSlider(c) && c->kind != SK_SCROLLBAR;
    if (SctrlIsSlider(focus)) return c->kind != SK_BUTTON && c->kind != SK_SCROLLBAR;
    return focus->kind != SK_SCROLLBAR || c->kind == SK_SCROLLBAR;
}

// A linked control goes in or out of the selection with its whole link group, so a group is not
// left half selected.
void SelectWithGroup(SctrlControl* c, bool on) {
    if (c->linkGroup) SctrlSelectMatching(c->root, c->linkGroup, on ? 1 : 2, 0, -1, 0, -1);
    else SctrlSelect(c, on);
}

void ClearSelection(SctrlControl* root) { SctrlSelectMatching(root, 0, 2, 0, -1, 0, -1); }
}  // namespace

void SctrlSetCommitOnClick(bool on) { g_CommitOnClick = on; }

// Reading clears the request, so a second call returns 0 and a null control. Both output pointers
// may be null.
int32_t SctrlTakeRepeatRequest(int32_t* firstInterval, SctrlControl** target) {
    const int32_t code = g_RepeatCode;
    if (firstInterval) *firstInterval = g_RepeatFirst;
    if (target) *target = g_RepeatControl;
    g_RepeatCode = g_RepeatFirst = 0;
    g_RepeatControl = nullptr;
    return code;
}

bool SctrlHitTest(const SctrlControl* c, int32_t x, int32_t y) {
    // Right and bottom edges are excluded, so of two controls that touch only one is hit. A null
    // control is never hit.
    return c && x >= c->left && x < c->right && y >= c->top && y < c->bottom;
}

int32_t SctrlMouseEvent(SctrlControl* c, int32_t x, int32_t y, int32_t code, uint32_t keys) {
    if (!c || !(c->state & ST_SHOWN)) return 0;
    // A backdrop lets events pass to the other controls and can be picked only in edit mode.
    if ((c->style & SS_BACKDROP) && !EditMode(c)) return 0;
    // Tested ahead of the container case because RootEvent must deal with zoom and the held
    // control before it calls ContainerEvent itself.
    if (c->root == c && c->rf) return RootEvent(c, x, y, code, keys);
    if (SctrlIsContainer(c)) return ContainerEvent(c, x, y, code, keys);
    if (c->kind == SK_BUTTON) return ButtonEvent(c, x, y, code, keys);
    if (SctrlIsSlider(c)) return SliderEvent(c, x, y, code, keys);
    if (c->kind == SK_SCROLLBAR) return ScrollEvent(c, x, y, code, keys);
    if (c->kind == SK_DRAGAREA) return DragAreaEvent(c, x, y, code, keys);
    if (IsLeafImageKind(c->kind)) return ImageEvent(c, x, y, code, keys);
    return 0;
}

void SctrlSetHover(SctrlControl* root, SctrlControl* c) {
    SctrlRootFields* rf = root ? root->rf : nullptr;
    // Cheap to call on every move: the same control again returns at once, without a redraw.
    if (!rf || rf->hover == c) return;
    if (rf->hover && (rf->hover->state & ST_HOVER)) {
        rf->hover->state &= ~ST_HOVER;
        SctrlRedrawControl(rf->hover);
    }
    rf->hover = c;
    if (c && (c->style & SS_HOVER)) {
        c->state |= ST_HOVER;
        SctrlRedrawControl(c);
        // With the system capture the window also gets moves made outside it, and so learns that
        // the pointer has left the control. A drag already holds the capture, hence the test.
        if (rf->hwnd && !rf->captured) pw::SetCapture(rf->hwnd);
    } else if (rf->hwnd && !rf->captured && pw::GetCapture() == rf->hwnd) {
        pw::ReleaseCapture();
    }
}

void SctrlSetFocusControl(SctrlControl* root, SctrlControl* c, uint32_t keys) {
    SctrlRootFields* rf = root ? root->rf : nullptr;
    if (!rf) return;
    SctrlControl* focus = rf->focus;
    // In edit mode the focus is only the control being laid out; selection and links are left
    // alone.
    if (rf->viewFlags & VF_EDITMODE) {
        if (focus) SctrlRedrawControl(focus);
        rf->focus = c;
        if (c) SctrlRedrawControl(c);
        SctrlShowLayoutStatus(c, SctrlWindowOfControl(root));
        return;
    }
    // Dropping the focus leaves the selection as it is.
    if (!c) {
        rf->focus = nullptr;
        if (focus) SctrlRedrawControl(focus);
        return;
    }
    const bool ctrl = (keys & SK_CTRL) && !(keys & SK_SHIFT), shift = (keys & SK_SHIFT) && !(keys & SK_CTRL);
    const bool both = (keys & SK_CTRL) && (keys & SK_SHIFT);
    // Flips bit 2 of the link flags, unless the slider refuses with 0x10. The links are then
    // rebased, so they count from the present values.
    auto toggleInversion = [&](SctrlControl* k) {
        if (SctrlIsSlider(k) && (k->sliderFlags & 0x10)) return;
        k->linkFlags ^= 2;
        SctrlRebaseLinks(root, 0, 0);
    };
    // On the control that already has the focus, Ctrl takes it out of the selection and drops the
    // focus, Ctrl+Shift inverts its link, and a plain click only redraws it.
    if (c == focus) {
        if ((keys & SK_CTRL) && !both && (c->style & SS_SELECTED)) {
            SelectWithGroup(c, false);
            rf->focus = nullptr;
        } else if (both) {
            toggleInversion(c);
        }
        SctrlRedrawControl(c);
        return;
    }
    if (focus) {
        if (ctrl) {
            if (c->style & SS_SELECTED) {
                SelectWithGroup(c, false);
                // When the focused control is in the same link group, it has just been deselected
                // too, so it cannot keep the focus.
                if (c->linkGroup && c->linkGroup == focus->linkGroup) rf->focus = nullptr;
                SctrlRedrawControl(root);
                return;
            }
            if (!Selectable(focus, c)) ClearSelection(root);
        } else {
            // Shift selects the rectangle between the two sliders, within one groupId. From
            // channel 2, column 1 to channel 5, column 3 it covers channels 2 to 5 and columns 1
            // to 3, whichever end was clicked first.
            if (shift && SctrlIsSlider(c) && c->groupId == focus->groupId) {
                SctrlSelectMatching(root, c->groupId, 3, std::min(c->channel, focus->channel),
                                    std::max(c->channel, focus->channel), std::min(c->column, focus->column),
                                    std::max(c->column, focus->column));
            }
            // Shift widens a selection only with controls that can share it (sliders
            // with sliders, buttons with buttons): a button Shift+clicked beside a
            // focused fader starts its own selection, or its value would be handed to
            // the fader.
            if ((!(c->style & SS_SELECTED) && !shift) || !Selectable(focus, c)) ClearSelection(root);
        }
    }
    if (!(c->style & SS_SELECTED)) {
        SelectWithGroup(c, true);
        if (keys & SK_CTRL) SctrlRebaseLinks(root, 0, 0);
    }
    if (both) toggleInversion(c);
    rf->focus = c;
    if (focus) SctrlRedrawControl(focus);
    SctrlRedrawControl(c);
}

double SctrlAngleToValue(double dx, double dy, int32_t fullCircle) {
    // The centre has no direction, so it counts as the middle of the range.
    if (dx == 0 && dy == 0) return 0.5;
    // The angle from straight up, clockwise positive (screen y points down).
    const double a = std::atan2(dx, -dy);
    // The dial spans 300 degrees: -150 gives 0, straight up 0.5 and +150 gives 1. In the gap
    // below, the result leaves that range, up to 1.1 at 180 degrees, and the caller has to clamp
    // it. fullCircle spreads 0 to 1 over all 360 degrees.
    return fullCircle ? a / (2 * M_PI) + 0.5 : a * 3 / (5 * M_PI) + 0.5;
}

int32_t SctrlKnobRotaryMode() { return g_Rotary ? 1 : 0; }
void SctrlSetKnobRotaryMode(bool rotary) { g_Rotary = rotary; }

void SctrlWarpCursorToKnob(SctrlControl* k) {
    SctrlRootFields* rf = RF(k);
    if (!rf || !rf->hwnd || k->kind != SK_KNOB) return;
    // The inverse of SctrlAngleToValue, as an anticlockwise angle from the right: value 0 gives
    // 240 degrees (lower left), 0.5 gives 90 (up) and 1 gives -60 (lower right). Both formulas
    // must change together, or the knob would jump after the pointer is moved.
    const double a = (4 - 5 * k->value) * M_PI / 3;
    const double r = k->geom[2] - 1;
    double x = k->left + k->geom[0] + r * std::cos(a), y = k->top + k->geom[1] - r * std::sin(a);
    if (rf->paintMode == 3) x *= rf->zoomX, y *= rf->zoomY;
    pw::POINT p{static_cast<int32_t>(x), static_cast<int32_t>(y)};
    pw::ClientToScreen(rf->hwnd, &p);
    k->skipNextMove = 1;
    pw::SetCursorPos(p.x, p.y);
}

// Compares the top left corners of all candidates with that of f. dir is 1 for left, 2 for right,
// 4 for up, and any other value searches down. The nearest along the direction wins and the offset
// across it settles ties. Returns null when nothing lies that way.
SctrlControl* SctrlFindNeighbour(SctrlControl* root, SctrlControl* f, int32_t dir) {
    if (!root || !f) return nullptr;
    SctrlControl* best = nullptr;
    SctrlControl* sameTop = nullptr;
    int32_t bestMain = 0, bestCross = 0, sameTopDist = 0;
    auto strip = [](SctrlControl* k) {
        for (SctrlControl* p = k->parent; p; p = p->parent)
            if (p->kind == SK_STRIP) return p;
        return static_cast<SctrlControl*>(nullptr);
    };
    auto section = [](SctrlControl* k) {
        for (SctrlControl* p = k->parent; p; p = p->parent)
            if (p->kind == SK_SECTION) return p;
        return static_cast<SctrlControl*>(nullptr);
    };
    std::function<void(SctrlControl*)> walk = [&](SctrlControl* k) {
        // Containers are only walked through and cannot be the result. Returning false keeps the
        // walk going over all children.
        if (SctrlIsContainer(k)) {
            SctrlForEachChild(k, true, [&](SctrlControl* ch) {
                walk(ch);
                return false;
            });
            return;
        }
        if (k == f || !(k->state & ST_SHOWN)) return;
        if (!(k->kind == SK_BUTTON || SctrlIsSlider(k) || k->kind == SK_SURPAN || (k->style & SS_EDITABLE))) return;
        const int32_t dx = k->left - f->left, dy = k->top - f->top;
        if (dir == 1 || dir == 2) {
            const bool side = dir == 1 ? dx < 0 : dx > 0;
            // Sideways, a control must lie within 45 degrees. A tall fader that spans f is let in
            // as well: with its top 150 pixels higher and only 40 to the side it would fail the
            // angle test, though it stands right beside f.
            const bool faderAround = k->kind == SK_FADER && k->top < f->top && k->bottom > f->bottom;
            if (!side || !(std::abs(dy) <= std::abs(dx) || faderAround)) return;
            // A control in exactly the same row beats a nearer one in another row, see the return
            // at the end.
            if (dy == 0 && (!sameTop || std::abs(dx) < sameTopDist)) sameTop = k, sameTopDist = std::abs(dx);
            if (!best || std::abs(dx) < bestMain || (std::abs(dx) == bestMain && std::abs(dy) < bestCross))
                best = k, bestMain = std::abs(dx), bestCross = std::abs(dy);
        } else {
            const bool side = dir == 4 ? dy < 0 : dy > 0;
            if (!side) return;
            if (SctrlControl* s = strip(f)) {
                SctrlControl* ks = strip(k);
                // Inside a strip, up and down stay in the strip. The low 12 bits of the channel
                // are halved, so channels 6 and 7 both give 3 and count as the same one.
                if (!ks || (ks->channel & 0xFFF) / 2 != (s->channel & 0xFFF) / 2) return;
            } else if (SctrlControl* sec = section(f)) {
                if (section(k) != sec || std::abs(dx) > std::abs(dy)) return;
            } else if (std::abs(dx) > std::abs(dy)) {
                return;
            }
            if (!best || std::abs(dy) < bestMain || (std::abs(dy) == bestMain && std::abs(dx) < bestCross))
                best = k, bestMain = std::abs(dy), bestCross = std::abs(dx);
        }
    };
    walk(root);
    return sameTop ? sameTop : best;
}

// ---- Inline edit ----

namespace {
pw::LRESULT MixerEditWndProcImpl(pw::HWND h, pw::UINT msg, pw::WPARAM w, pw::LPARAM l) {
    SctrlControl* root = SctrlRootByHwnd(h);
    SctrlControl* edited = root && root->rf ? root->rf->edited : nullptr;
    // Only the edit now in use is handled here. SctrlEndEdit clears editHwnd before it destroys
    // the window, so the messages of that destruction go straight to the stock procedure.
    if (edited && root->rf->editHwnd == h) {
        if (msg == pw::WM_KEYDOWN && w == pw::VK_RETURN) {
            SctrlEndEdit(edited, 1);
            // Returns at once, as the window has been destroyed and the stock procedure must not
            // get this message for it.
            return 0;
        }
        if (msg == pw::WM_KEYDOWN && w == pw::VK_ESCAPE) {
            SctrlEndEdit(edited, 0);
            return 0;
        }
        // The key press is followed by a character message for the same key, and a single-line
        // edit answers Enter with a beep.
        if (msg == pw::WM_CHAR && (w == '\r' || w == 27)) return 0;
        // A time-position edit hands keys, commands and characters to its time-code edit first.
        auto& hooks = GetSctrlOwnerHooks();
        if (root->rf->editObject && hooks.timeEditMessage &&
            (msg == pw::WM_KEYDOWN || msg == pw::WM_COMMAND || (msg == pw::WM_CHAR && w != '\t')) &&
            hooks.timeEditMessage(root->rf->editObject, msg, w, l))
            return 0;
        if (msg == pw::WM_KILLFOCUS) {
            // Losing the focus discards the text. A click in the window can commit it, as
            // RootEvent ends the edit itself.
            SctrlEndEdit(edited, 0);
            return 0;
        }
    }
    return g_EditProc ? pw::CallWindowProc(g_EditProc, h, msg, w, l) : pw::DefWindowProc(h, msg, w, l);
}

// The numeric edit of a closed inline edit. The edit usually ends from inside
// the numeric edit's own message handling (Enter, focus loss), so the object
// lives on until the next edit ends.
std::unique_ptr<CBK_Edit>& RetiredNumericEdit() {
    static std::unique_ptr<CBK_Edit> retired;
    return retired;
}
}  // namespace

pw::LRESULT MixerEditWndProc(pw::HWND h, pw::UINT msg, pw::WPARAM w, pw::LPARAM l) {
    return MixerEditWndProcImpl(h, msg, w, l);
}

// Must succeed before SctrlBeginEdit can create its window. The new class is a copy of the
// system's Edit class, with its window data sizes and styles, and only the procedure and the name
// differ.
bool RegisterMixerEditClass() {
    pw::WNDCLASS edit;
    if (!pw::GetClassInfo("Edit", &edit)) return false;
    g_EditProc = edit.lpfnWndProc;
    pw::WNDCLASS wc = edit;
    wc.lpfnWndProc = &MixerEditWndProc;
    wc.lpszClassName = "MixerEdit";
    pw::WNDCLASS existing;
    // Already registered counts as success, so a repeated call does no harm. g_EditProc has been
    // filled in by then.
    if (pw::GetClassInfo("MixerEdit", &existing)) return true;
    return pw::RegisterClass(&wc);
}

void SctrlLoseMouse(SctrlControl* root) {
    SctrlRootFields* rf = root ? root->rf : nullptr;
    if (!rf || !rf->captured || rf->captured == root) return;
    // The control that held the mouse lets go: a slider's in-place edit ends, its drag
    // is over and it no longer looks pressed.
    SctrlControl* cap = rf->captured;
    rf->captured = nullptr;
    rf->dragLinkGroup = 0;
    cap->state &= ~ST_CAPTURED;
    // An edit open on the same slider is dropped without a commit. The hold is cleared before
    // that, so nothing called from here sees the slider as still captured.
    if (SctrlIsSlider(cap) && rf->edited == cap) SctrlEndEdit(cap, 0);
    SctrlInvalidateControl(cap);
}

void SctrlBeginEdit(SctrlControl* c) {
    SctrlRootFields* rf = RF(c);
    if (!rf || !rf->hwnd) return;
    if (rf->edited) SctrlEndEdit(rf->edited, 0);
    char text[128];
    pg::RECT r;
    const bool zoomed = rf->paintMode == 3;
    // Scales layout coordinates to window pixels, since the edit is a real child window placed
    // over the drawn control.
    auto z = [&](int32_t v, double f) { return zoomed ? static_cast<int32_t>(v * f) : v; };
    if (SctrlIsSlider(c)) {
        // Shown in the owner's units with two decimals, or as the raw value with three.
        // SctrlEndEdit tests the same pair of conversions when it reads the number back.
        if (c->toOwner && c->fromOwner) std::snprintf(text, sizeof text, "%.2f", c->toOwner(c, c->value));
        else std::snprintf(text, sizeof text, "%.3f", c->value);
        r = pg::RECT{z(c->left + c->vbX, rf->zoomX), z(c->top + c->vbY, rf->zoomY), z(c->left + c->vbX + c->vbW, rf->zoomX),
                     z(c->top + c->vbY + c->vbH, rf->zoomY)};
    } else {
        if (!(c->style & SS_EDITABLE)) return;
        std::snprintf(text, sizeof text, "%s", c->text);
        // The owner may replace the text offered for editing; it has to fit the 128 bytes of the
        // buffer.
        if (c->editOffer) c->editOffer(c, text, sizeof text);
        r = pg::RECT{z(c->left, rf->zoomX), z(c->top, rf->zoomY), z(c->right + c->editExtraWidth, rf->zoomX),
                     z(c->bottom, rf->zoomY)};
    }
    r.right += 15;
    // Told twice: here with the starting text, before the window exists, and with null once the
    // edit has the focus.
    if (c->editNotify) c->editNotify(c, text);
    ProjektInfo* pi = GetSctrlWindowProject(c->root);
    const bool timeEdit = (c->style & SS_TIMEEDIT) && pi;
    int64_t start = 0;
    uint32_t initFlags = 0;
    if (timeEdit) {
        // 5 pixels left of the box, 5 narrower and 5 higher.
        r.left -= 5;
        r.right -= 5;
        // The owner's own start value is preferred, as it does not go through the displayed text.
        // Otherwise the text is parsed, and only lengths may carry a sign.
        if (c->editStartValue) start = static_cast<int64_t>(c->editStartValue(c));
        else start = (c->style & SS_TIMELENGTH) ? ParseSignedPosition(pi, text, 0) : ParsePosition(pi, text, 0);
        initFlags = (c->style & SS_TIMELENGTH) ? 0x1B : 0xA;
        if (c->style & SS_RELATIVEEDIT) initFlags |= 0x100;
    }
    pw::HWND e = pw::CreateWindowEx(timeEdit ? pw::WS_EX_TRANSPARENT : 0, "MixerEdit", text,
                                    pw::WS_CHILD | pw::WS_VISIBLE | (timeEdit ? 0 : pw::ES_AUTOHSCROLL), r.left, r.top,
                                    r.right - r.left, r.bottom - r.top + 5, rf->hwnd, 0);
    if (e && timeEdit && GetSctrlOwnerHooks().attachTimeEdit)
        rf->editObject = GetSctrlOwnerHooks().attachTimeEdit(c, e, start, initFlags);
    if (!e) return;
    if (!timeEdit && (c->style & SS_NUMEDIT)) {
        // A numeric edit: keys, drags and the wheel message step it; the control's
        // number format shows it (a format starting with "-" leaves it a plain edit).
        auto* num = new CBK_Edit();
        // If attaching fails, the object is deleted and the window stays usable as a plain edit.
        // If it succeeds, rf->numericEdit holds it until SctrlEndEdit passes it on.
        if (num->Attach(e)) {
            const bool plain = c->numberFormat[0] == '-';
            num->Init(static_cast<float>(c->ownerStep != 0 ? c->ownerStep : 0.1), kNoLimit, kNoLimit, plain ? 0 : 0x400,
                      nullptr, 0);
            if (!plain) num->SetFormat(c->numberFormat);
            rf->numericEdit = num;
        } else {
            delete num;
        }
    }
    // Set only now, so messages sent while the window was being created went to the stock
    // procedure, and set before SetFocus, so focus messages find the edit in place.
    rf->edited = c;
    rf->editHwnd = e;
    if (SctrlFont(rf->fontEdit)) pw::SendMessage(e, pw::WM_SETFONT, reinterpret_cast<pw::WPARAM>(SctrlFont(rf->fontEdit)), 0);
    // Selects the whole text, so typing replaces it.
    pw::SendMessage(e, pw::EM_SETSEL, 0, -1);
    pw::SetFocus(e);
    if (c->editNotify) c->editNotify(c, nullptr);
    // For a window without a caption the owner is told that the edit has the keyboard.
    // SctrlEndEdit makes the matching call with false under the same condition.
    if (!(rf->windowFlags & WF_CAPTION) && GetSctrlOwnerHooks().keyboardTakenByEdit)
        GetSctrlOwnerHooks().keyboardTakenByEdit(true);
}

void SctrlEndEdit(SctrlControl* c, int32_t commit) {
    SctrlRootFields* rf = RF(c);
    // Ending an edit that is over, or one that belongs to another control, does nothing.
    if (!rf || rf->edited != c) return;
    pw::HWND e = rf->editHwnd;
    rf->edited = nullptr;  // first, so that losing the focus below does not end it twice
    rf->editHwnd = nullptr;
    auto& hooks = GetSctrlOwnerHooks();
    void* timeEdit = rf->editObject;
    rf->editObject = nullptr;
    CBK_Edit* numericEdit = rf->numericEdit;
    rf->numericEdit = nullptr;
    bool positionCommitted = false;
    int64_t position = 0;
    if (commit && e) {
        // Text and time value are read while the window and the time edit still exist; both are
        // gone a few lines further down.
        const std::string text = pw::GetWindowString(e).substr(0, 100);
        ProjektInfo* pi = GetSctrlWindowProject(c->root);
        if ((c->style & SS_TIMEEDIT) && pi) {
            position = timeEdit && hooks.timeEditValue ? hooks.timeEditValue(timeEdit)
                       : (c->style & SS_TIMELENGTH)  ? ParseSignedPosition(pi, text.c_str(), 0)
                                                     : ParsePosition(pi, text.c_str(), 0);
            // timeCommit is put off until the window is destroyed, so the owner's handler runs
            // with the edit fully closed. Without a handler the position is written back as text.
            if (c->timeCommit) {
                positionCommitted = true;
            } else {
                char buf[64];
                FormatPosition(pi, static_cast<int32_t>(position), buf, (c->style & SS_TIMELENGTH) ? 1 : 0, 0, 0, sizeof buf);
                SctrlUpdateText(c, buf, 99);
            }
        } else if (SctrlIsSlider(c)) {
            char* end = nullptr;
            double v = std::strtod(text.c_str(), &end);
            // Text that does not start with a number leaves the slider as it was.
            if (end != text.c_str()) {
                if (c->fromOwner && c->toOwner) v = c->fromOwner(c, v);
                // A value outside 0 to 1 after conversion is dropped, not clamped: 1.5 typed into
                // a slider without owner units changes nothing.
                if (v >= 0 && v <= 1) SctrlSetControlValue(c, v, 0x13);
            }
        } else {
            SctrlUpdateText(c, text.c_str(), 99);
            Call(c->onChange, c, 1.0);
        }
    }
    if (timeEdit && hooks.releaseTimeEdit) hooks.releaseTimeEdit(timeEdit);
    if (e) pw::DestroyWindow(e);
    // Ownership passes to the retired holder, which frees the previous object and keeps this one,
    // since its own message handler may still be running.
    if (numericEdit) RetiredNumericEdit().reset(numericEdit);
    if (positionCommitted) c->timeCommit(c, position);
    rf->fullRedraw = 1;
    SctrlInvalidateControl(c->root);
    if (!(rf->windowFlags & WF_CAPTION) && GetSctrlOwnerHooks().keyboardTakenByEdit)
        GetSctrlOwnerHooks().keyboardTakenByEdit(false);
}

// ---- Keys ----

bool SctrlHandleKey(SctrlControl* root, uint32_t vk, bool shift, bool ctrl, bool alt) {
    SctrlRootFields* rf = root ? root->rf : nullptr;
    if (!rf) return false;
    SctrlWindow* w = SctrlWindowOfControl(root);
    if (vk == 'M' && ctrl && shift && alt) {
        // Done before the flag is flipped, because SctrlSetFocusControl behaves differently in
        // edit mode.
        SctrlSetFocusControl(root, nullptr, 0);
        rf->viewFlags ^= VF_EDITMODE;
        rf->focus = nullptr;
        SctrlInvalidateControl(root);
        SctrlShowLayoutStatus(nullptr, w);
        return true;
    }
    const bool edit = rf->viewFlags & VF_EDITMODE;
    // In edit mode the layout keys come first; a key they do not use goes on to the normal
    // handling below.
    if (edit && SctrlLayoutEditKey(root, vk, shift, ctrl, alt)) return true;
    SctrlControl* f = rf->focus;
    const bool arrow = vk == pw::VK_LEFT || vk == pw::VK_RIGHT || vk == pw::VK_UP || vk == pw::VK_DOWN;
    if (arrow && !ctrl && !shift) {
        // The window's own neighbour search when it has one (with no focus it names
        // the control to start from), else the nearest control in that direction.
        const int32_t dir = vk == pw::VK_LEFT ? 1 : vk == pw::VK_RIGHT ? 2 : vk == pw::VK_UP ? 4 : 8;
        SctrlControl* n = w && w->onNeighbour ? w->onNeighbour(w, f, dir) : SctrlFindNeighbour(root, f, dir);
        // Focusing without modifiers acts like a plain click: moving to an unselected control
        // clears the old selection. The key counts as used even when there is no neighbour.
        if (n) SctrlSetFocusControl(root, n, 0);
        return true;
    }
    // All keys from here on act on the focused control, so without one they are left to the
    // caller.
    if (!f) return false;
    const uint32_t keys = (shift ? SK_SHIFT : 0) | (ctrl ? SK_CTRL : 0);
    switch (vk) {
        case pw::VK_RETURN:
            if (SctrlIsSlider(f) || (f->style & SS_EDITABLE)) SctrlBeginEdit(f);
            else if (f->kind == SK_BUTTON) SctrlSetControlValue(f, -1, SV_CALLBACK | SV_LINK);
            return true;
        case pw::VK_PRIOR:
        case pw::VK_NEXT:
            if (SctrlIsSlider(f)) {
                uint32_t flags = SV_CALLBACK | SV_LINK | SV_PAGE | (vk == pw::VK_PRIOR ? SV_STEPUP : SV_STEPDOWN);
                flags |= StepFlags(keys, rf);
                // A page is ten steps; a zoomable window's page keys step finely.
                if (rf && (rf->windowFlags & WF_FINEMODE)) flags |= SV_FINE;
                SctrlSetControlValue(f, 0, flags);
            } else if (f->kind == SK_BUTTON) {
                SctrlSetControlValue(f, -1, SV_CALLBACK | SV_LINK);
            }
            return true;
        case pw::VK_END:
            // End stands in for a right click: it runs the same callback without a pointer
            // position.
            Call(f->onRightClick, f, 0);
            return true;
        case pw::VK_HOME:
            // Home puts the value aside and jumps to the default; at the default it
            // brings back what it put aside, and with nothing put aside it stays.
            if (SctrlIsSlider(f)) {
                // Within the tolerance the value counts as the default, so a tiny rounding
                // difference does not overwrite the value that was set aside.
                if (std::fabs(f->value - f->defaultValue) >= f->defaultTolerance) {
                    f->savedValue = f->value;
                    f->savedValueKept = true;
                    SctrlSetControlValue(f, f->defaultValue, SV_CALLBACK | SV_LINK);
                } else if (f->savedValueKept) {
                    SctrlSetControlValue(f, f->savedValue, SV_CALLBACK | SV_LINK);
                }
            }
            return true;
        default:
            return false;
    }
}

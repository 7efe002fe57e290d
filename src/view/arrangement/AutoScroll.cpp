// The scroll-button repeat and the scrolling while a drag leaves its display.
#include "view/arrangement/AutoScroll.h"

#include <algorithm>

#include "edit/markers/DisplaySections.h"
#include "edit/steps/ObjectDrag.h"
#include "engine/timeline/TrackDisplay.h"
#include "platform/win/windows/Window.h"
#include "view/mouse/ArrangementMouse.h"
#include "view/heads/HeadHooks.h"
#include "view/mouse/ObjectMouse.h"
#include "view/mouse/WaveDrawing.h"
#include "view/arrangement/Qor4View.h"
#include "view/arrangement/RangeSetting.h"
#include "view/arrangement/SectionZoom.h"
#include "view/arrangement/ViewState.h"

namespace pw = plat::win;

namespace {

// Two timer-driven scrolls work here, each with its own static record: a scroll button held down,
// and a drag whose pointer has left its display sideways. Handlers only start, arm or clear the
// records; TickArrangementTimers then steps both, and a step with an idle record returns at once.
// Each record holds one project, so starting a scroll for another project replaces the first.
struct Repeat {
    ProjektInfo* project = nullptr;
    int32_t direction = 0;  // 0 idle, 1 left, 2 right, bit 4 repeating
    uint32_t last = 0;
};
Repeat& R() {
    static Repeat r;
    return r;
}

struct Armed {
    bool on = false;
    ProjektInfo* project = nullptr;
    int32_t section = 0;
    // TrackIndexOf gives -1 for a display that lies in no track record; the drag step then
    // measures against track 0.
    int32_t track = -1;  // the track whose display was under the press
    uint32_t bits = 0;   // 1 Shift, 2 Ctrl at the press
};
Armed& A() {
    static Armed a;
    return a;
}

// An unset hook counts as not playing.
bool Playing() { return GetViewHooks().isPlaying && GetViewHooks().isPlaying(); }

int32_t TrackIndexOf(ProjektInfo* pi, const TrackDisplay* d) {
    int32_t i = 0;
    for (SampleInfo* t = TrackAt(pi, 0); t; t = TrackAt(pi, ++i))
        if (d >= &t->si_Displays[0] && d < &t->si_Displays[3]) return i;
    return -1;
}

// The range's moving edge: the end, or the start during an extension that moves it.
int32_t& MovingEdge(RangeInfo& r) { return PointerGesture().pg_ExtendStart ? r.ri_Left : r.ri_Right; }

}  // namespace

// Scrolls nothing itself. Writing the plain direction also drops the repeating bit, so a new press
// waits the full first delay again.
void StartScrollRepeat(ProjektInfo* pi, int32_t direction) {
    Repeat& r = R();
    r.project = pi;
    r.direction = direction;
    r.last = pw::ClockNow();
}

void StopAutoScroll() { R() = Repeat{}; }
int32_t ScrollRepeatState() { return R().direction; }
ProjektInfo* ScrollRepeatProject() { return R().project; }

void RepeatScrollButton(ProjektInfo* pi, uint32_t now) {
    Repeat& r = R();
    if (!pi || r.direction == 0 || r.project != pi) return;
    // For a start at 1000 with direction 2, a call at 1499 does nothing; one at 1500 makes the
    // direction 6 and steps, and the next step comes at 1560 or later. The unsigned difference
    // stays right when the clock wraps: from 0xFFFFFF00 to 0x100 is 512 ms.
    if (!(r.direction & 4)) {
        if (now - r.last < 500) return;
        r.direction |= 4;
    } else if (now - r.last < 60) {
        return;
    }
    // Counted from this call, not from the time the step was due, so a late timer causes no burst
    // of steps.
    r.last = now;
    TrackDisplay* d = SectionDisplay(pi);
    // Kept so that the linked sections move by the distance really scrolled, which is 0 when the
    // step changed nothing.
    const int32_t before = d ? d->td_VisibleStart : 0;
    switch (r.direction & 3) {
        case 1: ScrollStepLeft(pi, 0, 0); break;
        case 2: ScrollStepRight(pi, 0, 0); break;
        default: StopAutoScroll(); return;
    }
    // Shift carries the linked sections along.
    if (d && (pw::GetKeyState(pw::VK_SHIFT) < 0) && d->td_VisibleStart != before) {
        ApplyDisplayView(pi, CurrentSection(pi), 1, d->td_VisibleStart - before);
        UpdateDisplays(pi);
    }
}

void ArmBorderAutoScroll(ProjektInfo* pi, TrackDisplay* display, uint32_t bits) {
    if (!pi || !display) return;
    // The section indexes si_Displays, which has three entries, hence the clamp.
    A() = Armed{true, pi, std::clamp(display->td_Section, 0, 2), TrackIndexOf(pi, display), bits};
}

void ArmAutoScroll(ProjektInfo* pi, TrackDisplay* display) {
    // A refused call leaves an earlier arming in place. With bits 0, Ctrl held during the drag
    // selects the widening branch and a range drag moves one edge only.
    if (!pi || !display || !IsViewButtonDown() || (DrawFlags(pi) & DM_NO_BORDER_SCROLL)) return;
    A() = Armed{true, pi, std::clamp(display->td_Section, 0, 2), TrackIndexOf(pi, display), 0};
}

void DisarmAutoScroll() { A() = Armed{}; }
bool IsAutoScrollArmed() { return A().on; }

void AutoScrollWhileDragging() {
    Armed& a = A();
    ProjektInfo* pi = a.project;
    if (!a.on || !pi || Playing()) return;
    PointerGestureState& g = PointerGesture();
    if (g.pg_ZoomGesture) return;
    pw::HWND view = ProjectViewWindow(pi);
    if (!view) return;
    pw::POINT p{};
    // The pointer is read afresh because a pointer resting outside the display must keep scrolling
    // without mouse messages.
    pw::GetCursorPos(&p);
    pw::ScreenToClient(view, &p);
    SampleInfo* track = TrackAt(pi, std::max(0, a.track));
    if (!track) return;
    TrackDisplay* armed = &track->si_Displays[a.section];
    // Over a display of another section the drag has a target there, so this section holds still.
    if (TrackDisplay* under = TrackDisplayFromPoint(pi, p.x, p.y, nullptr); under && under->td_Section != a.section)
        return;
    const int32_t left = armed->td_Left, right = armed->td_Left + armed->td_Width;
    // Only the horizontal distance counts, and both border pixels are inside, so dx below is at
    // least 1.
    if (p.x >= left && p.x <= right) return;
    TrackDisplay* d = SectionDisplay(pi, a.section);
    if (!d || armed->td_Width <= 0) return;
    const int64_t L = d->td_VisibleEnd - d->td_VisibleStart, W = armed->td_Width;
    const bool toLeft = p.x < left;
    const int64_t dx = toLeft ? left - p.x : p.x - right;
    const bool ctrlNow = pw::GetKeyState(pw::VK_CONTROL) < 0;
    const bool rangeDrag = g.pg_RangeDrag && g.pg_Project == pi;
    RangeInfo r = pi->pi_RangeInfo;
    // Ctrl pressed after the press widens the visible part; Ctrl already held at the press keeps
    // plain scrolling.
    if ((a.bits & 2) || !ctrlNow) {
        // Twice the pointer's distance per tick: 10 pixels outside a 1000-pixel display showing
        // 441000 samples gives 8820 samples.
        int64_t step = dx * L * 2 / W;
        if (toLeft) {
            step = std::min<int64_t>(step, d->td_VisibleStart);
            if (step <= 0) return;
            d->td_VisibleStart -= static_cast<int32_t>(step);
            d->td_VisibleEnd -= static_cast<int32_t>(step);
            if (rangeDrag) {
                if (a.bits & 1) {
                    // Shift at the press moves the whole range, limited by its earlier edge to
                    // keep its length: 3000 to 8000 with a step of 5000 moves by 3000, to 0 to
                    // 5000.
                    const int64_t k = std::min<int64_t>(step, std::min(r.ri_Left, r.ri_Right));
                    r.ri_Left -= static_cast<int32_t>(k), r.ri_Right -= static_cast<int32_t>(k);
                } else {
                    MovingEdge(r) = std::max<int32_t>(0, MovingEdge(r) - static_cast<int32_t>(step));
                }
                SetMarkedRange(pi, &pi->pi_RangeInfo, r, 1);
                g.pg_LastPosition = d->td_VisibleStart;
            }
        } else {
            step = std::min<int64_t>(step, pi->pi_Length - d->td_VisibleEnd);
            if (step <= 0) return;
            d->td_VisibleStart += static_cast<int32_t>(step);
            d->td_VisibleEnd += static_cast<int32_t>(step);
            if (rangeDrag) {
                if (a.bits & 1) {
                    const int64_t k = std::min<int64_t>(step, pi->pi_Length - std::max(r.ri_Left, r.ri_Right));
                    r.ri_Left += static_cast<int32_t>(k), r.ri_Right += static_cast<int32_t>(k);
                } else {
                    MovingEdge(r) = std::min<int32_t>(pi->pi_Length, MovingEdge(r) + static_cast<int32_t>(step));
                }
                SetMarkedRange(pi, &pi->pi_RangeInfo, r, 1);
                g.pg_LastPosition = d->td_VisibleEnd;
            }
        }
        if (!rangeDrag && GetObjectDragState().ds_Active) {
            // The dragged objects follow the scrolling.
            const int32_t cx = toLeft ? left + 1 : right - 1;
            // The point passed lies one pixel inside the border that was crossed, not at the
            // pointer outside it.
            DragObjects(pi, cx, armed->td_Top + 1, MOUSE_LEFT, 1, 1);
        }
    } else {
        // Widening adds one and a half times the distance on both sides, 6615 samples each in the
        // example above. Each side is cut at the project's bounds separately, so at one end only
        // the other side grows.
        const int64_t step = dx * L * 3 / (2 * W);
        if (step <= 0) return;
        d->td_VisibleStart = static_cast<int32_t>(std::max<int64_t>(0, d->td_VisibleStart - step));
        d->td_VisibleEnd = static_cast<int32_t>(std::min<int64_t>(pi->pi_Length, d->td_VisibleEnd + step));
        if (rangeDrag) {
            MovingEdge(r) = toLeft ? d->td_VisibleStart : d->td_VisibleEnd;
            SetMarkedRange(pi, &pi->pi_RangeInfo, r, 1);
            g.pg_LastPosition = MovingEdge(r);
        }
    }
    // A drawing in progress on this display stops: its pixels no longer lie where it
    // began.
    if (WaveDrawingActive()) EndWaveDrawing(pi);
    ApplyDisplayView(pi, a.section, 0, 0);
    UpdateDisplays(pi);
}

void TickArrangementTimers(uint32_t now) {
    if (ProjektInfo* pi = R().project) RepeatScrollButton(pi, now);
    AutoScrollWhileDragging();
}

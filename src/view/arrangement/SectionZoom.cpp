// The section windows: scroll, zoom, centring, paging and the view reset.
#include "view/arrangement/SectionZoom.h"

#include "view/heads/ProjectBar.h"

#include <algorithm>
#include <cstring>

#include "edit/bounce/Bouncing.h"
#include "edit/markers/DisplaySections.h"
#include "edit/objects/ProjectLength.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/projects/Projekt.h"
#include "platform/os/threads/Clock.h"
#include "edit/objects/ObjectQueries.h"
#include "midi/editor/MidiEditorHost.h"
#include "view/arrangement/ProjectCaption.h"
#include "view/arrangement/RangeSetting.h"
#include "view/arrangement/ViewState.h"

namespace {

// The draw-mode bit that keeps a virtual project from growing by zooming out.
constexpr uint32_t DM_LOCK_VIP_SIZE = 0x200000;

// Callers edit the section's td_ fields first. This hands the new window to ApplyDisplayView and
// only then updates the displays, so the order of the two calls matters.
void Apply(ProjektInfo* pi, int32_t flags = 0) {
    ApplyDisplayView(pi, CurrentSection(pi), flags, 0);
    UpdateDisplays(pi);
}

// Either flag forbids growing the project. ExtendProjectForView then clamps the windows instead of
// resizing.
bool LockedSize(ProjektInfo* pi) { return (DrawFlags(pi) & DM_LOCK_VIP_SIZE) || (pi->pi_Flags2 & 0x100); }

// Moves the window right by step: clamped for a wave project, growing a virtual one.
void MoveRight(ProjektInfo* pi, TrackDisplay* d, int32_t step) {
    // The width is taken before the window moves, because the clamped branch needs the old width
    // to rebuild the start.
    const int32_t w = d->td_VisibleEnd - d->td_VisibleStart;
    // The sum is formed in 64 bits, since a visible end near the int32 limit plus the step would
    // overflow.
    if (static_cast<int64_t>(d->td_VisibleEnd) + step <= pi->pi_Length) {
        d->td_VisibleStart += step;
        d->td_VisibleEnd += step;
    } else if (IsWaveProject(pi) || IsWaveView(pi)) {
        // The window is pinned to the project end with its width kept. With length 1000, window
        // 700..900 and step 200, the end would be 1100, so the result is 800..1000. A window wider
        // than the project starts at 0.
        d->td_VisibleEnd = pi->pi_Length;
        d->td_VisibleStart = std::max(0, pi->pi_Length - w);
    } else {
        // The window moves before the project is extended, because ExtendProjectForView either
        // grows the project to this end or clamps the displays as they stand at that moment.
        d->td_VisibleStart += step;
        d->td_VisibleEnd += step;
        ExtendProjectForView(pi, d->td_VisibleEnd);
    }
}

// Shared tail of the two step scrolls; d must already hold the new window. With moveCursor the
// range collapses to the window's centre before the displays are updated, then SetRangeBounds gets
// the same position with kCursorOnly. playMode matters only to the relocatePlay hook, which may be
// unset.
void AfterScrollStep(ProjektInfo* pi, TrackDisplay* d, int moveCursor, int playMode) {
    const int32_t centre = d->td_VisibleStart + (d->td_VisibleEnd - d->td_VisibleStart) / 2;
    if (moveCursor) pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = centre;
    Apply(pi);
    if (!moveCursor) return;
    SetRangeBounds(pi, centre, kCursorOnly);
    if (GetViewHooks().relocatePlay) GetViewHooks().relocatePlay(pi, playMode);
}
}  // namespace


// Returns 1 when a window was applied and 0 when nothing had to change. A null d means the current
// section's display. The view is applied to the current section in either case, so a d passed in
// should belong to that section.
int CenterViewOnPosition(ProjektInfo* pi, TrackDisplay* d, int32_t p, int redraw, int onlyIfHidden) {
    if (!pi) return 0;
    if (!d) d = SectionDisplay(pi);
    if (!d) return 0;
    // Both comparisons are strict, so a position exactly on either edge of the window still counts
    // as hidden.
    if (onlyIfHidden && d->td_VisibleStart < p && p < d->td_VisibleEnd) return 0;
    const int32_t w = d->td_VisibleEnd - d->td_VisibleStart, half = w / 2;
    // Near the end the window stops at the project length and keeps its width, so p is then right
    // of the centre. The sum is 64-bit because p plus half a window can pass the int32 limit.
    if (static_cast<int64_t>(p) + half > pi->pi_Length) {
        d->td_VisibleEnd = pi->pi_Length;
        d->td_VisibleStart = pi->pi_Length - w;
    } else if (p - half < 0) {
        // The window already stands at the start, so there is nothing to apply or redraw.
        if (d->td_VisibleStart == 0) return 0;
        d->td_VisibleStart = 0;
        d->td_VisibleEnd = w;
    } else {
        // Built from two halves, an odd width loses one sample: 1001 becomes 1000.
        d->td_VisibleStart = p - half;
        d->td_VisibleEnd = p + half;
    }
    ApplyDisplayView(pi, CurrentSection(pi), 0, 0);
    if (redraw) UpdateDisplays(pi);
    return 1;
}

void ScrollSectionToBeginning(ProjektInfo* pi) {
    TrackDisplay* d = SectionDisplay(pi);
    if (!d) return;
    // The end is reduced while the start still holds its old value; zeroing the start first would
    // lose the width.
    d->td_VisibleEnd -= d->td_VisibleStart;
    d->td_VisibleStart = 0;
    Apply(pi);
}

void ScrollSectionLeft(ProjektInfo* pi) {
    TrackDisplay* d = SectionDisplay(pi);
    if (!d) return;
    const int32_t w = d->td_VisibleEnd - d->td_VisibleStart;
    // A full page is taken only where one fits to the left: 300..500 becomes 100..300, while
    // 100..300 becomes 0..200. The width stays the same either way.
    if (w < d->td_VisibleStart) {
        d->td_VisibleEnd = d->td_VisibleStart;
        d->td_VisibleStart -= w;
    } else {
        d->td_VisibleStart = 0;
        d->td_VisibleEnd = w;
    }
    Apply(pi);
}

void ScrollHalfSectionLeft(ProjektInfo* pi) {
    TrackDisplay* d = SectionDisplay(pi);
    if (!d) return;
    const int32_t w = d->td_VisibleEnd - d->td_VisibleStart;
    // With a width of 200 and a start of 60, half a page (100) does not fit, so the window becomes
    // 0..200 instead of starting at -40.
    if (d->td_VisibleStart < w / 2) {
        d->td_VisibleStart = 0;
        d->td_VisibleEnd = w;
    } else {
        d->td_VisibleStart -= w / 2;
        d->td_VisibleEnd -= w / 2;
    }
    Apply(pi);
}

void ScrollSectionRight(ProjektInfo* pi) {
    TrackDisplay* d = SectionDisplay(pi);
    if (!d) return;
    // The step is the full width, so the next page starts where this one ended. MoveRight decides
    // whether the project end stops the window or the project grows.
    MoveRight(pi, d, d->td_VisibleEnd - d->td_VisibleStart);
    Apply(pi);
}

void ScrollHalfSectionRight(ProjektInfo* pi) {
    TrackDisplay* d = SectionDisplay(pi);
    if (!d) return;
    MoveRight(pi, d, (d->td_VisibleEnd - d->td_VisibleStart) / 2);
    Apply(pi);
}

void ScrollSectionToEnd(ProjektInfo* pi) {
    TrackDisplay* d = SectionDisplay(pi);
    if (!d) return;
    // The start is shifted by the distance the end still has to go, so it must be computed before
    // the end is overwritten.
    d->td_VisibleStart += pi->pi_Length - d->td_VisibleEnd;
    d->td_VisibleEnd = pi->pi_Length;
    Apply(pi);
}

void ScrollSectionBy(ProjektInfo* pi, int32_t delta) {
    TrackDisplay* d = SectionDisplay(pi);
    // A shift that would leave the project on either side is dropped whole, not clamped. The
    // 64-bit sums keep a large delta from wrapping past these tests.
    if (!d || d->td_VisibleStart + static_cast<int64_t>(delta) < 0 ||
        d->td_VisibleEnd + static_cast<int64_t>(delta) > pi->pi_Length)
        return;
    d->td_VisibleStart += delta;
    d->td_VisibleEnd += delta;
    Apply(pi);
}

void ScrollStepLeft(ProjektInfo* pi, int moveCursor, int playMode) {
    TrackDisplay* d = SectionDisplay(pi);
    if (!d) return;
    // The step is a twelfth of the window but at least one sample, so windows narrower than twelve
    // samples still move.
    const int32_t w = d->td_VisibleEnd - d->td_VisibleStart, step = std::max(1, w / 12);
    if (d->td_VisibleStart < step) {
        d->td_VisibleStart = 0;
        d->td_VisibleEnd = w;
    } else {
        d->td_VisibleStart -= step;
        d->td_VisibleEnd -= step;
    }
    AfterScrollStep(pi, d, moveCursor, playMode);
}

void ScrollStepRight(ProjektInfo* pi, int moveCursor, int playMode) {
    TrackDisplay* d = SectionDisplay(pi);
    if (!d) return;
    // Same step as to the left, but through MoveRight, so in a virtual project a step past the end
    // can lengthen the project.
    MoveRight(pi, d, std::max(1, (d->td_VisibleEnd - d->td_VisibleStart) / 12));
    AfterScrollStep(pi, d, moveCursor, playMode);
}

// Shows the whole project or, with fitObjects in a virtual project outside wave view, the span of
// its objects plus a sixteenth on each side. Objects from 1600 to 4800 give a margin of 200 and a
// window of 1400..5000.
void ShowAllHorizontal(ProjektInfo* pi, int fitObjects, int redraw) {
    TrackDisplay* d = SectionDisplay(pi);
    if (!d) return;
    int32_t start = 0, end = pi->pi_Length;
    if (fitObjects && IsVirtualProject(pi) && !IsWaveView(pi)) {
        end = GetObjectsEnd(pi, 0);
        start = GetFirstObjectStart(pi);
        const int32_t margin = std::max(0, (end - start) / 16);
        start -= margin;
        end += margin;
        // The end is settled before the start, because the next test compares the start with the
        // final end. An end of zero or less falls back to the project length.
        if (end <= 0 || end > pi->pi_Length) end = pi->pi_Length;
        if (start < 0 || start >= end) start = 0;
    }
    d->td_VisibleStart = start;
    d->td_VisibleEnd = end;
    ApplyDisplayView(pi, CurrentSection(pi), 0, 0);
    if (redraw) UpdateDisplays(pi);
}

void ZoomInHorizontal(ProjektInfo* pi, int32_t flags) {
    TrackDisplay* d = SectionDisplay(pi);
    if (!d) return;
    const int32_t s = d->td_VisibleStart, e = d->td_VisibleEnd, w = e - s;
    // Below four samples the quarter would be 0 and the window would collapse, so zooming stops
    // well before that.
    if (w < 8) return;
    const int32_t q = static_cast<int32_t>(static_cast<int64_t>(w) / 4);
    const RangeInfo& r = pi->pi_RangeInfo;
    // Without the hook the position is -1, which skips the playback case below.
    const int32_t play = GetViewHooks().playPosition ? GetViewHooks().playPosition(pi) : -1;
    int32_t ns, ne;
    if (play >= 0 && play >= s && play < e) {
        ns = play - q, ne = play + q;
    } else if (r.ri_Left == r.ri_Right && r.ri_Left >= s && r.ri_Left <= e) {
        ns = r.ri_Left - q, ne = r.ri_Left + q;
    } else if (r.ri_Left != r.ri_Right && r.ri_Left >= s && r.ri_Left < e) {
        // The left edge wins even when both edges are visible; the right edge counts only once the
        // left one has scrolled out.
        ns = r.ri_Left - q, ne = r.ri_Left + q;
        if (ns < 0) ns = 0, ne = w / 2;
    } else if (r.ri_Left != r.ri_Right && r.ri_Left < s && r.ri_Right >= s && r.ri_Right < e) {
        ns = r.ri_Right - q, ne = r.ri_Right + q;
    } else {
        ns = s + q, ne = e - q;
    }
    // A window pushed past either project edge is moved back inside at half the old width rather
    // than cut, so the zoom factor holds near the edges.
    if (ns < 0) ns = 0, ne = w / 2;
    if (ne > pi->pi_Length) ne = pi->pi_Length, ns = pi->pi_Length - w / 2;
    d->td_VisibleStart = ns;
    d->td_VisibleEnd = ne;
    Apply(pi, flags);
}

// Adds half the width on each side: 1000..1400 becomes 800..1600. What is cut off at position 0 is
// not added on the right, so 100..500 becomes 0..700.
void ZoomOutHorizontal(ProjektInfo* pi, int32_t flags) {
    TrackDisplay* d = SectionDisplay(pi);
    if (!d) return;
    int32_t w = d->td_VisibleEnd - d->td_VisibleStart;
    if (pi->pi_Length == kMaxViewLength && d->td_VisibleStart == 0 && d->td_VisibleEnd == kMaxViewLength)
        ShowMessage(LoadResString(183, "Project length is too large!"), 0);
    d->td_VisibleStart = std::max(0, d->td_VisibleStart - w / 2);
    // w is rewritten so that adding w / 2 lands exactly on kMaxViewLength. The remaining room is
    // smaller than the old w / 2, so doubling it cannot overflow.
    if (static_cast<int64_t>(d->td_VisibleEnd) + w / 2 > kMaxViewLength) w = 2 * (kMaxViewLength - d->td_VisibleEnd);
    d->td_VisibleEnd += w / 2;
    if (d->td_VisibleEnd > pi->pi_Length) {
        const bool alt = GetViewHooks().altHeld && GetViewHooks().altHeld();
        if (ActsAsWave(pi) || (LockedSize(pi) && !alt) || (pi->pi_Flags2 & 0x100)) d->td_VisibleEnd = pi->pi_Length;
        else ExtendProjectForView(pi, d->td_VisibleEnd);
    }
    Apply(pi, flags);
}

void ZoomOnePixelPerSample(ProjektInfo* pi) {
    TrackDisplay* d = SectionDisplay(pi);
    // The width in samples is set to the display's width in pixels, which gives one sample per
    // pixel.
    if (d) SetVisibleWidth(pi, d, d->td_Width, -1, -1);
}

void ZoomToSeconds(ProjektInfo* pi, int32_t seconds) {
    TrackDisplay* d = SectionDisplay(pi);
    if (!d) return;
    // Computed in 64 bits: 48000 samples per second over 50000 seconds is already more than an
    // int32 holds.
    const int64_t width = static_cast<int64_t>(pi->pi_SampleRate) * seconds;
    // A virtual project shorter than the requested time is lengthened before the zoom, so that the
    // full width has project under it. Wave projects and wave views keep their length.
    if (IsVirtualProject(pi) && !IsWaveView(pi) && pi->pi_Length < width) ResizeProject(pi, width);
    SetVisibleWidth(pi, d, static_cast<int32_t>(std::min<int64_t>(width, kMaxViewLength)), -1, -1);
}

void ZoomSectionToRange(ProjektInfo* pi, int redraw) {
    TrackDisplay* d = SectionDisplay(pi);
    if (!d) return;
    const RangeInfo& r = pi->pi_RangeInfo;
    if (r.ri_Left == r.ri_Right) {
        // An empty range has no width to zoom to, so the view only moves, and only if the cursor
        // is hidden.
        CenterViewOnPosition(pi, d, r.ri_Left, redraw, 1);
        return;
    }
    d->td_VisibleStart = r.ri_Left;
    d->td_VisibleEnd = r.ri_Right;
    ApplyDisplayView(pi, CurrentSection(pi), 0, 0);
    if (redraw) UpdateDisplays(pi);
}

void ZoomViewToRange(ProjektInfo* pi, int32_t a, int32_t b) {
    TrackDisplay* d = SectionDisplay(pi);
    if (!d) return;
    if (a == b) {
        CenterViewOnPosition(pi, d, a, 1, 1);
        return;
    }
    d->td_VisibleStart = a;
    d->td_VisibleEnd = b;
    // The new window is stored before this call. Where the project cannot grow, the call cuts it
    // back: 500..1500 in a wave project of length 1000 ends as 500..1000.
    if (std::max(a, b) >= pi->pi_Length) ExtendProjectForView(pi, std::max(a, b));
    Apply(pi);
}

// Grows the project to end or, where it is locked or acts as a wave, clamps the displays of all
// tracks into the existing length. Callers store their new window first. end goes to ResizeProject
// unchecked, so they also compare it with pi_Length before calling.
void ExtendProjectForView(ProjektInfo* pi, int32_t end) {
    if (!pi) return;
    if (LockedSize(pi) || ActsAsWave(pi)) {
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
            for (TrackDisplay& d : t->si_Displays) {
                // The end is cut first because the start's upper limit derives from it; the start
                // stays at least one sample below a positive end.
                d.td_VisibleEnd = std::min(d.td_VisibleEnd, pi->pi_Length);
                d.td_VisibleStart = std::clamp(d.td_VisibleStart, 0, std::max(0, d.td_VisibleEnd - 1));
            }
        return;
    }
    ResizeProject(pi, end);
    CreateUndoProjekt(pi, 0, 0, 517);
    UpdateProjectCaption(pi);
}

// ---- Vertical ----

int32_t GetFirstScrollableTrack(ProjektInfo*) { return 0; }

// The result is exclusive, one past the last track that can be scrolled to. A project that acts as
// a wave counts as a single track.
int32_t GetScrollableTrackEnd(ProjektInfo* pi) {
    if (!pi) return 0;
    if (ActsAsWave(pi)) return 1;
    // Hidden busses: the tracks end at the last track that is no bus.
    if (AreBusesHidden(pi)) return std::min(TrackCount(pi), LastNonBusTrack(pi) + 1);
    return TrackCount(pi);
}

namespace {
// Keeps the section's total height roughly constant when the number of visible tracks changes: 8
// tracks of height 40 become 4 of height 80. A stored height of 0 is left alone, and the newCount
// test avoids a division by zero.
void RescaleTrackHeight(ProjektInfo* pi, int32_t section, int32_t oldCount, int32_t newCount) {
    int32_t& h = SectionTrackHeight(pi, section);
    if (h != 0 && newCount > 0) h = h * oldCount / newCount;
}

// Zooms the value window of a wave around its middle. Zooming in takes a quarter off each end, so
// -800..800 becomes -400..400; zooming out adds half the span at each end.
void WaveZoom(ProjektInfo* pi, bool in) {
    TrackDisplay* d = SectionDisplay(pi);
    SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList);
    if (!d || !t) return;
    const double u = d->td_TopValue, l = d->td_BottomValue, h = u - l;
    if (in) {
        d->td_TopValue = static_cast<float>(u - h / 4);
        d->td_BottomValue = static_cast<float>(l + h / 4);
    } else {
        if (t->si_ElementBytes == 4 && h > 1073741822.0) return;
        // Each end is limited on its own, so once one has reached the sample's limit, further
        // zooming out moves only the other and the middle shifts.
        d->td_TopValue = static_cast<float>(std::min<double>(u + h / 2, t->si_MaxValue));
        d->td_BottomValue = static_cast<float>(std::max<double>(l - h / 2, t->si_MinValue));
    }
    Apply(pi);
}
}  // namespace

void ZoomInTrack(ProjektInfo* pi) {
    if (!pi) return;
    if (ActsAsWave(pi)) return WaveZoom(pi, true);
    const int32_t k = CurrentSection(pi);
    // These are references into the project, so the assignments below change the stored track
    // window directly.
    int32_t& s = pi->pi_VisibleStartChannels[k];
    int32_t& e = pi->pi_VisibleEndChannels[k];
    const int32_t c = e - s;
    if (c < 2) return;
    // Above eight tracks the count halves, below that it drops by one: 16, 8, 7, 6 and so on down
    // to 1.
    const int32_t n = c > 8 ? c / 2 : c - 1;
    const int32_t cur = GetCurrentTrackIndex(pi);
    if (cur < s || cur >= e) {
        // The current track is not visible, so the first track stays and tracks are dropped at the
        // bottom.
        e -= c - n;
    } else {
        // The window starts at the current track unless that would run past the old end or the
        // last track. With 0..8 shown of 20 tracks, current track 3 and n = 7, the start is min(3,
        // 1, 13) = 1, so 1..8 still contains it.
        s = std::min({cur, e - n, TrackCount(pi) - n});
        e = s + n;
    }
    RescaleTrackHeight(pi, k, c, n);
    UpdateProjectWindow(pi, 0);
}

void ZoomOutTrack(ProjektInfo* pi) {
    if (!pi) return;
    if (ActsAsWave(pi)) return WaveZoom(pi, false);
    const int32_t k = CurrentSection(pi), first = GetFirstScrollableTrack(pi), last = GetScrollableTrackEnd(pi);
    int32_t& s = pi->pi_VisibleStartChannels[k];
    int32_t& e = pi->pi_VisibleEndChannels[k];
    const int32_t c = e - s;
    if (c == TrackCount(pi)) return;
    // From eight tracks up the window grows by half its count on both sides, so 4..12 becomes
    // 0..16 before clamping. Smaller windows gain one track at the bottom, or at the top when the
    // bottom is already the last: 5..10 of 10 becomes 4..10.
    if (c > 7) {
        e += std::max(1, c / 2);
        s -= c / 2;
    } else {
        e += 1;
        if (e > last) e = last, s -= 1;
    }
    e = std::min(e, last);
    s = std::max(s, first);
    // The limits can leave the end above the start, for instance when the window lay wholly behind
    // the scrollable tracks; then all scrollable tracks are shown.
    if (e < s) s = first, e = last;
    RescaleTrackHeight(pi, k, c, e - s);
    UpdateProjectWindow(pi, 0);
}

void ZoomInWave(ProjektInfo* pi) {
    if (!pi) return;
    if (ActsAsWave(pi)) return WaveZoom(pi, true);
    TrackDisplay* d = SectionDisplay(pi);
    if (!d) return;
    const double h = static_cast<double>(d->td_TopValue) - d->td_BottomValue;
    if (h < 8) return;
    // Only the top value moves, while the bottom stays: -1000..1000 becomes -1000..0. ZoomOutWave
    // raises the top by the whole span and so reverses this.
    d->td_TopValue = static_cast<float>(d->td_TopValue - h / 2);
    Apply(pi);
}

void ZoomOutWave(ProjektInfo* pi) {
    if (!pi) return;
    if (ActsAsWave(pi)) return WaveZoom(pi, false);
    TrackDisplay* d = SectionDisplay(pi);
    if (!d) return;
    const double h = static_cast<double>(d->td_TopValue) - d->td_BottomValue;
    if (h > 1073741822.0) return;
    d->td_TopValue = static_cast<float>(d->td_TopValue + static_cast<int64_t>(h));
    Apply(pi);
}

void VerticalShowAll(ProjektInfo* pi) {
    if (!pi) return;
    if (ActsAsWave(pi)) return VerticalZoomDefault(pi, 1);
    const int32_t k = CurrentSection(pi);
    pi->pi_VisibleStartChannels[k] = GetFirstScrollableTrack(pi);
    pi->pi_VisibleEndChannels[k] = GetScrollableTrackEnd(pi);
    // A height of 0 drops the stored track height; RescaleTrackHeight leaves it at 0 on later
    // zooms.
    SectionTrackHeight(pi, k) = 0;
    UpdateProjectWindow(pi, 0);
}

namespace {
// The value window of the current section (u the upper, l the lower value) and the
// sample's value limits; false without a display or track.
struct ValueWindow {
    // The window as read at one moment: h is u - l, m0 the sample's minimum and m1 its maximum.
    // SetValueWindow writes to the display through d but does not refresh these copies.
    TrackDisplay* d = nullptr;
    double u = 0, l = 0, h = 0, m0 = 0, m1 = 0;
};
bool TakeValueWindow(ProjektInfo* pi, ValueWindow* w) {
    // A null project is handled here, so callers may pass theirs unchecked. The limits come from
    // the project's first track.
    w->d = pi ? SectionDisplay(pi) : nullptr;
    SampleInfo* t = pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr;
    if (!w->d || !t) return false;
    w->u = w->d->td_TopValue;
    w->l = w->d->td_BottomValue;
    w->h = w->u - w->l;
    w->m0 = t->si_MinValue;
    w->m1 = t->si_MaxValue;
    return true;
}
void SetValueWindow(ProjektInfo* pi, ValueWindow& w, double lower, double upper) {
    w.d->td_BottomValue = static_cast<float>(lower);
    w.d->td_TopValue = static_cast<float>(upper);
    Apply(pi);
}
// Moves the value window up by d (clamped at the sample's maximum).
void ValuesUp(ProjektInfo* pi, double d, double limitStep) {
    ValueWindow w;
    if (!TakeValueWindow(pi, &w)) return;
    const double hi = static_cast<double>(static_cast<int64_t>(w.h));
    // With the maximum at 32767 and a step of 10000, the window 10000..20000 moves to
    // 20000..30000. The next step finds the top above 22767 and pins the window to 22767..32767.
    if (w.u < w.m1 - limitStep) SetValueWindow(pi, w, w.l + d, w.u + d);
    else SetValueWindow(pi, w, w.m1 - hi, w.m1);
}
// Moves the value window down by d (clamped at the sample's minimum).
void ValuesDown(ProjektInfo* pi, double d) {
    ValueWindow w;
    if (!TakeValueWindow(pi, &w)) return;
    if (w.l - d >= w.m0) SetValueWindow(pi, w, w.l - d, w.u - d);
    else SetValueWindow(pi, w, w.m0, w.m0 + d);
}
}  // namespace

void VerticalSectionUp(ProjektInfo* pi, int32_t step) {
    if (!pi) return;
    if (ActsAsWave(pi)) {
        // The window is read here only for its height, cut to a whole number; ValuesUp reads it
        // again before moving it.
        ValueWindow w;
        if (!TakeValueWindow(pi, &w)) return;
        const double d = static_cast<double>(static_cast<int64_t>(w.h));
        return ValuesUp(pi, d, d);
    }
    const int32_t k = CurrentSection(pi), first = GetFirstScrollableTrack(pi);
    int32_t& s = pi->pi_VisibleStartChannels[k];
    int32_t& e = pi->pi_VisibleEndChannels[k];
    const int32_t c = e - s;
    // A step of 0 means one full page, the number of visible tracks.
    if (step == 0) step = c;
    // The window moves only while it stays below the first track; otherwise it is set to the top
    // with its count kept. A window 3..7 with step 4 becomes 0..4.
    if (first + step < s) s -= step, e -= step;
    else s = first, e = first + c;
    UpdateProjectWindow(pi, 0);
}

void VerticalHalfSectionUp(ProjektInfo* pi) {
    if (!pi) return;
    if (ActsAsWave(pi)) {
        ValueWindow w;
        if (!TakeValueWindow(pi, &w)) return;
        const int64_t d = static_cast<int64_t>(w.h);
        return ValuesUp(pi, static_cast<double>(d / 2), static_cast<double>(d / 2));
    }
    const int32_t k = CurrentSection(pi);
    // Among tracks the step is a single track, not half a page, and nothing is redrawn at the top.
    if (GetFirstScrollableTrack(pi) >= pi->pi_VisibleStartChannels[k]) return;
    --pi->pi_VisibleStartChannels[k];
    --pi->pi_VisibleEndChannels[k];
    UpdateProjectWindow(pi, 0);
}

void VerticalSectionToUpperEnd(ProjektInfo* pi) {
    ValueWindow w;
    if (!TakeValueWindow(pi, &w)) return;
    // The top sits on the sample's maximum, and the bottom follows from the height cut to a whole
    // number.
    SetValueWindow(pi, w, w.m1 - static_cast<double>(static_cast<int64_t>(w.h)), w.m1);
}

void VerticalSectionDown(ProjektInfo* pi, int32_t step) {
    if (!pi) return;
    if (ActsAsWave(pi)) {
        ValueWindow w;
        if (!TakeValueWindow(pi, &w)) return;
        return ValuesDown(pi, static_cast<double>(static_cast<int64_t>(w.h)));
    }
    const int32_t k = CurrentSection(pi), last = GetScrollableTrackEnd(pi);
    int32_t& s = pi->pi_VisibleStartChannels[k];
    int32_t& e = pi->pi_VisibleEndChannels[k];
    const int32_t c = e - s;
    if (step == 0) step = c;
    // Near the end the last page is shown in full instead of a shortened one: with 20 tracks,
    // 14..18 and step 4 gives 16..20.
    if (e + step < last) s += step, e += step;
    else s = last - c, e = last;
    UpdateProjectWindow(pi, 0);
}

void VerticalHalfSectionDown(ProjektInfo* pi) {
    if (!pi) return;
    if (ActsAsWave(pi)) {
        ValueWindow w;
        if (!TakeValueWindow(pi, &w)) return;
        // Half the whole height, kept as a float.
        return ValuesDown(pi, static_cast<double>(static_cast<int64_t>(w.h)) / 2);
    }
    const int32_t k = CurrentSection(pi);
    if (pi->pi_VisibleEndChannels[k] >= GetScrollableTrackEnd(pi)) return;
    ++pi->pi_VisibleStartChannels[k];
    ++pi->pi_VisibleEndChannels[k];
    UpdateProjectWindow(pi, 0);
}

void VerticalSectionToLowerEnd(ProjektInfo* pi) {
    ValueWindow w;
    if (!TakeValueWindow(pi, &w)) return;
    SetValueWindow(pi, w, w.m0, w.m0 + static_cast<double>(static_cast<int64_t>(w.h)));
}

void VerticalOnePixelPerBit(ProjektInfo* pi) {
    ValueWindow w;
    if (!TakeValueWindow(pi, &w)) return;
    // The span equals the display height in pixels, so one value takes one pixel. The bottom
    // stays; near the maximum the top is capped and the span becomes smaller.
    SetValueWindow(pi, w, w.l, std::min(w.l + w.d->td_Height, w.m1));
}

void VerticalRangeToSection(ProjektInfo* pi) {
    if (!pi) return;
    const RangeInfo& r = pi->pi_RangeInfo;
    if (ActsAsWave(pi)) {
        ValueWindow w;
        if (r.ri_Top == r.ri_Bottom || !TakeValueWindow(pi, &w)) return;
        return SetValueWindow(pi, w, r.ri_Bottom, r.ri_Top);
    }
    if (r.ri_Left == r.ri_Right || r.ri_EndChannel < 0) return;
    const int32_t k = CurrentSection(pi);
    // The old count must be read before the window is overwritten, since RescaleTrackHeight needs
    // both counts.
    const int32_t c = pi->pi_VisibleEndChannels[k] - pi->pi_VisibleStartChannels[k];
    // ri_EndChannel is inclusive while the visible end is exclusive, hence the + 1: channels 2 to
    // 5 become 2..6. A negative start channel counts as 0.
    const int32_t s = std::max(r.ri_StartChannel, 0), e = std::min(r.ri_EndChannel + 1, TrackCount(pi));
    if (e <= s) return;
    pi->pi_VisibleStartChannels[k] = s;
    pi->pi_VisibleEndChannels[k] = e;
    RescaleTrackHeight(pi, k, c, e - s);
    UpdateProjectWindow(pi, 0);
}

void VerticalZoomDefault(ProjektInfo* pi, int redraw) {
    TrackDisplay* d = SectionDisplay(pi);
    SampleInfo* t = pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr;
    if (!d || !t) return;
    d->td_TopValue = static_cast<float>(t->si_MaxValue);
    d->td_BottomValue = static_cast<float>(t->si_MinValue);
    ApplyDisplayView(pi, CurrentSection(pi), 0, 0);
    if (redraw) UpdateDisplays(pi);
}

// ---- Following ----

void KeepRangeStartVisible(ProjektInfo* pi, int margin) {
    TrackDisplay* d = SectionDisplay(pi);
    if (!d) return;
    // With margin set, a strip of a twelfth of the window at each side counts as not visible.
    const int32_t S = d->td_VisibleStart, E = d->td_VisibleEnd, D = E - S, m = margin ? D / 12 : 0;
    const int32_t R = pi->pi_RangeInfo.ri_Left;
    if (R >= S + m && R <= E - m) return;
    if (R > E - m) {
        // The range start lies too far right and is placed m samples after the left edge: window
        // 0..1200 with R = 1150 becomes 1050..2250. The width is kept, and the project end limits
        // the move.
        d->td_VisibleStart = R - m;
        d->td_VisibleEnd = R - m + D;
        if (d->td_VisibleEnd > pi->pi_Length) {
            d->td_VisibleEnd = pi->pi_Length;
            d->td_VisibleStart = std::max(0, pi->pi_Length - D);
        }
    } else {
        // The range start lies too far left and is placed m samples before the right edge: window
        // 2400..3600 with R = 2300 becomes 1200..2400.
        d->td_VisibleStart = R + m - D;
        d->td_VisibleEnd = R + m;
        if (d->td_VisibleStart < 0) d->td_VisibleStart = 0, d->td_VisibleEnd = D;
    }
    Apply(pi, 1);
}

void SetVisibleWidth(ProjektInfo* pi, TrackDisplay* d, int32_t width, int32_t anchor, int32_t fixedEnd) {
    if (!pi || !d) return;
    // ZoomDisplay works on d, but the view is applied to the current section, so d should be that
    // section's display.
    ZoomDisplay(pi, d, width, anchor, fixedEnd);
    ApplyDisplayView(pi, CurrentSection(pi), 0, 0);
    UpdateDisplays(pi);
}

ZoomWidthState& ZoomWidth() {
    // A single state shared by all projects, created on first use and kept until the program ends.
    static ZoomWidthState state;
    return state;
}

void ZoomAtPosition(ProjektInfo* pi, int32_t position, TrackDisplay* display) {
    ZoomWidthState& z = ZoomWidth();
    if (pi && z.width > 0) {
        if (display) {
            // A display of its own (the MIDI editor's): a copy is zoomed and the editor
            // shown the copy's window.
            TrackDisplay copy = *display;
            ZoomDisplay(pi, &copy, z.width, position, -1);
            MidiEditorShowRange(pi, copy.td_VisibleStart, copy.td_VisibleEnd, 1);
        } else if (TrackDisplay* d = SectionDisplay(pi, CurrentSection(pi))) {
            ZoomDisplay(pi, d, z.width, position, -1);
            ApplyDisplayView(pi, CurrentSection(pi), 0, 0);
            UpdateDisplays(pi);
        }
    }
    // The pending mark is cleared on each path, even without a project or a stored width, so a
    // request that could not be carried out does not stay pending.
    z.flags &= ~kZoomWidthPending;
}

void CopySectionView(ProjektInfo* pi, int32_t from, int32_t to) {
    // Each track holds three section displays, so only indices 0 to 2 are accepted.
    if (!pi || from < 0 || from > 2 || to < 0 || to > 2) return;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        const TrackDisplay& a = t->si_Displays[from];
        TrackDisplay& b = t->si_Displays[to];
        // The fields are copied one by one so that the target keeps its own td_Section,
        // td_Project, flags and last-drawn words. Nothing is redrawn here.
        b.td_Width = a.td_Width;
        b.td_Height = a.td_Height;
        b.td_TopValue = a.td_TopValue;
        b.td_BottomValue = a.td_BottomValue;
        b.td_VisibleStart = a.td_VisibleStart;
        b.td_VisibleEnd = a.td_VisibleEnd;
        b.td_VerticalFactor = a.td_VerticalFactor;
    }
}

// The last-drawn copy lives in the display's spare view words.
void MarkDisplayDrawn(TrackDisplay* d) {
    if (!d) return;
    d->td_ViewWords[0] = d->td_VisibleStart;
    d->td_ViewWords[1] = d->td_VisibleEnd;
    // The float's bits are copied as they are; a plain assignment to the word could convert the
    // value and lose its fraction.
    std::memcpy(&d->td_ViewWords[2], &d->td_TopValue, 4);
    std::memcpy(&d->td_ViewWords[3], &d->td_BottomValue, 4);
    d->td_ViewWords[4] = d->td_Flags;
}

void ResetProjectViews(ProjektInfo* pi) {
    if (!pi) return;
    SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    RangeInfo& r = pi->pi_RangeInfo;
    r.ri_Left = r.ri_Right = 0;
    if (first && ActsAsWave(pi)) {
        r.ri_Top = first->si_MaxValue / 2;
        r.ri_Bottom = first->si_MinValue / 2;
    } else {
        r.ri_Top = 0x3FFFFFFF;
        r.ri_Bottom = static_cast<int32_t>(0xC0000000u);
    }
    for (SampleInfo* t = first; t; t = NextOf(t))
        for (int s = 0; s < 3; ++s) {
            TrackDisplay& d = t->si_Displays[s];
            d.td_VisibleStart = 0;
            d.td_VisibleEnd = pi->pi_Length;
            d.td_TopValue = static_cast<float>(t->si_MaxValue);
            d.td_BottomValue = static_cast<float>(t->si_MinValue);
            d.td_VerticalFactor = 1.0f;
            d.td_Section = s;
            d.td_Project = pi;
            // This must come last, so that the last-drawn copy holds the values just reset.
            MarkDisplayDrawn(&d);
        }
    for (int s = 0; s < 3; ++s) {
        // Only an empty or reversed track window is replaced; a usable one survives the reset.
        if (pi->pi_VisibleEndChannels[s] <= pi->pi_VisibleStartChannels[s]) {
            pi->pi_VisibleStartChannels[s] = 0;
            pi->pi_VisibleEndChannels[s] = GetScrollableTrackEnd(pi);
        }
    }
}

// ---- Jumps ----

namespace {
// Picks the position a jump searches from: the edge that will move when extending, otherwise the
// cursor. A real range without extending offers no single position, so the middle of the window is
// used.
int32_t JumpReference(ProjektInfo* pi, int extendRange, bool left) {
    const RangeInfo& r = pi->pi_RangeInfo;
    if (extendRange) return left ? r.ri_Left : r.ri_Right;
    if (r.ri_Left == r.ri_Right) return r.ri_Left;
    TrackDisplay* d = SectionDisplay(pi);
    return d ? d->td_VisibleStart + (d->td_VisibleEnd - d->td_VisibleStart) / 2 : r.ri_Left;
}

void JumpTo(ProjektInfo* pi, int32_t target, int extendRange, bool left) {
    // extendRange doubles as onlyIfHidden: a plain jump centres the target, while extending moves
    // the view only when the target is out of sight.
    CenterViewOnPosition(pi, nullptr, target, 1, extendRange);
    // The change is built in a copy, because SetMarkedRange takes the current range and the next
    // one separately.
    RangeInfo r = pi->pi_RangeInfo;
    if (extendRange) {
        if (r.ri_Left == r.ri_Right || r.ri_StartChannel < 0) ClearRangeTracks(pi, &r);
        (left ? r.ri_Left : r.ri_Right) = target;
        // During playback the search starts at the play position, so the moved edge can cross the
        // other one: range 100..500 with the left edge sent to 800 becomes 500..800.
        if (r.ri_Right < r.ri_Left) std::swap(r.ri_Left, r.ri_Right);
    } else {
        r.ri_Left = r.ri_Right = target;
        ClearRangeTracks(pi, &r);
    }
    SetMarkedRange(pi, &pi->pi_RangeInfo, r, 1);
    if (GetViewHooks().relocatePlay) GetViewHooks().relocatePlay(pi, 0);
    if (GetViewHooks().notifyRangeListChanged) GetViewHooks().notifyRangeListChanged(pi);
}
}  // namespace

void MoveToObjectBorderLeft(ProjektInfo* pi, int extendRange) {
    if (!pi) return;
    const int32_t ref = JumpReference(pi, extendRange, true);
    const int32_t d = PrevObjectEdgeDistance(pi, ref);
    // The query returns a distance, not a position; zero or less means there is no edge to jump
    // to.
    if (d > 0) JumpTo(pi, ref - d, extendRange, true);
}

void MoveToObjectBorderRight(ProjektInfo* pi, int extendRange) {
    if (!pi) return;
    const int32_t ref = JumpReference(pi, extendRange, false);
    const int32_t d = NextObjectEdgeDistance(pi, ref);
    if (d > 0) JumpTo(pi, ref + d, extendRange, false);
}

void MoveToMarkerLeft(ProjektInfo* pi, int extendRange, int duringPlay) {
    if (!pi) return;
    int32_t ref = JumpReference(pi, extendRange, true);
    const int32_t play = duringPlay && GetViewHooks().playPosition ? GetViewHooks().playPosition(pi) : -1;
    if (play >= 0) ref = play;
    int32_t target = PrevMarkerPosition(pi, ref, duringPlay);
    // Pressed again within a second during playback, shortly after a marker: the one before.
    static uint32_t lastJump = 0;
    const uint32_t now = plat::os::GetTickCount();
    // Without the second search, playback running on from a marker would keep leading back to it.
    // With markers at 100000 and 200000, a press at 210000 goes to 200000; another within a
    // second, at 220000, searches from 199999 and finds 100000. The unsigned tick difference stays
    // right when the counter wraps.
    if (play >= 0 && target > 44100 && ref - target < 44100 && now - lastJump < 1000)
        target = PrevMarkerPosition(pi, target - 1, duringPlay);
    // Stored only after the test above, which needs the time of the previous press.
    if (play >= 0) lastJump = now;
    if (target >= 0) JumpTo(pi, target, extendRange, true);
}

void MoveToMarkerRight(ProjektInfo* pi, int extendRange, int duringPlay) {
    if (!pi) return;
    int32_t ref = JumpReference(pi, extendRange, false);
    const int32_t play = duringPlay && GetViewHooks().playPosition ? GetViewHooks().playPosition(pi) : -1;
    if (play >= 0) ref = play;
    const int32_t target = NextMarkerPosition(pi, ref, duringPlay);
    // Position 0 is a valid marker; only a negative result means none was found.
    if (target >= 0) JumpTo(pi, target, extendRange, false);
}

void SplitRangeView(ProjektInfo* pi, int quiet) {
    if (!pi) return;
    const int32_t len = pi->pi_Length;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        TrackDisplay* d = t->si_Displays;
        d[0].td_VisibleStart = 0;
        d[0].td_VisibleEnd = len;
        // Section 0 shows the whole project, section 1 is centred on the range start and section 2
        // on its end; the first entry is not used by the loop.
        const int32_t centres[3] = {0, pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right};
        for (int s = 1; s < 3; ++s) {
            // Half the pixel width is used as samples on each side, so about one sample falls on a
            // pixel: width 800 around 10000 gives 9600..10400.
            const int32_t half = std::max(1, d[s].td_Width / 2);
            // Both ends are clamped separately, so a window near the project's edge gets narrower
            // instead of shifting: centre 100 with half 400 gives 0..500.
            d[s].td_VisibleStart = std::clamp(centres[s] - half, 0, len);
            d[s].td_VisibleEnd = std::clamp(centres[s] + half, 0, len);
            d[s].td_TopValue = d[0].td_TopValue;
            d[s].td_BottomValue = d[0].td_BottomValue;
        }
    }
    if (!quiet) UpdateDisplays(pi);
}

// Display-section hit tests and view copies.
#include "edit/markers/DisplaySections.h"

#include <algorithm>

#include "edit/objects/ObjectLookup.h"
#include "audio/play/PlayRange.h"
#include "engine/Lists.h"
#include "engine/base/Progress.h"
#include "engine/timeline/TrackDisplay.h"

// One value shared by all projects, handed out by reference so that a caller sets the height by
// assigning to the call. The hit tests below read it anew each time.
int32_t& MarkerBarHeight() {
    static int32_t h = 22;
    return h;
}

// Empty when there is no project or track. Left 100, top 80, width 500 and height 22 give 100, 58,
// 598, 80: the right edge stops 2 pixels short of the display's width.
plat::gfx::RECT* GetMarkerBarRect(plat::gfx::RECT* out, ProjektInfo* pi, int32_t section) {
    if (!out) return out;
    *out = plat::gfx::RECT{};
    if (!pi) return out;
    SampleInfo* t = GetTrackByIndex(pi, std::max(0, pi->pi_VisibleStartChannels[std::clamp(section, 0, 2)]));
    if (!t) return out;
    const TrackDisplay& d = t->si_Displays[std::clamp(section, 0, 2)];
    *out = plat::gfx::RECT{d.td_Left, d.td_Top - MarkerBarHeight(), d.td_Left + d.td_Width - 2, d.td_Top};
    return out;
}

namespace {
int32_t Sections(ProjektInfo* pi) { return std::clamp(pi->pi_Displays, 1, 3); }
SampleInfo* FirstVisible(ProjektInfo* pi, int32_t s) {
    return GetTrackByIndex(pi, std::max(0, pi->pi_VisibleStartChannels[s]));
}
// `above` is the reach over the top edge; the other three sides have the fixed tolerance.
// Neighbouring tracks can therefore both contain a point, and the walk order decides.
bool InTrack(const TrackDisplay& d, int32_t x, int32_t y, int32_t above) {
    return d.td_Left - kTrackHitTolerance <= x && x <= d.td_Left + d.td_Width + kTrackHitTolerance &&
           d.td_Top - above <= y && y <= d.td_Top + d.td_Height + kTrackHitTolerance;
}
// Walks every visible track of every section in order; the first hit wins.
template <class Test>
bool WalkTracks(ProjektInfo* pi, Test test) {
    for (int32_t s = 0; s < Sections(pi); ++s) {
        int32_t i = std::max(0, pi->pi_VisibleStartChannels[s]);
        // The end index is exclusive; when it is 0 or less, pi_Mode is the limit instead.
        const int32_t end = pi->pi_VisibleEndChannels[s] > 0 ? pi->pi_VisibleEndChannels[s] : pi->pi_Mode;
        for (SampleInfo* t = GetTrackByIndex(pi, i); t && i < end; t = NextOf(t), ++i)
            if (test(s, i, t)) return true;
    }
    return false;
}
}  // namespace

int32_t MarkActiveDisplay(ProjektInfo* pi) {
    int32_t n = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++n)
        for (int32_t s = 0; s < Sections(pi); ++s) {
            if (s == pi->pi_CurrentDisplay) t->si_Displays[s].td_ViewWord16 |= 0x1;
            else t->si_Displays[s].td_ViewWord16 &= ~0x1;
        }
    return n;
}

// A negative index changes nothing and comes back as it is; one past the sections in use selects
// section 0, so index 2 with two sections gives 0. The display flags are refreshed in the same
// call to stay in step with pi_CurrentDisplay.
int32_t SetActiveDisplay(ProjektInfo* pi, int32_t index) {
    if (!pi || index < 0) return index;
    pi->pi_CurrentDisplay = index < pi->pi_Displays ? index : 0;
    MarkActiveDisplay(pi);
    return pi->pi_CurrentDisplay;
}

TrackDisplay* TrackDisplayFromPoint(ProjektInfo* pi, int32_t x, int32_t y, SampleInfo** track) {
    TrackDisplay* found = nullptr;
    if (track) *track = nullptr;
    if (!pi) return nullptr;
    WalkTracks(pi, [&](int32_t s, int32_t, SampleInfo* t) {
        if (!InTrack(t->si_Displays[s], x, y, kTrackHitTolerance)) return false;
        found = &t->si_Displays[s];
        if (track) *track = t;
        return true;
    });
    return found;
}

// The index counts from the start of the track list, not from the first visible track.
int32_t TrackFromPoint(ProjektInfo* pi, int32_t x, int32_t y) {
    int32_t index = -1;
    if (!pi) return -1;
    WalkTracks(pi, [&](int32_t s, int32_t i, SampleInfo* t) {
        if (!InTrack(t->si_Displays[s], x, y, kTrackHitTolerance)) return false;
        index = i;
        return true;
    });
    return index;
}

// Reaches 23 pixels above a track, so a point over the marker bar at its default height of 22
// still belongs to the section.
int32_t DisplayFromPoint(ProjektInfo* pi, int32_t x, int32_t y) {
    int32_t section = -1;
    if (!pi) return -1;
    WalkTracks(pi, [&](int32_t s, int32_t, SampleInfo* t) {
        if (!InTrack(t->si_Displays[s], x, y, kSectionHitAbove)) return false;
        section = s;
        return true;
    });
    return section;
}

namespace {
// The bar half of a point over a display's marker bar: 0 outside, 1 upper, 2 lower.
int32_t BarHalf(const TrackDisplay& d, int32_t x, int32_t y) {
    const int32_t h = MarkerBarHeight();
    if (x < d.td_Left - 1 || x > d.td_Left + d.td_Width || y < d.td_Top - h || y > d.td_Top - 1) return 0;
    // With top 80 and height 22 the rows 58 to 68 are the upper half and 69 to 79 the lower.
    return y < d.td_Top - h / 2 ? 1 : 2;
}
}  // namespace

int32_t MarkerBarFromPoint(ProjektInfo* pi, int32_t x, int32_t y, int32_t* position, TrackDisplay** display) {
    if (!pi) return 0;
    for (int32_t s = 0; s < Sections(pi); ++s) {
        SampleInfo* t = FirstVisible(pi, s);
        if (!t) continue;
        TrackDisplay* d = &t->si_Displays[s];
        if (const int32_t half = BarHalf(*d, x, y)) {
            if (position) *position = PixelToSample(d, x);
            if (display) *display = d;
            return half;
        }
    }
    return 0;
}

// Returns the display that was hit. `marker` is set when a marker was hit and stays null when it
// was only the cursor or range start, which is tested if onCursor is given. Unless noSelect is
// set, a hit also makes the marker current and may move the play cursor.
TrackDisplay* MarkerFromPoint(ProjektInfo* pi, int32_t x, int32_t y, int32_t flags, int noSelect, MarkerListEntry** marker,
                              int32_t* section, int32_t* onCursor, TrackDisplay* display) {
    if (section) *section = 0;
    if (marker) *marker = nullptr;
    if (!pi) return nullptr;
    const bool alone = display && (display->td_ViewWord18 & 0x1000);
    for (int32_t s = 0; s < (alone ? 1 : Sections(pi)); ++s) {
        TrackDisplay* d = alone ? display : (FirstVisible(pi, s) ? &FirstVisible(pi, s)->si_Displays[s] : nullptr);
        if (!d) continue;
        const int32_t half = BarHalf(*d, x, y);
        if (!half) continue;
        // The tolerance is in pixels and is converted here, so at 100 samples per pixel it reaches
        // about 500 samples to each side. The first marker of list 0 inside it wins, not the
        // nearest.
        const int32_t lo = PixelToSample(d, x - kMarkerHitTolerance), hi = PixelToSample(d, x + kMarkerHitTolerance);
        for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m; m = NextOf(m)) {
            if (m->mle_Start < lo || m->mle_Start > hi) continue;
            const bool punch = (m->mle_Flags & 0x6000) != 0;
            // Markers with a 0x6000 bit can be hit in the lower half of the bar only, others in
            // the upper half only.
            if (punch != (half == 2)) continue;
            if (!noSelect) {
                pi->pi_CurrentMarker = m;
                // A click on a marker moves the play cursor to it while nothing plays.
                if (!PlaybackActive && !(flags & 0x4)) SetCursorPosition(pi, m->mle_Start, 3, -1);
            }
            if (marker) *marker = m;
            if (section) *section = s;
            return d;
        }
        // onCursor is set to 1 but not cleared in this function, so the caller has to preset it.
        if (onCursor && pi->pi_RangeInfo.ri_Left >= lo && pi->pi_RangeInfo.ri_Left <= hi) {
            *onCursor = 1;
            if (section) *section = s;
            return d;
        }
    }
    return nullptr;
}

namespace {
// The bars to test: a free-standing display alone as section 0, else the first
// visible track's display of each section. f(section, display) true ends the walk.
template <class F>
int32_t WalkBars(ProjektInfo* pi, TrackDisplay* display, F f) {
    if (display && (display->td_ViewWord18 & 0x1000)) return f(0, *display) ? 1 : 0;
    if (!pi) return 0;
    for (int32_t s = 0; s < Sections(pi); ++s)
        if (SampleInfo* t = FirstVisible(pi, s))
            if (f(s, t->si_Displays[s])) return s + 1;
    return 0;
}
}  // namespace

int32_t HitMarkerBar(ProjektInfo* pi, int32_t x, int32_t y, int32_t flags, int noSelect, TrackDisplay* display) {
    if (!pi) return 0;
    int32_t section = 0;
    // Markers go first, because those with a 0x6000 bit lie in the lower half, which the test
    // below does not cover. Unless noSelect is set, this call also selects the marker.
    if (MarkerFromPoint(pi, x, y, flags, noSelect, nullptr, &section, nullptr, display)) return section + 1;
    const int32_t h = MarkerBarHeight();
    return WalkBars(pi, display, [&](int32_t, const TrackDisplay& d) {
        return d.td_Left - 1 <= x && x <= d.td_Left + d.td_Width && d.td_Top - h <= y && y <= d.td_Top - h / 2;
    });
}

int32_t HitTrackTopBar(ProjektInfo* pi, int32_t x, int32_t y, int32_t, int32_t, TrackDisplay* display) {
    const int32_t h = MarkerBarHeight();
    return WalkBars(pi, display, [&](int32_t, const TrackDisplay& d) {
        return d.td_Left - 1 <= x && x <= d.td_Left + d.td_Width && d.td_Top - h / 2 <= y && y <= d.td_Top - 1;
    });
}

// Gives 4 for the marked range and 8 for the first stored range, which is looked at only while the
// marked range is empty. If both are empty, only the cursor's own pixel gives 4. The borders may
// be stored in either order.
int32_t RangeHitFromPixel(ProjektInfo* pi, TrackDisplay* d, int32_t x) {
    if (!pi || !d) return 0;
    const RangeInfo* r = &pi->pi_RangeInfo;
    int32_t code = 4;
    if (r->ri_Left == r->ri_Right && pi->pi_StoredRanges[0].ri_Left != pi->pi_StoredRanges[0].ri_Right) {
        r = &pi->pi_StoredRanges[0];
        code = 8;
    }
    const int32_t lo = SampleToPixel(d, std::min(r->ri_Left, r->ri_Right));
    const int32_t hi = SampleToPixel(d, std::max(r->ri_Left, r->ri_Right));
    return x >= lo && x <= hi ? code : 0;
}

namespace {
// The source is the first track of the list, not the first visible one. The place and size of the
// displays on screen stay as they are.
void CopyView(ProjektInfo* pi, int32_t s) {
    SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    if (!first) return;
    const TrackDisplay& src = first->si_Displays[s];
    for (SampleInfo* t = NextOf(first); t; t = NextOf(t)) {
        TrackDisplay& d = t->si_Displays[s];
        d.td_TopValue = src.td_TopValue;
        d.td_BottomValue = src.td_BottomValue;
        d.td_VisibleStart = src.td_VisibleStart;
        d.td_VisibleEnd = src.td_VisibleEnd;
        d.td_Flags = src.td_Flags;
    }
}
}  // namespace

void ZoomDisplay(ProjektInfo* pi, TrackDisplay* d, int32_t width, int32_t position, int32_t end) {
    if (!pi || !d) return;
    width = std::max(width, 2);
    const int32_t S = d->td_VisibleStart, E = d->td_VisibleEnd;
    // The sums can pass the 32-bit range before they are brought back into the project.
    int64_t ns, ne;
    if (end >= 0 && end - width >= 0) {
        ns = end - width, ne = end;
    } else if (position >= 0 && position >= S && position <= E) {
        // The position keeps its relative place in the window.
        const double x = E > S ? static_cast<double>(position - S) / (E - S) : 0.5;
        // With a window of 1000 to 2000, position 1250 and width 400 the place is a quarter, which
        // gives 1150 to 1550.
        ns = position - static_cast<int64_t>(x * width);
        ne = ns + width;
    } else {
        // Centred on the cursor or the range start when it is in view, else on the
        // window's own centre.
        const RangeInfo& r = pi->pi_RangeInfo;
        const int32_t c = r.ri_Left >= S && r.ri_Left <= E ? r.ri_Left : S + (E - S) / 2;
        ns = c - width / 2;
        ne = ns + width;
    }
    // Past the end the window slides left: 9800 to 10200 in a project of 10000 becomes 9600 to
    // 10000. The start is corrected first because it needs the old end. A width above the project
    // length leaves the window 0 to the length.
    if (ne > pi->pi_Length) ns -= ne - pi->pi_Length, ne = pi->pi_Length, ns = std::max<int64_t>(ns, 0);
    if (ns < 0) ne -= ns, ns = 0, ne = std::min<int64_t>(ne, std::max(pi->pi_Length, width));
    d->td_VisibleStart = static_cast<int32_t>(ns);
    d->td_VisibleEnd = static_cast<int32_t>(ne);
}

// Spreads section s's view from the first track to the others; with flag 0x1 a partner section
// follows. With two sections that is the other one; with three, 1 and 2 are partners and 0 has
// none. A partner of another width is zoomed to the same width, and only one of equal width is
// moved by `shift`.
void ApplyDisplayView(ProjektInfo* pi, int32_t s, int32_t flags, int32_t shift) {
    if (!pi) return;
    s = std::clamp(s, 0, 2);
    CopyView(pi, s);
    if (!(flags & 0x1)) return;
    const int32_t n = Sections(pi);
    int32_t d = -1;
    if (n == 3) d = s == 1 ? 2 : s == 2 ? 1 : -1;
    else if (n == 2) d = 1 - s;
    if (d < 0 || d == s) return;
    SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    if (!first) return;
    TrackDisplay& src = first->si_Displays[s];
    TrackDisplay& dst = first->si_Displays[d];
    const int32_t w = src.td_VisibleEnd - src.td_VisibleStart;
    if (dst.td_VisibleEnd - dst.td_VisibleStart != w) {
        // Flag 0x2 keeps the partner's start in place and 0x4 its end; without either, ZoomDisplay
        // centres the window.
        if (flags & 0x2) ZoomDisplay(pi, &dst, w, -1, dst.td_VisibleStart + w);
        else if (flags & 0x4) ZoomDisplay(pi, &dst, w, -1, dst.td_VisibleEnd);
        else ZoomDisplay(pi, &dst, w, -1, -1);
        // ZoomDisplay has changed the first track only, so the others must be given the new
        // window.
        CopyView(pi, d);
    } else if (shift) {
        for (SampleInfo* t = first; t; t = NextOf(t)) {
            TrackDisplay& x = t->si_Displays[d];
            int32_t k = shift;
            // Cutting the shift rather than one border keeps the width: a window starting at 300
            // with shift -500 moves by -300.
            if (x.td_VisibleStart + k < 0) k = -x.td_VisibleStart;
            if (x.td_VisibleEnd + k > pi->pi_Length) k = pi->pi_Length - x.td_VisibleEnd;
            x.td_VisibleStart += k;
            x.td_VisibleEnd += k;
        }
    }
}

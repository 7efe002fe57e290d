// Range and cursor setting, range history and snapping.
#include "view/arrangement/RangeSetting.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "edit/bounce/Bouncing.h"
#include "edit/objects/ObjectQueries.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/timeline/TrackDisplay.h"
#include "ui/time/TimeText.h"
#include "platform/win/windows/Window.h"
#include "view/arrangement/ProjectCaption.h"
#include "view/arrangement/Qor4View.h"
#include "view/draw/RangeOverlay.h"
#include "view/arrangement/SectionZoom.h"
#include "view/arrangement/ViewState.h"

namespace {
// Sets, moves and recalls the marked range of a project, snaps positions to a grid and draws the
// range overlay. A range whose left and right are equal is the cursor. Most changes work on a copy
// of pi_RangeInfo and hand it to SetMarkedRange, which redraws from the old range to the new one,
// stores it and informs the rulers, the status and the range pages. The overlay is an inversion,
// so the old range must be passed exactly as it was drawn. Snap settings are kept per project,
// while the range at button down is one slot for the whole process.
std::map<const ProjektInfo*, SnapSettings> g_snap;
RangeInfo g_atButtonDown{-1, -1, 0, 0, {}, -1, -1};

bool IsCursor(const RangeInfo& r) { return r.ri_Left == r.ri_Right; }

void FullValueRange(ProjektInfo* pi, RangeInfo* r) {
    SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList);
    if (t && ActsAsWave(pi)) {
        r->ri_Top = t->si_MaxValue / 2;
        r->ri_Bottom = t->si_MinValue / 2;
    } else {
        // These are the halves of the largest and smallest 32-bit numbers, 1073741823 and
        // -1073741824, matching the halving of the wave's own limits above.
        r->ri_Top = 0x3FFFFFFF;
        r->ri_Bottom = static_cast<int32_t>(0xC0000000u);
    }
}

// The common tail of the two move operations.
void FinishMove(ProjektInfo* pi, RangeInfo r, bool margin, int relocate, bool startChanged, bool right) {
    // The order of the four steps matters. With a length of 1000, left 1200 and right 1100, the
    // right is first raised to 1200, then cut to 1000, and the left follows to 1000: a cursor at
    // the project's end.
    r.ri_Left = std::max(r.ri_Left, 0);
    if (r.ri_Right < r.ri_Left) r.ri_Right = r.ri_Left;
    r.ri_Right = std::min(r.ri_Right, pi->pi_Length);
    r.ri_Left = std::min(r.ri_Left, r.ri_Right);
    // Called before the new range is stored, so the hook still finds the old one in the project.
    if (GetViewHooks().relocatePlay) GetViewHooks().relocatePlay(pi, relocate);
    if (ActsAsWave(pi)) {
        // A wave is marked across its whole set of tracks. Otherwise a cursor loses its tracks,
        // and a range without any takes them from the history.
        r.ri_StartChannel = 0;
        r.ri_EndChannel = std::max(0, TrackCount(pi) - 1);
    } else if (IsCursor(r)) {
        ClearRangeTracks(pi, &r);
    } else {
        FillRangeTracks(pi, &r);
    }
    SetMarkedRange(pi, &pi->pi_RangeInfo, r, 1);
    KeepRangeStartVisible(pi, margin ? 1 : 0);
    // SetMarkedRange informs the range pages only if a bound has changed. A move to the right that
    // kept the start informs them here in any case.
    if (right && !startChanged && GetViewHooks().notifyRangeListChanged) GetViewHooks().notifyRangeListChanged(pi);
    // Comes last because FillRangeTracks above reads the previous range from the first history
    // place.
    PushRangeHistory(pi);
}
}  // namespace

// The first request for a project creates its default settings. Entries of a std::map do not move,
// so the reference stays valid while other projects are added.
SnapSettings& ProjectSnap(const ProjektInfo* pi) { return g_snap[pi]; }

void SetMarkedRange(ProjektInfo* pi, RangeInfo* current, const RangeInfo& next, int status) {
    if (!pi || !current) return;
    const RangeInfo old = *current;
    // Going from one cursor to another counts as no change for the rulers: 100 to 200 gives 0,
    // while the range 100 to 200 becoming a cursor at 200 gives 1.
    const bool changed = !(IsCursor(old) && IsCursor(next)) && (old.ri_Left != next.ri_Left || old.ri_Right != next.ri_Right);
    // Must run before the new range is stored, because the old overlay is removed using the old
    // bounds.
    if (GetViewHooks().redrawRangeChange) GetViewHooks().redrawRangeChange(pi, old, next);
    *current = next;
    if (GetViewHooks().drawTimeRulers) GetViewHooks().drawTimeRulers(pi, changed ? 1 : 0);
    UpdateRangeStatus(pi, status, 0, 0);
    if (GetViewHooks().passToLinkedEditor) GetViewHooks().passToLinkedEditor(pi);
    // The range pages mark the stored range that is now current.
    if (current == &pi->pi_RangeInfo && (old.ri_Left != next.ri_Left || old.ri_Right != next.ri_Right) &&
        GetViewHooks().notifyRangeListChanged)
        GetViewHooks().notifyRangeListChanged(pi);
}

void SetRangeBounds(ProjektInfo* pi, int32_t start, int32_t end) {
    if (!pi || pi->pi_Length == 0) return;
    // This short way stores start as given, leaves the tracks of the range alone and adds nothing
    // to the history.
    if (end == kCursorOnly) {
        if (GetViewHooks().redrawRangeChange) {
            RangeInfo next = pi->pi_RangeInfo;
            next.ri_Left = next.ri_Right = start;
            GetViewHooks().redrawRangeChange(pi, pi->pi_RangeInfo, next);
        }
        pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = start;
        UpdateRangeStatus(pi, 1, 0, 0);
        // The range pages mark the stored range that matches the current one; a
        // cursor rarely does, so their check marks must be renewed here too. Some
        // callers place the cursor before calling, so this does not test for a change.
        if (GetViewHooks().notifyRangeListChanged) GetViewHooks().notifyRangeListChanged(pi);
        return;
    }
    RangeInfo r = pi->pi_RangeInfo;
    r.ri_Left = std::clamp(start, 0, pi->pi_Length);
    // An end that is not after the start makes a cursor. With a length of 1000, 200 and 100 give a
    // cursor at 200, and 200 and 1500 give 200 to 1000.
    r.ri_Right = end > 0 && end > r.ri_Left ? std::min(end, pi->pi_Length) : r.ri_Left;
    SetMarkedRange(pi, &pi->pi_RangeInfo, r, 1);
    PushRangeHistory(pi);
    // Informs the pages again, because the push above may have changed the history after
    // SetMarkedRange sent its notice.
    if (GetViewHooks().notifyRangeListChanged) GetViewHooks().notifyRangeListChanged(pi);
}

// The amount is added as it stands, so a move to the left needs a negative one. An unknown mode
// leaves the bounds as they are but still passes through FinishMove.
void MoveCursorOrRangeLeft(ProjektInfo* pi, int32_t mode, int32_t amount, int relocate) {
    if (!pi || pi->pi_Length == 0) return;
    RangeInfo r = pi->pi_RangeInfo;
    bool margin = true;
    switch (mode) {
        case 0:
            // Both bounds stop at 0 separately, so a range can shrink at the start: 50 to 150
            // moved by -100 becomes 0 to 50.
            r.ri_Left = std::max(0, r.ri_Left + amount);
            r.ri_Right = std::max(0, r.ri_Right + amount);
            break;
        case 1: r.ri_Left = r.ri_Left + amount > 0 ? r.ri_Left + amount : 0; break;
        case 2:
            r.ri_Right = std::max(0, r.ri_Right + amount);
            // The end pushes the start along: 100 to 200 with -150 becomes a cursor at 50.
            if (r.ri_Right < r.ri_Left) r.ri_Left = r.ri_Right;
            break;
        case 3: r.ri_Right = r.ri_Left; break;
        case 4: r.ri_Left = 0; break;
        case 5:
            // Steps to the span of equal length just before: 300 to 400 becomes 200 to 300. If
            // that would begin below 0, as with 50 to 150, the range stays. The 64-bit product
            // keeps the doubling from overflowing.
            if (2LL * r.ri_Left - r.ri_Right >= 0) {
                const int32_t s = r.ri_Left;
                r.ri_Left = 2 * s - r.ri_Right;
                r.ri_Right = s;
            }
            break;
        case 6:
            r.ri_Left = r.ri_Right = 0;
            margin = false;
            break;
        case 8: r.ri_Left = r.ri_Right = std::max(0, r.ri_Left + amount); break;
        // Here the amount is a position and not a distance; FinishMove brings it into the
        // project's length.
        case 9: r.ri_Left = r.ri_Right = amount; break;
        default: break;
    }
    FinishMove(pi, r, margin, relocate, true, false);
}

void MoveCursorOrRangeRight(ProjektInfo* pi, int32_t mode, int32_t amount, int relocate) {
    if (!pi || pi->pi_Length == 0) return;
    RangeInfo r = pi->pi_RangeInfo;
    const int32_t len = pi->pi_Length, oldStart = r.ri_Left;
    bool margin = true;
    switch (mode) {
        case 0:
            r.ri_Left = std::min(len, r.ri_Left + amount);
            r.ri_Right = std::min(len, r.ri_Right + amount);
            break;
        case 1:
            r.ri_Left = std::min(len, r.ri_Left + amount);
            // The start pushes the end along: 100 to 200 with 150 becomes a cursor at 250.
            if (r.ri_Left > r.ri_Right) r.ri_Right = r.ri_Left;
            break;
        case 2: r.ri_Right = std::min(len, r.ri_Right + amount); break;
        case 3: r.ri_Left = r.ri_Right; break;
        case 4: r.ri_Right = len; break;
        case 5:
            // The span of equal length just after, taken only if it fits: 300 to 400 becomes 400
            // to 500 when the length is at least 500.
            if (2LL * r.ri_Right - r.ri_Left <= len) {
                const int32_t e = r.ri_Right;
                r.ri_Right = 2 * e - r.ri_Left;
                r.ri_Left = e;
            }
            break;
        case 6: {
            int32_t end = len;
            if (IsVirtualProject(pi) && !IsWaveView(pi)) {
                end = GetObjectsEnd(pi, 8);
                // An answer of 0 from GetObjectsEnd is replaced by the project's length, so the
                // cursor does not jump to the start.
                if (end == 0) end = len;
            }
            r.ri_Left = r.ri_Right = end;
            margin = false;
            break;
        }
        case 7:
            r.ri_Left = 0;
            r.ri_Right = len;
            FullValueRange(pi, &r);
            break;
        case 8: r.ri_Left = r.ri_Right = std::min(len, r.ri_Left + amount); break;
        default: break;
    }
    FinishMove(pi, r, margin, relocate, r.ri_Left != oldStart, true);
}

void NudgeRangeEdge(ProjektInfo* pi, int32_t edge) {
    if (!pi || pi->pi_Length == 0) return;
    RangeInfo r = pi->pi_RangeInfo;
    // References into r, so that moving the target changes the range itself. They pick the lower
    // and upper bound even when left and right are stored in reverse.
    int32_t& lo = r.ri_Left <= r.ri_Right ? r.ri_Left : r.ri_Right;
    int32_t& hi = r.ri_Left <= r.ri_Right ? r.ri_Right : r.ri_Left;
    // Edges 0 and 1 move the lower bound, 2 and 3 the upper one; odd numbers go right, even ones
    // left.
    int32_t& target = edge < 2 ? lo : hi;
    const int dir = (edge & 1) ? 1 : -1;
    if (IsBarSnapActive(pi) || IsFrameSnapActive(pi)) {
        target = SnapPosition(pi, SectionDisplay(pi), target, dir);
    } else {
        TrackDisplay* d = SectionDisplay(pi);
        // Without snapping, the step is about two pixels: 100000 visible samples on a width of
        // 1000 give 200. When zoomed in so far that the division gives 0, the step is one sample.
        int32_t step = 1;
        if (d && d->td_Width > 0)
            step = std::max<int32_t>(2 * ((d->td_VisibleEnd - d->td_VisibleStart) / d->td_Width), 1);
        target += dir * step;
    }
    r.ri_Left = std::clamp(r.ri_Left, 0, pi->pi_Length);
    r.ri_Right = std::clamp(r.ri_Right, 0, pi->pi_Length);
    // An edge that was moved past the other one changes places with it, so left stays in front.
    if (r.ri_Right < r.ri_Left) std::swap(r.ri_Left, r.ri_Right);
    FillRangeTracks(pi, &r);
    // Nothing is pushed to the range history, so repeated nudges leave its places as they were.
    SetMarkedRange(pi, &pi->pi_RangeInfo, r, 1);
    if (GetViewHooks().notifyRangeListChanged) GetViewHooks().notifyRangeListChanged(pi);
}

void CursorToPlayPosition(ProjektInfo* pi) {
    if (!pi) return;
    // Without the hook, the position counts as unknown, and the range is left as it is.
    const int32_t play = GetViewHooks().playPosition ? GetViewHooks().playPosition(pi) : -1;
    if (pi->pi_Length != 0 && play >= 0) {
        RangeInfo r = pi->pi_RangeInfo;
        r.ri_Left = r.ri_Right = play;
        // The old overlay goes as the new cursor is drawn, so that the inverted
        // picture keeps matching the range.
        if (GetViewHooks().redrawRangeChange) GetViewHooks().redrawRangeChange(pi, pi->pi_RangeInfo, r);
        pi->pi_RangeInfo = r;
        UpdateRangeStatus(pi, 1, 0, 0);
        if (GetViewHooks().passToLinkedEditor) GetViewHooks().passToLinkedEditor(pi);
    }
    // Overwrites the newest history place without shifting the rest. If it now holds a cursor,
    // RecallLastRange does nothing until a range is pushed again.
    pi->pi_StoredRanges[0] = pi->pi_RangeInfo;
}

RangeInfo* GetRangeHistory(ProjektInfo* pi) { return pi ? pi->pi_StoredRanges : nullptr; }

void PushRangeHistory(ProjektInfo* pi) {
    if (!pi) return;
    const RangeInfo& r = pi->pi_RangeInfo;
    RangeInfo* h = pi->pi_StoredRanges;
    // Cursors are not kept, nor is a range with the same bounds as the newest entry; a difference
    // in the tracks alone adds no entry.
    if (IsCursor(r) || (r.ri_Left == h[0].ri_Left && r.ri_Right == h[0].ri_Right)) return;
    // Runs from the back so that no entry is overwritten before it has been copied. The oldest of
    // the five is lost.
    for (int i = 4; i > 0; --i) h[i] = h[i - 1];
    h[0] = r;
}

void RecallLastRange(ProjektInfo* pi) {
    if (!pi) return;
    RangeInfo* h = pi->pi_StoredRanges;
    if (IsCursor(h[0])) return;
    const RangeInfo replaced = pi->pi_RangeInfo;
    const RangeInfo recalled = h[0];
    for (int i = 0; i < 4; ++i) h[i] = h[i + 1];
    // A cursor at 0 marks a free place, which is how the search below recognises it.
    h[4] = RangeInfo{0, 0, 0, 0, {}, -1, -1};
    SetMarkedRange(pi, &pi->pi_RangeInfo, recalled, 1);
    // The replaced range goes to the first free place, so repeated recalls take turns. With A and
    // B stored and C marked, the first recall marks A and leaves B, C; the next marks B and leaves
    // C, A.
    if (!IsCursor(replaced))
        for (int i = 0; i < 5; ++i)
            if (IsCursor(h[i])) {
                h[i] = replaced;
                break;
            }
    if (GetViewHooks().notifyRangeListChanged) GetViewHooks().notifyRangeListChanged(pi);
}

void ClearRangeTracks(ProjektInfo* pi, RangeInfo* r) {
    // A null range means the project's own one; this only changes the tracks and redraws nothing.
    if (!r && pi) r = &pi->pi_RangeInfo;
    if (r) r->ri_StartChannel = r->ri_EndChannel = -1;
}

void FillRangeTracks(ProjektInfo* pi, RangeInfo* r) {
    if (!pi) return;
    if (!r) r = &pi->pi_RangeInfo;
    // Tracks that are already set are kept, and a cursor gets none.
    if (r->ri_StartChannel != -1 || IsCursor(*r)) return;
    const RangeInfo& h = pi->pi_StoredRanges[0];
    r->ri_StartChannel = h.ri_StartChannel;
    r->ri_EndChannel = h.ri_EndChannel;
    // If the last range covered a single track, the current track is used in its place. A span
    // such as 2 to 4 is taken over unchanged, and -1 stays -1.
    if (h.ri_StartChannel == h.ri_EndChannel && h.ri_StartChannel != -1)
        r->ri_StartChannel = r->ri_EndChannel = GetCurrentTrackIndex(pi);
}

void SaveRangeAtButtonDown(ProjektInfo* pi) {
    if (pi) g_atButtonDown = pi->pi_RangeInfo;
}

RangeInfo GetRangeAtButtonDown(ProjektInfo* pi) {
    // A left bound of -1 means that no press has been saved yet; the present range is then the
    // best answer.
    if (g_atButtonDown.ri_Left == -1 && pi) return pi->pi_RangeInfo;
    return g_atButtonDown;
}

void NormaliseOpenRanges() {
    if (!GI) return;
    // Goes through both project lists and swaps bounds that are in reverse order. The overlay is
    // not redrawn and the tracks are not touched.
    for (EngineList* l : {&GI->gi_WaveProjects, &GI->gi_VirtualProjects})
        for (ProjektInfo* p = HeadOf<ProjektInfo>(l); p; p = NextOf(p))
            if (p->pi_RangeInfo.ri_Right < p->pi_RangeInfo.ri_Left)
                std::swap(p->pi_RangeInfo.ri_Left, p->pi_RangeInfo.ri_Right);
}

bool IsBarSnapActive(ProjektInfo* pi) {
    const SnapSettings& s = ProjectSnap(pi);
    return pi && (s.flags & 1) && pi->pi_TimeFormat == 6 && (s.mode == 3 || s.mode == 4);
}

bool IsFrameSnapActive(ProjektInfo* pi) {
    const SnapSettings& s = ProjectSnap(pi);
    // The time formats 9 to 16 are the same ones SnapToFrame accepts; in another format the nudge
    // takes its pixel step.
    return pi && (s.flags & 1) && s.mode == 8 && pi->pi_TimeFormat >= 9 && pi->pi_TimeFormat <= 16;
}

int32_t SnapPosition(ProjektInfo* pi, TrackDisplay* d, int32_t position, int32_t direction) {
    if (!pi) return position;
    // Flag 1 is not tested here but in IsBarSnapActive and IsFrameSnapActive, so a caller that
    // depends on it must ask them first.
    switch (ProjectSnap(pi).mode) {
        case 1: {
            if (!d) return position;
            // The result is a distance to the edge, not a position. It is used only if it is
            // shorter than 10 pixels on the screen, so the catch depends on the zoom: at 100
            // samples per pixel, 900 samples snap and 1000 do not.
            const int32_t offset = SnapPositionToEdges(pi, CurrentSection(pi), position, 0, 0, 0, position, nullptr);
            const int32_t px = std::abs(SampleToPixelUnclipped(d, position + offset) - SampleToPixelUnclipped(d, position));
            return px < 10 ? position + offset : position;
        }
        case 2:
        case 3:
        case 4: return SnapToBarGrid(pi, position, direction);
        case 8: return SnapToFrame(pi, position, direction);
        default: return position;
    }
}

int32_t SnapToBarGrid(ProjektInfo* pi, int32_t position, int32_t direction) {
    if (!pi) return position;
    MarkerListEntry* seg = nullptr;
    const double bars = SamplesToBeats(pi, position, &seg, 0);
    int32_t e = pi->pi_MeterNumerator > 0 ? pi->pi_MeterNumerator : 4;
    const SnapSettings& s = ProjectSnap(pi);
    double g = 1.0 / e;
    // With a numerator of 4 the grid is 0.25. A subdivision of 3 makes it 0.75 with flag 4 and
    // about 0.083 without; values below 2 leave it alone.
    if (s.subdivision >= 2) g = (s.flags & 4) ? g * s.subdivision : g / s.subdivision;
    const double t = std::trunc(bars / g), rem = bars - t * g;
    // Rounds to the nearest grid line and then adds the direction in whole lines. For 1.4 on a
    // grid of 0.25, t is 5 and the rest 0.15 is over half, so direction 0 gives 1.5, 1 gives 1.75
    // and -1 gives 1.25.
    const double snapped = g * (t + direction + (rem > g / 2 ? 1 : 0));
    return static_cast<int32_t>(std::llround(BeatsToSamples(pi, snapped, nullptr, 0)));
}

int32_t SnapToFrame(ProjektInfo* pi, int32_t position, int32_t direction) {
    if (!pi || pi->pi_TimeFormat < 9 || pi->pi_TimeFormat > 16) return position;
    const int32_t fps = (pi->pi_TimeFormat == 10 || pi->pi_TimeFormat == 11) ? 15 : FrameRateOfFormat(pi->pi_TimeFormat);
    if (fps <= 0 || pi->pi_SampleRate <= 0) return position;
    const int32_t spf = pi->pi_SampleRate / fps;
    // Adding almost half a frame turns the cutting by the text below into rounding. At 44100 Hz
    // and 30 frames, a frame has 1470 samples: 2300 becomes 3034, which lies in the frame that
    // starts at 2940. The sum is 64 bits wide so that it cannot overflow.
    const int64_t v = static_cast<int64_t>(position) + static_cast<int64_t>(direction) * spf + (spf - 1) / 2;
    // A whole frame: the position's text in the project's format read back.
    char text[64];
    // Positions before the start are raised to 0 before they are turned into text.
    FormatPosition(pi, static_cast<int32_t>(std::max<int64_t>(v, 0)), text, 0, 0, 0, sizeof text);
    return ParsePosition(pi, text, 0);
}

void ScrubSetRangeStart(ProjektInfo* pi, int32_t p) {
    if (!pi || p < 0) return;
    RangeInfo r = pi->pi_RangeInfo;
    if (pi->pi_ViewOptions & 0x10) {
        // With this option only the start of an existing range moves, and only to a point before
        // its end; a cursor stays where it is.
        if (!IsCursor(r) && p < r.ri_Right) r.ri_Left = p;
    } else {
        // From 100 to 200, a position of 150 gives 150 to 200, and 250 gives a cursor at 250. A
        // cursor simply moves to the position.
        if (IsCursor(r) || p >= r.ri_Right) r.ri_Right = p;
        r.ri_Left = p;
    }
    SetMarkedRange(pi, &pi->pi_RangeInfo, r, 1);
}

void ScrubSetRangeEnd(ProjektInfo* pi, int32_t p) {
    if (!pi || p < 0) return;
    RangeInfo r = pi->pi_RangeInfo;
    if (pi->pi_ViewOptions & 0x10) {
        if (!IsCursor(r) && p < r.ri_Right) r.ri_Left = p;
    } else if (!IsCursor(r)) {
        r.ri_Right = p;
        // An end at or before the start takes the start with it: 100 to 200 with 50 becomes a
        // cursor at 50.
        if (p <= r.ri_Left) r.ri_Left = p;
    } else if (p > r.ri_Right) {
        // A cursor opens into a range only to the right: from 100, a position of 150 gives 100 to
        // 150, while 80 changes nothing.
        r.ri_Right = p;
    }
    SetMarkedRange(pi, &pi->pi_RangeInfo, r, 1);
}

namespace {
bool InSpan(const RangeInfo& r, int32_t track) {
    // Accepts a span stored in reverse. A range without tracks has -1 and so contains no track.
    const int32_t a = std::min(r.ri_StartChannel, r.ri_EndChannel), b = std::max(r.ri_StartChannel, r.ri_EndChannel);
    return a >= 0 && track >= a && track <= b;
}

// Calls fn(track index, display) for every visible track of every section.
template <class Fn>
void ForVisibleTrackSections(ProjektInfo* pi, Fn fn) {
    const int32_t tracks = TrackCount(pi), sections = std::clamp(pi->pi_Displays, 1, 3);
    for (int32_t s = 0; s < sections; ++s) {
        // A wave shows its whole set of tracks; otherwise the visible bounds are held within the
        // track list, so no index outside it is asked for.
        const int32_t first = ActsAsWave(pi) ? 0 : std::clamp(pi->pi_VisibleStartChannels[s], 0, tracks);
        const int32_t end = ActsAsWave(pi) ? tracks : std::clamp(pi->pi_VisibleEndChannels[s], 0, tracks);
        for (int32_t i = first; i < end; ++i)
            if (SampleInfo* t = TrackAt(pi, i); t && t->si_Displays[s].td_Height > 0) fn(i, &t->si_Displays[s]);
    }
}
}  // namespace

void RedrawRangeChange(ProjektInfo* pi, int32_t track, TrackDisplay* d, const RangeInfo& a, const RangeInfo& n,
                       plat::gfx::HDC dc) {
    if (!pi || !d || !dc) return;
    OverlayRect ra, rn;
    // The difference only where both ranges show as rectangles over this track.
    if (!IsCursor(a) && !IsCursor(n) && (IsWaveProject(pi) || (InSpan(a, track) && InSpan(n, track))) &&
        RangeOverlayRect(pi, d, a, &ra) && RangeOverlayRect(pi, d, n, &rn)) {
        // Inverts only the area in which the two rectangles differ, so the part they share stays
        // on the screen untouched.
        InvertRectChange(pi, ra, rn, dc);
        return;
    }
    if (a.ri_Left != n.ri_Left || a.ri_Right != n.ri_Right || a.ri_StartChannel != n.ri_StartChannel ||
        a.ri_EndChannel != n.ri_EndChannel || a.ri_Top != n.ri_Top || a.ri_Bottom != n.ri_Bottom) {
        // Drawing the old range once more takes its inversion away, and the new one is then added.
        // Equal ranges are left out by the test above, since the two drawings would cancel out.
        DrawTrackRangeOverlay(pi, track, d, a, dc);
        DrawTrackRangeOverlay(pi, track, d, n, dc);
    }
}

void RedrawRangeChangeAll(ProjektInfo* pi, const RangeInfo& a, const RangeInfo& n, plat::gfx::HDC dc) {
    if (!pi || !dc) return;
    ForVisibleTrackSections(pi, [&](int32_t i, TrackDisplay* d) { RedrawRangeChange(pi, i, d, a, n, dc); });
}

void DrawRangeOverlay(ProjektInfo* pi, const RangeInfo* range, plat::gfx::HDC dc) {
    if (!pi || !dc) return;
    // Without a range, the project's current one is drawn. As the overlay inverts, a second call
    // with the same range removes it again.
    const RangeInfo r = range ? *range : pi->pi_RangeInfo;
    ForVisibleTrackSections(pi, [&](int32_t i, TrackDisplay* d) { DrawTrackRangeOverlay(pi, i, d, r, dc); });
}

void InstallRangeOverlayHooks() {
    // Until this is installed, ranges are stored without their overlay being redrawn. The view is
    // looked up at each call, since a project may have no window at that moment.
    GetViewHooks().redrawRangeChange = [](ProjektInfo* pi, const RangeInfo& a, const RangeInfo& n) {
        auto* view = pi ? static_cast<CQor4View*>(pi->pi_View) : nullptr;
        if (!view || !view->Handle()) return;
        plat::win::HDC dc = plat::win::GetDC(view->Handle());
        if (!dc) return;
        RedrawRangeChangeAll(pi, a, n, dc);
        // A device context from GetDC must be given back to the same window; the early returns
        // above happen before one is held.
        plat::win::ReleaseDC(view->Handle(), dc);
    };
}

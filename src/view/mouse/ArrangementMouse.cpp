// The arrangement's pointer dispatcher: each press decides from the zone under the
// pointer, the mouse mode and the modifier keys what the gesture is; the moves and
// the release carry it on and finish it.
#include "view/mouse/ArrangementMouse.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "audio/devices/OutputDevices.h"
#include "audio/play/PlayRange.h"
#include "audio/play/PlayState.h"
#include "edit/bounce/Bouncing.h"
#include "edit/markers/DisplaySections.h"
#include "edit/markers/MarkerLists.h"
#include "edit/steps/ObjectDrag.h"
#include "edit/objects/ObjectEditHooks.h"
#include "edit/objects/ObjectLookup.h"
#include "edit/objects/ObjectOps.h"
#include "edit/wave/OneTrackView.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/timeline/TrackDisplay.h"
#include "platform/win/windows/Window.h"
#include "view/arrangement/AutoScroll.h"
#include "view/arrangement/ViewState.h"
#include "view/heads/HeadClicks.h"
#include "view/heads/HeadDraw.h"
#include "view/heads/HeadFaders.h"
#include "view/heads/HeadHooks.h"
#include "view/objecteditor/ObjectEditor.h"
#include "view/mouse/ObjectMouse.h"
#include "view/heads/ProjectBar.h"
#include "view/arrangement/ProjectCaption.h"
#include "view/draw/ProjectDraw.h"
#include "view/mouse/RangeDrop.h"
#include "view/mouse/TrackMove.h"
#include "view/arrangement/ViewCursor.h"
#include "view/mouse/WaveDrawing.h"
#include "view/arrangement/Qor4View.h"
#include "view/arrangement/RangeSetting.h"
#include "view/mouse/RubberBand.h"
#include "view/arrangement/SectionZoom.h"
#include "view/arrangement/ViewKeys.h"
#include "view/arrangement/ViewState.h"

namespace pw = plat::win;

namespace {

// The open value span given to a cursor in an arrangement: 1073741823 at the top and -1073741824
// at the bottom, so that the pointer's height does not matter in a later inside test.
constexpr int32_t kNoTop = 0x3FFFFFFF;
constexpr int32_t kNoBottom = static_cast<int32_t>(0xC0000000u);
// Clock time at which the last horizontal slider drag ended, written by EndScrollBarDrag. 0 means
// there was none yet.
uint32_t g_lastScrollBarEnd = 0;

// Without its hook the project counts as not playing; Recording below treats its own hook the same
// way.
bool Playing() { return GetViewHooks().isPlaying && GetViewHooks().isPlaying(); }
bool Recording(ProjektInfo* pi) { return GetViewHooks().isRecording && GetViewHooks().isRecording(pi); }
bool Alt() { return IsAltKeyDown() != 0; }
// The fallback stands in for a missing hook. Once the hook is installed its value is taken as it
// is.
int32_t Option(int32_t slot, int32_t fallback) {
    return GetHeadHooks().optionValue ? GetHeadHooks().optionValue(slot) : fallback;
}
int32_t Mode(ProjektInfo* pi) { return GetMouseMode(pi); }
bool Legacy() { return ClassicMouseMode(); }
// Wave project, mode 0 or a mode with the range bit: the press is a range press.
bool RangeMode(ProjektInfo* pi) {
    // 0 and 8 have to match exactly, while bit 0x1 may be combined with other bits.
    const int32_t m = Mode(pi);
    return ActsAsWave(pi) || m == 0 || (m & 0x1) || m == 8;
}
// WaveMouseMode is not tied to a project, so ActsAsWave is asked first. Without it a drawing mode
// would also swallow the range presses of arrangements.
bool DrawingMode(ProjektInfo* pi) { return ActsAsWave(pi) && (WaveMouseMode == 8 || WaveMouseMode == 16); }

// The hover cursor follows the keyboard scrub the dispatcher starts and stops.
void NoteKeyboardScrub() { GetViewCursorState().keyboardScrub = IsKeyboardScrubActive(); }

// The MIDI objects of a project keep their musical positions over a tempo change: they
// are stored when a tempo marker is grabbed and applied when it is let go.
void ForEachMidiObject(ProjektInfo* pi, void (*f)(ProjektInfo*, SampleInfo*, PlayListEntry*)) {
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT && o->ple_Sample && (o->ple_Sample->si_Flags & SF_MIDI)) f(pi, t, o);
}
// The hook is checked once before the walk because the callback calls it unchecked. The callback
// can capture nothing, as ForEachMidiObject takes a plain function pointer.
void StoreMusicalPositions(ProjektInfo* pi) {
    if (!GetObjectOpsHooks().storeMusicalPositions) return;
    ForEachMidiObject(pi, [](ProjektInfo* p, SampleInfo*, PlayListEntry* o) {
        GetObjectOpsHooks().storeMusicalPositions(p, o, 0, 0);
    });
}
void ApplyMusicalPositions(ProjektInfo* pi) {
    if (!GetObjectOpsHooks().applyMusicalPositions) return;
    ForEachMidiObject(pi, [](ProjektInfo* p, SampleInfo* t, PlayListEntry* o) {
        GetObjectOpsHooks().applyMusicalPositions(p, t, o, 0);
    });
}

// The project window under a screen point, with the point in its view's client pixels.
ProjektInfo* ProjectUnderScreenPoint(pw::POINT screen, int32_t* x, int32_t* y) {
    if (!GI) return nullptr;
    // The window under the point may be a child of a view, so the search climbs through the
    // parents until one is a known project view. ScreenToClient changes its point in place, hence
    // the copy.
    for (pw::HWND w = pw::WindowFromPoint(screen); w; w = pw::GetParent(w)) {
        for (EngineList* list : {&GI->gi_VirtualProjects, &GI->gi_WaveProjects})
            for (ProjektInfo* p = HeadOf<ProjektInfo>(list); p; p = NextOf(p)) {
                auto* view = static_cast<CQor4View*>(p->pi_View);
                if (!view || view->Handle() != w) continue;
                pw::POINT c = screen;
                pw::ScreenToClient(w, &c);
                *x = c.x;
                *y = c.y;
                return p;
            }
    }
    return nullptr;
}

// One pointer move of a range dragged out of its window (x, y in the source view's
// client pixels): the drop target follows the project window under the pointer.
void FollowRangeDropTarget(ProjektInfo* source, int32_t x, int32_t y) {
    auto* view = static_cast<CQor4View*>(source->pi_View);
    if (!view || !view->Handle()) return;
    pw::POINT screen{x, y};
    pw::ClientToScreen(view->Handle(), &screen);
    int32_t tx = 0, ty = 0;
    // A target project gets the point in its own view's client pixels; with no target the point is
    // passed in screen pixels.
    if (ProjektInfo* target = ProjectUnderScreenPoint(screen, &tx, &ty)) TrackRangeDropTarget(source, target, tx, ty);
    else TrackRangeDropTarget(source, nullptr, screen.x, screen.y);
}

// The drag-out starts when the pointer leaves the window upwards during a range drag
// that began inside the range (wave projects and one-wave views).
void BeginRangeDragOut(ProjektInfo* pi, int32_t x, int32_t y) {
    // Clearing pg_RangeDrag stops further moves from changing the range. From here pg_DragOut
    // sends the moves to FollowRangeDropTarget until a release drops the range or the loss of the
    // capture cancels it.
    PointerGestureState& g = PointerGesture();
    g.pg_DragOut = true;
    g.pg_RangeDrag = false;
    if (!g.pg_Source) g.pg_Source = pi;
    FollowRangeDropTarget(g.pg_Source, x, y);
}
// A negative y lies above the view's client area. The press must have begun in this project, which
// has to act as a wave, and not in a ruler, which lies so near the upper edge that an ordinary
// drag easily slips over it.
bool StartsDragOut(ProjektInfo* pi, int32_t y) {
    const PointerGestureState& g = PointerGesture();
    return y < 0 && g.pg_Source == pi && ActsAsWave(pi) && !g.pg_FromRuler;
}

// Null for a missing project or one without a view; callers test the result.
const ViewLayoutResult* LayoutOf(ProjektInfo* pi) {
    auto* view = static_cast<CQor4View*>(pi ? pi->pi_View : nullptr);
    return view ? &view->Layout() : nullptr;
}

// Keeps section indices within the three displays a track has, even when pi_Displays holds 0 or
// too large a number.
int32_t Sections(ProjektInfo* pi) { return std::clamp(pi->pi_Displays, 1, 3); }

// The first visible track's display of a section (what its ruler belongs to).
TrackDisplay* RulerOwner(ProjektInfo* pi, int32_t s) {
    // A wave view takes track 0, an arrangement its first visible track. The result is null when
    // that track does not exist, as in an empty project.
    SampleInfo* t = TrackAt(pi, ActsAsWave(pi) ? 0 : std::max(0, pi->pi_VisibleStartChannels[s]));
    return t ? &t->si_Displays[s] : nullptr;
}

// 0 outside every ruler, 1 its upper half, 2 its lower half.
int32_t RulerHit(ProjektInfo* pi, int32_t x, int32_t y, int32_t* section, TrackDisplay** display) {
    // A ruler lies directly above its section. With a section top of 60 and a ruler height of 30
    // it covers y 30 to 59; y 44 is the upper half and 45 the lower. ArrangementButtonDown sets
    // the cursor from the upper half and the range from the lower one.
    const ViewLayoutResult* L = LayoutOf(pi);
    if (!L || L->rulerHeight <= 0) return 0;
    for (int32_t s = 0; s < std::min(L->sectionCount, Sections(pi)); ++s) {
        TrackDisplay* d = RulerOwner(pi, s);
        if (!d) continue;
        const int32_t bottom = L->sections[s].top, top = bottom - L->rulerHeight;
        if (y < top || y >= bottom || x < d->td_Left || x > d->td_Left + d->td_Width) continue;
        if (section) *section = s;
        if (display) *display = d;
        return y < top + L->rulerHeight / 2 ? 1 : 2;
    }
    return 0;
}

bool OnSplitter(ProjektInfo* pi, int32_t y) {
    const ViewLayoutResult* L = LayoutOf(pi);
    if (!L || L->sectionCount < 2) return false;
    // The line to grab is two pixels high and sits at the top of the second section's ruler, not
    // at the top of its tracks.
    const int32_t split = L->sections[1].top - L->rulerHeight;
    return y >= split && y <= split + 1;
}

// The head zone: left of a track's display in section 0. Returns the track, or -1;
// `border` gets the border index (n > 0: the border above track n; 0 none).
int32_t HeadZone(ProjektInfo* pi, int32_t x, int32_t y, int32_t* border) {
    *border = 0;
    if (!IsVirtualProject(pi) || ActsAsWave(pi) || !SectionHasTrackHeads(pi, 0)) return -1;
    const int32_t first = std::max(0, pi->pi_VisibleStartChannels[0]);
    const int32_t end = std::min(pi->pi_VisibleEndChannels[0], TrackCount(pi));
    for (int32_t i = first; i < end; ++i) {
        const TrackDisplay& d = TrackAt(pi, i)->si_Displays[0];
        // The zone ends 3 pixels left of the display and reaches 3 pixels over the track's top and
        // bottom. For track 2 with top 100 and height 50, y 102 gives border 2, y 149 border 3 and
        // y 120 none. Where neighbours overlap the first one wins, but both name the same border.
        // The top of track 0 and the bottom of the last track have none.
        if (d.td_Height <= 0 || x > d.td_Left - 3 || x < 0) continue;
        if (y < d.td_Top - 3 || y > d.td_Top + d.td_Height + 3) continue;
        if (y < d.td_Top + 3 && i > 0) *border = i;
        else if (y > d.td_Top + d.td_Height - 3 && i + 1 < TrackCount(pi)) *border = i + 1;
        return i;
    }
    return -1;
}

// This wrapper and the next two do nothing while their hook is not installed.
void RedrawRulers(ProjektInfo* pi, int changed) {
    if (GetViewHooks().drawTimeRulers) GetViewHooks().drawTimeRulers(pi, changed);
}
void NotifyRanges(ProjektInfo* pi) {
    if (GetViewHooks().notifyRangeListChanged) GetViewHooks().notifyRangeListChanged(pi);
}
void ShowPosition(ProjektInfo* pi, int32_t p) {
    if (GetViewHooks().showPositionInTimeDisplays) GetViewHooks().showPositionInTimeDisplays(pi, 0, p);
}
// Here a missing hook is not skipped: RelocatePlay is called directly, so playback follows a new
// cursor either way.
void Relocate(ProjektInfo* pi) {
    if (GetViewHooks().relocatePlay) GetViewHooks().relocatePlay(pi, 0);
    else RelocatePlay(pi, 0);
}

// The cursor is kept as a range whose two ends meet, so one record serves both.
bool IsCursorRange(const RangeInfo& r) { return r.ri_Left == r.ri_Right; }

// Takes the tracks in order and the objects in list order. `track` is written when an object is
// found and left alone otherwise.
PlayListEntry* FirstSelectedObject(ProjektInfo* pi, int32_t* track) {
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i)
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT && (o->ple_Flags & PLE_SELECTED)) {
                if (track) *track = i;
                return o;
            }
    return nullptr;
}

// ---- Ruler gestures -----------------------------------------------------------------

void ArmRulerZoom(ProjektInfo* pi, TrackDisplay* d, int32_t y) {
    PointerGestureState& g = PointerGesture();
    // A non-zero option 1 turns the ruler zoom off: the function returns before a start height is
    // set, and RulerZoomStep reads a height of 0 as not armed.
    if (Option(1, 0) != 0 || !d) return;
    TrackDisplay* s = SectionDisplay(pi, d->td_Section);
    g.pg_ZoomStartWidth = s ? s->td_VisibleEnd - s->td_VisibleStart : d->td_VisibleEnd - d->td_VisibleStart;
    // At least 1, because 0 stands for no armed zoom.
    g.pg_ZoomStartY = std::max(1, y);
}

// Picks the position the zoom is centred on: the sample under the pointer while the ruler is
// scrolled with Alt, the right end while a range is drawn, and the left end for the cursor and for
// markers.
int32_t ZoomAnchor(ProjektInfo* pi, int32_t x) {
    const PointerGestureState& g = PointerGesture();
    if (g.pg_RulerDragKind & RDK_SCROLL) return PixelToSample(g.pg_RulerDisplay, x);
    if (g.pg_RulerDragKind & RDK_RANGE) return pi->pi_RangeInfo.ri_Right;
    return pi->pi_RangeInfo.ri_Left;
}

// A zoom by the mouse is told on with the range the section now shows.
void TellMouseZoom(ProjektInfo* pi, int32_t section) {
    const TrackDisplay* sd = SectionDisplay(pi, section);
    if (sd && GetViewHooks().rangeZoomedWithMouse)
        GetViewHooks().rangeZoomedWithMouse(pi, sd->td_VisibleStart, sd->td_VisibleEnd);
}

// ZoomAtPosition is given no section, so the ruler's section has to be made active first. Without
// a ruler display there is nothing to zoom and the call does nothing.
void SetSectionWidth(ProjektInfo* pi, int32_t width, int32_t anchor) {
    PointerGestureState& g = PointerGesture();
    if (!g.pg_RulerDisplay) return;
    SetActiveDisplay(pi, g.pg_RulerDisplay->td_Section);
    // The gesture's width becomes the global zoom width, applied around the anchor.
    ZoomWidth().width = width;
    ZoomWidth().flags |= kZoomWidthPending;
    ZoomAtPosition(pi, anchor, nullptr);
    TellMouseZoom(pi, g.pg_RulerDisplay->td_Section);
}

// The ruler zoom of a move: true when it took the move.
bool RulerZoomStep(ProjektInfo* pi, int32_t x, int32_t y) {
    PointerGestureState& g = PointerGesture();
    if (g.pg_ZoomStartY == 0) return false;
    const int32_t d = std::abs(y - g.pg_ZoomStartY);
    // The first 20 pixels of vertical travel do not zoom, so that a sideways drag may waver.
    // Coming back into that band after a zoom restores the starting width once and clears
    // RDK_ZOOMED; the next moves then reach the range, cursor or marker drag again.
    if (d <= 20) {
        if (!(g.pg_RulerDragKind & RDK_ZOOMED)) return false;
        SetSectionWidth(pi, g.pg_ZoomStartWidth, ZoomAnchor(pi, x));
        g.pg_RulerDragKind &= ~RDK_ZOOMED;
        return true;
    }
    // Past the band the width changes in steps of 4 pixels. At 40 pixels above the press there are
    // 5 steps, s is 20 and the width doubles; at 40 pixels below it halves. Working from the width
    // at the press keeps rounding from adding up over many moves.
    const int32_t steps = (d - 20) / 4;
    int32_t s = 4 * steps;
    if (y > g.pg_ZoomStartY) s = -s;
    const double width = g.pg_ZoomStartWidth * std::pow(2.0, 0.05 * s);
    // At least 32 samples and at most the project's length. The inner max keeps the clamp's bounds
    // in order for projects shorter than 32 samples.
    const int32_t w = static_cast<int32_t>(std::clamp<double>(std::llround(width), 32.0, std::max(32, pi->pi_Length)));
    SetSectionWidth(pi, w, ZoomAnchor(pi, x));
    g.pg_RulerDragKind |= RDK_ZOOMED;
    return true;
}

// ---- Splitter and track borders -----------------------------------------------------

void DragTrackBorder(ProjektInfo* pi, int32_t border, int32_t y) {
    // A border at or past the end of the scrollable tracks cannot be dragged, nor can the one
    // above track 0.
    if (border <= 0 || border >= TrackCount(pi) || border >= GetScrollableTrackEnd(pi)) return;
    int32_t upper = border - 1, lower = border;
    while (upper >= 0 && TrackHeightValue(TrackAt(pi, upper), 0) < -1) --upper;
    while (lower < TrackCount(pi) && TrackHeightValue(TrackAt(pi, lower), 0) < -1) ++lower;
    // Tracks whose height value is below -1 were stepped over on both sides, so the drag works on
    // the nearest pair around the border that takes part. Without such a pair nothing is resized.
    if (upper < 0 || lower >= TrackCount(pi)) return;
    SampleInfo* u = TrackAt(pi, upper);
    SampleInfo* l = TrackAt(pi, lower);
    const TrackDisplay& du = u->si_Displays[0];
    const TrackDisplay& dl = l->si_Displays[0];
    const int32_t edge = dl.td_Top;
    if (OldTrackSpacing()) {
        // With the old spacing the two tracks share their summed weight, so the tracks around them
        // keep theirs. Two tracks of weight 0x8000 and 100 pixels each, with the pointer 50 pixels
        // below the upper one's top, give 65536 * 50 / 200 = 16384 for the upper and 49152 for the
        // lower. The clamp leaves both at least 1.
        if (y >= edge - du.td_Height * 4 / 5 && y <= edge + dl.td_Height * 4 / 5) {
            auto weight = [](int32_t v) { return v < 1 ? 0x8000 : v; };
            const int64_t sum = weight(TrackHeightValue(u, 0)) + weight(TrackHeightValue(l, 0));
            const int64_t total = std::max(1, du.td_Height + dl.td_Height);
            const int64_t a = std::clamp<int64_t>(sum * (y - du.td_Top) / total, 1, sum - 1);
            TrackHeightValue(u, 0) = static_cast<int32_t>(a);
            TrackHeightValue(l, 0) = static_cast<int32_t>(sum - a);
        } else if (y < edge) {
            // Beyond four fifths of a neighbour the drag drops tracks from view instead: the first
            // one when pulled upwards, the last one when pulled downwards. The checks keep at
            // least two tracks visible and both sides of the dragged border among them.
            if (pi->pi_VisibleStartChannels[0] + 1 < border &&
                pi->pi_VisibleEndChannels[0] - pi->pi_VisibleStartChannels[0] > 2)
                ++pi->pi_VisibleStartChannels[0];
        } else if (pi->pi_VisibleEndChannels[0] - 1 > border &&
                   pi->pi_VisibleEndChannels[0] - pi->pi_VisibleStartChannels[0] > 2) {
            --pi->pi_VisibleEndChannels[0];
        }
    } else if (y - du.td_Top >= 5) {
        // In the newer spacing the upper track alone changes. Its value is its pixel height in
        // units of the section's track height, with 0x8000 as one: 120 pixels at a unit of 60 give
        // 0x10000. The 64-bit product avoids an overflow.
        const int32_t unit = std::max(1, SectionTrackHeight(pi, 0) > 0 ? SectionTrackHeight(pi, 0) : du.td_Height);
        TrackHeightValue(u, 0) = static_cast<int32_t>(static_cast<int64_t>(y - du.td_Top) * 0x8000 / unit);
    }
    UpdateProjectWindow(pi, 1);
}

// ---- Markers ------------------------------------------------------------------------

bool IsRangeMarker(const MarkerListEntry* m) { return m && m->mle_End > m->mle_Start; }

// Ends the gesture that DragMarker or DragTempo carried on. The order matters for a moved marker:
// the list is sorted first, then the tempo map is rebuilt, and then the MIDI objects are placed by
// the new map. A range marker has nothing to finish, as it is not dragged.
void FinishMarkerDrag(ProjektInfo* pi) {
    PointerGestureState& g = PointerGesture();
    MarkerListEntry* m = g.pg_Marker;
    g.pg_Marker = nullptr;
    if (!m || IsRangeMarker(m)) return;
    // Without the list lock the marker stays where it was in the list (the refusal is
    // shown) and the tempo map is left as it was.
    if (g.pg_MarkerMoved && !ResortCursor(pi, m, 0)) g.pg_MarkerMoved = false;
    if (g.pg_MarkerMoved) {
        // A tempo marker moves the objects to their musical positions (Alt: they keep
        // their times).
        if ((m->mle_Flags & 0x100) && GetObjectOpsHooks().updateTempoMap) GetObjectOpsHooks().updateTempoMap(pi);
        if ((m->mle_Flags & 0x100) && !Alt()) ApplyMusicalPositions(pi);
    }
    // This also runs for a marker that was clicked but not moved. While stopped the cursor goes to
    // the marker, during playback the play position is relocated, and a running recording is left
    // alone.
    if (!Playing()) SetCursorPosition(pi, m->mle_Start, 3, -1);
    else if (!Recording(pi)) Relocate(pi);
    if (g.pg_MarkerMoved) {
        // The undo state is created after the marker, the map and the objects have reached their
        // final places.
        CreateUndoProjekt(pi, 586, 0, 0);
        RedrawRulers(pi, 1);
        if (IsVirtualProject(pi)) ++pi->pi_Changed, CountProjectChange(pi);
        if (GetObjectEditHooks().renumberCdMarkers) GetObjectEditHooks().renumberCdMarkers(pi);
    }
    ShowPosition(pi, m->mle_Start);
    NotifyMarkerChanged(pi, m, 4);
}

// ---- Scroll bars --------------------------------------------------------------------

struct HBarGeometry {
    // `usable` and `length` start at 1 because both serve as divisors.
    int32_t left = 0, right = 0, usable = 1, length = 1, from = 0, to = 0;
};
// 16 pixels are taken from the usable width and added to the slider's right end, so the slider
// stays wide enough to grab at high zoom. A bar at 0 with width 216 and a length of 1000 samples
// has 200 usable pixels; a view of 250 to 500 gives a slider from 50 to 116.
HBarGeometry HorizontalBar(ProjektInfo* pi, int32_t s) {
    HBarGeometry b;
    const TrackDisplay& bar = pi->pi_TrackDisplays[3 + s];
    TrackDisplay* d = RulerOwner(pi, s);
    b.left = bar.td_Left;
    b.right = bar.td_Left + bar.td_Width;
    b.usable = std::max(1, bar.td_Width - 16);
    // An empty project gets a nominal length, which also keeps the division in `px` valid.
    b.length = pi->pi_Length > 0 ? pi->pi_Length : 16000;
    auto px = [&](int64_t pos) {
        return b.left + static_cast<int32_t>(std::clamp<int64_t>(pos, 0, b.length) * b.usable / b.length);
    };
    if (d) b.from = px(d->td_VisibleStart), b.to = px(d->td_VisibleEnd) + 16;
    return b;
}
// Right and bottom edges are exclusive, and a bar of 2 pixels or less in either direction counts
// as absent.
bool InBar(const TrackDisplay& bar, int32_t x, int32_t y) {
    return bar.td_Width > 2 && bar.td_Height > 2 && x >= bar.td_Left && x < bar.td_Left + bar.td_Width &&
           y >= bar.td_Top && y < bar.td_Top + bar.td_Height;
}

}  // namespace

// One state is shared by the views, since there is one pointer and one gesture at a time. A left
// press replaces it, the moves and the release read it, and pg_Project and pg_Source tell which
// project it belongs to.
PointerGestureState& PointerGesture() {
    static PointerGestureState g;
    return g;
}

uint32_t LastScrollBarGestureEnd() { return g_lastScrollBarEnd; }

// ---- Scroll bars --------------------------------------------------------------------

int ScrollBarButtonDown(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keys, bool right) {
    if (!pi) return 0;
    PointerGestureState& g = PointerGesture();
    // Tests the bars section by section. A grabbed slider leaves its section, kind and anchors in
    // the gesture for DragScrollBar; a section of -1 means the press was used up at once and moves
    // must not drag.
    for (int32_t s = 0; s < Sections(pi); ++s) {
        const TrackDisplay& hbar = pi->pi_TrackDisplays[3 + s];
        if (InBar(hbar, x, y)) {
            SetActiveDisplay(pi, s);
            const HBarGeometry b = HorizontalBar(pi, s);
            TrackDisplay* d = SectionDisplay(pi, s);
            if (!d) return 1;
            g.pg_ScrollSection = s;
            g.pg_ScrollVertical = false;
            // The pointer and the visible range at the press. DragScrollBar works from these
            // rather than from the last move, so rounding does not add up and moving back restores
            // the view.
            g.pg_ScrollAnchorX = x;
            g.pg_ScrollAnchorStart = d->td_VisibleStart;
            g.pg_ScrollAnchorEnd = d->td_VisibleEnd;
            // The grab zones at the slider's ends shrink from 5 to 3 pixels when it is narrower
            // than 24, which leaves some middle for moving it.
            const int32_t edge = b.to - b.from < 24 ? 3 : 5;
            // With the right button a press beside the slider jumps to an object border, and one
            // within 3 pixels of an end takes kind 3 or 4, the ends DragScrollBar can zoom
            // symmetrically. A slider under 8 pixels or a press in its middle starts nothing.
            if (right) {
                if (x < b.from - 1) MoveToObjectBorderLeft(pi, 0), g.pg_ScrollSection = -1;
                else if (x > b.to + 1) MoveToObjectBorderRight(pi, 0), g.pg_ScrollSection = -1;
                else if (b.to - b.from >= 8 && x <= b.from + 3) g.pg_ScrollKind = 3;
                else if (b.to - b.from >= 8 && x >= b.to - 3) g.pg_ScrollKind = 4;
                else g.pg_ScrollSection = -1;
                return 1;
            }
            if (x < b.from - 1) {
                // A press beside the slider scrolls by one step and starts the repeat. The section
                // becomes -1 so that moves are not taken for a slider drag.
                g.pg_ScrollSection = -1;
                ScrollStepLeft(pi, 0, 0);
                StartScrollRepeat(pi, 1);
            } else if (x > b.to + 1) {
                g.pg_ScrollSection = -1;
                ScrollStepRight(pi, 0, 0);
                StartScrollRepeat(pi, 2);
            } else if (x < b.from + edge) {
                // Kinds 1 and 2 move the left or the right end of the view and so zoom it; kind 0
                // moves the view at its width.
                g.pg_ScrollKind = 1;
            } else if (x > b.to - edge) {
                g.pg_ScrollKind = 2;
            } else {
                g.pg_ScrollKind = 0;
            }
            (void)keys;
            return 1;
        }
        const TrackDisplay& vbar = pi->pi_TrackDisplays[s];
        if (!right && InBar(vbar, x, y)) {
            SetActiveDisplay(pi, s);
            // In a wave view the vertical bar moves the value window, and a press anywhere in it
            // starts the drag.
            if (ActsAsWave(pi)) {
                g.pg_ScrollSection = s;
                g.pg_ScrollVertical = true;
                g.pg_ScrollKind = 0;
                g.pg_ScrollAnchorY = y;
                return 1;
            }
            const int32_t first = GetFirstScrollableTrack(pi), end = GetScrollableTrackEnd(pi), n = end - first;
            const int32_t H = std::max(1, vbar.td_Height);
            const int32_t a = pi->pi_VisibleStartChannels[s] - first, e = pi->pi_VisibleEndChannels[s] - first;
            // The thumb covers the visible tracks counted from the first scrollable one. With 10
            // scrollable tracks, tracks 2 to 5 visible (end exclusive) and a bar 200 high, it runs
            // from 40 to 100 below the bar's top. Without scrollable tracks it fills the bar.
            const int32_t from = vbar.td_Top + (n > 0 ? a * H / n : 0), to = vbar.td_Top + (n > 0 ? e * H / n : H);
            if (y < from) VerticalSectionUp(pi, 1);
            else if (y > to) VerticalSectionDown(pi, 1);
            else {
                g.pg_ScrollSection = s;
                g.pg_ScrollVertical = true;
                g.pg_ScrollKind = 0;
                g.pg_ScrollAnchorY = y;
                g.pg_ScrollAnchorStart = pi->pi_VisibleStartChannels[s];
                g.pg_ScrollAnchorEnd = pi->pi_VisibleEndChannels[s];
            }
            return 1;
        }
    }
    return 0;
}

// Carries on what ScrollBarButtonDown grabbed. The wave value window moves step by step from the
// last pointer height, while tracks and time are worked out from the anchors of the press.
void DragScrollBar(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keys) {
    PointerGestureState& g = PointerGesture();
    if (!pi || g.pg_ScrollSection < 0) return;
    const int32_t s = g.pg_ScrollSection;
    if (g.pg_ScrollVertical) {
        if (ActsAsWave(pi)) {
            // The value window moves by the value step of the pointer, inside the sample's range.
            SampleInfo* t = TrackAt(pi, 0);
            TrackDisplay* d = SectionDisplay(pi, s);
            const TrackDisplay& bar = pi->pi_TrackDisplays[s];
            if (!t || !d || bar.td_Height <= 0) return;
            const double range = static_cast<double>(t->si_MaxValue) - t->si_MinValue;
            // The bar's full height stands for the sample's full value range, and moving down
            // lowers both ends.
            const double dv = (y - g.pg_ScrollAnchorY) * range / bar.td_Height;
            double top = d->td_TopValue - dv, bottom = d->td_BottomValue - dv;
            // When one end would pass the sample's limit, the excess is taken from both ends, so
            // the window keeps its height instead of being squeezed.
            if (top > t->si_MaxValue) bottom -= top - t->si_MaxValue, top = t->si_MaxValue;
            if (bottom < t->si_MinValue) top += t->si_MinValue - bottom, bottom = t->si_MinValue;
            d->td_TopValue = static_cast<float>(top);
            d->td_BottomValue = static_cast<float>(bottom);
            // The step was relative to the last move, so the anchor has to follow or the same
            // distance would be applied again.
            g.pg_ScrollAnchorY = y;
            ApplyDisplayView(pi, s, (keys & MOUSE_SHIFT) ? 1 : 0, 0);
            UpdateDisplays(pi);
            return;
        }
        const int32_t first = GetFirstScrollableTrack(pi), end = GetScrollableTrackEnd(pi), n = end - first;
        const TrackDisplay& bar = pi->pi_TrackDisplays[s];
        if (n <= 0 || bar.td_Height <= 0) return;
        const int32_t span = g.pg_ScrollAnchorEnd - g.pg_ScrollAnchorStart;
        const int32_t dt = (y - g.pg_ScrollAnchorY) * n / bar.td_Height;
        // The number of visible tracks stays as it was at the press. The start stops where the
        // last scrollable track closes the window, or at the first track when the window holds
        // more than there are.
        const int32_t a = std::clamp(g.pg_ScrollAnchorStart + dt, first, std::max(first, end - span));
        if (a != pi->pi_VisibleStartChannels[s]) {
            pi->pi_VisibleStartChannels[s] = a;
            pi->pi_VisibleEndChannels[s] = a + span;
            UpdateProjectWindow(pi, 1);
        }
        return;
    }
    const HBarGeometry b = HorizontalBar(pi, s);
    TrackDisplay* d = SectionDisplay(pi, s);
    if (!d) return;
    // Converts bar pixels to samples in 64 bits: 10 pixels in a bar with 200 usable pixels for
    // 1000 samples move the view by 50.
    const int64_t delta = static_cast<int64_t>(x - g.pg_ScrollAnchorX) * b.length / b.usable;
    const int64_t S = g.pg_ScrollAnchorStart, E = g.pg_ScrollAnchorEnd, width = E - S;
    int64_t ns = S, ne = E;
    switch (g.pg_ScrollKind) {
        case 0:
            ns = std::clamp<int64_t>(S + delta, 0, std::max<int64_t>(0, b.length - width));
            ne = ns + width;
            break;
        // The moved end stops 8 samples before the other one, so the view cannot become empty or
        // turn over.
        case 1: ns = std::clamp<int64_t>(S + delta, 0, std::max<int64_t>(0, E - 8)); break;
        case 2: ne = std::clamp<int64_t>(E + delta, S + 8, b.length); break;
        default:
            if (Option(23, 0) != 0) {
                // Symmetric zoom bars: the other edge mirrors the grabbed one around the
                // window's centre (around the range start with Ctrl).
                const int64_t centre = (keys & MOUSE_CTRL) ? pi->pi_RangeInfo.ri_Left : (S + E) / 2;
                const int64_t edge = g.pg_ScrollKind == 3 ? S + delta : E + delta;
                // For a view of 100 to 300 whose left end is pulled to 120, the centre is 200,
                // half is 80 and the view becomes 120 to 280. The minimum of 4 on each side
                // prevents an empty view.
                const int64_t half = std::max<int64_t>(4, std::abs(centre - edge));
                ns = std::max<int64_t>(0, centre - half);
                ne = std::min<int64_t>(b.length, centre + half);
            } else if (g.pg_ScrollKind == 3) {
                ns = std::clamp<int64_t>(S + delta, 0, std::max<int64_t>(0, E - 8));
            } else {
                ne = std::clamp<int64_t>(E + delta, S + 8, b.length);
            }
            break;
    }
    // Many small moves fall on the same samples; returning here saves a redraw for them.
    if (ns == d->td_VisibleStart && ne == d->td_VisibleEnd) return;
    d->td_VisibleStart = static_cast<int32_t>(ns);
    d->td_VisibleEnd = static_cast<int32_t>(ne);
    ApplyDisplayView(pi, s, (keys & MOUSE_SHIFT) ? 1 : 0, 0);
    UpdateDisplays(pi);
}

// Also called on a right-button release with no drag under way, when it just resets the state. The
// time is noted for horizontal sliders alone, because it tells the playback following that the
// user moved the time view.
void EndScrollBarDrag(ProjektInfo*) {
    PointerGestureState& g = PointerGesture();
    if (g.pg_ScrollSection >= 0 && !g.pg_ScrollVertical) g_lastScrollBarEnd = pw::ClockNow();
    g.pg_ScrollSection = -1;
    GetViewCursorState().scrollDragKind = 0;
}

// ---- Splitter -----------------------------------------------------------------------

bool DragSectionSplitter(ProjektInfo* pi, int32_t y) {
    const ViewLayoutResult* L = LayoutOf(pi);
    pw::HWND view = ProjectViewWindow(pi);
    if (!L || !view || L->sectionCount < 2) return false;
    pw::RECT c{};
    pw::GetClientRect(view, &c);
    const int32_t H = c.bottom - c.top;
    if (H <= 0) return false;
    // The split is kept in whole percent between 10 and 90. At y 150 in a view 400 high it is 37,
    // so the first section gets 148 pixels.
    const int32_t p = std::clamp((y - c.top) * 100 / H, 10, 90);
    const int32_t first = H * p / 100, second = H - first, bar = 2 * std::max(1, L->bottomBar);
    // A split that leaves either part less than twice the bottom bar's height is refused. An
    // unchanged percentage also returns false, which avoids a needless redraw.
    if (p == SectionSplitPercent() || first < bar || second < bar) return false;
    SectionSplitPercent() = p;
    UpdateProjectWindow(pi, 1);
    return true;
}

// ---- CD tracks ----------------------------------------------------------------------

// A range press on the first track grabs the CD track under it: with Ctrl in the upper
// half, or with any range press while the CD arrange mode (33583) is on.
bool IsCdTrackGrab(ProjektInfo* pi, uint32_t keys, int32_t x, int32_t y) {
    if (!pi || TrackFromPoint(pi, x, y) != 0) return false;
    const bool arrangeMode = (pi->pi_TrackDisplays[0].td_Flags & 0x8000) != 0;
    if (!arrangeMode && !IsUpperHalfCtrlClick(pi, keys, x, y)) return false;
    // Flag 0x200 marks the markers that begin a CD track. Without one there is nothing to grab and
    // the press stays an ordinary range press.
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m; m = NextOf(m))
        if (m->mle_Flags & 0x200) return true;
    return false;
}

// The track runs from the last 0x200 marker at or before p to the next one after it. With markers
// at 0, 500 and 900, p 600 selects 500 to 900 and p 950 selects 900 to the end of the objects.
// Scanning the whole list makes its order irrelevant. Returns false when p lies before the first
// such marker.
bool GrabCdTrackRange(ProjektInfo* pi, int32_t p) {
    int32_t start = -1, end = -1;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m; m = NextOf(m)) {
        if (!(m->mle_Flags & 0x200)) continue;
        if (m->mle_Start <= p) start = std::max(start, m->mle_Start);
        else end = end < 0 ? m->mle_Start : std::min(end, m->mle_Start);
    }
    if (start < 0) return false;
    if (end < 0) end = std::max(GetObjectsEnd(pi, 0), start);
    RangeInfo r = pi->pi_RangeInfo;
    r.ri_Left = start;
    r.ri_Right = end;
    SetMarkedRange(pi, &pi->pi_RangeInfo, r, 1);
    return true;
}

// ---- The range gesture --------------------------------------------------------------

void RangeButtonDown(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keys) {
    if (!pi) return;
    PointerGestureState& g = PointerGesture();
    // A y of -1 marks a press passed on from a ruler. The ruler's display is used then, and
    // neither a value nor a track is read from the point.
    const bool ruler = y == -1;
    // The drawing modes of wave projects draw samples instead.
    if (DrawingMode(pi) && !ruler) {
        if (!Recording(pi)) BeginWaveDrawing(pi, x, y);
        return;
    }
    if (Recording(pi)) return;
    g.pg_RangeDown = true;
    g.pg_EdgeMode = 0;
    TrackDisplay* d = ruler ? g.pg_RulerDisplay : TrackDisplayFromPoint(pi, x, y, nullptr);
    if (!d) return;
    g.pg_RangeDisplay = d;
    g.pg_FromRuler = ruler;
    int32_t p = PixelToSample(d, x);
    g.pg_LastPosition = p;
    g.pg_DownPosition = p;
    double v = 0;
    int32_t t = -1;
    if (!ruler) {
        v = PixelToValue(d, y);
        t = TrackFromPoint(pi, x, y);
        if (t >= 0) SetCurrentTrack(pi, t, 0, 1);
    }
    g.pg_RangeDrag = true;
    g.pg_Project = pi;
    pi->pi_CurrentMarker = nullptr;
    // The range is saved before anything changes it. The first click of a double click collapses
    // the range to a cursor, and ArrangementDoubleClick needs the saved copy to bring it back.
    PushRangeHistory(pi);
    SaveRangeAtButtonDown(pi);
    g.pg_DownTime = pw::ClockNow();
    RangeInfo r = pi->pi_RangeInfo;
    // The ends are ordered here because DragRange may leave them crossed while a drag runs.
    const int32_t lo = std::min(r.ri_Left, r.ri_Right), hi = std::max(r.ri_Left, r.ri_Right);
    const int32_t vTop = std::max(r.ri_Top, r.ri_Bottom), vBottom = std::min(r.ri_Top, r.ri_Bottom);
    bool inside;
    if (IsVirtualProject(pi) && !ActsAsWave(pi)) {
        // In an arrangement both edges are outside, in a wave the left one is inside. A negative
        // start channel means the range is not tied to tracks, so it matches whichever track was
        // pressed.
        inside = lo < p && p < hi;
        if (inside && !ruler) {
            const bool tracks = r.ri_StartChannel < 0 || (t >= r.ri_StartChannel && t <= r.ri_EndChannel);
            inside = tracks && v > vBottom && v < vTop;
        }
    } else {
        inside = lo <= p && p < hi && (ruler || (v >= vBottom && v <= vTop));
    }
    if (!Legacy() && (std::abs(x - SampleToPixel(d, lo)) <= 10 || std::abs(x - SampleToPixel(d, hi)) <= 10))
        g.pg_ShiftSeen = false;
    if (!ruler && IsCdTrackGrab(pi, keys, x, y) && GrabCdTrackRange(pi, p)) {
        g.pg_CdGrab = true;
        // The offset keeps the CD track from jumping to the pointer when the drag starts, and the
        // old start is what the release hands on together with the new one.
        g.pg_CdOffset = p - pi->pi_RangeInfo.ri_Left;
        g.pg_CdStart = pi->pi_RangeInfo.ri_Left;
        g.pg_DownInside = true;
        RedrawRulers(pi, 1);
        return;
    }
    if (IsKeyboardScrubActive() && Playing()) {
        // While a scrub is playing the left button sets the range start;
        // ArrangementRightButtonDown sets its end in the same way.
        ScrubSetRangeStart(pi, p);
        return;
    }
    if (inside) {
        // Nothing is changed yet. DragRange decides whether the range is moved or redrawn, and
        // RangeButtonUp turns a mere click into a cursor.
        g.pg_DownInside = true;
        return;
    }
    // Shift pulls the nearer end to the press. With a range of 100 to 200, a press at 50 gives 50
    // to 200, and pg_ExtendStart makes DragRange go on with the left end.
    if ((keys & MOUSE_SHIFT) && (p > hi || p < lo)) {
        g.pg_ShiftExtend = true;
        if (IsCursorRange(r) && ActsAsWave(pi)) {
            // A wave cursor has equal top and bottom values, so extending it would give a range
            // without height; it takes the sample's full value range instead.
            if (SampleInfo* first = TrackAt(pi, 0)) r.ri_Top = first->si_MaxValue, r.ri_Bottom = first->si_MinValue;
        }
        r.ri_Left = lo, r.ri_Right = hi;
        if (p > hi) {
            r.ri_Right = p;
        } else {
            r.ri_Left = p;
            g.pg_ExtendStart = true;
        }
        FillRangeTracks(pi, &r);
        SetMarkedRange(pi, &pi->pi_RangeInfo, r, 1);
        Relocate(pi);
        NotifyRanges(pi);
        RedrawRulers(pi, 1);
        return;
    }
    // A new cursor at the press.
    const bool wasCursor = IsCursorRange(r);
    // Snapping waits until here because the tests above need the true pointer position.
    if (ProjectSnap(pi).flags & 1) p = SnapPosition(pi, d, p, 0);
    r.ri_Left = r.ri_Right = p;
    if (ActsAsWave(pi)) {
        r.ri_Top = r.ri_Bottom = static_cast<int32_t>(v);
    } else {
        r.ri_Top = kNoTop;
        r.ri_Bottom = kNoBottom;
    }
    r.ri_StartChannel = r.ri_EndChannel = -1;
    if (!ruler && t >= 0 && !ActsAsWave(pi)) r.ri_StartChannel = r.ri_EndChannel = t;
    g.pg_LastPosition = p;
    SetMarkedRange(pi, &pi->pi_RangeInfo, r, 1);
    Relocate(pi);
    // Rulers are redrawn when a real range has vanished; a cursor that just moved does not need
    // it.
    if (!wasCursor) RedrawRulers(pi, 1);
    NotifyPlayPositionSet(pi, p, 0);
}

// Works in the way the press was sorted: a CD track moves at its length, a press outside the range
// stretches one end, a press inside with Shift moves the range, and one inside without Shift waits
// until the pointer leaves the range.
void DragRange(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keys) {
    PointerGestureState& g = PointerGesture();
    TrackDisplay* d = g.pg_RangeDisplay;
    if (!pi || !d || !g.pg_RangeDrag) return;
    int32_t p = std::clamp(PixelToSample(d, x), 0, pi->pi_Length);
    const bool ruler = g.pg_FromRuler;
    const double v = ruler ? 0 : PixelToValue(d, y);
    const int32_t t = ruler ? -1 : TrackFromPoint(pi, x, y);
    if (keys & MOUSE_SHIFT) g.pg_ShiftSeen = true;
    RangeInfo r = pi->pi_RangeInfo;
    const bool valueRange = ActsAsWave(pi);
    // Widens the track span to take in the pointer's track. It does not shrink again when the
    // pointer comes back.
    auto growTracks = [&] {
        if (ruler || t < 0 || ActsAsWave(pi)) return;
        if (r.ri_StartChannel < 0) r.ri_StartChannel = r.ri_EndChannel = t;
        else r.ri_StartChannel = std::min(r.ri_StartChannel, t), r.ri_EndChannel = std::max(r.ri_EndChannel, t);
    };
    if (g.pg_CdGrab) {
        const int32_t len = r.ri_Right - r.ri_Left;
        // The range keeps its length and stays between 0 and the project's end.
        r.ri_Left = std::clamp(p - g.pg_CdOffset, 0, std::max(0, pi->pi_Length - len));
        r.ri_Right = r.ri_Left + len;
    } else if (!g.pg_DownInside) {
        if (ProjectSnap(pi).flags & 1) p = SnapPosition(pi, d, p, 0);
        if (g.pg_EdgeMode != 3) (g.pg_ExtendStart ? r.ri_Left : r.ri_Right) = p;
        if (g.pg_EdgeMode != 1 && !ruler && valueRange) r.ri_Bottom = static_cast<int32_t>(v);
        growTracks();
        FillRangeTracks(pi, &r);
    } else if (g.pg_ShiftSeen) {
        // The whole range moves with the pointer, never past 0 or the project's end.
        const int32_t len = r.ri_Right - r.ri_Left;
        int32_t delta = p - g.pg_LastPosition;
        // The snap is applied to the range's left end rather than to the pointer, so it is the
        // start that lands on the grid.
        if (ProjectSnap(pi).flags & 1) delta = SnapPosition(pi, d, r.ri_Left + delta, 0) - r.ri_Left;
        int32_t a = r.ri_Left + delta;
        if (a < 0) a = 0;
        if (a + len > pi->pi_Length) a = std::max(0, pi->pi_Length - len);
        r.ri_Left = a;
        r.ri_Right = a + len;
    } else {
        const int32_t lo = std::min(r.ri_Left, r.ri_Right), hi = std::max(r.ri_Left, r.ri_Right);
        if (p < lo) {
            // Leaving to the left: the range runs from the old end to the pointer.
            r.ri_Left = hi;
            // The ends are now crossed on purpose: a range of 100 to 200 left at 80 becomes left
            // 200, right 80. As pg_DownInside is cleared, further moves carry the right end alone,
            // and RangeButtonUp swaps the ends to 80 and 200.
            r.ri_Right = p;
            g.pg_EdgeMode = 1;
            g.pg_DownInside = false;
        } else if (p > hi) {
            r.ri_Right = p;
            g.pg_EdgeMode = 1;
            g.pg_DownInside = false;
        } else if (valueRange && !ruler && (v > std::max(r.ri_Top, r.ri_Bottom) || v < std::min(r.ri_Top, r.ri_Bottom))) {
            // Leaving the value span upwards or downwards raises the top or lowers the bottom and
            // keeps the time ends.
            if (v > std::max(r.ri_Top, r.ri_Bottom)) r.ri_Top = static_cast<int32_t>(v);
            else r.ri_Bottom = static_cast<int32_t>(v);
            g.pg_EdgeMode = 3;
        } else if (!ruler && t >= 0 && r.ri_StartChannel >= 0 && (t < r.ri_StartChannel || t > r.ri_EndChannel)) {
            growTracks();
            g.pg_EdgeMode = 3;
        } else {
            // The position is noted although nothing changed, so that Shift pressed later moves
            // the range from here without a jump.
            g.pg_LastPosition = p;
            return;
        }
    }
    g.pg_LastPosition = p;
    SetMarkedRange(pi, &pi->pi_RangeInfo, r, 1);
    // The range tooltip follows here (ShowRangeInfo).
    NotifyRanges(pi);
}

// Decides between click and drag. A click collapses the range to a cursor; a drag has its ends put
// in order and is kept.
void RangeButtonUp(ProjektInfo* pi, int32_t x, int32_t y) {
    PointerGestureState& g = PointerGesture();
    if (!pi || DrawingMode(pi)) return;
    // A CD-track drag moves the track's material to where the range was dropped.
    if (g.pg_CdGrab) {
        g.pg_CdGrab = false;
        g.pg_RangeDrag = false;
        // The hook gets the old and the new start, which is what it takes to move the material.
        if (GetViewHooks().finishCdTrackDrag) GetViewHooks().finishCdTrackDrag(pi, g.pg_CdStart, pi->pi_RangeInfo.ri_Left);
        UpdateRangeStatus(pi, 1, 0, 0);
        return;
    }
    RangeInfo r = pi->pi_RangeInfo;
    const bool wasCursor = IsCursorRange(r);
    const uint32_t held = pw::ClockNow() - g.pg_DownTime;
    bool click;
    if (Legacy()) {
        // In the classic mode a click must end within 100 ms and 9 pixels sideways; the vertical
        // distance does not count.
        click = !(held > 100 || std::abs(x - g.pg_DownX) > 9);
    } else {
        const bool overDisplay = TrackDisplayFromPoint(pi, x, y, nullptr) != nullptr || g.pg_FromRuler;
        const bool exact = x == g.pg_DownX && y == g.pg_DownY;
        // Otherwise a release on the very pixel of the press is a click however long it was held,
        // and within 100 ms up to 10 pixels in both directions are allowed. A range extended with
        // Shift is not collapsed.
        click = overDisplay && !g.pg_ShiftExtend &&
                ((held <= 100 && std::abs(x - g.pg_DownX) <= 10 && std::abs(y - g.pg_DownY) <= 10) || exact);
    }
    if (click && g.pg_RangeDisplay) {
        PushRangeHistory(pi);
        int32_t c = r.ri_Left;
        // With an unchanged x the cursor goes to the pointer's snapped position, otherwise to the
        // range's left end.
        if (x == g.pg_DownX) {
            c = PixelToSample(g.pg_RangeDisplay, x);
            if (ProjectSnap(pi).flags & 1) c = SnapPosition(pi, g.pg_RangeDisplay, c, 0);
        }
        r.ri_Left = r.ri_Right = c;
        NotifyRanges(pi);
    } else if (r.ri_Left > r.ri_Right) {
        std::swap(r.ri_Left, r.ri_Right);
    }
    if (r.ri_Left != r.ri_Right && r.ri_Top < r.ri_Bottom) std::swap(r.ri_Top, r.ri_Bottom);
    SetMarkedRange(pi, &pi->pi_RangeInfo, r, 1);
    if (!wasCursor && IsCursorRange(r)) RedrawRulers(pi, 1);
    g.pg_RangeDrag = false;
    // The finished range goes into the history as well. A double click in the lower ruler half
    // looks at entry 0 to bring the last range back.
    PushRangeHistory(pi);
    UpdateRangeStatus(pi, 1, 0, 0);
}

// Installed as the object mouse's hook for a click inside an object. The cursor is tied to the
// clicked track, while the value span of the former range stays.
void ClickInObjectBody(ProjektInfo* pi, int32_t x, int32_t y) {
    TrackDisplay* d = TrackDisplayFromPoint(pi, x, y, nullptr);
    if (!pi || !d) return;
    RangeInfo r = pi->pi_RangeInfo;
    int32_t p = PixelToSample(d, x);
    if (ProjectSnap(pi).flags & 1) p = SnapPosition(pi, d, p, 0);
    r.ri_Left = r.ri_Right = p;
    const int32_t t = TrackFromPoint(pi, x, y);
    r.ri_StartChannel = r.ri_EndChannel = t;
    SetMarkedRange(pi, &pi->pi_RangeInfo, r, 1);
    Relocate(pi);
    NotifyPlayPositionSet(pi, p, 0);
}

// ---- Markers ------------------------------------------------------------------------

void DragMarker(ProjektInfo* pi, int32_t x, int32_t, int movedFarEnough) {
    PointerGestureState& g = PointerGesture();
    MarkerListEntry* m = g.pg_Marker;
    TrackDisplay* d = g.pg_RulerDisplay;
    // Range markers, markers used to extend the range with Shift, and markers of a locked project
    // stay where they are.
    if (!pi || !m || !d || IsRangeMarker(m) || g.pg_ShiftExtend || AreMarkersLocked(pi)) return;
    // Alt drops the threshold, so that very small moves are possible.
    if (!movedFarEnough && !Alt()) return;
    int32_t p = PixelToSample(d, x);
    // During a scrub the marker is moved by an offset from its own place instead of jumping to the
    // pointer.
    if (g.pg_ScrubStarted) p = PixelToSample(d, SampleToPixel(d, m->mle_Start) + g.pg_ScrubOffset);
    p = std::clamp(p, d->td_VisibleStart, d->td_VisibleEnd);
    if ((m->mle_Flags & 0xE00) && g.pg_MarkerMoved) {
        // CD markers sit on the CD frame grid (1/75 s).
        const int64_t frame = std::max(1, pi->pi_SampleRate) / 75;
        // At 44100 Hz a frame is 588 samples, so 2000 becomes 1764. Below 75 Hz the frame would be
        // 0, which the check keeps out of the division.
        if (frame > 0) p = static_cast<int32_t>(p / frame * frame);
    }
    if (!Playing() && !IsKeyboardScrubActive()) {
        SetCursorPosition(pi, p, 0, -1);
        Relocate(pi);
    }
    if (p == m->mle_Start) return;
    const int32_t len = m->mle_End - m->mle_Start;
    m->mle_Start = p;
    // A marker's length moves along with it; a negative one counts as 0.
    m->mle_End = p + std::max(0, len);
    // The tempo map follows during the drag, but the objects are moved once, in FinishMarkerDrag.
    if ((m->mle_Flags & 0x100) && GetObjectOpsHooks().updateTempoMap) GetObjectOpsHooks().updateTempoMap(pi);
    g.pg_MarkerMoved = true;
    RedrawRulers(pi, 1);
    NotifyMarkerChanged(pi, m, 5);
    ShowPosition(pi, p);
    // The marker tooltip follows here (ShowMarkerInfo).
}

void DragTempo(ProjektInfo* pi, int32_t y) {
    PointerGestureState& g = PointerGesture();
    MarkerListEntry* m = g.pg_Marker;
    if (!pi || !m || !(g.pg_RulerDragKind & RDK_TEMPO)) return;
    // Four pixels change the tempo by 1, upwards being faster: from 120, a pointer 20 pixels above
    // the press gives 125. Values of 1.0 or less are ignored, so the last valid tempo stays.
    const double tempo = g.pg_TempoStart - (y - g.pg_TempoStartY) / 4.0;
    if (tempo <= 1.0 || tempo == m->mle_Tempo) return;
    m->mle_Tempo = tempo;
    g.pg_MarkerMoved = true;
    if (GetObjectOpsHooks().updateTempoMap) GetObjectOpsHooks().updateTempoMap(pi);
    NotifyMarkerChanged(pi, m, 5);
    UpdateProjectWindow(pi, 1);
}

// ---- Scrubbing ----------------------------------------------------------------------

double ScrubSpeedAt(ProjektInfo* pi, int32_t x, int32_t kind) {
    TrackDisplay* d = SectionDisplay(pi);
    if (!pi || !d) return 0;
    const int32_t play = GetViewHooks().playPosition ? GetViewHooks().playPosition(pi) : -1;
    // Kind 0 measures the distance to the play position: 50 pixels to its right give speed 1, and
    // 100 or more the limit of 2. Without a play position the speed is 1.
    if (kind == 0) {
        if (play < 0) return 1;
        return std::clamp((x - SampleToPixel(d, play)) * 0.02, -2.0, 2.0);
    }
    // Kind 1 measures from the display's centre, or from the play position when option 9 is set. A
    // quarter of the width gives speed 1: in a display 800 wide, 200 pixels give 1 and 400 give 2,
    // negative to the left.
    if (kind == 1) {
        const bool toCursor = Option(9, 0) != 0 && play >= 0;
        const int32_t ref = toCursor ? SampleToPixel(d, play) : d->td_Left + d->td_Width / 2;
        const double s = std::clamp((x - ref) / std::max(1.0, d->td_Width / 4.0), -2.0, 2.0);
        // Close to the reference point the speed is exactly 0, so the scrub can stand still.
        return std::abs(s) < 0.01 ? 0 : s;
    }
    return 1;
}

void ScrubAtPointer(ProjektInfo* pi, int32_t x, int32_t y) {
    // Outside the track displays the speed set last stays in force.
    if (!pi || !TrackDisplayFromPoint(pi, x, y, nullptr)) return;
    SetPlaybackSpeed(ScrubSpeedAt(pi, x, 1));
}

// ---- The entry points ---------------------------------------------------------------

void ArrangementButtonDown(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keys, TrackDisplay* display) {
    if (!pi) return;
    // The zones are tested in a fixed order: splitter, head borders and buttons, scroll bars,
    // markers, rulers and last the track area. The first zone that takes the press returns and
    // leaves its fields in the gesture, which ArrangementPointerMove and ArrangementButtonUp then
    // read. A given `display` skips the zones that belong to the window.
    PointerGestureState& g = PointerGesture();
    if (!display && (keys & MOUSE_RIGHT)) {
        // Both buttons: the right-button gesture ends and the object editor opens on
        // the selected object; no other gesture starts.
        ArrangementRightButtonUp(pi, x, y, keys);
        // Reset after the right-button release, which still needs the old state to end its object
        // drag. pg_BothButtons then makes the moves and the left release do nothing.
        g = PointerGestureState{};
        g.pg_Project = pi;
        g.pg_BothButtons = true;
        int32_t track = -1;
        if (PlayListEntry* o = FirstSelectedObject(pi, &track)) OpenObjectEditor(pi, track, o);
        return;
    }
    // The whole state is replaced, so that no field of an earlier gesture can steer this one.
    g = PointerGestureState{};
    g.pg_Project = pi;
    g.pg_DownX = x, g.pg_DownY = y;
    g.pg_DownTime = pw::ClockNow();
    int32_t border = 0, headTrack = -1;
    if (!display) {
        if (Sections(pi) > 1 && OnSplitter(pi, y)) {
            // -1 stands for the section splitter, a positive number for the border above that
            // track, and 0 for neither.
            g.pg_Splitter = -1;
            return;
        }
        if (const int32_t s = DisplayFromPoint(pi, x, y); s >= 0) SetActiveDisplay(pi, s);
        headTrack = HeadZone(pi, x, y, &border);
        if (headTrack >= 0) {
            SetCurrentTrack(pi, headTrack, 0, 1);
            if (border > 0) {
                g.pg_Splitter = border;
                return;
            }
        }
        if (TrackHeadButtonDown(pi, x, y, static_cast<int32_t>(keys)) || ScrollBarButtonDown(pi, x, y, keys, false))
            return;
        if (Mode(pi) == 0x4000) {
            MarkerListEntry* m = nullptr;
            if (MarkerFromPoint(pi, x, y, 0, 1, &m, nullptr, nullptr, nullptr) && m) {
                // Mode 0x4000 deletes the marker under the pointer. CD numbers and the tempo map
                // are renewed before the change is announced. A press that hits no marker goes on
                // as usual.
                DeleteCursorEntry(pi, m, 0);
                if (GetObjectEditHooks().renumberCdMarkers) GetObjectEditHooks().renumberCdMarkers(pi);
                if (GetObjectOpsHooks().updateTempoMap) GetObjectOpsHooks().updateTempoMap(pi);
                NotifyMarkerChanged(pi, nullptr, 2);
                RedrawRulers(pi, 1);
                return;
            }
        }
    }
    // Markers in the rulers.
    MarkerListEntry* marker = nullptr;
    int32_t markerSection = 0;
    // A hit marker takes the play cursor (not with Shift).
    TrackDisplay* markerDisplay =
        MarkerFromPoint(pi, x, y, (keys & MOUSE_SHIFT) ? 0x4 : 0, 0, &marker, &markerSection, nullptr, display);
    if (!marker) {
        int32_t section = 0;
        TrackDisplay* rd = nullptr;
        if (const int32_t half = RulerHit(pi, x, y, &section, &rd)) {
            if (Recording(pi)) return;
            SetActiveDisplay(pi, section);
            g.pg_RulerDisplay = rd;
            g.pg_RulerSection = section;
            ArmRulerZoom(pi, rd, y);
            if (Alt()) {
                // With Alt the ruler scrolls the section. The returned press touches neither the
                // cursor nor the range.
                g.pg_RulerDragKind = RDK_SCROLL;
                g.pg_ScrollDragX = x;
                return;
            }
            ArmAutoScroll(pi, rd);
            if (half == 2) {
                g.pg_RulerDragKind = RDK_RANGE;
                RangeButtonDown(pi, x, -1, keys);
            } else {
                g.pg_RulerDragKind = RDK_CURSOR;
                SetCursorPosition(pi, std::clamp(PixelToSample(rd, x), 0, pi->pi_Length), 10, section);
                Relocate(pi);
            }
            return;
        }
        // Marks a press in the track area. Ruler presses have returned by now, so a drag out of
        // the window cannot start from them.
        g.pg_Source = pi;
        if (TrackDisplay* d = TrackDisplayFromPoint(pi, x, y, nullptr)) ShowPosition(pi, PixelToSample(d, x));
        if (!display) {
            const int32_t m = Mode(pi);
            if ((m & 0x1000) && IsVirtualProject(pi) && !ActsAsWave(pi)) {
                SplitObjectsAtClick(pi, x, y);
            } else {
                // The zoom mode 0x200 shares the object path below; the flag lets
                // CancelPendingMode end it before its second step.
                if (m == 0x200) g.pg_ZoomGesture = true;
                if (m != 0x200 && RangeMode(pi)) {
                    // In a scrub mode (bit 0x80) the range press is held back here. The block
                    // below makes it when the press lies inside the range, so a press elsewhere
                    // scrubs without losing the range.
                    if (!(m & 0x80)) RangeButtonDown(pi, x, y, keys);
                } else {
                    BeginObjectDrag(pi, x, y, keys);
                    g.pg_ObjectPending = true;
                }
            }
            if ((m & 0x80) && !(keys & (MOUSE_SHIFT | MOUSE_CTRL))) {
                const RangeInfo& r = pi->pi_RangeInfo;
                TrackDisplay* d = TrackDisplayFromPoint(pi, x, y, nullptr);
                if (d && PixelToSample(d, x) >= r.ri_Left && PixelToSample(d, x) < r.ri_Right) {
                    RangeButtonDown(pi, x, y, keys);
                    g.pg_ScrubInRange = true;
                }
                StartKeyboardScrub(pi, 1);
                NoteKeyboardScrub();
            }
            // Reached on a head when neither a border nor one of its buttons took the press.
            if (headTrack >= 0 && border == 0 && GetHeadHooks().beginTrackMove) {
                GetHeadHooks().beginTrackMove(pi, headTrack, x, y);
                g.pg_TrackMove = true;
            }
        }
        return;
    }
    // A marker is grabbed.
    SetActiveDisplay(pi, markerSection);
    // A grabbed marker uses the ruler's display too, so the same gesture can drag it sideways or
    // zoom with vertical travel.
    g.pg_RulerDisplay = markerDisplay;
    g.pg_RulerSection = markerSection;
    g.pg_Marker = marker;
    g.pg_RulerDragKind = RDK_MARKER;
    ArmRulerZoom(pi, markerDisplay, y);
    // A tempo marker keeps the objects' musical positions first.
    const bool tempo = (marker->mle_Flags & 0x100) != 0;
    // Has to happen before the first move, since the drag changes the tempo map the positions are
    // based on.
    if (tempo) StoreMusicalPositions(pi);
    if ((keys & MOUSE_SHIFT) && tempo && !(marker->mle_State & (MLE_STATE_BAR_POSITION | MLE_STATE_METER))) {
        // Shift on a tempo marker: its tempo follows the pointer's height.
        g.pg_RulerDragKind |= RDK_TEMPO;
        g.pg_TempoStart = marker->mle_Tempo;
        g.pg_TempoStartY = y;
    }
    if (!(keys & MOUSE_SHIFT) || (g.pg_RulerDragKind & RDK_TEMPO)) {
        // A range marker hands its span to the range and the gesture ends here: marker, drag kind
        // and zoom are cleared so that moves do not drag it.
        if (IsRangeMarker(marker)) {
            RangeInfo r = pi->pi_RangeInfo;
            r.ri_Left = marker->mle_Start;
            r.ri_Right = marker->mle_End;
            SetMarkedRange(pi, &pi->pi_RangeInfo, r, 1);
            NotifyRanges(pi);
            g.pg_Marker = nullptr;
            g.pg_RulerDragKind = 0;
            g.pg_ZoomStartY = 0;
            return;
        }
    } else {
        // Shift extends the range to the marker.
        RangeInfo r = pi->pi_RangeInfo;
        // With a range of 100 to 200, a marker at 300 gives 100 to 300. A marker at 50 gives 50 to
        // 100: the old start becomes the end.
        if (marker->mle_Start > r.ri_Left) {
            r.ri_Right = marker->mle_Start;
        } else {
            r.ri_Right = r.ri_Left;
            r.ri_Left = marker->mle_Start;
        }
        SetMarkedRange(pi, &pi->pi_RangeInfo, r, 1);
        RedrawRulers(pi, 1);
        NotifyRanges(pi);
        // DragMarker reads this flag too and leaves the marker in place.
        g.pg_ShiftExtend = true;
    }
    if (((keys & MOUSE_CTRL) && !(keys & MOUSE_SHIFT)) || (Mode(pi) & 0x80)) {
        StartKeyboardScrub(pi, 1);
        NoteKeyboardScrub();
        // Set only when the scrub really started, because DragMarker then follows the scrub offset
        // instead of the pointer.
        if (IsKeyboardScrubActive()) g.pg_ScrubStarted = true;
    }
}

int ArrangementButtonUp(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keys, TrackDisplay* display) {
    if (!pi) return 0;
    // Ends the gestures in order of precedence and returns 1 when the release was used. The
    // splitter is copied and cleared before the early returns, so it cannot outlive the button.
    PointerGestureState& g = PointerGesture();
    const int32_t splitter = g.pg_Splitter;
    g.pg_Splitter = 0;
    if (g.pg_BothButtons) return 1;
    if (splitter != 0) return 1;
    if (g.pg_RulerDragKind & RDK_CURSOR) NotifyPlayPositionSet(pi, pi->pi_RangeInfo.ri_Left, 0);
    const int32_t mode = Mode(pi);
    // Drawing into a wave project ends here.
    if (WaveDrawingActive()) EndWaveDrawing(pi);
    NormaliseOpenRanges();
    if (GetViewHooks().passToLinkedEditor) GetViewHooks().passToLinkedEditor(pi);
    // A track move drops the moved track on the track under the pointer.
    if (g.pg_TrackMove || GetMovedTrack(pi) >= 0) {
        g.pg_TrackMove = false;
        DropMovedTrack(pi, x, y);
        EndTrackMove();
        return 1;
    }
    if (g.pg_ScrollSection >= 0) {
        EndScrollBarDrag(pi);
        g.pg_RangeDrag = false;
        return 1;
    }
    if (IsHeadDragActive()) {
        EndControlDrag(pi);
        g.pg_RangeDrag = false;
        return 1;
    }
    // A range dragged out of its window is dropped here on the target project or the main
    // frame's empty area.
    if (g.pg_DragOut) {
        // Cleared before the drop, so that an ArrangementCaptureLost arriving during it finds no
        // drag-out to cancel.
        g.pg_DragOut = false;
        g.pg_RangeDown = false;
        g.pg_RangeDrag = false;
        EndRangeDragOut(g.pg_Source ? g.pg_Source : pi, 0);
        return 1;
    }
    int consumed = 0;
    if (g.pg_Marker) {
        FinishMarkerDrag(pi);
        consumed = 1;
    } else if (g.pg_RulerDragKind & (RDK_RANGE | RDK_SCROLL | RDK_CURSOR)) {
        // A ruler press in the upper half or with Alt did not start a range, so there is no range
        // gesture to finish.
        if (g.pg_RangeDown) RangeButtonUp(pi, x, y);
        consumed = 1;
    } else if (!display) {
        if (g.pg_ScrubInRange || (mode & 0x80)) {
            if (IsKeyboardScrubActive()) StopKeyboardScrub(pi);
            NoteKeyboardScrub();
        }
        if (Legacy()) {
            if (RangeMode(pi) && mode != 0x200) RangeButtonUp(pi, x, y);
            else EndObjectDrag(pi, x, y, keys);
        } else if (RangeMode(pi) && mode != 0x200) {
            // Range and object gestures are finished only if they were begun. In a range mode the
            // range comes first, in the object modes the object.
            if (g.pg_RangeDown) RangeButtonUp(pi, x, y);
            if (g.pg_ObjectPending) EndObjectDrag(pi, x, y, keys);
        } else {
            EndObjectDrag(pi, x, y, keys);
            if (g.pg_RangeDown) RangeButtonUp(pi, x, y);
        }
        consumed = 1;
    }
    // Ctrl held at the release takes the ruler zoom back to the width at the press, around the
    // range's start.
    if ((keys & MOUSE_CTRL) && (g.pg_RulerDragKind & RDK_ZOOMED))
        SetSectionWidth(pi, g.pg_ZoomStartWidth, pi->pi_RangeInfo.ri_Left);
    g.pg_RangeDrag = false;
    g.pg_ZoomGesture = false;
    g.pg_ObjectPending = false;
    return consumed;
}

void ArrangementPointerMove(ProjektInfo* pi, int32_t x, int32_t y, int shiftSincePress, uint32_t keys,
                            int heldLongEnough, int movedFarEnough, TrackDisplay* display) {
    if (!pi) return;
    // The tests run by precedence and the first active gesture takes the move, so a press that
    // armed several things is carried on by one at a time, except for a range and a pending object
    // drag, which may share a move.
    PointerGestureState& g = PointerGesture();
    if (g.pg_BothButtons) return;
    if (g.pg_Splitter == -1) {
        DragSectionSplitter(pi, y);
        return;
    }
    if (g.pg_Splitter > 0) {
        DragTrackBorder(pi, g.pg_Splitter, y);
        return;
    }
    // The hover target of a track move follows the pointer.
    if (g.pg_TrackMove || GetMovedTrack(pi) >= 0) {
        DragTrackMove(pi, x, y);
        return;
    }
    // A range dragged out of its window follows its drop target across the windows.
    if (g.pg_DragOut) {
        FollowRangeDropTarget(g.pg_Source ? g.pg_Source : pi, x, y);
        return;
    }
    // The right button's way out of the window, armed by ArrangementRightButtonDown. The left
    // button's way is further down.
    if ((keys & MOUSE_RIGHT) && !(keys & MOUSE_LEFT) && g.pg_RightInside && StartsDragOut(pi, y)) {
        BeginRangeDragOut(pi, x, y);
        return;
    }
    if (g.pg_RulerDisplay && !g.pg_Marker) {
        // The zoom is asked first: once the pointer is more than 20 pixels above or below the
        // press, it takes over from scrolling, range and cursor.
        if (RulerZoomStep(pi, x, y)) return;
        if (g.pg_RulerDragKind & RDK_SCROLL) {
            // Old position minus new one, so the content follows the pointer: a move to the right
            // gives a negative step.
            const int32_t delta = PixelToSample(g.pg_RulerDisplay, g.pg_ScrollDragX) - PixelToSample(g.pg_RulerDisplay, x);
            g.pg_ScrollDragX = x;
            if (delta) ScrollSectionBy(pi, delta);
            return;
        }
        if (g.pg_RulerDragKind & RDK_RANGE) {
            // Nothing is dragged until the button was held long enough or the pointer went far
            // enough, so a shaky click stays a click. Alt skips the wait.
            if (heldLongEnough || movedFarEnough || Alt()) DragRange(pi, x, y, keys);
            return;
        }
        if (g.pg_RulerDragKind & RDK_CURSOR) {
            const int32_t p = std::clamp(PixelToSample(g.pg_RulerDisplay, x), 0, pi->pi_Length);
            SetCursorPosition(pi, p, 8, g.pg_RulerSection);
            ShowPosition(pi, p);  // the cursor tooltip follows here (ShowCursorInfo)
            return;
        }
    }
    if (g.pg_ScrollSection >= 0) {
        // The hover cursor of a horizontal slider drag: 1 the slider, 2 and 3 its ends.
        if (!g.pg_ScrollVertical) GetViewCursorState().scrollDragKind = g.pg_ScrollKind == 0 ? 1 : (g.pg_ScrollKind % 2 ? 2 : 3);
        DragScrollBar(pi, x, y, keys);
        return;
    }
    if (IsHeadDragActive()) {
        DragHeadControl(pi, x, y, static_cast<int32_t>(keys));
        return;
    }
    if (g.pg_Marker) {
        if (g.pg_RulerDragKind & RDK_TEMPO) {
            DragTempo(pi, y);
            return;
        }
        if (RulerZoomStep(pi, x, y)) return;
        DragMarker(pi, x, y, movedFarEnough);
        return;
    }
    if (DrawingMode(pi)) {
        ContinueWaveDrawing(pi, x, y);  // the drawing follows the pointer
        return;
    }
    const bool mouseScrub = IsKeyboardScrubActive() && Playing();
    if (mouseScrub) {
        // A playing scrub takes the moves for its speed, so range and objects stay as they are
        // meanwhile.
        ScrubAtPointer(pi, x, y);
        return;
    }
    // Remembered for the rest of the gesture, even after Shift is let go: DragRange then moves the
    // whole range, and the drag-out is blocked.
    if (shiftSincePress) g.pg_ShiftSeen = true;
    if (g.pg_RangeDown) {
        // Leaving the window upwards from inside the range drags the range out of it.
        if (g.pg_RangeDrag && g.pg_DownInside && !g.pg_ShiftSeen && StartsDragOut(pi, y)) {
            BeginRangeDragOut(pi, x, y);
            return;
        }
        if (g.pg_RangeDrag && (heldLongEnough || movedFarEnough || Alt())) DragRange(pi, x, y, keys);
        // With an object drag pending as well, the move goes on to it.
        if (!g.pg_ObjectPending) return;
    }
    if (!display && g.pg_ObjectPending) DragObjects(pi, x, y, keys, heldLongEnough, movedFarEnough);
}

int ArrangementDoubleClick(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keys) {
    if (!pi) return 0;
    const int32_t m = Mode(pi);
    const bool rangeModes = (m & 0x1) || Legacy();
    // Objects get the double click first except in the range and classic modes and in wave
    // projects, where it is meant for the range.
    if (!rangeModes && !ActsAsWave(pi) && ObjectDoubleClick(pi, x, y, keys)) return 1;
    if (TrackHeadDoubleClick(pi, x, y)) return 1;
    for (int32_t s = 0; s < Sections(pi); ++s) {
        const TrackDisplay& vbar = pi->pi_TrackDisplays[s];
        if (InBar(vbar, x, y)) {
            SetActiveDisplay(pi, s);
            const int32_t first = GetFirstScrollableTrack(pi), end = GetScrollableTrackEnd(pi), n = end - first;
            const int32_t H = std::max(1, vbar.td_Height);
            const int32_t from = vbar.td_Top + (n > 0 ? (pi->pi_VisibleStartChannels[s] - first) * H / n : 0);
            const int32_t to = vbar.td_Top + (n > 0 ? (pi->pi_VisibleEndChannels[s] - first) * H / n : H);
            // Beside the thumb a double click scrolls one step further, on it all tracks are
            // shown. The horizontal bar below works the same way for time.
            if (y < from) VerticalSectionUp(pi, 1);
            else if (y > to) VerticalSectionDown(pi, 1);
            else VerticalShowAll(pi);
            return 1;
        }
        if (InBar(pi->pi_TrackDisplays[3 + s], x, y)) {
            SetActiveDisplay(pi, s);
            const HBarGeometry b = HorizontalBar(pi, s);
            if (x < b.from - 2) ScrollStepLeft(pi, 0, 0);
            else if (x > b.to + 2) ScrollStepRight(pi, 0, 0);
            else ShowAllHorizontal(pi, 0, 1);
            return 1;
        }
    }
    // A display (the rulers above the displays are not part of them).
    if (TrackDisplay* d = RulerHit(pi, x, y, nullptr, nullptr) ? nullptr : TrackDisplayFromPoint(pi, x, y, nullptr)) {
        const bool rangeLike = ActsAsWave(pi) || m == 0 || (m & 0x1) || (m & 0x800);
        if (!rangeLike) return ObjectDoubleClick(pi, x, y, keys);
        // A non-zero option 5, also assumed when the hook is missing, turns the zoom by double
        // click off.
        if (Option(5, 1) != 0) return 0;
        SetActiveDisplay(pi, d->td_Section);
        if (Legacy()) {
            PushRangeHistory(pi);
        } else {
            // The first click has turned the range into a cursor, so the range saved at the press
            // is put back before it is tested. The classic mode keeps the present range and just
            // records it.
            const RangeInfo before = GetRangeAtButtonDown(pi);
            SetMarkedRange(pi, &pi->pi_RangeInfo, before, 1);
        }
        const RangeInfo& r = pi->pi_RangeInfo;
        const int32_t p = PixelToSample(d, x);
        const double v = PixelToValue(d, y);
        const bool inside = r.ri_Left != r.ri_Right && p >= std::min(r.ri_Left, r.ri_Right) &&
                            p <= std::max(r.ri_Left, r.ri_Right) &&
                            (!ActsAsWave(pi) || (v <= std::max(r.ri_Top, r.ri_Bottom) && v >= std::min(r.ri_Top, r.ri_Bottom)));
        TrackDisplay* sd = SectionDisplay(pi, d->td_Section);
        // A double click inside the range zooms to it. If the range already covers the whole view
        // there is nothing to zoom into, so it zooms out, as does a click outside the range.
        if (inside && sd && !(r.ri_Left <= sd->td_VisibleStart && r.ri_Right >= sd->td_VisibleEnd)) {
            ZoomSectionToRange(pi, 1);
        } else {
            ZoomOutHorizontal(pi, 0);
        }
        TellMouseZoom(pi, d->td_Section);
        return 1;
    }
    int32_t section = 0;
    TrackDisplay* rd = nullptr;
    if (const int32_t half = RulerHit(pi, x, y, &section, &rd); half && !Recording(pi)) {
        RangeInfo r = pi->pi_RangeInfo;
        const int32_t p = PixelToSample(rd, x);
        if (half == 2) {
            const RangeInfo& last = GetRangeHistory(pi)[0];
            // With just a cursor set, a double click where the last range lay brings that range
            // back.
            if (IsCursorRange(r) && last.ri_Left != last.ri_Right && p >= last.ri_Left && p <= last.ri_Right) {
                RecallLastRange(pi);
            } else if (!IsCursorRange(r) && IsVirtualProject(pi) && p >= r.ri_Left && p <= r.ri_Right) {
                // The track span cycles: none, the current track, all tracks.
                if (r.ri_StartChannel < 0) {
                    r.ri_StartChannel = r.ri_EndChannel = GetCurrentTrackIndex(pi);
                } else if (r.ri_StartChannel > 0 || r.ri_EndChannel < TrackCount(pi) - 1) {
                    r.ri_StartChannel = 0;
                    r.ri_EndChannel = TrackCount(pi) - 1;
                } else {
                    // With a single track the current track already is the whole span, so the
                    // cycle goes straight from it to none.
                    r.ri_StartChannel = r.ri_EndChannel = -1;
                }
                SetMarkedRange(pi, &pi->pi_RangeInfo, r, 1);
            }
            return 1;
        }
        // The upper half selects the space between the markers around the pointer, with the
        // project's start and end as outer limits. With markers at 100 and 400 and a length of
        // 1000, p 250 selects 100 to 400 and p 600 selects 400 to 1000.
        int32_t before = 0, after = pi->pi_Length;
        for (MarkerListEntry* mk = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); mk; mk = NextOf(mk)) {
            if (mk->mle_Start <= p) before = std::max(before, mk->mle_Start);
            else after = std::min(after, mk->mle_Start);
        }
        // Fails when a marker at or before the pointer lies at the project's end; the range then
        // stays as it was.
        if (after > before) {
            r.ri_Left = before;
            r.ri_Right = after;
            SetMarkedRange(pi, &pi->pi_RangeInfo, r, 1);
        }
        return 1;
    }
    return 0;
}

int ArrangementRightButtonDown(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keys, int skipScrollBars) {
    if (!pi) return 0;
    // Returns 1 plus the section for a press on a vertical bar, 0x100 when the press was used up,
    // and 0 when it is left to the caller, even if a drag was prepared.
    PointerGestureState& g = PointerGesture();
    if (!skipScrollBars) {
        for (int32_t s = 0; s < Sections(pi); ++s)
            if (InBar(pi->pi_TrackDisplays[s], x, y)) return 1 + s;
        if (ScrollBarButtonDown(pi, x, y, keys, true)) return 0x100;
    }
    if (IsKeyboardScrubActive() && Playing()) {
        if (TrackDisplay* d = TrackDisplayFromPoint(pi, x, y, nullptr)) ScrubSetRangeEnd(pi, PixelToSample(d, x));
        return 0x100;
    }
    if (ActsAsWave(pi)) {
        g.pg_Source = pi;
        // A press inside the range may drag the range out of the window.
        const RangeInfo& r = pi->pi_RangeInfo;
        TrackDisplay* d = TrackDisplayFromPoint(pi, x, y, nullptr);
        // -1 when no display is under the point; the next line tests `d` first, so this value
        // cannot count as inside.
        const int32_t p = d ? PixelToSample(d, x) : -1;
        g.pg_RightInside = d && p >= std::min(r.ri_Left, r.ri_Right) && p < std::max(r.ri_Left, r.ri_Right);
        g.pg_DragOut = false;
        // The view follows the pointer out of its window while the button is held.
        if (g.pg_RightInside)
            if (auto* view = static_cast<CQor4View*>(pi->pi_View); view && view->Handle()) pw::SetCapture(view->Handle());
        return 0;
    }
    if (IsVirtualProject(pi)) {
        // The right-button bit is added to the keys, so that the object drag can tell this gesture
        // from a left one whatever the caller passed.
        BeginObjectDrag(pi, x, y, keys | MOUSE_RIGHT);
        g.pg_ObjectPending = true;
    }
    return 0;
}

void ArrangementRightButtonUp(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keys) {
    if (!pi) return;
    PointerGestureState& g = PointerGesture();
    g.pg_ScrubInRange = g.pg_ScrubStarted = false;
    // A range dragged with the right button onto another project is inserted there as an
    // object.
    const bool armed = g.pg_RightInside;
    // Copied just above, because the release of the capture further down still depends on it.
    g.pg_RightInside = false;
    if (g.pg_DragOut) {
        g.pg_DragOut = false;
        // The second argument is 1 here and 0 in the left-button release.
        EndRangeDragOut(g.pg_Source ? g.pg_Source : pi, 1);
        return;
    }
    if (auto* view = static_cast<CQor4View*>(pi->pi_View); armed && view && pw::GetCapture() == view->Handle())
        pw::ReleaseCapture();
    // Ends a symmetric slider drag begun with the right button and does no harm without one.
    EndScrollBarDrag(pi);
    if (IsVirtualProject(pi) && g.pg_ObjectPending) {
        g.pg_ObjectPending = false;
        EndObjectDrag(pi, x, y, keys | MOUSE_RIGHT);
    }
}

void ArrangementCaptureLost(ProjektInfo* pi) {
    PointerGestureState& g = PointerGesture();
    const bool moving = g.pg_TrackMove;
    g.pg_TrackMove = false;
    // EndTrackMove stands first in the condition, so it runs whatever `moving` holds. Turned
    // round, a pending move would skip it.
    if ((EndTrackMove() || moving) && pi) UpdateProjectWindow(pi, 0);
    if (g.pg_DragOut) {
        g.pg_DragOut = false;
        // Losing the capture cancels the drag-out: the target is cleared and nothing is dropped.
        ClearRangeDropTarget();
    }
}

void ForgetArrangementMouse(ProjektInfo* pi) {
    if (!pi) return;
    // The gesture holds plain pointers to the project, its displays and a marker, so it must be
    // reset before they are freed. Both fields are compared because either may name the project.
    if (PointerGesture().pg_Project == pi || PointerGesture().pg_Source == pi) PointerGesture() = PointerGestureState{};
    if (ScrollRepeatProject() == pi) StopAutoScroll();
    if (IsAutoScrollArmed()) DisarmAutoScroll();
}

bool CancelPendingMode(ProjektInfo* pi) {
    PointerGestureState& g = PointerGesture();
    // Succeeds only for the project the press began in and when a zoom press or an armed drag-out
    // exists, so the caller learns whether there was something to cancel.
    if (!pi || g.pg_Source != pi || !(g.pg_ZoomGesture || g.pg_RightInside)) return false;
    // The zoom tool's press and an armed range drag-out end without their second step.
    g.pg_ZoomGesture = false;
    g.pg_RightInside = false;
    g.pg_DragOut = false;
    if (auto* view = static_cast<CQor4View*>(pi->pi_View); view && pw::GetCapture() == view->Handle())
        pw::ReleaseCapture();
    return true;
}

void InstallArrangementMouseHooks() {
    // Connects the object mouse, the heads and the playback following to this dispatcher. Until
    // this has run, a press on an empty part of a head starts no track move unless another hook
    // was set.
    ObjectMouseHooks& h = GetObjectMouseHooks();
    h.beginRangeDrag = [](ProjektInfo* pi, int32_t x, int32_t y, uint32_t keys) {
        RangeButtonDown(pi, x, y, keys);
        return 1;
    };
    h.clickInObjectBody = ClickInObjectBody;
    // A click on an empty part of a track head, or Shift on its name field, moves the track.
    GetHeadHooks().beginTrackMove = [](ProjektInfo* pi, int32_t track, int32_t, int32_t) {
        BeginTrackMove(pi, track);
        // Set here as well, because the head code may call the hook itself; the moves and the
        // release then still find the track move.
        PointerGesture().pg_TrackMove = true;
    };
    h.openObjectEditor = OpenObjectEditor;
    // Playback following holds off while the button is down in a view and for a while
    // after the user moved a view with the scroll bar.
    FollowState& f = GetFollowState();
    f.mouseHeldInView = [] { return IsViewButtonDown(); };
    f.msSinceManualViewChange = []() -> uint32_t {
        // Before the first drag the largest value reads as long ago. The unsigned difference stays
        // right when the clock wraps round.
        return g_lastScrollBarEnd == 0 ? UINT32_MAX : pw::ClockNow() - g_lastScrollBarEnd;
    };
}

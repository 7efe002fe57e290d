// The arrangement view's cursor choice.
#include "view/arrangement/ViewCursor.h"

#include <algorithm>

#include "edit/markers/DisplaySections.h"
#include "edit/wave/OneTrackView.h"
#include "engine/Lists.h"
#include "engine/memory/Pools.h"
#include "engine/timeline/TrackDisplay.h"
#include "platform/res/Resources.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/windows/Window.h"
#include "ui/widgets/ToolTip.h"
#include "ui/tracks/TrackCurveEditing.h"
#include "view/arrangement/HoverTexts.h"
#include "view/mouse/ObjectMouse.h"
#include "view/arrangement/Qor4View.h"
#include "view/arrangement/SectionZoom.h"
#include "view/arrangement/ViewState.h"

namespace pw = plat::win;

namespace {
// Picks the mouse cursor for a point in the view and sets it. OnViewSetCursor turns the screen
// position into view coordinates, ChooseViewCursor walks through the hit tests from the most to
// the least urgent, and SetViewCursor loads the result. The tests read the project's displays, the
// mouse mode and one shared ViewCursorState that the running gestures fill in. The two scroll-bar
// helpers answer -2 when the point is not on their bar, because 0 and -1 are real cursor results.
int32_t Sections(const ProjektInfo* pi) { return std::clamp(pi->pi_Displays, 1, 3); }

// Step of the horizontal scroll bars: near the slider's two ends.
int HorizontalBarCursor(ProjektInfo* pi, int32_t x, int32_t y) {
    for (int32_t s = 0; s < Sections(pi); ++s) {
        const TrackDisplay& sc = pi->pi_TrackDisplays[3 + s];
        if (sc.td_Width <= 2 || x < sc.td_Left || x >= sc.td_Left + sc.td_Width || y < sc.td_Top ||
            y >= sc.td_Top + sc.td_Height)
            continue;
        // During a slider drag the drag kind decides without looking at the slider's position, so
        // the cursor stays steady while the slider moves under it.
        if (const int32_t kind = GetViewCursorState().scrollDragKind) return kind == 1 ? kCursorFramework : pw::IDC_SIZEWE;
        SampleInfo* t = TrackAt(pi, ActsAsWave(pi) ? 0 : pi->pi_VisibleStartChannels[s]);
        if (!t) return kCursorFramework;
        const TrackDisplay& d = t->si_Displays[s];
        int32_t length = pi->pi_Length > 0 ? pi->pi_Length : 16000;
        if ((DrawFlags(pi) & 0x100)) length = t->si_Displays[0].td_Width;
        // Sixteen pixels are held back so that the slider keeps a minimum width; the right end
        // adds them again. With a bar 216 wide, a length of 1000 and 250 to 500 visible, usable is
        // 200 and the ends lie 50 and 116 pixels from the left.
        const int32_t usable = std::max(0, sc.td_Width - 16);
        auto px = [&](int64_t pos) {
            // The product is formed in 64 bits, since a sample position times a pixel width can
            // exceed 32 bits. The divisor is kept at 1 or more.
            return sc.td_Left + static_cast<int32_t>(std::clamp<int64_t>(pos, 0, length) * usable / std::max(length, 1));
        };
        const int32_t from = px(d.td_VisibleStart), to = px(d.td_VisibleEnd) + 16;
        const int32_t near = to - from < 16 ? 3 : 5;
        if (std::abs(x - from) <= near || std::abs(x - to) <= near) return pw::IDC_SIZEWE;
        return kCursorFramework;
    }
    return -2;  // not on a horizontal bar
}

// The vertical scroll bars of a virtual project: within 1 pixel of the slider's ends.
int VerticalBarCursor(ProjektInfo* pi, int32_t x, int32_t y) {
    if (ActsAsWave(pi)) return -2;
    for (int32_t s = 0; s < Sections(pi); ++s) {
        const TrackDisplay& sc = pi->pi_TrackDisplays[s];
        if (sc.td_Height <= 2 || x < sc.td_Left || x >= sc.td_Left + sc.td_Width || y < sc.td_Top ||
            y >= sc.td_Top + sc.td_Height)
            continue;
        const int32_t first = GetFirstScrollableTrack(pi), n = GetScrollableTrackEnd(pi) - first, H = sc.td_Height;
        if (n <= 0) return kCursorFramework;
        // Counts from the first scrollable track. With 8 such tracks, a bar 160 high and tracks 2
        // to 4 visible, the slider runs from 40 to 80 pixels below the top. Clamping b from a
        // upward keeps the slider from turning inside out.
        const int32_t a = std::clamp(pi->pi_VisibleStartChannels[s] - first, 0, n);
        const int32_t b = std::clamp(pi->pi_VisibleEndChannels[s] - first, a, n);
        const int32_t from = sc.td_Top + static_cast<int32_t>(static_cast<int64_t>(a) * H / n);
        const int32_t to = sc.td_Top + static_cast<int32_t>(static_cast<int64_t>(b) * H / n);
        return std::abs(y - from) <= 1 || std::abs(y - to) <= 1 ? pw::IDC_SIZENS : kCursorFramework;
    }
    return -2;
}

// Whether the point lies on one of the track's curve lines.
bool OnCurveLine(ProjektInfo* pi, SampleInfo* t, TrackDisplay* td, int32_t x, int32_t y) {
    return HitTestCurves(pi, t, td, x, y, 1) != 0;
}
}  // namespace

ViewCursorState& GetViewCursorState() {
    // One state serves all views; it is created on the first call and lives until the program
    // ends.
    static ViewCursorState state;
    return state;
}

int32_t TrackHeadFromPoint(ProjektInfo* pi, int32_t x, int32_t y, int32_t* track, int32_t* section, int32_t* border) {
    // The outputs are reset before the first exit, so a caller reads -1 after a miss or a null
    // project.
    if (track) *track = -1;
    if (section) *section = -1;
    if (border) *border = -1;
    if (!pi) return -1;
    for (int32_t s = 0; s < Sections(pi); ++s)
        for (int32_t i = pi->pi_VisibleStartChannels[s]; i < pi->pi_VisibleEndChannels[s]; ++i) {
            SampleInfo* t = TrackAt(pi, i);
            if (!t) continue;
            const TrackDisplay& d = t->si_Displays[s];
            if (d.td_Height <= 0 || x > d.td_Left - 3 || y < d.td_Top - 3 || y > d.td_Top + d.td_Height + 3) continue;
            if (track) *track = i;
            if (section) *section = s;
            if (border) {
                // For track 4 with top 100 and height 50, y from 97 to 103 gives border 4, and 147
                // to 153 gives border 5 if a track 5 exists. The top is tested first, so it wins
                // on a very low track.
                if (std::abs(y - d.td_Top) <= 3) *border = i;
                else if (std::abs(y - (d.td_Top + d.td_Height)) <= 3 && i + 1 < TrackCount(pi)) *border = i + 1;
            }
            return i;
        }
    return -1;
}

// The tests form a priority list and the first match returns. Where zones overlap, changing the
// order changes the cursor the user sees.
int ChooseViewCursor(ProjektInfo* pi, int32_t x, int32_t y, int32_t sectionBottom, int32_t sectionCount) {
    if (!pi) return kCursorFramework;
    const ViewCursorState& st = GetViewCursorState();
    // False for a virtual project shown in wave view. Tests that call IsVirtualProject directly
    // still apply there.
    const bool virt = IsVirtualProject(pi) && !IsWaveView(pi);
    const int32_t m = GetMouseMode(pi);
    // 1. Tracks dragged between windows.
    if (st.tracksDraggedBetweenWindows) return 464;
    // 2. The section splitter.
    if (sectionCount > 1 && (y == sectionBottom || y == sectionBottom + 1)) return pw::IDC_SIZENS;
    // 3. A marker or the cursor mark of a ruler.
    MarkerListEntry* marker = nullptr;
    int32_t onCursor = 0;
    // A hit with a marker entry leaves the cursor as it is; a hit without one is the cursor mark,
    // which can be dragged sideways.
    if (MarkerFromPoint(pi, x, y, 0, 1, &marker, nullptr, &onCursor, nullptr)) {
        if (IsVirtualProject(pi) && (m & 0x4000)) return 547;
        if (marker) return kCursorUnchanged;
        return pw::IDC_SIZEWE;
    }
    // 4. A drag inside a track display.
    if (st.trackDisplayDrag) return pw::IDC_SIZEWE;
    // 5. A track border in the head zone.
    int32_t border = -1;
    // The middle of a track head also returns a track, but with border -1, and so falls through to
    // the later tests.
    if (TrackHeadFromPoint(pi, x, y, nullptr, nullptr, &border) >= 0 && border >= 0) return pw::IDC_SIZENS;
    // 7 and 8. The scroll bars.
    if (const int c = HorizontalBarCursor(pi, x, y); c != -2) return c;
    if (const int c = VerticalBarCursor(pi, x, y); c != -2) return c;
    // 6. Over a track.
    SampleInfo* t = nullptr;
    TrackDisplay* td = TrackDisplayFromPoint(pi, x, y, &t);
    if (!td || !t) return kCursorFramework;
    if (IsVirtualProject(pi) && (m & 0x4000)) return 547;
    // Mode bit 0x80 is let through because it picks its own scrub and shuttle cursors further
    // down.
    if (st.keyboardScrub && !(m & 0x80)) return 431;
    if (virt && (m & 0x1000)) return 409;
    if (virt && (m & 0x200)) return 408;
    if (ActsAsWave(pi) && (WaveMouseMode == 8 || WaveMouseMode == 16)) return 204;
    if (virt && (m & (32 | 64))) return 204;
    if ((virt && (m & 0x84)) || IsWaveView(pi)) {
        int32_t slot = 0;
        if (FindPointAt(pi, t, td, x, y, &slot)) return 208;
        if (m == 4) return OnCurveLine(pi, t, td, x, y) ? 457 : 205;
    }
    // A virtual project in mode 4 has returned by now, so this serves mode 6: a curve line gets
    // 457, while a miss goes on to the object handles.
    if (virt && (m == 4 || m == 6) && OnCurveLine(pi, t, td, x, y)) return 457;
    if (m & 0x80) {
        if (st.keyboardScrub && st.shuttlePlayback) return st.playbackSpeed >= 0 ? 458 : 459;
        return 431;
    }
    if (virt && (m & 2) && !st.curveEditRunning) {
        // The pointer difference gives the display's index, which is valid because td is one of
        // this track's own displays.
        const int32_t section = static_cast<int32_t>(td - t->si_Displays);
        const int32_t position = PixelToSample(td, x);
        // The first pass looks for handles, the second for object bodies. Thus a handle of an
        // object late in the list wins over the body of an earlier one that overlaps it.
        for (int pass = 0; pass < 2; ++pass)
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
                if (o->ple_Kind != PLE_OBJECT || !GetObjectExtInfo(o, 1)) continue;
                // The low five bits hold the hit code: 0 is a miss, 1 the body, and higher values
                // are handles.
                const int c = HitTestObjectHandles(pi, t, td, section, o, x, y, position) & 0x1F;
                if (c == 0) continue;
                if (c != 1) {
                    if (pass == 1) continue;  // handles were taken in the first pass
                    if (c == 8) return pw::IDC_SIZENS;
                    if (c == 9 || c == 10) return 457;
                    return c == 3 && (m & 0x2000) ? 548 : 462;
                }
                if (pass == 1) {
                    // The range zone is asked before the grab zone, so it wins where both cover
                    // the point.
                    if (IsRangeZoneAt(pi, td, y)) return 209;
                    if (IsObjectGrabZone(pi, td, o, x, y)) return 463;
                }
            }
        if (IsRangeZoneAt(pi, td, y)) return 209;
    }
    if (m & 1) return 209;
    return kCursorFramework;
}

bool SetViewCursor(int cursor) {
    // True tells the caller that the cursor is settled, so the framework does not replace the one
    // now showing.
    if (cursor == kCursorUnchanged) return true;
    if (cursor == kCursorFramework) return false;
    // System cursor ids start at IDC_ARROW, far above the program's own ids such as 209, so one
    // comparison tells the two kinds apart.
    if (cursor >= pw::IDC_ARROW) {
        pw::SetCursor(pw::LoadCursor(cursor));
        return true;
    }
    pw::HCURSOR c = plat::res::LoadCursorResource(cursor);
    pw::SetCursor(c ? c : pw::LoadCursor(pw::IDC_ARROW));
    return true;
}

bool OnViewSetCursor(CQor4View* view, uint32_t mouseMsg) {
    ProjektInfo* pi = view ? view->Project() : nullptr;
    if (!pi || !view->Handle()) return false;
    pw::POINT p{};
    pw::GetCursorPos(&p);
    pw::ScreenToClient(view->Handle(), &p);
    // The hover text follows the mouse.
    if (mouseMsg == pw::WM_MOUSEMOVE)
        if (CToolTip* tip = ProjectToolTip(pi)) tip->RelayMouse(p.x, p.y, kToolTipModePlain, 0, 0, static_cast<int32_t>(kToolTipDelay));
    int32_t x = p.x, y = p.y;
    // The axes are swapped after the tool tip has been given the real mouse position; the hit
    // tests expect horizontal orientation.
    if (DrawFlags(pi) & DM_VERTICAL) std::swap(x, y);
    const ViewLayoutResult& l = view->Layout();
    return SetViewCursor(ChooseViewCursor(pi, x, y, l.sections[0].bottom, l.sectionCount));
}

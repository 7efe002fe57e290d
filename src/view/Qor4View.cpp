// The arrangement view class of the project windows.
#include "view/Qor4View.h"

#include <algorithm>

#include "engine/GlobalInfo.h"
#include "engine/Lists.h"
#include "platform/gfx/Objects.h"
#include "platform/win/Frame.h"
#include "view/AppendProject.h"
#include "view/HoverTexts.h"
#include "view/ArrangementSkin.h"
#include "view/ProjectDraw.h"
#include "view/ProjectCaption.h"
#include "view/Qor4Doc.h"
#include "view/RangeSetting.h"
#include "view/SectionZoom.h"
#include "view/ViewCommands.h"
#include "view/ViewCursor.h"
#include "view/ViewKeys.h"
#include "view/ViewState.h"

namespace pg = plat::gfx;
namespace pw = plat::win;

namespace {
DropHandler g_drop = nullptr;
// Shared by all views of the program, not kept per window. Set on the left press, cleared on the
// release or when the capture is lost.
bool g_buttonDown = false;
// Carries the result of a right press over to the matching release, so that a press which was
// handled does not also open the release popup.
bool g_rightDownHandled = false;

constexpr pg::COLORREF kBackground = pg::RGB(160, 160, 160);
}  // namespace

void SetViewDropHandler(DropHandler handler) { g_drop = handler; }
bool IsViewButtonDown() { return g_buttonDown; }

CQor4View::~CQor4View() = default;

// Gives null when no document is attached or it is of another class, so each caller tests the
// result before using it.
ProjektInfo* CQor4View::Project() const {
    auto* d = dynamic_cast<CQor4Doc*>(GetDocument());
    return d ? d->Project() : nullptr;
}

// Recomputes layout_ from the current client rectangle and then registers the tooltips. Does
// nothing before the window exists or without a project. It runs on sizing, erasing and painting,
// so it has to bear being repeated.
void CQor4View::LayoutView() {
    ProjektInfo* pi = Project();
    if (!pi || !Handle()) return;
    pw::DragAcceptFiles(Handle(), true);
    pg::RECT c{};
    pw::GetClientRect(Handle(), &c);
    LayoutProject(pi, c, &layout_);
    RegisterViewTooltips(pi);
}

void CQor4View::OnDraw(pw::HDC dc) {
    ProjektInfo* pi = Project();
    if (!pi || !dc) return;
    // UpdateProjectWindowImpl finds the view through this pointer; until it is set, it repaints
    // the frame instead.
    pi->pi_View = this;
    LayoutView();
    pg::RECT c{};
    pw::GetClientRect(Handle(), &c);
    dc->FillSolidRect(&c, kBackground);
    DrawProjectView(pi, dc, 0);
}

pw::LRESULT CQor4View::WindowProc(pw::UINT msg, pw::WPARAM w, pw::LPARAM l) {
    ProjektInfo* pi = Project();
    switch (msg) {
        case pw::WM_SIZE: {
            // Default handling runs first and its result is kept, so the layout afterwards does
            // not change what is returned.
            const pw::LRESULT r = Default(msg, w, l);
            if (pi) pi->pi_View = this, LayoutView();
            return r;
        }
        case pw::WM_ERASEBKGND:
            if (!pi) return 0;
            pi->pi_View = this;
            LayoutView();
            // 1 reports the background as erased although nothing is painted here: OnDraw fills
            // the whole client area itself, and erasing first would only add flicker.
            return 1;
        case pw::WM_SETCURSOR:
            // The high word of l is the mouse message that caused the request. Returning 1 keeps
            // the default handling from replacing the cursor just set.
            if (OnViewSetCursor(this, static_cast<uint32_t>((l >> 16) & 0xFFFF))) return 1;
            return Default(msg, w, l);
        case pw::WM_DROPFILES:
            if (g_drop && pi) g_drop(pi, Handle(), reinterpret_cast<pw::HDROP>(w));
            return 0;
        case pw::WM_SETFOCUS:
        case pw::WM_MOUSEACTIVATE:
            if (pi && GI) {
                if (IsWaveProject(pi)) GI->gi_FocusProject = pi;
                // A wave view puts the wave it shows in focus, overriding the line above. A
                // project that is neither kind leaves the focus project as it was, while the
                // current project always changes.
                if (IsWaveView(pi) && pi->pi_ShownWave) GI->gi_FocusProject = pi->pi_ShownWave;
                GI->gi_CurrentProject = pi;
                // Only on real focus, not on a mere mouse activation, and after the globals above
                // already name this project.
                if (msg == pw::WM_SETFOCUS) RunPendingAppend(pi);
            }
            return Default(msg, w, l);
        case pw::WM_MOUSEWHEEL:
            if (pi) {
                // The delta is signed, so the cast matters: 0xFF88 becomes -120 and counts as
                // down. Only the sign is used, so a message makes one step however large its
                // delta.
                const int16_t delta = static_cast<int16_t>((w >> 16) & 0xFFFF);
                const int32_t modifiers = ((w & pw::MK_SHIFT) ? 1 : 0) | ((w & pw::MK_CONTROL) ? 2 : 0) |
                                          ((pw::GetKeyState(pw::VK_MENU) & 0x8000) ? 4 : 0);
                DoMouseWheel(pi, modifiers, delta > 0 ? 0 : 1);
            }
            return 1;
        case pw::WM_LBUTTONDOWN:
            g_buttonDown = true;
            // With the capture the release arrives here even when the pointer has left the window.
            pw::SetCapture(Handle());
            return Default(msg, w, l);
        case pw::WM_LBUTTONUP:
            g_buttonDown = false;
            pw::ReleaseCapture();
            return Default(msg, w, l);
        // Capture can be lost without a button release reaching this view, so the flag is cleared
        // here as well.
        case pw::WM_CAPTURECHANGED: g_buttonDown = false; return Default(msg, w, l);
        case pw::WM_RBUTTONDOWN:
        case pw::WM_RBUTTONUP:
            // The popups of the right button (head controls on the press, the rest on release).
            if (pi) {
                // The casts keep the sign, as coordinates can be negative left of or above the
                // client area.
                const int32_t x = static_cast<int16_t>(l & 0xFFFF), y = static_cast<int16_t>((l >> 16) & 0xFFFF);
                if (msg == pw::WM_RBUTTONDOWN) g_rightDownHandled = ViewRightButtonDown(pi, x, y, static_cast<uint32_t>(w));
                else if (!g_rightDownHandled) ViewRightButtonUp(pi, x, y, static_cast<uint32_t>(w));
                else g_rightDownHandled = false;
            }
            return 0;
        case kMsgMakeTrackCurrent:  // make track wparam current
            // Out-of-range tracks and the track that is already current are ignored, yet the
            // answer is still 1.
            if (pi && static_cast<int32_t>(w) >= 0 && static_cast<int32_t>(w) < TrackCount(pi) &&
                static_cast<int32_t>(w) != GetCurrentTrackIndex(pi))
                SetCurrentTrack(pi, static_cast<int32_t>(w), -1, 1);
            return 1;
        case pw::WM_RBUTTONDBLCLK:
            if (pi) ViewRightDoubleClick(pi, static_cast<int16_t>(l & 0xFFFF), static_cast<int16_t>((l >> 16) & 0xFFFF));
            return 0;
        case pw::WM_KEYDOWN:
            // The low word of l is the repeat count, the high word holds the scan code and key
            // flags. Keys that DoKeyDown does not take go on to the default handling.
            if (pi && DoKeyDown(pi, static_cast<uint32_t>(w), static_cast<int32_t>(l & 0xFFFF),
                                static_cast<uint32_t>((l >> 16) & 0xFFFF)))
                return 0;
            return Default(msg, w, l);
        case pw::WM_KEYUP:
            if (pi && DoKeyUp(pi, static_cast<uint32_t>(w), static_cast<int32_t>(l & 0xFFFF),
                              static_cast<uint32_t>((l >> 16) & 0xFFFF)))
                return 0;
            return Default(msg, w, l);
        default: return View::WindowProc(msg, w, l);
    }
}

// Returns 0 for a project that is neither wave nor virtual, and 1 when it has no window yet. Modes
// 0 and 2 paint before returning; the others only invalidate and leave the painting to the next
// paint message.
int UpdateProjectWindowImpl(ProjektInfo* pi, int32_t flags) {
    if (!pi || !(IsWaveProject(pi) || IsVirtualProject(pi))) return 0;
    auto frame = static_cast<pw::HWND>(pi->pi_Window);
    if (!frame) return 1;
    auto* view = static_cast<CQor4View*>(pi->pi_View);
    pw::HWND target = view && view->Handle() ? view->Handle() : frame;
    // Bit 2 wins and drops all higher bits, so 6 becomes 2 and 7 becomes 3. Without bits 1 and 2
    // the mode is 0, so 4 repaints everything. Other odd values such as 1 and 5 stay as they are.
    if (flags & 2) flags &= 3;
    else if (!(flags & 1)) flags = 0;
    switch (flags) {
        case 0:
            pw::InvalidateRect(frame, nullptr, true);
            pw::InvalidateRect(target, nullptr, true);
            return pw::UpdateWindow(target) ? 1 : 0;
        case 2:
            pw::InvalidateRect(target, nullptr, true);
            return pw::UpdateWindow(target) ? 1 : 0;
        case 3:
            // Only the area from the top left corner of the first section to the bottom right of
            // the client area; the strip left of the sections is spared.
            if (IsVirtualProject(pi) && view) {
                pg::RECT c{};
                pw::GetClientRect(target, &c);
                c.left = view->Layout().sections[0].left;
                c.top = view->Layout().sections[0].top;
                return pw::InvalidateRect(target, &c, true) ? 1 : 0;
            }
            return pw::InvalidateRect(target, nullptr, true) ? 1 : 0;
        case 5:
            // The counterpart of mode 3: only the strip left of the first section. Without a
            // virtual project and a view nothing is invalidated.
            if (IsVirtualProject(pi) && view) {
                pg::RECT c{};
                pw::GetClientRect(target, &c);
                c.right = view->Layout().sections[0].left;
                return pw::InvalidateRect(target, &c, true) ? 1 : 0;
            }
            return 0;
        default: return pw::InvalidateRect(target, nullptr, true) ? 1 : 0;
    }
}

// The result is 0 whether or not the track changed, so callers cannot read success from it. The
// third parameter is unused.
int32_t SetCurrentTrack(ProjektInfo* pi, int32_t track, int32_t, int32_t flags) {
    if (!pi) return 0;
    // Clears bits 12 to 15, so 0x1003 selects track 3. Negative values skip the mask and are
    // rejected by the next test.
    if (track >= 1) track &= ~0xF000;
    if (track < 0 || track >= TrackCount(pi)) return 0;
    if (track == GetCurrentTrackIndex(pi)) return 0;
    StoreCurrentTrack(pi, track);
    RangeInfo& r = pi->pi_RangeInfo;
    // A track range that does not contain the new current track is dropped; with -1,
    // GetRangeFirstTrack falls back to the current track.
    if (r.ri_StartChannel != -1 && (track < r.ri_StartChannel || track > r.ri_EndChannel))
        r.ri_StartChannel = r.ri_EndChannel = -1;
    // Mode 5 repaints just the strip left of the sections.
    if (flags & 1) UpdateProjectWindow(pi, 5);
    return 0;
}

int32_t& MouseWheelAction(int32_t index) {
    // [Factors] "MouseWheelAction%d": no modifier scrolls, Shift zooms the wave,
    // Ctrl zooms, Shift+Ctrl moves half a section vertically.
    static int32_t table[10] = {1, 4, 2, 5, 0, 0, 0, 0, 0, 0};
    // Returned by reference, so a caller can change the assignment. Indexes outside 0 to 9 are
    // clamped and share the first or last entry.
    return table[std::clamp(index, 0, 9)];
}

// modifiers is the sum of 1 for Shift, 2 for Ctrl and 4 for Alt, and indexes the action table:
// Shift+Ctrl gives 3, whose default entry 5 moves vertically. Entries of 0, as for Alt, end in the
// default branch and scroll like action 1. Direction 0 is up.
void DoMouseWheel(ProjektInfo* pi, int32_t modifiers, int32_t direction) {
    if (!pi) return;
    const bool up = direction == 0;
    const bool virt = IsVirtualProject(pi) && !IsWaveView(pi);
    switch (MouseWheelAction(modifiers)) {
        case 2: up ? ZoomInHorizontal(pi, 0) : ZoomOutHorizontal(pi, 0); break;
        case 3: up ? ZoomInTrack(pi) : ZoomOutTrack(pi); break;
        case 4:
            if (virt) up ? ZoomInWave(pi) : ZoomOutWave(pi);
            else up ? ZoomInTrack(pi) : ZoomOutTrack(pi);
            break;
        case 5:
        case 6:
            if (MouseWheelAction(modifiers) == 6 && virt) {
                // No limit check is needed at the first or last track, as SetCurrentTrack ignores
                // an index out of range.
                SetCurrentTrack(pi, GetCurrentTrackIndex(pi) + (up ? -1 : 1), 0, 1);
                break;
            }
            up ? VerticalSectionUp(pi, 1) : VerticalSectionDown(pi, 1);
            break;
        default: {
            // Without an isPlaying hook playback counts as stopped.
            const bool stopped = !(GetViewHooks().isPlaying && GetViewHooks().isPlaying());
            up ? ScrollStepLeft(pi, stopped, 0) : ScrollStepRight(pi, stopped, 0);
            break;
        }
    }
}

// First track of the range, or the current track when the range names none (-1).
int32_t GetRangeFirstTrack(ProjektInfo* pi) {
    if (!pi) return 0;
    return pi->pi_RangeInfo.ri_StartChannel >= 0 ? pi->pi_RangeInfo.ri_StartChannel : GetCurrentTrackIndex(pi);
}

// The arrangement view class of the project windows.
#include "view/arrangement/Qor4View.h"

#include <algorithm>
#include <cstring>

#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/projects/Registry.h"
#include "platform/gfx/Objects.h"
#include "platform/win/frame/Frame.h"
#include "edit/markers/DisplaySections.h"
#include "edit/wave/OneTrackView.h"
#include "edit/destructive/ChannelConvert.h"
#include "engine/base/AppServices.h"
#include "view/editing/AppendProject.h"
#include "view/mouse/ArrangementMouse.h"
#include "view/arrangement/AutoScroll.h"
#include "view/mouse/ObjectMouse.h"
#include "view/mouse/RubberBand.h"
#include "view/arrangement/HoverTexts.h"
#include "view/arrangement/ArrangementSkin.h"
#include "view/draw/ProjectDraw.h"
#include "view/arrangement/ProjectCaption.h"
#include "view/arrangement/Qor4Doc.h"
#include "view/arrangement/RangeSetting.h"
#include "view/arrangement/SectionZoom.h"
#include "view/commands/ViewCommands.h"
#include "view/arrangement/ViewCursor.h"
#include "view/arrangement/ViewKeys.h"
#include "view/arrangement/ViewState.h"

namespace pg = plat::gfx;
namespace pw = plat::win;

namespace {
// Turns the messages of a project window into calls on the project its document is bound to, and
// keeps the window's picture up to date. WindowProc looks the project up anew for each message,
// lays out and passes gestures on to the arrangement's mouse functions. The press state and button
// flags are shared by the whole process, so a press, its moves and its release must come in that
// order. OnDraw records what each track display showed; UpdateDisplays compares against that
// record and invalidates only what changed, while UpdateProjectWindowImpl invalidates by flags.
// Wheel notches go through a table to zooming, scrolling or a track change.
DropHandler g_drop = nullptr;
bool g_buttonDown = false;
// Holds the answer of ViewRightButtonDown until the release. When the press was handled, the
// release only clears this flag, so one click does not run both right-button handlers.
bool g_rightDownHandled = false;

// The press the view holds drags back for: pending until the draw mode's click delay
// has passed (or without the move threshold at once), the press point, and the Shift
// key seen at any move since the press.
struct PressState {
    bool pending = false;
    uint32_t time = 0;
    int32_t x = 0, y = 0;
    bool shiftSeen = false;
};
PressState g_press;

// The cast to int16_t keeps the sign. While the mouse is captured the pointer can be left of or
// above the client area, and the word 0xFFFB must then read as -5, not 65531.
int32_t MsgX(pw::LPARAM l) { return static_cast<int16_t>(l & 0xFFFF); }
int32_t MsgY(pw::LPARAM l) { return static_cast<int16_t>((l >> 16) & 0xFFFF); }
// Keeps the bits for left button 1, right button 2, Shift 4 and Ctrl 8; the middle button and the
// higher bits are dropped.
uint32_t MsgKeys(pw::WPARAM w) { return static_cast<uint32_t>(w) & 0xF; }

void NotePress(int32_t x, int32_t y) { g_press = PressState{true, pw::ClockNow(), x, y, false}; }

// Whether the held button counts as held long enough, and whether the pointer may drag.
void DragAllowance(ProjektInfo* pi, int32_t x, int32_t y, int* held, int* far) {
    *held = *far = 1;
    // Without a pending press, or in a draw mode without the threshold flag, both answers stay 1
    // and a drag may start with the first move.
    if (!g_press.pending || !(DrawFlags(pi) & DM_MOVE_THRESHOLD)) return;
    // A negative delay counts as 0, since as an unsigned number it would become huge. With a delay
    // of 200 ms, a move of 20 pixels after 150 ms gives held 0 and far 0, one of 31 pixels gives
    // far 1, and after 200 ms both are 1 wherever the pointer is.
    const uint32_t delay = static_cast<uint32_t>(std::max(0, DrawModeTable()[DrawModeSlotOf(pi)].clickDelayMs));
    *held = pw::ClockNow() - g_press.time >= delay ? 1 : 0;
    *far = *held || std::abs(x - g_press.x) > 30 || std::abs(y - g_press.y) > 30 ? 1 : 0;
    // Once the time has passed, later moves skip the test, so the drag goes on even when the
    // pointer returns to the press point. A far move alone leaves the press pending.
    if (*held) g_press.pending = false;
}

constexpr pg::COLORREF kBackground = pg::RGB(160, 160, 160);
}  // namespace

void SetViewDropHandler(DropHandler handler) { g_drop = handler; }
bool IsViewButtonDown() { return g_buttonDown; }

CQor4View::~CQor4View() = default;

// Null without a document, with a document of another class, or while the document has no project
// yet. Callers must test for it, because messages can arrive in that state.
ProjektInfo* CQor4View::Project() const {
    auto* d = dynamic_cast<CQor4Doc*>(GetDocument());
    return d ? d->Project() : nullptr;
}

// Runs on size and erase messages and before each drawing, so that layout_ fits the client
// rectangle that UpdateDisplays and the partial refreshes rely on.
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
    // UpdateDisplays and UpdateProjectWindowImpl cast pi_View back to CQor4View without a check,
    // so nothing but a view of this class may be stored there.
    pi->pi_View = this;
    LayoutView();
    pg::RECT c{};
    pw::GetClientRect(Handle(), &c);
    // The whole client area is filled here because the erase message paints nothing when there is
    // a project.
    dc->FillSolidRect(&c, kBackground);
    DrawProjectView(pi, dc, 0);
    // What is on the screen now: the copies UpdateDisplays compares with.
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (TrackDisplay& d : t->si_Displays) MarkDisplayDrawn(&d);
}

pw::LRESULT CQor4View::WindowProc(pw::UINT msg, pw::WPARAM w, pw::LPARAM l) {
    ProjektInfo* pi = Project();
    switch (msg) {
        case pw::WM_SIZE: {
            const pw::LRESULT r = Default(msg, w, l);
            // The default handling goes first; the layout then reads the new client size.
            if (pi) pi->pi_View = this, LayoutView();
            return r;
        }
        case pw::WM_ERASEBKGND:
            if (!pi) return 0;
            pi->pi_View = this;
            LayoutView();
            // Reports the background as erased although nothing was painted. OnDraw fills it
            // together with the picture, which avoids a blank flash in between.
            return 1;
        case pw::WM_SETCURSOR:
            // The high word of lParam is the mouse message that led to the cursor query. Returning
            // 1 keeps the default handling from setting another cursor over the chosen one.
            if (OnViewSetCursor(this, static_cast<uint32_t>((l >> 16) & 0xFFFF))) return 1;
            return Default(msg, w, l);
        case pw::WM_DROPFILES:
            if (g_drop && pi) g_drop(pi, Handle(), reinterpret_cast<pw::HDROP>(w));
            return 0;
        case pw::WM_SETFOCUS:
        // A click into an inactive window can bring both messages. Either one makes the project
        // current, but the notification, the pending append and the join below run for the focus
        // message only.
        case pw::WM_MOUSEACTIVATE:
            if (pi && GI) {
                if (IsWaveProject(pi)) GI->gi_FocusProject = pi;
                // Comes second on purpose of order: for a wave view that shows a wave, the shown
                // wave replaces whatever the line above has set.
                if (IsWaveView(pi) && pi->pi_ShownWave) GI->gi_FocusProject = pi->pi_ShownWave;
                GI->gi_CurrentProject = pi;
                if (msg == pw::WM_SETFOCUS && GetViewHooks().patcherFollowFocus)
                    if (ProjektInfo* back = GetViewHooks().patcherFollowFocus(pi); back && back != pi) {
                        // The hook may name another project to stay current. That one is activated
                        // instead, and the notification, append and join for this window are
                        // skipped.
                        GI->gi_CurrentProject = back;
                        ActivateProjekt(back, 1);
                        return Default(msg, w, l);
                    }
                if (msg == pw::WM_SETFOCUS) {
                    // The managers follow the project window that has the focus.
                    NotifyProjectEvent(pi, 16);
                    RunPendingAppend(pi);
                    // The join closes the other project, this window's too: it runs after
                    // this message, from the main frame.
                    ProjektInfo* left = MonoJoinPendingLeft();
                    // If the waiting project is this one, nothing is posted; the join keeps
                    // waiting until the window of a different project takes the focus.
                    if (left && left != pi && GetAppHooks().postToMainWindow)
                        GetAppHooks().postToMainWindow(WM_RUN_MONO_JOIN, 0, reinterpret_cast<intptr_t>(pi));
                }
            }
            return Default(msg, w, l);
        case pw::WM_MOUSEWHEEL:
            if (pi) {
                // The high word is signed: a notch towards the user arrives as 0xFF88, which is
                // -120, and would count as upward if read unsigned. Only the sign matters, so each
                // message is one step however large its delta is.
                const int16_t delta = static_cast<int16_t>((w >> 16) & 0xFFFF);
                // wParam carries no bit for Alt, so its key state is asked for separately. The sum
                // is the index into the wheel table: Shift with Ctrl gives 3.
                const int32_t modifiers = ((w & pw::MK_SHIFT) ? 1 : 0) | ((w & pw::MK_CONTROL) ? 2 : 0) |
                                          ((pw::GetKeyState(pw::VK_MENU) & 0x8000) ? 4 : 0);
                DoMouseWheel(pi, modifiers, delta > 0 ? 0 : 1);
            }
            return 1;
        case pw::WM_LBUTTONDOWN: {
            g_buttonDown = true;
            if (!pi) return Default(msg, w, l);
            pi->pi_View = this;
            const int32_t x = MsgX(l), y = MsgY(l);
            NotePress(x, y);
            // The border auto-scroll follows a press on a display, with the Shift and Ctrl state.
            if (TrackDisplay* td = TrackDisplayFromPoint(pi, x, y, nullptr); td && !(DrawFlags(pi) & DM_NO_BORDER_SCROLL))
                ArmBorderAutoScroll(pi, td, ((w & pw::MK_SHIFT) ? 1u : 0u) | ((w & pw::MK_CONTROL) ? 2u : 0u));
            // With the capture, the moves and the release still arrive here when the pointer
            // leaves the window during a drag.
            pw::SetCapture(Handle());
            ArrangementButtonDown(pi, x, y, MsgKeys(w), nullptr);
            // The click delay starts again after the press has been handled, so time spent in
            // ArrangementButtonDown does not count as holding the button.
            g_press.time = pw::ClockNow();
            return 0;
        }
        case pw::WM_LBUTTONUP: {
            // The flag is read before it is cleared. If the capture was lost in the meantime, it
            // is already false and the release does not end a gesture a second time.
            const bool wasDown = g_buttonDown;
            g_buttonDown = false;
            StopAutoScroll();
            if (pi && wasDown) ArrangementButtonUp(pi, MsgX(l), MsgY(l), MsgKeys(w), nullptr);
            g_press.pending = false;
            DisarmAutoScroll();
            // Comes after ArrangementButtonUp because giving up the capture sends
            // WM_CAPTURECHANGED, whose handler calls ArrangementCaptureLost; by then the gesture
            // has been finished normally.
            if (pw::GetCapture() == Handle()) pw::ReleaseCapture();
            return 0;
        }
        case pw::WM_LBUTTONDBLCLK:
            // Windows sends this message in place of the second button-down, so g_buttonDown stays
            // false and the release that follows does not reach ArrangementButtonUp.
            if (pi && GetMouseMode(pi) != 0x200) ArrangementDoubleClick(pi, MsgX(l), MsgY(l), MsgKeys(w));
            return 0;
        case pw::WM_MOUSEMOVE:
            if (pi && (w & (pw::MK_LBUTTON | pw::MK_RBUTTON))) {
                const int32_t x = MsgX(l), y = MsgY(l);
                // Shift stays noted for the rest of the gesture even after the key is let go. The
                // key state of the moment is passed on separately through MsgKeys.
                if (w & pw::MK_SHIFT) g_press.shiftSeen = true;
                int held = 1, far = 1;
                DragAllowance(pi, x, y, &held, &far);
                ArrangementPointerMove(pi, x, y, g_press.shiftSeen ? 1 : 0, MsgKeys(w), held, far, nullptr);
                return 0;
            }
            return Default(msg, w, l);
        case pw::WM_CAPTURECHANGED:
            // A track move and a range drag-out end with the capture.
            ArrangementCaptureLost(pi);
            g_buttonDown = false;
            StopAutoScroll();
            DisarmAutoScroll();
            return Default(msg, w, l);
        case pw::WM_RBUTTONDOWN:
        case pw::WM_RBUTTONUP:
            // The popups of the right button (head controls on the press, the rest on
            // release); on a track the arrangement's right-button gesture runs as well.
            if (pi) {
                const int32_t x = MsgX(l), y = MsgY(l);
                if (msg == pw::WM_RBUTTONDOWN) {
                    NotePress(x, y);
                    g_rightDownHandled = ViewRightButtonDown(pi, x, y, static_cast<uint32_t>(w));
                } else if (!g_rightDownHandled) {
                    // On the release wParam no longer contains the right button, so its bit is
                    // added to tell ViewRightButtonUp which button the call is about.
                    ViewRightButtonUp(pi, x, y, static_cast<uint32_t>(w) | pw::MK_RBUTTON);
                } else {
                    g_rightDownHandled = false;
                }
            }
            return 0;
        // The answer is 1 even if the number is outside the track list or already current; the
        // sender cannot tell from it whether anything changed.
        case kMsgMakeTrackCurrent:  // make track wparam current
            if (pi && static_cast<int32_t>(w) >= 0 && static_cast<int32_t>(w) < TrackCount(pi) &&
                static_cast<int32_t>(w) != GetCurrentTrackIndex(pi))
                SetCurrentTrack(pi, static_cast<int32_t>(w), -1, 1);
            return 1;
        case pw::WM_RBUTTONDBLCLK:
            // The head's device buttons step; otherwise, in mouse mode 0, the object gesture's double click.
            if (pi && !ViewRightDoubleClick(pi, MsgX(l), MsgY(l)) && GetMouseMode(pi) == 0)
                ObjectDoubleClick(pi, MsgX(l), MsgY(l), MsgKeys(w) | MOUSE_RIGHT);
            return 0;
        case pw::WM_KEYDOWN:
            // The low word of lParam is the repeat count, the high word holds the scan code and
            // the key flags. A key that was used does not go on to the default handling.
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

namespace {
// Whether a display's view differs from the copy taken when it was last drawn:
// bit 0 its visible range, bit 1 its value zoom or scale.
int32_t ViewChange(const TrackDisplay& d) {
    // The value bounds are compared by their raw four bytes, so no conversion can hide a small
    // change.
    int32_t top, bottom;
    std::memcpy(&top, &d.td_TopValue, 4);
    std::memcpy(&bottom, &d.td_BottomValue, 4);
    // The order of the words, start, end, top, bottom and flags, must match what MarkDisplayDrawn
    // stores, or displays would be redrawn needlessly or not at all.
    const bool range = d.td_ViewWords[0] != d.td_VisibleStart || d.td_ViewWords[1] != d.td_VisibleEnd;
    const bool zoom = d.td_ViewWords[2] != top || d.td_ViewWords[3] != bottom || d.td_ViewWords[4] != d.td_Flags;
    return (range ? 1 : 0) | (zoom ? 2 : 0);
}
}  // namespace

void UpdateDisplays(ProjektInfo* pi) {
    if (!pi || !(IsWaveProject(pi) || IsVirtualProject(pi)) || !pi->pi_Window) return;
    auto* view = static_cast<CQor4View*>(pi->pi_View);
    if (!view || !view->Handle()) {
        // Without a view window there are no section rectangles to compare, so the ordinary
        // refresh takes over.
        UpdateProjectWindow(pi, 1);
        return;
    }
    // Only the track sections whose range or zoom changed since they were drawn are
    // drawn again; a section's first track brings its ruler and scroll bar along.
    const pw::HWND h = view->Handle();
    const ViewLayoutResult& L = view->Layout();
    // Limited by the project's own count, read as 1 to 3, and by the sections the layout holds, so
    // the section index stays valid in both.
    const int32_t sections = std::min(std::clamp(pi->pi_Displays, 1, 3), L.sectionCount);
    bool rangeMoved = false;
    for (int32_t s = 0; s < sections; ++s) {
        const pg::RECT& sr = L.sections[s];
        const int32_t first = std::max(0, pi->pi_VisibleStartChannels[s]);
        // An end of 0 or less stands for the whole track list. The end is exclusive: first 2 and
        // end 5 examine tracks 2, 3 and 4.
        const int32_t end = pi->pi_VisibleEndChannels[s] > 0 ? pi->pi_VisibleEndChannels[s] : TrackCount(pi);
        int32_t j = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && j < end; t = NextOf(t), ++j) {
            if (j < first) continue;
            TrackDisplay& d = t->si_Displays[s];
            const int change = ViewChange(d);
            if (!change) continue;
            rangeMoved |= (change & 1) != 0;
            // The strip starts one pixel left of the display, though not outside the section, and
            // runs to the section's right edge.
            const pg::RECT track{std::max(sr.left, d.td_Left - 1), d.td_Top, sr.right, d.td_Top + d.td_Height};
            pw::InvalidateRect(h, &track, false);
            if (j == first) {
                // The ruler lies directly above the section: with the top at 100 and a height of
                // 20 it covers 80 to 100. The scroll bar lies inside the section's lower edge.
                const pg::RECT ruler{sr.left, sr.top - L.rulerHeight, sr.right, sr.top};
                const pg::RECT bar{sr.left, sr.bottom - L.bottomBar, sr.right, sr.bottom};
                pw::InvalidateRect(h, &ruler, false);
                if (L.bottomBar > 0) pw::InvalidateRect(h, &bar, false);
            }
            // Marked as drawn already here, since the window now remembers the invalid area.
            // Another call before the painting finds no change and adds nothing.
            MarkDisplayDrawn(&d);
        }
    }
    // Told once per call, however many displays have moved.
    if (rangeMoved && GetViewHooks().visibleRangeChanged) GetViewHooks().visibleRangeChanged(pi);
    pw::UpdateWindow(h);
    if (GetViewHooks().scrollFeedback) GetViewHooks().scrollFeedback(pi);
}

int UpdateProjectWindowImpl(ProjektInfo* pi, int32_t flags) {
    if (!pi || !(IsWaveProject(pi) || IsVirtualProject(pi))) return 0;
    auto frame = static_cast<pw::HWND>(pi->pi_Window);
    if (!frame) return 1;
    auto* view = static_cast<CQor4View*>(pi->pi_View);
    pw::HWND target = view && view->Handle() ? view->Handle() : frame;
    // Reduces the flags to the handled cases: 6 becomes 2, 7 becomes 3, and 4 becomes 0, while 1
    // and 5 stay as they are.
    if (flags & 2) flags &= 3;
    else if (!(flags & 1)) flags = 0;
    // Cases 0 and 2 paint before returning; the others only invalidate, so several calls can end
    // in one painting.
    switch (flags) {
        case 0:
            pw::InvalidateRect(frame, nullptr, true);
            pw::InvalidateRect(target, nullptr, true);
            return pw::UpdateWindow(target) ? 1 : 0;
        case 2:
            pw::InvalidateRect(target, nullptr, true);
            return pw::UpdateWindow(target) ? 1 : 0;
        case 3:
            if (IsVirtualProject(pi) && view) {
                pg::RECT c{};
                pw::GetClientRect(target, &c);
                // Leaves out what lies left of and above the first section, so the head column and
                // the ruler keep their picture.
                c.left = view->Layout().sections[0].left;
                c.top = view->Layout().sections[0].top;
                return pw::InvalidateRect(target, &c, true) ? 1 : 0;
            }
            return pw::InvalidateRect(target, nullptr, true) ? 1 : 0;
        case 5:
            if (IsVirtualProject(pi) && view) {
                pg::RECT c{};
                pw::GetClientRect(target, &c);
                // The counterpart of case 3: only the strip left of the first section, over the
                // full height.
                c.right = view->Layout().sections[0].left;
                return pw::InvalidateRect(target, &c, true) ? 1 : 0;
            }
            return 0;
        default: return pw::InvalidateRect(target, nullptr, true) ? 1 : 0;
    }
}

int32_t SetCurrentTrack(ProjektInfo* pi, int32_t track, int32_t, int32_t flags) {
    if (!pi) return 0;
    // 0x2003 becomes track 3. Any bits that remain above the track count are rejected by the next
    // test.
    if (track >= 1) track &= ~0xF000;
    if (track < 0 || track >= TrackCount(pi)) return 0;
    if (track == GetCurrentTrackIndex(pi)) return 0;
    // Stored before the refresh and the notifications, so that those who ask for the current track
    // get the new one.
    StoreCurrentTrack(pi, track);
    RangeInfo& r = pi->pi_RangeInfo;
    // Only the track span is dropped, not the time bounds: with a span of 2 to 4, choosing track 5
    // sets both ends to -1.
    if (r.ri_StartChannel != -1 && (track < r.ri_StartChannel || track > r.ri_EndChannel))
        r.ri_StartChannel = r.ri_EndChannel = -1;
    if (flags & 1) UpdateProjectWindow(pi, 5);
    if (GetViewHooks().showTrackInMixer) GetViewHooks().showTrackInMixer(pi, TrackAt(pi, track));
    // The managers' pages that show the current track follow it.
    NotifyTrackChanged(pi, TrackAt(pi, track), 20);
    return 0;
}

int32_t& MouseWheelAction(int32_t index) {
    // [Factors] "MouseWheelAction%d": no modifier scrolls, Shift zooms the wave,
    // Ctrl zooms, Shift+Ctrl moves half a section vertically.
    static int32_t table[10] = {1, 4, 2, 5, 0, 0, 0, 0, 0, 0};
    // Returns a reference, so callers can also change the table. An index outside 0 to 9 uses the
    // nearest slot; the wheel itself produces 0 to 7.
    return table[std::clamp(index, 0, 9)];
}

void DoMouseWheel(ProjektInfo* pi, int32_t modifiers, int32_t direction) {
    if (!pi) return;
    const bool up = direction == 0;
    const bool virt = IsVirtualProject(pi) && !IsWaveView(pi);
    // Entries of 0 end in the default branch, so with this table the combinations with Alt scroll
    // just like the plain wheel.
    switch (MouseWheelAction(modifiers)) {
        case 2: up ? ZoomInHorizontal(pi, 0) : ZoomOutHorizontal(pi, 0); break;
        case 3: up ? ZoomInTrack(pi) : ZoomOutTrack(pi); break;
        case 4:
            // Wave zoom applies to virtual projects outside the wave view; elsewhere the action
            // falls back to track zoom.
            if (virt) up ? ZoomInWave(pi) : ZoomOutWave(pi);
            else up ? ZoomInTrack(pi) : ZoomOutTrack(pi);
            break;
        case 5:
        case 6:
            if (MouseWheelAction(modifiers) == 6 && virt) {
                // Needs no limit of its own: SetCurrentTrack ignores -1 and numbers past the last
                // track, so the wheel stops at both ends.
                SetCurrentTrack(pi, GetCurrentTrackIndex(pi) + (up ? -1 : 1), 0, 1);
                break;
            }
            up ? VerticalSectionUp(pi, 1) : VerticalSectionDown(pi, 1);
            break;
        default: {
            // Without the isPlaying hook, playback counts as stopped.
            const bool stopped = !(GetViewHooks().isPlaying && GetViewHooks().isPlaying());
            up ? ScrollStepLeft(pi, stopped, 0) : ScrollStepRight(pi, stopped, 0);
            break;
        }
    }
}

int32_t GetRangeFirstTrack(ProjektInfo* pi) {
    if (!pi) return 0;
    // A range without tracks has -1 here, and the current track then stands in for it.
    return pi->pi_RangeInfo.ri_StartChannel >= 0 ? pi->pi_RangeInfo.ri_StartChannel : GetCurrentTrackIndex(pi);
}

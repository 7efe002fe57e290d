// The freehand editor's mouse tools, snapping, smoothing, wheel, and the dialog
// that opens an editable copy of a read-only editor.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/res/Resources.h"
#include "platform/win/backend/Shell.h"
#include "ui/custom/ZN_Freehand.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

// Turns window messages into curve edits and view changes. WindowProc routes a press to BeginEdit,
// moves to TrackEdit and the release to EndEdit, with the editing flag, dragKind and the last
// point carrying the state of the drag between them. The drawing tools write straight into the
// active curve's columns, one per plot pixel, while the zoom, pan and wheel paths compute a new
// range and hand it to SetView. Ruler drags run on a separate flag, rulerDragging, and go to the
// service hooks. A read-only editor opens a modal dialog instead, and that dialog passes the
// copy's notifications on to the source editor's parent.
bool DialogTemplateExists(int id) {
    pw::DialogTemplate t;
    return plat::res::LoadDialogResource(id, &t);
}

// Moving average over columns start to start + n - 1. The first and last column of the range keep
// their values, so the smoothed part still joins the curve on both sides. A range that does not
// fit into count leaves the curve unchanged.
void SmoothColumns(int count, FreehandColumn* columns, int start, int n, int radius) {
    // The averages read this snapshot, because columns already smoothed must not feed into the
    // next ones.
    if (count <= 0 || !columns || n <= 0 || start + n > count || start < 0) return;
    std::vector<float> y(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) y[static_cast<size_t>(i)] = columns[i].y;
    while (2 * radius > n) radius = radius / 2 - 1;
    // A radius too wide for the range is shrunk first, and a short range can shrink it to nothing:
    // radius 3 with n = 5 becomes 3 / 2 - 1 = 0 and nothing is smoothed, while n = 6 keeps radius
    // 3.
    if (radius <= 0) return;
    const int last = start + n - 1;
    for (int i = start + 1; i < last; ++i) {
        // Near the ends the window is cut off at the range, so it becomes lopsided and the divisor
        // below counts just the columns really summed.
        const int a = std::max(i - radius, start), b = std::min(i + radius, last);
        double sum = 0;
        for (int k = a; k <= b; ++k) sum += y[static_cast<size_t>(k)];
        columns[i].y = static_cast<float>(sum / (b - a + 1));
    }
}

// Screen y grows downwards and values grow upwards, so the bottom edge gives view[1] and the top
// edge view[3]. With the plot from 0 to 100 and a view of 0 to 10, y = 25 gives 75 / 100 * 10 =
// 7.5.
float ZN_Freehand::ValueAtY(int y) const {
    if (PlotH() <= 0) return view[1];
    return view[1] + static_cast<float>(plotRect.bottom - y) / PlotH() * (view[3] - view[1]);
}

bool ZN_Freehand::InPlot(int x, int y) const {
    return x >= plotRect.left && x < plotRect.right && y >= plotRect.top && y < plotRect.bottom;
}

// Moves p->y to the row of the nearest permitted whole value. It returns false and leaves the
// point alone when the plot or the view has no height, or when the scale allows no pitch.
bool ZN_Freehand::SnapToScale(POINT* p) {
    if (PlotH() <= 0 || view[3] == view[1]) return false;
    const float v = ValueAtY(p->y);
    const int n = static_cast<int>(std::floor(v + 0.5f));
    int up = n, down = n;
    if (valueKind == 4) {
        // A selected key pushes the point to the row directly above or below; on an unselected key
        // up and down stay equal and the point goes to that key's centre.
        if (keyboard.IsSelected(static_cast<int>(std::floor(n + keyboard.noteOffset)))) up = n + 1, down = n - 1;
    } else {
        // With no pitch allowed at all there is nothing to snap to: the point stays.
        if ((scaleMask & 0xFFF) == 0) return false;
        // Since 81 % 12 is 9, value k tests bit (k + 9) mod 12: value 0 reads bit 9 and value 3
        // reads bit 0. The added terms also keep the index positive for negative k, so -1 reads
        // bit 8.
        auto inScale = [&](int k) { return ((scaleMask >> (((k % 12) + 12 + 81) % 12)) & 1) != 0; };
        if (!inScale(n)) {
            // Both searches end because the mask has at least one of its 12 bits set, which was
            // checked above. For v = 4.4 with 4 outside the scale and 3 and 5 inside it, the
            // distances are 1.4 and 0.6, so 5 wins.
            up = n + 1;
            while (!inScale(up)) ++up;
            down = n - 1;
            while (!inScale(down)) --down;
        }
    }
    // The nearer of the two; the lower one on a tie.
    const int s = (v - down <= up - v) ? down : up;
    int y;
    if (valueKind == 4) {
        // KeyRect counts rows from the top of the keyboard, so the height of the top strip is
        // added to reach client coordinates. OnLButtonDown subtracts the same amount for the
        // opposite direction.
        const RECT k = keyboard.KeyRect(static_cast<int>(std::floor(s + keyboard.noteOffset)));
        y = (k.top + k.bottom) / 2 + strips[kTop].width;
    } else {
        // The inverse of ValueAtY, rounded to a pixel. With the plot from 0 to 100 and a view of 0
        // to 10, s = 7 gives -100 * -3 / 10 = row 30.
        y = static_cast<int>(std::floor(plotRect.top + (plotRect.top - plotRect.bottom) * (s - view[3]) / (view[3] - view[1]) + 0.5));
    }
    p->y = std::clamp(y, static_cast<int>(plotRect.top), static_cast<int>(plotRect.bottom));
    return true;
}

// Which snapping applies depends on valueKind: 0, 2 and 4 snap to whole values through
// SnapToScale, 3 snaps to a pixel grid, and other kinds leave the point as it is.
void ZN_Freehand::SnapPoint(POINT* p, bool drag) {
    if (valueKind == 0 || valueKind == 2 || valueKind == 4) SnapToScale(p);
    else if (valueKind == 3 && zoom[1] != 0) {
        // The grid step in pixels, counted from client row 0. A step of 10 at zoom 0.5 gives q =
        // 20, so a press at y = 47 lands on 40; during a drag q is 19.2 and the same y lands on
        // 38. A q of zero or less is refused because it is a divisor.
        const float q = gridStep[1] / zoom[1] - (drag ? 0.8f : 0.0f);
        if (q > 0) p->y = static_cast<int>(std::floor(p->y / q + 0.5f) * q);
    }
}

// Returns false when the cursor cannot be loaded, which lets the WM_SETCURSOR branch fall back to
// default handling. Types without a case use cursor 204, and a disabled editor gets the arrow
// whatever the type.
bool ZN_Freehand::SetToolCursor(int type, bool enabled) {
    int id = 204;
    switch (type) {
        case 2: id = 1110; break;
        case 3: case 7: id = 457; break;
        case 4: id = pw::IDC_ARROW; break;
        case 5: id = 408; break;
        case 6: id = 456; break;
        case 8: id = 409; break;
        default: break;
    }
    if (!enabled) id = pw::IDC_ARROW;
    pw::HCURSOR c = id == pw::IDC_ARROW ? pw::LoadCursor(pw::IDC_ARROW) : plat::res::LoadCursorResource(id);
    if (!c) return false;
    pw::SetCursor(c);
    return true;
}

// Starts a drag for the current tool and returns the editing state, so a nonzero result means that
// TrackEdit and EndEdit will act on what follows. A call during a running edit changes nothing.
bool ZN_Freehand::BeginEdit(int x, int y) {
    if (editing || !editable) return editing;
    if (!InPlot(x, y)) return editing;
    RECT screen = plotRect;
    // ClipCursor takes screen coordinates, so both corners are converted before the pointer is
    // confined to the plot.
    POINT tl{screen.left, screen.top}, br{screen.right, screen.bottom};
    pw::ClientToScreen(Handle(), &tl);
    pw::ClientToScreen(Handle(), &br);
    screen = RECT{tl.x, tl.y, br.x, br.y};
    pw::ClipCursor(&screen);
    switch (tool) {
        case 4:
            // The selection is tested before single points, so a press on a point inside the
            // selection drags the whole selection. A press on neither starts a selection
            // rectangle, dragKind 3.
            if (HitSelection(x, y, 4)) dragKind = 1;
            else if (HitPoint(x, y)) dragKind = 0;
            else selX0 = selX1 = x, selY0 = selY1 = y, dragKind = 3;
            editing = 1;
            dirtyRect = selectionRect = plotRect;
            break;
        case 5:
            dirtyRect = selectionRect = RECT{x, y, x, y};
            selX0 = selX1 = x, selY0 = selY1 = y;
            editing = 1;
            break;
        case 6:
            selX0 = x, selY0 = y;
            // Panning works from the view at the press, not from the previous move, so rounding
            // does not add up over a long drag.
            std::copy(std::begin(view), std::end(view), panStart);
            editing = 1;
            dirtyRect = plotRect;
            break;
        case 7:
            if (HitSelection(x, y, 7)) dragKind = 1, editing = 1;
            else if (HitHandle(x, y)) dragKind = 2, editing = 1;
            break;
        case 8:
            // The cut is finished with the press itself. No drag begins, so editing stays 0 and
            // the pointer is released below.
            if (CutAt(x, y)) dirtyRect = plotRect;
            break;
        default: {
            FreehandCurve& c = curves[activeCurve];
            if (!c.columns) break;
            pw::SetCapture(Handle());
            editing = 1;
            POINT p{x, y};
            if (tool == 1) SnapPoint(&p, false);
            FreehandColumn& col = c.columns[static_cast<size_t>(x - plotRect.left)];
            // Columns with flag bit 1 are left untouched. Bit 2 marks a column as erased: tool 2
            // sets it and keeps the old y, and drawing over the column clears it again.
            if (!(col.flags & 1)) {
                if (tool == 2) col.flags |= 2;
                else col.y = static_cast<float>(p.y), col.flags &= ~2;
            }
            lastX = x, lastY = p.y;
            // -1 means that no Shift line has been anchored yet; TrackEdit sets the anchor on the
            // first move with Shift held.
            shiftAnchorX = shiftAnchorY = -1;
            dirtyRect = plotRect;
            dirtyRect.left = std::max(plotRect.left, x - 1);
            dirtyRect.right = std::min(plotRect.right, x + 2);
            break;
        }
    }
    // Undoes the confinement for presses that began no drag, such as a missed handle, a cut or a
    // curve without columns. Otherwise the pointer would stay locked in the plot until the button
    // is released.
    if (!editing) pw::ClipCursor(nullptr);
    editMinX = editMaxX = x;
    return editing;
}

// Carries a running edit on to the new position. A true result asks the caller to repaint
// dirtyRect.
bool ZN_Freehand::TrackEdit(int x, int y) {
    if (!editing) return false;
    // Positions beyond the right or bottom edge are dropped. Those to the left or above continue,
    // and the column writes below check the x range themselves.
    if (!InPlot(x, y) && (x > plotRect.right || y > plotRect.bottom)) return false;
    switch (tool) {
        case 4:
            if (dragKind == 0 || dragKind == 1) {
                if (dragKind == 0) DragPoint(x, y);
                else DragSelection(x, y);
                dirtyRect = plotRect;
                return true;
            }
            if (dragKind == 3) {
                selX1 = x, selY1 = y;
                const RECT prev = selectionRect;
                selectionRect = RECT{std::min(selX0, selX1), std::min(selY0, selY1), std::max(selX0, selX1), std::max(selY0, selY1)};
                if (dirtyRect.right <= dirtyRect.left || dirtyRect.bottom <= dirtyRect.top) {
                    pg::UnionRect(&dirtyRect, &selectionRect, &prev);
                    dirtyRect.left -= 2, dirtyRect.top -= 2, dirtyRect.right += 2, dirtyRect.bottom += 2;
                }
            }
            return true;
        case 7:
            if (dragKind == 2 || dragKind == 1) {
                if (dragKind == 2) DragHandle(x, y);
                else DragSelection(x, y);
                dirtyRect = plotRect;
                return true;
            }
            return false;
        case 5: {
            selX1 = x, selY1 = y;
            const RECT now{std::min(selX0, selX1), std::min(selY0, selY1), std::max(selX0, selX1), std::max(selY0, selY1)};
            // The area covers the previous and the new rectangle, so the old outline is erased as
            // well. The extra pixel is needed because the right and bottom of a RECT are
            // exclusive.
            pg::UnionRect(&dirtyRect, &now, &selectionRect);
            dirtyRect.right += 1, dirtyRect.bottom += 1;
            selectionRect = now;
            return true;
        }
        case 6: {
            if (PlotW() > 0) {
                // The upper end is limited first, then the lower end is shifted by the same amount
                // and limited, and the final upper end follows from it, so the width is kept. With
                // a view of 0 to 10, limits of 0 to 12 and a drag of half the plot to the left, 15
                // is cut to 12 and the view becomes 2 to 12.
                float mx = panStart[2] + static_cast<float>(selX0 - x) / PlotW() * (panStart[2] - panStart[0]);
                mx = std::min(mx, limits[2]);
                float mn = std::max(panStart[0] + (mx - panStart[2]), limits[0]);
                SetView(0, mn, panStart[2] + (mn - panStart[0]), false, false);
            }
            if (PlotH() > 0) {
                float mx = panStart[3] + static_cast<float>(y - selY0) / PlotH() * (panStart[3] - panStart[1]);
                mx = std::min(mx, limits[3]);
                float mn = std::max(panStart[1] + (mx - panStart[3]), limits[1]);
                SetView(1, mn, panStart[3] + (mn - panStart[1]), true, false);
            }
            dirtyRect = plotRect;
            // False here means that the mouse move handler does not invalidate dirtyRect for a
            // pan.
            return false;
        }
        default:
            break;
    }
    FreehandCurve& c = curves[activeCurve];
    if (!c.columns) return false;
    POINT p{x, y};
    if (tool == 1) SnapPoint(&p, true);
    y = p.y;
    tooltipValue = ValueAtY(y);
    // The snapped row is a whole pixel, so its value can be slightly off the whole number it
    // stands for; rounding gives the tooltip the exact one.
    if (tool == 1) tooltipValue = std::floor(tooltipValue + 0.5f);
    // Writes one column, ignoring x outside the plot. Despite its name, keepGaps guards the
    // columns with flag bit 1, and the three calls below all pass true. Columns marked as erased
    // are drawn over.
    auto put = [&](int cx, float cy, bool keepGaps) {
        if (cx < plotRect.left || cx >= plotRect.right) return;
        FreehandColumn& col = c.columns[static_cast<size_t>(cx - plotRect.left)];
        if (keepGaps && (col.flags & 1)) return;
        if (tool == 2) col.flags |= 2;
        else col.y = cy, col.flags &= ~2;
    };
    const int dx = x - lastX;
    if (dx >= 1) {
        // Fast moves skip pixels, so the columns between the last point and this one are
        // interpolated. From (10, 50) to (14, 58), column 12 gets 50 + 2 * 8 / 4 = 54. The same
        // formula serves leftward moves, where both differences in x are negative.
        for (int i = lastX; i <= x; ++i) put(i, lastY + static_cast<float>(i - lastX) * (y - lastY) / dx, true);
    } else if (dx <= -1) {
        for (int i = x; i <= lastX; ++i) put(i, lastY + static_cast<float>(i - lastX) * (y - lastY) / dx, true);
    } else {
        put(x, static_cast<float>(y), true);
    }
    dirtyRect = plotRect;
    // The area reaches one column past the stroke on either side, since the curve segments to the
    // neighbouring columns change too.
    dirtyRect.left = std::max(plotRect.left, std::min(lastX - 1, x - 1));
    dirtyRect.right = std::min(plotRect.right, std::max(lastX + 2, x + 2));
    if (tool != 2) {
        // While Shift is held, each move replaces the columns between the anchor and the pointer
        // with a straight line, overwriting what the stroke has just put there. With the anchor at
        // (10, 100) and the pointer at (20, 50), column 14 gets 80.
        if (pw::GetKeyState(pw::VK_SHIFT) < 0) {
            if (shiftAnchorX < 0) {
                shiftAnchorX = x, shiftAnchorY = y;
            } else {
                const int a = std::min(shiftAnchorX, x), b = std::max(shiftAnchorX, x);
                for (int i = a; i <= b; ++i) {
                    if (i < plotRect.left || i >= plotRect.right) continue;
                    const float t = b == a ? 0.0f : static_cast<float>(i - shiftAnchorX) / (x - shiftAnchorX);
                    c.columns[static_cast<size_t>(i - plotRect.left)].y = shiftAnchorY + t * (y - shiftAnchorY);
                }
                dirtyRect.left = std::max(plotRect.left, std::min(static_cast<int>(dirtyRect.left), a - 1));
                dirtyRect.right = std::min(plotRect.right, std::max(static_cast<int>(dirtyRect.right), b + 2));
            }
        } else {
            // Letting go of Shift drops the anchor, so pressing it again later in the same stroke
            // starts a new line from there.
            shiftAnchorX = shiftAnchorY = -1;
        }
    }
    lastX = x, lastY = y;
    // The extent of the whole stroke, which EndEdit uses as the range to smooth.
    editMinX = std::min(editMinX, x);
    editMaxX = std::max(editMaxX, x);
    return true;
}

// Finishes the edit on button release: it gives up the capture, clears editing and then completes
// and reports the change in the way the tool needs.
bool ZN_Freehand::EndEdit() {
    if (pw::GetCapture() == Handle()) pw::ReleaseCapture();
    editing = 0;
    switch (tool) {
        case 4:
        case 7:
            selX0 = selY0 = selX1 = selY1 = -1;
            if (tool == 7) FinishHandleDrag();
            NotifyAllCurves(2);
            return true;
        case 5: {
            if (selX0 >= 0) {
                const RECT r{std::min(selX0, selX1), std::min(selY0, selY1), std::max(selX0, selX1), std::max(selY0, selY1)};
                // A rectangle under 2 pixels in either direction counts as a click and zooms in to
                // half the range around that point. With a view of 0 to 10 and a click at 4, the
                // new view is 2 to 7, so 4 stays at 40 percent of the width.
                if (r.right - r.left < 2 || r.bottom - r.top < 2) {
                    if (PlotW() > 0) {
                        const float vx = view[0] + (view[2] - view[0]) * (r.left - plotRect.left) / PlotW();
                        const float mn = std::clamp(view[0] + (vx - view[0]) / 2, limits[0], limits[2]);
                        const float mx = std::clamp(view[2] - (view[2] - vx) / 2, limits[0], limits[2]);
                        SetView(0, mn, mx, true, true);
                    }
                    if (PlotH() > 0) {
                        const float vy = ValueAtY(r.top);
                        const float mn = std::clamp(view[1] + (vy - view[1]) / 2, limits[1], limits[3]);
                        const float mx = std::clamp(view[3] - (view[3] - vy) / 2, limits[1], limits[3]);
                        SetView(1, mn, mx, true, true);
                    }
                } else {
                    ZoomToRect(r.left, r.top, r.right, r.bottom);
                }
            }
            selX0 = selY0 = selX1 = selY1 = -1;
            NotifyAllCurves(2);
            Notify(0, 0x4000);
            return true;
        }
        case 6:
            Notify(0, 0x4000);
            return true;
        default:
            // Smoothing applies to drawn strokes, not to erasing with tool 2 or to valueKind 2.
            // The range includes both end columns, hence the + 1, and strokes shorter than 6
            // columns stay as drawn at radius 3.
            if (valueKind != 2 && editMaxX >= 0 && editMaxX >= editMinX && smoothAfterEdit && tool != 2 &&
                curves[activeCurve].columns)
                SmoothColumns(columns, curves[activeCurve].columns.get(), editMinX - plotRect.left,
                              editMaxX - editMinX + 1, 3);
            Notify(0, 1);
            return true;
    }
}

// The dialog object is made on first use and kept for later openings. If its template is missing,
// the method returns before anything visible changes.
void ZN_Freehand::OpenEditingDialog() {
    if (!editableDialog) {
        if (!DialogTemplateExists(kFreehandDialogTemplate)) return;
        editableDialog = std::make_unique<CZN_Freehand_EditableDialog>(this);
    }
    // The editor is marked hidden and repainted at once, because DoModal does not return until the
    // dialog closes. Meanwhile OnLButtonDown answers a press on the plot with notification 16 and
    // starts no edit.
    visible = 0;
    pw::InvalidateRect(Handle(), nullptr, false);
    pw::UpdateWindow(Handle());
    editableDialog->DoModal();
    visible = 1;
    NotifyAllCurves(2);
    pw::InvalidateRect(Handle(), nullptr, false);
}

// Fetches the ruler descriptor anew for each use and then replaces its geometry with that of the
// top strip. On false, rulerView must not be used; this covers a missing project and missing
// hooks.
bool ZN_Freehand::FillRulerView() {
    auto& hooks = GetFreehandServiceHooks();
    void* project = hooks.getMixerProject ? hooks.getMixerProject() : nullptr;
    if (!project || !hooks.getRulerDescriptor || !hooks.getRulerDescriptor(project, &rulerView)) return false;
    rulerView.xOrigin = clientRect.left + strips[kLeft].width;
    rulerView.yOrigin = 0;
    rulerView.width = strips[kTop].rect.right - strips[kTop].rect.left;
    rulerView.height = strips[kTop].rect.bottom - strips[kTop].rect.top;
    return true;
}

namespace {
// GetKeyState reports a pressed key in its high bit, so a negative result means down.
int KeyFlags() {
    int f = 0;
    if (pw::GetKeyState(pw::VK_SHIFT) < 0) f |= pw::MK_SHIFT;
    if (pw::GetKeyState(pw::VK_CONTROL) < 0) f |= pw::MK_CONTROL;
    return f;
}
// The right and bottom edges are outside, so an empty rectangle contains no point.
bool In(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }
}  // namespace

// The order of the tests decides who gets the press: keyboard, ruler, hidden state, exclusion
// area, read-only dialog, and last the current tool. The keyboard step does not return, so its
// press also goes through the later tests.
void ZN_Freehand::OnLButtonDown(int flags, int x, int y) {
    auto& hooks = GetFreehandServiceHooks();
    if (keyboard.shown && valueKind == 4) {
        // Cleared before the click so that a result left from earlier is not reported again.
        keyboard.result = 0;
        keyboard.KeyboardClick(flags, x, y - strips[kTop].width);
        if (keyboard.result > 0) {
            Notify(0, keyboard.result);
            keyboard.result = 0;
        }
    }
    if (xAxisType == 4 && In(strips[kTop].rect, x, y)) {
        pw::SetCapture(Handle());
        if (FillRulerView() && hooks.rulerMouseDown) hooks.rulerMouseDown(&rulerView, x, y - 28, KeyFlags());
        // Set even when no ruler is available, so that the release still comes to the ruler branch
        // of OnLButtonUp, which gives the capture back.
        rulerDragging = 1;
        NotifyAllCurves(2);
        return;
    }
    if (!visible) {
        Notify(0, 16);
        return;
    }
    if (In(exclusionRect, x, y)) return;
    if (editing) return;
    if (!editable && visible && dialogAllowed) {
        OpenEditingDialog();
        return;
    }
    if (BeginEdit(x, y)) pw::InvalidateRect(Handle(), &dirtyRect, true);
}

void ZN_Freehand::ShowTip(const std::string& text, int x, int y) {
    tooltipText = text;
    if (!Handle()) return;
    // One popup window is created on demand and reused; IsWindow catches a handle whose window has
    // since been destroyed.
    if (!tooltipWindow || !pw::IsWindow(tooltipWindow))
        tooltipWindow = pw::CreateWindowEx(pw::WS_EX_TOOLWINDOW | pw::WS_EX_TOPMOST, "Static", "",
                                           pw::WS_POPUP | pw::WS_BORDER, 0, 0, 1, 1, Handle(), 0);
    if (!tooltipWindow) return;
    pw::SetWindowText(tooltipWindow, text.c_str());
    pg::HDC dc = pw::GetDC(tooltipWindow);
    const pg::SIZE sz = dc ? dc->GetTextExtent(text) : pg::SIZE{60, 14};
    if (dc) pw::ReleaseDC(tooltipWindow, dc);
    // The offset keeps the tip clear of the pointer. A popup is placed in screen coordinates, so
    // the point is converted first.
    POINT p{x + 14, y + 18};
    pw::ClientToScreen(Handle(), &p);
    // SWP_NOACTIVATE leaves the activation where it is, since the tip appears in the middle of a
    // drag.
    pw::SetWindowPos(tooltipWindow, pw::HWND_TOPMOST, p.x, p.y, sz.cx + 8, sz.cy + 4, pw::SWP_NOACTIVATE | pw::SWP_SHOWWINDOW);
}

void ZN_Freehand::HideTip() {
    tooltipText.clear();
    if (tooltipWindow && pw::IsWindow(tooltipWindow)) pw::ShowWindow(tooltipWindow, pw::SW_HIDE);
}

// A ruler drag ends here without touching the curve edit. On both paths the pointer is freed, even
// if no edit was running.
void ZN_Freehand::OnLButtonUp(int, int x, int y) {
    HideTip();
    if (xAxisType == 4 && rulerDragging) {
        pw::ClipCursor(nullptr);
        if (pw::GetCapture() == Handle()) pw::ReleaseCapture();
        auto& hooks = GetFreehandServiceHooks();
        if (FillRulerView() && hooks.rulerMouseUp) hooks.rulerMouseUp(&rulerView, x, y - 28, KeyFlags());
        rulerDragging = 0;
        NotifyAllCurves(2);
        return;
    }
    pw::ClipCursor(nullptr);
    if (editing) {
        EndEdit();
        pw::InvalidateRect(Handle(), nullptr, false);
    }
}

void ZN_Freehand::OnRButtonDown(int, int x, int y) {
    if (xAxisType != 4 || !In(strips[kTop].rect, x, y)) return;
    auto& hooks = GetFreehandServiceHooks();
    if (FillRulerView()) {
        POINT p{x, y};
        void* project = hooks.getMixerProject ? hooks.getMixerProject() : nullptr;
        // The menu point is converted to the project window's client coordinates when there is
        // such a window, and otherwise stays in the editor's. The hit tests below use the
        // unconverted x and y.
        if (HWND w = (project && hooks.projectWindow) ? hooks.projectWindow(project) : nullptr) {
            pw::ClientToScreen(Handle(), &p);
            pw::ScreenToClient(w, &p);
        }
        if (hooks.hitMarkerBar && hooks.hitMarkerBar(&rulerView, x, y - 28)) {
            if (hooks.showMarkerMenu) hooks.showMarkerMenu(&rulerView, p);
        } else if (hooks.hitTrackTopBar && hooks.hitTrackTopBar(&rulerView, x, y - 28)) {
            if (hooks.showNamedPopupMenu) hooks.showNamedPopupMenu("POPUP_GRID", p);
        }
    }
    NotifyAllCurves(2);
}

// With tool 5 a right click zooms out to three times the range around the pointer, as far as the
// limits allow. With a view of 4 to 6 and a click a quarter of the way in, the result is 3 to 9,
// and 4.5 stays under the pointer.
void ZN_Freehand::OnRButtonUp(int, int x, int y) {
    if (tool != 5 || !InPlot(x, y)) return;
    if (PlotW() > 0 && view[2] > view[0]) {
        const float sv = view[2] - view[0];
        const float mn = std::clamp(view[0] - 2 * sv * (x - plotRect.left) / PlotW(), limits[0], limits[2]);
        const float mx = std::clamp(view[2] + 2 * sv * (plotRect.right - x) / PlotW(), limits[0], limits[2]);
        SetView(0, mn, mx, true, true);
    }
    if (PlotH() > 0 && view[3] > view[1]) {
        const float sv = view[3] - view[1];
        const float mn = std::clamp(view[1] - 2 * sv * (plotRect.bottom - y) / PlotH(), limits[1], limits[3]);
        const float mx = std::clamp(view[3] + 2 * sv * (y - plotRect.top) / PlotH(), limits[1], limits[3]);
        SetView(1, mn, mx, true, true);
    }
}

// Shifts the view on axis a by the fraction f of its width. At a limit the other end is moved back
// too, so the width is kept: a view of 1 to 5 with f = -0.5 and a lower limit of 0 becomes 0 to 4.
void ZN_Freehand::WheelScroll(int a, float f) {
    const float L = limits[a], H = limits[a + 2];
    const float width = view[a + 2] - view[a];
    float mn = view[a] + width * f, mx = view[a + 2] + width * f;
    if (mn < L) mx += L - mn, mn = L;
    if (mx > H) mn -= mx - H, mx = H;
    SetView(a, mn, mx, true, true);
}

// Moves each end by f times its distance from the pivot, so a negative f narrows the view. With a
// view of 0 to 10, a pivot at 4 and f = -0.5, the result is 2 to 7. The limits cut each end
// separately, so near them the pivot may shift.
void ZN_Freehand::WheelZoom(int a, float f, float pivotFraction) {
    const float L = limits[a], H = limits[a + 2];
    const float pivot = view[a] + (view[a + 2] - view[a]) * pivotFraction;
    const float mn = std::clamp(view[a] + (view[a] - pivot) * f, L, H);
    const float mx = std::clamp(view[a + 2] + (view[a + 2] - pivot) * f, L, H);
    SetView(a, mn, mx, true, true);
}

void ZN_Freehand::WheelStep(int flags, int delta, int x, int y) {
    if (!wheelZoom) return;
    // One wheel notch is 120 units. The sign is turned round so that, with a positive wheelFactor,
    // rolling forward gives a negative c and zooms in.
    const float c = delta * wheelFactor * (-1.0f / 120.0f);
    const bool ctrl = flags & 8, shift = flags & 4, alt = flags & 0x20;
    if (ctrl || shift) {
        if (ctrl) WheelZoom(0, c, PlotW() > 0 ? static_cast<float>(x - plotRect.left) / PlotW() : 0);
        // The fraction is inverted because y runs downwards while the view's values run upwards.
        // With Ctrl and Shift together both axes zoom.
        if (shift) WheelZoom(1, c, PlotH() > 0 ? 1 - static_cast<float>(y - plotRect.top) / PlotH() : 0);
        return;
    }
    int a = wheelAxis;
    // The vertical axis takes the opposite sign, and Alt swaps the axis and the sign together, so
    // each axis keeps its own scroll direction whichever way it was chosen.
    float f = a == 1 ? -c : c;
    if (alt) {
        if (a == 1) a = 0, f = -f;
        else a = 1, f = -f;
    }
    WheelScroll(a, f);
}

LRESULT ZN_Freehand::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    const int x = pw::GET_X_LPARAM(l), y = pw::GET_Y_LPARAM(l), flags = static_cast<int>(w);
    // The message id is obtained at run time, so it cannot be a case label. The test for 0 keeps
    // an id of zero from matching WM_NULL.
    if (msg == RangeChangedMessage() && msg != 0) {
        OnRangeChanged(static_cast<int>(w), reinterpret_cast<HWND>(l));
        return 0;
    }
    switch (msg) {
        case pw::WM_PAINT:
            OnPaint();
            return 0;
        case pw::WM_ERASEBKGND:
            // Reports the background as erased, which avoids a flash before OnPaint draws.
            return 1;
        case pw::WM_DESTROY:
            for (auto& s : sliders)
                if (s.Handle()) pw::DestroyWindow(s.Handle());
            return Default(msg, w, l);
        case pw::WM_LBUTTONDOWN: OnLButtonDown(flags, x, y); return 0;
        case pw::WM_LBUTTONUP: OnLButtonUp(flags, x, y); return 0;
        case pw::WM_LBUTTONDBLCLK: OnLButtonDblClk(flags, x, y); return 0;
        case pw::WM_RBUTTONDOWN: OnRButtonDown(flags, x, y); return 0;
        case pw::WM_RBUTTONUP: OnRButtonUp(flags, x, y); return 0;
        case pw::WM_RBUTTONDBLCLK: OnRButtonDblClk(flags, x, y); return 0;
        case pw::WM_MOUSEMOVE: {
            // The sentinel shows afterwards whether TrackEdit supplied a value. It does so for the
            // drawing tools; for other drags the value under the pointer is used.
            tooltipValue = kFreehandNoTooltip;
            if (In(exclusionRect, x, y) && !editing) pw::SetCursor(pw::LoadCursor(pw::IDC_HAND));
            if (xAxisType == 4 && rulerDragging) {
                auto& hooks = GetFreehandServiceHooks();
                if (FillRulerView()) {
                    // During a drag the ruler is given the height of the plot in place of that of
                    // the strip.
                    rulerView.height = PlotH();
                    if (hooks.rulerMouseMove) hooks.rulerMouseMove(&rulerView, x, y - 28, KeyFlags());
                }
                pw::InvalidateRect(Handle(), &clientRect, false);
                return 0;
            }
            // Remembered for WM_SETCURSOR, which must not replace the strip's cursor with the
            // tool's.
            overStrip = 0;
            for (int s : {kLeft, kRight, kBottom, kTop})
                if (strips[s].width > 0 && In(strips[s].rect, x, y)) {
                    SetToolCursor(strips[s].cursorType, editable);
                    overStrip = 1;
                    break;
                }
            if (TrackEdit(x, y)) pw::InvalidateRect(Handle(), &dirtyRect, true);
            if (!editing) {
                HideTip();
                return 0;
            }
            if (tooltipValue == kFreehandNoTooltip) tooltipValue = ValueAtY(y);
            auto& hooks = GetFreehandServiceHooks();
            // For these kinds the value counts semitones from referencePitch, and 12 of them
            // double the frequency: with a reference of 440, a value of 12 gives 880. Without the
            // hook the plain number is shown.
            if ((valueKind == 2 || valueKind == 4) && hooks.formatNoteName)
                ShowTip(hooks.formatNoteName(referencePitch * std::pow(2.0, tooltipValue / 12.0), true), x, y);
            else {
                char buf[32];
                std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(tooltipValue));
                ShowTip(buf, x, y);
            }
            return 0;
        }
        case pw::WM_SETCURSOR:
            if (overStrip) return 0;
            // valueKind 3 passes 0 and so gets cursor 204 whichever tool is active.
            if (!SetToolCursor(valueKind == 3 ? 0 : tool, editable)) return Default(msg, w, l);
            return 1;
        case pw::WM_MOUSEWHEEL: {
            POINT p{};
            pw::GetCursorPos(&p);
            pw::ScreenToClient(Handle(), &p);
            int f = 0;
            // These bits are the ones WheelStep tests. The keys are read directly because the key
            // flags of a wheel message do not include Alt.
            if (pw::GetKeyState(pw::VK_CONTROL) < 0) f |= 8;
            if (pw::GetKeyState(pw::VK_SHIFT) < 0) f |= 4;
            if (pw::GetKeyState(pw::VK_MENU) < 0) f |= 0x20;
            WheelStep(f, pw::GET_WHEEL_DELTA_WPARAM(w), p.x, p.y);
            return 1;
        }
        case kMsgForwardedWheel: {
            POINT p{};
            pw::GetCursorPos(&p);
            pw::ScreenToClient(Handle(), &p);
            int f = 0;
            if (pw::GetKeyState(pw::VK_CONTROL) < 0) f |= 8;
            if (pw::GetKeyState(pw::VK_SHIFT) < 0) f |= 4;
            if (pw::GetKeyState(pw::VK_MENU) < 0) f |= 0x20;
            // Here w is the whole delta, not packed into the high word as in WM_MOUSEWHEEL. The
            // cast through intptr_t keeps the sign of a backward turn.
            WheelStep(f, static_cast<int>(static_cast<intptr_t>(w)), p.x, p.y);
            return 1;
        }
        default:
            return Default(msg, w, l);
    }
}

// ---- the editable copy ----

CZN_Freehand_EditableDialog::CZN_Freehand_EditableDialog(ZN_Freehand* src)
    : CBeautyDialog(kFreehandDialogTemplate, nullptr, kBeautyStyle), source(src) {}

CZN_Freehand_EditableDialog::~CZN_Freehand_EditableDialog() = default;

// Reduces the template to the controls used here, binds the editor to its control and fills it
// from the source. The settings are copied before the layout, and the curve data comes last.
bool CZN_Freehand_EditableDialog::OnInitDialog() {
    CBeautyDialog::OnInitDialog();
    // The template is the elastic audio editor's: only its editor, OK and Reset serve here.
    for (HWND c = pw::GetWindow(Handle(), pw::GW_CHILD); c; c = pw::GetWindow(c, pw::GW_HWNDNEXT)) {
        const int id = pw::GetDlgCtrlID(c);
        // The other controls are only hidden, so they still exist under their ids.
        if (id != kFreehandDialogEditor && id != pw::IDOK && id != kFreehandDialogReset) pw::ShowWindow(c, pw::SW_HIDE);
    }
    if (pw::GetDlgItem(Handle(), kFreehandDialogEditor)) {
        editor.AttachDlgItem(Handle(), kFreehandDialogEditor);
        pw::ShowWindow(editor.Handle(), pw::SW_SHOW);
    }
    if (source) {
        source->ApplyTitle(Handle());
        editor.CopyFrom(source);
        editor.Relayout();
        // The copy shows the source's data: the source's owner refills it on code 2.
        if (source->externalData && source->externalCount > 0)
            for (int c = 0; c < source->curveCount; ++c) editor.SyncData(c, 2, source->externalData, source->externalCount);
    }
    return true;
}

// Reset changes no curve here; it is reported through the copy as code 4.
bool CZN_Freehand_EditableDialog::OnCommand(int id, int code, HWND control) {
    if (id == kFreehandDialogReset) {
        if (editor.Handle()) editor.Notify(0, 4);
        return true;
    }
    return CBeautyDialog::OnCommand(id, code, control);
}

// Makes the copy's notifications look as if they came from the source editor: the source's handle
// replaces the sender in w, while l passes unchanged. The message is posted, so the source's
// parent handles it later, from the message queue.
intptr_t CZN_Freehand_EditableDialog::OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) {
    if (msg == kMsgFreehandNotify) {
        *handled = true;
        // The message counts as handled even when the source window is gone, so it does not go on
        // to the base dialog.
        if (!source || !source->Handle()) return 0;
        if (HWND parent = pw::GetParent(source->Handle()))
            pw::PostMessage(parent, kMsgFreehandNotify, reinterpret_cast<WPARAM>(source->Handle()), l);
        return 1;
    }
    return CBeautyDialog::OnMessage(msg, w, l, handled);
}

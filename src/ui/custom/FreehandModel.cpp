// The freehand editor's settings, view arithmetic, layout, skin and data exchange.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/win/controls/Controls.h"
#include "platform/win/backend/Shell.h"
#include <tuple>
#include "ui/custom/SurfaceIni.h"
#include "ui/custom/ZN_Freehand.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

// Holds the state behind a curve editor and converts between a caller's float array and one y
// position per pixel column. Limits, view, zoom and scroll are kept per axis, and methods that
// move the view normally finish with a code 2 notification. With external data attached, Notify
// runs SyncData directly; otherwise it reaches the parent window or a callback. SyncData depends
// on plotRect and the column arrays from Relayout and calls Relayout itself when a curve has no
// columns yet. The hooks returned here are one shared instance, created on first use and read
// again while painting.
FreehandServiceHooks& GetFreehandServiceHooks() {
    static FreehandServiceHooks hooks;
    return hooks;
}

ZN_Freehand::ZN_Freehand() {
    keyboard.SetKeyboardRect(keyboardRect, nullptr);
    keyboard.SetKeyboardVisibleRange(64, 32);
}

ZN_Freehand::~ZN_Freehand() {
    // Cursor confinement belongs to the whole desktop, so one still active here would outlive this
    // object.
    pw::ClipCursor(nullptr);
    if (tooltipWindow && pw::IsWindow(tooltipWindow)) pw::DestroyWindow(tooltipWindow);
    // The window goes before the object, so the dialog object still exists while its window is
    // being torn down.
    if (editableDialog && editableDialog->Handle()) editableDialog->DestroyWindow();
    editableDialog.reset();
    for (auto& s : sliders)
        if (s.Handle()) pw::DestroyWindow(s.Handle());
}

bool ZN_Freehand::Setup(float* data, int count, float xMin, float xMax, float yMin, float yMax, COLORREF background,
                        const CBK_DIB* image, int srcX, int srcY, int srcW, int srcH) {
    SetBackground(background, image, srcX, srcY, srcW, srcH);
    return SetData(data, count, xMin, xMax, yMin, yMax);
}

// Keeps the pointer without copying, so the array must stay alive while it is attached. The
// pointer is stored first because SetViewRange already notifies, and that reads the array. Null
// returns false, but limits and view are still set.
bool ZN_Freehand::SetData(float* data, int count, float x0, float x1, float y0, float y1) {
    externalData = data;
    externalCount = count;
    zoom[0] = zoom[1] = 1.0f;
    SetLimits(x0, x1, y0, y1);
    SetViewRange(x0, x1, y0, y1);
    return data != nullptr;
}

// The arrays hold x minimum, y minimum, x maximum, y maximum, so axis a uses entries a and a + 2.
// Reversed ends are swapped, which lets later code rely on the minimum not exceeding the maximum.
bool ZN_Freehand::SetLimits(float x0, float x1, float y0, float y1) {
    limits[0] = std::min(x0, x1), limits[2] = std::max(x0, x1);
    limits[1] = std::min(y0, y1), limits[3] = std::max(y0, y1);
    return true;
}

// Sorts the ends like SetLimits but does not clamp them to the limits or derive zoom and scroll;
// SetView does both.
bool ZN_Freehand::SetViewRange(float x0, float x1, float y0, float y1) {
    view[0] = std::min(x0, x1), view[2] = std::max(x0, x1);
    view[1] = std::min(y0, y1), view[3] = std::max(y0, y1);
    NotifyAllCurves(2);
    return true;
}

// Covers the curves seen so far: SyncData raises curveCount the first time a higher curve number
// arrives.
void ZN_Freehand::NotifyAllCurves(int code) {
    for (int c = 0; c < curveCount; ++c) Notify(c, code);
}

// An end beyond the limits is cut off rather than the view being shifted, so the view can get
// narrower: with limits 0 to 10, a view of 8 to 12 becomes 8 to 10.
void ZN_Freehand::ClampView(int a) {
    float& mn = view[a];
    float& mx = view[a + 2];
    const float L = limits[a], H = limits[a + 2];
    mn = std::max(mn, L);
    mn = std::min(mn, mx);
    mx = std::max(mx, mn);
    mx = std::min(mx, H);
}

void ZN_Freehand::FollowView(int a) {
    const float L = limits[a], span = limits[a + 2] - limits[a];
    if (slidersCreated && sliders[a].Handle() && span > 0) {
        // The thumb is expressed as fractions of the limits: with limits -10 to 30, a view of 0 to
        // 10 gives 0.25 to 0.5.
        const double s = (view[a] - L) / span, e = (view[a + 2] - L) / span;
        sliders[a].SetRange(s, e);
    }
    // The keyboard stands for the y axis in this value kind, so its visible keys must move with
    // the view. The upper end is passed first.
    if (a == 1 && valueKind == 4 && keyboard.shown) {
        auto clampKey = [&](float k) { return std::clamp(k, static_cast<float>(keyboard.lowestKey), static_cast<float>(keyboard.keyCount)); };
        keyboard.SetKeyboardVisibleRange(clampKey(view[3] + keyboard.noteOffset), clampKey(view[1] + keyboard.noteOffset));
    }
}

// Sets a view directly and derives zoom and scroll from it, the reverse of ApplyScrollAndZoom. A
// result of 1 means no usable zoom came out; 0 covers success as well as a bad axis or equal ends,
// which change nothing.
int ZN_Freehand::SetView(int a, float mn, float mx, bool notifyCurves, bool notifyView) {
    if (a < 0 || a > 1 || mn == mx) return 0;
    view[a] = mn, view[a + 2] = mx;
    ClampView(a);
    const float L = limits[a], span = limits[a + 2] - L;
    const float z = (view[a + 2] > view[a]) ? span / (view[a + 2] - view[a]) : 0;
    // A view that clamping made empty has z = 0, and the negated test also catches a NaN. This
    // exit skips the slider update and the notifications.
    if (!(z > 0) || z > 10000) {
        zoom[a] = 1;
        return 1;
    }
    zoom[a] = z;
    // Scroll is the share of the hidden travel that lies below the view. With limits 0 to 100 and
    // a view of 25 to 50, the zoom is 4, the travel 75 and the scroll 33.3. A full view has no
    // travel and gets 0.
    const float denom = span - span / z;
    scrollPercent[a] = denom != 0 ? (view[a] - L) / denom * 100 : 0;
    FollowView(a);
    if (notifyCurves) NotifyAllCurves(2);
    if (notifyView) Notify(0, 0x4000);
    return 0;
}

// Zoom and scroll are the source here, and the view of both axes is overwritten from them. With
// limits 0 to 100, zoom 4 and scroll 33.3, the width is 25 and the view becomes 25 to 50. At zoom
// 1 the travel is zero, so the scroll has no effect.
void ZN_Freehand::ApplyScrollAndZoom() {
    for (int a = 0; a < 2; ++a) {
        const float L = limits[a], H = limits[a + 2], span = H - L;
        const float width = span / zoom[a];
        float mn = L + scrollPercent[a] * (span - width) * 0.01f;
        float mx = mn + width;
        mn = std::min(std::max(mn, L), H);
        mx = std::min(std::max(mx, L), H);
        view[a] = mn, view[a + 2] = mx;
        FollowView(a);
    }
    NotifyAllCurves(2);
    Notify(0, 0x4000);
}

// Doubles the zoom up to 128 and returns whether another step is possible: going from 32 to 64
// gives true, from 64 to 128 false. Without keepCentre the scroll percentage stays as it is, so
// the middle of the view may move.
bool ZN_Freehand::ZoomIn(int a, bool keepCentre) {
    if (a < 0 || a > 1 || zoom[a] >= 128) return a >= 0 && a <= 1 && zoom[a] < 128;
    const float span = limits[a + 2] - limits[a];
    const float oldWidth = span / zoom[a];
    zoom[a] *= 2;
    const float newWidth = span / zoom[a];
    float p = std::clamp(scrollPercent[a], 0.0f, 100.0f);
    // Finds the scroll that keeps the middle in place and avoids dividing by zero travel. With a
    // span of 100, zoom going from 1 to 2 and scroll 0, it gives (50 - 25) / 50 * 100 = 50, which
    // shows 25 to 75.
    if (keepCentre && span - newWidth != 0)
        p = std::clamp(((span - oldWidth) * p * 0.01f + oldWidth / 2 - newWidth / 2) / (span - newWidth) * 100, 0.0f, 100.0f);
    scrollPercent[a] = p;
    ApplyScrollAndZoom();
    return zoom[a] < 128;
}

// Mirrors ZoomIn: halves the zoom and returns whether it can go lower still. A zoom of 1 or less
// is left alone and returns false.
bool ZN_Freehand::ZoomOut(int a, bool keepCentre) {
    if (a < 0 || a > 1 || zoom[a] <= 1) return a >= 0 && a <= 1 && zoom[a] > 1;
    const float span = limits[a + 2] - limits[a];
    const float oldWidth = span / zoom[a];
    zoom[a] /= 2;
    const float newWidth = span / zoom[a];
    float p = scrollPercent[a];
    // Back at zoom 1 the new width equals the span; the test then skips a division by zero.
    if (keepCentre && span - newWidth != 0)
        p = std::clamp(((span - oldWidth) * p * 0.01f + oldWidth / 2 - newWidth / 2) / (span - newWidth) * 100, 0.0f, 100.0f);
    scrollPercent[a] = p;
    ApplyScrollAndZoom();
    return zoom[a] > 1;
}

// Keeps the given value at the same relative place in the view. Zooming in halves the distance of
// both ends to it: a view of 0 to 100 around 20 becomes 10 to 60, with 20 still a fifth of the way
// in. Zooming out moves each end to three times its distance. The ends are clamped before SetView
// derives the zoom.
bool ZN_Freehand::ZoomAround(int a, float value, bool in) {
    if (a < 0 || a > 1) return false;
    const float L = limits[a], H = limits[a + 2];
    const float c = std::clamp(value, L, H);
    float mn = view[a], mx = view[a + 2];
    if (in) mn = mn + (c - mn) / 2, mx = mx + (c - mx) / 2;
    else mn = mn - 2 * (c - mn), mx = mx - 2 * (c - mx);
    SetView(a, std::clamp(mn, L, H), std::clamp(mx, L, H), true, true);
    return zoom[a] > 1;
}

bool ZN_Freehand::SetScrollPercent(int a, float percent) {
    if (a < 0 || a > 1) return false;
    scrollPercent[a] = std::clamp(percent, 0.0f, 100.0f);
    ApplyScrollAndZoom();
    return scrollPercent[a] > 0;
}

// Corners are plot pixels and must come sorted, since a reversed pair collapses in ClampView and
// makes SetView return 1. If y fails this way, the x view has already changed.
int ZN_Freehand::ZoomToRect(int x0, int y0, int x1, int y1) {
    for (int a = 0; a < 2; ++a) {
        const float vs = view[a + 2] - view[a];
        if (vs == 0) return 0;
        float mn, mx;
        if (a == 0) {
            if (PlotW() <= 0) return 0;
            // Each end is measured from its own plot edge, so a rectangle equal to the plot leaves
            // the view as it is. For a plot from 0 to 200 showing 0 to 10, pixels 50 to 100 give
            // 2.5 to 5.
            mn = view[0] + vs * (x0 - plotRect.left) / PlotW();
            mx = view[2] + vs * (x1 - plotRect.right) / PlotW();
        } else {
            if (PlotH() <= 0) return 0;
            // Pixels grow downwards and values upwards, so the lower corner y1 yields the minimum
            // and the sign is negative.
            mn = view[1] - vs * (y1 - plotRect.bottom) / PlotH();
            mx = view[3] - vs * (y0 - plotRect.top) / PlotH();
        }
        if (SetView(a, mn, mx, false, false)) return 1;
    }
    // Notification waits until both axes are set, so the curves are not resampled with one axis
    // new and the other old.
    NotifyAllCurves(2);
    return 0;
}

bool ZN_Freehand::SetBackground(COLORREF colour, const CBK_DIB* image, int x, int y, int w, int h) {
    backgroundColour = colour;
    secondBackground = pg::RGB(64, 64, 64);
    // The bitmap is created once and reused; a null image keeps the earlier picture, which Draw
    // prefers to the plain colour.
    if (image) {
        if (!backgroundImage) backgroundImage = std::make_unique<CDIB>();
        CopyDibRect(backgroundImage.get(), image, x, y, x + w, y + h);
    }
    return true;
}

bool ZN_Freehand::SetCurveStyle(int c, int penWidth, COLORREF colour, float gain, const char* name, const char* longName) {
    if (c < 0 || c > 4) return false;
    curves[c].penWidth = penWidth;
    curves[c].colour = colour;
    curves[c].gain = gain;
    // An empty name makes DrawLegend leave the curve out in short mode; longName plays the same
    // part in long mode.
    curves[c].name = name ? name : "";
    curves[c].longName = longName ? longName : "";
    return true;
}

bool ZN_Freehand::SetGrid(int a, float step, COLORREF colour, COLORREF colour0, int axisType) {
    if (a < 0 || a > 1) return false;
    gridStep[a] = step;
    colScale[a] = colGrid[a] = colour;
    colScale0[a] = colGrid0[a] = colour0;
    (a == 0 ? xAxisType : yAxisType) = axisType;
    // With automatic steps off, DrawGrid divides gridStep by the zoom, so the step given here is
    // the spacing at zoom 1.
    autoGrid[a] = 0;
    return true;
}

bool ZN_Freehand::SetAutoGrid(int a, int divisions, int maxLines, COLORREF colour, COLORREF colour0, int axisType) {
    if (a < 0 || a > 1) return false;
    gridDivisions[a] = divisions;
    gridMaxLines[a] = maxLines;
    // DrawGrid skips an axis whose step is 0, so automatic mode needs a non-zero value here
    // although the real step is worked out while painting.
    gridStep[a] = 1.0f;
    autoGrid[a] = 1;
    colScale[a] = colGrid[a] = colour;
    colScale0[a] = colGrid0[a] = colour0;
    (a == 0 ? xAxisType : yAxisType) = axisType;
    return true;
}

bool ZN_Freehand::SetGridWithColours(int a, float step, COLORREF grid, COLORREF grid0, COLORREF scale,
                                     COLORREF scale0, int axisType) {
    if (a < 0 || a > 1) return false;
    gridStep[a] = step;
    colGrid[a] = grid, colGrid0[a] = grid0, colScale[a] = scale, colScale0[a] = scale0;
    (a == 0 ? xAxisType : yAxisType) = axisType;
    autoGrid[a] = 0;
    return true;
}

bool ZN_Freehand::SetLabelStyle(int a, const char* format, int hAlign, int vAlign, int margin) {
    if (a < 0 || a > 1) return false;
    // The text is used as an snprintf format with one double, so it must contain exactly one
    // floating-point conversion.
    labelStyle[a].format = format ? format : "%2.1f";
    labelStyle[a].hAlign = hAlign;
    labelStyle[a].vAlign = vAlign;
    labelStyle[a].margin = margin;
    return true;
}

// Axis 0 owns the left and right strips, axis 1 the bottom and top ones. New widths take effect at
// the next Relayout, which cuts the strips out of the client area.
bool ZN_Freehand::SetBorders(int a, int nearWidth, int farWidth, const char* nearLabel, const char* farLabel, int cursorType) {
    if (a < 0 || a > 1) return false;
    FreehandStrip& n = strips[a == 0 ? kLeft : kBottom];
    FreehandStrip& f = strips[a == 0 ? kRight : kTop];
    n.width = nearWidth, f.width = farWidth;
    std::memset(n.label, 0, sizeof n.label);
    std::memset(f.label, 0, sizeof f.label);
    // strncpy adds no terminator to a label of 14 or more characters; the zero fill above supplies
    // it.
    if (nearLabel) std::strncpy(n.label, nearLabel, 14);
    if (farLabel) std::strncpy(f.label, farLabel, 14);
    n.cursorType = f.cursorType = cursorType;
    return true;
}

// Moves the keyboard against the value axis by twelve keys for each doubling: twice referencePitch
// gives an offset of 57.5. Values of zero or less are ignored because the logarithm needs a
// positive ratio.
void ZN_Freehand::SetReferencePitch(float frequency) {
    if (frequency > 0 && referencePitch > 0) keyboard.noteOffset = 69.5f - 12.0f * std::log2(frequency / referencePitch);
}

int ZN_Freehand::CreateSlider(int a, bool show) {
    if (a < 0 || a > 1) return 0;
    if (!sliders[a].Handle()) {
        if (!Handle()) return 0;
        // Searches for the first child id not yet in use, so the slider cannot clash with another
        // control in the window.
        int id = 1;
        while (pw::GetDlgItem(Handle(), id)) ++id;
        sliders[a].CreateWindowAt(Handle(), RECT{0, 0, 1, 1}, id, true);
        sliderIds[a] = id;
        sliderRangeMin[a] = 0, sliderRangeMax[a] = 1, sliderThumbStart[a] = 0, sliderThumbEnd[a] = 1;
        // The window starts as a single pixel; LayoutSliders gives it its place and does the
        // remaining setup once when it sees this flag.
        sliderNeedsInit[a] = 1;
        slidersCreated = 1;
    }
    sliderShown[a] = show;
    return sliderIds[a];
}

void ZN_Freehand::SetSliderColours(int a, COLORREF c1, COLORREF c2, COLORREF c3, COLORREF c4) {
    if (a >= 0 && a <= 1 && slidersCreated) sliders[a].SetColors(c1, c2, c3, c4);
}

void ZN_Freehand::EnableKeyboard() {
    keyboard.colours[2] = keyboard.colours[6] = pg::RGB(130, 130, 130);
    // Uses the left strip from the last layout and at least one pixel of height. Once shown is
    // set, Relayout replaces this rectangle.
    keyboardRect = RECT{strips[kLeft].rect.left, 0, strips[kLeft].rect.right,
                        std::max(1, static_cast<int>(clientRect.bottom - strips[kBottom].width))};
    keyboard.SetKeyboardRect(keyboardRect, nullptr);
    // The half places whole values in the middle of a key: value 0 gives 69.5, which floors to key
    // 69.
    keyboard.noteOffset = 69.5f;
    keyboard.keyCount = 128;
    keyboard.lowestKey = 0;
    // Value -69 lands on 0.5, inside key 0, so the lower limit cannot fall below the keyboard.
    limits[1] = std::clamp(limits[1], -69.0f, 59.0f);
    limits[3] = std::clamp(limits[3], -69.0f, 59.0f);
    keyboard.SetKeyboardVisibleRange(std::clamp(view[3] + 69.5f, 0.0f, 128.0f), std::clamp(view[1] + 69.5f, 0.0f, 128.0f));
    keyboard.shown = true;
}

// Returns true when the required entries were found. A missing one does not stop the load, so the
// remaining settings are still applied.
bool ZN_Freehand::LoadSkin(const char* section) {
    if (!section) return false;
    bool all = true;
    auto colour = [&](const char* key, COLORREF* out) {
        const int found = ReadSurfaceColor(section, key, out);
        if (!found) all = false;
        return found != 0;
    };
    // The unnumbered key has priority; the one ending in 0 is a fallback, and the skin counts as
    // incomplete just when both are missing. Colours for curves 1 to 4 are optional and do not
    // affect the result.
    if (!ReadSurfaceColor(section, "colFreeHandLine", &curves[0].colour)) colour("colFreeHandLine0", &curves[0].colour);
    for (int i = 1; i <= 4; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "%s%d", "colFreeHandLine", i);
        ReadSurfaceColor(section, key, &curves[i].colour);
    }
    colour("colFreeHandBack", &backgroundColour);
    colour("colFreeHandScaleX", &colScale[0]);
    colour("colFreeHandScaleX0", &colScale0[0]);
    colour("colFreeHandScaleY", &colScale[1]);
    colour("colFreeHandScaleY0", &colScale0[1]);
    colour("colFreeHandGridX", &colGrid[0]);
    colour("colFreeHandGridX0", &colGrid0[0]);
    colour("colFreeHandGridY", &colGrid[1]);
    colour("colFreeHandGridY0", &colGrid0[1]);
    const std::string path = GetSurfaceIniPath();
    RECT r{};
    if (ReadIniRect(path.c_str(), section, "scaleFreeHandBorders", &r)) {
        // The rectangle's four fields serve as strip widths, not coordinates. Passing null labels
        // also clears the existing ones.
        SetBorders(0, r.left, r.right, nullptr, nullptr, 4);
        SetBorders(1, r.bottom, r.top, nullptr, nullptr, 4);
    } else {
        all = false;
    }
    for (int a = 0; a < 2; ++a) {
        RECT s{};
        if (ReadIniRect(path.c_str(), section, a == 0 ? "scaleFreeHandSliderX" : "scaleFreeHandSliderY", &s)) {
            // The rectangle's size does not position the slider; a non-empty one means show it, an
            // empty one means hide it.
            if (slidersCreated) CreateSlider(a, s.right > s.left && s.bottom > s.top);
        } else {
            all = false;
        }
    }
    // Pen widths of 3 or more become 2, so an entry of 5 gives 2.
    if (ReadIniRect(path.c_str(), section, "widthFreeHandPen", &r)) curves[0].penWidth = r.left < 3 ? r.left : 2;
    else all = false;
    if (ReadIniRect(path.c_str(), section, "legendFreeHandLong", &r)) legendLong = r.left != 0;
    else all = false;
    if (!colour("colFreeHandHelp", &helpTextColour)) all = false;
    return all;
}

void ZN_Freehand::LayoutSliders() {
    RECT c{};
    pw::GetClientRect(Handle(), &c);
    clientRect = innerRect = c;
    if (sliders[0].Handle() && sliderShown[0]) {
        // The last 16 pixels at the right are left free for the vertical slider. With a client
        // width of 400, a left strip of 30 and a right strip of 10, the slider starts at 30 and is
        // 344 wide.
        pw::MoveWindow(sliders[0].Handle(), c.left + strips[kLeft].width, c.bottom - 16,
                       (c.right - strips[kRight].width - 16) - (c.left + strips[kLeft].width), 16, true);
        // innerRect loses the slider's band, so strips and plot are laid out beside the slider
        // instead of under it.
        innerRect.bottom = c.bottom - 16;
    }
    if (sliders[1].Handle() && sliderShown[1]) {
        pw::MoveWindow(sliders[1].Handle(), c.right - 16, c.top + strips[kTop].width, 16,
                       (c.bottom - strips[kBottom].width - 16) - (c.top + strips[kTop].width), true);
        innerRect.right = c.right - 16;
    }
    for (int a = 0; a < 2; ++a) {
        if (!sliders[a].Handle()) continue;
        // Runs once per slider, after it has received its real size; clearing the flag first keeps
        // later layouts from resetting the thumb.
        if (sliderNeedsInit[a]) {
            sliderNeedsInit[a] = 0;
            sliders[a].SetVertical(a == 1);
            if (a == 1) sliders[a].SetReversed(true);
            sliders[a].SetBounds(sliderRangeMin[a], sliderRangeMax[a]);
            sliders[a].SetRange(sliderThumbStart[a], sliderThumbEnd[a]);
            sliders[a].SetZoomFactor(0.5f);
            sliders[a].LoadArrowButtons();
            sliders[a].ShowArrowButtons();
            // Takes the path of a thumb change so that view, zoom and scroll are brought in line.
            // Reason 3 would stop after a bare notification.
            OnRangeChanged(2, sliders[a].Handle());
        }
        pw::ShowWindow(sliders[a].Handle(), sliderShown[a] ? pw::SW_SHOW : pw::SW_HIDE);
        pw::EnableWindow(sliders[a].Handle(), sliderShown[a] != 0);
    }
}

// Cuts the strips from the inner area in the order left, right, bottom, top; what remains is the
// plot. Sliders go first because they decide innerRect. Returns whether column arrays exist.
bool ZN_Freehand::Relayout() {
    if (slidersCreated && Handle()) LayoutSliders();
    else {
        if (Handle()) pw::GetClientRect(Handle(), &clientRect);
        innerRect = clientRect;
    }
    RECT p = innerRect;
    p.right += 1, p.bottom += 1;
    // A strip without width keeps this empty rectangle, so an old position cannot survive when a
    // border is turned off.
    for (auto& s : strips) s.rect = RECT{};
    if (strips[kLeft].width > 0) {
        strips[kLeft].rect = p;
        p.left += strips[kLeft].width;
        strips[kLeft].rect.right = p.left;
    }
    if (strips[kRight].width > 0) {
        strips[kRight].rect = p;
        p.right -= strips[kRight].width;
        // One pixel stays between plot and strip for the border line that DrawGrid paints at
        // plotRect.right. For inner x from 0 to 400, left 30 and right 20, the plot runs from 30
        // to 381, the right strip starts at 382 and there are 351 columns.
        strips[kRight].rect.left = p.right + 1;
    }
    if (strips[kBottom].width > 0) {
        strips[kBottom].rect = p;
        p.bottom -= strips[kBottom].width;
        strips[kBottom].rect.top = p.bottom + 1;
    }
    if (strips[kTop].width > 0) {
        strips[kTop].rect = p;
        p.top += strips[kTop].width;
        strips[kTop].rect.bottom = p.top;
    }
    // The bottom strip was cut after the left one; extending it under the left strip leaves room
    // for labels centred near the plot's left edge.
    if (strips[kBottom].width > 0 && strips[kLeft].width > 0) strips[kBottom].rect.left = strips[kLeft].rect.left;
    if (strips[kTop].width > 0 && strips[kRight].width > 0) strips[kTop].rect.left = strips[kLeft].rect.left;
    plotRect = p;
    const int w = p.right - p.left;
    if (w > 0) {
        columns = w;
        // Fresh columns are zeroed, so earlier drawing data is lost and the curves need a code 2
        // sync. Without a positive width, the old arrays and the old count stay together and still
        // agree.
        for (auto& c : curves) c.columns.reset(new FreehandColumn[columns]());
    }
    if (keyboard.shown) {
        keyboardRect = strips[kLeft].rect;
        // The keyboard has its own vertical origin at 0; painting adds the top strip's width to
        // line it up with the plot.
        keyboardRect.top = 0;
        keyboardRect.bottom = PlotH();
        keyboard.SetKeyboardRect(keyboardRect, nullptr);
        auto clampKey = [&](float k) { return std::clamp(k, static_cast<float>(keyboard.lowestKey), static_cast<float>(keyboard.keyCount)); };
        keyboard.SetKeyboardVisibleRange(clampKey(view[3] + keyboard.noteOffset), clampKey(view[1] + keyboard.noteOffset));
    }
    return curves[0].columns != nullptr;
}

bool ZN_Freehand::RelayoutAndRefresh(int, int, int, int) {
    Relayout();
    // Must follow Relayout, whose new columns are blank until a code 2 sync fills them.
    NotifyAllCurves(2);
    return true;
}

// Copies appearance and ranges. Data pointer, columns and strip rectangles remain the target's
// own, so copied strip widths need a Relayout before they show.
void ZN_Freehand::CopySettingsFrom(const ZN_Freehand* o) {
    if (!o) return;
    backgroundColour = o->backgroundColour;
    std::copy(std::begin(o->limits), std::end(o->limits), limits);
    std::copy(std::begin(o->view), std::end(o->view), view);
    for (int i = 0; i < 5; ++i) {
        curves[i].penWidth = o->curves[i].penWidth;
        curves[i].colour = o->curves[i].colour;
        curves[i].gain = o->curves[i].gain;
        curves[i].name = o->curves[i].name;
        curves[i].longName = o->curves[i].longName;
    }
    for (int a = 0; a < 2; ++a) {
        gridStep[a] = o->gridStep[a];
        colScale[a] = o->colScale[a], colScale0[a] = o->colScale0[a];
        colGrid[a] = o->colGrid[a], colGrid0[a] = o->colGrid0[a];
    }
    xAxisType = o->xAxisType, yAxisType = o->yAxisType;
    valueKind = o->valueKind;
    for (int s = 0; s < 4; ++s) strips[s].width = o->strips[s].width, strips[s].cursorType = 4;
}

bool ZN_Freehand::CopyFrom(const ZN_Freehand* o) {
    if (!o) return false;
    CopySettingsFrom(o);
    // The skin is loaded after the copied settings, so its entries win where both supply a value.
    if (!o->skinSection.empty()) LoadSkin(o->skinSection.c_str());
    // The copy displays the text the source holds for its dialog, not the source's own help text.
    helpText = o->dialogHelpText;
    NotifyAllCurves(2);
    return true;
}

void ZN_Freehand::ApplyTitle(HWND window) {
    if (window && !title.empty()) pw::SetWindowText(window, title.c_str());
}

// Returns the slot number of an added window. A null window, or a tenth one, is not stored, and
// the handle itself comes back as a number.
intptr_t ZN_Freehand::AddOverlappingWindow(HWND window) {
    if (!window || overlapCount >= 9) return reinterpret_cast<intptr_t>(window);
    overlapWindows[overlapCount] = window;
    if (Handle()) {
        pw::SetWindowPos(window, pw::HWND_TOP, 0, 0, 0, 0, pw::SWP_NOMOVE | pw::SWP_NOSIZE | pw::SWP_NOACTIVATE);
        // The window was just raised to the top; placing the editor directly behind it keeps it in
        // front. The flags leave position, size and activation unchanged.
        pw::SetWindowPos(Handle(), window, 0, 0, 0, 0, pw::SWP_NOMOVE | pw::SWP_NOSIZE | pw::SWP_NOACTIVATE);
    }
    return overlapCount++;
}

void ZN_Freehand::ExcludeOverlappingWindows(pg::Region* region) const {
    if (!region || !Handle()) return;
    for (int i = 0; i < overlapCount; ++i) {
        HWND w = overlapWindows[i];
        // A hidden window covers nothing, so its area must stay in the region.
        if (!w || !pw::IsWindowVisible(w)) continue;
        RECT r{};
        pw::GetWindowRect(w, &r);
        POINT tl{r.left, r.top}, br{r.right, r.bottom};
        // GetWindowRect reports screen coordinates, while the region is in this window's client
        // coordinates.
        pw::ScreenToClient(Handle(), &tl);
        pw::ScreenToClient(Handle(), &br);
        region->Subtract(pg::Region(RECT{tl.x, tl.y, br.x, br.y}));
    }
}

bool ZN_Freehand::IsInView(int a, float v) const {
    return a >= 0 && a <= 1 && view[a] <= v && v <= view[a + 2];
}

// Picks one of three receivers. Attached data takes precedence, and then neither the parent nor
// the callback hears of the event. Otherwise bit 0 of notifyFlags chooses the callback, and
// without it the parent gets a posted message, so 0 is returned before the parent has handled it.
int ZN_Freehand::Notify(int curve, int code) {
    if (externalData && externalCount > 0) return SyncData(curve, code, externalData, externalCount);
    // The curve sits in the upper 16 bits and the code in the lower: curve 2 with code 2 gives
    // 0x20002.
    const int word = (curve << 16) | (code & 0xFFFF);
    if (!(notifyFlags & 1)) {
        if (Handle())
            if (HWND parent = pw::GetParent(Handle()))
                pw::PostMessage(parent, kMsgFreehandNotify, reinterpret_cast<WPARAM>(Handle()), word);
        return 0;
    }
    return notifyCallback ? notifyCallback(this, word) : word;
}

void ZN_Freehand::OnRangeChanged(int reason, HWND slider) {
    if (!slidersCreated) return;
    if (reason == 3) {
        Notify(0, 0x4000);
        return;
    }
    for (int a = 0; a < 2; ++a) {
        if (sliders[a].Handle() != slider) continue;
        double rMin, rMax, tStart, tEnd;
        sliders[a].GetBounds(&rMin, &rMax);
        sliders[a].GetRange(&tStart, &tEnd);
        const float L = limits[a], span = limits[a + 2] - L;
        // Zoom is the full range over the thumb length: 0 to 1 with a thumb from 0.25 to 0.5 gives
        // 4. A thumb of no length counts as the largest zoom.
        float z = (tEnd - tStart) != 0 ? static_cast<float>((rMax - rMin) / (tEnd - tStart)) : zoomMax[a];
        double s = tStart, e = tEnd;
        if (z <= zoomMin[a] || z >= zoomMax[a]) {
            z = std::clamp(z, zoomMin[a], zoomMax[a]);
            // At or beyond a zoom limit, the thumb's ends are replaced by those of the current
            // view, and FollowView puts the slider back there.
            if (span > 0) s = (view[a] - L) / span, e = (view[a + 2] - L) / span;
            FollowView(a);
        }
        zoom[a] = z > 0 ? z : 1;
        view[a] = static_cast<float>(L + span * s);
        view[a + 2] = static_cast<float>(L + span * e);
        ClampView(a);
        const float denom = span - span / zoom[a];
        scrollPercent[a] = denom != 0 ? (view[a] - L) / denom * 100 : 0;
        if (a == 1 && valueKind == 4 && keyboard.shown) FollowView(1);
        NotifyAllCurves(2);
    }
}

// Code 2 or 34 turns data into columns, code 1 turns edited columns back into data, and code 4
// fills the data with the accumulated offset. Other codes, such as 0x4000, return 0 without
// touching the array.
int ZN_Freehand::SyncData(int curve, int code, float* data, int count) {
    // While the dialog is open, its own editor receives the data, and this one keeps its columns
    // unchanged.
    if (editableDialog && editableDialog->Handle()) {
        if (editableDialog->editor.Handle()) return editableDialog->editor.SyncData(curve, code, data, count);
        return 0;
    }
    if (curve < 0 || curve > 4) return 0;
    // Lets a sync that arrives before the first layout still find columns to fill.
    if (!curves[curve].columns) Relayout();
    curveCount = std::max(curveCount, curve + 1);
    FreehandCurve& cv = curves[curve];
    if (!data || count == 0 || !cv.columns || columns <= 0 || limits[2] <= limits[0] || view[3] <= view[1]) return 0;
    const float xSpan = limits[2] - limits[0];
    int first = 0, last = 0;
    if (xSpan > 0) {
        // The first index belongs to the lower limit and the last to the upper one: 101 values
        // over limits 0 to 100, viewed from 25 to 50, give indices 25 to 50.
        first = static_cast<int>((count - 1) * (view[0] - limits[0]) / xSpan);
        last = static_cast<int>((count - 1) * (view[2] - limits[0]) / xSpan);
    }
    first = std::clamp(first, 0, count - 1);
    last = std::clamp(last, 0, count - 1);
    // A view narrower than one index puts every index into the first column.
    const double columnsPerIndex = last > first ? static_cast<double>(columns - 1) / (last - first) : 0.0;
    const double pixelsPerUnit = PlotH() / static_cast<double>(view[3] - view[1]);
    syncedCount = count;
    auto columnOf = [&](int i) {
        int c;
        // The width covers eight doublings of the index: at count / 16 the logarithm is -4, giving
        // half of plotRect.right. Index 0 has no logarithm and goes to column 0, where the clamp
        // also puts indices below count / 256.
        if (xAxisType == 1) c = i > 0 ? static_cast<int>(std::floor(plotRect.right * (1 + std::log2(static_cast<double>(i) / count) / 8))) : 0;
        else c = static_cast<int>((i - first) * columnsPerIndex + 0.5);
        return std::clamp(c, 0, columns - 1);
    };
    // Markers are matched exactly, so they must be kept out of offset, gain and decibel
    // arithmetic.
    auto isMarker = [](float v) { return v == kFreehandGap || v == kFreehandErased; };
    FreehandColumn* col = cv.columns.get();
    if (code == 2 || code == 34) {
        // A pending offset is written into the caller's array over its full length, not just the
        // visible part, then cleared so the next sync does not add it twice.
        if (cv.offsetPending != 0) {
            for (int i = 0; i < count; ++i)
                if (!isMarker(data[i])) data[i] += cv.offsetPending;
            cv.offsetTotal += cv.offsetPending;
            cv.offsetPending = 0;
        }
        int b = -1;
        for (int i = first; i <= last; ++i) {
            const int c = columnOf(i);
            // When several indices share a column, the first one decides its value and the others
            // are skipped.
            if (c <= b) continue;
            float v = data[i];
            float y;
            if (isMarker(v)) {
                y = v;
                // A gap spreads back over the columns since the previous sample instead of being
                // bridged by a line.
                for (int k = b + 1; k <= c; ++k) col[k].y = v;
            } else {
                if (std::fabs(cv.gain - 1.0f) >= 0.000001f) v *= cv.gain;
                // Amplitudes become decibels after the gain: 0.5 gives about -6.02. Zero and
                // negative values have no logarithm and are set to -100.
                if (yAxisType == 1) v = v > 0 ? 20.0f * std::log10(v) : -100.0f;
                // With bottom 200, height 200 and a view of -1 to 1, value 0.5 lands at 200 - 1.5
                // * 100 = 50. The result may lie outside the plot; drawing clips it.
                y = static_cast<float>(plotRect.bottom - (v - view[1]) * pixelsPerUnit);
                if (i != first && b >= 0 && !isMarker(col[b].y)) {
                    const float y0 = col[b].y;
                    // Columns between two samples are interpolated: from 100 in column 4 to 130 in
                    // column 7, columns 5 and 6 get 110 and 120. After a gap there is no start
                    // value, so the other branch repeats the new one.
                    for (int k = b + 1; k < c; ++k) col[k].y = y0 + (y - y0) * (k - b) / (c - b);
                } else {
                    for (int k = b + 1; k < c; ++k) col[k].y = y;
                }
            }
            col[c].y = y;
            b = c;
        }
        if (Handle()) {
            RECT r = clientRect;
            r.right += 1, r.bottom += 1;
            pw::InvalidateRect(Handle(), &r, false);
        }
        return 0;
    }
    if (code == 1) {
        auto valueOf = [&](int c) -> float {
            // Flags outrank y: bit 0 marks a gap, and bits 1 and 2 mark an erased column.
            // Otherwise the pixel mapping is inverted, so y 50 in a 200 pixel plot showing -1 to 1
            // gives 0.5 again.
            if (col[c].flags & 1) return kFreehandGap;
            if (col[c].flags & 6) return kFreehandErased;
            return static_cast<float>((plotRect.bottom - col[c].y) / pixelsPerUnit + view[1]);
        };
        int runStart = first, runColumn = columnOf(first);
        data[first] = valueOf(runColumn);
        auto fillRun = [&](int endIndex, float next) {
            // Indices after the run's first that fell into the same column: interpolated to the next column's value.
            const float v0 = data[runStart];
            const int n = endIndex - runStart;
            for (int k = runStart + 1; k < endIndex; ++k) {
                // A run from index 10 with value 0 to index 14 with value 1 gives 0.25, 0.5 and
                // 0.75 to the indices between. Next to a marker the run's first value is repeated,
                // since a marker is no number to blend.
                if (isMarker(v0) || isMarker(next)) data[k] = v0;
                else data[k] = v0 + (next - v0) * (k - runStart) / n;
            }
        };
        for (int i = first + 1; i <= last; ++i) {
            const int c = columnOf(i);
            if (c == runColumn) continue;
            const float v = valueOf(c);
            fillRun(i, v);
            data[i] = v;
            runStart = i, runColumn = c;
        }
        // The last run has no following column to interpolate towards, so it stays level.
        for (int k = runStart + 1; k <= last; ++k) data[k] = data[runStart];
        // The return to amplitudes comes after the interpolation, so blending happens in decibels,
        // as the curve is drawn.
        if (yAxisType == 1)
            for (int i = first; i <= last; ++i)
                if (!isMarker(data[i])) data[i] = std::pow(10.0f, data[i] / 20.0f);
        // Rebuilds the columns from the values just written and requests a repaint.
        return SyncData(curve, 2, data, count);
    }
    if (code == 4) {
        // The pending offset joins the total before it is cleared, so the closing code 2 pass does
        // not add it again. Gaps are overwritten too.
        cv.offsetTotal += cv.offsetPending;
        cv.offsetPending = 0;
        for (int i = 0; i < count; ++i) data[i] = cv.offsetTotal;
        if (yAxisType == 1)
            for (int i = first; i <= last; ++i) data[i] = std::pow(10.0f, data[i] / 20.0f);
        return SyncData(curve, 2, data, count);
    }
    return 0;
}

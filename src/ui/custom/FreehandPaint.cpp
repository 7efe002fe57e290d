// The freehand editor's painting: background, grid and scales, markers,
// legend, help text, curves, the zoom rectangle and the XOR cursor line.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ui/widgets/CMemDC.h"
#include "ui/custom/ZN_Freehand.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {
// Paints the editor into an off-screen context and keeps a cursor line on the window itself. Draw
// lays down the background, then grid, markers, legend, help text and curves, so later layers
// cover earlier ones, and a zoom rectangle comes last. DrawGrid gets its spacing and label text
// from the small helpers and maps values with the same limits, view and sample count that filled
// the columns. Painting needs plotRect, strips and columns from an earlier layout. The cursor line
// is XORed outside this sequence, so a repaint must also forget its remembered position.
std::string Printf(const std::string& format, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format.c_str(), v);
    return buf;
}

// The doubled percent sign prints as one, so 3 gives "%2.3f".
std::string DecimalsFormat(int d) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%%2.%df", d);
    return buf;
}

// A negative height asks for character height without internal leading, not cell height. The
// caller owns the font and must delete it after selecting it out.
pg::HFONT MakeArial(int height, int weight = 400) {
    pg::LOGFONT lf{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    std::strcpy(lf.lfFaceName, "Arial");
    return pg::CreateFontIndirect(&lf);
}

// Starts from a power of ten divided by n, doubles the step while there are more than m lines,
// then halves it until at least n divisions fit. Range 3 with n = 5 starts at 10 / 5 = 2 and is
// halved to 0.5, giving 6 divisions. An m of 0 sets no upper bound, and as halving runs last, n
// wins over m.
float AutoStep(float range, int n, int m) {
    if (n <= 0 || range <= 0) return 1.0f;
    double s = std::pow(10.0, std::floor(std::log10(n * static_cast<double>(range)))) / n;
    if (m > 0)
        while (range / s > m) s *= 2;
    while (range / s < n) s /= 2;
    return static_cast<float>(s);
}
}  // namespace

// Chooses just enough decimals to tell neighbouring labels apart. Steps above 10 are printed
// whole, and steps from 1 to 10 use the configured format.
std::string ZN_Freehand::XLabelFormat(float s) const {
    if (s > 10) return "%2.0f";
    if (s > 0 && s < 1) {
        int d;
        if (autoGrid[0]) {
            const int k = static_cast<int>(std::floor(std::log10(s)));
            // Begins with more digits than needed and drops one while the scaled step stays whole.
            // For 0.25, 25 is whole but 2.5 is not, which leaves two decimals; 0.5 ends with one.
            // The tolerance absorbs float rounding.
            int e = std::max(0, -k) + 1;
            d = e + 1;
            while (e > 0) {
                const double v = std::pow(10.0, e) * s;
                if (std::fabs(v - std::round(v)) > 1e-6) break;
                --e, --d;
            }
        } else {
            d = std::max(0, -static_cast<int>(std::floor(std::log10(s) + 0.5))) + 1;
        }
        return DecimalsFormat(d);
    }
    return labelStyle[0].format;
}

std::string ZN_Freehand::YLabelFormat(float s) const {
    if (s > 10) return "%2.0f";
    if (s > 0 && s < 1) {
        int d;
        // A step that is a multiple of a tenth needs one decimal, such as 0.5. Others are
        // estimated from the logarithm and capped at two: 0.25 gives two, and so does 0.001.
        if (std::fabs(std::floor(10 * s) * 0.1 - s) < 0.000001) d = 1;
        else {
            d = static_cast<int>(0.5 - std::log10(s)) + 1;
            if (static_cast<int>(0.5 - std::log10(s)) < 0) d = 1;
            d = std::min(d, 2);
        }
        return DecimalsFormat(d);
    }
    return labelStyle[1].format;
}

// Fits a computed step to semitones: from 1.8 up it rises to an even number, so 2.5 becomes 4.
// Steps below 1 need fineGrid, and the keyboard kind stays at one line per key.
float ZN_Freehand::SemitoneStep(float s) const {
    if (valueKind == 4) return 1;
    if (s >= 1.8f) return std::ceil(s / 2) * 2;
    if (s >= 1) return 1;
    if (!fineGrid[1]) return 1;
    if (s >= 0.5f) return 0.2f;
    if (s >= 0.1f) return 0.1f;
    return 0.01f;
}

std::string ZN_Freehand::MusicalLabel(float v, float s) const {
    const double T = musicalTempo, O = musicalOffset;
    const double A = std::floor(T * 0.016666668 / s + 0.5);
    // The factor is 64 / 60, which makes 64 ticks a beat and 256 a bar. At tempo 120 and offset 0,
    // v = 2 gives 256 ticks and the label "2.1". The 0.05 added below keeps a result just short of
    // a whole number from falling into the previous bar or beat.
    const double ticks = (v + O) * T * 1.0666667;
    const int bar = static_cast<int>(std::floor(ticks / 256 + 0.05)) + 1;
    const int beat = static_cast<int>(std::fmod(std::floor(ticks / 64 + 0.05), 4.0)) + 1;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d.%d", bar, beat);
    std::string text = buf;
    if (A >= 128) text = "..";
    // A is the number of grid lines per beat. Tempo 120 with step 0.125 gives A = 16 and e = 2, so
    // the beat is split into four and v = 2.125 reads "2.1:2/16". With four lines or fewer e is
    // not positive, and the suffix is left out.
    const int e = static_cast<int>(std::floor(std::log2(A) - 1.5));
    if (e > 0) {
        const double p = std::pow(2.0, e);
        const int sub = static_cast<int>(std::fmod(std::floor(ticks / std::pow(2.0, 6 - e) + 0.05), p)) + 1;
        std::snprintf(buf, sizeof buf, ":%d/%d", sub, 1 << (e + 2));
        text += buf;
    }
    return text;
}

// Cuts a segment to the rectangle and returns false when it should not be drawn. The ends must be
// ordered by x, and an empty rectangle is rejected. Unlike usual rectangle rules, the right and
// bottom edges count as inside.
bool ClipSegmentToRect(RECT r, float x1, float y1, float x2, float y2, POINT* p1, POINT* p2) {
    if (x1 > x2 || r.right == r.left || r.bottom == r.top) return false;
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    const int ix1 = static_cast<int>(x1), iy1 = static_cast<int>(y1), ix2 = static_cast<int>(x2), iy2 = static_cast<int>(y2);
    *p1 = {ix1, iy1};
    *p2 = {ix2, iy2};
    auto inside = [&](int x, int y) { return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom; };
    const bool in1 = inside(ix1, iy1), in2 = inside(ix2, iy2);
    if (in1 && in2) return true;
    const double dx = static_cast<double>(ix2) - ix1, dy = static_cast<double>(iy2) - iy1;
    auto yAt = [&](double x) { return iy1 + dy * (x - ix1) / dx; };
    auto xAt = [&](double y) { return ix1 + dx * (y - iy1) / dy; };
    if (!in1 && !in2) {
        const bool spans = std::max(iy1, iy2) >= r.top && std::min(iy1, iy2) <= r.bottom;
        // Vertical and horizontal segments with both ends outside stop here, because xAt and yAt
        // below would divide by zero.
        if (!spans || dx == 0 || dy == 0) return false;
        std::vector<POINT> hits;
        for (int y : {static_cast<int>(r.top), static_cast<int>(r.bottom)}) {
            const double x = xAt(y);
            if (x >= r.left && x <= r.right && x >= ix1 && x <= ix2) hits.push_back({static_cast<int>(x), y});
        }
        for (int x : {static_cast<int>(r.left), static_cast<int>(r.right)}) {
            const double y = yAt(x);
            if (y >= r.top && y <= r.bottom && x >= ix1 && x <= ix2) hits.push_back({x, static_cast<int>(y)});
        }
        if (hits.size() != 2) return false;
        // Sorting by x keeps p1 as the left end, matching the order of the input.
        if (hits[0].x > hits[1].x) std::swap(hits[0], hits[1]);
        *p1 = hits[0], *p2 = hits[1];
        return true;
    }
    POINT& out = in1 ? *p2 : *p1;
    // The slope is undefined here, so the outside end simply moves to the edge it passed.
    // DrawCurve produces such segments when it starts a new stroke.
    if (dx == 0) {
        out.y = (in1 ? iy2 : iy1) < r.top ? r.top : r.bottom;
        return true;
    }
    // Since x does not decrease, a segment leaves through the right side or enters through the
    // left, unless it crosses the top or bottom first.
    const int bx = in1 ? r.right : r.left;
    const double by = yAt(bx);
    if (by >= r.top && by <= r.bottom) {
        out = {bx, static_cast<int>(by)};
    } else {
        // In a square from 0 to 100, the segment from (50, 50) to (150, 250) would be at y = 150
        // on the right edge, so the bottom edge is used instead and the end becomes (75, 100).
        const int ey = by < r.top ? r.top : r.bottom;
        out = {static_cast<int>(xAt(ey)), ey};
    }
    return true;
}

void ZN_Freehand::OnPaint() {
    pw::PAINTSTRUCT ps;
    pg::HDC dc = pw::BeginPaint(Handle(), &ps);
    // The repaint replaces the line's pixels, so only its position is forgotten; XORing it here
    // would put a line back.
    EraseCursorLine(false);
    Draw(dc);
    pw::EndPaint(Handle(), &ps);
    if (slidersCreated)
        for (auto& s : sliders)
            if (s.Handle() && pw::IsWindowVisible(s.Handle())) pw::InvalidateRect(s.Handle(), nullptr, false);
}

void ZN_Freehand::Draw(pg::HDC target) {
    const RECT savedClient = clientRect;
    // Shrinks the painted area to leave out the sliders. The drawing methods read clientRect as
    // well, so it is swapped for the duration and restored at the end.
    if (slidersCreated) clientRect = innerRect;
    target->SaveDC();
    target->IntersectClipRect(clientRect.left, clientRect.top, clientRect.right, clientRect.bottom);
    {
        // The inner block ends the memory context's life before RestoreDC, so whatever it still
        // copies to the target falls under the clip set above.
        CMemDC mem(target);
        pg::HDC dc = mem.dc();
        if (backgroundImage && !backgroundImage->IsEmpty())
            backgroundImage->DrawScaled(dc, clientRect.left, clientRect.top, clientRect.right - clientRect.left,
                                        clientRect.bottom - clientRect.top, 0, 0, backgroundImage->GetWidth(),
                                        backgroundImage->GetHeight());
        else
            dc->FillSolidRect(&clientRect, backgroundColour);
        if (visible) {
            if (gridStep[0] != 0 || gridStep[1] != 0) DrawGrid(dc);
            DrawMarkers(dc);
            DrawLegend(dc);
            DrawHelpText(dc);
            DrawCurve(dc);
        }
        // A negative start means no rectangle has been begun. Corners are sorted because a drag
        // may run in either direction.
        if (tool == 5 && editing && selX0 >= 0) {
            RECT r{std::min(selX0, selX1), std::min(selY0, selY1), std::max(selX0, selX1), std::max(selY0, selY1)};
            pg::HBRUSH hatch = pg::CreateHatchBrush(pg::HS_DIAGCROSS, pg::RGB(255, 255, 255));
            dc->FrameRect(&r, hatch);
            pg::DeleteObject(hatch);
        }
    }
    target->RestoreDC(-1);
    clientRect = savedClient;
}

void ZN_Freehand::DrawCurve(pg::HDC dc) {
    RECT clip = plotRect;
    clip.right += 1, clip.bottom += 1;
    // Goes from the highest curve down, so curve 0 is painted last and lies on top.
    for (int ci = std::min(curveCount - 1, 4); ci >= 0; --ci) {
        FreehandCurve& c = curves[ci];
        if (!c.columns || columns <= 0) continue;
        const FreehandColumn* col = c.columns.get();
        pg::HPEN normal = pg::CreatePen(pg::PS_SOLID, c.penWidth, c.colour);
        pg::HPEN selected = pg::CreatePen(pg::PS_SOLID, c.penWidth, c.selectedColour);
        pg::HPEN wide = nullptr, wideSelected = nullptr;
        if (c.style == 2) {
            wide = pg::CreatePen(pg::PS_SOLID, c.penWidth2, c.colour2);
            wideSelected = pg::CreatePen(pg::PS_SOLID, c.penWidth2, c.selectedColour2);
        }
        pg::HPEN old = dc->SelectObject(normal);
        if (c.style == 1) {
            for (int i = 0; i < columns; ++i) {
                const int x = plotRect.left + i;
                if (x > plotRect.right - 1) break;
                const int y = static_cast<int>(col[i].y);
                if (y < plotRect.top || y >= plotRect.bottom) continue;
                dc->MoveTo(x, y);
                // LineTo leaves out its end point, so with a pen one pixel wide this sets a single
                // dot per column.
                dc->LineTo(x + 1, y + 1);
            }
        } else {
            // Style 2 draws the curve twice, first with the second pen set and then with the
            // normal one above it, which gives an outlined line.
            const int passes = c.style == 2 ? 2 : 1;
            for (int pass = 0; pass < passes; ++pass) {
                pg::HPEN pn = (passes == 2 && pass == 0) ? wide : normal;
                pg::HPEN ps = (passes == 2 && pass == 0) ? wideSelected : selected;
                bool prevDrawn = false;
                POINT prevEnd{};
                for (int i = 1; i < columns; ++i) {
                    const int x = plotRect.left + i;
                    if (x > plotRect.right - 1) break;
                    float sx, sy;
                    // A stroke continues from the previous end. After a hidden column it starts at
                    // the column's own point, so nothing bridges the gap; otherwise it starts as a
                    // vertical line from the previous column's y.
                    if (prevDrawn) sx = static_cast<float>(prevEnd.x), sy = static_cast<float>(prevEnd.y);
                    else if (col[i - 1].flags & 7) sx = static_cast<float>(x), sy = col[i].y;
                    else sx = static_cast<float>(x), sy = col[i - 1].y;
                    POINT a, b;
                    const bool keep = ClipSegmentToRect(clip, sx, sy, static_cast<float>(x), col[i].y, &a, &b);
                    // Bits 0 to 2 hide a column, and bit 3 picks the selection pen. A hidden or
                    // fully clipped column also breaks the chain for the next one.
                    prevDrawn = keep && !(col[i].flags & 7);
                    if (prevDrawn) {
                        dc->SelectObject((col[i].flags & 8) ? ps : pn);
                        dc->MoveTo(a.x, a.y);
                        dc->LineTo(b.x, b.y);
                        // Remembers the unclipped point, so a curve re-entering the plot keeps its
                        // true slope instead of starting at the clipped edge.
                        prevEnd = {x, static_cast<int>(col[i].y)};
                    }
                }
            }
        }
        // The old pen must be back in the context before the pens are deleted, since GDI does not
        // free a selected object properly.
        dc->SelectObject(old);
        for (pg::HPEN p : {normal, selected, wide, wideSelected})
            if (p) pg::DeleteObject(p);
    }
}

void ZN_Freehand::DrawMarkers(pg::HDC dc) {
    const float span = view[2] - view[0];
    if (span <= 0) return;
    for (const auto& m : markers) {
        if (!m.visible || m.x < view[0] || m.x > view[2]) continue;
        // With a view of 0 to 10, 200 columns and the plot starting at 30, a marker at 5 is drawn
        // at pixel 130. Markers exactly on a view end are included.
        const int px = static_cast<int>((m.x - view[0]) * columns / span + plotRect.left + 0.5);
        pg::HPEN pen = pg::CreatePen(pg::PS_SOLID, 1, m.colour);
        pg::HPEN old = dc->SelectObject(pen);
        dc->MoveTo(px, plotRect.top);
        dc->LineTo(px, plotRect.bottom);
        dc->SelectObject(old);
        pg::DeleteObject(pen);
    }
}

void ZN_Freehand::DrawLegend(pg::HDC dc) {
    // The font follows the plot height within narrow bounds, giving character heights from 11 to
    // 14 pixels.
    pg::HFONT font = MakeArial(-std::clamp(PlotH(), 70, 85) / 6);
    pg::HFONT old = dc->SelectObject(font);
    dc->SetBkMode(pg::TRANSPARENT);
    int x = plotRect.left + 2, y = plotRect.top;
    for (int i = 0; i < curveCount && i < 5; ++i) {
        const COLORREF c = curves[i].colour;
        // Names are drawn at two thirds of the curve's brightness, so a component of 255 becomes
        // 170.
        dc->SetTextColor(pg::RGB(static_cast<int>(pg::GetRValue(c) * 0.6666667f), static_cast<int>(pg::GetGValue(c) * 0.6666667f),
                                 static_cast<int>(pg::GetBValue(c) * 0.6666667f)));
        // Long names are stacked one per row, while short names share the top row and advance by
        // their text width. Unnamed curves take no space in either mode.
        if (legendLong) {
            if (curves[i].longName.empty()) continue;
            dc->TextOut(plotRect.left + 2, y, curves[i].longName);
            y += dc->GetTextExtent(curves[i].longName).cy - 1;
        } else {
            if (curves[i].name.empty()) continue;
            dc->TextOut(x, plotRect.top, curves[i].name);
            x += dc->GetTextExtent(curves[i].name).cx + 2;
        }
    }
    dc->SelectObject(old);
    pg::DeleteObject(font);
}

void ZN_Freehand::DrawHelpText(pg::HDC dc) {
    if (helpText.empty()) return;
    pg::HFONT font = MakeArial(-std::clamp(PlotH(), 70, 85) / 6);
    pg::HFONT old = dc->SelectObject(font);
    dc->SetBkMode(pg::TRANSPARENT);
    dc->SetTextColor(helpTextColour);
    std::vector<std::string> lines;
    size_t start = 0;
    // Splits at line breaks and keeps empty pieces, so blank lines hold their place and a trailing
    // break adds one at the end.
    while (true) {
        const size_t nl = helpText.find('\n', start);
        lines.push_back(helpText.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    const int n = static_cast<int>(lines.size());
    // A fixed sample with a tall letter and a descender gives the same height to each line,
    // including empty ones.
    const int h = dc->GetTextExtent("Xg").cy;
    // The block is aligned to the bottom: three lines of height 12 above bottom 200 start at 165,
    // 176 and 187.
    int y = plotRect.bottom - n * h + 1;
    for (const std::string& line : lines) {
        dc->TextOut(plotRect.left + 2, y, line);
        y += h - 1;
    }
    dc->SelectObject(old);
    pg::DeleteObject(font);
}

// Draws the x axis first and then the y axis, each starting at 0 and stepping outwards, so lines
// stay on multiples of the step when the view scrolls. Hooks are tested before use, and without
// them the parts that depend on them are left out.
void ZN_Freehand::DrawGrid(pg::HDC dc) {
    pg::HFONT font = MakeArial(-10);
    pg::HFONT oldFont = dc->SelectObject(font);
    pg::HPEN oldPen = dc->SelectObject(static_cast<pg::HPEN>(pg::GetStockObject(pg::BLACK_PEN)));
    const int oldMode = dc->SetBkMode(pg::TRANSPARENT);
    auto& hooks = GetFreehandServiceHooks();
    const FreehandStrip &bottom = strips[kBottom], &top = strips[kTop], &left = strips[kLeft], &right = strips[kRight];
    // ---- X ----
    void* project = (xAxisType == 4 && hooks.getMixerProject) ? hooks.getMixerProject() : nullptr;
    if (xAxisType == 4) {
        if (project && hooks.getRulerDescriptor && hooks.getRulerDescriptor(project, &rulerView)) {
            rulerView.visibleStart = static_cast<int64_t>(view[0]);
            rulerView.visibleEnd = static_cast<int64_t>(view[2]);
            rulerView.yOrigin = 0;
            rulerView.xOrigin = clientRect.left + left.width;
            rulerView.width = top.rect.right - top.rect.left;
            rulerView.height = top.rect.bottom - top.rect.top;
            rulerView.flags |= 1;
            rulerView.mode = 4097;
            if (hooks.drawTimeRuler) hooks.drawTimeRuler(project, &rulerView, dc, 4097);
            // The same descriptor serves twice: first for the ruler in the top strip, then with a
            // new origin and height for grid lines across the plot.
            rulerView.yOrigin = 29;
            rulerView.height = PlotH();
            if (rulerGridLines && hooks.drawRulerGridLines) hooks.drawRulerGridLines(project, &rulerView, dc, 1, 2, colGrid[1]);
        }
    } else if (gridStep[0] != 0 && syncedCount != 0 && limits[2] > limits[0]) {
        const float xSpan = limits[2] - limits[0];
        // Repeats the index range of SyncData, so grid lines and samples share one horizontal
        // mapping.
        const int first = static_cast<int>((syncedCount - 1) * (view[0] - limits[0]) / xSpan);
        const int last = static_cast<int>((syncedCount - 1) * (view[2] - limits[0]) / xSpan);
        const double ppi = first == last ? 1.0 : static_cast<double>(columns - 1) / (last - first);
        float s;
        if (autoGrid[0]) {
            s = AutoStep(view[2] - view[0], gridDivisions[0], gridMaxLines[0]);
            // Stores the step in zoom 1 units, as a fixed step is: 0.5 at zoom 4 is kept as 2, and
            // dividing by the zoom gives 0.5 again.
            gridStep[0] = s * zoom[0];
        } else {
            s = gridStep[0] / zoom[0];
        }
        pg::HPEN gridPen = pg::CreatePen(pg::PS_SOLID, 1, colGrid[0]), zeroPen = pg::CreatePen(pg::PS_SOLID, 1, colGrid0[0]);
        // The first value visited is 0, so the zero colours are selected first; the loop changes
        // to the normal ones after it, even when 0 lies outside the view.
        dc->SelectObject(zeroPen);
        dc->SetTextColor(colScale0[0]);
        const bool labels = bottom.rect.bottom - bottom.rect.top >= 1 || top.rect.bottom - top.rect.top >= 1;
        const std::string format = XLabelFormat(s);
        auto pixel = [&](float v, bool logPass) {
            if (xAxisType == 1 && logPass) {
                const double t = v / limits[2];
                // Uses the same eight doublings as the logarithmic columns: a value of a sixteenth
                // of the upper limit falls at half of plotRect.right. Values without a logarithm
                // go to the left edge.
                int px = (limits[2] > 0 && t > 0) ? static_cast<int>(std::floor(plotRect.right * (std::log2(t) / 8 + 1))) : plotRect.left;
                return std::clamp(px, 0, std::max(0, columns - 1));
            }
            // The value is first cut to a sample index, so the line meets that sample's column.
            // With 101 samples over 0 to 10, 2.55 becomes index 25.
            return static_cast<int>((static_cast<int>((v - limits[0]) * (syncedCount - 1) / xSpan) - first) * ppi + plotRect.left + 0.5);
        };
        auto label = [&](int px, float v, bool upward) {
            if (!labels) return;
            const std::string text = xAxisType == 2 ? MusicalLabel(v, s) : Printf(format, v);
            const pg::SIZE sz = dc->GetTextExtent(text);
            const int tx = px - sz.cx / 2;
            if (upward && bottom.width > 0) {
                RECT box{tx, bottom.rect.bottom - sz.cy, tx + 10, bottom.rect.bottom};
                RECT ix{};
                // Labels of the upward pass give way to an area reserved at the bottom; an empty
                // exclusionRect reserves nothing.
                if (exclusionRect.right > exclusionRect.left && pg::IntersectRect(&ix, &box, &exclusionRect)) return;
            }
            // A centred label that would start left of the strip is dropped rather than cut off.
            if (tx < bottom.rect.left) return;
            if (bottom.width > 0) dc->TextOut(tx, bottom.rect.bottom - sz.cy - 1, text);
            if (top.width > 0) dc->TextOut(tx, top.rect.top + 1, text);
        };
        bool firstValue = true;
        for (float v = 0; s > 0 && v <= view[2];) {
            if (v >= view[0]) {
                const int px = pixel(v, true);
                if (px > plotRect.right) break;
                dc->MoveTo(px, plotRect.top);
                dc->LineTo(px, plotRect.bottom + 1);
                label(px, v, true);
            }
            if (firstValue) {
                dc->SelectObject(gridPen);
                dc->SetTextColor(colScale[0]);
                firstValue = false;
            }
            // A logarithmic axis doubles the value after the first step: with gridStep 50 the
            // lines are at 0, 50, 100 and 200.
            if (xAxisType == 1) v = v == 0 ? gridStep[0] : v * 2;
            else v += s;
        }
        // Covers the negative side with the linear mapping, as negative values have no logarithm.
        for (float v = -s; s > 0 && v >= view[0]; v -= s) {
            const int px = pixel(v, false);
            if (px < plotRect.left) break;
            if (v > view[2]) continue;
            dc->MoveTo(px, plotRect.top);
            dc->LineTo(px, plotRect.bottom + 1);
            label(px, v, false);
        }
        // Selects a stock pen so that neither of the two pens is in use when they are deleted.
        dc->SelectObject(static_cast<pg::HPEN>(pg::GetStockObject(pg::BLACK_PEN)));
        pg::DeleteObject(gridPen);
        pg::DeleteObject(zeroPen);
    }
    // ---- Y ----
    if (gridStep[1] != 0 && view[3] > view[1]) {
        if (valueKind == 4 && keyboard.shown && (keyboardRect.right || keyboardRect.bottom || keyboardRect.left || keyboardRect.top)) {
            if (keyboardLayer.Create(dc, keyboardRect.right - keyboardRect.left, keyboardRect.bottom - keyboardRect.top)) {
                keyboard.PaintKeyboardInto(&keyboardLayer, keyboardRect);
                // Shifts the layer down by the top strip, since keyboard coordinates begin at 0.
                keyboardLayer.Blit(dc, POINT{0, top.width}, nullptr);
            }
        }
        const double ppu = PlotH() / static_cast<double>(view[3] - view[1]);
        float s;
        if (valueKind == 1 || valueKind == 3) {
            if (autoGrid[1]) {
                s = AutoStep(view[3] - view[1], gridDivisions[1], gridMaxLines[1]);
                gridStep[1] = s * zoom[1];
            } else {
                s = gridStep[1] / zoom[1];
            }
        } else {
            // The remaining kinds work in semitones, so their spacing comes from fixed musical
            // steps instead of a free division.
            s = SemitoneStep(gridStep[1] / zoom[1]);
        }
        pg::HPEN gridPen = pg::CreatePen(pg::PS_SOLID, 1, colGrid[1]), zeroPen = pg::CreatePen(pg::PS_SOLID, 1, colGrid0[1]);
        const bool pitchKinds = valueKind == 2 || valueKind == 4;
        // In the pitch kinds 0 is an ordinary note, so it gets no colour of its own.
        dc->SelectObject(pitchKinds ? gridPen : zeroPen);
        dc->SetTextColor(pitchKinds ? colScale[1] : colScale0[1]);
        const bool labels = left.width >= 1 || right.width >= 1;
        const std::string format = YLabelFormat(s);
        auto allowed = [&](float v) {
            // Each of the twelve low bits of scaleMask admits one pitch class. Value 0 tests bit 9
            // because 81 % 12 is 9, and value 3 tests bit 0. Adding 81 also keeps negative values
            // in range: -1 tests bit 8.
            if (valueKind == 2) return ((scaleMask >> ((static_cast<int>(v) % 12 + 81) % 12)) & 1) != 0;
            if (valueKind == 4) {
                const int key = static_cast<int>(std::floor(v + keyboard.noteOffset));
                // Selected keys are the marked ones, and they get no grid line.
                return !keyboard.IsSelected(key);
            }
            return true;
        };
        auto line = [&](float v) {
            int py;
            if (valueKind == 4) {
                const RECT k = keyboard.KeyRect(static_cast<int>(std::floor(v + keyboard.noteOffset)));
                // The line goes through the middle of its key, moved down because the key
                // rectangle does not include the top strip.
                py = (k.top + k.bottom) / 2 + top.width;
            } else {
                py = static_cast<int>(plotRect.bottom - (v - view[1]) * ppu);
            }
            return py;
        };
        auto draw = [&](float v, int py) {
            // Kind 2 shows note names without lines, and kind 4 shows lines without text.
            if (valueKind != 2 && (valueKind != 4 || allowed(v))) {
                dc->MoveTo(plotRect.left, py);
                dc->LineTo(plotRect.right + 1, py);
            }
            if (!labels) return;
            std::string text;
            if (valueKind == 2) {
                // Twelve semitones double the frequency, so v = 12 names the note at twice
                // referencePitch.
                if (allowed(v) && hooks.formatNoteName) text = hooks.formatNoteName(referencePitch * std::pow(2.0, v / 12.0), false);
            } else if (valueKind != 4) {
                text = Printf(format, v);
            }
            if (text.empty()) return;
            const pg::SIZE sz = dc->GetTextExtent(text);
            const int va = labelStyle[0].vAlign;
            const int ty = va == 0 ? py : va == 1 ? py - sz.cy / 2 : py - sz.cy;
            if (ty < right.rect.top) return;
            for (const FreehandStrip* st : {&left, &right}) {
                if (st->width <= 0) continue;
                const int ha = labelStyle[0].hAlign, m = labelStyle[0].margin;
                const int tx = ha == 0 ? st->rect.left + m
                               : ha == 1 ? (st->rect.left + st->rect.right) / 2 - sz.cx / 2 - 1
                               : ha == 2 ? st->rect.right - m - sz.cx
                                         : 0;
                dc->TextOut(tx, ty, text);
            }
        };
        bool firstValue = true;
        // Remembers the last pitch drawn; the downward search below stops there and does not go
        // past it.
        float prev = -s;
        for (float v = 0; s > 0 && v <= view[3]; v += s) {
            float w = v;
            if (w >= view[1]) {
                bool skip = false;
                if (pitchKinds && !allowed(w)) {
                    // Moved onto the nearest allowed pitch (or unmarked key) within the span.
                    float up = std::floor(w + 0.5f), down = up;
                    while (!allowed(up) && up < view[3]) up += 1;
                    while (!allowed(down) && down > prev) down -= 1;
                    // A tie goes to the lower pitch: from 3, with 2 and 4 allowed, the line moves
                    // to 2.
                    w = (w - down <= up - w && allowed(down)) ? down : up;
                    skip = !allowed(w);
                }
                if (!skip) {
                    const int py = line(w);
                    // Values rise from here on, so once a line is above the plot the later ones
                    // would be too.
                    if (py < plotRect.top) break;
                    draw(w, py);
                    if (pitchKinds) prev = w;
                }
            }
            if (firstValue && !pitchKinds) {
                dc->SelectObject(gridPen);
                dc->SetTextColor(colScale[1]);
            }
            firstValue = false;
        }
        for (float v = -s; s > 0 && v >= view[1]; v -= s) {
            if (v > view[3]) continue;
            float w = v;
            if (pitchKinds && !allowed(w)) {
                // Mirrors the upward pass: prev now bounds the search towards higher pitches, and
                // the view's lower end bounds the other.
                float up = std::floor(w + 0.5f), down = up;
                while (!allowed(up) && up < prev) up += 1;
                while (!allowed(down) && down > view[1]) down -= 1;
                w = (w - down <= up - w && allowed(down)) ? down : up;
                if (!allowed(w)) continue;
            }
            const int py = line(w);
            if (py > plotRect.bottom) break;
            draw(w, py);
            if (pitchKinds) prev = w;
        }
        dc->SelectObject(static_cast<pg::HPEN>(pg::GetStockObject(pg::BLACK_PEN)));
        pg::DeleteObject(gridPen);
        pg::DeleteObject(zeroPen);
        // The plot's side borders come after the grid lines, which would otherwise cross them. A
        // border lying exactly on x = 0 takes the zero colour.
        if (left.width > 0) dc->FillSolidRect(plotRect.left, plotRect.top, 1, PlotH(), view[0] == 0 ? colGrid0[0] : colGrid[0]);
        if (right.width > 0) dc->FillSolidRect(plotRect.right, plotRect.top, 1, PlotH(), view[2] == 0 ? colGrid0[0] : colGrid[0]);
    }
    dc->SetBkMode(oldMode);
    dc->SelectObject(oldPen);
    // The old font must be selected back before the new one is deleted.
    dc->SelectObject(oldFont);
    pg::DeleteObject(font);
}

// Moves the line to a new x value. It does nothing during an edit, and a value on or outside the
// ends of the view removes the line.
void ZN_Freehand::DrawCursorLine(float xValue, pg::HDC dc) {
    if (editing) return;
    const float span = view[2] - view[0];
    if (!(view[0] < xValue && xValue < view[2]) || span <= 0) {
        EraseCursorLine(true);
        return;
    }
    const int px = static_cast<int>((xValue - view[0]) * columns / span + plotRect.left + 0.5);
    // The line already stands on this pixel column, so removing and redrawing it would change
    // nothing.
    if (px == cursorLinePrevX) return;
    pg::HDC target = dc ? dc : pw::GetDC(Handle());
    if (!target) return;
    // XOR with white inverts the pixels beneath, and a second identical stroke restores them. The
    // old line is therefore removed by drawing it again with the same vertical extent.
    const int oldRop = target->SetROP2(pg::R2_XORPEN);
    pg::HPEN pen = pg::CreatePen(pg::PS_SOLID, 1, pg::RGB(255, 255, 255));
    pg::HPEN old = target->SelectObject(pen);
    if (cursorLinePrevX >= 0) {
        target->MoveTo(cursorLinePrevX, plotRect.top);
        target->LineTo(cursorLinePrevX, plotRect.bottom - 1);
    }
    target->MoveTo(px, plotRect.top);
    target->LineTo(px, plotRect.bottom - 1);
    target->SelectObject(old);
    pg::DeleteObject(pen);
    target->SetROP2(oldRop);
    // Releases the context just when it was obtained here; one passed in still belongs to the
    // caller.
    if (!dc) pw::ReleaseDC(Handle(), target);
    cursorLineX = cursorLinePrevX = px;
}

// With erase true, the line is XORed away from the window. With false, its position is merely
// forgotten, for when the pixels are being repainted.
void ZN_Freehand::EraseCursorLine(bool erase) {
    if (cursorLinePrevX < 0) return;
    if (erase && Handle()) {
        if (pg::HDC dc = pw::GetDC(Handle())) {
            const int oldRop = dc->SetROP2(pg::R2_XORPEN);
            pg::HPEN pen = pg::CreatePen(pg::PS_SOLID, 1, pg::RGB(255, 255, 255));
            pg::HPEN old = dc->SelectObject(pen);
            dc->MoveTo(cursorLinePrevX, plotRect.top);
            dc->LineTo(cursorLinePrevX, plotRect.bottom - 1);
            dc->SelectObject(old);
            pg::DeleteObject(pen);
            dc->SetROP2(oldRop);
            pw::ReleaseDC(Handle(), dc);
        }
    }
    // A position of -1 means no line is on screen, so the next draw skips the removal stroke.
    cursorLineX = cursorLinePrevX = -1;
}

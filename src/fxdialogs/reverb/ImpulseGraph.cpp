// The impulse-response graph: scales, labels, curves and the freehand envelope's
// mouse editing.
#include "fxdialogs/reverb/ImpulseGraph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

#include "audio/devices/OutputDevices.h"
#include "platform/gfx/Objects.h"

namespace pg = plat::gfx;
namespace pw = plat::win;

namespace {

// Draws a convolution response with time across and level up, and turns mouse drags over it into
// gains of the freehand envelope. InitConvolutionDisplay places the plot and the meters from the
// dialog's controls, and DrawConvGraph then paints frame, grids and curves, off screen first when
// the graph is double-buffered. ConvVisibleLength and ConvViewOffset decide which samples are in
// view; the curves, the time labels and PointToEnvelope all build on them, so a change there moves
// drawing and editing together. ConvValueToY and ConvYToValue are a pair in the same way for
// levels. An edit runs from press through moves to release, with ConvEnvelopeEdit carrying the
// last point; these methods draw nothing themselves and report by their result.
constexpr double kLinearScale = 0.8035714285714286;
constexpr int32_t kZeroDbRow = 33;  // 3 dB x 11 pixels above the 0-dB line

// NaN needs its own test: it compares false with both bounds, so the clamp would let it through,
// and converting it to an integer is undefined. It ends on the bottom row.
int32_t ClampRow(const ConvGraph& g, double y) {
    // Clamped before the truncation: a huge level stays a row of the rectangle.
    if (!(y == y)) return g.rect.bottom;
    return static_cast<int32_t>(std::clamp(y, static_cast<double>(g.rect.top), static_cast<double>(g.rect.bottom)));
}

// At least 1, because callers divide by it.
int32_t Width(const ConvGraph& g) { return std::max<int32_t>(1, g.rect.right - g.rect.left); }

struct Colours {
    pg::COLORREF back, grid, ir, decay, freehand;
};
// The colours are filled in by position, so their order here has to follow the members of Colours.
Colours ColoursOf(const ConvGraph& g) {
    if (g.styled)
        return {pg::RGB(21, 29, 50), pg::RGB(67, 91, 137), pg::RGB(254, 0, 0), pg::RGB(1, 202, 230), pg::RGB(254, 210, 1)};
    return {pg::RGB(0, 0, 0), pg::RGB(0, 128, 0), pg::RGB(0, 255, 0), pg::RGB(0, 255, 255), pg::RGB(0, 0, 255)};
}

// The filled area under the response: its colour blended over the background.
pg::COLORREF FillColour(pg::COLORREF back) {
    // Integer blend with a weight of 90 in 255 for the first colour. Over black the red channel
    // gives 255 * 90 / 255 = 90, green 12 * 90 / 255 = 4 and blue 3.
    auto mix = [](int a, int b) { return (a * 90 + b * (255 - 90)) / 255; };
    return pg::RGB(mix(255, pg::GetRValue(back)), mix(12, pg::GetGValue(back)), mix(11, pg::GetBValue(back)));
}

std::string Printf(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

// Sets only the geometry, the colour choice and the divisions. A positive rate is kept, and the
// window, the meters and the buffering flag are not touched.
void InitConvGraph(ConvGraph* g, const pw::RECT& placeholder, bool styled) {
    if (!g) return;
    g->rect = placeholder;
    // The 20 pixels given up here hold the level labels. DrawConvGraph counts the same 20 into its
    // bitmap and its copy, so the numbers have to change together.
    g->rect.left += 20;
    g->styled = styled;
    g->timeDivisions = 8;
    g->levelDivisions = 5;
    if (g->rate <= 0) g->rate = 44100;
}

// On the linear axis the value 1 does not reach the top: with a height of 100, 0.5 lands on 100 -
// 0.5 * 80.36 = 59.8, so row 59, and the top row stands for about 1.24.
int32_t ConvValueToY(const ConvGraph& g, int32_t axis, double v) {
    const int32_t top = g.rect.top, h = g.rect.bottom - g.rect.top;
    if (axis == 1) return ClampRow(g, top + h - v * (kLinearScale * h));
    if (axis == 2) {
        // Zero and negative values have no logarithm, so they go straight to the bottom row.
        if (v <= 0.0) return g.rect.bottom;
        const double db = 20.0 * std::log10(v);
        // The decibel axis has two slopes that meet at 0 dB: 11 pixels per dB above it and 2
        // below. A value of 0.1 is -20 dB and lands 33 + 40 = 73 rows under the top; anything from
        // +3 dB up stays on the top row.
        return ClampRow(g, (top + kZeroDbRow) - db * (db >= 0.0 ? 11.0 : 2.0));
    }
    return top;
}

// Inverse of ConvValueToY up to the rounding to whole rows. The bottom row gives exactly 0 on the
// linear axis, but on the decibel axis still a small positive gain, since a power of ten does not
// reach zero.
double ConvYToValue(const ConvGraph& g, int32_t axis, int32_t y) {
    const int32_t top = g.rect.top, h = std::max<int32_t>(1, g.rect.bottom - g.rect.top);
    y = std::clamp(y, static_cast<int32_t>(g.rect.top), static_cast<int32_t>(g.rect.bottom));
    if (axis == 1) return (top + h - y) / (kLinearScale * h);
    if (axis == 2) {
        // Positive above the 0-dB line, and this sign picks the slope. The top row gives 33 / 11 =
        // 3 dB, a gain of about 1.41.
        const int32_t d = top + kZeroDbRow - y;
        const double db = d >= 0 ? d / 11.0 : d / 2.0;
        return std::pow(10.0, db / 20.0);
    }
    return 1.0;
}

// Each zoom step halves the length: 80000 samples at zoom 3 leave 10000. A length below 1 counts
// as 1 and a negative zoom as 0. The result is a fraction of a sample once the zoom outruns the
// length.
double ConvVisibleLength(const ConvGraphView& v) {
    return static_cast<double>(std::max<int64_t>(1, v.length)) / std::pow(2.0, std::max(0, v.zoom));
}

// Scrolling covers the response plus the position time ahead of it, so the offset can be negative.
// With 44100 samples at 44100 Hz, a position of 500 ms and zoom 1, scroll 0 gives -22050 and
// scroll 100 gives 22050, where the last visible sample is the last of the response. Callers have
// to skip the columns before sample 0.
int64_t ConvViewOffset(const ConvGraph& g, const ConvGraphView& v) {
    const int64_t L = std::max<int64_t>(1, v.length);
    const int64_t p0 = static_cast<int64_t>(static_cast<double>(g.rate) * v.positionMs / 1000.0);
    const double s = std::max(0, v.scroll);
    const double m = ConvVisibleLength(v);
    return static_cast<int64_t>(s / 100.0 * ((static_cast<double>(p0) / L + 1.0) * L - m)) - p0;
}

// The result points to a string literal, so nobody frees it. One visible second gives 1 / 7 =
// 0.143 and therefore two decimals.
const char* ConvTimeLabelFormat(const ConvGraph& g, const ConvGraphView& v) {
    const double c = ConvVisibleLength(v) / std::max(1, g.rate) / 7.0;
    return c < 0.01 ? "%#.4f" : c < 0.1 ? "%#.3f" : c < 1.0 ? "%#.2f" : "%#.1f";
}

// Adding the position cancels the negative offset of ConvViewOffset, so at scroll 0 the first
// label reads zero. The step is the same truncated whole number of pixels as in DrawConvTimeGrid,
// which keeps each label true to its line: one second over 400 pixels with 8 divisions gives 2 *
// 50 / 400 = 0.25 for label 2.
std::string ConvTimeLabel(const ConvGraph& g, const ConvGraphView& v, int32_t i) {
    const int32_t width = Width(g), step = width / std::max(1, g.timeDivisions);
    const double r = std::max(1, g.rate);
    const double start = ConvViewOffset(g, v) / r + v.positionMs / 1000.0;
    const double perPixel = static_cast<double>(std::max<int64_t>(1, v.length)) / width / r / std::pow(2.0, std::max(0, v.zoom));
    return Printf(ConvTimeLabelFormat(g, v), start + static_cast<double>(i) * step * perPixel);
}

// The label is worked back from the row of its grid line through ConvYToValue, so it follows the
// axis without a table of its own.
std::string ConvLevelLabel(const ConvGraph& g, int32_t axis, int32_t j) {
    const int32_t n = std::max(1, g.levelDivisions);
    const int32_t step = (g.rect.bottom - g.rect.top) / n;
    const double value = ConvYToValue(g, axis, g.rect.top + j * step);
    // The bottom row of the linear axis is level 0, which has no decibel value, so its label is
    // empty.
    if (value <= 0.0) return "";
    const double db = 20.0 * std::log10(value);
    char text[32];
    if (db >= 0.0) std::snprintf(text, sizeof text, "%d", static_cast<int>(db + 0.5));
    else std::snprintf(text, sizeof text, "-%d", static_cast<int>(0.5 - db));
    return text;
}

// Draws with the pen the caller has selected. The step is cut to whole pixels, so a width of 405
// with 8 divisions puts the last line at 400, short of the right edge.
void DrawConvTimeGrid(pg::HDC dc, const ConvGraph& g) {
    const int32_t left = g.rect.left, top = g.rect.top, bottom = g.rect.bottom;
    const int32_t divisions = std::max(1, g.timeDivisions), step = Width(g) / divisions;
    for (int32_t i = 0; i <= divisions; ++i) {
        const int32_t x = left + i * step;
        dc->MoveTo(x, top);
        dc->LineTo(x, bottom);
        // Only the unit is written here, at the closing line. The numbers come from
        // DrawImpulseResponse, so a graph without samples shows the unit alone.
        if (i == divisions) dc->TextOut(static_cast<int32_t>(0.66 * left) + i * step, top - 16, std::string("s"));
    }
}

void DrawConvLevelGrid(pg::HDC dc, const ConvGraph& g, const ConvGraphView& v) {
    const int32_t left = g.rect.left, top = g.rect.top, right = g.rect.right, bottom = g.rect.bottom;
    const int32_t levels = std::max(1, g.levelDivisions), levelStep = (bottom - top) / levels;
    for (int32_t j = 0; j <= levels; ++j) {
        const int32_t y = top + j * levelStep;
        dc->MoveTo(left, y);
        dc->LineTo(right, y);
        // The lowest line carries the unit in place of its number.
        if (j == levels) {
            dc->TextOut(left - 18, y - 13, std::string("dB"));
            continue;
        }
        const std::string label = ConvLevelLabel(g, v.axis, j);
        // Two digits need more room to the left than one. An empty label reads as 0 here and takes
        // the narrow place.
        const int number = std::abs(std::atoi(label.c_str()));
        dc->TextOut(left - (number >= 10 ? 22 : 16), y - 5, label);
    }
}

// Samples the decay factor once per pixel column, whatever the zoom, and so needs the response
// only for its length, not for its values. It draws the factor alone, without the freehand gain.
void DrawDecayEnvelope(pg::HDC dc, const ConvGraph& g, const ConvGraphView& v, const ConvGraphShape& s) {
    if (!s.samples || s.count <= 0) return;
    const int32_t left = g.rect.left, right = g.rect.right, width = Width(g);
    const int64_t L = std::min<int64_t>(std::max<int64_t>(1, v.length), s.count);
    const double m = ConvVisibleLength(v);
    const int64_t o = ConvViewOffset(g, v), from = std::max<int64_t>(o, 0);
    const int64_t E = EarlyPartLength(g.rate, s.shape.earlyTimeMs);
    std::vector<pw::POINT> points;
    for (int32_t x = left; x <= right; ++x) {
        const int64_t k = static_cast<int64_t>((x - left) * m / width + o);
        // With a negative offset the columns ahead of sample 0 get no point, so the curve starts
        // where the response does.
        if (k < from) continue;
        points.push_back({x, ConvValueToY(g, v.axis, ImpulseDecayFactor(k, E, L, s.shape.earlyPercent, s.shape.latePercent))});
    }
    pg::HPEN pen = pg::CreatePen(0, 1, ColoursOf(g).decay);
    pg::HGDIOBJ old = dc->SelectObject(pen);
    if (points.size() > 1) dc->Polyline(points.data(), static_cast<int>(points.size()));
    // The earlier object goes back first, so the context is not left holding a deleted pen.
    dc->SelectObject(old);
    pg::DeleteObject(pen);
}

// Bad arguments return 0 and leave the position and both outputs as they were.
int64_t ScanPeak(const float* samples, int32_t channels, int64_t frames, int64_t* position, int64_t limit,
                 float* peak, int64_t* peakPosition) {
    if (!samples || !position || channels < 1) return 0;
    const int64_t start = *position;
    // Limited so that the position plus the frames stays below the limit.
    int64_t n = std::min<int64_t>(frames, limit - 1 - start);
    // A start at or beyond the limit gives a negative count; as 0 it reads nothing and the
    // position stays.
    if (n < 0) n = 0;
    float best = 0.0f;
    int64_t bestIndex = -1;
    for (int64_t i = 0; i < n * channels; ++i) {
        const float a = std::fabs(samples[start * channels + i]);
        // The strict comparison keeps the first of several equal peaks and passes over NaN
        // samples.
        if (a > best) best = a, bestIndex = i;
    }
    *position = start + n;
    if (bestIndex >= 0) {
        if (peak) *peak = best;
        // The index counts interleaved values, so dividing by the channels gives the frame: value
        // 7 of a stereo stretch belongs to frame 3.
        if (peakPosition) *peakPosition = start + bestIndex / channels;
    } else if (peakPosition) {
        *peakPosition = start + n / 2;
    }
    return n;
}

namespace {

// The columns of the visible response, zoomed in or out: each column's (or each
// sample's) x, the sample the curves take there and its peak.
struct IgColumn {
    int32_t x;
    int64_t k;
    float peak;
};
// Both curves take their points from here, so they agree on x and on the sample each point stands
// for. The samples must be present and the count positive, which both callers check first.
std::vector<IgColumn> IgColumns(const ConvGraph& g, const ConvGraphView& v, const ConvGraphShape& s, bool* zoomedIn) {
    std::vector<IgColumn> cols;
    const int32_t left = g.rect.left, right = g.rect.right, width = Width(g);
    const int64_t L = std::min<int64_t>(std::max<int64_t>(1, v.length), s.count);
    const double m = ConvVisibleLength(v);
    const int64_t o = ConvViewOffset(g, v);
    auto sampleAt = [&](int32_t x) { return o + static_cast<int64_t>((x - left) * m / width); };
    const int64_t from = std::max<int64_t>(o, 0);
    *zoomedIn = m / width < 1.0;
    // At one sample or more per column each column stands for a stretch of samples, otherwise each
    // sample gets its own x. With 100 visible samples on 400 pixels the ratio is 0.25, which takes
    // the second way.
    if (!*zoomedIn) {
        int32_t x = left;
        while (x <= right && sampleAt(x) < from) ++x;
        int64_t pos = x <= right ? sampleAt(x) : L;
        for (; x <= right; ++x) {
            if (pos < 0 || pos >= L) break;
            // A column takes at least one sample, and ScanPeak moves the position to this end, so
            // the next column goes on without a gap or an overlap. At 2.5 samples per column the
            // first takes samples 0 and 1, the second 2 to 4, the third 5 and 6.
            const int64_t end = std::min<int64_t>(L, std::max<int64_t>(pos + 1, sampleAt(x + 1)));
            float peak = 0.0f;
            int64_t at = pos;
            // ScanPeak stops one frame short of its limit, so L + 1 is what lets the last sample
            // in. In a silent stretch it gives the middle sample, and the envelope is then read
            // there.
            ScanPeak(s.samples, 1, end - pos, &pos, L + 1, &peak, &at);
            cols.push_back({x, at, peak});
        }
    } else {
        // Pixels per sample, above 1 here: 400 pixels for 100 samples give 4, so the third sample
        // after the left edge stands 12 pixels in.
        const double perSample = width / m;
        for (int64_t k = from; k < L; ++k) {
            const int32_t x = left + static_cast<int32_t>((k - o) * perSample);
            if (x > right) break;
            cols.push_back({x, k, std::fabs(s.samples[k])});
        }
    }
    return cols;
}

}  // namespace

// Reads the gain at the very sample whose peak DrawImpulseResponse shows in that column, so the
// curve is the gain applied to the response there. Without an envelope it is a level line at gain
// 1.
void DrawFreehandEnvelope(pg::HDC dc, const ConvGraph& g, const ConvGraphView& v, const ConvGraphShape& s) {
    if (!dc || !s.samples || s.count <= 0) return;
    bool zoomedIn = false;
    std::vector<pw::POINT> points;
    for (const IgColumn& c : IgColumns(g, v, s, &zoomedIn))
        points.push_back({c.x, ConvValueToY(g, v.axis, s.envelope ? GetEnvelopeGain(*s.envelope, c.k) : 1.0)});
    pg::HPEN pen = pg::CreatePen(0, 1, ColoursOf(g).freehand);
    pg::HGDIOBJ old = dc->SelectObject(pen);
    if (points.size() > 1) dc->Polyline(points.data(), static_cast<int>(points.size()));
    dc->SelectObject(old);
    pg::DeleteObject(pen);
}

void DrawImpulseResponse(pg::HDC dc, const ConvGraph& g, const ConvGraphView& v, const ConvGraphShape& s) {
    if (!dc || !s.samples || s.count <= 0) return;
    const Colours c = ColoursOf(g);
    const int32_t left = g.rect.left, top = g.rect.top, bottom = g.rect.bottom;
    const int64_t L = std::min<int64_t>(std::max<int64_t>(1, v.length), s.count);
    const int64_t E = EarlyPartLength(g.rate, s.shape.earlyTimeMs);
    bool zoomedIn = false;
    std::vector<pw::POINT> points;
    // Starting at the bottom makes the first step of the zoomed-in staircase rise from the base
    // line.
    int32_t previous = bottom;
    for (const IgColumn& col : IgColumns(g, v, s, &zoomedIn)) {
        const double gain = s.envelope ? GetEnvelopeGain(*s.envelope, col.k) : 1.0;
        const int32_t y = ConvValueToY(
            g, v.axis, col.peak * ImpulseDecayFactor(col.k, E, L, s.shape.earlyPercent, s.shape.latePercent) * gain);
        // Zoomed in, each sample is a step: first at the previous sample's level.
        if (zoomedIn) points.push_back({col.x, previous});
        points.push_back({col.x, y});
        previous = y;
    }
    // The area under the response, then its line.
    pg::HPEN fillPen = pg::CreatePen(0, 1, FillColour(c.back));
    pg::HGDIOBJ old = dc->SelectObject(fillPen);
    // The area goes first, starting one row below each point, so that the response's line is drawn
    // over it.
    for (const pw::POINT& p : points)
        if (p.y < bottom) {
            dc->MoveTo(p.x, p.y + 1);
            dc->LineTo(p.x, bottom);
        }
    pg::HPEN irPen = pg::CreatePen(0, 1, c.ir);
    // What this call returns is the fill pen, so it is dropped; the context's own pen is already
    // in `old`.
    dc->SelectObject(irPen);
    if (points.size() > 1) dc->Polyline(points.data(), static_cast<int>(points.size()));
    dc->SelectObject(old);
    pg::DeleteObject(fillPen);
    pg::DeleteObject(irPen);
    // Time labels.
    const int32_t divisions = std::max(1, g.timeDivisions), step = Width(g) / divisions;
    // Stops one short of the divisions, since DrawConvTimeGrid has written the unit at the last
    // line.
    for (int32_t i = 0; i < divisions; ++i) dc->TextOut(i * step + left - 6, top - 16, ConvTimeLabel(g, v, i));
}

void FreeConvGraphResources(ConvGraph* g) {
    if (!g) return;
    g->window = nullptr;
}

namespace {
// A control's rectangle in its dialog's client coordinates; empty without it.
pw::RECT ConvControlRect(HWND dialog, int id) {
    pw::RECT r{};
    HWND c = dialog ? pw::GetDlgItem(dialog, id) : nullptr;
    if (!c) return r;
    pw::GetWindowRect(c, &r);
    // Window rectangles come in screen coordinates, while the graph is drawn in the dialog's
    // client coordinates. The conversion works on points, so both corners go through it.
    pw::POINT tl{r.left, r.top}, br{r.right, r.bottom};
    pw::ScreenToClient(dialog, &tl), pw::ScreenToClient(dialog, &br);
    return pw::RECT{tl.x, tl.y, br.x, br.y};
}
}  // namespace

void InitConvolutionDisplay(ConvGraph* g, HWND dialog, ProjektInfo* project, int32_t colour, int32_t flags) {
    (void)colour;
    if (!g) return;
    const pw::RECT area = ConvControlRect(dialog, 114);
    // A missing control gives an empty rectangle. The graph then falls back to its defaults, and
    // its empty plot makes DrawConvGraph return at once.
    if (area.right > area.left) InitConvGraph(g, area, (flags & 0x10) != 0);
    else *g = ConvGraph{}, g->styled = (flags & 0x10) != 0;
    // Has to follow the reset above, which puts the rate back to 44100. A project rate of zero or
    // less changes nothing.
    if (project)
        if (const int32_t rate = GetProjektSampleRate(project); rate > 0) g->rate = rate;
    const pw::RECT wet = ConvControlRect(dialog, 2417), io = ConvControlRect(dialog, 4608);
    g->meters[0] = wet;
    if (io.right > io.left) {
        // Each half gives up 2 pixels, which leaves a gap in the middle: 40 pixels become two
        // meters of 18 with 4 between them.
        const int32_t bw = (io.right - io.left) / 2 - 2;
        g->meters[1] = pw::RECT{io.left, io.top, io.left + bw, io.bottom};
        g->meters[2] = pw::RECT{io.right - bw, io.top, io.right, io.bottom};
    } else {
        g->meters[1] = g->meters[2] = pw::RECT{};
    }
    g->window = dialog;
}

// The empty rectangle also turns later DrawConvGraph calls into no-ops. The rate, the colour
// choice and the divisions stay.
void DeleteConvolutionDisplay(ConvGraph* g) {
    if (!g) return;
    FreeConvGraphResources(g);
    g->rect = pw::RECT{};
    for (pw::RECT& m : g->meters) m = pw::RECT{};
}

namespace {
// The order sets what covers what: strips, plot background, grids, decay curve, freehand curve,
// and the response on top. It works only from the rectangle it is given, so it serves the window
// and the off-screen picture alike.
void DrawConvGraphInto(pg::HDC dc, const ConvGraph& g, const ConvGraphView& v, const ConvGraphShape& s) {
    const Colours c = ColoursOf(g);
    const int32_t left = g.rect.left, top = g.rect.top, right = g.rect.right, bottom = g.rect.bottom;
    // The label strips above and left of the plot, and a pixel on its right.
    pg::HBRUSH strip = pg::CreateSolidBrush(pg::RGB(6, 7, 12));
    const pw::RECT above{left - 20, top - 15, right + 1, top}, beside{left - 20, top, left, bottom + 1},
        edge{right, top, right + 1, bottom + 1};
    dc->FillRect(&above, strip);
    dc->FillRect(&beside, strip);
    dc->FillRect(&edge, strip);
    pg::DeleteObject(strip);
    pg::HBRUSH back = pg::CreateSolidBrush(c.back);
    // FillRect leaves out the right and bottom edges, so one more pixel each way takes in the
    // closing grid lines.
    const pw::RECT plot{left, top, right + 1, bottom + 1};
    dc->FillRect(&plot, back);
    pg::DeleteObject(back);

    pg::HGDIOBJ oldFont = dc->SelectObject(pg::GetStockObject(pg::DEFAULT_GUI_FONT));
    dc->SetBkMode(1);
    dc->SetTextColor(pg::RGB(148, 159, 187));
    pg::HPEN grid = pg::CreatePen(0, 1, c.grid);
    pg::HGDIOBJ oldPen = dc->SelectObject(grid);
    DrawConvTimeGrid(dc, g);
    DrawConvLevelGrid(dc, g, v);
    dc->SelectObject(oldPen);
    pg::DeleteObject(grid);

    if (s.samples && s.count > 0) {
        DrawDecayEnvelope(dc, g, v, s);
        DrawFreehandEnvelope(dc, g, v, s);
        DrawImpulseResponse(dc, g, v, s);
    }
    dc->SelectObject(oldFont);
}
}  // namespace

std::mutex& ConvGraphDrawingMutex() {
    // Created on the first call and shared by all graphs, so drawings of two different editors
    // also exclude each other.
    static std::mutex m;
    return m;
}

// The column range matters only for a double-buffered graph; a direct drawing paints the whole
// graph.
void DrawConvGraph(pg::HDC dc, const ConvGraph& g, const ConvGraphView& v, const ConvGraphShape& s, int32_t fromX,
                   int32_t toX) {
    if (!dc || g.rect.right <= g.rect.left || g.rect.bottom <= g.rect.top) return;
    // The part to redraw lies within the plot.
    fromX = std::clamp(fromX, static_cast<int32_t>(g.rect.left), static_cast<int32_t>(g.rect.right));
    // The lower bound is the clamped start, so a reversed range shrinks to a single column.
    toX = std::clamp(toX, fromX, static_cast<int32_t>(g.rect.right));
    const bool whole = fromX == g.rect.left && toX == g.rect.right;
    if (!g.doubleBuffered) {
        DrawConvGraphInto(dc, g, v, s);
        return;
    }
    // One picture at a time: a drawing that finds another under way leaves it be.
    std::unique_lock<std::mutex> drawing(ConvGraphDrawingMutex(), std::try_to_lock);
    // The caller is not told, and the skipped picture is not drawn later by itself.
    if (!drawing.owns_lock()) return;
    // The picture is made whole off screen, with its label strips, and copied in at
    // once, so the window never shows it half drawn.
    const int32_t w = g.rect.right - g.rect.left, h = g.rect.bottom - g.rect.top;
    // The picture takes in the strips: 20 pixels on the left and 1 on the right, 15 above and 1
    // below. A plot of 400 by 200 needs 421 by 216.
    const int32_t bw = w + 21, bh = h + 16;
    pg::HDC mem = pg::CreateCompatibleDC(dc);
    if (!mem) return;
    pg::HBITMAP bitmap = pg::CreateCompatibleBitmap(dc, bw, bh);
    if (!bitmap) {
        pg::DeleteDC(mem);
        return;
    }
    pg::HGDIOBJ old = mem->SelectObject(bitmap);
    // A shifted copy puts the corner of the label strips at the bitmap's origin and leaves the
    // caller's graph as it is.
    ConvGraph moved = g;
    moved.rect = plat::win::RECT{20, 15, 20 + w, 15 + h};
    DrawConvGraphInto(mem, moved, v, s);
    if (whole) {
        dc->BitBlt(g.rect.left - 20, g.rect.top - 15, bw, bh, mem, 0, 0, pg::SRCCOPY);
    } else {
        // Only the part asked for changes: the rest of the window keeps its picture.
        const int32_t x = fromX - g.rect.left + 20;
        // Bitmap columns run 20 ahead of the plot's, so plot column 50 is read from column 70. The
        // end column is included, hence the extra 1. The label strip on the left is not part of
        // this copy.
        dc->BitBlt(fromX, g.rect.top - 15, toX - fromX + 1, bh, mem, x, 0, pg::SRCCOPY);
    }
    // The bitmap has to leave the memory context before it is deleted.
    mem->SelectObject(old);
    pg::DeleteObject(bitmap);
    pg::DeleteDC(mem);
}

// The half rounds to the nearest sample: with 1000 visible samples on 400 pixels, 3 pixels in is
// 7.5 and becomes index 8. In a view that starts ahead of sample 0 the index can be negative, and
// it is handed on as it is.
void PointToEnvelope(const ConvGraph& g, const ConvGraphView& v, int32_t x, int32_t y, int64_t* index,
                         float* gain) {
    // A point outside the plot counts as the nearest border point, so a drag may leave the
    // rectangle.
    const int32_t cx = std::clamp(x, static_cast<int32_t>(g.rect.left), static_cast<int32_t>(g.rect.right));
    const int32_t cy = std::clamp(y, static_cast<int32_t>(g.rect.top), static_cast<int32_t>(g.rect.bottom));
    if (index)
        *index = static_cast<int64_t>(ConvVisibleLength(v) * (cx - g.rect.left) / Width(g) +
                                      static_cast<double>(ConvViewOffset(g, v)) + 0.5);
    if (gain) *gain = static_cast<float>(ConvYToValue(g, v.axis, cy));
}

bool EnvelopeMouseDown(const ConvGraph& g, const ConvGraphView& v, IrState* st, ConvEnvelopeEdit* e, int32_t x,
                           int32_t y, bool captured) {
    if (!st || !e || captured) return false;
    // Strictly inside: a press on the border line starts nothing.
    if (x <= g.rect.left || x >= g.rect.right || y <= g.rect.top || y >= g.rect.bottom) return false;
    e->drawing = true;
    int64_t index = 0;
    float gain = 1.0f;
    PointToEnvelope(g, v, x, y, &index, &gain);
    if (st->envelope.empty()) return false;
    SetEnvelopeGain(st, index, gain);
    // The pressed point becomes the start of the first stretch that EnvelopeMouseMove fills.
    e->lastIndex = index;
    e->lastGain = gain;
    e->moved = false;
    return true;
}

bool EnvelopeMouseMove(const ConvGraph& g, const ConvGraphView& v, IrState* st, ConvEnvelopeEdit* e, int32_t x,
                           int32_t y, bool captured) {
    if (!st || !e || !e->drawing || captured) return false;
    x = std::max(x, static_cast<int32_t>(g.rect.left));
    y = std::max(y, static_cast<int32_t>(g.rect.top));
    // The marking move leaves the last point alone, so the next one still fills from where the
    // button went down.
    if (!e->moved) {
        e->moved = true;
        return true;
    }
    int64_t i1 = 0;
    float g1 = 1.0f;
    PointToEnvelope(g, v, std::min(x, static_cast<int32_t>(g.rect.right)), std::min(y, static_cast<int32_t>(g.rect.bottom)),
                        &i1, &g1);
    if (st->envelope.empty()) return false;
    SetEnvelopeGain(st, i1, g1);
    const int64_t i0 = e->lastIndex;
    const float g0 = e->lastGain;
    // Every index strictly between the two points, linear in gain, in either direction.
    const int64_t lo = std::min(i0, i1), hi = std::max(i0, i1);
    // From index 10 at gain 1.0 to index 14 at 0.6, index 12 gets 1.0 + 2 * -0.4 / 4 = 0.8. Going
    // backwards both differences change sign and the result holds. Equal or neighbouring indexes
    // skip the loop, so the division by their distance does not meet zero.
    for (int64_t j = lo + 1; j < hi; ++j)
        SetEnvelopeGain(st, j, static_cast<float>(g0 + static_cast<double>(j - i0) * (g1 - g0) / static_cast<double>(i1 - i0)));
    e->lastIndex = i1;
    e->lastGain = g1;
    return true;
}

// Nothing has to be stored here, as each handled move has already written its gains.
bool EnvelopeMouseUp(ConvEnvelopeEdit* e) {
    if (!e || !e->drawing) return false;
    e->drawing = false;
    e->moved = false;
    return true;
}

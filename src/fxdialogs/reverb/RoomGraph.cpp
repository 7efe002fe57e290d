// The offline room simulator's graph: envelope, scales, labels and the two curves.
#include "fxdialogs/reverb/RoomGraph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/gfx/Objects.h"

namespace pg = plat::gfx;
namespace pw = plat::win;

namespace {

// Paints the offline room simulator's response with its grids, labels and envelope curve, and can
// tell whether its settings have changed since the last painting. InitRoomGraph sets the geometry
// and creates the pens and brushes, PaintRoomGraph draws with them, and DeleteRoomGraphTools frees
// them; a painting that finds no tools makes a set for itself and frees it at the end.
// RoomEnvelopeGain gives the gain that is drawn as a curve and also weights the response, and
// RoomGraphRow turns both into rows. PaintRoomGraph finally records the settings it drew, which
// RoomGraphChanged compares with the current ones.
int32_t RgWidth(const RoomGraph& g) { return std::max<int32_t>(1, g.x1 - g.x0); }
// Keeps the labels from dividing by a zero factor. RoomGraphRow uses it too, so that rows and
// labels stay inverse to each other.
double RgNonZero(double v) { return v == 0.0 ? 1.0 : v; }

// Level of one 16-bit-scale sample value.
double RgLevel(float v) { return std::fabs(static_cast<double>(v)) / 32768.0; }

}  // namespace

// Frees earlier tools first, so the handles must be null or valid on entry and a repeated call
// does not leak. The rate, the scale and the shown length are left to the caller.
void InitRoomGraph(RoomGraph* g, const pw::RECT& placeholder, int32_t points, pg::COLORREF background) {
    if (!g) return;
    DeleteRoomGraphTools(g);
    g->x0 = placeholder.left + 20;
    g->y0 = placeholder.top;
    g->x1 = placeholder.right;
    g->y1 = placeholder.bottom;
    g->timeDivisions = 8;
    g->levelDivisions = 5;
    g->points = points;
    g->earlyPercent = 10.0;
    // Offsets and factors are in pixels from the top of the plot. On the linear scale level 0 lies
    // 168 rows down and the envelope's level 1 at 168 - 167 = 1.
    g->linOffset = 168.0, g->linFactor = 167.0, g->irFactor = 170.0;
    g->logOffset = 283.0, g->logFactor = 38.0;
    g->background = background;
    g->gridPen = pg::CreatePen(0, 1, pg::RGB(0, 128, 0));
    g->irPen = pg::CreatePen(0, 1, pg::RGB(0, 255, 0));
    g->envelopePen = pg::CreatePen(0, 1, pg::RGB(0, 255, 255));
    g->backPen = pg::CreatePen(0, 1, background);
    g->backBrush = pg::CreateSolidBrush(background);
    g->plotBrush = pg::CreateSolidBrush(pg::RGB(0, 0, 0));
    // Makes RoomGraphChanged answer yes until the next painting.
    g->drawnValid = false;
}

void DeleteRoomGraphTools(RoomGraph* g) {
    if (!g) return;
    // Each handle is cleared once its tool is gone, so a second call finds nothing to free.
    // PaintRoomGraph reads a null grid pen as a graph without tools.
    for (pg::HPEN* p : {&g->gridPen, &g->irPen, &g->envelopePen, &g->backPen})
        if (*p) pg::DeleteObject(*p), *p = nullptr;
    for (pg::HBRUSH* b : {&g->backBrush, &g->plotBrush})
        if (*b) pg::DeleteObject(*b), *b = nullptr;
}

// The curve is laid over n steps, whatever their unit: PaintRoomGraph passes pixels, curve points
// or samples. It rises to 1 at the end of the early part and falls from there when both bases are
// below 1.
double RoomEnvelopeGain(const RoomGraph& g, int64_t n, int64_t pos) {
    const int64_t L = g.shown > 0 ? g.shown : 1;
    // The early part: P percent of the reference length (0.01 as a single-precision constant).
    const int64_t early = static_cast<int64_t>(static_cast<double>(g.reference) * g.earlyPercent * static_cast<double>(0.01f));
    // Scales the early part from samples to steps. The single-precision 0.01 lies slightly under
    // 0.01, so 10 percent of 44100 is cut to 4409; over 400 steps for 44100 shown samples that
    // gives 39.
    const int64_t D = static_cast<int64_t>(static_cast<double>(early) * static_cast<double>(n) / static_cast<double>(L));
    const double F = g.frefl * 0.01;
    // Maps 0 to 100 onto a base from 0.15 to 1.0, so the highest setting gives no late decay.
    const double R = (0.85 * g.diffusdamp + 15.0) * 0.01;
    // The exponent runs from 6 at the start to 0 at the peak: a value of 80 begins at 0.8 to the
    // sixth, about 0.26. D is above 0 here for positions from 0 up.
    if (pos < D) return std::pow(F, -0.3 * static_cast<double>(pos - D) / (0.05 * static_cast<double>(D)));
    // At a peak on the scale's end the late part has no length: the peak's gain.
    if (n <= D) return 1.0;
    // The mirror of the early part: the exponent grows from 0 at the peak to 6 at the last step.
    return std::pow(R, 0.3 * static_cast<double>(pos - D) / (0.05 * static_cast<double>(n - D)));
}

int32_t RoomGraphRow(const RoomGraph& g, double level, bool responseCurve) {
    double row;
    if (g.scale == 2) {
        // The added 1 keeps the logarithm finite at level 0, which lands on the offset row. Level
        // 0.5 gives 283 - 38 * 7.097 = 13.3, so row 13 of the plot.
        row = g.y0 + g.logOffset - RgNonZero(g.logFactor) * std::log10(2.5e7 * level + 1.0);
    } else {
        row = g.y0 + g.linOffset - RgNonZero(responseCurve ? g.irFactor : g.linFactor) * level;
    }
    // A NaN row becomes the bottom edge, because its conversion to an integer would be undefined.
    if (!(row == row)) row = g.y1;
    row = std::min(row, static_cast<double>(g.y1));
    // Only the response is held at the top edge; the envelope may run above the plot.
    if (responseCurve) row = std::max(row, static_cast<double>(g.y0));
    return static_cast<int32_t>(row);
}

std::string RoomGraphLevelLabel(const RoomGraph& g, int32_t j) {
    const int32_t K = g.levelDivisions > 0 ? g.levelDivisions : 1;
    if (j <= 0) return "0";
    if (j >= K) return "dB";
    const double s = static_cast<double>(g.y1 - g.y0) / K;
    double value;
    if (g.scale == 2) {
        if (j == K - 1) {
            value = -80.0;
        } else {
            // Solves the logarithmic formula of RoomGraphRow for the level; 4e-8 is 1 / 2.5e7. The
            // two have to change together.
            const double level = (std::pow(10.0, (g.logOffset - j * s) / RgNonZero(g.logFactor)) - 1.0) * 4e-8;
            value = 20.0 * std::log10(32768.0 * level) - 91.0;
        }
    } else {
        const double level = (g.linOffset - j * s) / RgNonZero(g.linFactor);
        value = 20.0 * std::log10(32768.0 * level) - 90.0;
    }
    // A level of zero or below yields minus infinity or NaN, and neither may be cast to an
    // integer. The substitute still fits one.
    if (!(value == value) || value < -1e9) value = -1e9;
    const int v = static_cast<int>(value);
    char text[32];
    // The precision in "%.d" is zero, so a value of 0 prints as empty text; other numbers print as
    // with "%d".
    if (value > -100.0 || v == -80) std::snprintf(text, sizeof text, "%.d", v);
    else std::snprintf(text, sizeof text, "%d", v);
    return text;
}

std::string RoomGraphTimeText(double seconds) {
    char text[32];
    // From 1000 seconds on the decimals go, which keeps the text short: 1234.5 reads "1234".
    if (seconds >= 1000.0) std::snprintf(text, sizeof text, "%d", static_cast<int>(seconds));
    else std::snprintf(text, sizeof text, "%#.2f", seconds);
    return text;
}

bool RoomGraphChanged(const RoomGraph& g, const ProjektInfo* project) {
    // Compares settings and the project's address only. New samples, another shown length or a new
    // rate do not count as a change here.
    return !g.drawnValid || g.drawnFrefl != g.frefl || g.drawnDiffusdamp != g.diffusdamp ||
           g.drawnLenght != g.lenght || g.drawnScale != g.scale || g.drawnProject != project;
}

void PaintRoomGraph(pg::HDC dc, RoomGraph* gp, const float* samples, int64_t count, const ProjektInfo* project) {
    if (!dc || !gp) return;
    RoomGraph& g = *gp;
    // These corrections are written to the caller's graph and stay there. The rate, the shown
    // length and the points are divisors further down, so they must be positive.
    if (g.lenght > 100) g.lenght = 100;
    if (g.rate <= 0) g.rate = 44100;
    if (g.shown <= 0) g.shown = 1;
    if (g.points <= 0) g.points = 1;
    const int32_t N = std::max(1, g.timeDivisions), K = std::max(1, g.levelDivisions), C = g.points;
    const int32_t x0 = g.x0, y0 = g.y0, x1 = g.x1, y1 = g.y1, w = RgWidth(g);
    const int64_t L = g.shown;
    const bool ownTools = g.gridPen == nullptr;
    if (ownTools) {
        // InitRoomGraph moves the left edge in by 20, so the 20 are taken off first and x0 comes
        // out unchanged.
        const pw::RECT r{x0 - 20, y0, x1, y1};
        InitRoomGraph(&g, r, C, g.background);
    }
    // 1. The label strips and the right edge in the background colour.
    pg::HGDIOBJ oldPen = dc->SelectObject(static_cast<pg::HGDIOBJ>(g.backPen));
    pg::HGDIOBJ oldBrush = dc->SelectObject(static_cast<pg::HGDIOBJ>(g.backBrush));
    // This strip reaches 15 rows into the plot, so the plot's own rectangle has to be drawn after
    // it.
    dc->Rectangle(15, y0 - 15, x1, y0 + 15);
    dc->Rectangle(10, y0 - 5, x0, y1 + 5);
    dc->Rectangle(x1 - 1, y0 - 3, x1 + 3, y1);
    // 2. The plotting area.
    dc->SetROP2(pg::R2_COPYPEN);
    dc->SelectObject(g.plotBrush);
    dc->Rectangle(x0, y0, x1, y1);
    // 3. Grids and labels.
    pg::HGDIOBJ oldFont = dc->SelectObject(pg::GetStockObject(pg::DEFAULT_GUI_FONT));
    dc->SetBkMode(1);
    // The labels stand on the dialog's colour: dark text on a light one, light on a dark one.
    const int luma = (pg::GetRValue(g.background) * 3 + pg::GetGValue(g.background) * 6 + pg::GetBValue(g.background)) / 10;
    pg::COLORREF oldText = dc->SetTextColor(luma < 128 ? pg::RGB(200, 205, 215) : pg::RGB(0, 0, 0));
    dc->SelectObject(g.gridPen);
    for (int32_t i = 0; i <= N; ++i) {
        // Worked out from the full width each time, so the rounding does not add up and the last
        // line falls on the right edge.
        const int32_t x = static_cast<int32_t>(x0 + static_cast<double>(i) * w / N);
        dc->MoveTo(x, y0);
        dc->LineTo(x, y1);
    }
    dc->TextOut(static_cast<int32_t>(0.66 * x0 + w), y0 - 16, std::string("s"));
    const double s = static_cast<double>(y1 - y0) / K;
    for (int32_t j = 0; j <= K; ++j) {
        const double y = y0 + j * s;
        dc->MoveTo(x0, static_cast<int32_t>(y));
        dc->LineTo(x1, static_cast<int32_t>(y));
        const std::string label = RoomGraphLevelLabel(g, j);
        if (j == 0) {
            dc->TextOut(x0 - 14, static_cast<int32_t>(y), label);
        } else if (j == K) {
            dc->TextOut(x0 - 20, static_cast<int32_t>(y - 15), label);
        } else {
            // Labels of two or more digits start further left, to end before the plot.
            const int v = std::abs(std::atoi(label.c_str()));
            dc->TextOut(v < 10 ? x0 - 16 : x0 - 22, static_cast<int32_t>(y - 5), label);
        }
    }
    // 4. The envelope curve.
    dc->SelectObject(g.envelopePen);
    for (int32_t i = 1; i < C; ++i) {
        const double c = static_cast<double>(i - 1) * w / C, c2 = static_cast<double>(i) * w / C;
        dc->MoveTo(static_cast<int32_t>(x0 + c), RoomGraphRow(g, RoomEnvelopeGain(g, w, static_cast<int64_t>(c)), false));
        dc->LineTo(static_cast<int32_t>(x0 + c2), RoomGraphRow(g, RoomEnvelopeGain(g, w, static_cast<int64_t>(c + 1)), false));
    }
    // The response's curve.
    dc->SelectObject(g.irPen);
    if (samples && count > 0) {
        // Samples beyond the data count as silence, so a shown length above the count reads
        // nothing out of range.
        const int64_t readable = std::min<int64_t>(count, L);
        auto sampleLevel = [&](int64_t k) { return k >= 0 && k < readable ? RgLevel(samples[k]) : 0.0; };
        // With at least one sample per point, each point shows the peak of its stretch; otherwise
        // every sample is drawn.
        if (static_cast<double>(L) / C >= 1.0) {
            const double step = static_cast<double>(L) / C;
            double at = 0.0;
            double previous = 0.0;
            int64_t lastPeak = 0;
            int32_t label = 0;
            for (int32_t i = 0; i < C; ++i) {
                const int64_t from = static_cast<int64_t>(at);
                // The fractional step is carried on, so stretches differ by a sample but do not
                // drift: 44100 samples over 400 points start at 0, 110, 220, 330 and 441.
                at += step;
                const int64_t to = std::min<int64_t>(static_cast<int64_t>(at), readable);
                double peak = 0.0;
                // The last ten points take no samples, so the curve ends at level 0 and the last
                // peak position is kept.
                if (i < C - 10) {
                    int64_t peakAt = -1;
                    for (int64_t k = from; k < to; ++k) {
                        const double v = sampleLevel(k);
                        // The first sample is taken even at level 0, so the peak position moves on
                        // through silence and the time labels with it.
                        if (peakAt < 0 || v > peak) peak = v, peakAt = k;
                    }
                    if (peakAt >= 0) lastPeak = peakAt;
                }
                const double weighted = peak * RoomEnvelopeGain(g, C, i);
                const double xa = i == 0 ? 0.0 : static_cast<double>(i - 1) * w / C, xb = static_cast<double>(i) * w / C;
                if (xa <= w && xb <= w) {
                    dc->MoveTo(static_cast<int32_t>(x0 + xa), RoomGraphRow(g, i == 0 ? 0.0 : previous, true));
                    dc->LineTo(static_cast<int32_t>(x0 + xb), RoomGraphRow(g, weighted, true));
                }
                previous = weighted;
                // Picks the point where a time division begins, 0, 50, 100 and so on for 400
                // points and 8 divisions. The text is the time of the latest peak found there, not
                // of the grid line.
                if (label < N && static_cast<int64_t>(i) == static_cast<int64_t>(label) * C / N) {
                    const double t = static_cast<double>(lastPeak + 1) / g.rate;
                    dc->TextOut(static_cast<int32_t>(static_cast<double>(label) * w / N + 0.5 * x0 + 10), y0 - 16,
                                RoomGraphTimeText(t));
                    ++label;
                }
            }
        } else {
            double previous = 0.0;
            // Index L lies beyond the readable samples and has level 0, which brings the curve
            // down to the base at the right edge.
            for (int64_t i = 0; i <= L; ++i) {
                const double weighted = sampleLevel(i) * RoomEnvelopeGain(g, L, i);
                const double xa = i == 0 ? 0.0 : static_cast<double>(i - 1) * w / L, xb = static_cast<double>(i) * w / L;
                dc->MoveTo(static_cast<int32_t>(x0 + xa), RoomGraphRow(g, i == 0 ? 0.0 : previous, true));
                dc->LineTo(static_cast<int32_t>(x0 + xb), RoomGraphRow(g, weighted, true));
                previous = weighted;
            }
            for (int32_t k = 0; k < N; ++k) {
                const double t = (x0 + static_cast<double>(k) * w / N) * L / (static_cast<double>(g.rate) * x1);
                const int32_t x = k == 0 ? x0 : static_cast<int32_t>(0.5 * x0 + static_cast<double>(k) * w / N + 10);
                dc->TextOut(x, y0 - 16, RoomGraphTimeText(t));
            }
        }
    }
    // 5. The previous tools back.
    dc->SetTextColor(oldText);
    // The context must let go of the graph's tools before the end, where a set made for this
    // painting is deleted.
    dc->SelectObject(oldFont);
    dc->SelectObject(oldPen);
    dc->SelectObject(oldBrush);
    // Set only now, because an InitRoomGraph call made during this painting clears it.
    g.drawnValid = true;
    g.drawnFrefl = g.frefl, g.drawnDiffusdamp = g.diffusdamp, g.drawnLenght = g.lenght, g.drawnScale = g.scale;
    g.drawnProject = project;
    if (ownTools) DeleteRoomGraphTools(&g);
}

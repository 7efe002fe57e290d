// The offline FFT filter's graph and the noise graph: coordinate model, axes,
// curves, the painters and freehand drawing.
#include "DSP/restore/SpectralGraph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "DSP/restore/DSPA_6_OldOffline.h"
#include "platform/gfx/Objects.h"
#include "platform/gfx/Region.h"
#include "platform/gfx/Surface.h"

namespace pg = plat::gfx;
using pg::RGB;

// Paints the FFT filter graph and the noise graph, converts between bins, levels and pixels in
// both directions, and turns mouse strokes into filter curves. Settings, frame and curve range go
// through UpdateOfflineGraphScale into one shared scale, which the mapping functions, axes and
// plotters read, so it has to run before them whenever an input changed. Gain curves also need the
// zero line placed first. The noise graph shares the frame and settings but maps through its own
// scale. Freehand strokes are kept as one row per pixel column until ApplyFreehandCurve maps them
// back to gains and target levels.
int16_t FreehandDrawing = 0;
// Set to 1 by a press or a drag that lands inside the graph; none of the functions below puts it
// back to 0.
int32_t FreehandEdited = 0;

namespace {

// The last point of the stroke and whether a segment may start from it. A segment of 0 means that
// the next point is not joined to lastColumn and lastY, which keep their old values after a stroke
// ends.
struct FreehandState {
    int16_t lastY = 0, lastColumn = 0, anchorColumn = 0, previousColumn = 0, segment = 0;
} g_freehand;

void GraphLine(pg::DC* dc, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    dc->MoveTo(x0, y0);
    dc->LineTo(x1, y1);
}

// The right and bottom edges are exclusive. An empty or inverted box draws nothing, so callers may
// pass a strip of no width.
void FillBox(pg::DC* dc, int32_t l, int32_t t, int32_t r, int32_t b, pg::COLORREF c) {
    if (r <= l || b <= t) return;
    dc->FillSolidRect(l, t, r - l, b - t, c);
}

void Label(pg::DC* dc, int32_t x, int32_t y, const char* text) { dc->TextOut(x, y, text, static_cast<int>(std::strlen(text))); }

// A level axis label left of the plot at row y: one decimal above -100 dB, whole dB
// below; the top label sits on its row, the bottom one above it, the others centred.
void LevelLabel(pg::DC* dc, int32_t left, int32_t y, float v, bool top, bool bottom) {
    char text[32];
    if (v > -100.0f) std::snprintf(text, sizeof text, "%.1f", v);
    else std::snprintf(text, sizeof text, "%d", static_cast<int>(v));
    // Distance from the plot's left edge to the start of the text, by its expected width: -12.5
    // starts 29 pixels left of the plot, 5.0 starts 20 left (23 less 3 for the absent minus sign)
    // and 0.0 starts 19 left.
    int32_t d = v == 0.0f ? 22 : std::fabs(v) >= 10.0f ? 29 : 23;
    if (v >= 0.0f) d -= 3;
    Label(dc, left - d, top ? y : bottom ? y - 15 : y - 5, text);
}

// At least 2, so that half the size, the highest bin, is at least 1 even before a graph size is
// set.
int32_t GraphN() { return std::max(GetFftFilterCurves().graphSize, 2); }

// The graph's pen set by colour, made with the frame's colours.
std::vector<std::pair<pg::COLORREF, pg::HPEN>> g_offlinePens;

}  // namespace

// One frame for the whole program. The filter painter moves it while it draws, so code that reads
// it during a paint sees bitmap coordinates.
OfflineGraphFrame& GetOfflineGraphFrame() {
    static OfflineGraphFrame f;
    return f;
}
// One scale shared by painters, mapping functions and freehand drawing. It holds results of the
// last update, not live values.
OfflineGraphScale& GetOfflineGraphScale() {
    static OfflineGraphScale s;
    return s;
}

// Sets the frame, its colours and divisions, and builds the pen set from those colours. Edges are
// stored as 16-bit values. Calling it again replaces the earlier pens.
void CreateOfflineGraphPens(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t sampleRate) {
    OfflineGraphFrame& f = GetOfflineGraphFrame();
    f.left = static_cast<int16_t>(left), f.top = static_cast<int16_t>(top);
    // The freehand rows are indexed by x and there are 1000 of them, so the right edge stops at
    // column 999.
    f.right = static_cast<int16_t>(std::min(right, 999)), f.bottom = static_cast<int16_t>(bottom);
    f.background = RGB(0, 0, 0), f.second = RGB(0, 0, 0), f.filter = RGB(255, 0, 0), f.spectrum = RGB(255, 255, 0);
    f.match = f.startMatch = f.endMatch = RGB(0, 255, 255);
    f.startFilter = f.endFilter = RGB(255, 0, 0);
    f.startSpectrum = f.endSpectrum = RGB(255, 255, 0);
    f.axis = RGB(0, 128, 0);
    f.hzDivisions = 6, f.noteDivisions = 12, f.levelDivisions = 6, f.filterDivisions = 8;
    GetFftFilterCurves().levelScale = 1.0f;
    FftFilterRun& run = GetFftFilterRun();
    run.preview = 0, run.runState = 2, run.readOffset = 0;
    // The rate divides in the note grid, so a rate of 0 or less is replaced by 44100.
    GetOfflineGraphScale().sampleRate = sampleRate > 0 ? sampleRate : 44100;
    // The old pens go first: the loop below appends to the list, and without this a second call
    // would keep pens of former colours.
    DeleteOfflineGraphPens();
    for (pg::COLORREF c : {f.filter, f.spectrum, f.match, f.startFilter, f.startMatch, f.startSpectrum, f.endMatch,
                           f.endFilter, f.endSpectrum, f.background, f.second, f.axis}) {
        bool have = false;
        // One pen per distinct colour. The 12 entries hold 5 different colours (red, yellow, cyan,
        // black and dark green), so 5 pens are made.
        for (const auto& e : g_offlinePens) have = have || e.first == c;
        if (!have) g_offlinePens.emplace_back(c, pg::CreatePen(pg::PS_SOLID, 1, c));
    }
}

// Must not run while a painter has one of these pens selected. Afterwards SelectPen still works,
// making a temporary pen for each colour it doesn't find.
void DeleteOfflineGraphPens() {
    for (auto& e : g_offlinePens) pg::DeleteObject(e.second);
    g_offlinePens.clear();
}

int32_t OfflineGraphPenCount() { return static_cast<int32_t>(g_offlinePens.size()); }

// ---------------------------------------------------------------- coordinates

void UpdateOfflineGraphScale() {
    // Derives the frequency axis and then the level axis, independently of each other. Only the
    // frame's width and height enter here, so moving the frame without resizing it leaves these
    // values valid.
    FftFilterSettings& st = GetFftFilterSettings();
    const OfflineGraphFrame& f = GetOfflineGraphFrame();
    OfflineGraphScale& s = GetOfflineGraphScale();
    const FftFilterCurves& c = GetFftFilterCurves();
    const int32_t n = GraphN(), h = n / 2;
    const float w = static_cast<float>(std::max(f.right - f.left, 1));
    // Zoomx of 0 to 1000 hides 0 to 95 percent of the bins, and Scrollx places the window in what
    // is left. With n = 4096, Zoomx 500 and Scrollx 500, 47.5 percent is hidden, 1075.2 bins show,
    // the first bin can be at most 972.8 and is 486.4.
    if (st.Freq_lin_vs_log == 1) {
        s.zoomPercent = st.Zoomx * 0.095f;
        const float scrollPercent = st.Scrollx * 0.1f;
        s.visibleBins = (100.0f - s.zoomPercent) * (n * 0.005f);
        s.pixelsPerBin = w / s.visibleBins;
        s.largestFirstBin = h - s.visibleBins;
        s.firstBin = scrollPercent * s.largestFirstBin * 0.01f;
        s.startBin = s.firstBin;
        s.endBin = s.startBin + s.visibleBins;
    } else {
        // The logarithm of 0 does not exist; 1 means no zoom here. The change is written to the
        // shared settings, not to a local copy.
        if (st.Zoomx == 0) st.Zoomx = 1;
        // Logarithmic in Zoomx as well: 1 gives 0 percent and 1000 gives 95. The percentage is
        // taken off the octaves, so with n = 4096 the 11 octaves shrink to 0.55 at full zoom.
        s.zoomPercent = static_cast<float>(std::log(static_cast<double>(st.Zoomx)) * 95.0 / std::log(1000.0));
        s.totalOctaves = std::log2(n * 0.5f);
        s.visibleOctaves = (100.0f - s.zoomPercent) * s.totalOctaves * 0.01f;
        s.visibleRatio = std::pow(2.0f, s.visibleOctaves);
        s.largestStartBin = (n * 0.5f) / s.visibleRatio;
        // For an even n this is (Scrollx + 1) / 1000 of the largest start bin. Adding 1 below
        // keeps the start bin above 1, so its logarithm is positive.
        s.scroll = (st.Scrollx + 1.0f) * n * 0.0005f * s.largestStartBin / static_cast<float>(h);
        s.startBin = s.scroll + 1.0f;
        // The start bin's extra 1 can push the end past the highest bin. Unzoomed with n = 4096
        // the start is 1.001 and the ratio 2048, which would end near 2050 instead of 2048.
        s.endBin = std::min(s.visibleRatio * s.startBin, static_cast<float>(h));
        s.visibleBins = s.endBin - s.startBin;
        // Pixels per unit of natural logarithm when bins 1 to n / 2 fill the width. startPos and
        // endPos are positions on that unzoomed axis, and zoomFactor stretches the part between
        // them to the full width.
        const float k = w / std::log(n * 0.5f);
        s.startPos = k * std::log(s.startBin);
        s.endPos = k * std::log(s.endBin);
        s.bin1Pos = 0.0f;
        s.logWidth = k * std::log(n * 0.5f);
        s.zoomFactor = s.endPos > s.startPos ? s.logWidth / (s.endPos - s.startPos) : 1.0f;
    }
    const float height = static_cast<float>(f.bottom - f.top);
    // The floors keep the logarithms finite and the maximum at least twice the minimum, even for a
    // silent or still empty spectrum.
    const float m = std::max(c.spectrumMin, 1e-6f), mx = std::max(c.spectrumMax, m * 2.0f), hr = c.levelScale;
    if (st.dB_lin_vs_log == 1) {
        // A larger Zoomy flattens the curve. At Zoomy 499 the divisor cancels the 500 of the
        // scale, so a level of mx * hr above the minimum fills the height exactly.
        s.levelDivisor = st.Zoomy + 1.0f;
        s.levelScale = height * 500.0f / (mx * hr);
        s.levelOffset = m;
    } else {
        // Offset and correction add up to the scaled decibels of the minimum, so the minimum lies
        // on the bottom edge at every Zoomy. At Zoomy 490 the divisor is 790 and cancels the
        // factor in levelScale, putting mx * hr on the top edge. The tests for 0 guard the
        // divisions when a logarithm is 0.
        s.levelDivisor = st.Zoomy + 300.0f;
        const float a = std::log10(m), b = std::log10(mx * hr);
        const float ratio = a != 0.0f ? b / a - 1.0f : 1.0f;
        s.levelOffset = height / (ratio != 0.0f ? ratio : 1.0f);
        const float d = 20.0f * (a != 0.0f ? a : 1.0f);
        s.levelScale = s.levelOffset * 790.0f / d;
        s.dbCorrection = s.levelScale * d / s.levelDivisor - s.levelOffset;
    }
}

// Inverts the scroll formulas of UpdateOfflineGraphScale: the result is the Scrollx at which
// firstBin is the left edge. Both functions must change together. An unzoomed axis has nothing to
// scroll and gives 0.
float ScrollForFirstBin(int32_t n, int32_t zoomx, bool linearAxis, float firstBin) {
    if (zoomx == 0) return 0.0f;
    const int32_t h = n / 2;
    float scroll = 0.0f;
    if (linearAxis) {
        const float visible = (100.0f - zoomx * 0.095f) * (n * 0.005f);
        const float largest = h - visible;
        // Percent of the largest first bin, times 10 for the 0 to 1000 range: with n = 4096 and
        // zoomx 500, first bin 486.4 of 972.8 gives 500.
        if (largest > 0.0f) scroll = firstBin * 100.0f / largest * 10.0f;
    } else {
        const float zoomPercent = static_cast<float>(std::log(static_cast<double>(zoomx)) * 95.0 / std::log(1000.0));
        const float octaves = (100.0f - zoomPercent) * std::log2(n * 0.5f) * 0.01f;
        const float largest = (n * 0.5f) / std::pow(2.0f, octaves);
        // Takes off the 1 added to the start bin, divides by the scroll range and takes off the 1
        // added to Scrollx, in the reverse order of the update.
        if (largest > 0.0f) scroll = (n * 0.5f) * (firstBin - 1.0f) / largest / (n * 0.0005f) - 1.0f;
    }
    // The finite test is needed as well as the clamp, because a NaN passes through std::clamp
    // unchanged.
    return std::isfinite(scroll) ? std::clamp(scroll, 0.0f, 1000.0f) : 0.0f;
}

// Keeps the left edge in place across a zoom. Zoomx must already hold the new zoom, and
// rememberedFirstBin comes from the last paint made with a nonzero zoom exponent.
void ScrollFromFirstBin() {
    FftFilterSettings& st = GetFftFilterSettings();
    st.Scrollx = ScrollForFirstBin(GraphN(), st.Zoomx, st.Freq_lin_vs_log == 1, GetOfflineGraphScale().rememberedFirstBin);
}

void ZoomFromScale() {
    FftFilterSettings& st = GetFftFilterSettings();
    OfflineGraphScale& sc = GetOfflineGraphScale();
    // Written back, so that repeated zoom steps beyond either end do not have to be undone one by
    // one.
    sc.zoomExponent = std::clamp(sc.zoomExponent, 0, 1000);
    double z;
    if (st.Freq_lin_vs_log == 1) {
        // Linear steps of 100: exponent 3 gives Zoomx 300, and from 10 on the result is 1000.
        z = sc.zoomExponent * 100.0;
    } else {
        // 2^1000 is far beyond the zoom range: the clamp below takes it.
        z = sc.zoomExponent > 30 ? 1000.0 : std::pow(2.0, sc.zoomExponent);
        // Exponent 0 means unzoomed on both axes, so its power of 1 is stored as 0. Exponent 3
        // gives 8, and 10 gives 1024, which is clamped to 1000.
        if (z == 1.0) z = 0.0;
    }
    st.Zoomx = static_cast<int16_t>(std::clamp(z, 0.0, 1000.0));
}

// Not limited to the frame: bins outside the view give an x left or right of it, which the caller
// has to check or clamp before drawing.
float OfflineBinToX(float bin) {
    const FftFilterSettings& st = GetFftFilterSettings();
    const OfflineGraphFrame& f = GetOfflineGraphFrame();
    const OfflineGraphScale& s = GetOfflineGraphScale();
    if (st.Freq_lin_vs_log == 1) return f.left + (bin - s.firstBin) * s.pixelsPerBin;
    const float k = (f.right - f.left) / std::log(GraphN() * 0.5f);
    // The start bin falls on the left edge and the end bin on the right one. Bins of 0 or less are
    // raised to a tiny value, giving a finite x far to the left.
    return f.left + s.zoomFactor * (k * std::log(std::max(bin, 1e-6f)) - s.startPos);
}

// Inverse of OfflineBinToX for the same scale and frame. It does not limit x either, so a column
// beyond the right edge may give a bin above n / 2.
float OfflineXToBin(float x) {
    const FftFilterSettings& st = GetFftFilterSettings();
    const OfflineGraphFrame& f = GetOfflineGraphFrame();
    const OfflineGraphScale& s = GetOfflineGraphScale();
    if (st.Freq_lin_vs_log == 1) return (x - f.left) / s.pixelsPerBin + s.firstBin;
    const float w = static_cast<float>(std::max(f.right - f.left, 1));
    // The numerator is the position on the zoomed axis counted from bin 1 and the denominator that
    // axis's full length. Their quotient is the exponent on n / 2, so at the left edge the result
    // is the start bin.
    return std::pow(10.0f, std::log10(GraphN() * 0.5f) * (s.startPos * s.zoomFactor + (x - f.left)) / (s.zoomFactor * w));
}

float OfflineLevelToY(float level, bool clamp) {
    const FftFilterSettings& st = GetFftFilterSettings();
    const OfflineGraphFrame& f = GetOfflineGraphFrame();
    const OfflineGraphScale& s = GetOfflineGraphScale();
    float y = f.top;  // an unknown level axis maps everything to the top edge
    if (st.dB_lin_vs_log == 1) {
        y = f.bottom - (level - s.levelOffset) * s.levelScale / s.levelDivisor;
    } else if (st.dB_lin_vs_log == 2) {
        // A level of 0 is drawn as level 1, which the axis labels as -120 dB. Negative levels are
        // raised to 1e-20 so that the logarithm stays finite.
        const float v = level == 0.0f ? 1.0f : std::max(level, 1e-20f);
        y = f.bottom - (s.levelScale * 20.0f * std::log10(v) / s.levelDivisor - s.levelOffset - s.dbCorrection);
    }
    // Unclamped rows let a caller tell a point off the graph from one on its edge, as PlotBins
    // does.
    return clamp ? std::clamp(y, static_cast<float>(f.top), static_cast<float>(f.bottom)) : y;
}

// Inverse of the unclamped OfflineLevelToY, used for reading levels off drawn rows. An axis
// setting other than 1 is taken as logarithmic.
float OfflineYToLevel(float y) {
    const FftFilterSettings& st = GetFftFilterSettings();
    const OfflineGraphFrame& f = GetOfflineGraphFrame();
    const OfflineGraphScale& s = GetOfflineGraphScale();
    if (st.dB_lin_vs_log == 1) return (f.bottom - y) * s.levelDivisor / s.levelScale + s.levelOffset;
    return std::pow(10.0f, (f.bottom - y + s.levelOffset + s.dbCorrection) * s.levelDivisor / (s.levelScale * 20.0f));
}

namespace {

// Finds the row of 0 dB gain and the pixels per decibel of the filter axis. The row includes the
// frame's top, so it becomes stale when the frame moves and must then be placed again.
void ZeroLineFromRange(bool meetTopEdge) {
    const FftFilterSettings& st = GetFftFilterSettings();
    const OfflineGraphFrame& f = GetOfflineGraphFrame();
    OfflineGraphScale& s = GetOfflineGraphScale();
    const float height = static_cast<float>(f.bottom - f.top);
    const int32_t range = std::max(st.Max_Range - st.Min_Range, 1);
    // Max_Range is the share of the height above zero. From -60 to 20 dB over 400 rows with the
    // top at 20, each decibel takes 5 rows and the zero line is row 120.
    s.zeroLine = std::floor(height / range * st.Max_Range + f.top + 0.5f);
    if (meetTopEdge) {
        // One grid line of the filter axis always falls on the top edge.
        const float step = height / std::max(f.filterDivisions, 1);
        for (int32_t n = f.filterDivisions + 30; n >= 1; --n) {
            const float y = std::floor(s.zeroLine - n * step + 0.5f);
            if (std::fabs(y - f.top) < 4.0f) {
                s.zeroLine += f.top - y;
                break;
            }
        }
    }
    const int32_t maxRange = st.Max_Range != 0 ? st.Max_Range : 1;
    // Taken after the shift, so that Max_Range meets the top edge at a Zoomy_Filter of 0. At 1000
    // the same decibels take twice the rows.
    s.pixelsPerDb = (s.zeroLine - f.top) / maxRange * (st.Zoomy_Filter * 0.001f + 1.0f);
}

}  // namespace

void PlaceFilterZeroLine() { ZeroLineFromRange(true); }

void PlaceOfflineFilterZeroLine() { ZeroLineFromRange(false); }

// Real-time editor views align a grid line with the top edge, the offline graph does not. Drawing
// and freehand both go through here, so a stroke is read back with the same zero line it was drawn
// against.
void PlaceGraphZeroLine() { ZeroLineFromRange(GetOfflineGraphScale().engineView); }

// The index counts semitones from 880 Hz and must be a whole number followed by a single dot, as
// in "3.". Any other text, or a number outside -87 to 72, leaves the output untouched.
void NoteNameFromSemitone(const char* index, std::string* out) {
    if (!index || !out) return;
    char* end = nullptr;
    const long v = std::strtol(index, &end, 10);
    if (end == index || *end != '.' || end[1] != '\0' || v < -87 || v > 72) return;
    // Below the lowest named note the result is two blanks rather than an empty string, so a
    // caller testing for empty still treats it as a label.
    if (v <= -70) {
        *out = "  ";
        return;
    }
    static const char* const kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // Counts from the C that is 69 semitones below 880 Hz, and is never negative here. Index 0
    // gives 69, hence A in octave 5, "A5"; index 1 gives "A5#", with the octave before the sharp.
    const long k = v + 69;
    const char* name = kNames[k % 12];
    *out = std::string(1, name[0]) + std::to_string(k / 12) + (name[1] ? "#" : "");
}

// ---------------------------------------------------------------- axes

void DrawFrequencyAxis(pg::DC* dc, int32_t fromX, int32_t toX, int32_t flags) {
    // Draws one of three grids: notes across the octaves of a logarithmic axis, notes nearest to
    // even divisions of a linear one, or plain even divisions in Hz. The caller selects the pen.
    // Lines are limited to the strip from fromX to toX, but labels are not, so a partial repaint
    // needs a clip.
    if (!dc) return;
    const FftFilterSettings& st = GetFftFilterSettings();
    const OfflineGraphFrame& f = GetOfflineGraphFrame();
    OfflineGraphScale& s = GetOfflineGraphScale();
    const int32_t n = GraphN();
    const float w = static_cast<float>(f.right - f.left);
    const bool offline = (flags & kAxisOfflineLayout) != 0;
    // The offline dialogs' vertical lines end at the bottom edge, the real-time
    // editors' one pixel below it.
    const int32_t lineEnd = offline ? f.bottom : f.bottom + 1;
    // Dark green on the light label band (light green when the axis has no colour);
    // the dark scheme keeps the light blue its painter selected.
    if (!(flags & kAxisDarkScheme)) dc->SetTextColor(f.axis == 0 ? RGB(160, 200, 160) : RGB(0, 100, 0));
    const auto noteLabel = [&](int32_t idx, int32_t x, bool last) {
        std::string name;
        const std::string text = std::to_string(idx) + ".";
        NoteNameFromSemitone(text.c_str(), &name);
        // Still empty means that the index lies outside the named range, and the line is left
        // without a label.
        if (name.empty() || f.noLabels) return;
        int32_t lx = f.left / 2 + x - f.left;
        if (offline) lx += st.Freq_lin_vs_log == 2 ? (last ? 9 : 20) : 0;
        else lx += last ? 7 : 13;
        Label(dc, lx, f.top - 16, name.c_str());
    };
    // The line and label of semitone `idx` (from 880 Hz) where it falls in the field.
    const auto noteLine = [&](int32_t idx, bool last) {
        // Semitone to frequency to bin: index 12 is 1760 Hz, which at 44100 Hz and n = 4096 is
        // about bin 163.5.
        const float bin = 880.0f * std::pow(2.0f, idx / 12.0f) * n / s.sampleRate;
        // Notes far past the visible octaves map to no column (or an infinite one).
        const float fx = std::floor(OfflineBinToX(bin) + 0.5f);
        // Written as a negated range test so that a NaN is refused too. It must come before the
        // cast, since converting a float that does not fit an integer is undefined.
        if (!(fx >= static_cast<float>(f.left) && fx <= static_cast<float>(f.right))) return;
        const int32_t x = static_cast<int32_t>(fx);
        if (st.Gitter == 2 && x >= fromX && x <= toX) GraphLine(dc, x, f.top, x, lineEnd);
        noteLabel(idx, x, last);
    };
    if (st.Notes_vs_kHz == 2 && st.Freq_lin_vs_log == 2) {
        // Note grid: one label a step of semitones across the visible octaves.
        const auto semitone = [&](float bin) { return 12.0f * std::log2(std::max(bin, 1e-6f) * s.sampleRate / n / 880.0f); };
        const float left = semitone(OfflineXToBin(f.left)), right = semitone(OfflineXToBin(f.right));
        const int32_t s0 = static_cast<int32_t>(left);
        const float span = right - left;
        // About twelve steps fit the view: 132 semitones give a step of 11, and fewer than 24 give
        // every semitone.
        const int32_t step = std::max(1, static_cast<int32_t>(span / 12));
        // The walk goes far beyond the right edge on purpose or by the floor of 150; noteLine
        // drops whatever lies outside the frame.
        const int32_t count = std::max(static_cast<int32_t>(span), 150);
        s.frequencyDivisions = static_cast<int16_t>(count);
        for (int32_t g = 0; g <= count; ++g) {
            noteLine(s0 + (g + 1) * step, g == count);
        }
        return;
    }
    const int32_t count = st.Notes_vs_kHz == 2 ? f.noteDivisions : f.hzDivisions;
    s.frequencyDivisions = static_cast<int16_t>(count);
    const float step = w / std::max(count, 1);
    for (int32_t g = 0; g <= count; ++g) {
        const float gx = f.left + g * step;
        // A bin is sampleRate / n wide, so bin 100 at 44100 Hz and n = 4096 is 1076.66 Hz and is
        // labelled 1076, because whole labels are cut, not rounded.
        const float hz = OfflineXToBin(gx) * s.sampleRate / n;
        if (st.Notes_vs_kHz == 2) {
            // Notes on a linear axis: the line at the nearest semitone's frequency.
            noteLine(static_cast<int32_t>(std::floor(12.0f * std::log2(std::max(hz, 1e-6f) / 880.0f) + 0.5f)), g == count);
            continue;
        }
        const int32_t x = static_cast<int32_t>(std::floor(gx + 0.5f));
        if (st.Gitter == 2 && x >= fromX && x <= toX) GraphLine(dc, x, f.top, x, lineEnd);
        char text[32];
        if (hz <= 0.0f) std::snprintf(text, sizeof text, "0");
        else if (hz < 1000.0f) std::snprintf(text, sizeof text, "%#.1f", hz);
        else std::snprintf(text, sizeof text, "%d", static_cast<int>(hz));
        // The last label: at its division in the offline dialogs, 10 pixels left of
        // it in the real-time editors.
        const int32_t lx = g == 0       ? f.left
                           : g == count ? static_cast<int32_t>(f.left / 2 + g * step) - (offline ? 0 : 10)
                                        : static_cast<int32_t>(f.left / 2 + g * step + 10);
        if (!f.noLabels) Label(dc, lx, f.top - 16, text);
    }
}

void DrawLevelAxes(pg::DC* dc, int32_t fromX, int32_t toX, int32_t flags) {
    // Draws the spectrum levels at the left and the filter's decibels at the right, each with its
    // own divisions. It depends on the scale being up to date and on the caller having selected
    // the grid's pen.
    if (!dc) return;
    const FftFilterSettings& st = GetFftFilterSettings();
    const OfflineGraphFrame& f = GetOfflineGraphFrame();
    OfflineGraphScale& s = GetOfflineGraphScale();
    const float height = static_cast<float>(f.bottom - f.top);
    const int32_t count = std::max(f.levelDivisions, 1);
    dc->SetTextColor((flags & kAxisDarkScheme) ? RGB(165, 184, 217) : RGB(0, 0, 255));
    for (int32_t k = 0; k <= count; ++k) {
        const int32_t y = static_cast<int32_t>(f.top + k * height / count);
        // The level grid belongs to edit modes 1 and 3 and the filter grid below to mode 2, so the
        // two sets of lines are not drawn over each other.
        if ((st.Edit_Mode == 1 || st.Edit_Mode == 3) && st.Gitter == 2) GraphLine(dc, fromX, y, toX, y);
        float v;
        if (st.dB_lin_vs_log == 1) {
            const float level = (f.bottom - y) * s.levelDivisor / s.levelScale + s.levelOffset;
            // Labels are shifted by 120 dB, so a level of 1000000 reads as 0 dB. The floor of 1e-6
            // keeps the logarithm finite.
            v = 20.0f * std::log10(std::max(level, 1e-6f)) - 120.0f;
        } else {
            // Solving OfflineLevelToY for the row gives decibels directly on this axis, so no
            // logarithm is taken.
            v = (f.bottom + s.dbCorrection + s.levelOffset - y) * s.levelDivisor / s.levelScale - 120.0f;
        }
        if (!f.noLabels) LevelLabel(dc, f.left, y, v, k == 0, k == count);
    }
    // The loop below needs both the zero line and the pixels per decibel, so they are placed
    // before the first label.
    PlaceGraphZeroLine();
    dc->SetTextColor(f.filter);
    const int32_t divisions = std::max(f.filterDivisions, 1);
    const float step = height / divisions;
    // Lines are counted from the zero line, which may lie near or beyond an edge. The 30 extra
    // steps on each side fill the frame in that case, and rows outside it are skipped.
    for (int32_t j = -(divisions + 30); j <= divisions + 30; ++j) {
        const int32_t y = static_cast<int32_t>(std::floor(s.zeroLine - j * step + 0.5f));
        if (y < f.top || y > f.bottom) continue;
        if (std::abs(j) <= divisions && !f.noLabels) {
            char text[32];
            // Rows to decibels: a step of 50 rows at 5 rows per decibel labels the first line
            // above zero with 10 and the first below with -10.
            const float v = j == 0 ? 0.0f : j * step / s.pixelsPerDb;
            if (j == 0 && f.insideLabels) std::snprintf(text, sizeof text, "0");
            else if (std::fabs(v) < 10.0f) std::snprintf(text, sizeof text, "%.1f", v);
            else std::snprintf(text, sizeof text, "%d", static_cast<int>(v));
            if (f.insideLabels) {
                // Inside the graph at its right edge, centred on the line, in the axis
                // colour; only where the whole label fits between the edges.
                const pg::SIZE size = dc->GetTextExtent(text);
                if (y - size.cy / 2 >= f.top && y + size.cy / 2 <= f.bottom) {
                    const pg::COLORREF kept = dc->SetTextColor(f.axis);
                    Label(dc, f.right - size.cx - 3, y - size.cy / 2, text);
                    dc->SetTextColor(kept);
                }
            } else {
                Label(dc, f.right + (j == 0 ? 8 : 7), y - 5, text);
            }
        }
        if (st.Edit_Mode == 2 && st.Gitter == 2) GraphLine(dc, fromX, y, toX, y);
    }
}

// ---------------------------------------------------------------- curves

namespace {

// Walks bins start .. end + 3 and draws the segments whose end lies in [fromX, toX].
template <class MapY>
void PlotBins(pg::DC* dc, const float* values, int32_t count, int32_t fromX, int32_t toX, bool bars, MapY mapY) {
    // Each pass joins bin i - 1 to bin i. Values must hold count entries, and mapY turns a value
    // into a row that may lie outside the frame.
    const FftFilterSettings& st = GetFftFilterSettings();
    const OfflineGraphFrame& f = GetOfflineGraphFrame();
    const OfflineGraphScale& s = GetOfflineGraphScale();
    const float w = static_cast<float>(f.right - f.left);
    // The walk runs a few bins past the end so that the last segment reaches the right edge; x is
    // held there by the limit on dx.
    const int32_t first = static_cast<int32_t>(s.startBin), last = static_cast<int32_t>(s.endBin) + 3;
    float prevX = static_cast<float>(f.left);
    bool have = false;
    for (int32_t i = std::max(first, 0), j = 0; i <= last && i < count; ++i, ++j) {
        float dx;
        if (st.Freq_lin_vs_log == 1) {
            const float span = std::max(s.endBin - s.startBin, 1e-6f);
            // Counts columns from the first shown bin, which sits on the left edge. In draw mode 1
            // the bins from endBin on are put on the right edge.
            dx = (st.Drawmode == 1 && i >= s.endBin) ? w : w * j / span;
        } else {
            const float k = w / std::log(GraphN() * 0.5f);
            // Bin 0 has no logarithm and goes to the left edge, as does a first bin lying slightly
            // before the start of the view.
            dx = i == 0 ? 0.0f : std::max(0.0f, s.zoomFactor * (k * std::log(static_cast<float>(i)) - s.startPos));
        }
        const float x = f.left + std::min(dx, w);
        const float y0u = mapY(values[std::max(i - 1, 0)], false), y1u = mapY(values[i], false);
        const float y0 = std::clamp(y0u, static_cast<float>(f.top), static_cast<float>(f.bottom));
        const float y1 = std::clamp(y1u, static_cast<float>(f.top), static_cast<float>(f.bottom));
        // Judged on the unclamped rows: a segment wholly above or wholly below is dropped, while
        // one that crosses the graph is kept with its ends held at the edges.
        const bool outside = (y0u < f.top && y1u < f.top) || (y0u > f.bottom && y1u > f.bottom);
        if (s.engineView && !bars) {
            // A real-time editor's view: the segments crossing the strip's edges are
            // drawn whole and cut by the paint's clip, so a strip repainted over the
            // picture meets the lines beside it.
            if (have && !outside && x >= fromX && prevX <= toX)
                GraphLine(dc, static_cast<int32_t>(prevX), static_cast<int32_t>(y0), static_cast<int32_t>(x),
                          static_cast<int32_t>(y1));
        } else if (x >= fromX && x <= toX && !outside) {
            if (bars) {
                GraphLine(dc, static_cast<int32_t>(x), f.bottom, static_cast<int32_t>(x), static_cast<int32_t>(y1));
            } else if (have) {
                GraphLine(dc, static_cast<int32_t>(std::max(prevX, static_cast<float>(fromX))), static_cast<int32_t>(y0),
                          static_cast<int32_t>(x), static_cast<int32_t>(y1));
            }
        }
        // Updated for undrawn segments too, so the first one inside the strip begins at its true
        // predecessor.
        prevX = x;
        have = true;
    }
}

int32_t CurveCount(const float* values) {
    (void)values;
    // Bins 0 to n / 2 inclusive, 2049 for n = 4096. The plotted arrays must be at least this long,
    // as their length is not passed in.
    return GraphN() / 2 + 1;
}

}  // namespace

void PlotSpectrumCurve(pg::DC* dc, const float* levels, int32_t fromX, int32_t toX) {
    if (!dc || !levels) return;
    // As a polyline the levels are mapped unclamped, so that a stretch of the curve
    // wholly above or below the graph is left out rather than drawn along its edge.
    const bool bars = GetFftFilterSettings().Drawmode == 2;
    // Outside draw mode 1 the rows are clamped, so a bar whose level is above the graph is drawn
    // at full height instead of being dropped.
    const bool clamp = GetFftFilterSettings().Drawmode != 1;
    PlotBins(dc, levels, CurveCount(levels), fromX, toX, bars, [clamp](float v, bool) { return OfflineLevelToY(v, clamp); });
}

void PlotGainCurve(pg::DC* dc, const float* gains, int32_t fromX, int32_t toX) {
    if (!dc || !gains) return;
    // The zero line depends on where the frame is now, so it is placed again for each curve rather
    // than taken from an earlier paint.
    PlaceGraphZeroLine();
    const OfflineGraphScale& s = GetOfflineGraphScale();
    const float bottom = GetOfflineGraphFrame().bottom;
    PlotBins(dc, gains, CurveCount(gains), fromX, toX, false, [&](float g, bool) {
        // At 5 rows per decibel a gain of 2, or 6.02 dB, lies about 30 rows above the zero line. A
        // gain of 0 or less has no decibels and goes one row below the graph, where PlotBins drops
        // a run of such bins.
        return g > 0.0f ? s.zeroLine - 20.0f * std::log10(g) * s.pixelsPerDb : bottom + 1.0f;
    });
}

// ---------------------------------------------------------------- painter

std::mutex& OfflineFilterGraphMutex() {
    // Held for a whole filter graph paint, during which the shared frame is in bitmap coordinates.
    static std::mutex m;
    return m;
}

namespace {


// Which curves show, by Number_Figures and Edit_Mode: analysis, match, filter.
void ShownCurves(int32_t figures, int32_t editMode, bool* analysis, bool* match, bool* filter) {
    *analysis = *match = *filter = false;
    // Edit mode 1 shows the analysis alone, whatever the number of figures.
    if (editMode == 1) {
        *analysis = true;
        return;
    }
    // A single figure is the curve being edited: the filter in mode 2, otherwise the match. A
    // second figure adds the match in mode 2 and the analysis in the other modes.
    if (figures <= 1) {
        (editMode == 2 ? *filter : *match) = true;
    } else if (figures == 2) {
        if (editMode == 2) *match = *filter = true;
        else *analysis = *match = true;
    } else {
        *analysis = *match = *filter = true;
    }
}

// The pen of a colour from the graph's pen set; a pen of a colour the set lacks is
// made for the paint and deleted when it is deselected.
bool IsOfflineSetPen(pg::HPEN pen) {
    for (const auto& e : g_offlinePens) if (e.second == pen) return true;
    return false;
}

// Call it with the same `made` throughout a paint, null at the start, and finish with RestorePen.
// It keeps the pen the DC had before, and deletes temporary pens as later calls displace them.
void SelectPen(pg::DC* dc, pg::COLORREF c, pg::HPEN* made) {
    pg::HPEN pen = nullptr;
    for (const auto& e : g_offlinePens) if (e.first == c) pen = e.second;
    if (!pen) pen = pg::CreatePen(pg::PS_SOLID, 1, c);
    pg::HPEN old = dc->SelectObject(pen);
    // The first displaced pen belongs to the DC's owner and is kept for RestorePen. If there was
    // none, the new pen stands in, so that later calls can tell they are not the first.
    if (!*made) *made = old ? old : pen;
    else if (old && !IsOfflineSetPen(old)) pg::DeleteObject(old);
}

// Puts the pen displaced by the first SelectPen back.
void RestorePen(pg::DC* dc, pg::HPEN displaced) {
    // Null means that SelectPen was not called, so there is nothing to undo.
    if (!displaced) return;
    pg::HPEN last = dc->SelectObject(displaced);
    // The last pen can be deleted only now that it is no longer selected. Pens of the set stay
    // alive for the next paint.
    if (last && last != displaced && !IsOfflineSetPen(last)) pg::DeleteObject(last);
}

}  // namespace

// Composes the graph in a bitmap and copies it to the target in one step, so no half-drawn state
// shows. Returns false without painting when there is no target, the frame is empty or another
// paint is under way. The locks are taken in the order graph, then curves.
bool DrawOfflineFilterGraph(int32_t fromX, int32_t toX, pg::DC* target, int32_t graphSize, float ignored,
                            int32_t repeat) {
    (void)ignored;
    (void)graphSize;
    if (!target) return false;
    // Does not wait: the frame and scale are shared, so a second paint at the same time gives up,
    // and the caller learns it from the result.
    std::unique_lock<std::mutex> lock(OfflineFilterGraphMutex(), std::try_to_lock);
    if (!lock.owns_lock()) return false;
    // Held to the end, since the curve arrays are read directly while plotting and must not be
    // resized or rewritten meanwhile.
    std::lock_guard<std::recursive_mutex> curvesLock(FftFilterLock());
    OfflineGraphFrame& f = GetOfflineGraphFrame();
    fromX = std::clamp<int32_t>(fromX, f.left, f.right);
    toX = std::clamp<int32_t>(toX, f.left, f.right);
    const bool partial = fromX != f.left || toX != f.right;
    // The bitmap adds 34 columns on each side for the level labels, 20 rows above for the
    // frequency labels and 10 below.
    const int32_t bw = f.right - f.left + 68, bh = f.bottom - f.top + 30;
    if (bw <= 68 || bh <= 30) return false;
    pg::Surface bitmap(bw, bh, RGB(0, 0, 0));
    pg::DC mem(&bitmap, pg::POINT{0, 0}, pg::Region(pg::RECT{0, 0, bw, bh}));
    // From here until the frame is put back, left and top are 34 and 20 in the bitmap. An early
    // return in between would leave every later mapping shifted.
    f.savedLeft = f.left, f.savedTop = f.top, f.savedRight = f.right, f.savedBottom = f.bottom;
    const int32_t dx = 34 - f.left, dy = 20 - f.top;
    f.left = 34, f.top = 20, f.right = static_cast<int16_t>(f.right + dx), f.bottom = static_cast<int16_t>(f.bottom + dy);
    // The strip moves with the frame: with the left edge at 100, dx is -66 and column 300 becomes
    // 234.
    fromX += dx, toX += dx;
    if (partial) {
        // The whole bitmap is copied back at the end, so a partial paint first fetches the present
        // picture. This must come before the clip, which would otherwise limit the copy to the
        // strip.
        mem.BitBlt(0, 0, bw, bh, target, f.savedLeft - 34, f.savedTop - 20, pg::SRCCOPY);
        // Only the strip changes: labels drawn again elsewhere would thicken.
        mem.IntersectClipRect(fromX, 0, toX + 1, bh);
    }
    const pg::COLORREF face = pg::GetSysColor(pg::COLOR_3DFACE);
    if (!partial) {
        FillBox(&mem, f.left - 34, f.top - 20, f.right + 34, f.top, face);
        FillBox(&mem, f.left - 34, f.bottom + 1, f.right + 34, f.bottom + 11, face);
        FillBox(&mem, f.left - 34, f.top - 20, f.left, f.bottom + 10, face);
        FillBox(&mem, f.right - 1, f.top - 20, f.right + 35, f.bottom + 10, face);
        FillBox(&mem, f.left, f.top, f.right, f.bottom + 1, f.background);
    } else {
        // The top and bottom rows of the frame are left as fetched; the axis lines are then drawn
        // over them.
        FillBox(&mem, fromX, f.top + 1, toX, f.bottom, f.background);
    }
    mem.SetBkMode(pg::TRANSPARENT);
    f.drawCount = repeat < 2 ? 0 : 100;
    pg::HPEN saved = nullptr;
    SelectPen(&mem, f.axis, &saved);
    // Both axes and all curves below map through this scale, so zoom or scroll changes take effect
    // from here.
    UpdateOfflineGraphScale();
    const FftFilterSettings& st = GetFftFilterSettings();
    const FftFilterCurves& c = GetFftFilterCurves();
    // Modes 1 to 3 pick the curve set and its colours; other values fall back to the first set,
    // which keeps the array index in range.
    const int32_t mode = st.Mode >= 1 && st.Mode <= 3 ? st.Mode : 1;
    const FftCurveSet& set = c.sets[mode - 1];
    const pg::COLORREF spectrumC[3] = {f.spectrum, f.startSpectrum, f.endSpectrum};
    const pg::COLORREF matchC[3] = {f.match, f.startMatch, f.endMatch};
    const pg::COLORREF filterC[3] = {f.filter, f.startFilter, f.endFilter};
    // The plotters read n / 2 + 1 entries. While the curves are not allocated or still have a
    // smaller size, the axes are drawn alone.
    const bool ready = c.allocated && static_cast<int32_t>(set.factor.size()) > GraphN() / 2;
    for (int32_t r = 0; r < repeat; ++r) {
        SelectPen(&mem, f.axis, &saved);
        DrawOfflineFrequencyAxis(&mem, fromX, toX);
        DrawOfflineLevelAxes(&mem, fromX, toX);
        if (!ready) continue;
        bool showA, showM, showF;
        ShownCurves(st.Number_Figures, st.Edit_Mode, &showA, &showM, &showF);
        if (showA) {
            SelectPen(&mem, spectrumC[mode - 1], &saved);
            PlotOfflineSpectrumCurve(&mem, set.analysis.data(), fromX, toX, 0);
        }
        if (showM) {
            SelectPen(&mem, matchC[mode - 1], &saved);
            PlotOfflineSpectrumCurve(&mem, set.target.data(), fromX, toX, 0);
        }
        if (showF) {
            SelectPen(&mem, filterC[mode - 1], &saved);
            PlotOfflineGainCurve(&mem, set.factor.data(), fromX, toX, 0);
        }
    }
    // Must precede the end of the bitmap's DC, and takes a temporary pen out of it for deletion.
    RestorePen(&mem, saved);
    // The copy below addresses the target, so the original position has to be back first. The zero
    // line is not converted and still refers to the bitmap.
    f.left = f.savedLeft, f.top = f.savedTop, f.right = f.savedRight, f.bottom = f.savedBottom;
    target->BitBlt(f.left - 34, f.top - 20, bw, bh, &mem, 0, 0, pg::SRCCOPY);
    StoreDrawnSettings();
    // While zoomed by the zoom buttons, the bin at the left edge is kept for the next zoom.
    OfflineGraphScale& sc = GetOfflineGraphScale();
    // At the frame's left edge this is the first visible bin, which ScrollFromFirstBin later uses
    // to keep the edge in place.
    if (sc.zoomExponent != 0) sc.rememberedFirstBin = OfflineXToBin(static_cast<float>(f.left));
    return true;
}

// ---------------------------------------------------------------- noise graph

namespace {

// The noise graph's scale: a fixed view of the whole bin range and its own level axis.
struct NoiseScale {
    // A copy of the last paint's input. The mapping functions use its n, and the scale its
    // spectrum range; the curves are reached through pointers and are not copied.
    NoiseGraphInput in;
    // The starting range of 0 to 1 keeps the linear mapping from dividing by zero before the first
    // paint.
    float first = 0.0f, last = 1.0f;
    float divisor = 1.0f, scale = 1.0f, offset = 0.0f, correction = 0.0f;
    // The frequency and level axes of the last paint (1 linear, 2 logarithmic).
    int16_t drawnFreqAxis = 1, drawnLevelAxis = 2;
} g_noise;

// Maps with the current axis setting and with no regard to zoom or scroll. On the logarithmic axis
// bin 1 is the left edge and n / 2 the right one; lower bins are held at 1.
float NoiseBinToX(float bin) {
    const OfflineGraphFrame& f = GetOfflineGraphFrame();
    const float w = static_cast<float>(std::max(f.right - f.left, 1));
    if (GetFftFilterSettings().Freq_lin_vs_log == 1) return f.left + (bin - g_noise.first) * w / (g_noise.last - g_noise.first);
    return f.left + w * std::log(std::max(bin, 1.0f)) / std::log(g_noise.in.n * 0.5f);
}

float NoiseXToBin(float x) {
    const OfflineGraphFrame& f = GetOfflineGraphFrame();
    const float w = static_cast<float>(std::max(f.right - f.left, 1));
    if (GetFftFilterSettings().Freq_lin_vs_log == 1) return g_noise.first + (x - f.left) * (g_noise.last - g_noise.first) / w;
    return std::exp((x - f.left) / w * std::log(g_noise.in.n * 0.5f));
}

}  // namespace

// Uses the axis of the last paint instead of the current setting, so that a pointer position is
// read against the picture on the screen even if the setting has changed since.
float NoiseGraphXToBin(float x) {
    const OfflineGraphFrame& f = GetOfflineGraphFrame();
    const float w = static_cast<float>(std::max(f.right - f.left, 1));
    if (g_noise.drawnFreqAxis == 1) return g_noise.first + (x - f.left) * (g_noise.last - g_noise.first) / w;
    return std::exp((x - f.left) / w * std::log(g_noise.in.n * 0.5f));
}

// Inverse of NoiseLevelToY within the frame, again for the axis last painted. Clamped levels can't
// be recovered: a row on an edge gives that edge's level.
float NoiseYToLevel(float y) {
    const float rows = static_cast<float>(GetOfflineGraphFrame().bottom) - y;
    if (g_noise.scale == 0.0f) return 0.0f;
    if (g_noise.drawnLevelAxis == 1) return rows * g_noise.divisor / g_noise.scale + g_noise.offset;
    return std::pow(10.0f, (rows + g_noise.offset + g_noise.correction) * g_noise.divisor / g_noise.scale / 20.0f);
}

void NoiseGraphBins(float* first, float* last) {
    if (first) *first = g_noise.first;
    if (last) *last = g_noise.last;
}

void UpdateNoiseGraphScale() {
    FftFilterSettings& st = GetFftFilterSettings();
    const OfflineGraphFrame& f = GetOfflineGraphFrame();
    // Stores a zoom in the shared settings, although the bin range below does not depend on it.
    if (st.Zoomx == 0) st.Zoomx = 2;
    const int32_t h = std::max(g_noise.in.n, 4) / 2;
    // Whatever the zoom and scroll, the linear axis shows bins 0 .. H, the
    // logarithmic one 1 .. H.
    g_noise.first = st.Freq_lin_vs_log == 1 ? 0.0f : 1.0f;
    g_noise.last = static_cast<float>(h);
    const float height = static_cast<float>(f.bottom - f.top);
    // The minimum is kept just above 1, so its logarithm is positive and can be divided by, and
    // the maximum does not fall below it.
    const float m = std::max(g_noise.in.spectrumMin + 2.0f, 1.0001f), mx = std::max(g_noise.in.spectrumMax, m);
    if (st.dB_lin_vs_log == 1) {
        // A fixed Zoomy of 500 in terms of the filter graph's formula. Twenty times the maximum
        // reaches nearly to the top, which leaves headroom above the curve.
        g_noise.divisor = 501.0f, g_noise.scale = height * 500.0f / (mx * 20.0f), g_noise.offset = m;
        g_noise.correction = 0.0f;
    } else {
        g_noise.divisor = 800.0f;
        const float a = std::log10(m), b = std::log10((mx + 1.0f) * 20.0f);
        // b exceeds a, because 20 * (mx + 1) is above m, so the divisor is positive. As on the
        // filter graph, the minimum ends up on the bottom edge; the level behind b reaches 790 /
        // 800 of the height.
        g_noise.offset = height / (b / a - 1.0f);
        g_noise.scale = g_noise.offset * 790.0f / (20.0f * a);
        g_noise.correction = 20.0f * a * g_noise.scale / 800.0f - g_noise.offset;
    }
    // A frame of no height gives a scale of 0, by which the axis labels would divide.
    if (g_noise.scale == 0.0f) g_noise.scale = 1.0f;
}

float NoiseLevelToY(float level) {
    const OfflineGraphFrame& f = GetOfflineGraphFrame();
    float y;
    if (GetFftFilterSettings().dB_lin_vs_log == 1) {
        y = f.bottom - (level - g_noise.offset) * g_noise.scale / g_noise.divisor;
    } else {
        // Levels of 0 or less are drawn as 1, the same floor that PlotNoiseCurve writes into its
        // data.
        y = f.bottom - (g_noise.scale * 20.0f * std::log10(level <= 0.0f ? 1.0f : level) / g_noise.divisor - g_noise.offset -
                        g_noise.correction);
    }
    return std::clamp(y, static_cast<float>(f.top), static_cast<float>(f.bottom));
}

void NoiseScrollFromFirstBin() {
    // The noise graph's zoom stays at 0, so its scroll is always 0.
    FftFilterSettings& st = GetFftFilterSettings();
    // The result is 0 for any Zoomx, since ScrollForFirstBin is passed a zoom of 0 and returns 0
    // for it.
    st.Scrollx = st.Zoomx == 0 ? 0.0f
                               : ScrollForFirstBin(std::max(g_noise.in.n, 4), 0, st.Freq_lin_vs_log == 1,
                                                   GetOfflineGraphScale().rememberedFirstBin);
}

void NoiseZoomFromScale() { ZoomFromScale(); }

void DrawNoiseFrequencyAxis(pg::DC* dc) {
    // Draws the full width whatever strip is being repainted. It reads the scale that
    // UpdateNoiseGraphScale has just set, so that has to come first.
    if (!dc) return;
    const FftFilterSettings& st = GetFftFilterSettings();
    const OfflineGraphFrame& f = GetOfflineGraphFrame();
    const int32_t n = std::max(g_noise.in.n, 4);
    const float w = static_cast<float>(std::max(f.right - f.left, 1));
    dc->SetTextColor(RGB(160, 200, 160));
    if (st.Notes_vs_kHz == 2 && st.Freq_lin_vs_log == 2) {
        // Note mode on the logarithmic axis: the notes' grid lines alone, a step of
        // semitones across the shown octaves as on the filter graph.
        const float rate = static_cast<float>(GetOfflineGraphScale().sampleRate);
        const auto semitone = [&](float bin) { return 12.0f * std::log2(std::max(bin, 1e-6f) * rate / n / 880.0f); };
        const float left = semitone(NoiseXToBin(f.left)), right = semitone(NoiseXToBin(f.right));
        const int32_t s0 = static_cast<int32_t>(left);
        const float span = right - left;
        const int32_t step = std::max(1, static_cast<int32_t>(span / 12));
        const int32_t count = std::max(static_cast<int32_t>(span), 150);
        for (int32_t g = 0; g <= count; ++g) {
            // The same step and count rules as in DrawFrequencyAxis, with the first line one step
            // after the left edge's semitone.
            const int32_t idx = s0 + (g + 1) * step;
            const float bin = 880.0f * std::pow(2.0f, idx / 12.0f) * n / rate;
            const float fx = std::floor(NoiseBinToX(bin) + 0.5f);
            // Refuses NaN and infinite columns as well as those outside the frame, before the
            // casts below.
            if (!(fx >= static_cast<float>(f.left) && fx <= static_cast<float>(f.right))) continue;
            if (st.Gitter == 2) GraphLine(dc, static_cast<int32_t>(fx), f.top, static_cast<int32_t>(fx), f.bottom);
        }
        return;
    }
    const int32_t count = std::max(st.Notes_vs_kHz == 2 ? f.noteDivisions : f.hzDivisions, 1);
    const float step = w / count;
    for (int32_t g = 0; g <= count; ++g) {
        const float gx = f.left + g * step;
        const int32_t x = static_cast<int32_t>(std::floor(gx + 0.5f));
        if (st.Gitter == 2) GraphLine(dc, x, f.top, x, f.bottom);
        char text[32];
        const float hz = NoiseXToBin(gx) * GetOfflineGraphScale().sampleRate / n;
        if (hz <= 0.0f) std::snprintf(text, sizeof text, "0");
        else if (hz < 1000.0f) std::snprintf(text, sizeof text, "%#.1f", hz);
        else std::snprintf(text, sizeof text, "%d", static_cast<int>(hz));
        const int32_t lx = static_cast<int32_t>(f.left / 2 + g * step);
        // The first label begins at the plot's edge, the inner ones are moved 10 pixels right, and
        // the last stays at its place to keep clear of the right margin.
        Label(dc, g == 0 ? f.left : g == count ? lx : lx + 10, f.top - 16, text);
    }
}

void DrawNoiseLevelAxis(pg::DC* dc) {
    if (!dc) return;
    const FftFilterSettings& st = GetFftFilterSettings();
    const OfflineGraphFrame& f = GetOfflineGraphFrame();
    const float height = static_cast<float>(f.bottom - f.top);
    dc->SetTextColor(RGB(0, 0, 255));
    const int32_t levels = std::max(f.levelDivisions, 1);
    for (int32_t k = 0; k <= levels; ++k) {
        const int32_t y = static_cast<int32_t>(f.top + k * height / levels);
        // In the other edit modes the labels appear without lines.
        if ((st.Edit_Mode == 1 || st.Edit_Mode == 3) && st.Gitter == 2) GraphLine(dc, f.left, y, f.right, y);
        float v;
        if (st.dB_lin_vs_log == 1)
            v = 20.0f * std::log10(std::max((f.bottom - y) * g_noise.divisor / g_noise.scale + g_noise.offset, 1e-6f)) - 120.0f;
        else
            v = (f.bottom + g_noise.correction + g_noise.offset - y) * g_noise.divisor / g_noise.scale - 120.0f;
        LevelLabel(dc, f.left, y, v, k == 0, k == levels);
    }
}

// Values must reach index n / 2 - 1. The array is changed, not just read.
void PlotNoiseCurve(pg::DC* dc, float* values, int32_t fromX, int32_t toX) {
    if (!dc || !values) return;
    const FftFilterSettings& st = GetFftFilterSettings();
    const OfflineGraphFrame& f = GetOfflineGraphFrame();
    // The scale may have been set for a linear axis; bin 0 has no place on a logarithmic one.
    if (g_noise.first == 0.0f && st.Freq_lin_vs_log != 1) g_noise.first = 1.0f;
    float px = 0.0f, py = 0.0f;
    for (int32_t i = static_cast<int32_t>(g_noise.first); i < static_cast<int32_t>(g_noise.last); ++i) {
        // Written back to the caller's curve, so a level of 0 stays 1 after the paint.
        if (values[i] == 0.0f) values[i] = 1.0f;
        const float x = std::min(NoiseBinToX(static_cast<float>(i)), static_cast<float>(f.right));
        const float y = NoiseLevelToY(values[i]);
        if (st.Drawmode == 2) {
            if (x >= fromX && x <= toX)
                GraphLine(dc, static_cast<int32_t>(x), f.bottom, static_cast<int32_t>(x), static_cast<int32_t>(y));
        } else if (i > static_cast<int32_t>(g_noise.first) && x >= fromX && x <= toX) {
            GraphLine(dc, static_cast<int32_t>(px), static_cast<int32_t>(py), static_cast<int32_t>(x), static_cast<int32_t>(y));
        }
        // Kept up to date outside the strip too, so a partial repaint joins the curve beside it.
        px = x, py = y;
    }
}

// Paints straight onto the DC, unlike the filter graph. An n below 4 is refused, and a repeat of 0
// draws the background alone.
void DrawNoiseGraph(int32_t fromX, int32_t toX, pg::DC* dc, const NoiseGraphInput& in, int32_t repeat) {
    if (!dc || in.n < 4) return;
    const FftFilterSettings& st = GetFftFilterSettings();
    OfflineGraphFrame& f = GetOfflineGraphFrame();
    // Must come before the scale update, which reads n and the spectrum range from this copy.
    g_noise.in = in;
    const bool full = fromX <= f.left && toX >= f.right;
    fromX = std::clamp<int32_t>(fromX, f.left, f.right), toX = std::clamp<int32_t>(toX, f.left, f.right);
    const pg::COLORREF face = pg::GetSysColor(pg::COLOR_3DFACE);
    if (full) {
        FillBox(dc, 5, f.top - 20, f.right, f.top, face);
        FillBox(dc, 5, f.top - 30, f.left, f.bottom + 5, face);
        FillBox(dc, f.right, f.top - 30, f.right + 30, f.bottom + 5, face);
        FillBox(dc, f.left, f.top, f.right, f.bottom, f.background);
    } else {
        FillBox(dc, fromX, f.top, toX, f.bottom, f.background);
    }
    const pg::HGDIOBJ keptFont = dc->SelectObject(pg::GetStockObject(pg::DEFAULT_GUI_FONT));
    dc->SetBkMode(pg::TRANSPARENT);
    f.drawCount = repeat < 2 ? 0 : 100;
    UpdateNoiseGraphScale();
    // Records which axes this picture uses, for NoiseGraphXToBin and NoiseYToLevel.
    g_noise.drawnFreqAxis = st.Freq_lin_vs_log, g_noise.drawnLevelAxis = st.dB_lin_vs_log;
    pg::HPEN saved = nullptr;
    for (int32_t r = 0; r < repeat; ++r) {
        SelectPen(dc, f.axis, &saved);
        DrawNoiseFrequencyAxis(dc);
        DrawNoiseLevelAxis(dc);
        bool showA, showM, showF;
        ShownCurves(st.Number_Figures, st.Edit_Mode, &showA, &showM, &showF);
        // The pens of the curve set: static, dynamic start, dynamic end.
        const int32_t set = st.Mode == 2 ? 1 : st.Mode == 3 ? 2 : 0;
        const pg::COLORREF matchPen[3] = {f.match, f.startMatch, f.endMatch};
        const pg::COLORREF spectrumPen[3] = {f.spectrum, f.startSpectrum, f.endSpectrum};
        // A null curve is skipped along with its legend. The legend is a short line below the
        // graph in the curve's own pen, drawn only in Mode 1.
        auto plot = [&](float* values, pg::COLORREF colour, int32_t legend) {
            if (!values) return;
            SelectPen(dc, colour, &saved);
            PlotNoiseCurve(dc, values, fromX, toX);
            if (st.Mode == 1) GraphLine(dc, f.left - 18, f.bottom + legend, f.left + 50, f.bottom + legend);
        };
        // The later curve lies on top, so the analysis covers the reference from a factor of 1 on
        // and the reverse holds below it. The first curve drawn takes the upper legend row, 48,
        // and the second the lower one, 62.
        if (in.ampFactor >= 1.0f) {
            if (showM) plot(in.reference, matchPen[set], 48);
            if (showA) plot(in.analysis, spectrumPen[set], 62);
        } else {
            if (showA) plot(in.analysis, spectrumPen[set], 48);
            if (showM) plot(in.reference, matchPen[set], 62);
        }
    }
    RestorePen(dc, saved);
    // The font was selected for this paint alone, so the DC's own one is put back.
    if (keptFont) dc->SelectObject(keptFont);
    // While the zoom exponent is set, the bin at the left edge is remembered.
    OfflineGraphScale& sc = GetOfflineGraphScale();
    // At the left edge this gives the first bin of the fixed view: 0 on the linear axis and 1 on
    // the logarithmic one.
    if (sc.zoomExponent != 0) sc.rememberedFirstBin = NoiseXToBin(static_cast<float>(f.left));
}

bool DrawNoiseGraphInWindow(int32_t fromX, int32_t toX, plat::win::HWND window, const NoiseGraphInput& in, int32_t repeat) {
    if (!window) return false;
    // The DC is borrowed for this one paint and released below; the function returns false if
    // there is none to be had.
    pg::HDC dc = plat::win::GetDC(window);
    if (!dc) return false;
    DrawNoiseGraph(fromX, toX, dc, in, repeat);
    plat::win::ReleaseDC(window, dc);
    return true;
}

// ---------------------------------------------------------------- freehand

namespace {

// The edges themselves are outside. The limits on x also make it a valid index into the 1000
// freehand rows.
bool InsideGraph(int32_t x, int32_t y) {
    const OfflineGraphFrame& f = GetOfflineGraphFrame();
    return x > f.left && x < f.right && y > f.top && y < f.bottom && x >= 0 && x < 1000;
}

}  // namespace

// Row 0 marks a column without a stroke, which is how ApplyFreehandCurve knows what to leave
// alone.
void ClearFreehandColumns() { std::fill(std::begin(GetOfflineGraphScale().freehand), std::end(GetOfflineGraphScale().freehand), int16_t{0}); }

// Starts a fresh drawing unless the mouse is captured. A press outside the graph also clears the
// columns, but does not mark an edit. Note that y comes before x.
void BeginFreehandDraw(bool captured, int32_t y, int32_t x) {
    if (captured) return;
    if (InsideGraph(x, y)) FreehandEdited = 1;
    ClearFreehandColumns();
    g_freehand.previousColumn = g_freehand.lastColumn;
    g_freehand.anchorColumn = static_cast<int16_t>(std::clamp(x, 0, 999));
}

// Records one point and fills the columns back to the previous one, since a fast mouse skips
// columns. Points outside the graph are ignored and do not end the segment.
void FreehandDrawTo(bool captured, int32_t y, int32_t x) {
    if (FreehandDrawing != 1 || captured || !InsideGraph(x, y)) return;
    int16_t* col = GetOfflineGraphScale().freehand;
    FreehandEdited = 1;
    col[x] = static_cast<int16_t>(y);
    const int32_t last = g_freehand.lastColumn;
    // On the same column just the row is replaced; there is no gap to fill, and the slope would
    // divide by zero.
    if (x != last) {
        const float slope = static_cast<float>(g_freehand.lastY - y) / static_cast<float>(last - x);
        if (g_freehand.segment) {
            g_freehand.previousColumn = static_cast<int16_t>(last);
            g_freehand.anchorColumn = static_cast<int16_t>(x);
            const int32_t dir = last > x ? 1 : -1;
            int32_t c = x;
            // Runs from the new column back towards the last one, which keeps its own row. From
            // column 100, row 50 to column 104, row 58 the slope is 2, giving rows 58, 56, 54 and
            // 52 for columns 104 down to 101.
            for (; c != last && c >= 0 && c < 1000; c += dir) col[c] = static_cast<int16_t>(std::lround(y + slope * (c - x)));
            if (c > 1 && c < 1000 && col[c] == 0) col[c] = col[c - 1];
        }
        g_freehand.segment = 1;
    }
    g_freehand.lastColumn = static_cast<int16_t>(x);
    g_freehand.lastY = static_cast<int16_t>(y);
}

// Acts only while the mouse is captured, the reverse of the two functions above. The drawn columns
// remain, so the curve can still be applied.
void EndFreehandDraw(bool captured) {
    if (!captured) return;
    g_freehand.previousColumn = g_freehand.anchorColumn = g_freehand.lastColumn = 0;
    g_freehand.segment = 0;
}

// The next point starts a separate piece instead of being joined by a line; columns already drawn
// stay.
void EndFreehandStroke() { g_freehand.segment = 0; }

void ApplyFreehandCurve() {
    // Covers the size check and all writes, so the arrays can't change between them.
    std::lock_guard<std::recursive_mutex> lock(FftFilterLock());
    const FftFilterSettings& st = GetFftFilterSettings();
    FftFilterCurves& c = GetFftFilterCurves();
    // The analysis is a measurement and is not edited, so mode 1 ignores the stroke.
    if (!c.allocated || st.Edit_Mode == 1) return;
    FftCurveSet& set = CurrentCurveSet();
    const int32_t h = GraphN() / 2;
    if (static_cast<int32_t>(set.factor.size()) <= h) return;
    // The threshold uses the axis labels' decibels, hence the 120 added: -60 dB becomes a level of
    // 1000.
    const float threshold = std::pow(10.0f, (st.Threshold + 120) * 0.05f);
    UpdateOfflineGraphScale();
    // A paint leaves the zero line in bitmap coordinates, while the stroke's rows are relative to
    // the real frame, so it is placed again before any row is read.
    PlaceGraphZeroLine();
    const OfflineGraphScale& s = GetOfflineGraphScale();
    const int16_t* col = s.freehand;
    for (int32_t i = 0; i < 1000; ++i) {
        if (col[i] == 0) continue;
        // Rows to the next drawn column, for interpolating within this one. Where no drawn column
        // follows, a fall of one row is assumed.
        const float rise = i + 1 < 1000 && col[i + 1] != 0 ? static_cast<float>(col[i + 1] - col[i]) : 1.0f;
        const float e = OfflineXToBin(static_cast<float>(i + 1)) - OfflineXToBin(static_cast<float>(i));
        // Samples about five times per bin, so that a column spanning several bins leaves none
        // out: 4 bins per column give a step of 0.05, or 20 samples. A column narrower than 0.2
        // bin is sampled once.
        const float step = e > 0.0f ? std::min(0.2f / e, 1.0f) : 0.4f;
        for (float b = static_cast<float>(i); b < i + 1; b += step) {
            const float bin = OfflineXToBin(b);
            // The negated test also skips a NaN; bins past n / 2 are skipped below, before the
            // arrays are indexed.
            if (!(bin >= 0.0f)) continue;
            const int32_t k = static_cast<int32_t>(bin);
            if (k > h) continue;
            // Halfway between a column at row 100 and the next at row 104 this is row 102. When
            // several samples hit one bin, the last one counts.
            const float y = col[i] + (b - i) * rise;
            const float a = set.analysis[static_cast<size_t>(k)];
            if (st.Edit_Mode == 3) {
                float target = OfflineYToLevel(y);
                // Bins below the threshold keep their analysed level as the target, which makes
                // their gain 1.
                if (a < threshold) target = a;
                set.target[static_cast<size_t>(k)] = target;
                // An analysis of 0 (below any threshold) keeps the filter flat.
                set.factor[static_cast<size_t>(k)] = a > 0.0f ? target / a : 1.0f;
            } else {
                // Inverse of PlotGainCurve: 30 rows above the zero line at 5 rows per decibel are
                // 6 dB, a gain of about 2.
                const float g = std::pow(10.0f, (s.zeroLine - y) / (s.pixelsPerDb * 20.0f));
                set.factor[static_cast<size_t>(k)] = g;
                // Target and factor describe the same filter, so whichever one is drawn, the other
                // is recomputed with it.
                set.target[static_cast<size_t>(k)] = g * a;
            }
        }
    }
}

// Time grid, position labels, amplitude lines and the volume-curve scale.
#include "view/draw/ScaleGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "engine/Lists.h"
#include "engine/Startup.h"
#include "engine/timeline/TempoMap.h"
#include "engine/timeline/TrackDisplay.h"
#include "platform/gfx/Objects.h"
#include "ui/time/TimeFormat.h"
#include "ui/time/TimeText.h"
#include "view/draw/DrawPrimitives.h"
#include "view/arrangement/RangeSetting.h"
#include "view/arrangement/TimeUnits.h"
#include "view/arrangement/ViewState.h"

namespace pg = plat::gfx;

namespace {

GridDrawSettings g_settings;
std::map<const ProjektInfo*, bool> g_gridSwitch;

// Label placement, reset by every DrawDisplayGrid.
struct LabelState {
    int32_t lastEnd = 0;       // right end of the last label plus its gap
    int32_t spacing = 3;
    int32_t bestRank = -1;     // -1: no candidate
    int32_t bestX = 0;
    int32_t bestPosition = 0;
    int64_t lastLabelPosition = -1;
    int32_t labels = 0;
    int64_t interval = 0;      // once two labels exist
    int32_t format = 0;        // the time format the grid is drawn in
    // Owned by DrawDisplayGrid and set just while it runs; the line functions draw no line when it
    // is null.
    pg::HPEN pen = nullptr;
} g_label;

// Format 3 goes through SetTimeUnits first, and the project's format is then read again in case
// the call changed it. If it is still 3, the grid is drawn as format 13.
int32_t GridFormat(ProjektInfo* pi) {
    int32_t f = pi->pi_TimeFormat;
    if (f == 3) {
        SetTimeUnits(pi, 3, 0);
        f = pi->pi_TimeFormat == 3 ? 13 : pi->pi_TimeFormat;
    }
    return f;
}

// The fallback keeps the rate positive, as the step calculations divide by it.
int32_t Rate(const ProjektInfo* pi) { return pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100; }

pg::COLORREF GridColour() { return static_cast<pg::COLORREF>(GetDisplayColours().Grid); }

// Draws or merely reserves a label, then updates the state that places the next one. The position
// is the one to print, already relative to the snap offset, while x is where it stands on screen.
void EmitLabel(TrackDisplay* d, ProjektInfo* pi, pg::HDC dc, int32_t x, int64_t position, bool draw) {
    char text[64];
    FormatPosition(pi, static_cast<int32_t>(position), text, 0, 0, 0, sizeof text);
    // A label left undrawn (the first one, cut at the display's left edge) still
    // keeps the next one at least its own width away: the labels that follow are
    // spaced by the first two, and would otherwise overlap in a wide font.
    int32_t width = std::max<int32_t>(50, MeasureLabelText(dc, text, false).cx);
    if (draw) {
        // The room left up to the display's right edge is passed as the width limit, and the drawn
        // width then replaces the measured one.
        const int32_t right = d->td_Left + d->td_Width - 2;
        // One pass: the label in the label colour at (x + 4, top - 15).
        width = DrawLabelText(pi, dc, x + 4, d->td_Top - 15, text, right - (x + 4), 0, g_settings.labelColour,
                              TXT_ONE_PASS, kNoBackground)
                    .cx;
    }
    LabelState& s = g_label;
    // With x 100 and a width of 60 the next label may start at 170, or at 162 in format 6.
    s.lastEnd = x + width + (s.format == 6 ? 2 : 10);
    s.spacing = 80;
    // The candidates collected so far lie before this label or have just been used, so the search
    // starts afresh.
    s.bestRank = -1;
    // The first label has no predecessor, so the interval stays 0 until the second. From then on
    // DrawGridLine places labels by it, except in format 6.
    if (s.labels >= 1) s.interval = position - s.lastLabelPosition;
    s.lastLabelPosition = position;
    ++s.labels;
    // Every labelled position gets a black tick from 1 to 9 pixels above the top.
    dc->FillSolidRect(x, d->td_Top - 9, 1, 9, 0);
}

// Widens or divides a snap step so that the lines stay readable; step and span are in samples,
// width in pixels.
double ApplySubdivision(ProjektInfo* pi, double step, double span, int32_t width) {
    const SnapSettings& snap = ProjectSnap(pi);
    const int32_t s = snap.subdivision;
    const bool multiply = snap.flags & 4;
    if (s > 1 && multiply) step *= s;
    // Dividing happens just when fewer than two steps fit the view, and skips the limits below:
    // step 24000, span 40000 and subdivision 4 give 6000.
    if (s > 1 && !multiply && 2 * step > span) return step / s;
    // Doubling zero or a negative step would never end the loops below. They widen the step until
    // lines are at least 3 pixels apart and the span holds no more than 50 steps: step 100 in a
    // span of 48000 over 600 pixels becomes 400, then 1600.
    if (step <= 0) return step;
    while (span / step > width / 3.0) step *= 2;
    while (step < span / 50) step *= 2;
    return step;
}

}  // namespace

GridDrawSettings& GetGridDrawSettings() { return g_settings; }
// Asking for an unknown project adds an entry that is off. The reference lets the caller switch
// it.
bool& ProjectGridSwitch(const ProjektInfo* pi) { return g_gridSwitch[pi]; }

// Gives the largest 1, 2 or 5 times a power of ten not above n: 70 gives 50, 30 gives 20, 15 gives
// 10. Anything below 2, negatives included, gives 1, so a step built on it is never zero.
int32_t RoundDownTo125(int32_t n) {
    if (n < 2) return 1;
    // 64 bits keep p * 10 from overflowing when n is near the 32-bit limit.
    int64_t p = 1;
    while (p * 10 <= n) p *= 10;
    if (5 * p <= n) return static_cast<int32_t>(5 * p);
    if (2 * p <= n) return static_cast<int32_t>(2 * p);
    return static_cast<int32_t>(p);
}

// Converts the step from samples into the unit of the time format, rounds it down there and
// converts back. Formats without a case, and a null project, keep the step as it is.
double ChooseGridStep(ProjektInfo* pi, double step, double* out) {
    double r = step;
    if (pi) {
        const double rate = Rate(pi);
        auto r125 = [](double v) {
            // Clamped first, because converting a double outside the int32_t range is undefined.
            return RoundDownTo125(static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0)));
        };
        const int32_t f = pi->pi_TimeFormat == 3 ? 13 : pi->pi_TimeFormat;
        switch (f) {
            case 1: r = r125(step); break;
            // Rounded in milliseconds: at 48000 Hz a step of 12000 is 250 ms, which becomes 200 ms
            // or 9600 samples.
            case 2: r = rate * r125(step * 1000 / rate) * 0.001; break;
            // Rounded in 75ths of a second: 12000 samples at 48000 Hz are 18.75, cut to 18 and
            // rounded to 10, so 6400 samples.
            case 7: r = rate * r125(step * 75 / rate) / 75; break;
            case 12:
            case 13:
            case 16: {
                const double seconds = step / rate;
                const int32_t fps = f == 13 ? 25 : FrameRateOfFormat(f);
                // Below a quarter of a second the grid shows single frames.
                if (seconds < 0.25) {
                    r = rate / fps;
                } else {
                    // Longer steps are rounded in parts of a second that get coarser with length.
                    // In format 13 at 48000 Hz, 24000 samples are 2.5 fifths, rounded to 2 fifths
                    // or 19200 samples.
                    const double u = seconds < 1 ? (f == 13 ? 5 : 6) : seconds <= 4 ? (f == 13 ? 5 : 3) : 1;
                    r = rate * r125(step * u / rate) / u;
                }
                break;
            }
            case 9:
            case 14:
            case 15: {
                const double fps = f == 9 ? FrameRateOfFormat(9) : 29.97;
                r = rate * r125(step * fps / rate) / fps;
                break;
            }
            case 10:
            case 11: {
                const double f0 = std::trunc((std::trunc(step * 3 / 4) + 0.5) * 1000 / rate * 0.015);
                const int32_t perFoot = f == 10 ? 40 : 16;
                double frames = 0, feet = 0;
                // The step is either whole feet or frames, never a mix. In format 10 an f0 of 100
                // is 2.5 feet, cut to 2 feet or 80 frames.
                if (f0 >= perFoot) feet = r125(f0 / perFoot);
                else frames = r125(f0);
                r = std::round((frames + feet * perFoot) * (200.0 / 3.0) * rate * 0.001);
                break;
            }
            // At least one whole second, even when the step asked for is shorter.
            case 17: r = rate * r125(step / rate); break;
            default: break;
        }
    }
    if (out) *out = r;
    return r;
}

// Rates how round a label text looks; the lowest rank wins in DrawGridLine. Zeros cost nothing and
// each further digit weighs 16 times the one before, so a nonzero digit near the end costs most.
// In format 2 "0:30" ranks 16, "0:10" 80 and "0:07" 1024.
int32_t RankGridLabel(ProjektInfo* pi, const char* text, bool labelExists) {
    if (!pi || !text) return 0;
    const int32_t f = pi->pi_TimeFormat == 3 ? 13 : pi->pi_TimeFormat;
    const bool samples = f == 1, bars = f == 6;
    const bool timeLike = f == 2 || f == 7 || (f >= 9 && f <= 17);
    // Other formats rank all labels equal, and the earliest candidate then wins.
    if (!samples && !bars && !timeLike) return 0;
    uint32_t w = 1, rank = 0;
    int32_t field = 0, inField = 0;
    bool counted = false;
    for (const char* p = text; *p; ++p) {
        const char ch = *p;
        if (ch == ':' || ch == '.') {
            ++field;
            inField = 0;
            continue;
        }
        // In bar format the first digit of the third field ends the scan: a 0 there adds nothing,
        // while any other character adds a penalty.
        if (bars && field >= 2) {
            if (ch == '0') return static_cast<int32_t>(rank);
            if (ch >= '1' && ch <= '9') {
                const SnapSettings& snap = ProjectSnap(pi);
                const int32_t s = snap.subdivision;
                const int32_t q = s > 1 ? pi->pi_Resolution / s : 0;
                const bool divides = s > 1 && !(snap.flags & 4) && q != 0 && ((ch - '0') * 111 - 5328) % q == 0;
                return static_cast<int32_t>(rank + (divides ? w : 2 * w));
            }
            return static_cast<int32_t>(rank + 8 * w);
        }
        if (ch < '0' || ch > '9') continue;
        const int d = ch - '0';
        // The leading digit of a field is judged differently in time formats, where a leading 3 is
        // cheaper than a leading 5.
        const bool firstOfField = inField == 0;
        uint32_t cost = 0;
        switch (d) {
            case 0: break;
            case 1:
                // A 1 leading the first field is cheap. In the second field it is free until a
                // label exists, because the text is then a position; afterwards it is a distance
                // from the last label.
                if (bars) cost = (field == 0 && !counted) ? w : field == 1 ? (labelExists ? 4 * w : 0) : 4 * w;
                else cost = counted ? 8 * w : 5 * w;
                break;
            case 2:
            case 4: cost = 2 * w; break;
            case 3: cost = timeLike && firstOfField ? w : 4 * w; break;
            case 5: cost = timeLike && firstOfField ? 4 * w : w; break;
            case 6:
            case 8: cost = timeLike ? 4 * w : 2 * w; break;
            default: cost = 4 * w; break;
        }
        rank += cost;
        // Remembers that a nonzero digit came before, which makes a later 1 cost 8 instead of 5
        // weights outside bar format.
        if (d != 0) counted = true;
        ++inField;
        w <<= 4;
    }
    return static_cast<int32_t>(rank);
}

// Draws one grid line and decides whether a label goes with it. Calls must come in rising
// position, since labels are spaced from the last one placed.
void DrawGridLine(TrackDisplay* d, int32_t position, int32_t, ProjektInfo* pi, int32_t lineMode, uint32_t flags,
                  pg::HDC dc, bool rankLabels, bool) {
    if (!d || !pi || !dc) return;
    if (position < d->td_VisibleStart || position > d->td_VisibleEnd) return;
    const SnapSettings& snap = ProjectSnap(pi);
    // With an active snap offset the labels count from it, while the line itself stays at the true
    // position.
    const int64_t shown = static_cast<int64_t>(position) - ((snap.flags & 2) ? snap.offset : 0);
    const int32_t x = SampleToPixel(d, position);
    const bool nullPen = g_settings.PenStyle() == pg::PS_NULL;
    LabelState& s = g_label;
    if (flags & GRID_LABELS) {
        // Bar labels are not ranked: any line more than 20 pixels past the end of the last label
        // gets one.
        if (s.format == 6) {
            if (x > s.lastEnd + 20) EmitLabel(d, pi, dc, x, shown, true);
        } else if (s.interval > 0) {
            // Once two labels have set the interval, the label goes to the exact multiple and not
            // to the line that reached it. Subtracting shown - position adds the offset back,
            // giving the true sample for the pixel.
            const int64_t next = s.lastLabelPosition + s.interval;
            if (shown >= next) {
                const int32_t nx = SampleToPixel(d, static_cast<int32_t>(next + (shown - position) * -1));
                EmitLabel(d, pi, dc, nx, next, true);
            }
        } else {
            if (rankLabels && x >= s.lastEnd) {
                char text[64];
                // Later candidates are ranked by their distance from the last label, so that the
                // interval that results is a round one.
                const int64_t distance = s.labels ? shown - s.lastLabelPosition : shown;
                FormatPosition(pi, static_cast<int32_t>(distance), text, 0, 0, 0, sizeof text);
                const int32_t rank = RankGridLabel(pi, text, s.labels > 0);
                // The strict comparison keeps the leftmost of equally ranked lines.
                if (s.bestRank < 0 || rank < s.bestRank) {
                    s.bestRank = rank;
                    s.bestX = x;
                    s.bestPosition = static_cast<int32_t>(shown);
                }
            }
            // The first label is placed at once; the second waits until a line lies 80 pixels past
            // lastEnd, so the lines in between compete. With lastEnd 170, the line that reaches
            // 250 is still ranked before the best one is placed, which may lie further left.
            if (s.bestRank >= 0 && x >= s.lastEnd + (s.labels ? 80 : 0)) {
                const bool first = s.labels == 0;
                EmitLabel(d, pi, dc, s.bestX, s.bestPosition, !(first && s.bestX < d->td_Left + 3));
            }
        }
    }
    // With a null pen, a short black tick above the display stands in for the line.
    if (nullPen) {
        if (flags & GRID_LABELS) dc->FillSolidRect(x, d->td_Top - 7, 1, 7, 0);
    } else if (lineMode != 0 && s.pen) {
        // The previous pen is put back at once, as DrawDisplayGrid deletes this one when done.
        pg::HPEN old = dc->SelectObject(s.pen);
        DrawSegment(dc, x, d->td_Top, x, d->td_Top + d->td_Height + 2, pi);
        dc->SelectObject(old);
    }
    // Drawn last so that it covers part of the black ticks at the same x.
    if (flags & GRID_LABELS) dc->FillSolidRect(x, d->td_Top - 5, 2, 2, GridColour());
}

std::string AmplitudeLabelText(int32_t v, int32_t bits) {
    if (v == 0) return "";
    char text[32];
    // Level relative to full scale, 2 to the power of bits - 1: at 16 bits a value of 16384 gives
    // -6.0 dB. The sign of v is dropped, so both halves of a wave carry the same labels; zero has
    // no finite level and gets no text.
    const double db = -20.0 * std::log10(std::ldexp(1.0, bits - 1) / std::fabs(static_cast<double>(v)));
    std::snprintf(text, sizeof text, "%-3.1f dB", db);
    return text;
}

void DrawAmplitudeLine(TrackDisplay* d, int32_t v, ProjektInfo* pi, bool drawLine, pg::HDC dc, int32_t bits) {
    if (!d || !dc) return;
    const double top = d->td_TopValue, bottom = d->td_BottomValue;
    // An empty value range would divide by zero below.
    if (top == bottom) return;
    // Values map linearly downwards: from 32768 to -32768 over 200 pixels, 16384 lies 50 pixels
    // below the top.
    const int32_t y = static_cast<int32_t>((top - v) * d->td_Height / (top - bottom)) + d->td_Top;
    const int32_t bottomY = d->td_Top + d->td_Height;
    // The label is left out within 8 pixels of the bottom, where it would not fit, but the line is
    // still drawn.
    if (y < bottomY - 8) {
        const std::string text = AmplitudeLabelText(v, bits);
        if (!text.empty()) DrawLabelText(pi, dc, d->td_Left + 50, y - 1, text, 50, 0, GridColour(), TXT_RIGHT, kNoBackground);
    }
    if (drawLine && g_label.pen) {
        pg::HPEN old = dc->SelectObject(g_label.pen);
        DrawSegment(dc, d->td_Left, y, d->td_Left + d->td_Width, y, pi);
        dc->SelectObject(old);
    }
}

std::string DrawCurveScaleLabel(TrackDisplay* d, int32_t v, ProjektInfo* pi, int32_t, pg::HDC dc, bool draw) {
    // At -32768 the shifted value is zero and its level infinite, so it and anything lower give no
    // text.
    if (!d || v <= -32768) return "";
    // The shifted value 65536 is 0 dB; v = 0 is half of that and reads as 6 dB down.
    const double db = 20.0 * std::log10(65536.0 / (v + 32768.0));
    char text[32];
    // Anything less than 1 dB either way is shown as 0, which avoids a signed zero.
    if (static_cast<int32_t>(db) == 0) std::snprintf(text, sizeof text, " %3.0f", 0.0);
    else if (db > 0) std::snprintf(text, sizeof text, "-%3.0f", db);
    else std::snprintf(text, sizeof text, "+%3.0f", -db);
    if (draw && dc) {
        const int32_t y = d->td_Top + static_cast<int32_t>((32768.0 - v) * d->td_Height / 65536.0);
        DrawLabelText(pi, dc, d->td_Left + d->td_Width - 4, y - 8, text, 30, 0, GridColour(), TXT_RIGHT, kNoBackground);
    }
    return text;
}

void DrawDisplayGrid(ProjektInfo* pi, TrackDisplay* d, pg::HDC dc, int32_t lineMode, uint32_t flags) {
    if (!pi || !d || !dc) return;
    // State left from another display would hold labels back or space them by the wrong interval.
    g_label = LabelState{};
    g_label.lastEnd = d->td_Left;
    pg::HPEN pen = g_settings.PenStyle() == pg::PS_NULL ? nullptr : pg::CreatePen(g_settings.PenStyle(), 1, GridColour());
    // A failed pen ends the drawing here, while a null style goes on without lines.
    if (g_settings.PenStyle() != pg::PS_NULL && !pen) return;
    g_label.pen = pen;
    const SnapSettings& snap = ProjectSnap(pi);
    const bool snapping = snap.flags & 1;

    // Too narrow a display or an empty span skips just the time grid; the amplitude part below
    // still runs.
    if (d->td_Width >= 11 && d->td_VisibleEnd > d->td_VisibleStart) {
        const int32_t format = GridFormat(pi);
        g_label.format = format;
        const double span = static_cast<double>(d->td_VisibleEnd) - d->td_VisibleStart;
        const double rate = Rate(pi);
        bool barGrid = false, fixed = false, none = false;
        double step = 0, origin = 0;
        // Snapping (other than to object edges and frames) sets the grid: a fixed
        // step from the snap offset, or the bar grid; a snap step of 0.5 or less none.
        bool raw = true;
        // Other snap modes with a larger step leave raw set and so get the same grid as without
        // snapping.
        if (snapping && snap.mode != 1 && snap.mode != 8) {
            if (snap.step <= 0.5) {
                none = true;
                raw = false;
            } else if (snap.mode == 2) {
                step = snap.step;
                fixed = true;
                origin = (snap.flags & 2) ? snap.offset : 0;
                raw = false;
            } else if (snap.mode == 3 || snap.mode == 4) {
                barGrid = true;
                raw = false;
            }
        }
        // For 48000 samples over 600 pixels the raw step is 12000. Format 2 rounds it down to 9600
        // at 48000 Hz, so lines end up 120 pixels apart.
        if (raw) {
            // One grid position per 150 pixels, rounded in the time format.
            const double rawStep = std::max(1.0, span * 150 / d->td_Width);
            if (format == 6) barGrid = true;
            else step = ChooseGridStep(pi, rawStep, nullptr);
        }
        if (!none) {
            // Tempo and meter of the tempo marker in force at the display's start.
            double tempo = pi->pi_Tempo;
            int32_t beatsPerBar = pi->pi_MeterNumerator;
            if (const MarkerListEntry* m = FindTempoMarker(pi, d->td_VisibleStart)) {
                // The marker replaces a project value just where its own is positive.
                if (m->mle_Tempo > 0) tempo = m->mle_Tempo;
                if (m->mle_Value1 > 0) beatsPerBar = m->mle_Value1;
            }
            if (tempo < 1) tempo = 120.0;
            if (beatsPerBar <= 0) beatsPerBar = 4;
            // At 48000 Hz, tempo 120 and 4 beats per bar, a beat is 24000 samples and a bar 96000.
            const double beat = rate * 60 / tempo, bar = beat * beatsPerBar;
            if (barGrid) step = beat;
            // Raw steps are already rounded in their time format and skip this.
            if (barGrid || fixed) step = ApplySubdivision(pi, step, span, d->td_Width);
            if (barGrid) {
                // Doubling may leave a step that does not fit the bar. With the beat 24000 and the
                // bar 96000, 48000 falls back to 24000; with 3 beats a bar is 72000, and 96000
                // becomes one bar.
                if (step > beat && step < bar) step = beat;
                else if (step >= bar) step = std::floor(step / bar) * bar;
                const double bars = SamplesToBeats(pi, d->td_VisibleEnd, nullptr, 0) -
                                    SamplesToBeats(pi, d->td_VisibleStart, nullptr, 0);
                // With this many bars in view the grid drops beats and steps by at least a whole
                // bar.
                const bool wholeBars = bars >= 8.05;
                double stepBars = step / bar;
                if (wholeBars) stepBars = std::max(1.0, std::floor(stepBars));
                if (stepBars > 0) {
                    const double startBars = SamplesToBeats(pi, d->td_VisibleStart, nullptr, 0);
                    // Starts at the first line not before the view; the small tolerance keeps a
                    // line lying exactly on the start despite rounding errors.
                    double k = std::ceil(startBars / stepBars - 1e-9);
                    for (int guard = 0; guard < 100000; ++guard, ++k) {
                        // Each line is converted on its own, so the spacing follows the tempo map.
                        // The 0.4 keeps a result just below a whole sample from being cut to the
                        // one before.
                        const double pos = BeatsToSamples(pi, k * stepBars, nullptr, 0) + 0.4;
                        if (std::trunc(pos) > d->td_VisibleEnd) break;
                        const double nextPos = BeatsToSamples(pi, (k + 1) * stepBars, nullptr, 0) + 0.4;
                        DrawGridLine(d, static_cast<int32_t>(pos), static_cast<int32_t>(nextPos), pi, lineMode, flags,
                                     dc, true, wholeBars);
                    }
                }
            } else if (step >= 1) {
                // The positions are cut to whole samples: 0.9 moves a fractional one up, 1470.5 to
                // 1471, while in samples 0.1 merely absorbs rounding errors.
                const double addend = format == 1 ? 0.1 : 0.9;
                // Counts steps from the origin: with origin 1000, step 4800 and start 10000, k is
                // 2 and the first line lies at 10600.
                double k = std::ceil((d->td_VisibleStart - origin) / step - 1e-9);
                for (int guard = 0; guard < 100000; ++guard, ++k) {
                    // Multiplying instead of adding the step each time keeps rounding errors from
                    // piling up.
                    const double pos = origin + k * step;
                    if (pos > d->td_VisibleEnd) break;
                    DrawGridLine(d, static_cast<int32_t>(pos + addend), static_cast<int32_t>(pos + step + addend), pi,
                                 lineMode, flags, dc, true, false);
                }
            }
        }
    }

    // Amplitude lines of wave projects; the volume-curve scale of virtual projects.
    if (ActsAsWave(pi) && lineMode != 0 && !snapping && !(flags & GRID_NO_AMPLITUDE) && d->td_Height > 0) {
        SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
        // Without a track 16 bits are assumed, and depths of 32 and up or 1 and below are labelled
        // as 24.
        int32_t bits = first ? first->si_Bits : 16;
        if (bits >= 32 || bits <= 1) bits = 24;
        const double top = d->td_TopValue, bottom = d->td_BottomValue;
        // One line per 40 pixels: a range of 65535 over 200 pixels gives 13107. The minimum of 1
        // keeps the loops below moving.
        const int64_t step = std::max<int64_t>(1, static_cast<int64_t>((top - bottom) * 40 / d->td_Height));
        // Both loops run outwards from zero, so lines lie at equal values on either side, and zero
        // is drawn once.
        for (int64_t v = 0; v <= top; v += step) DrawAmplitudeLine(d, static_cast<int32_t>(v), pi, true, dc, bits);
        for (int64_t v = -step; v >= bottom; v -= step) DrawAmplitudeLine(d, static_cast<int32_t>(v), pi, true, dc, bits);
    } else if (IsVirtualProject(pi) && !ActsAsWave(pi) && ProjectGridSwitch(pi) && !(flags & GRID_NO_AMPLITUDE) &&
               d->td_Height > 30) {
        // Taller displays add quarters and then eighths, so that labels do not crowd. The fraction
        // 0.25 becomes -16384 and is labelled 12 dB down.
        std::vector<double> fractions{0.5};
        if (d->td_Height > 50) fractions.insert(fractions.end(), {0.25, 0.75});
        if (d->td_Height > 100) fractions.insert(fractions.end(), {0.125, 0.375, 0.625, 0.875});
        for (double f : fractions)
            DrawCurveScaleLabel(d, static_cast<int32_t>(-32768 + f * 65536), pi, lineMode, dc, true);
    }
    // Deleted after the last line is drawn; clearing the shared handle keeps later calls to the
    // line functions from using it.
    if (pen) pg::DeleteObject(pen);
    g_label.pen = nullptr;
}

// Sample-time conversions: milliseconds, frames, measures and quarter notes
// (through the tempo map), bars:beats:ticks, film frames.
#include "ui/time/TimeFormat.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/base/Messages.h"

// A cast of an out-of-range double is undefined, so every value outside the range is caught first.
// The upper limit literal rounds to 2^63 as a double, which is why the test is >=: what reaches
// the cast is below 2^63.
int64_t TruncateToInt64(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (x <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(x);
}

int32_t TruncateToInt32(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (x <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(x);
}

// A null project or a rate below 1 falls back to 44100, so the conversions below can divide by the
// result.
static int32_t ProjectRate(const ProjektInfo* project) {
    return (project && project->pi_SampleRate >= 1) ? project->pi_SampleRate : DEFAULT_SAMPLE_RATE;
}

// A negative rate counts as unset too and falls through to the project's rate.
int32_t EffectiveSampleRate(const ProjektInfo* project, int32_t rate) {
    return rate >= 1 ? rate : ProjectRate(project);
}

// The caller passes its own __LINE__, so the report points at the conversion that lacked its
// project; that conversion then returns 0.
static bool RequireProject(const ProjektInfo* project, int line) {
    if (project) return true;
    InternalFailure("time conversion without a project", __FILE__, line, 0);
    return false;
}

int32_t FrameRateOfFormat(int32_t format) {
    switch (format) {
    case TF_SMPTE_MS: return 1000;
    case TF_SMPTE_24: return 24;
    case TF_SMPTE_25: return 25;
    case TF_SMPTE_2997_DROP:
    case TF_SMPTE_2997_NON_DROP:
    case TF_SMPTE_30: return 30;
    default: {
        // Every other id depends on shared state that ResolveTimeFormat and SetSmpteFrameRateType
        // write, so the answer can change between calls. The fallback of 25 keeps it usable as a
        // divisor.
        int32_t rate = GetSmpteSyncSettings().FrameRate;
        return rate >= 1 ? rate : 25;
    }
    }
}

// Not a pure lookup: ids 3 to 5 and 9 also write the global frame rate that FrameRateOfFormat
// reads. Ids 12 to 16 pass through without touching it.
int32_t ResolveTimeFormat(int32_t format) {
    SmpteSyncSettings& sync = GetSmpteSyncSettings();
    if (format >= 3 && format <= 5) {
        switch (sync.SyncSMPTEType) {
        case SMPTE_TYPE_30: sync.FrameRate = 30; return TF_SMPTE_30;
        case SMPTE_TYPE_2997_DROP: sync.FrameRate = 30; return TF_SMPTE_2997_DROP;
        case SMPTE_TYPE_24: sync.FrameRate = 24; return TF_SMPTE_24;
        case SMPTE_TYPE_2997_NON_DROP: sync.FrameRate = 30; return TF_SMPTE_2997_NON_DROP;
        default: sync.FrameRate = 25; return TF_SMPTE_25;
        }
    }
    if (format == TF_SMPTE_MS) sync.FrameRate = 1000;
    return format;
}

void SetSmpteFrameRateType(int32_t type, int32_t shownFormat) {
    SmpteSyncSettings& sync = GetSmpteSyncSettings();
    sync.SyncSMPTEType = type;
    // The type is already stored at this point, so a later ResolveTimeFormat of 3 to 5 uses it,
    // while the global rate stays as it is for the format shown.
    if (shownFormat == TF_SMPTE_MS) return;
    int32_t fps = FrameRateOfSmpteType(type);
    sync.FrameRate = fps ? fps : 25;
}

int64_t FramesToSamples(const ProjektInfo* project, int64_t frames) {
    int32_t fps = FrameRateOfFormat(project ? project->pi_TimeFormat : 0);
    // The product is formed in double, so large frame counts cannot overflow an integer. At 44100
    // Hz in format 13, 10 frames give 44100 x 10 / 25 = 17640 samples.
    return TruncateToInt64(static_cast<double>(ProjectRate(project)) * static_cast<double>(frames) / fps);
}

int64_t MsToSamples(const ProjektInfo* project, int32_t ms) {
    return MsToSamplesF(project, ms);
}

int64_t MsToSamplesF(const ProjektInfo* project, double ms) {
    if (!project) return 0;
    // The fraction is dropped: at 44100 Hz, 1 ms is 44.1 and gives 44. SamplesToMs brings 44 back
    // to 1, since 0.998 + 0.5 truncates to 1.
    return TruncateToInt64(static_cast<double>(ProjectRate(project)) * ms * 0.001);
}

double MsToSamplesReal(const ProjektInfo* project, double ms) {
    if (!project) return 0.0;
    return static_cast<double>(ProjectRate(project)) * ms * 0.001;
}

int64_t MsToSamplesAtRate(int32_t rate, int32_t ms) {
    return MsToSamplesAtRateF(rate, ms);
}

int64_t MsToSamplesAtRateF(int32_t rate, double ms) {
    if (rate == 0) return 1;
    return TruncateToInt64(static_cast<double>(rate) * ms * 0.001);
}

int64_t SamplesToMs(const ProjektInfo* project, int64_t samples) {
    return SamplesFToMs(project, static_cast<double>(samples));
}

int64_t SamplesFToMs(const ProjektInfo* project, double samples) {
    if (!RequireProject(project, __LINE__)) return 0;
    // Adding 0.5 before truncation toward zero rounds to the nearest millisecond for positions
    // from 0 up.
    return TruncateToInt64(samples * 1000.0 / ProjectRate(project) + 0.5);
}

int64_t SamplesToMsAtRate(int32_t rate, int64_t samples) {
    return TruncateToInt64(static_cast<double>(samples) * 1000.0 / EffectiveSampleRate(nullptr, rate) + 0.5);
}

double SamplesToMsAtRateReal(int32_t rate, double samples) {
    return samples * 1000.0 / EffectiveSampleRate(nullptr, rate);
}

double SamplesToMsF(const ProjektInfo* project, double samples) {
    if (!RequireProject(project, __LINE__)) return 0.0;
    return samples * 1000.0 / ProjectRate(project);
}

// The inner term is measures per second, as tempo counts quarter notes whatever the meter. At 120
// and 44100 Hz, 4/4 gives 0.5 and so 88200 samples a measure; 6/8 gives 2/3 and so 66150.
double MeasuresToSamplesConst(double measures, double tempo, int32_t rate, int32_t numerator, int32_t denominator) {
    if (numerator <= 0) numerator = 4;
    if (denominator <= 0) denominator = 4;
    if (!(tempo >= 1.0)) tempo = 120.0;  // also catches NaN
    if (rate <= 0) rate = DEFAULT_SAMPLE_RATE;
    return rate / (tempo / (numerator * 60.0) * denominator * 0.25) * measures;
}

// Uses the project's constant tempo and meter; tempo markers are not consulted.
double ProjectMeasuresToSamples(const ProjektInfo* project, int32_t measures) {
    if (!project) return 0.0;
    return MeasuresToSamplesConst(measures, project->pi_Tempo, project->pi_SampleRate, project->pi_MeterNumerator,
                                  project->pi_MeterDenominator);
}

double SamplesToMeasuresConst(double samples, double tempo, int32_t rate, int32_t numerator, int32_t denominator) {
    return samples / MeasuresToSamplesConst(1.0, tempo, rate, numerator, denominator);
}

// Quarter notes per measure of the project's meter (4 when the meter is unset).
static double QuarterUnit(const ProjektInfo* project, uint32_t flags) {
    // A factor of 1 lets callers apply the unit without testing the flag. With the flag the
    // project is dereferenced, so callers check it first; 6/8 gives 3.
    if (!(flags & BEATS_QUARTERS)) return 1.0;
    int32_t n = project->pi_MeterNumerator, d = project->pi_MeterDenominator;
    if (n < 1 || d < 1) return 4.0;
    return static_cast<double>(n) / d * 4.0;
}

// The segment constants of a tempo marker: measures per sample per BPM (k) and
// the marker's meter with unset values counted as 4.
struct Segment {
    double k;
    int32_t n, d;
};

static Segment SegmentOf(const MarkerListEntry* m, int32_t rate) {
    Segment s;
    s.n = m->mle_Value1 > 0 ? m->mle_Value1 : 4;
    s.d = m->mle_Value2 > 0 ? m->mle_Value2 : 4;
    // Measures per sample grow in proportion to tempo, so the value at a reference tempo of 120,
    // divided by 120, can be multiplied by any marker's tempo.
    s.k = 1.0 / MeasuresToSamplesConst(1.0, 120.0, rate, s.n, s.d) / 120.0;
    return s;
}

double SamplesToBeats(ProjektInfo* project, double samples, MarkerListEntry** cache, uint32_t flags) {
    if (!RequireProject(project, __LINE__)) return 0.0;
    // A marker passed in through cache is used without checking that it covers the position.
    // Otherwise the small offset lifts a value such as 99.9999999 to 100 before truncation, so a
    // marker starting there is found.
    MarkerListEntry* marker = (cache && *cache) ? *cache : FindTempoMarker(project, TruncateToInt32(samples + 0.000001));
    if (!marker) {
        if (cache) *cache = nullptr;
        return SamplesToMeasuresConst(samples, project->pi_Tempo, project->pi_SampleRate, project->pi_MeterNumerator,
                                      project->pi_MeterDenominator) *
               QuarterUnit(project, flags);
    }
    if (cache) *cache = marker;
    const int32_t rate = ProjectRate(project);
    const Segment seg = SegmentOf(marker, rate);
    const double a = seg.k * marker->mle_Tempo;
    // The slope is per second, so dividing by the rate makes it per sample. Before position 0 the
    // ramp is dropped and the marker's tempo holds.
    const double b = samples < 0 ? 0.0 : seg.k * marker->mle_Slope / rate;
    const double d = samples - marker->mle_Start;
    // Integrates a linearly changing tempo: the mean speed over d is a + b d / 2. From 120 with
    // slope 10 in 4/4 at 44100 Hz, 88200 samples average 130 and give 130 / 120 = 1.083 measures.
    const double m = d * (a + 0.5 * b * d);
    if (flags & BEATS_QUARTERS) return marker->mle_Quarters + m * seg.n * 4.0 / seg.d;
    return marker->mle_Measure + m;
}

double BeatsToSamples(ProjektInfo* project, double beats, MarkerListEntry** cache, uint32_t flags) {
    if (!RequireProject(project, __LINE__)) return 0.0;
    const double unit = QuarterUnit(project, flags);
    MarkerListEntry* marker = (cache && *cache) ? *cache : nullptr;
    if (!marker) {
        MarkerListEntry* start = &project->pi_TempoStart;
        // A denominator of 0 marks a start entry that has not been set up, and it must be filled
        // before it serves as the first segment.
        if (start->mle_Value2 == 0) ResetTempoStart(project);
        marker = start;
        if (IsTempoMapActive(project)) {
            int32_t left = project->pi_MarkerCounts[0];
            for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&project->pi_MarkerLists[0]); m && left > 0;
                 m = NextOf(m), --left) {
                if ((m->mle_Flags & MLE_TEMPO_MARKER) && !(m->mle_State & MLE_STATE_INVALID)) {
                    double at = (flags & BEATS_QUARTERS) ? m->mle_Quarters : m->mle_Measure;
                    // A marker exactly at the target is not taken; the segment before it is
                    // evaluated up to its end instead.
                    if (at >= beats) break;
                    marker = m;
                    if (m->mle_End < 0) break;
                }
                // Markers of any kind can end the walk once they lie past the target. The copy
                // passes the current tempo marker in as cache, which avoids a search and keeps the
                // call from changing marker.
                MarkerListEntry* via = marker;
                if (SamplesToBeats(project, m->mle_Start, &via, flags) > beats) break;
            }
        }
    }
    if (!marker) {
        if (cache) *cache = nullptr;
        return MeasuresToSamplesConst(beats / unit, project->pi_Tempo, project->pi_SampleRate,
                                      project->pi_MeterNumerator, project->pi_MeterDenominator);
    }
    if (cache) *cache = marker;
    const int32_t rate = ProjectRate(project);
    const Segment seg = SegmentOf(marker, rate);
    const double p = marker->mle_Start;
    // Both branches give the distance from the marker in measures, the unit in which a and b are
    // expressed.
    const double d = (flags & BEATS_QUARTERS) ? (beats - marker->mle_Quarters) / (seg.n * 4.0 / seg.d)
                                              : beats - marker->mle_Measure;
    double slope = marker->mle_Slope;
    if (d < 0) {
        // A target from 0 up that precedes the chosen marker is pinned to its start. Below 0 the
        // position is extrapolated at constant tempo, matching SamplesToBeats.
        if (beats >= 0) return p;
        slope = 0.0;
    }
    const double a = seg.k * marker->mle_Tempo;
    const double b = seg.k * slope / rate;
    // A nearly flat slope takes the linear path below, because the quadratic solution divides by
    // b.
    if (slope > 0.000001 || slope < -0.000001) {
        // The root of d = t (a + b t / 2) on the side of the marker: a tempo that
        // ramps down to 0 within the segment gives the turning point.
        const double root = std::sqrt(std::max(0.0, a * a / (b * b) + 2.0 * d / b));
        // Inverts the example in SamplesToBeats: a / b is 529200 and the root 617400, so 1.083
        // measures lead back to 88200 samples. With a falling tempo b is negative, so the smaller
        // solution needs the root subtracted.
        return slope > 0 ? p + root - a / b : p - root - a / b;
    }
    // Without a positive tempo no distance can be covered, and the division would fail.
    if (a <= 0.0) return p;
    return p + d / a;
}

// Splits the time into whole bars, then beats, then ticks, at one constant tempo. At 44100 Hz,
// 120, 4/4 and 384 ticks, sample 110250 is 2500 ms: bar 1 leaves 384 ticks, which are beat 1 and
// tick 0, returned as 2, 2, 0 when counting from 1. Output pointers may be null.
void ComputeBarsBeats(int64_t samples, int32_t rate, double tempo, int32_t* bar, int32_t* beat, int32_t* tick,
                      int32_t zeroBased, int32_t resolution, int32_t numerator, int32_t denominator,
                      double measurePosition) {
    if (rate < 1) rate = DEFAULT_SAMPLE_RATE;
    if (!(tempo >= 1.0)) tempo = 120.0;
    const int64_t n = numerator < 1 ? 1 : numerator;
    const int64_t d = denominator < 1 ? 1 : denominator;
    const int64_t q = resolution < 1 ? 384 : resolution;

    const double v = measurePosition >= 0
                         ? MeasuresToSamplesConst(measurePosition, tempo, rate, static_cast<int32_t>(n),
                                                  static_cast<int32_t>(d))
                         : static_cast<double>(samples);
    // Half a sample is added so that a position on a bar or tick boundary does not truncate to the
    // one before through rounding error.
    const double ms = (v + 0.5) * 1000.0 / rate;
    int64_t bar0 = TruncateToInt64(d * (tempo * ms / n) / 240000.0);
    int64_t ticks = TruncateToInt64(tempo * (ms - n * static_cast<double>(bar0) * 60000.0 / tempo * 4.0 / d) *
                                    static_cast<double>(q) / 60000.0);
    // Positions before 0 leave a negative remainder, which is shown as tick 0.
    if (ticks < 0) ticks = 0;
    // Beats are notes of the meter's denominator; the ticks (counted in quarter
    // notes of q ticks) are what remains within the beat, which for half and
    // whole note beats may be q or more.
    int64_t beat0 = (d * ticks / q) / 4;
    // Takes the whole beats off the ticks. In 6/8 with q of 384 a beat is 192 ticks: 500 ticks
    // give beat 2 and leave 500 - 384 = 116.
    ticks += (q * beat0 * -4) / d;
    // Rounding in the bar division can leave a full bar of ticks; it is carried so that the beat
    // stays below the numerator.
    if (beat0 >= n) {
        bar0 += 1;
        beat0 -= n;
    }
    const int64_t base = zeroBased ? 0 : 1;
    if (bar) *bar = static_cast<int32_t>(std::clamp<int64_t>(bar0 + base, INT32_MIN, INT32_MAX));
    if (beat) *beat = static_cast<int32_t>(beat0 + base);
    if (tick) *tick = static_cast<int32_t>(std::clamp<int64_t>(ticks, 0, INT32_MAX));
}

double SamplesToFilmFrames(const ProjektInfo* project, int64_t samples, int32_t rate) {
    return static_cast<double>(samples) * 1000.0 / EffectiveSampleRate(project, rate) * 0.015;
}

// Pixel/sample and pixel/value conversions of a track display section. Every
// intermediate step is in double precision on values taken from the integer
// fields; sample-to-pixel rounds to the nearest pixel, the other directions
// truncate toward zero.
#include "engine/timeline/TrackDisplay.h"

#include <cmath>

namespace {

// Converts between screen x and samples and between screen y and values for a track display. In a
// musical display, PixelToSample and MusicalSampleToPixel turn the visible ends into measures and
// interpolate linearly between them; the other conversions here stay linear in samples. Measures
// and MeasuresToSamples call the installed hook, or else the project's fixed tempo and meter. The
// hooks are shared by all displays and tested one by one, so both must be installed together for
// the two directions to agree.
TempoMapHooks g_tempoHooks;

using track_display_detail::Trunc;

double Measures(const TrackDisplay* td, double samples) {
    if (g_tempoHooks.SamplesToBeats) return g_tempoHooks.SamplesToBeats(td->td_Project, samples, nullptr, 4);
    return LinearSamplesToMeasures(td->td_Project, samples);
}

double MeasuresToSamples(const TrackDisplay* td, double measures) {
    if (g_tempoHooks.BeatsToSamples) return g_tempoHooks.BeatsToSamples(td->td_Project, measures, nullptr, 4);
    return LinearMeasuresToSamples(td->td_Project, measures);
}

double VisibleLength(const TrackDisplay* td) {
    // Subtracted in double, as the difference of two int32 positions can pass the int32 range.
    return static_cast<double>(td->td_VisibleEnd) - static_cast<double>(td->td_VisibleStart);
}

// Samples per measure of the linear map, 0 when the project gives no rate.
double SamplesPerMeasure(const ProjektInfo* pi) {
    if (!pi || pi->pi_SampleRate <= 0) return 0.0;
    const double tempo = pi->pi_Tempo > 0.0 ? pi->pi_Tempo : 120.0;
    const double num = pi->pi_MeterNumerator > 0 ? pi->pi_MeterNumerator : 4;
    const double den = pi->pi_MeterDenominator > 0 ? pi->pi_MeterDenominator : 4;
    const double perQuarter = pi->pi_SampleRate * 60.0 / tempo;
    // The tempo counts quarters, so the meter is scaled by 4 / den: at 44100 Hz and 120 a quarter
    // is 22050 samples, a 4/4 measure 88200 and a 6/8 measure 66150.
    return perQuarter * num * 4.0 / den;
}

}  // namespace

TempoMapHooks& GetTempoMapHooks() { return g_tempoHooks; }

double LinearSamplesToMeasures(const ProjektInfo* pi, double samples) {
    const double spm = SamplesPerMeasure(pi);
    return spm > 0.0 ? samples / spm : samples;
}

double LinearMeasuresToSamples(const ProjektInfo* pi, double measures) {
    const double spm = SamplesPerMeasure(pi);
    return spm > 0.0 ? measures * spm : measures;
}

int32_t PixelToSample(const TrackDisplay* td, int32_t x) {
    if (!td) return 0;
    const int32_t start = td->td_VisibleStart, end = td->td_VisibleEnd;
    const double dx = static_cast<double>(x) - td->td_Left;
    int32_t s;
    if (IsMusicalDisplay(td)) {
        const double m0 = Measures(td, start), m1 = Measures(td, end);
        double m = m0;
        // Without a width or a growing measure range, m stays at the left edge and nothing is
        // divided by zero.
        if (m1 > m0 && td->td_Width > 0) m = m0 + dx * (m1 - m0) / td->td_Width;
        s = Trunc(MeasuresToSamples(td, m));
    } else {
        // The offset is truncated before the start is added, which matters for negative starts:
        // -500 plus 333.33 gives -167, while truncating the sum would give -166.
        s = td->td_Width > 0 ? Trunc(static_cast<double>(start) + Trunc(VisibleLength(td) * dx / td->td_Width))
                             : start;
    }
    // Pixels outside the section give the nearest visible end.
    if (s < start) s = start;
    if (s > end) s = end;
    return s;
}

int32_t track_display_detail::MusicalSampleToPixel(const TrackDisplay* td, int32_t s) {
    const double m0 = Measures(td, td->td_VisibleStart), m1 = Measures(td, td->td_VisibleEnd), ms = Measures(td, s);
    if (m1 > m0) return Trunc((ms - m0) * td->td_Width / (m1 - m0) + td->td_Left + 0.5);
    return td->td_Left;
}

int32_t SampleToPixelUnclipped(const TrackDisplay* td, int32_t s) {
    if (!td) return 0;
    const double len = VisibleLength(td);
    if (len == 0.0) return td->td_Left;
    // Positions outside the visible range are extrapolated, so the result may lie beyond either
    // edge.
    return Trunc((static_cast<double>(s) - td->td_VisibleStart) * td->td_Width / len + td->td_Left + 0.5);
}

int32_t SampleToPixelWithMargin(const TrackDisplay* td, int32_t s, int32_t margin) {
    if (!td) return 0;
    const int32_t start = td->td_VisibleStart, end = td->td_VisibleEnd;
    if (s <= start) return td->td_Left;
    if (s <= end) {
        // The visible range is squeezed into the width less the margin. With left 0, width 500 and
        // margin 10 the visible end falls on 490, the same pixel that later samples get below.
        const double w = static_cast<double>(td->td_Width) - margin;
        return Trunc(w * (static_cast<double>(s) - start) / VisibleLength(td) + td->td_Left + 0.5);
    }
    return Trunc(static_cast<double>(td->td_Left) + td->td_Width - margin);
}

double PixelToValue(const TrackDisplay* td, int32_t y) {
    if (!td) return 0.0;
    const double top = td->td_TopValue, bottom = td->td_BottomValue;
    if (td->td_Height == 0) return top;
    // Screen y grows downward while values grow upward: with top 1, bottom -1 and height 200, 50
    // pixels below the top is 0.5.
    double v = top - (static_cast<double>(y) - td->td_Top) * (top - bottom) / td->td_Height;
    // The negated comparison is also true for NaN, which therefore becomes the top value.
    if (!(v < top)) v = top;
    if (!(v > bottom)) v = bottom;
    return v;
}

int32_t ValueToPixel(const TrackDisplay* td, int32_t value) {
    if (!td) return 0;
    const float v = static_cast<float>(value);
    const float top = td->td_TopValue, bottom = td->td_BottomValue;
    // An empty or inverted value range ends here at the bottom edge, so the division below has a
    // positive divisor.
    if (v < bottom || !(top > bottom)) return Trunc(static_cast<double>(td->td_Top) + td->td_Height);
    if (v > top) return td->td_Top;
    return Trunc(static_cast<double>(td->td_Top) +
                 Trunc((static_cast<double>(top) - v) * td->td_Height / (static_cast<double>(top) - bottom)));
}

int32_t TrackDisplayPixelsToLength(const TrackDisplay* td, int32_t pixels) {
    if (!td || td->td_Width == 0) return 0;
    // This is a distance, so neither the left edge nor the visible start enters and the sign is
    // kept: 10 pixels at 1000 samples over 300 pixels give 33.
    return Trunc(VisibleLength(td) * pixels / td->td_Width);
}

int32_t LengthToPixels(const TrackDisplay* td, int32_t samples) { return Trunc(LengthToPixelsExact(td, samples)); }

double LengthToPixelsExact(const TrackDisplay* td, int32_t samples) {
    if (!td) return 0.0;
    const double len = VisibleLength(td);
    if (len == 0.0) return 0.0;
    // The width is widened first so that the product with a long sample count cannot overflow.
    return static_cast<double>(td->td_Width) * samples / len;
}

int32_t ValueSpanToPixels(const TrackDisplay* td, double valueDifference) {
    if (!td) return 0;
    const double span = static_cast<double>(td->td_TopValue) - td->td_BottomValue;
    if (span == 0.0) return 0;
    // The result is signed and not limited to the height: a difference of 0.5 over a span of 2 and
    // 200 pixels gives 50.
    return Trunc(td->td_Height * valueDifference / span);
}

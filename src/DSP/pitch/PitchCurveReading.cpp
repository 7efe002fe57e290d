// The pitch-curve reader of the stretch engine.
#include "DSP/pitch/PitchCurveReading.h"

#include <algorithm>

bool SamplePitchCurve(const float* curve, int32_t count, float* value, int32_t span, int32_t position) {
    if (!curve || !value || count < 1 || span < 1) return false;
    const int64_t r = std::clamp<int64_t>(position % span, 0, span - 1);
    // The column positions as exact fractions of the span, so that no rounding
    // can carry an index to count.
    const int64_t n0 = r * count, n1 = (r + 1) * count;
    const int64_t i = n0 / span;
    if (n0 % span == 0) {
        *value = curve[std::min<int64_t>(i, count - 1)];
        return true;
    }
    if (i + 1 >= count) *value = curve[count - 1];
    else if (n1 % span == 0) *value = curve[i];
    else if (IsPitchMarker(curve[i]) || IsPitchMarker(curve[i + 1])) *value = kPitchNoValue;
    else
        *value = static_cast<float>(curve[i] + (static_cast<double>(curve[i + 1]) - curve[i]) *
                                                   (static_cast<double>(n1 % span) / span));
    return true;
}

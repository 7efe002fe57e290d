// Scale quantization of pitch contours: the scale setting with the builder of
// its allowed pitch classes, the tuner that pulls a sampled contour onto the
// allowed notes.
#pragma once

#include <cstdint>

#include "DSP/pitch/PitchCurveReading.h"


struct ScaleNote {
    uint8_t allowed = 1;
    float weight = 1.0f;
};

struct ScaleSetting {
    int32_t key = 0;
    int32_t scale = 4;
    uint8_t inScale[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    ScaleNote notes[128];
};

void BuildScale(ScaleSetting* setting, const int32_t* key, const int32_t* scale);
void TunePitchCurve(float* values, float* untuned, int32_t count, int32_t rate, const ScaleSetting* setting,
                    float tuneTime);

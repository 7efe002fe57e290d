// One of the two current fade descriptions (fade-in and fade-out) that the object
// editor and the crossfade operations share: shape, start and end value, flags.
#pragma once

#include <cstdint>

struct FadeCurveDesc {
    int16_t shape = 0;        // lin/log amount -100..100
    int32_t startValue = 0;   // the curve runs from start value to end value
    int32_t endValue = 0;
    uint32_t flags = 0;       // bit 0 cosine formula, bit 1 a curve file was loaded
};

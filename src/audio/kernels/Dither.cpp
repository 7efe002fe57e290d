// Dither noise table.
#include "audio/kernels/Dither.h"

#include <cmath>

#include "platform/dsp/Rand.h"

std::atomic<int32_t> DitherMode{kDitherNone};

namespace {
float g_table[kDitherTableSize];
}

float* DitherNoiseTable() { return g_table; }

void BuildDitherNoiseTable(int32_t mode, int32_t bits) {
    if (bits < 0) bits = 0;
    if (bits > 16) bits = 16;
    const double a = std::ldexp(1.0, bits) / 128.0;
    if (mode != kDitherRectangular && mode != kDitherTriangular) {
        for (float& v : g_table) v = 0.0f;
        return;
    }
    double sum = 0.0;
    for (float& v : g_table) {
        if (mode == kDitherRectangular)
            v = static_cast<float>((plat::dsp::CRand() - 16384) * a);
        else {
            const int r1 = plat::dsp::CRand();
            const int r2 = plat::dsp::CRand();
            v = static_cast<float>((r1 + r2 - 32768) * a * 0.5);
        }
        sum += v;
    }
    const float mean = static_cast<float>(sum / kDitherTableSize);
    for (float& v : g_table) v -= mean;
}

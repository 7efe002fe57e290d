// Dither noise table.
#include "audio/kernels/Dither.h"

#include <cmath>

#include "platform/dsp/Rand.h"

std::atomic<int32_t> DitherMode{kDitherNone};

namespace {
float g_table[kDitherTableSize];
}

float* DitherNoiseTable() { return g_table; }

void BuildDitherNoiseTable(int32_t mode, float depth) {
    if (!(depth >= 0.0f)) depth = 0.0f;
    if (depth > 16.0f) depth = 16.0f;
    const double a = static_cast<float>(std::pow(2.0, static_cast<double>(depth)) / 128.0);
    if (mode < kDitherRectangular || mode > kDitherPowr3) {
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
            v = static_cast<float>((r1 + r2 - 32768) * 0.5 * a);
        }
        sum += v;
    }
    const float mean = static_cast<float>(sum * 0.0000125);
    for (float& v : g_table) v -= mean;
}

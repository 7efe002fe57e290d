// Dither noise table.
#include "audio/kernels/Dither.h"

#include <cmath>

#include "platform/dsp/Rand.h"
#include "platform/os/system/Random.h"

// Fills one shared table with random noise of a chosen shape and strength, which converters read
// through DitherNoiseTable. The build takes its mode as an argument and does not look at
// DitherMode.
std::atomic<int32_t> DitherMode{kDitherNone};

namespace {
float g_table[kDitherTableSize];
}

float* DitherNoiseTable() { return g_table; }

void BuildDitherNoiseTable(int32_t mode, float depth) {
    // The negated test also turns a NaN depth into 0.
    if (!(depth >= 0.0f)) depth = 0.0f;
    if (depth > 16.0f) depth = 16.0f;
    const double a = static_cast<float>(std::pow(2.0, static_cast<double>(depth)) / 128.0);
    if (mode < kDitherRectangular || mode > kDitherPowr3) {
        for (float& v : g_table) v = 0.0f;
        return;
    }
    // The draws go on from the thread's generator, taken into a local copy for the
    // run and handed back after it.
    plat::os::CRandom& generator = plat::os::RandomGenerator();
    plat::os::CRandom draws = generator;
    double sum = 0.0;
    if (mode == kDitherRectangular) {
        for (float& v : g_table) {
            // At depth 0, a is 1/128, so a draw of 0 gives -128, half a 16-bit step.
            v = static_cast<float>((draws.Next() - 16384) * a);
            sum += v;
        }
    } else {
        for (float& v : g_table) {
            const int r1 = draws.Next();
            const int r2 = draws.Next();
            // Adding two draws makes the triangular shape; halving keeps the rectangular span.
            v = static_cast<float>((r1 + r2 - 32768) * 0.5 * a);
            sum += v;
        }
    }
    generator = draws;
    // The factor is 1 / 80000 and must change with kDitherTableSize.
    const float mean = static_cast<float>(sum * 0.0000125);
    for (float& v : g_table) v -= mean;
}

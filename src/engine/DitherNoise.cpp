// The dither noise table and its filling.
#include "engine/DitherNoise.h"

#include <cmath>

#include "engine/EngineSettings.h"
#include "platform/os/Random.h"

float DitherNoiseTable[kDitherNoiseEntries];

namespace {
// The table holds noise from an earlier fill (it starts all zero).
bool g_holdsNoise = false;
}  // namespace

void FillDitherNoise() {
    const EngineSettings& s = GetEngineSettings();
    const int32_t type = s.DitherFlags;
    if (type <= 1) {
        // Without dither the table is silence; a table that never held noise is left
        // untouched (its pages are not brought in).
        if (g_holdsNoise)
            for (float& v : DitherNoiseTable) v = 0.0f;
        g_holdsNoise = false;
        return;
    }
    g_holdsNoise = true;
    const float a = static_cast<float>(std::pow(2.0, static_cast<double>(s.DitherBits)) / 128.0);
    double sum = 0.0;
    for (float& v : DitherNoiseTable) {
        if (type == 2) {
            v = static_cast<float>(plat::os::Rand() - 16384) * a;
        } else {
            const int r1 = plat::os::Rand();
            const int r2 = plat::os::Rand();
            v = static_cast<float>(r1 + r2 - 32768) * a * 0.5f;
        }
        sum += v;
    }
    const float mean = static_cast<float>(sum * (1.0 / kDitherNoiseEntries));
    for (float& v : DitherNoiseTable) v -= mean;
}

// The dither noise table and its filling.
#include "engine/samples/DitherNoise.h"

#include <atomic>
#include <cmath>
#include <mutex>

#include "engine/EngineSettings.h"
#include "platform/os/system/Random.h"

float DitherNoiseTable[kDitherNoiseEntries];

namespace {
// The table holds noise from an earlier fill (it starts all zero).
bool g_holdsNoise = false;

// A fill that was scheduled and not yet made: its type, amplitude and the state of
// the generator it draws from.
std::mutex g_pendingLock;
std::atomic<bool> g_pending{false};
int32_t g_pendingType = 0;
float g_pendingBits = 0.0f;
plat::os::CRandom g_pendingRandom;

void Fill(int32_t type, float bits, plat::os::CRandom& random) {
    if (type <= 1) {
        // Without dither the table is silence; a table that never held noise is left
        // untouched (its pages are not brought in).
        if (g_holdsNoise)
            for (float& v : DitherNoiseTable) v = 0.0f;
        g_holdsNoise = false;
        return;
    }
    g_holdsNoise = true;
    const float a = static_cast<float>(std::pow(2.0, static_cast<double>(bits)) / 128.0);
    double sum = 0.0;
    for (float& v : DitherNoiseTable) {
        if (type == 2) {
            v = static_cast<float>(random.Next() - 16384) * a;
        } else {
            const int r1 = random.Next();
            const int r2 = random.Next();
            v = static_cast<float>(r1 + r2 - 32768) * a * 0.5f;
        }
        sum += v;
    }
    const float mean = static_cast<float>(sum * (1.0 / kDitherNoiseEntries));
    for (float& v : DitherNoiseTable) v -= mean;
}
}  // namespace

void FillDitherNoise() {
    std::lock_guard<std::mutex> lock(g_pendingLock);
    g_pending.store(false, std::memory_order_relaxed);
    const EngineSettings& s = GetEngineSettings();
    Fill(s.DitherFlags, s.DitherBits, plat::os::RandomGenerator());
}

void ScheduleDitherNoise() {
    std::lock_guard<std::mutex> lock(g_pendingLock);
    const EngineSettings& s = GetEngineSettings();
    g_pendingType = s.DitherFlags;
    g_pendingBits = s.DitherBits;
    plat::os::CRandom& random = plat::os::RandomGenerator();
    g_pendingRandom = random;
    // The generator goes on as if the table had been filled now.
    if (g_pendingType > 1) random.Skip(static_cast<uint64_t>(kDitherNoiseEntries) * (g_pendingType == 2 ? 1 : 2));
    g_pending.store(true, std::memory_order_release);
}

void RetakeDitherNoiseSettings() {
    {
        std::lock_guard<std::mutex> lock(g_pendingLock);
        if (g_pending.load(std::memory_order_relaxed)) {
            const EngineSettings& s = GetEngineSettings();
            g_pendingType = s.DitherFlags;
            g_pendingBits = s.DitherBits;
            return;
        }
    }
    FillDitherNoise();
}

float* DitherNoise() {
    if (g_pending.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(g_pendingLock);
        if (g_pending.load(std::memory_order_relaxed)) {
            Fill(g_pendingType, g_pendingBits, g_pendingRandom);
            g_pending.store(false, std::memory_order_release);
        }
    }
    return DitherNoiseTable;
}

// The offline declipper.
#include "DSP/restore/Declipper.h"

#include <algorithm>
#include <cmath>

#include "DSP/restore/ProjectChannels.h"
#include "engine/base/Progress.h"

// Rebuilds flattened peaks in a window of the project's channels. DeclipWindow reads each channel
// with some context on both sides, has RebuildClippedRuns repair it, and writes nothing until all
// are read, because one gain taken from the highest peak of them all is applied on writing.
// RebuildClippedRuns replaces each accepted run in place, so a later run can take its slope from
// values already rebuilt.
int64_t RebuildClippedRuns(std::vector<double>& x, int64_t from, int64_t to, double level, int32_t minRun,
                           int32_t steady) {
    const int64_t n = static_cast<int64_t>(x.size());
    const int64_t s = std::max(1, steady);
    const int64_t least = std::max(1, minRun);
    auto at = [&](int64_t i) { return x[static_cast<size_t>(i)]; };
    int64_t rebuilt = 0;
    for (int64_t i = std::max<int64_t>(from, 0); i < std::min(to, n);) {
        const double v = at(i);
        if (std::fabs(v) < level) {
            ++i;
            continue;
        }
        // A run of one sign at or beyond the level.
        const bool up = v > 0;
        // The scan may pass `to`, so that a run crossing the window's end is recognised.
        int64_t b = i;
        while (b < n && std::fabs(at(b)) >= level && (at(b) > 0) == up) ++b;
        const int64_t a = i;
        // Moving on before the tests below skips a rejected run whole.
        i = b;
        const int64_t p = a - 1, q = b;  // the last steady sample before, the first after
        // A run that goes on before the window or after it is not the window's to rebuild.
        const bool before = p >= 0 && std::fabs(at(p)) >= level && (at(p) > 0) == up;
        // The slopes read x[p - s] and x[q + s], so both must exist.
        if (before || b - a < least || p - s < 0 || q + s >= n || b > to) continue;
        const double x0 = at(p), x1 = at(q);
        const double m0 = (x0 - at(p - s)) / static_cast<double>(s);
        const double m1 = (at(q + s) - x1) / static_cast<double>(s);
        const double h = static_cast<double>(q - p);
        for (int64_t k = a; k < b; ++k) {
            // Run 10..12 gives p 9, q 13, h 4 and t 0.25, 0.5, 0.75. With x0 = x1 = 30000 and
            // slopes 2000 and -2000, the middle sample becomes 30000 + 1000 + 1000 = 32000.
            const double t = static_cast<double>(k - p) / h, t2 = t * t, t3 = t2 * t;
            const double y = (2 * t3 - 3 * t2 + 1) * x0 + (t3 - 2 * t2 + t) * h * m0 + (-2 * t3 + 3 * t2) * x1 +
                             (t3 - t2) * h * m1;
            // The clipped value is a lower bound of the true one.
            const double held = at(k);
            x[static_cast<size_t>(k)] = up ? std::max(y, held) : std::min(y, held);
        }
        ++rebuilt;
    }
    return rebuilt;
}

int DeclipWindow(ProjektInfo* target, int64_t first, int64_t length, const DeclipSettings& settings) {
    if (!target || length <= 0) return 0;
    const std::vector<ProjectChannel> channels = ProjectChannels(target);
    if (channels.empty()) return 0;
    // A run starting on the window's first frame reads back to p - s, which is steady + 1 frames
    // earlier; one ending on the last frame reads as far ahead.
    const int64_t pad = std::max(1, settings.steady) + 1;
    const bool integer = channels[0].sample->si_Bits <= 16;
    const double full = integer ? 32767.0 : 32768.0;
    // At -0.1 dB with full 32767 the level is about 32392.
    const double level = std::pow(10.0, settings.levelDb / 20.0) * full;
    std::vector<std::vector<double>> values(channels.size());
    double peak = 0.0;
    std::vector<float> read;
    for (size_t c = 0; c < channels.size() && KeepRunning; ++c) {
        const int64_t frames = ProjectChannelFrames(channels[c]);
        const int64_t lo = std::max<int64_t>(0, first - pad), hi = std::min(frames, first + length + pad);
        if (hi <= lo) continue;
        if (!ReadProjectChannel(channels[c], lo, hi - lo, &read)) return 0;
        std::vector<double>& x = values[c];
        x.assign(read.begin(), read.end());
        const int64_t from = first - lo, to = std::min(first + length, frames) - lo;
        RebuildClippedRuns(x, from, to, level, settings.minRun, settings.steady);
        for (int64_t k = from; k < to; ++k) peak = std::max(peak, std::fabs(x[static_cast<size_t>(k)]));
        // Only the window is written back.
        x.erase(x.begin() + to, x.end());
        // The tail had to go first, since erasing the front shifts the index `to`.
        x.erase(x.begin(), x.begin() + from);
    }
    if (!KeepRunning) return 0;
    // Silence keeps gain 1 instead of dividing by 0; a peak of 40000 with full 32767 gives 0.819.
    const double gain = settings.adjustToFullScale && peak > 0.0 ? full / peak : 1.0;
    for (size_t c = 0; c < channels.size(); ++c) {
        const std::vector<double>& x = values[c];
        if (x.empty()) continue;
        const int64_t start = std::max<int64_t>(0, first);
        if (!WriteProjectChannel(channels[c], start, static_cast<int64_t>(x.size()),
                                 [&](int64_t i) { return x[static_cast<size_t>(i)] * gain; }))
            return 0;
    }
    return KeepRunning ? 1 : 0;
}

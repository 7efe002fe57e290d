// A double-precision model of the 16-bit dynamics processor and of the
// waveshaper table, written from their formulas, for the tests to compare the
// program's output with sample by sample.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace qortest {

// Runs a block-wise peak detector whose static curve sets a target gain, then ramps the gain
// towards it value by value while scaling, optionally waveshaping and clipping the audio. Run
// leaves gain and lastPeak for the next call, so consecutive ranges must be passed in order, and
// reset restarts the envelope. The table builder below fills the 32768 entries indexed by
// magnitude that the waveshaping step needs; the model only points at that vector, so its owner
// must keep it alive.
struct DynamicsModel {
    double threshold = -6, ratio = 2, attack = 20, release = 100, outputGain = 0;
    int gate = -100, mode = 1, bypass = 0;
    bool floatMaterial = false;  // values on the 1.0 scale (else 16-bit integers)
    int channels = 2, rate = 44100;
    const std::vector<int16_t>* table = nullptr;  // waveshaper, or none
    // Envelope state carried from call to call.
    bool reset = true;
    double gain = 1, lastPeak = 0;

    // Processes values [first, first + count) of `in` (interleaved, plain scale)
    // and appends the 16-bit results to `out`.
    void Run(const std::vector<double>& in, int64_t first, int64_t count, std::vector<int16_t>* out) {
        count = std::min<int64_t>(count, static_cast<int64_t>(in.size()) - first);
        const double attackValues = rate * channels * attack / 1000.0;
        const double releaseValues = rate * channels * release / 1000.0;
        // The shorter time sets the block: the defaults give 1764 attack and 8820 release values,
        // so 1764. It must be at least 1, because the main loop advances by it.
        const int64_t block = static_cast<int64_t>(std::min(attackValues, releaseValues));
        const double full = floatMaterial ? 1.0 : 32767.0;
        double t = std::pow(10.0, threshold / 20.0);
        if (mode == 3 && threshold == 0) t = std::pow(10.0, -1.0 / 20.0);
        double kneeIn = 1, kneeOut = 1, below = 1, makeup = 1;
        // With threshold -6 and ratio 2, peaks up to 0.251 are doubled, and a line from (0.251,
        // 0.501) to full scale covers the rest.
        if (mode == 1) kneeIn = t / ratio, kneeOut = t, below = ratio;
        if (mode == 2) kneeIn = t, kneeOut = t / ratio, below = 1 / ratio;
        if (mode == 3 || mode == 5 || mode == 7) kneeIn = kneeOut = t;
        if (mode == 5) makeup = std::pow(10.0, -(threshold + 2) / 20.0);
        // The extra 0.00001 keeps the divisor above zero when a 0 dB threshold puts the knee at 1.
        const double slope = (1 - kneeOut) / (1.00001 - kneeIn);
        const double gateLevel = std::pow(10.0, gate / 20.0) * full;
        auto curve = [&](double peak) {
            const double v = peak / full;
            double g = below;
            // Silence stays on the constant-gain side, so the divisions by v never see zero.
            if (v > kneeIn) {
                if (mode == 3 || mode == 5) g = kneeIn / v;
                else if (mode == 7) g = (kneeIn + (v - kneeIn) / ((1 - kneeIn) * ratio)) / v;
                else g = (v * slope + 1 - slope) / v;
            }
            return mode == 5 ? g * makeup : g;
        };
        auto peakOf = [&](int64_t from, int64_t n) {
            double p = 0;
            for (int64_t i = from; i < from + n; ++i) p = std::max(p, std::fabs(in[static_cast<size_t>(i)]));
            return p;
        };
        int64_t ahead = first;  // the detector's next value
        int64_t left = count, detect = count;
        double step = 0;
        if (reset) {
            const double p = peakOf(ahead, std::min(block, left));
            ahead += std::min(block, left);
            gain = curve(p);
            lastPeak = p;
            reset = false;
            // After a reset the detector runs one block ahead in this call, so the last block has
            // nothing left to measure and keeps the previous step.
            detect = left - block;
        }
        const double outGain = std::pow(10.0, outputGain / 20.0);
        int64_t at = first;
        while (left > 0) {
            if (detect > 0) {
                const int64_t n = std::min(block, detect);
                const double p = peakOf(ahead, n);
                ahead += n;
                double g = curve(p);
                if (gate > -100 && p < gateLevel) g = 0;
                // A release block at the defaults covers only 1764/8820, a fifth of the way to the
                // target.
                step = (g - gain) / (p > lastPeak ? attackValues : releaseValues);
                lastPeak = p;
            }
            for (int64_t i = 0; i < std::min(block, left); ++i, ++at) {
                const double x = in[static_cast<size_t>(at)];
                double y = x;
                if (!bypass) {
                    y = x * gain;
                    if (table) {
                        // Clamping first bounds the table index to 32767; the sign is put back
                        // afterwards.
                        y = std::clamp(y, -full, full) * (floatMaterial ? 32767.0 : 1.0);
                        const double m = (*table)[static_cast<size_t>(std::fabs(y))];
                        y = (y < 0 ? -m : m) / (floatMaterial ? 32767.0 : 1.0);
                    }
                    y *= outGain;
                }
                // The envelope advances under bypass too.
                gain += step;
                y = std::clamp(y, -full, full) * (floatMaterial ? 32767.0 : 1.0);
                out->push_back(static_cast<int16_t>(y));
            }
            left -= block;
            detect -= block;
        }
    }
};

// The waveshaper table of (level, threshold) from its formulas, in double precision.
inline std::vector<int16_t> DistortionTableModel(int level, int threshold) {
    std::vector<int16_t> t(32768);
    if (level > 0) {
        const double a = std::pow(10.0, level / 100.0);
        const double tk = std::pow(10.0, threshold / 20.0) * 32768;
        // Level 50 and threshold -6 give a = 3.162 and a knee near 5193. The cap keeps the later
        // divisor at 1 or more.
        const double knee = std::min(tk / a, 32767.0);
        for (int i = 0; i < 32768; ++i) {
            const double v = i < knee ? i * a
                                      : tk + (i - knee) * (100 - level) / 100.0 +
                                            level / 100.0 * 32700 * (std::sqrt((i - knee) / (32768 - knee) + 0.01) - 0.1);
            t[static_cast<size_t>(i)] = static_cast<int16_t>(std::min(v, 32767.0));
        }
    } else {
        // Level 0 gives the identity; level -50 maps 16384 to 8192 + 4096 = 12288.
        const int m = -level;
        for (int i = 0; i < 32768; ++i)
            t[static_cast<size_t>(i)] = static_cast<int16_t>(i * (100 - m) / 100.0 + m / 100.0 * double(i) * i / 32768);
    }
    return t;
}

}  // namespace qortest

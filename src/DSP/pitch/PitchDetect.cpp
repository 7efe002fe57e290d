// Pitch detection for the tuner.
#include "DSP/pitch/PitchDetect.h"

#include <cmath>
#include <vector>

// Finds the period of a block in the time domain and names tones by their distance from a standard
// pitch. DetectPitchFrequency compares the block with itself shifted by growing lags and takes the
// first clear dip. NearestTone turns a frequency into key, cents and name, and FormatNoteName
// wraps it with defined outputs for a frequency it refuses.
double DetectPitchFrequency(const float* x, int32_t n, double rate) {
    if (!x || n < 64 || rate <= 0) return 0.0;
    // Periods from 40 Hz up to 2 kHz, at most half the block.
    const int32_t maxLag = std::min<int32_t>(n / 2, static_cast<int32_t>(rate / 40.0));
    const int32_t minLag = std::max<int32_t>(2, static_cast<int32_t>(rate / 2000.0));
    if (maxLag <= minLag + 2) return 0.0;
    // All lags compare the same number of values, and since w + maxLag = n, x[i + lag] stays
    // inside the block.
    const int32_t w = n - maxLag;
    std::vector<double> d(static_cast<size_t>(maxLag) + 1, 0.0);
    double energy = 0.0;
    for (int32_t i = 0; i < w; ++i) energy += static_cast<double>(x[i]) * x[i];
    if (energy < 1e-9 * w) return 0.0;
    for (int32_t lag = 1; lag <= maxLag; ++lag) {
        double s = 0.0;
        for (int32_t i = 0; i < w; ++i) {
            const double e = static_cast<double>(x[i]) - x[i + lag];
            s += e * e;
        }
        d[static_cast<size_t>(lag)] = s;
    }
    // Cumulative mean normalised difference; the first dip under the threshold.
    std::vector<double> c(d.size(), 1.0);
    double sum = 0.0;
    for (int32_t lag = 1; lag <= maxLag; ++lag) {
        sum += d[static_cast<size_t>(lag)];
        // A value near 1 means the lag fits no better than the average of the lags so far.
        c[static_cast<size_t>(lag)] = sum > 0 ? d[static_cast<size_t>(lag)] * lag / sum : 1.0;
    }
    int32_t best = -1;
    for (int32_t lag = minLag; lag < maxLag; ++lag) {
        // Takes the first dip, not the deepest, since multiples of the period dip as well, and
        // then walks down to its bottom.
        if (c[static_cast<size_t>(lag)] < 0.15) {
            while (lag + 1 < maxLag && c[static_cast<size_t>(lag + 1)] < c[static_cast<size_t>(lag)]) ++lag;
            best = lag;
            break;
        }
    }
    if (best < 0) return 0.0;
    const double a = c[static_cast<size_t>(best - 1)], b = c[static_cast<size_t>(best)],
                 e = c[static_cast<size_t>(best + 1)];
    const double den = a - 2 * b + e;
    // Vertex of the parabola through the three points: 0.2, 0.1 and 0.1 give a shift of 0.5.
    const double shift = den != 0 ? 0.5 * (a - e) / den : 0.0;
    return rate / (best + shift);
}

bool NearestTone(double frequency, double standard, int32_t* key, int32_t* cents, std::string* name) {
    if (!(frequency > 0) || !(standard > 0)) return false;
    static const char* const kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    const double semis = 69.0 + 12.0 * std::log2(frequency / standard);
    const int32_t k = static_cast<int32_t>(std::lround(semis));
    if (key) *key = k;
    if (cents) *cents = static_cast<int32_t>(std::lround((semis - k) * 100.0));
    if (name) {
        // Rounds down below zero too: key 60 is octave 4, key -1 is octave -2.
        const int32_t octave = (k >= 0 ? k / 12 : (k - 11) / 12) - 1;
        *name = std::string(kNames[((k % 12) + 12) % 12]) + std::to_string(octave);
    }
    return true;
}

void FormatNoteName(std::string* out, double frequency, double standard, uint32_t, int32_t* cents) {
    std::string name;
    // NearestTone leaves its outputs alone when it fails, so they are cleared here.
    if (!NearestTone(frequency, standard, nullptr, cents, &name)) {
        if (out) out->clear();
        if (cents) *cents = 0;
        return;
    }
    if (out) *out = name;
}

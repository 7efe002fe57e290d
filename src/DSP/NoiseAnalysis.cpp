// Noise-print analysis: averaged magnitude spectrum and polyphase noise print.
#include "DSP/NoiseAnalysis.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "DSP/FftServices.h"

// Turns sample values into noise spectra by summing the spectra of overlapping frames. The
// transform works in place, so a frame needs n + 2 floats, and the power holds n / 2 + 1 bins. The
// spectrum analysis adds magnitudes to the caller's buffer: a first pass clears it and leaves the
// raw sum, a later pass adds its own and then scales. The noise print instead folds a long
// windowed low-pass into each n-point frame and averages power.
void FramePowerSpectrum(float* frame, int32_t n, float* power) {
    RealFft(frame, n);
    for (int32_t i = 0; i <= n / 2; ++i) power[i] = frame[2 * i] * frame[2 * i] + frame[2 * i + 1] * frame[2 * i + 1];
}

int32_t AnalyseNoiseSpectrumValues(const NoiseValueReader& read, int64_t first, int64_t count, int64_t total,
                                   const NoiseSpectrumSettings& s, float* buffer, float* spectrumMin,
                                   float* spectrumMax, bool* shortSample) {
    const int32_t n = s.n;
    if (!buffer || n < 16 || (n & (n - 1)) != 0) return 0;
    // For any n this comes out as total < n, so the flag tells that the sample cannot fill one
    // frame.
    if (shortSample) *shortSample = total < std::max(n, 2048) && (n == 2048 ? total < 2048 : total < n);
    const int32_t half = n / 2;
    if (s.firstPass) std::fill(buffer, buffer + half, 0.0f);
    int64_t hop, w, r;
    // w is the number of whole steps and r the values left over, which earn one more frame. With n
    // = 2048 and count = 5000 the default case gives w = 2, r = 904 and three frames; from w = 6
    // on the rest is dropped. Precision 1 drops it from w = 3 on.
    switch (s.analysePrecision) {
        case 1:
            hop = n / 2, w = 2 * count / n;
            r = w >= 3 ? 0 : count - w * (n / 2);
            break;
        case 2:
            hop = static_cast<int64_t>(n * 0.125), w = 8 * count / n;
            r = count - w * hop;
            break;
        default:
            hop = n, w = count / n;
            r = w >= 6 ? 0 : count - w * n;
            break;
    }
    const int64_t frames = w + (r != 0 ? 1 : 0);
    std::vector<float> frame(n + 2), power(half + 1);
    for (int64_t k = 0; k < frames; ++k) {
        const int64_t p = first + k * hop;
        std::fill(frame.begin(), frame.end(), 0.0f);
        if (p + n < total) {
            for (int32_t i = 0; i < n; ++i) frame[i] = read(p + i);
        } else {
            const int64_t rest = total - p;
            if (rest >= n) {
                for (int32_t i = 0; i < n; ++i) frame[i] = read(p + i);
            } else if (rest > 0) {
                for (int64_t i = 0; i < rest; ++i) frame[i] = read(p + i);
                // The short tail repeats periodically over the frame.
                for (int64_t i = 0; i < n; ++i)
                    for (int64_t j = i + rest; j < n; j += rest) frame[j] = frame[i];
            }
        }
        // The Hann window divides by n - 1, so it falls to 0 at both ends of the frame.
        if (s.accuracy == 2)
            for (int32_t l = 0; l < n; ++l) frame[l] *= 0.5f * (1.0f - std::cos(6.283185f * l / (n - 1)));
        FramePowerSpectrum(frame.data(), n, power.data());
        for (int32_t l = 0; l < half; ++l) buffer[l] += std::sqrt(power[l]);
    }
    for (int32_t l = 0; l < half; ++l) buffer[l] = std::max(buffer[l], 1.0f);
    if (!s.firstPass) {
        const int64_t d = s.channels == 3 ? 2 * w : w;
        for (int32_t l = 0; l < half; ++l) {
            // With w = 0 the span was shorter than one step, so the sum is left undivided instead
            // of dividing by zero.
            if (w != 0) buffer[l] /= static_cast<float>(d);
            buffer[l] = buffer[l] / static_cast<float>(n) * 100.0f;
        }
        if (s.rangeFromAnalysis && spectrumMin && spectrumMax) {
            // Mode 1 starts a fresh range; any other mode widens the one already stored. The
            // lowest five bins are left out of both searches.
            float mx = s.mode == 1 ? 0.0f : *spectrumMax;
            for (int32_t l = 5; l < half; ++l) mx = std::max(mx, buffer[l]);
            float mn = s.mode == 1 ? mx : *spectrumMin;
            for (int32_t l = 5; l < half; ++l) mn = std::min(mn, buffer[l]);
            *spectrumMin = mn;
            *spectrumMax = mx;
        }
    }
    return static_cast<int32_t>(w);
}

bool AnalyseNoisePrintValues(const NoiseValueReader& read, int64_t length, int32_t n, int32_t precision, float* out) {
    if (!out || n < 16 || (n & (n - 1)) != 0) return false;
    // Cuts the length to whole half frames: n = 2048 and length 5000 give 4096.
    if (length >= n) length = (n / 2) * (length / (n / 2));
    int32_t L, t;
    switch (precision) {
        case 2:
        case 8: L = 4 * n, t = static_cast<int32_t>((4 * n + 1) * 0.125); break;
        case 3: L = n, t = static_cast<int32_t>((n + 1) * 0.33333334f); break;
        case 4: L = n - 1, t = static_cast<int32_t>(n * 0.25); break;
        case 7: L = 4 * n, t = static_cast<int32_t>((4 * n + 1) * 0.14285715f); break;
        case 10: L = static_cast<int32_t>(1.5 * n - 1), t = static_cast<int32_t>((L + 1) * 0.5); break;
        default: return false;
    }
    // The filter has 2H + 1 taps, an odd number, so it is symmetric about its middle: L = 8192
    // gives H = 4095 and 8191 taps.
    const int32_t H = (L - 1) / 2;
    std::vector<float> taps(2 * H + 1);
    const float pi = 3.14159f;
    for (int32_t i = -H; i <= H; ++i) {
        const float ham = 0.54f + 0.46f * std::cos(pi * static_cast<float>(i) / static_cast<float>(H));
        const float sinc = i == 0 ? 1.0f : n * std::sin(pi * i / n) / (pi * i);
        taps[i + H] = ham * sinc;
    }
    double sum = 0.0;
    for (float v : taps) sum += v;
    if (sum > 0.0)
        for (float& v : taps) v = static_cast<float>(v * 2.0 / sum);
    const int32_t ringLength = 4 * L;
    std::vector<float> ring(ringLength, 0.0f), frame(n + 2), power(n / 2 + 2);
    std::vector<double> acc(n / 2, 0.0);
    int64_t taken = 0, writeAt = 0, a = -H, steps = 0, divisor = 0, end = length;
    bool inputDone = false;
    while (true) {
        const int64_t want = steps == 0 ? 1 : t;
        int64_t got = 0;
        while (got < want && !inputDone) {
            if (taken >= length - 1) {
                inputDone = true;
                end = taken;
                break;
            }
            ring[writeAt % ringLength] = read(taken);
            ++writeAt, ++taken, ++got;
        }
        // Once the window's centre has passed position 0, zeros stand in for used-up input, so the
        // last values still slide through the whole filter.
        if (a > 0)
            for (; got < want; ++got) ring[writeAt++ % ringLength] = 0.0f;
        // The most recent 2H + 1 values, each in the slot of its absolute position.
        std::fill(frame.begin(), frame.end(), 0.0f);
        const int64_t start = writeAt - (2 * H + 1);
        for (int32_t k = 0; k <= 2 * H; ++k) {
            const int64_t pos = start + k;
            if (pos < 0) continue;
            // Taps n positions apart fall into the same slot, which folds the long window into one
            // frame.
            frame[((pos % n) + n) % n] += ring[pos % ringLength] * taps[k];
        }
        FramePowerSpectrum(frame.data(), n, power.data());
        for (int32_t l = 0; l < n / 2; ++l) acc[l] += power[l];
        ++steps;
        // Fixed when the input is nearly used up; the later steps that push the tail through add
        // power without raising the divisor.
        if (divisor == 0 && taken > length - 3) divisor = steps;
        a += t;
        if (!(a < L / 2 + end)) break;
    }
    if (divisor > 0)
        for (int32_t l = 0; l < n / 2; ++l) out[l] = static_cast<float>(std::sqrt(3.0 * acc[l] / divisor));
    return true;
}

// Checks of what a stretch, pitch shift or resampling wrote into a sound file:
// the file read back as floats (every channel), the frequency of a stretch of one
// channel from its rising zero crossings, the RMS of a stretch, and the material
// the tests start from (sox tones, mono or stereo, at a given rate).
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "EndToEndSupport.h"
#include "TestSupport.h"

namespace qortest {

// The frequency of channel `ch` over frames [from, to) from its rising zero
// crossings, each placed between its two samples by linear interpolation.
inline double CrossingsHz(const WavData& w, int ch, int64_t from, int64_t to) {
    double first = -1, last = -1;
    int crossings = 0;
    for (int64_t i = std::max<int64_t>(from, 0) + 1; i < std::min(to, w.frames); ++i) {
        const double a = w.At(i - 1, ch), b = w.At(i, ch);
        if (a < 0 && b >= 0) {
            const double t = (i - 1) + a / (a - b);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) * static_cast<double>(w.rate) / (last - first) : 0.0;
}

// RMS of channel `ch` over frames [from, to).
inline double RmsOf(const WavData& w, int ch, int64_t from, int64_t to) {
    double s = 0;
    int64_t n = 0;
    for (int64_t i = std::max<int64_t>(from, 0); i < std::min(to, w.frames); ++i, ++n) s += double(w.At(i, ch)) * w.At(i, ch);
    return n ? std::sqrt(s / n) : 0.0;
}

// The bytes of a WAV file's "data" chunk (the samples as stored), empty when it has none.
inline std::string DataChunk(const std::string& wav) {
    for (size_t at = 12; at + 8 <= wav.size();) {
        const auto* b = reinterpret_cast<const unsigned char*>(wav.data() + at + 4);
        const size_t n = b[0] | b[1] << 8 | b[2] << 16 | static_cast<size_t>(b[3]) << 24;
        if (wav.compare(at, 4, "data") == 0) return wav.substr(at + 8, n);
        at += 8 + n + (n & 1);
    }
    return {};
}

// A 16-bit sine file made by sox: `seconds` of `hz` at `rate`, `channels` channels,
// amplitude 0.5; with `hz2` > 0, `seconds` more of `hz2` follow.
inline bool MakeTones(const std::string& out, int rate, int channels, double seconds, double hz, double hz2 = 0) {
    auto part = [&](const std::string& f, double freq) {
        return Sox("-D -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 " + Quote(f) +
                   " synth " + std::to_string(seconds) + " sine " + std::to_string(freq) + " vol 0.5");
    };
    if (hz2 <= 0) return part(out, hz);
    return part(out + ".a.wav", hz) && part(out + ".b.wav", hz2) &&
           Sox("-D " + Quote(out + ".a.wav") + " " + Quote(out + ".b.wav") + " " + Quote(out));
}

}  // namespace qortest

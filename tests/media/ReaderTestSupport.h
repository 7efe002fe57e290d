// Helpers of the reader tests: decodes of the independent decoders (sox, ffmpeg),
// reads through a reader in pieces and at random frames, and an RMS comparison
// after one alignment for the lossy codecs.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "engine/files/AudioReader2.h"
#include "platform/os/files/Path.h"

namespace qortest {

inline std::vector<int16_t> Decode16(const std::string& command) {
    const std::string raw = Shell(command);
    std::vector<int16_t> v(raw.size() / 2);
    if (!v.empty()) std::memcpy(v.data(), raw.data(), v.size() * 2);
    return v;
}
inline std::vector<int16_t> SoxDecode16(const std::string& path) {
    return Decode16("sox " + Quote(path) + " -t raw -e signed-integer -b 16 -L - 2>/dev/null");
}
inline std::vector<int16_t> FfmpegDecode16(const std::string& path) {
    return Decode16("ffmpeg -v error -i " + Quote(path) + " -f s16le -c:a pcm_s16le - 2>/dev/null");
}
inline std::vector<float> SoxDecodeFloat(const std::string& path) {
    const std::string raw = Shell("sox " + Quote(path) + " -t raw -e floating-point -b 32 -L - 2>/dev/null");
    std::vector<float> v(raw.size() / 4);
    if (!v.empty()) std::memcpy(v.data(), raw.data(), v.size() * 4);
    return v;
}
inline bool RunTool(const std::string& cmd) {
    const std::string out = Shell(cmd + " 2>&1; echo \"rc=$?\"");
    const bool ok = out.size() >= 5 && out.compare(out.size() - 5, 5, "rc=0\n") == 0;
    if (!ok) ADD_FAILURE() << cmd << "\n" << out;
    return ok;
}
inline std::string Win(const std::string& local) { return plat::os::ToWindowsPath(local); }

// Every value the reader delivers from frame 0 on, read in pieces of `piece` frames.
template <typename T>
std::vector<T> ReadAllFrames(AudioReader2& r, int channels, int64_t frames, int64_t piece) {
    std::vector<T> out(static_cast<size_t>(frames * channels));
    for (int64_t f = 0; f < frames; f += piece) {
        const int64_t n = std::min(piece, frames - f);
        int32_t bytes = static_cast<int32_t>(n * channels * sizeof(T));
        EXPECT_EQ(r.Read(f, out.data() + f * channels, &bytes, 0), READER_S_OK) << "frame " << f;
    }
    return out;
}

// Reads 50 random runs and answers the largest difference from `expected` (by
// value index), with the frame of the largest.
template <typename T>
double RandomReadsDiffer(AudioReader2& r, int channels, const std::vector<T>& expected, int64_t* where, unsigned seed = 7) {
    std::mt19937 rng(seed);
    const int64_t frames = static_cast<int64_t>(expected.size()) / channels;
    double worst = 0;
    for (int i = 0; i < 50; ++i) {
        const int64_t first = std::uniform_int_distribution<int64_t>(0, frames - 1)(rng);
        const int64_t n = std::min<int64_t>(std::uniform_int_distribution<int64_t>(1, 3000)(rng), frames - first);
        std::vector<T> got(static_cast<size_t>(n * channels));
        int32_t bytes = static_cast<int32_t>(got.size() * sizeof(T));
        EXPECT_EQ(r.Read(first, got.data(), &bytes, 0), READER_S_OK);
        for (int64_t k = 0; k < n * channels; ++k) {
            const double d = std::fabs(static_cast<double>(got[k]) - static_cast<double>(expected[first * channels + k]));
            if (d > worst) {
                worst = d;
                if (where) *where = first + k / channels;
            }
        }
    }
    return worst;
}

// The RMS of the difference (dBFS of 16-bit full scale) after one alignment of `ours`
// against `ref` (the lag within +-lagRange frames that fits a window best), over all
// frames both hold.
inline double AlignedRmsDb(const std::vector<int16_t>& ours, const std::vector<int16_t>& ref, int channels,
                           int lagRange, int* bestLag) {
    const int64_t a = static_cast<int64_t>(ours.size()) / channels, b = static_cast<int64_t>(ref.size()) / channels;
    const int16_t* o = ours.data();
    const int16_t* r = ref.data();
    auto rms = [&](int lag, int64_t from, int64_t to) {
        const int64_t first = std::max<int64_t>(from, -lag), end = std::min({a, to, b - lag});
        if (end <= first) return 1e30;
        const size_t n = static_cast<size_t>((end - first) * channels);
        return numeric::DiffEnergy(o + first * channels, 1, r + (first + lag) * channels, 1, n, 1.0 / 32768.0) /
               static_cast<double>(n);
    };
    int lag = 0;
    double best = 1e30;
    for (int l = -lagRange; l <= lagRange; ++l) {
        const double e = rms(l, lagRange, lagRange + 4096);
        if (e < best) best = e, lag = l;
    }
    if (bestLag) *bestLag = lag;
    return 10 * std::log10(rms(lag, 0, a) + 1e-20);
}

}  // namespace qortest

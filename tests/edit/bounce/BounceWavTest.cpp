// The bounce result file and the undithered sample converters: 16 and 24-bit values
// rounded to nearest (ties to even) and clipped, for values on rounding ties, at and
// past the clip limits, for infinities and for NaN (silence), in blocks of every
// length a vector loop can leave over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

#include "TestSupport.h"
#include "audio/devices/Converters.h"
#include "edit/bounce/BounceWav.h"
#include "platform/os/files/Path.h"

namespace {

std::vector<float> EdgeValues() {
    std::vector<float> v = {0.0f, -0.0f, 1.0f, -1.0f, 0.999999f, -0.999999f, 1.5f, -1.5f, 100.0f, -100.0f,
                            std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::denorm_min(), 1e-30f, -1e-30f, 1e35f, -1e35f,
                            std::numeric_limits<float>::quiet_NaN()};
    // Halfway between two steps of 16 and of 24 bits (ties go to the even step),
    // and just beside them.
    for (double scale : {32768.0, 8388608.0})
        for (int k : {-32769, -8388609, -8388608, -5, -3, -1, 0, 1, 2, 3, 5, 32767, 8388607}) {
            const double tie = (k + 0.5) / scale;
            v.push_back(static_cast<float>(tie));
            v.push_back(std::nextafter(static_cast<float>(tie), 2.0f));
            v.push_back(std::nextafter(static_cast<float>(tie), -2.0f));
        }
    // A sweep over the whole range and somewhat past it.
    for (int i = -70000; i <= 70000; ++i) v.push_back(static_cast<float>(i) * 1.6e-5f);
    return v;
}

std::vector<uint8_t> WrittenData(const std::string& dir, int bits, const std::vector<float>& values) {
    const std::string path = plat::os::ToWindowsPath(dir + "out" + std::to_string(bits) + ".wav");
    WavSink sink;
    EXPECT_TRUE(sink.Open(path, 2, 48000, bits, false));
    // In blocks of several sizes, as the bounce hands them over.
    size_t at = 0;
    for (int32_t n = 1; at < values.size(); n = n * 3 + 1) {
        const int32_t count = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(n), values.size() - at));
        EXPECT_TRUE(sink.WriteFloats(values.data() + at, count));
        at += static_cast<size_t>(count);
    }
    EXPECT_TRUE(sink.Finish());
    std::ifstream f(plat::os::ToLocalPath(path), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return bytes.size() >= 44 ? std::vector<uint8_t>(bytes.begin() + 44, bytes.end()) : std::vector<uint8_t>();
}

// The value a sample must have: x x 2^(bits-1) rounded to nearest in double, clipped;
// NaN gives 0.
std::vector<uint8_t> Reference(const std::vector<float>& values, int bits) {
    const double scale = bits == 16 ? 32768.0 : 8388608.0;
    const size_t step = static_cast<size_t>(bits / 8);
    std::vector<uint8_t> want(step * values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        int32_t w = 0;
        if (!std::isnan(values[i]))
            w = static_cast<int32_t>(std::clamp(std::nearbyint(values[i] * scale), -scale, scale - 1));
        for (size_t b = 0; b < step; ++b) want[step * i + b] = static_cast<uint8_t>(static_cast<uint32_t>(w) >> (8 * b));
    }
    return want;
}

}  // namespace

TEST(BounceWav, IntegerWritersAndConvertersRoundToNearestAndClip) {
    qortest::ScratchDir dir;
    std::vector<float> values = EdgeValues();
    if (values.size() % 2) values.push_back(0.25f);  // whole stereo frames
    const int32_t n = static_cast<int32_t>(values.size());

    std::vector<int16_t> shorts(values.size());
    FloatToShortDither(shorts.data(), values.data(), n, nullptr, nullptr);
    std::vector<uint8_t> converted16(2 * values.size());
    std::memcpy(converted16.data(), shorts.data(), converted16.size());
    std::vector<uint8_t> converted24(3 * values.size());
    ConvertFloatBlockForOutput(converted24.data(), values.data(), 0, 0, n, nullptr, nullptr, 0);

    for (const auto& [bits, converted] : {std::pair{16, converted16}, std::pair{24, converted24}}) {
        const std::vector<uint8_t> want = Reference(values, bits);
        const std::vector<uint8_t> got = WrittenData(dir.Path(), bits, values);
        ASSERT_EQ(got.size(), want.size()) << bits << " bits";
        const size_t step = static_cast<size_t>(bits / 8);
        for (size_t i = 0; i < values.size(); ++i) {
            ASSERT_EQ(std::memcmp(got.data() + step * i, want.data() + step * i, step), 0)
                << bits << " bits written, value " << i << " = " << values[i];
            ASSERT_EQ(std::memcmp(converted.data() + step * i, want.data() + step * i, step), 0)
                << bits << " bits converted, value " << i << " = " << values[i];
        }
    }
    // A converted block writes no byte past its end.
    for (int32_t count = 1; count <= 9; ++count) {
        std::vector<uint8_t> bytes(3 * 9 + 4, 0xAB);
        ConvertFloatBlockForOutput(bytes.data(), values.data(), 0, 0, count, nullptr, nullptr, 0);
        for (size_t k = 3 * static_cast<size_t>(count); k < bytes.size(); ++k) ASSERT_EQ(bytes[k], 0xAB) << count;
        std::vector<int16_t> s16(12, 0x5A5A);
        FloatToShortDither(s16.data(), values.data(), count, nullptr, nullptr);
        for (size_t k = static_cast<size_t>(count); k < s16.size(); ++k) ASSERT_EQ(s16[k], 0x5A5A) << count;
    }
}

// The vectorised mix kernels give what the plain one-value-at-a-time loops give:
// the 16-bit saturating add (with its clip counts per channel), the 16-bit to
// float source conversion and the float stereo pan, for buffers apart, in place
// and overlapping.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "audio/kernels/MixKernels.h"
#include "audio/render/ObjectRender.h"
#include "audio/kernels/PanLaws.h"
#include "audio/render/RenderGlobals.h"

namespace {

std::vector<int16_t> Loud16(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<int16_t> v(n);
    for (int16_t& x : v) x = static_cast<int16_t>(static_cast<int32_t>(rng() % 65536) - 32768);
    return v;
}

TEST(MixKernels, SaturatingAddMatchesThePlainLoopAndCountsEveryClamp) {
    // Counts: odd, a vector's width, more, and enough for the clamp counters to be
    // gathered between groups; offsets: apart, and the
    // source overlapping the target from below and above.
    for (int32_t count : {1, 7, 16, 1023, 262151}) {
        for (int32_t shift : {0, 1, -1}) {
            SCOPED_TRACE("count " + std::to_string(count) + ", shift " + std::to_string(shift));
            std::vector<int16_t> buffer = Loud16(static_cast<size_t>(count) * 3, static_cast<uint32_t>(count));
            std::vector<int16_t> expected = buffer;
            const size_t t = static_cast<size_t>(count), s = shift == 0 ? 0 : static_cast<size_t>(count + shift);
            int32_t left = 0, right = 0;
            for (int32_t i = 0; i < count; ++i) {
                const int32_t v = int32_t{expected[t + static_cast<size_t>(i)]} + expected[s + static_cast<size_t>(i)];
                if (v > 32767 || v < -32768) ++((i & 1) ? right : left);
                expected[t + static_cast<size_t>(i)] = static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
            }
            ResetClipCounters();
            AddSaturate16(buffer.data() + t, buffer.data() + s, count);
            EXPECT_EQ(buffer, expected);
            EXPECT_EQ(GetClipCounters().left.load(), left);
            EXPECT_EQ(GetClipCounters().right.load(), right);
            EXPECT_GT(left + right, count > 7 ? 0 : -1);
        }
    }
    ResetClipCounters();
}

TEST(MixKernels, SixteenBitSourceToFloatAndStereoPanMatchThePlainLoops) {
    const int32_t saved = EngineSampleFormat.load();
    EngineSampleFormat = kEngineFormatFloat;
    const int32_t frames = 515;
    const std::vector<int16_t> raw = Loud16(2 * frames, 3);
    std::vector<float> converted(2 * frames);
    ConvertSourceSamples(converted.data(), raw.data(), 2 * frames, 2, 1, 0);
    for (size_t i = 0; i < raw.size(); ++i) ASSERT_EQ(converted[i], raw[i] * (1.0f / 32768.0f)) << i;
    // Widened in place: the raw values read to the end of the float buffer.
    std::vector<float> widened(2 * frames);
    uint8_t* end = reinterpret_cast<uint8_t*>(widened.data()) + 2 * raw.size();
    std::memcpy(end, raw.data(), 2 * raw.size());
    ConvertSourceSamples(widened.data(), end, 2 * frames, 2, 1, 0);
    EXPECT_EQ(widened, converted);

    // Pans off the centre, and the centre (unity on both sides, a plain copy or sum);
    // into another buffer (added or copied, at an odd frame offset) and in place.
    for (int32_t pan : {9000, 0, -32768}) {
        for (int32_t copy : {0, 1}) {
            SCOPED_TRACE("pan " + std::to_string(pan) + ", copy " + std::to_string(copy));
            double gl = 0, gr = 0;
            TrackPanGains(pan, 0, &gl, &gr);
            std::vector<float> target(2 * frames + 2, 0.25f), inPlace = converted;
            StaticPan(target.data(), 2, converted.data(), 0, 2 * frames, pan, 0, copy, 0);
            StaticPan(inPlace.data(), 0, inPlace.data(), 0, 2 * frames, pan, 0, copy, 0);
            ASSERT_EQ(target[0], 0.25f);
            ASSERT_EQ(target[1], 0.25f);
            for (int32_t k = 0; k < frames; ++k)
                for (int c = 0; c < 2; ++c) {
                    const float g = static_cast<float>(c ? gr : gl);
                    const size_t i = static_cast<size_t>(2 * k + c);
                    ASSERT_EQ(target[i + 2], copy ? g * converted[i] : 0.25f + g * converted[i]) << i;
                    ASSERT_EQ(inPlace[i], g * converted[i]) << i;
                }
        }
    }
    EngineSampleFormat = saved;
}

// Sources added in one pass give the sums of one MixBuffer a source in turn, value
// for value, for every number of sources (the grouping of four and the rest); the
// values are mixed in size so that another order of the additions would round apart.
TEST(MixKernels, SourcesAddedInOnePassSumInTheOrderGiven) {
    const int32_t saved = EngineSampleFormat.load();
    EngineSampleFormat = kEngineFormatFloat;
    const int32_t frames = 1031;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<std::vector<float>> tracks(9, std::vector<float>(2 * frames));
    for (size_t k = 0; k < tracks.size(); ++k)
        for (float& x : tracks[k]) x = unit(rng) * (k % 3 == 0 ? 3e4f : k % 3 == 1 ? 1.0f : 3e-4f);
    std::vector<float> start(2 * frames);
    for (float& x : start) x = unit(rng);
    bool orderShows = false;
    for (int32_t count = 0; count <= 9; ++count) {
        SCOPED_TRACE(std::to_string(count) + " sources");
        std::vector<float> want = start, got = start, reversed = start;
        std::vector<const float*> sources;
        for (int32_t k = 0; k < count; ++k) {
            MixBuffer(want.data(), tracks[static_cast<size_t>(k)].data(), 0, frames, 0, 0, 0xFFFF);
            MixBuffer(reversed.data(), tracks[static_cast<size_t>(count - 1 - k)].data(), 0, frames, 0, 0, 0xFFFF);
            sources.push_back(tracks[static_cast<size_t>(k)].data());
        }
        AddFloatSourcesInOrder(got.data(), sources.data(), count, 2 * frames);
        for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << i;
        orderShows = orderShows || reversed != want;
    }
    EXPECT_TRUE(orderShows) << "the material cannot tell one order of the additions from another";
    EngineSampleFormat = saved;
}

}  // namespace

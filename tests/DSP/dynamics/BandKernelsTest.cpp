// The advanced dynamics, multiband dynamics and stereo enhancer kernels through
// their bridges and the effects the factory makes: the limiter's ceiling and
// look-ahead, band splits that add up to the delayed input, the enhancer's delay.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "DSP/DspBridgesFixture.h"
#include "AudioEffects/effects/DynamicsEffects.h"
#include "DSP/BandKernelsSupport.h"
#include "DSP/bridge/DSPA_AEC_Interface.h"
#include "DSP/dynamics/DSPA_DynamicsKernels.h"
#include "DSP/dynamics/DSPA_StereoEnhancer.h"
#include "TestSupport.h"
#include "engine/memory/GlobalInfo.h"

namespace {

class BandKernels : public DspBridgesFixture {
protected:
    CAudioEffect* Make(int32_t id) {
        CAudioEffect* fx = CreateEffect(id, nullptr);
        EXPECT_NE(fx, nullptr);
        return fx;
    }
    qortest::CrashLogCapture log;
};

std::vector<float> Noise(size_t frames, float level, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-level, level);
    std::vector<float> v(2 * frames);
    for (float& x : v) x = bandtest::Q16(u(rng));
    return v;
}

}  // namespace

TEST(LookaheadGainLine, RampsDownBeforeTheDemandAndRisesByTheStep) {
    LookaheadGainLine line;
    line.Reset(4, 1.0f, 0.25f);
    std::vector<float> g;
    const float demand[] = {1, 1, 1, 1, 1, 1, 0.5f, 1, 1, 1, 1, 1, 1, 1, 1};
    for (float d : demand) {
        line.Push(d);
        g.push_back(line.Pop());
    }
    // Frame 6 leaves at output step 10 with 0.5; the four frames before it ramp down.
    const float expected[] = {1, 1, 1, 1, 1, 1, 0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.75f, 1, 1, 1};
    for (size_t i = 0; i < g.size(); ++i) EXPECT_NEAR(g[i], expected[i], 1e-6f) << i;
}

TEST_F(BandKernels, LimiterHoldsItsCeilingAndLowersTheGainBeforeTheTransient) {
    struct Case {
        bool isFloat;
        int32_t block;
        float ceilingDb;
    };
    for (const Case c : {Case{false, 1024, -6.0f}, Case{true, 1000, -1.0f}, Case{false, 4096, -3.0f}}) {
        CAudioEffect* fx = Make(237);
        ASSERT_NE(fx, nullptr);
        fx->SetParameterValue(10, c.ceilingDb, false, true);
        const int32_t D = fx->GetLatency();
        // time mode 2, attack 20 ms, release 50 ms at 44.1 kHz: 2 x 882 + 100.
        ASSERT_EQ(D, 1864);
        // Quiet noise, then a loud part from frame 6000 to 9000, then quiet again.
        std::vector<float> in = Noise(20000, 0.03f, 7);
        for (size_t t = 6000; t < 9000; ++t) in[2 * t] = in[2 * t + 1] = bandtest::Q16(t % 40 < 20 ? 0.95f : -0.95f);
        const std::vector<float> out = bandtest::Play(fx, in, c.block, c.isFloat, 2000);
        ASSERT_GE(out.size(), in.size() + 2 * static_cast<size_t>(D));
        const float ceiling = std::pow(10.0f, c.ceilingDb / 20.0f) * 32767.0f / 32768.0f;
        for (size_t i = 0; i < out.size(); ++i) ASSERT_LE(std::fabs(out[i]), ceiling + 1.0f / 32768.0f) << i;
        // The output is the input delayed by the reported latency, untouched where it is quiet.
        for (size_t i = 0; i < 2 * (6000 - static_cast<size_t>(D) - 10); ++i)
            ASSERT_NEAR(out[i + 2 * D], in[i], 1.0f / 32768.0f) << i;
        for (size_t i = 2 * 13000; i < in.size(); ++i) ASSERT_NEAR(out[i + 2 * D], in[i], 1.0f / 32768.0f) << i;
        // The gain is already down on the quiet frames before the loud part: ten frames
        // before it, it has ramped nearly all the way to what the loud part needs.
        const float r = ceiling / 0.95f, ramp = r + (1.0f - r) * 11.0f / static_cast<float>(D + 1);
        for (size_t t = 5990; t < 6000; ++t) {
            const float x = std::fabs(in[2 * t]), y = std::fabs(out[2 * (t + D)]);
            EXPECT_LE(y, x * ramp + 1.0f / 32768.0f) << t;
            EXPECT_GE(y, x * r * 0.99f - 2.0f / 32768.0f) << t;
        }
        fx->Release();
    }
}

// A ceiling set while playing is taken at the next block: every frame that entered
// after it leaves below the new ceiling, and the quiet part before the change is
// still the delayed input.
TEST_F(BandKernels, LimiterTakesANewCeilingWhilePlaying) {
    constexpr int32_t kBlock = 2048, kChangeAt = 6;
    std::vector<float> in = Noise(30000, 0.03f, 11);
    for (size_t t = 8000; t < in.size() / 2; ++t) in[2 * t] = in[2 * t + 1] = bandtest::Q16(t % 40 < 20 ? 0.95f : -0.95f);
    CAudioEffect* fx = Make(237);
    ASSERT_NE(fx, nullptr);
    fx->SetParameterValue(10, -1.0f, false, true);
    const size_t D = static_cast<size_t>(fx->GetLatency());
    std::vector<float> out;
    ASSERT_NO_FATAL_FAILURE(bandtest::PlayFloatBlocks(fx, in, kBlock, in.size() + 2 * D, &out, [&](int32_t block) {
        if (block == kChangeAt) fx->SetParameterValue(10, -9.0f, false, true);
    }));
    fx->Release();
    const float oldCeiling = std::pow(10.0f, -1.0f / 20.0f), newCeiling = std::pow(10.0f, -9.0f / 20.0f);
    for (size_t t = 0; t < in.size() / 2; ++t)
        for (size_t c = 0; c < 2; ++c) {
            const float y = std::fabs(out[2 * (t + D) + c]);
            if (t >= static_cast<size_t>(kChangeAt) * kBlock) {
                ASSERT_LE(y, newCeiling + 1.0f / 32768.0f) << t;
            } else {
                ASSERT_LE(y, oldCeiling + 1.0f / 32768.0f) << t;
                if (t + D + 10 < 8000) {
                    ASSERT_NEAR(out[2 * (t + D) + c], in[2 * t + c], 1.0f / 32768.0f) << t;
                }
            }
        }
    // The loud part before the change still reaches the old ceiling.
    float before = 0;
    for (size_t t = 9000; t + D < static_cast<size_t>(kChangeAt) * kBlock; ++t) before = std::max(before, std::fabs(out[2 * (t + D)]));
    EXPECT_GT(before, newCeiling * 1.5f);
}

// The multiband engine reads its bands ahead of the block from its rings: the
// bands of a split with the band dynamics off add up to the input in place.
TEST_F(BandKernels, MultibandSplitWithDynamicsOffAddsUpToTheInputInPlace) {
    struct Case {
        int32_t filterType;  // 1 two bands, 2 three, 3 four, 4 one
        bool isFloat;
        int32_t block;
    };
    for (const Case c : {Case{3, false, 2048}, Case{3, true, 1000}, Case{2, true, 2048}, Case{1, false, 512},
                         Case{4, true, 2048}, Case{2, false, 4096}}) {
        CAudioEffect* fx = Make(234);
        ASSERT_NE(fx, nullptr);
        fx->SetParameterValue(6, static_cast<float>(c.filterType), false, true);
        for (int n = 0; n < 4; ++n) fx->SetParameterValue(22 + 8 * n, 0.0f, false, true);  // band dynamics off
        const std::vector<float> in = Noise(16000, 0.4f, 3);
        const std::vector<float> out = bandtest::Play(fx, in, c.block, c.isFloat, 2048);
        ASSERT_GE(out.size(), in.size());
        const float tolerance = c.isFloat ? 2e-5f : 1.0f / 32768.0f;
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_NEAR(out[i], in[i], tolerance) << "type " << c.filterType << " value " << i;
        fx->Release();
    }
}

TEST_F(BandKernels, MultibandLimitsTheLoudBandOnly) {
    CAudioEffect* fx = Make(234);
    ASSERT_NE(fx, nullptr);
    fx->SetParameterValue(6, 1.0f, false, true);  // two bands split at "freq1" (700 Hz)
    for (int n = 0; n < 4; ++n) {
        fx->SetParameterValue(22 + 8 * n, 3.0f, false, true);  // limiter
        fx->SetParameterValue(16 + 8 * n, -20.0f, false, true);
    }
    // A loud 100 Hz tone in the low band is held near -20 dB; a quiet 5 kHz tone
    // in the high band stays below the limit and passes unchanged.
    constexpr double kPi = 3.14159265358979;
    std::vector<float> low(2 * 30000), high(2 * 30000), in(2 * 30000);
    for (size_t t = 0; t < 30000; ++t) {
        low[2 * t] = low[2 * t + 1] = static_cast<float>(0.5 * std::sin(2 * kPi * 100 * t / 44100.0));
        high[2 * t] = high[2 * t + 1] = static_cast<float>(0.05 * std::sin(2 * kPi * 5000 * t / 44100.0));
        in[2 * t] = in[2 * t + 1] = low[2 * t] + high[2 * t];
    }
    const std::vector<float> out = bandtest::Play(fx, in, 2048, true, 0);
    fx->Release();
    // The output minus the high tone is the limited low band.
    float peak = 0, rest = 0;
    for (size_t t = 20000; t < 30000; ++t) {
        peak = std::max(peak, std::fabs(out[2 * t]));
        rest = std::max(rest, std::fabs(out[2 * t] - high[2 * t]));
    }
    EXPECT_LT(rest, 0.15f);
    EXPECT_GT(rest, 0.05f);
    EXPECT_GT(peak, 0.1f);
}

TEST_F(BandKernels, StereoEnhancerAtNeutralSettingsPassesTheInputInPlace) {
    struct Case {
        bool bands;
        bool isFloat;
        int32_t block;
    };
    for (const Case c : {Case{false, false, 2048}, Case{true, false, 1000}, Case{true, true, 4096}}) {
        CAudioEffect* fx = Make(235);
        ASSERT_NE(fx, nullptr);
        fx->SetParameterValue(7, c.bands ? 1.0f : 0.0f, false, true);
        ASSERT_EQ(fx->GetLatency(), 6144);
        std::vector<float> in = Noise(12000, 0.5f, 5);
        for (size_t t = 0; t < 12000; ++t) in[2 * t + 1] *= 0.5f;  // different sides
        const std::vector<float> out = bandtest::Play(fx, in, c.block, c.isFloat, 4096);
        ASSERT_GE(out.size(), in.size());
        const float tolerance = c.isFloat ? 2e-5f : 1.0f / 32768.0f;
        for (size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(out[i], in[i], tolerance) << c.bands << " " << i;
        fx->Release();
    }
}

TEST_F(BandKernels, StereoEnhancerNarrowsToMonoAndPansWithinItsBand) {
    CAudioEffect* fx = Make(235);
    ASSERT_NE(fx, nullptr);
    fx->SetParameterValue(13, 0.0f, false, true);  // middle band (the whole signal): width 0
    const std::vector<float> in = Noise(8000, 0.3f, 9);
    const std::vector<float> out = bandtest::Play(fx, in, 2048, true, 0);
    for (size_t t = 0; t < 8000; ++t) ASSERT_NEAR(out[2 * t], out[2 * t + 1], 1e-6f) << t;
    fx->Release();
}

// The band settings are read at every block: a gain set while playing works from the
// next block on.
TEST_F(BandKernels, StereoEnhancerTakesChangesWhilePlaying) {
    const std::vector<float> in = Noise(30000, 0.2f, 13);
    constexpr int32_t kBlock = 2048, kChangeAt = 8;
    auto run = [&](bool change) {
        CAudioEffect* fx = Make(235);
        std::vector<float> out;
        if (!fx) return out;
        fx->SetParameterValue(13, 0.0f, false, true);  // the whole signal narrowed to mono
        bandtest::PlayFloatBlocks(fx, in, kBlock, in.size(), &out, [&](int32_t block) {
            if (change && block == kChangeAt) fx->SetParameterValue(21, 6.0f, false, true);  // middle band +6 dB
        });
        fx->Release();
        return out;
    };
    const std::vector<float> steady = run(false), changed = run(true);
    ASSERT_GE(steady.size(), in.size());
    ASSERT_EQ(changed.size(), steady.size());
    const double gain = std::pow(10.0, 6.0 / 20.0);
    double narrowed = 0;
    for (size_t i = 0; i < steady.size(); ++i) {
        // The gain works from the block it was set before, in place.
        const double want = i >= static_cast<size_t>(2 * kChangeAt * kBlock) ? gain * steady[i] : steady[i];
        ASSERT_NEAR(changed[i], want, 1e-5) << i;
    }
    for (size_t i = 0; i < in.size(); ++i) {
        narrowed = std::max(narrowed, std::fabs(static_cast<double>(steady[i]) - in[i]));
    }
    EXPECT_GT(narrowed, 0.01);  // the width setting is heard
}

// A crossover change while playing (here "freq1") is designed anew at the next block:
// the change is reported until that block; the split runs on with the new filters
// (fresh filter histories where the new design meets the rings) and adds up again
// to the input in place.
TEST_F(BandKernels, StereoEnhancerDesignsAChangedCrossoverAtTheNextBlock) {
    const std::vector<float> in = Noise(40000, 0.3f, 17);
    constexpr int32_t kBlock = 2048, kChangeAt = 6;
    auto* fx = static_cast<CDspBridgeEffect*>(Make(235));
    ASSERT_NE(fx, nullptr);
    fx->SetParameterValue(7, 1.0f, false, true);  // three bands
    std::vector<float> out;
    ASSERT_NO_FATAL_FAILURE(bandtest::PlayFloatBlocks(
        fx, in, kBlock, in.size(), &out,
        [&](int32_t block) {
            if (block != kChangeAt) return;
            DSPA_Engine* e = static_cast<DSPA_BridgeBase*>(fx->GetBridge())->GetEngine();
            EXPECT_EQ(EnhancerFilterChanged(e), 0);
            fx->SetParameterValue(1, 1200.0f, false, true);
            EXPECT_EQ(EnhancerFilterChanged(e), 1);
        },
        [&](int32_t block) {
            if (block == kChangeAt)
                EXPECT_EQ(EnhancerFilterChanged(static_cast<DSPA_BridgeBase*>(fx->GetBridge())->GetEngine()), 0);
        }));
    fx->Release();
    for (size_t i = 0; i < in.size(); ++i) {
        const size_t t = i / 2;
        // The rings run up to 4500 frames and a block ahead of the output: the new
        // filters start within that stretch after the change.
        if (t >= static_cast<size_t>(kChangeAt) * kBlock && t < static_cast<size_t>(kChangeAt) * kBlock + 10000) continue;
        ASSERT_NEAR(out[i], in[i], 2e-5f) << "frame " << t;
    }
}

TEST_F(BandKernels, DynamicsReadsAheadByTheLookaheadItReports) {
    CAudioEffect* fx = Make(236);
    ASSERT_NE(fx, nullptr);
    fx->SetParameterValue(4, 10.0f, false, true);
    fx->SetParameterValue(5, 20.0f, false, true);
    ASSERT_EQ(fx->GetLatency(), 1764);  // 2 x 88200 x 0.01
    const std::vector<float> in = Noise(8000, 0.05f, 11);
    const std::vector<float> out = bandtest::Play(fx, in, 1024, false);
    // The kernel pulls its look-ahead ahead of the block: the stream stays in place.
    ASSERT_GE(out.size(), in.size());
    for (size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(out[i], in[i], 1.0f / 32768.0f) << i;
    fx->Release();
}

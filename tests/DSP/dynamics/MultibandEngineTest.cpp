// The multiband dynamics engine through the effect the factory makes: every band
// soloed by "Band" is the band a plain convolution with the effect's crossover taps
// gives, bypass passes the input in place, and the crossover display's responses
// are complementary and scaled to their peaks.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/core/AudioParameter.h"
#include "AudioEffects/effects/DynamicsEffects.h"
#include "DSP/bridge/DSPA_AEC_Interface.h"
#include "DSP/bridge/DSPA_EngineRecords.h"
#include "DSP/dynamics/DSPA_StereoEnhancer.h"
#include "DSP/BandKernelsSupport.h"
#include "DSP/filters/DSPA_FFTEngine_FFTAnaly.h"
#include "DSP/DspBridgesFixture.h"
#include "EndToEndSupport.h"

namespace {

class MultibandEngine : public DspBridgesFixture {
protected:
    // Stereo material made by sox: a sweep on the left, a slower sweep and noise on the right.
    std::vector<float> Material(double seconds) {
        const std::string path = dir.File("material.wav");
        EXPECT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 32 -e floating-point " + qortest::Quote(path) + " synth " +
                                 std::to_string(seconds) + " sine 40-18000 sine 200-9000 vol 0.4"));
        const qortest::WavData w = qortest::ReadWav(path);
        EXPECT_EQ(w.channels, 2);
        std::vector<float> v = w.samples;
        for (float& x : v) x = bandtest::Q16(x);
        return v;
    }
    qortest::ScratchDir dir;
};

// The taps of crossover k as the effect holds them.
std::vector<float> Taps(CAudioEffect* fx, int32_t k) {
    const int32_t order = static_cast<int32_t>(fx->GetParameterValue(64 + k));
    CAudioParameterBuffer* b = fx->GetParameterBuffer(k);
    EXPECT_NE(b, nullptr);
    std::vector<float> t(static_cast<size_t>(order));
    if (b) {
        std::memcpy(t.data(), b->GetData(), 4 * t.size());
        b->Unlock();
    }
    return t;
}

// Zero-phase low-pass of one channel (frames of a stereo stream) by plain convolution:
// out[t] = sum_i taps[i] x[t + c - i] with c the centre tap.
std::vector<double> LowPass(const std::vector<double>& x, const std::vector<float>& taps) {
    const int64_t n = static_cast<int64_t>(x.size()), c = static_cast<int64_t>(taps.size()) / 2;
    std::vector<double> y(x.size(), 0.0);
    for (int64_t t = 0; t < n; ++t) {
        double s = 0.0;
        for (int64_t i = 0; i < static_cast<int64_t>(taps.size()); ++i) {
            const int64_t j = t + c - i;
            if (j >= 0 && j < n) s += static_cast<double>(taps[i]) * x[j];
        }
        y[t] = s;
    }
    return y;
}

}  // namespace

TEST_F(MultibandEngine, EverySoloedBandIsTheConvolutionWithTheCrossoverTaps) {
    const std::vector<float> in = Material(0.6);
    const size_t frames = in.size() / 2;
    struct Case {
        int32_t filterType;
        int32_t bands;
        int32_t numbers[4];  // "Band" of each band, lowest first
    };
    for (const Case c : {Case{1, 2, {1, 4}}, Case{2, 3, {1, 2, 4}}, Case{3, 4, {1, 2, 3, 4}}}) {
        for (int32_t b = 0; b < c.bands; ++b) {
            CAudioEffect* fx = CreateEffect(234, nullptr);
            ASSERT_NE(fx, nullptr);
            fx->SetParameterValue(6, static_cast<float>(c.filterType), false, true);
            for (int n = 0; n < 4; ++n) fx->SetParameterValue(22 + 8 * n, 0.0f, false, true);
            fx->SetParameterValue(7, 1.0f, false, true);                            // solo
            fx->SetParameterValue(12, static_cast<float>(c.numbers[b]), false, false);  // "Band"
            const std::vector<float> out = bandtest::Play(fx, in, 1000, true, 0);
            ASSERT_GE(out.size(), in.size());
            std::vector<std::vector<float>> taps;
            for (int32_t k = 0; k < c.bands - 1; ++k) taps.push_back(Taps(fx, k));
            fx->Release();
            for (int32_t ch = 0; ch < 2; ++ch) {
                // The reference split: low band of each crossover, the rest goes on up;
                // the silence around the material is part of the stream.
                const size_t pad = 2048;
                std::vector<double> rest(frames + 2 * pad, 0.0), band;
                for (size_t t = 0; t < frames; ++t) rest[pad + t] = in[2 * t + ch];
                for (int32_t k = 0; k <= b; ++k) {
                    if (k == c.bands - 1) {
                        band = rest;
                        break;
                    }
                    const std::vector<double> low = LowPass(rest, taps[k]);
                    if (k == b) {
                        band = low;
                        break;
                    }
                    for (size_t t = 0; t < rest.size(); ++t) rest[t] -= low[t];
                }
                double peak = 0.0;
                for (size_t t = 0; t < frames; ++t) {
                    peak = std::max(peak, std::fabs(band[pad + t]));
                    ASSERT_NEAR(out[2 * t + ch], band[pad + t], 2e-5) << "type " << c.filterType << " band " << b
                                                                << " channel " << ch << " frame " << t;
                }
                EXPECT_GT(peak, 0.01) << "type " << c.filterType << " band " << b;
            }
        }
    }
}

TEST_F(MultibandEngine, BypassedSplitPassesTheInputInPlace) {
    const std::vector<float> in = Material(0.4);
    for (const bool isFloat : {true, false}) {
        CAudioEffect* fx = CreateEffect(234, nullptr);
        ASSERT_NE(fx, nullptr);
        fx->SetParameterValue(6, 3.0f, false, true);
        fx->SetParameterValue(11, 6.0f, false, true);  // the volume is not applied to the dry signal
        for (int n = 0; n < 4; ++n) {
            fx->SetParameterValue(22 + 8 * n, 3.0f, false, true);
            fx->SetParameterValue(16 + 8 * n, -40.0f, false, true);
        }
        fx->SetBypass(true, false, false);
        const std::vector<float> out = bandtest::Play(fx, in, 1500, isFloat, 0);
        fx->Release();
        ASSERT_GE(out.size(), in.size());
        for (size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(out[i], in[i], isFloat ? 1e-7f : 1.0f / 32768.0f) << i;
    }
}

TEST(CrossoverDisplay, BandResponsesAreComplementaryAndScaledToTheirPeaks) {
    struct Case {
        int32_t bandMode, bands, quality;
        int32_t freq[3];
    };
    for (const Case c : {Case{1, 2, 2, {700, 3000, 10000}}, Case{2, 3, 3, {500, 4000, 0}},
                         Case{3, 4, 4, {300, 2000, 8000}}}) {
        auto x = std::make_unique<MultibandCrossover>();
        CrossoverRequest r{};
        r.quality = c.quality;
        for (int k = 0; k < 3; ++k) r.freq[k] = c.freq[k];
        r.bandMode = c.bandMode;
        DesignMultibandCrossover(x.get(), r, 44100, false);
        auto d = std::make_unique<CrossoverDisplay>();
        MultibandCrossoverDisplay(x.get(), c.bandMode, 44100, d.get());
        ASSERT_EQ(d->bands, c.bands);
        // Each response peaks at "SpektrMax"; unscaled and divided by its transform
        // gain (2e9 / 2048 a filter, times 2^-20 a product), the bands add up to 1
        // within the ripple and stopband of the quality.
        const double g = 2e9 / 2048.0, g2 = g * g / 1048576.0, g3 = g2 * g / 1048576.0;
        const double gains[3][4] = {{g, g, 0, 0}, {g, g2, g, 0}, {g, g2, g3, g3}};
        for (int32_t i = 4; i < kCrossoverResponsePoints; ++i) {
            double sum = 0.0;
            for (int32_t b = 0; b < c.bands; ++b) sum += d->response[b][i] / d->factor[b] / gains[c.bandMode - 1][b];
            ASSERT_NEAR(sum, 1.0, 0.08) << "mode " << c.bandMode << " point " << i;
        }
        for (int32_t b = 0; b < c.bands; ++b) {
            float peak = 0.0f;
            for (float v : d->response[b]) peak = std::max(peak, v);
            EXPECT_NEAR(peak, kCrossoverSpectrumMax, 1.0f);
        }
        // The half-power point of each low-pass lies within its transition band.
        for (int32_t k = 0; k < c.bandMode; ++k) {
            EXPECT_GE(d->crossing[k], x->lower[k] * 44100.0f - 50.0f) << k;
            EXPECT_LE(d->crossing[k], x->upper[k] * 44100.0f + 50.0f) << k;
        }
    }
}

TEST_F(MultibandEngine, TheDesignWritesTapCountsTapsAndBandFactorsToTheEffect) {
    CAudioEffect* fx = CreateEffect(234, nullptr);
    ASSERT_NE(fx, nullptr);
    fx->SetParameterValue(6, 3.0f, false, true);
    fx->SetParameterValue(0, 0.0f, false, true);  // quality 1
    fx->SetParameterValue(1, 200.0f, false, true);
    const std::vector<float> in(2 * 4096, 0.0f);
    (void)bandtest::Play(fx, in, 2048, true, 0);
    // 200 Hz at quality 1 makes the first filter 171 taps long.
    EXPECT_EQ(fx->GetParameterValue(64), 171.0f);
    const std::vector<float> taps = Taps(fx, 0);
    double dc = 0.0;
    for (float t : taps) dc += t;
    EXPECT_NEAR(dc, 1.0, 0.05);
    for (int32_t b = 0; b < 4; ++b) {
        EXPECT_GT(fx->GetParameterValue(60 + b), 0.5f) << b;
        EXPECT_LT(fx->GetParameterValue(60 + b), 2.0f) << b;
    }
    fx->Release();
}

TEST_F(MultibandEngine, EnhancerSoloedBandIsTheConvolutionWithItsCrossoverTaps) {
    const std::vector<float> in = Material(0.5);
    const size_t frames = in.size() / 2;
    // The design the effect's defaults make ("quality" 2, "freq1" 400, "freq2" 8000).
    auto x = std::make_unique<EnhancerCrossover>();
    CrossoverRequest r{};
    r.quality = 2;
    r.freq[0] = 400;
    r.freq[1] = 8000;
    r.slope = 15;
    r.bandMode = 2;
    DesignEnhancerCrossover(x.get(), r, 44100, false, false);
    for (int32_t band = 1; band <= 3; ++band) {
        CAudioEffect* fx = CreateEffect(235, nullptr);
        ASSERT_NE(fx, nullptr);
        fx->SetParameterValue(7, 1.0f, false, true);   // three bands
        fx->SetParameterValue(10, 1.0f, false, true);  // solo
        fx->SetParameterValue(11, static_cast<float>(band), false, true);
        const std::vector<float> out = bandtest::Play(fx, in, 1500, true, 0);
        fx->Release();
        ASSERT_GE(out.size(), in.size());
        for (int32_t ch = 0; ch < 2; ++ch) {
            const size_t pad = 2048;
            std::vector<double> whole(frames + 2 * pad, 0.0);
            for (size_t t = 0; t < frames; ++t) whole[pad + t] = in[2 * t + ch];
            const std::vector<double> low =
                LowPass(whole, std::vector<float>(x->taps[0], x->taps[0] + x->order[0]));
            std::vector<double> rest(whole.size());
            for (size_t t = 0; t < whole.size(); ++t) rest[t] = whole[t] - low[t];
            const std::vector<double> mid = LowPass(rest, std::vector<float>(x->taps[1], x->taps[1] + x->order[1]));
            for (size_t t = 0; t < frames; ++t) {
                const size_t j = pad + t;
                const double want = band == 1 ? low[j] : band == 2 ? mid[j] : rest[j] - mid[j];
                ASSERT_NEAR(out[2 * t + ch], want, 2e-5) << "band " << band << " channel " << ch << " frame " << t;
            }
        }
    }
}

// The enhancer's buffer set follows its mode: band rings only while it splits; the
// design leaves its display responses behind.
TEST_F(MultibandEngine, EnhancerBufferSetFollowsTheSplit) {
    auto* fx = static_cast<CDspBridgeEffect*>(CreateEffect(235, nullptr));
    ASSERT_NE(fx, nullptr);
    fx->SetParameterValue(7, 1.0f, false, true);
    const std::vector<float> in(2 * 8192, 0.1f);
    std::vector<float> out;
    bool checked = false;
    ASSERT_NO_FATAL_FAILURE(bandtest::PlayFloatBlocks(fx, in, 2048, in.size(), &out, nullptr, [&](int32_t block) {
        if (block != 1) return;
        DSPA_Engine* e = static_cast<DSPA_BridgeBase*>(fx->GetBridge())->GetEngine();
        ASSERT_NE(e, nullptr);
        auto* io = e->Block<EffectIo>(kSlotChannelIo);
        ASSERT_NE(io, nullptr);
        const CrossoverDisplay* d = EnhancerDisplay(e);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->bands, 3);
        for (int32_t b = 0; b < 3; ++b) {
            float peak = 0.0f;
            for (float v : d->response[b]) peak = std::max(peak, v);
            EXPECT_NEAR(peak, kCrossoverSpectrumMax, 1.0f) << b;
        }
        for (int32_t k = 0; k < 3; ++k) EXPECT_NE(io->bandRing[k].channel[0].data, nullptr) << k;
        fx->SetParameterValue(7, 0.0f, false, true);
        PrepareEnhancerBuffers(e);
        for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(io->bandRing[k].channel[0].data, nullptr) << k;
        EXPECT_EQ(io->dryRing.channel[0].data, nullptr);
        fx->SetParameterValue(7, 1.0f, false, true);
        PrepareEnhancerBuffers(e);
        for (int32_t k = 0; k < 3; ++k) EXPECT_NE(io->bandRing[k].channel[0].data, nullptr) << k;
        checked = true;
    }));
    EXPECT_TRUE(checked);
    fx->Release();
}

// With two bands the design measures two band responses and stores their factors in
// "faktor1" and "faktor2"; the upper band's dynamics take "faktor2", so a "faktor3"
// left from an earlier split changes nothing. The compression itself is at work:
// the output differs from the material.
TEST_F(MultibandEngine, TwoBandsScaleTheUpperBandByTheFactorTheDesignStored) {
    const std::vector<float> in = Material(0.3);
    std::vector<std::vector<float>> outs;
    for (const float stale : {1.0f, 8.0f}) {
        CAudioEffect* fx = CreateEffect(234, nullptr);
        ASSERT_NE(fx, nullptr);
        fx->SetParameterValue(6, 1.0f, false, true);  // two bands
        for (int n = 0; n < 4; ++n) {
            fx->SetParameterValue(16 + 8 * n, -30.0f, false, true);  // "center": the knee
            fx->SetParameterValue(17 + 8 * n, 4.0f, false, true);    // "ratio"
        }
        fx->SetParameterValue(62, stale, false, true);
        outs.push_back(bandtest::Play(fx, in, 1000, true, 0));
        EXPECT_EQ(fx->GetParameterValue(62), stale);
        fx->Release();
    }
    ASSERT_GE(outs[0].size(), in.size());
    ASSERT_EQ(outs[0].size(), outs[1].size());
    double moved = 0.0;
    for (size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(outs[0][i], outs[1][i]) << i;
        moved = std::max(moved, std::fabs(static_cast<double>(outs[0][i]) - in[i]));
    }
    EXPECT_GT(moved, 0.01);
}

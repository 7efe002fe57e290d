// The stream resampler of the dsp layer over the program's polyphase converter:
// block-by-block conversion with the filter drained at the end gives the
// converted length, and a tone comes out as the same tone at the new rate,
// closer the higher the quality.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "DSP/resample/StreamConverter.h"
#include "platform/dsp/Resampler.h"

TEST(StreamResampler, ConvertsAToneBlockByBlockAtEveryQuality) {
    InstallPolyphaseStreamConverter();
    const double inRate = 44100, outRate = 48000, hz = 1000;
    const int frames = 44100;
    std::vector<float> in(2 * frames);
    for (int f = 0; f < frames; ++f)
        in[2 * f] = in[2 * f + 1] = static_cast<float>(0.5 * std::sin(2 * M_PI * hz * f / inRate));
    const struct {
        int quality;
        double tolerance;
    } cases[] = {{32, 2e-2}, {64, 1e-3}, {256, 1e-4}, {1024, 1e-4}, {7, 1e-3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quality);
        plat::dsp::StreamResampler r;
        ASSERT_TRUE(r.Open(inRate, outRate, 2, c.quality));
        std::vector<float> out, block;
        for (int at = 0; at < frames; at += 4000) {
            const int n = std::min(4000, frames - at);
            block.resize(2 * r.OutputCapacity(static_cast<size_t>(n)));
            const size_t got = r.Process(in.data() + 2 * at, static_cast<size_t>(n), block.data(), block.size() / 2);
            out.insert(out.end(), block.begin(), block.begin() + static_cast<long>(2 * got));
        }
        block.resize(2 * 4096);
        for (size_t got; (got = r.Process(nullptr, 0, block.data(), 4096)) > 0;)
            out.insert(out.end(), block.begin(), block.begin() + static_cast<long>(2 * got));
        EXPECT_NEAR(static_cast<double>(out.size() / 2), outRate, 2.0);
        double worst = 0.0;
        for (size_t f = 200; f + 200 < out.size() / 2; ++f) {
            const double want = 0.5 * std::sin(2 * M_PI * hz * static_cast<double>(f) / outRate);
            worst = std::max(worst, std::fabs(out[2 * f] - want));
            EXPECT_EQ(out[2 * f], out[2 * f + 1]);
        }
        EXPECT_LT(worst, c.tolerance);
    }
    plat::dsp::StreamResampler bad;
    EXPECT_FALSE(bad.Open(0, 48000, 2, 64));
    EXPECT_FALSE(bad.Open(44100, 48000, 0, 64));
}

// Equal rates pass the input through bit for bit; a speed factor (rates that
// are no whole numbers) keeps the tone: 1.25 and 0.8 (5/4 and 4/5, the polyphase
// kernel) and 1 / 0.9187 (no small fraction: the varispeed resampler).
TEST(StreamResampler, EqualRatesPassThroughAndSpeedFactorsUseTheVarispeedPath) {
    InstallPolyphaseStreamConverter();
    const int frames = 48000;
    std::vector<float> in(2 * frames);
    for (int f = 0; f < frames; ++f) {
        in[2 * f] = static_cast<float>(0.5 * std::sin(2 * M_PI * 1000 * f / 48000.0));
        in[2 * f + 1] = -in[2 * f];
    }
    const struct {
        double inRate, outRate;
    } cases[] = {{1.0, 1.0}, {1.25, 1.0}, {0.8, 1.0}, {1.0 / 0.9187, 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inRate);
        plat::dsp::StreamResampler r;
        ASSERT_TRUE(r.Open(c.inRate, c.outRate, 2, 64));
        std::vector<float> out, block;
        for (int at = 0; at < frames; at += 1000) {
            block.resize(2 * r.OutputCapacity(1000));
            const size_t got = r.Process(in.data() + 2 * at, 1000, block.data(), block.size() / 2);
            out.insert(out.end(), block.begin(), block.begin() + static_cast<long>(2 * got));
        }
        const double ratio = c.outRate / c.inRate;
        EXPECT_NEAR(static_cast<double>(out.size() / 2), frames * ratio, 80.0);
        if (c.inRate == c.outRate) {
            ASSERT_EQ(out.size(), in.size());
            EXPECT_EQ(std::memcmp(out.data(), in.data(), in.size() * 4), 0);
            continue;
        }
        // The tone now lies at 1000 / ratio Hz: count its rising zero crossings.
        int crossings = 0;
        for (size_t f = 1001; f < out.size() / 2 - 1000; ++f)
            if (out[2 * (f - 1)] < 0 && out[2 * f] >= 0) ++crossings;
        const double seconds = (out.size() / 2 - 2001) / 48000.0;
        EXPECT_NEAR(crossings / seconds, 1000 / ratio, 1000 / ratio * 0.01);
        for (size_t f = 1000; f < out.size() / 2; f += 101) EXPECT_NEAR(out[2 * f + 1], -out[2 * f], 1e-6);
    }
}

// The recorder hands its rates over as a factor (48000 / 44100 to 1): the
// converter finds the fraction 160/147 and gives the polyphase kernel's result,
// the same as for the rates themselves.
TEST(StreamResampler, ARatioOfRatesGivenAsAFactorConvertsAsTheRates) {
    InstallPolyphaseStreamConverter();
    std::vector<float> in(2 * 9600);
    for (size_t f = 0; f < in.size() / 2; ++f) in[2 * f] = in[2 * f + 1] = static_cast<float>(0.5 * std::sin(0.07 * f));
    auto convert = [&](double a, double b) {
        plat::dsp::StreamResampler r;
        EXPECT_TRUE(r.Open(a, b, 2, 256));
        std::vector<float> out(2 * r.OutputCapacity(9600) + 2 * 4096);
        size_t at = r.Process(in.data(), 9600, out.data(), out.size() / 2);
        for (size_t got; (got = r.Process(nullptr, 0, out.data() + 2 * at, out.size() / 2 - at)) > 0;) at += got;
        out.resize(2 * at);
        return out;
    };
    const std::vector<float> rates = convert(48000, 44100), factor = convert(48000.0 / 44100.0, 1.0);
    EXPECT_EQ(rates.size(), 2u * 8820);
    ASSERT_EQ(factor.size(), rates.size());
    EXPECT_EQ(std::memcmp(factor.data(), rates.data(), rates.size() * 4), 0);
}

// The analyzers on sox-made material written through a feed: meters, spectrum
// (against a direct DFT in double precision), correlation, direction, bit depth
// and tuner.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "fxdialogs/visual/VisuAnalyzers.h"
#include "fxdialogs/visual/VisualFeed.h"

namespace {

using qortest::Quote;

// Stereo float samples at 44.1 kHz made by sox from the given effects.
std::vector<float> SoxStereo(const std::string& dir, const std::string& synth) {
    const std::string path = dir + "/m.wav";
    if (!qortest::Sox("-n -r 44100 -c 2 -b 32 -e floating-point " + Quote(path) + " " + synth)) return {};
    return qortest::ReadWav(path).samples;
}

// Writes the samples through an input feed in device-sized blocks, pulling after each.
void Stream(VisualisationFeed& feed, VisuAnalyzer& a, const std::vector<float>& s, int32_t block = 1024) {
    const int32_t frames = static_cast<int32_t>(s.size() / 2);
    for (int32_t f = 0; f < frames; f += block) {
        const int32_t n = std::min(block, frames - f);
        feed.WriteBlock(false, false, s.data() + 2 * static_cast<size_t>(f), kFeedFloat, 2, block, 0, n, 0, 0, 0);
        a.Pull();
    }
}

struct Fixture : ::testing::Test {
    qortest::ScratchDir dir;
    VisualisationFeed feed{'R', 2};
    uint32_t now = 1000;
    std::function<uint32_t()> savedClock = VisuMsClock();
    void SetUp() override { VisuMsClock() = [this] { return now; }; }
    void TearDown() override { VisuMsClock() = savedClock; }
};

using Analyzers = Fixture;

TEST_F(Analyzers, CorrelationOfChannelRelations) {
    struct Case {
        const char* remix;
        float value;
    };
    const Case cases[] = {{"remix 1 1", 0.0f}, {"remix 1 1i", 1.0f}, {"remix 1 0", 0.5f}};
    for (const Case& c : cases) {
        VisualisationFeed f('R', 2);
        VisuAnalCorr a;
        a.Init(kAnalyzerContinuous, 800, 2, 0);
        f.AddReader(&a, 0);
        a.SetMeterTimes(44100, 1400, 80000);
        Stream(f, a, SoxStereo(dir.Path(), std::string("synth 4 sine 300 gain -6 ") + c.remix));
        MeterTriple t;
        VisuDataRequest r;
        r.kind = kReqCorr;
        r.triple = &t;
        ASSERT_TRUE(a.Compute(r, nullptr));
        EXPECT_NEAR(t.value, c.value, 0.02) << c.remix;
        EXPECT_LE(t.lower, t.value + 1e-6f) << c.remix;
        EXPECT_GE(t.upper, t.value - 1e-6f) << c.remix;
    }
}

TEST_F(Analyzers, DirectionOfOneSideAndTheCentre) {
    struct Case {
        const char* remix;
        float value;
    };
    const Case cases[] = {{"remix 1 1", 0.5f}, {"remix 1 0", 0.25f}, {"remix 0 1", 0.75f}};
    for (const Case& c : cases) {
        VisualisationFeed f('R', 2);
        VisuAnalDir a;
        a.Init(kAnalyzerContinuous, 800, 2, 0);
        f.AddReader(&a, 0);
        a.SetMeterTimes(44100, 300, 150);
        Stream(f, a, SoxStereo(dir.Path(), std::string("synth 3 sine 300 gain -6 ") + c.remix));
        MeterTriple t;
        VisuDataRequest r;
        r.kind = kReqDir;
        r.triple = &t;
        ASSERT_TRUE(a.Compute(r, nullptr));
        EXPECT_NEAR(t.value, c.value, 0.01) << c.remix;
    }
}

TEST_F(Analyzers, BitMeterDepths) {
    // 16-bit material read back through the 16-bit path of the feed.
    const std::string wav = dir.Path() + "/s16.wav";
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + Quote(wav) + " synth 0.5 sine 1000 gain -3"));
    const std::string raw = qortest::Shell("sox " + Quote(wav) + " -t raw -e signed -b 16 -L - 2>/dev/null");
    VisuAnalBit a;
    a.Init(kAnalyzerContinuous, 800, 2, 0);
    feed.AddReader(&a, 0);
    a.SetMeterTimes(44100, 1000, 400);
    const int32_t frames = static_cast<int32_t>(raw.size() / 4);
    for (int32_t f = 0; f < frames; f += 1024) {
        const int32_t n = std::min(1024, frames - f);
        feed.WriteBlock(false, false, raw.data() + 4 * static_cast<size_t>(f), kFeedInt16, 2, 1024, 0, n, 0, 0, 0);
        a.Pull();
    }
    EXPECT_EQ(a.result.bitsNow, 16);
    EXPECT_EQ(a.result.mostBits, 16);
    struct Case {
        float value;
        int32_t bits;
    };
    const Case cases[] = {{1.0f - 1.0f / 16777216.0f, 25}, {std::nanf(""), 32}, {0.5f, 2}};
    for (const Case& c : cases) {
        VisuAnalBit b;
        b.Init(kAnalyzerContinuous, 800, 2, 0);
        b.SetMeterTimes(44100, 1000, 400);
        const float v[2] = {c.value, c.value};
        b.Analyse(v, 2);
        EXPECT_EQ(b.result.bitsNow, c.bits) << c.value;
        EXPECT_FALSE(b.result.moreThan32Now);
    }
}

TEST_F(Analyzers, PeakMeterOversAndLevel) {
    struct Case {
        std::vector<float> left;
        float overs;
    };
    const Case cases[] = {{{0.5f, 1.0f, 0.5f}, 0}, {{1.0f, -1.0f, 0.2f}, 2}, {{1.0f, 1.0f, 1.0f, 0.0f}, 3}};
    for (const Case& c : cases) {
        VisualisationFeed f('R', 2);
        VisuAnalPeak a;
        a.Init(kAnalyzerContinuous, 8, 2, 0);
        f.AddReader(&a, 0);
        std::vector<float> s;
        for (float v : c.left) s.insert(s.end(), {v, 0.0f});
        s.insert(s.end(), {0.0f, 0.0f});  // one more frame: the newest is never read
        f.WriteBlock(false, false, s.data(), kFeedFloat, 2, 16, 0, static_cast<int32_t>(s.size() / 2), 0, 0, 0);
        ASSERT_TRUE(a.Pull());
        EXPECT_EQ(a.State(0)[25], c.overs);
    }
    // A -6 dBFS sine from sox: the level since the reset sits at -6 dB and the RMS (smoothed
    // over about 25000 frames, settled after 4 s) at -9 dB, on both channels.
    VisuAnalPeak a;
    a.Init(kAnalyzerContinuous, 13107, 2, 0);
    feed.AddReader(&a, 0);
    Stream(feed, a, SoxStereo(dir.Path(), "synth 4 sine 1000 gain -6.0206"));
    VisuAnalysisSettings s;
    VisuBarRecord bars[2];
    VisuDataRequest r;
    r.kind = kReqPeak;
    r.settings = &s;
    r.bars = bars;
    r.barCount = 2;
    ASSERT_TRUE(a.Compute(r, nullptr));
    for (int c = 0; c < 2; ++c) {
        EXPECT_NEAR(20 * std::log10(bars[c].slot[7]), -6.02, 0.05) << "channel " << c;
        EXPECT_NEAR(20 * std::log10(bars[c].slot[3]), -9.03, 0.3) << "RMS, channel " << c;
    }
}

// The magnitude of one bin of a Hann-windowed block, by a direct sum in double precision.
double DirectBin(const std::vector<float>& s, int64_t start, int n, int k, int source) {
    double re = 0, im = 0;
    for (int i = 0; i < n; ++i) {
        const double l = s[static_cast<size_t>(2 * (start + i))], r = s[static_cast<size_t>(2 * (start + i) + 1)];
        const double x = (source == 0 ? (l + r) / 2 : source == 1 ? l : r) *
                         (1 - std::cos(static_cast<double>(static_cast<float>(6.283185f / n) * static_cast<float>(i)))) / 2;
        re += x * std::cos(2 * M_PI * k * i / n);
        im -= x * std::sin(2 * M_PI * k * i / n);
    }
    return std::sqrt(re * re + im * im) / n;
}

TEST_F(Analyzers, SpectrumPeaksInTheSineBin) {
    // Left 1 kHz, right 5 kHz: each source selection finds its own sine.
    const std::vector<float> s = SoxStereo(dir.Path(), "synth 0.5 sine 1000 sine 5000 gain -6");
    struct Case {
        uint32_t sourceFlags;
        int source;
        int bin;
    };
    const int n = 2048;
    for (const Case c : {Case{0x100, 1, 46}, Case{0x200, 2, 232}}) {
        VisualisationFeed f('R', 2);
        VisuAnalFft a;
        a.windowId = 2;
        a.flagsCopy = c.sourceFlags;
        a.InitFft(kAnalyzerContinuous, n, 50, 5);
        f.AddReader(&a, 0);
        // Exactly two blocks and one frame more (the newest frame is never read).
        f.WriteBlock(false, false, s.data(), kFeedFloat, 2, 2 * n + 1, 0, 2 * n + 1, 0, 0, 0);
        ASSERT_TRUE(a.Pull());
        const float* spec = a.Accumulator();
        int peak = 0;
        for (int k = 1; k <= n / 2; ++k)
            if (spec[static_cast<size_t>(k)] > spec[static_cast<size_t>(peak)]) peak = k;
        EXPECT_EQ(peak, c.bin);
        for (int k : {c.bin - 1, c.bin, c.bin + 1, c.bin + 10}) {
            const double ref = (DirectBin(s, 0, n, k, c.source) + DirectBin(s, n, n, k, c.source)) / 2;
            EXPECT_NEAR(spec[static_cast<size_t>(k)], ref, 1e-5 + 1e-4 * ref) << "bin " << k;
        }
        // The history ring holds each block's own spectrum, the newest first.
        const SpectrumRing& ring = a.Ring();
        EXPECT_EQ(ring.filled, 2);
        EXPECT_EQ(ring.Entries(), 5);
        ASSERT_NE(ring.Newest(0), nullptr);
        ASSERT_NE(ring.Newest(1), nullptr);
        EXPECT_EQ(ring.Newest(2), nullptr);
        for (int age : {0, 1}) {
            const int start = age == 0 ? n : 0;
            for (int k : {c.bin - 1, c.bin, c.bin + 1, c.bin + 10}) {
                const double ref = DirectBin(s, start, n, k, c.source);
                EXPECT_NEAR(ring.Newest(age)[k], ref, 1e-5 + 1e-4 * ref) << "age " << age << " bin " << k;
            }
        }
    }
}

// In snapshot mode one pull takes only the newest block before the read target and its
// spectrum is that block's alone: a 1 kHz sine followed by a 5 kHz one shows 5 kHz.
TEST_F(Analyzers, ASnapshotSpectrumIsTheNewestBlocksAlone) {
    const int n = 1024;
    const std::vector<float> a1 = SoxStereo(dir.Path(), "synth 0.1 sine 1000 gain -6");
    const std::vector<float> a2 = SoxStereo(dir.Path(), "synth 0.1 sine 5000 gain -6");
    std::vector<float> s(a1);
    s.insert(s.end(), a2.begin(), a2.end());
    const int32_t frames = static_cast<int32_t>(s.size() / 2);
    VisualisationFeed f('R', 2);
    VisuAnalFft a;
    a.windowId = 2;
    a.flagsCopy = 0x100;  // the left channel
    a.InitFft(kAnalyzerSnapshot, n, 50, 5);
    f.AddReader(&a, 0);
    f.WriteBlock(false, false, s.data(), kFeedFloat, 2, frames, 0, frames, 0, 0, 0);
    ASSERT_TRUE(a.Pull());
    EXPECT_EQ(a.Ring().filled, 1);
    std::vector<float> spectrum(static_cast<size_t>(n));
    VisuAnalysisSettings settings{};
    settings.flags = 0x100;
    settings.fftWindow = 2;
    VisuDataRequest r;
    r.kind = kReqFft;
    r.settings = &settings;
    r.spectrum = spectrum.data();
    r.spectrumLength = n;
    ASSERT_TRUE(a.Compute(r, nullptr));
    // The reference: the block ending one frame before the newest (the newest frame is
    // never read), computed directly.
    const int start = frames - 1 - n;
    int peak = 1;
    for (int k = 1; k <= n / 2; ++k)
        if (spectrum[static_cast<size_t>(k)] > spectrum[static_cast<size_t>(peak)]) peak = k;
    EXPECT_EQ(peak, static_cast<int>(std::lround(5000.0 * n / 44100)));
    for (int k : {peak - 1, peak, peak + 1, 23, 300}) {
        const double ref = DirectBin(s, start, n, k, 1);
        EXPECT_NEAR(spectrum[static_cast<size_t>(k)], ref, 1e-5 + 1e-4 * ref) << "bin " << k;
    }
}

// The tuner runs the engine's pitch analyser over every 2000 frames and passes its
// note, octave and deviation on: a sox tone in tune, one 20 cents sharp and one a
// semitone below.
TEST_F(Analyzers, TunerPassesTheEnginesPitchReadingOn) {
    struct Case {
        double hz;
        int note;    // semitones above A, 0..11
        int octave;  // counted from A: 3 is A 440 up to the G sharp above it
        int cents;
    };
    for (const Case& c : {Case{440.0, 0, 3, 0}, Case{440.0 * std::pow(2.0, 20.0 / 1200), 0, 3, 20},
                          Case{440.0 / std::pow(2.0, 1.0 / 12), 11, 2, 0}}) {
        SCOPED_TRACE(c.hz);
        VisualisationFeed f('R', 2);
        VisuAnalTuner a;
        a.Init(kAnalyzerContinuous, 800, 2, 0);
        f.AddReader(&a, 0);
        char effect[64];
        std::snprintf(effect, sizeof effect, "synth 0.5 sine %.4f gain -6", c.hz);
        Stream(f, a, SoxStereo(dir.Path(), effect));
        TunerReading t;
        VisuDataRequest r;
        r.kind = kReqTuner;
        r.tuner = &t;
        ASSERT_TRUE(a.Compute(r, nullptr));
        EXPECT_EQ(t.note, c.note);
        EXPECT_EQ(t.note2, c.octave);
        EXPECT_NEAR(t.cents, c.cents, 3);
        EXPECT_NEAR(t.frequency, c.hz, c.hz * 0.002);
        // The needle follows the deviation: 0.5 in tune, left of it when sharp.
        EXPECT_NEAR(t.position, 0.5 - t.cents * 0.01, 0.05);
    }
}

TEST(FftWindow, TablesOfEachId) {
    struct Case {
        int id;
        int i;
        double value;
    };
    const Case cases[] = {{-1, 3, 1.0}, {0, 256, 0.5}, {0, 512, 1.0}, {0, 768, 0.5},
                          {2, 512, 1.0}, {2, 0, 0.0}, {3, 0, 0.08}, {1, 512, 1.0}, {1, 0, 0.0}};
    for (const Case& c : cases) {
        std::vector<float> t;
        BuildFftWindow(t, 1024, c.id);
        ASSERT_EQ(t.size(), 1025u);
        EXPECT_NEAR(t[static_cast<size_t>(c.i)], c.value, 1e-5) << "id " << c.id << " at " << c.i;
    }
}

}  // namespace

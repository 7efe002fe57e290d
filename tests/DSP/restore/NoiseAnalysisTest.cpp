// Noise-print analysis: the averaged spectrum of a silent range and of white
// noise, and the noise print of white noise.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "DSP/bridge/DSPA_Engine.h"
#include "DSP/bridge/DSPA_EngineRecords.h"
#include "DSP/restore/NoiseAnalysis.h"
#include "TestSupport.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/samples/PageCache.h"
#include "engine/samples/Samples.h"
#include "engine/samples/VPointer.h"

namespace {

std::vector<float> White(size_t count, float amplitude) {
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> d(-amplitude, amplitude);
    std::vector<float> v(count);
    for (float& x : v) x = d(gen);
    return v;
}

double MeanOver(const std::vector<float>& v, int32_t from, int32_t to) {
    double s = 0.0;
    for (int32_t i = from; i < to; ++i) s += v[i];
    return s / (to - from);
}

}  // namespace

TEST(NoiseAnalysis, ASilentRangeAveragesToTheFloor) {
    const int32_t n = 2048;
    const std::vector<float> zeros(20 * n, 0.0f);
    NoiseValueReader read = [&](int64_t i) { return zeros[i]; };
    struct Case {
        int32_t precision;
        int32_t frames;
    } cases[] = {{0, 10}, {1, 20}, {2, 80}};
    for (const Case& c : cases) {
        NoiseSpectrumSettings s;
        s.analysePrecision = c.precision;
        std::vector<float> buffer(n / 2, 0.0f);
        bool shortSample = true;
        EXPECT_EQ(AnalyseNoiseSpectrumValues(read, 0, 10 * n, 20 * n, s, buffer.data(), nullptr, nullptr, &shortSample),
                  c.frames);
        EXPECT_FALSE(shortSample);
        for (float v : buffer) ASSERT_FLOAT_EQ(v, 1.0f / c.frames / n * 100.0f) << c.precision;
    }
}

// White noise of variance s2: the mean bin magnitude of an N-point frame is
// sqrt(pi N s2) / 2; the buffer holds it in percent of N.
TEST(NoiseAnalysis, WhiteNoiseAveragesToItsExpectedMagnitude) {
    const int32_t n = 2048;
    const float amplitude = 3000.0f;
    const std::vector<float> noise = White(400 * n, amplitude);
    NoiseValueReader read = [&](int64_t i) { return noise[i]; };
    NoiseSpectrumSettings s;
    s.rangeFromAnalysis = true;
    s.mode = 1;
    std::vector<float> buffer(n / 2, 0.0f);
    float mn = 0.0f, mx = 0.0f;
    ASSERT_EQ(AnalyseNoiseSpectrumValues(read, 0, 400 * n, 400 * n, s, buffer.data(), &mn, &mx, nullptr), 400);
    const double s2 = amplitude * amplitude / 3.0;
    const double want = std::sqrt(M_PI * n * s2) / 2.0 / n * 100.0;
    EXPECT_NEAR(MeanOver(buffer, 10, n / 2 - 10), want, want * 0.01);
    EXPECT_LE(mn, mx);
    EXPECT_GT(mn, want * 0.7);
    EXPECT_LT(mx, want * 1.3);

    // Stereo: two passes, the first without normalising, the second dividing by both.
    std::vector<float> both(n / 2, 0.0f);
    s.rangeFromAnalysis = false;
    s.channels = 3;
    s.firstPass = true;
    AnalyseNoiseSpectrumValues(read, 0, 400 * n, 400 * n, s, both.data(), nullptr, nullptr, nullptr);
    s.firstPass = false;
    AnalyseNoiseSpectrumValues(read, 0, 400 * n, 400 * n, s, both.data(), nullptr, nullptr, nullptr);
    for (int32_t i = 0; i < n / 2; ++i) ASSERT_NEAR(both[i], buffer[i], buffer[i] * 1e-4) << i;
}

// The noise print of white noise: sqrt(3 x mean power), the mean power of a bin
// being the variance times the sum of the squared prototype taps.
TEST(NoiseAnalysis, NoisePrintOfWhiteNoise) {
    const int32_t n = 1024;
    const float amplitude = 1000.0f;
    const std::vector<float> noise = White(300 * n, amplitude);
    NoiseValueReader read = [&](int64_t i) { return noise[i]; };
    for (int32_t precision : {2, 3, 4, 7, 10}) {
        int32_t L = precision == 3 ? n : precision == 4 ? n - 1 : precision == 10 ? static_cast<int32_t>(1.5 * n - 1) : 4 * n;
        const int32_t H = (L - 1) / 2;
        std::vector<double> taps(2 * H + 1);
        double sum = 0.0;
        for (int32_t i = -H; i <= H; ++i) {
            const double ham = 0.54f + 0.46f * std::cos(3.14159f * i / static_cast<float>(H));
            const double sinc = i == 0 ? 1.0 : n * std::sin(3.14159 * i / n) / (3.14159 * i);
            sum += taps[i + H] = ham * sinc;
        }
        double squares = 0.0;
        for (double v : taps) squares += (v * 2.0 / sum) * (v * 2.0 / sum);
        const double want = std::sqrt(3.0 * amplitude * amplitude / 3.0 * squares);
        std::vector<float> print(n / 2, 0.0f);
        ASSERT_TRUE(AnalyseNoisePrintValues(read, static_cast<int64_t>(noise.size()), n, precision, print.data()));
        EXPECT_NEAR(MeanOver(print, 10, n / 2 - 10), want, want * 0.03) << precision;
    }
    std::vector<float> print(n / 2, 0.0f);
    EXPECT_FALSE(AnalyseNoisePrintValues(read, 1000, n, 5, print.data()));
}

namespace {

// A RAM sample of interleaved stereo: a tone of `level` at bin 64 of 2048 on the
// left, silence on the right; 16-bit or float.
SampleInfo* ToneSample(int64_t frames, int bits, float level) {
    SampleRequest r{};
    r.sr_Length = frames * 2;
    r.sr_Bits = bits;
    r.sr_Flags = SF_RAM | SF_STEREO;
    SampleInfo* si = CreateSample(nullptr, &r, nullptr, 0);
    if (!si) return nullptr;
    VPointer* vp = CreateSamplePointer(si, 0, VP_WRITE, "T", 1, 0);
    for (int64_t t = 0; t < frames; ++t) {
        const float v = level * static_cast<float>(std::sin(2 * M_PI * 64.0 * static_cast<double>(t) / 2048.0));
        WritePointerValue(vp, bits == 32 ? v / 32768.0f : std::round(v));
        WritePointerValue(vp, 0.0f);
    }
    DeleteVPointer(vp);
    return si;
}

}  // namespace

// The measurements read a channel of a stereo sample through sample pointers:
// the silent right channel averages to the floor, the left shows its tone, and
// a float sample measures on the 16-bit scale like a 16-bit one.
TEST(NoiseAnalysis, MeasuresAChannelOfASample) {
    ASSERT_EQ(CreateGlobalInfo(), 1);
    qortest::CrashLogCapture log;
    const int64_t frames = 8 * 2048;
    struct Case {
        int bits;
        int32_t offset;
        bool tone;
    } cases[] = {{16, 1, false}, {16, 0, true}, {32, 0, true}};
    float toneBin[2] = {0, 0};
    for (const Case& c : cases) {
        SampleInfo* si = ToneSample(frames, c.bits, 8000.0f);
        ASSERT_NE(si, nullptr);
        NoiseSpectrumSettings s;
        std::vector<float> spectrum(1024, -1.0f);
        ASSERT_EQ(AnalyseNoiseSpectrum(si, 0, frames, frames, 0, 1, 2, c.offset, s, spectrum.data(), nullptr, nullptr), 1);
        if (!c.tone) {
            for (int32_t i = 0; i < 1024; ++i) ASSERT_FLOAT_EQ(spectrum[i], 100.0f / (2048.0f * 8.0f)) << i;
        } else {
            EXPECT_GT(spectrum[64], 1000.0f * spectrum[300]) << c.bits;
            toneBin[c.bits == 32] = spectrum[64];
        }
        std::vector<float> print(1024, 0.0f);
        EXPECT_EQ(AnalyseNoisePrint(si, 0, 1, frames, 2, c.offset, 2048, 3, print.data()), 1);
        EXPECT_EQ(print[64] > 1000.0f, c.tone) << c.bits << " " << c.offset;
        DeleteSample(nullptr, si);
    }
    EXPECT_NEAR(toneBin[1], toneBin[0], 0.01f * toneBin[0]);
    // No analysis buffer, or no sample to read.
    NoiseSpectrumSettings s;
    std::vector<float> spectrum(1024);
    EXPECT_EQ(AnalyseNoiseSpectrum(nullptr, 0, 4096, 4096, 0, 1, 1, 0, s, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(AnalyseNoiseSpectrum(nullptr, 0, 4096, 4096, 0, 1, 1, 0, s, spectrum.data(), nullptr, nullptr), 0);
    FreeAllPages();
    FreeGlobalInfo();
}

// The editors' spectrum goes where "Mode" says, measured with filterParams, and
// the display range follows it; a first pass of two only adds.
TEST(NoiseAnalysis, EditorSpectrumGoesToTheModesBufferAndSetsTheRange) {
    ASSERT_EQ(CreateGlobalInfo(), 1);
    qortest::CrashLogCapture log;
    const int64_t frames = 8 * 2048;
    SampleInfo* si = ToneSample(frames, 16, 8000.0f);
    ASSERT_NE(si, nullptr);
    DSPA_Engine* e = NewDspEngine(kEngineCompound, 1, 0);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->Link(), nullptr);
    e->Link()->engine = e;
    auto* p = e->Block<SpectralFilterParams>(kSlotAnalysisSettings);
    auto* w = e->Block<SpectralWorkState>(kSlotSpectralWork);
    auto* range = e->Block<SpectrumRange>(kSlotSpectrumRange);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(range, nullptr);
    for (int b : {kSwAnalysed, kSwTarget}) ASSERT_TRUE(DspBufAlloc(&w->buffers[b], 2048));
    NoiseSpectrumSettings s;  // the same plan: hop N, no window
    std::vector<float> reference(1024, 0.0f);
    ASSERT_EQ(AnalyseNoiseSpectrum(si, 0, frames, frames, 0, 1, 2, 0, s, reference.data(), nullptr, nullptr), 1);
    for (const int16_t mode : {2, 3}) {
        p->Resolution = 2048;
        p->Analyse_Precision = 0;
        p->Analyse_Accuracy = 1;
        p->Channels = 1;
        p->Mode = mode;
        w->firstPass = 0;
        range->SpektrMin = 1e9f;
        range->SpektrMax = 0.0f;
        const int buffer = mode == 2 ? kSwAnalysed : kSwTarget;
        std::fill(w->buffers[buffer].data, w->buffers[buffer].data + 1024, 0.0f);
        std::vector<float> unused(1024, -7.0f);
        ASSERT_EQ(AnalyseSpectrum(e, si, 0, frames, frames, 0, 1, 2, 0, unused.data()), 1);
        float mx = 0, mn = 1e9f;
        for (int i = 0; i < 1024; ++i) {
            ASSERT_FLOAT_EQ(w->buffers[buffer].data[i], reference[i]) << mode << " " << i;
            if (i >= 1 && i <= 1021) mx = std::max(mx, reference[i]), mn = std::min(mn, reference[i]);
        }
        EXPECT_EQ(unused[0], -7.0f);
        EXPECT_FLOAT_EQ(range->SpektrMax, mx);
        EXPECT_FLOAT_EQ(range->SpektrMin, mn);
        // A first pass adds the raw sums and leaves the range alone.
        w->firstPass = 1;
        range->SpektrMax = 5.0f;
        ASSERT_EQ(AnalyseSpectrum(e, si, 0, frames, frames, 0, 2, 2, 0, nullptr), 1);
        EXPECT_GT(w->buffers[buffer].data[64], 100.0f * reference[64]);
        EXPECT_EQ(range->SpektrMax, 5.0f);
    }
    // Another "Mode" measures into the caller's buffer; no sample reads as a failure.
    p->Mode = 0;
    w->firstPass = 0;
    std::vector<float> own(1024, 0.0f);
    ASSERT_EQ(AnalyseSpectrum(e, si, 0, frames, frames, 0, 1, 2, 0, own.data()), 1);
    EXPECT_FLOAT_EQ(own[64], reference[64]);
    EXPECT_EQ(AnalyseSpectrum(e, nullptr, 0, frames, frames, 0, 1, 2, 0, own.data()), 0);
    DeleteDspEngine(e);
    DeleteSample(nullptr, si);
    FreeAllPages();
    FreeGlobalInfo();
}

// The spectral analysis and beat-slice routines: slice cross-fades, block
// alignment, onset classification, the phase-vocoder frame, the analysis timers,
// the processed magnitude spectrum and the peak meters.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "DSP/fft/FftServices.h"
#include "DSP/fft/SpectralAnalysis.h"
#include "audio/play/PlaybackThread.h"

namespace {

std::vector<float> Tone(int32_t count, double cycles, double level, double phase = 0.0) {
    std::vector<float> v(count);
    for (int32_t i = 0; i < count; ++i) v[i] = static_cast<float>(level * std::sin(2 * M_PI * cycles * i / count + phase));
    return v;
}

}  // namespace

// Fades longer than the slice copy it plainly; two slices with a linear fade-out
// and fade-in over the same frames add up to the source; the 16-bit variant
// truncates.
TEST(SpectralAnalysis, CrossfadeSlices) {
    const int32_t frames = 1000;
    std::vector<float> src(2 * frames, 0.5f);
    struct Case {
        float fadeIn, fadeOut;
        int32_t frame;
        float want;
    } cases[] = {{600, 600, 0, 0.5f},          // fades too long: no fades
                 {100, 100, 0, 0.0f},          // fade-in starts at 0
                 {100, 100, 50, 0.25f},        // half way in
                 {100, 100, 150, 0.5f},        // the middle
                 {100, 100, 450, 0.5f * 50 / 100}};
    for (const Case& c : cases) {
        std::vector<float> dst(2 * frames, 0.0f);
        CrossfadeStereoFloat(src.data(), frames, dst.data(), 0, 0, 500, c.fadeIn, 0, c.fadeOut, 0, 0, 0);
        EXPECT_FLOAT_EQ(dst[2 * c.frame], c.want) << c.fadeIn << " " << c.frame;
        EXPECT_FLOAT_EQ(dst[2 * c.frame + 1], c.want) << c.fadeIn << " " << c.frame;
    }
    // Bypass writes nothing.
    std::vector<float> dst(2 * frames, 0.0f);
    CrossfadeStereoFloat(src.data(), frames, dst.data(), 1, 0, 500, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(dst[200], 0.0f);
    // Slice 1 fades out over frames 300 .. 399, slice 2 fades in over them.
    CrossfadeStereoFloat(src.data(), frames, dst.data(), 0, 0, 400, 0, 0, 100, 0, 0, 0);
    CrossfadeStereoFloat(src.data(), frames, dst.data(), 0, 300, 400, 100, 0, 0, 0, 300, 0);
    for (int32_t f = 0; f < 700; ++f) ASSERT_NEAR(dst[2 * f], 0.5f, 1e-6) << f;
    // 16-bit: a fade weight of 0.25 on 101 gives 25.25, truncated to 25.
    std::vector<int16_t> s16(2 * frames, 101), d16(2 * frames, 0);
    CrossfadeStereo16(s16.data(), frames, d16.data(), 0, 0, 500, 100, 0, 100, 0, 0, 0);
    EXPECT_EQ(d16[2 * 25], 25);
    EXPECT_EQ(d16[2 * 200 + 1], 101);
    // A cleared continue flag stops before the first frame.
    std::vector<float> none(2 * frames, 0.0f);
    const int32_t stop = 0;
    CrossfadeStereoFloat(src.data(), frames, none.data(), 0, 0, 500, 0, 0, 0, 0, 0, 0, &stop);
    EXPECT_EQ(none[0], 0.0f);
}

// Identical blocks align at lag 0 with similarity 0; a block shifted by s frames
// aligns at lag s; negative positions give 0.
TEST(SpectralAnalysis, AlignBlocks) {
    const int32_t frames = 8192;
    std::vector<float> stereo(2 * frames);
    unsigned seed = 3;
    for (float& v : stereo) v = static_cast<float>((seed = seed * 1103515245u + 12345u) >> 16 & 0x7fff) - 16384.0f;
    struct Case {
        int32_t at1, at2, lag;
    } cases[] = {{1000, 1000, 0}, {1030, 1000, -30}, {1000, 1045, 45}};
    for (const Case& c : cases) {
        double sim = 99.0;
        const int32_t lag =
            AlignBlocks(stereo.data(), nullptr, nullptr, nullptr, frames, 0, c.at1, 2048, c.at2, 2048, 2048, 1024, 2048,
                        1.0f, &sim);
        EXPECT_EQ(lag, c.lag) << c.at1 << " " << c.at2;
        if (c.lag == 0) {
            EXPECT_NEAR(sim, 0.0, 1e-9);
        }
    }
    double sim = 5.0;
    EXPECT_EQ(AlignBlocks(stereo.data(), nullptr, nullptr, nullptr, frames, 0, -1, 2048, 0, 2048, 2048, 1024, 2048, 1.0f,
                          &sim),
              0);
    EXPECT_EQ(sim, 5.0);
    // Too close to the end of the source.
    EXPECT_EQ(AlignBlocks(stereo.data(), nullptr, nullptr, nullptr, frames, 0, frames - 100, 2048, 0, 2048, 2048, 1024,
                          2048, 1.0f, &sim),
              0);
}

// The onset rules: silence before the candidate, a jump in sign changes, a quiet
// stretch below a tenth of the level after it, and the end of the attack.
TEST(SpectralAnalysis, ClassifyOnset) {
    struct Case {
        const char* what;
        int32_t silentUpTo;  // values 0 .. silentUpTo - 1 of the range before are silent
        int32_t quietUpTo;   // then values up to quietUpTo are quiet (level 20)
        bool buzz;           // the range before alternates its sign at every value
        int32_t start, end;
    } cases[] = {
        {"loud throughout", 0, 0, false, 0, 0},
        {"silence up to block 6", 1400, 1400, false, 300, 0},
        {"quiet up to block 4", 0, 1000, false, 500, 0},
        {"sign-change jump at block 5", 0, 0, true, 300, 0},
    };
    for (const Case& c : cases) {
        std::vector<float> slice(2000 + 2000);
        for (int32_t i = 0; i < 2000; ++i) {
            const float loud = c.buzz && i >= 1000 ? ((i & 1) ? -1000.0f : 1000.0f) : 1000.0f;
            slice[i] = i < c.silentUpTo ? 0.0f : i < c.quietUpTo ? 20.0f : loud;
        }
        for (int32_t i = 0; i < 2000; ++i) slice[2000 + i] = 1000.0f;
        OnsetBlocks blocks;
        int32_t start = -1, end = -1;
        ClassifyOnset(slice.data(), 1000, 1000, 2000, false, &blocks, &start, &end);
        EXPECT_EQ(start, c.start) << c.what;
        EXPECT_EQ(end, c.end) << c.what;
    }
    // An attack after the candidate: block 3 rises above 5 times the level.
    std::vector<float> slice(4000, 1000.0f);
    for (int32_t i = 2000 + 600; i < 2000 + 800; ++i) slice[i] = 6000.0f;
    OnsetBlocks blocks;
    int32_t start = -1, end = -1;
    ClassifyOnset(slice.data(), 1000, 1000, 2000, false, &blocks, &start, &end);
    EXPECT_EQ(end, 300);
    // Skipping the scan reuses the block figures.
    ClassifyOnset(nullptr, 1000, 1000, 2000, true, &blocks, &start, &end);
    EXPECT_EQ(end, 300);
}

// The first frame of the phase vocoder at ratio 1 gives the frame back.
TEST(SpectralAnalysis, PhaseVocoderFirstFrameIsTheFrame) {
    const int32_t n = 1024;
    std::vector<float> frame = Tone(n, 12.3, 5000.0, 0.4);
    frame.resize(n + 2);
    const std::vector<float> want(frame.begin(), frame.begin() + n);
    std::vector<float> out(n + 2), sums(n / 2 + 1, 0.0f), last(n / 2 + 1, 0.0f);
    PhaseVocoderFrame(frame.data(), out.data(), n, n / 2, n, n / 2, sums.data(), last.data(), 1.0f, 1.0f, 1.0f, 1.0f,
                      3.1415927f, 6.2831853f);
    for (int32_t i = 0; i < n; ++i) ASSERT_NEAR(out[i], want[i], 0.05) << i;
    // Gain applies unless f is 1.
    std::vector<float> again = want;
    again.resize(n + 2);
    std::fill(sums.begin(), sums.end(), 0.0f);
    std::fill(last.begin(), last.end(), 0.0f);
    PhaseVocoderFrame(again.data(), out.data(), n, n / 2, n, n / 2, sums.data(), last.data(), 1.0f, 1.0f, 0.5f, 0.0f,
                      3.1415927f, 6.2831853f);
    for (int32_t i = 0; i < n; ++i) ASSERT_NEAR(out[i], 0.5f * want[i], 0.05) << i;
}

// The analysis timer's factor follows the playback load; the interval timer fires
// on the block that passes its limit and starts again from 0.
TEST(SpectralAnalysis, Timers) {
    struct Case {
        int32_t load;
        float factor;
        int32_t fired;  // 200 x factor below the 1024 of the first block
    } cases[] = {{-1, 8.0f, 0}, {50, 8.0f, 0}, {90, 16.0f, 0}, {96, 30000.0f, 0}, {95, 2.0f, 1}};
    for (const Case& c : cases) {
        SmoothedDspLoad = c.load;
        AnalysisTimer t;
        t.blockCount = 200;
        int32_t fired = 0, counted = 0;
        AnalysisDue(&t, &fired, &counted, 4.0f);
        EXPECT_FLOAT_EQ(t.factor, c.factor) << c.load;
        EXPECT_EQ(t.accumulator, c.fired ? 0 : 1024) << c.load;
        EXPECT_EQ(counted, 1);
        EXPECT_EQ(fired, c.fired) << c.load;
    }
    SmoothedDspLoad = -1;
    AnalysisTimer t;
    t.blockCount = 10;
    int32_t fired = 0, counted = 0;
    EXPECT_TRUE(AnalysisDue(&t, &fired, &counted, 1.0f));  // 10 x 8 < 1024
    EXPECT_EQ(t.accumulator, 0);
    // Counted once per block.
    AnalysisDue(&t, &fired, &counted, 1.0f);
    EXPECT_EQ(t.accumulator, 0);

    IntervalTimer it;
    it.limit = 3000;
    std::vector<bool> results;
    for (int32_t block = 0; block < 4; ++block) {
        int32_t f = 0, cnt = 0;
        results.push_back(IntervalDue(&it, &f, &cnt));
    }
    EXPECT_EQ(results, (std::vector<bool>{false, false, true, false}));
    EXPECT_EQ(it.accumulator, 1024);
}

// The analysis feed fills the analysis buffer and the display, and draws.
TEST(SpectralAnalysis, FeedAnalysisBuffer) {
    std::vector<float> spectrum(8, 2.0f), curve(8, 3.0f), analysis(4, 0.0f), display(4, 0.0f);
    int32_t range = 0, mode = 0;
    EXPECT_EQ(FeedAnalysisBuffer(8, spectrum.data(), curve.data(), analysis.data(), display.data(),
                                 [&](int32_t r, int32_t m) { range = r, mode = m; return 7; }),
              7);
    EXPECT_EQ(range, 5000);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(analysis[3], 3.0f);
    EXPECT_EQ(display[3], 2.0f);
    EXPECT_EQ(FeedAnalysisBuffer(8, spectrum.data(), curve.data(), nullptr, display.data(), nullptr), 0);
}

// Gating every bin to b scales the magnitudes by b; a reference of zeros leaves
// the spectrum (no division by zero); the peak meters hand the peak over.
TEST(SpectralAnalysis, ProcessedMagnitudesAndPeakMeters) {
    const int32_t n = 512;  // pairs of a 1024-point transform
    std::vector<float> x = Tone(2 * n, 40.0, 3000.0);
    x.resize(2 * n + 2);
    RealFft(x.data(), 2 * n);
    std::vector<float> plain(n), gated(n), divided(n);
    const std::vector<float> loudNoise(n, 1e12f), zeros(n, 0.0f);
    int32_t status = 5;
    ProcessedMagnitudeSpectrum(n, x.data(), plain.data(), &status, 0, nullptr, nullptr, 1.0f, 1.0f, 0.0f);
    EXPECT_EQ(status, 0);
    ProcessedMagnitudeSpectrum(n, x.data(), gated.data(), nullptr, 1, loudNoise.data(), nullptr, 1.0f, 0.5f, 0.5f);
    ProcessedMagnitudeSpectrum(n, x.data(), divided.data(), nullptr, 2, nullptr, zeros.data(), 1.0f, 0.0f, 0.0f);
    int32_t peak = 0;
    for (int32_t k = 1; k < n; ++k)
        if (plain[k] > plain[peak]) peak = k;
    EXPECT_EQ(peak, 40);
    for (int32_t k = 0; k < n; ++k) {
        ASSERT_TRUE(std::isfinite(divided[k])) << k;
        EXPECT_NEAR(divided[k], plain[k], 1e-3f * plain[peak]) << k;
        // Noise this loud gates every bin fully: gain b + c x (1 - tiny) ~ 1.0.
        EXPECT_NEAR(gated[k], plain[k], 1e-3f * plain[peak]) << k;
    }
    // The peak meter: the largest magnitude of the signal times 517.7551.
    std::vector<float> s = x;
    float stored = 7.0f;
    const int32_t level = PeakToMeter(nullptr, &stored, s.data(), n, 0);
    EXPECT_NEAR(level, 3000.0 * 517.7551, 3000.0 * 517.7551 * 0.01);
    EXPECT_EQ(stored, 0.0f);
    // The subtraction meter keeps the most negative value; a gate of 0 leaves none.
    std::vector<float> t = x;
    stored = 0.0f;
    EXPECT_NEAR(SubtractionPeakToMeter(nullptr, &stored, t.data(), n, zeros.data(), 1.0f, 1.0f, 0.0f, 0),
                3000.0 * 517.7551, 3000.0 * 517.7551 * 0.01);
    std::vector<float> u = x;
    EXPECT_EQ(SubtractionPeakToMeter(nullptr, &stored, u.data(), n, zeros.data(), 1.0f, 0.0f, 0.0f, 0), 0);
}

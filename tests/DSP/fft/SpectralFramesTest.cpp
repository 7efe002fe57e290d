// The spectral frame engine: geometry by precision mode, latency table, and the
// weighted overlap-add pipeline giving its input back delayed by its latency.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "DSP/fft/SpectralFrames.h"
#include "DSP/fft/SpectralKernels.h"

namespace {

std::vector<float> Noise(int32_t count, unsigned seed, float level) {
    std::srand(seed);
    std::vector<float> v(count);
    for (float& x : v) x = level * (static_cast<float>(std::rand()) / static_cast<float>(RAND_MAX) * 2.0f - 1.0f);
    return v;
}

}  // namespace

TEST(SpectralFrames, GeometryByMode) {
    struct Case {
        int32_t mode, length, hop, ring;
    } cases[] = {{2, 4096, 1024, 8}, {3, 2048, 683, 8}, {4, 2047, 512, 4}, {5, 8191, 1170, 16},
                 {6, 2047, 341, 4},  {7, 8192, 1024, 16}, {9, 2047, 256, 4}, {10, 3071, 1536, 6}};
    for (const Case& c : cases) {
        SpectralSetup s;
        ASSERT_TRUE(SpectralSetupForMode(c.mode, 2048, 0, &s)) << c.mode;
        EXPECT_EQ(s.frameLength, c.length) << c.mode;
        EXPECT_EQ(s.hop, c.hop) << c.mode;
        EXPECT_EQ(s.ringFactor, c.ring) << c.mode;
    }
    SpectralSetup s;
    EXPECT_FALSE(SpectralSetupForMode(1, 2048, 0, &s));
    EXPECT_FALSE(SpectralSetupForMode(11, 2048, 0, &s));
    ASSERT_TRUE(SpectralSetupForMode(4, 2048, 0, &s));
    EXPECT_EQ(4 * s.frameLength, 8188);
    EXPECT_EQ(SpectralFrameCount(s, 44100), 85);
}

TEST(SpectralFrames, LatencyTable) {
    struct Case {
        int32_t mode, latency;
    } cases[] = {{1, 13240}, {2, 8144}, {3, 21432}, {4, 8140}, {5, 8144}, {6, 8140}, {7, 8144}, {8, 8140}, {9, 8144}};
    for (const Case& c : cases) EXPECT_EQ(SpectralLatency(c.mode, 2048), c.latency) << c.mode;
    EXPECT_EQ(SpectralEngineDelay(2, 2048), 8144);
}

// A flat spectrum gives the input back after the engine's delay, within a tenth of
// a step of 16-bit audio, wherever the frames overlap enough to cancel their fold:
// also mode 5, whose frames of 4N - 1 points at overlap 7 meet every hop phase
// with seven synthesis taps only when the frame's last window point is used. Mode
// 10, at overlap 2, cannot cancel it and is left out.
TEST(SpectralFrames, FlatPipelineReturnsTheInputDelayed) {
    struct Case {
        int32_t mode, n;
    } cases[] = {{2, 1024}, {3, 1024}, {4, 1024}, {5, 1024}, {5, 2048}, {5, 256},
                 {6, 1024}, {7, 1024}, {8, 1024}, {9, 1024}};
    for (const Case& c : cases) {
        const int32_t mode = c.mode;
        SpectralFrameEngine engine;
        ASSERT_TRUE(engine.Setup(mode, c.n, 2)) << mode;
        const int32_t d = engine.Delay();
        const int32_t total = 4 * d + 20000;
        std::vector<float> left = Noise(total, 1, 10000.0f), right = Noise(total, 2, 10000.0f);
        std::vector<float> l = left, r = right;
        float* rows[2];
        // In uneven pieces, as a real-time bridge hands them over.
        for (int32_t at = 0, piece = 1; at < total; at += piece, piece = piece * 7 % 1999 + 1) {
            const int32_t count = std::min(piece, total - at);
            rows[0] = l.data() + at, rows[1] = r.data() + at;
            engine.RunSpectralFrames(rows, count, nullptr);
        }
        double worst = 0.0;
        for (int32_t t = 0; t < total; ++t) {
            const float wantL = t >= d ? left[t - d] : 0.0f, wantR = t >= d ? right[t - d] : 0.0f;
            worst = std::max({worst, std::fabs(static_cast<double>(l[t] - wantL)), std::fabs(static_cast<double>(r[t] - wantR))});
        }
        EXPECT_LT(worst, 0.2) << "mode " << mode << " N " << c.n;
    }
}

// The triangle windows: half length L / 2, rising i / a to the centre and falling
// after it, the analysis pair summing to 2 and the synthesis window scaled by S / 2.
TEST(SpectralFrames, TriangleWindows) {
    SpectralSetup s;
    ASSERT_TRUE(SpectralSetupForMode(4, 2048, 0, &s));
    std::vector<float> a, w;
    BuildTriangleWindows(s, &a, &w);
    const int32_t half = 2047 / 2;
    ASSERT_EQ(a.size(), static_cast<size_t>(2 * half + 2));
    ASSERT_EQ(w.size(), a.size());
    double sum = 0.0;
    for (float v : a) sum += v;
    EXPECT_NEAR(sum, 2.0, 1e-4);
    const float S = 2.0f / a[half];  // the centre's value before scaling is 1
    struct Case {
        int32_t i;
        float raw;
    } cases[] = {{0, 0.0f}, {half / 2, static_cast<float>(half / 2) / half}, {half, 1.0f},
                 {half + 1, 2.0f - static_cast<float>(half + 1) / half}, {2 * half, 0.0f}};
    for (const Case& c : cases) {
        EXPECT_NEAR(a[c.i], c.raw * 2.0f / S, 1e-7) << c.i;
        EXPECT_NEAR(w[c.i], c.raw * S / 2.0f, 1e-2) << c.i;
    }
}

// Plain analysis and resynthesis (type 4, no kernel) gives the input back after
// its delay, for every precision mode.
TEST(SpectralFrames, PlainPipelineReturnsTheInputDelayed) {
    for (int32_t mode : {2, 3, 4, 5, 6, 7, 8, 9, 10}) {
        SpectralFrameEngine engine;
        ASSERT_TRUE(engine.Setup(mode, 1024, 1, true)) << mode;
        EXPECT_TRUE(engine.Plain());
        const int32_t d = engine.Delay();
        EXPECT_EQ(d, SpectralEngineDelay(mode, 1024, true)) << mode;
        const int32_t total = 3 * d + 10000;
        const std::vector<float> input = Noise(total, 3, 10000.0f);
        std::vector<float> data = input;
        for (int32_t at = 0; at < total; at += 700) {
            float* row = data.data() + at;
            engine.RunSpectralFrames(&row, std::min(700, total - at), nullptr);
        }
        double worst = 0.0;
        for (int32_t t = 0; t < total; ++t)
            worst = std::max(worst, std::fabs(static_cast<double>(data[t] - (t >= d ? input[t - d] : 0.0f))));
        EXPECT_LT(worst, 0.05) << "mode " << mode;
    }
}

// The surround render: speaker channels from the panner's gains (matrix and angle
// modes), the 256-frame ramp of a changed gain, and the stereo fold of a track.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/kernels/SurroundFold.h"
#include "audio/render/SurroundRender.h"
#include "engine/Surround.h"

namespace {

// Two unrelated tones as a stereo block.
std::vector<float> Tones(int32_t frames) {
    std::vector<float> s(2 * static_cast<size_t>(frames));
    for (int32_t i = 0; i < frames; ++i) {
        s[2 * i] = 0.5f * static_cast<float>(std::sin(i * 0.031));
        s[2 * i + 1] = 0.4f * static_cast<float>(std::sin(i * 0.0077 + 1.0));
    }
    return s;
}

struct Speakers {
    std::vector<std::vector<float>> buffers = std::vector<std::vector<float>>(6);
    float* pointers[6];
    explicit Speakers(int32_t frames) {
        for (int k = 0; k < 6; ++k) {
            buffers[k].assign(frames, 0.0f);
            pointers[k] = buffers[k].data();
        }
    }
};

}  // namespace

// Speakers: 0 L, 1 R, 2 LS, 3 RS, 4 C, 5 LFE; each gets gL x left + gR x right.
TEST(SurroundRender, SpeakerChannelsInMatrixAndAngleModes) {
    constexpr int32_t kFrames = 1000;
    const std::vector<float> src = Tones(kFrames);
    struct Row {
        const char* what;
        int mode;
        float pairs[6][2];   // matrix gains (mode 3)
        float expect[6][2];  // expected gain pairs
        double tolerance;
    };
    const Row rows[] = {
        {"matrix", 3, {{0.8f, 0}, {0, 0.5f}, {0, 0}, {0, 0}, {0.25f, 0.25f}, {0, 0}},
         {{0.8f, 0}, {0, 0.5f}, {0, 0}, {0, 0}, {0.25f, 0.25f}, {0, 0}}, 1e-6},
        {"angle", 2, {}, {{0.364f, 0.364f}, {0.364f, 0.364f}, {0, 0}, {0, 0}, {0.5f, 0.5f}, {0, 0}}, 1e-3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        SurroundPanInfo sp;
        InitSurroundPanInfo(&sp);
        sp.PannerMode = r.mode;
        for (int c = 0; c < 6; ++c) sp.MatrixVol[c][0] = r.pairs[c][0], sp.MatrixVol[c][1] = r.pairs[c][1];
        Speakers out(kFrames + 10);
        SurroundPanToChannels(nullptr, &sp, src.data(), 0, kFrames, 10, out.pointers, 6, 0xFFFF);
        for (int c = 0; c < 6; ++c) {
            EXPECT_EQ(out.buffers[c][9], 0.0f);
            double worst = 0.0;
            for (int32_t i = 0; i < kFrames; ++i) {
                const double want = r.expect[c][0] * src[2 * i] + r.expect[c][1] * src[2 * i + 1];
                worst = std::max(worst, std::fabs(out.buffers[c][10 + i] - want));
            }
            EXPECT_LT(worst, r.tolerance) << "speaker " << c;
        }
        // The meters: input peaks and the centre's output peak.
        ASSERT_NE(sp.Meters, nullptr);
        EXPECT_NEAR(sp.Meters->InputPeak[0], 0.5f, 1e-3);
        EXPECT_GT(sp.Meters->OutputPeak[4], 0.1f);
        FreeSurroundPanMeters(&sp);
    }
}

TEST(SurroundRender, AChangedGainRampsOverTwoHundredFiftySixFrames) {
    constexpr int32_t kFrames = 512;
    const std::vector<float> ones(2 * kFrames, 1.0f);  // constant input shows the gain
    SurroundPanInfo sp;
    InitSurroundPanInfo(&sp);
    sp.PannerMode = 3;
    sp.MatrixVol[0][0] = 0.2f;
    Speakers first(kFrames), second(kFrames);
    SurroundPanToChannels(nullptr, &sp, ones.data(), 0, kFrames, 0, first.pointers, 6, 0xFFFF);
    EXPECT_FLOAT_EQ(first.buffers[0][0], 0.2f);  // no gain before: no ramp
    sp.MatrixVol[0][0] = 0.8f;
    SurroundPanToChannels(nullptr, &sp, ones.data(), 0, kFrames, 0, second.pointers, 6, 0xFFFF);
    const std::vector<float>& s = second.buffers[0];
    EXPECT_NEAR(s[0], 0.2f, 1e-6);
    EXPECT_NEAR(s[128], 0.5f, 1e-6);
    EXPECT_NEAR(s[256], 0.8f, 1e-6);
    EXPECT_NEAR(s[511], 0.8f, 1e-6);
    for (int32_t i = 1; i < kFrames; ++i) EXPECT_LT(std::fabs(s[i] - s[i - 1]), 1e-2) << i;
    // Half the send gain halves every speaker.
    Speakers half(kFrames);
    SurroundPanToChannels(nullptr, &sp, ones.data(), 0, kFrames, 0, half.pointers, 6, 0xFFFF / 2);
    EXPECT_NEAR(half.buffers[0][300], 0.4f, 1e-4);
    FreeSurroundPanMeters(&sp);
}

// A track panned to the centre only (matrix C = 1, 1) folds to 0.7 x (L + R) on both sides.
TEST(SurroundRender, CentreOnlyTrackFoldsToSevenTenthsOfTheSumOnBothSides) {
    constexpr int32_t kFrames = 3000;
    std::vector<float> block = Tones(kFrames);
    const std::vector<float> src = block;
    auto* track = new SampleInfo{};
    SurroundPanInfo* sp = &track->si_MixChannel.mc_SurroundPan;
    InitSurroundPanInfo(sp);
    sp->PannerMode = 3;
    sp->MatrixVol[4][0] = sp->MatrixVol[4][1] = 1.0f;
    SurroundFoldToStereo(nullptr, track, block.data(), kFrames);
    for (int32_t i = 0; i < kFrames; ++i) {
        const float want = 0.7f * (src[2 * i] + src[2 * i + 1]);
        ASSERT_NEAR(block[2 * i], want, 1e-6) << i;
        ASSERT_NEAR(block[2 * i + 1], want, 1e-6) << i;
    }
    FreeStudioFloatBuffer();
    delete track;
}

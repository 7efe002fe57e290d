// The surround render: speaker channels from the panner's gains (matrix and angle
// modes), the 256-frame ramp of a changed gain, and the stereo fold of a track.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "TestSupport.h"
#include "audio/kernels/SurroundFold.h"
#include "audio/render/SurroundRender.h"
#include "engine/EngineFixture.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "engine/signal/RUBBBAND.h"
#include "engine/signal/Surround.h"
#include "engine/signal/SurroundGains.h"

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

// Surround pan automation: x in curve slot 1 moves the source from left to right
// over two seconds at a constant y (slot 19). The gains are the panner's at every
// step of 4410 samples (a tenth of 44.1 kHz; at 8 kHz too), ramp linearly in
// between, and no neighbouring frames jump, block boundaries included.
class SurroundAutomation : public EngineTest {};

TEST_F(SurroundAutomation, GainsAreRecomputedEveryStepAndRampedInBetween) {
    for (const int32_t rate : {44100, 8000}) {
        SCOPED_TRACE(rate);
        ProjektRequest r = qortest::VirtualProjectRequest("v", 1, 1000000, rate);
        ProjektInfo* pi = CreateProjekt(&r);
        ASSERT_NE(pi, nullptr);
        EXPECT_EQ(SurroundAutomationStep(pi), 4410);
        SampleInfo* track = HeadOf<SampleInfo>(&pi->pi_TrackList);
        track->si_TrackFlags |= kTrackSurroundAutomation;
        SurroundPanInfo* sp = GetTrackSurroundPan(track);
        InitSurroundPanInfo(sp);
        const int32_t length = 2 * rate;
        auto xValue = [](double x) { return static_cast<float>(32768.0 - x / 1000.0 * 65536.0); };
        AddCurvePoint(&track->si_Curves[kCurvePan], 0, xValue(100), 0);
        AddCurvePoint(&track->si_Curves[kCurvePan], length, xValue(900), 0);
        const float y = static_cast<float>(65536.0 * (666 - 220) / 666.0 - 32768.0);
        AddCurvePoint(&track->si_Curves[kCurveSurroundDepth], 0, y, 0);
        AddCurvePoint(&track->si_Curves[kCurveSurroundDepth], length, y, 0);
        // Both inputs at 1: each speaker's channel shows the sum of its two gains.
        const std::vector<float> ones(2 * 512, 1.0f);
        std::vector<std::vector<float>> out(6, std::vector<float>(length, 0.0f));
        float* pointers[6];
        for (int c = 0; c < 6; ++c) pointers[c] = out[c].data();
        for (int32_t at = 0; at < length; at += 512) {
            const int32_t n = std::min(512, length - at);
            SurroundRenderAutomated(pi, track, ones.data(), nullptr, 0, at, n, 0xFFFF, 0, pointers, 6, at);
        }
        // The panner's own gains where the curves stand at a step boundary.
        auto gainSum = [&](int32_t position, int c) {
            SurroundPanInfo copy = *sp;
            copy.Meters = nullptr;
            copy.AutoPosX[0] = static_cast<int32_t>((32768.0 - GetCurveValueAt(pi, track, position, kCurvePan)) / 65536.0 * 1000.0);
            copy.AutoPosY[0] = static_cast<int32_t>(666.0 - 666.0 * (GetCurveValueAt(pi, track, position, kCurveSurroundDepth) + 32768.0) / 65536.0);
            float g[64] = {};
            ComputeSurroundGains(pi, &copy, 0, 1, g);
            return static_cast<double>(g[2 * c] + g[2 * c + 1]);
        };
        for (int c = 0; c < 5; ++c) {
            for (int32_t step = 0; step + 4410 < length; step += 4410) {
                const double a = gainSum(step, c), b = gainSum(step + 4410, c);
                EXPECT_NEAR(out[c][step], a, 1e-5) << "speaker " << c << " at " << step;
                EXPECT_NEAR(out[c][step + 1000], a + (b - a) * 1000 / 4410, 1e-5) << "speaker " << c;
            }
            double jump = 0.0;
            for (int32_t i = 1; i < length; ++i) jump = std::max(jump, std::fabs(double{out[c][i]} - out[c][i - 1]));
            EXPECT_LT(jump, 1e-3) << "speaker " << c;
        }
        // The source crossed from left to right.
        EXPECT_GT(out[0][100], out[1][100]);
        EXPECT_LT(out[0][length - 100], out[1][length - 100]);
        FreeTrackSurroundPanMeters(track);
        DeleteProjekt(pi);
    }
}

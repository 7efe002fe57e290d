// Mix kernels, gain ramps, pan laws and track stages against double-precision
// references; denormal flushing and silence tests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "audio/kernels/MixKernels.h"
#include "audio/kernels/PanLaws.h"
#include "audio/render/RenderGlobals.h"
#include "audio/render/TrackStages.h"

namespace {
// Selects the engine's global sample format for one test body. The destructor always sets float,
// not the value it found, so the tests here leave float behind them, and a scope nested inside one
// of another format would not bring that format back.
struct FormatScope {
    explicit FormatScope(int f) { EngineSampleFormat = f; }
    ~FormatScope() { EngineSampleFormat = kEngineFormatFloat; }
};
// Repeatable test material: a sine stepped by 0.731 per value and scaled to stay within ±0.8. The
// seed only shifts the phase, so the same n and seed give the same buffer each time.
std::vector<float> Noise(int n, unsigned seed) {
    std::vector<float> v(n);
    for (int i = 0; i < n; ++i) v[i] = float(std::sin(seed + i * 0.731) * 0.8);
    return v;
}
}  // namespace

// Each case runs MixBuffer on the middle of a buffer and repeats the arithmetic in a plain loop on
// a copy. The offset of 2 and the length of frames - 4 leave two frames untouched at either end of
// the range.
TEST(MixKernels, MixBufferModesFloat) {
    FormatScope f(kEngineFormatFloat);
    const auto src = Noise(64, 1);
    struct Case {
        uint32_t flags;
        int32_t gain;
    };
    for (Case c : {Case{0, 0xFFFF}, Case{0, 30000}, Case{kMixCopy, -1}, Case{kMixCopy, 20000}, Case{kMixSubtract, 40000},
                   Case{kMixMonoToLeft, 65535}, Case{kMixMonoToLeft | kMixMonoToRight | kMixCopy, 30000}}) {
        std::vector<float> t = Noise(64, 2), ref = t;
        // A negative gain means unity; any other is a fraction of 65535. So -1 and 0xFFFF both
        // give 1.0, and 30000 gives about 0.458.
        const double g = c.gain < 0 ? 1.0 : c.gain / 65535.0;
        const bool mono = c.flags & kMixMonoToLeft;
        // The 64 source values are 32 frames when the source is mono and feeds one side of a
        // stereo target. The stereo cases work inside the first 16 frames only.
        const int frames = mono ? 32 : 16;
        MixBuffer(t.data(), src.data(), 2, frames - 4, 0, c.flags, c.gain);
        for (int k = 2; k < frames - 2; ++k) {
            if (mono) {
                // With both mono flags set the source goes to the right side alone, not to both.
                // Copying then also clears the other side, while adding leaves the other side as
                // it was.
                const int side = (c.flags & kMixMonoToRight) ? 1 : 0;
                if (c.flags & kMixCopy) {
                    ref[2 * k + side] = float(g * src[k]);
                    ref[2 * k + 1 - side] = 0;
                } else {
                    ref[2 * k + side] += float(g * src[k]);
                }
            } else {
                for (int s = 0; s < 2; ++s) {
                    const int i = 2 * k + s;
                    if (c.flags & kMixSubtract) ref[i] -= float(g * src[i]);
                    else if (c.flags & kMixCopy) ref[i] = float(g * src[i]);
                    else ref[i] += float(g * src[i]);
                }
            }
        }
        // The whole buffer is compared, not just the mixed range, so a write before or after the
        // requested frames shows up as well.
        for (int i = 0; i < 64; ++i) EXPECT_NEAR(t[i], ref[i], 1e-6) << c.flags << " " << i;
    }
}

TEST(MixKernels, MixBuffer16OnlyAtUnityAndSaturates) {
    FormatScope f(kEngineFormat16);
    // The clip counters are global and may hold counts from earlier mixes, so they are cleared
    // before the total is checked. The unity mix below clamps twice: 30000 + 10000 on the left and
    // -30000 - 10000 on the right.
    ResetClipCounters();
    int16_t t[4] = {30000, -30000, 5, 6}, s[4] = {10000, -10000, 1, 1};
    MixBuffer(t, s, 0, 2, 0, 0, 30000);
    EXPECT_EQ(t[0], 30000);  // any other gain: nothing
    MixBuffer(t, s, 0, 2, 0, 0, 0xFFFF);
    EXPECT_EQ(t[0], 32767);
    EXPECT_EQ(t[1], -32768);
    EXPECT_EQ(t[2], 6);
    EXPECT_EQ(GetClipCounters().left.load() + GetClipCounters().right.load(), 2);
}

TEST(MixKernels, GainRampIsLinearAndEndsOnTheEndGain) {
    // 201 values are 100 stereo frames and one more left value. That last value sits at frame 100,
    // where the ramp has reached its end gain; 16384 stands for 1.0 here, so frame 50 gets 0.5.
    std::vector<float> d(2 * 100 + 1, 1.0f);
    ApplyGainRampFloat(d.data(), 201, 0, 16384, 65536);
    for (int k = 0; k < 100; ++k) {
        EXPECT_NEAR(d[2 * k], k / 100.0, 1e-5);
        // The gain steps once per frame, so both sides of a frame must get exactly the same
        // factor.
        EXPECT_EQ(d[2 * k], d[2 * k + 1]);
    }
    EXPECT_NEAR(d[200], 1.0, 1e-6);
}

TEST(MixKernels, FlushTinyValuesProbesEightThenFlushesAll) {
    const float denorm = std::numeric_limits<float>::denorm_min();
    std::vector<float> a(16, 0.5f);
    a[12] = denorm;
    EXPECT_EQ(FlushTinyValues(a.data(), 16, 1), 0);  // the first eight need nothing: stop
    EXPECT_EQ(a[12], denorm);
    a[3] = 1e-20f;
    a[5] = 0.0f;
    // The count is 3 because the exact zero at a[5] is counted along with the two tiny values at
    // a[3] and a[12].
    EXPECT_EQ(FlushTinyValues(a.data(), 16, 1), 3);
    EXPECT_EQ(a[3], 0.0f);
    EXPECT_EQ(a[12], 0.0f);
    // The silence limit is 2^-31, about 4.7e-10, which lies between these two values. The quiet
    // test is far looser and still accepts 1e-5.
    EXPECT_TRUE(IsStridedSilent(std::vector<float>(8, 1e-10f).data(), 8, 1));
    EXPECT_FALSE(IsStridedSilent(std::vector<float>(8, 1e-9f).data(), 8, 1));
    EXPECT_TRUE(IsStridedQuiet(std::vector<float>(8, 1e-5f).data(), 8, 1));
    float st[4] = {0, 1e-12f, 0, 0};
    EXPECT_TRUE(IsBlockSilent(st, 2, 0, 2, 0));
    EXPECT_FALSE(IsBlockSilent(st, 1, 0, 2, 0));
}

// The chunked silence scan against a value-by-value reference: one sounding value
// (or an edge value) at every place of a block, for the strides the render uses.
TEST(MixKernels, StridedSilenceMatchesPlainScan) {
    const float edge = std::ldexp(1.0f, -31);  // the smallest magnitude that sounds
    // The neighbours just below the edge are the largest values that still count as silent.
    // Infinities and NaN have the highest exponent field and count as sounding; negative zero and
    // the denormal have an exponent field of zero and count as silent.
    const float cases[] = {edge,
                           -edge,
                           std::nextafter(edge, 0.0f),
                           -std::nextafter(edge, 0.0f),
                           std::numeric_limits<float>::denorm_min(),
                           -0.0f,
                           0.5f,
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN()};
    // Looks at the exponent bits alone, which ignores the sign and gives NaN a definite answer, as
    // a float comparison would not. Field 0x60 is 96, and 96 - 127 = -31, so anything of magnitude
    // 2^-31 or more sounds. A count of zero is silent.
    auto plain = [](const float* d, int32_t n, int32_t stride) {
        for (int32_t i = 0; i < n; ++i) {
            uint32_t u;
            std::memcpy(&u, &d[i * stride], 4);
            if (((u >> 23) & 0xFF) >= 0x60) return false;
        }
        return true;
    };
    for (int32_t stride : {1, 2, 3}) {
        // The counts cover the empty block, a single value, both sides of 64, and two full runs of
        // 64 with a rest of two.
        for (int32_t n : {0, 1, 63, 64, 65, 130}) {
            // The extra element keeps the buffer non-empty for a count of zero and gives a place
            // past the last value scanned. The filler is silent without being zero.
            std::vector<float> d(static_cast<size_t>(n) * stride + 1, 1e-12f);
            ASSERT_TRUE(IsStridedSilent(d.data(), n, stride));
            for (float v : cases) {
                // Every element takes its turn, including those the stride skips and those after
                // the last one scanned; a sounding value there must not change the answer. With
                // stride 2 and count 63, index 124 is the last one read and 125 and 126 are not.
                for (int32_t at = 0; at < static_cast<int32_t>(d.size()); ++at) {
                    const float keep = d[at];
                    d[at] = v;
                    ASSERT_EQ(IsStridedSilent(d.data(), n, stride), plain(d.data(), n, stride))
                        << "stride " << stride << " count " << n << " value " << v << " at " << at;
                    d[at] = keep;
                }
            }
        }
    }
}

TEST(PanLaws, TrackAndObjectLaws) {
    struct Case {
        int32_t pan, amount;
        double l, r;
    };
    // Without a law amount, panning only lowers the far side: pan 16384 gives 1 - 16384/32768 =
    // 0.5 on the left and 1 on the right. An amount of 9830 lowers the centre to (32768 -
    // 9830)/32768, about 0.7, and the near side climbs back towards 1 as the pan moves out.
    for (Case c : {Case{0, 0, 1, 1}, Case{16384, 0, 0.5, 1}, Case{-16384, 0, 1, 0.5}, Case{0, 9830, 22938 / 32768.0,
                   22938 / 32768.0}, Case{32767, 9830, 22938 * (1 - 32767 / 32768.0) / 32768, (22938 + 9830 * 32767 / 32768.0) / 32768}}) {
        double l, r;
        TrackPanGains(c.pan, c.amount, &l, &r);
        EXPECT_NEAR(l, c.l, 1e-9) << c.pan << " " << c.amount;
        EXPECT_NEAR(r, c.r, 1e-9);
    }
    float d[2] = {1, 1};
    // This law differs from the track law above: the centre gives 0.6 on each side, and full right
    // gives 0 and 1.
    PanStereo(d, 1, 0.0f);
    EXPECT_FLOAT_EQ(d[0], 0.6f);
    EXPECT_FLOAT_EQ(d[1], 0.6f);
    float e[2] = {1, 1};
    PanStereo(e, 1, 1.0f);
    EXPECT_FLOAT_EQ(e[0], 0.0f);
    EXPECT_FLOAT_EQ(e[1], 1.0f);
    float p[2] = {0.5f, 0.25f};
    PanTwoChannels(p, 1, -1.0f, 1.0f);  // hard left / hard right: nothing
    EXPECT_FLOAT_EQ(p[0], 0.5f);
    // With both channels at the centre, each output takes 0.6 of both inputs: 0.3 + 0.15 = 0.45.
    PanTwoChannels(p, 1, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(p[0], 0.6f * 0.5f + 0.6f * 0.25f);
}

TEST(TrackStages, VolumeChangeRampsOver256FramesThenHolds) {
    FormatScope f(kEngineFormatFloat);
    StageTrack track;
    track.Volume = 0;  // (0 + 32768) / 65535
    std::vector<float> buf(2 * 512, 1.0f);
    TrackStageRequest rq{&track, buf.data(), 512, 0, 0, 100000};
    TrackVolumeStage(&rq, 0);
    for (float v : buf) ASSERT_NEAR(v, 32768.0 / 65535.0, 1e-6);  // first block: no ramp
    track.Volume = 32767;
    // The stage works in place, so the buffer is set back to ones and the values read afterwards
    // are the gains themselves.
    std::fill(buf.begin(), buf.end(), 1.0f);
    TrackVolumeStage(&rq, 0);
    for (int k = 0; k < 256; ++k) {
        // The expected ramp ends are whole steps of 1/16384: 32768 times the factor is 8192.125,
        // cut to 8192, so the ramp starts just under 0.5.
        const double g0 = std::trunc(32768 * 0.2500038147554742) * 65535 / 65536.0 / 16384.0;
        const double g1 = std::trunc(65535 * 0.2500038147554742) * 65535 / 65536.0 / 16384.0;
        EXPECT_NEAR(buf[2 * k], g0 + (g1 - g0) * k / 256.0, 1e-5) << k;
    }
    for (int k = 256; k < 512; ++k) EXPECT_EQ(buf[2 * k], 1.0f);  // unity: skipped
    // The stored volume is what the next block compares with, so an unchanged volume would then
    // hold without another ramp.
    EXPECT_EQ(track.PlayState.LastVolume, 32767);
    EXPECT_TRUE(track.PlayState.StageBits & 1);
}

TEST(TrackStages, PanChangeCrossfadesOver256Frames) {
    FormatScope f(kEngineFormatFloat);
    StageTrack track;
    std::vector<float> buf(2 * 400, 1.0f);
    TrackStageRequest rq{&track, buf.data(), 400, 0, 0, 100000};
    track.Channel.Pan = 0;
    // This first block only records pan 0 as the last pan; without it the change to 32767 would
    // have nothing to fade from.
    TrackPanStage(&rq);
    track.Channel.Pan = 32767;  // hard right: left goes to ~0
    std::fill(buf.begin(), buf.end(), 1.0f);
    TrackPanStage(&rq);
    for (int k = 0; k < 256; ++k) {
        // The old and new pan gains are blended with weights that add up to 1. At frame 128 the
        // left side is about half of the old gain of 1 plus half of 1/32768.
        const double fadeIn = k / 256.0 * 65535 / 65536.0, fadeOut = 1.0 - fadeIn;
        EXPECT_NEAR(buf[2 * k], fadeIn * (1 / 32768.0) + fadeOut * 1.0, 1e-4) << k;
    }
    EXPECT_NEAR(buf[2 * 300], 1 / 32768.0, 1e-6);
    EXPECT_NEAR(buf[2 * 300 + 1], 1.0, 1e-6);
}

TEST(TrackStages, PanCurveSplitsAtTheZeroCrossing) {
    FormatScope f(kEngineFormatFloat);
    StageTrack track;
    // The curve climbs 32.768 per frame and crosses zero at frame 500. The sign runs the other way
    // from TrackPanGains, where a positive pan lowers the left side.
    const CurvePoint pts[2] = {{0, -16384}, {1000, 16384}};
    track.PanCurve = StageCurve{pts, 2, -16384, 16384};
    // A source of ones over a target of zeros makes each output value the gain that was applied.
    std::vector<float> src(2 * 1000, 1.0f), dst(2 * 1000, 0.0f);
    TrackPanCurve(100000, &track, dst.data(), 0, src.data(), 0, 0, 1000, -1, 2, 1);
    // Left half: v < 0 lowers the left side; right half: v >= 0 lowers the right side.
    EXPECT_NEAR(dst[0], (-16384 + 32767) / 32768.0, 1e-4);
    EXPECT_NEAR(dst[1], 1.0, 1e-6);
    EXPECT_NEAR(dst[2 * 499 + 1], 1.0, 1e-4);  // 32767/32768 at the crossing
    EXPECT_NEAR(dst[2 * 500], 1.0, 1e-6);
    EXPECT_LT(dst[2 * 999 + 1], 0.51);
    EXPECT_NEAR(dst[2 * 999], 1.0, 1e-6);
}

// The volume stage and the pan stage in one pass, in either order (the pan stage
// first when the stages between them leave the buffer alone), leave the buffer and
// the stage state bit for bit as the two stages with the tiny-value flush between
// them, each value the two rounded products of the order ((x * gain) * side, or
// (x * side) * gain), and the one pass refuses what it cannot do exactly (ramps,
// crossfades, automation, channel settings, values the flush would change).
TEST(TrackStages, VolumeAndPanInOnePassMatchTheTwoStagesBitForBit) {
    FormatScope f(kEngineFormatFloat);
    struct Case {
        int32_t volume, lastVolume, pan, lastPan, panLaw, mode;
        uint32_t flags;
        float scale;  // of the block's values
        bool onePass;
    };
    // Stands for a track with no earlier block, so the stages have nothing to ramp or fade from
    // and one pass is still possible.
    const int32_t none = kNoStageValue;
    const Case cases[] = {
        {-3000, none, 16384, none, 0, 0, 0, 1.0f, true},          // the first block
        {-3000, -3000, -16384, -16384, 0, 0, 0, 1.0f, true},      // steady
        {-3000, -3000, 8000, 8000, 12000, 0, 0, 1.0f, true},      // a pan law
        {32767, 32767, 20000, 20000, 0, 0, 0, 1.0f, true},        // unity volume: the pan alone
        {-3000, -3000, 0, 0, 0, 0, 0, 1.0f, true},                // centre: the gain alone
        {-32768, -32768, 5000, 5000, 0, 0, 0, 1.0f, true},        // silenced
        {-32767, -32767, 32767, 32767, 0, 0, 0, 1e-30f, false},   // the flush between changes values
        {-3000, 0, 16384, 16384, 0, 0, 0, 1.0f, false},           // a volume ramp
        {-3000, -3000, 16384, 0, 0, 0, 0, 1.0f, false},           // a pan crossfade
        {-3000, -3000, 16384, 16384, 0, 3, 0, 1.0f, false},       // swapped channels
        {-3000, -3000, 16384, 16384, 0, 0, kTrackVolumeAutomation, 1.0f, false},
        {-3000, -3000, 16384, 16384, 0, 0, kTrackPanAutomation, 1.0f, false},
    };
    for (const bool panFirst : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << (panFirst ? "pan first " : "volume first ") << c.volume << " "
                                              << c.pan);
            StageTrack two, one;
            // Both tracks start from the same settings and play state, since the stages write to
            // the play state and it is compared at the end.
            for (StageTrack* t : {&two, &one}) {
                t->Volume = c.volume;
                t->Flags = c.flags;
                t->Channel = TrackChannelSettings{c.mode, c.panLaw, c.pan, 0.0f};
                t->PlayState.LastVolume = c.lastVolume;
                t->PlayState.LastChannel = TrackChannelSettings{c.mode, c.panLaw, c.lastPan, 0.0f};
            }
            // More than 256 frames, so the ramp and crossfade cases also contain the steady part
            // after the change.
            const int32_t frames = 301;
            std::vector<float> a = Noise(2 * frames, 7);
            for (float& v : a) v *= c.scale;
            const std::vector<float> in = a;
            std::vector<float> b = a;
            TrackStageRequest ra{&two, a.data(), frames, 4096, 0, 100000};
            TrackStageRequest rb{&one, b.data(), frames, 4096, 0, 100000};
            auto stages = [panFirst](TrackStageRequest* r, float* d) {
                if (panFirst)
                    TrackPanStage(r);
                else
                    TrackVolumeStage(r, 0);
                FlushTinyValues(d, 2 * frames, 1);
                if (panFirst)
                    TrackVolumeStage(r, 0);
                else
                    TrackPanStage(r);
            };
            stages(&ra, a.data());
            FlushTinyValues(a.data(), 2 * frames, 1);
            // A refusal must leave the buffer and the play state as they were, because the two
            // separate stages then run on the same request and still have to match.
            const bool done = panFirst ? TrackPanVolumeStage(&rb) : TrackVolumePanStage(&rb);
            EXPECT_EQ(done, c.onePass);
            if (!done) stages(&rb, b.data());
            FlushTinyValues(b.data(), 2 * frames, 1);
            // Compares bytes, so even a zero of the other sign would count as a difference.
            EXPECT_EQ(std::memcmp(a.data(), b.data(), sizeof(float) * a.size()), 0);
            EXPECT_EQ(two.PlayState.LastVolume, one.PlayState.LastVolume);
            EXPECT_TRUE(two.PlayState.LastChannel == one.PlayState.LastChannel);
            EXPECT_EQ(two.PlayState.StageBits, one.PlayState.StageBits);
            if (!c.onePass) continue;
            // Each value from the stages' own factors: the volume's (v + 32768) / 65535
            // and the pan law's side gains, in the order of the stages.
            double gl = 1.0, gr = 1.0;
            // Pan 0 with no law keeps both gains at exactly 1.0.
            if (c.pan != 0 || c.panLaw != 0) TrackPanGains(c.pan, c.panLaw, &gl, &gr);
            const int32_t x = c.volume + 32768;
            // Volume -3000 gives x = 29768 and a gain of about 0.454; -32768 gives 0, and 32767
            // gives 65535, for which the multiplication is left out below.
            const float g = static_cast<float>(x) / 65535.0f;
            for (int32_t i = 0; i < 2 * frames; ++i) {
                const float side = static_cast<float>((i & 1) ? gr : gl);
                float want = in[i];
                // Each product is rounded to float, so the two orders can differ in the last bit
                // and have to be worked out separately.
                if (panFirst) {
                    if (side != 1.0f || static_cast<float>((i & 1) ? gl : gr) != 1.0f) want = want * side;
                    if (x != 65535) want = want * g;
                } else {
                    if (x != 65535) want = want * g;
                    if (side != 1.0f || static_cast<float>((i & 1) ? gl : gr) != 1.0f) want = want * side;
                }
                ASSERT_EQ(b[i], want) << i;
            }
        }
    }
}

// Equalizer, dynamics, echo and reverb kernels against independent
// double-precision references on an impulse and on noise.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "audio/kernels/DynamicsBlock.h"
#include "audio/kernels/EchoReverb.h"
#include "audio/kernels/EqFilters.h"
#include "audio/render/RenderGlobals.h"

namespace {

// Feeds the equalizer, dynamics, distortion, echo and reverb kernels with interleaved stereo
// blocks and compares the output with double-precision versions of the same recursions or with
// hand-worked values. The signal is a single impulse, different on the two channels, or noise from
// a fixed seed. The kernels work in place and keep their running state in the structs passed to
// them, so a reference has to use input and settings saved before the call. EngineSampleFormat is
// global; the dynamics and echo tests set it themselves, and the 16-bit test puts it back to
// float.
std::vector<float> TestSignal(int frames, bool impulse) {
    std::vector<float> v(2 * frames, 0.0f);
    if (impulse) {
        v[0] = 0.9f;
        v[1] = -0.5f;
        return v;
    }
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    for (float& x : v) x = u(rng);
    return v;
}

// A peaking section (allpass-based) designed for a centre frequency, gain and width.
EqFilter PeakingFilter(double fc, double gainDb, double rate) {
    EqFilter f{};
    const double w = 2 * M_PI * fc / rate, bw = 0.5;
    const double t = std::tan(bw * w / 2);
    f.gain = 1.0f;
    f.c2 = float((1 - t) / (1 + t));          // allpass pole radius term
    f.c3 = float(-std::cos(w) * (1 + f.c2));  // allpass cosine term
    const double V = std::pow(10.0, gainDb / 20);
    f.c4 = float((1 + V) / 2);
    f.c5 = float((1 - V) / 2);
    return f;
}

// The peaking difference equation in double precision, per channel.
std::vector<double> PeakingReference(const EqFilter& f, const std::vector<float>& in) {
    std::vector<double> out(in.size());
    for (int ch = 0; ch < 2; ++ch) {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (size_t k = ch; k < in.size(); k += 2) {
            const double e = in[k] * double(f.gain);
            // The allpass part: a depends on the current input and on two past inputs and outputs.
            // The line below blends it with the direct signal through c4 and c5.
            const double a = x2 + f.c2 * e + f.c3 * x1 - f.c3 * y1 - f.c2 * y2;
            out[k] = f.c4 * (e + a) + f.c5 * (e - a);
            // The order matters: each older value must be taken over before the newer one is
            // overwritten.
            x2 = x1, x1 = e, y2 = y1, y1 = a;
        }
    }
    return out;
}

}  // namespace

TEST(EqKernels, PeakingAndBiquadChainMatchDoubleReference) {
    for (bool impulse : {true, false}) {
        auto data = TestSignal(2048, impulse);
        EqFilter filters[4] = {};
        EqBand bands[4] = {};
        filters[0] = PeakingFilter(1000, 6, 44100);
        bands[0] = EqBand{6.0f, 0.0f, 0.0f, 3};
        // A biquad low-pass (kind 4) as the second band.
        const double K = std::tan(M_PI * 5000 / 44100), norm = K * K + std::sqrt(2.0) * K + 1;
        // For a biquad, gain, c1 and c2 are the feedforward coefficients and c4 and c5 the
        // feedback ones, all divided by norm. c3 plays no part in the reference.
        filters[1].gain = float(K * K / norm);
        filters[1].c1 = float(2 * K * K / norm);
        filters[1].c2 = filters[1].gain;
        filters[1].c4 = float(2 * (K * K - 1) / norm);
        filters[1].c5 = float((K * K - std::sqrt(2.0) * K + 1) / norm);
        bands[1] = EqBand{0.0f, 0.0f, 0.0f, 4};  // biquads run whatever their gain
        bands[2] = EqBand{0.0f, 0.0f, 0.0f, 3};  // gain 0: skipped
        bands[3] = EqBand{0.0f, 0.0f, 0.0f, 1};
        // Copies of the coefficients for the reference, since the kernel updates the filter
        // structs while it runs.
        const EqFilter f0 = filters[0], f1 = filters[1];
        auto ref = PeakingReference(f0, data);
        // Biquad reference (direct form II) on the peaking output.
        for (int ch = 0; ch < 2; ++ch) {
            double w1 = 0, w2 = 0;
            for (size_t k = ch; k < ref.size(); k += 2) {
                const double w = ref[k] - f1.c4 * w1 - f1.c5 * w2;
                ref[k] = f1.gain * w + f1.c2 * w2 + f1.c1 * w1;
                w2 = w1, w1 = w;
            }
        }
        ApplyEqBandsFloat(filters, bands, 4, data.data(), 2048, 2, 3.0f, 1);
        // The output gain is held in steps of 1/65535. 3 dB is a factor of 10^0.15 = 1.41254,
        // which becomes 92571 / 65535.
        const double g = std::nearbyint(std::pow(10.0, 0.15) * 65535.1) / 65535.0;
        double maxErr = 0;
        for (size_t i = 0; i < data.size(); ++i) maxErr = std::max(maxErr, std::fabs(data[i] - ref[i] * g));
        EXPECT_LT(maxErr, 2e-5) << (impulse ? "impulse" : "noise");
    }
}

TEST(EqKernels, ShelvesHaveTheirGainAtDcAndNyquist) {
    const double F = 2.0;  // +6 dB
    for (int kind : {1, 2}) {
        EqFilter f{};
        f.gain = 1.0f;
        f.c1 = -0.8f;
        f.c2 = float(F - 1);
        std::vector<float> dc(2 * 4000), ny(2 * 4000);
        // One signal is constant and the other changes sign every frame, which are the lowest and
        // highest frequencies a block can hold. 4000 frames let the filter settle, so the last
        // value shows the steady gain.
        for (int k = 0; k < 4000; ++k) {
            dc[2 * k] = dc[2 * k + 1] = 0.25f;
            ny[2 * k] = ny[2 * k + 1] = (k & 1) ? -0.25f : 0.25f;
        }
        // The second run needs its own copy, taken before the first one leaves state in the
        // filter.
        EqFilter g = f;
        (kind == 1 ? EqLowShelfFloat : EqHighShelfFloat)(&f, dc.data(), 4000, 2, 2);
        (kind == 1 ? EqLowShelfFloat : EqHighShelfFloat)(&g, ny.data(), 4000, 2, 2);
        // A low shelf doubles the constant 0.25 to 0.5 and leaves the alternating signal alone; a
        // high shelf does the opposite.
        EXPECT_NEAR(std::fabs(dc.back()), kind == 1 ? 0.5 : 0.25, 1e-3);
        EXPECT_NEAR(std::fabs(ny.back()), kind == 1 ? 0.25 : 0.5, 1e-3);
        // Shelves need one past value per channel, so the second delay values must stay at zero.
        EXPECT_EQ(f.lx2, 0.0f);
        EXPECT_EQ(f.ry2, 0.0f);
    }
}

TEST(EqKernels, BrokenStateIsClearedAndSmallOutputGainIgnored) {
    EqFilter filters[1] = {PeakingFilter(1000, 6, 44100)};
    // The bit pattern of a quiet NaN. In a feedback path it would keep itself alive and turn every
    // later output into NaN, so the state has to be cleared before the block is filtered.
    uint32_t nan = 0xFFC00000u;
    std::memcpy(&filters[0].ly1, &nan, 4);
    EXPECT_EQ(HasBrokenEqState(filters, 1), 1);
    EqBand band{6.0f, 0.0f, 0.0f, 3};
    std::vector<float> d(64, 0.0f);
    d[0] = 1.0f;
    // 0.0001 dB would be a factor of about 1.0000115. The first output is near 2.9, so applying
    // the gain would exceed the 1e-6 tolerance below.
    ApplyEqBandsFloat(filters, &band, 1, d.data(), 32, 2, 0.0001f, 1);
    for (float v : d) ASSERT_TRUE(std::isfinite(v));
    EXPECT_EQ(HasBrokenEqState(filters, 1), 0);
    // The response equals the reference from a clean state.
    std::vector<float> in(64, 0.0f);
    in[0] = 1.0f;
    auto ref = PeakingReference(PeakingFilter(1000, 6, 44100), in);
    for (int i = 0; i < 64; ++i) EXPECT_NEAR(d[i], ref[i], 1e-6);
}

TEST(EqKernels, TrackEqCrossfadesOnlyWhenSettingsChange) {
    TrackEqualizer eq{};
    eq.filters[0] = PeakingFilter(1000, 6, 44100);
    eq.bands[0] = EqBand{6.0f, 0.0f, 0.0f, 3};
    TrackEqPrevious prev;
    std::vector<float> a(2 * 1500, 0.1f);
    ProcessTrackEqFloat(&eq, a.data(), 1500, 2, 1, &prev);
    EXPECT_TRUE(eq.flags & kEqHasPrevious);
    // Same settings: equals running the chain alone.
    TrackEqualizer eq2 = eq;
    std::vector<float> b(2 * 1500, 0.1f), c = b;
    ProcessTrackEqFloat(&eq, b.data(), 1500, 2, 1, &prev);
    ApplyEqBandsFloat(eq2.filters, eq2.bands, 4, c.data(), 1500, 2, 0.0f, 1);
    for (size_t i = 0; i < b.size(); ++i) ASSERT_NEAR(b[i], c[i], 1e-7);
    // Changed output gain: the first 1000 frames blend old and new.
    eq.outGain = 6.0f;
    std::vector<float> d(2 * 1500, 0.1f);
    ProcessTrackEqFloat(&eq, d.data(), 1500, 2, 1, &prev);
    // 6 dB is a factor of about 1.995. Frame 1 is still close to the old gain, about half of the
    // value at frame 1200, where the blend is over.
    EXPECT_LT(std::fabs(d[2 * 1] - d[2 * 1200]), std::fabs(d[2 * 1200]) * 0.6);
    // The input is constant and the filter has settled, so the earlier block c can serve as the
    // level before the gain change.
    EXPECT_NEAR(d[2 * 1400] / c[2 * 1400], std::pow(10.0, 0.3), 0.01);
}

namespace {
// The dynamics kernel's law in double precision (float stereo kernel).
std::vector<double> DynamicsReference(const DynamicsBlock& b0, const std::vector<float>& in) {
    DynamicsBlock b = b0;
    double gain = b.gain, step = b.gainStep, peak = b.peak, prevPeak = b.previousPeak;
    int countdown = b.countdown;
    std::vector<double> out(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        // One peak serves both channels, because the loop runs over the interleaved values. The
        // countdown therefore counts values as well, not frames.
        peak = std::max(peak, double(std::fabs(in[i])));
        out[i] = in[i] * gain;
        gain += step;
        if (--countdown == 0) {
            countdown = b.interval;
            const double level = peak, knee = b.knee;
            // Above the knee the target gain follows a straight line in level, divided by the
            // level to make it a factor. Dividing is possible there because the level is greater
            // than the knee; below it the fixed lowGain applies.
            double t = level > knee ? (level * b.slope + b.offset) / level : b.lowGain;
            // The gate takes part only with a threshold above -100, and then closes fully for a
            // peak under gateLevel.
            if (b.gateThreshold > -100 && peak < b.gateLevel) t = 0;
            // The distance to the target is spread over the attack length if the peak has risen
            // since the last interval, otherwise over the release length. From gain 1 to 0.5 with
            // 100 attack samples, each value changes the gain by -0.005 until the next interval
            // sets a new step.
            step = (t - gain) / (peak > prevPeak ? b.attackSamples : b.releaseSamples);
            prevPeak = peak;
            peak = 0;
        }
    }
    return out;
}
}  // namespace

TEST(DynamicsBlockKernel, DefaultIsInactiveAndCompressorMatchesReference) {
    EngineSampleFormat = kEngineFormatFloat;
    SetFallbackProjectRate(44100);
    DynamicsBlock def = DefaultDynamicsBlock();
    PrepareDynamicsBlock(&def);
    EXPECT_EQ(IsDynamicsActive(&def, 0), 0);
    EXPECT_EQ(IsDynamicsActive(&def, 1), 0);
    EXPECT_EQ(IsDistortionActive(&def), 0);

    for (bool impulse : {true, false}) {
        DynamicsBlock b = DefaultDynamicsBlock();
        b.attack = 1.0f, b.release = 5.0f, b.threshold = -12.0f, b.ratio = 4.0f, b.mode = 2;
        // PrepareDynamicsBlock has to follow the changed settings, because the derived values the
        // reference reads come from it. The reset then gives kernel and reference the same
        // starting state.
        PrepareDynamicsBlock(&b);
        ResetDynamicsBlock(&b);
        auto data = TestSignal(4096, impulse);
        // Runs before the kernel, which overwrites the data and advances the state in b.
        const auto ref = DynamicsReference(b, data);
        ProcessDynamicsFloatStereo(&b, data.data(), 4096);
        double maxErr = 0;
        for (size_t i = 0; i < data.size(); ++i) maxErr = std::max(maxErr, std::fabs(data[i] - ref[i]));
        EXPECT_LT(maxErr, 1e-4) << (impulse ? "impulse" : "noise");
    }
}

TEST(DynamicsBlockKernel, ObjectBlockLifecycleAndSixteenBitUnityGain) {
    DynamicsBlock* obj = nullptr;
    // Creates a block and stores it in obj. It starts out equal to the default block, which index
    // -1 returns.
    DynamicsBlock* b = GetDynamicsBlock(&obj, 1, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(obj, b);
    EXPECT_EQ(CompareDynamicsBlocks(b, GetDynamicsBlock(nullptr, -1, nullptr)), 0);
    ReleaseObjectDynamics(&obj, 0);  // back to the default: freed
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(GetDynamicsBlock(nullptr, 7, nullptr), nullptr);

    EngineSampleFormat = kEngineFormat16;
    DynamicsBlock d = DefaultDynamicsBlock();
    PrepareDynamicsBlock(&d);
    int16_t s[4] = {32767, -32768, 1000, -1000};
    ProcessDynamics16Stereo(&d, s, 2);
    // The shift rounds down, so even at 0 dB 32767 becomes 32766 and 1000 becomes 999.
    EXPECT_EQ(s[0], (32767 * 65535) >> 16);  // 0 dB output gain: x 65535/65536
    EXPECT_EQ(s[2], (1000 * 65535) >> 16);
    EngineSampleFormat = kEngineFormatFloat;
}

TEST(DynamicsBlockKernel, DistortionUsesTheLastEntryForFullScaleNegative) {
    auto* table = new DistortionTable{};
    for (int i = 0; i < 32768; ++i) table->out[i] = static_cast<int16_t>(i / 2);
    table->refCount = 1;
    DynamicsBlock b = DefaultDynamicsBlock();
    b.distortionAmount = 5;
    b.shapingTable = table;
    int16_t s[4] = {-32768, 32767, 100, -100};
    ApplyDistortion16(&b, s, 2, 2);
    // The table is indexed by magnitude and the sign is put back afterwards. The magnitude 32768
    // lies one past the last index, so entry 32767 is used and gives -16383.
    EXPECT_EQ(s[0], -16383);
    EXPECT_EQ(s[1], 16383);
    EXPECT_EQ(s[3], -50);
    delete table;
}

TEST(EchoKernel, FeedbackEchoOfAnImpulse) {
    EngineSampleFormat = kEngineFormatFloat;
    std::vector<float> line(4000, 0.0f);
    // The line's size is given in bytes, hence the factor of 4, and the feedback of 16384 / 32767
    // halves each repeat.
    EchoSettings e{0, 201, 16384, 1, int32_t(line.size() * 4), 0, line.data(), 32767, 32767, 0};
    std::vector<float> data(2 * 1000, 0.0f);
    data[0] = 1.0f;
    ProcessEchoFloat(&e, data.data(), 1000, 2, nullptr, 0);
    // Delay 200 values (odd 201 rounded down); the write lags by 2: echoes every 198 values.
    EXPECT_FLOAT_EQ(data[0], 1.0f);
    const double f = 16384 / 32767.0;
    for (int k = 1; k < 10; ++k) {
        const int at = 198 * k;
        if (at >= 2000) break;
        EXPECT_NEAR(data[at], std::pow(f, k), 1e-5) << k;
        // The impulse was on the left only; a delay of an odd number of values would move its echo
        // to the right channel.
        EXPECT_NEAR(data[at + 1], 0.0, 1e-7);
    }
    // A delay of 1 is too short for a stereo echo, and the block must come back unchanged.
    EchoSettings tooShort{0, 1, 16384, 1, 16000, 0, line.data(), 32767, 32767, 0};
    std::vector<float> quiet(20, 0.25f);
    ProcessEchoFloat(&tooShort, quiet.data(), 10, 2, nullptr, 0);
    for (float v : quiet) EXPECT_EQ(v, 0.25f);
}

TEST(EchoKernel, CrossEchoKeepsChannelParityAcrossBlocks) {
    std::vector<float> line(400, 0.0f);
    // The delay of 100 values is longer than a block of 64, so an echo starts in one block and
    // ends in a later one. The position kept in the settings has to stay in step with the channels
    // between calls.
    EchoSettings e{0, 100, 0, 3, int32_t(line.size() * 4), 0, line.data(), 0, 32767, 0x2};
    e.level = 32767;
    std::vector<float> out;
    for (int b = 0; b < 6; ++b) {
        std::vector<float> d(2 * 32, 0.0f);
        for (int k = 0; k < 32; ++k) d[2 * k] = 1.0f;  // left only
        ProcessEchoFloat(&e, d.data(), 32, 2, nullptr, 0);
        out.insert(out.end(), d.begin(), d.end());
    }
    // Once the line is filled, the delayed left signal arrives on the right only.
    for (size_t i = 200; i < out.size(); i += 2) {
        // At full level nothing of the direct signal remains, so the left output is 0 although its
        // input is 1.
        EXPECT_NEAR(out[i], 0.0f, 1e-6) << i;
        EXPECT_NEAR(out[i + 1], 1.0f, 1e-6) << i;
    }
}

namespace {
HallState MakeReverb(std::vector<float>& buf) {
    HallState r{};
    // Six comb lengths for the left, six for the right, then two allpass lengths for each side.
    // Each right length is its left partner's plus 23, as in 1116 and 1139, which keeps the two
    // tails from being alike.
    const int lens[16] = {1116, 1188, 1277, 1356, 1422, 1491, 1139, 1211, 1300, 1379, 1445, 1514, 556, 441, 579, 464};
    int total = 0;
    for (int i = 0; i < 16; ++i) total += r.delayLengths[i] = lens[i];
    buf.assign(total, 0.0f);
    // The state only points into the caller's vector, which must outlive it and must not be
    // resized while it is in use.
    r.buffer = buf.data();
    r.totalLength = total;
    for (int i = 0; i < 12; ++i) r.combGains[i] = -0.84f;  // the comb line takes x - lp x gain
    r.damping = 0.8f;
    r.crossFactor = 0.3f;
    r.allpassGain = 0.5f;
    return r;
}
}  // namespace

TEST(ReverbKernel, MatchesDoubleReferenceAndClearsAfterSilence) {
    for (bool impulse : {true, false}) {
        std::vector<float> buf;
        HallState r = MakeReverb(buf);
        auto data = TestSignal(3000, impulse);
        const auto in = data;
        ProcessReverbFloat(&r, 16000, data.data(), int32_t(data.size()), 2, 0, -1);
        // Reference in double precision.
        std::vector<double> line(buf.size(), 0.0), lp(16, 0.0);
        std::vector<int> pos(16, 0), start(16, 0);
        // All sixteen lines lie one after another in a single buffer: the second starts at 1116,
        // the third at 1116 + 1188 = 2304.
        for (int i = 1; i < 16; ++i) start[i] = start[i - 1] + r.delayLengths[i - 1];
        const double W = 16000 / 32767.0, dry = 1 - W;
        double maxErr = 0;
        for (int k = 0; k < 3000; ++k) {
            int idx[16];
            for (int i = 0; i < 16; ++i) {
                idx[i] = start[i] + pos[i];
                pos[i] = (pos[i] + 1) % r.delayLengths[i];
            }
            const double L = in[2 * k], R = in[2 * k + 1];
            double sL = 0, sR = 0;
            for (int c = 0; c < 12; ++c) {
                // The old value is read before the slot is written, so the delay is the full
                // length of the line. The low-pass then takes 0.8 of it and 0.2 of its own past.
                const double t = line[idx[c]];
                lp[c] = r.damping * t + (1 - r.damping) * lp[c];
                line[idx[c]] = (c < 6 ? L : R) - lp[c] * r.combGains[c];
                (c < 6 ? sL : sR) += t;
            }
            sL /= 6, sR /= 6;
            for (int a = 12; a < 16; ++a) {
                double& s = a < 14 ? sL : sR;
                const double v = line[idx[a]];
                // The stored value needs the input s, so s may only be replaced by v - s after the
                // line has been written.
                line[idx[a]] = (s + v) * r.allpassGain;
                s = v - s;
            }
            // With a crossFactor of 0.3 the left output takes 0.7 of the right sum and 0.3 of the
            // left one, so each side's reverb is heard mostly on the other.
            const double oL = W * (sR * (1 - r.crossFactor) + r.crossFactor * sL) + dry * L;
            const double oR = W * (sL * (1 - r.crossFactor) + r.crossFactor * sR) + dry * R;
            maxErr = std::max({maxErr, std::fabs(oL - data[2 * k]), std::fabs(oR - data[2 * k + 1])});
        }
        EXPECT_LT(maxErr, 1e-4) << (impulse ? "impulse" : "noise");
    }
    // A buffer holding only a tiny tail is cleared before the next block.
    std::vector<float> buf;
    HallState r = MakeReverb(buf);
    for (float& v : buf) v = 1e-9f;
    std::vector<float> silence(64, 0.0f);
    ProcessReverbFloat(&r, 16000, silence.data(), 64, 2, 0, -1);
    // The comparison with zero is exact: any part of the 1e-9 tail left in the buffer would show
    // up here.
    for (float v : silence) EXPECT_EQ(v, 0.0f);
}

TEST(ReverbKernel, EchoModeFourWithFullDryLeavesData) {
    std::vector<float> buf;
    HallState r = MakeReverb(buf);
    std::vector<float> line(100);
    EchoSettings e{0, 10, 0, 4, 400, 0, line.data(), 0, 32767, 0};
    std::vector<float> d = TestSignal(100, false), orig = d;
    // Mode 4 passes the block through the reverb state. A level of 0 leaves only the direct
    // signal, which must return bit for bit and not just nearly equal.
    ProcessEchoFloat(&e, d.data(), 100, 2, &r, 0);
    EXPECT_EQ(d, orig);
}

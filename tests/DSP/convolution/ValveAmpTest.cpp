// The valve amplifier's kernel and filter design against a direct double-precision
// computation of the same formulas: the shelving and peak designs reach their gains,
// the kernel follows the reference sample by sample on a sox sine for every model,
// and its edge rules (silence, bypass, cabinet, clip, linear model, model range).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <complex>
#include <fstream>
#include <string>
#include <vector>

#include "DSP/convolution/ValveAmp.h"
#include "TestSupport.h"

namespace {

// Zölzer's designs in double (b0 b1 b2 1 a1 a2).
struct Bq {
    // The defaults pass the input through unchanged. The leading denominator coefficient is not
    // stored and is taken as 1.
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};
// G is the gain in dB and F the frequency as a fraction of 22050 Hz, which must stay below 1
// because the tangent has its pole there. Type 1 is a low shelf, 2 a high shelf and any other
// value a peak. Only the peak uses q; the shelves have a fixed slope.
Bq DesignRef(double G, double F, double q, int type) {
    const double K = std::tan(F * M_PI / 2), K2 = K * K, r2 = std::sqrt(2.0);
    // V comes from the size of G and is therefore at least 1. The sign of G picks the boost or the
    // cut branch instead.
    const double V = std::pow(10.0, std::fabs(G) / 20);
    const double rv = std::sqrt(2 * V);
    Bq c;
    if (type == 1 && G > 0) {
        // At 0 Hz the numerator sums to 4 V K2 / D and the denominator to 4 K2 / D, so the shelf's
        // gain there is exactly V.
        const double D = 1 + r2 * K + K2;
        c = {(1 + rv * K + V * K2) / D, 2 * (V * K2 - 1) / D, (1 - rv * K + V * K2) / D, 2 * (K2 - 1) / D,
             (1 - r2 * K + K2) / D};
    } else if (type == 1) {
        // The cut is the boost with numerator and denominator exchanged, so the gain at 0 Hz is 1
        // / V. For -7 dB, V is about 2.24 and the gain about 0.447.
        const double D = 1 + rv * K + V * K2;
        c = {(1 + r2 * K + K2) / D, 2 * (K2 - 1) / D, (1 - r2 * K + K2) / D, 2 * (V * K2 - 1) / D,
             (1 - rv * K + V * K2) / D};
    } else if (type == 2 && G > 0) {
        const double D = 1 + r2 * K + K2;
        c = {(V + rv * K + K2) / D, 2 * (K2 - V) / D, (V - rv * K + K2) / D, 2 * (K2 - 1) / D, (1 - r2 * K + K2) / D};
    } else if (type == 2) {
        // D2 equals D1 / V. Numerator and denominator are normalised by different values, which
        // gives gain 1 / V at 22050 Hz while 0 Hz stays at 1.
        const double D1 = V + rv * K + K2, D2 = 1 + std::sqrt(2 / V) * K + K2 / V;
        c = {(1 + r2 * K + K2) / D1, 2 * (K2 - 1) / D1, (1 - r2 * K + K2) / D1, 2 * (K2 / V - 1) / D2,
             (1 - std::sqrt(2 / V) * K + K2 / V) / D2};
    } else if (G > 0) {
        // At the centre frequency only the K / q terms remain, and their ratio is V. A larger q
        // narrows the peak.
        const double D = 1 + K / q + K2;
        c = {(1 + V * K / q + K2) / D, 2 * (K2 - 1) / D, (1 - V * K / q + K2) / D, 2 * (K2 - 1) / D,
             (1 - K / q + K2) / D};
    } else {
        // A gain of 0 dB also comes here. V is then 1, so numerator and denominator are equal and
        // the section passes the input through.
        const double D = 1 + V * K / q + K2;
        c = {(1 + K / q + K2) / D, 2 * (K2 - 1) / D, (1 - K / q + K2) / D, 2 * (K2 - 1) / D,
             (1 - V * K / q + K2) / D};
    }
    return c;
}

// |H| in dB of a designed section at frequency f (Hz, 44100 Hz rate).
double GainDb(const BiquadCoefficients& c, double f) {
    // z holds the one-sample delay, hence the negative angle: it is 1 at 0 Hz and -1 at 22050 Hz.
    const std::complex<double> z = std::polar(1.0, -2 * M_PI * f / 44100), z2 = z * z;
    const std::complex<double> h = (double(c.b0) + double(c.b1) * z + double(c.b2) * z2) /
                                   (double(c.a0) + double(c.a1) * z + double(c.a2) * z2);
    return 20 * std::log10(std::abs(h));
}

// A direct-form filter in double: b and a (a[0] = 1) with its own history.
struct RefFilter {
    // x[0] is the current input. y[0] is the newest output, which is the previous sample's while
    // the feedback is summed. Both lists need at least one coefficient, since the shift loops
    // start at size() - 1, and a[0] is never read or divided by.
    std::vector<double> b, a, x, y;
    RefFilter(std::vector<double> bb, std::vector<double> aa) : b(bb), a(aa), x(bb.size(), 0), y(aa.size(), 0) {}
    explicit RefFilter(const Bq& c) : RefFilter({c.b0, c.b1, c.b2}, {1, c.a1, c.a2}) {}
    double Step(double in) {
        // Shifting from the old end keeps each value from being overwritten before it has moved.
        for (size_t i = x.size() - 1; i > 0; --i) x[i] = x[i - 1];
        x[0] = in;
        double out = 0;
        for (size_t i = 0; i < b.size(); ++i) out += b[i] * x[i];
        // y has not been shifted yet, so y[i - 1] is the output from i samples ago.
        for (size_t i = 1; i < a.size(); ++i) out -= a[i] * y[i - 1];
        for (size_t i = y.size() - 1; i > 0; --i) y[i] = y[i - 1];
        y[0] = out;
        return out;
    }
};

// The kernel's formula in double for one channel (model row r, settings s).
struct RefChannel {
    // Each channel needs its own object, because every stage keeps history from sample to sample.
    RefFilter imp, voice, aa, low, mid, high;
    // The DC blocker after the waveshaper: y = p (y1 + x - x1).
    RefFilter dc{std::vector<double>{kValveDcPole, -kValveDcPole}, std::vector<double>{1, -kValveDcPole}};
    // The tone gains arrive in dB, already converted from the 0 to 100 settings. The anti-alias
    // table holds nine numerator coefficients followed by nine denominator ones. Element 2 of the
    // impedance table is passed over because the denominator list supplies its own leading 1.
    RefChannel(const ValveAmpModelRow& r, double lowG, double midG, double highG)
        : imp({kValveImpedanceHighPass[0], kValveImpedanceHighPass[1]}, {1, kValveImpedanceHighPass[3]}),
          voice(DesignRef(r.voiceGain, r.voiceFreq / 22050.0, r.voiceQ, 3)),
          aa(std::vector<double>(kValveAntiAlias, kValveAntiAlias + 9),
             std::vector<double>(kValveAntiAlias + 9, kValveAntiAlias + 18)),
          low(DesignRef(lowG, r.lowFreq / 22050.0, 0.5, 3)),
          mid(DesignRef(midG, r.midFreq / 22050.0, 3, 3)),
          high(DesignRef(highG, r.highFreq / 22050.0, 0.5, 2)) {}
    // The stages must run in the kernel's order: the waveshaper is not linear, so moving a gain or
    // filter across it would change the result.
    double Step(const ValveAmpModelRow& r, const ValveAmpSettings& s, double x, double* preClip) {
        x *= std::pow(10.0, s.inputGain / 20);
        // The cast truncates, so 0.5 counts as off here, while the cabinet switch below is
        // compared against 0.5. When off, the high-pass is not stepped and its history stands
        // still.
        const bool impedance = static_cast<int>(s.impedance) != 0;
        if (impedance) x = imp.Step(x);
        x = aa.Step(voice.Step(x));
        // The impedance stage brings 12 dB of extra gain, turning the fixed offset of -8 dB into
        // +4 dB.
        const double g = r.preGain - 8 + (impedance ? 12 : 0);
        // Distortion runs linearly in dB between the row's limits, so 50 gives the midpoint of
        // driveMin and driveMax.
        const double m = r.driveMin + (r.driveMax - r.driveMin) * s.distortion / 100;
        x *= std::pow(10.0, (m + g) / 20);
        // This records the largest level before the clamp, so a test can prove that the clip was
        // reached. The caller sets the starting value, and null turns the recording off.
        if (preClip) *preClip = std::max(*preClip, std::fabs(x));
        // The limit comes before the polynomial, whose fourth-power term would otherwise grow very
        // fast on loud input.
        x = std::clamp(x, -50.0, 50.0);
        // Written in nested form, this is a fourth-order polynomial. Zero input gives shape0 and
        // not zero, which is why the DC blocker follows.
        x = (((r.shape4 * x + r.shape3) * x + r.shape2) * x + r.shape1) * x + r.shape0;
        x = dc.Step(x);
        x = high.Step(mid.Step(low.Step(x)));
        double level = r.volumeMin + (r.volumeMax - r.volumeMin) * s.volume / 100;
        if (s.cabinetBypass > 0.5f) level -= 6;
        // The remaining gains add up in dB and are applied as one factor.
        return x * std::pow(10.0, (s.outputGain + level + r.postGain) / 20);
    }
};

// A stereo sox sine pair on the 16-bit scale.
std::vector<float> SoxStereo(const std::string& synth, const qortest::ScratchDir& dir) {
    const std::string raw = dir.File("in.raw");
    // The shell prints the exit status last and error output is merged in, so a sox message fails
    // the comparison as well as a non-zero status.
    EXPECT_EQ(qortest::Shell("sox -n -r 44100 -c 2 -t f32 '" + raw + "' " + synth + " 2>&1; echo $?"), "0\n");
    std::ifstream f(raw, std::ios::binary);
    std::vector<float> v;
    float x;
    while (f.read(reinterpret_cast<char*>(&x), sizeof x)) v.push_back(x * 32768.0f);
    return v;
}

constexpr int32_t kBlock = 1000;

// The input is taken by value, so one signal can serve several runs. The default tone settings of
// 75, 50 and 80 must match those given to RefChannel in the kernel test.
std::vector<float> RunKernel(std::vector<float> v, const ValveAmpSettings& s, float low = 75, float mid = 50,
                             float high = 80) {
    const ValveAmpModelRow& r = ValveAmpModelAt(static_cast<int32_t>(s.amplifier));
    // One filter set serves all blocks, so its history carries over and the block borders leave no
    // trace in the output.
    ValveAmpFilters f;
    SetUpValveAmpFilters(f, static_cast<int32_t>(s.amplifier), ValveToneGain(r.lowMin, r.lowMax, low),
                         ValveToneGain(r.midMin, r.midMax, mid), ValveToneGain(r.highMin, r.highMax, high));
    const int32_t frames = static_cast<int32_t>(v.size() / 2);
    // The last block may be shorter: 22050 frames make 22 blocks of 1000 and one of 50. Samples
    // are interleaved, so the pointer moves two floats per frame.
    for (int32_t at = 0; at < frames; at += kBlock)
        ProcessValveAmplifier(f, s, v.data() + 2 * at, std::min(kBlock, frames - at));
    return v;
}

}  // namespace

TEST(ValveAmp, ShelvingAndPeakDesignsReachTheirGains) {
    BiquadCoefficients c{};
    for (int type : {1, 2, 3}) {
        // At 0 dB numerator and denominator must agree exactly, which makes the section an exact
        // pass-through for every type.
        ASSERT_EQ(DesignShelvingPeakFilter(&c, 0.0f, 0.1f, 0.7f, type), 1);
        EXPECT_EQ(c.b0, c.a0) << type;
        EXPECT_EQ(c.b1, c.a1) << type;
        EXPECT_EQ(c.b2, c.a2) << type;
    }
    struct Case {
        int type;
        float G, F, q;
        double probeHz;  // where the design reaches G
    };
    // Each type has a boost and a cut, so all six branches of the reference are reached. Peaks are
    // probed at their centre, low shelves at 0 Hz and high shelves at 22050 Hz.
    for (const Case& k : {Case{3, 10, 250 / 22050.0f, 0.6f, 250}, Case{3, -12, 700 / 22050.0f, 3, 700},
                          Case{1, 9, 200 / 22050.0f, 0.5f, 0}, Case{1, -7, 200 / 22050.0f, 0.5f, 0},
                          Case{2, 20, 4000 / 22050.0f, 0.5f, 22050}, Case{2, -15, 3000 / 22050.0f, 0.5f, 22050}}) {
        SCOPED_TRACE(testing::Message() << "type " << k.type << " G " << k.G);
        ASSERT_EQ(DesignShelvingPeakFilter(&c, k.G, k.F, k.q, k.type), 1);
        const Bq r = DesignRef(k.G, k.F, k.q, k.type);
        // The relative part of the tolerance allows for float rounding; the absolute part keeps it
        // usable for coefficients close to zero.
        EXPECT_NEAR(c.b0, r.b0, 1e-6 * std::fabs(r.b0) + 1e-7);
        EXPECT_NEAR(c.b1, r.b1, 1e-6 * std::fabs(r.b1) + 1e-7);
        EXPECT_NEAR(c.b2, r.b2, 1e-6 * std::fabs(r.b2) + 1e-7);
        EXPECT_NEAR(c.a1, r.a1, 1e-6 * std::fabs(r.a1) + 1e-7);
        EXPECT_NEAR(c.a2, r.a2, 1e-6 * std::fabs(r.a2) + 1e-7);
        EXPECT_EQ(c.a0, 1.0f);
        EXPECT_NEAR(GainDb(c, k.probeHz), k.G, 0.01);
    }
    // F = 0.5 is 11025 Hz, where K = tan(pi / 4) = 1: the peak's b1 and a1 are 0.
    ASSERT_EQ(DesignShelvingPeakFilter(&c, 6.0f, 0.5f, 1.0f, 3), 1);
    EXPECT_NEAR(c.b1, 0.0f, 1e-7);
    const double V = std::pow(10.0, 6.0 / 20);
    // With K = 1 and q = 1, b0 = (1 + V + 1) / (1 + 1 + 1), about 1.332 for 6 dB.
    EXPECT_NEAR(c.b0, (2 + V) / 3, 1e-6);
    // Another type leaves the record.
    const BiquadCoefficients before = c;
    EXPECT_EQ(DesignShelvingPeakFilter(&c, 6.0f, 0.2f, 1.0f, 4), 1);
    EXPECT_EQ(std::memcmp(&before, &c, sizeof c), 0);
    // The tone stack: low peak, mid peak, high shelf of the model's frequencies.
    BiquadCoefficients t[3];
    ASSERT_EQ(DesignValveAmpToneStack(t, 4.0f, -8.0f, 12.0f, 2), 1);
    // The two peaks are probed at model 2's centre frequencies, 25 and 150 Hz, where each reaches
    // its full gain.
    EXPECT_NEAR(GainDb(t[0], 25), 4.0, 0.01);
    EXPECT_NEAR(GainDb(t[1], 150), -8.0, 0.01);
    EXPECT_NEAR(GainDb(t[2], 22050), 12.0, 0.01);
}

TEST(ValveAmp, KernelFollowsTheDoublePrecisionFormulaForEveryModel) {
    qortest::ScratchDir dir;
    // The channels carry different tones, 440 and 660 Hz, so swapped sides or shared filter
    // history would show up as an error.
    const std::vector<float> in = SoxStereo("synth 0.5 sine 440 sine 660 vol 0.5", dir);
    ASSERT_EQ(in.size(), 2u * 22050);
    struct Case {
        float model, distortion, impedance, cabinet, input, output;
    };
    // The cases cover rows 0 to 4, with impedance and cabinet bypass both on and off and with
    // input and output gains of either sign.
    for (const Case& c : {Case{0, 82, 1, 1, 0, 0}, Case{1, 25, 1, 0, -6, 3}, Case{2, 80, 0, 0, 0, 0},
                          Case{3, 100, 1, 1, 6, -4}, Case{4, 50, 1, 0, 0, 0}, Case{0, 100, 1, 1, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << "model " << c.model << " distortion " << c.distortion);
        ValveAmpSettings s;
        s.amplifier = c.model, s.distortion = c.distortion, s.impedance = c.impedance, s.cabinetBypass = c.cabinet;
        s.inputGain = c.input, s.outputGain = c.output, s.volume = 75;
        const std::vector<float> got = RunKernel(in, s);
        const ValveAmpModelRow& r = ValveAmpModelAt(static_cast<int32_t>(c.model));
        RefChannel ref[2] = {{r, ValveToneGain(r.lowMin, r.lowMax, 75), ValveToneGain(r.midMin, r.midMax, 50),
                              ValveToneGain(r.highMin, r.highMax, 80)},
                             {r, ValveToneGain(r.lowMin, r.lowMax, 75), ValveToneGain(r.midMin, r.midMax, 50),
                              ValveToneGain(r.highMin, r.highMax, 80)}};
        double peak = 0, worst = 0, preClip = 0;
        std::vector<double> want(in.size());
        for (size_t i = 0; i < in.size(); ++i) {
            // Samples alternate left and right, so the parity of the index picks the channel's own
            // reference.
            want[i] = ref[i % 2].Step(r, s, in[i], &preClip);
            peak = std::max(peak, std::fabs(want[i]));
        }
        for (size_t i = 0; i < in.size(); ++i) worst = std::max(worst, std::fabs(got[i] - want[i]));
        // This proves there is a real signal to compare, since the error bound below is relative
        // to the peak.
        EXPECT_GT(peak, 100.0);
        EXPECT_LT(worst, 1e-3 * peak) << "peak " << peak;
        // Distortion 100 on "British Stack" drives the full-scale sine past the clip.
        if (c.model == 0 && c.distortion == 100) EXPECT_GT(preClip, 50.0);
    }
}

TEST(ValveAmp, SilenceBypassCabinetLinearModelAndModelRange) {
    qortest::ScratchDir dir;
    const std::vector<float> in = SoxStereo("synth 0.25 sine 440 sine 300 vol 0.8", dir);
    ValveAmpSettings s;
    s.amplifier = 0;
    // A block of exact zeros stays zero and leaves every filter's history.
    {
        ValveAmpFilters f;
        SetUpValveAmpFilters(f, 0, 3, -8, 12);
        std::vector<float> v(in.begin(), in.begin() + 2 * kBlock);
        // A loud block comes first to fill the histories. With fresh filters, unchanged state
        // would prove nothing.
        ProcessValveAmplifier(f, s, v.data(), kBlock);
        // This is a copy by value, so the silent block cannot alter it.
        const ValveAmpFilters kept = f;
        std::vector<float> zero(2 * kBlock, 0.0f);
        ProcessValveAmplifier(f, s, zero.data(), kBlock);
        for (float z : zero) ASSERT_EQ(z, 0.0f);
        for (int ch = 0; ch < 2; ++ch) {
            EXPECT_EQ(f.impedance[ch].z, kept.impedance[ch].z);
            EXPECT_EQ(f.voicing[ch].z, kept.voicing[ch].z);
            EXPECT_EQ(f.antiAlias[ch].z, kept.antiAlias[ch].z);
            EXPECT_EQ(f.tone[ch].z, kept.tone[ch].z);
            EXPECT_EQ(f.dcIn[ch], kept.dcIn[ch]);
            EXPECT_EQ(f.dcOut[ch], kept.dcOut[ch]);
        }
    }
    // Bypassed: the block comes back bit for bit.
    ValveAmpSettings bypass = s;
    bypass.bypass = 1.0f;
    // The comparison is exact, so even a unity gain that rounds a sample would fail.
    EXPECT_EQ(RunKernel(in, bypass), in);
    // The cabinet off lowers the output by exactly 6 dB.
    ValveAmpSettings on = s, off = s;
    // The field is a bypass: 0 leaves the cabinet in and 1 takes it out, which costs the 6 dB.
    on.cabinetBypass = 0.0f;
    off.cabinetBypass = 1.0f;
    const std::vector<float> a = RunKernel(in, on), b = RunKernel(in, off);
    const double ratio = std::pow(10.0, -6.0 / 20);
    // The absolute part of the tolerance covers samples near zero, where a relative bound alone
    // would be too tight.
    for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(b[i], a[i] * ratio, 1e-6 * std::fabs(a[i]) + 1e-6) << i;
    // "Solid State Jazz" (x + 0) is linear below the clip: half the input, half the output.
    ValveAmpSettings jazz = s;
    jazz.amplifier = 4;
    jazz.distortion = 0;
    std::vector<float> quiet = in, half = in;
    // A peak of about 26200 becomes about 262 here and 131 in the other copy, which keeps the
    // drive stage away from the clip at 50 only together with distortion 0.
    for (float& x : quiet) x *= 0.01f;
    for (float& x : half) x *= 0.005f;
    const std::vector<float> q = RunKernel(quiet, jazz), h = RunKernel(half, jazz);
    double top = 0;
    for (float x : q) top = std::max(top, double(std::fabs(x)));
    // Near-silent output would make the halving check meaningless.
    ASSERT_GT(top, 1.0);
    for (size_t i = 0; i < q.size(); ++i) ASSERT_NEAR(h[i], 0.5 * q[i], 1e-5 * top) << i;
    // Model -1 is row 0, 10 is row 4.
    ValveAmpSettings low = s, high = s, first = s, last = s;
    low.amplifier = -1, first.amplifier = 0, high.amplifier = 10, last.amplifier = 4;
    // The runs differ only in the model number, so the results must be identical and not merely
    // close.
    EXPECT_EQ(RunKernel(in, low), RunKernel(in, first));
    EXPECT_EQ(RunKernel(in, high), RunKernel(in, last));
    EXPECT_STREQ(ValveAmpModelAt(-1).name, "British Stack");
    EXPECT_STREQ(ValveAmpModelAt(10).name, "Solid State Jazz");
}

// The waveshaper's constant term (6.77 for "American Lead") is taken off after it:
// the settled output has no mean, so the silence after it begins without a step.
TEST(ValveAmp, TheWaveshapersConstantLeavesNoOffset) {
    qortest::ScratchDir dir;
    const std::vector<float> in = SoxStereo("synth 1 sine 440 vol 0.5", dir);
    ValveAmpSettings s;
    s.amplifier = 2;
    s.cabinetBypass = 1.0f;
    const std::vector<float> out = RunKernel(in, s);
    for (int ch = 0; ch < 2; ++ch) {
        double mean = 0, power = 0;
        // Only the second half is measured, after the filters have settled. The start index, 44100
        // for one second of stereo, is even, so adding ch still lands on that channel.
        const size_t from = out.size() / 2;
        for (size_t i = from + ch; i < out.size(); i += 2) mean += out[i], power += double(out[i]) * out[i];
        // This is 22050 samples per channel, or 220 whole cycles of 440 Hz, so the tone itself
        // adds nothing to the mean.
        const double n = static_cast<double>((out.size() - from) / 2);
        mean /= n;
        // The bound is 0.1 percent of the channel's RMS level, so it holds regardless of how loud
        // the model is.
        EXPECT_LT(std::fabs(mean), 1e-3 * std::sqrt(power / n)) << ch;
    }
}


// The equalizer band design and the EQ sample processor: responses measured on
// sines against a double-precision response computed here, the bandwidth and
// frequency rules, the grouping of many bands, the record installation while
// playing, and the processor's pass-through, bypass, denormal flush and the
// last preview blocks of a stereo sample.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "DSP/filters/EqDesign.h"
#include "DSP/filters/EqProcessor.h"
#include "TestSupport.h"
#include "audio/devices/AudioUnits.h"
#include "audio/render/RenderGlobals.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/samples/PageCache.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/samples/Samples.h"
#include "engine/samples/VPointer.h"

namespace {

// Checks the equalizer from band parameters to processed samples. The tests put bands into the
// global EqSharedDesign or call the lower-level design functions directly; DrawEqCurve works out
// the design and ProcessEqBlock runs a sample through it, so the design has to come first. Results
// are compared with ReferenceGain, with exact input values or with a second design of the same
// bands. The engine globals are shared by all tests, so SetUp puts them back to a known state
// before each one.
constexpr double kPi = 3.14159265358979323846;

// The magnitude of one band at `hz`, designed in double precision from the
// band's definition: the allpass peak (or first-order shelf, or Butterworth
// biquad) with the output scale that makes the reference end of the spectrum unity.
double ReferenceGain(const EqBandParams& b, double fs, double hz) {
    // G is the linear gain and m weights the allpass in the peak: where A is 1 the sum is 2m,
    // where it is -1, at the centre, it is 2(1 - m), and the ratio of the two is G. With G = 2, m
    // is 1/3 and the sums are 2/3 and 4/3.
    const double G = std::pow(10.0, b.gain / 20.0);
    const double m = 1.0 / (G + 1.0);
    double f = b.frequency;
    // A cut gets twice the width of a boost. The width is taken from the requested frequency,
    // before the next line limits f for shelves and symmetric peaks.
    const double bw = b.gain > 0 ? f / b.Q : 2.0 * f / b.Q;
    if (b.type == EqLowShelf || b.type == EqHighShelf || b.type == EqPeakSymmetric) f = std::min(f, 0.45 * fs);
    using C = std::complex<double>;
    auto at = [&](double freq) -> C {
        const C z1 = std::exp(C(0, -2.0 * kPi * freq / fs));
        const C z2 = z1 * z1;
        switch (b.type) {
        case EqLowShelf:
        case EqHighShelf: {
            const double T = std::tan(kPi * f / fs);
            double a = (T - 1) / (T + 1);
            if (b.gain <= 0) a = b.type == EqLowShelf ? (T - G) / (T + G) : (G * T - 1) / (G * T + 1);
            // A runs from 1 at 0 Hz to -1 at half the sample rate, so the low shelf goes from G to
            // 1 and the high shelf from 1 to G.
            const C A = (a + z1) / (1.0 + a * z1);
            return b.type == EqLowShelf ? 1.0 + (G - 1) / 2.0 * (1.0 + A) : 1.0 + (G - 1) / 2.0 * (1.0 - A);
        }
        case EqLowPass:
        case EqHighPass: {
            const double T = std::tan(kPi * f / fs), d = 1 + std::sqrt(2.0) * T + T * T;
            const double a1 = 2 * (T * T - 1) / d, a2 = (T * T - std::sqrt(2.0) * T + 1) / d;
            const C den = 1.0 + a1 * z1 + a2 * z2;
            return b.type == EqLowPass ? T * T / d * (1.0 + 2.0 * z1 + z2) / den : 1.0 / d * (1.0 - 2.0 * z1 + z2) / den;
        }
        default: {
            const double D = -std::cos(2 * kPi * f / fs);
            double F;
            if (b.type == EqPeakSymmetric) {
                const double T = b.gain > 0 ? std::tan(kPi * bw / fs) : std::tan(0.5 * kPi * bw / fs);
                F = b.gain > 0 ? (1 - T) / (1 + T) : (G - T) / (G + T);
            } else {
                F = std::exp(-2 * kPi * bw / fs);
            }
            const C A = (F + (F + 1) * D * z1 + z2) / (1.0 + (F + 1) * D * z1 + F * z2);
            return (1.0 - A) * (1 - m) + (1.0 + A) * m;
        }
        }
    };
    double scale = 1.0;
    // Peaks are scaled by their response far from the centre. At 44100 Hz the split is 5512.5 Hz,
    // so a 1000 Hz peak is measured near 21878 Hz and one above the split at 0 Hz.
    if (b.type == EqPeak || b.type == EqPeakSymmetric)  // unity at the far end of the spectrum
        scale = 1.0 / std::abs(at(f < fs / 8 ? fs * 127.0 / 256.0 : 0.0));
    else if (b.type == EqLowShelf || b.type == EqHighShelf)
        scale = 0.9765625;  // the fixed reference of the 256-point measurement
    return scale * std::abs(at(hz));
}

double Db(double v) { return 20.0 * std::log10(v); }

// Gives each test a fresh global info and neutral equalizer globals, and makes, reads and deletes
// its samples. Whatever Make creates is listed in made and deleted by TearDown, before the pages
// and the global info are freed, so tests must not delete these samples themselves.
class EqDesignTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CreateGlobalInfo(), 1);
        KeepRunning = 1;
        EqBypass = 0;
        EqEditedBand = -1;
        EqResetState = 0;
        EqSharedDesign = EqDesignBlock{};
        EqSharedDesign.outputGain = 1.0f;
    }
    void TearDown() override {
        for (SampleInfo* s : made) DeleteSample(nullptr, s);
        FreeAllPages();
        FreeGlobalInfo();
        // One test installs a query that reports playback; without this it would stay in force for
        // the tests after it.
        SetEnginePlayingQuery(nullptr);
        KeepRunning = 1;
    }
    SampleInfo* Make(const std::vector<float>& values, int channels, int bits) {
        SampleRequest r{};
        // The values are interleaved, so two channels give half as many frames: 400 stereo values
        // make 200 frames.
        r.sr_Length = static_cast<int64_t>(values.size()) / channels;  // frames
        r.sr_Bits = bits;
        r.sr_Flags = SF_RAM | (channels == 2 ? SF_STEREO : 0);
        SampleInfo* si = CreateSample(nullptr, &r, nullptr, 0);
        made.push_back(si);
        VPointer* vp = CreateSamplePointer(si, 0, VP_WRITE, "T", 1, 0);
        for (float v : values) WritePointerValue(vp, v);
        DeleteVPointer(vp);
        return si;
    }
    std::vector<float> Values(SampleInfo* si) {
        std::vector<float> out;
        VPointer* vp = CreateSamplePointer(si, 0, VP_READ, "T", 1, 0);
        // si_Size counts single values, not frames, so a stereo sample comes back interleaved in
        // full.
        for (int64_t i = 0; i < si->si_Size; ++i) out.push_back(ReadPointerValue(vp));
        DeleteVPointer(vp);
        return out;
    }
    // Puts bands into EqSharedDesign as the dialogs do and designs it at fs.
    void Design(const std::vector<EqBandParams>& bands, int32_t fs) {
        EqSharedDesign.count = static_cast<int32_t>(bands.size());
        for (size_t i = 0; i < bands.size(); ++i) {
            EqSharedDesign.designs[i].frequency = bands[i].frequency;
            EqSharedDesign.designs[i].bandwidth = EqBandwidth(bands[i]);
            EqSharedDesign.designs[i].gain = bands[i].gain;
            EqSharedDesign.types[i] = bands[i].type;
        }
        // With no curve to fill, the call still works out the design in place: the limited
        // frequency and the scale K can be read back from EqSharedDesign.designs.
        DrawEqCurve(&EqSharedDesign, fs, nullptr);
    }
    // The gain at `hz` of an offline run over a float sine, fitted over its steady second half.
    double MeasuredGain(double hz, int32_t fs) {
        const int n = 16384;
        std::vector<float> in(n);
        for (int i = 0; i < n; ++i) in[i] = static_cast<float>(0.25 * std::sin(2 * kPi * hz * i / fs));
        SampleInfo* src = Make(in, 1, 32);
        SampleInfo* dst = Make(std::vector<float>(n, 0.0f), 1, 32);
        ProcessEqBlock(src, dst, 0, n, 0, 0, 0, nullptr, 1, 0);
        const std::vector<float> out = Values(dst);
        // Least squares of out = a sin + b cos over the second half.
        double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
        for (int i = n / 2; i < n; ++i) {
            const double s = std::sin(2 * kPi * hz * i / fs), c = std::cos(2 * kPi * hz * i / fs);
            ss += s * s, cc += c * c, sc += s * c, ys += out[i] * s, yc += out[i] * c;
        }
        // The 8192 samples need not hold whole cycles (60 Hz at 44100 Hz makes about 11.1), so
        // sine and cosine are not orthogonal and the cross term sc is needed. Solving the 2 x 2
        // system gives the amplitude whatever phase shift the filter adds. A probe at 0 Hz cannot
        // be fitted, because the sine and det are 0 there.
        const double det = ss * cc - sc * sc;
        const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
        return std::sqrt(a * a + b * b) / 0.25;
    }
    std::vector<SampleInfo*> made;
    qortest::CrashLogCapture log;
};

}  // namespace

TEST_F(EqDesignTest, ProcessedSinesFollowTheDoublePrecisionResponse) {
    struct Case {
        EqBandParams band;
        int32_t fs;
    } cases[] = {
        {{6.0f, 1000.0f, 1.0f, EqPeak}, 44100},         {{-6.0f, 1000.0f, 1.0f, EqPeak}, 44100},
        {{12.0f, 8000.0f, 2.0f, EqPeak}, 48000},        {{9.0f, 3000.0f, 0.7f, EqPeakSymmetric}, 44100},
        {{-9.0f, 3000.0f, 0.7f, EqPeakSymmetric}, 44100}, {{6.0f, 200.0f, 1.0f, EqLowShelf}, 44100},
        {{-6.0f, 200.0f, 1.0f, EqLowShelf}, 44100},     {{6.0f, 5000.0f, 1.0f, EqHighShelf}, 44100},
        {{-8.0f, 5000.0f, 1.0f, EqHighShelf}, 44100},   {{0.0f, 2000.0f, 1.0f, EqLowPass}, 44100},
        {{0.0f, 300.0f, 1.0f, EqHighPass}, 48000},
    };
    const double probes[] = {60.0, 400.0, 1000.0, 2500.0, 6000.0, 15000.0};
    for (const Case& c : cases) {
        Design({c.band}, c.fs);
        for (double hz : probes) {
            const double want = ReferenceGain(c.band, c.fs, hz);
            const double got = MeasuredGain(hz, c.fs);
            // Far down in a stop band a decibel comparison would magnify tiny errors, so only an
            // upper bound is checked. The 2000 Hz low-pass probed at 15000 Hz is such a case, with
            // a gain near 0.006.
            if (want < 0.01) {
                EXPECT_LT(got, 0.02) << "type " << c.band.type << " " << c.band.frequency << " at " << hz;
                continue;
            }
            EXPECT_NEAR(Db(got), Db(want), 0.05) << "type " << c.band.type << " gain " << c.band.gain << " "
                                                 << c.band.frequency << " Hz at " << hz;
        }
    }
}

TEST_F(EqDesignTest, SixDecibelsAtOneKilohertzAndItsBandwidths) {
    const EqBandParams up{6.0f, 1000.0f, 1.0f, EqPeak}, down{-6.0f, 1000.0f, 1.0f, EqPeak};
    EXPECT_FLOAT_EQ(EqBandwidth(up), 1000.0f);
    EXPECT_FLOAT_EQ(EqBandwidth(down), 2000.0f);
    Design({up}, 44100);
    // K is the scale that brings the far end of the peak to unity, 1 / (2m) = (G + 1) / 2 in the
    // terms of ReferenceGain: about 1.498 for 6 dB.
    EXPECT_NEAR(EqSharedDesign.designs[0].K, (std::pow(10.0, 0.3) + 1) / 2, 0.01);
    EXPECT_NEAR(Db(MeasuredGain(1000.0, 44100)), 6.0, 0.1);
    EXPECT_NEAR(Db(MeasuredGain(30.0, 44100)), 0.0, 0.1);
    EXPECT_NEAR(Db(MeasuredGain(20000.0, 44100)), 0.0, 0.1);
    // The summed curve of the drawing (bin k at k * fs / 4096) shows the same.
    std::vector<float> curve(2049);
    DrawEqCurve(&EqSharedDesign, 44100, curve.data());
    // The curve is already in decibels. Bins are 44100 / 4096 = 10.77 Hz apart, so 2 and 2000 lie
    // near 22 Hz and 21.5 kHz, away from the peak.
    EXPECT_NEAR(curve[93], 6.0, 0.1);  // 1001 Hz
    EXPECT_NEAR(curve[2], 0.0, 0.1);
    EXPECT_NEAR(curve[2000], 0.0, 0.1);
}

TEST_F(EqDesignTest, SymmetricPeaksAndShelvesAreHeldBelowTheTopOfTheBand) {
    for (int32_t type : {EqPeakSymmetric, EqLowShelf, EqHighShelf, EqPeak, EqLowPass}) {
        Design({{6.0f, 30000.0f, 1.0f, type}}, 44100);
        // The limit is 0.45 x 44100 = 19845 Hz; the other two types keep their 30000 Hz in the
        // design.
        const bool limited = type == EqPeakSymmetric || type == EqLowShelf || type == EqHighShelf;
        EXPECT_FLOAT_EQ(EqSharedDesign.designs[0].frequency, limited ? 19845.0f : 30000.0f) << type;
    }
}

TEST_F(EqDesignTest, ElevenBandsDesignInGroupsOfFive) {
    // Two low-pass bands of one group share the later one's coefficients; bands
    // 5 and 10 fall in different groups (5 + 5 + 1) and keep their own.
    std::vector<EqBandParams> bands(11, EqBandParams{3.0f, 1000.0f, 1.0f, EqPeak});
    bands[0] = {0.0f, 500.0f, 1.0f, EqLowPass};
    bands[4] = {0.0f, 4000.0f, 1.0f, EqLowPass};
    bands[5] = {0.0f, 700.0f, 1.0f, EqLowPass};
    bands[10] = {0.0f, 9000.0f, 1.0f, EqLowPass};
    std::vector<EqCoefRecord> records(11);
    for (auto& r : records) r.lx1 = 0.5f;  // state survives the design
    DesignEqBands(bands.data(), records.data(), 11);
    // The comparison covers the whole record, running state included, which works because every
    // lx1 was set to the same 0.5. Record 0 was asked for 500 Hz but ends with the 4000 Hz
    // coefficients of band 4.
    EXPECT_EQ(std::memcmp(&records[0], &records[4], sizeof(EqCoefRecord)), 0);
    EXPECT_NE(records[5].gain, records[10].gain);
    // Designed alone from the same starting state, the last band must come out bit for bit as in
    // the batch, so the groups before it leave no trace.
    EqCoefRecord one{};
    one.lx1 = 0.5f;
    DesignEqBands(&bands[10], &one, 1);
    EXPECT_EQ(std::memcmp(&one, &records[10], sizeof(EqCoefRecord)), 0);
    for (auto& r : records) EXPECT_EQ(r.lx1, 0.5f);
}

TEST_F(EqDesignTest, ResetStateClearsOnlyTheFirstRecordUnlessAsked) {
    Design({{3.0f, 100.0f, 1.0f, EqPeak}, {3.0f, 1000.0f, 1.0f, EqPeak}, {3.0f, 5000.0f, 1.0f, EqPeak}}, 44100);
    struct Case {
        int32_t reset, clear;
        bool first, others;
    } cases[] = {{1, 0, true, false}, {0, 1, true, true}, {0, 0, false, false}};
    for (const Case& c : cases) {
        for (auto& r : EqSharedDesign.records) r.ly2 = 0.25f;
        EqResetState = c.reset;
        BuildEqCoefRecords(&EqSharedDesign, c.clear);
        EXPECT_EQ(EqSharedDesign.records[0].ly2 == 0.0f, c.first);
        EXPECT_EQ(EqSharedDesign.records[2].ly2 == 0.0f, c.others);
        // A reset request is used up by one call; the first case, which starts from 1, is the one
        // that shows it.
        EXPECT_EQ(EqResetState, 0);
    }
}

TEST_F(EqDesignTest, WhilePlayingOnlyTheEditedBandIsInstalled) {
    TrackEqualizer channel{};
    EqCoefRecord designed[4];
    for (int i = 0; i < 4; ++i) {
        designed[i] = EqCoefRecord{};
        designed[i].gain = static_cast<float>(i + 1);
    }
    SetEnginePlayingQuery([] { return true; });
    // An edited band limits one installation while playing and is then set back to -1, so the
    // second call, still playing, copies all four records.
    EqEditedBand = 2;
    InstallChannelEqRecords(&channel, designed);
    EXPECT_EQ(EqEditedBand, -1);
    EXPECT_EQ(channel.filters[0].gain, 0.0f);
    EXPECT_EQ(channel.filters[2].gain, 3.0f);
    InstallChannelEqRecords(&channel, designed);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(channel.filters[i].gain, static_cast<float>(i + 1));
}

TEST_F(EqDesignTest, NoBandCopiesPreviewExactlyAndLeavesOfflineUntouched) {
    std::vector<float> in;
    for (int i = 0; i < 400; ++i) in.push_back(static_cast<float>((i * 337) % 60000 - 30000));
    SampleInfo* src = Make(in, 2, 16);
    SampleInfo* dst = Make(std::vector<float>(400, 5.0f), 2, 16);
    const std::vector<float> before = Values(dst);
    EqPreviewPosition = 0;
    // The preview position and count are in single values: 400 covers all 200 stereo frames.
    EqPreviewCount = 400;
    std::vector<int16_t> out(400);
    ProcessEqBlock(src, src, 0, 800, 0, 0, 0, out.data(), 0, 0);
    for (int i = 0; i < 400; ++i) EXPECT_EQ(out[i], static_cast<int16_t>(in[i])) << i;
    // Without a preview buffer the run is offline, and with no band it must not even copy src: dst
    // keeps its 5.0.
    ProcessEqBlock(src, dst, 0, 400, 0, 0, 0, nullptr, 0, 0);
    EXPECT_EQ(Values(dst), before);
    EXPECT_EQ(before[399], 5.0f);
}

TEST_F(EqDesignTest, BypassPassesTheInputWhileTheFiltersRunOn) {
    std::vector<float> in;
    for (int i = 0; i < 1000; ++i) in.push_back(static_cast<float>(std::lround(8000 * std::sin(i * 0.1))));
    SampleInfo* src = Make(in, 1, 16);
    Design({{12.0f, 700.0f, 1.0f, EqPeak}}, 44100);
    EqSharedDesign.outputGain = 2.0f;  // bypass is at unity whatever the volume
    EqBypass = 1;
    EqPreviewPosition = 0;
    EqPreviewCount = 1000;
    std::vector<int16_t> out(1000);
    // The range passed is empty, yet 1000 values come out: EqPreviewPosition and EqPreviewCount
    // select what a preview reads.
    ProcessEqBlock(src, src, 0, 0, 0, 0, 0, out.data(), 1, 0);
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(out[i], static_cast<int16_t>(in[i])) << i;
    EXPECT_NE(EqSharedDesign.records[0].lx1, 0.0f);
    EXPECT_NE(EqSharedDesign.records[0].ly1, 0.0f);
}

TEST_F(EqDesignTest, ATinyPeakStateIsStoredAsZero) {
    SampleInfo* src = Make(std::vector<float>(1, 0.0f), 1, 32);
    SampleInfo* dst = Make(std::vector<float>(1, 0.0f), 1, 32);
    Design({{6.0f, 1000.0f, 1.0f, EqPeak}}, 44100);
    BuildEqCoefRecords(&EqSharedDesign, 1);
    // Set after the clearing build, which would wipe it. With a silent input the new output comes
    // from this value alone and is stored as 0, while the old value moves on to ly2 unchanged.
    // 1e-31 is still a normal float, so flushing starts before denormals appear.
    EqSharedDesign.records[0].ly1 = 1e-31f;
    EqResetState = 0;
    ProcessEqBlock(src, dst, 0, 1, 0, 0, 0, nullptr, 0, 0);
    EXPECT_EQ(EqSharedDesign.records[0].ly1, 0.0f);
    EXPECT_EQ(EqSharedDesign.records[0].ly2, 1e-31f);
}

TEST_F(EqDesignTest, TheLastPreviewBlockOfAStereoSampleEndsInSilence) {
    // 150 frames of stereo; a unit of 64-frame buffers at frame 100 gets the 50
    // frames left (100 values), the rest of the buffer silent.
    std::vector<float> in;
    for (int i = 0; i < 300; ++i) in.push_back(static_cast<float>(i + 1));
    ProjektInfo* pi = new ProjektInfo{};
    InitList(&pi->pi_TrackList, nullptr);
    SampleInfo* si = Make(in, 2, 16);
    // AddTail relinks the node inside the sample into this project's list. The old links are put
    // back before the project is deleted, so that TearDown does not delete a sample still tied to
    // a list that is gone.
    const EngineNode saved = si->node;
    AddTail(&pi->pi_TrackList, reinterpret_cast<EngineNode*>(si), nullptr);
    std::vector<uint8_t> data(64 * 4, 0xAB);
    AudioOutUnit unit{};
    unit.pu_Project = pi;
    unit.pu_BufferCount = 1;
    unit.pu_BufferBytes = 64 * 4;
    unit.pu_Frames = 64;
    unit.pu_Data[0] = data.data();
    unit.pu_RenderPosition = 100;
    EXPECT_EQ(EqPreviewBlock(&unit), 1);
    const auto* out = reinterpret_cast<const int16_t*>(data.data());
    // Frame 100 starts at value index 200, which holds 201.
    for (int i = 0; i < 100; ++i) EXPECT_EQ(out[i], 201 + i) << i;
    for (int i = 100; i < 128; ++i) EXPECT_EQ(out[i], 0) << i;
    // The position advances by the whole buffer of 64 frames, past the sample's end at 150,
    // although only 50 frames were left.
    EXPECT_EQ(unit.pu_RenderPosition, 164);
    unit.pu_Project = nullptr;
    EXPECT_EQ(EqPreviewBlock(&unit), 0);
    si->node = saved;
    delete pi;
}

// The default bands of a project's surround filter are the design of their gains,
// frequencies and bandwidths at the project's rate, for every project opened in
// turn: projects at one rate, at another, at the first again, and one whose filter
// records held running state before.
TEST_F(EqDesignTest, EveryProjectsDefaultSurroundBandsAreTheirOwnDesign) {
    const float gains[4] = {-20.0f, -20.0f, -20.0f, -20.0f}, hz[4] = {10.0f, 7000.0f, 10000.0f, 14000.0f};
    // The widths follow the rule for cuts, 2 x frequency / Q: 14000 Hz with a Q of 0.3 gives
    // 93333.33, and 10 Hz with a Q of 0.1 gives 200.
    const float widths[4] = {200.0f, 7000.0f * 2.0f / 3.0f, 10000.0f * 2.0f / 0.3f, 93333.33f};
    const struct {
        int32_t rate;
        float state;  // a value in every record before
    } projects[] = {{44100, 0.0f}, {44100, 0.0f}, {48000, 0.0f}, {44100, 0.0f}, {44100, 0.125f}, {44100, 0.0f}};
    for (const auto& p : projects) {
        SCOPED_TRACE(p.rate);
        SurroundPanInfo sp{};
        for (auto& band : sp.EqStage)
            for (auto& channel : band)
                for (float& v : channel) v = p.state;
        ProjektInfo pi{};
        pi.pi_SampleRate = p.rate;
        // The reference: the same block designed here from the same records.
        EqDesignBlock reference{};
        reference.count = 4;
        for (int b = 0; b < 4; ++b) {
            // Copied before InitDefaultEqBands overwrites the stage. The design keeps the running
            // state, so the reference must start from the same floats for the comparison of whole
            // records to hold; channel 0 can stand for both channels because all were filled
            // alike.
            std::memcpy(&reference.records[b], sp.EqStage[b][0], sizeof(EqCoefRecord));
            reference.designs[b].gain = gains[b];
            reference.designs[b].frequency = hz[b];
            reference.designs[b].bandwidth = widths[b];
            reference.types[b] = EqPeak;
        }
        InitDefaultEqBands(&pi, &sp);
        DrawEqCurve(&reference, p.rate, nullptr);
        BuildEqCoefRecords(&reference, 0);
        for (int b = 0; b < 4; ++b) {
            EXPECT_EQ(sp.EqBand[b][0], gains[b]);
            EXPECT_EQ(sp.EqBand[b][1], hz[b]);
            for (int c = 0; c < 2; ++c)
                EXPECT_EQ(std::memcmp(sp.EqStage[b][c], &reference.records[b], sizeof(EqCoefRecord)), 0)
                    << "band " << b << " channel " << c;
        }
    }
}

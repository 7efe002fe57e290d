// The older offline FFT filter on sox-made material: window tables, the curve
// operations, the range analysis against a direct DFT computed here, the filter
// bank's response (flat for every overlap, filtering two tones against the tones computed
// here), the dynamic kernels, the stop flag, and the looping preview.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "DSP/restore/DSPA_6_OldOffline.h"
#include "DSP/fft/FftServices.h"
#include "DSP/fft/WindowFunctions.h"
#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/samples/PageCache.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/samples/VPointer.h"
#include "platform/os/files/Path.h"
#include "storage/AudioFileHooks.h"
#include "storage/open/OpenAudio.h"

using qortest::Quote;

namespace {

constexpr double kRateFft = 44100.0;

TEST(WindowFunctions, TablesOfTheFourFillsAndTheCentredHamming) {
    struct Case {
        void (*fill)(float*, int32_t);
        std::vector<float> want;
    } cases[] = {
        {FillHannWindow, {0.0f, 0.5f, 1.0f, 0.5f, 0.0f}},
        {FillHammingWindow, {0.08f, 0.54f, 1.0f, 0.54f, 0.08f}},
        {FillBlackmanWindow, {0.0f, 0.34f, 1.0f, 0.34f, 0.0f}},
        {FillTriangleWindow, {0.0f, 0.5f, 1.0f, 0.5f}},
    };
    for (const Case& c : cases) {
        std::vector<float> w(8, -7.0f);
        c.fill(w.data(), 4);
        for (size_t i = 0; i < c.want.size(); ++i) EXPECT_NEAR(w[i], c.want[i], 1e-6) << i;
        EXPECT_EQ(w[c.want.size()], -7.0f);  // nothing beyond the values the routine owns
    }
    std::vector<float> h(9, -7.0f);
    MakeHammingWindow(&h[4], 0);
    EXPECT_EQ(h, (std::vector<float>{-7, -7, -7, -7, 1, -7, -7, -7, -7}));
    MakeHammingWindow(&h[4], 4);
    for (int i = 0; i <= 4; ++i) {
        EXPECT_FLOAT_EQ(h[4 - i], h[4 + i]);
        EXPECT_NEAR(h[4 + i], 0.46 * std::cos(i * M_PI / 4) + 0.54, 1e-6);
    }
    EXPECT_NEAR(h[0], 0.08, 1e-6);
}

struct FftFilterFixture : ::testing::Test {
    void SetUp() override {
        ASSERT_EQ(CreateGlobalInfo(), 1);
        ResetEngineSettings();
        InstallAudioFileHooks();
        AppHooks h;
        h.showMessageBox = [this](const std::string& t, uint32_t, uint32_t) {
            messages.push_back(t);
            return 1;
        };
        InstallAppHooks(h);
        GetFftFilterSettings() = FftFilterSettings{};
        GetFftFilterCurves() = FftFilterCurves{};
        GetFftFilterRun() = FftFilterRun{};
        KeepRunning = 1;
        AllocFftFilterCurves();
    }
    void TearDown() override {
        GetProgressHooks().setStatusProgress = nullptr;
        KeepRunning = 1;
        FreeFftFilterCurves();
        FreeFilterBankBuffers();
        while (ProjektInfo* w = HeadOf<ProjektInfo>(&GI->gi_WaveProjects)) DeleteProjekt(w);
        InstallAppHooks(AppHooks());
        GetAudioFileHooks() = AudioFileHooks();
        FreeAllPages();
        FreeGlobalInfo();
    }
    // A WAV of the given values (channels interleaved), 32-bit float or 16-bit.
    ProjektInfo* Wave(const std::string& name, const std::vector<float>& v, int channels, bool isFloat) {
        const std::string raw = dir.File(name + ".raw"), wav = dir.File(name + ".wav");
        std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(v.data()), v.size() * 4);
        const std::string cmd = "sox -D -t raw -r 44100 -e floating-point -b 32 -L -c " + std::to_string(channels) + " " +
                                Quote(raw) + (isFloat ? " -e floating-point -b 32 " : " -e signed -b 16 ") + Quote(wav) +
                                " 2>&1; echo $?";
        EXPECT_EQ(qortest::Shell(cmd), "0\n");
        return OpenWaveProjekt(plat::os::ToWindowsPath(wav).c_str(), nullptr, OPEN_AUDIO, 1, nullptr, nullptr, nullptr,
                               0);
    }
    // A WAV sox synthesises (the arguments after "-n -r 44100").
    ProjektInfo* Synth(const std::string& name, const std::string& args) {
        const std::string wav = dir.File(name + ".wav");
        EXPECT_EQ(qortest::Shell("sox -n -r 44100 " + args.substr(0, args.find(" synth")) + " " + Quote(wav) +
                                 args.substr(args.find(" synth")) + " 2>&1; echo $?"),
                  "0\n");
        return OpenWaveProjekt(plat::os::ToWindowsPath(wav).c_str(), nullptr, OPEN_AUDIO, 1, nullptr, nullptr, nullptr,
                               0);
    }
    static SampleInfo* First(ProjektInfo* pi) { return HeadOf<SampleInfo>(&pi->pi_TrackList); }
    static std::vector<float> Values(SampleInfo* s) {
        std::vector<float> v(static_cast<size_t>(s->si_Size));
        VPointer* vp = CreateSamplePointer(s, 0, VP_READ, "test", __LINE__, 0);
        for (float& x : v) x = ReadPointerValue(vp);
        DeleteVPointer(vp);
        return v;
    }
    static void SetAllFactors(float (*f)(double hz)) {
        const int32_t n = GetFftFilterSettings().Resolution;
        for (FftCurveSet& s : GetFftFilterCurves().sets)
            for (int32_t i = 0; i < n; ++i) s.factor[i] = f(i * kRateFft / n);
    }
    // Filters all of a mono or interleaved-stereo sample in place.
    static void FilterAll(SampleInfo* s) {
        const int64_t frames = s->si_Size / s->si_Channels;
        GetFftFilterRun().runState = 2;
        const bool stereo = s->si_Channels == 2;
        ASSERT_EQ(RunFftFilterEngine(1, s, nullptr, 0, frames, frames, frames, 0, stereo ? 2 : 1, stereo ? 2 : 1,
                                     stereo ? 2 : 1, 0, 0, 0),
                  1);
    }
    qortest::ScratchDir dir;
    std::vector<std::string> messages;
};

TEST_F(FftFilterFixture, CurveSetsResampleInvertLimitAndTakeTheVolume) {
    FftFilterSettings& s = GetFftFilterSettings();
    FftFilterCurves& c = GetFftFilterCurves();
    ASSERT_EQ(c.allocated, 1);
    for (int32_t i = 0; i < 1024; ++i) c.sets[0].factor[i] = 1.0f + i, c.sets[0].target[i] = 2.0f * i;
    // 2048 -> 4096 repeats every bin twice; 4096 -> 2048 averages the pairs back.
    s.Resolution = 4096;
    AllocFftFilterCurves();
    EXPECT_EQ(c.sizeChanged, 1);
    for (int32_t i : {0, 1, 2, 3, 2046, 2047}) EXPECT_EQ(c.sets[0].factor[i], 1.0f + i / 2) << i;
    for (int32_t i = 0; i < 2048; i += 2) c.sets[0].factor[i + 1] += 1.0f;
    s.Resolution = 2048;
    AllocFftFilterCurves();
    for (int32_t i : {0, 5, 1023}) {
        EXPECT_EQ(c.sets[0].factor[i], 1.5f + i) << i;
        EXPECT_EQ(c.sets[0].target[i], 2.0f * i) << i;
    }
    // Invert: 2.0 gives 0.5 and targets of half the analysis (the sum stays below the reference).
    c.graphSize = 2048;
    for (FftCurveSet& set : c.sets)
        for (int32_t i = 0; i < 2048; ++i) set.analysis[i] = 10.0f, set.factor[i] = 2.0f, set.target[i] = 20.0f;
    InvertFilterCurve();
    EXPECT_EQ(c.sets[0].factor[7], 0.5f);
    EXPECT_EQ(c.sets[0].target[7], 5.0f);
    // Limit: targets summing to twice the reference are halved, factors too.
    for (int32_t i = 0; i < 2048; ++i) c.sets[0].factor[i] = 2.0f, c.sets[0].target[i] = 20.0f;
    LimitFilterCurveGain();
    EXPECT_FLOAT_EQ(c.sets[0].target[3], 10.0f);
    EXPECT_FLOAT_EQ(c.sets[0].factor[3], 1.0f);
    LimitFilterCurveGain();
    EXPECT_FLOAT_EQ(c.sets[0].target[3], 10.0f);
    // Volume 6 dB after 0 multiplies every factor by 10^0.3; again changes nothing.
    for (FftCurveSet& set : c.sets) std::fill(set.factor.begin(), set.factor.end(), 1.0f);
    s.Vol = 6.0f;
    ApplyFilterVolume();
    ApplyFilterVolume();
    for (const FftCurveSet& set : c.sets) {
        EXPECT_NEAR(set.factor[100], std::pow(10.0, 0.3), 1e-5);
        EXPECT_NEAR(set.target[100], 10.0 * std::pow(10.0, 0.3), 1e-4);
    }
    // Direct/Match: where the static factor is exactly 1 the targets return to the analysis.
    s.Edit_Mode = 3;
    c.sets[0].factor[9] = 1.0f, c.sets[1].target[9] = 77.0f, c.sets[1].target[10] = 30.0f;
    UpdateTargetCurves();
    EXPECT_EQ(c.sets[1].target[9], 10.0f);
    EXPECT_EQ(c.sets[1].factor[10], 3.0f);
    // The redraw test.
    s.Scrollx = 12.0f;
    StoreDrawnSettings();
    EXPECT_EQ(FftSettingsChanged(), 0);
    s.Scrollx = 12.5f;
    EXPECT_EQ(FftSettingsChanged(), 1);
}

// The mean magnitude spectrum of the frames the analysis reads, computed here with
// a direct DFT in double precision (frames past the sample's end zero-padded).
std::vector<double> DirectMeanSpectrum(const std::vector<float>& x, int64_t start, int32_t frames, int32_t read,
                                       int32_t n, bool hann) {
    std::vector<double> sum(static_cast<size_t>(n / 2 + 1), 0.0);
    for (int32_t f = 0; f < read; ++f)
        for (int32_t k = 0; k <= n / 2; ++k) {
            std::complex<double> acc = 0.0;
            for (int32_t t = 0; t < n; ++t) {
                const int64_t i = start + static_cast<int64_t>(f) * n + t;
                double v = i < static_cast<int64_t>(x.size()) ? x[static_cast<size_t>(i)] : 0.0;
                if (hann) v *= 0.5 * (1.0 - std::cos(6.283185 * t / (n - 1)));
                acc += v * std::polar(1.0, -2.0 * M_PI * k * t / n);
            }
            sum[static_cast<size_t>(k)] += std::abs(acc);
        }
    for (double& v : sum) v = std::max(v, 1.0) / frames / n * 100.0;
    return sum;
}

TEST_F(FftFilterFixture, AnalysisAveragesTheFramesLikeADirectDft) {
    ProjektInfo* pi = Synth("sine", "-b 16 -c 1 synth 0.3 sine 440 vol 0.5");
    ASSERT_NE(pi, nullptr);
    SampleInfo* s = First(pi);
    const int64_t frames = s->si_Size;
    std::vector<float> x = Values(s);
    FftFilterSettings& st = GetFftFilterSettings();
    st.Channels = 1;
    // Length 10000 at N 2048: four whole frames and a fifth cut by the sample's end
    // (the range starts 4000 values before it), divided by 4.
    struct Case {
        int16_t accuracy;
        int64_t start;
    } cases[] = {{1, 0}, {2, 0}, {1, frames - 4000 - 8192}};
    for (const Case& c : cases) {
        st.Analyse_Accuracy = c.accuracy;
        ASSERT_EQ(RunFftFilterEngine(0, s, s, c.start, 10000, 10000, frames, 0, 0, 1, 1, 0, 0, 0), 1);
        const std::vector<float>& a = CurrentCurveSet().analysis;
        EXPECT_EQ(std::max_element(a.begin() + 1, a.begin() + 1024) - a.begin(), 20);
        const std::vector<double> want = DirectMeanSpectrum(x, c.start, 4, 5, 2048, c.accuracy == 2);
        // Float transforms: errors relative to the peak bin.
        const double peak = *std::max_element(want.begin(), want.end());
        for (int32_t k = 0; k <= 1024; k += 3) ASSERT_NEAR(a[k], want[k], 1e-6 * peak + 1e-4 * want[k]) << k << " " << c.accuracy;
    }
    // Silence: 100 / (f N) in every bin.
    std::vector<float> zeros(20480, 0.0f);
    ProjektInfo* quiet = Wave("quiet", zeros, 1, false);
    ASSERT_NE(quiet, nullptr);
    ASSERT_EQ(RunFftFilterEngine(0, First(quiet), nullptr, 0, 20480, 20480, 20480, 0, 0, 1, 1, 0, 0, 0), 1);
    for (int32_t k = 0; k <= 1024; k += 50) EXPECT_FLOAT_EQ(CurrentCurveSet().analysis[k], 100.0f / (10 * 2048));
    // 1500 values at N 2048: the message once and a cleared curve; at N 1024 it runs.
    GetFftFilterRun().lengthMessage = 1;
    for (int i = 0; i < 2; ++i) ASSERT_EQ(RunFftFilterEngine(0, s, s, 0, 1500, 1500, frames, 0, 0, 1, 1, 0, 0, 0), 1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Sample or Range not long enough! Please increase the lenght! ");
    EXPECT_EQ(CurrentCurveSet().analysis[20], 0.0f);
    st.Resolution = 1024;
    AllocFftFilterCurves();
    ASSERT_EQ(RunFftFilterEngine(0, s, s, 0, 1500, 1500, frames, 0, 0, 1, 1, 0, 0, 0), 1);
    EXPECT_GT(CurrentCurveSet().analysis[10], 1.0f);
    EXPECT_EQ(messages.size(), 1u);
}

TEST(FilterBank, GeometryOfTheCodesAndThePreviewFrames) {
    struct Case {
        int32_t code, n, La, R;
    } cases[] = {{3, 2048, 2048, 683}, {4, 2048, 2047, 512}, {8, 2048, 4096, 1024},
                 {10, 2048, 3071, 1536}, {5, 1024, 4095, 585}, {7, 1024, 4096, 512}};
    for (const Case& c : cases) {
        const FilterBankGeometry g = FilterBankGeometryFor(c.code, c.n);
        EXPECT_TRUE(g.valid);
        EXPECT_EQ(g.La, c.La) << c.code;
        EXPECT_EQ(g.R, c.R) << c.code;
    }
    EXPECT_FALSE(FilterBankGeometryFor(6, 2048).valid);
    EXPECT_EQ(FilterBankFramesPerCall(3, 2048, 2048), 5);
}

// All factors 1 give the source back for every overlap the dialogs offer and the
// longer ones: float noise to float rounding (windows of up to 4N fold their
// neighbours onto the frame, which the synthesis window cancels), a 16-bit file
// sample for sample, a constant without the hop's periodic ripple. The hidden test
// overlap (code 10: windows of 1.5N at a hop of 0.75N) has two taps per hop phase
// for three fold conditions, so it gives the source back only approximately.
TEST_F(FftFilterFixture, FlatFactorsGiveTheSourceBack) {
    std::vector<float> noise(11025);
    uint32_t seed = 7;
    for (float& v : noise) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>(static_cast<int32_t>(seed >> 8) % 20000) / 40000.0f;
    }
    struct Case {
        int32_t code, n;
        double bound;  // worst difference for values up to 0.5
    } cases[] = {{3, 1024, 1e-6}, {3, 2048, 1e-6}, {4, 2048, 1e-6}, {8, 1024, 1e-6}, {8, 4096, 1e-6},
                 {5, 1024, 1e-4}, {7, 2048, 1e-4}, {10, 1024, 0.08}};
    FftFilterSettings& st = GetFftFilterSettings();
    for (const Case& c : cases) {
        st.Resolution = c.n, st.Filter_Precision = c.code;
        AllocFftFilterCurves();
        const std::string tag = std::to_string(c.code) + "_" + std::to_string(c.n);
        ProjektInfo* pi = Wave("noise" + tag, noise, 1, true);
        ASSERT_NE(pi, nullptr);
        FilterAll(First(pi));
        const std::vector<float> out = Values(First(pi));
        ASSERT_EQ(out.size(), noise.size());
        double worst = 0.0;
        for (size_t t = 0; t < out.size(); ++t) worst = std::max(worst, std::fabs(out[t] - static_cast<double>(noise[t])));
        EXPECT_LT(worst, c.bound) << tag;
    }

    st.Resolution = 2048, st.Filter_Precision = 3;
    AllocFftFilterCurves();
    ProjektInfo* dc = Wave("dc", std::vector<float>(22050, 0.25f), 1, true);
    ASSERT_NE(dc, nullptr);
    FilterAll(First(dc));
    for (float v : Values(First(dc))) ASSERT_NEAR(v, 0.25f, 1e-6);

    for (int32_t code : {3, 8}) {
        st.Filter_Precision = code;
        ProjektInfo* pcm = Wave("pcm" + std::to_string(code), noise, 1, false);
        ASSERT_NE(pcm, nullptr);
        const std::vector<float> before = Values(First(pcm));
        FilterAll(First(pcm));
        EXPECT_EQ(Values(First(pcm)), before) << code;
    }
}

// 1 kHz and 8 kHz in both channels of a 16-bit stereo file; factors 0.1 above
// 4 kHz (codes 3 and 4): the output follows 1 kHz + 0.1 x 8 kHz computed here.
TEST_F(FftFilterFixture, FactorsFilterTwoTonesInBothChannels) {
    const size_t frames = 3 * 44100;
    std::vector<float> v(2 * frames), want(2 * frames);
    for (size_t t = 0; t < frames; ++t) {
        const double a = 0.3 * std::sin(2 * M_PI * 1000.0 * t / kRateFft), b = 0.3 * std::sin(2 * M_PI * 8000.0 * t / kRateFft);
        v[2 * t] = static_cast<float>(a + b), v[2 * t + 1] = static_cast<float>(a - b);
        want[2 * t] = static_cast<float>((a + 0.1 * b) * 32768.0), want[2 * t + 1] = static_cast<float>((a - 0.1 * b) * 32768.0);
    }
    for (int32_t code : {3, 4}) {
        GetFftFilterSettings().Filter_Precision = code;
        SetAllFactors([](double hz) { return hz > 4000.0 ? 0.1f : 1.0f; });
        ProjektInfo* pi = Wave("tones" + std::to_string(code), v, 2, false);
        ASSERT_NE(pi, nullptr);
        FilterAll(First(pi));
        const std::vector<float> out = Values(First(pi));
        ASSERT_EQ(out.size(), want.size());
        double worst = 0.0;
        for (size_t i = 2 * 4096; i + 2 * 4096 < out.size(); ++i) worst = std::max(worst, std::fabs(out[i] - static_cast<double>(want[i])));
        // What the 0.1 step between 4 kHz and 8 kHz leaks at its edges.
        EXPECT_LT(worst, 0.002 * 0.6 * 32768.0) << code;
    }
}

// Frames with a tone in one bin (no Nyquist content) through the dynamic kernels.
std::vector<float> ToneFrame(int32_t n, int32_t bin) {
    std::vector<float> f(static_cast<size_t>(n) + 2, 0.0f);
    for (int32_t t = 0; t < n; ++t) f[t] = static_cast<float>(std::cos(2 * M_PI * bin * t / n));
    return f;
}

double Amplitude(std::vector<float> f, int32_t n, int32_t bin) {
    RealFft(f.data(), n);
    return std::hypot(f[2 * bin], f[2 * bin + 1]) * 2.0 / n;
}

TEST_F(FftFilterFixture, DynamicKernelsFadeAndMoveThePeak) {
    FftFilterSettings& st = GetFftFilterSettings();
    FftFilterCurves& c = GetFftFilterCurves();
    const int32_t n = 2048;
    st.Mode = 2;
    // Direct, S 1 and E 0: gain 1 - t / T.
    for (int32_t i = 0; i < n; ++i) c.sets[1].factor[i] = 1.0f, c.sets[2].factor[i] = 0.0f;
    c.frameCount = 10.0f;
    for (float t0 : {0.0f, 4.0f, 9.0f}) {
        c.frameNumber = t0;
        std::vector<float> f = ToneFrame(n, 37);
        FilterFrameDirect(f.data(), n);
        EXPECT_NEAR(Amplitude(f, n, 37), 1.0 - (t0 + 1.0) / 10.0, 1e-5) << t0;
        EXPECT_EQ(c.frameNumber, t0 + 1.0f);
    }
    // Circle: peaks of S at 100 and of E at 50; by the end S is read 50 bins up.
    for (int32_t i = 0; i < n; ++i) c.sets[1].factor[i] = 1.0f, c.sets[2].factor[i] = 1.0f;
    c.sets[1].factor[100] = 4.0f, c.sets[2].factor[50] = 3.0f;
    c.frameCount = 50.0f;
    c.frameNumber = 49.0f;
    std::vector<float> f = ToneFrame(n, 50);
    FilterFrameCircle(f.data(), n);
    EXPECT_EQ(CircleShift(n), 50);
    EXPECT_NEAR(Amplitude(f, n, 50), 4.0, 1e-4);
    // The peak test in Filter mode searches the peaks up to bin H - 1 (a peak above
    // H - 6 counts too), leaves the frame's magnitudes alone and writes each peak
    // and its two -3 dB points into the dynamic analysis arrays.
    {
        const int32_t h = n / 2;
        st.Edit_Mode = 2;
        for (int32_t i = 0; i < n; ++i) c.sets[1].factor[i] = 1.0f, c.sets[2].factor[i] = 1.0f;
        c.sets[1].factor[h - 3] = 5.0f, c.sets[1].factor[h - 4] = 4.0f;
        c.sets[2].factor[300] = 2.0f;
        std::vector<float> phases(n + 2), powers(n + 2);
        std::vector<float> g = ToneFrame(n, 77);
        const std::vector<float> before = g;
        FilterFramePeakTest(g.data(), n, phases.data(), powers.data());
        for (int32_t t = 0; t < n; ++t) ASSERT_NEAR(g[t], before[t], 1e-4) << t;
        std::vector<float> wantStart(static_cast<size_t>(h) + 1, 0.0f), wantEnd(static_cast<size_t>(h) + 1, 0.0f);
        wantStart[h - 3] = 5.0f, wantStart[h - 2] = 1.0f, wantStart[h - 5] = 1.0f;
        wantEnd[300] = 2.0f, wantEnd[301] = 1.0f, wantEnd[299] = 1.0f;
        for (int32_t i = 0; i <= h; ++i) {
            ASSERT_EQ(c.sets[1].analysis[i], wantStart[i]) << i;
            ASSERT_EQ(c.sets[2].analysis[i], wantEnd[i]) << i;
        }
    }
    // A range shorter than one frame still gives finite audio (T at least 1).
    st.Morph_Mode = 1;
    ProjektInfo* pi = Wave("short", std::vector<float>(1000, 0.2f), 1, true);
    ASSERT_NE(pi, nullptr);
    FilterAll(First(pi));
    for (float x : Values(First(pi))) ASSERT_TRUE(std::isfinite(x));
}

// The stop flag cleared during the run: what was written stays filtered, the rest
// of the range keeps its values.
TEST_F(FftFilterFixture, AClearedRunFlagLeavesTheRestUnfiltered) {
    std::vector<float> v(10 * 44100);
    for (size_t t = 0; t < v.size(); ++t) v[t] = static_cast<float>(0.3 * std::sin(2 * M_PI * 8000.0 * t / kRateFft));
    SetAllFactors([](double) { return 0.1f; });
    ProjektInfo* pi = Wave("long", v, 1, true);
    ASSERT_NE(pi, nullptr);
    v = Values(First(pi));
    GetProgressHooks().setStatusProgress = [](int32_t value, const ProgressPart*) {
        if (value >= 200) KeepRunning = 0;
    };
    FilterAll(First(pi));
    const std::vector<float> out = Values(First(pi));
    EXPECT_NEAR(out[44100], v[44100] * 0.1f, 0.01);
    for (size_t t = out.size() - 44100; t < out.size(); ++t) ASSERT_EQ(out[t], v[t]);
}

// The preview: a block of 2048 values at R 683 runs 4 frames, every value within
// the 16-bit range; the range loops; a resolution change from the dialog's thread
// while blocks are made never frees what a block uses.
TEST_F(FftFilterFixture, PreviewBlocksLoopTheRangeWithinSixteenBits) {
    std::vector<float> v(30000);
    for (size_t t = 0; t < v.size(); ++t) v[t] = t % 64 < 32 ? 0.99f : -0.99f;
    ProjektInfo* pi = Wave("square", v, 1, false);
    ASSERT_NE(pi, nullptr);
    SampleInfo* s = First(pi);
    SetAllFactors([](double) { return 3.0f; });
    FftFilterRun& run = GetFftFilterRun();
    run.preview = 1, run.runState = 1, run.readOffset = 0, run.sourceMode = 2, run.blockLength = 2048;
    bool clipped = false;
    for (int b = 0; b < 20; ++b) {
        ASSERT_EQ(RunFftFilterEngine(1, s, nullptr, 1000, 5000, 5000, 30000, 0, 1, 1, 1, 0, 0, 0), 1);
        if (b == 0) EXPECT_EQ(FilterBankFramesDone(), 4);
        for (int32_t i = 0; i < 2048; ++i) {
            const float x = FftPreviewBlock()[i];
            ASSERT_GE(x, -32768.0f);
            ASSERT_LE(x, 32767.0f);
            clipped |= x == 32767.0f;
        }
        EXPECT_LT(run.readOffset, 5000);
    }
    EXPECT_TRUE(clipped);
    EXPECT_EQ(run.runState, 0);

    std::atomic<bool> stop{false};
    std::thread player([&] {
        while (!stop) RunFftFilterEngine(1, s, nullptr, 1000, 5000, 5000, 30000, 0, 1, 1, 1, 0, 0, 0);
    });
    for (int i = 0; i < 40; ++i) {
        std::lock_guard<std::recursive_mutex> lock(FftFilterLock());
        GetFftFilterSettings().Resolution = i % 2 ? 4096 : 1024;
        AllocFftFilterCurves();
    }
    stop = true;
    player.join();
}

}  // namespace

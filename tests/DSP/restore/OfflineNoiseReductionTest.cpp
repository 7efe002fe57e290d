// The offline noise reduction's processing on spoken words (espeak-ng) in sox-made
// pink noise: the kernel frame by frame against a double-precision computation of
// the same spectral subtraction, the settings arithmetic, the noise-print analysis
// of short and empty samples, and a range reduced in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "DSP/restore/DSPA_6_OldOffline.h"
#include "DSP/fft/FftServices.h"
#include "DSP/restore/NoiseAnalysis.h"
#include "DSP/restore/OfflineNoiseReduction.h"
#include "EndToEndSupport.h"
#include "ReferenceFft.h"
#include "TestSupport.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/samples/PageCache.h"
#include "engine/projects/Projekt.h"
#include "engine/samples/VPointer.h"
#include "platform/os/files/Path.h"
#include "storage/AudioFileHooks.h"
#include "storage/open/OpenAudio.h"

using qortest::Quote;
using qortest::ScratchDir;

namespace {

constexpr int32_t kRate = 44100;

std::vector<float> Raw(const std::string& wav) {
    const std::string raw = qortest::Shell("sox -D " + Quote(wav) + " -t raw -e floating-point -b 32 -L - 2>/dev/null");
    std::vector<float> v(raw.size() / 4);
    std::memcpy(v.data(), raw.data(), v.size() * 4);
    return v;
}

double RmsDb(const std::vector<float>& v, size_t from, size_t to) {
    double s = 0.0;
    for (size_t i = from; i < to; ++i) s += static_cast<double>(v[i]) * v[i];
    return 10.0 * std::log10(s / static_cast<double>(to - from) + 1e-30);
}

// The spectral subtraction of one frame in double precision: DFT, gains
// 1 - sqrt(alpha) M / |X| (0 below 0; with attack / release smoothed against the
// previous gains), the mix, inverse DFT (n a power of two).
struct ReferenceKernel {
    int32_t n;
    explicit ReferenceKernel(int32_t size) : n(size) {}
    std::vector<double> Run(const std::vector<float>& x, const std::vector<float>& noise, double alpha, int attack,
                            int release, int mix, std::vector<double>* previous) const {
        const int32_t half = n / 2;
        std::vector<std::complex<double>> X(static_cast<size_t>(n));
        for (int32_t t = 0; t < n; ++t) X[t] = static_cast<double>(x[t]);
        qortest::ReferenceFft(X);
        X.resize(static_cast<size_t>(half + 1));
        std::vector<std::complex<double>> Y = X;
        const double d = mix >= 40 ? 0.0 : std::pow(10.0, -mix / 20.0);
        for (int32_t k = 0; k < half; ++k) {
            double re = X[k].real(), im = X[k].imag();
            if (re == 0.0) re = 0.0001;
            if (im == 0.0) im = 0.0001;
            const std::complex<double> x0(re, im);
            const double m = std::abs(x0);
            double g = 1.0 - std::sqrt(alpha) * noise[k] / m;
            std::complex<double> v = x0;
            if (attack || release) {
                if (g <= 0.0) g = 0.0, v = {0.01, 0.01};
                double& p = (*previous)[k];
                const double ka = attack * 0.009803922, kr = release * 0.01;
                p = g >= p ? p * ka + g * (1 - ka) : p * kr + g * (1 - kr);
                g = p;
            } else {
                g = std::max(g, 0.0);
            }
            Y[k] = (1.0 - d) * v * g + d * x0;
        }
        // The real signal of bins 0..half: DC and Nyquist taken by their real parts,
        // the other bins mirrored as conjugates.
        std::vector<std::complex<double>> full(static_cast<size_t>(n));
        full[0] = Y[0].real();
        full[half] = Y[half].real();
        for (int32_t k = 1; k < half; ++k) full[k] = Y[k], full[n - k] = std::conj(Y[k]);
        qortest::ReferenceFft(full, true);
        std::vector<double> y(static_cast<size_t>(n));
        for (int32_t t = 0; t < n; ++t) y[t] = full[t].real() / n;
        return y;
    }
};

class OfflineNoiseReduction : public ::testing::Test {
protected:
    void SetUp() override {
        if (qortest::Shell("command -v espeak-ng >/dev/null; echo $?") != "0\n")
            GTEST_SKIP() << "espeak-ng is not installed (scripts/setup-deps.sh installs it)";
        // Spoken words after a 2 s lead-in, plus pink noise at -40 dBFS; the lead-in alone.
        const std::string d = dir.Path() + "/";
        ASSERT_EQ(qortest::Shell("cd '" + d + "' && espeak-ng -w words.wav 'Seven silver ships sailed slowly south. "
                        "The quick brown fox jumps over the lazy dog.' && "
                        "sox words.wav -r 44100 -c 1 -b 16 speech.wav pad 2 0.5 norm -6 && "
                        "sox -R -n -r 44100 -c 1 -b 16 pink.wav synth $(soxi -D speech.wav) pinknoise "
                        "norm -40 && "
                        "sox -m -v 1 speech.wav -v 1 pink.wav -b 16 noisy.wav && "
                        "sox noisy.wav noise.wav trim 0 2 2>&1; echo $?"),
                  "0\n");
        ASSERT_EQ(CreateGlobalInfo(), 1);
        ResetEngineSettings();
        InstallAudioFileHooks();
        AppHooks h;
        h.showMessageBox = [this](const std::string& t, uint32_t, uint32_t) {
            messages.push_back(t);
            return 1;
        };
        InstallAppHooks(h);
        ASSERT_TRUE(AllocNoiseReductionBuffers());
        SpectralFilterParams& p = OfflineFilterParams();
        p.Resolution = 4096, p.Filter_Precision = 3, p.Analyse_Precision = 0, p.Analyse_Accuracy = 1, p.Channels = 3;
        p.Mode = 1;
        NoiseReductionSettings& s = GetNoiseReductionSettings();
        s.strength = 4, s.fine = 0, s.level = 2, s.resolution = 2;
        s.absorption = NoiseAbsorptionFactor(4, 0);
        GetNoiseReductionSmoothing() = NoiseReductionSmoothing{};
        started = true;
    }
    void TearDown() override {
        if (!started) return;
        FreeNoiseReductionBuffers();
        while (ProjektInfo* w = HeadOf<ProjektInfo>(&GI->gi_WaveProjects)) DeleteProjekt(w);
        InstallAppHooks(AppHooks());
        GetAudioFileHooks() = AudioFileHooks();
        FreeAllPages();
        FreeGlobalInfo();
    }
    ProjektInfo* Open(const std::string& local) {
        return OpenWaveProjekt(plat::os::ToWindowsPath(local).c_str(), nullptr, OPEN_AUDIO, 1, nullptr, nullptr, nullptr,
                               0);
    }
    static std::vector<float> Values(ProjektInfo* pi) {
        SampleInfo* s = HeadOf<SampleInfo>(&pi->pi_TrackList);
        std::vector<float> v(static_cast<size_t>(s->si_Size));
        VPointer* vp = CreateSamplePointer(s, 0, VP_READ, "test", __LINE__, 0);
        for (float& x : v) x = ReadPointer16(vp);
        DeleteVPointer(vp);
        return v;
    }
    ScratchDir dir;
    std::vector<std::string> messages;
    bool started = false;
};

// Frame by frame on the noisy speech, against the double-precision computation:
// mix 40 (gain only), 20 (input at 1/10 added), 0 (the input back), with and
// without attack / release; and a noise above every bin gives gain 0.
TEST_F(OfflineNoiseReduction, KernelMatchesADoublePrecisionSubtractionFrameByFrame) {
    const int32_t n = 4096, half = n / 2;
    std::vector<float> noisy = Raw(dir.File("noisy.wav")), noise = Raw(dir.File("noise.wav"));
    for (float& v : noisy) v *= 32768.0f;
    for (float& v : noise) v *= 32768.0f;
    std::vector<float> print(half, 0.0f);
    ASSERT_TRUE(AnalyseNoisePrintValues([&](int64_t i) { return noise[i]; }, static_cast<int64_t>(noise.size()), n, 3,
                                        print.data()));
    ASSERT_GT(print[100], 0.0f);
    const ReferenceKernel ref(n);
    std::vector<float> scratch(kNoiseBufferFloats), mags(kNoiseBufferFloats), res(kNoiseBufferFloats),
        gains(kNoiseBufferFloats), prev(kNoiseBufferFloats);
    struct Case {
        int mix, attack, release;
    } cases[] = {{40, 0, 0}, {20, 0, 0}, {0, 0, 0}, {40, 3, 20}, {20, 3, 20}};
    // Frames from the lead-in (noise only) and from the words.
    const size_t starts[] = {20000, 100000, 2 * kRate + 8000, 2 * kRate + 30000, 2 * kRate + 40000};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mix " << c.mix << " attack " << c.attack << " release " << c.release);
        NoiseReductionSmoothing& sm = GetNoiseReductionSmoothing();
        sm.mix = static_cast<int16_t>(c.mix), sm.attack = static_cast<int16_t>(c.attack);
        sm.release = static_cast<int16_t>(c.release), sm.staticSmooth = 0;
        std::fill(prev.begin(), prev.end(), 0.0f);
        std::vector<double> refPrev(half, 0.0);
        for (size_t s : starts) {
            ASSERT_LT(s + n, noisy.size());
            std::vector<float> x(noisy.begin() + s, noisy.begin() + s + n);
            std::vector<float> frame(n + 2, 0.0f);
            std::copy(x.begin(), x.end(), frame.begin());
            ReduceNoiseFrame(frame.data(), scratch.data(), n, mags.data(), res.data(), gains.data(), print.data(),
                             prev.data());
            const std::vector<double> y = ref.Run(x, print, 4.0, c.attack, c.release, c.mix, &refPrev);
            double worst = 0.0, peak = 1.0;
            for (int32_t t = 0; t < n; ++t) {
                worst = std::max(worst, std::fabs(frame[t] - y[t]));
                peak = std::max(peak, std::fabs(static_cast<double>(x[t])));
            }
            EXPECT_LT(worst / peak, 2e-4) << "frame at " << s;
            if (c.mix == 0) {
                for (int32_t t = 0; t < n; t += 97) ASSERT_NEAR(frame[t], x[t], 2e-4 * peak);
            }
        }
    }
    // A noise above every bin: no smoothing gives silence at mix 40 and a tenth of
    // the input at mix 20 (within half a step: the Nyquist bin is left alone).
    const std::vector<float> loud(half, 1e9f);
    const size_t s = 2 * kRate + 30000;
    for (int mix : {40, 20}) {
        GetNoiseReductionSmoothing() = NoiseReductionSmoothing{};
        GetNoiseReductionSmoothing().mix = static_cast<int16_t>(mix);
        std::vector<float> frame(n + 2, 0.0f);
        std::copy(noisy.begin() + s, noisy.begin() + s + n, frame.begin());
        ReduceNoiseFrame(frame.data(), scratch.data(), n, mags.data(), res.data(), gains.data(), loud.data(), prev.data());
        for (int32_t k = 0; k < half; ++k) ASSERT_EQ(gains[k], 0.0f) << k;
        for (int32_t t = 0; t < n; t += 61) ASSERT_NEAR(frame[t], mix == 40 ? 0.0f : 0.1f * noisy[s + t], 0.5f) << t;
    }
    EXPECT_EQ(NoiseKernelProcessed, 1);
    EXPECT_EQ(OfflineFilterVol, 100.0f);
}

// Noise only: the pauses lose at least 15 dB at mix 20; the words' 300-3400 Hz
// level stays within 3 dB of the clean speech. Settings of noise type 3: N 4096,
// precision 3, Medium, smoothing 4, attack 3, release 20.
TEST_F(OfflineNoiseReduction, ARangeReducedInPlaceLowersThePausesAndKeepsTheSpeechBand) {
    ProjektInfo* noisy = Open(dir.File("noisy.wav"));
    ProjektInfo* noise = Open(dir.File("noise.wav"));
    ASSERT_TRUE(noisy && noise);
    NoiseReductionSmoothing& sm = GetNoiseReductionSmoothing();
    sm.staticSmooth = 4, sm.attack = 3, sm.release = 20, sm.mix = 20;
    GetNoiseReductionSettings().selectedSample = 0;
    const std::vector<float> before = Values(noisy);
    ASSERT_EQ(PrepareNoisePreviewBlock(noisy, noise, 0, noisy->pi_Length), 1);
    // One engine: the offline spectral engine ran it as its noise-reduction user
    // at the measured length and precision.
    EXPECT_EQ(GetFftFilterRun().effectType, 3);
    EXPECT_EQ(GetFftFilterSettings().Resolution, 4096);
    EXPECT_EQ(GetFftFilterSettings().Filter_Precision, 3);
    EXPECT_GT(FilterBankFramesDone(), 0);
    const std::vector<float> after = Values(noisy);
    ASSERT_EQ(after.size(), before.size());
    // The lead-in (away from the edges) and the tail after the words are noise only.
    const size_t a = kRate / 4, b = 7 * kRate / 4;
    EXPECT_LT(RmsDb(after, a, b), RmsDb(before, a, b) - 15.0);
    const std::vector<float> clean = Raw(dir.File("speech.wav"));
    ASSERT_EQ(clean.size(), after.size());
    // The speech band through sox: clean speech against the reduced file.
    std::vector<float> outF(after.size());
    for (size_t i = 0; i < after.size(); ++i) outF[i] = after[i] / 32768.0f;
    {
        std::FILE* f = std::fopen(dir.File("out.f32").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(outF.data(), 4, outF.size(), f);
        std::fclose(f);
    }
    auto bandDb = [&](const std::string& from) {
        const std::string out = qortest::Shell("sox -D " + from + " -n trim 2 sinc 300-3400 stats 2>&1 | grep 'RMS lev dB'");
        return std::atof(out.c_str() + 10);
    };
    const double cleanDb = bandDb(Quote(dir.File("speech.wav")));
    const double outDb = bandDb("-t f32 -r 44100 -c 1 " + Quote(dir.File("out.f32")));
    EXPECT_NEAR(outDb, cleanDb, 3.0);
    // A second pass with the same settings does not measure again.
    EXPECT_EQ(GetNoiseReductionSettings().reanalyse, 0);
}

// The real-time preview's blocks follow the marked range through the offline
// spectral engine; a mix changed between blocks is used by every frame processed
// from the next block on: the stream (which lags its input by one block) changes
// only after that, and with mix 0 it gives the range back as it was once the
// older frames have left.
TEST_F(OfflineNoiseReduction, PreviewBlocksTakeAMixChangeFromTheNextBlock) {
    ProjektInfo* noisy = Open(dir.File("noisy.wav"));
    ProjektInfo* noise = Open(dir.File("noise.wav"));
    ASSERT_TRUE(noisy && noise);
    noisy->pi_RangeInfo.ri_Left = 0;
    noisy->pi_RangeInfo.ri_Right = noisy->pi_Length;
    ASSERT_TRUE(EnsureNoiseSpectra(noise));
    const std::vector<float> in = Values(noisy);
    constexpr int32_t kBlock = 8192, kBlocks = 12, kChange = 2;
    auto run = [&](int changeAt) {
        GetNoiseReductionSmoothing() = NoiseReductionSmoothing{};
        GetNoiseReductionSmoothing().mix = 40;
        std::vector<float> stream;
        for (int b = 0; b < kBlocks; ++b) {
            if (b == changeAt) GetNoiseReductionSmoothing().mix = 0;
            std::vector<float> out(kBlock);
            EXPECT_TRUE(ReducePreviewBlock(noisy, static_cast<int64_t>(b) * kBlock, kBlock, out.data(), b == 0));
            stream.insert(stream.end(), out.begin(), out.end());
        }
        return stream;
    };
    const std::vector<float> unchanged = run(kBlocks), changed = run(kChange);
    size_t first = std::string::npos;
    for (size_t i = 0; i < changed.size() && first == std::string::npos; ++i)
        if (changed[i] != unchanged[i]) first = i;
    ASSERT_NE(first, std::string::npos);
    EXPECT_GE(first, static_cast<size_t>(kChange) * kBlock);
    // The stream lags the range by the engine's delay (a block): at that lag mix
    // 0 gives the range back to float rounding.
    size_t lag = 0;
    double worst = 1e30;
    for (size_t d = 0; d <= 2 * kBlock; ++d) {
        double w = 0.0;
        for (size_t i = (kBlocks - 1) * kBlock; i < changed.size() && w < worst; ++i)
            w = std::max(w, std::fabs(static_cast<double>(changed[i]) - in[i - d]));
        if (w < worst) worst = w, lag = d;
    }
    double peak = 0.0;
    for (size_t i = (kBlocks - 1) * kBlock; i < changed.size(); ++i) peak = std::max(peak, std::fabs(static_cast<double>(in[i - lag])));
    EXPECT_LT(worst, 1e-5 * peak) << "best lag " << lag;
    EXPECT_EQ(lag, static_cast<size_t>(kBlock));
}

// The noise-print analysis: a sample shorter than one frame is measured from its
// partial frame (with the message), an empty one keeps the old print; display
// limits follow the measured curve.
TEST_F(OfflineNoiseReduction, NoisePrintOfShortAndEmptySamples) {
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 1 -b 16 " + Quote(dir.File("short.wav")) + " synth 3000s pinknoise vol 0.1"));
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 1 -b 16 " + Quote(dir.File("empty.wav")) + " trim 0 0"));
    ProjektInfo* noise = Open(dir.File("noise.wav"));
    ASSERT_NE(noise, nullptr);
    EXPECT_GT(AnalyseNoiseSample(noise, 2.0f), 0);
    const std::vector<float> whole = NoiseSpectrumCurve();
    for (float v : whole) ASSERT_TRUE(std::isfinite(v));
    EXPECT_GT(SpektrMax(), SpektrMin());
    ProjektInfo* shortOne = Open(dir.File("short.wav"));
    ASSERT_NE(shortOne, nullptr);
    messages.clear();
    EXPECT_EQ(AnalyseNoiseSample(shortOne, 2.0f), 1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Please choose lower"), std::string::npos);
    for (float v : NoiseSpectrumCurve()) ASSERT_TRUE(std::isfinite(v) && v > 0.0f);
    const std::vector<float> kept = NoiseSpectrumCurve();
    if (ProjektInfo* empty = Open(dir.File("empty.wav"))) {
        EXPECT_EQ(AnalyseNoiseSample(empty, 2.0f), 0);
        EXPECT_EQ(NoiseSpectrumCurve(), kept);
    }
}

TEST(OfflineNoiseReductionSettings, AbsorptionPrototypesThresholdsAndBadValues) {
    // Typed 5.5 at strength 4 gives fine 9, shown as 5.351351.
    EXPECT_EQ(NoiseFineFromAbsorption(5.5f, 4), 9);
    EXPECT_NEAR(NoiseAbsorptionFactor(4, 9), 5.351351f, 1e-6f);
    EXPECT_EQ(NoiseFineFromAbsorption(3.0f, 4), -12);
    EXPECT_NEAR(NoiseAbsorptionFactor(4, -12), 4 - 12 * 0.081103005f, 1e-6f);
    struct Geometry {
        int32_t precision, m, hop;
    } table[] = {{3, 4096, 1365}, {4, 4095, 1024}, {8, 16384, 2048}, {10, 6143, 3072}};
    for (const Geometry& g : table) {
        int32_t m = 0, h = 0;
        ASSERT_TRUE(NoisePrintGeometry(4096, g.precision, &m, &h));
        EXPECT_EQ(m, g.m) << g.precision;
        EXPECT_EQ(h, g.hop) << g.precision;
        const std::vector<float> taps = NoisePrintPrototype(4096, g.precision);
        double sum = 0.0;
        for (float t : taps) sum += t;
        EXPECT_NEAR(sum, 2.0, 1e-4) << g.precision;
    }
    EXPECT_FALSE(NoisePrintGeometry(4096, 1, nullptr, nullptr));
    EXPECT_EQ(NoiseTonalThreshold(2048, 4), -1000.0f);
    EXPECT_EQ(NoiseTonalThreshold(4096, 4), -76.0f);
    EXPECT_EQ(NoiseTonalThreshold(8192, 4), -61.0f);
    for (int32_t bad : {9192, 3000, 16384, 0, -4096}) EXPECT_EQ(ValidNoiseResolution(bad), 4096) << bad;
    for (int32_t good : {2048, 4096, 8192}) EXPECT_EQ(ValidNoiseResolution(good), good);
    for (int32_t bad : {1, 0, 5, 6, 9, 11}) EXPECT_EQ(ValidNoisePrecision(bad), 3) << bad;
    for (int32_t good : {2, 3, 4, 7, 8, 10}) EXPECT_EQ(ValidNoisePrecision(good), good);
}

}  // namespace

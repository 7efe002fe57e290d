// The spectral kernels behind the DSP bridges: the FFT filter's flat curve gives
// the input back after the engine's latency, the dehiss gate lowers hiss to its
// floor, and the vocoder runs with a noise carrier.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "DSP/DspBridgesFixture.h"
#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/effects/Vocoder.h"
#include "DSP/bridge/DSPA_AEC_Interface.h"
#include "DSP/bridge/DSPA_Engine.h"
#include "DSP/bridge/DSPA_EngineRecords.h"
#include "DSP/fft/SpectralFrames.h"
#include "DSP/spectral/SpectralHooks.h"
#include "DSP/fft/SpectralKernels.h"
#include "DSP/restore/NoiseAnalysis.h"
#include "TestSupport.h"
#include "engine/memory/GlobalInfo.h"

namespace {

class SpectralBridge : public DspBridgesFixture {
protected:
    qortest::CrashLogCapture log;
};

// A shell named as the compound links it, with the flat filter curve as buffer 10.
class Shell : public CAudioEffect {
public:
    Shell(const char* name, int32_t id) : CAudioEffect(0, 0), name_(name), id_(id) {
        std::vector<float> ones(2048, 1.0f);
        AddFloatBuffer(10, "bufferfilter", 2048, ones.data(), 0);
        AddParameter(0, "strenghtdehiss", 0, 100, 35, 0);
        AddParameter(1, "mix", 0, 40, 6, 0);
        AddParameter(6, "bypdehissflag", 0, 1, 0, 0);
        AddParameter(11, "removedhissflag", 0, 1, 0, 0);
        AddParameter(12, "RemovedNoiseFlag", 0, 1, 0, 0);
        AddFloatBuffer(11, "NBQKanal1", 1025, nullptr, 0);
        AddFloatBuffer(12, "NBQKanal2", 1025, nullptr, 0);
    }
    const char* GetName() override { return name_; }
    int32_t GetEffectId(uint32_t = 0) override { return id_; }

private:
    const char* name_;
    int32_t id_;
};

// The compound of the noise tools with the FFT filter (its flat curve) linked in, its
// engine at precision mode 2 and `resolution` on one interleaved stereo pair, ready
// for the set-up run. The filter goes before the compound, as a test's locals would.
struct FilterEngine {
    std::unique_ptr<DSPA_CompoundInterface> bridge;
    Shell filter{"FFTFilter", 202};
    DSPA_Engine* e = nullptr;
    SpectralIo* io = nullptr;
};

void MakeFilterEngine(int32_t resolution, FilterEngine* f, int32_t precision = 2) {
    f->bridge.reset(static_cast<DSPA_CompoundInterface*>(CreateDspBridgeForEffect(203)));
    ASSERT_NE(f->bridge, nullptr);
    f->filter.SwitchOn(true, false, false);
    f->bridge->LinkEffect(&f->filter);
    f->e = f->bridge->GetEngine();
    auto* params = f->e->Block<SpectralFilterParams>(kSlotAnalysisSettings);
    ASSERT_NE(params, nullptr);
    params->Resolution = resolution;
    params->Filter_Precision = precision;
    f->e->SetChannelCount(1);
    f->e->SetMonoLayout(0);
    f->io = f->e->Block<SpectralIo>(kSlotSpectralIo);
    f->io->words[221] = 1;
}

std::vector<float> Noise(size_t count, unsigned seed, float level) {
    std::srand(seed);
    std::vector<float> v(count);
    for (float& x : v) x = level * (static_cast<float>(std::rand()) / static_cast<float>(RAND_MAX) * 2.0f - 1.0f);
    return v;
}

double Rms(const float* v, size_t count, size_t stride) {
    double s = 0.0;
    for (size_t i = 0; i < count; ++i) s += static_cast<double>(v[i * stride]) * v[i * stride];
    return std::sqrt(s / count);
}

}  // namespace

TEST_F(SpectralBridge, TheKernelHooksAreInstalled) {
    const DSPA_KernelHooks& k = GetDspKernelHooks();
    EXPECT_NE(k.spectralKernel, nullptr);
    EXPECT_NE(k.spectralStop, nullptr);
    EXPECT_NE(k.spectralRelease, nullptr);
    ASSERT_NE(k.spectralLatency, nullptr);
    EXPECT_EQ(k.spectralLatency(2, 2048), 8144);
}

// The FFT filter with its flat curve hands each interleaved stereo block back
// delayed by the engine's latency, within half a step of 16-bit audio: at
// precision mode 2 and N = 2048 (8144 samples), and at mode 5, whose frames are
// four times N long.
TEST_F(SpectralBridge, FlatFilterCurveReturnsTheInputAfterTheLatency) {
    struct Case {
        int32_t precision, resolution, delay;
    } cases[] = {{2, 2048, 8144}, {5, 1024, SpectralEngineDelay(5, 1024)}, {5, 2048, SpectralEngineDelay(5, 2048)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "precision " << c.precision << " N " << c.resolution);
        FilterEngine f;
        ASSERT_NO_FATAL_FAILURE(MakeFilterEngine(c.resolution, &f, c.precision));
        DSPA_Engine* e = f.e;
        SpectralIo* io = f.io;
        RunSpectralKernel(e, 3, 1, 1, nullptr);
        const size_t delay = static_cast<size_t>(c.delay);
        ASSERT_EQ(SpectralRunningDelay(e), c.delay);

        const size_t frames = delay + 20000;
        const std::vector<float> input = Noise(2 * frames, 7, 0.5f);
        std::vector<float> data = input;
        for (size_t at = 0; at < frames; at += 512) {
            const size_t count = std::min<size_t>(512, frames - at);
            io->floatPtr[0] = data.data() + 2 * at;
            io->words[2] = static_cast<int32_t>(2 * count);
            RunSpectralKernel(e, 3, 1, 0, nullptr);
        }
        double worst = 0.0;
        for (size_t i = 0; i < 2 * frames; ++i) {
            const float want = i >= 2 * delay ? input[i - 2 * delay] : 0.0f;
            worst = std::max(worst, static_cast<double>(std::fabs(data[i] - want)));
        }
        EXPECT_LT(worst, 0.5 / 32768.0);
    }
}

// The gate lowers a hiss floor well below its threshold by the set floor ("mix"
// dB), and leaves a loud tone at its level.
TEST_F(SpectralBridge, TheDehissGateLowersHissToTheFloor) {
    DehissSettings s;
    s.strength = 50.0f;
    s.mixDb = 12.0f;
    const float c = 0.7f * (std::pow(10.0f, 1.0f) - 1.0f);
    EXPECT_NEAR(DehissGain(c / 1000.0f, s), std::pow(10.0f, -0.6f), 1e-3f);
    EXPECT_NEAR(DehissGain(c * 1000.0f, s), 1.0f, 2e-3f);
    s.mixDb = 0.0f;  // a floor of 0 dB: the gate has no effect ...
    EXPECT_FLOAT_EQ(DehissGain(c / 10.0f, s), 1.0f);
    s.invert = true;  // ... but the removed part is still the removed part
    EXPECT_FLOAT_EQ(DehissGain(c / 10.0f, s), 1.0f);
    EXPECT_NEAR(DehissGain(c * 10.0f, s), 0.1f, 1e-5f);

    // Through the frame engine: hiss of RMS 3 (16-bit scale) with a strength
    // whose threshold lies far above it comes out 12 dB lower.
    SpectralFrameEngine engine;
    ASSERT_TRUE(engine.Setup(3, 2048, 1));
    DehissSettings gate;
    gate.strength = 100.0f;
    gate.mixDb = 12.0f;
    const std::vector<float> hiss = Noise(100000, 3, 5.0f);
    std::vector<float> out = hiss;
    float* row = out.data();
    engine.RunSpectralFrames(&row, static_cast<int32_t>(out.size()), [&](int32_t, float* f, int32_t n) {
        DehissKernel(f, n, gate, nullptr);
    });
    const size_t d = engine.Delay();
    const double before = Rms(hiss.data(), 50000, 1);
    const double after = Rms(out.data() + d + 10000, 50000, 1);
    EXPECT_NEAR(20.0 * std::log10(after / before), -12.0, 0.5);
}

// The vocoder bridge runs its kernel with a noise carrier: the vocoded output is
// sound where the modulator plays and silence where it does not.
TEST_F(SpectralBridge, TheVocoderRunsWithANoiseCarrier) {
    CVocoder fx;
    fx.SwitchOn(true, false, false);
    auto bridge = std::unique_ptr<DSPA_VocoderInterface>(
        static_cast<DSPA_VocoderInterface*>(CreateDspBridgeForEffect(242)));
    ASSERT_NE(bridge, nullptr);
    const size_t frames = 88200;
    std::vector<float> data(2 * frames, 0.0f);
    for (size_t t = 0; t < frames / 2; ++t)  // half a second of a tone, then silence
        data[2 * t] = data[2 * t + 1] = 0.3f * std::sin(2.0 * M_PI * 440.0 * t / 44100.0);
    bridge->RequestReinit();
    for (size_t at = 0; at < frames; at += 1024) {
        const size_t count = std::min<size_t>(1024, frames - at);
        BridgeBlock b{data.data() + 2 * at, static_cast<int32_t>(count * 8), &fx, kBridgeFloat, 7, nullptr, true};
        ASSERT_EQ(bridge->Process(&b), 1);
    }
    EXPECT_EQ(bridge->SkippedBlocks(), 0);
    const size_t d = static_cast<size_t>(SpectralRunningDelay(bridge->GetEngine()));
    ASSERT_GT(d, 0u);
    const double voiced = Rms(data.data() + 2 * (d + 4000), 10000, 2);
    const double quiet = Rms(data.data() + 2 * (d + frames / 2 + 8000), 10000, 2);
    EXPECT_GT(voiced, 1e-3) << voiced;
    EXPECT_LT(quiet, voiced * 1e-2) << quiet << " vs " << voiced;
    for (float v : data) ASSERT_TRUE(std::isfinite(v));
}

// Noise reduction: the noise print of a noise-only stretch, measured per channel,
// lets the denoiser lower that noise by at least its floor ("mix" 12 dB) while
// tones in the speech band keep their level.
TEST_F(SpectralBridge, TheDenoiserLowersMeasuredNoiseAndKeepsTheTones) {
    const size_t rate = 44100, frames = 4 * rate, quietEnd = 2 * rate;
    std::vector<float> clean(2 * frames, 0.0f), input(2 * frames);
    const std::vector<float> noise = Noise(2 * frames, 21, 0.02f);
    for (size_t t = quietEnd; t < frames; ++t)
        for (int c = 0; c < 2; ++c)
            clean[2 * t + c] = static_cast<float>(0.1 * std::sin(2 * M_PI * 440.0 * t / rate + c) +
                                                  0.1 * std::sin(2 * M_PI * 1200.0 * t / rate) +
                                                  0.1 * std::sin(2 * M_PI * 2500.0 * t / rate + 2 * c));
    for (size_t i = 0; i < input.size(); ++i) input[i] = clean[i] + noise[i];

    Shell denoiser("Denoiser", 200);
    denoiser.SwitchOn(true, false, false);
    denoiser.SetParameterValue(0, 100.0f, false, false);
    denoiser.SetParameterValue(1, 12.0f, false, false);
    // The prints of the first second, at the engine's default precision (3) and N.
    for (int c = 0; c < 2; ++c) {
        float* print = reinterpret_cast<float*>(denoiser.GetBufferData(11 + c, 1024 * 4));
        ASSERT_NE(print, nullptr);
        std::fill(print, print + 1024, 0.0f);
        ASSERT_TRUE(AnalyseNoisePrintValues([&](int64_t i) { return input[2 * i + c] * 32768.0f; },
                                            static_cast<int64_t>(rate), 2048, 3, print));
    }
    auto bridge = std::unique_ptr<DSPA_CompoundInterface>(
        static_cast<DSPA_CompoundInterface*>(CreateDspBridgeForEffect(203)));
    ASSERT_NE(bridge, nullptr);
    bridge->LinkEffect(&denoiser);
    std::vector<float> data = input;
    bridge->RequestReinit();
    for (size_t at = 0; at < frames; at += 1024) {
        const size_t count = std::min<size_t>(1024, frames - at);
        BridgeBlock b{data.data() + 2 * at, static_cast<int32_t>(count * 8), &denoiser, kBridgeFloat, 7, nullptr, true};
        ASSERT_EQ(bridge->Process(&b), 1);
    }
    EXPECT_EQ(bridge->SkippedBlocks(), 0);
    const size_t d = static_cast<size_t>(SpectralRunningDelay(bridge->GetEngine()));
    ASSERT_EQ(d, static_cast<size_t>(SpectralEngineDelay(3, 2048)));
    for (int c = 0; c < 2; ++c) {
        // Noise alone: from one to two seconds of the input.
        const double before = Rms(input.data() + 2 * rate + c, rate - 4096, 2);
        const double after = Rms(data.data() + 2 * (rate + d) + c, rate - 4096, 2);
        EXPECT_NEAR(20.0 * std::log10(after / before), -12.0, 0.1) << c;  // down to the floor
        // The tones: level kept within 0.5 dB, and the output close to the clean tones.
        const size_t from = quietEnd + 8192, count = frames - d - from;
        const double tones = Rms(clean.data() + 2 * from + c, count, 2);
        const double out = Rms(data.data() + 2 * (from + d) + c, count, 2);
        EXPECT_NEAR(20.0 * std::log10(out / tones), 0.0, 0.5) << c;
        std::vector<float> diff(count);
        for (size_t t = 0; t < count; ++t) diff[t] = data[2 * (from + d + t) + c] - clean[2 * (from + t) + c];
        EXPECT_LT(Rms(diff.data(), count, 1), 0.5 * Rms(noise.data() + 2 * from + c, count, 2)) << c;
    }
}

// An engine whose set-up fails (an FFT size that is not a power of two) reports it
// once and leaves every later block as it is, without setting up again.
TEST_F(SpectralBridge, AFailedSetUpPassesBlocksAndIsReportedOnce) {
    FilterEngine f;
    ASSERT_NO_FATAL_FAILURE(MakeFilterEngine(1000, &f));
    DSPA_Engine* e = f.e;
    SpectralIo* io = f.io;
    log.Clear();
    RunSpectralKernel(e, 3, 1, 1, nullptr);
    EXPECT_EQ(SpectralRunningDelay(e), 0);
    const std::vector<float> input = Noise(2 * 4096, 9, 0.5f);
    std::vector<float> data = input;
    for (int32_t block = 0; block < 4; ++block) {
        io->floatPtr[0] = data.data() + 2 * 1024 * block;
        io->words[2] = 2 * 1024;
        RunSpectralKernel(e, 3, 1, 0, nullptr);
    }
    EXPECT_EQ(data, input);
    const std::string said = log.Text();
    size_t reports = 0;
    for (size_t at = said.find("set-up failed"); at != std::string::npos; at = said.find("set-up failed", at + 1)) ++reports;
    EXPECT_EQ(reports, 1u) << said;
}

// The room simulation's real-time convolution: unit impulses give back the
// response, uniform and growing plans agree with direct convolution while the
// partitions are analysed during play, the effect (240) equals direct convolution
// of its input, damaged response files are refused by name, and new responses
// handed over from another thread are taken at block boundaries only; the damping
// lowers each band as its shelf says and the half-rate path follows direct
// convolution in its band.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "DSP/DspBridgesFixture.h"
#include "AudioEffects/effects/RoomSimulation.h"
#include "DSP/BandKernelsSupport.h"
#include "DSP/resample/StreamConverter.h"
#include "DSP/bridge/DSPA_AEC_Interface.h"
#include "DSP/convolution/Convolution.h"
#include "DSP/convolution/DSPA_ConvolutionRT.h"
#include "DSP/convolution/ImpulseResponseShaping.h"
#include "DSP/convolution/SpectrumCache.h"
#include "EndToEndSupport.h"
#include "engine/Records.h"
#include "engine/files/Paths.h"
#include "engine/projects/Registry.h"
#include "storage/open/EffectSampleFile.h"
#include "TestSupport.h"
#include "engine/memory/GlobalInfo.h"
#include "platform/os/files/Path.h"
#include "ReferenceFft.h"

namespace {

void WriteFloatWav(const std::string& path, const std::vector<std::vector<float>>& ch, int32_t rate = 44100) {
    const uint32_t n = static_cast<uint32_t>(ch[0].size()), c = static_cast<uint32_t>(ch.size());
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    f.write("RIFF", 4);
    u32(36 + n * c * 4);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(3);
    u16(static_cast<uint16_t>(c));
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate) * c * 4);
    u16(static_cast<uint16_t>(c * 4));
    u16(32);
    f.write("data", 4);
    u32(n * c * 4);
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t k = 0; k < c; ++k) f.write(reinterpret_cast<const char*>(&ch[k][i]), 4);
}

std::vector<float> DecayingNoise(size_t n, uint32_t seed, float tau) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> g(0, 1);
    std::vector<float> h(n);
    for (size_t i = 0; i < n; ++i) h[i] = 0.2f * g(rng) * std::exp(-static_cast<float>(i) / tau);
    return h;
}

double Direct(const std::vector<float>& h, const std::vector<float>& x, size_t t, size_t stride = 1, size_t lane = 0) {
    // Raw pointers: the loop stays cheap where tests are compiled without optimisation.
    const float* hp = h.data();
    const float* xp = x.data() + lane;
    const size_t n = std::min(h.size(), t + 1);
    double acc = 0;
    for (size_t k = 0; k < n; ++k) acc += static_cast<double>(hp[k]) * xp[(t - k) * stride];
    return acc;
}

// Runs the kernel over x (one lane) and returns its output.
std::vector<float> RunKernel(ConvolutionKernel* k, const std::vector<float>& x) {
    const int32_t n = ConvolutionHop(k);
    std::vector<float> y(x.size(), 0.0f);
    for (size_t s = 0; s + n <= x.size(); s += static_cast<size_t>(n)) {
        const float* in[1] = {x.data() + s};
        float* out[1] = {y.data() + s};
        RunConvolutionHop(k, in, out);
    }
    return y;
}

}  // namespace

TEST(ConvolutionRT, UnitImpulseGivesBackTheResponseInBothPlans) {
    const std::vector<float> h = DecayingNoise(20000, 4, 4000.0f);
    ImpulseResponse ir;
    ir.channels = 1;
    ir.samples[0] = h;
    for (bool growing : {false, true}) {
        ConvolutionSettings s;
        s.growing = growing;
        s.minBlock = 256;
        s.partLength = 8192;
        auto k = BuildConvolutionKernel(ir, s, 1);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(ConvolutionHop(k.get()), growing ? 128 : 4096);
        std::vector<float> x(40960, 0.0f);
        x[0] = 1.0f;
        const std::vector<float> y = RunKernel(k.get(), x);
        for (size_t i = 0; i < h.size(); ++i) ASSERT_NEAR(y[i], h[i], 1e-5f) << growing << " " << i;
        for (size_t i = h.size(); i < y.size(); ++i) ASSERT_NEAR(y[i], 0.0f, 1e-5f) << growing << " " << i;
    }
}

// The kernel reads its response through the shaped read: a unit impulse gives back
// each channel times the decay S(i) of the early and late levels and the freehand
// envelope's gain, cut at the used length.
TEST(ConvolutionRT, TheKernelIsTheResponseShapedByDecayLengthAndEnvelope) {
    ImpulseResponse ir;
    ir.channels = 2;
    ir.rate = 44100;
    ir.samples[0] = DecayingNoise(8000, 11, 3000.0f);
    ir.samples[1] = DecayingNoise(8000, 12, 3000.0f);
    ConvolutionSettings s;
    s.minBlock = 256, s.partLength = 4096;
    s.earlyPercent = 40, s.latePercent = 20, s.earlyTimeMs = 10, s.lengthPercent = 75;
    IrState env;
    ResetEnvelope(&env, 8000);
    for (int64_t i = 3000; i < 3400; ++i) SetEnvelopeGain(&env, i, 0.25f);
    env.l = 6000;
    s.envelope = CompressEnvelope(env);
    ConvolutionKernelPtr k = BuildConvolutionKernel(ir, s, 1);
    ASSERT_NE(k, nullptr);
    const int64_t e = 441, l = 6000;  // 44100 x 10 ms; 75 % of 8000
    std::vector<float> x(12288, 0.0f);
    x[0] = 1.0f;
    // The one lane convolves with the first channel.
    const std::vector<float> y = RunKernel(k.get(), x);
    for (int64_t i = 0; i < 8000; ++i) {
        const double g = i < l ? ImpulseDecayFactor(i, e, l, 40, 20) * GetEnvelopeGain(env, i) : 0.0;
        ASSERT_NEAR(y[i], ir.samples[0][i] * g, 2e-6) << i;
    }
}

TEST(ConvolutionRT, UniformAndGrowingPlansAgreeWithDirectConvolution) {
    const std::vector<float> h = DecayingNoise(30000, 8, 6000.0f);
    ImpulseResponse ir;
    ir.channels = 1;
    ir.samples[0] = h;
    std::mt19937 rng(2);
    std::normal_distribution<float> g(0, 0.3f);
    std::vector<float> x(65536);
    for (float& v : x) v = g(rng);
    struct Case {
        bool growing;
        int32_t minBlock, partLength;
    };
    std::vector<std::vector<float>> outputs;
    for (const Case c : {Case{false, 128, 32768}, Case{false, 128, 8192}, Case{true, 64, 32768}, Case{true, 512, 16384}}) {
        ConvolutionSettings s;
        s.growing = c.growing, s.minBlock = c.minBlock, s.partLength = c.partLength;
        auto k = BuildConvolutionKernel(ir, s, 1);
        ASSERT_NE(k, nullptr);
        outputs.push_back(RunKernel(k.get(), x));
    }
    for (size_t t = 3; t < x.size(); t += 397) {
        const double ref = Direct(h, x, t);
        for (size_t i = 0; i < outputs.size(); ++i) ASSERT_NEAR(outputs[i][t], ref, 2e-4) << "case " << i << " t " << t;
    }
}

TEST(ConvolutionRT, ResponseFilesThatCannotBeUsedAreRefusedByName) {
    qortest::ScratchDir dir;
    {
        std::ofstream(dir.File("text.wav")) << "this is not a wave file";
        WriteFloatWav(dir.File("three.wav"), {{0.5f}, {0.5f}, {0.5f}});
        WriteFloatWav(dir.File("good.wav"), {{1.0f, 0.5f}, {0.25f, 0.0f}});
        std::ifstream in(dir.File("good.wav"), std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        std::ofstream(dir.File("cut.wav"), std::ios::binary).write(bytes.data(), 44);
    }
    struct Case {
        const char* file;
        const char* reason;
    };
    for (const Case c : {Case{"missing.wav", "cannot be opened"}, Case{"text.wav", "not a RIFF WAVE file"},
                         Case{"three.wav", "one or two channels"}, Case{"cut.wav", "cut short"}}) {
        ImpulseResponse ir;
        std::string why;
        EXPECT_FALSE(ReadImpulseResponseWav(dir.File(c.file), &ir, &why)) << c.file;
        EXPECT_NE(why.find(c.file), std::string::npos) << why;
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
    ImpulseResponse ir;
    std::string why;
    ASSERT_TRUE(ReadImpulseResponseWav(dir.File("good.wav"), &ir, &why)) << why;
    EXPECT_EQ(ir.channels, 2);
    EXPECT_EQ(ir.samples[0], (std::vector<float>{1.0f, 0.5f}));
    EXPECT_EQ(ir.samples[1], (std::vector<float>{0.25f, 0.0f}));
}

namespace {

class RoomSimulation : public DspBridgesFixture {
protected:
    CConvolutionRT* Make(const std::string& irPath) {
        const EffectCreateInfo allow{kCreateAllowRoomSimulation, 0, 0, 0, 0};
        auto* fx = dynamic_cast<CConvolutionRT*>(CreateEffect(240, &allow));
        EXPECT_NE(fx, nullptr);
        if (fx) fx->SetImpulseFile(plat::os::ToWindowsPath(irPath).c_str(), nullptr, true);
        // The full-rate path, exact to the sample; the half-rate tests ask for quality 2.
        if (fx) fx->SetParameterValue(1004, 1, false, true);
        return fx;
    }
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
};

}  // namespace

TEST_F(RoomSimulation, EffectEqualsDirectConvolutionOfItsInput) {
    const std::vector<float> hl = DecayingNoise(12000, 21, 2500.0f), hr = DecayingNoise(12000, 22, 2500.0f);
    WriteFloatWav(dir.File("ir.wav"), {hl, hr});
    struct Case {
        bool growing;
        bool isFloat;
        int32_t block;
        float wet, dry;
    };
    for (const Case c : {Case{false, true, 4096, 0, -120}, Case{true, true, 1000, 0, -120},
                         Case{true, false, 2048, -6, 0}, Case{false, false, 1024, -120, 0},
                         // Partition mode with blocks that do not divide the partition: still exactly the reported delay.
                         Case{false, true, 1000, 0, -120}, Case{false, true, 10000, 0, -120}}) {
        CConvolutionRT* fx = Make(dir.File("ir.wav"));
        ASSERT_NE(fx, nullptr);
        fx->SetParameterValue(1017, c.growing ? 1.0f : 0.0f, false, true);
        fx->SetParameterValue(1018, 256, false, true);
        fx->SetParameterValue(1019, 8192, false, true);
        fx->SetParameterValue(1011, c.wet, false, true);
        fx->SetParameterValue(1010, c.dry, false, true);
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> u(-0.1f, 0.1f);
        std::vector<float> in(2 * 30000);
        for (float& v : in) v = bandtest::Q16(u(rng));
        const std::vector<float> out = bandtest::Play(fx, in, c.block, c.isFloat, 40000);
        const int32_t D = fx->GetLatency();
        ASSERT_GE(D, 0);
        ASSERT_GE(out.size(), in.size() + 2 * static_cast<size_t>(D));
        const double wet = c.wet <= -120 ? 0.0 : std::pow(10.0, c.wet / 20.0);
        const double dry = c.dry <= -120 ? 1e-6 : std::pow(10.0, c.dry / 20.0);
        const double tolerance = c.isFloat ? 2e-4 : 2e-4 + 1.0 / 32768.0;
        for (size_t t = 0; t + 2 * static_cast<size_t>(D) < 2 * 30000; t += 37) {
            const size_t frame = t / 2, lane = t % 2;
            const double ref = wet * Direct(lane ? hr : hl, in, frame, 2, lane) + dry * in[t];
            ASSERT_NEAR(out[t + 2 * D], ref, tolerance) << "case growing " << c.growing << " block " << c.block
                                                         << " value " << t;
        }
        for (size_t t = 0; t < 2 * static_cast<size_t>(D); ++t) ASSERT_EQ(out[t], 0.0f) << t;
        fx->Release();
    }
}

// A mono response serves both channels: each is its own input convolved with it.
TEST_F(RoomSimulation, AMonoResponseServesBothChannels) {
    const std::vector<float> h = DecayingNoise(3000, 31, 800.0f);
    WriteFloatWav(dir.File("mono.wav"), {h});
    CConvolutionRT* fx = Make(dir.File("mono.wav"));
    ASSERT_NE(fx, nullptr);
    fx->SetParameterValue(1017, 1.0f, false, true);
    fx->SetParameterValue(1018, 256, false, true);
    fx->SetParameterValue(1011, 0, false, true);
    fx->SetParameterValue(1010, -120, false, true);
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> u(-0.1f, 0.1f);
    std::vector<float> in(2 * 8000);
    for (float& v : in) v = u(rng);
    const std::vector<float> out = bandtest::Play(fx, in, 1024, true, 12000);
    const int32_t D = fx->GetLatency();
    ASSERT_GE(D, 0);
    for (size_t t = 0; t + 2 * static_cast<size_t>(D) < in.size(); t += 13) {
        const double ref = Direct(h, in, t / 2, 2, t % 2) + 1e-6 * in[t];
        ASSERT_NEAR(out[t + 2 * D], ref, 2e-4) << "value " << t;
    }
    fx->Release();
}

// The effect convolves with its response shaped by the early and late levels, the
// used length and the freehand envelope; a response at another rate is used through
// its copy at the effect's rate, made beside it.
TEST_F(RoomSimulation, RenderEqualsDirectConvolutionWithTheShapedResponse) {
    InstallPolyphaseStreamConverter();  // as the program's start-up does
    struct Case {
        int32_t irRate;
        float early, late, length, earlyMs;
    };
    for (const Case c : {Case{44100, 40, 20, 60, 10}, Case{48000, 100, 0, 100, 0}}) {
        const std::string file = dir.File("sox" + std::to_string(c.irRate) + ".wav");
        ASSERT_TRUE(qortest::Sox("-n -r " + std::to_string(c.irRate) + " -c 2 -b 32 -e floating-point " +
                                 qortest::Quote(file) + " synth 0.2 whitenoise fade q 0 0.2 0.19 vol 0.3"));
        CConvolutionRT* fx = Make(file);
        ASSERT_NE(fx, nullptr);
        fx->SetParameterValue(1010, -120, false, true);
        fx->SetParameterValue(1011, 0, false, true);
        fx->SetParameterValue(1005, c.early, false, true);
        fx->SetParameterValue(1006, c.late, false, true);
        fx->SetParameterValue(1007, c.length, false, true);
        fx->SetParameterValue(1015, c.earlyMs, false, true);
        fx->SetParameterValue(1017, 1, false, true);
        fx->SetParameterValue(1018, 256, false, true);
        fx->SetParameterValue(1019, 8192, false, true);
        // Freehand envelope: -20 dB over samples 100..199, +6 dB at 3000.
        std::vector<int16_t> env(8000, 0);
        for (int i = 100; i < 200; ++i) env[i] = static_cast<int16_t>(32767.0 * (-1.0 / 5.0));
        env[3000] = static_cast<int16_t>(32767.0 * (std::log10(2.0) / 5.0));
        IrState st;
        st.envelope = env;
        st.l = 8000;
        const std::vector<uint8_t> z = CompressEnvelope(st);
        auto* b = fx->GetParameterBuffer(22);
        ASSERT_NE(b, nullptr);
        b->Write(z.data(), static_cast<int32_t>(z.size()), 0, 1, true);
        b->Unlock();

        std::mt19937 rng(9);
        std::uniform_real_distribution<float> u(-0.1f, 0.1f);
        std::vector<float> in(2 * 20000);
        for (float& v : in) v = u(rng);
        const std::vector<float> out = bandtest::Play(fx, in, 2048, true, 30000);
        const int32_t D = fx->GetLatency();
        ASSERT_GE(D, 0);

        // The response at 44.1 kHz: sox's file, or the copy made beside it.
        const std::string used = c.irRate == 44100 ? file : RateMatchedPath(file, 44100);
        ASSERT_TRUE(std::filesystem::exists(used)) << used;
        const qortest::WavData w = qortest::ReadWav(used);
        ASSERT_EQ(w.rate, 44100);
        const int64_t n = w.frames, l = static_cast<int64_t>(n * c.length / 100);
        const int64_t e = static_cast<int64_t>(44100 * c.earlyMs / 1000);
        std::vector<float> h[2];
        for (int ch = 0; ch < 2; ++ch) {
            h[ch].assign(static_cast<size_t>(l), 0.0f);
            for (int64_t i = 0; i < l; ++i) {
                double g = 1.0;
                if (i > e) g = std::pow((0.85 * c.late + 15) / 100.0, 6.0 * (i - e) / (l - e));
                else if (e > 0) g = std::pow(c.early / 100.0, 6.0 * (e - i) / e);
                if (i < 8000) g *= std::pow(10.0, 5.0 * env[i] / 32767.0);
                h[ch][i] = static_cast<float>(w.At(i, ch) * g);
            }
        }
        ASSERT_LT(2 * static_cast<size_t>(D) + 20000, in.size());
        double worst = 0.0;
        for (size_t t = 0; t + 2 * static_cast<size_t>(D) < in.size(); t += 5) {
            const double ref = Direct(h[t % 2], in, t / 2, 2, t % 2) + 1e-6 * in[t];
            worst = std::max(worst, std::fabs(out[t + 2 * D] - ref));
        }
        EXPECT_LT(worst, 1e-4) << "response at " << c.irRate;
        fx->Release();
    }
}

TEST_F(RoomSimulation, ANewFileNameWithoutFolderTakesTheStoredFolder) {
    CConvolutionRT* room = Make(dir.File("none.wav"));
    ASSERT_NE(room, nullptr);
    {
        char stored[260] = "C:\\Rooms\\hall.wav";
        auto* b = room->GetParameterBuffer(17);
        b->Write(stored, 260, 0, 1, false);
        b->Unlock();
    }
    std::string old;
    EXPECT_FALSE(room->SetImpulseFile("church.wav", &old, true));  // no such file: refused
    EXPECT_EQ(old, "C:\\Rooms\\hall.wav");
    EXPECT_EQ(room->GetImpulsePath(), "C:\\Rooms\\church.wav");
    EXPECT_NE(log.Text().find("church.wav"), std::string::npos);
    room->Release();
}

TEST_F(RoomSimulation, BypassGivesTheDelayedDryAndPreDelayMovesTheWet) {
    WriteFloatWav(dir.File("one.wav"), {{1.0f}, {1.0f}});
    std::vector<float> in(2 * 20000, 0.0f);
    in[2 * 100] = in[2 * 100 + 1] = 0.5f;
    struct Case {
        float bypass, posi;
        double dryAt, wetAt;  // expected values at delay + 100 and delay + 100 + pre-delay
    };
    const double dryGain = std::pow(10.0, -6 / 20.0), wetGain = std::pow(10.0, -3 / 20.0);
    for (const Case c : {Case{1, 0, 0.5, 0.5}, Case{0, 10, 0.5 * dryGain, 0.5 * wetGain},
                         // Without pre-delay the one-sample response's wet lands on the dry, at the reported latency.
                         Case{0, 0, 0.5 * (dryGain + wetGain), 0.5 * (dryGain + wetGain)}}) {
        CConvolutionRT* fx = Make(dir.File("one.wav"));
        ASSERT_NE(fx, nullptr);
        fx->SetParameterValue(1000, c.bypass, false, true);
        fx->SetParameterValue(1013, c.posi, false, true);
        const std::vector<float> out = bandtest::Play(fx, in, 2048, true, 40000);
        const size_t D = static_cast<size_t>(fx->GetLatency()), pre = static_cast<size_t>(c.posi * 88.0f);
        // A response of one sample: the kernel's FFT length is 2 x 2 (the smallest power
        // of two that is at least 2 and at least the used length, doubled), and the
        // latency the effect reports is the one its partition rule gives for it.
        EXPECT_EQ(fx->GetParameterValue(1022), 1.0f);
        EXPECT_EQ(fx->GetParameterValue(1023), 4.0f);
        auto p = [&](int32_t id) { return static_cast<int32_t>(fx->GetParameterValue(id)); };
        EXPECT_EQ(static_cast<int32_t>(D), 2 * ConvolutionLatency(p(1014), p(1004), p(1020), p(1017), p(1018), p(1019), 4));
        if (c.bypass == 1) {
            for (size_t t = 0; t < in.size(); ++t) ASSERT_NEAR(out[t + 2 * D], in[t], 1e-6) << t;
        } else {
            EXPECT_NEAR(out[2 * (D + 100)], c.dryAt, 1e-5);
            EXPECT_NEAR(out[2 * (D + 100 + pre)], c.wetAt, 1e-5);
            EXPECT_NEAR(out[2 * (D + 101)], 0.0, 1e-5);
        }
        fx->Release();
    }
}

TEST_F(RoomSimulation, NewResponsesAreTakenOnlyAtBlockBoundaries) {
    // Two one-tap responses: every output block is the input scaled by one of them.
    WriteFloatWav(dir.File("a.wav"), {{0.5f}});
    WriteFloatWav(dir.File("b.wav"), {{0.25f}});
    CConvolutionRT* fx = Make(dir.File("a.wav"));
    ASSERT_NE(fx, nullptr);
    fx->SetParameterValue(1010, -120, false, true);
    fx->SetParameterValue(1011, 0, false, true);
    fx->SetParameterValue(1017, 1, false, true);
    fx->SetParameterValue(1018, 64, false, true);
    std::vector<float> in(2 * 256 * 400);
    for (size_t i = 0; i < in.size(); ++i) in[i] = 0.25f + 0.5f * static_cast<float>(i % 97) / 97.0f;
    EffectPlayInfo info{kPlayPull, -1, -1, 0, 0};
    ASSERT_EQ(fx->GlobalPlayStart(&info), 0);
    fx->SetProperty(4, kFmtFloatStereo);
    fx->SetProperty(5, kFmtFloatStereo);
    fx->SwitchOn(true, false, false);
    bandtest::Source src{&in, 0};
    FillSourceDescriptor d{0, &src, 0, 0, nullptr};
    std::vector<float> first(512);
    ASSERT_EQ(fx->ProcessFromFillSource(first.data(), 8 * 256, &d, 0, kFmtFloatStereo, kFmtFloatStereo, bandtest::Fill), 0);
    std::thread editor([&] {
        for (int i = 0; i < 40; ++i) {
            const std::string file = dir.File(i % 2 ? "a.wav" : "b.wav");
            auto* b = fx->GetParameterBuffer(17);
            char path[260] = {};
            const std::string w = plat::os::ToWindowsPath(file);
            std::memcpy(path, w.data(), std::min<size_t>(w.size(), 259));
            b->Write(path, 260, 0, 1, false);
            b->Unlock();
            fx->ReloadImpulse(true);
        }
    });
    std::vector<float> out(first);
    for (int blk = 1; blk < 400; ++blk) {
        std::vector<float> buf(512);
        ASSERT_EQ(fx->ProcessFromFillSource(buf.data(), 8 * 256, &d, 0, kFmtFloatStereo, kFmtFloatStereo, bandtest::Fill), 0);
        out.insert(out.end(), buf.begin(), buf.end());
    }
    editor.join();
    // Output frame t is input frame t - D times the gain of the response that input
    // block met: one of the two, the same over each whole input block.
    const size_t D = static_cast<size_t>(fx->GetLatency());
    int32_t mixed = 0;
    for (size_t blk = 1; blk + 1 < 400; ++blk) {
        const size_t first = 512 * blk, o = first + 2 * D;
        const float g = out[o] / in[first];
        if (std::fabs(g - 0.5f) > 1e-5f && std::fabs(g - 0.25f) > 1e-5f) ++mixed;
        for (size_t i = 1; i < 512 && o + i < out.size(); ++i)
            if (std::fabs(out[o + i] - g * in[first + i]) > 1e-5f) ++mixed;
    }
    fx->GlobalPlayStop();
    EXPECT_EQ(mixed, 0);
    fx->Release();
}

// The analysed spectra go to the virtual project's spectrum cache under the id the
// effect keeps; a later start reads them back instead of analysing; a cache file
// cut short is analysed and written anew.
TEST_F(RoomSimulation, SpectraGoToTheProjectCacheAndADamagedCacheFileIsRebuilt) {
    const std::vector<float> h = DecayingNoise(3000, 31, 600.0f);
    WriteFloatWav(dir.File("ir.wav"), {h});
    ProjektInfo project{};
    project.pi_Kind = 2;
    const std::string name = plat::os::ToWindowsPath(dir.File("Song.VIP"));
    std::strncpy(project.pi_Name, name.c_str(), sizeof project.pi_Name - 1);
    ProjektInfo* saved = GI->gi_CurrentProject;
    GI->gi_CurrentProject = &project;
    std::vector<float> in(2 * 12000);
    for (size_t i = 0; i < in.size(); ++i) in[i] = bandtest::Q16(0.1f * std::sin(0.01f * static_cast<float>(i)));
    // The first effect is given its response; the later ones hold it as a loaded
    // project's effect does (path and id stored, no new response).
    auto run = [&](float ident) {
        CConvolutionRT* fx = nullptr;
        if (ident < 0) {
            fx = Make(dir.File("ir.wav"));
        } else {
            const EffectCreateInfo allow{kCreateAllowRoomSimulation, 0, 0, 0, 0};
            fx = dynamic_cast<CConvolutionRT*>(CreateEffect(240, &allow));
            char path[260] = {};
            const std::string w = plat::os::ToWindowsPath(dir.File("ir.wav"));
            std::memcpy(path, w.data(), w.size());
            auto* b = fx->GetParameterBuffer(17);
            b->Write(path, 260, 0, 1, false);
            b->Unlock();
            fx->SetParameterValue(1004, 1, false, true);
        }
        fx->SetParameterValue(1010, -120, false, true);
        fx->SetParameterValue(1011, 0, false, true);
        fx->SetParameterValue(1021, ident, false, true);
        const std::vector<float> out = bandtest::Play(fx, in, 1024, true, 8192);
        const size_t D = static_cast<size_t>(fx->GetLatency());
        double worst = 0;
        for (size_t t = 0; t + 2 * D < in.size(); t += 7)
            worst = std::max(worst, std::fabs(out[t + 2 * D] - (Direct(h, in, t / 2, 2, t % 2) + 1e-6 * in[t])));
        const float id = fx->GetParameterValue(1021);
        fx->Release();
        return std::make_pair(worst, id);
    };
    // First play: analysed, stored under id 0.
    auto [err1, id1] = run(-1);
    EXPECT_LT(err1, 2e-4);
    EXPECT_EQ(id1, 0.0f);
    ASSERT_NE(project.pi_SpectrumCache, nullptr);
    const SpectrumCacheEntry* entry = project.pi_SpectrumCache->Find(0);
    ASSERT_NE(entry, nullptr);
    const std::string file = entry->tempFile;
    EXPECT_EQ(file, dir.File("Song_I00_000.TMP"));
    const auto size = std::filesystem::file_size(file);
    ASSERT_GT(size, 0u);
    // The cache is read back: spectra of zeros in the file give no wet signal at all
    // (the last value, which names the settings they were analysed with, stays).
    {
        std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
        std::vector<char> zeros(size - 4, 0);
        f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
    auto [err2, id2] = run(0);
    EXPECT_GT(err2, 0.01);
    EXPECT_EQ(id2, 0.0f);
    // A file cut short is not used: the response is analysed again and the file rebuilt.
    std::filesystem::resize_file(file, size / 2);
    auto [err3, id3] = run(0);
    EXPECT_LT(err3, 2e-4);
    EXPECT_EQ(id3, 0.0f);
    EXPECT_EQ(std::filesystem::file_size(file), size);
    GI->gi_CurrentProject = saved;
    delete project.pi_SpectrumCache;
}

TEST_F(RoomSimulation, ASecondPlayStartsCleanAndForcedMonoIsTheSameOnBothSides) {
    const std::vector<float> hl = DecayingNoise(5000, 41, 900.0f), hr = DecayingNoise(5000, 42, 900.0f);
    WriteFloatWav(dir.File("ir.wav"), {hl, hr});
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(-0.1f, 0.1f);
    std::vector<float> in(2 * 9000);
    for (float& v : in) v = bandtest::Q16(u(rng));
    for (float forceMono : {0.0f, 1.0f}) {
        CConvolutionRT* fx = Make(dir.File("ir.wav"));
        ASSERT_NE(fx, nullptr);
        fx->SetParameterValue(1010, -120, false, true);
        fx->SetParameterValue(1011, 0, false, true);
        fx->SetParameterValue(1017, 1, false, true);
        fx->SetParameterValue(1027, forceMono, false, true);
        const std::vector<float> first = bandtest::Play(fx, in, 1500, true, 8000);
        const std::vector<float> second = bandtest::Play(fx, in, 1500, true, 8000);
        ASSERT_EQ(first.size(), second.size());
        for (size_t i = 0; i < first.size(); ++i) ASSERT_NEAR(second[i], first[i], 1e-7f) << forceMono << " " << i;
        const size_t D = static_cast<size_t>(fx->GetLatency());
        for (size_t t = 0; t + D < 9000; t += 3) {
            const size_t o = 2 * (t + D);
            if (forceMono > 0) {
                // Both sides carry the mono sum convolved with the first channel's response.
                double ref = 0;
                for (size_t k = 0; k < hl.size() && k <= t; ++k) ref += hl[k] * 0.5 * (in[2 * (t - k)] + in[2 * (t - k) + 1]);
                ASSERT_NEAR(first[o], ref, 2e-4) << t;
                ASSERT_NEAR(first[o + 1], ref, 2e-4) << t;
            } else {
                ASSERT_NEAR(first[o + 1], Direct(hr, in, t, 2, 1), 2e-4) << t;
            }
        }
        fx->Release();
    }
}

TEST(ConvolutionRT, LongResponsesTakeLongerPartitionsInsteadOfBeingCut) {
    ImpulseResponse ir;
    ir.channels = 1;
    ir.samples[0].assign(2600000, 0.0f);
    ir.samples[0].back() = 1.0f;  // more partitions of the first sizes than a plan holds
    for (bool growing : {false, true}) {
        ConvolutionSettings s;
        s.growing = growing;
        s.minBlock = 64;
        s.partLength = 8192;
        ConvolutionKernelPtr k = BuildConvolutionKernel(ir, s, 1);
        ASSERT_NE(k, nullptr) << growing;
        EXPECT_EQ(ConvolutionHop(k.get()), growing ? 32 : 4096) << growing;
    }
}

namespace {

// |H| at frequency f of a damping shelf as its transfer function gives it:
// H(z) = 1 + (F - 1) / 2 x (1 - A(z)) for the high shelf (700 Hz), (1 + A(z)) for
// the low shelf (4,500 Hz), A(z) = (k + 1/z) / (1 + k/z), F the shelf's linear gain.
double ShelfGain(bool high, double setting, double f, double rate) {
    if (setting == 100) return 1.0;
    const double F = std::pow(10.0, -(20.0 - 0.2 * setting) / 20.0);
    double t = std::tan((high ? 700.0 : 4500.0) * 3.14159 / rate);
    double k;
    if (high) {
        k = (t - F) / (F + t);
    } else {
        t *= F;
        k = (t - 1.0) / (t + 1.0);
    }
    const std::complex<double> zi = std::polar(1.0, -2.0 * 3.141592653589793 * f / rate);
    const std::complex<double> a = (k + zi) / (1.0 + k * zi);
    return std::abs(1.0 + (F - 1.0) / 2.0 * (high ? 1.0 - a : 1.0 + a));
}

// Power per DFT bin (bins 0 .. len / 2) of x[from .. from + len), Hann-windowed.
std::vector<double> PowerSpectrum(const std::vector<double>& x, size_t from, size_t len) {
    // Hann-windowed, len a power of two.
    std::vector<std::complex<double>> a(len);
    for (size_t i = 0; i < len; ++i)
        a[i] = (from + i < x.size() ? x[from + i] : 0.0) *
               (0.5 - 0.5 * std::cos(2.0 * 3.141592653589793 * static_cast<double>(i) / static_cast<double>(len)));
    qortest::ReferenceFft(a);
    std::vector<double> p(len / 2 + 1);
    for (size_t k = 0; k < p.size(); ++k) p[k] = std::norm(a[k]);
    return p;
}

}  // namespace

// The damping lowers each band of the whole reverb tail (early and late partitions)
// as the shelf's transfer function says: through the partition spectra with uniform
// partitions, through the shelving filters with growing ones. The effect's response
// to a unit impulse is compared band by band with the response file itself.
TEST_F(RoomSimulation, DampingLowersEveryPartOfTheTailAsTheShelvesSay) {
    const std::vector<float> h = DecayingNoise(12288, 51, 5000.0f);
    WriteFloatWav(dir.File("ir.wav"), {h});
    const double rate = 44100;
    struct Band {
        double f1, f2;
    };
    const Band bands[] = {{20, 60}, {1000, 2000}, {5000, 8000}, {19000, 22050}};
    struct Case {
        bool growing;
        float high, low;
        int32_t band;     // the band at the shelf's far end (near 0 Hz or near half the rate) ...
        double atMostDb;  // ... lies near the full cut of -(20 - 0.2 x setting) dB
    };
    for (const Case c : {Case{false, 0, 100, 3, -16}, Case{true, 0, 100, 3, -16}, Case{false, 100, 0, 0, -16},
                         Case{true, 100, 0, 0, -16}, Case{false, 50, 100, 3, -8}, Case{true, 60, 30, 0, -11}}) {
        CConvolutionRT* fx = Make(dir.File("ir.wav"));
        ASSERT_NE(fx, nullptr);
        const struct {
            int32_t id;
            float v;
        } settings[] = {{1017, c.growing ? 1.0f : 0.0f}, {1018, 256}, {1019, 8192}, {1010, -120},
                        {1011, 0},  {1009, c.high},  {1008, c.low}};
        for (const auto& s : settings) fx->SetParameterValue(s.id, s.v, false, true);
        std::vector<float> in(2 * 16384, 0.0f);
        in[0] = in[1] = 0.5f;
        const std::vector<float> out = bandtest::Play(fx, in, 2048, true, 8192);
        const size_t D = static_cast<size_t>(fx->GetLatency());
        ASSERT_GE(out.size(), 2 * (D + 12288));
        std::vector<double> y(12288), ref(h.begin(), h.end());
        for (size_t t = 0; t < y.size(); ++t) y[t] = out[2 * (t + D) + 1] / 0.5;
        for (const size_t from : {size_t{0}, size_t{8192}}) {
            const std::vector<double> py = PowerSpectrum(y, from, 4096), ph = PowerSpectrum(ref, from, 4096);
            for (int32_t b = 0; b < 4; ++b) {
                double got = 0, want = 0, plain = 0;
                for (size_t k = 0; k < ph.size(); ++k) {
                    const double f = static_cast<double>(k) * rate / 4096.0;
                    if (f < bands[b].f1 || f >= bands[b].f2) continue;
                    const double g = ShelfGain(true, c.high, f, rate) * ShelfGain(false, c.low, f, rate);
                    got += py[k], want += g * g * ph[k], plain += ph[k];
                }
                const double gotDb = 10 * std::log10(got / plain), wantDb = 10 * std::log10(want / plain);
                EXPECT_NEAR(gotDb, wantDb, 1.0) << "growing " << c.growing << " high " << c.high << " low " << c.low
                                                << " from " << from << " band " << bands[b].f1;
                if (b == c.band) {
                    EXPECT_LT(gotDb, c.atMostDb) << "growing " << c.growing << " from " << from;
                }
            }
        }
        fx->Release();
    }
}

// Quality 2 runs the convolution at half the rate: within the band it keeps, the
// result follows the full-rate direct convolution, in time and level.
TEST_F(RoomSimulation, HalfRateFollowsDirectConvolutionInItsBand) {
    const std::vector<float> hl = DecayingNoise(6000, 61, 1500.0f), hr = DecayingNoise(6000, 62, 1500.0f);
    WriteFloatWav(dir.File("ir.wav"), {hl, hr});
    struct Case {
        bool growing;
        int32_t block;
        float resampling;  // "convrt_optqualityresamp"
        double maxError;   // of the wet signal's RMS
    };
    for (const Case c : {Case{false, 4096, 1, 0.004}, Case{true, 1000, 1, 0.004}, Case{true, 2048, 2, 0.004},
                         Case{false, 1000, 1, 0.004}, Case{false, 3000, 2, 0.004}}) {
        CConvolutionRT* fx = Make(dir.File("ir.wav"));
        ASSERT_NE(fx, nullptr);
        const struct {
            int32_t id;
            float v;
        } settings[] = {{1004, 2},   {1020, c.resampling}, {1017, c.growing ? 1.0f : 0.0f}, {1018, 256},
                        {1019, 8192}, {1010, -120},        {1011, 0}};
        for (const auto& s : settings) fx->SetParameterValue(s.id, s.v, false, true);
        const int32_t frames = 20000;
        std::vector<float> in(2 * frames);
        for (int32_t t = 0; t < frames; ++t)
            for (int32_t l = 0; l < 2; ++l) {
                const double x = 2.0 * 3.141592653589793 * t / 44100.0;
                in[2 * t + l] = static_cast<float>(0.05 * std::sin(150 * x + l) + 0.05 * std::sin(700 * x + 2 * l) +
                                                   0.05 * std::sin(2300 * x + 3 * l));
            }
        const std::vector<float> out = bandtest::Play(fx, in, c.block, true, 8192);
        const size_t D = static_cast<size_t>(fx->GetLatency());
        double worst = 0, rms = 0;
        size_t count = 0;
        for (size_t t = 2 * 7000; t + 2 * D < in.size(); t += 3) {
            const double ref = Direct(t % 2 ? hr : hl, in, t / 2, 2, t % 2);
            worst = std::max(worst, std::fabs(out[t + 2 * D] - ref));
            rms += ref * ref, ++count;
        }
        rms = std::sqrt(rms / static_cast<double>(count));
        ASSERT_GT(rms, 0.01);
        EXPECT_LT(worst / rms, c.maxError) << "growing " << c.growing << " block " << c.block << " worst " << worst
                                           << " rms " << rms;
        fx->Release();
    }
}

// With the FFT filter on in partition mode the room's filter curve ("bufferfilter")
// shapes the wet signal and the result stays lined up with the dry signal at the
// reported latency: a flat curve leaves the wet signal as it was; a curve that shuts
// every band above 4 kHz removes an 8 kHz tone and keeps a 500 Hz one; with low
// latency on the curve is not used.
TEST_F(RoomSimulation, FilterCurveShapesTheWetSignalWithTheFftFilterOn) {
    WriteFloatWav(dir.File("one.wav"), {{1.0f}, {1.0f}});
    constexpr size_t kFrames = 40000;
    constexpr double kRate = 44100.0, kPi = 3.14159265358979323846;
    std::vector<float> low(2 * kFrames), in(2 * kFrames);
    for (size_t t = 0; t < kFrames; ++t)
        for (size_t c = 0; c < 2; ++c) {
            low[2 * t + c] = static_cast<float>(0.2 * std::sin(2 * kPi * 500.0 * t / kRate + c));
            const double high = 0.2 * std::sin(2 * kPi * 8000.0 * t / kRate + 2 * c);
            in[2 * t + c] = static_cast<float>(low[2 * t + c] + high);
        }
    struct Case {
        const char* name;
        float lowLatency;
        bool cut;
        bool keepsHigh;
    };
    for (const Case c : {Case{"flat curve", 0, false, true}, Case{"low-pass curve", 0, true, false},
                         Case{"low latency ignores the curve", 1, true, true}}) {
        CConvolutionRT* fx = Make(dir.File("one.wav"));
        ASSERT_NE(fx, nullptr);
        fx->SetParameterValue(1017, c.lowLatency, false, true);
        fx->SetParameterValue(1014, 1, false, true);
        fx->SetParameterValue(1019, 8192, false, true);
        fx->SetParameterValue(1010, -120, false, true);
        fx->SetParameterValue(1011, 0, false, true);
        if (c.cut) {
            std::vector<float> curve(2048, 1.0f);
            for (size_t k = 0; k < curve.size(); ++k)
                if (k * kRate / 2048.0 >= 4000.0) curve[k] = 0.0f;
            CAudioParameterBuffer* b = fx->GetParameterBuffer(10);
            ASSERT_NE(b, nullptr);
            b->Write(curve.data(), static_cast<int32_t>(curve.size() * sizeof(float)), 0, 1, false);
            b->Unlock();
        }
        const std::vector<float> out = bandtest::Play(fx, in, 2048, true, 60000);
        const size_t D = static_cast<size_t>(fx->GetLatency());
        ASSERT_GE(out.size(), in.size() + 2 * D);
        const std::vector<float>& want = c.keepsHigh ? in : low;
        // Every value of both sides, away from the start and the end of the tones (the
        // curve spreads their edges over a filter length).
        double worst = 0;
        for (size_t t = 2 * 11025; t < in.size() - 2 * 11025; ++t)
            worst = std::max(worst, std::abs(static_cast<double>(out[t + 2 * D]) - want[t]));
        EXPECT_LT(worst, 2e-3) << c.name;
        fx->Release();
    }
}

TEST(ConvolutionRT, FoldToMonoAndUnfoldMonoByMode) {
    // Mode 0: interleaved pairs of buffer 0; mode 1: separate buffers.
    std::vector<float> pairs = {1, 3, -2, 4, 0.5f, 0.25f};
    float* p[1] = {pairs.data()};
    FoldToMono(p, 0, 3, 1);
    EXPECT_EQ(pairs[0], 2.0f);
    EXPECT_EQ(pairs[1], 1.0f);
    EXPECT_EQ(pairs[2], 0.375f);
    UnfoldMono(p, 0, 3, 1);
    EXPECT_EQ(pairs, (std::vector<float>{2, 2, 1, 1, 0.375f, 0.375f}));

    std::vector<float> a = {3, 6}, b = {0, 3}, c = {6, 0};
    float* abc[3] = {a.data(), b.data(), c.data()};
    FoldToMono(abc, 1, 2, 3);
    EXPECT_EQ(a, (std::vector<float>{3, 3}));
    EXPECT_EQ(b, (std::vector<float>{0, 3}));  // only buffer 0 changes
    a = {7, -1};
    UnfoldMono(abc, 1, 2, 3);
    EXPECT_EQ(b, a);
    EXPECT_EQ(c, a);
}

// Buffers released between two plays, the partition spectra with them, are made
// anew at the next start and the partitions analysed again: the second play is the
// direct convolution of its input as the first one was.
TEST_F(RoomSimulation, SpectraReleasedBetweenPlaysAreAnalysedAgain) {
    const std::vector<float> hl = DecayingNoise(9000, 31, 2000.0f), hr = DecayingNoise(9000, 32, 2000.0f);
    WriteFloatWav(dir.File("ir.wav"), {hl, hr});
    for (const bool growing : {false, true}) {
        CConvolutionRT* fx = Make(dir.File("ir.wav"));
        ASSERT_NE(fx, nullptr);
        fx->SetParameterValue(1017, growing ? 1.0f : 0.0f, false, true);
        fx->SetParameterValue(1018, 256, false, true);
        fx->SetParameterValue(1019, 4096, false, true);
        fx->SetParameterValue(1011, 0, false, true);
        fx->SetParameterValue(1010, -120, false, true);
        std::mt19937 rng(9);
        std::uniform_real_distribution<float> u(-0.1f, 0.1f);
        std::vector<float> in(2 * 24000);
        for (float& v : in) v = bandtest::Q16(u(rng));
        for (int32_t play = 0; play < 2; ++play) {
            if (play == 1) FreeConvolutionBuffers(static_cast<DSPA_BridgeBase*>(fx->GetBridge())->GetEngine(), true);
            const std::vector<float> out = bandtest::Play(fx, in, 2048, true, 20000);
            const int32_t D = fx->GetLatency();
            ASSERT_GE(D, 0);
            ASSERT_GE(out.size(), in.size());
            for (size_t t = 0; t + 2 * static_cast<size_t>(D) < in.size(); t += 29) {
                const size_t frame = t / 2, lane = t % 2;
                ASSERT_NEAR(out[t + 2 * D], Direct(lane ? hr : hl, in, frame, 2, lane), 2e-4)
                    << "growing " << growing << " play " << play << " value " << t;
            }
        }
        fx->Release();
    }
}

// The engine's loader: the stored path, the name in the preset folder, a preset
// folder that moved with the installation and the standard response; the envelope of
// buffer 22 is used only when the file found is the stored one, and what the effect
// renders is the response times that envelope.
TEST_F(RoomSimulation, TheLoaderFindsTheResponseAndTakesTheEnvelopeOnlyForTheStoredFile) {
    const std::string presets = dir.Path() + "fx-preset/RoomSim/";
    std::filesystem::create_directories(presets);
    SetFxPresetProgramFolder(plat::os::ToWindowsPath(dir.Path()));
    const std::vector<float> hall = {1.0f, 0.5f, -0.25f}, standard = {0.75f};
    WriteFloatWav(presets + "hall.wav", {hall});
    WriteFloatWav(presets + "Standard-Impulseresponse.rap", {standard});
    const std::string hallWin = plat::os::ToWindowsPath(presets + "hall.wav");
    const std::string standardWin = plat::os::ToWindowsPath(presets + "Standard-Impulseresponse.rap");
    // A stored envelope of 0.5 on every sample of hall.wav.
    IrState stored;
    stored.n = stored.l = 3;
    ResetEnvelope(&stored, 3);
    for (int64_t i = 0; i < 3; ++i) SetEnvelopeGain(&stored, i, 0.5f);
    const std::vector<uint8_t> envelope = CompressEnvelope(stored);
    ASSERT_GT(envelope.size(), 10u);
    struct Case {
        const char* what;
        std::string stored;
        std::string file;       // the file found
        std::string buffer17;   // buffer 17 afterwards
        bool envelope;          // the stored envelope taken
    };
    const Case cases[] = {
        {"full path", hallWin, hallWin, hallWin, true},
        {"name alone", "hall.wav", hallWin, hallWin, true},
        {"moved preset folder", "C:\\Old\\fx-preset\\RoomSim\\hall.wav", hallWin, hallWin, true},
        {"missing file", plat::os::ToWindowsPath(presets + "gone.wav"), standardWin, standardWin, false},
    };
    std::vector<float> in(2 * 4000, 0.0f);
    in[2 * 100] = in[2 * 100 + 1] = 0.5f;
    for (const Case& c : cases) {
        CConvolutionRT* fx = Make(dir.File("none.wav"));
        ASSERT_NE(fx, nullptr);
        char text[260] = {};
        std::memcpy(text, c.stored.data(), c.stored.size());
        auto* b17 = fx->GetParameterBuffer(17);
        b17->Write(text, 260, 0, 1, false);
        b17->Unlock();
        auto* b22 = fx->GetParameterBuffer(22);
        b22->Write(envelope.data(), static_cast<int32_t>(envelope.size()), 0, 1, true);
        b22->Unlock();
        DSPA_Engine* e = static_cast<DSPA_BridgeBase*>(fx->GetBridge())->GetEngine();
        char out[260] = {};
        ProjektInfo* pi = LoadImpulseResponseFile(e, fx, out);
        ASSERT_NE(pi, nullptr) << c.what;
        EXPECT_EQ(std::string(GetProjektFileName(pi)), c.file) << c.what;
        EXPECT_EQ(std::string(out), c.file) << c.what;
        EXPECT_EQ(fx->GetImpulsePath(), c.buffer17) << c.what;
        EXPECT_EQ(CurrentImpulseResponse(e), pi) << c.what;
        EXPECT_EQ(CurrentImpulseResponseRate(e), 44100) << c.what;
        EXPECT_EQ(EffectSampleMark(pi), 1) << c.what;
        const std::vector<float>& h = c.file == hallWin ? hall : standard;
        EXPECT_EQ(fx->GetParameterValue(1022), static_cast<float>(h.size())) << c.what;
        const IrState* st = CurrentImpulseEnvelope(e);
        ASSERT_NE(st, nullptr);
        ASSERT_EQ(st->envelope.size(), h.size()) << c.what;
        for (size_t i = 0; i < h.size(); ++i)
            EXPECT_NEAR(GetEnvelopeGain(*st, static_cast<int64_t>(i)), c.envelope ? 0.5 : 1.0, 1e-3) << c.what << " " << i;
        // An open project is found again rather than opened a second time.
        EXPECT_EQ(LoadImpulseResponseFile(e, fx, nullptr), pi) << c.what;
        // The wet impulse: the response times the envelope, every value of both channels.
        fx->SetParameterValue(1010, -120, false, true);
        fx->SetParameterValue(1011, 0, false, true);
        const std::vector<float> played = bandtest::Play(fx, in, 1024, true, 6000);
        const size_t D = static_cast<size_t>(fx->GetLatency());
        const double g = c.envelope ? std::pow(10.0, 5.0 * EnvelopeValueOfGain(0.5, 0) / 32767.0) : 1.0;
        for (size_t t = 0; t < 400; ++t)
            for (size_t lane = 0; lane < 2; ++lane) {
                const size_t k = t >= 100 && t - 100 < h.size() ? t - 100 : SIZE_MAX;
                const double ref = k == SIZE_MAX ? 0.0 : 0.5 * g * h[k] + 1e-6 * in[2 * t + lane];
                ASSERT_NEAR(played[2 * (t + D) + lane], ref, 1e-5) << c.what << " frame " << t << " lane " << lane;
            }
        CloseProjekt(pi, 1);
        fx->Release();
    }
    SetFxPresetProgramFolder("");
}

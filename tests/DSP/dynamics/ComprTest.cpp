// The 16-bit dynamics processor and its waveshaper on material made by sox,
// compared value by value with a double-precision model of the same formulas;
// the edge cases of the gain curves and the level mark of a wave project.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "DSP/dynamics/Compr.h"
#include "audio/devices/AudioUnits.h"
#include "audio/kernels/DynamicsBlock.h"
#include "DynamicsReference.h"
#include "EndToEndSupport.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/samples/PageCache.h"
#include "engine/projects/Projekt.h"
#include "engine/samples/VPointer.h"
#include "platform/os/files/Path.h"
#include "storage/AudioFileHooks.h"
#include "storage/open/OpenAudio.h"

using qortest::DistortionTableModel;
using qortest::DynamicsModel;
using qortest::Quote;
using qortest::Sox;

namespace {

class Compr : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CreateGlobalInfo(), 1);
        ResetEngineSettings();
        InstallAudioFileHooks();
    }
    void TearDown() override {
        if (GI) {
            while (ProjektInfo* w = HeadOf<ProjektInfo>(&GI->gi_WaveProjects)) DeleteProjekt(w);
        }
        GetAudioFileHooks() = AudioFileHooks();
        FreeAllPages();
        FreeGlobalInfo();
    }
    ProjektInfo* Open(const std::string& local) {
        return OpenWaveProjekt(plat::os::ToWindowsPath(local).c_str(), nullptr, OPEN_AUDIO, 1, nullptr, nullptr, nullptr,
                               0);
    }
    // 1 kHz stereo sine in steps of `seconds` at the levels (dBFS); `extra` adds sox options.
    std::string Steps(const std::vector<double>& levels, double seconds, const std::string& format = "-b 16",
                      const std::string& name = "steps.wav") {
        std::string list;
        for (size_t i = 0; i < levels.size(); ++i) {
            const std::string part = dir.File("s" + std::to_string(i) + ".wav");
            char vol[64];
            std::snprintf(vol, sizeof vol, "%.4fdB", levels[i]);
            EXPECT_TRUE(Sox("-D -n -r 44100 -c 2 " + format + " " + Quote(part) + " synth " + std::to_string(seconds) +
                            " sine 1000 vol " + vol));
            list += Quote(part) + " ";
        }
        const std::string out = dir.File(name);
        EXPECT_TRUE(Sox("-D " + list + Quote(out)));
        return out;
    }
    // The sample's values on its plain scale (16-bit integers or floats).
    static std::vector<double> Values(ProjektInfo* pi) {
        SampleInfo* s = HeadOf<SampleInfo>(&pi->pi_TrackList);
        std::vector<double> v(static_cast<size_t>(s->si_Size));
        VPointer* vp = CreateSamplePointer(s, 0, VP_READ, "test", __LINE__, 0);
        for (double& x : v) x = ReadPointerValue(vp);
        DeleteVPointer(vp);
        return v;
    }
    // The processor over the whole sample in calls of `chunk` frames, starting from a reset.
    static std::vector<int16_t> Process(DynamicsPreviewSettings* s, ProjektInfo* pi, int64_t chunk) {
        SampleInfo* si = HeadOf<SampleInfo>(&pi->pi_TrackList);
        std::vector<int16_t> out(static_cast<size_t>(si->si_Size));
        s->reset = 1;
        for (int64_t f = 0; f * 2 < si->si_Size; f += chunk)
            EXPECT_EQ(ProcessDynamics16(s, si, f, chunk, out.data() + f * 2), 1);
        return out;
    }
    static std::vector<int16_t> Model(DynamicsModel m, const std::vector<double>& in, int64_t chunk) {
        std::vector<int16_t> out;
        for (int64_t v = 0; v < static_cast<int64_t>(in.size()); v += chunk * 2) m.Run(in, v, chunk * 2, &out);
        return out;
    }
    static int MaxDiff(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
        EXPECT_EQ(a.size(), b.size());
        int d = 0;
        for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) d = std::max(d, std::abs(a[i] - b[i]));
        return d;
    }
    qortest::ScratchDir dir;
};

// Peak in dBFS of values [from, to) of 16-bit output.
double StepPeakDb(const std::vector<int16_t>& v, size_t from, size_t to) {
    int p = 0;
    for (size_t i = from; i < std::min(to, v.size()); ++i) p = std::max(p, std::abs(int{v[i]}));
    return 20.0 * std::log10(std::max(p, 1) / 32767.0);
}

}  // namespace

// The table against its formulas: the square law below zero exactly, the knee
// and the square-root bend above it within one step of the single-precision build.
TEST_F(Compr, TheWaveshaperFollowsItsFormulas) {
    const struct {
        int level, threshold, tolerance;
    } cases[] = {{60, -20, 1}, {100, -20, 1}, {30, 0, 1}, {1, -100, 1}, {-100, -20, 0}, {-40, -6, 0}};
    DistortionTable t{};
    for (const auto& c : cases) {
        FillDistortionTable(&t, c.level, c.threshold);
        const std::vector<int16_t> m = DistortionTableModel(c.level, c.threshold);
        int worst = 0;
        for (int i = 0; i < 32768; ++i) worst = std::max(worst, std::abs(t.out[i] - m[static_cast<size_t>(i)]));
        EXPECT_LE(worst, c.tolerance) << "level " << c.level << " threshold " << c.threshold;
    }
    FillDistortionTable(&t, -100, 0);
    for (int i : {0, 1, 181, 1000, 20000, 32767}) EXPECT_EQ(t.out[i], static_cast<int16_t>(int64_t{i} * i / 32768)) << i;

    // Level 0 frees the table; another level builds it again.
    DistortionRecord r{60, -20, nullptr};
    BuildDistortionTable(&r);
    ASSERT_NE(r.table, nullptr);
    EXPECT_EQ(r.table->refCount, 1);
    r.level = 0;
    BuildDistortionTable(&r);
    EXPECT_EQ(r.table, nullptr);
}

// Every mode over the step material, in calls of 1024 frames as playback asks
// for them, against the model: the same values within a few steps of rounding.
TEST_F(Compr, EveryModeMatchesTheModelOnSteps) {
    ProjektInfo* pi = Open(Steps({-40, -30, -20, -12, -6, -3}, 0.25));
    ASSERT_NE(pi, nullptr);
    const std::vector<double> in = Values(pi);
    const std::vector<int16_t> shaped = DistortionTableModel(60, -20);
    const struct {
        int mode;
        float threshold, ratio;
        int gate;
        float attack, release, gain;
        int distortion;
    } cases[] = {
        {1, -6, 2, -100, 20, 100, 0, 0},    {7, -20, 2, -100, 20, 100, 0, 0}, {2, -10, 4, -100, 20, 100, 0, 0},
        {4, 0, 1, -25, 50, 50, 0, 0},       {5, -12, 10, -100, 20, 100, 0, 0}, {3, -12, 10, -100, 2, 6, 0, 0},
        {3, 0, 10, -100, 2, 6, 0, 0},       {7, -30, 4, -35, 0.1f, 300, 3, 0}, {6, 0, 1, -100, 0.2f, 0.2f, 0, 60},
        {1, -20, 3, -100, 5, 40, -2, 60},
    };
    for (const auto& c : cases) {
        DynamicsPreviewSettings s;
        s.mode = static_cast<int16_t>(c.mode), s.threshold = c.threshold, s.ratio = c.ratio;
        s.gate = static_cast<int16_t>(c.gate), s.attack = c.attack, s.release = c.release, s.outputGain = c.gain;
        s.distortionLevel = c.distortion, s.distortionThreshold = -20;
        BuildDistortionTable(&s);
        DynamicsModel m;
        m.mode = c.mode, m.threshold = c.threshold, m.ratio = c.ratio, m.gate = c.gate, m.attack = c.attack;
        m.release = c.release, m.outputGain = c.gain, m.table = c.distortion ? &shaped : nullptr;
        const int d = MaxDiff(Process(&s, pi, 1024), Model(m, in, 1024));
        // The envelope is summed in single precision over thousands of values.
        EXPECT_LE(d, 4) << "mode " << c.mode << " threshold " << c.threshold;
        ReleaseSettingsTable(&s);
    }
}

// The limiter's steps: every step's peak in its last half follows the curve.
TEST_F(Compr, TheLimiterHoldsTheStepsAtItsThreshold) {
    ProjektInfo* pi = Open(Steps({-40, -30, -20, -12, -6, -3}, 0.5));
    ASSERT_NE(pi, nullptr);
    DynamicsPreviewSettings s;
    s.mode = 3, s.threshold = -12, s.ratio = 10, s.attack = 2, s.release = 6;
    const std::vector<int16_t> out = Process(&s, pi, 1024);
    const double expect[] = {-40, -30, -20, -12, -12, -12};
    const size_t step = 44100;  // values of half a second, stereo
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(StepPeakDb(out, i * step + step / 2, (i + 1) * step), expect[i], 0.5) << "step " << i;
    // At 0 dB the limiter holds -1 dB.
    ProjektInfo* loud = Open(Steps({-0.1}, 0.3, "-b 16", "loud.wav"));
    ASSERT_NE(loud, nullptr);
    DynamicsPreviewSettings z;
    z.mode = 3, z.threshold = 0, z.attack = 2, z.release = 6;
    const std::vector<int16_t> held = Process(&z, loud, 1024);
    EXPECT_NEAR(StepPeakDb(held, held.size() / 2, held.size()), -1.0, 0.2);
}

// Mode 4 with the gate off and no gain passes 16-bit material unchanged; bypass
// passes it too while the envelope runs on as without bypass.
TEST_F(Compr, GateOffAndBypassPassTheMaterial) {
    ProjektInfo* pi = Open(Steps({-20, -3, -0.5}, 0.2));
    ASSERT_NE(pi, nullptr);
    const std::vector<double> in = Values(pi);
    DynamicsPreviewSettings s;
    s.mode = 4, s.gate = -100, s.outputGain = 0, s.attack = 50, s.release = 50;
    const std::vector<int16_t> out = Process(&s, pi, 1024);
    ASSERT_EQ(out.size(), in.size());
    for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i], static_cast<int16_t>(in[i])) << i;

    DynamicsPreviewSettings a, b;
    a.mode = b.mode = 1, a.threshold = b.threshold = -20, a.ratio = b.ratio = 4;
    b.bypass = 1;
    Process(&a, pi, 1024);
    const std::vector<int16_t> passed = Process(&b, pi, 1024);
    for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(passed[i], static_cast<int16_t>(in[i])) << i;
    EXPECT_FLOAT_EQ(a.gain, b.gain);
    EXPECT_FLOAT_EQ(a.lastPeak, b.lastPeak);
}

// Float material above full scale comes back to full scale in modes 4 and 6, and
// its release is used (the last peak is kept as a float).
TEST_F(Compr, FloatPeaksAboveFullScaleReturnToFullScale) {
    // sox clips floats at full scale: its sine is raised by 4 dB here and written as a float WAV.
    const std::string raw = qortest::Shell("sox -D -n -r 44100 -c 2 -t raw -e floating-point -b 32 -L - synth 0.4 sine 1000 vol 0.9");
    std::vector<float> v(raw.size() / 4);
    std::memcpy(v.data(), raw.data(), v.size() * 4);
    for (float& x : v) x *= 1.75f;
    const std::string path = dir.File("hot.wav");
    {
        std::ofstream f(path, std::ios::binary);
        auto u32 = [&](uint32_t x) { f.write(reinterpret_cast<const char*>(&x), 4); };
        auto u16 = [&](uint16_t x) { f.write(reinterpret_cast<const char*>(&x), 2); };
        const uint32_t bytes = static_cast<uint32_t>(v.size() * 4);
        f.write("RIFF", 4), u32(36 + bytes), f.write("WAVEfmt ", 8), u32(16), u16(3), u16(2), u32(44100);
        u32(44100 * 8), u16(8), u16(32), f.write("data", 4), u32(bytes);
        f.write(reinterpret_cast<const char*>(v.data()), bytes);
    }
    ProjektInfo* pi = Open(path);
    ASSERT_NE(pi, nullptr);
    ASSERT_GT(HeadOf<SampleInfo>(&pi->pi_TrackList)->si_MaxValue, 32768);
    const std::vector<double> in = Values(pi);
    for (int mode : {4, 6}) {
        DynamicsPreviewSettings s;
        s.mode = static_cast<int16_t>(mode), s.attack = 5, s.release = 5;
        const std::vector<int16_t> out = Process(&s, pi, 1024);
        DynamicsModel m;
        m.mode = mode, m.floatMaterial = true, m.attack = 5, m.release = 5;
        EXPECT_LE(MaxDiff(out, Model(m, in, 1024)), 4) << mode;
        // Past the first blocks the sine's peaks stand at full scale, not clipped flat.
        EXPECT_NEAR(StepPeakDb(out, out.size() / 2, out.size()), 0.0, 0.1) << mode;
        EXPECT_GT(s.lastPeak, 1.0f);
    }
}

// The level mark of a wave project: whole dB as the range's height, capped at
// full scale; a virtual project is left alone.
TEST_F(Compr, TheLevelMarkShowsTheLevelAsTheRangeHeight) {
    ProjektInfo* pi = Open(Steps({-6}, 0.1));
    ASSERT_NE(pi, nullptr);
    MarkLevelInRange(pi, -35);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Top, 582);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Bottom, -582);
    MarkLevelInRange(pi, -3);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Top, 23197);
    MarkLevelInRange(pi, 120);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Top, 32767);
    EXPECT_EQ(LevelMarkValue(400.0, 32767), 32767);
    const RangeInfo before = pi->pi_RangeInfo;
    pi->pi_Kind = 2;
    MarkLevelInRange(pi, -20);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Top, before.ri_Top);
    pi->pi_Kind = 1;
    MarkLevelInRange(nullptr, -20);
}

// The compressor's preview fill: each device buffer of the unit is the processor's
// output from the unit's position, as the model gives it in buffers of that size,
// and the end of the sample leaves the rest of the last buffer silent.
TEST_F(Compr, ThePreviewFillsTheUnitsBuffersFromItsPosition) {
    ProjektInfo* pi = Open(Steps({-30, -12, -3}, 0.1));
    ASSERT_NE(pi, nullptr);
    const std::vector<double> in = Values(pi);
    DynamicsPreviewSettings s;
    s.mode = 7, s.threshold = -20, s.ratio = 3, s.attack = 1, s.release = 20;
    s.reset = 1;
    CompressorPreviewSettings = &s;
    constexpr int32_t kFramesPerBuffer = 1000;
    std::vector<std::vector<int16_t>> ring(3, std::vector<int16_t>(kFramesPerBuffer * 2, 7));
    AudioOutUnit u{};
    u.pu_Project = pi;
    u.pu_BufferCount = 3;
    u.pu_Frames = kFramesPerBuffer;
    u.pu_BufferBytes = kFramesPerBuffer * 4;
    for (int i = 0; i < 3; ++i) u.pu_Data[i] = reinterpret_cast<uint8_t*>(ring[static_cast<size_t>(i)].data());
    std::vector<int16_t> played;
    const int64_t frames = static_cast<int64_t>(in.size()) / 2;
    for (int64_t at = 0; at < frames; at += kFramesPerBuffer) {
        u.pu_NextSlot = static_cast<int32_t>((at / kFramesPerBuffer + 1) % 3);
        ASSERT_EQ(PreviewDynamicsBuffer(&u), 1);
        const std::vector<int16_t>& b = ring[static_cast<size_t>(u.pu_CurrentBuffer)];
        played.insert(played.end(), b.begin(), b.end());
    }
    EXPECT_EQ(u.pu_RenderPosition, (frames + kFramesPerBuffer - 1) / kFramesPerBuffer * kFramesPerBuffer);
    DynamicsModel m;
    m.mode = 7, m.threshold = -20, m.ratio = 3, m.attack = 1, m.release = 20;
    std::vector<int16_t> model = Model(m, in, kFramesPerBuffer);
    model.resize(played.size(), 0);  // silence after the end
    EXPECT_LE(MaxDiff(played, model), 4);
    u.pu_Project = nullptr;
    EXPECT_EQ(PreviewDynamicsBuffer(&u), 0);
    CompressorPreviewSettings = nullptr;
}

// A preview reading the distortion table while the dialog rebuilds and frees it:
// the reader keeps the table it started with until its call ends, so every buffer
// is the output of one whole table (level 30 or 90), never of a freed one.
TEST_F(Compr, TablesRebuiltDuringPlaybackStayWholeForTheirReader) {
    ProjektInfo* pi = Open(Steps({-6}, 0.05));
    ASSERT_NE(pi, nullptr);
    SampleInfo* si = HeadOf<SampleInfo>(&pi->pi_TrackList);
    DynamicsPreviewSettings s;
    s.mode = 6, s.attack = s.release = 0.2f, s.distortionLevel = 30;
    BuildDistortionTable(&s);
    auto reference = [&](int level) {
        DynamicsPreviewSettings r = s;
        r.table = nullptr;
        r.distortionLevel = level;
        BuildDistortionTable(&r);
        std::vector<int16_t> out(2048);
        r.reset = 1;
        ProcessDynamics16(&r, si, 0, 1024, out.data());
        ReleaseSettingsTable(&r);
        return out;
    };
    const std::vector<int16_t> a = reference(30), b = reference(90);
    ASSERT_NE(a, b);
    std::atomic<bool> wrong{false};
    std::thread reader([&] {
        std::vector<int16_t> out(2048);
        for (int i = 0; i < 300; ++i) {
            // Through the shared record, as the preview reads it.
            s.reset = 1;
            ProcessDynamics16(&s, si, 0, 1024, out.data());
            if (out != a && out != b && std::any_of(out.begin(), out.end(), [](int16_t v) { return v != 0; }))
                wrong = true;
        }
    });
    for (int i = 0; i < 300; ++i) {
        s.distortionLevel = i % 2 ? 90 : 30;
        BuildDistortionTable(&s);
    }
    reader.join();
    EXPECT_FALSE(wrong.load());
    ReleaseSettingsTable(&s);
}

// A realtime block's table is never rewritten in place: a new distortion gives the
// block a fresh table, a copied object's block keeps the table it shares, and a player
// applying the block while the user interface rebuilds it always works on one whole
// table (either the old or the new curve), which is freed only after that buffer.
TEST_F(Compr, RealtimeBlocksSwapTheirTableAndKeepTheOneTheirPlayerHolds) {
    SetBuildDistortionTable(BuildDistortionTableForBlock);
    DynamicsBlock a = DefaultDynamicsBlock();
    a.distortionAmount = 60, a.distortionLevel = -20;
    PrepareDynamicsBlock(&a);
    ASSERT_NE(a.shapingTable, nullptr);
    DynamicsBlock copy = a;  // a copied object holds the same table
    RetainDistortionTable(copy.shapingTable);
    a.distortionAmount = 90;
    PrepareDynamicsBlock(&a);
    ASSERT_NE(a.shapingTable, copy.shapingTable);
    EXPECT_EQ(copy.shapingTable->refCount.load(), 1);
    auto built = [](int level) {
        DistortionTable* t = BuildDistortionTableForBlock(level, -20, nullptr);
        std::vector<int16_t> v(t->out, t->out + 32768);
        ReleaseDistortionTable(t);
        return v;
    };
    const std::vector<int16_t> at60 = built(60), at90 = built(90);
    EXPECT_TRUE(std::equal(at60.begin(), at60.end(), copy.shapingTable->out));
    EXPECT_TRUE(std::equal(at90.begin(), at90.end(), a.shapingTable->out));
    ReleaseDistortionTable(copy.shapingTable);

    std::vector<int16_t> input(2048);
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<int16_t>(static_cast<int>((i * 37) % 65536) - 32768);
    auto shaped = [&](const std::vector<int16_t>& t) {
        std::vector<int16_t> v = input;
        for (int16_t& x : v) {
            const int xi = x;
            x = static_cast<int16_t>(xi >= 0 ? t[static_cast<size_t>(xi)] : -t[static_cast<size_t>(std::min(-xi, 32767))]);
        }
        return v;
    };
    const std::vector<int16_t> out60 = shaped(at60), out90 = shaped(at90);
    std::atomic<bool> wrong{false};
    std::thread player([&] {
        for (int i = 0; i < 300; ++i) {
            std::vector<int16_t> v = input;
            ApplyDistortion16(&a, v.data(), 1024, 2);
            if (v != out60 && v != out90) wrong = true;
        }
    });
    for (int i = 0; i < 300; ++i) {
        a.distortionAmount = i % 2 ? 90 : 60;
        PrepareDynamicsBlock(&a);
    }
    player.join();
    EXPECT_FALSE(wrong.load());
    EXPECT_EQ(a.shapingTable->refCount.load(), 1);
    SwapBlockDistortionTable(&a, nullptr);
    SetBuildDistortionTable(nullptr);
}

// Steady sines from -60 to 0 dBFS through every mode: each settled step's output
// peak is the input peak times the static curve, computed here in double precision
// from the knee, the slope to full scale and the ratio below the knee. "Compr. Max"
// (mode 1) at -30 dB and ratio 4 raises a -15 dBFS peak by 0.9 dB: the line from its
// knee to full scale lies above unity there.
TEST_F(Compr, SteadySinesFollowEachModesTransferCurve) {
    const std::vector<double> levels = {-60, -48, -36, -30, -24, -18, -15, -12, -6, -3, 0};
    ProjektInfo* pi = Open(Steps(levels, 0.1));
    ASSERT_NE(pi, nullptr);
    // Peak of each 16-bit step: sox's sine at 0 dBFS peaks at 32767.
    std::vector<double> inPeak;
    {
        const std::vector<double> in = Values(pi);
        const size_t step = in.size() / levels.size();
        for (size_t k = 0; k < levels.size(); ++k) {
            double p = 0;
            for (size_t i = k * step + step / 2; i < (k + 1) * step; ++i) p = std::max(p, std::fabs(in[i]));
            inPeak.push_back(p / 32767.0);
        }
    }
    auto curve = [](int mode, double thresholdDb, double ratio, double v) {
        double t = std::pow(10.0, thresholdDb / 20.0);
        if (mode == 3 && thresholdDb == 0.0) t = std::pow(10.0, -0.05);
        double x = 1, y = 1, below = 1;
        if (mode == 1) x = t / ratio, y = t, below = ratio;
        if (mode == 2) x = t, y = t / ratio, below = 1.0 / ratio;
        if (mode == 3 || mode == 5 || mode == 7) x = y = t;
        double g;
        if (v <= x) g = below;
        else if (mode == 3 || mode == 5) g = x / v;
        else if (mode == 7) g = (x + (v - x) / ((1.0 - x) * ratio)) / v;
        else g = (v * (1.0 - y) / (1.00001 - x) + 1.0 - (1.0 - y) / (1.00001 - x)) / v;
        if (mode == 5) g /= std::pow(10.0, (thresholdDb + 2.0) / 20.0);
        return g;
    };
    const struct {
        int mode;
        float threshold, ratio;
    } cases[] = {{1, -30, 4}, {1, -12, 2}, {2, -24, 3}, {3, -12, 1}, {3, 0, 1}, {4, 0, 1},
                 {5, -10, 1}, {6, 0, 1},   {7, -30, 4}, {7, -12, 2}};
    for (const auto& c : cases) {
        DynamicsPreviewSettings s;
        s.mode = static_cast<int16_t>(c.mode), s.threshold = c.threshold, s.ratio = c.ratio;
        s.gate = -100, s.attack = 5, s.release = 20;
        const std::vector<int16_t> out = Process(&s, pi, 1024);
        const size_t step = out.size() / levels.size();
        for (size_t k = 0; k < levels.size(); ++k) {
            const double v = inPeak[k];
            const double expect = 20.0 * std::log10(std::min(1.0, v * curve(c.mode, c.threshold, c.ratio, v)));
            // The block that reaches into the next step already ramps toward its gain.
            EXPECT_NEAR(StepPeakDb(out, k * step + step / 2, (k + 1) * step - 2048), expect, 0.15)
                << "mode " << c.mode << " threshold " << c.threshold << " ratio " << c.ratio << " at " << levels[k];
        }
    }
}

// The dynamics dialogs' transfer curves (the points of each mode, the gate step,
// the distortion curve against its table) and their preset files (round trips,
// defaults, limits, junk).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "TestSupport.h"
#include "audio/kernels/DynamicsBlock.h"
#include "audio/render/RenderGlobals.h"
#include "fxdialogs/dynamics/CompressorDialog.h"
#include "fxdialogs/dynamics/DynamicsGraph.h"
#include "fxdialogs/dynamics/DynamicsPresets.h"

namespace {

DynamicsPreviewSettings Settings(int mode, float threshold, float ratio, int gate) {
    DynamicsPreviewSettings s;
    s.mode = static_cast<int16_t>(mode), s.threshold = threshold, s.ratio = ratio, s.gate = static_cast<int16_t>(gate);
    return s;
}

// The curve's output level in dB at an input level (dB), read off the points of
// a 200-pixel graph at (0, 0) by straight interpolation between them.
double CurveDb(const std::vector<GraphPoint>& p, double inDb) {
    const double x = (inDb + 80.0) * 200.0 / 80.0;
    for (size_t i = 1; i < p.size(); ++i) {
        if (x > p[i].x || p[i].x == p[i - 1].x) continue;
        const double t = (x - p[i - 1].x) / (p[i].x - p[i - 1].x);
        const double y = p[i - 1].y + t * (p[i].y - p[i - 1].y);
        return -y * 80.0 / 200.0;
    }
    return 0.0;
}

std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

}  // namespace

// Mode 6 has no curve; gate -80 draws the gate-off curve, -79 the step 2 pixels in
// on a 200-pixel side; the limiter holds its threshold; the gate's unity line.
TEST(DynamicsGraph, CurvePointsByModeAndGate) {
    EXPECT_TRUE(CompressorGraphPoints(Settings(6, -20, 2, -40), 0, 0, 200).empty());
    const auto off = CompressorGraphPoints(Settings(4, 0, 1, -80), 0, 0, 200);
    ASSERT_EQ(off.size(), 2u);
    const auto on = CompressorGraphPoints(Settings(4, 0, 1, -79), 0, 0, 200);
    ASSERT_EQ(on.size(), 4u);
    EXPECT_EQ(on[1].x, 2);
    EXPECT_EQ(on[2].x, 2);
    const auto lim = CompressorGraphPoints(Settings(3, -12, 10, -100), 0, 0, 200);
    EXPECT_NEAR(CurveDb(lim, -30), -30.0, 0.5);
    EXPECT_NEAR(CurveDb(lim, -6), -12.0, 0.5);
    EXPECT_NEAR(CurveDb(lim, 0), -12.0, 0.5);
    // Ratio 1: the expander lies on the diagonal.
    const auto flat = CompressorGraphPoints(Settings(2, -10, 1, -100), 0, 0, 200);
    EXPECT_NEAR(CurveDb(flat, -50), -50.0, 0.5);
    // A negative ratio (never kept by the dialog) draws as ratio 1, not a broken curve.
    for (const GraphPoint& p : CompressorGraphPoints(Settings(1, -20, -3, -100), 0, 0, 200))
        EXPECT_TRUE(std::isfinite(p.y));
    // Mode 3 with the gate below the threshold draws the stretch of the diagonal again.
    std::vector<GraphLine> extra;
    CompressorGraphPoints(Settings(3, -12, 10, -60), 0, 0, 200, &extra);
    EXPECT_EQ(extra.size(), 1u);
}

// The dB lines of modes 1 and 7 against the processor's gain law, at and below the
// knee: below it both follow their own straight line, at it they meet the threshold.
TEST(DynamicsGraph, CompressorCurvesMeetTheProcessorAtTheKnee) {
    const auto max = CompressorGraphPoints(Settings(1, -20, 2, -100), 0, 0, 200);
    const double ratioDb = 20.0 * std::log10(2.0);
    // Below the knee (threshold / ratio) the gain is the ratio: input + 6 dB.
    EXPECT_NEAR(CurveDb(max, -50), -50 + ratioDb, 0.5);
    EXPECT_NEAR(CurveDb(max, -20 - ratioDb), -20.0, 0.5);
    const auto comp = CompressorGraphPoints(Settings(7, -20, 2, -100), 0, 0, 200);
    EXPECT_NEAR(CurveDb(comp, -40), -40.0, 0.5);
    EXPECT_NEAR(CurveDb(comp, -20), -20.0, 0.5);
}

// The offline compressor's curve, one point a column, against the gain law
// computed here: "Compressor" straight in amplitude above its knee, the gate
// closed below its level, the output gain raising the curve and 0 dB its ceiling,
// "Limiter 100" made up to -2 dB; mode 6 has none.
TEST(DynamicsGraph, TheProcessorCurveIsTheGainLawWithGateAndOutputGain) {
    EXPECT_TRUE(ProcessorCurvePoints(Settings(6, -20, 2, -100), 0, 0, 200).empty());
    struct Row {
        int mode;
        float threshold, ratio;
        int gate;
        float outputGain;
        double in, out;  // dB
    };
    const double knee = std::pow(10.0, -1.0), v6 = std::pow(10.0, -6.0 / 20);
    const double comp = 20.0 * std::log10(knee + (v6 - knee) / ((1.0 - knee) * 2.0));
    const Row rows[] = {{7, -20, 2, -100, 0, -6, comp},  {4, 0, 1, -30, 0, -40, -80}, {4, 0, 1, -30, 0, -20, -20},
                        {4, 0, 1, -100, -6, -20, -26},   {4, 0, 1, -100, 6, -2, 0},   {5, -12, 10, -100, 0, -6, -2},
                        {5, -12, 10, -100, 0, -30, -20}};
    for (const Row& r : rows) {
        DynamicsPreviewSettings s = Settings(r.mode, r.threshold, r.ratio, r.gate);
        s.outputGain = r.outputGain;
        const auto p = ProcessorCurvePoints(s, 0, 0, 200);
        ASSERT_EQ(p.size(), 201u);
        EXPECT_NEAR(CurveDb(p, r.in), r.out, 0.2) << "mode " << r.mode << " at " << r.in << " dB";
    }
}

// Over a mixer channel's or object's block the dialog draws that block's kernel
// curve: for every mode, at a table of input levels, the drawn output level is the
// level a steady square wave of that peak comes out of the kernel with (16-bit
// stereo kernel and float stereo kernel, each with its own law), make-up, knee,
// gate and output gain included.
TEST(DynamicsGraph, TheBlockCurveIsWhatTheBlocksKernelDoesToASteadyLevel) {
    struct Row {
        int mode;
        float threshold, ratio, gate, outputGain;
    };
    const Row rows[] = {{1, -30, 4, -100, 0}, {2, -30, 2, -100, 0}, {3, -12, 1, -100, 0}, {4, 0, 1, -40, 0},
                        {5, -12, 1, -100, 0}, {7, -20, 3, -100, 0}, {7, -20, 3, -45, 3}};
    const double levels[] = {-55, -35, -20, -9, -2};
    const int32_t savedFormat = EngineSampleFormat.load();
    for (const bool sixteen : {true, false}) {
        EngineSampleFormat = sixteen ? kEngineFormat16 : kEngineFormatFloat;
        for (const Row& r : rows) {
            DynamicsBlock b = DefaultDynamicsBlock();
            b.mode = r.mode, b.threshold = r.threshold, b.ratio = r.ratio, b.gateThreshold = r.gate;
            b.outputGain = r.outputGain, b.attack = b.release = 1.0f;
            PrepareDynamicsBlock(&b);
            // The dialog's own choice of law for a track's stereo channel.
            ASSERT_EQ(DynamicsBlockCompressorLaw(), sixteen);
            const auto curve = BlockCurvePoints(b, DynamicsBlockCompressorLaw(), 0, 0, 200);
            ASSERT_EQ(curve.size(), 201u);
            for (const double in : levels) {
                const double peak = std::pow(10.0, in / 20.0);
                DynamicsBlock k = b;
                constexpr int32_t kFrames = 4000;
                double out = 0.0;
                if (sixteen) {
                    std::vector<int16_t> v(2 * kFrames);
                    for (int32_t i = 0; i < 2 * kFrames; ++i)
                        v[i] = static_cast<int16_t>(std::lround(((i / 100) % 2 ? -1 : 1) * peak * 32767.0));
                    ProcessDynamics16Stereo(&k, v.data(), kFrames);
                    for (int32_t i = kFrames; i < 2 * kFrames; ++i) out = std::max(out, std::fabs(v[i] / 32767.0));
                } else {
                    std::vector<float> v(2 * kFrames);
                    for (int32_t i = 0; i < 2 * kFrames; ++i) v[i] = static_cast<float>(((i / 100) % 2 ? -1 : 1) * peak);
                    ProcessDynamicsFloatStereo(&k, v.data(), kFrames);
                    for (int32_t i = kFrames; i < 2 * kFrames; ++i) out = std::max(out, std::fabs(static_cast<double>(v[i])));
                }
                const double measured = out > 0.0 ? std::max(20.0 * std::log10(out), -80.0) : -80.0;
                EXPECT_NEAR(CurveDb(curve, in), std::min(measured, 0.0), 0.45)
                    << (sixteen ? "16-bit" : "float") << " mode " << r.mode << " gate " << r.gate << " at " << in << " dB";
            }
        }
    }
    EngineSampleFormat = savedFormat;
}

// The distortion curve reads the table at each column's input level.
TEST(DynamicsGraph, DistortionCurveFollowsTheTable) {
    DistortionTable t{};
    FillDistortionTable(&t, 60, -20);
    const auto p = DistortionGraphPoints(&t, 60, 0, 0);
    ASSERT_EQ(p.size(), 201u);
    const int32_t index = static_cast<int32_t>(std::pow(10.0, -0.4 * 100 / 20.0) * 32768);
    EXPECT_NEAR(p[101].y, 2.5 * std::fabs(20.0 * std::log10(t.out[index] / 32768.0)), 1e-3);
    EXPECT_EQ(DistortionGraphPoints(nullptr, 0, 0, 0).size(), 2u);
}

// ".dyn" round trip with its written form, "Type" 6 as 4, limits and junk;
// ".dis" and ".dcl" round trips and defaults; the list test of 29 bytes.
TEST(DynamicsPresets, FilesRoundTripAndReadJunkAsDefaultsWithinLimits) {
    qortest::ScratchDir dir;
    DynamicsPreviewSettings s = Settings(7, -18.5f, 3.25f, -45);
    s.attack = 12.5f, s.release = 250, s.outputGain = 4.5f;
    const std::string dyn = dir.File("a.dyn");
    ASSERT_TRUE(WriteDynamicsPreset(dyn, s));
    const std::string text = ReadAll(dyn);
    EXPECT_NE(text.find("[Dynamics]"), std::string::npos);
    EXPECT_NE(text.find("Threshold=-18.500000"), std::string::npos);
    EXPECT_NE(text.find("Gate=-45"), std::string::npos);
    DynamicsPreviewSettings r;
    ReadDynamicsPreset(dyn, &r);
    EXPECT_EQ(r.mode, 7);
    EXPECT_FLOAT_EQ(r.threshold, -18.5f);
    EXPECT_FLOAT_EQ(r.ratio, 3.25f);
    EXPECT_FLOAT_EQ(r.attack, 12.5f);
    EXPECT_FLOAT_EQ(r.release, 250.0f);
    EXPECT_FLOAT_EQ(r.outputGain, 4.5f);
    EXPECT_EQ(r.gate, -45);
    EXPECT_FALSE(SettingsDifferFromPreset(r, s));
    EXPECT_TRUE(IsDynamicsPresetFile(dyn));

    const struct {
        const char* body;
        int mode;
        float threshold, ratio, attack, gain;
        int gate;
    } cases[] = {
        {"[Dynamics]\r\nType=6\r\n", 4, -6, 1, 20, 0, -100},
        {"[Dynamics]\r\nType=9\r\nThreshold=abc\r\nRatio=-3\r\nGate=77\r\nGain=500\r\n", 1, -6, 1, 20, 20, 0},
        {"[Dynamics]\r\nType=3\r\nThreshold=-99\r\nRatio=50\r\nAttack=0\r\nGate=-9999999999\r\nGain=-50\r\n", 3, -60, 20, 0.1f,
         -20, -100},
        {"garbage\x01\x02 without section", 1, -6, 1, 20, 0, -100},
    };
    for (const auto& c : cases) {
        const std::string path = dir.File("c.dyn");
        std::ofstream(path, std::ios::binary) << c.body;
        DynamicsPreviewSettings d;  // mode 1
        ReadDynamicsPreset(path, &d);
        EXPECT_EQ(d.mode, c.mode) << c.body;
        EXPECT_FLOAT_EQ(d.threshold, c.threshold) << c.body;
        EXPECT_FLOAT_EQ(d.ratio, c.ratio) << c.body;
        EXPECT_FLOAT_EQ(d.attack, c.attack) << c.body;
        EXPECT_FLOAT_EQ(d.outputGain, c.gain) << c.body;
        EXPECT_EQ(d.gate, c.gate) << c.body;
    }
    // "[Dynamics" beyond the first 29 bytes: not a preset of this dialog.
    const std::string late = dir.File("late.dyn");
    std::ofstream(late, std::ios::binary) << std::string(25, ';') << "\r\n[Dynamics]\r\nType=1\r\n";
    EXPECT_FALSE(IsDynamicsPresetFile(late));

    const std::string dis = dir.File("a.dis");
    ASSERT_TRUE(WriteDistortionPreset(dis, -35, -12));
    int32_t level = 0, threshold = 0;
    ReadDistortionPreset(dis, &level, &threshold);
    EXPECT_EQ(level, -35);
    EXPECT_EQ(threshold, -12);
    std::ofstream(dis, std::ios::binary) << "[Dynamics]\r\nDistortion=500\r\nDistDB=7\r\n";
    ReadDistortionPreset(dis, &level, &threshold);
    EXPECT_EQ(level, 100);
    EXPECT_EQ(threshold, 0);
    ReadDistortionPreset(dir.File("missing.dis"), &level, &threshold);
    EXPECT_EQ(level, 0);
    EXPECT_EQ(threshold, -20);

    const std::string dcl = dir.File("a.dcl");
    ASSERT_TRUE(WriteDeclipPreset(dcl, DeclipParameterSet{}));
    EXPECT_NE(ReadAll(dcl).find("dB=-0.100000"), std::string::npos);
    DeclipParameterSet p{7, -3.5f, 9, 0};
    ASSERT_TRUE(WriteDeclipPreset(dcl, p));
    DeclipParameterSet q;
    ReadDeclipPreset(dcl, &q);
    EXPECT_EQ(q.Samples, 7);
    EXPECT_FLOAT_EQ(q.dB, -3.5f);
    EXPECT_EQ(q.Smooth, 9);
    EXPECT_EQ(q.Flags, 0);
    std::ofstream(dcl, std::ios::binary) << "[Declipping]\r\nSamples=31\r\ndB=400\r\nSmooth=19\r\n";
    ReadDeclipPreset(dcl, &q);
    EXPECT_EQ(q.Samples, 2);
    EXPECT_FLOAT_EQ(q.dB, -0.1f);
    EXPECT_EQ(q.Smooth, 1);
    EXPECT_EQ(q.Flags, 1);
}

// Random bytes as preset files never give a value outside the dialogs' limits.
TEST(DynamicsPresets, RandomFilesStayWithinTheLimits) {
    qortest::ScratchDir dir;
    std::mt19937 rng(101);
    const char* keys[] = {"Type", "Threshold", "Ratio", "Attack", "Release", "Gain", "Gate", "Distortion", "DistDB",
                          "Samples", "dB", "Smooth"};
    for (int n = 0; n < 200; ++n) {
        std::string body = n % 2 ? "[Dynamics]\r\n" : "[Declipping]\r\n";
        for (int k = 0; k < 6; ++k) {
            body += keys[rng() % 12];
            body += "=";
            const int kind = rng() % 3;
            if (kind == 0) body += std::to_string(static_cast<int64_t>(rng()) - 2147483648LL);
            else if (kind == 1) body += std::to_string((rng() % 100000) / 7.0 - 5000);
            else for (int c = 0; c < 8; ++c) body += static_cast<char>(rng() % 94 + 33);
            body += "\r\n";
        }
        const std::string path = dir.File("r.ini");
        std::ofstream(path, std::ios::binary) << body;
        DynamicsPreviewSettings s;
        ReadDynamicsPreset(path, &s);
        EXPECT_TRUE(s.mode >= 1 && s.mode <= 7 && s.mode != 6) << body;
        EXPECT_TRUE(s.threshold >= -60 && s.threshold <= 0) << body;
        EXPECT_TRUE(s.ratio >= 1 && s.ratio <= 20) << body;
        EXPECT_TRUE(s.attack >= 0.1f && s.release >= 0.1f && s.attack <= 10000 && s.release <= 10000) << body;
        EXPECT_TRUE(s.gate >= -100 && s.gate <= 0 && s.outputGain >= -20 && s.outputGain <= 20) << body;
        int32_t level = 0, threshold = 0;
        ReadDistortionPreset(path, &level, &threshold);
        EXPECT_TRUE(level >= -100 && level <= 100 && threshold >= -100 && threshold <= 0) << body;
        DeclipParameterSet d;
        ReadDeclipPreset(path, &d);
        EXPECT_TRUE(d.Samples >= 0 && d.Samples <= 30 && d.dB >= -100 && d.dB <= 100 && d.Smooth >= 1 && d.Smooth <= 18)
            << body;
    }
}

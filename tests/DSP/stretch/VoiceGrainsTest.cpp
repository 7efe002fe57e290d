// The "Monophonic Voice" algorithm: a sox sawtooth stretched through the
// real-time render keeps (or moves by the asked interval) its pitch on every
// stretch of output and lasts the stretched length; the grain layout on
// hand-set pitch marks; the voices of an accord.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "AudioEffects/effects/AdvPitchShifter.h"
#include "AudioEffects/core/AudioParameter.h"
#include "DSP/fft/FftServices.h"
#include "DSP/stretch/TSPSEngine.h"
#include "DSP/stretch/TempoPitchRender.h"
#include "StretchMeasure.h"
#include "TestSupport.h"

namespace voice_test {

std::vector<float> Sox(const std::string& args, const std::string& dir) {
    const std::string raw = dir + "in.raw";
    EXPECT_EQ(qortest::Shell("sox -n -r 44100 -c 2 -t f32 '" + raw + "' " + args + " 2>&1; echo $?"), "0\n");
    std::ifstream f(raw, std::ios::binary);
    std::vector<float> v;
    float x;
    while (f.read(reinterpret_cast<char*>(&x), sizeof x)) v.push_back(x);
    return v;
}

struct Stream {
    const std::vector<float>* data = nullptr;
    size_t at = 0;
    static int32_t Pull(void* c, float* dst, int32_t, int32_t frames) {
        auto* s = static_cast<Stream*>(c);
        for (int32_t i = 0; i < 2 * frames; ++i)
            dst[i] = s->at + i < s->data->size() ? (*s->data)[s->at + i] : 0.0f;
        s->at += static_cast<size_t>(2 * frames);
        return 0;
    }
};

}  // namespace voice_test

// A sox sawtooth at 220 Hz: at tempo 1/1.5 and 1.25, with pitch 0 and +7
// semitones, every 4096 frames of output hold 220 x 2^(pitch/12) within 1.5 %, and
// the sound lasts the stretched length within a grain and the analysis lag.
TEST(VoiceGrains, MonophonicVoiceKeepsThePitchAndTakesTheLength) {
    qortest::ScratchDir dir;
    const std::vector<float> in = voice_test::Sox("synth 2 sawtooth 220 vol 0.5", dir.Path());
    ASSERT_EQ(in.size(), 2u * 2 * 44100);
    for (float tempo : {1.0f / 1.5f, 1.25f}) {
        for (float pitch : {0.0f, 7.0f}) {
            TempoPitchBlock b;
            b.algorithmBits = 16;
            b.tempo = tempo;
            b.pitch = pitch;
            voice_test::Stream s{&in, 0};
            TempoPitchRun run;
            run.pull = voice_test::Stream::Pull;
            run.pullContext = &s;
            const double length = 2.0 * 44100 / tempo;
            std::vector<float> out, block(2048);
            while (out.size() < 2 * static_cast<size_t>(length + 30000)) {
                ASSERT_EQ(RenderTempoPitch(run, b, block.data(), 2048), 2048) << tempo << " " << pitch;
                ASSERT_EQ(run.failed, 0);
                out.insert(out.end(), block.begin(), block.end());
            }
            ReleaseTempoPitchEngine(run);
            size_t last = 0, firstSound = out.size();
            for (size_t i = 0; i < out.size() / 2; ++i)
                if (std::fabs(out[2 * i]) > 0.01f) last = i, firstSound = std::min(firstSound, i);
            EXPECT_LT(firstSound, 4000u) << tempo << " " << pitch;
            EXPECT_NEAR(static_cast<double>(last), length, 3000.0) << tempo << " " << pitch;
            const double hz = 220.0 * std::pow(2.0, pitch / 12.0);
            for (size_t from = 4096; from + 4096 + 1200 < length - 3000; from += 4096)
                EXPECT_NEAR(qortest::AutocorrelationHz(out, from, 4096), hz, 0.015 * hz)
                    << tempo << " " << pitch << " " << from;
        }
    }
}

// The voice's pitch marks are analysed as the input ring fills, ahead of the
// grains: after the first block the analyser has reached the frames the ring
// took (0.9 x its 40000 values, 18000 frames) and holds the sawtooth's marks up
// to its own lag behind that, a period of 220 Hz apart.
TEST(VoiceGrains, ThePitchMarksAreAnalysedAsFarAsTheRingIsFilled) {
    qortest::ScratchDir dir;
    const std::vector<float> in = voice_test::Sox("synth 2 sawtooth 220 vol 0.5", dir.Path());
    TempoPitchBlock b;
    b.algorithmBits = 16;
    b.tempo = 1.0f;
    voice_test::Stream s{&in, 0};
    TempoPitchRun run;
    run.pull = voice_test::Stream::Pull;
    run.pullContext = &s;
    std::vector<float> block(2048);
    ASSERT_EQ(RenderTempoPitch(run, b, block.data(), 2048), 2048);
    ASSERT_NE(run.engine, nullptr);
    const TSPSEngine& e = *run.engine;
    ASSERT_NE(e.pitchMarks, nullptr);
    EXPECT_GE(e.analysedTo, 18000);
    const PitchMarkAnalyser& a = *e.pitchMarks;
    ASSERT_GT(a.keptCount, 60);
    const int32_t last = a.ring[(a.keptCount - 1) % kPitchMarkRingSize].position;
    const int32_t before = a.ring[(a.keptCount - 2) % kPitchMarkRingSize].position;
    EXPECT_GT(last, 10000);
    EXPECT_NEAR(last - before, 44100.0 / 220.0, 2.0);
    ReleaseTempoPitchEngine(run);
}

namespace voice_test {

// A stereo ramp as the engine's source (zeros outside it).
void Ramp(void*, float* dst, int32_t position, int32_t frames) {
    for (int32_t i = 0; i < frames; ++i) dst[2 * i] = dst[2 * i + 1] = static_cast<float>(position + i) / 100000.0f;
}

struct Grain {
    int32_t out, src, length, fadeIn, fadeOut;
    double pitch;
};

// The grains one call renders on marks every `spacing` frames of one strength.
std::vector<Grain> Grains(TSPSEngine& e, int32_t spacing, float strength, double end) {
    e.pitchMarks = std::make_unique<PitchMarkAnalyser>();
    for (int32_t i = 0; i < 100; ++i) e.pitchMarks->ring[i] = PitchMark{spacing * (i + 1), 0.0f, strength, 0.5f};
    e.pitchMarks->keptCount = 100;
    e.source.read = Ramp;
    e.source.sourceLength = 1000000;
    GrainProcess p;
    p.start = 0;
    PitchSynchronousGrains(e, 0.0, end, 1, p, 0);
    std::vector<Grain> g;
    for (const GrainSlot& s : e.slots)
        if (s.samples) g.push_back({s.outStart, s.srcStart, s.srcLength, s.fadeIn, s.fadeOut, s.pitchFactor});
    return g;
}

}  // namespace voice_test

// Grains on hand-set marks: each spans the previous to the next mark, faded in
// over the first period and out over the second (the first grain of a run not
// faded in), and follows the last at the synthesis period T:
// - relative pitch, factor 1, or an unvoiced mark: T is the mark distance;
// - relative pitch, factor f on voiced marks: T = f d;
// - absolute pitch, factor 1: T = s x 100.2273 + (1 - s) x d, a half-voiced
//   mark blending the asked period with its own;
// T keeps its fraction: the grains start at whole frames, one or the other side
// of it, and their mean distance is T (a 1 kHz tone's 44 frames a fifth up are
// 29.37 frames, not 29);
// a time ratio of 0 acts as 1.
TEST(VoiceGrains, GrainsFollowTheMarksAtTheSynthesisPeriod) {
    const double fifth = std::pow(2.0, -7.0 / 12.0);
    struct Case {
        int32_t modeFlag, formantFlag;
        double fixed;
        float strength;
        int32_t spacing;
        double T, pitch;
    } cases[] = {
        {0, 1, 1.0, 1.0f, 100, 100, 1.0},  {0, 1, 0.5, 0.0f, 100, 100, 0.5},  {0, 1, 0.5, 1.0f, 100, 50, 0.5},
        {0, 0, 0.5, 1.0f, 100, 50, 1.0},   {1, 0, 1.0, 1.0f, 200, 100.2273, 100.2273 / 200},
        {1, 0, 1.0, 0.5f, 200, 150.11365, 150.11365 / 200}, {1, 1, 1.0, 0.5f, 200, 150.11365, 1.0},
        {0, 1, fifth, 1.0f, 44, fifth * 44, fifth},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.modeFlag << " " << c.fixed << " " << c.strength << " " << c.spacing);
        TSPSEngine e(1);
        e.algorithm = 3;
        e.factors.requestedRatio = 0.0;
        e.factors.formantRatio = 1.0;
        e.resampleFactor = c.fixed;
        e.voice.modeFlag = c.modeFlag;
        e.voice.formantFlag = c.formantFlag;
        const std::vector<voice_test::Grain> g = voice_test::Grains(e, c.spacing, c.strength, 3000.0);
        EXPECT_EQ(e.factors.requestedRatio, 1.0);
        ASSERT_GT(g.size(), 6u);
        EXPECT_EQ(g[0].fadeIn, 0);
        EXPECT_EQ(g[0].src, 0);
        for (size_t i = 2; i < g.size(); ++i) {
            SCOPED_TRACE(i);
            const int32_t step = g[i].out - g[i - 1].out;
            EXPECT_TRUE(step == std::floor(c.T) || step == std::ceil(c.T)) << step;
            EXPECT_EQ(g[i].length, 2 * c.spacing);
            EXPECT_EQ(g[i].src % c.spacing, 0);
            EXPECT_EQ(g[i].fadeIn, c.spacing);
            EXPECT_EQ(g[i].fadeOut, c.spacing);
            EXPECT_NEAR(g[i].pitch, c.pitch, 1e-6);
        }
        const double steps = static_cast<double>(g.size() - 2);
        EXPECT_NEAR((g.back().out - g[1].out) / steps, c.T, 1.0 / steps);
        // The source advances with the output at the time ratio 1, within a period.
        EXPECT_LE(std::abs((g.back().src - g[2].src) - (g.back().out - g[2].out)), c.spacing);
        // The grains reach the end of the block.
        EXPECT_GT(g.back().out, 3000 - c.T);
    }
}

// The voices of an accord value.
TEST(VoiceGrains, AccordVoices) {
    for (auto [accord, voices] : {std::pair{0, 1}, {1, 3}, {6, 3}, {7, 4}, {8, 4}, {9, 1}, {-1, 1}})
        EXPECT_EQ(AccordVoiceCount(accord), voices) << accord;
}

namespace {
// An advanced pitch shifter whose pitch automation answers a fixed value (and flags).
class AutomatedShifter : public CAdvPitchShifterEff {
public:
    float value = 0.0f;
    uint32_t flags = 0;
    int32_t asked = -1;
    float GetAutomatedValue(AutomationRequest* q) override {
        asked = q->parameterId;
        EXPECT_EQ(q->min, -64.0f);
        EXPECT_EQ(q->max, 64.0f);
        q->flags = flags;
        return value;
    }
};
}  // namespace

// The automated grain pitch: the automation's semitones at the mark, reached at
// once without a smoothing time and by 2.2 x the period over ln(t + 1) s of it
// with one; flag 0x20 lets the state fall back; beyond +-24 it folds by octaves.
TEST(VoiceGrains, AutomatedGrainPitchFollowsTheEffectsAutomation) {
    AutomatedShifter fx;
    PitchCurveSource voice;
    voice.formantFlag = 1;
    double result = 0.0;
    // No effect: no shift.
    EXPECT_FLOAT_EQ(GrainPitchFactor(&result, 1000, 900, 0, 1, voice, 1.0f, 0.0f, 1.0f, nullptr), 1.0f);
    struct Case {
        float value, smoothing;
        uint32_t flags;
        float state;   // the smoothing state before
        double semis;  // the semitones the factor shifts by
    };
    const double g = 2.2 * 441 / (std::log(2.0) * 44100);
    for (const Case& c : {Case{12, 0, 0, 0, 12}, Case{-7, 0, 0, 3, -7}, Case{12, 1, 0, 0, g * 12},
                          Case{12, 1, 0x20, 6, (1 - g) * 6}, Case{40, 0, 0, 0, 16}, Case{-30, 0, 0, 0, -18}}) {
        SCOPED_TRACE(testing::Message() << c.value << " smoothing " << c.smoothing << " flags " << c.flags);
        fx.value = c.value;
        fx.flags = c.flags;
        fx.SetParameterValue(kTpSmoothingTime, c.smoothing, false, true);
        voice.smoothing = c.state;
        result = 0.0;
        const float f = GrainPitchFactor(&result, 1441, 1000, 0, 1, voice, 1.0f, 0.0f, 1.0f, &fx);
        EXPECT_EQ(fx.asked, 4);
        EXPECT_NEAR(f, 1.0 / std::pow(2.0, c.semis / 12.0), 1e-5);
        EXPECT_NEAR(result, f, 1e-6);  // the formant flag takes the factor
    }
    // Without the formant flag the grain's resampling is left alone.
    voice.formantFlag = 0;
    result = 0.25;
    fx.value = 12.0f;
    fx.SetParameterValue(kTpSmoothingTime, 0.0f, false, true);
    EXPECT_NEAR(GrainPitchFactor(&result, 1441, 1000, 0, 1, voice, 1.0f, 0.0f, 1.0f, &fx), 0.5f, 1e-6);
    EXPECT_EQ(result, 0.25);
}

// The time-stretch engine through its real-time render: a sox sine stretched
// by the Standard algorithm keeps its pitch and takes the asked length; a pitch
// shift keeps the length and moves the pitch; and the tables of the core's rules
// (factors, overlaps, resampling, ring, grains, slicing, automation).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <fstream>
#include <string>
#include <vector>

#include "AudioEffects/effects/AdvPitchShifter.h"
#include "AudioEffects/EffectFactory.h"
#include "AudioEffects/EffectHostHooks.h"
#include "AudioEffects/core/EffectRunState.h"
#include "DSP/fft/FftServices.h"
#include "DSP/resample/StreamConverter.h"
#include "DSP/stretch/EngineInputRing.h"
#include "DSP/stretch/SpliceServices.h"
#include "DSP/stretch/TSPSEngine.h"
#include "DSP/stretch/TempoPitchRender.h"
#include "DSP/stretch/beat/BeatAnalysisArea.h"
#include "StretchMeasure.h"
#include "TestSupport.h"

namespace {

std::vector<float> SoxSamples(const std::string& synth, const std::string& dir) {
    const std::string wav = dir + "/in.wav", raw = dir + "/in.raw";
    EXPECT_EQ(qortest::Shell("sox -n -r 44100 -c 2 -b 16 '" + wav + "' " + synth + " 2>&1 && sox '" + wav +
                             "' -t f32 '" + raw + "' 2>&1; echo $?"),
              "0\n");
    std::ifstream f(raw, std::ios::binary);
    std::vector<float> v;
    float x;
    while (f.read(reinterpret_cast<char*>(&x), sizeof x)) v.push_back(x);
    return v;
}

// A stream of stereo frames pulled block by block (the effect's input).
struct Stream {
    const std::vector<float>* data = nullptr;
    size_t at = 0;  // values
    static int32_t Pull(void* c, float* dst, int32_t, int32_t frames) {
        auto* s = static_cast<Stream*>(c);
        for (int32_t i = 0; i < 2 * frames; ++i)
            dst[i] = s->at + i < s->data->size() ? (*s->data)[s->at + i] : 0.0f;
        s->at += static_cast<size_t>(2 * frames);
        return 0;
    }
};

// Renders `frames` output frames through the real-time render in blocks of 1024
// (for the effect's pitch curve and automation when one is given).
std::vector<float> Render(const std::vector<float>& in, TempoPitchBlock b, size_t frames,
                          CAudioEffect* effect = nullptr) {
    Stream s{&in, 0};
    TempoPitchRun run;
    run.pull = Stream::Pull;
    run.pullContext = &s;
    run.effect = effect;
    std::vector<float> out;
    std::vector<float> block(2048);
    while (out.size() < 2 * frames) {
        EXPECT_EQ(RenderTempoPitch(run, b, block.data(), 2048), 2048);
        if (run.failed) break;
        out.insert(out.end(), block.begin(), block.end());
    }
    out.resize(2 * frames);
    ReleaseTempoPitchEngine(run);
    return out;
}



}  // namespace

// Tempo 0.8 stretches a 1 kHz sine by 1.25 with its pitch kept; +7 semitones
// moves it to 1498.3 Hz at the same tempo; the level stays that of the input.
TEST(TimeStretchEngine, StandardStretchKeepsPitchAndPitchShiftKeepsTempo) {
    qortest::ScratchDir dir;
    const std::vector<float> in = SoxSamples("synth 3 sine 1000 vol 0.5", dir.Path());
    ASSERT_EQ(in.size(), 2u * 3 * 44100);
    struct Case {
        float tempo, pitch;
        double hz;
    };
    for (const Case& c : {Case{0.8f, 0.0f, 1000.0}, Case{1.25f, 0.0f, 1000.0}, Case{1.0f, 7.0f, 1498.3},
                          Case{0.8f, 7.0f, 1498.3}, Case{1.0f, -5.0f, 749.2}}) {
        TempoPitchBlock b;
        b.algorithmBits = 8;
        b.tempo = c.tempo;
        b.pitch = c.pitch;
        // Output for the stretched length of two seconds of input.
        const size_t frames = static_cast<size_t>(2 * 44100 / c.tempo);
        const std::vector<float> out = Render(in, b, frames);
        const double hz = qortest::PeakHz(out, 0, 8192, 32768);
        EXPECT_NEAR(hz, c.hz, c.hz * 0.005) << c.tempo << " " << c.pitch;
        EXPECT_NEAR(qortest::Rms(out, 0, 8192, frames - 16384), qortest::Rms(in, 0, 8192, 44100), 0.1) << c.tempo << " " << c.pitch;
    }
}

// A resample kind outside 0 .. 24 (one the quality setting leaves as it found it)
// is told to the trace and the block still renders; the kinds the quality gives
// pass without a word.
TEST(TimeStretchEngine, AResampleKindOutOfRangeIsTracedAndTheBlockRenders) {
    std::vector<float> in(2 * 44100, 0.1f);
    static std::vector<std::string> traced;
    EngineTraceSink() = [](const char* text) { traced.emplace_back(text); };
    for (const int32_t kind : {0, 24, 30, -1}) {
        SCOPED_TRACE(kind);
        traced.clear();
        Stream s{&in, 0};
        TempoPitchRun run;
        run.pull = Stream::Pull;
        run.pullContext = &s;
        TempoPitchBlock b;
        b.algorithmBits = 8;
        b.tempo = 0.8f;
        b.quality = 24;
        std::vector<float> block(2048);
        ASSERT_EQ(RenderTempoPitch(run, b, block.data(), 2048), 2048);
        ASSERT_NE(run.engine, nullptr);
        run.engine->params.resampleKind = run.engine->params.resampleKind16 = kind;
        b.quality = 8;  // leaves the kinds
        EXPECT_EQ(RenderTempoPitch(run, b, block.data(), 2048), 2048);
        const bool told =
            std::find(traced.begin(), traced.end(), std::string("Parameter ResamQuality ungültig")) != traced.end();
        EXPECT_EQ(told, kind < 0 || kind > 24);
        ReleaseTempoPitchEngine(run);
    }
    EngineTraceSink() = nullptr;
}

// "Beat Marker Stretching" renders its blocks; bits that name no algorithm fail
// every block instead of playing wrongly, and leave the block as it was.
TEST(TimeStretchEngine, MarkerStretchingRendersAndUnknownBitsFailClearly) {
    std::vector<float> in(2 * 44100, 0.1f);
    const struct {
        int32_t bits;
        bool renders;
    } cases[] = {{32, true}, {1, false}};
    for (const auto& c : cases) {
        TempoPitchBlock b;
        b.algorithmBits = c.bits;
        Stream s{&in, 0};
        TempoPitchRun run;
        run.pull = Stream::Pull;
        run.pullContext = &s;
        std::vector<float> block(2048, 0.5f);
        EXPECT_EQ(RenderTempoPitch(run, b, block.data(), 2048), c.renders ? 2048 : 0) << c.bits;
        EXPECT_EQ(run.failed, c.renders ? 0 : 1) << c.bits;
        if (!c.renders) EXPECT_EQ(block[0], 0.5f) << c.bits;
        ReleaseTempoPitchEngine(run);
    }
}

TEST(TimeStretchEngine, TempoAndPitchLimitsAndRebuilds) {
    EXPECT_EQ(ClampTempo(0.0f, 8), 1.0f);
    EXPECT_EQ(ClampTempo(20.0f, 8), 4.0f);
    EXPECT_EQ(ClampTempo(20.0f, 8 | 128), 10.0f);
    EXPECT_EQ(TempoClassMultiplier(3.0f, 1.5f), 2);
    EXPECT_EQ(TempoClassMultiplier(1.5f, 3.0f), 1);
    EXPECT_EQ(TempoClassMultiplier(1.5f, 1.0f), 0);
    EXPECT_EQ(TempoClassMultiplier(8.0f, 1.0f), 5);
    EXPECT_EQ(SemitonesToRatio(-12.0), 2.0);
    EXPECT_EQ(SemitonesToRatio(12.0), 0.5);
    EXPECT_EQ(SemitonesToRatio(0.0), 1.0);
    EXPECT_EQ(TempoRatio(1.0f, 0.0f), 1.0f);
    EXPECT_EQ(TempoRatio(1.0f, 1.0f), 1.00001f);
    EXPECT_EQ(TempoRatio(1.0f / 1.000004f, 1.0f), 1.00001f);
    EXPECT_EQ(TempoRatio(1.0000005f, 0.0f), 0.999999f);
    EXPECT_EQ(RingSizeForBits(8, 0, 0), 70000);
    EXPECT_EQ(RingSizeForBits(8, 1, 4), 28000);
    EXPECT_EQ(RingSizeForBits(4, 0, 0), 90000);
    EXPECT_EQ(RingSizeForBits(128, 0, 0), 40000);

    // Pitch 30 is limited to 12 semitones: the output is an octave up.
    qortest::ScratchDir dir;
    const std::vector<float> in = SoxSamples("synth 2 sine 500 vol 0.5", dir.Path());
    TempoPitchBlock b;
    b.pitch = 30.0f;
    EXPECT_NEAR(qortest::PeakHz(Render(in, b, 44100), 0, 4096, 32768), 1000.0, 5.0);

    // A tempo change across a class boundary rebuilds the engine with the class's
    // multiplier, and back.
    Stream s{&in, 0};
    TempoPitchRun run;
    run.pull = Stream::Pull;
    run.pullContext = &s;
    std::vector<float> block(2048);
    b.pitch = 0.0f;
    b.tempo = 1.5f;
    RenderTempoPitch(run, b, block.data(), 2048);
    EXPECT_EQ(run.sizeMultiplier, 1);
    b.tempo = 3.0f;
    RenderTempoPitch(run, b, block.data(), 2048);
    EXPECT_EQ(run.sizeMultiplier, 2);
    EXPECT_EQ(run.engine->fifoSize, StudioBufferFrames() * 2 * 2);
    b.tempo = 1.5f;
    RenderTempoPitch(run, b, block.data(), 2048);
    EXPECT_EQ(run.sizeMultiplier, 1);
    EXPECT_EQ(run.engine->fifoSize, StudioBufferFrames() * 2);
    ReleaseTempoPitchEngine(run);
}

// An automated pitch runs the engine on blocks of twice the studio size (the size
// multiplier 2) for the algorithms that read the automation frame by frame and for
// the pitch-curve voice; a constant automated +12 semitones on a 500 Hz sine plays
// at 1 kHz on both channels, and pure resampling and the pitch-curve voice ask
// twice the source for it. Beat Marker Slicing plays from its first block, each
// slice an octave up; the monophonic voice keeps out of the automation.
TEST(TimeStretchEngine, AnAutomatedPitchDoublesTheBlockSize) {
    qortest::ScratchDir dir;
    const std::vector<float> in = SoxSamples("synth 1 sine 500 vol 0.5", dir.Path());
    for (int32_t bits : {8, 512, 32, 128, 64, 4, 16}) {
        SCOPED_TRACE(bits);
        Stream s{&in, 0};
        TempoPitchRun run;
        run.pull = Stream::Pull;
        run.pullContext = &s;
        TempoPitchBlock b;
        b.algorithmBits = bits;
        b.options = 4;
        b.automatedPitch = [](void*, int32_t, bool* hasData) {
            if (hasData) *hasData = true;
            return 12.0f;
        };
        std::vector<float> out, block(2048);
        for (int k = 0; k < 16; ++k) {
            ASSERT_EQ(RenderTempoPitch(run, b, block.data(), 2048), 2048);
            // The monophonic voice keeps out of the automation: its own blocks.
            const int32_t multiplier = bits == 16 ? 1 : 2;
            EXPECT_EQ(run.sizeMultiplier, multiplier);
            EXPECT_EQ(run.engine->fifoSize, StudioBufferFrames() * multiplier * 2);
            out.insert(out.end(), block.begin(), block.end());
        }
        if (bits == 16) {
            EXPECT_EQ(run.engine->factors.automated, 0);
            EXPECT_NEAR(qortest::PeakHz(out, 0, 8192, 8192), 500.0, 10.0);
        }
        if (bits == 4) {
            // Slicing takes no block pitch: each slice reads the automation over
            // its own length.
            EXPECT_EQ(run.engine->params.pitchSemitones, 0.0f);
            EXPECT_NEAR(run.engine->factors.segmentPitchFactor, 0.5, 1e-3);
        }
        // The pitch-curve voice's grains ask the effect's automation at their marks
        // (no effect here); its block takes the automated pitch.
        if (bits == 16) {
        } else if (bits != 64) {
            EXPECT_NEAR(qortest::PeakHz(out, 0, 4096, 8192), 1000.0, 10.0);
            EXPECT_NEAR(qortest::PeakHz(out, 1, 4096, 8192), 1000.0, 10.0);
        } else {
            // The list's mean over 1024 frames of factor 2: H = 2 x 1024 + 0.5 frames.
            const double ratio = (2.0 * 1024 + 0.5) / 1024;
            const double semitones = std::log(ratio) / std::log(std::pow(2.0, 1.0 / 12.0));
            EXPECT_NEAR(run.engine->params.pitchSemitones, semitones, 1e-4);
            EXPECT_NEAR(run.engine->resampleFactor, 1.0 / ratio, 1e-6);
        }
        // Pure resampling and the pitch-curve voice need the automated frames: 16
        // blocks take 32 blocks' worth of the source (and the ring's lead).
        if (bits == 128 || bits == 64) EXPECT_NEAR(static_cast<double>(run.totalNeeded), 2.0 * 16 * 2048, 2048.0);
        // The stretching rows keep their own need: the block over the stretch ratio.
        else
            EXPECT_NEAR(static_cast<double>(run.totalNeeded), 16 * 2048 / run.engine->factors.stretchRatio, 16.0);
        ReleaseTempoPitchEngine(run);
    }
}

TEST(TimeStretchEngine, EngineSizesAndGlobalEngine) {
    const int32_t saved = StudioBufferFrames();
    SetStretchEngineSizes(4000, 8000, 1.0);
    TSPSEngine e(5);
    EXPECT_EQ(e.fifoSize, 40000);
    // Only the work block and FIFO of the engine's mode are allocated.
    for (const int32_t sixteen : {0, 1}) {
        TSPSEngine m(1);
        m.sixteenBitMode = sixteen;
        AllocCoreBuffers(m);
        const size_t work = static_cast<size_t>(m.fifoSize) * 2 + 1000;
        EXPECT_EQ(m.workBlock16.size(), sixteen ? work : 0u);
        EXPECT_EQ(m.fifo16.size(), sixteen ? 4u * m.fifoSize + 1000 : 0u);
        EXPECT_EQ(m.workBlock.size(), sixteen ? 0u : work);
        EXPECT_EQ(m.fifo.size(), sixteen ? 0u : 4u * (m.fifoSize + 250));
        FreeCoreBuffers(m);
        EXPECT_TRUE(m.workBlock16.empty() && m.fifo16.empty() && m.workBlock.empty());
    }
    CreateGlobalEngine();
    EXPECT_EQ(GlobalEngine().fifoSize, 16000);
    // The mode fields by type (detector, kind, algorithm, fade, area mode); type 1
    // leaves those of the type before it, and the area's mode 3 prepares the
    // pitch-mark analyser.
    struct ModeCase {
        int32_t type, detector, kind, algorithm, fade, area, marks;
    };
    for (const ModeCase& c : {ModeCase{3, 0, 1, 0, 0, 0, 0}, ModeCase{1, 0, 1, 0, 0, 0, 0}, ModeCase{4, 3, 2, 3, 1, 3, 1},
                              ModeCase{1, 3, 2, 3, 1, 3, 1}, ModeCase{2, 3, 2, 2, 1, 3, 1}, ModeCase{5, 4, 1, 4, 0, 4, 0},
                              ModeCase{6, 6, 1, 6, 0, 6, 0}}) {
        TSPSEngine& g = GlobalEngine();
        g.marksPrepared = 0;
        SetupGlobalEngine(nullptr, nullptr, 1.0f, 1.0f, c.type);
        EXPECT_EQ((std::vector<int32_t>{g.detectorMode, g.analysisKind, g.algorithm, g.fadeShape, g.analysisAreaMode,
                                        g.marksPrepared}),
                  (std::vector<int32_t>{c.detector, c.kind, c.algorithm, c.fade, c.area, c.marks}))
            << c.type;
    }
    // The initialisation clears the whole state: fields of every group that a run
    // left behind are back to those of a newly made engine (the mode fields and
    // fades 0), the analysis area starts afresh, and the listed values are set.
    {
        TSPSEngine& g = GlobalEngine();
        g.blockCounter = 7, g.blockPosition = 900, g.sourcePosition = 800, g.inputFrames = 1234;
        g.resampleBypass = 1, g.beatListChoice = 1, g.voicePitchMode = 1, g.fixedOverlap = 1;
        g.sampleRate = 48000, g.sixteenBitMode = 1, g.streamMarkers = 3, g.pitchRatio = 0.5;
        g.factors.stretchRatio = 2.0, g.factors.automated = 1, g.pureResampling = 1, g.resampleFactor = 0.7;
        g.voice.accord = 4, g.automation.on = 1, g.mainProcess.start = 5000, g.linear.position = 3.0;
        g.beatCount = 12, g.onsetRing[3] = 4444, g.pvoc.quality = 6, g.linkedEffect = reinterpret_cast<CAudioEffect*>(&g);
        g.source.mono = 1, g.source.sixteenBit = 1, g.markerList.assign(101, 9);
        GlobalAnalysis().collectedCount = 5, GlobalAnalysis().referenceTempo = 120.0f;
        GlobalAnalysis().onsetRing[2] = 77;
    }
    InitGlobalEngine(nullptr, nullptr);
    {
        const TSPSEngine& g = GlobalEngine();
        const TSPSEngine fresh(1);
        EXPECT_EQ((std::vector<int32_t>{g.blockCounter, g.blockPosition, g.sourcePosition, g.inputFrames,
                                        g.resampleBypass, g.beatListChoice, g.voicePitchMode, g.fixedOverlap,
                                        g.sampleRate, g.sixteenBitMode, g.streamMarkers, g.factors.automated,
                                        g.pureResampling, g.voice.accord, g.automation.on, g.mainProcess.start,
                                        g.beatCount, g.onsetRing[3], g.pvoc.quality, g.source.mono, g.source.sixteenBit,
                                        static_cast<int32_t>(g.markerList.size()), g.activeSlots, g.slotCount}),
                  (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 0, 0, fresh.sampleRate, 0, 0, 0, 0, 0, 0,
                                        fresh.mainProcess.start, 0, 0, fresh.pvoc.quality, 0, 0, 0, 0, kMaxGrainSlots}));
        EXPECT_EQ((std::vector<double>{g.pitchRatio, g.factors.stretchRatio, g.resampleFactor, g.linear.position}),
                  (std::vector<double>{1.0, 1.0, 1.0, 0.0}));
        EXPECT_EQ(g.linkedEffect, nullptr);
        EXPECT_EQ((std::vector<int32_t>{g.algorithm, g.detectorMode, g.analysisKind, g.fadeShape, g.analysisAreaMode,
                                        g.segmentFadeOut, g.segmentFadeIn}),
                  (std::vector<int32_t>(7, 0)));
        EXPECT_EQ((std::vector<int32_t>{g.endMode, g.analysisHop, g.beatListCapacity, g.fifoSize}),
                  (std::vector<int32_t>{1, 900, 15000, 16000}));
        EXPECT_EQ(g.beatThreshold, 50.0f);
        EXPECT_TRUE(g.fifo.empty() && g.workBlock.empty() && g.beatList.empty());
        EXPECT_EQ(GlobalAnalysis().collectedCount, 0);
        EXPECT_EQ(GlobalAnalysis().referenceTempo, 0.0f);
        EXPECT_EQ(GlobalAnalysis().onsetRing[2], 0);
        EXPECT_EQ(GlobalAnalysis().detector.beatThreshold, 50.0f);
    }
    // A fresh initialisation leaves no area mode for Standard to keep.
    SetupGlobalEngine(nullptr, nullptr, 1.0f, 1.0f, 1);
    EXPECT_EQ(GlobalEngine().analysisAreaMode, 0);
    // The dialogs' engine stretches by the tempo factor whatever the method: the
    // ratio is not left to the resampler alone.
    for (int32_t type : {2, 3, 4, 5, 1}) {
        SetupGlobalEngine(nullptr, nullptr, 1.5f, 1.0f, type);
        EXPECT_EQ(GlobalEngine().pureResampling, 0) << type;
        EXPECT_DOUBLE_EQ(GlobalEngine().factors.stretchRatio, 1.5) << type;
        EXPECT_DOUBLE_EQ(GlobalEngine().factors.requestedRatio, 1.5) << type;
    }
    FreeGlobalEngine();
    SetStretchEngineSizes(saved, 8000, 1.0);
}

// The ratio split and the overlap table.
TEST(TimeStretchEngine, OverlapsFollowTheRatioTable) {
    struct Case {
        double ratio;
        int32_t rate, longOverlap, shortOverlap, defaultOverlap;
    };
    for (const Case& c : {Case{1.1, 44100, 3900, 1450, 1000}, Case{1.1, 48000, 4244, 1578, 1000},
                          Case{2.5, 44100, 900, 900, 900}, Case{0.5, 44100, 900, 900, 900},
                          Case{0.8, 44100, 2200, 1200, 1000}, Case{0.84, 44100, 2300, 1300, 1000}, Case{1.0, 44100, 1000, 1000, 1000},
                          Case{1.995, 44100, 900, 900, 900}}) {
        TSPSEngine e(1);
        TSPSParams p;
        e.algorithm = 1;
        e.sampleRate = c.rate;
        SetUpStretchFactors(e, p, c.ratio);
        EXPECT_EQ(e.LongOverlap, c.longOverlap) << c.ratio << " " << c.rate;
        EXPECT_EQ(e.ShortOverlap, c.shortOverlap) << c.ratio << " " << c.rate;
        EXPECT_EQ(p.defaultOverlap, c.defaultOverlap) << c.ratio;
        EXPECT_EQ(e.factors.effectiveFactor, c.ratio);
    }
    // Pitch factor 0.5 splits ratio 1 into a stretch of 2 and a resampling of 0.5.
    TSPSEngine e(1);
    TSPSParams p;
    e.resampleFactor = 0.5;
    SetUpStretchFactors(e, p, 1.0);
    EXPECT_EQ(e.factors.stretchRatio, 2.0);
    e.pureResampling = 1;
    SetUpStretchFactors(e, p, 1.0);
    EXPECT_EQ(e.factors.stretchRatio, 1.0);
    EXPECT_EQ(e.factors.requestedRatio, 0.5);
}

// The lead controller, the sinc rate pairs and the linear resampler.
TEST(TimeStretchEngine, LeadAndResampling) {
    TSPSEngine e(1);
    struct LeadCase {
        int32_t lead, fill, h, after;
    };
    for (const LeadCase& c : {LeadCase{20000, 5001 + 64, 32, 20000 - 10101}, LeadCase{5, 0, 0, 8},
                              LeadCase{0, 100, 0, -1}, LeadCase{0, 1500, 0, -2}, LeadCase{5, 11, 0, 5}, LeadCase{5, 13, 0, 4}}) {
        e.lead = c.lead;
        AdjustLead(e, c.fill, c.h);
        EXPECT_EQ(e.lead, c.after) << c.lead << " " << c.fill;
    }
    struct SincCase {
        double factor;
        int32_t out, in;
    };
    for (const SincCase& c : {SincCase{1.0884353741496597, 48000, 44100}, SincCase{1.0884353741496597 + 0.00005, 48000, 44100},
                              SincCase{0.91875 - 0.00005, 44100, 48000}, SincCase{2.0, 88200, 44100}}) {
        SetUpSincResampler(e, 1024, c.factor, 64);
        EXPECT_EQ(e.sinc.outputRate, c.out) << c.factor;
        EXPECT_EQ(e.sinc.inputRate, c.in) << c.factor;
    }
    // 1.3333 needs too many phases at first: nudged by 1.00001 until it does not.
    const double used = SetUpSincResampler(e, 1024, 1.3333, 64);
    EXPECT_GT(used, 1.3333);
    EXPECT_LE(std::lcm<int64_t>(e.sinc.inputRate, e.sinc.outputRate) / 44100, 1280);
    EXPECT_NEAR(used / 1.3333, std::pow(1.00001, std::round(std::log(used / 1.3333) / std::log(1.00001))), 1e-12);

    // Linear x2 of 100 stereo frames: about 200 frames, seamless into the next block.
    LinearResampler st;
    std::vector<float> in(400), out(1000);
    for (int32_t i = 0; i < 200; ++i) in[2 * i] = in[2 * i + 1] = static_cast<float>(i);
    int32_t n1 = ResampleLinear(100, 200, in.data(), out.data(), 500, 0, 2.0, st, nullptr);
    int32_t n2 = ResampleLinear(100, 200, in.data() + 200, out.data() + 2 * n1, 500 - n1, 0, 2.0, st, nullptr);
    EXPECT_NEAR(n1, 200, 1);
    EXPECT_NEAR(n1 + n2, 400, 1);
    for (int32_t k = 2; k < n1 + n2; ++k) EXPECT_NEAR(out[2 * k] - out[2 * (k - 1)], 0.5f, 1e-4) << k;
    EXPECT_EQ(ResampleLinear(100, 100, in.data(), out.data(), 500, 0, 1.0, st, nullptr), 0);
    // The 16-bit twin on a ramp of 100 per frame, x2: output k lies at input
    // position k / 2, so it is 50 k truncated, and in stereo then times 0.98
    // truncated again; the whole state starts from 0 again after a reset.
    for (const int32_t mono : {0, 1}) {
        ResetLinearState(st);
        const int32_t ch = mono ? 1 : 2;
        std::vector<int16_t> ramp(2 * 200), got(2 * 500);
        for (int32_t i = 0; i < 200; ++i)
            for (int32_t c = 0; c < ch; ++c) ramp[static_cast<size_t>(ch * i + c)] = static_cast<int16_t>(100 * i * (c ? -1 : 1));
        const int32_t n = ResampleLinear16(200, 400, ramp.data(), got.data(), 500, mono, 2.0, st, nullptr);
        EXPECT_NEAR(n, 400, 1) << mono;
        for (int32_t k = 0; k < n; ++k)
            for (int32_t c = 0; c < ch; ++c) {
                const double v = std::trunc(50.0 * k * (c ? -1 : 1));
                ASSERT_EQ(got[static_cast<size_t>(ch * k + c)], mono ? v : std::trunc(v * 0.98)) << mono << " " << k;
            }
    }
    // Under automation (one factor per input frame, here 2) the frames produced
    // against those asked for are counted.
    PitchAutomation pa;
    pa.on = 1;
    pa.listMode = 0;
    pa.listSize = 1000;
    pa.list.assign(1000, 0.5f);
    ResetLinearState(st);
    const int32_t made = ResampleLinear(100, 150, in.data(), out.data(), 500, 0, 1.0, st, &pa);
    EXPECT_NEAR(made, 200, 1);
    EXPECT_EQ(pa.drift, made - 150);
    EXPECT_EQ(pa.requested, 150);
    // The linear kind's buffers at the core's first block: the block size and
    // factor stored, an output buffer of a whole block at that factor.
    TSPSEngine b(1);
    for (double factor : {0.5, 1.5, 3.0}) {
        PrepareResampleBuffers(b, 1000, factor);
        EXPECT_EQ(b.sinc.blockFrames, 1000);
        EXPECT_EQ(b.sinc.ratio, factor);
        EXPECT_EQ(b.sinc.output.size(), 1000u * 2 * static_cast<size_t>(std::ceil(std::max(factor, 1.0) + 1)) + 4096);
        // The 16-bit variant: the same size in 16-bit values, and no float buffer.
        PrepareResampleBuffers(b, 1000, factor, 1);
        EXPECT_EQ(b.sinc.output16.size(), 1000u * 2 * static_cast<size_t>(std::ceil(std::max(factor, 1.0) + 1)) + 4096);
        EXPECT_TRUE(b.sinc.output.empty());
    }
}

// The input ring: frames read back by stream position after wraps, the pull up to
// the very end, the reads below and beyond the held range.
TEST(TimeStretchEngine, InputRingKeepsStreamPositions) {
    const int32_t saved = StudioBufferFrames();
    SetStretchEngineSizes(100, 8000, 1.0);
    std::vector<float> stream(2 * 5000);
    for (int32_t i = 0; i < 5000; ++i) stream[2 * i] = float(i), stream[2 * i + 1] = float(-i);
    Stream s{&stream, 0};
    TSPSEngine e(1);
    EngineInputRing r;
    r.pull = Stream::Pull;
    r.pullContext = &s;
    CreateInputRing(r, 1, 900);
    ASSERT_EQ(r.capacity, 1000);
    ASSERT_TRUE(PullIntoRingFloat(r, &e, 1000 - 1, 0) == true);
    ASSERT_TRUE(PullIntoRingFloat(r, &e, 1, 0));  // exactly up to the end: two parts, the second empty
    EXPECT_EQ(r.wrapped, 1);
    EXPECT_EQ(r.writeIndex, 0);
    EXPECT_FALSE(PullIntoRingFloat(r, &e, 1000, 0));
    std::vector<float> got(2 * 300);
    ReadInputRing(r, e, got.data(), 1500, 300, 0, 0);  // pulls up to frame 1799
    ReadInputRing(r, e, got.data(), 2300, 300, 0, 0);  // and up to frame 2599
    EXPECT_EQ(r.framesWritten, 2600);
    for (int32_t i = 0; i < 300; ++i) ASSERT_EQ(got[2 * i], float(2300 + i)) << i;
    for (int32_t F = 1600; F < 2600; F += 37) {
        float one[2];
        ReadInputRing(r, e, one, F, 1, 0, 1);
        EXPECT_EQ(one[0], float(F));
        EXPECT_EQ(one[1], float(-F));
    }
    ReadInputRing(r, e, got.data(), 100, 10, 0, 1);  // below the held range: the oldest frames
    EXPECT_EQ(got[0], 1600.0f);
    got[0] = -7.0f;
    ReadInputRing(r, e, got.data(), 2600, 1000, 0, 0);  // more than the ring can take: nothing
    EXPECT_EQ(got[0], -7.0f);
    EXPECT_EQ(r.framesWritten, 2600);
    ResetInputRing(r);
    EXPECT_EQ(r.framesWritten, 0);
    // A run's ring restarted by the object processing: frame 0 again, kept, fresh.
    TempoPitchRun run;
    run.ring = r;
    run.ring.fresh = 0;
    PullIntoRingFloat(run.ring, &e, 500, 0);
    ResetRunStateRing(run);
    EXPECT_EQ(run.ring.framesWritten, 0);
    EXPECT_EQ(run.ring.fresh, 1);
    EXPECT_EQ(run.ring.capacity, 1000);
    EXPECT_FALSE(run.ring.data.empty());
    SetStretchEngineSizes(saved, 8000, 1.0);
}

// Grain geometry, the marker correction of a splice, and the last grain's end.
// The stream's beats collected while the ring pulls: "Beat" markers in any case
// (others passed over), at the block's stream position; a looped stream adds an
// end entry at the later of its data end and loop end; an entry at or before the
// last beat is not taken again.
TEST(TimeStretchEngine, StreamBeatsAndTheLoopEndEntry) {
    const int32_t saved = StudioBufferFrames();
    SetStretchEngineSizes(100, 8000, 1.0);
    EffectFillContext ctx{};
    ASSERT_EQ(InitEffectRunState(&ctx, false), 1);
    std::vector<float> stream(2 * 5000, 0.0f);
    struct Feed {
        Stream s;
        EffectFillContext* ctx;
    } feed{{&stream, 0}, &ctx};
    TSPSEngine e(1);
    AllocCoreBuffers(e);
    EngineInputRing r;
    r.pull = [](void* c, float* dst, int32_t p, int32_t f) { return Stream::Pull(&static_cast<Feed*>(c)->s, dst, p, f); };
    r.blockBeats = [](void* c, int32_t* positions, int32_t capacity) {
        return StreamBlockBeats(static_cast<Feed*>(c)->ctx, positions, capacity);
    };
    r.pullContext = &feed;
    CreateInputRing(r, 1, 900);
    // One beat of the list's own (not from the stream) stands before the stream's.
    e.beatList[0] = 50;
    e.beatCount = e.fixedBeatCount = 1;
    struct Block {
        std::vector<std::pair<int32_t, const char*>> markers;
        int32_t streamMarkers;
        std::vector<int32_t> listAfter;  // the engine's beat list after the block
    };
    // A block without markers keeps the list while the stream has markers, and
    // leaves only the list's own beats once its marker count is 0.
    const Block blocks[] = {
        {{{100, "beat"}, {150, "Cue"}, {300, "BEAT"}}, 3, {50, 100, 300}},
        {{{0, "Beat"}, {350, "Loop end"}, {200, "Data end"}}, 3, {50, 100, 300, 500, 850}},
        {{{-200, "Beat"}, {250, "Data end"}}, 3, {50, 100, 300, 500, 850}},
        {{}, 3, {50, 100, 300, 500, 850}},
        {{}, 0, {50}},
    };
    for (size_t k = 0; k < std::size(blocks); ++k) {
        ClearFillContextMarkers(&ctx);
        for (const auto& [at, name] : blocks[k].markers) ASSERT_NE(AddStreamMarker(&ctx, at, name, -1), nullptr);
        e.streamMarkers = blocks[k].streamMarkers;
        ASSERT_TRUE(PullIntoRingFloat(r, &e, k < 3 ? 500 : 100, 1));
        const std::vector<int32_t> list(e.beatList.begin(), e.beatList.begin() + e.beatCount);
        EXPECT_EQ(list, blocks[k].listAfter) << k;
    }
    ResetEffectRunState(&ctx);
    SetStretchEngineSizes(saved, 8000, 1.0);
}

// The ring's 16-bit mode: only its 16-bit data exists, frames pulled across the
// end read back by stream position into 16-bit and float destinations; a float
// ring read into 16 bits truncates toward zero and stays in range; the cursors
// that walk the data wrap forwards and backwards.
TEST(TimeStretchEngine, SixteenBitRingAndCursors) {
    const int32_t saved = StudioBufferFrames();
    SetStretchEngineSizes(100, 8000, 1.0);
    struct Stream16 {
        int32_t next = 0;  // stream frame of the next pull
        static int16_t Left(int32_t f) { return static_cast<int16_t>(f * 13 % 65536 - 32768); }
        static int32_t Pull(void* c, int16_t* dst, int32_t position, int32_t frames) {
            auto* s = static_cast<Stream16*>(c);
            EXPECT_EQ(position, s->next);
            for (int32_t i = 0; i < frames; ++i) {
                dst[2 * i] = Left(position + i);
                dst[2 * i + 1] = static_cast<int16_t>(-(position + i));
            }
            s->next += frames;
            return 0;
        }
    } s16;
    TSPSEngine e(1);
    EngineInputRing r;
    r.pull16 = Stream16::Pull;
    r.pullContext = &s16;
    CreateInputRing(r, 1, 900, 1);
    ASSERT_EQ(r.capacity, 1000);
    EXPECT_TRUE(r.data.empty());
    ASSERT_EQ(r.data16.size(), 2u * 1000 + 1000);
    ASSERT_TRUE(PullIntoRing16(r, &e, 999, 0));
    ASSERT_TRUE(PullIntoRing16(r, &e, 1, 0));  // up to the very end: wrapped, cursor at the start
    EXPECT_EQ(r.wrapped, 1);
    EXPECT_EQ(r.writeIndex, 0);
    // Refused requests and a cursor before the start are told to the trace hook.
    static std::vector<std::string> traced;
    traced.clear();
    EngineTraceSink() = [](const char* text) { traced.emplace_back(text); };
    EXPECT_FALSE(PullIntoRing16(r, &e, 0, 0));
    EXPECT_FALSE(PullIntoRing16(r, &e, 1000, 0));
    e.source.ring = &r;
    std::vector<int16_t> got16(2 * 700);
    ReadRing16(e, got16.data(), 900, 700);  // pulls up to frame 1599; slots 900 .. 999, 0 .. 599
    EXPECT_EQ(r.framesWritten, 1600);
    std::vector<float> gotF(2 * 700);
    ReadRingFloat(e, gotF.data(), 900, 700);
    for (int32_t i = 0; i < 700; ++i) {
        ASSERT_EQ(got16[2 * i], Stream16::Left(900 + i)) << i;
        ASSERT_EQ(got16[2 * i + 1], static_cast<int16_t>(-(900 + i))) << i;
        ASSERT_EQ(gotF[2 * i], Stream16::Left(900 + i) / 32768.0f) << i;
        ASSERT_EQ(gotF[2 * i + 1], -(900 + i) / 32768.0f) << i;
    }
    // Cursors over the 16-bit data: forwards past the end to the start, backwards
    // from the start to the end, and one stepped before the start back into the ring.
    const int16_t* start = r.data16.data();
    const int16_t* c = start + 2 * 1000;
    WrapRingCursor16(&c, r);
    EXPECT_EQ(c, start);
    WrapRingCursorBack16(&c, r);
    EXPECT_EQ(c, start + 2 * 1000);
    c = start - 2;
    WrapRingCursorBack16(&c, r);
    EXPECT_EQ(c, start + 2 * 999);
    EngineTraceSink() = nullptr;
    // (The read that collects beats starts at frame 1000, after pulls that did not.)
    EXPECT_EQ(traced, (std::vector<std::string>{"RB Anforderung L", "RB Anforderung > RBSize",
                                                  "Markersaugfunktion Startpos Diskontuninität", "RB Pointer au"}));
    c = start + 10;
    WrapRingCursorBack16(&c, r);
    EXPECT_EQ(c, start + 10);

    // A float ring read into 16 bits, and its backward cursor.
    std::vector<float> stream = {0.5f, -0.5f, 0.99999f, -0.99999f, 1.5f, -1.5f, 1.0f / 65536, -1.0f / 65536};
    stream.resize(2 * 50, 0.25f);
    Stream s{&stream, 0};
    EngineInputRing f;
    f.pull = Stream::Pull;
    f.pullContext = &s;
    CreateInputRing(f, 1, 900);
    EXPECT_TRUE(f.data16.empty());
    int16_t conv[8];
    ReadInputRing(f, e, nullptr, conv, 0, 4, 1, 0, 0);
    for (int32_t v = 0; v < 8; ++v) {
        const double want = std::clamp(std::trunc(static_cast<double>(stream[v]) * 32768.0), -32768.0, 32767.0);
        EXPECT_EQ(conv[v], static_cast<int16_t>(want)) << v;
    }
    const float* fc = f.data.data();
    WrapRingCursorBackFloat(&fc, f);
    EXPECT_EQ(fc, f.data.data() + 2 * 1000);
    ReleaseInputRing(r);
    EXPECT_TRUE(r.data16.empty());
    SetStretchEngineSizes(saved, 8000, 1.0);
}

// The 16-bit mix: the due slots' values times the gain, summed and clipped to
// 16 bits; a slot that delivered all its frames, or ended before the block, is
// released; one that starts after the block is kept.
TEST(TimeStretchEngine, SixteenBitSlotMix) {
    TSPSEngine e(1);
    AllocCoreBuffers(e);
    std::vector<float> a(2 * 100), b(2 * 100), late(2 * 10, 0.1f), old(2 * 10, 0.1f);
    for (int32_t i = 0; i < 200; ++i) a[i] = 0.6f * std::sin(0.05f * i), b[i] = 0.7f;
    struct Placed {
        std::vector<float>* data;
        int32_t outStart, frames;
    };
    const Placed placed[] = {{&a, 1000, 100}, {&b, 1050, 100}, {&late, 1500, 10}, {&old, 100, 10}};
    for (const float gain : {1.0f, 0.5f}) {
        for (size_t k = 0; k < 4; ++k) {
            GrainSlot& s = e.slots[k];
            s.samples = placed[k].data->data();
            s.outStart = placed[k].outStart;
            s.outEnd = placed[k].outStart + placed[k].frames;
            s.renderLength = placed[k].frames;
            s.readIndex = 0;
            s.index = static_cast<int32_t>(k);
        }
        e.activeSlots = 4;
        std::vector<int16_t> block(2 * 200, 123);
        MixSlots16(e, block.data(), 1000, 1200, 0, 1, gain);
        for (int32_t v = 0; v < 400; ++v) {
            const int32_t frame = v / 2;
            int64_t want = 0;
            if (frame < 100) want += static_cast<int64_t>(std::trunc(double(gain == 1.0f ? a[v] : gain * a[v]) * 32768.0));
            if (frame >= 50 && frame < 150)
                want += static_cast<int64_t>(std::trunc(double(gain == 1.0f ? b[v - 100] : gain * b[v - 100]) * 32768.0));
            ASSERT_EQ(block[v], std::clamp<int64_t>(want, -32768, 32767)) << gain << " " << v;
        }
        EXPECT_EQ(e.slots[0].samples, nullptr);
        EXPECT_EQ(e.slots[1].samples, nullptr);
        EXPECT_EQ(e.slots[2].samples, late.data());
        EXPECT_EQ(e.slots[3].samples, nullptr);
        EXPECT_EQ(e.activeSlots, 1);
    }
}

TEST(TimeStretchEngine, GrainGeometryAndLastGrain) {
    struct Case {
        int32_t u;
        double f;
        int32_t grain, outAdvance, hop;
    };
    for (const Case& c : {Case{1000, 0.5, 2000, 1000, 2000}, Case{1000, 2.0, 3000, 2000, 1000},
                          Case{1000, 1.0, 2000, 1000, 1000}}) {
        int32_t g = 0, a = 0;
        GrainGeometry(c.u, c.f, 0, &g, &a);
        EXPECT_EQ(g, c.grain) << c.f;
        EXPECT_EQ(g - c.u, c.outAdvance) << c.f;
        EXPECT_EQ(a, c.hop) << c.f;
    }
    // A factor a rounding away from 1 (a float ratio over its double) gives a grain
    // held at 2^30 frames, an input hop two overlaps shorter above 1 and equal below.
    for (const double f : {1.0 + 1.5e-8, 1.0 - 1.5e-8}) {
        int32_t g = 0, a = 0;
        GrainGeometry(900, f, 0, &g, &a);
        EXPECT_EQ(g, 1 << 30) << f;
        EXPECT_EQ(a, f > 1.0 ? (1 << 30) - 1800 : 1 << 30) << f;
    }
    TSPSEngine e(1);
    AllocCoreBuffers(e);
    GrainProcess p;
    e.markerList[0] = 50000;
    // Window ends at the splice (f > 1): a marker 1000 before it moves the splice
    // to 250 before the marker.
    EXPECT_EQ(CorrectionFromMarkers(e, 51000 - 2300, 51000, 1000, 3000, p), -1250);
    EXPECT_EQ(p.markersMet, 1);
    // The last grain ends at (sourceEnd - start) x f + outputStart.
    p.start = 1000, p.sourceEnd = 11000, p.sourceLimit = kNoPosition, p.outputStart = 500;
    p.outputPosition = 20000;
    e.factors.effectiveFactor = 1.5;
    int32_t s = 0, L = 0;
    FitLastGrain(e, p, &s, &L);
    EXPECT_EQ(p.outputPosition + L, 10000 * 1.5 + 500);
    EXPECT_EQ(s, 11000 - L);
    // At factor 1 a process without an overlap takes the default one for its
    // grains but fades its segments by the overlap it has (0).
    TSPSEngine one(1);
    AllocCoreBuffers(one);
    one.source.mono = 1;
    one.source.read = [](void*, float* d, int32_t, int32_t n) { std::fill(d, d + n, 0.25f); };
    one.factors.effectiveFactor = one.factors.stretchRatio = one.factors.requestedRatio = 1.0;
    GrainProcess q;
    q.start = q.outputStart = 0, q.sourceEnd = 3000, q.overlap = 0;
    EXPECT_NE(GrainStretch(one, 0.0, 100000.0, 1, q), 0);
    EXPECT_EQ(q.overlap, 44100 / 49);
    EXPECT_EQ(one.segmentFadeOut, 0);
}

// Beat slicing: slices keep their length and move to their beat times the ratio.
TEST(TimeStretchEngine, BeatSlicingPlacesSlicesAtScaledBeats) {
    struct Case {
        std::vector<int32_t> beats;
        double ratio;
        std::vector<std::pair<int32_t, int32_t>> segments;  // (output start, length)
    };
    const std::vector<Case> cases = {
        {{10000, 20000, 30000, 40000}, 2.0, {{0, 10000}, {20000, 10000}, {40000, 10000}, {60000, 10000}}},
        {{10000, 50000, 60000}, 1.0, {{0, 10000}, {10000, 15000}, {25000, 15000}, {40000, 10000}, {50000, 10000}}},
        {{}, 1.0, {{0, 8000}}},
    };
    for (const Case& c : cases) {
        TSPSEngine e(1);
        AllocCoreBuffers(e);
        e.algorithm = 0;
        e.source.mono = 1;
        e.source.read = [](void*, float* d, int32_t, int32_t n) { std::fill(d, d + n, 0.25f); };
        for (size_t i = 0; i < c.beats.size(); ++i) e.beatList[i] = c.beats[i];
        e.factors.requestedRatio = e.factors.stretchRatio = c.ratio;
        e.mainProcess.sourceEnd = kNoPosition;
        InitProcessTable(e);
        const int32_t last = c.segments.back().first + c.segments.back().second;
        BeatSlicing(e, 0, last, 1);
        BeatSlicing(e, 0, last, 0);
        std::vector<std::pair<int32_t, int32_t>> got;
        for (const GrainSlot& s : e.slots)
            if (s.samples && s.outStart < last) got.push_back({s.outStart, s.renderLength});
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.segments) << c.beats.size();
    }
}

// Beat slicing at the marker list corrects each beat by the onset measured around
// it, also a beat within the first 1000 frames: a sound that starts 450 frames
// before its beat moves the slice back to where it starts (500 frames, in steps of
// 100), unless the corrections are off; a sound that starts 150 frames after its
// beat keeps the slice at the beat and moves its output on by the measured offset
// of 100 frames, with the corrections off as well. The detector list is taken as
// it stands (its slices are cut into pieces of 15000 frames). What the slicer cuts or cannot place goes to the trace: a first slice
// longer than the list allows (25000 frames with the detector list; the next
// slice still starts at its beat) and a slice longer than 80000 frames.
TEST(TimeStretchEngine, BeatSlicingCorrectsMarkerBeatsAndTracesOverlongSlices) {
    struct Case {
        const char* name;
        int32_t choice, correctionsOff, soundFrom;  // the sound starts soundFrom frames after each beat
        std::vector<int32_t> beats;
        double ratio;
        std::vector<std::pair<int32_t, int32_t>> segments;  // (output start, source start), the first three
        std::vector<std::string> traced;  // of the slicer's texts
    };
    const std::vector<Case> cases = {
        {"early attack", 1, 0, -450, {600, 20600, 40600}, 2.0, {{0, 0}, {200, 100}, {40200, 20100}}, {}},
        {"early attack, corrections off", 1, 1, -450, {600, 20600, 40600}, 2.0, {{0, 0}, {1200, 600}, {41200, 20600}}, {}},
        {"late attack, corrections off", 1, 1, 150, {5000, 25000, 45000}, 2.0, {{0, 0}, {10100, 5000}, {50100, 25000}}, {}},
        {"detector list", 0, 0, -450, {600, 20600, 40600}, 2.0, {{0, 0}, {1200, 600}, {16200, 15600}}, {}},
        {"first beat far", 0, 0, 150, {30000, 40000}, 1.0, {{0, 0}, {30000, 30000}, {40000, 40000}},
         {"erstes Grain Slicing zu lang noch nicht abgefangen"}},
        {"beats far apart", 0, 0, 150, {10000, 100000, 110000}, 1.0, {{0, 0}, {10000, 10000}, {25000, 25000}},
         {"BM TS Problem"}},
    };
    static std::vector<std::string> traced;
    EngineTraceSink() = [](const char* text) { traced.emplace_back(text); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        traced.clear();
        TSPSEngine e(1);
        AllocCoreBuffers(e);
        e.algorithm = 0;
        e.source.mono = 1;
        static int32_t beat, soundFrom;
        beat = c.beats[0] % 20000, soundFrom = c.soundFrom;
        // A 2850-frame sound every 20000 frames.
        e.source.read = [](void*, float* d, int32_t position, int32_t n) {
            for (int32_t i = 0; i < n; ++i) {
                const int32_t r = (position + i) % 20000 - beat - soundFrom;
                d[i] = r >= 0 && r < 2850 ? 0.5f : 0.0f;
            }
        };
        e.beatListChoice = c.choice;
        e.correctionsOff = c.correctionsOff;
        for (size_t i = 0; i < c.beats.size(); ++i) (c.choice ? e.markerList[i + 1] : e.beatList[i]) = c.beats[i];
        e.factors.requestedRatio = e.factors.stretchRatio = c.ratio;
        e.mainProcess.sourceEnd = kNoPosition;
        InitProcessTable(e);
        BeatSlicing(e, 0, 60000, 1);
        BeatSlicing(e, 0, 60000, 0);
        std::vector<std::pair<int32_t, int32_t>> got;
        for (const GrainSlot& s : e.slots)
            if (s.samples) got.push_back({s.outStart, s.srcStart});
        std::sort(got.begin(), got.end());
        ASSERT_GE(got.size(), 3u) << ::testing::PrintToString(got);
        got.resize(3);
        EXPECT_EQ(got, c.segments);
        std::vector<std::string> slicer;
        for (const std::string& t : traced)
            if (t == "erstes Grain Slicing zu lang noch nicht abgefangen" || t == "BM TS Problem" ||
                t == "Auto Pitchfaktor falsch")
                slicer.push_back(t);
        EXPECT_EQ(slicer, c.traced);
    }
    EngineTraceSink() = nullptr;
}

// Beat slicing under pitch automation: each slice takes the automated pitch over
// its length, so its rendered length is its source length x 2^(-semitones/12)
// (an octave up halves it); a frozen list leaves the pitch factor as it was, and
// the automation's start follows the slice's source start.
// An automated pitch played over many blocks: the automation reads on where the
// block before stopped, its smoothing carried from block to block. A 500 Hz sine
// under an automation that steps from 0 to +12 semitones at frame 16384, smoothed
// over 0.05 s, plays at 500 Hz before the step and at 1000 Hz in every window from
// shortly after it to the end, for each algorithm that reads the automation frame
// by frame, also at tempo 0.8 (the step heard 1.25 times later). The automation
// of a block reads on from the one before: the reader is asked for each position
// in order, none skipped.
TEST(TimeStretchEngine, AnAutomatedPitchPlaysOnSmoothlyFromBlockToBlock) {
    qortest::ScratchDir dir;
    const std::vector<float> in = SoxSamples("synth 3 sine 500 vol 0.5", dir.Path());
    struct Reader {
        int32_t next = -1;  // the position the reader expects next (-1: the first read)
        int32_t outOfOrder = 0;
        static float Read(void* c, int32_t position, bool* hasData) {
            auto* r = static_cast<Reader*>(c);
            if (r->next >= 0 && position != r->next) ++r->outOfOrder;
            r->next = position + 1;
            if (hasData) *hasData = true;
            return position < 16384 ? 0.0f : 12.0f;
        }
    };
    struct Case {
        int32_t bits;
        float tempo;
    };
    for (const Case& c : {Case{8, 1.0f}, Case{512, 1.0f}, Case{32, 1.0f}, Case{128, 1.0f}, Case{8, 0.8f}}) {
        SCOPED_TRACE(c.bits);
        SCOPED_TRACE(c.tempo);
        Stream s{&in, 0};
        Reader reader;
        TempoPitchRun run;
        run.pull = Stream::Pull;
        run.pullContext = &s;
        TempoPitchBlock b;
        b.algorithmBits = c.bits;
        b.tempo = c.tempo;
        b.options = 4;
        b.smoothingTime = 0.05f;
        b.automatedPitch = Reader::Read;
        b.automationContext = &reader;
        constexpr int kBlocks = 56;
        std::vector<float> out, block(2048);
        for (int k = 0; k < kBlocks; ++k) {
            ASSERT_EQ(RenderTempoPitch(run, b, block.data(), 2048), 2048);
            out.insert(out.end(), block.begin(), block.end());
        }
        EXPECT_EQ(reader.outOfOrder, 0);
        for (int ch = 0; ch < 2; ++ch) {
            SCOPED_TRACE(ch);
            EXPECT_NEAR(qortest::PeakHz(out, ch, 4096, 8192), 500.0, 5.0);
            // The step, read at the automation's position of each output frame
            // (the tempo's share of it), is heard that much later when stretched.
            const size_t step = static_cast<size_t>(16384 / c.tempo);
            for (size_t at = step + 12288; at + 4096 <= kBlocks * 1024; at += 2048)
                EXPECT_NEAR(qortest::PeakHz(out, ch, at, 4096), 1000.0, 10.0) << "at frame " << at;
        }
        ReleaseTempoPitchEngine(run);
    }
}

TEST(TimeStretchEngine, BeatSlicingTakesTheAutomatedPitchPerSlice) {
    struct Case {
        float semitones;
        int32_t frozen;
        double factorBefore;
        int32_t wantLength;  // rendered length of the 10000-frame slices
    };
    const Case cases[] = {{12.0f, 0, 1.0, 5000}, {-12.0f, 0, 1.0, 20000}, {7.0f, 0, 1.0, 6674},
                          {12.0f, 1, 1.25, 12500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.semitones);
        TSPSEngine e(1);
        AllocCoreBuffers(e);
        e.algorithm = 0;
        e.source.mono = 1;
        e.source.read = [](void*, float* d, int32_t, int32_t n) { std::fill(d, d + n, 0.25f); };
        for (int32_t i = 0; i < 4; ++i) e.beatList[static_cast<size_t>(i)] = 10000 * (i + 1);
        e.factors.requestedRatio = e.factors.stretchRatio = 1.0;
        e.factors.segmentPitchFactor = c.factorBefore;
        e.mainProcess.sourceEnd = kNoPosition;
        e.factors.automated = 1;
        e.automation.on = 1;
        e.automation.frozen = c.frozen;
        static float value;
        value = c.semitones;
        e.automation.readValue = [](void*, int32_t, bool* has) {
            if (has) *has = true;
            return value;
        };
        InitProcessTable(e);
        BeatSlicing(e, 0, 40000, 1);
        BeatSlicing(e, 0, 40000, 0);
        std::vector<std::pair<int32_t, int32_t>> got;
        for (const GrainSlot& s : e.slots)
            if (s.samples && s.outStart < 40000) got.push_back({s.outStart, s.renderLength});
        std::sort(got.begin(), got.end());
        ASSERT_GE(got.size(), 3u);
        for (size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(got[k].first, static_cast<int32_t>(10000 * k)) << k;
            EXPECT_NEAR(got[k].second, c.wantLength, 2) << k;
        }
        if (!c.frozen) {
            EXPECT_NEAR(e.factors.segmentPitchFactor, std::pow(2.0, -c.semitones / 12.0), 1e-3 * std::pow(2.0, -c.semitones / 12.0));
            EXPECT_GE(e.automation.start, 20000);
        } else {
            EXPECT_EQ(e.factors.segmentPitchFactor, c.factorBefore);
        }
    }
}

// Pitch automation: per-output-frame factors and the frames a block needs.
TEST(TimeStretchEngine, PitchAutomationFactors) {
    struct Case {
        float semitones;
        float entry;
    };
    for (const Case& c : {Case{12.0f, 0.5f}, Case{30.0f, 0.25f}, Case{0.0f, 1.0f}}) {
        PitchAutomation a;
        a.listMode = 1;
        a.listSize = 10000;
        static float value;
        value = c.semitones;
        a.readValue = [](void*, int32_t, bool* has) {
            *has = true;
            return value;
        };
        a.start = 1;
        int32_t frames = 0;
        double ratio = 0, semis = 0;
        ComputeAutomatedFactors(a, 1000, &frames, &ratio, &semis, 0, 1.0);
        EXPECT_FLOAT_EQ(a.list[0], c.entry) << c.semitones;
        EXPECT_FLOAT_EQ(a.list[999], c.entry) << c.semitones;
        if (c.semitones == 12.0f) {
            EXPECT_EQ(frames, 2001);
            EXPECT_DOUBLE_EQ(ratio, 2.0 + 0.5 / 1000);
        }
    }
}

// The splice lag: a shifted copy is found at its shift with curvature 0;
// unrelated noise gives a curvature near 0.83.
TEST(TimeStretchEngine, SpliceLagFindsTheShift) {
    qortest::ScratchDir dir;
    const std::vector<float> noise = SoxSamples("synth 1 whitenoise vol 0.5", dir.Path());
    std::vector<float> a(1000), b(1000), c(1000), scratch;
    for (int32_t shift : {-300, -37, 0, 120, 400}) {
        for (int32_t i = 0; i < 1000; ++i) {
            a[i] = noise[2 * (5000 + i + shift)] * 32768;
            b[i] = noise[2 * (5000 + i)] * 32768;
        }
        double curvature = 1.0;
        EXPECT_EQ(FindSpliceLag(a.data(), 1000, b.data(), 1000, 1000, 2048, 1000, 1.0, &curvature, scratch), -shift);
        EXPECT_NEAR(curvature, 0.0, 1e-6);
    }
    for (int32_t i = 0; i < 1000; ++i) c[i] = noise[2 * (20000 + i) + 1] * 32768;
    double curvature = 0.0;
    FindSpliceLag(a.data(), 1000, c.data(), 1000, 1000, 2048, 1000, 1.0, &curvature, scratch);
    EXPECT_GT(curvature, 0.6);  // about 0.83 for unrelated material
    EXPECT_LT(curvature, 1.0);
}


// The pitch-curve voice (bit 64) of an advanced pitch shifter without pitch
// automation stretches like the monophonic voice at pitch 0, value for value, and
// keeps a sox sawtooth's fundamental at the stretched length.
TEST(TimeStretchEngine, PitchCurveVoiceWithoutAutomationOnlyStretches) {
    qortest::ScratchDir dir;
    const std::vector<float> in = SoxSamples("synth 3 sawtooth 220 vol 0.4", dir.Path());
    CAdvPitchShifterEff fx;
    for (float tempo : {0.8f, 1.25f}) {
        SCOPED_TRACE(tempo);
        TempoPitchBlock b;
        b.tempo = tempo;
        b.algorithmBits = 64;
        const size_t frames = static_cast<size_t>(2 * 44100 / tempo);
        const std::vector<float> curve = Render(in, b, frames, &fx);
        b.algorithmBits = 16;
        const std::vector<float> voice = Render(in, b, frames);
        ASSERT_EQ(curve.size(), voice.size());
        for (size_t i = 0; i < curve.size(); ++i) ASSERT_EQ(curve[i], voice[i]) << "value " << i;
        EXPECT_NEAR(qortest::PeakHz(curve, 0, 8192, 32768), 220.0, 220.0 * 0.005);
        EXPECT_GT(qortest::Rms(curve, 0, 8192, frames - 16384), 0.5 * qortest::Rms(in, 0, 8192, 44100));
    }
}

namespace {
// A stereo float stream served to an effect's fill source at the position asked.
std::vector<float> g_stream;
int32_t g_streamAt = 0;  // frames
int32_t ServeStream(EffectFillContext* c) {
    int32_t at = (c->contextFlags & kFillAtStreamPosition) ? c->position : g_streamAt;
    auto* dst = static_cast<float*>(c->requestBuffer);
    const int32_t frames = c->requestLength / 8;
    for (int32_t i = 0; i < 2 * frames; ++i) {
        const size_t k = static_cast<size_t>(2 * at) + i;
        dst[i] = k < g_stream.size() ? g_stream[k] : 0.0f;
    }
    g_streamAt = at + frames;
    return 1;
}
}  // namespace

// The advanced pitch shifter with "AlgorithmType" -1 plays what the tempo-pitch
// effect with the same settings plays, value for value; with "AlgorithmType" 2
// ("Standard") too, whatever its own "algorithm".
TEST(TimeStretchEngine, AdvancedPitchShifterWithoutItsOwnAlgorithmPlaysAsTheTempoPitchEffect) {
    qortest::ScratchDir dir;
    g_stream = SoxSamples("synth 2 sine 1000 vol 0.5", dir.Path());
    InstallTempoPitchEngine();
    struct Run {
        int32_t id;
        float algorithm, type;
    };
    std::vector<float> outputs[3];
    const Run runs[3] = {{148, 1, -1}, {157, 1, -1}, {157, 5, 2}};
    for (int r = 0; r < 3; ++r) {
        CAudioEffect* fx = CreateEffect(runs[r].id, nullptr);
        ASSERT_NE(fx, nullptr);
        fx->SetParameterValue(kTpAlgorithm, runs[r].algorithm, false, true);
        if (runs[r].id == 157) fx->SetParameterValue(kApsAlgorithmType, runs[r].type, false, true);
        fx->SetParameterValue(kTpPitch, 7.0f, false, true);
        fx->SetParameterValue(kTpTempo, 0.8f, false, true);
        fx->SwitchOn(true, false, false);
        EffectPlayInfo info{kPlayPull, -1, -1, 0, 0};
        ASSERT_EQ(fx->GlobalPlayStart(&info), 0);
        g_streamAt = 0;
        FillSourceDescriptor d{0, nullptr, 0, 0, nullptr};
        std::vector<float> block(2048);
        for (int b = 0; b < 60; ++b) {
            ASSERT_EQ(fx->ProcessFromFillSource(block.data(), 8192, &d, 0, kFmtFloatStereo, kFmtFloatStereo, ServeStream),
                      0);
            outputs[r].insert(outputs[r].end(), block.begin(), block.end());
        }
        fx->GlobalPlayStop();
        fx->Release();
    }
    EXPECT_NEAR(qortest::PeakHz(outputs[1], 0, 16384, 32768), 1498.3, 1498.3 * 0.005);
    for (int r : {1, 2}) {
        ASSERT_EQ(outputs[r].size(), outputs[0].size());
        for (size_t i = 0; i < outputs[0].size(); ++i) ASSERT_EQ(outputs[r][i], outputs[0][i]) << r << " value " << i;
    }
    GetEffectHostHooks() = EffectHostHooks{};
}

namespace {
int32_t ServeStream16(EffectFillContext* c) {
    int32_t at = (c->contextFlags & kFillAtStreamPosition) ? c->position : g_streamAt;
    auto* dst = static_cast<int16_t*>(c->requestBuffer);
    const int32_t frames = c->requestLength / 4;
    for (int32_t i = 0; i < 2 * frames; ++i) {
        const size_t k = static_cast<size_t>(2 * at) + i;
        dst[i] = static_cast<int16_t>(k < g_stream.size() ? std::lround(g_stream[k] * 32768.0f) : 0);
    }
    g_streamAt = at + frames;
    return 1;
}
}  // namespace

// The tempo-pitch effect in a chain of 16-bit samples plays through a 16-bit input
// ring and the engine's 16-bit blocks what the same effect plays in a float chain
// on the same sox tone, in 16 bits (the 16-bit linear resampler takes stereo down
// to 0.98), and the tone lands 3 semitones up.
TEST(TimeStretchEngine, TheEffectInASixteenBitChainPlaysTheFloatChainsValues) {
    qortest::ScratchDir dir;
    g_stream = SoxSamples("synth 1 sine 1000 vol 0.5", dir.Path());
    InstallTempoPitchEngine();
    // "Standard" (1) and "Monophonic Voice" (4, whose pitch marks are read through
    // the 16-bit ring's cursor).
    for (const float algorithm : {1.0f, 4.0f}) {
        SCOPED_TRACE(algorithm);
        std::vector<float> outputs[2];
        for (const int sixteen : {0, 1}) {
            CAudioEffect* fx = CreateEffect(148, nullptr);
            ASSERT_NE(fx, nullptr);
            fx->SetParameterValue(kTpAlgorithm, algorithm, false, true);
            fx->SetParameterValue(kTpPitch, 3.0f, false, true);
            fx->SetParameterValue(kTpTempo, 0.8f, false, true);
            fx->SwitchOn(true, false, false);
            EffectPlayInfo info{kPlayPull, -1, -1, 0, 0};
            ASSERT_EQ(fx->GlobalPlayStart(&info), 0);
            g_streamAt = 0;
            FillSourceDescriptor d{0, nullptr, 0, 0, nullptr};
            std::vector<float> block(2048);
            std::vector<int16_t> block16(2048);
            for (int b = 0; b < 24; ++b) {
                if (sixteen) {
                    ASSERT_EQ(fx->ProcessFromFillSource(block16.data(), 4096, &d, 0, kFmtShortStereo, kFmtShortStereo,
                                                        ServeStream16),
                              0);
                    outputs[1].insert(outputs[1].end(), block16.begin(), block16.end());
                } else {
                    ASSERT_EQ(fx->ProcessFromFillSource(block.data(), 8192, &d, 0, kFmtFloatStereo, kFmtFloatStereo,
                                                        ServeStream),
                              0);
                    for (float x : block) outputs[0].push_back(x * 32768.0f);
                }
            }
            fx->GlobalPlayStop();
            fx->Release();
        }
        ASSERT_EQ(outputs[0].size(), outputs[1].size());
        double a = 0.0, b = 0.0;
        for (size_t i = 0; i < outputs[0].size(); ++i) a += outputs[0][i] * outputs[0][i], b += outputs[1][i] * outputs[1][i];
        ASSERT_GT(a, 0.0);
        const double scale = std::sqrt(b / a) < 0.99 ? 0.98 : 1.0;
        // Standard's grains are copied as read and the 16-bit stage truncates
        // twice; the voice's 16-bit grains are faded and resampled (three
        // truncations each), two of them overlapping, with no stage after them.
        const double bound = algorithm == 1.0f ? 4.0 : 3 * 2 + 1;
        for (size_t i = 0; i < outputs[0].size(); ++i)
            ASSERT_NEAR(outputs[1][i], std::trunc(outputs[0][i]) * scale, bound) << i;
        EXPECT_NEAR(qortest::PeakHz(outputs[1], 0, 8192, 16384), 1000.0 * std::pow(2.0, 3.0 / 12.0), 1189.2 * 0.01);
    }
    GetEffectHostHooks() = EffectHostHooks{};
}

namespace {
// An advanced pitch shifter whose pitch automation stands at -0.33 semitones.
struct ConstantCurveShifter : CAdvPitchShifterEff {
    float GetAutomatedValue(AutomationRequest* q) override {
        if (q) q->flags = 0;
        return -0.33f;
    }
};
}  // namespace

// The pitch-curve voice follows the automation all the way: a 450 Hz sine under
// -0.33 semitones plays at 450 x 2^(-0.33/12) Hz in every tenth of a second over
// four seconds, the input ring of 90000 frames refilled twice over.
TEST(TimeStretchEngine, PitchCurveVoiceHoldsTheAutomatedPitchThroughout) {
    qortest::ScratchDir dir;
    const std::vector<float> in = SoxSamples("synth 4 sine 450 vol 0.5", dir.Path());
    ConstantCurveShifter fx;
    TempoPitchBlock b;
    b.tempo = 1.0f;
    b.pitch = 0.0f;
    b.algorithmBits = 64;
    const size_t frames = 4 * 44100 - 8192;
    const std::vector<float> out = Render(in, b, frames, &fx);
    const double want = 450.0 * std::pow(2.0, -0.33 / 12.0);
    for (size_t a = 8192; a + 8192 <= frames; a += 4410) {
        EXPECT_NEAR(qortest::PeakHz(out, 0, a, 8192), want, want * 0.005) << "at frame " << a;
        EXPECT_GT(qortest::Rms(out, 0, a, 4410), 0.5 * qortest::Rms(in, 0, a, 4410)) << "at frame " << a;
    }
}

// The process table: the first free record (none when all 20 are in use), whether
// any ended, the restart and end-flag resets, the open-ended records' new ends
// (the given output end kept when within 2 frames), the furthest output and the
// pending output end.
TEST(TimeStretchEngine, ProcessTableOperations) {
    TSPSEngine e(1);
    e.mainProcess.start = 100, e.mainProcess.sourceEnd = 5000, e.mainProcess.outputEnd = 7000;
    InitProcessTable(e);
    EXPECT_EQ(PendingOutputEnd(e), 7000);
    for (GrainProcess& p : e.processes) p.inUse = 0;
    EXPECT_EQ(FindFreeProcess(e), 0);
    for (int32_t n : {0, 1, 2}) e.processes[n].inUse = 1;
    EXPECT_EQ(FindFreeProcess(e), 3);
    // The conditions the engine handles itself go to its trace hook (which
    // discards them unless a sink is installed): the last free record, a grain
    // that starts past the source, a fade longer than its segment.
    static std::vector<std::string> traced;
    traced.clear();
    EngineTraceSink() = [](const char* text) { traced.emplace_back(text); };
    for (GrainProcess& p : e.processes) p.inUse = 1;
    e.processes[kProcessCount - 1].inUse = 0;
    EXPECT_EQ(FindFreeProcess(e), kProcessCount - 1);
    GrainProcess grains;
    grains.sourceEnd = 1000;
    e.source.sourceLength = 1000;
    EXPECT_EQ(RenderSegment(e, 2000, 0, 100, grains, 1, 0, 0), 1);
    EXPECT_EQ(e.activeSlots, 0);
    e.segmentFadeIn = 300, e.segmentFadeOut = 0;
    EXPECT_EQ(RenderSegment(e, 0, 0, 100, grains, 1, 0, 0), 1);
    EXPECT_EQ(e.activeSlots, 1);
    EXPECT_EQ(e.slots[0].fadeIn, 100);
    EngineTraceSink() = nullptr;
    EXPECT_EQ(traced, (std::vector<std::string>{"19 Prozesse reichen nicht", "Problem Grainlänge",
                                                  "Grainlänge FadeIn geht schief"}));
    ReleaseAllSlots(e);
    for (GrainProcess& p : e.processes) p.inUse = 1;
    EXPECT_EQ(FindFreeProcess(e), -999);
    EXPECT_FALSE(AnyProcessEnded(e));
    e.processes[7].ended = 1;
    e.processes[4].tailDone = e.processes[4].endFitted = 1;
    EXPECT_TRUE(AnyProcessEnded(e));
    ResetProcessFlags(e, true);
    for (const GrainProcess& p : e.processes) EXPECT_TRUE(p.restart == 1 && p.tailDone == 0 && p.endFitted == 0);
    EXPECT_TRUE(AnyProcessEnded(e));
    ResetProcessFlags(e, false);
    EXPECT_FALSE(AnyProcessEnded(e));
    struct Case {
        int32_t sourceEnd;
        double ratio;
        int32_t given, want;
    };
    for (const Case& c : {Case{10000, 1.5, 15001, 15001}, Case{10000, 1.5, 15003, 15000}, Case{8000, 0.5, 100, 4000}}) {
        e.processes[2].openEnded = 1;
        e.processes[3].openEnded = 0;
        e.processes[3].sourceEnd = 5000;
        UpdateProcessEnds(e, c.sourceEnd, c.sourceEnd + 10, c.ratio, c.given);
        EXPECT_EQ(e.processes[2].sourceEnd, c.sourceEnd);
        EXPECT_EQ(e.processes[2].sourceLimit, c.sourceEnd + 10);
        EXPECT_EQ(e.processes[2].outputEnd, c.want) << c.given;
        EXPECT_EQ(e.processes[3].sourceEnd, 5000);
    }
    EXPECT_EQ(MaxProcessOutput(e), 0);
    e.processes[5].outputPosition = 1234, e.processes[9].outputPosition = 999;
    EXPECT_EQ(MaxProcessOutput(e), 1234);
    ClearProcessTable(e);
    for (const GrainProcess& p : e.processes) EXPECT_TRUE(p.inUse == 0 && p.outputPosition == 0 && p.sourceEnd == 0);
}

// A caller that exchanges 16-bit samples gets, block by block, the values a float
// caller gets on the same source, in 16 bits. From a sample reader the segments
// are floats and only the block is 16-bit; from the input ring of a 16-bit chain
// every segment is read, faded, run through the phase vocoder, resampled and
// mixed in 16 bits. Each of those steps truncates once (a segment's resampling
// twice, taking stereo to 0.98), so a value may fall short of the float run's by
// one per truncating step of every segment that overlaps there, and by the
// resample stage's own truncations (stereo again times 0.98).
TEST(TimeStretchEngine, SixteenBitRunGivesTheFloatRunsValues) {
    struct Case {
        int32_t mono, kind, algorithm, ring;
        double pitchFactor;
        // Truncating steps of a segment, segments overlapping at most, steps of the
        // resample stage; whether the segments and the stage take stereo to 0.98.
        int32_t segmentSteps, overlapping, stageSteps;
        bool segmentScaled, stageScaled;
    };
    const Case cases[] = {
        {1, 0, 1, 0, 1.189207, 1, 2, 1, false, false}, {0, 0, 1, 0, 1.189207, 1, 2, 2, false, true},
        {0, 24, 1, 0, 1.189207, 1, 2, 1, false, false}, {0, 0, 1, 0, 1.0, 1, 2, 0, false, false},
        // 16-bit segments from the ring: Standard's grains and fades before the
        // 16-bit stage, Smooth's vocoder frames (six overlap), the voice's grains
        // resampled one by one.
        {0, 0, 1, 1, 1.189207, 1, 2, 2, false, true}, {0, 0, 2, 1, 1.0, 2, 6, 0, false, false},
        {0, 0, 3, 1, 1.189207, 3, 2, 0, true, false}};
    constexpr int32_t kBlock = 2048, kBlocks = 5;
    InstallPolyphaseStreamConverter();  // as the program's start-up does
    // A 440 Hz sine on 16-bit values (the right channel inverted), so that both
    // runs read the same numbers.
    struct RingSource {
        static int32_t Pull(void*, float* d, int32_t at, int32_t n) {
            for (int32_t i = 0; i < n; ++i) d[2 * i + 1] = -(d[2 * i] = Value(at + i) / 32768.0f);
            return 0;
        }
        static int32_t Pull16(void*, int16_t* d, int32_t at, int32_t n) {
            for (int32_t i = 0; i < n; ++i) d[2 * i + 1] = static_cast<int16_t>(-(d[2 * i] = Value(at + i)));
            return 0;
        }
        static int16_t Value(int32_t at) {
            return static_cast<int16_t>(std::trunc(16000.0 * std::sin(2.0 * M_PI * 440.0 * at / 44100.0)));
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mono) + " " + std::to_string(c.kind) + " " + std::to_string(c.algorithm) + " " +
                     std::to_string(c.ring) + " " + std::to_string(c.pitchFactor));
        const int32_t ch = c.mono ? 1 : 2;
        std::vector<float> runs[2];
        for (const int32_t sixteen : {0, 1}) {
            TSPSEngine e(1);
            TSPSParams p;
            p.methodType = c.algorithm == 2 ? 2 : c.algorithm == 3 ? 4 : 1;
            p.requestedRatio = 1.25;
            p.sampleRate = 44100;
            e.sixteenBitMode = sixteen;
            e.algorithm = c.algorithm;
            e.analysisKind = c.algorithm == 3 ? 2 : 0;
            e.fadeShape = c.algorithm == 1 ? 0 : 1;
            e.source.mono = c.mono;
            e.source.sixteenBitDestination = sixteen;
            EngineInputRing ring;
            if (c.ring) {
                // The ring holds stereo frames; a mono engine reads their left channel.
                ring.pull = RingSource::Pull;
                ring.pull16 = RingSource::Pull16;
                CreateInputRing(ring, 1, 40000, sixteen);
                e.source.sourceKind = 1;
                e.source.ring = &ring;
                e.source.sixteenBit = sixteen;
            } else {
                e.source.read = c.mono ? [](void*, float* d, int32_t at, int32_t n) {
                    for (int32_t i = 0; i < n; ++i) d[i] = RingSource::Value(at + i) / 32768.0f;
                }
                                       : [](void*, float* d, int32_t at, int32_t n) {
                    for (int32_t i = 0; i < n; ++i) d[2 * i + 1] = -(d[2 * i] = RingSource::Value(at + i) / 32768.0f);
                };
            }
            e.resampleFactor = e.requestedFactor = e.factors.segmentPitchFactor = c.pitchFactor;
            p.resampleKind = p.resampleKind16 = e.resampleKind = e.resampleKind16 = c.kind;
            SetUpFromParams(e, p);
            ASSERT_EQ(e.resampleKind16, c.kind);
            EXPECT_EQ(e.setUpValue, 1);
            AllocCoreBuffers(e);
            std::vector<float> f(static_cast<size_t>(4 * kBlock * ch));
            std::vector<int16_t> s(f.size());
            for (int32_t b = 0; b < kBlocks; ++b) {
                if (sixteen) {
                    ProcessCoreBlock(e, nullptr, s.data(), kBlock, 4 * kBlock + 10);
                    for (int32_t i = 0; i < kBlock * ch; ++i) runs[1].push_back(s[static_cast<size_t>(i)]);
                } else {
                    ProcessCoreBlock(e, f.data(), nullptr, kBlock, 4 * kBlock + 10);
                    for (int32_t i = 0; i < kBlock * ch; ++i) runs[0].push_back(f[static_cast<size_t>(i)]);
                }
                // The waiting segments are of the source's format only.
                int32_t floats = 0, shorts = 0;
                for (const GrainSlot& g : e.slots) floats += g.samples != nullptr, shorts += g.samples16 != nullptr;
                EXPECT_EQ(floats > 0, !(c.ring && sixteen) && e.activeSlots > 0) << b;
                EXPECT_EQ(shorts > 0, c.ring && sixteen && e.activeSlots > 0) << b;
            }
            EXPECT_EQ(e.sixteenBitMode ? e.fifo.size() : e.fifo16.size(), 0u);
            ReleaseInputRing(ring);
        }
        ASSERT_EQ(runs[0].size(), runs[1].size());
        // A voice grain is resampled only when its pitch factor is not 1 (the
        // grains before the first pitch marks are not), so where segments overlap
        // the value lies between the float run's and 0.98 of it.
        const double scale = c.stageScaled ? 0.98 : 1.0;
        const double low = c.segmentScaled ? 0.98 : 1.0;
        const double bound = c.segmentSteps * c.overlapping + c.stageSteps + 1;
        double energy = 0.0, floatEnergy = 0.0;
        for (size_t i = 0; i < runs[0].size(); ++i) {
            const double x = std::clamp(std::trunc(runs[0][i] * 32768.0), -32768.0, 32767.0) * scale;
            ASSERT_GE(runs[1][i], std::min(x, low * x) - bound) << i;
            ASSERT_LE(runs[1][i], std::max(x, low * x) + bound) << i;
            energy += static_cast<double>(runs[1][i]) * runs[1][i];
            floatEnergy += x * x;
        }
        // The sine comes through (not a silent run): its RMS near 16000 / sqrt 2,
        // within 0.98 of the float run's.
        EXPECT_GT(std::sqrt(energy / runs[1].size()), 5000.0);
        EXPECT_NEAR(std::sqrt(energy / floatEnergy), 1.0, 0.021);
    }
}

// The 16-bit fades on a segment of constant values, against the fade formulas:
// stereo linear in 16.16 fixed point, raised cosine and curvature (1.5 kept to 1)
// truncated; mono always the fixed-point linear ramp of steps 65536 / m.
TEST(TimeStretchEngine, SixteenBitSegmentFades) {
    constexpr int32_t L = 100, m = 10, c = 20, l = L - c;
    for (const int32_t mono : {0, 1})
        for (const int32_t shape : {0, 1, 2}) {
            SCOPED_TRACE(std::to_string(mono) + " " + std::to_string(shape));
            const int32_t ch = mono ? 1 : 2;
            TSPSEngine e(1);
            e.fadeShape = shape;
            e.currentCurvature = 1.5;
            e.nextCurvature = 0.5;
            std::vector<int16_t> x(static_cast<size_t>(L * ch));
            for (int32_t v = 0; v < L; ++v)
                for (int32_t k = 0; k < ch; ++k) x[static_cast<size_t>(ch * v + k)] = k ? -20001 : 20001;
            FadeSegment16(e, x.data(), L, m, c, mono, 0);
            for (int32_t v = 0; v < L; ++v)
                for (int32_t k = 0; k < ch; ++k) {
                    const int32_t s = k ? -20001 : 20001;
                    double want = s;
                    if (mono) {
                        if (v < m) want = static_cast<double>((static_cast<int64_t>(s) * (v * (65536 / m))) >> 16);
                        else if (v >= l)
                            want = static_cast<double>((static_cast<int64_t>(s) * (65536 - (v - l + 1) * (65536 / c))) >> 16);
                    } else if (v < m || v >= l) {
                        const bool in = v < m;
                        double g = 1.0;
                        if (shape == 0) {
                            g = in ? static_cast<double>(v) / m : static_cast<double>(L - v) / c;
                            want = static_cast<double>((static_cast<int64_t>(s) * static_cast<int64_t>(g * 65536.0)) >> 16);
                            ASSERT_EQ(x[static_cast<size_t>(ch * v + k)], want) << v << " " << k;
                            continue;
                        }
                        if (shape == 1)
                            g = in ? (1 - std::cos(6.283185307 * v / (2.0 * m - 1))) / 2
                                   : (1 - std::cos(6.283185307 * (L - v) / (2.0 * c - 1))) / 2;
                        else {
                            const double t = in ? static_cast<double>(v) / m : static_cast<double>(c - (v - l)) / c;
                            g = t * ((in ? 1.0 : 0.5) * (1 - t) + 1);
                        }
                        want = std::trunc(s * g);
                    }
                    ASSERT_EQ(x[static_cast<size_t>(ch * v + k)], want) << v << " " << k;
                }
            // The curvature passes on only where the curvature shape ran.
            EXPECT_EQ(e.currentCurvature, !mono && shape == 2 ? 0.5 : 1.5);
        }
}

// A stretch by a tiny factor (a 120 BPM bar put on a 119.5 BPM bar: 1.0042) with
// the Standard grains. The overlap for that ratio is 1000 frames, and a grain is
// 2u - (u + u f / (1 - f)) = 241000 frames long with a source hop of 239000: the
// first 240000 output frames are the source copied unchanged, and the whole
// stretch is made at the splice, where the output gets 1000 frames (plus the
// splice lag, within half an overlap) ahead of the source. So clicks inside a
// grain keep their source places instead of drifting by f - 1 per frame.
TEST(TimeStretchEngine, ATinyStretchCopiesTheSourceUpToTheSplice) {
    qortest::ScratchDir dir;
    const std::vector<float> in = SoxSamples("synth 0.01 sine 1000 vol 0.5 pad 0 0.24 repeat 23", dir.Path());
    const double f = 120.0 / 119.5, u = 1000.0;
    const double g = std::trunc(2 * u) - (u + u * f / (1 - f));
    const double hop = std::trunc(std::trunc(g) - 2 * u);
    ASSERT_EQ(std::trunc(g), 241000.0);
    EXPECT_NEAR((std::trunc(g) - u) / hop, f, 1e-5);
    TempoPitchBlock b;
    b.algorithmBits = 8;
    b.tempo = static_cast<float>(1.0 / f);
    const size_t frames = static_cast<size_t>(in.size() / 2 * f);
    const std::vector<float> out = Render(in, b, frames);
    // Up to the splice's search window (2u + 300 before the grain's end) every value
    // is the source's.
    const size_t copied = static_cast<size_t>(std::trunc(g) - u - (2 * u + 300));
    double worst = 0.0;
    for (size_t i = 0; i < 2 * copied; ++i) worst = std::max(worst, static_cast<double>(std::fabs(out[i] - in[i])));
    EXPECT_LT(worst, 1e-6);
    auto onsets = [](const std::vector<float>& v) {
        std::vector<int64_t> o;
        for (size_t t = 1; t < v.size() / 2; ++t)
            if (std::fabs(v[2 * t]) > 0.05f && (o.empty() || static_cast<int64_t>(t) > o.back() + 5000))
                o.push_back(static_cast<int64_t>(t));
        return o;
    };
    const std::vector<int64_t> a = onsets(in), c = onsets(out);
    ASSERT_EQ(a.size(), 24u);
    ASSERT_EQ(c.size(), a.size());
    int64_t after = -1;  // the shift of the clicks past the splice
    for (size_t k = 0; k < a.size(); ++k) {
        if (c[k] < static_cast<int64_t>(copied)) {
            EXPECT_EQ(c[k], a[k]) << k;  // 0.0042 x a[k] early against a scaled place
        } else {
            if (after < 0) after = c[k] - a[k];
            EXPECT_EQ(c[k] - a[k], after) << k;
        }
    }
    EXPECT_NEAR(static_cast<double>(after), std::trunc(g) - u - hop, u / 2);
}

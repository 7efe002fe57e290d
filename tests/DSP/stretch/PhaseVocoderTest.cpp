// The "Smooth" algorithm (the phase vocoder): its sizes and hops by quality, a
// sox sine stretched through the real-time render keeping each channel's
// frequency and taking the asked length, the tail of a short source, and the
// phase advance of a steady sine at factor 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "DSP/fft/FftServices.h"
#include "DSP/stretch/TSPSEngine.h"
#include "DSP/stretch/TempoPitchRender.h"
#include "StretchMeasure.h"
#include "TestSupport.h"

namespace pvoc_test {

std::vector<float> SoxSamples(const std::string& args, const std::string& dir) {
    const std::string wav = dir + "/in.wav", raw = dir + "/in.raw";
    EXPECT_EQ(qortest::Shell("sox -n -r 44100 -c 2 -b 16 '" + wav + "' " + args + " 2>&1 && sox '" + wav +
                             "' -t f32 '" + raw + "' 2>&1; echo $?"),
              "0\n");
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


}  // namespace pvoc_test



TEST(PhaseVocoder, SizesAndHopsByQuality) {
    struct Case {
        int32_t quality;
        double factor;
        int32_t n, window, outHop, inHop;
    };
    for (const Case& c : {Case{4, 2.0, 2048, 4095, 682, 341}, Case{0, 100.0, 256, 511, 36, 1},
                          Case{3, 1.0, 1024, 2047, 341, 341}, Case{5, 1.5, 4096, 8191, 2048, 1365},
                          Case{1, 0.5, 512, 1023, 146, 292}}) {
        PvocState v;
        v.quality = c.quality;
        v.factor = c.factor;
        PvocSetUpWindows(v);
        EXPECT_EQ(v.fftSize, c.n) << c.quality;
        EXPECT_EQ(v.windowLength, c.window) << c.quality;
        EXPECT_EQ(v.outputHopInt, c.outHop) << c.quality;
        EXPECT_EQ(v.inputHopInt, c.inHop) << c.quality << " " << c.factor;
        EXPECT_EQ(v.halfWindow, c.n - 1);
    }
    // Another quality keeps the previous size.
    int32_t n = 777, ov = 9;
    PvocSizeOfQuality(7, &n, &ov);
    EXPECT_EQ(n, 777);
    EXPECT_EQ(ov, 9);
}

// A stereo sox sine (1 kHz left, 1.5 kHz right) at tempo 1/1.5 and 1.25 keeps
// both frequencies on every stretch of output, and the stream's length comes out
// stretched.
TEST(PhaseVocoder, SmoothStretchKeepsEachChannelsFrequency) {
    qortest::ScratchDir dir;
    const std::vector<float> in =
        pvoc_test::SoxSamples("synth 3 sine 1000 sine 1500 vol 0.5", dir.Path());
    ASSERT_EQ(in.size(), 2u * 3 * 44100);
    for (float tempo : {1.0f / 1.5f, 1.25f}) {
        for (int smooth : {2, 3, 4}) {
            TempoPitchBlock b;
            b.algorithmBits = 512;
            b.tempo = tempo;
            b.smooth = smooth;
            pvoc_test::Stream s{&in, 0};
            TempoPitchRun run;
            run.pull = pvoc_test::Stream::Pull;
            run.pullContext = &s;
            const size_t frames = static_cast<size_t>(2.5 * 44100 / tempo);
            std::vector<float> out, block(2048);
            while (out.size() < 2 * frames) {
                ASSERT_EQ(RenderTempoPitch(run, b, block.data(), 2048), 2048) << tempo << " " << smooth;
                out.insert(out.end(), block.begin(), block.end());
            }
            ReleaseTempoPitchEngine(run);
            {
                double a = 0;
                for (size_t i = 8192; i < frames - 8192; ++i) a += double(out[2 * i]) * out[2 * i];
                // The level of the input (0.5 / sqrt 2) within 10 %.
                EXPECT_NEAR(std::sqrt(a / static_cast<double>(frames - 16384)), 0.3536, 0.036) << tempo << " " << smooth;
            }
            for (size_t from = 8192; from + 8192 < frames; from += 8192) {
                EXPECT_NEAR(qortest::PeakHz(out, 0, from, 8192), 1000.0, 5.0) << tempo << " " << smooth << " " << from;
                EXPECT_NEAR(qortest::PeakHz(out, 1, from, 8192), 1500.0, 7.5) << tempo << " " << smooth << " " << from;
            }
        }
    }
}

namespace pvoc_test {

// A stereo source in memory for the engine's reader (zeros outside it).
struct MemorySource {
    std::vector<float> v;
    static void Read(void* c, float* dst, int32_t position, int32_t frames) {
        const auto* m = static_cast<const MemorySource*>(c);
        for (int32_t i = 0; i < 2 * frames; ++i) {
            const int64_t at = 2 * static_cast<int64_t>(position) + i;
            dst[i] = at >= 0 && at < static_cast<int64_t>(m->v.size()) ? m->v[static_cast<size_t>(at)] : 0.0f;
        }
    }
};

}  // namespace pvoc_test

// A source of 1000 frames (shorter than a window of 2047) at ratio 0.8: the only
// segment is the tail [200, 1000) at output 0, faded in over its first 224 frames
// and then the source as read; nothing follows it.
TEST(PhaseVocoder, ASourceShorterThanAWindowGivesOnlyTheTail) {
    pvoc_test::MemorySource m;
    for (int32_t i = 0; i < 1000; ++i) {
        m.v.push_back(0.5f * std::sin(0.05f * static_cast<float>(i)));
        m.v.push_back(0.25f * std::cos(0.03f * static_cast<float>(i)));
    }
    TSPSEngine e(1);
    e.algorithm = 2;
    e.pvoc.quality = 3;
    e.factors.stretchRatio = e.factors.effectiveFactor = 0.8;
    e.source.read = pvoc_test::MemorySource::Read;
    e.source.readContext = &m;
    e.source.sourceLength = 1000;
    e.mainProcess.start = e.mainProcess.outputStart = 0;
    e.mainProcess.sourceEnd = 1000;
    std::vector<float> out(2 * 4096, 1.0f);
    EXPECT_EQ(StretchBlock(e, out.data(), 4096, 1), 1);
    EXPECT_EQ(e.processes[1].segmentsRendered, 1);
    EXPECT_EQ(e.processes[1].tailDone, 1);
    EXPECT_EQ(e.endReached, 1);
    for (int32_t k = 0; k < 4096; ++k)
        for (int c = 0; c < 2; ++c) {
            const size_t i = static_cast<size_t>(2 * k + c);
            if (k >= 800) ASSERT_EQ(out[i], 0.0f) << k;
            else if (k > 223) ASSERT_EQ(out[i], m.v[static_cast<size_t>(2 * (200 + k) + c)]) << k;
            else ASSERT_LE(std::fabs(out[i]), std::fabs(m.v[static_cast<size_t>(2 * (200 + k) + c)]) + 1e-6f) << k;
        }
}

// At factor 1 the output hop equals the input hop, and a steady sine's phase
// advances by the same amount in every synthesised frame, the amount the analysis
// measured.
TEST(PhaseVocoder, AtFactorOneASteadySineKeepsItsPhaseAdvance) {
    PvocState v;
    v.quality = 3;
    v.factor = 1.0;
    PvocSetUpWindows(v);
    ASSERT_EQ(v.inputHopInt, v.outputHopInt);
    const int32_t N = v.fftSize, W = v.windowLength, D = v.inputHopInt;
    const double w = 2 * M_PI * 1234.5 / 44100;
    const int32_t bin = static_cast<int32_t>(std::lround(1234.5 * N / 44100));
    const float d = static_cast<float>(6.28318 * v.outputHop / 44100.0);
    std::vector<float> seg(2 * static_cast<size_t>(W));
    std::vector<double> advances;
    float lastSynth = 0.0f, lastAnalysis = 0.0f;
    for (int32_t frame = 0; frame < 12; ++frame) {
        const int32_t src = frame * D;
        for (int32_t k = 0; k < W; ++k) seg[2 * k] = seg[2 * k + 1] = static_cast<float>(0.5 * std::sin(w * (src + k)));
        PvocFrame(v, seg.data(), W, 0, src, src);
        const float synth = v.synthesisPhase[0][static_cast<size_t>(bin)];
        const float analysis = v.analysisPhase[0][static_cast<size_t>(bin)];
        if (frame > 0) {
            double a = analysis - lastAnalysis;
            while (a > M_PI) a -= 2 * M_PI;
            while (a < -M_PI) a += 2 * M_PI;
            // The synthesis phase is kept within a turn: compare advances modulo 2 pi.
            double s = d * (synth - lastSynth);
            while (s > M_PI) s -= 2 * M_PI;
            while (s < -M_PI) s += 2 * M_PI;
            EXPECT_NEAR(s, a, 1e-3) << frame;
            advances.push_back(s);
        }
        lastSynth = synth, lastAnalysis = analysis;
    }
    for (double a : advances) EXPECT_NEAR(a, advances.front(), 1e-3);
    // Left and right carry the same sine and get the same phases.
    EXPECT_EQ(v.synthesisPhase[0], v.synthesisPhase[1]);
}

// A tempo moved while the effect plays (within one tempo class, so the engine is
// not rebuilt) moves the vocoder's input hop with it, and the sine keeps its pitch.
TEST(PhaseVocoder, ATempoMovedWhilePlayingMovesTheInputHop) {
    qortest::ScratchDir dir;
    const std::vector<float> in = pvoc_test::SoxSamples("synth 4 sine 1000 sine 1500 vol 0.5", dir.Path());
    TempoPitchBlock b;
    b.algorithmBits = 512;
    b.smooth = 3;
    pvoc_test::Stream s{&in, 0};
    TempoPitchRun run;
    run.pull = pvoc_test::Stream::Pull;
    run.pullContext = &s;
    std::vector<float> out, block(2048);
    for (float tempo : {1.0f / 1.5f, 1.25f}) {
        b.tempo = tempo;
        out.clear();
        for (int i = 0; i < 40; ++i) {
            ASSERT_EQ(RenderTempoPitch(run, b, block.data(), 2048), 2048);
            out.insert(out.end(), block.begin(), block.end());
        }
        ASSERT_TRUE(run.engine);
        EXPECT_EQ(run.engine->pvoc.inputHopInt, static_cast<int32_t>(2048 / (6 * (1.0 / tempo)))) << tempo;
        EXPECT_NEAR(qortest::PeakHz(out, 0, 16384, 16384), 1000.0, 5.0) << tempo;
    }
    ReleaseTempoPitchEngine(run);
}

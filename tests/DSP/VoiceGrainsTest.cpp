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

#include "DSP/FftServices.h"
#include "DSP/stretch/TSPSEngine.h"
#include "DSP/stretch/TempoPitchRender.h"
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

// The fundamental of channel 0 over n frames from `from`: the lag of the
// largest normalised autocorrelation between 40 and 1000 Hz, refined by a parabola.
double Fundamental(const std::vector<float>& v, size_t from, int32_t n) {
    const int32_t lo = 44100 / 1000, hi = 44100 / 40;
    std::vector<double> r(static_cast<size_t>(hi) + 2, 0.0);
    for (int32_t lag = lo - 1; lag <= hi + 1; ++lag) {
        double xy = 0, xx = 0, yy = 0;
        for (int32_t i = 0; i < n; ++i) {
            const double x = v[2 * (from + i)], y = v[2 * (from + i + lag)];
            xy += x * y, xx += x * x, yy += y * y;
        }
        r[static_cast<size_t>(lag)] = xy / std::sqrt(xx * yy + 1e-30);
    }
    // The first lag whose correlation is within 5 % of the best: the period, not a multiple.
    const double best = *std::max_element(r.begin() + lo, r.begin() + hi);
    int32_t k = lo;
    while (k < hi && !(r[k] >= 0.95 * best && r[k] >= r[k - 1] && r[k] >= r[k + 1])) ++k;
    const double a = r[k - 1], b = r[k], c = r[k + 1];
    const double den = a - 2 * b + c;
    return 44100.0 / (k + (den != 0 ? 0.5 * (a - c) / den : 0.0));
}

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
                EXPECT_NEAR(voice_test::Fundamental(out, from, 4096), hz, 0.015 * hz)
                    << tempo << " " << pitch << " " << from;
        }
    }
}

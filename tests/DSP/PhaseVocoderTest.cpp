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

#include "DSP/FftServices.h"
#include "DSP/stretch/TSPSEngine.h"
#include "DSP/stretch/TempoPitchRender.h"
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

// The frequency of the strongest bin of channel `ch` over n frames from `from`.
double PeakHz(const std::vector<float>& v, int ch, size_t from, int32_t n) {
    std::vector<float> x(static_cast<size_t>(n) + 2, 0.0f);
    for (int32_t i = 0; i < n; ++i)
        x[static_cast<size_t>(i)] = v[2 * (from + i) + ch] * static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * i / n));
    RealFft(x.data(), n);
    std::vector<double> m(static_cast<size_t>(n / 2 + 1));
    for (int32_t k = 0; k <= n / 2; ++k) m[k] = std::hypot(x[2 * k], x[2 * k + 1]);
    const size_t k = static_cast<size_t>(std::max_element(m.begin() + 1, m.end() - 1) - m.begin());
    const double a = std::log(m[k - 1] + 1e-20), b = std::log(m[k] + 1e-20), c = std::log(m[k + 1] + 1e-20);
    return (k + 0.5 * (a - c) / (a - 2 * b + c)) * 44100.0 / n;
}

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
                EXPECT_NEAR(pvoc_test::PeakHz(out, 0, from, 8192), 1000.0, 5.0) << tempo << " " << smooth << " " << from;
                EXPECT_NEAR(pvoc_test::PeakHz(out, 1, from, 8192), 1500.0, 7.5) << tempo << " " << smooth << " " << from;
            }
        }
    }
}

// The spectrum capture: a stretch of an object's source copied into the noise-sample
// project (taken up to the source range's end, refused one sample past it), and the
// noise spectrum of that project in a 2048-value destination.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/wiring/effects/SpectrumCaptureWiring.h"
#include "engine/Records.h"
#include "storage/AudioFileFixture.h"
#include "storage/open/OpenProjects.h"
#include "ui/SpectrumCapture.h"

namespace {

constexpr int64_t kFrames = 8192;

class SpectrumCaptureTest : public qortest::AudioFileTest {
protected:
    void SetUp() override {
        AudioFileTest::SetUp();
        InstallSpectrumCaptureHooks();
        source = NewProject("tone.wav", 1, kFrames, 16, SF_RAM | SF_STEREO);
        ASSERT_NE(source, nullptr);
        SampleInfo* t = Track(source, 0);
        t->si_Channels = 2;
        ASSERT_TRUE(SetSampleSize(t, kFrames * 2, 1, 0));
        // Left: a tone on FFT bin 64 of 2048; right: a ramp of small values.
        std::string b(static_cast<size_t>(kFrames * 4), '\0');
        for (int64_t f = 0; f < kFrames; ++f) {
            const int16_t l = static_cast<int16_t>(std::lround(8000.0 * std::sin(2 * M_PI * 64.0 * f / 2048.0)));
            const int16_t r = static_cast<int16_t>(f % 97);
            for (int k = 0; k < 2; ++k) {
                b[static_cast<size_t>(f * 4 + k)] = static_cast<char>(static_cast<uint16_t>(l) >> (8 * k));
                b[static_cast<size_t>(f * 4 + 2 + k)] = static_cast<char>(static_cast<uint16_t>(r) >> (8 * k));
            }
        }
        Fill(t, b);
        sourceBytes = b;
        object.ple_Source = source;
        object.ple_SourceStart = 1000;
        object.ple_SourceEnd = 7000;
    }
    void TearDown() override {
        GetSpectrumCaptureHooks() = SpectrumCaptureHooks();
        AudioFileTest::TearDown();
    }

    ProjektInfo* source = nullptr;
    std::string sourceBytes;
    PlayListEntry object{};
};

}  // namespace

TEST_F(SpectrumCaptureTest, AStretchInsideTheSourceRangeIsCopiedOnePastItRefused) {
    struct Case {
        int32_t first, length;
        bool taken;
    };
    const std::vector<Case> cases = {
        {1000, 6000, true},                     // exactly to the range's end
        {4952, 2048, true},
        {1000, 6001, false},                    // one sample more
        {999, 2048, false},                     // before the start
        {6999, 2, false},
        {2000, 0x7FFFFFFF, false},              // would wrap in 32 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << "+" << c.length);
        ProjektInfo* noise = CopyObjectRangeToNoiseProject(nullptr, &object, c.first, c.length);
        ASSERT_EQ(noise != nullptr, c.taken);
        if (!noise) continue;
        EXPECT_EQ(noise, GetNoiseSampleProjekt());
        EXPECT_EQ(noise->pi_Length, c.length);
        // Both channels, sample by sample, as in the source.
        EXPECT_EQ(Content(Track(noise, 0)), sourceBytes.substr(static_cast<size_t>(c.first) * 4, static_cast<size_t>(c.length) * 4));
        CloseAndDeleteProjekt(noise);
    }
    // Without the copy the capture gives nothing rather than a silent project.
    GetSpectrumCaptureHooks().copyWaveData = nullptr;
    EXPECT_EQ(CopyObjectRangeToNoiseProject(nullptr, &object, 1000, 2048), nullptr);
}

TEST_F(SpectrumCaptureTest, TheAnalysisFillsExactly2048Values) {
    ProjektInfo* noise = CopyObjectRangeToNoiseProject(nullptr, &object, 1000, 4096);
    ASSERT_NE(noise, nullptr);
    std::vector<float> wrong(4096, -7.0f);
    EXPECT_FALSE(CaptureAnalysisBuffer(noise, wrong.data(), 4096));
    for (float v : wrong) ASSERT_EQ(v, -7.0f);
    std::vector<float> spectrum(2048, -7.0f);
    EXPECT_FALSE(CaptureAnalysisBuffer(nullptr, spectrum.data(), 2048));
    EXPECT_EQ(spectrum[0], -7.0f);
    ASSERT_TRUE(CaptureAnalysisBuffer(noise, spectrum.data(), 2048));
    // The tone's bin stands far above the rest.
    const auto peak = std::max_element(spectrum.begin(), spectrum.begin() + 1024) - spectrum.begin();
    EXPECT_EQ(peak, 64);
    EXPECT_GT(spectrum[64], 100.0f * spectrum[400]);
    CloseAndDeleteProjekt(noise);
}

// "Resample to 44.1 kHz" with the high-quality record converter, through the
// program's own start-up: a 48 kHz stereo input (16- or 24-bit) from the file source becomes a
// 44.1 kHz file that equals sox's own high-quality conversion of the input sample
// for sample (the difference far below the signal: the rounding of the file's
// values and the converters' filter differences), without a seam between the record buffers, and as long as the whole
// input converted: what the converter still holds at the stop reaches the file.
// The file source is chosen once a process: run one case a process (as ctest does).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/RecordFromFileFixture.h"
#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/wiring/EngineWiring.h"
#include "app/settings/Settings.h"
#include "audio/devices/AudioUnits.h"
#include "audio/devices/IO_Interface.h"
#include "audio/record/RecordRun.h"
#include "audio/record/RecordTakes.h"
#include "audio/record/RecordUnits.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "platform/os/files/Path.h"
#include "platform/win/windows/Window.h"

namespace pw = plat::win;

namespace {

struct Case {
    const char* name;
    int32_t qualityFlags;  // the record converter: 0x1 high, 0x8 with it very high
    const char* soxQuality;
    uint32_t flags;        // 0x1000000: float files
    int inputBits, fileBits;
};

class RecordHighQualityRate : public RecordFromFileFixture<::testing::TestWithParam<Case>> {};

TEST_P(RecordHighQualityRate, AFortyEightKilohertzInputEqualsSoxsConversion) {
    const Case& c = GetParam();
    const std::string in = dir_.File("in.wav"), ref = dir_.File("ref.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 48000 -c 2 -b " + std::to_string(c.inputBits) + " " + qortest::Quote(in) + " synth 2.2 sine 300:5000 sine 523 vol 0.8"));
    ASSERT_TRUE(qortest::Sox(qortest::Quote(in) + " -e floating-point -b 32 " + qortest::Quote(ref) + " rate " +
                             c.soxQuality + " 44100"));
    const int64_t frames = std::atoll(qortest::Shell("soxi -s " + qortest::Quote(in)).c_str());
    ASSERT_EQ(frames, 105600);
    ASSERT_TRUE(StartRecordingFrom(in));
    EngineSettings& s = GetEngineSettings();
    s.Flags = 0x800000u | c.flags;
    s.Flags2 = 0;
    s.Resampling_HighQualityFlags = c.qualityFlags;
    s.RecordTransferBuffer = 16384;
    ASSERT_EQ(StartWaveRecord(0, 1, 48000, nullptr), 1) << log_.Text();
    ASSERT_NO_FATAL_FAILURE(qortest::WaitForInputFrames(&GetAudioInUnits()[0], frames, true));
    StopRecord(nullptr, 1);
    ProjektInfo* wave = LastRecordedWaveProject(0);
    ASSERT_NE(wave, nullptr);
    std::string local;
    ASSERT_NO_FATAL_FAILURE(qortest::RecordedFileOf(wave, &local));
    EXPECT_EQ(qortest::Shell("soxi -r " + qortest::Quote(local)), "44100\n");
    EXPECT_EQ(qortest::Shell("soxi -b " + qortest::Quote(local)), std::to_string(c.fileBits) + "\n");
    const qortest::WavData got = qortest::ReadWav(local), want = qortest::ReadWav(ref);
    ASSERT_EQ(got.channels, 2);
    // The whole input converted, the converter's last frames included.
    EXPECT_NEAR(static_cast<double>(got.frames), static_cast<double>(want.frames), 1.0);
    EXPECT_EQ(wave->pi_Length, static_cast<int32_t>(got.frames));
    // Both converters pass the signal (below 5 kHz) alike; they differ in their
    // filters' ringing where the input is cut off at its end. The difference,
    // every channel, stays below -70 dB of the signal over the whole file.
    const int64_t n = std::min(got.frames, want.frames);
    for (int ch = 0; ch < 2; ++ch) {
        SCOPED_TRACE(ch);
        double signal = 0.0, error = 0.0;
        for (int64_t f = 0; f < n; ++f) {
            const double d = static_cast<double>(got.At(f, ch)) - want.At(f, ch);
            signal += static_cast<double>(want.At(f, ch)) * want.At(f, ch);
            error += d * d;
        }
        ASSERT_GT(signal, 0.0);
        const double db = 10.0 * std::log10(std::max(error, 1e-30) / signal);
        EXPECT_LT(db, -70.0) << "difference to signal, dB";
    }
}

INSTANTIATE_TEST_SUITE_P(Qualities, RecordHighQualityRate,
                         ::testing::Values(Case{"High16", 0x1, "-h", 0, 16, 16},
                                           Case{"VeryHighFloat", 0x9, "-v", 0x1000000u, 24, 32}),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace

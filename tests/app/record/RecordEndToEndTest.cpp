// Recording through the program's own start-up: the file source (QOR_AUDIO_IN)
// delivers a sox-made signal, the record run writes it through the input units, the
// record writer and the record cache (drained by the play cache's disk thread) into a
// new wave project, and the recorded file equals the input sample for sample (16-bit
// files from 16-bit input, float files from 24-bit and float input; mono and stereo).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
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
#include "audio/play/PlayCache.h"
#include "audio/record/RecordCache.h"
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
    int channels;
    const char* encoding;  // sox's
    int bits;
    uint32_t flags, flags2;
    int fileBits;  // of the recorded file
};

class RecordEndToEnd : public RecordFromFileFixture<::testing::TestWithParam<Case>> {};
// The runs outside the table of inputs.
class RecordEndToEndDiskFull : public RecordFromFileFixture<> {};
class RecordEndToEndRate : public RecordFromFileFixture<> {};

int32_t Int24At(const std::string& raw, size_t i) {
    const uint32_t v = static_cast<uint8_t>(raw[i]) | (static_cast<uint8_t>(raw[i + 1]) << 8) |
                       (static_cast<uint8_t>(raw[i + 2]) << 16);
    return static_cast<int32_t>(v << 8) >> 8;
}

}  // namespace

TEST_P(RecordEndToEnd, TheRecordedFileEqualsTheInputSampleForSample) {
    const Case& c = GetParam();
    const std::string in = dir_.File("in.wav");
    // 3.3 s: a number of full record buffers and a last partial one.
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c " + std::to_string(c.channels) + " -b " + std::to_string(c.bits) +
                             " -e " + c.encoding + " " + qortest::Quote(in) +
                             " synth 3.3 sine 300:5000 sine 523 vol 0.8"));
    const std::string raw = qortest::Shell("sox " + qortest::Quote(in) + " -t raw -");
    const size_t frames = raw.size() / (c.channels * c.bits / 8);
    ASSERT_EQ(frames, 145530u);

    ASSERT_TRUE(StartRecordingFrom(in));
    EngineSettings& s = GetEngineSettings();
    s.Flags = c.flags;
    s.Flags2 = c.flags2;
    s.RecordTransferBuffer = 16384;
    ASSERT_EQ(StartWaveRecord(0, c.channels == 2, 44100, nullptr), 1) << log_.Text();
    AudioInUnit* u = &GetAudioInUnits()[0];
    const size_t fullBuffers = raw.size() / static_cast<size_t>(u->ru_BufferBytes);
    ASSERT_GT(fullBuffers, 3u);
    // The program's message loop until every full buffer of the input was written;
    // then the file source holds the rest until the stop.
    const uint32_t fullFrames = static_cast<uint32_t>(fullBuffers * u->ru_BufferBytes / (c.channels * c.bits / 8));
    pw::MSG m;
    while (u->ru_Samples[0] < fullFrames && pw::GetMessage(&m, nullptr, 0, 0)) pw::DispatchMessage(&m);
    EXPECT_EQ(u->ru_Samples[0], fullFrames);
    // The blocks went to the record cache, and the play cache's disk thread, made by
    // the first of them (nothing played), writes them while the run goes on.
    EXPECT_NE(GetDiskThreadId(), 0u);
    EXPECT_EQ(GetPlayCacheProject(), nullptr);
    SampleInfo* target = u->ru_SI[0];
    ASSERT_NE(target, nullptr);
    const auto written = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (GetRecordCacheSampleState(target).writtenFrames == 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), written) << "the disk thread wrote nothing";
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    // The user stops once the source has delivered its last bytes (the device's
    // position says so); the stop hands back the buffer that holds them.
    ASSERT_NO_FATAL_FAILURE(qortest::WaitForInputFrames(u, static_cast<int64_t>(frames), false));
    StopRecord(nullptr, 1);
    EXPECT_EQ(Recording, 0);
    EXPECT_EQ(u->ru_DeviceHandle, 0u);
    ProjektInfo* wave = LastRecordedWaveProject(0);
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->pi_Length, static_cast<int32_t>(frames)) << log_.Text();
    std::string local;
    ASSERT_NO_FATAL_FAILURE(qortest::RecordedFileOf(wave, &local));
    EXPECT_EQ(qortest::Shell("soxi -c " + qortest::Quote(local)), std::to_string(c.channels) + "\n");
    EXPECT_EQ(qortest::Shell("soxi -b " + qortest::Quote(local)), std::to_string(c.fileBits) + "\n");
    const std::string got = qortest::Shell("sox " + qortest::Quote(local) + " -t raw -");
    if (c.fileBits == 16 || std::string(c.encoding) == "floating-point") {
        ASSERT_EQ(got.size(), raw.size());
        EXPECT_TRUE(got == raw);
    } else {
        // 24-bit input into a float file: every value x 2^23 gives the input back.
        ASSERT_EQ(got.size(), frames * c.channels * 4);
        size_t differ = 0;
        for (size_t i = 0; i < frames * c.channels; ++i) {
            float f;
            std::memcpy(&f, got.data() + 4 * i, 4);
            if (static_cast<double>(f) * 8388608.0 != static_cast<double>(Int24At(raw, 3 * i))) ++differ;
        }
        EXPECT_EQ(differ, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, RecordEndToEnd,
                         ::testing::Values(Case{"Mono16", 1, "signed-integer", 16, 0, 0, 16},
                                           Case{"Stereo16", 2, "signed-integer", 16, 0, 0, 16},
                                           Case{"Mono24", 1, "signed-integer", 24, 0x1000000u, 0, 32},
                                           Case{"Stereo24", 2, "signed-integer", 24, 0x1000000u, 0, 32},
                                           Case{"MonoFloat", 1, "floating-point", 32, 0x1000000u, 0x100u, 32},
                                           Case{"StereoFloat", 2, "floating-point", 32, 0x1000000u, 0x100u, 32}),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// A file that may grow no further (a full disk as the writer sees it) ends the run by
// itself: the write error is in the crash log, and the file keeps, as a valid WAV,
// the input up to where the disk ended.
TEST_F(RecordEndToEndDiskFull, TheRunStopsAndTheFileKeepsWhatWasWritten) {
    const std::string in = dir_.File("in.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 1 -b 16 " + qortest::Quote(in) + " synth 10 sine 300:5000 vol 0.8"));
    const std::string raw = qortest::Shell("sox " + qortest::Quote(in) + " -t raw -");
    ASSERT_TRUE(StartRecordingFrom(in));
    GetEngineSettings().RecordTransferBuffer = 16384;
    ASSERT_EQ(StartWaveRecord(0, 0, 44100, nullptr), 1) << log_.Text();
    AudioInUnit* u = &GetAudioInUnits()[0];
    SampleInfo* si = u->ru_SI[0];
    ASSERT_TRUE(si && si->si_Extension);
    const std::string local = plat::os::ToLocalPath(si->si_Extension->se_FileName);
    // No file of this process may grow past 300000 bytes from here on.
    constexpr rlim_t kLimit = 300000;
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    void (*oldSignal)(int) = signal(SIGXFSZ, SIG_IGN);
    rlimit limited = old;
    limited.rlim_cur = kLimit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    pw::MSG m;
    while (Recording && pw::GetMessage(&m, nullptr, 0, 0)) pw::DispatchMessage(&m);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    signal(SIGXFSZ, oldSignal);
    EXPECT_EQ(Recording, 0);
    EXPECT_EQ(StoppedDiskFull, 1);
    EXPECT_EQ(u->ru_DeviceHandle, 0u);
    EXPECT_NE(log_.Text().find("Record Abort - Write Error in File: "), std::string::npos) << log_.Text();
    const std::string got = qortest::Shell("sox " + qortest::Quote(local) + " -t raw -");
    EXPECT_EQ(qortest::Shell("soxi -s " + qortest::Quote(local)), std::to_string(got.size() / 2) + "\n");
    EXPECT_GT(got.size(), kLimit / 2);
    EXPECT_LE(got.size(), static_cast<size_t>(kLimit));
    EXPECT_TRUE(got == raw.substr(0, got.size()));
}

// "Resample to 44.1 kHz": a 48 kHz stereo input becomes a 44.1 kHz file whose frames
// are the input linearly interpolated at 48000 / 44100 input frames a frame (the
// phase in 16.16 fixed point), across the record buffers without a seam.
TEST_F(RecordEndToEndRate, AFortyEightKilohertzInputIsRecordedAtFortyFourOne) {
    const std::string in = dir_.File("in.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 48000 -c 2 -b 16 " + qortest::Quote(in) + " synth 2.2 sine 300:5000 sine 523 vol 0.8"));
    const std::string raw = qortest::Shell("sox " + qortest::Quote(in) + " -t raw -");
    std::vector<int16_t> input(raw.size() / 2);
    std::memcpy(input.data(), raw.data(), raw.size());
    const int64_t frames = static_cast<int64_t>(input.size() / 2);
    ASSERT_TRUE(StartRecordingFrom(in));
    EngineSettings& s = GetEngineSettings();
    s.Flags = 0x800000u;
    s.RecordTransferBuffer = 16384;
    s.Resampling_HighQualityFlags = 0;  // the plain interpolating converter, modelled below
    ASSERT_EQ(StartWaveRecord(0, 1, 48000, nullptr), 1) << log_.Text();
    ASSERT_NO_FATAL_FAILURE(qortest::WaitForInputFrames(&GetAudioInUnits()[0], frames, true));
    StopRecord(nullptr, 1);
    ProjektInfo* wave = LastRecordedWaveProject(0);
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->pi_SampleRate, 44100);
    std::string local;
    ASSERT_NO_FATAL_FAILURE(qortest::RecordedFileOf(wave, &local));
    EXPECT_EQ(qortest::Shell("soxi -r " + qortest::Quote(local)), "44100\n");
    const std::string got = qortest::Shell("sox " + qortest::Quote(local) + " -t raw -");
    const int64_t out = static_cast<int64_t>(got.size() / 4);
    // All the input but the last few frames, at the new rate.
    EXPECT_GE(out, (frames - 4) * 44100 / 48000);
    EXPECT_LE(out, frames * 44100 / 48000 + 1);
    const int64_t step = static_cast<int32_t>(48000.0 / 44100.0 * 65536.0);
    size_t differ = 0;
    for (int64_t n = 0; n < out; ++n) {
        const int64_t total = (n + 1) * step;
        const int64_t c = total >> 16, phase = total & 0xFFFF;
        ASSERT_LT(c, frames);
        for (int ch = 0; ch < 2; ++ch) {
            const int64_t prev = c > 0 ? input[static_cast<size_t>(2 * (c - 1) + ch)] : 0;
            const int64_t cur = input[static_cast<size_t>(2 * c + ch)];
            const int64_t want = prev + (((cur - prev) * phase) >> 16);
            int16_t v;
            std::memcpy(&v, got.data() + 4 * n + 2 * ch, 2);
            if (v != want) ++differ;
        }
    }
    EXPECT_EQ(differ, 0u);
}

// Input units on the file-source input device: format choice with its
// fallbacks, open, preload, start, the record data path in sequence order with
// the meters, stop and close, also against a window that never gives buffers back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "audio/devices/AudioEngine.h"
#include "audio/devices/AudioUnits.h"
#include "audio/devices/IO_Interface.h"
#include "audio/devices/OutputDevices.h"
#include "audio/play/PlayState.h"
#include "audio/record/RecordConvert.h"
#include "audio/record/RecordIo.h"
#include "audio/record/RecordUnits.h"
#include "audio/render/LevelMeters.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "LeakCheckPause.h"
#include "TestSupport.h"
#include "engine/base/AppServices.h"
#include "engine/EngineFixture.h"
#include "engine/EngineSettings.h"
#include "platform/audio/WaveDevice.h"
#include "platform/os/threads/Clock.h"

namespace pa = plat::audio;
using qortest::Shell;

namespace {

// The main window's queue of MM_WIM_DATA messages.
struct WimQueue {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::pair<uint32_t, WaveHeader*>> posts;
    bool drop = false;  // a window that never hands the buffers on
};
WimQueue* g_queue = nullptr;
std::string* g_written = nullptr;
int g_writes = 0;

bool Post(void*, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message != pa::MM_WIM_DATA || !g_queue) return false;
    std::lock_guard<std::mutex> lk(g_queue->m);
    if (g_queue->drop) return true;
    g_queue->posts.emplace_back(static_cast<uint32_t>(wParam), reinterpret_cast<WaveHeader*>(lParam));
    g_queue->cv.notify_all();
    return true;
}

// Dispatches one message, waiting for it when asked; false when none came.
bool DispatchOne(bool wait) {
    std::unique_lock<std::mutex> lk(g_queue->m);
    if (wait && !g_queue->cv.wait_for(lk, std::chrono::seconds(20), [] { return !g_queue->posts.empty(); }))
        return false;
    if (g_queue->posts.empty()) return false;
    const auto [device, header] = g_queue->posts.front();
    g_queue->posts.pop_front();
    lk.unlock();
    EXPECT_EQ(WimDataKernel(device, header), 1);
    return true;
}

void PumpAll() {
    while (DispatchOne(false)) {
    }
}

int WriteBlock(AudioInUnit*, const uint8_t* data, int32_t bytes) {
    ++g_writes;
    if (g_written) g_written->append(reinterpret_cast<const char*>(data), static_cast<size_t>(bytes));
    return 1;
}

class RecordUnitsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ResetEngineSettings();
        NoMultiChannelMME = 0;
        g_queue = &queue;
        g_written = &written;
        g_writes = 0;
        InstallRecordUnitHooks();
        GetDeviceLayerHooks().postWindowMessage = Post;
        RecordUnitHooks& h = GetRecordUnitHooks();
        h.writeRecordData = WriteBlock;
        h.pumpWaveMessages = PumpAll;
    }
    void TearDown() override {
        Recording = MonitorRunning = MonitorOpening = CdDatMarkerReader = 0;
        SetPlaybackSpeed(1.0);
        for (int i = 0; i < kMaxUnits; ++i)
            if (GetAudioInUnits()[i].ru_DeviceHandle) CloseAIU(&GetAudioInUnits()[i]);
        StopAudioEngineThreads();
        GetDeviceLayerHooks() = DeviceLayerHooks();
        GetAudioEngineHooks() = AudioEngineHooks();
        GetRecordUnitHooks() = RecordUnitHooks();
        GetAppHooks().showMessageBox = nullptr;
        InitAudioUnits();
        g_queue = nullptr;
        g_written = nullptr;
        EngineTest::TearDown();
    }
    void UseFile(const std::string& path) {
        ASSERT_TRUE(pa::SelectInputBackend("file:" + path));
        InitAudioDeviceLayer();
    }
    WimQueue queue;
    std::string written;
    qortest::ScratchDir dir;
};

// The peak of a raw block of 16-bit-scale values the meters should have seen.
int32_t PeakOf(const std::string& raw, int bytesPerSample) {
    int32_t peak = 0;
    for (size_t i = 0; i + bytesPerSample <= raw.size(); i += bytesPerSample) {
        const int16_t upper = static_cast<int16_t>(static_cast<uint8_t>(raw[i + bytesPerSample - 2]) |
                                                   (static_cast<uint8_t>(raw[i + bytesPerSample - 1]) << 8));
        peak = std::max(peak, std::min<int32_t>(32767, upper < 0 ? -upper : upper));
    }
    return peak;
}

}  // namespace

TEST_F(RecordUnitsTest, RecordedBlocksEqualTheInputSampleForSample) {
    struct Case {
        int channels, bits;
        uint32_t flags, flags2;
        int32_t dataMode;
        int32_t channelMode;
        const char* status;
        bool isFloat = false;
    } cases[] = {
        {2, 16, 0, 0, 0, 2, "16 Bit Recording"},  // two tracks sharing one stereo input: a split pair
        {1, 16, 0, 0, 0, 1, "16 Bit Recording"},
        {2, 24, 0x1000000u, 0, 4, 2, "24 Bit Recording"},
        {1, 24, 0x1000000u, 0, 4, 1, "24 Bit Recording"},
        {2, 32, 0x1000000u, 0x100u, 5, 2, "32 Bit Recording"},
        // Float input comes from the device as 32-bit integers and converts back exactly.
        {2, 32, 0x1000000u, 0x100u, 5, 2, "32 Bit Recording", true},
        {1, 32, 0x1000000u, 0x100u, 5, 1, "32 Bit Recording", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " ch " + std::to_string(c.bits) + (c.isFloat ? " float" : " bit"));
        const int bps = c.bits / 8;
        const int frameBytes = c.channels * bps;
        const int deviceBytes = c.channels * 4096 - (c.channels * 4096) % frameBytes;
        const int frames = 12 * deviceBytes / frameBytes;
        const std::string in = dir.File("in" + std::to_string(c.channels) + "_" + std::to_string(c.bits) +
                                        (c.isFloat ? "f" : "") + ".wav");
        Shell("sox -r 44100 -c " + std::to_string(c.channels) + " -n -b " + std::to_string(c.bits) +
              (c.isFloat ? " -e floating-point '" : " -e signed-integer '") + in + "' synth " + std::to_string(frames) +
              "s sine 440 sine 1000 vol 0.8");
        const std::string raw = Shell("sox '" + in + "' -t raw -");
        // Float input: the device's 32-bit integers are the values x 2^31.
        std::string expect = raw;
        for (size_t i = 0; c.isFloat && i + 4 <= raw.size(); i += 4) {
            float f;
            std::memcpy(&f, raw.data() + i, 4);
            const int32_t v = static_cast<int32_t>(static_cast<double>(f) * 2147483648.0);
            std::memcpy(&expect[i], &v, 4);
        }
        ASSERT_EQ(expect.size(), static_cast<size_t>(frames) * frameBytes);
        UseFile(in);
        GetEngineSettings().Flags = c.flags;
        GetEngineSettings().Flags2 = c.flags2;
        written.clear();
        AudioInUnit* u = &GetAudioInUnits()[0];
        ASSERT_EQ(OpenAIU(u, 44100, 16, 2 | (c.channelMode == 1 && c.channels == 2 ? 0x80u : 0u), c.channelMode, 0,
                          nullptr, 1000, 12, 1),
                  1);
        EXPECT_EQ(u->ru_DataMode, c.dataMode);
        EXPECT_EQ(u->ru_Bits, c.bits);
        EXPECT_EQ(u->ru_Channels, c.channels);
        EXPECT_EQ(u->ru_BufferCount, 9);
        EXPECT_EQ(LastRecordStatusText(), c.status);
        EXPECT_EQ(u->ru_State, AOU_OPENED);
        Recording = 1;
        ASSERT_EQ(PreLoadAIU(u, 2), 1);
        EXPECT_EQ(u->ru_Outstanding, 9);
        ASSERT_EQ(StartAIU(u, 0), 1);
        EXPECT_EQ(u->ru_State, AOU_STARTED);
        const size_t full = expect.size() / static_cast<size_t>(u->ru_BufferBytes) * u->ru_BufferBytes;
        while (written.size() < full) ASSERT_TRUE(DispatchOne(true));
        // The last, partial buffer comes with the stop; its tail is not written.
        StopAIU(u);
        EXPECT_EQ(u->ru_State, AOU_STOPPED);
        PumpAll();
        ASSERT_EQ(written.size(), expect.size());
        EXPECT_TRUE(written == expect);
        if (c.isFloat) {
            // The float file the writer makes of them equals the input value for value.
            std::vector<float> back(written.size() / 4);
            Int32ToFloat(back.data(), reinterpret_cast<const uint8_t*>(written.data()),
                         static_cast<int32_t>(written.size()));
            EXPECT_EQ(std::memcmp(back.data(), raw.data(), raw.size()), 0);
        }
        EXPECT_EQ(u->ru_Frames, frames);
        // The meters saw every device buffer.
        EXPECT_EQ(u->ru_LevelMax, PeakOf(expect, bps));
        EXPECT_GT(u->ru_Level[0], 0);
        CloseAIU(u);
        EXPECT_EQ(u->ru_DeviceHandle, 0u);
        EXPECT_EQ(u->ru_Outstanding, 0);
        EXPECT_EQ(u->ru_LeakedBuffers, 0);
        EXPECT_EQ(u->ru_Headers[0], nullptr);
        Recording = 0;
    }
}

TEST_F(RecordUnitsTest, FormatFallsBackToWhatTheDeviceRecords) {
    struct Case {
        int fileBits;
        uint32_t flags, flags2, flags4;
        int32_t bits, dataMode;
    } cases[] = {
        {16, 0x1000000u, 0, 0, 16, 0},         // 24 refused: 16
        {24, 0, 0, 0x40u, 24, 4},              // float files ask for 24
        {24, 0x1000000u, 0x100u, 0, 24, 4},    // 32 refused: 24
        {32, 0x1000000u, 0x100u, 0, 32, 5},
        {32, 0x1000000u, 0x300u, 0, 32, 5},
        {24, 0x1000000u, 0x200u, 0, 16, 0},    // 24 forbidden, 32 not asked for: 16
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileBits);
        const std::string in = dir.File("f" + std::to_string(c.fileBits) + ".wav");
        Shell("sox -r 44100 -c 2 -n -b " + std::to_string(c.fileBits) + " -e signed-integer '" + in +
              "' synth 100s sine 440");
        UseFile(in);
        EngineSettings& s = GetEngineSettings();
        s.Flags = c.flags;
        s.Flags2 = c.flags2;
        s.Flags4 = c.flags4;
        AudioInUnit* u = &GetAudioInUnits()[1];
        const int opened = OpenAIU(u, 44100, 16, 2, 2, 0, nullptr, 256, 4, 0);
        EXPECT_EQ(u->ru_Bits, c.bits);
        EXPECT_EQ(u->ru_DataMode, c.dataMode);
        // The file device records its own format only: a 16-bit unit on a 24-bit file fails to open.
        EXPECT_EQ(opened, c.bits == c.fileBits ? 1 : 0);
        if (opened) {
            EXPECT_EQ(u->ru_BufferBytes, 256 * 2 * c.bits / 8);
            CloseAIU(u);
        }
        EXPECT_EQ(u->ru_DeviceHandle, 0u);
    }
}

TEST_F(RecordUnitsTest, LifecycleRefusals) {
    const std::string in = dir.File("l.wav");
    Shell("sox -r 44100 -c 2 -n -b 16 '" + in + "' synth 100s sine 440");
    UseFile(in);
    AudioInUnit* u = &GetAudioInUnits()[0];
    ASSERT_EQ(OpenAIU(u, 44100, 16, 2, 2, 0, nullptr, 256, 4, 0), 1);
    const uint32_t handle = u->ru_DeviceHandle;
    EXPECT_EQ(OpenAIU(u, 48000, 16, 2, 1, 0, nullptr, 512, 2, 0), 0);
    EXPECT_EQ(LastRecordStatusText(), "OpenAIU: Unit is open");
    EXPECT_EQ(u->ru_DeviceHandle, handle);
    EXPECT_EQ(u->ru_Rate, 44100);
    EXPECT_EQ(u->ru_BufferCount, 4);
    EXPECT_EQ(StartAIU(u, 0), 0);
    EXPECT_EQ(LastRecordStatusText(), "StartAIU: Unit is not PreLoaded");
    EXPECT_EQ(AnyInputUnitOpen(), 1);
    CloseAIU(u);
    EXPECT_EQ(AnyInputUnitOpen(), 0);
    // A rate the device refuses: for monitoring the open is tried once more at 44100.
    MonitorOpening = 1;
    EXPECT_EQ(OpenAIU(u, 48000, 16, 2, 2, 0, nullptr, 256, 4, 0), 1);
    EXPECT_EQ(u->ru_Rate, 44100);
    CloseAIU(u);
    MonitorOpening = 0;
    EXPECT_EQ(OpenAIU(u, 48000, 16, 2, 2, 0, nullptr, 256, 4, 0), 0);
    EXPECT_EQ(u->ru_DeviceHandle, 0u);
}

TEST_F(RecordUnitsTest, BuffersArrivingOutOfOrderAreWrittenInSequence) {
    const std::string in = dir.File("o.wav");
    Shell("sox -r 44100 -c 2 -n -b 16 '" + in + "' synth 100s sine 440");
    UseFile(in);
    AudioInUnit* u = &GetAudioInUnits()[0];
    ASSERT_EQ(OpenAIU(u, 44100, 16, 2, 2, 0, nullptr, 16, 4, 0), 1);
    Recording = 1;
    ASSERT_EQ(PreLoadAIU(u, 2), 1);
    ASSERT_EQ(u->ru_Expected, 1);
    // Buffers 0..3 carry sequence numbers 3, 1, 4, 2; their first byte names the number.
    const int32_t sequence[4] = {3, 1, 4, 2};
    for (int i = 0; i < 4; ++i) {
        u->ru_BufferInfo[i]->rb_Sequence = sequence[i];
        std::memset(u->ru_Data[i], sequence[i], static_cast<size_t>(u->ru_BufferBytes));
        u->ru_Headers[i]->dwBytesRecorded = static_cast<uint32_t>(u->ru_BufferBytes);
    }
    // The transfer layer marks a buffer done when it posts it.
    auto post = [&](int i) {
        u->ru_Headers[i]->dwFlags |= pa::WHDR_DONE;
        return WimDataKernel(u->ru_DeviceHandle, u->ru_Headers[i]);
    };
    // The message of number 3 comes first: nothing is written until number 1 arrives.
    EXPECT_EQ(post(0), 1);
    EXPECT_TRUE(written.empty());
    EXPECT_EQ(post(2), 1);
    EXPECT_TRUE(written.empty());
    EXPECT_EQ(post(1), 1);
    EXPECT_EQ(written.size(), 1u * u->ru_BufferBytes);  // number 2 is not back yet; 3 and 4 wait
    EXPECT_EQ(post(3), 1);
    ASSERT_EQ(written.size(), 4u * u->ru_BufferBytes);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(written[static_cast<size_t>(k) * u->ru_BufferBytes], k + 1) << k;
    EXPECT_EQ(u->ru_Expected, 5);
    EXPECT_EQ(u->ru_Outstanding, 0);
    // Record pause: blocks still arrive, the record time stands still.
    EXPECT_EQ(u->ru_Frames, 4 * 16);
    RecordPaused = 1;
    u->ru_BufferInfo[0]->rb_Sequence = 5;
    u->ru_Headers[0]->dwFlags |= pa::WHDR_DONE;
    u->ru_Headers[0]->dwBytesRecorded = static_cast<uint32_t>(u->ru_BufferBytes);
    ++u->ru_Outstanding;
    EXPECT_EQ(WimDataKernel(u->ru_DeviceHandle, u->ru_Headers[0]), 1);
    EXPECT_EQ(u->ru_Frames, 4 * 16);
    RecordPaused = 0;
    // An unreadable header is refused.
    EXPECT_EQ(WimDataKernel(u->ru_DeviceHandle, nullptr), 0);
    Recording = 0;
    CloseAIU(u);
}

using qortest::LeakCheckPause;

TEST_F(RecordUnitsTest, CloseReturnsWhenTheBuffersNeverComeBackAndKeepsThem) {
    const std::string in = dir.File("c.wav");
    Shell("sox -r 44100 -c 2 -n -b 16 '" + in + "' synth 100s sine 440");
    UseFile(in);
    queue.drop = true;
    GetRecordUnitHooks().pumpWaveMessages = nullptr;
    AudioInUnit* u = &GetAudioInUnits()[3];
    {
        // The buffers a device never gives back are left allocated on purpose: the
        // leak checker is told so.
        [[maybe_unused]] LeakCheckPause pause;
        ASSERT_EQ(OpenAIU(u, 44100, 16, 2, 2, 0, nullptr, 256, 5, 0), 1);
    }
    ASSERT_EQ(PreLoadAIU(u, 1), 1);
    EXPECT_EQ(u->ru_Outstanding, 5);
    // The wait runs on a fake clock that the sleeps advance: at most 1000 passes of a
    // 1 ms sleep, and at most 2000 ms when the sleeps take longer.
    static uint32_t now = 0, step = 0;
    static int sleeps = 0;
    plat::os::SetTickSource([] { return now; });
    SetRecordCloseSleep([](uint32_t ms) {
        EXPECT_EQ(ms, 1u);
        now += step;
        ++sleeps;
    });
    struct Wait {
        uint32_t step;
        int sleeps;
    } waits[] = {{1, 1000}, {5, 400}};
    for (const Wait& w : waits) {
        now = 0x7FFFFFF0u;  // across the wrap of the tick count
        step = w.step;
        sleeps = 0;
        AudioInUnit* other = &GetAudioInUnits()[4];
        other->ru_Outstanding = 1;  // another unit's buffer keeps the wait going as well
        CloseAIU(other);
        EXPECT_EQ(sleeps, w.sleeps);
        EXPECT_EQ(other->ru_Outstanding, 0);
    }
    now += 0x80000000u;
    step = 1;
    sleeps = 0;
    CloseAIU(u);
    plat::os::SetTickSource(nullptr);
    SetRecordCloseSleep(nullptr);
    EXPECT_EQ(sleeps, 1000);
    // The device is closed, the five buffers still out are left allocated (logged), not freed.
    EXPECT_EQ(u->ru_DeviceHandle, 0u);
    EXPECT_EQ(u->ru_LeakedBuffers, 5);
    EXPECT_EQ(u->ru_Outstanding, 0);
    EXPECT_EQ(u->ru_Headers[0], nullptr);
    EXPECT_NE(log.Text().find("record buffers not returned"), std::string::npos);
    // The unit opens again with buffers of its own.
    queue.drop = false;
    GetRecordUnitHooks().pumpWaveMessages = PumpAll;
    ASSERT_EQ(OpenAIU(u, 44100, 16, 2, 2, 0, nullptr, 256, 5, 0), 1);
    ASSERT_EQ(PreLoadAIU(u, 1), 1);
    CloseAIU(u);
    EXPECT_EQ(u->ru_LeakedBuffers, 5);
}

TEST_F(RecordUnitsTest, TwoArmedTracksShareOneStereoInput) {
    const int frames = 12 * 2048;
    const std::string in = dir.File("pair.wav");
    Shell("sox -r 44100 -c 2 -n -b 16 '" + in + "' synth " + std::to_string(frames) + "s sine 300 noise vol 0.5");
    const std::string expect = Shell("sox '" + in + "' -t raw -");
    UseFile(in);
    ProjektInfo pi{};
    pi.pi_Flags = PF_VIRTUAL;
    InitListUnlocked(&pi.pi_TrackList, &pi.pi_Mode);
    SampleInfo tracks[5]{};
    struct Setup {
        uint32_t flags;
        int32_t device, mode;
    } setup[5] = {{0x100, 0, 1}, {0x100, 0, 2}, {0x100, 0, 1}, {0, 0, 4}, {0x10000000, 200, 1}};
    for (int i = 0; i < 5; ++i) {
        tracks[i].si_TrackFlags = setup[i].flags;
        tracks[i].si_InputDevice = setup[i].device;
        tracks[i].si_InputMode = setup[i].mode;
        AddTail(&pi.pi_TrackList, &tracks[i].node, &pi.pi_Mode);
    }
    // Queries before the units open.
    EXPECT_EQ(CountArmedTracks(&pi), 3);
    EXPECT_EQ(IsFirstTrackOfInput(&pi, &tracks[0]), 1);
    EXPECT_EQ(IsFirstTrackOfInput(&pi, &tracks[1]), 0);
    EXPECT_EQ(IsLastTrackOfInput(&pi, &tracks[0]), 0);
    EXPECT_EQ(IsLastTrackOfInput(&pi, &tracks[2]), 1);
    EXPECT_EQ(IsFirstTrackOfInputOrWide(&pi, &tracks[3]), 1);
    EXPECT_EQ(GetTrackInputSide(&tracks[1]), 1);
    EXPECT_EQ(GetTrackInputSide(&tracks[0]), 0);
    EXPECT_EQ(GetTrackInputDevice(&tracks[4]), 0);  // 128 or more counts as 0
    int32_t audio = 0, midi = 0;
    EXPECT_EQ(GetRecordTrackState(&pi, &audio, &midi), 1);
    EXPECT_EQ(audio, 3);
    EXPECT_EQ(midi, 1);
    EXPECT_EQ(GetRecordChannelLayout(&pi, &tracks[3]), 2);
    SampleInfo* first = nullptr;
    EXPECT_EQ(FirstArmedTrack(&pi, &first), 0);
    EXPECT_EQ(first, &tracks[0]);

    written.clear();
    ASSERT_EQ(OpenRecordInputUnits(&pi, nullptr, 44100, 1000, GetRecordBufferCount() + 6, 1), 1);
    // The third track wanted the left side the first already has.
    EXPECT_EQ(tracks[2].si_TrackFlags & 0x100u, 0u);
    EXPECT_EQ(CountArmedTracks(&pi), 2);
    AudioInUnit* u = &GetAudioInUnits()[0];
    EXPECT_EQ(GetInputUnit(&pi), u);
    EXPECT_EQ(u->ru_ChannelMode, 2);
    EXPECT_EQ(u->ru_Channels, 2);
    EXPECT_EQ(u->ru_Primary, 1);
    EXPECT_EQ(u->ru_Format, 0x262u);
    EXPECT_EQ(u->ru_BufferCount, 8);
    Recording = 1;
    ASSERT_EQ(PreloadRecordInputUnits(&pi, 2), 1);
    ASSERT_EQ(StartRecordInputUnits(&pi, 0, 0), 1);
    const size_t full = expect.size() / static_cast<size_t>(u->ru_BufferBytes) * u->ru_BufferBytes;
    while (written.size() < full) ASSERT_TRUE(DispatchOne(true));
    StopRecordInputUnits(&pi);
    PumpAll();
    EXPECT_EQ(u->ru_State, AOU_STOPPED);
    ASSERT_EQ(written.size(), expect.size());
    EXPECT_TRUE(written == expect);
    EXPECT_EQ(u->ru_LevelMax, PeakOf(expect, 2));
    KeepInputUnitsForMonitoring(&pi);
    EXPECT_EQ(IsInputMonitoringActive(), 1);
    CloseAllInputUnits();
    EXPECT_EQ(AnyInputUnitOpen(), 0);
    EXPECT_EQ(u->ru_LeakedBuffers, 0);
}

TEST_F(RecordUnitsTest, CdDatMarkerReadingNeedsStereoThirtyTwoBitData) {
    std::string shown;
    GetAppHooks().showMessageBox = [&shown](const std::string& text, uint32_t, uint32_t) {
        shown = text;
        return 1;
    };
    const std::string in32 = dir.File("m32.wav"), in16 = dir.File("m16.wav");
    Shell("sox -r 44100 -c 2 -n -b 32 -e signed-integer '" + in32 + "' synth 100s sine 440");
    Shell("sox -r 44100 -c 2 -n -b 16 '" + in16 + "' synth 100s sine 440");
    AudioInUnit* u = &GetAudioInUnits()[0];
    UseFile(in32);
    CdDatMarkerReader = 1;
    // One channel: refused with the stereo message, the unit stays closed.
    EXPECT_EQ(OpenAIU(u, 44100, 16, 2, 1, 0, nullptr, 256, 4, 1), 0);
    EXPECT_NE(shown.find("only possible in Stereo Record Mode"), std::string::npos);
    EXPECT_EQ(u->ru_DeviceHandle, 0u);
    ASSERT_EQ(OpenAIU(u, 44100, 16, 2, 2, 0, nullptr, 256, 4, 1), 1);
    EXPECT_EQ(u->ru_DataMode, 5);
    EXPECT_EQ(u->ru_Bits, 32);
    EXPECT_EQ(CdDatTo16Bit, 1);
    EXPECT_EQ(CdDatFirstBuffer, 1);
    CloseAIU(u);
    // A device without 32-bit data: the message, marker reading off, nothing opened.
    UseFile(in16);
    shown.clear();
    EXPECT_EQ(OpenAIU(u, 44100, 16, 2, 2, 0, nullptr, 256, 4, 1), 0);
    EXPECT_NE(shown.find("Can't read CD/DAT Marker"), std::string::npos);
    EXPECT_EQ(CdDatMarkerReader, 0);
    EXPECT_EQ(u->ru_Bits, 16);
    EXPECT_EQ(u->ru_DeviceHandle, 0u);
}

TEST_F(RecordUnitsTest, VarispeedRecordingFollowsThePlaybackSpeed) {
    const std::string in = dir.File("v.wav");
    Shell("sox -r 44100 -c 2 -n -b 16 '" + in + "' synth 100s sine 440");
    UseFile(in);
    AudioInUnit* u = &GetAudioInUnits()[0];
    SetPlaybackSpeed(0.5);
    GetEngineSettings().Flags = 0x400000u;
    ASSERT_EQ(OpenAIU(u, 44100, 16, 2, 2, 0, nullptr, 256, 4, 0), 1);
    EXPECT_EQ(RecordRateFactor, 2.0);
    EXPECT_EQ(GetPlaybackSpeed(), 0.5);
    CloseAIU(u);
    GetEngineSettings().Flags = 0;
    ASSERT_EQ(OpenAIU(u, 44100, 16, 2, 2, 0, nullptr, 256, 4, 0), 1);
    EXPECT_EQ(RecordRateFactor, 1.0);
    EXPECT_EQ(GetPlaybackSpeed(), 1.0);
    CloseAIU(u);
}

TEST_F(RecordUnitsTest, StopMidTakeKeepsEveryBlockThatArrived) {
    const std::string in = dir.File("mid.wav");
    Shell("sox -r 44100 -c 2 -n -b 16 '" + in + "' synth 200000s sine 440 noise vol 0.5");
    const std::string expect = Shell("sox '" + in + "' -t raw -");
    UseFile(in);
    AudioInUnit* u = &GetAudioInUnits()[0];
    ASSERT_EQ(OpenAIU(u, 44100, 16, 2, 2, 0, nullptr, 1000, 4, 0), 1);
    Recording = 1;
    ASSERT_EQ(PreLoadAIU(u, 2), 1);
    ASSERT_EQ(StartAIU(u, 0), 1);
    while (written.size() < 3u * static_cast<size_t>(u->ru_BufferBytes)) ASSERT_TRUE(DispatchOne(true));
    // The device stops delivering: everything it captured up to then (its position)
    // is written, in order, without gaps, including the buffer the stop hands back.
    ASSERT_EQ(DLLwaveInStop(u), pa::MMSYSERR_NOERROR);
    MmTime t{pa::TIME_SAMPLES, 0};
    ASSERT_EQ(DLLwaveInGetPosition(u, u->ru_DeviceHandle, &t), pa::MMSYSERR_NOERROR);
    StopAIU(u);
    PumpAll();
    ASSERT_GE(written.size(), 3u * static_cast<size_t>(u->ru_BufferBytes));
    EXPECT_EQ(written.size(), static_cast<size_t>(t.value) * 4);
    EXPECT_TRUE(written == expect.substr(0, written.size()));
    EXPECT_EQ(written.size() % 4, 0u);
    CloseAIU(u);
    EXPECT_EQ(u->ru_LeakedBuffers, 0);
    EXPECT_EQ(RecordOverflowBytes(), 0);
}

TEST_F(RecordUnitsTest, WriteFailureAndSampleLimitEndTheRun) {
    std::string shown;
    GetAppHooks().showMessageBox = [&shown](const std::string& text, uint32_t, uint32_t) {
        shown = text;
        return 1;
    };
    static int stops = 0;
    stops = 0;
    GetRecordUnitHooks().stopRecord = [](AudioInUnit*) { ++stops; };
    const std::string in = dir.File("w.wav");
    Shell("sox -r 44100 -c 2 -n -b 16 '" + in + "' synth 100s sine 440");
    UseFile(in);
    AudioInUnit* u = &GetAudioInUnits()[0];
    ASSERT_EQ(OpenAIU(u, 44100, 16, 2, 2, 0, nullptr, 16, 4, 0), 1);
    struct Case {
        bool writeFails;
        uint32_t samples;
        int stops;
        bool message;
    } cases[] = {
        {true, 100, 1, false},                      // the writer's own failure: no size message
        {true, kRecordSampleLimit + 1, 1, true},    // the sample limit made it fail
        {false, kRecordSampleLimit, 1, false},      // written, and the limit is reached
        {false, kRecordSampleLimit - 1, 0, false},
    };
    int seq = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samples);
        GetRecordUnitHooks().writeRecordData = c.writeFails ? [](AudioInUnit*, const uint8_t*, int32_t) { return 0; }
                                                            : WriteBlock;
        Recording = 1;
        stops = 0;
        shown.clear();
        ASSERT_EQ(PreLoadAIU(u, 2), 1);
        u->ru_Record[0] = 1;
        u->ru_Samples[0] = c.samples;
        u->ru_BufferInfo[0]->rb_Sequence = ++seq;
        u->ru_Expected = seq;
        u->ru_Headers[0]->dwBytesRecorded = static_cast<uint32_t>(u->ru_BufferBytes);
        u->ru_Headers[0]->dwFlags |= pa::WHDR_DONE;
        EXPECT_EQ(WimDataKernel(u->ru_DeviceHandle, u->ru_Headers[0]), 1);
        EXPECT_EQ(stops, c.stops);
        EXPECT_EQ(Recording, c.stops ? 0 : 1);
        EXPECT_EQ(shown.find("2.000.000.000 Samples") != std::string::npos, c.message);
        StopAIU(u);
        PumpAll();
        seq = u->ru_Sequence;
    }
    Recording = 0;
    CloseAIU(u);
}

TEST_F(RecordUnitsTest, AbortRequestAndMonitoringBuffers) {
    static int stops = 0;
    stops = 0;
    GetRecordUnitHooks().stopRecord = [](AudioInUnit*) { ++stops; };
    const std::string in = dir.File("a.wav");
    Shell("sox -r 44100 -c 2 -n -b 16 '" + in + "' synth 100s sine 440");
    UseFile(in);
    AudioInUnit* u = &GetAudioInUnits()[0];
    ASSERT_EQ(OpenAIU(u, 44100, 16, 2, 2, 0, nullptr, 16, 4, 0), 1);
    auto arrive = [&](int seq) {
        u->ru_BufferInfo[0]->rb_Sequence = seq;
        u->ru_Expected = seq;
        u->ru_Headers[0]->dwBytesRecorded = static_cast<uint32_t>(u->ru_BufferBytes);
        u->ru_Headers[0]->dwFlags |= pa::WHDR_DONE;
        return WimDataKernel(u->ru_DeviceHandle, u->ru_Headers[0]);
    };
    // Monitoring: the buffer goes straight back to the transfer layer, nothing is written.
    MonitorRunning = 1;
    ASSERT_EQ(PreLoadAIU(u, 1), 1);
    EXPECT_EQ(u->ru_Outstanding, 4);
    EXPECT_EQ(arrive(1), 1);
    EXPECT_EQ(u->ru_Outstanding, 4);
    EXPECT_EQ(u->ru_BufferInfo[0]->rb_Mode, 1);
    EXPECT_TRUE(written.empty());
    StopAIU(u);
    PumpAll();
    // An abort request ends the run at the next buffer, which is not written.
    MonitorRunning = 0;
    Recording = 1;
    ASSERT_EQ(PreLoadAIU(u, 2), 1);
    RecordAbortRequest = 1;
    EXPECT_EQ(arrive(u->ru_Sequence + 1), 1);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(Recording, 0);
    EXPECT_EQ(RecordAbortRequest, 0);
    EXPECT_TRUE(written.empty());
    CloseAIU(u);
}

// The started units' last input levels reach the second meter pair of the tracks
// that record them: a stereo track both sides, a left track the left, a right
// track the right; a unit that is not started and a track not armed show nothing.
TEST_F(RecordUnitsTest, InputLevelsReachTheMetersOfTheTracksThatRecordThem) {
    ProjektRequest r = qortest::VirtualProjectRequest("in", 4, 1000, 44100);
    ProjektInfo* pi = CreateProjekt(&r);
    ASSERT_NE(pi, nullptr);
    SampleInfo* t[4];
    int32_t k = 0;
    for (SampleInfo* s = HeadOf<SampleInfo>(&pi->pi_TrackList); s && k < 4; s = NextOf(s)) t[k++] = s;
    ASSERT_EQ(k, 4);
    const int32_t modes[4] = {4, 1, 2, 4};
    for (int i = 0; i < 4; ++i) {
        t[i]->si_InputMode = modes[i];
        t[i]->si_Flags |= SF_STEREO;
        if (i < 3) t[i]->si_TrackFlags |= kTrackRecordReady;
    }
    AudioInUnit* units = GetAudioInUnits();
    struct Unit {
        int32_t record0, track0, record1, track1, left, right, state;
    } set[3] = {{1, 0, 0, 0, 1000, 2000, 768}, {1, 1, 1, 2, 3000, 4000, 768}, {1, 3, 0, 0, 5000, 6000, 512}};
    for (int i = 0; i < 3; ++i) {
        AudioInUnit& u = units[i];
        u.ru_DeviceHandle = 0x5eed;  // marks the unit's device open; no device is touched
        u.ru_State = set[i].state;
        u.ru_Primary = i == 0;
        u.ru_Projekt = pi;
        u.ru_Record[0] = set[i].record0;
        u.ru_Track[0] = set[i].track0;
        u.ru_Record[1] = set[i].record1;
        u.ru_Track[1] = set[i].track1;
        u.ru_Level[0] = set[i].left;
        u.ru_Level[1] = set[i].right;
    }
    // The first unit shows what every unit handed over by its turn: the second tick
    // carries the later units' levels.
    RefreshInputLevels();
    RefreshInputLevels();
    const int32_t want[4][2] = {{1000, 2000}, {3000, 0}, {0, 4000}, {0, 0}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        LevelMeter* m = GetTrackMeters(t[i], 0);
        const int32_t left = m ? m[2].lm_Level : 0, right = m ? m[3].lm_Level : 0;
        EXPECT_EQ(left, want[i][0]);
        EXPECT_EQ(right, want[i][1]);
    }
    for (int i = 0; i < 3; ++i) units[i].ru_DeviceHandle = 0;
    DeleteProjekt(pi);
}

// A format the device cannot give is refused with a message that names the format
// asked for, one the device gives and what to change: a 48 kHz mono input asked for
// 44.1 kHz stereo gives 48 kHz (as stereo, the mono input taken on both sides), so
// the project's rate is the thing to change; a stereo input asked for mono at its own
// rate, the track's input mode.
// A device that opens with no format query but then refuses: the message names the
// device and what to change on this system (the bit depth or the ALSA or JACK driver
// system), not a Windows driver model.
TEST_F(RecordUnitsTest, ADeviceThatWillNotOpenNamesTheLinuxDriverSystems) {
    std::string shown;
    GetAppHooks().showMessageBox = [&shown](const std::string& text, uint32_t, uint32_t) {
        shown = text;
        return 1;
    };
    const std::string in = dir.File("o.wav");
    Shell("sox -r 44100 -c 2 -n -b 16 '" + in + "' synth 1 sine 440");
    UseFile(in);
    const int32_t query = RecordQueryFormat;
    RecordQueryFormat = 0;
    AudioInUnit* u = &GetAudioInUnits()[0];
    EXPECT_EQ(OpenAIU(u, 48000, 16, 2, 2, 0, nullptr, 256, 4, 1), 0);
    RecordQueryFormat = query;
    EXPECT_EQ(u->ru_DeviceHandle, 0u);
    EXPECT_NE(shown.find("Can't open waveform input device"), std::string::npos) << shown;
    EXPECT_NE(shown.find("ALSA (Multichannel) or JACK"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("WDM"), std::string::npos) << shown;
}

TEST_F(RecordUnitsTest, ARefusedFormatIsNamedWithTheDevicesFormatAndWhatToChange) {
    std::string shown;
    GetAppHooks().showMessageBox = [&shown](const std::string& text, uint32_t, uint32_t) {
        shown = text;
        return 1;
    };
    const struct {
        int fileRate, fileChannels, channelMode;
        const char *asked, *gives, *change;
    } cases[] = {
        {48000, 1, 2, "asks for 44100 Hz, 16 bit, stereo", "gives 48000 Hz, 16 bit, stereo",
         "Set the project's sample rate to 48000 Hz"},
        {44100, 2, 1, "asks for 44100 Hz, 16 bit, mono", "gives 44100 Hz, 16 bit, stereo", "Choose stereo recording"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        const std::string in = dir.File("r" + std::to_string(c.fileRate) + ".wav");
        Shell("sox -r " + std::to_string(c.fileRate) + " -c " + std::to_string(c.fileChannels) + " -n -b 16 '" + in +
              "' synth 1 sine 440 vol 0.5");
        UseFile(in);
        AudioInUnit* u = &GetAudioInUnits()[0];
        shown.clear();
        EXPECT_EQ(OpenAIU(u, 44100, 16, 2, c.channelMode, 0, nullptr, 256, 4, 1), 0);
        EXPECT_EQ(u->ru_DeviceHandle, 0u);
        EXPECT_NE(shown.find("can't record this format!"), std::string::npos) << shown;
        EXPECT_NE(shown.find(c.asked), std::string::npos) << shown;
        EXPECT_NE(shown.find(c.gives), std::string::npos) << shown;
        EXPECT_NE(shown.find(c.change), std::string::npos) << shown;
    }
}

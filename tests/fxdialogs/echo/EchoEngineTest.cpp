// The echo engine: delay-line sizes by size mode, level 0 and a raised level,
// the hall's delays, gains and clamps, the release, and the offline rendering of
// a range in blocks of 8192 frames against an independent feedback-echo reference,
// and the echo dialog's work block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <chrono>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "audio/render/RenderGlobals.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Locks.h"
#include "engine/memory/Memory.h"
#include "engine/samples/PageCache.h"
#include "engine/base/Progress.h"
#include "engine/samples/Samples.h"
#include "engine/samples/VPointer.h"
#include "fxdialogs/echo/EchoEngine.h"

namespace {

class EchoEngine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CreateGlobalInfo(), 1);
        KeepRunning = 1;
        savedFormat = EngineSampleFormat.load();
        InitEchoSettings(&echo);
        echo.buffer = nullptr, echo.bufferSize = 0, echo.writePosition = 0;
        InitHallState(&hall);
    }
    void TearDown() override {
        FreeEcho(&echo, &hall);
        FreeOfflineEcho();
        ActiveEchoChannel = nullptr;
        for (SampleInfo* s : made) DeleteSample(nullptr, s);
        EngineSampleFormat = savedFormat;
        FreeAllPages();
        FreeGlobalInfo();
    }
    SampleInfo* Make(const std::vector<float>& values, int channels) {
        SampleRequest r{};
        r.sr_Length = static_cast<int64_t>(values.size());
        r.sr_Bits = 16;
        r.sr_Flags = SF_RAM | (channels == 2 ? SF_STEREO : 0);
        SampleInfo* si = CreateSample(nullptr, &r, nullptr, 0);
        made.push_back(si);
        VPointer* vp = CreateSamplePointer(si, 0, VP_WRITE, "T", 1, 0);
        for (float v : values) WritePointerValue(vp, v);
        DeleteVPointer(vp);
        return si;
    }
    std::vector<float> Values(SampleInfo* si) {
        std::vector<float> out;
        VPointer* vp = CreateSamplePointer(si, 0, VP_READ, "T", 1, 0);
        for (int64_t i = 0; i < si->si_Size; ++i) out.push_back(ReadPointerValue(vp));
        DeleteVPointer(vp);
        return out;
    }
    EchoSettings echo{};
    HallState hall{};
    int32_t savedFormat = 0;
    std::vector<SampleInfo*> made;
    qortest::CrashLogCapture log;
};

}  // namespace

TEST_F(EchoEngine, InitialValues) {
    EXPECT_EQ(echo.delay, 250.0f);
    EXPECT_EQ(echo.level, 9830);
    EXPECT_EQ(echo.mode, 1);
    EXPECT_EQ(echo.wet, 0);
    EXPECT_EQ(echo.dry, 32767);
    EXPECT_EQ(echo.flags, 0);
    EXPECT_EQ(hall.reserved, 44100);
    EXPECT_EQ(hall.crossFactor, 0.8f);
    EXPECT_EQ(hall.roomSize, 20.0f);
    EXPECT_EQ(hall.reverbTime, 1500.0f);
    EXPECT_EQ(hall.damping, 0.75f);
    EXPECT_EQ(hall.buffer, nullptr);
    EXPECT_EQ(hall.totalLength, 0);
}

TEST_F(EchoEngine, DelayBufferSizeBySizeMode) {
    struct Case {
        int32_t sizeMode, engineFormat, bytes;
    };
    const Case cases[] = {
        {1, kEngineFormat16, 88200},    // the offline dialog: 4 bytes a value
        {0, kEngineFormat16, 44100},    // 16-bit engine: 2 bytes a value
        {0, kEngineFormatFloat, 88200}, // float engine: 4 bytes a value
        {0, 3, 0},                      // another width: no buffer, level 0
        {5000, kEngineFormat16, 5000},  // the size itself
    };
    for (const Case& c : cases) {
        EngineSampleFormat = c.engineFormat;
        FreeEcho(&echo, nullptr);
        echo.delay = 250.0f;
        PrepareEchoBuffer(&echo, 0.3f, c.sizeMode, nullptr);
        EXPECT_EQ(echo.delayLength, 22050) << c.sizeMode;
        EXPECT_EQ(echo.bufferSize, c.bytes) << c.sizeMode << " " << c.engineFormat;
        EXPECT_EQ(echo.buffer != nullptr, c.bytes > 0) << c.sizeMode;
        EXPECT_EQ(echo.level, c.bytes > 0 ? 9830 : 0) << c.sizeMode;
    }
}

TEST_F(EchoEngine, LevelZeroFreesAndARaisedLevelAllocatesSilence) {
    EngineSampleFormat = kEngineFormatFloat;
    PrepareEchoBuffer(&echo, 0.5f, 0, nullptr);
    ASSERT_NE(echo.buffer, nullptr);
    std::memset(echo.buffer, 0x7f, static_cast<size_t>(echo.bufferSize));
    PrepareEchoBuffer(&echo, 0.0f, 0, nullptr);
    EXPECT_EQ(echo.buffer, nullptr);
    EXPECT_EQ(echo.bufferSize, 0);
    EXPECT_EQ(echo.level, 0);
    PrepareEchoBuffer(&echo, 0.5f, 0, nullptr);
    ASSERT_NE(echo.buffer, nullptr);
    EXPECT_EQ(echo.level, 16384);
    const float* v = static_cast<const float*>(echo.buffer);
    for (int32_t i = 0; i < echo.bufferSize / 4; ++i) ASSERT_EQ(v[i], 0.0f) << i;
    // An unchanged size keeps the buffer and what it holds.
    v = static_cast<float*>(echo.buffer);
    const_cast<float*>(v)[5] = 0.25f;
    PrepareEchoBuffer(&echo, 0.7f, 0, nullptr);
    EXPECT_EQ(static_cast<float*>(echo.buffer)[5], 0.25f);
}

TEST_F(EchoEngine, HallDelaysGainsAndClamps) {
    hall.roomSize = 20.0f;
    hall.reverbTime = 1500.0f;
    PrepareHall(&hall, 0, nullptr);
    const int32_t combs[12] = {882, 1001, 1144, 1191, 1430, 1573, 1764, 1907, 929, 953, 1048, 1287};
    int32_t total = 0;
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(hall.delayLengths[k], combs[k]) << k;
        EXPECT_NEAR(hall.combGains[k], std::pow(10.0, -3.0 * combs[k] / (44100.0 * 1.5)), 1e-6) << k;
        total += combs[k];
    }
    for (int k = 12; k < 16; ++k) EXPECT_EQ(hall.delayLengths[k], 617) << k;
    EXPECT_EQ(hall.totalLength, total + 4 * 617);
    ASSERT_NE(hall.buffer, nullptr);
    for (int32_t i = 0; i < hall.totalLength; ++i) ASSERT_EQ(hall.buffer[i], 0.0f);
    EXPECT_NEAR(hall.allpassGain, 1.0 / std::sqrt(2.0), 1e-7);

    struct Clamp {
        float room, time, roomAfter, timeAfter;
    };
    const Clamp clamps[] = {{20, 5, 20, 20}, {20, 20000, 20, 10000}, {-5, 1500, 1, 1500}, {80, 1500, 50, 1500}};
    for (const Clamp& c : clamps) {
        hall.roomSize = c.room, hall.reverbTime = c.time;
        PrepareHall(&hall, 0, nullptr);
        EXPECT_EQ(hall.roomSize, c.roomAfter) << c.room;
        EXPECT_EQ(hall.reverbTime, c.timeAfter) << c.time;
    }
    FreeEcho(nullptr, &hall);
    EXPECT_EQ(hall.buffer, nullptr);
    EXPECT_EQ(hall.totalLength, 0);
}

TEST_F(EchoEngine, PreparingAChannelEndsTheOfflineRecordsUse) {
    ActiveEchoChannel = &EchoDialogChannel();
    PrepareEcho(&EchoDialogChannel().echo, &EchoDialogChannel().hall, 0.3f, 1);
    EXPECT_EQ(ActiveEchoChannel, &EchoDialogChannel());
    PrepareEcho(&echo, &hall, 0.3f, 0);
    EXPECT_EQ(ActiveEchoChannel, nullptr);
}

// An in-place range of exactly 8192 stereo frames: two blocks, the echo of the
// range's start repeats inside it, nothing after the range changes.
TEST_F(EchoEngine, OfflineRangeRendersInBlocksAndStopsAtItsEnd) {
    EXPECT_EQ(EchoBlockCount(8192), 2);
    EXPECT_EQ(EchoBlockCount(8191), 1);
    const int32_t frames = 12000, start = 1000, length = 8192;
    std::vector<float> in(2 * frames, 0.0f);
    for (int32_t f = 0; f < frames; ++f) in[2 * f] = in[2 * f + 1] = std::round(1000.0f * std::sin(f * 0.01f));
    SampleInfo* s = Make(in, 2);
    // Feedback, 1000 values (500 frames), level 50 %, wet and dry 100 %.
    OfflineEchoRecord& r = EchoDialogChannel();
    InitEchoSettings(&r.echo);
    r.echo.delay = 1000.0f / (44100 * 2 * 0.001f) + 0.001f;
    r.echo.wet = r.echo.dry = 32767;
    PrepareEcho(&r.echo, &r.hall, 0.5f, 1);
    ASSERT_EQ(r.echo.delayLength, 1000);
    ActiveEchoChannel = &r;
    ASSERT_EQ(ProcessEchoBlocks(s, nullptr, s, nullptr, 2 * start, 2 * (start + length), 2 * start, 2 * frames, 2,
                                nullptr),
              1);
    const std::vector<float> out = Values(s);
    // The reference: y = x + g, line = x + g, g = 0.5 x the line's value 499 frames
    // back (the delay line reads what it wrote delay - 2 values before).
    const double level = 16384 / 32767.0;
    std::vector<double> line(static_cast<size_t>(length), 0.0);
    for (int32_t k = 0; k < frames; ++k) {
        double want = in[2 * k];
        if (k >= start && k < start + length) {
            const int32_t j = k - start;
            const double g = j >= 499 ? level * line[static_cast<size_t>(j - 499)] : 0.0;
            line[static_cast<size_t>(j)] = want + g;
            want = want + g;
        }
        ASSERT_NEAR(out[2 * k], std::trunc(std::clamp(want, -32768.0, 32767.0)), 1.0) << k;
        ASSERT_NEAR(out[2 * k + 1], out[2 * k], 0.0) << k;
    }
}

// The echo dialog's work block: max(2 x RealTimeBufferSize, 16384) values of
// memory type 33; a held block that still fits is kept, a smaller one replaced;
// a size whose byte count overflows 32 bits is refused; each buffer is returned
// once, the delay memories only while the dialog's record is in use.
TEST_F(EchoEngine, WorkBufferSizesKeepingAndRelease) {
    EngineSettings& s = GetEngineSettings();
    const int32_t saved = s.RealTimeBufferSize;
    const int64_t base = GetMemTypeTotal(33);
    struct Case {
        int32_t rtbs, values;
    };
    for (const Case& c : {Case{8000, 16384}, Case{8192, 16384}, Case{0, 16384}, Case{-5, 16384}, Case{8193, 16386},
                          Case{16000, 32000}}) {
        SCOPED_TRACE(c.rtbs);
        s.RealTimeBufferSize = c.rtbs;
        AllocEchoWorkBuffer();
        ASSERT_EQ(EchoWorkBufferAllocated, 1);
        ASSERT_NE(EchoWorkBuffer, nullptr);
        EXPECT_EQ(EchoWorkBufferSize, c.values);
        EXPECT_EQ(GetMemTypeTotal(33) - base, int64_t{c.values} * 4);
        FreeEchoWorkBuffers();
        EXPECT_EQ(EchoWorkBufferAllocated, 0);
        EXPECT_EQ(EchoWorkBuffer, nullptr);
        EXPECT_EQ(GetMemTypeTotal(33), base);
    }
    // Kept while it fits, replaced when the buffer size grew past it.
    s.RealTimeBufferSize = 16000;
    AllocEchoWorkBuffer();
    float* held = EchoWorkBuffer;
    s.RealTimeBufferSize = 8000;
    AllocEchoWorkBuffer();
    EXPECT_EQ(EchoWorkBuffer, held);
    EXPECT_EQ(EchoWorkBufferSize, 32000);
    s.RealTimeBufferSize = 20000;
    AllocEchoWorkBuffer();
    EXPECT_EQ(EchoWorkBufferSize, 40000);
    EXPECT_EQ(GetMemTypeTotal(33) - base, 160000);
    // Overflowing sizes are refused; the held block stays.
    s.RealTimeBufferSize = 268435456;
    EXPECT_EQ(EchoWorkBufferValues(268435455), 536870910);
    EXPECT_EQ(EchoWorkBufferValues(268435456), 0);
    AllocEchoWorkBuffer();
    EXPECT_EQ(EchoWorkBufferSize, 40000);
    // With the record in use its delay memories go too; twice frees each once.
    OfflineEchoRecord& r = EchoDialogChannel();
    ActiveEchoChannel = &r;
    r.echo.level = 16000;
    PrepareEcho(&r.echo, &r.hall, 0.5f, 1);
    ASSERT_NE(r.echo.buffer, nullptr);
    FreeEchoWorkBuffers();
    FreeEchoWorkBuffers();
    EXPECT_EQ(r.echo.buffer, nullptr);
    EXPECT_EQ(r.echo.bufferSize, 0);
    EXPECT_EQ(ActiveEchoChannel, &r);
    EXPECT_EQ(GetMemTypeTotal(33), base);
    s.RealTimeBufferSize = saved;
}

// FreeEcho waits for PlayLock, under which the render engine runs the delay modes:
// while another thread holds it the delay line stays; once released it is freed.
TEST_F(EchoEngine, FreeEchoWaitsForThePlayLock) {
    EngineSampleFormat = kEngineFormatFloat;
    PrepareEchoBuffer(&echo, 0.5f, 0, nullptr);
    ASSERT_NE(echo.buffer, nullptr);
    EngineLockState& play = GetEngineLockState(kPlayLock);
    auto waiting = [&] { return __atomic_load_n(&play.Waiting, __ATOMIC_SEQ_CST); };
    const int32_t before = waiting();
    std::thread freeing;
    {
        PlayLock held;
        ASSERT_TRUE(held.held);
        freeing = std::thread([&] { FreeEcho(&echo, nullptr); });
        // Until the other thread waits for the lock (a generous deadline, no timing assumed).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (waiting() <= before && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::microseconds(500));
        EXPECT_GT(waiting(), before);
        EXPECT_NE(echo.buffer, nullptr);
        EXPECT_GT(echo.bufferSize, 0);
    }
    freeing.join();
    EXPECT_EQ(echo.buffer, nullptr);
    EXPECT_EQ(echo.bufferSize, 0);
}

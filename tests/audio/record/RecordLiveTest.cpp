// The live input ring: the record side writes every block into the next slot, the
// render takes one new block per play block and plays it on the armed track in place
// of its objects, in the stretches the render asks for; without a new block the track
// is silent. The punch decision feeds the ring whether or not the block is written.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/devices/AudioUnits.h"
#include "audio/record/RecordLive.h"
#include "audio/record/RecordPunch.h"
#include "audio/render/RenderEngine.h"
#include "audio/render/RenderGlobals.h"
#include "engine/EngineFixture.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"

namespace {

constexpr int32_t kFrames = 64;
constexpr int kUnit = 3;

class RecordLiveTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ResetEngineSettings();
        InitAudioUnits();
        GetEngineSettings().Flags = 0x8;
        format = EngineSampleFormat.load();
        u = &GetAudioInUnits()[kUnit];
        u->ru_BufferCount = 3;
        u->ru_Bits = 16;
        u->ru_BytesPerSample = 2;
        u->ru_Channels = 2;
        u->ru_BufferBytes = kFrames * 4;
        ASSERT_EQ(OpenLiveRing(u), 1);
        ProjektRequest r{};
        r.pr_Sample.sr_Length = 44100;
        r.pr_Sample.sr_Bits = 16;
        r.pr_Sample.sr_Flags = SF_RAM;
        r.pr_Sample.sr_Tracks = 2;
        r.pr_Sample.sr_Kind = 2;
        r.pr_Sample.sr_Name = "live.VIP";
        r.pr_SampleRate = 44100;
        vip = CreateProjekt(&r);
        ASSERT_NE(vip, nullptr);
        track = HeadOf<SampleInfo>(&vip->pi_TrackList);
        track->si_TrackFlags |= 0x100;
        track->si_InputDevice = kUnit;
        ps.rps_Project = vip;
    }
    void TearDown() override {
        CloseLiveRing(u);
        if (vip) DeleteProjekt(vip);
        EngineSampleFormat = format;
        PunchState = 0;
        InitAudioUnits();
        ResetEngineSettings();
        EngineTest::TearDown();
    }
    // A device block: frame i holds (base + i, -(base + i)).
    static std::vector<int16_t> Block(int16_t base) {
        std::vector<int16_t> v(2 * kFrames);
        for (int i = 0; i < kFrames; ++i) {
            v[2 * i] = static_cast<int16_t>(base + i);
            v[2 * i + 1] = static_cast<int16_t>(-(base + i));
        }
        return v;
    }
    void Write(const std::vector<int16_t>& b) {
        WriteLiveRing(u, reinterpret_cast<const uint8_t*>(b.data()), static_cast<int32_t>(b.size() * 2));
    }
    // What the armed track plays in a stretch of `frames` (16-bit engine).
    std::vector<int16_t> Play(int32_t frames, int32_t* taken = nullptr) {
        std::vector<int16_t> out(2 * static_cast<size_t>(frames), 0x5555);
        std::vector<int16_t> objects(2 * static_cast<size_t>(frames));
        const int32_t r = LiveInputBlock(nullptr, &ps, track, reinterpret_cast<uint8_t*>(objects.data()),
                                         reinterpret_cast<uint8_t*>(out.data()), frames, 0);
        if (taken) *taken = r;
        return out;
    }
    AudioInUnit* u = nullptr;
    ProjektInfo* vip = nullptr;
    SampleInfo* track = nullptr;
    RenderPlayState ps{};
    int32_t format = 0;
};

std::vector<int16_t> Slice(const std::vector<int16_t>& v, int32_t from, int32_t frames) {
    return std::vector<int16_t>(v.begin() + 2 * from, v.begin() + 2 * (from + frames));
}

TEST_F(RecordLiveTest, EachPlayBlockTakesTheNextNewBlockInTheStretchesAskedFor) {
    EngineSampleFormat = kEngineFormat16;
    const std::vector<int16_t> silence(2 * kFrames, 0);
    // Nothing recorded yet: the armed track is silent, its objects are not played.
    AdvanceLiveMonitorBlocks(vip);
    int32_t taken = 0;
    EXPECT_EQ(Play(kFrames, &taken), silence);
    EXPECT_EQ(taken, 1);
    const std::vector<int16_t> a = Block(100), b = Block(1000);
    Write(a);
    Write(b);
    // One block per play block, in order, across two stretches of the render.
    AdvanceLiveMonitorBlocks(vip);
    EXPECT_EQ(Play(10), Slice(a, 0, 10));
    EXPECT_EQ(Play(kFrames - 10), Slice(a, 10, kFrames - 10));
    AdvanceLiveMonitorBlocks(vip);
    EXPECT_EQ(Play(kFrames), b);
    // The writer has given nothing new: silence, and a longer stretch is filled with it.
    AdvanceLiveMonitorBlocks(vip);
    EXPECT_EQ(Play(kFrames), silence);
    const std::vector<int16_t> c = Block(-500);
    Write(c);
    AdvanceLiveMonitorBlocks(vip);
    std::vector<int16_t> longer = c;
    longer.resize(4 * kFrames, 0);
    EXPECT_EQ(Play(2 * kFrames), longer);
}

TEST_F(RecordLiveTest, TheFloatEngineGetsTheBlockScaled) {
    EngineSampleFormat = kEngineFormatFloat;
    const std::vector<int16_t> a = Block(-16384);
    Write(a);
    AdvanceLiveMonitorBlocks(vip);
    std::vector<float> out(2 * kFrames, 9.0f), objects(2 * kFrames);
    ASSERT_EQ(LiveInputBlock(nullptr, &ps, track, reinterpret_cast<uint8_t*>(objects.data()),
                             reinterpret_cast<uint8_t*>(out.data()), kFrames, 0),
              1);
    for (int i = 0; i < 2 * kFrames; ++i) EXPECT_EQ(out[i], a[i] / 32768.0f) << i;
}

TEST_F(RecordLiveTest, OnlyAnArmedTrackInLiveModePlaysTheRing) {
    EngineSampleFormat = kEngineFormat16;
    Write(Block(7));
    AdvanceLiveMonitorBlocks(vip);
    struct Case {
        uint32_t flags;
        uint32_t trackFlags;
        int32_t played;
    };
    for (const Case& c : {Case{0x8, 0x100, 1}, Case{0x8, 0, 0}, Case{0x4, 0x100, 0}, Case{0, 0x100, 0}}) {
        GetEngineSettings().Flags = c.flags;
        track->si_TrackFlags = c.trackFlags;
        int32_t taken = -1;
        Play(4, &taken);
        EXPECT_EQ(taken, c.played) << std::hex << c.flags << " " << c.trackFlags;
    }
}

// The punch decision in live mode: every block reaches the ring; it is written only
// while the live switch is on.
TEST_F(RecordLiveTest, TheRingGetsEveryBlockAndTheFileOnlyWhileLiveIsOn) {
    EngineSampleFormat = kEngineFormat16;
    u->ru_Projekt = vip;
    u->ru_Record[0] = 1;
    struct Case {
        uint32_t punchState;
        int skipped;
    };
    int16_t base = 0;
    for (const Case& c : {Case{0, 1}, Case{0x20, 0}, Case{0x21, 1}}) {
        PunchState = c.punchState;
        const std::vector<int16_t> block = Block(base += 200);
        EXPECT_EQ(PunchBlock(u, reinterpret_cast<const uint8_t*>(block.data()), kFrames, 0, 1, 1), c.skipped)
            << std::hex << c.punchState;
        AdvanceLiveMonitorBlocks(vip);
        EXPECT_EQ(Play(kFrames), block) << std::hex << c.punchState;
    }
    u->ru_Projekt = nullptr;
}

}  // namespace

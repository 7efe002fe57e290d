// Tests of the block flow of virtual projects and the render meters, with the
// track loop replaced by a stage that writes each frame's project position, so
// windows, loops, reverse play, fades, conversion and meter entries are exact.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "TestSupport.h"
#include "audio/devices/Converters.h"
#include "audio/kernels/Dither.h"
#include "audio/devices/OutputUnits.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlayRange.h"
#include "audio/play/PlayState.h"
#include "audio/play/PlaybackSpeed.h"
#include "audio/render/RenderBlock.h"
#include "audio/render/RenderFlow.h"
#include "audio/render/RenderFlowTesting.h"
#include "audio/render/RenderGlobals.h"
#include "audio/render/RenderMeters.h"
#include "engine/EngineFixture.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/projects/Projekt.h"

namespace {

// Left = position / 32768, right = -position / 32768: after 16-bit conversion
// every frame reads back as its project position.
int PositionStage(AudioOutUnit*, RenderPlayState*, uint8_t* target, int32_t position, int32_t frames, int32_t offset,
                  int32_t) {
    // Positions have to stay below 32768 to fit a 16-bit sample and read back exactly; the tests
    // that render blocks use projects of at most 5000 frames. The offset counts stereo frames, so
    // it is doubled to index samples.
    for (int32_t i = 0; i < frames; ++i) {
        const float v = static_cast<float>(position + i) / 32768.0f;
        if (EngineSampleFormat.load() == kEngineFormat16) {
            auto* t = reinterpret_cast<int16_t*>(target) + 2 * (offset + i);
            t[0] = static_cast<int16_t>(position + i);
            t[1] = static_cast<int16_t>(-(position + i));
        } else {
            auto* t = reinterpret_cast<float*>(target) + 2 * (offset + i);
            t[0] = v;
            t[1] = -v;
        }
    }
    return 1;
}

int g_resamplers = 0;
// The tally goes up with each request and null is handed back; the test at speed 0.5 still expects
// its block to render.
void* CountResampler(int32_t, int32_t) {
    ++g_resamplers;
    return nullptr;
}

// A test calls Open to get pi and u, then Block for one block after another, each going on where
// the last one stopped. A test that opens twice must release the first pair itself, because
// TearDown sees only the last.
class RenderFlow : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ResetEngineSettings();
        InitAudioUnits();
        ResetPlaybackSpeed();
        DitherMode = kDitherNone;
        NoPlayStartStopFades = 0;
        GetAudioEngineHooks().renderVirtualProjektBlock = RenderVirtualProjektHook;
        SetTrackBlockRenderer(PositionStage);
        GetRenderFlowHooks() = RenderFlowHooks();
        // The master maximum is kept across blocks in globals, so an older, louder peak would hide
        // the values the level test expects.
        ResetMasterMaximum();
    }
    void TearDown() override {
        SetTrackBlockRenderer(nullptr);
        GetRenderFlowHooks() = RenderFlowHooks();
        GetAudioEngineHooks() = AudioEngineHooks();
        if (u) CloseAOU(u);
        InitAudioUnits();
        if (pi) DeleteProjekt(pi);
        ResetPlaybackSpeed();
        // Tests change these three directly and SetUp does not set them, so they are restored
        // here.
        EngineSampleFormat = kEngineFormatFloat;
        MeterEnergyMode = 0;
        BounceMode = 0;
        EngineTest::TearDown();
    }
    // A virtual project of `length` frames played by a device-less unit 0.
    void Open(int32_t length, int32_t frames, uint32_t mode, int32_t left, int32_t right, int32_t latency = 0,
              bool backwards = false) {
        // Length, latency, range and buffer size are all in place before OpenAOU. The backwards
        // argument sets only the mode bit and the start position, so a reverse test has to call
        // SetPlaybackSpeed(-1.0) itself beforehand.
        ProjektRequest r = qortest::VirtualProjectRequest("flow", 1, length, 48000);
        pi = CreateProjekt(&r);
        ASSERT_NE(pi, nullptr);
        pi->pi_Length = length;
        pi->pi_PluginLatency = latency;
        pi->pi_RangeInfo.ri_Left = left;
        pi->pi_RangeInfo.ri_Right = right;
        if (backwards) pi->pi_PlayModeWord |= 0x10;
        GetEngineSettings().StudioBuffer = frames;
        u = &GetAudioOutUnits()[0];
        u->pu_Primary = 1;
        u->pu_PlayFlags = mode;
        ASSERT_EQ(OpenAOU(u, pi, -1, nullptr), 1);
        u->pu_OutputPosition = 0;  // as a bounce unit plays the default output
        ASSERT_EQ(u->pu_Frames, frames);
        int changed = 0;
        UpdatePlaybackRange(u, &changed);
        u->pu_RenderPosition = backwards ? u->pu_RangeEnd : u->pu_RangeStart;
        u->pu_ReadPosition = u->pu_RenderPosition;
        u->pu_FramesSinceResync = 0;
    }
    // One block through the master mix as the buffer refill renders it.
    std::vector<int16_t> Block(int32_t slot = 0) {
        int changed = 0;
        EXPECT_EQ(UpdatePlaybackRange(u, &changed), 1);
        EXPECT_EQ(changed, 0) << "render and output positions out of step";
        // RenderOutputBlock moves on from the current buffer to the slot, so the index is set one
        // lower first.
        u->pu_CurrentBuffer = slot - 1;
        EXPECT_EQ(RenderOutputBlock(u, 1, slot, 0, 0), 1);
        const auto* p = reinterpret_cast<const int16_t*>(u->pu_Data[slot]);
        // Meter entries take their positions from this count, so it must advance with each block.
        // The samples are returned as a copy, which a later block in the same slot leaves intact.
        u->pu_FramesRendered += u->pu_Frames;
        return std::vector<int16_t>(p, p + 2 * u->pu_Frames);
    }
    ProjektInfo* pi = nullptr;
    AudioOutUnit* u = nullptr;
};

std::vector<int32_t> Lefts(const std::vector<int16_t>& b) {
    std::vector<int32_t> v;
    for (size_t i = 0; i < b.size(); i += 2) v.push_back(b[i]);
    return v;
}

TEST_F(RenderFlow, OneShotPlaysToTheEndAndEndsWithSilence) {
    // The range of 0 to 0 plays the whole project here. The third block holds 500 frames of audio,
    // 2000 to 2499, and 500 of silence, and the end state changes only with that block.
    Open(2500, 1000, 0x8, 0, 0);
    std::vector<int32_t> all;
    for (int b = 0; b < 3; ++b) {
        EXPECT_EQ(u->pu_EndState, 0);
        const auto block = Block(b % 2);
        for (size_t i = 0; i < block.size(); i += 2) ASSERT_EQ(block[i], -block[i + 1]);
        const auto l = Lefts(block);
        all.insert(all.end(), l.begin(), l.end());
    }
    for (int32_t i = 0; i < 3000; ++i) ASSERT_EQ(all[i], i < 2500 ? i : 0) << i;
    EXPECT_EQ(u->pu_EndState, 1);
    EXPECT_EQ(OneShotEnded, 1);
}

TEST_F(RenderFlow, LoopShorterThanABlockRepeatsAndContinues) {
    for (int32_t format : {kEngineFormatFloat, kEngineFormat16}) {
        SCOPED_TRACE(format);
        EngineSampleFormat = format;
        // The loop of 300 frames does not divide the block of 1000, so each block enters it at
        // another place: the second starts at 100 + 1000 % 300 = 200 and the third at 100 + 2000 %
        // 300 = 300.
        Open(5000, 1000, 0, 100, 400);
        std::vector<int32_t> all;
        for (int b = 0; b < 3; ++b) {
            const auto l = Lefts(Block(b % 2));
            all.insert(all.end(), l.begin(), l.end());
        }
        for (int32_t k = 0; k < 3000; ++k) ASSERT_EQ(all[k], 100 + k % 300) << k;
        // Three blocks of 1000 frames from 100 in a loop of 300 stand at 100 + 3000 mod 300.
        EXPECT_EQ(u->pu_ReadPosition, 100);
        EXPECT_EQ(u->pu_RenderPosition, 100);
        EXPECT_EQ(u->pu_EndState, 0);
        CloseAOU(u);
        DeleteProjekt(pi);
        pi = nullptr;
    }
}

TEST_F(RenderFlow, ReversePlayMirrorsForwardPlay) {
    std::vector<int32_t> forward, backward;
    Open(2600, 1000, 0x8, 0, 0);
    for (int b = 0; b < 3; ++b) {
        const auto l = Lefts(Block(b % 2));
        forward.insert(forward.end(), l.begin(), l.begin() + std::min<size_t>(l.size(), 2600 - forward.size()));
    }
    CloseAOU(u);
    DeleteProjekt(pi);
    SetPlaybackSpeed(-1.0);
    // Play starts at the project's end. That end is exclusive, so the first frame heard is 2599
    // and the last is 0, followed by 400 frames of silence.
    Open(2600, 1000, 0x8, 2600, 2600, 0, true);
    for (int b = 0; b < 3; ++b) {
        const auto l = Lefts(Block(b % 2));
        backward.insert(backward.end(), l.begin(), l.end());
    }
    ASSERT_EQ(forward.size(), 2600u);
    for (int32_t i = 0; i < 2600; ++i) ASSERT_EQ(backward[i], forward[2599 - i]) << i;
    for (int32_t i = 2600; i < 3000; ++i) ASSERT_EQ(backward[i], 0);
    EXPECT_EQ(u->pu_EndState, 1);
}

TEST_F(RenderFlow, ReverseLoopWrapsToTheWindowEnd) {
    SetPlaybackSpeed(-1.0);
    Open(5000, 1000, 0, 1000, 1300, 0, true);
    std::vector<int32_t> all;
    for (int b = 0; b < 2; ++b) {
        const auto l = Lefts(Block(b % 2));
        all.insert(all.end(), l.begin(), l.end());
    }
    // The window end is exclusive too: the loop runs from 1299 down to 1000 and starts over at k =
    // 300. The second block goes on in mid-loop with 1299 - 1000 % 300 = 1199.
    for (int32_t k = 0; k < 2000; ++k) ASSERT_EQ(all[k], 1299 - k % 300) << k;
}

TEST_F(RenderFlow, PluginLatencyIsRenderedAheadAndThrownAway) {
    Open(3000, 1000, 0x8, 0, 0, 700);
    // The 700 frames are still to be skipped when the unit opens. The first block drops them and
    // returns 700 to 1699, yet the render position advances only by the 1000 frames heard.
    EXPECT_EQ(u->pu_PendingSkip, 700);
    std::vector<int32_t> all;
    for (int b = 0; b < 4; ++b) {
        const auto l = Lefts(Block(b % 2));
        all.insert(all.end(), l.begin(), l.end());
        if (b == 0) {
            EXPECT_EQ(u->pu_RenderPosition, 1000);  // what is heard
        }
    }
    EXPECT_EQ(u->pu_PendingSkip, 0);
    // The window ends 700 frames after the project so that effect tails are heard.
    for (int32_t k = 0; k < 3000; ++k) ASSERT_EQ(all[k], k + 700) << k;
    for (int32_t k = 3000; k < 4000; ++k) ASSERT_EQ(all[k], 0) << k;
    EXPECT_EQ(u->pu_EndState, 1);
}

TEST_F(RenderFlow, SpeedsNearZeroAreSilentAndSpeedOneMakesNoResampler) {
    GetRenderFlowHooks().createResampler = CountResampler;
    g_resamplers = 0;
    Open(5000, 1000, 0x8, 0, 0);
    Block();
    EXPECT_EQ(g_resamplers, 0);
    SetPlaybackSpeed(0.0005);
    for (int16_t v : Block(1)) ASSERT_EQ(v, 0);
    EXPECT_EQ(g_resamplers, 0);  // a silent block pulls nothing
    SetPlaybackSpeed(0.5);
    Block(2);
    EXPECT_EQ(g_resamplers, 1);  // asked for once the speed left 1
}

TEST_F(RenderFlow, JumpOverTheRangeFillsTheBlockExactly) {
    // Mode 0x800: pre-roll up to the range start, then the post-roll after its end.
    PreRollMillis() = 10;  // 480 frames at 48 kHz
    // The mode plays 480 frames before the range and 480 after it: 2000 - 480 = 1520 up to 1999,
    // then 2100 up to 2579. That is 960 frames, so the last 40 of the block are silent.
    Open(5000, 1000, 0x800, 2000, 2100);
    const auto l = Lefts(Block());
    // 1520..1999, then from 2100 on (the range itself is skipped).
    for (int32_t k = 0; k < 480; ++k) ASSERT_EQ(l[k], 1520 + k) << k;
    for (int32_t k = 480; k < 960; ++k) ASSERT_EQ(l[k], 2100 + k - 480) << k;
    for (int32_t k = 960; k < 1000; ++k) ASSERT_EQ(l[k], 0) << k;
    EXPECT_EQ(u->pu_PlayFlags, 0x100u);
    PreRollMillis() = 2000;
}

TEST_F(RenderFlow, StartAndStopFadesCoverFourHundredFrames) {
    Open(5000, 1000, 0x8, 0, 0);
    // A constant level makes the gain readable, as each sample is 10000 times the gain of its
    // frame. Index 2 * n picks the left sample of frame n, so 2 * 200 is the middle of the
    // 400-frame ramp, at about half level.
    std::vector<int16_t> buf(2000, 10000);
    u->pu_FadeFlags = 0x04;
    ApplyStartStopFade(u, nullptr, buf.data(), 1000);
    EXPECT_EQ(buf[0], 0);
    EXPECT_LT(buf[2 * 200], 6000);
    EXPECT_GT(buf[2 * 200], 4000);
    EXPECT_GE(buf[2 * 399], 9900);
    EXPECT_EQ(buf[2 * 400], 10000);
    EXPECT_EQ(u->pu_FadeFlags, 0u);
    std::fill(buf.begin(), buf.end(), 10000);
    // Flag 0x08 fades out over the last 400 frames, here from frame 600 on. The bound of 30 leaves
    // room for one step of the ramp, 10000 / 400 = 25.
    u->pu_FadeFlags = 0x08;
    ApplyStartStopFade(u, nullptr, buf.data(), 1000);
    EXPECT_EQ(buf[2 * 599], 10000);
    EXPECT_GE(buf[2 * 600], 9900);
    EXPECT_LE(buf[2 * 999], 30);
    // A finished fade-out leaves the fade-in flag 0x04 set, and the short block below makes use of
    // it without setting it again.
    EXPECT_EQ(u->pu_FadeFlags, 0x04u);
    // A block shorter than 400 frames fades as a whole.
    std::vector<int16_t> small(200, 10000);
    ApplyStartStopFade(u, nullptr, small.data(), 100);
    EXPECT_EQ(small[0], 0);
    EXPECT_GE(small[198], 9000);
    // The next rendered block after a fade-out starts from silence.
    u->pu_FadeFlags = 0x04;
    const auto b = Block();
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[2 * 500], 500);
}

TEST_F(RenderFlow, MasterConversionIntoEachDeviceFormat) {
    Open(5000, 64, 0x8, 0, 0);
    const float src[4] = {0.5f, -0.25f, 1.0f, -1.0f};
    int16_t s16[4];
    // The count of 2 is in stereo frames, so four samples are converted. With 16 bits 0.5 becomes
    // 0.5 * 32768 = 16384, while 1.0 would give 32768 and is held at 32767. Dither is off, which
    // keeps the results exact.
    ConvertMasterForDevice(u, 0, s16, src, 2);
    EXPECT_EQ(std::vector<int16_t>(s16, s16 + 4), (std::vector<int16_t>{16384, -8192, 32767, -32768}));
    uint8_t s24[12];
    ConvertMasterForDevice(u, 4, s24, src, 2);
    EXPECT_EQ(ReadInt24(s24), 0x400000);
    EXPECT_EQ(ReadInt24(s24 + 3), -0x200000);
    int32_t s32[4];
    ConvertMasterForDevice(u, 5, s32, src, 2);
    EXPECT_EQ(s32[0], 1 << 30);
    EXPECT_EQ(s32[1], -(1 << 29));
    float f[4];
    ConvertMasterForDevice(u, 16, f, src, 2);
    EXPECT_EQ(std::memcmp(f, src, sizeof f), 0);
}

TEST_F(RenderFlow, RepeatAndReverseHelpers) {
    // The helpers work on either sample type and go by the global format, so it has to match the
    // buffer passed in.
    EngineSampleFormat = kEngineFormat16;
    std::vector<int16_t> b = {1, -1, 2, -2, 3, -3, 0, 0, 0, 0, 0, 0, 0, 0};
    RepeatLoopAudio(b.data(), 4, 1, 3);  // period 2 from frame 1
    EXPECT_EQ(b, (std::vector<int16_t>{1, -1, 2, -2, 3, -3, 2, -2, 3, -3, 2, -2, 3, -3}));
    ReverseRenderedBlock(b.data(), 1, 3, 2);
    EXPECT_EQ(b[2], 2);
    EXPECT_EQ(b[4], 3);
    EXPECT_EQ(b[6], 2);
    EngineSampleFormat = kEngineFormatFloat;
    std::vector<float> f = {1, 2, 3, 4, 5, 6};
    ReverseRenderedBlock(f.data(), 0, 3, 2);
    EXPECT_EQ(f, (std::vector<float>{5, 6, 3, 4, 1, 2}));
}

// --- meters and the peak-position list ---

struct PieceCase {
    // A block of this many frames gives this many list entries; each but the last covers length
    // frames and the last takes the remainder. For 1599 frames that is 15 entries of 106 and one
    // of 1599 - 15 * 106 = 9.
    int32_t frames, entries, length;
};

TEST_F(RenderFlow, PeakPositionEntriesPerBlockSize) {
    Open(50000, 64, 0x8, 0, 0);
    MeterEnergyMode = 1;
    for (const PieceCase c : {PieceCase{50, 1, 50}, PieceCase{800, 8, 100}, PieceCase{4000, 16, 250},
                              PieceCase{1599, 16, 106}, PieceCase{250, 2, 125}}) {
        SCOPED_TRACE(c.frames);
        ClearPlayEvents();
        std::vector<float> block(2 * c.frames, 0.0f);
        block[2 * (c.frames - 1)] = 0.5f;  // the loudest frame is in the last piece
        block[1] = -0.25f;
        u->pu_FramesRendered = 10000;
        int32_t l = 0, r = 0;
        // The return value is the start of the loudest piece, not the loudest frame: 15 * 106 =
        // 1590 for 1599 frames, with the peak at frame 1598.
        const int32_t at = MeterRenderedBlock(u, block.data(), 0, c.frames, &l, &r, -1, 0, nullptr, 1);
        ASSERT_EQ(GI->gi_MeterCount, c.entries);
        EXPECT_EQ(l, 16384);
        EXPECT_EQ(r, 8192);
        EXPECT_EQ(at, (c.entries - 1) * c.length);
        int32_t i = 0;
        int64_t sum = 0;
        for (auto* e = HeadOf<PeakPositionListEntry>(&GI->gi_MeterList); e; e = NextOf(e), ++i) {
            const int32_t len = i + 1 < c.entries ? c.length : c.frames - (c.entries - 1) * c.length;
            EXPECT_EQ(PeakEntryLength(e), len);
            sum += len;
            // An entry is stamped with the end of its piece: for 800 frames the first one stands
            // at 10000 + 100.
            EXPECT_EQ(PeakEntryPosition(e), 10000 + sum);
            EXPECT_EQ(PeakEntryChannel(e), -1);
            if (i == 0) {
                EXPECT_DOUBLE_EQ(PeakEntryEnergyRight(e), 8192.0 * 8192.0 / 32768.0);
            }
        }
        EXPECT_EQ(sum, c.frames);
        EXPECT_EQ(PeakEntryLeft(TailOf<PeakPositionListEntry>(&GI->gi_MeterList)), 16384);
    }
    // With a play speed of 0 nothing is added; at speed 2 positions advance half as fast.
    ClearPlayEvents();
    std::vector<float> block(1600, 0.1f);
    SetPlaybackSpeed(0.0);
    MeterRenderedBlock(u, block.data(), 0, 800, nullptr, nullptr, -1, 0, nullptr, 0);
    EXPECT_EQ(GI->gi_MeterCount, 0);
    SetPlaybackSpeed(2.0);
    u->pu_FramesRendered = 0;
    MeterRenderedBlock(u, block.data(), 0, 800, nullptr, nullptr, -1, 0, nullptr, 0);
    // The first piece ends after 100 rendered frames, which at speed 2 count as 50.
    EXPECT_EQ(PeakEntryPosition(HeadOf<PeakPositionListEntry>(&GI->gi_MeterList)), 50);
    // Nothing is measured while bouncing.
    ClearPlayEvents();
    BounceMode = 1;
    EXPECT_EQ(MeterRenderedBlock(u, block.data(), 0, 800, nullptr, nullptr, -1, 0, nullptr, 0), 0);
    EXPECT_EQ(GI->gi_MeterCount, 0);
}

TEST_F(RenderFlow, PeakPositionListKeepsTheNewest15001) {
    Open(5000, 64, 0x8, 0, 0);
    // 15010 additions against a limit of 15001 drop the 9 oldest, positions 0 to 8. An entry is
    // returned each time, also when the list is full.
    for (int64_t i = 0; i < 15010; ++i) ASSERT_NE(AddPeakPosition(u, i, 1, 2, 3, 0, 0, 10), nullptr);
    EXPECT_EQ(GI->gi_MeterCount, 15001);
    EXPECT_EQ(PeakEntryPosition(HeadOf<PeakPositionListEntry>(&GI->gi_MeterList)), 9);
    EXPECT_EQ(PeakEntryPosition(TailOf<PeakPositionListEntry>(&GI->gi_MeterList)), 15009);
}

TEST_F(RenderFlow, MasterLevelsOverloadsAndMaximum) {
    // An offset of 0.1 is added to the peak before the logarithm, so silence gives 20 * log10(0.1
    // / 32767), about -110.3, in place of minus infinity.
    EXPECT_NEAR(PeakToDb(32767), 20 * std::log10(32767.1 / 32767), 1e-12);
    EXPECT_NEAR(PeakToDb(0), -110.3, 0.01);
    Open(5000, 800, 0x8, 0, 0);
    // A rendered block: slot peaks, entries and the maximum with its position.
    Block(1);
    const MasterSlotMeters& m = GetMasterSlotMeters()[1];
    EXPECT_EQ(m.ms_PeakLeft, 799);
    EXPECT_EQ(m.ms_PeakRight, 799);
    EXPECT_EQ(GI->gi_MeterCount, 8);
    EXPECT_NEAR(MasterMaxDb[0], PeakToDb(799), 1e-12);
    EXPECT_EQ(MasterMaxPosition[0], 0 + 700);  // the output position of the block + its loudest piece
    // An overloaded side records 33000 for that side only.
    ClearPlayEvents();
    MasterOverload[1] = 1;
    Block(2);
    EXPECT_EQ(GetMasterSlotMeters()[2].ms_PeakRight, kPeakOverload);
    EXPECT_EQ(GetMasterSlotMeters()[2].ms_PeakLeft, 1599);
    // The overload entry comes first, with 0 for the side that did not overload; the eight
    // measured pieces after it make nine. The left side is still measured, over positions 800 to
    // 1599.
    auto* first = HeadOf<PeakPositionListEntry>(&GI->gi_MeterList);
    EXPECT_EQ(PeakEntryLeft(first), 0);
    EXPECT_EQ(PeakEntryRight(first), kPeakOverload);
    EXPECT_EQ(GI->gi_MeterCount, 9);
    // Both sides: both slot peaks and one entry of 33000/33000, nothing measured.
    ClearPlayEvents();
    MasterOverload[0] = MasterOverload[1] = 1;
    Block(3);
    EXPECT_EQ(GetMasterSlotMeters()[3].ms_PeakLeft, kPeakOverload);
    EXPECT_EQ(GI->gi_MeterCount, 1);
    EXPECT_EQ(PeakEntryLeft(HeadOf<PeakPositionListEntry>(&GI->gi_MeterList)), kPeakOverload);
    // The slot is cleared when it renders again.
    Block(3);
    // The overload flags do not carry over to this block either: it covers positions 2400 to 3199
    // and is measured again.
    EXPECT_EQ(GetMasterSlotMeters()[3].ms_PeakLeft, 3199);
}

}  // namespace

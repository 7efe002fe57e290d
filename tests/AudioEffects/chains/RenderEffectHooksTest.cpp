// The render engine with the effect framework's hooks installed: a factory
// effect inserted in a track, insert latency counted by the latency
// compensation, an object chain pulling its source, a bus chain heading the
// master pull and the varispeed resampler.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/chains/EffectChains.h"
#include "AudioEffects/EffectFactory.h"
#include "AudioEffects/chains/RenderEffectHooks.h"
#include "audio/render/ChannelEffects.h"
#include "audio/render/ObjectRender.h"
#include "audio/devices/OutputUnits.h"
#include "audio/play/PlayServices.h"
#include "audio/play/PlayRange.h"
#include "audio/play/PlayState.h"
#include "audio/render/RenderBlock.h"
#include "audio/play/PlaybackSpeed.h"
#include "audio/render/RenderFlow.h"
#include "audio/render/RenderFlowTesting.h"
#include "audio/render/RenderGlobals.h"
#include "audio/render/RenderLatency.h"
#include "audio/render/RenderMeters.h"
#include "audio/devices/WaveOpen.h"
#include "AudioEffects/EffectHostHooks.h"
#include "engine/EngineFixture.h"
#include "engine/EngineSettings.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "AudioEffects/core/EffectChainHooks.h"
#include "platform/os/files/Path.h"

namespace {

// Halves the block in place and reports a latency.
class HalfGain : public CAudioEffect {
public:
    // The latency is only reported, through GetLatency; ProcessInPlace delays nothing itself. A
    // delay seen in a test's output therefore comes from the code around the effect.
    explicit HalfGain(int32_t latency = 0) : CAudioEffect(0, kCapGetData | kCapInPlace), m_Lat(latency) {}
    int32_t GetEffectId(uint32_t = 0) override { return 3; }
    int32_t GetLatency() override { return m_Lat; }
    int32_t ProcessInPlace(void* buffer, int32_t length) override {
        // The format is asked for on each call, so one instance can serve both engine formats. Bit
        // 0 set means 4-byte floats, clear means 16-bit integers. length counts bytes: 2048 bytes
        // are 512 float samples, or 256 stereo frames.
        int32_t fmt = 0;
        GetProperty(11, &fmt);
        if (fmt & 1)
            for (int32_t i = 0; i < length / 4; ++i) static_cast<float*>(buffer)[i] *= 0.5f;
        else
            for (int32_t i = 0; i < length / 2; ++i) static_cast<int16_t*>(buffer)[i] /= 2;
        return 0;
    }

private:
    int32_t m_Lat;
};

// Global because the hook below is a plain function without a user pointer. It answers with this
// record for whatever project is asked, so SetUp must reset it before each test.
MasterEffectState g_master;
MasterEffectState* MasterState(ProjektInfo*) { return &g_master; }

// Appends the low n bytes of v, lowest byte first, as the WAV format needs. 48000 is 0xBB80, so
// with n = 4 it goes out as 80 BB 00 00.
void Put(std::string* s, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) s->push_back(static_cast<char>(v >> (8 * i)));
}
void WriteWav16(const std::string& path, const std::vector<int16_t>& stereo) {
    std::string s = "RIFF";
    // Size in bytes, two for each sample: 2000 stereo frames are 4000 samples and give 8000.
    const uint32_t data = static_cast<uint32_t>(stereo.size() * 2);
    // The RIFF size leaves out the first 8 bytes of the file. The header written here has 44
    // bytes, hence 36 plus the samples: 8036 for 8000 data bytes.
    Put(&s, 36 + data, 4);
    s += "WAVEfmt ";
    Put(&s, 16, 4);
    Put(&s, 1, 2);
    Put(&s, 2, 2);
    Put(&s, 48000, 4);
    Put(&s, 48000 * 4, 4);
    Put(&s, 4, 2);
    Put(&s, 16, 2);
    s += "data";
    Put(&s, data, 4);
    for (int16_t v : stereo) Put(&s, static_cast<uint16_t>(v), 2);
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete when a test opens it.
    std::ofstream(path, std::ios::binary).write(s.data(), static_cast<std::streamsize>(s.size()));
}

// Every frame holds its project position (left) and its negation (right).
int PositionStage(AudioOutUnit*, RenderPlayState*, uint8_t* target, int32_t position, int32_t frames, int32_t offset,
                  int32_t) {
    // offset counts stereo frames, so it moves the float pointer by two values for each frame.
    auto* t = reinterpret_cast<float*>(target) + 2 * offset;
    for (int32_t i = 0; i < frames; ++i) {
        // One position is one 16-bit step: position 500 becomes 500/32768 and comes out of the
        // 16-bit output as 500. The division by a power of two is exact, and the project's 20000
        // positions stay below full scale.
        t[2 * i] = static_cast<float>(position + i) / 32768.0f;
        t[2 * i + 1] = -static_cast<float>(position + i) / 32768.0f;
    }
    return 1;
}

class RenderEffectHooks : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ResetEngineSettings();
        InitAudioUnits();
        ResetPlaybackSpeed();
        EngineSampleFormat = kEngineFormatFloat;
        NoPlayStartStopFades = 0;
        // The hook tables are global, so they are emptied before the two install calls fill them.
        // In the opposite order the reset would wipe out the hooks just installed.
        GetChannelEffectHooks() = ChannelEffectHooks();
        GetObjectRenderHooks() = ObjectRenderHooks();
        GetRenderFlowHooks() = RenderFlowHooks();
        GetRenderLatencyHooks() = RenderLatencyHooks();
        InstallEffectChainHooks();
        InstallRenderEffectHooks();
        GetChannelEffectHooks().GetMasterState = MasterState;
        g_master = MasterEffectState();
        // Only the left side is lowered. The untouched right side shows that the volumes reach the
        // correct channels.
        g_master.VolumeLeft = 0.5f;
        ProjektRequest r = qortest::VirtualProjectRequest("fx", 1, 20000, 48000);
        pi = CreateProjekt(&r);
        // A failure leaves SetUp before pi is dereferenced. gtest then skips the test body but
        // still runs TearDown, which is why the pointers start as null and are tested there.
        ASSERT_NE(pi, nullptr);
        track = HeadOf<SampleInfo>(&pi->pi_TrackList);
        SetMasterSlotProject(pi);
    }
    void TearDown() override {
        SetTrackBlockRenderer(nullptr);
        // The output unit was opened on pi, so it is closed while the project still exists.
        if (u) CloseAOU(u);
        InitAudioUnits();
        for (EffectSlotArray* s : owned) {
            FreeSlotArray(s);
            delete s;
        }
        // The slot arrays have just been freed above. The channels must drop their pointers to
        // them before DeleteProjekt walks the project.
        if (track) track->si_MixChannel.mc_EffectChain = nullptr;
        if (pi && pi->pi_MasterBus) pi->pi_MasterBus->bus_Channel.mc_EffectChain = nullptr;
        // The object's chain is not in owned, so it needs its own release, before the project
        // holding the object goes.
        if (object) FreeObjectEffectChain(object);
        DeleteProjekt(pi);
        // The wave projects go after pi, whose object refers to them as its source. The validity
        // test skips a project that is already gone.
        for (ProjektInfo* w : waves)
            if (IsProjektValid(w)) DeleteProjekt(w);
        GetChannelEffectHooks() = ChannelEffectHooks();
        GetObjectRenderHooks() = ObjectRenderHooks();
        GetRenderFlowHooks() = RenderFlowHooks();
        GetRenderLatencyHooks() = RenderLatencyHooks();
        GetPlayServiceHooks() = PlayServiceHooks();
        GetEffectHostHooks().RunMasterEffectSlot = nullptr;
        GetAudioEngineHooks() = AudioEngineHooks();
        SetMasterSlotProject(nullptr);
        ResetPlaybackSpeed();
        EngineSampleFormat = kEngineFormatFloat;
        EngineTest::TearDown();
    }
    // A one-chain slot array holding the effects (the chain takes the references).
    EffectSlotArray* Slots(std::vector<CAudioEffect*> effects) {
        auto* s = new EffectSlotArray{nullptr, 0};
        owned.push_back(s);
        EXPECT_TRUE(EnsureSlotArray(s, 1));
        CAudioEffect* chain = CreateEffect(1, nullptr);
        for (CAudioEffect* e : effects) EXPECT_EQ(GetEffectChainHooks()->Append(chain, e), 0);
        s->es_Slots[0] = chain;
        return s;
    }
    ProjektInfo* pi = nullptr;
    SampleInfo* track = nullptr;
    PlayListEntry* object = nullptr;
    AudioOutUnit* u = nullptr;
    // Arrays that TearDown frees. A test that hands one to another owner must take it out of this
    // list, or it would be freed twice.
    std::vector<EffectSlotArray*> owned;
    std::vector<ProjektInfo*> waves;
    qortest::ScratchDir dir;
};

TEST_F(RenderEffectHooks, FactoryEffectInTheTrackInsertsChangesTheBlock) {
    track->si_MixChannel.mc_EffectChain = Slots({CreateEffect(304, nullptr)});  // the master volume slot
    const uint8_t order[] = {kFxInsert, 0};
    // Two bytes are copied, the insert stage and a closing 0; later entries of mc_EffectOrder stay
    // as they were.
    std::memcpy(track->si_MixChannel.mc_EffectOrder, order, sizeof order);
    // Three blocks in a row must show the full gain from the first frame on: 0.5 x 0.5 = 0.25 on
    // the left, 0.5 unchanged on the right.
    for (int block = 0; block < 3; ++block) {
        std::vector<float> f(2 * 256, 0.5f);
        RunTrackEffectOrderFloat(pi, track, 0, 2, f.data(), 256, nullptr);
        for (int i = 0; i < 256; ++i) {
            ASSERT_FLOAT_EQ(f[2 * i], 0.25f) << block << " " << i;
            ASSERT_FLOAT_EQ(f[2 * i + 1], 0.5f) << block << " " << i;
        }
    }
    // The 16-bit engine restarts the effect locally in its own format.
    StopRealtimeEffects(pi);
    EngineSampleFormat = kEngineFormat16;
    std::vector<int16_t> s(2 * 256, 1000);
    RunTrackEffectOrder16(pi, track, 0, 2, s.data(), 256, nullptr);
    // Even indexes are left samples. Index 100 is frame 50: 1000 x 0.5 = 500, while its right
    // neighbour keeps 1000.
    EXPECT_EQ(s[100], 500);
    EXPECT_EQ(s[101], 1000);
}

TEST_F(RenderEffectHooks, InsertLatencyIsCountedAndDelaysTheInsertedBlock) {
    track->si_MixChannel.mc_EffectChain = Slots({new HalfGain(100), new HalfGain(24)});
    const uint8_t order[] = {kFxInsert, 0};
    std::memcpy(track->si_MixChannel.mc_EffectOrder, order, sizeof order);
    PrepareRender(pi);
    // The latencies of effects in series add up: 100 + 24 = 124 frames.
    EXPECT_EQ(pi->pi_PluginLatency, 124);
    std::vector<float> f(2 * 256, 1.0f);
    RunTrackEffectOrderFloat(pi, track, 0, 2, f.data(), 256, nullptr);
    EXPECT_EQ(f[2 * 123], 0.0f) << "both effects' latencies delay the block";
    // Frames 0 to 123 are silence from the delay. Frame 124 is the first input frame, halved by
    // both effects: 1.0 x 0.5 x 0.5 = 0.25.
    EXPECT_EQ(f[2 * 124], 0.25f);
    EXPECT_EQ(f[2 * 255 + 1], 0.25f);

    auto* chain = static_cast<EffectSlotArray*>(track->si_MixChannel.mc_EffectChain)->es_Slots[0];
    // The chain itself is switched off, not its two effects, and that alone must take their 124
    // frames out of the sum.
    chain->SwitchOn(false, false, false);
    PrepareRender(pi);
    EXPECT_EQ(pi->pi_PluginLatency, 0) << "a switched-off insert delays nothing";
}

// Each play starts the inserted effects afresh and the stop after it stops them:
// two plays in a row give the same delayed, halved blocks, the delay line empty
// again at the second start.
TEST_F(RenderEffectHooks, PlayStartAndStopResetTheInsertedEffects) {
    track->si_MixChannel.mc_EffectChain = Slots({new HalfGain(100), new HalfGain(24)});
    const uint8_t order[] = {kFxInsert, 0};
    std::memcpy(track->si_MixChannel.mc_EffectOrder, order, sizeof order);
    CAudioEffect* chain = static_cast<EffectSlotArray*>(track->si_MixChannel.mc_EffectChain)->es_Slots[0];
    for (int play = 0; play < 2; ++play) {
        SCOPED_TRACE(play);
        PrepareRender(pi);
        ResetRealtimeEffects(pi, 0);
        // The input is the same in both plays. A delay line left filled by the first play would
        // put 0.25 instead of silence into frames 0 to 123 of the second.
        std::vector<float> f(2 * 256, 1.0f);
        RunTrackEffectOrderFloat(pi, track, 0, 2, f.data(), 256, nullptr);
        EXPECT_EQ(f[2 * 123], 0.0f);
        EXPECT_EQ(f[2 * 124], 0.25f);
        EXPECT_EQ(f[2 * 255 + 1], 0.25f);
        StopRealtimeEffects(pi);
        for (CAudioEffect* e = chain->FindFirst(0, kFindCompoundItself); e; e = chain->FindNext(0, kFindCompoundItself))
            EXPECT_FALSE(e->HasFlags(EFFECT_GLOBAL_PLAYING) || e->HasFlags(EFFECT_LOCAL_PLAYING));
    }
}

TEST_F(RenderEffectHooks, ObjectChainRunsOnTheObjectsSource) {
    std::vector<int16_t> v;
    for (int i = 0; i < 2000; ++i) {
        // Source frame i holds 4 x i, at most 7996, so both the frame read and its gain can be
        // told from the value.
        v.push_back(static_cast<int16_t>(4 * i));
        v.push_back(static_cast<int16_t>(-4 * i));
    }
    WriteWav16(dir.File("src.wav"), v);
    ProjektInfo* w = OpenWaveAsProjekt(plat::os::ToWindowsPath(dir.File("src.wav")));
    ASSERT_NE(w, nullptr);
    waves.push_back(w);
    track->si_Channels = 2;
    object = CreatePlayListEntry("test", __LINE__, PLE_OBJECT);
    object->ple_Source = w;
    object->ple_Sample = HeadOf<SampleInfo>(&w->pi_TrackList);
    // The object now uses this sample, so its user count is raised by hand.
    object->ple_Sample->si_Users++;
    // The object starts at project position 100 with source frame 0, so position p plays source
    // frame p - 100.
    object->ple_StartZeit = 100;
    object->ple_EndZeit = object->ple_EndZeit2 = 2100;
    object->ple_SourceStart = 0;
    object->ple_SourceEnd = 2000;
    AddTail(&track->si_ObjectList, &object->node, &track->si_Objects);
    EffectSlotArray* s = Slots({new HalfGain()});
    owned.pop_back();  // the object owns it
    object->ple_EffectChain = s;
    RenderPlayState ps{0, pi, 0, 20000, 0, 0, 1.0, 0, 0, 16, 0};
    // The second block starts where the first ends, 600 + 512 = 1112, so the source must be read
    // on without a gap.
    for (int32_t at : {600, 1112}) {
        // Filled with 1.0 so that a block added to the buffer, or not written at all, would fail
        // the comparison.
        std::vector<float> buf(2 * 512, 1.0f);
        ASSERT_EQ(ReadObjectBlock(nullptr, &ps, object, track, reinterpret_cast<uint8_t*>(buf.data()), 512, at, 0,
                                  at, 1),
                  1);
        for (int i = 0; i < 512; ++i) {
            // The source's 4 x frame is halved by the effect. At position 600 with i = 0 this is
            // source frame 500, hence 1000/32768.
            const float want = 2.0f * static_cast<float>(at - 100 + i) / 32768.0f;
            ASSERT_NEAR(buf[2 * i], want, 1e-6) << at << " " << i;
            ASSERT_NEAR(buf[2 * i + 1], -want, 1e-6) << at << " " << i;
        }
    }
}

class MasterPull : public RenderEffectHooks {
protected:
    void Open() {
        GetAudioEngineHooks().renderVirtualProjektBlock = RenderVirtualProjektHook;
        // The stage replaces the track rendering, so each output sample tells which project
        // position was rendered for it.
        SetTrackBlockRenderer(PositionStage);
        pi->pi_Length = 20000;
        pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = 0;
        GetEngineSettings().StudioBuffer = 500;
        u = &GetAudioOutUnits()[0];
        u->pu_Primary = 1;
        u->pu_PlayFlags = 0x8;
        ASSERT_EQ(OpenAOU(u, pi, -1, nullptr), 1);
        u->pu_OutputPosition = 0;
        ProjektMasterBus(pi)->bus_Output = 0;
        int changed = 0;
        UpdatePlaybackRange(u, &changed);
        // Cleared after the range update, so the first Block call starts at position 0 whatever
        // the update left here.
        u->pu_RenderPosition = u->pu_ReadPosition = 0;
        u->pu_FramesSinceResync = 0;
    }
    // Renders one block into the given output buffer and returns a copy, which stays valid when
    // the slot is rendered again. Callers alternate slots 0 and 1. The count of rendered frames is
    // advanced here by hand. EXPECT is used because gtest's ASSERT macros need a void function.
    std::vector<int16_t> Block(int32_t slot) {
        int changed = 0;
        UpdatePlaybackRange(u, &changed);
        u->pu_CurrentBuffer = slot - 1;
        EXPECT_EQ(RenderOutputBlock(u, 1, slot, 0, 0), 1);
        const auto* p = reinterpret_cast<const int16_t*>(u->pu_Data[slot]);
        u->pu_FramesRendered += u->pu_Frames;
        return std::vector<int16_t>(p, p + 2 * u->pu_Frames);
    }
};

TEST_F(MasterPull, BusChainHeadsTheMasterPull) {
    ProjektMasterBus(pi)->bus_Channel.mc_EffectChain = Slots({CreateEffect(304, nullptr)});
    Open();
    for (int b = 0; b < 3; ++b) {
        const auto out = Block(b % 2);
        for (int i = 0; i < 500; ++i) {
            const int pos = 500 * b + i;
            // Odd positions halve to a fraction, such as 3 to 1.5, so either rounding is accepted.
            // The right side has gain 1 and must match exactly.
            ASSERT_NEAR(out[2 * i], pos / 2, 1) << b << " " << i;
            ASSERT_EQ(out[2 * i + 1], -pos) << b << " " << i;
        }
    }
}

TEST_F(MasterPull, VarispeedResamplerPlaysOtherSpeeds) {
    Open();
    SetPlaybackSpeed(2.0);
    std::vector<int32_t> lefts;
    for (int b = 0; b < 3; ++b) {
        const auto out = Block(b % 2);
        for (size_t i = 0; i < out.size(); i += 2) lefts.push_back(out[i]);
    }
    // Nothing in this test creates the resampler; rendering at a speed other than 1 must have done
    // so.
    ASSERT_NE(u->pu_VarispeedEffect, nullptr);
    // The blocks are joined into one list, so the step of 2 is also checked across the block
    // borders, at i = 500 and 1000.
    for (size_t i = 1; i < lefts.size(); ++i) ASSERT_EQ(lefts[i] - lefts[i - 1], 2) << i;
    // Back at speed 1 the resampler passes the frames through one by one.
    SetPlaybackSpeed(1.0);
    // Slot 1 follows because the loop's last block went to slot 0. Only steps within this block
    // are compared, not the one from the previous block.
    const auto out = Block(1);
    for (size_t i = 2; i < out.size(); i += 2) ASSERT_EQ(out[i] - out[i - 2], 1) << i;
}

// A resampler that starts at speed 1 passes each block's positions straight, and a
// change of speed goes on from the first position not yet heard: its output frame
// k reads the stream at (k + 1) x speed from there.
TEST_F(MasterPull, ResamplerFromSpeedOneGoesOnWhereTheSpeedChanges) {
    Open();
    // Created before the first block, so the resampler is already running at speed 1 when the
    // speed changes.
    u->pu_VarispeedEffect = GetRenderFlowHooks().createResampler(0, 48000);
    ASSERT_NE(u->pu_VarispeedEffect, nullptr);
    for (int b = 0; b < 2; ++b) {
        const auto out = Block(b);
        for (int i = 0; i < 500; ++i) ASSERT_EQ(out[2 * i], 500 * b + i) << b << " " << i;
    }
    SetPlaybackSpeed(0.5);
    const auto out = Block(0);
    // The two blocks before played positions 0 to 999. Odd frames land on whole positions: frame 1
    // reads 1000 + 2 x 0.5 = 1001, frame 499 reads 1250.
    for (int i = 1; i < 500; i += 2) ASSERT_EQ(out[2 * i], 1000 + (i + 1) / 2) << i;
    // Even frames fall halfway between two positions. Frame 0 reads 1000.5, so both 1000 and 1001
    // are accepted.
    for (int i = 0; i < 500; i += 2) ASSERT_NEAR(out[2 * i], 1000 + (i + 1) / 2.0, 0.5) << i;
}

}  // namespace

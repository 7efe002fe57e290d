// The track render loop against hand-computed mixes: mute fades, silence
// marking, bus routing by index, sends, mono pairs sharing the track buffer,
// latency compensation across blocks and sub-blocks, the rings of two units,
// and the offsets PrepareRender computes.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "engine/EngineFixture.h"
#include "audio/devices/AudioUnits.h"
#include "audio/devices/OutputDevices.h"
#include "audio/render/BusRouting.h"
#include "audio/render/RenderGlobals.h"
#include "audio/render/RenderLatency.h"
#include "audio/render/RenderFlow.h"
#include "audio/render/RenderMeters.h"
#include "audio/render/TrackRender.h"
#include "audio/render/TrackWorkers.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/signal/Surround.h"
#include "engine/projects/Projekt.h"
#include "platform/os/system/ProcessorBudget.h"
#include "platform/os/threads/Thread.h"

// The project file code gives a track its extra channels.
int SetTrackChannels(SampleInfo* track, int32_t count);

namespace {

// The test's instruments: a position-dependent signal per track, delivered
// through the instrument road of the loop (AddInstrumentOutput).
constexpr int kMaxTestTracks = 8;
float g_amp[kMaxTestTracks];
bool g_zero[kMaxTestTracks];
int32_t g_latency[kMaxTestTracks];
ProjektInfo* g_pi = nullptr;

float SignalL(int track, int64_t pos) {
    if (pos < 0 || g_zero[track]) return 0.0f;
    return g_amp[track] * static_cast<float>((pos % 997) + 1) / 997.0f;
}
float SignalR(int track, int64_t pos) { return -0.5f * SignalL(track, pos); }

void RunTestInstruments(ProjektInfo* pi, AudioOutUnit*, int32_t position, int32_t frames) {
    std::vector<float> l(static_cast<size_t>(frames)), r(static_cast<size_t>(frames));
    int k = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && k < kMaxTestTracks; t = NextOf(t), ++k) {
        if (g_amp[k] == 0.0f) continue;
        for (int32_t i = 0; i < frames; ++i) {
            l[static_cast<size_t>(i)] = SignalL(k, position + i);
            r[static_cast<size_t>(i)] = SignalR(k, position + i);
        }
        AddInstrumentOutput(t, l.data(), r.data(), frames);
    }
}

int32_t InsertLatency(ProjektInfo* pi, SampleInfo* track) {
    int k = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++k)
        if (t == track) return k < kMaxTestTracks ? g_latency[k] : 0;
    return 0;
}

class TrackRender : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ResetEngineSettings();
        InitAudioUnits();
        EngineSampleFormat = kEngineFormatFloat;
        std::fill(std::begin(g_amp), std::end(g_amp), 0.0f);
        std::fill(std::begin(g_zero), std::end(g_zero), false);
        std::fill(std::begin(g_latency), std::end(g_latency), 0);
        GetTrackRenderHooks() = TrackRenderHooks();
        GetTrackRenderHooks().runInstruments = RunTestInstruments;
        GetRenderLatencyHooks() = RenderLatencyHooks();
        GetRenderLatencyHooks().insertLatency = InsertLatency;
        SoloMode = 0;
        BounceMode = 0;
    }
    void TearDown() override {
        for (int i = 0; i < 2; ++i) {
            AudioOutUnit* u = &GetAudioOutUnits()[i];
            u->pu_WorkBuffer = nullptr;
            u->pu_WorkBufferBytes = 0;
            u->pu_Project = nullptr;
        }
        if (pi) DeleteProjekt(pi);
        GetTrackRenderHooks() = TrackRenderHooks();
        GetRenderLatencyHooks() = RenderLatencyHooks();
        EngineSampleFormat = kEngineFormatFloat;
        BounceMode = 0;
        EngineTest::TearDown();
    }
    void Make(int tracks, int32_t block = 512) {
        ProjektRequest r = qortest::VirtualProjectRequest("v", tracks, 1000000, 44100);
        pi = CreateProjekt(&r);
        ASSERT_NE(pi, nullptr);
        g_pi = pi;
        pi->pi_OutputMode = 1;
        GetEngineSettings().StudioBuffer = block;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
            t->si_Flags = SF_STEREO;
            t->si_Channels = 2;
            t->si_TrackFlags = 0x3000;
            t->si_OutputDevice = 0;
            // The loop is checked without the channel stages a new track runs.
            std::memset(t->si_MixChannel.mc_EffectOrder, 0, sizeof t->si_MixChannel.mc_EffectOrder);
        }
        this->block = block;
    }
    SampleInfo* T(int i) { return TrackAtIndex(pi, i); }
    TrackRenderState* RS(int i) { return GetTrackRenderState(T(i), 0); }
    void Bind(int unit, int32_t output) {
        AudioOutUnit* u = &GetAudioOutUnits()[unit];
        u->pu_Project = pi;
        u->pu_Frames = block;
        u->pu_OutputPosition = output;
        ring[unit].assign(static_cast<size_t>(4 * 2 * (std::max(0, pi->pi_PluginLatency) + 2 * 32000)), 0.0f);
        u->pu_WorkBuffer = reinterpret_cast<uint8_t*>(ring[unit].data());
        u->pu_WorkBufferBytes = static_cast<int32_t>(ring[unit].size() * sizeof(float));
        u->pu_Latency = pi->pi_PluginLatency;
    }
    // PrepareRender, then unit 0 bound as the single output.
    void Prepare() {
        PrepareRender(pi);
        Bind(0, 0);
    }
    // Renders [position, position + frames) of unit `unit` into out at frame offset.
    int Render(std::vector<float>& out, int32_t position, int32_t frames, int32_t offset = 0, int unit = 0) {
        AudioOutUnit* u = &GetAudioOutUnits()[unit];
        RenderPlayState ps{};
        ps.rps_Position = position;
        ps.rps_Project = pi;
        ps.rps_Speed = 1.0;
        ps.rps_Output = u->pu_OutputPosition;
        trackBuf.assign(static_cast<size_t>(2 * block + 64), 0.0f);
        objBuf.assign(static_cast<size_t>(2 * block + 64), 0.0f);
        return RenderTrackBlock(u, &ps, reinterpret_cast<uint8_t*>(out.data()), reinterpret_cast<uint8_t*>(trackBuf.data()),
                                reinterpret_cast<uint8_t*>(objBuf.data()), position, frames, offset, 0);
    }
    std::vector<float> Block(int32_t position, int unit = 0) {
        std::vector<float> out(static_cast<size_t>(2 * block), 0.0f);
        EXPECT_EQ(Render(out, position, block, 0, unit), 1);
        return out;
    }
    ProjektInfo* pi = nullptr;
    int32_t block = 512;
    std::vector<float> ring[2], trackBuf, objBuf;
};

TEST_F(TrackRender, MuteFadesOutOver256AndUnmuteFadesInOver200) {
    Make(1, 512);
    g_amp[0] = 0.8f;
    Prepare();
    auto b0 = Block(0);
    for (int i = 0; i < block; ++i) ASSERT_FLOAT_EQ(b0[2 * i], SignalL(0, i)) << i;
    T(0)->si_TrackFlags |= kTrackMute;
    auto b1 = Block(512);
    // Gain falls from unity to 0 over the first 256 frames, then silence.
    EXPECT_NEAR(b1[0] / SignalL(0, 512), 1.0, 1e-3);
    double last = 2.0;
    for (int i = 0; i < 256; ++i) {
        const double g = b1[2 * i] / SignalL(0, 512 + i);
        EXPECT_LE(g, last + 1e-6);
        EXPECT_NEAR(g, 1.0 - i / 256.0, 0.01) << i;
        last = g;
    }
    for (int i = 256; i < block; ++i) ASSERT_EQ(b1[2 * i], 0.0f) << i;
    auto b2 = Block(1024);
    for (float v : b2) ASSERT_EQ(v, 0.0f);
    T(0)->si_TrackFlags &= ~kTrackMute;
    auto b3 = Block(1536);
    EXPECT_NEAR(b3[0], 0.0f, 1e-6);
    for (int i = 0; i < 200; ++i) EXPECT_NEAR(b3[2 * i] / SignalL(0, 1536 + i), i / 200.0, 0.01) << i;
    for (int i = 200; i < block; ++i) ASSERT_FLOAT_EQ(b3[2 * i], SignalL(0, 1536 + i)) << i;
    auto b4 = Block(2048);
    for (int i = 0; i < block; ++i) ASSERT_FLOAT_EQ(b4[2 * i + 1], SignalR(0, 2048 + i));

    // While bouncing a mute takes effect at once, without a fade.
    BounceMode = 1;
    T(0)->si_TrackFlags |= kTrackMute;
    for (float v : Block(2560)) ASSERT_EQ(v, 0.0f);
}

TEST_F(TrackRender, SoloRulesAndNeverMuted) {
    Make(1);
    PrepareRender(pi);
    SampleInfo* t = T(0);
    struct Case {
        uint32_t a, b;
        int32_t solo;
        int muted;
    };
    for (Case c : {Case{kTrackMute, 0, 0, 1}, Case{kTrackMute | kTrackSolo, 0, 0, 0}, Case{kTrackMutedBySolo, 0, 0, 1},
                   Case{kTrackMute | kTrackSolo, 0, 2, 1}, Case{kTrackMutedBySolo, 0, 2, 0}, Case{0, kRenderMuted2, 0, 1},
                   Case{kTrackMute, kRenderNeverMuted, 0, 0}}) {
        t->si_TrackFlags = c.a;
        RS(0)->tr_FlagsB = c.b;
        SoloMode = c.solo;
        EXPECT_EQ(IsTrackMuted(t), c.muted) << c.a << ' ' << c.b << ' ' << c.solo;
    }
}

TEST_F(TrackRender, SilentOutputMarksTheTrackUntilItsInputSounds) {
    for (int32_t latency : {0, 700}) {
        Make(1, 256);
        g_amp[0] = 0.5f;
        g_latency[0] = latency;
        T(0)->si_MixChannel.mc_EffectOrder[0] = 200;
        Prepare();
        ASSERT_EQ(pi->pi_PluginLatency, latency);
        int32_t pos = 0;
        Block(pos);
        pos += block;
        g_zero[0] = true;  // the input stays present but silent
        // The counter starts at 1 and then grows by the frames: marked once it
        // reaches latency + 1000.
        int32_t counter = 0, blocks = 0;
        while (!(RS(0)->tr_FlagsB & kRenderSilent)) {
            Block(pos);
            pos += block;
            counter = counter ? counter + block : 1;
            ++blocks;
            ASSERT_EQ(RS(0)->tr_SilenceCounter, counter);
            ASSERT_LT(blocks, 100);
        }
        EXPECT_GE(counter, latency + 1000);
        EXPECT_LT(counter - block, latency + 1000);
        // Marked: the effects are skipped and the counter stays.
        Block(pos);
        pos += block;
        EXPECT_TRUE(RS(0)->tr_FlagsB & kRenderSilent);
        EXPECT_EQ(RS(0)->tr_SilenceCounter, counter);
        // Input sounds again: the mark goes in the same block.
        g_zero[0] = false;
        Block(pos);
        EXPECT_FALSE(RS(0)->tr_FlagsB & kRenderSilent);
        EXPECT_EQ(RS(0)->tr_SilenceCounter, 0);
        DeleteProjekt(pi);
        pi = nullptr;
    }
}

TEST_F(TrackRender, RoutingToABusOnlyForward) {
    // Tracks 0 and 1 routed to bus 2: the bus carries their sum. Track 3 is
    // routed to bus 2 (lower index) and track 4 to itself: neither is heard.
    Make(5);
    for (int i : {0, 1, 3, 4}) g_amp[i] = 0.1f * (i + 1);
    for (int i : {0, 1, 3}) {
        T(i)->si_BusFlags = kRouteToBus;
        T(i)->si_OutputTarget = 2;
    }
    T(4)->si_BusFlags = kRouteToBus | kRouteBus;
    T(4)->si_OutputTarget = 4;
    T(2)->si_BusFlags = kRouteBus;
    Prepare();
    auto out = Block(1000);
    for (int i = 0; i < block; ++i) {
        ASSERT_NEAR(out[2 * i], SignalL(0, 1000 + i) + SignalL(1, 1000 + i), 1e-6) << i;
        ASSERT_NEAR(out[2 * i + 1], SignalR(0, 1000 + i) + SignalR(1, 1000 + i), 1e-6) << i;
    }
    // A disabled bus takes nothing, and its sources are skipped.
    T(2)->si_BusFlags |= kRouteBusDisabled;
    for (float v : Block(1512)) ASSERT_EQ(v, 0.0f);
}

TEST_F(TrackRender, ExtraChannelRecordsAreMadeOnlyForTracksThatHaveThem) {
    // Track 1 has two extra (surround) channels, tracks 0 and 2 none: the stereo mix
    // of the others is unchanged, and only track 1 carries channel records and
    // buffers, kept from one block to the next.
    Make(3);
    g_amp[0] = 0.2f;
    T(1)->si_ChannelCount = 2;
    Prepare();
    for (int32_t position : {1000, 1512}) {
        auto out = Block(position);
        for (int i = 0; i < block; ++i) {
            ASSERT_NEAR(out[2 * i], SignalL(0, position + i), 1e-6) << i;
            ASSERT_NEAR(out[2 * i + 1], SignalR(0, position + i), 1e-6) << i;
        }
        ASSERT_NE(RS(1)->tr_Channels, nullptr);
        ASSERT_NE(RS(1)->tr_StageChannels, nullptr);
        for (int k = 0; k < 2; ++k) EXPECT_NE(RS(1)->tr_Channels[k].Buffer, nullptr) << k;
        EXPECT_EQ(RS(1)->tr_Channels[2].Buffer, nullptr);
        for (int i : {0, 2}) EXPECT_EQ(RS(i)->tr_Channels, nullptr) << i;
    }
    T(1)->si_ChannelCount = 0;
}

TEST_F(TrackRender, BusSumsTwoPlacementsAtDifferentDelays) {
    Make(3, 256);
    g_latency[0] = 100;
    T(0)->si_MixChannel.mc_EffectOrder[0] = 200;
    for (int i : {0, 1}) {
        T(i)->si_BusFlags = kRouteToBus;
        T(i)->si_OutputTarget = 2;
    }
    T(2)->si_BusFlags = kRouteBus;
    Prepare();
    EXPECT_EQ(pi->pi_PluginLatency, 100);
    EXPECT_EQ(T(2)->si_DelayCompensation, 100);
    std::vector<float> a(2 * 256), b(2 * 256);
    for (int i = 0; i < 512; ++i) {
        a[i] = 1.0f + i;
        b[i] = -0.25f * (i + 1);
    }
    RouteTrackToBus(pi, T(0), 2, reinterpret_cast<uint8_t*>(a.data()), 0, 256, nullptr);  // delay 0
    RouteTrackToBus(pi, T(1), 2, reinterpret_cast<uint8_t*>(b.data()), 0, 256, nullptr);  // delay 100
    TrackRenderState* bus = RS(2);
    ASSERT_EQ(bus->tr_BusFill, 356);
    const float* d = reinterpret_cast<const float*>(bus->tr_BusBuffer);
    for (int f = 0; f < 356; ++f) {
        for (int c = 0; c < 2; ++c) {
            const float x = f < 256 ? a[2 * f + c] : 0.0f;
            const float y = f >= 100 ? b[2 * (f - 100) + c] : 0.0f;
            ASSERT_FLOAT_EQ(d[2 * f + c], x + y) << f;
        }
    }
}

TEST_F(TrackRender, SendsGoForwardWithTheirStageAndLevel) {
    for (int engine : {kEngineFormatFloat, kEngineFormat16}) {
        EngineSampleFormat = engine;
        Make(3, 128);
        T(2)->si_BusFlags = kRouteAux;
        T(0)->si_BusFlags = kRouteAux;
        SendEntry entries[3] = {{2, kSendPreFader, 0}, {2, 0, -32768}, {0, 0, 32767}};  // pre at ~0.5, post at 0, back
        SendList list{3, entries};
        T(1)->si_MixChannel.mc_Sends = &list;
        T(0)->si_MixChannel.mc_Sends = nullptr;
        Prepare();
        const int fb = EngineFrameBytes();
        std::vector<uint8_t> src(static_cast<size_t>(128 * fb));
        for (int i = 0; i < 256; ++i) {
            if (engine == kEngineFormat16) reinterpret_cast<int16_t*>(src.data())[i] = static_cast<int16_t>(100 * i - 9000);
            else reinterpret_cast<float*>(src.data())[i] = 0.001f * i - 0.1f;
        }
        TrackStageRequest rq;
        rq.Buffer = src.data();
        rq.Frames = 128;
        rq.Channels = 2;
        // Post-fader stage: the only post send has level 0 and the other goes back.
        SendToAuxBuses(pi, T(1), 1, &rq, 0);
        EXPECT_EQ(RS(2)->tr_BusFill, 0);
        EXPECT_EQ(RS(0)->tr_BusFill, 0);
        SendToAuxBuses(pi, T(1), 1, &rq, 1);
        ASSERT_EQ(RS(2)->tr_BusFill, 128);
        const float level = (0 + 32768) / 65535.0f;
        for (int i = 0; i < 256; ++i) {
            if (engine == kEngineFormat16) {
                const int32_t g = static_cast<int32_t>(level * 32767.0f);
                const int16_t s = reinterpret_cast<int16_t*>(src.data())[i];
                ASSERT_EQ(reinterpret_cast<int16_t*>(RS(2)->tr_BusBuffer)[i], (g * s) >> 15) << i;
            } else {
                ASSERT_FLOAT_EQ(reinterpret_cast<float*>(RS(2)->tr_BusBuffer)[i],
                                level * reinterpret_cast<float*>(src.data())[i]);
            }
        }
        // A send of track 2 to track 0 (lower index) is no send at all.
        SendEntry back{0, 0, 32767};
        SendList backList{1, &back};
        T(2)->si_MixChannel.mc_Sends = &backList;
        SendToAuxBuses(pi, T(2), 2, &rq, 0);
        EXPECT_EQ(RS(0)->tr_BusFill, 0);
        T(1)->si_MixChannel.mc_Sends = nullptr;
        T(2)->si_MixChannel.mc_Sends = nullptr;
        DeleteProjekt(pi);
        pi = nullptr;
    }
}

TEST_F(TrackRender, AnExtraChannelsSendsFeedItsBusesFromThatChannel) {
    // Track 0 has two extra channels; track 1 is a stereo AUX bus, track 2 an AUX bus
    // with two extra channels of its own. Channel 1's sends: pre-fader into the stereo
    // bus, post-fader into the surround bus, and one back to track 0 (no send).
    Make(3, 128);
    T(0)->si_ChannelCount = 2;
    T(1)->si_BusFlags = kRouteAux;
    T(2)->si_BusFlags = kRouteAux;
    T(2)->si_ChannelCount = 2;
    Prepare();
    std::vector<float> src(128);
    for (int i = 0; i < 128; ++i) src[static_cast<size_t>(i)] = 0.003f * i - 0.2f;
    SendEntry entries[3] = {{1, kSendPreFader, 0}, {2, 0, 16000}, {0, 0, 32767}};
    SendList list{3, entries};
    const struct {
        int32_t pre;
        int bus;
        float level;
    } cases[] = {{1, 1, (0 + 32768) / 65535.0f}, {0, 2, (16000 + 32768) / 65535.0f}};
    for (const auto& c : cases) {
        SendChannelToAuxBuses(pi, T(0), 0, &list, 1, src.data(), 128, c.pre);
        TrackRenderState* bus = RS(c.bus);
        ASSERT_EQ(bus->tr_BusFill, 128) << c.bus;
        for (int i = 0; i < 128; ++i) {
            const float expected = c.level * src[static_cast<size_t>(i)];
            if (c.bus == 1) {
                // A stereo bus hears the channel on both sides.
                const float* d = reinterpret_cast<const float*>(bus->tr_BusBuffer);
                ASSERT_FLOAT_EQ(d[2 * i], expected) << i;
                ASSERT_FLOAT_EQ(d[2 * i + 1], expected) << i;
            } else {
                // A bus with extra channels hears it on its channel of the same number only.
                ASSERT_FLOAT_EQ(bus->tr_Channels[1].Buffer[i], expected) << i;
                ASSERT_EQ(bus->tr_Channels[0].Buffer[i], 0.0f) << i;
            }
        }
    }
    EXPECT_EQ(RS(0)->tr_BusFill, 0);
    // A switched-off send feeds nothing.
    ConsumeBusFrames(RS(1), 128);
    entries[0].se_Flags |= kSendOff;
    SendChannelToAuxBuses(pi, T(0), 0, &list, 1, src.data(), 128, 1);
    EXPECT_EQ(RS(1)->tr_BusFill, 0);
    T(0)->si_ChannelCount = 0;
    T(2)->si_ChannelCount = 0;
}

// A shown track with extra channels has each channel measured on its own, under the
// channel's mixer key (the speaker channel + 1 over the track's index), into that
// channel's per-slot peak: a channel that carries a signal reads its peak, a silent one
// reads 0.
TEST_F(TrackRender, ExtraChannelsAreMeteredUnderTheirChannelKeys) {
    Make(3, 128);
    T(0)->si_ChannelCount = 2;
    T(1)->si_BusFlags = kRouteAux;
    T(2)->si_BusFlags = kRouteAux;
    T(2)->si_ChannelCount = 2;
    GetTrackRenderHooks().trackMeterShown = [](ProjektInfo*, SampleInfo*, int32_t) { return true; };
    Prepare();
    // Channel 2 of the surround bus gets a ramp that peaks at 0.3 (9830 on the meter scale).
    std::vector<float> src(128);
    for (int i = 0; i < 128; ++i) src[static_cast<size_t>(i)] = 0.3f * static_cast<float>(i) / 127.0f;
    SendEntry entry{2, kSendPreFader, 32767};
    SendList list{1, &entry};
    SendChannelToAuxBuses(pi, T(0), 0, &list, 1, src.data(), 128, 1);
    ASSERT_EQ(RS(2)->tr_BusFill, 128);
    while (EngineNode* n = RemHead(&GI->gi_MeterList, &GI->gi_MeterCount))
        FreePeakPositionListEntry(FromNode<PeakPositionListEntry>(n));
    Block(2000);
    const int32_t first = ExtraChannelKey(&SurroundOf(pi), 2, 1), second = ExtraChannelKey(&SurroundOf(pi), 2, 2);
    ASSERT_NE(first, second);
    for (int32_t key : {first, second}) {
        EXPECT_GE(key, 0x1000);
        EXPECT_EQ(key & 0xFFF, 2);
    }
    std::map<int32_t, int32_t> loudest, entries;
    for (auto* e = HeadOf<PeakPositionListEntry>(&GI->gi_MeterList); e; e = NextOf(e)) {
        loudest[PeakEntryChannel(e)] = std::max(loudest[PeakEntryChannel(e)], PeakEntryLeft(e));
        EXPECT_EQ(PeakEntryLeft(e), PeakEntryRight(e)) << PeakEntryChannel(e);  // one channel: both sides
        ++entries[PeakEntryChannel(e)];
    }
    const int32_t expected = static_cast<int32_t>(0.3f * 32768.0f);
    EXPECT_GT(entries[second], 0);
    EXPECT_NEAR(loudest[second], expected, 2);
    EXPECT_GT(entries[first], 0);
    EXPECT_EQ(loudest[first], 0);
    EXPECT_NEAR(RS(2)->tr_Channels[1].Peak[0], expected, 2);
    EXPECT_EQ(RS(2)->tr_Channels[0].Peak[0], 0);
    // A new round of the slot clears the channels' peaks with the track's.
    ResetTrackMeterSlots(pi, 0);
    EXPECT_EQ(RS(2)->tr_Channels[1].Peak[0], 0);
    T(0)->si_ChannelCount = 0;
    T(2)->si_ChannelCount = 0;
}

TEST_F(TrackRender, AuxBusPlaysWhatWasSentToIt) {
    // The send of track 0 reaches aux track 1, which outputs it next to track 0.
    Make(2, 256);
    g_amp[0] = 0.4f;
    T(1)->si_BusFlags = kRouteAux;
    Prepare();
    std::vector<float> src(512);
    for (int i = 0; i < 256; ++i) {
        src[2 * i] = SignalL(0, 300 + i);
        src[2 * i + 1] = SignalR(0, 300 + i);
    }
    SendEntry e{1, 0, 32767};
    SendList list{1, &e};
    T(0)->si_MixChannel.mc_Sends = &list;
    TrackStageRequest rq;
    rq.Buffer = src.data();
    rq.Frames = 256;
    SendToAuxBuses(pi, T(0), 0, &rq, 0);
    T(0)->si_MixChannel.mc_Sends = nullptr;
    g_amp[0] = 0.0f;
    auto out = Block(300);
    for (int i = 0; i < 512; ++i) ASSERT_FLOAT_EQ(out[i], src[i]) << i;
    // Consumed: the next block is silent.
    for (float v : Block(556)) ASSERT_EQ(v, 0.0f);
}

TEST_F(TrackRender, PreAndPostFaderSendsThroughTheEffectOrder) {
    // Track 0 (silent for output) sends pre-fader or post-fader to aux 1; its
    // Volume stage sits between the two send codes.
    for (bool pre : {true, false}) {
        Make(2, 256);
        g_amp[0] = 0.5f;
        T(0)->si_TrackFlags |= kTrackSilentForOutput;
        T(0)->si_MixChannel.mc_Volume = -16384;  // gain 16384 / 65535
        const uint8_t order[] = {74, 71, 73};
        std::memcpy(T(0)->si_MixChannel.mc_EffectOrder, order, sizeof order);
        T(1)->si_BusFlags = kRouteAux;
        T(1)->si_MixChannel.mc_Volume = 32767;
        SendEntry e{1, pre ? kSendPreFader : 0u, 32767};
        SendList list{1, &e};
        T(0)->si_MixChannel.mc_Sends = &list;
        Prepare();
        const double gain = pre ? 1.0 : 16384.0 / 65535.0;
        for (int32_t pos : {0, 256}) {
            auto out = Block(pos);
            for (int i = 0; i < block; ++i) {
                ASSERT_NEAR(out[2 * i], gain * SignalL(0, pos + i), 1e-6) << pre << ' ' << i;
                ASSERT_NEAR(out[2 * i + 1], gain * SignalR(0, pos + i), 1e-6) << pre << ' ' << i;
            }
        }
        T(0)->si_MixChannel.mc_Sends = nullptr;
        DeleteProjekt(pi);
        pi = nullptr;
    }
}

TEST_F(TrackRender, MonoTracksShareTheTrackBuffer) {
    struct Case {
        uint32_t leftFlag, rightFlag;
        bool left, right;
    };
    for (Case c : {Case{0x40, 0x40, true, true}, Case{0x40, 0, true, false}, Case{0, 0x40, false, true},
                   Case{0, 0, false, false}}) {
        Make(2, 128);
        T(0)->si_Flags = SF_MONO | SF_LEFT;
        T(1)->si_Flags = SF_MONO | SF_RIGHT;
        T(0)->si_Channels = T(1)->si_Channels = 1;
        T(0)->si_MixChannel.mc_Flags = c.leftFlag;
        T(1)->si_MixChannel.mc_Flags = c.rightFlag;
        g_amp[0] = 0.3f;
        g_amp[1] = 0.6f;
        Prepare();
        for (int32_t pos : {0, 128}) {
            auto out = Block(pos);
            for (int i = 0; i < block; ++i) {
                ASSERT_FLOAT_EQ(out[2 * i], c.left ? SignalL(0, pos + i) : 0.0f) << i;
                // A right-channel track takes its instrument's channel 1.
                ASSERT_FLOAT_EQ(out[2 * i + 1], c.right ? SignalR(1, pos + i) : 0.0f) << i;
            }
        }
        DeleteProjekt(pi);
        pi = nullptr;
    }
    // A left track alone is not routed.
    Make(1, 128);
    T(0)->si_Flags = SF_MONO | SF_LEFT;
    T(0)->si_Channels = 1;
    T(0)->si_MixChannel.mc_Flags = 0x40;
    g_amp[0] = 0.3f;
    Prepare();
    for (float v : Block(0)) ASSERT_EQ(v, 0.0f);
}

// Track 0 has an effect of latency l0, track 1 none: track 1 is delayed by
// L - 0 at the output; delayed parts cross blocks through the latency segment.
TEST_F(TrackRender, LatencyCompensationDelaysTheFasterTrackAcrossBlocks) {
    for (int engine : {kEngineFormatFloat, kEngineFormat16}) {
        for (int32_t l0 : {300, 1024}) {
            EngineSampleFormat = engine;
            Make(2, 512);
            g_amp[0] = 0.3f;
            g_amp[1] = 0.4f;
            g_latency[0] = l0;
            T(0)->si_MixChannel.mc_EffectOrder[0] = 200;
            Prepare();
            ASSERT_EQ(pi->pi_PluginLatency, l0);
            EXPECT_EQ(TrackUnitDelay(pi, T(0), &GetAudioOutUnits()[0]), 0);
            EXPECT_EQ(TrackUnitDelay(pi, T(1), &GetAudioOutUnits()[0]), l0);
            const int32_t start = 5000;
            const int blocks = 6;
            std::vector<float> all;
            for (int k = 0; k < blocks; ++k) {
                // The second half renders as two sub-blocks of one device block.
                std::vector<float> out(2 * 512 + 8, 0.0f);
                const int32_t p = start + 512 * k;
                if (k < 3) {
                    ASSERT_EQ(Render(out, p, 512), 1);
                } else {
                    ASSERT_EQ(Render(out, p, 300, 0), 1);
                    ASSERT_EQ(Render(out, p + 300, 212, 300), 1);
                }
                for (int i = 0; i < 1024; ++i) {
                    if (engine == kEngineFormat16) all.push_back(reinterpret_cast<int16_t*>(out.data())[i] / 32768.0f);
                    else all.push_back(out[static_cast<size_t>(i)]);
                }
            }
            // The 16-bit engine gets the instruments' floats as 16-bit values.
            auto q = [&](float x) {
                return engine == kEngineFormat16 ? static_cast<int32_t>(x * 32767.0f) / 32768.0 : double(x);
            };
            const double tol = 1e-6;
            for (int i = 0; i < 512 * blocks; ++i) {
                const int64_t p = start + i;
                const int64_t delayed = p - l0;
                const double l = q(SignalL(0, p)) + (delayed >= start ? q(SignalL(1, delayed)) : 0.0);
                const double r = q(SignalR(0, p)) + (delayed >= start ? q(SignalR(1, delayed)) : 0.0);
                ASSERT_NEAR(all[2 * i], l, tol) << "engine " << engine << " l0 " << l0 << " frame " << i;
                ASSERT_NEAR(all[2 * i + 1], r, tol) << i;
            }
            DeleteProjekt(pi);
            pi = nullptr;
        }
    }
}

TEST_F(TrackRender, SecondUnitTakesItsTracksFromTheRing) {
    // Unit 0 renders both tracks; track 1 plays on unit 1, which then finds
    // the stretch in its ring and renders nothing itself.
    for (int32_t latency : {0, 200}) {
        Make(2, 256);
        pi->pi_OutputMode = 0;
        T(1)->si_OutputDevice = 1;
        g_amp[0] = 0.2f;
        g_amp[1] = 0.7f;
        g_latency[0] = latency;
        T(0)->si_MixChannel.mc_EffectOrder[0] = 200;
        PrepareRender(pi);
        Bind(0, 0);
        Bind(1, 1);
        GetTrackRenderHooks().runInstruments = RunTestInstruments;
        std::vector<float> seen1;
        for (int k = 0; k < 4; ++k) {
            const int32_t p = 256 * k;
            auto a = Block(p, 0);
            for (int i = 0; i < 256; ++i) ASSERT_FLOAT_EQ(a[2 * i], SignalL(0, p + i)) << i;
            // No instrument may run for unit 1: it must take everything.
            GetTrackRenderHooks().runInstruments = nullptr;
            auto b = Block(p, 1);
            GetTrackRenderHooks().runInstruments = RunTestInstruments;
            for (int i = 0; i < 256; ++i) {
                const int64_t q = p + i - latency;
                ASSERT_FLOAT_EQ(b[2 * i], q >= 0 ? SignalL(1, q) : 0.0f) << "latency " << latency << " block " << k
                                                                          << " frame " << i;
            }
        }
        DeleteProjekt(pi);
        pi = nullptr;
    }
}

TEST_F(TrackRender, PrepareRenderOffsets) {
    // 0 (l=100) -> bus 2 (own 50); 1 (l=0) -> bus 2; 3 plain; 4 sends to aux 5.
    Make(6);
    g_latency[0] = 100;
    g_latency[2] = 50;
    for (int i : {0, 2}) T(i)->si_MixChannel.mc_EffectOrder[0] = 200;
    for (int i : {0, 1}) {
        T(i)->si_BusFlags = kRouteToBus;
        T(i)->si_OutputTarget = 2;
    }
    T(2)->si_BusFlags = kRouteBus;
    T(5)->si_BusFlags = kRouteAux;
    SendEntry e{5, 0, 0};
    SendList list{1, &e};
    T(4)->si_MixChannel.mc_Sends = &list;
    const uint8_t order[] = {73, 200};
    std::memcpy(T(4)->si_MixChannel.mc_EffectOrder, order, sizeof order);
    g_latency[4] = 30;
    Prepare();
    EXPECT_EQ(pi->pi_PluginLatency, 150);
    EXPECT_EQ(T(2)->si_DelayCompensation, 100);
    AudioOutUnit* u = &GetAudioOutUnits()[0];
    auto intoBus = [&](int i) {
        return std::clamp(T(2)->si_DelayCompensation - T(i)->si_PluginLatency - T(i)->si_DelayCompensation, 0, 150);
    };
    EXPECT_EQ(intoBus(0), 0);
    EXPECT_EQ(intoBus(1), 100);
    EXPECT_EQ(TrackUnitDelay(pi, T(2), u), 0);
    EXPECT_EQ(TrackUnitDelay(pi, T(3), u), 150);
    EXPECT_EQ(TrackUnitDelay(pi, T(4), u), 120);
    EXPECT_EQ(T(5)->si_DelayCompensation, 150);
    EXPECT_EQ(RS(4)->tr_SendLatency, 0);
    EXPECT_EQ(RS(4)->tr_SendLatency2, 30);
    EXPECT_STREQ(PluginLatencyStatusText(), "Plugin Latency 150 smpl (3 ms)");
    T(4)->si_MixChannel.mc_Sends = nullptr;
}

TEST_F(TrackRender, ExtraChannelSendsCountForTheCompensation) {
    // Track 0: an insert of 100 frames, then its extra channel 1 sends post-fader to
    // AUX bus 3. AUX bus 1: its extra channel 2 sends to AUX bus 2, whose insert takes
    // 40 frames. The total is 100: bus 3 is reached at 100 (its lower bound); bus 2
    // gives out at 100 when it takes its input at 100 - 40 = 60, so bus 1, which feeds
    // it, must give out at 60 too: it is delayed by 100 - 60 = 40 into its unit.
    Make(4);
    ASSERT_EQ(SetTrackChannels(T(0), 2), 1);
    ASSERT_EQ(SetTrackChannels(T(1), 2), 1);
    g_latency[0] = 100;
    g_latency[2] = 40;
    const uint8_t insertThenSend[] = {200, 73};
    std::memcpy(T(0)->si_MixChannel.mc_EffectOrder, insertThenSend, sizeof insertThenSend);
    T(1)->si_MixChannel.mc_EffectOrder[0] = 73;
    T(2)->si_MixChannel.mc_EffectOrder[0] = 200;
    for (int i : {1, 2, 3}) T(i)->si_BusFlags = kRouteAux;
    SendEntry toBus3{3, 0, 0}, toBus2{2, 0, 0};
    SendList list3{1, &toBus3}, list2{1, &toBus2};
    MixChannel* extra01 = GetTrackChannel(pi, T(0), 1);
    MixChannel* extra12 = GetTrackChannel(pi, T(1), 2);
    ASSERT_TRUE(extra01 && extra12);
    extra01->mc_Sends = &list3;
    extra12->mc_Sends = &list2;
    Prepare();
    const int32_t total = 100;
    EXPECT_EQ(pi->pi_PluginLatency, total);
    EXPECT_EQ(RS(3)->tr_LowerBound, 100);
    EXPECT_EQ(T(3)->si_DelayCompensation, total);
    EXPECT_EQ(T(2)->si_DelayCompensation, total - 40);
    EXPECT_EQ(T(1)->si_DelayCompensation, total - 40);
    AudioOutUnit* u = &GetAudioOutUnits()[0];
    EXPECT_EQ(TrackUnitDelay(pi, T(1), u), 40);
    EXPECT_EQ(TrackUnitDelay(pi, T(0), u), 0);
    // Switched off, the extra channel's send no longer holds bus 1 back.
    toBus2.se_Flags |= kSendOff;
    PrepareRender(pi);
    EXPECT_EQ(T(1)->si_DelayCompensation, total);
    extra01->mc_Sends = nullptr;
    extra12->mc_Sends = nullptr;
}

TEST_F(TrackRender, PrepareRenderEdgeCases) {
    Make(3);
    g_latency[0] = 1024;
    T(0)->si_MixChannel.mc_EffectOrder[0] = 200;
    // Track 2 sends back to aux track 1: that does not raise its offset.
    T(1)->si_BusFlags = kRouteAux;
    SendEntry e{1, 0, 32767};
    SendList list{1, &e};
    T(2)->si_MixChannel.mc_Sends = &list;
    T(2)->si_MixChannel.mc_EffectOrder[0] = 73;
    Prepare();
    EXPECT_EQ(pi->pi_PluginLatency, 1024);
    EXPECT_STREQ(PluginLatencyStatusText(), "Plugin Latency 1024 smpl (23 ms)");
    EXPECT_EQ(T(1)->si_DelayCompensation, 1024);  // as a bus: total - own, never from the backward send
    EXPECT_EQ(RS(1)->tr_LowerBound, 0);
    EXPECT_EQ(TrackUnitDelay(pi, T(0), &GetAudioOutUnits()[0]), 0);
    EXPECT_EQ(TrackUnitDelay(pi, T(2), &GetAudioOutUnits()[0]), 1024);

    // Surround output rounds up to whole blocks.
    GetEngineSettings().StudioBuffer = 4000;
    g_latency[0] = 1500;
    ProjektSurround(pi)->SurroundOn = 1;
    PrepareRender(pi);
    EXPECT_EQ(pi->pi_PluginLatency, 4000);
    ProjektSurround(pi)->SurroundOn = 0;

    // Compensation off: nothing, and no status text.
    pi->pi_Flags2 |= PI_FLAGS2_NO_LATENCY_COMPENSATION;
    PrepareRender(pi);
    EXPECT_EQ(pi->pi_PluginLatency, 0);
    EXPECT_STREQ(PluginLatencyStatusText(), "");
    GetAudioOutUnits()[0].pu_Latency = 0;
    EXPECT_EQ(TrackUnitDelay(pi, T(2), &GetAudioOutUnits()[0]), 0);
    T(2)->si_MixChannel.mc_Sends = nullptr;
}

}  // namespace

namespace {
// /proc/stat's text for 16 processors: each processor's ticks over the interval are
// 10, `busy[cpu]` of them busy (user time), the rest idle; the machine-wide line
// first, as the kernel writes it.
std::string ProcStatText(const std::vector<int32_t>& busy, uint64_t base) {
    std::string text = "cpu  " + std::to_string(16 * base) + " 0 0 0 0 0 0 0 0 0\n";
    for (int32_t cpu = 0; cpu < 16; ++cpu) {
        const uint64_t b = cpu < static_cast<int32_t>(busy.size()) ? static_cast<uint64_t>(busy[cpu]) : 0;
        const uint64_t user = 500 + (base ? b : 0), idle = 4000 + (base ? 10 - b : 0);
        text += "cpu" + std::to_string(cpu) + " " + std::to_string(user) + " 3 40 " + std::to_string(idle) +
                " 7 0 2 0 0 0\n";
    }
    return text + "intr 12345 0 0\nctxt 999\nprocs_running 3\n";
}
}  // namespace

// The threads of a render follow what the process may run on: its affinity mask, its
// control group's quota (cgroup v2 cpu.max or v1's cfs quota and period), less the
// processors of its mask that other work keeps busy (its own time not counted).
TEST(TrackWorkerThreadsTest, ThreadCountFollowsMaskQuotaAndOtherWork) {
    const std::vector<int32_t> all{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const std::vector<int32_t> four{8, 9, 10, 11};
    std::vector<int32_t> outsideBusy(16, 10);
    for (int32_t cpu : four) outsideBusy[static_cast<size_t>(cpu)] = 0;
    struct Case {
        const char* what;
        std::vector<int32_t> mask;
        double quota;
        std::vector<int32_t> busy;  // ticks of 10, by processor
        double own;                 // ticks the process spent itself
        int32_t tracks;
        int32_t allowed, free, threads;
        bool alone;
    } cases[] = {
        {"idle machine: one thread at most", all, 0.0, {}, 0.0, 128, 16, 16, 1, true},
        {"few tracks", all, 0.0, {}, 0.0, 2, 16, 16, 1, true},
        {"mask of 4, the rest busy", four, 0.0, outsideBusy, 0.0, 128, 4, 4, 1, true},
        {"mask of 4, two of them busy", four, 0.0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 10}, 0.0, 128, 4, 2, 1, false},
        {"quota of 2 processors", all, 2.0, {}, 0.0, 128, 2, 2, 1, false},
        {"quota of 1.5 processors", all, 1.5, {}, 0.0, 128, 1, 1, 1, false},
        {"quota above the mask", four, 8.0, {}, 0.0, 128, 4, 4, 1, true},
        {"the busy one is the process itself", {0, 1}, 0.0, {10}, 10.0, 128, 2, 2, 1, true},
        {"half of each processor busy", {0, 1, 2, 3}, 0.0, {5, 5, 5, 5}, 0.0, 128, 4, 2, 1, false},
        {"every processor busy", {0, 1}, 0.0, {10, 10}, 0.0, 128, 2, 0, 1, false},
        {"load elsewhere, quota of 4", all, 4.0, {10, 10, 10, 10, 10, 10, 10, 10, 10, 10}, 0.0, 128, 4, 4, 1,
         false},
        {"load elsewhere leaves 3 of 16", all, 0.0, {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10}, 0.0, 128,
         16, 3, 1, false},
        {"load elsewhere leaves 1 of 16", all, 0.0, {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10},
         0.0, 128, 16, 1, 1, false},
    };
    for (const Case& c : cases) {
        plat::os::ProcessorFigures f;
        f.allowed = c.mask;
        f.quota = c.quota;
        f.before = plat::os::ParseProcessorTicks(ProcStatText(c.busy, 0));
        f.after = plat::os::ParseProcessorTicks(ProcStatText(c.busy, 1));
        f.ownTicks = c.own;
        // What the kernel reports runnable then: a thread on each busy processor and this one.
        f.runnable = 1 + static_cast<int32_t>(std::count_if(c.busy.begin(), c.busy.end(), [](int32_t b) { return b > 0; }));
        ASSERT_EQ(f.before.size(), 16u) << c.what;
        EXPECT_EQ(plat::os::AllowedProcessors(f), c.allowed) << c.what;
        EXPECT_EQ(plat::os::FreeProcessors(f), c.free) << c.what;
        EXPECT_EQ(DefaultRenderThreads(c.tracks, f), c.threads) << c.what;
        EXPECT_EQ(plat::os::AloneOnProcessors(f), c.alone) << c.what;
    }
    // Over an interval shorter than a few ticks of the counters each processor's share
    // is a guess (here an idle one reads busy and a taken one idle): the processors
    // other processes' runnable threads are on now count instead. Over a longer one the
    // threads runnable now bound the busy ones the ticks show.
    {
        plat::os::ProcessorFigures f;
        f.allowed = four;
        f.before = plat::os::ParseProcessorTicks(ProcStatText({}, 0));
        std::string after = ProcStatText({}, 0);
        after.replace(after.find("cpu8 500"), 8, "cpu8 501");    // one busy tick where nothing ran
        after.replace(after.find("3 40 4000"), 9, "3 40 4001");  // ... and an idle one on cpu0, outside
        f.after = plat::os::ParseProcessorTicks(after);
        f.runnable = 2;
        f.busyNow = 1;
        EXPECT_EQ(plat::os::FreeProcessors(f), 3) << "one tick";
        f.busyNow = 0;
        EXPECT_EQ(plat::os::FreeProcessors(f), 4) << "one tick, the runnable thread outside the mask";
        f.before = plat::os::ParseProcessorTicks(ProcStatText({0, 0, 0, 0, 0, 0, 0, 0, 10, 10, 10}, 0));
        f.after = plat::os::ParseProcessorTicks(ProcStatText({0, 0, 0, 0, 0, 0, 0, 0, 10, 10, 10}, 1));
        f.runnable = 2;
        f.busyNow = -1;
        EXPECT_EQ(plat::os::FreeProcessors(f), 3) << "three busy over the interval, one runnable now";
    }
    // The kernel's lines as the counts read them.
    EXPECT_EQ(plat::os::ParseRunnableThreads(ProcStatText({}, 0)), 3);
    EXPECT_EQ(plat::os::ParseRunnableThreads("cpu  1 2 3 4\nintr 5\n"), -1);
    {
        const struct {
            const char* line;
            bool read;
            char state;
            int32_t cpu;
        } stats[] = {
            {"812 (sha1sum) R 1 812 812 0 -1 4194304 107 0 0 0 3466 1 0 0 20 0 1 0 2815 2936832 419 "
             "18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 6 0 0 0 0 0",
             true, 'R', 6},
            {"77 (a (b) c) S 1 77 77 0 -1 4194560 0 0 0 0 0 0 0 0 20 0 3 0 5 0 0 18446744073709551615 0 0 0 0 0 0 0 0 "
             "0 0 0 0 17 11 0 0",
             true, 'S', 11},
            {"9 (short) R 1 2 3", false, 0, 0},
            {"no parenthesis at all", false, 0, 0},
        };
        for (const auto& t : stats) {
            char state = 0;
            int32_t cpu = -1;
            EXPECT_EQ(plat::os::ParseThreadStat(t.line, &state, &cpu), t.read) << t.line;
            if (t.read) {
                EXPECT_EQ(state, t.state) << t.line;
                EXPECT_EQ(cpu, t.cpu) << t.line;
            }
        }
    }
    // The quotas as the control groups write them.
    EXPECT_DOUBLE_EQ(plat::os::QuotaFromCpuMax("max 100000\n"), 0.0);
    EXPECT_DOUBLE_EQ(plat::os::QuotaFromCpuMax("200000 100000\n"), 2.0);
    EXPECT_DOUBLE_EQ(plat::os::QuotaFromCpuMax("50000 100000\n"), 0.5);
    EXPECT_DOUBLE_EQ(plat::os::QuotaFromCpuMax(""), 0.0);
    EXPECT_DOUBLE_EQ(plat::os::QuotaFromCpuMax("garbage"), 0.0);
    EXPECT_DOUBLE_EQ(plat::os::QuotaFromCfs("-1\n", "100000\n"), 0.0);
    EXPECT_DOUBLE_EQ(plat::os::QuotaFromCfs("150000\n", "100000\n"), 1.5);
    EXPECT_DOUBLE_EQ(plat::os::QuotaFromCfs("", ""), 0.0);

    // Measured on this machine, under a mask of one processor: one is allowed, and no
    // more are free.
    cpu_set_t before, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    int32_t first = 0;
    while (!CPU_ISSET(first, &before)) ++first;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const plat::os::ProcessorFigures measured = plat::os::MeasureProcessors();
    const int32_t allowedNow = plat::os::ProcessorsAllowedNow();
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(measured.allowed, std::vector<int32_t>{first});
    EXPECT_EQ(allowedNow, 1);
    EXPECT_LE(plat::os::FreeProcessors(measured), 1);
    EXPECT_FALSE(measured.after.empty());
    const int32_t now = ProcessorsFreeNow();
    EXPECT_GE(now, 0);
    EXPECT_LE(now, CPU_COUNT(&before));
    // A process spinning on one processor is found there, whatever else runs.
    const pid_t spinner = fork();
    ASSERT_GE(spinner, 0);
    if (spinner == 0) {
        sched_setaffinity(0, sizeof one, &one);
        for (std::atomic<uint64_t> spins{0};;) spins.fetch_add(1, std::memory_order_relaxed);
    }
    // Every runnable thread is looked for (on a machine of more than a thousand
    // threads the search gives up: -1).
    int32_t found = 0;
    std::vector<int32_t> which;
    for (int32_t tries = 0; tries < 200 && found == 0; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        found = plat::os::ProcessorsBusyNow({first}, 1 << 20, &which);
    }
    kill(spinner, SIGKILL);
    waitpid(spinner, nullptr, 0);
    EXPECT_TRUE(found == 1 || found == -1) << "the spinning process on processor " << first << ": " << found;
    if (found == 1) EXPECT_EQ(which, std::vector<int32_t>{first});
    EXPECT_EQ(plat::os::ProcessorsBusyNow({first}, 0, &which), 0);
    EXPECT_TRUE(which.empty());
}

// The processes of a mix rendered in parts each start on a processor of their own:
// from the caller's, those no other work was seen on first.
TEST(TrackWorkerThreadsTest, PartsStartOnProcessorsOfTheirOwnFreeOnesFirst) {
    plat::os::ProcessorFigures f;
    f.allowed = {2, 3, 4, 5};
    const struct {
        int32_t busyNow;
        std::vector<int32_t> busy;
        int32_t here;
        size_t parts;
        std::vector<int32_t> start;
    } cases[] = {
        {0, {}, 4, 4, {4, 5, 2, 3}},      // nothing else runs: from the caller's on
        {1, {3}, 3, 4, {4, 5, 2, 3}},     // the caller shares its processor: it moves
        {1, {3}, 2, 3, {2, 4, 5}},        // three parts beside one busy processor
        {2, {2, 5}, 9, 3, {3, 4, 2}},     // a caller outside the mask: from its first
        {-1, {3}, 3, 2, {3, 4}},          // what runs is not known: none counts as busy
        {0, {}, 2, 6, {2, 3, 4, 5}},      // no more than the mask holds
    };
    for (const auto& c : cases) {
        f.busyNow = c.busyNow;
        f.busyProcessors = c.busy;
        EXPECT_EQ(plat::os::ProcessorsToStartOn(f, c.here, c.parts), c.start) << "here " << c.here << ", busy " << c.busyNow;
    }
    // A thread moved to another processor it may run on keeps its mask.
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    std::vector<int32_t> mine;
    for (int32_t k = 0; k < CPU_SETSIZE; ++k)
        if (CPU_ISSET(k, &before)) mine.push_back(k);
    EXPECT_FALSE(plat::os::MoveToProcessor(-1));
    if (mine.size() < 2) return;
    bool there = false;
    for (int32_t tries = 0; tries < 20 && !there; ++tries) {
        const int32_t to = mine[static_cast<size_t>(tries) % mine.size()];
        ASSERT_TRUE(plat::os::MoveToProcessor(to));
        there = sched_getcpu() == to;
    }
    EXPECT_TRUE(there);
    cpu_set_t after;
    ASSERT_EQ(sched_getaffinity(0, sizeof after, &after), 0);
    EXPECT_TRUE(CPU_EQUAL(&before, &after));
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(mine[0], &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_FALSE(plat::os::MoveToProcessor(mine[1]));  // outside the mask
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
}

namespace {

// A job of the track helpers that notes which thread did each of its units, and
// counts a clip for each.
struct NotedJob {
    static constexpr int32_t kUnits = 12;
    std::atomic<int32_t> done[kUnits] = {};
    std::atomic<int32_t> thread[kUnits] = {};
    static void Unit(void* context, int32_t thread, int32_t unit) {
        auto* job = static_cast<NotedJob*>(context);
        job->done[unit].fetch_add(1);
        job->thread[unit].store(thread);
        GetClipCounters().left += 1;
        // A little work, so that the helpers that are awake take some units.
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
        while (std::chrono::steady_clock::now() < until) std::this_thread::yield();
    }
};

// The helpers that wake for a job wait here while held.
std::atomic<bool> g_heldBack{false};
std::atomic<int32_t> g_wakes{0};
void HoldBack(int32_t) {
    g_wakes.fetch_add(1);
    while (g_heldBack.load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
}
// Helpers 1 and 2 wake a while after they are woken; the others at once.
void WakeLate(int32_t thread) {
    if (thread <= 2) std::this_thread::sleep_for(std::chrono::microseconds(300 * thread));
}

}  // namespace

// A job does not wait for helpers that have not woken: the render thread does every
// unit no helper has taken, and a helper that wakes late takes no unit of a job that
// has ended nor of a later one before it is handed out. Each unit is done once, and
// the helpers' clips reach the shared counters.
TEST(TrackWorkerThreadsTest, AJobWaitsOnlyForTheUnitsHelpersTook) {
    struct Restore {
        ~Restore() {
            g_heldBack.store(false);
            StopTrackWorkers();
            SetTrackWorkerWakeHook(nullptr);
            BounceRenderThreads = -1;
            ResetClipCounters();
        }
    } restore;
    BounceRenderThreads = 6;
    ASSERT_TRUE(StartTrackWorkers(NotedJob::kUnits, 4096));
    ASSERT_EQ(TrackWorkerThreads(), 6);
    ResetClipCounters();
    auto expectEachOnce = [](const NotedJob& job, const char* what) {
        for (int32_t u = 0; u < NotedJob::kUnits; ++u) EXPECT_EQ(job.done[u].load(), 1) << what << ", unit " << u;
    };

    // Every helper held back: the job ends on the render thread alone.
    g_heldBack.store(true);
    SetTrackWorkerWakeHook(HoldBack);
    NotedJob alone;
    RunTrackWorkerJob(NotedJob::Unit, &alone, NotedJob::kUnits);
    expectEachOnce(alone, "helpers held back");
    for (int32_t u = 0; u < NotedJob::kUnits; ++u) EXPECT_EQ(alone.thread[u].load(), 0) << u;
    EXPECT_EQ(GetClipCounters().left.load(), NotedJob::kUnits);
    // A job closed before a helper took a unit leaves them all to the render thread.
    NotedJob closed;
    StartTrackWorkerJob(NotedJob::Unit, &closed, NotedJob::kUnits);
    EXPECT_EQ(CloseTrackWorkerJob(), 0);
    EXPECT_EQ(CloseTrackWorkerJob(), 0) << "the same answer when asked again";
    FinishTrackWorkerJob();
    expectEachOnce(closed, "a closed job");
    // Let go, the helpers find nothing to take.
    g_heldBack.store(false);
    for (int i = 0; i < 20000 && g_wakes.load() < 5; ++i) std::this_thread::sleep_for(std::chrono::microseconds(100));
    EXPECT_GE(g_wakes.load(), 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    expectEachOnce(alone, "after the helpers woke");
    expectEachOnce(closed, "after the helpers woke");

    // Jobs one after the other, each context gone at its end, with helpers that wake
    // late: over them all the helpers take units too (how soon depends on the
    // machine's load).
    SetTrackWorkerWakeHook(WakeLate);
    ResetClipCounters();
    int32_t byHelpers = 0, jobs = 0;
    for (; jobs < 60 || (byHelpers == 0 && jobs < 2000); ++jobs) {
        auto job = std::make_unique<NotedJob>();
        RunTrackWorkerJob(NotedJob::Unit, job.get(), NotedJob::kUnits);
        expectEachOnce(*job, "jobs with helpers waking late");
        for (int32_t u = 0; u < NotedJob::kUnits; ++u) byHelpers += job->thread[u].load() != 0;
    }
    EXPECT_GT(byHelpers, 0);
    EXPECT_EQ(GetClipCounters().left.load(), jobs * NotedJob::kUnits) << "the helpers' clips reach the shared counters";
}

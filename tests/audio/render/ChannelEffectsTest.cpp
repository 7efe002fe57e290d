// The channel primitives on odd strides, the track effect order (empty and
// unknown codes, reverse play, inserts, a mono channel's clip counter) and the
// master volume slot.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "audio/render/BusRouting.h"
#include "audio/render/ChannelEffects.h"
#include "audio/render/RenderEngine.h"
#include "audio/render/RenderGlobals.h"
#include "audio/render/TrackRender.h"
#include "engine/EngineFixture.h"
#include "engine/EngineSettings.h"
#include "engine/projects/Projekt.h"

namespace {

// Exercises the render chain from single sample loops up to whole tracks, each time on a small
// virtual project with one track. The lower tests call the channel primitives directly on
// hand-made buffers. The middle ones run a track's zero-ended effect order through a hand-filled
// stage request, and the last ones go through ProcessTrackEffects. The sample format, clip
// counters, effect hooks and master slot project are global, so a test sets the format before it
// passes a buffer of that type, and the fixture resets the format, hooks and slot around each
// test.
class ChannelEffectsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ResetEngineSettings();
        GetChannelEffectHooks() = ChannelEffectHooks();
        EngineSampleFormat = kEngineFormatFloat;
        ProjektRequest r = qortest::VirtualProjectRequest("fx", 1, 1000, 48000);
        vip = CreateProjekt(&r);
        // A fatal failure leaves SetUp here, so the track list is not read through a null project.
        ASSERT_NE(vip, nullptr);
        track = HeadOf<SampleInfo>(&vip->pi_TrackList);
    }
    void TearDown() override {
        GetChannelEffectHooks() = ChannelEffectHooks();
        // The master slot refers to the project, so it is cleared while the project still exists.
        SetMasterSlotProject(nullptr);
        EngineSampleFormat = kEngineFormatFloat;
        DeleteProjekt(vip);
        EngineTest::TearDown();
    }
    ProjektInfo* vip = nullptr;
    // Points at the head of the project's own track list, so it must not be used after vip is
    // deleted.
    SampleInfo* track = nullptr;
};

TEST_F(ChannelEffectsTest, PrimitivesOnOddStrides) {
    // Stride 3 in frames of two values: frames at values 0, 6, 12.
    std::vector<int16_t> s(18, 0);
    for (int f = 0; f < 3; ++f) {
        s[6 * f] = 1000;
        s[6 * f + 1] = 32000;
        s[6 * f + 2] = 7;  // between the frames: untouched
    }
    GetClipCounters().left = 0;
    GetClipCounters().right = 0;
    // Each side gains the other side times amount / 32768. On the right that is 32000 + 999 =
    // 32999, which saturates too, so all three frames add one to both counters.
    StereoWidth16(s.data(), 3, 32767, 3);
    EXPECT_EQ(s[0], 32767) << "1000 + 31999 saturates";
    EXPECT_EQ(s[1], 32767);
    EXPECT_EQ(GetClipCounters().left.load(), 3);
    EXPECT_EQ(GetClipCounters().right.load(), 3);
    EXPECT_EQ(s[2], 7);
    int16_t w[2] = {100, 100};
    // At the limit the factor is exactly -1, so equal sides cancel: 100 - 100 = 0. Unlimited,
    // -100000 would leave about -205.
    StereoWidth16(w, 1, -100000, 1);  // the amount is limited to -32768
    EXPECT_EQ(w[0], 0);
    EXPECT_EQ(w[1], 0);

    std::vector<float> f(12, 0.0f);
    f[0] = 1.0f, f[1] = 0.5f, f[6] = 0.25f, f[7] = -1.0f;
    // The float version takes a percentage, so -50 takes half of the other side away. Both sides
    // use the original values: the first frame's right is 0.5 - 0.5 x 1.0 = 0, where the new left
    // of 0.75 would give 0.125. Nothing is clamped, so -1.125 stays.
    StereoWidthFloat(f.data(), 2, -50.0f, 3);
    EXPECT_FLOAT_EQ(f[0], 0.75f);
    EXPECT_FLOAT_EQ(f[1], 0.0f);
    EXPECT_FLOAT_EQ(f[6], 0.75f);
    EXPECT_FLOAT_EQ(f[7], -1.125f);

    std::vector<int16_t> v = {1000, 1, 1, -30000, 1, 1, 30000};
    GetClipCounters().dynamics = 0;
    // Here the stride counts single values, not stereo frames. The gain has 16 fractional bits, so
    // 0x10000 is 1.0. Of the three products 2000, -60000 and 60000, the last two saturate and are
    // counted as dynamics clips.
    Volume16Strided(v.data(), 3, 0x20000, 3);  // gain 2.0
    EXPECT_EQ(v[0], 2000);
    EXPECT_EQ(v[3], -32768);
    EXPECT_EQ(v[6], 32767);
    EXPECT_EQ(v[1], 1);
    EXPECT_EQ(GetClipCounters().dynamics.load(), 2);

    std::vector<float> g = {1, 9, 9, 2, 9, 9, 3};
    ScaleFloatStrided(g.data(), 3, 0.5f, 3);
    EXPECT_EQ(g, (std::vector<float>{0.5f, 9, 9, 1, 9, 9, 1.5f}));

    std::vector<float> z(9, 1.0f);
    // The second argument picks the value inside each frame, and the third and fourth are the
    // frame count and the values per frame.
    ZeroChannel(z.data(), 1, 3, 3);
    EXPECT_EQ(z, (std::vector<float>{1, 0, 1, 1, 0, 1, 1, 0, 1}));
    // ZeroChannel gets no type from its caller and follows the engine format, so the format has to
    // change before 16-bit values are passed.
    EngineSampleFormat = kEngineFormat16;
    std::vector<int16_t> zs(6, 5);
    ZeroChannel(zs.data(), 0, 2, 3);
    EXPECT_EQ(zs, (std::vector<int16_t>{0, 5, 5, 0, 5, 5}));

    // Peaks with one extra value between frames; -32768 counts as 32767.
    std::vector<int16_t> p = {100, -32768, 32000, -5, 200, 7};
    int32_t l = 50, r = 0;
    // The last argument is the gap after each stereo pair, not a full stride. The 32000 lies in
    // that gap; if it were read as a left value, the left peak would be 32000 instead of 100.
    PeakStereo(p.data(), 2, &l, &r, 1);
    EXPECT_EQ(l, 100);
    EXPECT_EQ(r, 32767);
    EngineSampleFormat = kEngineFormatFloat;
    std::vector<float> pf = {0.5f, -0.25f, 9.0f, -0.75f, 0.125f};
    // The right peak still holds 32767, above the 8192 expected next, so both start again from
    // zero.
    l = r = 0;
    // Float peaks are reported on the 16-bit scale: 0.75 x 32768 = 24576 and 0.25 x 32768 = 8192.
    // The 9.0 in the gap is skipped.
    PeakStereo(pf.data(), 2, &l, &r, 1);
    EXPECT_EQ(l, 24576);
    EXPECT_EQ(r, 8192);
    EXPECT_FLOAT_EQ(PeakFloat(pf.data(), 2, 0.0f), 0.5f * 32768.0f);
    // The third argument is the peak so far, and a quieter buffer does not lower it.
    EXPECT_FLOAT_EQ(PeakFloat(pf.data(), 2, 32768.0f), 32768.0f);
}

TEST_F(ChannelEffectsTest, MasterMonoFoldOnlyWithTheMonoFlag) {
    std::vector<float> d = {1.0f, 0.0f, 0.5f, -0.5f};
    MasterMonoFoldFloat(vip, d.data(), 2);
    EXPECT_EQ(d[0], 1.0f);
    ProjektMasterBus(vip)->bus_Channel.mc_Flags |= kBusMono;
    MasterMonoFoldFloat(vip, d.data(), 2);
    // Both sides become the mean of the pair: (1.0 + 0.0) / 2 = 0.5 and (0.5 - 0.5) / 2 = 0.
    EXPECT_EQ(d, (std::vector<float>{0.5f, 0.5f, 0.0f, 0.0f}));
}

namespace {
int g_inserts = 0;
int32_t g_lastFormat = 0;
// Takes the place of the insert runner and only notes the call and its format. It leaves the
// samples alone, so later checks can rely on the buffer's values.
void CountInserts(void**, int32_t, void*, int32_t, int32_t format, int32_t, int32_t, float**, int32_t) {
    ++g_inserts;
    g_lastFormat = format;
}
}  // namespace

TEST_F(ChannelEffectsTest, TrackEffectOrderRunsItsCodesInOrder) {
    // A non-null marker for a filled slot. It is no real object and must not be dereferenced.
    void* effect[1] = {reinterpret_cast<void*>(0x1)};
    ChannelEffectSlots inserts{effect, 1};
    track->si_MixChannel.mc_EffectChain = &inserts;
    GetChannelEffectHooks().RunInsertList = &CountInserts;
    StageTrack st;
    st.Gain = 0;  // (0 + 32768) / 65535: about half
    std::vector<float> d(2 * 64, 0.5f);
    TrackStageRequest rq;
    rq.Track = &st;
    rq.Buffer = d.data();
    rq.Frames = 64;
    rq.ProjectLength = 1000;
    rq.Project = vip;
    rq.Sample = track;

    std::memset(track->si_MixChannel.mc_EffectOrder, 0, 20);
    g_inserts = 0;
    RunTrackEffectOrderFloat(vip, track, 0, 2, d.data(), 64, &rq);
    EXPECT_EQ(d[10], 0.5f) << "an empty order runs nothing";

    // The gain code is absent, so these runs leave the float buffer at 0.5 although the stage gain
    // is about half. The reverse run below depends on that.
    const uint8_t order[] = {99, kFxInsert, 123, 0};
    std::memcpy(track->si_MixChannel.mc_EffectOrder, order, sizeof order);
    RunTrackEffectOrderFloat(vip, track, 0, 2, d.data(), 64, &rq);
    EXPECT_EQ(g_inserts, 1) << "unknown codes are passed over";
    EXPECT_EQ(g_lastFormat, 7);
    EngineSampleFormat = kEngineFormat16;
    std::vector<int16_t> s(2 * 64, 1000);
    // The request carries the buffer as well as the call, so both are switched together with the
    // format.
    rq.Buffer = s.data();
    RunTrackEffectOrder16(vip, track, 0, 2, s.data(), 64, &rq);
    EXPECT_EQ(g_lastFormat, 6);
    EngineSampleFormat = kEngineFormatFloat;
    rq.Buffer = d.data();

    // Reverse play skips the inserts but keeps the gain stage.
    const uint8_t gainAndInsert[] = {kFxInsert, kFxGain, 0};
    std::memcpy(track->si_MixChannel.mc_EffectOrder, gainAndInsert, sizeof gainAndInsert);
    rq.Reverse = 1;
    RunTrackEffectOrderFloat(vip, track, 0, 2, d.data(), 64, &rq);
    // The count of 2 comes from the float run and the 16-bit run above; the reverse run adds
    // nothing.
    EXPECT_EQ(g_inserts, 2);
    // Value 126 is the left side of the last frame, 63: 0.5 x about 0.5 = 0.25.
    EXPECT_NEAR(d[126], 0.25f, 1e-4) << "gain ran";
    // The slots live on this test's stack, so the track lets go of them before TearDown deletes
    // the project.
    track->si_MixChannel.mc_EffectChain = nullptr;
}

// The extra channels of the fixture's first track, as the mixer keeps them.
MixChannel g_extraChannels[2];

TEST_F(ChannelEffectsTest, ExtraChannelSendsLeaveBeforeAndAfterTheirChannelsVolume) {
    // Track 0 has two extra channels and a track 1 AUX bus after it: channel 1 sends
    // pre-fader, channel 2 post-fader; the bus hears level x channel on both sides,
    // channel 2 after its own volume.
    ProjektRequest r = qortest::VirtualProjectRequest("sends", 2, 1000, 48000);
    ProjektInfo* pi = CreateProjekt(&r);
    ASSERT_NE(pi, nullptr);
    SampleInfo* t0 = HeadOf<SampleInfo>(&pi->pi_TrackList);
    SampleInfo* bus = NextOf(t0);
    t0->si_ChannelCount = 2;
    bus->si_BusFlags = kRouteAux;
    GetChannelEffectHooks().GetFurtherChannelCount = [](ProjektInfo*, SampleInfo* t) { return t->si_ChannelCount; };
    // Extra channels are numbered from 1 here, while the array and the render state's tr_Channels
    // count from 0. The lambdas capture nothing so that they can serve as plain function pointers,
    // which is why the channels are global.
    GetChannelEffectHooks().GetFurtherChannel = [](ProjektInfo*, SampleInfo* t, int32_t c) -> MixChannel* {
        return t->si_ChannelCount > 0 && c >= 1 && c <= 2 ? &g_extraChannels[c - 1] : nullptr;
    };
    // Levels map to factors as (level + 32768) / 65535, so 10000 gives about 0.653 and -5000 about
    // 0.424.
    SendEntry pre{1, kSendPreFader, 10000}, post{1, 0, -5000};
    SendList preList{1, &pre}, postList{1, &post};
    g_extraChannels[0] = MixChannel{};
    g_extraChannels[1] = MixChannel{};
    g_extraChannels[0].mc_Sends = &preList;
    g_extraChannels[1].mc_Sends = &postList;
    // Hooks, bus flag and send lists are all in place before the two preparation calls, whose
    // buffers are checked below.
    PrepareRender(pi);
    constexpr int32_t kN = 64;
    PrepareTrackBusBuffers(t0, kN, 0);
    TrackRenderState* rs = GetTrackRenderState(t0, 0);
    ASSERT_TRUE(rs && rs->tr_Channels && rs->tr_Channels[0].Buffer && rs->tr_Channels[1].Buffer);
    std::vector<float> in[2];
    for (int c = 0; c < 2; ++c) {
        in[c].resize(kN);
        // The input is copied because the run may change the channel buffers. Opposite signs and
        // different slopes make swapped channels or levels show up in the sum.
        for (int i = 0; i < kN; ++i) in[c][static_cast<size_t>(i)] = rs->tr_Channels[c].Buffer[i] =
                                         (c ? -0.002f : 0.003f) * static_cast<float>(i + 1);
    }
    StageChannel channels[2];
    // A factor of about 0.195 that must not appear in the result, since this channel's send leaves
    // before its fader.
    channels[0].Volume = -20000;
    channels[1].Volume = 0;
    for (int c = 0; c < 2; ++c) channels[c].Buffer = rs->tr_Channels[c].Buffer;
    StageTrack st;
    st.ExtraChannelCount = 2;
    st.ExtraChannels = channels;
    std::vector<float> d(2 * kN, 0.0f);
    TrackStageRequest rq;
    rq.Track = &st;
    rq.Buffer = d.data();
    rq.Frames = kN;
    rq.Channels = 2;
    rq.ProjectLength = 1000;
    rq.Project = pi;
    rq.Sample = t0;
    RunTrackEffectOrderFloat(pi, t0, 0, 2, d.data(), kN, &rq);
    TrackRenderState* b = GetTrackRenderState(bus, 0);
    ASSERT_TRUE(b && b->tr_BusBuffer);
    ASSERT_EQ(b->tr_BusFill, kN);
    const double preLevel = (10000 + 32768) / 65535.0, postLevel = (-5000 + 32768) / 65535.0;
    const double volume2 = (0 + 32768) / 65535.0;
    const float* got = reinterpret_cast<const float*>(b->tr_BusBuffer);
    for (int i = 0; i < kN; ++i) {
        // For frame 0 this is 0.653 x 0.003 - 0.424 x 0.5 x 0.002, about 0.00153. The mono
        // channels reach both sides of the interleaved bus buffer equally.
        const double expected = preLevel * in[0][static_cast<size_t>(i)] + postLevel * volume2 * in[1][static_cast<size_t>(i)];
        for (int side = 0; side < 2; ++side) ASSERT_NEAR(got[2 * i + side], expected, 1e-6) << i << ' ' << side;
    }
    // With the count back at zero and the hooks reset, the project is deleted as one without extra
    // channels.
    t0->si_ChannelCount = 0;
    GetChannelEffectHooks() = ChannelEffectHooks();
    DeleteProjekt(pi);
}

TEST_F(ChannelEffectsTest, MonoChannelRunKeepsTheLeftCounter) {
    EngineSampleFormat = kEngineFormat16;
    const uint8_t order[] = {kFxGain, 0};
    std::memcpy(track->si_MixChannel.mc_EffectOrder, order, sizeof order);
    StageTrack st;
    // The top of the range is a factor of exactly 1, so 30000 does not clip and neither counter
    // has a reason to rise.
    st.Gain = 32767;
    std::vector<int16_t> s(2 * 8, 30000);
    TrackStageRequest rq;
    rq.Track = &st;
    rq.Buffer = s.data();
    rq.Frames = 8;
    rq.Project = vip;
    rq.Sample = track;
    ClipCounters& cc = GetClipCounters();
    // A non-zero start makes a reset visible. The run below handles channel 1 alone.
    cc.left = 5;
    cc.right = 0;
    RunTrackEffectOrder16(vip, track, 1, 1, s.data(), 8, &rq);
    EXPECT_EQ(cc.left.load(), 5) << "the left counter is kept for the right channel's run";
    EXPECT_EQ(cc.right.load(), 0);
}

TEST_F(ChannelEffectsTest, MasterVolumeSlot) {
    // Static because the capture-free hook returns its address. It outlives the test, hence the
    // fresh value assigned next.
    static MasterEffectState ms;
    ms = MasterEffectState();
    GetChannelEffectHooks().GetMasterState = [](ProjektInfo*) { return &ms; };
    SetMasterSlotProject(vip);
    std::vector<float> d = {0.5f, 0.5f, 0.5f, 0.5f};
    // The size is in bytes: two stereo float frames are 16, and the single 16-bit frame further
    // down is 4.
    RunMasterEffectSlot(kFxVolume, d.data(), 16);
    EXPECT_EQ(d, (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f})) << "a volume of exactly 1.0 applies no gain";
    ms.VolumeRight = 0.5f;
    RunMasterEffectSlot(kFxVolume, d.data(), 16);
    EXPECT_EQ(d, (std::vector<float>{0.5f, 0.25f, 0.5f, 0.25f}));
    ms.Bypass = 1;
    // If the slot ran, the right side would be halved again to 0.125.
    RunMasterEffectSlot(kFxVolume, d.data(), 16);
    EXPECT_EQ(d[1], 0.25f) << "the master-effects bypass word skips every slot";
    ms.Bypass = 0;
    EngineSampleFormat = kEngineFormat16;
    std::vector<int16_t> s = {1000, 1000};
    RunMasterEffectSlot(kFxVolume, s.data(), 4);
    EXPECT_EQ(s[0], 1000);
    EXPECT_EQ(s[1], 500);
}

}  // namespace

// The track's channel mode, stereo width and value range reach the pan stage
// through the track loop's own call, in both engine formats.
TEST_F(ChannelEffectsTest, TrackChannelSettingsReachThePanStage) {
    // The low two bits of the mode choose the routing, and 0x4 and 0x8 invert the left and right
    // outputs after it: swap with both inverts turns (0.5, 0.25) into (-0.25, -0.5). A positive
    // width subtracts, the reverse of StereoWidthFloat's sign: 0.5 gives 0.5 - 0.5 x 0.25 = 0.375
    // on the left and 0.25 - 0.5 x 0.5 = 0 on the right.
    const struct {
        const char* what;
        int32_t mode;
        float width;
        float l, r;  // from the input (0.5, 0.25)
    } cases[] = {
        {"normal", 0, 0.0f, 0.5f, 0.25f},
        {"left to both", 1, 0.0f, 0.5f, 0.5f},
        {"right to both", 2, 0.0f, 0.25f, 0.25f},
        {"swap", 3, 0.0f, 0.25f, 0.5f},
        {"invert left", 0x4, 0.0f, -0.5f, 0.25f},
        {"invert right", 0x8, 0.0f, 0.5f, -0.25f},
        {"swap and invert both", 0x3 | 0xC, 0.0f, -0.25f, -0.5f},
        {"width 0.5: each side less half the other", 0, 0.5f, 0.375f, 0.0f},
        {"width -1: each side plus the other", 0, -1.0f, 0.75f, 0.75f},
    };
    TrackRenderState* rs = GetTrackRenderState(track, 1);
    ASSERT_NE(rs, nullptr);
    for (int format : {kEngineFormatFloat, kEngineFormat16}) {
        EngineSampleFormat = format;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (format == kEngineFormat16 ? " (16-bit)" : " (float)"));
            track->si_MixChannel.mc_ChannelMode = c.mode;
            track->si_MixChannel.mc_Width = c.width;
            rs->tr_Stage.PlayState = StagePlayState();  // no crossfade from the previous case
            TrackStageRequest rq;
            rq.Frames = 64;
            rq.ProjectLength = 1000;
            std::vector<float> f(2 * 64);
            std::vector<int16_t> s(2 * 64);
            for (int i = 0; i < 64; ++i) {
                f[2 * i] = 0.5f, f[2 * i + 1] = 0.25f;
                // The same levels as the float input, since 16384 / 32768 = 0.5 and 8192 / 32768 =
                // 0.25, so one table serves both formats.
                s[2 * i] = 16384, s[2 * i + 1] = 8192;
            }
            rq.Buffer = format == kEngineFormat16 ? static_cast<void*>(s.data()) : static_cast<void*>(f.data());
            ProcessTrackEffects(vip, 0, 0, track, &rq);
            // The request goes in without a Track; the call is expected to attach the stage it
            // built from the track's settings.
            ASSERT_NE(rq.Track, nullptr);
            if (format == kEngineFormat16) {
                // Values 100 and 101 are the two sides of frame 50. The 16-bit tolerance of 2e-3
                // is about 65 steps, leaving room for rounding in the integer stages.
                EXPECT_NEAR(s[100] / 32768.0, c.l, 2e-3);
                EXPECT_NEAR(s[101] / 32768.0, c.r, 2e-3);
            } else {
                EXPECT_NEAR(f[100], c.l, 1e-5);
                EXPECT_NEAR(f[101], c.r, 1e-5);
            }
        }
    }
    // The pan curve is held within the track's value range.
    track->si_MinValue = -128;
    track->si_MaxValue = 127;
    TrackStageRequest rq;
    std::vector<float> f(2 * 16, 0.5f);
    rq.Buffer = f.data();
    rq.Frames = 16;
    ProcessTrackEffects(vip, 0, 0, track, &rq);
    ASSERT_NE(rq.Track, nullptr);
    // The range is checked on the stage the call attached, not on the samples.
    EXPECT_EQ(rq.Track->ValueMin, -128);
    EXPECT_EQ(rq.Track->ValueMax, 127);
    EngineSampleFormat = kEngineFormatFloat;
}

// At unity volume and gain and the pan in the centre, a new track's stages leave
// 16-bit samples as they are (no step lost on positive values) and float ones too.
TEST_F(ChannelEffectsTest, UnityStagesKeepSamplesExact) {
    ASSERT_NE(GetTrackRenderState(track, 1), nullptr);
    // The small values and both extremes expose a factor just under one: 1 x 32767 / 32768
    // truncates to 0.
    const int16_t values[] = {1, 2, 1000, 32767, -1, -1000, -32768, 0};
    for (int format : {kEngineFormat16, kEngineFormatFloat}) {
        EngineSampleFormat = format;
        std::vector<int16_t> s(values, values + 8);
        std::vector<float> f;
        // Dividing a 16-bit value by a power of two is exact in a float, so the float results can
        // be compared for equality too.
        for (int16_t v : values) f.push_back(v / 32768.0f);
        TrackStageRequest rq;
        rq.Frames = 4;
        rq.ProjectLength = 1000;
        rq.Buffer = format == kEngineFormat16 ? static_cast<void*>(s.data()) : static_cast<void*>(f.data());
        ProcessTrackEffects(vip, 0, 0, track, &rq);
        for (int i = 0; i < 8; ++i) {
            if (format == kEngineFormat16)
                EXPECT_EQ(s[i], values[i]) << i;
            else
                EXPECT_EQ(f[i], values[i] / 32768.0f) << i;
        }
    }
    EngineSampleFormat = kEngineFormatFloat;
}

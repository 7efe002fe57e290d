// Sample block kernels, the noise-shaping dither objects and the level meters.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "audio/render/LevelMeters.h"
#include "audio/play/PlayState.h"
#include "audio/kernels/PowrDitherObject.h"
#include "audio/render/RenderGlobals.h"
#include "audio/kernels/SampleKernels.h"
#include "engine/EngineFixture.h"
#include "engine/samples/Samples.h"

// Steps are 16.16 fixed point, so 65536 is normal speed and 32768 half speed. The kernel counts
// are output samples, not frames: 10 for the stereo kernel means five frames.
TEST(SampleKernels, VarispeedIdentityMidpointsAndWideSteps) {
    std::vector<int16_t> src = {100, -200, 300, -400, 500, -600, 700, -800, 900, -1000, 0, 0};
    std::vector<int16_t> out(10);
    VarispeedState st{};
    st.vs_Source = reinterpret_cast<const uint8_t*>(src.data());
    st.vs_Destination = reinterpret_cast<uint8_t*>(out.data());
    Varispeed16Stereo(&st, 10, 65536);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(out[i], src[i]);
    // Half speed: midpoints (from the zero previous frame) and the frames themselves.
    VarispeedState half{};
    std::vector<int16_t> m = {1000, 3000, 0};
    std::vector<int16_t> o(4);
    half.vs_Source = reinterpret_cast<const uint8_t*>(m.data());
    half.vs_Destination = reinterpret_cast<uint8_t*>(o.data());
    Varispeed16Mono(&half, 4, 32768);
    // The phase advances before each output: half way from the zero start to 1000 is 500, then
    // 1000 itself, then (1000 + 3000) / 2 = 2000, then 3000.
    EXPECT_EQ(o, (std::vector<int16_t>{500, 1000, 2000, 3000}));
    // The difference is taken at full precision: -30000 to +30000 has no jump.
    std::vector<int16_t> wide = {-30000, 30000, 30000};
    VarispeedState w{};
    w.vs_Source = reinterpret_cast<const uint8_t*>(wide.data());
    std::vector<int16_t> wo(4);
    w.vs_Destination = reinterpret_cast<uint8_t*>(wo.data());
    // Both calls share one state, which carries the previous sample and the advanced source and
    // destination on, so the second call writes wo[1]. The difference of 60000 does not fit 16
    // bits; half of it added to -30000 gives 0.
    Varispeed16Mono(&w, 1, 65536);  // -30000, primes the previous value
    Varispeed16Mono(&w, 1, 32768);
    EXPECT_EQ(wo[1], 0);
    // The dispatcher reports the whole source frames consumed.
    std::vector<float> fs(40, 0.25f), fo(40);
    VarispeedState fst{};
    // 20 output samples on 2 channels are 10 frames, and 10 * 1.5 = 15 source frames used.
    EXPECT_EQ(RunVarispeed(&fst, 16, fo.data(), fs.data(), 20, 1.5, 2), 15);
    EXPECT_FLOAT_EQ(fo[18], 0.25f);
}

// The units of the counts differ between these kernels: the stereo reversal, the interleave and
// the mono sum count samples over both channels, while the inversion counts frames. Reversal keeps
// left and right in place within a frame and the bytes in order within a 24-bit sample.
TEST(SampleKernels, ReversalInterleaveMonoSumAndInversion) {
    std::vector<int16_t> s = {1, 2, 3, 4, 5, 6};
    ReverseFrames16Stereo(s.data(), 6);
    EXPECT_EQ(s, (std::vector<int16_t>{5, 6, 3, 4, 1, 2}));
    uint8_t b24[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    ReverseFrames24Mono(b24, 3);
    EXPECT_EQ(std::vector<uint8_t>(b24, b24 + 9), (std::vector<uint8_t>{7, 8, 9, 4, 5, 6, 1, 2, 3}));
    EXPECT_EQ(ReverseFrames32Mono(nullptr, 4), 0);
    int16_t l[2] = {1, 2}, r[2] = {-1, -2}, d[4];
    Interleave16(l, r, d, 4);
    EXPECT_EQ(std::vector<int16_t>(d, d + 4), (std::vector<int16_t>{1, -1, 2, -2}));
    // Each value is halved before adding, so the sum cannot overflow 16 bits, at the price of the
    // lowest bit: 32767 twice gives 16383 + 16383 = 32766.
    int16_t ms[4] = {-3, 5, 32767, 32767};
    MonoSum16(ms, 4);
    EXPECT_EQ(std::vector<int16_t>(ms, ms + 4), (std::vector<int16_t>{0, 0, 32766, 32766}));  // (-3 >> 1) + (5 >> 1)
    int16_t inv[4] = {-32768, 7, 100, 8};
    InvertFirstChannel16(inv, 2);
    // +32768 does not exist in 16 bits, so the most negative value stays as it is.
    EXPECT_EQ(inv[0], -32768);
    EXPECT_EQ(inv[2], -100);
    EXPECT_EQ(inv[3], 8);
}

// Gains are 16.16 fixed point with 65536 as 1.0. The clip counters are global and keep adding up,
// so they are reset before each count that is checked.
TEST(SampleKernels, GainsCountClipsAsTheirRulesSay) {
    ResetClipCounters();
    std::vector<int16_t> up(8, 30000);
    // Gain climbs from 1.0 to 4.0 and 30000 passes 32767 on the way. Both channels of a frame hold
    // the same value and get the same gain, so the two counts must match.
    GainRampKernel16(up.data(), 8, 65536, 4 * 65536);  // rising past full scale
    const int32_t clipped = GetClipCounters().left.load();
    EXPECT_GT(clipped, 0);
    EXPECT_EQ(GetClipCounters().right.load(), clipped);
    ResetClipCounters();
    std::vector<int16_t> down(8, 30000);
    GainRampKernel16(down.data(), 8, 4 * 65536, 65536);  // the same ramp falling
    // 30000 * 4 is limited to 32767 just as in the rising ramp, but a falling ramp does not count
    // its clips.
    EXPECT_EQ(down[0], 32767);
    EXPECT_EQ(GetClipCounters().left.load(), 0);
    // Constant gain 2.0 on a full-scale stereo block: left and right counted apart.
    alignas(4) int16_t block[6] = {20000, -20000, 20000, 100, 20000, -20000};
    ResetClipCounters();
    // Doubled, the left samples are 40000 three times, which makes 3 clips; the right ones are
    // -40000, 200 and -40000, which makes 2.
    ConstantGain16(block, 6, 131072);
    EXPECT_EQ(GetClipCounters().left.load(), 3);
    EXPECT_EQ(GetClipCounters().right.load(), 2);
    EXPECT_EQ(block[3], 200);
    // A long ramp keeps its exact fractional step: no drift over 30000 samples.
    std::vector<int32_t> ones(30000, 1 << 16);
    // The step is 65536 / 30000, about 2.18. A step cut to 2 would reach only 59998 at the last
    // sample, where 65533 is due.
    GainRampKernel32(ones.data(), 30000, 0, 65536);
    for (int i = 0; i < 30000; ++i) ASSERT_NEAR(ones[i], static_cast<int64_t>(i) * 65536 / 30000, 1) << i;
}

TEST(SampleKernels, BalanceMixing) {
    const int16_t mono[2] = {1000, -1000};
    int16_t dest[4] = {11, 22, 33, 44};
    // Balance 32767 is fully right, and the left samples are then skipped, not set to zero. The
    // last argument 1 replaces the target, so dest[1] becomes 1000 and not 1022.
    MixMonoBalance16(mono, dest, 4, 32767, 0, 1);
    EXPECT_EQ(dest[0], 11);  // the left channel is untouched
    EXPECT_EQ(dest[1], 1000);
    EXPECT_EQ(dest[2], 33);
    const int16_t stereo[2] = {20000, 20000};
    int16_t sum[2] = {20000, -100};
    ResetClipCounters();
    // With 0 as the last argument the source is added: 20000 + 20000 is limited to 32767 and
    // counted as a left clip, while -100 + 20000 = 19900 passes.
    MixBalance16(stereo, sum, 2, 0, 0, 0);
    EXPECT_EQ(sum[0], 32767);
    EXPECT_EQ(sum[1], 19900);
    EXPECT_EQ(GetClipCounters().left.load(), 1);
    EXPECT_EQ(GetClipCounters().right.load(), 0);
    int16_t bal[2];
    // `bal` is not initialised, which works because replace mode writes without reading. Balance
    // 16384 is half way to the right and halves only the left side: 20000 becomes 10000. The
    // negative value below does the same to the right.
    MixBalance16(stereo, bal, 2, 16384, 0, 1);
    EXPECT_EQ(bal[0], 10000);
    EXPECT_EQ(bal[1], 20000);
    float fd[2] = {0, 0};
    const float fsrc[2] = {1.0f, 1.0f};
    MixBalanceFloat(fsrc, fd, 2, -16384, 0, 1);
    EXPECT_FLOAT_EQ(fd[0], 1.0f);
    EXPECT_FLOAT_EQ(fd[1], 0.5f);
}

// Setup answers 1 for the bit depth, 2 for the dither type and 3 for the sample rate it cannot
// handle, and 0 on success; only after a 0 are the pd_ fields worth reading.
TEST(PowrDither, SetupLimitsAndRepeatableSequences) {
    CPOWrDitherObject d(1234);
    EXPECT_EQ(d.Setup(25, 1, 44100), 1);
    EXPECT_EQ(d.Setup(16, 7, 44100), 2);
    EXPECT_EQ(d.Setup(16, 1, 32000), 3);
    ASSERT_EQ(d.Setup(16, 2, 44100), 0);
    // For a 16-bit result in a 32-bit word the mask keeps the upper half; the lowest kept bit is
    // worth 65536, and half of that is 32768.
    EXPECT_EQ(static_cast<uint32_t>(d.pd_Mask), 0xFFFF0000u);
    EXPECT_EQ(d.pd_HalfLsb, 32768);
    EXPECT_EQ(d.pd_Order, 4);
    for (int type = 1; type <= 3; ++type) {
        // Equal seeds must give equal output, and Reset must bring an object back to its starting
        // state, random sequence included; otherwise the second conversion of the same input would
        // differ.
        CPOWrDitherObject a(99), b(99);
        a.Setup(16, type, 48000);
        b.Setup(16, type, 48000);
        std::vector<float> x(500);
        for (size_t i = 0; i < x.size(); ++i) x[i] = 0.3f * std::sin(static_cast<float>(i) * 0.05f);
        std::vector<int16_t> ya(500), yb(500), again(500);
        a.ConvertTo16(x.data(), ya.data(), 500, 1);
        b.ConvertTo16(x.data(), yb.data(), 500, 1);
        EXPECT_EQ(ya, yb) << type;
        a.Reset();
        a.ConvertTo16(x.data(), again.data(), 500, 1);
        EXPECT_EQ(ya, again) << type;
        // Dither and noise shaping move samples off the exact value, so up to 40 steps are
        // allowed. The sine peaks near 9830, far enough from full scale that limiting plays no
        // part.
        for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(ya[i], x[i] * 32768.0f, 40.0f) << type << " " << i;
    }
}

namespace {
// Meters exist only for projects whose display flags ask for them, so SetUp installs a hook that
// answers for every project. TearDown puts default hooks back, which also drops the ones a test
// adds.
class MeterTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        GetAudioEngineHooks().projectDisplayFlags = [](ProjektInfo*) { return DISPLAY_METERS | DISPLAY_VIRTUAL_METERS; };
    }
    void TearDown() override {
        GetAudioEngineHooks() = AudioEngineHooks();
        EngineTest::TearDown();
    }
};
}  // namespace

TEST_F(MeterTest, ThresholdsLayoutAndLabels) {
    const struct {
        int segment;
        // The scale is twice the 16-bit range: the top segment is 2 * 32767 = 65534, and segment
        // 39 at 32845 already lies above the largest 16-bit peak.
        int32_t threshold;
    } table[] = {{46, 65422}, {39, 32845}, {26, 6553}, {16, 655}, {1, 10}, {0, 0}, {47, 65534}};
    for (auto& c : table) EXPECT_EQ(MeterThreshold(c.segment), c.threshold) << c.segment;
    ProjektInfo pi{};
    LevelMeter m{};
    LayoutLevelMeter(&pi, &m, 10, 0, 96, 8, 0);
    // Segments are 3 units apart along the meter. With DISPLAY_VERTICAL the order is turned round,
    // so segment 47 gets the place that segment 0 has here.
    EXPECT_EQ(m.lm_Segments[0].ls_Left, 7);
    EXPECT_EQ(m.lm_Segments[1].ls_Left, 10);
    EXPECT_STREQ(m.lm_Segments[26].ls_Label, "-10");
    EXPECT_EQ(m.lm_Segments[30].ls_Lit, 0x00FFFFu);
    GetAudioEngineHooks().projectDisplayFlags = [](ProjektInfo*) { return DISPLAY_METERS | DISPLAY_VERTICAL; };
    LevelMeter v{};
    LayoutLevelMeter(&pi, &v, 10, 0, 96, 8, 0);
    EXPECT_EQ(v.lm_Segments[47].ls_Left, 7);  // segment 47 is laid out first
    // Without the hook there are no display flags, which counts as hidden: the layout then leaves
    // the segment count at 0.
    GetAudioEngineHooks().projectDisplayFlags = nullptr;
    LevelMeter hidden{};
    LayoutLevelMeter(&pi, &hidden, 10, 0, 96, 8, 0);
    EXPECT_EQ(hidden.lm_SegmentCount, 0);  // not while meters are hidden
}

TEST_F(MeterTest, FallOffPeakHoldAndClip) {
    ProjektInfo pi{};
    LevelMeter m{};
    m.lm_Flags = LM_SEGMENTS;
    LayoutLevelMeter(&pi, &m, 0, 0, 96, 8, 0);
    // The last argument is the time. A reading of -1 brings no new peak and only lets the level
    // fall, to about 1/e of its value in 333 units: 16000 becomes 5886, and that becomes 2165. The
    // peak hold stays where it was.
    UpdateMeterLevel(&m, 16000, 1000);
    UpdateMeterLevel(&m, -1, 1333);
    EXPECT_EQ(m.lm_Level, 5886);
    UpdateMeterLevel(&m, -1, 1666);
    EXPECT_EQ(m.lm_Level, 2165);
    EXPECT_EQ(m.lm_PeakHold, MeterThreshold(33));  // the highest threshold at or below 16000
    // A lower peak must not pull the held one down.
    RaiseMeterLevel(&m, 6553, 2000);
    EXPECT_EQ(m.lm_PeakHold, MeterThreshold(33));
    UpdateMeterLevel(&m, 32767, 2100);
    EXPECT_TRUE(m.lm_Flags & LM_CLIP);
    // The last argument decides whether the clip mark goes too: 0 keeps it, 1 clears it.
    ResetMeterDisplay(&m, &pi, 0);
    EXPECT_TRUE(m.lm_Flags & LM_CLIP);  // latched
    ResetMeterDisplay(&m, &pi, 1);
    EXPECT_FALSE(m.lm_Flags & LM_CLIP);
    EXPECT_EQ(m.lm_PeakHold, 0);
    // A peak equal to a threshold lights that segment and stays lit when playback stops.
    RaiseMeterLevel(&m, MeterThreshold(26), 3000);
    // State 4 is lit and 8 is dark. With the signal stopped only the held peak's segment is lit;
    // once it runs, the bar below is lit as well, hence segment 10 afterwards.
    MeterSignalRunning = 0;
    DrawLevelMeter(&m, &pi);
    for (int s = 0; s < kMeterSegments; ++s) EXPECT_EQ(m.lm_Segments[s].ls_State, s == 26 ? 4 : 8) << s;
    MeterSignalRunning = 1;
    DrawLevelMeter(&m, &pi);
    EXPECT_EQ(m.lm_Segments[10].ls_State, 4);
    MeterSignalRunning = 0;
}

TEST_F(MeterTest, TrackMetersFeedAndDecay) {
    ProjektInfo pi{};
    pi.pi_Kind = 2;
    // The tracks are local objects linked into the project's list, with pi_Mode passed along on
    // each list call. Their meters are separate and have to be released with FreeTrackExtInfo at
    // the end.
    InitListUnlocked(&pi.pi_TrackList, &pi.pi_Mode);
    SampleInfo mono{}, stereo{};
    mono.si_Flags = SF_RIGHT;
    stereo.si_Flags = SF_STEREO;
    AddTail(&pi.pi_TrackList, &mono.node, &pi.pi_Mode);
    AddTail(&pi.pi_TrackList, &stereo.node, &pi.pi_Mode);
    FeedTrackMeters(&pi, 0, 1000, 2000, 0, 0, 0, 0, 0, 100);
    FeedTrackMeters(&pi, 1, 1000, 2000, 0, 0, 0, 0, 0, 100);
    LevelMeter* a = GetTrackMeters(&mono, 0);
    LevelMeter* b = GetTrackMeters(&stereo, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a[0].lm_Level, 2000);  // a one-channel track with the right flag feeds the right value
    EXPECT_EQ(a[1].lm_Level, 2000);
    EXPECT_EQ(b[0].lm_Level, 1000);
    EXPECT_EQ(b[1].lm_Level, 2000);
    static int32_t surface = -1;
    GetAudioEngineHooks().controlSurfaceLevel = [](ProjektInfo*, int32_t track, int32_t level) {
        if (track == 1) surface = level;
    };
    // 333 units after the feed at 100, so 2000 falls to 1/e, which is 735. The control surface
    // gets it scaled from 0..32767 to 0..4095: 735 * 4095 / 32767 = 91.
    DecayTrackMeters(&pi, nullptr, 433);
    EXPECT_EQ(b[1].lm_Level, 735);
    EXPECT_EQ(surface, 735 * 4095 / 32767);
    FreeTrackExtInfo(&mono);
    FreeTrackExtInfo(&stereo);
}

// The mixer's strips and the head meters take a track's reading unless the track
// records while recording runs outside live monitoring; an extra channel's reading
// goes to the mixer only.
TEST_F(MeterTest, RecordingTracksAndExtraChannelsFeedTheRightMeters) {
    ProjektInfo pi{};
    pi.pi_Kind = 2;
    InitListUnlocked(&pi.pi_TrackList, &pi.pi_Mode);
    SampleInfo track{};
    AddTail(&pi.pi_TrackList, &track.node, &pi.pi_Mode);
    AudioEngineHooks& h = GetAudioEngineHooks();
    // A copy of the hooks as SetUp left them. `h` refers to the live hooks, so assigning the copy
    // back at the end restores them all at once.
    const AudioEngineHooks saved = h;
    static int32_t mixerCode;
    static bool recording;
    static uint32_t options;
    h.feedMixerMeters = [](ProjektInfo*, int32_t code, int32_t, int32_t) { mixerCode = code; };
    h.recordingActive = [] { return recording; };
    h.recordPlayOptions = [] { return options; };
    struct Case {
        const char* what;
        bool recording;
        uint32_t trackFlags, options;
        int32_t code;
        bool fed;  // the mixer and, for the track's own channel, its head meter
    };
    // Either of the track flag bits 0x100 and 0x10000000 arms a track, and option 0x8 is live
    // monitoring. Code 0x2000 stands for an extra channel of track 0, whose arm bits count for it
    // too.
    const Case cases[] = {
        {"playing", false, 0x100, 0, 0, true},
        {"recording, another track", true, 0, 0, 0, true},
        {"recording this track", true, 0x100, 0, 0, false},
        {"recording this track (other arm bit)", true, 0x10000000, 0, 0, false},
        {"recording this track, live", true, 0x100, 0x8, 0, true},
        {"an extra channel", false, 0, 0, 0x2000, true},
        {"an extra channel of a recording track", true, 0x100, 0, 0x2000, false},
    };
    for (const Case& c : cases) {
        // -1 is no code used here, so finding it afterwards means the mixer hook was not called.
        recording = c.recording, options = c.options, mixerCode = -1;
        track.si_TrackFlags = c.trackFlags;
        // The meters may not exist before the first feed, hence the null check. The level has to
        // be cleared because 3000 left by a fed case would look like a reading in the next one.
        if (LevelMeter* m = GetTrackMeters(&track, 0)) m[0].lm_Level = 0;
        FeedTrackMeters(&pi, c.code, 3000, 3000, 0, 0, 0, 0, 0, 100);
        EXPECT_EQ(mixerCode, c.fed ? c.code : -1) << c.what;
        LevelMeter* m = GetTrackMeters(&track, 0);
        const int32_t head = m ? m[0].lm_Level : 0;
        EXPECT_EQ(head, c.fed && c.code == 0 ? 3000 : 0) << c.what;
    }
    h = saved;
    FreeTrackExtInfo(&track);
}

// The record input of the armed tracks goes to their mixer strips, unless the project
// monitors live (then the strips show what plays).
TEST_F(MeterTest, RecordInputOfArmedTracksFeedsTheirMixerStrips) {
    ProjektInfo pi{};
    pi.pi_Kind = 2;
    InitListUnlocked(&pi.pi_TrackList, &pi.pi_Mode);
    SampleInfo tracks[3]{};
    // Tracks 0 and 2 are armed, each through a different bit, and track 1 is not. Its peaks 300
    // and 400 must therefore not show up, and track 2 must keep its own index and peaks instead of
    // moving up.
    tracks[0].si_TrackFlags = 0x100;
    tracks[2].si_TrackFlags = 0x10000000;
    for (SampleInfo& t : tracks) AddTail(&pi.pi_TrackList, &t.node, &pi.pi_Mode);
    static std::vector<std::array<int32_t, 3>> fed;
    static uint32_t options;
    AudioEngineHooks& h = GetAudioEngineHooks();
    h.feedMixerMeters = [](ProjektInfo*, int32_t code, int32_t left, int32_t right) {
        fed.push_back({code, left, right});
    };
    h.recordPlayOptions = [] { return options; };
    const int32_t peaks[3][2] = {{100, 200}, {300, 400}, {500, 600}};
    const struct {
        uint32_t options;
        std::vector<std::array<int32_t, 3>> expected;
    } cases[] = {
        {0, {{0, 100, 200}, {2, 500, 600}}},
        {0x8, {}},
    };
    for (const auto& c : cases) {
        fed.clear();
        // Option 0x8 is live monitoring, for which not a single call to the mixer hook is
        // expected.
        options = c.options;
        UpdateRecordingMeters(&pi, peaks, 3, 100);
        EXPECT_EQ(fed, c.expected) << c.options;
    }
    for (SampleInfo& t : tracks) FreeTrackExtInfo(&t);
}

TEST(PeakKernels, BlockPeaks) {
    const int16_t withMin[3] = {100, -32768, 5};
    int32_t mx = 0, mn = 0;
    // The size of -32768 would be 32768, one more than 16 bits hold, so the peak is limited to
    // 32767 while the minimum is still reported exactly.
    EXPECT_EQ(GetPeak16(withMin, 3, &mx, &mn), 32767);
    EXPECT_EQ(mx, 100);
    EXPECT_EQ(mn, -32768);
    const int16_t st[4] = {100, -300, -200, 50};
    int32_t maxL, minL, maxR, minR;
    // The count is in samples over both channels: left is 100 and -200, right is -300 and 50.
    PeakStereo16(st, 4, &maxL, &minL, &maxR, &minR);
    EXPECT_EQ(maxL, 100);
    EXPECT_EQ(minL, -200);
    EXPECT_EQ(maxR, 50);
    EXPECT_EQ(minR, -300);
    // Bytes are little-endian. Peaks of 24-bit and 32-bit data are reported on the 16-bit scale:
    // 0x400000 >> 8 = 16384, and 0x20000000 >> 16 = 8192, where the negative sample is the larger
    // one.
    const uint8_t s24[6] = {0x00, 0x00, 0x40, 0x00, 0x00, 0xC0};  // +0x400000, -0x400000
    EXPECT_EQ(GetPeak24(s24, 2), 16384);
    const int32_t s32[2] = {0x10000000, -0x20000000};
    EXPECT_EQ(GetPeak32(s32, 2), 8192);
}

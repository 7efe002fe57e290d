// A virtual project rendered offline through the bounce units against a plain
// mixer written here: objects with linear and cosine fades over sox-made WAVs,
// a volume curve, a pan curve, a bus, a pre-fader send to an aux bus and an
// inserted delay line of 1024 samples that reports its latency. Also a loop
// shorter than a block, reverse play, and a mono pair of tracks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "audio/render/BusRouting.h"
#include "audio/render/ChannelEffects.h"
#include "audio/kernels/Dither.h"
#include "audio/render/ObjectRender.h"
#include "audio/devices/OutputUnits.h"
#include "audio/play/PlayRange.h"
#include "audio/play/PlayServices.h"
#include "audio/play/PlayState.h"
#include "audio/play/PlaybackSpeed.h"
#include "audio/render/RenderBlock.h"
#include "audio/render/RenderFlow.h"
#include "audio/render/RenderGlobals.h"
#include "audio/render/RenderLatency.h"
#include "audio/render/TrackRender.h"
#include "audio/devices/WaveOpen.h"
#include "engine/EngineFixture.h"
#include "engine/EngineSettings.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "engine/signal/RUBBBAND.h"
#include "platform/os/files/Path.h"
#include "storage/wave/SampleIo.h"
#include "storage/wave/WavWrite.h"

namespace {

// Renders small virtual projects through the bounce unit and compares each frame with a sum worked
// out from the source WAVs. SetUp resets the engine's global state, installs the hooks and opens
// the two sox files as wave projects; Build or the mono test then lays objects on tracks, and
// Render pulls blocks out of unit 0 as floats and 16-bit samples. Naive recomputes the stereo mix
// in doubles from the same gain laws, so a changed value in Build needs the same change in Naive.
// The hooks, the delay line, the playback speed and the unit table are globals shared between
// tests, which is why SetUp and TearDown both reset them.
constexpr int32_t kRate = 48000, kBlock = 1024, kDelay = 1024, kLength = 12000;

// The test's insert effect: a plain delay line of kDelay frames.
struct DelayLine {
    // Interleaved stereo, so kDelay frames take 2 * kDelay floats. The ring is exactly as long as
    // the delay, so one index serves for both reading and writing.
    std::vector<float> ring = std::vector<float>(2 * kDelay, 0.0f);
    int32_t at = 0;
};
DelayLine g_delay;
// What the insert reports to the latency code. It has to match the real delay of g_delay, or the
// compensated render would be shifted against Naive.
int32_t g_insertLatency = kDelay;

// Installed as the RunInsertList hook. It works in place on interleaved stereo floats and does
// nothing unless g_delay sits in the first slot, so tracks without the insert pass through
// untouched.
void RunDelayInsert(void** effects, int32_t count, void* data, int32_t frames, int32_t format, int32_t, int32_t,
                    float**, int32_t) {
    if (count < 1 || effects[0] != &g_delay || format != 7 || !data) return;
    float* d = static_cast<float*>(data);
    for (int32_t i = 0; i < 2 * frames; ++i) {
        // The swap stores the new sample and takes out the one stored 2048 samples, or 1024
        // frames, earlier. The first 1024 frames after a reset therefore come out as zeros, and
        // the state carries on from block to block.
        std::swap(d[i], g_delay.ring[static_cast<size_t>(g_delay.at)]);
        g_delay.at = (g_delay.at + 1) % (2 * kDelay);
    }
}
// Reports a latency only for a track whose first slot holds g_delay, the same test RunDelayInsert
// makes, so that delay and report come and go together.
int32_t DelayInsertLatency(ProjektInfo*, SampleInfo* t) {
    ChannelEffectSlots* s = ChannelSlots(t->si_MixChannel.mc_EffectChain);
    return s && s->es_Count > 0 && s->es_Slots[0] == &g_delay ? g_insertLatency : 0;
}

// The samples of a 16-bit (or, with isFloat, 32-bit float) WAV as floats, from its data chunk.
std::vector<float> ReadWav(const std::string& path, bool isFloat = false) {
    std::ifstream f(path, std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<float> v;
    // Chunks start after the 12-byte RIFF header, each with a 4-byte id and a 4-byte size. A file
    // that could not be opened gives an empty string, skips the loop and returns no samples, which
    // the callers' size checks catch.
    for (size_t p = 12; p + 8 <= s.size();) {
        uint32_t n;
        std::memcpy(&n, &s[p + 4], 4);
        if (s.compare(p, 4, "data") == 0) {
            const size_t w = isFloat ? 4 : 2;
            // Bounded by the declared chunk size and by the bytes really present, so a truncated
            // file yields fewer samples instead of a read past the end.
            for (size_t i = 0; i + w <= n && p + 8 + i + w <= s.size(); i += w) {
                if (isFloat) {
                    float x;
                    std::memcpy(&x, &s[p + 8 + i], 4);
                    v.push_back(x);
                } else {
                    int16_t x;
                    std::memcpy(&x, &s[p + 8 + i], 2);
                    // Full scale is 32768, so 16384 becomes 0.5 and -32768 becomes exactly -1.0.
                    v.push_back(x / 32768.0f);
                }
            }
            break;
        }
        // RIFF pads odd chunks to an even length: a chunk of 5 bytes moves p on by 8 + 5 + 1 = 14.
        p += 8 + n + (n & 1);
    }
    return v;
}

struct Frame {
    double l = 0, r = 0;
};

class RenderMix : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ResetEngineSettings();
        InitAudioUnits();
        ResetPlaybackSpeed();
        EngineSampleFormat = kEngineFormatFloat;
        // Dither would add noise to the 16-bit output, which is compared to within one step.
        DitherMode = kDitherNone;
        // Start and stop fades would scale the first and last rendered frames, and Naive has no
        // such fades.
        NoPlayStartStopFades = 1;
        GetAudioEngineHooks().renderVirtualProjektBlock = RenderVirtualProjektHook;
        GetPlayServiceHooks().prepareRender = PrepareRender;
        GetChannelEffectHooks() = ChannelEffectHooks();
        // The hook tables are set back to their defaults first, so no hook of an earlier test
        // stays installed beside these.
        GetChannelEffectHooks().RunInsertList = RunDelayInsert;
        GetRenderLatencyHooks() = RenderLatencyHooks();
        GetRenderLatencyHooks().insertLatency = DelayInsertLatency;
        // Render asserts that the opened unit works in blocks of this size, and copies kBlock
        // frames per block on that basis.
        GetEngineSettings().StudioBuffer = kBlock;
        g_delay = DelayLine();
        g_insertLatency = kDelay;
        BounceMode = 0;
        ASSERT_EQ(std::system(("sox -n -r 48000 -c 2 -b 16 '" + dir.File("a.wav") +
                               "' synth 0.3 sine 440 sine 710 vol 0.4 2>/dev/null").c_str()), 0);
        ASSERT_EQ(std::system(("sox -n -r 48000 -c 2 -b 16 '" + dir.File("b.wav") +
                               "' synth 0.3 sine 300 square 95 vol 0.3 2>/dev/null").c_str()), 0);
        srcA = ReadWav(dir.File("a.wav"));
        srcB = ReadWav(dir.File("b.wav"));
        // 0.3 s at 48 kHz is 14400 frames. The longest object reads 7000, so 9000 frames leave
        // room for Naive to index the sources without bounds checks.
        ASSERT_GE(srcA.size(), 2u * 9000);
        ASSERT_GE(srcB.size(), 2u * 9000);
        waveA = OpenWaveAsProjekt(plat::os::ToWindowsPath(dir.File("a.wav")));
        waveB = OpenWaveAsProjekt(plat::os::ToWindowsPath(dir.File("b.wav")));
        ASSERT_NE(waveA, nullptr);
        ASSERT_NE(waveB, nullptr);
    }
    void TearDown() override {
        if (pi) {
            for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
                // These point at members of the fixture, not at memory of the project, so they are
                // unhooked before the project is deleted.
                t->si_MixChannel.mc_Sends = nullptr;
                t->si_MixChannel.mc_EffectChain = nullptr;
            }
            DeleteProjekt(pi);
        }
        // Either pointer may still be null here, since a failed assertion in SetUp skips the test
        // body but not TearDown.
        for (ProjektInfo* w : {waveA, waveB})
            if (w && IsProjektValid(w)) DeleteProjekt(w);
        GetAudioEngineHooks() = AudioEngineHooks();
        GetPlayServiceHooks() = PlayServiceHooks();
        GetChannelEffectHooks() = ChannelEffectHooks();
        GetRenderLatencyHooks() = RenderLatencyHooks();
        InitAudioUnits();
        ResetPlaybackSpeed();
        NoPlayStartStopFades = 0;
        EngineSampleFormat = kEngineFormatFloat;
        EngineTest::TearDown();
    }

    // Places the start of a wave on track t over [start, end) without fades, which the caller
    // adds. Object(t0, waveA, 1000, 7000) plays source frames 0 to 5999. The sample's user count
    // is raised by hand along with the reference to it.
    PlayListEntry* Object(SampleInfo* t, ProjektInfo* w, int32_t start, int32_t end) {
        PlayListEntry* o = CreatePlayListEntry("test", __LINE__, PLE_OBJECT);
        o->ple_Source = w;
        o->ple_Sample = HeadOf<SampleInfo>(&w->pi_TrackList);
        o->ple_Sample->si_Users++;
        o->ple_StartZeit = start;
        o->ple_EndZeit = o->ple_EndZeit2 = end;
        o->ple_SourceStart = 0;
        o->ple_SourceEnd = end - start;
        AddTail(&t->si_ObjectList, &o->node, &t->si_Objects);
        return o;
    }

    // Track 0: object of a.wav at [1000, 7000) with linear fades, the delay
    // insert, a volume curve. Track 1: object of b.wav at [500, 7500) with
    // cosine fades, a pre-fader send to aux track 3, a fixed volume, a pan
    // curve, routed to bus track 2.
    void Build(bool withDelay) {
        ProjektRequest r = qortest::VirtualProjectRequest("mix", 4, kLength, kRate);
        pi = CreateProjekt(&r);
        ASSERT_NE(pi, nullptr);
        pi->pi_Length = kLength;
        pi->pi_OutputMode = 1;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
            t->si_Flags = SF_STEREO;
            t->si_Channels = 2;
            t->si_TrackFlags = 0x3000;
            t->si_OutputDevice = 0;
            // An empty order runs no channel stages; each track below gets just the stages Naive
            // models.
            std::memset(t->si_MixChannel.mc_EffectOrder, 0, sizeof t->si_MixChannel.mc_EffectOrder);
            // A fixed volume v gives the gain (v + 32768) / 65535, so 32767 is unity.
            t->si_MixChannel.mc_Volume = 32767;
            t->si_MixChannel.mc_Gain = 32767;
            t->si_MixChannel.mc_Pan = 0;
            t->si_MixChannel.mc_PanCentreAttenuation = 0;
        }
        SampleInfo* t0 = TrackAtIndex(pi, 0);
        SampleInfo* t1 = TrackAtIndex(pi, 1);
        SampleInfo* t2 = TrackAtIndex(pi, 2);
        SampleInfo* t3 = TrackAtIndex(pi, 3);

        PlayListEntry* a = Object(t0, waveA, 1000, 7000);
        a->ple_FadeIn = 500;
        a->ple_FadeOut = 700;
        // The insert comes before the volume stage, so the curve meets audio that is 1024 frames
        // late. Naive reads curve and source at the same project position, so the render must take
        // the curve value for the delayed audio, not for the block's nominal position.
        const uint8_t order0[] = {kFxInsert, kFxVolume, kFxPan};
        std::memcpy(t0->si_MixChannel.mc_EffectOrder, order0, sizeof order0);
        if (withDelay) t0->si_MixChannel.mc_EffectChain = &slots;
        t0->si_TrackFlags |= TF_VOLUMECURVE;
        // From -16384 to 16384 over 8192 frames is exactly 4 per frame, the slope written out in
        // Naive.
        ASSERT_NE(AppendCurvePoint(t0, 1000, -16384, 0, kCurveVolume, 1), nullptr);
        ASSERT_NE(AppendCurvePoint(t0, 9192, 16384, 0, kCurveVolume, 1), nullptr);

        PlayListEntry* b = Object(t1, waveB, 500, 7500);
        b->ple_FadeIn = 400;
        b->ple_FadeOut = 600;
        b->ple_Flags |= kObjFadeInCosine | kObjFadeOutCosine;
        SetObjectFadeShapes(b, 100, 100);
        const uint8_t order1[] = {kFxAuxSendPre, kFxVolume, kFxPan};
        std::memcpy(t1->si_MixChannel.mc_EffectOrder, order1, sizeof order1);
        // Gain 24576 / 65535, about 0.375. The pre-fader send is tapped before this stage and
        // stays unaffected by it.
        t1->si_MixChannel.mc_Volume = -8192;
        t1->si_MixChannel.mc_Sends = &sendList;
        t1->si_BusFlags = kRouteToBus;
        // Bus 2 and aux 3 both have a higher index than track 1. Routing and sends reach only
        // later tracks, so reordering the tracks would silence these paths.
        t1->si_OutputTarget = 2;
        t1->si_TrackFlags |= TF_PANCURVE;
        // Rises by 1 per frame, from 2000 at frame 0 to 18384 at frame 16384, beyond the end of
        // the project.
        ASSERT_NE(AppendCurvePoint(t1, 0, 2000, 0, kCurvePan, 1), nullptr);
        ASSERT_NE(AppendCurvePoint(t1, 16384, 18384, 0, kCurvePan, 1), nullptr);

        t2->si_BusFlags = kRouteBus;
        const uint8_t order2[] = {kFxVolume, kFxPan};
        std::memcpy(t2->si_MixChannel.mc_EffectOrder, order2, sizeof order2);
        // Gain 49152 / 65535, about 0.75, applied to what track 1 routes here but not to its send.
        t2->si_MixChannel.mc_Volume = 16384;
        t3->si_BusFlags = kRouteAux;
        const uint8_t order3[] = {kFxVolume};
        std::memcpy(t3->si_MixChannel.mc_EffectOrder, order3, sizeof order3);
    }

    // The plain mixer: every frame of the project from the source files and
    // the gain, fade and pan laws of the mixer.
    std::vector<Frame> Naive(int tracks = 3) const {
        // tracks is a bit mask: 1 takes in track 0, 2 takes in track 1 with its send and bus, and
        // the default 3 mixes both.
        std::vector<Frame> out(kLength);
        for (int32_t p = 0; p < kLength; ++p) {
            Frame& o = out[static_cast<size_t>(p)];
            // Track 0: linear fades count interleaved samples.
            if ((tracks & 1) && p >= 1000 && p < 7000) {
                const int32_t f = p - 1000;
                double g[2] = {1.0, 1.0};
                for (int c = 0; c < 2; ++c) {
                    // Left and right of one frame get slightly different gains. Frame 0 has 0 and
                    // 0.001, frame 499 has 0.998 and 0.999; the fade-out runs from 1.0 at frame
                    // 5300 to 1/1400 on the right of frame 5999.
                    if (f < 500) g[c] = (2.0 * f + c) / 1000.0;
                    else if (f >= 6000 - 700) g[c] = 1.0 - (2.0 * (f - 5300) + c) / 1400.0;
                }
                const double v = p < 9192 ? -16384.0 + 4.0 * (p - 1000) : 16384.0;
                // A curve volume scales a little differently from a fixed one. At p = 1000, v is
                // -16384 and the gain about 0.249996, where the fixed law would give 0.250004.
                // With loud samples the gap exceeds the 1e-6 tolerance, so the two laws can't be
                // swapped.
                const double vol = (v + 32768.0) / 4.0 * 65535.0 / 65536.0 / 16384.0;
                o.l += srcA[2 * f] * g[0] * vol;
                o.r += srcA[2 * f + 1] * g[1] * vol;
            }
            // Track 1: cosine fades of shape 100 count frames.
            if ((tracks & 2) && p >= 500 && p < 7500) {
                const int32_t f = p - 500;
                const double pi_ = 3.1415925;
                double g = 1.0;
                // Both sides share one gain here: 0 at frame 0, 0.5 at frame 200, and full from
                // frame 400. The fade-out mirrors it, from 1 at frame 6400 through 0.5 at frame
                // 6700.
                if (f < 400) g = 0.5 * (1.0 - std::cos(pi_ * f / 400.0));
                else if (f >= 7000 - 600) g = 0.5 * (1.0 + std::cos(pi_ * (f - 6400) / 600.0));
                const double l = srcB[2 * f] * g, r = srcB[2 * f + 1] * g;
                // Level 0 is the middle of the range, about 0.5, rounded to float. The send
                // carries the faded object signal before volume and pan.
                const double send = static_cast<float>((0 + 32768) / 65535.0);
                o.l += l * send;  // aux track 3 at unity
                o.r += r * send;
                const double vol = (-8192 + 32768) / 65535.0;
                const double pan = p < 16384 ? 2000.0 + (p) : 18384.0;
                const double bus = (16384 + 32768) / 65535.0;
                o.l += l * vol * bus;
                // A positive pan lowers only the right side: at p = 500 the pan is 2500 and the
                // right gain 30267 / 32768, about 0.924, while the left keeps its level.
                o.r += r * vol * (32767.0 - pan) / 32768.0 * bus;
            }
        }
        return out;
    }

    // Renders blocks through the bounce unit; float from the unit's float mix,
    // 16-bit from its device buffer.
    void Render(int32_t blocks, uint32_t playFlags, int32_t left, int32_t right, bool backwards,
                std::vector<float>* mix, std::vector<int16_t>* device) {
        if (backwards) pi->pi_PlayModeWord |= 0x10;
        pi->pi_RangeInfo.ri_Left = left;
        pi->pi_RangeInfo.ri_Right = right;
        // The unit's fields are set only after opening, and the range must be in the project
        // before UpdatePlaybackRange derives pu_RangeStart and pu_RangeEnd from it.
        ASSERT_EQ(OpenBounceUnits(pi, 0), 1);
        AudioOutUnit* u = &GetAudioOutUnits()[0];
        ASSERT_EQ(u->pu_Frames, kBlock);
        u->pu_PlayFlags = playFlags;
        u->pu_OutputPosition = 0;
        int changed = 0;
        UpdatePlaybackRange(u, &changed);
        // Reverse play starts from the end of the range and works down, so the first rendered
        // frame is the last one of the range.
        u->pu_RenderPosition = backwards ? u->pu_RangeEnd : u->pu_RangeStart;
        u->pu_ReadPosition = u->pu_RenderPosition;
        for (int32_t b = 0; b < blocks; ++b) {
            UpdatePlaybackRange(u, &changed);
            // Reset before each call, because every block is read back from buffer 0 below.
            u->pu_CurrentBuffer = -1;
            ASSERT_EQ(RenderOutputBlock(u, 1, 0, 0, 0), 1);
            // The frame count is advanced here, between the calls, not left to the next block.
            u->pu_FramesRendered += u->pu_Frames;
            const float* f = reinterpret_cast<const float*>(u->pu_FloatMix[0]);
            mix->insert(mix->end(), f, f + 2 * kBlock);
            const int16_t* d = reinterpret_cast<const int16_t*>(u->pu_Data[0]);
            device->insert(device->end(), d, d + 2 * kBlock);
        }
        CloseBounceUnits(pi);
    }

    qortest::ScratchDir dir;
    std::vector<float> srcA, srcB;
    ProjektInfo* waveA = nullptr;
    ProjektInfo* waveB = nullptr;
    ProjektInfo* pi = nullptr;
    // The project holds raw pointers to slots and sendList, so they live in the fixture and
    // outlast the render. The send goes to track 3, pre-fader, at level 0.
    void* slotList[1] = {&g_delay};
    ChannelEffectSlots slots{slotList, 1};
    SendEntry send{3, kSendPreFader, 0};
    SendList sendList{1, &send};
};

// Writes rendered frames through the WAV writer of a wave project: 16-bit
// interleaved stereo, or two 32-bit float tracks; the file's path is returned.
std::string WriteRendered(const std::string& path, const void* data, int64_t frames, bool isFloat) {
    ProjektRequest r{};
    r.pr_Sample.sr_Length = frames;
    r.pr_Sample.sr_Bits = isFloat ? 32 : 16;
    // The float case uses two mono tracks of 4 bytes per frame, the 16-bit case one stereo track
    // that also takes 4 bytes per frame, hence the same byte count in each write below.
    r.pr_Sample.sr_Flags = isFloat ? SF_RAM : SF_RAM | SF_STEREO;
    r.pr_Sample.sr_Tracks = isFloat ? 2 : 1;
    r.pr_Sample.sr_Kind = 1;
    r.pr_Sample.sr_Name = "out";
    r.pr_Sample.sr_Folder = "";
    r.pr_SampleRate = kRate;
    r.pr_VisibleTracks = r.pr_Sample.sr_Tracks;
    ProjektInfo* w = CreateProjekt(&r);
    if (!w) return "";
    SampleInfo* t0 = HeadOf<SampleInfo>(&w->pi_TrackList);
    bool ok;
    if (isFloat) {
        const float* f = static_cast<const float*>(data);
        std::vector<float> l(static_cast<size_t>(frames)), rr(static_cast<size_t>(frames));
        // The float mix is interleaved, but each float track takes one side only, so the sides are
        // split first.
        for (int64_t i = 0; i < frames; ++i) {
            l[static_cast<size_t>(i)] = f[2 * i];
            rr[static_cast<size_t>(i)] = f[2 * i + 1];
        }
        ok = WriteSampleBytes(t0, 0, l.data(), 4 * frames) == 1 &&
             WriteSampleBytes(NextOf(t0), 0, rr.data(), 4 * frames) == 1;
    } else {
        ok = WriteSampleBytes(t0, 0, data, 4 * frames) == 1;
    }
    ok = ok && WriteWavFile(plat::os::ToWindowsPath(path).c_str(), w) == 1;
    DeleteProjekt(w);
    return ok ? path : "";
}

// Clamped before the cast, so 1.0 becomes 32767 instead of overflowing; 0.5 becomes 16384.
int16_t To16(double v) { return static_cast<int16_t>(std::lround(std::clamp(v * 32768.0, -32768.0, 32767.0))); }

TEST_F(RenderMix, OfflineRenderEqualsThePlainMixer) {
    Build(true);
    std::vector<float> mix;
    std::vector<int16_t> device;
    Render(10, 0x8, 0, 0, false, &mix, &device);
    EXPECT_EQ(pi->pi_PluginLatency, kDelay);
    // Ten blocks give 10240 frames, of which 9952 are compared. That reaches well past the end of
    // the last object at 7500, so the silence after it is checked too.
    const int64_t frames = kLength - 2 * kBlock;
    const std::string f16 = WriteRendered(dir.File("mix16.wav"), device.data(), frames, false);
    const std::string f32 = WriteRendered(dir.File("mixf.wav"), mix.data(), frames, true);
    ASSERT_FALSE(f16.empty());
    ASSERT_FALSE(f32.empty());
    const std::vector<float> file16 = ReadWav(f16), fileF = ReadWav(f32, true);
    ASSERT_EQ(file16.size(), static_cast<size_t>(2 * frames));
    ASSERT_EQ(fileF.size(), static_cast<size_t>(2 * frames));
    const std::vector<Frame> want = Naive();
    for (int32_t p = 0; p < frames; ++p) {
        const Frame& w = want[static_cast<size_t>(p)];
        // No offset is applied: although the insert delays track 0 by 1024 frames, frame 0 of the
        // output must already be frame 0 of the project.
        ASSERT_NEAR(fileF[2 * p], w.l, 1e-6) << "left at " << p;
        ASSERT_NEAR(fileF[2 * p + 1], w.r, 1e-6) << "right at " << p;
        // ReadWav divided by 32768, so this restores the integer sample. One step of difference
        // allows for another way of rounding.
        ASSERT_NEAR(file16[2 * p] * 32768.0, To16(w.l), 1) << "left at " << p;
        ASSERT_NEAR(file16[2 * p + 1] * 32768.0, To16(w.r), 1) << "right at " << p;
    }
}

}  // namespace

namespace {

// The 300-frame range wraps three times within the first block, and the wraps fall at different
// places in later ones. Frames 2000 to 2299 lie outside all object fades, so each pass has the
// full gains.
TEST_F(RenderMix, LoopShorterThanABlockRepeats) {
    Build(false);
    std::vector<float> mix;
    std::vector<int16_t> device;
    Render(4, 0, 2000, 2300, false, &mix, &device);
    const std::vector<Frame> want = Naive();
    for (int32_t k = 0; k < 4 * kBlock; ++k) {
        // Output frame 300 is project frame 2000 again; the last compared frame, 4095, is project
        // frame 2195.
        const Frame& w = want[static_cast<size_t>(2000 + k % 300)];
        ASSERT_NEAR(mix[2 * k], w.l, 1e-6) << k;
        ASSERT_NEAR(mix[2 * k + 1], w.r, 1e-6) << k;
    }
}

TEST_F(RenderMix, ReversePlayMirrorsTheOutput) {
    Build(false);
    // The negative speed is set in addition to the backwards flag passed to Render; TearDown
    // resets it.
    SetPlaybackSpeed(-1.0);
    std::vector<float> mix;
    std::vector<int16_t> device;
    // Twelve blocks give 12288 frames, enough to cover all 12000 of the project.
    Render(12, 0x8, kLength, kLength, true, &mix, &device);
    const std::vector<Frame> want = Naive();
    for (int32_t k = 0; k < kLength; ++k) {
        // Only time is mirrored: output frame 0 is project frame 11999, while left and right keep
        // their sides.
        const Frame& w = want[static_cast<size_t>(kLength - 1 - k)];
        ASSERT_NEAR(mix[2 * k], w.l, 1e-6) << k;
        ASSERT_NEAR(mix[2 * k + 1], w.r, 1e-6) << k;
    }
}

}  // namespace

namespace {

// A left and a right mono track share the stereo output: each object lands on
// its own track's side.
TEST_F(RenderMix, MonoPairRendersIntoOneStereoOutput) {
    // 0.1 s is 4800 frames, more than the 2900 each object plays.
    ASSERT_EQ(std::system(("sox -n -r 48000 -c 1 -b 16 '" + dir.File("c.wav") +
                           "' synth 0.1 sine 500 vol 0.5 2>/dev/null").c_str()), 0);
    ASSERT_EQ(std::system(("sox -n -r 48000 -c 1 -b 16 '" + dir.File("d.wav") +
                           "' synth 0.1 sine 800 vol 0.25 2>/dev/null").c_str()), 0);
    const std::vector<float> c = ReadWav(dir.File("c.wav")), d = ReadWav(dir.File("d.wav"));
    ProjektInfo* waveC = OpenWaveAsProjekt(plat::os::ToWindowsPath(dir.File("c.wav")));
    ProjektInfo* waveD = OpenWaveAsProjekt(plat::os::ToWindowsPath(dir.File("d.wav")));
    ASSERT_NE(waveC, nullptr);
    ASSERT_NE(waveD, nullptr);
    ProjektRequest r = qortest::VirtualProjectRequest("mono", 2, 4096, kRate);
    pi = CreateProjekt(&r);
    ASSERT_NE(pi, nullptr);
    pi->pi_Length = 4096;
    pi->pi_OutputMode = 1;
    int i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i) {
        t->si_Flags = SF_MONO | (i == 0 ? SF_LEFT : SF_RIGHT);
        t->si_Channels = 1;
        t->si_TrackFlags = 0x3000;
        t->si_OutputDevice = 0;
        // As the mono cases of the track render tests show, a side whose track lacks this bit
        // comes out silent.
        t->si_MixChannel.mc_Flags |= 0x40u;
        // With no volume or pan stage, the expected output is the source samples themselves.
        std::memset(t->si_MixChannel.mc_EffectOrder, 0, sizeof t->si_MixChannel.mc_EffectOrder);
    }
    Object(TrackAtIndex(pi, 0), waveC, 100, 3000);
    Object(TrackAtIndex(pi, 1), waveD, 600, 3500);
    std::vector<float> mix;
    std::vector<int16_t> device;
    Render(4, 0x8, 0, 0, false, &mix, &device);
    for (int32_t p = 0; p < 4096; ++p) {
        // The objects overlap only from 600 to 2999. Outside its object a side must be zero, so a
        // sample leaking to the other side shows up.
        const double l = p >= 100 && p < 3000 ? c[static_cast<size_t>(p - 100)] : 0.0;
        const double rr = p >= 600 && p < 3500 ? d[static_cast<size_t>(p - 600)] : 0.0;
        ASSERT_NEAR(mix[2 * p], l, 1e-6) << p;
        ASSERT_NEAR(mix[2 * p + 1], rr, 1e-6) << p;
    }
    for (ProjektInfo* w : {waveC, waveD})
        if (IsProjektValid(w)) DeleteProjekt(w);
}

}  // namespace

// Object rendering: fades, source reading past the end, loops, mono sources,
// mutes, both engine formats, effect tails, the object effect order and the
// silence mark, on a virtual project whose objects play WAV files written here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "audio/render/ChannelEffects.h"
#include "audio/render/ObjectRender.h"
#include "audio/render/RenderGlobals.h"
#include "audio/devices/WaveOpen.h"
#include "engine/EngineFixture.h"
#include "engine/EngineSettings.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "engine/signal/RubbBandObject.h"
#include "platform/os/files/Path.h"

namespace {

void Put(std::string* s, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) s->push_back(static_cast<char>(v >> (8 * i)));
}
// A 16-bit PCM WAV of the given interleaved values.
void WriteWav16(const std::string& path, int channels, const std::vector<int16_t>& values) {
    std::string s = "RIFF";
    const uint32_t data = static_cast<uint32_t>(values.size() * 2);
    Put(&s, 36 + data, 4);
    s += "WAVEfmt ";
    Put(&s, 16, 4);
    Put(&s, 1, 2);
    Put(&s, channels, 2);
    Put(&s, 44100, 4);
    Put(&s, 44100 * 2 * channels, 4);
    Put(&s, 2 * channels, 2);
    Put(&s, 16, 2);
    s += "data";
    Put(&s, data, 4);
    for (int16_t v : values) Put(&s, static_cast<uint16_t>(v), 2);
    std::ofstream(path, std::ios::binary).write(s.data(), static_cast<std::streamsize>(s.size()));
}

class ObjectRenderTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ResetEngineSettings();
        EngineSampleFormat = kEngineFormatFloat;
        GetObjectRenderHooks() = ObjectRenderHooks();
        GetChannelEffectHooks() = ChannelEffectHooks();
        ProjektRequest r = qortest::VirtualProjectRequest("render", 1, 100000, 44100);
        vip = CreateProjekt(&r);
        ASSERT_NE(vip, nullptr);
        track = HeadOf<SampleInfo>(&vip->pi_TrackList);
        ASSERT_NE(track, nullptr);
        track->si_Channels = 2;
        track->si_TrackFlags |= kTrackObjectFades;
        ps = RenderPlayState{0, vip, 0, 100000, 0, 0, 1.0, 0, 0, 16, 0};
    }
    void TearDown() override {
        GetObjectRenderHooks() = ObjectRenderHooks();
        GetChannelEffectHooks() = ChannelEffectHooks();
        DeleteProjekt(vip);
        for (ProjektInfo* w : waves)
            if (IsProjektValid(w)) DeleteProjekt(w);
        EngineSampleFormat = kEngineFormatFloat;
        EngineTest::TearDown();
    }
    ProjektInfo* Wave(const std::string& name, int channels, const std::vector<int16_t>& values) {
        WriteWav16(dir.File(name), channels, values);
        ProjektInfo* w = OpenWaveAsProjekt(plat::os::ToWindowsPath(dir.File(name)));
        if (w) waves.push_back(w);
        return w;
    }
    // An object of the wave at [start, end) reading from sourceStart.
    PlayListEntry* Object(ProjektInfo* w, int32_t start, int32_t end, int32_t sourceStart = 0) {
        PlayListEntry* o = CreatePlayListEntry("test", __LINE__, PLE_OBJECT);
        o->ple_Source = w;
        o->ple_Sample = HeadOf<SampleInfo>(&w->pi_TrackList);
        o->ple_Sample->si_Users++;  // the object holds one user count on its source
        o->ple_StartZeit = start;
        o->ple_EndZeit = o->ple_EndZeit2 = end;
        o->ple_SourceStart = sourceStart;
        o->ple_SourceEnd = sourceStart + (end - start);
        AddTail(&track->si_ObjectList, &o->node, &track->si_Objects);
        return o;
    }
    // Renders frames at position into a fresh track buffer (stereo floats).
    std::vector<float> RenderFloat(int32_t position, int32_t frames) {
        std::vector<float> obj(2 * frames, 0.0f), out(2 * frames, 0.0f);
        EXPECT_EQ(RenderTrackObjects(nullptr, &ps, track, reinterpret_cast<uint8_t*>(obj.data()),
                                     reinterpret_cast<uint8_t*>(out.data()), position, frames, 0, 0),
                  1);
        return out;
    }
    std::vector<int16_t> Render16(int32_t position, int32_t frames) {
        std::vector<int16_t> obj(2 * frames, 0), out(2 * frames, 0);
        EXPECT_EQ(RenderTrackObjects(nullptr, &ps, track, reinterpret_cast<uint8_t*>(obj.data()),
                                     reinterpret_cast<uint8_t*>(out.data()), position, frames, 0, 0),
                  1);
        return out;
    }
    static std::vector<int16_t> Ramp(int frames, int channels, int step) {
        std::vector<int16_t> v;
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c) v.push_back(static_cast<int16_t>((i + 1) * step * (c ? -1 : 1)));
        return v;
    }

    qortest::ScratchDir dir;
    ProjektInfo* vip = nullptr;
    SampleInfo* track = nullptr;
    RenderPlayState ps{};
    std::vector<ProjektInfo*> waves;
};

// --- fades -------------------------------------------------------------------------

TEST_F(ObjectRenderTest, FadeShapes) {
    struct Case {
        const char* name;
        bool cosine;
        int shape;
        double (*gain)(double u);
    } cases[] = {
        {"linear shape 0", false, 0, [](double u) { return u; }},
        {"shape 100 starts at twice the slope", false, 100, [](double u) { return 2 * u - u * u; }},
        {"cosine shape 100 is a raised cosine", true, 100,
         [](double u) { return 0.5 * (1 - std::cos(3.1415925 * u)); }},
        {"cosine shape -100 doubles the linear part", true, -100,
         [](double u) { return -0.5 * (1 - std::cos(3.1415925 * u)) + 2 * u; }},
    };
    const int32_t L = 100;
    for (const Case& c : cases) {
        PlayListEntry* o = CreatePlayListEntry("test", __LINE__, PLE_OBJECT);
        o->ple_Flags = c.cosine ? kObjFadeInCosine | kObjFadeOutCosine : 0;
        SetObjectFadeShapes(o, c.shape, -c.shape);
        std::vector<float> in(2 * L, 1.0f), out(2 * L, 1.0f);
        ApplyFadeIn(o, in.data(), 0, L, 0, L);
        ApplyFadeOut(o, out.data(), 0, L, 0, L);
        for (int32_t f = 0; f < L; ++f) {
            // The shaped fade counts interleaved samples, the cosine fade frames.
            const double u = c.cosine ? f / double(L) : (2.0 * f) / (2.0 * L);
            EXPECT_NEAR(in[2 * f], c.gain(u), 1e-5) << c.name << " frame " << f;
            if (c.cosine) {
                EXPECT_EQ(in[2 * f], in[2 * f + 1]) << c.name;
            } else {
                EXPECT_NEAR(in[2 * f + 1], c.gain((2.0 * f + 1) / (2.0 * L)), 1e-5) << c.name;
                // A fade-out of the opposite shape mirrors the fade-in.
                EXPECT_NEAR(out[2 * f], 1.0 - c.gain(u), 1e-5) << c.name;
            }
        }
        if (c.cosine) {
            EXPECT_NEAR(out[0], 1.0, 1e-6) << c.name;
        }
        FreePlayListEntry(o);
    }
}

TEST_F(ObjectRenderTest, FadeCurveRampsBetweenItsPoints) {
    PlayListEntry* o = CreatePlayListEntry("test", __LINE__, PLE_OBJECT);
    RubberBand* rb = FindObjectCurve(o, 0, 1);
    ASSERT_NE(rb, nullptr);
    AddRubberBandPoint(rb, 0, -32768.0f, 0);  // silent
    AddRubberBandPoint(rb, 50, 32768.0f, 0);  // full level (gain 16384 / 16384)
    std::vector<float> b(2 * 100, 1.0f);
    EXPECT_FALSE(ApplyFadeCurve(o, 0, b.data(), 0, 100, 0, 100)) << "the curve is not active yet";
    rb->rb_Flags |= 1;
    ASSERT_TRUE(ApplyFadeCurve(o, 0, b.data(), 0, 100, 0, 100));
    EXPECT_NEAR(b[0], 0.0, 1e-6);
    EXPECT_NEAR(b[2 * 25], 0.5, 1e-4);
    EXPECT_NEAR(b[2 * 25 + 1], 0.5, 1e-4);
    EXPECT_NEAR(b[2 * 80], 1.0, 1e-4);  // the last point's level holds
    FreePlayListEntry(o);
}

TEST_F(ObjectRenderTest, RenderedFadesAndVolumeOfAnObject) {
    ProjektInfo* w = Wave("dc.wav", 2, std::vector<int16_t>(2 * 4000, 16384));
    ASSERT_NE(w, nullptr);
    PlayListEntry* o = Object(w, 100, 1100);
    o->ple_FadeIn = 200;
    o->ple_FadeOut = 300;
    SetObjectVolume(o, 65535 / 2);
    const std::vector<float> out = RenderFloat(0, 1200);
    const float v = 0.5f * (65535 / 2) / 65535.0f;
    EXPECT_EQ(out[2 * 99], 0.0f);
    EXPECT_NEAR(out[2 * 200], v * 0.5f, 1e-5);  // half way through the linear fade-in
    EXPECT_NEAR(out[2 * 500], v, 1e-6);
    EXPECT_NEAR(out[2 * 950], v * 0.5f, 1e-5);  // half way through the fade-out
    EXPECT_EQ(out[2 * 1100], 0.0f);
    // With the track's fade flag clear the fade-out part plays as read.
    track->si_TrackFlags &= ~kTrackObjectFades;
    EXPECT_NEAR(RenderFloat(0, 1200)[2 * 1000], 0.5f, 1e-6);
}

// The one object of a track that covers the whole stretch, rendered as the first
// (copy=1) into a track buffer holding an earlier block's values, leaves exactly what
// it leaves when it is added into a cleared buffer: its volume, its fades, the end of
// its source and a mono track's side all reach the track buffer, and nothing of the
// earlier values stays.
TEST_F(ObjectRenderTest, TheFirstObjectOverTheWholeStretchReplacesTheTrackBuffer) {
    ProjektInfo* w = Wave("ramp.wav", 2, Ramp(3000, 2, 7));
    ASSERT_NE(w, nullptr);
    constexpr int32_t kFrames = 1000;
    struct Case {
        const char* what;
        int32_t start, end, sourceStart, fadeIn, fadeOut, volume;
        uint32_t side;  // SF_LEFT or SF_RIGHT for a mono track, else 0
    } cases[] = {
        {"steady volume", 0, 2000, 0, 0, 0, 65535 / 3, 0},
        {"fade-in inside the stretch", 0, 2000, 100, 300, 0, 40000, 0},
        {"fade-out inside the stretch", -500, 1000, 0, 0, 400, 65535, 0},
        {"source ends inside the stretch", 0, 2000, 2500, 0, 0, 30000, 0},
        {"mono track, right side", 0, 2000, 0, 0, 0, 50000, SF_RIGHT},
    };
    for (const Case& c : cases) {
        while (PlayListEntry* old = HeadOf<PlayListEntry>(&track->si_ObjectList)) {
            ASSERT_TRUE(RemoveNode(&old->node, &track->si_Objects));
            old->ple_Sample->si_Users--;
            FreePlayListEntry(old);
        }
        track->si_Flags = (track->si_Flags & ~(SF_LEFT | SF_RIGHT)) | c.side;
        PlayListEntry* o = Object(w, c.start, c.end, c.sourceStart);
        o->ple_FadeIn = c.fadeIn;
        o->ple_FadeOut = c.fadeOut;
        SetObjectVolume(o, c.volume);
        std::vector<float> objA(2 * kFrames, 0.0f), added(2 * kFrames, 0.0f);
        ASSERT_EQ(RenderTrackObjects(nullptr, &ps, track, reinterpret_cast<uint8_t*>(objA.data()),
                                     reinterpret_cast<uint8_t*>(added.data()), 0, kFrames, 0, 0),
                  1)
            << c.what;
        std::vector<float> objB(2 * kFrames, 0.0f), copied(2 * kFrames, 7.0f);
        // A mono track's copy writes its side only: the other side is the caller's.
        if (c.side)
            for (int32_t f = 0; f < kFrames; ++f) copied[2 * f + (c.side == SF_RIGHT ? 0 : 1)] = 0.0f;
        ASSERT_EQ(RenderTrackObjects(nullptr, &ps, track, reinterpret_cast<uint8_t*>(objB.data()),
                                     reinterpret_cast<uint8_t*>(copied.data()), 0, kFrames, 0, 1),
                  1)
            << c.what;
        for (int32_t i = 0; i < 2 * kFrames; ++i) ASSERT_EQ(copied[i], added[i]) << c.what << " value " << i;
        // The steady case against the reading's own arithmetic: value / 32768, times
        // the volume as a float factor.
        if (c.fadeIn == 0 && c.fadeOut == 0 && c.side == 0 && c.sourceStart == 0) {
            const float g = static_cast<float>(c.volume) / 65535.0f;
            for (int32_t f = 0; f < kFrames; ++f)
                for (int32_t ch = 0; ch < 2; ++ch) {
                    const float x = static_cast<float>((f + 1) * 7 * (ch ? -1 : 1)) * (1.0f / 32768.0f);
                    ASSERT_EQ(copied[2 * f + ch], x * g) << c.what << " frame " << f;
                }
        }
        // The source's end: silence after its last frame.
        if (c.sourceStart == 2500)
            for (int32_t i = 2 * 500; i < 2 * kFrames; ++i) ASSERT_EQ(copied[i], 0.0f) << c.what << " value " << i;
    }
    track->si_Flags &= ~(SF_LEFT | SF_RIGHT);
}

// --- source reading ------------------------------------------------------------------

TEST_F(ObjectRenderTest, ReadingPastTheSourceRendersSilence) {
    ProjektInfo* w = Wave("short.wav", 2, Ramp(500, 2, 10));
    ASSERT_NE(w, nullptr);
    // The object claims 1000 frames but its source ends after 300 of them.
    Object(w, 0, 1000, 200);
    const std::vector<float> out = RenderFloat(0, 1000);
    EXPECT_NEAR(out[0], 201 * 10 / 32768.0, 1e-7);
    EXPECT_NEAR(out[1], -201 * 10 / 32768.0, 1e-7);
    EXPECT_NEAR(out[2 * 299], 500 * 10 / 32768.0, 1e-7);
    for (int i = 2 * 300; i < 2000; ++i) ASSERT_EQ(out[i], 0.0f) << i;
}

TEST_F(ObjectRenderTest, LoopObjectRepeatsItsLoop) {
    ProjektInfo* w = Wave("loop.wav", 2, Ramp(1000, 2, 10));
    ASSERT_NE(w, nullptr);
    PlayListEntry* o = Object(w, 0, 1000, 0);
    o->ple_Flags |= kObjLoop;
    SetObjectLoop(o, 100, 130);  // a loop of 30 frames, shorter than the block
    const std::vector<float> out = RenderFloat(200, 100);
    for (int f = 0; f < 100; ++f) {
        const int src = 100 + (200 + f - 100) % 30;
        ASSERT_NEAR(out[2 * f], (src + 1) * 10 / 32768.0, 1e-7) << f;
    }
}

// A stretched object without a tempo-pitch effect reads its source at its
// factor: its source positions count project frames, file frame = position x
// factor, interpolated between neighbours; it ends with its source span.
TEST_F(ObjectRenderTest, StretchedObjectReadsItsSourceAtItsFactor) {
    ProjektInfo* w = Wave("ramp.wav", 2, Ramp(2000, 2, 10));  // frame i holds (i + 1) x 10
    ASSERT_NE(w, nullptr);
    PlayListEntry* o = Object(w, 100, 700, 200);  // source positions 200..800 (project frames)
    o->ple_Stretch = 1.5f;                         // file frames 300..1200
    const std::vector<float> out = RenderFloat(0, 800);
    for (int f = 100; f < 700; ++f) {
        const double file = (200 + (f - 100)) * 1.5;
        ASSERT_NEAR(out[2 * f], (file + 1) * 10 / 32768.0, 1e-6) << f;
        ASSERT_NEAR(out[2 * f + 1], -out[2 * f], 1e-6) << f;
    }
    for (int f = 700; f < 800; ++f) ASSERT_EQ(out[2 * f], 0.0f) << f;
}

namespace {
struct FeedCall {
    void* feed;
    int32_t reset;
    double position, factor;
    int32_t start, length;
};
std::vector<FeedCall> g_feedCalls;
void RecordFeed(void* feed, PlayListEntry*, int32_t reset, double position, double factor, int32_t start,
                int32_t length) {
    g_feedCalls.push_back({feed, reset, position, factor, start, length});
}
}  // namespace

// The tempo-pitch pull source resets the request's automation record to the
// converted start and feeds it every piece it reads.
TEST_F(ObjectRenderTest, TempoSourceFeedsTheRequestsAutomation) {
    ProjektInfo* w = Wave("feed.wav", 2, Ramp(4000, 2, 3));
    ASSERT_NE(w, nullptr);
    PlayListEntry* o = Object(w, 0, 1000, 0);
    o->ple_Stretch = 2.0f;
    GetObjectRenderHooks().FeedObjectAutomation = RecordFeed;
    g_feedCalls.clear();
    int record = 0;
    std::vector<float> buffer(2 * 300);
    TempoFillRequest rq{nullptr, &ps, o, track, 7, buffer.data(), 300, 100, 1, 128, 1, nullptr, nullptr, nullptr,
                        nullptr, &record};
    ASSERT_EQ(FillTempoSource(&rq), 0);
    ASSERT_EQ(g_feedCalls.size(), 4u);  // the reset, then pieces of 128, 128 and 44 frames
    EXPECT_EQ(g_feedCalls[0].reset, 1);
    EXPECT_EQ(g_feedCalls[0].position, 200.0);  // stream position 100 x factor 2
    EXPECT_EQ(g_feedCalls[0].factor, 2.0);
    EXPECT_EQ(g_feedCalls[1].reset, 0);
    EXPECT_EQ(g_feedCalls[1].start, 200);
    EXPECT_EQ(g_feedCalls[1].length, 128);
    EXPECT_EQ(g_feedCalls[3].start, 456);
    EXPECT_EQ(g_feedCalls[3].length, 44);
    for (const FeedCall& c : g_feedCalls) EXPECT_EQ(c.feed, &record);
    EXPECT_NEAR(buffer[0], 201 * 3 / 32768.0, 1e-7);  // file frame 200
    // Without a record nothing is fed.
    g_feedCalls.clear();
    rq.Automation = nullptr;
    rq.Fresh = 1;
    rq.Position = 0;
    ASSERT_EQ(FillTempoSource(&rq), 0);
    EXPECT_TRUE(g_feedCalls.empty());
}

// A source of another rate that no time-stretch engine reads reaches the chain
// converted to the project's rate: stream frame n is file frame n x rate,
// interpolated, and the stream starts at source position x (factor / rate), so
// the chain's resample effect plays only the object's own tempo. Without the
// conversion the chain gets the file frames from position x factor on.
TEST_F(ObjectRenderTest, TempoSourceConvertsAnotherRateForTheChain) {
    ProjektInfo* w = Wave("rate.wav", 2, Ramp(4000, 2, 3));  // frame i holds (i + 1) x 3
    ASSERT_NE(w, nullptr);
    PlayListEntry* o = Object(w, 0, 1000, 0);
    o->ple_Stretch = 3.0f;  // tempo 2 of a source at 1.5 times the project's rate
    static double s_rate = 1.0;
    GetObjectRenderHooks().ChainFeedRateRatio = [](PlayListEntry*) { return s_rate; };
    for (const double rate : {1.5, 1.0}) {
        SCOPED_TRACE(rate);
        s_rate = rate;
        std::vector<float> buffer(2 * 300);
        struct BeatCall {
            int32_t from, length, offset;
            double scale;
        };
        static std::vector<BeatCall> s_beats;
        s_beats.clear();
        TempoFillRequest rq{nullptr, &ps, o, track, 7, buffer.data(), 300, 100, 1, 128, 1, nullptr, nullptr, nullptr,
                            [](void*, ProjektInfo*, int32_t from, int32_t length, int32_t offset, double scale) {
                                s_beats.push_back({from, length, offset, scale});
                                return 0;
                            },
                            nullptr};
        ASSERT_EQ(FillTempoSource(&rq), 0);
        const double start = 100 * 3.0 / rate;  // stream frames
        EXPECT_EQ(rq.Position, static_cast<int64_t>(start) + 300);
        for (int n = 0; n < 300; ++n) {
            const double file = (start + n) * rate;
            ASSERT_NEAR(buffer[2 * n], (file + 1) * 3 / 32768.0, 1e-6) << n;
            ASSERT_NEAR(buffer[2 * n + 1], -buffer[2 * n], 1e-6) << n;
        }
        // The source's beats are asked for every piece, in stream frames, with the
        // file frames per stream frame the feed converts.
        ASSERT_EQ(s_beats.size(), 3u);
        int32_t covered = 0;
        for (const BeatCall& c : s_beats) {
            EXPECT_EQ(c.from, static_cast<int32_t>(start) + covered);
            EXPECT_EQ(c.offset, covered);
            EXPECT_DOUBLE_EQ(c.scale, rate);
            covered += c.length;
        }
        EXPECT_EQ(covered, 300);
    }
}

TEST_F(ObjectRenderTest, MonoSourceIsWidenedToBothChannels) {
    ProjektInfo* w = Wave("mono.wav", 1, Ramp(600, 1, 7));
    ASSERT_NE(w, nullptr);
    Object(w, 10, 510, 5);
    const std::vector<float> out = RenderFloat(0, 600);
    for (int f = 10; f < 510; ++f) {
        ASSERT_NEAR(out[2 * f], (f - 10 + 5 + 1) * 7 / 32768.0, 1e-7) << f;
        ASSERT_EQ(out[2 * f], out[2 * f + 1]) << f;
    }
    EXPECT_EQ(out[2 * 510], 0.0f);
}

TEST_F(ObjectRenderTest, ObjectMuteAndChannelMutes) {
    ProjektInfo* w = Wave("m.wav", 2, std::vector<int16_t>(2 * 1000, 8192));
    ASSERT_NE(w, nullptr);
    PlayListEntry* o = Object(w, 0, 1000);
    struct Case {
        uint32_t flags, flags2, flags3;
        float left, right;
    } cases[] = {
        {0, 0, 0, 0.25f, 0.25f},
        {kObjLeftMuted, 0, 0, 0.0f, 0.25f},
        {kObjRightMuted, 0, 0, 0.25f, 0.0f},
        {kObjLeftMuted | kObjRightMuted, 0, 0, 0.0f, 0.0f},
        {0, 0, kObj3Muted, 0.0f, 0.0f},
        {0, 0, kObj3Muted2, 0.0f, 0.0f},
        {kObjInvertLeft, 0, 0, -0.25f, 0.25f},
        {kObjInvertRight, 0, 0, 0.25f, -0.25f},
        {kObjInvertLeft | kObjInvertRight, 0, 0, -0.25f, -0.25f},
        // The tempo/pitch options of the second flag word, set on every inserted
        // and loaded object, leave the channels alone.
        {0, 0x40 | 0x100000, 0, 0.25f, 0.25f},
    };
    for (const Case& c : cases) {
        o->ple_Flags = c.flags;
        o->ple_Flags2 = c.flags2;
        o->ple_Flags3 = 24 | c.flags3;
        const std::vector<float> out = RenderFloat(0, 100);
        EXPECT_FLOAT_EQ(out[20], c.left) << std::hex << c.flags << " " << c.flags2 << " " << c.flags3;
        EXPECT_FLOAT_EQ(out[21], c.right) << std::hex << c.flags << " " << c.flags2 << " " << c.flags3;
    }
    o->ple_Flags2 = 0;
    o->ple_Flags = kObjLeftMuted | kObjRightMuted;
    o->ple_Flags3 = 24;
    EXPECT_TRUE(IsObjectMuted(o, track));
    uint32_t decision = 0;
    TrackHasAudibleObjects(vip, track, 100, 100, &decision);
    EXPECT_EQ(decision & 1, 0u) << "a muted object leaves the track to clear its buffer";
    o->ple_Flags = 0;
    TrackHasAudibleObjects(vip, track, 100, 100, &decision);
    EXPECT_EQ(decision & 1, 1u) << "the body covers the whole stretch";
    TrackHasAudibleObjects(vip, track, 0, 100, &decision);
    EXPECT_EQ(decision & 1, 0u) << "a stretch at the object's start is added";
    TrackHasAudibleObjects(vip, track, 950, 100, &decision);
    EXPECT_EQ(decision & 1, 0u) << "a stretch over the object's end is added";
}

TEST_F(ObjectRenderTest, SixteenBitAndFloatEnginesReadTheSameSource) {
    ProjektInfo* w = Wave("conv.wav", 2, Ramp(800, 2, 37));
    ASSERT_NE(w, nullptr);
    PlayListEntry* o = Object(w, 0, 800);
    SetObjectGainWord(o, 0xFFFF);
    const std::vector<float> f = RenderFloat(0, 800);
    EngineSampleFormat = kEngineFormat16;
    const std::vector<int16_t> s = Render16(0, 800);
    for (int i = 0; i < 1600; ++i) {
        ASSERT_EQ(s[i], static_cast<int16_t>(((i / 2) + 1) * 37 * (i & 1 ? -1 : 1))) << i;
        ASSERT_FLOAT_EQ(f[i], s[i] / 32768.0f) << i;
    }
    // Source conversions of the three value widths.
    const uint8_t bytes[3] = {0, 128, 255};
    int16_t s16[3];
    ConvertSourceSamples(s16, bytes, 3, 1, 1, 1);
    EXPECT_EQ(s16[0], -32768);
    EXPECT_EQ(s16[1], 0);
    EXPECT_EQ(s16[2], 127 * 256);
    EngineSampleFormat = kEngineFormatFloat;
    float fl[3];
    ConvertSourceSamples(fl, bytes, 3, 1, 1, 0);
    EXPECT_FLOAT_EQ(fl[0], -1.0f);
    EXPECT_FLOAT_EQ(fl[2], 127 / 128.0f);
    const float src[2] = {1.5f, -0.25f};
    ConvertSourceSamples(s16, src, 2, 4, 1, 1);
    EXPECT_EQ(s16[0], 32767);
    EXPECT_EQ(s16[1], -8192);
}

// --- effect tail ---------------------------------------------------------------------

namespace {
// An object chain that plays 0.5 on every frame, also on silence (an echo's tail).
int32_t ConstantChain(void*, void* buffer, int32_t frames, int32_t, int32_t outFormat, TempoFillRequest*) {
    EXPECT_EQ(outFormat, 6);  // 16-bit source into a chain that need not give floats
    int16_t* p = static_cast<int16_t*>(buffer);
    for (int32_t i = 0; i < 2 * frames; ++i) p[i] = 16384;
    return 0;
}
int g_stops = 0;
void CountStops(void**, int32_t, int32_t mode) { g_stops += mode == 1; }
}  // namespace

TEST_F(ObjectRenderTest, EffectTailIsCutAtTheNextObjectsStart) {
    ProjektInfo* w = Wave("t.wav", 2, std::vector<int16_t>(2 * 20000, 0));
    ASSERT_NE(w, nullptr);
    PlayListEntry* a = Object(w, 0, 1000);
    PlayListEntry* b = Object(w, 1500, 1600);
    b->ple_Flags3 |= kObj3Muted;  // only the first object is heard
    void* slot[1] = {reinterpret_cast<void*>(0x1)};
    ChannelEffectSlots slots{slot, 1};
    a->ple_EffectChain = &slots;
    a->ple_Flags3 |= kObj3EffectsActive;
    GetObjectRenderHooks().RenderObjectChain = &ConstantChain;
    GetChannelEffectHooks().StopList = &CountStops;
    g_stops = 0;
    const std::vector<float> out = RenderFloat(0, 2000);
    EXPECT_FLOAT_EQ(out[2 * 999], 0.5f);
    EXPECT_FLOAT_EQ(out[2 * 1200], 0.5f) << "the tail keeps the effects sounding";
    EXPECT_FLOAT_EQ(out[2 * 1499], 0.5f);
    EXPECT_EQ(out[2 * 1500], 0.0f) << "the tail ends where the next object starts";
    EXPECT_EQ(g_stops, 1) << "the chain is stopped locally at the end of its tail";
    // A following object in an automatic crossfade does not cut the tail: it
    // runs MilliSecondsAfterObject.
    b->ple_Flags |= kObjNotNextLimit;
    MilliSecondsAfterObject = 10;  // 441 frames
    const std::vector<float> out2 = RenderFloat(0, 2000);
    EXPECT_FLOAT_EQ(out2[2 * 1440], 0.5f);
    EXPECT_EQ(out2[2 * 1441], 0.0f);
    // Reverse play has no tail.
    ps.rps_Speed = -1.0;
    EXPECT_EQ(RenderFloat(0, 2000)[2 * 1100], 0.0f);
    MilliSecondsAfterObject = 5000;
    a->ple_EffectChain = nullptr;
}

// --- object effect order ------------------------------------------------------------------

TEST_F(ObjectRenderTest, ObjectEffectOrderGainPanAndSwap) {
    struct Case {
        const char* name;
        uint32_t flags, flags2;
        int32_t gain, pan;
        float right;
        float l, r;  // from input (1.0, 0.5)
    } cases[] = {
        {"no gain word", 0, 0, 0xFFFF, 0, 0.0f, 1.0f, 0.5f},
        {"half gain", 0, 0, 32767, 0, 0.0f, 32767 / 65535.0f, 0.5f * 32767 / 65535.0f},
        {"swap", kObjSwap, 0, 0xFFFF, 0, 0.0f, 0.5f, 1.0f},
        {"balance right lowers the left", 0, 0, 0xFFFF, 16384, 0.0f, 1.0f - 16384 / 32767.0f, 0.5f},
        {"balance left lowers the right", 0, 0, 0xFFFF, -16384, 0.0f, 1.0f, 0.5f * (1.0f - 16384 / 32767.0f)},
        {"width", 0, 0, 0xFFFF, 0, 0.5f, 1.0f - 0.25f, 0.5f - 0.5f},
        {"two gains", 0, kObj2TwoGainPan, 0xFFFF, -16384, -0.5f, 1.0f - 16384 / 32767.0f, 0.25f},
        {"mono-style pan centre", kObjPanMono, 0, 0xFFFF, 0, 0.0f, 0.6f, 0.3f},
        {"two-channel pan hard sides passes through", kObjPanTwoChannel, 0, 0xFFFF, -32767, 1.0f, 1.0f, 0.5f},
        {"tempo options are no swap", 0, 0x40 | 0x100000, 0xFFFF, 0, 0.0f, 1.0f, 0.5f},
    };
    const uint8_t codes[] = {kFxGain, kFxPan, kFxInsert, kFxGain, 0};
    for (const Case& c : cases) {
        PlayListEntry* o = CreatePlayListEntry("test", __LINE__, PLE_OBJECT);
        o->ple_Flags = c.flags;
        o->ple_Flags2 = c.flags2;
        SetObjectGainWord(o, c.gain);
        SetObjectPan(o, c.pan, c.right);
        float d[6] = {1.0f, 0.5f, 1.0f, 0.5f, 1.0f, 0.5f};
        RunObjectEffectOrderFloat(o, d, 3, 2, codes, INT64_MIN);
        EXPECT_NEAR(d[4], c.l, 1e-5) << c.name;
        EXPECT_NEAR(d[5], c.r, 1e-5) << c.name;
        // The 16-bit interpreter agrees within a step.
        int16_t s[2] = {16384, 8192};
        RunObjectEffectOrder16(o, s, 1, 2, codes);
        EXPECT_NEAR(s[0] / 16384.0, c.l, 2e-3) << c.name;
        EXPECT_NEAR(s[1] / 16384.0, c.r, 2e-3) << c.name;
        FreePlayListEntry(o);
    }
    PlayListEntry* o = CreatePlayListEntry("test", __LINE__, PLE_OBJECT);
    EXPECT_TRUE(IsVolumeLastBeforeSends(o)) << "the default order ends with Volume, AUXSendPost";
    const uint8_t volumeFirst[] = {71, 72, 200, 0};
    std::memcpy(o->ple_EffectOrder, volumeFirst, sizeof volumeFirst);
    EXPECT_FALSE(IsVolumeLastBeforeSends(o));
    FreePlayListEntry(o);
}

// --- silence mark --------------------------------------------------------------------------

TEST_F(ObjectRenderTest, SilenceMarkAfter2000FramesAndBackOnSound) {
    std::vector<int16_t> v(2 * 6000, 0);
    for (int i = 2 * 5000; i < 2 * 6000; ++i) v[i] = 1000;
    ProjektInfo* w = Wave("s.wav", 2, v);
    ASSERT_NE(w, nullptr);
    PlayListEntry* o = Object(w, 0, 6000);
    ResetRealtimeEffects(vip, 0);  // makes the object's counters
    ASSERT_NE(o->ple_ExtInfo, nullptr);
    RenderFloat(0, 1000);
    RenderFloat(1000, 1000);
    EXPECT_FALSE(o->ple_Flags3 & kObj3Silent) << "2000 silent frames are not yet more than 2000";
    RenderFloat(2000, 1);
    EXPECT_TRUE(o->ple_Flags3 & kObj3Silent);
    const std::vector<float> out = RenderFloat(4990, 20);
    EXPECT_FALSE(o->ple_Flags3 & kObj3Silent) << "sound clears the mark";
    EXPECT_NEAR(out[2 * 15], 1000 / 32768.0, 1e-7);
}

}  // namespace

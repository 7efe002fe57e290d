// The audio metronome over the tempo map: output buffers filled block by block with
// two short click samples (a loud one for the first beat of a bar, a soft one for the
// others) must hold each click at its beat's frame, the loud one on bar lines, also
// across a meter change, at half speed and across a buffer end; the count-in of a
// recording pads a pre-roll before position 0.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "edit/markers/TempoMapUpdate.h"
#include "engine/EngineSettings.h"
#include "midi/Metronome.h"
#include "midi/MidiPlayback.h"
#include "storage/ProjectTestSupport.h"

namespace {

using projtest::ProjectFileTest;

// A mono 16-bit WAV of `frames` frames of one value.
void WriteClickWav(const std::string& path, int frames, int16_t value) {
    std::vector<uint8_t> b;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        b.push_back(static_cast<uint8_t>(v)), b.push_back(static_cast<uint8_t>(v >> 8));
    };
    const uint32_t data = static_cast<uint32_t>(frames) * 2;
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    u32(36 + data);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    u32(16), u16(1), u16(1), u32(44100), u32(88200), u16(2), u16(16);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    u32(data);
    for (int i = 0; i < frames; ++i) u16(static_cast<uint16_t>(value));
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

struct Onset {
    int64_t frame;
    int kind;  // 0 first beat, 1 other beat
    int length;
};

class MetronomeTest : public ProjectFileTest {
protected:
    void SetUp() override {
        ProjectFileTest::SetUp();
        saved = GetEngineSettings();
        EngineSettings& es = GetEngineSettings();
        WriteClickWav(Local("first.wav"), kClickFrames, 16384);   // 0.5
        WriteClickWav(Local("other.wav"), kClickFrames, 8192);    // 0.25
        es.MetronomWave1 = Win("first.wav");
        es.MetronomWave2 = Win("other.wav");
        es.MetronomVolume = 1.0f;
        es.Flags6 &= ~0x804u;          // audio metronome, every click
        es.Flags2 |= 0x10000000u;      // during playback
        es.Flags &= ~0x4u;
        std::string problem;
        ASSERT_TRUE(LoadClickSamples(&problem)) << problem;
        ClearMetronomeClick();
        vip = NewVirtualProject("click.VIP", 1, 44100 * 60);
        ASSERT_NE(vip, nullptr);
        vip->pi_Tempo = 120.0;
        vip->pi_MeterNumerator = 4;
        vip->pi_MeterDenominator = 4;
    }
    void TearDown() override {
        FreeClickSamples();
        GetEngineSettings() = saved;
        MidiPlaybackState& st = GetMidiPlaybackState();
        st.preRoll = st.countInOffset = 0;
        ProjectFileTest::TearDown();
    }
    // Plays `total` output frames in blocks at a speed; the clicks found in the output.
    std::vector<Onset> Play(int64_t total, int32_t block, double speed, bool is16, int32_t from = 0) {
        std::vector<float> out(static_cast<size_t>(total) * 2, 0.0f);
        std::vector<int16_t> shorts(static_cast<size_t>(block) * 2);
        std::vector<float> floats(static_cast<size_t>(block) * 2);
        double position = from;
        for (int64_t at = 0; at < total; at += block) {
            const int32_t n = static_cast<int32_t>(std::min<int64_t>(block, total - at));
            std::fill(shorts.begin(), shorts.end(), 0);
            std::fill(floats.begin(), floats.end(), 0.0f);
            if (is16)
                MixMetronomeClicks(vip, shorts.data(), n, static_cast<int32_t>(position), true, speed);
            else
                MixMetronomeClicks(vip, floats.data(), n, static_cast<int32_t>(position), false, speed);
            for (int32_t i = 0; i < 2 * n; ++i)
                out[static_cast<size_t>(at * 2 + i)] = is16 ? shorts[static_cast<size_t>(i)] / 32768.0f : floats[static_cast<size_t>(i)];
            position += n * speed;
        }
        std::vector<Onset> found;
        const float* p = out.data();
        for (int64_t i = 0; i < total; ++i) {
            const float v = p[2 * i];
            EXPECT_EQ(v, p[2 * i + 1]) << "both channels at " << i;
            if (v == 0.0f) continue;
            if (i > 0 && p[2 * (i - 1)] != 0.0f) {
                ++found.back().length;
                continue;
            }
            found.push_back({i, v > 0.4f ? 0 : 1, 1});
        }
        return found;
    }
    static constexpr int kClickFrames = 40;
    EngineSettings saved;
    ProjektInfo* vip = nullptr;
};

TEST_F(MetronomeTest, ClicksFallOnEveryBeatWithTheFirstBeatClickOnBarLines) {
    for (bool is16 : {false, true}) {
        ClearMetronomeClick();
        // Blocks of 22052 frames put the second click two frames before a block's end.
        for (int32_t block : {1024, 22052}) {
            const std::vector<Onset> c = Play(44100 * 4, block, 1.0, is16);
            ASSERT_EQ(c.size(), 8u) << block;
            for (size_t i = 0; i < c.size(); ++i) {
                EXPECT_EQ(c[i].frame, static_cast<int64_t>(i) * 22050) << i;
                EXPECT_EQ(c[i].kind, i % 4 == 0 ? 0 : 1) << i;
                EXPECT_EQ(c[i].length, kClickFrames) << i << " block " << block;
            }
            ClearMetronomeClick();
        }
    }
}

TEST_F(MetronomeTest, AThreeFourMarkerPutsTheFirstBeatClickOnEveryThirdBeat) {
    MarkerListEntry* m = AddMarker(vip, 0, 88200, "", MLE_TEMPO_MARKER);
    m->mle_State = MLE_STATE_METER;
    m->mle_Value1 = 3;
    m->mle_Value2 = 4;
    UpdateTempoMap(vip, 0, nullptr);
    ASSERT_EQ(m->mle_Start, 88200);
    const std::vector<Onset> c = Play(88200 + 22050 * 7, 4096, 1.0, false);
    ASSERT_EQ(c.size(), 11u);
    for (size_t i = 0; i < c.size(); ++i) {
        EXPECT_EQ(c[i].frame, static_cast<int64_t>(i) * 22050) << i;
        const bool first = i < 4 ? i == 0 : (i - 4) % 3 == 0;
        EXPECT_EQ(c[i].kind, first ? 0 : 1) << i;
    }
}

TEST_F(MetronomeTest, ATempoChangeInsideABarKeepsTheFirstBeatClickOnTheRulersBarLines) {
    // 90 BPM from bar position 2.5 (120 BPM in 4/4 before it): the beats lie on the grid
    // of a quarter of a bar of the bar positions, so after the change the first-beat
    // click still falls on bar 3, not half a bar after the marker.
    const double R = 44100;
    auto samplesPerBar = [&](double tempo) { return R * 60 * 4 * 4 / (tempo * 4); };
    const double at = 2.5 * samplesPerBar(120);
    MarkerListEntry* m = AddMarker(vip, 0, static_cast<int32_t>(at), "", MLE_TEMPO_MARKER);
    m->mle_Tempo = 90.0;
    m->mle_State = 0;
    UpdateTempoMap(vip, 0, nullptr);
    ASSERT_NEAR(m->mle_Measure, 2.5, 1e-9);
    const int64_t total = 320000;
    std::vector<std::pair<double, bool>> beats;  // bar position, first beat
    for (int k = 0;; ++k) {
        const double b = k / 4.0;
        const double want = b <= 2.5 ? b * samplesPerBar(120) : at + (b - 2.5) * samplesPerBar(90);
        if (want + kClickFrames > total) break;
        beats.push_back({b, k % 4 == 0});
    }
    ASSERT_EQ(beats.size(), 14u);
    const std::vector<Onset> c = Play(total, 4096, 1.0, false);
    ASSERT_EQ(c.size(), beats.size());
    for (size_t i = 0; i < c.size(); ++i) {
        const double b = beats[i].first;
        const double want = b <= 2.5 ? b * samplesPerBar(120) : at + (b - 2.5) * samplesPerBar(90);
        EXPECT_EQ(c[i].frame, std::llround(want)) << "bar " << b;
        EXPECT_EQ(c[i].kind, beats[i].second ? 0 : 1) << "bar " << b;
    }
}

TEST_F(MetronomeTest, HalfSpeedSpacesTheClicksTwiceAsFarAndBackwardsGivesNone) {
    const std::vector<Onset> c = Play(44100 * 4, 2048, 0.5, false);
    ASSERT_EQ(c.size(), 4u);
    for (size_t i = 0; i < c.size(); ++i) EXPECT_EQ(c[i].frame, static_cast<int64_t>(i) * 44100) << i;
    ClearMetronomeClick();
    float buffer[512] = {};
    MixMetronomeClicks(vip, buffer, 256, 44100, false, -1.0);
    for (float v : buffer) ASSERT_EQ(v, 0.0f);
}

TEST_F(MetronomeTest, TheMidiMetronomeOrTheOptionOffMixesNothing) {
    GetEngineSettings().Flags6 |= 0x4;
    EXPECT_TRUE(Play(44100, 1024, 1.0, false).empty());
    GetEngineSettings().Flags6 &= ~0x4u;
    GetEngineSettings().Flags2 &= ~0x10000000u;
    EXPECT_TRUE(Play(44100, 1024, 1.0, false).empty());
}

TEST_F(MetronomeTest, AMissingClickIsNamedAndGivesNoClick) {
    FreeClickSamples();
    GetEngineSettings().MetronomWave2 = Win("none.wav");
    std::string problem;
    EXPECT_FALSE(LoadClickSamples(&problem));
    EXPECT_NE(problem.find("none.wav"), std::string::npos) << problem;
    // Only the first-beat clicks sound; the others are missing.
    const std::vector<Onset> c = Play(44100 * 4, 1024, 1.0, false);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].frame, 0);
    EXPECT_EQ(c[1].frame, 88200);
    // A file that is no WAV is refused the same way.
    {
        FILE* f = std::fopen(Local("bad.wav").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("RIFX0000", f);
        std::fclose(f);
    }
    FreeClickSamples();
    GetEngineSettings().MetronomWave1 = Win("bad.wav");
    problem.clear();
    EXPECT_FALSE(LoadClickSamples(&problem));
    EXPECT_NE(problem.find("bad.wav"), std::string::npos) << problem;
}

TEST_F(MetronomeTest, AOneBarCountInFromTheStartPadsAPreRoll) {
    EngineSettings& es = GetEngineSettings();
    int32_t padded = -1, start = -1;
    EXPECT_EQ(ComputeCountIn(vip, 0, &padded, &start), 0);  // the option is off
    es.Flags2 |= 0x8000000u;
    es.MetronomPreCount = 1;
    const int32_t length = ComputeCountIn(vip, 0, &padded, &start);
    EXPECT_EQ(padded, 1);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(GetMidiPlaybackState().preRoll, 10104);
    EXPECT_EQ(GetMidiPlaybackState().countInOffset, 98304);
    EXPECT_EQ(length, 98304);
    EXPECT_EQ(CountInClicksLeft(), 4);
    // The pre-roll is whole blocks of the play unit: 23 blocks of 4000 frames.
    es.StudioBuffer = 4000;
    EXPECT_EQ(ComputeCountIn(vip, 0, &padded, &start), 92000);
    EXPECT_EQ(GetMidiPlaybackState().preRoll, 3800);
    es.StudioBuffer = 16384;
    // From bar 3 the count-in starts a bar earlier, without padding; the pre-roll of
    // the run before is gone (it would shift the MIDI metronome's clicks).
    EXPECT_EQ(ComputeCountIn(vip, 2 * 88200, &padded, &start), 88200);
    EXPECT_EQ(padded, 0);
    EXPECT_EQ(GetMidiPlaybackState().preRoll, 0);
    EXPECT_EQ(GetMidiPlaybackState().countInOffset, 0);
    EXPECT_EQ(start, 88200);
}

// The pre-roll of a count-in padded before the project start: played from its first
// frame, the bar of clicks falls at the pre-roll's offset (the first-beat click first),
// and the project's own beats follow from its first frame on, also with blocks that
// cross the project start.
TEST_F(MetronomeTest, ThePreRollBeforeTheStartHoldsTheCountInBar) {
    EngineSettings& es = GetEngineSettings();
    es.Flags2 |= 0x8000000u;
    es.MetronomPreCount = 1;
    int32_t padded = 0, start = -1;
    ASSERT_EQ(ComputeCountIn(vip, 0, &padded, &start), 98304);
    const int32_t preRoll = GetMidiPlaybackState().preRoll, offset = GetMidiPlaybackState().countInOffset;
    ASSERT_EQ(preRoll, 10104);
    for (int32_t block : {4096, 5000}) {
        ClearMetronomeClick();
        const std::vector<Onset> c = Play(offset + 22050 * 5, block, 1.0, block == 5000, -offset);
        ASSERT_EQ(c.size(), 9u) << block;
        for (size_t i = 0; i < c.size(); ++i) {
            const int64_t want = i < 4 ? preRoll + int64_t(i) * 22050 : offset + int64_t(i - 4) * 22050;
            EXPECT_EQ(c[i].frame, want) << i << " block " << block;
            EXPECT_EQ(c[i].kind, i % 4 == 0 ? 0 : 1) << i << " block " << block;
            EXPECT_EQ(c[i].length, kClickFrames) << i << " block " << block;
        }
    }
}

}  // namespace

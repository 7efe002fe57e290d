// A MIDI project with the audio metronome on during playback, opened from the File
// menu and played with Play Once to the real-time file device and a loopback MIDI
// output: the file holds a click on every beat of the project's tempo and meter (150
// BPM, 3/4: the first-beat click every third beat), sample by sample on both channels
// against the sox-made clicks placed at beat k x 60 / 150 x 44100; the MIDI track's
// notes reach the MIDI output in order, each at its time in the file, and its meter
// reads each note's velocity x 256 when the output reaches it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "audio/devices/OutputUnits.h"
#include "audio/play/PlayServices.h"
#include "audio/render/RenderMeters.h"
#include "audio/play/PlayControl.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/base/Progress.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "midi/Metronome.h"
#include "midi/MidiFileImport.h"
#include "midi/SmfFixture.h"
#include "platform/audio/WaveDevice.h"
#include "platform/midi/Midi.h"
#include "platform/os/files/Path.h"
#include "storage/project/LoadSave.h"

namespace metronomemidifile_test {

namespace pm = plat::midi;
using namespace smffixture;

// A tempo meta event's three bytes of microseconds a quarter.
Bytes MetronomeTempoBytes(uint32_t micros) {
    return {static_cast<uint8_t>(micros >> 16), static_cast<uint8_t>(micros >> 8), static_cast<uint8_t>(micros)};
}

constexpr int32_t kRate = 44100;
constexpr int64_t kBeat = 17640;              // 60 / 150 s
constexpr int64_t kLength = 4 * kBeat + 4410;  // four beats and a tenth of a second

struct Arrivals {
    pm::MidiIn* in = nullptr;
    std::mutex m;
    std::vector<std::pair<double, uint32_t>> got;  // seconds on the test's clock, message
    std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now();
    static void Proc(pm::MidiIn*, uint32_t msg, uintptr_t inst, uintptr_t p1, uintptr_t) {
        auto* r = reinterpret_cast<Arrivals*>(inst);
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - r->origin).count();
        std::lock_guard<std::mutex> g(r->m);
        if (msg == pm::kMimData) r->got.push_back({t, static_cast<uint32_t>(p1)});
    }
    std::vector<std::pair<double, uint32_t>> Take() {
        std::lock_guard<std::mutex> g(m);
        return got;
    }
};

// The meter readings of track 0 as they fall due (position in frames, value), passed
// on to the program's own display.
std::vector<std::pair<int64_t, int32_t>> g_metronomeTrackReadings;
void (*g_metronomeShowMeter)(ProjektInfo*, const PeakPositionListEntry*, uint32_t) = nullptr;
void MetronomeCaptureMeter(ProjektInfo* pi, const PeakPositionListEntry* e, uint32_t now) {
    if (PeakEntryChannel(e) == 0) g_metronomeTrackReadings.push_back({PeakEntryPosition(e), PeakEntryLeft(e)});
    if (g_metronomeShowMeter) g_metronomeShowMeter(pi, e, now);
}

struct MetronomeMidiFilePlay : AppInstanceFixture {
    Arrivals arrivals;
    std::string played;
    void SetUp() override {
        AppInstanceFixture::SetUp();
        pm::ConfigurePorts(1, false);
        played = dir.File("played.wav");
        ASSERT_TRUE(plat::audio::SelectOutputBackend("file-rt:" + played));
        ASSERT_TRUE(InitInstance(options));
        h.Advance(1100);  // the splash window closes
    }
    void TearDown() override {
        if (PlaybackActive) StopPlay(1);
        if (g_metronomeShowMeter) GetPlayServiceHooks().showMeterEvent = g_metronomeShowMeter;
        g_metronomeShowMeter = nullptr;
        if (arrivals.in) {
            pm::ResetIn(arrivals.in);
            pm::CloseIn(arrivals.in);
        }
        FreeClickSamples();
        AppInstanceFixture::TearDown();
        pm::ConfigurePorts(0, false);
    }
};

TEST_F(MetronomeMidiFilePlay, ClicksFallOnTheBeatsOfTheTempoAndTheMidiTrackPlaysAlong) {
    // The MIDI file (120 BPM, 480 ticks a quarter: a tick is 1/0.96 ms): three notes.
    const auto ticks = [](int ms) { return ms * 96 / 100; };
    Track conductor, one;
    conductor.Meta(0, 0x51, MetronomeTempoBytes(500000)).End();
    one.Ev(0, {0x90, 60, 100}).Ev(ticks(100), {0x80, 60, 0}).Ev(ticks(300), {0x90, 64, 90})
        .Ev(ticks(100), {0x80, 64, 0}).Ev(ticks(500), {0x90, 67, 80}).Ev(ticks(200), {0x80, 67, 0}).End();
    const std::string mid = dir.File("notes.mid");
    WriteBytes(mid, SmfBytes(1, 480, {conductor, one}));
    const std::vector<std::pair<double, uint32_t>> want = {
        {0.0, 0x90u | 60u << 8 | 100u << 16}, {0.1, 0x80u | 60u << 8}, {0.4, 0x90u | 64u << 8 | 90u << 16},
        {0.5, 0x80u | 64u << 8},              {1.0, 0x90u | 67u << 8 | 80u << 16}, {1.2, 0x80u | 67u << 8}};

    const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
    ProjektRequest r = qortest::VirtualProjectRequest("click.VIP", 1, static_cast<int32_t>(kLength), kRate, folder.c_str());
    r.pr_VisibleTracks = 1;
    ProjektInfo* v = CreateProjekt(&r);
    ASSERT_NE(v, nullptr);
    v->pi_Tempo = 150.0;
    v->pi_MeterNumerator = 3;
    v->pi_MeterDenominator = 4;
    ProjektInfo* song = ReadMidiFileProject(mid, v, nullptr);
    ASSERT_NE(song, nullptr);
    SampleInfo* track = HeadOf<SampleInfo>(&v->pi_TrackList);
    track->si_MidiSettings[1] = 0;  // the loopback output
    PlayListEntry* o = CreatePlayListEntry("notes", 1, PLE_OBJECT);
    o->ple_Source = song;
    o->ple_EndZeit = o->ple_SourceEnd = static_cast<int32_t>(kLength);
    o->ple_Stretch = 1.0f;
    AddTail(&track->si_ObjectList, &o->node, &track->si_Objects);
    const std::string path = plat::os::ToWindowsPath(dir.File("click.VIP"));
    ASSERT_NE(SaveProjektFile(v, path, 1, 0), nullptr);
    DeleteProjekt(v);

    // The audio metronome during playback with two sox-made clicks at full volume.
    const std::string clicks[2] = {dir.File("c1.wav"), dir.File("c2.wav")};
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 1 -b 16 " + qortest::Quote(clicks[0]) + " synth 0.02 sine 1000 vol 0.5"));
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 1 -b 16 " + qortest::Quote(clicks[1]) + " synth 0.02 sine 500 vol 0.25"));
    EngineSettings& es = GetEngineSettings();
    es.Flags2 = (es.Flags2 & ~0x8000000u) | 0x10000000u;
    es.Flags6 &= ~0x804u;
    es.MetronomVolume = 1.0f;
    es.MetronomWave1 = plat::os::ToWindowsPath(clicks[0]);
    es.MetronomWave2 = plat::os::ToWindowsPath(clicks[1]);

    ProjektInfo* opened = qortest::OpenFromFileMenu(h, path);
    EXPECT_EQ(h.UnansweredModals(), 0);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->pi_Tempo, 150.0);
    EXPECT_EQ(opened->pi_MeterNumerator, 3);
    ASSERT_EQ(pm::OpenIn(&arrivals.in, 0, Arrivals::Proc, reinterpret_cast<uintptr_t>(&arrivals)), 0);
    pm::StartIn(arrivals.in);
    opened->pi_RangeInfo.ri_Left = opened->pi_RangeInfo.ri_Right = 0;
    g_metronomeTrackReadings.clear();
    g_metronomeShowMeter = GetPlayServiceHooks().showMeterEvent;
    GetPlayServiceHooks().showMeterEvent = MetronomeCaptureMeter;
    Command(102);  // Play Once
    EXPECT_TRUE(RunUntil([&] { return PlaybackActive == 0 && arrivals.Take().size() >= want.size(); }));
    CloseAllAudioOutUnits();

    // The MIDI output: the notes in order, each at its time from where the play began
    // on the arrival clock (the median of arrival less time).
    const auto got = arrivals.Take();
    ASSERT_EQ(got.size(), want.size());
    std::vector<double> offsets;
    for (size_t i = 0; i < want.size(); ++i) offsets.push_back(got[i].first - want[i].first);
    std::vector<double> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    const double start = sorted[sorted.size() / 2];
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].second, want[i].second);
        EXPECT_NEAR(offsets[i], start, 0.020);
    }

    // The track's meter: one reading a note (they lie more than 100 ms apart), its
    // velocity x 256, due at the note's frame (the block it was made in starts no
    // later than the note).
    // (The track's audio side reports its silence as readings of 0 beside them.)
    std::vector<std::pair<int64_t, int32_t>> readings;
    for (const auto& r : g_metronomeTrackReadings)
        if (r.second != 0) readings.push_back(r);
    const int64_t noteFrames[3] = {0, 4 * kRate / 10, kRate};
    const int32_t velocities[3] = {100, 90, 80};
    ASSERT_EQ(readings.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(readings[i].second, velocities[i] * 256);
        EXPECT_NEAR(static_cast<double>(readings[i].first - readings[0].first),
                    static_cast<double>(noteFrames[i] - noteFrames[0]), 1.0);
    }

    // The audio: every beat's click at its frame, the first-beat click on beats 0 and 3.
    const qortest::WavData out = qortest::ReadWav(played);
    const qortest::WavData c1 = qortest::ReadWav(clicks[0]), c2 = qortest::ReadWav(clicks[1]);
    ASSERT_EQ(out.channels, 2);
    ASSERT_GE(out.frames, 4 * kBeat + c1.frames);
    ASSERT_GT(c1.frames, 100);
    const int64_t frames = 4 * kBeat + c1.frames;
    std::vector<double> ref(static_cast<size_t>(frames), 0.0);
    for (int64_t k = 0; k * kBeat < frames; ++k) {
        const int64_t at = static_cast<int64_t>(std::llround(k * 60.0 / 150.0 * kRate));
        const qortest::WavData& c = k % 3 == 0 ? c1 : c2;
        for (int64_t i = 0; i < c.frames && at + i < frames; ++i) ref[static_cast<size_t>(at + i)] += c.At(i, 0);
    }
    // The play start fades its first frames in: compared from there on.
    double worst = 0;
    int64_t where = -1;
    for (int64_t f = qortest::kStartFadeFrames; f < frames; ++f)
        for (int ch = 0; ch < 2; ++ch) {
            const double d = std::fabs(out.At(f, ch) - ref[static_cast<size_t>(f)]);
            if (d > worst) worst = d, where = f;
        }
    EXPECT_LT(worst, 2.0 / 32768.0) << "at frame " << where;
    // The accent and the other clicks are heard where they belong.
    EXPECT_GT(std::fabs(out.At(3 * kBeat + 11, 0)), 0.1);
    EXPECT_GT(std::fabs(out.At(kBeat + 22, 0)), 0.05);
}

}  // namespace metronomemidifile_test

// MIDI playing in step with audio through the program: a project with an audio object
// and the objects the Import MIDI command makes from a generated format-1 file plays
// (Play Once, the null device in real time) to a loopback MIDI output; what arrives
// is the file's events as mido reads them, in order, each within 10 ms of its time.
// MIDI Bouncing then leaves one object "MIDI Bounce" with the same events; the
// Metronome command switches the metronome of the mode in force.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/wiring/midi/MidiLoopbackFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/SongVipFixture.h"
#include "audio/play/PlayControl.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "midi/MidiProject.h"
#include "midi/SmfFixture.h"
#include "platform/audio/WaveDevice.h"
#include "platform/midi/Midi.h"
#include "platform/os/files/Path.h"
#include "platform/os/threads/Sync.h"
#include "storage/project/LoadSave.h"
#include "view/arrangement/ViewState.h"

namespace midiplaythrough_test {

namespace pm = plat::midi;
using namespace smffixture;

struct Timed {
    double seconds;
    uint32_t message;  // status | data1 << 8 | data2 << 16
};

struct Arrivals {
    pm::MidiIn* in = nullptr;
    // The delivery thread (time-critical) takes it beside the test's own thread.
    plat::os::InheritingMutex m;
    std::vector<Timed> got;
    std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now();
    static void Proc(pm::MidiIn*, uint32_t msg, uintptr_t inst, uintptr_t p1, uintptr_t) {
        auto* r = reinterpret_cast<Arrivals*>(inst);
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - r->origin).count();
        std::lock_guard<plat::os::InheritingMutex> g(r->m);
        if (msg == pm::kMimData) r->got.push_back({t, static_cast<uint32_t>(p1)});
    }
    std::vector<Timed> Take() {
        std::lock_guard<plat::os::InheritingMutex> g(m);
        return got;
    }
};

// The Python that has mido (the Debian package goes to the system's Python), or "".
std::string PythonWithMido() {
    for (const char* python : {"python3", "/usr/bin/python3"})
        if (std::system((std::string(python) + " -c 'import mido' >/dev/null 2>&1").c_str()) == 0) return python;
    return "";
}

// The channel messages of the file as mido reads them: time in seconds, packed bytes.
std::vector<Timed> MidoEvents(const std::string& python, const std::string& file, const qortest::ScratchDir& dir) {
    const std::string script = dir.File("mido_times.py");
    {
        std::ofstream f(script);
        f << "import sys, mido\n"
             "t = 0.0\n"
             "for msg in mido.MidiFile(sys.argv[1]):\n"
             "    t += msg.time\n"
             "    if msg.is_meta: continue\n"
             "    b = msg.bytes() + [0, 0]\n"
             "    print('%.6f %d' % (t, b[0] | b[1] << 8 | b[2] << 16))\n";
    }
    std::istringstream in(qortest::Shell(python + " " + qortest::Quote(script) + " " + qortest::Quote(file)));
    std::vector<Timed> out;
    Timed e{};
    while (in >> e.seconds >> e.message) out.push_back(e);
    return out;
}

// Each event within 10 ms of its time; a sanitized build's scheduler thread may run a
// few milliseconds late, so there the bound is 20 ms.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kEventTolerance = 0.020;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr double kEventTolerance = 0.020;
#else
constexpr double kEventTolerance = 0.010;
#endif
#else
constexpr double kEventTolerance = 0.010;
#endif

struct MidiPlayThroughProgram : MidiLoopbackFixture<Arrivals> {
    // Imports the generated file into a project beside an audio object, plays it once to
    // output device `out` and compares what input device `in` receives with mido's
    // reading of the file. The project and mido's events go to *project and *events.
    void PlayImportedFile(const std::string& python, int32_t out, int32_t in, ProjektInfo** project,
                          std::vector<Timed>* events);
};

void MidiPlayThroughProgram::PlayImportedFile(const std::string& python, int32_t out, int32_t in,
                                              ProjektInfo** project, std::vector<Timed>* events) {
    // 96 ticks a quarter, 120 BPM, 150 BPM from tick 192 (1 s) on; two tracks on
    // channels 1 and 2 whose events never fall together.
    Track conductor, one, two;
    conductor.Meta(0, 0x51, {0x07, 0xA1, 0x20}).Meta(192, 0x51, {0x06, 0x1A, 0x80}).End();
    one.Ev(0, {0xC0, 5}).Ev(0, {0x90, 60, 100}).Ev(48, {0x80, 60, 0}).Ev(48, {0xB0, 7, 90})
        .Ev(48, {0x90, 62, 90}).Ev(96, {0x80, 62, 0}).End();
    two.Ev(24, {0x91, 64, 80}).Ev(48, {0x81, 64, 0}).Ev(128, {0x91, 67, 70}).Ev(60, {0x81, 67, 0}).End();
    const std::string song = dir.File("song.mid");
    WriteBytes(song, SmfBytes(1, 96, {conductor, one, two}));
    const std::vector<Timed> want = MidoEvents(python, song, dir);
    ASSERT_EQ(want.size(), 10u);

    // The project: a 2 s sine on track 1, tracks 2 to 4 for the MIDI objects.
    const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
    {
        const std::string a = plat::os::ToWindowsPath(qortest::SineWav(dir, "a.wav", 88200, 1, "440", "0.4"));
        ProjektInfo* wa = OpenWaveProjectFile(a, 32, a.c_str(), 0);
        ASSERT_NE(wa, nullptr);
        ProjektRequest r = qortest::VirtualProjectRequest("mix.VIP", 4, 88200, 44100, folder.c_str());
        r.pr_VisibleTracks = 4;
        ProjektInfo* v = CreateProjekt(&r);
        ASSERT_NE(v, nullptr);
        qortest::AddFixtureObject(HeadOf<SampleInfo>(&v->pi_TrackList), wa, 0, 88200, 0);
        ASSERT_NE(SaveProjektFile(v, folder + "mix.VIP", 1, 0), nullptr);
        DeleteProjekt(v);
    }
    ProjektInfo* vip = qortest::OpenFromFileMenu(h, folder + "mix.VIP");
    ASSERT_NE(vip, nullptr);
    // File > Import MIDI with the import dialog's OK: objects per track from track 2 on.
    StoreCurrentTrack(vip, 1);
    h.AnswerFileDialog(plat::os::ToWindowsPath(song));
    h.AnswerModalWith([&](plat::win::HWND dlg) {
        h.Advance(600);
        h.Click(h.Centre(plat::win::GetDlgItem(dlg, 522)));
        h.Pump();
    });
    Command(33507);
    EXPECT_EQ(h.UnansweredModals(), 0);
    int midiObjects = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT && o->ple_Source && (o->ple_Source->pi_SampleFlags & SF_MIDI)) {
                ++midiObjects;
                t->si_MidiSettings[1] = out;  // the track's output device
            }
    ASSERT_GE(midiObjects, 2);

    ASSERT_EQ(pm::OpenIn(&arrivals.in, static_cast<uint32_t>(in), Arrivals::Proc, reinterpret_cast<uintptr_t>(&arrivals)),
              0);
    pm::StartIn(arrivals.in);
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 0;
    Command(102);  // Play Once
    EXPECT_TRUE(RunUntil([&] { return PlaybackActive == 0 && arrivals.Take().size() >= want.size(); }));
    const std::vector<Timed> got = arrivals.Take();
    ASSERT_EQ(got.size(), want.size());
    // Each event's arrival less its time in the file; the median of these is where the
    // play started on the arrival clock. Every event keeps its time from there, the
    // events due at the very start too.
    std::vector<double> offsets;
    for (size_t i = 0; i < want.size(); ++i) offsets.push_back(got[i].seconds - want[i].seconds);
    std::vector<double> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    const double start = sorted[sorted.size() / 2];
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].message, want[i].message);
        EXPECT_NEAR(offsets[i], start, kEventTolerance);
    }
    *project = vip;
    *events = want;
}

TEST_F(MidiPlayThroughProgram, TheImportedFilePlaysBesideTheAudioAsMidoReadsItAndBouncesToOneObject) {
    const std::string python = PythonWithMido();
    if (python.empty()) GTEST_SKIP() << "python3-mido is not installed";
    ProjektInfo* vip = nullptr;
    std::vector<Timed> want;
    ASSERT_NO_FATAL_FAILURE(PlayImportedFile(python, 0, 0, &vip, &want));
    ASSERT_NE(vip, nullptr);

    // MIDI Bouncing: one object "MIDI Bounce" holding the same events at the same times.
    Command(35729);
    EXPECT_EQ(h.UnansweredModals(), 0);
    std::vector<PlayListEntry*> midi;
    for (SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT && o->ple_Source && (o->ple_Source->pi_SampleFlags & SF_MIDI))
                midi.push_back(o);
    ASSERT_EQ(midi.size(), 1u);
    EXPECT_STREQ(midi[0]->ple_Name, "MIDI Bounce");
    std::vector<Timed> bounced;
    for (int32_t i = 0; i < MidiEventCount(midi[0]->ple_Source); ++i) {
        const MidiEvent& e = MidiEventsOf(midi[0]->ple_Source)[i];
        if (e.me_Status < 0x80 || e.me_Status >= 0xF0) continue;
        bounced.push_back({e.me_Time, uint32_t(e.me_Status) | uint32_t(e.me_Data1) << 8 | uint32_t(e.me_Data2) << 16});
    }
    ASSERT_EQ(bounced.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bounced[i].message, want[i].message);
        EXPECT_NEAR(bounced[i].seconds, want[i].seconds, 0.002);
    }

    // "Metronome active" switches the metronome option of the mode in force: outside a
    // recording the during-playback bit, leaving the while-recording one alone.
    EngineSettings& es = GetEngineSettings();
    es.Flags2 &= ~0x18000000u;
    Command(39824);
    EXPECT_EQ(es.Flags2 & 0x18000000u, 0x10000000u);
    Command(39824);
    EXPECT_EQ(es.Flags2 & 0x18000000u, 0u);
}

// The same file played to the ALSA sequencer's "Midi Through" port and read back through
// its input port; where no sequencer opens (no sound devices) the case is skipped.
struct MidiPlayThroughAlsa : MidiPlayThroughProgram {
    void SetUp() override {
        AppInstanceFixture::SetUp();
        plat::midi::ConfigurePorts(1, true);
        ASSERT_TRUE(plat::audio::SelectOutputBackend("null"));
        ASSERT_TRUE(InitInstance(this->options));
        this->h.Advance(1100);  // the splash window closes
    }
};

TEST_F(MidiPlayThroughAlsa, TheImportedFilePlaysToMidiThroughAndIsReadBack) {
    int32_t in = -1, out = -1;
    for (uint32_t i = 0; i < pm::InDeviceCount(); ++i)
        if (!pm::IsLoopbackIn(i) && pm::InDeviceName(i).find("Midi Through") != std::string::npos) in = int32_t(i);
    for (uint32_t i = 0; i < pm::OutDeviceCount(); ++i)
        if (!pm::IsLoopbackOut(i) && pm::OutDeviceName(i).find("Midi Through") != std::string::npos) out = int32_t(i);
    if (in < 0 || out < 0) GTEST_SKIP() << "the ALSA sequencer does not open here (no \"Midi Through\" port)";
    const std::string python = PythonWithMido();
    if (python.empty()) GTEST_SKIP() << "python3-mido is not installed";
    ProjektInfo* vip = nullptr;
    std::vector<Timed> want;
    ASSERT_NO_FATAL_FAILURE(PlayImportedFile(python, out, in, &vip, &want));
}

}  // namespace midiplaythrough_test

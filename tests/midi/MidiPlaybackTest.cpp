// MIDI playback control over loopback ports on a test clock: previews of an imported
// file compared event by event with the file as midicsv reads it, the chase before a
// later start, refusals without an active engine, switched-off devices, panic, single
// controllers and SysEx, and the MIDI metronome's click block.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "audio/midi/MidiInput.h"
#include "audio/midi/MidiOutLibrary.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "midi/MidiFileImport.h"
#include "midi/MidiJobs.h"
#include "midi/MidiPlayback.h"
#include "engine/memory/Memory.h"
#include "midi/MidiRecord.h"
#include "midi/MidiBounce.h"
#include "midi/ControllerCurves.h"
#include "engine/signal/ChannelMapFields.h"
#include "midi/MidiProject.h"
#include "audio/record/RecordPunch.h"
#include "audio/record/RecordUnits.h"
#include "midi/SmfFixture.h"
#include "platform/midi/Midi.h"
#include "platform/os/files/Path.h"

using namespace smffixture;

namespace midiplayback_test {

namespace pm = plat::midi;

constexpr uint32_t kMutedTrack = 0x1;  // the track flag of a muted track

std::atomic<int64_t> g_clock{0};

struct Arrival {
    uint32_t message;
    int64_t at;
};

struct Recorder {
    pm::MidiIn* in = nullptr;
    std::mutex m;
    std::vector<Arrival> got;
    std::vector<uint8_t> sysEx;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(4 * 256);
    pm::MidiHeader headers[4]{};
    static void Proc(pm::MidiIn*, uint32_t msg, uintptr_t inst, uintptr_t p1, uintptr_t) {
        auto* r = reinterpret_cast<Recorder*>(inst);
        std::lock_guard<std::mutex> g(r->m);
        if (msg == pm::kMimData) r->got.push_back({static_cast<uint32_t>(p1), g_clock.load()});
        if (msg == pm::kMimLongData) {
            auto* h = reinterpret_cast<pm::MidiHeader*>(p1);
            r->sysEx.insert(r->sysEx.end(), h->data, h->data + h->bytesRecorded);
        }
    }
    void Open(uint32_t device) {
        ASSERT_EQ(pm::OpenIn(&in, device, Proc, reinterpret_cast<uintptr_t>(this)), 0);
        for (int i = 0; i < 4; ++i) {
            headers[i].data = buffer.data() + 256 * i;
            headers[i].bufferLength = 256;
            pm::PrepareInHeader(in, &headers[i]);
            pm::AddInBuffer(in, &headers[i]);
        }
        pm::StartIn(in);
    }
    void Close() {
        if (!in) return;
        pm::ResetIn(in);
        for (auto& h : headers) pm::UnprepareInHeader(in, &h);
        pm::CloseIn(in);
        in = nullptr;
    }
    std::vector<Arrival> Take() {
        std::lock_guard<std::mutex> g(m);
        auto v = got;
        got.clear();
        return v;
    }
};

Bytes TempoBytes(uint32_t micros) {
    return {static_cast<uint8_t>(micros >> 16), static_cast<uint8_t>(micros >> 8), static_cast<uint8_t>(micros)};
}

class MidiPlaybackTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CreateGlobalInfo(), 1);
        ResetEngineSettings();
        GetEngineSettings().GlobalMidiPlayDevice = 0;
        AppHooks hooks;
        hooks.showMessageBox = [](const std::string&, uint32_t, uint32_t) { return 1; };
        InstallAppHooks(hooks);
        g_clock = 5000000;
        SetMidiEngineClock([] { return g_clock.load(); });
        MidiPlaybackHooks& h = GetMidiPlaybackHooks();
        h = MidiPlaybackHooks{};
        h.showError = [this](const std::string& t) { errors.push_back(t); };
        h.statusText = [this](const std::string& t) { notes.push_back(t); };
        Ports(2);
    }
    void TearDown() override {
        ReleaseAllHangingNotes();
        CloseAllMidiEngineDevices();
        rec[0].Close();
        rec[1].Close();
        while (ProjektInfo* v = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects)) DeleteProjekt(v);
        while (ProjektInfo* w = HeadOf<ProjektInfo>(&GI->gi_WaveProjects)) DeleteProjekt(w);
        for (int d = 0; d < 4; ++d) SetMidiOutDeviceFlags(d, 0);
        GetMidiPlaybackState() = MidiPlaybackState{};
        GetMidiPlaybackHooks() = MidiPlaybackHooks{};
        UseSystemMidiEngineClock();
        pm::ConfigurePorts(0, false);
        InstallAppHooks(AppHooks());
        FreeGlobalInfo();
    }
    void Ports(int n) {
        rec[0].Close();
        rec[1].Close();
        CloseAllMidiEngineDevices();
        pm::ConfigurePorts(n, false);
        SetMidiEngineClock([] { return g_clock.load(); });
        GetMidiPlaybackState() = MidiPlaybackState{};
        ASSERT_EQ(InitMidi(), 1);
        for (int i = 0; i < n && i < 2; ++i) rec[i].Open(static_cast<uint32_t>(i));
    }
    void Idle() {
        for (uint32_t d = 0; d < pm::OutDeviceCount(); ++d) pm::WaitLoopbackIdle(d);
    }
    // Runs the engine from the clock's start to `ms`, a millisecond a step.
    void RunFor(int64_t ms) {
        const int64_t origin = g_clock - MidiEngineTime();
        RunMidiEngineScheduler();
        Idle();
        while (g_clock < origin + ms * 1000) {
            g_clock += 1000;
            RunMidiEngineScheduler();
            Idle();
        }
    }
    // A format-1 file: a conductor with 120 BPM and a change to 150 BPM at tick 192,
    // then three tracks on channels 1, 2 and 10 with controllers and programs.
    std::string Song() {
        Track conductor, one, two, three;
        conductor.Meta(0, 0x51, TempoBytes(500000)).Meta(192, 0x51, TempoBytes(400000)).End();
        one.Ev(0, {0xC0, 5}).Ev(0, {0xB0, 7, 100}).Ev(0, {0x90, 60, 100}).Ev(96, {0x80, 60, 0})
            .Ev(0, {0xB0, 7, 80}).Ev(200, {0xB0, 10, 30}).Ev(10, {0x90, 62, 90}).Ev(20, {0x80, 62, 0}).End();
        two.Ev(48, {0xC1, 33}).Ev(48, {0x91, 64, 90}).Ev(96, {0x81, 64, 0}).Ev(100, {0xB1, 1, 12}).End();
        three.Ev(300, {0x99, 36, 127}).Ev(24, {0x89, 36, 0}).End();
        const std::string path = dir.File("song.mid");
        WriteBytes(path, SmfBytes(1, 96, {conductor, one, two, three}));
        return path;
    }
    // The file's channel events as midicsv reads them, with their times in ms from
    // the tempo records it lists, in time order (ties: lower track first).
    struct FileEvent {
        int64_t ms;
        uint32_t message;
    };
    std::vector<FileEvent> Reference(const std::string& path) {
        const std::string csv = qortest::Shell("midicsv '" + path + "'");
        std::map<int64_t, int64_t> tempo{{0, 500000}};
        struct Row {
            int track;
            int64_t tick;
            uint32_t message;
        };
        std::vector<Row> rows;
        std::istringstream in(csv);
        std::string line;
        while (std::getline(in, line)) {
            std::vector<std::string> f;
            std::stringstream ls(line);
            std::string x;
            while (std::getline(ls, x, ',')) f.push_back(x.substr(x.find_first_not_of(' ')));
            if (f.size() < 3) continue;
            const int track = std::stoi(f[0]);
            const int64_t tick = std::stoll(f[1]);
            const std::string& type = f[2];
            const auto n = [&](size_t i) { return static_cast<uint32_t>(std::stoul(f[i])); };
            if (type == "Tempo") tempo[tick] = std::stoll(f[3]);
            else if (type == "Note_on_c") rows.push_back({track, tick, (0x90 | n(3)) | n(4) << 8 | n(5) << 16});
            else if (type == "Note_off_c") rows.push_back({track, tick, (0x80 | n(3)) | n(4) << 8 | n(5) << 16});
            else if (type == "Control_c") rows.push_back({track, tick, (0xB0 | n(3)) | n(4) << 8 | n(5) << 16});
            else if (type == "Program_c") rows.push_back({track, tick, (0xC0 | n(3)) | n(4) << 8});
        }
        std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
            return a.tick != b.tick ? a.tick < b.tick : a.track < b.track;
        });
        std::vector<FileEvent> out;
        for (const Row& r : rows) {
            double us = 0;
            int64_t last = 0, micros = 500000;
            for (auto& [t, m] : tempo) {
                if (t >= r.tick) break;
                us += double(t - last) * micros / 96;
                last = t;
                micros = m;
            }
            us += double(r.tick - last) * micros / 96;
            out.push_back({static_cast<int64_t>(us / 1000), r.message});
        }
        return out;
    }
    ProjektInfo* NewVip() {
        ProjektRequest vr = qortest::VirtualProjectRequest("arr.VIP", 2, 100000, 44100, folder.c_str());
        vr.pr_VisibleTracks = 2;  // hidden tracks are silent
        return CreateProjekt(&vr);
    }
    PlayListEntry* AddObject(ProjektInfo* vip, int track, ProjektInfo* source, int32_t start = 0, int32_t end = 1000) {
        PlayListEntry* o = CreatePlayListEntry("test", 1, PLE_OBJECT);
        o->ple_Source = source;
        o->ple_StartZeit = start;
        o->ple_EndZeit = end;
        o->ple_SourceEnd = end - start;
        o->ple_Stretch = 1.0f;
        SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList);
        for (int i = 0; i < track; ++i) t = NextOf(t);
        AddTail(&t->si_ObjectList, &o->node, &t->si_Objects);
        return o;
    }
    // Plays the project from `from` to `to` in buffers of 1024 frames.
    void PlayBuffers(ProjektInfo* vip, int32_t from, int32_t to) {
        for (int32_t p = from; p < to; p += 1024) PlayMidiBuffer(vip, p, 1024);
    }
    qortest::ScratchDir dir;
    std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
    Recorder rec[2];
    std::vector<std::string> errors, notes;
};

TEST_F(MidiPlaybackTest, APreviewFromTheStartPlaysTheFileEventByEventAtItsTimes) {
    if (std::system("command -v midicsv >/dev/null 2>&1") != 0) GTEST_SKIP() << "midicsv is not installed";
    const std::string path = Song();
    std::string problem;
    ProjektInfo* song = ReadMidiFileProject(path, nullptr, nullptr, &problem);
    ASSERT_NE(song, nullptr) << problem;
    ASSERT_EQ(PlayMidiProjectPreview(song, 0, -1), 0);
    EXPECT_TRUE(GetMidiPlaybackState().midiPlaying);
    RunFor(2000);
    const auto want = Reference(path);
    const auto got = rec[0].Take();
    ASSERT_EQ(got.size(), want.size());  // no chase from position 0
    const int64_t origin = got.empty() ? 0 : got[0].at - want[0].ms * 1000;
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].message, want[i].message);
        EXPECT_EQ((got[i].at - origin) / 1000, want[i].ms);
    }
}

TEST_F(MidiPlaybackTest, APreviewFromLaterFirstRestoresEveryControllerAndProgramSeenBefore) {
    if (std::system("command -v midicsv >/dev/null 2>&1") != 0) GTEST_SKIP() << "midicsv is not installed";
    const std::string path = Song();
    ProjektInfo* song = ReadMidiFileProject(path, nullptr, nullptr);
    ASSERT_NE(song, nullptr);
    const int32_t start = 44100 * 6 / 10;  // 600 ms: after tick 96 at 120 BPM, before tick 192
    ASSERT_EQ(PlayMidiProjectPreview(song, start, 0), 0);
    RunFor(2000);
    const auto got = rec[0].Take();
    // Chase in channel and controller order at once: channel 1 volume 80, then the
    // programs of channels 1 and 2.
    const std::vector<uint32_t> chase = {0xB0 | 7 << 8 | 80 << 16, 0xC0 | 5 << 8, 0xC1 | 33 << 8};
    ASSERT_GE(got.size(), chase.size());
    const int64_t origin = got[0].at;
    for (size_t i = 0; i < chase.size(); ++i) {
        EXPECT_EQ(got[i].message, chase[i]);
        EXPECT_EQ(got[i].at, origin);
    }
    std::vector<FileEvent> later;
    for (const FileEvent& e : Reference(path))
        if (e.ms >= 600) later.push_back({e.ms - 600, e.message});
    ASSERT_EQ(got.size(), chase.size() + later.size());
    for (size_t i = 0; i < later.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[chase.size() + i].message, later[i].message);
        EXPECT_NEAR(static_cast<double>((got[chase.size() + i].at - origin) / 1000), static_cast<double>(later[i].ms), 1.0);
    }
}

// A project whose only MIDI is a track's controllers (an active controller curve, or
// controllers sent on without an instrument) needs the MIDI engine, whatever output the
// track names: with the engine switched off its playback is refused with the message.
TEST_F(MidiPlaybackTest, ATrackThatOnlyPlaysControllersNeedsTheEngine) {
    Ports(1);
    for (const bool curve : {true, false}) {
        SCOPED_TRACE(curve ? "active controller curve" : "controllers sent on");
        errors.clear();
        GetMidiPlaybackState().engineInactive = true;
        ProjektInfo* vip = NewVip();
        SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList);
        ASSERT_NE(t, nullptr);
        t->si_MidiSettings[1] = -1;  // no output device of its own
        if (curve) {
            t->si_Curves[2].tc_Controller = 7;
            t->si_Curves[2].tc_ControllerSettings[0] = 1;
            t->si_Curves[2].tc_Flags = TC_ON | TC_ACTIVE;
        } else {
            t->si_MidiSettings[kTrackMidiFlags] |= TMF_CONTROLLERS;
        }
        EXPECT_EQ(PrepareMidiPlayback(vip, 0), 0);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], "The MIDI Engine is not active.\nActivate MIDI in the MIDI Option Dialog.");
    }
    GetMidiPlaybackState().engineInactive = false;
}

TEST_F(MidiPlaybackTest, WithoutPortsTheEngineIsInactiveAndMidiOnlyPlaybackIsRefused) {
    Ports(0);
    EXPECT_TRUE(GetMidiPlaybackState().engineInactive);
    // The refusal needs an output to be listed: one loopback port with the engine
    // switched off (as the options dialog does).
    Ports(1);
    GetMidiPlaybackState().engineInactive = true;
    ProjektInfo* song = ReadMidiFileProject(Song(), nullptr, nullptr);
    ASSERT_NE(song, nullptr);
    ProjektRequest wr = qortest::VirtualProjectRequest("audio.VIP", 1, 1000, 44100, folder.c_str());
    ProjektInfo* audio = CreateProjekt(&wr);  // stands for an audio source (no MIDI flag)
    ASSERT_NE(audio, nullptr);
    ProjektInfo* midiOnly = NewVip();
    AddObject(midiOnly, 0, song);
    EXPECT_EQ(PrepareMidiPlayback(midiOnly, 0), 0);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "The MIDI Engine is not active.\nActivate MIDI in the MIDI Option Dialog.");
    ProjektInfo* mixed = NewVip();
    AddObject(mixed, 0, song);
    AddObject(mixed, 1, audio);
    EXPECT_EQ(PrepareMidiPlayback(mixed, 0), 1);
    EXPECT_FALSE(GetMidiPlaybackState().midiPlaying);
    EXPECT_FALSE(IsMidiEngineDeviceOpen(0));
    // The MIDI project itself is refused the same way.
    EXPECT_EQ(PrepareMidiPlayback(song, 0), 0);
    EXPECT_EQ(errors.size(), 2u);
    // Active again: the project's track device opens.
    GetMidiPlaybackState().engineInactive = false;
    EXPECT_EQ(PrepareMidiPlayback(midiOnly, 0), 1);
    EXPECT_TRUE(GetMidiPlaybackState().midiPlaying);
    EXPECT_TRUE(IsMidiEngineDeviceOpen(0));
    EXPECT_EQ(StopMidiPlayback(midiOnly), 1);
    EXPECT_FALSE(IsMidiEngineDeviceOpen(0));
}

TEST_F(MidiPlaybackTest, ADeviceSwitchedOffIsNeverOpened) {
    ProjektInfo* song = ReadMidiFileProject(Song(), nullptr, nullptr);
    ASSERT_NE(song, nullptr);
    SetMidiOutDeviceFlags(0, 1);
    EXPECT_TRUE(IsMidiOutDeviceOff(0));
    EXPECT_EQ(OpenMidiOutForPlay(song, 0, true, false), 0);
    EXPECT_EQ(PlayMidiProjectPreview(song, 0, 0), 0);
    ProjektInfo* vip = NewVip();
    AddObject(vip, 0, song);
    PrepareMidiPlayback(vip, 0);
    EXPECT_FALSE(IsMidiEngineDeviceOpen(0));
    EXPECT_EQ(notes, std::vector<std::string>{"Midi-Device not available !"});
    EXPECT_EQ(GetMidiPlaybackState().statusCode, 21);
    // Out of range: no flags, no effect.
    SetMidiOutDeviceFlags(128, 1);
    EXPECT_EQ(GetMidiOutDeviceFlags(128), 0u);
    EXPECT_EQ(GetMidiOutDeviceFlags(-1), 0u);
}

TEST_F(MidiPlaybackTest, PanicResetsEveryDeviceAndEscStopsBeforeTheNextReset) {
    int steps = 0, begun = 0;
    int escapeAfter = -1, escapeCalls = 0;
    MidiPlaybackHooks& h = GetMidiPlaybackHooks();
    h.progressBegin = [&](const std::string& title, int32_t n) {
        EXPECT_EQ(title, "Reset all MIDI devices...");
        begun = n;
    };
    h.progressStep = [&] { ++steps; };
    h.progressEnd = [] { return 7; };
    h.escapePressed = [&] { return escapeAfter >= 0 && ++escapeCalls > escapeAfter; };
    EXPECT_EQ(MidiPanic(0, -1, 0), 7);
    Idle();
    EXPECT_EQ(begun, 4);
    EXPECT_EQ(steps, 4);
    for (int d = 0; d < 2; ++d) {
        SCOPED_TRACE(d);
        const auto got = rec[d].Take();
        ASSERT_EQ(got.size(), 16u * (128 + 3) + 1);
        size_t k = 0;
        for (uint32_t ch = 0; ch < 16; ++ch) {
            for (uint32_t note = 0; note < 128; ++note)
                EXPECT_EQ(got[k++].message, (0x80 | ch) | note << 8 | (ch == 0 ? 0u : 64u) << 16);
            EXPECT_EQ(got[k++].message, (0xB0 | ch) | 64 << 8);
            EXPECT_EQ(got[k++].message, (0xB0 | ch) | 1 << 8);
            EXPECT_EQ(got[k++].message, (0xE0 | ch) | 64 << 16);
        }
        EXPECT_EQ(got[k].message & 0xFF, 0xFFu);
    }
    EXPECT_FALSE(IsMidiEngineDeviceOpen(0));
    // Esc while device 0 is being reset (the first check clears a pending press):
    // device 0 gets no reset byte and device 1 nothing.
    escapeAfter = 1;
    escapeCalls = 0;
    MidiPanic(0, -1, 0);
    Idle();
    const auto first = rec[0].Take();
    EXPECT_EQ(first.size(), 16u * (128 + 3));
    EXPECT_TRUE(rec[1].Take().empty());
    // A switched-off device is skipped but still advances the progress.
    escapeAfter = -1;
    steps = 0;
    SetMidiOutDeviceFlags(0, 1);
    MidiPanic(0, -1, 0);
    Idle();
    EXPECT_EQ(steps, 4);
    EXPECT_TRUE(rec[0].Take().empty());
    EXPECT_EQ(rec[1].Take().size(), 16u * (128 + 3) + 1);
}

TEST_F(MidiPlaybackTest, SingleControllersAndSysExTemplatesGoOutAtOnce) {
    ASSERT_EQ(initMidiDevice(1, 2), 0);
    EXPECT_EQ(SendMidiControllerOrSysEx(1, 17, 135, 200, nullptr), 1);
    const uint8_t bytes[] = {0xF0, 0x41, 0x00, 0x00, 0x12, 0xF7};
    MidiSysExTemplate nibbles{6, 2, 1, bytes};
    EXPECT_EQ(SendMidiControllerOrSysEx(1, 0, 0, 0x5A, &nibbles), 1);
    MidiSysExTemplate plain{6, 3, 0, bytes};
    EXPECT_EQ(SendMidiControllerOrSysEx(1, 0, 0, 0xC9, &plain), 1);
    EXPECT_EQ(SendMidiControllerOrSysEx(5, 0, 0, 0, nullptr), -1);
    Idle();
    const auto got = rec[1].Take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, 0xB1u | 7 << 8 | 72 << 16);
    std::lock_guard<std::mutex> g(rec[1].m);
    EXPECT_EQ(rec[1].sysEx, (Bytes{0xF0, 0x41, 0x05, 0x0A, 0x12, 0xF7, 0xF0, 0x41, 0x00, 0x49, 0x12, 0xF7}));
}

TEST_F(MidiPlaybackTest, TheMetronomeBlockFollowsTempoMeterAndPosition) {
    struct Case {
        double tempo;
        int32_t numerator;
        int64_t position;
        int32_t preRoll, extra;
        int32_t offset;
    } cases[] = {
        {120, 4, 0, 0, 0, 499999},                   // on a bar line: one beat less 1 µs
        {120, 4, 0, 10104, 0, 499999 - 229115},      // less the pre-roll (10104 samples)
        {120, 4, 0, 0, 441, 499999 - 10000},         // less the extra samples
        {120, 4, 22050, 0, 0, 500000 - 1500000 - 1},  // a beat into the bar
        {100, 3, 44100, 0, 0, 1000000 - 1200000 - 1},  // 1 s into a 1.8 s bar
        {0, 0, 0, 0, 0, 499999},                     // no tempo or meter: 120 in 4/4
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(MetronomeClickOffset(c.tempo, c.numerator, c.position, 44100, c.preRoll, c.extra), c.offset);
    }
    // Through the settings, channel 40 and note 300 are clamped to MIDI's range, and
    // the clicks come every 500000 µs with the accent every fourth.
    EngineSettings& es = GetEngineSettings();
    es.Flags6 |= 0x4;
    es.MetronomDeviceID = 1;
    es.MetronomChannel = 40;
    es.MetronomNote1 = 300;
    es.MetronomNote2 = 42;
    ProjektInfo* vip = NewVip();
    vip->pi_Tempo = 120;
    vip->pi_MeterNumerator = 4;
    SetMetronomeParams(vip, 0, 0);
    StartMetronome(vip);
    RunFor(2100);
    std::vector<Arrival> ons;
    for (const Arrival& a : rec[1].Take())
        if ((a.message & 0xF0) == 0x90) ons.push_back(a);
    ASSERT_EQ(ons.size(), 5u);
    for (size_t k = 0; k < ons.size(); ++k) {
        EXPECT_EQ(ons[k].message & 0xFF, 0x9Fu);
        EXPECT_EQ((ons[k].message >> 8) & 0x7F, k % 4 == 0 ? 127u : 42u);
        EXPECT_EQ(ons[k].at - ons[0].at, static_cast<int64_t>(k) * 500000);
    }
    StopMetronome(true);
    EXPECT_FALSE(MetronomRunning());
}

TEST_F(MidiPlaybackTest, PlaybackBuffersSendTheObjectsEventsAtTheirPlaceInTheArrangement) {
    if (std::system("command -v midicsv >/dev/null 2>&1") != 0) GTEST_SKIP() << "midicsv is not installed";
    const std::string path = Song();
    ProjektInfo* vip = NewVip();
    ProjektInfo* song = ReadMidiFileProject(path, vip, nullptr);
    ASSERT_NE(song, nullptr);
    AddObject(vip, 0, song, 22050, 22050 + 2 * 44100);  // from 0.5 s
    ASSERT_EQ(PrepareMidiPlayback(vip, 0), 1);
    ASSERT_TRUE(GetMidiPlaybackState().midiPlaying);
    SetMidiPlayStart(vip, 0);
    ASSERT_EQ(StartMidiClock(vip), 1);
    PlayBuffers(vip, 0, 3 * 44100);
    RunFor(3000);
    const auto want = Reference(path);
    const auto got = rec[0].Take();
    ASSERT_EQ(got.size(), want.size());
    const int64_t origin = g_clock - MidiEngineTime();
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].message, want[i].message);
        EXPECT_NEAR(static_cast<double>((got[i].at - origin) / 1000), static_cast<double>(want[i].ms + 500), 1.0);
    }
}

TEST_F(MidiPlaybackTest, AStartInsideAnObjectSendsItsStateThenOnlyTheWindowsEvents) {
    if (std::system("command -v midicsv >/dev/null 2>&1") != 0) GTEST_SKIP() << "midicsv is not installed";
    const std::string path = Song();
    ProjektInfo* vip = NewVip();
    ProjektInfo* song = ReadMidiFileProject(path, vip, nullptr);
    ASSERT_NE(song, nullptr);
    AddObject(vip, 0, song, 0, 2 * 44100);
    ASSERT_EQ(PrepareMidiPlayback(vip, 0), 1);
    const int32_t start = 44100 * 6 / 10;  // 600 ms into the object
    SetMidiPlayStart(vip, start);
    ASSERT_EQ(StartMidiClock(vip), 1);
    PlayBuffers(vip, start, 2 * 44100);
    RunFor(2000);
    const auto got = rec[0].Take();
    const std::vector<uint32_t> chase = {0xC0 | 5 << 8, 0xB0 | 7 << 8 | 80 << 16, 0xC1 | 33 << 8};
    std::vector<FileEvent> later;
    for (const FileEvent& e : Reference(path))
        if (e.ms >= 600) later.push_back(e);
    ASSERT_EQ(got.size(), chase.size() + later.size());
    for (size_t i = 0; i < chase.size(); ++i) EXPECT_EQ(got[i].message, chase[i]);
    for (size_t i = 0; i < later.size(); ++i) EXPECT_EQ(got[chase.size() + i].message, later[i].message);
}

TEST_F(MidiPlaybackTest, ALoopShorterThanTheWindowPlaysEveryPassAndReleasesAtEachLoopEnd) {
    // 120 BPM, 96 ticks a quarter: note 60 held from 0, note 64 from 125 ms to 187 ms;
    // the object loops the first 250 ms of the source for one second.
    Track conductor, one;
    conductor.Meta(0, 0x51, TempoBytes(500000)).End();
    one.Ev(0, {0x90, 60, 100}).Ev(24, {0x90, 64, 90}).Ev(12, {0x80, 64, 0}).Ev(300, {0x80, 60, 0}).End();
    const std::string path = dir.File("loop.mid");
    WriteBytes(path, SmfBytes(1, 96, {conductor, one}));
    ProjektInfo* vip = NewVip();
    ProjektInfo* song = ReadMidiFileProject(path, vip, nullptr);
    ASSERT_NE(song, nullptr);
    PlayListEntry* o = AddObject(vip, 0, song, 0, 44100);
    o->ple_Flags |= PLE_LOOP;
    ple_LoopStart(o) = 0;
    ple_LoopEnd(o) = 11025;
    ASSERT_EQ(PrepareMidiPlayback(vip, 0), 1);
    SetMidiPlayStart(vip, 0);
    ASSERT_EQ(StartMidiClock(vip), 1);
    PlayMidiBuffer(vip, 0, 44100);  // one window holds all four passes
    PlayMidiBuffer(vip, 44100, 44100);
    RunFor(2100);
    const auto got = rec[0].Take();
    std::vector<std::pair<int64_t, uint32_t>> want;
    for (int64_t k = 0; k < 4; ++k) {
        want.push_back({250 * k, 0x90 | 60 << 8 | 100 << 16});
        want.push_back({250 * k + 125, 0x90 | 64 << 8 | 90 << 16});
        want.push_back({250 * k + 187, 0x80 | 64 << 8});
        want.push_back({250 * k + 250, 0x80 | 60 << 8});  // released at the loop end
    }
    ASSERT_EQ(got.size(), want.size());
    const int64_t origin = g_clock - MidiEngineTime();
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].message, want[i].second);
        EXPECT_EQ((got[i].at - origin) / 1000, want[i].first);
    }
}

// The played range wraps back to its start: the note still sounding ends where the
// last block ended, ahead of the same note struck again at the range start, and the
// console's MIDI-out light shows the batch.
TEST_F(MidiPlaybackTest, ARangeWrappingToItsStartEndsTheSoundingNotesBeforeItPlaysAgain) {
    Track conductor, one;
    conductor.Meta(0, 0x51, TempoBytes(500000)).End();
    one.Ev(0, {0x90, 60, 100}).Ev(400, {0x80, 60, 0}).End();  // held for 2.08 s
    const std::string path = dir.File("held.mid");
    WriteBytes(path, SmfBytes(1, 96, {conductor, one}));
    ProjektInfo* vip = NewVip();
    ProjektInfo* song = ReadMidiFileProject(path, vip, nullptr);
    ASSERT_NE(song, nullptr);
    AddObject(vip, 0, song, 0, 3 * 44100);
    std::vector<int32_t> lights;
    GetMidiLayerServices().flashLight = [&lights](int32_t light) { lights.push_back(light); };
    ASSERT_EQ(PrepareMidiPlayback(vip, 0), 1);
    SetMidiPlayStart(vip, 0);
    ASSERT_EQ(StartMidiClock(vip), 1);
    constexpr int32_t kRangeEnd = 22 * 1024;
    PlayBuffers(vip, 0, kRangeEnd);
    lights.clear();
    PlayMidiBuffer(vip, 0, 1024);  // the range starts again
    GetMidiLayerServices().flashLight = nullptr;
    EXPECT_EQ(std::count(lights.begin(), lights.end(), 3), 1);
    RunFor(1000);
    const auto got = rec[0].Take();
    const int64_t wrapMs = static_cast<int64_t>(std::floor(kRangeEnd * 1000.0 / 44100));
    const std::vector<std::pair<int64_t, uint32_t>> want = {
        {0, 0x90 | 60 << 8 | 100 << 16}, {wrapMs, 0x80 | 60 << 8}, {wrapMs, 0x90 | 60 << 8 | 100 << 16}};
    ASSERT_EQ(got.size(), want.size());
    const int64_t origin = g_clock - MidiEngineTime();
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].message, want[i].second);
        EXPECT_NEAR(static_cast<double>((got[i].at - origin) / 1000), static_cast<double>(want[i].first), 1.0);
    }
    // A device the system no longer has is sent nothing.
    SampleInfo* track = HeadOf<SampleInfo>(&vip->pi_TrackList);
    CountTrackNote(track, 0, 61, true);
    EXPECT_EQ(ReleaseHangingNotes(track, 0, 7, 0xFFFF), 0);
}

TEST_F(MidiPlaybackTest, TheChannelMapTheTracksTranspositionAndMuteShapeTheJobs) {
    // 120 BPM, 96 ticks a quarter: a note on channel 1, a controller on channel 2, a
    // note on channel 3, each half a quarter apart.
    Track conductor, one;
    conductor.Meta(0, 0x51, TempoBytes(500000)).End();
    one.Ev(0, {0x90, 60, 100}).Ev(48, {0x80, 60, 0}).Ev(48, {0xB1, 7, 90}).Ev(48, {0x92, 70, 80}).Ev(48, {0x82, 70, 0}).End();
    const std::string path = dir.File("map.mid");
    WriteBytes(path, SmfBytes(1, 96, {conductor, one}));
    ProjektInfo* vip = NewVip();
    ProjektInfo* song = ReadMidiFileProject(path, vip, nullptr);
    ASSERT_NE(song, nullptr);
    PlayListEntry* o = AddObject(vip, 0, song, 0, 2 * 44100);
    SampleInfo* track = HeadOf<SampleInfo>(&vip->pi_TrackList);
    ObjectChannelMap* map = GetObjectChannelMap(o, 1);
    ASSERT_NE(map, nullptr);
    cm_OutChannel(map, 0) = 5;                    // channel 1 plays on channel 6
    cm_Transpose(map, 0) = 12;                    // an octave up
    cm_SetChannelMask(map, static_cast<uint16_t>(0xFFFF & ~(1u << 2)));  // channel 3 is silent
    cm_Flags(map) |= CM_MUTE_CONTROLLERS;
    track->si_MidiSettings[kTrackTranspose] = -2;
    auto play = [&]() {
        ReleaseAllHangingNotes();
        ASSERT_EQ(PrepareMidiPlayback(vip, 0), 1);
        SetMidiPlayStart(vip, 0);
        ASSERT_EQ(StartMidiClock(vip), 1);
        PlayMidiBuffer(vip, 0, 44100);
        PlayMidiBuffer(vip, 44100, 44100);
        RunFor(2100);
        StopMidiPlayback(vip);
    };
    play();
    std::vector<uint32_t> got;
    for (const Arrival& a : rec[0].Take()) got.push_back(a.message);
    EXPECT_EQ(got, (std::vector<uint32_t>{0x95u | 70u << 8 | 100u << 16, 0x85u | 70u << 8}));
    // The track's volume scales the note-ons: half volume halves them, the lowest gives 1.
    for (const auto& [volume, velocity] : {std::pair<int32_t, uint32_t>{0, 50}, {-32768, 1}}) {
        track->si_MixChannel.mc_Volume = volume;
        play();
        got.clear();
        for (const Arrival& a : rec[0].Take()) got.push_back(a.message);
        ASSERT_EQ(got.size(), 2u) << volume;
        EXPECT_EQ(got[0], 0x95u | 70u << 8 | velocity << 16) << volume;
    }
    track->si_MixChannel.mc_Volume = 32767;
    // A muted track sends nothing; the bypass flag plays the events as they stand.
    track->si_TrackFlags |= kMutedTrack;
    play();
    EXPECT_TRUE(rec[0].Take().empty());
    track->si_TrackFlags &= ~kMutedTrack;
    cm_Flags(map) |= CM_BYPASS;
    track->si_MidiSettings[kTrackTranspose] = 0;
    play();
    got.clear();
    for (const Arrival& a : rec[0].Take()) got.push_back(a.message);
    EXPECT_EQ(got, (std::vector<uint32_t>{0x90u | 60u << 8 | 100u << 16, 0x80u | 60u << 8, 0xB1u | 7u << 8 | 90u << 16,
                                          0x92u | 70u << 8 | 80u << 16, 0x82u | 70u << 8}));
}

// Note-on velocities follow the object's volume and its fades, (p - start) / fade-in
// inside the fade-in and (end - p) / fade-out inside the fade-out; a channel the track
// sets replaces every event's channel, 255 keeps them (as new tracks have it).
TEST_F(MidiPlaybackTest, ObjectVolumeFadesAndTheTracksChannelShapeTheNotes) {
    // 120 BPM, 96 ticks a quarter: note-ons at 0, 500 (channel 3), 1000 and 1500 ms, each
    // 250 ms long, velocity 100.
    Track conductor, one;
    conductor.Meta(0, 0x51, TempoBytes(500000)).End();
    one.Ev(0, {0x90, 60, 100}).Ev(48, {0x80, 60, 0}).Ev(48, {0x92, 62, 100}).Ev(48, {0x82, 62, 0})
        .Ev(48, {0x90, 64, 100}).Ev(48, {0x80, 64, 0}).Ev(48, {0x90, 65, 100}).Ev(48, {0x80, 65, 0}).End();
    const std::string path = dir.File("velocity.mid");
    WriteBytes(path, SmfBytes(1, 96, {conductor, one}));
    ProjektInfo* vip = NewVip();
    ProjektInfo* song = ReadMidiFileProject(path, vip, nullptr);
    ASSERT_NE(song, nullptr);
    PlayListEntry* o = AddObject(vip, 0, song, 0, 2 * 44100);
    SampleInfo* track = HeadOf<SampleInfo>(&vip->pi_TrackList);
    EXPECT_EQ(track->si_MidiSettings[kTrackMidiOutChannel], 255) << "a new track keeps the events' channels";
    struct Case {
        int32_t volume, fadeIn, fadeOut, channel;
        const char* what;
    } cases[] = {
        {0xFFFF, 0, 0, 255, "unchanged"},
        {32767, 0, 0, 255, "half the object's volume"},
        {0xFFFF, 44100, 0, 255, "a fade-in of one second"},
        {0xFFFF, 0, 44100, 255, "a fade-out of one second"},
        {0xFFFF, 0, 0, 3, "the track's channel 4"},
        {0xFFFF, 0, 0, 0, "the track's channel 1"},
    };
    const int32_t onsetMs[4] = {0, 500, 1000, 1500};
    const uint32_t notes[4] = {60, 62, 64, 65}, channels[4] = {0, 2, 0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        o->ple_Word3 = c.volume;
        o->ple_FadeIn = c.fadeIn;
        o->ple_FadeOut = c.fadeOut;
        track->si_MidiSettings[kTrackMidiOutChannel] = c.channel;
        ReleaseAllHangingNotes();
        ASSERT_EQ(PrepareMidiPlayback(vip, 0), 1);
        SetMidiPlayStart(vip, 0);
        ASSERT_EQ(StartMidiClock(vip), 1);
        PlayMidiBuffer(vip, 0, 44100);
        PlayMidiBuffer(vip, 44100, 44100);
        RunFor(2100);
        StopMidiPlayback(vip);
        std::vector<uint32_t> got;
        for (const Arrival& a : rec[0].Take())
            if ((a.message & 0xF0) == 0x90 || (a.message & 0xF0) == 0x80) got.push_back(a.message);
        std::vector<uint32_t> want;
        for (int k = 0; k < 4; ++k) {
            // The formula, in samples from the object's start and to its end.
            const double p = onsetMs[k] * 44.1, end = 2 * 44100.0;
            double v = 100;
            if (c.volume != 0xFFFF) v = v * c.volume / 65535.0;
            if (c.fadeIn > 0 && p < c.fadeIn) v = v * p / c.fadeIn;
            if (c.fadeOut > 0 && end - p < c.fadeOut) v = v * (end - p) / c.fadeOut;
            const uint32_t velocity = static_cast<uint32_t>(std::clamp(static_cast<int>(v + 0.499), 1, 127));
            const uint32_t ch = c.channel <= 15 ? static_cast<uint32_t>(c.channel) : channels[k];
            want.push_back(0x90u | ch | notes[k] << 8 | velocity << 16);
            want.push_back(0x80u | ch | notes[k] << 8);
        }
        EXPECT_EQ(got, want);
    }
    DeleteProjekt(vip);
}

// An object overlapped by the next object on its track stops where that one starts: its
// sounding note ends there and its later notes do not play; with the next object's
// flag 0x100 it plays to its own end.
TEST_F(MidiPlaybackTest, AnObjectEndsWhereTheNextObjectStarts) {
    // 120 BPM, 96 ticks a quarter: note 60 from 1000 ms to 1250 ms, note 62 from 1500 ms.
    Track conductor, one;
    conductor.Meta(0, 0x51, TempoBytes(500000)).End();
    one.Ev(192, {0x90, 60, 100}).Ev(48, {0x80, 60, 0}).Ev(48, {0x90, 62, 100}).Ev(48, {0x80, 62, 0}).End();
    const std::string path = dir.File("overlap.mid");
    WriteBytes(path, SmfBytes(1, 96, {conductor, one}));
    Track silent;
    silent.Ev(0, {0xB5, 10, 64}).End();
    const std::string quiet = dir.File("quiet.mid");
    WriteBytes(quiet, SmfBytes(0, 96, {silent}));
    for (const bool keepOverlap : {false, true}) {
        SCOPED_TRACE(keepOverlap);
        ProjektInfo* vip = NewVip();
        ProjektInfo* song = ReadMidiFileProject(path, vip, nullptr);
        ProjektInfo* other = ReadMidiFileProject(quiet, vip, nullptr);
        ASSERT_NE(song, nullptr);
        ASSERT_NE(other, nullptr);
        AddObject(vip, 0, song, 0, 2 * 44100);
        PlayListEntry* next = AddObject(vip, 0, other, 52920, 3 * 44100);  // from 1.2 s
        if (keepOverlap) next->ple_Flags |= 0x100;
        ReleaseAllHangingNotes();
        ASSERT_EQ(PrepareMidiPlayback(vip, 0), 1);
        SetMidiPlayStart(vip, 0);
        ASSERT_EQ(StartMidiClock(vip), 1);
        PlayMidiBuffer(vip, 0, 44100);
        PlayMidiBuffer(vip, 44100, 44100);
        RunFor(2100);
        StopMidiPlayback(vip);
        std::vector<uint32_t> got;
        std::vector<double> ms;
        int64_t first = -1;
        for (const Arrival& a : rec[0].Take()) {
            if ((a.message & 0xF0) != 0x90 && (a.message & 0xF0) != 0x80) continue;
            if (first < 0) first = a.at;
            got.push_back(a.message);
            ms.push_back((a.at - first) / 1000.0);
        }
        const uint32_t on60 = 0x90 | 60 << 8 | 100 << 16, off60 = 0x80 | 60 << 8;
        const uint32_t on62 = 0x90 | 62 << 8 | 100 << 16, off62 = 0x80 | 62 << 8;
        const std::vector<uint32_t> want = keepOverlap ? std::vector<uint32_t>{on60, off60, on62, off62}
                                                       : std::vector<uint32_t>{on60, off60};
        const std::vector<double> wantMs = keepOverlap ? std::vector<double>{0, 250, 500, 750} : std::vector<double>{0, 200};
        ASSERT_EQ(got, want);
        for (size_t k = 0; k < ms.size(); ++k) EXPECT_NEAR(ms[k], wantMs[k], 2.0) << k;
        DeleteProjekt(vip);
    }
}

TEST_F(MidiPlaybackTest, QuantizeMovesANoteOnAndItsNoteOffAlike) {
    // 120 BPM, 96 ticks a quarter: note 60 from 104 ms to 312.5 ms; a controller at
    // 510 ms; note 62 on channel 2 from 521 ms to 573 ms.
    Track conductor, one;
    conductor.Meta(0, 0x51, TempoBytes(500000)).End();
    one.Ev(20, {0x90, 60, 127}).Ev(40, {0x80, 60, 0}).Ev(38, {0xB0, 7, 90}).Ev(2, {0x91, 62, 90})
        .Ev(10, {0x81, 62, 0}).End();
    const std::string path = dir.File("quantize.mid");
    WriteBytes(path, SmfBytes(1, 96, {conductor, one}));
    ProjektInfo* vip = NewVip();
    vip->pi_Tempo = 120.0;
    vip->pi_MeterNumerator = 4;
    ProjektInfo* song = ReadMidiFileProject(path, vip, nullptr);
    ASSERT_NE(song, nullptr);
    // (Velocity 127 on a track at unity volume stays 127.)
    const uint32_t on60 = 0x90 | 60 << 8 | 127 << 16, off60 = 0x80 | 60 << 8, cc = 0xB0 | 7 << 8 | 90 << 16,
                   on62 = 0x91 | 62 << 8 | 90 << 16, off62 = 0x81 | 62 << 8;
    // 16 steps a bar: a grid of 125 ms. A note-on moves to its nearest grid point (note
    // 62 before the controller), its note-off by the same (whole) milliseconds.
    struct Case {
        int32_t start;
        bool relative;
        std::vector<std::pair<int64_t, uint32_t>> want;
    } cases[] = {
        {0, false, {{125, on60}, {333, off60}, {500, on62}, {510, cc}, {551, off62}}},
        // From 100 ms on: the grid counts from the project start ...
        {4410, false, {{250, on60}, {458, off60}, {610, cc}, {625, on62}, {676, off62}}},
        // ... or from the object's zero point.
        {4410, true, {{225, on60}, {433, off60}, {600, on62}, {610, cc}, {651, off62}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start + (c.relative ? 1 : 0));
        PlayListEntry* o = AddObject(vip, 0, song, c.start, c.start + 44100);
        ObjectChannelMap* map = GetObjectChannelMap(o, 1);
        ASSERT_NE(map, nullptr);
        cm_Quantize(map) = 16;
        if (c.relative) cm_Flags(map) |= CM_RELATIVE;
        ReleaseAllHangingNotes();
        ASSERT_EQ(PrepareMidiPlayback(vip, 0), 1);
        SetMidiPlayStart(vip, 0);
        ASSERT_EQ(StartMidiClock(vip), 1);
        PlayBuffers(vip, 0, 44100 + c.start);
        RunFor(1200);
        const int64_t origin = g_clock - MidiEngineTime();
        std::vector<std::pair<int64_t, uint32_t>> got;
        for (const Arrival& a : rec[0].Take()) got.push_back({(a.at - origin) / 1000, a.message});
        StopMidiPlayback(vip);
        rec[0].Take();
        EXPECT_EQ(got, c.want);
        SampleInfo* track = HeadOf<SampleInfo>(&vip->pi_TrackList);
        RemoveNode(&o->node, &track->si_Objects);
        FreePlayListEntry(o);
    }
}

// The events of a bounced MIDI project as (ms, message) pairs.
std::vector<std::pair<int64_t, uint32_t>> BouncedEvents(ProjektInfo* p) {
    std::vector<std::pair<int64_t, uint32_t>> out;
    for (int32_t i = 0; p && i < MidiEventCount(p); ++i) {
        const MidiEvent& e = MidiEventsOf(p)[i];
        if (e.me_Status < 0x80 || e.me_Status >= 0xF0) continue;  // tempo and meta records
        out.push_back({std::llround(e.me_Time * 1000.0), uint32_t(e.me_Status) | uint32_t(e.me_Data1) << 8 | uint32_t(e.me_Data2) << 16});
    }
    return out;
}

TEST_F(MidiPlaybackTest, ABounceUnrollsALoopWithNoteOffsAtEachLoopEnd) {
    // Note 60 held from 0 past the loop end, note 64 from 125 ms to 187 ms; the object
    // loops the first 250 ms of the source twice. No output device is needed.
    Track conductor, one;
    conductor.Meta(0, 0x51, TempoBytes(500000)).End();
    one.Ev(0, {0x90, 60, 100}).Ev(24, {0x90, 64, 90}).Ev(12, {0x80, 64, 0}).Ev(300, {0x80, 60, 0}).End();
    const std::string path = dir.File("loop.mid");
    WriteBytes(path, SmfBytes(1, 96, {conductor, one}));
    ProjektInfo* vip = NewVip();
    ProjektInfo* song = ReadMidiFileProject(path, vip, nullptr);
    ASSERT_NE(song, nullptr);
    HeadOf<SampleInfo>(&vip->pi_TrackList)->si_MidiSettings[kTrackMidiOut] = -1;
    PlayListEntry* o = AddObject(vip, 0, song, 0, 22050);
    o->ple_Flags |= PLE_LOOP;
    ple_LoopStart(o) = 0;
    ple_LoopEnd(o) = 11025;
    int32_t dropped = -1;
    ProjektInfo* p = BounceMidiRange(vip, -1, 0, 22050, true, nullptr, &dropped);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(dropped, 0);
    std::vector<std::pair<int64_t, uint32_t>> want;
    for (int64_t k = 0; k < 2; ++k) {
        want.push_back({250 * k, 0x90 | 60 << 8 | 100 << 16});
        want.push_back({250 * k + 125, 0x90 | 64 << 8 | 90 << 16});
        want.push_back({250 * k + 187, 0x80 | 64 << 8});
        want.push_back({250 * k + 250, 0x80 | 60 << 8});  // released at the loop end
    }
    EXPECT_EQ(BouncedEvents(p), want);
    // Nothing reached the engine.
    RunFor(600);
    EXPECT_TRUE(rec[0].Take().empty());
}

TEST_F(MidiPlaybackTest, ABouncedEventGetsAllItsTimeFieldsOnTheArrangementsTempo) {
    // The arrangement runs at 90 BPM; the bounce stores each event with whole seconds,
    // milliseconds, seconds, bars and quarters of its time from the bounce start.
    Track conductor, one;
    conductor.Meta(0, 0x51, TempoBytes(500000)).End();
    one.Ev(0, {0x90, 60, 100}).Ev(48, {0x80, 60, 0}).Ev(96, {0x90, 62, 90}).Ev(96, {0x80, 62, 0}).End();
    const std::string path = dir.File("timed.mid");
    WriteBytes(path, SmfBytes(1, 96, {conductor, one}));
    ProjektInfo* vip = NewVip();
    vip->pi_Tempo = 90.0;
    vip->pi_MeterNumerator = 3;
    vip->pi_MeterDenominator = 4;
    ProjektInfo* song = ReadMidiFileProject(path, vip, nullptr);
    ASSERT_NE(song, nullptr);
    HeadOf<SampleInfo>(&vip->pi_TrackList)->si_MidiSettings[kTrackMidiOut] = -1;
    AddObject(vip, 0, song, 4410, 4410 + 88200);
    ProjektInfo* p = BounceMidiRange(vip, -1, 0, 88200, true, nullptr, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->pi_Tempo, 90.0);
    ASSERT_GT(p->pi_MeterNumerator, 0);
    // The source plays at its own 120 BPM: 0, 250, 750 and 1250 ms after the object's start.
    const double want[] = {0.1, 0.35, 0.85, 1.35};
    int seen = 0;
    for (int32_t i = 0; i < MidiEventCount(p); ++i) {
        const MidiEvent& e = MidiEventsOf(p)[i];
        if (e.me_Status < 0x80 || e.me_Status >= 0xF0) continue;
        ASSERT_LT(seen, 4);
        const double t = want[seen++];
        EXPECT_NEAR(e.me_Time, t, 1e-9);
        EXPECT_EQ(e.me_Seconds, static_cast<uint16_t>(t));
        EXPECT_EQ(e.me_Milliseconds, static_cast<uint16_t>(std::trunc(e.me_Time * 1000 - std::trunc(e.me_Time) * 1000)));
        EXPECT_EQ(e.me_Zero, 0);
        const double quarters = t * 90.0 / 60.0;  // quarter notes at 90 BPM
        EXPECT_NEAR(e.me_Quarters, quarters, 1e-6);
        // Bars on the new project's own meter (it takes the arrangement's tempo, not its meter).
        EXPECT_NEAR(e.me_Measures, quarters * p->pi_MeterDenominator / (4.0 * p->pi_MeterNumerator), 1e-6);
    }
    EXPECT_EQ(seen, 4);
}

TEST_F(MidiPlaybackTest, ATrimmedBounceEndsItsNotesBeforeTheEndAndDropsOrphans) {
    // An orphan note-off at 0, a note from 100 ms sounding past the end (1 s), a note
    // starting 3 ms before the end, a complete note.
    Track conductor, one;
    conductor.Meta(0, 0x51, TempoBytes(500000)).End();
    // 480 ticks a quarter: 100 ms, 200 ms, 250 ms and 996.875 ms.
    one.Ev(0, {0x80, 50, 0}).Ev(96, {0x90, 60, 100}).Ev(96, {0x90, 62, 90}).Ev(48, {0x80, 62, 0})
        .Ev(717, {0x90, 64, 80}).End();
    const std::string path = dir.File("trim.mid");
    WriteBytes(path, SmfBytes(1, 480, {conductor, one}));
    ProjektInfo* vip = NewVip();
    ProjektInfo* song = ReadMidiFileProject(path, vip, nullptr);
    ASSERT_NE(song, nullptr);
    PlayListEntry* o = AddObject(vip, 0, song, 0, 44100);
    TrimBouncedMidiObject(o);
    const auto got = BouncedEvents(song);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].second, 0x90u | 60u << 8 | 100u << 16);
    EXPECT_EQ(got[1].second, 0x90u | 62u << 8 | 90u << 16);
    EXPECT_EQ(got[2].second, 0x80u | 62u << 8);
    EXPECT_EQ(got[3], (std::pair<int64_t, uint32_t>{998, 0x80u | 60u << 8 | 64u << 16}));
}

TEST_F(MidiPlaybackTest, BouncingAllMidiLeavesAMutedTracksObjectsAndCountsDroppedEvents) {
    Track conductor, one, two;
    conductor.Meta(0, 0x51, TempoBytes(500000)).End();
    one.Ev(0, {0x90, 60, 100}).Ev(96, {0x80, 60, 0}).End();
    two.Ev(0, {0x91, 70, 100}).Ev(96, {0x81, 70, 0}).End();
    WriteBytes(dir.File("a.mid"), SmfBytes(1, 96, {conductor, one}));
    WriteBytes(dir.File("b.mid"), SmfBytes(1, 96, {conductor, two}));
    ProjektInfo* vip = NewVip();
    ProjektInfo* a = ReadMidiFileProject(dir.File("a.mid"), vip, nullptr);
    ProjektInfo* b = ReadMidiFileProject(dir.File("b.mid"), vip, nullptr);
    ASSERT_TRUE(a && b);
    AddObject(vip, 0, a, 0, 44100);
    PlayListEntry* kept = AddObject(vip, 1, b, 0, 44100);
    SampleInfo* second = NextOf(HeadOf<SampleInfo>(&vip->pi_TrackList));
    second->si_TrackFlags |= kMutedTrack;
    MidiRecordHooks& h = GetMidiRecordHooks();
    h.insertObject = [this](ProjektInfo* v, ProjektInfo* take, int32_t at, int32_t track, const char* name) {
        PlayListEntry* o = AddObject(v, track, take, at, at + take->pi_RangeInfo.ri_Right);
        SetObjectName(o, name);
        return o;
    };
    std::vector<PlayListEntry*> deleted;
    ProjektInfo* p = BounceAllMidi(vip, true, 0, [&](SampleInfo* t, PlayListEntry* o) {
        deleted.push_back(o);
        RemoveNode(&o->node, &t->si_Objects);
        FreePlayListEntry(o);
    });
    h.insertObject = nullptr;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(deleted.size(), 1u);
    EXPECT_EQ(BouncedEvents(p), (std::vector<std::pair<int64_t, uint32_t>>{{0, 0x90u | 60u << 8 | 100u << 16},
                                                                          {500, 0x80u | 60u << 8}}));
    PlayListEntry* first = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&vip->pi_TrackList)->si_ObjectList);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->ple_Name, "MIDI Bounce");
    EXPECT_EQ(first->ple_Source, p);
    EXPECT_EQ(HeadOf<PlayListEntry>(&second->si_ObjectList), kept);

    // A source of more events than a bounce keeps: the rest is counted.
    ProjektInfo* many = CreateMidiProject(vip, 44100, "many");
    ASSERT_NE(many, nullptr);
    const int32_t n = kMaxBounceEvents + 5;
    auto* arr = static_cast<uint8_t*>(MyGlobalAlloc(int64_t(n) * kMidiEventBytes, kMidiEventMemory));
    ASSERT_NE(arr, nullptr);
    auto* ev = reinterpret_cast<MidiEvent*>(arr);
    for (int32_t i = 0; i < n; ++i) {
        ev[i] = MidiEvent{};
        ev[i].me_Status = 0xB2;
        ev[i].me_Data1 = 1;
        ev[i].me_Data2 = static_cast<uint8_t>(i & 127);
        SetMidiEventSeconds(&ev[i], i * 0.9 / n);
        ev[i].me_Time = i * 0.9 / n;
    }
    many->pi_MidiEvents = arr;
    many->pi_MidiEventBytes = n * kMidiEventBytes;
    AddObject(vip, 0, many, 0, 44100);
    int32_t dropped = 0;
    ProjektInfo* full = BounceMidiRange(vip, 0, 0, 44100, true, nullptr, &dropped);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(MidiEventCount(full), kMaxBounceEvents);
    EXPECT_GE(dropped, 5);
    EXPECT_EQ(LastMidiBounceDropped(), dropped);
}

TEST_F(MidiPlaybackTest, HangingNotesGetOneNoteOffPerStartAndHeldSustainIsReleased) {
    ProjektInfo* vip = NewVip();
    SampleInfo* track = HeadOf<SampleInfo>(&vip->pi_TrackList);
    struct Case {
        int channel, note, starts, ends;
        int32_t noteOffs;
    } cases[] = {{0, 60, 3, 0, 3}, {1, 61, 3, 1, 2}, {2, 62, 70, 0, 64}, {3, 63, 1, 1, 0}};
    for (const Case& c : cases) {
        for (int k = 0; k < c.starts; ++k) CountTrackNote(track, c.channel, c.note, true);
        for (int k = 0; k < c.ends; ++k) CountTrackNote(track, c.channel, c.note, false);
        EXPECT_EQ(TrackNoteCount(track, c.channel, c.note), c.noteOffs);
    }
    SetTrackSustain(track, 4, true);
    ASSERT_EQ(initMidiDevice(0, 0), 0);
    MidiTimerBlock block;
    startMidiTimer(&block);
    EXPECT_EQ(ReleaseHangingNotes(track, 0, 0, 0xFFFF), 3 + 2 + 64 + 1);
    RunFor(1);
    std::map<uint32_t, int> count;
    for (const Arrival& a : rec[0].Take()) ++count[a.message];
    EXPECT_EQ(count[0x80 | 60 << 8], 3);
    EXPECT_EQ(count[0x81 | 61 << 8], 2);
    EXPECT_EQ(count[0x82 | 62 << 8], 64);
    EXPECT_EQ(count[0xB4 | 64 << 8], 1);
    EXPECT_EQ(count.size(), 4u);
    EXPECT_EQ(TrackNoteCount(track, 0, 60), 0);
    EXPECT_EQ(ReleaseHangingNotes(track, 0, 0, 0xFFFF), 0);
}

// Stopping playback asks the instrument of each track that plays one to switch all its
// notes off (its counted notes are not sent to a device); with no device open only the
// instruments that took part, and a device track's counts stay.
TEST_F(MidiPlaybackTest, StoppingAsksInstrumentsToSwitchTheirNotesOff) {
    ProjektInfo* vip = NewVip();
    SampleInfo* instrumentTrack = HeadOf<SampleInfo>(&vip->pi_TrackList);
    SampleInfo* deviceTrack = NextOf(instrumentTrack);
    MidiPlaybackHooks& hooks = GetMidiPlaybackHooks();
    const MidiPlaybackHooks saved = hooks;
    std::vector<SampleInfo*> asked;
    hooks.trackPlaysInstrument = [&](SampleInfo* t) { return t == instrumentTrack; };
    hooks.instrumentAllNotesOff = [&](ProjektInfo* pi, SampleInfo* t) {
        EXPECT_EQ(pi, vip);
        asked.push_back(t);
    };
    // With no device playing, only an instrument that took part is asked and only its
    // track's notes are released; the device track's count is left as it was.
    for (const bool involved : {false, true}) {
        SCOPED_TRACE(involved);
        asked.clear();
        CountTrackNote(instrumentTrack, 0, 60, true);
        CountTrackNote(deviceTrack, 0, 64, true);
        GetMidiPlaybackState().midiPlaying = false;
        GetMidiPlaybackState().instrumentInvolved = involved;
        StopMidiPlayback(vip);
        ASSERT_EQ(asked.size(), involved ? 1u : 0u);
        if (involved) EXPECT_EQ(asked[0], instrumentTrack);
        EXPECT_EQ(TrackNoteCount(instrumentTrack, 0, 60), involved ? 0 : 1);
        EXPECT_EQ(TrackNoteCount(deviceTrack, 0, 64), involved ? 2 : 1);
    }
    GetMidiPlaybackState().instrumentInvolved = false;
    hooks = saved;
    ReleaseAllHangingNotes();
    DeleteProjekt(vip);
}

// More events in one window than the device's queue holds: every job the engine refuses
// is reported as it is refused, the events that fit still go out, generation goes on,
// and the next playback counts from 0.
TEST_F(MidiPlaybackTest, EveryJobTheEngineRefusesIsReportedAndGenerationGoesOn) {
    const int notes = 10000;  // 10000 note-ons due at 99 ms, more than one queue holds
    Track conductor, one;
    conductor.Meta(0, 0x51, TempoBytes(500000)).End();
    one.Ev(19, {0x90, 60, 100});  // 19 ticks of 96 at 120 BPM: 99 ms
    for (int i = 1; i < notes; ++i) one.Ev(0, {0x90, uint8_t(60 + i % 12), 100});
    for (int i = 0; i < notes; ++i) one.Ev(i == 0 ? 960 : 0, {0x80, uint8_t(60 + i % 12), 0});  // 5 s on
    one.End();
    const std::string path = dir.File("dense.mid");
    WriteBytes(path, SmfBytes(1, 96, {conductor, one}));
    ProjektInfo* vip = NewVip();
    ProjektInfo* song = ReadMidiFileProject(path, vip, nullptr);
    ASSERT_NE(song, nullptr);
    ASSERT_EQ(MidiEventCount(song), 2 * notes);
    AddObject(vip, 0, song, 0, 44100 * 8);
    std::vector<int32_t> reports;
    GetMidiPlaybackHooks().reportOverload = [&](int32_t n) { reports.push_back(n); };
    ReleaseAllHangingNotes();
    ASSERT_EQ(PrepareMidiPlayback(vip, 0), 1);
    SetMidiPlayStart(vip, 0);
    ASSERT_EQ(StartMidiClock(vip), 1);
    PlayBuffers(vip, 0, 8192);  // the note-ons' window only
    // Jobs of 1024 events: the queue of 8192 takes eight, the ninth and tenth are refused.
    const int32_t jobs = (notes + kMidiJobMaxEvents - 1) / kMidiJobMaxEvents;
    ASSERT_GE(jobs, 10);
    std::vector<int32_t> want;
    for (int32_t k = 1; k <= jobs - kMidiQueueCapacity / kMidiJobMaxEvents; ++k) want.push_back(k);
    EXPECT_EQ(reports, want);
    EXPECT_EQ(GetMidiPlaybackState().overloadCount, static_cast<int32_t>(want.size()));
    // The jobs that fitted go out.
    RunFor(300);
    EXPECT_EQ(static_cast<int32_t>(rec[0].Take().size()), kMidiQueueCapacity);
    EXPECT_EQ(reports.size(), want.size());
    // A stop tells nothing more and starts the next playback's count from 0.
    GetMidiPlaybackState().midiPlaying = false;
    StopMidiPlayback(nullptr);
    EXPECT_EQ(GetMidiPlaybackState().overloadCount, 0);
    EXPECT_EQ(reports.size(), want.size());
    GetMidiPlaybackHooks().reportOverload = nullptr;
}

}  // namespace midiplayback_test

namespace midiplayback_test {

using Events = std::vector<std::pair<int64_t, uint32_t>>;

// 480 ticks a quarter at 120 BPM: one tick is 1/0.96 ms.
int32_t Ticks(int32_t ms) { return ms * 96 / 100; }
int32_t At(int32_t ms) { return ms * 441 / 10; }  // samples at 44.1 kHz

TEST_F(MidiPlaybackTest, AStartBetweenOverlappingObjectsChasesTheLaterSettingOfEachController) {
    // Object A (0..1 s): pitch bend at 100 ms, channel pressure at 200 ms, volume 10 at
    // 400 ms. Object B (from 200 ms): volume 20 at `bMs` of its source. Playback starts
    // at 600 ms: the volume set later in the arrangement wins.
    struct Case {
        int32_t bMs;
        uint32_t volume;
    };
    for (const Case& c : {Case{100, 10}, Case{300, 20}}) {
        SCOPED_TRACE(c.bMs);
        Track conductor, a, b;
        conductor.Meta(0, 0x51, TempoBytes(500000)).End();
        a.Ev(Ticks(100), {0xE0, 0x10, 0x40}).Ev(Ticks(100), {0xD0, 50}).Ev(Ticks(200), {0xB0, 7, 10}).End();
        b.Ev(Ticks(c.bMs), {0xB0, 7, 20}).End();
        WriteBytes(dir.File("a.mid"), SmfBytes(1, 480, {conductor, a}));
        WriteBytes(dir.File("b.mid"), SmfBytes(1, 480, {conductor, b}));
        ProjektInfo* vip = NewVip();
        ProjektInfo* sa = ReadMidiFileProject(dir.File("a.mid"), vip, nullptr);
        ProjektInfo* sb = ReadMidiFileProject(dir.File("b.mid"), vip, nullptr);
        ASSERT_TRUE(sa && sb);
        AddObject(vip, 0, sa, 0, At(1000));
        AddObject(vip, 0, sb, At(200), At(1200));
        ReleaseAllHangingNotes();
        ASSERT_EQ(PrepareMidiPlayback(vip, 0), 1);
        SetMidiPlayStart(vip, At(600));
        ASSERT_EQ(StartMidiClock(vip), 1);
        PlayBuffers(vip, At(600), At(600) + 1024);
        RunFor(100);
        StopMidiPlayback(vip);
        std::vector<uint32_t> got;
        for (const auto& arrival : rec[0].Take()) got.push_back(arrival.message);
        EXPECT_EQ(got, (std::vector<uint32_t>{0xE0u | 0x10u << 8 | 0x40u << 16, 0xD0u | 50u << 8, 0xB0u | 7u << 8 | c.volume << 16}));
        DeleteProjekt(vip);
    }
}

TEST_F(MidiPlaybackTest, AChannelMapsProgramAndBankGoOutAtTheStartAndAgainAfterItChanged) {
    // A note at 0..200 ms and the file's own program change at 100 ms; the object's
    // channel map gives channel 1 program 12 in bank 3.
    Track conductor, one;
    conductor.Meta(0, 0x51, TempoBytes(500000)).End();
    one.Ev(0, {0x90, 60, 100}).Ev(Ticks(100), {0xC0, 5}).Ev(Ticks(100), {0x80, 60, 0}).End();
    WriteBytes(dir.File("p.mid"), SmfBytes(1, 480, {conductor, one}));
    ProjektInfo* vip = NewVip();
    ProjektInfo* song = ReadMidiFileProject(dir.File("p.mid"), vip, nullptr);
    ASSERT_NE(song, nullptr);
    PlayListEntry* o = AddObject(vip, 0, song, 0, At(1000));
    ObjectChannelMap* map = GetObjectChannelMap(o, 1);
    ASSERT_NE(map, nullptr);
    cm_Program(map, 0) = 12;
    cm_BankHigh(map, 0) = 3;
    ASSERT_EQ(PrepareMidiPlayback(vip, 0), 1);
    // The preparation marks the object for chase: its first window sends its state.
    EXPECT_EQ(cm_Flags(map) & (CM_CHASE_PENDING | CM_CHASE_ASKED), CM_CHASE_PENDING | CM_CHASE_ASKED);
    SetMidiPlayStart(vip, 0);
    ASSERT_EQ(StartMidiClock(vip), 1);
    PlayMidiBuffer(vip, 0, At(500));
    MarkObjectForChase(o);  // what the object editor does after a program change
    EXPECT_EQ(cm_Flags(map) & (CM_CHASE_PENDING | CM_CHASE_ASKED), CM_CHASE_PENDING | CM_CHASE_ASKED);
    PlayMidiBuffer(vip, At(500), At(500));
    RunFor(1100);
    std::vector<std::pair<int64_t, uint32_t>> got;
    const int64_t origin = g_clock - MidiEngineTime();
    for (const auto& arrival : rec[0].Take()) got.push_back({(arrival.at - origin) / 1000, arrival.message});
    const uint32_t bank = 0xB0u | 3u << 16, program = 0xC0u | 12u << 8;
    EXPECT_EQ(got, (Events{{0, bank}, {0, program}, {0, 0x90u | 60u << 8 | 100u << 16}, {200, 0x80u | 60u << 8},
                           {500, bank}, {500, program}}));
    EXPECT_EQ(cm_Flags(map) & (CM_CHASE_PENDING | CM_CHASE_ASKED), 0);
}

TEST_F(MidiPlaybackTest, ARecordArmedTrackIsSilentBetweenThePunchPointsWhileRecording) {
    // Notes at 0, 300 ms and 800 ms (100 ms each); punch points at 200 ms and 600 ms.
    Track conductor, one;
    conductor.Meta(0, 0x51, TempoBytes(500000)).End();
    one.Ev(0, {0x90, 60, 100}).Ev(Ticks(100), {0x80, 60, 0}).Ev(Ticks(200), {0x90, 64, 100})
        .Ev(Ticks(100), {0x80, 64, 0}).Ev(Ticks(400), {0x90, 67, 100}).Ev(Ticks(100), {0x80, 67, 0}).End();
    WriteBytes(dir.File("punch.mid"), SmfBytes(1, 480, {conductor, one}));
    ProjektInfo* vip = NewVip();
    ProjektInfo* song = ReadMidiFileProject(dir.File("punch.mid"), vip, nullptr);
    ASSERT_NE(song, nullptr);
    AddObject(vip, 0, song, 0, At(1000));
    SampleInfo* track = HeadOf<SampleInfo>(&vip->pi_TrackList);
    for (const auto& [at, flag] : {std::pair<int32_t, uint32_t>{At(200), kPunchInFlag}, {At(600), kPunchOutFlag}}) {
        auto* m = reinterpret_cast<MarkerListEntry*>(CreatePlayListEntry(__FILE__, __LINE__, PLE_MARKER));
        m->mle_Start = at;
        m->mle_Flags = flag;
        AddTail(&vip->pi_MarkerLists[1], &m->node, &vip->pi_MarkerCounts[1]);
    }
    const uint32_t keepFlags = GetEngineSettings().Flags;
    // (recording, arrangement mode, armed): only all three silence the punch region.
    struct Case {
        bool recording, arrangement, armed;
    };
    for (const Case& c : {Case{true, true, true}, Case{false, true, true}, Case{true, false, true}, Case{true, true, false}}) {
        SCOPED_TRACE(testing::Message() << c.recording << c.arrangement << c.armed);
        Recording = c.recording ? 1 : 0;
        GetEngineSettings().Flags = c.arrangement ? (keepFlags | 0x4u) : (keepFlags & ~0x4u);
        track->si_TrackFlags = c.armed ? (track->si_TrackFlags | 0x10000000u) : (track->si_TrackFlags & ~0x10000000u);
        ReleaseAllHangingNotes();
        ASSERT_EQ(PrepareMidiPlayback(vip, 0), 1);
        SetMidiPlayStart(vip, 0);
        ASSERT_EQ(StartMidiClock(vip), 1);
        PlayBuffers(vip, 0, At(1000));
        RunFor(1100);
        StopMidiPlayback(vip);
        std::vector<uint32_t> got;
        for (const Arrival& a : rec[0].Take()) got.push_back(a.message);
        std::vector<uint32_t> want = {0x90u | 60u << 8 | 100u << 16, 0x80u | 60u << 8};
        if (!(c.recording && c.arrangement && c.armed))
            want.insert(want.end(), {0x90u | 64u << 8 | 100u << 16, 0x80u | 64u << 8});
        want.insert(want.end(), {0x90u | 67u << 8 | 100u << 16, 0x80u | 67u << 8});
        EXPECT_EQ(got, want);
    }
    Recording = 0;
    GetEngineSettings().Flags = keepFlags;
}

TEST_F(MidiPlaybackTest, BouncingARangeRendersOnlyTheSelectedObjectsInsideIt) {
    Track conductor, one, two;
    conductor.Meta(0, 0x51, TempoBytes(500000)).End();
    one.Ev(Ticks(100), {0x90, 60, 100}).Ev(Ticks(200), {0x80, 60, 0}).Ev(Ticks(300), {0x90, 62, 90})
        .Ev(Ticks(100), {0x80, 62, 0}).End();
    two.Ev(Ticks(150), {0x91, 70, 100}).Ev(Ticks(100), {0x81, 70, 0}).End();
    WriteBytes(dir.File("a.mid"), SmfBytes(1, 480, {conductor, one}));
    WriteBytes(dir.File("b.mid"), SmfBytes(1, 480, {conductor, two}));
    ProjektInfo* vip = NewVip();
    ProjektInfo* a = ReadMidiFileProject(dir.File("a.mid"), vip, nullptr);
    ProjektInfo* b = ReadMidiFileProject(dir.File("b.mid"), vip, nullptr);
    ASSERT_TRUE(a && b);
    PlayListEntry* chosen = AddObject(vip, 0, a, 0, At(1000));
    PlayListEntry* other = AddObject(vip, 1, b, 0, At(1000));
    chosen->ple_Flags |= PLE_SELECTED;
    MidiRecordHooks& h = GetMidiRecordHooks();
    std::vector<std::pair<int32_t, int32_t>> inserted;  // position, track
    h.insertObject = [&](ProjektInfo* v, ProjektInfo* take, int32_t at, int32_t track, const char* name) {
        inserted.push_back({at, track});
        PlayListEntry* o = AddObject(v, track, take, at, at + take->pi_RangeInfo.ri_Right);
        SetObjectName(o, name);
        return o;
    };
    vip->pi_RangeInfo.ri_Left = At(50);
    vip->pi_RangeInfo.ri_Right = At(450);
    ProjektInfo* p = BounceMidiInRange(vip, 1);
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 0;
    EXPECT_EQ(BounceMidiInRange(vip, 1), nullptr);  // no range, no bounce
    h.insertObject = nullptr;
    ASSERT_NE(p, nullptr);
    // Note 60 from 100 to 300 ms, counted from the range start; note 62 lies beyond it.
    EXPECT_EQ(BouncedEvents(p), (Events{{50, 0x90u | 60u << 8 | 100u << 16}, {250, 0x80u | 60u << 8}}));
    EXPECT_EQ(inserted, (std::vector<std::pair<int32_t, int32_t>>{{At(50), 1}}));
    // Both objects stay where they were.
    EXPECT_EQ(HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&vip->pi_TrackList)->si_ObjectList), chosen);
    EXPECT_EQ(HeadOf<PlayListEntry>(&NextOf(HeadOf<SampleInfo>(&vip->pi_TrackList))->si_ObjectList), other);
}

TEST_F(MidiPlaybackTest, MergingTwoObjectsCutsTheFirstWhereTheSecondLies) {
    // The first object (0..1 s): note 60 from 0 to 900 ms, note 62 from 500 to 600 ms.
    // The second (400..700 ms): note 70 for its first 100 ms.
    Track conductor, one, two;
    conductor.Meta(0, 0x51, TempoBytes(500000)).End();
    one.Ev(0, {0x90, 60, 100}).Ev(Ticks(500), {0x90, 62, 90}).Ev(Ticks(100), {0x80, 62, 0})
        .Ev(Ticks(300), {0x80, 60, 0}).End();
    two.Ev(0, {0x90, 70, 80}).Ev(Ticks(100), {0x80, 70, 0}).End();
    WriteBytes(dir.File("a.mid"), SmfBytes(1, 480, {conductor, one}));
    WriteBytes(dir.File("b.mid"), SmfBytes(1, 480, {conductor, two}));
    for (const bool cut : {true, false}) {
        SCOPED_TRACE(cut);
        ProjektInfo* vip = NewVip();
        ProjektInfo* a = ReadMidiFileProject(dir.File("a.mid"), vip, nullptr);
        ProjektInfo* b = ReadMidiFileProject(dir.File("b.mid"), vip, nullptr);
        ASSERT_TRUE(a && b);
        PlayListEntry* first = AddObject(vip, 0, a, 0, At(1000));
        SetObjectName(first, "Verse");
        cm_Transpose(GetObjectChannelMap(first, 1), 3) = 5;
        PlayListEntry* second = AddObject(vip, 0, b, At(400), At(700));
        SampleInfo* track = HeadOf<SampleInfo>(&vip->pi_TrackList);
        MidiRecordHooks& h = GetMidiRecordHooks();
        h.insertObject = [&](ProjektInfo* v, ProjektInfo* take, int32_t at, int32_t t, const char* name) {
            PlayListEntry* o = AddObject(v, t, take, at, at + take->pi_RangeInfo.ri_Right);
            SetObjectName(o, name);
            return o;
        };
        std::vector<PlayListEntry*> deleted;
        PlayListEntry* made = BounceMidiObjectPair(vip, track, first, 0, At(1000), second, cut,
                                                   [&](SampleInfo* t, PlayListEntry* o) {
                                                       deleted.push_back(o);
                                                       RemoveNode(&o->node, &t->si_Objects);
                                                       FreePlayListEntry(o);
                                                   });
        h.insertObject = nullptr;
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(deleted, std::vector<PlayListEntry*>{first});
        EXPECT_STREQ(made->ple_Name, "Verse");
        ASSERT_NE(made->ple_ChannelMap, nullptr);
        EXPECT_EQ(cm_Transpose(made->ple_ChannelMap, 3), 5);
        const uint32_t on60 = 0x90u | 60u << 8 | 100u << 16, off60 = 0x80u | 60u << 8, on70 = 0x90u | 70u << 8 | 80u << 16,
                       off70 = 0x80u | 70u << 8, on62 = 0x90u | 62u << 8 | 90u << 16, off62 = 0x80u | 62u << 8;
        // Cut: note 60 stops where the second begins and its own note-off still comes at
        // 900 ms; note 62 under the second is gone.
        const Events want = cut ? Events{{0, on60}, {400, off60}, {400, on70}, {500, off70}, {900, off60}}
                                : Events{{0, on60}, {400, on70}, {500, on62}, {500, off70}, {600, off62}, {900, off60}};
        EXPECT_EQ(BouncedEvents(made->ple_Source), want);
        DeleteProjekt(vip);
    }
}

}  // namespace midiplayback_test

// MIDI job generation: 32 tracks, each with an object over a 100,000-event MIDI
// project (notes and controllers spread over 100 s), played in 1024-frame buffers at
// 48 kHz to loopback ports nobody listens to, the engine's scheduler run on a test
// clock after every buffer. Printed: the time of one buffer's job generation (the
// playback thread's part) as a share of the buffer's duration ("share"), and the heap
// allocations that part made ("allocs", expected 0 once running).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>

#include "audio/midi/MidiOutLibrary.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/memory/Memory.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "midi/MidiJobs.h"
#include "midi/MidiPlayback.h"
#include "midi/MidiProject.h"
#include "platform/midi/Midi.h"

// Heap allocations, counted per thread: the playback thread's are the ones asked about.
thread_local int64_t t_allocations = 0;
void* operator new(std::size_t n) {
    ++t_allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// GCC 12 sees free() given the result of ::operator new once it inlines these, not knowing
// that the replacement above allocates with malloc: a false -Wmismatched-new-delete.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

std::atomic<int64_t> g_now{0};
constexpr int32_t kRate = 48000, kFrames = 1024, kTracks = 32, kEvents = 100000;

ProjektInfo* MakeArrangement() {
    ProjektRequest r{};
    r.pr_Sample.sr_Length = kRate * 100;
    r.pr_Sample.sr_Bits = 16;
    r.pr_Sample.sr_Flags = SF_RAM;
    r.pr_Sample.sr_Tracks = kTracks;
    r.pr_Sample.sr_Kind = 2;
    r.pr_Sample.sr_Name = "bench.VIP";
    r.pr_Sample.sr_Folder = "";
    r.pr_SampleRate = kRate;
    ProjektInfo* vip = CreateProjekt(&r);
    ProjektInfo* song = CreateMidiProject(vip, kRate * 100, "song.mid");
    auto* events = static_cast<uint8_t*>(MyGlobalAlloc(int64_t(kEvents) * kMidiEventBytes, kMidiEventMemory));
    auto* ev = reinterpret_cast<MidiEvent*>(events);
    for (int32_t i = 0; i < kEvents; ++i) {
        MidiEvent& e = ev[i];
        e = MidiEvent{};
        SetMidiEventSeconds(&e, i * 0.001);
        e.me_Time = i * 0.001;
        const int ch = i % 16;
        e.me_Status = static_cast<uint8_t>((i % 4 == 3 ? 0xB0 : (i % 4 == 0 ? 0x90 : 0x80)) | ch);
        e.me_Data1 = static_cast<uint8_t>(i % 4 == 3 ? 7 : 36 + (i / 4) % 48);
        e.me_Data2 = static_cast<uint8_t>(i % 4 == 1 ? 0 : 100);
    }
    song->pi_MidiEvents = events;
    song->pi_MidiEventBytes = kEvents * kMidiEventBytes;
    song->pi_SampleFlags |= SF_MIDI;
    int32_t n = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList); t; t = NextOf(t), ++n) {
        t->si_MidiSettings[1] = n % 16;
        PlayListEntry* o = CreatePlayListEntry("bench", 1, PLE_OBJECT);
        o->ple_Source = song;
        o->ple_StartZeit = 0;
        o->ple_EndZeit = o->ple_SourceEnd = kRate * 100;
        o->ple_Stretch = 1.0f;
        AddTail(&t->si_ObjectList, &o->node, &t->si_Objects);
    }
    return vip;
}

void BM_MidiJobsPerBuffer(benchmark::State& state) {
    CreateGlobalInfo();
    plat::midi::ConfigurePorts(16, false);
    SetMidiEngineClock([] { return g_now.load(); });
    InitMidi();
    ProjektInfo* vip = MakeArrangement();
    PrepareMidiPlayback(vip, 0);
    SetMidiPlayStart(vip, 0);
    StartMidiClock(vip);
    int32_t position = 0;
    const int64_t bufferUs = int64_t(kFrames) * 1000000 / kRate;
    // One pass to let every structure reach its size before counting allocations.
    for (int i = 0; i < 50; ++i, position += kFrames) {
        PlayMidiBuffer(vip, position, kFrames);
        g_now += bufferUs;
        RunMidiEngineScheduler();
    }
    int64_t allocations = 0;
    double busy = 0;
    for (auto _ : state) {
        if (position + kFrames >= kRate * 99) {
            state.PauseTiming();
            // Back to the start without the stop's wait for the receivers.
            ReleaseAllHangingNotes();
            stopMidi();
            GetMidiPlaybackState().midiPlaying = false;
            PrepareMidiPlayback(vip, 0);
            position = 0;
            SetMidiPlayStart(vip, 0);
            StartMidiClock(vip);
            state.ResumeTiming();
        }
        const int64_t before = t_allocations;
        const auto t0 = std::chrono::steady_clock::now();
        PlayMidiBuffer(vip, position, kFrames);
        busy += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        allocations += t_allocations - before;
        g_now += bufferUs;
        RunMidiEngineScheduler();
        position += kFrames;
    }
    // The playback thread's share of each buffer's duration, and its allocations.
    state.counters["share"] = busy / (static_cast<double>(state.iterations()) * bufferUs / 1e6);
    state.counters["allocs"] = static_cast<double>(allocations);
    ReleaseAllHangingNotes();
    GetMidiPlaybackState() = MidiPlaybackState{};
    CloseAllMidiEngineDevices();
    DeleteProjekt(vip);
    UseSystemMidiEngineClock();
    plat::midi::ConfigurePorts(0, false);
    FreeGlobalInfo();
}
BENCHMARK(BM_MidiJobsPerBuffer)->Unit(benchmark::kMicrosecond);

}  // namespace

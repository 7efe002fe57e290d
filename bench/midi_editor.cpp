// The MIDI editor's working copy: loading, pairing and writing back a 200,000-event
// file imported from a Standard MIDI file that csvmidi made, beside midicsv reading
// the same file ("midicsv_ms"); pasting 10,000 events at the front of 25,000 to
// 100,000 (the stable re-sort, reported with its complexity); and the edit history's
// bytes per edit ("history_bytes_per_edit").
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/memory/Memory.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "midi/MidiFileImport.h"
#include "midi/MidiProject.h"
#include "midi/editor/EventClipboard.h"
#include "midi/editor/MidiBuffer.h"
#include "midi/editor/MidiEditorSession.h"

namespace {

// Two benchmarks drive the MIDI editor session over a virtual ten-minute project. Each puts a song
// into the project through an object on the first track, attaches the editor, fills the session
// from that object, and loads a new CMidiBuffer from the session's event array in every iteration.
// The first edits and writes back events imported from a file, the second pastes into generated
// ones. At the end the session is emptied and detached before the project is deleted, because it
// was filled from that project, and the global info goes last.
ProjektInfo* Arrangement() {
    ProjektRequest r = VirtualProjektRequest("bench.VIP", 1, 48000 * 600, 48000);
    return CreateProjekt(&r);
}

// 100,000 notes (200,000 events) as a format-0 file, made by csvmidi.
std::string MakeFile() {
    const std::string dir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    const std::string csv = dir + "/qor-bench-editor.csv", mid = dir + "/qor-bench-editor.mid";
    if (std::FILE* f = std::fopen(csv.c_str(), "w")) {
        std::fprintf(f, "0, 0, Header, 0, 1, 96\n1, 0, Start_track\n");
        // A note starts every 24 ticks, a sixteenth at the header's 96 ticks a quarter, and ends
        // 20 ticks later, so the lines come out in time order. The same channel and key return
        // only after 48 notes, so a note never overlaps another of its own pitch.
        for (int i = 0; i < 100000; ++i) {
            std::fprintf(f, "1, %d, Note_on_c, %d, %d, 100\n", i * 24, i % 16, 36 + i % 48);
            std::fprintf(f, "1, %d, Note_off_c, %d, %d, 0\n", i * 24 + 20, i % 16, 36 + i % 48);
        }
        // The last note ends at 99999 * 24 + 20 = 2399996, so the track end at 2400040 lies behind
        // every event.
        std::fprintf(f, "1, %d, End_track\n0, 0, End_of_file\n", 100000 * 24 + 40);
        std::fclose(f);
    }
    // An empty name tells the caller that the conversion failed.
    if (std::system(("csvmidi '" + csv + "' '" + mid + "'").c_str()) != 0) return {};
    return mid;
}

// The project needs at least one track, since the object is appended to the first one's list. The
// object spans the whole song unstretched, or 48000 samples when the song reports no length, so it
// is never empty.
PlayListEntry* ObjectOf(ProjektInfo* vip, ProjektInfo* song) {
    PlayListEntry* o = CreatePlayListEntry("song", 1, PLE_OBJECT);
    o->ple_Source = song;
    o->ple_EndZeit = o->ple_SourceEnd = song->pi_Length > 0 ? song->pi_Length : 48000;
    o->ple_Stretch = 1.0f;
    SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList);
    AddTail(&t->si_ObjectList, &o->node, &t->si_Objects);
    return o;
}

void BM_LoadPairWriteBack(benchmark::State& state) {
    CreateGlobalInfo();
    const std::string mid = MakeFile();
    if (mid.empty()) {
        state.SkipWithError("csvmidi is not installed");
        return;
    }
    ProjektInfo* vip = Arrangement();
    ProjektInfo* song = ReadMidiFileProject(mid, vip, nullptr);
    PlayListEntry* o = ObjectOf(vip, song);
    MidiEditorAttach(true);
    MidiEditorSession* c = MidiEditorGetSession();
    MidiEditorFillSession(c, vip, o, 0, false);
    for (auto _ : state) {
        CMidiBuffer b;
        b.Load(c->eventArray, c->eventBytes, nullptr, 1000.0, c->originBeats, 1.0, c->timeScale);
        b.BeginChange();
        b.SetData2(0, static_cast<uint8_t>(90 + (state.iterations() & 7)));
        b.EndChange();
        b.WriteBack(true);
        benchmark::DoNotOptimize(b.Count());
    }
    const auto t0 = std::chrono::steady_clock::now();
    // Runs once, outside the benchmark's own timing, and includes starting the shell and the
    // process. The counter is left out if the command fails.
    const int rc = std::system(("midicsv '" + mid + "' > /dev/null").c_str());
    const auto t1 = std::chrono::steady_clock::now();
    state.counters["events"] = static_cast<double>(MidiEventCount(song));
    if (rc == 0) state.counters["midicsv_ms"] = std::chrono::duration<double, std::milli>(t1 - t0).count();
    MidiEditorFillSession(c, nullptr, nullptr, 0, false);
    MidiEditorAttach(false);
    DeleteProjekt(vip);
    FreeGlobalInfo();
}
BENCHMARK(BM_LoadPairWriteBack)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PasteAtFront(benchmark::State& state) {
    CreateGlobalInfo();
    ProjektInfo* vip = Arrangement();
    const auto n = static_cast<int32_t>(state.range(0));
    ProjektInfo* song = CreateMidiProject(vip, 48000 * 600, "song");
    const int32_t bytes = n * kMidiEventBytes;
    song->pi_MidiEvents = static_cast<uint8_t*>(MyGlobalAlloc(bytes, kMidiEventMemory));
    song->pi_MidiEventBytes = bytes;
    for (int32_t i = 0; i < n; ++i) {
        MidiEvent& e = MidiEventsOf(song)[i];
        e = MidiEvent{};
        // These events start at quarter 10 while the clipboard's positions run from 0 to 4.9995,
        // so everything pasted at 0.0 sorts ahead of everything already there.
        e.me_Quarters = 10.0 + i * 0.01;
        // 0xB0 is a control change, as is the clipboard's 0xB1, so there are no notes to pair in
        // this benchmark.
        e.me_Status = 0xB0;
        e.me_Data1 = 7;
        e.me_Data2 = static_cast<uint8_t>(i & 127);
    }
    PlayListEntry* o = ObjectOf(vip, song);
    MidiEditorAttach(true);
    MidiEditorSession* c = MidiEditorGetSession();
    MidiEditorFillSession(c, vip, o, 0, false);
    EventClipboard clip;
    for (int32_t i = 0; i < 10000; ++i) clip.events.push_back({0xB1, 10, static_cast<uint8_t>(i & 127), i * 0.0005, 0});
    MidiEditorResetHistory(c);
    int64_t historyBytes = 0, edits = 0;
    for (auto _ : state) {
        // Loading stays out of the measured time. The buffer is never written back here, so each
        // paste starts from the session's events and not on top of the previous paste.
        state.PauseTiming();
        CMidiBuffer b;
        b.Load(c->eventArray, c->eventBytes, nullptr, 1000.0, c->originBeats, 1.0, c->timeScale);
        state.ResumeTiming();
        PasteEvents(clip, b, 0.0);
        state.PauseTiming();
        MidiEditorPushSnapshot(c);
        // Read right after the push, while the new snapshot is the last entry, and before the undo
        // touches the history.
        historyBytes += c->history.back()->bytes;
        ++edits;
        MidiEditorUndo(c);
        state.ResumeTiming();
    }
    // The complexity is fitted over the events already present; the 10,000 pasted ones are the
    // same for each size and not part of n.
    state.SetComplexityN(n);
    state.counters["history_bytes_per_edit"] = edits ? static_cast<double>(historyBytes) / edits : 0.0;
    MidiEditorFreeHistory(c);
    MidiEditorFillSession(c, nullptr, nullptr, 0, false);
    MidiEditorAttach(false);
    DeleteProjekt(vip);
    FreeGlobalInfo();
}
BENCHMARK(BM_PasteAtFront)->Arg(25000)->Arg(50000)->Arg(100000)->Complexity(benchmark::oNLogN)->Unit(benchmark::kMillisecond);

}  // namespace

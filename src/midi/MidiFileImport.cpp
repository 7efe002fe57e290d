// Standard MIDI files read into MIDI projects and MIDI projects written as files.
#include "midi/MidiFileImport.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "engine/base/AppServices.h"
#include "engine/base/Locks.h"
#include "engine/Lists.h"
#include "engine/memory/Memory.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/timeline/TempoMap.h"
#include "midi/MidiProject.h"
#include "midi/SmfTempo.h"
#include "storage/open/OpenProjects.h"

namespace {
// Deltas this large are damage, not time.
constexpr uint32_t kDamageDelta = 0x78000000;
constexpr int32_t kImportProgressText = 366, kExportProgressText = 367;
// Bars:beats:ticks.
constexpr int32_t kTimeFormatBars = 6;

// The read position of one track during the merge: its next event and that event's absolute tick.
// Cursors start as done, so a track that is never read is never picked.
struct TrackCursor {
    SmfEvent next;
    int64_t tick = 0;
    bool done = true;
};

// Moves the cursor to the track's next event and adds its delta to the running tick. A damaged
// delta adds nothing, so that event shares the tick of the one before it and the rest of the track
// keeps its place. SysEx data is collected in the given list.
bool ReadNext(SmfFile* smf, int32_t track, TrackCursor* c, SysExList* sysex) {
    if (SmfReadEvents(smf, track, &c->next, 1, sysex) != 1) {
        c->done = true;
        return false;
    }
    if (c->next.delta < kDamageDelta) c->tick += c->next.delta;
    c->done = false;
    return true;
}

// The folder keeps its trailing separator, so folder + name gives the path again; a path without a
// separator has an empty folder.
void SplitMidiPath(const std::string& path, std::string* folder, std::string* name) {
    const size_t cut = path.find_last_of("\\/");
    *folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    *name = cut == std::string::npos ? path : path.substr(cut + 1);
}
MidiFileImportHooks g_midiFileImportHooks;
}  // namespace

MidiFileImportHooks& GetMidiFileImportHooks() { return g_midiFileImportHooks; }

std::vector<MidiFileTempoMark> ReadMidiFileTempoMarks(SmfFile* smf, int32_t rate, const SmfTempoEntry& base,
                                                      const std::vector<SmfTempoEntry>& tempos) {
    std::vector<MidiFileTempoMark> marks;
    // The limit is applied in floating point, before the cast, because a larger value would not
    // fit the integer. At 44,100 Hz it is reached after about 13.5 hours.
    auto at = [rate](double seconds) {
        return static_cast<int32_t>(std::min(static_cast<double>(rate) * seconds, 2147483647.0));
    };
    // A file with one constant tempo gets no tempo mark; its tempo reaches the project through
    // pi_Tempo instead.
    if (!tempos.empty()) {
        marks.push_back({0, base.tempo, 0, 0});
        for (const SmfTempoEntry& e : tempos) marks.push_back({at(e.time), e.tempo, 0, 0});
    }
    const uint8_t* data = nullptr;
    int32_t length = 0;
    int32_t tick;
    size_t cursor = 0;
    while ((tick = SmfFindMeta(smf, 0, 0x58, &data, &length)) >= 0) {
        if (length != 4) continue;
        const int32_t position = at(SmfTicksToSeconds(tick, base, tempos, &cursor));
        // The file stores the denominator as a power of two: the bytes 6 and 3 mean 6/8. Exponents
        // from 31 up would overflow the shift and read as 4.
        const int32_t numerator = data[0] ? data[0] : 4;
        const int32_t denominator = data[1] < 31 ? 1 << data[1] : 4;
        // A time signature where the tempo changes is one marker with both.
        auto same = std::find_if(marks.begin(), marks.end(), [&](const MidiFileTempoMark& m) {
            // A numerator of 0 means that the mark has no time signature yet. A second signature
            // at the same position therefore gets a mark of its own instead of overwriting the
            // first.
            return m.position == position && m.tempo > 0.0 && m.numerator == 0;
        });
        if (same != marks.end()) {
            same->numerator = numerator;
            same->denominator = denominator;
        } else {
            marks.push_back({position, 0.0, numerator, denominator});
        }
    }
    // The marks were added as two runs, tempos and then signatures. The stable sort keeps that
    // order for equal positions.
    std::stable_sort(marks.begin(), marks.end(),
                     [](const MidiFileTempoMark& a, const MidiFileTempoMark& b) { return a.position < b.position; });
    return marks;
}

// Reads the file twice: the first pass counts the events to size the array, the second merges them
// into it. The project is made or refilled only after the file is closed, so a failed open or
// allocation leaves `refill` untouched. Until the project takes them over, the event array and the
// SysEx list belong to this function, and each early return has to free what exists by then.
ProjektInfo* ReadMidiFileProject(const std::string& path, ProjektInfo* parent, ProjektInfo* refill,
                                 std::string* problem) {
    SmfFile* smf = nullptr;
    int32_t format = 0;
    const int32_t tracks = SmfOpen(&smf, path, &format, 'r', problem);
    if (tracks < 0) return nullptr;
    // With two or more tracks, track 0 serves only as the source of tempos and time signatures,
    // and its other events are not imported. A file of five tracks thus gives source tracks 0 to
    // 3.
    const int32_t first = tracks >= 2 ? 1 : 0;
    int32_t ppq = 0;
    SmfTempoEntry base;
    double lastTempo = 0;
    std::vector<SmfTempoEntry> tempos;
    ReadSmfTempoMap(smf, &ppq, &base, &lastTempo, &tempos);
    const int32_t rate = parent && parent->pi_SampleRate > 0 ? parent->pi_SampleRate
                         : refill && refill->pi_SampleRate > 0 ? refill->pi_SampleRate
                                                               : 44100;
    const std::vector<MidiFileTempoMark> marks = ReadMidiFileTempoMarks(smf, rate, base, tempos);

    // Count the events and find the last track that holds any.
    int64_t count = 0;
    int32_t notes = 0, lastTrack = 0;
    for (int32_t t = first; t < tracks; ++t) {
        SmfEvent ev[256];
        int32_t n, inTrack = 0;
        // No SysEx list is passed here, as the blocks are collected in the merge pass.
        while ((n = SmfReadEvents(smf, t, ev, 256, nullptr)) > 0) {
            inTrack += n;
            // A note-on with velocity 0 is a note-off and does not count as a note.
            for (int32_t i = 0; i < n; ++i)
                if ((ev[i].status & 0xF0) == 0x90 && ev[i].data2 > 0) ++notes;
        }
        count += inTrack;
        // Counted from 1 at the first imported track, with empty tracks in between included:
        // events in file tracks 1 and 3 give 3.
        if (inTrack > 0) lastTrack = t - first + 1;
    }
    uint8_t* events = nullptr;
    if (count > 0) {
        // The array keeps this size until it is handed over, so every release of it on the way
        // must pass count * kMidiEventBytes, not the number of events stored.
        events = static_cast<uint8_t*>(MyGlobalAlloc(count * kMidiEventBytes, kMidiEventMemory));
        if (!events) {
            SmfClose(smf);
            if (problem) *problem = "\"" + path + "\": not enough memory for " + std::to_string(count) + " events";
            return nullptr;
        }
        std::fill(events, events + count * kMidiEventBytes, uint8_t{0});
    }

    // Merge the tracks by tick; on equal ticks the lower track comes first.
    SmfRewind(smf);
    SysExList sysex;
    InitSysExList(&sysex);
    std::vector<TrackCursor> cursors(static_cast<size_t>(tracks));
    // Each cursor needs its first event before the merge can compare ticks.
    for (int32_t t = first; t < tracks; ++t) ReadNext(smf, t, &cursors[t], &sysex);
    auto* out = reinterpret_cast<MidiEvent*>(events);
    int64_t stored = 0;
    size_t tempoCursor = 0;
    double largest = 0.0;
    // About 20 progress updates for the whole file; the minimum of 1 keeps the modulo below valid
    // for small files.
    const int64_t step = std::max<int64_t>(1, count / 20);
    if (count > 0) StartProgress(0, static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX)), kImportProgressText, 0, 0);
    while (stored < count) {
        int32_t pick = -1;
        for (int32_t t = first; t < tracks; ++t)
            if (!cursors[t].done && (pick < 0 || cursors[t].tick < cursors[pick].tick)) pick = t;
        // Every track has ended, which can happen before `count` is reached; the array is
        // shortened further down.
        if (pick < 0) break;
        TrackCursor& c = cursors[pick];
        const auto tick = static_cast<int32_t>(std::min<int64_t>(c.tick, INT32_MAX));
        // Merged ticks never go back, so a single tempo cursor serves all tracks.
        const double t = SmfTicksToSeconds(tick, base, tempos, &tempoCursor);
        MidiEvent& e = out[stored++];
        SetMidiEventSeconds(&e, t);
        e.me_Status = c.next.status;
        e.me_Data1 = c.next.data1;
        e.me_Data2 = c.next.data2;
        e.me_Data3 = c.next.data3;
        e.me_SourceTrack = static_cast<uint8_t>(pick - first);
        largest = std::max(largest, t);
        if (stored % step == 0) SetProgress(static_cast<int32_t>(std::min<int64_t>(stored, INT32_MAX)), 0);
        // Only now may the cursor move on, because this overwrites c.next, which was copied just
        // above.
        ReadNext(smf, pick, &c, &sysex);
    }
    if (count > 0) EndProgress();
    // A damaged file gives the events before its damage, and says where it is damaged.
    const std::string damage = SmfDamage(smf);
    // The damage text has to be fetched before this call, which ends the use of smf.
    SmfClose(smf);
    if (!damage.empty()) ShowMessage("\"" + path + "\": the MIDI file is damaged: " + damage +
                                     ". The events before the damage were read.", MB_ICONEXCLAMATION);

    // Whole seconds, at least a fraction past the last event: an event at 12.3 s gives 13 s, or
    // 573,300 samples at 44,100 Hz. A last event at exactly 12 s also gives 13, and a file without
    // events gives 1 second.
    const auto length = static_cast<int32_t>(std::min((static_cast<int64_t>(largest) + 1) * rate, int64_t{INT32_MAX}));
    ProjektInfo* pi = refill;
    if (refill) {
        // The old events are released with the byte count stored beside them, so the two fields
        // must change together.
        if (refill->pi_MidiEvents) MyGlobalFree(refill->pi_MidiEvents, refill->pi_MidiEventBytes, kMidiEventMemory);
        refill->pi_MidiEvents = nullptr;
        refill->pi_MidiEventBytes = 0;
        FreeSysExList(&refill->pi_SysEx);
        InitSysExList(&refill->pi_SysEx);
        refill->pi_Length = length;
    } else {
        std::string folder, name;
        SplitMidiPath(path, &folder, &name);
        ProjektRequest req{};
        SampleRequest& sr = req.pr_Sample;
        sr.sr_Length = length;
        sr.sr_Bits = 16;
        sr.sr_Flags = SF_MIDI;
        sr.sr_Tracks = 1;
        sr.sr_Kind = 1;
        sr.sr_Name = name.c_str();
        sr.sr_Folder = folder.c_str();
        req.pr_SampleRate = rate;
        req.pr_Tempo = parent ? parent->pi_Tempo : 120.0;
        req.pr_Resolution = parent ? parent->pi_Resolution : 384;
        if (parent) req.pr_Options = 0x10;
        // A sub-project is made under the list lock and linked before it is given up:
        // without the lock nothing is made and the import fails with no problem text
        // (the refusal is already logged and shown).
        ListAccess la(parent ? 1 : 0);
        if (la.Failed()) {
            if (events) MyGlobalFree(events, count * kMidiEventBytes, kMidiEventMemory);
            FreeSysExList(&sysex);
            if (problem) problem->clear();
            return nullptr;
        }
        pi = parent ? CreateProjekt(&req) : OpenRequestedProject(&req);
        // A sub-project that cannot be linked to its parent would belong to nobody, so it is
        // deleted and reported like a failed creation.
        if (pi && parent && !AddMidiSubProject(parent, pi)) {
            DeleteProjekt(pi);
            pi = nullptr;
        }
        if (!pi) {
            if (events) MyGlobalFree(events, count * kMidiEventBytes, kMidiEventMemory);
            FreeSysExList(&sysex);
            if (problem) *problem = "\"" + path + "\": the MIDI project could not be made";
            return nullptr;
        }
        // Set for new projects only; a refilled one keeps the time format it had.
        pi->pi_TimeFormat = kTimeFormatBars;
    }
    // From here on the project owns the array.
    pi->pi_MidiEvents = events;
    pi->pi_MidiEventBytes = static_cast<int32_t>(stored * kMidiEventBytes);
    // Fewer events than the count pass saw (a track that ends differently the second
    // time): the array is cut to the events stored.
    if (stored < count && events) {
        // Lowering the byte count alone would not do, since the array is later released by that
        // count. The events move into an array of the exact size; with nothing stored, or no
        // memory for the copy, the project is left without events.
        uint8_t* cut = stored > 0 ? static_cast<uint8_t*>(MyGlobalAlloc(stored * kMidiEventBytes, kMidiEventMemory))
                                  : nullptr;
        if (cut) std::copy(events, events + stored * kMidiEventBytes, cut);
        MyGlobalFree(events, count * kMidiEventBytes, kMidiEventMemory);
        pi->pi_MidiEvents = cut;
        pi->pi_MidiEventBytes = cut ? static_cast<int32_t>(stored * kMidiEventBytes) : 0;
    }
    // The structure is copied and the project now owns its blocks, so the local list must not be
    // freed any more. The count is taken afresh from the chain.
    pi->pi_SysEx = sysex;
    pi->pi_SysEx.sxl_Count = 0;
    for (SysExBlock* b = pi->pi_SysEx.sxl_Head; b; b = b->sx_Next) pi->pi_SysEx.sxl_Count++;
    pi->pi_MidiFileTracks = tracks;
    pi->pi_MidiTracksUsed = lastTrack;
    pi->pi_MidiNoteCount = notes;
    // The file's initial tempo replaces the one the project was created with, for a sub-project
    // too.
    pi->pi_Tempo = base.tempo;
    pi->pi_ChangeCount = 0;
    // Needs the new events and the SysEx list in place, as it compares the two.
    PurgeUnusedSysExBlocks(pi);
    ResetTempoStart(pi);
    // Comes last, so the hook finds the project complete with its events, length and base tempo.
    if (!marks.empty() && g_midiFileImportHooks.placeTempoMarks) g_midiFileImportHooks.placeTempoMarks(pi, marks);
    return pi;
}

// Writes everything to one track at one constant tempo: times in seconds become ticks, and tempo
// changes inside the project are not written. The project takes the new name and loses its changed
// state only after the file has been closed without error.
int ExportMidi(const std::string& pathIn, ProjektInfo* project, double tempo, std::string* problem) {
    if (!project || pathIn.empty()) return 0;
    std::string path = pathIn;
    {
        const size_t cut = path.find_last_of("\\/");
        // Only the part after the last separator is searched, so a dot in a folder name does not
        // count as an extension: "my.songs\tune" becomes "my.songs\tune.MID".
        if (path.find('.', cut == std::string::npos ? 0 : cut + 1) == std::string::npos) path += ".MID";
    }
    if (tempo <= 0.0) tempo = project->pi_Tempo > 0.0 ? project->pi_Tempo : 120.0;
    const int32_t n = MidiEventCount(project);
    // Returning before the file is opened for writing leaves an existing file at this path alone.
    if (n == 0) return 0;
    SmfFile* smf = nullptr;
    int32_t format = 0;
    std::string why;
    if (SmfOpen(&smf, path, &format, 'w', &why) < 0) {
        if (problem) *problem = why;
        ShowMessage(why, 0);
        return 0;
    }
    const int32_t ppq = project->pi_Resolution > 0 ? project->pi_Resolution : 384;
    SmfSetDivision(smf, ppq);
    // The tempo meta holds microseconds per quarter note in three bytes, highest first: 120 BPM
    // gives 500,000, written as 07 A1 20.
    const auto micros = static_cast<uint32_t>(60000000.0 / tempo);
    const uint8_t tempoBytes[3] = {static_cast<uint8_t>(micros >> 16), static_cast<uint8_t>(micros >> 8),
                                   static_cast<uint8_t>(micros)};
    SmfWriteMeta(smf, 0, 0x51, tempoBytes, 0);
    static const char kSignature[] = "Qorvane";
    SmfWriteMetaBytes(smf, 0, 0x7F, reinterpret_cast<const uint8_t*>(kSignature), 7, 0);
    // With 384 ticks per quarter note at 120 BPM this is 0.768, so an event at 1 s falls on tick
    // 768.
    const double ticksPerMs = ppq * tempo / 60000.0;
    const MidiEvent* ev = MidiEventsOf(project);
    int64_t previous = 0;
    const int32_t step = std::max(1, n / 20);
    StartProgress(0, n, kExportProgressText, 0, 0);
    for (int32_t i = 0; i < n; ++i) {
        if (i % step == 0) SetProgress(i, 0);
        const MidiEvent& e = ev[i];
        if (e.me_Status == 0xFF) continue;
        const auto tick = static_cast<int64_t>(e.me_Time * 1000.0 * ticksPerMs);
        // The delta is unsigned, so a step back in time would wrap to a huge value. `previous`
        // stays as it is, which keeps the deltas of the following events right; equal ticks are
        // fine and give a delta of 0.
        if (tick < previous) {
            char when[64] = {};
            const std::time_t now = std::time(nullptr);
            std::strftime(when, sizeof when, "%c", std::localtime(&now));
            char text[512];
            std::snprintf(text, sizeof text, "%s: ExportMidi: exported array not sorted, event %x at %d ticks / %d ms",
                          when,
                          static_cast<unsigned>(e.me_Status << 24 | e.me_Data1 << 16 | e.me_Data2 << 8 | e.me_Data3),
                          static_cast<int>(tick), static_cast<int>(e.me_Time * 1000.0));
            WriteCrashLog(text, false);
            continue;
        }
        SmfEvent out;
        out.delta = static_cast<uint32_t>(tick - previous);
        out.status = e.me_Status;
        out.data1 = e.me_Data1;
        out.data2 = e.me_Data2;
        out.data3 = e.me_Data3;
        SmfWriteEvents(smf, 0, &out, 1, &project->pi_SysEx);
        previous = tick;
    }
    EndProgress();
    // Closing can still fail, and then the project keeps its name and its changed state.
    if (SmfClose(smf, &why) < 0) {
        if (problem) *problem = why;
        ShowMessage(why, 0);
        return 0;
    }
    std::string folder, name;
    SplitMidiPath(path, &folder, &name);
    std::snprintf(project->pi_Folder, sizeof project->pi_Folder, "%s", folder.c_str());
    std::snprintf(project->pi_Name, sizeof project->pi_Name, "%s", name.c_str());
    project->pi_ChangeCount = 0;
    project->pi_Changed = 0;
    return 1;
}

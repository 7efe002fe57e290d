// The MIDI projects of a virtual project: "mpli" holding one "mprj" per MIDI
// project with its header "mphd", its events "mevt" and its SysEx list "sysx".
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/base/Locks.h"
#include "engine/memory/Memory.h"
#include "engine/projects/Projekt.h"
#include "engine/timeline/TempoMap.h"
#include "storage/project/ProjectChunks.h"

namespace {
// The file form of an event is shorter than the memory form: seconds sit at offset 16 and quarter
// notes at 24, while measures and the last 8 bytes are not stored. Positions in the memory block
// therefore step by 48 and records by 32, so event 3 starts at byte 144 in memory.
constexpr int32_t kMidiHeaderBytes = 296, kMidiEventFileBytes = 32, kMidiEventBytes = 48;
// Offsets of the in-memory MidiEvent: the 16-byte head, then seconds, measures and
// quarter notes as doubles.
constexpr int kEventSeconds = 16, kEventMeasures = 24, kEventQuarters = 32;

// Goes through memcpy because the event is a plain byte pointer, which may not be aligned for a
// double.
double GetDouble(const uint8_t* event, int at) {
    double v;
    std::memcpy(&v, event + at, 8);
    return v;
}
void SetDouble(uint8_t* event, int at, double v) { std::memcpy(event + at, &v, 8); }

// Writes the list flags first, then one "sxen" per block. Inside it "sxeh" must come before
// "sxed", because ReadSysEx passes over data until a header has given it an id other than -1. The
// first failing write ends the call with 0.
int WriteSysEx(ProjectWriter& w, ProjektInfo* sub) {
    RiffChunk sysx;
    if (!CreatePlainChunk(w, &sysx, ck::sysx, 0)) return 0;
    ChunkRecord flags(4);
    flags.PutU32(0, sub->pi_SysEx.sxl_Flags);
    if (!WriteRecordChunk(w, ck::sxfl, flags)) return 0;
    for (SysExBlock* b = sub->pi_SysEx.sxl_Head; b; b = b->sx_Next) {
        RiffChunk en;
        if (!CreatePlainChunk(w, &en, ck::sxen, 0)) return 0;
        ChunkRecord h(12);
        h.PutU32(0, b->sx_Flags);
        h.PutI32(4, b->sx_Id);
        if (!WriteRecordChunk(w, ck::sxeh, h)) return 0;
        if (!WriteRecordChunk(w, ck::sxed, b->sx_Data, b->sx_Bytes)) return 0;
        if (!AscendChunk(w, &en)) return 0;
    }
    return AscendChunk(w, &sysx);
}

// Owns the blocks until they are linked into a project. Each early return of ReadMidiProject frees
// them through the destructor, so no exit needs to release them by hand.
struct PendingSysEx {
    std::vector<SysExBlock*> blocks;
    uint32_t flags = 0;
    ~PendingSysEx() {
        for (SysExBlock* b : blocks) {
            std::free(b->sx_Data);
            std::free(b);
        }
    }
};

// Appends blocks to out in file order and returns 0 when the load has to fail. The header values
// are reset for each "sxen", so a block cannot inherit the id of the one before it.
int ReadSysEx(ProjectLoad& ld, const RiffChunk& sysx, PendingSysEx* out) {
    RiffChunk c;
    while (NextChildChunk(ld.h, &c, &sysx)) {
        if (c.ckid == ck::sxfl) {
            ChunkRecord r(4);
            r.PutU32(0, out->flags);
            if (!ReadRecord(ld, c, r)) return 0;
            out->flags = r.GetU32(0);
        } else if (c.ckid == ck::sxen) {
            uint32_t blockFlags = 0;
            int32_t id = -1;
            RiffChunk e;
            while (NextChildChunk(ld.h, &e, &c)) {
                if (e.ckid == ck::sxeh) {
                    ChunkRecord r(12);
                    r.PutI32(4, -1);
                    if (!ReadRecord(ld, e, r)) return 0;
                    blockFlags = r.GetU32(0);
                    id = r.GetI32(4);
                } else if (e.ckid == ck::sxed && id != -1) {
                    const int64_t n = e.cksize;
                    // The claimed size is compared with what the file can hold before memory is
                    // asked for, so a wrong size ends in a damaged mark instead of a huge
                    // allocation.
                    if (n > ChunkBytesInFile(ld.h, e)) {
                        MarkDamaged(ld, e);
                        return 0;
                    }
                    auto* b = static_cast<SysExBlock*>(std::calloc(1, sizeof(SysExBlock)));
                    uint8_t* data = n > 0 ? static_cast<uint8_t*>(std::malloc(static_cast<size_t>(n))) : nullptr;
                    // Without memory the call gives up the rest of this list but returns 1: the
                    // blocks read so far stay and the load goes on.
                    if (!b || (n > 0 && !data)) {
                        std::free(b);
                        std::free(data);
                        return 1;
                    }
                    b->sx_Flags = blockFlags;
                    b->sx_Id = id;
                    b->sx_Bytes = static_cast<int32_t>(n);
                    b->sx_Data = data;
                    // Handed to out before its data is read, so that a failing read below leaves
                    // the block with an owner that frees it.
                    out->blocks.push_back(b);
                    if (n > 0 && ReadChunkRecord(ld.h, e, data, n) != n) {
                        MarkDamaged(ld, e);
                        return 0;
                    }
                }
                SkipChunk(ld.h, &e);
            }
        }
        SkipChunk(ld.h, &c);
    }
    return 1;
}

// Collects header, events and SysEx first and makes the sub-project after the last chunk, so a
// damaged chunk leaves no half-filled project behind. A 0 fails the load; a 1 can also mean that
// this project was left out.
int ReadMidiProject(ProjectLoad& ld, const RiffChunk& mprj) {
    ProjektInfo* owner = ld.pi;
    PendingSysEx sysex;
    uint8_t* events = nullptr;
    int64_t eventBytes = 0, at = 0;
    ChunkRecord hd(kMidiHeaderBytes);
    bool haveHeader = false;
    // Needed on each exit before the buffer passes to the sub-project. The pointer is cleared so
    // that a second call does nothing.
    auto freeEvents = [&]() {
        if (events) MyGlobalFree(events, eventBytes, 17);
        events = nullptr;
    };
    RiffChunk c;
    while (NextChildChunk(ld.h, &c, &mprj)) {
        // The first header counts and later ones are skipped. Events standing before it are
        // skipped too, as there is no buffer for them yet.
        if (c.ckid == ck::mphd && !events && !haveHeader) {
            if (!ReadRecord(ld, c, hd)) {
                freeEvents();
                return 0;
            }
            haveHeader = true;
            // Every event needs at least a chunk header in the file.
            const int64_t possible = ChunkBytesInFile(ld.h, mprj) / 8;
            // A header claiming a million events in an "mprj" with 8000 bytes in the file is cut
            // to 1000. A zero or negative count allocates nothing.
            const int64_t count = std::min<int64_t>(hd.GetI32(284), possible);
            if (count > 0) {
                eventBytes = count * kMidiEventBytes;
                events = static_cast<uint8_t*>(MyGlobalAlloc(eventBytes, 17));
                if (!events) eventBytes = 0;
                else std::memset(events, 0, static_cast<size_t>(eventBytes));
            }
        } else if (c.ckid == ck::mevt && events && at < eventBytes) {
            ChunkRecord r(kMidiEventFileBytes);
            // Negative marks for "not stored": if the read leaves them in place, the fallbacks
            // below apply.
            r.PutF64(16, -1.0);
            r.PutF64(24, -1.0);
            if (!ReadRecord(ld, c, r)) {
                freeEvents();
                return 0;
            }
            uint8_t* ev = events + at;
            r.GetBytes(0, ev, 16);
            double seconds = r.GetF64(16);
            // Written as a negated comparison so that NaN takes the fallback as well. The time
            // then comes from two words of the event head: 12 and 500 give 12.5 seconds.
            if (!(seconds >= 0.0)) seconds = r.GetU16(0) + r.GetU16(4) * 0.001;
            SetDouble(ev, kEventSeconds, seconds);
            // Measures have no place in the file record, so the field starts with the seconds
            // value.
            SetDouble(ev, kEventMeasures, seconds);
            const double quarters = r.GetF64(24);
            SetDouble(ev, kEventQuarters, quarters >= 0.0 ? quarters : 0.0);
            at += kMidiEventBytes;
        } else if (c.ckid == ck::sysx) {
            if (!ReadSysEx(ld, c, &sysex)) {
                freeEvents();
                return 0;
            }
        }
        SkipChunk(ld.h, &c);
    }
    if (!haveHeader) {
        freeEvents();
        return 1;
    }
    const std::string name = hd.GetText(4, 260);
    ProjektRequest req{};
    req.pr_Sample.sr_Length = std::max(0, hd.GetI32(288));
    req.pr_Sample.sr_Bits = 16;
    req.pr_Sample.sr_Flags = SF_MIDI;
    req.pr_Sample.sr_Tracks = 1;
    req.pr_Sample.sr_Kind = 1;
    req.pr_Sample.sr_Name = name.c_str();
    req.pr_Sample.sr_Folder = "";
    req.pr_SampleRate = 44100;
    req.pr_Tempo = hd.GetF64(272);
    req.pr_Resolution = hd.GetI32(280);
    req.pr_Options = 0x10;  // a private project of the virtual project, in no global list
    // The list lock before the sub-project is made, held until it is linked: without
    // it nothing is made and the load fails, rather than going on without the project
    // its objects play.
    ListAccess la(1);
    if (la.Failed()) {
        freeEvents();
        ld.lockRefused = true;
        return 0;
    }
    ProjektInfo* sub = CreateProjekt(&req);
    if (!sub) {
        freeEvents();
        return 1;
    }
    sub->pi_SubProjectId = hd.GetI32(0);
    // A zero in the header keeps the meter the new project was created with.
    if (hd.GetI32(264)) sub->pi_MeterNumerator = hd.GetI32(264);
    if (hd.GetI32(268)) sub->pi_MeterDenominator = hd.GetI32(268);
    ResetTempoStart(sub);
    // The buffer changes owner here. Its full allocated size is recorded, so events announced by
    // the header but not found in the file remain as zeroed entries.
    sub->pi_MidiEvents = events;
    sub->pi_MidiEventBytes = static_cast<int32_t>(eventBytes);
    events = nullptr;
    // The tail pointer keeps file order without walking the list. The last sx_Next is already null
    // because the blocks come from calloc.
    SysExBlock** tail = &sub->pi_SysEx.sxl_Head;
    for (SysExBlock* b : sysex.blocks) {
        *tail = b;
        tail = &b->sx_Next;
        sub->pi_SysEx.sxl_Count++;
    }
    // Without this the destructor would free blocks that the project now owns.
    sysex.blocks.clear();
    sub->pi_SysEx.sxl_Flags = sysex.flags;
    sub->pi_Flags |= PF_SUBPROJECT;
    AddTail(&owner->pi_SubProjects, &sub->node, &owner->pi_SubProjectCount);
    return 1;
}
}  // namespace

// Looks at MIDI sub-projects alone, so another sub-project with the same id is passed over. With
// duplicate ids the first in the list wins, and a null project gives null.
ProjektInfo* FindMidiSubProject(ProjektInfo* pi, int32_t id) {
    for (ProjektInfo* s = pi ? HeadOf<ProjektInfo>(&pi->pi_SubProjects) : nullptr; s; s = NextOf(s))
        if ((s->pi_SampleFlags & SF_MIDI) && s->pi_SubProjectId == id) return s;
    return nullptr;
}

// A project without MIDI sub-projects gets no "mpli" at all. The header has to precede the events,
// since the reader sizes its buffer from the count in it.
int WriteMidiProjects(ProjectWriter& w, ProjektInfo* pi) {
    bool any = false;
    for (ProjektInfo* s = HeadOf<ProjektInfo>(&pi->pi_SubProjects); s; s = NextOf(s))
        any = any || (s->pi_SampleFlags & SF_MIDI);
    if (!any) return 1;
    RiffChunk mpli;
    if (!CreatePlainChunk(w, &mpli, ck::mpli, 0)) return 0;
    for (ProjektInfo* s = HeadOf<ProjektInfo>(&pi->pi_SubProjects); s; s = NextOf(s)) {
        if (!(s->pi_SampleFlags & SF_MIDI)) continue;
        RiffChunk mprj;
        if (!CreatePlainChunk(w, &mprj, ck::mprj, 0)) return 0;
        // Integer division counts whole events: a buffer of 100 bytes gives 2.
        const int32_t count = s->pi_MidiEvents ? s->pi_MidiEventBytes / kMidiEventBytes : 0;
        ChunkRecord hd(kMidiHeaderBytes);
        hd.PutI32(0, s->pi_SubProjectId);
        hd.PutText(4, 260, s->pi_Name);
        hd.PutI32(264, s->pi_MeterNumerator);
        hd.PutI32(268, s->pi_MeterDenominator);
        hd.PutF64(272, s->pi_Tempo);
        hd.PutI32(280, s->pi_Resolution);
        hd.PutI32(284, count);
        hd.PutI32(288, s->pi_Length);
        if (!WriteRecordChunk(w, ck::mphd, hd)) return 0;
        for (int32_t i = 0; i < count; ++i) {
            const uint8_t* ev = s->pi_MidiEvents + static_cast<size_t>(i) * kMidiEventBytes;
            ChunkRecord r(kMidiEventFileBytes);
            r.PutBytes(0, ev, 16);
            r.PutF64(16, GetDouble(ev, kEventSeconds));
            r.PutF64(24, GetDouble(ev, kEventQuarters));
            if (!WriteRecordChunk(w, ck::mevt, r)) return 0;
        }
        if (!WriteSysEx(w, s)) return 0;
        if (!AscendChunk(w, &mprj)) return 0;
    }
    return AscendChunk(w, &mpli);
}

// Projects of another kind pass over the whole list and still report success.
int ReadMidiProjects(ProjectLoad& ld, const RiffChunk& mpli) {
    if (!ld.pi || ld.pi->pi_Kind != 2) return 1;
    RiffChunk c;
    while (NextChildChunk(ld.h, &c, &mpli)) {
        if (c.ckid == ck::mprj && !ReadMidiProject(ld, c)) return 0;
        SkipChunk(ld.h, &c);
    }
    return 1;
}

// MIDI projects, their SysEx blocks and the sub-projects of virtual projects.
#include "midi/MidiProject.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "engine/Lists.h"
#include "engine/base/Locks.h"
#include "engine/memory/Memory.h"
#include "engine/projects/ObjectCopy.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "engine/timeline/TempoMap.h"
#include "storage/open/OpenProjects.h"
#include "ui/time/TimeFormat.h"

// Keeps the event arrays and SysEx blocks of MIDI projects consistent and gives arrangements
// private copies of them as sub-projects. An 0xF0 event carries only a block id; the bytes sit in
// the project's own SysEx list, so copying a project means copying its events first, then the
// list, then purging the blocks that no copied event names. Each filtered copy remembers its
// source in pi_MidiOrigin, which lets relinking reuse an equal sub-project instead of making
// another. Additions to and removals from a sub-project list happen under ListAccess, and a
// sub-project is deleted only when neither an object nor an undo copy uses it.
void SetMidiEventSeconds(MidiEvent* e, double seconds) {
    if (seconds < 0.0) seconds = 0.0;
    e->me_Time = seconds;
    const auto whole = static_cast<int64_t>(seconds);
    e->me_Seconds = static_cast<uint16_t>(whole);
    e->me_Zero = 0;
    // Truncates rather than rounds: 1.9996 s gives 1 second and 999 ms, never 1000. The clamp
    // guards against floating-point error in the subtraction.
    e->me_Milliseconds = static_cast<uint16_t>(std::clamp<int64_t>(
        static_cast<int64_t>(seconds * 1000.0 - static_cast<double>(whole) * 1000.0), 0, 999));
}

// --- SysEx blocks -----------------------------------------------------------------

void InitSysExList(SysExList* list) {
    // Nothing is freed here, so a list that still owns blocks has to go through FreeSysExList
    // first, as CopySysExList does.
    list->sxl_Head = nullptr;
    list->sxl_Count = 0;
    list->sxl_Flags = 0;
}

SysExBlock* NewSysExBlock(SysExList* list, int32_t size, int32_t id, uint32_t flags) {
    // The zeroed record leaves sx_Next null, which ends the list once the block is appended.
    auto* b = static_cast<SysExBlock*>(std::calloc(1, sizeof(SysExBlock)));
    if (!b) return nullptr;
    // An empty block still gets one byte, because malloc(0) may return null and that would be
    // mistaken for running out of memory.
    b->sx_Data = static_cast<uint8_t*>(std::malloc(size > 0 ? static_cast<size_t>(size) : 1));
    if (!b->sx_Data) {
        std::free(b);
        return nullptr;
    }
    b->sx_Bytes = size;
    b->sx_Id = id;
    b->sx_Flags = flags;
    // Following the link pointers themselves lets an empty list and a filled one be handled alike;
    // the new block goes last, so a copied list keeps its order.
    SysExBlock** tail = &list->sxl_Head;
    while (*tail) tail = &(*tail)->sx_Next;
    *tail = b;
    list->sxl_Count++;
    return b;
}

void FreeSysExBlock(SysExList* list, SysExBlock* block) {
    // The block is found by address. One that is not in this list is neither unlinked nor freed,
    // and the count stays as it is.
    for (SysExBlock** at = &list->sxl_Head; *at; at = &(*at)->sx_Next) {
        if (*at != block) continue;
        *at = block->sx_Next;
        std::free(block->sx_Data);
        std::free(block);
        if (list->sxl_Count > 0) list->sxl_Count--;
        return;
    }
}

int CopySysExBlock(SysExList* list, const SysExBlock* b) {
    if (!list || !b) return 0;
    SysExBlock* copy = NewSysExBlock(list, b->sx_Bytes, b->sx_Id, b->sx_Flags);
    if (!copy) return 0;
    // NewSysExBlock leaves the data uninitialised, so the bytes must be filled in here.
    if (b->sx_Bytes > 0) std::memcpy(copy->sx_Data, b->sx_Data, static_cast<size_t>(b->sx_Bytes));
    return 1;
}

int CopySysExList(SysExList* destination, const SysExList* source) {
    // The destination is emptied before the source is read, so the two must be different lists. A
    // null source simply leaves an empty list and counts as success.
    FreeSysExList(destination);
    InitSysExList(destination);
    for (const SysExBlock* b = source ? source->sxl_Head : nullptr; b; b = b->sx_Next) {
        if (!CopySysExBlock(destination, b)) {
            FreeSysExList(destination);
            InitSysExList(destination);
            return 0;
        }
    }
    if (source) destination->sxl_Flags = source->sxl_Flags;
    return 1;
}

int CopyProjectSysExList(ProjektInfo* destination, const ProjektInfo* source) {
    if (!destination || !source) return 0;
    return CopySysExList(&destination->pi_SysEx, &source->pi_SysEx);
}

void PurgeUnusedSysExBlocks(ProjektInfo* project) {
    // A mark bit borrowed in sx_Flags for the length of this call: set on every block, cleared on
    // those an event names, and the blocks still carrying it are freed. Survivors therefore end
    // with the bit clear.
    constexpr uint32_t kUnused = 8;
    SysExList* list = &project->pi_SysEx;
    for (SysExBlock* b = list->sxl_Head; b; b = b->sx_Next) b->sx_Flags |= kUnused;
    const int32_t n = MidiEventCount(project);
    const MidiEvent* ev = MidiEventsOf(project);
    for (int32_t i = 0; i < n; ++i) {
        if (ev[i].me_Status != 0xF0) continue;
        const int32_t id = SysExIdOf(ev[i]);
        for (SysExBlock* b = list->sxl_Head; b; b = b->sx_Next)
            if (b->sx_Id == id) {
                b->sx_Flags &= ~kUnused;
                // Only the first block with the id is kept; a later one with the same id stays
                // marked and is freed below.
                break;
            }
    }
    for (SysExBlock* b = list->sxl_Head; b;) {
        // The successor is read before the block may be freed.
        SysExBlock* next = b->sx_Next;
        if (b->sx_Flags & kUnused) FreeSysExBlock(list, b);
        b = next;
    }
}

// --- events -------------------------------------------------------------------------

uint16_t GetMidiChannelMask(const uint8_t* events, int32_t bytes) {
    uint16_t mask = 0;
    const auto* ev = reinterpret_cast<const MidiEvent*>(events);
    const int32_t n = events ? bytes / kMidiEventBytes : 0;
    // Stops early once all 16 channels are seen. Only statuses 0x80 to 0xEF carry a channel in
    // their low four bits: 0x93 sets bit 3.
    for (int32_t i = 0; i < n && mask != 0xFFFF; ++i)
        if (ev[i].me_Status >= 0x80 && ev[i].me_Status < 0xF0) mask |= static_cast<uint16_t>(1u << (ev[i].me_Status & 15));
    return mask;
}

int32_t CountMidiChannels(uint16_t mask) {
    int32_t n = 0;
    // Each round clears the lowest set bit, so the loop runs once per channel: 0x0013, 0x0012,
    // 0x0010, 0 gives 3.
    for (; mask; mask &= static_cast<uint16_t>(mask - 1)) ++n;
    return n;
}

void RecountMidiProjectInfo(ProjektInfo* project) {
    const int32_t n = MidiEventCount(project);
    const MidiEvent* ev = MidiEventsOf(project);
    bool used[256] = {};
    int32_t notes = 0, distinct = 0, highest = -1;
    for (int32_t i = 0; i < n; ++i) {
        // A note-on with velocity 0 is a note-off in MIDI and is not counted. me_Flags is not
        // looked at, so events marked deleted count too.
        if ((ev[i].me_Status & 0xF0) == 0x90 && ev[i].me_Data2 > 0) ++notes;
        const uint8_t t = ev[i].me_SourceTrack;
        if (!used[t]) used[t] = true, ++distinct;
        highest = std::max<int32_t>(highest, t);
    }
    project->pi_MidiNoteCount = notes;
    project->pi_MidiTracksUsed = distinct;
    // The highest track index plus one, gaps included: events on tracks 0, 0 and 3 give 2 tracks
    // used but 4 file tracks. Without events highest stays -1 and this is 0.
    project->pi_MidiFileTracks = highest + 1;
}

int32_t FindEventAtSeconds(const MidiEvent* events, int32_t count, double seconds) {
    // Returns the first match in array order, which is the earliest event only if the array is
    // sorted by time.
    for (int32_t i = 0; i < count; ++i)
        if (events[i].me_Time >= seconds - 0.00001) return i;
    return -1;
}

int32_t FindEventAtTime(const MidiEvent* events, int32_t count, int32_t seconds, int32_t milliseconds) {
    for (int32_t i = 0; events && i < count; ++i)
        if (events[i].me_Seconds > seconds || (events[i].me_Seconds == seconds && events[i].me_Milliseconds >= milliseconds))
            return i;
    return -1;
}

uint16_t GetNoteControlChannelMask(const MidiEvent* events, int32_t count, int32_t sourceTrack) {
    uint16_t mask = 0;
    for (int32_t i = 0; events && i < count; ++i) {
        const MidiEvent& e = events[i];
        const uint8_t kind = e.me_Status & 0xF0;
        // Note-ons count whatever their velocity; note-offs, programs, pressure and pitch bend do
        // not add a channel.
        if ((kind != 0x90 && kind != 0xB0) || (sourceTrack >= 0 && e.me_SourceTrack != sourceTrack)) continue;
        mask = static_cast<uint16_t>(mask | (1u << (e.me_Status & 0x0F)));
    }
    return mask;
}

void SetMidiEventTime(ProjektInfo* pi, const PlayListEntry* object, MidiEvent* e, double value, int32_t mode,
                      MarkerListEntry** hint) {
    if (!e) return;
    // Without a project or a valid rate, 44100 Hz is used to convert between seconds and samples.
    const double rate = pi && pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100.0;
    double time = 0;
    // The mask strips kEventTimeAbsolute, which only the quarter-note mode looks at. The object,
    // too, matters only in that mode; the other two measure from the project's start.
    switch (mode & 0xFF) {
        case kEventTimeSeconds:
            time = value;
            e->me_Measures = SamplesToBeats(pi, value * rate, hint, 0);
            e->me_Quarters = SamplesToBeats(pi, value * rate, hint, BEATS_QUARTERS);
            break;
        case kEventTimeMeasures: {
            const double samples = BeatsToSamples(pi, value, hint, 0);
            time = samples / rate;
            e->me_Measures = value;
            e->me_Quarters = SamplesToBeats(pi, samples, hint, BEATS_QUARTERS);
            break;
        }
        case kEventTimeQuarters: {
            // The object's zero point: its start less the source start it plays from.
            const double zero = object ? static_cast<double>(object->ple_StartZeit) - object->ple_SourceStart : 0.0;
            // The tempo map works in project positions, so a relative value is moved to its
            // absolute place, converted there and brought back. At 44100 Hz and a constant 120
            // BPM, an object starting at 88200 with source start 44100 has its zero at 44100, or 2
            // quarters. A value of 2 becomes 4 absolute, sample 88200, hence 1 s. With
            // kEventTimeAbsolute a value of 4 gives the same event.
            const double zeroQuarters = SamplesToBeats(pi, zero, hint, BEATS_QUARTERS);
            const double absolute = (mode & kEventTimeAbsolute) ? value : value + zeroQuarters;
            const double samples = BeatsToSamples(pi, absolute, hint, BEATS_QUARTERS);
            e->me_Quarters = absolute - zeroQuarters;
            time = (samples - zero) / rate;
            // Bars are taken as the difference of two map positions, since tempo or meter changes
            // between them rule out a fixed factor.
            e->me_Measures = SamplesToBeats(pi, samples, hint, 0) - SamplesToBeats(pi, zero, hint, 0);
            break;
        }
        // An unknown mode leaves the event untouched.
        default: return;
    }
    if (time < 0) time = 0;
    e->me_Time = time;
    const auto whole = static_cast<int64_t>(time);
    e->me_Seconds = static_cast<uint16_t>(whole);
    e->me_Milliseconds =
        static_cast<uint16_t>(std::clamp<int64_t>(static_cast<int64_t>(time * 1000.0 - static_cast<double>(whole) * 1000.0), 0, 999));
    e->me_Zero = 0;
}

int MidiEventsDiffer(const ProjektInfo* a, const ProjektInfo* b) {
    // A null project, a missing array and a length of zero all count as having no events.
    const bool ea = !a || !a->pi_MidiEvents || a->pi_MidiEventBytes <= 0;
    const bool eb = !b || !b->pi_MidiEvents || b->pi_MidiEventBytes <= 0;
    if (ea && eb) return 0;
    if (ea != eb || a->pi_MidiEventBytes != b->pi_MidiEventBytes) return 1;
    // Whole records are compared, so a different selection or mark flag in me_Flags also makes the
    // projects differ. SysEx block contents are not compared.
    return std::memcmp(a->pi_MidiEvents, b->pi_MidiEvents, static_cast<size_t>(a->pi_MidiEventBytes)) ? 1 : 0;
}

// --- MIDI projects and sub-projects -----------------------------------------------

namespace {
ProjektRequest MidiRequest(int32_t length, const char* name, const char* folder) {
    ProjektRequest req{};
    SampleRequest& sr = req.pr_Sample;
    sr.sr_Length = std::max(0, length);
    sr.sr_Bits = 16;
    sr.sr_Flags = SF_MIDI;
    sr.sr_Tracks = 1;
    sr.sr_Kind = 1;
    sr.sr_Name = name;
    sr.sr_Folder = folder;
    // Rate, tempo and resolution here are defaults; they stand only for a project made without a
    // parent or source, as the callers otherwise overwrite them.
    req.pr_SampleRate = 44100;
    req.pr_Tempo = 120.0;
    req.pr_Resolution = 384;
    return req;
}

bool IsSubProjectOf(ProjektInfo* arrangement, ProjektInfo* p) {
    // Compares addresses without reading through p, so p may be null or a pointer whose project
    // has not been checked yet.
    for (ProjektInfo* s = arrangement ? HeadOf<ProjektInfo>(&arrangement->pi_SubProjects) : nullptr; s; s = NextOf(s))
        if (s == p) return true;
    return false;
}

// Visits the PLE_OBJECT entries of every track. The callback may change an object's source but
// must not unlink or free the object, because the loop reads its successor afterwards.
template <typename F>
void ForEachObject(ProjektInfo* pi, F f) {
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT) f(o);
}
}  // namespace

bool AddMidiSubProject(ProjektInfo* parent, ProjektInfo* sub) {
    // CreateMidiProject and CreateMidiSubProject call this while already holding the same access,
    // so it has to be obtainable again by its holder.
    ListAccess la(1);
    if (la.Failed()) return false;
    int32_t id = 0;
    for (ProjektInfo* s = HeadOf<ProjektInfo>(&parent->pi_SubProjects); s; s = NextOf(s))
        id = std::max(id, s->pi_SubProjectId);
    if (!AddTail(&parent->pi_SubProjects, &sub->node, &parent->pi_SubProjectCount)) return false;
    // One above the highest id in the list, so gaps are not filled: 1, 2, 5 gives 6, and an empty
    // list gives 1. Id and flag are set only after linking succeeded.
    sub->pi_SubProjectId = id + 1;
    sub->pi_Flags |= PF_SUBPROJECT;
    return true;
}

ProjektInfo* CreateMidiProject(ProjektInfo* parent, int32_t length, const std::string& name) {
    std::string folder, file = name;
    const size_t cut = name.find_last_of("\\/");
    // Only a project of its own has its name split: "songs/take.mid" becomes folder "songs/" and
    // file "take.mid". A sub-project keeps the name whole.
    if (!parent && cut != std::string::npos) folder = name.substr(0, cut + 1), file = name.substr(cut + 1);
    ProjektRequest req = MidiRequest(length, file.c_str(), folder.c_str());
    if (parent) {
        req.pr_SampleRate = parent->pi_SampleRate > 0 ? parent->pi_SampleRate : 44100;
        req.pr_Tempo = parent->pi_Tempo;
        req.pr_Resolution = parent->pi_Resolution;
        req.pr_Options = 0x10;
        // The list lock before the sub-project is made, held until it is linked:
        // without it nothing is made (freeing a made one would need the lock too).
        ListAccess la(1);
        if (la.Failed()) return nullptr;
        ProjektInfo* pi = CreateProjekt(&req);
        if (pi && !AddMidiSubProject(parent, pi)) {
            DeleteProjekt(pi);
            return nullptr;
        }
        return pi;
    }
    return OpenRequestedProject(&req);
}

ProjektInfo* CreateMidiSubProject(ProjektInfo* parent, ProjektInfo* source, int32_t sourceTrack, uint16_t channelMask,
                                  uint32_t flags) {
    if (!source) return nullptr;
    const int32_t n = MidiEventCount(source);
    const MidiEvent* ev = MidiEventsOf(source);
    // With no filter in force the array is copied in one piece below and the index list stays
    // empty.
    const bool all = sourceTrack == -1 && channelMask == 0xFFFF && !(flags & 6);
    std::vector<int32_t> taken;
    for (int32_t i = 0; i < n && !all; ++i) {
        const MidiEvent& e = ev[i];
        if (sourceTrack != -1 && e.me_SourceTrack != sourceTrack) continue;
        bool take;
        // The channel mask applies to channel messages alone: status 0x95 passes if bit 5 is set.
        // SysEx depends on flag 4 and everything else, such as tempo events, on flag 2, whatever
        // the mask says.
        if (e.me_Status >= 0x80 && e.me_Status < 0xF0) take = (channelMask >> (e.me_Status & 15)) & 1;
        else if (e.me_Status == 0xF0 || e.me_Status == 0xF7) take = !(flags & 4);
        else take = !(flags & 2);
        if (take) taken.push_back(i);
    }
    const int32_t count = all ? n : static_cast<int32_t>(taken.size());
    // Checked before anything is created, so an empty result needs no cleanup.
    if (count == 0 && !(flags & 1)) return nullptr;
    ProjektRequest req = MidiRequest(source->pi_Length, source->pi_Name, source->pi_Folder);
    req.pr_SampleRate = source->pi_SampleRate > 0 ? source->pi_SampleRate : 44100;
    req.pr_Tempo = source->pi_Tempo;
    req.pr_Resolution = source->pi_Resolution;
    if (parent) req.pr_Options = 0x10;
    // A sub-project is made and filled under the list lock and linked before it is
    // given up: without the lock nothing is made. (A project of its own opens its
    // window, which must not run under the lock.)
    ListAccess la(parent ? 1 : 0);
    if (la.Failed()) return nullptr;
    ProjektInfo* pi = parent ? CreateProjekt(&req) : OpenRequestedProject(&req);
    if (!pi) return nullptr;
    if (count > 0) {
        const int64_t bytes = static_cast<int64_t>(count) * kMidiEventBytes;
        auto* copy = static_cast<uint8_t*>(MyGlobalAlloc(bytes, kMidiEventMemory));
        if (!copy) {
            // The project is not linked to the parent yet, so deleting it is enough.
            DeleteProjekt(pi);
            return nullptr;
        }
        if (all) std::memcpy(copy, source->pi_MidiEvents, static_cast<size_t>(bytes));
        else
            for (int32_t k = 0; k < count; ++k)
                std::memcpy(copy + static_cast<size_t>(k) * kMidiEventBytes, &ev[taken[k]], kMidiEventBytes);
        pi->pi_MidiEvents = copy;
        pi->pi_MidiEventBytes = static_cast<int32_t>(bytes);
    }
    InitSysExList(&pi->pi_SysEx);
    // The whole list is copied and then cut down to what the filtered events refer to. The event
    // array must already be in place: purging a project without events frees every block.
    if (!(flags & 4) && CopyProjectSysExList(pi, source)) PurgeUnusedSysExBlocks(pi);
    pi->pi_ChangeCount = 0;
    pi->pi_Tempo = source->pi_Tempo;
    pi->pi_MeterNumerator = source->pi_MeterNumerator;
    pi->pi_MeterDenominator = source->pi_MeterDenominator;
    pi->pi_TimeFormat = source->pi_TimeFormat;
    ResetTempoStart(pi);
    // Counted from the copied events, since a filtered copy can have fewer notes and tracks than
    // its source.
    RecountMidiProjectInfo(pi);
    pi->pi_RangeInfo = source->pi_RangeInfo;
    pi->pi_MidiOrigin = source;
    // Linked last, so the parent's list receives the sub-project only when it is completely
    // filled.
    if (parent && !AddMidiSubProject(parent, pi)) {
        DeleteProjekt(pi);
        return nullptr;
    }
    return pi;
}

void SetObjectMidiProject(ProjektInfo*, PlayListEntry* object, ProjektInfo* project) {
    if (!object) return;
    object->ple_Source = project;
    // The object plays the project's first track. A null project clears both fields, so source and
    // sample always change together.
    object->ple_Sample = project ? HeadOf<SampleInfo>(&project->pi_TrackList) : nullptr;
}

void ReplaceObjectsMidiProject(ProjektInfo* arrangement, ProjektInfo* oldProject, ProjektInfo* newProject) {
    if (!arrangement) return;
    ForEachObject(arrangement, [&](PlayListEntry* o) {
        if (o->ple_Source == oldProject) SetObjectMidiProject(arrangement, o, newProject);
    });
}

ProjektInfo* FindEquivalentMidiProject(ProjektInfo* arrangement, ProjektInfo* project) {
    if (!arrangement || !project) return nullptr;
    // Tried in order: the project already belongs to the arrangement; it was copied from one of
    // the arrangement's sub-projects, as when an object comes back; or the arrangement holds an
    // earlier copy of it. The last two count only while the events are still identical, so an
    // edited copy is not shared.
    if (IsSubProjectOf(arrangement, project)) return project;
    // Membership is tested first, so the origin is read only when it is found in the arrangement's
    // list.
    if (IsSubProjectOf(arrangement, project->pi_MidiOrigin) && !MidiEventsDiffer(project->pi_MidiOrigin, project))
        return project->pi_MidiOrigin;
    for (ProjektInfo* s = HeadOf<ProjektInfo>(&arrangement->pi_SubProjects); s; s = NextOf(s))
        if (s->pi_MidiOrigin == project && !MidiEventsDiffer(s, project)) return s;
    return nullptr;
}

namespace {
ProjektInfo* OwnCopy(ProjektInfo* arrangement, ProjektInfo* source) {
    if (ProjektInfo* same = FindEquivalentMidiProject(arrangement, source)) return same;
    // No track or channel filter, and flag 1 so that even a project without events gets its copy.
    ProjektInfo* copy = CreateMidiSubProject(arrangement, source, -1, 0xFFFF, 1);
    if (copy) copy->pi_MidiOrigin = source;
    return copy;
}
}  // namespace

int32_t RelinkMidiObjects(ProjektInfo* arrangement, ProjektInfo* other) {
    if (!arrangement || !other || arrangement == other || other->pi_SubProjectCount == 0) return 0;
    // Distinct sources are gathered first, so objects that shared a source share its copy
    // afterwards. Three objects on one source and two on another lead to at most two copies and a
    // result of 5.
    std::vector<ProjektInfo*> sources;
    ForEachObject(arrangement, [&](PlayListEntry* o) {
        ProjektInfo* s = o->ple_Source;
        if (s && (s->pi_SampleFlags & SF_MIDI) && IsSubProjectOf(other, s) &&
            std::find(sources.begin(), sources.end(), s) == sources.end())
            sources.push_back(s);
    });
    int32_t relinked = 0;
    for (ProjektInfo* s : sources) {
        ProjektInfo* own = OwnCopy(arrangement, s);
        // When no copy can be made, the objects stay on their old source and are not counted.
        if (!own) continue;
        // Must run before the replacement, after which no object points to s any more.
        ForEachObject(arrangement, [&](PlayListEntry* o) { relinked += o->ple_Source == s; });
        ReplaceObjectsMidiProject(arrangement, s, own);
    }
    return relinked;
}

void RelinkObjectMidiProject(ProjektInfo* arrangement, PlayListEntry* object) {
    if (!arrangement || !object || !object->ple_Source || !(object->ple_Source->pi_SampleFlags & SF_MIDI)) return;
    // A source that already belongs to the arrangement stays as it is, so calling this twice makes
    // no second copy.
    if (IsSubProjectOf(arrangement, object->ple_Source)) return;
    if (ProjektInfo* own = OwnCopy(arrangement, object->ple_Source)) SetObjectMidiProject(arrangement, object, own);
}

bool DeleteUnusedMidiSubProjects(ProjektInfo* arrangement) {
    if (!arrangement || arrangement->pi_Kind != 2 || arrangement->pi_SubProjectCount == 0)
        return false;
    std::set<ProjektInfo*> used;
    ForEachObject(arrangement, [&](PlayListEntry* o) { used.insert(o->ple_Source); });
    // An undo copy may bring back an object that the arrangement no longer shows, so the sources
    // it refers to must survive. Each copy is unpacked before its objects are walked.
    for (ProjektInfo* u = HeadOf<ProjektInfo>(&arrangement->pi_UndoList); u; u = NextOf(u)) {
        UnpackUndoObjects(u);
        ForEachObject(u, [&](PlayListEntry* o) { used.insert(o->ple_Source); });
    }
    // Collected before anything is deleted, because removing nodes during the walk would break it.
    std::vector<ProjektInfo*> unused;
    for (ProjektInfo* s = HeadOf<ProjektInfo>(&arrangement->pi_SubProjects); s; s = NextOf(s))
        if (!used.count(s)) unused.push_back(s);
    if (unused.empty()) return false;
    for (ProjektInfo* s : unused) {
        {
            ListAccess la(1);
            if (la.Failed()) return false;
            // Unlinked before it is freed, so the sub-project list never holds a deleted project.
            // The access is given up at the end of this inner block, ahead of DeleteProjekt.
            RemoveNode(&s->node, &arrangement->pi_SubProjectCount);
        }
        DeleteProjekt(s);
    }
    return true;
}

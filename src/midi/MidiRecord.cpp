// MIDI recording into takes, punch windows, editor recording, controller input and
// the input activity of armed tracks.
#include "midi/MidiRecord.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "audio/record/RecordPunch.h"
#include "audio/record/RecordRun.h"
#include "engine/base/Locks.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/memory/Memory.h"
#include "engine/memory/Pools.h"
#include "engine/samples/Samples.h"
#include "audio/render/ObjectRender.h"
#include "audio/render/TrackRender.h"
#include "midi/ControllerCurves.h"
#include "midi/MidiBounce.h"
#include "midi/MidiProject.h"
#include "platform/midi/Midi.h"
#include "platform/os/threads/Clock.h"

namespace {

// Running total over the multi-overdub takes. ApplyRecordMode only adds to it and nothing sets it
// back, so a caller that wants the count of one take has to compare the value before and after.
int32_t g_notKept = 0;
// Guards the parked input: the driver's thread parks while the recorder moves it.
std::mutex g_midiParkedLock;

MidiRecordHooks& RH() { return GetMidiRecordHooks(); }

// Milliseconds. The hook goes before the platform's tick count, so start, stop and redraw times
// taken here all come from one clock and can be subtracted from each other.
uint32_t RecNow() { return RH().now ? RH().now() : plat::os::GetTickCount(); }

// The product is formed in 64 bits, because one minute at 44100 already gives 2,646,000,000 before
// the division. Fractions of a sample are cut off: 1500 ms at 48000 become 72000. Without a
// project or a valid rate, 44100 is assumed.
int32_t RecMsToSamples(const ProjektInfo* pi, int64_t ms) {
    const int32_t rate = pi && pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100;
    return static_cast<int32_t>(ms * rate / 1000);
}

// The punch record mode of the record run (section Factors, Flags bit 2).
bool PunchRecordMode(const ProjektInfo* pi) { return pi && pi->pi_Kind == 2 && (GetEngineSettings().Flags & 0x4u); }

bool ArmedForMidi(const SampleInfo* t) { return (t->si_TrackFlags & TF_MIDI_RECORD) != 0; }
bool RecordsControllers(const SampleInfo* t) { return (t->si_MidiSettings[kTrackMidiFlags] & TMF_CONTROLLERS) != 0; }

// Moves everything and leaves the source empty, so no event is delivered twice. With front the
// moved events go before those already in the target, which keeps the parked input ahead of what
// was read later. A SysEx id present in both lists ends up with the bytes of the source.
void RecMove(MidiRecordList* from, MidiRecordList* to, bool front) {
    if (front) to->events.insert(to->events.begin(), from->events.begin(), from->events.end());
    else to->events.insert(to->events.end(), from->events.begin(), from->events.end());
    for (auto& [id, bytes] : from->sysex) to->sysex[id] = std::move(bytes);
    from->clear();
}

// Copies the complete blocks of an event set and hands them back to the layer.
void RecCopySet(MidiEventSet* set, MidiRecordList* into) {
    if (!set) return;
    // The walk stops at the node whose next is null: that node closes the list and is no block.
    for (EngineNode* n = set->blocks.head; n && n->next; n = n->next) {
        auto* b = FromNode<MidiEventBlock>(n);
        if (!(b->flags & MEB_COMPLETE)) continue;
        into->events.insert(into->events.end(), b->events, b->events + b->count);
    }
    for (EngineNode* n = set->sysex.head; n && n->next; n = n->next) {
        // Stored under its sequence number. The matching event carries the same number in the
        // upper 24 bits of its message, so readers look the bytes up with message >> 8.
        auto* s = FromNode<MidiSysExNode>(n);
        into->sysex[s->sequence].assign(s->data, s->data + s->size);
    }
}

// Takes the complete mark off the copied blocks, so a second copy of the set would pass over them.
// It has to follow RecCopySet, which copies only blocks with the mark, and both run within the
// same LockMidiEvents section.
void RecReleaseSet(MidiEventSet* set) {
    if (!set) return;
    for (EngineNode* n = set->blocks.head; n && n->next; n = n->next) {
        auto* b = FromNode<MidiEventBlock>(n);
        if (b->flags & MEB_COMPLETE) b->flags &= ~MEB_COMPLETE;
    }
}

// Empties set 1, the controller input; set 0 holds the recording and is read by TakeRecordBuffer.
// Copy and release happen under the event lock, the set is freed after it, and the caller gets a
// list of its own that it can work through without the lock.
MidiRecordList TakeControllerBuffer() {
    MidiRecordList l;
    LockMidiEvents();
    MidiEventSet* set = TakeMidiEventSet(1);
    RecCopySet(set, &l);
    RecReleaseSet(set);
    UnlockMidiEvents();
    FreeMidiEventSet(1);
    return l;
}

int32_t IndexOf(ProjektInfo* pi, const SampleInfo* track) {
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i)
        if (t == track) return i;
    return -1;
}

// The message holds its bytes lowest first: 0x00643C90 becomes status 0x90, data 0x3C and 0x64.
// The time is stored twice and both forms must agree: 2345 ms give 2 s, 345 ms and me_Time 2.345.
// The time must not be negative, so callers drop such events beforehand.
void FillEvent(MidiEvent* e, uint32_t message, int32_t ms) {
    std::memset(e, 0, sizeof *e);
    e->me_Seconds = static_cast<uint16_t>(ms / 1000);
    e->me_Milliseconds = static_cast<uint16_t>(ms % 1000);
    e->me_Status = static_cast<uint8_t>(message & 0xFF);
    e->me_Data1 = static_cast<uint8_t>((message >> 8) & 0xFF);
    e->me_Data2 = static_cast<uint8_t>((message >> 16) & 0xFF);
    e->me_Data3 = static_cast<uint8_t>((message >> 24) & 0xFF);
    e->me_Time = ms * 0.001;
}

// Whole milliseconds from the split fields, not from me_Time: 2 s and 345 ms give 2345. Sorting
// and merging use this value.
int32_t EventMs(const MidiEvent& e) { return e.me_Seconds * 1000 + e.me_Milliseconds; }

// Events of a MIDI project in arrangement samples (object start + event time).
struct PlacedEvent {
    int64_t at;
    MidiEvent e;
};

void CollectObjectEvents(ProjektInfo* vip, PlayListEntry* o, std::vector<PlacedEvent>* out, int64_t from, int64_t to) {
    ProjektInfo* src = o ? o->ple_Source : nullptr;
    if (!src) return;
    const int32_t n = MidiEventCount(src);
    const MidiEvent* ev = MidiEventsOf(src);
    // Where sample 0 of the source would lie in the arrangement. An object at 100000 that begins
    // 20000 samples into its source has its zero at 80000, so an event at 1.0 s and a rate of
    // 44100 lands at 124100.
    const int64_t zero = static_cast<int64_t>(o->ple_StartZeit) - o->ple_SourceStart;
    for (int32_t i = 0; i < n; ++i) {
        const int64_t at = zero + std::llround(ev[i].me_Time * (vip->pi_SampleRate > 0 ? vip->pi_SampleRate : 44100));
        // The end is exclusive, so an event on the border of two adjoining windows belongs to the
        // later one only.
        if (at < from || at >= to) continue;
        out->push_back({at, ev[i]});
    }
}

// A MIDI project of the placed events from `start` to `end`, as one object on the track.
PlayListEntry* PlaceMerged(ProjektInfo* vip, SampleInfo* track, std::vector<PlacedEvent>& events, int64_t start,
                           int64_t end, const char* name, ProjektInfo* like) {
    // Stable, so events at the same position keep the order in which the caller collected them,
    // such as existing events before those of the take.
    std::stable_sort(events.begin(), events.end(), [](const PlacedEvent& a, const PlacedEvent& b) { return a.at < b.at; });
    const int32_t rate = vip->pi_SampleRate > 0 ? vip->pi_SampleRate : 44100;
    // At least one sample, so an empty stretch still gives a project with a length.
    const int32_t length = static_cast<int32_t>(std::max<int64_t>(1, end - start));
    ProjektInfo* p = CreateMidiProject(vip, length, track->si_TrackName);
    if (!p) return nullptr;
    if (!events.empty()) {
        auto* arr = static_cast<uint8_t*>(MyGlobalAlloc(static_cast<int64_t>(events.size()) * kMidiEventBytes,
                                                        kMidiEventMemory));
        if (arr) {
            auto* me = reinterpret_cast<MidiEvent*>(arr);
            for (size_t i = 0; i < events.size(); ++i) {
                me[i] = events[i].e;
                // The events come from objects with different origins, so their times are counted
                // anew from the start of the merged project. An event at 124100 in an object
                // starting at 100000 gets 24100 / 44100, about 0.546 s.
                const double sec = static_cast<double>(events[i].at - start) / rate;
                SetMidiEventSeconds(&me[i], sec);
                me[i].me_Time = sec;
            }
            p->pi_MidiEvents = arr;
            p->pi_MidiEventBytes = static_cast<int32_t>(events.size()) * kMidiEventBytes;
        }
    }
    // The copied events still name their SysEx by id, so the blocks with these ids have to come
    // along from the project they belong to.
    if (like) CopyProjectSysExList(p, like);
    p->pi_RangeInfo.ri_Left = 0;
    p->pi_RangeInfo.ri_Right = length;
    RecountMidiProjectInfo(p);
    if (!RH().insertObject) return nullptr;
    PlayListEntry* o = RH().insertObject(vip, p, static_cast<int32_t>(start), IndexOf(vip, track), name);
    return o;
}

// False when the list lock keeps the object in its track: it must then not be freed.
bool RemoveObject(SampleInfo* track, PlayListEntry* o) { return RemoveNode(&o->node, &track->si_Objects); }

// An object that left its track for good: its sample lock and its reference go.
void DropObject(PlayListEntry* o) {
    if (o->ple_Sample && FindProjektOfSample(o->ple_Sample)) UnLockSample(o->ple_Sample);
    FreePlayListEntry(o);
}

// Marks take objects that still wait for their record mode. InsertMidiTakeObjects sets it in every
// mode but the normal one, ApplyRecordMode finds the take by it, and BuildMidiTake removes it from
// the whole track at the end.
constexpr uint32_t kPendingMerge = 0x80000;

// Applies the record mode to the take object (the last object carrying the
// pending-merge bit).
void ApplyRecordMode(ProjektInfo* vip, SampleInfo* track, int32_t mode) {
    PlayListEntry* take = nullptr;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o))
        if (o->ple_Kind == PLE_OBJECT && (o->ple_Flags & kPendingMerge)) take = o;
    if (!take || mode == kMidiRecordNormal) return;
    // The take and the objects it meets are taken out and replaced: without the list
    // lock the take stays a plain object of its own.
    if (!ListAccessCanBeHad()) {
        take->ple_Flags &= ~kPendingMerge;
        return;
    }
    const int64_t ts = take->ple_StartZeit, te = take->ple_EndZeit;
    // Overdub and Replace over one existing object: the two are merged as the bounce
    // merges two objects, through the playback job generation (the existing object's
    // loops unrolled, notes left sounding at a cut or an end closed); Replace plays the
    // existing object only outside the take. The merged object keeps the existing one's
    // name and channel map.
    if (mode == kMidiRecordOverdub || mode == kMidiRecordReplace) {
        PlayListEntry* only = nullptr;
        int32_t overlapping = 0;
        // Touching is not overlapping: with a take from 1000 to 2000, an object from 500 to 1000
        // or one starting at 2000 does not count.
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o))
            if (o != take && o->ple_Kind == PLE_OBJECT && o->ple_Source && (o->ple_Source->pi_SampleFlags & SF_MIDI) &&
                o->ple_StartZeit < te && o->ple_EndZeit > ts)
                only = o, ++overlapping;
        // The pair bounce handles exactly one existing object, and neither it nor the track may be
        // muted. In the other cases the events are merged one by one further down.
        if (overlapping == 1 && !IsTrackMuted(track) && !IsObjectMuted(only, track) && !(only->ple_Flags & kPendingMerge)) {
            take->ple_Flags &= ~kPendingMerge;  // the bounce leaves objects with this bit out
            // The merged object spans both: a take from 1000 to 3000 over an object from 2000 to
            // 5000 gives 1000 to 5000.
            const int32_t from = static_cast<int32_t>(std::min<int64_t>(ts, only->ple_StartZeit));
            const int32_t to = static_cast<int32_t>(std::max<int64_t>(te, only->ple_EndZeit));
            PlayListEntry* made = BounceMidiObjectPair(vip, track, only, from, to, take, mode == kMidiRecordReplace,
                                                       [](SampleInfo* t, PlayListEntry* o) {
                                                           if (RemoveObject(t, o)) DropObject(o);
                                                       });
            // The existing object is taken out through the callback handed to the bounce, so only
            // the take is left to remove here.
            if (made) {
                if (RemoveObject(track, take)) DropObject(take);
                return;
            }
            // The bounce made nothing, so the take is pending again and goes through the merge by
            // events below.
            take->ple_Flags |= kPendingMerge;
        }
    }
    // Name, source and events are read while the take is still whole. It leaves the track next but
    // is dropped only at the very end, because the SysEx of its source is still copied into the
    // objects made on the way.
    std::string takeName = take->ple_Name ? take->ple_Name : "";
    ProjektInfo* takeSource = take->ple_Source;
    std::vector<PlacedEvent> takeEvents;
    CollectObjectEvents(vip, take, &takeEvents, ts, te);
    // The list kept the take, so it stays as a plain object and nothing around it is changed.
    if (!RemoveObject(track, take)) {
        take->ple_Flags &= ~kPendingMerge;
        return;
    }
    // A snapshot made after the take has left the track. The loops below can remove and insert
    // objects without walking a list that changes under them, and they never meet the take itself.
    std::vector<PlayListEntry*> objects;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o))
        if (o->ple_Kind == PLE_OBJECT && o->ple_Source && (o->ple_Source->pi_SampleFlags & SF_MIDI)) objects.push_back(o);
    if (mode == kMidiRecordOverdub || mode == kMidiRecordReplace) {
        std::vector<PlayListEntry*> overlap;
        int64_t from = ts, to = te;
        for (PlayListEntry* o : objects)
            if (o->ple_StartZeit < te && o->ple_EndZeit > ts) {
                overlap.push_back(o);
                from = std::min<int64_t>(from, o->ple_StartZeit);
                to = std::max<int64_t>(to, o->ple_EndZeit);
            }
        if (overlap.empty()) {
            PlaceMerged(vip, track, takeEvents, ts, te, takeName.c_str(), takeSource);
        } else {
            std::vector<PlacedEvent> all;
            for (PlayListEntry* o : overlap) {
                std::vector<PlacedEvent> own;
                CollectObjectEvents(vip, o, &own, o->ple_StartZeit, o->ple_EndZeit);
                // Overdub keeps all existing events, Replace only those outside the take. With a
                // take from 1000 to 2000, events at 900 and 2000 stay while those at 1000 and 1999
                // go.
                for (const PlacedEvent& e : own)
                    if (mode == kMidiRecordOverdub || e.at < ts || e.at >= te) all.push_back(e);
            }
            all.insert(all.end(), takeEvents.begin(), takeEvents.end());
            std::string name = overlap.front()->ple_Name ? overlap.front()->ple_Name : takeName;
            ProjektInfo* like = overlap.front()->ple_Source;
            // Objects that really left the track are dropped only after PlaceMerged has run, since
            // it still copies the SysEx of the first one's source. An object the list kept must
            // not be dropped at all.
            std::vector<PlayListEntry*> removed;
            for (PlayListEntry* o : overlap)
                if (RemoveObject(track, o)) removed.push_back(o);
            PlaceMerged(vip, track, all, from, to, name.c_str(), like);
            for (PlayListEntry* o : removed) DropObject(o);
        }
    } else if (mode == kMidiRecordMultiOverdub) {
        // The position up to which the take has been dealt with; the walk relies on objects coming
        // in order of their start. With a take from 1000 to 5000 and objects at 2000 to 3000 and
        // 4000 to 6000, the gaps are 1000 to 2000 and 3000 to 4000. The first object is merged
        // with its part, and events from 4000 to 5000 are counted as not kept.
        int64_t u = 0;
        int32_t notKept = 0;
        auto slice = [&](int64_t a, int64_t b) {
            std::vector<PlacedEvent> part;
            for (const PlacedEvent& e : takeEvents)
                if (e.at >= a && e.at < b) part.push_back(e);
            return part;
        };
        std::vector<std::pair<int64_t, int64_t>> gaps;
        for (PlayListEntry* o : objects) {
            if (o->ple_StartZeit > ts) {
                // An object that begins behind the take still closes the gap before it, so the gap
                // is cut at the end of the take. The position then lies past that end and no
                // further gap arises.
                const int64_t a = std::max(u, ts), b = std::min<int64_t>(o->ple_StartZeit, te);
                if (b > a) gaps.push_back({a, b});
                u = std::max<int64_t>(u, o->ple_StartZeit);
            }
            if (o->ple_StartZeit >= ts && o->ple_EndZeit <= te) {
                std::vector<PlacedEvent> own;
                CollectObjectEvents(vip, o, &own, o->ple_StartZeit, o->ple_EndZeit);
                // Starts at the position already reached, so where two objects overlap, the take's
                // events there go to the first one only. If the first ends at 3000 and the next
                // starts at 2500, the next gets events from 3000 on.
                std::vector<PlacedEvent> part = slice(std::max<int64_t>(u, o->ple_StartZeit), o->ple_EndZeit);
                own.insert(own.end(), part.begin(), part.end());
                std::string name = o->ple_Name ? o->ple_Name : takeName;
                const int64_t os = o->ple_StartZeit, oe = o->ple_EndZeit;
                ProjektInfo* like = o->ple_Source;
                if (RemoveObject(track, o)) {
                    PlaceMerged(vip, track, own, os, oe, name.c_str(), like);
                    DropObject(o);
                }
                u = oe;
            } else if (o->ple_StartZeit < te && o->ple_EndZeit > ts) {
                // A straddling object keeps its own events; the take's events over it
                // are counted as not kept.
                const int64_t a = std::max<int64_t>(o->ple_StartZeit, ts), b = std::min<int64_t>(o->ple_EndZeit, te);
                notKept += static_cast<int32_t>(slice(a, b).size());
                u = std::max<int64_t>(u, o->ple_EndZeit);
            }
        }
        // The rest of the take behind the last object. Without objects on the track this is the
        // whole take.
        const int64_t a = std::max(u, ts);
        if (te > a) gaps.push_back({a, te});
        if (notKept > 0 && RH().statusText) {
            char text[160];
            std::snprintf(text, sizeof text, "Multi-Overdub: %d recorded events over objects reaching past the take were not kept",
                          static_cast<int>(notKept));
            RH().statusText(text);
        }
        g_notKept += notKept;
        // Placed after the walk, each gap as an object of its own with the take's name. A gap
        // without events still gets its object.
        for (auto [ga, gb] : gaps) {
            std::vector<PlacedEvent> part = slice(ga, gb);
            PlaceMerged(vip, track, part, ga, gb, takeName.c_str(), takeSource);
        }
    }
    take->ple_Flags &= ~kPendingMerge;
    DropObject(take);
}

}  // namespace

MidiRecorder& GetMidiRecorder() {
    static MidiRecorder r;
    return r;
}

// Each hook may be left unset. Every caller here tests a hook before using it and falls back to a
// default or leaves the step out, and a new call has to do the same.
MidiRecordHooks& GetMidiRecordHooks() {
    static MidiRecordHooks h;
    return h;
}

int32_t MidiTakeEventsNotKept() { return g_notKept; }

// Only copies the complete blocks; releasing and freeing the set stays with the caller. The events
// wait in the parked list until a finishing function moves them in front of the rest.
void ParkMidiInput(MidiEventSet* set) {
    std::lock_guard<std::mutex> parked(g_midiParkedLock);
    RecCopySet(set, &GetMidiRecorder().parked);
}

double MidiClockRatio(bool clamp) {
    const MidiRecorder& r = GetMidiRecorder();
    double ratio = 1.0;
    if (r.playSystemMs > 0 && r.playAudioMs > 0) ratio = r.playAudioMs / r.playSystemMs;
    else if (r.recordSystemMs > 0 && r.recordAudioMs > 0) ratio = r.recordAudioMs / r.recordSystemMs;
    if (clamp && (ratio < 0.95 || ratio > 1.05)) ratio = 1.0;
    return ratio;
}

// The offset is in milliseconds and is subtracted last, after clock ratio and speed. With t 1000,
// ratio 1.001, speed 2 and offset 20 the result is 500 - 20 = 480. It can be negative for input
// right at the start, and callers drop such events.
int32_t ConvertRecordedTime(uint32_t t, double ratio) {
    double speed = RH().playbackSpeed ? RH().playbackSpeed() : 1.0;
    if (speed == 0) speed = 1.0;
    return static_cast<int32_t>(std::trunc(t * ratio / speed)) - GetEngineSettings().MidiRecordOffset;
}

// A positive split keeps the notes from it upwards, a negative one those below it: 60 passes notes
// 60 to 127, -60 passes 0 to 59, and 0 passes all. Only note-off and note-on are tested;
// controllers, SysEx and the rest pass on every track.
bool PassesKeySplit(uint32_t message, int32_t split) {
    const uint32_t status = message & 0xFF;
    if (split == 0 || status < 0x80 || status > 0x9F) return true;
    const int32_t note = static_cast<int32_t>((message >> 8) & 0x7F);
    return split > 0 ? note >= split : note < -split;
}

// The counterpart of TakeControllerBuffer for set 0. It appends, so repeated calls during one
// recording gather everything in the same list.
void TakeRecordBuffer(MidiRecordList* into) {
    LockMidiEvents();
    MidiEventSet* set = TakeMidiEventSet(0);
    RecCopySet(set, into);
    RecReleaseSet(set);
    UnlockMidiEvents();
    FreeMidiEventSet(0);
}

// Bit 0x10 of kinds asks for the armed tracks, bit 2 for those that record controllers. Returns 1
// if an input was opened, 0 if no track wanted one, and -1 after a failure, when the inputs
// already opened have been closed again.
int32_t OpenTrackMidiInputs(ProjektInfo* pi, int32_t kinds) {
    if (!pi) return 0;
    int32_t opened = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        uint32_t bits = 0;
        if ((kinds & 0x10) && ArmedForMidi(t)) bits |= MIDIIN_RECORD;
        if ((kinds & 2) && RecordsControllers(t)) bits |= MIDIIN_CONTROLLER;
        if (!bits) continue;
        const int32_t device = t->si_MidiSettings[kTrackMidiIn];
        if (OpenMidiInDevice(device, nullptr, bits, nullptr) != 0) {
            CloseMidiInDevicesForUsers(0, 0);
            char text[400];
            std::snprintf(text, sizeof text,
                          "Can't open MIDI device:   %s\n\nThe device is probably used by another application.",
                          plat::midi::InDeviceName(static_cast<uint32_t>(std::max(0, device))).c_str());
            if (RH().showError) RH().showError(text);
            return -1;
        }
        opened = 1;
    }
    return opened;
}

// Starts inputs for the same two kinds of tracks as OpenTrackMidiInputs, which has to run first.
// Returns 1 only if at least one input started; otherwise the inputs are closed again and running
// is taken back. Bit 4 selects the origin of controller positions, and bit 8 leaves the start of
// the recording to the device.
int32_t StartMidiRecordInputs(ProjektInfo* pi, uint32_t flags) {
    MidiRecorder& r = GetMidiRecorder();
    if (!pi) return 0;
    {
        std::lock_guard<std::mutex> parked(g_midiParkedLock);
        r.parked.clear();
    }
    r.recordList.clear();
    r.running = true;
    bool any = false;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        uint32_t bits = 0;
        if ((flags & 0x10) && ArmedForMidi(t)) bits |= MIDIIN_RECORD;
        if ((flags & 2) && RecordsControllers(t)) bits |= MIDIIN_CONTROLLER;
        if (!bits) continue;
        if (StartMidiInDevice(t->si_MidiSettings[kTrackMidiIn], (flags & 8) ? 1 : 0, bits) != 0) {
            CloseMidiInDevicesForUsers(0, 0);
            r.running = false;
            return 0;
        }
        any = true;
    }
    if (!any) {
        CloseMidiInDevicesForUsers(0, 0);
        r.running = false;
        return 0;
    }
    // Clears the clock measurements of the previous run, so MidiClockRatio returns 1 until new
    // ones exist.
    r.playSystemMs = r.playAudioMs = r.recordSystemMs = r.recordAudioMs = 0;
    r.punchCounter = 0;
    r.recordState = 1;
    // PollControllerInput adds this base to the time of each controller event, which is counted
    // from the start of the input.
    if (flags & 4) r.controllerBase = RH().playPosition ? RH().playPosition(pi) : 0;
    else r.controllerBase = RH().playRangeStart ? RH().playRangeStart(pi) : pi->pi_RangeInfo.ri_Left;
    const int32_t kinds = ((flags & 0x10) ? 1 : 0) | ((flags & 2) ? 2 : 0);
    // With bit 8 the start is not known yet. StopMidiRecordInputs later takes the start time from
    // the first armed device that was running.
    if (!(flags & 8)) {
        r.startTime = RecNow();
        r.kinds = kinds;
    }
    return 1;
}

void BeginMidiRecording(ProjektInfo* pi, int playing) {
    if (!pi) return;
    if (OpenTrackMidiInputs(pi, 2) != 0) StartMidiRecordInputs(pi, playing ? 2 : 6);
}

// The order matters: stopping with poll applies the last controller values, and only then are the
// curves complete enough to be thinned and drawn.
void EndMidiRecording(ProjektInfo* pi) {
    if (!pi) return;
    StopMidiRecordInputs(pi, 1);
    CloseMidiRecordInputs(pi);
    ThinProjectControllerCurves(pi);
    RedrawRecordedTracks(pi, 1);
}

int32_t StopMidiRecordInputs(ProjektInfo* pi, int poll) {
    MidiRecorder& r = GetMidiRecorder();
    // Taken before the devices are stopped, so the time spent on stopping does not lengthen the
    // recording.
    r.stopTime = RecNow();
    // Inputs started by the sync signal: the recording began when they started.
    if (r.running && !(r.kinds & 1) && pi)
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
            MidiInDevice* d = ArmedForMidi(t) ? GetMidiInDevice(t->si_MidiSettings[kTrackMidiIn]) : nullptr;
            if (!d || !(d->flags & MIDIIN_RECORD_RUNNING)) continue;
            r.startTime = d->startTime;
            r.kinds |= 1;
            break;
        }
    // A device that fails to stop does not end the loop. The others are still stopped, and the
    // failure shows only in the result 0.
    int32_t all = 1;
    if (pi)
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
            if (ArmedForMidi(t) || RecordsControllers(t))
                if (StopMidiInDevice(t->si_MidiSettings[kTrackMidiIn], MIDIIN_RECORD | MIDIIN_CONTROLLER) != 0) all = 0;
    r.kinds &= ~2;
    // Controller input is applied to the project at once, while recorded input only moves into the
    // record list and becomes a take in FinishMidiRecording.
    if (poll) PollControllerInput(static_cast<int32_t>(r.stopTime));
    else TakeRecordBuffer(&r.recordList);
    return all;
}

int32_t CloseMidiRecordInputs(ProjektInfo* pi) {
    int32_t all = 1;
    if (pi)
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
            if (ArmedForMidi(t) || RecordsControllers(t))
                if (CloseMidiInDevice(t->si_MidiSettings[kTrackMidiIn], MIDIIN_RECORD | MIDIIN_CONTROLLER) != 0) all = 0;
    return all;
}

// Turns the part of the record list that matches the track's device and key split into a MIDI
// project and places it as one or more objects. The list is only read, so each armed track can
// build its take from the same recording; FinishMidiRecording clears it afterwards. Returns null
// if memory or the project cannot be had.
ProjektInfo* BuildMidiTake(ProjektInfo* pi, SampleInfo* track, int32_t position, int32_t length, int32_t take, int,
                           int32_t windowOffset, int32_t windowLength) {
    MidiRecorder& r = GetMidiRecorder();
    if (!pi || !track) return nullptr;
    const int32_t device = track->si_MidiSettings[kTrackMidiIn];
    const int32_t split = track->si_MidiSettings[kTrackKeySplit];
    const double ratio = MidiClockRatio(true);
    // The kept events, converted; those before the start are dropped before the
    // array is sized, so that no empty entries remain.
    std::vector<MidiEvent> events;
    int32_t largest = -1;
    for (const MidiInEvent& in : r.recordList.events) {
        if (static_cast<int32_t>(in.device) != device || !PassesKeySplit(in.message, split)) continue;
        const int32_t ms = ConvertRecordedTime(in.time, ratio);
        if (ms < 0) continue;
        MidiEvent e;
        FillEvent(&e, in.message, ms);
        // Input mostly arrives in order and is appended. A late event is sorted in behind events
        // of the same time: after 10 and 20, a 15 lands between them. Events of equal time so keep
        // their order of arrival.
        if (ms >= largest) {
            events.push_back(e);
            largest = ms;
        } else {
            auto at = std::upper_bound(events.begin(), events.end(), ms,
                                       [](int32_t v, const MidiEvent& x) { return v < EventMs(x); });
            events.insert(at, e);
        }
    }
    // The array comes first: without memory for it the track gets no take and no
    // empty project is left behind in the arrangement.
    const int64_t bytes = static_cast<int64_t>(events.size()) * kMidiEventBytes;
    uint8_t* arr = nullptr;
    if (!events.empty()) {
        arr = static_cast<uint8_t*>(MyGlobalAlloc(bytes, kMidiEventMemory));
        if (!arr) return nullptr;
    }
    ProjektInfo* p = CreateMidiProject(pi, std::max(1, length), track->si_TrackName);
    if (!p) {
        // The project did not take over the array, so it still belongs to this function.
        if (arr) MyGlobalFree(arr, bytes, kMidiEventMemory);
        return nullptr;
    }
    if (arr) {
        std::memcpy(arr, events.data(), events.size() * sizeof(MidiEvent));
        p->pi_MidiEvents = arr;
        p->pi_MidiEventBytes = static_cast<int32_t>(events.size()) * kMidiEventBytes;
    }
    p->pi_RangeInfo.ri_Left = windowOffset;
    p->pi_RangeInfo.ri_Right = length;
    // The window is cut at the end of the recording. With offset 1000, length 5000 and a window of
    // 3000 the range ends at 4000; a window of 10000 is cut to 4000 and ends at 5000.
    if (windowLength > 0) p->pi_RangeInfo.ri_Right = windowOffset + std::min(windowLength, length - windowOffset);
    // A take cannot begin before the arrangement does. For position -500 the first 500 samples are
    // hidden and the object starts at 0, so the audible part keeps its place.
    if (position < 0) {
        p->pi_RangeInfo.ri_Left = -position;
        position = 0;
    }
    // SysEx of the recording moves into the take (its ids stay those of the events).
    if (!r.recordList.sysex.empty()) {
        for (auto& [id, bytes] : r.recordList.sysex) {
            SysExBlock* b = NewSysExBlock(&p->pi_SysEx, static_cast<int32_t>(bytes.size()), static_cast<int32_t>(id), 0);
            if (b) std::memcpy(b->sx_Data, bytes.data(), bytes.size());
        }
        p->pi_SysEx.sxl_Flags |= 1;
    }
    RecountMidiProjectInfo(p);
    const int64_t stamp = static_cast<int64_t>(std::time(nullptr));
    // Pauses: the stretches outside them are placed one after the other.
    const std::vector<uint32_t>& pauses = PauseTimes;
    const bool punch = PunchRecordMode(pi);
    int32_t placedOn = -1;
    if (punch || pauses.empty()) {
        placedOn = InsertMidiTakeObjects(pi, track, p, position, take, device, stamp);
    } else {
        std::vector<std::pair<int32_t, int32_t>> segments;  // start, length in samples from the start
        // Entries alternate between the start and the end of a pause. For 10 s at 44100 with a
        // pause from 2 s to 5 s, the segments are 0 with length 88200 and 220500 with length
        // 220500. The second is placed right behind the first, at position + 88200.
        int32_t from = 0;
        for (size_t i = 0; i < pauses.size(); i += 2) {
            const int32_t ps = RecMsToSamples(pi, static_cast<int32_t>(pauses[i] - r.startTime));
            if (ps > from) segments.push_back({from, ps - from});
            // An odd count means the recording ended during a pause, so nothing follows the last
            // segment.
            if (i + 1 >= pauses.size()) {
                from = length;
                break;
            }
            from = RecMsToSamples(pi, static_cast<int32_t>(pauses[i + 1] - r.startTime));
        }
        if (from < length) segments.push_back({from, length - from});
        const int32_t left = p->pi_RangeInfo.ri_Left;
        int32_t at = position;
        for (auto [start, len] : segments) {
            // InsertMidiTakeObjects reads the span of the object from the project's range, so the
            // range is set to each segment before the call.
            p->pi_RangeInfo.ri_Left = left + start;
            p->pi_RangeInfo.ri_Right = left + start + len;
            const int32_t on = InsertMidiTakeObjects(pi, track, p, at, take, device, stamp);
            if (placedOn < 0) placedOn = on;
            at += len;
        }
    }
    ApplyRecordMode(pi, track, RH().recordMode ? RH().recordMode() : kMidiRecordNormal);
    // ApplyRecordMode deals with one object and returns early in some cases. A bit left behind
    // would make the next recording take an old object for its take.
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o)) o->ple_Flags &= ~kPendingMerge;
    if (RH().addTakeRange) RH().addTakeRange(p, RH().timeCodeOffset ? RH().timeCodeOffset(pi) + position : position, placedOn, stamp);
    if (RH().notifyObjects) RH().notifyObjects(pi);
    return p;
}

// Without a track the take goes to each armed track that listens to the device. Returns the index
// of the first track that got an object, or -1.
int32_t InsertMidiTakeObjects(ProjektInfo* pi, SampleInfo* track, ProjektInfo* take, int32_t position, int32_t number,
                              int32_t device, int64_t stamp) {
    if (!pi || !take || !RH().insertObject) return -1;
    std::vector<SampleInfo*> targets;
    if (track) targets.push_back(track);
    else
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
            if (ArmedForMidi(t) && t->si_MidiSettings[kTrackMidiIn] == device) targets.push_back(t);
    const int32_t mode = RH().recordMode ? RH().recordMode() : kMidiRecordNormal;
    const int32_t span = take->pi_RangeInfo.ri_Right - take->pi_RangeInfo.ri_Left;
    int32_t first = -1;
    char name[40];
    std::snprintf(name, sizeof name, "MidiTake%d", static_cast<int>(number));
    for (SampleInfo* t : targets) {
        const int32_t index = IndexOf(pi, t);
        // Only the normal mode clears the space under the take. The other modes need the existing
        // objects there, since ApplyRecordMode merges with them.
        if (mode == kMidiRecordNormal && RH().cutTrack) RH().cutTrack(pi, index, position, position + span);
        PlayListEntry* o = RH().insertObject(pi, take, position, index, name);
        if (!o) continue;
        o->ple_EndZeit = o->ple_StartZeit + span;
        if (RH().setTakeFields) RH().setTakeFields(o, index, stamp);
        if (mode != kMidiRecordNormal) o->ple_Flags |= kPendingMerge;
        if (first < 0) first = index;
    }
    return first;
}

// Expects the inputs to be stopped, because it uses the stop time and the record list filled by
// StopMidiRecordInputs. Without keep the recording is discarded. Every armed track gets its own
// take number.
void FinishMidiRecording(ProjektInfo* pi, int keep, int32_t position) {
    MidiRecorder& r = GetMidiRecorder();
    r.finishing = true;
    {
        std::lock_guard<std::mutex> parked(g_midiParkedLock);
        RecMove(&r.parked, &r.recordList, true);
    }
    if (PunchRecordMode(pi)) {
        // State 2 means the recording ended inside the punch window. Once the punch-out was
        // passed, PollMidiPunch has already built the take and the state is 4.
        if (keep && r.recordState == 2) FinishPunchMidiTake(pi);
    } else if (pi && keep) {
        const int32_t length = RecMsToSamples(pi, static_cast<int32_t>(r.stopTime - r.startTime));
        r.startPosition = position;
        r.endPosition = position + length;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
            if (ArmedForMidi(t)) BuildMidiTake(pi, t, position, length, ++r.takeCounter, keep, r.preRollOffset, 0);
    }
    r.preRollOffset = 0;
    r.recordList.clear();
    r.running = false;
    r.finishing = false;
}

// Called repeatedly during a recording; compares the play position with the punch markers and
// moves recordState from 1 to 2 at the punch-in and to 4 at the punch-out. Returns true while
// inside the window. Without a punch-in marker nothing is changed.
bool PollMidiPunch(ProjektInfo* pi) {
    MidiRecorder& r = GetMidiRecorder();
    if (!pi || pi->pi_Kind != 2 || !r.running) return r.recordState == 2;
    MarkerListEntry* in = FindMarkerWithFlags(pi, kPunchInFlag);
    if (!in) return false;
    MarkerListEntry* out = FindMarkerWithFlags(pi, kPunchOutFlag);
    const int32_t pin = in->mle_Start;
    // Without a punch-out marker the window ends at the right edge of the range, or at the
    // project's end if the range is empty.
    const int32_t pout = out ? out->mle_Start : (pi->pi_RangeInfo.ri_Right > pi->pi_RangeInfo.ri_Left ? pi->pi_RangeInfo.ri_Right : pi->pi_Length);
    const int32_t now = RH().playPosition ? RH().playPosition(pi) : 0;
    if (now < pin) {
        PunchState |= 0x10;
    } else if (now < pout) {
        // Entered once per pass, so the counter counts passes and not polls. If the position
        // returns to the window after a punch-out, a new pass begins.
        if (r.recordState != 2) {
            r.recordState = 2;
            PunchState = (PunchState & ~0x10u) | 0x48u;
            ++r.punchCounter;
            MidiPunchWord = 2;
        }
    } else if (r.recordState == 2) {
        // FinishPunchMidiTake measures the length of the recording from the stop time, so it has
        // to be set first.
        r.stopTime = RecNow();
        FinishPunchMidiTake(pi);
        r.recordState = 4;
        PunchState &= ~0x48u;
        MidiPunchWord = 4;
    } else {
        PunchState &= ~0x58u;
    }
    return r.recordState == 2;
}

// Builds takes from the whole recording and shows only the punch window of each, so the events
// outside the window stay in the take's project.
void FinishPunchMidiTake(ProjektInfo* pi) {
    MidiRecorder& r = GetMidiRecorder();
    if (!pi) return;
    const int32_t a = RecMsToSamples(pi, static_cast<int32_t>(r.stopTime - r.startTime));
    TakeRecordBuffer(&r.recordList);
    {
        std::lock_guard<std::mutex> parked(g_midiParkedLock);
        RecMove(&r.parked, &r.recordList, true);
    }
    MarkerListEntry* in = FindMarkerWithFlags(pi, kPunchInFlag);
    MarkerListEntry* out = FindMarkerWithFlags(pi, kPunchOutFlag);
    if (!in) return;
    const int32_t pin = in->mle_Start, pout = out ? out->mle_Start : pi->pi_Length;
    // Distance from the start of the recording to the punch-in: a punch-in at 50000 and a start at
    // 10000 give 40000.
    int32_t offset = std::max(0, pin - r.startPosition);
    const int32_t range = pi->pi_RangeInfo.ri_Right - pi->pi_RangeInfo.ri_Left;
    // In a loop the last pass counts. With a range of 100000 and 250000 samples recorded, two
    // whole passes are skipped and the offset 40000 becomes 240000. BuildMidiTake then cuts the
    // window to the 10000 samples left.
    if (range > 0 && range < a) offset += (a / range) * range;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        if (ArmedForMidi(t)) BuildMidiTake(pi, t, pin, a, ++r.takeCounter, 1, offset, pout - pin);
}

// Applies the waiting controller input to the mixer project's curves. Of the time only the value
// -1 matters: it says that playback has wrapped around its loop, and the loop length is returned.
// The buffer is emptied even if there is no project to receive the values.
int32_t PollControllerInput(int32_t time) {
    MidiRecorder& r = GetMidiRecorder();
    const bool now = time == -1;
    MidiRecordList l = TakeControllerBuffer();
    ProjektInfo* mixer = RH().mixerProject ? RH().mixerProject() : (GI ? GI->gi_CurrentProject : nullptr);
    if (!l.events.empty() && mixer) {
        const EngineSettings& s = GetEngineSettings();
        const uint32_t t = RecNow();
        bool redraw = false;
        // Redraws at most once per refresh interval, however often input is polled.
        if ((s.VisualizerFlags & VF_SHOW_RECEIVED) &&
            static_cast<int32_t>(t - r.lastRedraw) > s.VisualizerRefreshTimeMillis2) {
            redraw = true;
            r.lastRedraw = t;
        }
        for (const MidiInEvent& e : l.events) {
            const uint32_t status = e.message & 0xFF;
            const int32_t pos = RecMsToSamples(mixer, e.time) + r.controllerBase;
            if (status >= 0xB0 && status <= 0xBF) {
                // Spreads the 7-bit value around zero: 0 gives -32768, 64 gives 0 and 127 gives
                // 32256.
                const int32_t value = ((static_cast<int32_t>(e.message >> 16) & 0x7F) - 64) * 512;
                ApplyControllerValue(mixer, static_cast<int32_t>(e.device), static_cast<int32_t>(status & 15),
                                     static_cast<int32_t>((e.message >> 8) & 0x7F), value, pos, nullptr, 0);
            } else if (status == 0xF0) {
                auto it = l.sysex.find(e.message >> 8);
                // Messages without data or longer than 32 bytes are passed over, the same limit as
                // in PollControllerLearn.
                if (it == l.sysex.end() || it->second.empty() || it->second.size() > 32) continue;
                ApplyControllerValue(mixer, static_cast<int32_t>(e.device), 0, 0, 0, pos, it->second.data(),
                                     static_cast<int32_t>(it->second.size()));
            }
        }
        if (redraw) RedrawRecordedTracks(mixer, 1);
    }
    // Done after the events, which still belong to the pass that has ended. Input times keep
    // running while the position jumps back: with a loop of 88200 at 44100, an event at 3000 ms is
    // at 132300, and the lowered base brings it to 44100.
    if (now && mixer) {
        const int32_t loop = std::abs(mixer->pi_RangeInfo.ri_Right - mixer->pi_RangeInfo.ri_Left);
        r.controllerBase -= loop;
        return loop;
    }
    return 0;
}

void ShowMidiInputActivity(const uint8_t* activity, int32_t count, ProjektInfo* pi) {
    if (!activity || !pi) return;
    bool changed = false;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        const int32_t in = t->si_MidiSettings[kTrackMidiIn];
        if (!ArmedForMidi(t) || in < 0 || in >= count) continue;
        // Widens the activity byte to the meter's scale, so 255 becomes 65280.
        if (RH().setTrackMeter) RH().setTrackMeter(t, activity[in] * 256);
        changed = true;
    }
    if (changed && RH().redrawMeters) RH().redrawMeters(pi);
}

// Replaces an earlier backup, which is gone even if memory for the new one fails. A project
// without events counts as success and simply has no backup; 0 means no project or no memory.
int32_t SaveMidiEventsBackup(ProjektInfo* midi) {
    if (!midi) return 0;
    FreeMidiEventsBackup(midi);
    if (!midi->pi_MidiEvents || midi->pi_MidiEventBytes <= 0) return 1;
    auto* copy = static_cast<uint8_t*>(MyGlobalAlloc(midi->pi_MidiEventBytes, kMidiEventMemory));
    if (!copy) return 0;
    std::memcpy(copy, midi->pi_MidiEvents, static_cast<size_t>(midi->pi_MidiEventBytes));
    midi->pi_MidiEvents2 = copy;
    midi->pi_MidiEventBytes2 = midi->pi_MidiEventBytes;
    return 1;
}

// Frees with the stored size and then clears pointer and size, so a second call does nothing.
void FreeMidiEventsBackup(ProjektInfo* midi) {
    if (!midi || !midi->pi_MidiEvents2) return;
    MyGlobalFree(midi->pi_MidiEvents2, midi->pi_MidiEventBytes2, kMidiEventMemory);
    midi->pi_MidiEvents2 = nullptr;
    midi->pi_MidiEventBytes2 = 0;
}

// Prepares the shared recorder without opening a device. It resets device and origin, so
// SetEditorMidiRecordingInput has to be called after it.
int32_t StartEditorMidiRecording(ProjektInfo*) {
    MidiRecorder& r = GetMidiRecorder();
    {
        std::lock_guard<std::mutex> parked(g_midiParkedLock);
        r.parked.clear();
    }
    r.running = true;
    r.playSystemMs = r.playAudioMs = r.recordSystemMs = r.recordAudioMs = 0;
    r.startTime = RecNow();
    r.takeCounter = std::max(0, r.takeCounter);
    r.punchCounter = 0;
    r.recordState = 1;
    r.kinds = 1;
    r.editorDevice = 0;
    r.editorOriginMs = 0;
    return 1;
}

// The origin is added to the converted time of each event when the recording stops, so it decides
// where in the edited project the recording begins.
void SetEditorMidiRecordingInput(int32_t device, int32_t originMs) {
    MidiRecorder& r = GetMidiRecorder();
    r.editorDevice = std::max(0, device);
    r.editorOriginMs = originMs;
}

uint32_t MidiRecorderNow() { return RecNow(); }

// Makes the notes of one device complete. Notes are counted per channel and key, so two note-ons
// need two note-offs, and a note-on with velocity 0 counts as a note-off. Events of other devices
// pass unchanged. The time is a raw input time, since the conversion comes later.
void CloseHangingNotes(MidiRecordList* list, uint32_t device, uint32_t time) {
    if (!list) return;
    // Static to keep 8 KB off the stack, and therefore cleared on each call.
    static thread_local int32_t open[16][128];
    std::memset(open, 0, sizeof open);
    std::vector<MidiInEvent> kept;
    kept.reserve(list->events.size());
    for (const MidiInEvent& e : list->events) {
        if (e.device == device) {
            const uint32_t status = e.message & 0xF0, ch = e.message & 15, note = (e.message >> 8) & 0x7F;
            const uint32_t vel = (e.message >> 16) & 0x7F;
            if (status == 0x90 && vel > 0) {
                ++open[ch][note];
            } else if (status == 0x80 || status == 0x90) {
                if (open[ch][note] > 0) --open[ch][note];
                else continue;  // a note-off without its note-on
            }
        }
        kept.push_back(e);
    }
    // One note-off per key that is still open, whatever its count. For key 60 on channel index 2
    // the message is 0x403C82, with release velocity 64.
    for (uint32_t note = 0; note < 128; ++note)
        for (uint32_t ch = 0; ch < 16; ++ch)
            if (open[ch][note] > 0) kept.push_back({device, 0x80u + ch + (note << 8) + (64u << 16), time});
    list->events.swap(kept);
}

// Merges the recording into the object's source project. Bit 1 of flags closes hanging notes, bit
// 2 keeps the existing events, and bit 4 fits the length to the result. Returns 1 also if nothing
// was recorded, and 0 without a source or without memory, in which case the events stay as they
// were.
int32_t StopEditorMidiRecording(ProjektInfo* pi, PlayListEntry* object, uint32_t time, uint32_t flags) {
    MidiRecorder& r = GetMidiRecorder();
    r.finishing = true;
    MidiRecordList list;
    TakeRecordBuffer(&list);
    r.kinds = 0;
    r.running = false;
    {
        std::lock_guard<std::mutex> parked(g_midiParkedLock);
        RecMove(&r.parked, &list, true);
    }
    // Every return from here on goes through this, otherwise finishing would stay set.
    auto done = [&](int32_t result) {
        r.finishing = false;
        return result;
    };
    ProjektInfo* midi = object ? object->ple_Source : nullptr;
    if (!midi) return done(0);
    const auto device = static_cast<uint32_t>(r.editorDevice);
    if (flags & 1) CloseHangingNotes(&list, device, time);
    const double ratio = MidiClockRatio(false);
    std::vector<MidiEvent> recorded;
    for (const MidiInEvent& e : list.events) {
        if (e.device != device) continue;
        const int32_t ms = ConvertRecordedTime(e.time, ratio) + r.editorOriginMs;
        if (ms < 0) continue;  // dropped before the array is sized
        MidiEvent me;
        // The time in seconds too: the musical positions (and so the saved project and
        // the playback) follow from it; without it every recorded note would sit at 0.
        FillEvent(&me, e.message, ms);
        recorded.push_back(me);
    }
    if (recorded.empty()) return done(1);
    std::stable_sort(recorded.begin(), recorded.end(),
                     [](const MidiEvent& a, const MidiEvent& b) { return EventMs(a) < EventMs(b); });
    std::vector<MidiEvent> existing;
    if (flags & 2)
        existing.assign(MidiEventsOf(midi), MidiEventsOf(midi) + MidiEventCount(midi));
    std::vector<MidiEvent> merged;
    merged.reserve(existing.size() + recorded.size());
    size_t i = 0, j = 0;
    while (i < existing.size() || j < recorded.size()) {
        // At equal times the recorded event comes first: recorded 100 and 200 with existing 100
        // and 150 give recorded 100, existing 100, existing 150, recorded 200. The existing events
        // have to be in order of time already.
        if (j < recorded.size() && (i >= existing.size() || EventMs(recorded[j]) <= EventMs(existing[i])))
            merged.push_back(recorded[j++]);
        else
            merged.push_back(existing[i++]);
    }
    auto* arr = static_cast<uint8_t*>(MyGlobalAlloc(static_cast<int64_t>(merged.size()) * kMidiEventBytes,
                                                    kMidiEventMemory));
    if (!arr) return done(0);
    // The events before the recording stay beside the new array for the editor's undo.
    SaveMidiEventsBackup(midi);
    std::memcpy(arr, merged.data(), merged.size() * sizeof(MidiEvent));
    if (midi->pi_MidiEvents) MyGlobalFree(midi->pi_MidiEvents, midi->pi_MidiEventBytes, kMidiEventMemory);
    midi->pi_MidiEvents = arr;
    midi->pi_MidiEventBytes = static_cast<int32_t>(merged.size()) * kMidiEventBytes;
    if (flags & 4) {
        // The object's length follows the last event at the project's rate (samples of
        // 44.1 a millisecond at other rates would leave the last notes outside it).
        const int32_t rate = pi && pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100;
        const int64_t last = static_cast<int64_t>(EventMs(merged.back())) * rate / 1000;
        // Whole bars of the project's base tempo and meter.
        const double tempo = pi && pi->pi_Tempo > 0 ? pi->pi_Tempo : 120.0;
        const int32_t num = pi && pi->pi_MeterNumerator > 0 ? pi->pi_MeterNumerator : 4;
        const int32_t den = pi && pi->pi_MeterDenominator > 0 ? pi->pi_MeterDenominator : 4;
        const double bar = rate * 60.0 / tempo * num * 4.0 / den;
        // Rounded up to whole bars. At 44100, tempo 120 and 4/4 a bar has 88200 samples; a last
        // event at 5000 ms is at 220500, or 2.5 bars, so the length becomes 3 bars or 264600.
        const int64_t bars = bar > 0 ? static_cast<int64_t>(std::ceil(static_cast<double>(last) / bar)) : 0;
        midi->pi_Length = static_cast<int32_t>(std::max<int64_t>(1, bar > 0 ? std::llround(bars * bar) : last));
        // The object shows its data from its source start to the new end.
        const int32_t from = std::clamp(object->ple_SourceStart, 0, midi->pi_Length - 1);
        object->ple_SourceEnd = midi->pi_Length;
        object->ple_EndZeit = object->ple_StartZeit + (midi->pi_Length - from);
        object->ple_EndZeit2 = object->ple_EndZeit;
    }
    RecountMidiProjectInfo(midi);
    return done(1);
}

// Forgets what was counted before and opens the track's input for controllers only.
// PollControllerLearn then has to be called until it returns a key, and StopControllerLearn ends
// the learning.
int32_t StartControllerLearn(ProjektInfo*, SampleInfo* track) {
    MidiRecorder& r = GetMidiRecorder();
    r.learnKey = 0;
    r.learnCount = 0;
    r.learnMessage.clear();
    if (!track) return -1;
    const int32_t device = track->si_MidiSettings[kTrackMidiIn];
    if (OpenMidiInDevice(device, nullptr, MIDIIN_CONTROLLER, nullptr) != 0) {
        char text[400];
        std::snprintf(text, sizeof text,
                      "Can't open MIDI device:   %s\n\nThe device is probably used by another application.",
                      plat::midi::InDeviceName(static_cast<uint32_t>(std::max(0, device))).c_str());
        if (RH().showError) RH().showError(text);
        return -1;
    }
    StartMidiInDevice(device, 0, MIDIIN_CONTROLLER);
    return 0;
}

// Returns the key of a control once it has been seen five times without another one between, else
// -1. The count lives in the recorder and goes on across calls. Learning reads the same buffer as
// PollControllerInput, so input taken here is not applied to curves.
int32_t PollControllerLearn(SysExPattern* pattern, int twoByte) {
    MidiRecorder& r = GetMidiRecorder();
    MidiRecordList l = TakeControllerBuffer();
    // Static because a SysEx message is compared with the one remembered from an earlier call.
    static SysExPattern learned;
    for (const MidiInEvent& e : l.events) {
        const uint32_t status = e.message & 0xFF;
        if (status >= 0xB0 && status <= 0xBF) {
            // Status in the low byte, controller number above it: controller 7 with status 0xB0
            // gives 0x07B0. The largest such key is 0x7FBF, so 0x10000 is free to stand for SysEx.
            const uint32_t key = status + (((e.message >> 8) & 0x7F) << 8);
            if (key == r.learnKey) ++r.learnCount;
            else {
                r.learnKey = key;
                r.learnCount = 1;
            }
        } else if (status == 0xF0) {
            auto it = l.sysex.find(e.message >> 8);
            if (it == l.sysex.end() || it->second.empty() || it->second.size() > 32) continue;
            const std::vector<uint8_t>& m = it->second;
            // Counts as the same control only if the length is equal and the message fits the
            // learned pattern; otherwise the new message becomes the pattern and counting restarts
            // at 1.
            if (r.learnKey == 0x10000 && m.size() == r.learnMessage.size() &&
                MatchSysExPattern(m.data(), static_cast<int32_t>(m.size()), &learned) >= 0) {
                ++r.learnCount;
            } else {
                r.learnKey = 0x10000;
                r.learnMessage = m;
                learned = SysExPattern{};
                learned.length = static_cast<int32_t>(m.size());
                learned.flags = twoByte ? 1 : 0;
                std::memcpy(learned.bytes, m.data(), m.size());
                r.learnCount = 1;
            }
        } else {
            // Other messages neither count nor interrupt the counting.
            continue;
        }
        if (r.learnCount > 4) {
            if (r.learnKey == 0x10000 && pattern) *pattern = learned;
            return static_cast<int32_t>(r.learnKey);
        }
    }
    return -1;
}

void StopControllerLearn(ProjektInfo*, SampleInfo* track) {
    if (!track) return;
    const int32_t device = track->si_MidiSettings[kTrackMidiIn];
    StopMidiInDevice(device, MIDIIN_RECORD | MIDIIN_CONTROLLER);
    // Discards input left over from learning, which the next PollControllerInput would otherwise
    // apply as controller values. It follows the stop, so that the device adds nothing more
    // afterwards.
    TakeControllerBuffer();
    CloseMidiInDevice(device, MIDIIN_CONTROLLER);
}

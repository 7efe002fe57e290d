// MIDI bounce through the playback job generator.
#include "midi/MidiBounce.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "audio/render/TrackRender.h"
#include "engine/memory/Memory.h"
#include "engine/memory/Pools.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "midi/MidiJobs.h"
#include "midi/MidiPlayback.h"
#include "midi/MidiProject.h"
#include "midi/MidiRecord.h"
#include "ui/time/TimeFormat.h"

namespace midibounce {

// Samples generated at a time: 200 ms, so that chunks begin on whole milliseconds of
// the engine's time stamps and no event moves at a chunk boundary.
int32_t ChunkOf(int32_t rate) { return std::max(1, rate / 5); }
// Set when a bounce has run through its passes; a Render that gives up early leaves the count of
// the bounce before it.
int32_t g_dropped = 0;

bool IsMidiObject(const PlayListEntry* o) {
    return o->ple_Kind == PLE_OBJECT && o->ple_Source && (o->ple_Source->pi_SampleFlags & SF_MIDI);
}

// A note-on with velocity 0 ends a note too: status 0x93 with a second data byte of 0 is an off on
// channel nibble 3, and IsOn rejects it.
bool IsOff(const MidiEvent& e) { return (e.me_Status & 0xF0) == 0x80 || ((e.me_Status & 0xF0) == 0x90 && e.me_Data2 == 0); }
bool IsOn(const MidiEvent& e) { return (e.me_Status & 0xF0) == 0x90 && e.me_Data2 > 0; }

}  // namespace midibounce

namespace mb = midibounce;

int32_t LastMidiBounceDropped() { return mb::g_dropped; }

namespace midibounce {

// One pass of a bounce: [from, to) of the objects not excluded.
struct Pass {
    // Null excludes nothing. The set belongs to the caller and must outlive the Render call that
    // reads it.
    const std::set<PlayListEntry*>* excluded;
    int32_t from, to;
};

// Renders the passes into one new MIDI project of length end - start (times from start).
ProjektInfo* Render(ProjektInfo* vip, int32_t trackIndex, int32_t start, int32_t end, bool raw,
                    const std::vector<Pass>& passes, int32_t* dropped) {
    if (dropped) *dropped = 0;
    // The passes below write to the shared playback state and to the range of vip, so a running
    // playback rules a bounce out.
    if (!vip || end <= start || PlaybackActive) return nullptr;
    const int32_t rate = vip->pi_SampleRate > 0 ? vip->pi_SampleRate : 44100;
    ProjektInfo* p = CreateMidiProject(vip, end - start, "Bouncing");
    if (!p) return nullptr;
    MidiBounceRecorder rec;
    rec.bounceStart = start;
    rec.rate = rate;
    rec.raw = raw;
    rec.target = p;
    MidiPlaybackState& ps = GetMidiPlaybackState();
    // A copy of the whole state, put back after the last pass, so the fields the passes move
    // (clockOffset, playStart) leave no trace.
    const MidiPlaybackState saved = ps;
    ps.clockOffset = 0;
    // The range spans what is bounced while the bounce runs.
    const RangeInfo range = vip->pi_RangeInfo;
    vip->pi_RangeInfo.ri_Left = start;
    vip->pi_RangeInfo.ri_Right = end;
    SetMidiBounceRecorder(&rec);
    const int32_t step = ChunkOf(rate);
    for (const Pass& pass : passes) {
        ForgetAllTrackNotes();
        // At 44100 Hz the step is 8820, so a pass of 20000 samples runs as 8820, 8820 and 2360. A
        // pass with from equal to to queues nothing.
        for (int32_t chunk = pass.from; chunk < pass.to; chunk += step) {
            const int32_t length = std::min(step, pass.to - chunk);
            // playStart and the recorder's chunkStart move together and must both stand at the
            // chunk's first sample before its jobs are queued.
            ps.playStart = chunk;
            rec.chunkStart = chunk;
            int32_t index = 0;
            for (SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList); t; t = NextOf(t), ++index) {
                // The index counts skipped tracks as well, so it stays the position in the track
                // list; a negative trackIndex takes every track.
                if (trackIndex >= 0 && index != trackIndex) continue;
                for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
                    if (!IsMidiObject(o) || (o->ple_Flags & 0x80000u)) continue;
                    if (pass.excluded && pass.excluded->count(o)) continue;
                    QueueMidiObjectJobs(vip, nullptr, o, t, length);
                }
            }
        }
        // What a pass leaves sounding at its end stops there.
        if (pass.to < end) {
            // The releases are stamped at the pass's end, so both starts move there first. A pass
            // that reaches end skips this; notes still open there get their note-off from
            // TrimBouncedMidiObject once the object is inserted.
            ps.playStart = pass.to;
            rec.chunkStart = pass.to;
            int32_t index = 0;
            for (SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList); t; t = NextOf(t), ++index)
                if (trackIndex < 0 || index == trackIndex) ReleaseHangingNotes(t, 0, -1, 0xFFFF);
        }
    }
    // rec lives on this stack frame, so the recorder must be unhooked before the function returns.
    SetMidiBounceRecorder(nullptr);
    ForgetAllTrackNotes();
    ps = saved;
    vip->pi_RangeInfo = range;
    g_dropped = rec.dropped;
    if (dropped) *dropped = rec.dropped;
    // The recorder keeps its events in time order (equal times in the order they came).
    if (!rec.events.empty()) {
        auto* arr = static_cast<uint8_t*>(MyGlobalAlloc(static_cast<int64_t>(rec.events.size()) * kMidiEventBytes,
                                                        kMidiEventMemory));
        if (arr) {
            auto* me = reinterpret_cast<MidiEvent*>(arr);
            for (size_t i = 0; i < rec.events.size(); ++i) me[i] = rec.events[i];
            // Pointer and byte size are set together, because TrimBouncedMidiObject later hands
            // both to MyGlobalFree.
            p->pi_MidiEvents = arr;
            p->pi_MidiEventBytes = static_cast<int32_t>(rec.events.size()) * kMidiEventBytes;
        }
    }
    // The new project counts from its own first sample, so its range is 0 to the length and not
    // start to end.
    p->pi_RangeInfo.ri_Left = 0;
    p->pi_RangeInfo.ri_Right = end - start;
    RecountMidiProjectInfo(p);
    return p;
}

}  // namespace midibounce

ProjektInfo* BounceMidiRange(ProjektInfo* vip, int32_t trackIndex, int32_t start, int32_t end, bool raw,
                             const std::set<PlayListEntry*>* excluded, int32_t* dropped) {
    return mb::Render(vip, trackIndex, start, end, raw, {{excluded, start, end}}, dropped);
}

// Closes the notes at the object's edges in its source project: a forward scan drops stray
// note-offs, a backward scan ends open notes, then a merge builds a new event array. The old array
// is freed, so event pointers taken before the call are stale after it.
void TrimBouncedMidiObject(PlayListEntry* o) {
    if (!o || !o->ple_Source || !(o->ple_Source->pi_SampleFlags & SF_MIDI)) return;
    ProjektInfo* p = o->ple_Source;
    const int32_t n = MidiEventCount(p);
    if (n <= 0) return;
    MidiEvent* ev = MidiEventsOf(p);
    const int32_t rate = p->pi_SampleRate > 0 ? p->pi_SampleRate : 44100;
    const double stretch = o->ple_Stretch > 0 ? o->ple_Stretch : 1.0;
    // Event times are in seconds, so the source end is converted: 88200 samples at 44100 Hz with
    // stretch 1 give 2.0 s.
    const double endSeconds = double(o->ple_SourceEnd) * stretch / rate;
    // Note-offs before any note-on of their channel and note.
    std::vector<uint8_t> marks(16 * 128, 0);
    for (int32_t i = 0; i < n; ++i) {
        MidiEvent& e = ev[i];
        // Flag 0x80 marks an event as dropped. Both scans pass over it and the merge leaves it
        // out.
        if (e.me_Flags & 0x80) continue;
        // One slot per channel and note: channel nibble 2 with note 60 is 2 * 128 + 60 = 316.
        const size_t k = size_t(e.me_Status & 15) * 128 + (e.me_Data1 & 127);
        if (mb::IsOn(e)) marks[k] = 1;
        else if (mb::IsOff(e) && !marks[k]) e.me_Flags |= 0x80;
    }
    // Notes without an end: cut 2 ms before the object's end, or gone when they start
    // less than 4 ms before it.
    std::fill(marks.begin(), marks.end(), 0);
    std::vector<MidiEvent> added;
    // Walking backwards, a mark now means that a note-off for this channel and note comes later.
    // Note-ons don't clear it, so one later note-off serves all earlier note-ons of its slot.
    for (int32_t i = n - 1; i >= 0; --i) {
        MidiEvent& e = ev[i];
        if (e.me_Flags & 0x80) continue;
        const size_t k = size_t(e.me_Status & 15) * 128 + (e.me_Data1 & 127);
        if (mb::IsOff(e)) {
            marks[k] = 1;
        } else if (mb::IsOn(e) && !marks[k]) {
            // With an end at 2.0 s, a note starting at 1.997 is dropped, while one starting at 1.5
            // gets a note-off at 1.998. Dropping sets no mark, so an earlier note of the same slot
            // is still checked.
            if (e.me_Time >= endSeconds - 0.004) {
                e.me_Flags |= 0x80;
            } else {
                // Starting from a copy of the note-on keeps its channel and note number; status,
                // velocity, flags and time are then replaced.
                MidiEvent off = e;
                off.me_Status = static_cast<uint8_t>(0x80 | (e.me_Status & 15));
                off.me_Data2 = 64;
                off.me_Flags = 0;
                const double at = endSeconds - 0.002;
                // All of its time fields at the new time (its note-on's bars would be stale).
                SetMidiEventTime(p, nullptr, &off, at, kEventTimeSeconds, nullptr);
                added.push_back(off);
                marks[k] = 1;
            }
        }
    }
    // The backward scan collected these out of time order, and the merge below needs them
    // ascending.
    std::stable_sort(added.begin(), added.end(), [](const MidiEvent& a, const MidiEvent& b) { return a.me_Time < b.me_Time; });
    std::vector<MidiEvent> out;
    out.reserve(static_cast<size_t>(n) + added.size());
    size_t a = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (ev[i].me_Flags & 0x80) continue;
        // A created note-off goes after the events of its time.
        while (a < added.size() && added[a].me_Time < ev[i].me_Time) out.push_back(added[a++]);
        out.push_back(ev[i]);
    }
    while (a < added.size()) out.push_back(added[a++]);
    // out holds copies of the events, so ev is not read past this point. The free needs the old
    // byte size, hence the fields are cleared after it.
    MyGlobalFree(p->pi_MidiEvents, p->pi_MidiEventBytes, kMidiEventMemory);
    p->pi_MidiEvents = nullptr;
    p->pi_MidiEventBytes = 0;
    // With no events left the project keeps a null array of size 0.
    if (!out.empty()) {
        auto* arr = static_cast<uint8_t*>(MyGlobalAlloc(static_cast<int64_t>(out.size()) * kMidiEventBytes,
                                                        kMidiEventMemory));
        if (arr) {
            std::copy(out.begin(), out.end(), reinterpret_cast<MidiEvent*>(arr));
            p->pi_MidiEvents = arr;
            p->pi_MidiEventBytes = static_cast<int32_t>(out.size()) * kMidiEventBytes;
        }
    }
    RecountMidiProjectInfo(p);
}

// Bounces from position 0, so event times in the new project match those of vip and the object
// goes in at 0. Without replace the object lists of vip stay as they are and the new project is
// just returned.
ProjektInfo* BounceAllMidi(ProjektInfo* vip, bool replace, int32_t targetTrack,
                           const std::function<void(SampleInfo*, PlayListEntry*)>& deleteObject) {
    if (!vip || vip->pi_Kind != 2 || PlaybackActive) return nullptr;
    std::set<PlayListEntry*> excluded;
    int32_t end = 0;
    bool any = false;
    for (SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
            if (!mb::IsMidiObject(o)) continue;
            any = true;
            // Objects on muted tracks count towards the end too: if a muted one ends at 500000 and
            // the rest at 300000, the bounce is 500000 long.
            end = std::max(end, o->ple_EndZeit);
            // Being in this set keeps a muted object out of the bounce and also spares it from the
            // deletion below.
            if (IsTrackMuted(t)) excluded.insert(o);
        }
    if (!any) return nullptr;
    if (end <= 0) end = vip->pi_Length;
    // The undo state has to be taken before objects are deleted and inserted; without replace
    // nothing in vip needs undoing.
    if (replace) CreateUndoProjekt(vip, 0, 0, 629);
    ProjektInfo* p = BounceMidiRange(vip, -1, 0, end, false, &excluded);
    if (!p || !replace) return p;
    for (SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList); t; t = NextOf(t)) {
        // Collected first and deleted afterwards, because deleting during the walk would pull the
        // list from under NextOf. The conditions mirror those of Render, so what goes is what was
        // bounced.
        std::vector<PlayListEntry*> gone;
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (mb::IsMidiObject(o) && o->ple_Source != p && !excluded.count(o) && !(o->ple_Flags & 0x80000u))
                gone.push_back(o);
        for (PlayListEntry* o : gone)
            if (deleteObject) deleteObject(t, o);
    }
    const MidiRecordHooks& h = GetMidiRecordHooks();
    PlayListEntry* o = h.insertObject ? h.insertObject(vip, p, 0, targetTrack, "MIDI Bounce") : nullptr;
    if (o) TrimBouncedMidiObject(o);
    return p;
}

// Unlike BounceAllMidi with replace, this leaves the bounced objects in place and adds the result
// beside them.
ProjektInfo* BounceMidiInRange(ProjektInfo* vip, int32_t targetTrack) {
    if (!vip || vip->pi_Kind != 2 || PlaybackActive) return nullptr;
    // The range may have been drawn from right to left, so its ends are put in order here.
    const int32_t start = std::min(vip->pi_RangeInfo.ri_Left, vip->pi_RangeInfo.ri_Right);
    const int32_t end = std::max(vip->pi_RangeInfo.ri_Left, vip->pi_RangeInfo.ri_Right);
    if (end <= start) return nullptr;
    // Only the selected MIDI objects sound in the bounce.
    std::set<PlayListEntry*> excluded;
    for (SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (mb::IsMidiObject(o) && !(o->ple_Flags & PLE_SELECTED)) excluded.insert(o);
    CreateUndoProjekt(vip, 0, 0, 629);
    ProjektInfo* p = BounceMidiRange(vip, -1, start, end, false, &excluded);
    if (!p) return nullptr;
    const MidiRecordHooks& h = GetMidiRecordHooks();
    // Times in the new project count from start, so inserting it at start puts the events back at
    // their old positions.
    PlayListEntry* o = h.insertObject ? h.insertObject(vip, p, start, targetTrack, "MIDI Bounce") : nullptr;
    if (o) TrimBouncedMidiObject(o);
    return p;
}

// Needs a valid vip, and a second object when cutFirst is set; BounceMidiObjectPair checks both
// before calling.
ProjektInfo* BounceTwoObjects(ProjektInfo* vip, int32_t trackIndex, PlayListEntry* first, int32_t start, int32_t end,
                              PlayListEntry* second, bool cutFirst) {
    SampleInfo* track = HeadOf<SampleInfo>(&vip->pi_TrackList);
    for (int32_t i = 0; track && i < trackIndex; ++i) track = NextOf(track);
    if (!track || end <= start) return nullptr;
    // Every other object of the track stays out; the first plays over the span (with
    // cutFirst not where the second lies), then the second over the span.
    std::set<PlayListEntry*> others;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o))
        if (o != first && o != second) others.insert(o);
    // Each set adds the partner to the others, so a pass over this track sounds just one of the
    // two objects. The passes hold pointers to these sets, which live until Render returns.
    std::set<PlayListEntry*> onlyFirst = others, onlySecond = others;
    onlyFirst.insert(second);
    onlySecond.insert(first);
    std::vector<mb::Pass> passes;
    if (cutFirst) {
        // For a span of 0 to 1000 and a second object from 300 to 600, the first plays 0 to 300
        // and 600 to 1000. If the second reaches past an edge of the span, clamping makes that
        // side's pass empty.
        passes.push_back({&onlyFirst, start, std::max(start, std::min(end, second->ple_StartZeit))});
        passes.push_back({&onlyFirst, std::min(end, std::max(start, second->ple_EndZeit)), end});
    } else {
        passes.push_back({&onlyFirst, start, end});
    }
    passes.push_back({&onlySecond, start, end});
    return mb::Render(vip, trackIndex, start, end, true, passes, nullptr);
}

PlayListEntry* BounceMidiObjectPair(ProjektInfo* vip, SampleInfo* track, PlayListEntry* first, int32_t start,
                                    int32_t end, PlayListEntry* second, bool cutFirst,
                                    const std::function<void(SampleInfo*, PlayListEntry*)>& deleteObject) {
    if (!vip || !track || !first || !second || end <= start || PlaybackActive) return nullptr;
    if (!mb::IsMidiObject(first) || !mb::IsMidiObject(second)) return nullptr;
    // The bounce takes a track index, so the track is looked up by walking; a track that is not in
    // vip ends here before anything has changed.
    int32_t index = 0;
    SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList);
    while (t && t != track) t = NextOf(t), ++index;
    if (!t) return nullptr;
    ProjektInfo* p2 = BounceTwoObjects(vip, index, first, start, end, second, cutFirst);
    if (!p2) return nullptr;
    // Name and channel map are copied now because first may be gone after deleteObject; the name
    // is cut to 255 characters.
    const std::string name = std::string(first->ple_Name ? first->ple_Name : "").substr(0, 255);
    ObjectChannelMap map{};
    const bool hasMap = first->ple_ChannelMap != nullptr;
    if (hasMap) map = *first->ple_ChannelMap;
    // Just the first object is handed over for deletion; the second stays in the track as far as
    // this function goes.
    if (deleteObject) deleteObject(track, first);
    const MidiRecordHooks& h = GetMidiRecordHooks();
    PlayListEntry* made = h.insertObject ? h.insertObject(vip, p2, start, index, name.c_str()) : nullptr;
    if (!made) return nullptr;
    if (hasMap)
        if (ObjectChannelMap* m = GetObjectChannelMap(made, 1)) *m = map;
    // Trimming waits until the object exists, since the cut is worked out from its source end and
    // stretch.
    TrimBouncedMidiObject(made);
    return made;
}

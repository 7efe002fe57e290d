// MIDI bounce through the playback job generator.
#include "midi/MidiBounce.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "audio/render/TrackRender.h"
#include "engine/memory/Memory.h"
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
int32_t g_dropped = 0;

bool IsMidiObject(const PlayListEntry* o) {
    return o->ple_Kind == PLE_OBJECT && o->ple_Source && (o->ple_Source->pi_SampleFlags & SF_MIDI);
}

bool IsOff(const MidiEvent& e) { return (e.me_Status & 0xF0) == 0x80 || ((e.me_Status & 0xF0) == 0x90 && e.me_Data2 == 0); }
bool IsOn(const MidiEvent& e) { return (e.me_Status & 0xF0) == 0x90 && e.me_Data2 > 0; }

}  // namespace midibounce

namespace mb = midibounce;

int32_t LastMidiBounceDropped() { return mb::g_dropped; }

ProjektInfo* BounceMidiRange(ProjektInfo* vip, int32_t trackIndex, int32_t start, int32_t end, bool raw,
                             const std::set<PlayListEntry*>* excluded, int32_t* dropped) {
    if (dropped) *dropped = 0;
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
    const MidiPlaybackState saved = ps;
    ps.clockOffset = 0;
    ForgetAllTrackNotes();
    SetMidiBounceRecorder(&rec);
    const int32_t step = mb::ChunkOf(rate);
    for (int32_t chunk = start; chunk < end; chunk += step) {
        const int32_t length = std::min(step, end - chunk);
        ps.playStart = chunk;
        rec.chunkStart = chunk;
        int32_t index = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList); t; t = NextOf(t), ++index) {
            if (trackIndex >= 0 && index != trackIndex) continue;
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
                if (!mb::IsMidiObject(o) || (o->ple_Flags & 0x80000u)) continue;
                if (excluded && excluded->count(o)) continue;
                QueueMidiObjectJobs(vip, nullptr, o, t, length);
            }
        }
    }
    SetMidiBounceRecorder(nullptr);
    ForgetAllTrackNotes();
    ps = saved;
    mb::g_dropped = rec.dropped;
    if (dropped) *dropped = rec.dropped;
    // Events in time order, equal times in the order they came.
    std::vector<size_t> order(rec.events.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return rec.samples[a] < rec.samples[b]; });
    if (!order.empty()) {
        auto* arr = static_cast<uint8_t*>(MyGlobalAlloc(static_cast<int64_t>(order.size()) * kMidiEventBytes,
                                                        kMidiEventMemory));
        if (arr) {
            auto* me = reinterpret_cast<MidiEvent*>(arr);
            const double zeroQ = SamplesToBeats(vip, start, nullptr, BEATS_QUARTERS);
            const double zeroM = SamplesToBeats(vip, start, nullptr, 0);
            for (size_t i = 0; i < order.size(); ++i) {
                me[i] = rec.events[order[i]];
                const double t = rec.samples[order[i]];
                SetMidiEventSeconds(&me[i], t / rate);
                me[i].me_Time = t / rate;
                me[i].me_Quarters = SamplesToBeats(vip, start + t, nullptr, BEATS_QUARTERS) - zeroQ;
                me[i].me_Measures = SamplesToBeats(vip, start + t, nullptr, 0) - zeroM;
            }
            p->pi_MidiEvents = arr;
            p->pi_MidiEventBytes = static_cast<int32_t>(order.size()) * kMidiEventBytes;
        }
    }
    p->pi_RangeInfo.ri_Left = 0;
    p->pi_RangeInfo.ri_Right = end - start;
    RecountMidiProjectInfo(p);
    return p;
}

void TrimBouncedMidiObject(PlayListEntry* o) {
    if (!o || !o->ple_Source || !(o->ple_Source->pi_SampleFlags & SF_MIDI)) return;
    ProjektInfo* p = o->ple_Source;
    const int32_t n = MidiEventCount(p);
    if (n <= 0) return;
    MidiEvent* ev = MidiEventsOf(p);
    const int32_t rate = p->pi_SampleRate > 0 ? p->pi_SampleRate : 44100;
    const double stretch = o->ple_Stretch > 0 ? o->ple_Stretch : 1.0;
    const double endSeconds = double(o->ple_SourceEnd) * stretch / rate;
    // Note-offs before any note-on of their channel and note.
    std::vector<uint8_t> marks(16 * 128, 0);
    for (int32_t i = 0; i < n; ++i) {
        MidiEvent& e = ev[i];
        if (e.me_Flags & 0x80) continue;
        const size_t k = size_t(e.me_Status & 15) * 128 + (e.me_Data1 & 127);
        if (mb::IsOn(e)) marks[k] = 1;
        else if (mb::IsOff(e) && !marks[k]) e.me_Flags |= 0x80;
    }
    // Notes without an end: cut 2 ms before the object's end, or gone when they start
    // less than 4 ms before it.
    std::fill(marks.begin(), marks.end(), 0);
    std::vector<MidiEvent> added;
    for (int32_t i = n - 1; i >= 0; --i) {
        MidiEvent& e = ev[i];
        if (e.me_Flags & 0x80) continue;
        const size_t k = size_t(e.me_Status & 15) * 128 + (e.me_Data1 & 127);
        if (mb::IsOff(e)) {
            marks[k] = 1;
        } else if (mb::IsOn(e) && !marks[k]) {
            if (e.me_Time >= endSeconds - 0.004) {
                e.me_Flags |= 0x80;
            } else {
                MidiEvent off = e;
                off.me_Status = static_cast<uint8_t>(0x80 | (e.me_Status & 15));
                off.me_Data2 = 64;
                off.me_Flags = 0;
                const double at = endSeconds - 0.002;
                off.me_Quarters += (at - e.me_Time) * (p->pi_Tempo > 0 ? p->pi_Tempo : 120.0) / 60.0;
                SetMidiEventSeconds(&off, at);
                off.me_Time = at;
                added.push_back(off);
                marks[k] = 1;
            }
        }
    }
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
    MyGlobalFree(p->pi_MidiEvents, p->pi_MidiEventBytes, kMidiEventMemory);
    p->pi_MidiEvents = nullptr;
    p->pi_MidiEventBytes = 0;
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
            end = std::max(end, o->ple_EndZeit);
            if (IsTrackMuted(t)) excluded.insert(o);
        }
    if (!any) return nullptr;
    if (end <= 0) end = vip->pi_Length;
    if (replace) CreateUndoProjekt(vip, 0, 0, 629);
    ProjektInfo* p = BounceMidiRange(vip, -1, 0, end, false, &excluded);
    if (!p || !replace) return p;
    for (SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList); t; t = NextOf(t)) {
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

// MIDI object glue and trim. The events are placed as playback places them (the
// object's start, source offset, stretch and loop), without the track's drum map and
// without restoring controllers at an entry point: the new object plays the same
// messages when it is played itself.
#include "view/editing/MidiGlue.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "edit/wave/InsertWave.h"
#include "edit/objects/ObjectLookup.h"
#include "edit/objects/ObjectOps.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/memory/Memory.h"
#include "engine/memory/Pools.h"
#include "midi/MidiProject.h"

namespace {

bool MgIsMidiObject(const PlayListEntry* o) {
    return o && o->ple_Kind == PLE_OBJECT && o->ple_Source && (o->ple_Source->pi_SampleFlags & SF_MIDI);
}

int32_t MgRate(const ProjektInfo* pi) { return pi && pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100; }

// What the objects of one span play, in arrangement samples from the span start.
struct MgRecorder {
    struct Item {
        double at;
        uint64_t order;
        MidiEvent event;
    };
    std::vector<Item> items;
    uint64_t order = 0;
    ProjektInfo* target = nullptr;
    std::map<std::pair<const SysExList*, int32_t>, int32_t> sysExIds;
    int32_t nextSysExId = 1;
    // The notes sounding and the sustains held, per channel, of the object being played.
    uint8_t counts[16][128] = {};
    bool sustain[16] = {};

    void Add(double at, const MidiEvent& e) { items.push_back({at, order++, e}); }

    void Message(double at, uint8_t status, uint8_t data1, uint8_t data2) {
        MidiEvent e{};
        e.me_Status = status;
        e.me_Data1 = data1;
        e.me_Data2 = data2;
        Add(at, e);
    }

    // A note-off per sounding note and a sustain release per held channel.
    void Release(double at) {
        for (int ch = 0; ch < 16; ++ch) {
            for (int note = 0; note < 128; ++note) {
                for (int k = 0; k < counts[ch][note]; ++k) Message(at, static_cast<uint8_t>(0x80 | ch), note, 0);
                counts[ch][note] = 0;
            }
            if (sustain[ch]) Message(at, static_cast<uint8_t>(0xB0 | ch), 64, 0);
            sustain[ch] = false;
        }
    }

    // The SysEx block of a source event, copied into the target under a new id.
    bool CopySysEx(const SysExList* from, MidiEvent* e) {
        const int32_t id = SysExIdOf(*e);
        auto key = std::make_pair(from, id);
        auto found = sysExIds.find(key);
        int32_t newId;
        if (found != sysExIds.end()) {
            newId = found->second;
        } else {
            const SysExBlock* b = from ? from->sxl_Head : nullptr;
            while (b && b->sx_Id != id) b = b->sx_Next;
            if (!b) return false;
            newId = nextSysExId++;
            SysExBlock* copy = NewSysExBlock(&target->pi_SysEx, b->sx_Bytes, newId, b->sx_Flags);
            if (!copy) return false;
            if (b->sx_Bytes > 0) std::memcpy(copy->sx_Data, b->sx_Data, static_cast<size_t>(b->sx_Bytes));
            sysExIds[key] = newId;
        }
        e->me_Data1 = static_cast<uint8_t>(newId);
        e->me_Data2 = static_cast<uint8_t>(newId >> 8);
        e->me_Data3 = static_cast<uint8_t>(newId >> 16);
        return true;
    }
};

// One object's events in [spanStart, spanEnd), as playback generates them.
void MgRenderObject(MgRecorder& rec, PlayListEntry* object, int32_t rate, int32_t spanStart, int32_t spanEnd) {
    ProjektInfo* source = object->ple_Source;
    const MidiEvent* ev = MidiEventsOf(source);
    const int32_t n = MidiEventCount(source);
    const double stretch = object->ple_Stretch > 0 ? object->ple_Stretch : 1.0;
    const int32_t objectStart = object->ple_StartZeit, objectEnd = object->ple_EndZeit;
    std::memset(rec.counts, 0, sizeof rec.counts);
    std::memset(rec.sustain, 0, sizeof rec.sustain);
    const bool looped = ple_Looped(object) && ple_LoopEnd(object) > ple_LoopStart(object);
    const int32_t loopStart = ple_LoopStart(object), loopEnd = ple_LoopEnd(object);
    int64_t cur = std::max(spanStart, objectStart);
    const int64_t stop = std::min(spanEnd, objectEnd);
    while (cur < stop && ev) {
        int64_t src = int64_t(object->ple_SourceStart) + (cur - objectStart);
        if (looped && src >= loopEnd) src = loopStart + (src - loopStart) % (loopEnd - loopStart);
        int64_t pieceEnd = stop;
        bool reachesLoopEnd = false;
        if (looped && src < loopEnd && cur + (loopEnd - src) <= stop) {
            pieceEnd = cur + (loopEnd - src);
            reachesLoopEnd = true;
        }
        for (int32_t i = std::max(0, FindEventAtSeconds(ev, n, double(src) * stretch / rate)); i < n; ++i) {
            const MidiEvent& e = ev[i];
            const double p = e.me_Time * rate / stretch - double(src) + double(cur);
            if (p >= pieceEnd) break;
            if (p < cur || (e.me_Flags & 0x80)) continue;
            const uint8_t status = e.me_Status;
            if (status == 0xFF || status == 0x00) continue;
            const int ch = status & 15;
            const bool noteOn = (status & 0xF0) == 0x90 && e.me_Data2 > 0;
            const bool noteOff = (status & 0xF0) == 0x80 || ((status & 0xF0) == 0x90 && e.me_Data2 == 0);
            // In the last millisecond of the object no note starts.
            if (noteOn && p >= objectEnd - rate / 1000.0) continue;
            MidiEvent copy = e;
            copy.me_Flags = static_cast<uint8_t>(e.me_Flags & ~0x60);
            if (status == 0xF0 || status == 0xF7) {
                if (!rec.CopySysEx(&source->pi_SysEx, &copy)) continue;
            } else if (noteOn) {
                if (rec.counts[ch][e.me_Data1 & 127] < 64) rec.counts[ch][e.me_Data1 & 127]++;
            } else if (noteOff) {
                if (rec.counts[ch][e.me_Data1 & 127] > 0) rec.counts[ch][e.me_Data1 & 127]--;
            } else if ((status & 0xF0) == 0xB0 && e.me_Data1 == 64) {
                rec.sustain[ch] = e.me_Data2 > 63;
            }
            rec.Add(p - spanStart, copy);
        }
        if (reachesLoopEnd) rec.Release(double(pieceEnd) - spanStart);
        cur = pieceEnd;
    }
    // An object that ends inside the span stops what it left sounding just after its end.
    if (objectEnd >= spanStart && objectEnd < spanEnd) rec.Release(double(objectEnd) - spanStart + rate / 1000.0);
}

// The recorded events become the target's event array, in time order (equal times
// keep the order they were recorded in).
bool MgStoreEvents(MgRecorder& rec, int32_t rate) {
    std::stable_sort(rec.items.begin(), rec.items.end(),
                     [](const MgRecorder::Item& a, const MgRecorder::Item& b) { return a.at < b.at; });
    std::vector<MidiEvent> out;
    for (auto& item : rec.items) {
        if (item.at < 0) continue;
        MidiEvent e = item.event;
        e.me_Time = item.at / rate;
        SetMidiEventSeconds(&e, e.me_Time);
        e.me_Measures = 0.0;
        e.me_Quarters = 0.0;
        out.push_back(e);
    }
    ProjektInfo* pi = rec.target;
    if (out.empty()) return true;
    const int64_t bytes = static_cast<int64_t>(out.size()) * kMidiEventBytes;
    auto* block = static_cast<uint8_t*>(MyGlobalAlloc(bytes, kMidiEventMemory));
    if (!block) return false;
    std::memcpy(block, out.data(), static_cast<size_t>(bytes));
    pi->pi_MidiEvents = block;
    pi->pi_MidiEventBytes = static_cast<int32_t>(bytes);
    RecountMidiProjectInfo(pi);
    return true;
}

SampleInfo* MgTrackAt(ProjektInfo* pi, int32_t index) {
    SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList);
    for (int32_t i = 0; t && i < index; ++i) t = NextOf(t);
    return t;
}

// The rendered project as a new object on the track at `start`, named and mapped
// like `model` (which has been deleted by then: its name and map are passed).
PlayListEntry* MgInsert(ProjektInfo* arrangement, ProjektInfo* midi, int32_t start, int32_t trackIndex,
                        const std::string& name, const ObjectChannelMap* map) {
    midi->pi_RangeInfo.ri_Left = 0;
    midi->pi_RangeInfo.ri_Right = midi->pi_Length;
    ProjektInfo* keep = GI->gi_CurrentProject;
    GI->gi_CurrentProject = midi;
    int32_t placed = 0;
    PlayListEntry* o = InsertWaveObject(arrangement, start, trackIndex, 0xC0C0C0, 0x804000, 0, name.c_str(), 0,
                                        &placed, 1, 0);
    GI->gi_CurrentProject = keep;
    if (!o) return nullptr;
    if (map) {
        if (ObjectChannelMap* m = GetObjectChannelMap(o, 1)) *m = *map;
    }
    TrimRenderedMidiObject(o);
    return o;
}

// Replaces the MIDI objects of the track that lie in [start, end) by one rendered
// object. `first` names it and gives its channel map.
PlayListEntry* MgReplaceSpan(ProjektInfo* arrangement, int32_t trackIndex, int32_t start, int32_t end,
                             PlayListEntry* first, PlayListEntry* only) {
    SampleInfo* track = MgTrackAt(arrangement, trackIndex);
    if (!track || end <= start) return nullptr;
    ProjektInfo* midi = RenderTrackMidiSpan(arrangement, trackIndex, start, end, only);
    if (!midi) return nullptr;
    // The name of the first object, at most 255 characters.
    const std::string name = std::string(first->ple_Name ? first->ple_Name : "").substr(0, 255);
    ObjectChannelMap map{};
    const bool hasMap = first->ple_ChannelMap != nullptr;
    if (hasMap) map = *first->ple_ChannelMap;
    NotifyHooks& nh = GetNotifyHooks();
    PlayListEntry* edited = nh.midiEditorGetObject ? nh.midiEditorGetObject() : nullptr;
    bool editorHadOne = false;
    std::vector<PlayListEntry*> gone;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o)) {
        if (!MgIsMidiObject(o) || o->ple_StartZeit < start || o->ple_EndZeit > end) continue;
        if (only && o != only) continue;
        gone.push_back(o);
    }
    // The objects leave the track while the new one goes in; they are deleted only
    // when it is in place, else they come back.
    for (PlayListEntry* o : gone) RemoveNode(&o->node, &track->si_Objects);
    PlayListEntry* made = MgInsert(arrangement, midi, start, trackIndex, name, hasMap ? &map : nullptr);
    for (PlayListEntry* o : gone) InsertObjectSorted(o, track);
    if (!made) return nullptr;
    for (PlayListEntry* o : gone) {
        if (o == edited) editorHadOne = true;
        DeleteObject(arrangement, track, o);
    }
    if (made && editorHadOne && nh.midiEditorSwitchObject) nh.midiEditorSwitchObject(arrangement, made, trackIndex);
    return made;
}

}  // namespace

ProjektInfo* RenderTrackMidiSpan(ProjektInfo* arrangement, int32_t trackIndex, int32_t start, int32_t end,
                                 PlayListEntry* only) {
    if (!arrangement || end <= start) return nullptr;
    SampleInfo* track = MgTrackAt(arrangement, trackIndex);
    if (!track) return nullptr;
    ProjektInfo* midi = CreateMidiProject(arrangement, end - start, "Bouncing");
    if (!midi) return nullptr;
    InitSysExList(&midi->pi_SysEx);
    MgRecorder rec;
    rec.target = midi;
    const int32_t rate = MgRate(arrangement);
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o)) {
        if (!MgIsMidiObject(o) || o->ple_EndZeit <= start || o->ple_StartZeit >= end) continue;
        if (only && o != only) continue;
        MgRenderObject(rec, o, rate, start, end);
    }
    MgStoreEvents(rec, rate);
    return midi;
}

void TrimRenderedMidiObject(PlayListEntry* object) {
    if (!MgIsMidiObject(object)) return;
    ProjektInfo* pi = object->ple_Source;
    MidiEvent* ev = MidiEventsOf(pi);
    const int32_t n = MidiEventCount(pi);
    if (!ev || n <= 0) return;
    const int32_t rate = MgRate(pi);
    const double stretch = object->ple_Stretch > 0 ? object->ple_Stretch : 1.0;
    const double endSeconds = object->ple_SourceEnd * stretch / rate;
    std::vector<bool> drop(static_cast<size_t>(n), false);
    const auto isOn = [](const MidiEvent& e) { return (e.me_Status & 0xF0) == 0x90 && e.me_Data2 > 0; };
    const auto isOff = [](const MidiEvent& e) {
        return (e.me_Status & 0xF0) == 0x80 || ((e.me_Status & 0xF0) == 0x90 && e.me_Data2 == 0);
    };
    bool started[16][128] = {};
    for (int32_t i = 0; i < n; ++i) {
        if (ev[i].me_Flags & 0x80) {
            drop[i] = true;
            continue;
        }
        const int ch = ev[i].me_Status & 15, note = ev[i].me_Data1 & 127;
        if (isOn(ev[i])) started[ch][note] = true;
        else if (isOff(ev[i]) && !started[ch][note]) drop[i] = true;
    }
    bool ended[16][128] = {};
    std::vector<MidiEvent> created;
    for (int32_t i = n - 1; i >= 0; --i) {
        if (drop[i]) continue;
        const int ch = ev[i].me_Status & 15, note = ev[i].me_Data1 & 127;
        if (isOff(ev[i])) {
            ended[ch][note] = true;
        } else if (isOn(ev[i]) && !ended[ch][note]) {
            if (ev[i].me_Time > endSeconds - 0.004) {
                drop[i] = true;
            } else {
                MidiEvent off{};
                off.me_Status = static_cast<uint8_t>(0x80 | ch);
                off.me_Data1 = static_cast<uint8_t>(note);
                off.me_Data2 = 64;
                off.me_SourceTrack = ev[i].me_SourceTrack;
                off.me_Time = endSeconds - 0.002;
                SetMidiEventSeconds(&off, off.me_Time);
                created.push_back(off);
                ended[ch][note] = true;
            }
        }
    }
    std::vector<MidiEvent> out;
    out.reserve(static_cast<size_t>(n) + created.size());
    std::reverse(created.begin(), created.end());
    size_t c = 0;
    for (int32_t i = 0; i < n; ++i) {
        // Created note-offs go after the events of their time.
        while (c < created.size() && created[c].me_Time < ev[i].me_Time) out.push_back(created[c++]);
        if (!drop[i]) out.push_back(ev[i]);
    }
    while (c < created.size()) out.push_back(created[c++]);
    MyGlobalFree(pi->pi_MidiEvents, pi->pi_MidiEventBytes, kMidiEventMemory);
    pi->pi_MidiEvents = nullptr;
    pi->pi_MidiEventBytes = 0;
    if (!out.empty()) {
        const int64_t bytes = static_cast<int64_t>(out.size()) * kMidiEventBytes;
        auto* block = static_cast<uint8_t*>(MyGlobalAlloc(bytes, kMidiEventMemory));
        if (block) {
            std::memcpy(block, out.data(), static_cast<size_t>(bytes));
            pi->pi_MidiEvents = block;
            pi->pi_MidiEventBytes = static_cast<int32_t>(bytes);
        }
    }
    RecountMidiProjectInfo(pi);
}

PlayListEntry* BounceSelectedMidiObjects(ProjektInfo* arrangement) {
    if (!arrangement || arrangement->pi_Kind != 2 || (arrangement->pi_Flags & PF_ONEWAVEVIEW)) return nullptr;
    PlayListEntry* last = nullptr;
    int32_t index = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&arrangement->pi_TrackList); t; t = NextOf(t), ++index) {
        PlayListEntry* first = nullptr;
        int32_t start = 0, end = 0;
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
            if (!MgIsMidiObject(o) || !(o->ple_Flags & PLE_SELECTED)) continue;
            if (!first || o->ple_StartZeit < start) start = o->ple_StartZeit;
            if (!first) first = o;
            end = std::max(end, o->ple_EndZeit);
        }
        if (!first) continue;
        // Every MIDI object of the track between the first and the last selected one joins.
        if (PlayListEntry* made = MgReplaceSpan(arrangement, index, start, end, first, nullptr)) last = made;
    }
    arrangement->pi_ChangeCount++;
    return last;
}

PlayListEntry* BounceMidiObject(ProjektInfo* arrangement, SampleInfo* track, PlayListEntry* object) {
    if (!arrangement || arrangement->pi_Kind != 2 || (arrangement->pi_Flags & PF_ONEWAVEVIEW)) return nullptr;
    if (!track || !MgIsMidiObject(object)) return nullptr;
    int32_t index = 0;
    SampleInfo* t = HeadOf<SampleInfo>(&arrangement->pi_TrackList);
    while (t && t != track) t = NextOf(t), ++index;
    if (!t) return nullptr;
    PlayListEntry* made =
        MgReplaceSpan(arrangement, index, object->ple_StartZeit, object->ple_EndZeit, object, object);
    if (made) arrangement->pi_ChangeCount++;
    return made;
}

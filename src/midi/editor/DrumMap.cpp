// Drum maps: records, the project list, the default map, rendering and the stored
// records of LIST "mdrl".
#include "midi/editor/DrumMap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include "engine/base/AppServices.h"
#include "engine/Lists.h"
#include "engine/memory/Memory.h"
#include "engine/projects/Projekt.h"
#include "midi/MidiProject.h"
#include "platform/os/files/Mmio.h"
#include "storage/project/LoadSave.h"
#include "storage/project/ProjectFile.h"

namespace {

// Keeps each project's drum maps in a table keyed by the project pointer, and turns them into
// played notes, rendered MIDI data and stored records. FindDrumMap is the usual way in: it looks
// an id up and builds the GM map on the first request for id 1. MapDrumNote translates a single
// event, while RenderDrumMap writes the translation into a track's events for good. Loading goes
// from ReadDrumMapList through ReadDrumMapListBytes to the Apply functions, which mirror the
// Encode functions used by WriteDrumMapList. Code that changes solo flags must call
// UpdateDrumMapSolo afterwards, because MapDrumNote first looks at the summary flag anySolo.
constexpr int kDrumMapRecordMemType = 17;
// The slot of a track's MIDI settings that keeps its drum-map id (0 in a new track).
constexpr int kTrackDrumMapSetting = 12;

struct ProjectDrumMaps {
    std::vector<DrumMap*> maps;
    // The id last handed out. Starting at 1 keeps id 1 for the default map: a user's
    // first map gets 2.
    int32_t idCounter = 1;
};

// The project pointer serves only as a key and is not followed. References into a std::map stay
// valid while other projects are added, which lets DrumMapListOf return one after its lock is
// released.
std::map<const ProjektInfo*, ProjectDrumMaps>& DrumMapTable() {
    static std::map<const ProjektInfo*, ProjectDrumMaps> table;
    return table;
}

// The playback thread looks maps up while the user-interface thread adds them: the
// table itself is guarded; the maps are read without a lock.
std::recursive_mutex& DrumMapLock() {
    // Recursive because the calls nest: FindDrumMap holds the lock while it calls CreateDrumMap,
    // which locks again and then calls DrumMapListOf, which locks a third time. A plain mutex
    // would deadlock.
    static std::recursive_mutex lock;
    return lock;
}

void ReleaseDrumMapsOfProject(ProjektInfo* pi) { FreeProjectDrumMaps(pi); }

ProjectDrumMaps& DrumMapListOf(ProjektInfo* project) {
    std::lock_guard<std::recursive_mutex> guard(DrumMapLock());
    static bool registered = false;
    if (!registered) {
        AddProjektReleaser(ReleaseDrumMapsOfProject);
        registered = true;
    }
    return DrumMapTable()[project];
}

// Slots 85 to 127 have no name.
const char* const kGmDrumNames[85] = {
    "", "", "", "", "", "", "", "", "", "", "", "", "",
    "Surdo Muted", "Surdo Open", "High Q", "Whipslap", "Scratch Push", "Scratch Pull", "Finger Slap", "Click Noise",
    "Metronome Click", "Metronome Bell", "Sequencer Click Lo", "Sequencer Click Hi", "Brush Tap", "Brush Swirl L",
    "Brush Slap", "Brush Swirl H", "Snare Roll", "Castanet", "Snare L", "Sticks", "Bass Drum Lo", "Open Rimshot",
    "Bass Drum 1", "Bass Drum 2", "Side Stick", "Snare 1", "Clap", "Snare 2", "Low Tom 1", "Closed HiHat",
    "Low Tom 2", "Pedal HiHat", "Mid Tom 1", "Open HiHat", "Mid Tom 2", "High Tom 1", "Long Crash 1", "High Tom 2",
    "Ryde Cym 1", "Chinese Cym", "Ride Bell", "Tambourine", "Splash Cym", "CowBell", "Crash Cym 2", "VibraStrap",
    "Ride Cym 2", "High Bongo", "Low Bongo", "Muted High Conga", "Open High Conga", "Low Conga", "High Timbale",
    "Low Timbale", "High Agogo", "Low Agogo", "Cabasa", "Maracas", "Short Whistle", "Long Whistle", "Short Guiro",
    "Long Guiro", "Claves", "High Wood Block", "Low Wood Block", "Muted Cuica", "Open Cuica", "Muted Triangle",
    "Open Triangle", "Shaker", "Jingle Bells", "Bell Tree",
};

// slots holds up to three slot numbers; 0 fills the unused places and is skipped by FillGmDrumMap,
// so slot 0 itself cannot be put in a group.
struct GmGroup {
    uint8_t group;
    uint8_t slots[3];
};
const GmGroup kGmGroups[] = {{1, {17, 18, 0}}, {2, {25, 26, 27}}, {3, {42, 44, 46}},
                             {4, {73, 74, 0}}, {5, {71, 72, 0}},  {6, {81, 82, 0}}};

// Makes an entry that passes a note through unchanged. Returns null when memory runs out, which is
// why entries are tested before use.
DrumMapEntry* NewDefaultEntry(DrumMap* map, int slot) {
    auto* e = new (std::nothrow) DrumMapEntry;
    if (!e) return nullptr;
    e->owner = map;
    e->pitch = static_cast<uint8_t>(slot);
    e->outputPitch = static_cast<uint8_t>(slot);
    e->quantize.Reset();
    return e;
}

// Assembles n bytes (1 to 4), lowest first, independent of the machine's byte order: 02 01 00 00
// gives 0x0102, which is 258.
uint32_t DrumGetLe(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
void DrumPutLe(uint8_t* p, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
double DrumGetF64(const uint8_t* p) {
    uint64_t u = 0;
    for (int i = 7; i >= 0; --i) u = (u << 8) | p[i];
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}
void DrumPutF64(uint8_t* p, double d) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}
float DrumGetF32(const uint8_t* p) {
    const uint32_t u = DrumGetLe(p, 4);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
void DrumPutF32(uint8_t* p, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    DrumPutLe(p, u, 4);
}

// A stored text field: true when it is terminated inside the field.
bool DrumStoredText(const uint8_t* p, size_t field, std::string* out) {
    const void* z = std::memchr(p, 0, field);
    const size_t n = z ? static_cast<size_t>(static_cast<const uint8_t*>(z) - p) : field - 1;
    out->assign(reinterpret_cast<const char*>(p), n);
    return z != nullptr;
}

// A value kept within a range (NaN gives the default).
double DrumWithin(double v, double lo, double hi, double fallback) {
    // Infinities take the default as well; they are not clamped to the nearer bound.
    if (!std::isfinite(v)) return fallback;
    return v < lo ? lo : v > hi ? hi : v;
}

}  // namespace

// ---------------------------------------------------------------------------
// Entries

void DrumMapEntry::Set(const std::string& n, uint8_t p, uint8_t out, int8_t channel, float factor, uint8_t g) {
    name = n;
    pitch = p;
    outputPitch = out;
    outputChannel = channel;
    velocityFactor = factor;
    group = g;
    flags = 0;
    colour = 0;
}

// owner is not copied: the entry still belongs to its own map, even when the source entry is from
// another one.
void DrumMapEntry::CopyFrom(const DrumMapEntry& o) {
    flags = o.flags;
    colour = o.colour;
    name = o.name;
    pitch = o.pitch;
    outputPitch = o.outputPitch;
    outputChannel = o.outputChannel;
    velocityFactor = o.velocityFactor;
    group = o.group;
    usesGlobal = o.usesGlobal;
    quantize = o.quantize;
}

// ---------------------------------------------------------------------------
// The project's list

std::vector<DrumMap*>& DrumMapsOf(ProjektInfo* project) { return DrumMapListOf(project).maps; }
int32_t DrumMapIdCounter(ProjektInfo* project) { return DrumMapListOf(project).idCounter; }
void SetDrumMapIdCounter(ProjektInfo* project, int32_t value) { DrumMapListOf(project).idCounter = value; }

// The record leaves the table before the maps are destroyed, so a lookup can no longer reach them.
// Erasing the key also matters because a later project may be allocated at the same address and
// would otherwise inherit this one's maps and counter.
void FreeProjectDrumMaps(ProjektInfo* project) {
    std::lock_guard<std::recursive_mutex> guard(DrumMapLock());
    auto& table = DrumMapTable();
    auto it = table.find(project);
    if (it == table.end()) return;
    std::vector<DrumMap*> maps;
    maps.swap(it->second.maps);
    table.erase(it);
    for (DrumMap* m : maps) DestroyDrumMap(m);
}

// Appends a new map with 128 pass-through entries, each slot in the row of its own number. The
// project's list owns the map from here on.
DrumMap* CreateDrumMap(ProjektInfo* project) {
    std::lock_guard<std::recursive_mutex> guard(DrumMapLock());
    if (!project) return nullptr;
    auto* map = static_cast<DrumMap*>(MyGlobalAlloc(sizeof(DrumMap), kDrumMapRecordMemType));
    if (!map) return nullptr;
    // No constructor runs on this block, so DrumMap must stay a plain struct: a member such as
    // std::string would be broken by the memset. The zeros give an empty name, clear flags and
    // null entry pointers.
    std::memset(map, 0, sizeof(DrumMap));
    ProjectDrumMaps& list = DrumMapListOf(project);
    map->id = ++list.idCounter;
    for (int s = 0; s < 128; ++s) {
        map->entries[s] = NewDefaultEntry(map, s);
        map->rowOrder[s] = static_cast<uint8_t>(s);
    }
    list.maps.push_back(map);
    return map;
}

// Returns null for id 0 and for unknown ids, except that id 1 builds the GM map when the project
// has none yet. That map joins the project's list, so the next call finds it and WriteDrumMapList
// stores it with the others.
DrumMap* FindDrumMap(ProjektInfo* project, int32_t id) {
    std::lock_guard<std::recursive_mutex> guard(DrumMapLock());
    if (!project || id == 0) return nullptr;
    auto& table = DrumMapTable();
    auto it = table.find(project);
    if (it != table.end())
        for (DrumMap* m : it->second.maps)
            if (m->id == id) return m;
    if (id != 1) return nullptr;
    ProjectDrumMaps& list = DrumMapListOf(project);
    const int32_t counter = list.idCounter;
    DrumMap* map = CreateDrumMap(project);
    list.idCounter = counter;  // the default map takes no id from the counter
    if (!map) return nullptr;
    map->id = 1;
    FillGmDrumMap(map);
    std::strcpy(map->name, "GM");
    return map;
}

// Does not unlink the map, so it must already be out of its list. The entries were made with new
// and hold strings, so they are deleted one by one before the raw block is returned with the size
// and type it was allocated with.
void DestroyDrumMap(DrumMap* map) {
    if (!map) return;
    for (DrumMapEntry*& e : map->entries) {
        delete e;
        e = nullptr;
    }
    MyGlobalFree(map, sizeof(DrumMap), kDrumMapRecordMemType);
}

// A map that is not in this project's list is left alone, neither unlinked nor destroyed.
void RemoveDrumMap(ProjektInfo* project, DrumMap* map) {
    std::lock_guard<std::recursive_mutex> guard(DrumMapLock());
    auto& maps = DrumMapListOf(project).maps;
    auto it = std::find(maps.begin(), maps.end(), map);
    if (it == maps.end()) return;
    maps.erase(it);
    DestroyDrumMap(map);
}

// Copies the contents but not the identity: id and originId of the target stay. Entries are copied
// by value into the target's own objects, because each map deletes its entries in DestroyDrumMap
// and sharing the pointers would free them twice.
void CopyDrumMap(DrumMap* target, const DrumMap* source) {
    if (!target || !source) return;
    target->flags = source->flags | kDrumMapChanged;
    std::memcpy(target->name, source->name, sizeof target->name);
    target->name[63] = 0;
    std::memcpy(target->rowOrder, source->rowOrder, sizeof target->rowOrder);
    for (int s = 0; s < 128; ++s)
        if (target->entries[s] && source->entries[s]) target->entries[s]->CopyFrom(*source->entries[s]);
    UpdateDrumMapSolo(target);
}

void MarkDrumMapCopy(DrumMap* map) {
    if (!map) return;
    const size_t n = strnlen(map->name, sizeof map->name);
    if (n < 62) {
        map->name[n] = '*';
        map->name[n + 1] = 0;
    }
}

// Inverts rowOrder by searching down from slot 127, so the highest slot wins if two claim the same
// row. The result 0 means either slot 0 or that no slot has the row; a null map gives the row
// number back.
int32_t DrumMapSlotOfRow(const DrumMap* map, int32_t row) {
    if (!map) return row;
    for (int s = 127; s >= 1; --s)
        if (map->rowOrder[s] == row) return s;
    return 0;
}

void SwapDrumMapRows(DrumMap* map, int32_t rowA, int32_t rowB) {
    if (!map) return;
    const DrumMapEntry* a = map->entries[DrumMapSlotOfRow(map, rowA)];
    const DrumMapEntry* b = map->entries[DrumMapSlotOfRow(map, rowB)];
    if (!a || !b) return;
    // rowOrder is indexed by slot, and pitch stands in for the slot here; NewDefaultEntry sets the
    // two equal.
    std::swap(map->rowOrder[a->pitch & 127], map->rowOrder[b->pitch & 127]);
    map->flags |= kDrumMapChanged;
}

// Rebuilds anySolo from scratch, so clearing the last solo flag turns it off again. The summary is
// not part of the stored record, hence the call at the end of loading.
void UpdateDrumMapSolo(DrumMap* map) {
    if (!map) return;
    map->anySolo = 0;
    for (const DrumMapEntry* e : map->entries)
        if (e && (e->flags & 2)) map->anySolo = 1;
}

const char* GmDrumName(int32_t slot) { return slot >= 0 && slot < 85 ? kGmDrumNames[slot] : ""; }

// Replaces the entry objects rather than resetting them, so pointers to the old entries become
// invalid. Name, id and row order of the map are not touched.
void FillGmDrumMap(DrumMap* map) {
    if (!map) return;
    for (int s = 0; s < 128; ++s) {
        delete map->entries[s];
        DrumMapEntry* e = map->entries[s] = NewDefaultEntry(map, s);
        if (!e) continue;
        e->name = GmDrumName(s);
        // Counted from 0, this is MIDI channel 10, the percussion channel of General MIDI.
        e->outputChannel = 9;
        e->outputPitch = static_cast<uint8_t>(s);
        e->colour = 0;
    }
    for (const GmGroup& g : kGmGroups)
        for (uint8_t s : g.slots)
            if (s && map->entries[s]) map->entries[s]->group = g.group;
}

// ---------------------------------------------------------------------------
// Playing and rendering

bool MapDrumNote(const DrumMap* map, uint8_t* status, uint8_t* key, uint8_t* velocity) {
    if (!map) return true;
    const uint8_t kind = *status & 0xF0;
    // Note-offs are mapped like note-ons; otherwise the off would carry the old key and the mapped
    // note would keep sounding.
    if (kind != 0x80 && kind != 0x90) return true;
    const DrumMapEntry* e = map->entries[*key & 127];
    if (!e) return true;
    const DrumMapEntry* pitchEntry = map->entries[e->pitch & 127];
    if (pitchEntry && (pitchEntry->flags & 1)) return false;
    if (map->anySolo && !(e->flags & 2)) return false;
    if (e->outputChannel >= 0) *status = static_cast<uint8_t>(kind | (e->outputChannel & 15));
    // A note-on with velocity 0 acts as a note-off, so 0 must stay 0, and a scaled velocity may
    // not fall to 0. With factor 0.25 velocity 3 gives 0.75, cut to 0 and raised to 1; factor 1.5
    // with 100 gives 150, held at 127.
    if (*velocity != 0) {
        const double v = std::trunc(static_cast<double>(e->velocityFactor) * *velocity);
        *velocity = static_cast<uint8_t>(v > 127 ? 127 : v < 1 ? 1 : v);
    }
    *key = e->outputPitch & 127;
    return true;
}

// Rewrites key, velocity and channel in the source's own event data, so a second run would map the
// already mapped notes again. Mute and solo are not looked at, and no event is removed.
void RenderDrumMap(ProjektInfo* project, SampleInfo* track) {
    if (!project || !track) return;
    const DrumMap* map = FindDrumMap(project, TrackDrumMapId(track));
    if (!map) return;
    int32_t n = 0;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o && n < track->si_Objects; o = NextOf(o), ++n) {
        ProjektInfo* source = o->ple_Source;
        if (!source || !(source->pi_SampleFlags & SF_MIDI)) continue;
        // An object without events has nothing to map; the objects after it still do.
        if (!source->pi_MidiEvents) continue;
        MidiEvent* ev = MidiEventsOf(source);
        const int32_t count = source->pi_MidiEventBytes / kMidiEventBytes;
        for (int32_t i = 0; i < count; ++i) {
            MidiEvent& e = ev[i];
            const uint8_t kind = e.me_Status & 0xF0;
            if (kind != 0x80 && kind != 0x90) continue;
            const DrumMapEntry* entry = map->entries[e.me_Data1 & 127];
            if (!entry) continue;
            e.me_Data1 = entry->outputPitch;
            if (e.me_Data2 != 0) {
                const double v = std::trunc(static_cast<double>(entry->velocityFactor) * e.me_Data2);
                e.me_Data2 = static_cast<uint8_t>(v > 127 ? 127 : v < 1 ? 1 : v);
            }
            if (entry->outputChannel >= 0) e.me_Status = static_cast<uint8_t>(kind | (entry->outputChannel & 15));
        }
    }
}

int32_t TrackDrumMapId(const SampleInfo* track) { return track ? track->si_MidiSettings[kTrackDrumMapSetting] : 0; }
void SetTrackDrumMapId(SampleInfo* track, int32_t id) {
    if (track) track->si_MidiSettings[kTrackDrumMapSetting] = id;
}

// ---------------------------------------------------------------------------
// Stored records

void EncodeStoredDrumMap(const DrumMap* map, uint8_t* out) {
    std::memset(out, 0, kStoredDrumMapBytes);
    const size_t n = strnlen(map->name, 63);
    std::memcpy(out, map->name, n);
    DrumPutLe(out + 64, static_cast<uint32_t>(map->id), 4);
    DrumPutLe(out + 68, map->flags, 4);
    std::memcpy(out + 72, map->rowOrder, 128);
    DrumPutLe(out + 200, map->originId, 4);
}

void EncodeStoredDrumEntry(const DrumMapEntry* e, uint8_t* out) {
    std::memset(out, 0, kStoredDrumEntryBytes);
    out[0] = e->pitch;
    out[1] = e->outputPitch;
    // 129 characters fill bytes 2 to 130, and byte 131 stays zero as the terminator that
    // DrumStoredText looks for.
    const size_t n = std::min<size_t>(e->name.size(), 129);
    std::memcpy(out + 2, e->name.data(), n);
    out[132] = static_cast<uint8_t>(e->outputChannel);
    out[136] = e->group;
    DrumPutF32(out + 140, e->velocityFactor);
    DrumPutLe(out + 144, static_cast<uint32_t>(e->colour), 4);
    DrumPutLe(out + 148, e->flags, 4);
    DrumPutLe(out + 152, e->usesGlobal, 4);
    const QuantizeSettings& q = e->quantize;
    for (int k = 0; k < 3; ++k) {
        DrumPutLe(out + 156 + 4 * k, static_cast<uint32_t>(q.grid[k]), 4);
        out[172 + k] = q.triplet[k];
    }
    DrumPutLe(out + 176, (q.dotted[0] ? 1u : 0u) | (q.dotted[1] ? 2u : 0u) | (q.dotted[2] ? 4u : 0u), 4);
    DrumPutLe(out + 180, (q.lengthFollows ? 1u : 0u) | (q.widthFollows ? 2u : 0u), 4);
    DrumPutF64(out + 184, q.strength);
    DrumPutF64(out + 192, q.swing);
    DrumPutF64(out + 200, q.window);
    DrumPutF64(out + 208, q.offset);
    out[216] = q.tuplet;
}

// Each size test asks whether the record reaches the end of that field. A record of 100 bytes sets
// name, id and flags, leaves the row order as it was, and returns false.
bool ApplyStoredDrumMap(DrumMap* map, const uint8_t* r, size_t size) {
    if (!map || !r) return false;
    bool whole = size >= kStoredDrumMapBytes;
    if (size >= 64) {
        std::string name;
        if (!DrumStoredText(r, 64, &name)) whole = false;
        std::memset(map->name, 0, sizeof map->name);
        std::memcpy(map->name, name.data(), std::min<size_t>(name.size(), 63));
    }
    if (size >= 68) map->id = static_cast<int32_t>(DrumGetLe(r + 64, 4));
    if (size >= 72) map->flags = DrumGetLe(r + 68, 4);
    if (size >= 200) std::memcpy(map->rowOrder, r + 72, 128);
    for (uint8_t& row : map->rowOrder) row &= 127;
    if (size >= 204) map->originId = DrumGetLe(r + 200, 4);
    return whole;
}

bool ApplyStoredDrumEntry(DrumMapEntry* e, const uint8_t* r, size_t size) {
    if (!e || !r) return false;
    bool whole = size >= kStoredDrumEntryBytes;
    const auto has = [size](size_t end) { return size >= end; };
    if (has(1)) e->pitch = r[0] & 127;
    if (has(2)) e->outputPitch = r[1] & 127;
    if (has(132)) {
        if (!DrumStoredText(r + 2, 130, &e->name)) whole = false;
    }
    if (has(133)) {
        const auto c = static_cast<int8_t>(r[132]);
        // Any negative value means the event's own channel, and values above 15 are held at 15: 20
        // becomes 15, and 200 reads as -56 and becomes -1.
        e->outputChannel = c < 0 ? int8_t{-1} : static_cast<int8_t>(c > 15 ? 15 : c);
    }
    if (has(137)) e->group = r[136];
    if (has(144)) {
        const float f = DrumGetF32(r + 140);
        // NaN would slip past both limit tests in MapDrumNote and reach the conversion to a byte,
        // which is undefined for it; 1.0 replaces it, as it does infinity and negative factors.
        e->velocityFactor = std::isfinite(f) && f >= 0.0f ? f : 1.0f;
    }
    if (has(148)) {
        const auto c = static_cast<int32_t>(DrumGetLe(r + 144, 4));
        e->colour = c >= 0 && c <= 9 ? c : 0;
    }
    if (has(152)) e->flags = DrumGetLe(r + 148, 4);
    if (has(156)) e->usesGlobal = DrumGetLe(r + 152, 4) != 0 ? 1 : 0;
    QuantizeSettings& q = e->quantize;
    for (int k = 0; k < 3; ++k) {
        if (has(160 + 4 * k)) {
            const auto v = static_cast<int32_t>(DrumGetLe(r + 156 + 4 * k, 4));
            q.grid[k] = v >= 0 && v <= 6144 ? v : 1536;
        }
        if (has(173 + k)) q.triplet[k] = r[172 + k] ? 1 : 0;
    }
    if (has(180)) {
        const uint32_t d = DrumGetLe(r + 176, 4);
        for (int k = 0; k < 3; ++k) q.dotted[k] = (d >> k) & 1;
    }
    if (has(184)) {
        const uint32_t f = DrumGetLe(r + 180, 4);
        q.lengthFollows = f & 1;
        q.widthFollows = (f >> 1) & 1;
    }
    if (has(192)) q.strength = DrumWithin(DrumGetF64(r + 184), 0.0, 1.0, 1.0);
    if (has(200)) q.swing = DrumWithin(DrumGetF64(r + 192), 0.0, 1.0, 0.5);
    if (has(208)) q.window = DrumWithin(DrumGetF64(r + 200), 0.0, 1.0, 1.0);
    if (has(216)) q.offset = DrumWithin(DrumGetF64(r + 208), -1.0, 1.0, 0.0);
    if (has(217)) q.tuplet = ClampTupletDivisor(r[216]);
    return whole;
}

// ---------------------------------------------------------------------------
// LIST "mdrl"

int ReadDrumMapListBytes(ProjektInfo* project, const uint8_t* data, size_t size, int32_t* problems) {
    if (problems) *problems = 0;
    if (!project) return 1;
    const auto problem = [problems] {
        if (problems) ++*problems;
    };
    const int32_t counterBefore = DrumMapIdCounter(project);
    int32_t highest = 0;
    bool any = false;
    size_t pos = 0;
    DrumMap* map = nullptr;
    int32_t slot = 128;  // sub-chunks still owed to the current map
    while (pos + 8 <= size) {
        const uint32_t id = DrumGetLe(data + pos, 4);
        uint32_t len = DrumGetLe(data + pos + 4, 4);
        const size_t body = pos + 8;
        // The loop condition ensures body <= size, so this subtraction cannot wrap, while body +
        // len could where size_t has 32 bits.
        if (len > size - body) {
            len = static_cast<uint32_t>(size - body);  // a chunk cut by the list's end
            problem();
        }
        const uint8_t* p = data + body;
        if (id == plat::os::FourCC("mdrm")) {
            if (map && slot < 128) problem();  // the previous map had fewer than 128 entries
            // If no map can be made, map is null and the chunks up to the next "mdrm" are passed
            // over.
            map = CreateDrumMap(project);
            slot = 0;
            if (map) {
                if (!ApplyStoredDrumMap(map, p, len)) problem();
                highest = any ? std::max(highest, map->id) : map->id;
                any = true;
            }
        } else if (map && slot < 128) {
            // Entries are matched by position, not by their pitch. A chunk of another type still
            // uses up a slot, so the entries after it stay in their places.
            if (id == plat::os::FourCC("mdri") && map->entries[slot]) {
                if (!ApplyStoredDrumEntry(map->entries[slot], p, len)) problem();
                map->entries[slot]->owner = map;
            }
            ++slot;
        }
        // RIFF pads odd chunks to an even length: a body of 5 bytes at offset 8 puts the next
        // header at 14.
        pos = body + len + (len & 1);
    }
    if (map && slot < 128) problem();
    if (pos < size) problem();
    for (DrumMap* m : DrumMapsOf(project)) UpdateDrumMapSolo(m);
    // The counter never falls below the default map's id, so a new map cannot take it.
    SetDrumMapIdCounter(project, std::max<int32_t>(std::max<int32_t>(highest, counterBefore), 1));
    return 1;
}

int ReadDrumMapList(ProjectLoad* ld, ProjektInfo* project, const RiffChunk& list) {
    if (!ld || !project) return 1;
    // The list's data (its type first) as far as the file holds it.
    const int64_t inFile = ld->h->file.Size() - static_cast<int64_t>(list.dwDataOffset);
    const int64_t want = std::min<int64_t>(inFile, list.cksize);
    if (want < 4) return 1;
    std::vector<uint8_t> bytes(static_cast<size_t>(want));
    plat::os::MmioSeek(ld->h, list.dwDataOffset, 0);
    const int64_t got = plat::os::MmioRead(ld->h, bytes.data(), want);
    if (got < 4) return 0;
    int32_t problems = 0;
    ReadDrumMapListBytes(project, bytes.data() + 4, static_cast<size_t>(got - 4), &problems);
    // Damage is reported but does not fail the load: the maps recovered so far stay in the
    // project.
    if (problems > 0 || got < static_cast<int64_t>(list.cksize)) {
        const std::string text = "The project file \"" + ld->path +
                                 "\" holds damaged drum maps: missing settings were given their defaults and "
                                 "over-long names were cut.";
        if (auto& box = GetAppHooks().showMessageBox) box(text, 0x30, 0);
        WriteCrashLog("Damaged drum maps in " + ld->path, false);
    }
    return 1;
}

int WriteDrumMapList(ProjectWriter* w, ProjektInfo* project) {
    if (!w || !project) return 1;
    // Searched directly, as DrumMapListOf would add an empty record. A project without maps writes
    // no list and still returns 1.
    auto& table = DrumMapTable();
    auto it = table.find(project);
    if (it == table.end() || it->second.maps.empty()) return 1;
    RiffChunk list;
    if (!CreateListChunk(*w, &list, plat::os::FourCC("mdrl"))) return 0;
    for (const DrumMap* map : it->second.maps) {
        ChunkRecord head(kStoredDrumMapBytes);
        EncodeStoredDrumMap(map, head.Data());
        if (!WriteRecordChunk(*w, plat::os::FourCC("mdrm"), head)) return 0;
        // The reader counts chunks to find the slot, so 128 records are written in slot order,
        // with a pass-through entry in place of a missing one.
        for (int s = 0; s < 128; ++s) {
            ChunkRecord rec(kStoredDrumEntryBytes);
            DrumMapEntry fallback;
            fallback.pitch = fallback.outputPitch = static_cast<uint8_t>(s);
            fallback.quantize.Reset();
            EncodeStoredDrumEntry(map->entries[s] ? map->entries[s] : &fallback, rec.Data());
            if (!WriteRecordChunk(*w, plat::os::FourCC("mdri"), rec)) return 0;
        }
    }
    return AscendChunk(*w, &list);
}

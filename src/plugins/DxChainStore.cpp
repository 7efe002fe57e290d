// DirectX chains in projects and project files (see DxChainStore.h).
#include "plugins/DxChainStore.h"

#include <map>
#include <tuple>
#include <vector>

#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "mixer/surround/SurroundPanner.h"
#include "platform/os/files/Mmio.h"
#include "storage/project/ProjectFile.h"

// Keeps the chain pointers of masters, surround channels and tracks in one process-wide map, while
// an object's chain hangs on the object itself. Loading finds or makes the slot for a chunk's
// owner, hands the bytes to the chain loader and notes plug-in names and damaged files for one
// later report. Saving looks the same slots up without creating them and writes two side chunks
// ahead of each chain. Copying either shares a chain by raising its use count or rebuilds it from
// a snapshot, and the functions that make chains private later split such shares. Slots do not own
// their chains, so each is released before its entry is erased.
int32_t (*g_dxAskFormatChange)(const std::string& text) = nullptr;

namespace {
using plat::os::FourCC;
// Packs the first character into the lowest byte, so "nmdx" becomes 0x78646D6E. Going through
// uint8_t keeps a character above 127 from sign-extending over the other bytes.
uint32_t DxChunkId(const char* s) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) | static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

// The slots of the master, surround and track chains, beside the records.
using DxSlotKey = std::tuple<ProjektInfo*, SampleInfo*, int32_t, int32_t>;
// A std::map leaves its entries in place when others are added or erased, which is why FindDxSlot
// can hand out addresses into it. Such an address ends with its own entry.
std::map<DxSlotKey, void*>& DxSlots() {
    static std::map<DxSlotKey, void*> m;
    return m;
}
// Both are negative to stay apart from channel numbers. Master slot 2 has the key {pi, null, -1,
// 2}, surround channel 2 has {pi, null, -2, 2}, and a track's channel 0, slot 2 has {pi, track, 0,
// 2}.
constexpr int32_t kMasterKey = -1, kSurroundKey = -2;

// With create, a missing key gets an entry holding null. Such entries can stay empty, so a found
// slot does not mean there is a chain.
void** FindDxSlot(const DxSlotKey& key, bool create) {
    auto& m = DxSlots();
    auto it = m.find(key);
    if (it != m.end()) return &it->second;
    if (!create) return nullptr;
    return &m.emplace(key, nullptr).first->second;
}

// Bit 0x20 set means undo is off, which is the state until SetDxUndoFlags is called.
uint32_t g_dxUndoFlags = 0x20;
bool DxUndoOff() { return (g_dxUndoFlags & 0x20) != 0; }

std::vector<std::string>& KeptNames() {
    static std::vector<std::string> v;
    return v;
}
std::vector<std::string>& DamagedFiles() {
    static std::vector<std::string> v;
    return v;
}

// The chunk forms: the newer ids hold the current (or named) form, the older
// "..rx" ids the class-id form, the oldest surround ids the index form.
DxChunkForm FormOf(uint32_t id) {
    if (id == FourCC("mdrx") || id == FourCC("tdrx") || id == FourCC("odrx")) return DxChunkForm::ClassId;
    if (id == FourCC("dxsf") || id == FourCC("dxsr")) return DxChunkForm::Index;
    return DxChunkForm::Current;
}

// Gate for ReadDxChainChunk. FormOf treats an unknown id as the current form, so it relies on this
// check having run first.
bool IsChainId(uint32_t id) {
    static const char* const kIds[] = {"nmdx", "mdrx", "2mdx", "q1dx", "nq1x", "q2dx", "nq2x", "nxsf", "dxsf",
                                       "nxsc", "nxsr", "dxsr", "nxsl", "1tdx", "2tdx", "ntdx", "tdrx", "obdx",
                                       "nodx", "hodx", "odrx"};
    for (const char* k : kIds)
        if (id == DxChunkId(k)) return true;
    return false;
}

void NoteKept(const FilterGraph* g) {
    for (const PInNode& n : g->nodes) {
        bool seen = false;
        for (const std::string& s : KeptNames()) seen = seen || s == n.name;
        if (!seen) KeptNames().push_back(n.name);
    }
}

// Returns 0 only when a write fails. A null chain, or one that yields no bytes, counts as success
// and leaves nothing in the file, because the body is fetched before the first chunk is written.
int WriteChain(ProjectWriter* w, FilterGraph* g, const char* id) {
    std::vector<uint8_t> body;
    if (!g || !DxChainChunkBytes(g, &body)) return 1;
    // An unedited chain read in an older form goes back under its own id.
    const uint32_t chunkId = g->keepStored && g->storedId ? g->storedId : DxChunkId(id);
    std::string text;
    // An edited chain stores its present latency and plug-in names. An unedited one stores the
    // word and text it was read with, so that they still match its kept bytes.
    int32_t word = g->latency;
    if (g->keepStored) {
        text = g->storedText;
        word = g->storedWord;
    } else {
        AppendDxPluginNames(g, &text);
    }
    // Little-endian whatever the host: 1000 (0x3E8) is stored as E8 03 00 00.
    uint8_t w4[4] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word >> 16),
                     static_cast<uint8_t>(static_cast<uint32_t>(word) >> 24)};
    // Both side chunks must come before the chain chunk, since the reader takes the text and word
    // from the load state at the moment it meets the chain.
    if (!WriteRecordChunk(*w, FourCC("idrx"), text.data(), static_cast<int64_t>(text.size()))) return 0;
    if (!WriteRecordChunk(*w, FourCC("id2x"), w4, 4)) return 0;
    return WriteRecordChunk(*w, chunkId, body.data(), static_cast<int64_t>(body.size())) ? 1 : 0;
}

FilterGraph* Chain(void** slot) { return slot ? static_cast<FilterGraph*>(*slot) : nullptr; }

// Passes the address of each non-null chain pointer, so fn may replace the chain. It must not add
// or erase map entries while the loop is running.
template <class Fn>
void ForEachProjectSlot(ProjektInfo* pi, bool objects, Fn&& fn) {
    if (!pi) return;
    for (auto& [key, chain] : DxSlots())
        if (std::get<0>(key) == pi && chain) fn(&chain);
    if (!objects) return;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT && o->ple_DxChain) fn(&o->ple_DxChain);
}

template <class Fn>
void ForEachOpenProject(Fn&& fn) {
    if (!GI) return;
    for (ProjektInfo* pi = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects); pi; pi = NextOf(pi)) fn(pi);
}

// " - Track 2  \"Name\"" for a track's chain, with the abbreviated speaker name of a
// further output channel.
std::string DxTrackCaption(ProjektInfo* pi, const SampleInfo* track, int32_t channel) {
    // Counts the tracks ahead of this one, so the third track has n = 2 and is shown as 3.
    int32_t n = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && t != track; t = NextOf(t)) ++n;
    std::string text = std::string(LoadResString(1088, "Track")) + " " + std::to_string(n + 1) + "  \"" +
                       track->si_TrackName + "\"";
    // Channel 0 gets no speaker name. Further channels need surround data and an index inside the
    // speaker table.
    if (channel > 0 && pi->pi_Surround && channel < kMaxSurroundSpeakers) {
        char abbreviation[4];
        if (AbbreviateName(pi->pi_Surround->SpeakerName[channel], abbreviation, sizeof abbreviation))
            text += std::string(" ") + abbreviation;
    }
    return text;
}
}  // namespace

// Appends to the text and leaves it alone for projects whose kind is not 2. Fixed owners are named
// straight from ownerKind; tracks (1) and objects (5) must be searched for, and a chain shared by
// several of them is named after the first match.
void GetDxChainCaption(const FilterGraph* chain, std::string* text) {
    if (!chain || !text || !chain->project || chain->project->pi_Kind != 2) return;
    ProjektInfo* pi = chain->project;
    switch (chain->ownerKind) {
        case 2: *text += " - Master"; break;
        case 7: *text += " - Master Surround Center"; break;
        case 8: *text += " - Master Surround Front"; break;
        case 9: *text += " - Master Surround Rear"; break;
        case 10: *text += " - Master Surround LFE"; break;
        case 1:
            // The test for a track in the key skips master and surround entries, which have none.
            for (auto& [key, slot] : DxSlots())
                if (std::get<0>(key) == pi && std::get<1>(key) && slot == chain) {
                    *text += " - " + DxTrackCaption(pi, std::get<1>(key), std::get<2>(key));
                    return;
                }
            break;
        case 5:
            for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
                for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
                    if (o->ple_Kind == PLE_OBJECT && o->ple_DxChain == chain) {
                        *text += std::string(" - ") + LoadResString(21322, "Object") + " \"" +
                                 (o->ple_Name ? o->ple_Name : "") + "\"  (" + DxTrackCaption(pi, t, 0) + ")";
                        return;
                    }
            break;
        default: break;
    }
}

void** MasterDxSlot(ProjektInfo* pi, int32_t slot, bool create) {
    return pi ? FindDxSlot({pi, nullptr, kMasterKey, slot}, create) : nullptr;
}
void** SurroundDxSlot(ProjektInfo* pi, int32_t channel, bool create) {
    return pi ? FindDxSlot({pi, nullptr, kSurroundKey, channel}, create) : nullptr;
}
void** TrackDxSlot(ProjektInfo* pi, SampleInfo* track, int32_t channel, int32_t slot, bool create) {
    return pi && track ? FindDxSlot({pi, track, channel, slot}, create) : nullptr;
}

// Returns -1 for a chunk that is not a chain or whose place has no slot, and 1 once the chunk is
// dealt with, even if no chain came of it.
int ReadDxChainChunk(ProjectLoad* ld, const ChunkOwner& owner, const RiffChunk& ck) {
    if (!IsChainId(ck.ckid)) return -1;
    ProjektInfo* pi = owner.project ? owner.project : ld->pi;
    void** slot = nullptr;
    switch (owner.place) {
        case ChunkPlace::Master: slot = MasterDxSlot(pi, owner.chainSlot, true); break;
        case ChunkPlace::SurroundChannel: slot = SurroundDxSlot(pi, owner.channel, true); break;
        case ChunkPlace::TrackChannel: slot = TrackDxSlot(pi, owner.track, owner.channel, owner.chainSlot, true); break;
        case ChunkPlace::Object: slot = ObjectDxSlot(owner.object); break;
        default: break;
    }
    if (!slot) return -1;
    // The chunk's bytes as far as the file holds them; a chunk cut short keeps what is there.
    const int64_t inFile = std::max<int64_t>(0, std::min<int64_t>(ChunkBytesInFile(ld->h, ck), ck.cksize));
    // Larger than 268,435,456 bytes: the chunk counts as handled but is not loaded, which bounds
    // the allocation below.
    if (inFile > (int64_t{1} << 28)) return 1;
    std::vector<uint8_t> data(static_cast<size_t>(inFile));
    plat::os::MmioSeek(ld->h, ck.dwDataOffset, 0);
    // After a short read the loader gets no bytes at all instead of a partly filled buffer.
    if (inFile > 0 && plat::os::MmioRead(ld->h, data.data(), inFile) != inFile) data.clear();
    const DxChainLoad r = LoadDxChainBytes(data.data(), data.size(), FormOf(ck.ckid), pi, slot, kDxModeRealtime,
                                           owner.chainKind, ld->dxText, ld->dxWord);
    // The loader releases a chain that ends up without nodes, so there may be none here even after
    // a complete read.
    if (r.chain) {
        r.chain->ownerObject = owner.place == ChunkPlace::Object ? owner.object : nullptr;
        // Remembering the older id lets WriteChain put the untouched bytes back under the id that
        // tells FormOf how to read them.
        if (r.older && r.chain->keepStored) r.chain->storedId = ck.ckid;
        NoteKept(r.chain);
        if (ck.ckid == FourCC("hodx") && owner.object) owner.object->ple_Flags2 |= 0x100;
    }
    // Damage is either reported by the loader or seen from the size: a chunk declaring 500 bytes
    // with 320 left in the file counts too. A path is listed once however many of its chains are
    // affected.
    if (r.damaged || inFile < static_cast<int64_t>(ck.cksize)) {
        bool seen = false;
        for (const std::string& f : DamagedFiles()) seen = seen || f == ld->path;
        if (!seen) DamagedFiles().push_back(ld->path);
    }
    return 1;
}

// Looks slots up with create off, so saving adds no empty entries to the map. The first failed
// write ends the call with 0.
int WriteDxChainChunks(ProjectWriter* w, const ChunkOwner& owner, WritePoint point) {
    ProjektInfo* pi = owner.project ? owner.project : w->pi;
    switch (point) {
        case WritePoint::MasterChains:
            if (!WriteChain(w, Chain(MasterDxSlot(pi, 1, false)), "nmdx")) return 0;
            return WriteChain(w, Chain(MasterDxSlot(pi, 2, false)), "2mdx");
        case WritePoint::SurroundChains: {
            // The channel numbers must be those the chains were stored under in SurroundDxSlot, as
            // a chain under another number is not found here and not written.
            static const std::pair<int32_t, const char*> kSurround[] = {{0, "nxsf"}, {4, "nxsc"}, {2, "nxsr"}, {5, "nxsl"}};
            for (const auto& [channel, id] : kSurround)
                if (!WriteChain(w, Chain(SurroundDxSlot(pi, channel, false)), id)) return 0;
            return 1;
        }
        case WritePoint::ChannelChains:
            if (!WriteChain(w, Chain(TrackDxSlot(pi, owner.track, owner.channel, 2, false)), "2tdx")) return 0;
            return WriteChain(w, Chain(TrackDxSlot(pi, owner.track, owner.channel, 1, false)), "1tdx");
        case WritePoint::ObjectEffects:
            return owner.object ? WriteChain(w, Chain(ObjectDxSlot(owner.object)), "obdx") : 1;
        default: return 1;
    }
}

// Hands the collected notes over once: both lists are emptied, so a second call returns an empty
// text until another load adds to them.
std::string TakeKeptDxReport() {
    std::string text;
    if (!KeptNames().empty()) {
        text = "DirectX plug-ins are not available on this system. The project keeps them and plays "
               "without them:\n";
        for (const std::string& n : KeptNames()) text += "\n" + n;
    }
    for (const std::string& f : DamagedFiles()) {
        if (!text.empty()) text += "\n\n";
        text += "A DirectX plug-in chain in \"" + f +
                "\" ends before its end mark: what could be read is kept and saved unchanged.";
    }
    KeptNames().clear();
    DamagedFiles().clear();
    return text;
}

void ReportKeptDxPlugins() {
    const std::string text = TakeKeptDxReport();
    if (!text.empty()) ShowDxMessage(text, nullptr);
}

// Returns 1 when the target holds a share or copy, or the source was merely empty, and 0 on
// failure or without a source. Without flag 0x1000 or 0x2000 the result is a real copy.
int32_t DuplicateDxChain(ProjektInfo* project, FilterGraph* source, void** target, int32_t ownerKind, uint32_t flags) {
    if (!target) return 0;
    if (!source || (source->nodes.empty() && !source->snapshot)) {
        if (project) ReleaseDxChain(target, 0);
        return source ? 1 : 0;
    }
    void* temp = nullptr;
    // With 0x100000 the new chain is finished in temp and the target is released last. The source
    // may then be the very chain the target holds, which is how the functions that make chains
    // private call this. A failed copy also leaves the target as it was.
    void** slot = (flags & 0x100000) ? &temp : target;
    const int32_t latency = source->latency;
    bool share = false;
    // 0x1000 shares when undo is off, or when neither the editor nor a property window of the
    // source is open.
    if (flags & 0x1000)
        share = DxUndoOff() || (!(source->stateBits & 0x8) && !source->propertyWindows);
    // 0x2000 overrides that result: with flags 0x3000 and undo on, the chain is copied even if no
    // window is open.
    if (flags & 0x2000) share = DxUndoOff();
    if (share) {
        // The target already holds this share. Going on would release it and count it again, and
        // the release could end the chain if this were its last use.
        if (slot == target && *target == source) return 1;
        ReleaseDxChain(slot, 0);
        *slot = source;
        ++source->useCount;
    } else {
        PersistGraf* snap = nullptr;
        if (SaveChainState(&snap, source) || !snap) return 0;
        if (slot == target) ReleaseDxChain(slot, 0);
        FilterGraph* g = CreateDxChain(slot, project ? project : source->project, source->mode, ownerKind, 0);
        if (!g) {
            FreePersistGraf(&snap);
            return 0;
        }
        RestoreChainState(snap, g->mode, g);
        FreePersistGraf(&snap);
        g->latency = latency;
        // A copy of an unedited chain saves what the file held, as its source does.
        g->storedBytes = source->storedBytes;
        // These fields travel together, since WriteChain uses the kept text, word and id only
        // along with keepStored. They are set after the restore so that the source's values are
        // the ones that last.
        g->storedText = source->storedText;
        g->storedWord = source->storedWord;
        g->storedId = source->storedId;
        g->keepStored = source->keepStored;
    }
    if (flags & 0x100000) {
        ReleaseDxChain(target, 0);
        *target = temp;
    }
    return 1;
}

int32_t CopyTrackDxChain(ProjektInfo* project, FilterGraph* source, void** target, uint32_t flags) {
    return DuplicateDxChain(project, source, target, 1, flags);
}
int32_t CopyObjectDxChain(ProjektInfo* project, FilterGraph* source, void** target, uint32_t flags) {
    return DuplicateDxChain(project, source, target, 5, flags);
}

// Splits shared chains before a track is edited, for channel 0 and its slots 1 and 2 only. Returns
// 0 when undo is off. With a position of 0 or more, an open property window on the chain chosen by
// side leaves both slots shared.
int32_t MakeTrackDxChainsPrivate(ProjektInfo* project, SampleInfo* track, int32_t position, int32_t side) {
    if (DxUndoOff()) return 0;
    if (position >= 0) {
        FilterGraph* g = Chain(TrackDxSlot(project, track, 0, side, false));
        if (g && g->propertyWindows) return 1;
    }
    for (int32_t s = 1; s <= 2; ++s) {
        void** slot = TrackDxSlot(project, track, 0, s, false);
        // A chain with one use is already private. At a count of 2, the track gets its own copy
        // and gives up its share of the old chain.
        if (FilterGraph* g = Chain(slot); g && g->useCount > 1)
            DuplicateDxChain(project, g, slot, 1, 0x100000 | 0x200000);
    }
    return 1;
}

// A negative position splits the chain even while its property windows are open; otherwise an open
// window keeps it shared. The 1 returned says only that undo is on, not that a copy was made.
int32_t MakeObjectDxChainPrivate(ProjektInfo* project, PlayListEntry* object, int32_t position) {
    if (DxUndoOff()) return 0;
    FilterGraph* g = Chain(ObjectDxSlot(object));
    if (g && g->useCount > 1 && (position < 0 || !g->propertyWindows))
        DuplicateDxChain(project, g, ObjectDxSlot(object), 5, 0x100000 | 0x200000);
    return 1;
}

// Compares the present state of a with the snapshot of b, so the order of the arguments matters.
// If b has no snapshot, one is taken and stays with it. Two missing chains are equal; one missing
// chain is not equal to a real one.
int32_t CompareDxChains(FilterGraph* a, FilterGraph* b) {
    if (!a && !b) return 1;
    if (!a || !b) return 0;
    PersistGraf* fresh = nullptr;
    PersistGraf* keep = a->snapshot;
    // SaveChainState would copy an existing snapshot instead of writing the current nodes, so it
    // is hidden during the call and put back afterwards.
    a->snapshot = nullptr;
    SaveChainState(&fresh, a);
    a->snapshot = keep;
    if (!b->snapshot) b->Snapshot();
    const bool same = fresh && b->snapshot && fresh->size == b->snapshot->size && fresh->block == b->snapshot->block;
    FreePersistGraf(&fresh);
    return same ? 1 : 0;
}

// Goes through the whole map, whatever the project. The track pointer is part of the key, so an
// entry left behind would be found again by a new track at the same address.
void ReleaseTrackDxChains(SampleInfo* track) {
    if (!track) return;
    auto& m = DxSlots();
    for (auto it = m.begin(); it != m.end();) {
        if (std::get<1>(it->first) == track) {
            ReleaseDxChain(&it->second, 1);
            it = m.erase(it);
        } else {
            ++it;
        }
    }
}

// keepObjectChains applies to the project itself only; the object chains of its undo copies are
// released regardless. skipUndoCopies leaves the copies out altogether.
int32_t ReleaseProjectDxChains(ProjektInfo* project, int32_t keepObjectChains, int32_t skipUndoCopies) {
    if (!project) return 0;
    auto releaseSlotsOf = [](ProjektInfo* pi) {
        auto& m = DxSlots();
        for (auto it = m.begin(); it != m.end();) {
            if (std::get<0>(it->first) == pi) {
                ReleaseDxChain(&it->second, 1);
                it = m.erase(it);
            } else {
                ++it;
            }
        }
    };
    auto releaseObjectChainsOf = [](ProjektInfo* pi) {
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
                if (o->ple_Kind == PLE_OBJECT && o->ple_DxChain) ReleaseDxChain(&o->ple_DxChain, 1);
    };
    releaseSlotsOf(project);
    if (!keepObjectChains) releaseObjectChainsOf(project);
    if (skipUndoCopies) return 1;
    // The undo copies hold shares of the chains of their objects (proxies share the
    // object of an earlier copy and are passed over).
    for (ProjektInfo* copy = HeadOf<ProjektInfo>(&project->pi_UndoList); copy; copy = NextOf(copy)) {
        // An undo copy is a project of its own in the map keys, so releasing the main project's
        // slots did not reach its entries.
        releaseSlotsOf(copy);
        releaseObjectChainsOf(copy);
    }
    return 1;
}

// Counts slots, not distinct chains: one chain shared by two tracks counts as 2.
int32_t CountProjectDxChains(ProjektInfo* project) {
    int32_t n = 0;
    ForEachProjectSlot(project, true, [&](void**) { ++n; });
    return n;
}

// Returns 1, meaning go ahead, when no open project has a chain or no question function is set.
// Otherwise the answer of that function is passed on.
int32_t ConfirmFormatChange() {
    int32_t chains = 0;
    ForEachOpenProject([&](ProjektInfo* pi) { chains += CountProjectDxChains(pi); });
    if (!chains) return 1;
    // String 376, with the buttons 377 "Change Format!" and 378 "Keep Format!".
    const std::string text = LoadResString(376, "Open virtual projects hold DirectX or VST plug-ins.");
    return g_dxAskFormatChange ? g_dxAskFormatChange(text) : 1;
}

// Replaces the whole word. It affects later copies and splits; chains that are already shared stay
// shared.
void SetDxUndoFlags(uint32_t undoFlags) { g_dxUndoFlags = undoFlags; }

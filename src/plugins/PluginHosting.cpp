// Plug-ins in tracks, buses, objects and project files (see PluginHosting.h).
#include "plugins/PluginHosting.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/render/ChannelEffects.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "platform/os/files/Mmio.h"
#include "plugins/DxChainStore.h"
#include "plugins/PluginAutomation.h"
#include "plugins/PluginFiles.h"
#include "plugins/PluginList.h"
#include "plugins/PluginState.h"
#include "plugins/SynthProjects.h"
#include "storage/project/ProjectFile.h"

namespace {
// Connects the plug-in lists of a project to its files and to the render engine. Reading and
// writing chunks both find the list through OwnerPluginList, and an instrument's slot index
// travels inside its record so that it returns to the same place. The render calls mostly hand one
// list to the slot functions with the right flags, while resume, suspend and release walk the
// whole project through ForEachProjectList. Lists are passed by the address of their pointer
// wherever a call may create, replace or drop them.
constexpr uint32_t kVstx = plat::os::FourCC("vstx"), kVsti = plat::os::FourCC("vsti"), kSynt = plat::os::FourCC("synt");

// Visits the instruments, the master, the buses, then each track followed by its objects. fn gets
// the address of the list pointer, which may itself hold null. The walk reads the next record
// after fn returns, so fn must not unlink or free the bus, track or object it is called for.
template <class Fn>
void ForEachProjectList(ProjektInfo* pi, Fn&& fn) {
    if (!pi) return;
    fn(&pi->pi_Instruments);
    if (pi->pi_MasterBus) fn(&pi->pi_MasterBus->bus_Plugins);
    for (BusRecord* b = HeadOf<BusRecord>(&pi->pi_Buses); b; b = NextOf(b)) fn(&b->bus_Plugins);
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        fn(&t->si_Plugins);
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT) fn(&o->ple_Plugins);
    }
}
}  // namespace

// Returns the address of the owner's list pointer, so a caller can insert even where no list
// exists yet. Null means the owner has no place for plug-ins; a track's list answers for channel 0
// only.
PluginSlotList** OwnerPluginList(const ChunkOwner& o) {
    switch (o.place) {
    case ChunkPlace::Master:
        return o.project ? &ProjektMasterBus(o.project)->bus_Plugins : nullptr;
    case ChunkPlace::TrackChannel: return o.track && o.channel == 0 ? &o.track->si_Plugins : nullptr;
    case ChunkPlace::Object: return o.object ? &o.object->ple_Plugins : nullptr;
    case ChunkPlace::Project: return o.project ? &o.project->pi_Instruments : nullptr;
    default: return nullptr;
    }
}

int ReadPluginChunk(ProjectLoad* ld, const ChunkOwner& owner, const RiffChunk& ck) {
    // The DirectX chain reader goes first, and only a negative result leaves the chunk to the code
    // below.
    if (const int r = ReadDxChainChunk(ld, owner, ck); r >= 0) return r;
    if (ck.ckid == kSynt) {
        // A synthesizer object's state: handed to its library when the object has a
        // record; a chunk cut short by the file end keeps the bytes that are there.
        if (owner.place != ChunkPlace::Object || !SynthObjectInstrument(owner.object)) return 1;
        // A chunk that claims 1000 bytes with 600 left in the file gives 600; the lower bound
        // keeps a negative count from becoming a huge vector size.
        const int64_t inFile = std::max<int64_t>(0, std::min<int64_t>(ChunkBytesInFile(ld->h, ck), ck.cksize));
        if (inFile > (int64_t{1} << 28)) return 1;
        std::vector<uint8_t> data(static_cast<size_t>(inFile));
        plat::os::MmioSeek(ld->h, ck.dwDataOffset, 0);
        if (inFile > 0 && plat::os::MmioRead(ld->h, data.data(), inFile) != inFile) return 1;
        ProjektInfo* pi = owner.project ? owner.project : ld->pi;
        LoadSynthObjectState(owner.object, pi ? pi->pi_Tempo : 120.0, data.data(), static_cast<int32_t>(inFile));
        return 1;
    }
    if (ck.ckid != kVstx && ck.ckid != kVsti) return -1;
    ChunkOwner o = owner;
    if (ck.ckid == kVsti) {
        // Instruments go to the project's list whatever owner the chunk was found under; only the
        // local copy of the owner is changed.
        o.place = ChunkPlace::Project;
        if (!o.project) o.project = ld->pi;
    }
    PluginSlotList** list = OwnerPluginList(o);
    if (!list) return -1;
    // Unlike a synthesizer state, a plug-in record is refused when cut short. Checking before the
    // resize also keeps a false chunk size from forcing a large allocation.
    if (ChunkBytesInFile(ld->h, ck) < static_cast<int64_t>(ck.cksize)) return 0;
    PluginStream stream;
    stream.bytes.resize(ck.cksize);
    plat::os::MmioSeek(ld->h, ck.dwDataOffset, 0);
    if (ck.cksize > 0 && plat::os::MmioRead(ld->h, stream.bytes.data(), ck.cksize) != static_cast<int64_t>(ck.cksize)) return 0;
    uint8_t record[kPluginRecordBytes] = {};
    VSTPlugin* p = RestoreVstPlugin(ld->path, &stream, stream.bytes.size(), record);
    // A plug-in that cannot be restored still counts as a read chunk, so its slot simply stays
    // without it.
    if (!p) return 1;
    int32_t slot = -1;
    if (ck.ckid == kVsti)
        slot = static_cast<int32_t>(record[324] | (record[325] << 8) | (record[326] << 16) | (static_cast<uint32_t>(record[327]) << 24));
    // An instrument asks for its stored slot, low byte first: bytes 2, 1, 0, 0 give slot 258.
    // Effects have no stored index and pass -2 for pre-fader or -1 otherwise, as InsertTrackEffect
    // does.
    const int32_t index = ck.ckid == kVsti ? slot : ((p->flags & kPlugPreFader) ? -2 : -1);
    // Without a slot no list owns the plug-in, so it is released here.
    if (!InsertPluginSlot(list, p, index)) ReleasePlugin(p, 0);
    return 1;
}

int WritePluginChunks(ProjectWriter* w, const ChunkOwner& owner, WritePoint point) {
    if (!WriteDxChainChunks(w, owner, point)) return 0;
    ChunkOwner o = owner;
    uint32_t id = kVstx;
    if (point == WritePoint::ProjectExtras) {
        o.place = ChunkPlace::Project;
        if (!o.project) o.project = w->pi;
        id = kVsti;
    } else if (point != WritePoint::MasterPlugins && point != WritePoint::ChannelPlugins &&
               point != WritePoint::ObjectEffects) {
        // Other write points have no plug-in chunks, which is success rather than failure.
        return 1;
    }
    PluginSlotList** list = OwnerPluginList(o);
    if (!list || !*list) return 1;
    for (int32_t i = 0; i < (*list)->psl_Count; ++i) {
        VSTPlugin* p = (*list)->psl_Slots[i];
        if (!p) continue;
        PluginStream stream;
        // A plug-in whose state cannot be saved, or is shorter than a full record, is left out
        // without failing the project save. The length check also covers the bytes patched below.
        if (!p->SaveState(kStateRecord, w->name, &stream) || stream.bytes.size() < static_cast<size_t>(kPluginRecordBytes)) continue;
        // The slot index is written into the record low byte first, where ReadPluginChunk picks it
        // up. Empty slots write no chunk, so the index is what preserves the gaps.
        if (id == kVsti)
            for (int b = 0; b < 4; ++b) stream.bytes[324 + b] = static_cast<char>((i >> (8 * b)) & 0xFF);
        if (!WriteRecordChunk(*w, id, stream.bytes.data(), static_cast<int64_t>(stream.bytes.size()))) return 0;
    }
    return 1;
}

void ReportMissingPlugins() {
    const std::vector<std::string> names = TakeMissingPlugins();
    if (names.empty()) return;
    std::string text = "These plug-ins are not available and stay switched off:\n";
    for (const std::string& n : names) text += "\n" + n;
    ShowPluginMessage(text);
}

void RunVstList(void* list, void* data, int32_t frames, uint32_t flags, const PluginAutomationRecord* automation) {
    ProcessPluginSlots(static_cast<PluginSlotList*>(list), data, frames, flags, automation);
}

// Post-fader and pre-fader plug-ins run one after the other, so their latencies add up.
int32_t VstListLatency(void*, void* vstList) {
    auto* l = static_cast<PluginSlotList*>(vstList);
    return GetPluginSlotLatency(l, 0, 0) + GetPluginSlotLatency(l, kSlotsPreFader, 0);
}

// Reports one side of the fader per call, and 0 while the track's plug-ins are switched off.
int32_t TrackPluginLatency(ProjektInfo*, SampleInfo* track, int32_t post) {
    if (!track || !(track->si_MixChannel.mc_Flags & kChannelPluginsOn)) return 0;
    return GetPluginSlotLatency(track->si_Plugins, post ? 0 : kSlotsPreFader, 0);
}

int32_t MasterPluginLatency(ProjektInfo* pi) {
    BusRecord* bus = pi ? pi->pi_MasterBus : nullptr;
    if (!bus || !(bus->bus_Channel.mc_Flags & kBusPluginsOn)) return 0;
    return GetPluginSlotLatency(bus->bus_Plugins, 0, 0) + GetPluginSlotLatency(bus->bus_Plugins, kSlotsPreFader, 0);
}

void RunObjectVstList(PlayListEntry* o, void* data, int32_t frames, int32_t isFloat) {
    if (o && o->ple_Plugins) ProcessPluginSlots(o->ple_Plugins, data, frames, isFloat ? 0u : kSlots16Bit, nullptr);
}

int32_t ObjectVstLatency(PlayListEntry* o, int32_t) {
    return o ? GetPluginSlotLatency(o->ple_Plugins, 0, 0) : 0;
}

void ResumeProjectPlugins(ProjektInfo* pi) {
    const int32_t rate = pi && pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100;
    ForEachProjectList(pi, [rate](PluginSlotList** l) { ResumePluginSlots(*l, 0, rate); });
}

void SuspendProjectPlugins(ProjektInfo* pi) {
    ForEachProjectList(pi, [](PluginSlotList** l) { SuspendPluginSlots(*l, 1, 1); });
}

// Works on the list pointers themselves, then lets go of the DirectX chains, which the list walk
// does not reach.
void ReleaseProjectPlugins(ProjektInfo* pi) {
    ForEachProjectList(pi, [](PluginSlotList** l) { RemovePluginSlots(l, 0, 14); });
    ReleaseProjectDxChains(pi, 0, 0);
}

void RemoveObjectPlugins(PlayListEntry* o) {
    if (o) RemovePluginSlots(&o->ple_Plugins, 0, 14);
}

// The target's pointers are overwritten without releasing anything, so it must not own a chain or
// list of its own when this is called.
void CloneObjectPlugins(PlayListEntry* target, PlayListEntry* source, uint32_t options) {
    if (!target || !source) return;
    // The copy shares the source's DirectX chain, or takes its own copy when undo of
    // DirectX settings is on.
    target->ple_DxChain = nullptr;
    if (source->ple_DxChain)
        CopyObjectDxChain(nullptr, static_cast<FilterGraph*>(source->ple_DxChain), &target->ple_DxChain, 0x2000);
    if (!source->ple_Plugins) return;
    target->ple_Plugins = nullptr;
    CopyPluginSlotList(&target->ple_Plugins, source->ple_Plugins, options);
}

void ShareObjectPlugins(PlayListEntry* copy, PlayListEntry* source) {
    if (!copy || !source) return;
    copy->ple_Plugins = nullptr;
    if (source->ple_Plugins) CopyPluginSlotList(&copy->ple_Plugins, source->ple_Plugins, 0x1000);
}

int32_t InsertTrackEffect(ProjektInfo* pi, SampleInfo* track, int32_t effectIndex, bool preFader) {
    if (!track) return 0;
    VSTPlugin* p = CreateVstEffect(effectIndex);
    if (!p) return 0;
    // The remember and relink calls must enclose the insertion, and relinking also happens when no
    // slot was found, before the plug-in is released.
    RememberSlotPlugins(pi, track);
    const int32_t slot = InsertPluginSlot(&track->si_Plugins, p, preFader ? -2 : -1);
    RelinkSlotPlugins(pi, track);
    if (!slot) {
        ReleasePlugin(p, 0);
        return 0;
    }
    // Without this flag TrackPluginLatency would report 0 for the new effect.
    track->si_MixChannel.mc_Flags |= kChannelPluginsOn;
    return slot;
}

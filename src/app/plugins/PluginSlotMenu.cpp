// The effect-insert slots and menu (see PluginSlotMenu.h).
#include "app/plugins/PluginSlotMenu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/chains/EffectChains.h"
#include "audio/render/ChannelEffects.h"
#include "engine/base/Messages.h"
#include "engine/projects/Projekt.h"
#include "fxdialogs/FxPresets.h"
#include "mixer/effects/EffectSlots.h"
#include "mixer/effects/MixerEffects.h"
#include "platform/res/Resources.h"
#include "platform/win/frame/Menu.h"
#include "platform/win/windows/Messages.h"
#include "plugins/PluginAutomation.h"
#include "plugins/DxChainStore.h"
#include "plugins/DxPluginHost.h"
#include "plugins/PluginEditor.h"
#include "plugins/PluginInstruments.h"
#include "plugins/PluginList.h"
#include "plugins/PluginSlots.h"
#include "view/arrangement/ViewState.h"
#include "view/commands/DynamicMenus.h"
#include "view/commands/TrackMenuHooks.h"

namespace pw = plat::win;

namespace {

// What one slot holds.
struct PsmSlotHit {
    // The kind decides which fields below are filled: Insert sets effect, DistDyn sets fxKind, Dx
    // sets chain, chainSlot and dxPosition, Vst sets list, rawIndex and plugin, Instrument sets
    // plugin and instrumentNumber. The rest keep their defaults, so check the kind before
    // dereferencing a pointer.
    enum Kind { None, Instrument, Dx, Vst, Insert, DistDyn } kind = None;
    CAudioEffect* effect = nullptr;  // an insert container's child effect
    int32_t fxKind = 0;              // 69 distortion or 4 dynamics
    FilterGraph* chain = nullptr;
    void** chainSlot = nullptr;
    int32_t dxPosition = -1;
    PluginSlotList** list = nullptr;
    int32_t rawIndex = -1;  // index into the list's slots
    VSTPlugin* plugin = nullptr;
    // Counted from 1, as the track stores it; the plug-in itself stands in slot instrumentNumber -
    // 1 of pi_Instruments.
    int32_t instrumentNumber = 0;
};

// The raw indexes of the used slots of a list, in list order.
std::vector<int32_t> PsmUsedSlots(const PluginSlotList* l) {
    // A list may have gaps: slots {A, null, B} give {0, 2}. A position in this vector is therefore
    // not a raw slot index and has to be looked up here before psl_Slots is accessed. A null list
    // gives an empty vector.
    std::vector<int32_t> out;
    if (l)
        for (int32_t i = 0; i < l->psl_Count; ++i)
            if (l->psl_Slots[i]) out.push_back(i);
    return out;
}

// The finders use this count as a border between positions of the used slots: [0, count) is the
// pre-fader side, the rest the post-fader side. That split relies on the flagged plug-ins standing
// ahead of the others in the list.
int32_t PsmPreFaderCount(const PluginSlotList* l) {
    int32_t n = 0;
    for (int32_t i : PsmUsedSlots(l))
        if (l->psl_Slots[i]->flags & kPlugPreFader) ++n;
    return n;
}

// Two levels can be missing: there may be no slot at all, or a slot that holds no chain yet. Both
// come out as null, which PsmWalkSide treats as a side without DirectX plug-ins.
FilterGraph* PsmChainIn(void** slot) { return slot ? static_cast<FilterGraph*>(*slot) : nullptr; }

// One DirectX side and its VST plug-ins: walks the chain's nodes, then the VST list
// positions [from, to), counting n; true when n reached the wanted slot.
bool PsmWalkSide(void** chainSlot, PluginSlotList** list, int32_t from, int32_t to, int32_t want, int32_t* n, PsmSlotHit* hit) {
    // The counter n belongs to the caller and runs on across calls, so a second side continues the
    // numbering of the first. With n = 0, two nodes and want = 3, the nodes take 0 and 1, the
    // first VST plug-in takes 2 and the second is the hit.
    if (FilterGraph* c = PsmChainIn(chainSlot))
        for (int32_t p = 0; p < c->PluginCount(); ++p, ++*n)
            if (*n == want) {
                hit->kind = PsmSlotHit::Dx, hit->chain = c, hit->chainSlot = chainSlot, hit->dxPosition = p;
                return true;
            }
    const std::vector<int32_t> used = PsmUsedSlots(list ? *list : nullptr);
    // The range is clamped to the used slots, so callers without an exact end can pass 1 << 30 for
    // "up to the last one". Positions outside the list do not advance n.
    for (int32_t k = std::max(0, from); k < std::min<int32_t>(to, static_cast<int32_t>(used.size())); ++k, ++*n)
        if (*n == want) {
            // Here k is a position among the used slots; the hit stores the raw index, which is
            // what removal and psl_Slots need.
            hit->kind = PsmSlotHit::Vst, hit->list = list, hit->rawIndex = used[static_cast<size_t>(k)];
            hit->plugin = (*list)->psl_Slots[hit->rawIndex];
            return true;
        }
    return false;
}

// The child effects of an insert container that a user sees, in container order: a
// channel grouper shows its first channel group (the others are its copies), a
// compound its shown members; hidden and automatically inserted effects are left out.
void PsmCollectInserts(CAudioEffect* e, std::vector<CAudioEffect*>* out, int depth) {
    // An automatically inserted container is left out together with its whole contents, because
    // the test comes before the descent. The depth limit ends the recursion for containers nested
    // more than 16 deep.
    if (!e || depth > 16 || e->TestCapabilityFlags(kCapAutoInserted)) return;
    const int32_t k = e->GetKind();
    if (k != kKindChain && k != kKindCompound && k != kKindGrouper) {
        out->push_back(e);
        return;
    }
    auto* c = static_cast<CAudioEffChain*>(e);
    // The result of Lock is kept so that Unlock is called just when the lock was obtained. The
    // children are visited while it is held; the collected pointers still belong to the container.
    const bool held = c->Lock();
    const int32_t n = k == kKindGrouper ? std::min<int32_t>(1, c->GetChildCount()) : c->GetChildCount();
    for (int32_t i = 0; i < n; ++i) PsmCollectInserts(c->GetChildAt(i), out, depth + 1);
    if (held) c->Unlock();
}

// Whether the effect is c or lies inside it.
bool PsmHolds(CAudioEffect* c, CAudioEffect* e, int depth) {
    if (!c || depth > 16) return false;
    // The comparison is by pointer. Unlike PsmCollectInserts, this search also enters hidden
    // effects and the further channel groups of a grouper, so an effect is found wherever it sits
    // below c.
    if (c == e) return true;
    const int32_t k = c->GetKind();
    if (k != kKindChain && k != kKindCompound && k != kKindGrouper) return false;
    auto* chain = static_cast<CAudioEffChain*>(c);
    bool found = false;
    const bool held = chain->Lock();
    for (int32_t i = 0; i < chain->GetChildCount() && !found; ++i) found = PsmHolds(chain->GetChildAt(i), e, depth + 1);
    if (held) chain->Unlock();
    return found;
}

// Hides the members of an id in every compound inside c (each channel group has one).
void PsmHideMember(CAudioEffect* c, int32_t id, int depth) {
    if (!c || depth > 16) return;
    const int32_t k = c->GetKind();
    if (k != kKindChain && k != kKindCompound && k != kKindGrouper) {
        // Hiding leaves the effect in its container and merely sets the flag that
        // PsmCollectInserts skips. The match is by effect id, not by pointer, because the copies
        // in the other channel groups are different objects with the same id.
        if (c->GetEffectId(0) == id) c->SetCapabilityFlags(kCapAutoInserted);
        return;
    }
    auto* chain = static_cast<CAudioEffChain*>(c);
    const bool held = chain->Lock();
    for (int32_t i = 0; i < chain->GetChildCount(); ++i) PsmHideMember(chain->GetChildAt(i), id, depth + 1);
    if (held) chain->Unlock();
}

std::vector<CAudioEffect*> PsmTrackInserts(SampleInfo* t) {
    std::vector<CAudioEffect*> out;
    EffectSlotArray* slots = GetTrackEffectSlots(t, false);
    if (slots && slots->es_Slots)
        for (int32_t i = 0; i < slots->es_Count; ++i) PsmCollectInserts(slots->es_Slots[i], &out, 0);
    return out;
}

// Distortion (69) and dynamics (4) count as slots while on or while their settings are active.
bool PsmDistDynShown(SampleInfo* t, int kind) {
    // Each kind has its own pair of bits, one in the channel flags and one in the compressor
    // flags, and either bit is enough. A kind other than 69 is treated as dynamics, so callers
    // must pass 69 or 4.
    const MixChannel& mc = t->si_MixChannel;
    if (kind == 69) return (mc.mc_Flags & 0x8000000u) || (mc.mc_Compressor.flags & 0x4);
    return (mc.mc_Flags & 0x200000u) || (mc.mc_Compressor.flags & 0x40);
}

// Slot numbers are not stored anywhere; they result from walking the channel's effect order and
// counting what the flags let through. A caller must therefore use the same flags for the name,
// the bypass query and the command, or the same number may mean a different plug-in.
PsmSlotHit PsmFindTrackSlot(ProjektInfo* pi, SampleInfo* t, int32_t want, uint32_t flags) {
    PsmSlotHit hit;
    if (!t || want < 0) return hit;
    int32_t n = 0;
    const int32_t number = TrackInstrumentNumber(t);
    if ((flags & kSlotInstrument) && number > 0 && pi) {
        if (VSTPlugin* p = GetPluginSlot(pi->pi_Instruments, number - 1)) {
            if (want == 0) {
                hit.kind = PsmSlotHit::Instrument, hit.plugin = p, hit.instrumentNumber = number;
                return hit;
            }
            // The instrument occupies slot 0, so the effects behind it start at 1. When the
            // numbered instrument slot is empty this is not reached and the effects start at 0.
            n = 1;
        }
    }
    const int32_t pre = PsmPreFaderCount(t->si_Plugins);
    const int32_t all = static_cast<int32_t>(PsmUsedSlots(t->si_Plugins).size());
    // The order list ends at its first zero entry or after 20 entries, whichever comes first.
    for (int i = 0; i < 20 && t->si_MixChannel.mc_EffectOrder[i]; ++i) {
        const int kind = t->si_MixChannel.mc_EffectOrder[i];
        if (kind == 200 && (flags & kSlotInsertChildren)) {
            // The counter advances on each compared insert, so after a miss n is the number of the
            // next free slot and the following stages carry on from there.
            for (CAudioEffect* e : PsmTrackInserts(t))
                if (n++ == want) {
                    hit.kind = PsmSlotHit::Insert, hit.effect = e;
                    return hit;
                }
            continue;
        }
        // Distortion and dynamics are counted just when si_ChannelCount is 0. The && in the next
        // test matters: n advances only for a stage that is shown, so a hidden one leaves no hole
        // in the numbering.
        if ((kind == 69 || kind == 4) && (flags & kSlotDistDyn) && t->si_ChannelCount == 0) {
            if (PsmDistDynShown(t, kind) && n++ == want) {
                hit.kind = PsmSlotHit::DistDyn, hit.fxKind = kind;
                return hit;
            }
            continue;
        }
        if (kind != 70 && kind != 38) continue;
        // Stage 38 is the post-fader side and stage 70 the pre-fader side, but kSlotFirstDxPost
        // makes the first stage found count as post-fader whatever its kind. The walk then ends
        // after that stage.
        const bool post = kind == 38 || (flags & kSlotFirstDxPost);
        void** chain = TrackDxSlot(pi, t, 0, post ? 2 : 1, false);
        // With five used VST slots, two of them pre-fader, the pre-fader stage covers positions
        // [0, 2) and the post-fader stage [2, 5). Each stage counts its DirectX nodes before its
        // VST plug-ins.
        if (PsmWalkSide(chain, &t->si_Plugins, post ? pre : 0, post ? all : pre, want, &n, &hit)) return hit;
        // Either flag limits the numbering to the first plug-in stage: whatever stands later in
        // the order, inserts included, gets no slot number.
        if (flags & (kSlotFirstDxOnly | kSlotFirstDxPost)) break;
    }
    return hit;
}

// An object has one DirectX chain and one undivided VST list, so there is no pre-fader count here
// and a matching stage walks the whole list.
PsmSlotHit PsmFindObjectSlot(PlayListEntry* o, int32_t want, uint32_t flags) {
    PsmSlotHit hit;
    if (!o || want < 0) return hit;
    int32_t n = 0;
    for (int i = 0; i < 20 && o->ple_EffectOrder[i]; ++i) {
        const int kind = o->ple_EffectOrder[i];
        if (kind != 70 && kind != 38) continue;
        if (PsmWalkSide(ObjectDxSlot(o), &o->ple_Plugins, 0, 1 << 30, want, &n, &hit)) return hit;
        if (flags & (kSlotFirstDxOnly | kSlotFirstDxPost)) break;
    }
    return hit;
}

// The master has no effect order to follow: the pre-fader side is numbered first, then the
// post-fader side with the same counter. Two pre-fader plug-ins thus make slot 2 the first
// post-fader one.
PsmSlotHit PsmFindMasterSlot(ProjektInfo* pi, int32_t want) {
    PsmSlotHit hit;
    BusRecord* bus = pi ? ProjektMasterBus(pi) : nullptr;
    if (!bus || want < 0) return hit;
    int32_t n = 0;
    const int32_t pre = PsmPreFaderCount(bus->bus_Plugins);
    if (PsmWalkSide(MasterDxSlot(pi, 1, false), &bus->bus_Plugins, 0, pre, want, &n, &hit)) return hit;
    // The result needs no test: when nothing matches, hit still has the kind None.
    PsmWalkSide(MasterDxSlot(pi, 2, false), &bus->bus_Plugins, pre, 1 << 30, want, &n, &hit);
    return hit;
}

// The return value tells whether the slot is occupied, not whether text was written: an empty slot
// returns 0 but still yields "No Effect", or an empty text with kSlotShortNames.
int32_t PsmSlotName(const PsmSlotHit& hit, char* text, int32_t size, uint32_t flags) {
    std::string name;
    switch (hit.kind) {
        case PsmSlotHit::Instrument: name = std::string("+") + hit.plugin->GetName(); break;
        case PsmSlotHit::Vst: name = hit.plugin->GetName(); break;
        case PsmSlotHit::Dx: {
            const PInNode* node = hit.chain->NodeAt(hit.dxPosition);
            // The position may have no node, in which case the name stays empty while the slot
            // still counts as occupied.
            name = node ? node->name : std::string();
            std::string shortName;
            if ((flags & kSlotShortNames) && ShortenPluginName(name.c_str(), &shortName)) name = shortName;
            break;
        }
        case PsmSlotHit::Insert: name = hit.effect->GetName() ? hit.effect->GetName() : ""; break;
        case PsmSlotHit::DistDyn: name = hit.fxKind == 69 ? "Distortion" : "Dynamics"; break;
        case PsmSlotHit::None:
            name = (flags & kSlotShortNames) ? "" : LoadResString(1158, "No Effect");
            break;
    }
    // Text may be null or size 0 when just the return value is wanted. A longer name is cut to
    // size - 1 characters and stays terminated.
    if (text && size > 0) std::snprintf(text, static_cast<size_t>(size), "%s", name.c_str());
    return hit.kind == PsmSlotHit::None ? 0 : 1;
}

// An insert is active just when it is switched on and not bypassed, so either state alone makes it
// bypassed. Kinds without a plug-in pointer, None and DistDyn, reach the last line and give false.
bool PsmHitBypassed(const PsmSlotHit& hit) {
    if (hit.kind == PsmSlotHit::Insert) return !hit.effect->IsOn() || hit.effect->IsBypassed();
    if (hit.kind == PsmSlotHit::Dx) return IsDxPluginBypassed(hit.dxPosition, hit.chain) != 0;
    return hit.plugin && (hit.plugin->flags & kPlugBypassed);
}

// Takes a VST plug-in out of its list (the gap closed, an emptied list freed) and frees it.
// A track's lanes follow its other plug-ins to their new slots.
void PsmRemoveVst(ProjektInfo* pi, const PsmSlotHit& hit) {
    // The order matters: the track is looked up and its plug-ins remembered while the list is
    // intact, then the slot is removed, the links are renewed for the shifted slots, and the
    // plug-in is released last. The hit is stale afterwards, since its raw index may now name
    // another plug-in.
    SampleInfo* track = FindListTrack(pi, hit.list);
    RememberSlotPlugins(pi, track);
    VSTPlugin* p = RemovePluginSlots(hit.list, hit.rawIndex, 1 | 0x40);
    RelinkSlotPlugins(pi, track);
    ReleasePlugin(p, 0);
}

void PsmRefreshOwner(ProjektInfo* pi, int32_t level) {
    if (pi) UpdateProjectWindow(pi, level);
}

// The tracks fed by instrument `number` (0: by any instrument) show its new state in
// their effect slots; the number of such tracks.
int32_t RefreshInstrumentTracks(ProjektInfo* pi, int32_t number) {
    if (!pi) return 0;
    int32_t count = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        // Number 0 asks for tracks with any instrument, not for tracks without one; a setting of 0
        // means the track has none and does not match.
        const int32_t n = t->si_MidiSettings[kInstrumentSetting];
        if (number == 0 ? n > 0 : n == number) ++count;
    }
    // One window update serves all matching tracks, and none is made when no track uses the
    // instrument.
    if (count > 0) UpdateProjectWindow(pi, 5);
    return count;
}

// The common part of the operations; owner 1 track, 2 master, 5 object.
int32_t PsmRunSlotOp(ProjektInfo* pi, const PsmSlotHit& hit, int32_t op, uint32_t* ownerFlags, int owner) {
    // From here on the hit must be Dx or Vst, because what is not Dx is handled through hit.plugin
    // or hit.list. TrackPluginSlotCommand sends the other kinds elsewhere first; the object and
    // master finders do not produce them.
    if (hit.kind == PsmSlotHit::None) return 0;
    switch (op) {
        case kSlotQueryBypass: return PsmHitBypassed(hit) ? 1 : 0;
        case kSlotToggleBypass:
            // The state has to be read before it is flipped: a bypassed plug-in is about to be
            // switched on, and then the owner's plug-ins as a whole are switched on too. Bypassing
            // one leaves the owner's flag alone.
            if (PsmHitBypassed(hit) && ownerFlags && owner != 2) *ownerFlags |= kChannelPluginsOn;
            if (hit.kind == PsmSlotHit::Dx) hit.chain->ToggleBypass(hit.dxPosition);
            else hit.plugin->flags ^= kPlugBypassed;
            PsmRefreshOwner(pi, 5);
            return 1;
        case kSlotOpenEditor:
            if (ownerFlags) *ownerFlags |= kChannelPluginsOn;
            if (hit.kind == PsmSlotHit::Dx) {
                // The chain offers a toggle here, so the state is tested first; without the test,
                // opening an active plug-in would bypass it.
                if (PsmHitBypassed(hit)) hit.chain->ToggleBypass(hit.dxPosition);
                ShowMessage(LoadResString(0, "DirectX plug-ins are not available on this system: their settings "
                                             "are kept as the project stored them."),
                            0);
                return 1;
            }
            hit.plugin->flags &= ~kPlugBypassed;
            OpenPluginEditor(hit.plugin, owner == 1 ? 1 : 0);
            // The 0 does not mean failure: the editor was requested. The DirectX branch above
            // returns 1 after its message.
            return 0;
        case kSlotRemove:
            // Both removals make the hit unusable, so nothing after this line may read its
            // position or plug-in again.
            if (hit.kind == PsmSlotHit::Dx) RemoveDxPlugin(pi, hit.chainSlot, 0, hit.dxPosition);
            else PsmRemoveVst(pi, hit);
            PsmRefreshOwner(pi, owner == 5 ? 1 : 5);
            return 1;
        default: return 0;
    }
}

// The operations on a child effect of a track's insert container: query (off or
// bypassed), toggle (on and unbypassed, or off), the effect's editor on the track's
// channel in the mixer-track context, and taking it out of its container.
int32_t PsmRunInsertOp(ProjektInfo* pi, SampleInfo* track, CAudioEffect* e, int32_t op) {
    switch (op) {
        case kSlotQueryBypass: return (!e->IsOn() || e->IsBypassed()) ? 1 : 0;
        case kSlotToggleBypass:
            // Switching on must clear both states, since an effect can be on yet bypassed.
            // Switching off changes just the on state: an active effect is off and not bypassed
            // afterwards.
            if (!e->IsOn() || e->IsBypassed()) {
                e->SwitchOn(true, false, false);
                e->SetBypass(false, false, false);
            } else {
                e->SwitchOn(false, false, false);
            }
            PsmRefreshOwner(pi, 1);
            return 1;
        case kSlotOpenEditor: {
            EffectEditorContext context;
            context.code = 3;
            context.project = pi;
            // The index is the track's position in the project list, counted from 0. Without a
            // project it stays 0; for a track not in the list it ends as the number of tracks.
            int32_t index = 0;
            for (SampleInfo* t = pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr; t && t != track; t = NextOf(t)) ++index;
            context.index = index;
            RunEffectDialog(e, GetTrackEffectSlots(track, false), false, context);
            PsmRefreshOwner(pi, 1);
            return 0;
        }
        case kSlotRemove: {
            // The chain's child that holds the effect (itself, its channel grouper or
            // the noise tools' compound) goes; a noise-tools member is only hidden in
            // every channel group while another member is still shown.
            EffectSlotArray* slots = GetTrackEffectSlots(track, false);
            // Removal works on the container in slot 0, which must be a chain. Otherwise it
            // returns 0 and nothing has changed.
            CAudioEffect* top = slots && slots->es_Slots && slots->es_Count > 0 ? slots->es_Slots[0] : nullptr;
            if (!top || top->GetKind() != kKindChain) return 0;
            auto* chain = static_cast<CAudioEffChain*>(top);
            CAudioEffect* holder = nullptr;
            const bool held = chain->Lock();
            // The search stops at the first direct child that is or contains the effect. The chain
            // can remove only its own children, so an effect nested in a grouper is taken out
            // through that child.
            for (int32_t i = 0; i < chain->GetChildCount() && !holder; ++i)
                if (PsmHolds(chain->GetChildAt(i), e, 0)) holder = chain->GetChildAt(i);
            if (held) chain->Unlock();
            if (!holder) return 0;
            bool keep = false;
            // The member is hidden first and the shown ones are collected afterwards, so the count
            // already leaves it out. With three members shown, removing one leaves two and the
            // compound stays; removing the last leaves none and the whole child goes.
            if (GetCompoundEffectId(e->GetEffectId(0))) {
                PsmHideMember(holder, e->GetEffectId(0), 0);
                std::vector<CAudioEffect*> shown;
                PsmCollectInserts(holder, &shown, 0);
                keep = !shown.empty();
            }
            if (!keep) chain->RemoveChild(holder, true);
            if (pi) ++pi->pi_ChangeCount;
            PsmRefreshOwner(pi, 5);
            return 1;
        }
        default: return 0;
    }
}

// Effects of the cache with their sub-folders, for the VST FX popups.
struct PsmEffectItem {
    std::string name, folder;
    bool suite = false;
};
// The position in the result is the effect's index and later its offset in the menu ids. An entry
// is therefore added even when the lookup returns null; dropping one would shift the ids of those
// behind it.
std::vector<PsmEffectItem> PsmEffectItems() {
    std::vector<PsmEffectItem> out;
    for (int32_t j = 0; j < CountVstEffects(1 | 4); ++j) {
        char name[64] = "";
        PluginEntry* e = GetEffectEntry(j, name, sizeof name);
        PsmEffectItem it;
        it.name = name;
        it.folder = PluginSubFolder(e);
        it.suite = e && (e->flags & kEntrySuite);
        out.push_back(it);
    }
    return out;
}

// Appends an entry to a popup: a new column when it holds a non-zero multiple of rows.
void PsmAppendColumned(pw::HMENU m, uint32_t flags, uintptr_t idOrPopup, const char* text, int32_t rows) {
    const int count = pw::GetMenuItemCount(m);
    // The count is taken before the new entry is added: with 40 rows the break falls on the 41st
    // and 81st entries. A row count of 0 or less turns columns off.
    if (rows > 0 && count > 0 && count % rows == 0) flags |= pw::MF_MENUBARBREAK;
    pw::AppendMenu(m, flags, idOrPopup, text);
}

// Ids past the range are not listed; each counts as left out.
bool PsmIdFits(int32_t id, int32_t* leftOut) {
    // The last id of the range is itself still usable. A caller that does not need the number of
    // left-out entries may pass null.
    if (id <= kInsertLast) return true;
    if (leftOut) ++*leftOut;
    return false;
}

// The instruments (and ReWire devices last) from `first`: returns their count.
int32_t BuildInstrumentMenu(pw::HMENU menu, int32_t first, pw::HMENU rewire, pw::HMENU suite, int32_t* leftOut) {
    const int32_t count = CountVstPlugins(0, 1 | 8);
    const int32_t devices = 0;
    const int32_t plain = std::max(0, count - devices);
    int32_t run = 0;
    bool rewireSeparator = false;
    for (int32_t k = 0; k < count; ++k) {
        // The id comes from the index and not from the number of entries added, so skipped entries
        // do not move the ids of others.
        const int32_t id = first + k;
        if (!PsmIdFits(id, leftOut)) continue;
        char name[96] = "";
        PluginEntry* e = k < plain ? GetInstrumentEntry(k, name, sizeof name) : nullptr;
        std::string text = name;
        pw::HMENU target = menu;
        if (e && (e->flags & kEntrySuite)) {
            if (suite) {
                pw::AppendMenu(suite, pw::MF_STRING, static_cast<uintptr_t>(id), text.c_str());
                continue;
            }
            if (text.find("BRENK") == std::string::npos && text.find("Brenk") == std::string::npos) text = "BRENK:" + text;
            // Without a separate popup, suite instruments stay in the main menu and are counted as
            // a run. The next ordinary instrument then puts one separator behind the run and
            // resets the count.
            ++run;
        } else if (run > 0 && !suite) {
            pw::AppendMenu(menu, pw::MF_SEPARATOR, 0, nullptr);
            run = 0;
        }
        if (k >= plain) {
            if (rewire) {
                target = rewire;
                text = text.substr(7);
            } else if (!rewireSeparator) {
                pw::AppendMenu(menu, pw::MF_SEPARATOR, 0, nullptr);
                rewireSeparator = true;
            }
        }
        PsmAppendColumned(target, pw::MF_STRING, static_cast<uintptr_t>(id), text.c_str(), kMenuColumnItems);
    }
    // The full count is returned, including entries that did not fit, because the caller numbers
    // the synthesizer setups from it.
    return count;
}

}  // namespace

// This count is also the id offset at which BuildTrackFxInsertMenu starts the VST effects. The
// clamp keeps that offset from becoming negative.
int32_t CountInsertMenuDxPlugins() { return std::max(0, GetMaxPluginNumber() - 1); }

int32_t GetTrackPluginSlotName(ProjektInfo* pi, SampleInfo* track, int32_t slot, char* text, int32_t size,
                               uint32_t flags) {
    return PsmSlotName(PsmFindTrackSlot(pi, track, slot, flags), text, size, flags);
}

int32_t GetObjectPluginSlotName(ProjektInfo*, PlayListEntry* o, int32_t slot, char* text, int32_t size,
                                uint32_t flags) {
    return PsmSlotName(PsmFindObjectSlot(o, slot, flags), text, size, flags);
}

int32_t GetMasterPluginSlotName(ProjektInfo* pi, int32_t slot, char* text, int32_t size, uint32_t flags) {
    return PsmSlotName(PsmFindMasterSlot(pi, slot), text, size, flags);
}

bool TrackPluginSlotBypassed(ProjektInfo* pi, SampleInfo* track, int32_t slot, uint32_t flags) {
    return PsmHitBypassed(PsmFindTrackSlot(pi, track, slot, flags));
}

int32_t TrackPluginSlotCommand(ProjektInfo* pi, SampleInfo* track, int32_t slot, int32_t op, uint32_t flags) {
    // The slot is looked up afresh for each command, because a removal renumbers the slots behind
    // it.
    const PsmSlotHit hit = PsmFindTrackSlot(pi, track, slot, flags);
    if (hit.kind == PsmSlotHit::Insert) return PsmRunInsertOp(pi, track, hit.effect, op);
    if (hit.kind == PsmSlotHit::DistDyn) {
        switch (op) {
            // The state 1 counts as active, so it is turned round here to answer the bypass
            // question.
            case kSlotQueryBypass: return GetEffectSlotState(pi, track, hit.fxKind, -2, 0) == 1 ? 0 : 1;
            case kSlotToggleBypass: GetEffectSlotState(pi, track, hit.fxKind, -1, 0); break;
            case kSlotOpenEditor: EditTrackEffectSlot(pi, track, hit.fxKind, 3, 0); break;
            case kSlotRemove: GetEffectSlotState(pi, track, hit.fxKind, 128, 0); break;
            default: return 0;
        }
        PsmRefreshOwner(pi, op == kSlotRemove ? 5 : 1);
        return 1;
    }
    if (hit.kind != PsmSlotHit::Instrument) {
        if (hit.kind == PsmSlotHit::Dx && (op == kSlotToggleBypass || op == kSlotOpenEditor))
            MakeTrackDxChainsPrivate(pi, track, -1, -1);
        return PsmRunSlotOp(pi, hit, op, &track->si_MixChannel.mc_Flags, 1);
    }
    const TrackMenuHooks& h = GetTrackMenuHooks();
    switch (op) {
        case kSlotQueryBypass: return (hit.plugin->flags & kPlugBypassed) ? 1 : 0;
        case kSlotToggleBypass:
            // One instrument can feed several tracks, so its bypass holds for all of them, and the
            // tracks with this number are refreshed, not just the one clicked.
            hit.plugin->flags ^= kPlugBypassed;
            RefreshInstrumentTracks(pi, hit.instrumentNumber);
            return 1;
        case kSlotOpenEditor:
            hit.plugin->flags &= ~kPlugBypassed;
            RefreshInstrumentTracks(pi, hit.instrumentNumber);
            OpenPluginEditor(hit.plugin, 1);
            return 0;
        case kSlotRemove:
            // The track's assignment is cleared before the instrument is removed, which is why the
            // number is taken from the hit and not from the track. The routing is updated after
            // both steps, and the display last.
            track->si_MidiSettings[kInstrumentSetting] = 0;
            RemoveProjectInstrument(pi, hit.instrumentNumber);
            if (h.updateTrackMidiRouting) h.updateTrackMidiRouting(pi, 1);
            PsmRefreshOwner(pi, 5);
            return 1;
        default: return 0;
    }
}

int32_t ObjectPluginSlotCommand(ProjektInfo* pi, PlayListEntry* o, int32_t slot, int32_t op, uint32_t flags) {
    const PsmSlotHit hit = PsmFindObjectSlot(o, slot, flags);
    if (hit.kind == PsmSlotHit::None) return 0;
    if (hit.kind == PsmSlotHit::Dx && (op == kSlotToggleBypass || op == kSlotOpenEditor)) MakeObjectDxChainPrivate(pi, o, -1);
    // The state is read before the operation, since a toggle changes it and a removal leaves the
    // hit unusable.
    const bool wasBypassed = PsmHitBypassed(hit);
    // No flag pointer is passed: an object's switch works the other way round from a channel's,
    // with a set bit meaning off, and is cleared below.
    const int32_t r = PsmRunSlotOp(pi, hit, op, nullptr, 5);
    // Switching a plug-in on or opening its editor switches the object's plug-ins on.
    if (op == kSlotOpenEditor || (op == kSlotToggleBypass && wasBypassed)) o->ple_Flags &= ~0x100u;
    return r;
}

int32_t MasterPluginSlotCommand(ProjektInfo* pi, int32_t slot, int32_t op) {
    return PsmRunSlotOp(pi, PsmFindMasterSlot(pi, slot), op, nullptr, 2);
}

// The caller owns the returned menu and must destroy it. Ids form consecutive blocks from
// kInsertFirst: with 3 DirectX plug-ins, 10 effects and 4 instruments, the effects take offsets 3
// to 12, the instruments 13 to 16 and the synthesizer setups start at 17. Code that turns an id
// back into a plug-in must count the same way.
pw::HMENU BuildTrackFxInsertMenu(ProjektInfo* pi, uint32_t menuKind, int32_t* leftOut) {
    (void)pi;
    if (leftOut) *leftOut = 0;
    // One menu row is taken as 17 pixels: a screen height of 1080 gives 63 rows per column. The
    // lower limit of 1 keeps the column logic on.
    const int32_t rows = std::max(1, pw::GetSystemMetrics(pw::SM_CYSCREEN) / 17);
    const bool surround = (menuKind & 0x20000) != 0;
    const int owner = static_cast<int>(menuKind & 0xFF);
    // The choice depends on the shared popup variables, which must be set before the menu is
    // built.
    const bool routing = PopupParam < 0 && PopupKind != 26;
    pw::HMENU loaded = plat::res::LoadNamedMenuResource(
        routing ? "POPUP_TRACKROUTING" : surround ? "POPUP_TRACK_FXINSERT_SURROUND" : "POPUP_TRACK_FXINSERT");
    if (!loaded) return nullptr;
    pw::HMENU first = pw::GetSubMenu(loaded, 0);
    if (!first) {
        pw::DestroyMenu(loaded);
        return nullptr;
    }
    // The loaded popup moves into the new menu (or is the menu of the routing popup).
    pw::RemoveMenu(loaded, 0, pw::MF_BYPOSITION);
    // Destroying a menu also destroys its attached popups, so the popup had to be detached first;
    // RemoveMenu does that without destroying it.
    pw::DestroyMenu(loaded);
    pw::HMENU top = first;
    if (!routing) {
        top = pw::CreatePopupMenu();
        pw::AppendMenu(top, pw::MF_STRING, kInsertNoEffect, LoadResString(1158, "No Effect"));
        // An appended popup belongs to the menu it is in. For the master it is not appended, so it
        // has to be destroyed separately.
        if (owner != 2) pw::AppendMenu(top, pw::MF_POPUP, reinterpret_cast<uintptr_t>(first), surround ? "Surround FX" : "FX Inserts");
        else pw::DestroyMenu(first);
    }
    const int32_t d = CountInsertMenuDxPlugins();
    if (!surround) {
        pw::HMENU dx = pw::CreatePopupMenu();
        BuildPluginMenu(dx);
        // The DirectX popup's own no-effect entry is taken out if it comes first; outside the
        // routing popup the top level already offers one.
        if (pw::GetMenuItemID(dx, 0) == static_cast<pw::UINT>(kDxNoEffectId)) pw::DeleteMenu(dx, 0, pw::MF_BYPOSITION);
        pw::AppendMenu(top, pw::MF_POPUP, reinterpret_cast<uintptr_t>(dx), "DirectX");
    }
    const std::vector<PsmEffectItem> effects = PsmEffectItems();
    // Both counts are determined even when their popups are not shown, so the later id blocks
    // start at the same offsets in each variant of the menu.
    const int32_t e = static_cast<int32_t>(effects.size());
    if (!surround && (routing || owner == 1 || owner == 2 || owner == 5) && e > 0) {
        pw::HMENU vst = pw::CreatePopupMenu();
        const bool anySuite = std::any_of(effects.begin(), effects.end(), [](const PsmEffectItem& x) { return x.suite; });
        pw::HMENU suite = anySuite ? pw::CreatePopupMenu() : nullptr;
        std::vector<std::pair<std::string, pw::HMENU>> folders;
        for (int32_t j = 0; j < e; ++j) {
            const int32_t id = kInsertFirst + d + j;
            if (!PsmIdFits(id, leftOut)) continue;
            const PsmEffectItem& it = effects[static_cast<size_t>(j)];
            pw::HMENU target = vst;
            if (it.suite && suite) {
                target = suite;
            } else if (!it.folder.empty()) {
                // A folder gets its popup when its first effect appears. After 50 folders no more
                // are made, and effects of further ones go straight into the main VST popup.
                auto f = std::find_if(folders.begin(), folders.end(), [&](const auto& x) { return x.first == it.folder; });
                if (f != folders.end()) target = f->second;
                else if (folders.size() < 50) {
                    folders.emplace_back(it.folder, pw::CreatePopupMenu());
                    PsmAppendColumned(vst, pw::MF_POPUP, reinterpret_cast<uintptr_t>(folders.back().second), it.folder.c_str(),
                                   rows);
                    target = folders.back().second;
                }
            }
            PsmAppendColumned(target, pw::MF_STRING, static_cast<uintptr_t>(id), it.name.c_str(), rows);
        }
        pw::AppendMenu(top, pw::MF_POPUP, reinterpret_cast<uintptr_t>(vst), "VST FX");
        // The suite popup can be empty although suite effects exist, when their ids lay past the
        // range. It is then destroyed here, because no menu has taken it over.
        if (suite && pw::GetMenuItemCount(suite) > 0) pw::AppendMenu(top, pw::MF_POPUP, reinterpret_cast<uintptr_t>(suite), "Kalvenon");
        else if (suite) pw::DestroyMenu(suite);
    }
    if (PopupKind == 27 && PopupParam == 0) {
        const int32_t instruments = CountVstPlugins(0, 1 | 8);
        // It stays 0 without instruments, so the synthesizer setups then follow directly after the
        // effects.
        int32_t i = 0;
        if (instruments > 0) {
            pw::HMENU vsti = pw::CreatePopupMenu();
            pw::HMENU rewire = nullptr;
            bool anySynth = false;
            for (int32_t k = 0; k < instruments; ++k) {
                PluginEntry* en = GetInstrumentEntry(k, nullptr, 0);
                anySynth = anySynth || (en && (en->flags & kEntrySuite));
            }
            pw::HMENU suite = anySynth ? pw::CreatePopupMenu() : nullptr;
            i = BuildInstrumentMenu(vsti, kInsertFirst + d + e, rewire, suite, leftOut);
            pw::AppendMenu(top, pw::MF_SEPARATOR, 0, nullptr);
            if (suite && pw::GetMenuItemCount(suite) > 0) pw::AppendMenu(top, pw::MF_POPUP, reinterpret_cast<uintptr_t>(suite), "BRENK Synth");
            else if (suite) pw::DestroyMenu(suite);
            pw::AppendMenu(top, pw::MF_POPUP, reinterpret_cast<uintptr_t>(vsti), "VSTi");
            if (rewire && pw::GetMenuItemCount(rewire) > 0) pw::AppendMenu(top, pw::MF_POPUP, reinterpret_cast<uintptr_t>(rewire), "Rewire");
            else if (rewire) pw::DestroyMenu(rewire);
        }
        // The synthesizer setups, numbered after the instruments.
        pw::HMENU synth = pw::CreatePopupMenu();
        // This menu is a scratch list: the preset names are read from it by position and added to
        // the real popup with ids of this menu's own range, after which it is destroyed.
        pw::HMENU files = pw::CreatePopupMenu();
        const int n = AppendPresetFileMenu(files, "syn", nullptr, 0, -1, 0, "Synth");
        for (int k = 0; k < n; ++k) {
            const std::string name = pw::GetMenuString(files, static_cast<pw::UINT>(k), pw::MF_BYPOSITION);
            const int32_t id = kInsertFirst + d + e + i + k;
            if (PsmIdFits(id, leftOut)) pw::AppendMenu(synth, pw::MF_STRING, static_cast<uintptr_t>(id), name.c_str());
        }
        pw::DestroyMenu(files);
        if (pw::GetMenuItemCount(synth) > 0) pw::AppendMenu(top, pw::MF_POPUP, reinterpret_cast<uintptr_t>(synth), "Synth");
        else pw::DestroyMenu(synth);
    }
    // The optional hook runs last because it needs the finished menu.
    if (GetTrackMenuHooks().removeHiddenMenuItems) GetTrackMenuHooks().removeHiddenMenuItems(top);
    return top;
}

int32_t ShowTrackFxInsertMenu(ProjektInfo* pi, pw::HWND owner, int32_t x, int32_t y, uint32_t menuKind) {
    int32_t leftOut = 0;
    pw::HMENU top = BuildTrackFxInsertMenu(pi, menuKind, &leftOut);
    if (!top) return 0;
    if (leftOut > 0) {
        char text[160];
        std::snprintf(text, sizeof text, "%d plug-ins do not fit into the menu and are not listed.", static_cast<int>(leftOut));
        // The note is greyed and cannot be chosen, so its id 0 does not reach the owner as a
        // command.
        pw::AppendMenu(top, pw::MF_STRING | pw::MF_GRAYED, 0, text);
    }
    // If the left button is down while the menu opens, entries can be chosen with the left button
    // only; otherwise the right button works as well.
    const uint32_t buttons = (pw::GetKeyState(pw::VK_LBUTTON) & 0x8000) ? 0 : pw::TPM_RIGHTBUTTON;
    // The chosen command goes to the owner's frame through the popup tracker.
    pw::POINT p{x, y};
    // The position comes in screen coordinates. With an owner it is passed on relative to that
    // window's client area, without one unchanged.
    if (owner) pw::ScreenToClient(owner, &p);
    TrackBuiltPopup(top, owner ? p.x : x, owner ? p.y : y, buttons, owner);
    pw::DestroyMenu(top);
    return leftOut;
}

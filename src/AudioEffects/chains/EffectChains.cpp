// Effect chains of objects, tracks and the master section: default chains, slot
// arrays, owners of effects, editing while playing, stop and switch of every
// effect of a project.
#include "AudioEffects/chains/EffectChains.h"

#include <new>

#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/chains/ChannelGrouper.h"
#include "AudioEffects/EffectFactory.h"
#include "AudioEffects/EffectHostHooks.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Locks.h"

namespace {

// The table's order is the order in which the ids go to CreateEffectChain. Its length is written
// out as 13 in GetDefaultMasterEffectIds and BuildMasterChainAt, so a change of length must reach
// both places; the two tables below have the same tie to their 7.
const int32_t kMasterIds[13] = {234, 235, 203, 305, 303, 302, 242, 241, 236, 237, 304, 306, 149};
const int32_t kTrackIds[7] = {201, 202, 234, 237, 235, 242, 241};
const int32_t kObjectIds[7] = {150, 15, 203, 234, 237, 235, 157};

// Holds a chain's lock for one scope and unlocks only if Lock() answered true; a null chain is
// accepted. It takes no reference, so the chain must outlive the scope. The functions below hold
// it across FindFirst/FindNext walks and drop it before Append, InsertNew or RemoveChild changes
// the chain.
class ChainLock {
public:
    explicit ChainLock(CAudioEffect* c) : c_(c), held_(c ? c->Lock() : false) {}
    ~ChainLock() {
        if (held_) c_->Unlock();
    }
    // A copy would carry the same held_ flag and unlock the chain a second time.
    ChainLock(const ChainLock&) = delete;
    ChainLock& operator=(const ChainLock&) = delete;

private:
    CAudioEffect* c_;
    bool held_;
};

// The holder comes by reference, so a record made here is stored with its owner at once. A new
// record has no array yet; callers that want to fill a slot must run EnsureSlotArray first. Null
// comes back when nothing is there and `create` is false, or when the allocation fails.
EffectSlotArray* SlotsOf(void*& holder, bool create) {
    if (!holder && create) holder = new (std::nothrow) EffectSlotArray{nullptr, 0};
    return static_cast<EffectSlotArray*>(holder);
}

CAudioEffect* Slot0(EffectSlotArray* s) { return (s && s->es_Slots && s->es_Count > 0) ? s->es_Slots[0] : nullptr; }

// The setup fix a new track chain's effects pass through.
void SetupFix(CAudioEffect* e, int32_t mode) {
    if (!e) return;
    // SetTrackEffectChain passes mode 3, so the effect with id 241 in a new track chain starts
    // with parameter 1017 at 1.
    if (mode == 3 && e->GetEffectId(0) == 241) {
        e->SetParameterValue(1017, 1.0f, false, true);
    } else if (mode == -1 && e->GetEffectId(0) == 240) {
        // Only a value under -0.5 is replaced: -1 becomes 0, while -0.3 stays as it is.
        if (e->GetParameterValue(1016) < -0.5f) e->SetParameterValue(1016, 0.0f, false, true);
    }
}

// Null entries are skipped, and the callback gets the plain pointer without a reference of its
// own. It must leave the array in place, because the loop reads es_Slots and es_Count again after
// each call.
template <class F>
void ForEachSlot(EffectSlotArray* s, F f) {
    if (!s || !s->es_Slots) return;
    for (int32_t i = 0; i < s->es_Count; ++i)
        if (s->es_Slots[i]) f(s->es_Slots[i]);
}

// The next track is read after the callback returns, so the callback must not unlink or free its
// track. There is no early exit; the searches below keep the first hit by testing their own
// `found`.
template <class F>
void ForEachTrack(ProjektInfo* pi, F f) {
    if (!pi) return;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) f(t);
}

template <class F>
void ForEachObject(SampleInfo* t, F f) {
    for (PlayListEntry* p = HeadOf<PlayListEntry>(&t->si_ObjectList); p; p = NextOf(p))
        if (p->ple_Kind == PLE_OBJECT) f(p);
}

// The result can still be null when there is no global info or no current project, so callers test
// it again.
ProjektInfo* OrCurrent(ProjektInfo* pi) { return pi ? pi : (GI ? GI->gi_CurrentProject : nullptr); }

}  // namespace

const int32_t* GetDefaultMasterEffectIds(int32_t* count) {
    if (count) *count = 13;
    return kMasterIds;
}
const int32_t* GetDefaultTrackEffectIds(int32_t* count) {
    if (count) *count = 7;
    return kTrackIds;
}
const int32_t* GetDefaultObjectEffectIds(int32_t* count) {
    if (count) *count = 7;
    return kObjectIds;
}

// ---------------------------------------------------------------------------
// Slot records

EffectSlotArray* GetObjectEffectSlots(PlayListEntry* object, bool create) {
    return object ? SlotsOf(object->ple_EffectChain, create) : nullptr;
}
EffectSlotArray* GetTrackEffectSlots(SampleInfo* track, bool create) {
    return track ? SlotsOf(track->si_MixChannel.mc_EffectChain, create) : nullptr;
}
namespace {
// Gives the record without building a deferred chain. The functions that build or defer the chain
// use this one; going through GetMasterEffectSlots would first build a pending chain that they are
// about to replace.
EffectSlotArray* MasterSlotsOf(ProjektInfo* project, bool create) {
    BusRecord* master = !project ? nullptr : create ? ProjektMasterBus(project) : project->pi_MasterBus;
    return master ? SlotsOf(master->bus_Channel.mc_EffectChain, create) : nullptr;
}
}  // namespace

EffectSlotArray* GetMasterEffectSlots(ProjektInfo* project, bool create) {
    EffectSlotArray* slots = MasterSlotsOf(project, create);
    // Only a call with `create` builds a deferred chain. With false, the record may come back
    // without slots while the chain is pending, so a mere query or stop doesn't cause the build.
    if (create) EnsureMasterChainBuilt(slots);
    return slots;
}

// Grows the array but never shrinks it: asking for 2 when 1 exists gives the old pointer followed
// by null. The effects move over with their references unchanged, but addresses of slots taken
// before the call are stale afterwards. If the allocation fails, the old array stays in use.
bool EnsureSlotArray(EffectSlotArray* s, int32_t count) {
    if (!s) return false;
    if (s->es_Slots && s->es_Count >= count) return true;
    auto** fresh = new (std::nothrow) CAudioEffect*[static_cast<size_t>(count)]();
    if (!fresh) {
        s->es_Count = s->es_Slots ? s->es_Count : 0;
        return false;
    }
    for (int32_t i = 0; s->es_Slots && i < s->es_Count; ++i) fresh[i] = s->es_Slots[i];
    delete[] s->es_Slots;
    s->es_Slots = fresh;
    s->es_Count = count;
    return true;
}

void FreeSlotArray(EffectSlotArray* s) {
    if (!s) return;
    // Cleared first, so that a later EnsureMasterChainBuilt doesn't fill a record that was just
    // emptied. The record itself survives; callers that own it delete it afterwards.
    s->es_Pending = false;
    for (int32_t i = 0; s->es_Slots && i < s->es_Count; ++i) ReleaseEffectSlot(&s->es_Slots[i]);
    delete[] s->es_Slots;
    s->es_Slots = nullptr;
    s->es_Count = 0;
}

int32_t GetTrackChannelRecordCount(SampleInfo* track) {
    if (!track) return 0;
    const EffectHostHooks& h = GetEffectHostHooks();
    return h.GetTrackChannelCount ? h.GetTrackChannelCount(track) : track->si_ChannelCount;
}

uint32_t GetTrackChannelRecordFlags(SampleInfo* track, int32_t n) {
    if (!track || n < 0) return 0;
    const EffectHostHooks& h = GetEffectHostHooks();
    if (h.ChannelRecordFlags) return h.ChannelRecordFlags(track, n);
    // Without the host's hook only record 0 has flags, those of the track's own mix channel;
    // higher indices answer 0.
    return n == 0 ? track->si_MixChannel.mc_Flags : 0;
}

// ---------------------------------------------------------------------------
// Master section

namespace {
void BuildMasterChainAt(EffectSlotArray* slots, int32_t rate) {
    if (!slots) return;
    // Cleared before the work starts, so the build is tried once per deferral, even if the array
    // or the chain can't be created.
    slots->es_Pending = false;
    // The hooks must be in place before CreateEffectChain runs, since they supply the function
    // that makes the chain object.
    EnsureEffectChainHooks();
    if (!EnsureSlotArray(slots, 1)) {
        slots->es_Count = 0;
        return;
    }
    ReleaseEffectSlot(&slots->es_Slots[0]);
    const EffectCreateInfo info{0, 0, 0, rate, 0};
    slots->es_Slots[0] = CreateEffectChain(kMasterIds, 13, &info);
}
}  // namespace

void BuildMasterEffectChain(EffectSlotArray* slots, ProjektInfo* project) {
    BuildMasterChainAt(slots, project ? project->pi_SampleRate : 0);
}

void CreateMasterEffectChain(ProjektInfo* project) {
    // Uses the plain record access: if a chain is still pending, it isn't built at the deferred
    // rate only to be released again here.
    BuildMasterEffectChain(MasterSlotsOf(project, true), project);
}

void DeferMasterEffectChain(ProjektInfo* project) {
    EffectSlotArray* slots = MasterSlotsOf(project, true);
    if (!slots) return;
    // Slots that already hold something get the chain now, as they always did.
    if (Slot0(slots) || slots->es_Count > 1) {
        BuildMasterEffectChain(slots, project);
        return;
    }
    slots->es_Pending = true;
    // The rate is kept in the record because EnsureMasterChainBuilt later gets only the record and
    // has no project to ask.
    slots->es_PendingRate = project->pi_SampleRate;
}

// Can be called as often as needed: without the pending mark it does nothing, and the build itself
// clears that mark.
void EnsureMasterChainBuilt(void* holder) {
    auto* slots = static_cast<EffectSlotArray*>(holder);
    if (slots && slots->es_Pending) BuildMasterChainAt(slots, slots->es_PendingRate);
}

EffectSlotArray* EnsureMasterEffectChain(ProjektInfo* project) {
    EffectSlotArray* slots = MasterSlotsOf(project, false);
    EnsureMasterChainBuilt(slots);
    return slots;
}

// If slot 0 holds no chain, the whole default chain is built. Otherwise each default id that isn't
// found is appended at the end, so the existing order stays and the additions don't take their
// table position: a chain lacking only 203 gets it after 149.
void AddMissingMasterEffects(EffectSlotArray* slots) {
    if (!slots) return;
    CAudioEffChain* chain = AsChain(Slot0(slots));
    if (!chain) {
        BuildMasterEffectChain(slots, nullptr);
        return;
    }
    for (int32_t id : kMasterIds) {
        bool has;
        {
            ChainLock lock(chain);
            has = chain->FindFirst(id, 0) != nullptr;
        }
        if (has) continue;
        // Append takes over the reference whether it succeeds or not, so there is no Release here.
        if (CAudioEffect* e = CreateEffect(id, nullptr)) chain->Append(e);
    }
}

void AddMissingProjectMasterEffects(ProjektInfo* project) {
    AddMissingMasterEffects(GetMasterEffectSlots(project, true));
}

bool MasterChainContainsEffect(ProjektInfo* project, CAudioEffect* effect) {
    return ChainContainsEffect(Slot0(GetMasterEffectSlots(project, false)), effect);
}

void FreeMasterEffectSlots(EffectSlotArray* slots) { FreeSlotArray(slots); }

// Unlike FreeMasterEffectSlots, this also deletes the record. The holder is set to null so that
// the next access with `create` makes a new one.
void FreeProjectMasterEffects(ProjektInfo* project) {
    if (!project || !project->pi_MasterBus) return;
    void*& holder = project->pi_MasterBus->bus_Channel.mc_EffectChain;
    auto* s = static_cast<EffectSlotArray*>(holder);
    FreeSlotArray(s);
    delete s;
    holder = nullptr;
}

// ---------------------------------------------------------------------------
// Tracks

void SetTrackEffectChain(ProjektInfo* project, SampleInfo* track, const int32_t* ids, int32_t count) {
    if (!track) return;
    EnsureEffectChainHooks();
    const int32_t channels = GetTrackChannelRecordCount(track);
    // The channel count is raised to at least 1, so a track that reports no channel records still
    // asks for grouping with a usable count.
    const EffectCreateInfo info{kCreateChannelGrouping, 0, 0, project ? project->pi_SampleRate : 0,
                                channels != 0 ? channels : 1};
    // This can delete the track's record as well, which is why the slots are fetched only
    // afterwards.
    if (!ids) ClearTrackEffects(track);
    EffectSlotArray* slots = GetTrackEffectSlots(track, true);
    if (!slots || !EnsureSlotArray(slots, 1)) return;
    ReleaseEffectSlot(&slots->es_Slots[0]);
    CAudioEffect* chain = nullptr;
    // A count of 0 creates the effect with id 1 alone and -1 the default list; other counts need
    // `ids`. With a different count and no ids, the slot stays empty.
    if (count == 0)
        chain = CreateEffect(1, &info);
    else if (count == -1)
        chain = CreateEffectChain(kTrackIds, 7, &info);
    else if (ids)
        chain = CreateEffectChain(ids, count, &info);
    slots->es_Slots[0] = chain;
    if (!chain) return;
    ChainLock lock(chain);
    for (CAudioEffect* e = chain->FindFirst(0, kFindVisibleOnly | kFindNoCreate); e;
         e = chain->FindNext(0, kFindVisibleOnly | kFindNoCreate))
        SetupFix(e, 3);
}

// Id 0 releases each slot. Another id removes its first match from each chain, and a chain is
// released once nothing visible is left in it. The result is the number of slots still in use:
// with one chain holding only 241 and another holding 241 and 235, removing 241 releases the
// first, keeps the second and returns 1.
int32_t FreeEffectSlots(EffectSlotArray* slots, int32_t effectId) {
    if (!slots || !slots->es_Slots) return 0;
    int32_t stayed = 0;
    for (int32_t i = 0; i < slots->es_Count; ++i) {
        CAudioEffect* e = slots->es_Slots[i];
        if (!e) continue;
        if (effectId != 0) {
            if (CAudioEffChain* chain = AsChain(e)) {
                CAudioEffect* victim;
                {
                    ChainLock lock(chain);
                    victim = chain->FindFirst(effectId, kFindVisibleOnly | kFindNoCreate);
                }
                // The test against the chain covers a search that answers with the chain itself,
                // which can't be removed as its own child.
                if (victim && victim != chain) chain->RemoveChild(victim, true);
                bool left;
                {
                    ChainLock lock(chain);
                    left = chain->FindFirst(0, kFindVisibleOnly | kFindNoCreate) != nullptr;
                }
                if (left) {
                    ++stayed;
                    continue;
                }
            }
        }
        ReleaseEffectSlot(&slots->es_Slots[i]);
    }
    // While one slot is still in use the array stays, with null in the released places, so the
    // indices of the remaining slots don't shift.
    if (stayed > 0) return stayed;
    delete[] slots->es_Slots;
    slots->es_Slots = nullptr;
    slots->es_Count = 0;
    return 0;
}

int32_t FreeTrackEffects(SampleInfo* track, int32_t effectId) {
    if (!track) return 0;
    EffectSlotArray* s = GetTrackEffectSlots(track, false);
    const int32_t r = FreeEffectSlots(s, effectId);
    // A missing array means that no slot stayed in use. The record then goes too, and the track's
    // pointer is cleared so that it doesn't dangle.
    if (s && !s->es_Slots) {
        delete s;
        track->si_MixChannel.mc_EffectChain = nullptr;
    }
    return r;
}

int32_t ClearTrackEffects(SampleInfo* track) { return FreeTrackEffects(track, 0); }

SampleInfo* FindTrackOfEffect(CAudioEffect* effect, ProjektInfo* project) {
    project = OrCurrent(project);
    if (!effect || !project) return nullptr;
    SampleInfo* found = nullptr;
    ForEachTrack(project, [&](SampleInfo* t) {
        if (found) return;
        ForEachSlot(GetTrackEffectSlots(t, false), [&](CAudioEffect* e) {
            if (!found && ChainContainsEffect(e, effect)) found = t;
        });
    });
    return found;
}

int32_t GetDefaultTrackEffectCount(int32_t kind) { return (kind == 0 || kind == 3) ? 7 : 0; }

int32_t GetDefaultTrackEffectId(int32_t index, int32_t kind) {
    if ((kind != 0 && kind != 3) || index < 0 || index >= 7) return 0;
    return kTrackIds[index];
}

void UpdateTrackGrouperSolo(SampleInfo* track) {
    ForEachSlot(GetTrackEffectSlots(track, false), [&](CAudioEffect* e) {
        if (e->GetKind() == kKindGrouper) {
            static_cast<CAEChannelGrouperChain*>(e)->UpdateSoloFlags(track);
            return;
        }
        // The groupers are collected under the chain's lock and updated after it is released, so
        // UpdateSoloFlags doesn't run inside this walk. The list holds plain pointers, so the
        // groupers must stay alive until the second loop ends.
        std::vector<CAEChannelGrouperChain*> groupers;
        {
            ChainLock lock(e);
            for (CAudioEffect* c = e->FindFirst(0, kFindNoCreate); c; c = e->FindNext(0, kFindNoCreate))
                if (c->GetKind() == kKindGrouper) groupers.push_back(static_cast<CAEChannelGrouperChain*>(c));
        }
        for (CAEChannelGrouperChain* g : groupers) g->UpdateSoloFlags(track);
    });
}

// ---------------------------------------------------------------------------
// Objects

ProjektInfo* FindProjektOfObject(PlayListEntry* object) {
    // The object is only compared by address and never read, so a pointer that is in no list
    // simply gives null. The search covers each project in the global list, not just the current
    // one.
    if (!object || !GI) return nullptr;
    for (ProjektInfo* pi = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects); pi; pi = NextOf(pi))
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
            for (PlayListEntry* p = HeadOf<PlayListEntry>(&t->si_ObjectList); p; p = NextOf(p))
                if (p == object) return pi;
    return nullptr;
}

void SetObjectEffectChain(PlayListEntry* object, const int32_t* ids, int32_t count) {
    if (!object) return;
    EnsureEffectChainHooks();
    ProjektInfo* pi = FindProjektOfObject(object);
    // An object that isn't in a project's track list gets rate 0.
    const EffectCreateInfo info{0, 0, 0, pi ? pi->pi_SampleRate : 0, 0};
    EffectSlotArray* slots = GetObjectEffectSlots(object, true);
    if (!slots || !EnsureSlotArray(slots, 1)) return;
    ReleaseEffectSlot(&slots->es_Slots[0]);
    CAudioEffect* chain = nullptr;
    if (count == -1) {
        chain = CreateEffectChain(kObjectIds, 7, &info);
    } else if (count == 0) {
        chain = CreateEffect(1, &info);
    } else if (ids) {
        chain = CreateEffectChain(ids, count, &info);
        // Only an explicit id list needs this step: the default list already has 15 directly after
        // 150.
        EnsureShortFloatConverter(AsChain(chain), object);
    }
    slots->es_Slots[0] = chain;
}

void FreeObjectEffectChain(PlayListEntry* object) {
    if (!object) return;
    auto* s = static_cast<EffectSlotArray*>(object->ple_EffectChain);
    FreeSlotArray(s);
    delete s;
    object->ple_EffectChain = nullptr;
    object->ple_Flags &= ~kObjectHasEffects;
}

// Answers -1 for no object and 0 for no slots; otherwise it adds up what RemoveUnusedEffects
// returns for each chain. A slot that isn't a chain adds nothing to the sum.
int32_t CleanObjectEffectSlots(PlayListEntry* object) {
    if (!object) return -1;
    EffectSlotArray* s = GetObjectEffectSlots(object, false);
    if (!s || !s->es_Slots) return 0;
    int32_t left = 0;
    ForEachSlot(s, [&](CAudioEffect* e) {
        if (CAudioEffChain* c = AsChain(e)) left += c->RemoveUnusedEffects();
    });
    return left;
}

int32_t CleanObjectAudioEffects(PlayListEntry* object, bool freeWhenEmpty) {
    // Objects marked to keep their effects also answer 0, so 0 doesn't tell the caller that the
    // chain is gone.
    if (!object || (object->ple_Flags & kObjectKeepsEffects)) return 0;
    const int32_t left = CleanObjectEffectSlots(object);
    if (left == 0 && freeWhenEmpty) FreeObjectEffectChain(object);
    return left;
}

PlayListEntry* FindObjectOfEffect(CAudioEffect* effect, ProjektInfo* project) {
    project = OrCurrent(project);
    if (!effect || !project) return nullptr;
    PlayListEntry* found = nullptr;
    ForEachTrack(project, [&](SampleInfo* t) {
        ForEachObject(t, [&](PlayListEntry* p) {
            if (found) return;
            ForEachSlot(GetObjectEffectSlots(p, false), [&](CAudioEffect* e) {
                if (!found && ChainContainsEffect(e, effect)) found = p;
            });
        });
    });
    return found;
}

// The mask 0x8003 is wider than the 0x3 used by the project-wide switch: a source with only bit
// 0x8000 set counts here, and its effects are stopped but not switched.
bool IsAudioObject(PlayListEntry* object) {
    return object && object->ple_Sample && (object->ple_Sample->si_Flags & 0x8003);
}

CAudioEffChain* GetObjectEffectChain(PlayListEntry* object, int32_t slot) {
    if (!IsAudioObject(object)) return nullptr;
    EffectSlotArray* s = GetObjectEffectSlots(object, false);
    if (!s || !s->es_Slots || s->es_Count <= 0) return nullptr;
    // The index is clamped, not refused: with three slots, -1 gives slot 0 and 5 gives slot 2. A
    // grouper in the slot gives null, as the kind must be exactly kKindChain.
    if (slot < 0) slot = 0;
    if (slot >= s->es_Count) slot = s->es_Count - 1;
    CAudioEffect* e = s->es_Slots[slot];
    return (e && e->GetKind() == kKindChain) ? static_cast<CAudioEffChain*>(e) : nullptr;
}

// Keeps the rule that effect 15 is in the chain exactly when 150 or 156 is. It inserts a missing
// one after 150, or after 156 if there is no 150, and removes one that neither needs. A converter
// already present isn't moved. False means that the check after the change failed.
bool EnsureShortFloatConverter(CAudioEffChain* chain, PlayListEntry*) {
    if (!chain) return true;
    CAudioEffect *inverse, *container, *converter;
    {
        ChainLock lock(chain);
        inverse = chain->FindFirst(156, 0);
        container = chain->FindFirst(150, 0);
        converter = chain->FindFirst(15, 0);
    }
    if ((container || inverse) && !converter) {
        CAudioEffect* anchor = container ? container : inverse;
        chain->InsertNew(15, anchor, true);
        ChainLock lock(chain);
        CAudioEffect* conv = chain->FindFirst(15, 0);
        CAudioEffect* after = nullptr;
        // The bound i + 1 keeps GetChildAt inside the chain. If the anchor is the last child,
        // `after` stays null and the result is false.
        for (int32_t i = 0; i + 1 < chain->GetChildCount(); ++i)
            if (chain->GetChildAt(i) == anchor) after = chain->GetChildAt(i + 1);
        return conv && after == conv;
    }
    if (!container && !inverse && converter) {
        chain->RemoveChild(converter, true);
        ChainLock lock(chain);
        return chain->FindFirst(15, 0) == nullptr;
    }
    return true;
}

void StopObjectEffects(PlayListEntry* object) {
    ForEachSlot(GetObjectEffectSlots(object, false), [](CAudioEffect* e) {
        if (e->HasFlags(EFFECT_LOCAL_PLAYING)) e->LocalPlayStop();
    });
}

// ---------------------------------------------------------------------------
// Whole project

void StopAllObjectEffects(ProjektInfo* project) {
    if (!project) return;
    // The list access must be held while tracks and objects are walked; if it can't be had, no
    // object effect is stopped.
    ListAccess la(1);
    if (la.Failed()) return;
    ForEachTrack(project, [](SampleInfo* t) {
        ForEachObject(t, [](PlayListEntry* p) {
            if (IsAudioObject(p)) StopObjectEffects(p);
        });
    });
}

void StopProjectEffects(ProjektInfo* project) {
    ForEachSlot(GetMasterEffectSlots(project, false), [](CAudioEffect* e) {
        if (e->HasFlags(EFFECT_LOCAL_PLAYING)) e->LocalPlayStop();
    });
    StopAllObjectEffects(project);
}

void StopOutputUnitEffect(CAudioEffect* e) {
    if (e && e->HasFlags(EFFECT_LOCAL_PLAYING)) e->LocalPlayStop();
}

namespace {
// The chains that the whole-project switch reaches: the master's, the tracks' and
// those of the audio objects (a RAM or file source).
template <class F>
void ForEachSwitchableProjectEffect(ProjektInfo* project, F f) {
    ForEachSlot(GetMasterEffectSlots(project, false), f);
    ForEachTrack(project, [&](SampleInfo* t) {
        ForEachSlot(GetTrackEffectSlots(t, false), f);
        ForEachObject(t, [&](PlayListEntry* p) {
            if (p->ple_Sample && (p->ple_Sample->si_Flags & 0x3)) ForEachSlot(GetObjectEffectSlots(p, false), f);
        });
    });
}

// Calls `fn` on each non-null entry of a slot array until one answers 0 (false then).
bool VisitSlots(EffectSlotArray* s, int32_t (*fn)(CAudioEffect*, void*), void* user) {
    if (!s || !s->es_Slots) return true;
    for (int32_t i = 0; i < s->es_Count; ++i)
        if (s->es_Slots[i] && !fn(s->es_Slots[i], user)) return false;
    return true;
}
}  // namespace

// Visits the master slots, then each track's slots followed by those of its objects. A callback
// answering 0 ends the whole walk, but the result is 1 either way; 0 only means that there was no
// project.
int32_t ForEachProjectEffect(ProjektInfo* project, int32_t (*fn)(CAudioEffect* effect, void* user), void* user) {
    if (!project) return 0;
    if (!fn || !VisitSlots(GetMasterEffectSlots(project, false), fn, user)) return 1;
    for (SampleInfo* t = HeadOf<SampleInfo>(&project->pi_TrackList); t; t = NextOf(t)) {
        if (!VisitSlots(GetTrackEffectSlots(t, false), fn, user)) return 1;
        for (PlayListEntry* p = HeadOf<PlayListEntry>(&t->si_ObjectList); p; p = NextOf(p))
            if (p->ple_Kind == PLE_OBJECT && !VisitSlots(GetObjectEffectSlots(p, false), fn, user)) return 1;
    }
    return 1;
}

int32_t SwitchOffAllProjectEffects(ProjektInfo* project) {
    // The last argument asks for the switch state to be remembered, which pairs with RestoreSwitch
    // below. ResetAndSwitchOffEffect passes false there.
    ForEachSwitchableProjectEffect(project, [](CAudioEffect* e) { e->SwitchOn(false, false, true); });
    return 0;
}

int32_t RestoreAllProjectEffects(ProjektInfo* project) {
    ForEachSwitchableProjectEffect(project, [](CAudioEffect* e) { e->RestoreSwitch(true); });
    return 0;
}

void ResetAndSwitchOffEffect(CAudioEffect* effect) {
    if (!effect) return;
    effect->ResetToDefaults();
    effect->SwitchOn(false, false, false);
}

bool HasActiveEffectOfCategory20(CAudioEffect* chain) {
    if (!chain) return false;
    ChainLock lock(chain);
    for (CAudioEffect* e = chain->FindFirst(20, kFindCategory | kFindNoCreate); e;
         e = chain->FindNext(20, kFindCategory | kFindNoCreate))
        if (e->IsActive()) return true;
    return false;
}

// ---------------------------------------------------------------------------
// Editing while playing

CAudioEffect* ScheduleSlotReplacement(CAudioEffect** slot) {
    // Takes the slot's address because ScheduleReplacement may put another effect into it; callers
    // must read the slot again afterwards, as BackupEffects does. Null also comes back when the
    // play lock fails.
    if (!slot || !*slot) return nullptr;
    PlayLock lock(1);
    if (lock.Failed()) return nullptr;
    return (*slot)->ScheduleReplacement(slot, false);
}

CAudioEffect* ScheduleReplacementFromEffect(CAudioEffect* effect, CAudioEffect* chain) {
    if (!effect || !chain) return nullptr;
    PlayLock lock(1);
    if (lock.Failed()) return nullptr;
    return effect->ScheduleReplacementFrom(chain, false);
}

int32_t RevertSlotReplacement(CAudioEffect** slot) {
    if (!slot || !*slot) return 0;
    PlayLock lock(1);
    if (lock.Failed()) return 0;
    (*slot)->RevertReplacement(slot);
    return 0;
}

bool CommitEffectReplacement(CAudioEffect* effect) {
    if (!effect) return false;
    PlayLock lock(1);
    if (lock.Failed()) return false;
    return effect->CommitReplacement() >= 0;
}

bool BackupEffects(CAudioEffect** slots, int32_t count, bool clear) {
    if (!slots) return false;
    bool any = false;
    for (int32_t i = 0; i < count; ++i) {
        if (!slots[i]) continue;
        any = true;
        ScheduleSlotReplacement(&slots[i]);
        // Read afresh, since the call above may have changed the slot. `any` only says that some
        // slot was filled, not that a replacement was scheduled.
        if (slots[i]) slots[i]->TestModified(clear, true);
    }
    return any;
}

// Commits or reverts each pending replacement. `keep` commits them all; otherwise mode 1 commits
// modified effects, mode 2 and up also those that were reset, and mode 0 reverts everything. For
// example, with `keep` false and mode 1, an unmodified effect is reverted. The tests
// short-circuit, so with `keep` set neither runs and `clear` has no effect.
int32_t ApplyPendingEffectUpdates(CAudioEffect** slots, int32_t count, bool keep, int32_t mode, bool clear) {
    if (!slots) return 0;
    for (int32_t i = 0; i < count; ++i) {
        CAudioEffect* e = slots[i];
        if (!e || !e->HasPendingReplacement()) continue;
        bool stays = keep;
        if (!stays && mode >= 2 && e->TestWasReset(clear)) stays = true;
        if (!stays && mode >= 1 && e->TestModified(clear, true)) stays = true;
        if (stays)
            CommitEffectReplacement(e);
        else
            RevertSlotReplacement(&slots[i]);
    }
    return 0;
}

bool ReplaceChainEffect(CAudioEffect** slot, CAudioEffect* replacement, bool releaseOld) {
    if (!slot || !replacement) return false;
    CAudioEffect* old = *slot;
    if (old && old != replacement) {
        if (old->HasFlags(EFFECT_LOCAL_PLAYING)) old->LocalPlayStop();
        if (old->HasFlags(EFFECT_GLOBAL_PLAYING)) {
            // The replacement is started with a copy of the old effect's play info before the old
            // one stops, so it takes over with the same settings.
            EffectPlayInfo info = old->GetPlayInfo();
            replacement->GlobalPlayStart(&info);
            old->GlobalPlayStop();
        }
        if (releaseOld) old->Release();
    }
    *slot = replacement;
    return true;
}

bool ChainContainsEffect(CAudioEffect* chain, CAudioEffect* effect) {
    if (!chain || !effect) return false;
    if (chain == effect) return true;
    // A chain that can group may hold the same id several times, one instance per channel, so the
    // search goes into the groupers and compares each hit. A grouper itself is looked for without
    // going into groupers.
    const bool grouping = chain->TestCapabilityFlags(kCapGroupable) && effect->GetKind() != kKindGrouper;
    const uint32_t flags = (grouping ? (kFindIntoGroupers | kFindVisibleOnly) : kFindVisibleOnly) | kFindNoCreate;
    const int32_t id = effect->GetEffectId(0);
    ChainLock lock(chain);
    CAudioEffect* e = chain->FindFirst(id, flags);
    if (!grouping) return e == effect;
    for (; e; e = chain->FindNext(id, flags))
        if (e == effect) return true;
    return false;
}

// All or nothing: if one copy fails, the copies made so far are released and null is returned.
// Empty slots stay null at the same index. The caller owns the new array and the references in it;
// the play lock is held until all copies are made.
CAudioEffect** DuplicateEffectArray(CAudioEffect** slots, int32_t count, uint32_t flags) {
    if (!slots || count <= 0) return nullptr;
    PlayLock lock(1);
    if (lock.Failed()) return nullptr;
    auto** out = new (std::nothrow) CAudioEffect*[static_cast<size_t>(count)]();
    if (!out) return nullptr;
    for (int32_t i = 0; i < count; ++i) {
        if (!slots[i]) continue;
        out[i] = slots[i]->Duplicate(flags);
        if (!out[i]) {
            for (int32_t k = 0; k < i; ++k)
                if (out[k]) out[k]->Release();
            delete[] out;
            return nullptr;
        }
    }
    return out;
}

void ReleaseEffectSlot(CAudioEffect** slot) {
    if (!slot || !*slot) return;
    // The slot is emptied before the release, so code that looks at it while the effect is being
    // destroyed finds null and not a dying object.
    CAudioEffect* e = *slot;
    *slot = nullptr;
    e->Release();
}

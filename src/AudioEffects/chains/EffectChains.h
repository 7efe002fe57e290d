// The effect chains of objects, tracks and the master section. Each holds an
// effect-slot array whose slot 0 is an effect chain: objects in ple_EffectChain,
// tracks in si_MixChannel.mc_EffectChain, the master in the master bus's channel
// (pi_MasterBus.bus_Channel.mc_EffectChain). Building the default chains, freeing
// them, finding owners, editing while playing, and stopping and switching all
// effects of a project.
#pragma once

#include <cstdint>

#include "engine/Records.h"

class CAudioEffect;
class CAudioEffChain;

// An owned array of effect pointers with its count; each non-empty slot holds one
// reference.
struct EffectSlotArray {
    CAudioEffect** es_Slots;
    int32_t es_Count;
    // A master array whose default chain is still to be built (at es_PendingRate)
    // when its project first needs it; until then it reads as an empty array.
    bool es_Pending = false;
    int32_t es_PendingRate = 0;
};

// Object flags (ple_Flags).
constexpr uint32_t kObjectHasEffects = 0x2000, kObjectKeepsEffects = 0x4000000;

// The default effect lists, in chain order.
const int32_t* GetDefaultMasterEffectIds(int32_t* count);
const int32_t* GetDefaultTrackEffectIds(int32_t* count);
const int32_t* GetDefaultObjectEffectIds(int32_t* count);

// The slot records of an object, a track and the master bus; made (empty) when
// asked to create. Asking to create the master's also builds its default chain
// when that is still pending.
EffectSlotArray* GetObjectEffectSlots(PlayListEntry* object, bool create);
EffectSlotArray* GetTrackEffectSlots(SampleInfo* track, bool create);
EffectSlotArray* GetMasterEffectSlots(ProjektInfo* project, bool create);
// Makes room for `count` slots (a one-slot array for 1); false when memory fails
// (the count is then 0).
bool EnsureSlotArray(EffectSlotArray* slots, int32_t count);
void FreeSlotArray(EffectSlotArray* slots);

// --- master section ---
void CreateMasterEffectChain(ProjektInfo* project);
// A new project's default master chain, built when the project first needs it
// (EnsureMasterEffectChain, or its master slots asked for with create) rather than
// when the project is made: most projects opened for a look never play or save.
void DeferMasterEffectChain(ProjektInfo* project);
// The master slots with a pending default chain built; none when the project has
// no master slots.
EffectSlotArray* EnsureMasterEffectChain(ProjektInfo* project);
// The same for a master slot array held in a bus channel's chain holder.
void EnsureMasterChainBuilt(void* holder);
void BuildMasterEffectChain(EffectSlotArray* slots, ProjektInfo* project);
void AddMissingMasterEffects(EffectSlotArray* slots);
void AddMissingProjectMasterEffects(ProjektInfo* project);
bool MasterChainContainsEffect(ProjektInfo* project, CAudioEffect* effect);
void FreeMasterEffectSlots(EffectSlotArray* slots);
void FreeProjectMasterEffects(ProjektInfo* project);

// --- tracks ---
// count -1: the default track chain; 0: an empty chain; else the ids given.
void SetTrackEffectChain(ProjektInfo* project, SampleInfo* track, const int32_t* ids, int32_t count);
int32_t FreeEffectSlots(EffectSlotArray* slots, int32_t effectId);
int32_t FreeTrackEffects(SampleInfo* track, int32_t effectId);
int32_t ClearTrackEffects(SampleInfo* track);
SampleInfo* FindTrackOfEffect(CAudioEffect* effect, ProjektInfo* project);
int32_t GetDefaultTrackEffectCount(int32_t listKind);
int32_t GetDefaultTrackEffectId(int32_t index, int32_t listKind);
void UpdateTrackGrouperSolo(SampleInfo* track);
// The channel records of a track (see EffectHostHooks for who provides them).
int32_t GetTrackChannelRecordCount(SampleInfo* track);
uint32_t GetTrackChannelRecordFlags(SampleInfo* track, int32_t n);

// --- objects ---
void SetObjectEffectChain(PlayListEntry* object, const int32_t* ids, int32_t count);
void FreeObjectEffectChain(PlayListEntry* object);
int32_t CleanObjectAudioEffects(PlayListEntry* object, bool freeWhenEmpty);
int32_t CleanObjectEffectSlots(PlayListEntry* object);
PlayListEntry* FindObjectOfEffect(CAudioEffect* effect, ProjektInfo* project);
bool IsAudioObject(PlayListEntry* object);
CAudioEffChain* GetObjectEffectChain(PlayListEntry* object, int32_t slot);
bool EnsureShortFloatConverter(CAudioEffChain* chain, PlayListEntry* object);
void StopObjectEffects(PlayListEntry* object);
// The project that holds an object (searched among the open virtual projects).
ProjektInfo* FindProjektOfObject(PlayListEntry* object);

// --- whole project and playback ---
void StopProjectEffects(ProjektInfo* project);
void StopAllObjectEffects(ProjektInfo* project);
// Stops the effect an output unit carries.
void StopOutputUnitEffect(CAudioEffect* unitEffect);
// Calls `fn` with each chain and the user value: the master chain (bus 0), then for
// each track its chain slot's entries followed by those of each of its objects;
// stops at the first 0 from `fn`. 0 for a null project, else 1.
int32_t ForEachProjectEffect(ProjektInfo* project, int32_t (*fn)(CAudioEffect* effect, void* user), void* user);
int32_t SwitchOffAllProjectEffects(ProjektInfo* project);
int32_t RestoreAllProjectEffects(ProjektInfo* project);
void ResetAndSwitchOffEffect(CAudioEffect* effect);
bool HasActiveEffectOfCategory20(CAudioEffect* chain);

// --- editing while playing ---
CAudioEffect* ScheduleSlotReplacement(CAudioEffect** slot);
CAudioEffect* ScheduleReplacementFromEffect(CAudioEffect* effect, CAudioEffect* chain);
int32_t RevertSlotReplacement(CAudioEffect** slot);
bool CommitEffectReplacement(CAudioEffect* effect);
bool BackupEffects(CAudioEffect** slots, int32_t count, bool clear);
int32_t ApplyPendingEffectUpdates(CAudioEffect** slots, int32_t count, bool keep, int32_t mode, bool clear);
bool ReplaceChainEffect(CAudioEffect** slot, CAudioEffect* replacement, bool releaseOld);
bool ChainContainsEffect(CAudioEffect* chain, CAudioEffect* effect);
// A new array of duplicates (empty slots stay empty); null when a duplicate fails.
CAudioEffect** DuplicateEffectArray(CAudioEffect** slots, int32_t count, uint32_t flags);
void ReleaseEffectSlot(CAudioEffect** slot);

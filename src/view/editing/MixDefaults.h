// Defaults of the mix channels and output buses of a project and of an object's
// own equalizer; finding buses; copying a track's or the master's settings;
// releasing and resetting their processing state; the active project of mixer
// and engine.
#pragma once

#include <cstdint>

#include "engine/Records.h"

#include "audio/kernels/EqFilters.h"

// The stored words of a band and back.
EqBandWords EqBandToWords(const EqBand& band);
EqBand EqBandFromWords(const EqBandWords& words);
// The surround panner's settings of a new channel.
void InitSurroundPanDefaults(SurroundPanInfo* sp);

// An object's own equalizer (ple_Equalizer, an engine block of memory type 1).
// Zero-fills the record and gives it the four default bands.
void InitDefaultObjectEqualizer(ObjectEqualizer* eq);
// The object's equalizer, else the shared default one (set to the defaults here).
ObjectEqualizer* GetObjectEqualizerOrDefault(PlayListEntry* object);
// The object's equalizer, made with the defaults on first use; none when the
// memory is not there.
ObjectEqualizer* GetOrCreateObjectEqualizer(PlayListEntry* object);
// Frees the object's equalizer when it is switched off and its bands are the
// defaults at level 0.
void DropNeutralObjectEqualizer(PlayListEntry* object);
// 0 equal (also both without one), 1 different.
int32_t ObjectEqualizersDiffer(const PlayListEntry* a, const PlayListEntry* b);

// A channel block or an output bus with their defaults (everything else 0).
void InitMixChannelDefaults(MixChannel* mc);
void InitOutputBus(BusRecord* bus);
// The program's channel template and its two bus templates (the default of new
// projects and the engine's fallback master); made at start-up, again on demand.
void InitMixChannelTemplate();
void InitOutputBusTemplates();
const MixChannel& MixChannelTemplate();
const BusRecord& DefaultOutputBusTemplate();
const BusRecord& FallbackMasterTemplate();

// 0 or 0xFFFF: the master bus; else the list entry at that position (none out of
// range). GetProjectBus of the audio layer finds a bus by its number instead.
BusRecord* GetProjectBusAt(ProjektInfo* pi, int32_t index);
BusRecord* FindProjectBusById(ProjektInfo* pi, int32_t id);

// A new track's channel: the template block with flags 64 and no AUX sends.
void InitNewTrackChannel(SampleInfo* track);
// Gives every track and the master bus of a virtual project their defaults; with
// useTemplate an open "Templates\Template.VIP" of the program folder lends its
// first track's settings.
void ApplyTemplateMixSettings(ProjektInfo* pi, int32_t useTemplate);
// Copies a track's settings by flags: exactly 0x800000 volume, pan and the second
// gain only; else the channel block (0x20000 with the plug-in chains, 0x80000
// with the AUX sends, 0x400000 the routing, 0x1000/0x2000 the track flags).
void CopyTrackSettings(ProjektInfo* pi, int32_t target, int32_t source, uint32_t flags);
// The same between two track records (the source may belong to another project).
void CopyChannelSettings(ProjektInfo* pi, SampleInfo* target, SampleInfo* source, uint32_t flags);
// Copies the master bus settings (bit 1: the target keeps its id).
void CopyMasterBusSettings(ProjektInfo* target, ProjektInfo* source, uint32_t flags);

// Clears a channel's processing state; with prepare, makes it ready again.
void ResetChannelProcessing(ProjektInfo* pi, MixChannel* mc, int32_t prepare);
// Clears the processing state of every track and the master (with release, frees it first).
void ResetProjectProcessing(ProjektInfo* pi, int32_t release);
// The dynamics processor of a block: freed, or its use counted.
void ReleaseTrackDynamics(DynamicsBlock* block);
void CountDynamicsUse(DynamicsBlock* block);
// Frees the processing state of a track's channels (channel -1 all); flag
// 0x10000000 includes the further channels, which are then unlinked and freed.
void ReleaseChannelEffects(SampleInfo* track, uint32_t flags, int32_t channel);
// Frees the mix state of a project before it is deleted.
void ReleaseProjectMixState(ProjektInfo* pi);
// Makes the project the active one of mixer and engine.
void ActivateProject(ProjektInfo* pi);

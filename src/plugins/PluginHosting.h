// Where plug-ins meet the rest of the program: the lists that tracks, buses, objects
// and the project hold, their "vstx"/"vsti" chunks in project files, and what the
// render engine calls for them (run a list over a block, latencies, resume before
// playback, suspend after it, release with the project).
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"
#include "plugins/PluginSlots.h"
#include "storage/project/LoadSave.h"

// The list a chunk owner holds (created on demand when `create`); none.
PluginSlotList** OwnerPluginList(const ChunkOwner& owner);
// Reads a "vstx" (a track's, bus's or object's effect) or "vsti" (an instrument of
// the project's list, at the record's slot index) chunk: 1 read, 0 short, -1 not ours.
int ReadPluginChunk(ProjectLoad* load, const ChunkOwner& owner, const RiffChunk& ck);
// Writes the "vstx" chunks of an owner's list, or the "vsti" chunks of the project's
// instruments at the project extras: 1, or 0 on a failed write.
int WritePluginChunks(ProjectWriter* w, const ChunkOwner& owner, WritePoint point);
// One message naming the plug-ins a load could not find (none when all were found).
void ReportMissingPlugins();

// Render engine services.
void RunVstList(void* list, void* data, int32_t frames, uint32_t flags, const PluginAutomationRecord* automation);
int32_t VstListLatency(void* dxChain, void* vstList);
int32_t TrackPluginLatency(ProjektInfo* pi, SampleInfo* track, int32_t post);
int32_t MasterPluginLatency(ProjektInfo* pi);
void RunObjectVstList(PlayListEntry* o, void* data, int32_t frames, int32_t isFloat);
int32_t ObjectVstLatency(PlayListEntry* o, int32_t vstOnly);
// Every list of a project: resumed before playback, suspended after it.
void ResumeProjectPlugins(ProjektInfo* pi);
void SuspendProjectPlugins(ProjektInfo* pi);
// Releases every plug-in a project holds (the project goes).
void ReleaseProjectPlugins(ProjektInfo* pi);
void RemoveObjectPlugins(PlayListEntry* o);
void CloneObjectPlugins(PlayListEntry* target, PlayListEntry* source, uint32_t options);
// An undo copy of an object keeps its VST effect list: the same plug-ins, shared.
void ShareObjectPlugins(PlayListEntry* copy, PlayListEntry* source);

// Puts an effect from the plug-in list into a track's list (pre-fader with
// `preFader`) and switches the track's plug-ins on; the 1-based slot, 0 on failure.
int32_t InsertTrackEffect(ProjektInfo* pi, SampleInfo* track, int32_t effectIndex, bool preFader);

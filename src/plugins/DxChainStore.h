// Where DirectX chains live in projects and project files: the chain slots of the
// master (two, and two of older files), the surround master channels, every track
// channel (before and after the fader) and every object (`ple_DxChain`); reading
// their chunks in the four stored forms, writing them back, the one message of a
// load that names what is not available here, and the project-wide chain services
// (copies shared or private, comparing, releasing, the format-change question).
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"
#include "plugins/DxChain.h"
#include "storage/project/LoadSave.h"

// The chain slot of an owner: master chain 1..4, surround channel 0..5, track
// channel chains 1 (before the fader) and 2 (after it).
void** MasterDxSlot(ProjektInfo* pi, int32_t slot, bool create);
void** SurroundDxSlot(ProjektInfo* pi, int32_t channel, bool create);
void** TrackDxSlot(ProjektInfo* pi, SampleInfo* track, int32_t channel, int32_t slot, bool create);
inline void** ObjectDxSlot(PlayListEntry* o) { return o ? &o->ple_DxChain : nullptr; }

// A chain chunk of a project file: 1 read, 0 short, -1 not a chain chunk.
int ReadDxChainChunk(ProjectLoad* load, const ChunkOwner& owner, const RiffChunk& ck);
// The chain chunks of an owner at a write point ("idrx", "id2x", the chain): 1, 0 on
// a failed write.
int WriteDxChainChunks(ProjectWriter* w, const ChunkOwner& owner, WritePoint point);
// The message of the last load naming the DirectX plug-ins kept but not available,
// and any damaged chain chunk with its file; nothing when there was none.
void ReportKeptDxPlugins();
// The text that message would show (and forgets it).
std::string TakeKeptDxReport();

// Chain copies: the target slot shares the source (use count) when undo of DirectX
// settings is off (flags 0x1000 or 0x2000) or takes a private copy of its snapshot.
int32_t DuplicateDxChain(ProjektInfo* project, FilterGraph* source, void** target, int32_t ownerKind, uint32_t flags);
int32_t CopyTrackDxChain(ProjektInfo* project, FilterGraph* source, void** target, uint32_t flags);
int32_t CopyObjectDxChain(ProjektInfo* project, FilterGraph* source, void** target, uint32_t flags);
// Before a chain of a track is edited: its chains become private (0 when undo of
// DirectX settings is off, 1 otherwise).
int32_t MakeTrackDxChainsPrivate(ProjektInfo* project, SampleInfo* track, int32_t position, int32_t side);
int32_t MakeObjectDxChainPrivate(ProjektInfo* project, PlayListEntry* object, int32_t position);
// 1 when both are absent or their snapshots are equal byte for byte.
int32_t CompareDxChains(FilterGraph* a, FilterGraph* b);
// A track that goes: the chains of its channels are released and their slots removed
// (no later track inherits them).
void ReleaseTrackDxChains(SampleInfo* track);
// Releases every chain of a project (and of its undo copies unless skipped).
int32_t ReleaseProjectDxChains(ProjektInfo* project, int32_t keepObjectChains, int32_t skipUndoCopies);
// Asks before a format change when any open project holds a chain: 1 to change.
int32_t ConfirmFormatChange();
// The undo option: bit 0x20 of "UndoFlags" (set: undo of DirectX settings is off).
void SetDxUndoFlags(uint32_t undoFlags);
// The question of the format change (string 376 with 377 / 378): 1 for "Change Format!".
extern int32_t (*g_dxAskFormatChange)(const std::string& text);
// Every chain of a project (track channels, objects, master, surround): the count.
int32_t CountProjectDxChains(ProjektInfo* project);

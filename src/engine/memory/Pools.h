// Pools of the engine's small records (50-entry chunks, free lists), and the
// create/free operations of objects, markers, curve points and position stamps.
#pragma once

#include "engine/Records.h"

constexpr int kPoolChunkEntries = 50;

BlockEntry* CreateBlockEntry();
void FreeBlockEntry(BlockEntry* be);
void FreeBlockEntries(EngineList* list, int32_t* counter);

// kind 0 gives an object; kinds 3 and 4 a marker record (MarkerListEntry) with
// that kind; other kinds none.
PlayListEntry* CreatePlayListEntry(const char* file, int32_t line, int kind);
// An object record from the pool as it is, neither cleared nor given an id: for a
// record whose every byte is restored from elsewhere.
PlayListEntry* TakePlayListEntryRecord(const char* file, int32_t line);
UndoPlayListEntry* CreateUndoPlayListEntry();
MarkerListEntry* CreateMarkerListEntry(const char* file, int32_t line);
RubberListEntry* CreateRubberListEntry(const char* file, int32_t line);
PeakPositionListEntry* CreatePeakPositionListEntry(const char* file, int32_t line);

void FreePlayListEntry(PlayListEntry* ple);
void FreeUndoPlayListEntry(UndoPlayListEntry* upl);
void FreeMarkerListEntry(MarkerListEntry* mle);
void DisposeMarkerListEntry(MarkerListEntry* mle);
void FreeRubberListEntry(RubberListEntry* rle);
void FreePeakPositionListEntry(PeakPositionListEntry* pp);
// Makes pool chunks until `count` position entries are free, so that the render
// thread takes entries without the pool growing (called before a play starts).
void ReservePeakPositionEntries(int32_t count);
// Makes sure `count` object records are free, in one chunk made at once for all
// that are missing (a reader about to make many objects asks for them first).
constexpr int64_t kMaxReservedObjects = 4'000'000;
void ReserveObjectRecords(int64_t count);

// Frees every entry of an object list (lowering source sample user counts) and
// sets the counter to 0.
void FreePlayListEntries(EngineList* list, int32_t* counter);
// Frees every point of a track curve and clears its cached point pointers.
void FreeRubberBandPoints(TrackCurve* curve);
void FreeTrackCurves(SampleInfo* track);
// Frees the points of an object curve list entry.
void FreeCurvePoints(EngineList* points, int32_t* counter);

// Releases what an object holds (flags 0x8000: keep curves, extensions, reader
// and the entry's contents; 0x4000: keep the links when zeroing).
void ClearPlayListEntry(PlayListEntry* ple, uint32_t flags);

// Names: up to 29 characters inline, longer ones in a 128-character block.
const char* SetObjectName(PlayListEntry* ple, const char* text);
const char* SetMarkerName(MarkerListEntry* mle, const char* text);

ObjectExtInfo* GetObjectExtInfo(PlayListEntry* ple, int create);
ObjectChannelMap* GetObjectChannelMap(PlayListEntry* ple, int create);
void FreeObjectExtInfo(PlayListEntry* ple);
void FreeObjectChannelMap(PlayListEntry* ple);
// Frees the object's curves (RubberBand list).
void FreeObjectCurves(PlayListEntry* ple);

// The running object id; each new object takes the next, skipping 0.
int32_t NextObjectId();
void SetObjectIdCounter(int32_t value);

// What other subsystems release for an object; each hook may be left empty.
struct ObjectReleaseHooks {
    void (*releaseInstrument)(PlayListEntry* ple) = nullptr;  // lowers the instrument's user count
    void (*removePlugins)(PlayListEntry* ple) = nullptr;
    void (*releaseEffectChain)(PlayListEntry* ple) = nullptr;
    void (*releaseDxChain)(PlayListEntry* ple) = nullptr;
    // A track that goes gives up the DirectX chains of its channels.
    void (*releaseTrackDxChains)(SampleInfo* track) = nullptr;
    void (*freeSurroundPan)(PlayListEntry* ple) = nullptr;
    void (*deleteReader)(AudioReader* reader) = nullptr;
    void (*releaseEqualizer)(void* equalizer) = nullptr;
    void (*releaseDynamics)(DynamicsBlock* dynamics) = nullptr;
};
ObjectReleaseHooks& GetObjectReleaseHooks();

constexpr int kObjectEqualizerBytes = 1024;  // the object's equalizer record (category 1)

// Returns every pool chunk to the heap (at the very end of the engine's life).
void FreePoolChunks();

// Frees a send list and clears the pointer.
void FreeSendList(SendList** list);
// A copy of a send list with its entries (category 1); none for none or no memory.
SendList* CopySendList(const SendList* list);
// Frees the object's surround panner state.
void FreeObjectSurroundPan(PlayListEntry* p);

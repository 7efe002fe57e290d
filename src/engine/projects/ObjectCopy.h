// Copies of objects, markers and ranges between tracks and projects, as the undo
// copies and their restore need them, and a deep text dump of a project that
// compares two states field by field.
#pragma once

#include <cstddef>
#include <string>

#include "engine/Records.h"

// A full copy of an object (same id, its own curves, extensions and sends); the
// copy holds its own user count on the source sample.
PlayListEntry* DuplicateObject(PlayListEntry* src);
// The object an entry stands for (an undo proxy is resolved), or none.
PlayListEntry* ResolveObject(PlayListEntry* entry);

// Copies the objects of `from` into `to` of an undo copy; objects unchanged since
// the previous copy's track `previous` are shared through undo proxies. 0 on failure.
int CopyTrackObjectsForUndo(ProjektInfo* copy, SampleInfo* from, SampleInfo* to, SampleInfo* previous, int32_t start,
                            int32_t end, uint32_t mode);
// The first undo copy of a project just read may keep a track's objects packed
// instead of as records: each record (and its extension record and curves) as the
// words that differ from the one before it, a small part of the records' memory.
// Packed objects hold their ids and their source samples' user counts as records
// would. Anything that walks the objects of an undo copy unpacks it first.
//
// Packs the objects of `from` inside [start, end) as those of the copy's track
// number `trackIndex` (0-based), which stays empty until unpacked: 1 when packed.
// A track is packed when every object in the window carries nothing beside its
// record but an extension record without curves and its own curves (no name block,
// sends, maps, effects or equalizer); otherwise, or without memory for the words,
// 0 and nothing of the track is kept (its objects are then copied as records).
int PackTrackObjectsForUndo(ProjektInfo* copy, SampleInfo* from, int32_t trackIndex, int32_t start, int32_t end);
// Turns the copy's packed objects into records on their tracks (none: nothing).
void UnpackUndoObjects(ProjektInfo* copy);
// Drops the copy's packed objects with their user counts (none: nothing).
void FreePackedUndoObjects(ProjektInfo* copy);

// Copies every object overlapping [start, end) of `from` into `to` (trimmed to the
// window and shifted so that it starts at 0). 0 on allocation failure.
int CopyTrackObjectsInRange(ProjektInfo* pi, SampleInfo* from, SampleInfo* to, int32_t start, int32_t end,
                            uint32_t mode);

// The two copies above duplicate the effect chains of their copies once they have
// given up the list lock (a chain's duplication takes the effect lock, which the
// playback thread holds while it takes the list lock). A caller that holds the list
// lock across such copies keeps one of these from before it takes the lock: the
// chains of the copies made on this thread meanwhile are duplicated by Duplicate()
// (called once the lock is given up) or when it ends, after the lock declared behind
// it. Discard() drops those collected since it began, for copies freed before then.
// Inside another one on the same thread the outer one duplicates them.
class DeferredChainCopies {
public:
    DeferredChainCopies();
    ~DeferredChainCopies();
    DeferredChainCopies(const DeferredChainCopies&) = delete;
    DeferredChainCopies& operator=(const DeferredChainCopies&) = delete;
    void Duplicate();
    void Discard();

private:
    struct Pending;
    Pending* pending_ = nullptr;
    size_t mark_ = 0;
};

// Copies the ranges, or both marker lists, of a window from one project to another.
int CopyRangeEntries(ProjektInfo* from, ProjektInfo* to, int32_t start, int32_t end);
int CopyCursorEntries(ProjektInfo* from, ProjektInfo* to, int32_t start, int32_t end, int32_t shift, int scale,
                      double ratio);
// Frees the ranges and both marker lists of a project.
void FreeProjektMarkers(ProjektInfo* pi);
// Copies the points of the 20 curve slots of a track (appended without sorting).
void CopyTrackCurvePoints(SampleInfo* from, SampleInfo* to);

// A deterministic text dump of everything a project holds (tracks, objects with
// their curves and extensions, markers, ranges, curve points).
std::string DumpProjekt(ProjektInfo* pi);
std::string DumpObject(PlayListEntry* p);

// Effect chains and plug-ins of objects are duplicated by their owners.
struct ObjectCopyHooks {
    void* (*duplicateEffectChain)(void* chain) = nullptr;
    // Cuts a copy that sticks out of its window [0, windowLength) to the window
    // (source span, fades, geometry). Empty: the copy keeps its whole length.
    void (*fitCopyToWindow)(PlayListEntry* copy, int32_t windowLength, uint32_t mode) = nullptr;
    // Gives a copy the source's DirectX chain (shared, or a private copy when undo of
    // DirectX settings asks for one). Empty: the copy has none.
    void (*copyDxChain)(PlayListEntry* copy, PlayListEntry* source) = nullptr;
    // Gives a copy the source's synthesizer instance record (shared, its user count
    // raised). Empty: the copy has none.
    void (*shareInstrument)(PlayListEntry* copy, PlayListEntry* source) = nullptr;
    // Gives a copy a record of its own, made from the source's (a copy into another
    // project, or one that asks for its own). Empty or not a synthesizer object: none.
    void (*copyInstrument)(PlayListEntry* copy, PlayListEntry* source) = nullptr;
    // Gives a copy the source's VST effect list (the same plug-ins, each with one more
    // user). Empty: the copy has none.
    void (*copyPlugins)(PlayListEntry* copy, PlayListEntry* source) = nullptr;
};
ObjectCopyHooks& GetObjectCopyHooks();

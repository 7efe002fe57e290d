// Object lookup and selection queries: finding objects by selection, position and
// identity, keeping object and marker lists in position order, membership of
// objects in numbered step commands, lock refusals, ranges from entries and the
// redraw bookkeeping of edited tracks.
#pragma once

#include <cstdint>

#include "engine/Records.h"

SampleInfo* GetTrackByIndex(ProjektInfo* pi, int32_t index);

PlayListEntry* FindFirstSelectedInTrack(ProjektInfo* pi, SampleInfo* track);
PlayListEntry* FindLastSelectedInTrack(ProjektInfo* pi, SampleInfo* track);
PlayListEntry* GetFirstSelectedObject(ProjektInfo* pi);
PlayListEntry* GetLastSelectedObject(ProjektInfo* pi, int latest);

PlayListEntry* GetTrackObjectAt(ProjektInfo* pi, SampleInfo* track, int32_t position);
PlayListEntry* GetObjectAt(ProjektInfo* pi, int32_t trackIndex, int32_t position);
PlayListEntry* FindObjectEndingBefore(SampleInfo* track, int32_t position, int filter);
PlayListEntry* FindObjectStartingAfter(SampleInfo* track, int32_t position, int filter);
PlayListEntry* FindObjectTrack(ProjektInfo* pi, PlayListEntry* object, int32_t* trackIndex);

// Link an object (a marker) into its track's (project's marker list 0 or 1) list in
// position order; 0 when the list lock is refused (nothing linked).
int InsertObjectSorted(PlayListEntry* object, SampleInfo* track);
int InsertCursorSorted(ProjektInfo* pi, MarkerListEntry* marker, int list);
// Moves a marker already in the list to its place in position order under one hold
// of the list lock: false, and the list as it was, when it is refused.
bool ResortCursor(ProjektInfo* pi, MarkerListEntry* marker, int list);

int IsObjectInCommand(ProjektInfo* pi, PlayListEntry* object, int32_t command);
int IsSelectedObjectInCommand(ProjektInfo* pi, PlayListEntry* object, int32_t command);
int IsMoveLocked(PlayListEntry* object);
int RefuseLockedMove(PlayListEntry* object);
// The refused-moves counter: reset by the caller before an operation, read after it.
int32_t& RefusedMoves();

int SetRangeFromEntry(ProjektInfo* pi, void* entry);
void SetRangeToObjectExtent(ProjektInfo* pi, PlayListEntry* object);

int32_t MarkTracksWithSelection(ProjektInfo* pi);
void ClearTrackRedrawFlags(ProjektInfo* pi);
void RedrawPendingTracks(ProjektInfo* pi, int keepCaption);
void RefreshObjectAfterEdit(ProjektInfo* pi, PlayListEntry* object);


// The redraw requests of a track (kept in its TrackExtInfo words).
bool TrackRedrawObjects(SampleInfo* track);
bool TrackRedrawWhole(SampleInfo* track);
void SetTrackRedraw(SampleInfo* track, bool objects, bool whole);

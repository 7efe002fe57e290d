// Linked edits: in the link modes an object move (or a ripple end trim) carries the
// objects that follow it and the project's markers; the 0x400000 mark says what
// moves along.
#pragma once

#include <cstdint>

#include "engine/Records.h"

int PrepareLinkedEdit(ProjektInfo* pi, PlayListEntry* grabbed, int mode);
void EndLinkedEdit(ProjektInfo* pi, PlayListEntry* grabbed, int clearOnly);
ProjektInfo* MoveMarkedMarkers(ProjektInfo* pi, int32_t amount, int stopAtOrigin, int32_t lowerBound);
void MarkFollowingObjects(ProjektInfo* pi, SampleInfo* track, int32_t position, int32_t* silenceEnd);
// Marks the points of the track's active curves after `position` (up to `end` when it
// is not -1), splitting the curves there so that their shape outside stays.
void MarkFollowingCurvePoints(ProjektInfo* pi, SampleInfo* track, int32_t position, int32_t end);
// Every curve point of the project loses its mark.
void ClearCurvePointMarks(ProjektInfo* pi);
void MarkMarkersAfter(ProjektInfo* pi, int32_t position, int32_t end, PlayListEntry* object);
int32_t GetGroupStart(ProjektInfo* pi, PlayListEntry* object);
int IsMarkerTrack(ProjektInfo* pi, int32_t trackIndex);
// "Link Curves to Objects": each selected object (in keep-marks mode each object with
// take bit 0x2) keeps the points of the track's active curves under it, relative to
// its start, in its ObjectExtInfo; the points it alone covers leave the track curve.
void SnapshotTrackCurves(ProjektInfo* pi, SampleInfo* track);
void SnapshotAllTrackCurves(ProjektInfo* pi);
// After the move, every selected object writes its kept points back at its new place
// (the track curve's points under it are replaced). On its old track all active
// slots come back; on another track or project (source: the project of the press)
// only volume, pan and slot 19, switched on there when needed. Without keep the
// snapshot is freed. Nothing outside "Link Curves to Objects".
void RestoreTrackCurves(ProjektInfo* pi, ProjektInfo* source, int keep);
void RestoreAllTrackCurves(ProjektInfo* pi);
void FreeObjectCurveSnapshot(PlayListEntry* o);
// Shows the volume (slot 0) or pan (slot 1) curve of a track; other slots: nothing.
void EnableTrackCurve(ProjektInfo* pi, SampleInfo* track, SampleInfo* other, int32_t slot);

// The place from which material follows the edit in progress.
int32_t& LinkOrigin();

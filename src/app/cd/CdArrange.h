// CD track arranging in virtual projects: the sample window of a CD track (from its
// marker to the next one, the last to the CD end plus the CD pause), snapped to the
// first track's object edges, cut out of the arrangement and pasted elsewhere with its
// CD markers; the CD-track drag of the arrangement view ends here.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// Of the object's two list neighbours the one whose span holds pos (the next one
// first), or none.
PlayListEntry* ObjectAtOfPair(PlayListEntry* object, int32_t pos);
// The window of the CD track at pos: [*start, *end]; false before the first track.
bool CdTrackWindow(ProjektInfo* pi, int32_t pos, int32_t* start, int32_t* end);
// Selects the track at pos on the first track and holds it for a drop; the window's end.
int32_t SelectCdTrackRange(ProjektInfo* pi, int32_t pos);
// The signed distance from pos to the nearest CD track marker or to the CD end plus the
// CD pause.
int32_t DistanceToNearestCdTrack(ProjektInfo* pi, int32_t pos);
// Moves the held track to pos; the hold ends.
void DropSelectedCdTrack(ProjektInfo* pi, int32_t pos);
// Snaps [*from, *to] (to: the last sample) to the first track's objects (one second of
// tolerance) within the CD track that holds from and cuts the window out of every
// track; the length cut.
int32_t PrepareCdTrackMove(ProjektInfo* pi, int32_t* from, int32_t* to);
// Moves the material of [from, to] (to: the last sample) with its CD markers to target (a position of the
// arrangement before the move); false when nothing moved (also when the list lock is
// refused: the project then stays as it was).
bool MoveCdTrack(ProjektInfo* pi, int32_t from, int32_t to, int32_t target, int redraw);
// Set while a move runs.
extern int32_t CdTrackMoving;
// The end of the arrangement view's CD-track drag: the track that started at
// trackStart moves so that it starts at the nearest CD track position to left.
void FinishCdTrackDrag(ProjektInfo* pi, int32_t trackStart, int32_t left);

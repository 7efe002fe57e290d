// Read-only questions about the objects and markers of a virtual project: where
// the objects begin, which track has room for a window, the distance to the next
// object edge or marker, and the offset a position snaps by.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// The smallest object start (at most the project length).
int32_t GetFirstObjectStart(ProjektInfo* pi);
// 1 when no object of the track overlaps [position, position + length).
int IsTrackWindowFree(ProjektInfo* pi, int32_t trackIndex, int32_t position, int32_t length, SampleInfo** trackOut);
int32_t FindFreeTrackForWindow(ProjektInfo* pi, int32_t position, int32_t end);
int32_t GetSelectedExtent(SampleInfo* track, int32_t* minStart, int32_t* maxEnd);
// Signed offsets to add to a position.
int32_t SnapToTrackObjects(ProjektInfo* pi, SampleInfo* track, int32_t position, int32_t best, uint32_t excludeFlags,
                           int crossfadeEdges, int noLoop);
int32_t SnapPositionToEdges(ProjektInfo* pi, int32_t section, int32_t position, uint32_t excludeFlags,
                            int crossfadeEdges, int withRange, int32_t reference, PlayListEntry* object);
int32_t NextObjectEdgeDistance(ProjektInfo* pi, int32_t position);
int32_t PrevObjectEdgeDistance(ProjektInfo* pi, int32_t position);
// Marker positions; -1 when none.
int32_t PrevMarkerPosition(ProjektInfo* pi, int32_t position, int cdOnly);
int32_t NextMarkerPosition(ProjektInfo* pi, int32_t position, int cdOnly);

// Drag steps: one step of a mouse edit applied to every object that takes part (edge
// drags, fades, volume; moves across tracks and projects; time-stretch end drags).
#pragma once

#include <cstdint>

#include "engine/Records.h"

int32_t ApplyEdgeDrag(ProjektInfo* pi, int32_t amount, PlayListEntry* grabbed);
int32_t MoveSelectedObjects(ProjektInfo* source, ProjektInfo* target, int32_t amount, int32_t trackOffset,
                            PlayListEntry* grabbed);
void BeginStretchDrag(ProjektInfo* pi, PlayListEntry* grabbed);
int32_t ComputeStretchDragFactor(ProjektInfo* pi, PlayListEntry* grabbed, int32_t amount);
void MarkNewCrossfades(ProjektInfo* pi);
int32_t GetHighestGroupNumber(ProjektInfo* pi);

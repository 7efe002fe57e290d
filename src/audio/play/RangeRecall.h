// "Get Range Length" 1 to 10: the current range keeps its start and takes the
// length of the stored range named "F1" to "F10".
#pragma once

#include <cstdint>

#include "engine/Records.h"

void RecallRangeLength(ProjektInfo* pi, int32_t n);
void ApplyRangeLength(ProjektInfo* pi, MarkerListEntry* stored);

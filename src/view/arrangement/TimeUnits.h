// The time units of a project's displays: one operation sets them, keeps the wave
// projects a virtual project plays in step and refreshes the displays.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// unit: a TimeFormat id, or 3, 4, 5 for SMPTE at the frame rate of SyncSMPTEType.
void SetTimeUnits(ProjektInfo* pi, int32_t unit, int redraw);
// Every open wave project the virtual project uses takes its format.
void PropagateTimeUnits(ProjektInfo* vip);
// The tick rule of the unit commands: the unit the command passes and whether it
// is ticked for the project's present format.
bool IsTimeUnitChecked(const ProjektInfo* pi, int32_t commandUnit);

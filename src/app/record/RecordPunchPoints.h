// Punch points of a virtual project: the punch-in marker "PI" and punch-out marker
// "PO" (marker list 1, flags 0x2000 and 0x4000) and the additional pairs "Punch In+"
// and "Punch Out+" that take over one after another when a punch range ends.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// flags 0x1 punch-in, 0x2 punch-out, 0x4 an additional "Punch In+", 0x8 an
// additional "Punch Out+". A negative position: from the range, or while playing from
// the record or play position. The marker, or none.
MarkerListEntry* SetPunchPoint(ProjektInfo* pi, uint32_t flags, int32_t position);
// flags 0x1 the punch-in, 0x2 the punch-out, 0x4 all "Punch In+", 0x8 all "Punch Out+".
int RemovePunchMarkers(ProjektInfo* pi, uint32_t flags);
// Swaps punch-in and punch-out when the punch-out lies before the punch-in.
void NormalizePunchMarkers(ProjektInfo* pi);
// Makes the next additional pair at or after the position the punch range; the new
// punch-out position (or an existing punch-in's position), -1 without one.
int32_t ApplyNextPunchRange(ProjektInfo* pi, int32_t position);
int SetSpacePunchArmed(int on);
int IsSpacePunchArmed();
// Clears the range from the play position (while playing) to the project end on the
// track (every track for -1), without closing the gap. Returns -1.
int32_t ClearRangeToEnd(ProjektInfo* pi, int32_t track);
// The space key while the space punch is armed: punches in and out of the running
// record, two quick presses clear the punched track from the play position, three
// clear every track; outside a record run it sets the punch-in. 1 when it took the key.
int HandlePunchKey(ProjektInfo* pi, uint32_t key);
// Installs the punch-range chaining into the record engine and the space key.
void InstallRecordPunchPointHooks();

// Object commands over the selection: several copies in a row, moving every
// selected object to one start, closing the gaps between selected objects to a
// fixed distance, and the object lock definition bits.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// The smallest start and the largest end of the selected objects, starting from
// start = project length and end = 0.
void GetSelectedSpan(ProjektInfo* pi, int32_t* start, int32_t* end);
// delta rounded to the nearest 1/d of a beat (d: the meter's numerator, 4 when not
// positive) when the rounded value lies within one sample of delta; else delta.
int32_t SnapLengthToBeat(ProjektInfo* pi, PlayListEntry* object, int32_t delta);
// count copies of object at i x step (i = 1..count), inserted in order. 1, or 0
// when an entry could not be made.
int DuplicateObject(ProjektInfo* pi, SampleInfo* track, PlayListEntry* object, int32_t delta, int32_t count);
// The body of "Duplicate Objects multiple..." after its dialog: count copies of the
// selection spaced by delta, grouped under a new number when group is set; only the
// new group stays selected; the project grows to start + (count + 2) x delta. An
// undo copy "Copy multiple Objects" is made. 1, or 0 when nothing was done (count
// below 1) or a copy failed.
int DuplicateSelectionMultiple(ProjektInfo* pi, int32_t delta, int32_t count, int group);
// Every selected object starts at position (kept length); the project grows to the
// largest new end. The number of objects moved.
int32_t MoveSelectedObjectsTo(ProjektInfo* pi, int32_t position);
// Every selected object but the first of its track follows the previous object at
// distance d samples (groups move together). The number of objects moved.
int32_t ArrangeSelectedObjects(ProjektInfo* pi, int32_t d);

// The seven boxes of the lock definition dialog and the setting bits they stand for.
struct LockBoxBit {
    int lb_Control;
    int lb_Word;       // 0: Flags, 1: Flags4
    uint32_t lb_Bit;
    int lb_Inverted;   // ticked means the bit is clear
};
extern const LockBoxBit kLockBoxBits[7];
// The box states (0/1) of the two words, and the words after the boxes were set.
void LockBitsToBoxes(uint32_t flags, uint32_t flags4, int boxes[7]);
void LockBoxesToBits(const int boxes[7], uint32_t* flags, uint32_t* flags4);

// The four draw modes: the switches that decide how a project's arrangement draws
// its objects and waveforms and how the mouse behaves in it. The user edits modes 1
// and 2 (slots 0 and 1); slots 2 and 3 are derived from them for one-track views of
// a wave project. Each project names its slot in pi_DrawMode.
#pragma once

#include <cstdint>

#include "engine/Records.h"

struct DrawModeSlot {
    uint32_t flags1 = 0, flags2 = 0;  // flag words A and B
    int32_t clickDelayMs = 200;       // the move threshold in milliseconds
    int32_t handleSizes[4] = {5, 7, 5, 7};
};
// Defaults of slots 0 and 1.
constexpr uint32_t kDrawModeDefaultA[2] = {0x5063653u, 0x81012u}, kDrawModeDefaultB[2] = {6u, 2u};
constexpr int32_t kDrawModeDefaultThreshold = 200;

// The four slots; the first use fills the defaults.
DrawModeSlot* DrawModeTable();
// Slots 0 and 1 back to their defaults, slots 2 and 3 derived, handle sizes set.
void ResetDrawModeTable();
// Slots 0 and 1 from stored words (then derived slots and handle sizes).
void LoadDrawModes(uint32_t a1, uint32_t a2, uint32_t b1, uint32_t b2, int32_t threshold1, int32_t threshold2);
// Handle sizes of every slot from its word A: 8, 10, 8, 12 with bit 0x80000, else 5, 7, 5, 7.
void UpdateHandleSizes();
// Slot 2 from slot 0 and slot 3 from slot 1: A & 0x1244B400 | 0x60014001, B & 0x2.
void DeriveWaveViewDrawModes();
// The project's slot: mode above 1 loses 2, then 0..1, plus 2 for a one-track view of a
// wave project; a change of the vertical auto zoom bit resets the vertical zoom.
void SetProjectDrawMode(ProjektInfo* pi, int32_t mode);

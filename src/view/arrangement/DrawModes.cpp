// The draw-mode slots and the project's choice among them.
#include "view/arrangement/DrawModes.h"

#include <algorithm>

#include "view/arrangement/ViewState.h"
#include "view/draw/WaveDraw.h"

namespace {
// Holds the four slots shared by all projects and picks one per project. Slots 0 and 1 are loaded,
// slots 2 and 3 are computed from them, and the handle sizes follow from flags1, so a change to
// slot 0 or 1 needs DeriveWaveViewDrawModes afterwards.
DrawModeSlot g_slots[4];
bool g_slotsReady = false;
}  // namespace

DrawModeSlot* DrawModeTable() {
    if (!g_slotsReady) ResetDrawModeTable();
    return g_slots;
}

void ResetDrawModeTable() {
    LoadDrawModes(kDrawModeDefaultA[0], kDrawModeDefaultA[1], kDrawModeDefaultB[0], kDrawModeDefaultB[1],
                  kDrawModeDefaultThreshold, kDrawModeDefaultThreshold);
}

void LoadDrawModes(uint32_t a1, uint32_t a2, uint32_t b1, uint32_t b2, int32_t threshold1, int32_t threshold2) {
    g_slotsReady = true;
    g_slots[0].flags1 = a1, g_slots[0].flags2 = b1, g_slots[0].clickDelayMs = threshold1;
    g_slots[1].flags1 = a2, g_slots[1].flags2 = b2, g_slots[1].clickDelayMs = threshold2;
    DeriveWaveViewDrawModes();
    UpdateHandleSizes();
}

void UpdateHandleSizes() {
    static constexpr int32_t kLarge[4] = {8, 10, 8, 12}, kSmall[4] = {5, 7, 5, 7};
    for (DrawModeSlot& s : g_slots)
        for (int i = 0; i < 4; ++i) s.handleSizes[i] = (s.flags1 & 0x80000u) ? kLarge[i] : kSmall[i];
}

void DeriveWaveViewDrawModes() {
    for (int i = 0; i < 2; ++i) {
        DrawModeSlot& d = g_slots[2 + i];
        // Bit 0x80000 is in neither constant, so slots 2 and 3 get the small handles.
        d.flags1 = (g_slots[i].flags1 & 0x1244B400u) | 0x60014001u;
        d.flags2 = g_slots[i].flags2 & 0x2u;
        d.clickDelayMs = g_slots[i].clickDelayMs;
    }
    UpdateHandleSizes();
}

void SetProjectDrawMode(ProjektInfo* pi, int32_t mode) {
    if (!pi) return;
    // Slot numbers are accepted as modes: 3 becomes 1, then slot 3 in a wave view or slot 1
    // otherwise.
    if (mode > 1) mode -= 2;
    mode = std::clamp(mode, 0, 1);
    const int32_t slot = mode + (IsWaveView(pi) ? 2 : 0);
    // Compared before pi_DrawMode changes, while the project still names its old slot.
    const bool zoomBitChanged = ((DrawModeTable()[DrawModeSlotOf(pi)].flags2 ^ DrawModeTable()[slot].flags2) & 0x8u) != 0;
    pi->pi_DrawMode = slot;
    if (zoomBitChanged) ResetVerticalZoomUnlessAutoZoom(pi);
}

// The value of an object drag in progress, drawn next to the grabbed object: the
// volume in dB, the start, end or fade times, the move's start and end.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"
#include "platform/gfx/DC.h"

// Kind codes: 0 volume, 1 start, 2 end, 3 fade-in, 4 fade-out, 5 move (start and end),
// 6 fade-in offset, 7 fade-out offset, 8 start, hotspot and end.
constexpr int32_t kDragInfoKinds = 9;

// The text DrawDragInfo shows for an object and kind ("" for an unknown kind).
std::string DragInfoText(ProjektInfo* pi, PlayListEntry* o, int32_t kind);
// Draws the text in a small box at the object's top left on its track in the current
// display section; the box drawn before is repainted by the window.
void DrawDragInfo(ProjektInfo* pi, PlayListEntry* o, int32_t kind);
// The kind of the drag in progress for the grabbed object (none in the scrub mode for
// a move), drawn with DrawDragInfo.
void ShowDragInfo(ProjektInfo* pi, PlayListEntry* o);
// Where the drag information was last drawn (all -1 when it is not shown).
plat::gfx::RECT LastDragInfoRect();
// The window repaints the box (the release).
void HideDragInfo(ProjektInfo* pi);

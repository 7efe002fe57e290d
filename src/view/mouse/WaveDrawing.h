// Drawing samples with the mouse: "Draw Wave" (the wave mouse mode 8) writes the
// pointer's value into the samples it passes, "Draw Volume" (16) scales them by it.
// In a wave project the drawing goes into the track under the pointer with an undo
// entry of the wave project's history; in a virtual project that shows one wave
// project it goes into the source samples of the object under the range.
#pragma once

#include <cstdint>

#include "engine/Records.h"

constexpr int32_t WAVE_MOUSE_DRAW = 8, WAVE_MOUSE_VOLUME = 16;

// The press (x, y in view pixels). When the display shows more than 8 samples a pixel
// it only zooms in to 8 around the pointer. 1 when the press was taken (drawing or
// zooming), 0 when it was not a drawing press.
int BeginWaveDrawing(ProjektInfo* pi, int32_t x, int32_t y);
// A pointer move while drawing; 1 when it drew.
int ContinueWaveDrawing(ProjektInfo* pi, int32_t x, int32_t y);
// The release; 1 when a drawing ended.
int EndWaveDrawing(ProjektInfo* pi);
// The same three for a virtual project that shows one wave project.
int BeginObjectWaveDrawing(ProjektInfo* pi, int32_t x, int32_t y);
int ContinueObjectWaveDrawing(ProjektInfo* pi, int32_t x, int32_t y);
int EndObjectWaveDrawing(ProjektInfo* pi);
// Whether a drawing is in progress (for any project).
bool WaveDrawingActive();

// The object's source position of an arrangement position (position - start + source
// start), -1 outside the object.
int32_t ObjectSampleOffset(const PlayListEntry* o, int32_t position);
// The drawn value in the status bar.
void ShowDrawValue(ProjektInfo* pi, double value);

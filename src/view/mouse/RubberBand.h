// The arrangement's mouse edits that grab no object: the rubber band that selects
// objects or curve points, the zoom rectangle and zoom clicks, curve drawing with
// the mouse, dragging track-curve points, the double click and the cut click.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// The rubber band: 0 none, 2 selecting, 18 zoom rectangle not yet wider than 10
// pixels, 19 zoom rectangle.
struct RubberBandState {
    int32_t rb_State = 0;
    ProjektInfo* rb_Project = nullptr;
    int32_t rb_StartX = 0, rb_StartY = 0, rb_EndX = 0, rb_EndY = 0;
    int32_t rb_StartPosition = 0, rb_EndPosition = 0;
    int32_t rb_StartTrack = -1, rb_EndTrack = -1;
};
RubberBandState& GetRubberBand();

bool RubberBandActive();
bool CurveDrawingActive();
bool CurvePointDragActive();

// From the object drag entry points.
int PressOnEmptySpace(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keys);
int BeginCurveDrawing(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keys);
int BeginCurvePointDrag(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keys);
void MouseStepNoObject(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keys, int delayOrDistance);
void MouseReleaseNoObject(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keys);

void DrawRubberBand(ProjektInfo* pi);
int RubberBandSelectsObjects(ProjektInfo* pi, uint32_t keys);
void ApplyRubberBandSelection(ProjektInfo* pi, uint32_t keys);
int ZoomToRubberBand(ProjektInfo* pi);
int ZoomByClick(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keys, int zoomIn);
void SplitObjectsAtClick(ProjektInfo* pi, int32_t x, int32_t y);
int ObjectDoubleClick(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keys);

// Surround position automation: the source's x in curve slot 1 and its y in slot 19
// of the track's curves, their conversions, and a path drawn in the panner's field
// written over the marked range.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Records.h"

struct PannerField;

constexpr int32_t kSurroundXSlot = 1, kSurroundYSlot = 19;
// The most positions a drawn path records; moves beyond are not stored.
constexpr int32_t kSurroundPathLimit = 100000;

// Field x (0..1000, left to right) and y (0..666, front to rear) to curve values and
// back; curve values read back are limited to the field.
int32_t SurroundXToCurve(double x);
int32_t SurroundYToCurve(double y);
double SurroundCurveToX(int32_t value);
double SurroundCurveToY(int32_t value);

// A drawn path in field pixels: two buffers of kSurroundPathLimit coordinates,
// allocated when a recording starts and freed when it ends.
struct SurroundPath {
    std::vector<int16_t> x, y;
    int32_t count = 0;
    // The field's zoom step when recording started: the recorded pixels only fit a
    // field of that size.
    int32_t zoom = 0;
    void Start(int32_t fieldZoom = 0);
    void Free();
    bool Recording() const { return !x.empty(); }
    // Stores a position; false (nothing stored) when not recording or full.
    bool Record(int32_t px, int32_t py);
};

// Writes the path over the range [start, end) of the track's slots 1 and 19: the
// curve kept 500 samples either side, the points inside replaced by the path's
// positions spread evenly, the last values again at end - 1. Fewer than 3
// positions write nothing (false).
bool WriteSurroundPath(ProjektInfo* pi, SampleInfo* track, const SurroundPath& path, const PannerField& field,
                       int32_t start, int32_t end);
// The automated position of the track at a sample position (field units).
void ReadSurroundAutomation(ProjektInfo* pi, SampleInfo* track, int32_t position, double* x, double* y);

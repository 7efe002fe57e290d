// The segmented peak meters next to the track headers: the 48-segment layout
// with its thresholds, colours and scale labels, the level with peak hold and
// exponential fall-off (333 ms time constant), the reset, and the drawing of the
// segments and the scale. The records live in namespace ui so that the playback
// side can keep its own meter feeding; the integrator connects the track's
// TrackExtInfo meters to these (or these to them).
#pragma once

#include <cstdint>

#include "platform/gfx/DC.h"

namespace ui {

struct MeterSegment {
    int32_t left, top, right, bottom;  // inclusive
    uint32_t lit, dim;                 // 0x00BBGGRR
    int32_t state;                     // 4 drawn lit, 8 drawn dim
    int32_t threshold;
    char label[4];
};

constexpr int32_t kMeterSegments = 48;
constexpr uint32_t kMeterScale = 0x1, kMeterSegmentsShown = 0x2, kMeterClip = 0x20;

struct LevelMeter {
    MeterSegment segments[kMeterSegments];
    int32_t count;
    int32_t left, top, width, height, value;
    uint32_t flags;
    int32_t peakHold;
    int32_t level;
    uint32_t lastTime;
    double falloff;
    int32_t extra;
    int32_t customDraw;
};

// Builds the segments (vertical: segment 47 is laid out first); float32 picks the
// 32-bit float colour of segment 46.
void LayoutLevelMeter(LevelMeter* m, int32_t left, int32_t top, int32_t width, int32_t height, int32_t value,
                      bool vertical, bool float32);
// A new peak with fall-off; -1 only lets the level fall.
void UpdateMeterLevel(LevelMeter* m, int32_t level, uint32_t now);
void RaiseMeterLevel(LevelMeter* m, int32_t level, uint32_t now);
void ResetMeterDisplay(LevelMeter* m, bool resetHold);
// Draws the segments (lit by the level while running, the hold segment always)
// and, with kMeterScale, the scale lines and labels.
void DrawLevelMeter(LevelMeter* m, plat::gfx::HDC dc, bool running, bool vertical);

}  // namespace ui

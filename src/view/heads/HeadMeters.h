// The two level meters of a track head: where the layout puts them (skin elements
// 29 upper and 30 lower, the scale 31 under the lower one), and how they are painted
// from the levels and peak holds the playback side feeds into the track's meter
// records: the lit part as many 48ths of the width as the meter table has
// thresholds at or below the level, the rest unlit, and a 2-pixel peak-hold mark.
#pragma once

#include <cstdint>

#include "engine/Records.h"
#include "platform/gfx/DC.h"

struct LevelMeter;

// Draw-mode bit "Peak Meters": the track heads show their level meters.
constexpr uint32_t DM_PEAK_METERS = 0x200;

// The number of the 48 table thresholds at or below `level`; silence (0 or less)
// lights nothing.
int32_t HeadMeterStep(int32_t level);
// The table step of a peak hold (the highest threshold reached), -1 before any peak.
int32_t HeadMeterHoldStep(int32_t peakHold);
// The lit width of a meter `width` pixels wide at `level`, and the x (from the
// meter's left) of the peak-hold mark of `peakHold` (-1: no mark).
int32_t HeadMeterLitWidth(int32_t level, int32_t width);
int32_t HeadMeterHoldX(int32_t peakHold, int32_t width);

// Places both meters of a track head whose track spans top..bottom, or hides them
// (not visible, no "Peak Meters", no skin element, or the track lower than the
// scale needs). A placed meter draws through its element (custom-draw mode).
void PlaceHeadMeters(ProjektInfo* pi, SampleInfo* track, int32_t top, int32_t bottom, bool visible);
// One meter: with the level, the lit and unlit parts (greyed when the track is
// silent for the output: the unlit image under a grey band); in every case the
// peak-hold mark; the lower meter also draws the scale below it.
void PaintHeadMeter(ProjektInfo* pi, SampleInfo* track, LevelMeter* meter, plat::gfx::HDC dc, bool withLevel);
// Both meters of the tracks first..end (clamped to the track list) that have placed
// meters; with onlyActive only those of tracks that record or monitor.
void PaintHeadMeters(ProjektInfo* pi, plat::gfx::HDC dc, int32_t first, int32_t end, bool onlyActive);
// Both meters of one track from their current levels.
void DrawHeadMeters(ProjektInfo* pi, SampleInfo* track, plat::gfx::HDC dc);

// Block routines of the offline mixdown: peak scans that carry a running peak
// from block to block (16-bit scale, full scale 32768), split and join of
// interleaved stereo, and the 16-bit/float stereo conversions. No state, no
// allocation, no failure.
#pragma once

#include <cstdint>

#include "engine/Records.h"

int32_t PeakScan16(const int16_t* values, int32_t count, int32_t peak);
int64_t PeakScanFloat(const float* values, int32_t count, int64_t peak);
void PeakScanStereo16(const int16_t* values, int32_t count, int32_t* left, int32_t* right);
void PeakScanStereoFloat(const float* values, int32_t count, int64_t* left, int64_t* right);
// SplitStereo16 takes a count of values; the others take frames.
void SplitStereo16(const int16_t* source, int16_t* left, int16_t* right, int32_t values);
void SplitStereo32(const uint32_t* source, uint32_t* left, uint32_t* right, int32_t frames);
void SplitStereo8(const uint8_t* source, uint8_t* left, uint8_t* right, int32_t frames);
void JoinStereo32(const float* left, const float* right, float* target, int32_t frames);
void StereoShortToFloat(const int16_t* source, float* left, float* right, int32_t frames);
void StereoFloatToShort(const float* left, const float* right, int16_t* target, int32_t frames);
// 1 when the project has a surround AUX bus track.
int HasSurroundAuxBus(ProjektInfo* project);
// True when every value of the float block lies below 2^-15 in magnitude.
bool IsFloatBlockSilent(const float* values, int64_t count);

// Set while the bounce marks of the tracks are in force: the render engine then
// leaves out tracks marked "not part of the bounce" (track flag 0x400).
extern int32_t BounceTrackMarksSet;
constexpr uint32_t TF_NOT_IN_BOUNCE = 0x400, TF_BUS_OUTSIDE_BOUNCE = 0x8000, TF_FED_INTO_BOUNCE = 0x10000,
                   TF_BOUNCE_TARGET = 0x200;

// The segmented peak meters next to the track headers: the meter record with
// its 48 segments (thresholds, colours, scale labels), the level update with
// peak hold and exponential fall-off, the per-track feeding and decay, the
// reset when units open, and the peak kernels that measure a block of 16-,
// 24- or 32-bit samples for every meter. Drawing goes through the view's
// rectangle filler.
#pragma once

#include <cstdint>

#include "engine/Records.h"

struct LevelSegment {
    int32_t ls_Left, ls_Top, ls_Right, ls_Bottom;
    uint32_t ls_Lit, ls_Dim;
    int32_t ls_State;  // 4 drawn lit, 8 drawn dim
    int32_t ls_Threshold;
    char ls_Label[4];
};

constexpr int kMeterSegments = 48;

struct LevelMeter {
    LevelSegment lm_Segments[kMeterSegments];
    int32_t lm_SegmentCount;
    int32_t lm_Left, lm_Top, lm_Width, lm_Height, lm_Value;
    uint32_t lm_Flags;  // 1 scale ticks and labels, 2 segments, 0x20 clip seen
    int32_t lm_PeakHold;
    int32_t lm_Level;
    uint32_t lm_LastTime;
    double lm_FallOff;
    int32_t lm_Word;
    int32_t lm_CustomDraw;
};
constexpr uint32_t LM_LABELS = 0x1, LM_SEGMENTS = 0x2, LM_CLIP = 0x20;

// The four meters of a track (header pair, then the recording pair), made on first use.
LevelMeter* GetTrackMeters(SampleInfo* track, int create);

// The thresholds of the 48 segments.
int32_t MeterThreshold(int segment);

void LayoutLevelMeter(ProjektInfo* pi, LevelMeter* meter, int32_t left, int32_t top, int32_t width, int32_t height,
                      int32_t value);
void UpdateMeterLevel(LevelMeter* meter, int32_t level, uint32_t now);
void RaiseMeterLevel(LevelMeter* meter, int32_t level, uint32_t now);
void ResetMeterDisplay(LevelMeter* meter, ProjektInfo* pi, int resetHold);
void DrawLevelMeter(LevelMeter* meter, ProjektInfo* pi);
void ResetMeters(ProjektInfo* pi, int32_t value, int resetFlag, int analysisOnly);
void FeedTrackMeters(ProjektInfo* pi, int32_t trackIndex, int32_t left, int32_t right, int32_t v1, int32_t v2,
                     int32_t v3, int32_t v4, int32_t v5, uint32_t now);
void DecayTrackMeters(ProjektInfo* pi, void* deviceContext, uint32_t now);
// The input peaks the recording side stored per track (two channels).
void UpdateRecordingMeters(ProjektInfo* pi, const int32_t (*inputPeaks)[2], int32_t tracks, uint32_t now);

// Whether playback, recording or input monitoring runs (segments light by level only then).
extern int32_t MeterSignalRunning;
// 32-bit float processing: the red segment is purple.
extern int32_t MeterFloatEngine;

// Peak kernels over signed samples; the minimum starts at 32767, the maximum at -32768.
int32_t GetPeak16(const int16_t* buffer, int32_t count, int32_t* outMax, int32_t* outMin);
void PeakStereo16(const int16_t* buffer, int32_t count, int32_t* maxL, int32_t* minL, int32_t* maxR, int32_t* minR);
int32_t GetPeak24(const uint8_t* buffer, int32_t count);
void PeakStereo24(const uint8_t* buffer, int32_t count, int32_t* maxL, int32_t* minL, int32_t* maxR, int32_t* minR);
int32_t GetPeak32(const int32_t* buffer, int32_t count);
void PeakStereo32(const int32_t* buffer, int32_t count, int32_t* maxL, int32_t* minL, int32_t* maxR, int32_t* minR);

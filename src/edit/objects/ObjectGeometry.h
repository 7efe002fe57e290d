// Object geometry: which fields hold an object's positions in which scale, the
// derived fields kept in step, and the primitive edits (move, source shift, start
// and end trims, stretch refit, fade lengths and fade offsets), each with the
// limit function that tells a caller how much of a change it allows.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// Derived positions in source-file samples and the other words kept in ObjectExtInfo.
int32_t& ObjectWaveStart(PlayListEntry* o);
int32_t& ObjectWaveEnd(PlayListEntry* o);
int32_t ObjectHotspot(PlayListEntry* o);
void SetObjectHotspot(PlayListEntry* o, int32_t v);
// 64-bit original time position; negative: none.
int64_t ObjectOriginalTime(PlayListEntry* o);
void SetObjectOriginalTime(PlayListEntry* o, int64_t t);
int32_t ObjectLoopStartWave(PlayListEntry* o);
int32_t ObjectLoopEndWave(PlayListEntry* o);

// Frames of GetObjectEdge.
constexpr int32_t EDGE_ARRANGEMENT = 0x10000, EDGE_WAVEFILE = 0x20000, EDGE_SOURCE = 0x40000, EDGE_LOOPFILE = 0x80000;
constexpr int32_t EDGE_EFFECTIVE = 0x8000;

int32_t GetObjectEdge(PlayListEntry* o, int32_t edgeType, int32_t frame);
int32_t GetObjectSourceLength(PlayListEntry* o);
int32_t WaveToArrangementPos(PlayListEntry* o, int32_t position);

int32_t UpdateObjectGeometry(PlayListEntry* o, int32_t what, int32_t how);
void UpdateWaveStart(PlayListEntry* o);
void UpdateWaveEnd(PlayListEntry* o);
void UpdateLoopGeometry(PlayListEntry* o);
int32_t UpdateFadeInAnchor(PlayListEntry* o);
int32_t UpdateFadeOutAnchor(PlayListEntry* o);

PlayListEntry* MoveObjectBy(PlayListEntry* o, int32_t amount);
int32_t ClampObjectMove(PlayListEntry* o, int32_t amount, int neighbourMode);
int32_t ClampSourceShift(PlayListEntry* o, int32_t amount);
int32_t ShiftObjectSource(PlayListEntry* o, int32_t amount);
int32_t ClampTrimStart(PlayListEntry* o, int32_t amount, int checkNeighbours);
int32_t TrimObjectStart(PlayListEntry* o, int32_t amount);
int32_t ClampTrimEnd(PlayListEntry* o, int32_t amount, int stretchOptions);
int32_t TrimObjectEnd(PlayListEntry* o, int32_t amount, int options);

int32_t LimitFadeInChange(PlayListEntry* o, int32_t amount, int mode, int neighbourMode);
int32_t ComputeFadeInChange(PlayListEntry* o, int32_t amount, int mode, int32_t* startShift);
int32_t ApplyFadeInChange(PlayListEntry* o, int32_t amount, int mode, int keepAnchor);
int32_t LimitFadeOutChange(PlayListEntry* o, int32_t amount, int mode, int neighbourMode);
int32_t ComputeFadeOutChange(PlayListEntry* o, int32_t amount, int mode, int32_t* endShift);
int32_t ApplyFadeOutChange(PlayListEntry* o, int32_t amount, int mode, int keepAnchor);

int32_t ClampFadeInOffsetMove(PlayListEntry* o, int32_t amount, int checkNeighbours);
void MoveFadeInOffset(PlayListEntry* o, int32_t amount, double ratio);
int32_t ClampFadeOutOffsetMove(PlayListEntry* o, int32_t amount);
void MoveFadeOutOffset(PlayListEntry* o, int32_t amount, double ratio);

// The record of a time-stretch end drag, read by TrimObjectEnd with option 0x1.
struct StretchDragRatio {
    float sd_OldFactor = 1.0f;
    float sd_NewFactor = 1.0f;
    int32_t sd_Origin = 0;
    int32_t sd_Length = 0;
    int32_t sd_End = 0;
};
StretchDragRatio& GetStretchDragRatio();


constexpr int32_t kMaxObjectStart = 0x78000000;

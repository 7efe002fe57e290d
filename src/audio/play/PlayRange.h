// The play range of a play command (play-mode word and the project's range or
// bare cursor), the resynchronisation of an output unit's read and render
// positions with it and with the varispeed direction, the stored loop range,
// and the cursor and relocation operations used while playing.
#pragma once

#include <cstdint>

#include "audio/devices/AudioUnits.h"

int UpdatePlaybackRange(AudioOutUnit* unit, int* changed);
void ComputePlaybackRange(ProjektInfo* pi, int32_t left, int32_t right, uint32_t mode, int32_t* start, int32_t* end);
int32_t GetRenderPosition(AudioOutUnit* unit);

void SetStoredLoopRange(int32_t start, int32_t end);
int32_t GetStoredLoopStart();
int32_t GetStoredLoopEnd();
void MoveStoredLoopRangeToCursor(ProjektInfo* pi);

int32_t SetCursorPosition(ProjektInfo* pi, int32_t position, uint32_t flags, int32_t section);
int RelocatePlay(ProjektInfo* pi, int deferred);
int RestartPendingRelocation();
extern int32_t RelocationPending;

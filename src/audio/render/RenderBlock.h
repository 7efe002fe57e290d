// Rendering one output block of a project output unit: a wave project is read
// track by track from its samples, forwards or backwards, with varispeed, loop
// wrap, one-shot end, channel masking and mono sum, while the unit's read
// position and the play-cursor position stamps follow; a virtual project goes
// to the render engine.
#pragma once

#include <cstdint>

#include "audio/devices/AudioUnits.h"

int RenderOutputBlock(AudioOutUnit* unit, int convert, int32_t ring, int32_t a, int32_t b);
void WriteBackPlayedPages(ProjektInfo* pi);
int ReadTrackBlock(AudioOutUnit* unit, int32_t count, SampleInfo* track, uint8_t* destination, int64_t position,
                   int32_t offset);
int ReadTrackBlocks(AudioOutUnit* unit, int32_t frames);
// 0 failure, 1 the block ended in a wrap or at the range end, 2 a plain block.
int FillWaveBlockForward(AudioOutUnit* unit, int32_t ring, uint8_t* destination);
int FillWaveBlockReverse(AudioOutUnit* unit, int32_t ring, uint8_t* destination);
void StampPlayPosition(AudioOutUnit* unit, int32_t position, int32_t frames);
void AddPlayPositionStamp(int32_t position);
// The device frame count and project position of a stamp.
int64_t StampFrames(const PeakPositionListEntry* pp);
int32_t StampPosition(const PeakPositionListEntry* pp);
void GetBlockPeaks(const void* buffer, int32_t count, int32_t bits, int32_t isFloat, int32_t channels, int32_t* left,
                   int32_t* right);
void SilenceMaskedChannel(ProjektInfo* pi, AudioOutUnit* unit, uint8_t* buffer);
void ClearFrames(AudioOutUnit* unit, uint8_t* buffer, int32_t count, int32_t index);
void PadTrackBuffersWithSilence(AudioOutUnit* unit, int32_t frames);
void MoveFrames(AudioOutUnit* unit, uint8_t* buffer, int32_t count, int32_t from, int32_t to);
// Bytes of one sample in the unit's format (2, 3 or 4).
int32_t UnitSampleBytes(const AudioOutUnit* unit);
// Channels of a track (1 or 2).
int32_t TrackChannels(const SampleInfo* track);

// The record disk writer: one filled buffer of an input unit becomes sample data of
// the unit's targets (16-bit values, or floats for targets above 16 bits), handed
// to the record cache for file targets or written into memory samples, with the
// write positions, the silence auto-stop and the 2 GB limit.
#pragma once

#include <cstdint>

#include "engine/Records.h"

struct AudioInUnit;

// 1 go on, 0 stop the run. `bytes` are the buffer's recorded bytes.
int WriteRecordData(AudioInUnit* unit, const uint8_t* data, int32_t bytes);
int WriteRecordMono(AudioInUnit* unit, const uint8_t* data, int32_t bytes);
int WriteRecordStereo(AudioInUnit* unit, const uint8_t* data, int32_t bytes, int write0, int write1);

// The high-quality rate converter of an input unit (made when the unit opens with
// the high-quality record converter chosen; the block converter otherwise), and the
// stop of a run: what the converters still hold is written to the targets and the
// converters go.
void OpenRecordConverter(AudioInUnit* unit);
void FlushRecordConverters();

// Block routines.
void SplitStereo16(int16_t* left, int16_t* right, const uint8_t* in, int32_t bytes);
// The highest block peak and the average of the block peaks, one peak per 128
// values (floats x 32512); -32768 counts as 32767.
void PeakAverage16(const int16_t* values, int32_t count, int32_t* peak, int32_t* average);
void PeakAverageFloat(const float* values, int32_t count, int32_t* peak, int32_t* average);
// Grows a 2- or 4-byte memory sample to (position + bytes) / width values and writes the block.
int WriteRamSample(SampleInfo* si, const void* data, int32_t bytes, int64_t position);

// Whether a target sample takes floats (more than 16 bits and no 16-bit marker files).
bool RecordTargetIsFloat(const AudioInUnit* unit, const SampleInfo* si);

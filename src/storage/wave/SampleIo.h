// Byte access to a sample's data across its blocks for the audio-file readers and
// writers: memory blocks are copied, file blocks go through the sample file. Data
// cross this edge in the file representation, where 8-bit values are unsigned (memory
// samples hold them signed).
#pragma once

#include <cstdint>

#include "engine/Records.h"

// Reads `count` bytes from byte offset `offset`; 1 on success.
int ReadSampleBytes(SampleInfo* si, int64_t offset, void* buffer, int64_t count);
// Reads as ReadSampleBytes does, but writes nothing anywhere: a block a cache page
// holds comes from the page, changes not yet written back included, so the sample's
// files keep their bytes; 1 on success.
int ReadSampleBytesAsHeld(SampleInfo* si, int64_t offset, void* buffer, int64_t count);
// Writes `count` bytes at byte offset `offset`; 1 on success.
int WriteSampleBytes(SampleInfo* si, int64_t offset, const void* buffer, int64_t count);
// The sample's data size in bytes.
int64_t SampleDataBytes(const SampleInfo* si);
// The largest magnitude of a float sample on the 24-bit scale (|v| x 8388608).
double MeasureSamplePeak24(SampleInfo* si);

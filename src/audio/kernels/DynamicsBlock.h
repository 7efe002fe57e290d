// The small real-time dynamics processor (compressor, expander, limiter,
// gate) and waveshaping distortion that every track, and on demand every
// object, carries in a DynamicsBlock.
#pragma once

#include "engine/SharedTypes.h"

#include <cstdint>

// The shared waveshaping table (32768 outputs for the non-negative inputs and a
// reference count, 65540 bytes) and DynamicsBlock itself are engine records
// (engine/SharedTypes.h).

// The built-in defaults (attack 50 ms, release 150 ms, threshold -10 dB, ratio
// 1, gate -100 dB, distortion 0 / -20, mode 1, output gain 0 dB).
DynamicsBlock DefaultDynamicsBlock();

// Object flags that hold an object's block even when it equals the default.
enum : uint32_t { kObjectHoldsDynamics = 0x800, kObjectHoldsDynamics2 = 0x1000 };

// kind -1: the program's default block; 1: a new prepared copy of the
// template (default when null) attached to *objectBlock; 2: the same keeping
// the template's shaping table (its count raised). Null otherwise or on failure.
DynamicsBlock* GetDynamicsBlock(DynamicsBlock** objectBlock, int32_t kind, const DynamicsBlock* templ);
void ReleaseObjectDynamics(DynamicsBlock** objectBlock, uint32_t objectFlags);
int32_t CompareDynamicsBlocks(const DynamicsBlock* a, const DynamicsBlock* b);
void ResetDynamicsBlock(DynamicsBlock* block);
void PrepareDynamicsBlock(DynamicsBlock* block);
int32_t IsDynamicsActive(const DynamicsBlock* block, int32_t strict);
int32_t IsDistortionActive(const DynamicsBlock* block);

// The block's static curve, which its kernels apply and the dynamics dialog draws
// over the block. The target gain the kernel sets for a measured peak `level` (full
// scale 1), before the gate and the output gain; `compressorLaw` is the law of the
// 16-bit stereo kernel, which takes modes 3 and 5 above their knee along the ratio
// (the other kernels limit to the knee there).
float DynamicsBlockTarget(const DynamicsBlock* block, float level, bool compressorLaw);
// The steady output peak (full scale 1) of a steady input of peak `level`: the
// target gain, the gate (closed below its level), the ceiling of mode 3 and of the
// 16-bit scale, and the output gain as the kernel applies it.
float DynamicsBlockStaticOutput(const DynamicsBlock* block, float level, bool compressorLaw);
// Whether a track's stereo channel goes through the 16-bit stereo kernel's law in
// the present engine format.
bool DynamicsBlockCompressorLaw();

// frames stereo frames (2 x frames values) or one channel at a stride of 2.
void ProcessDynamics16Stereo(DynamicsBlock* block, int16_t* data, int32_t frames);
void ProcessDynamics16Channel(DynamicsBlock* block, int16_t* data, int32_t frames);
void ProcessDynamicsFloatStereo(DynamicsBlock* block, float* data, int32_t frames);
void ProcessDynamicsFloatChannel(DynamicsBlock* block, float* data, int32_t frames);

// channels 1: one channel of an interleaved pair (frames values, stride 2); else 2 x frames values.
void ApplyDistortion16(DynamicsBlock* block, int16_t* data, int32_t frames, int32_t channels);
void ApplyDistortionFloat(DynamicsBlock* block, float* data, int32_t frames, int32_t channels);

// The distortion table builder of the dynamics dialogs: returns the table to
// keep for (amount, level, current table). PrepareDynamicsBlock passes no current
// table and swaps the fresh one in. Until installed, the current table is kept.
using BuildDistortionTableFn = DistortionTable* (*)(int32_t amount, int32_t level, DistortionTable* current);
void SetBuildDistortionTable(BuildDistortionTableFn fn);
// Lowers the count and frees the table (memory type 34) at 0.
void ReleaseDistortionTable(DistortionTable* table);
// Raises the count of a table that one more holder keeps (a copied block).
void RetainDistortionTable(DistortionTable* table);
// The block's table with one more count for a reader's buffer (none: null); the reader
// gives it back with ReleaseDistortionTable when its buffer is done.
DistortionTable* TakeBlockDistortionTable(const DynamicsBlock* block);
// Puts `fresh` (whose count the block takes over) into the block and drops the block's
// count of its previous table, which a reader still holding it frees after its buffer.
void SwapBlockDistortionTable(DynamicsBlock* block, DistortionTable* fresh);

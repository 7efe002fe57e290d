// The dynamics effect's block path through the engine: the block converters the
// engine kernels share, the preview (look-ahead) handling and the look-ahead
// dynamics kernel.
#pragma once

#include <cstdint>

#include "DSP/bridge/DSPA_Engine.h"
#include "DSP/bridge/DSPA_EngineRecords.h"

class CAudioEffect;
struct CAEChannelBuffers;
struct DynamicsBlock;

// The engines read their input ahead of the host's blocks, at their own pace: the
// pull names the stream frame reached (the bytes pulled since play start over the
// bytes of one frame), so a source that follows the host's block position goes on
// where the last pull ended instead of at the next host block.
int32_t FetchStreamInput(CAudioEffect* effect, void* buffer, int32_t bytes, int32_t frameBytes,
                         CAEChannelBuffers* channels);

// Pulls the effect's next block (frames frames) into the float channel buffers on
// the 16-bit scale; leaves them untouched when the effect's channel count is not
// the engine's.
void ImportEffectBlock(DSPA_Engine* e, CAudioEffect* effect, float* const* channels, int32_t frames, bool isFloat,
                       bool restart);
// Converts one float channel buffer into the effect's output buffer of channel ch.
void ExportEffectBlock(DSPA_Engine* e, const float* values, int32_t frames, bool isFloat, bool oneValuePerFrame,
                       int32_t ch);
// The sizes of the restart pull for preview P and block c, first piece first;
// the number of pieces.
int32_t RestartPieces(int32_t preview, int32_t block, int32_t* pieces, int32_t maxPieces);
// One block of the dynamics effect (frames c): import, preview, kernel, export.
void ProcessDynamics(DSPA_Engine* e, bool isFloat, bool restart, int32_t frames);
void StopDynamics(DSPA_Engine* e);

// The target gain for the block's normalised level (the `level` field).
float CompressorTransferGain(const DynamicsBlock* d);
// Processes 2 x count values of every channel buffer in place with look-ahead
// from the preview rings.
void DynamicsLookAheadKernel(DynamicsBlock* state, float* const* channels, int32_t count, bool oneValuePerFrame,
                             float inputScale, int32_t preview, PreviewRingSet* ring, int32_t channelCount);

// Installs the dynamics kernel into the engine's kernel hooks.
void InstallDynamicsKernels();

// The software monitoring matrix of the low-latency driver: the gain of every
// input channel, monitored track channel and instrument output into every
// output channel (and of instrument outputs into track monitoring buffers),
// computed from the tracks' monitoring and mixer settings. Rows: created input
// channels (input device j / 2, channel j mod 2), two per track, one per
// instrument output; columns: created output channels (2 x selection index +
// side), then one per instrument output.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// The software monitoring flag: the switch mixes through the matrix.
void SetAsioMonitorMatrixActive(bool on);
bool IsAsioMonitorMatrixActive();

void AsioBuildMonitorMatrix(ProjektInfo* pi, int32_t monitor);
void AsioUpdateMonitorMatrix(ProjektInfo* pi, int32_t monitor);
// Notes whether the project mixes to several outputs: a virtual project whose master
// is not in stereo mix mode. The level resets read the note to leave such a master's
// volume alone.
void NoteMultiOutputProject(ProjektInfo* pi);
bool IsNotedMultiOutputProject();
void FillMonitorMatrix(ProjektInfo* pi, float* matrix, int32_t instrumentOutputs, int32_t monitor);
void FreeAsioMonitorMatrix();

// The live matrix as the switch reads it (under the device-layer lock): null
// while missing or being rebuilt; its size in floats and its column count.
const float* AsioMonitorMatrix(int32_t* sizeFloats, int32_t* columns);

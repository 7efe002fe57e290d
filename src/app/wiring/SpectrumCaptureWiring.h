// The start-up of the spectrum capture: its sample copy between wave projects.
#pragma once

#include <cstdint>

struct ProjektInfo;

// Copies [first, first + length) frames of every track of source to targetOffset
// in the matching track of target; 1 on success.
int CopyWaveProjectFrames(ProjektInfo* source, ProjektInfo* target, int32_t first, int32_t length,
                          int32_t targetOffset, int32_t mode);
void InstallSpectrumCaptureHooks();

// The spectral frame engine behind the DSP bridges: the kernel, stop, release and
// latency entries of the kernel hooks.
#pragma once

#include <cstdint>

class DSPA_Engine;

// Installs the spectral entries of the kernel hooks.
void InstallSpectralKernels();

// The hook entries themselves (also used by tests).
void RunSpectralKernel(DSPA_Engine* e, int32_t type, int32_t channels, int32_t firstCall, void* const* extra);
void StopSpectralKernel(DSPA_Engine* e);
void ReleaseSpectralKernel(DSPA_Engine* e);
int32_t SpectralKernelLatency(int32_t mode, int32_t blockLength);
// The delay the engine of `e` runs at (0 when it is not set up).
int32_t SpectralRunningDelay(DSPA_Engine* e);

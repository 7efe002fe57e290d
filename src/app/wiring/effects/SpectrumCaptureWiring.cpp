/*
 * Hands the spectrum capture the offline processing's wave data copy function.
 */
#include "app/wiring/effects/SpectrumCaptureWiring.h"

#include "edit/destructive/OfflineProcessing.h"
#include "ui/SpectrumCapture.h"

void InstallSpectrumCaptureHooks() { GetSpectrumCaptureHooks().copyWaveData = &CopyWaveData; }

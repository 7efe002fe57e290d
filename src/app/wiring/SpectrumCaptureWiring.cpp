/*
 * Lends the spectrum capture the edit layer's CopyWaveData through a hook.
 */
#include "app/wiring/SpectrumCaptureWiring.h"

#include "edit/OfflineProcessing.h"
#include "ui/SpectrumCapture.h"

void InstallSpectrumCaptureHooks() { GetSpectrumCaptureHooks().copyWaveData = &CopyWaveData; }

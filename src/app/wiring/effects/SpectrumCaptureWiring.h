// The start-up of the spectrum capture: its sample copy between wave projects.
#pragma once

// Installs CopyWaveData of the offline processing as the capture's copy.
void InstallSpectrumCaptureHooks();

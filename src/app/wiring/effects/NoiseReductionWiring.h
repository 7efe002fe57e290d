// Start-up of the offline spectral dialogs: the offline effect types of the noise
// reduction (34), the FFT filter (32) and the dehisser (35), their preview sources
// (kinds 30, 32 and 34), and the previews they start.
#pragma once

void InstallNoiseReductionHooks();

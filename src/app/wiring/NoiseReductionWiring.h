// Start-up of the offline noise reduction: its offline effect type, the preview
// sources of the offline spectral dialogs (kinds 30 and 32), and the previews it starts.
#pragma once

void InstallNoiseReductionHooks();

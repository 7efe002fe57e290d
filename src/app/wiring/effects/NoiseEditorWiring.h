// Start-up of the real-time denoiser's editor: its opening from the compound
// bridge, the denoiser's noise-print calls, and the views it asks for.
#pragma once

void InstallNoiseEditorHooks();

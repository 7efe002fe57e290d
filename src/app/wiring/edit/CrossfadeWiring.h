// Start-up of the crossfades: the stored default crossfade and the editor's window
// placement from the settings.
#pragma once

void InstallCrossfadeHooks();

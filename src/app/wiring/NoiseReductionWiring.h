// Start-up of the offline noise reduction: its offline effect type, the preview
// source its Play / Stop feeds, and the previews it starts.
#pragma once

void InstallNoiseReductionHooks();

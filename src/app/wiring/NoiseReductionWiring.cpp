// Start-up of the offline noise reduction.
#include "app/wiring/NoiseReductionWiring.h"

#include "app/offline/OfflineCommands.h"
#include "fxdialogs/restoration/NoiseReductionDialog.h"
#include "fxdialogs/restoration/OfflineSpectralDrivers.h"

void InstallNoiseReductionHooks() {
    InstallNoiseReductionDialog();
    InstallOfflineSpectralDrivers();
    // The dialogs reach the program's offline previews through this table. The hook has no third
    // argument, so PreviewOfflineEffect gets a null pointer there.
    GetNoiseReductionHooks().previewOfflineEffect = [](ProjektInfo* pi, int32_t type) {
        return PreviewOfflineEffect(pi, type, nullptr);
    };
    // Hands the playback result back to the dialog.
    GetNoiseReductionHooks().playPreviewProject = [] { return PlayPreviewProject(); };
}

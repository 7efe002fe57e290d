// Start-up of the offline noise reduction.
#include "app/wiring/NoiseReductionWiring.h"

#include "app/offline/OfflineCommands.h"
#include "fxdialogs/restoration/NoiseReductionDialog.h"

void InstallNoiseReductionHooks() {
    InstallNoiseReductionDialog();
    GetNoiseReductionHooks().previewOfflineEffect = [](ProjektInfo* pi, int32_t type) {
        return PreviewOfflineEffect(pi, type, nullptr);
    };
    GetNoiseReductionHooks().playPreviewProject = [] { return PlayPreviewProject(); };
}

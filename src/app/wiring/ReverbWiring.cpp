// Start-up of the reverb dialogs.
#include "app/wiring/ReverbWiring.h"

#include "app/offline/OfflineCommands.h"
#include "fxdialogs/reverb/ConvolutionDialog.h"
#include "fxdialogs/reverb/ReverbHooks.h"

void InstallReverbDialogHooks() {
    InstallConvolutionDialog();
    // The hook carries only project and effect type, so the third argument of PreviewOfflineEffect
    // is always null from here.
    GetReverbDialogHooks().previewOfflineEffect = [](ProjektInfo* pi, int32_t type) {
        return PreviewOfflineEffect(pi, type, nullptr);
    };
}

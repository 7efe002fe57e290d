// Start-up of the offline spectral dialogs: noise reduction, FFT filter, dehisser.
#include "app/wiring/effects/NoiseReductionWiring.h"

#include "app/offline/OfflineCommands.h"
#include "app/options/QualityOptions.h"
#include "fxdialogs/restoration/DehisserDialog.h"
#include "fxdialogs/restoration/FftFilterDialog.h"
#include "fxdialogs/restoration/NoiseReductionDialog.h"
#include "fxdialogs/restoration/OfflineSpectralDrivers.h"

// The dialogs and their drivers are installed first, then the services that the dialogs call to
// start previews and open the options.
void InstallNoiseReductionHooks() {
    InstallNoiseReductionDialog();
    InstallFftFilterDialog();
    InstallDehisserDialog();
    InstallOfflineSpectralDrivers();
    // The hook takes only a project and an effect type, so the lambda supplies null as the third
    // argument of the preview call.
    GetNoiseReductionHooks().previewOfflineEffect = [](ProjektInfo* pi, int32_t type) {
        return PreviewOfflineEffect(pi, type, nullptr);
    };
    GetNoiseReductionHooks().playPreviewProject = [] { return PlayPreviewProject(); };
    GetNoiseReductionHooks().extendedOptions = RunDestructEffectOptions;
}

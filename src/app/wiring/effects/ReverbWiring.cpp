// Start-up of the reverb dialogs.
#include "app/wiring/effects/ReverbWiring.h"

#include "app/offline/OfflineCommands.h"
#include "app/projects/NewProject.h"
#include "app/settings/Settings.h"
#include "fxdialogs/dynamics/RealtimeEditor.h"
#include "fxdialogs/reverb/ConvolutionDialog.h"
#include "fxdialogs/reverb/ReverbHooks.h"
#include "fxdialogs/reverb/RoomSimEditor.h"

void InstallReverbDialogHooks() {
    InstallConvolutionDialog();
    // The room simulator's and valve amplifier's editors and the offline room simulation.
    InstallRoomAmpEditors();
    // The room simulator's "&Set" and "&Get": the two settings keys, written back with the settings.
    GetRealtimeEditorHooks().setRoomSimDefaults = [](int32_t quality, int32_t latency) {
        GetSettings().RoomSim_DefaultQualityParameter = quality;
        GetSettings().RoomSim_DefaultLatencyParameter = latency;
    };
    GetRealtimeEditorHooks().getRoomSimDefaults = [](int32_t* quality, int32_t* latency) {
        if (quality) *quality = GetSettings().RoomSim_DefaultQualityParameter;
        if (latency) *latency = GetSettings().RoomSim_DefaultLatencyParameter;
    };
    GetReverbDialogHooks().previewOfflineEffect = [](ProjektInfo* pi, int32_t type) {
        return PreviewOfflineEffect(pi, type, nullptr);
    };
    GetReverbDialogHooks().playPreviewProject = [] { return PlayPreviewProject(); };
    GetReverbDialogHooks().createSurroundPreviewProject = CreateSurroundPreviewProject;
}

// The offline room simulation: the dialog's response convolved with the window.
#include "fxdialogs/reverb/RoomSimOffline.h"

#include <algorithm>
#include <cmath>

#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/core/AudioEffect.h"
#include "edit/destructive/OfflineProcessing.h"
#include "fxdialogs/reverb/ConvolutionDialog.h"
#include "fxdialogs/reverb/RoomSimDialog.h"


// Lets the room simulator's dialog pick an impulse response and convolves a window of a project
// with it. InstallRoomSimulationOffline registers the dialog and the processing as one pair under
// type 30. The two share the global run parameters and response, so the dialog has to hand over
// its choice before the processing reads it.
CAudioEffect* RoomSimOfflineEffect(bool create) {
    void** slot = GetOfflineEffect(kRoomSimOfflineType, create ? 1 : 0, 0, nullptr);
    auto* chain = static_cast<CAudioEffect*>(slot ? *slot : nullptr);
    if (!chain) return nullptr;
    if (chain->GetEffectId() == 240) return chain;
    return chain->FindFirst(240, kFindNoCreate | kFindIntoGroupers);
}

int RunRoomSimOfflineDialog(ProjektInfo* pi, ProjektInfo*, int32_t, int32_t) {
    return RunRoomSimulatorDialog(pi) ? 1 : 0;
}

int ProcessRoomSimulationOffline(ProjektInfo* target, ProjektInfo*, void*, int32_t, int32_t start, int32_t length,
                                 double, int32_t run) {
    // The dialog's choice: the response it handed over, mixed by "Reverb dB" and "Original %".
    const RoomSimParams& p = GetRoomSimRun().params;
    // With orig 25 and db -6 the dry factor is 0.25 and the wet gain 0.75 * 0.501, about 0.376.
    const double dry = std::clamp(p.orig, 0, 100) * 0.01;
    const double gain = (1.0 - dry) * std::pow(10.0, std::clamp<int>(p.db, -40, 20) / 20.0);
    return ConvolveWindowWith(target, RoomSimImpulseResponse, gain, dry, start, length, run);
}

void InstallRoomSimulationOffline() {
    RegisterOfflineEffectType(kRoomSimOfflineType, OfflineEffectType{RunRoomSimOfflineDialog, ProcessRoomSimulationOffline});
}

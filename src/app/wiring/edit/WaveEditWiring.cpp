// The start-up of the wave-file editing hooks (see WaveEditWiring.h).
#include "app/wiring/edit/WaveEditWiring.h"

#include "AudioEffects/core/EffectRunState.h"
#include "app/settings/Settings.h"
#include "app/options/SystemOptions.h"
#include "edit/wave/RemoveUnused.h"
#include "edit/objects/StretchModes.h"
#include "edit/wave/WaveExchange.h"
#include "engine/base/Progress.h"
#include "view/commands/OpenByType.h"

// Each service is a captureless lambda, so it reads settings and playback state when it is called,
// not at start-up.
void InstallWaveEditHooks() {
    GetWaveExchangeHooks().openWaveFile = [](const std::string& path) {
        return OpenFileByType(path, 0, 1, nullptr, nullptr, OPEN_ATTACH);
    };
    GetRemoveUnusedHooks().marginSamples = [] { return GetSettings().AddSamplesForRemoveUnused; };
    // Any nonzero playback state is reduced to exactly 1, and zero stays 0.
    GetStretchModeHooks().isPlaying = [] { return PlaybackActive != 0 ? 1 : 0; };
    // Playback's own time stretching runs through one global run state.
    EffectFillContext& state = GetGlobalEffectRunState();
    // The factor is set to 1.0, the neutral tempo, before the state is initialised; keep this
    // order.
    state.tempoFactor = 1.0f;
    InitEffectRunState(&state, false);
    // The state is fetched again at each call, so the hook doesn't depend on the local reference
    // above.
    GetSystemOptionsHooks().reinitEffectRunState = [] { RestartEffectRunState(&GetGlobalEffectRunState()); };
}

void StopWaveEditHooks() { ResetEffectRunState(&GetGlobalEffectRunState()); }

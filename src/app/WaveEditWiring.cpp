// The start-up of the wave-file editing hooks (see WaveEditWiring.h).
#include "app/WaveEditWiring.h"

#include "app/Settings.h"
#include "edit/RemoveUnused.h"
#include "edit/StretchModes.h"
#include "edit/WaveExchange.h"
#include "engine/Progress.h"
#include "view/OpenByType.h"

// Fills three hook tables at start-up with functions that open a wave file by its type, read the
// margin setting afresh at each call, and turn the playback state into 1 or 0.
void InstallWaveEditHooks() {
    GetWaveExchangeHooks().openWaveFile = [](const std::string& path) {
        return OpenFileByType(path, 0, 1, nullptr, nullptr, OPEN_ATTACH);
    };
    GetRemoveUnusedHooks().marginSamples = [] { return GetSettings().AddSamplesForRemoveUnused; };
    GetStretchModeHooks().isPlaying = [] { return PlaybackActive != 0 ? 1 : 0; };
}

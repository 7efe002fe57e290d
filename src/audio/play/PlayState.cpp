// The play-state words and hooks (the speed controller lives in PlaybackSpeed.cpp).
#include "audio/play/PlayState.h"

int32_t OfflineMixdownRunning = 0;
int32_t OneShotEnded = 0;
double LastVarispeedFactor = 1.0;
int32_t PlaybackScrubbing = 0;

AudioEngineHooks& GetAudioEngineHooks() {
    static AudioEngineHooks hooks;
    return hooks;
}

int32_t& PreRollMillis() {
    static int32_t ms = 2000;
    return ms;
}

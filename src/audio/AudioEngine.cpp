// The audio engine's start-up and shut-down hooks.
#include "audio/AudioEngine.h"

#include "audio/AudioUnits.h"
#include "audio/IO_Interface.h"
#include "audio/OutputDevices.h"
#include "audio/Playback.h"
#include "engine/GlobalInfo.h"
#include "engine/Startup.h"

// Fills the engine's start and stop hooks with the audio layer's device set-up, playback thread
// start and thread shut-down. Device set-up resets the units and device tables before the scans,
// and builds the output list last.
void InitAudioDeviceLayer() {
    int32_t in = 0, out = 0;
    CountAudioDevices(&in, &out);
    // Without the global block the counts are dropped, but the rest of the set-up still runs.
    if (GI) {
        GI->gi_WaveInDevices = in;
        GI->gi_WaveOutDevices = out;
    }
    InitAudioUnits();
    ClearDeviceTables();
    ScanMultiChannelOutDevices();
    ScanMultiChannelInDevices();
    BuildOutputDeviceList();
}

void StopAudioEngineThreads() {
    // Playback is stopped before the playback thread is ended.
    StopPlay(1);
    StopPlaybackThread();
    StopWaveInThread();
}

void InstallAudioEngineHooks() {
    EngineStartHooks& h = GetEngineStartHooks();
    h.countAudioDevices = [](int32_t* waveIn, int32_t* waveOut) { CountAudioDevices(waveIn, waveOut); };
    h.initAudioUnits = [] { InitAudioDeviceLayer(); };
    h.startPlaybackThread = [] { StartPlaybackThread(); };
    h.stopEngineThreads = [] { StopAudioEngineThreads(); };
}

// The audio engine's start-up and shut-down hooks.
#include "audio/devices/AudioEngine.h"

#include "audio/devices/AudioUnits.h"
#include "audio/devices/IO_Interface.h"
#include "audio/sync/MidiSync.h"
#include "audio/devices/OutputDevices.h"
#include "audio/play/PlayState.h"
#include "audio/play/Playback.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Progress.h"
#include "engine/Startup.h"

// Plugs the audio device layer into the engine through tables of lambdas that the engine calls
// back. InstallAudioEngineHooks fills the start table, then has InstallPlaybackHooks fill the
// playback and sync tables. Apart from ForgetLastPlayStop, installing only stores functions;
// device set-up and thread start wait until a hook is called.
void InitAudioDeviceLayer() {
    int32_t in = 0, out = 0;
    CountAudioDevices(&in, &out);
    // Without GI the counts are dropped, but the set-up below still runs.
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
    StopPlay(1);
    CloseAllAudioOutUnits();
    StopPlaybackThread();
    StopWaveInThread();
    ResetPlaybackSpeed();
}

void InstallPlaybackHooks() {
    ForgetLastPlayStop();
    AudioEngineHooks& a = GetAudioEngineHooks();
    a.stopPlay = [](int32_t flags) { return StopPlay(flags); };
    a.resetAllAudioOutUnits = [](ProjektInfo* pi) { ResetAllAudioOutUnits(pi); };
    a.playingProject = [] { return GetPlayProject(); };
    a.startProjectPlayback = [](ProjektInfo* pi, uint32_t mode) {
        // A zero from PreLoadPlay skips StartPlay and becomes the result.
        return PreLoadPlay(pi, 1.0, mode) ? StartPlay(pi, 0) : 0;
    };
    // The sync start restarts preloaded output units at the sync point.
    SyncUnitHooks& s = GetSyncUnitHooks();
    s.outputUnitState = [](int32_t unit) {
        // Units 0 to 127 are valid; -1 or 128 gives nullptr and so state 0, the same as
        // AOU_CLOSED. A unit without a device handle also reports 0, whatever pu_State holds.
        const AudioOutUnit* u = unit >= 0 && unit < kMaxUnits ? &GetAudioOutUnits()[unit] : nullptr;
        return u && u->pu_DeviceHandle ? u->pu_State : 0;
    };
    s.restartOutputUnit = [](int32_t unit) {
        if (unit < 0 || unit >= kMaxUnits) return;
        AudioOutUnit* u = &GetAudioOutUnits()[unit];
        // A unit already started (768) or closed (0) is left alone.
        if (u->pu_State != AOU_PRELOADED) return;
        StartAOU(u);
    };
}

void InstallAudioEngineHooks() {
    EngineStartHooks& h = GetEngineStartHooks();
    h.countAudioDevices = [](int32_t* waveIn, int32_t* waveOut) { CountAudioDevices(waveIn, waveOut); };
    // Counts the devices itself, so it does not rely on countAudioDevices having run.
    h.initAudioUnits = [] { InitAudioDeviceLayer(); };
    h.startPlaybackThread = [] { StartPlaybackThread(); };
    h.stopEngineThreads = [] { StopAudioEngineThreads(); };
    InstallPlaybackHooks();
}

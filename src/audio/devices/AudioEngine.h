// Starting and stopping the device layer with the engine: the start-up hooks
// that count the wave devices, set up the unit records and device tables,
// scan multichannel cards and start the playback thread.
#pragma once

// Installs the audio engine's start-up and shut-down hooks (before InitEngine).
void InstallAudioEngineHooks();
// What the hooks do, callable on their own (tests without the whole engine).
void InitAudioDeviceLayer();
void StopAudioEngineThreads();
// Play control's entries in the engine, range and sync hooks.
void InstallPlaybackHooks();

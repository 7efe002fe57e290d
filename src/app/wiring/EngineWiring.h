// Connects the subsystems at start-up: installs each one's services into the
// engine and the hooks through which they call each other (project files and
// audio files, effect lists inside project files, the audio engine).
#pragma once

#include <string>

// Installs every subsystem's services; call once before InitEngine.
void InstallEngineServices();

// The program's start-up, the one call Qor8_E makes: the display backend (sdl,
// headless or auto) with the requesters and progress windows on it, every
// subsystem's hooks (InstallEngineServices), then the engine (InitEngine). The
// backend's name goes to *backend. Then the settings file (settingsFile, or the
// one beside the program when empty) and the synchronisation window. False when
// the engine could not start. src/app/wiring/HookRegister.cpp lists what it installs.
bool StartProgram(const std::string& display, std::string* backend, const std::string& settingsFile = {});
// The program's shut-down after StartProgram: settings saved, engine ended.
void StopProgram();
// A run that opens no window (a command-line mixdown), told before StartProgram: the
// windows' skins (the transport console's bitmaps, the arrangement's vip.ini) are
// not read at start (such a run opens none later).
void SetRunWithoutWindows(bool on);
bool RunWithoutWindows();

// Connects the subsystems at start-up: installs each one's services into the
// engine and the hooks through which they call each other (project files and
// audio files, effect lists inside project files, the audio engine).
#pragma once

// Installs every subsystem's services; call once before InitEngine.
void InstallEngineServices();

// The program's settings at start and exit: the settings file is found (or named by
// the command line), filled with the engine's defaults, read, and written back at
// the end; the shell's own sections plug into the load and save here.
#pragma once

#include <string>

// Installs the services of the sections Paths, Skins, CrossFade, CrossFadePrefs,
// Midi, AdvPitchShifter, PitchAndFamily, Colors and the analysis slots into the
// settings load and save, and the folder memory into the storage and edit layers.
void InstallSettingsServices();

// After the engine started: the settings file is `settingsFile` when given, else the
// located one; the record gets the engine's defaults and the file's values, and the
// engine its folders and colours. The temporary-files folder is locked (and emptied
// when no other copy uses it).
void StartSettings(const std::string& settingsFile);
// Before the engine ends: writes the changed settings back.
void EndSettings();

// The settings of the crossfade defaults and of the editors: the five default
// crossfades (section "CrossFade" and its numbered variants), the crossfade editor
// (CrossFadePrefs), the MIDI editor (Midi), the elastic-audio editor
// (AdvPitchShifter) and the standard pitch (PitchAndFamily).
#pragma once

#include "app/settings/Settings.h"

// Reads one default crossfade from "CrossFade" (number 0 or less) or "CrossFade%02d",
// from `file` when given, else from the settings file. `settings` supplies bit
// 0x4000000 of Flags2 as the default of CrossFadeFlags (0 without one).
void LoadCrossFadeSettings(CQor4App& app, CrossFadeSettings& cf, const char* file, const SettingsRecord* settings,
                           int number);
// Writes one default crossfade to the same section; with `compare`, only the keys
// whose values differ from it.
void SaveCrossFadeSettings(CQor4App& app, const CrossFadeSettings& cf, const char* file,
                           const CrossFadeSettings* compare, int number);
// Fills the five default crossfades: record 0 from the settings file, records 1 and
// 2 with doubled times, record 3 a copy, record 4 linear without the first flag bits.
void InitCrossFadeDefaults(CQor4App& app, SettingsRecord& s);

// The crossfade editor's keys (read with the crossfade defaults).
void LoadCrossFadePrefs(CQor4App& app, SettingsRecord& s);
// The MIDI editor, elastic-audio editor and standard pitch keys (last in the load).
void LoadEditorSettings(CQor4App& app, SettingsRecord& s);
// Record 0 of the default crossfades and the editors' keys that changed since the load.
void SaveCrossFadeAndEditorSettings(CQor4App& app, const SettingsRecord& s, const SettingsRecord& asLoaded);

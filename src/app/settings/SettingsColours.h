// The colour scheme (sections Colors and Colors_P0), the layout of the four time
// displays (TimeDisplayRows and TimeEditMap of section Factors) and the settings of
// the analysis window slots. Each function reads or writes the settings file, or the
// other ini file it is given (colour scheme files, session files, analysis presets).
#pragma once

#include "app/settings/Settings.h"

// The engine's colour defaults in the record (the first output slot carries the
// Colors_P0 colours).
void FillColourDefaults(SettingsRecord& s);

void LoadColorScheme(CQor4App& app, SettingsRecord& s, const char* file);
// Writes each colour that differs from `compare` (all without one).
void SaveColorScheme(CQor4App& app, const SettingsRecord& s, const SettingsRecord* compare, const char* file);

void LoadTimeDisplayLayout(CQor4App& app, SettingsRecord& s, const char* file);
void SaveTimeDisplayLayout(CQor4App& app, const SettingsRecord& s, const SettingsRecord* compare, const char* file);

// The analyzer type's name used in preset section names ("Osci" … "Tuner" for 0 to
// 9), null for other types.
const char* GetAnalyzerTypeName(int32_t type);

// Kind flags of LoadAnalyzerSlotSettings.
constexpr uint32_t kSlotPlainSections = 0x1000, kSlotOutputFeed = 4, kSlotInputFeed = 2;

// Reads one slot. With type -1 the sections follow the slot's place in `owner`
// ("Factors_P3", "Colors_R2"; plain names for a record outside the 15 slots) and the
// result is true; with a type the sections are "Factors_Def_P_Fft1" and the like, and
// the result tells whether the slot's type after the read is that type. False (and
// nothing read) without a slot, for a type without a name or when no feed is known.
bool LoadAnalyzerSlotSettings(CQor4App& app, const SettingsRecord& owner, AnalyzerSlotSettings* slot,
                              const char* file, int32_t type, uint32_t kindFlags, const SettingsServices& sv);
// Writes one slot: every field, or with `compare` the fields that differ. `plain`
// uses the plain section names; a kind letter ('P' or 'R', not 0 or '?') the type's
// preset sections; otherwise the slot's place in `owner`.
void SaveAnalyzerSlotSettings(CQor4App& app, const SettingsRecord& owner, const AnalyzerSlotSettings* slot,
                              const AnalyzerSlotSettings* compare, const char* file, char kindLetter, bool plain);

// The load steps of the settings file: colour scheme and time-display layout; then
// the ten output and five input slots.
void LoadColoursAndTimeDisplay(CQor4App& app, SettingsRecord& s);
void LoadAllAnalyzerSlots(CQor4App& app, SettingsRecord& s, const SettingsServices& sv);
// The save: changed colours and layout, then the open windows' state, then all 15
// slots in full.
void SaveColoursLayoutAndSlots(CQor4App& app, const SettingsRecord& s, const SettingsRecord& asLoaded,
                               const SettingsServices& sv);

// The engine's display colours from the record.
void ApplyColoursToEngine(const SettingsRecord& s);

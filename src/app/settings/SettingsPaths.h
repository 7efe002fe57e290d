// The settings of sections Paths and Skins: the program's working folders, the
// paths of outside programs, output file names, the skin of each skinned window and
// the recent folders of the format file dialog. The engine keeps its own copy of
// the folders it works in; it is refreshed from the settings record.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/settings/Settings.h"

// The defaults of these keys for a program folder (Windows form, trailing '\').
void FillPathDefaults(SettingsRecord& s, const std::string& programFolder);

// Load steps in the order of the settings file: the folders up to TempFilePath
// (taken only when it names an existing file or folder), the plug-in folder and the
// other paths; then the skins; then the encoder, video and DVD program paths.
void LoadPathSettings(CQor4App& app, SettingsRecord& s);
// A skin whose file cannot be read is dropped (its name becomes empty). `exists`
// tells whether kind's skin file of a name can be read; empty: the program's skins.
void LoadSkinSettings(CQor4App& app, SettingsRecord& s,
                      const std::function<bool(int32_t, const std::string&)>& exists = {});
void LoadProgramPathSettings(CQor4App& app, SettingsRecord& s);
// Appends "FormatFileDialog_RecentDir0" … 15 to `list` up to the first empty one.
void LoadRecentFormatFolders(CQor4App& app, std::vector<std::string>& list);

// Writes every path and skin that differs from its value at the load, TempFilePath
// always, and the recent-folder keys 0 to the list's count - 1 always.
void SavePathSettings(CQor4App& app, const SettingsRecord& s, const SettingsRecord& asLoaded,
                      const std::vector<std::string>& recentFolders);

// The engine's copy of its folders and program paths, in both directions.
void ApplyPathsToEngine(const SettingsRecord& s);
void CollectPathsFromEngine(SettingsRecord& s);

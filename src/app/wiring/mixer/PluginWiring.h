// Start-up and shut-down of plug-in hosting: the host's settings and folders, the
// render engine's plug-in entries, project chunks, object copies and releases, and
// the plug-in list's rescan from the options.
#pragma once

#include <cstdint>
#include <string>

struct ProjektInfo;
struct SampleInfo;

// Installs every plug-in hosting entry; StartProgram calls it after the settings
// are read and the project window's load hooks are installed.
void InstallPluginHosting();
// Writes the plug-in list's cache file and frees the list (program end).
void StopPluginHosting();
// The plug-in folders from the settings (the cache file beside the settings file,
// the user's VST folder); called at start and when the folder setting changes.
void ApplyPluginFolderSettings();
// `count` new tracks right after `after` (a new instrument's output tracks), minimized
// in every display section when asked; the first of them, none on failure.
SampleInfo* InsertInstrumentOutputTracks(ProjektInfo* pi, SampleInfo* after, int32_t count, bool minimized);

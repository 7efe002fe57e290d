// The File, Tools, Options, Offline Effects and Track commands of a project window's
// document, and the remaining file, CD, export, section and marker commands: what
// each does for the project's kind and when it is enabled or ticked. The work of the
// exporters, offline effects, dialogs, CD layer, bouncing and mixer goes through
// DocCommandHooks.
#pragma once

#include <cstdint>

#include "engine/Records.h"
#include "platform/win/frame/Frame.h"

// The project's current range, read and written in place.
RangeInfo* GetProjectRange(ProjektInfo* pi);
// The active view section (0 when the stored index is negative).
int32_t GetActiveSectionIndex(const ProjektInfo* pi);
// The rule of the wave exports: never while recording or for a MIDI project; any
// virtual project; a wave project with content.
bool WaveExportEnabled(ProjektInfo* pi);
// The float exports (16, 20, 24-bit integer waves; 24 / 32-bit AIFF): a wave project
// whose first track has 32-bit samples, or any virtual project.
bool FloatExportEnabled(ProjektInfo* pi);
// Runs a float export: a virtual project is rendered to a temporary wave project
// first; input monitoring pauses around it.
int ExportFloatProject(ProjektInfo* pi, int32_t bits, int aiff);
// "Activate next / previous section".
void ActivateNextSection(ProjektInfo* pi);
void ActivatePreviousSection(ProjektInfo* pi);
// "Save Project as Template..": a plain virtual project is saved into the program's
// Templates folder. 1 saved.
int SaveProjectAsTemplate(ProjektInfo* pi);
// Toggles the submix (kind 1) or AUX (kind 2) role of the current track.
void ToggleTrackBus(ProjektInfo* pi, uint32_t kind);
// "New Surround Bus": a surround bus track.
SampleInfo* InsertSurroundBusTrack(ProjektInfo* pi);
int32_t GetSpeakerCount(ProjektInfo* pi);
int CheckBusLimit(ProjektInfo* pi, int32_t count, uint32_t kind);
void ApplyOfflineEffect(ProjektInfo* pi, int32_t kind, int32_t flags, int32_t subkind);
void ShowProjectInformation(ProjektInfo* pi, int32_t templateId);
void StoreRecallMixerSnapshot(ProjektInfo* pi, int32_t slot);
bool EnableForStereoProcessing(ProjektInfo* pi);
// The "O-Tone Mode" switch (bit 31 of the settings word Flags).
bool OriginalToneMode();

bool DocFileCommand(ProjektInfo* pi, uint32_t id, int code, plat::win::CmdUI* ui);
bool DocMiscCommand(ProjektInfo* pi, uint32_t id, int code, plat::win::CmdUI* ui);

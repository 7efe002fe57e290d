// The view commands of a project window (sections, markers, playback, stop), the
// numbered device command ranges of the track popups (output devices, record inputs,
// markers, submix busses, MIDI outputs and instruments) and the right click on the
// arrangement that opens the popups.
#pragma once

#include <cstdint>

#include "engine/Records.h"
#include "platform/win/frame/Frame.h"

// Runs (CN_COMMAND) or updates one command of these groups for the project's
// document. True when the id belongs to them.
bool ViewCommand(ProjektInfo* pi, uint32_t id, int code, plat::win::CmdUI* ui);
bool DeviceRangeCommand(ProjektInfo* pi, uint32_t id, int code, plat::win::CmdUI* ui);
// Every command group of the track menus: view, device ranges, dynamic block, track commands.
bool TrackMenusCommand(ProjektInfo* pi, uint32_t id, int code, plat::win::CmdUI* ui);

// "Delete all Markers" asks first unless its question was switched off.
bool& AskBeforeDeletingAllMarkers();
// The section-count commands (1, 2, 3 sections).
void SetSectionCount(ProjektInfo* pi, int32_t count);
// Starts playback of the project in its play mode; 1 when it started.
int StartProjectPlayback(ProjektInfo* pi, uint32_t flags);
// Stop: MIDI instruments reset and panic when nothing plays, then playback stops (flag 17).
void StopCommand(ProjektInfo* pi, bool allInstruments);

// Output label text of a track head (" 1", " B2", with ": name" when wide).
void FormatTrackOutputLabel(ProjektInfo* pi, SampleInfo* track, char* out, int size, bool wide);
// Refreshes the head output label / mute button of a track (draw: at once).
void UpdateTrackOutputLabel(ProjektInfo* pi, SampleInfo* track, bool draw);
void UpdateTrackMuteButton(ProjektInfo* pi, SampleInfo* track, bool draw, bool strip);
// The record button's state: 1 record-armed, 2 MIDI record-armed, 0 otherwise (the
// button shows pressed for 1 and 2).
int32_t TrackRecordButtonState(const SampleInfo* track);
void UpdateTrackRecordButton(ProjektInfo* pi, SampleInfo* track, bool draw);
void UpdateTrackInputLabel(ProjektInfo* pi, SampleInfo* track, bool draw);
// Redraws the output label of every track and of the mixer.
void RefreshTrackOutputs(ProjektInfo* pi);

// Right button on the arrangement at a client point (keys: MK_ flags). Down opens the
// head control popups (mute, solo, output, record); up the track type, object, track
// or project popups. True when a popup was opened.
bool ViewRightButtonDown(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keys);
bool ViewRightButtonUp(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keys);
// Right double click on a head of section 0: the record button steps the track's input
// to the next device, the mute button its output (wrapping; a linked mono partner
// follows; the input not while the track records). True when it was on one of them.
bool ViewRightDoubleClick(ProjektInfo* pi, int32_t x, int32_t y);

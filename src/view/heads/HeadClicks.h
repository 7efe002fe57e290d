// Clicks and double clicks on the controls of the track heads, and the track state
// switches behind them and behind the track commands: mute, solo, record-ready,
// edit lock, volume and pan curves, stereo link, monitoring, the volume fader mode
// and the derived mute and solo states of all tracks.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// Left button down at a client point of the project's view (key flags: 1 left
// button, 4 Shift, 8 Ctrl); 1 when a control took it.
int TrackHeadButtonDown(ProjektInfo* pi, int32_t x, int32_t y, int32_t keys);
int TrackHeadDoubleClick(ProjektInfo* pi, int32_t x, int32_t y);

// Record-ready (state -1 toggle, 0 off, 1 on); returns whether it is now set.
int SetTrackRecordReady(ProjektInfo* pi, int32_t index, int32_t state, int32_t inputHint, int32_t refresh);
void ToggleTrackRecord(ProjektInfo* pi, SampleInfo* track, bool all);
// The record switch clicked (a head's or a mixer strip's input button): the arm
// toggled as ToggleTrackRecord does, a MIDI track's thru following it.
void ClickTrackRecordSwitch(ProjektInfo* pi, SampleInfo* track, bool all);
// Mute and solo of one track (state -1 toggle), -1 for all tracks (-2: mute with the
// inactive mark); exclusive switches this track only, the others off.
void SetTrackMute(ProjektInfo* pi, int32_t index, bool exclusive, int32_t state);
void SetTrackSolo(ProjektInfo* pi, int32_t index, bool exclusive, int32_t state);
// Edit lock: scope 0 this track, 1 all tracks, -1 all other tracks.
void SetTrackLock(ProjektInfo* pi, SampleInfo* track, int32_t scope);
void SetVolumeCurveActive(ProjektInfo* pi, SampleInfo* track, int32_t state);
void SetPanCurveActive(ProjektInfo* pi, SampleInfo* track);
void UpdateCurveButtonState(ProjektInfo* pi, SampleInfo* track);
// The derived states: solo silences (0x10) the other tracks; with takeSwitches the
// mute and solo flags first take the mixer's stored switches.
void ApplyTrackStates(ProjektInfo* pi, bool takeSwitches);
void UpdateStateIndicators(ProjektInfo* pi);
// Volume fader mode 0..3, or -1 derived from the track's record type.
void SetVolumeFaderMode(ProjektInfo* pi, SampleInfo* track, int32_t mode);
// The global choice for MIDI-recording tracks (0: never chosen).
int32_t& GlobalVolumeFaderMode();

// The head buttons (mute, solo, lock, record, curves, minimise, monitoring, current
// track) set from the track's state; the layout calls it after placing a head.
void RefreshTrackHeadStates(ProjektInfo* pi, SampleInfo* track, int32_t index);
// Minimises a track or restores it; `restore` -1 decides as the height button does.
void MinimizeOrRestoreTrack(ProjektInfo* pi, SampleInfo* track, int32_t restore);
// True when the track is minimised or shorter than the skin's minimum height.
bool TrackIsSmall(ProjektInfo* pi, SampleInfo* track);
// Head controls act only in virtual projects whose window shows heads.
bool WindowShowsHeads(const ProjektInfo* pi);

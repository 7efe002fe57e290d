// The Play / Rec commands of a project window's document: play-cut playback, the
// record modes (punch-in, live input, record without playback, playback while
// recording), punch recording, the monitoring switches and the other playback,
// MIDI-record and synchronisation switches.
#pragma once

#include <cstdint>

#include "engine/Records.h"
#include "platform/win/frame/Frame.h"

// Record-mode bits of the settings word Flags.
constexpr uint32_t RECMODE_PUNCH_IN = 0x4, RECMODE_LIVE_INPUT = 0x8, RECMODE_PLAY_WHILE_RECORDING = 0x200;
// Bits of the record-state word (the record engine's PunchState).
constexpr int32_t RECSTATE_WAITING = 1, RECSTATE_RANGE_PUNCH = 2, RECSTATE_PUNCHED_IN = 4, RECSTATE_LIVE = 32;
// Play-cut words of the play-cut commands (the project's state word).
constexpr uint32_t PLAYCUT_SELECTED = 8, PLAYCUT_FROM_CURSOR_IN_OBJECT = 64, PLAYCUT_FROM_CUT_START = 128,
                   PLAYCUT_FROM_CUT_END = 256, PLAYCUT_TO_CUT_START = 512, PLAYCUT_TO_CUT_END = 1024,
                   PLAYCUT_OVER_CUT = 2048, PLAYCUT_INTO_CUT = 0x2000000;
constexpr uint32_t kPlayCutMask = 0x003FFFC8u | 0x02000000u;

void SetPunchInMode(ProjektInfo* pi, bool on);
// "Punch In Record": starts a punch recording, or while recording punches in or
// out at the cursor (or stops).
void PunchInRecord(ProjektInfo* pi, int32_t rate, int updateTransport);
// The punch key: starts a punch recording armed by the key, or while recording
// punches in or out at the record position (and shows the small record window at a
// punch-in). rate 0: the project's rate.
void TogglePunchRecord(ProjektInfo* pi, int32_t rate, int refreshTransport);
bool IsRecordingIntoProject(ProjektInfo* pi);
// "&Record" (start, stop, or a punch in punch-in mode) and its update rule.
void RecordCommand(ProjektInfo* pi);
void UpdateRecordCommand(ProjektInfo* pi, plat::win::CmdUI* ui);
void SetAsioSoftwareMonitoring(bool on);
// Plays only the given (or the first selected) object: mode 0 selected objects, 1
// the object from the range or cursor inside it.
void SetRangeToObject(ProjektInfo* pi, PlayListEntry* object, int mode);
void SetObjectHighlightFlags(ProjektInfo* pi, uint32_t a, uint32_t b, uint32_t c, PlayListEntry* object);
// A play-cut command: stops a running playback, else plays by the word.
void PlayCutCommand(ProjektInfo* pi, uint32_t word);
void UpdateTransportRecordState();
void UpdateTrackMidiRouting(int all);
// The automatic MIDI record monitoring is switched off (34493): MIDI thru no longer
// follows a track's record button.
bool AutomaticMidiThruOff();
// The punch pre-roll flag: with punch mode on, the console lights its punch switch
// and blinks the armed record button twice as fast.
void SetPunchPreRoll(bool on);
bool PunchPreRoll();

bool PlayRecordCommand(ProjektInfo* pi, uint32_t id, int code, plat::win::CmdUI* ui);

// Punch recording: which blocks of a run are written between the punch-in and
// punch-out points of a virtual project, the punch takes opened and closed at the
// points, the loop wrap of the record position at the end of the current range, and
// the punch markers ("PI", "PO") the decision reads.
#pragma once

#include <cstdint>

#include "engine/Records.h"

struct AudioInUnit;

// Marker flags of the punch-in and punch-out markers (marker list 1).
constexpr uint32_t kPunchInFlag = 0x2000, kPunchOutFlag = 0x4000;
// The operation id of the undo copy made at the last punch-out of a run.
constexpr int32_t kPunchOutUndoOperation = 578;

// The record engine's punch state word: 0x8 a punch take records, 0x10 waiting for
// the punch-in, 0x40 punched in, 0x20 live recording on, 0x1/0x2 set by the punch keys.
extern uint32_t PunchState;
// The MIDI engine's punch word: 2 at a punch-in, 4 after the last punch-out.
extern int32_t MidiPunchWord;

// The first marker of list 1 whose flags share a bit with mask; none without project.
MarkerListEntry* FindMarkerWithFlags(ProjektInfo* pi, uint32_t mask);
// The punch crossfade in samples: with the project's crossfade option on, rate x the
// punch crossfade setting (ms) x 0.001; else 0.
int32_t PunchCrossfadeLength(const ProjektInfo* vip, int32_t rate);
// 1 for a virtual project with flag 0x8000 while punch recording is off.
int IsPunchInMode(const ProjektInfo* pi);
// 0 write the block for this channel, 1 skip it.
int PunchBlock(AudioInUnit* unit, const uint8_t* data, int32_t frames, int channel, int first, int last);
// The record position of the unit that has seen the most blocks; -1 when none records.
int32_t GetRecordPosition(ProjektInfo* pi);

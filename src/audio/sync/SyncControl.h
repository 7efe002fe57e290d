// Starting the transport from external time and preparing the sync outputs for a
// start; following MIDI clock (with the chase speed as varispeed) and MIDI time
// code; and the main frame's dispatch of the sync engine's messages.
#pragma once

#include <cstdint>
#include <functional>

#include "audio/sync/MidiSync.h"
#include "audio/sync/SyncState.h"

// 1 while StartTransportAtPosition runs.
extern uint8_t SyncStartGuard;
// The speed farthest from 1.0 since the last start, and 1 / the chase speed.
extern double MaxSpeedDeviation;
extern double ChaseSpeedInverse;
// Set by the shuttle: the next stop restores speed 1.0.
extern int32_t ShuttleSpeedMark;
// Consecutive accepted time-code notices; a jump waiting for confirmation.
extern int32_t NoticeRunCount;
extern bool JumpPending;
// The external machine's position (samples) in MMC slave mode.
extern int64_t ExternalPosition;

// The global playing flag (set at a synchronised start while the units wait).
bool SyncTransportPlaying();
void SetSyncPlayingFlag(bool on);
// The position of the playing output unit (-1 when none plays).
int32_t SyncPlayPosition();

void SetSyncRangeStart(ProjektInfo* pi, int32_t position, int forceEnd);
void StartTransportAtPosition(int32_t position);
int32_t StartSyncOutput(ProjektInfo* pi, int32_t position, int send);
void SendMidiClockStop();

// Message 963 (MM_MIM_DATA) from the sync engine: kind in the low 16 bits of wParam.
int OnMidiSyncEvent(uint32_t kind, intptr_t lParam);
// Message 20824: a received time code; 20826: the time code stopped.
int OnTimeCodeNotice(int32_t type, MtcTimeEntry* notice);
int OnTimeCodeStopped();

// The main frame's handling of the sync messages (963, 20824, 20826, 20828 and the
// partner messages); false for other messages.
bool HandleSyncFrameMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result);
// The MIDI input hand-over entry last announced by the input layer (kind 96), for the MIDI code.
void* MidiInputHandOver();
// Main-timer step of the sync code (deferred MMC play).
void SyncTimerStep(uint32_t now);
// True while the timer steps have something to watch: time code running or armed, or
// an MMC deferred play waiting.
bool SyncTimerWatching();
// Called on the message thread after each sync message handled (nullptr: none).
void SetSyncMessageListener(std::function<void()> listener);

// Clears the following state (tests and program exit).
void ResetSyncControl();

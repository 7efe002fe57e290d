// What the rest of the program asks of the input units while a run goes on: whether
// a track is punched in, the live objects that grow with the record position (split
// or deleted by an edit), the direct (hardware) monitoring of a unit with the punch
// points switching it, and the record error count of the run.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"

struct AudioInUnit;

// 1 when a record-armed track of the project has its input unit's channel punched in.
int32_t AnyArmedTrackPunchedIn(ProjektInfo* pi);
// The punch state's bit 0x8: a punch take is being recorded.
uint32_t IsPunchedIn();
// An edit split a live object: the channel recording into `oldObject` records into
// `newObject` from now on.
void ReplaceLiveObjectId(ProjektInfo* pi, PlayListEntry* newObject, PlayListEntry* oldObject);
// A live object was deleted: its channel records without an object.
void DetachLiveObject(PlayListEntry* object);

// Direct monitoring of the input devices is switched on.
extern int32_t DirectMonitoringOn;
// Switches one unit's direct (hardware) monitoring; the driver's answer (on in the
// low-latency mode). The device drivers here offer no hardware monitoring message:
// the state is kept and 0 returned.
int SetUnitDirectMonitoring(AudioInUnit* unit, int on);
int SetDirectMonitoring(int on);
// Asks the unit's driver to run at `factor` times its rate (varispeed of an external
// clock); 1 when the driver took it. The low-latency driver follows its own clock, and
// the wave-in devices here have no speed message: both answer 0 and the unit keeps
// its rate.
int SetInputSpeedFactor(AudioInUnit* unit, double factor);
// While punch recording runs with playback: direct monitoring and punch state bit
// 0x40 go on between the punch-in and punch-out markers and off after them.
void UpdatePunchMonitoring(ProjektInfo* pi);

// The punch window of a run into the project: the punch-in marker and the punch-out
// marker (without one, the record end); -1 for a missing punch-in. False when the
// project has no record run.
bool RecordPunchWindow(ProjektInfo* pi, SampleInfo* track, int32_t* punchIn, int32_t* punchOut);
// A record-armed track in punch-in mode plays its objects only before the punch-in
// (the stretch is cut to end there) and after the punch-out; false when none of them
// plays in the stretch. Any other track: true, the stretch unchanged.
int32_t LimitToPunchIn(ProjektInfo* pi, SampleInfo* track, int32_t position, int32_t* frames);

// The unit whose errors are reported: the run's first open unit, else none.
AudioInUnit* RecordErrorUnit();
// "%ld Record Errors!" with the unit's error count; empty for none or while paused.
std::string RecordErrorCountText(const AudioInUnit* unit);

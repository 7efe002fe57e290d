// The engine's single varispeed controller: the playback speed factor (1.0
// normal, negative backwards, 0 stopped) with one entry per open output unit.
// A new speed is taken by the most advanced unit first and scheduled as a ramp
// node at its played-frame position; the other units take it over when they
// reach that position, so every output changes speed at the same sample.
// GetPlaybackSpeed, SetPlaybackSpeed, GetUnitPlaybackSpeed and the
// direction-changed byte are declared in PlayState.h.
#pragma once

#include <cstdint>

struct AudioOutUnit;

// Sets the target to minus the current speed.
void ReverseSpeed();
// The target speed (what the next step hands to the units).
double GetTargetSpeed();

// Registers a unit (1); a unit already registered keeps its entry.
int AttachUnit(AudioOutUnit* unit);
// Removes a unit (1 when it was registered). When the last unit goes, the
// table is freed and the current and base speed become the target speed.
int DetachUnit(AudioOutUnit* unit);
// Frees every unit entry and the table (0 when there was none); current and
// base speed become the target speed.
int ResetUnits();
// Advances one unit by one block (the buffer-done road calls it for every
// returned buffer of the unit).
void StepUnit(AudioOutUnit* unit);

// The speed applied to the unit (the current speed when it is not registered,
// 1.0 for no unit), and its direction-flip and changed flags (0 unregistered).
double GetUnitSpeed(const AudioOutUnit* unit);
int GetUnitFlip(const AudioOutUnit* unit);
int GetUnitChanged(const AudioOutUnit* unit);
// Frames the unit has played since it was registered (-1 when not registered).
int32_t GetUnitPlayedFrames(const AudioOutUnit* unit);

// Appends a pending change; the speed in effect at a position (nodes before
// dropBefore, when it is not negative, are folded into the base speed).
void PushRamp(double speed, int32_t position);
double SpeedAt(int32_t position, int32_t dropBefore);
// Pending ramp nodes and the base speed (for the display and tests).
int32_t PendingRampCount();
double GetBaseSpeed();
// Back to the start-up state: speeds 1.0, no units, no ramp nodes.
void ResetPlaybackSpeed();

// Set by the external synchronisation whenever it sets a speed; while it is
// set every returned buffer sets the speed to 0 afterwards; StopPlay clears it
// and restores 1.0.
extern int32_t SyncSpeedActive;

// Play position following: what the user sees follows what the user hears.
// The main frame's 30 ms timer calls FollowPlayPosition while playing; it
// estimates the audible position from the play clock, releases the position
// and meter events that are due, moves the views' cursor (UpdatePlayCursor,
// page or centre mode) and keeps linked video in step. The drawing itself is
// the window's (PlayServiceHooks::drawCursorLine and friends).
#pragma once

#include <cstdint>

#include "audio/devices/AudioUnits.h"

// Samples at the clock's rate for the time since the last buffer-done time
// stamp, added to the device position of that time.
int64_t EstimatePlayPosition();
// While recording (and unless Flags bit 2): the primary input unit's record
// position; else -1.
int32_t GetRecordPlayPosition(ProjektInfo* pi);
// The 30 ms step while playing (nothing happens when not playing).
void FollowPlayPosition();
// Moves the cursor of the views to the unit's play position.
void UpdatePlayCursor(AudioOutUnit* unit);
// The follower back to its start values, as each playback starts: its last shown
// position, the video's speed and the pixel of the cursor it last moved (a playback
// that starts where the previous one's cursor stood draws its cursor at once).
void ResetPlayFollower();
// The last position FollowPlayPosition showed; the cursor position being drawn (-1 between draws).
int32_t LastShownPosition();
int32_t CursorDrawnPosition();

// Members of the wave project's Play dialog that belong to playback.
// The volume slider position of a device volume word (65535 minus the left channel).
int32_t PlayDialogSliderFromVolume(uint32_t volume);
// The dialog's top-left corner: 30 pixels from the right and bottom edges of
// the screen the first time in a run, later the remembered place.
void PlayDialogPlacement(int32_t screenWidth, int32_t screenHeight, int32_t width, int32_t height, int32_t* left,
                         int32_t* top);
void RememberPlayDialogPlacement(int32_t left, int32_t top);

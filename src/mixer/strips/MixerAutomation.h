// The mixer's volume faders and pan knobs following the track automation curves
// while a virtual project plays.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// Run for every played buffer (on the playback thread, under the play lock):
// every track with its automation switch on whose volume (pan) curve is on moves
// its fader (knob) to the curve's value at `position`; a fader (knob) the user holds
// writes its value into the volume (pan) curve from the previous position to this one.
void FollowMixerAutomation(ProjektInfo* pi, int32_t position);
// On the main timer: the controls the follow moved are drawn again.
void RedrawFollowedControls(ProjektInfo* pi);

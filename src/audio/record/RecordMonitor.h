// Monitoring an input unit on an output device: while the record dialog's own
// monitoring runs, every block the unit delivers is also written to the output device
// (16-bit stereo at the unit's rate), so that the input is heard. Blocks go out in the
// order they came in; when the device holds too many unplayed blocks, a new one is
// dropped instead of growing the delay.
#pragma once

#include <cstdint>

struct AudioInUnit;

// Opens the output device (a logical output device number of the device list) for the
// unit's blocks; 0 when the device refuses (monitoring then stays silent).
int OpenMonitorOutput(AudioInUnit* unit, int32_t logicalDevice);
// Stops the device at once (blocks not yet played are dropped) and closes it.
void CloseMonitorOutput();
// The unit whose blocks are heard, or none.
AudioInUnit* MonitorOutputUnit();
// One delivered block of the unit (the device's format: channels, bits); other units'
// blocks are ignored.
void FeedMonitorOutput(AudioInUnit* unit, const uint8_t* data, int32_t bytes);
// Blocks written to the device and not yet played; frames written since the open.
int32_t MonitorOutputPending();
int64_t MonitorOutputFrames();

// The list of input devices the user sees: wave-in devices with the stereo
// pairs of split multichannel cards, or the input pairs of the low-latency
// driver (at most four selectable). A list position maps to a physical device
// number; the names come from the user or the driver.
#pragma once

#include <cstdint>

#include "audio/devices/AudioUnits.h"
#include "audio/devices/OutputDevices.h"

void BuildInputDeviceMap();
int GetNumRecordDevices();
int MapRecordDevice(int position);
AudioDeviceInfo* GetInputDeviceInfo(int device);
AudioDeviceInfo* GetInputDeviceEntry(int position);
AudioInUnit* GetInputUnitByDevice(int device);
// The user name of a position, or null; `out` gets the name shown (flags 1 with the
// driver's channel name, 2 and 4 the left or right channel of the pair).
const char* GetAudioInDeviceName(int position, char* out, int size, uint32_t flags);
// Unit i records from the device of list position i.
int AssignUnitDevices();
// Bytes per frame of the record files: on disk, in memory, and per unit.
void GetRecordDataRates(const ProjektInfo* pi, int32_t* disk, int32_t* ram, int32_t* unit);

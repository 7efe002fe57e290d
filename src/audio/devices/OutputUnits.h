// Output units: opening a unit for project play, for a realtime source or for
// an audio file stream, its ring of device buffers (BufferNumber, default 4,
// at most 10), and stopping, resetting and closing units with the waits on the
// playback thread: up to 1 s per unit stop, 2 s per idle check, at most 20
// rounds of 50 ms when resetting or closing all units.
#pragma once

#include <cstdint>

#include "audio/devices/AudioUnits.h"

// Options the output units read.
extern int32_t NoWaveFormatQuery;     // section Setup: no format query before opening
extern int32_t NoPlayStartStopFades;  // no fade-in at play start

// The buffers per unit: the BufferNumber setting, 11 or more read as 10.
int32_t GetBufferNumber();
// The unit that owns a header among the open units' buffers, or none.
AudioOutUnit* FindHeaderUnit(const WaveHeader* header);

int OpenAOU(AudioOutUnit* unit, ProjektInfo* pi, int32_t logicalDevice, void* window);
int OpenAOURealTime(AudioOutUnit* unit, int32_t logicalDevice, void* window, int32_t channels, int32_t buffers,
                    int32_t frames, int32_t rate, int32_t sourceKind, ProjektInfo* pi);
// streamFile: a plat::os::File opened by the caller; the unit owns it from here on.
int OpenAOUStream(AudioOutUnit* unit, int32_t logicalDevice, void* window, int32_t channels, int32_t buffers,
                  int32_t frames, int32_t rate, int32_t sourceKind, ProjektInfo* pi, int32_t bits, void* streamFile,
                  int64_t streamBytes);
int OpenAudioOutDevice(AudioOutUnit* unit);
int AllocPlayBuffers(AudioOutUnit* unit);
void CloseAOU(AudioOutUnit* unit);
void CloseAllAudioOutUnits();
void StopAOU(AudioOutUnit* unit);
void StopAllAOUs(ProjektInfo* pi);
void ResetAOU(AudioOutUnit* unit);
void ResetAllAudioOutUnits(ProjektInfo* pi);
int AllAOUsIdle();
int AllAOUsDone();
int AnyAOUOpen();
int AllAOUsAtEnd(ProjektInfo* pi);
// Whether the project uses output unit `index` (single output: unit 0 only).
int UnitUsedByProject(ProjektInfo* pi, int index);
// The stop step of StopPlay and of the Escape key.
void StopAudioOutput(ProjektInfo* pi, uint32_t flags);
int32_t GetPlayPosition(ProjektInfo* pi);
int32_t DeviceBufferBytes(const AudioOutUnit* unit);
int32_t FloatBufferBytes(const AudioOutUnit* unit);
// Clears the load meter; the duration of one buffer in ms.
int32_t ResetUnitLoadMeter(AudioOutUnit* unit);
void PumpWomDoneMessages();

// Units without a device for offline bouncing.
int OpenBounceUnits(ProjektInfo* pi, int perOutput);
void CloseBounceUnits(ProjektInfo* pi);
extern int32_t BounceState;  // 0 none, 1 one unit, 2 per output

// The render work buffers shared by the units (kept across runs).
struct PlayMixBuffers {
    uint8_t* pm_Mix[2];
    int32_t pm_MixBytes[2];
    uint8_t* pm_Scratch;
    int32_t pm_ScratchBytes;
};
PlayMixBuffers& GetPlayMixBuffers();

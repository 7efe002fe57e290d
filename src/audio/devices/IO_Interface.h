// The device layer: the one set of calls through which playback and recording
// reach an output or input device, named like the multimedia wave calls with
// the prefix DLL. Multichannel cards are split into stereo pair devices and
// opened once for all the units that use them; recorded audio reaches the
// units' own record buffers through the wave-in thread and the record fill
// buffers (with overflow buffers when no record buffer is free). In the
// low-latency driver mode the output calls work on each unit's play queue.
#pragma once

#include <cstdint>

#include "audio/devices/AudioUnits.h"
#include "platform/audio/WaveDevice.h"
#include "platform/os/threads/Sync.h"

using plat::audio::MmTime;
using plat::audio::MMRESULT;
using plat::audio::WaveFormat;
using plat::audio::WaveInCaps;
using plat::audio::WaveOutCaps;

// The lock around every driver control call, the play queues and the record fill buffers.
plat::os::CriticalSection& DeviceLayerLock();

// Output (results: the driver's code, 0 success; -1 as stated).
MMRESULT DLLwaveOutOpen(AudioOutUnit* unit, uint32_t* handle, int32_t device, const WaveFormat* format,
                        uint32_t flags, int queryMme);
MMRESULT DLLwaveOutClose(AudioOutUnit* unit);
MMRESULT DLLwaveOutPrepareHeader(AudioOutUnit* unit, uint32_t handle, WaveHeader* header);
MMRESULT DLLwaveOutUnprepareHeader(AudioOutUnit* unit, uint32_t handle, WaveHeader* header);
MMRESULT DLLwaveOutWrite(AudioOutUnit* unit, WaveInstance* instance, WaveHeader* header);
MMRESULT DLLwaveOutReset(AudioOutUnit* unit);
MMRESULT DLLwaveOutRestart(AudioOutUnit* unit);
MMRESULT DLLwaveOutPause(AudioOutUnit* unit);
MMRESULT DLLwaveOutGetPosition(AudioOutUnit* unit, MmTime* time);
MMRESULT DLLwaveOutSetPitch(AudioOutUnit* unit, uint32_t pitch);
int32_t DLLwaveOutGetNumDevs();
MMRESULT DLLwaveOutGetDevCaps(int32_t device, WaveOutCaps* caps);
int32_t SetAsioOutputRate(int32_t rate, int report);
// The driver callback of output devices.
void WaveOutProc(uint32_t handle, uint32_t message, uintptr_t instance, uintptr_t param1, uintptr_t param2);
extern int32_t OutputClosePending;

// Play queue of a unit in the low-latency driver mode (used by its buffer switch).
uint8_t* AsioGetPlayData(AudioOutUnit* unit, int32_t* bytes);
int AsioPlayBufferDone(AudioOutUnit* unit, const uint8_t* pointer, int32_t bytes);
void AsioReturnAllBuffers(AudioOutUnit* unit);
// Flags shared with the buffer switch.
struct AsioPlayState {
    int32_t playRunning = 0;
    int32_t fadeOutRequest = 0;
    int64_t playStartPosition = 0;
    int64_t recordStartPosition = 0;
    int32_t recordRunning = 0;
    plat::os::Event fadeDone{true, false};
};
AsioPlayState& GetAsioPlayState();

// Multichannel cards as stereo pairs (setting NoMultiChannelMME of section Setup turns the split off).
extern int32_t NoMultiChannelMME;
void ScanMultiChannelOutDevices();
void ScanMultiChannelInDevices();
void ChooseSharedOutputMasters();
void ChooseSharedInputMasters();
int RenderSharedOutputBuffer(AudioOutUnit* master, WaveHeader* header, int flag);
int WriteAllSharedBuffers();
int InterleaveSharedBuffer(AudioOutUnit* unit, int32_t index);
void DistributeSharedInput(AudioInUnit* unit, WaveHeader* deviceBuffer);

// Input.
MMRESULT DLLwaveInOpen(AudioInUnit* unit, uint32_t* handle, int32_t device, const WaveFormat* format,
                       uint32_t flags, int queryMme = 0);
MMRESULT DLLwaveInClose(AudioInUnit* unit);
MMRESULT DLLwaveInStart(AudioInUnit* unit, int flag);
MMRESULT DLLwaveInStop(AudioInUnit* unit);
MMRESULT DLLwaveInReset(AudioInUnit* unit);
MMRESULT DLLwaveInPrepareHeader(AudioInUnit* unit, uint32_t handle, WaveHeader* header);
MMRESULT DLLwaveInUnprepareHeader(AudioInUnit* unit, uint32_t handle, WaveHeader* header);
MMRESULT DLLwaveInAddBuffer(AudioInUnit* unit, uint32_t handle, WaveHeader* header);
MMRESULT DLLwaveInGetPosition(AudioInUnit* unit, uint32_t handle, MmTime* time);
int32_t DLLwaveInGetNumDevs();
MMRESULT DLLwaveInGetDevCaps(int32_t device, WaveInCaps* caps);
int AsioCheckOpenForRecord();
MMRESULT QueryAsioInputFormat(AudioInUnit* unit, int32_t device, const WaveFormat* format);
int32_t SetAsioInputRate(int32_t rate, int report);
void AsioStartRecord(ProjektInfo* pi, uint32_t flags);
void WaveInProc(uint32_t handle, uint32_t message, uintptr_t instance, uintptr_t param1, uintptr_t param2);
extern int32_t InputClosePending;

// Record fill buffers.
uint8_t* IO_GetRecordFillBuffer(AudioInUnit* unit, int32_t* bytesFree);
void IO_ReturnRecordFillBuffer(AudioInUnit* unit, const uint8_t* pointer, int32_t bytes);
void IO_AddRecordBuffer(AudioInUnit* unit, int32_t index);
void FlushRecordFillBuffers(AudioInUnit* unit);
void ResetRecordFillState(AudioInUnit* unit);
void InitRecordFillState(AudioInUnit* unit);
int QueueWaveInDeviceBuffers(AudioInUnit* unit, uint32_t handle, const WaveFormat* format);
void StartWaveInThread();
void StopWaveInThread();
// The record-abort flags the recording side polls, and the overflow total.
extern int32_t RecordAbortRequested;
extern int32_t RecordAbortRecording;
int64_t RecordOverflowBytes();
int32_t DeviceBuffersInDriver();

// What the device layer needs of synchronisation, recording, the low-latency
// driver and the window system; each may be left empty.
struct DeviceLayerHooks {
    // Synchronisation (MIDI clock and time code).
    void (*onSyncOutputUnitStart)(AudioOutUnit* unit) = nullptr;
    void (*syncOutputBlockDone)(AudioOutUnit* unit, uint32_t position, uint32_t frames) = nullptr;
    void (*onSyncInputUnitStart)(AudioInUnit* unit, int flag) = nullptr;
    void (*syncInputBlockDone)(AudioInUnit* unit, uint32_t position) = nullptr;
    bool (*syncModeSet)() = nullptr;  // MIDI clock or time-code sync output or input
    int32_t syncOutputRunning = 0;
    int32_t syncRecording = 0;
    int32_t syncInputStartedBySync = 0;
    // Recording side.
    bool (*errorMarkerWanted)(AudioInUnit* unit) = nullptr;
    void (*addErrorMarker)(ProjektInfo* pi, int32_t position, const char* name, uint32_t flags) = nullptr;
    void (*meterRecordBuffer)(AudioInUnit* unit, const uint8_t* data, int32_t bytes) = nullptr;
    // Posts a message to a unit's window (MM_WIM_DATA with handle and header).
    bool (*postWindowMessage)(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) = nullptr;
    // Available physical memory and page file in bytes.
    void (*memoryStatus)(int64_t* physical, int64_t* pageFile) = nullptr;
    // The low-latency driver: open test (flag set: open it), rates, channels, switch position.
    int (*asioCheckOpen)(int flag) = nullptr;
    int32_t (*asioGetSampleRate)() = nullptr;
    int (*asioSetSampleRate)(int32_t rate) = nullptr;
    int32_t (*asioOutputChannels)() = nullptr;
    int32_t (*asioInputChannels)() = nullptr;
    int32_t (*asioFirstInputWidth)() = nullptr;
    int64_t (*asioSwitchPosition)() = nullptr;
    int32_t (*asioBufferFrames)() = nullptr;
    uint32_t (*msSinceSwitch)() = nullptr;
    int32_t (*asioDriverRate)() = nullptr;
};
DeviceLayerHooks& GetDeviceLayerHooks();
// Leaves the low-latency mode after its driver could not be opened.
void LeaveAsioMode();

// The block alignment WaveOutProc divides buffer lengths by (the last opened format's).
void RememberOutputBlockAlign(int32_t align);

// The playback side's queue of returned buffers (the buffer-done road).
void WomDone_Qorva35Callback(uint32_t handle, WaveHeader* header, int noSignal);

// The record engine's input units: opening an input device for one unit with
// the device format chosen (16, 24 or 32 bits), its fill buffers handed to the
// transfer layer, starting, stopping and closing, and the record data path of
// the main thread that takes the filled buffers back in sequence order, hands
// each to the record writer, requeues it and advances the record time. Metering
// runs on the wave-in thread for every device buffer.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "audio/devices/AudioUnits.h"

// Record engine state (main thread, read by the transfer layer).
extern std::atomic<int32_t> Recording;  // a record run is writing; cleared to end the run (read by the disk thread)
extern int32_t MonitorRunning;        // input monitoring without recording
extern int32_t MonitorOpening;        // the units are being opened for monitoring
extern std::atomic<int32_t> RecordAbortRequest;  // stop asked for by the transfer layer or the record cache
extern int32_t RecordAborted;
extern std::atomic<int32_t> StoppedDiskFull;  // set by the record cache, also on the disk thread
extern int32_t RecordPaused;          // blocks are dropped and the record time stands still
extern int32_t RecordHandlerTime;     // ms spent in the record handler during the run
extern double RecordRateFactor;
extern double RecordResampleFactor;
extern int32_t RecordQueryFormat;     // query the device format before opening (on by default)
extern int32_t RecordWaitingForBuffers;  // CloseAIU waits for buffers still out
extern int32_t CdDatMarkerReader;  // CD/DAT subcode marker reading is on
extern int32_t CdDatTo16Bit;       // marker reading writes 16-bit files from the 32-bit device data
extern int32_t CdDatFirstBuffer;   // no block of this run has been decoded yet

constexpr int32_t kRecordCloseWaitMs = 2000;
constexpr int kRecordCloseWaitPasses = 1000;
// A record file holds at most this many samples per channel; the run stops there.
constexpr uint32_t kRecordSampleLimit = 0x78000000u;

// What the units need of the rest of the record engine; each may be left empty.
struct RecordUnitHooks {
    // Writes one block of device data into the unit's targets; 0 fails the run.
    int (*writeRecordData)(AudioInUnit* unit, const uint8_t* data, int32_t bytes) = nullptr;
    // Ends the run (the record dialog's stop action or the record stop of the project).
    void (*stopRecord)(AudioInUnit* unit) = nullptr;
    // Dispatches the pending wave messages of the main thread (called while CloseAIU waits).
    void (*pumpWaveMessages)() = nullptr;
    // Decodes the CD/DAT subcode of one block of 32-bit stereo data into the ten result
    // words (start signal, Q valid, start marker, track changed, index changed, frame,
    // track, index, minutes, seconds) and clears the status bits of the audio.
    int (*decodeSubcode)(uint8_t* block, int32_t bytes, int32_t* result, int suppressStart) = nullptr;
    // Hands a buffer of the watched input unit (unit 0), recorded or monitored, to the
    // input analysis windows before the record path works on it.
    void (*feedInputVisualisation)(AudioInUnit* unit, const uint8_t* data, int32_t bytes) = nullptr;
};
RecordUnitHooks& GetRecordUnitHooks();

// Tests: the sleep between the passes of CloseAIU's wait (nullptr restores the system's).
using RecordCloseSleep = void (*)(uint32_t ms);
void SetRecordCloseSleep(RecordCloseSleep fn);

// The last text the units put in the status bar (also posted to the main window).
const std::string& LastRecordStatusText();
void PostRecordStatusText(const std::string& text);

int OpenAIU(AudioInUnit* unit, int32_t rate, int32_t bits, uint32_t formatFlags, int32_t channelMode,
            int32_t inputDevice, void* window, int32_t framesPerBuffer, int32_t bufferCount, int showErrors);
int PreLoadAIU(AudioInUnit* unit, int32_t mode);
int StartAIU(AudioInUnit* unit, int startArgument);
void StopAIU(AudioInUnit* unit);
void CloseAIU(AudioInUnit* unit);
// Takes in the buffers still out (pumping the wave messages), within CloseAIU's limits.
void WaitForRecordBuffers();
int RequeueRecordBuffer(WaveHeader* header, int32_t bytes, int32_t mode);

// MM_WIM_DATA of the main window: 1 handled, 0 refused.
int WimDataKernel(uint32_t device, WaveHeader* header);
void RecordUnitData(RecordBufferInfo* instance, WaveHeader* header);
// Wave-in thread: the block peaks of one device buffer into the unit's levels.
void MeterRecordBuffer(AudioInUnit* unit, const uint8_t* data, int32_t bytes);

int AnyInputUnitOpen();
int NoRecordBuffersOutstanding();
// Installs the meter of the device layer.
void InstallRecordUnitHooks();

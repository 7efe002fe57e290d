// MIDI clock and MIDI time code: sending them from the sync timer, locked to the
// system clock or to the audio position of the finished blocks; following received
// clock, MTC or driver time code; starting the preloaded units at the sync point;
// and the chase that turns the difference of external and audio time into a speed.
#pragma once

#include "engine/timeline/SmpteTimeCode.h"

#include <cstdint>
#include <functional>

constexpr uint32_t MSYNC_RUNNING = 0x1;
constexpr uint32_t MSYNC_SEND_CLOCK = 0x2;
constexpr uint32_t MSYNC_SEND_MTC = 0x4;
constexpr uint32_t MSYNC_RECORDING = 0x8;
constexpr uint32_t MSYNC_FOLLOW_CLOCK = 0x10;
constexpr uint32_t MSYNC_FOLLOW_MTC = 0x20;
constexpr uint32_t MSYNC_CHASE = 0x40;
constexpr uint32_t MSYNC_INPUTS_STARTED = 0x80;
constexpr uint32_t MSYNC_2997_NONDROP = 0x200;
constexpr uint32_t MSYNC_ADD_BLOCK_LENGTHS = 0x400;
constexpr uint32_t MSYNC_TIMECODE_MODES = 0x800 | 0x1000;

// A received full time code, handed to the main frame by pointer (message 20824);
// the receiver clears the in-use bit.
struct MtcTimeEntry {
    uint32_t size;  // 32
    uint32_t flags; // bit 0 in use
    uint32_t format;
    uint32_t packed;  // hours << 24 | minutes << 16 | seconds << 8 | frames
    double time;      // ms
    uint32_t timeStamp;
    uint32_t reserved;
};
static_assert(sizeof(MtcTimeEntry) == 32, "time-code entry is 32 bytes");

using SyncTimeCode = SmpteTime;

struct MidiSyncState {
    uint32_t flags;
    double tempo, sampleRate, tickLength, nextTickTime;
    int32_t clockCount, clockStartCount;
    double timeAnchor, positionOffset, anchorPosition;
    int32_t lastPosition;
    double blockTime;  // the time of the last block (output), or the summed advance (chase)
    double startOffset;
    int32_t framesPerSecond;
    double quarterFrameLength, quarterFrameSum;
    int32_t pieceCounter, rateBits, frameFormat;
    SyncTimeCode outputTime;
    int32_t rxHours, rxMinutes, rxSeconds, rxFrames;
    uint32_t packedTimeCode, lastCheckedTimeCode, stallStart;
    double speed, chaseGain, integral;
    double receivedMtcTime, mtcOffset;
    uint32_t syncInputStartTime;
    int32_t outputSlots[2];
    uint32_t timerResolution, timerId;
    MtcTimeEntry ring[64];
    int32_t ringIndex;
    float asioTimeCodeDeltas[16], asioSystemDeltas[16];
    double lastAsioTimeCode, lastAsioSystemTime;
};

MidiSyncState& GetMidiSyncState();
// Clears the state to its start-up values (tempo 120, speed 1, no timer).
void ResetMidiSyncState();

// What the sync start does to the units of the device layer. Unit numbers 0..127.
struct SyncUnitHooks {
    std::function<int32_t(int32_t unit)> inputUnitState;    // 512 preloaded, 768 running; 0 not open
    std::function<void(int32_t unit)> startInputUnit;       // start it and set it running
    std::function<int32_t(int32_t unit)> outputUnitState;   // 0 when not open
    std::function<void(int32_t unit)> restartOutputUnit;    // restart it and set it running
    std::function<void()> asioStartRecord, asioStartPlay;
    std::function<void()> videoClockStarted;
    // One driver buffer in ms while the device layer runs the low-latency driver, else 0.
    std::function<double()> driverBufferMs;
};
SyncUnitHooks& GetSyncUnitHooks();

// The time-code conversions of the sync subsystem (formats 2 to 6).
SyncTimeCode SyncMsToTimeCode(double ms, int32_t format, int32_t nearest);
double SyncTimeCodeToMs(const SyncTimeCode& tc, int32_t format);

void SetMidiSyncParams(uint32_t modeFlags, int32_t sampleRate, double tempo, int32_t frameFormat, double startOffset,
                       int32_t chaseGain, int32_t mtcOffset);
int32_t StartSyncTimer(uintptr_t user, uint32_t periodMs);
int32_t StopSyncTimer();
void SyncTimerProc(uint32_t id, uintptr_t user);

int32_t OpenSyncOutput(int32_t device, int32_t slot);
int32_t CloseSyncOutput(int32_t device, int32_t slot);
int32_t SendSyncMessage(uint32_t message, int32_t slot);

// Unit starts: `open` says the unit is open; the input form also needs `started`.
void OnSyncInputUnitStart(bool open, int32_t started);
void OnSyncOutputUnitStart(bool open);
// Finished blocks; unitFlags is the unit's flags word (bit 0: no speed factor).
void SyncInputBlockDone(uint32_t unitFlags, int32_t position);
void SyncOutputBlockDone(uint32_t unitFlags, int32_t position, int32_t blockLength);

int32_t SetSyncPositionSource(int32_t usePositions);
int32_t SetSyncRecording(int32_t on);
void ResetSyncInput();
void AsioTimeCodeIn(double timeCodeMs, double ignored, uint32_t timeStamp, double systemTimeMs);

// The receive side, called by the input callback for a sync input's status bytes
// 0xF1, 0xF2, 0xF8, 0xFA, 0xFB and 0xFC with the event time.
void MidiSyncReceive(uint32_t message, uint32_t eventTime);
// The start time of the sync input device and the timer resolution (input layer).
void SetSyncInputStartTime(uint32_t t);
void SetSyncTimerResolution(uint32_t ms);
// Runs the sync start by hand (clock form 1, MTC form 0).
void RunSyncStart(int32_t clockForm);

// The low-latency callback driver as the engine's audio system: opening and
// closing the one configured driver, its buffers for the selected channel
// pairs, its messages, thread priorities, the restart of a stalled driver, its
// rate and position, and the buffer switch that moves audio between the
// driver's channels and the units' play queues and record buffers.
#pragma once

#include <cstdint>

#include "engine/Records.h"
#include "platform/audio/LowLatencyDriver.h"
#include "platform/os/threads/Thread.h"

struct AudioOutUnit;
struct AudioInUnit;

constexpr int kAsioMaxChannels = 256;  // per direction
constexpr int kAsioMaxBuffers = 512;

// Flags4 bits of section Factors.
constexpr uint32_t kFlags4Asio = 0x20000u, kFlags4AsioMonitoring = 0x40000u, kFlags4HighestPriority = 0x80000u,
                   kFlags4DriverMonitoring = 0x200000u, kFlags4TrackMonitoring = 0x80000000u;

// Main frame command that restarts the driver, and the audio options' reset message.
constexpr uint32_t kCmdRestartAsio = 33961;
constexpr uint32_t kMsgAsioResetToOptions = 2194;

// A 64-bit sample position as the host interface hands it.
struct AsioPosition {
    uint32_t hi;
    uint32_t lo;
};
inline int64_t AsioPositionValue(AsioPosition p) { return static_cast<int64_t>((uint64_t{p.hi} << 32) | p.lo); }
inline AsioPosition MakeAsioPosition(int64_t v) {
    return AsioPosition{static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32), static_cast<uint32_t>(v)};
}

struct AsioDriverState {
    plat::audio::LlDriverInfo ads_DriverInfo;
    int32_t ads_Inputs, ads_Outputs;
    int32_t ads_MinSize, ads_MaxSize, ads_PreferredSize, ads_Granularity;  // granularity: the size in use once buffers exist
    double ads_SampleRate;  // the rate the engine believes the driver runs at
    int32_t ads_PostOutput;
    int32_t ads_InputLatency, ads_OutputLatency;
    int32_t ads_InputBuffers, ads_OutputBuffers;  // created
    plat::audio::LlBufferInfo ads_BufferInfos[kAsioMaxBuffers];  // inputs first, then outputs
    plat::audio::LlChannelInfo ads_ChannelInfos[kAsioMaxBuffers];
    // Driver state.
    int32_t ads_Open;
    int32_t ads_Initialising;
    plat::os::ThreadId ads_ThreadId;
    uint32_t ads_LastSwitchTime;  // ms; 0 none yet
    AsioPosition ads_SwitchPosition;
    double ads_SwitchPositionF;
    double ads_TimeCodePosition;
    double ads_SystemTime;  // ns
    plat::audio::LlTime ads_LastTime;
    int32_t ads_TimeCodeFlag;
    uint64_t ads_TimeCodeSamples;
    int32_t ads_BoostPending;
    double ads_PendingPlayStart;
    double ads_PendingRecordStart;
    int32_t ads_LostBuffers;
    int32_t ads_HwDropDetection;
    int32_t ads_ExternalRateWarning;
    volatile int32_t ads_InSwitch;
    int64_t ads_FramesProcessed;
    uint32_t ads_InstrumentClockStart;  // ms, or -1 stopped
    int32_t ads_InstrumentClockRunning;
    // Lost-buffer detection.
    uint32_t ads_Intervals[8];
    int32_t ads_IntervalCount;
    int64_t ads_LastCounter;
    int32_t ads_CounterValid;  // a previous reading exists
};
AsioDriverState& GetAsioDriverState();

// The threads whose priorities the driver start and stop set.
enum AsioThreadKind { kAsioMainThread, kAsioPlaybackThread, kAsioDiskThread, kAsioVideoThread1, kAsioVideoThread2,
                      kAsioPeakThread };

// What the driver side reads of the rest of the program; any hook may be left empty.
struct AsioHooks {
    // Application shell.
    void* mainWindow = nullptr;  // the driver's system reference
    bool (*audioOptionsOpen)() = nullptr;
    void (*postToAudioOptions)(uint32_t message) = nullptr;
    // Reads an integer of the settings file (section SystemDialog: the buffer-size backups).
    bool (*readProfileInt)(const char* section, const char* key, int32_t* value) = nullptr;
    void (*clampTrackDevices)() = nullptr;
    int32_t DisableDroppedASIOBufferHWDetection = 0;  // section Setup, option 56
    int32_t LowRoderadodoPriority = 0;                // section Setup, option 49
    int32_t NoASIOBoost = 0;                          // section Setup
    // Priorities: the process class and one engine thread (missing threads are skipped by the hook).
    void (*setProcessPriorityHigh)(bool high) = nullptr;
    void (*setThreadPriority)(AsioThreadKind thread, plat::os::Priority priority) = nullptr;
    // Playback side: wakes the playback thread once per switch that completed buffers.
    void (*setPlaybackWorkEvent)() = nullptr;
    // Recording and monitoring.
    bool (*recordPaused)() = nullptr;
    bool (*trackMonitoringActive)(SampleInfo* track) = nullptr;  // null: monitoring through tracks is on
    bool (*instrumentMonitoringOff)() = nullptr;
    bool (*monitoringSwitch)() = nullptr;        // the global input monitoring switch
    bool (*monitoringSecondSwitch)() = nullptr;  // its second switch
    bool (*inputMonitoringNow)() = nullptr;      // the monitoring state allows input monitoring now
    // Render engine and mixer.
    ProjektInfo* (*mixerProject)() = nullptr;
    bool (*trackSilenced)(SampleInfo* track) = nullptr;
    // True when the output position is the master bus's output; then its two gains.
    bool (*masterBusGains)(ProjektInfo* pi, int32_t output, float* left, float* right) = nullptr;
    // Runs the track's real-time effects over an interleaved stereo float block.
    void (*processTrackBlock)(ProjektInfo* pi, int32_t trackIndex, SampleInfo* track, float* data, int32_t frames) =
        nullptr;
    // MIDI engine at play start.
    bool (*projectUsesMidi)(ProjektInfo* pi) = nullptr;
    bool (*startMidiTimer)(ProjektInfo* pi) = nullptr;
    void (*stopMidiPart)(ProjektInfo* pi) = nullptr;
    bool (*midiPlaybackOnStart)() = nullptr;
    void (*startMidiPlayback)(ProjektInfo* pi) = nullptr;
    // The MIDI engine's event collection (slot -1: no instrument).
    void (*collectMidiEvents)(ProjektInfo* pi, int32_t slot, uint32_t flags) = nullptr;
    // Instruments of plug-in hosting, by 0-based slot.
    int32_t (*instrumentSlots)(ProjektInfo* pi) = nullptr;
    int32_t (*instrumentOutputs)(ProjektInfo* pi, int32_t slot) = nullptr;  // 0: no active instrument
    // Prepares and processes one block: event buffer, tempo, queued event lists (clock
    // elapsed ms, -1 when the clock is stopped) and `frames` frames into its outputs.
    void (*renderInstrument)(ProjektInfo* pi, int32_t slot, int32_t frames, double samplePosition, uint32_t now,
                             int32_t clockElapsedMs) = nullptr;
    const float* (*instrumentOutput)(ProjektInfo* pi, int32_t slot, int32_t output) = nullptr;
    // A track's instrument assignments: low byte the 1-based slot, third byte the output.
    int32_t (*trackInstrumentAssignments)(SampleInfo* track, const uint32_t** entries) = nullptr;
    bool (*midiTrackPlaysInstrument)(SampleInfo* track) = nullptr;
    // The performance counter of the lost-buffer detection (tests replace it).
    int64_t (*performanceCounter)() = nullptr;
    int64_t (*performanceFrequency)() = nullptr;
};
AsioHooks& GetAsioHooks();

// Fills the device layer's and the sync layer's low-latency hooks with this driver.
void InstallAsioDeviceHooks();

// Driver control.
int AsioInit(int panel, int report);
int AsioExit();
int AsioCheckOpen(int clearMonitoring);
void RestoreBufferSizes();
void SetAsioPriorities(int raise);
bool IsAsioPriorityActive();
int AsioWatchdog();
void RestartAsio();
// The support-driver request of the first switch after a priority raise: real-time
// scheduling of the driver thread (setting NoASIOBoost turns it off).
void AsioBoostRequest(char request);

// Queries.
int32_t GetAsioBufferSize();
int32_t GetAsioTotalLatency();
int32_t GetAsioSampleRate();
void SetAsioEngineRate(int32_t rate);
int32_t ReadAsioDriverRate();
int32_t GetAsioInputBits();
int32_t GetAsioOutputBits();
AsioPosition GetAsioPosition();
AsioPosition GetAsioNextBufferPosition();
AsioPosition GetAsioPreviousBufferPosition();
int64_t GetAsioPosition64();
void QuantizeToAsioBuffer(int32_t offsetMs, int32_t, int32_t, int32_t* timeMs, int setRecordStart, int setPlayStart);
void AsioStartPlay(ProjektInfo* pi, uint32_t flags);
void SetAsioMidiAnchor(int32_t value);
int32_t AssignInstrumentOutputs(ProjektInfo* pi);
int32_t FindInstrumentForOutput(ProjektInfo* pi, int32_t output, int32_t* localIndex);
int32_t InstrumentFirstOutput(int32_t slot);

// The ASIO input and output selections (at most four channel pairs each).
int32_t GetAsioInputDevicePair(int32_t index);
int32_t AsioInputSelection(int32_t* pairs);   // the pairs, returns their count
int32_t AsioOutputSelection(int32_t* pairs);

// Driver callbacks.
int32_t AsioMessage(int32_t selector, int32_t value, void* message, double* opt);
void AsioBufferSwitchCallback(int32_t index, int32_t directProcess);
plat::audio::LlTime* AsioBufferSwitchTimeInfo(plat::audio::LlTime* time, int32_t index, int32_t directProcess);

// The buffer switch.
int32_t AsioBufferSwitch(plat::audio::LlTime* time, int32_t index, int32_t directProcess);
void StartWaitingRecordUnits(double position);
void StartWaitingPlayUnits(double position);
void RenderInstrumentForSwitch(ProjektInfo* pi, int32_t slot, int32_t frames, int32_t* count);
// Frees the switch's scratch buffers (driver exit).
void FreeAsioSwitchBuffers();

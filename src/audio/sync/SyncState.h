// The synchronisation state shared by following external time (MIDI clock, MIDI
// time code, APP) and driving external equipment: the global SyncState with its
// flag bits, the image every project carries of it, the ports it opens, and the
// services of the record transport, the views and the main frame it calls.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/Records.h"
#include "engine/timeline/SmpteTimeCode.h"

// SyncFlags bits.
constexpr uint32_t SYF_MTC_IN = 0x1, SYF_MC_IN = 0x2, SYF_TC_RUNNING = 0x4, SYF_MC_RUNNING = 0x8,
                   SYF_TC_ARMED = 0x10, SYF_MC_PRELOAD = 0x20, SYF_MC_OUT = 0x100, SYF_PARTNER_OFF = 0x400,
                   SYF_MTC_OUT = 0x800, SYF_CHASE = 0x1000, SYF_MEDIA_IN = 0x2000, SYF_HW_PITCH = 0x4000,
                   SYF_TC_OUT_A = 0x8000, SYF_CARD_A = 0x10000, SYF_TC_OUT_B = 0x20000, SYF_CARD_B = 0x40000,
                   SYF_ASIO_RECORD = 0x80000, SYF_ASIO_PLAY = 0x100000, SYF_APP_IN = 0x200000;

// Option bits synchronisation reads (section Factors).
constexpr uint32_t OPT_FLAGS_RECORD_MODE = 0x0c, OPT_FLAGS_SYNC_PLAY_WITH_RECORD = 0x200;
constexpr uint32_t OPT_FLAGS2_NOT_SAMPLE_ACCURATE = 0x2000000, OPT_FLAGS2_METRONOME = 0x10000000;
constexpr uint32_t OPT_FLAGS3_MMC_MASTER = 0x100, OPT_FLAGS3_MMC_SLAVE = 0x200, OPT_FLAGS3_MMC_REMOTE = 0x400;
constexpr uint32_t OPT_FLAGS4_ASIO_MODE = 0x20000;
constexpr uint32_t OPT_FLAGS5_SPACE_REMOTE = 0x200, OPT_FLAGS5_SYNC_SUSPENDED = 0x4000;
// RunFlags bits of the sync code.
constexpr uint32_t RUN_INPUT_MONITORING = 0x4, RUN_MMC_IN_OPEN = 0x20, RUN_MMC_OUT_OPEN = 0x40,
                   RUN_PARTNER_MESSAGES = 0x80;

// Packed time code: hours << 24 | minutes << 16 | seconds << 8 | frames; later codes are larger.
using PackedTimeCode = uint32_t;
PackedTimeCode PackTimeCode(const SmpteTime& t);
SmpteTime UnpackTimeCode(PackedTimeCode code);

struct SyncState {
    uint32_t flags;
    int32_t lastTimeCodeMs;
    PackedTimeCode startTimeCode;
    double chaseStartMs;
    int64_t offsetSamples;
    int32_t offsetMs;
    int32_t offsetCorrectionMs;
    int32_t clockCount;
    int32_t reserved;
    int32_t preloadMs;
    int32_t preloadClocks;
    int16_t inputBpm;
    uint16_t clockResolution;
    int32_t frameRateType;
    double fx;
    double fx2;
    int32_t startPositionSamples;
    uint16_t midiClockInDevice, midiClockOutDevice, mtcInDevice, mtcOutDevice;
    uint16_t frameRateIndex;
    ProjektInfo* syncProject;
    int16_t outputBpm;
    int16_t preRollFrames;
    int16_t syncVelocity;
    uint32_t lastNoticeTime;
    int32_t lastNoticeStamp;
    uint16_t mediaInDevice;
};
// The one global state (zero at start-up).
SyncState& Sync();

// The image of the state a project carries.
struct ProjectSyncImage {
    uint32_t flags;
    int32_t lastTimeCodeMs;
    int64_t offsetSamples;
    int32_t offsetMs, offsetCorrectionMs, clockCount, reserved, preloadMs, preloadClocks;
    int16_t inputBpm;
    uint16_t clockResolution;
    int32_t frameRateType;  // 0 keeps the current type
    double fx, fx2;
    int32_t startPositionSamples;
    uint16_t frameRateIndex;
    int16_t outputBpm, preRollFrames, syncVelocity;
    uint32_t lastNoticeTime;
};
// The project's image (made zero on first use when create is set; null otherwise).
// Images go with their project (a project releaser installed by InstallSyncProjectReleaser).
ProjectSyncImage* GetProjectSyncImage(ProjektInfo* pi, bool create);
void InstallSyncProjectReleaser();

// Settings of machine control and options of the sync code.
struct SyncOptions {
    int32_t MMC_MIDI_InputDevice = -1, MMC_MIDI_OutputDevice = -1, MMC_UnitID = 127, MMC_InputID = 127;
    int32_t SecondMMCPlayDontStop = 0, MMCLocateDuringPlay = 0;
};
SyncOptions& GetSyncOptions();

// The run-time word with the port and partner bits (RUN_*).
uint32_t& SyncRunFlags();

// A tempo of 0 (or less) read from a stored value means 120 BPM.
int16_t EffectiveBpm(int16_t bpm);
// A factor of 0 or less means 1.0.
double EffectiveFx(double fx);

// What the sync code calls outside the device layer. Every member may be empty: the
// record transport then counts as idle, texts go to PostStatusText.
struct SyncHooks {
    // Record transport.
    std::function<bool()> recordDisplayActive, waitingForSync, recording, recordDialogExists, monitorRunning,
        keepDialogOpen;
    std::function<void()> stopRecordingFromDialog, closeRecordWindow;
    std::function<bool()> resumeRecordAfterSync;  // true when the waiting recording started
    // A synchronised record start of a virtual project in record mode (punch state and
    // record start with the synchronised-start arguments); true when it started.
    std::function<bool(ProjektInfo*)> startSyncRecord;
    std::function<void(ProjektInfo*)> stopRecord;
    // MIDI engine, metronome and linked video.
    std::function<void(ProjektInfo*)> beginMidiRecording, startMidiTimerSync, startMetronome, playLinkedVideo;
    // Views and transport.
    std::function<bool()> keyboardScrubbing, windButtonsHeld;
    std::function<void(ProjektInfo*, int32_t position)> centerViewOnPosition;
    std::function<void(ProjektInfo*)> drawPositionMarkers, transportPlay;
    std::function<void(ProjektInfo*)> remoteCursorLeft, remoteCursorRight;
    std::function<void(ProjektInfo*, int32_t length)> resizeProject;
    std::function<void(ProjektInfo*, bool forward)> transportShuttle;
    std::function<void(int32_t key, bool down)> remoteTransportKey;
    // Status pane text: kind (0 main, 1, 2), text, display flags.
    std::function<void(int32_t kind, const std::string& text, uint32_t flags)> statusText;
    // "Can't open MIDI device" (bit 31 of device: an input).
    std::function<void(int32_t device)> reportMidiDeviceError;
    // Hardware pitching of the output and input units (0 when there is no unit).
    std::function<bool(int32_t pitch)> setOutputPitch;
    std::function<bool(double speed)> setInputSpeedFactor;
    // Machine control in slave mode.
    std::function<void(ProjektInfo*)> transportPause;
    std::function<void(bool pause)> setRecordPause;
    std::function<bool()> recordPaused;
    std::function<void()> postOkToForeground, recordStrobe;
    std::function<int32_t(ProjektInfo*)> trackCount;
    // A track's (1-based) record-ready switch, or whether its input records.
    std::function<bool(ProjektInfo*, int32_t track, bool recordingState)> trackRecordFlag;
    std::function<void(ProjektInfo*, int32_t track, bool ready)> setTrackRecordReady;
    std::function<int32_t(ProjektInfo*)> visibleRangeWidth;
    // Main timer's playback start time.
    std::function<void(uint32_t tick)> setPlaybackStartTime;
};
SyncHooks& GetSyncHooks();
// The last status text of each kind (0..2) the sync code showed.
std::string LastSyncStatus(int32_t kind);
void SyncStatus(int32_t kind, const std::string& text, uint32_t flags = 0);

// The project synchronisation follows: the engine's current project.
ProjektInfo* SyncCurrentProject();
int32_t SyncRate(const ProjektInfo* pi);  // the project's rate, 44100 without one
// Sets the offset in samples from the offset in ms at the project's rate (SyncRate),
// in the state and in the value SmpteOffsetSamples gives everyone else.
void RefreshSyncOffsetSamples(const ProjektInfo* pi);
bool IsVirtualProject(const ProjektInfo* pi);

bool IsSyncSuspended();
// Sets or clears the suspension (option Flags5 bit 0x4000) and tells the device layer.
void SetSyncSuspended(bool on);
bool IsExternalSyncActive();

// The synchronisation block of a project file (20 words): flags, last time code,
// two words kept free (the offset in samples follows from the rate), offset and its
// correction in ms, clock count, preload ms and clocks, input tempo | clock resolution
// << 16, frame rate type, fx and fx2 (two words each), start position, frame rate index
// | output tempo << 16, pre-roll frames | velocity << 16, last notice time, 0.
// SyncSettingsToWords writes the current settings; ApplyProjectSyncSettings makes a
// loaded block the project's image and, through LoadProjectSync, the current settings
// (closing the ports that it no longer uses).
void SyncSettingsToWords(int32_t words[20]);
void ApplyProjectSyncSettings(ProjektInfo* pi, const int32_t words[20]);
int LoadProjectSync(ProjektInfo* pi, int force);
void StoreProjectSync(ProjektInfo* pi);
int OpenSyncPorts(ProjektInfo* pi);
void CloseSyncPorts();
// Releases the MIDI clock and MTC inputs opened for the sync user, and the MIDI clock
// and MTC outputs opened in the sync output slots.
void CloseSyncInputs();
void CloseSyncOutputs();
bool IsSyncConfigured(ProjektInfo* pi);
// Mirrors flags and devices into the device layer's services.
void PublishSyncFlags();
// Back to the start-up state (tests and program exit): ports closed, state zero.
void ResetSyncState();

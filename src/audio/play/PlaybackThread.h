// The buffer-done road: the driver callback queues each finished device buffer
// of a project unit (at most 128 waiting) and wakes the playback thread, which
// refills it through PlayBuf and SendOneBuffer; other units and a missing
// thread take the window road (message 957 to the main frame). Also the play
// clock, the process-wide play flags, the scrub speed and the load meter.
#pragma once

#include <cstdint>

#include "audio/devices/AudioUnits.h"
#include "platform/os/threads/Thread.h"

constexpr int kPlaybackQueueSize = 128;
constexpr uint32_t kStopPlayCommand = 33965;  // WM_COMMAND id whose handler calls StopPlay(17)
constexpr uint32_t WM_COMMAND_MSG = 0x0111;
constexpr int32_t kCountInSourceKind = 104;    // unit source kind: the metronome of a recording without playback

// Process-wide play flags (PlaybackActive, the playing flag, is in engine/base/Progress.h).
extern int32_t CountingIn;        // unit 0 plays the count-in of recording
extern int32_t PreparingPlay;     // set by PreLoadPlay
extern int32_t RealtimePreview;   // set by StartRealTimePlayback
extern int32_t StopRequested;     // the running playback ends with its next buffer
extern int32_t BlockOverloadReported;
extern int32_t MidiPreRollFrames; // frames of MIDI pre-roll still to play (Flags2 0x18000000)
extern int32_t CountInStartPosition; // project position the count-in unit (kind 104) starts at
extern int32_t SmoothedDspLoad;   // percent; -1 after a start

// The play clock, written by the primary unit's returned buffers. Its base
// position (the render position of the last block, in device frames) is the
// engine's device frame counter GI->gi_DeviceFrameCounter, which also dates
// the position events.
struct PlayClock {
    int64_t pc_DevicePosition;      // samples the device has played
    int64_t pc_PrevDevicePosition;
    double pc_BasePositionMs;
    int64_t pc_StopPosition;        // -1 none
    uint32_t pc_StartTime;
    uint32_t pc_TimeStamp;          // tick of the last buffer-done
    double pc_PositionMs;           // device position in ms at the time stamp
    uint32_t pc_LastUpdate;
    int32_t pc_Rate;
    int64_t pc_ShownPosition;
    float pc_ShownFloat;
    double pc_ShownPositionMs;
    int32_t pc_FramesSinceSyncReport;
};
PlayClock& GetPlayClock();
void ResetPlayClock(int32_t rate);

// Keyboard scrubbing as the view sets it up (the speed logic runs here).
struct ScrubState {
    int32_t ss_Mode;           // 0 pixel distance, 2 chase the mouse, 3 two speeds; 1, 4+ leave the speed
    uint8_t ss_Hold1, ss_Hold2;
    uint8_t ss_TargetFixed;
    uint8_t ss_Crossed;
    double ss_Speed;           // the scrub speed setting S (mode 3)
    int32_t ss_Section;        // the scrubbing display section
    int32_t ss_DesktopWidth;
    int32_t ss_MousePosition;  // sample position remembered for the scrub display
    int32_t ss_LastRenderPixel;
};
ScrubState& GetScrubState();

// Starts the playback thread once (engine start-up); 1 on success.
int StartPlaybackThread();
// Ends the thread (process exit only; the thread otherwise lives to the end).
void StopPlaybackThread();
int PlaybackThreadExists();
plat::os::ThreadId GetPlaybackThreadId();
bool OnPlaybackThread();
// Priority below-normal while output runs through the low-latency driver, else highest.
void SetPlaybackThreadPriority(int asioActive);
plat::os::Priority GetPlaybackThreadPriority();
// Sets the thread's level itself (the low-latency driver's priority scheme).
void SetPlaybackThreadLevel(plat::os::Priority p);
// Wakes the thread (the low-latency driver's buffer switch after queueing with no-signal).
void SetPlaybackWorkEvent();

// Waits up to ms for the thread's idle event; true at once on the playback
// thread itself and without a thread.
bool WaitPlaybackIdle(uint32_t ms);
// The waits of the stop operations go through these (tests replace them).
struct PlaybackWaitHooks {
    bool (*waitIdle)(uint32_t ms) = nullptr;  // default: the idle event
    void (*sleep)(uint32_t ms) = nullptr;     // default: plat::os::Sleep
};
PlaybackWaitHooks& GetPlaybackWaitHooks();
void PlaybackSleep(uint32_t ms);
// The idle event's state now (no wait).
bool PlaybackIdleNow();

// The queue: the oldest entry (outputs untouched when empty; 1 when one was taken).
int PopPlaybackQueue(uint32_t* handle, WaveHeader** header, int32_t* kind);
int32_t PlaybackQueueCount();

// The buffer-done kernel (playback thread for project units, user-interface
// thread for the window road).
void PlayBuf(uint32_t handle, WaveHeader* header);
// The main frame's handler of message 957; returns 1.
int OnWomDone(uintptr_t handle, intptr_t header);
// Fills one buffer and writes it: 1 written or need not be written, 0 when playback must stop.
int SendOneBuffer(WaveHeader* header, int first);
// The fill routine of a preview source kind (the dialog that starts the
// preview registers it): fills the slot after the current one and advances
// the render position.
void RegisterPreviewFill(int32_t sourceKind, int (*fill)(AudioOutUnit* unit));
// The pending extra status text appended to the load meter for 4 s.
void SetExtraPlayStatus(const char* text);

// Play control: preparing a play start (PreLoadPlay) and preloading the units,
// the optional preload dialog, starting (StartPlay), stopping (StopPlay,
// AbortPlay), the space-bar toggle, realtime previews and file streams on
// unit 0, and the event lists cleared before each start.
#pragma once

#include <cstdint>
#include <string>

#include "audio/devices/AudioUnits.h"

// PreLoadPlay flags.
constexpr uint32_t PRELOAD_INTERACTIVE = 0x0001, PRELOAD_UNIT_FLAG_100 = 0x1000, PRELOAD_KEEP_CURSOR = 0x4000,
                   PRELOAD_CURSOR_FORWARD = 0x8000, PRELOAD_CACHE_FLAG = 0x10000;
// StopPlay flags.
constexpr int32_t STOP_CLEAR_SPACE_END = 0x01, STOP_CLEAR_SPACE_START = 0x02, STOP_MOVE_CURSOR = 0x08,
                  STOP_MOVE_CURSOR_OPTION = 0x10, STOP_KEEP_CURSOR = 0x20;

// The space-bar state: 0 idle, 1 playing by space bar, 2 a stop is pending
// that the next space bar only clears; and the background space-bar word.
extern int32_t SpaceBarState;
extern int32_t BackgroundSpaceBar;
// Set by PreLoadAOU (1) and StartPlay (2) for the transport buttons.
extern int32_t PreloadState;
// The longest preparation time seen (ms), a diagnostic figure.
extern uint32_t LongestPreparationMs;
// Options: NoControlSpacePlaySelected; the tick of the last sync command.
extern int32_t NoControlSpacePlaySelected;
extern uint32_t LastSyncCommandTick;
// Bit 0x100: trace the space bar to the crash log.
extern uint32_t EngineTraceFlags;

// The project that plays (the play project).
ProjektInfo* GetPlayProject();
// A deleted project stops being the play project (a project releaser).
void ForgetPlayProject(ProjektInfo* pi);

// 1 when the units are preloaded and ready, 0 otherwise (a null project is refused).
ProjektInfo* PreLoadPlay(ProjektInfo* pi, double speed, uint32_t flags);
int PreLoadAOU(AudioOutUnit* unit, int32_t slot, uint32_t flags);
int PreLoadAllAOUs(ProjektInfo* pi, uint32_t flags);
int StartAOU(AudioOutUnit* unit);
void StartAllAOUs(ProjektInfo* pi, uint32_t flags);
int StartPlay(ProjektInfo* pi, uint32_t flags);
int StopPlay(int32_t flags);
// Whether a stop of running playback came less than ms milliseconds ago.
bool PlayStoppedWithin(uint32_t ms);
// A play start of a virtual project whose record options record with playback (punch
// or live input) is a synchronised record start, unless an external sync (MIDI clock
// or time code as the start source) forbids it: the record start's result, or -1 when
// the start is a plain play.
int StartRecordWithPlay(ProjektInfo* pi);
// A program start knows no earlier stop.
void ForgetLastPlayStop();
// Ends a record run that has no playback of its own (the record mode without
// playback), which StopPlay leaves running; 1 when one was ended.
int StopRecordingWithoutPlayback();
void StopPlayIfPlaying(ProjektInfo* pi);
void AbortPlay(int32_t flags);
int MySpace(ProjektInfo* pi, int waitForOk);
int StartRealTimePlayback(ProjektInfo* pi, void* window, int32_t sourceKind, int32_t channels, int hold);
// streamFile: a plat::os::File positioned at the first sample (the unit owns it).
int PlayFileStream(ProjektInfo* pi, void* window, int32_t sourceKind, int32_t channels, int32_t bits,
                   void* streamFile, int32_t rate, int64_t bytes);
int PlayAudioFile(const std::string& windowsPath);
void ShowPreloadDialog();
void ClearPlayEvents();
void ClearObjectPlayFlags();
void ClearProjectPlayFlags(ProjektInfo* pi);

// The end of a play run for callers without a main frame: signalled when every
// unit of the play project brought its last buffer back, or when output was
// stopped and no buffer is out any more.
void NotePlayEnd();
void NotePlayEndIfSilent();
bool WaitForPlayEnd(uint32_t ms);
// Plays the project once from its cursor to its end through the selected
// output device and returns when the last buffer came back (1), or 0.
int PlayProjektOnce(ProjektInfo* pi);

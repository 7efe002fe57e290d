// Progress display and user abort: progress calls on the user-interface thread,
// progress records through which worker threads post requests to the main window,
// the message pump run during long operations, and the Escape polling with its
// two-step abort question. The application installs the drawing and input hooks.
#pragma once

#include <cstdint>

struct SampleInfo;
struct BlockEntry;
struct VPointer;

// Process-wide abort flags.
extern int32_t KeepRunning;
extern int32_t AbortPolling;
extern int32_t AbortAsking;
extern int32_t AbortWarningKind;
extern int32_t AbortNoWarning;
extern int32_t AbortDisplayOnly;
extern int32_t PeakKeepRunning;
// Set while output units play (the play engine owns it); no abort polling then.
extern int32_t PlaybackActive;
// The same flag under the name the real-time effect editors use.
inline int32_t& PlaybackRunning = PlaybackActive;
// Set while an offline effect is being applied (its dialog or its processing); the
// transport's play and record buttons refuse then.
extern int32_t OfflineEffectActive;

// A progress range as displayed.
struct ProgressPart {
    int32_t from;
    int32_t to;
    int32_t on;
};

struct ProgressRecord {
    int64_t start;
    int64_t end;
    int64_t current;
    int64_t offset;
    uint32_t flags;  // 1 passed to the status-bar start; 2 pump at each update; 4 keep the offset
    int32_t textId;
    ProgressPart part;
    uint8_t large;
    uint8_t started;
    uint32_t lastUpdate;
    int32_t posted;
};

// What the application provides; every hook may be left empty.
struct ProgressHooks {
    int (*startStatusProgress)(int32_t textId, int32_t a, int32_t b, int32_t flag) = nullptr;
    void (*setStatusProgress)(int32_t value, const ProgressPart* part) = nullptr;
    void (*clearStatusProgress)() = nullptr;
    // Dispatches the messages the pump lets through; returns 13, 27 or 32 when a
    // key in the progress window stopped it, else 0.
    int (*pumpMessages)() = nullptr;
    bool (*progressWindowOpen)() = nullptr;
    bool (*escapeDown)() = nullptr;          // down now
    bool (*escapePressedSince)() = nullptr;  // pressed since the last query
    bool (*altDown)() = nullptr;
    bool (*isForeground)() = nullptr;
    // The progress window with an abort button over a long operation: shown with
    // a text (its handle, or none) and closed again.
    void* (*openProgressWindow)(const char* text) = nullptr;
    void (*closeProgressWindow)(void* window) = nullptr;
};
ProgressHooks& GetProgressHooks();

// Main-thread progress (ignored on other threads).
void StartProgressForPointer(ProgressPart* part, int32_t from, int32_t to, int32_t textId, int32_t a, int32_t b,
                             int32_t flag);
void StartProgress(int32_t from, int32_t to, int32_t textId, int32_t a, int32_t b);
void SetProgress(int32_t value, int pump);
void ShowPointerProgress(VPointer* vp, BlockEntry* be);
void EndProgress();
void StopProgress();
bool ProgressShown();

// Worker-thread progress.
void ClearProgressRecord(ProgressRecord* r);
void StartProgressRecord(ProgressRecord* r, int64_t start, int64_t end, int32_t textId, uint32_t flags);
void UpdateProgressRecord(ProgressRecord* r, int64_t position);
void EndProgressRecord(ProgressRecord* r);
void FinishProgressRecord(ProgressRecord* r);
// The main window's handling of message 1148 (wParam 1 start, 2 end, 3 update).
void HandleWorkerProgressMessage(uintptr_t wParam, ProgressRecord* r);

int PumpMessages();
// Work that must be done before the pump hands out messages (threads that read the
// project for the caller must have stopped): set by the caller, nullptr for none.
void SetBeforePumpWork(void (*work)());
int IsForegroundProcess();
int EscapePressed();
int IsAltKeyDown();
void PollUserAbort();
void PollUserAbortWarn(VPointer* vp);
// The project-walk test used while a file grows: Escape down now, polling on and
// the program in front clears KeepRunning; returns KeepRunning.
int KeepRunningPoll();

// The background peak thread: samples marked by the operations that create them get
// their peak data computed by a low-priority thread that ends after 4 s without work.
#pragma once

#include <cstdint>

#include "engine/Records.h"
#include "platform/os/threads/Thread.h"

namespace plat::os {
class Event;
}

// Marks a file-based sample (and its wave project, looked up when null) and wakes the
// thread; a sample whose stored peak file is whole and current is left as it is.
void BuildPeaksInBackground(ProjektInfo* pi, SampleInfo* si);
// Creates the wake event and the thread when missing.
void StartPeakThread();
// Bytes done in this pass plus the sizes of every marked sample of open wave projects.
int64_t GetPendingPeakBytes();
// A project is being closed: cuts the thread's work on it short and waits for it
// briefly; 1 when the thread was working on it.
int WaitForPeakProject(ProjektInfo* pi);
// Redraws every open virtual project that plays the wave project.
void RedrawProjectsUsing(ProjektInfo* pi);

// Installs the marking and the closing wait into the engine's hooks (start-up).
void InstallPeakThread();
// Ends a running thread after its current chunk (program end, before the engine goes).
void EndPeakThread();
// The thread's scheduling level: applied to a running thread and kept for the next
// one (the thread ends when idle and starts again with this level).
void SetPeakThreadPriority(plat::os::Priority p);
plat::os::Priority GetPeakThreadPriority();
// Whether a stored peak file may be used: not while the thread still has to compute
// (or is computing) the peaks of an open wave project's track that are kept in that
// file. 1 valid, 0 not.
int CheckPeakFile(SampleInfo* track, const char* peakName, int64_t entries);

// Marks of the thread (pi_State of the wave project).
constexpr uint32_t PS_PEAKSWORKING = 0x8;

// Tests: the wait for the wake event (returns true when woken, false after `ms`
// without a wake-up), so that the idle end needs no real 4 s; nullptr restores it.
using PeakWaitFn = bool (*)(plat::os::Event& wake, uint32_t ms);
void SetPeakThreadWait(PeakWaitFn fn);
// Tests: waits until a thread that has ended by itself is joined; true when none runs.
bool JoinIdlePeakThread();
// Tests: the number of threads started since the program began.
int PeakThreadStarts();
// Tests: the number of samples marked for the thread since the program began.
int PeakTracksQueued();

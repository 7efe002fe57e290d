// The helper threads of an offline render that render tracks side by side. The
// render thread hands a job of a few units to the helpers and takes every unit none
// of them has taken; a job ends when every unit is done. The threads and their
// buffers are made before the render starts, so a block allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/Records.h"
#include "platform/os/system/ProcessorBudget.h"

// Threads that render a bounce's tracks, the render thread counted, at most 8:
// -1 (the default) the value of the environment variable QOR8_BOUNCE_THREADS when
// it is set, else DefaultRenderThreads of the processors now; 1 renders every track on
// the render thread.
extern int32_t BounceRenderThreads;

// The threads a render of `tracks` tracks takes by default, from the figures of the
// processors the process may use: at most those other work leaves free, at most three
// in four of those it may use, at most one (the render thread alone, beside its
// reader, is the faster), at most one more than half the tracks; at least one.
int32_t DefaultRenderThreads(int32_t tracks, const plat::os::ProcessorFigures& figures);

// The processors other work leaves free to this process now (its affinity mask and
// its group's quota, less the processors busy elsewhere); kept for a tenth of a second.
int32_t ProcessorsFreeNow();

// Whether this process runs alone on the processors it may use (only then are its
// threads worth pinning each to a processor of its own).
bool ProcessorsToOurselvesNow();

// The processors the `parts` processes of a mix rendered in parts start on, this
// process's first: from the one it runs on, those other work leaves free first.
std::vector<int32_t> ProcessorsToStartPartsOn(size_t parts);

// Starts the helpers for an offline render of a project with up to `tracks` tracks
// in blocks of up to `blockBytes` bytes per buffer, when more than one thread is
// asked for; false when none run (the render stays on its thread).
bool StartTrackWorkers(int32_t tracks, int32_t blockBytes);
void StopTrackWorkers();
// Threads that take part in a job (the render thread and the helpers); 0 when no
// helpers run.
int32_t TrackWorkerThreads();
// The number of track buffers (TrackWorkerTrackBuffer 0 .. slots - 1).
int32_t TrackWorkerTrackSlots();

// Runs job(context, thread, unit) once for every unit 0 .. units - 1 (below 65536),
// the render thread as thread 0, and returns when every unit is done. The threads take
// the units one at a time in order, each the next one no thread has taken; the render
// thread takes every unit no helper has, so that a helper that wakes late (a busy
// machine) holds up only the units it took. A helper works for the render thread: it
// does not take ListAccess and PlayLock (the caller holds them over the job), and it
// counts clips in its own counters (added to the shared ones after the job).
using TrackWorkerJob = void (*)(void* context, int32_t thread, int32_t unit);
void RunTrackWorkerJob(TrackWorkerJob job, void* context, int32_t units);
// The halves of a job, for a render thread that works on while the helpers start on
// it (helpers must run): StartTrackWorkerJob hands the job to the helpers and
// returns; CloseTrackWorkerJob (optional) keeps the units no helper has taken yet for
// the render thread and returns how many the helpers took (units 0 .. taken - 1; the
// same answer when asked again); FinishTrackWorkerJob does the render thread's share
// and returns when every unit is done. The caller holds ListAccess and PlayLock from
// the start to the finish.
void StartTrackWorkerJob(TrackWorkerJob job, void* context, int32_t units);
int32_t CloseTrackWorkerJob();
void FinishTrackWorkerJob();
// Called by a helper each time it wakes for a job, before it takes a unit (nullptr
// for none): tests hold helpers back with it.
using TrackWorkerWakeHook = void (*)(int32_t thread);
void SetTrackWorkerWakeHook(TrackWorkerWakeHook hook);

// The buffer a track renders into (by its place in the window of tracks, below
// TrackWorkerTrackSlots()), and each thread's object buffer.
uint8_t* TrackWorkerTrackBuffer(int32_t track);
uint8_t* TrackWorkerObjectBuffer(int32_t thread);
// The number of read-ahead buffers, and the buffer of the read ahead in `slot`
// (below TrackWorkerReadSlots()), for a read
// of up to `bytes` bytes; nullptr when there is none or it is too small.
int32_t TrackWorkerReadSlots();
uint8_t* TrackWorkerReadBuffer(int32_t slot, size_t bytes);

// Work a helper does while it waits for the next job (the render thread sets it while
// no job runs, nullptr for none): one piece a call, false when there is none.
using TrackWorkerIdleWork = bool (*)();
void SetTrackWorkerIdleWork(TrackWorkerIdleWork work);

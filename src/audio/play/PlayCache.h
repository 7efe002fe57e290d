// The read-ahead play cache ("RoderAdodo") and its disk thread: the source audio of
// a playing virtual project's objects is read ahead of the play position in large
// unbuffered reads and spread over a pool of 16384-byte segments, from which the
// render engine takes it (ReadFromPlayCache) without touching the disk.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"
#include "platform/os/threads/Thread.h"

constexpr int32_t kCacheSegmentBytes = 16384;

// The bytes of the segment pool for `tracks` cached tracks at `rate` frames a second
// (8 bytes a frame): `cachingSeconds` a track for up to kFullShareTracks tracks; beyond,
// the pool stays that of kFullShareTracks tracks and each track's share shrinks, so
// that the memory of a play no longer grows with its track count (999 tracks at
// 48 kHz: 74 MB, a fifth of a second each).
constexpr int32_t kFullShareTracks = 32;
int64_t PlayCachePoolBytes(int32_t rate, int32_t cachingSeconds, int32_t tracks);

// One segment of the pool: on the free list or on exactly one source sample's list.
struct CacheSegment {
    EngineNode node;
    SampleInfo* cs_Owner;  // the source sample whose data it holds
    int32_t cs_First;      // first frame (inclusive)
    int32_t cs_End;        // end frame (exclusive)
    int32_t cs_UseCount;   // track walks that still need it; negative counts as 0
    int32_t cs_Stamp;      // arrangement position of the last read; INT32_MAX when just filled
    uint8_t* cs_Data;      // its first frame, inside its 16384-byte slice of the segment memory
};

// The cache's counts, for the statistics line, the dialog and tests.
struct PlayCacheStatistics {
    int32_t poolSize = 0, poolCapacity = 0, freeCount = 0, usedCount = 0, keptCount = 0;
    int32_t trackCount = 0, cachedTracks = 0, largestFrame = 0, bytesPerSecond = 0;
    int32_t readCount = 0, fillCount = 0, missCount = 0;
    int32_t span = 0, readChunk = 0, readChunkMax = 0, playPosition = -1;
    bool active = false, noMemory = false, stopPreload = false;
    double prefillMsPerTrack = -1.0, prefillDiskLoad = -1.0;
};

// What the cache asks of the program and of the record cache; each hook may be empty.
struct PlayCacheHooks {
    // An option of the option table (48 no mute during disk overload, 49 low priority).
    int32_t (*optionValue)(int32_t slot) = nullptr;
    // The record cache: one flush of the sample with the most waiting data (1 when it
    // wrote), the number of recorded tracks, the bytes waiting, the flush of every
    // waiting block, and the creation of its list.
    int32_t (*flushLargestRecordCache)(int32_t force) = nullptr;
    int32_t (*recordTrackCount)() = nullptr;
    int64_t (*recordCacheBytes)() = nullptr;
    void (*flushRecordCache)() = nullptr;
    void (*ensureRecordCacheList)() = nullptr;
    // A sample's file is closed or replaced: the record cache lets go of its write handle.
    void (*releaseRecordCacheSample)(SampleInfo* si) = nullptr;
    // The cache project's window is drawn again (the cache overlay changed).
    void (*redrawProject)(ProjektInfo* pi) = nullptr;
    // A test seam run on the disk thread before each file read of the cache.
    void (*beforeDiskRead)() = nullptr;
};
PlayCacheHooks& GetPlayCacheHooks();

// Engine start-up: the memory classes from the machine's physical memory.
void SetDefaultCacheMemory();
// The memory class index chosen by SetDefaultCacheMemory (kept for the dialog).
int32_t GetDefaultCacheMemoryClass();

int CreateDiskThread(ProjektInfo* pi);
// Recorded blocks wait: the disk thread (created when missing, without changing the
// cache project) runs a round. False when it cannot be created.
bool WakeDiskThread();
// True on the disk thread itself.
bool OnDiskThread();
// The disk thread's scheduling level (asked of the system while it runs); the level
// last asked for, Normal before the thread exists.
void SetDiskThreadPriority(plat::os::Priority p);
plat::os::Priority GetDiskThreadPriority();
// Program end: ends the disk thread and frees the pool and the read buffer.
void EndDiskThread();

void StartPlayCache(ProjektInfo* pi, int32_t position, int32_t noPrefill);
void StopPlayCache(ProjektInfo* pi, int32_t noPreload);
void SeekPlayCache(ProjektInfo* pi, int32_t position);
void AdvancePlayCache(ProjektInfo* pi, int32_t position);
void SetTracksPlayPosition(ProjektInfo* pi, int32_t position);
// The render engine's hint before the tracks of a block: follows the position when
// the last one lies 44100 frames or more behind, at or after it, or is unset.
void PlayCacheHint(ProjektInfo* pi, int32_t position);
// values sample values (frames x source channels) of the source from sourceFrame into
// destination in the engine format (16-bit with force16). 1: filled (from the cache,
// or muted after a miss in real-time play); 0: the caller reads the data itself (always
// after a miss while a bounce or offline processing renders).
int ReadFromPlayCache(ProjektInfo* pi, SampleInfo* track, SampleInfo* source, PlayListEntry* o, int32_t sourceFrame,
                      int32_t values, void* destination, int32_t force16);
// Gives an object a private reader of its source (null: none) and hands back the one it
// had, at a moment the read-ahead does not read; false, with nothing changed, while it
// is reading (the caller tries again with a later block).
bool ExchangeObjectReader(PlayListEntry* o, AudioReader* reader, AudioReader** previous);
void AppendPlayCacheStatus(char* text, int capacity);
void PostPlayCacheStatistics();
void ReleaseSampleCache(SampleInfo* si);
void ReleaseAllSampleCaches();
void ReleaseProjectCache(ProjektInfo* pi);
void SuspendPlayCache();
void SetPlayCacheProject(ProjektInfo* pi);
bool IsObjectCacheable(PlayListEntry* o);
// Counts the tracks the cache would hold from position (the dialog's info block too).
int32_t CountPlayCacheTracks(ProjektInfo* pi, int32_t position);
void UpdateReadChunk();
bool PlayCacheRunning();
ProjektInfo* GetPlayCacheProject();
PlayCacheStatistics GetPlayCacheStatistics();
// Measured averages back to unmeasured (-1).
void ResetPlayCacheAverages();
// The dialog's "preload during stop" switch: the next stop starts a new preload.
void RestartStopPreload();
// Waits up to ms for the disk thread to be parked; true when it is (or none exists).
bool WaitDiskThreadIdle(uint32_t ms);
// The thread id of the disk thread, 0 before it exists.
uint32_t GetDiskThreadId();

// The cache content log: its path in the temporary folder, the play cache's part of
// it (position, counts and every segment of every open wave project), and the log
// written with that part and `more` after it (the record cache's lines); true when written.
std::string CacheContentLogPath();
std::string PlayCacheContentText();
bool WriteCacheContentLog(const std::string& more);

// Puts the cache into the render, play-control, notification and engine hooks.
void InstallPlayCacheHooks();

// The record cache: recorded blocks wait in memory until the disk thread writes
// them, gathered per sample into large sector-aligned unbuffered writes, with the
// sample's peak data computed from the data on the way. Everything waiting is
// written before anything else touches the recorded files.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/Lists.h"
#include "engine/Records.h"

struct AudioInUnit;

// One queued block (memory type 22): the header, then `rc_Length` bytes of data.
struct RecordCacheEntry {
    EngineNode node;
    SampleInfo* rc_Target;
    int32_t rc_Length;
    uint32_t rc_Flags;     // 0x1 the data needs the 24-bit write conversion
    int64_t rc_Position;   // byte position in the sample's data
};
inline uint8_t* RecordCacheData(RecordCacheEntry* e) { return reinterpret_cast<uint8_t*>(e + 1); }

constexpr int64_t kRecordCacheDirectLimit = 134217728;  // above this much waiting, blocks are written at once
constexpr int32_t kRecordCacheMemType = 22;

// Tracks being recorded (kept by the record start).
extern std::atomic<int32_t> RecordTrackCount;

// What the record cache needs of the play cache's disk thread, which drains it.
struct RecordCacheHooks {
    // Wakes the disk thread (true), making it when missing: blocks wait. Without it,
    // or when no disk thread can run, the caller of AddToRecordCache writes the runs
    // worth a write itself.
    bool (*wakeDiskThread)() = nullptr;
    // Waits up to `ms` for the disk thread to become idle; true when it is.
    bool (*waitDiskThreadIdle)(uint32_t ms) = nullptr;
    // The play cache's part of the cache content log (its lines, in order).
    std::string (*playCacheContent)() = nullptr;
    // A write failed (on the disk thread, between record blocks): the user-interface
    // thread is asked to stop the recording even when no further block arrives.
    void (*writeFailed)() = nullptr;
};
RecordCacheHooks& GetRecordCacheHooks();

// 1 queued or written; 0 recording must stop (disk full, no memory, write failure).
int AddToRecordCache(AudioInUnit* unit, SampleInfo* si, const void* data, int32_t length, uint32_t positionLow,
                     int32_t positionHigh);
int FlushLargestRecordCache(int force);
int FlushSampleRecordCache(SampleInfo* si, int force);
// Writes everything that waits, then frees the write buffer.
void FlushRecordCache();
void FlushProjectRecordCache(ProjektInfo* pi);
void InitRecordCacheList();
// The record disk percentage over the elapsed milliseconds (main frame's timer).
int32_t PostRecordDiskLoad(int32_t elapsedMs);
// Writes the content of the caches to the cache content log; returns its path.
std::string DumpCacheContent();

// Record start: the totals and a recording sample's counters (written frames and
// peak progress at the recording's start position).
void ResetRecordCacheTotals();
void ResetRecordCacheSample(SampleInfo* si, int64_t writtenFrames, int64_t peakProgress);
// A sample's file is closed or replaced: its unbuffered write handle is closed.
void ReleaseRecordCacheSample(SampleInfo* si);
// The sample's file is closed or replaced while its counters still matter (a running
// recording): only the unbuffered write handle is closed; the next run opens it again.
void CloseRecordCacheWriteHandle(SampleInfo* si);

struct RecordCacheSampleState {
    int64_t waitingBytes = 0;
    int64_t writtenFrames = 0;
    int64_t peakProgress = 0;
    bool writeFailed = false;
    bool known = false;  // the cache writes this sample
};
RecordCacheSampleState GetRecordCacheSampleState(SampleInfo* si);
int64_t RecordCacheWaitingBytes();
int32_t RecordCacheEntryCount();

// Appends the record write-error line for a sample's file to the crash log.
void ReportRecordWriteError(SampleInfo* si, int64_t writeLength, int64_t written);

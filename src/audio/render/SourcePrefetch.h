// Read-ahead of an offline render's source reads on worker threads. An offline
// mixdown reads every track's source block by block in the same order, so the reads
// of one block, each moved on by its own length, are those of the next: the workers
// read them while the render thread works, and the render thread converts straight
// from what they read. The bytes are the file's, whichever thread read them and
// however many workers there are, so the render's result does not change.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// Worker threads of a bounce's read-ahead: -1 (the default) one where other work
// leaves a processor free beside the render thread's; 0 none (every read stays on
// the render thread).
extern int32_t BounceReadThreads;

// Starts the read-ahead for an offline render with the worker count BounceReadThreads
// asks for (none when it comes to 0); StopSourcePrefetch waits for the workers.
void StartSourcePrefetch();
void StopSourcePrefetch();
// The workers of the running read-ahead (0 when none runs).
int32_t SourcePrefetchWorkers();

// The render thread's data read of [position, position + count) of a sample's data
// (as ReadSampleData reads it): the bytes when a worker read them ahead, else
// nullptr (read them then). Either way the read is noted for the next block. The
// bytes stay valid until ReleasePrefetched. *convert: none when the bytes are the
// data, else the sample's reader, whose ConvertRaw turns them (its file's packed
// frames) into the data.
const uint8_t* TakePrefetched(SampleInfo* si, int64_t position, int64_t count, AudioReader** convert);
void ReleasePrefetched();
// A block of the render is done: its reads, each moved on by its length, are read
// ahead for the next one.
void NextPrefetchBlock();

// The read-ahead of a render whose tracks render side by side on the track helpers:
// no worker threads; `slots` buffers hold the next of a block's reads (those of the
// block before, moved on; when there is room for two blocks' reads, those of the
// block after it too), the helpers read them while they wait for a job
// (ReadAheadForHelper, one read a call: false when none waits), the threads of the
// job take them (TakePrefetched from any of them), and a buffer whose bytes are
// converted (ReleasePrefetched) receives the next planned read of the block.
// `tracks`: the project's tracks (room for the reads a block notes).
void StartHelperReadAhead(int32_t slots, int32_t tracks);
void StopHelperReadAhead();
bool ReadAheadForHelper();

// Counts of the running (or last) read-ahead: reads served from it and reads missed;
// `converted`: of those served, the reads of a reader's packed frames.
struct SourcePrefetchCounts {
    int64_t served = 0, missed = 0, converted = 0;
};
SourcePrefetchCounts GetSourcePrefetchCounts();

// Read-ahead of the blocks a reading pointer walks through forward. When such a
// pointer steps onto a block, a worker thread reads the file bytes of the blocks
// after it into spare buffers of a cache page's size while the pointer's owner works
// on the block it holds. When the pointer then claims the next block, the page the
// cache gives it (chosen as always) takes the spare buffer that holds the block's
// bytes, and the read-ahead keeps the page's former memory in exchange: which pages
// the cache holds and in which order it reuses them do not change, only the thread
// that reads the file does.
//
// Bytes read ahead are used only while they are the file's: read from the same open
// file, at the same place and length, with no write made through the program's file
// layer since they were asked for.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// The blocks read ahead of a reading pointer (at most 4): 2 by default; 0 reads each
// block on the thread that claims it. Machines with a single processor read none.
extern int32_t PageReadAheadBlocks;

// The read of `bytes` at `position` of the sample's data into the page memory
// *memory: true when a read-ahead holds exactly these bytes; *memory then is the
// buffer that holds them and the read-ahead keeps the page's former memory.
bool TakeReadAheadBytes(SampleInfo* si, int64_t position, int64_t bytes, uint8_t** memory);

// Asks for the reads of the blocks after `be` (a reading pointer's new block) that
// are on disk and not held by a page.
void ReadAheadAfter(SampleInfo* si, BlockEntry* be);

// Forgets what was read ahead of the sample (its pages are given up; it may close).
void DropReadAheadFor(const SampleInfo* si);

// Waits for the worker, ends it and frees the buffers (the cache frees its pages).
void StopPageReadAhead();

// Counts of the read-ahead since the program started: blocks read ahead and taken
// by a page, and blocks read ahead that no page took.
struct PageReadAheadCounts {
    int64_t taken = 0, unused = 0;
};
PageReadAheadCounts GetPageReadAheadCounts();

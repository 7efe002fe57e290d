// Memory for the large buffers of a long operation (an offline render and the
// writer of its result): a mapping of its own, in the system's small pages, its
// pages made ahead by the threads that will use them.
//
// Large (2 MB) pages are not asked for: on a virtual machine whose host takes back
// the memory its guest frees, the first touch of a fresh 2 MB page cost 5-10 ms (the
// host makes each of its small pages, and the guest may compact memory first), while
// a 4 KB page cost a fault of about 2 us, and a block touches only the pages it uses.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat::os {

class MemoryBlock {
public:
    MemoryBlock() = default;
    ~MemoryBlock() { Release(); }
    MemoryBlock(const MemoryBlock&) = delete;
    MemoryBlock& operator=(const MemoryBlock&) = delete;

    // At least `bytes` bytes (whole pages); a block as large or larger is kept as it
    // is, with its contents. The pages are not touched here. False (and no block) when
    // the system has no memory for it.
    bool Reserve(size_t bytes);
    // At least `bytes` bytes (whole large pages) for a block that is used whole and for
    // long, all its pages made now, in large (2 MB) pages where the system gives them.
    // On a virtual machine that shadows its guest's page tables, the first touch of
    // each small page from the program costs a trip to the host (about 3-30 us here,
    // 0.5 s for 180 MB) even when the system made the page before; a large page costs
    // one. A block as large or larger is kept as it is. False (and no block) without
    // memory.
    bool ReserveLarge(size_t bytes);
    // Makes the pages of one share of the block present (contents stay as they are),
    // so that their faults fall on the calling thread instead of the first thread that
    // writes there: the block is cut into `shares` stretches, and the `share`-th is
    // made, a page at a time (several threads make theirs side by side, and a thread
    // that maps memory meanwhile is not held up). Any thread may call it while others
    // use the block.
    void Populate(size_t share = 0, size_t shares = 1) const;
    void Release();
    uint8_t* data() const { return base_; }
    size_t size() const { return bytes_; }

private:
    uint8_t* base_ = nullptr;
    size_t bytes_ = 0;
};

// Grows the process heap now by at least `bytes` (untouched, so not resident until
// used), so that the start-up and a project's records take their memory from the
// heap's top without a system call each. It moves the allocator's mapping and trim
// thresholds: the caller sets its own afterwards (a trim threshold above `bytes`
// keeps the growth). Nothing happens where the allocator cannot do it.
void GrowHeap(size_t bytes);

// Makes the pages of a large block of the heap (many records taken at once, each to be
// written soon) present in one call: on a virtual machine the first touch of each page
// costs a fault in the guest and work in its host, and one call for all of them costs
// about half of what page-by-page faults do; the whole 2 MB spans inside are made as
// large pages where the system has them (a few faults instead of 512 each). The
// contents stay as they are. Blocks below 8 MB are left alone; nothing happens
// where the system cannot do it.
void PrepareBulkBlock(void* block, size_t bytes);

// The heap's top pad (what the allocator adds to each growth of the heap), kept so
// that a LargeHeapGrowth can set it back. Nothing happens where the allocator has none.
void SetHeapTopPad(size_t bytes);

// While one lives, the heap grows `step` bytes at a time and AdviseHeapGrowth() asks
// for large (2 MB) pages over what it grew by since the last call: an operation that
// makes a great many small records (an edit list of a million objects and its first
// undo copy) then pays a fault a large page instead of one each 4 KB page (on a
// virtual machine that shadows its guest's page tables, each costs a trip to the
// host). The advice covers only whole 2 MB spans the records have not touched yet;
// contents are never changed. Afterwards the top pad is set back. Nothing happens
// where the allocator or the system cannot do it.
class LargeHeapGrowth {
public:
    explicit LargeHeapGrowth(size_t step);
    ~LargeHeapGrowth();
    LargeHeapGrowth(const LargeHeapGrowth&) = delete;
    LargeHeapGrowth& operator=(const LargeHeapGrowth&) = delete;
};
// Cheap when no LargeHeapGrowth lives (one load); call it between record allocations.
void AdviseHeapGrowth();

}  // namespace plat::os

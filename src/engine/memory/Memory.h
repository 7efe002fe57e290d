// The categorised engine allocator: every engine block names a memory category
// (0 to 44) and repeats its size when freed, so per-category totals are known.
#pragma once

#include <cstdint>

constexpr int kMemTypeCount = 45;

// A block of `size` bytes from the heap, counted in `memType`; zero-filled for
// the zero-filled categories. Null (with a report) for a size of 0 or below or
// when the heap is exhausted.
void* MyGlobalAlloc(int64_t size, int memType);
// Returns a block; size and category must be those of the allocation.
void MyGlobalFree(void* block, int64_t size, int memType);

// Typed helpers.
template <class T>
T* AllocRecord(int memType) {
    return static_cast<T*>(MyGlobalAlloc(static_cast<int64_t>(sizeof(T)), memType));
}
template <class T>
void FreeRecord(T* rec, int memType) {
    MyGlobalFree(rec, static_cast<int64_t>(sizeof(T)), memType);
}

// The byte total of a category (0 for a bad category).
int64_t GetMemTypeTotal(int memType);
bool IsZeroFilledMemType(int memType);

// Testing hook: the next `count` heap allocations fail as if memory were exhausted.
void SimulateAllocationFailures(int count);
// Testing hook: how many blocks MyGlobalAlloc has been asked for since start-up.
int64_t GetAllocationCount();

#include "platform/os/system/MemoryBlock.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace plat::os {

namespace {
size_t PageBytes() {
    static const size_t bytes = [] {
        const long n = ::sysconf(_SC_PAGESIZE);
        return n > 0 ? static_cast<size_t>(n) : size_t{4096};
    }();
    return bytes;
}
}  // namespace

bool MemoryBlock::Reserve(size_t bytes) {
    if (bytes <= bytes_) return true;
    Release();
    const size_t page = PageBytes();
    const size_t size = (bytes + page - 1) & ~(page - 1);
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    base_ = static_cast<uint8_t*>(p);
    bytes_ = size;
    return true;
}

bool MemoryBlock::ReserveLarge(size_t bytes) {
    if (bytes <= bytes_) return true;
    Release();
    constexpr size_t kLarge = size_t{2} << 20;
    const size_t size = (bytes + kLarge - 1) & ~(kLarge - 1);
    // A mapping one large page longer, cut to a large page's boundary at both ends.
    void* p = mmap(nullptr, size + kLarge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    const uintptr_t start = reinterpret_cast<uintptr_t>(p);
    const uintptr_t aligned = (start + kLarge - 1) & ~(kLarge - 1);
    if (aligned > start) munmap(p, aligned - start);
    if (const size_t tail = start + size + kLarge - (aligned + size)) munmap(reinterpret_cast<void*>(aligned + size), tail);
    base_ = reinterpret_cast<uint8_t*>(aligned);
    bytes_ = size;
#if defined(__linux__)
#if !defined(MADV_POPULATE_WRITE)
#define MADV_POPULATE_WRITE 23
#endif
    // Either advice may be refused (no large pages, an older kernel): the pages are
    // then small, or made a page at a time here.
    ::madvise(base_, bytes_, MADV_HUGEPAGE);
    if (::madvise(base_, bytes_, MADV_POPULATE_WRITE) != 0) Populate();
#else
    Populate();
#endif
    return true;
}

void MemoryBlock::Populate(size_t share, size_t shares) const {
    if (!base_ || shares == 0 || share >= shares) return;
    const size_t page = PageBytes();
    const size_t pages = bytes_ / page;
    const size_t from = pages * share / shares, to = pages * (share + 1) / shares;
    // A write fault on each page makes it (the system's populate would hold the
    // process's mapping lock over the whole stretch, and a thread starting meanwhile
    // would wait). Adding zero keeps the contents as they are, whoever writes there.
    for (size_t k = from; k < to; ++k) __atomic_fetch_add(base_ + k * page, static_cast<uint8_t>(0), __ATOMIC_RELAXED);
}

void MemoryBlock::Release() {
    if (base_) munmap(base_, bytes_);
    base_ = nullptr;
    bytes_ = 0;
}

void GrowHeap(size_t bytes) {
#if defined(__GLIBC__)
    // One block as large as the growth comes from the heap's top (not from a mapping
    // of its own) and, freed, stays there as free space (no trim gives it back).
    if (::mallopt(M_MMAP_THRESHOLD, static_cast<int>(std::min<size_t>(bytes + (1 << 20), 1u << 30))) != 1 ||
        ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(std::min<size_t>(2 * bytes + (1 << 20), 1u << 30))) != 1)
        return;
    void* volatile block = std::malloc(bytes);  // volatile: the pair is not optimised away
    std::free(block);
#else
    (void)bytes;
#endif
}

void PrepareBulkBlock(void* block, size_t bytes) {
#if defined(__linux__)
    const uintptr_t page = PageBytes();
    if (!block || bytes < (size_t{8} << 20)) return;
    // Only the whole pages inside the block: its edges share pages with the heap's
    // other blocks (their contents stay as they are all the same).
    const uintptr_t from = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(page - 1);
    if (to <= from) return;
#if !defined(MADV_POPULATE_WRITE)
#define MADV_POPULATE_WRITE 23
#endif
    // The whole 2 MB spans inside are asked for as large pages first: made in one go,
    // they cost a few faults where 4 KB pages cost one each (432 MB of object records:
    // about 0.1 s against 2.6 s on this kind of host). Where large pages are not to
    // be had the advice is refused or ignored and small pages are made as before.
    constexpr uintptr_t kLarge = uintptr_t{2} << 20;
    const uintptr_t largeFrom = (from + kLarge - 1) & ~(kLarge - 1);
    const uintptr_t largeTo = to & ~(kLarge - 1);
    if (largeTo > largeFrom) ::madvise(reinterpret_cast<void*>(largeFrom), largeTo - largeFrom, MADV_HUGEPAGE);
    // Older kernels refuse the advice (EINVAL): the pages are then made by the first
    // writes, as without this call.
    ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)block;
    (void)bytes;
#endif
}

namespace {
constexpr size_t kDefaultTopPad = 128 * 1024;  // the allocator's own until set
std::atomic<size_t> g_topPad{kDefaultTopPad};
std::atomic<int> g_heapGrowths{0};
std::atomic<uintptr_t> g_advisedTo{0};
}  // namespace

void SetHeapTopPad(size_t bytes) {
    g_topPad.store(bytes);
#if defined(__GLIBC__)
    if (g_heapGrowths.load() == 0) ::mallopt(M_TOP_PAD, static_cast<int>(std::min<size_t>(bytes, 1u << 30)));
#endif
}

LargeHeapGrowth::LargeHeapGrowth(size_t step) {
#if defined(__GLIBC__) && defined(__linux__)
    if (g_heapGrowths.fetch_add(1) != 0) return;
    ::mallopt(M_TOP_PAD, static_cast<int>(std::min<size_t>(step, 1u << 30)));
    g_advisedTo.store(reinterpret_cast<uintptr_t>(::sbrk(0)));
#else
    (void)step;
#endif
}

LargeHeapGrowth::~LargeHeapGrowth() {
#if defined(__GLIBC__) && defined(__linux__)
    if (g_heapGrowths.fetch_sub(1) != 1) return;
    AdviseHeapGrowth();
    ::mallopt(M_TOP_PAD, static_cast<int>(std::min<size_t>(g_topPad.load(), 1u << 30)));
#endif
}

void AdviseHeapGrowth() {
#if defined(__GLIBC__) && defined(__linux__)
    if (g_heapGrowths.load(std::memory_order_relaxed) == 0) return;
    constexpr uintptr_t kLarge = uintptr_t{2} << 20;
    const uintptr_t end = reinterpret_cast<uintptr_t>(::sbrk(0));  // the break as known, no system call
    const uintptr_t from = g_advisedTo.load(std::memory_order_relaxed);
    // The span the last growth began in has been written: large pages from the next.
    const uintptr_t largeFrom = (from + kLarge - 1) & ~(kLarge - 1);
    const uintptr_t largeTo = end & ~(kLarge - 1);
    if (end == from || end == static_cast<uintptr_t>(-1)) return;
    g_advisedTo.store(end, std::memory_order_relaxed);
    if (largeTo > largeFrom) ::madvise(reinterpret_cast<void*>(largeFrom), largeTo - largeFrom, MADV_HUGEPAGE);
#endif
}

}  // namespace plat::os

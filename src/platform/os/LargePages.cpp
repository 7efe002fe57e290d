#include "platform/os/LargePages.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

namespace plat::os {

namespace {
constexpr size_t kLargePage = LargePageBlock::kPageBytes;
// The heap's part before its first 2 MB page, kept unused. Volatile: the block is never
// read, and without it the compiler drops the store and then the allocation itself.
void* volatile g_heapFront = nullptr;
}

bool LargePageBlock::Reserve(size_t bytes) {
    if (bytes <= bytes_) return true;
    Release();
    const size_t size = (bytes + kLargePage - 1) & ~(kLargePage - 1);
    // The block starts on a 2 MB boundary, so that its pages can be large ones: a
    // page more is mapped and what lies before the boundary and after the block is
    // given back.
    void* p = mmap(nullptr, size + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    const uintptr_t start = (at + kLargePage - 1) & ~(uintptr_t{kLargePage} - 1);
    if (start > at) munmap(p, start - at);
    if (const size_t after = kLargePage - (start - at)) munmap(reinterpret_cast<void*>(start + size), after);
    madvise(reinterpret_cast<void*>(start), size, MADV_HUGEPAGE);
    base_ = reinterpret_cast<uint8_t*>(start);
    bytes_ = size;
    return true;
}

void LargePageBlock::Populate(size_t share, size_t shares) const {
    if (!base_ || shares == 0) return;
    // A write fault on each 2 MB page makes it, as the system's populate would, but
    // under the lock of this mapping alone: the populate holds the process's mapping
    // lock while it zeroes a page (on some virtual machines for milliseconds), and
    // every thread that maps memory meanwhile (a thread starting, the heap growing)
    // waits. Adding zero keeps the contents as they are, whoever writes there.
    for (size_t at = share * kLargePage; at < bytes_; at += shares * kLargePage)
        __atomic_fetch_add(base_ + at, static_cast<uint8_t>(0), __ATOMIC_RELAXED);
}

void LargePageBlock::Release() {
    if (base_) munmap(base_, bytes_);
    base_ = nullptr;
    bytes_ = 0;
}

void GrowHeapInLargePages(size_t bytes) {
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
    const uintptr_t from = reinterpret_cast<uintptr_t>(::sbrk(0));
    if (from == static_cast<uintptr_t>(-1)) return;
    const uintptr_t align = uintptr_t{kLargePage} - 1;
    const uintptr_t to = (from + bytes + align) & ~align;
    // One block as large as the growth comes from the heap's top (not from a mapping
    // of its own) and, freed, stays there as free space (no trim gives it back).
    if (::mallopt(M_MMAP_THRESHOLD, 32 << 20) != 1 || ::mallopt(M_TRIM_THRESHOLD, 64 << 20) != 1) return;
    void* volatile block = std::malloc(to - from);  // volatile: the pair is not optimised away
    std::free(block);
    const uintptr_t end = reinterpret_cast<uintptr_t>(::sbrk(0));
    if (end <= to) return;
    const uintptr_t first = (from + align) & ~align;
    madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    // The free top now starts below the first 2 MB boundary: what lies before the
    // boundary would be small pages. A block up to the boundary is kept (never
    // touched, so never resident), and the heap's next blocks start there.
    const uintptr_t top = end - ::mallinfo2().keepcost;
    if (top < first && first - top > 64) g_heapFront = std::malloc(first - top - sizeof(size_t));
#else
    (void)bytes;
#endif
}

}  // namespace plat::os

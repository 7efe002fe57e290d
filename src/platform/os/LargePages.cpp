#include "platform/os/LargePages.h"

#include <sys/mman.h>

namespace plat::os {

namespace {
constexpr size_t kLargePage = LargePageBlock::kPageBytes;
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
#ifdef MADV_POPULATE_WRITE
    if (!base_ || shares == 0) return;
    for (size_t at = share * kLargePage; at < bytes_; at += shares * kLargePage)
        madvise(base_ + at, kLargePage, MADV_POPULATE_WRITE);
#else
    (void)share;
    (void)shares;
#endif
}

void LargePageBlock::Release() {
    if (base_) munmap(base_, bytes_);
    base_ = nullptr;
    bytes_ = 0;
}

}  // namespace plat::os

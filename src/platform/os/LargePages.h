// Memory for the large buffers of a long operation (an offline render and the
// writer of its result), taken in 2 MB pages where the system gives them. The first
// touch of a fresh 4 KB page costs a fault each (on some virtual machines several
// microseconds apiece); a 2 MB page is one fault for all of it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat::os {

class LargePageBlock {
public:
    LargePageBlock() = default;
    ~LargePageBlock() { Release(); }
    LargePageBlock(const LargePageBlock&) = delete;
    LargePageBlock& operator=(const LargePageBlock&) = delete;

    // At least `bytes` bytes (a whole number of 2 MB pages); a block as large or
    // larger is kept as it is, with its contents. The pages are not touched here.
    // False (and no block) when the system has no memory for it.
    bool Reserve(size_t bytes);
    // Makes the block's pages present (contents stay as they are), so that the cost of
    // fresh pages (zeroing, and on a virtual machine the host's own faults,
    // milliseconds for a 2 MB page) falls on the calling thread instead of the first
    // thread that writes there; a fault on each 2 MB page makes it, without holding up
    // the threads that map memory meanwhile. Any thread may call it while others use
    // the block. Where the system gives no large pages, only the first small page of
    // each 2 MB is made. `share` of `shares`: only every shares-th 2 MB page from the
    // share-th on, so that several threads make the pages side by side.
    void Populate(size_t share = 0, size_t shares = 1) const;
    static constexpr size_t kPageBytes = size_t{2} << 20;
    void Release();
    uint8_t* data() const { return base_; }
    size_t size() const { return bytes_; }

private:
    uint8_t* base_ = nullptr;
    size_t bytes_ = 0;
};

// Grows the process heap now by at least `bytes`, to a 2 MB boundary, and asks for
// large pages there: the small records a project is made of (thousands for a few
// hundred tracks) then fault a 2 MB page at a time instead of a 4 KB one. The pages
// are not touched here. It moves the allocator's mapping and trim thresholds: the
// caller sets its own afterwards (a trim threshold above `bytes` keeps the growth).
// Nothing happens where the allocator or the system cannot do it.
void GrowHeapInLargePages(size_t bytes);

}  // namespace plat::os

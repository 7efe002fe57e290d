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
    void Release();
    uint8_t* data() const { return base_; }
    size_t size() const { return bytes_; }

private:
    uint8_t* base_ = nullptr;
    size_t bytes_ = 0;
};

}  // namespace plat::os

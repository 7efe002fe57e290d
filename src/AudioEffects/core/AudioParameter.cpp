// Effect parameters and parameter buffers.
#include "AudioEffects/core/AudioParameter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Keeps an effect parameter's identity and, for buffer parameters, two heap blocks: the live data
// and an optional default. Both are byteSize bytes long, and the buffer owns them until
// ReleaseBlocks. Write and Read clip to that size, Resize replaces both blocks, and ResetToDefault
// copies the default back over the live data. A null name becomes an empty string.
CAudioParameter::CAudioParameter(const char* n, int32_t id, int32_t eid, uint32_t f)
    : name(n ? n : ""), parameterId(id), effectId(eid), flags(f) {}

int32_t CAudioParameter::Unlock() {
    if (useCount > 0) --useCount;
    return useCount;
}

namespace {
uint8_t* ZeroBlock(int32_t bytes) {
    return bytes > 0 ? static_cast<uint8_t*>(std::calloc(static_cast<size_t>(bytes), 1)) : nullptr;
}
}  // namespace

CAudioParameterBuffer::CAudioParameterBuffer(const char* n, int32_t id, int32_t eid, int32_t count, int32_t elemSize,
                                             const void* initial, uint32_t f)
    : CAudioParameter(n, id, eid, f) {
    // The product is checked in 64 bits: 600000000 elements of 4 bytes make 2400000000, beyond
    // int32_t, and leave the buffer empty.
    if (count <= 0 || elemSize <= 0 || static_cast<int64_t>(count) * elemSize > 0x7FFFFFFF) return;
    byteSize = count * elemSize;
    elementSize = elemSize;
    // Zero-filled blocks come zero from the allocator: initial values that are all
    // zero are not copied (a fresh block's pages then stay untouched until used).
    const auto* init = static_cast<const uint8_t*>(initial);
    const bool zeros = !init || std::all_of(init, init + byteSize, [](uint8_t b) { return b == 0; });
    if (initial) {
        defaultData = ZeroBlock(byteSize);
        if (defaultData && !zeros) std::memcpy(defaultData, initial, static_cast<size_t>(byteSize));
    }
    data = ZeroBlock(byteSize);
    if (data && defaultData && !zeros) std::memcpy(data, defaultData, static_cast<size_t>(byteSize));
}

CAudioParameterBuffer::~CAudioParameterBuffer() { ReleaseBlocks(); }

// Leaves byteSize as it is, so a caller that keeps the object must set it to match.
void CAudioParameterBuffer::ReleaseBlocks() {
    std::free(data);
    std::free(defaultData);
    data = nullptr;
    defaultData = nullptr;
}

float CAudioParameterBuffer::GetFloat(int32_t index) const {
    if (!data || elementSize != 4 || !IsValidIndex(index)) return 0.0f;
    float v;
    std::memcpy(&v, data + static_cast<size_t>(index) * 4, 4);
    return v;
}

// `length` counts bytes and `unit` is the bytes per offset step. In a 16-byte buffer, offset 3
// with unit 4 starts at byte 12, so of 8 bytes 4 are written and 4 is answered.
int32_t CAudioParameterBuffer::Write(const void* src, int32_t length, int32_t elementOffset, int32_t unit,
                                     bool resize) {
    if (!src || length <= 0) return 0;
    int64_t offset = static_cast<int64_t>(std::max(0, elementOffset)) * unit;
    if (resize && length != byteSize) {
        // The new block is had before the old ones go, so a failed allocation
        // leaves the buffer as it was.
        uint8_t* fresh = ZeroBlock(length);
        if (!fresh) return 0;
        // The default goes too, since its size would no longer match; `src` must not point into
        // either block.
        ReleaseBlocks();
        data = fresh;
        byteSize = length;
        if (elementSize <= 0) elementSize = 1;
        offset = 0;
    }
    if (!data || offset < 0 || offset >= byteSize) return 0;
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(length, byteSize - offset));
    std::memcpy(data + offset, src, static_cast<size_t>(n));
    return n;
}

int32_t CAudioParameterBuffer::Read(void* dst, int32_t length, int32_t elementOffset, int32_t unit) const {
    // Unlike in Write, a negative offset is refused here and not taken as 0.
    if (!data || !dst || length <= 0 || elementOffset < 0) return 0;
    const int64_t offset = static_cast<int64_t>(elementOffset) * unit;
    if (offset < 0 || offset >= byteSize) return 0;
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(length, byteSize - offset));
    std::memcpy(dst, data + offset, static_cast<size_t>(n));
    return n;
}

int32_t CAudioParameterBuffer::Resize(int32_t change) {
    if (change == 0) return byteSize;
    const int64_t newSize = static_cast<int64_t>(byteSize) + change;
    // `change` is a difference in bytes. Shrinking to nothing empties the buffer, while a size
    // beyond int32_t leaves it as it was.
    if (newSize <= 0 || newSize > 0x7FFFFFFF) {
        if (newSize <= 0) {
            ReleaseBlocks();
            byteSize = 0;
        }
        return byteSize;
    }
    const int32_t ns = static_cast<int32_t>(newSize);
    uint8_t* fresh = ZeroBlock(ns);
    if (!fresh) {
        ReleaseBlocks();
        byteSize = 0;
        elementSize = 0;
        return 0;
    }
    const size_t keep = static_cast<size_t>(std::min(ns, byteSize));
    if (data) std::memcpy(fresh, data, keep);
    uint8_t* freshDefault = nullptr;
    if (defaultData) {
        // Without memory for it the default is dropped and the live data survives.
        freshDefault = ZeroBlock(ns);
        if (freshDefault) std::memcpy(freshDefault, defaultData, keep);
    }
    ReleaseBlocks();
    data = fresh;
    defaultData = freshDefault;
    byteSize = ns;
    return byteSize;
}

int32_t CAudioParameterBuffer::SetDefaultData(const void* src, int32_t length) {
    if (!src || length <= 0) return 0;
    if (!defaultData) defaultData = ZeroBlock(byteSize);
    if (!defaultData) return 0;
    // Clears what an earlier, longer default left, so bytes past `length` are 0.
    std::memset(defaultData, 0, static_cast<size_t>(byteSize));
    const int32_t n = std::min(byteSize, length);
    std::memcpy(defaultData, src, static_cast<size_t>(n));
    return n;
}

int32_t CAudioParameterBuffer::ResetToDefault() {
    if (!data) return 0;
    // The answer tells the source: byteSize for a copied default, 0 when the data was zeroed
    // instead.
    if (defaultData) {
        std::memcpy(data, defaultData, static_cast<size_t>(byteSize));
        return byteSize;
    }
    std::memset(data, 0, static_cast<size_t>(byteSize));
    return 0;
}

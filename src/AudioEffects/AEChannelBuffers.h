// CAEChannelBuffers: up to 32 channels of one block handed to an effect, each
// slot either pointing at the caller's memory or at scratch memory the set owns.
// This holds the part the base processing uses; speaker setups and channel-group
// layouts are added with the multichannel effects.
#pragma once

#include <cstdint>

constexpr int kMaxChannelBuffers = 32;

struct CAEChannelBuffers {
    uint8_t* channel[kMaxChannelBuffers];
    int32_t count;
    int32_t length;  // common length in bytes of every set channel
    int32_t offset;  // bytes by which all pointers are advanced
    struct Scratch {
        uint8_t* block;
        int32_t size;
    } scratch[kMaxChannelBuffers];

    void Init();
    void Reset();
    // Sets a slot to `data` (or, for null, to cleared scratch memory of `bytes`);
    // refused for a used slot or a length other than the common one.
    bool AddChannel(int32_t slot, void* data, int32_t bytes);
    uint8_t* GetChannel(int32_t slot, int32_t minimumBytes) const;
    int32_t GetCount() const { return count; }
    void ZeroAll(int32_t bytes);
    bool Advance(int32_t bytes);
    bool Rewind();
    void FreeScratch();
};

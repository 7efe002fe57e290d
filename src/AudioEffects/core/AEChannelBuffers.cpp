// The multichannel buffer set of one block.
#include "AudioEffects/core/AEChannelBuffers.h"

#include <algorithm>
#include <cstring>

#include "AudioEffects/chains/EffectChains.h"
#include "engine/memory/Memory.h"

namespace {
// Keeps the channels of one block as byte pointers in fixed slots, each leading to caller memory
// or to a scratch block that is allocated on first need and kept across Reset. The struct has
// neither constructor nor destructor, so Init comes before any other call and FreeScratch before
// the set is dropped. AddChannel fills the slots and fixes the common length, while Advance and
// Rewind shift the set pointers together.
constexpr int kScratchMemType = 27;
}

// For raw memory: scratch pointers are overwritten without being freed, so a set that was in use
// needs FreeScratch first.
void CAEChannelBuffers::Init() {
    for (auto& s : scratch) s = {nullptr, 0};
    speakerSetup = nullptr;
    layout = ChannelGroupLayout{};
    Reset();
}

void CAEChannelBuffers::Reset() {
    for (auto& c : channel) c = nullptr;
    count = 0;
    length = 0;
    offset = 0;
}

bool CAEChannelBuffers::AddChannel(int32_t slot, void* data, int32_t bytes) {
    if (slot < 0 || slot >= kMaxChannelBuffers || channel[slot]) return false;
    auto* p = static_cast<uint8_t*>(data);
    if (!p) {
        Scratch& s = scratch[slot];
        // Scratch only grows. With 4096 bytes held, a request for 1024 allocates nothing and
        // clears the full 4096.
        if (s.size < bytes) {
            if (s.block) MyGlobalFree(s.block, s.size, kScratchMemType);
            s.block = bytes > 0 ? static_cast<uint8_t*>(MyGlobalAlloc(bytes, kScratchMemType)) : nullptr;
            s.size = s.block ? bytes : 0;
        }
        if (!s.block || s.size < bytes) return false;
        std::memset(s.block, 0, static_cast<size_t>(s.size));
        p = s.block;
    }
    // The first channel after a Reset sets the common length. A later mismatch leaves the slot
    // empty, though its scratch block stays for reuse.
    if (length == 0) length = bytes;
    if (length != bytes) return false;
    channel[slot] = p;
    ++count;
    return true;
}

uint8_t* CAEChannelBuffers::GetChannel(int32_t slot, int32_t minimumBytes) const {
    if (slot < 0 || slot >= kMaxChannelBuffers) return nullptr;
    uint8_t* p = channel[slot];
    if (!p || minimumBytes <= 0) return p;
    // Scratch may be longer than the common length, so its own size counts: with 4096 bytes of
    // scratch and a length of 1024, a request for 2048 succeeds. Caller memory, or a pointer moved
    // by Advance, is bounded by the length.
    const int32_t avail = (scratch[slot].block && p == scratch[slot].block) ? scratch[slot].size : length;
    return avail >= minimumBytes ? p : nullptr;
}

void CAEChannelBuffers::ZeroAll(int32_t bytes) {
    const int32_t n = std::min(bytes, length);
    if (n <= 0) return;
    for (auto* c : channel)
        if (c) std::memset(c, 0, static_cast<size_t>(n));
}

bool CAEChannelBuffers::Advance(int32_t bytes) {
    // One step at a time: from length 1024, Advance(256) leaves 768. A repeated 256 moves nothing
    // and returns true; 512 returns false until Rewind.
    if (offset == 0) {
        for (auto& c : channel)
            if (c) c += bytes;
        offset = bytes;
        length -= bytes;
    }
    return offset == bytes;
}

bool CAEChannelBuffers::Rewind() {
    if (offset > 0) {
        for (auto& c : channel)
            if (c) c -= offset;
        length += offset;
        offset = 0;
    }
    return true;
}

void CAEChannelBuffers::FreeScratch() {
    for (auto& s : scratch) {
        if (s.block && s.size > 0) MyGlobalFree(s.block, s.size, kScratchMemType);
        s = {nullptr, 0};
    }
}

void CAEChannelBuffers::ZeroChannel(int32_t slot) {
    if (slot < 0 || slot >= kMaxChannelBuffers || !channel[slot]) return;
    const Scratch& s = scratch[slot];
    if (s.block && channel[slot] == s.block) {
        std::memset(s.block, 0, static_cast<size_t>(s.size));
    } else if (length > 0) {
        std::memset(channel[slot], 0, static_cast<size_t>(length));
    }
}

bool CAEChannelBuffers::GetSpeakerInfo(uint32_t out[kMaxChannelBuffers]) const {
    if (!out) return false;
    if (!speakerSetup) {
        out[0] = 0;
        return false;
    }
    const int32_t n = std::clamp(speakerSetup->count, 0, kMaxChannelBuffers);
    for (int32_t i = 0; i < n; ++i) out[i] = speakerSetup->info[i];
    return true;
}

void CAEChannelBuffers::SetSoloFromTrack(SampleInfo* track) {
    layout = ChannelGroupLayout{};
    if (!track) return;
    const int32_t n = std::min(GetTrackChannelRecordCount(track), kMaxChannelBuffers);
    for (int32_t i = 0; i < n; ++i)
        if (GetTrackChannelRecordFlags(track, i) & 0x4) layout.entries[i].flags |= kGroupSolo;
}

bool CAEChannelBuffers::MergeSoloFlags(ChannelGroupLayout* target) const {
    if (!target) return false;
    bool changed = false;
    const int32_t n = std::min(target->count, kMaxChannelBuffers);
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t want = layout.entries[i].flags & kGroupSolo;
        if ((target->entries[i].flags & kGroupSolo) != want) {
            // Replaces just the solo bit; the target's other flags stay.
            target->entries[i].flags = (target->entries[i].flags & ~kGroupSolo) | want;
            changed = true;
        }
    }
    return changed;
}

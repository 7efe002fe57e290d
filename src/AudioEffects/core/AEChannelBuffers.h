// CAEChannelBuffers: up to 32 channels of one block handed to an effect, each
// slot either pointing at the caller's memory or at scratch memory the set owns,
// with the speaker words of the channels and the channel-group layout (per-channel
// group, solo and bypass flags and levels) shared with the channel grouper.
#pragma once

#include <cstdint>

#include "engine/signal/ChannelGroups.h"

struct SampleInfo;

// The speaker information words of a surround setup, one per speaker: low byte the
// signed x position in hundredths, second byte the signed y position in
// hundredths, bit 24 the low-frequency speaker.
struct SpeakerInfoTable {
    int32_t count;  // speakers in use, 0..32
    uint32_t info[kMaxChannelBuffers];
};
constexpr uint32_t kSpeakerLowFrequency = 0x1000000;

struct CAEChannelBuffers {
    uint8_t* channel[kMaxChannelBuffers];
    int32_t count;
    int32_t length;  // common length in bytes of every set channel
    int32_t offset;  // bytes by which all pointers are advanced
    struct Scratch {
        uint8_t* block;
        int32_t size;
    } scratch[kMaxChannelBuffers];
    const SpeakerInfoTable* speakerSetup;  // the speakers the slots stand for, or none
    ChannelGroupLayout layout;

    void Init();
    void Reset();
    // Sets a slot to `data` (or, for null, to cleared scratch memory of `bytes`);
    // refused for a used slot or a length other than the common one.
    bool AddChannel(int32_t slot, void* data, int32_t bytes);
    uint8_t* GetChannel(int32_t slot, int32_t minimumBytes) const;
    int32_t GetCount() const { return count; }
    // Clears a slot's memory (its whole scratch block when it owns one).
    void ZeroChannel(int32_t slot);
    void ZeroAll(int32_t bytes);
    bool Advance(int32_t bytes);
    bool Rewind();
    void FreeScratch();
    // Copies the speaker words of the first min(count, 32) speakers into out;
    // false without speaker setup (only out[0] is cleared then).
    bool GetSpeakerInfo(uint32_t out[kMaxChannelBuffers]) const;
    // The layout cleared, then solo (2) on entry i for each of the track's channel
    // records in order whose solo flag (4) is set.
    void SetSoloFromTrack(SampleInfo* track);
    // Copies the solo flags of the layout into the target's first entries; true
    // when a target flag changed.
    bool MergeSoloFlags(ChannelGroupLayout* target) const;
};

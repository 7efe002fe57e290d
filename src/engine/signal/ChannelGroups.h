// The channel-group layout of a multi-channel signal: per channel its flags
// (selected, solo, bypass), the group it belongs to and its last level. Effects
// that run once per channel share it with their editors' surround strip, and a
// track with further channels keeps one as its surround channel table, whose
// group values link channels that are edited together.
#pragma once

#include <cstdint>

constexpr int kMaxChannelBuffers = 32;

// ChannelGroupEntry flags.
constexpr uint32_t kGroupSelected = 0x1, kGroupSolo = 0x2, kGroupBypass = 0x4;

struct ChannelGroupEntry {
    uint32_t flags;
    int32_t group;  // the index of the first channel of the channel's group
    float level;    // the last output peak of the channel
};

struct ChannelGroupLayout {
    int32_t count;  // channels described (at most 32 are looked at)
    int32_t mode;   // bit 0: the group mode of the editor's sub-form
    ChannelGroupEntry entries[kMaxChannelBuffers];
};

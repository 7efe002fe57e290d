// The channels of a wave project as the offline restoration reads them: one
// interleaved stereo sample, two one-channel samples, or one mono sample.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Records.h"

struct ProjectChannel {
    SampleInfo* sample;
    int32_t stride, offset;
};
std::vector<ProjectChannel> ProjectChannels(ProjektInfo* pi);
// Every channel of every track, numbered across the tracks (the convolutions' layout).
std::vector<ProjectChannel> AllTrackChannels(ProjektInfo* pi);
int64_t ProjectChannelFrames(const ProjectChannel& c);
// `count` values of a channel from frame `from` on the 16-bit scale; frames outside
// 0 .. frames - 1 read as 0. False when the sample cannot be read.
bool ReadProjectChannel(const ProjectChannel& c, int64_t from, int64_t count, std::vector<float>* out);

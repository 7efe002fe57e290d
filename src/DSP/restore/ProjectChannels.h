// The channels of a wave project as the offline restoration reads them: one
// interleaved stereo sample, two one-channel samples, or one mono sample.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/Records.h"
#include "engine/samples/VPointer.h"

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

// Writes `count` values of a channel from frame `from` on, value i being value(i) on
// the 16-bit scale (rounded and clipped for samples of 16 bits or less); the sample's
// other channels keep theirs. False when the sample cannot be written.
template <class Value>
bool WriteProjectChannel(const ProjectChannel& c, int64_t from, int64_t count, Value&& value) {
    if (!c.sample || count <= 0) return count <= 0;
    const bool integer = c.sample->si_Bits <= 16;
    VPointer* vp = CreateSamplePointer(c.sample, from * c.stride, VP_READ | VP_WRITE, "ProjectChannels", __LINE__, 1);
    if (!vp) return false;
    for (int64_t i = 0; i < count; ++i)
        for (int32_t k = 0; k < c.stride; ++k) {
            if (k != c.offset) {
                AdvancePointer(vp);
                continue;
            }
            double v = value(i);
            if (integer) v = std::clamp(std::nearbyint(v), -32768.0, 32767.0);
            WritePointer16(vp, static_cast<float>(v));
        }
    DeleteVPointer(vp);
    return true;
}

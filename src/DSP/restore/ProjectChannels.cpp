// The channels of a wave project as the offline restoration reads them.
#include "DSP/restore/ProjectChannels.h"

#include <algorithm>

#include "engine/Lists.h"
#include "engine/samples/VPointer.h"

// Turns a project's track list into channel views made of a sample, a stride and an offset, so
// that reading by frame works alike for interleaved and one-channel tracks; ProjectChannelFrames
// bounds the stretch that ReadProjectChannel takes from the sample.
std::vector<ProjectChannel> ProjectChannels(ProjektInfo* pi) {
    std::vector<ProjectChannel> out;
    SampleInfo* a = pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr;
    if (!a) return out;
    if (a->si_Channels >= 2) {
        out.push_back({a, 2, 0});
        out.push_back({a, 2, 1});
    } else if (SampleInfo* b = NextOf<SampleInfo>(a); b && pi->pi_Mode >= 2) {
        out.push_back({a, 1, 0});
        out.push_back({b, 1, 0});
    } else {
        out.push_back({a, 1, 0});
    }
    return out;
}

std::vector<ProjectChannel> AllTrackChannels(ProjektInfo* pi) {
    std::vector<ProjectChannel> out;
    for (SampleInfo* t = pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr; t; t = NextOf(t)) {
        const int32_t n = std::max(1, t->si_Channels);
        for (int32_t c = 0; c < n; ++c) out.push_back({t, n, c});
    }
    return out;
}

int64_t ProjectChannelFrames(const ProjectChannel& c) {
    // Rounds up, so an incomplete last frame still counts for the channels it holds: 5 values at
    // stride 2 give 3 frames at offset 0 and 2 at offset 1.
    return c.sample ? std::max<int64_t>(0, (c.sample->si_Size - c.offset + c.stride - 1) / c.stride) : 0;
}

bool ReadProjectChannel(const ProjectChannel& c, int64_t from, int64_t count, std::vector<float>* out) {
    out->assign(static_cast<size_t>(std::max<int64_t>(count, 0)), 0.0f);
    const int64_t lo = std::max<int64_t>(from, 0), hi = std::min(from + count, ProjectChannelFrames(c));
    if (hi <= lo) return true;
    VPointer* vp = CreateSamplePointer(c.sample, c.offset + c.stride * lo, VP_READ, "ProjectChannels", __LINE__, 0);
    if (!vp) return false;
    for (int64_t j = lo; j < hi; ++j) {
        (*out)[static_cast<size_t>(j - from)] = ReadPointer16(vp);
        // The read itself moves one value on, so stride - 1 steps remain; none follow the last
        // frame, where the values to skip may not exist.
        for (int32_t k = 1; k < c.stride && j + 1 < hi; ++k) AdvancePointer(vp);
    }
    DeleteVPointer(vp);
    return true;
}

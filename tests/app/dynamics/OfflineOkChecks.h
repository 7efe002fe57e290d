// Checks of what an offline effect dialog's OK wrote, shared by the end-to-end
// tests of the dynamics and restoration dialogs: the marked range alone changed
// and the length was kept, levels of a part of a file by sox, and the copy that
// "Create Copy" makes for an object of a virtual project.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "EndToEndSupport.h"
#include "TestSupport.h"

namespace qortest {

// Every value outside frames [a, b) equals the original's, the channels and the
// length are kept, and something inside the range changed.
inline void ExpectOnlyTheRangeChanged(const WavData& out, const WavData& in, int64_t a, int64_t b,
                                      const std::string& what) {
    ASSERT_EQ(out.channels, in.channels) << what;
    ASSERT_EQ(out.frames, in.frames) << what;
    int64_t outside = 0;
    bool changedInside = false;
    for (int64_t t = 0; t < in.frames; ++t)
        for (int c = 0; c < in.channels; ++c) {
            const bool same = out.At(t, c) == in.At(t, c);
            if (t >= a && t < b) changedInside = changedInside || !same;
            else if (!same && outside++ == 0)
                ADD_FAILURE() << what << ": frame " << t << " channel " << c << " outside the range changed";
        }
    EXPECT_EQ(outside, 0) << what;
    EXPECT_TRUE(changedInside) << what << ": OK changed nothing in the range";
}

// RMS level (dB) of channel c (counted from 1) of frames [from, to) of a file,
// after sox's `effects` (a band filter, or nothing).
inline double PartLevelDb(const std::string& file, int c, int64_t from, int64_t to, const std::string& effects = "") {
    const std::string out = Shell("sox -D " + Quote(file) + " -n remix " + std::to_string(c) + " trim " +
                                  std::to_string(from) + "s " + std::to_string(to - from) + "s " + effects +
                                  " stats 2>&1 | grep 'RMS lev dB'");
    return std::atof(out.c_str() + 10);
}

// The largest difference of two files' values, every channel and frame; a
// difference in format or length counts as 1.
inline double LargestDifference(const WavData& a, const WavData& b) {
    if (a.channels != b.channels || a.frames != b.frames) return 1.0;
    double worst = 0.0;
    for (size_t i = 0; i < a.samples.size(); ++i) worst = std::max(worst, std::fabs(double{a.samples[i]} - b.samples[i]));
    return worst;
}

}  // namespace qortest

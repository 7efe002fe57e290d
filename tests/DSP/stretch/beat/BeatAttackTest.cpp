// Where the detector puts the attack inside the ten sub-blocks of a window and the
// nine before it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "DSP/stretch/beat/BeatDetector.h"

namespace {

// The attack by its definition: the largest rise / sqrt(sum) among rises of at
// least 2500, else the largest plain rise of at least 500, from the loudest
// sub-block back to index -9 (negative indices in the previous window).
int ReferenceAttack(const std::vector<int>& prev, const std::vector<int>& cur) {
    auto level = [&](int j) { return j >= 0 ? cur[static_cast<size_t>(j)] : prev[static_cast<size_t>(10 + j)]; };
    int m = 0;
    for (int k = 1; k < 10; ++k)
        if (cur[static_cast<size_t>(k)] > cur[static_cast<size_t>(m)]) m = k;
    int kept = 0;
    double best = -1.0;
    for (int j = m; j >= -9; --j) {
        const int a = level(j), b = level(j - 1);
        if (a - b >= 2500 && (a - b) / std::sqrt(double(a + b)) > best) best = (a - b) / std::sqrt(double(a + b)), kept = j;
    }
    if (best >= 0.0) return kept;
    int bestRise = -1;
    for (int j = m; j >= -9; --j)
        if (level(j) - level(j - 1) >= 500 && level(j) - level(j - 1) > bestRise) bestRise = level(j) - level(j - 1), kept = j;
    return bestRise >= 0 ? kept : 0;
}

TEST(BeatAttack, TheAttackIsTheSteepestRiseBackToTheFirstSubBlockOfThePreviousWindow) {
    struct Case {
        const char* name;
        std::vector<int> prev, cur;
    };
    const std::vector<int> z(10, 0);
    const Case cases[] = {
        {"click in sub-block 3", z, {0, 0, 0, 8000, 8000, 8000, 8000, 8000, 8000, 8000}},
        {"rise at the previous window's second sub-block", {0, 9000, 9000, 9000, 9000, 9000, 9000, 9000, 9000, 9000},
         std::vector<int>(10, 9000)},
        {"gentle rise only", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 600, 1200, 1900, 1900, 1900}},
        {"two steps, the steeper later", {0, 0, 0, 0, 0, 0, 3000, 3000, 3000, 3000},
         {3000, 3000, 12000, 12000, 12000, 12000, 12000, 12000, 12000, 12000}},
        {"no rise", std::vector<int>(10, 5000), std::vector<int>(10, 5000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BeatDetectorState d;
        for (int k = 0; k < 10; ++k) d.previousSubPeaks[k] = c.prev[static_cast<size_t>(k)], d.subPeaks[k] = c.cur[static_cast<size_t>(k)];
        LocateAttack(d, 1);
        EXPECT_EQ(d.attackSub, ReferenceAttack(c.prev, c.cur));
    }
    // The case the scan must reach: its only rise lies between the previous
    // window's first two sub-blocks.
    BeatDetectorState d;
    d.previousSubPeaks[0] = 0;
    for (int k = 1; k < 10; ++k) d.previousSubPeaks[k] = 9000;
    for (int k = 0; k < 10; ++k) d.subPeaks[k] = 9000;
    LocateAttack(d, 0);
    EXPECT_EQ(d.attackSub, -9);
    EXPECT_EQ(d.afterAttackSub, -8);
}

}  // namespace

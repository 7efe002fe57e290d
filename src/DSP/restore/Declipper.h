// The offline declipper: runs of samples held at or beyond the clip level are
// rebuilt by a cubic curve that joins the steady samples on either side of the
// run, with the slopes those samples show; optionally the range is then scaled so
// that its highest peak lies at full scale.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Records.h"

struct DeclipSettings {
    int32_t minRun = 3;        // consecutive samples at the clip level that make a clip (below 1: 1)
    float levelDb = -0.1f;     // clip level relative to full scale
    int32_t steady = 1;        // samples on each side the slopes are measured over (below 1: 1)
    bool adjustToFullScale = true;
};

// Rebuilds the clipped runs of one channel in place; values on the 16-bit scale,
// `level` the clip level on that scale. Values of `x` before `from` and from
// `to` on are context only: a run that reaches them, or lacks the steady
// samples on a side, is left as it is. Returns the number of runs rebuilt.
int64_t RebuildClippedRuns(std::vector<double>& x, int64_t from, int64_t to, double level, int32_t minRun,
                           int32_t steady);

// Declips frames [first, first + length) of every channel of the wave project.
// 1 on success, 0 when a sample cannot be read or written or the run was aborted.
int DeclipWindow(ProjektInfo* target, int64_t first, int64_t length, const DeclipSettings& settings);

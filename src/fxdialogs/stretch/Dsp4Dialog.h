// "DSP 4" (template 1559): one factor applied to a whole wave project by
// resampling (at a new rate, or tape-style at the old one), pitch shifting or
// time stretching; the result is always a new project.
#pragma once

#include <cstdint>

#include "engine/Records.h"

struct Dsp4Settings {
    double factor = 1.0;
    int32_t algorithm = 0;  // 0 "Resampling 1", 1 "Resampling 2", 2 "Pitch Shifting", 3 "Time Stretching"
    int32_t rangeLength = 0;
    int32_t blockQuality = 3;
    int32_t windowOverlap = 2;
    float phase = 1.0f;
    bool fftOn = true;
    int32_t firstOpening = 1;
};
Dsp4Settings& GetDsp4Settings();

// The factor of a number of halftones as the dialog computes it (negated for
// "Resampling 2" and "Time Stretching").
double Dsp4HalftoneFactor(int32_t halftones, int32_t algorithm);

// Runs the dialog on the project; on OK the processing. The new project or none.
ProjektInfo* OpenDsp4(ProjektInfo* project);
// The processing alone: a new project named after `name`, or none. Float
// projects are refused with a message.
ProjektInfo* Dsp4Process(ProjektInfo* project, double factor, const char* name, int32_t algorithm);

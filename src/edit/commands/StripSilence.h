// Strip silence: cuts the selected objects of a virtual project at the borders of
// their quiet passages, found in the peak data of each object's source, and
// leaves the quiet pieces selected.
#pragma once

#include <cstdint>

#include "engine/Records.h"

struct StripSilenceParams {
    float ssp_SilenceDb = -60.0f;  // a peak below it starts silence
    float ssp_SignalDb = -50.0f;   // a peak above it ends silence
    int32_t ssp_MinLengthMs = 100; // shorter quiet passages do not count
    int ssp_Crossfade = 0;         // the cuts get crossfades
};

// The scan over every selected object with peak data. Returns the number of cuts;
// with any cut the project is marked modified, an undo copy "Cut Objects" is made
// and the object change is announced.
int32_t StripSilenceScan(ProjektInfo* pi, const StripSilenceParams& params);

// The 16-bit peak level of a dB value (10^(dB/20) x 32767).
double StripSilenceLevel(double db);

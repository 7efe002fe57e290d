// Change Sample Rate: the dialog that picks a new rate and a quality, and the
// conversion of a wave project into a new project at that rate (same duration
// and pitch).
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"

// Runs the dialog and the conversion of a wave project; the new project or none.
// openWindow 1 gives the new project a window of its own.
ProjektInfo* ChangeSampleRate(ProjektInfo* pi, int32_t openWindow);
// The polyphase conversion of the frames [windowStart, windowEnd) of a wave
// project into a new project (name, folder) at `rate` with `quality` (rate
// clamped to 1000..192000, quality to 1..5; qualities 1 and 2 use the 32-tap
// kernel). None when the rates are equal, the project cannot be made or the run
// is aborted.
ProjektInfo* ResampleProjectToRate(ProjektInfo* pi, const char* name, const char* folder, int64_t windowStart,
                                   int64_t windowEnd, int32_t rate, int32_t quality);
// The room simulator's copy of a wave project at another rate: named after the
// project with "#<kHz>kHz" and ".IMR" (an impulse-response project) or the
// project's own extension, in its folder, converted whole at quality "Very high".
// An impulse-response copy gets a fresh nonzero id; a RAM copy is saved at once.
ProjektInfo* MakeResampledProjectCopy(ProjektInfo* pi, int32_t rate);
// The file name that copy takes.
std::string ResampledCopyName(ProjektInfo* pi, int32_t rate);
// The impulse-response id a wave project carries (0 for none), kept in the
// project's private "chrp" values.
int32_t& ImpulseResponseIdOf(ProjektInfo* pi);
// The dialog alone (source rate given): OK leaves target and quality in the
// shared setup and returns true.
bool RunChangeSampleRateDialog(int32_t sourceRate);
// 1 while a conversion that gives the new project its own window runs (the
// project opener then opens the wave in a window of its own), else 0.
int SampleRateConversionOwnWindow();

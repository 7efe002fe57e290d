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
// The polyphase conversion of the whole project by `ratio` (qualities 3 to 5 by
// their taps: 64, 256, 1024) into a new project (name, folder); bits 0 keeps the
// source's sample format. openWindow 1 gives the new project a window of its own.
ProjektInfo* ConvertRateHighQuality(ProjektInfo* pi, double ratio, const char* name, const char* folder, int32_t mode,
                                    int32_t taps, int32_t bits, int32_t openWindow);
// The length a process works on: the current range's length (0 when none is
// marked); for a virtual project made for one wave project, the length of its
// first selected object (0 when none).
int32_t GetProcessLength(ProjektInfo* pi);
// The rate of what a process works on: the project's rate; for a virtual project
// made for one wave project, the rate of its first selected object's wave project.
int32_t GetProcessSampleRate(ProjektInfo* pi);
// The dialog alone (source rate given): OK leaves target and quality in the
// shared setup and returns true.
bool RunChangeSampleRateDialog(int32_t sourceRate);
// 1 while a conversion that gives the new project its own window runs (the
// project opener then opens the wave in a window of its own), else 0.
int SampleRateConversionOwnWindow();

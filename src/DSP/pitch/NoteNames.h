// Note names of frequencies, counted in semitones from A at a reference pitch:
// " A3", "#C4", with the deviation in cents on request.
#pragma once

#include <cstdint>
#include <string>

// The name of the nearest tone and its octave (the octave number changes at C:
// 440 Hz at reference 440 is " A3", 523.25 Hz " C4"); with flag bit 0 a blank
// and the cents follow. The cents are also stored through `cents` when given.
// A frequency or reference of 0 or below gives an empty text.
std::string FormatNoteName(float frequency, float reference, int32_t flags, float* cents);

// Pitch detection for the tuner: the fundamental frequency of a block of mono
// samples, and the name of the nearest tone with the deviation in cents.
#pragma once

#include <cstdint>
#include <string>

// The fundamental frequency in Hz of n samples at the rate (difference function with a
// cumulative-mean normalisation and parabolic refinement); 0 when no pitch stands out.
double DetectPitchFrequency(const float* x, int32_t n, double rate);

// The nearest tone to a frequency for a standard pitch (A4 = standard): its key
// number (69 = A4), the deviation in cents (-50..50) and its name ("A4", "C#3").
bool NearestTone(double frequency, double standard, int32_t* key, int32_t* cents, std::string* name);

// Writes the name of the nearest tone; the deviation in cents. Empty for no frequency.
void FormatNoteName(std::string* out, double frequency, double standard, uint32_t flags, int32_t* cents);

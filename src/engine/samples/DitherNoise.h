// The shared dither noise table: 80000 floats in units of 1/256 of a 16-bit step,
// filled from the dither type and amplitude of the engine settings. Writers read
// runs of it from a random start, so no random number is drawn per sample.
#pragma once

#include <cstdint>

constexpr int kDitherNoiseEntries = 80000;

extern float DitherNoiseTable[kDitherNoiseEntries];

// Fills the table from EngineSettings::DitherFlags (1 none, 2 rectangular, 3 and
// above triangular) and DitherBits (amplitude 2^DitherBits / 128); the mean of
// the noise is removed. Draws its random numbers from plat::os::Rand().
void FillDitherNoise();

// Schedules the same fill for the first use of the table: the settings and the
// generator's state are taken now and the generator moves on past the numbers the
// fill draws, so the table and every later number are those of FillDitherNoise().
// The pages of the table are only brought in when a writer needs the noise.
void ScheduleDitherNoise();

// Takes the dither type and amplitude of the settings as they are now (after the
// settings file was read): a fill still scheduled keeps its generator state and
// draws with them; a table already filled is filled again.
void RetakeDitherNoiseSettings();

// The table, filled first if a fill is scheduled. Writers take their noise from here.
float* DitherNoise();

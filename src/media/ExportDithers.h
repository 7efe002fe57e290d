// The per-channel POW-r dither objects that exporters, the mixdown and a reader's
// write-back own while they write integer samples: made and configured for the target
// word length and rate when the program's dither mode is a POW-r mode, freed after.
#pragma once

#include <cstdint>

class CPOWrDither;

// Does nothing unless the converters' dither mode (DitherMode) is 4, 5 or 6. Each slot given gets an object
// (made when empty, seeded from the C-style generator) configured for the bits,
// the POW-r variant (mode - 3) and the rate; a configuration the object refuses
// (bits outside 8..24, rate outside 44000..98000) empties the slot.
void CreateExportDithers(int32_t bits, int32_t sampleRate, CPOWrDither** channel0, CPOWrDither** channel1);
void FreeExportDithers(CPOWrDither** channel0, CPOWrDither** channel1);

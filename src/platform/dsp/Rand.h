// The C library's random generator for the signal-processing code (see os/Random.h).
#pragma once

#include "platform/os/system/Random.h"

namespace plat::dsp {

using plat::os::CRandom;
inline int CRand() { return plat::os::Rand(); }
inline void CSrand(uint32_t seed) { plat::os::SeedRandom(seed); }

}  // namespace plat::dsp

// The per-thread C-library-style random generator.
#include "platform/dsp/Rand.h"

namespace plat::dsp {
namespace {
thread_local CRandom t_rand;
}

int CRand() { return t_rand.Next(); }
void CSrand(uint32_t seed) { t_rand.Seed(seed); }

}  // namespace plat::dsp

// The process-wide C-style generator.
#include "platform/os/system/Random.h"

namespace plat::os {
namespace {
CRandom g_random;
}
void SeedRandom(uint32_t seed) { g_random.Seed(seed); }
int Rand() { return g_random.Next(); }
CRandom& RandomGenerator() { return g_random; }
}  // namespace plat::os

// Cases whose point is scale or speed (many tracks, long material) run in the optimised
// tree only: under the address sanitizer each costs tens of CPU seconds, and the code it
// reaches at that size is what the smaller cases of the suites run under the sanitizer.
#pragma once

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#define QOR_SCALE_CASE() GTEST_SKIP() << "a scale case: run in the optimised tree"
#else
#define QOR_SCALE_CASE() static_cast<void>(0)
#endif

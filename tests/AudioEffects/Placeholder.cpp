/*
 * Checks that a bare effect links, constructs and starts as EFFECT_OPENED.
 */
#include <gtest/gtest.h>
#include "AudioEffects/AudioEffect.h"
TEST(Build, Links) { CAudioEffect e(0, 0); EXPECT_EQ(e.GetState(), EFFECT_OPENED); }

// The compound denoiser / dehisser / FFT filter: its shells, their defaults, and a
// snapshot that restores all three tools.
#include <gtest/gtest.h>

#include "AudioEffects/DenoisDehiss.h"
#include "AudioEffects/EffectFactory.h"
#include "AudioEffects/EffectChainHooks.h"

TEST(DenoisDehiss, ShellsDefaultsAndSnapshot) {
    InstallEffectChainHooks();
    CCompoundDenoisDehiss a;
    // Each lookup passes kFindNoCreate, so a non-null answer means the constructor itself had
    // already put the tool in place.
    CAudioEffect* denoiser = a.FindFirst(200, kFindNoCreate);
    CAudioEffect* dehisser = a.FindFirst(201, kFindNoCreate);
    CAudioEffect* filter = a.FindFirst(202, kFindNoCreate);
    ASSERT_NE(denoiser, nullptr);
    ASSERT_NE(dehisser, nullptr);
    ASSERT_NE(filter, nullptr);
    EXPECT_FALSE(denoiser->IsOn());
    EXPECT_FALSE(dehisser->IsOn());
    EXPECT_FALSE(filter->IsOn());
    EXPECT_FALSE(a.IsActive());
    EXPECT_FLOAT_EQ(dehisser->GetParameterValue(0), 30.0f);
    EXPECT_FLOAT_EQ(dehisser->GetParameterValue(1), 12.0f);
    // One tool switched on is enough to make the compound active. It also gives the snapshot a
    // state that differs from the defaults, so a restore that did nothing would show in b.
    filter->SwitchOn(true, false, false);
    EXPECT_TRUE(a.IsActive());
    int32_t words = 0;
    const uint32_t* snap = a.GetSnapshot(0, &words);
    ASSERT_NE(snap, nullptr);
    CCompoundDenoisDehiss b;
    // The snapshot must be read before a.FreeSnapshot, because snap points to storage that a gives
    // up there.
    ASSERT_EQ(b.SetSnapshot(snap), 0);
    a.FreeSnapshot();
    EXPECT_TRUE(b.FindFirst(202, kFindNoCreate)->IsOn());
    EXPECT_FALSE(b.FindFirst(200, kFindNoCreate)->IsOn());
    EXPECT_FALSE(b.FindFirst(201, kFindNoCreate)->IsOn());
}

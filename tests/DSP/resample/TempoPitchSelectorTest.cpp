// The tempo-pitch/resample selector over a real container: the active child by
// "effect selection", switching, and the stretch factor as parameter 0's reciprocal.
#include <gtest/gtest.h>

#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/effects/TempoPitchEff.h"
#include "DSP/resample/TempoPitchSelector.h"

TEST(TempoPitchSelector, TheSelectionPicksTheChildAndSwitchesThem) {
    CTempoPitchResampleEffContainer c;
    TempoPitchSelector s;
    s.Attach(&c);
    // Both children exist once each side has been selected.
    s.SelectResample();
    s.SelectTempoPitch();
    // The asserts end the test if either child is missing: IsOn is called through both pointers
    // below, and a null child would look like the nullptr expected in the 0.5 row.
    CAudioEffect* tp = c.FindFirst(148, 0);
    CAudioEffect* rs = c.FindFirst(149, 0);
    ASSERT_NE(tp, nullptr);
    ASSERT_NE(rs, nullptr);
    const struct {
        float selection;
        CAudioEffect* active;
        bool syncTempo, syncResample;
    } cases[] = {{0.0f, tp, true, false}, {1.0f, rs, false, true}, {0.5f, nullptr, false, false}};
    // A value between the ends chooses no side: at 0.5 no child is active and both sync flags are
    // off.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.selection);
        // The qualified call bypasses virtual dispatch, so the value goes in through the base
        // class and the selector has to read its choice back from the container.
        c.CAudioEffect::SetParameterValue(kTempoPitchSelection, k.selection, false, true);
        EXPECT_EQ(s.ActiveEffect(), k.active);
        EXPECT_EQ(s.SyncTempoPitch(), k.syncTempo);
        EXPECT_EQ(s.SyncResample(), k.syncResample);
    }
    s.SelectResample();
    EXPECT_FLOAT_EQ(c.CAudioEffect::GetParameterValue(kTempoPitchSelection), 1.0f);
    EXPECT_TRUE(rs->IsOn());
    EXPECT_FALSE(tp->IsOn());
    s.SelectTempoPitch();
    EXPECT_FLOAT_EQ(c.CAudioEffect::GetParameterValue(kTempoPitchSelection), 0.0f);
    EXPECT_TRUE(tp->IsOn());
    EXPECT_FALSE(rs->IsOn());
}

TEST(TempoPitchSelector, TheStretchFactorIsTheReciprocalOfParameterZero) {
    CTempoPitchResampleEffContainer c;
    TempoPitchSelector s;
    s.Attach(&c);
    s.SelectResample();
    s.SetStretchFactor(TempoPitchSelector::kResample, 2.0f, 1);
    EXPECT_FLOAT_EQ(s.GetChildParameter(TempoPitchSelector::kResample, 0), 0.5f);
    EXPECT_FLOAT_EQ(s.GetStretchFactor(TempoPitchSelector::kResample), 2.0f);
    // kActive follows the current selection, which SelectResample set above, so it reads the same
    // child: 1 / 0.5 = 2.
    EXPECT_FLOAT_EQ(s.GetStretchFactor(TempoPitchSelector::kActive), 2.0f);
    // Factor 0 reads as 1; unknown child codes address nothing.
    s.SetStretchFactor(TempoPitchSelector::kResample, 0.0f, 0);
    EXPECT_FLOAT_EQ(s.GetChildParameter(TempoPitchSelector::kResample, 0), 1.0f);
    EXPECT_EQ(s.GetChildParameter(7, 0), 0.0f);
    // An unknown child's parameter reads 0, yet its stretch factor is 1, not the reciprocal of
    // that 0.
    EXPECT_FLOAT_EQ(s.GetStretchFactor(7), 1.0f);
    // Without Attach there is no container to ask, and the queries answer null and false.
    TempoPitchSelector none;
    EXPECT_EQ(none.ActiveEffect(), nullptr);
    EXPECT_FALSE(none.SyncResample());
}

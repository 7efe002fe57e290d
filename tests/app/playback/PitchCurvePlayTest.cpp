// An object's pitch curve is heard: a sine object with "flag automation" on and a
// pitch curve that holds 0 semitones, rises to +3 and holds there is played by the
// program; block by block the played fundamental follows the curve (the curve's
// semitones turned into a frequency in the test), for each algorithm that reads
// the automation frame by frame.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "StretchMeasure.h"
#include "app/StretchPlaySupport.h"
#include "engine/signal/RubbBandObject.h"

namespace {

constexpr double kPitchCurveRate = 44100.0;
constexpr double kPitchCurveHz = 440.0;
// The curve: 0 semitones up to 0.6 s, a ramp to +3 by 0.8 s, +3 to the end (1.6 s).
constexpr double kRampFrom = 0.6, kRampTo = 0.8, kTopSemitones = 3.0, kSeconds = 1.6;

double CurveSemitones(double t) {
    if (t <= kRampFrom) return 0.0;
    if (t >= kRampTo) return kTopSemitones;
    return kTopSemitones * (t - kRampFrom) / (kRampTo - kRampFrom);
}

// Pitch curve values: the automation's -64 .. 64 semitones over the curve's units.
float CurveValueOfSemitones(double semitones) { return static_cast<float>(semitones * 32768.0 / 128.0); }

void AddPitchCurve(PlayListEntry* o) {
    RubberBand* c = FindObjectCurve(o, kCurvePitch, 1);
    ASSERT_NE(c, nullptr);
    c->rb_Flags |= RB_ON | RB_SHOWN;
    for (double t : {0.0, kRampFrom, kRampTo, kSeconds})
        ASSERT_NE(AddRubberBandPoint(c, static_cast<int32_t>(t * kPitchCurveRate), CurveValueOfSemitones(CurveSemitones(t)), 0),
                  nullptr);
}

}  // namespace

TEST(PitchCurvePlay, TheObjectsPitchCurveIsHeardBlockByBlock) {
    const struct {
        const char* name;
        int32_t algorithm;
    } cases[] = {{"Standard", 8}, {"Smooth", 512}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qortest::ScratchDir dir;
        qortest::CrashLogCapture log;
        const qortest::StretchedPlay r =
            qortest::PlayStretchedObject(dir, "synth 1.6 sine 440 vol 0.5", c.algorithm, 1.0f, 0.0f, 4, AddPitchCurve);
        if (!r.played) {
            if (!HasFailure()) GTEST_SKIP() << r.log;
            continue;
        }
        const auto [first, last] = qortest::SoundingSpan(r.out, 0, 0.05f);
        ASSERT_LT(first, r.out.size() / 2) << "silent output";
        // What sounds is the object's length (one grain overlap at the end).
        EXPECT_NEAR(static_cast<double>(last + 1 - first) / kPitchCurveRate, kSeconds, 0.05);
        // Blocks of 4096 frames every 2048 frames; each block's fundamental against
        // the curve at the block's middle, where the curve is flat over the block
        // and a little beyond (the engine's grains reach that far).
        constexpr int32_t kBlock = 4096;
        int32_t checked = 0, high = 0;
        for (size_t at = first; at + kBlock + 2048 < last; at += 2048) {
            const double t0 = static_cast<double>(at - first) / kPitchCurveRate;
            const double t1 = t0 + kBlock / kPitchCurveRate;
            const double margin = 0.05;
            const bool flat = CurveSemitones(t0 - margin) == CurveSemitones(t1 + margin) &&
                              (t1 + margin < kRampFrom || t0 - margin > kRampTo);
            if (!flat) continue;
            const double expected = kPitchCurveHz * std::pow(2.0, CurveSemitones(t0) / 12.0);
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_NEAR(qortest::PeakHz(r.out, ch, at, kBlock), expected, expected * 0.01)
                    << "block at " << t0 << " s, channel " << ch;
            ++checked;
            if (CurveSemitones(t0) > 0) ++high;
        }
        EXPECT_GT(checked, 20);
        EXPECT_GT(high, 10);
    }
}

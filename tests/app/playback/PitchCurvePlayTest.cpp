// An object's pitch curve is heard: a sine object with "flag automation" on and a
// pitch curve is played by the program; block by block the played fundamental
// follows the curve (the curve's semitones turned into a frequency in the test),
// for each algorithm that reads the automation frame by frame ("Standard",
// "Smooth", "Beat Marker Stretching"). The curves: one
// that holds 0 semitones, rises to +3 and holds there; one that holds -0.33
// semitones over four seconds, longer than the engine reads ahead at its start.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "StretchMeasure.h"
#include "app/StretchPlaySupport.h"
#include "engine/signal/RubbBandObject.h"

namespace {

constexpr double kPitchCurveRate = 44100.0;

// A pitch curve: (seconds, semitones) points, linear between them.
struct PitchCurveCase {
    const char* name;
    double seconds, hz;
    std::vector<std::pair<double, double>> points;
    double SemitonesAt(double t) const {
        if (t <= points.front().first) return points.front().second;
        for (size_t i = 1; i < points.size(); ++i)
            if (t <= points[i].first) {
                const auto& [t0, s0] = points[i - 1];
                const auto& [t1, s1] = points[i];
                return s0 + (s1 - s0) * (t - t0) / (t1 - t0);
            }
        return points.back().second;
    }
    // The curve is flat over [a, b].
    bool FlatOver(double a, double b) const {
        for (const auto& p : points)
            if (p.first > a && p.first < b && SemitonesAt(p.first - 1e-3) != SemitonesAt(p.first + 1e-3)) return false;
        return SemitonesAt(a) == SemitonesAt(b);
    }
};

// Pitch curve values: the automation's -64 .. 64 semitones over the curve's units.
float CurveValueOfSemitones(double semitones) { return static_cast<float>(semitones * 32768.0 / 128.0); }

// Plays a sine object (the sox `synth` arguments) with `algorithm` and a pitch curve
// through `points` (seconds, semitones), switched on and shown.
qortest::StretchedPlay PlayUnderPitchCurve(const qortest::ScratchDir& dir, const std::string& synth, int32_t algorithm,
                                           const std::vector<std::pair<double, double>>& points) {
    auto addCurve = [&](PlayListEntry* o) {
        RubberBand* c = FindObjectCurve(o, kCurvePitch, 1);
        ASSERT_NE(c, nullptr);
        c->rb_Flags |= RB_ON | RB_SHOWN;
        for (const auto& [t, semitones] : points)
            ASSERT_NE(AddRubberBandPoint(c, static_cast<int32_t>(t * kPitchCurveRate), CurveValueOfSemitones(semitones), 0),
                      nullptr);
    };
    return qortest::PlayStretchedObject(dir, synth, algorithm, 1.0f, 0.0f, 4, addCurve);
}

// Blocks of 4096 frames every 2048 frames of the sounding span [first, last]; each
// block's fundamental on both channels against the curve at the block's start (within
// `tolerance` of it, relative), where the curve is flat over the block and a little
// beyond (the engine's grains reach that far). The number of blocks checked.
int32_t ExpectBlocksFollowTheCurve(const std::vector<float>& out, size_t first, size_t last,
                                   const PitchCurveCase& curve, double tolerance) {
    constexpr int32_t kBlock = 4096;
    int32_t checked = 0;
    for (size_t at = first; at + kBlock + 2048 < last; at += 2048) {
        const double t0 = static_cast<double>(at - first) / kPitchCurveRate;
        const double t1 = t0 + kBlock / kPitchCurveRate;
        if (!curve.FlatOver(t0 - 0.05, t1 + 0.05)) continue;
        const double expected = curve.hz * std::pow(2.0, curve.SemitonesAt(t0) / 12.0);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR(qortest::PeakHz(out, ch, at, kBlock), expected, expected * tolerance)
                << "block at " << t0 << " s, channel " << ch;
        ++checked;
    }
    return checked;
}

}  // namespace

TEST(PitchCurvePlay, TheObjectsPitchCurveIsHeardBlockByBlock) {
    const PitchCurveCase curves[] = {
        {"rise", 1.6, 440.0, {{0.0, 0.0}, {0.6, 0.0}, {0.8, 3.0}, {1.6, 3.0}}},
        {"low", 4.0, 450.0, {{0.0, -0.33}, {4.0, -0.33}}},
    };
    const struct {
        const char* name;
        int32_t algorithm;
    } algorithms[] = {{"Standard", 8}, {"Smooth", 512}, {"Beat Marker Stretching", 32}};
    for (const PitchCurveCase& curve : curves)
        for (const auto& a : algorithms) {
            SCOPED_TRACE(std::string(curve.name) + " " + a.name);
            qortest::ScratchDir dir;
            qortest::CrashLogCapture log;
            const std::string synth = "synth " + std::to_string(curve.seconds) + " sine " + std::to_string(curve.hz) +
                                      " vol 0.5";
            const qortest::StretchedPlay r = PlayUnderPitchCurve(dir, synth, a.algorithm, curve.points);
            if (!r.played) {
                if (!HasFailure()) GTEST_SKIP() << r.log;
                continue;
            }
            const auto [first, last] = qortest::SoundingSpan(r.out, 0, 0.05f);
            ASSERT_LT(first, r.out.size() / 2) << "silent output";
            // What sounds is the object's length (one grain overlap at the end).
            EXPECT_NEAR(static_cast<double>(last + 1 - first) / kPitchCurveRate, curve.seconds, 0.05);
            EXPECT_GT(ExpectBlocksFollowTheCurve(r.out, first, last, curve, 0.002),
                      static_cast<int32_t>(curve.seconds * 10));
        }
}

// Pure resampling (the tempo-pitch effect's algorithm 7) under the object's pitch
// curve: a flat +12 semitones plays the 1 s sine of 400 Hz at 800 Hz on both
// channels, and reads the source twice as fast, so the sound lasts half a second.
TEST(PitchCurvePlay, PureResamplingFollowsThePitchCurveInRateAndLength) {
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    const qortest::StretchedPlay r = PlayUnderPitchCurve(dir, "synth 1 sine 400 vol 0.5", 128, {{0.0, 12.0}, {1.0, 12.0}});
    if (!r.played) {
        if (!HasFailure()) GTEST_SKIP() << r.log;
        return;
    }
    const auto [first, last] = qortest::SoundingSpan(r.out, 0, 0.05f);
    ASSERT_LT(first, r.out.size() / 2) << "silent output";
    EXPECT_NEAR(static_cast<double>(last + 1 - first) / kPitchCurveRate, 0.5, 0.05);
    for (int ch = 0; ch < 2; ++ch) EXPECT_NEAR(qortest::PeakHz(r.out, ch, first + 4096, 8192), 800.0, 800.0 * 0.002) << ch;
}

// The pitch-curve voice (algorithm 64, the advanced pitch shifter's) under the
// object's pitch curve: its grains take the pitch from the automation, the block
// takes the automated pitch and the source frames it needs. Block by block the
// fundamental follows the curve on both channels, and the sound keeps the object's
// length.
TEST(PitchCurvePlay, ThePitchCurveVoiceFollowsTheCurveBlockByBlock) {
    const PitchCurveCase curve{"rise", 1.6, 220.0, {{0.0, 0.0}, {0.6, 0.0}, {0.8, 4.0}, {1.6, 4.0}}};
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    const std::string synth = "synth " + std::to_string(curve.seconds) + " sine " + std::to_string(curve.hz) + " vol 0.5";
    const qortest::StretchedPlay r = PlayUnderPitchCurve(dir, synth, 64, curve.points);
    if (!r.played) {
        if (!HasFailure()) GTEST_SKIP() << r.log;
        return;
    }
    const auto [first, last] = qortest::SoundingSpan(r.out, 0, 0.05f);
    ASSERT_LT(first, r.out.size() / 2) << "silent output";
    EXPECT_NEAR(static_cast<double>(last + 1 - first) / kPitchCurveRate, curve.seconds, 0.05);
    EXPECT_GT(ExpectBlocksFollowTheCurve(r.out, first, last, curve, 0.005), 10);
}

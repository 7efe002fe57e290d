// Sample-time conversions: frame rates and the SMPTE choice, milliseconds,
// measures and quarter notes through the tempo map, bars:beats:ticks, film frames.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "TestSupport.h"
#include "ui/TimeFormatTestSupport.h"
#include "ui/time/TimeFormat.h"

using timetest::MapProject;
using timetest::SmpteSettingsGuard;

TEST(TimeFormatSmpteChoice, GenericSmpteResolvesByFrameRateType) {
    SmpteSettingsGuard guard;
    struct Case {
        int32_t type, format, resolved, globalRate;
    } cases[] = {
        {2, 3, 16, 30}, {3, 3, 14, 30}, {4, 4, 13, 25}, {5, 5, 12, 24}, {6, 3, 15, 30}, {9, 3, 13, 25},
    };
    for (const Case& c : cases) {
        GetSmpteSyncSettings().SyncSMPTEType = c.type;
        GetSmpteSyncSettings().FrameRate = 0;
        EXPECT_EQ(ResolveTimeFormat(c.format), c.resolved) << "type " << c.type;
        EXPECT_EQ(GetSmpteSyncSettings().FrameRate, c.globalRate) << "type " << c.type;
    }
    // Ids other than 3 to 5 stay; 9 switches the global rate to milliseconds, which
    // formats without a fixed rate then count as frames.
    GetSmpteSyncSettings().FrameRate = 25;
    for (int32_t id : {1, 2, 6, 7, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}) EXPECT_EQ(ResolveTimeFormat(id), id);
    EXPECT_EQ(GetSmpteSyncSettings().FrameRate, 25);
    EXPECT_EQ(ResolveTimeFormat(9), 9);
    EXPECT_EQ(GetSmpteSyncSettings().FrameRate, 1000);
    EXPECT_EQ(FrameRateOfFormat(17), 1000);
    EXPECT_EQ(FrameRateOfFormat(12), 24);
    EXPECT_EQ(FrameRateOfFormat(13), 25);
    for (int32_t id : {14, 15, 16}) EXPECT_EQ(FrameRateOfFormat(id), 30);

    // The synchronisation dialog's OK keeps the millisecond rate while format 9 is shown.
    SetSmpteFrameRateType(5, 9);
    EXPECT_EQ(GetSmpteSyncSettings().FrameRate, 1000);
    SetSmpteFrameRateType(5, 13);
    EXPECT_EQ(GetSmpteSyncSettings().FrameRate, 24);
    EXPECT_EQ(GetSmpteSyncSettings().SyncSMPTEType, 5);
}

TEST(TimeFormatConversions, MillisecondsAndSamples) {
    MapProject mp(48000);
    ProjektInfo* p = &mp.p;
    EXPECT_EQ(MsToSamples(p, 1500), 72000);
    EXPECT_EQ(MsToSamples(nullptr, 1500), 0);
    EXPECT_EQ(MsToSamplesF(p, 0.5), 24);
    EXPECT_DOUBLE_EQ(MsToSamplesReal(p, 0.01), 0.48);
    EXPECT_EQ(MsToSamplesReal(nullptr, 5.0), 0.0);
    EXPECT_EQ(MsToSamplesAtRate(0, 1000), 1);
    EXPECT_EQ(MsToSamplesAtRate(44100, 1000), 44100);
    EXPECT_EQ(MsToSamplesAtRate(44100, -10), -441);
    EXPECT_EQ(MsToSamplesAtRateF(22050, 1.5), 33);

    // Rounding adds 0.5 before truncating toward zero.
    EXPECT_EQ(SamplesToMsAtRate(44100, -1), 0);
    EXPECT_EQ(SamplesToMsAtRate(44100, 22), 0);
    EXPECT_EQ(SamplesToMsAtRate(44100, 23), 1);
    EXPECT_EQ(SamplesToMsAtRate(44100, -44), 0);   // -0.997 + 0.5 truncates to 0
    EXPECT_EQ(SamplesToMsAtRate(44100, -89), -1);  // -2.018 + 0.5
    EXPECT_EQ(SamplesToMsAtRate(0, 44100), 1000);  // rate 0 counts as 44100
    EXPECT_EQ(SamplesToMs(p, 72000), 1500);
    EXPECT_EQ(SamplesFToMs(p, 23.9), 0);
    EXPECT_EQ(SamplesFToMs(p, 24.0), 1);
    EXPECT_DOUBLE_EQ(SamplesToMsF(p, 24.0), 0.5);
    EXPECT_DOUBLE_EQ(SamplesToMsAtRateReal(48000, 24.0), 0.5);

    // Huge values saturate instead of overflowing.
    EXPECT_EQ(SamplesToMsAtRate(1, std::numeric_limits<int64_t>::max()), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(TruncateToInt64(std::nan("")), 0);
    EXPECT_EQ(TruncateToInt32(-1e300), std::numeric_limits<int32_t>::min());
}

TEST(TimeFormatConversions, FunctionsThatNeedAProjectReportItsAbsence) {
    qortest::CrashLogCapture log;
    EXPECT_EQ(SamplesToMs(nullptr, 44100), 0);
    EXPECT_EQ(SamplesToBeats(nullptr, 44100.0, nullptr, 0), 0.0);
    EXPECT_EQ(BeatsToSamples(nullptr, 1.0, nullptr, 0), 0.0);
    EXPECT_NE(log.Text().find("without a project"), std::string::npos);
}

TEST(TimeFormatConversions, ConstantTempoMeasures) {
    // 4/4 at 120 BPM: two seconds a bar.
    EXPECT_DOUBLE_EQ(MeasuresToSamplesConst(1.0, 120.0, 44100, 4, 4), 88200.0);
    // 6/8 holds three quarter notes.
    EXPECT_DOUBLE_EQ(MeasuresToSamplesConst(2.0, 120.0, 44100, 6, 8), 132300.0);
    // Defaults: meter 0 or less counts as 4, tempo below 1 or NaN as 120, rate 0 as 44100.
    EXPECT_DOUBLE_EQ(MeasuresToSamplesConst(1.0, 0.5, 0, 0, -3), 88200.0);
    EXPECT_DOUBLE_EQ(MeasuresToSamplesConst(1.0, std::nan(""), 44100, 4, 4), 88200.0);
    EXPECT_DOUBLE_EQ(SamplesToMeasuresConst(44100.0, 60.0, 44100, 3, 4), 1.0 / 3.0);

    MapProject mp(44100, 90.0, 3, 4);
    EXPECT_DOUBLE_EQ(ProjectMeasuresToSamples(&mp.p, 3), 3 * 3 * 44100 * 60.0 / 90.0);
    EXPECT_EQ(ProjectMeasuresToSamples(nullptr, 3), 0.0);
}

TEST(TimeFormatTempoMap, WithoutMarkersTheProjectTempoHolds) {
    MapProject mp;
    MarkerListEntry* cache = nullptr;
    EXPECT_DOUBLE_EQ(SamplesToBeats(&mp.p, 88200.0, &cache, 0), 1.0);
    EXPECT_EQ(cache, &mp.p.pi_TempoStart);
    EXPECT_DOUBLE_EQ(SamplesToBeats(&mp.p, 88200.0, nullptr, BEATS_QUARTERS), 4.0);
    EXPECT_DOUBLE_EQ(BeatsToSamples(&mp.p, 4.0, nullptr, BEATS_QUARTERS), 88200.0);
    EXPECT_DOUBLE_EQ(BeatsToSamples(&mp.p, 2.5, nullptr, 0), 220500.0);
    // A start marker that was never set is made from the project before use.
    MapProject fresh(48000, 60.0, 3, 4);
    fresh.p.pi_TempoStart.mle_Value2 = 0;
    EXPECT_DOUBLE_EQ(BeatsToSamples(&fresh.p, 1.0, nullptr, 0), 144000.0);
    EXPECT_EQ(fresh.p.pi_TempoStart.mle_Value1, 3);
    // Negative positions count backwards at the start tempo.
    EXPECT_DOUBLE_EQ(SamplesToBeats(&mp.p, -44100.0, nullptr, 0), -0.5);
    EXPECT_DOUBLE_EQ(BeatsToSamples(&mp.p, -0.5, nullptr, 0), -44100.0);
}

TEST(TimeFormatTempoMap, MarkersSplitTheTimeline) {
    // 120 BPM 4/4 until 4 s, 60 BPM until 8 s, a ramp from 60 up to 120 BPM at
    // 12 s, then 3/4 at 120 BPM from 14 s on.
    MapProject mp;
    mp.SetMap({{176400, 60.0}, {352800, 60.0}, {529200, 120.0, 4, 4, true}, {617400, 120.0, 3, 4}});
    ProjektInfo* p = &mp.p;
    EXPECT_DOUBLE_EQ(mp.Marker(0)->mle_Measure, 2.0);
    EXPECT_DOUBLE_EQ(mp.Marker(1)->mle_Measure, 3.0);
    EXPECT_DOUBLE_EQ(mp.Marker(2)->mle_Measure, 4.5);  // 6 quarters at 90 BPM on average
    EXPECT_DOUBLE_EQ(mp.Marker(3)->mle_Measure, 5.5);

    struct Case {
        double samples, measures;
    } cases[] = {
        {0.0, 0.0},      {88200.0, 1.0},  {176400.0, 2.0},  {264600.0, 2.5},           {352800.0, 3.0},
        {441000.0, 3.625},  // 2 s into the ramp: 2.5 quarters
        {529200.0, 4.5}, {617400.0, 5.5}, {705600.0, 5.5 + 4.0 / 3.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(SamplesToBeats(p, c.samples, nullptr, 0), c.measures, 1e-9) << c.samples;
        EXPECT_NEAR(BeatsToSamples(p, c.measures, nullptr, 0), c.samples, 1e-6) << c.measures;
    }
    // Quarter notes: the 3/4 section counts three quarters a bar.
    EXPECT_NEAR(SamplesToBeats(p, 705600.0, nullptr, BEATS_QUARTERS), 26.0, 1e-9);
    EXPECT_NEAR(BeatsToSamples(p, 26.0, nullptr, BEATS_QUARTERS), 705600.0, 1e-6);
    EXPECT_NEAR(BeatsToSamples(p, 14.5, nullptr, BEATS_QUARTERS), 441000.0, 1e-6);

    // Conversions invert each other over the whole map, ramp included.
    for (double s = -1000.0; s < 800000.0; s += 12345.6) {
        for (uint32_t flags : {0u, BEATS_QUARTERS}) {
            double b = SamplesToBeats(p, s, nullptr, flags);
            EXPECT_NEAR(BeatsToSamples(p, b, nullptr, flags), s, 1e-5) << s << " flags " << flags;
        }
    }
    // The marker in force at a marker's own position is the previous one; one
    // sample later it is the marker itself, and the conversion is continuous there.
    MarkerListEntry* cache = nullptr;
    double at = SamplesToBeats(p, 176400.0, &cache, 0);
    EXPECT_EQ(cache, &p->pi_TempoStart);
    MarkerListEntry* after = nullptr;
    double next = SamplesToBeats(p, 176401.0, &after, 0);
    EXPECT_EQ(after, mp.Marker(0));
    EXPECT_NEAR(next - at, 1.0 / 176400.0, 1e-12);
}

TEST(TimeFormatTempoMap, CacheSwitchesAndBypassedMarkers) {
    MapProject mp;
    mp.SetMap({{176400, 60.0}, {264600, 240.0, 4, 4, false, true}});
    ProjektInfo* p = &mp.p;
    // The bypassed marker changes nothing.
    EXPECT_NEAR(SamplesToBeats(p, 352800.0, nullptr, 0), 3.0, 1e-12);
    EXPECT_NEAR(BeatsToSamples(p, 3.0, nullptr, 0), 352800.0, 1e-6);
    // A passed-in marker is used as it is: a musical position before it (but not
    // negative) gives its position.
    MarkerListEntry* cache = mp.Marker(0);
    EXPECT_DOUBLE_EQ(BeatsToSamples(p, 1.0, &cache, 0), 176400.0);
    cache = mp.Marker(0);
    EXPECT_NEAR(SamplesToBeats(p, 0.0, &cache, 0), 1.0, 1e-12);  // extrapolated from the marker at 60 BPM
    // Ignoring the tempo map: the project tempo throughout.
    p->pi_Flags2 |= PI_FLAGS2_TEMPO_MAP_OFF;
    EXPECT_DOUBLE_EQ(SamplesToBeats(p, 352800.0, nullptr, 0), 4.0);
    EXPECT_DOUBLE_EQ(BeatsToSamples(p, 4.0, nullptr, 0), 352800.0);
}

TEST(TimeFormatTempoMap, SlopesAtOrBelowTheThresholdAreLinear) {
    MapProject mp;
    mp.SetMap({{176400, 60.0}});
    MarkerListEntry* m = mp.Marker(0);
    for (double slope : {0.0, 0.000001, -0.000001}) {
        m->mle_Slope = slope;
        MarkerListEntry* cache = m;
        // Linear: P + d / A with A = 60 BPM in measures per sample.
        EXPECT_DOUBLE_EQ(BeatsToSamples(&mp.p, 2.5, &cache, 0), 176400.0 + 0.5 * 4 * 44100) << slope;
    }
    // A tempo falling to zero inside the segment ends at the turning point, never NaN.
    m->mle_Slope = -30.0;  // 60 BPM reaches 0 after 2 s: 1 quarter note
    MarkerListEntry* cache = m;
    double far = BeatsToSamples(&mp.p, 10.0, &cache, 0);
    EXPECT_TRUE(std::isfinite(far));
    EXPECT_NEAR(far, 176400.0 + 2 * 44100, 1e-6);
}

TEST(TimeFormatBarsBeats, ComputeBarsBeatsTable) {
    struct Case {
        int64_t samples;
        int32_t rate;
        double tempo;
        int32_t zeroBased, num, den;
        int32_t bar, beat, tick;
    } cases[] = {
        {0, 44100, 120, 0, 4, 4, 1, 1, 0},
        {0, 44100, 120, 1, 4, 4, 0, 0, 0},
        {88200, 44100, 120, 0, 4, 4, 2, 1, 0},
        {22050, 44100, 120, 0, 4, 4, 1, 2, 0},
        {22050 + 11025, 44100, 120, 0, 4, 4, 1, 2, 192},
        {88200 - 1, 44100, 120, 0, 4, 4, 1, 4, 383},
        {11025, 44100, 120, 0, 6, 8, 1, 2, 0},    // eighth-note beats
        {66150, 44100, 120, 0, 6, 8, 2, 1, 0},    // 6/8 bar = 3 quarters
        {16538, 44100, 120, 0, 6, 8, 1, 2, 96},   // 1.5 eighths
        {66150, 44100, 120, 0, 2, 2, 1, 2, 384},  // half-note beats: 3 quarters into a 2/2 bar
        {88200, 44100, 120, 0, 2, 2, 2, 1, 0},
        {48000, 48000, 60, 0, 3, 4, 1, 2, 0},
        {352800, 0, 0, 0, 0, 0, 5, 1, 0},         // defaults: 44100 Hz, 120 BPM, 1/1 meter
        {44100, 0, 0, 0, 0, 0, 1, 1, 768},        // half a whole-note bar
    };
    for (const Case& c : cases) {
        int32_t bar = -9, beat = -9, tick = -9;
        ComputeBarsBeats(c.samples, c.rate, c.tempo, &bar, &beat, &tick, c.zeroBased, 384, c.num, c.den, -1.0);
        EXPECT_EQ(bar, c.bar) << c.samples << " " << c.num << "/" << c.den;
        EXPECT_EQ(beat, c.beat) << c.samples << " " << c.num << "/" << c.den;
        EXPECT_EQ(tick, c.tick) << c.samples << " " << c.num << "/" << c.den;
    }
    // A measure position, when given, decides instead of the samples.
    int32_t bar, beat, tick;
    ComputeBarsBeats(0, 44100, 120, &bar, &beat, &tick, 0, 384, 4, 4, 2.25);
    EXPECT_EQ(bar, 3);
    EXPECT_EQ(beat, 2);
    EXPECT_EQ(tick, 0);
}

TEST(TimeFormatFilm, FifteenFramesASecond) {
    MapProject mp(48000);
    EXPECT_DOUBLE_EQ(SamplesToFilmFrames(nullptr, 44100, 0), 15.0);
    EXPECT_DOUBLE_EQ(SamplesToFilmFrames(&mp.p, 48000 * 4, 0), 60.0);
    EXPECT_DOUBLE_EQ(SamplesToFilmFrames(&mp.p, 44100, 44100), 15.0);
}

TEST(TimeFormatFrames, FramesToSamplesUsesTheProjectFormat) {
    SmpteSettingsGuard guard;
    MapProject mp(48000);
    mp.p.pi_TimeFormat = TF_SMPTE_24;
    EXPECT_EQ(FramesToSamples(&mp.p, 24), 48000);
    mp.p.pi_TimeFormat = TF_SMPTE_MS;
    EXPECT_EQ(FramesToSamples(&mp.p, 3), 144);
    mp.p.pi_TimeFormat = TF_SAMPLES;  // no rate of its own: the global 25 fps
    EXPECT_EQ(FramesToSamples(&mp.p, 1), 1920);
    EXPECT_EQ(FramesToSamples(nullptr, 25), 44100);
}

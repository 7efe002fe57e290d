// Pixel/sample and pixel/value mapping of a track display section.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/EngineFixture.h"
#include "engine/timeline/TrackDisplay.h"

namespace {

TrackDisplay Display(int32_t left, int32_t width, int32_t start, int32_t end) {
    TrackDisplay td{};
    td.td_Left = left;
    td.td_Top = 40;
    td.td_Width = width;
    td.td_Height = 100;
    td.td_TopValue = 32767.0f;
    td.td_BottomValue = -32768.0f;
    td.td_VisibleStart = start;
    td.td_VisibleEnd = end;
    return td;
}

struct ZoomCase {
    int32_t left, width, start, end;
};

// Zoomed out (many samples per pixel), about one sample per pixel, zoomed in, at
// offsets near 0 and near the end of the position range.
const ZoomCase kZooms[] = {
    {0, 800, 0, 44100 * 60},       {120, 640, 44100, 88200},     {7, 1000, 1000, 2000},
    {7, 1000, 1000, 1999},         {33, 997, 12345, 12345 + 997}, {10, 500, 0, 37},
    {200, 1280, 500000, 500100},   {0, 3, 5, 6},                 {64, 900, 2147000000, 2147483647},
    {1, 777, 0, 2147483647},
};

class TrackDisplayTest : public EngineTest {
protected:
    void TearDown() override {
        GetTempoMapHooks() = TempoMapHooks{};
        EngineTest::TearDown();
    }
};

TEST_F(TrackDisplayTest, PixelsAndSamplesMapBothWaysForEveryZoomAndOffset) {
    for (const ZoomCase& z : kZooms) {
        SCOPED_TRACE(::testing::Message() << "left " << z.left << " width " << z.width << " window " << z.start << ".."
                                          << z.end);
        const TrackDisplay td = Display(z.left, z.width, z.start, z.end);
        const double len = static_cast<double>(z.end) - z.start;
        // The edges map onto each other exactly.
        EXPECT_EQ(PixelToSample(&td, z.left), z.start);
        EXPECT_EQ(PixelToSample(&td, z.left + z.width), z.end);
        EXPECT_EQ(SampleToPixel(&td, z.start), z.left);
        EXPECT_EQ(SampleToPixel(&td, z.end), z.left + z.width);
        EXPECT_EQ(SampleToPixelUnclipped(&td, z.end), z.left + z.width);

        // Pixel -> sample -> pixel: lands on the pixel or one to its left while a
        // pixel covers at least one sample; both directions never go backwards.
        int32_t lastS = INT32_MIN, lastX = INT32_MIN;
        for (int32_t x = z.left; x <= z.left + z.width; ++x) {
            const int32_t s = PixelToSample(&td, x);
            ASSERT_GE(s, z.start);
            ASSERT_LE(s, z.end);
            ASSERT_GE(s, lastS);
            lastS = s;
            const int32_t back = SampleToPixel(&td, s);
            ASSERT_GE(back, lastX);
            lastX = back;
            if (len >= z.width) {
                ASSERT_TRUE(back == x || back == x - 1) << "x " << x << " s " << s << " back " << back;
            }
            // The sample lies within one pixel's worth of samples of the exact position.
            const double exact = z.start + len * (x - z.left) / z.width;
            ASSERT_LE(std::fabs(s - exact), std::max(1.0, len / z.width));
        }
        // Sample -> pixel -> sample: lands on the sample or one to its left while a
        // sample covers at least one pixel.
        if (len <= z.width) {
            for (int64_t s = z.start; s <= z.end; ++s) {
                const int32_t x = SampleToPixel(&td, static_cast<int32_t>(s));
                ASSERT_GE(x, z.left);
                ASSERT_LE(x, z.left + z.width);
                const int32_t back = PixelToSample(&td, x);
                ASSERT_TRUE(back == s || back == s - 1) << "s " << s << " x " << x << " back " << back;
            }
        }
        // The length conversions agree with the window.
        EXPECT_EQ(TrackDisplayPixelsToLength(&td, z.width), z.end - z.start);
        EXPECT_EQ(LengthToPixels(&td, z.end - z.start), z.width);
        EXPECT_DOUBLE_EQ(LengthToPixelsExact(&td, z.end - z.start), z.width);
    }
}

TEST_F(TrackDisplayTest, PositionsOutsideTheWindowAreClamped) {
    const TrackDisplay td = Display(100, 400, 1000, 5000);
    EXPECT_EQ(PixelToSample(&td, 0), 1000);
    EXPECT_EQ(PixelToSample(&td, 99), 1000);
    EXPECT_EQ(PixelToSample(&td, 501), 5000);
    EXPECT_EQ(PixelToSample(&td, INT32_MAX), 5000);
    EXPECT_EQ(PixelToSample(&td, INT32_MIN), 1000);
    EXPECT_EQ(SampleToPixel(&td, 999), 100);
    EXPECT_EQ(SampleToPixel(&td, INT32_MIN), 100);
    EXPECT_EQ(SampleToPixel(&td, 5001), 500);
    EXPECT_EQ(SampleToPixel(&td, INT32_MAX), 500);
    // Half way, rounded to the nearest pixel; the way back truncates.
    EXPECT_EQ(SampleToPixel(&td, 3000), 300);
    EXPECT_EQ(SampleToPixel(&td, 1005), 101);  // 100 + 0.5 + 0.5
    EXPECT_EQ(SampleToPixel(&td, 1004), 100);  // 100 + 0.4 + 0.5
    EXPECT_EQ(SampleToPixel(&td, 1001), 100);  // 100 + 0.25 + 0.5
    EXPECT_EQ(PixelToSample(&td, 101), 1010);
    // Unclipped keeps going; the margin form narrows the section on the right.
    EXPECT_EQ(SampleToPixelUnclipped(&td, 9000), 900);
    EXPECT_EQ(SampleToPixelUnclipped(&td, -1000), -99);  // -200 + 100 + 0.5, toward zero
    EXPECT_EQ(SampleToPixelWithMargin(&td, 500, 20), 100);
    EXPECT_EQ(SampleToPixelWithMargin(&td, 5000, 20), 480);
    EXPECT_EQ(SampleToPixelWithMargin(&td, 3000, 20), 290);
    EXPECT_EQ(SampleToPixelWithMargin(&td, 6000, 20), 480);
}

TEST_F(TrackDisplayTest, ValuesMapLinearlyAndClampToTheSection) {
    TrackDisplay td = Display(0, 100, 0, 1000);
    td.td_Top = 40;
    td.td_Height = 100;
    td.td_TopValue = 1000.0f;
    td.td_BottomValue = 0.0f;
    EXPECT_EQ(ValueToPixel(&td, 1000), 40);
    EXPECT_EQ(ValueToPixel(&td, 0), 140);
    EXPECT_EQ(ValueToPixel(&td, 500), 90);
    EXPECT_EQ(ValueToPixel(&td, 995), 40);   // half a pixel below the top truncates toward it
    EXPECT_EQ(ValueToPixel(&td, 989), 41);
    EXPECT_EQ(ValueToPixel(&td, 2000), 40);
    EXPECT_EQ(ValueToPixel(&td, -1), 140);
    EXPECT_DOUBLE_EQ(PixelToValue(&td, 40), 1000.0);
    EXPECT_DOUBLE_EQ(PixelToValue(&td, 140), 0.0);
    EXPECT_DOUBLE_EQ(PixelToValue(&td, 90), 500.0);
    EXPECT_DOUBLE_EQ(PixelToValue(&td, 0), 1000.0);
    EXPECT_DOUBLE_EQ(PixelToValue(&td, 500), 0.0);
    // Every pixel of the section maps to a value that maps back to the same pixel.
    for (int32_t y = 40; y <= 140; ++y) EXPECT_EQ(ValueToPixel(&td, static_cast<int32_t>(PixelToValue(&td, y))), y);
    EXPECT_EQ(ValueSpanToPixels(&td, 250.0), 25);
    // A window whose top is not above its bottom puts every value on the bottom edge.
    td.td_TopValue = td.td_BottomValue = 5.0f;
    EXPECT_EQ(ValueToPixel(&td, 5), 140);
    EXPECT_EQ(ValueToPixel(&td, 100), 140);
    EXPECT_EQ(ValueSpanToPixels(&td, 10.0), 0);
}

TEST_F(TrackDisplayTest, DegenerateSectionsGiveEdgesInsteadOfDividingByZero) {
    TrackDisplay td = Display(10, 0, 100, 200);
    EXPECT_EQ(PixelToSample(&td, 50), 100);
    EXPECT_EQ(TrackDisplayPixelsToLength(&td, 5), 0);
    td = Display(10, 300, 100, 100);
    EXPECT_EQ(SampleToPixel(&td, 100), 10);
    EXPECT_EQ(SampleToPixel(&td, 101), 310);
    EXPECT_EQ(SampleToPixelUnclipped(&td, 500), 10);
    EXPECT_EQ(LengthToPixels(&td, 50), 0);
    EXPECT_EQ(PixelToSample(&td, 200), 100);
    td.td_Height = 0;
    EXPECT_DOUBLE_EQ(PixelToValue(&td, 77), 32767.0);
    EXPECT_EQ(PixelToSample(nullptr, 1), 0);
    EXPECT_EQ(SampleToPixel(nullptr, 1), 0);
}

TEST_F(TrackDisplayTest, MusicalScaleFollowsTheTempoMap) {
    ProjektInfo pi{};
    pi.pi_SampleRate = 44100;
    pi.pi_Tempo = 120.0;
    pi.pi_MeterNumerator = 4;
    pi.pi_MeterDenominator = 4;
    TrackDisplay lin = Display(0, 882, 0, 882000);
    TrackDisplay mus = lin;
    mus.td_Flags = TD_MUSICAL;
    mus.td_Project = &pi;
    // 120 bpm in 4/4 at 44.1 kHz: two seconds a measure.
    EXPECT_DOUBLE_EQ(LinearSamplesToMeasures(&pi, 88200.0), 1.0);
    EXPECT_DOUBLE_EQ(LinearMeasuresToSamples(&pi, 2.5), 220500.0);
    // With a constant tempo the musical scale is the linear scale.
    for (int32_t x = 0; x <= 882; x += 7) EXPECT_NEAR(PixelToSample(&mus, x), PixelToSample(&lin, x), 1);
    for (int32_t s = 0; s <= 882000; s += 4321) EXPECT_NEAR(SampleToPixel(&mus, s), SampleToPixel(&lin, s), 1);
    // The flag without a project is the linear scale.
    mus.td_Project = nullptr;
    EXPECT_EQ(PixelToSample(&mus, 300), PixelToSample(&lin, 300));
    mus.td_Project = &pi;

    // A tempo map that slows down: measures grow with the square root of the position.
    auto& hooks = GetTempoMapHooks();
    hooks.SamplesToBeats = [](ProjektInfo*, double s, void*, int32_t flags) {
        EXPECT_EQ(flags, 4);
        return std::sqrt(s);
    };
    hooks.BeatsToSamples = [](ProjektInfo*, double m, void*, int32_t) { return m * m; };
    mus.td_VisibleStart = 0;
    mus.td_VisibleEnd = 1000000;  // 0..1000 measures
    mus.td_Width = 1000;
    EXPECT_EQ(PixelToSample(&mus, 500), 250000);
    EXPECT_EQ(PixelToSample(&mus, 100), 10000);
    EXPECT_EQ(SampleToPixel(&mus, 250000), 500);
    EXPECT_EQ(SampleToPixel(&mus, 10000), 100);
    for (int32_t x = 0; x <= 1000; ++x) {
        const int32_t back = SampleToPixel(&mus, PixelToSample(&mus, x));
        EXPECT_TRUE(back == x || back == x - 1) << x;
    }

    // A map whose measures stand still over the whole window (from 5000 on).
    hooks.SamplesToBeats = [](ProjektInfo*, double s, void*, int32_t) { return s < 5000.0 ? s / 2500.0 : 2.0; };
    hooks.BeatsToSamples = [](ProjektInfo*, double m, void*, int32_t) { return m * 2500.0; };
    mus.td_VisibleStart = 5000;
    mus.td_VisibleEnd = 90000;
    for (int32_t x : {-5, 0, 10, 500, 1000, 2000}) EXPECT_EQ(PixelToSample(&mus, x), 5000) << x;
    for (int32_t s : {5001, 6000, 89999, 90000}) EXPECT_EQ(SampleToPixel(&mus, s), 0) << s;
}

}  // namespace

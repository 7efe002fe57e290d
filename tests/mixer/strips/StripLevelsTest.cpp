// The level and pan path of a strip: the fader curves, the gain values a fader
// position writes, the pan knob's stored values and texts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "mixer/strips/StripLevels.h"

TEST(StripLevels, FaderCurvesGainsAndPanAsTheTableSays) {
    char text[64];
    // Position 0 is "off" and writes silence.
    FormatFaderText(0.0, -70, text, sizeof text);
    EXPECT_STREQ(text, "off");
    EXPECT_EQ(FaderPositionToVolume(0.0, -70), -32768);
    // The -90 dB curve shows -70.0 at 5/110; the -70 dB curve -65.5 there.
    struct {
        int32_t minDb;
        const char* shown;
    } curves[] = {{-90, " -70.0"}, {-70, " -65.5"}};
    for (const auto& c : curves) {
        FormatFaderText(5.0 / 110.0, c.minDb, text, sizeof text);
        EXPECT_STREQ(text, c.shown) << c.minDb;
    }
    // 0 dB sits at 90/110 and writes unity; the positions round trip through dB.
    EXPECT_NEAR(DbToFaderPosition(0.0, -70), 90.0 / 110.0, 1e-12);
    EXPECT_EQ(FaderPositionToVolume(90.0 / 110.0, -70), 32767);
    for (double db : {-60.0, -20.0, -6.0, 3.0})
        EXPECT_NEAR(FaderPositionToDb(DbToFaderPosition(db, -70), -70), db, 1e-9) << db;
    // A gain value of 32600 is snapped to unity by the fader, not by the trim.
    const double p = GainToFaderPosition(32600, -70);
    EXPECT_EQ(FaderPositionToVolume(p, -70), 32767);
    EXPECT_EQ(GainValueOfLinear((32600 + 32768.0) / 65535.0 + 1e-9), 32600);
    // Trim: 0.5 is 0 dB (unity), the ends +-12 dB.
    EXPECT_EQ(TrimPositionToGain(0.5), 32767);
    EXPECT_NEAR(TrimPositionToDb(1.0), 12.0, 1e-12);
    // Pan: the centre stores 0 and shows "0.0"; full right 32767 and "90".
    struct {
        double p;
        int32_t pan;
        const char* shown;
    } pans[] = {{0.5, 0, "0.0"}, {1.0, 32767, "90"}, {0.0, -32768, "-90"}, {0.25, -16384, "-6.0"}};
    for (const auto& c : pans) {
        EXPECT_EQ(PanOfKnobPosition(c.p), c.pan) << c.p;
        FormatPanText(c.p, text, sizeof text);
        EXPECT_STREQ(text, c.shown) << c.p;
    }
    EXPECT_NEAR(KnobPositionOfPan(0), 32768.0 / 65535.0, 1e-12);
}

// Time code arithmetic of the five SMPTE frame-rate types.
#include <gtest/gtest.h>

#include "engine/timeline/SmpteTimeCode.h"

namespace {
std::string Code(double ms, int32_t type, int32_t roundHalf = 0) {
    SmpteTime t;
    ConvertToSmpteTime(&t, ms, type, roundHalf);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d:%02d", t.hours, t.minutes, t.seconds, t.frames);
    return buf;
}
}  // namespace

TEST(SmpteTimeCode, ConvertTable) {
    for (int32_t type = 2; type <= 6; ++type) EXPECT_EQ(Code(0.0, type), "00:00:00:00") << type;
    EXPECT_EQ(Code(3600000.0, SMPTE_TYPE_25), "01:00:00:00");
    EXPECT_EQ(Code(999.9, SMPTE_TYPE_24, 1), "00:00:00:23");  // rounding clamps to the last frame
    EXPECT_EQ(Code(60000.0, SMPTE_TYPE_2997_DROP), "00:00:59:28");
    EXPECT_EQ(Code(60100.0, SMPTE_TYPE_2997_DROP), "00:01:00:03");
    // Type 3 wraps the hours at 24; the other types keep them.
    EXPECT_EQ(Code(24.0 * 3600000 + 61000, SMPTE_TYPE_2997_DROP), "00:01:01:00");
    EXPECT_EQ(Code(24.0 * 3600000 + 61000, SMPTE_TYPE_30), "24:01:01:00");
    EXPECT_EQ(Code(1000.0, SMPTE_TYPE_2997_NON_DROP), "00:00:00:29");  // 999 ms at 30 fps
    SmpteTime none;
    ConvertToSmpteTime(&none, 5000.0, 9, 0);
    EXPECT_EQ(none.seconds, 0);
    EXPECT_EQ(ConvertToSmpteTime(nullptr, 1.0, 2, 0), nullptr);
}

TEST(SmpteTimeCode, BackToMilliseconds) {
    EXPECT_DOUBLE_EQ(SmpteTimeToMs({1, 0, 0, 0}, SMPTE_TYPE_25), 3600000.0);
    EXPECT_NEAR(SmpteTimeToMs({0, 1, 0, 2}, SMPTE_TYPE_2997_DROP), 60060.06, 0.01);
    EXPECT_NEAR(SmpteTimeToMs({0, 0, 0, 1}, SMPTE_TYPE_2997_NON_DROP), 33.3667 * 1000.0 / 999.0, 0.001);
    EXPECT_DOUBLE_EQ(SmpteTimeToMs({0, 0, 1, 12}, SMPTE_TYPE_24), 1500.0);
    EXPECT_EQ(SmpteTimeToMs({1, 1, 1, 1}, 7), 0.0);
    // Drop frame: every frame start converts back to its own code.
    for (int32_t n = 0; n < 17982 * 2; n += 7) {
        double ms = n / 0.03 / 0.999;
        SmpteTime t;
        ConvertToSmpteTime(&t, ms, SMPTE_TYPE_2997_DROP, 0);
        EXPECT_NEAR(SmpteTimeToMs(t, SMPTE_TYPE_2997_DROP), ms, 1e-6) << n;
        EXPECT_FALSE(t.seconds == 0 && t.frames < 2 && t.minutes % 10 != 0) << n;
    }
}

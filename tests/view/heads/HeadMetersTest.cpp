// The arithmetic of the head level meters: the step of a level in the 48-threshold
// meter table, the lit width and the place of the peak-hold mark.
#include <gtest/gtest.h>

#include "audio/render/LevelMeters.h"
#include "view/heads/HeadMeters.h"

namespace {

TEST(HeadMeterArithmetic, StepsLitWidthsAndHoldMarks) {
    struct Case {
        int32_t level, step, lit152, holdX152;
    } cases[] = {
        {0, 0, 0, -1},             // silence lights nothing and has no hold
        {9, 1, 3, 0},              // only the threshold 0 lies below; the mark clamps to the left edge
        {10, 2, 6, 1},             // the first threshold (10) is reached
        {29272, 38, 120, 117},     // just below the threshold of step 39 (29273)
        {29273, 39, 123, 120},
        {32767, 39, 123, 120},     // full scale of 16-bit samples
        {32845, 40, 126, 124},
        {65534, 48, 152, 150},     // the top threshold: the mark at the right edge
        {100000, 48, 152, 150},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HeadMeterStep(c.level), c.step) << c.level;
        EXPECT_EQ(HeadMeterLitWidth(c.level, 152), c.lit152) << c.level;
        // The hold of a level is the highest threshold at or below it.
        const int32_t hold = c.step > 0 ? MeterThreshold(c.step - 1) : 0;
        EXPECT_EQ(HeadMeterHoldStep(hold), hold > 0 ? c.step - 1 : -1) << c.level;
        EXPECT_EQ(HeadMeterHoldX(hold, 152), hold > 0 ? c.holdX152 : -1) << c.level;
    }
    EXPECT_EQ(HeadMeterHoldX(65534, 1), -1);  // no room for the 2-pixel mark
}

}  // namespace

// Effect kinds: names, labels, fixed kinds, the id tables, and the FX insert
// place that a stored order gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/signal/EffectKinds.h"

TEST(EffectKinds, NamesLabelsAndFixedKinds) {
    const struct {
        int32_t kind;
        const char *name, *label, *shortLabel;
        int fixed;
    } table[] = {
        {2, "Equalizer", "Equalizer", "EQ", 0},          {4, "Dynamics", "Dynamics", "Dyn", 0},
        {69, "Distortion", "Distortion", "Dist", 0},     {30, "RoomSim", "???", "???", 0},
        {71, "Volume", "Volume", "Volume", 1},           {73, "AUXSendPost", "AUX Send (Post)", "AUX Send (Post)", 1},
        {200, "FXInsert", "FX Inserts", "FX Inserts", 1}, {77, "", "???", "???", 0},
        {0x100 + 75, "Pan", "Pan", "Pan", 0},            {5, "", "???", "???", 0},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.kind);
        EXPECT_STREQ(GetEffectKindName(c.kind), c.name);
        EXPECT_STREQ(GetEffectKindLabel(c.kind, false), c.label);
        EXPECT_STREQ(GetEffectKindLabel(c.kind, true), c.shortLabel);
        EXPECT_EQ(IsFixedEffectKind(c.kind), c.fixed);
    }
    EXPECT_EQ(GetMasterWrapperKind(305), 70);
    EXPECT_EQ(GetMasterWrapperKind(201), 0);
    EXPECT_EQ(GetEffectIdKind(201), 35);
    EXPECT_EQ(GetEffectIdKind(238), 37);
    EXPECT_EQ(GetEffectIdKind(200), 0);  // the denoiser has no kind
    EXPECT_STREQ(GetEffectShortName(242), "Voc");
    EXPECT_STREQ(GetEffectShortName(203), "");
}

TEST(EffectKinds, FxInsertFollowsThePanUnlessPresentOrFull) {
    std::vector<uint8_t> full(20);
    for (int i = 0; i < 20; ++i) full[i] = static_cast<uint8_t>(i + 1);
    // Holds 1 to 19, so neither a pan (75) nor an insert (200) is present and one slot is left:
    // the insert must land in the last one.
    std::vector<uint8_t> nineteen(full.begin(), full.begin() + 19);
    std::vector<uint8_t> nineteenOut = nineteen;
    nineteenOut.push_back(200);
    const struct {
        std::vector<uint8_t> in, out;
    } table[] = {
        {{72, 75, 4}, {72, 75, 200, 4}},
        {{72, 4}, {72, 4, 200}},
        {{75, 200, 4}, {75, 200, 4}},
        {{}, {200}},
        {full, full},
        {nineteen, nineteenOut},
    };
    for (const auto& c : table) {
        // Zeros mark the unused slots, so the whole array can be compared with the padded
        // expectation.
        uint8_t order[20] = {};
        std::copy(c.in.begin(), c.in.end(), order);
        EnsureFxInsertInOrder(order);
        std::vector<uint8_t> got(order, order + 20);
        std::vector<uint8_t> want = c.out;
        want.resize(20, 0);
        EXPECT_EQ(got, want) << "order of " << c.in.size();
    }
}

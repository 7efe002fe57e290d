// The settings the engine reads reach it after loading and come back before saving.
#include <gtest/gtest.h>

#include "app/settings/EngineSettingsBridge.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"

TEST(EngineSettingsBridge, ValuesTravelBothWays) {
    ASSERT_EQ(CreateGlobalInfo(), 1);
    SettingsRecord s{};
    s.BufferNumber = 7;
    s.MaxBlockNumber = 21;
    s.UndoLevels = 5;
    s.Flags6 = 0x4000000;
    s.DitherBits = 0.25f;
    ApplySettingsToEngine(s);
    EXPECT_EQ(GetEngineSettings().BufferNumber, 7);
    EXPECT_EQ(GetEngineSettings().UndoLevels, 5);
    EXPECT_EQ(GetEngineSettings().Flags6, 0x4000000u);
    EXPECT_EQ(GI->gi_PageLimit, 21);
    GetEngineSettings().Flags3 |= 8;  // e.g. "don't ask again" chosen while running
    SettingsRecord back{};
    CollectSettingsFromEngine(back);
    EXPECT_EQ(back.Flags3 & 8, 8u);
    EXPECT_FLOAT_EQ(back.DitherBits, 0.25f);
    FreeGlobalInfo();
    ResetEngineSettings();
}

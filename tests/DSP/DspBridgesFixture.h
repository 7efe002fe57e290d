// The engine's global info with the DSP bridges installed, as the DSP effect tests
// start; the tear-down puts the kernel hooks back as they were and frees the info.
#pragma once

#include <gtest/gtest.h>

#include "DSP/bridge/DSPA_AEC_Interface.h"
#include "engine/memory/GlobalInfo.h"

class DspBridgesFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CreateGlobalInfo(), 1);
        saved = GetDspKernelHooks();
        InstallDspBridges();
    }
    void TearDown() override {
        GetDspKernelHooks() = saved;
        FreeGlobalInfo();
    }
    DSPA_KernelHooks saved;
};

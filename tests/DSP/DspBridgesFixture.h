// The engine's global info with the DSP bridges installed, as the DSP effect tests
// start; the tear-down puts the kernel hooks back as they were, closes the projects
// left open and frees the info.
#pragma once

#include <gtest/gtest.h>

#include "DSP/bridge/DSPA_AEC_Interface.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/projects/Registry.h"
#include "engine/samples/PageCache.h"

class DspBridgesFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CreateGlobalInfo(), 1);
        saved = GetDspKernelHooks();
        InstallDspBridges();
    }
    void TearDown() override {
        GetDspKernelHooks() = saved;
        // Responses an effect opened stay open as effect samples until the program
        // closes its projects; the test closes them and frees the page cache before
        // the info goes, as the engine's exit does.
        CloseAllProjekts(0);
        FreeAllPages();
        FreeGlobalInfo();
    }
    DSPA_KernelHooks saved;
};

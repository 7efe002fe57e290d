// A fixture that gives each test a fresh global engine record and a private crash log.
#pragma once

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/memory/Memory.h"
#include "engine/samples/PageCache.h"

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(CreateGlobalInfo(), 1); }
    void TearDown() override {
        FreeAllPages();
        FreeGlobalInfo();
    }
    qortest::CrashLogCapture log;
};

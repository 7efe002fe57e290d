// The elastic audio editor's view switches and rectangles in section
// "AdvPitchShifter" of the settings file (with the automatic-refresh switch):
// defaults, and a save read back.
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "fxdialogs/elastic/ElasticEditorWindow.h"

TEST(ElasticEditorSettings, DefaultsWithoutTheSectionAndASaveReadsBack) {
    qortest::ScratchDir dir;
    const std::string ini = dir.File("settings.ini");
    ElasticEditorSettings& s = GetElasticEditorSettings();
    const ElasticEditorSettings saved = s;
    LoadElasticEditorSettings(ini.c_str());
    EXPECT_EQ(s.dockVip, 0);
    EXPECT_EQ(s.syncVip, 0);
    EXPECT_EQ(s.objectZoom, 1);
    EXPECT_EQ(s.showXGrid, 1);
    EXPECT_EQ(s.autoRefresh, 0);
    EXPECT_EQ(s.editorRect.right, 1);
    s.dockVip = 1, s.syncVip = 1, s.objectZoom = 0, s.showXGrid = 0, s.autoRefresh = 1;
    s.editorRect = RECT{10, 20, 810, 620};
    s.vipRect = RECT{5, 6, 7, 8};
    SaveElasticEditorSettings(ini.c_str());
    s = ElasticEditorSettings{};
    LoadElasticEditorSettings(ini.c_str());
    EXPECT_EQ(s.dockVip, 1);
    EXPECT_EQ(s.syncVip, 1);
    EXPECT_EQ(s.objectZoom, 0);
    EXPECT_EQ(s.showXGrid, 0);
    EXPECT_EQ(s.autoRefresh, 1);
    EXPECT_EQ(s.editorRect.left, 10);
    EXPECT_EQ(s.editorRect.bottom, 620);
    EXPECT_EQ(s.vipRect.right, 7);
    s = saved;
}

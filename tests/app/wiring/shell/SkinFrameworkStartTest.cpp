// The program's start-up starts the skinned-window framework after the engine and
// the settings (classes, "MixerEdit", pens, fonts, the missing-image report), and its
// shut-down ends it before the engine; the skin choices are the settings'.
#include <gtest/gtest.h>

#include <cstdlib>

#include "TestSupport.h"
#include "app/wiring/EngineWiring.h"
#include "app/settings/Settings.h"
#include "platform/win/windows/Window.h"
#include "ui/skin/SctrlWindows.h"

namespace pw = plat::win;

TEST(SkinFrameworkStart, StartProgramStartsItAndStopProgramEndsIt) {
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    setenv("TMPDIR", dir.Path().c_str(), 1);
    std::string backend;
    ASSERT_TRUE(StartProgram("headless", &backend, dir.File("Qor8_E.ini")));
    EXPECT_TRUE(SctrlFrameworkStarted());
    pw::WNDCLASS wc;
    for (const char* name : {kSkinClass, kSkinZoomClass, "MixerEdit"}) EXPECT_TRUE(pw::GetClassInfo(name, &wc)) << name;
    EXPECT_NE(SctrlPen(5), nullptr);
    EXPECT_NE(SctrlFont(0), nullptr);
    EXPECT_EQ(g_SkinZoomX, 1.0);
    // The mixer's skin choice is the settings' MixerSkin.
    GetSettings().Skins[1] = "Steel";
    EXPECT_EQ(SctrlSkinName(1), "Steel");
    SctrlSetSkinName(1, "");
    EXPECT_EQ(GetSettings().Skins[1], "");
    StopProgram();
    EXPECT_FALSE(SctrlFrameworkStarted());
    EXPECT_EQ(SctrlPen(5), nullptr);
    setenv("TMPDIR", "/tmp", 1);
}

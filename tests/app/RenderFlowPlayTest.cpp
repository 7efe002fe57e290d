// `Qor8_E project.VIP` opens a virtual project and plays it once: the file
// output device receives the whole project (and at most the rest of its last
// block), and the program ends on its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "TestSupport.h"
#include "app/EngineWiring.h"
#include "engine/GlobalInfo.h"
#include "engine/PageCache.h"
#include "engine/Projekt.h"
#include "platform/os/Path.h"
#include "storage/LoadSave.h"

TEST(RenderFlowPlay, ProgramPlaysAVirtualProjectOnce) {
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    InstallEngineServices();
    ASSERT_EQ(CreateGlobalInfo(), 1);
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    ProjektRequest r = qortest::VirtualProjectRequest("play.VIP", 2, 12000, 48000, folder.c_str());
    r.pr_VisibleTracks = 2;
    ProjektInfo* v = CreateProjekt(&r);
    ASSERT_NE(v, nullptr);
    v->pi_Length = 12000;
    ASSERT_NE(SaveProjektFile(v, folder + "play.VIP", 1, 0), nullptr);
    DeleteProjekt(v);
    FreeAllPages();
    FreeGlobalInfo();

    const std::string out = dir.File("out.wav");
    const std::string cmd = "cd '" + dir.Path() + "' && QOR_AUDIO='file:" + out +
                            "' ASAN_OPTIONS=detect_leaks=0 timeout 60 '" + std::string(QOR_BINARY_DIR) +
                            "/Qor8_E' --display=headless '" + dir.File("play.VIP") + "' > log.txt 2>&1; echo $?";
    const std::string rc = qortest::Shell(cmd);
    EXPECT_EQ(rc.substr(0, 1), "0") << qortest::ReadWholeFile(dir.File("log.txt"));
    const std::string frames = qortest::Shell("soxi -s '" + out + "'");
    const long n = std::atol(frames.c_str());
    EXPECT_GE(n, 12000) << frames;
    EXPECT_LE(n, 12000 + 2 * 4000) << frames;
}

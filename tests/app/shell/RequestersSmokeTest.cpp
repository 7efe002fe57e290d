// Display smoke test: the gallery tool shows a requester with the SDL2 backend on a
// virtual X server and saves the layer's own snapshot of it; the same requester
// rendered headless here must give the same pixels. Skipped when no X server
// can be started.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "journey/JourneySupport.h"
#include "app/shell/DisplaySetup.h"
#include "app/shell/Requesters.h"
#include "platform/gfx/Image.h"
#include "platform/win/backend/Harness.h"


TEST(RequesterDisplay, SdlSnapshotMatchesHeadlessRendering) {
    qortest::ScratchDir dir;
    std::string out;
    int rc = -1;
    {
        journey::XServer x;
        if (!x.Up()) GTEST_SKIP() << "no X server could be started (Xvfb missing?)";
        rc = journey::Run({"timeout", "60", std::string(QOR_BINARY_DIR) + "/qor_gallery", "--display=sdl",
                           "--requester-snapshot=" + dir.Path()},
                          {x.Env(), "SDL_VIDEODRIVER=x11", "ASAN_OPTIONS=detect_leaks=0"}, &out);
    }
    ASSERT_EQ(rc, 0) << out;
    ASSERT_NE(out.find("(sdl display)"), std::string::npos) << out;
    std::string png = qortest::ReadWholeFile(dir.File("requester.png"));
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    plat::gfx::Dib shot;
    std::string err;
    ASSERT_TRUE(plat::gfx::ReadBmp(dir.File("requester.bmp"), &shot, &err)) << err;

    // The same requester, headless, on a screen of the same size.
    plat::win::Harness harness(plat::win::SIZE{1024, 768});
    plat::gfx::Surface headless;
    harness.AnswerModalWith([&](plat::win::HWND dlg) { headless = plat::win::SnapshotWindow(dlg, false); });
    harness.AnswerModal(plat::win::IDOK);
    CTwoReq req(kSnapshotRequesterText, kSnapshotRequesterFirst, kSnapshotRequesterSecond, 0);
    EXPECT_EQ(req.DoModal(), plat::win::IDOK);
    plat::gfx::Surface sdl = plat::gfx::SurfaceFromDib(shot);
    ASSERT_EQ(sdl.Width(), headless.Width());
    ASSERT_EQ(sdl.Height(), headless.Height());
    EXPECT_EQ(sdl.CountDifferences(headless, 0), 0);
}

// The application itself on the SDL2 display: it starts with its main window, writes
// it after start-up and ends through File > Exit with status 0, the main window's
// placement written. Skipped when no X server can be started.
TEST(RequesterDisplay, TheApplicationStartsOnSdlAndEndsThroughFileExit) {
    journey::XServer x;
    if (!x.Up()) GTEST_SKIP() << "no X server could be started (Xvfb missing?)";
    qortest::ScratchDir dir;
    const std::string ini = dir.File("sdl.ini"), png = dir.File("window.png");
    {
        std::FILE* f = std::fopen(ini.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("[Tip]\r\nStartUp=1\r\n", f);  // no start wizard
        std::fclose(f);
    }
    std::string out;
    const int rc = journey::Run({"timeout", "60", std::string(QOR_BINARY_DIR) + "/Qor8_E", "--display=sdl", "--settings=" + ini,
                                 "--screenshot=" + png},
                                {x.Env(), "SDL_VIDEODRIVER=x11", "ASAN_OPTIONS=detect_leaks=0", "TMPDIR=" + dir.Path()}, &out);
    ASSERT_EQ(rc, 0) << out;
    const std::string shot = qortest::ReadWholeFile(png);
    ASSERT_GT(shot.size(), 1000u) << out;
    EXPECT_EQ(shot.substr(1, 3), "PNG");
    EXPECT_NE(qortest::ReadWholeFile(ini).find("MainShowCmd="), std::string::npos);
}

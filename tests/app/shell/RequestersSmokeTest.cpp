// Display smoke test: Qor8_E shows a requester with the SDL2 backend on a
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
#include "app/shell/DisplaySetup.h"
#include "app/shell/Requesters.h"
#include "platform/gfx/Image.h"
#include "platform/win/Harness.h"

namespace {
// Starts Xvfb on a free display; returns its pid (0 when it cannot run).
pid_t StartXvfb(int* display) {
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) return 0;
    int fds[2];
    if (pipe(fds) != 0) return 0;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) dup2(devnull, 2), dup2(devnull, 1);
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", nullptr);
        _exit(127);
    }
    close(fds[1]);
    std::string digits;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 10000) > 0) {
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        digits += c;
    }
    close(fds[0]);
    if (digits.empty()) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return 0;
    }
    *display = std::atoi(digits.c_str());
    return pid;
}

// Runs a command with the given environment additions, collecting its output.
int RunCommand(const std::vector<std::string>& args, const std::vector<std::string>& env, std::string* out) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out->append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
}  // namespace

TEST(RequesterDisplay, SdlSnapshotMatchesHeadlessRendering) {
    int display = -1;
    pid_t xvfb = StartXvfb(&display);
    if (!xvfb) GTEST_SKIP() << "no X server could be started (Xvfb missing?)";
    qortest::ScratchDir dir;
    std::string out;
    int rc = RunCommand({"timeout", "60", std::string(QOR_BINARY_DIR) + "/Qor8_E", "--display=sdl",
                  "--requester-snapshot=" + dir.Path()},
                 {"DISPLAY=:" + std::to_string(display), "SDL_VIDEODRIVER=x11", "ASAN_OPTIONS=detect_leaks=0"}, &out);
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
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
    int display = -1;
    pid_t xvfb = StartXvfb(&display);
    if (!xvfb) GTEST_SKIP() << "no X server could be started (Xvfb missing?)";
    qortest::ScratchDir dir;
    const std::string ini = dir.File("sdl.ini"), png = dir.File("window.png");
    {
        std::FILE* f = std::fopen(ini.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("[Tip]\r\nStartUp=1\r\n", f);  // no start wizard
        std::fclose(f);
    }
    std::string out;
    const int rc = RunCommand({"timeout", "60", std::string(QOR_BINARY_DIR) + "/Qor8_E", "--display=sdl", "--settings=" + ini,
                               "--screenshot=" + png},
                              {"DISPLAY=:" + std::to_string(display), "SDL_VIDEODRIVER=x11", "ASAN_OPTIONS=detect_leaks=0",
                               "TMPDIR=" + dir.Path()},
                              &out);
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    ASSERT_EQ(rc, 0) << out;
    const std::string shot = qortest::ReadWholeFile(png);
    ASSERT_GT(shot.size(), 1000u) << out;
    EXPECT_EQ(shot.substr(1, 3), "PNG");
    EXPECT_NE(qortest::ReadWholeFile(ini).find("MainShowCmd="), std::string::npos);
}

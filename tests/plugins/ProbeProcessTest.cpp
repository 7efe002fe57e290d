// The process a library is probed in: started through one that ends at once, so that
// the probe is no child of the program and its parent is not the program; the program
// reaps the one between and leaves no child behind; a probe that hangs is killed at its
// timeout with its process group, and so is what the library started beside it.
// The libraries are built by the test from a few lines of C (`cc -shared -fPIC`): the
// constructor writes the probe's pid, parent, process group and helper to a file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "TestSupport.h"
#include "platform/os/files/Path.h"
#include "platform/vst/PluginLibrary.h"

namespace {

constexpr const char* kReportingSource = R"(#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
int32_t ZintaroSynthesizer(int32_t code, uint8_t* record, void* host) {
    (void)host;
    if (code == 12) return 0;
    if (code == 1 && record) { const uint32_t on = 1; memcpy(record + 584, &on, 4); }
    return 1;
}
__attribute__((constructor)) static void Loaded(void) {
    const char* report = getenv("QOR_PROBE_REPORT");
    if (!report) return;
    int helper = 0;
#ifdef HANG
    /* A helper that keeps the probe's output open, then the probe waits for ever. */
    helper = (int)fork();
    if (helper == 0) for (;;) pause();
#endif
    char text[128];
    const int n = snprintf(text, sizeof text, "%d %d %d %d\n", (int)getpid(), (int)getppid(), (int)getpgrp(), helper);
    const int fd = open(report, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0 && write(fd, text, (size_t)n) == n) close(fd);
#ifdef HANG
    for (;;) pause();
#endif
}
)";

// Whether the process has ended (or is gone already), waited for through its pidfd.
bool Ends(int pid) {
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return errno == ESRCH;
    pollfd p{fd, POLLIN, 0};
    const int r = poll(&p, 1, 20000);
    close(fd);
    return r == 1;
}

TEST(ProbeProcess, TheProbeIsNoChildOfTheProgramAndEndsWithItsGroupAtItsTimeout) {
    if (qortest::Shell("command -v cc >/dev/null 2>&1 && echo yes") != "yes\n")
        GTEST_SKIP() << "no C compiler (cc) to build the libraries with";
    qortest::ScratchDir dir;
    const std::string source = dir.File("probed.c");
    std::ofstream(source, std::ios::binary) << kReportingSource;
    const struct {
        const char* name;
        const char* defines;
        bool answers;  // the probe answers; else it hangs and is killed at the timeout
    } cases[] = {
        {"Answers", "", true},
        {"Hangs", "-DHANG", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string lib = dir.File(std::string(c.name) + ".so"), report = dir.File(std::string(c.name) + ".txt");
        ASSERT_EQ(qortest::Shell("cc -shared -fPIC -O1 " + std::string(c.defines) + " -o " + qortest::Quote(lib) + " " +
                                 qortest::Quote(source) + " 2>&1"),
                  "");
        ::setenv("QOR_PROBE_REPORT", report.c_str(), 1);
        std::string answer;
        bool timedOut = false;
        const bool ok = plat::vst::RunInChildProcess({"synth", plat::os::ToWindowsPath(lib)}, [] { return std::string(); },
                                                     &answer, c.answers ? 20000 : 5000, &timedOut);
        EXPECT_EQ(ok, c.answers);
        EXPECT_EQ(timedOut, !c.answers);
        if (c.answers) EXPECT_EQ(answer, "ok 0");
        // The probe ran the library: not as this process's child, nor in its group.
        std::istringstream in(qortest::ReadWholeFile(report));
        int probe = 0, parent = 0, group = 0, helper = 0;
        ASSERT_TRUE(in >> probe >> parent >> group >> helper) << report;
        EXPECT_NE(probe, getpid());
        EXPECT_NE(parent, getpid());
        EXPECT_NE(group, getpgrp());
        // Nothing of it is left: the probe and its helper end, and this process has no
        // child left to reap.
        const bool ended = Ends(probe) && (helper <= 0 || Ends(helper));
        EXPECT_TRUE(ended);
        if (!ended) kill(-group, SIGKILL);  // nothing is left behind by a failing case
        siginfo_t info{};
        const int w = waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT);
        EXPECT_TRUE((w < 0 && errno == ECHILD) || (w == 0 && info.si_pid == 0)) << "a child left: " << info.si_pid;
    }
}

// A program that ends while a probe hangs ends the probe with it (the probe is no child
// of the program: nothing else would). The "program" is a copy of this process that
// probes on a thread of its own and exits when told; the library reports through a FIFO.
TEST(ProbeProcess, AProbeUnderWayEndsWithTheProgram) {
    if (qortest::Shell("command -v cc >/dev/null 2>&1 && echo yes") != "yes\n")
        GTEST_SKIP() << "no C compiler (cc) to build the libraries with";
    qortest::ScratchDir dir;
    const std::string source = dir.File("probed.c"), lib = dir.File("Hangs.so"), report = dir.File("report");
    std::ofstream(source, std::ios::binary) << kReportingSource;
    ASSERT_EQ(qortest::Shell("cc -shared -fPIC -O1 -DHANG -o " + qortest::Quote(lib) + " " + qortest::Quote(source) + " 2>&1"), "");
    ASSERT_EQ(mkfifo(report.c_str(), 0600), 0);
    ::setenv("QOR_PROBE_REPORT", report.c_str(), 1);
    const int reader = open(report.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    int told[2];
    ASSERT_EQ(pipe2(told, O_CLOEXEC), 0);
    const pid_t program = fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        close(told[1]);
        std::thread([lib] {
            plat::vst::RunInChildProcess({"synth", plat::os::ToWindowsPath(lib)}, [] { return std::string(); }, nullptr,
                                         120000);
        }).detach();
        char c = 0;
        while (read(told[0], &c, 1) < 0 && errno == EINTR) {
        }
        std::exit(0);
    }
    close(told[0]);
    // The probe's constructor reports, then hangs with its helper.
    pollfd p{reader, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 60000), 1) << "the probe never reported";
    char text[128] = {};
    ASSERT_GT(read(reader, text, sizeof text - 1), 0);
    close(reader);
    std::istringstream in(text);
    int probe = 0, parent = 0, group = 0, helper = 0;
    ASSERT_TRUE(in >> probe >> parent >> group >> helper) << text;
    EXPECT_NE(parent, program);
    // The program exits: the probe and its helper end long before the probe's timeout.
    ASSERT_EQ(write(told[1], "x", 1), 1);
    close(told[1]);
    int status = 0;
    ASSERT_EQ(waitpid(program, &status, 0), program);
    const bool ended = Ends(probe) && Ends(helper);
    EXPECT_TRUE(ended);
    if (!ended) kill(-group, SIGKILL);  // nothing is left behind by a failing case
}

}  // namespace

// The crash guard: a fault in a child process is reported in Crash.log and then
// ends the child the way the previous disposition says; an exception in a guarded
// region is caught, reported and answered in the "Crash Guard" dialog.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "TestSupport.h"
#include "app/shell/CrashGuard.h"
#include "app/shell/Requesters.h"
#include "engine/base/AppServices.h"
#include "engine/EngineFixture.h"
#include "engine/base/GuardedCall.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "engine/samples/Samples.h"
#include "platform/os/threads/Thread.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/backend/Harness.h"

namespace pw = plat::win;

namespace {

const std::string kRule(70, '-');

// An address no page is mapped at; volatile so that the store is really made.
volatile uintptr_t g_badAddress = 16;

__attribute__((noinline)) void WriteThroughBadPointer() {
    *reinterpret_cast<volatile int*>(g_badAddress) = 1;
}

void ExitWith42(int) { _exit(42); }

int Occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Every line break of the log outside the failure texts is CR LF.
void ExpectCrLfLines(const std::string& log) {
    std::string rest = log;
    // The failure text keeps its own line breaks (the string table's "\n").
    rest = std::regex_replace(rest, std::regex("Failure in module[^\r]*\r\n"), "");
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '\n') {
            ASSERT_TRUE(i > 0 && rest[i - 1] == '\r') << "bare LF at " << i;
        }
    }
}

}  // namespace

// A fault that no guard catches: the report is appended with the separator, the
// failure text, the crashed thread's registers and code bytes, the program and
// module lines and the system block; then the previous disposition ends the process.
TEST(CrashGuard, AnUnguardedFaultIsReportedAndTheEarlierDispositionDecides) {
    struct Case {
        const char* name;
        void (*previous)(int);  // SIG_DFL or a handler
        bool bySignal;
        int status;
    };
    const Case cases[] = {{"default action", SIG_DFL, true, SIGSEGV}, {"earlier handler", ExitWith42, false, 42}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qortest::CrashLogCapture log;
        // Something earlier in the log stays: the log is only appended to.
        WriteCrashLog("earlier entry", false);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            signal(SIGSEGV, c.previous);
            GetAppEngineState().mainThread = plat::os::CurrentThreadId();
            InstallTopLevelCrashFilter();
            WriteThroughBadPointer();
            _exit(0);  // not reached
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (c.bySignal) {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), c.status);
        } else {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), c.status);
        }
        const std::string t = log.Text();
        EXPECT_EQ(t.rfind("earlier entry\r\n", 0), 0u);
        EXPECT_NE(t.find("\r\n\r\n" + kRule + "\r\nQorvane Audio Workstation   "), std::string::npos);
        EXPECT_TRUE(std::regex_search(t, std::regex("Workstation   \\d\\d\\.\\d\\d\\.\\d{4}  \\d\\d:\\d\\d\r\n" + kRule + "\r\n")));
        EXPECT_TRUE(std::regex_search(
            t, std::regex("Failure in module \"test_app\" at address 0x[0-9a-f]{8,16}\nException 0xc0000005  "
                          "\"ACCESS_VIOLATION\"\n\nPlease send the file \"Crash.log\" from your Qorvane")));
        // The crashed thread and its registers, then the code bytes around rip.
        EXPECT_TRUE(std::regex_search(t, std::regex("\r\n\r\nMain Thread   \\(ThreadID: [0-9a-f]{8}\\)\r\n  rax=[0-9a-f]{16}")));
        for (const char* reg : {"rbx=", "rsi=", "rbp=", "rsp=", "r8 =", "r15=", "rip=", "Flags="})
            EXPECT_NE(t.find(reg), std::string::npos) << reg;
        std::smatch rip;
        ASSERT_TRUE(std::regex_search(t, rip, std::regex("rip=([0-9a-f]{16})")));
        EXPECT_NE(t.find("  " + rip[1].str() + " > "), std::string::npos);
        EXPECT_TRUE(std::regex_search(t, std::regex(" > ([0-9a-f]{2} ){8}\r\n  [0-9a-f]{16}   ([0-9a-f?]{2} ){8}\r\n\r\n")));
        // The failure names the module and the address of the crashed instruction,
        // written with at least eight digits (a program linked at a fixed address
        // runs at addresses of fewer).
        std::string address = rip[1].str().substr(rip[1].str().find_first_not_of('0'));
        if (address.size() < 8) address.insert(0, 8 - address.size(), '0');
        EXPECT_NE(t.find("at address 0x" + address), std::string::npos);
        // The program's line with its checksum, then the loaded modules.
        char program[1024] = {};
        ASSERT_GT(readlink("/proc/self/exe", program, sizeof program - 1), 0);
        char sum[16];
        std::snprintf(sum, sizeof sum, "%.8x", CrashFileChecksum(program));
        EXPECT_TRUE(std::regex_search(t, std::regex("\r\ntest_app\t\\d\\d\\.\\d\\d\\.\\d{4}  \\d\\d:\\d\\d  \t" + std::string(sum) + "\r\n")));
        EXPECT_TRUE(std::regex_search(t, std::regex("\r\nlibc\\.so\\.6\t[^\r]*\t[0-9a-f]{8}\r\n")));
        EXPECT_TRUE(std::regex_search(t, std::regex("\r\n[^\r\n]* \\([^\r\n]*\\)  (MMX )?(SIMD)?\r\nLinux [^\r\n]*\r\nFree Virtual Memory: \\d+ MB\r\n$")));
        // The process-wide filter writes no call-stack section and exactly one report.
        EXPECT_EQ(t.find("Call stack"), std::string::npos);
        EXPECT_EQ(Occurrences(t, "Failure in module"), 1);
        ExpectCrLfLines(t);
    }
}

// An exception that leaves a noexcept function: std::terminate reports it once and
// the abort that follows ends the process with SIGABRT.
TEST(CrashGuard, TerminateIsReportedOnce) {
    qortest::CrashLogCapture log;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGABRT, SIG_DFL);
        InstallTopLevelCrashFilter();
        static void (*volatile thrower)() = [] { throw std::runtime_error("escaped"); };
        [] () noexcept { thrower(); }();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    const std::string t = log.Text();
    EXPECT_NE(t.find("Exception 0xe06d7363  \"std::terminate: escaped\""), std::string::npos);
    EXPECT_EQ(Occurrences(t, "Failure in module"), 1);
}

TEST(CrashGuard, ExceptionNamesAndFileChecksum) {
    struct NameCase {
        uint32_t code;
        const char* name;
    };
    for (const NameCase& c : {NameCase{0xC0000005u, "ACCESS_VIOLATION"}, NameCase{0x80000001u, "GUARD_PAGE"},
                              NameCase{0xC00000FDu, "STACK_OVERFLOW"}, NameCase{0xC0000094u, "INT_DIVIDE_BY_ZERO"},
                              NameCase{kSignalCodeBase + SIGABRT, "SIGABRT: Aborted"},
                              NameCase{0x12345678u, "Unknown exception"}})
        EXPECT_EQ(GetExceptionName(c.code), c.name);
    // A 300-byte file: block 0 (256 bytes, indices 0..255) and block 256 (44 bytes,
    // indices 0..43) plus the offsets 0 and 256.
    qortest::ScratchDir dir;
    std::string bytes;
    uint32_t expected = 256;
    for (int i = 0; i < 300; ++i) {
        bytes += static_cast<char>((i * 7 + 3) & 0xFF);
        expected += static_cast<uint32_t>((i * 7 + 3) & 0xFF) + static_cast<uint32_t>(i % 256);
    }
    std::ofstream(dir.File("f.bin"), std::ios::binary) << bytes;
    EXPECT_EQ(CrashFileChecksum(dir.File("f.bin").c_str()), expected);
    EXPECT_EQ(CrashFileChecksum(dir.File("missing").c_str()), 0u);
}

class CrashGuardDialog : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        saved = GetAppHooks();
        savedMainThread = GetAppEngineState().mainThread;
        GetAppEngineState().mainThread = plat::os::CurrentThreadId();
        GetAppEngineState().silentMode = false;
        InstallRequesterHooks();
        RefreshCrashLogPath();
    }
    void TearDown() override {
        InstallAppHooks(saved);
        GetAppEngineState().mainThread = savedMainThread;
        RefreshCrashLogPath();
        EngineTest::TearDown();
    }
    void Click(pw::HWND dlg, int id) { harness.Click(harness.Centre(pw::GetDlgItem(dlg, id))); }
    std::vector<std::string> ListLines(pw::HWND dlg) {
        std::vector<std::string> out;
        pw::HWND list = pw::GetDlgItem(dlg, 260);
        const intptr_t n = pw::SendMessage(list, pw::LB_GETCOUNT, 0, 0);
        for (intptr_t i = 0; i < n; ++i) {
            char buf[600] = {};
            pw::SendMessage(list, pw::LB_GETTEXT, static_cast<pw::WPARAM>(i), reinterpret_cast<pw::LPARAM>(buf));
            out.push_back(buf);
        }
        return out;
    }
    pw::Harness harness;
    AppHooks saved;
    plat::os::ThreadId savedMainThread = 0;
};

// An exception in a command: one report with its call stack is appended, the dialog
// shows the failure, "Continue Program" warns and the program goes on. A second
// crash while the dialog is up is reported without a dialog of its own, and the
// counter comes back to 0, so the next crash gets its dialog again.
TEST_F(CrashGuardDialog, AnExceptionIsReportedAndContinueGoesOn) {
    WriteCrashLog("earlier entry", false);
    std::string failure;
    bool continueEnabled = false, nestedReturned = true;
    int32_t nestedCount = -1;
    harness.AnswerModalWith([&](pw::HWND dlg) {
        failure = pw::GetDlgItemString(dlg, 288);
        continueEnabled = pw::IsWindowEnabled(pw::GetDlgItem(dlg, 92));
        // The Escape key does not end the dialog.
        harness.Key(pw::VK_ESCAPE);
        nestedReturned = RunGuarded("nested", [] { throw std::logic_error("second"); });
        nestedCount = CrashNestingCount();
        Click(dlg, 92);  // the warning box that follows takes the next answer
    });
    harness.AnswerModalKey(pw::VK_RETURN);
    bool after = false;
    EXPECT_FALSE(RunGuarded("test command", [] { throw std::runtime_error("boom"); }));
    EXPECT_FALSE(nestedReturned);
    EXPECT_EQ(nestedCount, 1);
    EXPECT_EQ(CrashNestingCount(), 0);
    EXPECT_TRUE(continueEnabled);
    EXPECT_NE(failure.find("Exception 0xe06d7363  \"C++ exception in test command: boom\""), std::string::npos);
    EXPECT_NE(failure.find("Please send the file \"Crash.log\" from your Qorvane"), std::string::npos);
    EXPECT_EQ(harness.UnansweredModals(), 0);

    const std::string t = log.Text();
    EXPECT_EQ(t.rfind("earlier entry\r\n", 0), 0u);
    EXPECT_EQ(Occurrences(t, "Failure in module"), 2);
    EXPECT_NE(t.find("\"C++ exception in nested: second\""), std::string::npos);
    EXPECT_TRUE(std::regex_search(t, std::regex("Main Thread   \\(ThreadID: [0-9a-f]{8}\\)\r\n\r?\n?test_app\t")));
    EXPECT_EQ(Occurrences(t, "\r\n Call stack:\r\n"), 2);
    EXPECT_TRUE(std::regex_search(t, std::regex("Call stack:\r\nAddress [^\r]*\r\n([0-9A-F]{16}  [0-9A-F]{16}  [^\r\n]+\r\n)+")));
    ExpectCrLfLines(t);

    // The next crash is not swallowed: it gets its dialog again.
    int dialogs = 0;
    harness.AnswerModalWith([&](pw::HWND dlg) {
        ++dialogs;
        Click(dlg, 92);
    });
    harness.AnswerModalKey(pw::VK_RETURN);
    EXPECT_FALSE(RunGuarded("again", [] { throw 7; }));
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(RunGuarded("fine", [&after] { after = true; }));
    EXPECT_TRUE(after);
}

// "Exit Program" ends the program with exit code -1.
TEST_F(CrashGuardDialog, ExitProgramEndsWithMinusOne) {
    EXPECT_EXIT(
        {
            // As exit(-1), without the exit handlers of the test process.
            SetCrashGuardExit([](int code) { std::_Exit(code & 0xFF); });
            harness.AnswerModal(1);
            RunGuarded("test command", [] { throw std::runtime_error("boom"); });
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(255), "");
    EXPECT_EQ(Occurrences(log.Text(), "\"C++ exception in test command: boom\""), 1);
}

// A fault inside a dispatched message: reported with its call stack from the signal
// handler, then the dialog runs outside the handler without "Continue Program".
TEST_F(CrashGuardDialog, AFaultInTheMessagePumpOffersNoContinue) {
    EXPECT_EXIT(
        {
            InstallTopLevelCrashFilter();
            // The frames the jump left behind are never resumed: end without the
            // exit handlers (a leak checker would count their memory).
            SetCrashGuardExit([](int code) { std::_Exit(code & 0xFF); });
            harness.AnswerModalWith([this](pw::HWND dlg) {
                if (pw::IsWindowEnabled(pw::GetDlgItem(dlg, 92))) std::_Exit(7);
                Click(dlg, 92);  // disabled: nothing happens
                Click(dlg, 1);
            });
            GuardedDispatch([] { WriteThroughBadPointer(); });
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(255), "");
    const std::string t = log.Text();
    EXPECT_EQ(Occurrences(t, "Exception 0xc0000005  \"ACCESS_VIOLATION\""), 1);
    EXPECT_TRUE(std::regex_search(t, std::regex("Main Thread   \\(ThreadID: [0-9a-f]{8}\\)\r\n  rax=")));
    // The stack section starts at the crashed instruction, in the program.
    std::smatch rip;
    ASSERT_TRUE(std::regex_search(t, rip, std::regex("rip=([0-9a-f]{16})")));
    std::string upper = rip[1].str();
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_TRUE(std::regex_search(t, std::regex("Call stack:\r\nAddress [^\r]*\r\n" + upper + "  [0-9A-F]{16}  [^\r\n]*test_app")));
}

// A worker thread's guarded call: the exception is reported under the thread's name,
// no dialog runs (windows belong to the main thread) and the loop goes on.
TEST_F(CrashGuardDialog, AWorkerLoopDropsTheCrashedStepAndGoesOn) {
    InstallCrashGuardHooks();
    bool first = true, second = false;
    plat::os::Thread worker;
    worker.Start(
        [&] {
            first = GuardedCall("worker", [] { throw std::runtime_error("in worker"); });
            second = GuardedCall("worker", [] {});
        },
        "worker");
    worker.Join();
    GetGuardedCallHooks() = GuardedCallHooks{};
    EXPECT_FALSE(first);
    EXPECT_TRUE(second);
    EXPECT_EQ(harness.UnansweredModals(), 0);
    const std::string t = log.Text();
    EXPECT_NE(t.find("\"C++ exception in worker: in worker\""), std::string::npos);
    EXPECT_NE(t.find("Unknown Thread   (ThreadID: "), std::string::npos);
}

namespace {
std::vector<std::string> g_saved;
int SaveRecorder(ProjektInfo* pi) {
    if (std::string(pi->pi_Name) == "broken") throw std::runtime_error("damaged");
    g_saved.push_back(pi->pi_Name);
    pi->pi_Changed = 0;
    return 1;
}
int g_exitCode = 0;
void RecordExit(int code) { g_exitCode = code; }
}  // namespace

// The project list in its four groups, changed projects first; saving the selected
// projects one by one (a damaged one is named and skipped); "Exit Program" ends the
// program. With QOR_SCREENSHOT_DIR set (make screenshots) the dialog is written as PNG.
TEST_F(CrashGuardDialog, ProjectListGroupsAndSaving) {
    struct Spec {
        const char* name;
        int kind;
        uint32_t flags;
        bool changed;
    };
    const Spec specs[] = {{"song", 2, SF_RAM, true},         {"beat", 1, SF_MIDI, false}, {"take", 1, SF_RAM, false},
                          {"room", 1, SF_FILE, false},       {"broken", 1, SF_FILE, true}, {"voice", 1, SF_FILE, true}};
    std::vector<ProjektInfo*> projects;
    std::vector<uint32_t> flags;  // given back before the projects are freed
    for (const Spec& s : specs) {
        ProjektRequest r = qortest::VirtualProjectRequest(s.name, 1, 1000, 44100, "C:\\Audio\\");
        r.pr_Sample.sr_Kind = s.kind;
        ProjektInfo* pi = CreateProjekt(&r);
        ASSERT_NE(pi, nullptr) << s.name;
        flags.push_back(pi->pi_SampleFlags);
        pi->pi_SampleFlags = (pi->pi_SampleFlags & ~(SF_RAM | SF_MIDI | SF_FILE)) | s.flags;
        pi->pi_Changed = s.changed ? 1 : 0;
        projects.push_back(pi);
    }
    GetCrashGuardHooks().saveWaveProjectIfModified = SaveRecorder;
    SetCrashGuardExit(RecordExit);
    std::vector<std::string> lines, afterSave;
    const char* shots = std::getenv("QOR_SCREENSHOT_DIR");
    harness.AnswerModalWith([&](pw::HWND dlg) {
        harness.Paint();
        if (shots && *shots) EXPECT_TRUE(harness.SavePng(dlg, std::string(shots) + "/crash-guard-433.png", false));
        lines = ListLines(dlg);
        pw::HWND list = pw::GetDlgItem(dlg, 260);
        // Only group headers selected: nothing to save.
        pw::SendMessage(list, pw::LB_SETSEL, 1, 0);
        Click(dlg, 595);
        // "broken" (damaged: its save throws) and "voice".
        pw::SendMessage(list, pw::LB_SETSEL, 0, 0);
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find("broken") != std::string::npos || lines[i].find("voice") != std::string::npos)
                pw::SendMessage(list, pw::LB_SETSEL, 1, static_cast<pw::LPARAM>(i));
        Click(dlg, 595);
        afterSave = ListLines(dlg);
        Click(dlg, 1);
    });
    std::vector<std::string> boxes;
    for (int i = 0; i < 2; ++i)
        harness.AnswerModalWith([&](pw::HWND box) {
            char text[300] = {};
            pw::GetWindowText(pw::GetDlgItem(box, 0xFFFF), text, sizeof text);
            boxes.push_back(text);
            harness.Key(pw::VK_RETURN);
        });
    EXPECT_FALSE(RunGuarded("test command", [] { throw std::runtime_error("boom"); }));
    EXPECT_EQ(g_exitCode, -1);
    EXPECT_EQ(harness.UnansweredModals(), 0);
    const std::vector<std::string> expected = {"(VIP)",  "   C:\\Audio\\song *",  "(MIDI)", "   C:\\Audio\\beat",
                                               "(RAP)",  "   C:\\Audio\\take",    "(WAV)",  "   C:\\Audio\\broken *",
                                               "   C:\\Audio\\voice *", "   C:\\Audio\\room"};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(boxes, (std::vector<std::string>{"No project selected !", "The project 'broken' is damaged and cannot be saved !"}));
    EXPECT_EQ(g_saved, std::vector<std::string>{"voice"});
    ASSERT_EQ(afterSave.size(), expected.size());
    EXPECT_EQ(afterSave[8], "   C:\\Audio\\room");  // saved: no longer changed, after the changed one
    EXPECT_EQ(afterSave[9], "   C:\\Audio\\voice");
    SetCrashGuardExit(nullptr);
    GetCrashGuardHooks() = CrashGuardHooks{};
    g_saved.clear();
    for (size_t i = 0; i < projects.size(); ++i) {
        projects[i]->pi_SampleFlags = flags[i];
        projects[i]->pi_Changed = 0;
    }
    CloseAllProjekts(0);
}

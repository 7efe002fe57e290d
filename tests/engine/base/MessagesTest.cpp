// String-table texts, message routing between threads, requesters and the
// internal-failure report.
#include <gtest/gtest.h>

#include <atomic>

#include "TestSupport.h"
#include "engine/base/AppServices.h"
#include "engine/base/Locks.h"
#include "engine/base/Messages.h"
#include "engine/base/Unattended.h"
#include "platform/os/threads/Thread.h"

namespace {
// Stands in for the user interface. Install puts in hooks that write into this object and return
// preset answers; the destructor takes them out again. The counters are not reset by a second
// Install.
struct HookRecorder {
    int boxes = 0;
    std::string lastBox;
    // Posts can come from a worker thread. The plain fields beside it are read only after that
    // worker has been joined.
    std::atomic<int> posts{0};
    uint32_t lastMsg = 0;
    uintptr_t lastWParam = 0;
    int twoChoiceRuns = 0;
    uint32_t lastFlags = 0;

    void Install(int boxResult = IDOK, int twoChoiceResult = 1, int optionOut = 0) {
        AppHooks h;
        h.showMessageBox = [this, boxResult](const std::string& t, uint32_t, uint32_t) {
            ++boxes;
            lastBox = t;
            return boxResult;
        };
        h.hasMainWindow = [] { return true; };
        h.postToMainWindow = [this](uint32_t m, uintptr_t w, intptr_t l) {
            lastMsg = m;
            lastWParam = w;
            // For this message the last parameter is a character array that belongs to the
            // receiver, so the recorder frees it as the real window would have to. Other messages
            // pass through without touching it.
            if (m == WM_STATUS_TEXT) delete[] reinterpret_cast<char*>(l);
            ++posts;
            return true;
        };
        h.runTwoChoice = [this, twoChoiceResult, optionOut](const std::string&, const std::string&,
                                                             const std::string&, uint32_t flags, int* opt) {
            // The option is stored through opt without a null check, so the requester must hand
            // over a valid int even when its own caller passed nullptr, as the last call in
            // TwoChoiceRequesterOptionAndResult does.
            ++twoChoiceRuns;
            lastFlags = flags;
            *opt = optionOut;
            return twoChoiceResult;
        };
        InstallAppHooks(h);
    }
    // The installed hooks hold a pointer to this object, so they must be gone before it is. Silent
    // mode is switched off here too, in case a test ends before doing so itself.
    ~HookRecorder() {
        InstallAppHooks(AppHooks{});
        GetAppEngineState().silentMode = false;
    }
};
}  // namespace

TEST(EngineStrings, LoadResStringFallbacksAndProductName) {
    // Id 0 and an unknown id behave alike: the caller's fallback comes back, or an empty string
    // when none was given, not a null pointer.
    EXPECT_STREQ(LoadResString(0, "x"), "x");
    EXPECT_STREQ(LoadResString(0), "");
    EXPECT_STREQ(LoadResString(999999, "fallback"), "fallback");
    EXPECT_STREQ(LoadResString(999999), "");
    EXPECT_STREQ(GetProductName(), "Qorvane");
    EXPECT_STREQ(LoadResString(21266), "No range marked!");
    EXPECT_STREQ(LoadResString(625), "Qorvane supports a maximum of %d tracks!");
    // Only the first placeholder is replaced; the second %v stays in the text.
    EXPECT_EQ(ReplaceProductPlaceholder("%v and %v"), "Qorvane and %v");
    EXPECT_EQ(ReplaceProductPlaceholder("About Qorvane"), "About Qorvane");
}

TEST(EngineStrings, EachThreadClassHasItsOwnBuffer) {
    const char* shared = LoadResString(21266);
    plat::os::Thread play;
    const char* fromPlay = nullptr;
    play.Start([&] {
        // The thread names itself as the playback thread before loading, since the choice of
        // buffer depends on it.
        SetPlaybackThreadForStrings(plat::os::CurrentThreadId());
        fromPlay = LoadResString(21269);
    });
    play.Join();
    // Takes the role away again, because the setting outlasts the thread and would reach later
    // tests.
    SetPlaybackThreadForStrings(0);
    // With one common buffer the second load would have overwritten the text that shared still
    // points to.
    EXPECT_NE(shared, fromPlay);
    EXPECT_STREQ(shared, "No range marked!");  // untouched by the playback thread
    EXPECT_STREQ(fromPlay, "Clip is empty!");
}

TEST(EngineMessages, SilentModeAnswersTheDefault) {
    HookRecorder rec;
    rec.Install();
    GetAppEngineState().silentMode = true;
    // A plain note returns 0 here, not the IDOK the installed hook would give, so the answer shows
    // that no box was asked.
    EXPECT_EQ(ShowMessageRes(21266, MB_OK), 0);
    EXPECT_EQ(ShowMessage("text", MB_OK), 0);
    // A question box answers with one of its own buttons, the one that changes nothing.
    const struct {
        // Each type is paired with its expected answer: Cancel where the box has such a button, No
        // for a yes/no box, and Abort for abort/retry/ignore.
        uint32_t type;
        int answer;
    } boxes[] = {{MB_YESNO | MB_ICONQUESTION, IDNO}, {MB_OKCANCEL, IDCANCEL}, {MB_YESNOCANCEL, IDCANCEL},
                 {plat::win::MB_RETRYCANCEL, IDCANCEL},
                 {plat::win::MB_ABORTRETRYIGNORE, plat::win::IDABORT}};
    for (const auto& b : boxes) {
        EXPECT_EQ(ShowMessage("question", b.type), b.answer) << b.type;
        EXPECT_EQ(ShowMessageRes(21266, b.type), b.answer) << b.type;
    }
    // Questions take the answer that changes nothing: the second choice, or the one named.
    EXPECT_EQ(TwoChoiceRequester("q", 21266, 21269, nullptr, 0), 0);
    // The last argument names the answer to take when nobody is asked. For two choices 1 is the
    // first and 0 the second; without a named answer the three-choice requester gives 2, and a
    // named 5 comes back unchanged.
    EXPECT_EQ(TwoChoiceRequester("q", 21266, 21269, nullptr, 0, 1), 1);
    EXPECT_EQ(ThreeChoiceRequester("q", 26609, 21368, 26610), 2);
    EXPECT_EQ(ThreeChoiceRequester("q", 26612, 21368, 26613, 5), 5);
    EXPECT_EQ(rec.boxes, 0);
    EXPECT_EQ(rec.twoChoiceRuns, 0);
    GetAppEngineState().silentMode = false;
}

TEST(EngineMessages, UnansweredQuestionsTakeTheNeutralAnswer) {
    // Without a user interface, or where the requester finds nobody to ask, the
    // question is printed and answered with the choice that changes nothing.
    InstallAppHooks(AppHooks());
    // Silent mode is off, so the answers below come from the missing hooks and not from the silent
    // path.
    GetAppEngineState().silentMode = false;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ShowMessage("Overwrite it?", MB_YESNO), IDNO);
    EXPECT_EQ(ShowMessage("Go on?", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(TwoChoiceRequester("Overwrite the file?", 333, 21368, nullptr, 0), 0);
    EXPECT_EQ(ThreeChoiceRequester("Repair the project?", 26609, 21368, 26610), 2);
    // Ends the capture, so it has to follow all four questions whose texts are looked for.
    const std::string printed = ::testing::internal::GetCapturedStderr();
    for (const char* text : {"Overwrite it?", "Go on?", "Overwrite the file?", "Repair the project?"})
        EXPECT_NE(printed.find(text), std::string::npos) << text;
    AppHooks h;
    int asked = 0;
    h.runTwoChoice = [&](const std::string&, const std::string&, const std::string&, uint32_t, int*) {
        ++asked;
        // The hook's way of saying that it ran but found nobody to ask; the requester then has to
        // choose the neutral answer itself.
        return kUnanswered;
    };
    h.runThreeChoice = [&](const std::string&, const std::string&, const std::string&, const std::string&) {
        ++asked;
        return kUnanswered;
    };
    InstallAppHooks(h);
    EXPECT_EQ(TwoChoiceRequester("q", 333, 21368, nullptr, 0), 0);
    EXPECT_EQ(TwoChoiceRequester("q", 26606, 26607, nullptr, 0, 1), 1);
    EXPECT_EQ(ThreeChoiceRequester("q", 26609, 21368, 26610), 2);
    EXPECT_EQ(ThreeChoiceRequester("q", 21281, 21368, 21480, 5), 5);
    // All four requesters did reach their hook, so the fallback answers came after asking, not
    // instead of it.
    EXPECT_EQ(asked, 4);
    // The hooks refer to the local counter and must not outlive this function.
    InstallAppHooks(AppHooks());
}

TEST(EngineMessages, MainThreadShowsWorkerThreadPosts) {
    HookRecorder rec;
    rec.Install();
    // On the main thread the box is shown directly, and the hook's result is passed back.
    EXPECT_EQ(ShowMessageRes(21266, MB_OK), IDOK);
    EXPECT_EQ(rec.boxes, 1);
    EXPECT_EQ(rec.lastBox, "No range marked!");
    EXPECT_FALSE(GetAppEngineState().boxShowing);

    int r = -1;
    plat::os::Thread worker;
    worker.Start([&] { r = ShowMessage("from worker", MB_OKCANCEL); });
    worker.Join();
    // The main window shows the question later; its asker takes Cancel now, never OK.
    EXPECT_EQ(r, IDCANCEL);
    EXPECT_EQ(rec.boxes, 1);  // not shown by the worker
    EXPECT_EQ(rec.lastMsg, WM_SHOW_PENDING_MESSAGE);
    // The box type travels in the first message parameter, the text in pendingMessage.
    EXPECT_EQ(rec.lastWParam, MB_OKCANCEL);
    EXPECT_EQ(GetAppEngineState().pendingMessage, "from worker");
    // A note handed over answers 1 (handed over).
    plat::os::Thread noter;
    noter.Start([&] { r = ShowMessage("note from worker", MB_OK); });
    noter.Join();
    EXPECT_EQ(r, 1);
    EXPECT_EQ(GetAppEngineState().pendingMessage, "note from worker");
}

TEST(EngineMessages, FailedBoxFallsBackToStatusText) {
    HookRecorder rec;
    // A box result of 0 means that the box could not be shown. The caller still gets the 0, while
    // the text goes to the status line.
    rec.Install(/*boxResult=*/0);
    EXPECT_EQ(ShowMessageRes(21266, MB_OK), 0);
    EXPECT_EQ(rec.lastMsg, WM_STATUS_TEXT);
}

TEST(EngineMessages, TwoChoiceRequesterOptionAndResult) {
    HookRecorder rec;
    rec.Install(IDOK, /*twoChoiceResult=*/2, /*optionOut=*/0);
    int option = 1;
    // The hook's result 2 is turned into 0 for the second choice. The option value 1 adds bit 0 to
    // the caller's flags, 4 | 1 = 5, and is then overwritten with the 0 the hook stored.
    EXPECT_EQ(TwoChoiceRequester("q", 21266, 21269, &option, 4), 0);
    EXPECT_EQ(rec.lastFlags, 5u);  // bit 0 added: the option box starts checked
    EXPECT_EQ(option, 0);          // the box's state is stored back
    rec.Install(IDOK, 1, 1);
    // Without an option variable no bit is added, so the flags arrive as 0, and result 1 means the
    // first choice.
    EXPECT_EQ(TwoChoiceRequesterRes(21266, 21266, 21269, nullptr, 0), 1);
    EXPECT_EQ(rec.lastFlags, 0u);
}

TEST(EngineMessages, InternalFailureLines) {
    qortest::CrashLogCapture log;
    // The dead-lock counters count for the whole process: the lines are read with
    // known counts (all clear, then one lock's), and the counts found are put back.
    int32_t found[kEngineLockCount];
    for (int i = 0; i < kEngineLockCount; ++i) {
        found[i] = GetEngineLockState(EngineLockId(i)).DeadLocks;
        GetEngineLockState(EngineLockId(i)).DeadLocks = 0;
    }
    // A null file name must leave out the file and line entry altogether, and this report carries
    // no counter line either.
    InternalFailure("Only the text", nullptr, 0, 0);
    std::string t = log.Text();
    EXPECT_NE(t.find("Internal Failure !\n\nOnly the text\n"), std::string::npos);
    EXPECT_EQ(t.find("File:"), std::string::npos);
    EXPECT_EQ(t.find("DeadLocksDetected"), std::string::npos);
    // The next searches must see only the second report, not text left from the first.
    log.Clear();

    GetEngineLockState(kPlayLock).DeadLocks = 3;
    InternalFailure("Broken list", "PRIM", 1234, 1);
    t = log.Text();
    EXPECT_NE(t.find("File: PRIM\nLine: 1234\r\n"), std::string::npos);
    // The line names all five locks in a fixed order, those with a count of 0 as well.
    EXPECT_NE(t.find("DeadLocksDetected:  ListAccess 0   DSPLock 0   PageAccess 0   PlayLock 3   PlayBufferLock 0\r\n"),
              std::string::npos);
    EXPECT_NE(t.find("Qorvane Audio Workstation"), std::string::npos);  // the dated separator
    for (int i = 0; i < kEngineLockCount; ++i) GetEngineLockState(EngineLockId(i)).DeadLocks = found[i];
}

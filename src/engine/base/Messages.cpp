// Texts of the string table and the message functions of the engine. Boxes are
// shown through the application's hooks; from a worker thread the text is handed
// to the main window (message 1145) instead.
#include "engine/base/Messages.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "engine/base/AppServices.h"
#include "engine/base/Locks.h"
#include "engine/base/Unattended.h"
#include "platform/os/files/Path.h"
#include "platform/res/Strings.h"
#include "platform/win/dialogs/NeutralAnswer.h"

namespace {
// Every text here passes through one of three fixed buffers, picked by calling thread, and is
// copied out before the next lookup can overwrite it. The message functions first test silent
// mode, which answers without showing a box. Next they try to hand the text to the main window
// through a single pending slot that TakePendingMessage empties; when that is refused, ShowBox
// shows it on the calling thread. The requesters have no such hand-over: they run the
// application's hook directly and fall back to an "unattended" answer when silent, without a hook
// or unanswered. Titles travel in the shared AppEngineState and are cleared after each box.
constexpr size_t kBufferSize = 2048;
char g_sharedBuffer[kBufferSize];
char g_playBuffer[kBufferSize];
char g_diskBuffer[kBufferSize];
// Atomic because the setters may run on one thread while BufferForThisThread reads the ids on
// another.
std::atomic<plat::os::ThreadId> g_playThread{0};
std::atomic<plat::os::ThreadId> g_diskThread{0};

char g_productName[100];
std::once_flag g_productOnce;
// Guards the four pending-message fields, so that a text is never taken together with the title of
// another message.
std::mutex g_pendingMutex;

char* BufferForThisThread() {
    plat::os::ThreadId me = plat::os::CurrentThreadId();
    if (me == g_playThread.load()) return g_playBuffer;
    if (me == g_diskThread.load()) return g_diskBuffer;
    return g_sharedBuffer;
}

// Copies `src` into `dst` (capacity kBufferSize), replacing the first "%v".
void CopyReplacingPlaceholder(char* dst, const char* src) {
    // Only the first "%v" is replaced; a second one stays in the text as it is.
    const char* pv = std::strstr(src, "%v");
    if (!pv) {
        std::snprintf(dst, kBufferSize, "%s", src);
        return;
    }
    // The table text is passed as an argument and not as the format, so other percent signs in it
    // come out unchanged. For "Quit %v now", pv - src is 5: "Quit " is printed, then the product
    // name, then " now" from pv + 2. A result longer than 2047 characters is cut.
    std::snprintf(dst, kBufferSize, "%.*s%s%s", static_cast<int>(pv - src), src, GetProductName(), pv + 2);
}

// Hands a message text to the main window; 1 when handed over.
int HandToMainWindow(const std::string& rawText, uint32_t type, const std::string* title = nullptr) {
    // Paths in the text show as this machine names them.
    const std::string text = plat::os::ShownText(rawText);
    AppHooks& h = GetAppHooks();
    AppEngineState& st = GetAppEngineState();
    if (h.releaseCapture) h.releaseCapture();
    // Without a hasMainWindow hook, a set postToMainWindow hook counts as proof that there is a
    // main window.
    bool hasMain = h.hasMainWindow ? h.hasMainWindow() : static_cast<bool>(h.postToMainWindow);
    // 0 sends the caller on to ShowBox on its own thread. This happens on the main thread itself,
    // without a main window, and while another box is up.
    if (IsMainThread() || !hasMain || st.boxShowing) return 0;
    {
        // One slot only: a later text replaces one not yet taken. The block ends before the post,
        // so the mutex is free again when the receiver calls TakePendingMessage.
        std::lock_guard<std::mutex> lk(g_pendingMutex);
        st.pendingMessage = text;
        st.pendingMessageType = type;
        st.pendingMessageTitled = title != nullptr;
        st.pendingMessageTitle = title ? *title : std::string();
    }
    // A failed post also gives 0, so the caller still shows the text itself.
    return PostMainFrameMessage(WM_SHOW_PENDING_MESSAGE, type, 0) ? 1 : 0;
}

// Shows the box on the calling thread and returns its answer. boxShowing is set for the whole time
// the box is up, and HandToMainWindow refuses further texts while it is. An answer of 0 is treated
// as a box that failed, and `statusOnFailure` goes to the status line instead.
int ShowBox(const std::string& rawText, uint32_t type, uint32_t helpId, const std::string& statusOnFailure) {
    // Paths in the text show as this machine names them.
    const std::string text = plat::os::ShownText(rawText);
    AppHooks& h = GetAppHooks();
    AppEngineState& st = GetAppEngineState();
    if (IsMainThread()) CloseWaitWindow();
    st.boxShowing = true;
    int result;
    if (h.showMessageBox) {
        result = h.showMessageBox(text, type, helpId);
    } else {
        // No user interface: the text goes to the error stream and the neutral answer is taken.
        std::fprintf(stderr, "%s\n", text.c_str());
        result = plat::win::NeutralBoxAnswer(type);
    }
    if (result == 0) PostStatusText(statusOnFailure);
    st.boxShowing = false;
    return result;
}
// What a box answers when nobody answers it (silent mode, or the text handed to the
// main window, which shows it later): 0 for a plain note; a question takes the
// answer of its own buttons that changes nothing (No, Cancel, Abort).
int UnansweredBox(uint32_t type, int noteResult) {
    // The mask strips icon and other style bits, so a note with a warning icon still counts as
    // MB_OK, while a Yes/No question does not. Callers pass noteResult 0 in silent mode and 1 when
    // the text was handed over.
    if ((type & plat::win::MB_TYPEMASK) == plat::win::MB_OK) return noteResult;
    return plat::win::NeutralBoxAnswer(type);
}
}  // namespace

std::string TakePendingMessage(std::string* title, bool* titled) {
    std::lock_guard<std::mutex> lk(g_pendingMutex);
    AppEngineState& st = GetAppEngineState();
    std::string text;
    // The swap leaves the slot empty, so a second call returns an empty string.
    text.swap(st.pendingMessage);
    // `titled` tells a box with a deliberately blank title from one that has no title of its own.
    if (titled) *titled = st.pendingMessageTitled;
    if (title) *title = st.pendingMessageTitle;
    st.pendingMessageTitled = false;
    st.pendingMessageTitle.clear();
    return text;
}

const char* GetProductName() {
    // Runs once even when several threads ask together. The name never changes afterwards, so the
    // returned pointer can be kept, unlike those from LoadResString. A string such as "Qorvane
    // Studio" gives "Qorvane".
    std::call_once(g_productOnce, [] {
        const char* s = plat::res::FindString(47);
        if (!s) s = "Qorvane";
        size_t n = 0;
        while (s[n] && s[n] != ' ' && n < sizeof g_productName - 1) ++n;
        std::memcpy(g_productName, s, n);
        g_productName[n] = 0;
    });
    return g_productName;
}

const char* ProductName() { return GetProductName(); }

void SetPlaybackThreadForStrings(plat::os::ThreadId id) { g_playThread = id; }
void SetDiskThreadForStrings(plat::os::ThreadId id) { g_diskThread = id; }

// Looks up the string and expands it into the calling thread's buffer. A fallback is returned as
// the caller's own pointer, neither copied nor searched for "%v".
const char* LoadResString(int id, const char* fallback) {
    char* buf = BufferForThisThread();
    // Emptied first, so that a missing string without a fallback gives "" and not the text of the
    // previous call.
    buf[0] = 0;
    const char* s = id ? plat::res::FindString(id) : nullptr;
    if (s) {
        CopyReplacingPlaceholder(buf, s);
        return buf;
    }
    return fallback ? fallback : buf;
}

std::string ReplaceProductPlaceholder(const std::string& text) {
    std::string out = text;
    size_t p = out.find("%v");
    if (p != std::string::npos) return out.replace(p, 2, GetProductName());
    // Tried only when there was no "%v"; 7 is the length of the literal name.
    p = out.find("Qorvane");
    if (p != std::string::npos) out.replace(p, 7, GetProductName());
    return out;
}

int ShowMessageRes(int id, uint32_t type) {
    if (GetAppEngineState().silentMode) return UnansweredBox(type, 0);
    // Copied into a std::string at once, since a later LoadResString on the same buffer would
    // overwrite it.
    std::string text = LoadResString(id);
    if (HandToMainWindow(text, type)) return UnansweredBox(type, 1);
    return ShowBox(text, type, 0, "Katastrophe: Kein Speicher");
}

int ShowMessage(const std::string& text, uint32_t type) {
    if (GetAppEngineState().silentMode) return UnansweredBox(type, 0);
    if (HandToMainWindow(text, type)) return UnansweredBox(type, 1);
    // The message doubles as the status text, so it is still seen if the box fails.
    return ShowBox(text, type, 0, text);
}

int ShowMessageTitled(const std::string& text, uint32_t type, const std::string& title) {
    AppEngineState& st = GetAppEngineState();
    if (st.silentMode) return UnansweredBox(type, 0);
    if (HandToMainWindow(text, type, &title)) return UnansweredBox(type, 1);
    // ShowBox has no title parameter, so the title reaches the box hook through the shared state.
    // It must be cleared afterwards, or the next plain box would carry it.
    st.boxTitled = true;
    st.boxTitle = title;
    const int result = ShowBox(text, type, 0, text);
    st.boxTitled = false;
    st.boxTitle.clear();
    return result;
}

void ShowMessageHelp(const std::string& text, uint32_t helpId) {
    if (GetAppEngineState().silentMode) return;
    // The help id is not part of the hand-over; only a box shown directly gets it.
    if (HandToMainWindow(text, MB_OK)) return;
    ShowBox(text, MB_OK, helpId, "Katastrophe: Kein Speicher");
}

int InternalFailure(const char* text, const char* sourceFile, int32_t line, int countersFlag) {
    char buf[512];
    // snprintf returns the length it wanted, which can exceed the buffer. A text of 600 characters
    // gives n = 621, and the tests against 512 then skip the later parts; without them sizeof buf
    // - n would wrap to a huge size.
    int n = std::snprintf(buf, sizeof buf, "Internal Failure !\n\n%s\n", text ? text : "");
    if (sourceFile && n < static_cast<int>(sizeof buf))
        n += std::snprintf(buf + n, sizeof buf - n, "File: %s\nLine: %ld\r\n", sourceFile, static_cast<long>(line));
    if (countersFlag && n < static_cast<int>(sizeof buf)) {
        int32_t c[5];
        GetDeadLockCounts(c);
        std::snprintf(buf + n, sizeof buf - n,
                      "DeadLocksDetected:  ListAccess %d   DSPLock %d   PageAccess %d   PlayLock %d   PlayBufferLock %d\r\n",
                      c[0], c[1], c[2], c[3], c[4]);
    }
    return WriteCrashLog(buf, true);
}

// Returns 1 for the first choice, 0 for the other, and `unattended` when nobody answered.
// `*option` is written only after a real answer, because the hook works on the local copy `opt`.
int TwoChoiceRequester(const std::string& rawText, int firstCaptionId, int secondCaptionId, int* option,
                       uint32_t flags, int unattended) {
    // Paths in the text show as this machine names them.
    const std::string text = plat::os::ShownText(rawText);
    AppHooks& h = GetAppHooks();
    AppEngineState& st = GetAppEngineState();
    if (st.silentMode) return unattended;
    CloseWaitWindow();
    if (h.releaseCapture) h.releaseCapture();
    if (h.flushCommandMessages) h.flushCommandMessages();
    // Both captions come from the same thread buffer, so the first must be copied before the
    // second is loaded.
    std::string first = LoadResString(firstCaptionId);
    std::string second = LoadResString(secondCaptionId);
    // Bit 0 of the flags tells the dialog that the option starts out set.
    if (option && *option) flags |= 1;
    int opt = option ? *option : 0;
    st.twoChoiceShowing = true;
    // Stays kUnanswered when there is no hook, which leads to the unattended answer below.
    int r = kUnanswered;
    if (h.runTwoChoice) {
        r = h.runTwoChoice(text, first, second, flags, &opt);
    } else {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
    st.twoChoiceShowing = false;
    if (r == kUnanswered) return unattended;
    if (option) *option = opt;
    if (h.waitWhileEscapeDown) h.waitWhileEscapeDown();
    return r == 1 ? 1 : 0;
}

int TwoChoiceRequesterRes(int textId, int firstCaptionId, int secondCaptionId, int* option, uint32_t flags,
                          int unattended) {
    AppHooks& h = GetAppHooks();
    // Done before TwoChoiceRequester tests silent mode, so the wait window closes in silent runs
    // too.
    CloseWaitWindow();
    if (h.flushCommandMessages) h.flushCommandMessages();
    char text[kBufferSize];
    std::snprintf(text, sizeof text, "%s", LoadResString(textId));
    return TwoChoiceRequester(text, firstCaptionId, secondCaptionId, option, flags, unattended);
}

int TwoChoiceRequester(const std::string& text, int firstCaptionId, int secondCaptionId, int* option,
                       uint32_t flags) {
    // Unattended answer 0: the same result as the second choice.
    return TwoChoiceRequester(text, firstCaptionId, secondCaptionId, option, flags, 0);
}

int TwoChoiceRequesterRes(int textId, int firstCaptionId, int secondCaptionId, int* option, uint32_t flags) {
    return TwoChoiceRequesterRes(textId, firstCaptionId, secondCaptionId, option, flags, 0);
}

int TwoChoiceRequesterResTitled(int textId, int titleId, int firstCaptionId, int secondCaptionId, int* option,
                                uint32_t flags) {
    AppEngineState& st = GetAppEngineState();
    // The title is stored before the other strings are loaded into the same buffer, and cleared
    // after the call so that later requesters do not inherit it.
    st.twoChoiceTitle = LoadResString(titleId);
    const int r = TwoChoiceRequesterRes(textId, firstCaptionId, secondCaptionId, option, flags, 0);
    st.twoChoiceTitle.clear();
    return r;
}

int ThreeChoiceRequester(const std::string& text, int caption1, int caption2, int caption3) {
    // Choice 2 is the answer when nobody can be asked.
    return ThreeChoiceRequester(text, caption1, caption2, caption3, 2);
}

int ThreeChoiceRequester(const std::string& rawText, int caption1, int caption2, int caption3, int unattended) {
    // Paths in the text show as this machine names them.
    const std::string text = plat::os::ShownText(rawText);
    AppHooks& h = GetAppHooks();
    AppEngineState& st = GetAppEngineState();
    // Unattended runs never block on a question: they take the choice that changes nothing.
    if (st.silentMode) return unattended;
    CloseWaitWindow();
    if (h.releaseCapture) h.releaseCapture();
    std::string c1 = LoadResString(caption1), c2 = LoadResString(caption2), c3 = LoadResString(caption3);
    st.threeChoiceBuilding = true;
    st.threeChoiceBuilding = false;
    if (!h.runThreeChoice) {
        std::fprintf(stderr, "%s\n", text.c_str());
        return unattended;
    }
    const int r = h.runThreeChoice(text, c1, c2, c3);
    // The hook's number is passed on unchanged, not reduced to 0 or 1 as in the two-choice form.
    return r == kUnanswered ? unattended : r;
}

int ThreeChoiceRequesterRes(int textId, int caption1, int caption2, int caption3) {
    std::string text = LoadResString(textId);
    return ThreeChoiceRequester(text, caption1, caption2, caption3, 2);
}

bool BrowseFolderRequester(const std::string& title, std::string* folder) {
    AppHooks& h = GetAppHooks();
    // Tested before the wait window or the mouse capture is touched, so a refused call changes
    // nothing, `*folder` included.
    if (GetAppEngineState().silentMode || !h.browseFolder || !folder) return false;
    CloseWaitWindow();
    if (h.releaseCapture) h.releaseCapture();
    return h.browseFolder(title, folder);
}

bool SelectFileRequester(int titleId, std::string* folder, std::string* name, int filterId) {
    AppHooks& h = GetAppHooks();
    if (GetAppEngineState().silentMode || !h.selectFile || !folder || !name) return false;
    CloseWaitWindow();
    if (h.releaseCapture) h.releaseCapture();
    return h.selectFile(titleId, folder, name, filterId);
}

bool SelectFileRequester(int titleId, std::string* folder, std::string* name, const std::string& filter) {
    AppHooks& h = GetAppHooks();
    if (GetAppEngineState().silentMode || !h.selectFileWithFilter || !folder || !name) return false;
    CloseWaitWindow();
    if (h.releaseCapture) h.releaseCapture();
    return h.selectFileWithFilter(titleId, folder, name, filter);
}

// These fixed notes return what ShowMessageRes returns, which is 0 in silent mode and 1 when
// handed to the main window.
int MsgNoRangeMarked() { return ShowMessageRes(21266, MB_OK); }
int MsgCannotOpenNewProject() { return ShowMessageRes(21240, MB_OK); }
int MsgNoClip() { return ShowMessageRes(21268, MB_OK); }
int MsgClipEmpty() { return ShowMessageRes(21269, MB_OK); }

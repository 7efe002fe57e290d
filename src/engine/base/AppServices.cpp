// Default implementations of the application's services for the engine.
#include "engine/base/AppServices.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "engine/base/Messages.h"
#include "platform/os/files/Path.h"
#include "platform/os/threads/Clock.h"
#include "platform/os/system/CrashLog.h"

namespace {
// Keeps one set of application hooks and one state record for the process, and wraps some hooks so
// that callers need not test for them. A missing hook makes a post return false and a close do
// nothing. Crash-log and status texts both pass through ShownText before they leave the engine.
AppHooks g_hooks;
AppEngineState g_state = [] {
    AppEngineState s;
    s.mainThread = plat::os::CurrentThreadId();  // static initialisation runs on the main thread
    return s;
}();
}  // namespace

AppHooks& GetAppHooks() { return g_hooks; }
AppEngineState& GetAppEngineState() { return g_state; }
// The whole set is replaced, so a hook left empty in the new set is gone even if it was installed
// before.
void InstallAppHooks(AppHooks hooks) { g_hooks = std::move(hooks); }

bool IsMainThread() { return plat::os::CurrentThreadId() == g_state.mainThread; }

size_t FormatCrashLogSeparator(char* buf, size_t size, const char* product, int day, int month, int year, int hour,
                               int minute) {
    static const char kRule[] = "----------------------------------------------------------------------";
    static_assert(sizeof kRule == 71, "a rule is 70 hyphens");
    int n = std::snprintf(buf, size, "\r\n\r\n%s\r\n%s   %02d.%02d.%d  %02d:%02d\r\n%s\r\n", kRule, product ? product : "", day,
                          month, year, hour, minute, kRule);
    if (n < 0) return 0;
    // snprintf returns the length the whole block needs, so a block that was cut reports size - 1,
    // the characters really stored before the terminator.
    return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}

int WriteCrashLog(const std::string& text, bool dated) {
    std::string out;
    if (dated) {
        auto t = plat::os::ToLocalTime(plat::os::CurrentCTime());
        char sep[512];
        size_t n = FormatCrashLogSeparator(sep, sizeof sep, LoadResString(47, "Qorvane"), t.day, t.month, t.year, t.hour,
                                           t.minute);
        out.assign(sep, n);
    }
    out += plat::os::ShownText(text);
    out += "\r\n";
    return plat::os::AppendCrashLog(out) ? 1 : 0;
}

bool PostMainFrameMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (!g_hooks.postToMainWindow) return false;
    return g_hooks.postToMainWindow(msg, wParam, lParam);
}

void CloseWaitWindow() {
    if (g_hooks.closeWaitWindow && IsMainThread()) g_hooks.closeWaitWindow();
}

bool PostStatusText(const std::string& rawText) {
    if (!g_hooks.postToMainWindow) return false;
    const std::string text = plat::os::ShownText(rawText);
    // The message may be handled after this call has returned, so it carries its own heap copy. A
    // successful post passes ownership to the receiver; after a failed one nobody else has the
    // pointer and it is freed here.
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    if (!g_hooks.postToMainWindow(WM_STATUS_TEXT, 0, reinterpret_cast<intptr_t>(copy))) {
        delete[] copy;
        return false;
    }
    return true;
}

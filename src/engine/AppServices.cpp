// Default implementations of the application's services for the engine.
#include "engine/AppServices.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "engine/Messages.h"
#include "platform/os/Clock.h"
#include "platform/os/CrashLog.h"

namespace {
// Holds the application's hooks and the engine state for the process, and builds the crash log and
// main window services on them. Message posting, status texts and the wait window go through
// g_hooks: while the matching hook is empty, nothing happens and the posting calls answer false.
// Main-thread checks compare the caller's thread id with the one stored in g_state during static
// initialisation.
AppHooks g_hooks;
AppEngineState g_state = [] {
    AppEngineState s;
    s.mainThread = plat::os::CurrentThreadId();  // static initialisation runs on the main thread
    return s;
}();
}  // namespace

AppHooks& GetAppHooks() { return g_hooks; }
AppEngineState& GetAppEngineState() { return g_state; }
void InstallAppHooks(AppHooks hooks) { g_hooks = std::move(hooks); }

bool IsMainThread() { return plat::os::CurrentThreadId() == g_state.mainThread; }

int WriteCrashLog(const std::string& text, bool dated) {
    std::string out;
    if (dated) {
        auto t = plat::os::ToLocalTime(plat::os::CurrentCTime());
        char date[64];
        std::snprintf(date, sizeof date, "%02d.%02d.%d  %02d:%02d", t.day, t.month, t.year, t.hour, t.minute);
        out += "\r\n------------------ ";
        out += LoadResString(47, "Qorvane");
        out += "  ";
        out += date;
        out += " ------------------\r\n";
    }
    out += text;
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

bool PostStatusText(const std::string& text) {
    if (!g_hooks.postToMainWindow) return false;
    // The message outlives this call, so it carries a heap copy of the text with its terminating
    // zero. After a successful post nothing here frees the copy, so the receiver must; a refused
    // post frees it at once.
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    if (!g_hooks.postToMainWindow(WM_STATUS_TEXT, 0, reinterpret_cast<intptr_t>(copy))) {
        delete[] copy;
        return false;
    }
    return true;
}

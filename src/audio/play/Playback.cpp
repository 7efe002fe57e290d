// The services playback asks of other subsystems, and its status texts.
#include "audio/play/Playback.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/base/AppServices.h"

PlayServiceHooks& GetPlayServiceHooks() {
    static PlayServiceHooks hooks;
    return hooks;
}

namespace {
// Status texts are at most this long (the longest the playback thread builds).
constexpr size_t kStatusBytes = 512;
// A copy nobody took, kept for the next text: without a window to show them the
// texts of a play cost no allocation.
std::atomic<char*> g_spareStatus{nullptr};
// The spare copy left at the end of the process goes with it.
struct SpareStatusRelease {
    ~SpareStatusRelease() { delete[] g_spareStatus.exchange(nullptr); }
} g_spareStatusRelease;
}  // namespace

void PrepareStatusText() {
    if (g_spareStatus.load()) return;
    delete[] g_spareStatus.exchange(new char[kStatusBytes]);
}

void ShowPlayStatus(int32_t pane, const char* text) {
    if (!text) return;
    AppHooks& h = GetAppHooks();
    if (!h.postToMainWindow) return;
    const size_t n = std::min(std::strlen(text), kStatusBytes - 1);
    char* copy = g_spareStatus.exchange(nullptr);
    if (!copy) copy = new char[kStatusBytes];
    std::memcpy(copy, text, n);
    copy[n] = 0;
    if (!h.postToMainWindow(WM_STATUS_TEXT, static_cast<uintptr_t>(pane), reinterpret_cast<intptr_t>(copy)))
        delete[] g_spareStatus.exchange(copy);
}

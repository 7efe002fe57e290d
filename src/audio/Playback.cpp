// The services playback asks of other subsystems, and its status texts.
#include "audio/Playback.h"

#include <cstring>

#include "engine/AppServices.h"

PlayServiceHooks& GetPlayServiceHooks() {
    static PlayServiceHooks hooks;
    return hooks;
}

// The message carries a heap copy, so the caller's text may go at once. The copy passes on with a
// successful post; a refused post leaves it here to be freed.
void ShowPlayStatus(int32_t pane, const char* text) {
    if (!text) return;
    AppHooks& h = GetAppHooks();
    if (!h.postToMainWindow) return;
    const size_t n = std::strlen(text) + 1;
    char* copy = new char[n];
    std::memcpy(copy, text, n);
    if (!h.postToMainWindow(WM_STATUS_TEXT, static_cast<uintptr_t>(pane), reinterpret_cast<intptr_t>(copy))) delete[] copy;
}

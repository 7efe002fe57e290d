// The headless backend (a virtual screen; nothing is shown) and the choice of
// the display backend.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/win/windows/WinInternal.h"

namespace plat::win {

using namespace detail;

namespace {
// Provides a display that shows nothing and chooses which backend the window system uses. A thread
// in PumpEvents sleeps on a condition variable until Wake sets woken_ or its time runs out.
// InitDisplay picks SDL or headless and passes it to SetBackend, which stores it in the shared
// State; GetBackend fills an empty slot with a default headless backend.
class HeadlessBackend : public Backend {
public:
    HeadlessBackend(SIZE screen, uint32_t stall) : screen_(screen), stall_(stall) {}
    const char* Name() const override { return "headless"; }
    bool Interactive() const override { return false; }
    SIZE ScreenSize() const override { return screen_; }
    void PumpEvents(uint32_t ms) override {
        std::unique_lock<std::mutex> lk(m_);
        auto ready = [&] { return woken_; };
        // UINT32_MAX asks for a wait without limit; a nonzero stall_ caps it and aborts, while a
        // stall_ of 0 really waits forever.
        if (ms == UINT32_MAX) {
            if (stall_) {
                if (!cv_.wait_for(lk, std::chrono::milliseconds(stall_), ready)) {
                    std::fprintf(stderr, "headless display: waited %u ms for input that never came "
                                         "(an unanswered modal window?)\n", stall_);
                    std::abort();
                }
            } else {
                cv_.wait(lk, ready);
            }
        } else {
            cv_.wait_for(lk, std::chrono::milliseconds(ms), ready);
        }
        // Clearing the flag lets the next call sleep again. A Wake sent before the wait is not
        // lost, since the predicate is tested first, but several such Wakes count as one.
        woken_ = false;
    }
    void Wake() override {
        {
            std::lock_guard<std::mutex> lk(m_);
            woken_ = true;
        }
        // Notifying after the lock is released spares the woken thread from blocking on m_.
        cv_.notify_all();
    }

private:
    SIZE screen_;
    uint32_t stall_;
    std::mutex m_;
    std::condition_variable cv_;
    bool woken_ = false;
};
}  // namespace

std::unique_ptr<Backend> MakeHeadlessBackend(SIZE screen, uint32_t stallLimitMs) {
    return std::make_unique<HeadlessBackend>(screen, stallLimitMs);
}

Backend* GetBackend() {
    State& s = S();
    if (!s.backend) s.backend = MakeHeadlessBackend();
    return s.backend.get();
}

void SetBackend(std::unique_ptr<Backend> backend) {
    State& s = S();
    s.backend = std::move(backend);
    // Windows already visible must be announced to the new backend, which has not seen them shown.
    for (HWND t : s.topLevels)
        if (s.backend && IsWindowVisible(t)) s.backend->Shown(t, true);
}

DisplayKind ParseDisplayKind(const std::string& textIn) {
    std::string text = textIn;
    if (text.empty()) {
        const char* env = std::getenv("QOR_DISPLAY");
        text = env ? env : "";
    }
    // tolower needs a value in the unsigned char range, hence the inner cast. Unrecognised text
    // ends up as Auto.
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (text == "sdl" || text == "sdl2") return DisplayKind::Sdl;
    if (text == "headless" || text == "none") return DisplayKind::Headless;
    return DisplayKind::Auto;
}

std::string InitDisplay(DisplayKind kind) {
    // The calling thread may take over as UI thread only while no window exists.
    if (S().windows.empty()) UiThread() = os::CurrentThreadId();
    EnsureUiThread();
    bool haveDisplay = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    if (kind == DisplayKind::Sdl || (kind == DisplayKind::Auto && haveDisplay)) {
        std::string err;
        if (auto sdl = MakeSdlBackend(&err)) {
            SetBackend(std::move(sdl));
            return GetBackend()->Name();
        }
        // Only an explicit request for SDL reports the failure; Auto falls back to headless
        // silently.
        if (kind == DisplayKind::Sdl) std::fprintf(stderr, "SDL2 display not available (%s); running headless\n", err.c_str());
    }
    SetBackend(MakeHeadlessBackend());
    return GetBackend()->Name();
}

// A modal idle hook can answer dialogs in place of a user, so a headless run with one counts as
// interactive.
bool CanInteract() { return GetBackend()->Interactive() || HasModalIdleHook(); }

}  // namespace plat::win

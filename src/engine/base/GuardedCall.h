// Guarded calls for the engine and the worker threads: a region whose crash is caught
// and reported by the application's crash guard. Without a guard the region just runs.
#pragma once

#include <type_traits>
#include <utility>

// The application's guard; empty until the crash guard is installed.
struct GuardedCallHooks {
    // Runs fn(arg) in a guarded region named `where`; false when the region was
    // abandoned after a crash (the crash was reported).
    bool (*run)(const char* where, void (*fn)(void*), void* arg) = nullptr;
};
GuardedCallHooks& GetGuardedCallHooks();

// Runs `body` in a guarded region; false when it was abandoned after a crash.
template <class Fn>
bool GuardedCall(const char* where, Fn&& body) {
    auto trampoline = [](void* p) { (*static_cast<std::remove_reference_t<Fn>*>(p))(); };
    GuardedCallHooks& h = GetGuardedCallHooks();
    if (!h.run) {
        body();
        return true;
    }
    return h.run(where, trampoline, &body);
}

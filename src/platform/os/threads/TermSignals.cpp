// Termination requests taken by sigwait on a thread of their own.
#include "platform/os/threads/TermSignals.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>

namespace plat::os {

namespace {
std::atomic<int> g_requested{0};
std::atomic<bool> g_started{false};

sigset_t TerminationSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}
}  // namespace

void HandleTerminationRequests(void (*onRequest)(int signal)) {
    if (g_started.exchange(true)) return;
    const sigset_t set = TerminationSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set, onRequest] {
        for (;;) {
            int sig = 0;
            if (sigwait(&set, &sig) != 0) continue;
            if (g_requested.exchange(sig) != 0) {
                // Asked again: the process ends now, as the signal ends it by default.
                signal(sig, SIG_DFL);
                pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
                raise(sig);
                return;
            }
            if (onRequest) onRequest(sig);
        }
    }).detach();
}

int TerminationRequested() { return g_requested.load(); }

}  // namespace plat::os

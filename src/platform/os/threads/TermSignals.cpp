// Termination requests read from a signal descriptor on a thread of their own.
#include "platform/os/threads/TermSignals.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <thread>

namespace plat::os {

namespace {
// Turns SIGTERM and SIGINT into a callback on a dedicated thread. The signals are blocked first,
// so they stay pending until that thread reads them from a signalfd; an eventfd wakes the same
// poll to end it. Pausing joins the thread, and resuming starts another on the same eventfd and
// request state.
std::atomic<int> g_requested{0};
std::atomic<bool> g_started{false};
void (*g_onRequest)(int) = nullptr;
std::thread* g_taker = nullptr;  // never destroyed while it runs: the process may end with it waiting
int g_stopFd = -1;               // written to end the thread
bool g_pauseAsked = false;

sigset_t TerminationSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

void TakeRequests() {
    const sigset_t set = TerminationSet();
    const int fd = signalfd(-1, &set, SFD_CLOEXEC);
    if (fd < 0) return;
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {g_stopFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Checked before the signal, so that a request arriving together with the stop stays
        // pending for the next thread. The read sets the counter back to 0; otherwise the next
        // thread would stop at once.
        if (fds[1].revents) {
            uint64_t n = 0;
            [[maybe_unused]] const ssize_t r = read(g_stopFd, &n, sizeof n);
            break;
        }
        signalfd_siginfo info{};
        if (read(fd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
        const int sig = static_cast<int>(info.ssi_signo);
        if (g_requested.exchange(sig) != 0) {
            // Asked again: the process ends now, as the signal ends it by default.
            signal(sig, SIG_DFL);
            // raise directs the signal at this thread, where it would only stay pending while
            // blocked.
            pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
            raise(sig);
            break;
        }
        if (g_onRequest) g_onRequest(sig);
    }
    close(fd);
}
}  // namespace

void HandleTerminationRequests(void (*onRequest)(int signal)) {
    if (g_started.exchange(true)) return;
    const sigset_t set = TerminationSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    g_onRequest = onRequest;
    g_stopFd = eventfd(0, EFD_CLOEXEC);
    if (g_stopFd >= 0) g_taker = new std::thread(TakeRequests);
}

void AskTerminationRequestsToPause() {
    // One write for each pause: a second, made after the thread had drained the counter, would
    // stop the thread that resuming starts.
    if (!g_taker || g_pauseAsked) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t r = write(g_stopFd, &one, sizeof one);
    g_pauseAsked = true;
}

void PauseTerminationRequests() {
    if (!g_taker) return;
    AskTerminationRequestsToPause();
    g_taker->join();
    g_pauseAsked = false;
    delete g_taker;
    g_taker = nullptr;
}

void ResumeTerminationRequests() {
    if (g_taker || g_stopFd < 0 || !g_started.load()) return;
    g_taker = new std::thread(TakeRequests);
}

int TerminationRequested() { return g_requested.load(); }

}  // namespace plat::os

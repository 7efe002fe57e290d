// Threads over std::thread; priorities over sched_setscheduler and setpriority.
#include "platform/os/threads/Thread.h"

#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace plat::os {

namespace {
std::atomic<uint32_t> g_nextId{1};

// The niceness step of the high priority class (0 in the normal class).
std::atomic<int> g_classOffset{0};

int NiceOf(Priority p) {
    static const int nice_of[] = {19, 10, 5, 0, -5, -10, -15};
    // Idle stays idle in every class, as the system's lowest level does.
    if (p == Priority::Idle) return nice_of[0];
    return std::clamp(nice_of[static_cast<int>(p)] + g_classOffset.load(), -20, 19);
}

void ApplyPriority(pid_t tid, Priority p) {
    if (p == Priority::TimeCritical || p == Priority::Highest) {
        sched_param sp{};
        sp.sched_priority = p == Priority::TimeCritical ? 80 : 60;
        if (sched_setscheduler(tid, SCHED_FIFO, &sp) == 0) return;
    } else {
        // Leaving a real-time level is always allowed.
        sched_param sp{};
        if (sched_getscheduler(tid) == SCHED_FIFO) (void)sched_setscheduler(tid, SCHED_OTHER, &sp);
    }
    // Lowering nice may be refused without privileges; the level stays recorded.
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(tid), NiceOf(p));
}
}  // namespace

constinit thread_local ThreadId detail::t_threadId = 0;

ThreadId detail::AssignThreadId() {
    uint32_t id = g_nextId.fetch_add(1);
    if (id == 0 || id == 0xFFFFFFFFu) id = g_nextId.fetch_add(2) + 1;
    t_threadId = id;
    return id;
}

struct Thread::Impl {
    std::thread thread;
    std::atomic<ThreadId> id{0};
    std::atomic<pid_t> tid{0};
    std::atomic<bool> running{false};
    std::atomic<bool> started{false};
    Priority priority = Priority::Normal;
    std::mutex m;
};

Thread::Thread() : impl_(std::make_unique<Impl>()) {}
Thread::~Thread() { Join(); }

bool Thread::Start(std::function<void()> body, const char* name) {
    if (impl_->thread.joinable()) return false;
    impl_->running = true;
    std::string nm = name ? name : "";
    impl_->started = false;
    impl_->thread = std::thread([this, body = std::move(body), nm] {
        impl_->id = CurrentThreadId();
        impl_->tid = static_cast<pid_t>(syscall(SYS_gettid));
        if (!nm.empty()) pthread_setname_np(pthread_self(), nm.substr(0, 15).c_str());
        impl_->started = true;
        impl_->started.notify_one();
        body();
        impl_->running = false;
    });
    impl_->started.wait(false);
    return true;
}

void Thread::Join() {
    if (impl_->thread.joinable() && impl_->thread.get_id() != std::this_thread::get_id()) impl_->thread.join();
}

bool Thread::Running() const { return impl_->running; }
ThreadId Thread::Id() const { return impl_->id; }

void Thread::SetPriority(Priority p) {
    std::lock_guard<std::mutex> lk(impl_->m);
    impl_->priority = p;
    if (!impl_->thread.joinable()) return;
    if (p == Priority::TimeCritical || p == Priority::Highest) {
        sched_param sp{};
        sp.sched_priority = p == Priority::TimeCritical ? 80 : 60;
        if (pthread_setschedparam(impl_->thread.native_handle(), SCHED_FIFO, &sp) == 0) return;
    }
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(impl_->tid.load()), NiceOf(p));
}

Priority Thread::GetPriority() const { return impl_->priority; }

void SetCurrentThreadPriority(Priority p) { ApplyPriority(static_cast<pid_t>(syscall(SYS_gettid)), p); }

bool CurrentThreadRunsRealTime() {
    const int policy = sched_getscheduler(0);
    return policy == SCHED_FIFO || policy == SCHED_RR;
}

int32_t CurrentSystemThreadId() { return static_cast<int32_t>(syscall(SYS_gettid)); }

void SetSystemThreadPriority(int32_t systemThreadId, Priority p) {
    if (systemThreadId > 0) ApplyPriority(static_cast<pid_t>(systemThreadId), p);
}

void SetProcessPriorityHigh(bool high) {
    const int offset = high ? -5 : 0;
    const int delta = offset - g_classOffset.exchange(offset);
    if (delta == 0) return;
    // Every thread of the process moves by the class step; threads at the idle level
    // and real-time threads keep theirs.
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return;
    while (dirent* e = readdir(dir)) {
        const long tid = std::strtol(e->d_name, nullptr, 10);
        if (tid <= 0 || sched_getscheduler(static_cast<pid_t>(tid)) == SCHED_FIFO) continue;
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
        if (errno != 0 || nice >= 19) continue;
        (void)setpriority(PRIO_PROCESS, static_cast<id_t>(tid), std::clamp(nice + delta, -20, 18));
    }
    closedir(dir);
}

bool ProcessPriorityHigh() { return g_classOffset.load() != 0; }

struct ProcessorSpread::Impl {
    cpu_set_t before;               // the calling thread's processors
    std::vector<pthread_t> placed;  // the threads handed to Place
    size_t most = 0;                // threads to pin at most, the caller counted
    bool pinned = false;
    Impl* outer = nullptr;          // a spread the thread held before
};

namespace {
thread_local ProcessorSpread::Impl* t_spread = nullptr;

bool PinTo(pthread_t thread, int processor) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(processor, &one);
    return pthread_setaffinity_np(thread, sizeof one, &one) == 0;
}
}  // namespace

ProcessorSpread::ProcessorSpread(size_t processors) {
    if (processors < 2) return;
    auto impl = std::make_unique<Impl>();
    impl->most = processors;
    if (pthread_getaffinity_np(pthread_self(), sizeof impl->before, &impl->before) != 0) return;
    impl->outer = t_spread;
    impl_ = std::move(impl);
    t_spread = impl_.get();
}

ProcessorSpread::~ProcessorSpread() {
    if (!impl_) return;
    if (impl_->pinned) (void)pthread_setaffinity_np(pthread_self(), sizeof impl_->before, &impl_->before);
    if (t_spread == impl_.get()) t_spread = impl_->outer;
}

void ProcessorSpread::Place(std::thread& thread) {
    Impl* s = t_spread;
    if (!s || !thread.joinable()) return;
    s->placed.push_back(thread.native_handle());
    // Made after the pins, the thread started on the caller's processor alone.
    if (s->pinned) (void)pthread_setaffinity_np(thread.native_handle(), sizeof s->before, &s->before);
}

bool ProcessorSpread::Pin() {
    if (!impl_ || impl_->pinned) return false;
    const int here = sched_getcpu();
    if (here < 0 || !CPU_ISSET(here, &impl_->before)) return false;
    // The processors the caller may run on, from the one it runs on.
    std::vector<int> processors;
    for (int k = 0; k < CPU_SETSIZE; ++k) {
        const int cpu = (here + k) % CPU_SETSIZE;
        if (CPU_ISSET(cpu, &impl_->before)) processors.push_back(cpu);
    }
    // With more threads than processors a pinned thread would wait for its processor
    // and hold up the job (a spinning helper beside the writer made a bounce three
    // times slower): then the system places them all.
    const size_t threads = impl_->placed.size() + 1;
    if (threads < 2 || threads > processors.size() || threads > impl_->most) return false;
    if (!PinTo(pthread_self(), here)) return false;
    impl_->pinned = true;
    for (size_t i = 0; i < impl_->placed.size(); ++i) (void)PinTo(impl_->placed[i], processors[i + 1]);
    return true;
}

bool ProcessorSpread::Unpin() {
    if (!impl_ || !impl_->pinned) return false;
    (void)pthread_setaffinity_np(pthread_self(), sizeof impl_->before, &impl_->before);
    for (pthread_t t : impl_->placed) (void)pthread_setaffinity_np(t, sizeof impl_->before, &impl_->before);
    impl_->pinned = false;
    return true;
}

bool ProcessorSpread::Pinned() const { return impl_ && impl_->pinned; }

bool MoveToProcessor(int processor) {
    cpu_set_t mask;
    if (processor < 0 || processor >= CPU_SETSIZE || pthread_getaffinity_np(pthread_self(), sizeof mask, &mask) != 0 ||
        !CPU_ISSET(processor, &mask))
        return false;
    if (sched_getcpu() == processor) return true;
    // Setting a mask of the one processor moves the thread there before the call returns.
    const bool moved = PinTo(pthread_self(), processor);
    (void)pthread_setaffinity_np(pthread_self(), sizeof mask, &mask);
    return moved;
}

void Sleep(uint32_t ms) {
    if (ms == 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace plat::os

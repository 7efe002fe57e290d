// The track helpers of an offline render: a fixed set of threads woken per job
// through a generation count, and the buffers they render into.
#include "audio/render/TrackWorkers.h"

#include <emmintrin.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/render/RenderGlobals.h"
#include "engine/base/LockDelegation.h"
#include "platform/os/system/MemoryBlock.h"
#include "platform/os/system/ProcessorBudget.h"
#include "platform/os/threads/Thread.h"

int32_t BounceRenderThreads = -1;

namespace {

constexpr int32_t kMaxThreads = 8;
constexpr std::chrono::microseconds kSpinTime{4};  // spin before a waiting thread sleeps

// The buffers lie in one block that is kept from one render to the next: fresh
// pages are dear (each first touch faults, and giving them back interrupts every
// processor the threads ran on).
struct Pool {
    std::vector<std::thread> helpers;
    plat::os::MemoryBlock region;
    size_t stride = 0;  // bytes of one buffer
    int32_t tracks = 0;
    int32_t reads = 0;  // buffers for reads ahead
    std::unique_ptr<ClipCounters[]> clips;
    std::atomic<uint32_t> generation{0};  // counts the jobs; a helper wakes when it moves
    std::atomic<TrackWorkerIdleWork> idle{nullptr};
    std::atomic<TrackWorkerWakeHook> wakeHook{nullptr};
    // The units of the job: its generation, its number of units and the next unit to
    // take in one word, taken by compare and exchange, so that a helper that read the
    // word of an earlier job (it woke late) cannot take a unit of a later one, and a
    // helper takes a unit only of a job that is set up.
    std::atomic<uint64_t> claim{0};
    std::atomic<int32_t> finished{0};  // units of the job done
    // Written by the render thread before the job's claim word; a helper reads them
    // only after it took a unit, and the job ends only after that unit is done.
    TrackWorkerJob job = nullptr;
    void* context = nullptr;
    int32_t units = 0;
    int32_t kept = 0;  // units from here on are the render thread's (the job closed)
    // Set when the helpers end; a helper that woke late for a job may look at it while
    // the render thread sets it.
    std::atomic<bool> stop{false};
    int32_t threads = 0;
    // Whether a waiting thread spins before it sleeps: only where the machine leaves a
    // processor free for each thread of the render. On a busy machine a spinning
    // thread takes the processor that a thread with work is queued for.
    bool spin = true;
};
Pool g;

// The figures of the processors this process may use, kept for a moment: a bounce
// asks as it starts (to place its threads, to count its helpers and its readers).
constexpr std::chrono::milliseconds kFiguresKept{100};
std::mutex g_figuresLock;
plat::os::ProcessorFigures g_figures;
std::chrono::steady_clock::time_point g_figuresAt{};
bool g_figuresMade = false;

// Measured again when the mask changed meanwhile; the control group's quota (six
// files to read) is read again with each measurement.
const plat::os::ProcessorFigures& Figures() {
    const auto now = std::chrono::steady_clock::now();
    if (!g_figuresMade || now - g_figuresAt > kFiguresKept || plat::os::ProcessorMaskNow() != g_figures.allowed) {
        g_figures = plat::os::MeasureProcessors();
        g_figuresAt = std::chrono::steady_clock::now();
        g_figuresMade = true;
    }
    return g_figures;
}

int32_t FreeProcessors() {
    std::lock_guard<std::mutex> lock(g_figuresLock);
    return plat::os::FreeProcessors(Figures());
}

// The tracks a window of the render holds at least: QOR8_BOUNCE_WINDOW when it is set
// (tests render in several windows with it), else kWindowTracks.
constexpr int32_t kWindowTracks = 32;
int32_t WindowTracks() {
    if (const char* env = std::getenv("QOR8_BOUNCE_WINDOW"); env && *env) return std::max(1, std::atoi(env));
    return kWindowTracks;
}

// *free: the processors the machine leaves free now, when the count asked them
// (else left as it was).
int32_t WantedThreads(int32_t tracks, int32_t* free) {
    int32_t n = BounceRenderThreads;
    if (n < 0) {
        if (const char* env = std::getenv("QOR8_BOUNCE_THREADS"); env && *env) {
            n = std::atoi(env);
        } else {
            std::lock_guard<std::mutex> lock(g_figuresLock);
            const plat::os::ProcessorFigures& f = Figures();
            *free = plat::os::FreeProcessors(f);
            n = DefaultRenderThreads(tracks, f);
        }
    }
    return std::clamp(n, 1, kMaxThreads);
}

// Waits until `value` no longer holds `old`: with `spin` first a spin of up to
// kSpinTime (longer than the render thread's work between two jobs, so that a helper
// waiting for the next job takes it without being woken), then asleep.
template <typename T>
T WaitChange(std::atomic<T>& value, T old, bool spin) {
    const auto until = std::chrono::steady_clock::now() + kSpinTime;
    for (int32_t i = 1; spin; ++i) {
        const T now = value.load(std::memory_order_acquire);
        if (now != old) return now;
        _mm_pause();
        if (i % 8 == 0 && std::chrono::steady_clock::now() >= until) break;
    }
    for (;;) {
        value.wait(old, std::memory_order_acquire);
        const T now = value.load(std::memory_order_acquire);
        if (now != old) return now;
    }
}

// Waits for the next job, doing the idle work meanwhile; the spin before sleeping
// starts afresh after each piece of it. Without spinning (a busy machine) a helper
// that finds no idle work sleeps at once.
uint32_t WaitForJob(uint32_t seen) {
    if (!g.spin) {
        // No spin: the idle work while there is some, then asleep at once.
        for (;;) {
            const uint32_t now = g.generation.load(std::memory_order_acquire);
            if (now != seen) return now;
            TrackWorkerIdleWork work = g.idle.load(std::memory_order_acquire);
            if (!work || !work()) return WaitChange(g.generation, seen, false);
        }
    }
    for (;;) {
        const auto until = std::chrono::steady_clock::now() + kSpinTime;
        bool worked = false;
        for (int32_t i = 1;; ++i) {
            const uint32_t now = g.generation.load(std::memory_order_acquire);
            if (now != seen) return now;
            if (TrackWorkerIdleWork work = g.idle.load(std::memory_order_acquire); work && work()) {
                worked = true;
                break;
            }
            _mm_pause();
            if (i % 8 == 0 && std::chrono::steady_clock::now() >= until) break;
        }
        if (!worked) return WaitChange(g.generation, seen, false);
    }
}

// The claim word: generation << 32 | units << 16 | next unit.
constexpr uint64_t ClaimWord(uint32_t generation, int32_t units, int32_t next) {
    return uint64_t{generation} << 32 | static_cast<uint64_t>(units) << 16 | static_cast<uint64_t>(next);
}
int32_t ClaimUnits(uint64_t word) { return static_cast<int32_t>((word >> 16) & 0xFFFF); }
int32_t ClaimNext(uint64_t word) { return static_cast<int32_t>(word & 0xFFFF); }

// Takes the next unit of the job, -1 when none is left.
int32_t ClaimUnit() {
    uint64_t word = g.claim.load(std::memory_order_acquire);
    for (;;) {
        if (ClaimNext(word) >= ClaimUnits(word)) return -1;
        if (g.claim.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel, std::memory_order_acquire))
            return ClaimNext(word);
    }
}

// One unit done; the thread that does the last one wakes the render thread.
void UnitDone(int32_t units) {
    if (g.finished.fetch_add(1, std::memory_order_acq_rel) + 1 == units) g.finished.notify_one();
}

// The units a thread takes, one after the other, until none is left. The job and its
// context are read only with a unit taken: the render thread does not set up the next
// job before that unit is done.
void TakeUnits(int32_t thread) {
    for (int32_t unit; (unit = ClaimUnit()) >= 0;) {
        const int32_t units = g.units;
        g.job(g.context, thread, unit);
        UnitDone(units);
    }
}

void HelperLoop(int32_t index) {
    // The helpers make the buffers' pages, each its share, while the render thread
    // sets up the first block (a fresh page costs a fault each), so that block's
    // renders find them made.
    g.region.Populate(static_cast<size_t>(index - 1), static_cast<size_t>(g.threads - 1));
    SetEngineLocksHeldForThisThread(true);
    SetThreadClipCounters(&g.clips[static_cast<size_t>(index)]);
    uint32_t seen = 0;
    for (;;) {
        seen = WaitForJob(seen);
        if (g.stop.load(std::memory_order_acquire)) break;
        if (TrackWorkerWakeHook hook = g.wakeHook.load(std::memory_order_acquire)) hook(index);
        TakeUnits(index);
    }
    SetThreadClipCounters(nullptr);
    SetEngineLocksHeldForThisThread(false);
}

}  // namespace

// The threads a render of `tracks` tracks takes by default: no more than the
// processors other work leaves free to this process; no more than three in four of
// those it may use (the writer of the result and the rest of the system keep the
// others); no more than kDefaultThreadsAtMost, however many processors there are;
// and a helper for two tracks at least, so that a block's work pays for waking a
// thread, with the render thread beside them: it renders no tracks of its own when
// the helpers take them all, only the block's master stage and hand-over (1, 2, 4
// and 8 tracks 25, 35, 10 and 5% faster than with the render thread taking two of
// them).
// The bound: the sources' reads out of the page cache, the block hand-overs and the
// serial master stage leave more threads nothing to gain, and each one more costs
// CPU time. On 15 processors (load 6, 11 and 7 interleaved runs, 32 x 60 s and
// 128 x 15 s): one thread (with its one reader) took 0.31 and 0.31 s for 0.47 and
// 0.47 CPU s, two threads 0.30 and 0.30 s for 0.50 and 0.47, three 0.31 and 0.33 s
// for 0.67 and 0.60; eight (under a load of 17) 0.37 and 0.34 s for 0.70 and 1.06.
// Since the render thread adds up to 16 tracks a pass and its reader plans two
// blocks ahead, one thread is the faster and the cheaper: 32 x 60 s, 7 interleaved
// runs, load 10-11, on 15 processors one thread 0.272 s for 0.346 CPU s against two
// threads' 0.371 s for 0.430, on 4 processors 0.284 s for 0.294 against 0.314 for
// 0.418; 32 x 20 s and 128 x 10 s the same within the spread.
constexpr int32_t kDefaultThreadsAtMost = 1;
int32_t DefaultRenderThreads(int32_t tracks, const plat::os::ProcessorFigures& figures) {
    const int32_t allowed = plat::os::AllowedProcessors(figures);
    const int32_t free = plat::os::FreeProcessors(figures);
    return std::max(1, std::min({free, std::max(1, 3 * allowed / 4), kDefaultThreadsAtMost, (tracks + 1) / 2 + 1}));
}

int32_t ProcessorsFreeNow() { return FreeProcessors(); }

bool ProcessorsToOurselvesNow() {
    std::lock_guard<std::mutex> lock(g_figuresLock);
    return plat::os::AloneOnProcessors(Figures());
}

std::vector<int32_t> ProcessorsToStartPartsOn(size_t parts) {
    std::lock_guard<std::mutex> lock(g_figuresLock);
    return plat::os::ProcessorsToStartOn(Figures(), sched_getcpu(), parts);
}

bool StartTrackWorkers(int32_t tracks, int32_t blockBytes) {
    StopTrackWorkers();
    int32_t free = -1;
    const int32_t n = WantedThreads(tracks, &free);
    if (n <= 1 || tracks <= 0 || blockBytes <= 0) return false;
    if (free < 0) free = FreeProcessors();
    g.stride = (static_cast<size_t>(blockBytes) + 63) & ~size_t{63};
    // The tracks render a window at a time, a job a window, into as many track buffers
    // as a window holds, so that the buffers stop growing with the number of tracks
    // there. A window holds kWindowTracks tracks (or two a thread where that is more):
    // a block of up to that many tracks is one job, which the helpers render whole
    // ahead while the render thread finishes the block before (32 tracks on 6 threads
    // in windows of 12 took three jobs a block, and the later two waited for every
    // thread in turn).
    const int32_t slots = std::min(tracks, std::max(2 * n, WindowTracks()));
    // Behind the track buffers and the threads' object buffers, one for each read of
    // a track's source ahead (a block's read is no longer than a track buffer); two
    // for each when one window holds every track, so that the helpers read the block
    // after the next one while they wait.
    const int32_t reads = tracks <= slots ? 2 * slots : slots;
    if (!g.region.Reserve(g.stride * static_cast<size_t>(slots + n + reads))) return false;
    g.tracks = slots;
    g.reads = reads;
    g.clips.reset(new ClipCounters[static_cast<size_t>(n)]);
    g.stop.store(false);
    g.threads = n;
    g.spin = free >= n;
    g.generation.store(0);
    g.claim.store(0);
    for (int32_t i = 1; i < n; ++i) {
        g.helpers.emplace_back(HelperLoop, i);
        plat::os::ProcessorSpread::Place(g.helpers.back());
    }
    return true;
}

void StopTrackWorkers() {
    if (!g.helpers.empty()) {
        g.stop.store(true, std::memory_order_release);
        g.generation.fetch_add(1, std::memory_order_acq_rel);
        g.generation.notify_all();
        for (std::thread& t : g.helpers) t.join();
    }
    g.helpers.clear();
    g.idle.store(nullptr);
    g.tracks = 0;
    g.reads = 0;
    g.clips.reset();
    g.threads = 0;
    g.stop.store(false);
}

int32_t TrackWorkerThreads() { return g.threads; }

void SetTrackWorkerIdleWork(TrackWorkerIdleWork work) { g.idle.store(work, std::memory_order_release); }

int32_t TrackWorkerTrackSlots() { return g.tracks; }

int32_t TrackWorkerReadSlots() { return g.reads; }

uint8_t* TrackWorkerTrackBuffer(int32_t track) {
    return track >= 0 && track < g.tracks ? g.region.data() + g.stride * static_cast<size_t>(track) : nullptr;
}

uint8_t* TrackWorkerObjectBuffer(int32_t thread) {
    return thread >= 0 && thread < g.threads ? g.region.data() + g.stride * static_cast<size_t>(g.tracks + thread)
                                             : nullptr;
}

uint8_t* TrackWorkerReadBuffer(int32_t slot, size_t bytes) {
    if (slot < 0 || slot >= g.reads || bytes > g.stride) return nullptr;
    return g.region.data() + g.stride * static_cast<size_t>(g.tracks + g.threads + slot);
}

void StartTrackWorkerJob(TrackWorkerJob job, void* context, int32_t units) {
    units = std::clamp(units, 0, 0xFFFF);
    g.job = job;
    g.context = context;
    g.units = units;
    g.kept = units;
    g.finished.store(0, std::memory_order_relaxed);
    const uint32_t generation = g.generation.load(std::memory_order_relaxed) + 1;
    g.claim.store(ClaimWord(generation, units, 0), std::memory_order_release);
    g.generation.store(generation, std::memory_order_release);
    g.generation.notify_all();
}

int32_t CloseTrackWorkerJob() {
    uint64_t word = g.claim.load(std::memory_order_acquire);
    while (ClaimNext(word) < g.units &&
           !g.claim.compare_exchange_weak(word, ClaimWord(static_cast<uint32_t>(word >> 32), g.units, g.units),
                                          std::memory_order_acq_rel, std::memory_order_acquire)) {
    }
    g.kept = std::min(g.kept, ClaimNext(word));
    return g.kept;
}

void FinishTrackWorkerJob() {
    // The units kept at a close, then every unit no helper has taken.
    SetThreadClipCounters(&g.clips[0]);
    for (int32_t unit = g.kept; unit < g.units; ++unit) {
        g.job(g.context, 0, unit);
        UnitDone(g.units);
    }
    TakeUnits(0);
    SetThreadClipCounters(nullptr);
    // The units the helpers took.
    for (int32_t done = g.finished.load(std::memory_order_acquire); done != g.units;)
        done = WaitChange(g.finished, done, g.spin);
    // The clips the threads counted reach the shared counters.
    ClipCounters& shared = GetClipCounters();
    for (int32_t i = 0; i < g.threads; ++i) {
        ClipCounters& c = g.clips[static_cast<size_t>(i)];
        if (const int32_t d = c.dynamics.exchange(0)) shared.dynamics += d;
        if (const int32_t l = c.left.exchange(0)) shared.left += l;
        if (const int32_t r = c.right.exchange(0)) shared.right += r;
    }
}

void RunTrackWorkerJob(TrackWorkerJob job, void* context, int32_t units) {
    if (g.threads <= 1) {
        for (int32_t unit = 0; unit < units; ++unit) job(context, 0, unit);
        return;
    }
    StartTrackWorkerJob(job, context, units);
    FinishTrackWorkerJob();
}

void SetTrackWorkerWakeHook(TrackWorkerWakeHook hook) { g.wakeHook.store(hook, std::memory_order_release); }

// The read-ahead of an offline render: a ring of buffers the workers fill in the
// order of the predicted reads, at most one ring ahead of the render thread.
#include "audio/SourcePrefetch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/WaveFile.h"
#include "platform/os/Mmio.h"

int32_t BounceReadThreads = -1;

namespace {

constexpr int32_t kDefaultWorkers = 3;  // more readers than the render thread can convert only wait

struct Read {
    SampleInfo* si = nullptr;
    int64_t position = 0, count = 0;
    MmioHandle file = nullptr;  // where the bytes lie: file and offset
    int64_t offset = 0;
};

enum class SlotState { Free, Reading, Ready, Failed };
struct Slot {
    std::vector<uint8_t> data;
    SlotState state = SlotState::Free;
    size_t item = 0;
};

struct Prefetch {
    std::mutex lock;
    std::condition_variable work, done;
    std::vector<std::thread> workers;
    std::vector<Slot> slots;
    std::vector<Read> predicted, recorded;
    size_t issued = 0, released = 0, held = SIZE_MAX;
    int32_t idle = 0;      // workers waiting for work
    bool waiting = false;  // the render thread waits for a read
    bool stop = false;
    std::atomic<bool> running{false};  // read unlocked by every render (usually false)
    SourcePrefetchCounts counts;
};
Prefetch g;

bool CanIssue() {
    return g.issued < g.predicted.size() && g.issued < g.released + g.slots.size() &&
           g.slots[g.issued % g.slots.size()].state == SlotState::Free;
}

// Wakes are dear: a sleeping worker is woken when half the ring is free and then
// fills it read after read; the render thread only when it waits for a read.
void WakeWorker() {
    if (g.idle == 0 || !CanIssue()) return;
    const size_t window = g.released + g.slots.size() - g.issued;
    if (window >= g.slots.size() / 2 || g.issued + window >= g.predicted.size()) g.work.notify_one();
}

void WorkerLoop() {
    std::unique_lock<std::mutex> lk(g.lock);
    for (;;) {
        ++g.idle;
        g.work.wait(lk, [] { return g.stop || CanIssue(); });
        --g.idle;
        if (g.stop) return;
        while (!g.stop && CanIssue()) {
            const size_t i = g.issued++;
            Slot& s = g.slots[i % g.slots.size()];
            s.state = SlotState::Reading;
            s.item = i;
            const Read r = g.predicted[i];
            uint8_t* into = s.data.data();
            const bool fits = s.data.size() >= static_cast<size_t>(r.count);
            lk.unlock();
            const bool ok = fits && plat::os::MmioReadAt(r.file, r.offset, into, r.count) == r.count;
            lk.lock();
            // A read the render thread passed by while it ran frees its slot at once.
            s.state = i < g.released ? SlotState::Free : ok ? SlotState::Ready : SlotState::Failed;
            if (g.waiting) g.done.notify_all();
        }
    }
}

// Waits until no worker reads (the lock held).
void WaitForReads(std::unique_lock<std::mutex>& lk) {
    g.waiting = true;
    g.done.wait(lk, [] {
        return std::none_of(g.slots.begin(), g.slots.end(), [](const Slot& s) { return s.state == SlotState::Reading; });
    });
    g.waiting = false;
}

// Items before `to` are passed by: their slots are free once no worker fills them.
void PassBy(size_t to) {
    g.released = std::max(g.released, to);
    g.issued = std::max(g.issued, g.released);
    for (Slot& s : g.slots)
        if (s.item < g.released && (s.state == SlotState::Ready || s.state == SlotState::Failed)) s.state = SlotState::Free;
    WakeWorker();
}

}  // namespace

void StartSourcePrefetch() {
    StopSourcePrefetch();
    int32_t n = BounceReadThreads;
    if (n < 0) n = std::min(kDefaultWorkers, static_cast<int32_t>(std::thread::hardware_concurrency()) - 1);
    std::lock_guard<std::mutex> lk(g.lock);
    g.counts = SourcePrefetchCounts{};
    if (n <= 0) return;
    g.stop = false;
    g.running = true;
    g.slots.assign(static_cast<size_t>(std::max(16, 8 * n)), Slot{});
    g.predicted.clear();
    g.recorded.clear();
    g.issued = g.released = 0;
    g.held = SIZE_MAX;
    g.idle = 0;
    g.waiting = false;
    g.counts = SourcePrefetchCounts{};
    for (int32_t i = 0; i < n; ++i) g.workers.emplace_back(WorkerLoop);
}

void StopSourcePrefetch() {
    {
        std::lock_guard<std::mutex> lk(g.lock);
        if (!g.running) return;
        g.stop = true;
        g.running = false;
    }
    g.work.notify_all();
    for (std::thread& t : g.workers) t.join();
    std::lock_guard<std::mutex> lk(g.lock);
    g.workers.clear();
    g.slots.clear();
    g.predicted.clear();
    g.recorded.clear();
}

int32_t SourcePrefetchWorkers() {
    std::lock_guard<std::mutex> lk(g.lock);
    return static_cast<int32_t>(g.workers.size());
}

SourcePrefetchCounts GetSourcePrefetchCounts() {
    std::lock_guard<std::mutex> lk(g.lock);
    return g.counts;
}

const uint8_t* TakePrefetched(SampleInfo* si, int64_t position, int64_t count) {
    if (!g.running || !si || count <= 0) return nullptr;
    std::unique_lock<std::mutex> lk(g.lock);
    if (!g.running) return nullptr;
    g.recorded.push_back(Read{si, position, count});
    // A read ahead serves a read of its start that it holds whole.
    size_t j = g.released;
    while (j < g.predicted.size() &&
           !(g.predicted[j].si == si && g.predicted[j].position == position && g.predicted[j].count >= count))
        ++j;
    if (j == g.predicted.size()) {
        ++g.counts.missed;
        return nullptr;
    }
    PassBy(j);
    if (j >= g.issued || j >= g.released + g.slots.size()) {  // not begun: read on this thread
        PassBy(j + 1);
        ++g.counts.missed;
        return nullptr;
    }
    Slot& s = g.slots[j % g.slots.size()];
    g.waiting = true;
    g.done.wait(lk, [&] { return s.item != j || s.state != SlotState::Reading; });
    g.waiting = false;
    if (s.item != j || s.state != SlotState::Ready) {
        PassBy(j + 1);
        ++g.counts.missed;
        return nullptr;
    }
    g.held = j;
    ++g.counts.served;
    // The handle's position ends behind the bytes, as after a read.
    plat::os::MmioSeek(g.predicted[j].file, g.predicted[j].offset + count, 0);
    return s.data.data();
}

void ReleasePrefetched() {
    std::lock_guard<std::mutex> lk(g.lock);
    if (g.held == SIZE_MAX) return;
    const size_t j = g.held;
    g.held = SIZE_MAX;
    g.slots[j % g.slots.size()].state = SlotState::Free;
    PassBy(j + 1);
}

void NextPrefetchBlock() {
    if (!g.running) return;
    std::unique_lock<std::mutex> lk(g.lock);
    if (!g.running) return;
    // Nothing of this block is read any more.
    g.issued = g.released = g.predicted.size();
    WaitForReads(lk);
    for (Slot& s : g.slots) s.state = SlotState::Free;
    g.held = SIZE_MAX;
    g.predicted.clear();
    // Each read goes on where it ended, as long as the block's longest read (a source
    // that began or ended inside the block reads the whole block next time).
    int64_t longest = 0;
    for (const Read& r : g.recorded) longest = std::max(longest, r.count);
    for (const Read& r : g.recorded) {
        Read next{r.si, r.position + r.count, longest};
        if (SampleDataFileRange(r.si, next.position, &next.count, &next.file, &next.offset)) g.predicted.push_back(next);
    }
    // The buffers grow here, on the render thread, not in the workers (whose own
    // allocations would each open an allocator arena).
    for (Slot& slot : g.slots)
        if (slot.data.size() < static_cast<size_t>(longest)) slot.data.resize(static_cast<size_t>(longest));
    g.recorded.clear();
    g.issued = g.released = 0;
    g.work.notify_all();
}

// The read-ahead of an offline render: a ring of buffers the workers fill in the
// order of the predicted reads, at most one ring ahead of the render thread.
#include "audio/SourcePrefetch.h"

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/TrackWorkers.h"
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

// A read's buffer. It grows without touching its pages: the first touch of a fresh
// page is dear, and the read that fills it (on the thread that reads) touches it.
class ReadBuffer {
public:
    uint8_t* data() { return bytes_.get(); }
    size_t size() const { return size_; }
    void Grow(size_t n) {
        if (n <= size_) return;
        bytes_.reset(new uint8_t[n]);
        size_ = n;
    }

private:
    std::unique_ptr<uint8_t[]> bytes_;
    size_t size_ = 0;
};

enum class SlotState { Free, Reading, Ready, Failed };
struct Slot {
    ReadBuffer data;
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

// The read-ahead of a side-by-side render: no threads of its own; the track helpers
// read the next block's predicted reads while they wait for its job (while the render
// thread finishes a block), and any thread of the job takes a read it finds ready. A
// slot's state (the block's epoch and a kind) says who may touch it: the render thread
// fills in the reads while the slots are closed, a helper reads into an open slot it
// claimed, the job takes a ready one.
enum : uint32_t { kClosed = 0, kOpen = 1, kReading = 2, kReady = 3, kFailed = 4, kTaken = 5 };
constexpr uint32_t State(uint32_t epoch, uint32_t kind) { return epoch << 3 | kind; }
constexpr uint32_t KindOf(uint32_t state) { return state & 7u; }

struct AheadSlot {
    std::atomic<uint32_t> state{kClosed};
    Read read;
    uint8_t* into = nullptr;  // the track helpers' read buffer, else `own`
    ReadBuffer own;
};

struct HelperAhead {
    std::atomic<bool> running{false};
    std::unique_ptr<AheadSlot[]> slots;
    int32_t capacity = 0;
    std::atomic<uint32_t> epoch{0};
    std::atomic<int32_t> open{0};  // slots open this block
    std::atomic<int32_t> next{0};  // the next slot a helper claims
    std::mutex lock;               // over `recorded`
    std::vector<Read> recorded;
    std::atomic<int64_t> served{0}, missed{0};
};
HelperAhead g_ahead;

const uint8_t* TakeAhead(SampleInfo* si, int64_t position, int64_t count) {
    {
        std::lock_guard<std::mutex> lk(g_ahead.lock);
        g_ahead.recorded.push_back(Read{si, position, count});
    }
    const uint32_t epoch = g_ahead.epoch.load(std::memory_order_acquire);
    const int32_t open = g_ahead.open.load(std::memory_order_acquire);
    for (int32_t i = 0; i < open; ++i) {
        AheadSlot& slot = g_ahead.slots[static_cast<size_t>(i)];
        if (slot.read.si != si || slot.read.position != position || slot.read.count < count) continue;
        for (;;) {
            uint32_t st = slot.state.load(std::memory_order_acquire);
            if (st == State(epoch, kOpen)) {
                // Not begun: this thread reads it, no helper will.
                if (!slot.state.compare_exchange_strong(st, State(epoch, kTaken), std::memory_order_acq_rel)) continue;
                break;
            }
            if (st == State(epoch, kReading)) {
                _mm_pause();
                continue;
            }
            if (st != State(epoch, kReady)) break;
            slot.state.store(State(epoch, kTaken), std::memory_order_relaxed);
            g_ahead.served.fetch_add(1, std::memory_order_relaxed);
            // The handle's position ends behind the bytes, as after a read.
            plat::os::MmioSeek(slot.read.file, slot.read.offset + count, 0);
            return slot.into;
        }
        break;
    }
    g_ahead.missed.fetch_add(1, std::memory_order_relaxed);
    return nullptr;
}

// The render thread, between blocks: every slot closed (waiting for a helper that
// still reads into one), the next block's reads filled in and opened.
void NextAheadBlock() {
    const uint32_t epoch = g_ahead.epoch.load(std::memory_order_relaxed) + 1;
    g_ahead.open.store(0, std::memory_order_release);
    for (int32_t i = 0; i < g_ahead.capacity; ++i) {
        std::atomic<uint32_t>& state = g_ahead.slots[static_cast<size_t>(i)].state;
        for (uint32_t st = state.load(std::memory_order_acquire);;) {
            if (KindOf(st) == kReading) {
                _mm_pause();
                st = state.load(std::memory_order_acquire);
                continue;
            }
            if (state.compare_exchange_weak(st, State(epoch, kClosed), std::memory_order_acq_rel)) break;
        }
    }
    std::lock_guard<std::mutex> lk(g_ahead.lock);
    // Each read goes on where it ended, as long as the block's longest read.
    int64_t longest = 0;
    for (const Read& r : g_ahead.recorded) longest = std::max(longest, r.count);
    int32_t n = 0;
    for (const Read& r : g_ahead.recorded) {
        if (n == g_ahead.capacity) break;
        Read next{r.si, r.position + r.count, longest};
        if (!SampleDataFileRange(r.si, next.position, &next.count, &next.file, &next.offset)) continue;
        AheadSlot& slot = g_ahead.slots[static_cast<size_t>(n++)];
        slot.read = next;
        // The read goes into the helpers' buffer for the slot; a longer one into a
        // buffer that grows here, on the render thread, not in the helpers.
        slot.into = TrackWorkerReadBuffer(n - 1, static_cast<size_t>(next.count));
        if (!slot.into) {
            slot.own.Grow(static_cast<size_t>(next.count));
            slot.into = slot.own.data();
        }
    }
    g_ahead.recorded.clear();
    g_ahead.next.store(0, std::memory_order_relaxed);
    g_ahead.epoch.store(epoch, std::memory_order_release);
    for (int32_t i = 0; i < n; ++i)
        g_ahead.slots[static_cast<size_t>(i)].state.store(State(epoch, kOpen), std::memory_order_release);
    g_ahead.open.store(n, std::memory_order_release);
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
    g.slots.clear();
    g.slots.resize(static_cast<size_t>(std::max(16, 8 * n)));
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
    if (g_ahead.running.load()) return SourcePrefetchCounts{g_ahead.served.load(), g_ahead.missed.load()};
    std::lock_guard<std::mutex> lk(g.lock);
    return g.counts;
}

const uint8_t* TakePrefetched(SampleInfo* si, int64_t position, int64_t count) {
    if (g_ahead.running.load(std::memory_order_relaxed) && si && count > 0) return TakeAhead(si, position, count);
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
    if (g_ahead.running.load(std::memory_order_relaxed)) return;  // a taken slot stays until the next block
    std::lock_guard<std::mutex> lk(g.lock);
    if (g.held == SIZE_MAX) return;
    const size_t j = g.held;
    g.held = SIZE_MAX;
    g.slots[j % g.slots.size()].state = SlotState::Free;
    PassBy(j + 1);
}

void NextPrefetchBlock() {
    if (g_ahead.running.load(std::memory_order_relaxed)) {
        NextAheadBlock();
        return;
    }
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
    // allocations would each open an allocator arena); only those the block's reads
    // take (the first touch of a fresh page is dear).
    const size_t used = std::min(g.slots.size(), g.predicted.size());
    for (size_t i = 0; i < used; ++i)
        g.slots[i].data.Grow(static_cast<size_t>(longest));
    g.recorded.clear();
    g.issued = g.released = 0;
    g.work.notify_all();
}

void StartHelperReadAhead(int32_t slots, int32_t tracks) {
    StopHelperReadAhead();
    if (slots <= 0) return;
    g_ahead.slots.reset(new AheadSlot[static_cast<size_t>(slots)]);
    g_ahead.capacity = slots;
    g_ahead.epoch.store(0);
    g_ahead.open.store(0);
    g_ahead.next.store(0);
    g_ahead.served.store(0);
    g_ahead.missed.store(0);
    g_ahead.recorded.clear();
    // The reads of a block are noted by the threads of its job: room for them is made
    // here, not in a helper (whose own allocations would each open an allocator arena).
    g_ahead.recorded.reserve(static_cast<size_t>(4 * std::max(slots, tracks)));
    g_ahead.running.store(true);
}

void StopHelperReadAhead() {
    if (!g_ahead.running.load()) return;
    g_ahead.running.store(false);
    {
        std::lock_guard<std::mutex> lk(g.lock);
        g.counts.served = g_ahead.served.load();
        g.counts.missed = g_ahead.missed.load();
    }
    g_ahead.open.store(0);
    g_ahead.slots.reset();
    g_ahead.capacity = 0;
    g_ahead.recorded.clear();
}

bool HelperReadAheadWaits() {
    return g_ahead.next.load(std::memory_order_relaxed) < g_ahead.open.load(std::memory_order_acquire);
}

bool ReadAheadForHelper() {
    if (!HelperReadAheadWaits()) return false;
    const int32_t i = g_ahead.next.fetch_add(1, std::memory_order_relaxed);
    if (i >= g_ahead.open.load(std::memory_order_acquire)) return false;
    const uint32_t epoch = g_ahead.epoch.load(std::memory_order_acquire);
    AheadSlot& slot = g_ahead.slots[static_cast<size_t>(i)];
    uint32_t st = State(epoch, kOpen);
    if (!slot.state.compare_exchange_strong(st, State(epoch, kReading), std::memory_order_acq_rel)) return true;
    const Read r = slot.read;
    const bool ok = slot.into && plat::os::MmioReadAt(r.file, r.offset, slot.into, r.count) == r.count;
    slot.state.store(State(epoch, ok ? kReady : kFailed), std::memory_order_release);
    return true;
}

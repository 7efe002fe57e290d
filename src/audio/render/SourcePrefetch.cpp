// The read-ahead of an offline render: a ring of buffers the workers fill in the
// order of the predicted reads, at most one ring ahead of the render thread.
#include "audio/render/SourcePrefetch.h"

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/render/TrackWorkers.h"
#include "engine/files/WaveFile.h"
#include "platform/os/files/Mmio.h"
#include "platform/os/threads/Park.h"
#include "platform/os/threads/Thread.h"

int32_t BounceReadThreads = -1;

namespace {

// One reader keeps ahead of the render thread: the render thread converts, pans and
// mixes for longer than the reads out of the page cache take. More readers only take
// the ring's lock from each other and wake one another: on 15 processors (load 5-8,
// interleaved runs, 32 x 60 s and 128 x 15 s) three readers took 0.38 and 0.40 s for
// 0.58 and 0.59 CPU s, one reader 0.28 and 0.32 s for 0.43 and 0.48.
constexpr int32_t kDefaultWorkers = 1;

struct Read {
    SampleInfo* si = nullptr;
    int64_t position = 0, count = 0;
    MmioHandle file = nullptr;  // where the bytes lie: file, offset and length
    int64_t offset = 0, fileBytes = 0;
    AudioReader* reader = nullptr;  // converts the file's bytes into the data (none: they are the data)
};

// Where a planned read's bytes lie; false when they are not read ahead.
bool PlanRead(Read* r) {
    return SampleDataReadAheadRange(r->si, r->position, &r->count, &r->file, &r->offset, &r->fileBytes, &r->reader);
}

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
    // The planned reads from item `base` on (items count from the render's start):
    // the current block's up to `blockEnd`, then the next block's.
    std::vector<Read> predicted, recorded;
    size_t base = 0, blockEnd = 0;
    size_t issued = 0, released = 0, held = SIZE_MAX;
    int32_t idle = 0;      // workers waiting for work
    bool waiting = false;  // the render thread waits for a read
    bool stop = false;
    std::atomic<bool> running{false};  // read unlocked by every render (usually false)
    SourcePrefetchCounts counts;
};
Prefetch g;

// The ring holds the reads of two blocks, up to this many.
constexpr size_t kMaxSlots = 512;

size_t PlanEnd() { return g.base + g.predicted.size(); }
const Read& Item(size_t i) { return g.predicted[i - g.base]; }

bool CanIssue() {
    return g.issued < PlanEnd() && g.issued < g.released + g.slots.size() &&
           g.slots[g.issued % g.slots.size()].state == SlotState::Free;
}

// Wakes are dear: a sleeping worker is woken when half the ring is free and then
// fills it read after read; the render thread only when it waits for a read.
void WakeWorker() {
    if (g.idle == 0 || !CanIssue()) return;
    const size_t window = g.released + g.slots.size() - g.issued;
    if (window >= g.slots.size() / 2 || g.issued + window >= PlanEnd()) g.work.notify_one();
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
            const Read r = Item(i);
            uint8_t* into = s.data.data();
            const bool fits = s.data.size() >= static_cast<size_t>(r.fileBytes);
            lk.unlock();
            const bool ok = fits && plat::os::MmioReadAt(r.file, r.offset, into, r.fileBytes) == r.fileBytes;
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

// The read-ahead of a side-by-side render: no threads of its own. The reads a block
// made, each moved on, are the plan of the next block's reads, in the order they were
// made (window by window). Each slot holds one planned read: the helpers read open
// slots while they wait for a job (between blocks, and while the other threads of a
// job finish), the thread that renders the track takes the bytes, and once it has
// converted them the slot receives the next planned read. So the reads of a block's
// later windows are made while the windows before render, in the time the helpers
// would wait, with no more buffers than a window has tracks. When one window holds
// every track, twice as many slots plan two blocks: the reads of the block after the
// next are made while the helpers would wait in this one, so that the next block's
// job rarely finds a helper in the middle of a read.
//
// A slot's state is a count of the reads it was given and a kind, so that a thread
// that looked at a slot sees whether it changed meanwhile. A slot's read is written
// only while it is closed or taken (by the render thread between blocks, or by the
// thread that took it); any thread looks at an open, reading or ready one.
enum : uint32_t { kClosed = 0, kOpen = 1, kReading = 2, kReady = 3, kFailed = 4, kTaken = 5 };
constexpr uint32_t State(uint32_t serial, uint32_t kind) { return serial << 3 | kind; }
constexpr uint32_t KindOf(uint32_t state) { return state & 7u; }
constexpr uint32_t SerialOf(uint32_t state) { return state >> 3; }
constexpr bool Offered(uint32_t state) {
    return KindOf(state) == kOpen || KindOf(state) == kReading || KindOf(state) == kReady;
}

struct AheadSlot {
    std::atomic<uint32_t> state{kClosed};
    // Which bytes the slot holds, for any thread looking for its own.
    std::atomic<SampleInfo*> si{nullptr};
    std::atomic<int64_t> position{0}, count{0};
    Read read;                // for the thread that reads or takes it
    uint8_t* into = nullptr;  // the track helpers' read buffer, else `own`
    ReadBuffer own;
    bool kept = false;  // for the render thread between blocks: it keeps its planned read
};

// A planned read: waiting for a slot, given to one, or passed (its track read it
// before a slot got it, so no helper reads it).
enum : uint8_t { kPlanWaiting = 0, kPlanGiven = 1, kPlanPassed = 2 };
struct PlannedRead {
    Read read;
    std::atomic<uint8_t> state{kPlanWaiting};
};

struct HelperAhead {
    std::atomic<bool> running{false};
    std::unique_ptr<AheadSlot[]> slots;
    int32_t capacity = 0;
    std::unique_ptr<PlannedRead[]> plan;
    int32_t planRoom = 0;
    std::atomic<int32_t> planned{0};      // reads in the plan of this block
    std::atomic<int32_t> nextPlanned{0};  // the next one a slot receives
    std::mutex lock;                      // over `recorded`
    std::vector<Read> recorded;
    std::atomic<int64_t> served{0}, missed{0}, converted{0};
};
HelperAhead g_ahead;
// The slot whose bytes this thread took and converts.
thread_local int32_t t_takenSlot = -1;

// Gives slot k (closed, or taken by this thread) the next planned read that waits,
// open for a helper; the slot stays as it is when the plan is used up. Only the
// render thread, between blocks, gives a read a buffer of its own.
void GiveNextRead(int32_t k, bool mayGrow) {
    AheadSlot& slot = g_ahead.slots[static_cast<size_t>(k)];
    const int32_t planned = g_ahead.planned.load(std::memory_order_acquire);
    for (int32_t i; (i = g_ahead.nextPlanned.fetch_add(1, std::memory_order_relaxed)) < planned;) {
        PlannedRead& p = g_ahead.plan[static_cast<size_t>(i)];
        uint8_t waiting = kPlanWaiting;
        if (!p.state.compare_exchange_strong(waiting, kPlanGiven, std::memory_order_acq_rel)) continue;
        const size_t bytes = static_cast<size_t>(p.read.count);
        uint8_t* into = TrackWorkerReadBuffer(k, bytes);
        if (!into && mayGrow) slot.own.Grow(bytes);
        if (!into && slot.own.size() >= bytes) into = slot.own.data();
        if (!into) continue;  // no room here: its track reads it
        // What the slot held is no longer looked at (it is closed or taken): a thread
        // that looked at it before sees the state change.
        std::atomic_thread_fence(std::memory_order_release);
        slot.read = p.read;
        slot.into = into;
        slot.si.store(p.read.si, std::memory_order_relaxed);
        slot.position.store(p.read.position, std::memory_order_relaxed);
        slot.count.store(p.read.count, std::memory_order_relaxed);
        const uint32_t serial = SerialOf(slot.state.load(std::memory_order_relaxed)) + 1;
        slot.state.store(State(serial, kOpen), std::memory_order_release);
        return;
    }
}

// Waits while a helper reads the slot (its state `st` says so) and returns the state
// it left: a short spin, then parked until the helper's read ends (a helper the
// system stopped in the middle of its read, on a busy machine, gets the processor).
uint32_t WaitWhileSlotIsRead(const AheadSlot& slot, uint32_t st) {
    if (KindOf(st) != kReading) return st;
    return plat::os::SpinThenPark(slot.state, [](uint32_t now) { return KindOf(now) != kReading; });
}

// Reads the slot's bytes into its buffer (the thread has claimed the slot).
bool ReadSlot(const AheadSlot& slot) {
    return slot.into && plat::os::MmioReadAt(slot.read.file, slot.read.offset, slot.into, slot.read.fileBytes) ==
                            slot.read.fileBytes;
}

// A read its track makes itself: a slot no longer receives it.
void PassPlanned(SampleInfo* si, int64_t position) {
    const int32_t planned = g_ahead.planned.load(std::memory_order_acquire);
    for (int32_t i = g_ahead.nextPlanned.load(std::memory_order_relaxed); i < planned; ++i) {
        PlannedRead& p = g_ahead.plan[static_cast<size_t>(i)];
        if (p.read.si != si || p.read.position != position) continue;
        uint8_t waiting = kPlanWaiting;
        p.state.compare_exchange_strong(waiting, kPlanPassed, std::memory_order_acq_rel);
        return;
    }
}

const uint8_t* TakeAhead(SampleInfo* si, int64_t position, int64_t count, AudioReader** convert) {
    {
        std::lock_guard<std::mutex> lk(g_ahead.lock);
        g_ahead.recorded.push_back(Read{si, position, count});
    }
    for (int32_t k = 0; k < g_ahead.capacity; ++k) {
        AheadSlot& slot = g_ahead.slots[static_cast<size_t>(k)];
        uint32_t st = slot.state.load(std::memory_order_acquire);
        if (!Offered(st) || slot.si.load(std::memory_order_relaxed) != si ||
            slot.position.load(std::memory_order_relaxed) != position ||
            slot.count.load(std::memory_order_relaxed) < count)
            continue;
        std::atomic_thread_fence(std::memory_order_acquire);
        if (slot.state.load(std::memory_order_relaxed) != st) {
            --k;  // given another read meanwhile: look at it again
            continue;
        }
        // These bytes are this track's: no other thread takes the slot now.
        const uint32_t serial = SerialOf(st);
        bool ahead = true;
        for (;;) {
            if (KindOf(st) == kOpen) {
                // Not begun: this thread reads it, no helper will.
                if (!slot.state.compare_exchange_strong(st, State(serial, kTaken), std::memory_order_acq_rel)) continue;
                ahead = false;
                if (!ReadSlot(slot)) st = State(serial, kFailed);
                break;
            }
            if (KindOf(st) == kReading) {
                st = WaitWhileSlotIsRead(slot, st);
                continue;
            }
            slot.state.store(State(serial, kTaken), std::memory_order_relaxed);
            break;
        }
        if (KindOf(st) == kFailed) {
            GiveNextRead(k, false);
            break;
        }
        (ahead ? g_ahead.served : g_ahead.missed).fetch_add(1, std::memory_order_relaxed);
        if (ahead && slot.read.reader) g_ahead.converted.fetch_add(1, std::memory_order_relaxed);
        // The handle's position ends behind the bytes, as after a read (a reader
        // places its handle itself before each read).
        if (!slot.read.reader) plat::os::MmioSeek(slot.read.file, slot.read.offset + count, 0);
        *convert = slot.read.reader;
        t_takenSlot = k;
        return slot.into;
    }
    PassPlanned(si, position);
    g_ahead.missed.fetch_add(1, std::memory_order_relaxed);
    return nullptr;
}

// Whether a slot offers (or reads) the bytes of a planned read.
bool SlotHolds(const AheadSlot& slot, const Read& read) {
    return Offered(slot.state.load(std::memory_order_acquire)) && slot.si.load(std::memory_order_relaxed) == read.si &&
           slot.position.load(std::memory_order_relaxed) == read.position &&
           slot.count.load(std::memory_order_relaxed) >= read.count;
}

// The render thread, between blocks: the next block's reads planned, and the reads
// of the block after it too when the slots have room for both (then the helpers read
// a block further ahead, in any time they wait); a slot that offers a planned read
// keeps it, every other slot is closed (waiting for a helper that still reads into
// one) and receives the next planned read.
void NextAheadBlock() {
    std::lock_guard<std::mutex> lk(g_ahead.lock);
    // Each read goes on where it ended, as long as the block's longest read.
    int64_t longest = 0;
    for (const Read& r : g_ahead.recorded) longest = std::max(longest, r.count);
    const int32_t reads = static_cast<int32_t>(g_ahead.recorded.size());
    const int32_t blocks = reads > 0 && 2 * reads <= g_ahead.capacity ? 2 : 1;
    int32_t n = 0;
    for (int32_t b = 0; b < blocks; ++b) {
        for (const Read& r : g_ahead.recorded) {
            if (n == g_ahead.planRoom) break;
            Read next{r.si, r.position + r.count + b * longest, longest};
            if (!PlanRead(&next)) continue;
            PlannedRead& p = g_ahead.plan[static_cast<size_t>(n++)];
            p.read = next;
            p.state.store(kPlanWaiting, std::memory_order_relaxed);
        }
    }
    g_ahead.recorded.clear();
    for (int32_t k = 0; k < g_ahead.capacity; ++k) {
        AheadSlot& slot = g_ahead.slots[static_cast<size_t>(k)];
        slot.kept = false;
        for (int32_t i = 0; i < n && !slot.kept; ++i) {
            PlannedRead& p = g_ahead.plan[static_cast<size_t>(i)];
            if (p.state.load(std::memory_order_relaxed) != kPlanWaiting || !SlotHolds(slot, p.read)) continue;
            p.state.store(kPlanGiven, std::memory_order_relaxed);
            slot.kept = true;
        }
        if (slot.kept) continue;
        for (uint32_t st = slot.state.load(std::memory_order_acquire);;) {
            if (KindOf(st) == kReading) {
                st = WaitWhileSlotIsRead(slot, st);
                continue;
            }
            if (slot.state.compare_exchange_weak(st, State(SerialOf(st), kClosed), std::memory_order_acq_rel)) break;
        }
    }
    g_ahead.nextPlanned.store(0, std::memory_order_relaxed);
    g_ahead.planned.store(n, std::memory_order_release);
    for (int32_t k = 0; k < g_ahead.capacity; ++k)
        if (!g_ahead.slots[static_cast<size_t>(k)].kept) GiveNextRead(k, true);
}

}  // namespace

void StartSourcePrefetch() {
    StopSourcePrefetch();
    int32_t n = BounceReadThreads;
    // By default a reader where other work leaves a processor free beside the render
    // thread's.
    if (n < 0) n = std::min(kDefaultWorkers, ProcessorsFreeNow() - 1);
    std::lock_guard<std::mutex> lk(g.lock);
    g.counts = SourcePrefetchCounts{};
    if (n <= 0) return;
    g.stop = false;
    g.running = true;
    g.slots.clear();
    g.slots.resize(static_cast<size_t>(std::max(16, 8 * n)));
    g.predicted.clear();
    g.recorded.clear();
    g.base = g.blockEnd = 0;
    g.issued = g.released = 0;
    g.held = SIZE_MAX;
    g.idle = 0;
    g.waiting = false;
    g.counts = SourcePrefetchCounts{};
    for (int32_t i = 0; i < n; ++i) {
        g.workers.emplace_back(WorkerLoop);
        plat::os::ProcessorSpread::Place(g.workers.back());
    }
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
    if (g_ahead.running.load())
        return SourcePrefetchCounts{g_ahead.served.load(), g_ahead.missed.load(), g_ahead.converted.load()};
    std::lock_guard<std::mutex> lk(g.lock);
    return g.counts;
}

const uint8_t* TakePrefetched(SampleInfo* si, int64_t position, int64_t count, AudioReader** convert) {
    *convert = nullptr;
    if (g_ahead.running.load(std::memory_order_relaxed) && si && count > 0)
        return TakeAhead(si, position, count, convert);
    if (!g.running || !si || count <= 0) return nullptr;
    std::unique_lock<std::mutex> lk(g.lock);
    if (!g.running) return nullptr;
    g.recorded.push_back(Read{si, position, count});
    // A read ahead of this block serves a read of its start that it holds whole.
    size_t j = g.released;
    while (j < g.blockEnd && !(Item(j).si == si && Item(j).position == position && Item(j).count >= count)) ++j;
    if (j >= g.blockEnd) {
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
    const Read& r = Item(j);
    if (r.reader) ++g.counts.converted;
    // The handle's position ends behind the bytes, as after a read (a reader places
    // its handle itself before each read).
    if (!r.reader) plat::os::MmioSeek(r.file, r.offset + count, 0);
    *convert = r.reader;
    return s.data.data();
}

void ReleasePrefetched() {
    if (g_ahead.running.load(std::memory_order_relaxed)) {
        // The bytes are converted: the slot receives the next planned read.
        if (const int32_t k = t_takenSlot; k >= 0) {
            t_takenSlot = -1;
            GiveNextRead(k, false);
        }
        return;
    }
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
    // Each read goes on where it ended, as long as the block's longest read (a source
    // that began or ended inside the block reads the whole block next time).
    int64_t longest = 0;
    for (const Read& r : g.recorded) longest = std::max(longest, r.count);
    const size_t want = std::min(kMaxSlots, 2 * g.recorded.size());
    auto plan = [longest](int64_t skip) {
        for (const Read& r : g.recorded) {
            Read next{r.si, r.position + r.count + skip, longest};
            if (PlanRead(&next)) g.predicted.push_back(next);
        }
    };
    if (g.slots.size() < want || PlanEnd() == g.blockEnd) {
        // The first block, more reads than the ring holds or nothing planned for the
        // next block: nothing planned is read any more, the ring grows to two blocks'
        // reads (no worker holds a slot), and the next two blocks are planned.
        g.issued = g.released = PlanEnd();
        WaitForReads(lk);
        for (Slot& s : g.slots) s.state = SlotState::Free;
        if (g.slots.size() < want) g.slots.resize(want);
        g.predicted.clear();
        g.base = g.released;
        plan(0);
        g.blockEnd = PlanEnd();
        plan(longest);
    } else {
        // The next block's reads, planned a block ago, stay (those a worker read are
        // kept); the reads of this block not taken are passed by, and the block after
        // the next is planned, so that the worker reads on while the render thread
        // finishes a block and starts the next.
        PassBy(g.blockEnd);
        g.predicted.erase(g.predicted.begin(), g.predicted.begin() + static_cast<std::ptrdiff_t>(g.released - g.base));
        g.base = g.released;
        g.blockEnd = PlanEnd();
        plan(longest);
    }
    g.held = SIZE_MAX;
    // The buffers grow here, on the render thread, not in the workers (whose own
    // allocations would each open an allocator arena); only free ones (a worker fills
    // a slot it issued under the lock), and only to the block's longest read (the
    // first touch of a fresh page is dear).
    for (Slot& s : g.slots)
        if (s.state == SlotState::Free) s.data.Grow(static_cast<size_t>(longest));
    g.recorded.clear();
    if (g.idle > 0 && CanIssue()) g.work.notify_one();
}

void StartHelperReadAhead(int32_t slots, int32_t tracks) {
    StopHelperReadAhead();
    if (slots <= 0) return;
    g_ahead.slots.reset(new AheadSlot[static_cast<size_t>(slots)]);
    g_ahead.capacity = slots;
    // The reads of a block are noted by the threads of its job, and planned for the
    // next: room for them is made here, not in a helper (whose own allocations would
    // each open an allocator arena).
    g_ahead.planRoom = 4 * std::max(slots, tracks);
    g_ahead.plan.reset(new PlannedRead[static_cast<size_t>(g_ahead.planRoom)]);
    g_ahead.planned.store(0);
    g_ahead.nextPlanned.store(0);
    g_ahead.served.store(0);
    g_ahead.missed.store(0);
    g_ahead.converted.store(0);
    g_ahead.recorded.clear();
    g_ahead.recorded.reserve(static_cast<size_t>(g_ahead.planRoom));
    g_ahead.running.store(true);
}

void StopHelperReadAhead() {
    if (!g_ahead.running.load()) return;
    g_ahead.running.store(false);
    {
        std::lock_guard<std::mutex> lk(g.lock);
        g.counts.served = g_ahead.served.load();
        g.counts.missed = g_ahead.missed.load();
        g.counts.converted = g_ahead.converted.load();
    }
    g_ahead.planned.store(0);
    g_ahead.slots.reset();
    g_ahead.capacity = 0;
    g_ahead.plan.reset();
    g_ahead.planRoom = 0;
    g_ahead.recorded.clear();
}

bool ReadAheadForHelper() {
    for (int32_t k = 0; k < g_ahead.capacity; ++k) {
        AheadSlot& slot = g_ahead.slots[static_cast<size_t>(k)];
        uint32_t st = slot.state.load(std::memory_order_acquire);
        if (KindOf(st) != kOpen) continue;
        if (!slot.state.compare_exchange_strong(st, State(SerialOf(st), kReading), std::memory_order_acq_rel))
            continue;
        slot.state.store(State(SerialOf(st), ReadSlot(slot) ? kReady : kFailed), std::memory_order_release);
        slot.state.notify_all();  // a track waiting for this read
        return true;
    }
    return false;
}

// Read-ahead of a reading pointer's next blocks on one worker thread, into spare
// buffers that change places with the memory of the pages that take them.
#include "engine/samples/PageReadAhead.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "engine/memory/Memory.h"
#include "engine/samples/PageCache.h"
#include "engine/files/WaveFile.h"
#include "platform/os/files/File.h"
#include "platform/os/system/ProcessorBudget.h"
#include "platform/os/threads/Park.h"
#include "platform/os/threads/Thread.h"

int32_t PageReadAheadBlocks = 2;

namespace {
constexpr int kMaxSlots = 4;
enum : int { kFree = 0, kQueued = 1, kReading = 2, kReady = 3 };

// One block's read. The claiming side fills it and queues it; the worker reads it
// and marks it ready; only then may the claiming side look at the result or reuse it.
struct Slot {
    std::atomic<int> state{kFree};
    uint8_t* memory = nullptr;  // a cache page's size, the pages' memory type
    const SampleInfo* si = nullptr;
    uint64_t serial = 0;        // the open file read (a new open is another file)
    int64_t position = 0;       // in the sample's data
    int64_t bytes = 0;
    int64_t offset = 0;         // in the file
    uint64_t writes = 0;        // the file layer's write count when it was asked for
    uint64_t order = 0;         // reads are made in the order asked
    bool ok = false;
    plat::os::File file;        // the worker's own descriptor of the open file
};

struct ReadAhead {
    std::mutex m;  // the claiming side's bookkeeping (the engine's page lock may give up)
    Slot slots[kMaxSlots];
    std::atomic<uint32_t> wake{0};  // moves on every request and at the end
    std::atomic<uint32_t> done{0};  // moves when a read is ready
    std::atomic<bool> quit{false};
    plat::os::Thread worker;
    bool running = false;
    uint64_t nextOrder = 0;
    int64_t taken = 0, unused = 0;

    ~ReadAhead() { Stop(false); }

    // Reads the queued slots, oldest first, and sleeps while none is queued. It
    // allocates nothing: it may run beside the play, whose threads never do.
    void Work() {
        for (;;) {
            const uint32_t seen = wake.load(std::memory_order_acquire);
            if (quit.load(std::memory_order_acquire)) return;
            Slot* next = nullptr;
            for (Slot& s : slots)
                if (s.state.load(std::memory_order_acquire) == kQueued && (!next || s.order < next->order)) next = &s;
            if (!next) {
                wake.wait(seen, std::memory_order_acquire);
                continue;
            }
            next->state.store(kReading, std::memory_order_release);
            next->ok = next->file.ReadAt(next->offset, next->memory, next->bytes) == next->bytes;
            next->state.store(kReady, std::memory_order_release);
            done.fetch_add(1, std::memory_order_release);
            done.notify_all();
        }
    }

    // Waits until the worker has read the slot: a short spin (a read of the system's
    // cached pages takes tens of microseconds), then parked until a read is ready.
    void WaitReady(Slot& s) {
        for (int spins = 0;; ++spins) {
            const uint32_t seen = done.load(std::memory_order_acquire);
            if (s.state.load(std::memory_order_acquire) == kReady) return;
            if (spins < plat::os::kSpinPauses)
                _mm_pause();
            else
                done.wait(seen, std::memory_order_acquire);
        }
    }

    // Frees a slot (waiting for its read first); a ready read nobody took counts unused.
    void Release(Slot& s) {
        const int state = s.state.load(std::memory_order_acquire);
        if (state == kFree) return;
        if (state != kReady) WaitReady(s);
        ++unused;
        s.state.store(kFree, std::memory_order_release);
    }

    // The worker takes no lock: it is ended with the bookkeeping's lock held.
    void Stop(bool freeMemory) {
        std::lock_guard<std::mutex> lock(m);
        for (Slot& s : slots) {
            if (running) Release(s);
            s.file.Close();
            s.si = nullptr;
            s.serial = 0;
            if (freeMemory && s.memory) MyGlobalFree(s.memory, kCachePageSize, kCachePageMemType);
            if (freeMemory) s.memory = nullptr;
        }
        if (running) {
            quit.store(true, std::memory_order_release);
            wake.fetch_add(1, std::memory_order_release);
            wake.notify_all();
            worker.Join();
            quit.store(false, std::memory_order_release);
            running = false;
        }
    }
};

ReadAhead& State() {
    static ReadAhead state;
    return state;
}

bool Matches(const Slot& s, const SampleInfo* si, int64_t position, int64_t bytes) {
    return s.si == si && s.position == position && s.bytes == bytes;
}

// The open file behind a plain file-based sample's data, or none.
plat::os::MmioFile* OpenFileOf(const SampleInfo* si) {
    return si && si->si_Extension ? si->si_Extension->se_File : nullptr;
}
}  // namespace

bool TakeReadAheadBytes(SampleInfo* si, int64_t position, int64_t bytes, uint8_t** memory) {
    ReadAhead& g = State();
    std::lock_guard<std::mutex> lock(g.m);
    if (!g.running) return false;
    // A read asked for before a write and again after it: the later one may be current.
    for (Slot& s : g.slots) {
        if (s.state.load(std::memory_order_acquire) == kFree || !Matches(s, si, position, bytes)) continue;
        g.WaitReady(s);
        const plat::os::MmioFile* file = OpenFileOf(si);
        if (!s.ok || !file || file->serial != s.serial || s.writes != plat::os::FileWriteCount()) {
            g.Release(s);
            continue;
        }
        std::swap(*memory, s.memory);
        ++g.taken;
        s.state.store(kFree, std::memory_order_release);
        return true;
    }
    return false;
}

void ReadAheadAfter(SampleInfo* si, BlockEntry* be) {
    const int32_t wanted = std::min(PageReadAheadBlocks, kMaxSlots);
    static const bool several = plat::os::ProcessorsAllowedNow() >= 2;
    if (wanted <= 0 || !be || !several) return;
    ReadAhead& g = State();
    std::lock_guard<std::mutex> lock(g.m);
    const uint64_t writes = plat::os::FileWriteCount();
    bool kept[kMaxSlots] = {};
    int32_t asked = 0;
    for (BlockEntry* next = NextOf(be); next && asked < wanted; next = NextOf(next)) {
        ++asked;
        if ((next->be_Flags & (BE_RAM | BE_NOT_ON_DISK | BE_READ_FAILED)) || BlockHeldByPage(next)) continue;
        int64_t count = next->be_Bytes, offset = 0;
        plat::os::MmioFile* file = nullptr;
        if (count <= 0 || count > kCachePageSize || !SampleDataFileRange(si, next->be_FileStart, &count, &file, &offset) ||
            count != next->be_Bytes)
            continue;
        // Asked for already (and still current): it stays.
        int have = -1;
        for (int i = 0; i < kMaxSlots; ++i) {
            const Slot& s = g.slots[i];
            if (s.state.load(std::memory_order_acquire) != kFree && Matches(s, si, next->be_FileStart, count) &&
                s.serial == file->serial && s.writes == writes)
                have = i;
        }
        if (have >= 0) {
            kept[have] = true;
            continue;
        }
        // A free slot, else the oldest ready one no block of this step wants.
        int use = -1, oldestReady = -1;
        for (int i = 0; i < kMaxSlots && use < 0; ++i) {
            const int state = g.slots[i].state.load(std::memory_order_acquire);
            if (kept[i]) continue;
            if (state == kFree) use = i;
            if (state == kReady && (oldestReady < 0 || g.slots[i].order < g.slots[oldestReady].order)) oldestReady = i;
        }
        if (use < 0) use = oldestReady;
        if (use < 0) return;  // every slot is being read
        Slot& s = g.slots[use];
        g.Release(s);
        if (!s.memory) s.memory = static_cast<uint8_t*>(MyGlobalAlloc(kCachePageSize, kCachePageMemType));
        if (!s.memory) return;
        if (s.serial != file->serial || !s.file.IsOpen()) {
            s.serial = 0;
            if (!s.file.Duplicate(file->file)) continue;
            s.serial = file->serial;
        }
        if (!g.running) {
            if (!g.worker.Start([&g] { g.Work(); }, "readahead")) return;
            g.running = true;
        }
        s.si = si;
        s.position = next->be_FileStart;
        s.bytes = count;
        s.offset = offset;
        s.writes = writes;
        s.order = ++g.nextOrder;
        s.ok = false;
        kept[use] = true;
        s.state.store(kQueued, std::memory_order_release);
        g.wake.fetch_add(1, std::memory_order_release);
        g.wake.notify_one();
    }
}

void DropReadAheadFor(const SampleInfo* si) {
    ReadAhead& g = State();
    std::lock_guard<std::mutex> lock(g.m);
    if (!g.running) return;
    for (Slot& s : g.slots) {
        if (s.si != si) continue;
        g.Release(s);
        s.si = nullptr;
        s.serial = 0;
        s.file.Close();
    }
}

void StopPageReadAhead() { State().Stop(true); }

PageReadAheadCounts GetPageReadAheadCounts() {
    ReadAhead& g = State();
    std::lock_guard<std::mutex> lock(g.m);
    return {g.taken, g.unused};
}

// The writer of a bounce's result on a thread of its own: the render thread hands
// each block over (a copy in one of the buffers made before the render) and
// renders the next one while the exporter converts and writes it. Blocks reach the
// exporter in the order they were handed over; the first failed write stops the
// writes, and the render thread learns of it at its next hand-over or at Finish.
// The buffers fill 2 MB (at least four of them): a write the system holds
// up for a millisecond or two (the file's first blocks, a journal commit) then keeps
// the render waiting only when it lasts longer than the buffers hold; and the writer,
// asleep, is woken only once half of them wait, so a wake (dear between processors)
// serves many blocks.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>

#include "edit/bounce/Exporters.h"
#include "platform/os/system/MemoryBlock.h"
#include "platform/os/threads/Thread.h"

class BounceBlockWriter {
public:
    explicit BounceBlockWriter(AudioExporter* sink) : sink_(sink) {}
    ~BounceBlockWriter() { Finish(); }
    BounceBlockWriter(const BounceBlockWriter&) = delete;
    BounceBlockWriter& operator=(const BounceBlockWriter&) = delete;

    // Buffers for blocks of up to `values` floats, and the thread; false when the
    // thread cannot start (Put then writes on the caller's thread).
    bool Start(size_t values) {
        // The buffers lie in one block of their own, its pages made by the writer
        // thread as it starts (each first touch of a page faults).
        const size_t stride = (values * sizeof(float) + 63) & ~size_t{63};
        count_ = static_cast<uint32_t>(
            std::clamp<size_t>(kBufferBytes / stride, kMinSlots, kMaxSlots));
        if (!memory_.Reserve(stride * count_)) return false;
        for (uint32_t i = 0; i < count_; ++i)
            slots_[i].data = reinterpret_cast<float*>(memory_.data() + stride * i);
        capacity_ = values;
        try {
            thread_ = std::thread([this] { Loop(); });
            plat::os::ProcessorSpread::Place(thread_);
        } catch (...) {
            return false;
        }
        return true;
    }

    // Hands `frames` frames (`values` floats) over to be written; false when a write
    // failed (this block or an earlier one is not in the file).
    bool Put(const float* v, int32_t frames, int32_t values) {
        if (failed_.load(std::memory_order_acquire)) return false;
        if (!thread_.joinable() || static_cast<size_t>(values) > capacity_) {
            Drain();
            if (failed_.load(std::memory_order_acquire)) return false;
            if (!WriteOne(v, frames)) failed_.store(true, std::memory_order_release);
            return !failed_.load(std::memory_order_relaxed);
        }
        if (queued_ - written_.load(std::memory_order_acquire) == count_) {
            std::unique_lock<std::mutex> lk(lock_);
            putterWaits_ = true;
            freed_.wait(lk, [&] { return queued_ - written_.load(std::memory_order_acquire) < count_; });
            putterWaits_ = false;
        }
        Slot& s = slots_[queued_ % count_];
        std::memcpy(s.data, v, sizeof(float) * static_cast<size_t>(values));
        s.frames = frames;
        const uint32_t queued = queued_.fetch_add(1, std::memory_order_seq_cst) + 1;
        // A sleeping writer is woken when half the buffers wait, once for many blocks;
        // one that is awake is left alone (no lock taken).
        if (queued - written_.load(std::memory_order_acquire) >= count_ / 2 &&
            writerSleeps_.load(std::memory_order_seq_cst)) {
            std::lock_guard<std::mutex> lk(lock_);
            work_.notify_one();
        }
        return !failed_.load(std::memory_order_acquire);
    }

    // Waits until every block handed over is written and ends the thread; false
    // when a write failed.
    bool Finish() {
        if (thread_.joinable()) {
            {
                std::lock_guard<std::mutex> lk(lock_);
                closing_ = true;
                work_.notify_one();
            }
            thread_.join();
        }
        return !failed_.load(std::memory_order_acquire);
    }

private:
    static constexpr uint32_t kMinSlots = 4, kMaxSlots = 16;
    static constexpr size_t kBufferBytes = size_t{2} << 20;  // of all the buffers
    struct Slot {
        float* data = nullptr;
        int32_t frames = 0;
    };

    bool WriteOne(const float* v, int32_t frames) { return !sink_->Full(frames) && sink_->Write(v, frames); }

    // Waits until the writer has written every block handed over.
    void Drain() {
        if (!thread_.joinable()) return;
        std::unique_lock<std::mutex> lk(lock_);
        work_.notify_one();
        putterWaits_ = true;
        freed_.wait(lk, [&] { return written_.load(std::memory_order_acquire) == queued_.load(std::memory_order_relaxed); });
        putterWaits_ = false;
    }

    void Loop() {
        // The buffers' pages are made here, while the render thread sets the render up.
        memory_.Populate();
        uint32_t done = 0;
        for (;;) {
            uint32_t queued = queued_.load(std::memory_order_acquire);
            if (queued == done) {
                std::unique_lock<std::mutex> lk(lock_);
                // Asleep is told before the queue is looked at again (both in one
                // order with the render thread's hand-over and its look at this flag):
                // a block handed over meanwhile is seen here, or its hand-over wakes.
                writerSleeps_.store(true, std::memory_order_seq_cst);
                work_.wait(lk, [&] { return closing_ || queued_.load(std::memory_order_seq_cst) != done; });
                writerSleeps_.store(false, std::memory_order_relaxed);
                queued = queued_.load(std::memory_order_acquire);
                if (queued == done) return;  // closing with nothing left
            }
            for (; done != queued; ++done) {
                Slot& s = slots_[done % count_];
                if (!failed_.load(std::memory_order_relaxed) && !WriteOne(s.data, s.frames))
                    failed_.store(true, std::memory_order_release);
                written_.store(done + 1, std::memory_order_release);
                std::lock_guard<std::mutex> lk(lock_);
                if (putterWaits_) freed_.notify_one();
            }
        }
    }

    AudioExporter* sink_;
    plat::os::MemoryBlock memory_;
    Slot slots_[kMaxSlots];
    uint32_t count_ = kMinSlots;
    size_t capacity_ = 0;
    std::atomic<uint32_t> queued_{0}, written_{0};
    std::atomic<bool> failed_{false};
    std::mutex lock_;
    std::condition_variable work_, freed_;
    std::atomic<bool> writerSleeps_{false};
    bool putterWaits_ = false, closing_ = false;
    std::thread thread_;
};

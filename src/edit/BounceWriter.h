// The writer of a bounce's result on a thread of its own: the render thread hands
// each block over (a copy in one of a few buffers made before the render) and
// renders the next one while the exporter converts and writes it. Blocks reach the
// exporter in the order they were handed over; the first failed write stops the
// writes, and the render thread learns of it at its next hand-over or at Finish.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>

#include "edit/Exporters.h"
#include "platform/os/LargePages.h"

class BounceBlockWriter {
public:
    explicit BounceBlockWriter(AudioExporter* sink) : sink_(sink) {}
    ~BounceBlockWriter() { Finish(); }
    BounceBlockWriter(const BounceBlockWriter&) = delete;
    BounceBlockWriter& operator=(const BounceBlockWriter&) = delete;

    // Buffers for blocks of up to `values` floats, and the thread; false when the
    // thread cannot start (Put then writes on the caller's thread).
    bool Start(size_t values) {
        // The buffers lie in one block of large pages (untouched until a block is
        // copied in): four buffers of small pages would cost a fault a page.
        const size_t stride = (values * sizeof(float) + 63) & ~size_t{63};
        if (!memory_.Reserve(stride * kSlots)) return false;
        for (uint32_t i = 0; i < kSlots; ++i)
            slots_[i].data = reinterpret_cast<float*>(memory_.data() + stride * i);
        capacity_ = values;
        try {
            thread_ = std::thread([this] { Loop(); });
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
        if (queued_ - written_.load(std::memory_order_acquire) == kSlots) {
            std::unique_lock<std::mutex> lk(lock_);
            putterWaits_ = true;
            freed_.wait(lk, [&] { return queued_ - written_.load(std::memory_order_acquire) < kSlots; });
            putterWaits_ = false;
        }
        Slot& s = slots_[queued_ % kSlots];
        std::memcpy(s.data, v, sizeof(float) * static_cast<size_t>(values));
        s.frames = frames;
        queued_.fetch_add(1, std::memory_order_release);
        // The writer is woken when half the buffers wait, once for a few blocks.
        if (queued_.load(std::memory_order_relaxed) - written_.load(std::memory_order_acquire) >= kSlots / 2) Wake();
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
    static constexpr uint32_t kSlots = 4;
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

    void Wake() {
        std::lock_guard<std::mutex> lk(lock_);
        if (writerSleeps_) work_.notify_one();
    }

    void Loop() {
        uint32_t done = 0;
        for (;;) {
            uint32_t queued = queued_.load(std::memory_order_acquire);
            if (queued == done) {
                std::unique_lock<std::mutex> lk(lock_);
                writerSleeps_ = true;
                work_.wait(lk, [&] { return closing_ || queued_.load(std::memory_order_acquire) != done; });
                writerSleeps_ = false;
                queued = queued_.load(std::memory_order_acquire);
                if (queued == done) return;  // closing with nothing left
            }
            for (; done != queued; ++done) {
                Slot& s = slots_[done % kSlots];
                if (!failed_.load(std::memory_order_relaxed) && !WriteOne(s.data, s.frames))
                    failed_.store(true, std::memory_order_release);
                written_.store(done + 1, std::memory_order_release);
                std::lock_guard<std::mutex> lk(lock_);
                if (putterWaits_) freed_.notify_one();
            }
        }
    }

    AudioExporter* sink_;
    plat::os::LargePageBlock memory_;
    Slot slots_[kSlots];
    size_t capacity_ = 0;
    std::atomic<uint32_t> queued_{0}, written_{0};
    std::atomic<bool> failed_{false};
    std::mutex lock_;
    std::condition_variable work_, freed_;
    bool writerSleeps_ = false, putterWaits_ = false, closing_ = false;
    std::thread thread_;
};

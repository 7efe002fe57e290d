// Inside the wave device layer: one open device is a Stream, a driver thread
// that takes the submitted buffers in order and hands them to the backend's
// sink (output) or source (input), returning each finished buffer through the
// device callback. Backends only move bytes and keep time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <vector>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/audio/WaveDevice.h"

namespace plat::audio::detail {

class Stream;

// The submitted buffers in order: a ring that grows only when more buffers are
// queued at once than ever before, so a device that cycles its buffers queues
// them without allocating.
class HeaderRing {
public:
    bool empty() const { return count_ == 0; }
    size_t size() const { return count_; }
    WaveHeader* front() const { return slots_[head_]; }
    WaveHeader* at(size_t i) const { return slots_[(head_ + i) % slots_.size()]; }
    void push_back(WaveHeader* h) {
        if (count_ == slots_.size()) Grow();
        slots_[(head_ + count_++) % slots_.size()] = h;
    }
    void pop_front() {
        head_ = (head_ + 1) % slots_.size();
        --count_;
    }
    void clear() { head_ = count_ = 0; }

private:
    void Grow() {
        std::vector<WaveHeader*> s(slots_.empty() ? 16 : 2 * slots_.size());
        for (size_t i = 0; i < count_; ++i) s[i] = at(i);
        slots_.swap(s);
        head_ = 0;
    }
    std::vector<WaveHeader*> slots_;
    size_t head_ = 0, count_ = 0;
};

// Consumes output bytes. Play returns the bytes consumed; it ends early when the
// stream interrupts it (pause, reset, close), which it learns through
// Stream::WaitUntil or Stream::Interrupted with the generation it was given.
class Sink {
public:
    virtual ~Sink() = default;
    virtual uint32_t Play(const char* data, uint32_t bytes, Stream& stream, uint64_t generation) = 0;
    // Bytes of the running Play already consumed (for the position); 0 when unknown.
    virtual uint32_t Progress() const { return 0; }
    virtual void Drop() {}    // a reset: forget what is pending in the backend
    virtual void Finish() {}  // the device closes
};

// Produces input bytes. Capture returns the bytes written; 0 when interrupted or
// when the source has nothing more (then Exhausted is true).
class Source {
public:
    virtual ~Source() = default;
    virtual uint32_t Capture(char* data, uint32_t bytes, Stream& stream, uint64_t generation) = 0;
    virtual uint32_t Progress() const { return 0; }
    virtual bool Exhausted() const { return false; }
    // True for a source that waits for the next buffer instead of running on a clock:
    // it loses nothing while the application has no buffer queued.
    virtual bool WaitsForBuffers() const { return false; }
    virtual void Finish() {}
};

// Paces a real-time backend: bytes take bytes / rate of wall-clock time, one
// buffer after the other without drift; a gap (an idle device) restarts the
// chain at the present.
class RealTimePacer {
public:
    explicit RealTimePacer(uint32_t bytesPerSecond, uint32_t blockAlign)
        : bytesPerSecond_(bytesPerSecond ? bytesPerSecond : 1), blockAlign_(blockAlign ? blockAlign : 1) {}
    // Waits for `bytes` to pass; returns the bytes that passed before an interruption.
    uint32_t Pass(uint32_t bytes, Stream& stream, uint64_t generation);
    uint32_t Progress() const;

private:
    using Clock = std::chrono::steady_clock;
    uint32_t BytesSince(Clock::time_point start, uint32_t limit) const;
    uint32_t bytesPerSecond_;
    uint32_t blockAlign_;
    Clock::time_point next_{};
    mutable std::mutex m_;
    bool running_ = false;
    Clock::time_point start_{};
    uint32_t bytes_ = 0;
};

class Stream {
public:
    Stream(bool output, const WaveFormat& format, WaveCallback callback, uintptr_t instance, uint32_t handle);
    ~Stream();
    void Attach(std::unique_ptr<Sink> sink) { sink_ = std::move(sink); }
    void Attach(std::unique_ptr<Source> source) { source_ = std::move(source); }
    void Begin();  // starts the driver thread and sends the open message

    MMRESULT Prepare(WaveHeader* h);
    MMRESULT Unprepare(WaveHeader* h);
    MMRESULT Submit(WaveHeader* h);  // write (output) or add a buffer (input)
    MMRESULT Pause();                // output
    MMRESULT Restart();              // output
    MMRESULT StartInput();
    MMRESULT StopInput();
    MMRESULT Reset();
    MMRESULT Close();  // WAVERR_STILLPLAYING while buffers are queued
    MMRESULT Position(MmTime* time);
    const WaveFormat& Format() const { return format_; }
    bool SourceWaitsForBuffers() const { return source_ && source_->WaitsForBuffers(); }

    // For backends: true when `generation` was interrupted.
    bool Interrupted(uint64_t generation);
    // Waits until the time; false when interrupted first.
    bool WaitUntil(std::chrono::steady_clock::time_point t, uint64_t generation);
    // Waits until interrupted (a source with nothing to deliver).
    void WaitInterrupted(uint64_t generation);

private:
    void Run();
    void Notify(uint32_t message, WaveHeader* h);
    // Interrupts the running transfer and waits until the backend has let go.
    void Interrupt(std::unique_lock<std::mutex>& lk);

    bool output_;
    WaveFormat format_;
    WaveCallback callback_;
    uintptr_t instance_;
    uint32_t handle_;
    std::unique_ptr<Sink> sink_;
    std::unique_ptr<Source> source_;

    std::mutex m_;
    std::condition_variable cv_;
    HeaderRing queue_;
    bool active_;  // output: not paused; input: started
    bool closing_ = false;
    bool busy_ = false;       // the backend moves bytes of the head buffer
    bool reporting_ = false;  // a finished buffer is being handed to the callback
    std::thread::id runner_;  // the driver thread, once it runs
    bool holding_ = false;  // the source is exhausted
    uint64_t generation_ = 0;
    uint32_t offset_ = 0;      // bytes of the head buffer already played
    uint64_t bytesDone_ = 0;   // position in bytes
    std::thread thread_;
};

}  // namespace plat::audio::detail

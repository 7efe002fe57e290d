// The driver thread of one open wave device and the real-time pacer.
#include "platform/audio/WaveStream.h"

#include <algorithm>

namespace plat::audio::detail {

uint32_t RealTimePacer::BytesSince(Clock::time_point start, uint32_t limit) const {
    const auto now = Clock::now();
    if (now <= start) return 0;
    const double seconds = std::chrono::duration<double>(now - start).count();
    double bytes = seconds * bytesPerSecond_;
    // The cap comes before the cast, since a double beyond the 32-bit range has no defined
    // conversion.
    if (bytes > limit) bytes = limit;
    uint32_t n = static_cast<uint32_t>(bytes);
    // Rounds down to whole blocks: 3 ms at 176400 bytes per second is 529 bytes, which gives 528
    // with a block of 4.
    return n - n % blockAlign_;
}

uint32_t RealTimePacer::Pass(uint32_t bytes, Stream& stream, uint64_t generation) {
    const auto now = Clock::now();
    if (next_ < now) next_ = now;
    const auto start = next_;
    const auto end = start + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(static_cast<double>(bytes) / bytesPerSecond_));
    {
        // Progress reads these fields from other threads. The lock must end before WaitUntil takes
        // the stream's mutex, because Position takes the two in the opposite order: the stream's
        // first, then this one.
        std::lock_guard<std::mutex> lk(m_);
        running_ = true;
        start_ = start;
        bytes_ = bytes;
    }
    uint32_t passed = bytes;
    if (stream.WaitUntil(end, generation)) {
        next_ = end;
    } else {
        passed = BytesSince(start, bytes);
        next_ = Clock::time_point{};
    }
    std::lock_guard<std::mutex> lk(m_);
    running_ = false;
    return passed;
}

uint32_t RealTimePacer::Progress() const {
    std::lock_guard<std::mutex> lk(m_);
    return running_ ? BytesSince(start_, bytes_) : 0;
}

// active_ starts true for an output, which plays as soon as a buffer arrives, and false for an
// input, which waits for StartInput.
Stream::Stream(bool output, const WaveFormat& format, WaveCallback callback, uintptr_t instance, uint32_t handle)
    : output_(output), format_(format), callback_(callback), instance_(instance), handle_(handle), active_(output) {}

// Ends the driver thread without handing back queued buffers or sending a close message; after
// Close the thread is already joined and nothing is left to do.
Stream::~Stream() {
    {
        std::lock_guard<std::mutex> lk(m_);
        closing_ = true;
        ++generation_;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

// The sink or source must be attached before this, since Run uses it without a test. The open
// message is sent on the calling thread.
void Stream::Begin() {
    thread_ = std::thread([this] { Run(); });
    Notify(output_ ? MM_WOM_OPEN : MM_WIM_OPEN, nullptr);
}

// Must be called without m_, because the callback may ask for the position, which locks it.
void Stream::Notify(uint32_t message, WaveHeader* h) {
    if (callback_) callback_(handle_, message, instance_, reinterpret_cast<uintptr_t>(h), 0);
}

bool Stream::Interrupted(uint64_t generation) {
    std::lock_guard<std::mutex> lk(m_);
    return generation != generation_ || closing_;
}

bool Stream::WaitUntil(std::chrono::steady_clock::time_point t, uint64_t generation) {
    std::unique_lock<std::mutex> lk(m_);
    // The predicate is also tested before sleeping, so an interruption that came before this call
    // is not missed.
    return !cv_.wait_until(lk, t, [&] { return generation != generation_ || closing_; });
}

void Stream::WaitInterrupted(uint64_t generation) {
    std::unique_lock<std::mutex> lk(m_);
    cv_.wait(lk, [&] { return generation != generation_ || closing_; });
}

void Stream::Interrupt(std::unique_lock<std::mutex>& lk) {
    // Run hands each transfer the generation it read under m_, so raising the number cancels the
    // transfer now running and not one that starts later.
    ++generation_;
    cv_.notify_all();
    // Called from inside a report on the stream's own thread (a reset from the device
    // callback), the transfer and the report are this very call: it cannot wait for them.
    if (std::this_thread::get_id() == runner_) return;
    cv_.wait(lk, [&] { return !busy_ && !reporting_; });
}

void Stream::Run() {
    std::unique_lock<std::mutex> lk(m_);
    runner_ = std::this_thread::get_id();
    for (;;) {
        cv_.wait(lk, [&] { return closing_ || (active_ && !holding_ && !queue_.empty()); });
        if (closing_) break;
        WaveHeader* h = queue_.front();
        const uint64_t generation = generation_;
        busy_ = true;
        // An interrupted buffer stays at the head and resumes where it stopped: with 1000 of 4096
        // bytes done, the next transfer starts at byte 1000 with 3096 left.
        const uint32_t done = output_ ? offset_ : h->dwBytesRecorded;
        const uint32_t left = h->dwBufferLength > done ? h->dwBufferLength - done : 0;
        lk.unlock();
        uint32_t n = 0;
        // An empty buffer skips the backend, counts as full below and is reported at once.
        if (left) {
            n = output_ ? sink_->Play(h->lpData + done, left, *this, generation)
                        : source_->Capture(h->lpData + done, left, *this, generation);
        }
        const bool exhausted = !output_ && source_->Exhausted();
        lk.lock();
        busy_ = false;
        cv_.notify_all();
        if (queue_.empty() || queue_.front() != h) continue;  // a reset took it back
        // The cap keeps the count inside the buffer whatever the backend returns.
        n = std::min(n, left);
        bytesDone_ += n;
        bool full;
        if (output_) {
            offset_ += n;
            full = offset_ >= h->dwBufferLength;
            if (full) offset_ = 0;
        } else {
            h->dwBytesRecorded += n;
            full = h->dwBytesRecorded >= h->dwBufferLength;
            // Without holding_ the loop would spin on a head buffer that can never fill. StopInput
            // and Reset clear it.
            if (!full && n == 0 && exhausted) holding_ = true;
        }
        if (!full) continue;
        queue_.pop_front();
        // The flags change before the report, so the header can be submitted again as soon as the
        // callback has it.
        h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
        // A reset, pause or stop waits until the buffer taken off the queue has been
        // handed over: a reset hands back the queued buffers, and this one's report must
        // not come after the reset returned (nor, of an input, after its bytes were
        // counted in the position the caller reads after a stop).
        reporting_ = true;
        lk.unlock();
        Notify(output_ ? MM_WOM_DONE : MM_WIM_DATA, h);
        lk.lock();
        reporting_ = false;
        cv_.notify_all();
    }
}

MMRESULT Stream::Prepare(WaveHeader* h) {
    if (!h || !h->lpData) return MMSYSERR_INVALPARAM;
    std::lock_guard<std::mutex> lk(m_);
    h->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT Stream::Unprepare(WaveHeader* h) {
    if (!h) return MMSYSERR_INVALPARAM;
    std::lock_guard<std::mutex> lk(m_);
    // The driver thread may still be using the data of a queued header, so its mark stays on.
    if (h->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    h->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT Stream::Submit(WaveHeader* h) {
    if (!h || !h->lpData) return MMSYSERR_INVALPARAM;
    std::lock_guard<std::mutex> lk(m_);
    if (!(h->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    if (h->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    h->dwFlags = (h->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    // Run resumes an input buffer at dwBytesRecorded, so a count left from an earlier use would
    // make a resubmitted buffer look full.
    if (!output_) h->dwBytesRecorded = 0;
    queue_.push_back(h);
    cv_.notify_all();
    return MMSYSERR_NOERROR;
}

MMRESULT Stream::Pause() {
    std::unique_lock<std::mutex> lk(m_);
    if (!output_) return MMSYSERR_NOTSUPPORTED;
    if (active_) {
        // Cleared before the interrupt, or Run would take up the same buffer again at once.
        // offset_ is kept, so Restart goes on in the middle of the buffer.
        active_ = false;
        Interrupt(lk);
    }
    return MMSYSERR_NOERROR;
}

MMRESULT Stream::Restart() {
    std::lock_guard<std::mutex> lk(m_);
    if (!output_) return MMSYSERR_NOTSUPPORTED;
    active_ = true;
    cv_.notify_all();
    return MMSYSERR_NOERROR;
}

MMRESULT Stream::StartInput() {
    std::lock_guard<std::mutex> lk(m_);
    if (output_) return MMSYSERR_NOTSUPPORTED;
    active_ = true;
    cv_.notify_all();
    return MMSYSERR_NOERROR;
}

MMRESULT Stream::StopInput() {
    std::unique_lock<std::mutex> lk(m_);
    if (output_) return MMSYSERR_NOTSUPPORTED;
    active_ = false;
    holding_ = false;
    Interrupt(lk);
    // The buffer being filled comes back with what it holds; empty ones stay queued.
    if (!queue_.empty() && queue_.front()->dwBytesRecorded > 0) {
        WaveHeader* h = queue_.front();
        queue_.pop_front();
        h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
        lk.unlock();
        Notify(MM_WIM_DATA, h);
    }
    return MMSYSERR_NOERROR;
}

MMRESULT Stream::Reset() {
    std::unique_lock<std::mutex> lk(m_);
    // An input needs StartInput again after a reset, while an output stays paused or running as it
    // was.
    if (!output_) active_ = false;
    holding_ = false;
    Interrupt(lk);
    // The headers are copied out under m_ so that the reports can run without it, on the calling
    // thread and in the order of submission.
    std::vector<WaveHeader*> back;
    back.reserve(queue_.size());
    for (size_t i = 0; i < queue_.size(); ++i) back.push_back(queue_.at(i));
    queue_.clear();
    offset_ = 0;
    bytesDone_ = 0;
    for (WaveHeader* h : back) h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    lk.unlock();
    if (output_ && sink_) sink_->Drop();
    for (WaveHeader* h : back) Notify(output_ ? MM_WOM_DONE : MM_WIM_DATA, h);
    return MMSYSERR_NOERROR;
}

MMRESULT Stream::Close() {
    {
        std::unique_lock<std::mutex> lk(m_);
        // Refuses without changing anything, so the caller has to reset first if buffers are still
        // queued.
        if (!queue_.empty()) return WAVERR_STILLPLAYING;
        closing_ = true;
        Interrupt(lk);
    }
    // The join comes before Finish so that no transfer is inside the backend when it shuts down.
    // It also means that Close must not be called from the driver thread's callback.
    if (thread_.joinable()) thread_.join();
    if (sink_) sink_->Finish();
    if (source_) source_->Finish();
    Notify(output_ ? MM_WOM_CLOSE : MM_WIM_CLOSE, nullptr);
    return MMSYSERR_NOERROR;
}

MMRESULT Stream::Position(MmTime* time) {
    if (!time) return MMSYSERR_INVALPARAM;
    uint64_t bytes;
    {
        std::lock_guard<std::mutex> lk(m_);
        bytes = bytesDone_;
        // bytesDone_ grows only when a transfer ends, so the backend's progress is added while one
        // runs.
        if (busy_) bytes += output_ ? (sink_ ? sink_->Progress() : 0) : (source_ ? source_->Progress() : 0);
    }
    const uint32_t align = format_.nBlockAlign ? format_.nBlockAlign : 1;
    switch (time->wType) {
        case TIME_BYTES: time->value = static_cast<uint32_t>(bytes); break;
        case TIME_MS:
            // With 88200 bytes done at 176400 bytes per second this gives 500 ms. The product is
            // formed in 64 bits, and the divisor is at least 1 even if the format gives no rate.
            time->value = static_cast<uint32_t>(bytes * 1000 / std::max<uint32_t>(1, format_.nAvgBytesPerSec));
            break;
        default:
            // Any other type is answered in samples and wType is rewritten, so the caller must
            // read it back before using the value. 88200 bytes with a block of 4 give 22050.
            time->wType = TIME_SAMPLES;
            time->value = static_cast<uint32_t>(bytes / align);
            break;
    }
    return MMSYSERR_NOERROR;
}

}  // namespace plat::audio::detail

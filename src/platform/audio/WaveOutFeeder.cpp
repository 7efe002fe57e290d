// The fed wave-out device (see WaveOutFeeder.h).
#include "platform/audio/WaveOutFeeder.h"

namespace plat::audio {

bool WaveOutFeeder::Start(const WaveFormat& format, uint32_t bufferBytes, Fill fill) {
    // Stop joins an earlier feeder and closes its device, so no old thread touches the members set
    // up below.
    Stop();
    // The first device that takes it: a shared device, or one the project leaves free.
    const uint32_t count = WaveOutGetNumDevs();
    for (uint32_t d = 0; d < count && !handle_; ++d) {
        HWAVEOUT h = 0;
        if (WaveOutOpen(&h, d, &format, &WaveOutFeeder::Callback, reinterpret_cast<uintptr_t>(this),
                        CALLBACK_FUNCTION) == MMSYSERR_NOERROR) {
            handle_ = h;
            device_ = static_cast<int32_t>(d);
        }
    }
    if (!handle_) return false;
    fill_ = std::move(fill);
    quit_ = false;
    finished_ = false;
    pending_ = 0;
    done_.clear();
    for (int i = 0; i < kBuffers; ++i) {
        buffers_[i].assign(bufferBytes, 0);
        headers_[i] = WaveHeader{};
        // The header points into the vector's storage, so buffers_ must not be resized until Stop
        // has unprepared it.
        headers_[i].lpData = buffers_[i].data();
        headers_[i].dwBufferLength = bufferBytes;
        WaveOutPrepareHeader(handle_, &headers_[i], sizeof headers_[i]);
    }
    // The device can hand a buffer back while later ones are still being primed; Callback just
    // queues it in done_. pending_ needs no lock because Feed, which decrements it, has not
    // started.
    for (int i = 0; i < kBuffers; ++i)
        if (fill_(&headers_[i])) {
            ++pending_;
            WaveOutWrite(handle_, &headers_[i], sizeof headers_[i]);
        }
    if (pending_ == 0) finished_ = true;
    feeder_ = std::thread([this] { Feed(); });
    return true;
}

void WaveOutFeeder::Stop() {
    if (!handle_) return;
    {
        std::lock_guard<std::mutex> lock(m_);
        quit_ = true;
    }
    cv_.notify_all();
    // The feeder first, so that nothing is written after the reset.
    if (feeder_.joinable()) feeder_.join();
    // m_ must be free here: the reset hands queued buffers to Callback on this thread, and
    // Callback locks m_.
    WaveOutReset(handle_);
    for (int i = 0; i < kBuffers; ++i) WaveOutUnprepareHeader(handle_, &headers_[i], sizeof headers_[i]);
    WaveOutClose(handle_);
    handle_ = 0;
    device_ = -1;
}

void WaveOutFeeder::Callback(uint32_t, uint32_t message, uintptr_t instance, uintptr_t header, uintptr_t) {
    if (message != MM_WOM_DONE) return;
    auto* self = reinterpret_cast<WaveOutFeeder*>(instance);
    {
        std::lock_guard<std::mutex> lock(self->m_);
        self->done_.push_back(reinterpret_cast<WaveHeader*>(header));
    }
    self->cv_.notify_all();
}

void WaveOutFeeder::Feed() {
    std::unique_lock<std::mutex> lock(m_);
    while (true) {
        cv_.wait(lock, [this] { return quit_ || !done_.empty(); });
        if (quit_) return;
        WaveHeader* h = done_.front();
        done_.pop_front();
        // fill_ runs without m_, or a slow one would block the driver thread in Callback.
        lock.unlock();
        const bool more = fill_(h);
        if (more) WaveOutWrite(handle_, h, sizeof *h);
        lock.lock();
        // pending_ counts the buffers in circulation. With four primed, the first false from fill_
        // leaves 3, and fill_ is still called for each of those as it returns, so finished_ waits
        // for the last filled one.
        if (!more && --pending_ == 0) {
            finished_ = true;
            return;
        }
    }
}

}  // namespace plat::audio

// The whole-file player's sound (see DirectVideoSound.h).
#include "media/video/DirectVideoSound.h"

#include <algorithm>
#include <cmath>

#include "platform/codec/MediaStreamDecoder.h"

namespace pa = plat::audio;

DirectVideoSound::DirectVideoSound() = default;

DirectVideoSound::~DirectVideoSound() { Stop(); }

double DirectVideoSound::GainOf(int32_t volume) {
    if (volume <= -10000) return 0.0;
    return std::pow(10.0, static_cast<double>(volume) / 2000.0);
}

bool DirectVideoSound::Start(const std::string& localPath, int64_t ms, double rate) {
    Stop();
    auto decoder = std::make_unique<plat::codec::MediaStreamDecoder>();
    if (decoder->Open(localPath) != 0 || decoder->Channels() < 1 || decoder->Rate() <= 0) return false;
    channels_ = decoder->Channels();
    startFrame_ = std::max<int64_t>(0, ms) * decoder->Rate() / 1000;
    // Far into the file the demuxer seeks; near its start, or when the file cannot
    // seek, the sound is decoded from the start and dropped up to the position, so
    // that the frames played are exactly those a full decode gives from there.
    const bool sought = startFrame_ > kSeekFromSeconds * decoder->Rate() && decoder->SeekToFrame(startFrame_);
    if (!sought && startFrame_ > kSeekFromSeconds * decoder->Rate() && decoder->Open(localPath) != 0) return false;
    std::vector<int16_t> skip(static_cast<size_t>(kFramesPerBuffer * channels_));
    for (int64_t left = sought ? 0 : startFrame_; left > 0;) {
        const int64_t got = decoder->ReadNext(skip.data(), std::min(left, kFramesPerBuffer));
        if (got <= 0) return false;  // the position lies past the sound's end
        left -= got;
    }
    if (rate <= 0) rate = 1.0;
    const int deviceRate = static_cast<int>(std::lround(decoder->Rate() * rate));
    const pa::WaveFormat format = pa::MakePcmFormat(channels_, deviceRate, 16);
    // The first device that takes it: a shared device, or one the project leaves free.
    const uint32_t count = pa::WaveOutGetNumDevs();
    for (uint32_t d = 0; d < count && !handle_; ++d) {
        pa::HWAVEOUT h = 0;
        if (pa::WaveOutOpen(&h, d, &format, &DirectVideoSound::Callback, reinterpret_cast<uintptr_t>(this),
                            pa::CALLBACK_FUNCTION) == pa::MMSYSERR_NOERROR) {
            handle_ = h;
            device_ = static_cast<int32_t>(d);
        }
    }
    if (!handle_) return false;
    decoder_ = std::move(decoder);
    quit_ = false;
    finished_ = false;
    pending_ = 0;
    done_.clear();
    for (int i = 0; i < kBuffers; ++i) {
        buffers_[i].assign(static_cast<size_t>(kFramesPerBuffer * channels_), 0);
        headers_[i] = pa::WaveHeader{};
        headers_[i].lpData = reinterpret_cast<char*>(buffers_[i].data());
        headers_[i].dwBufferLength = static_cast<uint32_t>(buffers_[i].size() * sizeof(int16_t));
        pa::WaveOutPrepareHeader(handle_, &headers_[i], sizeof headers_[i]);
    }
    for (int i = 0; i < kBuffers; ++i)
        if (Fill(&headers_[i])) {
            ++pending_;
            pa::WaveOutWrite(handle_, &headers_[i], sizeof headers_[i]);
        }
    if (pending_ == 0) finished_ = true;
    feeder_ = std::thread([this] { Feed(); });
    return true;
}

void DirectVideoSound::Stop() {
    if (!handle_) return;
    {
        std::lock_guard<std::mutex> lock(m_);
        quit_ = true;
    }
    cv_.notify_all();
    // The feeder first, so that nothing is written after the reset.
    if (feeder_.joinable()) feeder_.join();
    pa::WaveOutReset(handle_);
    for (int i = 0; i < kBuffers; ++i) pa::WaveOutUnprepareHeader(handle_, &headers_[i], sizeof headers_[i]);
    pa::WaveOutClose(handle_);
    handle_ = 0;
    device_ = -1;
    decoder_.reset();
}

void DirectVideoSound::Callback(uint32_t, uint32_t message, uintptr_t instance, uintptr_t header, uintptr_t) {
    if (message != pa::MM_WOM_DONE) return;
    auto* self = reinterpret_cast<DirectVideoSound*>(instance);
    {
        std::lock_guard<std::mutex> lock(self->m_);
        self->done_.push_back(reinterpret_cast<pa::WaveHeader*>(header));
    }
    self->cv_.notify_all();
}

bool DirectVideoSound::Fill(pa::WaveHeader* h) {
    auto* samples = reinterpret_cast<int16_t*>(h->lpData);
    const int64_t got = decoder_->ReadNext(samples, kFramesPerBuffer);
    if (got <= 0) return false;
    const double gain = gain_.load();
    if (gain != 1.0) {
        for (int64_t i = 0; i < got * channels_; ++i) {
            const long v = std::lround(samples[i] * gain);
            samples[i] = static_cast<int16_t>(std::clamp<long>(v, -32768, 32767));
        }
    }
    h->dwBufferLength = static_cast<uint32_t>(got * channels_ * static_cast<int64_t>(sizeof(int16_t)));
    return true;
}

void DirectVideoSound::Feed() {
    std::unique_lock<std::mutex> lock(m_);
    while (true) {
        cv_.wait(lock, [this] { return quit_ || !done_.empty(); });
        if (quit_) return;
        pa::WaveHeader* h = done_.front();
        done_.pop_front();
        lock.unlock();
        const bool more = Fill(h);
        if (more) pa::WaveOutWrite(handle_, h, sizeof *h);
        lock.lock();
        if (!more && --pending_ == 0) {
            finished_ = true;
            return;
        }
    }
}

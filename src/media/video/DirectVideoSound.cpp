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
    decoder_ = std::move(decoder);
    const auto bytes = static_cast<uint32_t>(kFramesPerBuffer * channels_ * static_cast<int64_t>(sizeof(int16_t)));
    if (!out_.Start(format, bytes, [this](pa::WaveHeader* h) { return Fill(h); })) {
        decoder_.reset();
        return false;
    }
    return true;
}

void DirectVideoSound::Stop() {
    out_.Stop();
    decoder_.reset();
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


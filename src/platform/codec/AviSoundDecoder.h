// The first sound track of an AVI file decoded by libavformat/libavcodec into 16-bit
// PCM from any frame: the track's own wave format record, its length in frames, and
// reads that seek by the packets' time stamps. The file is opened read-only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat::codec {

class AviSoundDecoder {
public:
    AviSoundDecoder();
    ~AviSoundDecoder();
    AviSoundDecoder(const AviSoundDecoder&) = delete;
    AviSoundDecoder& operator=(const AviSoundDecoder&) = delete;

    // True when the file begins with a RIFF "AVI " header.
    static bool IsAviFile(const std::string& localPath);
    bool Open(const std::string& localPath);
    void Close();
    const std::string& Error() const { return error_; }

    int Channels() const { return channels_; }
    int Rate() const { return rate_; }
    int64_t Frames() const { return frames_; }
    // The track's format record as the file stores it (tag, channels, rate, bytes per
    // second, block align, bits).
    uint16_t Tag() const { return tag_; }
    uint32_t BytesPerSecond() const { return bytesPerSecond_; }
    uint16_t BlockAlign() const { return blockAlign_; }
    uint16_t Bits() const { return bits_; }

    // Reads up to `frames` frames from `frame`; frames read, 0 at the end, -1 on error.
    int64_t Read16(int64_t frame, int16_t* out, int64_t frames);

private:
    bool DecodeNext();  // appends the next decoded packet to pending_
    bool SeekTo(int64_t frame);

    struct State;
    std::unique_ptr<State> state_;
    std::string error_;
    int channels_ = 0, rate_ = 0;
    int64_t frames_ = 0;
    uint16_t tag_ = 0, blockAlign_ = 0, bits_ = 0;
    uint32_t bytesPerSecond_ = 0;
    std::vector<int16_t> pending_;  // decoded samples from pendingStart_
    int64_t pendingStart_ = -1;
    bool ended_ = false;
};

}  // namespace plat::codec

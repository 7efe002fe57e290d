// The audio stream of a media file that no reader of its own takes (Windows Media,
// AAC, FLAC, ...), decoded once from start to end by libavformat/libavcodec into
// 16-bit PCM: at most two channels, the duration when the file tells it. The file is
// opened read-only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat::codec {

class MediaStreamDecoder {
public:
    MediaStreamDecoder();
    ~MediaStreamDecoder();
    MediaStreamDecoder(const MediaStreamDecoder&) = delete;
    MediaStreamDecoder& operator=(const MediaStreamDecoder&) = delete;

    // 0 opened; -1 no media file (or no decoder library); 1 a media file whose streams
    // hold no audio that can be decoded.
    int Open(const std::string& localPath);
    void Close();
    const std::string& Error() const { return error_; }

    int Channels() const { return channels_; }  // 1 or 2 (further channels are left out)
    int Rate() const { return rate_; }
    // Frames the file says it holds; 0 when it does not tell.
    int64_t DurationFrames() const { return frames_; }

    // The next `frames` frames at most (interleaved); frames delivered, 0 at the end.
    int64_t ReadNext(int16_t* out, int64_t frames);
    // Goes to a frame through the demuxer's seek (the next ReadNext starts there, by
    // the decoded frames' time stamps); false when the file cannot seek or tells no
    // time stamps, the decoder then standing where it stood or at the end.
    bool SeekToFrame(int64_t frame);

private:
    bool DecodeNext();
    int64_t FrameOfStamp(int64_t stamp) const;

    struct State;
    std::unique_ptr<State> state_;
    std::string error_;
    int channels_ = 0, sourceChannels_ = 0, rate_ = 0;
    int64_t frames_ = 0;
    std::vector<int16_t> pending_;
    size_t pendingAt_ = 0;
    bool ended_ = false;
    int64_t pendingFrame_ = -1;  // the file's frame of the first pending value (-1 unknown)
};

}  // namespace plat::codec

// Ogg Vorbis files decoded by libvorbisfile: the stream's format and length, and its
// samples as 16-bit little-endian integers from any frame (the library's own sample
// seek, exact to the frame). The file is opened read-only and never written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat::codec {

class OggVorbisDecoder {
public:
    OggVorbisDecoder();
    ~OggVorbisDecoder();
    OggVorbisDecoder(const OggVorbisDecoder&) = delete;
    OggVorbisDecoder& operator=(const OggVorbisDecoder&) = delete;

    // True when the file begins with an Ogg page ("OggS") whose first packet is not the
    // header of another codec the Ogg container carries (Opus, FLAC, Speex).
    static bool IsOggFile(const std::string& path);
    // What an Ogg file holds, in words ("Ogg Opus", "Ogg Vorbis", "Ogg FLAC", "Ogg
    // Speex"), from the bytes present of its first packet, which begin that codec's
    // identification header; "Ogg Vorbis", the kind it is read as, when they name
    // none (or none are present).
    static std::string KindOf(const std::string& path);
    // Why an Ogg file is cut short, in words: its last page runs past the end of the
    // file, or is not the end of its stream (a whole file ends with one); empty when
    // it ends as a whole stream ends, or is no Ogg file.
    static std::string CutShort(const std::string& path);
    // Opens the file; false with the reason in Error() when it is not an Ogg Vorbis
    // stream this decoder can deliver as one format throughout.
    bool Open(const std::string& path);
    void Close();
    const std::string& Error() const { return error_; }

    int Channels() const { return channels_; }
    int Rate() const { return rate_; }
    int64_t Frames() const { return frames_; }
    // The stream's average bitrate in bits per second (0 unknown) and its comment
    // strings ("NAME=value"), valid while the file is open.
    int32_t Bitrate() const { return bitrate_; }
    const std::vector<const char*>& Comments() const { return comments_; }
    // Reads up to `frames` frames from `frame` into `out` (interleaved); frames read,
    // 0 at or past the end, -1 on a damaged stream.
    int64_t Read16(int64_t frame, int16_t* out, int64_t frames);

private:
    struct State;
    std::unique_ptr<State> state_;
    std::string error_;
    int channels_ = 0;
    int rate_ = 0;
    int64_t frames_ = 0;
    int32_t bitrate_ = 0;
    std::vector<const char*> comments_;
};

}  // namespace plat::codec

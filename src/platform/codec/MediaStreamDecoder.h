// The audio stream of a media file that no reader of its own takes (Windows Media,
// AAC, FLAC, ...), decoded once from start to end by libavformat/libavcodec into
// 16-bit PCM or floats: at most two channels, the duration when the file tells it,
// the resolution its samples have, and after the end what was wrong with the file
// (cut short, damaged). The file is opened read-only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVFrame;
struct AVMD5;

namespace plat::codec {

class MediaStreamDecoder {
public:
    MediaStreamDecoder();
    ~MediaStreamDecoder();
    MediaStreamDecoder(const MediaStreamDecoder&) = delete;
    MediaStreamDecoder& operator=(const MediaStreamDecoder&) = delete;

    // 0 opened; -1 no media file (or no decoder library); 1 a media file whose streams
    // hold no audio that can be decoded. Error() says why, naming a bad field and its
    // value where the header has one.
    int Open(const std::string& localPath);
    void Close();
    const std::string& Error() const { return error_; }

    int Channels() const { return channels_; }  // 1 or 2 (further channels are left out)
    int Rate() const { return rate_; }
    // Frames the file says it holds; 0 when it does not tell.
    int64_t DurationFrames() const { return frames_; }

    // What the stream's samples are: 16-bit (or a lossy codec's decode), integers of
    // more than 16 bits (kept as 24-bit values), or floats of a lossless codec.
    enum class Resolution { Int16, Int24, Float };
    Resolution SampleResolution() const { return resolution_; }
    // The bits the stream states for its samples; 0 when it states none.
    int StatedBits() const { return statedBits_; }

    // The next `frames` frames at most (interleaved); frames delivered, 0 at the end.
    // A decoder reads either 16-bit values or floats (full scale 1.0) from its open on.
    int64_t ReadNext(int16_t* out, int64_t frames);
    int64_t ReadNextFloat(float* out, int64_t frames);

    // After the last frame was read: what is wrong with the file in words ("cut at byte
    // N: ...", "damaged at byte N (...)"), "" when it decoded whole. Cut() tells a file
    // that ends early from one whose data are damaged.
    std::string Damage() const;
    bool Cut() const;
    // After the frames the file tells were read: a FLAC stream is decoded on to its end
    // (its remaining frames dropped) and judged as Damage() does, so that a frame whose
    // CRC fails and samples that do not give the STREAMINFO block's MD5 are named.
    // "" for other kinds, which are judged by their told length.
    std::string DamageAfterToldLength();
    int64_t FramesDelivered() const { return delivered_; }

    // What the file's own structure says is wrong with it, read from its bytes: a FLAC
    // STREAMINFO field out of range, an MP4 box or ASF object cut by the end of the
    // file or of an impossible size, an Ogg page that fails its checksum or is cut;
    // "cut at byte N: ..." or "damaged at byte N: ...", "" when none of these is found.
    static std::string HeaderDamage(const std::string& localPath);
    // Goes to a frame through the demuxer's seek (the next ReadNext starts there, by
    // the decoded frames' time stamps); false when the file cannot seek or tells no
    // time stamps, the decoder then standing where it stood or at the end.
    bool SeekToFrame(int64_t frame);

private:
    bool DecodeNext();
    void Append(const AVFrame* frame);
    size_t PendingValues() const { return floats_ ? pendingF_.size() : pending_.size(); }
    void ClearPending();
    // Notes the first failure of the demuxer or decoder (`code` < 0) at byte `pos`.
    void NoteFailure(int code, int64_t pos);
    int64_t FrameOfStamp(int64_t stamp) const;
    template <typename T>
    int64_t TakeFrames(std::vector<T>& pending, T* out, int64_t frames);
    struct Verdict {
        std::string text;
        bool cut = false;
    };
    Verdict Judge() const;
    mutable Verdict verdict_;
    mutable bool judged_ = false;

    struct State;
    std::unique_ptr<State> state_;
    std::string error_;
    int channels_ = 0, sourceChannels_ = 0, rate_ = 0;
    int64_t frames_ = 0;
    std::vector<int16_t> pending_;
    std::vector<float> pendingF_;
    bool floats_ = false;
    size_t pendingAt_ = 0;
    std::string path_, container_;
    Resolution resolution_ = Resolution::Int16;
    int statedBits_ = 0;
    bool lossless_ = false;
    int64_t fileSize_ = 0;
    int64_t delivered_ = 0;    // frames handed out by ReadNext
    int64_t maxPiece_ = 0;     // the most frames one decoded piece held
    int64_t lastPacket_ = 0;   // the byte of the last packet of the stream read
    int64_t lastPacketBytes_ = 0;  // and its size
    int64_t maxFrameBytes_ = 0;    // the largest frame the header states (FLAC), 0 unknown
    int64_t lastEnd_ = 0;      // the end of the furthest packet read (byte)
    int64_t audioStart_ = 0;   // where the audio data begin, when the header says (FLAC)
    bool sizedContainer_ = false;  // the container states its extent (MP4, Ogg, ASF)
    int64_t failureAt_ = -1;   // byte of the first failure, -1 none
    std::string failure_;      // its reason
    bool ended_ = false;
    int64_t pendingFrame_ = -1;  // the file's frame of the first pending value (-1 unknown)
    // A FLAC file's STREAMINFO MD5 of its samples (all zero: none stated), and the MD5
    // of the samples decoded from the start (nullptr when not kept: no MD5 stated, or
    // a seek left the decode's order).
    unsigned char statedMd5_[16] = {};
    AVMD5* md5_ = nullptr;
    int md5Bytes_ = 0;  // bytes of one sample in the MD5's input
    int md5Shift_ = 0;  // how far the decoder's values stand above the samples' bits
    bool md5Mismatch_ = false;
    bool flac_ = false;
    std::string md5Text_;
};

}  // namespace plat::codec

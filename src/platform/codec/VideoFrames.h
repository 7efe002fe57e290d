// The pictures of a video file through libavformat/libavcodec, converted by libswscale
// into 24-bit blue-green-red rows, bottom-up, each padded to 4 bytes (the packed
// bitmap layout of the video sources). Files enter as local paths and are only read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat::codec {

// What the demuxer tells of a file.
struct VideoFileFacts {
    std::string container;   // the demuxer's name ("mpeg", "avi", "asf", "mov,mp4,...", "dv", ...)
    std::string videoCodec;  // the video decoder's name ("mpeg1video", "dvvideo", ...), empty without video
    int32_t width = 0, height = 0;
    double frameRate = 0;          // pictures per second, 0 when not told
    int32_t aspectX = 0, aspectY = 0;  // display aspect ratio when the stream tags one (0 otherwise)
    int64_t lengthMs = 0;          // the video stream's length (else the file's), 0 when not told
    int32_t videoStreams = 0, audioStreams = 0, streams = 0;
    bool interlaced = false;
};

// Reads the facts of a file; false when the demuxer cannot open it.
bool ReadVideoFileFacts(const std::string& localPath, VideoFileFacts* facts);

// Decodes the pictures of a file's first video stream in time order; seeks when asked
// for an earlier time or one far ahead.
class VideoFrameReader {
public:
    VideoFrameReader();
    ~VideoFrameReader();
    VideoFrameReader(const VideoFrameReader&) = delete;
    VideoFrameReader& operator=(const VideoFrameReader&) = delete;

    // Opens the file; outWidth/outHeight (0: the picture's own size) set the size of
    // the rows delivered. False when there is no decodable video stream.
    bool Open(const std::string& localPath, int32_t outWidth = 0, int32_t outHeight = 0);
    void Close();
    bool IsOpen() const;
    const VideoFileFacts& Facts() const { return facts_; }
    int32_t OutWidth() const { return outW_; }
    int32_t OutHeight() const { return outH_; }

    // The picture shown at ms (the last one that starts at or before it) as bottom-up
    // rows of OutWidth x OutHeight into *rows; its start and end in ms. False when no
    // picture starts at or before ms, or the decoder fails.
    bool PictureAt(int64_t ms, std::vector<uint8_t>* rows, int64_t* startMs, int64_t* endMs);

private:
    struct State;
    std::unique_ptr<State> s_;
    VideoFileFacts facts_;
    int32_t outW_ = 0, outH_ = 0;
};

// Writes the first sound stream of a media file as a 16-bit PCM WAV file (temporary
// name, then renamed); false with a reason when the file has no decodable sound.
bool ExtractSoundToWav(const std::string& localPath, const std::string& wavPath, std::string* error);

}  // namespace plat::codec

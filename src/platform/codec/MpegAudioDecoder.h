// MPEG audio layers I, II and III decoded by libmpg123: a stream lying anywhere in a
// file (a whole ".mp3", the data chunk of a WAV file, the body of a ".mus" file) is read
// through our own read-only file; the table of frame offsets is built by a scan or taken
// from an earlier one; samples come out as 16-bit integers from any frame, exact to the
// frame (the library decodes the lead-in a layer needs after a seek).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <string>
#include <vector>

namespace plat::codec {

class MpegAudioDecoder {
public:
    MpegAudioDecoder();
    ~MpegAudioDecoder();
    MpegAudioDecoder(const MpegAudioDecoder&) = delete;
    MpegAudioDecoder& operator=(const MpegAudioDecoder&) = delete;

    // Opens the stream in bytes [start, end) of the file (end < 0: to the end of the
    // file) and decodes its first frame; false with the reason in Error().
    bool Open(const std::string& localPath, int64_t start, int64_t end);
    // Opens the stream that these byte ranges of the file make one after another (the
    // audio packets of a multiplexed file); positions and the table then count within
    // that stream.
    using Pieces = std::vector<std::pair<int64_t, int64_t>>;  // file offset, bytes
    bool OpenPieces(const std::string& localPath, Pieces pieces);
    void Close();
    bool IsOpen() const { return open_; }
    const std::string& Error() const { return error_; }

    // Walks the whole stream and builds the table of frame offsets; the progress
    // function hears the file position (false from it ends the scan unfinished).
    using Progress = std::function<bool(int64_t position, int64_t total)>;
    bool Scan(const Progress& progress);
    // Takes the table of an earlier scan (file offsets of every frame); false when it
    // does not fit the stream (then the decoder scans on its own when asked).
    bool UseTable(const std::vector<uint32_t>& offsets);
    // The frame offsets in the file; empty before a scan or a table was taken.
    const std::vector<uint32_t>& Table() const { return table_; }

    int Channels() const { return channels_; }
    int Rate() const { return rate_; }
    int Layer() const { return layer_; }
    int Version() const { return version_; }  // 1 MPEG-1, 2 MPEG-2, 3 MPEG-2.5
    int Bitrate() const { return bitrate_; }  // kbit/s of the first frame
    int Mode() const { return mode_; }        // 0 stereo, 1 joint, 2 dual, 3 mono
    int SamplesPerFrame() const { return samplesPerFrame_; }
    int64_t StreamStart() const { return start_; }
    // Output frames: exact after a scan or with a table, else an estimate.
    int64_t Frames() const { return frames_; }

    // Reads up to `frames` frames from `frame` (interleaved 16-bit); frames read,
    // 0 at or past the end, -1 when the stream cannot be decoded there.
    int64_t Read16(int64_t frame, int16_t* out, int64_t frames);

    struct Io;

private:
    std::unique_ptr<Io> io_;
    void* handle_ = nullptr;
    bool open_ = false;
    std::string error_;
    std::vector<uint32_t> table_;
    int channels_ = 0, rate_ = 0, layer_ = 0, version_ = 0, bitrate_ = 0, mode_ = 0, samplesPerFrame_ = 0;
    bool OpenStream(const std::string& localPath, int64_t start, int64_t end, Pieces pieces);
    int64_t start_ = 0;
    int64_t tagBytes_ = 0;  // a leading ID3v2 tag's bytes: not audio, and not other data
    int64_t frames_ = 0;
    int64_t position_ = -1;  // the output frame the decoder stands at, -1 unknown
};

}  // namespace plat::codec

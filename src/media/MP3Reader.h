// CMP3Reader: MPEG audio layer III files (".mp3"). The first frame header is parsed
// here (format, bitrate, a length estimate); the frame table and the samples come
// from the MPEG audio decoder of the codec table. The table is handed out as the
// format's extra block so that a project can keep it and a later open skips the scan.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/files/AudioReader2.h"

namespace plat::codec {
class MpegAudioDecoder;
}

// The first MPEG audio frame header among the first 100 KiB of a file (behind a leading
// ID3v2 tag) that the next frame header follows.
struct MpegFirstFrame {
    int64_t offset = -1;
    int version = 0;  // 1, 2, or 3 for MPEG-2.5
    int layer = 0;    // 1..3
    int bitrate = 0;  // kbit/s
    int rate = 0;
    int channels = 0;
    int mode = 0;
    int64_t fileSize = 0;
};
bool FindFirstMpegFrame(const std::string& localPath, MpegFirstFrame* out);

// The text of the progress display while a stream's frames are counted.
const char* ScanningMpegText();

class CMP3Reader : public AudioReader2 {
public:
    explicit CMP3Reader(bool infoOnly);
    ~CMP3Reader() override;

    int32_t CanRead(const char* path) override;
    int32_t Open(const char* path, const SourceBlock* hint, uint32_t flags, WorkSimpleCallback* progress) override;
    int32_t Close() override;
    int32_t GetFormat(StreamInfo* info, int32_t detail) override;
    int32_t Read(int64_t firstFrame, void* buffer, int32_t* bytes, int32_t unused) override;

private:
    bool infoOnly_;
    bool opened_ = false;
    MpegFirstFrame first_{};
    ReaderWaveFormat output_{};
    int64_t estimate_ = 0;
    std::unique_ptr<plat::codec::MpegAudioDecoder> decoder_;
};

// Scans a decoder's stream under a progress object ("Scanning MPEG file..."); false
// when the scan failed or was stopped.
bool ScanMpegStream(plat::codec::MpegAudioDecoder& decoder, WorkSimpleCallback* progress, int64_t total);

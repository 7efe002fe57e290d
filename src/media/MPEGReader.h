// CMPEGReader: MPEG-1/2 audio layer I and II streams (".mpg", ".mpeg", ".mus" and MPEG
// audio inside a WAV file), decoded by the MPEG audio decoder of the codec table. It
// finds the stream (after a ".mus" header or in a WAV "data" chunk), builds or takes
// the frame index for exact seeking, and is the one reader that answers FindFrame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/files/AudioReader2.h"

namespace plat::codec {
class MpegAudioDecoder;
}

class CMPEGReader : public AudioReader2 {
public:
    // Throws std::runtime_error when the decoder library is missing (the factory
    // answers no reader then).
    explicit CMPEGReader(bool infoOnly);
    ~CMPEGReader() override;

    int32_t CanRead(const char* path) override;
    int32_t Open(const char* path, const SourceBlock* hint, uint32_t flags, WorkSimpleCallback* progress) override;
    int32_t Close() override;
    int32_t GetFormat(StreamInfo* info, int32_t detail) override;
    int32_t Read(int64_t firstFrame, void* buffer, int32_t* bytes, int32_t unused) override;
    int32_t GetFileInfo(AudioFileInfo* info) override;
    int32_t FindFrame(int32_t byteOffset, int32_t* frameIndex) override;

private:
    bool Parse(const char* path, bool probe, const SourceBlock* hint, WorkSimpleCallback* progress);

    bool infoOnly_;
    bool opened_ = false;
    std::unique_ptr<plat::codec::MpegAudioDecoder> decoder_;
    ReaderWaveFormat output_{};
    int64_t length_ = 0;
    int64_t dataStart_ = 0, dataEnd_ = 0;
    int layer_ = 0, version_ = 0, mode_ = 0, bitrate_ = 0;
};

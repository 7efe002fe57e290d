// COGGReader: Ogg Vorbis files (".ogg") through libvorbisfile, as 16-bit PCM with the
// stream's comments; reads continue sequentially and seek only when they jump.
#pragma once

#include <cstdint>

#include "engine/files/AudioReader2.h"
#include "platform/codec/OggVorbisDecoder.h"

class COGGReader : public AudioReader2 {
public:
    COGGReader();
    ~COGGReader() override;

    int32_t CanRead(const char* path) override;
    int32_t Open(const char* path, const SourceBlock* hint, uint32_t flags, WorkSimpleCallback* progress) override;
    int32_t Close() override;
    int32_t GetFormat(StreamInfo* info, int32_t detail) override;
    int32_t Read(int64_t firstFrame, void* buffer, int32_t* bytes, int32_t unused) override;

    const std::string& Error() const { return decoder_.Error(); }

private:
    bool alive_ = true;
    bool open_ = false;
    plat::codec::OggVorbisDecoder decoder_;
    ReaderWaveFormat output_{};
    uint8_t outputRecord_[18] = {};
};

// CACMReader: WAV-family files (".wav", ".bwf", split parts ".W01".."W05") and the
// sound track of AVI files. High-resolution PCM (17 to 32-bit integers, 64-bit float)
// is read straight from the file as 32-bit float and can be written back; every other
// format is converted to 16-bit PCM by the codec table (platform/codec).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/files/AudioReader2.h"
#include "platform/os/files/File.h"

class CPOWrDither;

namespace plat::codec {
class WaveCodecDecoder;
class MpegAudioDecoder;
class AviSoundDecoder;
}  // namespace plat::codec

// The size of a file (read-only open), -1 when it cannot be had.
int64_t GetFileSize64(const char* path);

// The reader of the option "IgnoreDataChunkSize": while it answers true, a
// high-resolution PCM file reads to the end of the file whatever its "data" chunk
// says. The program installs it at start-up; without one the chunk size counts.
void SetIgnoreDataChunkSizeOption(bool (*option)());

class CACMReader : public AudioReader2 {
public:
    explicit CACMReader(bool infoOnly);
    ~CACMReader() override;

    int32_t CanRead(const char* path) override;
    int32_t Open(const char* path, const SourceBlock* hint, uint32_t flags, WorkSimpleCallback* progress) override;
    int32_t Close() override;
    int32_t GetFormat(StreamInfo* info, int32_t detail) override;
    int32_t Read(int64_t firstFrame, void* buffer, int32_t* bytes, int32_t unused) override;
    int32_t GetFileInfo(AudioFileInfo* info) override;
    int32_t Write(int64_t firstFrame, const float* samples, int32_t frames, int32_t* result, int32_t dither) override;
    int32_t Flush() override;
    int32_t Truncate(SampleInfo* si, int64_t frames) override;
    int32_t GetDataOffset(int32_t* offset) override;
    bool Written() const override { return written_; }

    // Reads the "fmt " and "data" chunks of a RIFF WAVE file as an open does, without
    // asking the codecs or trying the file as AVI: true with the source format (the
    // sub-format of an extensible one) when the header is usable. The reader stays closed.
    bool ReadWaveHeader(const char* path, ReaderWaveFormat* format);

    static constexpr int kParts = 6;
    static constexpr uint32_t kPartSize = 0x7FFEFFF0u;
    static constexpr uint32_t kOldPartSize = 0x7FFF0000u;

private:
    int32_t Parse(const char* path);
    int32_t ParseAvi(const std::string& local);
    bool OpenCodec();
    int64_t ReadPcm(int64_t byte, uint8_t* out, int64_t bytes);
    int64_t WritePcm(int64_t byte, const uint8_t* in, int64_t bytes);
    bool DecodeFrom(int64_t frame, int16_t* out, int64_t frames);
    bool WriteHeaderSizes();
    bool OpenForWriting();
    std::string PartName(int part) const;

    bool infoOnly_;
    bool opened_ = false, pcm_ = false, hasBext_ = false, avi_ = false, writable_ = false, resized_ = false;
    bool parsed_ = false;
    // A writable file is read through read-only handles until the first write reopens
    // them for writing: a file that is only played is never opened for writing.
    bool handlesWritable_ = false;
    bool written_ = false;  // data or length written since the open
    bool headerOnly_ = false;  // Parse stops after the header (ReadWaveHeader)
    plat::os::File parts_[kParts];
    int partCount_ = 0;
    uint8_t source_[274] = {};  // the file's "fmt " record
    ReaderWaveFormat sourceFormat_{};
    ReaderWaveFormat output_{};
    int64_t length_ = 0;
    uint32_t partSize_ = kPartSize;
    uint32_t dataOffset_ = 0;
    int64_t dataSize_ = 0;
    int64_t dataSizeField_ = 0;  // file position of the "data" size
    int32_t container_ = 0;      // bytes of one PCM value
    std::string path_;
    uint8_t bext_[602] = {};
    // The dither objects of the write-back, one per channel (the second for more than one).
    CPOWrDither* dither_[2] = {nullptr, nullptr};

    // The codec path: the decoder, its frames per block and the decoded run that a
    // sequential read continues.
    std::unique_ptr<plat::codec::WaveCodecDecoder> codec_;
    std::unique_ptr<plat::codec::MpegAudioDecoder> mpeg_;
    std::unique_ptr<plat::codec::AviSoundDecoder> aviSound_;
    int64_t framesPerBlock_ = 0;
    std::vector<int16_t> decoded_;
    int64_t decodedStart_ = -1;  // first frame held in decoded_
    int64_t nextBlock_ = -1;     // the block that continues decoded_
    // The bytes read from the file before conversion or decoding: they only grow,
    // so reads of a block size met before allocate nothing (a play reads on its
    // disk thread).
    std::vector<uint8_t> raw_;
};

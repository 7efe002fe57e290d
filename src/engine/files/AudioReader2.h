// The reader interface of compressed and foreign audio files: the slots every reader
// answers (probe, open, format, frame-addressed reads, write-back, seek table), the
// format record StreamInfo, the file description AudioFileInfo, the seek-table hint
// SourceBlock and the progress object readers report to. The engine pulls pages
// through the AudioReader base; AudioReader2 maps those calls onto its slots.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/SharedTypes.h"

struct SampleInfo;

// Result codes (Windows numbering).
constexpr int32_t READER_S_OK = 0;
constexpr int32_t READER_E_FAIL = static_cast<int32_t>(0x80004005u);
constexpr int32_t READER_E_POINTER = static_cast<int32_t>(0x80004003u);
constexpr int32_t READER_E_NOTIMPL = static_cast<int32_t>(0x80004001u);
constexpr int32_t READER_E_INVALIDARG = static_cast<int32_t>(0x80070057u);
constexpr int32_t READER_E_OUTOFMEMORY = static_cast<int32_t>(0x8007000Eu);

// A wave format record (the 18 bytes of WAVEFORMATEX, field by field).
struct ReaderWaveFormat {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};

// The 18 stored bytes of a wave format record (little-endian), and back.
inline void PackWaveFormat(const ReaderWaveFormat& f, uint8_t out[18]) {
    const uint32_t v[7] = {f.wFormatTag, f.nChannels, f.nSamplesPerSec, f.nAvgBytesPerSec, f.nBlockAlign, f.wBitsPerSample, f.cbSize};
    const int width[7] = {2, 2, 4, 4, 2, 2, 2};
    for (int i = 0, at = 0; i < 7; at += width[i++])
        for (int b = 0; b < width[i]; ++b) out[at + b] = static_cast<uint8_t>(v[i] >> (8 * b));
}
inline ReaderWaveFormat UnpackWaveFormat(const uint8_t* p) {
    auto u16 = [p](int at) { return static_cast<uint16_t>(p[at] | p[at + 1] << 8); };
    auto u32 = [p](int at) { return p[at] | p[at + 1] << 8 | p[at + 2] << 16 | static_cast<uint32_t>(p[at + 3]) << 24; };
    return {u16(0), u16(2), u32(4), u32(8), u16(12), u16(14), u16(16)};
}

// StreamInfo flags.
constexpr uint32_t STREAM_PCM_DIRECT = 4;  // uncompressed PCM straight from the file
constexpr uint32_t STREAM_WRITABLE = 8;    // Write works
constexpr uint32_t STREAM_MPEG_MODE1 = 16; // MPEG header mode bits equal 1

// The format record GetFormat fills.
struct StreamInfo {
    uint32_t validMask;
    uint32_t fileKind;   // 1 MP3, 3 ACM/AVI, 4 AIFF, 6 Ogg Vorbis, 7..10 MPEG audio
    uint32_t flags;
    uint32_t reserved;
    int64_t length;      // frames of the format Read delivers
    ReaderWaveFormat format;
    char description[64];
    uint32_t extraKind;  // 1 seek table (u32 byte offsets), 2 a wave format record
    uint32_t extraSize;
    const void* extraData;
    uint32_t bitrate;    // kbit/s
    const char* const* commentList;
    uint32_t commentCount;
};

// The file description GetFileInfo fills; the caller zero-fills it and sets `size`.
struct AudioFileInfo {
    uint32_t size;
    uint32_t dataOffset;
    int64_t length;
    int64_t dataEnd;
    char typeName[64];
    char codecName[64];
    ReaderWaveFormat fileFormat;
    uint8_t bext[602];
};

// The seek-table hint of Open (kind 1: u32 byte offsets).
struct SourceBlock {
    uint32_t kind;
    uint32_t size;
    const void* data;
};

// The progress object readers report long scans to.
struct WorkSimpleCallback {
    virtual ~WorkSimpleCallback() = default;
    virtual int32_t Begin(const char* text, int32_t value, int32_t unused, uint32_t totalLow, uint32_t totalHigh,
                          int32_t unused2) = 0;
    // E_FAIL asks the reader to stop.
    virtual int32_t Step(uint32_t positionLow, uint32_t positionHigh) = 0;
    virtual int32_t End() = 0;
};

// Open flag of our own: the file may be opened for writing (only a wave project that
// owns the file asks for it; every other opener reads).
constexpr uint32_t READER_OPEN_WRITABLE = 1;

class AudioReader2 : public AudioReader {
public:
    ~AudioReader2() override = default;
    virtual int32_t CanRead(const char* path) = 0;
    virtual int32_t Open(const char* path, const SourceBlock* hint, uint32_t flags, WorkSimpleCallback* progress) = 0;
    virtual int32_t Close() = 0;
    virtual int32_t GetFormat(StreamInfo* info, int32_t detail) = 0;
    virtual int32_t Prepare(int32_t, int32_t) { return READER_S_OK; }
    virtual int32_t Unprepare() { return READER_S_OK; }
    virtual int32_t Read(int64_t firstFrame, void* buffer, int32_t* bytes, int32_t unused) = 0;
    virtual int32_t GetFileInfo(AudioFileInfo*) { return READER_E_NOTIMPL; }
    virtual int32_t Write(int64_t, const float*, int32_t, int32_t*, int32_t) { return READER_E_NOTIMPL; }
    int32_t Flush() override { return READER_E_NOTIMPL; }
    virtual int32_t Truncate(SampleInfo*, int64_t) { return READER_E_NOTIMPL; }
    virtual int32_t Reserved12(int32_t, int32_t) { return READER_E_NOTIMPL; }
    virtual int32_t FindFrame(int32_t, int32_t*) { return READER_E_NOTIMPL; }
    virtual int32_t GetDataOffset(int32_t*) { return READER_E_NOTIMPL; }

    // The engine's page reads and writes, through the slots above. A read delivers
    // the bytes asked for: what the reader could not deliver is silence.
    int64_t ReadFrames(int64_t frame, void* buffer, int64_t bytes) override {
        if (!buffer || bytes < 0 || bytes > INT32_MAX) return -1;
        int32_t n = static_cast<int32_t>(bytes);
        if (Read(frame, buffer, &n, 0) != READER_S_OK) n = 0;
        n = n < 0 ? 0 : n > bytes ? static_cast<int32_t>(bytes) : n;
        std::memset(static_cast<char*>(buffer) + n, 0, static_cast<size_t>(bytes - n));
        return bytes;
    }
    int64_t WriteFrames(int64_t frame, const void* buffer, int64_t frames) override {
        int32_t result = 0;
        if (frames <= 0 || frames > INT32_MAX) return -1;
        if (Write(frame, static_cast<const float*>(buffer), static_cast<int32_t>(frames), &result, 1) != READER_S_OK ||
            result == 0)
            return -1;
        return result;
    }
    bool IsReadOnly() const override {
        StreamInfo info{};
        return const_cast<AudioReader2*>(this)->GetFormat(&info, 1) != READER_S_OK || !(info.flags & STREAM_WRITABLE);
    }
    bool SetLengthFrames(int64_t frames) override { return Truncate(nullptr, frames) == READER_S_OK; }
    void Finish() override { Flush(); }
};

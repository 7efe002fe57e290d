// The storage layer's own readers of decoded sources: WAVE PCM files whose values
// the engine holds as floats (20, 24 and 32-bit integers) read and written through
// PcmWaveReader, and AIFF/AIFC through CAIFFReader; and the decoder probe and open
// that ask the media subsystem's readers first when it has installed them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/Records.h"
#include "platform/codec/OggVorbisDecoder.h"

// The format of a WAVE file's "fmt " and "data" chunks as the one WAVE header reader
// (platform/audio/WavHeader.h) finds them, sizes clamped to the file.
struct WaveFileFormat {
    uint16_t wf_Tag;  // 1 PCM, 3 float (WAVE_FORMAT_EXTENSIBLE resolved)
    uint16_t wf_Channels;
    uint32_t wf_Rate;
    uint16_t wf_BlockAlign;
    uint16_t wf_Bits;
    int32_t wf_Container;  // bytes per value
    int64_t wf_DataOffset;
    int64_t wf_DataBytes;  // whole frames present in the file
};
// Reads the format of a WAVE file; false for anything that is not PCM or float audio
// with a consistent layout.
bool ReadWaveFileFormat(MmioHandle h, WaveFileFormat* out);

// Reads a WAVE PCM file with values of 1 to 4 bytes: 1 and 2-byte values as they are,
// wider ones as floats (24-bit scale 2^-23, 32-bit 2^-31). Files of 3-byte values can
// also be written back (floats in, packed 24-bit out) when the opener owns the file.
class PcmWaveReader : public AudioReader {
public:
    ~PcmWaveReader() override;
    // Opens the file; `writable` only for the wave project that owns it (every other
    // opener only reads). A file that cannot be opened for writing is read.
    virtual bool Open(const std::string& path, bool writable);
    void Close();
    int64_t ReadFrames(int64_t frame, void* buffer, int64_t bytes) override;
    int64_t WriteFrames(int64_t frame, const void* buffer, int64_t frames) override;
    bool IsReadOnly() const override { return !writable_; }
    bool Written() const override { return written_; }
    bool SetLengthFrames(int64_t frames) override;
    int32_t Flush() override;
    void Finish() override;
    bool RawLayout(RawReaderLayout* out) const override;
    void ConvertRaw(const uint8_t* raw, void* out, int64_t frames) const override;

    const WaveFileFormat& Format() const { return format_; }
    int32_t OutputValueBytes() const { return format_.wf_Container <= 2 ? format_.wf_Container : 4; }
    int64_t FrameCount() const { return format_.wf_BlockAlign ? format_.wf_DataBytes / format_.wf_BlockAlign : 0; }

protected:
    // Packs `values` interleaved floats as 24-bit values for the file: rounded to
    // nearest and clipped here; the media layer's reader of an owned file dithers.
    virtual void PackForWrite(uint8_t* out, const float* in, int64_t values);

private:
    MmioHandle file_ = nullptr;
    bool writable_ = false;
    bool modified_ = false;  // data or length written since the sizes were last written
    bool written_ = false;   // data or length written since the open
    WaveFileFormat format_{};
    int64_t dataSizeField_ = 0;  // file position of the "data" size
    std::string path_;
    std::unique_ptr<uint8_t[]> raw_;  // the packed bytes of a 24-bit read, kept between reads
    size_t rawBytes_ = 0;
};

// Reads an Ogg Vorbis file as 16-bit frames (reader kind 7); the file is only read.
class OggVorbisReader : public AudioReader {
public:
    // Opens the file named in Windows form; false with the reason in Error() when it is
    // no Ogg Vorbis stream this reader can deliver.
    bool Open(const std::string& path);
    const std::string& Error() const { return decoder_.Error(); }
    int64_t ReadFrames(int64_t frame, void* buffer, int64_t bytes) override;
    const plat::codec::OggVorbisDecoder& Decoder() const { return decoder_; }

private:
    plat::codec::OggVorbisDecoder decoder_;
};

// The decoder probe: fills DetectedFileFormat (type 52) when a reader takes the file.
bool ProbeDecodedSource(const char* path);
// Opens the reader of a decoded source, fills DetectedFileFormat with its format and
// length (frames, at most 0x78000000); reader kinds 0 PCM, 5 AIFF, 7 Ogg Vorbis. An
// Ogg file that cannot be decoded is reported with its path and the reason.
// `owner`: the opener is the wave project that owns the file, whose reader may write
// a high-resolution PCM file back; every other opener only reads.
bool OpenDecodedSource(const char* path, AudioReader** reader, int32_t* readerKind, bool owner = false);
// The storage's own readers alone (what the two above do without the media
// subsystem's hooks): the media subsystem hands them the files they read best.
bool ProbeStorageReaders(const char* path);
// A given `owned` reader (deleted when the file is not its kind) is opened for writing
// and used for WAVE PCM files.
bool OpenStorageReaders(const char* path, AudioReader** reader, int32_t* readerKind, PcmWaveReader* owned = nullptr);

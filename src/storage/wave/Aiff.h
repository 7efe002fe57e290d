// Apple AIFF and AIFC files: the 80-bit extended sample rate, the chunk probe that
// fills DetectedFileFormat, our own header parser, the reader CAIFFReader (PCM or
// float out, also usable as a sample's AudioReader) and the writer CAIFFExport with
// the logic of its options dialog CAIFFWriterSetup.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"
#include "engine/files/VideoExport.h"
#include "storage/FileIdentify.h"

// Result codes of the reader and exporter operations (Windows numbering).
constexpr int32_t AIFF_S_OK = 0;
constexpr int32_t AIFF_E_FAIL = static_cast<int32_t>(0x80004005u);
constexpr int32_t AIFF_E_POINTER = static_cast<int32_t>(0x80004003u);
constexpr int32_t AIFF_E_NOTIMPL = static_cast<int32_t>(0x80004001u);

// 80-bit IEEE extended (big-endian, as "COMM" stores the rate) and double.
double ExtendedToDouble(const uint8_t bytes[10]);
void DoubleToExtended(double value, uint8_t bytes[10]);

// From offset 12 of the FORM, finds a chunk; returns its size (odd sizes rounded up)
// with the file positioned at its data, or 0.
uint32_t FindAiffChunk(MmioHandle h, uint32_t chunkId, uint32_t formSize);
// The chunk probe of plain AIFF files: fills DetectedFileFormat from "COMM" and
// returns 43 when "COMM" (18 bytes) and "SSND" are there, else 0.
FileTypeCode ProbeAiffFile(MmioHandle h);

// What the header parser reports of an AIFF or AIFC file.
struct AiffHeader {
    uint32_t ah_Format;     // "NONE", "twos", "sowt", "in24", "in32", "fl32", "fl64" (a FourCC, big-endian order)
    int32_t ah_Channels;
    int32_t ah_SampleSize;  // bits per sample from "COMM"
    double ah_Rate;
    uint32_t ah_Frames;     // sample frames from "COMM"
    int64_t ah_DataOffset;  // file position of the first sample
    int64_t ah_DataBytes;   // bytes of sample data the file holds
    int32_t ah_IsAifc;
};
constexpr uint32_t AiffCode(const char (&s)[5]) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24) | (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(s[3]));
}
// Parses the header of the FORM at `start`; false when it is not an AIFF/AIFC header
// that can be used (no "COMM" or "SSND", no channels, data outside the file).
bool ParseAiffHeader(MmioHandle h, int64_t start, AiffHeader* out);
// Parses at the start of the file, else at the first "FORM" among offsets 1 to 511.
bool ParseAiffFile(MmioHandle h, AiffHeader* out);
// What is wrong with the header of the AIFF or AIFC file at `localPath`, naming the
// field and its value ("damaged at byte 20: its COMM chunk states 0 channels"); ""
// when the header can be used (or the file is no AIFF file).
std::string AiffHeaderDamage(const std::string& localPath);

// The sample kind (1 to 11, 0 none) of a header; sets the effective bits.
int32_t AiffSampleKind(const AiffHeader& hdr, int32_t* effectiveBits);

// The wave format block used by the reader and the exporter.
struct AiffWaveFormat {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};

// The stream description the reader fills.
struct AiffStreamInfo {
    uint32_t si_Caps;         // 0xF3
    uint32_t si_Word2;        // 4
    uint32_t si_Flags;        // 4: PCM data
    int64_t si_Frames;
    AiffWaveFormat si_Format;  // the output format
    char si_Text[64];
    int32_t si_BitRate;       // kbit/s
    int32_t si_SourceKind;    // 2
    int32_t si_SourceSize;    // 18
    const AiffWaveFormat* si_Source;
};

class CAIFFReader : public AudioReader {
public:
    CAIFFReader() = default;
    ~CAIFFReader() override;
    int32_t CanRead(const char* path);  // 0 readable, 1 not
    int32_t Open(const char* path);
    int32_t Close();
    int32_t GetFormat(AiffStreamInfo* info, uint32_t detail);
    // Reads output bytes from a first frame; *bytes in: wanted, out: delivered.
    int32_t Read(int64_t firstFrame, void* buffer, int64_t* bytes);

    int64_t ReadFrames(int64_t frame, void* buffer, int64_t bytes) override;

    bool IsOpen() const { return open_; }
    const AiffHeader& Header() const { return header_; }
    int32_t Kind() const { return kind_; }
    int32_t Rate() const { return rate_; }
    int32_t OutputBlockAlign() const;
    int64_t FrameCount() const;

private:
    MmioHandle file_ = nullptr;
    bool open_ = false;
    bool converting_ = false;
    int32_t kind_ = 0;
    int32_t effectiveBits_ = 0;
    int32_t sourceAlign_ = 0;
    int32_t rate_ = 0;
    AiffHeader header_{};
    AiffWaveFormat source_{};
};
CAIFFReader* NewAIFFReader();

// The target choice of the exporter's options dialog (template 652).
constexpr int32_t IDC_AIFF_16 = 105, IDC_AIFF_24 = 1168, IDC_AIFF_32 = 1169, IDC_AIFF_FLOAT = 107;
int32_t AiffSetupButtonFor(uint32_t bits, bool isFloat);
void AiffSetupApply(int32_t button, uint32_t* bits, bool* isFloat);

struct AiffExportDescription {
    char ad_Text[64];
    int32_t ad_BitRate;
    uint32_t ad_Word0;  // 0x61
    int32_t ad_Width;   // 320
    int32_t ad_Height;  // 240
    double ad_Rate;     // 12.0
};

// The options dialog the interface's Configure runs (set by the program's start-up;
// none: Configure without a preset answers 1).
extern int (*AiffExportChooser)(int32_t* button);

class CAIFFExport : public VideoExport2 {
public:
    // With a format: the target follows its bits (float for 32); with the query flag
    // nothing; with neither the options dialog runs (through `choose`, 0 = cancel).
    int32_t Configure(const AiffWaveFormat* format, int query, int (*choose)(int32_t* button) = nullptr);
    int32_t SetFormat(const AiffWaveFormat& source);
    int32_t GetDescription(AiffExportDescription* d) const;
    int32_t Open(const char* path, const AiffWaveFormat* source);
    // Converts `frames` frames of the source format, writes them big-endian.
    int32_t WriteAudio(const void* samples, int32_t frames);
    int32_t Close();
    int32_t SetSettings(const void* block, int32_t size) override;
    int32_t GetSettings(const void** block, int32_t* size) override;

    // The exporter interface: the preset is a packed wave format whose bits become
    // the target; the source and blocks as in the calls above.
    int32_t Configure(const void* preset, intptr_t quiet, uint32_t options) override;
    int32_t SetFormat(const ReaderWaveFormat* source, uint32_t mode) override;
    int32_t GetDescription(StreamInfo* info, ReaderWaveFormat* format) override;
    int32_t Open(const char* path, int32_t, int32_t, int32_t, const ReaderWaveFormat* source, int32_t) override;
    int32_t Close(ProjektInfo*) override { return Close(); }
    int32_t ReservedAfterClose(int32_t, int32_t, int32_t, int32_t) override { return 0; }
    int32_t WriteAudio(uint32_t, int64_t, const void* data, int32_t frames, int32_t* bytesTaken) override;
    int32_t ReservedAfterWrite(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override { return 0; }
    int32_t ShowResult() override;
    int32_t SetTag(const char*, const char*) override { return AIFF_E_NOTIMPL; }

    uint32_t TargetBits() const { return targetBits_; }
    bool IsFloat() const { return float_; }
    uint32_t DataBytes() const { return dataBytes_; }
    int32_t HeaderLength() const { return headerLength_; }

    ~CAIFFExport() override;

private:
    int WriteHeader();
    AiffWaveFormat source_{};
    std::string path_;
    uint32_t targetBits_ = 16;
    uint32_t dataBytes_ = 0;
    bool configured_ = false;
    bool float_ = false;
    MmioHandle file_ = nullptr;
    int32_t headerLength_ = 0;
};
CAIFFExport* NewAIFFExporter();

// Writes a complete AIFF (integer) or AIFC "fl32" (float) header for the given data
// byte count into `out` (92 or 114 bytes); returns its length.
int32_t BuildAiffHeader(uint8_t* out, int32_t channels, double rate, int32_t bits, bool isFloat, uint32_t dataBytes);

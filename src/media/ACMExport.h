// The WAV exporter (kind 0): uncompressed 24 and 32-bit PCM written directly (from
// 16-bit or float sources, with the POW-r dithers), split into continuation files
// .W01 to .W05 above 2147418096 data bytes; any other target format goes through a
// codec "driver" of the codec table (a pre-conversion to 16-bit PCM first where the
// codec cannot take the source). Its dialog is "Choose Wave Codec" (CACMCodec).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/Records.h"
#include "engine/files/VideoExport.h"

class CPOWrDither;
namespace plat::codec {
class WaveCodecEncoder;
}

constexpr int32_t kAcmTargetBytes = 272;     // 18-byte wave format + up to 254 extra bytes
constexpr int32_t kAcmSettingsBytes = 292;
constexpr int64_t kAcmPartBytes = 2147418096;  // data bytes of one file part
constexpr int kAcmParts = 6;

class CACMExport : public VideoExport2 {
public:
    CACMExport();
    ~CACMExport() override;

    // preset: a packed wave format (18 bytes plus its extra size).
    int32_t Configure(const void* preset, intptr_t quiet, uint32_t options) override;
    int32_t SetFormat(const ReaderWaveFormat* source, uint32_t mode) override;
    int32_t GetDescription(StreamInfo* info, ReaderWaveFormat* format) override;
    int32_t Open(const char* path, int32_t, int32_t, int32_t, const ReaderWaveFormat* source, int32_t) override;
    int32_t Close(ProjektInfo* project) override;
    int32_t ReservedAfterClose(int32_t, int32_t, int32_t, int32_t) override { return 0; }
    int32_t WriteAudio(uint32_t kind, int64_t firstFrame, const void* data, int32_t frames, int32_t* bytesTaken) override;
    int32_t ReservedAfterWrite(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override { return 0; }
    int32_t ShowResult() override;
    int32_t SetSettings(const void* block, int32_t length) override;
    int32_t GetSettings(const void** block, int32_t* length) override;
    int32_t SetTag(const char*, const char*) override { return READER_E_NOTIMPL; }

    // The target wave format (its 18-byte head) and the whole target area.
    ReaderWaveFormat Target() const { return UnpackWaveFormat(target_); }
    const uint8_t* TargetArea() const { return target_; }
    const ReaderWaveFormat& Source() const { return source_; }
    // Sets the target from a packed wave format; false (nothing changed) when it is
    // longer than the target area.
    bool SetTarget(const uint8_t* packed);
    int32_t CodecDriver() const { return codecDriver_; }
    void SetCodecDriver(int32_t id) { codecDriver_ = id; }
    uint32_t FrameTotal() const { return frameTotal_; }
    // The direct path's next frames go to frame `frame` of the first part's data,
    // every frame before it counted as written (by the other writers of a mix written
    // in parts side by side); false for the codec path (it appends in call order) or
    // past the first part.
    bool ContinueAt(int64_t frame);
    bool Direct() const { return direct_; }
    // Whether a write to a part failed or fell short, and how many parts were made.
    bool WriteFailed() const;
    int PartsUsed() const;
    bool RateChoice() const { return rateChoice_; }
    bool PcmListSuppressed() const { return noPcmList_; }

    // Lowers the bytes of a file part (tests); 0 restores kAcmPartBytes.
    static void SetPartBytesForTest(int64_t bytes);

private:
    int64_t PartBytes() const;
    bool OpenPart(int index);
    void WriteParted(const uint8_t* bytes, int64_t count);
    void WriteHeaders(ProjektInfo* project);
    void CloseStreams();

    MmioHandle parts_[kAcmParts] = {};
    int partsUsed_ = 0;
    bool writeFailed_ = false;
    plat::codec::WaveCodecEncoder* preStream_ = nullptr;  // source -> intermediate 16-bit PCM
    plat::codec::WaveCodecEncoder* mainStream_ = nullptr; // source or intermediate -> target
    int32_t codecDriver_ = 0;  // codec table index + 1, 0 none
    int32_t pcmDriver_ = 0;
    ReaderWaveFormat source_{};
    ReaderWaveFormat intermediate_{};
    uint8_t target_[kAcmTargetBytes] = {};
    uint16_t reserved_ = 0;
    std::unique_ptr<uint8_t[]> bufA_, bufB_, bufC_, bufD_;
    int32_t pending_ = 0;
    int64_t dataOffset_ = 0;
    int64_t position_ = 0;  // byte position in the data of the direct path
    CPOWrDither* dither_[2] = {nullptr, nullptr};
    uint32_t frameTotal_ = 0;
    std::string fileName_;
    bool direct_ = false, rateChoice_ = false, noPcmList_ = false;
    uint8_t settings_[kAcmSettingsBytes] = {};

    friend class CACMCodec;
};

// The dialog's remembered rows (process-wide, -1 none).
extern int32_t AcmLastCodecRow, AcmLastFormatRow;

// The target text of a format tag as the description shows it: names beginning
// with "Lernout & H" (any case) are cut after those 11 characters and end in ".".
std::string AcmDescriptionName(const std::string& tagName);

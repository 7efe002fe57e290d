// The MPEG audio exporters: layer II (kind 2, CMP2Export, libtwolame through the codec
// area) from 16-bit sources, and layer III (kind 1, CMP3Export, libmp3lame) from 16-bit
// or float sources. Both keep a bitrate shared by every exporter of the kind and a
// channel mode of their own (0 stereo, 1 joint stereo, 2 dual channel, 3 mono), and
// a 12-byte settings block: bitrate, mode, marker 1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/files/VideoExport.h"
#include "platform/os/files/File.h"

namespace plat::codec {
class Mp2Encoder;
class Mp3Encoder;
}  // namespace plat::codec

// The layer II encoder's three entry points. The encoder takes the bitrate, channel
// mode, rate and MPEG version from the parameter word (as CMP2Export::ParameterWord
// describes it) and hands each run of encoded bytes to the output function with its
// context; the output answers 0 when it took them all and -13 otherwise.
struct MaseEncoder;
using MaseOutput = int32_t (*)(void* context, const uint8_t* data, int32_t* count);
// One frame of interleaved 16-bit samples.
struct MaseSamples {
    int32_t channels = 0;
    int32_t samplesPerFrame = 0;
    const int16_t* samples = nullptr;
};
// 0 with the samples per frame and a new handle; -1 when the word names no stream the
// encoder writes (a free-format bitrate, a reserved rate index) or the encoder fails.
int32_t mase_init(MaseOutput output, void* context, uint32_t word, int32_t* samplesPerFrame, MaseEncoder** handle);
// Encodes one frame: 0, -13 when the output refused bytes, -1 when the encoder failed.
int32_t mase_encode(uint32_t word, const MaseSamples* samples, MaseEncoder* handle);
// Hands out what the encoder still holds, frees it and clears the handle (0, or as
// mase_encode when that last output failed).
int32_t mase_close(MaseEncoder** handle);

// The user's last bitrates (kbit/s).
extern int32_t Mp2Bitrate;  // 256
extern int32_t Mp3Bitrate;  // 128

constexpr int32_t kMpegSettingsBytes = 12;

// The layer II bitrate index of a bitrate (kbit/s), -1 for none of the table.
int32_t Mp2BitrateIndex(int32_t kbits);

// What the two exporters share: the settings block, the description, the file.
class CMpegAudioExport : public VideoExport2 {
public:
    ~CMpegAudioExport() override = default;
    int32_t SetFormat(const ReaderWaveFormat*, uint32_t) override { return 0; }
    int32_t GetDescription(StreamInfo* info, ReaderWaveFormat* format) override;
    int32_t ReservedAfterClose(int32_t, int32_t, int32_t, int32_t) override { return 0; }
    int32_t ReservedAfterWrite(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override { return READER_E_NOTIMPL; }
    int32_t ShowResult() override;
    int32_t SetSettings(const void* block, int32_t length) override;
    int32_t GetSettings(const void** block, int32_t* length) override;
    int32_t SetTag(const char*, const char*) override { return READER_E_NOTIMPL; }

    int32_t Mode() const { return mode_; }
    void SetMode(int32_t mode) { mode_ = mode & 3; }
    bool WriteFailed() const { return failed_; }

protected:
    explicit CMpegAudioExport(int32_t* sharedBitrate) : bitrate_(sharedBitrate) {}
    // The "Format Settings" bitrate chooser over `table` (kbit/s): OK takes the bitrate
    // (shared by the kind's exporters) and the channel mode; quiet runs nothing. -> 0.
    int32_t ChooseSettings(const int32_t* table, int32_t count, intptr_t quiet);
    bool WriteBytes(std::vector<uint8_t>* bytes);

    int32_t* bitrate_;
    int32_t mode_ = 0;
    plat::os::File file_;
    std::string fileName_;
    bool open_ = false, failed_ = false;
    uint8_t settings_[kMpegSettingsBytes] = {};
};

class CMP2Export : public CMpegAudioExport {
public:
    // Throws when the encoder library is missing (after the message naming it).
    CMP2Export();
    ~CMP2Export() override;
    // quiet: nothing; otherwise the settings stay (the bitrate chooser is not run here).
    int32_t Configure(const void* preset, intptr_t quiet, uint32_t options) override;
    int32_t Open(const char* path, int32_t, int32_t, int32_t, const ReaderWaveFormat* source, int32_t) override;
    int32_t Close(ProjektInfo* project) override;
    int32_t WriteAudio(uint32_t kind, int64_t firstFrame, const void* data, int32_t frames, int32_t* bytesTaken) override;

    // The encoder parameter word of the last Open: bitrate index (bits 0-3), bits 4
    // and 6, MPEG-1 (bit 7), channel mode (bits 10-11), rate index (bits 14-15).
    uint32_t ParameterWord() const { return word_; }
    int32_t InputChannels() const { return inputChannels_; }
    // Frames waiting in the frame buffer for a whole frame.
    int32_t PendingFrames() const { return inputChannels_ ? (frameValues_ - free_) / inputChannels_ : 0; }

private:
    bool EncodeFrame();
    // The encoder's output: the bytes go to the open file.
    static int32_t WriteEncoded(void* context, const uint8_t* data, int32_t* count);

    MaseEncoder* encoder_ = nullptr;
    uint32_t word_ = 0x40D0;
    int32_t inputChannels_ = 0, samplesPerFrame_ = 1152, frameValues_ = 0, free_ = 0;
    bool downmix_ = false;
    std::vector<int16_t> frame_;
};

class CMP3Export : public CMpegAudioExport {
public:
    CMP3Export();
    ~CMP3Export() override;
    int32_t Configure(const void* preset, intptr_t quiet, uint32_t options) override;
    int32_t Open(const char* path, int32_t, int32_t, int32_t, const ReaderWaveFormat* source, int32_t) override;
    int32_t Close(ProjektInfo* project) override;
    int32_t WriteAudio(uint32_t kind, int64_t firstFrame, const void* data, int32_t frames, int32_t* bytesTaken) override;
    // The bitrate the next Open encodes at (kbit/s), shared with later exporters.
    void SetBitrate(int32_t kbits) { *bitrate_ = kbits; }

private:
    plat::codec::Mp3Encoder* encoder_ = nullptr;
    bool sourceFloat_ = false;
    int32_t channels_ = 2;
    std::vector<uint8_t> out_;
};

// The Ogg Vorbis exporter (kind 7): 16-bit or float sources encoded with libvorbisenc
// (variable bitrate from a quality, or a constant bitrate), in blocks of 1024 frames,
// mono sources doubled and stereo sources averaged as the target's channels ask, and
// text tags as Vorbis comments. Its dialog is "Format Settings" (CChooseOGGBitrate).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include "engine/files/VideoExport.h"
#include "platform/os/files/File.h"
#include "platform/win/dialogs/DialogClass.h"

// The user's last choice, shared by every Ogg exporter.
extern uint8_t OggVariableBitrate;  // 1
extern int32_t OggBitrate;          // bits per second, 128000

constexpr int32_t kOggSettingsBytes = 20;

// The variable-bitrate quality of a bitrate: sqrt((kbit/s - 46) x 0.002202643).
float OggQualityOfBitrate(int32_t bitsPerSecond);

class COGGExport : public VideoExport2 {
public:
    COGGExport();
    ~COGGExport() override;

    int32_t Configure(const void* preset, intptr_t quiet, uint32_t options) override;
    int32_t SetFormat(const ReaderWaveFormat* source, uint32_t mode) override;
    int32_t GetDescription(StreamInfo* info, ReaderWaveFormat* format) override;
    int32_t Open(const char* path, int32_t, int32_t, int32_t, const ReaderWaveFormat* source, int32_t) override;
    int32_t Close(ProjektInfo* project) override;
    int32_t ReservedAfterClose(int32_t, int32_t, int32_t, int32_t) override { return 0; }
    int32_t WriteAudio(uint32_t kind, int64_t firstFrame, const void* data, int32_t frames, int32_t* bytesTaken) override;
    int32_t ReservedAfterWrite(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override { return READER_E_NOTIMPL; }
    int32_t ShowResult() override;
    int32_t SetSettings(const void* block, int32_t length) override;
    int32_t GetSettings(const void** block, int32_t* length) override;
    int32_t SetTag(const char* name, const char* value) override;

    int32_t Channels() const { return channels_; }
    bool Configured() const { return configured_; }
    bool WriteFailed() const { return failed_; }
    // The frame counts handed to the encoder by the last WriteAudio.
    const std::vector<int32_t>& LastChunks() const { return chunks_; }
    // Sets the channels and marks the exporter configured (the dialog's OK).
    void SetChosenChannels(int32_t channels) { channels_ = channels, configured_ = true; }

private:
    void Drain();
    bool WritePage(const ogg_page& page);

    plat::os::File file_;
    std::string fileName_;
    bool opened_ = false, sourceFloat_ = false, sourceMono_ = false, configured_ = false, failed_ = false;
    int32_t channels_ = 2, rate_ = 44100, minBitrate_ = -1, maxBitrate_ = -1;
    std::vector<std::string> tagNames_, tagValues_;
    ogg_stream_state os_{};
    ogg_page og_{};
    ogg_packet op_{};
    vorbis_info vi_{};
    vorbis_comment vc_{};
    vorbis_dsp_state vd_{};
    vorbis_block vb_{};
    std::vector<int32_t> chunks_;
    uint8_t settings_[kOggSettingsBytes] = {};
};

// "Format Settings" (2200): bitrate list, stereo or mono, variable bitrate.
class CChooseOGGBitrate : public plat::win::DialogWindow {
public:
    CChooseOGGBitrate(int32_t kbits, int32_t channels, bool variable, bool infoEditor, plat::win::HWND parent = nullptr);
    int32_t kbits;
    int32_t channels;
    bool variable;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;

private:
    void FillBitrates(bool mono, int32_t keep);
    bool infoEditor_;
};

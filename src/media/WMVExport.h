// The Windows Media exporter (kind 3): the audio of an export written as a Windows
// Media Audio stream in an ASF file, with the clip texts in its header. A profile
// gives the stream's bitrate, rate and channels: one of six built-in bandwidth
// profiles (audio-only ones can be written here) or a .prx profile file of the
// program's "Default" folder. The settings block (1048 bytes) holds the options and
// the clip texts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/files/VideoExport.h"
#include "media/WebPages.h"
#include "platform/dsp/Resampler.h"

namespace plat::codec {
class WmaWriter;
}

// One profile of the list: where it comes from (1 a profile file, 2 built in), its
// name, description and audio stream; video streams cannot be written here.
struct SProfileInfo {
    int32_t kind = 2;
    std::string path;
    std::string name;
    std::string description;
    ReaderWaveFormat audio{};  // tag 0x161, rate, channels, bytes per second
    bool hasVideo = false;
};

constexpr uint16_t kWmaTag = 0x161;
constexpr int32_t kWmvSettingsBytes = 1048;
constexpr int32_t WMV_E_NOTREADY = static_cast<int32_t>(0x80040001u);
constexpr int32_t WMV_E_CODEC_NOT_INSTALLED = static_cast<int32_t>(0xC00D0BC6u);

// A bitrate matches a format when its bytes per second x 8, rounded to the nearest
// multiple of 500 (halves up), equal it.
bool WmaBitrateMatches(uint32_t bytesPerSecond, int32_t bitsPerSecond);
// The Windows Media Audio format of the tag, bitrate, rate and channels among the
// formats the encoder writes (the largest block align wins; with video the smallest);
// false when none matches.
bool FindWMAFormat(uint16_t tag, int32_t bitsPerSecond, uint32_t rate, uint16_t channels, bool video, ReaderWaveFormat* out);
// The built-in profile of a value (1, 2, 4, 8, 16 or 32); false for any other value,
// or WMV_E_CODEC_NOT_INSTALLED in *error when no format matches.
bool MakeBuiltInProfile(uint32_t value, SProfileInfo* out, int32_t* error = nullptr);
// A .prx profile file (UTF-16 profile text): its name, description and audio format;
// false for a file that is no such text or has no audio stream.
bool LoadProfileFile(const std::string& path, SProfileInfo* out);
// The six built-in profiles and the profile files of "Default\" in the program folder.
std::vector<SProfileInfo> BuildProfileList();

class CWMVExport : public VideoExport2 {
public:
    CWMVExport();
    ~CWMVExport() override;

    // quiet: option bit 23 the "MetaEdit\default.prx" profile, bit 22 "MetaEdit\defprev.prx",
    // otherwise the value selects a built-in profile (the web options are cleared).
    int32_t Configure(const void* preset, intptr_t quiet, uint32_t options) override;
    int32_t SetFormat(const ReaderWaveFormat* source, uint32_t) override { return source ? 0 : READER_E_FAIL; }
    int32_t GetDescription(StreamInfo* info, ReaderWaveFormat* format) override;
    int32_t Open(const char* path, int32_t, int32_t, int32_t, const ReaderWaveFormat* source, int32_t) override;
    int32_t Close(ProjektInfo* project) override;
    int32_t ReservedAfterClose(int32_t, int32_t, int32_t, int32_t) override { return 0; }
    int32_t WriteAudio(uint32_t kind, int64_t firstFrame, const void* data, int32_t frames, int32_t* bytesTaken) override;
    int32_t ReservedAfterWrite(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override { return READER_E_NOTIMPL; }
    int32_t ShowResult() override;
    int32_t SetSettings(const void* block, int32_t length) override;
    int32_t GetSettings(const void** block, int32_t* length) override;
    int32_t SetTag(const char*, const char*) override { return READER_E_NOTIMPL; }

    bool Ready() const { return (flags_ & 1) != 0; }
    // The name the file will carry when Open is given a temporary name that is renamed
    // after Close: the playlists and pages name it, and showing the result opens it
    // (empty: the name given to Open).
    std::string finalPath;
    const std::string& PublishedPath() const { return finalPath.empty() ? outputPath_ : finalPath; }
    const SProfileInfo& Profile() const { return profile_; }
    // The sample time (100 ns) of the last block written.
    int64_t LastSampleTime() const { return lastSampleTime_; }
    // Clip texts: 0 Title, 1 Author, 2 Description, 3 Copyright.
    std::string clipTexts[4];
    int32_t scripting = 0, localWVX = 0, webWVX = 0, slideshow = 0, activeProfile = 0;
    // The show texts of the web playlist (0 banner abstract, 1 banner link, 2 banner graphic,
    // 3 abstract, 4 author, 5 copyright, 6 logo, 7 location on the server, 8 more
    // information, 9 title) and the player page's options.
    std::string showTexts[10];
    WebPageOptions webOptions;
    std::string lastProfileName;

private:
    int32_t TakeProfile(const SProfileInfo& p);
    void Reset();

    uint32_t flags_ = 0;
    std::string outputPath_;
    SProfileInfo profile_;
    ReaderWaveFormat input_{}, profileFormat_{};
    std::unique_ptr<plat::codec::WmaWriter> writer_;
    std::vector<float> floats_;
    // The mix at the profile's rate when it comes at another.
    std::unique_ptr<plat::dsp::StreamResampler> converter_;
    std::vector<float> converted_;
    int64_t lastSampleTime_ = 0;
    uint8_t settings_[kWmvSettingsBytes] = {};
};

// The interface every exporter of compressed or foreign audio files answers: the
// settings dialog (Configure), the source format, the description, open, blocks of
// interleaved samples, close, and the exporter-owned settings block. The interface
// is pure: destroying through it runs the exporter's own destructor only.
#pragma once

#include <cstdint>

#include "engine/files/AudioReader2.h"

struct ProjektInfo;

// The block kind WriteAudio takes: interleaved samples in the source format of Open.
constexpr uint32_t ExportBlockKind = 4;

// Configure's option bits.
constexpr uint32_t EXPORT_OPT_RATE_CHOICE = 0x10000000;   // the WAV dialog offers rates and PCM formats
constexpr uint32_t EXPORT_OPT_NO_PCM_LIST = 0x20000000;   // the WAV dialog lists no PCM formats
constexpr uint32_t EXPORT_OPT_INFO_EDITOR = 0x40000000;   // the Ogg dialog shows "Info Text Editor"

class VideoExport {
public:
    virtual ~VideoExport() = 0;
    // quiet non-zero: nothing shown, 0. A preset (a target format for WAV and AIFF)
    // becomes the target without a dialog. Otherwise the settings dialog runs.
    virtual int32_t Configure(const void* preset, intptr_t quiet, uint32_t options) = 0;
    virtual int32_t SetFormat(const ReaderWaveFormat* source, uint32_t mode) = 0;
    // The target's description (into a StreamInfo cleared by the caller) and, for
    // WAV, its 18-byte wave format.
    virtual int32_t GetDescription(StreamInfo* info, ReaderWaveFormat* format) = 0;
    // path: a Windows-form or local path; the three zeros and the last zero are kept
    // for the calling convention.
    virtual int32_t Open(const char* path, int32_t, int32_t, int32_t, const ReaderWaveFormat* source, int32_t) = 0;
    virtual int32_t Close(ProjektInfo* project) = 0;
    virtual int32_t ReservedAfterClose(int32_t, int32_t, int32_t, int32_t) = 0;
    // Interleaved frames of the source format; bytesTaken (optional) receives the
    // source bytes taken where the exporter counts them.
    virtual int32_t WriteAudio(uint32_t kind, int64_t firstFrame, const void* data, int32_t frames, int32_t* bytesTaken) = 0;
    virtual int32_t ReservedAfterWrite(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) = 0;
    // Opens the written file with the user's default player.
    virtual int32_t ShowResult() = 0;
};
inline VideoExport::~VideoExport() = default;

class VideoExport2 : public VideoExport {
public:
    ~VideoExport2() override = default;
    // Copies at most the exporter's own block length; READER_E_POINTER without a block.
    virtual int32_t SetSettings(const void* block, int32_t length) = 0;
    // The exporter-owned block (lives as long as the exporter) and its length.
    virtual int32_t GetSettings(const void** block, int32_t* length) = 0;
    virtual int32_t SetTag(const char* name, const char* value) = 0;
};

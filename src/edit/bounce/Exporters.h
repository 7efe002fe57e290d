// The exporters a bounce writes its result through: one object per export kind
// that takes interleaved float blocks and writes them in its file format under
// a temporary name, the file put in place when it is closed. Kinds: 0 WAV
// (8/16/24/32-bit integers or 32-bit floats), 5 AIFF (16/24/32-bit integers or
// AIFC floats), and the kinds of the media layer's exporters (Ogg Vorbis, MP3, MPEG
// audio, Windows Media) with their own settings blocks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/Records.h"

constexpr int32_t EXPORT_WAV = 0, EXPORT_MP3 = 1, EXPORT_MPEG = 2, EXPORT_WMA = 3, EXPORT_REAL = 4, EXPORT_AIFF = 5,
                  EXPORT_OGG = 7;

// The sample format of an exporter's file: tag 1 integer PCM, 3 IEEE float.
struct ExportFormat {
    int32_t tag = 1;
    int32_t channels = 2;
    int32_t rate = 44100;
    int32_t bits = 16;
};

class AudioExporter {
public:
    virtual ~AudioExporter() = default;
    int32_t Kind() const { return kind_; }
    // Asks the exporter to write `format`: 0 when it accepts it, else non-zero
    // (nothing changes then). Without a format the exporter keeps its settings.
    virtual int32_t Configure(const ExportFormat* format) = 0;
    // Runs the exporter's own settings dialog where it has one; false without one or
    // when it failed.
    virtual bool RunSettingsDialog() { return false; }
    // The text shown for the exporter's current settings.
    virtual std::string Description() const = 0;
    // The exporter's settings block (kept in bounce presets) and its size limit.
    virtual std::vector<uint8_t> GetSettings() const = 0;
    virtual bool SetSettings(const uint8_t* data, size_t size) = 0;
    virtual size_t SettingsSize() const = 0;
    // Opens the file; below 0 on failure. The channel count and rate come from
    // `input`; the sample format is the configured one (or the input's when none was).
    virtual int32_t Open(const std::string& windowsPath, const ExportFormat& input) = 0;
    // Writes `frames` interleaved float frames; false when the file could not take them.
    virtual bool Write(const float* values, int32_t frames) = 0;
    // Completes the file and puts it in place; false leaves no file behind.
    virtual bool Close() = 0;
    // Drops the file being written.
    virtual void Discard() = 0;
    // Frames written so far.
    virtual int64_t Frames() const = 0;
    // For a mix written in parts by copies of the process side by side: the next
    // Write goes to frame `frame` of the file and every frame before it counts as
    // written (the other parts' writers write them). False where the format cannot
    // be written out of order (nothing changes then).
    virtual bool ContinueAt(int64_t frame) { (void)frame; return false; }
    // Whether `moreFrames` frames would pass the format's size limit.
    virtual bool Full(int32_t moreFrames) const { (void)moreFrames; return false; }
    // The format actually written (after Open).
    const ExportFormat& Format() const { return format_; }

protected:
    explicit AudioExporter(int32_t kind) : kind_(kind) {}
    int32_t kind_;
    ExportFormat format_;
    bool configured_ = false;
};

// An exporter of the kind, none for kinds without an encoder here.
AudioExporter* CreateBounceExporter(int32_t kind);
// The bounce's exporter over a configured exporter of the media layer (it takes it
// over); none without one.
class VideoExport2;
AudioExporter* WrapExporter(int32_t kind, VideoExport2* exporter);
// Opens the exporter on a file: 0 on success, below 0 on failure (or without exporter).
int32_t ExporterOpen(AudioExporter* exporter, const std::string& windowsPath, const ExportFormat& format);
// Writes `values` interleaved float values of a block; 1 without exporter, 0 on failure.
int ExporterWriteBlock(AudioExporter* exporter, int32_t track, const float* buffer, int64_t position, int32_t values);

// The file extension of a kind (".wav", ".aif", ".ogg", ...).
const char* GetExportKindExtension(int32_t kind);
// The display name of a kind ("Wave", "AIFF", "OGG Vorbis", ...).
const char* GetExportKindName(int32_t kind);
// The string id of the file filter of a kind.
int32_t GetExportKindNameId(int32_t kind);
// Non-zero when files of the kind can be opened again as wave projects here.
int HasAudioReader(int32_t kind);
// The export kind of a file name's extension (WAV for anything unknown).
int32_t ExportKindOfPath(const std::string& path);
// The wave format of a bounce of the project: its rate, two channels (one with
// the mono flag), 32-bit float in 32-bit resolution else 16-bit integers.
void FillExportFormat(ProjektInfo* project, ExportFormat* format, int mono);
// The path with its extension replaced by the kind's.
std::string WithExportExtension(const std::string& path, int32_t kind);

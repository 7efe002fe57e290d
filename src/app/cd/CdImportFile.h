// Where copied CD tracks go: the file dialog of the CD import (extension area 2138:
// format settings, one file or one file per track, recent folders, the format line)
// and the wave sink that writes 16-bit stereo 44100 Hz audio into a WAV file or an
// exporter, with optional peak data beside it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/cd/CdDrives.h"
#include "platform/win/windows/Window.h"

class AudioExporter;

// The kind of a file-type index of the dialog (1 WAV ... 7 Ogg Vorbis); its extension,
// name and whether it opens again are the exporters' (GetExportKindExtension,
// GetExportKindName, HasAudioReader).
int32_t CdImportKindOfType(int typeIndex);

// The choice of the dialog.
struct CdImportChoice {
    std::string path;        // the chosen file (Windows form), with the kind's extension
    int32_t kind = 0;
    bool eachTrack = false;  // "Each Track in its own file"
    std::unique_ptr<AudioExporter> exporter;  // configured in "Format Settings...", when it was
};

// The file save dialog of a CD import: the target file, its format (the file-type
// index), "Format Settings..." and "Each Track in its own file". The choice holds what
// OK chose, with the exporter configured in "Format Settings..." (owned) when it was.
class CFormatCDImportDialog {
public:
    // Runs the dialog; false on Cancel.
    bool DoModal(plat::win::HWND owner, const std::string& folder, const std::string& name);
    CdImportChoice choice;
};
// The format line of a kind ("Wave  (editable)").
std::string CdImportFormatLine(int32_t kind, const AudioExporter* exporter);

// The sink.
class CFormatSave : public CdAudioSink {
public:
    // With an exporter (not owned) the frames go to it, else to a WAV file at `path`
    // (local form); with `peaks` the peak file (`path` with `peakExtension`) is written.
    CFormatSave(AudioExporter* exporter, const std::string& peakExtension, const std::string& path, bool peaks);
    ~CFormatSave() override;
    bool Write(int32_t frames, const int16_t* data) override;
    int Lasterror() const override { return error_; }
    // Flushes and completes the files; false when a write failed.
    bool Close();
    int32_t FramesWritten() const { return frames_; }
    const std::string& PeakPath() const { return peakPath_; }

private:
    bool Flush();
    AudioExporter* exporter_;
    std::string path_, temp_, peakPath_;
    std::FILE* wav_ = nullptr;
    std::FILE* peak_ = nullptr;
    std::vector<int16_t> buffer_;
    size_t held_ = 0;  // frames in the buffer
    int32_t frames_ = 0;
    int64_t bytes_ = 0;
    int error_ = 0;
    bool closed_ = false;
};

// What the audio-file code of the storage layer needs of the application, the
// document layer, the media subsystem and the project-file code. Each hook may be
// left empty; the comment says what happens then.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"

// The choice of the raw import dialog.
struct ImportFormatChoice {
    int32_t format;      // 0..7, see ImportAudioFile
    uint32_t flags;      // 0x8000 two channels, 0x4000 RAM project
    int32_t rate;        // 8000..1000000, else 44100 is used
    int32_t headerBytes; // bytes to skip at the start
};

// The values of the "File Format" dialog (rate, bits 8/16/24/32 float, channels).
struct WaveFormatChoice {
    int32_t rate;
    int32_t bits;
    int32_t channels;
};

// What the openers use of a hard-disk wave project's header record.
struct WaveProjektHeaderInfo {
    int32_t channels;
    uint32_t sampleFlags;
    int32_t rate;
    int32_t bits;
    std::string dataFile;  // the stored data-file name, empty when none
};

struct AudioFileHooks {
    // The decoder probe of the media subsystem: fills DetectedFileFormat and returns
    // true when one of its readers takes the file. Empty: the storage's own readers
    // (WAVE PCM of 20 to 32 bits, AIFF and AIFC) are asked.
    bool (*probeCompressedFile)(const char* path) = nullptr;
    // Opens the reader of a decoded source and fills DetectedFileFormat; `owner` for the
    // wave project that owns the file (its reader may write back). Empty: the storage's
    // own readers.
    bool (*openCompressedFile)(const char* path, AudioReader** reader, int32_t* readerKind, bool owner) = nullptr;
    // The media-stream probe: 1 an audio stream, -1 a media file without one (the
    // message was shown), 0 not a media file. Empty: 0.
    int (*isMediaStreamFile)(const char* path) = nullptr;
    ProjektInfo* (*importMediaStreamFile)(ProjektInfo* target, const char* path, ProjektInfo* view) = nullptr;
    ProjektInfo* (*importMidiFile)(const char* path, ProjektInfo* target) = nullptr;
    // The synthesizer probe: 1 when the file is a synthesizer library (it fills
    // DetectedFileFormat with type 107); its opening as a synthesizer project. Empty:
    // no file is a synthesizer.
    int (*probeSynthesizer)(const char* path) = nullptr;
    ProjektInfo* (*openSynthesizer)(const char* path) = nullptr;

    // The application's creation of a requested project. Empty: CreateProjekt.
    ProjektInfo* (*openRequestedProject)(ProjektRequest* req) = nullptr;
    // Opening a file by its type (the document layer's dispatcher). Empty: none.
    ProjektInfo* (*openFileByType)(const char* path, uint32_t flags) = nullptr;
    // The project-file loader: loads `path` (kind 1 RAM, 2 hard disk) into `fill` or a
    // new project. Empty: none.
    ProjektInfo* (*loadProjektFile)(const char* path, int kind, ProjektInfo* fill) = nullptr;
    // Saves a project file under `path`; 1 on success. Empty: 1 (nothing to save).
    int (*saveProjektFile)(ProjektInfo* pi, const char* path) = nullptr;
    // Reads the header record ("SHDP") of a hard-disk wave-project file: channel
    // count, sample kind flags, rate, bits and the stored data-file name; 0 when the
    // file holds none. Empty: 0.
    int (*readWaveProjektHeader)(const char* path, WaveProjektHeaderInfo* info) = nullptr;
    // Reads the rest of an old wave-project header after its marker list.
    int (*readOldHeaderRest)(ProjektInfo* pi, MmioHandle h) = nullptr;
    // Redraws a project's window (and marks it changed when asked).
    void (*redrawProject)(ProjektInfo* pi, int changed) = nullptr;
    void (*saveWaveProjectIfModified)(ProjektInfo* pi) = nullptr;
    // Inserts a wave project as an object of a virtual project at a position and track.
    PlayListEntry* (*insertWaveObject)(ProjektInfo* vip, ProjektInfo* wave, int32_t position, int32_t track,
                                       uint32_t flags) = nullptr;
    // Tells partner programs about a saved file.
    void (*announceSavedFile)(const char* path) = nullptr;
    // The recording time (TimeReference) of a project's first time-stamped range plus
    // its time offset; 0 when none.
    int64_t (*recordingTimeReference)(ProjektInfo* pi) = nullptr;

    // Dialogs. Empty: the question is answered with the default noted.
    int (*askImportFormat)(const char* path, ImportFormatChoice* choice) = nullptr;  // empty: cancel
    int (*askWaveFormat)(const char* path, WaveFormatChoice* choice) = nullptr;      // empty: cancel
    // File dialog: 1 with the chosen path, 0 cancelled. Empty: the suggestion is taken.
    int (*askFileName)(const char* title, const char* filter, int save, std::string* path) = nullptr;
    // Folder browser: 1 with the folder, 0 cancelled. Empty: the suggestion is taken.
    int (*askFolder)(const char* title, std::string* folder) = nullptr;
    // The remembered folder of a file kind, and remembering one. Empty: the audio folder.
    std::string (*folderForKind)(int kind) = nullptr;
    void (*rememberFolder)(int kind, const std::string& folder) = nullptr;
    // The same for a project's dialog: the virtual project a wave project belongs to
    // decides its folders. Empty: the project's own folder, nothing remembered.
    std::string (*folderForKindOf)(int kind, ProjektInfo* pi) = nullptr;
    void (*rememberFolderOf)(int kind, ProjektInfo* pi, const std::string& folder) = nullptr;
};
AudioFileHooks& GetAudioFileHooks();

// Installs the storage's chunk writers into the engine's sample-file hooks
// (marker chunks, "bext", the Broadcast Wave description of new files) and the
// release of the per-project chunk data.
void InstallAudioFileHooks();

// Makes and opens the reader of the file for the sample, keeps it (with its kind) in
// the sample and marks sample and project as read through a reader; with `adjust` the
// project's length follows the reader's. 0 when no reader could be made or opened
// (an old reader of the sample is released then).
int AttachSampleReader(ProjektInfo* pi, SampleInfo* si, const char* fileName, int adjust);

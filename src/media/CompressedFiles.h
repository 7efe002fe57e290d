// Compressed and foreign audio files as wave projects: the open that fills the file
// format for the wave-project opener, the format probe of file identification,
// attaching a reader (with a stored seek table) to a sample, the "mp3t" chunk that
// keeps a reader's seek table in the project file, the progress object QorUI, and
// the start-up that installs all of it.
#pragma once

#include <cstdint>
#include <string>

#include "engine/files/AudioReader2.h"
#include "engine/Records.h"

struct ProjectWriter;

// The progress object readers report long scans to: the main window's progress
// display and the status text, shown only when Begin ran on the main thread.
class QorUI : public WorkSimpleCallback {
public:
    int32_t Begin(const char* text, int32_t value, int32_t unused, uint32_t totalLow, uint32_t totalHigh,
                  int32_t unused2) override;
    int32_t Step(uint32_t positionLow, uint32_t positionHigh) override;
    int32_t End() override;

private:
    bool active_ = false;
    int64_t total_ = 0;
};

// Opens the file's reader and fills DetectedFileFormat; false (after message 1093
// naming the path) when no reader can deliver it. The reader comes back even on
// failure; the caller owns it.
// `owner`: the wave project that owns the file opens it, and its reader of a
// high-resolution PCM file may write back.
bool OpenCompressedFile(const char* path, AudioReader2** reader, int32_t* kind, bool owner = false);
// The same format reading for file identification, without keeping a reader: 1 readable.
int GetCompressedFileFormat(const char* path);
// Why a file for the compressed readers (Ogg Vorbis, MPEG audio, a WAV file of a codec)
// is cut short, in words; empty when it is whole or the readers judge it alone. What it
// holds plays.
std::string CompressedFileCut(const std::string& windowsPath);
// What is damaged in such a file (an MPEG audio file, an Ogg file, an IMA or MS ADPCM
// WAV file), read from its structure: "damaged at byte N: ..." naming the bad field and
// its value; empty when nothing is found.
std::string CompressedFileDamage(const std::string& windowsPath);

// Makes and opens the reader of `path` for the sample (with the seek-table hint when
// given) and keeps it with its kind; with `resize` a writable reader's length becomes
// the project's. 1 on success.
int AttachSampleReader(ProjektInfo* pi, SampleInfo* si, const char* path, const SourceBlock* hint, int resize);
void DetachSampleReader(SampleInfo* si);
// 1 for a wave project whose first track reads through an MP3 or MPEG audio reader.
int HasSeekTableReader(ProjektInfo* pi);

// The "mp3t" chunk: its 32-byte header (block kind, size, source size and last-write
// time) and the block.
constexpr uint32_t kSeekTableHeaderBytes = 32;
int WriteSeekTableChunk(ProjektInfo* pi, ProjectWriter* w);
// Attaches the first track's reader, with the stored table when it still fits the
// source (same size and the same whole last-write time). 0 unless a wave project.
int ReadSeekTableChunk(ProjektInfo* pi, const uint8_t* data, int64_t bytes, const char* fileName);
// Whether a stored header still describes the source file now.
bool SeekTableFitsSource(const uint8_t* header, int64_t chunkBytes, const std::string& sourcePath);

// Private readers: an object that plays a codec-read file while another object of the
// same file plays gets a reader of its own on that file (Create, Open, Prepare); 1 when
// it has one afterwards.
int GiveObjectPrivateReader(PlayListEntry* o);
// Before `o` plays from..to of `pi`: nothing unless its source reads through a media
// reader of kind 0; else the first other object of the same source that overlaps `o`
// in time and plays in the range, neither having a private reader, makes `o` get one,
// and objects wholly outside the range give theirs up.
void UpdateObjectReaders(ProjektInfo* pi, PlayListEntry* o, int64_t from, int64_t to);

// Queries on a project's first track.
AudioReader2* GetProjectSourceReader(ProjektInfo* pi);
int32_t GetProjectSourceKind(ProjektInfo* pi);
int GetSampleBitsPerSample(SampleInfo* si, bool* isFloat);
int GetProjectBitsPerSample(ProjektInfo* pi, bool* isFloat);
int HasCompressedKindFlag(uint32_t flags);

// True for a file that a reader of this subsystem delivers and the plain WAV and
// storage readers do not: MP3, MPEG audio, Ogg Vorbis, codec WAV, 64-bit float WAV
// and AVI sound (also when the reader then refuses it: the open says why).
bool IsMediaReaderFile(const char* path);

// A PCM WAV file without samples: "fmt " (16 bytes), "fact" (0 frames) and an empty
// "data" chunk. 1 when the file was written.
int CreateEmptyWaveFile(const char* path, int32_t bits, int32_t channels, int32_t rate);

// A Sound Designer file by its name: no extension, ".L", ".R" or ".sd2" (any case).
bool IsSoundDesignerFile(const char* path);

// Start-up: installs the compressed open and probe, the reader release and the
// attaching of readers into the storage and engine hook tables.
void InstallCompressedFileHooks();

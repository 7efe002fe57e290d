// The batch processor's jobs: the process-wide job list with the current job, each
// job's source-file list, its effect, format and export settings, the two preset
// files (".bte" effect settings, ".btf" format settings) in the batch folder, and the
// settings keys of new jobs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/files/VideoExport.h"

// The 60-byte time-stretch block a job carries between the stretch effect and the run.
struct BatchTimeStretch {
    int32_t mode1 = 0;
    float timeFactor = 1.0f;
    float pitch = 0.0f;
    int32_t mode2 = 1;
    int32_t param15 = 24;
    int32_t unused = 900;
    int32_t param16 = 3;
    int32_t param21 = 50;
    double param8 = 0.0;
    int32_t enabled = 0;
    int32_t mode3 = 0;
    int32_t param18 = 0;
    int32_t param14 = 0;
    int32_t param20 = 0;
};

// The source files of a job: paths in order, their count and the sum of their sizes.
struct BatchFileList {
    std::vector<std::string> paths;
    int64_t sizeSum = 0;
    std::vector<int64_t> sizes;
};

// Effect flags.
enum : uint32_t {
    BATCH_NORMALIZE = 1u << 0,
    BATCH_VOLUME = 1u << 1,
    BATCH_FADE_IN = 1u << 2,
    BATCH_FADE_OUT = 1u << 3,
    BATCH_STRETCH = 1u << 4,
    BATCH_MASTER_PRESET = 1u << 5,
    BATCH_DECLIP = 1u << 6,
    BATCH_DC = 1u << 7,
    BATCH_NOISE = 1u << 8,
    BATCH_STRETCH_SET = 1u << 12,
};
// Format flags: what changes, the bit resolution (bits 8 to 11) and the conversion quality
// (bits 16 to 19).
enum : uint32_t {
    BATCH_FORMAT = 1u << 0,
    BATCH_RATE = 1u << 1,
    BATCH_BITS = 1u << 2,
    BATCH_CHANNELS = 1u << 3,
    BATCH_BITS_8 = 1u << 8,
    BATCH_BITS_16 = 1u << 9,
    BATCH_BITS_24 = 1u << 10,
    BATCH_BITS_FLOAT = 1u << 11,
    BATCH_BITS_MASK = 0xF00u,
    BATCH_QUALITY_MASK = 0xF0000u,
};
// Export flags.
enum : uint32_t {
    BATCH_REPLACE = 1u << 0,
    BATCH_SOURCE_FOLDER = 1u << 1,
    BATCH_TO_FOLDER = 1u << 2,
    BATCH_DELETE_SOURCES = 1u << 5,
    BATCH_SUB_FOLDERS = 1u << 6,
};

constexpr int kBatchEffectBlockBytes = 368;
constexpr int kBatchFormatBlockBytes = 20;
constexpr int kBatchEffectPresetBytes = 440;
constexpr int kBatchFormatHeaderBytes = 96;

struct BatchJob {
    BatchFileList files;
    // The effect block.
    uint32_t effectFlags = 0;
    float normalizeLevel = 1.0f;
    float volume = 1.0f;
    int32_t fadeIn = 2205;
    int32_t fadeOut = 2205;
    std::string masterPreset;  // a mixer preset file, empty for none
    int32_t declip[4] = {};
    float dcValue = 0.0f;
    uint8_t dcOption = 0;
    BatchTimeStretch stretch;
    // The format block.
    uint32_t formatFlags = 0x20201;
    int32_t channelMode = 0;  // 0 stereo, 1 only left, 2 only right, 3 mono mixdown
    int32_t sampleRate = 44100;
    int32_t exportKind = 0;
    std::unique_ptr<VideoExport2> exporter;  // configured by the user, else none
    // Where the results go.
    uint32_t exportFlags = 4;
    std::string targetFolder;
    std::string prefix;
    std::string suffix;
};


// The job list (process-wide) and the current job.
std::vector<std::unique_ptr<BatchJob>>& BatchJobs();
int& CurrentBatchJobIndex();
BatchJob* NewBatchJob();
BatchJob* GetCurrentBatchJob();
// Removes the current job; the first becomes current; an empty list gets a fresh job.
void RemoveCurrentBatchJob();
void ClearBatchJobs();

// The batch folder "<program>\fx-preset\Batch\" (Windows form, trailing '\'); tests may
// put it elsewhere.
std::string GetBatchFolder();
void SetBatchFolderOverride(const std::string& folder);

bool IsBatchSourceFile(const std::string& path);
bool GetBatchFileName(std::string* out, int index, const BatchFileList& list);
// True to continue, false to stop the caller (a MIDI file is refused with a message).
bool AddBatchFile(const std::string& path, BatchFileList* list);
bool AddBatchListFile(const std::string& path, BatchFileList* list);
bool AddBatchPath(const std::string& path, BatchFileList* list);
void RemoveBatchFile(BatchFileList* list, int index);

// The 368-byte effect block and the 20-byte format block, field by field.
void PackBatchEffectBlock(const BatchJob& job, uint8_t out[kBatchEffectBlockBytes]);
void UnpackBatchEffectBlock(const uint8_t in[kBatchEffectBlockBytes], BatchJob* job);
void PackBatchFormatBlock(const BatchJob& job, uint8_t out[kBatchFormatBlockBytes]);
void UnpackBatchFormatBlock(const uint8_t in[kBatchFormatBlockBytes], BatchJob* job);

// Preset files at a full path (Windows form). Writing: false when the file cannot be
// written (the previous file stays). Reading: 1 done, 0 the file cannot be opened
// (nothing happens), -1 a wrong header ("Wrong File Format..." shown, the job unchanged).
bool WriteBatchEffectPreset(const std::string& path, const BatchJob& job);
int ReadBatchEffectPreset(const std::string& path, BatchJob* job);
bool WriteBatchFormatPreset(const std::string& path, const BatchJob& job);
int ReadBatchFormatPreset(const std::string& path, BatchJob* job);
// The preset names (without extension) of a kind (".bte" or ".btf") in the batch folder.
std::vector<std::string> ListBatchPresets(const char* extension);

// Settings of new jobs and of the export page.
void WriteBatchExportSettings(const BatchJob& job);
std::string BatchSetting(const char* section, const char* key, const char* def);
void WriteBatchSetting(const char* section, const char* key, const std::string& value);

// AIFF files brought in as hard-disk wave projects and wave projects written out as
// AIFF (24-bit integers) or AIFC (32-bit float). The file access and header parsing
// are our own (Aiff.h); formats that the direct import does not take go through the
// conversion route, which decodes them with CAIFFReader into a WAV file.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"

// The import options of a drop or command-line batch.
constexpr uint32_t AIFF_IMPORT_OVERWRITE = 0x80, AIFF_IMPORT_ONE_FOLDER = 0x100, AIFF_IMPORT_FOLDER_CHOSEN = 0x200;
struct AiffImportOptions {
    uint32_t flags = 0;
    std::string folder;  // the folder chosen for the batch
};

// 1 when the file's AIFF/AIFC header parses.
int CanImportWithQuickTime(const char* path);
// Whether the AIFF/AIFC file holds fewer whole frames of sound data than its header
// states (a file cut short); the frames present and stated.
bool AiffFileIsCut(const char* path, int64_t* present, int64_t* stated);
ProjektInfo* ImportAiffFile(ProjektInfo* context, const char* path, AiffImportOptions* options = nullptr);
// Decodes the source into the WAV file `target` and opens that; none when the format
// cannot be read (a message says so).
ProjektInfo* ImportAiffByConversion(ProjektInfo* context, const char* path, const std::string& target);
// bits 24 (AIFF) or 32 (AIFC float); 0 on failure, 1 when written or cancelled.
int ExportProjectAsAiff(ProjektInfo* pi, int32_t bits, const char* name);
// Writes the project as AIFF with 3 bytes or AIFC "fl32" with 4 bytes per sample.
int WriteAiffThroughQuickTime(const char* path, ProjektInfo* pi, int32_t bytesPerSample);

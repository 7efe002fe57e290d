// WAV writing: a wave project written out as a RIFF WAVE file in its own layout
// (8-bit, 16-bit, 32-bit float; one or two channels, one or two tracks), the export
// of float projects at 16, 20 or 24 bits with the private "Afra" chunk, and the save
// of a wave project under its project-file name.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"
#include "storage/FileIdentify.h"

int WriteWavFile(const char* path, ProjektInfo* pi);
int WriteWaveProjektAsWav(ProjektInfo* pi, MmioHandle h, const char* path);
// Writes the data in a layout code (17, 11, 19 one track; 16, 10, 18 two tracks).
int WriteProjektData(ProjektInfo* pi, MmioHandle h, FileTypeCode code, const char* path);
// The layout code of a project's data, 0 when it has none.
FileTypeCode WaveLayoutCode(ProjektInfo* pi);

int ExportFloatAs(ProjektInfo* pi, int32_t bits, const char* name);
int WriteFloatAsWav(const char* path, ProjektInfo* pi, int32_t channels, int32_t bits);
int WriteFloatWave(ProjektInfo* pi, MmioHandle h, const char* path, int32_t channels, int32_t bits);
int ConvertFloatToPcm(ProjektInfo* pi, MmioHandle h, int32_t bits, int32_t bytesPerValue, int32_t channels, const char* path);
void ScaleFloats(float* values, float factor, int64_t count);
int SaveWaveProjekt(ProjektInfo* pi);

// Whether the sample files of a wave project can be changed in place: 0 when they
// can, else the errno that refuses it, with the file's name in *file. A file that
// carries no write permission bit is read-only for every user (EACCES), as a file
// with the read-only attribute is.
int WaveFilesWriteError(ProjektInfo* pi, std::string* file);
// Whether a new file can be made where `path` names one: 0, or the errno (a folder
// without any write permission bit is read-only, EACCES).
int NewFileWriteError(const std::string& path);
// "Can't write the file\n<file>\n<reason>." for an errno.
std::string WriteErrorText(const std::string& file, int error);

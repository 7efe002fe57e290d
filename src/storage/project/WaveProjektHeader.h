// Reading the header record ("SHDP") of a hard-disk wave-project file without
// loading the project, and loading a wave project from its header file.
#pragma once

#include "storage/AudioFileHooks.h"

namespace plat::os {
class MmioFile;
}

// Channels, sample flags, rate, bits and the stored data-file name of the file's
// "SHDP" record; 0 when the file cannot be read or holds none. The file is only read.
int ReadWaveProjektHeader(const char* path, WaveProjektHeaderInfo* info);

// Loads the wave project whose header file (RIFF "SHDP" or "SRAP") is at path; null
// when the file is of another kind or cannot be loaded. The file is only read.
struct ProjektInfo;
ProjektInfo* LoadWaveProjektFile(const char* path);
// The same over the file's open handle (read from its start; its position is not kept).
ProjektInfo* LoadWaveProjektFrom(const char* path, plat::os::MmioFile* h);

// Reading the header record ("SHDP") of a hard-disk wave-project file without
// loading the project.
#pragma once

#include "storage/AudioFileHooks.h"

// Channels, sample flags, rate, bits and the stored data-file name of the file's
// "SHDP" record; 0 when the file cannot be read or holds none. The file is only read.
int ReadWaveProjektHeader(const char* path, WaveProjektHeaderInfo* info);

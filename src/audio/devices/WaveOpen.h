// A small opener of WAV files as hard-disk wave projects, for playing a file
// until the full open and import of audio files exists: PCM of 8, 16 or 24
// bits and 32-bit float, one or two channels; the file is opened read-only
// (24-bit data through the storage's read-only PCM reader, as floats).
#pragma once

#include <string>

#include "engine/Records.h"

// The project, or none after a message naming the file and the problem. A file cut
// short opens with the frames it holds, after a message that says so (and *cut set).
ProjektInfo* OpenWaveAsProjekt(const std::string& windowsPath, bool* cut = nullptr);

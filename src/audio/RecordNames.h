// The record file name of a track: the project path's folder and name with the track
// number, and the extension of the record destination.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"

// out = the path's folder + its name + the index as two digits ("M" after it for a
// mono track unless `stereo` is set or the project's first track is stereo) + ".HDP"
// with kind flag 0x2 (file on disk), else ".RAP". Nothing without a project.
void BuildRecordFileName(ProjektInfo* pi, const std::string& path, std::string* out, int32_t index, uint32_t flags,
                         int stereo);

// Sample format conversion: one track's values into another width or resolution,
// a whole wave project in place (same element width) or into a new project.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"

struct ConversionRecord {
    int32_t targetBits = 16;
    int32_t sourceBits = 16;
    int32_t targetWidth = 2;  // element bytes after: 1, 2 or 4
    int32_t sourceWidth = 2;
    std::string fileName;  // optional name and folder of the new project file
    std::string folder;
};

// Converts n values of S from a into T from b (S may be T: in place), then T's
// coarse peaks.
void ConvertTrack(SampleInfo* source, SampleInfo* target, int64_t sourceStart, int64_t targetStart, int64_t count,
                  const ConversionRecord* record, int32_t track, int32_t tracks);
// The converted project: the same one in place, a new one otherwise (named after the
// old with "_flt" or "_<bits>b", asked for in the file dialog); none when cancelled,
// refused or aborted (the new project is then closed and its files deleted).
ProjektInfo* ConvertProjectFormat(ProjektInfo* pi, const ConversionRecord* record, int32_t show);
// The element width of a resolution.
int32_t ElementWidthOfBits(int32_t bits);

// The caption of a project window (name, format, length, size, modified mark) and
// the feeding of the time displays from the range.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"

// The caption text as UpdateProjectCaption builds it ("" for a project without tracks).
std::string BuildProjectCaption(ProjektInfo* pi);
void UpdateProjectCaption(ProjektInfo* pi);
// Splits a path into folder (with its separator) and name with extension.
void SplitDirAndFileName(const std::string& path, std::string* folder, std::string* name);

int32_t UpdateRangeStatus(ProjektInfo* pi, int viaDisplays, int noCacheFollow, int videoFlag);

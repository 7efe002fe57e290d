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

// The three time-display fields (0 start or cursor, 1 length, 2 end).
struct TimeDisplayHooks {
    void (*showPositionInTimeDisplays)(ProjektInfo* pi, int32_t field, int32_t position) = nullptr;
    void (*showTransportTime)(ProjektInfo* pi, int32_t field, int32_t position) = nullptr;
    bool (*isPlaying)() = nullptr;
    // The window title setter of a project window (frame window, text).
    void (*setWindowTitle)(void* frame, const std::string& text) = nullptr;
    std::string (*getWindowTitle)(void* frame) = nullptr;
};
TimeDisplayHooks& GetTimeDisplayHooks();
int32_t UpdateRangeStatus(ProjektInfo* pi, int viaDisplays, int noCacheFollow, int videoFlag);

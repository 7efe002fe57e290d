// What the reverb dialogs ask of the application above them: the offline
// effect preview of a project's marked range.
#pragma once

#include <cstdint>

struct ProjektInfo;

struct ReverbDialogHooks {
    // Processes the start of the marked range of `pi` with effect `type` into the
    // preview project and plays it (a running preview is stopped instead).
    int (*previewOfflineEffect)(ProjektInfo* pi, int32_t type) = nullptr;
    // Plays the last preview again (stops it when it plays).
    int (*playPreviewProject)() = nullptr;
};
ReverbDialogHooks& GetReverbDialogHooks();

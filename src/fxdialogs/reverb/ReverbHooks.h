// What the reverb dialogs ask of the application above them: the offline
// effect preview of a project's marked range.
#pragma once

#include <cstdint>

struct ProjektInfo;
struct SurroundSetup;

struct ReverbDialogHooks {
    // Processes the start of the marked range of `pi` with effect `type` into the
    // preview project and plays it (a running preview is stopped instead).
    int (*previewOfflineEffect)(ProjektInfo* pi, int32_t type) = nullptr;
    // Plays the last preview again (stops it when it plays).
    int (*playPreviewProject)() = nullptr;
    // A new surround project with a window whose track c plays to speaker channel c
    // (one track a channel, the speakers' names), for the room simulator's preview of
    // its channel groups. Empty: no preview project (the groups are not previewed).
    ProjektInfo* (*createSurroundPreviewProject)(const SurroundSetup* speakers, int32_t channels) = nullptr;
};
ReverbDialogHooks& GetReverbDialogHooks();

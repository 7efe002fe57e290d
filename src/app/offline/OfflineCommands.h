// The destructive processing commands of the project window's menus and the one
// entry of the offline effects: the window to process, the refusals, the effect's
// dialog, and the hand-over to the sample processing.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// The guard a destructive command places around its work: input monitoring of a
// virtual project (when monitoring of virtual projects is on) stops while the work
// runs and starts again on every way out, provided the project is still open.
class RestartInputMonitoringOnExit {
public:
    explicit RestartInputMonitoringOnExit(ProjektInfo* pi);
    ~RestartInputMonitoringOnExit();
    RestartInputMonitoringOnExit(const RestartInputMonitoringOnExit&) = delete;
    RestartInputMonitoringOnExit& operator=(const RestartInputMonitoringOnExit&) = delete;

private:
    ProjektInfo* pi_;
    bool stopped_;
};

// While an effect's editor previews an object: on sets the preview-mute flag of
// every object on every track but the object's own; off clears it on every object.
void MuteOtherTracksForPreview(ProjektInfo* vip, PlayListEntry* object, int on);

// Runs the offline effect `type` (with an effect kind for type 200) on the marked
// range of a wave project or on an object of a virtual project. noDialog repeats
// it with the settings already held. Nonzero when processed.
int ApplyOfflineEffect(ProjektInfo* pi, int32_t type, int32_t noDialog, int32_t kind, int32_t ignored,
                       PlayListEntry* object);
// The document command of a destructive operation (reverse, fade, invert, amplitude,
// differentiate, filter, halve, double, bit depth, stereo split); false for a
// command that is not one of them.
bool RunProcessingCommand(ProjektInfo* pi, uint32_t id);
// The processing takes the settings file's values.
void LoadOfflineSettings();

// The offline preview: a processed copy of the start of the range (at most the
// preview time) in the preview project, played; while playback runs it stops it
// instead. Nonzero when the preview plays.
int PreviewOfflineEffect(ProjektInfo* pi, int32_t type, void* effect);
// The preview project made for [start, end) of a wave project (with its data when
// asked); none for the preview project itself.
ProjektInfo* MakePreviewCopy(ProjektInfo* pi, int copy, int32_t start, int32_t end);
// Plays the existing preview project again, or stops playback.
int PlayPreviewProject();

// 16 bits (toFloat 0) or 32-bit float (1): a new project next to the old one.
ProjektInfo* ConvertToSixteenOrFloat(ProjektInfo* pi, int32_t toFloat, const char* name, const char* folder,
                                     int32_t show);

// Start-up: the hooks the processing provides and the offline effect slots; exit
// releases the effect instances.
void InstallOfflineProcessingHooks();
void StopOfflineProcessing();

// Real-time effects applied offline (effect type 200): the kind's slot instance
// is edited in its own editor while the object (or a wave project's one-track
// view) plays through it, then the window is processed through the instance.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// Runs the editor of the instance of effect kind `kind` for the window's project
// *project (a wave project comes back from its view as the record now shown, which
// *project then holds). 1 when the caller should go on to processing (*instance the
// slot's instance), 0 when the command ends (cancelled, nothing to edit, no instance).
int RunRealtimeEffectOffline(ProjektInfo** project, int32_t kind, int32_t noDialog, PlayListEntry* object,
                             void** instance);
// 1 while a real-time effect instance is set into an object of a plain virtual
// project for its editor.
extern int32_t OfflinePreviewFlag;
// The object play flag (ple_Flags3) that marks an object playing through the
// resample and time-stretch instance (kind 25) while its editor runs.
constexpr uint32_t kObj3TempoPitch = 0x4000000;
// Processes [start, start + length) of every track of `target` through the instance
// (its latency compensated): the offline processing of type 200. Nonzero on success.
int ProcessThroughEffectInstance(ProjektInfo* target, ProjektInfo* source, void* instance, int32_t type, int32_t start,
                                 int32_t length, double factor, int32_t run);

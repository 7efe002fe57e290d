// The offline room simulation (offline effect type 30): the room simulator's
// editor run on the offline instance of the effect, and the window convolved with
// that effect's shaped impulse response at the project's rate and mixed with its
// dry, wet and output levels and pre-delay. The offline run works at the full
// sample rate and leaves the damping shelves and the filter curve out.
#pragma once

#include <cstdint>

#include "engine/Records.h"

class CAudioEffect;

constexpr int32_t kRoomSimOfflineType = 30;

// The room effect of the offline instance of type 30, made when `create`.
CAudioEffect* RoomSimOfflineEffect(bool create);
// The editor on the offline instance in the destructive context; nonzero on OK.
int RunRoomSimOfflineDialog(ProjektInfo* pi, ProjektInfo* wave, int32_t start, int32_t end);
// Processes [start, start + length) of `target` (from 0 in a preview copy): every
// channel convolved with the response's channel of the same number (the last for
// further channels, the first with "Convert I.R. to Mono"), the tail cut at the
// window's end. Nonzero on success.
int ProcessRoomSimulationOffline(ProjektInfo* target, ProjektInfo* source, void* effect, int32_t type, int32_t start,
                                 int32_t length, double factor, int32_t run);
// Start-up: registers type 30.
void InstallRoomSimulationOffline();

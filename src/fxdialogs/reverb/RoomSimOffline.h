// The offline room simulation (offline effect type 30): the room simulator's
// dialog (template 1560) chooses an open wave project as impulse response, and the
// window is convolved with it and mixed by the dialog's "Reverb dB" and
// "Original %". The room effect of the offline instance (the editor that
// "Room Simulator..." opens) is found here too.
#pragma once

#include <cstdint>

#include "engine/Records.h"

class CAudioEffect;

constexpr int32_t kRoomSimOfflineType = 30;

// The room effect of the offline instance of type 30, made when `create`.
CAudioEffect* RoomSimOfflineEffect(bool create);
// The dialog for the document; nonzero when it handed over a response.
int RunRoomSimOfflineDialog(ProjektInfo* pi, ProjektInfo* wave, int32_t start, int32_t end);
// Processes [start, start + length) of `target` (from 0 in a preview copy): every
// channel convolved with the response's channel of the same number (the last for
// further channels), the tail cut at the window's end: y = (1 - o) g (x * h) + o x,
// g from "Reverb dB", o from "Original %". Nonzero on success.
int ProcessRoomSimulationOffline(ProjektInfo* target, ProjektInfo* source, void* effect, int32_t type, int32_t start,
                                 int32_t length, double factor, int32_t run);
// Start-up: registers type 30.
void InstallRoomSimulationOffline();

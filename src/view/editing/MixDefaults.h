// Defaults of the mix channels and buses of a project: equalizer bands, finding
// buses, copying a track's settings, and the active project of mixer and engine.
#pragma once

#include <cstdint>

#include "engine/Records.h"

struct EqBand {
    int32_t gain = 0;
    float frequency = 0.0f;
    float width = 1.0f;
    int32_t type = 0;
};
// Default bands 100, 1000, 10000 Hz, every further one 5000 Hz; the number set.
int32_t InitEqBands(EqBand* bands, int32_t count);
// 0 or 0xFFFF: the master bus; else the list entry at that position (none out of
// range). GetProjectBus of the audio layer finds a bus by its number instead.
BusRecord* GetProjectBusAt(ProjektInfo* pi, int32_t index);
BusRecord* FindProjectBusById(ProjektInfo* pi, int32_t id);
// flags exactly 0x800000: volume, pan and the second gain only; otherwise the whole
// channel block (the target keeps its own effect chain and sends).
void CopyTrackSettings(ProjektInfo* pi, int32_t target, int32_t source, uint32_t flags);
// Makes the project the active one of mixer and engine.
void ActivateProject(ProjektInfo* pi);

// The project tempo and time signature as the Transport Console and the tempo and
// measure menus change them: a new tempo may rescale every audio object, curve,
// marker and range of the project to keep them on the same beats.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// The tempo presets of the tempo menu (BPM) and the time signatures of the measure menu.
extern const int32_t kProjectTempoPresets[16];
extern const int32_t kProjectMeterPresets[6][2];

// Over the audio objects of the project: 0 when none has a tempo-pitch effect; else 1,
// or 2 when one plays at a tempo factor away from 1. smallest/largest get the extreme
// factors (starting at 2.0 and 0.5).
int GetObjectTempoRange(ProjektInfo* pi, float* smallest, float* largest);
// Rescales the project from its tempo to `tempo` (times `factor` when above 0):
// objects move and stretch, curve points, markers and ranges move; tempo markers
// take the new tempo. The object `skip` is left alone. False without a project or
// for a tempo (or product) of 0 or below.
// With a factor the project's previous factor (kept from the last such adaption)
// first scales its old tempo, and the new factor is kept.
bool AdaptProjectToTempo(ProjektInfo* pi, double tempo, double factor, PlayListEntry* skip);
// The speed factor of the last adaption with a factor (0 none), kept in the project.
double GetProjectSpeedFactor(const ProjektInfo* pi);
// Sets the project tempo. When audio objects carry tempo-pitch effects the user is
// asked whether they follow (not when `object` is given: then they do, except it).
// A tempo of 0 or below is refused with a message. Returns 1 when the tempo changed.
int SetProjectTempo(ProjektInfo* pi, double tempo, PlayListEntry* object);
// The tempo menu's preset i (0..15) and the measure menu's signature i (0..5).
void SetProjectTempoPreset(ProjektInfo* pi, int32_t i);
void SetProjectMeterPreset(ProjektInfo* pi, int32_t i);
// Sets the time signature (parts below 1 become 4) and refreshes what shows it.
void SetProjectMeter(ProjektInfo* pi, int32_t numerator, int32_t denominator);

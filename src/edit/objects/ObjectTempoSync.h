// Object tempo factor and pitch automation, and whether an object is heard at
// the play position right now (the object editor's LED).
#pragma once

#include <cstdint>

#include "engine/Records.h"

// What the time-stretch engine provides; each may be left empty.
struct ObjectTempoHooks {
    // The tempo factor saved in the object's time-stretch effect. False when the
    // object has no time-stretch effect. Empty: no object has one.
    bool (*getSavedTempoFactor)(PlayListEntry* o, float* factor) = nullptr;
    // Saves a tempo factor into the object's time-stretch effect. Empty: nothing.
    void (*setSavedTempoFactor)(PlayListEntry* o, float factor) = nullptr;
    // The object's current tempo factor. Empty: 1.
    double (*getObjectTempoFactor)(PlayListEntry* o) = nullptr;
};
ObjectTempoHooks& GetObjectTempoHooks();

// The object's pitch curve (curve id 4).
constexpr int32_t kPitchCurveId = 4;

// Time-weighted mean of an object curve over [from, to) of its positions, values
// limited to lo..hi; the value before the first point is the first value, after
// the last point the last value. 0 without points or with an empty span.
double GetCurveMean(const RubberBand* curve, int32_t from, int32_t to, float lo, float hi);

// Follows a switch of pitch automation: switched off (or unchanged without the other
// option) restores the saved tempo factor; switched on (or unchanged with the other
// option) saves the current factor and derives 2^(mean/12), limited to 0.25..4, from
// the pitch curve. True when the object's tempo factor changed.
bool SyncObjectTempoFactor(PlayListEntry* object, uint8_t wasOn, uint8_t isOn, uint8_t wasOther, uint8_t isOther);

// True while playback of this project runs and the play position is inside the
// object (before the next object's fade-in ends), the object is neither marked nor
// muted and its track is not silent.
bool IsObjectAudibleNow(PlayListEntry* object, ProjektInfo* project, int32_t trackIndex);

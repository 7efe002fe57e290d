// AudioEffectPreset: a named set of parameter values that an effect's constructor
// adds to its preset list.
#pragma once

#include <cstdint>

struct AudioEffectPreset {
    char name[65];        // up to 64 characters; a longer name is cut to 61 and "..."
    float* values;        // count values, one block
    int32_t* parameterIds;  // count ids, one per value
    int32_t count;
};

// A new record; without values and ids for a count of 0 or less; null when memory
// runs out.
AudioEffectPreset* NewAudioEffectPreset(const char* name, const float* values, const int32_t* ids, int32_t count);
void FreeAudioEffectPreset(AudioEffectPreset* p);

// The loader of the localised preset names; tests may replace it (nullptr restores
// the string table).
using PresetTextLoader = const char* (*)(int id);
void SetPresetTextLoader(PresetTextLoader fn);

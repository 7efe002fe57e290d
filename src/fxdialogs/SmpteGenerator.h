// The SMPTE generator command (33636): its dialog (template 364) and the new mono
// 16-bit hard-disk wave project it fills with longitudinal time code, placed into
// a virtual project as a new object when the command comes from one.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// The settings, kept for the whole run.
struct SmpteGeneratorSettings {
    float length = 44100.0f * 600.0f;  // sample frames
    int32_t frameRateCode = 25;        // 24, 25, 28 (29.97), 29 (29.97 drop), 30, 31 (30 drop)
    int32_t hours = 0, minutes = 0, seconds = 0, frames = 0;
    int32_t sampleRate = 44100;
};
SmpteGeneratorSettings& GetSmpteGeneratorSettings();
// The next opening sets the defaults again.
void ResetSmpteGeneratorSettings();

// The handler of the command in a document of `project`.
void RunSmpteGenerator(ProjektInfo* project);

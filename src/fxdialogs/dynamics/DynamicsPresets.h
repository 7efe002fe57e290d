// The preset files of the compressor (".dyn", section "Dynamics"), distortion
// (".dis", section "Dynamics") and declipping (".dcl", section "Declipping")
// dialogs: reading with defaults for missing keys and the dialogs' limits for
// values out of range, writing key by key, and the list test of ".dyn" files.
#pragma once

#include <cstdint>
#include <string>

#include "DSP/dynamics/Compr.h"

struct DeclipParameterSet {
    int32_t Samples = 3;
    float dB = -0.1f;
    int32_t Smooth = 1;
    int32_t Flags = 1;
};

// The mode a ".dyn" file's "Type" gives (6 reads as 4), or 0 outside 1..7.
int32_t DynamicsModeFromType(int32_t type);
// Reads a ".dyn" file into the settings (Type, Threshold, Ratio, Attack, Release,
// Gain, Gate), each limited to the dialog's range; a missing file gives the defaults.
void ReadDynamicsPreset(const std::string& path, DynamicsPreviewSettings* s);
bool WriteDynamicsPreset(const std::string& path, const DynamicsPreviewSettings& s);
// True when the first 29 bytes of the file hold "[Dynamics".
bool IsDynamicsPresetFile(const std::string& path);
// ".dis": level (-100..100) and threshold (-100..0).
void ReadDistortionPreset(const std::string& path, int32_t* level, int32_t* threshold);
bool WriteDistortionPreset(const std::string& path, int32_t level, int32_t threshold);
// ".dcl": the four declipping values, with their checks.
void ReadDeclipPreset(const std::string& path, DeclipParameterSet* p);
bool WriteDeclipPreset(const std::string& path, const DeclipParameterSet& p);
// The dialogs' limits of the declipping values (as the edits check them).
int32_t CheckDeclipSamples(int32_t v);  // 0..30, else 2
float CheckDeclipDb(float v);           // -100..100, else -0.1
int32_t CheckDeclipSmooth(int32_t v);   // below 1 or above 18: 1

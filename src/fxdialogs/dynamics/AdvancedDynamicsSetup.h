// The advanced dynamics effect's modes and its setup files (".dy2", section
// "Dynamics"), read and written by parameter name; older ".dyn" setups of the
// dynamics dialogs are read as well.
#pragma once

#include <cstdint>
#include <string>

struct DSPA_ParamLink;

// The mode combo's five entries and the mode each selects (index 0..4).
constexpr int32_t kAdvancedModeOfEntry[5] = {1, 7, 2, 4, 5};
// The combo entry that shows a mode: -1 for mode 6 and unknown modes (nothing
// selected); mode 3 ("Limiter", no entry of its own) shows the last entry.
int32_t AdvancedModeEntry(int32_t typ);
// Writes the values a mode sets (other parameters unchanged); mode 6 writes nothing.
void ApplyAdvancedDynamicsMode(DSPA_ParamLink* link, int32_t typ);

// The values recorded when the editor opens; the preset list's first entry writes
// them back.
struct AdvancedDynamicsOpeningValuesRecord {
    int16_t typ = 7, threshold = -100, time_mode = 1;
    int32_t comp_mode = 3, PrevLen = 12000;
    float center = -20, ratio = 1, attack = 20, release = 50, soft = 1, limit_thres = -0.1f, comp_gain = 0,
          expan_thres = -40, expan_ratio = 1;
};
extern AdvancedDynamicsOpeningValuesRecord AdvancedDynamicsOpeningValues;
void RecordAdvancedDynamicsOpeningValues(DSPA_ParamLink* link);
void RestoreAdvancedDynamicsOpeningValues(DSPA_ParamLink* link);

// Reads a setup file into the effect: missing or unreadable values take the file's
// defaults, then every value the effect's range ("soft" missing: 1; "PrevLen"
// 0..12000; ratios 0.1..10). A file without "time_mode" is an older dynamics setup:
// true is answered so that the caller shows the adaptation message.
bool ReadAdvancedDynamicsSetup(DSPA_ParamLink* link, const std::string& localPath);
// Writes every key (Version always 8000) through one replacement of the file.
bool WriteAdvancedDynamicsSetup(DSPA_ParamLink* link, const std::string& localPath);
// Whether the first 29 bytes of a file hold "[Dynamics".
bool IsAdvancedDynamicsSetupFile(const std::string& localPath);

// The settings of the time stretch dialog that outlive one opening, their
// last-processed snapshot, the last applied factor, mode and crossfade, and the
// table of stretch algorithms (names, patch codes stored in sound files).
#pragma once

#include <cstdint>

struct StretchDialogSettingsRecord {
    float pitchSemitones = 0.0f;
    int32_t algorithm = 1;       // dialog algorithm 0..5
    int32_t smoothness = 0;
    double timeFactor = 1.0;
    double timeFactorCopy = 1.0;
    int32_t mode = 3;            // 1 resampling, 2 pitch shifting, 3 time stretching, 4 resampling at the old rate
    int32_t processingQuality = 0;
    int32_t realtimeQuality = 0;
    int32_t crossfadeMs = 900;
};
extern StretchDialogSettingsRecord StretchDialogSettings;
// The settings as they stood after the last processed preview or conversion.
extern StretchDialogSettingsRecord StretchSettingsSnapshot;
void RememberStretchSettings();
bool StretchSettingsUnchanged();
// Makes the next comparison fail (mode 900 matches no mode).
void InvalidateStretchSnapshot();

// What the last OK, Cancel or Preview applied; read by the offline processing.
extern double LastStretchFactor;
extern int32_t LastStretchMode;
extern int32_t LastStretchCrossfade;

// The tempo handed to the beat detection and its flag, "Set 1/8 marker from BPM
// and beat markers"; the flag "Switch off internal correction of cut positions".
// Written by the time stretch dialog and the patcher.
extern double StretchBeatTempo;
extern bool StretchEighthMarkers;
extern bool StretchNoCutCorrection;

// Dialog algorithms: 0 none, 1 Standard, 2 Smooth, 3 Beat Marker Slicing,
// 4 Monophonic Voice, 5 Beat Marker Stretching.
int32_t StretchPatchCode(int32_t dialogAlgorithm);
// The dialog algorithm of a patch code (-1 for code 6 and unknown codes; 0 for 0).
int32_t StretchAlgorithmOfPatchCode(int32_t code);
// Types 1..7: the name and the patch code (1 "Resample" 0, 2 "Standard" 2,
// 3 "Smooth" 3, 4 "Beat Marker Slicing" 1, 5 "Beat Marker Stretching" 5,
// 6 "Monophonic Voice" 4, 7 "Multiband Beat Marker Stretching" 6); other types
// give null and code 0.
const char* GetStretchAlgorithmName(int32_t type, int32_t* code);
// False only with automation on for the beat-marker stretching codes 5 and 6.
bool IsStretchAlgorithmSelectable(bool automation, int32_t code);

// How an object's time stretch and pitch shift run: the stretch algorithm chosen
// from its tempo, pitch and mode bits, the table of algorithms shown in dialogs,
// and the one operation that changes an object's stretch ratio.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// What the effect framework and the time-stretch engine provide; each may be left
// empty (the comment says what happens then).
struct StretchModeHooks {
    // The object's pitch (semitones) and formant value. Empty: 0 and 0.
    void (*getObjectPitchFormant)(PlayListEntry* o, float* pitch, float* formant) = nullptr;
    // Sets the algorithm of the object's tempo-pitch effect (0: none). Empty: nothing.
    void (*setObjectStretchAlgorithm)(PlayListEntry* o, int32_t algorithm, int mode) = nullptr;
    // Tempo-pitch options of the object (4 elastic audio, 16 grain mode). Empty: off.
    int (*testObjectTempoPitchFlag)(PlayListEntry* o, uint32_t flag) = nullptr;
    void (*setObjectTempoPitchFlag)(PlayListEntry* o, uint32_t flag, int on) = nullptr;
    // Sets the object's pitch in semitones. Empty: nothing.
    void (*setObjectPitchFactor)(PlayListEntry* o, float semitones, int option) = nullptr;
    // Resets the running tempo-pitch effects of the object's effect chain. Empty: nothing.
    void (*resetObjectTempoPitchEffects)(PlayListEntry* o) = nullptr;
    // Hands the global run state's stretch mode to the stretch engine. Empty: nothing.
    void (*setEngineStretchMode)(int32_t mode) = nullptr;
    // Whether playback runs. Empty: no.
    int (*isPlaying)() = nullptr;
    // Shows the handle tooltip of the object again. Empty: nothing.
    void (*showHandleTooltip)(ProjektInfo* pi, PlayListEntry* o) = nullptr;
};
StretchModeHooks& GetStretchModeHooks();

// Object mode bits (second object flag word).
constexpr uint32_t kStretchBitSlicing = 0x10, kStretchBitResample = 0x20, kStretchBitGrain = 0x80,
                   kStretchBitVoice = 0x10000, kStretchBitBeatStretch = 0x20000, kStretchBitSmooth = 0x200000,
                   kStretchBitMultiband = 0x1000000, kObjectFrozenBit = 0x4000000;

// The algorithm table: resample flag, list index and extra flag of an algorithm
// value; false when the value is not in the table.
bool GetStretchAlgorithmEntry(int32_t algorithm, int* resample, int* listIndex, int* extra);
// With resample 1 the algorithm of the resample row with that extra flag, otherwise
// the algorithm at that list index; 0 when none.
int32_t FindStretchAlgorithm(int resample, int listIndex, int extra);
uint32_t StretchModeToObjectBits(int32_t algorithm);
int32_t GetObjectStretchMode(PlayListEntry* o);
void SyncObjectStretchBits(PlayListEntry* o);

// Chooses the algorithm of the object's tempo-pitch effect from its settings.
void SelectObjectStretchMode(PlayListEntry* o, ProjektInfo* project);
void PrepareObjectStretchModes(ProjektInfo* project);
void ResetObjectStretchStates(ProjektInfo* project);
void NudgeSelectedObjectsPitch(ProjektInfo* project, float delta);

// The ratio limits of an object: 0.1 .. 10 in resample mode, else 0.25 .. 4.
void GetStretchRatioLimits(const PlayListEntry* o, float* low, float* high);
float ClampStretchRatio(const PlayListEntry* o, float ratio);

// Changes the object's stretch ratio keeping its fades. flags: 0x1 refit the ratio,
// 0x2 passed on to the end trim, 0x4 stretch the selected objects as a group, 0x10
// ripple (markers and following objects move). 0 when the object's extra record
// cannot be made.
int SetObjectStretch(ProjektInfo* project, PlayListEntry* object, float ratio, int flags);
// One object's step of SetObjectStretch: d is the length change.
void StretchOneObject(ProjektInfo* project, PlayListEntry* object, int32_t d, int flags);

// The time stretch dialog's lasting settings, their snapshot and the algorithm table.
#include "DSP/stretch/StretchSettings.h"

#include "platform/res/Strings.h"

// Keeps the time stretch settings as globals and translates between the numberings of the stretch
// algorithms. The dialog's record is copied into a snapshot, and a later field-by-field comparison
// tells whether anything has changed since that copy. The lookups below are stateless and work
// from constant tables.
StretchDialogSettingsRecord StretchDialogSettings;
// Mode 0 and the zero factors differ from the record's defaults (mode 3, factor 1.0), so a
// comparison before the first copy reports a change.
StretchDialogSettingsRecord StretchSettingsSnapshot{0.0f, 0, 0, 0.0, 0.0, 0, 0, 0, 0};
double LastStretchFactor = 1.0;
int32_t LastStretchMode = 3;
int32_t LastStretchCrossfade = 900;
double StretchBeatTempo = 0.0;
bool StretchEighthMarkers = false;
bool StretchNoCutCorrection = false;

void RememberStretchSettings() { StretchSettingsSnapshot = StretchDialogSettings; }

// Factors and pitch are compared exactly, so even the smallest difference counts as a change.
bool StretchSettingsUnchanged() {
    const StretchDialogSettingsRecord& a = StretchDialogSettings;
    const StretchDialogSettingsRecord& b = StretchSettingsSnapshot;
    return a.algorithm == b.algorithm && a.smoothness == b.smoothness && a.timeFactor == b.timeFactor &&
           a.timeFactorCopy == b.timeFactorCopy && a.processingQuality == b.processingQuality &&
           a.crossfadeMs == b.crossfadeMs && a.pitchSemitones == b.pitchSemitones && a.mode == b.mode;
}

// The other fields stay; the next RememberStretchSettings overwrites the 900.
void InvalidateStretchSnapshot() { StretchSettingsSnapshot.mode = 900; }

int32_t StretchPatchCode(int32_t a) {
    static constexpr int32_t kCodes[] = {0, 2, 3, 1, 4, 5};
    return a >= 0 && a <= 5 ? kCodes[a] : 0;
}

// Inverse of StretchPatchCode for 0..5, so both tables must change together: algorithm 1 gives
// code 2, and code 2 gives 1 again.
int32_t StretchAlgorithmOfPatchCode(int32_t code) {
    static constexpr int32_t kAlgorithms[] = {0, 3, 1, 2, 4, 5};
    return code >= 0 && code <= 5 ? kAlgorithms[code] : -1;
}

const char* GetStretchAlgorithmName(int32_t type, int32_t* code) {
    struct Entry {
        int32_t stringId, code;
        const char* fallback;
    };
    static constexpr Entry kTypes[] = {{61227, 0, "Resample"},
                                       {61228, 2, "Standard"},
                                       {61230, 3, "Smooth"},
                                       {61229, 1, "Beat Marker Slicing"},
                                       {61231, 5, "Beat Marker Stretching"},
                                       {61233, 4, "Monophonic Voice"},
                                       {61232, 6, "Multiband Beat Marker Stretching"}};
    if (type < 1 || type > 7) {
        if (code) *code = 0;
        return nullptr;
    }
    // Types count from 1, so type 4 reads entry 3, code 1.
    const Entry& e = kTypes[type - 1];
    if (code) *code = e.code;
    const char* s = plat::res::FindString(e.stringId);
    return s ? s : e.fallback;
}

bool IsStretchAlgorithmSelectable(bool automation, int32_t code) { return !(automation && (code == 5 || code == 6)); }

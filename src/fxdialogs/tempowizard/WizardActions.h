// What the tempo wizard does with its result: the bar and quarter grid markers
// written into the wave project, the cutting of the analysed object into one
// object per bar, the bar, quarter and tempo markers of the arrangement, the
// tempo fit of object and arrangement, and the closing steps of a run.
#pragma once

#include <cstdint>

struct ProjektInfo;
struct PlayListEntry;

// Services of the application the actions use; each may be left empty.
struct TempoWizardAppHooks {
    // Saves the wave project when it was modified.
    int (*saveWaveIfModified)(ProjektInfo* wave) = nullptr;
    // Redraws the arrangement's view (and its window).
    void (*redrawProject)(ProjektInfo* pi) = nullptr;
    // The wait window with a text while an action runs.
    void (*showWait)(const char* text) = nullptr;
    void (*closeWait)() = nullptr;
    // Repaints the main window and the mixer project's view after a run.
    void (*repaintAfterRun)() = nullptr;
    // The program's help (the wizard's Help button).
    void (*openHelp)() = nullptr;
};
TempoWizardAppHooks& GetTempoWizardAppHooks();

// The first selected object whose source is audio (tracks in order), and the
// audio object just before it on its track.
PlayListEntry* FirstSelectedAudioObject(ProjektInfo* pi);
PlayListEntry* AudioObjectBeforeSelected(ProjektInfo* pi);

void ConfirmWizardActions(bool* keepOpen, bool* ok);
bool SaveTempoAndBeats(ProjektInfo* wave);
int32_t WriteBeatMarkers(ProjektInfo* wave);
int32_t CollectTrackedBeats(ProjektInfo* wave, bool withKinds);
bool ApplyWizardActions(PlayListEntry* object, ProjektInfo* arrangement);
bool CreateRemixObjects(ProjektInfo* wave, ProjektInfo* arrangement, PlayListEntry* object, bool colourize);
bool CreateGridMarkers(ProjektInfo* arrangement, PlayListEntry* object);
bool CreateTempoMarkers(PlayListEntry* object, ProjektInfo* arrangement);
bool ApplyObjectTempoToArrangement(PlayListEntry* object, ProjektInfo* arrangement);
bool FitObjectToArrangementTempo(PlayListEntry* object, ProjektInfo* arrangement);
// The three fits: the object's tempo factor by stretching or by resampling, then
// the object on the arrangement's grid; or the object cut at its beats and the
// pieces placed on the arrangement's bars, bounced into one object named "... Q".
bool StretchObjectToArrangement(PlayListEntry* object, ProjektInfo* arrangement);
bool ResampleObjectToArrangement(PlayListEntry* object, ProjektInfo* arrangement);
bool QuantizeObjectToArrangement(PlayListEntry* object, ProjektInfo* arrangement);

// A piece the wizard stretched: its effect chain replaces the algorithm 0 just
// set by the source's default stretch algorithm (as playback would at its start)
// and a chain that is playing restarts with it; its stretch-mode bits then follow
// the chain's algorithm, so object editor and playback agree on the mode.
void RefreshObjectEffectChain(PlayListEntry* o);
void UpdateObjectStretchFlags(PlayListEntry* o);

bool CollectGridPositions(ProjektInfo* wave, bool quarters, bool skipBars);
int32_t FirstGridPosition(ProjektInfo* wave, bool quarters);
int32_t FindGridOffset(ProjektInfo* wave, ProjektInfo* arrangement, int32_t pos, double tempo, int32_t* gridPosition,
                       double* barLength);
void ShiftObject(ProjektInfo* arrangement, PlayListEntry* object, int32_t delta, bool extend);
void AdvanceOnBarGrid(ProjektInfo* arrangement, double* gridPosition, int32_t delta);

// The end of a run: tempo factor, section markers, range, undo copy, repaint.
// `rangeLeft`/`rangeRight` are the wave's range before the run; `addedS`/`addedE`
// say which section markers the run made.
void FinishWizardRun(ProjektInfo* wave, ProjektInfo* arrangement, bool confirmed, int32_t rangeLeft,
                     int32_t rangeRight, bool addedS, bool addedE);

// The object's stored tempo (BPM).
float ObjectStoredTempo(const PlayListEntry* o);
void SetObjectStoredTempo(PlayListEntry* o, float tempo);
constexpr uint32_t kRemixPieceFlag = 1u << 25;

// The elastic audio editor's state and the movement of pitch data between the
// objects of its project and the pitch edit tree: loading the selected objects,
// writing changed curves back to them, the per-object algorithm and the
// coupling of pitch and tempo for resampled objects.
#pragma once

#include <cstdint>

#include "fxdialogs/elastic/PitchEditTree.h"
#include "fxdialogs/elastic/ScaleQuantization.h"

class CAudioEffect;
class PS_Freehand;

struct ElasticEditor {
    PS_Freehand* control = nullptr;
    ProjektInfo* project = nullptr;
    int32_t currentGroup = -1;
    int32_t refreshPending = 0;
    int32_t treeChanged = 0;
    int32_t directMode = 0;  // the editor shows direct mode
    float standardPitch = 440.0f;
    ScaleSetting scale;
    // The vertical range (semitones) a detection asks the window to show, low
    // and high, while `detectedViewSet` is 1.
    float detectedView[2] = {0.0f, 0.0f};
    int32_t detectedViewSet = 0;
    // The algorithm whose menu entry is checked (-1 none).
    int32_t checkedAlgorithm = -1;
    PitchEditTree& Tree();
    int32_t ActiveKind() const;
};

// The project whose objects the editor holds (none before a load).
inline ProjektInfo* GetEditorProject(const ElasticEditor& ed) { return ed.project; }

// Loading (mode 1: refresh, "OldTimeFactor" left alone).
void LoadEditorObjects(ElasticEditor& ed, ProjektInfo* pi, int32_t mode);
PitchNode* AddTrackGroup(ElasticEditor& ed, SampleInfo* track, int32_t trackIndex);
PitchNode* BuildObjectEntry(ElasticEditor& ed, PlayListEntry* o, CAudioEffect* effect, PitchNode* group, bool first);
int32_t LoadObjectCurve(ElasticEditor& ed, PitchNode* entry, PlayListEntry* o, int32_t kind);
int32_t CurvePointsToSegments(ElasticEditor& ed, PitchNode* entry, PitchNode* curve, RubberBand* source);
PitchNode* AddFlatSegment(ElasticEditor& ed, PitchNode* curve);
bool SumCurves(PitchEditTree& tree, PitchNode* a, PitchNode* result, PitchNode* b);
// A new curve of a kind under an entry, spanning the entry's extent.
PitchNode* NewCurve(PitchEditTree& tree, PitchNode* entry, int32_t kind);
void RemoveCurves(PitchEditTree& tree, PitchNode* entry, int32_t kind);
PitchNode* FirstCurveOfKind(PitchNode* entry, int32_t kind);

// Algorithms and tempo.
void SetObjectAlgorithm(ElasticEditor& ed, PlayListEntry* o, PitchNode* entry, int32_t index, bool apply);
// Checks the menu entry of an algorithm and clears the others.
void CheckAlgorithmMenu(ElasticEditor& ed, int32_t index);
// The open editor window of `ed` shows the check marks again (no window: nothing).
void ShowAlgorithmCheck(ElasticEditor& ed);
void SetObjectTempoFactorRipple(ElasticEditor& ed, PitchNode* entry, PlayListEntry* o, float factor, uint32_t flags);
void RereadObjectAlgorithm(ElasticEditor& ed, PlayListEntry* o, int32_t mode);
bool IsSelectedObjectLoaded(ElasticEditor& ed, PlayListEntry* o);

// Write-back: the handler of the control's change message (lParam: display
// curve high, flags low); 1 when it acted.
int32_t OnCurvesChanged(ElasticEditor& ed, uint32_t lParam);
void WriteCurveToObject(PitchNode* entry, PitchNode* curve, PlayListEntry* o, int32_t curveId);
void WriteDirectCurveToObject(PitchNode* entry, PlayListEntry* o);
RubberListEntry* WriteGapRun(PitchNode* stored, const ObjectTimeMap* map, RubberBand* curve, RubberListEntry* last,
                             int32_t a, int32_t b);
// The object of an entry in the editor's project.
PlayListEntry* GetEditorObject(ElasticEditor& ed, PitchNode* entry);

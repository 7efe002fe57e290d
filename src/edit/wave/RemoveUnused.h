// "Remove unused Samples": compacting wave projects to the spans their objects play
// (plus a margin on both sides), the disk space that would free, a compacted copy
// under a new name, and "Sampledata / 2" (halving the sample data and rate).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Records.h"

// What other subsystems provide; each hook may be left empty.
struct RemoveUnusedHooks {
    // Samples kept on both sides of every played span ("AddSamplesForRemoveUnused").
    // Empty: 22050.
    int32_t (*marginSamples)() = nullptr;
    // The "Remove unused Samples" dialog (it warns that there is no undo and marks
    // projects to leave out with bit 17 of pi_Flags2). 1 for OK. Empty: cancelled.
    int (*removeUnusedDialog)() = nullptr;
    // The warning before "Sampledata / 2"; 1 for OK. Empty: cancelled.
    int (*halveWarningDialog)(ProjektInfo* virtualProject) = nullptr;
    // Halves a wave project's sample data and rate. 1 on success. Empty: not done.
    int (*halveWaveData)(ProjektInfo* wave) = nullptr;
    // Shows the project being compacted and the progress i / count; a call without a
    // project ends the run (the display goes). Empty: nothing.
    void (*showProgress)(ProjektInfo* wave, int32_t index, int32_t count) = nullptr;
};
RemoveUnusedHooks& GetRemoveUnusedHooks();

// Kinds of ForEachObjectOfSample.
constexpr int kCollectSpans = 0, kApplyCut = 1, kHalveObjects = 2;

// The cut lists: per track of a wave project, span starts and ends sorted by position.
void AddObjectSpan(PlayListEntry* object);
int ForEachObjectOfSample(ProjektInfo* project, int kind, int noUndo);
void MergeCutList(SampleInfo* track);
void UnifyStereoCutLists(SampleInfo* left, SampleInfo* right);
void FreeCutList(SampleInfo* track);
// The merged spans [start, end) of a track's cut list (empty when it has none).
struct CutSpan {
    int64_t start, end;
};
std::vector<CutSpan> GetCutSpans(SampleInfo* track);

// Moves the kept spans of track together into targetTrack; the kept length (the
// project's length when the track has no cut list).
int64_t CompactTrack(ProjektInfo* project, ProjektInfo* targetProject, SampleInfo* track, SampleInfo* targetTrack);
void ApplyCutToObject(PlayListEntry* object);
void HalveObject(PlayListEntry* object);

// Frames that "Remove unused Samples" would remove from the project (0 at least).
int64_t GetRemovableLength(ProjektInfo* project);
// Compacts the wave project; each compacted track file is written beside the old
// one and put in its place only when complete. 1.
int RemoveUnusedSamples(ProjektInfo* project);
// Writes a compacted copy of the wave project under newFileName; the objects follow
// the copy. 1 on success.
int CopyCompactedProject(ProjektInfo* project, const std::string& newFileName);
// The command "Remove unused Samples" over every eligible open wave project.
void RemoveUnusedSamplesCommand();
// The command "Sampledata / 2" of a virtual project.
void HalveVirtualProjectData(ProjektInfo* project);

// Re-pointing objects from one wave project to another: after a wave project was
// copied or renamed, after its files moved, when the user exchanges the wave file
// behind one object or all objects, and the missing-source keys that let objects
// which lost their wave project be bound again later.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"

// What other subsystems provide; each hook may be left empty.
struct WaveExchangeHooks {
    // Opens a file as a wave project the way the file-open commands do (attached,
    // without a window of its own). Empty: the audio file is opened directly.
    ProjektInfo* (*openWaveFile)(const std::string& path) = nullptr;
    // The "Exchange Wave Project" dialog with the old and the new file name; the
    // all-objects option is offered when offerAll is set. Out: *move 1 for "Move/
    // rename file", 0 for "Copy file"; *allObjects the all-objects option. 1 for OK.
    // Empty: cancelled.
    int (*exchangeDialog)(const std::string& oldName, const std::string& newName, int offerAll, int* move,
                          int* allObjects) = nullptr;
};
WaveExchangeHooks& GetWaveExchangeHooks();

// Points every object (of every open project, or only of onlyIn) that plays a track
// of oldProject at the track of newProject with the same index, moving its source
// window and loop window by offset. With ask the user is asked first. 0 when no
// track of oldProject is in use or the user declined, otherwise non-zero. With
// makeUndo each changed project gets an undo copy "Exchange Wave File".
int RebindObjectsToProject(ProjektInfo* oldProject, ProjektInfo* newProject, int64_t offset, int ask, int makeUndo,
                           ProjektInfo* onlyIn);
// Binds every object without source whose missing-source key is key (live and in
// undo copies) to the first track of newProject.
void RebindMissingObjects(int32_t key, ProjektInfo* newProject, int makeUndo);
// Detaches every object (live and in undo copies) from the project: the project's
// file name joins the missing-file list and the objects keep its key. The key, 0
// when no object used the project.
int32_t DetachObjectsFromProject(ProjektInfo* project);
// Moves (renames) the wave project's files to newFileName and re-opens it there;
// the objects follow. When a track is still in use the project is copied instead
// and the objects follow the copy (or stay with the old project when the copy fails).
void MoveWaveProjectFiles(ProjektInfo* project, const std::string& newFileName);
// "Exchange Wave File": the wave file behind one object (object given) or behind
// all objects that play oldProject (or carry key). 1 when something was changed.
int ExchangeObjectWaveFile(ProjektInfo* oldProject, int32_t key, const std::string& newFileName,
                           ProjektInfo* virtualProject, PlayListEntry* object);
// 1 when every track pair of project and clip agrees in being interleaved stereo;
// else the conflict message and 0.
int CheckMonoStereoMatch(ProjektInfo* project, ProjektInfo* clip);
// 1 when the project's first track has more than 8 bits per value; else the
// message asking for a conversion and 0 (no project: 0 without a message).
int CheckNot8BitProject(ProjektInfo* project);

// Undo and redo of virtual projects: stepping the undo position through the list
// of undo copies and rebuilding the project from the copy at that position.
#pragma once

#include <string>
#include <vector>

#include "engine/Records.h"

int UndoProjekt(ProjektInfo* pi, int force);
int RedoProjekt(ProjektInfo* pi);
int RestoreUndoProjekt(ProjektInfo* pi);
// Moves the undo position to `position` and restores that copy; the shown wave's
// steps linked to the copies passed are undone or redone with them.
int MoveUndoPosition(ProjektInfo* pi, int position);
// A one-track view's undo copy whose step also wrote the shown wave's audio (that
// change is in the wave's own undo history): undo and redo of the copy take the
// wave's step with them.
void LinkUndoCopyToWaveStep(ProjektInfo* copy, ProjektInfo* wave);
void ForgetUndoCopyWaveStep(const ProjektInfo* copy);

// The lines of the "Undo History" list (copy names, newest first) and the line
// that the project shows now.
std::vector<std::string> UndoHistoryLines(ProjektInfo* pi, int* selected);
// Moves the project to a line of the history list; the result is that of the restore.
int SelectUndoHistoryLine(ProjektInfo* pi, int line);

// The entries of the undo or redo drop-down: command id and copy name, top first.
struct UndoMenuItem {
    int command;
    std::string name;
};
std::vector<UndoMenuItem> UndoStepsMenuItems(ProjektInfo* pi, int redo);
// Runs a command of the drop-down (34600 + k moves the position to k).
int RunUndoStepsCommand(ProjektInfo* pi, int command);

// Services of other subsystems around a restore; each hook may be left empty.
struct UndoRestoreHooks {
    int32_t (*objectEditorObjectId)() = nullptr;
    void (*setObjectEditorObject)(PlayListEntry* object) = nullptr;
    void (*releaseBusEffects)(SampleInfo* track) = nullptr;
    void (*closeMixerStrips)(ProjektInfo* pi) = nullptr;
    void (*buildMixerStrips)(ProjektInfo* pi) = nullptr;
    void (*updateMixer)(ProjektInfo* pi) = nullptr;
    void (*updateTempoMap)(ProjektInfo* pi) = nullptr;
    void (*notifyRefresh)(ProjektInfo* pi) = nullptr;
    // The wave-project undo history.
    int (*undoWaveProjekt)(ProjektInfo* pi) = nullptr;
    int (*redoWaveProjekt)(ProjektInfo* pi) = nullptr;
};
UndoRestoreHooks& GetUndoRestoreHooks();

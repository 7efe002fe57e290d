// The undo history of wave projects: before a destructive operation the range's
// audio is saved into a hidden wave project in the temporary folder; undo and
// redo exchange (or re-insert / remove) that audio with the project's.
#pragma once
#include <cstdint>
#include <string>
#include "engine/Records.h"

// Operation types (the first type argument of CreateUndoHistEntry).
constexpr int32_t UNDO_EFFECT = 1, UNDO_DELETE = 2, UNDO_PASTE = 4, UNDO_DECLICK = 5, UNDO_DRAW = 6, UNDO_NOVA = 7;

// The entry makers answer null without an entry also when the list lock cannot be
// had; KeepRunning is then 0, as when there is no room for the undo file and the
// user stops: the operation stops.
ProjektInfo* CreateUndoHistEntry(ProjektInfo* pi, int64_t from, int64_t to, int32_t entryStart, int32_t entryEnd,
                                 int32_t type, int32_t optionType, int32_t copyOption);
// The same entry for a wave project that a one-track view shows (the plain entry
// leaves such a wave to the view's undo copies): for the view's commands that
// write the wave's audio, whose undo copy is linked to this entry.
ProjektInfo* CreateShownWaveUndoEntry(ProjektInfo* pi, int64_t from, int64_t to, int32_t entryStart, int32_t entryEnd,
                                      int32_t type, int32_t optionType);
int UndoWaveProjekt(ProjektInfo* pi);
int RedoWaveProjekt(ProjektInfo* pi);
// Frees every entry of the history; false, with the history kept, when the list lock
// cannot be had (the refusal has been logged and shown).
bool DeleteUndoHistory(ProjektInfo* pi);
int IsUndoOptionOn(ProjektInfo* pi, int32_t optionType);
// The undo file name without folder and extension (at most 259 characters).
void MakeUndoFileName(ProjektInfo* pi, char* buffer);
void DeleteTempFiles();
void DeleteFolderFiles(const std::string& folder);
// Installs UndoWaveProjekt/RedoWaveProjekt as the wave hooks of UndoProjekt/RedoProjekt
// and DeleteUndoHistory as the history release of DeleteProjekt, and the free-space
// check (CheckDiskSpace, asking) that a new wave project makes.
void InstallWaveUndoHooks();

// Moves data inside one track (positions and count in values of the track, i.e.
// frames x channels; overlap handled). 1 on success; 0 on failure.
int CopySampleSpan(SampleInfo* si, int64_t from, int64_t to, int64_t count);

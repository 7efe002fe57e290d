// The object commands of virtual projects: selecting, locking, splitting,
// duplicating, removing the selected objects, copying them into the clipboard and
// inserting the clipboard's objects. Each keeps the project's bookkeeping (change
// count, redraw, undo copy, notifications).
#pragma once

#include <cstdint>

#include "engine/Records.h"

// Undo-copy texts of the object commands (string table).
constexpr int32_t UNDO_TEXT_DELETE_OBJECTS = 500, UNDO_TEXT_DELETE = 501, UNDO_TEXT_PASTE = 502,
                  UNDO_TEXT_ADD_TRACKS = 503, UNDO_TEXT_DUPLICATE = 548, UNDO_TEXT_SPLIT = 552;

void SelectObjectsAtRange(ProjektInfo* pi, int all);
// Deselects the objects overlapping [a, b); the track count when none was selected.
int32_t DeselectObjectsInRange(ProjektInfo* pi, int32_t a, int32_t b, int notify);
void SelectObjectsInWindow(ProjektInfo* pi, int32_t a, int32_t b, int32_t firstTrack, int32_t lastTrack, int redraw);
void SwitchObjectSelection(ProjektInfo* pi);
void LockObjects(ProjektInfo* pi);
void UnlockObjects(ProjektInfo* pi);
// Gives every selected object the background (foreground 0) or foreground colour;
// 0 for a project that is not virtual.
int SetSelectedObjectsColour(ProjektInfo* pi, COLORREF colour, int foreground);
int SplitObjectsAtRange(ProjektInfo* pi, int32_t a, int32_t b, int undo, int alternate);
int DuplicateSelectedObjects(ProjektInfo* pi, int behind);
int RemoveSelectedObjects(ProjektInfo* pi, int op);
int CopyObjectsToClip(ProjektInfo* pi, int cut);
int InsertClipObjects(ProjektInfo* pi, ProjektInfo* clip, int32_t position, int warn);
// Mode 2 only asks: 0 no selected object is muted, 1 all are, 2 some. Mode 1 mutes,
// mode 0 unmutes the selected objects.
int MuteSelectedObjects(ProjektInfo* pi, int mode);
int TrimObjects(ProjektInfo* pi);
// Joins selected split neighbours whose material continues; testOnly: 1 when a pair exists.
int HealObjects(ProjektInfo* pi, int testOnly);
int SetHotspot(ProjektInfo* pi);

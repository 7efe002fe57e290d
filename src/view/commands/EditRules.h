// The checks and enable rules of the editing commands that read the clipboard, the
// MIDI state and the writability of a project, beside those of DocRules.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// A wave project that may be written; otherwise the message and 0.
int CheckPhysicalProjectWritable(ProjektInfo* pi);
bool EnableForWritableWaveProject(ProjektInfo* pi);
// A one-track view whose shown wave the destructive edits may change (its file can
// be written); the check shows the reason when not.
bool IsEditableWaveView(ProjektInfo* pi);
int CheckEditableWaveView(ProjektInfo* pi);
bool EnableForDestructiveEdit(ProjektInfo* pi);
bool EnableForClipPaste(ProjektInfo* pi);
// An audio file opened in place whose source is read-only.
bool IsProjectSourceReadOnly(ProjektInfo* pi);
// Wave or MIDI project: its MIDI flag (strict: also 0x8000). Virtual project: the
// source of the first selected object, when objectLookup is set.
bool IsMidiProject(ProjektInfo* pi, bool objectLookup, bool strict);
bool CanCopyWaveRange(ProjektInfo* pi);
bool CanCopyRange(ProjektInfo* pi);
bool CanCutRange(ProjektInfo* pi);
// The first selected object of a virtual project in track order, and its track index.
PlayListEntry* FindFirstSelectedObject(ProjektInfo* pi, int32_t* trackIndex);
// A virtual project whose undo is held back while it records.
bool IsRecordLocked(ProjektInfo* pi);

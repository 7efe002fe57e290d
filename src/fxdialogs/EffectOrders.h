// Effect order files: a track's (.eo1) or an object's (.eo3) effect order as the
// identifier names of its kinds, one a line after a key line, and the master
// order files (.eo2) that name the kinds of the master chain's effects. Paths
// are the program's (Windows-form) paths.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"

// Reader flags: put the preset folder in front of the name, append the extension.
constexpr int32_t kEffectOrderInPresetFolder = 1, kEffectOrderAddExtension = 2;

// Writes the object's order (.eo3 form) when an object is given, else the
// track's (.eo1 form), through a temporary file and a rename. 1 written, 0 the
// file cannot be created.
int WriteEffectOrderFile(SampleInfo* track, PlayListEntry* object, const std::string& path);
// Moves the kinds the file names, in its order, to the front of the object's
// (or, without one, the track's) order by exchanges; the order never gains or
// loses a kind. 1 read, 0 the file cannot be opened.
int ReadEffectOrderFile(SampleInfo* track, PlayListEntry* object, const std::string& name, int32_t flags);
// Fills `list` (20 bytes, 0-ended unless full) with the master-order kinds the
// file names. 1 read (the list may be empty), 0 the file cannot be opened.
int ReadMasterEffectOrderFile(const std::string& name, int32_t flags, uint8_t (&list)[20]);
// Writes the master chain's order (.eo2 form): the kind of every shown effect in
// chain order (members of the noise tools' compound one by one, the denoiser left
// out), through a temporary file and a rename. 1 written; 0 the file cannot be
// written, or the project has no master chain (the file then holds the key line).
int WriteMasterEffectOrderFile(ProjektInfo* pi, const std::string& path);
// Moves the master chain's effects of the listed kinds (up to its 0 byte, at most
// 20) to the chain's front in the list's order by exchanges; a member of the noise
// tools' compound moves the compound, once. 1 done, 0 the project has no master chain.
int ApplyMasterEffectOrder(ProjektInfo* pi, const uint8_t* list);

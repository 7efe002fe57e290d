// Track freeze: a track with its objects, effects and levels rendered into one
// wave file in the project's "FreezeData\" folder and replaced by a single object;
// what was replaced is kept in a freeze project (a virtual project saved beside
// the frozen file) from which unfreeze puts objects, levels and pan back.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "engine/Records.h"

struct ProjectLoad;

// The freeze marks of an object, in its second flag word (ple_Flags2), the word
// that project files store and that loading tests for a frozen object.
constexpr uint32_t kObjectTrackFrozen = 0x800000, kObjectObjectFrozen = 0x400000;
constexpr COLORREF kFrozenColour1 = 0xC8A0A0, kFrozenColour2 = 0xFFC8C8;

// Whether the path (with a backslash appended when missing) ends in "\FreezeData\" (any case).
bool IsFreezeDataPath(const std::string& path);
// The project's folder with "FreezeData\" (created when create is set).
std::string FreezeFolder(ProjektInfo* project, bool create);
// The freeze file name without folder and extension: the project's file name without
// extension and dots, the track number + 1, for an object freeze the object's id, then
// the date and time; month first unless dayFirst.
std::string MakeFreezeFileName(const std::string& projectFileName, int32_t trackIndex, int32_t objectId,
                               bool objectFreeze, const std::tm& when, bool dayFirst);
// Freezes track `trackIndex` of a virtual project; 1 when it was frozen.
int FreezeTrack(ProjektInfo* project, int32_t trackIndex);
// Freezes one object of a track: rendered alone over its span into one object in
// its place, flagged as an object freeze; 1 when it was frozen.
int FreezeObject(ProjektInfo* project, int32_t trackIndex, PlayListEntry* object);
// Every selected object (not MIDI) frozen one by one; from the track bouncing
// dialog ("bounce selected") no freeze project is kept and nothing is marked.
// file: the name to use (a running number is added), empty: freeze file names.
int FreezeObjects(ProjektInfo* project, bool fromDialog, const std::string& file);
// The selected objects of each track glued into one object (from the first to the
// last selected); from the menu it is kept and marked like an object freeze.
int GlueObjects(ProjektInfo* project, bool fromDialog, const std::string& file);
// Puts the objects an object freeze replaced back at its place; 1 when restored.
int UnfreezeObject(ProjektInfo* project, int32_t trackIndex, PlayListEntry* object);
// Puts a frozen track's objects, levels and pan back; 1 when something was restored.
int UnfreezeTrack(ProjektInfo* project, int32_t trackIndex);
// Whether the track holds a track-freeze object whose freeze project exists.
int IsTrackFrozen(ProjektInfo* project, int32_t trackIndex);
// Whether freeze files exist; deletes them (and the folder) unless testOnly.
int DeleteFreezeData(ProjektInfo* project, int testOnly);
// Opens the freeze project of the first frozen object of a track (objectsMode:
// the first selected object frozen on its own) for changes: an open project of
// that file is used, else it is loaded; it must have one track. Its range becomes
// the frozen window. None when no freeze project is found.
ProjektInfo* EditFreeze(ProjektInfo* project, int32_t trackIndex, int objectsMode);
// Bounces an edited freeze project into its frozen file (the project's name with
// ".WAV" in its folder), overwritten from its start through the open wave project
// that plays it; 1 when written.
int WriteBackFreezeEdit(ProjektInfo* freezeProject);
// The freeze project file of a frozen object ("" when there is none).
std::string FindFreezeProject(PlayListEntry* object);
// Level combination of unfreeze: the restored volume word scaled by the one in
// effect now, and the pans summed as channel attenuations in dB.
int32_t CombineFreezeVolume(int32_t restored, int32_t now);
int32_t CombineFreezePan(int32_t restored, int32_t now);

// Loading a project whose frozen file is missing. A freeze project (the frozen
// file's name with ".VIP") in the freeze folder is offered once per load: "Yes"
// bounces every such freeze project into its frozen file again before loading goes
// on, "No" puts the freeze on the pending list so that the frozen object is
// replaced by what it froze when the objects are read.
//
// The frozen-track handling of a "file" entry that was not found (the loader's
// stored folder and name): the frozen file bounced again, or none; *settled is set
// when the freeze was put off.
ProjektInfo* TakeFrozenFile(ProjectLoad& load, const std::string& folder, const std::string& name, int32_t fileIndex,
                            int* settled);
// The frozen-track handling of a frozen object whose source was not found: 1 when
// its pending freeze was restored in its place.
int TakeFrozenObject(ProjectLoad& load, SampleInfo* track, int32_t fileIndex, int32_t position, int32_t end,
                     uint32_t flags2);
// A freeze project found for a frozen file during loading: asks (once per load,
// the answer kept in the load flags) whether to recreate the freeze; yes: the
// frozen file is bounced again from the freeze project and returned opened; no:
// the freeze is put on the pending list (*settled set) and none is returned.
ProjektInfo* OpenFreezeDataProject(const std::string& vip, const std::string& wave, uint32_t* loadFlags,
                                   const std::string& key, int* settled);
// The pending freeze restores: freeze project, frozen file name and the key of the
// load entry (project file and file index) it belongs to.
void AddPendingFreezeRestore(const std::string& vip, const std::string& name, const std::string& key);
size_t PendingFreezeRestoreCount();
// Restores the pending freeze of a key in place of a frozen object (its window on
// the track): the freeze project's objects over the window at the object's place,
// and for a track freeze the track's settings. 1 when restored; the entry goes
// either way.
int RestorePendingFreeze(ProjektInfo* project, const std::string& key, SampleInfo* track, int32_t position,
                         int32_t end, uint32_t flags2);

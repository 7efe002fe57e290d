// The complete save of a virtual project: the project and copies of every wave
// project it uses written into one folder, the objects pointed at the copies, so
// that the folder holds everything the project needs.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"

// What the application provides; any hook may be left empty.
struct CompleteSaveHooks {
    int (*isPlaying)() = nullptr;
    void (*stopPlay)() = nullptr;
    // The options dialog of the virtual project: *usedOnly in and out, the bytes of
    // the audio data it uses and of the audio data it does not use; 1 for OK. Empty:
    // OK with the remembered choice.
    int (*optionsDialog)(ProjektInfo* v, int* usedOnly, int64_t usedSize, int64_t unusedSize) = nullptr;
    // The folder browser (title, text, folder in and out); 1 when a folder was chosen.
    // Empty: cancelled.
    int (*browseForFolder)(const std::string& title, const std::string& text, std::string* folder) = nullptr;
    std::string (*folderForKind)(int kind) = nullptr;
    void (*rememberFolder)(int kind, const std::string& folder) = nullptr;
    // Free bytes on the drive of a folder (-1 unknown). Empty: the file system's answer.
    int64_t (*freeDiskBytes)(const std::string& folder) = nullptr;
    // Saves a wave project's own project file (.HDP, .RAP). Empty: SaveWaveProjekt.
    int (*saveWaveProject)(ProjektInfo* pi) = nullptr;
    // Saves the virtual project under its folder and name. Empty: SaveProjektFile.
    int (*saveVirtualProject)(ProjektInfo* pi) = nullptr;
    // Exports a MIDI project as a standard MIDI file. Empty: not exported.
    int (*exportMidi)(ProjektInfo* pi, const std::string& path) = nullptr;
    // Samples kept around each used part by the used-only copy (0 .. 441000).
    int32_t extraSamples = 0;
};
CompleteSaveHooks& GetCompleteSaveHooks();

void SaveCompleteProjektIn(ProjektInfo* vip);
int SaveCompleteProjekt(ProjektInfo* vip, const std::string& target, int usedOnly, int ask, int saveAtEnd,
                        int skipExisting, int noFreeze);
void MapCompleteSaveFolder(ProjektInfo* vip, ProjektInfo* wave, const std::string& target, std::string* out);
int UniqueCopyName(ProjektInfo* vip, ProjektInfo* skip, std::string* path, int test);

// The copies the complete save makes.
// Bytes a project needs on disk. A virtual project: its wave projects plus 51200;
// withSavings subtracts what "Remove unused Samples" would free (written to
// *savingsOut when given). A wave project: its sample data, the peak data of a
// file project, markers and ranges and the file headers.
int64_t GetProjectDiskSize(ProjektInfo* pi, int withSavings, int64_t* savingsOut);
// Copies a wave project into a new file and opens the copy. A name that is the
// project's own only saves it (the project is returned). checkSpace: asks when the
// target drive is short of space ("Other Directory" picks another name). With
// rebind every object that played the project plays the copy (askRebind: ask
// first). The files of a file project are copied through temporary names: a
// failed copy leaves the target folder's files as they were. None on failure or
// when the user cancelled.
ProjektInfo* CopyWaveProject(ProjektInfo* wave, const std::string& newFileName, int checkSpace, int askRebind,
                             int rebind);
// Writes only the parts of a wave project that objects use (with the extra samples
// around each) as a new wave file under the path, points the objects at it and
// closes it. 1 on success.
int SaveUsedSampleParts(ProjektInfo* wave, const std::string& path);
// The whole of a one-track wave project as the new wave file `path` (a temporary
// file beside it renamed to `path`, never over a file of that name), its samples as
// they stand, changes not yet written back included; the project's own files are not
// written. false with errno when it fails (nothing is left then).
bool WriteWaveAsItStands(ProjektInfo* wave, const std::string& path);
// The same for one track of a wave project of any number of tracks: the track's samples
// as they stand, as a wave file of its own channels.
bool WriteTrackAsItStands(ProjektInfo* wave, SampleInfo* track, const std::string& path);
// [start, end) of a one-track wave project as the new wave file `path`, opened as a
// wave project; none on failure (told to the user).
ProjektInfo* CopyWaveWindowToFile(ProjektInfo* wave, int32_t start, int32_t end, const std::string& path);
// Points every object that plays `from` at `to`; each changed virtual project's
// change counter rises.
void ReplaceObjectSource(ProjektInfo* from, ProjektInfo* to);
// One object plays `to` (the same channel) instead of its source; false when `to` has
// no such track.
bool RebindObjectSource(PlayListEntry* object, ProjektInfo* to);
// Moves an object's source positions (borders, fade anchors, loop) by d, within
// [0, length].
void ShiftObjectSource(PlayListEntry* object, int32_t d, int32_t length);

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
    // The options dialog: *usedOnly in and out; 1 for OK. Empty: OK with the
    // remembered choice.
    int (*optionsDialog)(int* usedOnly, int64_t usedSize) = nullptr;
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
// Bytes a project needs on disk: for a virtual project its wave projects (only the
// parts objects use with usedOnly) plus 51200.
int64_t GetProjectDiskSize(ProjektInfo* pi, int usedOnly, int64_t* extra);
// Copies a file-based wave project's files under a new project path and opens the
// copy; with rebind every object that played the old project plays the copy. The
// files are copied into temporary names first: a failed copy leaves the target
// folder's files as they were. None on failure.
ProjektInfo* CopyWaveProject(ProjektInfo* wave, const std::string& path, int rebind);
// Writes only the parts of a wave project that objects use (with the extra samples
// around each) as a new wave file under the path, points the objects at it and
// closes it. 1 on success.
int SaveUsedSampleParts(ProjektInfo* wave, const std::string& path);
// Points every object that plays `from` at `to`; each changed virtual project's
// change counter rises.
void ReplaceObjectSource(ProjektInfo* from, ProjektInfo* to);

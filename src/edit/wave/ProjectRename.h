// Renaming the files behind wave and virtual projects.
#pragma once
#include <cstdint>
#include <string>
#include "engine/Records.h"

// The command: asks for the new name (a cancel gives 1), renames the files and
// sets the project's name and folder. 0 on failure or for a project that is
// neither a wave nor a virtual project. A virtual project that shows one wave
// project only takes the new name (no file is touched).
int RenameProjekt(ProjektInfo* pi);
// Renames every file of a wave project (track files, peak files, continuation
// files, project file, .ASC file) to the new Windows-form path, all or none: a
// taken target is reported ("Overwrite" deletes it, "Cancel" ends with 0); when a
// rename fails, the files already renamed go back. A virtual project renames its
// ".mcp" file, the wave projects recorded for it and its own file. 1 on success
// (pi_Name and pi_Folder then name the new path), 0 on failure.
int RenameProjektFiles(ProjektInfo* pi, const std::string& newPath);
// Renames a wave project within its folder (tracks, peak files, project file) and
// sets pi_Name; 1 or 0.
int RenameProjektInFolder(ProjektInfo* pi, const std::string& name);
// Renames one track's file (which 0) or its peak sample's file (which 1; the
// track is then the peak sample) to the name the project's folder, `name`, the
// index and the project's present track count give. Handles are closed and
// reopened around it; a failed rename reopens the old file. 1 or 0.
int RenameTrackFile(ProjektInfo* pi, SampleInfo* si, int32_t index, const std::string& name, int which);
// Turns the one-sided peak files of a wave project's tracks into two-sided ones
// (maximum and minimum per 128 values): each moves to the two-sided name (index + 2),
// is marked so, and gets the two-sided length; the caller computes the peaks anew.
// The number of tracks changed.
int RebuildPeakFiles(ProjektInfo* pi);
// 1 when the target is free (or names the file itself); a taken target is deleted
// with `del` (1), else both names go to the outputs and the result is 0.
int TestRenameTarget(const std::string& name, const std::string& target, int del, std::string* nameOut,
                     std::string* targetOut);
// TestRenameTarget for a track and its peak sample as RenameTrackFile names them
// for folder and name (for `trackCount` tracks; -1: the project's present count).
int TestVipTrackTargets(ProjektInfo* pi, SampleInfo* si, const std::string& folder, const std::string& name,
                        int32_t index, int del, std::string* nameOut, std::string* targetOut,
                        int32_t trackCount = -1);
// Tests every file a rename of the wave project to the path would move.
int CheckRenameTargets(ProjektInfo* pi, const std::string& newPath, int del, std::string* nameOut,
                       std::string* targetOut);
// The files that belong to a virtual project: ".mcp" and the wave projects
// recorded for it (whose names begin with the project's name).
int RenameVipDependents(ProjektInfo* vip, const std::string& newPath);
int RenameVipRecordings(ProjektInfo* vip, const std::string& newPath, int rename, int del, std::string* nameOut,
                        std::string* targetOut);
int RenameRecordedProjekt(ProjektInfo* wave, ProjektInfo* vip, const std::string& newPath, int rename, int del,
                          std::string* nameOut, std::string* targetOut);
// The path's base name cut to 20 characters, then start + 1, start + 2, ... and the
// path's extension: the first name no open project of the path's folder has.
void UniqueProjektName(const std::string& path, std::string* nameOut, int start);

// What recording and the document provide; each may be left empty.
struct RenameHooks {
    int (*isRecording)() = nullptr;  // empty: not recording
    // A track's record file name for a project path and 1-based track number.
    // Empty: the record file names stay.
    void (*buildRecordFileName)(const std::string& path, int32_t trackNumber, uint32_t flags, int stereo,
                                std::string* out) = nullptr;
    void (*updateCaption)(ProjektInfo* pi) = nullptr;
    // The project file of a virtual project under its present name; 1 on success.
    int (*saveVirtualProject)(ProjektInfo* pi) = nullptr;
};
RenameHooks& GetRenameHooks();

// Renaming the files behind a wave project.
#pragma once
#include <string>
#include "engine/Records.h"

// Renames every file of a wave project (track files, peak files, continuation
// files, project file, .ASC file) to the new Windows-form path, all or none:
// when a target is taken or a rename fails, the files already renamed go back.
// 1 on success (pi_Name and pi_Folder then name the new path), 0 on failure.
int RenameProjektFiles(ProjektInfo* pi, const std::string& newPath);
// The path's base name cut to 20 characters, then start + 1, start + 2, ... and the
// path's extension: the first name no open project of the path's folder has.
void UniqueProjektName(const std::string& path, std::string* nameOut, int start);

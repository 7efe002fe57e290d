// Folder memory per file kind: every file dialog asks, by a file-kind number 0 to 45,
// in which folder to start, and reports the folder the user chose. The folders are
// the path settings (ImportDirectory, HDDirectory, RamDirectory, VipDirectory,
// RecordDirectory, OutputDirectoryName) or, where a virtual project applies, the
// project's own folders.
#pragma once

#include <string>

struct ProjektInfo;

// The start folder of a kind, in a buffer that the next call overwrites. `project`
// is the project the dialog works for (none: null); a given `folder` replaces the
// global folder of the kind.
const char* GetFileKindFolder(int kind, ProjektInfo* project, const char* folder);
// Remembers `folder` (null: the text of GetFileKindFolder's buffer) for the kind.
void SetFileKindFolder(int kind, ProjektInfo* project, const char* folder);

// The same over std::string, for the hook tables of the storage and edit layers
// (no project).
std::string FolderForFileKind(int kind);
void RememberFileKindFolder(int kind, const std::string& folder);

// Side files of a source file (its peak data, a converted or repaired copy): where
// they go, and the seal that proves a stored peak file whole. Paths in Windows form.
#pragma once

#include <string>

// `beside` (in the source's own folder) when that folder can be written, else the
// per-user cache folder under a name keyed by the full path (SideFileCacheName).
std::string SideFileLocation(const std::string& beside);
// While one lives, SideFileLocation on the thread that made it asks the disk once
// per existing folder whether it can be written (opening many files of one folder
// together); a folder not there is asked again each time.
class SideFolderBatch {
public:
    SideFolderBatch();
    ~SideFolderBatch();
    SideFolderBatch(const SideFolderBatch&) = delete;
    SideFolderBatch& operator=(const SideFolderBatch&) = delete;

private:
    bool owner_ = true;  // false for a batch made inside another: the outer one's answers serve
};
// The cache-folder name of a side file: "<key>-<name>", the key a hash of the full
// local path, so that files of one name in two folders never share one.
std::string SideFileCacheName(const std::string& beside);

// A stored peak file is trusted only with its seal, the companion "<peak file>.chk"
// written once the peaks were complete and on disk: the source's size and time and
// the peak file's size and time. A peak file without a seal that matches (cut by a
// kill, damaged, left by another program, a link) is rebuilt. The peak file's own
// format is unchanged.
std::string PeakSealName(const std::string& peakPath);
bool PeakFileSealed(const std::string& peakPath, const std::string& sourcePath);
bool SealPeakFile(const std::string& peakPath, const std::string& sourcePath);
void RemovePeakSeal(const std::string& peakPath);
// Deletes a peak file and its seal.
void DeletePeakFile(const std::string& peakPath);

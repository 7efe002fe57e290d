// Listing a folder's files by a Windows wildcard pattern.
#pragma once

#include <string>
#include <vector>

namespace plat::os {

// Whether `name` matches `pattern` without regard to case (ASCII fold): '*' any
// run of characters, '?' one character, or none when only '?'s follow it to the
// end of the pattern.
bool WildcardMatch(const std::string& pattern, const std::string& name);

// The names (without folder) of the files in the Windows-form `folder` that
// match `pattern`, in a stable order (byte order of the names). Empty when the
// folder cannot be listed.
std::vector<std::string> ListFolderWin(const std::string& folder, const std::string& pattern);
// The names of the sub-folders of `folder` ("." and ".." left out), in the same order.
std::vector<std::string> ListSubFoldersWin(const std::string& folder);

}  // namespace plat::os

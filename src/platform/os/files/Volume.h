// The label of the file system that holds a path (the volume name of a drive).
#pragma once

#include <string>

namespace plat::os {

// The label of the file system holding `path` (a Windows or local path), as the
// system's by-label links name it; empty when it has none or the path is unknown.
// Never asks the user anything.
std::string GetVolumeLabel(const std::string& path);

}  // namespace plat::os

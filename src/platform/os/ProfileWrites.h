// How often the ini-file writer replaced a file: a save that passes over many keys
// replaces each file once (see ProfileBatch).
#pragma once

#include <cstdint>
#include <string>

namespace plat::os {

// The number of times this process replaced the ini file at the local path `file`
// (named as the writes named it).
uint32_t ProfileFileReplacements(const std::string& file);

}  // namespace plat::os

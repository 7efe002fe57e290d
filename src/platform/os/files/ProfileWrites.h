// The ini-file writer's replacements of files. Within a ProfileBatch the writes of
// WritePrivateProfileString wait in the writer's copy of the file (reads within the
// batch see them, and a file that cannot be written is refused at the call); each
// file written is replaced once, by a temporary and a rename, when the outermost
// batch ends. A file changed by hand after the batch's last write to it keeps the
// change (the batch's writes to it are dropped), as it would over writes made at once.
#pragma once

#include <cstdint>
#include <string>

namespace plat::os {

// The number of times this process replaced the ini file at the local path `file`
// (named as the writes named it).
uint32_t ProfileFileReplacements(const std::string& file);

}  // namespace plat::os

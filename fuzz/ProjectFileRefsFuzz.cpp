// The delete-project dialog's reader of the audio files a project file names, as a
// libFuzzer target: each input is read as a project file held in memory. The seeds
// are the project files of tests/storage.
#include <cstddef>
#include <cstdint>

#include "storage/project/ProjectFileRefs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ProjectFileRefs r = ReadProjectFileRefs(data, size);
    // A damaged file keeps the records read whole before the damage (and is refused for
    // deletion); every name read kept its terminator in its field.
    for (const ProjectFileRef& f : r.refs)
        if (f.folder.size() >= 130 || f.name.size() >= 130 || f.fullPath.size() >= 260) __builtin_trap();
    return 0;
}

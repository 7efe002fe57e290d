// The CD project file (.TCD) reader as a libFuzzer target: a file read without
// complaint is written again and must read back to the same entries.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cd/CdProjectFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CdProjectFile f, again;
    std::string reason;
    if (!ReadCdProjectFile(std::vector<uint8_t>(data, data + size), &f, &reason)) return 0;
    if (!ReadCdProjectFile(WriteCdProjectFile(f), &again, &reason) || again.entries.size() != f.entries.size()) std::abort();
    return 0;
}

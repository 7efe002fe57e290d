// The CD drive map file reader as a libFuzzer target: a map read without complaint is
// written again and must read back to the same text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/cd/CdDrives.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CMapDrive map(false), again(false);
    if (!map.ReadText(std::string(reinterpret_cast<const char*>(data), size))) return 0;
    if (!again.ReadText(map.Text()) || again.Text() != map.Text()) std::abort();
    return 0;
}

// libFuzzer target for CUE sheets: each input is written as a sheet beside a small
// BIN image of its own scratch folder and opened as a disc image through libcdio
// (with our log handler, so no error of the library ends the process); of a sheet
// libcdio takes, every track's first sector, ISRC and the catalog are read.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/cdio/AudioDisc.h"

namespace {
// The scratch folder of this process, with an image of 20 sectors as "a.bin".
std::string CueScratchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/qor-cue-fuzz-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    if (std::FILE* f = std::fopen((dir + "/a.bin").c_str(), "wb")) {
        const std::vector<uint8_t> sectors(2352 * 20, 0x11);
        std::fwrite(sectors.data(), 1, sectors.size(), f);
        std::fclose(f);
    }
    return dir;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string dir = CueScratchFolder();
    const std::string sheet = dir + "/disc.cue";
    if (std::FILE* f = std::fopen(sheet.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    plat::cdio::AudioDisc disc;
    if (!disc.Open(sheet)) {
        if (disc.Error().find(sheet) == std::string::npos) std::abort();  // a refusal names the sheet
        return 0;
    }
    std::vector<uint8_t> sector(2352);
    for (const auto& t : disc.Tracks()) {
        if (t.length > 0) (void)disc.ReadAudio(t.start, 1, sector.data());
        (void)disc.Isrc(t.number);
    }
    (void)disc.Catalog();
    return 0;
}

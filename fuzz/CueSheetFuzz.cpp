// libFuzzer target for CUE sheets: each input is written as a sheet beside a small
// BIN image in a scratch folder of its own and opened as a disc image through libcdio
// (with our log handler, so no error of the library ends the process); of a sheet
// libcdio takes, every track's first sector, ISRC and the catalog are read.
// libcdio opens the image it finds under the sheet's name with ".bin" (disc.cue,
// disc.bin) and then each FILE the sheet names: the sheet is written under the stem
// of its first FILE name and the image under that name, so that a sheet reaches its
// tracks. At the end the run says how many inputs opened a disc and how many tracks
// were read (QOR_CUE_FUZZ_COUNTS names a file that gets the same two numbers).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/cdio/AudioDisc.h"

namespace {
uint64_t g_inputs = 0, g_opened = 0, g_tracksRead = 0;

void ReportCounts() {
    std::fprintf(stderr, "fuzz_cuesheet: %llu of %llu inputs opened a disc, %llu tracks read\n",
                 static_cast<unsigned long long>(g_opened), static_cast<unsigned long long>(g_inputs),
                 static_cast<unsigned long long>(g_tracksRead));
    if (const char* file = std::getenv("QOR_CUE_FUZZ_COUNTS"); file && *file)
        if (std::FILE* f = std::fopen(file, "wb")) {
            std::fprintf(f, "%llu %llu\n", static_cast<unsigned long long>(g_opened),
                         static_cast<unsigned long long>(g_tracksRead));
            std::fclose(f);
        }
}

std::string ScratchRoot() {
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/qor-cue-fuzz-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    std::atexit(ReportCounts);
    return dir;
}

// The name of the sheet's first FILE line ("FILE "name" BINARY" or FILE name BINARY)
// when it is a plain file name of this folder; otherwise "disc.bin".
std::string FirstFileName(const std::string& sheet) {
    size_t at = 0;
    while ((at = sheet.find("FILE", at)) != std::string::npos) {
        const bool lineStart = at == 0 || sheet[at - 1] == '\n' || sheet[at - 1] == '\r' || sheet[at - 1] == ' ' ||
                               sheet[at - 1] == '\t';
        at += 4;
        if (!lineStart || at >= sheet.size() || (sheet[at] != ' ' && sheet[at] != '\t')) continue;
        while (at < sheet.size() && (sheet[at] == ' ' || sheet[at] == '\t')) ++at;
        std::string name;
        if (at < sheet.size() && sheet[at] == '"') {
            const size_t end = sheet.find_first_of("\"\r\n", at + 1);
            name = sheet.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        } else {
            const size_t end = sheet.find_first_of(" \t\r\n", at);
            name = sheet.substr(at, end == std::string::npos ? std::string::npos : end - at);
        }
        const bool plain = !name.empty() && name.size() <= 64 && name != "." && name != ".." &&
                           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
        return plain ? name : "disc.bin";
    }
    return "disc.bin";
}

void WriteFile(const std::string& path, const void* data, size_t size) {
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string root = ScratchRoot();
    ++g_inputs;
    // A fresh folder for each input: no image of an earlier input is found.
    const std::string dir = root + "/in";
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir, ec);
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string image = FirstFileName(text);
    const size_t dot = image.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? image : image.substr(0, dot);
    const std::string sheet = dir + "/" + stem + ".cue";
    // An image of 20 sectors under the FILE name and under the sheet's own ".bin" name.
    static const std::vector<uint8_t> sectors(2352 * 20, 0x11);
    WriteFile(dir + "/" + image, sectors.data(), sectors.size());
    if (dir + "/" + stem + ".bin" != dir + "/" + image) WriteFile(dir + "/" + stem + ".bin", sectors.data(), sectors.size());
    WriteFile(sheet, data, size);
    plat::cdio::AudioDisc disc;
    if (!disc.Open(sheet)) {
        if (disc.Error().find(sheet) == std::string::npos) std::abort();  // a refusal names the sheet
        return 0;
    }
    ++g_opened;
    std::vector<uint8_t> sector(2352);
    for (const auto& t : disc.Tracks()) {
        if (t.length > 0 && disc.ReadAudio(t.start, 1, sector.data())) ++g_tracksRead;
        (void)disc.Isrc(t.number);
    }
    (void)disc.Catalog();
    return 0;
}

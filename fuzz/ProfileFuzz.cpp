// libFuzzer target for ini text: the private-profile reader (sections and keys found
// in the input itself and fixed ones) and the effect presets stored in ini files,
// loaded into built-in effects for every channel group.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/EffectFactory.h"
#include "platform/os/files/Profile.h"

namespace {
// Shared by both entry points: LLVMFuzzerInitialize sets it once, then each input overwrites the
// file it names, and the profile readers and effects open that file by path.
std::string g_file;

// Up to 16 "[section]" names and "key=" names of the text.
void NamesIn(const std::string& text, std::vector<std::string>* sections, std::vector<std::string>* keys) {
    size_t at = 0;
    // The limits count what the vectors already hold. The caller passes 2 sections and 3 keys, so
    // the text adds at most 14 sections and 13 keys.
    while (at < text.size() && sections->size() + keys->size() < 32) {
        // Without a further newline the end becomes text.size(), so an unterminated last line is
        // still read and the next start lies past the end.
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        if (!line.empty() && line[0] == '[') {
            const size_t close = line.find(']');
            // "[Settings]" has its bracket at 9, so 8 characters from position 1 are kept; "[]"
            // gives an empty name. A line starting with a bracket is never taken as a key, even if
            // it holds "=".
            if (close != std::string::npos && sections->size() < 16) sections->push_back(line.substr(1, close - 1));
        } else if (const size_t eq = line.find('='); eq != std::string::npos && keys->size() < 16) {
            keys->push_back(line.substr(0, eq));
        }
        at = end + 1;
    }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/qor-fuzz-ini-" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    g_file = folder + "/preset.ini";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (FILE* f = std::fopen(g_file.c_str(), "wb")) {
        // An empty input skips the write, but opening with "wb" has already emptied the file of
        // the previous input.
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> sections{"Settings", "unknown Effect ID"}, keys{"P0000", "B0000_1", "channels"};
    NamesIn(text, &sections, &keys);
    std::string value;
    for (const std::string& s : sections)
        for (const std::string& k : keys) {
            // Names come from raw input, so c_str() ends them at the first zero byte.
            plat::os::GetPrivateProfileString(s.c_str(), k.c_str(), "", value, 256, g_file);
            plat::os::GetPrivateProfileInt(s.c_str(), k.c_str(), 0, g_file);
        }
    for (int32_t id : {192, 302, 303, 304}) {
        CAudioEffect* e = CreateEffect(id, nullptr);
        if (!e) continue;
        for (int32_t group : {-1, 0, 3}) e->LoadIni(g_file.c_str(), group);
        for (const std::string& s : sections) e->LoadIniSection(g_file.c_str(), s.c_str());
        e->Release();
    }
    return 0;
}

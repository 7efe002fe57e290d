// libFuzzer target for session files (".QOR"): each input is parsed line by line
// (every name the parser gives back stays within the name limit) and read whole by
// the session reader from a file, without opening projects or placing windows.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/commands/SessionFile.h"
#include "platform/os/files/Path.h"

namespace {
std::string FuzzFile() {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/qor-session-fuzz-" + std::to_string(getpid()) + ".qor";
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string local = FuzzFile();
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t from = 0;
    while (from <= text.size()) {
        size_t lf = text.find('\n', from);
        if (lf == std::string::npos) lf = text.size();
        std::string line = text.substr(from, lf - from);
        std::erase(line, '\r');
        SessionLine l;
        if (ParseSessionLine(line, &l) != SessionLineKind::Skip && l.name.size() > kSessionNameMax) std::abort();
        from = lf + 1;
    }
    if (std::FILE* f = std::fopen(local.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    ReadSessionFile(plat::os::ToWindowsPath(local), 0, 0);
    if (IsReadingSession()) std::abort();
    return 0;
}

// libFuzzer target for session files (".QOR"): each input is parsed line by line
// (every name the parser gives back stays within the name limit), read whole by the
// session reader from a file without opening projects, and read again following its
// window lines into the files they name. Those lie in the target's own scratch
// folder (the working folder): a session that names the input again, one that names
// itself, and a small wave file, so that nesting, cycles and opened projects are all
// reached; every project opened is closed after each input. The scratch folder is the
// working folder only while an input is read (the fuzzer's own paths may be relative).
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/commands/SessionFile.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/projects/Projekt.h"
#include "engine/samples/PageCache.h"
#include "platform/os/files/Path.h"

namespace {
std::string g_folder, g_input;

void WriteBytes(const std::string& path, const std::string& bytes) {
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

// A 16-bit mono WAV of 64 frames at 8 kHz.
std::string SmallWave() {
    std::string w = "RIFF";
    auto put = [&w](uint32_t v, int n) {
        for (int b = 0; b < n; ++b) w += static_cast<char>((v >> (8 * b)) & 0xff);
    };
    put(36 + 128, 4);
    w += "WAVEfmt ";
    put(16, 4), put(1, 2), put(1, 2), put(8000, 4), put(16000, 4), put(2, 2), put(16, 2);
    w += "data";
    put(128, 4);
    for (int i = 0; i < 64; ++i) put(static_cast<uint32_t>(i * 300), 2);
    return w;
}

void CloseAllSessionProjects() {
    while (ProjektInfo* v = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects)) DeleteProjekt(v);
    while (ProjektInfo* w = HeadOf<ProjektInfo>(&GI->gi_WaveProjects)) DeleteProjekt(w);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/qor-session-fuzz-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    g_input = dir + "/input.qor";
    WriteBytes(dir + "/w.wav", SmallWave());
    // back.qor opens the input again; self.qor opens itself.
    WriteBytes(dir + "/back.qor", "input.qor -1 -1 -1 -1 0 300 0 200 0 1\r\nw.wav -1 -1 -1 -1 0 300 0 200 0 1\r\n");
    WriteBytes(dir + "/self.qor", "self.qor -1 -1 -1 -1 0 300 0 200 0 1\r\n");
    g_folder = dir;
    CreateGlobalInfo();
    GetAppEngineState().silentMode = true;
    GetEngineSettings().NoWriteMode = 1;  // sample files are never written
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
    WriteBytes(g_input, text);
    const std::string path = plat::os::ToWindowsPath(g_input);
    ReadSessionFile(path, 0, 0);
    if (IsReadingSession()) std::abort();
    const int back = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (back >= 0 && ::chdir(g_folder.c_str()) == 0) {
        ReadSessionFile(path, 1, 0);
        if (IsReadingSession()) std::abort();
        CloseAllSessionProjects();
        FreeAllPages();
        if (::fchdir(back) != 0) std::abort();
    }
    if (back >= 0) ::close(back);
    return 0;
}

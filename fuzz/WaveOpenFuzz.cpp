// libFuzzer target for every opener of WAV files: the one WAVE header reader (in
// memory), the command-line entry (OpenWaveAsProjekt), the file input device's
// reader, the hard-disk wave-project open (OpenWaveProjekt, with the channel-file
// checks of a .HDP), the import (ImportAudioFile) and the AIFF import. Each input is
// written to files named .wav, .HDP and .aif and read through the real paths; the
// program's rule that a read source never changes is checked on every input.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/devices/WaveOpen.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/samples/PageCache.h"
#include "engine/projects/Projekt.h"
#include "platform/audio/Backends.h"
#include "platform/audio/WavHeader.h"
#include "platform/os/files/Path.h"
#include "storage/open/AiffImport.h"
#include "storage/AudioFileHooks.h"
#include "storage/open/OpenAudio.h"

namespace {
std::string g_folder;

std::string ReadAll(const std::string& path) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

void CloseAllProjects() {
    while (ProjektInfo* v = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects)) DeleteProjekt(v);
    while (ProjektInfo* w = HeadOf<ProjektInfo>(&GI->gi_WaveProjects)) DeleteProjekt(w);
}

// The file input device delivers the file's frames in its own format.
void CaptureThroughFileInput(const std::string& local) {
    using namespace plat::audio;
    auto input = detail::MakeFileInput(local, false);
    WaveInCaps caps{};
    input->Caps(0, &caps);
    WavLayout l;
    plat::os::File f;
    if (!f.Open(local, plat::os::OpenMode::Read) || ReadWavLayout(f, &l) != WavProblem::None) return;
    f.Close();
    const WaveFormat format = MakePcmFormat(l.channels, static_cast<int>(l.rate), l.bits, l.tag == 3);
    std::unique_ptr<detail::Source> source;
    if (input->Open(0, format, &source) != MMSYSERR_NOERROR || !source) return;
    detail::Stream stream(false, format, nullptr, 0, 1);
    std::vector<char> buf(4096);
    for (int i = 0; i < 64 && !source->Exhausted(); ++i)
        if (source->Capture(buf.data(), static_cast<uint32_t>(buf.size()), stream, 0) == 0) break;
    source->Finish();
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string root = std::string(tmp && *tmp ? tmp : "/tmp") + "/qor-fuzz-wave-" + std::to_string(getpid());
    g_folder = root + "/in";
    std::filesystem::create_directories(g_folder);
    setenv("TMPDIR", root.c_str(), 1);
    CreateGlobalInfo();
    GetAppEngineState().silentMode = true;
    InstallAudioFileHooks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    plat::audio::WavLayout layout;
    plat::audio::ReadWavLayout(
        [&](int64_t pos, void* buf, int64_t n) -> int64_t {
            if (pos < 0 || n < 0 || static_cast<uint64_t>(pos) >= size) return 0;
            const int64_t k = std::min<int64_t>(n, static_cast<int64_t>(size) - pos);
            std::memcpy(buf, data + pos, static_cast<size_t>(k));
            return k;
        },
        static_cast<int64_t>(size), &layout);

    const std::string wav = g_folder + "/input.wav", hdp = g_folder + "/input.HDP", aif = g_folder + "/input.aif";
    for (const std::string* p : {&wav, &hdp, &aif}) WriteFile(*p, data, size);
    const std::string win = plat::os::ToWindowsPath(wav);

    if (ProjektInfo* pi = OpenWaveAsProjekt(win)) DeleteProjekt(pi);
    CaptureThroughFileInput(wav);
    OpenWaveProjekt(win.c_str(), nullptr, OPEN_AUDIO, 0, nullptr, nullptr, nullptr, 0);
    CloseAllProjects();
    ImportAudioFile(nullptr, win.c_str(), 0, nullptr, 1, 0);
    CloseAllProjects();
    ImportAiffFile(nullptr, plat::os::ToWindowsPath(aif).c_str());
    CloseAllProjects();
    // A source that was only read is unchanged.
    const std::string input(reinterpret_cast<const char*>(data), size);
    if (ReadAll(wav) != input || ReadAll(aif) != input) std::abort();

    // Opened as hard-disk wave projects, the files are the project's own.
    OpenWaveProjekt(win.c_str(), nullptr, OPEN_HD, 0, nullptr, nullptr, nullptr, 0);
    CloseAllProjects();
    OpenWaveProjekt(plat::os::ToWindowsPath(hdp).c_str(), nullptr, OPEN_HD, 0, nullptr, nullptr, nullptr, 0);
    CloseAllProjects();

    // Files the opens made beside the input (imported copies, side files) go before
    // the next input.
    for (const auto& e : std::filesystem::directory_iterator(g_folder)) std::filesystem::remove_all(e.path());
    FreeAllPages();
    return 0;
}

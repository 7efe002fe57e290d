// The edit-list import as a libFuzzer target: each input is written to a file and
// read as an edit list. Every source path that names an existing file opens one
// in-memory wave project, so that object, curve and marker lines are reached; the
// seeds name "Q:\s.wav", drive Q being the fuzz folder.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/base/AppServices.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/samples/PageCache.h"
#include "engine/projects/Projekt.h"
#include "engine/files/WaveFile.h"
#include "platform/os/files/Path.h"
#include "storage/AudioFileHooks.h"
#include "storage/open/EdlImport.h"

namespace {
ProjektInfo* g_wave = nullptr;

void WriteFile(const std::string& local, const uint8_t* data, size_t size) {
    if (FILE* f = std::fopen(local.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

std::string FuzzFolder() {
    const char* tmp = std::getenv("TMPDIR");
    const std::string f = std::string(tmp && *tmp ? tmp : "/tmp") + "/qor-edl-fuzz-" + std::to_string(getpid());
    plat::os::CreateFolderWin(plat::os::ToWindowsPath(f));
    setenv("QOR_DRIVE_Q", f.c_str(), 1);
    WriteFile(f + "/s.wav", reinterpret_cast<const uint8_t*>("x"), 1);
    return f;
}

ProjektInfo* NewWave() {
    ProjektRequest r{};
    r.pr_Sample.sr_Length = 50000;
    r.pr_Sample.sr_Bits = 16;
    r.pr_Sample.sr_Flags = SF_RAM;
    r.pr_Sample.sr_Tracks = 1;
    r.pr_Sample.sr_Kind = 1;
    r.pr_Sample.sr_Name = "s.RAP";
    r.pr_SampleRate = 44100;
    r.pr_VisibleTracks = 1;
    return CreateProjekt(&r);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = FuzzFolder();
    if (!GI && CreateGlobalInfo() != 1) return 0;
    GetAppEngineState().silentMode = true;
    g_wave = NewWave();
    GetAudioFileHooks().openFileByType = [](const char*, uint32_t) { return g_wave; };
    const std::string local = folder + "/in.edl";
    WriteFile(local, data, size);
    if (MmioHandle h = OpenWaveFile(plat::os::ToWindowsPath(local), MMIO_READ, 0)) {
        ReadEdlFile(h, "in");
        CloseWaveFile(h);
    }
    while (ProjektInfo* v = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects)) DeleteProjekt(v);
    while (ProjektInfo* w = HeadOf<ProjektInfo>(&GI->gi_WaveProjects)) DeleteProjekt(w);
    return 0;
}

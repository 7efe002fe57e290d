// libFuzzer target for project files as the program loads them: the program's
// start-up wiring is installed first, so the effect lists inside projects (LIST
// "AUFX" of the master, the track channels and the objects) are read by the effect
// layer. With QOR_FUZZ_SEED_DIR set, a project holding such lists is written there
// first as a seed.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "AudioEffects/chains/EffectChains.h"
#include "app/wiring/EngineWiring.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/samples/PageCache.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "storage/project/LoadSave.h"

namespace {
std::string g_folder;

void CloseAllProjects() {
    while (ProjektInfo* v = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects)) DeleteProjekt(v);
    while (ProjektInfo* w = HeadOf<ProjektInfo>(&GI->gi_WaveProjects)) DeleteProjekt(w);
}

ProjektInfo* SmallVirtualProject(const std::string& winFolder) {
    ProjektRequest r = VirtualProjektRequest("effects.VIP", 2, 1000, 44100, winFolder.c_str());
    r.pr_VisibleTracks = 2;
    return CreateProjekt(&r);
}

// A project with the default master chain and a default chain on every track.
void WriteSeed(const std::string& folder) {
    const std::string winFolder = plat::os::ToWindowsPath(folder + "/");
    ProjektInfo* v = SmallVirtualProject(winFolder);
    if (!v) return;
    CreateMasterEffectChain(v);
    for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t)) SetTrackEffectChain(v, t, nullptr, -1);
    SaveProjektFile(v, winFolder + "effects.VIP", 1, 0);
    CloseAllProjects();
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* tmp = std::getenv("TMPDIR");
    g_folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/qor-fuzz-fx-" + std::to_string(getpid());
    std::filesystem::create_directories(g_folder);
    InstallEngineServices();
    CreateGlobalInfo();
    GetAppEngineState().silentMode = true;
    if (const char* seeds = std::getenv("QOR_FUZZ_SEED_DIR")) WriteSeed(seeds);
    GetEngineSettings().NoWriteMode = 1;  // sample files are never written
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string local = g_folder + "/input.VIP";
    if (FILE* f = std::fopen(local.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    const std::string path = plat::os::ToWindowsPath(local);
    LoadProjektFile(path, 0, 0, 1, LF_NOUNDO);
    CloseAllProjects();
    if (ProjektInfo* v = SmallVirtualProject(plat::os::ToWindowsPath(g_folder + "/"))) ImportObjectFile(v, path);
    CloseAllProjects();
    FreeAllPages();
    return 0;
}

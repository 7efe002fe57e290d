// The project-file loader as a libFuzzer target: each input is written to a file and
// loaded as a project (any type the loader dispatches), then read as a mixer image
// into a small open project. The same entry runs over the seed corpus in the tests.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/samples/PageCache.h"
#include "engine/projects/Projekt.h"
#include "engine/files/WaveFile.h"
#include "platform/os/files/Path.h"
#include "storage/project/LoadSave.h"
#include "storage/project/MixerImages.h"

namespace {
std::string FuzzFolder() {
    const char* tmp = getenv("TMPDIR");
    std::string f = std::string(tmp && *tmp ? tmp : "/tmp") + "/qor-fuzz-" + std::to_string(getpid());
    plat::os::CreateFolderWin(plat::os::ToWindowsPath(f));
    return f;
}

void CloseAllProjects() {
    while (ProjektInfo* v = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects)) DeleteProjekt(v);
    while (ProjektInfo* w = HeadOf<ProjektInfo>(&GI->gi_WaveProjects)) DeleteProjekt(w);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = FuzzFolder();
    const bool ownEngine = GI == nullptr;
    if (ownEngine && CreateGlobalInfo() != 1) return 0;
    // No boxes, no questions; sample files are never written.
    const bool silent = GetAppEngineState().silentMode;
    const int32_t noWrite = GetEngineSettings().NoWriteMode;
    GetAppEngineState().silentMode = true;
    GetEngineSettings().NoWriteMode = 1;
    const LoadSaveHooks keep = GetLoadSaveHooks();
    GetLoadSaveHooks() = LoadSaveHooks();
    const std::string local = folder + "/input.VIP";
    if (FILE* f = fopen(local.c_str(), "wb")) {
        if (size) fwrite(data, 1, size, f);
        fclose(f);
    }
    const std::string path = plat::os::ToWindowsPath(local);
    LoadProjektFile(path, 0, 0, 1, LF_NOUNDO);
    CloseAllProjects();
    // The same bytes as a mixer image and as an object file for an open project.
    ProjektRequest r{};
    r.pr_Sample.sr_Length = 1000;
    r.pr_Sample.sr_Bits = 16;
    r.pr_Sample.sr_Flags = SF_RAM;
    r.pr_Sample.sr_Tracks = 2;
    r.pr_Sample.sr_Kind = 2;
    r.pr_Sample.sr_Name = "fuzz.VIP";
    const std::string winFolder = plat::os::ToWindowsPath(folder + "/");
    r.pr_Sample.sr_Folder = winFolder.c_str();
    r.pr_SampleRate = 44100;
    r.pr_VisibleTracks = 2;
    if (ProjektInfo* v = CreateProjekt(&r)) {
        RecallMixerImage(v, path, kSlotSetupWithSnapshots, nullptr);
        RecallMixerImage(v, path, kSlotSetupFile, HeadOf<SampleInfo>(&v->pi_TrackList));
        ImportObjectFile(v, path);
        for (int32_t slot = 0; slot < kMixerSnapshots; ++slot)
            if (v->pi_Snapshots[slot].ms_Image) RecallMixerImage(v, winFolder + "slot.mix", slot, nullptr);
    }
    CloseAllProjects();
    GetLoadSaveHooks() = keep;
    GetAppEngineState().silentMode = silent;
    GetEngineSettings().NoWriteMode = noWrite;
    if (ownEngine) {
        FreeAllPages();
        FreeGlobalInfo();
    }
    return 0;
}

// libFuzzer target for the mixer's stored setups: an input starting with 'M' is a
// mixer setup file (.mis) read into a setup, anything else a snapshot image of a
// project (4 bytes of recorded expanded size, then the zlib data) recalled into a
// small virtual project. The reader must keep to its entries' array and take only
// known keys; a damaged image must be refused without loading anything.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/base/AppServices.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/memory/Memory.h"
#include "engine/projects/Projekt.h"
#include "mixer/routing/MixerSetup.h"
#include "platform/os/files/Path.h"
#include "storage/project/MixerImages.h"

namespace {
std::string g_folder;
ProjektInfo* g_project = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* tmp = std::getenv("TMPDIR");
    g_folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/qor-fuzz-mixer-" + std::to_string(getpid());
    std::filesystem::create_directories(g_folder);
    CreateGlobalInfo();
    GetAppEngineState().silentMode = true;
    const std::string winFolder = plat::os::ToWindowsPath(g_folder + "/");
    SetMixerImageFolder(winFolder);
    ProjektRequest r = VirtualProjektRequest("mixer.VIP", 2, 1000, 44100, winFolder.c_str());
    r.pr_VisibleTracks = 2;
    g_project = CreateProjekt(&r);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0 && data[0] == 'M') {
        const std::string path = g_folder + "/fuzz.mis";
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(data + 1, 1, size - 1, f);
            std::fclose(f);
        }
        MixerSetupPreset p;
        if (!ReadMixerSetupFile(plat::os::ToWindowsPath(path), &p, 0) || p.trackSetups.size() != 1000) std::abort();
        for (const MixerTrackSetup& e : p.trackSetups)
            if (e.flags & ~0x7) std::abort();
        return 0;
    }
    if (!g_project || size < 5) return 0;
    MixerSnapshot& s = g_project->pi_Snapshots[0];
    if (s.ms_Image) MyGlobalFree(s.ms_Image, s.ms_CompressedSize, 18);
    const int32_t packed = static_cast<int32_t>(size - 4);
    s.ms_Image = static_cast<uint8_t*>(MyGlobalAlloc(packed, 18));
    if (!s.ms_Image) return 0;
    std::memcpy(s.ms_Image, data + 4, static_cast<size_t>(packed));
    std::memcpy(&s.ms_ExpandedSize, data, 4);
    s.ms_CompressedSize = packed;
    s.ms_Flags = 1;
    RecallMixerImage(g_project, plat::os::ToWindowsPath(g_folder + "/snapshot2.mix"), 0, nullptr);
    return 0;
}

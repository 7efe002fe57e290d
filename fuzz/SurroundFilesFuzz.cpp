// libFuzzer target for the panner and speaker setup files: the same bytes read as
// a stereo panner file (.pan), a surround panner file (.sur, into a 5.1 project)
// and a speaker setup file (.gss, with and without the speakers' outputs). The
// readers must keep their limits and never write the file they read.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/signal/EffectKinds.h"
#include "engine/signal/Surround.h"
#include "fxdialogs/EffectOrders.h"
#include "mixer/surround/SurroundFiles.h"

namespace {
std::string g_file;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/qor-fuzz-surround-" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    g_file = folder + "/Setup.sur";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (FILE* f = std::fopen(g_file.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    static SurroundSetup setup;
    InitSurroundSetup(&setup);
    static ProjektInfo project;
    project.pi_Surround = &setup;
    static SampleInfo track;
    track.si_MixChannel = MixChannel{};
    ReadPannerSetupFile(&project, &track, g_file, 0, true, nullptr);
    if (track.si_MixChannel.mc_Width < -1.0f || track.si_MixChannel.mc_Width > 1.0f ||
        track.si_MixChannel.mc_PanCentreAttenuation < 0 || track.si_MixChannel.mc_PanCentreAttenuation > 16384)
        std::abort();
    SurroundPanInfo pan;
    InitSurroundPanInfo(&pan);
    ReadPannerSetupFile(&project, nullptr, g_file, 0, false, &pan);
    for (const auto& d : pan.Delay)
        for (float v : d)
            if (!(v >= 0.0f && v <= 44100.0f)) std::abort();
    SurroundSetup read;
    InitSurroundSetup(&read);
    ReadSpeakerSetupFile(&read, g_file, 0, true);
    if (GetSpeakerCount(&read) < 0 || GetSpeakerCount(&read) > 32) std::abort();
    ReadSpeakerSetupFile(&read, g_file, 6, false);
    FreeSurroundPanMeters(&pan);
    // The same bytes as effect order files: an order only ever changes by exchanges
    // (the same kinds, each once), a master list stays within its 20 bytes.
    static SampleInfo ordered;
    std::memcpy(ordered.si_MixChannel.mc_EffectOrder, kNewTrackEffectOrder, sizeof kNewTrackEffectOrder);
    ReadEffectOrderFile(&ordered, nullptr, g_file, 0);
    uint32_t seen[8] = {};
    for (size_t i = 0; i < sizeof kNewTrackEffectOrder; ++i) {
        const uint8_t k = ordered.si_MixChannel.mc_EffectOrder[i];
        if (seen[k / 32] & (1u << (k % 32))) std::abort();
        seen[k / 32] |= 1u << (k % 32);
    }
    static PlayListEntry object;
    std::memcpy(object.ple_EffectOrder, kObjectEffectOrder, sizeof kObjectEffectOrder);
    ReadEffectOrderFile(&ordered, &object, g_file, 0);
    uint8_t master[20];
    ReadMasterEffectOrderFile(g_file, 0, master);
    return 0;
}

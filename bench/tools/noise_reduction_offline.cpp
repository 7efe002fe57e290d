// qor_noise_reduction IN.wav NOISE.wav OUT.wav [MIX [LEVEL]]: the program's offline
// noise reduction (offline type 34, as the dialog leaves it for noise type
// "Medium Broadband Noise" and audio material "Songs") over a copy of a wave file,
// with NOISE.wav as noise sample, so that bench/noise_reduction_peers.sh can time
// it as a whole process beside sox `noisered` and ffmpeg `afftdn`. MIX is the
// reduction in dB (0..40, 40 full), LEVEL the absorption 1 Low, 2 Medium, 3 High.
// Not part of the program.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "DSP/restore/OfflineNoiseReduction.h"
#include "app/wiring/EngineWiring.h"
#include "edit/destructive/OfflineProcessing.h"
#include "engine/projects/Projekt.h"
#include "fxdialogs/restoration/NoiseReductionDialog.h"
#include "platform/os/files/Path.h"
#include "storage/AudioFileHooks.h"
#include "view/arrangement/StorageBridge.h"

int main(int argc, char** argv) {
    if (argc < 4 || argc > 6) {
        std::fprintf(stderr, "usage: qor_noise_reduction IN.wav NOISE.wav OUT.wav [MIX [LEVEL]]\n");
        return 2;
    }
    std::error_code ec;
    std::filesystem::copy_file(argv[1], argv[3], std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        std::fprintf(stderr, "qor_noise_reduction: cannot copy %s to %s: %s\n", argv[1], argv[3], ec.message().c_str());
        return 1;
    }
    std::string backend;
    if (!StartProgram("headless", &backend, std::string(argv[3]) + ".ini")) return 1;
    const std::string w = plat::os::ToWindowsPath(argv[3]), n = plat::os::ToWindowsPath(argv[2]);
    ProjektInfo* pi = OpenWaveProjectFile(w, 32, w.c_str(), 0);
    ProjektInfo* noise = OpenWaveProjectFile(n, 32, n.c_str(), 0);
    if (!pi || !noise) {
        std::fprintf(stderr, "qor_noise_reduction: %s or %s is not a readable wave file\n", argv[3], argv[2]);
        return 1;
    }
    ApplyNoiseTypeRow(3, 3);
    if (argc >= 5) GetNoiseReductionSmoothing().mix = static_cast<int16_t>(std::atoi(argv[4]));
    if (argc >= 6) {
        const int level = std::atoi(argv[5]);
        GetNoiseReductionSettings().level = static_cast<int16_t>(level);
        GetNoiseReductionSettings().strength = static_cast<int16_t>(level == 1 ? 2 : level == 3 ? 9 : 4);
        UpdateNoiseAbsorption();
    }
    NoisePreviewSample = noise;
    const int ok = ProcessOfflineEffect(pi, pi, nullptr, kNoiseReductionEffectType, 0, pi->pi_Length, 1.0, RUN_IN_PLACE);
    pi->pi_ChangeCount++;
    if (auto save = GetAudioFileHooks().saveWaveProjectIfModified) save(pi);
    StopProgram();
    std::filesystem::remove(std::string(argv[3]) + ".ini", ec);
    return ok ? 0 : 1;
}

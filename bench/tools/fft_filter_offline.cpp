// qor_fft_filter IN.wav OUT.wav [CODE [N]]: the offline FFT filter's engine over a
// copy of a wave file as the offline dialogs drive it (Static curve, factors 0.1
// above 4 kHz, geometry CODE 3 Normal or 4 High, FFT size N, default 2048), so that
// bench/fft_filter_peers.sh can time it as a whole process beside ffmpeg `afftfilt`.
// Not part of the program.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "OfflineCopy.h"
#include "DSP/restore/OfflineNoiseReduction.h"
#include "app/wiring/EngineWiring.h"
#include "engine/projects/Projekt.h"
#include "fxdialogs/restoration/OfflineSpectralDrivers.h"
#include "platform/os/files/Path.h"
#include "storage/AudioFileHooks.h"
#include "view/arrangement/StorageBridge.h"

int main(int argc, char** argv) {
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: qor_fft_filter IN.wav OUT.wav [CODE [N]]\n");
        return 2;
    }
    ProjektInfo* pi = StartOnCopy("qor_fft_filter", argv[1], argv[2]);
    if (!pi) return 1;
    SpectralFilterParams& p = OfflineFilterParams();
    p.Resolution = argc >= 5 ? std::atoi(argv[4]) : 2048;
    p.Filter_Precision = argc >= 4 ? std::atoi(argv[3]) : 3;
    p.Mode = 1, p.Edit_Mode = 2, p.Channels = 3;
    EnsureFilterBuffers();
    std::vector<float>& f = FilterCurve(1);
    for (size_t k = 0; k < f.size(); ++k) f[k] = k * 44100.0 / p.Resolution > 4000.0 ? 0.1f : 1.0f;
    const int ok = ProcessRangeBlock(pi, pi, 0, static_cast<int32_t>(pi->pi_Length), 1);
    pi->pi_ChangeCount++;
    if (auto save = GetAudioFileHooks().saveWaveProjectIfModified) save(pi);
    StopProgram();
    std::error_code ec;
    std::filesystem::remove(std::string(argv[2]) + ".ini", ec);
    return ok ? 0 : 1;
}

// qor_dynamics_offline IN.wav OUT.wav MODE THRESHOLD RATIO ATTACK RELEASE: the program's
// offline dynamics processing (what Offline Effects > Compressor / Expander runs after
// OK) over a copy of a wave file with the given mode (7 "Compressor", 2 "Expander", ...),
// threshold (dB), ratio and attack and release (ms), so that bench/offline_dynamics_peers.py
// can time it as a whole process beside sox `compand` doing the same work. Not part of
// the program.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "OfflineCopy.h"
#include "DSP/dynamics/Compr.h"
#include "app/wiring/EngineWiring.h"
#include "edit/destructive/OfflineProcessing.h"
#include "engine/projects/Projekt.h"
#include "engine/Startup.h"
#include "fxdialogs/dynamics/CompressorDialog.h"
#include "platform/os/files/Path.h"
#include "storage/AudioFileHooks.h"
#include "view/arrangement/StorageBridge.h"

int main(int argc, char** argv) {
    if (argc != 8) {
        std::fprintf(stderr, "usage: qor_dynamics_offline IN.wav OUT.wav MODE THRESHOLD RATIO ATTACK RELEASE\n");
        return 2;
    }
    ProjektInfo* pi = StartOnCopy("qor_dynamics_offline", argv[1], argv[2]);
    if (!pi) return 1;
    DynamicsPreviewSettings& s = CompressorSettings;
    s.mode = static_cast<int16_t>(std::atoi(argv[3]));
    s.threshold = static_cast<float>(std::atof(argv[4]));
    s.ratio = static_cast<float>(std::atof(argv[5]));
    s.attack = static_cast<float>(std::atof(argv[6]));
    s.release = static_cast<float>(std::atof(argv[7]));
    s.gate = -100;
    s.outputGain = 0.0f;
    s.distortionLevel = 0;
    s.reset = 1;
    const int ok = ProcessDynamicsOffline(pi, pi, nullptr, kDynamicsEffectType, 0, pi->pi_Length, 1.0, RUN_IN_PLACE);
    pi->pi_ChangeCount++;
    if (auto save = GetAudioFileHooks().saveWaveProjectIfModified) save(pi);
    StopProgram();
    std::error_code ec;
    std::filesystem::remove(std::string(argv[2]) + ".ini", ec);
    return ok ? 0 : 1;
}

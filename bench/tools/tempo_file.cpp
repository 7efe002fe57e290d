// qor_tempo_file IN.wav: opens the WAV as a wave project and runs the tempo
// wizard's automatic beat and tempo analysis on the global engine; prints the
// tempo (BPM) and the first beat (frames), so that bench/tempo_peers.py can time it
// beside aubio and bpm-tools. Not part of the program.
#include <cstdio>

#include "DSP/stretch/beat/BeatAnalysis.h"
#include "DSP/stretch/TSPSEngine.h"
#include "DSP/stretch/beat/TempoWizardAnalysis.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "storage/AudioFileHooks.h"
#include "storage/open/OpenAudio.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qor_tempo_file IN.wav\n");
        return 2;
    }
    if (CreateGlobalInfo() != 1) return 1;
    ResetEngineSettings();
    InstallAudioFileHooks();
    CreateGlobalEngine();
    KeepRunning = 1;
    ProjektInfo* pi = OpenWaveProjekt(plat::os::ToWindowsPath(argv[1]).c_str(), nullptr, OPEN_AUDIO, 1, nullptr,
                                      nullptr, nullptr, 0);
    if (!pi) {
        std::fprintf(stderr, "qor_tempo_file: %s cannot be opened as a wave project\n", argv[1]);
        return 1;
    }
    WizardTempoResult r;
    if (!RunWizardAutoAnalysis(pi, r)) return 1;
    std::printf("%.2f %d %d\n", r.tempo, r.start, r.status);
    DeleteProjekt(pi);
    FreeGlobalEngine();
    FreeGlobalInfo();
    return 0;
}

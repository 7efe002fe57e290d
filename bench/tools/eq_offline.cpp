// qor_eq_offline IN.wav OUT.wav: the program's offline EQ (the design the EQ
// dialogs leave for the destructive processing) with four peak bands over a copy
// of a wave file, so that bench/eq_peers.py can time it as a whole process beside
// sox `equalizer` with the same bands. Not part of the program.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "OfflineCopy.h"
#include "DSP/filters/EqProcessor.h"
#include "app/wiring/EngineWiring.h"
#include "edit/destructive/OfflineProcessing.h"
#include "engine/base/Locks.h"
#include "engine/projects/Projekt.h"
#include "engine/Startup.h"
#include "fxdialogs/ParaEq.h"
#include "platform/os/files/Path.h"
#include "storage/AudioFileHooks.h"
#include "view/arrangement/StorageBridge.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: qor_eq_offline IN.wav OUT.wav\n");
        return 2;
    }
    ProjektInfo* pi = StartOnCopy("qor_eq_offline", argv[1], argv[2]);
    if (!pi) return 1;
    // The bands of bench/eq_peers.py: frequency, gain (dB), Q.
    const float bands[4][3] = {{100, 6, 1}, {1000, -4, 2}, {3000, 3, 1}, {10000, -6, 0.7f}};
    {
        PlayLock lock;
        EqDesignBlock& d = EqSharedDesign;
        d.count = 4;
        for (int b = 0; b < 4; ++b) {
            d.types[b] = EqPeak;
            d.designs[b].frequency = bands[b][0];
            d.designs[b].gain = bands[b][1];
            d.designs[b].bandwidth = EqBandwidth(EqBandParams{bands[b][1], bands[b][0], bands[b][2], EqPeak});
        }
        d.outputGain = 1.0f;
        d.volume = 0.0f;
        DrawEqCurve(&d, pi->pi_SampleRate, nullptr);
    }
    const int ok = ProcessEqOffline(pi, pi, nullptr, 2, 0, pi->pi_Length, 1.0, RUN_IN_PLACE);
    pi->pi_ChangeCount++;
    if (auto save = GetAudioFileHooks().saveWaveProjectIfModified) save(pi);
    StopProgram();
    std::error_code ec;
    std::filesystem::remove(std::string(argv[2]) + ".ini", ec);
    return ok ? 0 : 1;
}

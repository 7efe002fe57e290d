// The beat analysis tests' common ground: the engine set up and torn down around a
// test, and sox click tracks opened as wave projects.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "DSP/stretch/beat/BeatAnalysis.h"
#include "DSP/stretch/beat/BeatAnalysisArea.h"
#include "DSP/stretch/TSPSEngine.h"
#include "EndToEndSupport.h"
#include "engine/base/AppServices.h"
#include "engine/base/Progress.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/samples/PageCache.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "storage/AudioFileHooks.h"
#include "storage/open/OpenAudio.h"

namespace beattest {

constexpr int32_t kBeat = 22050;  // one beat at 120 BPM, 44.1 kHz

// The global info, the audio file hooks, message boxes answered by `answer` and the
// global engine, as the analysis runs in the program.
inline void StartEngine(std::function<int(const std::string&)> answer) {
    ASSERT_EQ(CreateGlobalInfo(), 1);
    ResetEngineSettings();
    InstallAudioFileHooks();
    AppHooks h;
    h.showMessageBox = [answer](const std::string& t, uint32_t, uint32_t) { return answer(t); };
    InstallAppHooks(h);
    CreateGlobalEngine();
    KeepRunning = 1;
}

// Every project gone, the analysis buffers and the engine freed.
inline void StopEngine() {
    if (GI) {
        while (ProjektInfo* v = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects)) DeleteProjekt(v);
        while (ProjektInfo* w = HeadOf<ProjektInfo>(&GI->gi_WaveProjects)) DeleteProjekt(w);
    }
    FreeAnalysisBuffers();
    GlobalAnalysis() = BeatAnalysisArea{};
    FreeGlobalEngine();
    InstallAppHooks(AppHooks());
    GetAudioFileHooks() = AudioFileHooks();
    FreeAllPages();
    FreeGlobalInfo();
}

// A click track in `dir`: `beats` clicks of 10 ms 1 kHz sine every `period` seconds,
// the first at 0, opened as a wave project.
inline ProjektInfo* ClickTrack(const qortest::ScratchDir& dir, const std::string& name, int beats, double period,
                               int channels = 2) {
    const std::string path = dir.File(name);
    char pad[32];
    std::snprintf(pad, sizeof pad, "%.6f", period - 0.01);
    EXPECT_TRUE(qortest::Sox("-D -n -r 44100 -c " + std::to_string(channels) + " -b 16 " + qortest::Quote(path) +
                             " synth 0.01 sine 1000 vol 0.5 pad 0 " + pad + " repeat " + std::to_string(beats - 1)));
    return OpenWaveProjekt(plat::os::ToWindowsPath(path).c_str(), nullptr, OPEN_AUDIO, 1, nullptr, nullptr, nullptr, 0);
}

}  // namespace beattest

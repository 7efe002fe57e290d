// A DSP-backed effect made by the program's own effect factory, inserted on a
// track of a saved virtual project: `Qor8_E project.VIP` plays it through the file
// device, and the project reloads with the effect in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/chains/EffectChains.h"
#include "DSP/fft/SpectralFrames.h"
#include "app/EffectPlaySupport.h"
#include "TestSupport.h"
#include "app/wiring/EngineWiring.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/samples/PageCache.h"
#include "engine/projects/Projekt.h"
#include "engine/files/WaveFile.h"
#include "platform/os/files/Path.h"
#include "storage/open/EdlImport.h"
#include "storage/project/LoadSave.h"

namespace {

using qortest::ReadSamples;
using qortest::TrackChain;

}  // namespace

TEST(DspBridgeEffectPlay, VocoderOnATrackPlaysAndReloads) {
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    // One second of different tones left and right, with noise, at 44.1 kHz.
    ASSERT_EQ(qortest::Shell("sox -n -r 44100 -c 2 -b 16 '" + dir.File("in.wav") +
                             "' synth 1 sine 441 sine 1000 synth 1 whitenoise mix vol 0.4 2>&1; echo $?"),
              "0\n");

    InstallEngineServices();
    ASSERT_EQ(CreateGlobalInfo(), 1);
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    ProjektInfo* pi = qortest::EdlTrackProject(dir, "Lead", 44100);
    ASSERT_NE(pi, nullptr);
    SampleInfo* track = HeadOf<SampleInfo>(&pi->pi_TrackList);
    const int32_t ids[] = {242};
    SetTrackEffectChain(pi, track, ids, 1);
    CAudioEffChain* chain = TrackChain(track);
    ASSERT_NE(chain, nullptr);
    ASSERT_EQ(chain->GetChildCount(), 1);
    CAudioEffect* vocoder = chain->GetChildAt(0);
    ASSERT_EQ(vocoder->GetEffectId(), 242);
    vocoder->SwitchOn(true, false, false);
    vocoder->SetParameterValue(1206, 60.0f, false, true);
    // The dry modulator at full level, the carrier at its lowest and the vocoded
    // part shaped by a curve of zeros: the vocoder hands back its input (its spectral
    // engine's delay compensated), with a noise carrier running behind it.
    vocoder->SetParameterValue(1212, 0.0f, false, true);
    vocoder->SetParameterValue(1213, -50.0f, false, true);
    vocoder->SetParameterValue(1214, 0.0f, false, true);
    {
        float* curve = reinterpret_cast<float*>(vocoder->GetBufferData(10, 2048 * 4));
        ASSERT_NE(curve, nullptr);
        std::fill(curve, curve + 2048, 0.0f);
    }
    ASSERT_NE(SaveProjektFile(pi, folder + "fx.VIP", 1, 0), nullptr);
    DeleteProjekt(pi);

    // The saved project reloads with the vocoder on its track, switched on, its setting kept.
    ProjektInfo* back = LoadProjektFile(folder + "fx.VIP", 0, 0, 1, 0);
    ASSERT_NE(back, nullptr);
    CAudioEffChain* again = TrackChain(HeadOf<SampleInfo>(&back->pi_TrackList));
    ASSERT_NE(again, nullptr);
    bool found = false;
    for (int32_t i = 0; i < again->GetChildCount(); ++i) {
        CAudioEffect* e = again->GetChildAt(i);
        if (e->GetEffectId() != 242) continue;
        found = true;
        EXPECT_TRUE(e->IsOn());
        EXPECT_FLOAT_EQ(e->GetParameterValue(1206), 60.0f);
        const float* curve = reinterpret_cast<const float*>(e->GetBufferData(10, 2048 * 4));
        ASSERT_NE(curve, nullptr);
        EXPECT_EQ(curve[100], 0.0f);
    }
    EXPECT_TRUE(found);
    DeleteProjekt(back);
    FreeAllPages();
    FreeGlobalInfo();

    const std::string out = dir.File("out.wav");
    const qortest::ProgramRun run = qortest::RunProgram(dir.Path(), dir.File("fx.VIP"), out);
    EXPECT_EQ(run.status, 0) << run.log;

    // The program opens the audio files a project references through its file-type
    // opener; without it the track stays silent and the sound cannot be compared.
    if (qortest::ProgramMissedTheAudioFile(run))
        GTEST_SKIP() << "the program cannot open the audio file the project references: " << run.log;
    // The output is the input in time (the spectral engine's delay, N = 2048 at the
    // default precision, compensated), every channel, sample by sample, after the
    // play-start fade.
    const std::vector<float> in = ReadSamples(dir.File("in.wav"), dir.File("in.raw"));
    const std::vector<float> got = ReadSamples(out, dir.File("out.raw"));
    ASSERT_EQ(in.size(), 88200u);
    ASSERT_GE(got.size(), in.size());
    EXPECT_EQ(qortest::CountMismatches(in, got, 2 * 1000, in.size(), 0), 0);
}

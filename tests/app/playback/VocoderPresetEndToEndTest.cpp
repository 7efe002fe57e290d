// A vocoder preset through the program: a project whose track plays through a
// vocoder is opened from the File menu, the vocoder's preset command loads a
// ".voc" preset with its curve file, and the project saved afterwards keeps the
// preset's values when it is read again.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/chains/EffectChains.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/EffectPlaySupport.h"
#include "app/OpenFromFileMenu.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "storage/project/LoadSave.h"

namespace {

CAudioEffect* TrackVocoder(ProjektInfo* pi) {
    CAudioEffChain* chain = pi ? qortest::TrackChain(HeadOf<SampleInfo>(&pi->pi_TrackList)) : nullptr;
    for (int32_t i = 0; chain && i < chain->GetChildCount(); ++i)
        if (chain->GetChildAt(i)->GetEffectId() == 242) return chain->GetChildAt(i);
    return nullptr;
}

struct VocoderPresetEndToEnd : StartedAppFixture {};

TEST_F(VocoderPresetEndToEnd, ThePresetCommandLoadsAndTheSavedProjectKeepsIt) {
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(dir.File("in.wav")) + " synth 1 sine 441"));
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    ProjektInfo* made = qortest::EdlTrackProject(dir, "Voice", 44100);
    ASSERT_NE(made, nullptr);
    const int32_t ids[] = {242};
    SetTrackEffectChain(made, HeadOf<SampleInfo>(&made->pi_TrackList), ids, 1);
    ASSERT_NE(SaveProjektFile(made, folder + "voice.VIP", 1, 0), nullptr);
    DeleteProjekt(made);

    // The preset: a few settings, "Range" 2, and a curve of 0.5.
    qortest::WriteTextFile(dir.File("Talk.voc"),
                           "[Vocoder-Parameter]\r\nSmoothTime=33.000000\r\nMixModulator=-20.000000\r\n"
                           "ModeFilter=3\r\nRange=2\r\nZoomX=5\r\n");
    const std::vector<float> curve(1024, 0.5f);
    std::ofstream(dir.File("Talk.vocx"), std::ios::binary).write(reinterpret_cast<const char*>(curve.data()), 4096);

    ProjektInfo* pi = qortest::OpenFromFileMenu(h, folder + "voice.VIP", false, qortest::OpenWindow::Newest);
    ASSERT_NE(pi, nullptr);
    CAudioEffect* vocoder = TrackVocoder(pi);
    ASSERT_NE(vocoder, nullptr);
    vocoder->SetParameterValue(1206, 60.0f, false, true);
    std::string path = folder + "Talk.voc";
    ASSERT_EQ(vocoder->Control(2, 0, path.data()), 0);
    auto expectPreset = [](CAudioEffect* fx) {
        EXPECT_EQ(fx->GetParameterValue(1201), 33.0f);
        EXPECT_EQ(fx->GetParameterValue(1212), -20.0f);
        EXPECT_EQ(fx->GetParameterValue(15), 3.0f);
        EXPECT_EQ(fx->GetParameterValue(19), 69.0f);
        EXPECT_EQ(fx->GetParameterValue(1206), 75.0f);  // a key the file lacks: its default
        const float* c = reinterpret_cast<const float*>(fx->GetBufferData(10, 4096));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c[0], 0.5f);
        EXPECT_EQ(c[1023], 0.5f);
    };
    expectPreset(vocoder);
    ASSERT_NE(SaveProjektFile(pi, folder + "after.VIP", 1, 0), nullptr);
    ProjektInfo* back = LoadProjektFile(folder + "after.VIP", 0, 0, 1, 0);
    ASSERT_NE(back, nullptr);
    CAudioEffect* again = TrackVocoder(back);
    ASSERT_NE(again, nullptr);
    expectPreset(again);
    DeleteProjekt(back);
}

}  // namespace

// An object whose dynamics block holds the compressor dialog's "Limiter" at -12 dB:
// `Qor8_E project.VIP` plays the step fixture (a 1 kHz sine in 1-s steps of -40 ..
// -3 dBFS) through the file device, and each step's peak over its last half second
// lies on the dialog's transfer curve at its input.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/EffectPlaySupport.h"
#include "app/wiring/EngineWiring.h"
#include "audio/kernels/DynamicsBlock.h"
#include "engine/GlobalInfo.h"
#include "engine/PageCache.h"
#include "engine/Projekt.h"
#include "fxdialogs/dynamics/DynamicsGraph.h"
#include "platform/os/Path.h"
#include "storage/LoadSave.h"
#include "view/objecteditor/ObjectEditorSlots.h"

TEST(ObjectDynamicsPlay, TheLimitedStepsLieOnTheCurve) {
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    const double levels[] = {-40, -30, -20, -12, -6, -3};
    std::string list;
    for (int i = 0; i < 6; ++i) {
        const std::string part = dir.File("s" + std::to_string(i) + ".wav");
        char vol[32];
        std::snprintf(vol, sizeof vol, "%.1fdB", levels[i]);
        ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(part) + " synth 1 sine 1000 vol " + vol));
        list += qortest::Quote(part) + " ";
    }
    ASSERT_TRUE(qortest::Sox("-D " + list + qortest::Quote(dir.File("in.wav"))));
    constexpr int64_t kFrames = 6 * 44100;
    InstallEngineServices();
    ASSERT_EQ(CreateGlobalInfo(), 1);
    ProjektInfo* pi = qortest::EdlTrackProject(dir, "Steps", kFrames);
    ASSERT_NE(pi, nullptr);
    PlayListEntry* o = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&pi->pi_TrackList)->si_ObjectList);
    ASSERT_NE(o, nullptr);
    DynamicsBlock* b = GetDynamicsBlock(&o->ple_Dynamics, 1, nullptr);
    ASSERT_NE(b, nullptr);
    b->mode = 3, b->threshold = -12, b->ratio = 10, b->attack = 2, b->release = 6, b->gateThreshold = -100;
    PrepareDynamicsBlock(b);
    SwitchObjectEffectSlot(o, kKindDynamics, 1);
    ASSERT_NE(SaveProjektFile(pi, plat::os::ToWindowsPath(dir.Path()) + "fx.VIP", 1, 0), nullptr);
    DeleteProjekt(pi);
    FreeAllPages();
    FreeGlobalInfo();

    const qortest::ProgramRun run = qortest::RunProgram(dir.Path(), dir.File("fx.VIP"), dir.File("out.wav"));
    ASSERT_EQ(run.status, 0) << run.log;
    const qortest::WavData out = qortest::ReadWav(dir.File("out.wav"));
    ASSERT_GE(out.frames, kFrames - 100) << run.log;
    // The curve the dialog draws for these settings, read at each step's input level.
    DynamicsPreviewSettings s;
    s.mode = 3, s.threshold = -12, s.ratio = 10, s.gate = -100;
    const std::vector<GraphPoint> curve = CompressorGraphPoints(s, 0, 0, 200);
    auto curveDb = [&](double in) {
        const double x = (in + 80.0) * 200.0 / 80.0;
        for (size_t i = 1; i < curve.size(); ++i)
            if (x <= curve[i].x && curve[i].x != curve[i - 1].x) {
                const double t = (x - curve[i - 1].x) / (curve[i].x - curve[i - 1].x);
                return -(curve[i - 1].y + t * (curve[i].y - curve[i - 1].y)) * 80.0 / 200.0;
            }
        return 0.0;
    };
    for (int i = 0; i < 6; ++i) {
        double peak = 0;
        for (int64_t f = i * 44100 + 22050; f < (i + 1) * 44100 - 100; ++f)
            for (int c = 0; c < 2; ++c) peak = std::max(peak, std::fabs(static_cast<double>(out.At(f, c))));
        EXPECT_NEAR(20.0 * std::log10(std::max(peak, 1e-9)), curveDb(levels[i]), 0.5) << "step " << i;
    }
}

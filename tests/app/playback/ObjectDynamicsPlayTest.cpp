// An object whose dynamics block holds the compressor dialog's "Limiter" at -12 dB:
// `Qor8_E project.VIP` plays the step fixture (a 1 kHz sine in 1-s steps of -40 ..
// -3 dBFS) through the file device, and each step's peak over its last half second
// lies on the dialog's transfer curve at its input. The dialog's "Expander" (ratio 4
// at -10 dB) lowers the steps below -10 dB by 12 dB (its curve there), its "Gate"
// at -25 dB silences the steps below the gate and passes the others.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>

#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/EffectPlaySupport.h"
#include "app/wiring/EngineWiring.h"
#include "audio/kernels/DynamicsBlock.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/samples/PageCache.h"
#include "engine/projects/Projekt.h"
#include "fxdialogs/dynamics/DynamicsGraph.h"
#include "platform/os/files/Path.h"
#include "storage/project/LoadSave.h"
#include "view/objecteditor/ObjectEditorSlots.h"
#include "mixer/effects/EffectSlots.h"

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
    SwitchObjectEffectSlot(o, kKindDynamics, 1);
    // The values the dialog's modes put into the block: Limiter at -12, Expander, Gate at -25.
    struct Case {
        int16_t mode;
        float threshold, ratio, gate, attack, release;
    };
    const Case cases[] = {{3, -12, 10, -100, 2, 6}, {2, -10, 4, -100, 20, 100}, {4, 0, 1, -25, 50, 50}};
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        b->mode = c.mode, b->threshold = c.threshold, b->ratio = c.ratio, b->gateThreshold = c.gate;
        b->attack = c.attack, b->release = c.release;
        PrepareDynamicsBlock(b);
        ASSERT_NE(SaveProjektFile(pi, plat::os::ToWindowsPath(dir.Path()) + "fx" + std::to_string(k) + ".VIP", 1, 0),
                  nullptr);
    }
    DeleteProjekt(pi);
    FreeAllPages();
    FreeGlobalInfo();

    // The curve the dialog draws for a case, read at each step's input level.
    auto curveDb = [&](const Case& c, double in) {
        DynamicsPreviewSettings s;
        s.mode = c.mode, s.threshold = c.threshold, s.ratio = c.ratio, s.gate = static_cast<int16_t>(c.gate);
        const std::vector<GraphPoint> curve = CompressorGraphPoints(s, 0, 0, 200);
        const double x = (in + 80.0) * 200.0 / 80.0;
        for (size_t i = 1; i < curve.size(); ++i)
            if (x <= curve[i].x && curve[i].x != curve[i - 1].x) {
                const double t = (x - curve[i - 1].x) / (curve[i].x - curve[i - 1].x);
                return -(curve[i - 1].y + t * (curve[i].y - curve[i - 1].y)) * 80.0 / 200.0;
            }
        return 0.0;
    };
    for (size_t k = 0; k < std::size(cases); ++k) {
        const std::string name = std::to_string(k);
        const qortest::ProgramRun run =
            qortest::RunProgram(dir.Path(), dir.File("fx" + name + ".VIP"), dir.File("out" + name + ".wav"));
        ASSERT_EQ(run.status, 0) << run.log;
        const qortest::WavData out = qortest::ReadWav(dir.File("out" + name + ".wav"));
        ASSERT_GE(out.frames, kFrames - 100) << run.log;
        for (int i = 0; i < 6; ++i) {
            double peak = 0;
            for (int64_t f = i * 44100 + 22050; f < (i + 1) * 44100 - 100; ++f)
                for (int c = 0; c < 2; ++c) peak = std::max(peak, std::fabs(static_cast<double>(out.At(f, c))));
            const double got = 20.0 * std::log10(std::max(peak, 1e-9));
            if (k == 0) EXPECT_NEAR(got, curveDb(cases[k], levels[i]), 0.5) << "limiter step " << i;
            // The expander: the curve below the knee; above it the gain runs straight in
            // amplitude from (T, T / 4) to full scale (the graph draws that stretch in dB).
            const double v = std::pow(10.0, levels[i] / 20), knee = std::pow(10.0, -10.0 / 20);
            const double slope = (1.0 - knee / 4) / (1.0 - knee);
            if (k == 1 && levels[i] < -10) EXPECT_NEAR(got, curveDb(cases[k], levels[i]), 0.5) << "expander step " << i;
            if (k == 1 && levels[i] < -10) EXPECT_NEAR(got, levels[i] - 12, 0.5) << "expander step " << i;
            if (k == 1 && levels[i] > -10)
                EXPECT_NEAR(got, 20.0 * std::log10(v * slope + 1.0 - slope), 0.5) << "expander step " << i;
            if (k == 2 && levels[i] < -25) EXPECT_LT(got, -90.0) << "gate step " << i;
            if (k == 2 && levels[i] > -25) EXPECT_NEAR(got, levels[i], 0.5) << "gate step " << i;
        }
    }
}

// A valve amplifier on a track of a saved project, played by `Qor8_E` to the file
// device: with the preset "None" (cabinet bypassed) a sox 440 Hz sine comes out as
// the amplifier kernel computes it, with harmonics above 1 % THD; with a cabinet
// whose file is missing the crash log names the file and the amplifier plays alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/core/AudioParameter.h"
#include "AudioEffects/chains/EffectChains.h"
#include "AudioEffects/EffectFactory.h"
#include "DSP/fft/FftServices.h"
#include "DSP/convolution/ValveAmp.h"
#include "TestSupport.h"
#include "app/EffectPlaySupport.h"
#include "app/wiring/EngineWiring.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/samples/PageCache.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "storage/project/LoadSave.h"

namespace {

// Power of the left channel at bin k of an n-point Hann-windowed FFT from `from`,
// summed over the bins k-3..k+3 (the window's main lobe and a margin).
double BandPower(const std::vector<float>& v, size_t from, int32_t n, int32_t k) {
    std::vector<float> x(static_cast<size_t>(n) + 2, 0.0f);
    for (int32_t i = 0; i < n; ++i)
        x[static_cast<size_t>(i)] = v[2 * (from + i)] * static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * i / n));
    RealFft(x.data(), n);
    double p = 0;
    for (int32_t j = std::max(1, k - 3); j <= std::min(n / 2 - 1, k + 3); ++j)
        p += double(x[2 * j]) * x[2 * j] + double(x[2 * j + 1]) * x[2 * j + 1];
    return p;
}

}  // namespace

TEST(ValveAmpPlay, PresetNoneOnATrackDistortsASineAsTheKernelDoes) {
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    ASSERT_EQ(qortest::Shell("sox -n -r 44100 -c 2 -b 16 '" + dir.File("in.wav") +
                             "' synth 2 sine 440 vol 0.5 2>&1; echo $?"),
              "0\n");
    InstallEngineServices();
    ASSERT_EQ(CreateGlobalInfo(), 1);
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    ProjektInfo* pi = qortest::EdlTrackProject(dir, "Amp", 2 * 44100);
    ASSERT_NE(pi, nullptr);
    SampleInfo* track = HeadOf<SampleInfo>(&pi->pi_TrackList);
    const int32_t ids[] = {241};
    SetTrackEffectChain(pi, track, ids, 1);
    CAudioEffChain* chain = qortest::TrackChain(track);
    ASSERT_NE(chain, nullptr);
    ASSERT_EQ(chain->GetChildCount(), 1);
    CAudioEffect* amp = chain->GetChildAt(0);
    ASSERT_EQ(amp->GetEffectId(), 241);
    ASSERT_STREQ(amp->GetPresetName(0), "None");
    amp->ApplyPreset(0);
    amp->SwitchOn(true, false, false);
    ASSERT_NE(SaveProjektFile(pi, folder + "amp.VIP", 1, 0), nullptr);
    DeleteProjekt(pi);
    FreeAllPages();
    FreeGlobalInfo();

    const std::string out = dir.File("out.wav");
    const qortest::ProgramRun run = qortest::RunProgram(dir.Path(), dir.File("amp.VIP"), out);
    EXPECT_EQ(run.status, 0) << run.log;
    if (qortest::ProgramMissedTheAudioFile(run)) GTEST_SKIP() << run.log;
    const std::vector<float> in = qortest::ReadSamples(dir.File("in.wav"), dir.File("in.raw"));
    const std::vector<float> got = qortest::ReadSamples(out, dir.File("out.raw"));
    ASSERT_EQ(in.size(), 2u * 2 * 44100);
    ASSERT_GE(got.size(), in.size());

    // The kernel's reference: the same preset on the same input, on the 16-bit scale.
    CAudioEffect* ref = CreateEffect(241, nullptr);
    ASSERT_NE(ref, nullptr);
    ref->ApplyPreset(0);
    std::vector<float> want(in);
    for (float& x : want) x *= 32768.0f;
    ValveAmpFilters filters;
    constexpr int32_t kBlock = 512;
    const int32_t frames = static_cast<int32_t>(want.size() / 2);
    for (int32_t at = 0; at < frames; at += kBlock)
        ApplyValveAmplifier(filters, ref, want.data() + 2 * at, std::min(kBlock, frames - at));
    ref->Release();
    double top = 0;
    for (float& x : want) {
        x /= 32768.0f;
        top = std::max(top, double(std::fabs(x)));
    }
    ASSERT_GT(top, 0.01);
    ASSERT_LT(top, 1.0);
    // Value for value after the play-start fade's frames.
    int32_t bad = 0;
    for (size_t i = 2 * 2048; i < in.size(); ++i)
        if (std::fabs(got[i] - want[i]) > 2.0f / 32768.0f && bad++ < 5)
            ADD_FAILURE() << "value " << i << ": " << got[i] << " vs " << want[i];
    EXPECT_EQ(bad, 0);
    // Harmonics 2..10 of 440 Hz against the fundamental: above 1 % THD.
    constexpr int32_t n = 32768;
    const double bin = 44100.0 / n;
    const double f1 = BandPower(got, 8192, n, static_cast<int32_t>(std::lround(440 / bin)));
    double harmonics = 0;
    for (int h = 2; h <= 10; ++h) harmonics += BandPower(got, 8192, n, static_cast<int32_t>(std::lround(h * 440 / bin)));
    EXPECT_GT(std::sqrt(harmonics / f1), 0.01);
}

TEST(ValveAmpPlay, AMissingCabinetFileIsNamedAndTheAmplifierPlaysAlone) {
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    ASSERT_EQ(qortest::Shell("sox -n -r 44100 -c 2 -b 16 '" + dir.File("in.wav") +
                             "' synth 2 sine 440 vol 0.5 2>&1; echo $?"),
              "0\n");
    InstallEngineServices();
    ASSERT_EQ(CreateGlobalInfo(), 1);
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    ProjektInfo* pi = qortest::EdlTrackProject(dir, "Amp", 2 * 44100);
    ASSERT_NE(pi, nullptr);
    SampleInfo* track = HeadOf<SampleInfo>(&pi->pi_TrackList);
    const int32_t ids[] = {241};
    SetTrackEffectChain(pi, track, ids, 1);
    CAudioEffect* amp = qortest::TrackChain(track)->GetChildAt(0);
    ASSERT_STREQ(amp->GetPresetName(1), "British Stack");
    amp->ApplyPreset(1);  // the cabinet on, its file nowhere (the default one lies beside the program)
    ASSERT_EQ(amp->GetParameterValue(1000), 0.0f);
    {
        CAudioParameterBuffer* b = amp->GetParameterBuffer(17);
        ASSERT_NE(b, nullptr);
        char name[260] = "va_Nowhere 4x12.wav";
        b->Write(name, 260, 0, 1, false);
        b->Unlock();
    }
    amp->SwitchOn(true, false, false);
    ASSERT_NE(SaveProjektFile(pi, folder + "amp.VIP", 1, 0), nullptr);
    DeleteProjekt(pi);
    FreeAllPages();
    FreeGlobalInfo();

    const std::string out = dir.File("out.wav");
    const qortest::ProgramRun run = qortest::RunProgram(dir.Path(), dir.File("amp.VIP"), out);
    EXPECT_EQ(run.status, 0) << run.log;
    if (qortest::ProgramMissedTheAudioFile(run)) GTEST_SKIP() << run.log;
    // The program's crash log sits beside it; the run's lines are at its end.
    const std::string crash = qortest::Shell("tail -n 50 '" + std::string(QOR_BINARY_DIR) + "/Crash.log' 2>/dev/null");
    EXPECT_NE(crash.find("cabinet response \"va_Nowhere 4x12.wav\" not found"), std::string::npos) << crash;
    // The amplifier alone: the last second sounds and is distorted.
    const std::vector<float> got = qortest::ReadSamples(out, dir.File("out.raw"));
    ASSERT_GE(got.size(), 2u * 2 * 44100);
    constexpr int32_t n = 32768;
    const double bin = 44100.0 / n;
    const double f1 = BandPower(got, 44100, n, static_cast<int32_t>(std::lround(440 / bin)));
    double harmonics = 0;
    for (int h = 2; h <= 10; ++h) harmonics += BandPower(got, 44100, n, static_cast<int32_t>(std::lround(h * 440 / bin)));
    EXPECT_GT(f1, 1e3);
    EXPECT_GT(std::sqrt(harmonics / f1), 0.01);
}

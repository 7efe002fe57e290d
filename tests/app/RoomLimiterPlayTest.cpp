// A virtual project with the room simulation on a track and the advanced dynamics
// as a limiter on its master: `Qor8_E project.VIP` plays it through the file
// device; the result is the track's direct convolution with the response (made by
// sox) plus the dry signal, limited to the ceiling, delayed by the two effects'
// latencies, and the project reloads with both effects and their settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "AudioEffects/AudioEffChain.h"
#include "AudioEffects/AudioEffect.h"
#include "AudioEffects/EffectChains.h"
#include "AudioEffects/EffectFactory.h"
#include "AudioEffects/RoomSimulation.h"
#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/EngineWiring.h"
#include "engine/GlobalInfo.h"
#include "engine/PageCache.h"
#include "engine/Projekt.h"
#include "engine/WaveFile.h"
#include "platform/os/Path.h"
#include "storage/EdlImport.h"
#include "storage/LoadSave.h"

namespace {

CAudioEffChain* ChainOf(EffectSlotArray* s) {
    return s && s->es_Count > 0 ? static_cast<CAudioEffChain*>(s->es_Slots[0]) : nullptr;
}

CAudioEffect* FindIn(CAudioEffChain* chain, int32_t id) {
    if (!chain) return nullptr;
    for (int32_t i = 0; i < chain->GetChildCount(); ++i)
        if (chain->GetChildAt(i)->GetEffectId() == id) return chain->GetChildAt(i);
    return nullptr;
}

}  // namespace

TEST(RoomLimiterPlay, ReverbOnATrackAndLimiterOnTheMasterPlayAndReload) {
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    using qortest::Quote;
    // Quiet tones, a loud square burst, quiet tones again (1.5 s, 44.1 kHz stereo).
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + Quote(dir.File("a.wav")) + " synth 0.5 sine 220 sine 330 vol 0.1"));
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + Quote(dir.File("b.wav")) + " synth 0.3 square 110 square 165 vol 0.9"));
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + Quote(dir.File("c.wav")) + " synth 0.7 sine 440 sine 550 vol 0.1"));
    ASSERT_TRUE(qortest::Sox(Quote(dir.File("a.wav")) + " " + Quote(dir.File("b.wav")) + " " + Quote(dir.File("c.wav")) +
                             " " + Quote(dir.File("in.wav"))));
    // The room: 0.1 s of decaying stereo noise.
    ASSERT_TRUE(qortest::Sox("-R -n -r 44100 -c 2 -b 32 -e floating-point " + Quote(dir.File("ir.wav")) +
                             " synth 0.1 whitenoise fade q 0 0.1 0.1 vol 0.005"));
    qortest::WriteTextFile(dir.File("in.edl"), "TRUV EDL File Format Version 1.20\nSample Rate: 44100\nSource Table Entries:\n\"" +
                                                   plat::os::ToWindowsPath(dir.File("in.wav")) +
                                                   "\"\nTrack 1 \"Room\"\n1 1 0 66150 0 66150 0\n");

    InstallEngineServices();
    ASSERT_EQ(CreateGlobalInfo(), 1);
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    MmioHandle h = OpenWaveFile(plat::os::ToWindowsPath(dir.File("in.edl")), MMIO_READ, 0);
    ASSERT_NE(h, nullptr);
    EdlImportResult imported;
    ReadEdlFile(h, "fx", &imported);
    CloseWaveFile(h);
    ProjektInfo* pi = imported.project;
    ASSERT_NE(pi, nullptr);
    SampleInfo* track = HeadOf<SampleInfo>(&pi->pi_TrackList);
    ASSERT_NE(track, nullptr);
    ProjektInfo* wave = nullptr;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o)) wave = o->ple_Source;
    ASSERT_NE(wave, nullptr);
    ASSERT_NE(SaveProjektFile(wave, folder + "in.HDP", 1, 0), nullptr);

    // The room simulation on the track: dry and wet at unity, growing partitions from 256.
    const int32_t volumeId[] = {192};
    SetTrackEffectChain(pi, track, volumeId, 1);
    CAudioEffChain* trackChain = ChainOf(GetTrackEffectSlots(track, false));
    ASSERT_NE(trackChain, nullptr);
    const EffectCreateInfo allow{kCreateAllowRoomSimulation, 0, 0, 0, 0};
    auto* room = dynamic_cast<CConvolutionRT*>(CreateEffect(240, &allow));
    ASSERT_NE(room, nullptr);
    ASSERT_EQ(trackChain->Append(room), 0);
    room->SwitchOn(true, false, false);
    room->SetImpulseFile(plat::os::ToWindowsPath(dir.File("ir.wav")).c_str(), nullptr, true);
    const struct {
        int32_t id;
        float v;
    } kRoom[] = {{1010, 0}, {1011, 0}, {1012, 0}, {1017, 1}, {1018, 256}, {1004, 1}};
    for (const auto& s : kRoom) room->SetParameterValue(s.id, s.v, false, true);
    // The master chain's advanced dynamics as a limiter, its ceiling at -6 dB.
    CreateMasterEffectChain(pi);
    CAudioEffChain* master = ChainOf(GetMasterEffectSlots(pi, false));
    ASSERT_NE(master, nullptr);
    CAudioEffect* limiter = FindIn(master, 237);
    ASSERT_NE(limiter, nullptr);
    EXPECT_FALSE(limiter->IsOn());
    limiter->SwitchOn(true, false, false);
    limiter->SetParameterValue(10, -6.0f, false, true);
    const int32_t limiterDelay = limiter->GetLatency();
    ASSERT_EQ(limiterDelay, 1864);
    ASSERT_NE(SaveProjektFile(pi, folder + "fx.VIP", 1, 0), nullptr);
    DeleteProjekt(pi);

    // Both effects come back from the file with their settings.
    ProjektInfo* back = LoadProjektFile(folder + "fx.VIP", 0, 0, 1, 0);
    ASSERT_NE(back, nullptr);
    auto* room2 = dynamic_cast<CConvolutionRT*>(FindIn(ChainOf(GetTrackEffectSlots(HeadOf<SampleInfo>(&back->pi_TrackList), false)), 240));
    ASSERT_NE(room2, nullptr);
    EXPECT_TRUE(room2->IsOn());
    EXPECT_EQ(room2->GetImpulsePath(), plat::os::ToWindowsPath(dir.File("ir.wav")));
    EXPECT_EQ(room2->GetParameterValue(1018), 256.0f);
    CAudioEffect* limiter2 = FindIn(ChainOf(GetMasterEffectSlots(back, false)), 237);
    ASSERT_NE(limiter2, nullptr);
    EXPECT_TRUE(limiter2->IsOn());
    EXPECT_EQ(limiter2->GetParameterValue(10), -6.0f);
    DeleteProjekt(back);
    FreeAllPages();
    FreeGlobalInfo();

    const qortest::ProgramRun run = qortest::RunProgram(dir.Path(), dir.File("fx.VIP"), dir.File("out.wav"));
    ASSERT_EQ(run.status, 0) << run.log;
    const qortest::WavData in = qortest::ReadWav(dir.File("in.wav"));
    const qortest::WavData ir = qortest::ReadWav(dir.File("ir.wav"));
    const qortest::WavData out = qortest::ReadWav(dir.File("out.wav"));
    ASSERT_EQ(in.frames, 66150);
    ASSERT_EQ(ir.channels, 2);

    // The reference: dry plus the direct convolution with the response, per channel.
    std::vector<double> wet(static_cast<size_t>(2 * in.frames), 0.0);
    for (int64_t t = 0; t < in.frames; ++t)
        for (int c = 0; c < 2; ++c) {
            double acc = 0;
            for (int64_t k = 0; k < ir.frames && k <= t; ++k) acc += static_cast<double>(ir.At(k, c)) * in.At(t - k, c);
            wet[static_cast<size_t>(2 * t + c)] = acc;
        }
    // The delay: the room's latency (growing partitions of 128 with a 4000-frame
    // studio buffer: 2 x 128) and the limiter's look-ahead.
    const int64_t D = 256 + limiterDelay;
    ASSERT_GE(out.frames, in.frames + D) << run.log;
    const double ceiling = std::pow(10.0, -6.0 / 20.0) * 32767.0 / 32768.0;
    for (int64_t f = 0; f < out.frames; ++f)
        for (int c = 0; c < 2; ++c) ASSERT_LE(std::fabs(out.At(f, c)), ceiling + 1e-4) << f << " " << c;
    // Untouched by the limiter before the burst (less the look-ahead) and after it
    // (once the gain has risen again), the reverb tail of the burst included.
    auto expectMatch = [&](int64_t from, int64_t to) {
        double worst = 0;
        int64_t where = -1;
        for (int64_t t = from; t < to; ++t)
            for (int c = 0; c < 2; ++c) {
                const double ref = in.At(t, c) + wet[static_cast<size_t>(2 * t + c)];
                const double e = std::fabs(out.At(t + D, c) - ref);
                if (e > worst) worst = e, where = t;
            }
        EXPECT_LT(worst, qortest::kMixTolerance) << "frames " << from << ".." << to << ", worst at " << where;
    };
    expectMatch(qortest::kStartFadeFrames, 22050 - limiterDelay - 10);
    expectMatch(35280 + 3000, in.frames - D);
    // The tail is there: the wet part alone carries real energy after the burst.
    double tail = 0;
    for (int64_t t = 35280 + 3000; t < 35280 + 4400; ++t) tail += wet[static_cast<size_t>(2 * t)] * wet[static_cast<size_t>(2 * t)];
    EXPECT_GT(std::sqrt(tail / 1400), 0.005);
    // The burst itself is held at the ceiling.
    double peak = 0;
    for (int64_t t = 22050; t < 35280; ++t) peak = std::max(peak, std::fabs(static_cast<double>(out.At(t + D, 0))));
    EXPECT_GT(peak, ceiling * 0.95);
}

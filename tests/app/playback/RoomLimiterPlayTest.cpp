// A virtual project with the room simulation on a track and the advanced dynamics
// as a limiter on its master: `Qor8_E project.VIP` plays it through the file
// device; the result is the track's direct convolution with the response (made by
// sox) plus the dry signal, limited to the ceiling, delayed by the master limiter's
// look-ahead (the track's room latency is compensated), and the project reloads with both effects and their settings. A second
// project runs the room at half the rate with its damping shelves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/chains/EffectChains.h"
#include "AudioEffects/EffectFactory.h"
#include "AudioEffects/effects/RoomSimulation.h"
#include "EndToEndSupport.h"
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

CAudioEffChain* ChainOf(EffectSlotArray* s) {
    return s && s->es_Count > 0 ? static_cast<CAudioEffChain*>(s->es_Slots[0]) : nullptr;
}

CAudioEffect* FindIn(CAudioEffChain* chain, int32_t id) {
    if (!chain) return nullptr;
    for (int32_t i = 0; i < chain->GetChildCount(); ++i)
        if (chain->GetChildAt(i)->GetEffectId() == id) return chain->GetChildAt(i);
    return nullptr;
}

// in.wav: three stereo pieces made by sox from the `synth` arguments, 1.5 s at
// 44.1 kHz together; ir.wav, the room: 0.1 s of decaying stereo noise at `irVolume`.
void MakeMaterial(const qortest::ScratchDir& dir, const std::string& a, const std::string& b, const std::string& c,
                  const std::string& irVolume) {
    using qortest::Quote;
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + Quote(dir.File("a.wav")) + " synth " + a));
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + Quote(dir.File("b.wav")) + " synth " + b));
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + Quote(dir.File("c.wav")) + " synth " + c));
    ASSERT_TRUE(qortest::Sox(Quote(dir.File("a.wav")) + " " + Quote(dir.File("b.wav")) + " " + Quote(dir.File("c.wav")) +
                             " " + Quote(dir.File("in.wav"))));
    ASSERT_TRUE(qortest::Sox("-R -n -r 44100 -c 2 -b 32 -e floating-point " + Quote(dir.File("ir.wav")) +
                             " synth 0.1 whitenoise fade q 0 0.1 0.1 vol " + irVolume));
}

// The material made, the engine started and the one-track project "fx" (the track
// "Room") over in.wav made.
void MakeRoomProject(const qortest::ScratchDir& dir, const std::string& a, const std::string& b, const std::string& c,
                     const std::string& irVolume, ProjektInfo** pi) {
    ASSERT_NO_FATAL_FAILURE(MakeMaterial(dir, a, b, c, irVolume));
    InstallEngineServices();
    ASSERT_EQ(CreateGlobalInfo(), 1);
    *pi = qortest::EdlTrackProject(dir, "Room", 66150);
    ASSERT_NE(*pi, nullptr);
}

struct RoomSetting {
    int32_t id;
    float v;
};

// The room simulation with the response ir.wav and `settings`, switched on after a
// volume effect on the track.
void AddRoom(const qortest::ScratchDir& dir, ProjektInfo* pi, SampleInfo* track, const std::vector<RoomSetting>& settings,
             CConvolutionRT** out) {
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
    for (const auto& s : settings) room->SetParameterValue(s.id, s.v, false, true);
    *out = room;
}

// The room on the first track of a project read back.
CConvolutionRT* RoomOf(ProjektInfo* pi) {
    return dynamic_cast<CConvolutionRT*>(FindIn(ChainOf(GetTrackEffectSlots(HeadOf<SampleInfo>(&pi->pi_TrackList), false)), 240));
}

}  // namespace

TEST(RoomLimiterPlay, ReverbOnATrackAndLimiterOnTheMasterPlayAndReload) {
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    // Quiet tones, a loud square burst, quiet tones again; a room of noise at 0.005.
    ProjektInfo* pi = nullptr;
    ASSERT_NO_FATAL_FAILURE(MakeRoomProject(dir, "0.5 sine 220 sine 330 vol 0.1", "0.3 square 110 square 165 vol 0.9",
                                            "0.7 sine 440 sine 550 vol 0.1", "0.005", &pi));
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    SampleInfo* track = HeadOf<SampleInfo>(&pi->pi_TrackList);

    // The room simulation on the track: dry and wet at unity, growing partitions from 256.
    CConvolutionRT* room = nullptr;
    ASSERT_NO_FATAL_FAILURE(AddRoom(dir, pi, track, {{1010, 0}, {1011, 0}, {1012, 0}, {1017, 1}, {1018, 256}, {1004, 1}}, &room));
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
    CConvolutionRT* room2 = RoomOf(back);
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
            wet[static_cast<size_t>(2 * t + c)] = qortest::ConvolvedAt(in, c, ir, c, t);
        }
    // The delay: the master limiter's look-ahead. The room's latency (growing
    // partitions of 128 with a 4000-frame studio buffer: 2 x 128) is compensated.
    const int64_t D = limiterDelay;
    // The play ends at the project's end: the compared span ends D frames before it.
    ASSERT_GE(out.frames, in.frames) << run.log;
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

// The room at half the rate with growing partitions and both damping shelves:
// the program plays the saved project, and the result is the dry signal plus the
// track's direct convolution with the response, shelved by the damping filters as
// their transfer functions say (computed here from the formulas), in time with the
// track (the room's latency is compensated).
TEST(RoomLimiterPlay, HalfRateRoomWithDampingPlaysAsItsReference) {
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    // Tones well inside the band the half-rate path keeps; a room of noise at 0.02.
    ProjektInfo* pi = nullptr;
    ASSERT_NO_FATAL_FAILURE(MakeRoomProject(dir, "0.5 sine 220 sine 330 vol 0.3", "0.3 sine 880 sine 1320 vol 0.5",
                                            "0.7 sine 440 sine 2200 vol 0.3", "0.02", &pi));
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    SampleInfo* track = HeadOf<SampleInfo>(&pi->pi_TrackList);
    // Half rate (quality 2, 16-tap filters), growing partitions from 256, the highs
    // lowered by 20 dB and the lows by 8 dB, dry and wet at unity.
    const std::vector<RoomSetting> kRoom = {{1010, 0}, {1011, 0}, {1012, 0}, {1017, 1}, {1018, 256},
                                            {1004, 2}, {1020, 1}, {1009, 0}, {1008, 60}};
    CConvolutionRT* room = nullptr;
    ASSERT_NO_FATAL_FAILURE(AddRoom(dir, pi, track, kRoom, &room));
    ASSERT_NE(SaveProjektFile(pi, folder + "fx.VIP", 1, 0), nullptr);
    DeleteProjekt(pi);
    ProjektInfo* back = LoadProjektFile(folder + "fx.VIP", 0, 0, 1, 0);
    ASSERT_NE(back, nullptr);
    CConvolutionRT* room2 = RoomOf(back);
    ASSERT_NE(room2, nullptr);
    for (const auto& s : kRoom) EXPECT_EQ(room2->GetParameterValue(s.id), s.v) << s.id;
    DeleteProjekt(back);
    FreeAllPages();
    FreeGlobalInfo();

    const qortest::ProgramRun run = qortest::RunProgram(dir.Path(), dir.File("fx.VIP"), dir.File("out.wav"));
    ASSERT_EQ(run.status, 0) << run.log;
    const qortest::WavData in = qortest::ReadWav(dir.File("in.wav"));
    const qortest::WavData ir = qortest::ReadWav(dir.File("ir.wav"));
    const qortest::WavData out = qortest::ReadWav(dir.File("out.wav"));
    ASSERT_EQ(in.frames, 66150);
    // No delay: the room's latency (growing partitions of 128 at half the rate, 16-tap
    // filters, a 4000-frame studio buffer: 2 x (128 + 16 / 2)) is compensated.
    const int64_t D = 0;
    // The play ends at the project's end: the compared span ends D frames before it.
    ASSERT_GE(out.frames, in.frames) << run.log;
    // The reference wet signal: direct convolution, then the two first-order shelves
    // y = b0 x + b1 x' - k y' taken from H(z) = 1 + (F - 1) / 2 x (1 -/+ A(z)),
    // A(z) = (k + 1/z) / (1 + k/z): the high shelf at 700 Hz, the low one at 4,500 Hz.
    struct Shelf {
        double b0, b1, k;
    };
    auto shelf = [](bool high, double setting) {
        const double F = std::pow(10.0, -(20.0 - 0.2 * setting) / 20.0), g = (F - 1.0) / 2.0;
        double t = std::tan((high ? 700.0 : 4500.0) * 3.14159 / 44100.0), k;
        if (high) {
            k = (t - F) / (F + t);
            return Shelf{1.0 + g * (1.0 - k), k + g * (k - 1.0), k};
        }
        t *= F;
        k = (t - 1.0) / (t + 1.0);
        return Shelf{1.0 + g * (1.0 + k), k + g * (1.0 + k), k};
    };
    const Shelf filters[] = {shelf(true, 0), shelf(false, 60)};
    std::vector<double> wet(static_cast<size_t>(2 * in.frames), 0.0);
    double wetPower = 0;
    for (int c = 0; c < 2; ++c) {
        std::vector<double> y(static_cast<size_t>(in.frames));
        for (int64_t t = 0; t < in.frames; ++t) {
            y[static_cast<size_t>(t)] = qortest::ConvolvedAt(in, c, ir, c, t);
        }
        for (const Shelf& s : filters) {
            double x1 = 0, y1 = 0;
            for (double& v : y) {
                const double o = s.b0 * v + s.b1 * x1 - s.k * y1;
                x1 = v, y1 = o, v = o;
            }
        }
        for (int64_t t = 0; t < in.frames; ++t) {
            wet[static_cast<size_t>(2 * t + c)] = y[static_cast<size_t>(t)];
            wetPower += y[static_cast<size_t>(t)] * y[static_cast<size_t>(t)];
        }
    }
    const double wetRms = std::sqrt(wetPower / static_cast<double>(2 * in.frames));
    ASSERT_GT(wetRms, 0.01);
    // Half the rate keeps the tones' band to within 0.75 % of the wet signal's level.
    // Where the tones start and stop, the steps reach beyond that band: the
    // comparison leaves out the response's length after each step.
    const int64_t steps[] = {0, 22050, 35280, in.frames - D};
    for (int s = 0; s + 1 < 4; ++s) {
        const int64_t from = steps[s] + qortest::kStartFadeFrames + ir.frames, to = steps[s + 1] - 50;
        double worst = 0, power = 0;
        int64_t where = -1;
        for (int64_t t = from; t < to; ++t)
            for (int c = 0; c < 2; ++c) {
                const double w = wet[static_cast<size_t>(2 * t + c)];
                const double e = std::fabs(out.At(t + D, c) - (in.At(t, c) + w));
                power += w * w;
                if (e > worst) worst = e, where = t;
            }
        const double rms = std::sqrt(power / static_cast<double>(2 * (to - from)));
        EXPECT_LT(worst, 0.0075 * rms) << "frames " << from << ".." << to << ", worst at " << where << ", wet RMS " << rms;
    }
    // Without the damping the wet signal would differ far beyond the tolerance.
    double undampedGap = 0;
    for (int64_t t = 30000; t < 30200; ++t) {
        const double acc = qortest::ConvolvedAt(in, 0, ir, 0, t);
        undampedGap = std::max(undampedGap, std::fabs(acc - wet[static_cast<size_t>(2 * t)]));
    }
    EXPECT_GT(undampedGap, 0.2 * wetRms);
}

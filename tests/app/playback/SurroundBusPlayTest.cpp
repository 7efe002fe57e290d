// A 5.1 project whose stereo track is routed to the surround bus, saved, then played
// by the program to the file device taken as an eight-channel card: every speaker
// channel carries the track panned by the sound-field law, on the card channel its
// place in the speaker order names.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "app/SurroundFieldLaw.h"
#include "EndToEndSupport.h"
#include "app/wiring/EngineWiring.h"
#include "app/wiring/mixer/SurroundWiring.h"
#include "audio/render/BusRouting.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "engine/Startup.h"
#include "engine/signal/RUBBBAND.h"
#include "engine/signal/Surround.h"
#include "platform/os/files/Path.h"
#include "storage/AudioFileHooks.h"
#include "storage/open/OpenAudio.h"
#include "view/heads/HeadFaders.h"
#include "audio/kernels/BounceKernels.h"
#include "audio/devices/IO_Interface.h"
#include "audio/devices/OutputDevices.h"
#include "edit/bounce/Bouncing.h"
#include "edit/bounce/Exporters.h"
#include "engine/EngineSettings.h"
#include "storage/project/LoadSave.h"

int SetTrackChannels(SampleInfo* track, int32_t count);

namespace qortest {
namespace {

struct BusCase {
    const char* name;
    int32_t x, y;        // the source position in the panner field (1000 x 666)
    int32_t sourceMode;  // 0 mono, 5 stereo through
    int32_t lfeOn;
    float lfeVolume;
    int32_t length = 60000;  // of the project, in samples
};

// The side of each speaker (-1 left, 1 right, 0 centre); the LFE's card channel.
constexpr int kSpeakerSide[5] = {-1, 1, -1, 1, 0};
constexpr int kLfeCardChannel = 3;

// The gains of the source's left and right side on every card channel: a mono source
// sends half of each side to every speaker; a stereo-through source sends its left
// side whole to the left speakers, its right side to the right ones, half of each to
// the centre; the LFE takes half of each side at the LFE level.
void CardGains(const BusCase& c, double (*gains)[2]) {
    for (int s = 0; s < 5; ++s) {
        const double g = FieldGain(c.x, c.y, s);
        double* pair = gains[kCardChannel[s]];
        if (c.sourceMode == 5 && kSpeakerSide[s] != 0) {
            pair[0] = kSpeakerSide[s] < 0 ? g : 0.0;
            pair[1] = kSpeakerSide[s] > 0 ? g : 0.0;
        } else {
            pair[0] = pair[1] = g / 2.0;
        }
    }
    gains[kLfeCardChannel][0] = gains[kLfeCardChannel][1] = c.lfeOn ? c.lfeVolume / 2.0 : 0.0;
}

class SurroundBusPlay : public ::testing::TestWithParam<BusCase> {
protected:
    std::string Path(const std::string& name) const { return dir.File(name); }

    // headPan: the source's x is set by the track head's pan knob at that value
    // instead of directly (the position then comes from the head's path).
    // adjust: a last change of the panner before the project is saved.
    void SaveProject(const BusCase& c, const int32_t* headPan = nullptr, void (*adjust)(SampleInfo*, SurroundPanInfo*) = nullptr) {
        InstallEngineServices();
        InstallSurroundHooks();
        ASSERT_EQ(InitEngine(), 1);
        const std::string folder = plat::os::ToWindowsPath(dir.Path());
        ProjektRequest r = VirtualProjectRequest("song.VIP", 2, 10000, 44100, folder.c_str());
        r.pr_VisibleTracks = 2;
        r.pr_Sample.sr_Flags |= SF_STEREO;
        ProjektInfo* v = CreateProjekt(&r);
        ASSERT_NE(v, nullptr);
        v->pi_RangeInfo.ri_Left = 0;
        v->pi_RangeInfo.ri_StartChannel = 0;
        ASSERT_NE(OpenWaveProjekt(plat::os::ToWindowsPath(Path("a.wav")).c_str(), nullptr, OPEN_HD, 1, nullptr, v,
                                  nullptr, 1),
                  nullptr);
        v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 0;
        v->pi_Length = c.length;
        v->pi_OutputMode = 2;
        SampleInfo* track = HeadOf<SampleInfo>(&v->pi_TrackList);
        ASSERT_NE(track, nullptr);
        SampleInfo* bus = NextOf(track);
        ASSERT_NE(bus, nullptr);
        bus->si_BusFlags = kRouteBus | 0x800u;
        ASSERT_EQ(SetTrackChannels(bus, 6), 1);
        track->si_BusFlags |= kRouteToBus;
        track->si_OutputTarget = 1;
        SurroundPanInfo* sp = GetTrackSurroundPan(track);
        sp->PosX[0] = headPan ? 500 : c.x;  // the head moves it from the middle
        sp->PosY[0] = c.y;
        sp->PannerMode = 0;
        sp->SourceMode = c.sourceMode;
        sp->LfeOn = c.lfeOn;
        sp->LfeVolume = c.lfeVolume;
        sp->FadeOffset = 1.0f;
        sp->FadeCurvePara = 68.0f;
        sp->FadeLenght = 40;
        sp->CenterLevel = 1.0f;
        if (headPan) {
            SetTrackPan(v, track, *headPan);
            ASSERT_EQ(sp->PosX[0], c.x) << "the head's pan moves the source";
        }
        if (adjust) adjust(track, sp);
        ASSERT_EQ(GetAudioFileHooks().saveProjektFile(v, (folder + "song.VIP").c_str()), 1);
        DeleteProjekt(v);
        CloseAllProjekts(0);
        ExitEngine();
    }

    WavData Play() {
        WriteTextFile(Path("Q.ini"), "[Factors]\nFlags4=278528\n");
        const std::string cmd = "cd " + Quote(dir.Path()) + " && TMPDIR=" + Quote(dir.Path()) +
                                " QOR_AUDIO=" + Quote("file:" + Path("played.wav")) +
                                " ASAN_OPTIONS=detect_leaks=0 timeout 120 " +
                                Quote(std::string(QOR_BINARY_DIR) + "/Qor8_E") + " --display=headless --settings=" +
                                Quote(Path("Q.ini")) + " " + Quote(Path("song.VIP")) + " > program.log 2>&1; echo $?";
        EXPECT_EQ(Shell(cmd), "0\n") << ReadWholeFile(Path("program.log"));
        return ReadWav(Path("played.wav"));
    }

    CrashLogCapture log;
    ScratchDir dir;
};

TEST_P(SurroundBusPlay, EverySpeakerCarriesTheTrackAtItsFieldGain) {
    const BusCase& c = GetParam();
    ASSERT_TRUE(Sox("-n -r 44100 -c 2 -b 16 " + Quote(Path("a.wav")) + " synth 1 sine 441 sine 660 vol 0.4"));
    SaveProject(c);
    const WavData played = Play();
    const WavData src = ReadWav(Path("a.wav"));
    ASSERT_EQ(played.channels, 8);
    ASSERT_GE(played.frames, src.frames);
    double gains[8][2] = {};
    CardGains(c, gains);
    bool someSpeakerSounds = false;
    for (int ch = 0; ch < 8; ++ch) {
        someSpeakerSounds = someSpeakerSounds || gains[ch][0] + gains[ch][1] > 0.05;
        double worst = 0;
        int64_t at = -1;
        for (int64_t f = kStartFadeFrames; f < played.frames; ++f) {
            const double ref = f < src.frames ? gains[ch][0] * src.At(f, 0) + gains[ch][1] * src.At(f, 1) : 0.0;
            const double e = std::fabs(played.At(f, ch) - ref);
            if (e > worst) worst = e, at = f;
        }
        EXPECT_LT(worst, kMixTolerance) << "card channel " << ch << " (gains " << gains[ch][0] << ", " << gains[ch][1]
                                        << ") at frame " << at;
    }
    EXPECT_TRUE(someSpeakerSounds);
}

// The track head's pan knob moves a surround-panned mono source hard to the front
// left speaker: played by the program, only that speaker's card channel sounds, the
// source times the sound-field law's gain there; every other channel is silent.
class SurroundHeadPanPlay : public SurroundBusPlay {};

TEST_F(SurroundHeadPanPlay, HardLeftFromTheHeadLandsOnlyInTheLeftSpeaker) {
    ASSERT_TRUE(Sox("-n -r 44100 -c 2 -b 16 " + Quote(Path("a.wav")) + " synth 1 sine 441 vol 0.4"));
    const BusCase c{"HeadHardLeft", 220, 100, 0, 0, 0.0f};
    const int32_t pan = -18350;  // (pan + 32768) / 65536 x 1000 = 220
    SaveProject(c, &pan);
    const WavData played = Play();
    const WavData src = ReadWav(Path("a.wav"));
    ASSERT_EQ(played.channels, 8);
    ASSERT_GE(played.frames, src.frames);
    const double g = FieldGain(c.x, c.y, 0);
    ASSERT_GT(g, 0.3);
    for (int s = 1; s < 5; ++s) ASSERT_EQ(FieldGain(c.x, c.y, s), 0.0) << "speaker " << s;
    for (int ch = 0; ch < 8; ++ch) {
        double worst = 0;
        int64_t at = -1;
        for (int64_t f = kStartFadeFrames; f < played.frames; ++f) {
            const double ref = ch == 0 && f < src.frames ? g * src.At(f, 0) : 0.0;
            const double e = std::fabs(played.At(f, ch) - ref);
            if (e > worst) worst = e, at = f;
        }
        EXPECT_LT(worst, kMixTolerance) << "card channel " << ch << " at frame " << at;
    }
}

// An environment variable set for a scope (each test runs in a process of its own).
struct SurroundScopedEnv {
    std::string name, old;
    bool had;
    SurroundScopedEnv(const char* n, const std::string& value) : name(n), had(std::getenv(n) != nullptr) {
        if (had) old = std::getenv(n);
        setenv(n, value.c_str(), 1);
    }
    ~SurroundScopedEnv() {
        if (had) setenv(name.c_str(), old.c_str(), 1);
        else unsetenv(name.c_str());
    }
};

// Matrix mode and the angle law, played by the program: every card channel against
// what sox's remix makes of the source with the speaker's gains (L, R, C given in
// matrix mode; the angle law at the default position gives the centre 1 and the
// front pair 0.728 of the mono sum's half), the others silent.
class SurroundModesPlay : public SurroundBusPlay {
protected:
    void Compare(const char* what, const std::string remix[8], double tolerance) {
        const WavData played = Play();
        const WavData src = ReadWav(Path("a.wav"));
        ASSERT_EQ(played.channels, 8) << what;
        ASSERT_GE(played.frames, src.frames) << what;
        for (int ch = 0; ch < 8; ++ch) {
            WavData ref;
            if (!remix[ch].empty()) {
                const std::string name = "ref" + std::to_string(ch) + ".wav";
                ASSERT_TRUE(Sox(Quote(Path("a.wav")) + " -b 32 -e floating-point " + Quote(Path(name)) + " remix " +
                                remix[ch]))
                    << what;
                ref = ReadWav(Path(name));
            }
            double worst = 0;
            int64_t at = -1;
            for (int64_t f = kStartFadeFrames; f < played.frames; ++f) {
                const double r = !remix[ch].empty() && f < ref.frames ? ref.At(f, 0) : 0.0;
                const double e = std::fabs(played.At(f, ch) - r);
                if (e > worst) worst = e, at = f;
            }
            EXPECT_LT(worst, tolerance) << what << ": card channel " << ch << " (" << remix[ch] << ") at frame " << at;
        }
    }
};

TEST_F(SurroundModesPlay, MatrixPairsAndTheAngleLawMatchSoxRemix) {
    ASSERT_TRUE(Sox("-n -r 44100 -c 2 -b 16 " + Quote(Path("a.wav")) + " synth 0.3 sine 441 sine 660 vol 0.4"));
    const BusCase c{"Modes", 500, 220, 0, 0, 0.0f};
    SaveProject(c, nullptr, [](SampleInfo*, SurroundPanInfo* sp) {
        sp->PannerMode = 3;
        for (auto& pair : sp->MatrixVol) pair[0] = pair[1] = 0.0f;
        sp->MatrixVol[0][0] = 0.8f;                            // L
        sp->MatrixVol[1][1] = 0.5f;                            // R
        sp->MatrixVol[4][0] = sp->MatrixVol[4][1] = 0.25f;     // C
    });
    // Card channels: L, R, C, LFE, Ls, Rs.
    const std::string matrix[8] = {"1v0.8", "2v0.5", "1v0.25,2v0.25", "", "", "", "", ""};
    Compare("matrix", matrix, 1e-4);
    SaveProject(c, nullptr, [](SampleInfo*, SurroundPanInfo* sp) { sp->PannerMode = 2; });
    const std::string angle[8] = {"1v0.364,2v0.364", "1v0.364,2v0.364", "1v0.5,2v0.5", "", "", "", "", ""};
    Compare("angle", angle, 1e-3);
}

// The per-speaker bounce of the program (--bounce with multichannel files, one file
// per speaker) holds what the real-time render plays on each speaker's card channel;
// the bounced project opens again with its surround bus.
TEST_F(SurroundModesPlay, ThePerSpeakerBounceEqualsTheRealTimeRender) {
    ASSERT_TRUE(Sox("-n -r 44100 -c 2 -b 16 " + Quote(Path("a.wav")) + " synth 0.3 sine 441 sine 660 vol 0.4"));
    const BusCase c{"Bounce", 500, 333, 5, 1, 0.8f};
    SaveProject(c);
    const WavData played = Play();
    ASSERT_EQ(played.channels, 8);
    ASSERT_GE(played.frames, 13230);

    // The saved project opens again in surround: its bus, speakers and the source.
    // The bounce takes the card the play took (eight channels, listed as pairs).
    SurroundScopedEnv card("QOR_AUDIO", "file:" + Path("card.wav"));
    const uint32_t flags4 = GetEngineSettings().Flags4;
    InstallEngineServices();
    InstallSurroundHooks();
    ASSERT_EQ(InitEngine(), 1);
    GetEngineSettings().Flags4 = 278528;
    ScanMultiChannelOutDevices();
    BuildOutputDeviceList();
    ProjektInfo* pi = LoadProjektFile(plat::os::ToWindowsPath(Path("song.VIP")), 0, 0, 1, 0);
    ASSERT_NE(pi, nullptr);
    EXPECT_EQ(HasSurroundAuxBus(pi), 1);
    ASSERT_NE(GetSurroundSetup(pi), nullptr);
    EXPECT_EQ(GetSpeakerCount(GetSurroundSetup(pi)), 6);
    SampleInfo* track = HeadOf<SampleInfo>(&pi->pi_TrackList);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(GetTrackSurroundPan(track)->PosX[0], c.x);
    EXPECT_EQ(GetTrackSurroundPan(track)->PosY[0], c.y);

    // The bounce with the multichannel option, a file per speaker.
    EngineSettings& s = GetEngineSettings();
    const uint32_t flags = s.Flags, flags2 = s.Flags2;
    s.Flags &= ~0x40u;
    s.Flags2 = (s.Flags2 | 0x20u) & ~0x10u;
    std::string path = plat::os::ToWindowsPath(Path("mix.wav"));
    BouncingIntern(pi, 1, 0, 0, 0, 1, &path, 0, nullptr, EXPORT_WAV, nullptr, 0, 0, 44100);
    s.Flags = flags, s.Flags2 = flags2, s.Flags4 = flags4;
    const std::vector<std::string> files = LastBounceReport().files;
    DeleteProjekt(pi);
    CloseAllProjekts(0);
    ExitEngine();
    ASSERT_EQ(files.size(), 6u);
    int sounding = 0;
    for (size_t k = 0; k < files.size(); ++k) {
        const WavData speaker = ReadWav(plat::os::ToLocalPath(files[k]));
        ASSERT_EQ(speaker.channels, 1) << files[k];
        double worst = 0, energy = 0;
        int64_t at = -1;
        for (int64_t f = kStartFadeFrames; f < 13230; ++f) {
            const double b = f < speaker.frames ? speaker.At(f, 0) : 0.0;
            const double e = std::fabs(b - played.At(f, static_cast<int>(k)));
            energy += b * b;
            if (e > worst) worst = e, at = f;
        }
        EXPECT_LT(worst, kMixTolerance) << files[k] << " at frame " << at;
        sounding += energy > 1.0;
    }
    EXPECT_GE(sounding, 4) << "the centre, both surrounds and the LFE carry the source";
}

// Position automation played by the program: x in curve slot 1 carries a constant
// source from the left to the right over 2 s at a constant y (slot 19). Every speaker
// channel holds the panner's gains where the curves stand at each step of 4410
// samples, ramped in between: no two neighbouring frames differ by more than 1e-3.
TEST_F(SurroundModesPlay, AutomatedPositionIsRecomputedEveryStepAndRamped) {
    ASSERT_TRUE(Sox("-n -r 44100 -c 2 -b 16 " + Quote(Path("a.wav")) + " synth 2 sine 0 dcshift 0.3"));
    const BusCase c{"Automated", 500, 220, 0, 0, 0.0f, 100000};
    SaveProject(c, nullptr, [](SampleInfo* track, SurroundPanInfo*) {
        track->si_TrackFlags |= kTrackSurroundAutomation;
        auto xValue = [](double x) { return static_cast<float>(32768.0 - x / 1000.0 * 65536.0); };
        AddCurvePoint(&track->si_Curves[kCurvePan], 0, xValue(100), 0);
        AddCurvePoint(&track->si_Curves[kCurvePan], 88200, xValue(900), 0);
        const float y = static_cast<float>(65536.0 * (666 - 220) / 666.0 - 32768.0);
        AddCurvePoint(&track->si_Curves[kCurveSurroundDepth], 0, y, 0);
        AddCurvePoint(&track->si_Curves[kCurveSurroundDepth], 88200, y, 0);
    });
    const WavData played = Play();
    ASSERT_EQ(played.channels, 8);
    ASSERT_GE(played.frames, 88200);
    // The panner's gains of the default source at an x, mono: half of each side.
    auto gain = [](double x, int speaker) {
        SurroundPanInfo sp{};
        InitSurroundPanInfo(&sp);
        sp.FadeOffset = 1.0f, sp.FadeCurvePara = 68.0f, sp.FadeLenght = 40, sp.CenterLevel = 1.0f;
        sp.PosX[0] = sp.AutoPosX[0] = static_cast<int32_t>(x);
        sp.PosY[0] = sp.AutoPosY[0] = 220;
        return FieldGain(sp.PosX[0], 220, speaker);
    };
    for (int s = 0; s < 5; ++s) {
        const int ch = kCardChannel[s];
        double jump = 0;
        int64_t at = -1;
        // (The source itself ends at 88200.)
        for (int64_t f = kStartFadeFrames + 1; f < 88000; ++f) {
            const double d = std::fabs(played.At(f, ch) - played.At(f - 1, ch));
            if (d > jump) jump = d, at = f;
        }
        EXPECT_LT(jump, 1e-3) << "speaker " << s << " at frame " << at;
        for (int64_t step = 4410; step + 4410 < 88200; step += 4410 * 5) {
            const double x = 100.0 + 800.0 * static_cast<double>(step) / 88200.0;
            EXPECT_NEAR(played.At(step, ch), 0.3 * gain(x, s), 2e-3) << "speaker " << s << " at " << step;
        }
    }
    // The source crossed from the left speaker to the right one.
    EXPECT_GT(played.At(kStartFadeFrames + 100, 0), played.At(kStartFadeFrames + 100, 1));
    EXPECT_LT(played.At(88000, 0), played.At(88000, 1));
}

INSTANTIATE_TEST_SUITE_P(Positions, SurroundBusPlay,
                         ::testing::Values(BusCase{"MonoFrontCentre", 500, 222, 0, 0, 0.0f},
                                           BusCase{"MonoMiddleWithLfe", 500, 333, 0, 1, 0.8f},
                                           BusCase{"StereoLeftFront", 220, 222, 5, 0, 0.0f},
                                           BusCase{"StereoRearRightWithLfe", 700, 500, 5, 1, 1.0f}),
                         [](const ::testing::TestParamInfo<BusCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace qortest

// A project that mixes in surround, played by `Qor8_E` to the eight-channel file
// device while the project is in stereo mix mode (one output): the speakers of the
// surround master still play on the device's channels. A sox-made tone panned onto
// the front left speaker is heard on every card channel at the sound-field gain of
// that speaker, the LFE and unused channels silent.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "app/SurroundFieldLaw.h"
#include "EndToEndSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/SongVipFixture.h"
#include "audio/render/BusRouting.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "engine/signal/Surround.h"
#include "mixer/MixerWindow.h"
#include "mixer/strips/StripLevels.h"
#include "mixer/surround/SurroundPanner.h"
#include "audio/devices/OutputDevices.h"
#include "platform/win/windows/Window.h"
#include "platform/os/files/Path.h"
#include "storage/open/OpenAudio.h"
#include "storage/project/LoadSave.h"

int SetTrackChannels(SampleInfo* track, int32_t count);

namespace surround_master_play_test {
constexpr int kFrames = 22050;

using qortest::FieldGain;
using qortest::kCardChannel;
using qortest::kSpeakerX;
using qortest::kSpeakerY;

struct SurroundMasterPlayTest : StartedAppFixture {
    // Runs the program headless on `arguments` (the play to the 8-channel file
    // device played.wav when `play`); its exit status line, the log in program.log.
    std::string RunProgram(const std::string& arguments, bool play) {
        qortest::WriteTextFile(dir.File("Q.ini"), "[Factors]\nFlags4=278528\n");
        return qortest::Shell("cd " + qortest::Quote(dir.Path()) + " && TMPDIR=" + qortest::Quote(dir.Path()) +
                              (play ? " QOR_AUDIO=" + qortest::Quote("file:" + dir.File("played.wav")) : std::string()) +
                              " ASAN_OPTIONS=detect_leaks=0 timeout 120 " +
                              qortest::Quote(std::string(QOR_BINARY_DIR) + "/Qor8_E") +
                              " --display=headless --settings=" + qortest::Quote(dir.File("Q.ini")) + " " + arguments +
                              " > program.log 2>&1; echo $?");
    }
    // sur.VIP: a.wav (a 441 Hz tone) on a track that feeds the 5.1 surround bus at the
    // front left speaker's place; the project in stereo mix mode (one output).
    void SaveSurroundProject() {
        const std::string a = plat::os::ToWindowsPath(qortest::SineWav(dir, "a.wav", kFrames, 2, "441", "0.4"));
        const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
        ProjektRequest r = qortest::VirtualProjectRequest("sur.VIP", 2, kFrames, 44100, folder.c_str());
        r.pr_VisibleTracks = 2;
        r.pr_Sample.sr_Flags |= SF_STEREO;
        ProjektInfo* p = CreateProjekt(&r);
        ASSERT_NE(p, nullptr);
        p->pi_RangeInfo.ri_Left = 0;
        p->pi_RangeInfo.ri_StartChannel = 0;
        ASSERT_NE(OpenWaveProjekt(a.c_str(), nullptr, OPEN_HD, 1, nullptr, p, nullptr, 1), nullptr);
        p->pi_RangeInfo.ri_Left = p->pi_RangeInfo.ri_Right = 0;
        p->pi_Length = 30000;
        SampleInfo* source = HeadOf<SampleInfo>(&p->pi_TrackList);
        SampleInfo* bus = NextOf(source);
        ASSERT_NE(bus, nullptr);
        ASSERT_NE(HeadOf<PlayListEntry>(&source->si_ObjectList), nullptr);
        // One output: the project is in stereo mix mode.
        p->pi_OutputMode = 1;
        bus->si_BusFlags = kRouteBus | 0x800u;
        ASSERT_EQ(SetTrackChannels(bus, 6), 1);
        source->si_BusFlags |= kRouteToBus;
        source->si_OutputTarget = 1;
        SurroundPanInfo* sp = GetTrackSurroundPan(source);
        sp->PosX[0] = static_cast<int32_t>(kSpeakerX[0]);
        sp->PosY[0] = static_cast<int32_t>(kSpeakerY[0]);
        sp->PannerMode = 0;
        sp->SourceMode = 0;
        sp->LfeOn = 0;
        sp->FadeOffset = 1.0f;
        sp->FadeCurvePara = 68.0f;
        sp->FadeLenght = 40;
        sp->CenterLevel = 1.0f;
        ASSERT_NE(SaveProjektFile(p, folder + "sur.VIP", 1, 0), nullptr);
        DeleteProjekt(p);
    }
};

TEST_F(SurroundMasterPlayTest, AStereoModeProjectPlaysItsSpeakersOnTheDevicesChannels) {
    ASSERT_NO_FATAL_FAILURE(SaveSurroundProject());
    ASSERT_EQ(RunProgram(qortest::Quote(dir.File("sur.VIP")), true), "0\n") << qortest::ReadWholeFile(dir.File("program.log"));
    const qortest::WavData played = qortest::ReadWav(dir.File("played.wav"));
    const qortest::WavData src = qortest::ReadWav(dir.File("a.wav"));
    ASSERT_EQ(played.channels, 8);
    ASSERT_GE(played.frames, src.frames);
    double gains[8] = {};
    for (int s = 0; s < 5; ++s) gains[kCardChannel[s]] = FieldGain(kSpeakerX[0], kSpeakerY[0], s) / 2.0;
    EXPECT_NEAR(gains[0], 0.5, 1e-12);
    for (int ch = 0; ch < 8; ++ch) {
        double worst = 0;
        int64_t at = -1;
        for (int64_t i = qortest::kStartFadeFrames; i < played.frames; ++i) {
            const double ref = i < src.frames ? gains[ch] * (src.At(i, 0) + src.At(i, 1)) : 0.0;
            const double e = std::fabs(played.At(i, ch) - ref);
            if (e > worst) worst = e, at = i;
        }
        EXPECT_LT(worst, qortest::kMixTolerance) << "card channel " << ch << " (gain " << gains[ch] << ") at frame "
                                                 << at << ": " << played.At(at, ch);
    }
}

// A bounce into one file while the surround bounce is off cannot hold the speakers:
// it is refused with a message that says so, and no file is left under the name.
TEST_F(SurroundMasterPlayTest, AStereoBounceOfASurroundProjectIsRefusedWithAMessage) {
    ASSERT_NO_FATAL_FAILURE(SaveSurroundProject());
    const std::string rc =
        RunProgram("--bounce=" + qortest::Quote(dir.File("mix.wav")) + " " + qortest::Quote(dir.File("sur.VIP")), false);
    const std::string log = qortest::ReadWholeFile(dir.File("program.log"));
    EXPECT_NE(rc, "0\n") << log;
    EXPECT_NE(log.find("surround"), std::string::npos) << log;
    EXPECT_FALSE(std::filesystem::exists(dir.File("mix.wav")));
}

// The surround section's faders set the volumes of the surround master's channels;
// linked, they move together; soloed speakers leave the others silent. Dragged by
// mouse in the mixer, saved and played to the eight-channel file device: the front
// left and centre speakers sound at the field gain times their faders' gains, the
// others stay silent.
TEST_F(SurroundMasterPlayTest, TheSurroundFadersLinkAndSoloAreHeardOnTheSpeakersChannels) {
    const std::string a = plat::os::ToWindowsPath(qortest::SineWav(dir, "a.wav", kFrames, 2, "441", "0.4"));
    const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
    ProjektRequest r = qortest::VirtualProjectRequest("sur.VIP", 2, kFrames, 44100, folder.c_str());
    r.pr_VisibleTracks = 2;
    r.pr_Sample.sr_Flags |= SF_STEREO;
    ProjektInfo* p = CreateProjekt(&r);
    ASSERT_NE(p, nullptr);
    p->pi_RangeInfo.ri_Left = 0;
    p->pi_RangeInfo.ri_StartChannel = 0;
    ASSERT_NE(OpenWaveProjekt(a.c_str(), nullptr, OPEN_HD, 1, nullptr, p, nullptr, 1), nullptr);
    p->pi_RangeInfo.ri_Left = p->pi_RangeInfo.ri_Right = 0;
    p->pi_Length = 30000;
    SampleInfo* source = HeadOf<SampleInfo>(&p->pi_TrackList);
    SampleInfo* bus = NextOf(source);
    ASSERT_NE(bus, nullptr);
    p->pi_OutputMode = 1;
    bus->si_BusFlags = kRouteBus | 0x800u;
    ASSERT_EQ(SetTrackChannels(bus, 6), 1);
    source->si_BusFlags |= kRouteToBus;
    source->si_OutputTarget = 1;
    // Between the front left and centre speakers, so that both sound.
    const double x = 360, y = 222;
    SurroundPanInfo* sp = GetTrackSurroundPan(source);
    sp->PosX[0] = static_cast<int32_t>(x);
    sp->PosY[0] = static_cast<int32_t>(y);
    sp->PannerMode = 0;
    sp->SourceMode = 0;
    sp->LfeOn = 0;
    sp->FadeOffset = 1.0f;
    sp->FadeCurvePara = 68.0f;
    sp->FadeLenght = 40;
    sp->CenterLevel = 1.0f;
    GetSurroundSetup(p)->SurroundOn = 1;
    ASSERT_NE(SaveProjektFile(p, folder + "sur.VIP", 1, 0), nullptr);
    DeleteProjekt(p);

    ProjektInfo* v = qortest::OpenFromFileMenu(h, folder + "sur.VIP");
    ASSERT_NE(v, nullptr);
    Command(33271);
    ASSERT_TRUE(IsMixerOpen());
    ASSERT_EQ(IsSurroundSectionShown(v), 1);
    SampleInfo* master = NextOf(HeadOf<SampleInfo>(&v->pi_TrackList));
    ASSERT_NE(master, nullptr);
    auto screen = [](int32_t px, int32_t py) {
        plat::win::POINT pt{px, py};
        plat::win::ClientToScreen(GetMixerWindow(nullptr), &pt);
        return pt;
    };
    auto centre = [&](SctrlControl* c) { return screen((c->left + c->right) / 2, (c->top + c->bottom) / 2); };
    auto drag = [&](SctrlControl* f, int32_t pixels) {
        const int32_t handleY =
            f->top + static_cast<int32_t>((f->height - f->geom[2]) * (1 - f->value)) + f->geom[2] / 2;
        const int32_t fx = (f->left + f->right) / 2;
        h.MouseDown(screen(fx, handleY));
        for (int32_t dy = 5; dy <= pixels; dy += 5) h.MouseMove(screen(fx, handleY + dy));
        h.MouseUp(screen(fx, handleY + pixels));
        h.Pump();
    };
    auto channelVolume = [&](int speaker) { return GetTrackChannel(v, master, speaker + 1)->mc_Volume; };
    // Columns: 0 centre (speaker 4), 1 front left (speaker 0), 3 left surround (speaker 2).
    SctrlControl* left = FindMixerControl(v, kSurroundVolumeFader, 0xffff, 1);
    SctrlControl* centreFader = FindMixerControl(v, kSurroundVolumeFader, 0xffff, 0);
    ASSERT_TRUE(left && centreFader);
    ASSERT_TRUE(left->state & ST_SHOWN);
    // Unlinked, the front left fader moves its own channel alone.
    drag(left, 10);
    EXPECT_LT(left->value, DbToFaderPosition(0.0, -70));
    EXPECT_EQ(channelVolume(0), FaderPositionToVolume(left->value, -70));
    EXPECT_EQ(channelVolume(4), FaderPositionToVolume(centreFader->value, -70));
    const double centreBefore = centreFader->value;
    // Linked, the centre fader takes the front left one along.
    h.Click(centre(FindMixerControl(v, kSurroundLinkButton, 0xffff, 0)));
    h.Pump();
    EXPECT_TRUE(master->si_MixChannel.mc_Flags & 0x1);
    const double leftBefore = left->value;
    drag(centreFader, 5);
    EXPECT_LT(centreFader->value, centreBefore);
    EXPECT_LT(left->value, leftBefore);
    EXPECT_EQ(channelVolume(0), FaderPositionToVolume(left->value, -70));
    EXPECT_EQ(channelVolume(4), FaderPositionToVolume(centreFader->value, -70));
    // Solo on front left and centre: the other speakers fall silent.
    for (int column : {1, 0}) {
        h.Click(centre(FindMixerControl(v, kSurroundSoloButton, 0xffff, column)));
        h.Pump();
    }
    EXPECT_TRUE(GetTrackChannel(v, master, 1)->mc_Flags & 0x4);
    EXPECT_TRUE(GetTrackChannel(v, master, 5)->mc_Flags & 0x4);
    EXPECT_FALSE(GetTrackChannel(v, master, 3)->mc_Flags & 0x4);
    const double volumeGain[5] = {(channelVolume(0) + 32768.0) / 65535.0, 0, 0, 0,
                                  (channelVolume(4) + 32768.0) / 65535.0};
    ASSERT_NE(SaveProjektFile(v, folder + "played.VIP", 1, 0), nullptr);

    ASSERT_EQ(RunProgram(qortest::Quote(dir.File("played.VIP")), true), "0\n") << qortest::ReadWholeFile(dir.File("program.log"));
    const qortest::WavData played = qortest::ReadWav(dir.File("played.wav"));
    const qortest::WavData src = qortest::ReadWav(dir.File("a.wav"));
    ASSERT_EQ(played.channels, 8);
    ASSERT_GE(played.frames, src.frames);
    double gains[8] = {};
    for (int s = 0; s < 5; ++s) gains[kCardChannel[s]] = FieldGain(x, y, s) / 2.0 * volumeGain[s];
    EXPECT_GT(gains[0], 0.05);
    EXPECT_GT(gains[2], 0.05);
    for (int ch = 0; ch < 8; ++ch) {
        double worst = 0;
        int64_t at = -1;
        for (int64_t i = qortest::kStartFadeFrames; i < played.frames; ++i) {
            const double ref = i < src.frames ? gains[ch] * (src.At(i, 0) + src.At(i, 1)) : 0.0;
            const double e = std::fabs(played.At(i, ch) - ref);
            if (e > worst) worst = e, at = i;
        }
        EXPECT_LT(worst, qortest::kMixTolerance) << "card channel " << ch << " (gain " << gains[ch] << ") at frame "
                                                 << at << ": " << played.At(at, ch);
    }
}

}  // namespace surround_master_play_test

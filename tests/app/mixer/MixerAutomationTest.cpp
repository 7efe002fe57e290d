// The automation follow of the started program: with a volume curve, its pan
// curve and the automation switch on, the playback thread's follow hook moves
// the strip's fader and pan knob to the curves' values; a fader the mouse holds
// stays where the user keeps it; without the switch nothing moves.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>

#include "EndToEndSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/SongVipFixture.h"
#include "audio/play/PlayServices.h"
#include "engine/Lists.h"
#include "engine/Locks.h"
#include "engine/Projekt.h"
#include "engine/RUBBBAND.h"
#include "mixer/MixerWindow.h"
#include "mixer/StripLevels.h"
#include "platform/os/Path.h"
#include "storage/LoadSave.h"

namespace {
constexpr int kCurveFrames = 44100;
constexpr unsigned kMixerMenuCommand = 33271;

struct MixerAutomationTest : StartedAppFixture {
    ProjektInfo* v = nullptr;
    void Open() {
        const std::string a = plat::os::ToWindowsPath(qortest::SineWav(dir, "a.wav", kCurveFrames, 2, "440", "0.5"));
        ProjektInfo* wa = OpenWaveProjectFile(a, 32, a.c_str(), 0);
        ASSERT_TRUE(wa);
        const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
        ProjektRequest r = qortest::VirtualProjectRequest("auto.VIP", 2, kCurveFrames, 44100, folder.c_str());
        r.pr_VisibleTracks = 2;
        ProjektInfo* p = CreateProjekt(&r);
        ASSERT_NE(p, nullptr);
        qortest::AddFixtureObject(HeadOf<SampleInfo>(&p->pi_TrackList), wa, 0, kCurveFrames, 0);
        ASSERT_NE(SaveProjektFile(p, folder + "auto.VIP", 1, 0), nullptr);
        DeleteProjekt(p);
        v = qortest::OpenFromFileMenu(h, folder + "auto.VIP");
        ASSERT_NE(v, nullptr);
    }
};
}  // namespace

TEST_F(MixerAutomationTest, FaderAndPanFollowTheCurvesUnlessHeld) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerMenuCommand);
    ASSERT_TRUE(IsMixerOpen());
    auto follow = GetPlayServiceHooks().followMixerAutomation;
    ASSERT_NE(follow, nullptr);
    SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList);
    // A volume ramp from -20 dB to unity and a pan ramp from the centre to the left.
    SetCurvePoint(t, 0, GainValueOfLinear(0.1), 0, 0, 1);
    SetCurvePoint(t, kCurveFrames, 32767, 0, 0, 1);
    SetCurvePoint(t, 0, 0, 0, 1, 1);
    SetCurvePoint(t, kCurveFrames, 16000, 0, 1, 1);
    t->si_TrackFlags |= TF_VOLUMECURVE | TF_PANCURVE;
    SctrlControl* fader = FindMixerControl(v, kVolumeFader, 0, 0);
    SctrlControl* pan = FindMixerControl(v, kPanKnob, 0, 0);
    ASSERT_TRUE(fader && pan);
    const double resting = fader->value, panResting = pan->value;
    // Without the automation switch the strip stays.
    follow(v, kCurveFrames / 2);
    EXPECT_EQ(fader->value, resting);
    t->si_MixChannel.mc_Flags |= 0x100;
    for (int32_t at : {0, kCurveFrames / 4, kCurveFrames / 2, kCurveFrames - 1}) {
        follow(v, at);
        EXPECT_NEAR(fader->value, GainToFaderPosition(GetVolumeCurveValue(v, t, at), MixerFaderMinDb()), 0.001) << at;
        EXPECT_NEAR(pan->value, 0.5 - GetPanCurveValue(v, t, at) / 65536.0, 0.001) << at;
    }
    EXPECT_NE(fader->value, resting);
    EXPECT_NE(pan->value, panResting);
    // Following never writes the track: its own volume is untouched.
    EXPECT_EQ(t->si_MixChannel.mc_Volume, 32767);
    // A held fader keeps its place.
    fader->state |= ST_CAPTURED;
    const double held = fader->value;
    follow(v, 0);
    EXPECT_EQ(fader->value, held);
    fader->state &= ~ST_CAPTURED;
    follow(v, 0);
    EXPECT_NE(fader->value, held);
}

// The follow runs on the playback thread under the play buffer lock while the user
// changes the skin or closes the project: the control tree goes under that lock,
// so the follow never touches freed controls (the sanitizer build checks it).
TEST_F(MixerAutomationTest, SkinReloadsAndTeardownWhileFollowingTouchNoFreedControls) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerMenuCommand);
    ASSERT_TRUE(IsMixerOpen());
    auto follow = GetPlayServiceHooks().followMixerAutomation;
    ASSERT_NE(follow, nullptr);
    SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList);
    SetCurvePoint(t, 0, GainValueOfLinear(0.1), 0, 0, 1);
    SetCurvePoint(t, kCurveFrames, 32767, 0, 0, 1);
    t->si_TrackFlags |= TF_VOLUMECURVE;
    t->si_MixChannel.mc_Flags |= 0x100;
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::thread player([&] {
        for (int32_t at = 0; !stop.load(); at = (at + 441) % kCurveFrames) {
            PlayBufferLock lock(kLockNoGiveUp);
            follow(v, at);
            rounds.fetch_add(1);
        }
    });
    for (int i = 0; i < 6; ++i) {
        ReloadMixerSkins();
        h.Pump();
        ASSERT_TRUE(IsMixerOpen());
        ToggleMixerWindow(v);
        DestroyProjectMixer(v, 0);
        ToggleMixerWindow(v);
        h.Pump();
    }
    while (rounds.load() < 10) std::this_thread::yield();
    stop = true;
    player.join();
    EXPECT_TRUE(IsMixerOpen());
    EXPECT_NE(FindMixerControl(v, kVolumeFader, 0, 0), nullptr);
}

// The automation follow of the started program: with a volume curve, its pan
// curve and the automation switch on, the playback thread's follow hook moves
// the strip's fader and pan knob to the curves' values; a fader the mouse holds
// stays where the user keeps it; without the switch nothing moves.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>

#include "engine/base/Progress.h"
#include "EndToEndSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/SongVipFixture.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlayServices.h"
#include "engine/Lists.h"
#include "engine/base/Locks.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/signal/RUBBBAND.h"
#include "mixer/MixerHooks.h"
#include "mixer/MixerWindow.h"
#include "mixer/strips/StripLevels.h"
#include "platform/os/files/Path.h"
#include "platform/win/windows/Window.h"
#include "storage/project/LoadSave.h"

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
    // The screen point of the handle of a fader of the mixer, `dy` pixels away.
    plat::win::POINT Handle(SctrlControl* f, int32_t dy) {
        plat::win::POINT p{(f->left + f->right) / 2,
                           f->top + static_cast<int32_t>((f->height - f->geom[2]) * (1 - f->value)) + f->geom[2] / 2 + dy};
        plat::win::ClientToScreen(GetMixerWindow(nullptr), &p);
        return p;
    }
    int UndoCount() {
        int n = 0;
        for (ProjektInfo* u = HeadOf<ProjektInfo>(&v->pi_UndoList); u; u = NextOf(u)) ++n;
        return n;
    }
    std::string NewestUndo() {
        ProjektInfo* u = HeadOf<ProjektInfo>(&v->pi_UndoList);
        const std::string n = u ? u->pi_UndoName : "";
        return n.substr(0, n.find('\t'));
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
    // A held fader keeps its place: captured by the mouse, or chosen for the keys
    // (focused, or selected with the focused one); let go, it follows again.
    SctrlControl* root = fader->root;
    ASSERT_NE(root, nullptr);
    SctrlControl* other = FindMixerControl(v, kVolumeFader, 1, 0);
    ASSERT_NE(other, nullptr);
    struct Hold {
        const char* how;
        std::function<void()> take, leave;
    };
    const Hold holds[] = {
        {"captured", [&] { fader->state |= ST_CAPTURED; }, [&] { fader->state &= ~ST_CAPTURED; }},
        {"focused", [&] { SctrlSetFocusControl(root, fader, 0); },
         [&] { SctrlSetFocusControl(root, fader, SK_CTRL); }},
        {"selected beside the focused one",
         [&] {
             SctrlSetFocusControl(root, other, 0);
             SctrlSetFocusControl(root, fader, SK_CTRL);
             SctrlSetFocusControl(root, other, 0);
         },
         [&] {
             SctrlSetFocusControl(root, fader, SK_CTRL);
             SctrlSetFocusControl(root, other, SK_CTRL);
         }},
    };
    int32_t at = kCurveFrames / 2;
    for (const Hold& hold : holds) {
        follow(v, at);
        const double held = fader->value;
        hold.take();
        follow(v, at = at == 0 ? kCurveFrames / 2 : 0);
        EXPECT_EQ(fader->value, held) << hold.how;
        hold.leave();
        EXPECT_EQ(fader->style & SS_SELECTED, 0u) << hold.how;
        follow(v, at);
        EXPECT_NE(fader->value, held) << hold.how;
    }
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
    while (rounds.load() < 10) std::this_thread::sleep_for(std::chrono::microseconds(500));
    stop = true;
    player.join();
    EXPECT_TRUE(IsMixerOpen());
    EXPECT_NE(FindMixerControl(v, kVolumeFader, 0, 0), nullptr);
}

// The volume fader by mouse: without the automation switch a drag writes the volume and
// its release makes one "Button/Fader" undo entry; with the switch on while stopped it
// writes nothing and lights the record-automation button; while playing with the
// volume curve on, the held fader writes its level into the curve and its release
// makes one "Fader Automation" undo entry, as does any fader let go while playing.
TEST_F(MixerAutomationTest, TheHeldFaderWritesTheVolumeOrTheCurveAsTheSwitchSays) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerMenuCommand);
    ASSERT_TRUE(IsMixerOpen());
    SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList);
    SctrlControl* fader = FindMixerControl(v, kVolumeFader, 0, 0);
    SctrlControl* autoLight = FindMixerControl(v, kRecordAutoButton, 0xffff, 0);
    ASSERT_TRUE(fader && autoLight);
    auto drag = [&](int32_t pixels, bool release) {
        const plat::win::POINT from = Handle(fader, 0);
        h.MouseDown(from);
        for (int32_t dy = 5; dy <= pixels; dy += 5) h.MouseMove(plat::win::POINT{from.x, from.y + dy});
        h.Pump();
        if (release) {
            h.MouseUp(plat::win::POINT{from.x, from.y + pixels});
            h.Pump();
        }
        return plat::win::POINT{from.x, from.y + pixels};
    };
    // Switch off: the fader writes the volume; one undo entry on release.
    int undos = UndoCount();
    drag(30, true);
    EXPECT_LT(t->si_MixChannel.mc_Volume, 32767);
    EXPECT_EQ(UndoCount(), undos + 1);
    EXPECT_EQ(NewestUndo(), "Button/Fader");
    // Switch on while stopped: nothing is written, the light shows while held.
    const int32_t kept = t->si_MixChannel.mc_Volume;
    t->si_MixChannel.mc_Flags |= 0x100;
    undos = UndoCount();
    const plat::win::POINT at = drag(30, false);
    EXPECT_EQ(t->si_MixChannel.mc_Volume, kept);
    EXPECT_EQ(autoLight->stateValue, 1);
    h.MouseUp(at);
    h.Pump();
    EXPECT_EQ(autoLight->stateValue, 0);
    EXPECT_EQ(UndoCount(), undos);
    // Playing with the volume curve on: the held fader's level goes into curve slot 0.
    SetCurvePoint(t, 0, 32767, 0, 0, 1);
    SetCurvePoint(t, kCurveFrames, 32767, 0, 0, 1);
    t->si_TrackFlags |= TF_VOLUMECURVE;
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 0;
    v->pi_Length = 20 * kCurveFrames;  // playback (in real time) outlasts the test's wait
    ASSERT_NE(PreLoadPlay(v, 1.0, 0), nullptr);
    ASSERT_EQ(StartPlay(v, 0), 1);
    const plat::win::POINT held = drag(40, false);
    const int32_t level =
        GainValueOfLinear(std::pow(10.0, FaderPositionToDb(fader->value, MixerFaderMinDb()) * 0.05));
    ASSERT_LT(level, 30000);
    EXPECT_EQ(t->si_MixChannel.mc_Volume, kept);
    auto written = [&] {
        int n = 0;
        for (int32_t at = 441; at < kCurveFrames; at += 441)
            if (std::abs(GetCurveValueAt(v, t, at, 0) - level) <= 1) ++n;
        return n;
    };
    // The null device plays in real time: wait for the refills, with a generous deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (written() < 5 && PlaybackActive && std::chrono::steady_clock::now() < deadline) {
        h.Advance(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(PlaybackActive);
    EXPECT_GE(written(), 5);
    undos = UndoCount();
    h.MouseUp(held);
    h.Pump();
    EXPECT_EQ(UndoCount(), undos + 1);
    EXPECT_EQ(NewestUndo(), "Fader Automation");
    // Still playing with the switch off: the fader writes the volume, and its release
    // is the automation's step too.
    t->si_MixChannel.mc_Flags &= ~0x100u;
    undos = UndoCount();
    drag(20, true);
    ASSERT_TRUE(PlaybackActive);
    EXPECT_NE(t->si_MixChannel.mc_Volume, kept);
    EXPECT_EQ(UndoCount(), undos + 1);
    EXPECT_EQ(NewestUndo(), "Fader Automation");
    StopPlay(0);
    for (int i = 0; i < 200 && PlaybackActive; ++i) h.Advance(20);
    EXPECT_FALSE(PlaybackActive);
}

// The volume fader changed by mouse elsewhere than by its handle makes one
// "Button/Fader" undo entry when let go, as a handle released does: a click on its
// track above or below the handle (a step), a click in its value box (a step down) and
// a drag in its value box.
TEST_F(MixerAutomationTest, AFaderStepOrValueBoxChangeMakesOneUndoEntryOnRelease) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerMenuCommand);
    ASSERT_TRUE(IsMixerOpen());
    SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList);
    SctrlControl* fader = FindMixerControl(v, kVolumeFader, 0, 0);
    ASSERT_TRUE(fader);
    ASSERT_TRUE(fader->sliderFlags & 0x1) << "the fader shows a value box";
    const auto screen = [](int32_t x, int32_t y) {
        plat::win::POINT p{x, y};
        plat::win::ClientToScreen(GetMixerWindow(nullptr), &p);
        return p;
    };
    const auto box = [&] { return screen(fader->left + fader->vbX + fader->vbW / 2, fader->top + fader->vbY + fader->vbH / 2); };
    const struct {
        const char* what;
        std::function<plat::win::POINT()> at;
        int32_t dragUp;
    } cases[] = {
        {"below the handle", [&] { return Handle(fader, fader->geom[2] + 6); }, 0},
        {"above the handle", [&] { return Handle(fader, -fader->geom[2] - 6); }, 0},
        {"value box click", box, 0},
        {"value box drag", box, 40},
    };
    // From the fader's middle, so that either step moves it.
    constexpr int32_t kMiddle = -8000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        t->si_MixChannel.mc_Volume = kMiddle;
        UpdateMixer(v);
        h.Advance(1000);  // no double click with the case before
        const int undos = UndoCount();
        const plat::win::POINT p = c.at();
        h.MouseDown(p);
        for (int32_t dy = 5; dy <= c.dragUp; dy += 5) h.MouseMove(plat::win::POINT{p.x, p.y - dy});
        h.Pump();
        h.MouseUp(plat::win::POINT{p.x, p.y - c.dragUp});
        h.Pump();
        EXPECT_NE(t->si_MixChannel.mc_Volume, kMiddle);
        EXPECT_EQ(UndoCount(), undos + 1);
        EXPECT_EQ(NewestUndo(), "Button/Fader");
    }
}

// The pan knob let go on a track showing its pan curve: the track and its partner are
// drawn again when the track is a two-channel one by its stereo flag, whatever its
// channel count field holds; a mono track's release draws nothing again.
TEST_F(MixerAutomationTest, ThePanReleaseRedrawsTheCurveOfStereoFlaggedTracksOnly) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerMenuCommand);
    ASSERT_TRUE(IsMixerOpen());
    SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList);
    SctrlControl* pan = FindMixerControl(v, kPanKnob, 0, 0);
    ASSERT_TRUE(pan);
    auto& hooks = GetMixerHooks();
    const auto saved = hooks.redrawTrackAndPartner;
    static std::vector<SampleInfo*> redrawn;
    hooks.redrawTrackAndPartner = [](ProjektInfo*, SampleInfo* track) { redrawn.push_back(track); };
    const struct {
        bool stereoFlag;
        int32_t channels;
        size_t redraws;
    } cases[] = {{true, 1, 1}, {false, 2, 0}, {true, 2, 1}};
    const uint32_t flags = t->si_Flags;
    const auto channels = t->si_Channels;
    t->si_TrackFlags |= TF_PANCURVE;
    for (const auto& c : cases) {
        t->si_Flags = c.stereoFlag ? (flags | SF_STEREO) : (flags & ~SF_STEREO);
        t->si_Channels = static_cast<decltype(t->si_Channels)>(c.channels);
        redrawn.clear();
        const int undos = UndoCount();
        plat::win::POINT p{(pan->left + pan->right) / 2, pan->top + pan->height / 2};
        plat::win::ClientToScreen(GetMixerWindow(nullptr), &p);
        h.MouseDown(p);
        h.MouseMove(plat::win::POINT{p.x, p.y - 10});
        h.Pump();
        h.MouseUp(plat::win::POINT{p.x, p.y - 10});
        h.Pump();
        EXPECT_EQ(redrawn.size(), c.redraws) << c.stereoFlag << " " << c.channels;
        if (!redrawn.empty()) EXPECT_EQ(redrawn[0], t);
        EXPECT_EQ(UndoCount(), undos + 1);
        EXPECT_EQ(NewestUndo(), "Button/Fader");
    }
    t->si_Flags = flags;
    t->si_Channels = channels;
    hooks.redrawTrackAndPartner = saved;
}

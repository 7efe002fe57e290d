// The mixer's keys in the started program: Home on a fader at its default value with
// nothing put aside leaves it (a fresh mixer's faders all stand there), Home away
// from the default jumps there and a second Home brings the value back; an arrow key
// with nothing focused focuses the first control of the current track's strip; the
// space key in a routing matrix window toggles playback once (the character it
// types is no second press).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/SongVipFixture.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "engine/base/Progress.h"
#include "mixer/MixerWindow.h"
#include "mixer/routing/MatrixWindow.h"
#include "mixer/strips/StripLevels.h"
#include "platform/os/files/Path.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/windows/Window.h"
#include "storage/project/LoadSave.h"
#include "ui/skin/MixerLayout.h"
#include "ui/skin/Sctrl.h"
#include "view/arrangement/Qor4View.h"

namespace pw = plat::win;

namespace {
constexpr unsigned kOpenMixerCommand = 33271;

struct MixerKeysTest : StartedAppFixture {
    ProjektInfo* v = nullptr;
    void Open(int32_t tracks) {
        const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
        ProjektRequest r = qortest::VirtualProjectRequest("keys.VIP", tracks, 44100, 44100, folder.c_str());
        r.pr_VisibleTracks = tracks;
        ProjektInfo* p = CreateProjekt(&r);
        ASSERT_NE(p, nullptr);
        ASSERT_NE(SaveProjektFile(p, folder + "keys.VIP", 1, 0), nullptr);
        DeleteProjekt(p);
        v = qortest::OpenFromFileMenu(h, folder + "keys.VIP");
        ASSERT_NE(v, nullptr);
        Command(kOpenMixerCommand);
        ASSERT_TRUE(IsMixerOpen());
        h.Pump();
    }
    SampleInfo* Track(int32_t n) {
        SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList);
        while (t && n-- > 0) t = NextOf(t);
        return t;
    }
};

TEST_F(MixerKeysTest, HomeAtTheDefaultLeavesTheFaderAndAfterAMoveTogglesWithTheKeptValue) {
    ASSERT_NO_FATAL_FAILURE(Open(2));
    SctrlControl* fader = FindMixerControl(v, kVolumeFader, 0, 0);
    ASSERT_NE(fader, nullptr);
    const double atDefault = fader->value;
    const int32_t volume = StripVolumeOf(Track(0));
    ASSERT_NEAR(atDefault, fader->defaultValue, fader->defaultTolerance);
    // A click on the fader's handle focuses it and leaves its value.
    const int32_t handleY =
        fader->top + static_cast<int32_t>((fader->height - fader->geom[2]) * (1 - fader->value)) + fader->geom[2] / 2;
    pw::POINT handle{(fader->left + fader->right) / 2, handleY};
    pw::ClientToScreen(GetMixerWindow(nullptr), &handle);
    h.Click(handle);
    h.Pump();
    ASSERT_EQ(GetProjectMixerWindow(v)->rf->focus, fader);
    ASSERT_DOUBLE_EQ(fader->value, atDefault);
    h.Key(pw::VK_HOME);
    h.Pump();
    EXPECT_DOUBLE_EQ(fader->value, atDefault);
    EXPECT_EQ(StripVolumeOf(Track(0)), volume);
    // The handle dragged down 30 pixels, then Home: the default; Home again: the
    // dragged value.
    h.MouseDown(handle);
    for (int32_t dy = 5; dy <= 30; dy += 5) h.MouseMove(pw::POINT{handle.x, handle.y + dy});
    h.MouseUp(pw::POINT{handle.x, handle.y + 30});
    h.Pump();
    ASSERT_EQ(GetProjectMixerWindow(v)->rf->focus, fader);
    const double moved = fader->value;
    ASSERT_GT(std::fabs(moved - atDefault), 0.01);
    const int32_t movedVolume = StripVolumeOf(Track(0));
    for (const auto& [value, vol] : {std::pair{atDefault, volume}, std::pair{moved, movedVolume},
                                     std::pair{atDefault, volume}}) {
        h.Key(pw::VK_HOME);
        h.Pump();
        EXPECT_DOUBLE_EQ(fader->value, value);
        EXPECT_EQ(StripVolumeOf(Track(0)), vol);
    }
}

TEST_F(MixerKeysTest, AnArrowKeyWithNothingFocusedFocusesTheCurrentTracksStrip) {
    ASSERT_NO_FATAL_FAILURE(Open(3));
    SctrlControl* root = GetProjectMixerWindow(v);
    ASSERT_NE(root, nullptr);
    SetCurrentTrack(v, 1, -1, 1);
    SctrlSetFocusControl(root, nullptr, 0);
    pw::SetFocus(GetMixerWindow(nullptr));
    ASSERT_EQ(root->rf->focus, nullptr);
    h.Key(pw::VK_DOWN);
    h.Pump();
    SctrlControl* f = root->rf->focus;
    ASSERT_NE(f, nullptr);
    SctrlControl* strip = f->parent;
    while (strip && strip->kind != SK_STRIP) strip = strip->parent;
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->groupId, 704);
    EXPECT_EQ(strip->channel & 0xFFF, 1);
    // The next Down moves on within that strip.
    h.Key(pw::VK_DOWN);
    h.Pump();
    ASSERT_NE(root->rf->focus, nullptr);
    EXPECT_NE(root->rf->focus, f);
}

TEST_F(MixerKeysTest, SpaceInTheInputMatrixTogglesPlaybackOnce) {
    ASSERT_NO_FATAL_FAILURE(Open(2));
    v->pi_Length = 441000;
    SctrlControl* setup = FindMixerControl(v, kMixerSetupButton, 0xffff, 0);
    ASSERT_NE(setup, nullptr);
    pw::POINT at{(setup->left + setup->right) / 2, (setup->top + setup->bottom) / 2};
    pw::ClientToScreen(GetMixerWindow(nullptr), &at);
    h.Click(at, 0, pw::Harness::kShift);
    h.Pump();
    int32_t key = 0;
    for (int32_t k = kFirstMatrixKey; k <= kLastMatrixKey && !key; ++k)
        if (GetMatrixWindowHandle(k)) key = k;
    ASSERT_NE(key, 0);
    pw::SetFocus(GetMatrixWindowHandle(key));
    for (const bool playing : {true, false}) {
        h.Advance(1000);
        h.Key(pw::VK_SPACE);
        h.Pump();
        EXPECT_EQ(PlaybackActive != 0, playing);
    }
    DestroyMatrixWindow(key);
}

}  // namespace

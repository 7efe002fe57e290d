// Playback driven as the user drives it: the space bar, Escape, the play commands
// of the menu and toolbar, and the Play Parameter window. After a stop the view's
// cursor, the ruler and the time display stand at the stop position; Play Once of a
// wave project played on the file device gives the source span and ends by itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/SongWindowFixture.h"
#include "app/bars/TimeDisplay.h"
#include "app/options/PlayParameters.h"
#include "app/settings/Options.h"
#include "app/shell/MainFrame.h"
#include "audio/devices/OutputDevices.h"
#include "audio/devices/OutputUnits.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlayServices.h"
#include "engine/EngineSettings.h"
#include "engine/base/Progress.h"
#include "engine/timeline/TrackDisplay.h"
#include "platform/audio/WaveDevice.h"
#include "platform/gfx/Surface.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/frame/Frame.h"
#include "platform/win/backend/Harness.h"
#include "view/arrangement/Qor4View.h"
#include "view/arrangement/ViewState.h"

namespace {

using namespace plat::win;
namespace pg = plat::gfx;

constexpr unsigned kPlaybackControl = 32954, kTimeDisplayCommand = 33140, kPlayOnce = 102, kStop = 32958;
constexpr int kStopAtPosition = 168, kDeviceCombo = 157, kPlayButton = 102;

int32_t Changed(const pg::Surface& a, const pg::Surface& b, int32_t l, int32_t t, int32_t r, int32_t bottom) {
    int32_t n = 0;
    for (int32_t y = std::max(0, t); y < std::min({bottom, a.Height(), b.Height()}); ++y)
        for (int32_t x = std::max(0, l); x < std::min({r, a.Width(), b.Width()}); ++x) n += a.GetColor(x, y) != b.GetColor(x, y);
    return n;
}

// The bounding box of the pixels that differ ("none" when none do).
std::string DiffBox(const pg::Surface& a, const pg::Surface& b) {
    int32_t l = 1 << 30, t = 1 << 30, r = -1, bo = -1;
    for (int32_t y = 0; y < std::min(a.Height(), b.Height()); ++y)
        for (int32_t x = 0; x < std::min(a.Width(), b.Width()); ++x)
            if (a.GetColor(x, y) != b.GetColor(x, y)) l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), bo = std::max(bo, y);
    return r < 0 ? "none" : std::to_string(l) + "," + std::to_string(t) + " - " + std::to_string(r) + "," + std::to_string(bo);
}

std::string WithoutSpaces(std::string s) {
    std::erase(s, ' ');
    return s;
}

struct PlayStopViewTest : SongWindowFixture {
    uint32_t flags5 = 0;
    std::string device = "null";
    void SetUp() override {
        AppInstanceFixture::SetUp();
        ASSERT_TRUE(plat::audio::SelectOutputBackend(device));
        ASSERT_TRUE(InitInstance(options));
        h.Advance(1100);  // the splash window closes
        flags5 = GetEngineSettings().Flags5;
    }
    void TearDown() override {
        if (PlaybackActive) StopPlay(1);
        GetEngineSettings().Flags5 = flags5;
        SongWindowFixture::TearDown();
        plat::audio::SelectOutputBackend("null");
    }
    pg::Surface Shot() {
        h.Pump();
        return h.Snapshot(View());
    }
    TrackDisplay* D(int32_t track = 0) { return &TrackAt(v, track)->si_Displays[0]; }
    HWND PlayWindow() { return GetPlayParametersWindow() ? GetPlayParametersWindow()->Handle() : nullptr; }
};

TEST_F(PlayStopViewTest, SpaceStopLeavesCursorRulerAndTimeDisplayAtTheStopPosition) {
    OpenSong();
    // "Stop at position" of the Play Parameter window, clicked.
    Command(kPlaybackControl);
    ASSERT_NE(PlayWindow(), nullptr);
    h.Click(h.Centre(GetDlgItem(PlayWindow(), kStopAtPosition)));
    EXPECT_NE(GetEngineSettings().Flags5 & 0x1u, 0u);
    Command(kPlaybackControl);
    EXPECT_EQ(PlayWindow(), nullptr);
    Command(kTimeDisplayCommand);
    ASSERT_NE(GetTimeDisplay(), nullptr);

    SetFocus(View());
    UpdateProjectWindow(v, 0);
    const pg::Surface before = Shot();
    const std::string shownBefore = GetTimeDisplayRowText(0);
    h.Key(VK_SPACE);
    ASSERT_EQ(PlaybackActive, 1);
    ASSERT_TRUE(RunUntil([&] { return GetPlayPosition(v) > 30000; }));
    h.Key(VK_SPACE);
    h.Pump();
    ASSERT_EQ(PlaybackActive, 0);

    const int32_t p = v->pi_RangeInfo.ri_Left;
    EXPECT_EQ(v->pi_RangeInfo.ri_Right, p);
    EXPECT_GT(p, 30000);
    // The time display's position row shows the stop position.
    char text[64];
    FormatDisplayField(v, 0, text, sizeof text);
    const std::string shown = GetTimeDisplayRowText(0);
    EXPECT_NE(shown.find(WithoutSpaces(text)), std::string::npos) << shown << " / " << text;
    EXPECT_NE(shown, shownBefore);
    // What the window shows after the stop is what a full repaint shows: the cursor
    // line and the ruler's mark at the stop position, none left where playback was.
    const pg::Surface stopped = Shot();
    UpdateProjectWindow(v, 0);
    const pg::Surface repainted = Shot();
    const int32_t x = SampleToPixel(D(), p);
    const int32_t top = D(0)->td_Top, bottom = D(0)->td_Top + D(0)->td_Height;
    const int32_t tracksBottom = D(1)->td_Top + D(1)->td_Height;
    EXPECT_EQ(Changed(stopped, repainted, 0, 0, stopped.Width(), tracksBottom), 0)
        << DiffBox(stopped, repainted) << " (the stop position at x " << SampleToPixel(D(), p) << ")";
    EXPECT_GT(Changed(before, stopped, x - 1, top, x + 2, bottom), 0) << "no cursor line at the stop position";
    EXPECT_GT(Changed(before, stopped, x - 3, 0, x + 4, top), 0) << "no ruler mark at the stop position";
}

TEST_F(PlayStopViewTest, EscapeStopsPlaybackAndToolbarPlayAndStopStartAndStop) {
    OpenSong();
    SetFocus(View());
    h.Key(VK_SPACE);
    ASSERT_EQ(PlaybackActive, 1);
    ASSERT_TRUE(RunUntil([&] { return GetPlayPosition(v) > 4410; }));
    h.Key(VK_ESCAPE);
    EXPECT_TRUE(RunUntil([] { return PlaybackActive == 0; })) << "Escape did not stop playback";

    // The toolbar's Play and Stop buttons.
    Command(kPlayOnce);
    EXPECT_EQ(PlaybackActive, 1);
    ASSERT_TRUE(RunUntil([&] { return GetPlayPosition(v) > 4410; }));
    Command(kStop);
    EXPECT_EQ(PlaybackActive, 0);
}

struct PlayOnceFileDeviceTest : PlayStopViewTest {
    std::string played;
    void SetUp() override {
        played = dir.File("played.wav");
        device = "file:" + played;
        // Playback starts and ends without fades, so that the played samples are the source's.
        WriteSettingsWithoutStartWizard(dir.File("Qor8_E.ini"));
        PlayStopViewTest::SetUp();
        SetOptionValue(8, 1);
    }
    void TearDown() override {
        SetOptionValue(8, 0);
        PlayStopViewTest::TearDown();
    }
};

TEST_F(PlayOnceFileDeviceTest, PlayParameterWindowListsTheDevicesAndPlayOncePlaysTheSourceSpanOnce) {
    const std::string source = dir.File("source.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(source) + " synth 1.5 sine 440 sine 620 vol 0.5"));
    // Opened as a double-click on the file opens it.
    ASSERT_NE(OpenFileInWindow(source), nullptr);
    h.Pump();
    const std::vector<HWND> kids = MdiChildren(GetMainFrameClient());
    ASSERT_EQ(kids.size(), 1u);
    v = reinterpret_cast<ProjektInfo*>(GetProp(kids[0], "QorProject"));
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->pi_Kind, 1);

    // The window lists every output device by its name; choosing the file device
    // makes it the play device.
    Command(kPlaybackControl);
    ASSERT_NE(PlayWindow(), nullptr);
    HWND combo = GetDlgItem(PlayWindow(), kDeviceCombo);
    const int count = static_cast<int>(SendMessage(combo, CB_GETCOUNT, 0, 0));
    ASSERT_EQ(count, GetNumAudioOutDevices());
    ASSERT_GE(count, 1);
    for (int i = 0; i < count; ++i) {
        char name[128] = {};
        GetAudioOutDeviceName(i, name, sizeof name, 0);
        char listed[256] = {};
        SendMessage(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(listed));
        EXPECT_STREQ(listed, name);
    }
    SendMessage(combo, CB_SETCURSEL, 0, 0);
    SendMessage(PlayWindow(), WM_COMMAND, MAKEWPARAM(kDeviceCombo, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
    EXPECT_EQ(GetEngineSettings().PlayDevice, 0);

    // The window's Play button plays the project once from the cursor to its end.
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 0;
    h.Click(h.Centre(GetDlgItem(PlayWindow(), kPlayButton)));
    EXPECT_TRUE(RunUntil([] { return PlaybackActive == 0; })) << "Play Once did not end";
    Command(kPlaybackControl);
    // The cursor stays where it was; the units close when the program ends.
    ExitInstance();

    const qortest::WavData out = qortest::ReadWav(played), ref = qortest::ReadWav(source);
    ASSERT_EQ(out.channels, 2);
    ASSERT_GE(out.frames, ref.frames);
    // Beyond the span only the silence that fills the last buffer, less than a second.
    EXPECT_LT(out.frames - ref.frames, 44100);
    for (int64_t f = 0; f < ref.frames; ++f)
        for (int c = 0; c < 2; ++c) ASSERT_EQ(out.At(f, c), ref.At(f, c)) << "frame " << f << " channel " << c;
    for (int64_t f = ref.frames; f < out.frames; ++f)
        for (int c = 0; c < 2; ++c) ASSERT_EQ(out.At(f, c), 0.0f) << "frame " << f << " channel " << c;
}

}  // namespace

// A virtual project linked to an ffmpeg-made MPEG-1 video through "Media Link..."
// (32972): the Video Monitor (34618) shows the picture of the play position, whose
// colour names its frame; the size commands; the clock on a fake tick.
#include <gtest/gtest.h>

#include "ScreenshotSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/projects/NewProject.h"
#include "app/video/VideoWindow.h"
#include "EndToEndSupport.h"
#include "engine/projects/MediaLinkSettings.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlayServices.h"
#include "audio/sync/SyncState.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/base/Progress.h"
#include "platform/win/controls/Controls.h"
#include "engine/projects/Projekt.h"
#include "view/arrangement/ProjectCaption.h"
#include "view/arrangement/Qor4View.h"
#include "view/heads/HeadHooks.h"
#include "media/video/DirectDrawWindow.h"
#include "media/video/ProjectVideo.h"
#include "platform/os/files/Path.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "platform/res/Resources.h"
#include "platform/win/frame/Menu.h"

using namespace plat::win;

namespace {

uint32_t g_fakeTick = 0;
uint32_t FakeTick() { return g_fakeTick; }

struct VideoWindowTest : StartedAppFixture {
    ProjektInfo* pi = nullptr;
    std::string video;
    void SetUp() override {
        StartedAppFixture::SetUp();
        h.Pump();
        video = dir.File("clip.mpg");
        ASSERT_EQ(qortest::Shell("ffmpeg -v error -y -f lavfi -i \"color=c=black:s=16x16:r=25:d=2,geq=r='mod(N*40\\,256)':"
                                 "g='mod(N*90\\,256)':b='mod(N*20+100\\,256)',scale=320:240:flags=neighbor\" -c:v mpeg1video -q:v 2 " +
                                 qortest::Quote(video) + " && echo ok"),
                  "ok\n");
        pi = CreateDefaultProject(2, 0);
        ASSERT_NE(pi, nullptr);
        h.Pump();
    }
    void TearDown() override {
        if (VideoWindowHandle()) DestroyWindow(VideoWindowHandle());
        StartedAppFixture::TearDown();
    }
};

TEST_F(VideoWindowTest, LinkedVideoShowsThePictureOfThePlayPosition) {
    pi->pi_Length = 44100;  // 1 s: the 2 s video lengthens it
    h.AnswerModalWith([&](HWND dlg) {
        h.Paint();
        qortest::Screenshot(h, dlg, "medialink-135", qortest::ShotCheck::Drawn);
        SetDlgItemText(dlg, 123, plat::os::ToWindowsPath(video).c_str());
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
    });
    Command(32972);
    EXPECT_EQ(plat::os::ToLocalPath(pi->pi_LinkFile), video);
    EXPECT_TRUE(pi->pi_LinkFlags & LF_PLAY);
    EXPECT_TRUE(pi->pi_LinkFlags & LF_STREAMS);
    EXPECT_TRUE(pi->pi_LinkFlags & LF_OPEN);
    const int32_t videoMs = GetProjectVideoLength(pi);
    EXPECT_GT(videoMs, 1900);
    EXPECT_EQ(pi->pi_Length, static_cast<int64_t>(videoMs) * 44100 / 1000);
    // The cursor at 1.0 s (frame 25) and the window opened from its menu command.
    pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = 44100;
    if (pi->pi_Length < 88200) pi->pi_Length = 88200;
    Command(34618);
    HWND w = VideoWindowHandle();
    ASSERT_NE(w, nullptr);
    Command(33897);  // original size: 320 x 240
    h.Paint();
    RECT c{};
    GetClientRect(w, &c);
    EXPECT_EQ(c.right - c.left, 320);
    EXPECT_EQ(c.bottom - c.top, 240);
    const plat::gfx::Surface s = h.Snapshot(w, true);
    const plat::gfx::COLORREF px = s.GetColor(160, 120);
    // Frame 25: red 40 x 25 mod 256 = 232, green 90 x 25 mod 256 = 202, blue 600 mod 256 = 88.
    EXPECT_NEAR(plat::gfx::GetRValue(px), 232, 6);
    EXPECT_NEAR(plat::gfx::GetGValue(px), 202, 6);
    EXPECT_NEAR(plat::gfx::GetBValue(px), 88, 6);
    // Every pixel of the window is ffmpeg's own decode of picture 25 (bgr24, top-down).
    const std::string ref = qortest::Shell("ffmpeg -v error -i " + qortest::Quote(video) +
                                           " -vf 'select=eq(n\\,25)' -vsync 0 -frames:v 1 -f rawvideo -pix_fmt bgr24 - "
                                           "2>/dev/null");
    ASSERT_EQ(ref.size(), 320u * 240 * 3);
    int worst = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const plat::gfx::COLORREF c = s.GetColor(x, y);
            const auto* p = reinterpret_cast<const uint8_t*>(ref.data()) + 3 * (y * 320 + x);
            worst = std::max({worst, std::abs(plat::gfx::GetBValue(c) - p[0]), std::abs(plat::gfx::GetGValue(c) - p[1]),
                              std::abs(plat::gfx::GetRValue(c) - p[2])});
        }
    EXPECT_LE(worst, 2);
    qortest::Screenshot(h, w, "videomonitor-618", qortest::ShotCheck::NotEmpty);
    Command(33898);  // half size
    GetClientRect(w, &c);
    EXPECT_EQ(c.right - c.left, 160);
    EXPECT_EQ(c.bottom - c.top, 120);
}

TEST_F(VideoWindowTest, TheArrangementDrawsTheVideoTrack) {
    GetEngineSettings().VideoHeight = 100;
    std::snprintf(pi->pi_LinkFile, sizeof pi->pi_LinkFile, "%s", plat::os::ToWindowsPath(video).c_str());
    pi->pi_LinkFlags = LF_PLAY | LF_TRACK | LF_FRAMES;
    ASSERT_EQ(LoadProjectVideo(pi), 1);
    // The range from 0.5 s (frame 12) to 1.5 s (frame 37): the boxes show those pictures.
    pi->pi_RangeInfo.ri_Left = 22050;
    pi->pi_RangeInfo.ri_Right = 66150;
    if (pi->pi_Length < 88200) pi->pi_Length = 88200;
    HWND view = ProjectViewWindow(pi);
    ASSERT_NE(view, nullptr);
    InvalidateRect(view, nullptr, true);
    h.Paint();
    qortest::Screenshot(h, view, "videotrack-arrangement", qortest::ShotCheck::Drawn);
    const plat::gfx::Surface s = h.Snapshot(view, true);
    auto* v = static_cast<CQor4View*>(pi->pi_View);
    const plat::gfx::RECT a = v->Layout().videoBoxA, b = v->Layout().videoBoxB, strip = v->Layout().videoStrip;
    ASSERT_GT(a.right, a.left);
    ASSERT_GT(strip.right, strip.left);
    auto near = [&](int x, int y, int frame) {
        const plat::gfx::COLORREF px = s.GetColor(x, y);
        const int r = (frame * 40) % 256, g = (frame * 90) % 256, bl = (frame * 20 + 100) % 256;
        return std::abs(plat::gfx::GetRValue(px) - r) <= 6 && std::abs(plat::gfx::GetGValue(px) - g) <= 6 &&
               std::abs(plat::gfx::GetBValue(px) - bl) <= 6;
    };
    EXPECT_TRUE(near((a.left + a.right) / 2, (a.top + a.bottom) / 2, 12));
    EXPECT_TRUE(near((b.left + b.right) / 2, (b.top + b.bottom) / 2, 37));
    // The strip's first slot shows the picture of the window's first shown sample.
    EXPECT_TRUE(near(strip.left + 10, (strip.top + strip.bottom) / 2, 0));
    GetEngineSettings().VideoHeight = 50;
}

TEST_F(VideoWindowTest, TheOverlayShowsThePictureWithItsRatioInsideTheColourKey) {
    GetEngineSettings().Flags7 |= 0x20u;
    std::snprintf(pi->pi_LinkFile, sizeof pi->pi_LinkFile, "%s", plat::os::ToWindowsPath(video).c_str());
    pi->pi_LinkFlags = LF_PLAY | LF_TRACK;
    ASSERT_EQ(LoadProjectVideo(pi), 1);
    pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = 44100;
    if (pi->pi_Length < 88200) pi->pi_Length = 88200;
    Command(34618);
    HWND w = VideoWindowHandle();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(VideoOverlay().IsOverlayActive());
    EXPECT_NE(GetWindowString(w).find("[Overlay]"), std::string::npos) << GetWindowString(w);
    // A client of 400 x 100 for a 320 x 240 picture: 133 wide, centred, the key around it.
    RECT win{}, client{};
    GetWindowRect(w, &win);
    GetClientRect(w, &client);
    SetWindowPos(w, nullptr, 0, 0, 400 + (win.right - win.left) - client.right, 100 + (win.bottom - win.top) - client.bottom,
                 SWP_NOMOVE | SWP_NOZORDER);
    h.Paint();
    SetVideoPosition(0);
    SetVideoPosition(1000);  // frame 25
    h.Paint();
    const plat::gfx::RECT r = VideoOverlay().PictureRect();
    EXPECT_EQ(r.right - r.left, 133);
    EXPECT_EQ(r.left, (400 - 133) / 2);
    const plat::gfx::Surface s = h.Snapshot(w, true);
    const plat::gfx::COLORREF px = s.GetColor(200, 50), key = s.GetColor(10, 50);
    EXPECT_NEAR(plat::gfx::GetRValue(px), 232, 8);
    EXPECT_NEAR(plat::gfx::GetGValue(px), 202, 8);
    EXPECT_NEAR(plat::gfx::GetBValue(px), 88, 8);
    EXPECT_EQ(key & 0xFFFFFF, static_cast<uint32_t>(kOverlayColourKey));
    // A lost surface is restored once and the picture still shown (the overlay, and its
    // count of restores, serve every video window of the process).
    const int32_t restored = VideoOverlay().Restores();
    VideoOverlay().LoseSurfaces();
    SetVideoPosition(40);
    SetVideoPosition(80);
    EXPECT_EQ(VideoOverlay().Restores(), restored + 1);
    GetEngineSettings().Flags7 &= ~0x20u;
}

TEST_F(VideoWindowTest, AMissingFileIsRefusedAndAnAvisSoundIsOfferedAndExtracted) {
    const std::string avi = dir.File("talk.avi");
    ASSERT_EQ(qortest::Shell("ffmpeg -v error -y -f lavfi -i testsrc=s=160x120:r=25:d=1 -f lavfi -i "
                             "sine=f=440:d=1:r=44100 -ac 2 -c:v mjpeg -c:a pcm_s16le " + qortest::Quote(avi) +
                             " && echo ok"),
              "ok\n");
    const AppHooks saved = GetAppHooks();
    int questions = 0, answer = 1;
    GetAppHooks().runTwoChoice = [&](const std::string& text, const std::string&, const std::string&, uint32_t, int*) {
        ++questions;
        EXPECT_NE(text.find("talk.avi"), std::string::npos) << text;
        return answer;
    };
    h.AnswerModalWith([&](HWND dlg) {
        h.AnswerModal(IDOK);
        SetDlgItemText(dlg, 123, "C:\\no\\such\\video.mpg");
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(123, EN_KILLFOCUS), 0);
        EXPECT_EQ(GetDlgItemString(dlg, 123), "");
        EXPECT_NE(h.Modals().back().text.find("Wrong file format!"), std::string::npos);
        SetDlgItemText(dlg, 123, plat::os::ToWindowsPath(avi).c_str());
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
    });
    Command(32972);
    EXPECT_EQ(questions, 1);
    // "Load audio": the sound is an object at the file start of the current track.
    SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList);
    ASSERT_NE(t, nullptr);
    PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->ple_StartZeit, 0);
    EXPECT_EQ(o->ple_EndZeit - o->ple_StartZeit, 44100);
    // "&Extract Audio from Video" writes the sound beside the video; sox reads it and
    // it equals ffmpeg's decode of the video's sound.
    answer = 2;
    h.AnswerModalWith([&](HWND dlg) {
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(192, BN_CLICKED), 0);
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    });
    Command(32972);
    EXPECT_EQ(questions, 2);
    GetAppHooks() = saved;
    const std::string wav = dir.File("talk.wav");
    const std::string ours = qortest::Shell("sox " + qortest::Quote(wav) + " -t raw -e signed-integer -b 16 - 2>/dev/null");
    const std::string ref = qortest::Shell("ffmpeg -v error -i " + qortest::Quote(avi) + " -f s16le -c:a pcm_s16le - 2>/dev/null");
    ASSERT_EQ(ours.size(), 44100u * 4);
    EXPECT_EQ(ours, ref);
}

TEST_F(VideoWindowTest, PlacementSizesAndClosingWhilePlaying) {
    // 321 x 241: "Half Video Size" gives a client of 160 x 120.
    const std::string odd = dir.File("odd.mov");
    ASSERT_EQ(qortest::Shell("ffmpeg -v error -y -f lavfi -i testsrc=s=321x241:r=25:d=1 -c:v png " +
                             qortest::Quote(odd) + " && echo ok"),
              "ok\n");
    std::snprintf(pi->pi_LinkFile, sizeof pi->pi_LinkFile, "%s", plat::os::ToWindowsPath(odd).c_str());
    pi->pi_LinkFlags = LF_PLAY;
    ASSERT_EQ(LoadProjectVideo(pi), 1);
    // A rectangle whose left edge is 0x8000 is not used for the placement.
    const RECT unused{0x8000, 5, 0x8000 + 300, 205};
    ASSERT_EQ(ShowVideoWindow(pi, &unused), 1);
    HWND w = VideoWindowHandle();
    RECT r{};
    GetWindowRect(w, &r);
    EXPECT_LT(r.left, 0x4000);
    Command(33898);
    RECT c{};
    GetClientRect(w, &c);
    EXPECT_EQ(c.right, 160);
    EXPECT_EQ(c.bottom, 120);
    // Closing while playing stops the timer and keeps the placement in the project.
    MoveWindow(w, 30, 40, 300, 200, true);
    StartVideo(pi);
    EXPECT_TRUE(VideoTimerRunning());
    SendMessage(w, WM_CLOSE, 0, 0);
    EXPECT_EQ(VideoWindowHandle(), nullptr);
    EXPECT_FALSE(VideoTimerRunning());
    ProjectVideoState* v = ProjectVideo(pi, false);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->pv_PlacementStored);
    EXPECT_EQ(v->pv_Placement.normalLeft, 30);
    ASSERT_EQ(ShowVideoWindow(pi, nullptr), 1);
    GetWindowRect(VideoWindowHandle(), &r);
    EXPECT_EQ(r.left, 30);
    EXPECT_EQ(r.top, 40);
}

TEST_F(VideoWindowTest, AnAviOfThreeStreamsIsReported) {
    const std::string avi = dir.File("three.avi");
    ASSERT_EQ(qortest::Shell("ffmpeg -v error -y -f lavfi -i testsrc=s=64x48:r=25:d=1 -f lavfi -i sine=d=1 -f lavfi "
                             "-i sine=f=200:d=1 -map 0 -map 1 -map 2 -c:v mjpeg -c:a pcm_s16le " +
                             qortest::Quote(avi) + " && echo ok"),
              "ok\n");
    std::snprintf(pi->pi_LinkFile, sizeof pi->pi_LinkFile, "%s", plat::os::ToWindowsPath(avi).c_str());
    pi->pi_LinkFlags = LF_PLAY;
    pi->pi_Length = 1000;  // shorter than the video: the video lengthens the project
    h.AnswerModal(IDOK);
    EXPECT_EQ(LoadProjectVideo(pi), 1);
    ASSERT_FALSE(h.Modals().empty());
    EXPECT_NE(h.Modals().back().text.find("Too many Streams!"), std::string::npos);
    // The first video stream's length as ffprobe reads it, in ms and in project samples.
    const double seconds =
        std::stod(qortest::Shell("ffprobe -v error -select_streams v:0 -show_entries stream=duration -of csv=p=0 " +
                                 qortest::Quote(avi)));
    const int32_t ms = GetAVIVideoLength(pi->pi_LinkFile);
    EXPECT_NEAR(ms, seconds * 1000.0, 1.0);
    EXPECT_EQ(pi->pi_Length, static_cast<int32_t>(static_cast<int64_t>(ms) * pi->pi_SampleRate / 1000));
    EXPECT_EQ(GetAVIVideoLength(plat::os::ToWindowsPath(dir.File("none.avi")).c_str()), -1);
}

TEST_F(VideoWindowTest, PlaybackRunsTheClockFromTheFileStartAndStopsIt) {
    std::snprintf(pi->pi_LinkFile, sizeof pi->pi_LinkFile, "%s", plat::os::ToWindowsPath(video).c_str());
    pi->pi_LinkFlags = LF_PLAY | LF_SYNC;
    ASSERT_EQ(LoadProjectVideo(pi), 1);
    pi->pi_LinkOffset = 44100;  // the file starts 1 s into the video
    pi->pi_LinkRatio = 1.0;
    pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = 0;
    if (pi->pi_Length < 88200) pi->pi_Length = 88200;
    Command(34618);
    ASSERT_NE(VideoWindowHandle(), nullptr);
    auto keep = VideoClock::tick;
    VideoClock::tick = FakeTick;
    g_fakeTick = 5000;
    // The audio's position reports come once a block: a long block keeps the audio
    // follower out of the 400 ms the picture is checked in (the clock alone runs it).
    GetEngineSettings().StudioBuffer = 16384;
    // The project plays: the video seeks to the media time of the range start and runs.
    ASSERT_NE(PreLoadPlay(pi, 1.0, 0), nullptr);
    ASSERT_EQ(StartPlay(pi, 0), 1);
    EXPECT_DOUBLE_EQ(VideoWindowClock().vc_Clock, 1001.0);  // the seek goes 1 ms past it
    EXPECT_TRUE(VideoTimerRunning());
    // 400 ms later the timer shows the picture of 1.401 s (frame 35).
    g_fakeTick += 400;
    h.Advance(100);
    h.Paint();
    const plat::gfx::Surface s = h.Snapshot(VideoWindowHandle(), true);
    RECT c{};
    GetClientRect(VideoWindowHandle(), &c);
    const plat::gfx::COLORREF px = s.GetColor(c.right / 2, c.bottom / 2);
    EXPECT_NEAR(plat::gfx::GetRValue(px), (35 * 40) % 256, 6);
    EXPECT_NEAR(plat::gfx::GetGValue(px), (35 * 90) % 256, 6);
    EXPECT_NEAR(plat::gfx::GetBValue(px), (35 * 20 + 100) % 256, 6);
    // The audio at 1.2 s of media while the clock says 1.401: more than 150 ms off, it jumps.
    GetPlayServiceHooks().followVideoClock(pi, 1200);
    EXPECT_DOUBLE_EQ(VideoWindowClock().vc_Clock, 1200.0);
    StopPlay(0);
    EXPECT_FALSE(VideoTimerRunning());
    VideoClock::tick = keep;
}

TEST_F(VideoWindowTest, APageButtonOpensItsPageAfterwards) {
    h.AnswerModalWith([&](HWND dlg) {
        EXPECT_EQ(IsDlgButtonChecked(dlg, 3820), 1u);  // this page stays pushed
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(dlg, 3819)));  // a virtual project has a mixer setup
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(3821, BN_CLICKED), 0);
    });
    bool infoOpened = false;
    h.AnswerModalWith([&](HWND dlg) {
        infoOpened = GetWindowString(dlg) == "Project Info";
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    });
    Command(32972);
    h.Pump();
    EXPECT_TRUE(infoOpened);
}

TEST_F(VideoWindowTest, TheStandingVideoFollowsTheCursor) {
    std::snprintf(pi->pi_LinkFile, sizeof pi->pi_LinkFile, "%s", plat::os::ToWindowsPath(video).c_str());
    pi->pi_LinkFlags = LF_PLAY;
    ASSERT_EQ(LoadProjectVideo(pi), 1);
    if (pi->pi_Length < 88200) pi->pi_Length = 88200;
    Command(34618);
    HWND w = VideoWindowHandle();
    ASSERT_NE(w, nullptr);
    for (int frame : {12, 40}) {
        pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = frame * 1764;  // 1764 samples a picture
        UpdateRangeStatus(pi, 1, 0, 0);
        h.Paint();
        const plat::gfx::Surface s = h.Snapshot(w, true);
        RECT c{};
        GetClientRect(w, &c);
        const plat::gfx::COLORREF px = s.GetColor(c.right / 2, c.bottom / 2);
        EXPECT_NEAR(plat::gfx::GetRValue(px), (frame * 40) % 256, 6) << frame;
        EXPECT_NEAR(plat::gfx::GetGValue(px), (frame * 90) % 256, 6) << frame;
        EXPECT_NEAR(plat::gfx::GetBValue(px), (frame * 20 + 100) % 256, 6) << frame;
    }
}

TEST_F(VideoWindowTest, TheSpaceBarInTheWindowStartsAndStopsPlayback) {
    std::snprintf(pi->pi_LinkFile, sizeof pi->pi_LinkFile, "%s", plat::os::ToWindowsPath(video).c_str());
    pi->pi_LinkFlags = LF_PLAY;
    ASSERT_EQ(LoadProjectVideo(pi), 1);
    Command(34618);
    HWND w = VideoWindowHandle();
    ASSERT_NE(w, nullptr);
    SetFocus(w);
    h.Key(VK_SPACE);
    h.Advance(50);
    EXPECT_TRUE(PlaybackActive);
    EXPECT_TRUE(VideoTimerRunning());
    h.Key(VK_SPACE);
    h.Advance(50);
    EXPECT_FALSE(PlaybackActive);
    EXPECT_FALSE(VideoTimerRunning());
}

TEST_F(VideoWindowTest, AVideoThePictureSourcesCannotReadPlaysWholeInTheWindow) {
    const std::string mp4 = dir.File("clip.mp4");
    ASSERT_EQ(qortest::Shell("ffmpeg -v error -y -f lavfi -i \"color=c=black:s=16x16:r=25:d=2,geq=r='mod(N*40\\,256)':"
                             "g='mod(N*90\\,256)':b='mod(N*20+100\\,256)',scale=320:240:flags=neighbor\" -c:v mpeg4 -q:v 2 " +
                             qortest::Quote(mp4) + " && echo ok"),
              "ok\n");
    auto keep = CDirectVideo::clock;
    CDirectVideo::clock = FakeTick;
    g_fakeTick = 1000;
    pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = 44100;  // 1 s: frame 25
    if (pi->pi_Length < 88200) pi->pi_Length = 88200;
    h.AnswerModalWith([&](HWND dlg) {
        SetDlgItemText(dlg, 123, plat::os::ToWindowsPath(mp4).c_str());
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
    });
    Command(32972);
    EXPECT_FALSE(pi->pi_LinkFlags & LF_STREAMS);
    EXPECT_TRUE(pi->pi_LinkFlags & LF_DIRECTSHOW);
    HWND w = VideoWindowHandle();
    ASSERT_NE(w, nullptr);
    EXPECT_NE(GetWindowString(w).find("[DirectShow]"), std::string::npos) << GetWindowString(w);
    auto centreIs = [&](int frame) {
        h.Paint();
        const plat::gfx::Surface s = h.Snapshot(w, true);
        RECT c{};
        GetClientRect(w, &c);
        const plat::gfx::COLORREF px = s.GetColor(c.right / 2, c.bottom / 2);
        EXPECT_NEAR(plat::gfx::GetRValue(px), (frame * 40) % 256, 8) << frame;
        EXPECT_NEAR(plat::gfx::GetGValue(px), (frame * 90) % 256, 8) << frame;
        EXPECT_NEAR(plat::gfx::GetBValue(px), (frame * 20 + 100) % 256, 8) << frame;
    };
    centreIs(25);
    // Playing: the player runs from the media time of the cursor.
    ASSERT_NE(PreLoadPlay(pi, 1.0, 0), nullptr);
    ASSERT_EQ(StartPlay(pi, 0), 1);
    g_fakeTick += 400;
    h.Advance(50);
    centreIs(35);
    StopPlay(0);
    // Its clock runs at the playback speed times the correction factor.
    CDirectVideo* player = ProjectVideo(pi)->pv_Player;
    ASSERT_NE(player, nullptr);
    pi->pi_LinkRatio = 0.5;
    const struct {
        double speed, rate;
    } rates[] = {{1.0, 0.5}, {2.0, 1.0}, {1.5, 0.75}};
    for (const auto& r : rates) {
        GetPlayServiceHooks().setVideoRate(pi, r.speed);
        EXPECT_DOUBLE_EQ(player->Rate(), r.rate) << r.speed;
    }
    GetPlayServiceHooks().setVideoRate(pi, 1.0);
    player->Seek(0);
    player->PlayVideo();
    g_fakeTick += 400;
    EXPECT_EQ(player->GetPosition(), 200);
    player->PauseVideo();
    CDirectVideo::clock = keep;
}

TEST(VideoClockTest, FollowsTheAudioByAtMostTwoMillisecondsOrJumps) {
    struct Case {
        double ahead;
        double after;  // clock - audio after one call
        bool jump;
    } cases[] = {{100, 99, false}, {120, 118, false}, {151, 0, true}, {-100, -99, false}, {-120, -118, false},
                 {50, 50, false}};
    for (const Case& c : cases) {
        VideoClock k;
        k.vc_Clock = 1000 + c.ahead;
        bool jump = false;
        k.Follow(1000, &jump);
        EXPECT_EQ(jump, c.jump) << c.ahead;
        EXPECT_DOUBLE_EQ(k.vc_Clock - 1000, c.after) << c.ahead;
    }
    EXPECT_EQ(VideoClock::PeriodFor(0), 100);
    EXPECT_EQ(VideoClock::PeriodFor(25), 40);
    // One position twice is drawn once: a step that lands on the same sample gives -1.
    auto keep = VideoClock::tick;
    VideoClock::tick = FakeTick;
    VideoClock k;
    g_fakeTick = 1000;
    k.Start(25);
    k.SetPosition(0);
    g_fakeTick += 40;
    EXPECT_EQ(k.Step(44100, 0, 1.0), 1764);
    EXPECT_EQ(k.Step(44100, 0, 1.0), -1);
    g_fakeTick += 40;
    EXPECT_EQ(k.Step(44100, 0, 1.0), 3528);
    // "prioritize Video Play": the frame counter follows a clock 5 frames ahead by one
    // frame a step, and a tick is dropped while drawing takes longer than a frame.
    VideoClock p;
    p.Start(25);
    p.SetPosition(0);
    g_fakeTick += 200;
    EXPECT_EQ(p.Step(44100, 0, 1.0, true), 1764);  // frame 1 of the wanted 5
    EXPECT_EQ(p.vc_NextFrame, 2);
    EXPECT_EQ(p.vc_LastDrawnFrame, 1);
    p.DrawTook(10);
    p.DrawTook(10);
    EXPECT_FALSE(p.DropTick());  // 10 ms a drawing: 0.25 frame
    p.DrawTook(60);
    p.DrawTook(60);
    EXPECT_TRUE(p.DropTick());  // 60 ms: 1.5 frames
    EXPECT_EQ(p.vc_NextFrame, 3);
    EXPECT_EQ(p.Step(44100, 0, 1.0, true), 3 * 1764);  // within two frames of the clock: as counted
    VideoClock::tick = keep;
}

TEST(MediaLinkTime, FileStartCorrectionAndRangeEnd) {
    ProjektInfo pi{};
    pi.pi_SampleRate = 44100;
    pi.pi_Length = 441000;
    pi.pi_LinkRatio = 1.0;
    pi.pi_LinkOffset = 44100;
    EXPECT_DOUBLE_EQ(MediaLinkTimeMs(&pi), 1000.0);  // the seek then goes to 1001 ms
    pi.pi_RangeInfo.ri_Left = pi.pi_RangeInfo.ri_Right = 441000;  // at the end: from the file start
    EXPECT_DOUBLE_EQ(MediaLinkTimeMs(&pi), 1000.0);
    pi.pi_LinkOffset = 0;
    pi.pi_LinkRatio = 0.5;
    pi.pi_RangeInfo.ri_Left = pi.pi_RangeInfo.ri_Right = 88200;  // 2 s of project: 1 s of media
    EXPECT_DOUBLE_EQ(MediaLinkTimeMs(&pi), 1000.0);
}

TEST(MediaLinkCopy, IntoAndOutOfAProject) {
    ProjektInfo pi{};
    std::snprintf(pi.pi_LinkFile, sizeof pi.pi_LinkFile, "C:\\clip.mpg");
    pi.pi_LinkFlags = 0x105;
    pi.pi_LinkOffset = 7;
    pi.pi_LinkRatio = 0.5;
    CopyMediaLinkFromProject(&pi);
    ProjektInfo other{};
    CopyMediaLinkToProject(&other);
    EXPECT_STREQ(other.pi_LinkFile, "C:\\clip.mpg");
    EXPECT_EQ(other.pi_LinkFlags, 0x101u);
    EXPECT_EQ(other.pi_LinkOffset, 7);
    EXPECT_DOUBLE_EQ(other.pi_LinkRatio, 0.5);
    EXPECT_EQ(other.pi_CdWord, 8);
}

}  // namespace

namespace {

// The Video Monitor's context menu ticks the size entry that matches its client area;
// its bottom edge dragged above the caption leaves one pixel row of client area.
TEST_F(VideoWindowTest, TheMenuTicksTheCurrentSizeAndTheWindowKeepsAClientRow) {
    std::snprintf(pi->pi_LinkFile, sizeof pi->pi_LinkFile, "%s", plat::os::ToWindowsPath(video).c_str());
    pi->pi_LinkFlags = LF_PLAY;
    ASSERT_EQ(LoadProjectVideo(pi), 1);
    ASSERT_EQ(ShowVideoWindow(pi, nullptr), 1);
    HWND w = VideoWindowHandle();
    ASSERT_NE(w, nullptr);
    HMENU menu = plat::res::LoadNamedMenuResource("POPUP_VIDEOWINDOW");
    ASSERT_NE(menu, nullptr);
    HMENU sizes = GetSubMenu(menu, 0);
    // The video is 320 x 240: each size command's client area ticks its own entry only.
    const struct {
        unsigned command;
        int width, height;
    } cases[] = {{33900, 640, 480}, {33897, 320, 240}, {33898, 160, 120}, {33899, 80, 60}};
    for (const auto& c : cases) {
        Command(c.command);
        RECT client{};
        GetClientRect(w, &client);
        ASSERT_EQ(client.right, c.width) << c.command;
        ASSERT_EQ(client.bottom, c.height) << c.command;
        SendMessage(w, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(sizes), 0);
        for (const auto& other : cases)
            EXPECT_EQ((GetMenuState(sizes, other.command, MF_BYCOMMAND) & MF_CHECKED) != 0, other.command == c.command)
                << "entry " << other.command << " after " << c.command;
    }
    // A client size no command gives ticks none.
    MoveWindow(w, 20, 20, 301, 203, true);
    SendMessage(w, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(sizes), 0);
    for (const auto& c : cases) EXPECT_EQ(GetMenuState(sizes, c.command, MF_BYCOMMAND) & MF_CHECKED, 0u) << c.command;
    DestroyMenu(menu);
    // The bottom edge dragged far above the caption.
    RECT r{};
    GetWindowRect(w, &r);
    const int x = (r.left + r.right) / 2;
    h.MouseDown(POINT{x, r.bottom - 1});
    h.MouseMove(POINT{x, r.top + 5});
    h.MouseUp(POINT{x, r.top - 100});
    RECT after{}, client{};
    GetWindowRect(w, &after);
    GetClientRect(w, &client);
    EXPECT_EQ(after.top, r.top);
    EXPECT_EQ(after.bottom - after.top, GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYFRAME) + 1);
    EXPECT_GE(client.bottom, 1);
}

// The main window's keys work in the Video Monitor: "W" (Load Audio file...) opens the
// file dialog; the space bar still goes to the project's view.
TEST_F(VideoWindowTest, TheMainWindowsKeysWorkInTheVideoMonitor) {
    std::snprintf(pi->pi_LinkFile, sizeof pi->pi_LinkFile, "%s", plat::os::ToWindowsPath(video).c_str());
    pi->pi_LinkFlags = LF_PLAY;
    ASSERT_EQ(LoadProjectVideo(pi), 1);
    Command(34618);
    HWND w = VideoWindowHandle();
    ASSERT_NE(w, nullptr);
    SetFocus(w);
    std::string caption;
    h.AnswerModalWith([&](HWND dlg) {
        char text[128] = "";
        GetWindowText(dlg, text, sizeof text);
        caption = text;
        SendMessage(dlg, WM_COMMAND, IDCANCEL, 0);
    });
    h.Key('W');
    h.Pump();
    EXPECT_EQ(caption, "Open Audio File...");
    EXPECT_NE(VideoWindowHandle(), nullptr);
    SetFocus(w);
    h.Key(VK_SPACE);
    h.Advance(50);
    EXPECT_TRUE(PlaybackActive);
    h.Key(VK_SPACE);
    h.Advance(50);
    EXPECT_FALSE(PlaybackActive);
}

// A placement stored on a larger screen (or dragged off this one) is fitted to the
// desktop: 20 pixels of the window stay visible on each axis, its size is kept, and
// one that fits stays where it was.
TEST_F(VideoWindowTest, AStoredPlacementOffTheDesktopIsBroughtBack) {
    std::snprintf(pi->pi_LinkFile, sizeof pi->pi_LinkFile, "%s", plat::os::ToWindowsPath(video).c_str());
    pi->pi_LinkFlags = LF_PLAY;
    ASSERT_EQ(LoadProjectVideo(pi), 1);
    const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    const struct {
        int left, top;
        int wantLeft, wantTop;
    } cases[] = {{sw + 500, sh + 400, sw - 20, sh - 20},  // beyond the right and bottom edges
                 {-1000, -50, 20 - 300, 0},                // beyond the left edge and above the top
                 {-100, 30, -100, 30},                     // partly off but visible: kept
                 {40, 50, 40, 50}};
    for (const auto& c : cases) {
        ProjectVideoState* v = ProjectVideo(pi);
        ASSERT_NE(v, nullptr);
        v->pv_Placement.normalLeft = c.left, v->pv_Placement.normalTop = c.top;
        v->pv_Placement.normalRight = c.left + 300, v->pv_Placement.normalBottom = c.top + 200;
        v->pv_PlacementStored = true;
        ASSERT_EQ(ShowVideoWindow(pi, nullptr), 1);
        RECT r{};
        GetWindowRect(VideoWindowHandle(), &r);
        EXPECT_EQ(r.left, c.wantLeft) << c.left << "," << c.top;
        EXPECT_EQ(r.top, c.wantTop) << c.left << "," << c.top;
        EXPECT_EQ(r.right - r.left, 300);
        EXPECT_EQ(r.bottom - r.top, 200);
        DestroyWindow(VideoWindowHandle());
    }
}

}  // namespace

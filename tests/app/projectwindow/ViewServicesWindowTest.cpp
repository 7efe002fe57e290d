// The view's services as the started program reaches them: the colours of the skin's
// colour file, the program's background tiled under a tiny track of an open project
// window, and File > Import Audio putting the chosen file at the cursor as an object.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "app/SongWindowFixture.h"
#include "app/shell/MainFrame.h"
#include "edit/markers/MarkerLists.h"
#include "engine/Startup.h"
#include "ui/custom/FreehandServices.h"
#include "engine/files/WaveFile.h"
#include "platform/gfx/DC.h"
#include "platform/gfx/Objects.h"
#include "platform/os/files/Path.h"
#include "platform/res/Resources.h"
#include "platform/win/backend/Harness.h"
#include "ui/skin/SkinBitmap.h"
#include "view/arrangement/ViewState.h"
#include "view/draw/DrawPrimitives.h"
#include "view/draw/TrackDraw.h"

namespace {

namespace pg = plat::gfx;
namespace pw = plat::win;

struct ViewServicesWindowTest : SongWindowFixture {
    void SetUp() override {
        SongWindowFixture::SetUp();
        h.Advance(1100);  // the splash window closes
    }
};

TEST_F(ViewServicesWindowTest, TheSkinsColourFileSetsTheDisplayColours) {
    const std::string folder = dir.Path() + "/skin/";
    std::filesystem::create_directories(folder);
    {
        std::ofstream ini(folder + "vip.ini", std::ios::binary);
        ini << "[Colors]\r\nGrid=1193046\r\nEnvelopes=0x00ABCDEF\r\nRulerTextColor=255\r\nTimeWindowBack=not a colour\r\n";
    }
    const std::string before = SkinBitmapsFolder();
    SetSkinBitmapsFolder(folder);
    SetDefaultColours();  // the built-in colours, then the skin's file over them
    const DisplayColours c = GetDisplayColours();
    SetSkinBitmapsFolder(before);
    SetDefaultColours();
    EXPECT_EQ(c.Grid, 1193046u);
    EXPECT_EQ(c.Envelopes, 0xABCDEFu);
    EXPECT_EQ(c.RulerTextColor, 255u);
    // Keys the file lacks or cannot read keep the built-in value.
    EXPECT_EQ(c.TimeWindowBack, GetDisplayColours().TimeWindowBack);
    EXPECT_EQ(c.ForeGround, GetDisplayColours().ForeGround);
}

TEST_F(ViewServicesWindowTest, ATinyTrackShowsTheProgramsBackgroundTiledFromTheWindowsOrigin) {
    OpenSong();
    pg::HBITMAP tile = plat::res::LoadResBitmap(kBackgroundBitmap);
    ASSERT_TRUE(tile && !tile->surface.Empty());
    const int32_t tw = tile->surface.Width(), th = tile->surface.Height();
    pw::RECT client{};
    pw::GetClientRect(View(), &client);
    ASSERT_GT(client.right, tw + 20);
    pg::Bitmap bm{client.right, client.bottom};
    bm.surface.Fill(pg::RGB(1, 2, 3));
    pg::DC dc;
    dc.SelectObject(&bm);
    // A display two pixels tall that crosses a tile's edge.
    SampleInfo* track = HeadOf<SampleInfo>(&v->pi_TrackList);
    TrackDisplay d = track->si_Displays[0];
    d.td_Left = tw - 10, d.td_Top = th - 1, d.td_Width = 40, d.td_Height = 2;
    DrawTrackDisplay(v, track, &d, 0, 0x00FF00, 0x00FF00, 1.0f, &dc, false, nullptr);
    int32_t checked = 0;
    for (int32_t y = d.td_Top; y < d.td_Top + 2; ++y)
        for (int32_t x = d.td_Left; x < d.td_Left + d.td_Width; ++x, ++checked)
            ASSERT_EQ(bm.surface.GetColor(x, y), tile->surface.GetColor(x % tw, y % th)) << x << "," << y;
    EXPECT_EQ(checked, 80);
    // Outside the display nothing was painted.
    EXPECT_EQ(bm.surface.GetColor(d.td_Left - 1, d.td_Top), pg::RGB(1, 2, 3));
    EXPECT_EQ(bm.surface.GetColor(d.td_Left, d.td_Top + 2), pg::RGB(1, 2, 3));
}

TEST_F(ViewServicesWindowTest, ImportAudioPutsTheChosenFileAtTheCursorAsAnObject) {
    OpenSong();
    const std::string wav = dir.Path() + "/import.wav";
    qortest::Shell("sox -r 44100 -c 1 -b 16 -n '" + wav + "' synth 20000s sine 330 vol 0.5 2>&1");
    const std::string raw = dir.Path() + "/import.raw";
    qortest::Shell("sox '" + wav + "' -t raw -e signed -b 16 '" + raw + "' 2>&1");
    std::vector<int16_t> expected(20000);
    {
        std::ifstream f(raw, std::ios::binary);
        ASSERT_TRUE(f.read(reinterpret_cast<char*>(expected.data()), 40000));
    }
    SampleInfo* track = HeadOf<SampleInfo>(&v->pi_TrackList);
    int32_t before = 0;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o)) ++before;
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 12345;
    v->pi_RangeInfo.ri_StartChannel = v->pi_RangeInfo.ri_EndChannel = 0;
    h.AnswerFileDialog(plat::os::ToWindowsPath(wav));  // the dialog takes names as the user types them
    pw::SendMessage(GetMainFrame()->Handle(), pw::WM_COMMAND, 32803, 0);
    h.Pump();
    PlayListEntry* added = nullptr;
    int32_t after = 0;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o), ++after)
        if (o->ple_StartZeit == 12345) added = o;
    ASSERT_EQ(after, before + 1);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->ple_EndZeit - added->ple_StartZeit, 20000);
    ASSERT_NE(added->ple_Source, nullptr);
    SampleInfo* source = HeadOf<SampleInfo>(&added->ple_Source->pi_TrackList);
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(source->si_Size, 20000);
    std::vector<int16_t> got(20000);
    ASSERT_EQ(ReadPosition(source, got.data(), 40000, 0), 1);
    EXPECT_EQ(got, expected);
    // The imported wave project has no window of its own.
    EXPECT_EQ(added->ple_Source->pi_Window, nullptr);
}

TEST_F(ViewServicesWindowTest, TheFreehandEditorsRulerShowsTheProjectsMarkersAndSetsItsRange) {
    OpenSong();
    RangeRequest q;
    q.rr_Start = q.rr_End = 30000;
    q.rr_Name = "cue";
    ASSERT_NE(NewCursorEntry(v, q, 0), nullptr);
    FreehandServiceHooks& f = GetFreehandServiceHooks();
    ASSERT_TRUE(f.getRulerDescriptor && f.drawTimeRuler && f.rulerMouseDown && f.rulerMouseMove && f.rulerMouseUp);
    RulerDescriptor r;
    ASSERT_TRUE(f.getRulerDescriptor(v, &r));
    // The editor's own strip: 400 pixels for samples 0..100000, 24 pixels tall at y 5.
    r.xOrigin = 50, r.yOrigin = 5, r.width = 400, r.height = 24;
    r.visibleStart = 0, r.visibleEnd = 100000;
    pg::Bitmap bm{500, 40};
    bm.surface.Fill(pg::RGB(255, 255, 255));
    pg::DC dc;
    dc.SelectObject(&bm);
    f.drawTimeRuler(v, &r, &dc, 4097);
    const int32_t x = 50 + 30000 * 400 / 100000;  // the marker's pole
    for (int32_t y = 5; y < 29; ++y) ASSERT_EQ(bm.surface.GetColor(x, y), 0u) << y;
    int32_t black = 0;
    for (int32_t y = 5; y < 29; ++y) black += bm.surface.GetColor(x - 20, y) == 0;
    EXPECT_LT(black, 24);
    // Nothing outside the strip.
    for (int32_t xx = 0; xx < 500; ++xx) ASSERT_EQ(bm.surface.GetColor(xx, 2), pg::RGB(255, 255, 255)) << xx;
    // A press puts the cursor under the pointer; a drag makes the range from there.
    f.rulerMouseDown(&r, 50 + 100, 10, 0);
    EXPECT_EQ(v->pi_RangeInfo.ri_Left, 25000);
    EXPECT_EQ(v->pi_RangeInfo.ri_Right, 25000);
    f.rulerMouseMove(&r, 50 + 200, 10, 0);
    f.rulerMouseUp(&r, 50 + 200, 10, 0);
    EXPECT_EQ(v->pi_RangeInfo.ri_Left, 25000);
    EXPECT_EQ(v->pi_RangeInfo.ri_Right, 50000);
}

}  // namespace

// Waveform thumbnails: which level a strip is drawn from and how stereo is split
// (with the painter recorded), and a wave project opened from the File menu drawn
// into a dialog's control 728 by the program's own painter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "midi/editor/widgets/Thumbnails.h"
#include "platform/gfx/Objects.h"
#include "platform/os/files/Path.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/dialogs/DialogClass.h"
#include "platform/win/backend/Harness.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace thumbnail_test {

struct Painted {
    SampleInfo* channel;
    TrackDisplay display;
    pg::COLORREF colour, background;
    bool second;
};
std::vector<Painted> g_painted;

TEST(Thumbnails, TheLevelFollowsSamplesPerPixelAndStereoSplitsIntoHalves) {
    const ThumbnailServices saved = GetThumbnailServices();
    GetThumbnailServices().paintWaveform = [](ProjektInfo*, SampleInfo* c, const TrackDisplay& d, pg::HDC,
                                              pg::COLORREF colour, pg::COLORREF bg, float, bool second) {
        g_painted.push_back({c, d, colour, bg, second});
    };
    bool separate = false;
    static bool* s_separate = &separate;
    GetThumbnailServices().separateStereo = [](ProjektInfo*) { return *s_separate; };
    SampleInfo full{}, peaks{}, peaks2{};
    full.si_PeakSample = &peaks;
    peaks.si_PeakSample = &peaks2;
    ProjektInfo wave{};
    wave.pi_Kind = 1;
    struct Case {
        const char* what;
        int32_t width, start, end;
        pg::COLORREF colour;
        SampleInfo* level;
        int32_t levelStart, levelEnd;
        pg::COLORREF background;
    } cases[] = {
        {"128 a pixel: full resolution", 100, 0, 12800, 0x00FF00, &full, 0, 12800, 0},
        {"more than 128: the peak level", 100, 256, 12801 + 256, 0x00FF00, &peaks, 2, 102, kThumbnailNoColour},
        {"the peak level still above 128: the next one", 100, 0, 100 * 128 * 129, 0x00FF00, &peaks2, 0, 100 * 129 / 128,
         kThumbnailNoColour},
        {"a peak level with no colour is not drawn", 100, 0, 12801, kThumbnailNoColour, nullptr, 0, 0,
         kThumbnailNoColour},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_painted.clear();
        TrackDisplay d{};
        d.td_Width = c.width;
        d.td_Height = 40;
        d.td_VisibleStart = c.start;
        d.td_VisibleEnd = c.end;
        const ThumbnailDrawn got = DrawThumbnailWaveform(nullptr, &wave, &full, d, c.colour);
        EXPECT_EQ(got.level, c.level);
        EXPECT_EQ(got.background, c.background);
        if (!c.level) {
            EXPECT_TRUE(g_painted.empty());
            continue;
        }
        EXPECT_EQ(got.start, c.levelStart);
        EXPECT_EQ(got.end, c.levelEnd);
        ASSERT_EQ(g_painted.size(), 1u);
        EXPECT_EQ(g_painted[0].channel, c.level);
        EXPECT_EQ(g_painted[0].display.td_VisibleStart, c.levelStart);
        EXPECT_EQ(g_painted[0].background, c.background);
    }
    // An interleaved stereo channel of a wave project: two halves when the options
    // separate stereo and options bit 0 is clear, else one drawing over the display.
    full.si_Channels = 2;
    TrackDisplay d{};
    d.td_Top = 10;
    d.td_Width = 50;
    d.td_Height = 41;
    d.td_VisibleEnd = 100;
    for (int option = 0; option < 4; ++option) {
        separate = option & 1;
        const uint32_t options = option & 2 ? 1 : 0;
        g_painted.clear();
        DrawChannelWaveform(nullptr, &wave, &full, d, 0x123456, 0, options);
        if (separate && !options) {
            ASSERT_EQ(g_painted.size(), 2u);
            EXPECT_EQ(g_painted[0].display.td_Top, 10);
            EXPECT_EQ(g_painted[0].display.td_Height, 20);
            EXPECT_FALSE(g_painted[0].second);
            EXPECT_EQ(g_painted[1].display.td_Top, 30);
            EXPECT_TRUE(g_painted[1].second);
        } else {
            ASSERT_EQ(g_painted.size(), 1u) << option;
            EXPECT_EQ(g_painted[0].display.td_Height, 41);
            EXPECT_FALSE(g_painted[0].second);
        }
    }
    // A virtual project's channel is never split.
    wave.pi_Kind = 2;
    separate = true;
    g_painted.clear();
    DrawChannelWaveform(nullptr, &wave, &full, d, 0x123456, 0, 0);
    EXPECT_EQ(g_painted.size(), 1u);
    GetThumbnailServices() = saved;
}

struct ThumbnailAppTest : AppInstanceFixture {
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(AppInstanceFixture::SetUp());
        ASSERT_TRUE(InitInstance(options));
    }
    void TearDown() override {
        ThumbnailColours() = ThumbnailColourPair{};
        AppInstanceFixture::TearDown();
    }
};

// A dialog with a frame of 200 x 80 pixels as control 728 and nothing else.
class ThumbnailDialog : public pw::DialogWindow {
public:
    ThumbnailDialog() : pw::DialogWindow(Template()) {}
    static pw::DialogTemplate Template() {
        pw::DialogTemplate t;
        t.style = pw::WS_POPUP | pw::WS_VISIBLE;
        t.pixelUnits = true;
        t.cx = 260;
        t.cy = 160;
        t.caption = "Thumbnail";
        t.items.push_back(pw::MakeDialogItem("Static", kThumbnailControlId, "", 0, 20, 30, 200, 80));
        return t;
    }
};

struct ThumbnailCase {
    const char* what;
    int channels;
    bool tallerPicture;
};

class ThumbnailProjects : public ThumbnailAppTest, public ::testing::WithParamInterface<ThumbnailCase> {};

// A wave project opened from the File menu, drawn into control 728 by the program's own
// painter: one strip the control's height (an interleaved stereo track is one channel
// strip), the picture 3 pixels taller for stereo, the view's display records placed in
// the dialog afterwards.
TEST_P(ThumbnailProjects, AWaveProjectIsDrawnIntoControl728WithTheProgramsPainter) {
    const ThumbnailCase& k = GetParam();
    const std::string wav = dir.File("tone.wav");
    ASSERT_EQ(std::system(("sox -n -r 44100 -c " + std::to_string(k.channels) + " -b 16 '" + wav +
                           "' synth 0.5 sine 441 vol 0.9").c_str()),
              0);
    ProjektInfo* pi = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(wav));
    ASSERT_NE(pi, nullptr);
    ASSERT_EQ(pi->pi_Kind, 1);
    SampleInfo* channel = HeadOf<SampleInfo>(&pi->pi_TrackList);
    ASSERT_NE(channel, nullptr);
    // 100 samples a pixel: the full-resolution data.
    channel->si_Displays[0].td_VisibleStart = 0;
    channel->si_Displays[0].td_VisibleEnd = 19800;
    pi->pi_VisibleStartChannels[0] = 0;
    pi->pi_VisibleEndChannels[0] = 1;
    ThumbnailColours().background = pg::RGB(10, 20, 30);
    ThumbnailColours().waveform = pg::RGB(250, 200, 0);

    ThumbnailDialog dlg;
    ASSERT_TRUE(dlg.Create());
    h.Pump();
    EXPECT_EQ(DrawProjectThumbnail(nullptr, dlg.Handle()), 0);
    pw::HWND plain = pw::CreateWindowEx(0, "Static", "plain", pw::WS_POPUP, 0, 0, 50, 50, nullptr, 0);
    EXPECT_EQ(DrawProjectThumbnail(pi, plain), 0);  // no dialog
    pw::DestroyWindow(plain);
    const pg::COLORREF below = h.Pixel(dlg.Handle(), 60, 30 + 80 + 2);
    ASSERT_EQ(DrawProjectThumbnail(pi, dlg.Handle()), 1);
    const TrackDisplay& d = channel->si_Displays[0];
    EXPECT_EQ(d.td_Left, 20);
    EXPECT_EQ(d.td_Top, 30);
    EXPECT_EQ(d.td_Width, 200);
    EXPECT_EQ(d.td_Height, 80);
    EXPECT_EQ(pi->pi_TrackDisplays[3].td_Top, 30 + 80 + 10);
    EXPECT_EQ(pi->pi_TrackDisplays[3].td_Width, 194);
    // The strip: its background and the sine's waveform across its width.
    int wave = 0, background = 0, columnsWithWave = 0;
    const pg::Surface shown = h.Snapshot(dlg.Handle());
    for (int x = 21; x < 219; ++x) {
        bool any = false;
        for (int y = 30; y < 110; ++y) {
            const pg::COLORREF c = shown.GetColor(x, y);
            if (c == ThumbnailColours().waveform) ++wave, any = true;
            if (c == ThumbnailColours().background) ++background;
        }
        if (any) ++columnsWithWave;
    }
    EXPECT_GT(background, 0);
    EXPECT_GT(wave, 0);
    EXPECT_GT(columnsWithWave, 190) << wave;
    // Below the control only the taller picture reaches; beside it nothing is drawn.
    EXPECT_EQ(h.Pixel(dlg.Handle(), 60, 30 + 80 + 2) != below, k.tallerPicture);
    EXPECT_NE(h.Pixel(dlg.Handle(), 5, 150), ThumbnailColours().waveform);
    EXPECT_NE(h.Pixel(dlg.Handle(), 5, 150), ThumbnailColours().background);
    dlg.DestroyWindow();
}

INSTANTIATE_TEST_SUITE_P(Thumbnails, ThumbnailProjects,
                         ::testing::Values(ThumbnailCase{"mono", 1, false}, ThumbnailCase{"stereo", 2, true}),
                         [](const ::testing::TestParamInfo<ThumbnailCase>& i) { return std::string(i.param.what); });

}  // namespace thumbnail_test

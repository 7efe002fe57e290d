// The bar and beat overlay of the tempo wizard's view, read back as pixels: no
// grid dots or play triangle before playback, every tick green until bars are
// told apart (then bar starts red), and labels stacking one row per beat with a
// fifth beat before the next bar kept on the fourth row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/Progress.h"
#include "DSP/stretch/beat/BeatTestSupport.h"
#include "DSP/stretch/beat/BeatMarkers.h"
#include "DSP/stretch/beat/TempoWizardAnalysis.h"
#include "TestSupport.h"
#include "engine/Lists.h"
#include "engine/timeline/TrackDisplay.h"
#include "fxdialogs/tempowizard/WizardState.h"
#include "fxdialogs/tempowizard/WizardView.h"
#include "platform/gfx/DC.h"
#include "platform/gfx/Objects.h"
#include "platform/gfx/Surface.h"

namespace pg = plat::gfx;

namespace {

struct TempoWizardOverlay : ::testing::Test {
    qortest::ScratchDir dir;
    ProjektInfo* wave = nullptr;
    TrackDisplay d{};
    pg::Surface surface{480, 200, pg::RGB(255, 255, 255)};
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(beattest::StartEngine([](const std::string&) { return 1; }));
        wave = beattest::ClickTrack(dir, "o.wav", 8, 0.5);
        ASSERT_NE(wave, nullptr);
        WizardState& s = Wizard();
        ResetWizardRun();
        s.wave = wave;
        s.wizard = reinterpret_cast<CDlgBPMWizzard*>(wave);  // only tested for being open
        s.result.analysisStart = 0;
        d.td_Left = 20, d.td_Top = 40, d.td_Width = 441, d.td_Height = 120;
        d.td_VisibleStart = 0, d.td_VisibleEnd = 88200 * 2;
        // Bar, three beats, a fifth beat before the next bar, the next bar.
        TempoWizardShared& t = TempoWizard();
        t.playedPositions = {0, 22050, 44100, 66150, 77175, 88200};
        t.playedKinds = {3, 2, 2, 2, 2, 3};
        AddBeatKindMarker(wave, 22050, 2);
        AddBeatKindMarker(wave, 88200, 3);
    }
    void TearDown() override {
        Wizard().wave = nullptr;
        Wizard().wizard = nullptr;
        TempoWizard() = TempoWizardShared{};
        beattest::StopEngine();
    }
    void Draw() {
        surface = pg::Surface(480, 200, pg::RGB(255, 255, 255));
        pg::DC dc(&surface, pg::POINT{0, 0}, pg::Region(surface.Bounds()));
        DrawBeatOverlay(&dc, wave, d);
    }
    int Count(int x0, int y0, int x1, int y1, pg::COLORREF c) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += surface.GetColor(x, y) == c;
        return n;
    }
    int X(int32_t p) const { return SampleToPixel(&d, p); }
};

TEST_F(TempoWizardOverlay, NoDotsNorTriangleBeforePlaybackThenBoth) {
    const pg::COLORREF red = pg::RGB(255, 0, 0), green = pg::RGB(0, 255, 0), blue = pg::RGB(0, 0, 255);
    Wizard().currentPosition = -1;
    Draw();
    EXPECT_EQ(Count(0, 0, 480, d.td_Top, red) + Count(0, 0, 480, d.td_Top, green) + Count(0, 0, 480, d.td_Top, blue), 0);
    Wizard().currentPosition = 44100;
    Draw();
    EXPECT_GT(Count(X(22050) - 3, d.td_Top - 7, X(22050) + 3, d.td_Top - 1, green), 0);
    EXPECT_GT(Count(X(88200) - 3, d.td_Top - 7, X(88200) + 3, d.td_Top - 1, red), 0);
    EXPECT_GT(Count(X(44100) - 5, d.td_Top - 9, X(44100) + 5, d.td_Top - 1, blue), 0);
}

TEST_F(TempoWizardOverlay, BarStartsAreRedOnlyOnceBarsAreToldApart) {
    const pg::COLORREF red = pg::RGB(255, 0, 0), green = pg::RGB(0, 255, 0);
    const int mid = d.td_Top + d.td_Height - 20;
    SetBarsDistinguished(false);
    Draw();
    EXPECT_EQ(surface.GetColor(X(0), mid), green);
    EXPECT_EQ(surface.GetColor(X(88200), mid), green);
    EXPECT_EQ(Count(0, d.td_Top, 480, d.td_Top + d.td_Height, red), 0);
    SetBarsDistinguished(true);
    Draw();
    EXPECT_EQ(surface.GetColor(X(0), mid), red);
    EXPECT_EQ(surface.GetColor(X(88200), mid), red);
    EXPECT_EQ(surface.GetColor(X(44100), mid), green);
    // The bar starts are recorded for the grid.
    EXPECT_EQ(Wizard().gridPositions, (std::vector<int32_t>{0, 88200}));
}

TEST_F(TempoWizardOverlay, LabelsStackOneRowPerBeatAndAFifthBeatStaysOnTheFourth) {
    SetBarsDistinguished(false);
    Draw();
    pg::DC probe(&surface, pg::POINT{0, 0}, pg::Region(surface.Bounds()));
    probe.SelectObject(static_cast<pg::HFONT>(pg::GetStockObject(pg::DEFAULT_GUI_FONT)));
    const int h = probe.GetTextExtent("888:8").cy;
    const pg::COLORREF black = pg::RGB(0, 0, 0);
    // A label is text on black background: the black cell right of its tick.
    auto labelRow = [&](int32_t p) {
        for (int row = 0; row < 6; ++row) {
            const int y = d.td_Top + 2 + row * h + h / 2;
            if (surface.GetColor(X(p) + 3, y) == black) return row;
        }
        return -1;
    };
    EXPECT_EQ(labelRow(0), 0);
    EXPECT_EQ(labelRow(22050), 1);
    EXPECT_EQ(labelRow(44100), 2);
    EXPECT_EQ(labelRow(66150), 3);
    EXPECT_EQ(labelRow(77175), 3);
    EXPECT_EQ(labelRow(88200), 0);
}

}  // namespace

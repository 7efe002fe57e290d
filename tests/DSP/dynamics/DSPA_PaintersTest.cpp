// The engine's display painters: the level bar's frame, bar and teal ends, and
// the band-activity spans for each crossover count, mute mode and rest value.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "AudioEffects/core/AudioEffect.h"
#include "DSP/bridge/DSPA_Engine.h"
#include "DSP/dynamics/DSPA_EnginePainters.h"
#include "DSP/bridge/DSPA_EngineRecords.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/windows/Window.h"

using namespace plat::win;
using plat::gfx::RGB;

namespace {

struct Fill {
    float value;
    int32_t band, from, to;
};
std::vector<Fill> g_fills;
void Record(void*, float value, int32_t band, int32_t from, int32_t to, const int32_t*, uint32_t) {
    g_fills.push_back({value, band, from, to});
}

LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

class Painters : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASS wc;
        wc.lpfnWndProc = &Proc;
        wc.hbrBackground = plat::gfx::GetSysColorBrush(plat::gfx::COLOR_WINDOW);
        wc.lpszClassName = "PainterTest";
        RegisterClass(&wc);
        hwnd = CreateWindowEx(0, "PainterTest", "P", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, 0);
        harness.Paint();
        engine = NewDspEngine(kEngineMultiband, 1, 0);
        g_fills.clear();
        SetBandLevelPainter(Record);
    }
    void TearDown() override {
        SetBandLevelPainter(nullptr);
        DeleteDspEngine(engine);
        DestroyWindow(hwnd);
    }
    // Display from x 100 to 300, bottom 200; linear axis with g0 = 1 and FFT length 2.
    void Display(int32_t crossovers, float f1, float f2, float f3) {
        auto* r = engine->Block<int16_t>(kSlotGraphRect);
        r[0] = 100, r[1] = 300, r[2] = 200;
        int32_t* g = engine->Words(kSlotGraphSettings);
        g[0] = 1;
        g[1] = 44100;
        engine->Block<EngineRunState>(kSlotRunState)->fftLength = 2;
        auto* cw = engine->Block<ChannelWork>(kSlotCrossover);
        cw->crossoverCount = crossovers;
        cw->freq[0] = f1, cw->freq[1] = f2, cw->freq[2] = f3;
    }
    COLORREF At(int32_t x, int32_t y) {
        harness.Pump();
        return harness.Pixel(hwnd, x, y);
    }
    Harness harness;
    HWND hwnd = nullptr;
    DSPA_Engine* engine = nullptr;
};

class Params : public CAudioEffect {
public:
    Params() : CAudioEffect(0, 0) {
        AddParameter(7, "MuteFlag", 0, 1, 0, 0);
        AddParameter(12, "Band", 0, 4, 1, 0);
    }
    int32_t GetEffectId(uint32_t = 0) override { return 234; }
};

}  // namespace

TEST_F(Painters, LevelBarFrameBarAndTealEnd) {
    DSPA_BarPosition pos{200, 250, 0, 0, 0};  // width 10, height 100
    engine->DrawLevelBar(hwnd, &pos, 25.0f);   // v = 50: bar 50 above the zero line at 53
    EXPECT_EQ(At(195, 250 - 53 - 10), RGB(0, 128, 0));   // inside the bar, below the teal part
    EXPECT_EQ(At(195, 250 - 53 - 45), RGB(0, 128, 128)); // beyond 39 pixels: teal
    EXPECT_EQ(At(195, 250 - 53 + 10), RGB(160, 160, 160)); // below the zero line: grey face
    EXPECT_EQ(At(200, 240), RGB(255, 255, 255));         // white right edge
    EXPECT_EQ(At(189, 240), RGB(0, 0, 0));               // black left edge
    // A record whose x is 0 draws nothing.
    DSPA_BarPosition none{0, 250, 0, 0, 0};
    engine->DrawLevelBar(hwnd, &none, 25.0f);
}

TEST_F(Painters, NegativeBarIsTealBelowTheZeroLineWithTheDefaultHeight) {
    DSPA_BarPosition dflt{100, 250, 0, 0, 0};
    engine->DrawLevelBar(hwnd, &dflt, -25.0f);  // v = -50
    for (int y = 250 - 53 + 1; y < 250 - 53 + 50; y += 7) EXPECT_EQ(At(95, y), RGB(0, 128, 128)) << y;
    DSPA_BarPosition given{300, 250, 0, 10, 100};
    engine->DrawLevelBar(hwnd, &given, -25.0f);
    EXPECT_EQ(At(295, 250 - 53 + 20), RGB(0, 128, 0));    // within 41 pixels: green
    EXPECT_EQ(At(295, 250 - 53 + 45), RGB(0, 128, 128));  // beyond: teal
}

TEST_F(Painters, BandSpansByCrossoverCount) {
    // Linear axis: x = trunc(2 w (f 0.001 / 22050 / N g0)) with w 200, N 2, g0 1.
    const float f1 = 22050.0f * 250.0f, f2 = 22050.0f * 500.0f, f3 = 22050.0f * 750.0f;  // x = 50, 100, 150
    DSPA_BarPosition pos{0, 200, 0, 0, 0};
    Display(3, f1, f2, f3);
    for (int b = 1; b <= 4; ++b) engine->DrawBandActivity(hwnd, &pos, -3.0f, b, 0);
    ASSERT_EQ(g_fills.size(), 4u);
    EXPECT_EQ(g_fills[0].from, 100);
    EXPECT_EQ(g_fills[0].to, 149);
    EXPECT_EQ(g_fills[1].from, 150);
    EXPECT_EQ(g_fills[1].to, 199);
    EXPECT_EQ(g_fills[2].from, 200);
    EXPECT_EQ(g_fills[2].to, 249);
    EXPECT_EQ(g_fills[3].from, 250);
    EXPECT_EQ(g_fills[3].to, 300);
    EXPECT_EQ(At(99, 150), RGB(0, 128, 0));  // the outline of band 1

    g_fills.clear();
    Display(4, f1, f2, f3);  // band 1 over the whole width, bands 2 to 4 not drawn
    for (int b = 1; b <= 4; ++b) engine->DrawBandActivity(hwnd, &pos, 0.0f, b, 0);
    ASSERT_EQ(g_fills.size(), 1u);
    EXPECT_EQ(g_fills[0].from, 100);
    EXPECT_EQ(g_fills[0].to, 300);
    EXPECT_FLOAT_EQ(g_fills[0].value, 0.0001f);  // exactly 0 is drawn as 0.0001

    g_fills.clear();
    Display(1, f1, f2, f3);
    for (int b = 1; b <= 4; ++b) engine->DrawBandActivity(hwnd, &pos, 1.0f, b, 0);
    ASSERT_EQ(g_fills.size(), 2u);
    EXPECT_EQ(g_fills[1].band, 4);
    EXPECT_EQ(g_fills[1].from, 150);
}

TEST_F(Painters, MuteModeDrawsOtherBandsAtTheRestValue) {
    Params fx;
    fx.SetParameterValue(7, 1.0f, false, false);
    fx.SetParameterValue(12, 2.0f, false, false);
    engine->Link()->effect = &fx;
    Display(3, 22050.0f * 250.0f, 22050.0f * 500.0f, 22050.0f * 750.0f);
    DSPA_BarPosition pos{0, 200, 0, 0, 0};
    engine->DrawBandActivity(hwnd, &pos, -6.0f, 2, 0);
    engine->DrawBandActivity(hwnd, &pos, -6.0f, 3, 0);
    ASSERT_EQ(g_fills.size(), 2u);
    EXPECT_FLOAT_EQ(g_fills[0].value, -6.0f);
    EXPECT_FLOAT_EQ(g_fills[1].value, -90.0f);
    float stored;
    std::memcpy(&stored, &engine->State()[kStBandLastValue + 2], 4);
    EXPECT_FLOAT_EQ(stored, -6.0f);
    engine->Link()->effect = nullptr;
}

TEST_F(Painters, NothingWithoutDisplayOrWindow) {
    DSPA_BarPosition pos{0, 200, 0, 0, 0};
    engine->DrawBandActivity(hwnd, &pos, 1.0f, 1, 0);  // display left is 0
    engine->DrawBandActivity(nullptr, &pos, 1.0f, 1, 0);
    engine->DrawBandActivity(hwnd, nullptr, 1.0f, 1, 0);
    EXPECT_TRUE(g_fills.empty());
}

// Block peak measurement and the small window meters: zones, peak hold, bars and
// the remembered gain-bar slots.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/gfx/DC.h"
#include "platform/gfx/Surface.h"
#include "ui/widgets/PeakMeterDraw.h"

namespace {

struct Canvas {
    plat::gfx::Surface s{200, 200};
    plat::gfx::DC dc{&s, plat::gfx::POINT{0, 0}, plat::gfx::Region(s.Bounds())};
    uint32_t At(int x, int y) const { return dc.GetPixel(x, y) & 0xFFFFFF; }
};

constexpr uint32_t kGreen = 0x00FF00, kYellow = 0x00FFFF, kRed = 0x0000FF, kGrey = 0xA0A0A0;

}  // namespace

TEST(PeakMeterDrawTest, BlockPeaks) {
    const int16_t full[] = {3, -32768, 100};
    EXPECT_EQ(ui::MaxAbsSample16(full, 3), 32767);
    const int16_t zeros[] = {0, 0};
    EXPECT_EQ(ui::MaxAbsSample16(zeros, 2), 0);
    const float f[] = {0.25f, -0.5f};
    EXPECT_FLOAT_EQ(ui::MaxAbsFloat(f, 2), 0.5f);
    EXPECT_EQ(ui::MaxAbsFloat(f, 0), 0.0f);

    // 40 buffers: only the first 32 count.
    std::vector<std::vector<float>> bufs(40, std::vector<float>(4, 0.0f));
    bufs[35][1] = 32767.0f;
    bufs[3][2] = 3276.7f;
    std::vector<float*> ptrs;
    for (auto& b : bufs) ptrs.push_back(b.data());
    EXPECT_NEAR(ui::PeakDbOfBuffers(nullptr, 4, 0, 1.0f, 40, ptrs.data()), -20.0f, 1e-4);
    EXPECT_EQ(ui::PeakDbOfBuffers(nullptr, 4, 0, 1.0f, 0, nullptr), -100.0f);
    const float silent[] = {0.0f};
    EXPECT_EQ(ui::PeakDbOfBuffers(silent, 1, 0, 1.0f, 0, nullptr), -140.0f);
    const float loud[] = {65534.0f};
    EXPECT_EQ(ui::PeakDbOfBuffers(loud, 1, 0, 1.0f, 0, nullptr), 2.0f);
    EXPECT_EQ(ui::PeakDbOfBuffers(loud, 1, ui::kMeterClampZero, 1.0f, 0, nullptr), 0.0f);

    ui::MeterBox box{};
    box.right = 50;
    ui::SetMeterBoxLevel(&box, nullptr, 4, 0, 1.0f, 40, ptrs.data());
    EXPECT_NEAR(box.peakHold, -20.0f, 1e-4);
    box.right = 0;
    ui::SetMeterBoxLevel(&box, nullptr, 4, 0, 1.0f, 40, ptrs.data());
    EXPECT_EQ(box.peakHold, -100.0f);
}

TEST(PeakMeterDrawTest, PeakMeterZonesAndHold) {
    // A 10 x 100 meter whose right edge is x 111 and bottom edge row y 151; k counts
    // rows up from that edge (percent of the height).
    constexpr int kX = 105, kEdge = 151;
    struct Case {
        float level;
        int32_t flags;
        bool smallThreshold;
        uint32_t at95, at65, at5;
    } cases[] = {
        {-80.0f, 0, false, kGrey, kGrey, kGrey},                       // frame only
        {-30.0f, 0, false, kGrey, kGrey, kGreen},                      // 38 % green
        {1.0f, ui::kMeterClampZero, false, kRed, kYellow, kGreen},     // all three zones
        {-0.005f, ui::kMeterClampZero, true, kGrey, kYellow, kGreen},  // below the 0.01 threshold
    };
    for (const Case& c : cases) {
        Canvas cv;
        ui::MeterBox box{};
        box.right = 111;
        box.bottom = kEdge;
        ui::PaintPeakMeter(&cv.dc, &box, c.level, c.flags, c.smallThreshold);
        SCOPED_TRACE(c.level);
        EXPECT_EQ(cv.At(kX, kEdge - 95), c.at95);
        EXPECT_EQ(cv.At(kX, kEdge - 65), c.at65);
        EXPECT_EQ(cv.At(kX, kEdge - 5), c.at5);
        EXPECT_EQ(cv.At(kX, kEdge - 101), 0x000000u);  // shadow edge on top
        EXPECT_EQ(cv.At(100, kEdge - 50), 0x000000u);  // and on the left
        EXPECT_EQ(cv.At(111, kEdge - 50), 0xFFFFFFu);  // highlight edge on the right
        EXPECT_EQ(cv.At(kX, kEdge), 0xFFFFFFu);        // and at the bottom
        EXPECT_EQ(cv.At(kX, kEdge - 102), 0x000000u);  // outside: untouched
        EXPECT_EQ(box.peakHold, std::max(-100.0f, c.level));
    }
    // A held peak at -20 dB marks 4 rows ending at 48 % over a quiet signal.
    Canvas cv;
    ui::MeterBox box{};
    box.right = 111;
    box.bottom = kEdge;
    box.peakHold = -20.0f;
    ui::PaintPeakMeter(&cv.dc, &box, -80.0f, 0, false);
    EXPECT_EQ(cv.At(kX, kEdge - 48), kGreen);
    EXPECT_EQ(cv.At(kX, kEdge - 45), kGreen);
    EXPECT_EQ(cv.At(kX, kEdge - 44), kGrey);
    EXPECT_EQ(cv.At(kX, kEdge - 49), kGrey);
    EXPECT_EQ(box.peakHold, -20.0f);
}

TEST(PeakMeterDrawTest, BarsAndGainSlots) {
    Canvas cv;
    ui::MeterBox box{};
    box.right = 100;
    box.bottom = 150;
    ui::PaintMeterBar(&cv.dc, &box, 10.0f);  // m = 20: 20 rows above the zero line at 97
    EXPECT_EQ(cv.At(95, 97 - 20), 0x008000u);  // zero line at 150 - 53
    EXPECT_EQ(cv.At(95, 97 - 21), kGrey);
    EXPECT_EQ(cv.At(95, 97), kGrey);

    Canvas g;
    ui::PaintGainBar(&g.dc, &box, 22.0f, 20, 40);  // m = 44: overflow above 83 from the bottom
    EXPECT_EQ(g.At(30, 62), 0x808000u);
    EXPECT_EQ(g.At(30, 90), 0x008000u);
    EXPECT_EQ(g.At(19, 90), 0x000000u);

    // Storing needs a slot 1..4; others store nothing and return the slot.
    EXPECT_EQ(ui::DrawGainBar(nullptr, &box, 3.0f, 2, 5, 9, 0, ui::kMeterStoreOnly), 24);
    EXPECT_EQ(ui::DrawGainBar(nullptr, &box, 3.0f, 0, 5, 9, 0, ui::kMeterStoreOnly), 0);
    EXPECT_EQ(ui::DrawGainBar(nullptr, &box, 3.0f, 5, 5, 9, 0, ui::kMeterStoreOnly), 5);
    EXPECT_EQ(ui::DrawGainBar(nullptr, &box, 0.0f, 5, 5, 9, 0, ui::kMeterRedraw), 5);
}

TEST(PeakMeterDrawTest, MeasuringStoresTheProgramWideLevels) {
    const float two[] = {2.0f, -1.0f};
    ui::MeterBox off{};
    auto* wnd = reinterpret_cast<plat::win::HWND>(1);  // never drawn on: store only
    ui::UpdatePeakMeterFromFloats(wnd, &off, two, 2, ui::kMeterStoreOnly | ui::kMeterClampZero | ui::kMeterInput);
    EXPECT_EQ(ui::g_lastInputPeakDb.load(), 0.0f);
    ui::UpdatePeakMeterFromFloats(wnd, &off, two, 2, ui::kMeterStoreOnly);
    EXPECT_EQ(ui::g_lastOutputPeakDb.load(), 2.0f);
    const int16_t s[] = {-32768};
    ui::UpdatePeakMeterFromSamples(wnd, &off, s, 1, ui::kMeterStoreOnly | ui::kMeterInput);
    EXPECT_EQ(ui::g_lastInputPeakDb.load(), 0.0f);
    const int16_t z[] = {0};
    ui::UpdatePeakMeterFromSamples(wnd, &off, z, 1, ui::kMeterStoreOnly);
    EXPECT_TRUE(std::isinf(ui::g_lastOutputPeakDb.load()));
    EXPECT_NEAR(ui::UpdatePeakMeterFromValue(wnd, &off, 3276.7f, ui::kMeterStoreOnly), -20.0f, 1e-4);
    // No window: nothing measured.
    ui::g_lastOutputPeakDb = -100.0f;
    ui::UpdatePeakMeterFromFloats(nullptr, &off, two, 2, ui::kMeterStoreOnly);
    EXPECT_EQ(ui::g_lastOutputPeakDb.load(), -100.0f);
}

// The band graphs of the multiband editors: the set-up from a dialog, the level
// labels of both axes, the split-frequency conversions, the layered painters read
// pixel by pixel on fixture responses, the settings transfer of the enhancer and
// its ".ste" presets with missing keys and junk.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "AudioEffects/effects/DynamicsEffects.h"
#include "DSP/bridge/DSPA_AEC_Interface.h"
#include "DSP/bridge/DSPA_ParamBridge.h"
#include "DSP/dynamics/EnhancerRecords.h"
#include "TestSupport.h"
#include "fxdialogs/dynamics/BandGraph.h"
#include "fxdialogs/dynamics/MultibandDynamicsEditor.h"
#include "fxdialogs/dynamics/StereoEnhancerEditor.h"
#include "platform/gfx/DC.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/backend/Harness.h"
#include "ui/controls/BKDCLayer.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {

// The graph records of an enhancer graph at (30, 10) - (330, 162).
void Layout(EnhancerEditorRecords* r, int levelMode, int freqMode) {
    r->layout.left = 30, r->layout.top = 10, r->layout.right = 330, r->layout.bottom = 162;
    r->layout.levelGrid = 6;
    r->scale.levelMode = static_cast<int16_t>(levelMode);
    r->scale.freqMode = static_cast<int16_t>(freqMode);
    UpdateGraphScale(r, 10000.0f, 920000.0f);
}

std::vector<std::string> Labels(const EnhancerEditorRecords& r) {
    std::vector<std::string> out;
    const double step = static_cast<double>(r.layout.top - r.layout.bottom) / r.layout.levelGrid;
    for (int k = 0; k <= r.layout.levelGrid; ++k) {
        char t[32];
        LevelAxisLabel(YToLevel(&r, r.layout.top - k * step), t, sizeof t, nullptr);
        out.push_back(t);
    }
    return out;
}

// A memory context of w x h pixels.
struct Canvas {
    pg::HDC dc;
    pg::HBITMAP bitmap, old;
    Canvas(int w, int h) {
        dc = pg::CreateCompatibleDC(nullptr);
        bitmap = pg::CreateCompatibleBitmap(dc, w, h);
        old = dc->SelectObject(bitmap);
    }
    ~Canvas() {
        dc->SelectObject(old);
        pg::DeleteObject(bitmap);
        pg::DeleteDC(dc);
    }
};

// A band response: 920000 (-0.7 dB) over bins [from, to), 100 (-80 dB) elsewhere.
std::vector<float> Band(int from, int to) {
    std::vector<float> v(1025, 100.0f);
    for (int b = from; b < to; ++b) v[b] = 920000.0f;
    return v;
}

pg::COLORREF Over(pg::COLORREF top, pg::COLORREF under, int alpha) {
    const double a = alpha / 255.0;
    auto mix = [&](int t, int u) { return static_cast<int>(a * t + (1 - a) * u); };
    return pg::RGB(mix(pg::GetRValue(top), pg::GetRValue(under)), mix(pg::GetGValue(top), pg::GetGValue(under)),
                   mix(pg::GetBValue(top), pg::GetBValue(under)));
}

bool Near(pg::COLORREF a, pg::COLORREF b) {
    return std::abs(int(pg::GetRValue(a)) - int(pg::GetRValue(b))) <= 2 &&
           std::abs(int(pg::GetGValue(a)) - int(pg::GetGValue(b))) <= 2 &&
           std::abs(int(pg::GetBValue(a)) - int(pg::GetBValue(b))) <= 2;
}

// Whether any pixel of column x between rows top and bottom has the colour.
bool ColumnHas(pg::HDC dc, int x, int top, int bottom, pg::COLORREF c) {
    for (int y = top; y <= bottom; ++y)
        if (dc->GetPixel(x, y) == c) return true;
    return false;
}

struct BandGraphTest : ::testing::Test {
    pw::Harness h;
    pw::HWND host = nullptr;
    void SetUp() override {
        InstallDspBridges();
        host = pw::CreateWindowEx(0, "Static", "host", pw::WS_POPUP | pw::WS_VISIBLE, 0, 0, 400, 240, nullptr, 0);
        ASSERT_TRUE(host);
    }
    void TearDown() override {
        pg::SetBlendFunctionsAvailable(true);
        pw::DestroyWindow(host);
    }
};

}  // namespace

// Both level axes of the enhancer graph with its six divisions and spectrum range.
TEST_F(BandGraphTest, LevelLabelsOfBothAxes) {
    EnhancerEditorRecords r;
    Layout(&r, 2, 2);
    EXPECT_EQ(Labels(r), (std::vector<std::string>{"0.2", "-1.4", "-3.3", "-5.7", "-9.2", "-14", "-40"}));
    Layout(&r, 1, 2);
    EXPECT_EQ(Labels(r), (std::vector<std::string>{"0.6", "-6.2", "-12", "-19", "-26", "-33", "-40"}));
    // A label of exactly 0 is indented one pixel less; below -100 dB six more.
    int g = 0;
    char t[32];
    LevelAxisLabel(1e6, t, sizeof t, &g);
    EXPECT_STREQ(t, "0.0");
    EXPECT_EQ(g, 15);
    LevelAxisLabel(1.0, t, sizeof t, &g);
    EXPECT_EQ(g, 25);
}

// The set-up from a dialog whose graph control measures 220 x 111 dialog units;
// the pens are made once.
TEST_F(BandGraphTest, EnhancerSetupFromTheDialogAndPensOnce) {
    pw::DialogTemplate t;
    t.cx = 300, t.cy = 200;
    pw::DialogItem item;
    item.id = 4435;
    item.className = "Static";
    item.x = 10, item.y = 10, item.cx = 220, item.cy = 111;
    item.style = pw::WS_CHILD | pw::WS_VISIBLE;
    t.items.push_back(item);
    pw::HWND dlg = pw::CreateDialogIndirectParam(t, nullptr, nullptr, 0);
    ASSERT_TRUE(dlg);
    pg::RECT du{0, 0, 220, 111};
    pw::MapDialogRect(dlg, &du);
    EnhancerEditorRecords r;
    r.live.scalex = 1, r.live.scaley = 2;
    SetupEnhancerDisplay(&r, dlg);
    EXPECT_EQ(r.layout.left, 30);
    EXPECT_EQ(r.layout.top, 10);
    EXPECT_EQ(r.layout.right, du.right);
    EXPECT_EQ(r.layout.bottom, du.bottom - 18);
    EXPECT_EQ(r.scale.freqMode, 1);
    EXPECT_EQ(r.scale.levelMode, 2);
    EXPECT_EQ(r.scale.fftLength, 2048);
    EXPECT_EQ(r.live.freq1Min, 75);
    EXPECT_EQ(r.live.freq2Max, 19000);
    EXPECT_EQ(r.layout.freqGridLinear, 6);
    EXPECT_EQ(r.layout.fourthCount, 8);
    pg::HPEN grid = r.pens.pens[2], band = r.pens.pens[12];
    ASSERT_TRUE(grid && band);
    EXPECT_EQ(band->color, pg::RGB(255, 25, 25));
    // A second set-up with another colour keeps the pens of the first.
    r.layout.grid = pg::RGB(1, 2, 3);
    SetupEnhancerDisplay(&r, dlg);
    EXPECT_EQ(r.pens.pens[2], grid);
    EXPECT_EQ(grid->color, pg::RGB(66, 93, 138));
    FreeGraphResources(&r);
    EXPECT_EQ(r.pens.pens[2], nullptr);
    pw::DestroyWindow(dlg);
}

// The multiband set-up: scheme B at flag 4 makes the pens; a later set-up without
// the flag changes background and counts, not the pens.
TEST_F(BandGraphTest, MultibandSchemesKeepTheFirstPens) {
    pw::HWND graph = pw::CreateWindowEx(0, "Static", "", pw::WS_CHILD | pw::WS_VISIBLE, 20, 30, 300, 180, host, 507);
    ASSERT_TRUE(graph);
    EnhancerEditorRecords r;
    SetupMultibandGraph(&r, host, 4);
    EXPECT_EQ(r.layout.left, 20);
    EXPECT_EQ(r.layout.right, 300);
    EXPECT_EQ(r.layout.bottom, 162);
    EXPECT_EQ(r.layout.background, pg::RGB(21, 29, 50));
    EXPECT_EQ(r.layout.levelGrid, 9);
    pg::HPEN six = r.pens.pens[6];
    ASSERT_TRUE(six);
    EXPECT_EQ(six->color, pg::RGB(162, 218, 253));
    EXPECT_EQ(r.pens.pens[9], nullptr);
    SetupMultibandGraph(&r, host, 0);
    EXPECT_EQ(r.layout.background, pg::RGB(0, 0, 0));
    EXPECT_EQ(r.layout.levelGrid, 5);
    EXPECT_EQ(r.layout.left, 20);  // the placement in dialog coordinates
    EXPECT_EQ(r.layout.top, 30);
    EXPECT_EQ(r.pens.pens[6], six);
    EXPECT_EQ(six->color, pg::RGB(162, 218, 253));
    EXPECT_EQ(r.limits.maximum[2], 19000);
    FreeGraphResources(&r);
}

// 1000 Hz at x 221 on the logarithmic axis (N 2048, fs 44100, W 400); the
// conversions are each other's inverse; a frequency or rate of 0 is no log.
TEST_F(BandGraphTest, SplitFrequencyConversions) {
    EnhancerEditorRecords r;
    r.layout.left = 30, r.layout.right = 430, r.layout.top = 10, r.layout.bottom = 100;
    r.values.sampleRate = 44100;
    r.scale.freqMode = 2;
    UpdateGraphScale(&r, 10000.0f, 920000.0f);
    EXPECT_EQ(GraphFrequencyToPixel(&r, 1000.0, false), 221);
    for (double hz : {75.0, 400.0, 8000.0, 19000.0}) {
        EXPECT_NEAR(GraphPixelToFrequency(&r, GraphFrequencyToPixel(&r, hz, false), false), hz, hz * 0.02);
        EXPECT_NEAR(GraphPixelToFrequency(&r, GraphFrequencyToPixel(&r, hz, true), true), hz, 60.0);
    }
    EXPECT_EQ(GraphFrequencyToPixel(&r, 0.0, false), 0);
    r.values.sampleRate = 0;
    EXPECT_EQ(GraphFrequencyToPixel(&r, 1000.0, false), 0);
}

// A band curve whose bins lie more than a pixel apart is joined column by column.
TEST_F(BandGraphTest, SparseBinsAreJoinedColumnByColumn) {
    EnhancerEditorRecords r;
    Layout(&r, 1, 1);
    r.layout.right = 30 + 780;  // 780 pixels for 1024 bins on the logarithmic axis
    r.scale.freqMode = 2;
    UpdateGraphScale(&r, 10000.0f, 920000.0f);
    std::vector<float> v(1025, 500000.0f);
    static BandCurvePoint table[kBandCurvePoints];
    PlotBandCurve(&r, nullptr, v.data(), r.layout.left, r.layout.right, table, 1);
    int last = 0;
    for (int c = 0; c < kBandCurvePoints; ++c)
        if (table[c].y != 0) last = c;
    EXPECT_GT(last, 700);
    for (int c = 0; c <= last; ++c) EXPECT_NE(table[c].y, 0.0) << "column " << c;
}

// Across a gap that also steps in level, the columns advance evenly in x and the level
// rises by (y - y0) / (x - x0) per column, from the anchor column c0 on.
TEST_F(BandGraphTest, AGapThatStepsInLevelRisesByItsSlopeInX) {
    EnhancerEditorRecords r;
    Layout(&r, 1, 1);
    r.layout.right = 30 + 780;
    r.scale.freqMode = 2;
    UpdateGraphScale(&r, 10000.0f, 920000.0f);
    std::vector<float> v(1025, 800000.0f);
    for (int b = 0; b < 6; ++b) v[b] = 100000.0f;
    static BandCurvePoint t[kBandCurvePoints];
    PlotBandCurve(&r, nullptr, v.data(), r.layout.left, r.layout.right, t, 1);
    const double yLow = t[0].y, yHigh = t[kBandCurvePoints / 2].y;
    ASSERT_NE(yLow, yHigh);
    // The anchor: the last column at the low level; the gap's columns follow it with
    // one even step in x up to the column whose x is the next bin's.
    int c0 = 0;
    while (c0 + 1 < kBandCurvePoints && t[c0 + 1].y == yLow) ++c0;
    const double step = t[c0 + 1].x - t[c0].x;
    ASSERT_GT(step, 0.0);
    int c = c0 + 1;
    while (c + 1 < kBandCurvePoints && std::fabs(t[c + 1].x - t[c].x - step) < 1e-9) ++c;
    ASSERT_GT(c - c0, 1) << "no gap at the step";
    const double slope = (yHigh - yLow) / (t[c].x - t[c0].x);
    // The bins' x positions are not whole pixels: the level at the gap's end falls short
    // of the next bin's, as the slope in x gives it.
    ASSERT_GT(std::fabs((t[c].x - t[c0].x) - (c - c0)), 1e-3);
    for (int m = 1; m <= c - c0; ++m) EXPECT_NEAR(t[c0 + m].y, yLow + m * slope, 1e-9) << "column " << c0 + m;
}

// Multiband solo on band 3: band 3 green at alpha 120 with its outline, the others
// grey at alpha 65 without; without blending only the emphasised outline shows.
TEST_F(BandGraphTest, MultibandSoloPaintsEmphasisAndGrey) {
    EnhancerEditorRecords r;
    pw::HWND graph = pw::CreateWindowEx(0, "Static", "", pw::WS_CHILD | pw::WS_VISIBLE, 0, 0, 380, 200, host, 507);
    ASSERT_TRUE(graph);
    SetupMultibandGraph(&r, host, 4);
    r.scale.freqMode = 1, r.scale.levelMode = 1;
    const std::vector<float> b1 = Band(1, 200), b2 = Band(200, 400), b3 = Band(400, 700), b4 = Band(700, 1025);
    const float* bands[4] = {b1.data(), b2.data(), b3.data(), b4.data()};
    Canvas c(400, 240);
    PaintMultibandBands(&r, host, bands, 1, 3, c.dc);
    const pg::COLORREF back = r.layout.background;
    const int W = r.layout.right - r.layout.left;
    auto column = [&](int bin) { return r.layout.left + bin * W / 1024; };
    const int mid = (r.layout.top + r.layout.bottom) / 2 + 20;
    EXPECT_TRUE(Near(c.dc->GetPixel(column(550), mid), Over(pg::RGB(0, 147, 14), back, 120)))
        << std::hex << c.dc->GetPixel(column(550), mid);
    EXPECT_TRUE(Near(c.dc->GetPixel(column(100), mid), Over(pg::RGB(166, 166, 166), back, 65)))
        << std::hex << c.dc->GetPixel(column(100), mid);
    EXPECT_TRUE(ColumnHas(c.dc, column(550), r.layout.top, r.layout.bottom, pg::RGB(180, 221, 153)));
    EXPECT_FALSE(ColumnHas(c.dc, column(100), r.layout.top, r.layout.bottom, pg::RGB(169, 229, 253)));
    // Without blending: no fills, the soloed band's outline only.
    pg::SetBlendFunctionsAvailable(false);
    Canvas d(400, 240);
    PaintMultibandBands(&r, host, bands, 1, 3, d.dc);
    EXPECT_EQ(d.dc->GetPixel(column(550), mid), back);
    EXPECT_TRUE(ColumnHas(d.dc, column(550), r.layout.top, r.layout.bottom, pg::RGB(180, 221, 153)));
    EXPECT_FALSE(ColumnHas(d.dc, column(300), r.layout.top, r.layout.bottom, pg::RGB(238, 24, 24)));
    FreeGraphResources(&r);
}

// The multiband effect's solo word is read as a whole number: 0.7 is 0 (every band
// emphasised), 1.5 is 1 (band 3 alone), -1 is on as well.
TEST_F(BandGraphTest, TheMultibandSoloWordIsTruncated) {
    InstallDspBridges();
    auto fx = std::make_unique<CMultibandDynamics>();
    ASSERT_TRUE(fx->EnsureBridge());
    DSPA_Engine* e = dynamic_cast<DSPA_BridgeBase*>(fx->GetBridge())->GetEngine();
    ASSERT_NE(e, nullptr);
    pw::HWND graph = pw::CreateWindowEx(0, "Static", "", pw::WS_CHILD | pw::WS_VISIBLE, 0, 0, 380, 200, host, 507);
    ASSERT_TRUE(graph);
    const std::vector<float> b1 = Band(1, 200), b2 = Band(200, 400), b3 = Band(400, 700), b4 = Band(700, 1025);
    const float* bands[4] = {b1.data(), b2.data(), b3.data(), b4.data()};
    const pg::COLORREF grey = pg::RGB(166, 166, 166);
    struct Case {
        float muteFlag;
        bool band1Grey;
    };
    for (const Case& k : {Case{0.7f, false}, Case{1.5f, true}, Case{-1.0f, true}, Case{0.0f, false}}) {
        SetMultibandFilterParameter(e->Link(), "MuteFlag", k.muteFlag, false);
        SetMultibandFilterParameter(e->Link(), "Band", 3.0f, false);
        ASSERT_EQ(GetMultibandFilterParameter(e->Link(), "MuteFlag"), k.muteFlag);
        Canvas c(400, 240);
        DrawMultibandGraph(e, host, bands, 44100, c.dc);
        EnhancerEditorRecords* r = EnhancerRecordsOf(e, false);
        ASSERT_NE(r, nullptr);
        const int column = r->layout.left + 100 * (r->layout.right - r->layout.left) / 1024;
        const int mid = (r->layout.top + r->layout.bottom) / 2 + 20;
        EXPECT_EQ(Near(c.dc->GetPixel(column, mid), Over(grey, r->layout.background, 65)), k.band1Grey)
            << "MuteFlag " << k.muteFlag << ": " << std::hex << c.dc->GetPixel(column, mid);
    }
    pw::DestroyWindow(graph);
}

// The enhancer without blending shows all three outlines, the soloed band's red.
TEST_F(BandGraphTest, EnhancerOutlinesWithoutBlending) {
    EnhancerEditorRecords r;
    pw::HWND graph = pw::CreateWindowEx(0, "Static", "", pw::WS_CHILD | pw::WS_VISIBLE, 0, 0, 330, 180, host, 4435);
    ASSERT_TRUE(graph);
    r.live.scalex = 1, r.live.scaley = 1;
    SetupEnhancerDisplay(&r, host);
    const std::vector<float> bass = Band(1, 300), mid = Band(300, 700), high = Band(700, 1025);
    pg::SetBlendFunctionsAvailable(false);
    const int W = r.layout.right - r.layout.left;
    auto column = [&](int bin) { return r.layout.left + bin * W / 1024; };
    const pg::COLORREF red = pg::RGB(255, 25, 25), light = pg::RGB(169, 228, 255);
    for (int solo : {0, 1}) {
        r.live.mute = solo, r.live.mutechannel = solo ? 3 : 0;
        Canvas c(400, 240);
        PaintEnhancerBands(&r, host, bass.data(), mid.data(), high.data(), c.dc);
        EXPECT_TRUE(ColumnHas(c.dc, column(150), r.layout.top, r.layout.bottom, light)) << solo;
        EXPECT_TRUE(ColumnHas(c.dc, column(500), r.layout.top, r.layout.bottom, solo ? light : red)) << solo;
        EXPECT_TRUE(ColumnHas(c.dc, column(850), r.layout.top, r.layout.bottom, solo ? red : light)) << solo;
    }
    FreeGraphResources(&r);
}

// The settings transfer: a volume of -3.7 is stored as -3 in a setup while the
// live record keeps -3.7; storing setup C changes only C.
TEST_F(BandGraphTest, SettingsTransferAndSetups) {
    CMultibandEnhancer fx;
    ASSERT_TRUE(fx.EnsureBridge());
    auto* bridge = dynamic_cast<DSPA_BridgeBase*>(fx.GetBridge());
    ASSERT_NE(bridge, nullptr);
    DSPA_Engine* e = bridge->GetEngine();
    fx.SetParameterValue(8, -3.7f, false, false);
    fx.SetParameterValue(1, 523.9f, false, false);
    fx.SetParameterValue(13, 33.3f, false, false);
    fx.SetParameterValue(21, 2.5f, false, false);
    ASSERT_EQ(CaptureLiveEnhancerSettings(e), 1);
    EnhancerEditorRecords* r = EnhancerRecordsOf(e, false);
    ASSERT_NE(r, nullptr);
    EXPECT_FLOAT_EQ(r->live.volume, -3.7f);
    EXPECT_EQ(r->live.freq1, 523);
    EXPECT_FLOAT_EQ(r->live.stereo[1], 33.3f);
    EXPECT_FLOAT_EQ(r->live.gain[1], 2.5f);
    for (int i = 0; i < 3; ++i) StoreEnhancerSetup(e, i);
    EXPECT_EQ(r->setups[0].volume, -3);
    EXPECT_EQ(r->setups[0].freq1, 523);
    fx.SetParameterValue(13, 150.0f, false, false);
    StoreEnhancerSetup(e, 2);
    EXPECT_FLOAT_EQ(r->setups[2].stereo[1], 150.0f);
    EXPECT_FLOAT_EQ(r->setups[0].stereo[1], 33.3f);
    EXPECT_FLOAT_EQ(r->setups[1].stereo[1], 33.3f);
    // A record written back: the bridge clamps (freq 50000 to 20000).
    EnhancerSettingsRecord w = r->live;
    w.freq2 = 50000, w.pan[0] = 20.0f, w.gain[2] = -9.0f;
    ApplyEnhancerSettings(e, w);
    EXPECT_FLOAT_EQ(fx.GetParameterValue(2), 20000.0f);
    EXPECT_FLOAT_EQ(fx.GetParameterValue(15), 20.0f);
    EXPECT_FLOAT_EQ(fx.GetParameterValue(22), -6.0f);
}

// ".ste" files: only the section gives the table's defaults and keeps the gains;
// junk and out-of-range frequencies come back as defaults and clamps.
TEST_F(BandGraphTest, PresetFilesWithMissingKeysAndJunk) {
    qortest::ScratchDir dir;
    CMultibandEnhancer fx;
    ASSERT_TRUE(fx.EnsureBridge());
    DSPA_Engine* e = dynamic_cast<DSPA_BridgeBase*>(fx.GetBridge())->GetEngine();
    fx.SetParameterValue(20, 1.5f, false, false);
    auto write = [&](const std::string& name, const std::string& text) {
        const std::string p = dir.File(name);
        FILE* f = std::fopen(p.c_str(), "wb");
        std::fputs(text.c_str(), f);
        std::fclose(f);
        return p;
    };
    EXPECT_TRUE(ReadEnhancerPresetFile(e, write("bare.ste", "[StereoEnhancer]\r\n")));
    const std::vector<std::pair<int, float>> want = {{1, 500}, {2, 10000}, {3, 1}, {4, 1},  {5, 1},   {7, 1},
                                                     {8, 0},   {9, 1},     {10, 0}, {11, 1}, {12, 100}, {17, 100},
                                                     {20, 1.5f}};
    for (auto [id, v] : want) EXPECT_FLOAT_EQ(fx.GetParameterValue(id), v) << "id " << id;
    EXPECT_TRUE(ReadEnhancerPresetFile(
        e, write("junk.ste", "[StereoEnhancer]\r\nFreq_1=0\r\nFreq_2=50000\r\nStereo1=abc\r\nQuality=x9\r\nPan2=\x01\x02\r\n")));
    EXPECT_FLOAT_EQ(fx.GetParameterValue(1), 0.0f);
    EXPECT_FLOAT_EQ(fx.GetParameterValue(2), 20000.0f);
    EXPECT_FLOAT_EQ(fx.GetParameterValue(12), 0.0f);
    EXPECT_FLOAT_EQ(fx.GetParameterValue(3), 1.0f);  // "x9" reads 0, clamped to 1
    EXPECT_FALSE(ReadEnhancerPresetFile(e, dir.File("missing.ste")));
    // A round trip keeps everything but the slope and a fractional volume.
    fx.SetParameterValue(1, 640, false, false);
    fx.SetParameterValue(14, 177.5f, false, false);
    fx.SetParameterValue(8, 4.6f, false, false);
    ASSERT_TRUE(WriteEnhancerPresetFile(e, dir.File("trip.ste")));
    fx.SetParameterValue(1, 100, false, false);
    fx.SetParameterValue(14, 0, false, false);
    EXPECT_TRUE(ReadEnhancerPresetFile(e, dir.File("trip.ste")));
    EXPECT_FLOAT_EQ(fx.GetParameterValue(1), 640.0f);
    EXPECT_FLOAT_EQ(fx.GetParameterValue(14), 177.5f);
    EXPECT_FLOAT_EQ(fx.GetParameterValue(8), 4.0f);
}

// Without AlphaBlend the layer blend mixes every byte by the source's alpha as a
// fraction (a = 120 / 255), so a band's fill does not vanish.
TEST_F(BandGraphTest, FallbackBlendUsesTheAlphaFraction) {
    Canvas c(40, 20);
    c.dc->FillSolidRect(0, 0, 40, 20, pg::RGB(0, 0, 0));
    CBKDCLayer base(c.dc, pg::RECT{0, 0, 40, 20});
    c.dc->FillSolidRect(0, 0, 40, 20, pg::RGB(0, 147, 14));
    CBKDCLayer band(c.dc, pg::RECT{0, 0, 40, 20});
    band.alpha = 120;
    pg::SetBlendFunctionsAvailable(false);
    ASSERT_TRUE(base.BlendLayer(band));
    base.CopyToDC(c.dc, pg::RECT{0, 0, 40, 20});
    EXPECT_TRUE(Near(c.dc->GetPixel(10, 10), Over(pg::RGB(0, 147, 14), pg::RGB(0, 0, 0), 120)))
        << std::hex << c.dc->GetPixel(10, 10);
}

// The level labels stand where the axis places them: the indent g (19, one less for
// 0, three less at or above 0, six more below -100) left of the graph, on row
// y - 2 at the top, y - 8 at the bottom and y - 3 between, and "dB" under the last
// label with axis flags 4. The label strip left of the graph is compared pixel by
// pixel with the labels written at those places.
TEST_F(BandGraphTest, LevelLabelsStandBesideTheirGridRows) {
    struct Case {
        int levelMode, levelGrid;
        uint32_t flags;
    };
    for (const Case& c : {Case{1, 6, 1}, Case{2, 6, 1}, Case{1, 9, 4}, Case{2, 5, 0}}) {
        EnhancerEditorRecords r;
        Layout(&r, c.levelMode, 2);
        r.layout.levelGrid = c.levelGrid;
        Canvas drawn(400, 240), expected(400, 240);
        DrawLevelAxis(&r, drawn.dc, c.flags);
        const int n = c.levelGrid;
        const double step = static_cast<double>(r.layout.top - r.layout.bottom) / n;
        for (int k = 0; k <= n; ++k) {
            const double yk = r.layout.top - k * step;
            const double v = 20.0 * std::log10(YToLevel(&r, yk)) - 120.0;
            char t[32];
            if (v > -10.0) std::snprintf(t, sizeof t, "%#.1f", v);
            else std::snprintf(t, sizeof t, "%d", static_cast<int>(v));
            int g = v == 0.0 ? 18 : 19;
            if (v >= 0.0) g -= 3;
            if (v < -100.0) g += 6;
            const int y = static_cast<int>(yk);
            expected.dc->TextOut(r.layout.left - g - 1, k == 0 ? y - 2 : k == n ? y - 8 : y - 3, t);
            if ((c.flags & 4) && k == n)
                expected.dc->TextOut(r.layout.left - g + 2, static_cast<int>(r.layout.top - (n + 1) * step - 10), "dB");
        }
        int differing = 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < r.layout.left; ++x)
                if (drawn.dc->GetPixel(x, y) != expected.dc->GetPixel(x, y)) ++differing;
        EXPECT_EQ(differing, 0) << "level mode " << c.levelMode << ", " << n << " rows, flags " << c.flags;
    }
}

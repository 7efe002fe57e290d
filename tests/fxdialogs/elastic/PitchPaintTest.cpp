// The pitch-curve control's painting on a surface of its own: skin colours with
// their "NoAlpha" variants and out-of-range alphas, the alpha-aware fill in the
// opaque and semi-transparent modes, the background in waveform mode 2, entry
// labels that do not fit, and a narrow range that the paint takes out of the project.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "DSP/stretch/beat/BeatTestSupport.h"
#include "TestSupport.h"
#include "engine/Lists.h"
#include "engine/samples/PeakData.h"
#include "engine/projects/Projekt.h"
#include "engine/EngineSettings.h"
#include "fxdialogs/elastic/ElasticEditor.h"
#include "fxdialogs/elastic/PS_Freehand.h"
#include "platform/gfx/DC.h"
#include "platform/gfx/Region.h"
#include "platform/gfx/Surface.h"
#include "ui/custom/SurfaceIni.h"

namespace pg = plat::gfx;

namespace pitch_paint {

struct Paint {
    PS_Freehand c;
    ElasticEditor ed;
    PitchNode* entry = nullptr;
    PitchNode* curve = nullptr;
    pg::Surface s{400, 200, pg::RGB(0, 0, 0)};
    std::unique_ptr<pg::DC> dc;
    uint32_t savedFlags6 = GetEngineSettings().Flags6;
    Paint() {
        ed.control = &c;
        c.editor = &ed;
        c.clientRect = c.plotRect = RECT{0, 0, 400, 200};
        c.columns = 400;
        c.view[0] = 0, c.view[1] = -10, c.view[2] = 4000, c.view[3] = 10;
        PitchNode* g = c.tree.AddChildTail(c.tree.Root());
        g->generation = 0;
        entry = c.tree.AddChildTail(g);
        entry->displayCurve = 0, entry->entryFlags = kEfSelected;
        std::snprintf(entry->name, sizeof entry->name, "%s", "voice");
        curve = c.tree.AddChildTail(entry);
        curve->kind = kCurveEdit;
        PitchNode* seg = c.tree.AddChildTail(curve);
        c.tree.AppendPoint(seg, 1000, 0.0f, kPfFirst);
        c.tree.AppendPoint(seg, 3000, 0.0f, kPfLast);
        c.tree.RecomputeExtents(true);
        entry->extent.left = 1000, entry->extent.right = 3000;
        ed.currentGroup = 0;
        dc = std::make_unique<pg::DC>(&s, pg::POINT{0, 0}, pg::Region(s.Bounds()));
    }
    ~Paint() {
        GetEngineSettings().Flags6 = savedFlags6;
        SetSurfaceIniFile("");
    }
    void Opaque(bool on) {
        uint32_t& f = GetEngineSettings().Flags6;
        f = on ? (f | 0x20000000u) : (f & ~0x20000000u);
    }
};

}  // namespace pitch_paint

using pitch_paint::Paint;

TEST(PitchPaint, SkinColoursTakeTheNoAlphaKeyInOpaqueModeAndAnAlphaOutOfRangeIsZero) {
    qortest::ScratchDir dir;
    const std::string ini = dir.File("Surface.ini");
    std::FILE* f = std::fopen(ini.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("[AdvPitchShifter]\r\ncolSliceFrameSel=255,0,0,100\r\ncolSliceFrameSelNoAlpha=0,255,0,255\r\n"
               "colSliceFrame=255,0,0,300\r\ncolSliceFrameRect=300,0,0,255\r\n",
               f);
    std::fclose(f);
    struct Case {
        bool opaque;
        const char* key;
        uint32_t expected;
    } cases[] = {
        {true, "colSliceFrameSel", 0xFF00FF00u},   // the NoAlpha variant wins
        {false, "colSliceFrameSel", 0x640000FFu},  // the plain key in the semi-transparent mode
        {true, "colSliceFrame", 0x000000FFu},      // red with alpha 300: alpha 0
        {true, "colSliceFrameRect", 0xFF966464u},  // red 300: the default
    };
    for (const Case& k : cases) {
        Paint p;
        SetSurfaceIniFile(ini);
        p.Opaque(k.opaque);
        p.c.LoadSkinColors();
        EXPECT_EQ(p.c.Color(k.key), k.expected) << k.key << " opaque " << k.opaque;
    }
}

TEST(PitchPaint, TheAlphaFillIsSolidInOpaqueModeBlendedOtherwiseAndAbsentWithoutAlpha) {
    struct Case {
        bool opaque;
        uint32_t fill;
        pg::COLORREF expected;
    } cases[] = {
        {true, 0x640000FFu, pg::RGB(255, 0, 0)},     // opaque: the colour, alpha ignored
        {false, 0xFF0000FFu, pg::RGB(255, 0, 0)},    // alpha 255: solid
        {false, 0x800000FFu, pg::RGB(128, 0, 0)},    // blended half over black
        {false, 0x000000FFu, pg::RGB(0, 0, 0)},      // alpha 0: nothing
    };
    for (const Case& k : cases) {
        Paint p;
        p.Opaque(k.opaque);
        p.c.FillRectAlpha(p.dc.get(), RECT{10, 10, 60, 60}, k.fill, 0, false, 1);
        const pg::COLORREF got = p.s.GetColor(30, 30);
        EXPECT_NEAR(pg::GetRValue(got), pg::GetRValue(k.expected), 2) << std::hex << k.fill;
        EXPECT_EQ(pg::GetGValue(got), 0) << std::hex << k.fill;
    }
}

TEST(PitchPaint, WaveformModeTwoDrawsNoBackgroundPicture) {
    for (int mode : {0, 2}) {
        Paint p;
        auto picture = std::make_unique<CDIB>();
        picture->Create(8, 8, 24, 0);
        picture->FillRectColor(RECT{0, 0, 8, 8}, pg::RGB(0, 200, 0));
        p.c.backgroundImage = std::move(picture);
        p.c.backgroundColour = pg::RGB(0, 0, 90);
        p.c.SetWaveformMode(mode);
        p.c.DrawBackgroundLayer(p.dc.get());
        EXPECT_EQ(p.s.GetColor(200, 100), mode == 2 ? pg::RGB(0, 0, 90) : pg::RGB(0, 200, 0)) << mode;
    }
}

TEST(PitchPaint, AnEntryLabelWiderThanItsBandIsNotDrawn) {
    auto labelPixels = [](int32_t right) {
        Paint p;
        p.entry->extent.right = right;
        p.c.DrawEntryFrames(p.dc.get(), 0);
        // Text pixels inside the band (between its outline and the frame).
        int n = 0;
        for (int y = 62; y < 138; ++y)
            for (int x = 103; x < 297; ++x) {
                const pg::COLORREF c = p.s.GetColor(x, y);
                n += c != pg::RGB(0, 0, 0) && c != pg::RGB(255, 255, 255) ? 1 : 0;
            }
        return n;
    };
    EXPECT_GT(labelPixels(3000), 20);  // 200 pixels wide: "Object: voice" fits
    EXPECT_EQ(labelPixels(1200), 0);   // 20 pixels wide
}

// A range of 3 pixels is not drawn and leaves the project (its end on its start)
// unless the keep-narrow-range flag is set (then it is drawn); one of 50 pixels
// is drawn and kept.
TEST(PitchPaint, ANarrowRangeIsNotDrawnAndLeavesTheProjectUnlessKept) {
    Paint p;
    auto pi = std::make_unique<ProjektInfo>();
    p.ed.project = pi.get();
    p.Opaque(true);
    const struct {
        int32_t right;
        int32_t keep;
        int32_t rightAfter;
        int x;
        pg::COLORREF colour;
    } cases[] = {{2030, 0, 2000, 201, pg::RGB(0, 0, 0)},  // 3 pixels: removed
                 {2030, 1, 2030, 201, pg::RGB(0x5A, 0x5A, 0x5A)},  // 3 pixels, kept while scrolling: drawn
                 {2500, 0, 2500, 220, pg::RGB(0x5A, 0x5A, 0x5A)}};  // 50 pixels: drawn
    for (const auto& c : cases) {
        SCOPED_TRACE(c.right);
        pi->pi_RangeInfo.ri_Left = 2000;
        pi->pi_RangeInfo.ri_Right = c.right;
        p.c.keepNarrowRange = c.keep;
        p.c.DrawCursorAndRange(p.dc.get(), true);
        EXPECT_EQ(pi->pi_RangeInfo.ri_Left, 2000);
        EXPECT_EQ(pi->pi_RangeInfo.ri_Right, c.rightAfter);
        EXPECT_EQ(p.s.GetColor(c.x, 100), c.colour);
    }
}

// A waveform column over two seconds reads the peak data: the clicks after the
// column's first frames show with their full height, the silence between them
// (a column of 100 frames) draws only the zero line.
TEST(PitchPaint, AWideWaveColumnReadsThePeakDataOverItsWholeSpan) {
    qortest::ScratchDir dir;
    ASSERT_NO_FATAL_FAILURE(beattest::StartEngine([](const std::string&) { return 1; }));
    ProjektInfo* wave = beattest::ClickTrack(dir, "clicks.wav", 8, 0.5);
    ASSERT_NE(wave, nullptr);
    CalcAllPeaks(wave, 0, wave->pi_Length);
    SampleInfo* si = HeadOf<SampleInfo>(&wave->pi_TrackList);
    ASSERT_NE(si, nullptr);
    ASSERT_NE(si->si_PeakSample, nullptr);
    si->si_TrackFlags2 &= ~TF2_PEAKSPENDING;
    pg::Surface s{20, 200, pg::RGB(0, 0, 0)};
    pg::DC dc(&s, pg::POINT{0, 0}, pg::Region(s.Bounds()));
    pg::HPEN pen = pg::CreatePen(pg::PS_SOLID, 1, pg::RGB(255, 255, 255));
    pg::HPEN old = dc.SelectObject(pen);
    // From frame 1000 (after the first click) over two seconds: clicks of 0.5.
    PaintWaveColumn(&dc, si, 1000, 2 * 44100, 5, 100, 80);
    // From frame 2000 over 100 frames: silence.
    PaintWaveColumn(&dc, si, 2000, 100, 10, 100, 80);
    dc.SelectObject(old);
    pg::DeleteObject(pen);
    int top = -1, bottom = -1, quietRows = 0;
    for (int y = 0; y < 200; ++y) {
        if (s.GetColor(5, y) != pg::RGB(0, 0, 0)) {
            if (top < 0) top = y;
            bottom = y;
        }
        if (s.GetColor(10, y) != pg::RGB(0, 0, 0)) ++quietRows;
    }
    EXPECT_NEAR(top, 100 - 40, 2);
    EXPECT_NEAR(bottom, 100 + 40, 2);
    EXPECT_LE(quietRows, 2);
    DeleteProjekt(wave);
    beattest::StopEngine();
}

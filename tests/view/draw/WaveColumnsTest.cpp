// The waveform's columns filled in one pass after the reading draw the same
// pixels as columns filled one by one as they are computed: objects with fades
// and a crossfade at zooms from sparse samples to the top peak level, in the
// styles that reach the one-pass fill, in every raster mode; the columns' values
// read run by run are those read element by element, for every sample format and
// kind of peak data; and the rounding of the value mapping is std::lround's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>
#include <vector>

#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/samples/PeakData.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "engine/samples/VPointer.h"
#include "platform/gfx/DC.h"
#include "platform/gfx/Objects.h"
#include "storage/ProjectTestSupport.h"
#include "view/draw/ObjectDraw.h"
#include "view/draw/TrackDraw.h"
#include "view/arrangement/ViewState.h"
#include "view/draw/WaveDraw.h"

namespace {

namespace pg = plat::gfx;
using projtest::ProjectFileTest;

constexpr int kW = 400, kH = 120;

class WaveColumnsTest : public ProjectFileTest {
protected:
    int dummyView = 0;
    // Two faded objects of `src` from 1000 on, the second crossfading over the first's
    // end and reading the source from `secondFrom` up to `sourceEnd`.
    static std::pair<PlayListEntry*, PlayListEntry*> AddFadedPair(SampleInfo* track, ProjektInfo* src,
                                                                  int32_t firstEnd, int32_t secondStart,
                                                                  int32_t secondEnd, int32_t firstFrom,
                                                                  int32_t secondFrom, int32_t sourceEnd) {
        PlayListEntry* a = AddObject(track, src, 0, 1000, firstEnd, firstFrom, "first");
        PlayListEntry* b = AddObject(track, src, 0, secondStart, secondEnd, secondFrom, "second");
        a->ple_FadeIn = 30000, a->ple_FadeOut = 40000;
        b->ple_FadeIn = 20000, b->ple_FadeOut = 90000;
        b->ple_Flags |= OBJ_XFADE_ACTIVE;
        for (PlayListEntry* o : {a, b}) o->ple_Stretch = 1.0f, ple_Volume(o) = 65535;
        b->ple_SourceEnd = sourceEnd;
        return {a, b};
    }
    void TearDown() override {
        ResetDrawModeTable();
        WaveColumnsInOnePass() = true;
        WaveColumnsReadByRuns() = true;
        ProjectFileTest::TearDown();
    }
    // A one-track RAM wave project of noise-modulated sine values, peaks built.
    ProjektInfo* Noise(const char* name, int32_t length, int bits, bool stereo = false) {
        ProjektRequest r{};
        r.pr_Sample.sr_Length = length;
        r.pr_Sample.sr_Bits = bits;
        r.pr_Sample.sr_Flags = SF_RAM | (stereo ? SF_STEREO : 0);
        r.pr_Sample.sr_Tracks = 1;
        r.pr_Sample.sr_Kind = 1;
        r.pr_Sample.sr_Name = name;
        r.pr_Sample.sr_Folder = folder.c_str();
        r.pr_SampleRate = 44100;
        r.pr_VisibleTracks = 1;
        ProjektInfo* p = CreateProjekt(&r);
        if (!p) return nullptr;
        SampleInfo* t = HeadOf<SampleInfo>(&p->pi_TrackList);
        VPointer* vp = CreateSamplePointer(t, 0, VP_WRITE, "test", 1, 0);
        uint32_t seed = 5;
        const float scale = bits > 16 ? 1.0f / 32768 : bits <= 8 ? 1.0f / 256 : 1.0f;
        for (int32_t i = 0; i < (stereo ? 2 : 1) * length; ++i) {
            seed = seed * 1103515245u + 12345u;
            const double v = (0.2 + 0.7 * std::fabs(std::sin(i * 2e-4))) * 20000 * std::sin(i * 0.05) +
                             static_cast<double>((seed >> 16) & 4095) - 2048;
            WritePointerValue(vp, static_cast<float>(v) * scale);
        }
        DeleteVPointer(vp);
        CalcPeaks(t, 0, t->si_Size, 0, nullptr);
        CalcCoarsePeaks(t->si_PeakSample, 0, 0, 0);
        return p;
    }
};

// Two pictures of the same paint, one per fill path.
template <class Paint>
void ExpectSamePixelsBothWays(Paint paint, const char* what) {
    pg::Bitmap one{kW, kH}, each{kW, kH};
    for (int rop : {pg::R2_COPYPEN, pg::R2_XORPEN, pg::R2_NOT, pg::R2_MERGEPEN}) {
        for (bool onePass : {true, false}) {
            pg::Bitmap& bm = onePass ? one : each;
            bm.surface.Fill(pg::RGB(255, 255, 255));
            pg::DC dc;
            dc.SelectObject(&bm);
            dc.SetROP2(rop);
            WaveColumnsInOnePass() = onePass;
            paint(&dc);
        }
        ASSERT_TRUE(one.surface.SamePixels(each.surface)) << what << ", rop " << rop;
    }
}

TEST_F(WaveColumnsTest, OnePassColumnsDrawWhatColumnByColumnDraws) {
    for (int bits : {16, 32}) {
        ProjektInfo* src = Noise(bits == 16 ? "n16.RAP" : "n32.RAP", 400000, bits);
        ProjektInfo* v = NewVirtualProject(bits == 16 ? "c16.VIP" : "c32.VIP", 1, 800000);
        ASSERT_TRUE(src && v);
        v->pi_View = &dummyView;  // painted into the test's surfaces only
        SampleInfo* track = HeadOf<SampleInfo>(&v->pi_TrackList);
        const auto [a, b] = AddFadedPair(track, src, 300000, 280000, 700000, 0, 20000, 400000);
        const uint32_t styles[] = {DW_DRAW_SAMPLES | DW_BACKGROUND,
                                   DW_DRAW_SAMPLES | DW_BACKGROUND | DW_INTERLEAVED,
                                   DW_DRAW_SAMPLES | DW_BACKGROUND | DW_HALVE,
                                   DW_DRAW_SAMPLES | DW_NO_FADE_SCALING | DW_RED_BLUE};
        // From 0.3 samples a pixel (sparse) to the whole span at the second peak level.
        const int32_t spans[] = {120, kW, 7 * kW, 200 * kW, 800000};
        const int32_t starts[] = {299900, 290000, 270000, 150000, 0};
        for (uint32_t style : styles) {
            for (bool muted : {false, true}) {
                DrawModeTable()[DrawModeSlotOf(v)].flags1 = style;
                DrawModeTable()[DrawModeSlotOf(v)].flags2 = muted ? DW2_GREY_MUTED : 0;
                track->si_TrackFlags = muted ? (track->si_TrackFlags | 0x10) : (track->si_TrackFlags & ~0x10u);
                for (size_t z = 0; z < std::size(spans); ++z) {
                    TrackDisplay& d = track->si_Displays[0];
                    d.td_Left = 3, d.td_Top = 4, d.td_Width = kW - 10, d.td_Height = kH - 12;
                    d.td_VisibleStart = starts[z], d.td_VisibleEnd = starts[z] + spans[z];
                    d.td_TopValue = 32767, d.td_BottomValue = -32768;
                    ExpectSamePixelsBothWays(
                        [&](pg::HDC dc) {
                            DrawTrackDisplay(v, track, &d, 0, GetArrangementColours().sampleForeground,
                                             GetArrangementColours().arrangeTop, 1.0f, dc, false, nullptr);
                        },
                        "objects");
                    if (HasFatalFailure()) {
                        ADD_FAILURE() << "bits " << bits << " style " << style << " muted " << muted << " span "
                                      << spans[z];
                        return;
                    }
                }
            }
        }
        // The waveform drawn at all (not two blank pictures alike).
        DrawModeTable()[DrawModeSlotOf(v)].flags1 = DW_DRAW_SAMPLES | DW_BACKGROUND;
        DrawModeTable()[DrawModeSlotOf(v)].flags2 = 0;
        track->si_TrackFlags &= ~0x10u;
        pg::Bitmap bm{kW, kH};
        bm.surface.Fill(pg::RGB(255, 255, 255));
        pg::DC dc;
        dc.SelectObject(&bm);
        const pg::COLORREF wave = pg::RGB(1, 2, 250);
        a->ple_ColourWord = b->ple_ColourWord = wave;
        DrawTrackDisplay(v, track, &track->si_Displays[0], 0, wave, GetArrangementColours().arrangeTop, 1.0f, &dc, false,
                         nullptr);
        int waved = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) waved += bm.surface.GetColor(x, y) == wave;
        EXPECT_GT(waved, 1000) << bits;
    }
}

TEST_F(WaveColumnsTest, WaveProjectColumnsWithAndWithoutBackgroundColumns) {
    ProjektInfo* p = Noise("w.RAP", 300000, 16);
    ASSERT_NE(p, nullptr);
    SampleInfo* t = HeadOf<SampleInfo>(&p->pi_TrackList);
    for (uint32_t style : {DW_DRAW_SAMPLES, DW_DRAW_SAMPLES | DW_INTERLEAVED, DW_DRAW_SAMPLES | DW_HALVE}) {
        DrawModeTable()[DrawModeSlotOf(p)].flags1 = style;
        for (int32_t span : {150, kW, 9 * kW, 300000}) {
            for (pg::COLORREF bg : {kNoColour, pg::RGB(200, 210, 220)}) {
                TrackDisplay d{};
                d.td_Left = 2, d.td_Top = 1, d.td_Width = kW - 4, d.td_Height = kH - 2;
                d.td_VisibleStart = 1000, d.td_VisibleEnd = 1000 + span;
                d.td_TopValue = 30000, d.td_BottomValue = -25000;
                ExpectSamePixelsBothWays(
                    [&](pg::HDC dc) { PaintWaveform(p, t, d, dc, pg::RGB(0, 90, 0), bg, 1.0f, false, nullptr); },
                    "wave project");
                ASSERT_FALSE(HasFatalFailure()) << style << " " << span;
            }
        }
    }
}

// A whole arrangement painted at the whole span, 128 and 1 sample a pixel, with the
// object backgrounds and waveform columns written together and with each filled on
// its own: every pixel alike, in every raster mode and under a clip of two pieces.
TEST_F(WaveColumnsTest, ArrangementRepaintAtThreeZoomsIsTheSameEitherWay) {
    constexpr int kTracks = 4, kAW = 640, kAH = 4 * 70;
    ProjektInfo* src = Noise("a16.RAP", 600000, 16);
    ProjektInfo* v = NewVirtualProject("arr.VIP", kTracks, 2400000);
    ASSERT_TRUE(src && v);
    v->pi_View = &dummyView;
    int32_t ti = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t), ++ti) {
        // Four objects a track: the second crossfades over the first, the third is
        // coloured, the fourth selected; fades everywhere.
        PlayListEntry* o[4];
        for (int k = 0; k < 4; ++k) {
            const int32_t start = k * 600000 - (k == 1 ? 30000 : 0) + ti * 7000;
            o[k] = AddObject(t, src, 0, start, start + 560000, 1000 * k, "take");
            o[k]->ple_Stretch = 1.0f, ple_Volume(o[k]) = 65535;
            o[k]->ple_FadeIn = 4000 + 1000 * k, o[k]->ple_FadeOut = 9000;
        }
        o[1]->ple_Flags |= OBJ_XFADE_ACTIVE;
        o[2]->ple_Colour = pg::RGB(90, 140, 60 + 40 * ti);
        o[3]->ple_Flags |= OBJ_SELECTED;
        TrackDisplay& d = t->si_Displays[0];
        d.td_Left = 0, d.td_Top = ti * (kAH / kTracks), d.td_Width = kAW, d.td_Height = kAH / kTracks - 2;
        d.td_TopValue = 32767, d.td_BottomValue = -32768;
    }
    v->pi_VisibleStartChannels[0] = 0, v->pi_VisibleEndChannels[0] = kTracks;
    const int32_t spans[] = {2400000, 128 * kAW, kAW};
    const int32_t starts[] = {0, 560000, 599700};  // the 1-pixel zoom across the crossfade
    const uint32_t modes[] = {DW_DRAW_SAMPLES | DW_BACKGROUND | DW_OBJECT_NAME,
                              DW_DRAW_SAMPLES | DW_BACKGROUND | DW_INTERLEAVED | DW_HALVE,
                              DW_DRAW_SAMPLES | DW_BACKGROUND | DW_HIGHLIGHT_XFADES};
    pg::Bitmap one{kAW, kAH}, each{kAW, kAH};
    int64_t waved = 0;
    for (uint32_t mode : modes)
        for (size_t z = 0; z < std::size(spans); ++z) {
            DrawModeTable()[DrawModeSlotOf(v)].flags1 = mode;
            for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t))
                t->si_Displays[0].td_VisibleStart = starts[z], t->si_Displays[0].td_VisibleEnd = starts[z] + spans[z];
            for (int rop : {pg::R2_COPYPEN, pg::R2_XORPEN})
                for (bool clipped : {false, true}) {
                    for (bool onePass : {true, false}) {
                        pg::Bitmap& bm = onePass ? one : each;
                        bm.surface.Fill(pg::RGB(255, 255, 255));
                        pg::DC dc;
                        dc.SelectObject(&bm);
                        dc.SetROP2(rop);
                        if (clipped) {
                            pg::Region a(pg::RECT{5, 3, 300, 200}), b(pg::RECT{320, 40, 630, 270});
                            a.Union(b);
                            dc.SelectClipRgn(&a);
                        }
                        WaveColumnsInOnePass() = onePass;
                        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t))
                            DrawTrackDisplay(v, t, &t->si_Displays[0], 0, GetArrangementColours().sampleForeground,
                                             GetArrangementColours().arrangeTop, 1.0f, &dc, false, nullptr);
                        if (onePass)
                            for (int y = 0; y < kAH; ++y)
                                for (int x = 0; x < kAW; ++x)
                                    waved += bm.surface.GetColor(x, y) == GetArrangementColours().sampleForeground;
                    }
                    ASSERT_TRUE(one.surface.SamePixels(each.surface))
                        << "mode " << mode << " span " << spans[z] << " rop " << rop << " clipped " << clipped;
                }
        }
    EXPECT_GT(waved, 100000);  // waveforms drawn, not blank pictures alike
}

// The columns' values read a run at a time from the sample's pages are the ones
// read value by value: 8-, 16- and 24-bit and float samples, mono and stereo (both
// channels and each one), pair and single-value peaks, at zooms from sparse samples
// to the top peak level, on their own and as faded objects; the same pixels and the
// same last column's scan.
TEST_F(WaveColumnsTest, ColumnsReadRunByRunAreTheColumnsReadValueByValue) {
    constexpr int32_t kFrames = 330000;
    int64_t waved = 0;
    int made = 0;
    for (bool single : {false, true}) {
        GetEngineSettings().DisableAsymmetricWaveform = single;
        for (int bits : {8, 16, 24, 32})
            for (bool stereo : {false, true}) {
                char wname[32], vname[32];
                std::snprintf(wname, sizeof wname, "f%d.RAP", made);
                std::snprintf(vname, sizeof vname, "f%d.VIP", made++);
                ProjektInfo* src = Noise(wname, kFrames, bits, stereo);
                ProjektInfo* v = NewVirtualProject(vname, 1, 800000);
                ASSERT_TRUE(src && v) << bits;
                SampleInfo* wave = HeadOf<SampleInfo>(&src->pi_TrackList);
                ASSERT_EQ(IsPairPeakData(wave->si_PeakSample), !single) << bits;
                v->pi_View = &dummyView;
                SampleInfo* track = HeadOf<SampleInfo>(&v->pi_TrackList);
                AddFadedPair(track, src, 280000, 250000, 600000, 500, 9000, kFrames);
                for (uint32_t mode : {DW_DRAW_SAMPLES | DW_BACKGROUND, DW_DRAW_SAMPLES | DW_SEPARATE_STEREO}) {
                    DrawModeTable()[DrawModeSlotOf(src)].flags1 = mode;
                    DrawModeTable()[DrawModeSlotOf(v)].flags1 = mode;
                    // A value every few pixels up to the whole span, at odd starts.
                    const int32_t spans[] = {97, kW - 10, 3 * kW + 7, 129 * kW, 20000 * kW};
                    for (int32_t span : spans) {
                        for (int pass = 0; pass < 3; ++pass) {
                            // The wave alone, from near its start and across its end, and the objects.
                            const bool objects = pass == 2;
                            pg::Bitmap pictures[2] = {pg::Bitmap{kW, kH}, pg::Bitmap{kW, kH}};
                            float scans[2][2];
                            for (int k = 0; k < 2; ++k) {
                                WaveColumnsReadByRuns() = k == 0;
                                pictures[k].surface.Fill(pg::RGB(255, 255, 255));
                                pg::DC dc;
                                dc.SelectObject(&pictures[k]);
                                ScanMin = ScanMax = 12345;
                                if (objects) {
                                    TrackDisplay& d = track->si_Displays[0];
                                    d.td_Left = 3, d.td_Top = 4, d.td_Width = kW - 10, d.td_Height = kH - 12;
                                    d.td_VisibleStart = 240000 - span / 3, d.td_VisibleEnd = d.td_VisibleStart + span;
                                    d.td_TopValue = 32767, d.td_BottomValue = -32768;
                                    DrawTrackDisplay(v, track, &d, 0, GetArrangementColours().sampleForeground,
                                                     GetArrangementColours().arrangeTop, 1.0f, &dc, false, nullptr);
                                } else {
                                    TrackDisplay d{};
                                    d.td_Left = 2, d.td_Top = 1, d.td_Width = kW - 4, d.td_Height = kH - 2;
                                    d.td_VisibleStart = pass == 0 ? 777 : kFrames - span / 2;
                                    d.td_VisibleEnd = d.td_VisibleStart + std::min(span, kFrames);
                                    d.td_TopValue = 30000, d.td_BottomValue = -25000;
                                    const pg::COLORREF colour = pg::RGB(0, 90, 0);
                                    PaintWaveform(src, wave, d, &dc, colour, kNoColour, 1.0f, false, nullptr);
                                    if (stereo && (mode & DW_SEPARATE_STEREO))
                                        PaintWaveform(src, wave, d, &dc, colour, kNoColour, 1.0f, true, nullptr);
                                    if (k == 0)
                                        for (int y = 0; y < kH; ++y)
                                            for (int x = 0; x < kW; ++x) waved += pictures[0].surface.GetColor(x, y) == colour;
                                }
                                scans[k][0] = ScanMin, scans[k][1] = ScanMax;
                            }
                            ASSERT_TRUE(pictures[0].surface.SamePixels(pictures[1].surface))
                                << "bits " << bits << " stereo " << stereo << " single " << single << " mode " << mode
                                << " span " << span << " pass " << pass;
                            ASSERT_EQ(scans[0][0], scans[1][0]) << bits << " " << span;
                            ASSERT_EQ(scans[0][1], scans[1][1]) << bits << " " << span;
                        }
                    }
                }
            }
    }
    EXPECT_GT(waved, 200000);  // waveforms drawn, not blank pictures alike
}

TEST(WaveRounding, RowsOfValuesMapAsTheScalarFormula) {
    uint32_t seed = 11;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed;
    };
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<float> values;
    for (int i = 0; i < 20000; ++i) values.push_back(static_cast<float>(static_cast<int32_t>(next()) / 65536.0));
    for (float f : {0.0f, -0.0f, 32767.0f, -32768.0f, 8388608.0f * 3, -1e30f, 1e30f, static_cast<float>(inf),
                    static_cast<float>(-inf), std::nanf("")})
        values.push_back(f);
    // Whole values (as 8- and 16-bit samples are), in runs longer than a vector, up to
    // and beyond 65536, with the odd value out among them.
    for (int i = 0; i < 4000; ++i) {
        const int32_t w = static_cast<int32_t>(next() % 140000) - 70000;
        values.push_back(i % 97 == 50 ? w + 0.5f : static_cast<float>(w));
    }
    for (float f : {65536.0f, -65536.0f, 65537.0f, -65537.0f, 32768.0f, -32767.0f, 1.0f, -1.0f, 2.0f, -2.0f, 3.0f})
        values.push_back(f);
    struct Mapping {
        int32_t height;
        double range;
        int32_t y0, lo, hi;
    };
    const Mapping maps[] = {{60, 65536, 30, 0, 59},    {58, 65535, 100, 71, 128},       {1000, 256, 500, 0, 999},
                            {7, 16777216, 3, 0, 6},    {100, 3, 50, 0, 99},             {32767, 4, 9, -100000, 100000},
                            {30001, 65536, 0, -40000, 40000}, {1, 2, 5, 0, 10}};
    for (const Mapping& m : maps) {
        // Values whose quotients sit exactly on and beside a half.
        std::vector<float> v = values;
        for (int k = -200; k <= 200; ++k) {
            const double onHalf = (k + 0.5) * m.range / m.height;
            for (double t : {onHalf, std::nextafter(onHalf, inf), std::nextafter(onHalf, -inf)})
                v.push_back(static_cast<float>(t));
        }
        for (size_t offset : {size_t{0}, size_t{1}}) {  // odd and even starts and lengths
            const int32_t n = static_cast<int32_t>(v.size() - offset);
            std::vector<int32_t> out(static_cast<size_t>(n));
            WaveRowsOfValues(v.data() + offset, out.data(), n, m.height, m.range, 1.0 / m.range, m.y0, m.lo, m.hi);
            for (int32_t i = 0; i < n; ++i) {
                const int32_t y = m.y0 - static_cast<int32_t>(RoundHalfAway(v[i + offset] * double(m.height) / m.range));
                ASSERT_EQ(out[i], std::clamp(y, m.lo, m.hi)) << v[i + offset] << " height " << m.height;
            }
        }
    }
}

TEST(WaveRounding, RoundsAsTheLibraryDoes) {
    const double inf = std::numeric_limits<double>::infinity();
    const double cases[] = {0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 0.49999999999999994, -0.49999999999999994,
                            1e-300, -1e-300, 12345.5, -12345.5, 4503599627370495.5, -4503599627370495.5,
                            4503599627370496.0, 9007199254740993.0, 1e18, -1e18, 1e30, -1e30, inf, -inf,
                            std::nan("")};
    for (double t : cases) EXPECT_EQ(RoundHalfAway(t), std::lround(t)) << t;
    uint32_t seed = 3;
    for (int i = 0; i < 200000; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Values and their neighbours on both sides of halves, as the mapping makes them.
        const double v = (static_cast<int32_t>(seed) / 65536.0) * 70.0 / 3.0;
        for (double t : {v, std::nextafter(v, inf), std::nextafter(v, -inf), std::floor(v) + 0.5,
                         std::nextafter(std::floor(v) + 0.5, -inf)})
            ASSERT_EQ(RoundHalfAway(t), std::lround(t)) << t;
    }
}

TEST(WaveRounding, QuotientByTheReciprocalRoundsAsTheDivision) {
    const double inf = std::numeric_limits<double>::infinity();
    uint32_t seed = 9;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed;
    };
    // Ranges and heights of the value mapping, values up to beyond the float range's top.
    const double ranges[] = {65535, 65536, 256, 16777216, 2 * 8388608.0 * 1.5, 3, 1e-3, 98303 + 32768.0};
    for (double d : ranges) {
        const double inv = 1.0 / d;
        for (int i = 0; i < 100000; ++i) {
            const int height = 1 + static_cast<int>(next() % 2000);
            const double v = (static_cast<int32_t>(next()) / 2147483648.0) * d * (1 + (next() % 3));
            const double p = v * height;
            // The product itself and products whose quotients sit on and beside a half.
            const double half = (std::floor(p / d) + 0.5) * d;
            for (double t : {p, half, std::nextafter(half, inf), std::nextafter(half, -inf), -half, 0.0, -0.0})
                ASSERT_EQ(RoundedQuotient(t, d, inv), RoundHalfAway(t / d)) << t << " / " << d;
        }
    }
    for (double t : {inf, -inf, std::nan(""), 1e300, -1e300})
        EXPECT_EQ(RoundedQuotient(t, 65535, 1.0 / 65535), RoundHalfAway(t / 65535)) << t;
}

}  // namespace

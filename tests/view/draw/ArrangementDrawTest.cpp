// The arrangement painters on memory surfaces: peak level choice, the value
// mapping of float samples, the drawing styles, auto zoom, effective crossfades,
// object colours and labels, handles, and the fade gain functions.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/Lists.h"
#include "engine/samples/PeakData.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "engine/timeline/TrackDisplay.h"
#include "engine/samples/VPointer.h"
#include "platform/gfx/DC.h"
#include "platform/gfx/Objects.h"
#include "storage/ProjectTestSupport.h"
#include "edit/objects/ObjectGeometry.h"
#include "ui/tracks/TrackCurveEditing.h"
#include "view/fades/FadeGain.h"
#include "view/draw/ObjectDraw.h"
#include "view/draw/ProjectDraw.h"
#include "view/draw/TrackDraw.h"
#include "view/arrangement/ViewState.h"
#include "view/draw/WaveDraw.h"

namespace {

namespace pg = plat::gfx;
using projtest::ProjectFileTest;

// Colour of an unpainted canvas. Tests compare with it to show that nothing was drawn at a pixel,
// and because inverting white gives 0, an expected 0 further down often stands for an inverted
// white pixel.
constexpr pg::COLORREF kWhite = pg::RGB(255, 255, 255);

// A 400 by 300 memory surface with a drawing context on it. The bitmap is declared before the
// context, so it exists when it is selected and is destroyed after the context that refers to it.
struct Canvas {
    pg::Bitmap bm{400, 300};
    pg::DC dc;
    Canvas() {
        bm.surface.Fill(kWhite);
        dc.SelectObject(&bm);
    }
    pg::COLORREF At(int x, int y) const { return bm.surface.GetColor(x, y); }
};

// Fixture with builders for projects, displays and objects. The draw mode table and the object
// editor's current object are global, so a test may change them freely and the tear-down puts them
// back.
class ArrangementDrawTest : public ProjectFileTest {
protected:
    // Clears the global state before the base class tears down, so that neither a draw mode nor a
    // pointer to an object of this test is still set when the next one starts.
    void TearDown() override {
        ResetDrawModeTable();
        ObjectEditorObject() = nullptr;
        ProjectFileTest::TearDown();
    }
    // A one-track RAM wave project of `bits` whose values are all `value`, peaks built.
    ProjektInfo* Constant(const char* name, int32_t length, int bits, float value) {
        // Value-initialised, so each request field that is not assigned below is zero.
        ProjektRequest r{};
        r.pr_Sample.sr_Length = length;
        r.pr_Sample.sr_Bits = bits;
        r.pr_Sample.sr_Flags = SF_RAM;
        r.pr_Sample.sr_Tracks = 1;
        r.pr_Sample.sr_Kind = 1;
        r.pr_Sample.sr_Name = name;
        r.pr_Sample.sr_Folder = folder.c_str();
        r.pr_SampleRate = 44100;
        r.pr_VisibleTracks = 1;
        ProjektInfo* p = CreateProjekt(&r);
        // Callers have to check for null before they take the track list.
        if (!p) return nullptr;
        SampleInfo* t = HeadOf<SampleInfo>(&p->pi_TrackList);
        // One pointer walks the whole track from sample 0, each write moving it on by one value.
        // It is deleted before the peaks are calculated from the written data.
        VPointer* vp = CreateSamplePointer(t, 0, VP_WRITE, "test", 1, 0);
        for (int32_t i = 0; i < length; ++i) WritePointerValue(vp, value);
        DeleteVPointer(vp);
        CalcPeaks(t, 0, length, 0, nullptr);
        // The coarse level is built from the peak sample that the call above fills, so the order
        // of the two matters. Together they give the levels 1 and 2 that the peak level test asks
        // for.
        CalcCoarsePeaks(t->si_PeakSample, 0, 0, 0);
        return p;
    }
    // A one-track virtual project shown in a view (the fixture's), its track visible.
    ProjektInfo* ShownOneTrackProject(const char* name, int32_t length) {
        ProjektInfo* v = NewVirtualProject(name, 1, length);
        if (!v) return nullptr;
        v->pi_View = &view_;
        // The end is exclusive: 0 to 1 shows the single track, just as 0 to 3 shows three.
        v->pi_VisibleStartChannels[0] = 0, v->pi_VisibleEndChannels[0] = 1;
        return v;
    }
    // Only the address of this int is used, to make pi_View non-null. Tests that show a project
    // through it set pi_View back to null before they finish.
    int view_ = 0;
    // Builds a display whose unnamed fields, the section among them, are zero. Start and end are
    // samples spread over the width: 0 to 100000 on 200 pixels makes 500 samples a pixel. The top
    // and bottom values are spread over the height in the same way.
    static TrackDisplay Display(int32_t left, int32_t top, int32_t width, int32_t height, int32_t start, int32_t end,
                                float topValue, float bottomValue) {
        TrackDisplay d{};
        d.td_Left = left, d.td_Top = top, d.td_Width = width, d.td_Height = height;
        d.td_VisibleStart = start, d.td_VisibleEnd = end;
        d.td_TopValue = topValue, d.td_BottomValue = bottomValue;
        return d;
    }
    // Appends an object to the track and counts it in si_Objects. Objects go to the tail in call
    // order, so callers create them by ascending start. There is no source yet; tests that paint a
    // waveform set ple_Source and ple_Sample themselves.
    static PlayListEntry* Obj(SampleInfo* track, int32_t start, int32_t end, uint32_t flags, int32_t fadeIn,
                              int32_t fadeOut) {
        PlayListEntry* o = CreatePlayListEntry("test", 1, PLE_OBJECT);
        o->ple_StartZeit = start;
        // The fields ending in 2 hold the effective end and fades, which the crossfade update may
        // change later. They start equal to the object's own values, so an object is usable before
        // any update has run.
        o->ple_EndZeit = o->ple_EndZeit2 = end;
        // The source range starts at 0 and is as long as the object, which fits a stretch of 1. A
        // test that loops or reads from an offset has to adjust it.
        o->ple_SourceEnd = end - start;
        o->ple_Flags = flags;
        o->ple_FadeIn = o->ple_FadeIn2 = fadeIn;
        o->ple_FadeOut = o->ple_FadeOut2 = fadeOut;
        o->ple_Stretch = 1.0f;
        AddTail(&track->si_ObjectList, &o->node, &track->si_Objects);
        return o;
    }
};

TEST_F(ArrangementDrawTest, AHundredPixelsOfAMillionSamplesReadPeakLevelOne) {
    ProjektInfo* p = Constant("long.RAP", 1000000, 16, 1000);
    ASSERT_NE(p, nullptr);
    SampleInfo* t = HeadOf<SampleInfo>(&p->pi_TrackList);
    // Both peak levels must exist, or the last case could not choose level 2.
    ASSERT_TRUE(t->si_PeakSample && t->si_PeakSample->si_PeakSample);
    struct Case {
        double valuesPerPixel;
        // A level is taken only when a pixel covers more values than one of its entries: 128 still
        // reads the samples, 129 goes to level 1. Level 2 has 128 * 128 = 16384 values an entry,
        // so 10000 stays on level 1 and 128 * 129 = 16512 moves on to level 2.
        int32_t level, divisor;
    } cases[] = {{1000000.0 / 100, 1, 128}, {100, 0, 1}, {128, 0, 1}, {129, 1, 128}, {128.0 * 129, 2, 16384}};
    for (const Case& c : cases) {
        int32_t divisor = 0;
        SampleInfo* chosen = ChoosePeakLevel(t, c.valuesPerPixel, &divisor);
        EXPECT_EQ(chosen->si_PeakLevel, c.level) << c.valuesPerPixel;
        EXPECT_EQ(divisor, c.divisor) << c.valuesPerPixel;
    }
    // Level 1 holds 7,812 entries for the span: 78 per pixel.
    EXPECT_EQ(static_cast<int32_t>(1000000 / 128 / 100), 78);
}

TEST_F(ArrangementDrawTest, FloatHalfIsDrawnAtTheHeightOf4194304AndEnvelopeOnlyFillsNoColumn) {
    ProjektInfo* p = Constant("float.RAP", 2000, 32, 0.5f);
    ASSERT_NE(p, nullptr);
    SampleInfo* t = HeadOf<SampleInfo>(&p->pi_TrackList);
    ASSERT_EQ(t->si_ElementBytes, 4);
    const pg::COLORREF wave = pg::RGB(0, 0, 200);
    // 200 rows for -8388608..8388608: zero at row 110, 4194304 at row 60.
    const TrackDisplay d = Display(10, 10, 100, 200, 0, 2000, 8388608.0f, -8388608.0f);
    struct Case {
        uint32_t style;
        bool filled;
    } cases[] = {{0, true}, {DW_ENVELOPE_ONLY, false}};
    for (const Case& c : cases) {
        // Assigned and not or-ed, so that no style bit from the previous case stays set.
        DrawModeTable()[DrawModeSlotOf(p)].flags1 = DW_DRAW_SAMPLES | c.style;
        DrawModeTable()[DrawModeSlotOf(p)].flags2 = 0;  // no envelope line over the waveform
        Canvas cv;
        PaintWaveform(p, t, d, &cv.dc, wave, kNoColour, 1.0f, false, nullptr);
        EXPECT_EQ(cv.At(50, 60), wave) << c.style;  // the top of every column
        EXPECT_NE(cv.At(50, 59), wave) << c.style;
        // Row 80 lies between the peak at 60 and the zero line at 110, so just the filling style
        // colours it. The zero line itself is expected in the wave colour for both styles.
        EXPECT_EQ(cv.At(50, 80) == wave, c.filled) << c.style;
        EXPECT_EQ(cv.At(50, 110) == wave, c.filled || c.style == DW_ENVELOPE_ONLY) << c.style;
    }
}

TEST_F(ArrangementDrawTest, AutoZoomOverAnObjectOfMagnitude40SetsTopToBottomPlus256) {
    ProjektInfo* src = Constant("quiet.RAP", 5000, 16, 40);
    ProjektInfo* v = NewVirtualProject("zoom.VIP", 1, 10000);
    ASSERT_TRUE(src && v);
    SampleInfo* track = HeadOf<SampleInfo>(&v->pi_TrackList);
    PlayListEntry* o = Obj(track, 1000, 6000, 0, 0, 0);
    o->ple_Source = src;
    o->ple_Sample = HeadOf<SampleInfo>(&src->pi_TrackList);
    // The object's fields are set by hand, so its use of the source sample has to be counted by
    // hand too.
    o->ple_Sample->si_Users++;
    // 65535 leaves the level as it is, which is why the magnitude found below is the plain 40 of
    // the source.
    ple_Volume(o) = 65535;
    DrawModeTable()[DrawModeSlotOf(v)].flags2 |= DW2_AUTO_ZOOM;
    EXPECT_TRUE(IsVerticalAutoZoom(v));
    TrackDisplay d = Display(0, 0, 100, 100, 0, 10000, 32767, -32768);
    // The return value is the magnitude found, while the display passed in is changed: its top
    // goes from 32767 to -32512, leaving a range of 256 above the bottom.
    EXPECT_FLOAT_EQ(ApplyVerticalAutoZoom(v, track, &d), 40.0f);
    EXPECT_FLOAT_EQ(d.td_TopValue, -32768 + 256);
    // An object of the editor is drawn in its own colour whatever the options say.
    DrawModeTable()[DrawModeSlotOf(v)].flags1 = DW_DRAW_SAMPLES | DW_RED_BLUE;
    // With the red-blue option on, an ordinary object gets some other colour. Making it the
    // editor's object has to override that, and clearing the pointer has to bring the other colour
    // back.
    ObjectEditorObject() = o;
    EXPECT_EQ(ObjectWaveColour(v, o), 0xC2E8FCu);
    ObjectEditorObject() = nullptr;
    EXPECT_NE(ObjectWaveColour(v, o), 0xC2E8FCu);
    // Without DW_DRAW_SAMPLES there is no waveform to colour, and the answer is kNoColour.
    DrawModeTable()[DrawModeSlotOf(v)].flags1 = 0;
    EXPECT_EQ(ObjectWaveColour(v, o), kNoColour);
}

TEST_F(ArrangementDrawTest, EffectiveFadesOfOverlappingNeighbours) {
    ProjektInfo* v = NewVirtualProject("xf.VIP", 1, 100000);
    ASSERT_NE(v, nullptr);
    SampleInfo* track = HeadOf<SampleInfo>(&v->pi_TrackList);
    // A symmetric "Crossfade active" second object with fade-in 1000 starting 500
    // before the first ends.
    ProjektInfo* src = Constant("src.RAP", 20000, 16, 100);
    ASSERT_NE(src, nullptr);
    PlayListEntry* a = Obj(track, 0, 10000, 0, 0, 0);
    // Set without raising si_Users, as the pointer is cleared again further down.
    a->ple_Sample = HeadOf<SampleInfo>(&src->pi_TrackList);  // material beyond its end
    // The overlap with the first object is 500 samples, half of the fade-in of 1000. The full fade
    // therefore needs the first object to sound on to 10500, which its source of 20000 samples
    // allows.
    PlayListEntry* b = Obj(track, 9500, 20000, OBJ_XFADE_ACTIVE, 1000, 0);
    PlayListEntry* c = Obj(track, 30000, 40000, 0, 0, 0);
    // A stale flag on an object without neighbours in reach. The update has to clear it as well as
    // set the flags of real crossfades.
    c->ple_Flags3 = OBJ3_RIGHT_XFADE;
    UpdateTrackAutoCrossfades(track);
    EXPECT_EQ(a->ple_FadeOut2, 1000);
    EXPECT_EQ(a->ple_EndZeit2, 9500 + 1000);
    EXPECT_TRUE(a->ple_Flags3 & OBJ3_RIGHT_XFADE);
    EXPECT_TRUE(b->ple_Flags3 & OBJ3_LEFT_XFADE);
    EXPECT_FALSE(b->ple_Flags3 & OBJ3_RIGHT_XFADE);
    EXPECT_EQ(b->ple_EndZeit2, 20000);
    EXPECT_EQ(c->ple_EndZeit2, 40000);
    EXPECT_FALSE(c->ple_Flags3 & OBJ3_RIGHT_XFADE);
    EXPECT_EQ(ObjectDrawIndex(c), 0);
    // This object has no flags of its own, like the one before; the crossfade on its right side
    // alone moves the index from 0 to 2.
    EXPECT_EQ(ObjectDrawIndex(a), 2);
    // Without "Crossfade active" the first ends where the second starts.
    b->ple_Flags = 0;
    // Each update starts again from the arranged ends and fades and not from the last effective
    // ones: the first object's effective end goes from 10500 to 9500 here and to 10000 after the
    // last update.
    UpdateTrackAutoCrossfades(track);
    EXPECT_EQ(a->ple_EndZeit2, 9500);
    EXPECT_EQ(a->ple_FadeOut2, 0);
    EXPECT_FALSE(b->ple_Flags3 & OBJ3_LEFT_XFADE);
    // Without material beyond the first's end the crossfade is limited to the overlap.
    b->ple_Flags = OBJ_XFADE_ACTIVE;
    a->ple_Sample = nullptr;
    UpdateTrackAutoCrossfades(track);
    // The overlap is 10000 - 9500 = 500, so the fade-in of 1000 is cut to that and the first
    // object keeps its arranged end.
    EXPECT_EQ(b->ple_FadeIn2, 500);
    EXPECT_EQ(a->ple_EndZeit2, 10000);
}

TEST_F(ArrangementDrawTest, ObjectGradientsTinyTracksHollowHandlesLockButtonAndGroupLabels) {
    {
        PlayListEntry o{};
        o.ple_Colour = 0x101010;
        pg::COLORREF top = 0, bottom = 0;
        // The object's own colour is neither end of the gradient: from 0x10 in each channel the
        // top is darker, at 0, and the bottom lighter, at 0x30.
        ObjectGradientColours(&o, &top, &bottom);
        EXPECT_EQ(top, 0x000000u);
        EXPECT_EQ(bottom, 0x303030u);
        Canvas cv;
        // The bottom of 33 is exclusive, so rows 0 to 32 are painted. With a step of 1/32 the last
        // row reaches exactly 1.0, which lets the test expect the pure bottom colour there.
        PaintGradient(&cv.dc, 0, 0, 10, 33, top, bottom, 0.0, 1.0 / 32);
        EXPECT_EQ(cv.At(5, 0), 0x000000u);
        EXPECT_EQ(cv.At(5, 32), 0x303030u);
    }
    ProjektInfo* v = NewVirtualProject("small.VIP", 1, 100000);
    ASSERT_NE(v, nullptr);
    SampleInfo* track = HeadOf<SampleInfo>(&v->pi_TrackList);
    v->pi_VisibleStartChannels[0] = 0, v->pi_VisibleEndChannels[0] = 1;
    {
        // A 2-pixel track of a virtual project: only the tiled background bitmap, which
        // needs the project's view window (ViewServicesTest draws it in one); without
        // a window neither the background nor the waveform is drawn.
        Canvas cv;
        TrackDisplay d = Display(0, 10, 200, 2, 0, 100000, 32767, -32768);
        DrawTrackDisplay(v, track, &d, 0, 0x00FF00, 0x00FF00, 1.0f, &cv.dc, false, nullptr);
        EXPECT_EQ(cv.At(100, 10), kWhite);
        EXPECT_EQ(cv.At(100, 11), kWhite);
        // Rows 10 and 11 are the track; row 12 is the first one below it.
        EXPECT_EQ(cv.At(100, 12), kWhite);
    }
    {
        // Fade-in handle of length 0: hollow (its border inverted, its inside not).
        track->si_TrackFlags |= TRK_FADE_HANDLES;
        PlayListEntry* o = Obj(track, 10000, 60000, OBJ_SELECTED, 0, 5000);
        TrackDisplay d = Display(0, 0, 200, 100, 0, 100000, 32767, -32768);
        d.td_Section = 0;
        Canvas cv;
        DrawObjectHandles(v, track, o, &d, &cv.dc);
        // Kind 1 is the fade-in handle and kind 2 the fade-out handle, both in section 0. The
        // rectangles are those left by the drawing call above, so they can be read only after it.
        // A negative left edge means that there is no handle.
        const pg::RECT in = GetObjectHandleRect(o, 1, 0), out = GetObjectHandleRect(o, 2, 0);
        ASSERT_GE(in.left, 0);
        ASSERT_GE(out.left, 0);
        EXPECT_EQ(cv.At(in.left, in.top), 0u);                     // border inverted
        EXPECT_EQ(cv.At(in.left + 2, in.top + 2), kWhite);        // hollow inside
        EXPECT_EQ(cv.At(out.left + 2, out.top + 2), 0u);          // fade-out of 5000: filled
    }
    {
        // No lock button on an unlocked object narrower than icon + 18 pixels.
        TrackDisplay d = Display(0, 0, 1000, 100, 0, 100000, 32767, -32768);
        struct Case {
            int32_t end;
            int result;
        } cases[] = {{70000 + 3300, 0}, {70000 + 3600, 1}};
        for (const Case& c : cases) {
            PlayListEntry* o = Obj(track, 70000, c.end, 0, 0, 0);
            // No drawing context is passed: the result and the handle rectangle of kind 7 are what
            // counts, and both must tell the same story.
            EXPECT_EQ(DrawObjectLockButton(v, track, o, &d, nullptr, false, 0), c.result) << c.end;
            EXPECT_EQ(GetObjectHandleRect(o, 7, 0).left >= 0, c.result == 1) << c.end;
            // Both cases start at sample 70000, so the first object has to leave the list before
            // the second is added.
            RemoveNode(&o->node, &track->si_Objects);
            FreePlayListEntry(o);
        }
    }
    {
        // Group 12: " Group12 ", then "G12", then "12" as the free width shrinks.
        Canvas cv;
        pg::HFONT f = static_cast<pg::HFONT>(pg::GetStockObject(pg::DEFAULT_GUI_FONT));
        // The font is selected before anything is measured, because the expected widths depend on
        // it. A label still fits when the free width equals its own; one pixel less moves on to
        // the next shorter form.
        cv.dc.SelectObject(f);
        const int32_t full = cv.dc.GetTextExtent(" Group12 ").cx, g = cv.dc.GetTextExtent("G12").cx;
        ASSERT_GT(full, g);
        EXPECT_EQ(GroupLabelFor(&cv.dc, 12, full), " Group12 ");
        EXPECT_EQ(GroupLabelFor(&cv.dc, 12, full - 1), "G12");
        EXPECT_EQ(GroupLabelFor(&cv.dc, 12, g - 1), "12");
    }
}

TEST_F(ArrangementDrawTest, FadeGainsAndBlends) {
    PlayListEntry o{};
    o.ple_StartZeit = 0;
    o.ple_EndZeit = o.ple_EndZeit2 = 10000;
    // The gain is 0 before the object and 1 from the fade's length on, also when that length is 0.
    // Halfway, shape 100 lifts the linear 0.5 to 0.75 and shape -100 lowers it to 0.25. The cosine
    // curve gives 0.5 at that point even with shape 100.
    struct InCase {
        int32_t length, offset, shape;
        bool cosine;
        double gain;
    } ins[] = {
        {1000, 999, 0, false, 999.0 / 1000}, {1000, 1000, 0, false, 1.0},  {1000, -1, 0, false, 0.0},
        {1000, 500, 100, false, 0.75},       {1000, 500, 100, true, 0.5},   {1000, 500, -100, false, 0.25},
        {0, 0, 0, false, 1.0},
    };
    for (const InCase& c : ins) {
        o.ple_FadeIn2 = c.length;
        // The first half holds the shape of the fade-in, the second that of the fade-out.
        o.ple_Halves[0] = static_cast<int16_t>(c.shape);
        o.ple_Flags = c.cosine ? 0x2000000 : 0;
        EXPECT_NEAR(GetFadeInGain(&o, c.offset), c.gain, 1e-6) << c.length << ' ' << c.offset << ' ' << c.shape;
    }
    o.ple_Flags = 0;
    // Offsets count from the object's start, not from the start of the fade. A fade of 1000 on an
    // object ending at 10000 begins at 9000, so 9500 is halfway. Without a fade the gain is still
    // 1 on the last sample, 9999, and 0 at the end itself.
    struct OutCase {
        int32_t length, offset, shape;
        double gain;
    } outs[] = {{0, 9999, 0, 1.0}, {0, 10000, 0, 0.0}, {1000, 9000, 0, 1.0}, {1000, 9500, 0, 0.5},
                {1000, 9500, 100, 0.75}};
    for (const OutCase& c : outs) {
        o.ple_FadeOut2 = c.length;
        o.ple_Halves[1] = static_cast<int16_t>(c.shape);
        EXPECT_NEAR(GetFadeOutGain(&o, c.offset), c.gain, 1e-6) << c.length << ' ' << c.offset;
    }
    // From 0 to 100 the result moves from x to y: at 50 it is 0.25 + 0.5 * 0.5 = 0.5. At -100 the
    // same line would give -0.25, but 0 is expected.
    struct BlendCase {
        float x, y;
        int32_t linlog;
        float v;
    } blends[] = {{0.25f, 0.75f, -100, 0.0f}, {0.25f, 0.75f, 0, 0.25f}, {0.25f, 0.75f, 100, 0.75f},
                  {0.25f, 0.75f, 50, 0.5f}};
    for (const BlendCase& c : blends) EXPECT_NEAR(BlendFadeValue(c.x, c.y, c.linlog), c.v, 1e-6) << c.linlog;
}

TEST_F(ArrangementDrawTest, ALoopObjectIsPaintedCycleByCycle) {
    // Source: 1000 for its first half, 20000 for its second; the loop is the second half.
    ProjektInfo* src = Constant("loop.RAP", 10000, 16, 1000);
    ASSERT_NE(src, nullptr);
    SampleInfo* st = HeadOf<SampleInfo>(&src->pi_TrackList);
    // Rewrites the second half only, starting at sample 5000. The peaks from the builder describe
    // the old values there, so they are calculated again afterwards.
    VPointer* vp = CreateSamplePointer(st, 5000, VP_WRITE, "test", 1, 0);
    for (int32_t i = 5000; i < 10000; ++i) WritePointerValue(vp, 20000);
    DeleteVPointer(vp);
    CalcPeaks(st, 0, 10000, 0, nullptr);
    ProjektInfo* v = NewVirtualProject("loop.VIP", 1, 100000);
    ASSERT_NE(v, nullptr);
    SampleInfo* track = HeadOf<SampleInfo>(&v->pi_TrackList);
    track->si_MixChannel.mc_Volume = 32767;  // unity
    PlayListEntry* o = Obj(track, 0, 20000, 0, 0, 0);
    o->ple_Source = src;
    o->ple_Sample = st;
    st->si_Users++;
    // The object is 20000 long but its source holds 10000, so the range set by the builder is cut
    // back. The rest of the object is filled by the loop.
    o->ple_SourceEnd = 10000;
    o->ple_Flags |= PLE_LOOP;
    ple_LoopStart(o) = 5000;
    ple_LoopEnd(o) = 10000;
    ple_Volume(o) = 65535;
    DrawModeTable()[DrawModeSlotOf(v)].flags1 = DW_DRAW_SAMPLES;
    DrawModeTable()[DrawModeSlotOf(v)].flags2 = 0;  // no envelope line over the waveform
    // At 100 samples a pixel the first pass through the source takes columns 0 to 99. Each further
    // cycle of 5000 samples takes 50 columns and starts at 100 and 150.
    TrackDisplay d = Display(0, 0, 200, 100, 0, 20000, 32767, -32768);
    Canvas cv;
    DrawObject(v, track, 0, o, nullptr, &cv.dc, &d, false, false);
    const pg::COLORREF wave = GetArrangementColours().sampleForeground;
    // Zero lies on row 50; 20000 reaches row 19, 1000 row 48.
    struct Case {
        int32_t x, y;
        bool isWave;
    } cases[] = {{20, 48, true}, {20, 40, false}, {70, 19, true}, {70, 18, false},
                 {120, 19, true}, {120, 18, false}, {170, 19, true}, {170, 18, false}};
    for (const Case& c : cases) EXPECT_EQ(cv.At(c.x, c.y) == wave, c.isWave) << c.x << ',' << c.y;
    // Each further cycle starts at an inverted line (below the waveform it stays visible).
    EXPECT_EQ(cv.At(100, 80), 0u);
    EXPECT_EQ(cv.At(150, 80), 0u);
    // Column 99 ends the first pass and 125 is in the middle of a cycle: no line may appear at
    // either.
    EXPECT_EQ(cv.At(99, 80), kWhite);
    EXPECT_EQ(cv.At(125, 80), kWhite);
}

TEST_F(ArrangementDrawTest, TheOriginalPositionLabelFollowsItsOption) {
    ProjektInfo* v = NewVirtualProject("orig.VIP", 1, 100000);
    ASSERT_NE(v, nullptr);
    SampleInfo* track = HeadOf<SampleInfo>(&v->pi_TrackList);
    // An original time of -1 means that none is stored, so the option alone must not bring up a
    // label.
    struct Case {
        uint32_t flags2;
        int64_t original;
        bool shown;
    } cases[] = {{DW2_ORIGINAL_POS, 44100, true}, {0, 44100, false}, {DW2_ORIGINAL_POS, -1, false}};
    for (const Case& c : cases) {
        PlayListEntry* o = Obj(track, 0, 50000, 0, 0, 0);
        SetObjectOriginalTime(o, c.original);
        DrawModeTable()[DrawModeSlotOf(v)].flags1 = DW_NO_PROPERTIES;
        DrawModeTable()[DrawModeSlotOf(v)].flags2 = c.flags2;
        TrackDisplay d = Display(0, 0, 300, 100, 0, 100000, 32767, -32768);
        Canvas cv;
        DrawObject(v, track, 0, o, nullptr, &cv.dc, &d, true, false);
        // Looks for any pixel of the label's box colour. The object covers 50000 of 100000 samples
        // on 300 pixels, so columns 0 to 149 are its whole width, and rows 60 to 99 are its lower
        // part.
        bool box = false;
        for (int32_t y = 60; y < 100; ++y)
            for (int32_t x = 0; x < 150; ++x) box |= cv.At(x, y) == 0xFFF0F0u;
        EXPECT_EQ(box, c.shown) << c.flags2 << ' ' << c.original;
        RemoveNode(&o->node, &track->si_Objects);
        FreePlayListEntry(o);
    }
}

}  // namespace

TEST_F(ArrangementDrawTest, TheTrackBackgroundUnderObjectsLooksAsIfPaintedWhole) {
    // A track whose objects leave gaps, overlap in a crossfade, reach past both
    // window edges and have no colour of their own: painted by DrawTrackDisplay, it
    // must equal the whole track background painted first and the track drawn
    // over it without one.
    ProjektInfo* src = Constant("bg.RAP", 200000, 16, 3000);
    ProjektInfo* v = ShownOneTrackProject("bg.VIP", 200000);
    ASSERT_TRUE(src && v);
    SampleInfo* st = HeadOf<SampleInfo>(&src->pi_TrackList);
    SampleInfo* track = HeadOf<SampleInfo>(&v->pi_TrackList);
    // The first two objects overlap from 18000 to 20000. The one of 100 samples is narrower than a
    // pixel and touches its neighbour. The first starts before a window at 8000, and the last runs
    // past the right edge of both windows.
    struct Spec {
        int32_t start, end;
        uint32_t flags, colour;
    } specs[] = {{5000, 20000, OBJ_XFADE_ACTIVE, 0},        {18000, 40000, OBJ_XFADE_ACTIVE, 0},
                 {50000, 60000, 0, kNoColour},              {65000, 70000, OBJ_SELECTED, 0x4080C0},
                 {70000, 70100, 0, 0x202020},               {90000, 130000, 0, 0}};
    for (const Spec& s : specs) {
        PlayListEntry* o = Obj(track, s.start, s.end, s.flags, 1000, 1000);
        o->ple_Source = src;
        o->ple_Sample = st;
        st->si_Users++;
        o->ple_Colour = s.colour;
        ple_Volume(o) = 65535;
        SetObjectName(o, "part");
    }
    const uint32_t modes[] = {DW_BACKGROUND | DW_DRAW_SAMPLES,
                              DW_BACKGROUND | DW_HIGHLIGHT_XFADES | DW_DRAW_SAMPLES | DW_OBJECT_NAME,
                              DW_DRAW_SAMPLES,
                              DW_BACKGROUND | DW_TRANSPARENT,
                              DW_BACKGROUND | DW_FIXED_CELLS,
                              DW_BACKGROUND | DW_NO_FRAMES};
    // Tracks of 4 and 3 rows are included because very low tracks may be painted in another way.
    const struct {
        int32_t top, height, start;
    } displays[] = {{20, 60, 8000}, {20, 60, 0}, {100, 4, 8000}, {100, 3, 8000}};
    for (const uint32_t mode : modes)
        for (const bool flat : {false, true})
            for (const auto& disp : displays) {
                DrawModeTable()[DrawModeSlotOf(v)].flags1 = mode;
                SkinFlatBackgrounds() = flat;
                TrackDisplay d = Display(10, disp.top, 380, disp.height, disp.start, disp.start + 100000, 32767, -32768);
                const ArrangementColours& c = GetArrangementColours();
                Canvas painted, reference;
                // A real background colour makes the call paint the background itself, between and
                // under the objects. The reference passes kNoColour instead and relies on the
                // gradient painted beforehand.
                DrawTrackDisplay(v, track, &d, 0, c.sampleForeground, c.arrangeTop, 1.0f, &painted.dc, false, nullptr);
                // Transparent drawing fills the track with its colour, else its gradient.
                const pg::COLORREF bottom = flat || (mode & DW_TRANSPARENT) ? c.arrangeTop : c.arrangeBottom;
                // The gradient runs 2 rows past the display's height, yet its step is still one
                // over the height. The pixel comparison covers the whole surface, so those rows
                // count too.
                PaintGradient(&reference.dc, d.td_Left, d.td_Top, d.td_Left + d.td_Width, d.td_Top + d.td_Height + 2,
                              c.arrangeTop, bottom, 0.0, 1.0 / d.td_Height);
                DrawTrackDisplay(v, track, &d, 0, c.sampleForeground, kNoColour, 1.0f, &reference.dc, false, nullptr);
                ASSERT_TRUE(painted.bm.surface.SamePixels(reference.bm.surface))
                    << "mode " << std::hex << mode << std::dec << " flat " << flat << " display " << disp.top << '/'
                    << disp.height << '/' << disp.start;
                // Between the objects the track's own background shows.
                if (disp.height > 3) EXPECT_EQ(painted.At(10 + (45000 - disp.start) / 250, disp.top), c.arrangeTop);
            }
    // The tear-down of the fixture does not reset this switch, so the test does.
    SkinFlatBackgrounds() = false;
    v->pi_View = nullptr;
}

namespace {
// Builds a marker on which the label function can work without a project. The name is lent to a
// field that is not const, so nothing may write to it or free it.
MarkerListEntry TempoMarker(uint32_t state, double tempo, double measure, int32_t num, int32_t den, const char* name) {
    MarkerListEntry m{};
    m.mle_Flags = MLE_TEMPO;
    m.mle_State = state;
    m.mle_Tempo = tempo;
    m.mle_Measure = measure;
    m.mle_Value1 = num;
    m.mle_Value2 = den;
    m.mle_Name = const_cast<char*>(name);
    return m;
}
}  // namespace

TEST(TempoMarkerLabelTest, BarBeatTempoAndMeterBeforeTheName) {
    // A tempo of 0 and a meter without its state bit are left out. Measure 2.5 in 3/4 or 4/4 style
    // counts from one: with 4 beats it is bar 2 + 1 and beat 0.5 * 4 + 1, hence 3:3. A numerator
    // of 0 must still give beat 1.
    struct Case {
        uint32_t state;
        double tempo, measure;
        int32_t num, den;
        const char* name;
        // When set, the label also carries a sign for its kind: ^ for tempo, # for meter, \xA7 for
        // a bar position, with ! in front for an invalid marker. The > of a ramp appears either
        // way.
        bool fallback;
        const char* want;
    } cases[] = {
        {0, 120.0, 0, 4, 4, "", false, "120.000"},
        {0, 98.5, 0, 4, 4, "Verse", false, "98.500 Verse"},
        {MLE_STATE_RAMP, 140.0, 0, 4, 4, "", false, ">140.000"},
        {0, 140.0, 0, 4, 4, "", true, "^140.000"},
        {MLE_STATE_METER, 120.0, 0, 3, 4, "", false, "120.000 3/4"},
        {MLE_STATE_METER, 0.0, 0, 6, 8, "", false, "6/8"},
        {MLE_STATE_METER, 0.0, 0, 6, 8, "", true, "#6/8"},
        {MLE_STATE_BAR_POSITION, 0.0, 2.5, 4, 4, "", false, "3:3"},
        {MLE_STATE_BAR_POSITION, 0.0, 4.0, 0, 4, "Chorus", false, "5:1 Chorus"},
        {MLE_STATE_BAR_POSITION | MLE_STATE_RAMP, 0.0, 0.0, 4, 4, "", true, "\xA7>1:1"},
        {MLE_STATE_INVALID, 90.0, 0, 4, 4, "", true, "!^90.000"},
        {MLE_STATE_INVALID, 90.0, 0, 4, 4, "", false, "90.000"},
    };
    for (const Case& c : cases) {
        const MarkerListEntry m = TempoMarker(c.state, c.tempo, c.measure, c.num, c.den, c.name);
        EXPECT_EQ(TempoMarkerLabel(&m, c.fallback), c.want) << c.want;
    }
}

// Painting the tracks one after another computes each track's handles as it is drawn:
// the rectangles left behind are those a walk over every object of every track gives.
TEST_F(ArrangementDrawTest, PaintedTracksLeaveTheHandlesOfAFullRecompute) {
    ProjektInfo* src = Constant("hd.RAP", 20000, 16, 3000);
    ProjektInfo* v = NewVirtualProject("hd.VIP", 3, 100000);
    ASSERT_TRUE(src && v);
    int view = 0;
    v->pi_View = &view;
    // Two sections show the same tracks with different windows, so an object can have a set of
    // handles in each.
    v->pi_Displays = 2;
    for (int s = 0; s < 2; ++s) v->pi_VisibleStartChannels[s] = 0, v->pi_VisibleEndChannels[s] = 3;
    v->pi_VisibleEndChannels[1] = 2;  // the third track lies outside the second section
    SampleInfo* st = HeadOf<SampleInfo>(&src->pi_TrackList);
    DrawModeTable()[DrawModeSlotOf(v)].flags1 = DW_BACKGROUND | DW_OFFSET_HANDLES;
    std::vector<PlayListEntry*> objects;
    int32_t ti = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t), ++ti) {
        t->si_TrackFlags |= TRK_FADE_HANDLES | TRK_OBJECT_VOLUME;
        // Overlapping neighbours (a crossfade), a selected one, and one past the window.
        const int32_t spans[][2] = {{5000, 20000}, {18000, 30000}, {50000, 60000}, {90000, 130000}};
        for (const auto& sp : spans) {
            // The start moves by 700 samples from track to track while the end stays, so handles
            // mixed up between tracks would show as different rectangles.
            PlayListEntry* o = Obj(t, sp[0] + ti * 700, sp[1], sp[0] == 50000 ? OBJ_SELECTED : OBJ_XFADE_ACTIVE, 1500, 2000);
            o->ple_Source = src;
            o->ple_Sample = st;
            st->si_Users++;
            ple_Volume(o) = 40000;
            objects.push_back(o);
        }
        t->si_Displays[0] = Display(10, 10 + 60 * ti, 380, 50, 0, 100000, 32767, -32768);
        t->si_Displays[1] = Display(10, 200 + 30 * ti, 380, 25, 40000, 140000, 32767, -32768);
        t->si_Displays[1].td_Section = 1;
    }
    Canvas cv;
    const ArrangementColours& c = GetArrangementColours();
    // The loop also draws the third track in the second section, where it is not visible. Whatever
    // that leaves behind must still agree with the full computation.
    for (int s = 0; s < 2; ++s)
        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t))
            DrawTrackDisplay(v, t, &t->si_Displays[s], 0, c.sampleForeground, c.arrangeTop, 1.0f, &cv.dc, false, nullptr);
    // A copy is needed because the computation below writes to the same rectangles. Section 2 is
    // read as well, although just sections 0 and 1 are displayed.
    std::vector<pg::RECT> painted;
    int present = 0;
    for (PlayListEntry* o : objects)
        for (int k = 0; k < 7; ++k)
            for (int s = 0; s < 3; ++s) {
                painted.push_back(GetObjectHandleRect(o, k, s));
                present += painted.back().left >= 0;
            }
    // Guards against an empty success: two sets of missing handles would also be equal.
    EXPECT_GT(present, 20);
    RecomputeAllObjectHandles(v);
    // Runs through the copy in the order it was filled. Each object has 7 kinds times 3 sections,
    // so i / 21 in the message is the object's number.
    size_t i = 0;
    for (PlayListEntry* o : objects)
        for (int k = 0; k < 7; ++k)
            for (int s = 0; s < 3; ++s, ++i) {
                const pg::RECT r = GetObjectHandleRect(o, k, s);
                EXPECT_TRUE(r.left == painted[i].left && r.top == painted[i].top && r.right == painted[i].right &&
                            r.bottom == painted[i].bottom)
                    << "object " << i / 21 << " kind " << k << " section " << s;
            }
    // The view is a local variable here, so the project must not keep its address after the test
    // returns.
    v->pi_View = nullptr;
}

// A dense track, many objects to a pixel column (selected, locked, muted, in
// crossfades, of varied colours, volumes and fades), painted by DrawTrackDisplay
// must equal its background painted whole and its objects drawn one by one, and
// leave the handle rectangles that each object's own handle computation gives.
TEST_F(ArrangementDrawTest, ADenseTrackPaintsAndHandlesAsObjectByObject) {
    ProjektInfo* src = Constant("dense.RAP", 4000, 16, 5000);
    ProjektInfo* v = ShownOneTrackProject("dense.VIP", 200000);
    ASSERT_TRUE(src && v);
    SampleInfo* st = HeadOf<SampleInfo>(&src->pi_TrackList);
    SampleInfo* track = HeadOf<SampleInfo>(&v->pi_TrackList);
    track->si_TrackFlags |= TRK_FADE_HANDLES | TRK_OBJECT_VOLUME;
    uint32_t seed = 5;
    // A small generator with a fixed seed, so the same dense track comes back on each run. The
    // result lies in lo to hi - 1, and hi must be greater than lo, or the remainder would divide
    // by zero.
    auto next = [&](int32_t lo, int32_t hi) {
        seed = seed * 1103515245u + 12345u;
        return lo + static_cast<int32_t>((seed >> 16) % static_cast<uint32_t>(hi - lo));
    };
    const uint32_t colours[] = {0, 0x4080C0, 0x202020, kNoColour, 0x10E010};
    std::vector<PlayListEntry*> objects;
    // Mostly objects far narrower than a column (250 samples), some a few columns
    // wide, now and then overlapping the one before.
    for (int32_t at = 3000; at < 150000;) {
        const int32_t length = next(0, 20) == 0 ? next(300, 1200) : next(5, 80);
        // Twelve random bits decide the object's properties: one bit makes a property apply to
        // about half of the objects, a pair that must both be set to about a quarter.
        const uint32_t r = static_cast<uint32_t>(next(0, 1 << 12));
        uint32_t flags = 0;
        if (r & 1) flags |= OBJ_SELECTED;
        if ((r & 6) == 6) flags |= OBJ_LOCKED;
        if (r & 8) flags |= OBJ_XFADE_ACTIVE;
        if ((r & 0x30) == 0x30) flags |= OBJ_MUTE_LEFT | OBJ_MUTE_RIGHT;
        // Each fade is at most half the length, so the two of one object never overlap.
        PlayListEntry* o = Obj(track, at, at + length, flags, next(0, length / 2 + 1), next(0, length / 2 + 1));
        if (r & 0x40) o->ple_Flags3 |= OBJ3_MUTED;
        o->ple_Source = src;
        o->ple_Sample = st;
        st->si_Users++;
        o->ple_Colour = colours[(r >> 7) % 5];
        ple_Volume(o) = (r & 0x300) ? 65535 : next(1000, 65536);
        // Sources read from an offset, with fade anchors inside the fades: the trim
        // handles stand apart from the fade handles.
        o->ple_SourceStart = next(0, 500);
        // The end moves along with the start, so the source range keeps its length. The largest
        // case, 1199 + 499, still lies within the 4000 samples of the source.
        o->ple_SourceEnd += o->ple_SourceStart;
        ple_FadeInOffset(o) = next(0, 5) * 0.25;
        ple_FadeOutOffset(o) = next(0, 5) * 0.25;
        SetObjectName(o, "dense");
        objects.push_back(o);
        // An overlap steps back by less than half the length, so the position still moves forward:
        // with length 5 the step is at least 5 - 2 = 3. Starts therefore keep rising and the loop
        // ends.
        at += (r & 0x800) ? -next(0, length) / 2 + length : length + next(0, 30);
    }
    ASSERT_GT(objects.size(), 1200u);
    const struct {
        uint32_t flags1, flags2;
    } modes[] = {{DW_BACKGROUND | DW_DRAW_SAMPLES | DW_OBJECT_NAME | DW_LOCK_BUTTON, DW2_GREY_MUTED},
                 {DW_BACKGROUND | DW_DRAW_SAMPLES | DW_HIGHLIGHT_XFADES | DW_OFFSET_HANDLES | DW_RED_BLUE, 0},
                 {DW_BACKGROUND | DW_NO_FRAMES | DW_LARGE_HANDLES, DW2_GREY_MUTED},
                 {DW_DRAW_SAMPLES | DW_LOCK_BUTTON, 0}};
    for (const auto& mode : modes)
        for (const int32_t start : {0, 60000}) {
            DrawModeTable()[DrawModeSlotOf(v)].flags1 = mode.flags1;
            DrawModeTable()[DrawModeSlotOf(v)].flags2 = mode.flags2;
            TrackDisplay d = Display(10, 20, 380, 80, start, start + 100000, 32767, -32768);
            track->si_Displays[0] = d;
            const ArrangementColours& c = GetArrangementColours();
            Canvas painted, reference;
            DrawTrackDisplay(v, track, &d, 0, c.sampleForeground, c.arrangeTop, 1.0f, &painted.dc, false, nullptr);
            // Taken right after the painting, since the reference below computes the same handles
            // anew and overwrites them.
            std::vector<pg::RECT> handles;
            for (PlayListEntry* o : objects)
                for (int k = 0; k < kHandleKinds; ++k) handles.push_back(GetObjectHandleRect(o, k, 0));
            // The trim handles of the objects in view stand at the columns of their
            // arrangement edges.
            int trims = 0;
            for (size_t i = 0; i < objects.size(); ++i) {
                PlayListEntry* o = objects[i];
                // The effective end counts if it lies after the start, else the arranged one.
                // Objects wholly outside the window are skipped.
                const int32_t end = o->ple_EndZeit2 > o->ple_StartZeit ? o->ple_EndZeit2 : o->ple_EndZeit;
                if (end <= d.td_VisibleStart || o->ple_StartZeit >= d.td_VisibleEnd) continue;
                // The copy holds kHandleKinds rectangles per object in list order; kinds 5 and 6
                // are the trim handles at the start and the end.
                const pg::RECT& in = handles[i * kHandleKinds + 5];
                const pg::RECT& out = handles[i * kHandleKinds + 6];
                if (in.left >= 0) {
                    ++trims;
                    // The left handle begins one pixel right of its edge's column, while the
                    // exclusive right side of the other ends exactly on its column.
                    ASSERT_EQ(in.left, SampleToPixel(&d, GetObjectEdge(o, 16, EDGE_ARRANGEMENT)) + 1) << i;
                }
                if (out.left >= 0) {
                    ++trims;
                    ASSERT_EQ(out.right, SampleToPixel(&d, GetObjectEdge(o, 32, EDGE_ARRANGEMENT))) << i;
                }
            }
            // Many objects are too narrow or out of view and have no trim handles. This makes sure
            // that the checks above did run for a good number of them.
            EXPECT_GT(trims, static_cast<int>(objects.size()) / 4);
            // The reference: the whole background, each object's handles on their own,
            // then each object drawn by itself.
            PaintGradient(&reference.dc, d.td_Left, d.td_Top, d.td_Left + d.td_Width, d.td_Top + d.td_Height + 2,
                          c.arrangeTop, c.arrangeBottom, 0.0, 1.0 / d.td_Height);
            // Handles and drawing both use the effective ends and fades, so these have to be
            // current first.
            UpdateTrackAutoCrossfades(track);
            for (PlayListEntry* o : objects) {
                const int32_t end = o->ple_EndZeit2 > o->ple_StartZeit ? o->ple_EndZeit2 : o->ple_EndZeit;
                if (end > d.td_VisibleStart && o->ple_StartZeit < d.td_VisibleEnd) ComputeObjectHandles(v, track, o, &d, 0);
            }
            for (size_t i = 0; i < objects.size(); ++i)
                DrawObject(v, track, static_cast<int32_t>(i), objects[i], i + 1 < objects.size() ? objects[i + 1] : nullptr,
                           &reference.dc, &d, true, true);
            // The curves come last because they lie on top of the objects.
            PaintTrackCurves(v, track, &d, &reference.dc);
            ASSERT_TRUE(painted.bm.surface.SamePixels(reference.bm.surface))
                << "mode " << std::hex << mode.flags1 << std::dec << " start " << start;
            size_t i = 0, present = 0;
            for (PlayListEntry* o : objects)
                for (int k = 0; k < kHandleKinds; ++k, ++i) {
                    const pg::RECT r = GetObjectHandleRect(o, k, 0);
                    present += r.left >= 0;
                    ASSERT_TRUE(EqualRect(&r, &handles[i])) << "object " << i / kHandleKinds << " kind " << k;
                }
            // On average more than one handle per object must be present, or the comparison would
            // prove little.
            EXPECT_GT(present, objects.size());
        }
    v->pi_View = nullptr;
}

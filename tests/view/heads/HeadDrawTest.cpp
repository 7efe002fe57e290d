// Head controls on a memory surface: the classic raised and pressed looks, labels
// only on controls over 13 pixels, hit tests, slider knobs, the volume and pan
// value texts and a whole track head.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "platform/gfx/DC.h"
#include "platform/gfx/Objects.h"
#include "storage/ProjectTestSupport.h"
#include "ui/skin/SkinFixture.h"
#include "view/arrangement/ArrangementSkin.h"
#include "view/heads/HeadDraw.h"
#include "view/arrangement/ViewState.h"

namespace {

namespace pg = plat::gfx;
using projtest::ProjectFileTest;

// Draws head controls, track heads, section headers and scroll bars into a bitmap in memory and
// checks single pixels, together with the texts and knob positions the drawing calls write back
// into the controls. Each check starts from a canvas filled with kPaper, a colour no control uses,
// so a pixel still showing it was not painted. The fixture supplies a project whose draw mode
// shows heads and undoes the changes to shared state after each test. Tests without a skin expect
// the classic frames in white, black, grey and silver; the skin test loads small bitmaps and
// expects their colours instead.
constexpr pg::COLORREF kPaper = pg::RGB(10, 20, 30), kWhite = 0xFFFFFF, kBlack = 0, kGrey = 0x808080,
                       kSilver = 0xC0C0C0;

// A drawing surface of 400 x 200 pixels with its device context. The bitmap is declared before the
// context, so the context that has it selected is destroyed first.
struct Canvas {
    pg::Bitmap bm{400, 200};
    pg::DC dc;
    Canvas() {
        bm.surface.Fill(kPaper);
        dc.SelectObject(&bm);
    }
    pg::COLORREF At(int x, int y) const { return bm.surface.GetColor(x, y); }
};

// Keeps p null until a test calls HeadsProject, so tests that only draw loose controls need no
// project. The draw mode table and the skin are reached without a project argument and would carry
// over into later tests, hence the resets in TearDown.
class HeadDrawTest : public ProjectFileTest {
protected:
    void TearDown() override {
        // Head controls are looked up by project, so they are dropped before the base class tears
        // down its own state. Only p is covered here; a test that creates controls for a second
        // project has to forget them itself.
        if (p) ForgetHeadControls(p);
        ResetDrawModeTable();
        FreeArrangementSkin();
        ProjectFileTest::TearDown();
    }
    // Project 0 uses entry 0 of the draw mode table, and that entry is changed in place: heads on,
    // vertical layout off. A test can therefore switch heads off again later by clearing DM_HEADS
    // in the same entry.
    ProjektInfo* HeadsProject(int tracks) {
        p = NewVirtualProject("song.VIP", tracks, 441000);
        p->pi_DrawMode = 0;
        DrawModeTable()[0].flags1 |= DM_HEADS;
        DrawModeTable()[0].flags1 &= ~DM_VERTICAL;
        return p;
    }
    // Makes an unskinned control without registering it anywhere. Both faces get the same colour,
    // so a pressed control differs from a raised one only in its frame. A height of 0 stands for a
    // hidden control. The copy stops at 30 characters, so labels must be shorter to end in a zero.
    static HeadControl Button(int32_t x, int32_t y, int32_t w, int32_t h, pg::COLORREF face, const char* text = "") {
        HeadControl c;
        c.x = x, c.y = y, c.width = w, c.height = h;
        c.faceUp = face;
        c.faceDown = face;
        std::strncpy(c.text, text, 30);
        return c;
    }
    ProjektInfo* p = nullptr;
};

TEST_F(HeadDrawTest, ClassicRaisedAndPressedFramesAroundTheFace) {
    constexpr pg::COLORREF face = pg::RGB(0, 200, 0);
    struct Case {
        bool pressed;
        pg::COLORREF outerTopLeft, outerBottomRight, innerTopLeft, innerBottomRight;
    };
    // Pressing swaps the frame's light and dark sides. Raised has white outside at the top left
    // and black at the bottom right, with grey just inside the black; pressed has black at the top
    // left with grey just inside it, and white at the bottom right.
    for (const Case& k : {Case{false, kWhite, kBlack, face, kGrey}, Case{true, kBlack, kWhite, kGrey, face}}) {
        Canvas c;
        HeadControl b = Button(10, 10, 20, 16, face);
        b.flags = k.pressed ? HC_ON : 0;
        DrawHeadControl(&b, nullptr, &c.dc);
        // Outer frame over (10..30, 10..26), inner one pixel inside, the face within.
        EXPECT_EQ(c.At(10, 10), k.outerTopLeft) << k.pressed;
        // Row 25 is the last one above the bottom edge. The corner (10, 26), where the left and
        // bottom edges meet, is left unchecked, while the top right corner (30, 10) has to belong
        // to the right edge.
        EXPECT_EQ(c.At(10, 25), k.outerTopLeft) << k.pressed;
        EXPECT_EQ(c.At(30, 10), k.outerBottomRight) << k.pressed;
        EXPECT_EQ(c.At(20, 26), k.outerBottomRight) << k.pressed;
        EXPECT_EQ(c.At(11, 11), k.innerTopLeft) << k.pressed;
        EXPECT_EQ(c.At(29, 20), k.innerBottomRight) << k.pressed;
        EXPECT_EQ(c.At(20, 18), face) << k.pressed;
        // The frame includes the pixel at x + width: 10 + 20 = 30 is still frame and 31 is paper.
        // Likewise 10 + 16 = 26 is the bottom row and 27 is paper.
        EXPECT_EQ(c.At(31, 18), kPaper) << k.pressed;
        EXPECT_EQ(c.At(20, 27), kPaper) << k.pressed;
    }
    // A hidden control draws nothing.
    Canvas c;
    HeadControl hidden = Button(10, 10, 20, 0, face);
    DrawHeadControl(&hidden, nullptr, &c.dc);
    EXPECT_EQ(c.At(10, 10), kPaper);
}

TEST_F(HeadDrawTest, LabelsOnlyOnControlsTallerThan13Pixels) {
    constexpr pg::COLORREF face = pg::RGB(0, 0, 200);
    for (int32_t h : {12, 13, 14, 20}) {
        // Both canvases get the same control apart from its text, so a differing pixel can only
        // come from the label. This avoids depending on the font's shape or colour.
        Canvas with, without;
        HeadControl a = Button(20, 20, 40, h, face, "M"), b = Button(20, 20, 40, h, face);
        DrawHeadControl(&a, nullptr, &with.dc);
        DrawHeadControl(&b, nullptr, &without.dc);
        int differ = 0;
        // The scanned 80 x 60 area holds the whole control even at the largest height, which ends
        // at row 20 + 20 = 40.
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 80; ++x) differ += with.At(x, y) != without.At(x, y);
        EXPECT_EQ(differ > 0, h > 13) << h;
    }
}

TEST_F(HeadDrawTest, HitTestIncludesTheEdgesOfShownControls) {
    HeadControl c = Button(10, 20, 30, 15, 0);
    struct Case {
        int32_t x, y;
        bool hit;
    };
    // Right and bottom edges count as hits, matching the classic frame: x 10 + 30 = 40 and y 20 +
    // 15 = 35 are inside, one pixel further is outside.
    for (const Case& k : {Case{10, 20, true}, Case{40, 35, true}, Case{41, 35, false}, Case{40, 36, false},
                          Case{9, 25, false}, Case{25, 19, false}})
        EXPECT_EQ(HitHeadControl(&c, k.x, k.y), k.hit) << k.x << "," << k.y;
    c.height = 0;
    // The point lies on the control's top row, so only the zero height can make this a miss.
    EXPECT_FALSE(HitHeadControl(&c, 20, 20));
}

TEST_F(HeadDrawTest, SliderKnobFollowsTheValueClampedToTheRange) {
    HeadsProject(1);
    struct Case {
        // The knob can travel 60 - 10 = 50 pixels. Value 50 of 0..100 gives 100 + 50 x 50 / 100 =
        // 125, and 100 gives 150. Values 150 and -20 are clamped first, so both the stored value
        // and the knob stop at the ends.
        int32_t value, knobLeft, stored;
        pg::COLORREF knobFace;
    };
    // Slider at x 100, 60 wide, knob 10 wide, 0..100, default 50.
    for (const Case& k : {Case{50, 125, 50, kGrey}, Case{0, 100, 0, kSilver}, Case{100, 150, 100, kSilver},
                          Case{150, 150, 100, kSilver}, Case{-20, 100, 0, kSilver}}) {
        Canvas c;
        HeadControl s = Button(100, 40, 60, 16, pg::RGB(90, 90, 90));
        s.minimum = 0, s.maximum = 100, s.defaultValue = 50, s.handleSize = 10;
        std::strcpy(s.text, "value");
        HeadControl label = Button(100, 70, 60, 16, pg::RGB(0, 0, 150));
        // The result 0 means the slider was updated and drawn. The label control starts without
        // text and takes over the slider's text, which is checked at the end of the loop.
        EXPECT_EQ(UpdateHeadSlider(p, &s, k.value, &label, &c.dc), 0);
        EXPECT_EQ(s.value, k.stored);
        EXPECT_EQ(s.handleLeft, k.knobLeft) << k.value;
        EXPECT_EQ(s.handleRight, k.knobLeft + 10);
        // The knob's raised frame starts at its left edge; its face is grey at the default.
        EXPECT_EQ(c.At(k.knobLeft, 41), kWhite) << k.value;
        EXPECT_EQ(c.At(k.knobLeft + 5, 48), k.knobFace) << k.value;
        // At knobLeft 100 the knob touches the slider's own left edge, so there is no slider pixel
        // to its left to compare.
        if (k.knobLeft > 100) {
            EXPECT_NE(c.At(k.knobLeft - 1, 41), kWhite) << k.value;
        }
        EXPECT_STREQ(label.text, "value");
    }
    // Without heads in the draw mode there is nothing to do.
    DrawModeTable()[0].flags1 &= ~DM_HEADS;
    Canvas c;
    HeadControl s = Button(100, 40, 60, 16, 0);
    // The result 1 reports that nothing was done.
    EXPECT_EQ(UpdateHeadSlider(p, &s, 10, nullptr, &c.dc), 1);
}

TEST_F(HeadDrawTest, VolumeAndPanValueTexts) {
    struct VolumeCase {
        int32_t value, mode, cc7;
        const char* text;
    };
    // In mode 0, 32767 is unity and twice that span above -32768 is 6 dB: (98303 + 32768) / 65535
    // is about 2. Value 0 is half, hence -6.0, and the bottom value reads "off". Mode 1 puts "v"
    // before shortened texts. Mode 3 ignores the volume and shows the controller curve value,
    // -32768..32767 mapped to 0..127, or "c off" without a usable curve.
    for (const VolumeCase& k : {VolumeCase{32767, 0, kNoCc7Curve, "0 dB"}, VolumeCase{98303, 0, kNoCc7Curve, "6.0"},
                                VolumeCase{-32768, 0, kNoCc7Curve, "off"}, VolumeCase{0, 0, kNoCc7Curve, "-6.0"},
                                VolumeCase{32767, 1, kNoCc7Curve, "v0 "}, VolumeCase{-32768, 1, kNoCc7Curve, "v -"},
                                VolumeCase{98303, 1, kNoCc7Curve, "v6.0"}, VolumeCase{0, 3, kNoCc7Curve, "c off"},
                                VolumeCase{0, 3, kCc7CurveOff, "c off"}, VolumeCase{0, 3, 32767, "c127"},
                                VolumeCase{0, 3, -32768, "c 0"}}) {
        char text[32];
        FormatVolumeText(k.value, k.mode, k.cc7, text);
        EXPECT_STREQ(text, k.text) << k.value << " mode " << k.mode;
    }
    char text[32];
    // The return value is the level in dB. "off" is reported as -90, not minus infinity, and mode
    // 3 without a curve as 0.
    EXPECT_DOUBLE_EQ(FormatVolumeText(-32768, 0, kNoCc7Curve, text), -90.0);
    EXPECT_DOUBLE_EQ(FormatVolumeText(0, 3, kNoCc7Curve, text), 0.0);
    struct PanCase {
        int32_t value;
        const char* text;
    };
    // The size of the number is the dB drop of what remains of full scale: 16384 leaves 1 - 16384
    // / 32768 = 0.5, which is 6.0 dB. The sign tells the side. Full deflection stops at 90.0, and
    // 40000 is clamped to the same text.
    for (const PanCase& k : {PanCase{0, "0.0"}, PanCase{-16384, "-6.0"}, PanCase{32767, "90.0"},
                             PanCase{-32768, "-90.0"}, PanCase{40000, "90.0"}, PanCase{16384, "6.0"}}) {
        FormatPanText(k.value, text);
        EXPECT_STREQ(text, k.text) << k.value;
    }
}

TEST_F(HeadDrawTest, TrackHeadShowsItsFadersWithTheirValueTexts) {
    HeadsProject(2);
    SampleInfo* t = TrackAt(p, 0);
    t->si_MixChannel.mc_Volume = 32767;
    t->si_MixChannel.mc_Pan = -16384;
    t->si_Displays[0] = TrackDisplay{};
    t->si_Displays[0].td_Left = 200, t->si_Displays[0].td_Top = 10, t->si_Displays[0].td_Width = 150;
    t->si_Displays[0].td_Height = 80;
    // The returned array is the one DrawTrackHead works on, so texts and knob positions set by
    // drawing can be read back through c. Its coordinates are surface coordinates: the display's
    // left edge at 200 does not shift them.
    HeadControl* c = TrackHeadControls(t);
    ASSERT_NE(c, nullptr);
    c[kHeadMute] = Button(4, 12, 16, 14, pg::RGB(200, 0, 0), "M");
    c[kHeadVolumeFader] = Button(4, 40, 100, 12, pg::RGB(60, 60, 60));
    c[kHeadVolumeFader].minimum = -32768, c[kHeadVolumeFader].maximum = 98303;
    c[kHeadVolumeFader].defaultValue = 32767, c[kHeadVolumeFader].handleSize = 8;
    c[kHeadPanFader] = Button(4, 60, 100, 12, pg::RGB(60, 60, 60));
    c[kHeadPanFader].minimum = -32768, c[kHeadPanFader].maximum = 32767, c[kHeadPanFader].handleSize = 8;
    c[kHeadVolumeValue] = Button(110, 40, 60, 12, pg::RGB(0, 0, 0));
    c[kHeadPanValue] = Button(110, 60, 60, 12, pg::RGB(0, 0, 0));
    Canvas canvas;
    DrawTrackHead(p, t, &t->si_Displays[0], 0, &canvas.dc, 0);
    EXPECT_STREQ(c[kHeadVolumeValue].text, "0 dB");
    EXPECT_STREQ(c[kHeadPanValue].text, "-6.0");
    // Knobs: trunc((100 - 8) x (v - min) / (max - min)) + x.
    EXPECT_EQ(c[kHeadVolumeFader].handleLeft, 4 + static_cast<int32_t>(92LL * 65535 / 131071));
    // The pan knob lands at 4 + trunc(23.0003) = 27. The volume knob above shows the truncation
    // more clearly: 92 x 65535 / 131071 is just under 46, so it sits at 4 + 45 = 49.
    EXPECT_EQ(c[kHeadPanFader].handleLeft, 4 + static_cast<int32_t>(92LL * 16384 / 65535));
    EXPECT_EQ(canvas.At(4, 12), kWhite);  // the mute button's raised frame
    EXPECT_EQ(canvas.At(c[kHeadVolumeFader].handleLeft, 41), kWhite);
    EXPECT_TRUE(SectionHasTrackHeads(p, 0));
    EXPECT_FALSE(SectionHasTrackHeads(p, 1));
    // The end channel is exclusive: 1 to 2 shows track 1 only. Index 2 is past the last track of
    // this project and must give false too.
    p->pi_VisibleStartChannels[0] = 1, p->pi_VisibleEndChannels[0] = 2;
    EXPECT_EQ(std::make_pair(IsTrackInFirstViewSection(p, 0), IsTrackInFirstViewSection(p, 1)),
              std::make_pair(false, true));
    EXPECT_FALSE(IsTrackInFirstViewSection(p, 2));
    // Toggling flips bit 0 and draws the control pressed.
    ToggleHeadControl(p, &c[kHeadMute], &canvas.dc);
    EXPECT_EQ(c[kHeadMute].flags & HC_ON, HC_ON);
    EXPECT_EQ(canvas.At(4, 12), kBlack);
    // Section 1 has no heads: nothing is drawn there.
    Canvas other;
    DrawTrackHead(p, t, &t->si_Displays[0], 0, &other.dc, 1);
    EXPECT_EQ(other.At(4, 12), kPaper);
}

TEST_F(HeadDrawTest, HorizontalScrollThumbAndTheVisibleLengthBesideIt) {
    HeadsProject(1);
    SampleInfo* t = TrackAt(p, 0);
    TrackDisplay& d = t->si_Displays[0];
    d.td_Left = 100, d.td_Top = 10, d.td_Width = 400, d.td_Height = 50;
    struct Case {
        int32_t barWidth, start, end;
        int32_t thumbFrom, thumbTo;  // thumb pixels [from, to)
        int32_t inkFrom, inkTo;      // where the length text appears ([0, 0): nowhere)
    };
    // The bar spans the project (441000 samples) over its width less 16 pixels,
    // which the thumb reserves.
    const Case cases[] = {
        {416, 44100, 220500, 140, 316, 140, 316},  // wide thumb: the text inside
        {416, 0, 4410, 100, 120, 122, 516},        // narrow: after the thumb
        {120, 220500, 231525, 152, 170, 0, 0},     // neither side has 60 pixels
    };
    constexpr pg::COLORREF kBar = 0xA0A0A0;
    // The first bar has 416 - 16 = 400 pixels for 441000 samples: 44100 maps to 40 and 220500 to
    // 200, so the thumb runs from 140 to 100 + 200 + 16 = 316. In the last case 104 pixels remain,
    // giving 152 and 100 + 54 + 16 = 170, which leaves 52 pixels before the thumb and 50 after it.
    for (const Case& k : cases) {
        Canvas c;
        d.td_VisibleStart = k.start, d.td_VisibleEnd = k.end;
        TrackDisplay& bar = p->pi_TrackDisplays[3];
        bar = TrackDisplay{};
        bar.td_Left = 100, bar.td_Top = 100, bar.td_Width = k.barWidth, bar.td_Height = 16;
        DrawSectionScrollBar(p, t, &d, &bar, false, 0, &c.dc);
        EXPECT_EQ(c.At(k.thumbFrom, 100), kWhite) << k.start;
        EXPECT_EQ(c.At(k.thumbTo - 1, 108), kGrey) << k.start;
        if (k.thumbFrom > 100) {
            EXPECT_EQ(c.At(k.thumbFrom - 1, 108), kBar) << k.start;
        }
        EXPECT_EQ(c.At(k.thumbTo, 112), kBar) << k.start;
        int inkInside = 0, inkOutside = 0;
        // Black serves as the mark of text, which works because neither the thumb nor the bar
        // contains black. In the last case the expected range is empty, so a single black pixel
        // anywhere in the scanned area fails the test.
        for (int y = 90; y < 120; ++y)
            for (int x = 0; x < 400; ++x)
                if (c.At(x, y) == kBlack) (x >= k.inkFrom && x < k.inkTo ? inkInside : inkOutside)++;
        EXPECT_EQ(inkInside > 0, k.inkTo > k.inkFrom) << k.start;
        EXPECT_EQ(inkOutside, 0) << k.start;
    }
    // Bars of 2 pixels or less are not drawn.
    Canvas c;
    TrackDisplay thin{};
    thin.td_Left = 100, thin.td_Top = 100, thin.td_Width = 300, thin.td_Height = 2;
    DrawSectionScrollBar(p, t, &d, &thin, false, 0, &c.dc);
    EXPECT_EQ(c.At(150, 100), kPaper);
}

TEST_F(HeadDrawTest, VerticalScrollThumbShowsTheVisibleTracksOrValues) {
    HeadsProject(4);
    p->pi_VisibleStartChannels[0] = 1, p->pi_VisibleEndChannels[0] = 3;
    TrackDisplay bar{};
    bar.td_Left = 300, bar.td_Top = 20, bar.td_Width = 14, bar.td_Height = 200;
    Canvas c;
    // Each of the four tracks takes 200 / 4 = 50 pixels, so channels 1 to 3 (end exclusive) give a
    // thumb from 20 + 50 = 70 up to, but not including, 20 + 150 = 170. Unlike the horizontal bar,
    // no extra 16 pixels are added.
    DrawSectionScrollBar(p, TrackAt(p, 1), &TrackAt(p, 1)->si_Displays[0], &bar, true, 0, &c.dc);
    // Tracks 1 and 2 of the four: the thumb covers the middle half of the bar.
    EXPECT_EQ(c.At(305, 70), kWhite);
    EXPECT_EQ(c.At(305, 69), 0xA0A0A0u);
    EXPECT_EQ(c.At(305, 119), kSilver);
    EXPECT_EQ(c.At(305, 169), kGrey);
    EXPECT_EQ(c.At(305, 170), 0xA0A0A0u);
    // A header control inside the bar ends the bar above it.
    HeadControl* h = SectionHeaderControls(p, 0);
    h[kHeaderVZoomIn] = Button(300, 180, 14, 14, 0x00FF00);
    Canvas shorter;
    DrawSectionScrollBar(p, TrackAt(p, 1), &TrackAt(p, 1)->si_Displays[0], &bar, true, 0, &shorter.dc);
    // Row 185 lies where the button would be. It stays paper because this call leaves out the part
    // of the bar from the button down and does not draw the button itself.
    EXPECT_EQ(shorter.At(305, 185), kPaper);
    EXPECT_EQ(shorter.At(305, 175), 0xA0A0A0u);
    h[kHeaderVZoomIn].height = 0;

    // A wave project: the thumb runs between the pixels of the display's top and
    // bottom values in the sample's value range.
    ProjektInfo* w = NewRamProject("w.RAP", 1, 1000, 1);
    SampleInfo* t = TrackAt(w, 0);
    TrackDisplay& d = t->si_Displays[0];
    // Half of each limit puts the visible values in the middle of the range. If the range is
    // symmetric about zero, the thumb starts about a quarter of the way down the bar.
    d.td_TopValue = static_cast<float>(t->si_MaxValue) / 2, d.td_BottomValue = static_cast<float>(t->si_MinValue) / 2;
    Canvas wave;
    DrawSectionScrollBar(w, t, &d, &bar, true, 0, &wave.dc);
    const double range = static_cast<double>(t->si_MaxValue) - t->si_MinValue;
    // Computed from the sample's own limits with the same truncation as the drawing, since
    // rounding could otherwise move the edge by a pixel.
    const int top = 20 + static_cast<int>((t->si_MaxValue - d.td_TopValue) * 200 / range);
    EXPECT_EQ(wave.At(305, top), kWhite);
    EXPECT_EQ(wave.At(305, top - 1), 0xA0A0A0u);
}

TEST_F(HeadDrawTest, SectionHeaderDrawsZoomButtonsAndTheBypassButtonsOfWaveProjects) {
    HeadsProject(1);
    ProjektInfo* w = NewRamProject("w.RAP", 1, 1000, 1);
    // The same three buttons are placed in both projects, so the bypass button showing up in one
    // of them depends on the kind of project alone.
    for (ProjektInfo* q : {p, w}) {
        HeadControl* h = SectionHeaderControls(q, 1);
        ASSERT_NE(h, nullptr);
        h[kHeaderVZoomIn] = Button(10, 10, 12, 12, 0x00FF00);
        h[kHeaderHZoomOut] = Button(40, 10, 12, 12, 0x00FF00);
        h[kHeaderBypassLeft] = Button(70, 10, 12, 12, 0x00FF00);
        Canvas c;
        DrawSectionHeader(q, 1, &c.dc, pg::RECT{0, 0, 300, 100});
        EXPECT_EQ(c.At(15, 15), 0x00FF00u);
        EXPECT_EQ(c.At(45, 15), 0x00FF00u);
        EXPECT_EQ(c.At(75, 15) == 0x00FF00u, q == w);
        // TearDown forgets the controls of p only, so those of w have to be dropped here.
        ForgetHeadControls(q);
    }
    EXPECT_EQ(SectionHeaderControls(p, 3), nullptr);
}

TEST_F(HeadDrawTest, SkinnedControlsDrawTheBitmapOfTheirState) {
    HeadsProject(1);
    // mute.bmp: three 16 x 16 states side by side, red, green and blue; fader.bmp a
    // 100 x 10 bar in two states; handle.bmp a 10 x 10 knob, white and black.
    constexpr uint32_t red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF;  // RGB as written
    std::vector<uint32_t> mute(48 * 16), fader(100 * 20), handle(20 * 10);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 48; ++x) mute[y * 48 + x] = x < 16 ? red : x < 32 ? green : blue;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 100; ++x) fader[y * 100 + x] = y < 10 ? 0x404040 : 0x606060;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) handle[y * 20 + x] = x < 10 ? 0xFFFFFF : 0x000000;
    ASSERT_TRUE(WriteBmp24(Local("mute.bmp"), 48, 16, mute));
    ASSERT_TRUE(WriteBmp24(Local("fader.bmp"), 100, 20, fader));
    ASSERT_TRUE(WriteBmp24(Local("handle.bmp"), 20, 10, handle));
    const std::string base =
        "[MUTE_BUTTON]\r\nskin=0\r\nbbox=0,0,16,16\r\nbitmap0=mute.bmp,0,0,16,16\r\nbitmap1=mute.bmp,16,0,32,16\r\n";
    const std::string faders =
        "[VOLUME_FADER]\r\nskin=0\r\nbbox=0,0,100,10\r\nbitmap0=fader.bmp,0,0,100,10\r\nbitmap1=fader.bmp,0,10,100,20\r\n"
        "[VOLUME_FADERHANDLE]\r\nskin=0\r\nbbox=0,0,10,10\r\nbitmap0=handle.bmp,0,0,10,10\r\n"
        "bitmap1=handle.bmp,10,0,20,10\r\n";
    struct Case {
        bool thirdBitmap;
        int32_t flags, stateOverride;
        pg::COLORREF want;
    };
    // Either flag alone selects bitmap1. Both together select bitmap2 if the skin has one and
    // otherwise fall back to bitmap1. A state override of 1 selects bitmap1 even though no flag is
    // set.
    for (const Case& k : {Case{false, 0, 0, pg::RGB(255, 0, 0)}, Case{false, HC_ON, 0, pg::RGB(0, 255, 0)},
                          Case{false, HC_SECOND, 0, pg::RGB(0, 255, 0)},
                          Case{false, HC_ON | HC_SECOND, 0, pg::RGB(0, 255, 0)},
                          Case{true, HC_ON | HC_SECOND, 0, pg::RGB(0, 0, 255)}, Case{true, 0, 1, pg::RGB(0, 255, 0)}}) {
        LoadArrangementSkinText(dir.Path() + "/", base + (k.thirdBitmap ? "bitmap2=mute.bmp,32,0,48,16\r\n" : ""));
        HeadControl c;
        PlaceHeadControl(&c, 5, 30, 20, 0);
        // Confirms that the control was tied to its skin element; without that, the pixel checks
        // below would not be testing the bitmaps.
        ASSERT_EQ(c.element, 5);
        c.flags = k.flags;
        c.stateOverride = k.stateOverride;
        Canvas canvas;
        DrawHeadControl(&c, p, &canvas.dc);
        EXPECT_EQ(canvas.At(30, 20), k.want) << k.flags << "/" << k.stateOverride;
        EXPECT_EQ(canvas.At(45, 35), k.want);
        // A skinned control covers exactly its box: 30 + 16 = 46 is already outside, whereas a
        // classic frame would include that pixel.
        EXPECT_EQ(canvas.At(46, 35), kPaper);
    }
    // A skinned slider: the bar in its active state off the default, the knob pressed.
    LoadArrangementSkinText(dir.Path() + "/", faders);
    for (int32_t value : {32767, 98303}) {
        HeadControl s;
        PlaceHeadControl(&s, 1, 0, 50, 0);
        ASSERT_EQ(s.element, 1);
        s.width = 100;
        s.minimum = -32768, s.maximum = 98303, s.defaultValue = 32767;
        s.handleSize = 10;
        Canvas canvas;
        UpdateHeadSlider(p, &s, value, nullptr, &canvas.dc);
        const bool active = value != 32767;
        // The default gives trunc(90 x 65535 / 131071) = 44, as the quotient is just under 45; the
        // maximum gives 90.
        const int32_t knob = static_cast<int32_t>(90LL * (value + 32768) / 131071);
        EXPECT_EQ(s.handleLeft, knob);
        EXPECT_EQ(canvas.At(knob, 55), active ? kBlack : kWhite) << value;
        // Picks a bar pixel the knob does not hide: a knob at 90 covers 90..99, so x 5 is read,
        // while one at 44 leaves x 95 free.
        const int32_t beside = knob > 50 ? 5 : 95;
        EXPECT_EQ(canvas.At(beside, 55), active ? pg::RGB(0x60, 0x60, 0x60) : pg::RGB(0x40, 0x40, 0x40)) << value;
    }
}

}  // namespace

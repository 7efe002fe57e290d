// Head controls on a memory surface: the classic raised and pressed looks, labels
// only on controls over 13 pixels, hit tests, slider knobs, the volume and pan
// value texts and a whole track head.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/gfx/DC.h"
#include "platform/gfx/Objects.h"
#include "storage/ProjectTestSupport.h"
#include "view/ArrangementSkin.h"
#include "view/HeadDraw.h"
#include "view/ViewState.h"

namespace {

namespace pg = plat::gfx;
using projtest::ProjectFileTest;

// Draws head controls into a bitmap filled with a paper colour and reads single pixels back, so a
// pixel still in that colour proves nothing was painted there. Single controls are built by hand
// and passed straight to the draw, hit test and slider functions. The slider and track head cases
// also need a project whose draw mode has heads switched on. That switch sits in a table shared
// between tests, so the fixture resets it after each one.
constexpr pg::COLORREF kPaper = pg::RGB(10, 20, 30), kWhite = 0xFFFFFF, kBlack = 0, kGrey = 0x808080,
                       kSilver = 0xC0C0C0;

// The bitmap is declared before the DC, so the DC it is selected into is destroyed first.
struct Canvas {
    pg::Bitmap bm{400, 200};
    pg::DC dc;
    Canvas() {
        bm.surface.Fill(kPaper);
        dc.SelectObject(&bm);
    }
    pg::COLORREF At(int x, int y) const { return bm.surface.GetColor(x, y); }
};

class HeadDrawTest : public ProjectFileTest {
protected:
    // The project's controls are dropped while p is still valid, before the base class tears down.
    // Tests that never call HeadsProject leave p null, hence the check.
    void TearDown() override {
        if (p) ForgetHeadControls(p);
        ResetDrawModeTable();
        FreeArrangementSkin();
        ProjectFileTest::TearDown();
    }
    // Points the project at draw mode 0 and edits that entry of the shared table: heads on,
    // vertical layout off. The project is also kept in p for TearDown.
    ProjektInfo* HeadsProject(int tracks) {
        p = NewVirtualProject("song.VIP", tracks, 441000);
        p->pi_DrawMode = 0;
        DrawModeTable()[0].flags1 |= DM_HEADS;
        DrawModeTable()[0].flags1 &= ~DM_VERTICAL;
        return p;
    }
    // Both faces get the same colour, so a pressed control differs from a raised one only in its
    // frame.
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
    // Pressing swaps the outer white and black edges and moves the grey inner edge from bottom
    // right to top left.
    for (const Case& k : {Case{false, kWhite, kBlack, face, kGrey}, Case{true, kBlack, kWhite, kGrey, face}}) {
        Canvas c;
        HeadControl b = Button(10, 10, 20, 16, face);
        b.flags = k.pressed ? HC_ON : 0;
        DrawHeadControl(&b, nullptr, &c.dc);
        // Outer frame over (10..30, 10..26), inner one pixel inside, the face within.
        EXPECT_EQ(c.At(10, 10), k.outerTopLeft) << k.pressed;
        EXPECT_EQ(c.At(10, 25), k.outerTopLeft) << k.pressed;
        // The right and bottom edges lie on x + width and y + height themselves: 10 + 20 = 30 and
        // 10 + 16 = 26. The control therefore covers 21 x 17 pixels, and paper starts at 31 and
        // 27.
        EXPECT_EQ(c.At(30, 10), k.outerBottomRight) << k.pressed;
        EXPECT_EQ(c.At(20, 26), k.outerBottomRight) << k.pressed;
        EXPECT_EQ(c.At(11, 11), k.innerTopLeft) << k.pressed;
        EXPECT_EQ(c.At(29, 20), k.innerBottomRight) << k.pressed;
        EXPECT_EQ(c.At(20, 18), face) << k.pressed;
        EXPECT_EQ(c.At(31, 18), kPaper) << k.pressed;
        EXPECT_EQ(c.At(20, 27), kPaper) << k.pressed;
    }
    // A hidden control draws nothing.
    Canvas c;
    // A height of 0 is what marks a control as hidden; its width stays 20.
    HeadControl hidden = Button(10, 10, 20, 0, face);
    DrawHeadControl(&hidden, nullptr, &c.dc);
    EXPECT_EQ(c.At(10, 10), kPaper);
}

TEST_F(HeadDrawTest, LabelsOnlyOnControlsTallerThan13Pixels) {
    constexpr pg::COLORREF face = pg::RGB(0, 0, 200);
    for (int32_t h : {12, 13, 14, 20}) {
        Canvas with, without;
        // The two controls differ only in their text, so a differing pixel can only come from the
        // label, whatever the font looks like.
        HeadControl a = Button(20, 20, 40, h, face, "M"), b = Button(20, 20, 40, h, face);
        DrawHeadControl(&a, nullptr, &with.dc);
        DrawHeadControl(&b, nullptr, &without.dc);
        int differ = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 80; ++x) differ += with.At(x, y) != without.At(x, y);
        // The limit is strict: 13 still gives no label, 14 does.
        EXPECT_EQ(differ > 0, h > 13) << h;
    }
}

TEST_F(HeadDrawTest, HitTestIncludesTheEdgesOfShownControls) {
    // Hits cover x 10 to 40 and y 20 to 35 with both ends included, the same extent the frame is
    // drawn over.
    HeadControl c = Button(10, 20, 30, 15, 0);
    struct Case {
        int32_t x, y;
        bool hit;
    };
    for (const Case& k : {Case{10, 20, true}, Case{40, 35, true}, Case{41, 35, false}, Case{40, 36, false},
                          Case{9, 25, false}, Case{25, 19, false}})
        EXPECT_EQ(HitHeadControl(&c, k.x, k.y), k.hit) << k.x << "," << k.y;
    c.height = 0;
    EXPECT_FALSE(HitHeadControl(&c, 20, 20));
}

TEST_F(HeadDrawTest, SliderKnobFollowsTheValueClampedToTheRange) {
    HeadsProject(1);
    struct Case {
        int32_t value, knobLeft, stored;
        pg::COLORREF knobFace;
    };
    // Slider at x 100, 60 wide, knob 10 wide, 0..100, default 50.
    for (const Case& k : {Case{50, 125, 50, kGrey}, Case{0, 100, 0, kSilver}, Case{100, 150, 100, kSilver},
                          Case{150, 150, 100, kSilver}, Case{-20, 100, 0, kSilver}}) {
        Canvas c;
        HeadControl s = Button(100, 40, 60, 16, pg::RGB(90, 90, 90));
        // The knob can travel 60 - 10 = 50 pixels, so value 50 of 0..100 puts its left edge at 100
        // + 25 = 125. A value of 150 is first cut to 100, which gives 150, and the cut value is
        // what the control stores.
        s.minimum = 0, s.maximum = 100, s.defaultValue = 50, s.handleSize = 10;
        std::strcpy(s.text, "value");
        HeadControl label = Button(100, 70, 60, 16, pg::RGB(0, 0, 150));
        EXPECT_EQ(UpdateHeadSlider(p, &s, k.value, &label, &c.dc), 0);
        EXPECT_EQ(s.value, k.stored);
        EXPECT_EQ(s.handleLeft, k.knobLeft) << k.value;
        EXPECT_EQ(s.handleRight, k.knobLeft + 10);
        // The knob's raised frame starts at its left edge; its face is grey at the default.
        EXPECT_EQ(c.At(k.knobLeft, 41), kWhite) << k.value;
        EXPECT_EQ(c.At(k.knobLeft + 5, 48), k.knobFace) << k.value;
        // At the minimum the knob touches the slider's left end, so the pixel before it lies
        // outside the control and is not checked.
        if (k.knobLeft > 100) {
            EXPECT_NE(c.At(k.knobLeft - 1, 41), kWhite) << k.value;
        }
        // The label started empty, so the update must have copied the slider's text into it.
        EXPECT_STREQ(label.text, "value");
    }
    // Without heads in the draw mode there is nothing to do.
    DrawModeTable()[0].flags1 &= ~DM_HEADS;
    Canvas c;
    HeadControl s = Button(100, 40, 60, 16, 0);
    // A return of 1 means the update was skipped, against 0 for the drawn cases above.
    EXPECT_EQ(UpdateHeadSlider(p, &s, 10, nullptr, &c.dc), 1);
}

TEST_F(HeadDrawTest, VolumeAndPanValueTexts) {
    // The dB cases fit a linear gain of (value + 32768) / 65535: 32767 gives 1 or 0 dB, 98303
    // gives 2 or about 6 dB, and 0 gives a half or about -6 dB. Mode 1 puts "v" in front, while
    // mode 3 shows the cc7 argument scaled from -32768..32767 to 0..127. Both special cc7
    // constants read "c off".
    struct VolumeCase {
        int32_t value, mode, cc7;
        const char* text;
    };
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
    // The level is also returned as a number, where silence is -90 although the text says "off".
    EXPECT_DOUBLE_EQ(FormatVolumeText(-32768, 0, kNoCc7Curve, text), -90.0);
    EXPECT_DOUBLE_EQ(FormatVolumeText(0, 3, kNoCc7Curve, text), 0.0);
    // Half deflection, 16384 of 32768, reads 6.0, which fits the dB loss of a gain of one half.
    // Full deflection reads 90.0, and 40000, beyond the range, reads the same as 32767.
    struct PanCase {
        int32_t value;
        const char* text;
    };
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
    HeadControl* c = TrackHeadControls(t);
    ASSERT_NE(c, nullptr);
    c[kHeadMute] = Button(4, 12, 16, 14, pg::RGB(200, 0, 0), "M");
    c[kHeadVolumeFader] = Button(4, 40, 100, 12, pg::RGB(60, 60, 60));
    c[kHeadVolumeFader].minimum = -32768, c[kHeadVolumeFader].maximum = 98303;
    c[kHeadVolumeFader].defaultValue = 32767, c[kHeadVolumeFader].handleSize = 8;
    c[kHeadPanFader] = Button(4, 60, 100, 12, pg::RGB(60, 60, 60));
    c[kHeadPanFader].minimum = -32768, c[kHeadPanFader].maximum = 32767, c[kHeadPanFader].handleSize = 8;
    // The value controls start with empty texts, so the strings compared below must have been
    // written by DrawTrackHead from the mixer's volume and pan.
    c[kHeadVolumeValue] = Button(110, 40, 60, 12, pg::RGB(0, 0, 0));
    c[kHeadPanValue] = Button(110, 60, 60, 12, pg::RGB(0, 0, 0));
    Canvas canvas;
    DrawTrackHead(p, t, &t->si_Displays[0], 0, &canvas.dc, 0);
    EXPECT_STREQ(c[kHeadVolumeValue].text, "0 dB");
    EXPECT_STREQ(c[kHeadPanValue].text, "-6.0");
    // Knobs: trunc((100 - 8) x (v - min) / (max - min)) + x.
    EXPECT_EQ(c[kHeadVolumeFader].handleLeft, 4 + static_cast<int32_t>(92LL * 65535 / 131071));
    // The volume knob lands at 4 + 45 = 49 because 45.9996 is truncated, not rounded; the pan knob
    // lands at 4 + 23 = 27.
    EXPECT_EQ(c[kHeadPanFader].handleLeft, 4 + static_cast<int32_t>(92LL * 16384 / 65535));
    EXPECT_EQ(canvas.At(4, 12), kWhite);  // the mute button's raised frame
    EXPECT_EQ(canvas.At(c[kHeadVolumeFader].handleLeft, 41), kWhite);
    // Section 1 has no heads: nothing is drawn there.
    Canvas other;
    DrawTrackHead(p, t, &t->si_Displays[0], 0, &other.dc, 1);
    EXPECT_EQ(other.At(4, 12), kPaper);
}

}  // namespace

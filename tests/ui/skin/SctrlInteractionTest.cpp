// Mouse and keyboard through the real input path on a virtual clock, on the window
// the framework builds from the fixture skin: fader drags near and far, knobs in
// linear and rotary mode, the value box's auto-repeat, toggle buttons released
// outside, and the layout editor's keys with a save that a new read restores.
#include <cstring>

#include "SkinTestSupport.h"
#include "ui/controls/BK_Library.h"

namespace {
namespace pw = plat::win;
using H = pw::Harness;

class SctrlInteraction : public skintest::SkinTest {
protected:
    void SetUp() override {
        SkinTest::SetUp();
        ASSERT_TRUE(WriteSkinFixture(dir.Path()));
        ASSERT_TRUE(w.Build(dir.Path(), true));
        hwnd = w.root->rf->hwnd;
        harness.Pump();
    }
    void TearDown() override {
        w.Destroy();
        SkinTest::TearDown();
    }
    pw::POINT At(int32_t x, int32_t y) const { return harness.At(hwnd, x, y); }
    void Drag(std::initializer_list<std::pair<int32_t, int32_t>> path, uint32_t mods = H::kNone) {
        auto it = path.begin();
        harness.MouseDown(At(it->first, it->second));
        for (++it; it != path.end(); ++it) harness.MouseMove(At(it->first, it->second), mods);
    }
    SkinFixtureWindow w;
    pw::HWND hwnd = nullptr;
};

TEST_F(SctrlInteraction, FaderDragsNearAndFar) {
    // Fader 20, 30, 30 x 130 with a 30-pixel handle: at 0.5 the handle covers 80 to 110.
    ASSERT_EQ(w.fader->geom[2], 30);
    w.fader->value = 0.5;
    Drag({{35, 95}, {35, 85}});
    EXPECT_NEAR(w.fader->value, 0.6, 1e-9);
    harness.MouseUp(At(35, 85));
    EXPECT_GT(w.changes, 0);

    harness.Advance(1000);
    w.fader->value = 0.5;
    // Pressed at the fader's right-most column, 60 pixels sideways, then 10 up: 30 / 60 of the way.
    Drag({{49, 95}, {109, 95}, {109, 85}});
    EXPECT_NEAR(w.fader->value, 0.55, 1e-9);
    harness.MouseMove(At(60, 85));  // back within 30 pixels at the same height
    EXPECT_NEAR(w.fader->value, 0.6, 1e-9);
    harness.MouseUp(At(60, 85));

    harness.Advance(1000);
    w.fader->value = 0.5;
    // Shift: the first move counts in full, then 10 pixels are a hundredth.
    Drag({{35, 95}, {36, 95}, {36, 85}}, H::kShift);
    EXPECT_NEAR(w.fader->value, 0.51, 1e-9);
    harness.MouseUp(At(36, 85));
}

TEST_F(SctrlInteraction, KnobsLinearAndRotary) {
    SctrlSetKnobRotaryMode(false);
    struct Case {
        uint32_t mods;
        double gain;
    } cases[] = {{H::kNone, 0.1}, {H::kShift, 0.01}};
    for (const Case& c : cases) {
        harness.Advance(1000);
        w.knob->value = 0.5;
        Drag({{96, 50}, {116, 50}}, c.mods);
        EXPECT_NEAR(w.knob->value, 0.5 + c.gain, 1e-9) << c.mods;
        harness.MouseUp(At(116, 50));
    }
    SctrlSetKnobRotaryMode(true);
    harness.Advance(1000);
    w.knob->value = 0.9;
    harness.MouseDown(At(96, 50));  // the cursor jumps to the marker's tip; that move is ignored
    harness.MouseMove(At(84, 62));  // lower left: near 0, a jump of more than 0.5
    EXPECT_NEAR(w.knob->value, 0.9, 1e-9);
    harness.MouseMove(At(108, 38));  // 45 degrees right of straight up: 0.5 + 0.15
    EXPECT_NEAR(w.knob->value, 0.65, 1e-9);
    harness.MouseUp(At(108, 38));
}

TEST_F(SctrlInteraction, ValueBoxClickStepsAndHoldingRepeats) {
    // The send knob's value box: 124, 68, 32 x 12.
    w.valueKnob->value = 0.3;
    harness.Click(At(140, 74));
    EXPECT_NEAR(w.valueKnob->value, 0.29, 1e-9);
    harness.Advance(1000);
    w.valueKnob->value = 0.3;
    harness.MouseDown(At(140, 74));
    harness.Advance(799);
    EXPECT_NEAR(w.valueKnob->value, 0.3, 1e-9);
    harness.Advance(1);
    EXPECT_NEAR(w.valueKnob->value, 0.29, 1e-9);
    harness.Advance(100);
    EXPECT_NEAR(w.valueKnob->value, 0.28, 1e-9);
    harness.Advance(100);
    EXPECT_NEAR(w.valueKnob->value, 0.27, 1e-9);
    harness.MouseUp(At(140, 74));
    harness.Advance(500);
    EXPECT_NEAR(w.valueKnob->value, 0.27, 1e-9);
}

TEST_F(SctrlInteraction, ToggleReleasedOutsideKeepsItsStateSilently) {
    const int32_t before = w.changes;
    harness.MouseDown(At(324, 44));
    EXPECT_EQ(w.toggle->stateValue, 1);  // shows pressed
    harness.MouseUp(At(324, 120));
    EXPECT_EQ(w.toggle->stateValue, 0);
    EXPECT_EQ(w.changes, before);
    harness.Advance(1000);
    harness.Click(At(324, 44));
    EXPECT_EQ(w.toggle->stateValue, 1);
    EXPECT_GT(w.changes, before);
}

TEST_F(SctrlInteraction, TheWheelStepsTheSliderUnderThePointer) {
    w.knob->value = 0.5;
    harness.MouseMove(At(96, 50));
    harness.Wheel(At(96, 50), 1);
    EXPECT_NEAR(w.knob->value, 0.51, 1e-9);
    harness.Wheel(At(96, 50), -1, H::kShift);
    EXPECT_NEAR(w.knob->value, 0.509, 1e-9);
}

TEST_F(SctrlInteraction, DoubleClickTogglesTheDefault) {
    w.fader->value = 0.5;
    harness.DoubleClick(At(35, 95));
    EXPECT_DOUBLE_EQ(w.fader->value, 1.0);
    harness.Advance(1000);
    harness.DoubleClick(At(35, 45));
    EXPECT_DOUBLE_EQ(w.fader->value, 0.5);
}

TEST_F(SctrlInteraction, InlineEditsOfAValueAndAText) {
    harness.Click(At(35, 70));  // on the handle: no step
    ASSERT_EQ(w.root->rf->focus, w.fader);
    harness.Key(pw::VK_RETURN);
    ASSERT_EQ(w.root->rf->edited, w.fader);
    pw::HWND edit = w.root->rf->editHwnd;
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(pw::GetWindowString(edit), "0.750");
    harness.Key('A', H::kCtrl);
    harness.Text("0.25");
    harness.Key(pw::VK_RETURN);
    EXPECT_EQ(w.root->rf->edited, nullptr);
    EXPECT_FALSE(pw::IsWindow(edit));
    EXPECT_DOUBLE_EQ(w.fader->value, 0.25);
    // Escape leaves the value as it was.
    harness.Key(pw::VK_RETURN);
    harness.Text("0.9");
    harness.Key(pw::VK_ESCAPE);
    EXPECT_DOUBLE_EQ(w.fader->value, 0.25);
    // A text-editable control opens on a double click.
    w.title->style |= SS_EDITABLE;
    harness.Advance(1000);
    harness.DoubleClick(At(100, 12));
    ASSERT_EQ(w.root->rf->edited, w.title);
    harness.Key('A', H::kCtrl);
    harness.Text("Renamed");
    const int32_t before = w.changes;
    harness.Key(pw::VK_RETURN);
    EXPECT_STREQ(w.title->text, "Renamed");
    EXPECT_EQ(w.changes, before + 1);
}

TEST_F(SctrlInteraction, ANumericInlineEditStepsByKeysAndDragsInTheControlsFormat) {
    w.fader->style |= SS_NUMEDIT;
    harness.Click(At(35, 70));
    ASSERT_EQ(w.root->rf->focus, w.fader);
    SctrlSetControlValue(w.fader, 0.5, 0);
    harness.Key(pw::VK_RETURN);
    pw::HWND edit = w.root->rf->editHwnd;
    ASSERT_NE(edit, nullptr);
    auto text = [&] { return pw::GetWindowString(edit); };
    // Shown in the control's number format; the step is 0.1 (Shift a tenth, pages ten).
    EXPECT_EQ(text(), "0.50");
    struct Step {
        pw::UINT key;
        uint32_t mods;
        const char* after;
    };
    for (const Step& s : {Step{pw::VK_UP, H::kNone, "0.60"}, Step{pw::VK_UP, H::kShift, "0.61"},
                          Step{pw::VK_NEXT, H::kNone, "-0.39"}, Step{pw::VK_PRIOR, H::kNone, "0.61"}}) {
        harness.KeyDown(s.key, s.mods);
        harness.KeyUp(s.key);
        EXPECT_EQ(text(), s.after) << s.key;
    }
    harness.Key('A', H::kCtrl);
    harness.Text("0,3");
    EXPECT_EQ(text(), "0.3");
    // Dragged 25 pixels down: two steps less.
    harness.Advance(1000);
    const pw::POINT centre = harness.Centre(edit);
    harness.MouseDown(centre);
    harness.MouseMove(pw::POINT{centre.x, centre.y + 25});
    harness.MouseUp(pw::POINT{centre.x, centre.y + 25});
    EXPECT_EQ(text(), "0.10");
    // The library's wheel message steps it as well.
    pw::SendMessage(edit, kMsgWheelStep, static_cast<pw::WPARAM>(120), 0);
    EXPECT_EQ(text(), "0.20");
    pw::SendMessage(edit, kMsgWheelStep, static_cast<pw::WPARAM>(-120), 0);
    EXPECT_EQ(text(), "0.10");
    ASSERT_EQ(w.root->rf->edited, w.fader);
    harness.Key(pw::VK_RETURN);
    EXPECT_EQ(w.root->rf->edited, nullptr);
    EXPECT_NEAR(w.fader->value, 0.1, 1e-9);
    // A format starting with "-" leaves a plain edit: the arrow keys step nothing.
    std::strcpy(w.fader->numberFormat, "-");
    harness.Key(pw::VK_RETURN);
    edit = w.root->rf->editHwnd;
    ASSERT_NE(edit, nullptr);
    harness.Key(pw::VK_UP);
    EXPECT_EQ(text(), "0.100");
    harness.Key(pw::VK_ESCAPE);
    EXPECT_EQ(w.root->rf->edited, nullptr);
    EXPECT_NEAR(w.fader->value, 0.1, 1e-9);
    // The window goes (at the end of the test) with a numeric edit open.
    std::strcpy(w.fader->numberFormat, "%.2f");
    harness.Key(pw::VK_RETURN);
    EXPECT_NE(w.root->rf->numericEdit, nullptr);
}

TEST_F(SctrlInteraction, ArrowKeysMoveTheFocusToTheNeighbourOnTheSameTop) {
    // A button nearer to the right of the knob but lower: the knob beside it with the
    // same top edge still wins.
    SctrlControl* lower = SctrlAddChild(w.root, SK_BUTTON, 100, 50, 16, 10);
    harness.Click(At(470, 200));
    SctrlSetFocusControl(w.root, w.knob, 0);
    harness.Key(pw::VK_RIGHT);
    EXPECT_EQ(w.root->rf->focus, w.valueKnob);
    harness.Key(pw::VK_LEFT);
    EXPECT_EQ(w.root->rf->focus, w.knob);
    harness.Key(pw::VK_DOWN);  // the lower button lies more beside than below: the slider under the knob
    EXPECT_EQ(w.root->rf->focus, w.hfader);
    EXPECT_NE(w.root->rf->focus, lower);
    // The tooltip of the control under the mouse comes from the name table.
    harness.MouseMove(At(96, 50));
    std::string tip;
    SctrlControl* remembered = nullptr;
    ASSERT_TRUE(SctrlGetTooltipText(&w.entry, &remembered, &tip));
    EXPECT_EQ(remembered, w.knob);
    EXPECT_EQ(tip, "Pan");
}

TEST_F(SctrlInteraction, APartialRedrawLeavesNoStaleBarOrValueText) {
    // The horizontal fader (80, 96, 200 x 14) draws a bar in its fill colour.
    const plat::gfx::COLORREF bar = static_cast<plat::gfx::COLORREF>(w.hfader->fillColor);
    SctrlSetControlValue(w.hfader, 0.8, SV_CALLBACK);
    harness.Paint();
    EXPECT_EQ(harness.Pixel(hwnd, 80 + 150, 102), bar);
    SctrlSetControlValue(w.hfader, 0.2, SV_CALLBACK);
    harness.Paint();
    EXPECT_NE(harness.Pixel(hwnd, 80 + 150, 102), bar);
    EXPECT_EQ(harness.Pixel(hwnd, 80 + 20, 102), bar);
    // The fader's value text is drawn on a clean box each time: the same pixels for
    // the same value, whatever was shown before.
    SctrlSetControlValue(w.fader, 0.5, SV_TEXT);
    harness.Paint();
    const plat::gfx::Surface first = harness.Snapshot(hwnd).Crop(plat::gfx::RECT{20, 164, 50, 178});
    SctrlSetControlValue(w.fader, 0.88, SV_TEXT);
    harness.Paint();
    SctrlSetControlValue(w.fader, 0.5, SV_TEXT);
    harness.Paint();
    EXPECT_TRUE(harness.Snapshot(hwnd).Crop(plat::gfx::RECT{20, 164, 50, 178}).SamePixels(first));
}

TEST_F(SctrlInteraction, AFaderIsComposedAsOnePictureOfItsWidthAndMargin) {
    // The fader (20, 30, 30 x 130) draws its handle one pixel right of its track, so
    // the handle reaches into the fader's right margin (10). A redraw of the fader
    // renews the whole picture: the same pixels as a full repaint at the new value.
    const plat::gfx::Surface before = harness.Snapshot(hwnd);
    for (double value : {0.25, 0.9, 0.0}) {
        SctrlSetControlValue(w.fader, value, SV_CALLBACK);
        harness.Paint();
        const plat::gfx::Surface partial = harness.Snapshot(hwnd);
        EXPECT_FALSE(partial.SamePixels(before)) << value;
        pw::InvalidateRect(hwnd, nullptr, true);
        harness.Paint();
        EXPECT_TRUE(harness.Snapshot(hwnd).SamePixels(partial)) << value;
    }
    // Without a margin the picture ends at the fader's right edge: the handle is cut there.
    const int32_t handleY = 30 + 100 + 15;  // value 0: the handle at the bottom
    EXPECT_NE(harness.Pixel(hwnd, 50, handleY), harness.Pixel(hwnd, 52, handleY));
    w.fader->geom[1] = 0;
    pw::InvalidateRect(hwnd, nullptr, true);
    harness.Paint();
    EXPECT_EQ(harness.Pixel(hwnd, 50, handleY), harness.Pixel(hwnd, 52, handleY));
}

TEST_F(SctrlInteraction, LayoutEditKeysAndSave) {
    harness.Click(At(470, 200));  // the window takes the keyboard
    harness.Key('M', H::kCtrl | H::kShift | H::kAlt);
    ASSERT_TRUE(w.root->rf->viewFlags & VF_EDITMODE);
    harness.Advance(1000);
    harness.Click(At(35, 45));
    ASSERT_EQ(w.root->rf->focus, w.fader);
    const int32_t left = w.fader->left;
    harness.Key(pw::VK_RIGHT, H::kCtrl);
    EXPECT_EQ(w.fader->left, left + 1);
    harness.Key(pw::VK_RIGHT, H::kCtrl | H::kAlt);
    EXPECT_EQ(w.fader->left, left + 11);
    EXPECT_NE(pw::GetWindowString(hwnd).find("FIXTURE_FADER"), std::string::npos);

    // 9 then 1: the source rectangle of image 1 moves instead of the control.
    harness.Key('9');
    harness.Key('1');
    const plat::gfx::RECT src = w.fader->source[1];
    harness.Key(pw::VK_DOWN, H::kCtrl);
    EXPECT_EQ(w.fader->source[1].top, src.top + 1);
    EXPECT_EQ(w.fader->left, left + 11);
    const std::string caption = pw::GetWindowString(hwnd);
    EXPECT_EQ(caption.substr(caption.size() - 6), "Move:1") << caption;
    harness.Key('1');
    harness.Key('9');

    // Shift+Left on a 2-pixel control: 1, then 0, never below.
    harness.Advance(1000);
    harness.Click(At(330, 44));
    ASSERT_EQ(w.root->rf->focus, w.toggle);
    SctrlSetSize(w.toggle, 2, w.toggle->height);
    for (int expected : {1, 0, 0}) {
        harness.Key(pw::VK_LEFT, H::kShift);
        EXPECT_EQ(w.toggle->width, expected);
    }
    SctrlSetSize(w.toggle, 48, 20);

    harness.Key(pw::VK_HOME, H::kCtrl);
    EXPECT_EQ(w.saves, 1);
    harness.Key('M', H::kCtrl | H::kShift | H::kAlt);
    EXPECT_FALSE(w.root->rf->viewFlags & VF_EDITMODE);

    SkinFixtureWindow again;
    w.Destroy();
    ASSERT_TRUE(again.Build(dir.Path(), false));
    EXPECT_EQ(again.fader->left, left + 11);
    EXPECT_EQ(again.fader->source[1].top, src.top + 1);
}

}  // namespace

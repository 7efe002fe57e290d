// The object editor through the program, headless, on the project-window fixture:
// "&Object Editor..." toggles it on the selected object, its fields write into the
// object at once, the arrangement is redrawn 200 ms after the last change, the
// caption shows the change against the snapshot, page changes keep the snapshot,
// and following the selection makes one undo copy "Use Object Editor".
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/ObjectEditorFixture.h"
#include "TestSupport.h"
#include "app/shell/AppShell.h"
#include "audio/devices/OutputUnits.h"
#include "audio/play/PlayControl.h"
#include "edit/objects/ObjectTempoSync.h"
#include "app/shell/MainFrame.h"
#include "app/settings/Settings.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "edit/objects/ObjectModes.h"
#include "edit/objects/StretchModes.h"
#include "engine/memory/Pools.h"
#include "engine/projects/VipUndo.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/frame/Menu.h"
#include "view/draw/ObjectDraw.h"
#include "view/objecteditor/ObjectEditor.h"
#include "view/arrangement/Qor4View.h"
#include "view/arrangement/ViewState.h"

using namespace plat::win;
namespace pg = plat::gfx;

namespace {

// Each test starts from a freshly set up fixture with the song opened, and drives the editor
// through commands, control texts and window messages. The helpers fetch the window through
// Editor() at every call, because a page change can open a different template in place of the old
// one. Caption() copes with a closed editor; SetItemText() and ItemEnabled() do not, so an open
// editor has to be asserted before they are used.
struct ObjectEditorTest : ObjectEditorFixture {
    void SetUp() override {
        // A fatal assertion inside a called function only leaves that function. The wrapper makes
        // SetUp() return as well, so no song is opened on a fixture that failed to come up.
        ASSERT_NO_FATAL_FAILURE(ObjectEditorFixture::SetUp());
        ASSERT_NO_FATAL_FAILURE(OpenSong());
    }
    // "Select next Object" from the cursor at 0 selects the first object of track 1.
    void SelectFirstObject() {
        v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 0;
        Command(33954);
        ASSERT_TRUE(Object(0, 0)->ple_Flags & PLE_SELECTED);
    }
    std::string Caption() { return Editor() ? GetWindowTextString(Editor()->Handle()) : std::string(); }
    static std::string GetWindowTextString(HWND w) {
        char buf[512] = {};
        GetWindowText(w, buf, sizeof buf);
        return buf;
    }
    // Setting the text does not send EN_KILLFOCUS. Fields that act or reformat when the focus
    // leaves them need that notification sent separately, as several tests below do.
    void SetItemText(int id, const std::string& text) {
        SetWindowText(GetDlgItem(Editor()->Handle(), id), text.c_str());
        h.Pump();
    }
    // The sizes are compared first because the loops run over the bounds of a and would otherwise
    // read outside a smaller b. The first differing pixel ends the comparison.
    static bool Same(const pg::Surface& a, const pg::Surface& b) {
        if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
        for (int32_t y = 0; y < a.Height(); ++y)
            for (int32_t x = 0; x < a.Width(); ++x)
                if (a.GetColor(x, y) != b.GetColor(x, y)) return false;
        return true;
    }
    // Gives a decibel value the two decimals of the send field: 20 * log10(0.5) is -6.0206 and
    // becomes "-6.02".
    static std::string Format2(double v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.2f", v);
        return buf;
    }
    bool ItemEnabled(int id) { return IsWindowEnabled(GetDlgItem(Editor()->Handle(), id)); }
};

TEST_F(ObjectEditorTest, TheCommandTogglesTheEditorOnTheSelectedObjectInTheConfiguredVariant) {
    // Nothing selected: the message "No objects selected" and no editor.
    Command(32973);
    EXPECT_EQ(Editor(), nullptr);
    ASSERT_FALSE(h.Modals().empty());
    EXPECT_NE(h.Modals().back().text.find("No objects selected"), std::string::npos);

    SelectFirstObject();
    // Pairs the stored page id with the template that has to open. 0 and 2158 fall back to the
    // effects page. So does kOeMidi, because the object's sample does not carry SF_MIDI here;
    // ScreenshotOfEveryVariant sets that flag and then gets the MIDI page.
    struct Case {
        int32_t configured, opened;
    } cases[] = {{0, kOeEffects}, {2158, kOeEffects}, {kOeFades, kOeFades}, {kOeTimePitch, kOeTimePitch},
                 {kOeMini, kOeMini}, {kOeMaxi, kOeMaxi}, {kOeMidi, kOeEffects}};
    for (const Case& c : cases) {
        GetSettings().ObjectEditorID = c.configured;
        Command(32973);
        ASSERT_NE(Editor(), nullptr) << c.configured;
        EXPECT_EQ(Editor()->TemplateId(), c.opened) << c.configured;
        EXPECT_TRUE(IsWindowVisible(Editor()->Handle()));
        EXPECT_EQ(Editor()->object, Object(0, 0));
        EXPECT_EQ(Editor()->trackIndex, 0);
        EXPECT_EQ(GetObjectEditorObject(), Object(0, 0));
        // The same command closes it again, without an undo copy for an unchanged object.
        const int32_t undo = v->pi_UndoCount;
        // The command is a toggle, so each pass must end with the editor closed. If it stayed
        // open, the next pass would close it instead of opening the next variant.
        Command(32973);
        EXPECT_EQ(Editor(), nullptr) << c.configured;
        EXPECT_EQ(v->pi_UndoCount, undo);
    }
}

TEST_F(ObjectEditorTest, TheVolumeFaderChangesTheVolumeAtOnceAndTheArrangementIsRedrawnOnce200MsAfterTheLast) {
    // Track 1 shows the object volume line, so a volume change shows in the arrangement.
    HeadOf<SampleInfo>(&v->pi_TrackList)->si_TrackFlags |= TRK_OBJECT_VOLUME;
    UpdateProjectWindow(v, 0);
    h.Pump();
    SelectFirstObject();
    Command(32973);
    ASSERT_NE(Editor(), nullptr);
    PlayListEntry* o = Object(0, 0);
    ASSERT_EQ(ple_Volume(o), 65535);
    HWND view = static_cast<CQor4View*>(v->pi_View)->Handle();
    h.Pump();
    // Taken after the selection and the opening of the editor have been drawn, so a later
    // difference from this picture can only come from the volume change.
    const pg::Surface before = h.Snapshot(view);
    h.Spy(Editor()->Handle());

    // The handle dragged down in three quick steps, 50 ms apart: each step writes the
    // volume at once.
    HWND fader = GetDlgItem(Editor()->Handle(), 424);
    RECT r{};
    GetClientRect(fader, &r);
    // Position 110 is at the top and 0 at the bottom, with half pixels kept free at either end.
    // Position p therefore lies at half + travel * (110 - p) / 110. With a client height of 118
    // the travel is 110, and position 90 is at 4 + 20 = 24. Moving down by 6 pixels a step then
    // lowers the position each time.
    const int half = 4, y90 = half + (r.bottom - 2 * half) * (110 - 90) / 110;
    h.MouseDown(h.At(fader, r.right / 2, y90));
    h.Pump();
    int last = 90;
    for (int i = 1; i <= 3; ++i) {
        h.MouseMove(h.At(fader, r.right / 2, y90 + 6 * i));
        h.Pump();
        const int pos = Editor()->volumeFader.GetPos();
        EXPECT_LT(pos, last);
        last = pos;
        // The cast cuts the fraction off instead of rounding, so the expected value must be
        // computed in just this way to match exactly.
        EXPECT_EQ(ple_Volume(o), static_cast<int32_t>(std::pow(10.0, VolumeFaderDb(pos) / 20.0) * 65535.0));
        // No time passes after the third step, so the 199 ms below count from the last change. The
        // steps fall at 0, 50 and 100 ms and the wait ends at 299 ms; a delay that was not
        // restarted by each step would already have run out at 200 ms and been seen.
        if (i < 3) h.Advance(50);
    }
    h.MouseUp(h.At(fader, r.right / 2, y90 + 18));
    h.Pump();
    // The spy logs the messages of the editor window. Only WM_TIMER with id 1 is counted, so that
    // any other timer of the window does not disturb the result.
    auto timerFires = [&] {
        int n = 0;
        for (const auto& m : h.Log(WM_TIMER))
            if (m.wParam == 1) ++n;
        return n;
    };
    // 199 ms after the last change nothing has been drawn yet.
    h.Advance(199);
    EXPECT_EQ(timerFires(), 0);
    EXPECT_TRUE(Same(h.Snapshot(view), before));
    // At 200 ms the arrangement is drawn once.
    h.Advance(2);
    EXPECT_EQ(timerFires(), 1);
    EXPECT_FALSE(Same(h.Snapshot(view), before));
    // A repeating timer would fire about five more times in this second; the count staying at 1
    // shows that the redraw timer is stopped after its one shot.
    h.Advance(1000);
    EXPECT_EQ(timerFires(), 1);
    h.StopSpy();
}

TEST_F(ObjectEditorTest, CaptionChangeMarkToAllPageChangesAndCancel) {
    SelectFirstObject();
    // Counting from 0 lets the test compare with the exact mark added by the first change, and
    // lets it see at the end that Cancel takes the mark away again.
    v->pi_ChangeCount = 0;
    // 65535 is 0 dB. It has to be set before the editor opens, because the snapshot is taken then,
    // and typing "0" further down must land exactly on the snapshot's value.
    Object(0, 0)->ple_Gain = 65535;
    Command(32973);
    ASSERT_NE(Editor(), nullptr);
    const std::string source = Object(0, 0)->ple_Source->pi_Name;
    // Only the file name of the source is shown. If the path holds no separator, find_last_of
    // gives npos, and npos + 1 wraps to 0, so the whole name is used.
    EXPECT_EQ(Caption(), "Object Editor \"obj\"  (Track 1)   " + source.substr(source.find_last_of("\\/") + 1));
    EXPECT_EQ(Caption().find(" *"), std::string::npos);
    EXPECT_FALSE(ItemEnabled(5));
    // A change: " *", the project counts as changed, "to all" is enabled.
    SetItemText(1011, "3");
    EXPECT_NE(Caption().find("(Track 1) *"), std::string::npos) << Caption();
    EXPECT_EQ(v->pi_ChangeCount, kObjectEditorChangeMark);
    EXPECT_TRUE(ItemEnabled(5));
    // Back to the snapshot's value: no mark, "to all" disabled again.
    SetItemText(1011, "0");
    EXPECT_EQ(Caption().find(" *"), std::string::npos) << Caption();
    EXPECT_FALSE(ItemEnabled(5));

    // Two page changes keep the snapshot; Cancel restores the state from before the first.
    PlayListEntry* o = Object(0, 0);
    SetItemText(1011, "-6");
    // -6 dB gives 10^-0.3 * 65535 = 32845 after the cut. The value is kept to show that the page
    // changes below do not touch the edited object.
    const int32_t changedGain = o->ple_Gain;
    EXPECT_NE(changedGain, 65535);
    // The later checks compare this pointer and not the contents, so a page change that took a new
    // snapshot, even an equal one, would be noticed. A new snapshot would hold the -6 dB and
    // Cancel could no longer get back to 0 dB.
    PlayListEntry* snapshot = ObjectEditorBackup();
    ClickItem(963);
    ASSERT_NE(Editor(), nullptr);
    EXPECT_EQ(Editor()->TemplateId(), kOeFades);
    EXPECT_EQ(ObjectEditorBackup(), snapshot);
    // The page reached by the button is also stored as the configured one, so the next opening
    // starts there.
    EXPECT_EQ(GetSettings().ObjectEditorID, kOeFades);
    // The system menu holds the page, size and navigation entries; "Mini Mode" reopens small.
    HMENU sys = GetSystemMenu(Editor()->Handle(), false);
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(GetMenuString(sys, kOeSysMiniMode, MF_BYCOMMAND), "Mini Mode");
    EXPECT_EQ(GetMenuString(sys, kOeSysNextObject, MF_BYCOMMAND), "&Next Object");
    SendMessage(Editor()->Handle(), WM_SYSCOMMAND, kOeSysMiniMode, 0);
    h.Pump();
    ASSERT_NE(Editor(), nullptr);
    EXPECT_EQ(Editor()->TemplateId(), kOeMini);
    EXPECT_EQ(ObjectEditorBackup(), snapshot);
    ClickItem(1174);
    ASSERT_NE(Editor(), nullptr);
    EXPECT_EQ(Editor()->TemplateId(), kOeMaxi);
    EXPECT_EQ(ObjectEditorBackup(), snapshot);
    EXPECT_EQ(o->ple_Gain, changedGain);
    // An equalizer band and the dynamics ratio set on the maxi page.
    SetItemText(357, "6");
    SendMessage(Editor()->Handle(), WM_COMMAND, MAKEWPARAM(357, EN_KILLFOCUS),
                reinterpret_cast<LPARAM>(GetDlgItem(Editor()->Handle(), 357)));
    ASSERT_NE(o->ple_Equalizer, nullptr);
    // The knob is set and its change message is then sent by hand with the control id 470 and the
    // position. Position 60 stands for a ratio of 4.0, and the object gets a dynamics block if it
    // had none.
    Editor()->ratioKnob.SetPos(60);
    SendMessage(Editor()->Handle(), kMsgVekKnobChanged, 470, 60);
    ASSERT_NE(o->ple_Dynamics, nullptr);
    EXPECT_FLOAT_EQ(o->ple_Dynamics->ratio, 4.0f);
    EXPECT_EQ(ItemText(360), "4.0");
    const int32_t undo = v->pi_UndoCount;
    ClickItem(IDCANCEL);
    EXPECT_EQ(Editor(), nullptr);
    EXPECT_EQ(o->ple_Gain, 65535);
    EXPECT_EQ(o->ple_Equalizer, nullptr);
    // Cancel may either remove the dynamics block or leave one with the neutral ratio 1.0; both
    // count as restored. The null test comes first so that the ratio is read only from an existing
    // block.
    EXPECT_TRUE(!o->ple_Dynamics || o->ple_Dynamics->ratio == 1.0f);
    EXPECT_EQ(v->pi_UndoCount, undo);
    EXPECT_EQ(v->pi_ChangeCount, 0);
    EXPECT_TRUE(o->ple_Flags & PLE_SELECTED);
}

TEST_F(ObjectEditorTest, SelectingTheNextObjectWithChangesMakesOneUndoCopyAndReopensOnIt) {
    SelectFirstObject();
    Command(32973);
    ASSERT_NE(Editor(), nullptr);
    SetItemText(155, "verse");
    EXPECT_STREQ(Object(0, 0)->ple_Name, "verse");
    // Read after the name was typed, so the increase by one checked below belongs to the change of
    // object and not to the typing.
    const int32_t undo = v->pi_UndoCount;
    Command(33954);  // Select next Object
    ASSERT_NE(Editor(), nullptr);
    EXPECT_EQ(Editor()->object, Object(0, 1));
    EXPECT_EQ(v->pi_UndoCount, undo + 1);
    int selected = 0;
    const std::vector<std::string> lines = UndoHistoryLines(v, &selected);
    ASSERT_FALSE(lines.empty());
    bool named = false;
    // All lines are searched, so the test does not depend on where in the history the entry is
    // listed.
    for (const std::string& l : lines) named |= l.find("Use Object Editor") != std::string::npos;
    EXPECT_TRUE(named);
    // The new object is unchanged: closing makes no copy.
    Command(32973);
    EXPECT_EQ(Editor(), nullptr);
    EXPECT_EQ(v->pi_UndoCount, undo + 1);
    // The close box keeps a change and makes no undo copy.
    Command(32973);
    ASSERT_NE(Editor(), nullptr);
    SetItemText(155, "chorus");
    // WM_CLOSE takes another way out than the toggle command and than Cancel: the typed name stays
    // in the object, and the undo count does not move.
    SendMessage(Editor()->Handle(), WM_CLOSE, 0, 0);
    h.Pump();
    EXPECT_EQ(Editor(), nullptr);
    EXPECT_STREQ(Object(0, 1)->ple_Name, "chorus");
    EXPECT_EQ(v->pi_UndoCount, undo + 1);
}

TEST_F(ObjectEditorTest, ToAllCopiesOnlyWhatDiffersToTheOtherSelectedObjects) {
    Command(33951);  // select all
    PlayListEntry *a = Object(0, 0), *b = Object(0, 1), *c = Object(1, 0);
    // Set before the editor opens on a, whose own pan is left alone. Copying every setting of a,
    // instead of only the differing ones, would overwrite this 12000 and be caught below.
    c->ple_Pan = 12000;
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 0;
    OpenObjectEditor(v, 0, a);
    h.Pump();
    ASSERT_NE(Editor(), nullptr);
    SetItemText(1011, "-3");
    const int32_t gain = a->ple_Gain;
    // Only the gain differs from the snapshot of a, so the gain alone goes to b and c: -3 dB is
    // 10^-0.15 * 65535, cut to 46395.
    ClickItem(5);
    EXPECT_EQ(b->ple_Gain, gain);
    EXPECT_EQ(c->ple_Gain, gain);
    EXPECT_EQ(c->ple_Pan, 12000);  // the pan was not changed in the editor
    EXPECT_EQ(b->ple_Pan, 0);
    EXPECT_STREQ(c->ple_Name, "obj");
    // A new snapshot: the settings no longer differ.
    EXPECT_FALSE(ItemEnabled(5));
    EXPECT_EQ(Caption().find(" *"), std::string::npos);
}

TEST_F(ObjectEditorTest, GainAndVolumeFields) {
    SelectFirstObject();
    Command(32973);
    ASSERT_NE(Editor(), nullptr);
    PlayListEntry* o = Object(0, 0);
    // Changed behind the editor's back, so that the first row, "0", has to write 65535 and cannot
    // pass just because the value was there already.
    o->ple_Gain = 40000;
    // The rows build on each other. The fader puts -24 dB at 0, 0 dB at 100 and 6 dB at 150. "7"
    // lies past the top and stays at 6 dB. "x" is no number and leaves the -24 dB of the row
    // before: 10^-1.2 * 65535 = 4134.98, cut to 4134.
    struct GainCase {
        const char* text;
        int32_t gain;
        int fader;
    } gains[] = {{"0", 65535, 100}, {"6", static_cast<int32_t>(std::pow(10.0, 0.3) * 65535.0), 150},
                 {"7", static_cast<int32_t>(std::pow(10.0, 0.3) * 65535.0), 150}, {"-24", static_cast<int32_t>(std::pow(10.0, -1.2) * 65535.0), 0},
                 {"x", static_cast<int32_t>(std::pow(10.0, -1.2) * 65535.0), 0}};
    for (const GainCase& g : gains) {
        SetItemText(1011, g.text);
        EXPECT_EQ(o->ple_Gain, g.gain) << g.text;
        EXPECT_EQ(Editor()->gainFader.GetPos(), g.fader) << g.text;
    }
    // Losing the focus shows the gain again.
    SendMessage(Editor()->Handle(), WM_COMMAND, MAKEWPARAM(1011, EN_KILLFOCUS),
                reinterpret_cast<LPARAM>(GetDlgItem(Editor()->Handle(), 1011)));
    // The field held "x" until now. The text is made from the stored gain: 4134 is about -24.002
    // dB, which shows as "-24.00".
    EXPECT_EQ(ItemText(1011), "-24.00");

    struct VolumeCase {
        int position;
        const char* text;
    } volumes[] = {{90, "0.0"}, {62, "-8.0"}, {63, "-8.1"}, {110, "6.0"}, {0, "-70.0"}};
    for (const VolumeCase& c : volumes) {
        // The fader first goes to a position that differs from the wanted one, 89 for 90 and 90
        // for the others, so that the second call is a real move in every row.
        Editor()->volumeFader.SetPosNotify(c.position == 90 ? 89 : 90, 1);
        Editor()->volumeFader.SetPosNotify(c.position, 1);
        h.Pump();
        EXPECT_EQ(ItemText(1010), c.text) << c.position;
        EXPECT_EQ(ple_Volume(o), static_cast<int32_t>(std::pow(10.0, VolumeFaderDb(c.position) / 20.0) * 65535.0));
    }
    // The last row left the fader at its bottom. That is -70 dB and not silence: 10^-3.5 * 65535
    // is about 20, so the volume does not reach zero.
    EXPECT_EQ(ple_Volume(o) > 0, true);
    Editor()->volumeFader.SetPosNotify(90, 1);
    EXPECT_EQ(ple_Volume(o), 65535);
    // "Reset" puts the volume back to 0 dB.
    Editor()->volumeFader.SetPosNotify(62, 1);
    // The fader was moved to 62 just before, since a reset from 0 dB would show nothing.
    ClickItem(200);
    EXPECT_EQ(ple_Volume(o), 65535);
    EXPECT_EQ(Editor()->volumeFader.GetPos(), 90);
}

TEST_F(ObjectEditorTest, FadeShapeOffsetAndGlobalCrossfadeFields) {
    SelectFirstObject();
    PlayListEntry* o = Object(0, 0);
    o->ple_FadeIn = 44100;
    GetSettings().ObjectEditorID = kOeFades;
    Command(32973);
    ASSERT_NE(Editor(), nullptr);
    ASSERT_EQ(Editor()->TemplateId(), kOeFades);
    // A shape typed beyond the range is corrected and written back.
    struct ShapeCase {
        int edit;
        const char* typed;
        const char* shown;
        int16_t shape;
        int fader;
    } shapes[] = {{143, "250", "100", 100, 200}, {143, "-7", "-7", -7, 93}, {149, "-250", "-100", -100, 0},
                  {149, "40", "40", 40, 140}};
    // The shape fader runs from 0 to 200 with shape 0 in the middle, so its position is the shape
    // plus 100: -7 gives 93 and 40 gives 140. The field itself is rewritten only where the typed
    // value is out of range.
    for (const ShapeCase& c : shapes) {
        SetItemText(c.edit, c.typed);
        EXPECT_EQ(ItemText(c.edit), c.shown) << c.typed;
        // Index 0 of the shape values and of the faders belongs to the fade-in, index 1 to the
        // fade-out.
        const int side = c.edit == 143 ? 0 : 1;
        EXPECT_EQ(o->ple_Halves[side], c.shape) << c.typed;
        EXPECT_EQ(Editor()->fadeShapeFaders[side].GetPos(), c.fader) << c.typed;
    }
    // The shape buttons: "Cos." sets shape 100 with the cosine flag, "Linear" 0 without.
    ClickItem(158);
    EXPECT_EQ(o->ple_Halves[0], 100);
    // The shape number alone does not tell the curves apart: "Exp." further down gives 100 as
    // well. Bit 25 marks the cosine, so "Linear" has to clear it besides setting the shape to 0.
    EXPECT_TRUE(o->ple_Flags & (1u << 25));
    EXPECT_EQ(ItemText(143), "100");
    ClickItem(142);
    EXPECT_EQ(o->ple_Halves[0], 0);
    EXPECT_FALSE(o->ple_Flags & (1u << 25));
    // An offset typed as 150 is written back as 100.0000 and applied.
    SetItemText(580, "150");
    EXPECT_EQ(ItemText(580), "100.0000");
    // The field shows percent with four decimals, while the object stores a fraction, so 100.0000
    // is 1.0 and 50.0000 is 0.5.
    EXPECT_DOUBLE_EQ(ple_FadeInOffset(o), 1.0);
    ClickItem(583);
    EXPECT_EQ(ItemText(580), "50.0000");
    EXPECT_EQ(ItemText(581), "50.0000");
    EXPECT_DOUBLE_EQ(ple_FadeInOffset(o), 0.5);
    EXPECT_DOUBLE_EQ(ple_FadeOutOffset(o), 0.5);
    // "&Setzen": a fade-in of 44100 samples at 44.1 kHz stores 1000 ms as both times.
    ClickItem(271);
    EXPECT_EQ(GetSettings().CrossFades[0].cfs_InTime, 1000);
    EXPECT_EQ(GetSettings().CrossFades[0].cfs_OutTime, 1000);
    EXPECT_FLOAT_EQ(GetSettings().CrossFades[0].cfs_InRatio, 0.5f);
    // "&Holen" gives the object those settings back: both fades 44100 samples.
    o->ple_FadeIn = o->ple_FadeOut = 0;
    // Both fades were just set to 0, so the lengths can only come from the stored times: 1000 ms
    // at 44.1 kHz is 44100 samples.
    ClickItem(270);
    EXPECT_EQ(o->ple_FadeIn, 44100);
    EXPECT_EQ(o->ple_FadeOut, 44100);

    // The fade-out's "Menu" opens the fade menu for the fade-out: "Exp." and "Reset".
    h.AnswerModalKey(VK_ESCAPE);
    // The Escape key is arranged before the click, because the menu is modal and has to be
    // answered while the click is being handled. The menu closes without a choice, but the editor
    // keeps the side it was opened for, and the two commands sent below act on that side.
    ClickItem(197);
    EXPECT_EQ(Editor()->fadePopupSide, 1);
    SendMessage(Editor()->Handle(), WM_COMMAND, 39779, 0);
    EXPECT_EQ(o->ple_Halves[1], 100);
    EXPECT_EQ(ItemText(149), "100");
    SendMessage(Editor()->Handle(), WM_COMMAND, 39777, 0);
    EXPECT_EQ(o->ple_FadeOut, 0);
    EXPECT_EQ(o->ple_FadeIn, 44100);
}

TEST_F(ObjectEditorTest, StretchFactorAndPitchFieldsAreLimitedByTheAlgorithm) {
    SelectFirstObject();
    PlayListEntry* o = Object(0, 0);
    GetSettings().ObjectEditorID = kOeTimePitch;
    Command(32973);
    ASSERT_NE(Editor(), nullptr);
    ASSERT_EQ(Editor()->TemplateId(), kOeTimePitch);
    HWND dlg = Editor()->Handle();
    // The factor is taken over when the field loses the focus, so the notification is sent after
    // the text. The pitch field 218 is applied by the text change alone.
    auto typeFactor = [&](const char* text) {
        SetItemText(217, text);
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(217, EN_KILLFOCUS), reinterpret_cast<LPARAM>(GetDlgItem(dlg, 217)));
        h.Pump();
    };
    // CB_SETCURSEL does not notify the parent window, so CBN_SELCHANGE has to be sent for the
    // editor to see the choice.
    auto choose = [&](int item) {
        HWND combo = GetDlgItem(dlg, 4073);
        SendMessage(combo, CB_SETCURSEL, item, 0);
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(4073, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
        h.Pump();
    };
    // Standard: 8 is beyond the limit; it beeps and shows 4.
    EXPECT_EQ(SendMessage(GetDlgItem(dlg, 4073), CB_GETCURSEL, 0, 0), 1);
    int beeps = Editor()->beeps;
    typeFactor("8");
    EXPECT_EQ(ItemText(217), "4.00000");
    EXPECT_EQ(Editor()->beeps, beeps + 1);
    // The object stores the reciprocal of the shown factor: 4 becomes 0.25 and, with Resample, 8
    // becomes 0.125.
    EXPECT_FLOAT_EQ(o->ple_Stretch, 0.25f);
    // A negative factor gives 1 with a beep.
    typeFactor("-2");
    EXPECT_EQ(ItemText(217), "1.00000");
    EXPECT_EQ(Editor()->beeps, beeps + 2);
    EXPECT_FLOAT_EQ(o->ple_Stretch, 1.0f);
    // 30 semitones in Standard shows 24.00.
    SetItemText(218, "30");
    EXPECT_EQ(ItemText(218), "24.00");
    EXPECT_EQ(Editor()->beeps, beeps + 3);
    // Pitch and factor are two views of one value here: 24 semitones are two octaves, 2^(24/12) =
    // 4, which is the same limit as for the factor.
    EXPECT_EQ(ItemText(219), "4.00000");
    // Resample accepts 8.
    choose(0);
    EXPECT_TRUE(o->ple_Flags2 & kStretchBitResample);
    beeps = Editor()->beeps;
    typeFactor("8");
    EXPECT_EQ(ItemText(217), "8.00000");
    EXPECT_EQ(Editor()->beeps, beeps);
    EXPECT_FLOAT_EQ(o->ple_Stretch, 0.125f);

    // "Stretch Length": the change of the length. Back in Standard, one length more
    // halves the ratio; seven more would go beyond the limit: beep, 4 and 3 lengths.
    choose(1);
    // Back to factor 1, so that the object is as long as its source window and the length changes
    // below are easy to follow.
    typeFactor("1");
    ASSERT_FLOAT_EQ(o->ple_Stretch, 1.0f);
    const int32_t L = o->ple_SourceEnd - o->ple_SourceStart;
    ASSERT_EQ(L, 88200);
    // The field holds the change against the source length L, so the factor is 1 + change / L. A
    // change of L gives 2. A change of 7 * L would give 8, is limited to 4, and the field is then
    // put back to 4 * L - L = 3 * L.
    auto typeLength = [&](int64_t change) {
        Editor()->timeEdits[10].SetTime(change);
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(216, EN_KILLFOCUS), reinterpret_cast<LPARAM>(GetDlgItem(dlg, 216)));
        h.Pump();
    };
    beeps = Editor()->beeps;
    typeLength(L);
    EXPECT_FLOAT_EQ(o->ple_Stretch, 0.5f);
    EXPECT_EQ(ItemText(217), "2.00000");
    EXPECT_EQ(o->ple_EndZeit - o->ple_StartZeit, 2 * L);
    EXPECT_EQ(Editor()->beeps, beeps);
    typeLength(7 * static_cast<int64_t>(L));
    EXPECT_EQ(Editor()->beeps, beeps + 1);
    EXPECT_FLOAT_EQ(o->ple_Stretch, 0.25f);
    EXPECT_EQ(ItemText(217), "4.00000");
    EXPECT_EQ(Editor()->timeEdits[10].GetTime(), 3 * L);
}

// Sends through stand-in hooks of the mixer: one AUX send on track 2 (index 1).
float g_sendLevel = 0.5f;
int g_sendSets = 0;

TEST_F(ObjectEditorTest, SendEditsTakeLevelsUpTo6DbAndNothingBeyond) {
    ObjectEditorHooks& hooks = GetObjectEditorHooks();
    // A copy, while hooks is a reference to the set the editor uses. It is needed to put the
    // original hooks back at the end.
    const ObjectEditorHooks saved = hooks;
    // Only slot 0 has a send; the other slots answer false. The target is a track index, so 1 is
    // shown as track 2 in the editor.
    hooks.getObjectSend = [](PlayListEntry*, int slot, int32_t* target, float* level, bool* off) {
        if (slot != 0) return false;
        *target = 1, *level = g_sendLevel, *off = false;
        return true;
    };
    hooks.setObjectSendLevel = [](ProjektInfo*, PlayListEntry*, int32_t, int slot, float level) {
        if (slot != 0) return false;
        g_sendLevel = level;
        ++g_sendSets;
        return true;
    };
    g_sendLevel = 0.5f;
    g_sendSets = 0;
    SelectFirstObject();
    PlayListEntry* o = Object(0, 0);
    SendEntry entries[4] = {{1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}};
    SendList list{4, entries};
    // The object gets the result of CopySendList and not the address of the list, which lives only
    // as long as this test function runs. This has to come before the editor opens and fills its
    // send fields.
    o->ple_Sends = CopySendList(&list);
    Command(32973);
    ASSERT_NE(Editor(), nullptr);
    EXPECT_EQ(ItemText(1082).substr(0, 2), " 2");
    EXPECT_EQ(ItemText(1081), Format2(20.0 * std::log10(0.5)));
    EXPECT_EQ(Editor()->sendFaders[0].GetPos(), 50);
    // sets is the running number of writes. "7" is limited to 6 dB, the level already set, so
    // nothing is written and the count stays 1. "abc" counts as level 0, which is a write and
    // takes the fader to 0.
    struct Case {
        const char* typed;
        float level;
        int sets;
    } cases[] = {{"6", static_cast<float>(std::pow(10.0, 0.3)), 1}, {"7", static_cast<float>(std::pow(10.0, 0.3)), 1},
                 {"0", 1.0f, 2}, {"abc", 0.0f, 3}};
    for (const Case& c : cases) {
        SetItemText(1081, c.typed);
        EXPECT_FLOAT_EQ(g_sendLevel, c.level) << c.typed;
        EXPECT_EQ(g_sendSets, c.sets) << c.typed;
    }
    EXPECT_EQ(Editor()->sendFaders[0].GetPos(), 0);
    EXPECT_NE(Caption().find(" *"), std::string::npos);
    Command(32973);
    // The editor was closed one step earlier, so it does not meet a change of hooks while it is
    // open.
    hooks = saved;
}

TEST_F(ObjectEditorTest, CopyAndPasteOfObjectSettingsAndTheAlgorithmMarks) {
    SelectFirstObject();
    PlayListEntry *a = Object(0, 0), *b = Object(0, 1);
    a->ple_Pan = -8000;
    ple_Volume(a) = 30000;
    OpenObjectEditor(v, 0, a);
    h.Pump();
    ASSERT_NE(Editor(), nullptr);
    ClickItem(517);
    EXPECT_TRUE(ItemEnabled(518));
    // The editor is closed between copy and paste: the copied settings must outlive the window
    // they were taken in, and Paste must be offered when it opens on another object.
    Command(32973);
    OpenObjectEditor(v, 0, b);
    h.Pump();
    ASSERT_NE(Editor(), nullptr);
    EXPECT_TRUE(ItemEnabled(518));
    ClickItem(518);
    EXPECT_EQ(b->ple_Pan, -8000);
    EXPECT_EQ(ple_Volume(b), 30000);
    EXPECT_EQ(b->ple_StartZeit, 88200);  // the position stays
    Command(32973);

    // With pitch automation "Beat Marker Stretching" (item 4) cannot be chosen: the
    // selection moves to the first allowed item from the start index.
    GetSettings().ObjectEditorID = kOeTimePitch;
    OpenObjectEditor(v, 0, a);
    h.Pump();
    ASSERT_NE(Editor(), nullptr);
    HWND combo = GetDlgItem(Editor()->Handle(), 4073);
    SendMessage(combo, CB_SETCURSEL, 4, 0);
    // The result tells whether the selection had to move. Item 4 is selected and not allowed, so
    // the search from index 2 stops at 2 at once.
    EXPECT_TRUE(MarkAllowedStretchModes(combo, true, 2));
    EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 2);
    // Bit 0x10000000 of the item data marks an item as allowed. The call without pitch automation
    // below sets it on item 4 again and, as the selected item 2 is allowed, leaves the selection
    // alone.
    EXPECT_FALSE(SendMessage(combo, CB_GETITEMDATA, 4, 0) & 0x10000000);
    EXPECT_FALSE(MarkAllowedStretchModes(combo, false, 0));
    EXPECT_TRUE(SendMessage(combo, CB_GETITEMDATA, 4, 0) & 0x10000000);
    SendMessage(combo, CB_SETCURSEL, 4, 0);
    EXPECT_TRUE(MarkAllowedStretchModes(combo, true, 9));  // beyond the list: from the first
    EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 0);
}

TEST_F(ObjectEditorTest, LoopSpinsStayInsideTheSourceWindow) {
    SelectFirstObject();
    PlayListEntry* o = Object(0, 0);  // source window 0..88200
    o->ple_Flags |= PLE_LOOP;
    ple_LoopStart(o) = 1000;
    ple_LoopEnd(o) = 30000;
    EditSettings& es = GetEditSettings();
    // The edit settings are shared by the whole program, so a copy is kept and written back at the
    // end of the test.
    const EditSettings kept = es;
    // The step of the spins is the width chosen by StepIndex. The index is clamped to 0..9, and
    // 500 is put into that entry whatever step was chosen before.
    es.StepWidths[std::clamp(es.StepIndex, 0, 9)] = 500;
    GetSettings().ObjectEditorID = kOeTimePitch;
    Command(32973);
    ASSERT_NE(Editor(), nullptr);
    HWND dlg = Editor()->Handle();
    // Each row starts from the result of the one before, so the order matters. 4238 moves the loop
    // start, 4239 the end and 4237 both, by 500 samples; SB_LINEDOWN adds and SB_LINEUP subtracts.
    // From 1000..30000 the start goes to 500, then 0, and stays there.
    struct Case {
        int id, code;
        int32_t start, end;
    } cases[] = {
        {4238, SB_LINEUP, 500, 30000},   {4238, SB_LINEUP, 0, 30000},     {4238, SB_LINEUP, 0, 30000},  // not before 0
        {4239, SB_LINEDOWN, 0, 30500},   {4237, SB_LINEDOWN, 500, 31000}, {4239, SB_LINEUP, 500, 30500},
        {4238, SB_LINEDOWN, 1000, 30500},
    };
    for (const Case& c : cases) {
        SendMessage(dlg, WM_HSCROLL, MAKEWPARAM(c.code, 0), reinterpret_cast<LPARAM>(GetDlgItem(dlg, c.id)));
        h.Pump();
        EXPECT_EQ(ple_LoopStart(o), c.start) << c.id;
        EXPECT_EQ(ple_LoopEnd(o), c.end) << c.id;
    }
    // Not beyond the source end.
    ple_LoopEnd(o) = 88000;
    SendMessage(dlg, WM_HSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), reinterpret_cast<LPARAM>(GetDlgItem(dlg, 4239)));
    h.Pump();
    // 88000 + 500 would be 88500, past the source end at 88200. The step is refused as a whole and
    // not shortened to end at 88200.
    EXPECT_EQ(ple_LoopEnd(o), 88000);
    es = kept;
}

TEST_F(ObjectEditorTest, TheLedShowsWhetherTheObjectIsHeardNow) {
    SelectFirstObject();
    PlayListEntry* o = Object(0, 0);  // 0..88200, the next object starts at 88200
    Command(32973);
    ASSERT_NE(Editor(), nullptr);
    // The LED follows the playback on the editor's own timing, so some time must pass after each
    // change before ledOn is read.
    h.Advance(30);
    EXPECT_FALSE(Editor()->ledOn);
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 0;
    ASSERT_NE(PreLoadPlay(v, 1.0, 0), nullptr);
    ASSERT_EQ(StartPlay(v, 0), 1);
    h.Advance(30);
    const int32_t position = GetPlayPosition(v);
    // The object ends at 88200. The checks below mean something only while the play position is
    // still inside it.
    ASSERT_LT(position, 88200);
    EXPECT_TRUE(IsObjectAudibleNow(o, v, 0));
    EXPECT_TRUE(Editor()->ledOn);
    // Muted on both channels, marked, or on a muted track it is not heard.
    o->ple_Flags |= 0x80u | 0x200000u;
    EXPECT_FALSE(IsObjectAudibleNow(o, v, 0));
    h.Advance(30);
    EXPECT_FALSE(Editor()->ledOn);
    o->ple_Flags &= ~(0x80u | 0x200000u);
    o->ple_Flags |= 0x4000u;
    EXPECT_FALSE(IsObjectAudibleNow(o, v, 0));
    o->ple_Flags &= ~0x4000u;
    // With the flags cleared the object is heard again, which shows that the flags, and not a
    // playback that had run on, made the difference above.
    EXPECT_TRUE(IsObjectAudibleNow(o, v, 0));
    EXPECT_FALSE(IsObjectAudibleNow(Object(0, 1), v, 0));  // starts at 88200
    StopPlay(0);
    h.Pump();
    h.Advance(30);
    EXPECT_FALSE(Editor()->ledOn);
}

TEST_F(ObjectEditorTest, ScreenshotOfEveryVariant) {
    SelectFirstObject();
    PlayListEntry* o = Object(0, 0);
    // Without this environment variable the pointer is null and no pictures are saved; the layout
    // checks run in either case.
    const char* out = std::getenv("QOR_SCREENSHOT_DIR");
    for (int variant : {kOeEffects, kOeFades, kOeTimePitch, kOeMini, kOeMaxi, kOeMidi, kOeMidiBig}) {
        const bool midi = variant == kOeMidi || variant == kOeMidiBig;
        // The MIDI pages open only for an object whose sample has SF_MIDI. The flag is taken back
        // at the end of the pass, so that the other variants meet an audio object.
        if (midi) o->ple_Sample->si_Flags |= SF_MIDI;
        GetSettings().ObjectEditorID = variant;
        Command(32973);
        ASSERT_NE(Editor(), nullptr);
        EXPECT_EQ(Editor()->TemplateId(), variant);
        h.Pump();
        // Every control lies inside the client area, and no two controls overlap
        // (group boxes and lines hold others and are left out).
        RECT client{};
        GetClientRect(Editor()->Handle(), &client);
        struct Placed {
            int id;
            RECT r;
        };
        std::vector<Placed> placed, groups;
        for (HWND c = GetWindow(Editor()->Handle(), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            if (!IsWindowVisible(c)) continue;
            RECT r{};
            GetWindowRect(c, &r);
            POINT tl{r.left, r.top}, br{r.right, r.bottom};
            ScreenToClient(Editor()->Handle(), &tl);
            ScreenToClient(Editor()->Handle(), &br);
            // Right and bottom edges are exclusive, so a control may end exactly at the client
            // size and still count as inside.
            EXPECT_TRUE(tl.x >= 0 && tl.y >= 0 && br.x <= client.right && br.y <= client.bottom)
                << variant << " control " << GetDlgCtrlID(c);
            char cls[32] = {};
            GetClassName(c, cls, sizeof cls);
            const uint32_t style = static_cast<uint32_t>(GetWindowLongPtr(c, GWL_STYLE));
            // The low bits of the style hold one kind number and not separate flags, 4 bits for
            // buttons and 5 for statics. They must be masked and compared as a whole; testing
            // single bits would mix up the kinds.
            const bool holder = (std::string(cls) == "Button" && (style & 0xF) == BS_GROUPBOX) ||
                                (std::string(cls) == "Static" && ((style & 0x1F) == SS_ETCHEDHORZ || (style & 0x1F) == SS_ETCHEDFRAME));
            // Group boxes go into a list of their own, and etched lines and frames into neither,
            // since ordinary controls may lie on or inside them.
            if (!holder) placed.push_back({GetDlgCtrlID(c), RECT{tl.x, tl.y, br.x, br.y}});
            else if (std::string(cls) == "Button") groups.push_back({GetDlgCtrlID(c), RECT{tl.x, tl.y, br.x, br.y}});
        }
        // Group boxes either nest or lie apart.
        for (size_t i = 0; i < groups.size(); ++i)
            for (size_t j = i + 1; j < groups.size(); ++j) {
                const RECT &a = groups[i].r, &b = groups[j].r;
                // The comparisons are strict, so boxes that only touch do not overlap: for 0..10
                // and 10..20 the test 10 < 10 fails.
                const bool overlap = a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
                const bool nested = (a.left <= b.left && a.top <= b.top && a.right >= b.right && a.bottom >= b.bottom) ||
                                    (b.left <= a.left && b.top <= a.top && b.right >= a.right && b.bottom >= a.bottom);
                EXPECT_TRUE(!overlap || nested) << variant << " groups " << groups[i].id << " and " << groups[j].id;
            }
        for (size_t i = 0; i < placed.size(); ++i)
            for (size_t j = i + 1; j < placed.size(); ++j) {
                const RECT &a = placed[i].r, &b = placed[j].r;
                const bool overlap = a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
                EXPECT_FALSE(overlap) << variant << " controls " << placed[i].id << " and " << placed[j].id;
            }
        if (out) {
            EXPECT_TRUE(h.SavePng(Editor()->Handle(), std::string(out) + "/objecteditor-" + std::to_string(variant) + ".png",
                                  false));
        }
        Command(32973);
        EXPECT_EQ(Editor(), nullptr);
        if (midi) o->ple_Sample->si_Flags &= ~SF_MIDI;
    }
}

}  // namespace

// The MIDI editor's options dialog (1030): velocities kept in range on OK, the grid
// and play bits set or cleared with the other bits kept, Cancel storing nothing, and
// the owner told the input device afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScreenshotSupport.h"
#include "midi/editor/MidiEditorSettings.h"
#include "midi/editor/widgets/MidiRecordOptionsDlg.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/windows/Window.h"

namespace pw = plat::win;

namespace {
// Drives the MIDI editor's options dialog through a window harness and checks what it leaves in
// the global preferences and record options. ShowRecordOptions is modal, so each test first hands
// AnswerModalWith a callback that edits the controls and presses OK or Cancel while the dialog is
// open. Results are checked after the call returns. OptionsClick sends a mouse click to a
// control's centre, and OptionsChecked reads a button's state.
void OptionsClick(pw::Harness& h, pw::HWND dlg, int id) { h.Click(h.Centre(pw::GetDlgItem(dlg, id))); }
bool OptionsChecked(pw::HWND dlg, int id) { return pw::SendDlgItemMessage(dlg, id, pw::BM_GETCHECK, 0, 0) == 1; }
}  // namespace

TEST(MidiEditorOptionsTest, OkKeepsVelocitiesInRangeAndSetsOnlyItsBits) {
    pw::Harness h;
    pw::HWND owner = pw::CreateWindowEx(0, "Static", "editor", pw::WS_POPUP | pw::WS_VISIBLE, 0, 0, 600, 400, nullptr, 0);
    struct Case {
        const char* on;
        const char* off;
        int32_t wantOn, wantOff;
    };
    // Out-of-range input is clamped rather than rejected. The two fields have different lower
    // limits: "0" becomes 1 for the note-on velocity, while "-5" becomes 0 for the release. Both
    // stop at 127, and the last case passes through unchanged.
    for (const Case& c : {Case{"0", "-5", 1, 0}, Case{"300", "200", 127, 127}, Case{"77", "12", 77, 12}}) {
        GetMidiEditorPrefs() = MidiEditorPrefs{};
        // MEF_NO_GRID and MEF_NO_CLICK_PLAY are left out, so both check boxes must open checked:
        // these bits mean "off" when set.
        GetMidiEditorPrefs().MidiEditorFlags = MEF_SCROLL | MEF_VELOCITY_LANE | MEF_GRID_ACTIVE;
        // These start false so that a callback that never runs fails the checks below.
        bool shown = false, playOn = false, showGridOn = false;
        h.AnswerModalWith([&](pw::HWND dlg) {
            shown = true;
            playOn = OptionsChecked(dlg, 4138);
            showGridOn = OptionsChecked(dlg, 4141);
            // The screenshot is taken in the first case only, before any control is changed.
            if (c.wantOn == 1) qortest::Screenshot(h, dlg, "MidiEditorOptionsDialog", qortest::ShotCheck::Drawn);
            pw::SetDlgItemText(dlg, 4135, c.on);
            pw::SetDlgItemText(dlg, 4136, c.off);
            OptionsClick(h, dlg, 4141);  // "Show Grid" off
            OptionsClick(h, dlg, pw::IDOK);
        });
        EXPECT_EQ(ShowRecordOptions(owner), pw::IDOK);
        EXPECT_TRUE(shown);
        EXPECT_TRUE(playOn);
        EXPECT_TRUE(showGridOn);
        const MidiEditorPrefs& p = GetMidiEditorPrefs();
        EXPECT_EQ(p.DefOnVelocity, c.wantOn) << c.on;
        EXPECT_EQ(p.DefOffRelease, c.wantOff) << c.off;
        // Unchecking "Show Grid" sets the bit, since the flag is the inverse of the box.
        EXPECT_EQ(p.MidiEditorFlags & MEF_NO_GRID, MEF_NO_GRID);
        EXPECT_EQ(p.MidiEditorFlags & (MEF_SCROLL | MEF_VELOCITY_LANE), MEF_SCROLL | MEF_VELOCITY_LANE);
        // Hiding the grid must not switch off the separate active-grid bit.
        EXPECT_EQ(p.MidiEditorFlags & MEF_GRID_ACTIVE, MEF_GRID_ACTIVE);
        EXPECT_EQ(p.MidiEditorFlags & MEF_NO_CLICK_PLAY, 0u);
        // The final 1 removes the message, so each pass has to find a new one and cannot succeed
        // on one left by the pass before.
        pw::MSG m{};
        EXPECT_TRUE(pw::PeekMessage(&m, owner, WM_MIDI_RECORD_OPTIONS, WM_MIDI_RECORD_OPTIONS, 1));
    }
    // Cancel stores nothing.
    GetMidiEditorPrefs() = MidiEditorPrefs{};
    // A copy, not a reference, because a reference would compare the global with itself.
    const MidiEditorPrefs before = GetMidiEditorPrefs();
    h.AnswerModalWith([&](pw::HWND dlg) {
        pw::SetDlgItemText(dlg, 4135, "5");
        OptionsClick(h, dlg, 4138);
        OptionsClick(h, dlg, 4140);
        OptionsClick(h, dlg, pw::IDCANCEL);
    });
    EXPECT_EQ(ShowRecordOptions(owner), pw::IDCANCEL);
    EXPECT_EQ(GetMidiEditorPrefs().MidiEditorFlags, before.MidiEditorFlags);
    EXPECT_EQ(GetMidiEditorPrefs().DefOnVelocity, before.DefOnVelocity);
    pw::DestroyWindow(owner);
}

// The latency text follows the slider; the target channel list follows its check box;
// OK stores both.
TEST(MidiEditorOptionsTest, TheLatencyTextFollowsTheSliderAndTheTargetChannelListItsCheckBox) {
    pw::Harness h;
    pw::HWND owner = pw::CreateWindowEx(0, "Static", "editor", pw::WS_POPUP | pw::WS_VISIBLE, 0, 0, 600, 400, nullptr, 0);
    GetMidiRecordOptions() = MidiRecordOptions{};
    struct Step {
        pw::WPARAM key;
        const char* text;
    };
    // Both start at the opposite of the expected value, so an unrun callback fails the test.
    bool enabledBefore = true, enabledAfter = false;
    h.AnswerModalWith([&](pw::HWND dlg) {
        pw::HWND slider = pw::GetDlgItem(dlg, 513);
        ASSERT_NE(slider, nullptr);
        // The keys build on each other: End gives 200, Left 199, Home 0 and Right 1. That last
        // position is the latency OK stores.
        for (const Step& k : {Step{pw::VK_END, "200"}, Step{pw::VK_LEFT, "199"}, Step{pw::VK_HOME, "0"}, Step{pw::VK_RIGHT, "1"}}) {
            pw::SendMessage(slider, pw::WM_KEYDOWN, k.key, 0);
            const std::string shown = pw::GetWindowString(pw::GetDlgItem(dlg, 2778));
            EXPECT_EQ(shown, k.text);
            EXPECT_EQ(std::to_string(pw::SendMessage(slider, pw::TBM_GETPOS, 0, 0)), shown);
        }
        enabledBefore = pw::IsWindowEnabled(pw::GetDlgItem(dlg, 1378));
        // BM_SETCHECK changes the mark without notifying the dialog, so the WM_COMMAND that a
        // click would cause is sent by hand.
        pw::SendDlgItemMessage(dlg, 1377, pw::BM_SETCHECK, 1, 0);
        pw::SendMessage(dlg, pw::WM_COMMAND, 1377, reinterpret_cast<pw::LPARAM>(pw::GetDlgItem(dlg, 1377)));
        enabledAfter = pw::IsWindowEnabled(pw::GetDlgItem(dlg, 1378));
        OptionsClick(h, dlg, pw::IDOK);
    });
    EXPECT_EQ(ShowRecordOptions(owner), pw::IDOK);
    EXPECT_FALSE(enabledBefore);
    EXPECT_TRUE(enabledAfter);
    EXPECT_EQ(GetMidiRecordOptions().latency, 1);
    EXPECT_EQ(GetMidiRecordOptions().useTargetChannel, 1);
    // The options are global, so the defaults are put back for later tests.
    GetMidiRecordOptions() = MidiRecordOptions{};
    pw::DestroyWindow(owner);
}

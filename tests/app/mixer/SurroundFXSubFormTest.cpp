// The surround channel-group strip in a fixture editor: placed at the editor's top
// (the editor grows, its controls move down), at most six channels shown, clicks on
// the channel, solo and Bypass buttons through the mouse with Ctrl and Shift as the
// rules say, the level meters on the strip's timer, the grouped presets' box, the
// editor's refresh messages, and a missing skin picture.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "ScreenshotSupport.h"
#include "TestSupport.h"
#include "engine/signal/Surround.h"
#include "fxdialogs/SurroundFXSubForm.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/dialogs/DialogClass.h"
#include "platform/win/backend/Harness.h"
#include "ui/custom/SurfaceIni.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace sfx_test {

// Only controls with an id of their own can be fetched through Item(). The third label in the
// template has id 0, so the first test has to find it by walking the editor's child windows.
constexpr int kGainLabel = 1000, kGainEdit = 1001;

// An editor of a few controls that records the strip's messages.
class FixtureEditor : public pw::DialogWindow {
public:
    FixtureEditor() : pw::DialogWindow(Template()) {}
    // Static because the constructor calls it to build the argument for the base class, before any
    // part of the object exists. Positions and sizes here are dialog units, not pixels, so the
    // tests measure window rectangles instead of calculating from these numbers.
    static pw::DialogTemplate Template() {
        pw::DialogTemplate t;
        t.style = pw::WS_POPUP | pw::WS_CAPTION | pw::WS_SYSMENU | pw::WS_VISIBLE;
        t.cx = 430, t.cy = 80;
        t.caption = "Fixture Editor";
        t.items.push_back(pw::MakeDialogItem("Static", kGainLabel, "Gain:", 0, 8, 10, 40, 10));
        t.items.push_back(pw::MakeDialogItem("Edit", kGainEdit, "0.0", pw::WS_BORDER, 50, 8, 40, 14));
        // The counter-case for moving controls: the strip pushes the labelled controls down, but
        // one with id 0 keeps its place.
        t.items.push_back(pw::MakeDialogItem("Static", 0, "no id", 0, 100, 10, 40, 10));
        t.items.push_back(pw::MakeDialogItem("Button", pw::IDOK, "OK", 0, 370, 60, 50, 14));
        return t;
    }
    // The wParam and lParam of each recorded strip message. For the strip's buttons that is the
    // channel, then 0 for a channel button, 1 for solo or 2 for Bypass. The list only grows, so
    // tests clear it before the action they want to check.
    std::vector<std::pair<intptr_t, intptr_t>> got;

protected:
    // A message with lParam 5 is answered like the others but not recorded, so the tests that
    // expect exactly one message do not count it. Other message numbers leave *handled untouched.
    intptr_t OnMessage(pw::UINT msg, pw::WPARAM w, pw::LPARAM l, bool* handled) override {
        if (msg != kSfMessage) return 0;
        if (l != 5) got.emplace_back(static_cast<intptr_t>(w), static_cast<intptr_t>(l));
        *handled = true;
        return 1;
    }
};

// Puts every channel in a group of its own, numbered like the channel, with channel 0 selected:
// Layout(4) gives the groups 0, 1, 2, 3. Entry 0 is written whatever the count, and count must not
// exceed the size of the entries array.
ChannelGroupLayout Layout(int count) {
    ChannelGroupLayout l{};
    l.count = count;
    for (int i = 0; i < count; ++i) l.entries[i].group = i;
    l.entries[0].flags = kGroupSelected;
    return l;
}

// Maps both corners of the child's screen rectangle into the parent's client coordinates, so
// positions taken before and after the editor grows can be compared directly.
RECT ClientRectOf(HWND parent, HWND child) {
    RECT r{};
    pw::GetWindowRect(child, &r);
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    pw::ScreenToClient(parent, &a);
    pw::ScreenToClient(parent, &b);
    return RECT{a.x, a.y, b.x, b.y};
}

// Holds the objects that the strip is given by pointer. The tests change layout and presets
// directly and read the strip's changes back from them, so both must outlive the strip. The
// harness is declared first and is therefore destroyed last, after the editor.
class SurroundFXSubFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        editor.Create();
        ASSERT_NE(editor.Handle(), nullptr);
        InitSurroundSetup(&setup);
    }
    // The picture folder is set through a free function and not kept in the fixture, so it is set
    // again here to keep one test's folder from reaching the next. The strips go before the editor
    // window that contains them.
    void TearDown() override {
        SetSurroundSubFormBitmapFolder("");
        forms.RemoveAll();
        editor.DestroyWindow();
    }
    // The cast is unchecked: the first entry of the collection must be a surround strip, so call
    // this only after a successful creation.
    CSurroundFXSubForm* Form() { return static_cast<CSurroundFXSubForm*>(forms.GetAt(0)); }
    // Clicks the middle of the button with the mouse and then pumps, so that the strip has handled
    // the click before the caller checks anything.
    void ClickButton(int id, uint32_t mods = pw::Harness::kNone) {
        h.Click(h.Centre(Form()->Item(id)), 0, mods);
        h.Pump();
    }
    // Takes a channel, not a button position. The two differ once a speaker list is used, so go
    // through ChannelAt() when starting from a button.
    uint32_t Flags(int channel) const { return layout.entries[channel].flags; }

    pw::Harness h;
    qortest::ScratchDir dir;
    FixtureEditor editor;
    CSubFormCollection forms;
    SurroundSetup setup{};
    ChannelGroupLayout layout{};
    SurroundPresetContext presets;
};

}  // namespace sfx_test

using namespace sfx_test;

TEST_F(SurroundFXSubFormTest, TheStripSitsOnTopAndShowsAtMostSixChannels) {
    // A 7.1 layout (eight channels): six shown in each row, the rest hidden.
    layout = Layout(8);
    // These must be measured before the strip is created, because creation changes the editor's
    // height and moves its controls.
    RECT before{}, labelBefore{}, plainBefore{};
    pw::GetWindowRect(editor.Handle(), &before);
    labelBefore = ClientRectOf(editor.Handle(), editor.Item(kGainLabel));
    HWND plain = nullptr;
    // Keeps the last child with id 0, so a second such control in the template could change which
    // one is measured.
    for (HWND c = pw::GetWindow(editor.Handle(), pw::GW_CHILD); c; c = pw::GetWindow(c, pw::GW_HWNDNEXT))
        if (pw::GetDlgCtrlID(c) == 0) plain = c;
    ASSERT_NE(plain, nullptr);
    plainBefore = ClientRectOf(editor.Handle(), plain);

    ASSERT_TRUE(CreateSurroundFXSubForm(editor.Handle(), &forms, &layout, nullptr, "", nullptr));
    // A null editor or a null collection is refused. The valid creation came first, so Form()
    // still finds its strip at index 0.
    EXPECT_FALSE(CreateSurroundFXSubForm(nullptr, &forms, &layout, nullptr, "", nullptr));
    EXPECT_FALSE(CreateSurroundFXSubForm(editor.Handle(), nullptr, &layout, nullptr, "", nullptr));
    CSurroundFXSubForm* f = Form();
    ASSERT_NE(f, nullptr);
    h.Pump();
    RECT strip{}, after{}, client{};
    pw::GetWindowRect(f->Handle(), &strip);
    pw::GetWindowRect(editor.Handle(), &after);
    pw::GetClientRect(editor.Handle(), &client);
    const int height = strip.bottom - strip.top;
    EXPECT_GT(height, 30);
    // The editor grows by exactly the strip's height, and the gain label moves down by the same
    // amount, so the two keep their distance from the bottom edge.
    EXPECT_EQ(after.bottom - after.top, before.bottom - before.top + height);
    EXPECT_EQ(ClientRectOf(editor.Handle(), f->Handle()).top, 0);
    EXPECT_EQ(strip.right - strip.left, client.right);
    EXPECT_EQ(ClientRectOf(editor.Handle(), editor.Item(kGainLabel)).top, labelBefore.top + height);
    EXPECT_EQ(ClientRectOf(editor.Handle(), plain).top, plainBefore.top);
    EXPECT_TRUE(pw::IsWindowVisible(f->Handle()));

    EXPECT_EQ(f->ShownCount(), 6);
    for (int p = 0; p < kSfButtons; ++p) {
        for (int id : {kSfTopFirst + p, kSfSoloFirst + p, kSfMeterFirst + p})
            EXPECT_EQ(pw::IsWindowVisible(f->Item(id)), p < 6) << id;
    }
    // Group mode and Bypass right of the last meter; the presets at the right edge.
    const RECT meter = ClientRectOf(f->Handle(), f->Item(kSfMeterFirst + 5));
    EXPECT_GT(ClientRectOf(f->Handle(), f->Item(kSfGroupMode)).left, meter.right);
    EXPECT_GT(ClientRectOf(f->Handle(), f->Item(kSfBypass)).left, meter.right);
    RECT fc{};
    pw::GetClientRect(f->Handle(), &fc);
    EXPECT_EQ(ClientRectOf(f->Handle(), f->Item(kSfPresets)).right, fc.right - 3);
    EXPECT_FALSE(pw::IsWindowVisible(f->Item(kSfGroup)));
    // Without an extension pattern the box offers loading and saving only.
    EXPECT_EQ(pw::SendMessage(f->Item(kSfPresets), pw::CB_GETCOUNT, 0, 0), 2);
}

// The steps build on each other: each starts from the groups and flags the one before left, so
// they cannot be reordered or run alone. A group carries the number of its lowest channel. Ls
// (channel 4) joining R gives group 1, L joining turns all three to 0, and when L leaves, R and Ls
// return to 1.
TEST_F(SurroundFXSubFormTest, ClicksSelectGroupSoloAndBypassAsTheRulesSay) {
    layout = Layout(6);
    ASSERT_TRUE(CreateSurroundFXSubForm(editor.Handle(), &forms, &layout, &setup, "", nullptr));
    CSurroundFXSubForm* f = Form();
    h.Pump();
    // The buttons follow the speaker list: L, R, Ls, Rs, C, LFE on the channels 0, 1, 4, 5, 2, 3.
    const int expectChannel[6] = {0, 1, 4, 5, 2, 3};
    const char* expectCaption[6] = {"L", "R", "Ls", "Rs", "C", "LFE"};
    for (int p = 0; p < 6; ++p) {
        EXPECT_EQ(f->ChannelAt(p), expectChannel[p]) << p;
        EXPECT_EQ(pw::GetWindowString(f->Item(kSfTopFirst + p)), std::string(expectCaption[p])) << p;
    }
    const uint32_t S = kGroupSelected, O = kGroupSolo, B = kGroupBypass;
    struct Step {
        const char* what;
        int id;
        uint32_t mods;
        std::vector<int32_t> groups;   // per channel afterwards
        std::vector<uint32_t> flags;   // per channel afterwards
        // Channel and kind of the one message expected. The pair {-2, -2} stands for no message at
        // all.
        std::pair<intptr_t, intptr_t> message;
    } steps[] = {
        {"plain click on R selects its group alone", kSfTopFirst + 1, pw::Harness::kNone, {0, 1, 2, 3, 4, 5},
         {0, S, 0, 0, 0, 0}, {1, 0}},
        {"Ctrl on Ls joins R's group", kSfTopFirst + 2, pw::Harness::kCtrl, {0, 1, 2, 3, 1, 5}, {0, S, 0, 0, S, 0}, {4, 0}},
        {"Ctrl on L joins too; the group is renumbered to L", kSfTopFirst + 0, pw::Harness::kCtrl, {0, 0, 2, 3, 0, 5},
         {S, S, 0, 0, S, 0}, {0, 0}},
        {"solo on R solos its whole group", kSfSoloFirst + 1, pw::Harness::kNone, {0, 0, 2, 3, 0, 5},
         {S | O, S | O, 0, 0, S | O, 0}, {1, 1}},
        {"Ctrl-solo on Ls clears it alone", kSfSoloFirst + 2, pw::Harness::kCtrl, {0, 0, 2, 3, 0, 5},
         {S | O, S | O, 0, 0, S, 0}, {4, 1}},
        {"Ctrl on L leaves the group: the rest renumbered to R", kSfTopFirst + 0, pw::Harness::kCtrl,
         {0, 1, 2, 3, 1, 5}, {0, S | O, 0, 0, S, 0}, {0, 0}},
        {"Shift-click on C selects and solos it alone", kSfTopFirst + 4, pw::Harness::kShift, {0, 1, 2, 3, 1, 5},
         {0, 0, S | O, 0, 0, 0}, {2, 0}},
        {"Ctrl on the only channel of C's group changes nothing", kSfTopFirst + 4, pw::Harness::kCtrl,
         {0, 1, 2, 3, 1, 5}, {0, 0, S | O, 0, 0, 0}, {-2, -2}},
        {"Shift-solo on Rs solos it and clears the others", kSfSoloFirst + 3, pw::Harness::kShift, {0, 1, 2, 3, 1, 5},
         {0, 0, S, 0, 0, O}, {5, 1}},
    };
    for (const Step& s : steps) {
        editor.got.clear();
        ClickButton(s.id, s.mods);
        for (int c = 0; c < 6; ++c) {
            EXPECT_EQ(layout.entries[c].group, s.groups[c]) << s.what << ", channel " << c;
            EXPECT_EQ(Flags(c), s.flags[c]) << s.what << ", channel " << c;
        }
        if (s.message.second == -2) {
            EXPECT_TRUE(editor.got.empty()) << s.what;
        } else {
            // Fatal on a wrong count, because the next line reads the first element.
            ASSERT_EQ(editor.got.size(), 1u) << s.what;
            EXPECT_EQ(editor.got[0], s.message) << s.what;
        }
        // The buttons show the flags: selected and solo checked.
        for (int p = 0; p < 6; ++p) {
            EXPECT_EQ(pw::IsDlgButtonChecked(f->Handle(), kSfTopFirst + p) == 1,
                      (Flags(f->ChannelAt(p)) & S) != 0) << s.what << ", position " << p;
            EXPECT_EQ(pw::IsDlgButtonChecked(f->Handle(), kSfSoloFirst + p) == 1,
                      (Flags(f->ChannelAt(p)) & O) != 0) << s.what << ", position " << p;
        }
    }
    // R and Ls share a group: framed in the colour of its first channel (1, green).
    EXPECT_EQ(f->TopFrame(1), SurroundGroupColor(1));
    EXPECT_EQ(f->TopFrame(2), SurroundGroupColor(1));
    EXPECT_EQ(f->TopFrame(0), pg::CLR_NONE);

    // Bypass with some channels bypassed bypasses every shown one; again clears them.
    layout.entries[1].flags |= B;
    editor.got.clear();
    ClickButton(kSfBypass);
    for (int c = 0; c < 6; ++c) EXPECT_TRUE(Flags(c) & B) << c;
    EXPECT_EQ(pw::IsDlgButtonChecked(f->Handle(), kSfBypass), 1u);
    EXPECT_EQ(f->SoloFrame(3), pg::RGB(255, 0, 0));
    ASSERT_EQ(editor.got.size(), 1u);
    // Bypass concerns no single channel, so the message carries -1 in its place.
    EXPECT_EQ(editor.got[0], std::make_pair(intptr_t{-1}, intptr_t{2}));
    ClickButton(kSfBypass);
    for (int c = 0; c < 6; ++c) EXPECT_FALSE(Flags(c) & B) << c;
    EXPECT_EQ(pw::IsDlgButtonChecked(f->Handle(), kSfBypass), 0u);
    EXPECT_EQ(f->SoloFrame(3), pg::CLR_NONE);

    // "+ -" switches the layout's group mode: then a plain click groups.
    ClickButton(kSfGroupMode);
    EXPECT_EQ(layout.mode & 1, 1);
    // C (channel 2) is still selected from the earlier steps, so the LFE button, channel 3, takes
    // group 2 without Ctrl being held.
    ClickButton(kSfTopFirst + 5);
    EXPECT_EQ(layout.entries[3].group, 2);  // LFE joined C's group
    ClickButton(kSfGroupMode);
    EXPECT_EQ(layout.mode & 1, 0);

    // The editor's refresh shows a layout it changed itself.
    layout.entries[0].flags = S | O;
    // The same message number runs both ways: the strip reports clicks to the editor with it, and
    // here it tells the strip to read the layout again.
    pw::SendMessage(f->Handle(), kSfMessage, 0, kSfRefreshAll);
    EXPECT_EQ(pw::IsDlgButtonChecked(f->Handle(), kSfTopFirst), 1u);
    EXPECT_EQ(pw::IsDlgButtonChecked(f->Handle(), kSfSoloFirst), 1u);
    qortest::Screenshot(h, editor.Handle(), "surround_subform", qortest::ShotCheck::Drawn);
}

TEST_F(SurroundFXSubFormTest, MetersFollowTheLevelsAndThePresetBoxItsFolder) {
    layout = Layout(4);
    layout.entries[0].level = 1.0f;
    layout.entries[1].level = 0.5f;
    layout.entries[2].level = 1e-6f;
    layout.entries[3].level = 0.0f;
    for (const char* name : {"wide.rms01", "narrow.rms02", "other.txt"}) std::ofstream(dir.Path() + "/" + name) << "x";
    presets.folder = dir.Path() + "\\";
    ASSERT_TRUE(CreateSurroundFXSubForm(editor.Handle(), &forms, &layout, nullptr, "rms??", &presets));
    CSurroundFXSubForm* f = Form();
    // Moves the harness clock on so that the strip's timer comes due, then pumps to let it update
    // the meters.
    h.Advance(40);
    h.Pump();
    EXPECT_EQ(f->MeterValue(0), 90);
    // The readings fit 90 plus the level in dB, cut to a whole number: 90 - 6.02 = 83.98 shows as
    // 83, not 84.
    EXPECT_EQ(f->MeterValue(1), 83);  // -6.02 dB
    EXPECT_EQ(f->MeterValue(2), 0);   // -120 dB held at -90
    EXPECT_EQ(f->MeterValue(3), 0);
    // With a solo only the soloed channels show.
    layout.entries[1].flags |= kGroupSolo;
    h.Advance(40);
    h.Pump();
    EXPECT_EQ(f->MeterValue(0), 0);
    EXPECT_EQ(f->MeterValue(1), 83);

    HWND combo = f->Item(kSfPresets);
    std::vector<std::string> entries;
    const auto n = pw::SendMessage(combo, pw::CB_GETCOUNT, 0, 0);
    for (int k = 0; k < n; ++k) {
        char t[64] = "";
        // CB_GETLBTEXT is given no buffer size, so each entry must fit into 63 characters plus the
        // terminator.
        pw::SendMessage(combo, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(k), reinterpret_cast<pw::LPARAM>(t));
        entries.emplace_back(t);
    }
    // Two matching files, an empty entry, and the load and save entries. The order of the two file
    // names is left open.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[2], "");
    EXPECT_EQ(entries[3], "Load...");
    EXPECT_EQ(entries[4], "Save...");
    // Choosing an entry hands its text to the editor.
    editor.got.clear();
    // Setting the selection from code sends no CBN_SELCHANGE, so the notification a user's choice
    // would cause is sent by hand next.
    pw::SendMessage(combo, pw::CB_SETCURSEL, 3, 0);
    pw::SendMessage(f->Handle(), pw::WM_COMMAND, pw::MAKEWPARAM(kSfPresets, pw::CBN_SELCHANGE),
                    reinterpret_cast<pw::LPARAM>(combo));
    EXPECT_EQ(presets.chosenText, "Load...");
    ASSERT_EQ(editor.got.size(), 1u);
    EXPECT_EQ(editor.got[0], std::make_pair(intptr_t{3}, intptr_t{3}));
    // The grouper's preset name selects its entry; a new file is found by a refill.
    pw::SendMessage(f->Handle(), kSfMessage, reinterpret_cast<pw::WPARAM>("wide.rms01"), 3);
    EXPECT_EQ(pw::GetDlgItemString(f->Handle(), kSfPresets), "wide.rms01");
    // The stream is closed at the end of this statement, so the file exists when the next message
    // makes the strip look for it.
    std::ofstream(dir.Path() + "/fresh.rms03") << "x";
    pw::SendMessage(f->Handle(), kSfMessage, reinterpret_cast<pw::WPARAM>("fresh.rms03"), 3);
    EXPECT_EQ(pw::GetDlgItemString(f->Handle(), kSfPresets), "fresh.rms03");
}

TEST_F(SurroundFXSubFormTest, AMissingSkinPictureIsNamedAndTheEditorStaysAsItWas) {
    layout = Layout(6);
    // The scratch folder holds no pictures, so loading the skin must fail.
    SetSurroundSubFormBitmapFolder(dir.Path());
    RECT before{}, after{};
    pw::GetWindowRect(editor.Handle(), &before);
    // Arranged before the creation call, which does not return until its error box has been
    // answered.
    h.AnswerModalKey(pw::VK_RETURN);
    EXPECT_FALSE(CreateSurroundFXSubForm(editor.Handle(), &forms, &layout, &setup, "", nullptr));
    ASSERT_FALSE(h.Modals().empty());
    EXPECT_EQ(h.Modals().back().title, "Error");
    EXPECT_EQ(h.Modals().back().text, "Not able to load '" + dir.Path() + "/v8_surr_style_default.bmp'.");
    pw::GetWindowRect(editor.Handle(), &after);
    EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
    EXPECT_TRUE(pw::IsWindow(editor.Handle()));
}

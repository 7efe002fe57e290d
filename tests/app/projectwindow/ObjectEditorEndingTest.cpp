// The end of an object editing, through the program, headless, on the project-window
// fixture (track 1: objects A 0..88200 and B 88200..132300, track 2: object C
// 44100..88200): the page and size switches reopen the editor through the main frame
// on the same object and keep its backup, each variant keeps its own window
// placement, "&<<" and "&>>" step along the track, OK copies the changes to the other
// selected objects (not with Alt), Cancel restores everything but the position, a held
// Escape closes the editor once, and the editor's keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ObjectEditorFixture.h"
#include "TestSupport.h"
#include "app/shell/AppShell.h"
#include "app/shell/MainFrame.h"
#include "app/shell/Qor4App.h"
#include "app/settings/Settings.h"
#include "audio/play/PlayControl.h"
#include "edit/objects/ObjectOps.h"
#include "engine/Lists.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/frame/Menu.h"
#include "storage/project/LoadSave.h"
#include "view/objecteditor/ObjectEditor.h"
#include "view/arrangement/Qor4View.h"
#include "view/arrangement/ViewState.h"

using namespace plat::win;

namespace {

// Each test works on a song built afresh and opened through the menu. The helpers drive the one
// open editor: OpenOn sets selection and variant and sends the open command, SetItemText edits a
// field the way a user leaves it, and SysCommand reaches the system menu. Tests compare the
// objects in v, the undo and change counts and the editor's backup before and after.
struct ObjectEditorEndingTest : ObjectEditorFixture {
    std::string vip;

    // The fatal-failure wrapper is needed because a failed ASSERT in the base returns only from
    // the base function. The path stays in vip, since the OK tests load the saved file again after
    // closing the project.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ObjectEditorFixture::SetUp());
        vip = qortest::BuildSongVip(dir, "0.4");
        v = qortest::OpenFromFileMenu(h, vip);
        ASSERT_NE(v, nullptr);
    }
    void TearDown() override {
        // The Space test may end between starting and stopping playback when an ASSERT fails, so
        // playback is stopped before the base takes the song down.
        if (PlaybackActive) StopPlay(0);
        ObjectEditorFixture::TearDown();
    }
    // Track and index count from zero, and neither walk checks for the end of a list, so the
    // caller must name an object that exists. Taking the project as a parameter lets it read the
    // copy loaded back from disk as well as v.
    static PlayListEntry* ObjectOf(ProjektInfo* pi, int track, int index) {
        SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList);
        for (int i = 0; i < track; ++i) t = NextOf(t);
        PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList);
        for (int i = 0; i < index; ++i) o = NextOf(o);
        return o;
    }
    // Walks track by track and, within a track, in list order. The list is collected anew on each
    // call, so it follows splits and deletions made in between.
    std::vector<PlayListEntry*> All() {
        std::vector<PlayListEntry*> all;
        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t))
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) all.push_back(o);
        return all;
    }
    // Only `o` selected (none: nothing), and the editor opened on it in `variant`.
    void OpenOn(PlayListEntry* o, int32_t variant, bool selectAll = false) {
        for (PlayListEntry* x : All()) {
            x->ple_Flags &= ~PLE_SELECTED;
            if (selectAll || x == o) x->ple_Flags |= PLE_SELECTED;
        }
        // The command takes no variant, so the setting must be written before it is sent. The page
        // and size switches write the same setting, which is why it is set again at each opening.
        GetSettings().ObjectEditorID = variant;
        Command(32973);
        ASSERT_NE(Editor(), nullptr);
        ASSERT_EQ(Editor()->object, o);
        // With the focus on a button, the keys a test sends next act as editor keys or shortcuts
        // instead of being typed into an edit field.
        SetFocus(GetDlgItem(Editor()->Handle(), IDOK));
        h.Pump();
    }
    // Types into a field and leaves it, as the user does (some fields act on leaving).
    void SetItemText(int id, const std::string& text) {
        ASSERT_NE(Item(id), nullptr) << id;
        // The field must own the focus first. Otherwise moving to OK would not be a leaving of
        // this field, and those that act on leaving would keep the old value.
        SetFocus(Item(id));
        SetWindowText(Item(id), text.c_str());
        SetFocus(GetDlgItem(Editor()->Handle(), IDOK));
        h.Pump();
    }
    void SysCommand(int id) {
        SendMessage(Editor()->Handle(), WM_SYSCOMMAND, static_cast<WPARAM>(id), 0);
        h.Pump();
    }
    // Counts the reopen messages the main frame received for this object since the log was last
    // cleared. A spy on the main frame has to be running before the action, or the count stays at
    // zero.
    int Reopens(PlayListEntry* o) {
        int n = 0;
        for (const auto& m : h.Log(kMsgReopenObjectEditor))
            if (m.hwnd == GetMainFrame()->Handle() && m.wParam == 1 && m.lParam == reinterpret_cast<LPARAM>(o)) ++n;
        return n;
    }
    // The default of -1 tells "nothing stored" from a real edge; the windows in these tests are
    // moved to 60 or further right.
    int32_t StoredPlacement(const char* name) {
        return GetQor4App().GetProfileInt("Windows", (std::string(name) + "LeftEdge").c_str(), -1);
    }
    void OkOnTheSelection(bool alt);
    std::vector<PlayListEntry*> Selected() {
        std::vector<PlayListEntry*> s;
        for (PlayListEntry* x : All())
            if (x->ple_Flags & PLE_SELECTED) s.push_back(x);
        return s;
    }
};

TEST_F(ObjectEditorEndingTest, PageAndSizeSwitchesReopenOnTheSameObjectKeepTheBackupAndTheirPlacements) {
    enum Kind { Button, System };
    struct Step {
        Kind kind;
        int id;
        int32_t shown;  // the variant shown afterwards
    };
    // The steps of a case run on one continuous editing, each starting from the variant the last
    // one left. In "Max and back" the editor opens on Fades, 1174 leads to Maxi and 1174 again to
    // Effects: leaving the large size goes to the Effects page, not to the page it was opened
    // from.
    struct Case {
        const char* name;
        int32_t opened;
        std::vector<Step> steps;
    } cases[] = {
        {"Fades, then Time/Pitch", kOeEffects, {{Button, 963, kOeFades}, {Button, 964, kOeTimePitch}}},
        {"Mini and back", kOeEffects, {{Button, 1173, kOeMini}, {Button, 1173, kOeEffects}}},
        {"Max and back", kOeFades, {{Button, 1174, kOeMaxi}, {Button, 1174, kOeEffects}}},
        {"the page button shown", kOeFades, {{Button, 963, kOeFades}, {Button, 962, kOeEffects}}},
        {"system menu sizes", kOeEffects,
         {{System, kOeSysMiniMode, kOeMini}, {System, kOeSysMiniMode, kOeMini}, {System, kOeSysMaxiMode, kOeMaxi},
          {System, kOeSysNormalMode, kOeEffects}, {System, kOeSysNormalMode, kOeEffects}}},
        {"system menu pages", kOeTimePitch,
         {{System, kOeSysFades, kOeFades}, {System, kOeSysTimePitch, kOeTimePitch}, {System, kOeSysEffects, kOeEffects},
          {System, kOeSysEffects, kOeEffects}}},
    };
    PlayListEntry* a = Object(0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // From zero, the first edit must put the editor's own mark into the count and Cancel must
        // bring it back to zero. A count left by an earlier case would blur both checks.
        v->pi_ChangeCount = 0;
        OpenOn(a, c.opened);
        const int32_t undo = v->pi_UndoCount;
        SetItemText(155, "changed");
        ASSERT_STREQ(a->ple_Name, "changed");
        ASSERT_EQ(v->pi_ChangeCount, kObjectEditorChangeMark);
        // Kept as a pointer so that every step can check that the reopened editor still holds this
        // very backup and has not taken one of the already changed object.
        PlayListEntry* backup = ObjectEditorBackup();
        ASSERT_NE(backup, nullptr);
        h.ClearLog();
        h.Spy(GetMainFrame()->Handle());
        // The log is cleared once per case, not per step, so the expected number of reopens runs
        // along with the steps.
        int reopens = 0, x = 40;
        for (const Step& s : c.steps) {
            SCOPED_TRACE(s.id);
            const int32_t before = Editor()->TemplateId();
            HWND window = Editor()->Handle();
            // Each window is left somewhere else, and its placement is saved under its name.
            x += 20;
            RECT wr{};
            GetWindowRect(window, &wr);
            // Only the left edge matters and the size stays. The first step puts the window at 60,
            // the next at 80 and so on. Effects, Fades and Time/Pitch share one stored name, so an
            // edge left by an earlier step would not match.
            MoveWindow(window, x, 30, wr.right - wr.left, wr.bottom - wr.top, true);
            h.Pump();
            if (s.kind == Button)
                ClickItem(s.id);
            else
                SysCommand(s.id);
            ASSERT_NE(Editor(), nullptr);
            EXPECT_EQ(Editor()->TemplateId(), s.shown);
            EXPECT_EQ(Editor()->object, a);
            EXPECT_EQ(ObjectEditorBackup(), backup);
            if (s.shown == before) {
                // The variant shown: nothing happens.
                EXPECT_EQ(Editor()->Handle(), window);
                EXPECT_EQ(Reopens(a), reopens);
                // No window was closed, so no placement was stored for this step and the checks
                // below do not apply.
                continue;
            }
            EXPECT_EQ(Reopens(a), ++reopens);
            EXPECT_EQ(GetSettings().ObjectEditorID, s.shown);
            // The closing window stores its placement under the name of the variant it showed,
            // hence the lookup with the variant before the switch.
            EXPECT_EQ(StoredPlacement(GetObjectEditorWindowName(before)), x);
            // The pressed button is the one of the variant shown.
            const int pressed = s.shown == kOeEffects ? 962 : s.shown == kOeFades ? 963 : s.shown == kOeTimePitch ? 964
                                : s.shown == kOeMini ? 1173 : 1174;
            EXPECT_EQ(SendMessage(Item(pressed), BM_GETCHECK, 0, 0), 1);
        }
        h.StopSpy();
        EXPECT_EQ(v->pi_UndoCount, undo);
        // Cancel restores the state from before the first opening.
        ClickItem(IDCANCEL);
        EXPECT_EQ(Editor(), nullptr);
        EXPECT_STREQ(a->ple_Name, "obj");
        EXPECT_EQ(v->pi_ChangeCount, 0);
        EXPECT_EQ(v->pi_UndoCount, undo);
        EXPECT_EQ(ObjectEditorBackup(), nullptr);
    }
    // The names the placements are kept under.
    struct Name {
        int variant;
        const char* name;
    } names[] = {{kOeEffects, "ObjectEditor"}, {kOeFades, "ObjectEditor"}, {kOeTimePitch, "ObjectEditor"},
                 {kOeMini, "MiniObjectEditor"}, {kOeMaxi, "MaxiObjectEditor"}, {kOeMidi, "MidiObjectEditor"},
                 {kOeMidiBig, "ObjectEditor"}};
    for (const Name& n : names) EXPECT_STREQ(GetObjectEditorWindowName(n.variant), n.name) << n.variant;
    // The system menu names the commands.
    OpenOn(a, kOeEffects);
    HMENU sys = GetSystemMenu(Editor()->Handle(), false);
    ASSERT_NE(sys, nullptr);
    struct Entry {
        int id;
        const char* text;
    } entries[] = {{kOeSysMiniMode, "Mini Mode"}, {kOeSysNormalMode, "Normal Mode"}, {kOeSysMaxiMode, "Maxi Mode"},
                   {kOeSysEffects, "Effects"},    {kOeSysFades, "Fades"},            {kOeSysTimePitch, "Time/Pitch"},
                   {kOeSysPreviousObject, "&Previous Object"}, {kOeSysNextObject, "&Next Object"}};
    for (const Entry& e : entries) EXPECT_EQ(GetMenuString(sys, e.id, MF_BYCOMMAND), e.text) << e.id;
}

// Unlike the page switches, going to the large variant starts a new reference. The name goes
// "obj", "first" in the small variant, then "second" in the large one. The way back keeps the
// reference taken at "first", so Cancel ends there and not at "obj".
TEST_F(ObjectEditorEndingTest, TheMidiEditorsLargeVariantTakesANewReferenceAndGoingBackKeepsIt) {
    PlayListEntry* a = Object(0, 0);
    // The flag sits on the sample and must be set before the opening, as the test asks for a MIDI
    // variant.
    a->ple_Sample->si_Flags |= SF_MIDI;
    OpenOn(a, kOeMidi);
    ASSERT_EQ(Editor()->TemplateId(), kOeMidi);
    SetItemText(155, "first");
    ClickItem(4368);
    ASSERT_NE(Editor(), nullptr);
    EXPECT_EQ(Editor()->TemplateId(), kOeMidiBig);
    EXPECT_EQ(ObjectEditorReopenReason(), kReopenNormal);
    SetItemText(155, "second");
    ClickItem(4368);
    ASSERT_NE(Editor(), nullptr);
    EXPECT_EQ(Editor()->TemplateId(), kOeMidi);
    ClickItem(IDCANCEL);
    // The state when the large variant opened.
    EXPECT_STREQ(a->ple_Name, "first");
    a->ple_Sample->si_Flags &= ~SF_MIDI;
}

TEST_F(ObjectEditorEndingTest, PreviousAndNextStepAlongTheTrackAndDoNothingAtItsEnds) {
    enum Action { NextButton, PreviousButton, NextSystem, PreviousSystem, NextKey, PreviousKey };
    // Stepping does not wrap: from the last object of track 1 "next" stays put, as does "previous"
    // from the first, and the single object of track 2 has no neighbour. The last case opens with
    // everything selected and must still end with only the new object selected.
    struct Case {
        int track, index;
        Action action;
        bool selectAll;
        int toIndex;  // -1: nothing happens
    } cases[] = {
        {0, 0, NextButton, false, 1},      {0, 1, PreviousButton, false, 0}, {0, 1, NextSystem, false, -1},
        {0, 0, PreviousSystem, false, -1}, {0, 0, NextKey, false, 1},        {0, 1, PreviousKey, false, 0},
        {1, 0, NextKey, false, -1},        {0, 0, NextSystem, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.track << "/" << c.index << " action " << c.action);
        PlayListEntry* from = Object(c.track, c.index);
        OpenOn(from, kOeEffects, c.selectAll);
        // Gives the step something to keep: a step that succeeds must leave this name on the old
        // object and add one undo copy, while a step at the end of the track must add none.
        SetItemText(155, "edited");
        const int32_t undo = v->pi_UndoCount;
        // An unchanged handle proves that nothing was closed and reopened, which comparing the
        // object alone would not show.
        HWND window = Editor()->Handle();
        if (c.action == NextButton || c.action == PreviousButton) {
            const int id = c.action == NextButton ? 715 : 716;
            ASSERT_TRUE(IsWindowEnabled(Item(id)));
            ClickItem(id);
        } else if (c.action == NextSystem || c.action == PreviousSystem) {
            SysCommand(c.action == NextSystem ? kOeSysNextObject : kOeSysPreviousObject);
        } else {
            // The keys are Shift with period for next and Shift with comma for previous. They work
            // here because SetItemText left the focus on OK.
            h.Key(c.action == NextKey ? VK_OEM_PERIOD : VK_OEM_COMMA, Harness::kShift);
            h.Pump();
        }
        ASSERT_NE(Editor(), nullptr);
        if (c.toIndex < 0) {
            EXPECT_EQ(Editor()->Handle(), window);
            EXPECT_EQ(Editor()->object, from);
            EXPECT_EQ(v->pi_UndoCount, undo);
            EXPECT_STREQ(Editor()->object->ple_Name, "edited");
        } else {
            PlayListEntry* to = Object(c.track, c.toIndex);
            EXPECT_EQ(Editor()->object, to);
            // The new object alone is selected; the old keeps its change, with an undo copy.
            EXPECT_EQ(Selected(), std::vector<PlayListEntry*>{to});
            EXPECT_STREQ(from->ple_Name, "edited");
            EXPECT_STREQ(to->ple_Name, "obj");
            EXPECT_EQ(v->pi_UndoCount, undo + 1);
            for (PlayListEntry* x : All()) {
                if (x == from) continue;
                EXPECT_STREQ(x->ple_Name, "obj");
            }
        }
        ClickItem(IDCANCEL);
        // After a successful step Cancel acts on the new object only, so the old one keeps
        // "edited". The same objects serve the later cases, which expect the name "obj".
        SetObjectName(from, "obj");
    }
}

// OK on object A with all three objects selected: the gain and the name typed in the
// editor go to B and C too, unless Alt is held; C's pan, not changed in the editor,
// stays. The saved file holds what the objects hold.
void ObjectEditorEndingTest::OkOnTheSelection(bool alt) {
    // Set on C alone before the editor opens. If OK copied whole objects instead of the changed
    // values, A's pan would replace it.
    Object(1, 0)->ple_Pan = 12000;
    const int32_t originalGain = Object(0, 1)->ple_Gain;
    ASSERT_EQ(Object(1, 0)->ple_Gain, originalGain);
    OpenOn(Object(0, 0), kOeEffects, true);
    SetItemText(1011, "-6");
    SetItemText(155, "lead");
    // The expected gain is read from the edited object, so the test does not repeat the conversion
    // from decibels. It must differ from the original, or a missing copy to B and C would go
    // unnoticed.
    const int32_t gain = Object(0, 0)->ple_Gain;
    ASSERT_NE(gain, originalGain);
    const int32_t undo = v->pi_UndoCount;
    ClickItem(IDOK, alt ? Harness::kAlt : Harness::kNone);
    EXPECT_EQ(Editor(), nullptr);
    // One undo step covers the whole OK, whether the change went to one object or to three.
    EXPECT_EQ(v->pi_UndoCount, undo + 1);
    EXPECT_EQ(Object(1, 0)->ple_Pan, 12000);
    // Save Project, close, and read the file back.
    Command(57603);
    std::vector<HWND> kids = MdiChildren(GetMainFrameClient());
    // With exactly one child window, kids[0] is surely the song. It is closed before the file is
    // read, so the checks below rest on the loaded project and not on the open one.
    ASSERT_EQ(kids.size(), 1u);
    SendMessage(kids[0], WM_CLOSE, 0, 0);
    h.Pump();
    ProjektInfo* back = LoadProjektFile(plat::os::ToWindowsPath(vip), 0, 0, 1, 0);
    ASSERT_NE(back, nullptr);
    struct Stored {
        // Without Alt all three objects hold the edit. With Alt only 0/0 does, and B and C must
        // still have the original gain and the name "obj".
        int track, index;
        bool edited;
    } stored[] = {{0, 0, true}, {0, 1, !alt}, {1, 0, !alt}};
    for (const Stored& s : stored) {
        PlayListEntry* o = ObjectOf(back, s.track, s.index);
        EXPECT_EQ(o->ple_Gain, s.edited ? gain : originalGain) << s.track << "/" << s.index;
        EXPECT_STREQ(o->ple_Name, s.edited ? "lead" : "obj") << s.track << "/" << s.index;
    }
}

TEST_F(ObjectEditorEndingTest, OkCopiesWhatDiffersToTheOtherSelectedObjectsAndTheFileKeepsIt) { OkOnTheSelection(false); }

TEST_F(ObjectEditorEndingTest, OkWithAltKeepsTheChangesOnTheEditedObjectOnly) { OkOnTheSelection(true); }

TEST_F(ObjectEditorEndingTest, CancelRestoresEverythingButThePositionAndClearsTheEditorsChangeMark) {
    struct Case {
        const char* name;
        bool moveStart;
    } cases[] = {{"unmoved", false}, {"after a start change", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayListEntry* a = Object(0, 0);
        // Copied before any edit, as the measure for the checks after Cancel.
        const PlayListEntry before = *a;
        v->pi_ChangeCount = 0;
        UpdateProjectWindow(v, 0);
        OpenOn(a, kOeFades);
        SetItemText(1010, "-6");
        SetItemText(155, "gone");
        ClickItem(141);  // fade-in shape "Exp."
        SetItemText(357, "6");  // an equalizer band
        // These asserts make sure that the edits really reached the object; otherwise the
        // comparisons after Cancel would hold without anything having been restored. The equalizer
        // did not exist before, so Cancel has to leave a null pointer, not a flat equalizer.
        ASSERT_NE(ple_Volume(a), before.ple_Word3);
        ASSERT_NE(a->ple_Halves[0], before.ple_Halves[0]);
        ASSERT_NE(a->ple_Equalizer, nullptr);
        ASSERT_EQ(v->pi_ChangeCount, kObjectEditorChangeMark);
        int32_t start = a->ple_StartZeit;
        int32_t changeCount = 0;
        if (c.moveStart) {
            SetItemText(726, "0:00:00.100");
            HWND spin = Item(4200);
            RECT r{};
            GetClientRect(spin, &r);
            // The right end of the spin control moves the start later, by the step typed into
            // field 726. The new start becomes the expected one, because Cancel keeps the
            // position.
            h.Click(h.At(spin, r.right - 3, r.bottom / 2));
            h.Advance(600);
            ASSERT_GT(a->ple_StartZeit, start);
            start = a->ple_StartZeit;
            // If the count is still the editor's mark, the move added no change of its own and
            // Cancel clears it to zero. Any other value belongs to the move, which stays, so that
            // count must stay too.
            changeCount = v->pi_ChangeCount == kObjectEditorChangeMark ? 0 : v->pi_ChangeCount;
        }
        // Measured after the move, so that together with the start it also pins the end: Cancel
        // may neither shift nor stretch the object.
        const int32_t length = a->ple_EndZeit - a->ple_StartZeit;
        ClickItem(IDCANCEL);
        EXPECT_EQ(Editor(), nullptr);
        EXPECT_EQ(a->ple_StartZeit, start);
        EXPECT_EQ(a->ple_EndZeit - a->ple_StartZeit, length);
        EXPECT_EQ(ple_Volume(a), before.ple_Word3);
        EXPECT_STREQ(a->ple_Name, "obj");
        EXPECT_EQ(a->ple_Halves[0], before.ple_Halves[0]);
        EXPECT_EQ(a->ple_FadeIn, before.ple_FadeIn);
        EXPECT_EQ(a->ple_Equalizer, nullptr);
        EXPECT_TRUE(a->ple_Flags & PLE_SELECTED);
        EXPECT_EQ(v->pi_ChangeCount, changeCount);
        // The caption of the project window no longer shows the editor's change.
        if (!c.moveStart) {
            char caption[512] = {};
            GetWindowText(MdiChildren(GetMainFrameClient())[0], caption, sizeof caption);
            EXPECT_EQ(std::string(caption).find('*'), std::string::npos) << caption;
        }
    }
}

TEST_F(ObjectEditorEndingTest, EscapeHeldDownClosesTheEditorOnce) {
    OpenOn(Object(0, 0), kOeEffects);
    SetItemText(155, "gone");
    h.ClearLog();
    h.Spy();
    // Only the press is sent, without a release, so the editor closes on the key going down and
    // the key still counts as held afterwards.
    h.KeyDown(VK_ESCAPE);
    EXPECT_EQ(Editor(), nullptr);
    EXPECT_STREQ(Object(0, 0)->ple_Name, "obj");
    EXPECT_TRUE(ObjectEditorSwallowsEscape());
    // The key repeats while it is held: no window gets them.
    h.ClearLog();
    for (int i = 0; i < 4; ++i) {
        // The last argument marks the press as a repeat. Four of them must vanish, or the main
        // window would receive an Escape the user meant for the editor.
        h.KeyDown(VK_ESCAPE, Harness::kNone, true);
        h.Advance(35);
    }
    auto escapes = [&] {
        int n = 0;
        for (const auto& m : h.Log())
            if ((m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN || m.message == WM_KEYUP ||
                 m.message == WM_SYSKEYUP) && m.wParam == VK_ESCAPE)
                ++n;
        return n;
    };
    EXPECT_EQ(escapes(), 0);
    h.KeyUp(VK_ESCAPE);
    // The release is swallowed as well and ends the swallowing. If the flag outlived it, the
    // user's next Escape would be lost.
    EXPECT_EQ(escapes(), 0);
    EXPECT_FALSE(ObjectEditorSwallowsEscape());
    h.StopSpy();
    // The next press is the user's next Escape: it closes the editor opened again.
    OpenOn(Object(0, 0), kOeEffects);
    h.Key(VK_ESCAPE);
    EXPECT_EQ(Editor(), nullptr);
}

TEST_F(ObjectEditorEndingTest, SpaceTogglesPlaybackAndLettersReachTheMainFramesShortcutsOutsideEditFields) {
    // The cases share one open editor and build on each other: the second Space stops what the
    // first started, and "obj t" needs the blank typed just before. The split comes last because
    // it changes the track, and the name is not checked after it.
    struct Case {
        const char* name;
        int focus;
        UINT key;
        bool playing;         // afterwards
        size_t objectsOnTrack;  // afterwards ("T" splits the selected object at the cursor)
        const char* nameText;
    } cases[] = {
        {"Space on a button starts playback", IDOK, VK_SPACE, true, 2, "obj"},
        {"Space again stops it", IDOK, VK_SPACE, false, 2, "obj"},
        {"Space in the name field is typed", 155, VK_SPACE, false, 2, "obj "},
        {"T in the name field is typed", 155, 'T', false, 2, "obj t"},
        {"T on a button splits", IDOK, 'T', false, 3, nullptr},
    };
    PlayListEntry* a = Object(0, 0);
    OpenOn(a, kOeEffects);
    // Equal ends make the range a mere cursor. At 44100 it lies inside A, which spans 0..88200, so
    // "T" cuts A in two and the track goes from two objects to three.
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 44100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(Editor(), nullptr);
        SetFocus(Item(c.focus));
        // A position beyond the text puts the caret at its end, so the typed character is appended
        // and does not replace a selection.
        if (c.focus == 155) SendMessage(Item(155), EM_SETSEL, 1000, 1000);
        h.Pump();
        h.Key(c.key);
        h.Advance(60);
        EXPECT_EQ(PlaybackActive != 0, c.playing);
        size_t n = 0;
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&v->pi_TrackList)->si_ObjectList); o; o = NextOf(o))
            ++n;
        EXPECT_EQ(n, c.objectsOnTrack);
        if (c.nameText) {
            EXPECT_STREQ(a->ple_Name, c.nameText);
        }
    }
}

TEST_F(ObjectEditorEndingTest, AReopenForAnObjectDeletedMeanwhileLeavesTheEditorClosed) {
    PlayListEntry* b = Object(0, 1);
    OpenOn(b, kOeEffects);
    SetItemText(155, "changed");
    // "Fades" closes the editor and posts the reopen; the object goes before it arrives.
    SendMessage(Editor()->Handle(), WM_COMMAND, MAKEWPARAM(963, BN_CLICKED), reinterpret_cast<LPARAM>(Item(963)));
    EXPECT_EQ(Editor(), nullptr);
    EXPECT_NE(ObjectEditorBackup(), nullptr);
    DeleteObject(v, HeadOf<SampleInfo>(&v->pi_TrackList), b);
    h.Pump();
    EXPECT_EQ(Editor(), nullptr);
    // Between closing and reopening the backup outlives the editor. When the reopen finds no
    // object it must drop the backup and reset the reason, or the next opening would be taken for
    // a continuation.
    EXPECT_EQ(ObjectEditorBackup(), nullptr);
    EXPECT_EQ(ObjectEditorReopenReason(), kReopenNormal);
    EXPECT_EQ(GetSettings().ObjectEditorID, kOeFades);
    // The next opening is an ordinary one, with a backup of its own.
    OpenOn(Object(0, 0), kOeFades);
    ASSERT_NE(ObjectEditorBackup(), nullptr);
    // The id ties the backup to the object now opened, which shows that it is not a leftover of
    // the deleted one.
    EXPECT_EQ(ObjectEditorBackup()->ple_Id, Object(0, 0)->ple_Id);
}

// The tempo dialog is a later part of the program; a fake stands in for it.
double g_dialogTempo = 0;
bool g_dialogOk = false;
int g_dialogRuns = 0;

TEST_F(ObjectEditorEndingTest, BarDefinitionsWithANewTempoOpenTheMidiEditorAgainOnTheObject) {
    GetObjectEditorEndHooks().runBarDefinitions = [](ProjektInfo* pi) {
        // The fake counts its runs and changes the tempo only on OK, so a cancelled dialog leaves
        // the project as it was.
        ++g_dialogRuns;
        if (g_dialogOk) pi->pi_Tempo = g_dialogTempo;
        return g_dialogOk;
    };
    // Only OK with a different tempo reopens: 140 over 120 does, while 120 confirmed over 120
    // keeps the window, as does Cancel with 140 entered.
    struct Case {
        const char* name;
        bool ok;
        double tempo;  // entered in the dialog
        bool reopens;
    } cases[] = {{"cancelled", false, 140.0, false}, {"the same tempo", true, 120.0, false}, {"a new tempo", true, 140.0, true}};
    PlayListEntry* a = Object(0, 0);
    a->ple_Sample->si_Flags |= SF_MIDI;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int32_t variant : {kOeMidi, kOeMidiBig}) {
            // Set anew for each variant, because the "new tempo" case leaves 140 behind and the
            // second variant would then see no change.
            v->pi_Tempo = 120.0;
            OpenOn(a, variant);
            SetItemText(155, "changed");
            PlayListEntry* backup = ObjectEditorBackup();
            HWND window = Editor()->Handle();
            g_dialogOk = c.ok;
            g_dialogTempo = c.tempo;
            g_dialogRuns = 0;
            h.ClearLog();
            h.Spy(GetMainFrame()->Handle());
            ClickItem(kOeBarDefinitions);
            h.StopSpy();
            EXPECT_EQ(g_dialogRuns, 1);
            ASSERT_NE(Editor(), nullptr);
            EXPECT_EQ(Editor()->object, a);
            EXPECT_EQ(Editor()->TemplateId(), variant);
            EXPECT_EQ(Reopens(a), c.reopens ? 1 : 0);
            if (!c.reopens) {
                EXPECT_EQ(Editor()->Handle(), window);
            }
            // The reopen after a tempo change keeps the old backup even for the large variant, so
            // the Cancel below still gets back to "obj".
            EXPECT_EQ(ObjectEditorBackup(), backup);
            EXPECT_EQ(v->pi_Tempo, c.ok ? c.tempo : 120.0);
            ClickItem(IDCANCEL);
            EXPECT_STREQ(a->ple_Name, "obj");
        }
    }
    a->ple_Sample->si_Flags &= ~SF_MIDI;
    GetObjectEditorEndHooks().runBarDefinitions = nullptr;
}

TEST_F(ObjectEditorEndingTest, OkStoresTheMidiSourcesTrackFilter) {
    // The field keeps its number within the source's tracks (1..count); OK stores
    // "all" (-1) unless "Single MIDI Track:" is ticked.
    struct Case {
        bool single;
        const char* number;
        int typed;  // the number the field reads
    } cases[] = {{false, "", 0}, {false, "4", 4}, {true, "3", 3}, {true, "1", 1}, {true, "0", 0}, {true, "x", 0},
                 {true, "", 0}};
    PlayListEntry* a = Object(0, 0);
    a->ple_Sample->si_Flags |= SF_MIDI;
    ObjectChannelMap* m = GetObjectChannelMap(a, 1);
    ASSERT_NE(m, nullptr);
    // An object without a source, or a source without tracks, counts as one track, so the range
    // 1..count is never empty.
    const int count = std::max<int>(1, a->ple_Source ? TrackCount(a->ple_Source) : 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.single << " \"" << c.number << "\"");
        // No case expects 7: the largest number typed is 3, stored as 2 at most. An OK that wrote
        // nothing would therefore be noticed.
        m->ocm_Halves[1] = 7;
        OpenOn(a, kOeMidi);
        // BM_SETCHECK sends no click notification, so the other button and the enabling of the
        // number field are set by hand to match the choice.
        SendMessage(Item(c.single ? 1406 : 1405), BM_SETCHECK, 1, 0);
        SendMessage(Item(c.single ? 1405 : 1406), BM_SETCHECK, 0, 0);
        EnableWindow(Item(1407), c.single);
        SetItemText(1407, c.number);
        ClickItem(IDOK);
        EXPECT_EQ(Editor(), nullptr);
        // The field counts from 1, the map from 0. "3" with at least three tracks gives 2, and
        // with one track it is held at 1 and gives 0. "0", "x" and an empty field read as 0 and
        // are raised to 1, which also gives 0.
        const int stored = c.single ? std::clamp(c.typed, 1, count) - 1 : -1;
        EXPECT_EQ(m->ocm_Halves[1], stored);
    }
    // An object without a channel map gets none.
    FreeObjectChannelMap(a);
    OpenOn(a, kOeMidi);
    ClickItem(IDOK);
    EXPECT_EQ(a->ple_ChannelMap, nullptr);
    a->ple_Sample->si_Flags &= ~SF_MIDI;
}

TEST_F(ObjectEditorEndingTest, ToAllCopiesTheChangesAndKeepsAnOffsetTheFieldsShowUnchanged) {
    PlayListEntry *a = Object(0, 0), *b = Object(0, 1), *c = Object(1, 0);
    // One third has no exact float form. If the copying read the offset back from its field, the
    // exact comparison after the click would fail.
    ple_FadeInOffset(a) = 1.0 / 3.0;  // the fields show it as a float percent
    ple_FadeOutOffset(a) = 0.1;
    OpenOn(a, kOeFades, true);
    // The button is enabled only while the object differs from the reference: not right after
    // opening, and not again once the changes have been copied.
    EXPECT_FALSE(IsWindowEnabled(Item(5)));
    SetItemText(1010, "-6");
    SetItemText(155, "lead");
    ASSERT_TRUE(IsWindowEnabled(Item(5)));
    const int32_t undo = v->pi_UndoCount;
    ClickItem(5);
    ASSERT_NE(Editor(), nullptr);
    EXPECT_EQ(v->pi_UndoCount, undo + 1);
    EXPECT_EQ(ple_FadeInOffset(a), 1.0 / 3.0);
    EXPECT_EQ(ple_FadeOutOffset(a), 0.1);
    for (PlayListEntry* x : {b, c}) {
        EXPECT_EQ(ple_Volume(x), ple_Volume(a));
        EXPECT_STREQ(x->ple_Name, "lead");
        // The offsets were not touched in the editor, so they do not count as changes and the
        // other objects keep their zeros, although A's values differ from theirs.
        EXPECT_EQ(ple_FadeInOffset(x), 0.0);
        EXPECT_EQ(ple_FadeOutOffset(x), 0.0);
    }
    // The current state is the new reference: Cancel keeps it.
    EXPECT_FALSE(IsWindowEnabled(Item(5)));
    ClickItem(IDCANCEL);
    EXPECT_STREQ(a->ple_Name, "lead");
}

}  // namespace

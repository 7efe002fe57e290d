// The crossfade editor through the program, headless, on the project-window fixture
// with two overlapping objects: "Cross&fade Editor" opens template 1543 modally;
// typed shapes and offsets are corrected and written back; Cancel leaves the
// project exactly as it was; OK keeps the change with one undo copy; "Set" stores
// the length in milliseconds; "<<" and ">>" need at most two selected objects.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/SongWindowFixture.h"
#include "TestSupport.h"
#include "app/shell/AppShell.h"
#include "app/shell/MainFrame.h"
#include "app/settings/Settings.h"
#include "edit/objects/ObjectGeometry.h"
#include "engine/Lists.h"
#include "engine/projects/VipUndo.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/frame/Frame.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/windows/Messages.h"
#include "ui/custom/KV_Fader.h"
#include "view/fades/Crossfade.h"
#include "view/fades/CrossfadeEditor.h"
#include "view/editing/ObjectDocCommands.h"
#include "platform/win/frame/Menu.h"
#include "view/arrangement/ViewInstall.h"
#include "view/arrangement/ViewState.h"

using namespace plat::win;

namespace {

// Drives a modal editor from inside the command that opens it. The fixture turns a fresh song into
// two overlapping objects and selects the second; each test then queues an answer, sends the
// command, and checks flags, undo count and settings once the dialog has closed. State() turns the
// project into one string, so "nothing changed" is a plain string comparison. Take that string
// after Select(), because the drawing done there may itself update the objects.
struct CrossfadeEditorTest : SongWindowFixture {
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SongWindowFixture::SetUp());
        ASSERT_NO_FATAL_FAILURE(OpenSong(false));
        // b moves back so that it overlaps the end of a by 1000 samples, with a
        // crossfade of that length.
        PlayListEntry* b = Object(0, 1);
        // The object before it ends at 88200, so a start of 87200 gives the overlap of 1000.
        // Project span and source span have to stay equally long: 131300 - 87200 = 44100, the same
        // as 0..44100 in the source.
        b->ple_StartZeit = 87200;
        b->ple_EndZeit = b->ple_EndZeit2 = 131300;
        b->ple_SourceStart = 0;
        b->ple_SourceEnd = 44100;
        b->ple_FadeIn = b->ple_FadeIn2 = 1000;
        b->ple_Flags |= XF_ACTIVE;
        // The positions were written straight into the fields, so the geometry is brought up to
        // date before anything draws or reads the object.
        UpdateObjectGeometry(b, 0x33, 0x20000);
        for (int s = 0; s < 3; ++s) {
            v->pi_VisibleStartChannels[s] = 0;
            v->pi_VisibleEndChannels[s] = 2;
        }
        // Comes last because Select() draws the window, which needs the finished object and the
        // visible channel range set above.
        Select({b});
    }
    // The selection as the user makes it: the window shows it (drawing brings the
    // automatic crossfade bookkeeping of the objects up to date).
    void Select(std::initializer_list<PlayListEntry*> objects) {
        // Only flags change here; the redraw and the pump after it let the bookkeeping settle
        // before a test takes its State().
        SelectOnly(objects);
        UpdateProjectWindow(v, 0);
        h.Pump();
    }
    void SelectOnly(std::initializer_list<PlayListEntry*> objects) {
        // Clears the flag on the objects of every track first, so the selection is exactly the
        // list passed in. An empty list therefore leaves nothing selected.
        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t))
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
                o->ple_Flags &= ~PLE_SELECTED;
        for (PlayListEntry* o : objects) o->ple_Flags |= PLE_SELECTED;
    }
    // Everything of the objects that the editor may touch, as text.
    std::string State() {
        // One line per object in track order, then one for the project. The flags are printed
        // whole, so a lost selection or a leftover crossfade mark shows up as a difference too.
        std::string s;
        char line[256];
        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t))
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
                // The size limit cuts an overlong line instead of writing past the buffer.
                std::snprintf(line, sizeof line, "%d %d %d %d %d %d %d %d %x %x %d %d %.6f %.6f\n", o->ple_StartZeit,
                              o->ple_EndZeit, o->ple_SourceStart, o->ple_SourceEnd, o->ple_FadeIn, o->ple_FadeOut,
                              o->ple_FadeInEndSource, o->ple_FadeOutStartSource, o->ple_Flags, o->ple_Flags3,
                              o->ple_Halves[0], o->ple_Halves[1], ple_FadeInOffset(o), ple_FadeOutOffset(o));
                s += line;
            }
        std::snprintf(line, sizeof line, "changes %d range %d %d\n", v->pi_ChangeCount, v->pi_RangeInfo.ri_Left,
                      v->pi_RangeInfo.ri_Right);
        return s + line;
    }
    static std::string Caption(HWND w) {
        char t[64] = {0};
        GetWindowText(w, t, sizeof t);
        return t;
    }
    static std::string Text(HWND dlg, int id) {
        char t[64] = {0};
        GetWindowText(GetDlgItem(dlg, id), t, sizeof t);
        return t;
    }
    static void Click(HWND dlg, int id) {
        // Sends the dialog the notification a button would send, without touching the button
        // itself. A check box keeps its old state, so a test that needs it checked must set that
        // first.
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
    }
};

TEST_F(CrossfadeEditorTest, CancelLeavesTheProjectAsItWasAndTypedValuesAreCorrected) {
    const std::string before = State();
    const std::vector<std::string> undo = UndoHistoryLines(v, nullptr);
    bool ran = false;
    // The answer has to be queued before the command: Command() returns only after the dialog has
    // closed, and the lambda runs in between. That is also why it can capture locals by reference.
    h.AnswerModalWith([&](HWND dlg) {
        ran = true;
        EXPECT_EQ(Caption(dlg), "Crossfade Editor");
        EXPECT_NE(dynamic_cast<CCrossFadeOneTrack*>(DialogWindow::FromHandle(dlg)), nullptr);
        // The editor opens on b's fade-in: 1000 samples.
        EXPECT_EQ(Text(dlg, XFC_SAMPLES), "1.000");
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dlg, XFC_PREVIOUS)));
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dlg, XFC_NEXT)));
        if (const char* out = std::getenv("QOR_SCREENSHOT_DIR")) {
            h.Pump();
            EXPECT_TRUE(h.SavePng(dlg, std::string(out) + "/crossfade-editor.png", false));
        }
        // Out-of-range values are corrected, written back and announced.
        const int32_t beeps = CorrectedValueCount();
        // Setting the text stands in for typing. 150 is above the top value and comes back as 100,
        // for which the fader stands at 200, so fader position and edit value are on different
        // scales.
        SetDlgItemText(dlg, XFC_SHAPE_IN, "150");
        EXPECT_EQ(Text(dlg, XFC_SHAPE_IN), "100");
        auto* fader = FindWindowHook<KV_Fader>(GetDlgItem(dlg, XFC_FADER_IN));
        ASSERT_NE(fader, nullptr);
        EXPECT_EQ(fader->GetPos(), 200);
        SetDlgItemText(dlg, XFC_OFFSET_OUT, "-5");
        EXPECT_EQ(Text(dlg, XFC_OFFSET_OUT), "0.0000");
        // One count for 150 and one for -5. Writing the corrected text back into the edit must not
        // count as another correction.
        EXPECT_EQ(CorrectedValueCount(), beeps + 2);
        // Changes reach the objects at once (preview).
        Click(dlg, XFC_IN_LOG);
        Click(dlg, XFC_SYMMETRIC);
        Click(dlg, XFC_LEN_PLUS1);
        // Proves that the preview really altered the objects; without it the comparison after
        // Cancel would also pass if the clicks did nothing.
        EXPECT_NE(State(), before);
        Click(dlg, IDCANCEL);
    });
    Command(32921);
    EXPECT_TRUE(ran);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(State(), before);
    // An undo entry left behind by the preview would show here even with all objects restored.
    EXPECT_EQ(UndoHistoryLines(v, nullptr), undo);
}

TEST_F(CrossfadeEditorTest, OkKeepsTheChangeWithOneUndoCopyAndSetStoresTheLength) {
    const std::string before = State();
    const int32_t copies = v->pi_UndoCount;
    h.AnswerModalWith([&](HWND dlg) {
        Click(dlg, XFC_IN_EXP);
        // "Set" with the crossfade length of 1000 samples at 44.1 kHz: 23 ms.
        Click(dlg, XFC_SET);
        Click(dlg, IDOK);
    });
    Command(32921);
    EXPECT_EQ(h.UnansweredModals(), 0);
    // 1000 / 44100 s is 22.68 ms, so the stored value is rounded; cutting off the fraction would
    // give 22.
    EXPECT_EQ(GetSettings().CrossFades[0].cfs_InTime, 23);
    EXPECT_EQ(GetSettings().CrossFades[0].cfs_OutTime, 23);
    EXPECT_EQ(GetSettings().CrossFades[0].cfs_InShape, 100);
    EXPECT_NE(State(), before);
    EXPECT_EQ(Object(0, 1)->ple_Halves[0], 100);
    // Several changes within one dialog session still add up to a single undo step.
    EXPECT_EQ(v->pi_UndoCount, copies + 1);
    const std::vector<std::string> lines = UndoHistoryLines(v, nullptr);
    ASSERT_FALSE(lines.empty());
    // The history line has tab-separated parts; only the text before the first tab is compared.
    EXPECT_EQ(lines[0].substr(0, lines[0].find('\t')), "Use Crossfade Editor");
    // The selection is the one from before the editor.
    EXPECT_NE(Object(0, 1)->ple_Flags & PLE_SELECTED, 0u);
    EXPECT_EQ(Object(0, 0)->ple_Flags & PLE_SELECTED, 0u);
}

TEST_F(CrossfadeEditorTest, NavigationNeedsAtMostTwoSelectedObjects) {
    // Three objects on two tracks, one more than the navigation buttons accept.
    Select({Object(0, 0), Object(0, 1), Object(1, 0)});
    const std::string before = State();
    h.AnswerModalWith([&](HWND dlg) {
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, XFC_PREVIOUS)));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, XFC_NEXT)));
        Click(dlg, IDCANCEL);
    });
    Command(32921);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(State(), before);
}

}  // namespace

namespace {

TEST_F(CrossfadeEditorTest, ObjectMenuCommandsReachTheSelectedObjects) {
    // Ties the numeric command ids to their menu texts, so a renumbered menu entry is noticed
    // here.
    HMENU menu = GetMenu(GetMainFrame()->Handle());
    EXPECT_EQ(GetMenuString(menu, 34457, MF_BYCOMMAND), "Left channel");
    EXPECT_EQ(GetMenuString(menu, 39778, MF_BYCOMMAND), "Linear Crossfade");
    EXPECT_EQ(GetMenuString(menu, 33408, MF_BYCOMMAND), "Move Object Left");
    // "Left channel" on an object with both channels inverted: only the left one,
    // a second time none.
    PlayListEntry* a = Object(0, 0);
    Select({a});
    a->ple_Flags |= OBJ_LEFT_INVERTED | OBJ_RIGHT_INVERTED;
    Command(34457);
    // The mask leaves out the other flags, which the command and the redraw may change.
    EXPECT_EQ(a->ple_Flags & (OBJ_LEFT_INVERTED | OBJ_RIGHT_INVERTED), OBJ_LEFT_INVERTED);
    Command(34457);
    EXPECT_EQ(a->ple_Flags & (OBJ_LEFT_INVERTED | OBJ_RIGHT_INVERTED), 0u);
}

TEST_F(CrossfadeEditorTest, DestructiveEditingOpensTheSourceWithTheObjectsSpan) {
    // c plays 22050..66150 of a.wav at 44100..88200.
    PlayListEntry* c = Object(1, 0);
    Select({c});
    // With the project's range empty, the span expected below can only come from the selected
    // object.
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 0;
    ProjektInfo* source = c->ple_Source;
    ASSERT_NE(source, nullptr);
    // The source is loaded but has no window yet, so the window found after the command was opened
    // by it.
    EXPECT_EQ(source->pi_Window, nullptr);
    Command(33366);
    EXPECT_NE(source->pi_Window, nullptr);
    EXPECT_EQ(MdiChildren(GetMainFrameClient()).size(), 2u);
    // The range is in source samples, not project samples: the object lies 22050 later in the
    // project than in its source, so 44100..88200 becomes 22050..66150.
    EXPECT_EQ(source->pi_RangeInfo.ri_Left, 22050);
    EXPECT_EQ(source->pi_RangeInfo.ri_Right, 66150);
}

}  // namespace

namespace {

TEST_F(CrossfadeEditorTest, NextCrossfadeKeepsThisOneAndOpensTheEditorAgain) {
    const int32_t copies = v->pi_UndoCount;
    PlayListEntry* b = Object(0, 1);
    bool secondOnB = false;
    // Two answers are queued because one command shows the editor twice; they are used in the
    // order given.
    h.AnswerModalWith([&](HWND dlg) {
        Click(dlg, XFC_IN_EXP);
        Click(dlg, XFC_NEXT);
    });
    // b has no object after it: the editor comes back on b's fade-out.
    h.AnswerModalWith([&](HWND dlg) {
        // The marks are read while the second editor is open, since they are cleared again when it
        // closes, as the last check of this test confirms.
        secondOnB = (b->ple_Flags3 & XF_MARK_OUT) != 0 && (Object(0, 0)->ple_Flags3 & (XF_MARK_IN | XF_MARK_OUT)) == 0;
        Click(dlg, IDCANCEL);
    });
    Command(32921);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_TRUE(secondOnB);
    EXPECT_EQ(b->ple_Halves[0], 100);  // the first crossfade was kept
    // Cancel in the second editor drops only that session; the first one keeps its change and its
    // one undo copy.
    EXPECT_EQ(v->pi_UndoCount, copies + 1);
    EXPECT_EQ(b->ple_Flags3 & (XF_MARK_IN | XF_MARK_OUT | XF_MARK_WAS_SELECTED), 0u);
}

TEST_F(CrossfadeEditorTest, NoMaterialBehindTheFadeOutObjectIsReportedAndChangesNothing) {
    // b starts after a's source ends: a cannot reach the crossfade.
    PlayListEntry* b = Object(0, 1);
    // Leaves a gap of 11800 samples after the first object's end at 88200. The length stays 44100,
    // so the source span still fits.
    b->ple_StartZeit = 100000;
    b->ple_EndZeit = b->ple_EndZeit2 = 144100;
    UpdateObjectGeometry(b, 0x33, 0x20000);
    // Nothing is selected in this test, so the range has to point at the pair: 80000..101000 on
    // the first channel takes in the end at 88200 and the start at 100000.
    v->pi_RangeInfo.ri_Left = 80000;
    v->pi_RangeInfo.ri_Right = 101000;
    v->pi_RangeInfo.ri_StartChannel = v->pi_RangeInfo.ri_EndChannel = 0;
    Select({});
    const std::string before = State();
    const int32_t copies = v->pi_UndoCount;
    h.AnswerModalKey(VK_RETURN);
    Command(32921);
    // Stops the test here if no message came up, because back() on an empty list is undefined.
    ASSERT_FALSE(h.Modals().empty());
    EXPECT_NE(h.Modals().back().text.find("A Crossfade with this selected Objects is not possible."), std::string::npos);
    EXPECT_EQ(State(), before);
    EXPECT_EQ(v->pi_UndoCount, copies);
}

}  // namespace

namespace {

TEST_F(CrossfadeEditorTest, AsymmetricCrossfadeDrawsTwoHalfHeightCurvesAroundAWhiteLine) {
    const std::string before = State();
    // Both start with the opposite of the expected result, so the test fails if the dialog never
    // runs.
    bool white = true, whiteAfter = false;
    h.AnswerModalWith([&](HWND dlg) {
        RECT r{};
        GetWindowRect(GetDlgItem(dlg, XFC_GRAPHICS), &r);
        // The probe sits at mid-height, where the dividing line is expected, and 37 pixels right
        // of the centre. The window rectangle is in screen coordinates and must be converted
        // before a pixel of the dialog is read.
        POINT p{(r.left + r.right) / 2 + 37, (r.top + r.bottom) / 2};
        ScreenToClient(dlg, &p);
        InvalidateRect(dlg, nullptr, true);
        h.Pump();
        white = h.Pixel(dlg, p.x, p.y) == plat::gfx::RGB(255, 255, 255);
        // The box is checked by hand because Click() only sends the notification.
        CheckDlgButton(dlg, XFC_ASYMMETRIC, 1);
        Click(dlg, XFC_ASYMMETRIC);
        h.Pump();
        whiteAfter = h.Pixel(dlg, p.x, p.y) == plat::gfx::RGB(255, 255, 255);
        if (const char* out = std::getenv("QOR_SCREENSHOT_DIR")) {
            EXPECT_TRUE(h.SavePng(dlg, std::string(out) + "/crossfade-editor-asymmetric.png", false));
        }
        EXPECT_NE(Object(0, 1)->ple_Flags & XF_ASYMMETRIC, 0u);
        Click(dlg, IDCANCEL);
    });
    Command(32921);
    EXPECT_FALSE(white);
    EXPECT_TRUE(whiteAfter);
    EXPECT_EQ(State(), before);
}

}  // namespace

namespace {

// Lives outside the test because the updater lambda captures nothing. It must be reset before each
// measurement.
int g_projectRedraws = 0;

TEST_F(CrossfadeEditorTest, PreviewsRedrawTheProjectWindowOnce200MillisecondsAfterTheLast) {
    int afterQuickChanges = -1, afterPause = -1;
    h.AnswerModalWith([&](HWND dlg) {
        SetProjectWindowUpdater([](ProjektInfo*, int32_t) {
            ++g_projectRedraws;
            return 0;
        });
        g_projectRedraws = 0;
        // Each pause of 150 ms is shorter than the 200 ms delay, so every change has to restart
        // the wait. A timer running on from the first click would fire during the second pause and
        // make the count 1.
        for (int id : {XFC_IN_EXP, XFC_IN_LOG, XFC_OUT_COS, XFC_IN_LINEAR}) {
            Click(dlg, id);
            h.Advance(150);
        }
        afterQuickChanges = g_projectRedraws;
        // 150 + 60 = 210 ms after the last click, just past the delay, so the single redraw is
        // due. The further 1000 ms show that it does not repeat.
        h.Advance(60);
        afterPause = g_projectRedraws;
        h.Advance(1000);
        EXPECT_EQ(g_projectRedraws, afterPause);
        // Puts the regular view hooks back before the dialog closes, so that the counting updater
        // does not stay installed for later tests.
        InstallViewHooks();
        Click(dlg, IDCANCEL);
    });
    Command(32921);
    EXPECT_EQ(afterQuickChanges, 0);
    EXPECT_EQ(afterPause, 1);
}

}  // namespace

// The object effect-curve view through the program, headless: command 33054 on
// the song's selected object lists its two pitch curves; clicks on a name step the
// curve off -> on -> on with the third state -> off; a click on a set check box
// hides the curve and clears the selection; Close counts a change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScreenshotSupport.h"
#include "app/SongWindowFixture.h"
#include "engine/Lists.h"
#include "edit/objects/ObjectLookup.h"
#include "engine/signal/RubbBandObject.h"
#include "fxdialogs/ObjectCurveView.h"
#include "mixer/MixerWindow.h"
#include "app/shell/MainFrame.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/frame/Menu.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/windows/Window.h"

using namespace plat::win;

namespace {

struct ObjectCurveViewTest : SongWindowFixture {
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SongWindowFixture::SetUp());
        ASSERT_NO_FATAL_FAILURE(OpenSong());
    }
    void TearDown() override {
        CloseObjectCurveView();
        h.Pump();
        SongWindowFixture::TearDown();
    }
    PlayListEntry* SelectOnly(PlayListEntry* o) {
        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t))
            for (PlayListEntry* x = HeadOf<PlayListEntry>(&t->si_ObjectList); x; x = NextOf(x))
                x->ple_Flags &= ~PLE_SELECTED;
        o->ple_Flags |= PLE_SELECTED;
        return o;
    }
    // What command 33054 runs: the view on the document's last selected object, in the
    // project the mixer shows. The command itself is disabled out of the menus and takes
    // itself out of them, so the program sends it from nowhere.
    void OpenView() {
        OpenObjectCurveView(GetMixerProject(), GetLastSelectedObject(v, 1),
                            GetAncestor(static_cast<HWND>(v->pi_Window), GA_ROOT));
        h.Pump();
    }
    HWND List() { return GetDlgItem(OpenObjectCurveViewWindow()->Handle(), 196); }
    std::vector<std::string> Items() {
        std::vector<std::string> out;
        const int n = static_cast<int>(SendMessage(List(), LVM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            LVITEM it;
            SendMessage(List(), LVM_GETITEMTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
            out.push_back(it.text);
        }
        return out;
    }
    int Selected() { return static_cast<int>(SendMessage(List(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED)); }
    bool Checked(int item) {
        return (SendMessage(List(), LVM_GETITEMSTATE, static_cast<WPARAM>(item), LVIS_STATEIMAGEMASK) &
                LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2);
    }
    // A click on an item's name (x inside the label) or on its check box.
    void ClickItem(int item, bool onBox) {
        RECT r{};
        SendMessage(List(), LVM_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&r));
        POINT p{r.left + (onBox ? 8 : 60), (r.top + r.bottom) / 2};
        ClientToScreen(List(), &p);
        h.Click(p);
        h.Pump();
        h.Advance(600);
    }
};

TEST_F(ObjectCurveViewTest, NameClicksStepTheCurveAndASetBoxHidesIt) {
    PlayListEntry* o = SelectOnly(Object(0, 0));
    ASSERT_NE(o, nullptr);
    // A pitch curve that exists, off and hidden.
    ShowObjectCurve(o, kCurvePitch);
    HideObjectCurve(o, kCurvePitch);
    RubberBand* pitch = FindObjectCurve(o, kCurvePitch, 0);
    ASSERT_NE(pitch, nullptr);
    pitch->rb_Flags = 0;

    OpenView();
    CDynamicFXDlg* view = OpenObjectCurveViewWindow();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(GetWindowString(view->Handle()), "View of object curves (Developing)");
    EXPECT_EQ(Items(), (std::vector<std::string>{"Pitch", "Pitch 2 (temp)"}));
    EXPECT_EQ(Selected(), -1);
    EXPECT_FALSE(Checked(0));
    qortest::Screenshot(h, view->Handle(), "object-curve-view", qortest::ShotCheck::Drawn);

    // Three clicks on the name: on, on with the third state, off.
    std::vector<int32_t> flags;
    for (int k = 0; k < 3; ++k) {
        ClickItem(0, false);
        flags.push_back(pitch->rb_Flags & (RB_ON | 0x10));
    }
    EXPECT_EQ(flags, (std::vector<int32_t>{RB_ON, RB_ON | 0x10, 0x10}));
    EXPECT_EQ(Selected(), 0);

    // The box of the second curve: shown (made on the way), selected and on.
    ClickItem(1, true);
    RubberBand* pitch2 = FindObjectCurve(o, kCurvePitch2, 0);
    ASSERT_NE(pitch2, nullptr);
    EXPECT_TRUE(Checked(1));
    EXPECT_EQ(pitch2->rb_Flags & (RB_SHOWN | RB_ON), RB_SHOWN | RB_ON);
    EXPECT_EQ(Selected(), 1);
    // Its set box again: hidden, nothing selected.
    ClickItem(1, true);
    EXPECT_FALSE(Checked(1));
    EXPECT_EQ(pitch2->rb_Flags & RB_SHOWN, 0);
    EXPECT_EQ(Selected(), -1);

    // Reopened, the list shows the flags as they stand; Close counts a change.
    OpenView();
    ASSERT_NE(OpenObjectCurveViewWindow(), nullptr);
    // The replacing view sits at the main window's bottom-left corner.
    RECT frame{}, own{};
    GetWindowRect(GetAncestor(static_cast<HWND>(v->pi_Window), GA_ROOT), &frame);
    GetWindowRect(OpenObjectCurveViewWindow()->Handle(), &own);
    EXPECT_EQ(own.left, frame.left);
    EXPECT_EQ(own.bottom, frame.bottom);
    EXPECT_EQ(Selected(), 1);  // the on curve
    const int32_t changes = v->pi_ChangeCount;
    h.Click(h.Centre(GetDlgItem(OpenObjectCurveViewWindow()->Handle(), 4233)));
    h.Pump();
    EXPECT_EQ(OpenObjectCurveViewWindow(), nullptr);
    EXPECT_EQ(v->pi_ChangeCount, changes + 1);
}

TEST_F(ObjectCurveViewTest, WithoutASelectedObjectTheCommandOpensNothing) {
    for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* x = HeadOf<PlayListEntry>(&t->si_ObjectList); x; x = NextOf(x))
            x->ple_Flags &= ~PLE_SELECTED;
    OpenView();
    EXPECT_EQ(OpenObjectCurveViewWindow(), nullptr);
}

// The view works on the virtual project the mixer shows, and the command is disabled
// out of the menus (in them it takes itself out).
TEST_F(ObjectCurveViewTest, TheViewEditsTheMixersProjectAndTheCommandIsDisabledOutOfMenus) {
    SelectOnly(Object(0, 0));
    EXPECT_FALSE(GetMainFrame()->IsCommandEnabled(33054));
    Command(33054);  // refused as disabled
    EXPECT_EQ(OpenObjectCurveViewWindow(), nullptr);
    // In a menu the command takes itself out.
    HMENU menu = CreatePopupMenu();
    AppendMenu(menu, MF_STRING, 33054, "Object curve dialog...");
    AppendMenu(menu, MF_STRING, 32973, "other");
    SendMessage(GetMainFrame()->Handle(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
    EXPECT_EQ(GetMenuItemCount(menu), 1);
    DestroyMenu(menu);
    // Without a project in the mixer the worker opens nothing; with the song there it
    // edits the song.
    ProjektInfo* shown = GetMixerProject();
    SetMixerProject(nullptr);
    OpenView();
    EXPECT_EQ(OpenObjectCurveViewWindow(), nullptr);
    SetMixerProject(shown);
    ASSERT_EQ(GetMixerProject(), v);
    OpenView();
    ASSERT_NE(OpenObjectCurveViewWindow(), nullptr);
    EXPECT_EQ(OpenObjectCurveViewWindow()->project, v);
}

}  // namespace

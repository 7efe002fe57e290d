// Menu entries that open a dialog over the selected objects or the project, run as
// the user chooses them: the object colours through the colour chooser, the undo
// history of a virtual project, and the Broadcast Wave Manager of a selected
// object's wave (greyed while no object is selected).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/SongVipFixture.h"
#include "app/shell/MainFrame.h"
#include "engine/Lists.h"
#include "platform/os/files/Path.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"

using namespace plat::win;

namespace {

// Each test opens a project with OpenSong, writes the selection straight into the object flags
// with SelectOnly, queues the answer to the coming dialog on h and then sends the menu command.
// The answer has to be queued first, because the modal dialog runs inside Command. Results are
// read from the objects and pi_ChangeCount, or from locals that the answer lambda fills while the
// dialog is open.
struct ObjectMenuDialogs : StartedAppFixture {
    ProjektInfo* OpenSong() {
        return qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(qortest::BuildSongVip(dir, "0.4")), false,
                                         qortest::OpenWindow::Newest);
    }
    static std::vector<PlayListEntry*> Objects(ProjektInfo* v) {
        std::vector<PlayListEntry*> out;
        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t))
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
                if (o->ple_Kind == PLE_OBJECT) out.push_back(o);
        return out;
    }
    // k counts objects from 0 across the tracks in list order. An index past the last object
    // matches none and so clears the whole selection.
    static void SelectOnly(ProjektInfo* v, size_t k) {
        std::vector<PlayListEntry*> all = Objects(v);
        for (size_t i = 0; i < all.size(); ++i)
            all[i]->ple_Flags = i == k ? (all[i]->ple_Flags | PLE_SELECTED) : (all[i]->ple_Flags & ~PLE_SELECTED);
    }
    static std::string Caption(HWND w) {
        char text[128] = {};
        GetWindowText(w, text, sizeof text);
        return text;
    }
};

TEST_F(ObjectMenuDialogs, ObjectColourEntriesColourTheSelectedObjectsOnly) {
    struct Case {
        unsigned command;
        // A member pointer lets one loop body check both colour fields.
        COLORREF PlayListEntry::*field;
        COLORREF chosen;
    };
    const Case cases[] = {
        {32910, &PlayListEntry::ple_Colour, plat::gfx::RGB(10, 200, 30)},
        {32933, &PlayListEntry::ple_ColourWord, plat::gfx::RGB(250, 4, 90)},
    };
    ProjektInfo* v = OpenSong();
    ASSERT_NE(v, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        SelectOnly(v, 1);
        // Index 1 is the selected object; 0 and 2 are its unselected neighbours and must keep
        // their colours.
        std::vector<PlayListEntry*> objects = Objects(v);
        ASSERT_GE(objects.size(), 3u);
        std::vector<COLORREF> before;
        for (PlayListEntry* o : objects) before.push_back(o->*c.field);
        const int32_t changes = v->pi_ChangeCount;
        EXPECT_TRUE(GetMainFrame()->IsCommandEnabled(c.command));
        h.AnswerColorDialog(c.chosen);
        Command(c.command);
        EXPECT_EQ(objects[1]->*c.field, c.chosen);
        EXPECT_EQ(objects[0]->*c.field, before[0]);
        EXPECT_EQ(objects[2]->*c.field, before[2]);
        EXPECT_EQ(v->pi_ChangeCount, changes + 1);
        // Cancel in the chooser leaves every colour as it was.
        h.AnswerModalKey(VK_ESCAPE);
        Command(c.command);
        EXPECT_EQ(objects[1]->*c.field, c.chosen);
        EXPECT_EQ(v->pi_ChangeCount, changes + 1);
    }
}

TEST_F(ObjectMenuDialogs, UndoHistoryListsTheStepsAndGoesBackToTheChosenOne) {
    ProjektInfo* v = OpenSong();
    ASSERT_NE(v, nullptr);
    SelectOnly(v, 0);
    Command(32815);  // Lock Objects
    ASSERT_TRUE(Objects(v)[0]->ple_Flags & PLE_LOCKED);
    EXPECT_TRUE(GetMainFrame()->IsCommandEnabled(33383));
    int lines = 0;
    std::string caption;
    h.AnswerModalWith([&](HWND dlg) {
        caption = Caption(dlg);
        HWND list = GetDlgItem(dlg, 486);
        lines = static_cast<int>(SendMessage(list, LB_GETCOUNT, 0, 0));
        // The oldest line is the project as it was opened.
        SendMessage(list, LB_SETCURSEL, static_cast<WPARAM>(lines - 1), 0);
        // LB_SETCURSEL changes the list without notifying the dialog, so the LBN_SELCHANGE a real
        // click would cause is sent by hand before OK.
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(486, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
        SendMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    Command(33383);
    EXPECT_EQ(caption, "Undo History");
    // Opening the project and locking the object account for at least two lines.
    EXPECT_GE(lines, 2);
    // The objects are collected afresh, so the check does not rely on entries fetched before the
    // step back.
    EXPECT_FALSE(Objects(v)[0]->ple_Flags & PLE_LOCKED);
}

TEST_F(ObjectMenuDialogs, BroadcastWaveManagerOpensForTheSelectedObjectsWaveAndIsGreyWithoutOne) {
    ProjektInfo* v = OpenSong();
    ASSERT_NE(v, nullptr);
    // The song has far fewer than 100 objects, so this leaves nothing selected and the entry must
    // be grey.
    SelectOnly(v, 99);
    EXPECT_FALSE(GetMainFrame()->IsCommandEnabled(33600));
    SelectOnly(v, 0);
    EXPECT_TRUE(GetMainFrame()->IsCommandEnabled(33600));
    std::string caption;
    // The lambda writes to caption by reference while Command(33600) runs; cancelling the dialog
    // is what lets that call return.
    h.AnswerModalWith([&](HWND dlg) {
        caption = Caption(dlg);
        SendMessage(dlg, WM_COMMAND, IDCANCEL, 0);
    });
    Command(33600);
    EXPECT_EQ(caption, "Broadcast Wave Manager");
}

}  // namespace

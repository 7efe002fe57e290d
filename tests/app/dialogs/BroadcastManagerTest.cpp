// The Broadcast Wave Manager from the File menu: a sox-made WAV opened as a wave
// project is listed after the defaults row, and the description and originator typed
// into its row become the project's Broadcast Wave description.
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "storage/wave/Broadcast.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/backend/Harness.h"

namespace pw = plat::win;

namespace {

struct BroadcastManagerRun : StartedAppFixture {
    void TypeInto(pw::HWND dlg, int id, const std::string& text) {
        pw::HWND edit = pw::GetDlgItem(dlg, id);
        ASSERT_NE(edit, nullptr) << id;
        h.Click(h.Centre(edit));
        h.Pump();
        pw::SendMessage(edit, pw::EM_SETSEL, 0, -1);
        h.Text(text);
        h.Pump();
        h.Advance(600);  // the next click is no double click
    }
};

}  // namespace

TEST_F(BroadcastManagerRun, TheDescriptionTypedInTheManagerIsTheProjects) {
    const std::string file = dir.File("take.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 48000 -c 2 -b 16 " + qortest::Quote(file) + " synth 0.5 sine 440 sine 660 vol 0.5"));
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    const int32_t changes = w->pi_ChangeCount;
    const std::string defaults = GetBroadcastSettings().BroadcastDescription;
    std::string caption, rows;
    h.AnswerModalWith([&](pw::HWND dlg) {
        caption = pw::GetWindowString(dlg);
        pw::HWND list = pw::GetDlgItem(dlg, 260);
        const int n = static_cast<int>(pw::SendMessage(list, pw::LVM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            pw::LVITEM it;
            it.iItem = i;
            it.mask = pw::LVIF_TEXT;
            pw::SendMessage(list, pw::LVM_GETITEMTEXT, static_cast<pw::WPARAM>(i), reinterpret_cast<pw::LPARAM>(&it));
            rows += it.text + "|";
        }
        // The project's row is the one shown: its date and history can be edited.
        EXPECT_TRUE(pw::IsWindowEnabled(pw::GetDlgItem(dlg, 223)));
        TypeInto(dlg, 101, "Interview take 3");
        TypeInto(dlg, 594, "Qor Studio");
        h.Click(h.Centre(pw::GetDlgItem(dlg, pw::IDOK)));
    });
    Command(33600);  // File > Broadcast Wave Manager...
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(caption, "Broadcast Wave Manager");
    EXPECT_EQ(rows, "[Default for new Wave Projects]|take.HDP|");
    BextInfo b;
    ASSERT_TRUE(GetTrackBext(HeadOf<SampleInfo>(&w->pi_TrackList), &b));
    EXPECT_EQ(b.Description, "Interview take 3");
    EXPECT_EQ(b.Originator, "Qor Studio");
    EXPECT_TRUE(HeadOf<SampleInfo>(&w->pi_TrackList)->si_TrackFlags2 & TF2_BWF);
    EXPECT_GT(w->pi_ChangeCount, changes);
    // The defaults for new wave projects are kept as they were.
    EXPECT_EQ(GetBroadcastSettings().BroadcastDescription, defaults);
}

// Cancel leaves the project as it was.
TEST_F(BroadcastManagerRun, CancelChangesNothing) {
    const std::string file = dir.File("keep.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 1 -b 16 " + qortest::Quote(file) + " synth 0.2 sine 300"));
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    const int32_t changes = w->pi_ChangeCount;
    h.AnswerModalWith([&](pw::HWND dlg) {
        TypeInto(dlg, 101, "never stored");
        h.Click(h.Centre(pw::GetDlgItem(dlg, pw::IDCANCEL)));
    });
    Command(33600);
    EXPECT_EQ(w->pi_ChangeCount, changes);
    BextInfo b;
    GetTrackBext(HeadOf<SampleInfo>(&w->pi_TrackList), &b);
    EXPECT_EQ(b.Description, "");
}

// File > Open Project > Virtual Project... with an edit list or a session file
// chosen: each opens as it does when named on the command line (a double-click),
// never with "Wrong file format!". A file dropped on a track is one undo step and
// a change notification.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/shell/AppShell.h"
#include "app/shell/MainFrame.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/files/Paths.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/VipUndo.h"
#include "platform/os/files/Path.h"
#include "platform/win/frame/Frame.h"
#include "platform/win/backend/Harness.h"
#include "view/arrangement/ViewState.h"
#include "view/commands/OpenByType.h"

namespace {

using namespace plat::win;

// The menu command that OpenFromMenu sends after it has set the answer for the file dialog.
constexpr unsigned kOpenVirtualProject = 32899;

// Values copied out of a project, so that two openings of the same file can be compared field by
// field.
struct Shown {
    int32_t kind = 0, tracks = 0;
    std::vector<int32_t> objects;  // start and end of every object, track by track
    std::string name;
};

// Flattens a project's tracks and objects in list order. A null project gives the default Shown
// (kind 0, no tracks), so a window without a project fails the comparisons instead of crashing the
// test.
Shown Describe(ProjektInfo* pi) {
    Shown s;
    if (!pi) return s;
    s.kind = pi->pi_Kind;
    s.name = pi->pi_Name;
    // The track count goes up in the loop step, so a track without objects still counts. Entries
    // of other kinds than PLE_OBJECT add nothing to the list.
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++s.tracks)
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT) {
                s.objects.push_back(o->ple_StartZeit);
                s.objects.push_back(o->ple_EndZeit);
            }
    return s;
}

// Writes one wave, plus an edit list and a session that both name it, before each test. The tests
// then open them through the menu and look at the resulting MDI windows.
struct OpenFileMenuTest : StartedAppFixture {
    std::string wav, edl, session;
    void SetUp() override {
        StartedAppFixture::SetUp();
        h.Advance(1100);
        wav = dir.File("take.wav");
        // Half a second at 44100 Hz is 22050 frames, exactly the source range that the first edit
        // below uses.
        ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(wav) + " synth 0.5 sine 330 sine 550 vol 0.3"));
        edl = dir.File("edit.edl");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a test opens it. The two edits place objects at 0 to 22050 and at
        // 44100 to 55125.
        std::ofstream(edl, std::ios::binary) << "TRUV EDL File Format Version 1.20\nSample Rate: 44100\nSource Table Entries:\n\""
                                             << plat::os::ToWindowsPath(wav) << "\"\nTrack 1 \"T1\"\n1 1 0 22050 0 22050 0.00\n"
                                             << "1 1 44100 55125 0 11025 0.00\n";
        session = dir.File("work.qor");
        // The placement numbers run left, right, top, bottom: 10 410 20 320 is the rectangle from
        // (10, 20) to (410, 320).
        std::ofstream(session, std::ios::binary) << "MainWindow -1 -1 -1 -1 30 830 40 640 0 1\r\n\"" << plat::os::ToWindowsPath(wav) << "\" -1 -1 -1 -1 10 410 20 320 0 1\r\n";
    }
    std::vector<HWND> Windows() { return MdiChildren(GetMainFrameClient()); }
    // Null when the window carries no such property, so callers check the result or pass it to
    // Describe, which accepts null.
    static ProjektInfo* ProjectOf(HWND w) { return reinterpret_cast<ProjektInfo*>(GetProp(w, "QorProject")); }
    // Counts over all the modals the harness has recorded, not just those of the last command.
    int WrongFormatMessages() {
        int n = 0;
        for (const Harness::ModalRecord& m : h.Modals()) n += m.text.find("Wrong file format!") != std::string::npos;
        return n;
    }
    void OpenFromMenu(const std::string& path) {
        // The answer has to be in place first, because the command itself brings up the file
        // dialog.
        h.AnswerFileDialog(plat::os::ToWindowsPath(path));
        Command(kOpenVirtualProject);
    }
};

TEST_F(OpenFileMenuTest, AnEditListOpensAsFromTheCommandLine) {
    OpenFromMenu(edl);
    std::vector<HWND> w = Windows();
    ASSERT_EQ(w.size(), 1u);
    const Shown menu = Describe(ProjectOf(w[0]));
    EXPECT_EQ(WrongFormatMessages(), 0);
    EXPECT_EQ(menu.kind, 2);
    EXPECT_EQ(menu.tracks, 1);
    EXPECT_EQ(menu.objects, (std::vector<int32_t>{0, 22050, 44100, 55125}));

    ProjektInfo* named = OpenFileInWindow(edl);
    h.Pump();
    ASSERT_NE(named, nullptr);
    const Shown line = Describe(named);
    EXPECT_EQ(line.kind, menu.kind);
    EXPECT_EQ(line.tracks, menu.tracks);
    EXPECT_EQ(line.objects, menu.objects);
    EXPECT_EQ(line.name, menu.name);
    // The second opening must add a window of its own; otherwise the comparison above could be of
    // one project with itself.
    EXPECT_EQ(Windows().size(), 2u);
}

TEST_F(OpenFileMenuTest, ASessionOpensItsProjectsWhereItPlacesThem) {
    OpenFromMenu(session);
    EXPECT_EQ(WrongFormatMessages(), 0);
    std::vector<HWND> w = Windows();
    ASSERT_EQ(w.size(), 1u);
    ProjektInfo* pi = ProjectOf(w[0]);
    ASSERT_NE(pi, nullptr);
    // A wave view is a project that shows another one, and the file name then belongs to the shown
    // wave.
    ProjektInfo* file = IsWaveView(pi) && pi->pi_ShownWave ? pi->pi_ShownWave : pi;
    EXPECT_EQ(std::string(GetProjektFileName(file)), plat::os::ToWindowsPath(wav));
    WINDOWPLACEMENT wp;
    GetWindowPlacement(w[0], &wp);
    EXPECT_EQ(wp.rcNormalPosition.left, 10);
    EXPECT_EQ(wp.rcNormalPosition.top, 20);
    EXPECT_EQ(wp.rcNormalPosition.right, 410);
    EXPECT_EQ(wp.rcNormalPosition.bottom, 320);
}

TEST_F(OpenFileMenuTest, AFileDroppedOnATrackIsOneUndoStepAndAChangeNotification) {
    OpenFromMenu(edl);
    std::vector<HWND> w = Windows();
    ASSERT_EQ(w.size(), 1u);
    ProjektInfo* pi = ProjectOf(w[0]);
    ASSERT_NE(pi, nullptr);
    int notified = 0;
    // Taken after the edit list is open, so only steps added by the drop count.
    const int undoBefore = pi->pi_UndoCount;
    SampleInfo* track = HeadOf<SampleInfo>(&pi->pi_TrackList);
    ASSERT_NE(track, nullptr);
    const TrackDisplay& d = track->si_Displays[0];
    // A listener bound to the project, as a manager window is.
    NotifyReceiver listener;
    listener.nr_Project = pi;
    listener.nr_Context = &notified;
    // The lambda captures nothing and reaches the counter through nr_Context.
    listener.objectChanged = [](NotifyReceiver* r, PlayListEntry*, int) { ++*static_cast<int*>(r->nr_Context); };
    RegisterNotifyReceiver(&listener);
    const std::string dropped = dir.File("drop.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(dropped) + " synth 0.2 sine 700 vol 0.3"));
    // The drop point lies 5 pixels inside the track display's right edge, at half its height.
    DropFilesAt(pi, {plat::os::ToWindowsPath(dropped)}, d.td_Left + d.td_Width - 5, d.td_Top + d.td_Height / 2);
    UnregisterNotifyReceiver(&listener);
    EXPECT_EQ(pi->pi_UndoCount, undoBefore + 1);
    EXPECT_GE(notified, 1);
    // Two objects from the edit list and the dropped one, with a start and an end each.
    EXPECT_EQ(Describe(pi).objects.size(), 6u);
}

}  // namespace

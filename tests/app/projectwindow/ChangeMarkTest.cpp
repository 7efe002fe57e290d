// Every edit of an open project marks it as changed where the user sees it: the
// window caption ends in " *" and closing the window asks whether to save. The
// commands are given as the user gives them (menu commands, a mouse drag on the
// arrangement) on song.VIP opened from the File menu.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/SongWindowFixture.h"
#include "app/shell/AppShell.h"
#include "app/shell/MainFrame.h"
#include "edit/objects/ObjectGeometry.h"
#include "engine/EngineSettings.h"
#include "engine/timeline/TrackDisplay.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Window.h"
#include "view/arrangement/StorageBridge.h"
#include "view/arrangement/ViewState.h"
#include "view/arrangement/DrawModes.h"
#include "view/draw/ObjectDraw.h"

using namespace plat::win;

namespace {

struct ChangeMarkTest : SongWindowFixture {
    std::vector<std::string> questions;
    int answer = 2;  // Cancel: the window stays
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SongWindowFixture::SetUp());
        h.Advance(1100);  // the splash window closes
        GetAppHooks().runThreeChoice = [this](const std::string& text, const std::string&, const std::string&,
                                              const std::string&) {
            questions.push_back(text);
            return answer;
        };
        ASSERT_NO_FATAL_FAILURE(OpenSong());
    }
    void TearDown() override {
        answer = 3;  // closing at exit does not save
        SongWindowFixture::TearDown();
        GetAppHooks().runThreeChoice = nullptr;
    }
    HWND Frame() const { return static_cast<HWND>(v->pi_Window); }
    std::string Caption() {
        char text[1024] = {};
        GetWindowText(Frame(), text, sizeof text);
        return text;
    }
    void SelectOnly(PlayListEntry* o) {
        for (int t = 0; t < 2; ++t)
            for (int i = 0; PlayListEntry* e = Object(t, i); ++i) e->ple_Flags &= ~PLE_SELECTED;
        o->ple_Flags |= PLE_SELECTED;
    }
    // A drag on the arrangement through the window system, from one position of a
    // track to another, low on the track (the object's body).
    void DragObject(int32_t track, int32_t from, int32_t to) {
        UpdateProjectWindow(v, 0);
        h.Pump();
        DrawModeTable()[DrawModeSlotOf(v)].clickDelayMs = 0;
        TrackDisplay* td = &TrackAt(v, track)->si_Displays[0];
        const int32_t y = td->td_Top + td->td_Height * 9 / 10;
        h.Advance(600);
        h.MouseDown(h.At(View(), SampleToPixel(td, from), y), 0, 0);
        h.MouseMove(h.At(View(), SampleToPixel(td, (from + to) / 2), y), 0);
        h.MouseMove(h.At(View(), SampleToPixel(td, to), y), 0);
        h.MouseUp(h.At(View(), SampleToPixel(td, to), y), 0, 0);
        h.Pump();
        ResetDrawModeTable();
    }
};

struct EditCase {
    const char* name;
    std::function<void(ChangeMarkTest&)> edit;
    // What the edit did, so that a case that changed nothing cannot pass.
    std::function<bool(ChangeMarkTest&)> done;
};

TEST_F(ChangeMarkTest, EveryEditShowsTheStarAndClosingAsksToSave) {
    const std::vector<EditCase> cases = {
        {"Set Original Time Position",
         [](ChangeMarkTest& t) {
             t.SelectOnly(t.Object(1, 0));
             t.v->pi_TimeFormat = 1;  // samples
             t.h.AnswerModalWith([](HWND dlg) {
                 SetDlgItemText(dlg, 302, "88200");
                 SendMessage(dlg, WM_COMMAND, IDOK, 0);
             });
             t.Command(33397);
         },
         [](ChangeMarkTest& t) { return ObjectOriginalTime(t.Object(1, 0)) == 88200; }},
        {"Object to Original Time Position",
         [](ChangeMarkTest& t) {
             // The original time comes from the dialog as in the case above; the
             // project is saved in between so that only the move counts.
             t.SelectOnly(t.Object(1, 0));
             t.v->pi_TimeFormat = 1;
             t.h.AnswerModalWith([](HWND dlg) {
                 SetDlgItemText(dlg, 302, "132300");
                 SendMessage(dlg, WM_COMMAND, IDOK, 0);
             });
             t.Command(33397);
             t.Command(57603);  // File > Save Project
             ASSERT_EQ(t.v->pi_ChangeCount, 0);
             t.Command(33395);
         },
         [](ChangeMarkTest& t) { return t.Object(1, 0)->ple_StartZeit == 132300; }},
        {"Move Object Right",
         [](ChangeMarkTest& t) {
             t.SelectOnly(t.Object(1, 0));
             t.Command(33391);
         },
         [](ChangeMarkTest& t) { return t.Object(1, 0)->ple_StartZeit > 44100; }},
        {"object dragged with the mouse",
         [](ChangeMarkTest& t) { t.DragObject(1, 66150, 66150 + 22050); },
         [](ChangeMarkTest& t) { return t.Object(1, 0)->ple_StartZeit > 44100; }},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts on the song as the file holds it.
        if (v) {
            answer = 3;
            SendMessage(Frame(), WM_CLOSE, 0, 0);
            h.Pump();
            answer = 2;
            ASSERT_NO_FATAL_FAILURE(OpenSong());
        }
        questions.clear();
        ASSERT_EQ(Caption().find(" *"), std::string::npos) << Caption();
        c.edit(*this);
        ASSERT_TRUE(c.done(*this));
        const std::string caption = Caption();
        EXPECT_EQ(caption.size() >= 2 ? caption.substr(caption.size() - 2) : caption, " *") << caption;
        SendMessage(Frame(), WM_CLOSE, 0, 0);
        h.Pump();
        EXPECT_EQ(questions.size(), 1u);
        if (!questions.empty())
            EXPECT_NE(questions[0].find("was changed and not saved!"), std::string::npos) << questions[0];
        EXPECT_TRUE(IsWindow(Frame()));  // Cancel kept the window
    }
}

}  // namespace

// The MIDI editor's window through the program, headless: a standard MIDI file written
// by the test is imported into a virtual project, a double click on its object opens
// the editor showing its notes, the Draw Pencil adds a note, Ctrl+Z and Ctrl+Y take it
// back and bring it again, the close box keeps it in the project (and in the saved
// project), and the project's Undo takes the visit back. The menu, the channel filter,
// the value fields, the keys and the mouse wheel are driven the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <thread>
#include <tuple>
#include <string>
#include <vector>

#include "ScreenshotSupport.h"
#include "audio/devices/OutputUnits.h"
#include "platform/audio/WaveDevice.h"
#include "midi/Metronome.h"
#include "EndToEndSupport.h"
#include "audio/play/PlayRange.h"
#include "audio/play/PlayFollow.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/shell/MainFrame.h"
#include "app/settings/Settings.h"
#include "edit/objects/ObjectModes.h"
#include "engine/base/AppServices.h"
#include "engine/base/Messages.h"
#include "audio/play/PlaybackThread.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "engine/timeline/TrackDisplay.h"
#include "midi/MidiFileImport.h"
#include "midi/MidiProject.h"
#include "midi/ControllerCurves.h"
#include "audio/play/PlayState.h"
#include "audio/record/RecordUnits.h"
#include "audio/record/RecordIo.h"
#include "audio/record/RecordRun.h"
#include "midi/SmfFixture.h"
#include "midi/editor/MidiEditorHost.h"
#include "midi/editor/MidiEditorSession.h"
#include "midi/editor/MidiEditorSettings.h"
#include "midi/editor/widgets/MidiEditControl.h"
#include "midi/editor/widgets/TextWidgets.h"
#include "midi/editor/QuantizeGrid.h"
#include "midi/editor/window/MidiDialog.h"
#include "platform/os/files/Path.h"
#include "platform/res/Resources.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/frame/Frame.h"
#include "platform/win/backend/Harness.h"
#include "storage/project/LoadSave.h"
#include "view/arrangement/Qor4View.h"
#include "view/objecteditor/ObjectEditor.h"
#include "engine/base/Progress.h"
#include "view/arrangement/ViewState.h"
#include "TrackedMenuSupport.h"
#include "midi/editor/DrumMap.h"
#include "midi/editor/window/DrumMapEditor.h"
#include "midi/editor/widgets/DrumInfoPanel.h"
#include "midi/editor/widgets/MidiEventText.h"
#include "view/commands/DynamicMenus.h"
#include "audio/midi/MidiInput.h"
#include "midi/editor/MidiInputTable.h"
#include "midi/editor/QuantOptionsDlg.h"
#include "midi/editor/widgets/MidiRecordOptionsDlg.h"
#include "platform/midi/Midi.h"
#include "midi/editor/MidiEditorOutput.h"
#include "platform/win/windows/Backend.h"
#include "engine/memory/Pools.h"
#include "engine/signal/ChannelMapFields.h"
#include "ui/time/TimeFormat.h"
#include "midi/editor/MidiEditorPlayback.h"

#include <chrono>
#include <mutex>

namespace pw = plat::win;
using namespace smffixture;

namespace midieditorwindow_test {

struct Note {
    double start, end;
    int key;
};

// The notes of a MIDI project's events (quarters of its own data).
std::vector<Note> NotesOf(ProjektInfo* m) {
    std::vector<Note> out;
    const int32_t n = MidiEventCount(m);
    for (int32_t i = 0; i < n; ++i) {
        const MidiEvent& on = MidiEventsOf(m)[i];
        if ((on.me_Status & 0xF0) != 0x90 || on.me_Data2 == 0) continue;
        for (int32_t j = i + 1; j < n; ++j) {
            const MidiEvent& off = MidiEventsOf(m)[j];
            const bool isOff = (off.me_Status & 0xF0) == 0x80 || ((off.me_Status & 0xF0) == 0x90 && off.me_Data2 == 0);
            if (isOff && off.me_Data1 == on.me_Data1 && (off.me_Status & 0x0F) == (on.me_Status & 0x0F)) {
                out.push_back({on.me_Quarters, off.me_Quarters, on.me_Data1});
                break;
            }
        }
    }
    std::sort(out.begin(), out.end(), [](const Note& a, const Note& b) { return a.start < b.start; });
    return out;
}

bool HasNote(ProjektInfo* m, int key, double start, double length) {
    for (const Note& n : NotesOf(m))
        if (n.key == key && std::fabs(n.start - start) < 1e-6 && std::fabs(n.end - n.start - length) < 1e-6) return true;
    return false;
}

struct MidiEditorWindowTest : AppInstanceFixture {
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(AppInstanceFixture::SetUp());
        ASSERT_TRUE(InitInstance(options));
        folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
        ProjektRequest r = qortest::VirtualProjectRequest("edit.VIP", 2, 441000, 44100, folder.c_str());
        r.pr_VisibleTracks = 2;
        ProjektInfo* v = CreateProjekt(&r);
        ASSERT_NE(v, nullptr);
        ASSERT_NE(SaveProjektFile(v, folder + "edit.VIP", 1, 0), nullptr);
        DeleteProjekt(v);
        vip = qortest::OpenFromFileMenu(h, folder + "edit.VIP");
        ASSERT_NE(vip, nullptr);
        // 96 ticks a quarter at 120 BPM: key 60 on quarter 0, key 67 on quarter 2, each a quarter long.
        Track t;
        t.Meta(0, 0x51, {0x07, 0xA1, 0x20}).Ev(0, {0x90, 60, 100}).Ev(96, {0x80, 60, 0});
        t.Ev(96, {0x90, 67, 90}).Ev(96, {0x80, 67, 0}).Ev(96 * 4, {0xB0, 7, 100}).End();
        const std::string song = dir.File("song.mid");
        WriteBytes(song, SmfBytes(0, 96, {t}));
        StoreCurrentTrack(vip, 0);
        h.AnswerFileDialog(plat::os::ToWindowsPath(song));
        h.AnswerModalWith([&](pw::HWND dlg) {
            h.Advance(600);
            h.Click(h.Centre(pw::GetDlgItem(dlg, pw::IDOK)));
            h.Pump();
        });
        Command(33507);
        ASSERT_EQ(h.UnansweredModals(), 0);
        track = HeadOf<SampleInfo>(&vip->pi_TrackList);
        object = track ? HeadOf<PlayListEntry>(&track->si_ObjectList) : nullptr;
        ASSERT_NE(object, nullptr);
        ASSERT_NE(object->ple_Source, nullptr);
        savedMouseMode = GetEngineSettings().MouseMode;
        GetEngineSettings().MouseMode = 0x802;
        prefs = GetMidiEditorPrefs();
    }
    void TearDown() override {
        GetEngineSettings().MouseMode = savedMouseMode;
        GetMidiEditorPrefs() = prefs;
        AppInstanceFixture::TearDown();
    }
    pw::HWND View() const { return static_cast<CQor4View*>(vip->pi_View)->Handle(); }
    // Opens the editor with a double click on the lower half of the object.
    CMidiDialog* OpenByDoubleClick() {
        UpdateProjectWindow(vip, 0);
        h.Pump();
        TrackDisplay* td = &track->si_Displays[0];
        const int32_t x = SampleToPixel(td, object->ple_StartZeit + 2000);
        const int32_t y = td->td_Top + static_cast<int32_t>(td->td_Height * 0.8);
        h.Advance(600);
        h.DoubleClick(h.At(View(), x, y));
        h.Pump();
        return dynamic_cast<CMidiDialog*>(MidiEditorGetWindow());
    }
    // Opens the editor and sizes its client to the skin's design size (900 x 560), where
    // every control of the skin is placed; none when the editor did not open there.
    CMidiDialog* OpenAtTheDesignSize() {
        GetMidiEditorPrefs().MidiDialogLeft = 0, GetMidiEditorPrefs().MidiDialogTop = 0;
        GetMidiEditorPrefs().MidiDialogRight = 1, GetMidiEditorPrefs().MidiDialogBottom = 1;
        CMidiDialog* d = OpenByDoubleClick();
        if (!d) return nullptr;
        pg::RECT outer{}, inner{};
        pw::GetWindowRect(d->Handle(), &outer);
        pw::GetClientRect(d->Handle(), &inner);
        pw::MoveWindow(d->Handle(), 0, 0, 900 + (outer.right - outer.left) - inner.right,
                       560 + pw::MenuBarHeight() + (outer.bottom - outer.top) - inner.bottom, true);
        h.Pump();
        return d->Control()->Width() == 900 ? d : nullptr;
    }
    // A point of the note grid in the control window's screen coordinates.
    pw::POINT GridPoint(CMidiDialog* d, double quarter, int key) {
        CMidiEditControl* c = d->Control();
        const pg::RECT& row = c->keyboard.RowRect(c->grid.Notes.RowOfPitch(key));
        return h.At(d->ControlWindow(), c->grid.TimeToX(quarter) + 2, (row.top + row.bottom) / 2);
    }
    ProjektInfo* Edited() { return object->ple_Source; }

    std::string folder;
    ProjektInfo* vip = nullptr;
    SampleInfo* track = nullptr;
    PlayListEntry* object = nullptr;
    int32_t savedMouseMode = 0;
    MidiEditorPrefs prefs;
};

TEST_F(MidiEditorWindowTest, ADoubleClickOpensTheEditorWhereANoteIsDrawnUndoneRedoneAndKept) {
    // A stored window of the skin's design size (900 x 560 below the menu bar).
    {
        pg::RECT w{0, 0, 900, 560 + pw::MenuBarHeight()};
        pw::AdjustWindowRectEx(&w, pw::WS_POPUP | pw::WS_CAPTION | pw::WS_SYSMENU | pw::WS_THICKFRAME, false, 0);
        GetMidiEditorPrefs().MidiDialogLeft = 20, GetMidiEditorPrefs().MidiDialogTop = 20;
        GetMidiEditorPrefs().MidiDialogRight = 20 + w.right - w.left, GetMidiEditorPrefs().MidiDialogBottom = 20 + w.bottom - w.top;
    }
    CMidiDialog* d = OpenByDoubleClick();
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->Control(), nullptr);
    EXPECT_TRUE(pw::IsWindowVisible(d->Handle()));
    // The title names the object, its track and the project; the menu is 1013.
    const std::string title = pw::GetWindowString(d->Handle());
    EXPECT_EQ(title.rfind("MIDI Editor \"", 0), 0u) << title;
    EXPECT_NE(title.find("(Track 1 - "), std::string::npos) << title;
    EXPECT_NE(title.find("edit.VIP"), std::string::npos) << title;
    EXPECT_NE(pw::GetMenu(d->Handle()), nullptr);
    // The notes of the file are shown.
    CMidiEditControl* c = d->Control();
    EXPECT_EQ(c->grid.Notes.Row(c->grid.Notes.RowOfPitch(60)).size(), 1u);
    EXPECT_EQ(c->grid.Notes.Row(c->grid.Notes.RowOfPitch(67)).size(), 1u);
    qortest::Screenshot(h, d->Handle(), "midi-editor-window", qortest::ShotCheck::Drawn);

    // Ctrl+2: the Draw Pencil; a click on key 64 at quarter 2 adds a note of the length grid less 0.0002.
    pw::SetFocus(d->ControlWindow());
    h.Key('2', pw::Harness::kCtrl);
    EXPECT_EQ(MidiEditorGetTool(), kToolDraw);
    h.Advance(600);
    h.Click(GridPoint(d, 2.0, 64));
    h.Pump();
    EXPECT_TRUE(HasNote(Edited(), 64, 2.0, 0.2498)) << NotesOf(Edited()).size();
    // Ctrl+Z takes it back, Ctrl+Y brings it again.
    h.Key('Z', pw::Harness::kCtrl);
    h.Pump();
    EXPECT_FALSE(HasNote(Edited(), 64, 2.0, 0.2498));
    EXPECT_TRUE(c->grid.Notes.Row(c->grid.Notes.RowOfPitch(64)).empty());
    h.Key('Y', pw::Harness::kCtrl);
    h.Pump();
    EXPECT_TRUE(HasNote(Edited(), 64, 2.0, 0.2498));
    EXPECT_EQ(c->grid.Notes.Row(c->grid.Notes.RowOfPitch(64)).size(), 1u);

    // The close box keeps the edit; the saved project holds it.
    pw::SendMessage(d->Handle(), pw::WM_CLOSE, 0, 0);
    h.Pump();
    EXPECT_EQ(MidiEditorGetWindow(), nullptr);
    EXPECT_TRUE(HasNote(object->ple_Source, 64, 2.0, 0.2498));
    EXPECT_TRUE(HasNote(object->ple_Source, 60, 0.0, 1.0));
    ASSERT_NE(SaveProjektFile(vip, folder + "kept.VIP", 1, 0), nullptr);
    // The project's Undo of "Edit MIDI Object" takes the visit back.
    ProjektInfo* u = HeadOf<ProjektInfo>(&vip->pi_UndoList);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(std::string(u->pi_UndoName).substr(0, 16), "Edit MIDI Object");
    Command(32968);
    h.Pump();
    PlayListEntry* restored = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&vip->pi_TrackList)->si_ObjectList);
    ASSERT_NE(restored, nullptr);
    // The file's data as imported: two notes, none drawn.
    std::vector<int> keys;
    for (const Note& n : NotesOf(restored->ple_Source)) keys.push_back(n.key);
    EXPECT_EQ(keys, (std::vector<int>{60, 67}));
    // The saved project, opened again, holds the note.
    ProjektInfo* back = qortest::OpenFromFileMenu(h, folder + "kept.VIP", true, qortest::OpenWindow::Newest);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back, vip);
    PlayListEntry* o2 = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&back->pi_TrackList)->si_ObjectList);
    ASSERT_NE(o2, nullptr);
    EXPECT_TRUE(HasNote(o2->ple_Source, 64, 2.0, 0.2498));
}

TEST_F(MidiEditorWindowTest, TheCloseBoxAfterNoEditRevertsAndTheMinimumSizeComesFromTheSkin) {
    GetMidiEditorPrefs().MidiDialogLeft = 0, GetMidiEditorPrefs().MidiDialogTop = 0;
    GetMidiEditorPrefs().MidiDialogRight = 1, GetMidiEditorPrefs().MidiDialogBottom = 1;
    CMidiDialog* d = OpenByDoubleClick();
    ASSERT_NE(d, nullptr);
    pg::RECT client{};
    pw::GetClientRect(d->Handle(), &client);
    EXPECT_EQ(client.right, d->MinWidth());
    EXPECT_EQ(client.bottom, d->MinHeight() + pw::MenuBarHeight());
    EXPECT_EQ(d->MinWidth(), 640);
    EXPECT_EQ(d->MinHeight(), 400);
    qortest::Screenshot(h, d->Handle(), "midi-editor-window-minimum", qortest::ShotCheck::Drawn);
    const std::vector<Note> before = NotesOf(object->ple_Source);
    pw::SendMessage(d->Handle(), pw::WM_CLOSE, 0, 0);
    h.Pump();
    EXPECT_EQ(MidiEditorGetWindow(), nullptr);
    EXPECT_EQ(NotesOf(object->ple_Source).size(), before.size());
    // The window's rectangle is kept for the next opening.
    EXPECT_GE(GetMidiEditorPrefs().MidiDialogRight - GetMidiEditorPrefs().MidiDialogLeft, 640);
}

TEST_F(MidiEditorWindowTest, MenuCommandsChannelFilterAndMouseModes) {
    CMidiDialog* d = OpenByDoubleClick();
    ASSERT_NE(d, nullptr);
    CMidiEditControl* c = d->Control();
    pw::HMENU menu = pw::GetMenu(d->Handle());
    ASSERT_NE(menu, nullptr);
    auto checked = [&](int id) {
        pw::SendMessage(d->Handle(), pw::WM_INITMENU, reinterpret_cast<pw::WPARAM>(menu), 0);
        return (pw::GetMenuState(menu, static_cast<pw::UINT>(id), pw::MF_BYCOMMAND) & pw::MF_CHECKED) != 0;
    };
    auto command = [&](int id) {
        pw::SendMessage(d->Handle(), pw::WM_COMMAND, static_cast<pw::WPARAM>(id), 0);
        h.Pump();
    };
    // The channel filter: the first click shows only that channel, further clicks toggle.
    c->buffer.SelectAll();
    command(39648 + 2);  // channel 3
    EXPECT_EQ(c->hiddenChannels, 0xFFFFu & ~(1u << 2));
    std::vector<int32_t> selected;
    c->buffer.GetSelectedIndices(&selected);
    EXPECT_TRUE(selected.empty());
    EXPECT_TRUE(checked(39648 + 2));
    EXPECT_FALSE(checked(39647));
    command(39648 + 4);  // channel 5 shown as well
    EXPECT_EQ(c->hiddenChannels, 0xFFFFu & ~(1u << 2) & ~(1u << 4));
    command(39647);
    EXPECT_EQ(c->hiddenChannels, 0u);
    EXPECT_TRUE(checked(39647));
    // Each mouse mode carries the check mark.
    const int ids[7] = {39683, 39684, 39803, 39804, 34487, 39802, 34488};
    const int32_t tools[7] = {0, 1, 5, 6, 7, 2, 8};
    for (int i = 0; i < 7; ++i) {
        command(ids[i]);
        EXPECT_EQ(MidiEditorGetTool(), tools[i]);
        for (int j = 0; j < 7; ++j) EXPECT_EQ(checked(ids[j]), i == j) << i << " " << j;
    }
    // Undo is greyed until something was edited.
    pw::SendMessage(d->Handle(), pw::WM_INITMENU, reinterpret_cast<pw::WPARAM>(menu), 0);
    EXPECT_TRUE(pw::GetMenuState(menu, 33444, pw::MF_BYCOMMAND) & pw::MF_GRAYED);
    // Show Velocity Editor relayouts the control with the lane.
    const bool lane = GetMidiEditorPrefs().MidiEditorFlags & MEF_VELOCITY_LANE;
    const int32_t before = d->RelayoutCount();
    command(39791);
    EXPECT_EQ(d->RelayoutCount(), before + 1);
    EXPECT_EQ((GetMidiEditorPrefs().MidiEditorFlags & MEF_VELOCITY_LANE) != 0, !lane);
    // Show Event List: the list beside the keyboard holds the two notes and the controller;
    // a click on its second row makes that note current.
    const bool listShown = GetMidiEditorPrefs().MidiEditorFlags & MEF_EVENT_LIST;
    if (listShown) command(39640);
    command(39640);
    ASSERT_TRUE(GetMidiEditorPrefs().MidiEditorFlags & MEF_EVENT_LIST);
    c = d->Control();
    const std::vector<CDrumControl*>& ws = c->Widgets();
    ASSERT_NE(std::find(ws.begin(), ws.end(), &c->eventList), ws.end());
    ASSERT_EQ(c->eventList.RowCount(), 3);
    const pg::RECT lb = c->eventList.GetRect();
    h.Advance(600);
    h.Click(h.At(d->ControlWindow(), lb.left + 20, lb.top + c->eventList.RowHeight() + 5));
    h.Pump();
    EXPECT_EQ(c->buffer.Current(), c->eventList.Rows()[1].event);
    EXPECT_EQ(c->buffer.GetData1(c->buffer.Current()), 67);
    EXPECT_EQ(pw::SendDlgItemMessage(d->Handle(), kMidiFieldKind, pw::CB_GETCURSEL, 0, 0), 1);  // "Note On"
    EXPECT_TRUE(c->grid.TimeToX(0) > lb.right);
    // Insert (list mode): "Note Off" in the event-type box inserts a note-on of the
    // fields' values (the current note's), with its note-off.
    const CDrumControl* insertButton = c->WidgetOf("insertBtn");
    ASSERT_NE(insertButton, nullptr);
    pw::SendDlgItemMessage(d->Handle(), kMidiFieldKind, pw::CB_SETCURSEL, 0, 0);  // "Note Off" inserts a note-on
    auto clickInsert = [&] {
        const pg::RECT ib = insertButton->GetRect();
        h.Advance(600);
        h.Click(h.At(d->ControlWindow(), (ib.left + ib.right) / 2, (ib.top + ib.bottom) / 2));
        h.Pump();
    };
    const size_t notesAtFirst = NotesOf(Edited()).size();
    clickInsert();
    ASSERT_EQ(NotesOf(Edited()).size(), notesAtFirst + 1);
    EXPECT_EQ(pw::SendDlgItemMessage(d->Handle(), kMidiFieldKind, pw::CB_GETCURSEL, 0, 0), 1);  // "Note On"
    EXPECT_EQ(c->buffer.GetStatus(c->buffer.Current()), 0x90);
    EXPECT_EQ(c->buffer.GetData1(c->buffer.Current()), 67);
    // A length of 0 typed into the length field (clicked, its text selected, "0", Tab):
    // the field reads at least 1/147456 quarter, which the current note lifts to its
    // shortest length, 1/384. With the controller current (no partner, so no note to
    // change), "Note On" and 0 typed, Insert puts a note-on at the controller's place
    // whose note-off follows 1/147456 quarter later.
    {
        const auto partnerGap = [&](int32_t on) {
            const int32_t off = c->buffer.FindPartner(on);
            return off < 0 ? -1.0 : c->buffer.GetPosition(off) - c->buffer.GetPosition(on);
        };
        pw::HWND length = pw::GetDlgItem(d->Handle(), kMidiFieldLength);
        ASSERT_NE(length, nullptr);
        const auto typeZeroLength = [&](bool tab) {
            h.Advance(600);
            h.Click(h.Centre(length));
            h.Pump();
            pw::SendMessage(length, pw::EM_SETSEL, 0, -1);
            h.Text("0");
            if (tab) h.Key(pw::VK_TAB);
            h.Pump();
        };
        const int32_t typedOn = c->buffer.Current();
        ASSERT_GT(partnerGap(typedOn), 0.5);
        typeZeroLength(true);
        EXPECT_NE(pw::GetFocus(), length);
        EXPECT_NEAR(partnerGap(typedOn), 1.0 / 384.0, 1e-12);
        // The controller's row of the event list.
        int controllerRow = -1;
        for (size_t i = 0; i < c->eventList.Rows().size(); ++i)
            if ((c->buffer.GetStatus(c->eventList.Rows()[i].event) & 0xF0) == 0xB0) controllerRow = static_cast<int>(i);
        ASSERT_GE(controllerRow, 0);
        h.Advance(600);
        h.Click(h.At(d->ControlWindow(), lb.left + 20, lb.top + c->eventList.RowHeight() * controllerRow + 5));
        h.Pump();
        const int32_t controller = c->buffer.Current();
        ASSERT_EQ(c->buffer.GetStatus(controller) & 0xF0, 0xB0);
        // The kind box follows the current event: "Ctrl Ch" for the controller.
        EXPECT_EQ(pw::SendDlgItemMessage(d->Handle(), kMidiFieldKind, pw::CB_GETCURSEL, 0, 0), 3);
        EXPECT_EQ(c->currentEventType, 4);
        const double at = c->buffer.GetPosition(controller);
        pw::SendDlgItemMessage(d->Handle(), kMidiFieldKind, pw::CB_SETCURSEL, 1, 0);  // "Note On"
        typeZeroLength(false);
        const size_t before = NotesOf(Edited()).size();
        clickInsert();
        ASSERT_EQ(NotesOf(Edited()).size(), before + 1);
        const int32_t inserted = c->buffer.Current();
        EXPECT_EQ(c->buffer.GetStatus(inserted), 0x90);
        EXPECT_EQ(c->buffer.GetData1(inserted), 7);
        EXPECT_DOUBLE_EQ(c->buffer.GetPosition(inserted), at);
        EXPECT_NEAR(partnerGap(inserted), 1.0 / 147456.0, 1e-12);
    }
    qortest::Screenshot(h, d->Handle(), "midi-editor-event-list", qortest::ShotCheck::Drawn);
    command(39640);
    EXPECT_FALSE(GetMidiEditorPrefs().MidiEditorFlags & MEF_EVENT_LIST);
    pw::SendMessage(d->Handle(), pw::WM_CLOSE, 0, 0);
    h.Pump();
}

TEST_F(MidiEditorWindowTest, ValueFieldsKeysAndTheWheel) {
    CMidiDialog* d = OpenByDoubleClick();
    ASSERT_NE(d, nullptr);
    CMidiEditControl* c = d->Control();
    // The current note fills the fields; typing into data 1 raises the selected note.
    MidiNote* n60 = c->grid.Notes.Row(c->grid.Notes.RowOfPitch(60))[0];
    c->grid.Notes.SelectNote(n60);
    c->grid.Notes.SetCurrentNote(n60);
    h.Pump();
    d->UpdateEventFields();
    EXPECT_EQ(pw::GetWindowString(pw::GetDlgItem(d->Handle(), kMidiFieldData1)), "60");
    EXPECT_EQ(pw::GetWindowString(pw::GetDlgItem(d->Handle(), kMidiFieldChannel)), "1");
    pw::SetFocus(pw::GetDlgItem(d->Handle(), kMidiFieldData1));
    pw::SetWindowText(pw::GetDlgItem(d->Handle(), kMidiFieldData1), "62");
    pw::SetFocus(d->ControlWindow());
    h.Pump();
    EXPECT_TRUE(HasNote(Edited(), 62, 0.0, 1.0)) << NotesOf(Edited()).size();
    EXPECT_FALSE(HasNote(Edited(), 60, 0.0, 1.0));
    // Channel 17 gives 15 (16 shown), 0 gives 0.
    const struct {
        const char* typed;
        int channel;
    } channels[] = {{"17", 15}, {"0", 0}, {"200", 0}};
    for (const auto& k : channels) {
        MidiNote* cur = c->grid.Notes.GetCurrentNote();
        ASSERT_NE(cur, nullptr);
        pw::SetFocus(pw::GetDlgItem(d->Handle(), kMidiFieldChannel));
        pw::SetWindowText(pw::GetDlgItem(d->Handle(), kMidiFieldChannel), k.typed);
        pw::SetFocus(d->ControlWindow());
        h.Pump();
        int channel = -1;
        for (int32_t i = 0; i < MidiEventCount(Edited()); ++i)
            if ((MidiEventsOf(Edited())[i].me_Status & 0xF0) == 0x90 && MidiEventsOf(Edited())[i].me_Data1 == 62)
                channel = MidiEventsOf(Edited())[i].me_Status & 0x0F;
        EXPECT_EQ(channel, k.channel) << k.typed;
    }
    // Escape in a field ends its edit there: the field shows the current event again, the
    // keys go back to the edit control and the window stays.
    pw::HWND velocity = pw::GetDlgItem(d->Handle(), kMidiFieldData2);
    pw::SetFocus(velocity);
    h.Key(pw::VK_ESCAPE);
    h.Pump();
    ASSERT_EQ(MidiEditorGetWindow(), d);
    EXPECT_EQ(pw::GetFocus(), d->ControlWindow());
    EXPECT_EQ(pw::GetWindowString(velocity), std::to_string(c->buffer.GetData2(c->buffer.Current())));
    // A note-off as the current event shows the note's length negative.
    {
        const int32_t on = c->buffer.Current();
        const int32_t off = c->buffer.FindPartner(on);
        ASSERT_GE(off, 0);
        c->buffer.SetCurrentEvent(off);
        d->UpdateEventFields();
        const std::string length = pw::GetWindowString(pw::GetDlgItem(d->Handle(), kMidiFieldLength));
        EXPECT_EQ(length.rfind("-", 0), 0u) << length;
        c->buffer.SetCurrentEvent(on);
        d->UpdateEventFields();
        EXPECT_NE(pw::GetWindowString(pw::GetDlgItem(d->Handle(), kMidiFieldLength)).rfind("-", 0), 0u);
    }
    // The computer keyboard plays notes over the view's bottom pitch.
    c->view.bottomPitch = 36;
    EXPECT_EQ(d->NoteOfScanCode(16), 48);  // Q
    EXPECT_EQ(d->NoteOfScanCode(30), 37);  // A
    c->view.bottomPitch = 120;
    EXPECT_EQ(d->NoteOfScanCode(27), -1);
    c->view.bottomPitch = 48;
    EXPECT_EQ(d->NoteOfScanCode(30), 49);
    // Ctrl+wheel zooms the time range; the plain wheel scrolls it.
    c->SetVisibleRange(0, 4, false);
    h.Wheel(h.Centre(d->ControlWindow()), -1, pw::Harness::kCtrl);
    h.Pump();
    EXPECT_GT(c->view.end - c->view.start, 4.0);
    // The time bar under the notes: a click right of its thumb pages by one view length;
    // the pitch bar beside the notes follows the view.
    const std::vector<CDrumControl*>& ws = c->Widgets();
    ASSERT_NE(std::find(ws.begin(), ws.end(), &c->hZoom), ws.end());
    ASSERT_NE(std::find(ws.begin(), ws.end(), &c->vZoom), ws.end());
    c->SetVisibleRange(0, 1, false);
    h.Pump();
    const pg::RECT bar = c->hZoom.GetRect();
    EXPECT_GE(c->hZoom.ThumbLength(), 20);
    h.Advance(600);
    h.Click(h.At(d->ControlWindow(), bar.right - 3, (bar.top + bar.bottom) / 2));
    h.Pump();
    EXPECT_DOUBLE_EQ(c->view.start, 1.0);
    EXPECT_DOUBLE_EQ(c->view.end, 2.0);
    c->SetPitchSpan(80, 60, false);
    h.Pump();
    EXPECT_EQ(c->vZoom.ThumbPosition() - c->vZoom.GetRect().top,
              static_cast<int>((128.0 - c->view.topPitch) * (c->vZoom.GetRect().bottom - c->vZoom.GetRect().top) / 128.0));
    pw::SendMessage(d->Handle(), pw::WM_CLOSE, 0, 0);
    h.Pump();
}

// A format chosen in one time field's menu becomes the editor's: both time fields show
// the current note in it (samples of the 44,100 Hz project at 120 BPM: a quarter is 22,050).
TEST_F(MidiEditorWindowTest, ATimeFormatChosenInOneFieldSwitchesBothFields) {
    CMidiDialog* d = OpenByDoubleClick();
    ASSERT_NE(d, nullptr);
    CMidiEditControl* c = d->Control();
    MidiNote* n67 = c->grid.Notes.Row(c->grid.Notes.RowOfPitch(67))[0];
    c->grid.Notes.SelectNote(n67);
    c->grid.Notes.SetCurrentNote(n67);
    h.Pump();
    d->UpdateEventFields();
    pw::HWND start = pw::GetDlgItem(d->Handle(), kMidiFieldStart);
    pw::HWND length = pw::GetDlgItem(d->Handle(), kMidiFieldLength);
    const auto digits = [](const std::string& t) {
        std::string out;
        for (char ch : t)
            if (ch >= '0' && ch <= '9') out += ch;
        return out;
    };
    const std::string lengthBefore = pw::GetWindowString(length);
    GetMidiEditorPrefs().MidiEditorRadix = 6;
    pw::PostMessage(start, pw::WM_COMMAND, 32884, 0);  // the field's menu item "Samples"
    h.Pump();
    EXPECT_EQ(GetMidiEditorPrefs().MidiEditorRadix, 1);
    const int64_t quarter = 44100 / 2;
    EXPECT_EQ(digits(pw::GetWindowString(start)), std::to_string(object->ple_StartZeit + 2 * quarter));
    EXPECT_EQ(digits(pw::GetWindowString(length)), std::to_string(quarter));
    EXPECT_NE(pw::GetWindowString(length), lengthBefore);
    pw::SendMessage(d->Handle(), pw::WM_CLOSE, 0, 0);
    h.Pump();
}

// The pitch span a closed editor showed comes back with the next one.
TEST_F(MidiEditorWindowTest, ReopeningRestoresThePitchSpan) {
    CMidiDialog* d = OpenByDoubleClick();
    ASSERT_NE(d, nullptr);
    d->Control()->SetPitchSpan(80, 60, true);
    ASSERT_FLOAT_EQ(d->Control()->view.topPitch - d->Control()->view.bottomPitch, 20.0f);
    pw::SendMessage(d->Handle(), pw::WM_CLOSE, 0, 0);
    h.Pump();
    ASSERT_EQ(MidiEditorGetWindow(), nullptr);
    EXPECT_FLOAT_EQ(GetMidiEditorViewMemory().span[0], 20.0f);
    d = OpenByDoubleClick();
    ASSERT_NE(d, nullptr);
    EXPECT_FLOAT_EQ(d->Control()->view.topPitch - d->Control()->view.bottomPitch, 20.0f);
    // Both notes (keys 60 and 67) lie in the rows shown.
    EXPECT_LE(d->Control()->view.bottomPitch, 60.0f);
    EXPECT_GE(d->Control()->view.topPitch, 68.0f);
    pw::SendMessage(d->Handle(), pw::WM_CLOSE, 0, 0);
    h.Pump();
}

// While the program plays, the editor draws the play position as a line over the note
// area in the skin's play-cursor colour; when playback stops the line goes.
TEST_F(MidiEditorWindowTest, ThePlayPositionIsDrawnWhilePlaying) {
    CMidiDialog* d = OpenByDoubleClick();
    ASSERT_NE(d, nullptr);
    CMidiEditControl* c = d->Control();
    MidiEditorSession* session = MidiEditorGetSession();
    ASSERT_NE(session, nullptr);
    const double mid = (c->view.start + c->view.end) / 2;
    const auto at = static_cast<int32_t>(std::lround(EditorMsToSamples(session, EditorBeatsToMs(session, mid))));
    MidiEditorPlaybackState(true);
    MidiEditorFollowPosition(session->project, at + (session->object ? session->object->ple_StartZeit : 0), 0);
    ASSERT_GE(c->playPosition, c->view.start);
    ASSERT_LE(c->playPosition, c->view.end);
    CDrumBitmap* s = c->Paint();
    const int32_t x = c->grid.TimeToX(c->playPosition);
    EXPECT_EQ(c->playCursorX, x);
    const pg::RECT& area = c->NoteArea();
    const pg::COLORREF cursor = CMidiEditControl::Colours().Set(c->trackMode, kPc);
    for (int32_t y = area.top; y < area.bottom; y += 7) ASSERT_EQ(s->GetPixel(x, y), cursor) << y;
    MidiEditorPlaybackState(false);
    c->Paint();
    EXPECT_EQ(c->playCursorX, -1);
    pw::SendMessage(d->Handle(), pw::WM_CLOSE, 0, 0);
    h.Pump();
}

// While the program plays, the main frame's follower moves the editor's play position
// along with the arrangement's cursor: the editor shows the position last shown, in
// quarters of the project's 120 BPM (two a second).
TEST_F(MidiEditorWindowTest, ThePlayPositionFollowsPlayback) {
    CMidiDialog* d = OpenByDoubleClick();
    ASSERT_NE(d, nullptr);
    CMidiEditControl* c = d->Control();
    const int32_t start = object->ple_StartZeit, rate = vip->pi_SampleRate;
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = start;
    const double before = c->playPosition;
    CDrumControl* play = c->WidgetOf("playAllSwitch");
    ASSERT_NE(play, nullptr);
    const pg::RECT r = play->GetRect();
    h.Advance(600);
    h.Click(h.At(d->ControlWindow(), (r.left + r.right) / 2, (r.top + r.bottom) / 2));
    h.Pump();
    ASSERT_TRUE(PlaybackActive);
    const int32_t goal = start + rate / 2;
    ASSERT_TRUE(RunUntil([&] { return LastShownPosition() >= goal; })) << LastShownPosition();
    const int32_t u = LastShownPosition();
    ASSERT_LT(u, object->ple_EndZeit);
    EXPECT_NE(c->playPosition, before);
    EXPECT_NEAR(c->playPosition, u * 2.0 / rate, 0.002) << u;
    StopPlay(1);
    h.Pump();
    pw::SendMessage(d->Handle(), pw::WM_CLOSE, 0, 0);
    h.Pump();
}

// Ctrl+C copies the selected note, Ctrl+V pastes it at the project's play position
// (the range's left edge), and Ctrl+Z takes the paste back.
TEST_F(MidiEditorWindowTest, CopyAndPasteKeysPutTheNoteAtThePlayPosition) {
    CMidiDialog* d = OpenByDoubleClick();
    ASSERT_NE(d, nullptr);
    CMidiEditControl* c = d->Control();
    MidiNote* n60 = c->grid.Notes.Row(c->grid.Notes.RowOfPitch(60))[0];
    c->grid.Notes.SelectNote(n60);
    c->grid.Notes.SetCurrentNote(n60);
    h.Pump();
    pw::SetFocus(d->ControlWindow());
    h.Key('C', pw::Harness::kCtrl);
    h.Pump();
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 3 * 22050;  // quarter 3 at 120 BPM
    h.Key('V', pw::Harness::kCtrl);
    h.Pump();
    EXPECT_TRUE(HasNote(Edited(), 60, 0.0, 1.0));
    EXPECT_TRUE(HasNote(Edited(), 60, 3.0, 1.0)) << NotesOf(Edited()).size();
    EXPECT_EQ(c->grid.Notes.Row(c->grid.Notes.RowOfPitch(60)).size(), 2u);
    h.Key('Z', pw::Harness::kCtrl);
    h.Pump();
    EXPECT_FALSE(HasNote(Edited(), 60, 3.0, 1.0));
    EXPECT_TRUE(HasNote(Edited(), 60, 0.0, 1.0));
    pw::SendMessage(d->Handle(), pw::WM_CLOSE, 0, 0);
    h.Pump();
}

// File > Export MIDI... writes the object's notes as a standard MIDI file that reads
// back with the same notes; File > Import MIDI... replaces the object's notes by a file's.
TEST_F(MidiEditorWindowTest, ExportAndImportMidiFromTheEditorsFileMenu) {
    CMidiDialog* d = OpenByDoubleClick();
    ASSERT_NE(d, nullptr);
    const std::string out = dir.File("out.mid");
    h.AnswerFileDialog(plat::os::ToWindowsPath(out));
    pw::SendMessage(d->Handle(), pw::WM_COMMAND, 39715, 0);
    h.Pump();
    EXPECT_EQ(h.UnansweredModals(), 0);
    std::string problem;
    ProjektInfo* back = ReadMidiFileProject(out, nullptr, nullptr, &problem);
    ASSERT_NE(back, nullptr) << problem;
    std::vector<std::pair<int, double>> written;
    for (int32_t i = 0; i < MidiEventCount(back); ++i) {
        const MidiEvent& e = MidiEventsOf(back)[i];
        if ((e.me_Status & 0xF0) == 0x90 && e.me_Data2) written.push_back({e.me_Data1, e.me_Time});
    }
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].first, 60);
    EXPECT_NEAR(written[0].second, 0.0, 0.002);
    EXPECT_EQ(written[1].first, 67);
    EXPECT_NEAR(written[1].second, 1.0, 0.002);  // quarter 2 at 120 BPM
    // A file of one note, key 72 on quarter 1, imported into the object.
    Track t;
    t.Meta(0, 0x51, {0x07, 0xA1, 0x20}).Ev(96, {0x90, 72, 80}).Ev(96, {0x80, 72, 0}).End();
    const std::string one = dir.File("one.mid");
    WriteBytes(one, SmfBytes(0, 96, {t}));
    h.AnswerFileDialog(plat::os::ToWindowsPath(one));
    pw::SendMessage(d->Handle(), pw::WM_COMMAND, 39716, 0);
    h.Pump();
    EXPECT_EQ(h.UnansweredModals(), 0);
    std::vector<int> keys;
    for (const Note& n : NotesOf(Edited())) keys.push_back(n.key);
    EXPECT_EQ(keys, std::vector<int>{72});
    EXPECT_TRUE(HasNote(Edited(), 72, 1.0, 1.0));
    EXPECT_EQ(d->Control()->grid.Notes.Row(d->Control()->grid.Notes.RowOfPitch(72)).size(), 1u);
    // Undo in the editor brings the file's notes back.
    pw::SendMessage(d->Handle(), pw::WM_COMMAND, 33444, 0);
    h.Pump();
    keys.clear();
    for (const Note& n : NotesOf(Edited())) keys.push_back(n.key);
    EXPECT_EQ(keys, (std::vector<int>{60, 67}));
    pw::SendMessage(d->Handle(), pw::WM_CLOSE, 0, 0);
    h.Pump();
}

// The track's drum-map menu opens the drum map editor on the project's maps: a new map,
// its channels set from the row menu and copied to all rows, a map saved to a file
// and loaded again; a cancelled save says nothing; a dismissed grid menu still counts
// as a change.
TEST_F(MidiEditorWindowTest, TheTrackDrumMapMenuOpensTheDrumMapEditorWhoseMapsSaveAndLoad) {
    const std::string maps = plat::os::ToWindowsPath(dir.Path()) + "\\maps\\";
    SetDrumMapFolder(maps);
    UpdateProjectWindow(vip, 0);
    h.Pump();
    StoreCurrentTrack(vip, 0);
    // Every dialog and menu of the program's resources reads without error.
    EXPECT_TRUE(plat::res::ResourceErrors().empty()) << plat::res::ResourceErrors().front();
    auto press = [&](pw::HWND dlg, int id) {
        h.Advance(600);
        h.Click(h.Centre(pw::GetDlgItem(dlg, id)));
        h.Pump();
    };
    auto pick = [&](int position) { h.AnswerModalWith([position](pw::HWND) { qortest::PickTrackedMenuItem(position); }); };
    std::vector<int> channels;
    bool changedByDismissedMenu = false, sawEditor = false;
    std::string loadedName;
    int loadedChannel = -2, rowCount = 0;
    // The menu: no Map, -, GeneralMIDI Map, -, Open Drum Map Editor...
    h.AnswerModalWith([&](pw::HWND) {
        pw::HMENU m = CurrentTrackedPopup();
        ASSERT_NE(m, nullptr);
        qortest::PickTrackedMenuItem(pw::GetMenuItemCount(m) - 1);
    });
    h.AnswerModalWith([&](pw::HWND dlg) {
        auto* ed = dynamic_cast<CDrumMapEditor*>(pw::DialogWindow::FromHandle(dlg));
        ASSERT_NE(ed, nullptr);
        sawEditor = true;
        EXPECT_EQ(pw::GetWindowString(dlg), "Drum Map Editor");
        press(dlg, kDrumMapNew);
        ASSERT_NE(ed->CurrentMap(), nullptr);
        EXPECT_STREQ(ed->CurrentMap()->name, "New");
        rowCount = ed->RowCount();
        EXPECT_EQ(pw::GetWindowString(pw::GetDlgItem(dlg, 123)), "Channel to all");
        // Row 0 (the top row) to channel 10 through its menu, then to every row.
        ed->SelectRow(0);
        pick(10);
        ed->ShowRowMenu(0, 5);
        h.Pump();
        EXPECT_EQ(ed->CellText(0, 5), "10");
        press(dlg, 123);
        for (DrumMapEntry* e : ed->CurrentMap()->entries) channels.push_back(e->outputChannel);
        qortest::Screenshot(h, dlg, "drum-map-editor", qortest::ShotCheck::Drawn);
        // "all" on row 0 and to every row: -1 everywhere.
        pick(0);
        ed->ShowRowMenu(0, 5);
        h.Pump();
        EXPECT_EQ(ed->CellText(0, 5), "all");
        press(dlg, 123);
        for (DrumMapEntry* e : ed->CurrentMap()->entries) EXPECT_EQ(e->outputChannel, -1);
        // A grid menu dismissed without a choice marks the map changed.
        ed->CurrentMap()->flags &= ~kDrumMapChanged;
        h.AnswerModalWith([](pw::HWND) { pw::EndMenu(); });
        ed->ShowRowMenu(2, 2);
        h.Pump();
        changedByDismissedMenu = ed->CurrentMap()->flags & kDrumMapChanged;
        // A name of the map, saved as a file; a cancelled save shows nothing.
        std::snprintf(ed->CurrentMap()->name, sizeof ed->CurrentMap()->name, "%s", "kit");
        ed->CurrentMap()->entries[36]->name = "Kick";
        ed->CurrentMap()->entries[36]->outputChannel = 9;
        h.AnswerModalKey(pw::VK_ESCAPE);
        press(dlg, kDrumMapSave);
        h.AnswerFileDialog(maps + "kit.map");
        press(dlg, kDrumMapSave);
        EXPECT_FALSE(ed->CurrentMap()->flags & kDrumMapChanged);
        // Loaded back: a map named after the file.
        h.AnswerFileDialog(maps + "kit.map");
        press(dlg, kDrumMapLoad);
        if (ed->CurrentMap()) {
            loadedName = ed->CurrentMap()->name;
            loadedChannel = ed->CurrentMap()->entries[36]->outputChannel;
        }
        press(dlg, kDrumMapClose);
    });
    // The menu a click on the track head's drum-map field opens.
    EXPECT_EQ(ShowDrumMapMenu(vip, 0, 40, 40, View()), 1);
    h.Pump();
    EXPECT_EQ(h.UnansweredModals(), 0);
    ASSERT_TRUE(sawEditor);
    EXPECT_EQ(rowCount, 128);
    ASSERT_EQ(channels.size(), 128u);
    for (int c : channels) EXPECT_EQ(c, 9);
    EXPECT_TRUE(changedByDismissedMenu);
    for (const auto& m : h.Modals()) EXPECT_EQ(m.text.find("Konnte nicht speichern"), std::string::npos) << m.text;
    EXPECT_TRUE(qortest::ReadWholeFile(dir.File("maps/kit.map")).find("InstrName36=Kick") != std::string::npos);
    EXPECT_EQ(loadedName, "kit");
    EXPECT_EQ(loadedChannel, 9);
    EXPECT_EQ(DrumMapsOf(vip).size(), 2u);  // "kit" made by New and renamed, and the loaded "kit"
}

// Removing a map that a track uses asks what becomes of the track: "copy mapping" writes
// the map into the track's MIDI notes, "dismiss mapping" only drops it, "&Abort" keeps it.
TEST_F(MidiEditorWindowTest, RemovingAUsedDrumMapCopiesDismissesOrKeepsIt) {
    ASSERT_NE(object, nullptr);
    ASSERT_NE(object->ple_Source, nullptr);
    ASSERT_GT(MidiEventCount(object->ple_Source), 0);
    const std::vector<MidiEvent> before(MidiEventsOf(object->ple_Source),
                                        MidiEventsOf(object->ple_Source) + MidiEventCount(object->ple_Source));
    const AppHooks saved = GetAppHooks();
    static int answer = 0;
    AppHooks hooks = saved;
    hooks.runThreeChoice = [](const std::string&, const std::string&, const std::string&, const std::string&) {
        return answer;
    };
    InstallAppHooks(hooks);
    struct Case {
        int answer;  // 1 copy, 2 abort, 5 dismiss
        bool removed, rendered;
    } cases[] = {{2, false, false}, {5, true, false}, {1, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        DrumMap* map = CreateDrumMap(vip);
        ASSERT_NE(map, nullptr);
        for (DrumMapEntry* e : map->entries)
            if (e) e->outputPitch = static_cast<uint8_t>((e->pitch + 1) & 127);
        SetTrackDrumMapId(track, map->id);
        answer = c.answer;
        h.AnswerModalWith([&](pw::HWND dlg) {
            auto* ed = dynamic_cast<CDrumMapEditor*>(pw::DialogWindow::FromHandle(dlg));
            ASSERT_NE(ed, nullptr);
            ed->SelectMap(map->id);
            ed->OnRemoveMap();
            pw::SendMessage(dlg, pw::WM_COMMAND, kDrumMapClose, 0);
        });
        RunDrumMapEditor(vip, map->id);
        EXPECT_EQ(h.UnansweredModals(), 0);
        EXPECT_EQ(FindDrumMap(vip, TrackDrumMapId(track)) == nullptr, c.removed);
        const MidiEvent* now = MidiEventsOf(object->ple_Source);
        bool shifted = false;
        for (size_t i = 0; i < before.size(); ++i)
            if ((now[i].me_Status & 0xE0) == 0x80 && now[i].me_Data1 != before[i].me_Data1) shifted = true;
        EXPECT_EQ(shifted, c.rendered);
        if (!c.removed) {
            SetTrackDrumMapId(track, 0);
            RemoveDrumMap(vip, map);
        }
    }
    InstallAppHooks(saved);
}

// What the editor sends to the track's instrument.
std::vector<uint32_t>& SentToInstrument() {
    static std::vector<uint32_t> sent;
    return sent;
}
bool CaptureInstrumentEvent(ProjektInfo*, int32_t, uint8_t s, uint8_t d1, uint8_t d2) {
    SentToInstrument().push_back(s | uint32_t(d1) << 8 | uint32_t(d2) << 16);
    return true;
}

// The computer keyboard: a key held down (repeats) plays its note once and its release
// ends it; Ctrl+Shift+A matches no shortcut and plays scan code 30's note. A drag of the
// window's frame lays the control out once, when the drag ends. Typing into data 1 with
// two notes selected moves both by the difference; with Shift both take the value.
TEST_F(MidiEditorWindowTest, HeldKeysPlayOnceAResizeDragRelayoutsOnceAndFieldsEditTheSelection) {
    CMidiDialog* d = OpenByDoubleClick();
    ASSERT_NE(d, nullptr);
    CMidiEditControl* c = d->Control();
    MidiEditorGetSession()->instrumentSlot = 1;
    SetMidiInstrumentSink(&CaptureInstrumentEvent);
    SentToInstrument().clear();
    c->view.bottomPitch = 36;
    pw::SetFocus(d->ControlWindow());
    auto key = [&](pw::UINT msg, pw::WPARAM vk, uint32_t scan, bool repeat) {
        pw::SendMessage(d->ControlWindow(), msg, vk, static_cast<pw::LPARAM>(1u | scan << 16 | (repeat ? 1u << 30 : 0u)));
    };
    key(pw::WM_KEYDOWN, 'Q', 16, false);
    key(pw::WM_KEYDOWN, 'Q', 16, true);
    key(pw::WM_KEYDOWN, 'Q', 16, true);
    key(pw::WM_KEYUP, 'Q', 16, false);
    EXPECT_EQ(SentToInstrument(), (std::vector<uint32_t>{0x90u | 48u << 8 | 64u << 16, 0x80u | 48u << 8 | 64u << 16}));
    SentToInstrument().clear();
    c->view.bottomPitch = 48;
    pw::input::Key(pw::VK_CONTROL, true, false, 0);
    pw::input::Key(pw::VK_SHIFT, true, false, 0);
    key(pw::WM_KEYDOWN, 'A', 30, false);
    pw::input::Key(pw::VK_SHIFT, false, false, 0);
    pw::input::Key(pw::VK_CONTROL, false, false, 0);
    h.Pump();
    ASSERT_FALSE(SentToInstrument().empty());
    EXPECT_EQ(SentToInstrument()[0], 0x90u | 49u << 8 | 64u << 16);
    SetMidiInstrumentSink(nullptr);

    // A frame drag: sizes while it runs place the control window only.
    const int32_t before = d->RelayoutCount(), widthBefore = c->Width();
    pw::SendMessage(d->Handle(), 0x0231, 0, 0);  // the drag starts
    pg::RECT r{};
    pw::GetWindowRect(d->Handle(), &r);
    for (int step = 1; step <= 3; ++step)
        pw::SetWindowPos(d->Handle(), nullptr, 0, 0, r.right - r.left + 20 * step, r.bottom - r.top + 10 * step,
                         pw::SWP_NOMOVE | pw::SWP_NOZORDER);
    h.Pump();
    EXPECT_EQ(d->RelayoutCount(), before);
    pw::SendMessage(d->Handle(), 0x0232, 0, 0);  // the drag ends
    h.Pump();
    EXPECT_EQ(d->RelayoutCount(), before + 1);
    EXPECT_EQ(d->Control()->Width(), widthBefore + 60);

    // Both notes selected, 60 current: data 1 = 62 raises both by 2; with Shift both become 62.
    c = d->Control();
    c->grid.Notes.SelectNote(c->grid.Notes.Row(c->grid.Notes.RowOfPitch(60))[0]);
    c->grid.Notes.SelectNote(c->grid.Notes.Row(c->grid.Notes.RowOfPitch(67))[0]);
    c->grid.Notes.SetCurrentNote(c->grid.Notes.Row(c->grid.Notes.RowOfPitch(60))[0]);
    h.Pump();
    d->UpdateEventFields();
    pw::HWND data1 = pw::GetDlgItem(d->Handle(), kMidiFieldData1);
    pw::SetFocus(data1);
    pw::SetWindowText(data1, "62");
    pw::SetFocus(d->ControlWindow());
    h.Pump();
    EXPECT_TRUE(HasNote(Edited(), 62, 0.0, 1.0));
    EXPECT_TRUE(HasNote(Edited(), 69, 2.0, 1.0));
    d->UpdateEventFields();
    pw::SetFocus(data1);
    pw::input::Key(pw::VK_SHIFT, true, false, 0);
    h.Pump();
    pw::SetWindowText(data1, "62");
    pw::SetFocus(d->ControlWindow());
    pw::input::Key(pw::VK_SHIFT, false, false, 0);
    h.Pump();
    EXPECT_TRUE(HasNote(Edited(), 62, 0.0, 1.0));
    EXPECT_TRUE(HasNote(Edited(), 62, 2.0, 1.0)) << NotesOf(Edited()).size();
    pw::SendMessage(d->Handle(), pw::WM_CLOSE, 0, 0);
    h.Pump();
}

// The drum editor (Options > Drum Editor on a track without a map gives it the General
// MIDI map): the panel over a row shows its instrument; its channel menu, clicked, lists
// "all" and 1..16 and the chosen "all" reaches the map; a double click on its velocity
// field opens an edit box where 250 typed and Return store a factor of 2.0 (shown as
// 200); Escape in a second box keeps the value.
TEST_F(MidiEditorWindowTest, TheDrumEditorsRowPanelsEditTheTracksDrumMap) {
    CMidiDialog* d = OpenByDoubleClick();
    ASSERT_NE(d, nullptr);
    pw::SendMessage(d->Handle(), pw::WM_COMMAND, 34409, 0);
    h.Pump();
    CMidiEditControl* c = d->Control();
    ASSERT_NE(c->drumMap, nullptr);
    ASSERT_EQ(c->mode, 1);
    c->SetPitchSpan(48, 36, false);  // twelve rows: tall enough for the panels
    h.Pump();
    ASSERT_TRUE(c->keyboard.PanelsShown());
    const int row = 38;
    DrumInfoCtrl* panel = c->keyboard.Panel(row);
    ASSERT_NE(panel, nullptr);
    DrumMapEntry* e = c->drumMap->entries[DrumMapSlotOfRow(c->drumMap, row)];
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(panel->name.text, e->name);
    const pg::RECT pb = panel->GetRect();
    auto at = [&](const CDrumControl& w) {
        const pg::RECT r = w.GetRect();
        return h.At(d->ControlWindow(), pb.left + (r.left + r.right) / 2, pb.top + (r.top + r.bottom) / 2);
    };
    int items = -1;
    h.AnswerModalWith([&](pw::HWND) {
        pw::RECT r{};
        items = 0;
        while (pw::GetTrackedMenuItemRect(items, &r)) ++items;
        qortest::PickTrackedMenuItem(0);
    });
    h.Advance(600);
    h.Click(at(panel->channel));
    h.Pump();
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(items, 17);
    EXPECT_EQ(static_cast<uint8_t>(c->drumMap->entries[DrumMapSlotOfRow(c->drumMap, row)]->outputChannel), 255);
    EXPECT_EQ(panel->channel.ShownText(), "all");
    // The velocity field's edit box.
    h.Advance(600);
    h.DoubleClick(at(panel->velocity));
    h.Pump();
    pw::HWND box = c->WidgetEditBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(pw::GetFocus(), box);
    EXPECT_EQ(pw::GetWindowString(box), "100");
    pw::SetWindowText(box, "250");
    h.Key(pw::VK_RETURN);
    h.Pump();
    EXPECT_EQ(c->WidgetEditBox(), nullptr);
    e = c->drumMap->entries[DrumMapSlotOfRow(c->drumMap, row)];
    EXPECT_FLOAT_EQ(e->velocityFactor, 2.0f);
    EXPECT_EQ(panel->velocity.Value(), 200);
    h.Advance(600);
    h.DoubleClick(at(panel->velocity));
    h.Pump();
    ASSERT_NE(c->WidgetEditBox(), nullptr);
    pw::SetWindowText(c->WidgetEditBox(), "7");
    h.Key(pw::VK_ESCAPE);
    h.Pump();
    EXPECT_EQ(c->WidgetEditBox(), nullptr);
    EXPECT_FLOAT_EQ(c->drumMap->entries[DrumMapSlotOfRow(c->drumMap, row)]->velocityFactor, 2.0f);
    EXPECT_NE(MidiEditorGetWindow(), nullptr);
    qortest::Screenshot(h, d->Handle(), "midi-editor-drum-panels", qortest::ShotCheck::Drawn);
    // The drum-map menu over the keyboard: with two maps five entries, separators after
    // the editor's and the sorting entry, the track's map chosen; picking the other map
    // gives the track that map.
    DrumMap* second = CreateDrumMap(vip);
    ASSERT_NE(second, nullptr);
    std::snprintf(second->name, sizeof second->name, "%s", "Kit 2");
    c->BuildDrumMapMenu();
    ASSERT_NE(c->mapOptions, nullptr);
    DrumMapMenu& maps = c->mapOptions->mapMenu;
    ASSERT_EQ(maps.items.size(), 5u);
    EXPECT_EQ(maps.itemFlags, (std::vector<int>{0, 1, 1, 0, 0}));
    EXPECT_EQ(maps.mapIds[static_cast<size_t>(maps.Selection())], TrackDrumMapId(track));
    const pg::RECT ob = c->mapOptions->GetRect(), mb = maps.GetRect();
    int entries = 0;
    h.AnswerModalWith([&](pw::HWND) {
        pw::RECT r{};
        while (pw::GetTrackedMenuItemRect(entries, &r)) ++entries;
        qortest::PickTrackedMenuItem(entries - 1);  // "Kit 2", the last
    });
    h.Advance(600);
    const pw::POINT mp = h.At(d->ControlWindow(), ob.left + (mb.left + mb.right) / 2, ob.top + (mb.top + mb.bottom) / 2);
    h.MouseDown(mp);
    h.Pump();
    h.MouseUp(mp);
    h.Pump();
    EXPECT_EQ(entries, 7);  // five entries and two separators
    EXPECT_EQ(TrackDrumMapId(track), second->id);
    pw::SendMessage(d->Handle(), pw::WM_CLOSE, 0, 0);
    h.Pump();
}

// The controller lane's panel: its Draw tool, a slot switch and a slot's controller
// menu (131 entries in four columns) reach the lane and the settings.
TEST_F(MidiEditorWindowTest, TheControllerLanePanelChoosesToolsSlotsAndControllers) {
    GetMidiEditorPrefs().MidiEditorFlags |= MEF_VELOCITY_LANE;
    GetMidiEditorPrefs().MidiCurveSlotState[1] = 0;
    CMidiDialog* d = OpenByDoubleClick();
    ASSERT_NE(d, nullptr);
    CMidiEditControl* c = d->Control();
    ASSERT_NE(c->curveForm, nullptr);
    CurveCtrlsForm& form = *c->curveForm;
    const pg::RECT fb = form.GetRect();
    auto at = [&](const CDrumControl& w) {
        const pg::RECT r = w.GetRect();
        return h.At(d->ControlWindow(), fb.left + (r.left + r.right) / 2, fb.top + (r.top + r.bottom) / 2);
    };
    h.Advance(600);
    h.Click(at(form.tools[2]));
    h.Pump();
    EXPECT_EQ(MidiEditorGetCurveTool(), kCurveToolDraw);
    EXPECT_TRUE(form.tools[2].GetState());
    EXPECT_FALSE(form.tools[0].GetState());
    h.Advance(600);
    h.Click(at(form.slots[1]));
    h.Pump();
    EXPECT_EQ(GetMidiEditorPrefs().MidiCurveSlotState[1], 1);
    // The tall popup (four columns) may open scrolled: the test picks the first of the
    // second column's entries it can reach (controllers 30 and on, after the separator).
    int picked = -1;
    h.AnswerModalWith([&](pw::HWND) {
        pw::RECT r{};
        for (int p = 34; p < 132 && picked < 0; ++p)
            if (pw::GetTrackedMenuItemRect(p, &r)) picked = p;
        ASSERT_GE(picked, 0);
        qortest::PickTrackedMenuItem(picked);
    });
    // The press opens the menu; the choice is a click of its own.
    h.Advance(600);
    h.MouseDown(at(form.menus[1]));
    h.Pump();
    h.MouseUp(at(form.menus[1]));
    h.Pump();
    EXPECT_EQ(h.UnansweredModals(), 0);
    const int kind = picked - 1;  // the separator after "Aftertouch" takes a position
    EXPECT_EQ(GetMidiEditorPrefs().MidiCurveSlotId[1], kind);
    char shown[64];
    std::snprintf(shown, sizeof shown, "%3d %s", kind - 3, ControllerName(kind - 3));
    EXPECT_EQ(form.menus[1].ShownText(), shown);
    EXPECT_EQ(c->curve.SlotKind(1), kind);
    qortest::Screenshot(h, d->Handle(), "midi-editor-controller-panel", qortest::ShotCheck::Drawn);
    pw::SendMessage(d->Handle(), pw::WM_CLOSE, 0, 0);
    h.Pump();
}

// Two loopback ports: 0 the keyboard the editor listens to, 1 the track's output.
// The editor's controls at every size and in every mode: each button, switch, label and
// value field lies wholly inside the control and overlaps no other one; the value
// fields stay painted after a click that leaves no current event.
TEST_F(MidiEditorWindowTest, EveryControlStaysOnScreenWithoutOverlapInEveryModeAndSize) {
    GetMidiEditorPrefs().MidiDialogLeft = 0, GetMidiEditorPrefs().MidiDialogTop = 0;
    GetMidiEditorPrefs().MidiDialogRight = 1, GetMidiEditorPrefs().MidiDialogBottom = 1;
    GetMidiEditorPrefs().MidiEditorFlags &= ~(MEF_EVENT_LIST | MEF_VELOCITY_LANE);
    GetMidiEditorPrefs().MidiEditorTool = 0;  // the selection tool: a click adds nothing
    CMidiDialog* d = OpenByDoubleClick();
    ASSERT_NE(d, nullptr);
    pg::RECT outer{}, inner{};
    pw::GetWindowRect(d->Handle(), &outer);
    pw::GetClientRect(d->Handle(), &inner);
    const int32_t frameW = (outer.right - outer.left) - inner.right, frameH = (outer.bottom - outer.top) - inner.bottom;
    auto resize = [&](int32_t w, int32_t hgt) {
        pw::MoveWindow(d->Handle(), 0, 0, w + frameW, hgt + pw::MenuBarHeight() + frameH, true);
        h.Pump();
    };
    static const char* const kAlways[] = {
        "stopBtn", "playSoloSwitch", "playAllSwitch", "quantBtn", "snapOnBtn", "editMMBtn", "drawMMBtn",
        "rubberMMBtn", "patternMMBtn", "drumMMBtn", "valueMMBtn", "magnifierMMBtn", "RangePreset1", "RangePreset2",
        "RangePreset3", "RangePreset4", "NextObjBtn", "PrevObjBtn", "ObjectEditorBtn", "TrackEditorBtn",
        "TrackModeMatrixBtn", "TrackModeCellBtn", "ValueBarBtn", "closeBtn", "cancelBtn", "detectAboveSwitch",
        "detectBelowSwitch", "zoomInBtn", "zoomOutBtn", "zoomVipLinkSw", "vertZoomInBtn", "vertZoomOutBtn",
        "curveOnSwitch"};
    auto overlap = [](const pg::RECT& a, const pg::RECT& b) {
        return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    };
    auto check = [&](const std::string& mode) {
        CMidiEditControl* c = d->Control();
        const bool list = GetMidiEditorPrefs().MidiEditorFlags & MEF_EVENT_LIST;
        std::vector<std::pair<std::string, pg::RECT>> boxes;
        for (const char* key : kAlways) {
            const CDrumControl* w = c->WidgetOf(key);
            EXPECT_NE(w, nullptr) << mode << ": " << key << " left out";
            if (w) boxes.emplace_back(key, w->GetRect());
        }
        // Placed where the size leaves room for them.
        for (const char* key : {"quantList", "quantList2", "ZoomMenu", "NewVeloEdit", "NewChannelEdit", "ObjMenu",
                                "DeviceMenu", "curveIncSizeBtn", "curveDecSizeBtn"})
            if (const CDrumControl* w = c->WidgetOf(key)) boxes.emplace_back(key, w->GetRect());
        if (list) {
            for (const char* key : {"insertBtn", "muteCtrlSwitch", "muteSysxSwitch", "filterStatusSwitch",
                                    "filterChannelSwitch", "filterByte1Switch", "filterByte2Switch",
                                    "showNoteOffSwitch"}) {
                const CDrumControl* w = c->WidgetOf(key);
                EXPECT_NE(w, nullptr) << mode << ": " << key << " left out";
                if (w) boxes.emplace_back(key, w->GetRect());
            }
            const std::vector<CDrumControl*>& ws = c->Widgets();
            EXPECT_NE(std::find(ws.begin(), ws.end(), &c->eventScroller), ws.end()) << mode << ": eventScroller left out";
            EXPECT_NE(std::find(ws.begin(), ws.end(), &c->eventList), ws.end()) << mode << ": eventList left out";
            boxes.emplace_back("eventScroller", c->eventScroller.GetRect());
            boxes.emplace_back("eventList", c->eventList.GetRect());
            int listLabels = 0;
            for (const CMidiEditControl::PlacedLabel& l : c->PlacedLabels())
                for (const char* key : {"muteCtrlLabel", "muteSysxLabel", "DisplayFilterLabel", "showNoteOffLabel"})
                    if (l.key == key) ++listLabels;
            EXPECT_EQ(listLabels, 4) << mode;
        }
        for (const CMidiEditControl::PlacedLabel& l : c->PlacedLabels()) boxes.emplace_back(l.key, l.rect);
        for (int id : {kMidiFieldStart, kMidiFieldLength, kMidiFieldKind, kMidiFieldChannel, kMidiFieldData1,
                       kMidiFieldData2}) {
            pw::HWND f = pw::GetDlgItem(d->Handle(), id);
            if (id == kMidiFieldKind && !list) {
                EXPECT_FALSE(f && pw::IsWindowVisible(f)) << mode;
                continue;
            }
            ASSERT_NE(f, nullptr);
            EXPECT_TRUE(pw::IsWindowVisible(f)) << mode << ": field " << id << " hidden";
            pg::RECT r{};
            pw::GetWindowRect(f, &r);
            pg::POINT p[2] = {{r.left, r.top}, {r.right, r.bottom}};
            pw::ScreenToClient(d->ControlWindow(), &p[0]);
            pw::ScreenToClient(d->ControlWindow(), &p[1]);
            boxes.emplace_back("field " + std::to_string(id), pg::RECT{p[0].x, p[0].y, p[1].x, p[1].y});
        }
        for (size_t i = 0; i < boxes.size(); ++i) {
            const pg::RECT& r = boxes[i].second;
            EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= c->Width() && r.bottom <= c->Height())
                << mode << ": " << boxes[i].first << " outside at " << r.left << "," << r.top << "," << r.right << ","
                << r.bottom;
            for (size_t j = i + 1; j < boxes.size(); ++j)
                EXPECT_FALSE(overlap(r, boxes[j].second)) << mode << ": " << boxes[i].first << " overlaps "
                                                          << boxes[j].first;
        }
    };
    const struct {
        int32_t w, hgt;
    } sizes[] = {{640, 400}, {699, 400}, {700, 420}, {900, 560}};
    for (int drum = 0; drum < 2; ++drum) {
        for (int list = 0; list < 2; ++list) {
            for (const auto& s : sizes) {
                resize(s.w, s.hgt);
                EXPECT_EQ(d->Control()->mode, drum);
                check(std::string(drum ? "drum" : "piano") + (list ? " with list " : " ") + std::to_string(s.w) + "x" +
                      std::to_string(s.hgt));
            }
            if (drum && list) {
                d->Control()->SetPitchSpan(48, 36, false);  // rows tall enough for the drum panels
                pw::InvalidateRect(d->ControlWindow(), nullptr, false);
                h.Pump();
                qortest::Screenshot(h, d->Handle(), "midi-editor-drum-list-design", qortest::ShotCheck::Drawn);
            }
            pw::SendMessage(d->Handle(), pw::WM_COMMAND, 39640, 0);  // the event list on / off
            h.Pump();
        }
        if (!drum) {
            resize(640, 400);
            pw::SendMessage(d->Handle(), pw::WM_COMMAND, 39640, 0);
            h.Pump();
            qortest::Screenshot(h, d->Handle(), "midi-editor-list-minimum", qortest::ShotCheck::Drawn);
            pw::SendMessage(d->Handle(), pw::WM_COMMAND, 39640, 0);
            h.Pump();
        }
        pw::SendMessage(d->Handle(), pw::WM_COMMAND, 34409, 0);  // the drum editor on / off
        h.Pump();
        if (!drum) ASSERT_EQ(d->Control()->mode, 1);
    }
    // A click on an empty spot leaves no current event; the fields keep their pixels.
    resize(900, 560);
    CMidiEditControl* c = d->Control();
    c->buffer.SetCurrentEvent(-1);
    pw::HWND field = pw::GetDlgItem(d->Handle(), kMidiFieldStart);
    pg::RECT fr{};
    pw::GetClientRect(field, &fr);
    h.Pump();
    const pg::COLORREF before = h.Pixel(field, fr.right / 2, fr.bottom / 2);
    const pg::COLORREF edge = h.Pixel(field, 0, 0);
    h.Advance(600);
    h.Click(GridPoint(d, 7.5, 100));
    h.Pump();
    ASSERT_LT(c->buffer.Current(), 0);
    EXPECT_TRUE(pw::IsWindowVisible(field));
    EXPECT_EQ(h.Pixel(field, fr.right / 2, fr.bottom / 2), before);
    EXPECT_EQ(h.Pixel(field, 0, 0), edge);
    pw::SendMessage(d->Handle(), pw::WM_CLOSE, 0, 0);
    h.Pump();
}

// "MIDI Bouncing" (35729) from the main menu renders the track's MIDI object into one
// object "MIDI Bounce" holding the same events at the same times.
TEST_F(MidiEditorWindowTest, MidiBouncingReplacesTheObjectByOneWithTheSameNotes) {
    // The channel events of a MIDI project with their times in ms.
    auto events = [](ProjektInfo* m) {
        std::vector<std::pair<long, uint32_t>> out;
        for (int32_t i = 0; i < MidiEventCount(m); ++i) {
            const MidiEvent& e = MidiEventsOf(m)[i];
            if (e.me_Status < 0x80 || e.me_Status >= 0xF0) continue;
            out.push_back({std::lround(e.me_Time * 1000.0), uint32_t(e.me_Status) | uint32_t(e.me_Data1) << 8 |
                                                                uint32_t(e.me_Data2) << 16});
        }
        return out;
    };
    const auto before = events(object->ple_Source);
    ASSERT_EQ(before.size(), 5u);
    StoreCurrentTrack(vip, 0);
    Command(35729);
    EXPECT_EQ(h.UnansweredModals(), 0);
    std::vector<PlayListEntry*> objects;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o)) objects.push_back(o);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_STREQ(objects[0]->ple_Name, "MIDI Bounce");
    ASSERT_NE(objects[0]->ple_Source, nullptr);
    EXPECT_EQ(events(objects[0]->ple_Source), before);
}

struct MidiEditorLiveInputTest : MidiEditorWindowTest {
    struct Listener {
        plat::midi::MidiIn* in = nullptr;
        std::mutex m;
        std::vector<uint32_t> got;
        static void Proc(plat::midi::MidiIn*, uint32_t msg, uintptr_t inst, uintptr_t p1, uintptr_t) {
            auto* r = reinterpret_cast<Listener*>(inst);
            std::lock_guard<std::mutex> g(r->m);
            if (msg == plat::midi::kMimData) r->got.push_back(static_cast<uint32_t>(p1));
        }
    } listener;
    plat::midi::MidiOut* keyboard = nullptr;
    void SetUp() override {
        plat::midi::ConfigurePorts(2, false);
        ASSERT_NO_FATAL_FAILURE(MidiEditorWindowTest::SetUp());
    }
    void TearDown() override {
        if (keyboard) plat::midi::CloseOut(keyboard);
        if (listener.in) {
            plat::midi::ResetIn(listener.in);
            plat::midi::CloseIn(listener.in);
        }
        MidiEditorWindowTest::TearDown();
        plat::midi::ConfigurePorts(0, false);
    }
    // Pumps until the track's output received a message (or a generous deadline passed).
    std::vector<uint32_t> ReceivedAtTheOutput() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            plat::midi::WaitLoopbackIdle(0);
            h.Pump();
            plat::midi::WaitLoopbackIdle(1);
            std::lock_guard<std::mutex> g(listener.m);
            if (!listener.got.empty()) return listener.got;
        }
        return {};
    }
};

// Alt+Q and the menu's "Quantization Options..." open the modeless quantize options
// (701) on the editor's global settings and close them again; its Cancel closes it too.
// "MIDI Editor Options..." runs dialog 1030, whose "Quantization Options..." button opens
// them while it stays open; afterwards the window listens to the chosen MIDI input, and
// a note played there is passed on to the track's output.
TEST_F(MidiEditorLiveInputTest, QuantizeOptionsToggleAndTheOptionsDialogsInputReachesTheTrackOutput) {
    track->si_MidiSettings[1] = 1;
    CMidiDialog* d = OpenByDoubleClick();
    ASSERT_NE(d, nullptr);
    CMidiEditControl* c = d->Control();
    pw::SetFocus(d->ControlWindow());
    h.Key('Q', pw::Harness::kAlt);
    h.Pump();
    CQuantOptionsDlg* q = c->QuantizeOptionsDialog();
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(pw::IsWindowVisible(q->Handle()));
    EXPECT_NE(pw::GetWindowString(q->Handle()).find("Quantize Settings"), std::string::npos)
        << pw::GetWindowString(q->Handle());
    // Typed strength edits the editor's own settings.
    pw::SetDlgItemText(q->Handle(), 4074, "40");
    h.Pump();
    EXPECT_DOUBLE_EQ(c->quantize.strength, 0.4);
    qortest::Screenshot(h, q->Handle(), "midi-editor-quantize-options", qortest::ShotCheck::Drawn);
    pw::SetFocus(d->ControlWindow());
    h.Key('Q', pw::Harness::kAlt);
    h.Pump();
    EXPECT_EQ(c->QuantizeOptionsDialog(), nullptr);
    // From the menu, then closed by its Cancel.
    pw::SendMessage(d->Handle(), pw::WM_COMMAND, 39685, 0);
    h.Pump();
    q = c->QuantizeOptionsDialog();
    ASSERT_NE(q, nullptr);
    pw::SendMessage(q->Handle(), pw::WM_COMMAND, pw::IDCANCEL, 0);
    h.Pump();
    EXPECT_EQ(c->QuantizeOptionsDialog(), nullptr);

    // The options dialog from the menu; its button opens the quantize options meanwhile.
    ASSERT_EQ(GetMidiInputCount(), 2);
    bool quantizeOpenedMeanwhile = false, shown = false;
    int inputsListed = -1, outputsListed = -1;
    bool ownedByTheEditor = false, editorDisabled = false;
    h.AnswerModalWith([&](pw::HWND dlg) {
        shown = true;
        // A window of its own, owned by the editor, which waits for it.
        ownedByTheEditor = pw::GetWindow(dlg, pw::GW_OWNER) == d->Handle() && !pw::IsChild(d->Handle(), dlg);
        editorDisabled = !pw::IsWindowEnabled(d->Handle());
        // The hidden record controls list the program's MIDI inputs and outputs.
        inputsListed = static_cast<int>(pw::SendDlgItemMessage(dlg, 1376, pw::CB_GETCOUNT, 0, 0));
        outputsListed = static_cast<int>(pw::SendDlgItemMessage(dlg, 2758, pw::CB_GETCOUNT, 0, 0));
        h.Advance(600);
        h.Click(h.Centre(pw::GetDlgItem(dlg, 114)));
        h.Pump();
        quantizeOpenedMeanwhile = c->QuantizeOptionsDialog() != nullptr;
        // OK by its button (the quantize window, placed below the menu bar, may lie over it).
        pw::SendMessage(pw::GetDlgItem(dlg, pw::IDOK), pw::BM_CLICK, 0, 0);
        h.Pump();
    });
    pw::SendMessage(d->Handle(), pw::WM_COMMAND, 33443, 0);
    h.Pump();
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(quantizeOpenedMeanwhile);
    EXPECT_TRUE(ownedByTheEditor);
    EXPECT_TRUE(editorDisabled);
    EXPECT_TRUE(pw::IsWindowEnabled(d->Handle()));
    EXPECT_EQ(inputsListed, 2);
    EXPECT_EQ(outputsListed, 2);

    // A note played on input 0 leaves at the track's output (loopback 1).
    ASSERT_EQ(plat::midi::OpenIn(&listener.in, 1, Listener::Proc, reinterpret_cast<uintptr_t>(&listener)), 0);
    plat::midi::StartIn(listener.in);
    ASSERT_EQ(plat::midi::OpenOut(&keyboard, 0), 0);
    plat::midi::SendShort(keyboard, 0x90u | 62u << 8 | 77u << 16);
    const std::vector<uint32_t> got = ReceivedAtTheOutput();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], 0x90u | 62u << 8 | 77u << 16);
    // Closed, the window lets the input go.
    ASSERT_NE(GetMidiInDevice(0), nullptr);
    EXPECT_NE(GetMidiInDevice(0)->handle, nullptr);
    pw::SendMessage(d->Handle(), pw::WM_CLOSE, 0, 0);
    h.Pump();
    EXPECT_EQ(MidiEditorGetWindow(), nullptr);
    EXPECT_EQ(GetMidiInDevice(0)->handle, nullptr);
}

// Each skinned button and switch of the editor clicked as the user clicks it: the
// mouse tools, the zoom buttons, grid snapping, matrix and cell modes with their
// value bars, the controller lane's switch and size buttons, the hint switches,
// play and stop, quantize, the object and track buttons, and the two ways out.
TEST_F(MidiEditorWindowTest, EverySkinControlDoesWhatItsActionSays) {
    GetMidiEditorPrefs().MidiEditorFlags &= ~MEF_EVENT_LIST;
    GetMidiEditorPrefs().MidiEditorFlags |= MEF_VELOCITY_LANE;
    GetMidiEditorPrefs().MidiEditorTool = 0;
    CMidiDialog* d = OpenAtTheDesignSize();
    ASSERT_NE(d, nullptr);
    CMidiEditControl* c = d->Control();
    auto click = [&](const char* key) {
        CDrumControl* w = c->WidgetOf(key);
        ASSERT_NE(w, nullptr) << key;
        const pg::RECT r = w->GetRect();
        h.Advance(600);
        h.Click(h.At(d->ControlWindow(), (r.left + r.right) / 2, (r.top + r.bottom) / 2));
        h.Pump();
    };
    auto flag = [](uint32_t bit) { return (GetMidiEditorPrefs().MidiEditorFlags & bit) != 0; };
    const std::pair<const char*, int32_t> tools[] = {{"drawMMBtn", 1},  {"rubberMMBtn", 2},    {"drumMMBtn", 5},
                                                     {"patternMMBtn", 6}, {"valueMMBtn", 7}, {"magnifierMMBtn", 8},
                                                     {"editMMBtn", 0}};
    for (const auto& [key, tool] : tools) {
        click(key);
        EXPECT_EQ(MidiEditorGetTool(), tool) << key;
    }
    // Zoom: shorter and longer view, fewer and more keys.
    double length = c->view.end - c->view.start;
    click("zoomInBtn");
    EXPECT_LT(c->view.end - c->view.start, length - 1e-9);
    length = c->view.end - c->view.start;
    click("zoomOutBtn");
    EXPECT_GT(c->view.end - c->view.start, length + 1e-9);
    float span = c->view.topPitch - c->view.bottomPitch;
    click("vertZoomInBtn");
    EXPECT_LT(c->view.topPitch - c->view.bottomPitch, span);
    span = c->view.topPitch - c->view.bottomPitch;
    click("vertZoomOutBtn");
    EXPECT_GT(c->view.topPitch - c->view.bottomPitch, span);
    // Snapping on and off.
    const bool snap = flag(MEF_GRID_ACTIVE);
    click("snapOnBtn");
    EXPECT_NE(flag(MEF_GRID_ACTIVE), snap);
    click("snapOnBtn");
    EXPECT_EQ(flag(MEF_GRID_ACTIVE), snap);
    // Cell and matrix mode of the piano roll, each with its own value-bar switch.
    ASSERT_EQ(c->mode, 0);
    click("TrackModeCellBtn");
    EXPECT_EQ(c->trackMode, 1);
    EXPECT_TRUE(flag(MEF_PIANO_CELL));
    bool bars = flag(MEF_VALUE_BARS_CELL);
    click("ValueBarBtn");
    EXPECT_NE(flag(MEF_VALUE_BARS_CELL), bars);
    click("TrackModeMatrixBtn");
    EXPECT_EQ(c->trackMode, 0);
    EXPECT_FALSE(flag(MEF_PIANO_CELL));
    bars = flag(MEF_VALUE_BARS_MATRIX);
    click("ValueBarBtn");
    EXPECT_NE(flag(MEF_VALUE_BARS_MATRIX), bars);
    // The controller lane's height, then the lane off and on again.
    ASSERT_TRUE(c->stateFlags & 2u);
    const double share = c->laneShare;
    click("curveIncSizeBtn");
    EXPECT_GT(c->laneShare, share);
    click("curveDecSizeBtn");
    EXPECT_NEAR(c->laneShare, share, 1e-6);
    click("curveOnSwitch");
    EXPECT_FALSE(flag(MEF_VELOCITY_LANE));
    click("curveOnSwitch");
    EXPECT_TRUE(flag(MEF_VELOCITY_LANE));
    // The out-of-view hints only show: a click leaves them as they were.
    for (const char* key : {"detectAboveSwitch", "detectBelowSwitch"}) {
        auto* hint = dynamic_cast<CDrumSwitch*>(c->WidgetOf(key));
        ASSERT_NE(hint, nullptr) << key;
        const int state = hint->GetState();
        click(key);
        EXPECT_EQ(hint->GetState(), state) << key;
    }
    // Play all, then Stop.
    click("playAllSwitch");
    EXPECT_TRUE(PlaybackActive) << "play all did not start";
    click("stopBtn");
    EXPECT_FALSE(PlaybackActive) << "stop did not stop";
    // Quantize moves a note pushed off the grid back onto it (the grid of a 16th).
    c->buffer.BeginChange();
    c->buffer.SetPosition(0, 0.1);
    c->buffer.EndChange();
    c->buffer.SelectAll();
    click("quantBtn");
    EXPECT_NEAR(c->buffer.GetPosition(0), 0.0, 1e-6);
    // The grid and length lists, and the zoom menu's "1 Bar", chosen from their popups.
    auto centre = [&](const char* key) {
        const pg::RECT r = c->WidgetOf(key)->GetRect();
        return h.At(d->ControlWindow(), (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    };
    auto choose = [&](const char* key, int position) {
        ASSERT_NE(c->WidgetOf(key), nullptr) << key;
        h.AnswerModalWith([position](pw::HWND) { qortest::PickTrackedMenuItem(position); });
        h.Advance(600);
        h.MouseDown(centre(key));
        h.Pump();
        h.MouseUp(centre(key));
        h.Pump();
        EXPECT_EQ(h.UnansweredModals(), 0) << key;
    };
    choose("quantList", 3);
    EXPECT_EQ(GetGridIndex(c->quantize, kGridRaster), 3);
    EXPECT_EQ(dynamic_cast<KelButtonMenu*>(c->WidgetOf("quantList"))->ShownText(), RasterTable()[3].label);
    choose("quantList2", 2);
    EXPECT_EQ(GetGridIndex(c->quantize, kGridLength), 2);
    choose("ZoomMenu", 1);
    EXPECT_NEAR(c->view.end - c->view.start, 4.0, 1e-9);
    // The new notes' velocity and channel fields take typed values.
    auto type = [&](const char* key, const char* text) {
        ASSERT_NE(c->WidgetOf(key), nullptr) << key;
        h.Advance(600);
        h.DoubleClick(centre(key));
        h.Pump();
        ASSERT_NE(c->WidgetEditBox(), nullptr) << key;
        pw::SetWindowText(c->WidgetEditBox(), text);
        h.Key(pw::VK_RETURN);
        h.Pump();
    };
    type("NewVeloEdit", "90");
    EXPECT_EQ(GetMidiEditorPrefs().DefOnVelocity, 90);
    type("NewChannelEdit", "5");
    EXPECT_EQ(c->newChannel, 4);
    // The object's name and the output device's name are shown.
    auto* objectName = dynamic_cast<KelTextDisplay*>(c->WidgetOf("ObjMenu"));
    ASSERT_NE(objectName, nullptr);
    EXPECT_EQ(objectName->text, object->ple_Name ? object->ple_Name : "");
    ASSERT_NE(dynamic_cast<KelTextDisplay*>(c->WidgetOf("DeviceMenu")), nullptr);
    // The object and track buttons open the object editor and the track dialog.
    int trackDialog = 0;
    h.AnswerModalWith([&](pw::HWND dlg) {
        trackDialog = pw::Harness::DialogTemplateId(dlg);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDCANCEL, 0);
    });
    click("TrackEditorBtn");
    EXPECT_NE(trackDialog, 0) << "Track Information did not open";
    EXPECT_EQ(h.UnansweredModals(), 0);
    click("ObjectEditorBtn");
    EXPECT_EQ(GetObjectEditorObject(), object) << "the object editor is not on the edited object";
    Command(32973);  // the object editor closed again
    ASSERT_EQ(GetObjectEditorObject(), nullptr);
    // Cancel takes the editor's edits back; OK keeps them.
    ASSERT_NE(MidiEditorGetWindow(), nullptr);
    click("cancelBtn");
    EXPECT_EQ(MidiEditorGetWindow(), nullptr);
    EXPECT_FALSE(HasNote(Edited(), 60, 0.1, 1.0));
    EXPECT_TRUE(HasNote(Edited(), 60, 0.0, 1.0));
    d = OpenByDoubleClick();
    ASSERT_NE(d, nullptr);
    c = d->Control();
    c->buffer.BeginChange();
    c->buffer.SetPosition(0, 0.5);
    c->buffer.EndChange();
    click("closeBtn");
    EXPECT_EQ(MidiEditorGetWindow(), nullptr);
    EXPECT_TRUE(HasNote(Edited(), 60, 0.5, 0.5)) << "OK did not keep the moved note";
}

// The event list's own controls: the two mute switches set the object's channel-map
// flags that playback reads and the list shows those events muted; the display
// filters keep only the events of the event-type menu's kind, of the typed channel and
// data bytes; the note-off switch shows the note-offs; the scroll bar's position is the
// list's first row. The time zoom bar with the link switch on zooms the project window
// to the editor's span; playback start and stop light the play switches; the frame's
// record option commands and "Hide filtered MIDI data" toggle their options.
TEST_F(MidiEditorWindowTest, TheEventListsSwitchesScrollBarAndTheLinkedZoomBarDoWhatTheySay) {
    GetMidiEditorPrefs().MidiEditorFlags |= MEF_EVENT_LIST;
    GetMidiEditorPrefs().MidiEditorFlags &= ~MEF_VELOCITY_LANE;
    GetMidiEditorPrefs().MidiEditorTool = 0;
    CMidiDialog* d = OpenAtTheDesignSize();
    ASSERT_NE(d, nullptr);
    CMidiEditControl* c = d->Control();
    auto clickAt = [&](const pg::RECT& r, int32_t x, int32_t y) {
        h.Advance(600);
        h.Click(h.At(d->ControlWindow(), x < 0 ? (r.left + r.right) / 2 : x, y < 0 ? (r.top + r.bottom) / 2 : y));
        h.Pump();
    };
    auto click = [&](const char* key) {
        CDrumControl* w = c->WidgetOf(key);
        ASSERT_NE(w, nullptr) << key;
        clickAt(w->GetRect(), -1, -1);
    };
    auto state = [&](const char* key) {
        auto* s = dynamic_cast<CDrumSwitch*>(c->WidgetOf(key));
        return s ? s->GetState() : -1;
    };
    // The events the list shows, in order, against the working copy read directly.
    auto listed = [&] {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < c->eventList.RowCount(); ++i) out.push_back(c->eventList.Rows()[i].event);
        return out;
    };
    auto expected = [&](bool noteOffs, int kind, int d1, int d2, int channel) {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < c->buffer.Count(); ++i) {
            const uint8_t st = c->buffer.GetStatus(i), a = c->buffer.GetData1(i), b = c->buffer.GetData2(i);
            const bool off = (st & 0xF0) == 0x80 || ((st & 0xF0) == 0x90 && b == 0);
            if (!noteOffs && off) continue;
            if (kind >= 0 && (st & 0xF0) != kind) continue;
            if (d1 >= 0 && a != d1) continue;
            if (d2 >= 0 && b != d2) continue;
            if (channel >= 0 && (st & 0x0F) != channel) continue;
            out.push_back(i);
        }
        return out;
    };
    ASSERT_EQ(c->buffer.Count(), 5);
    EXPECT_EQ(listed(), expected(false, -1, -1, -1, -1));
    // Each placed widget with a tip has a tool over its rectangle; resting on the mute
    // switch shows its text.
    const struct {
        const char* key;
        const char* tip;
    } tips[] = {{"muteCtrlSwitch", "MIDI Object Controller filter (on/off)"},
                {"showNoteOffSwitch", "Note-Off Event Display on/off"},
                {"stopBtn", "Stop Playback (Space)\n\nCtrl+Space: Stop at position"},
                {"zoomVipLinkSw", "Link VIP's view\n\nChanges via the horizontal scroll-bar will affect the VIP's view "
                                  "also.\nAlso via Shift+Mouse Move on scroll-bar."}};
    ASSERT_NE(c->Tooltip(), nullptr);
    for (const auto& t : tips) {
        const CDrumControl* w = c->WidgetOf(t.key);
        ASSERT_NE(w, nullptr) << t.key;
        const pg::RECT r = w->GetRect();
        bool found = false;
        for (const pw::TOOLINFO& tool : c->Tools())
            if (tool.rect.left == r.left && tool.rect.top == r.top && tool.rect.right == r.right &&
                tool.rect.bottom == r.bottom) {
                found = true;
                EXPECT_EQ(tool.text, t.tip) << t.key;
            }
        EXPECT_TRUE(found) << t.key << " has no tool";
    }
    {
        const pg::RECT r = c->WidgetOf("muteCtrlSwitch")->GetRect();
        h.MouseMove(h.At(d->ControlWindow(), (r.left + r.right) / 2, (r.top + r.bottom) / 2));
        h.Advance(600);
        h.Pump();
        ASSERT_EQ(pw::GetShownTooltip(c->Tooltip()), c->Tooltip());
        EXPECT_EQ(pw::GetWindowString(c->Tooltip()), "MIDI Object Controller filter (on/off)");
        pw::SendMessage(c->Tooltip(), pw::TTM_POP, 0, 0);
        EXPECT_EQ(pw::GetShownTooltip(c->Tooltip()), nullptr);
    }
    // Note-offs shown and hidden again.
    click("showNoteOffSwitch");
    EXPECT_EQ(listed(), expected(true, -1, -1, -1, -1));
    click("showNoteOffSwitch");
    EXPECT_EQ(listed(), expected(false, -1, -1, -1, -1));
    // The kind filter takes the event-type menu's kind: "Control Change".
    int controlChange = -1;
    for (int32_t t = 1; t < 20 && controlChange < 0; ++t)
        if (EventKindName(t) && ParseEventKind(EventKindName(t), 0) == 0xB0) controlChange = t;
    ASSERT_GT(controlChange, 0);
    pw::SendDlgItemMessage(d->Handle(), kMidiFieldKind, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(controlChange - 1), 0);
    click("filterStatusSwitch");
    EXPECT_EQ(c->currentEventType, controlChange);
    EXPECT_EQ(listed(), expected(false, 0xB0, -1, -1, -1));
    ASSERT_EQ(listed().size(), 1u);
    click("filterStatusSwitch");
    // The data and channel filters take the typed field values.
    auto typeField = [&](int id, const char* text) { pw::SetWindowText(pw::GetDlgItem(d->Handle(), id), text); };
    const struct {
        const char* key;
        int field;
        const char* text;
        int d1, d2, channel;
    } filters[] = {{"filterByte1Switch", kMidiFieldData1, "67", 67, -1, -1},
                   {"filterByte2Switch", kMidiFieldData2, "100", -1, 100, -1},
                   {"filterChannelSwitch", kMidiFieldChannel, "2", -1, -1, 1},
                   {"filterChannelSwitch", kMidiFieldChannel, "1", -1, -1, 0}};
    for (const auto& f : filters) {
        typeField(f.field, f.text);
        click(f.key);
        EXPECT_EQ(state(f.key), 1) << f.key;
        EXPECT_EQ(listed(), expected(false, -1, f.d1, f.d2, f.channel)) << f.key << " " << f.text;
        click(f.key);
        EXPECT_EQ(listed(), expected(false, -1, -1, -1, -1)) << f.key;
    }
    // Muting the controllers and the SysEx sets the object's flags; the controller row
    // shows muted.
    auto flags = [&] {
        ObjectChannelMap* m = GetObjectChannelMap(object, 0);
        return m ? cm_Flags(m) : 0;
    };
    auto controllerMuted = [&] {
        for (int32_t i = 0; i < c->eventList.RowCount(); ++i)
            if ((c->buffer.GetStatus(c->eventList.Rows()[i].event) & 0xF0) == 0xB0) return c->eventList.Rows()[i].muted;
        return false;
    };
    ASSERT_FALSE(controllerMuted());
    click("muteCtrlSwitch");
    EXPECT_TRUE(flags() & CM_MUTE_CONTROLLERS);
    EXPECT_TRUE(controllerMuted());
    click("muteSysxSwitch");
    EXPECT_TRUE(flags() & CM_MUTE_SYSEX);
    click("muteCtrlSwitch");
    EXPECT_FALSE(flags() & CM_MUTE_CONTROLLERS);
    EXPECT_FALSE(controllerMuted());
    click("muteSysxSwitch");
    EXPECT_FALSE(flags() & CM_MUTE_SYSEX);
    // The scroll bar: with more events than rows a click below the thumb pages on, and
    // the list's first row is the bar's position.
    c->buffer.BeginChange();
    for (int i = 0; i < 40; ++i) {
        const int32_t k = c->buffer.AddEvent(0.1 * i, 0);
        c->buffer.SetStatus(k, 0xB0);
        c->buffer.SetData1(k, 10);
        c->buffer.SetData2(k, static_cast<uint8_t>(i));
    }
    c->buffer.EndChange();
    h.Pump();
    const int32_t n = c->buffer.Count();
    ASSERT_EQ(c->eventScroller.GetMin(), 0);
    EXPECT_EQ(c->eventScroller.GetMax(), std::max(1, n - c->eventList.Capacity()));
    const pg::RECT sb = c->eventScroller.GetRect();
    clickAt(sb, -1, sb.bottom - 3);
    EXPECT_GT(c->eventScroller.GetPos(), 0);
    EXPECT_EQ(c->eventList.FirstEvent(), c->eventScroller.GetPos());
    EXPECT_GE(c->eventList.Rows()[0].event, c->eventScroller.GetPos());
    // The time zoom bar, linked: a page click moves the view and the project window shows
    // the same span (the editor's quarters at the project's tempo).
    click("zoomInBtn");
    click("zoomInBtn");
    click("zoomVipLinkSw");
    ASSERT_EQ(state("zoomVipLinkSw"), 1);
    const double before = c->view.start;
    c->lastInputTime = 0;
    const pg::RECT zb = c->hZoom.GetRect();
    clickAt(zb, zb.right - 3, -1);
    EXPECT_GT(c->view.start, before);
    EXPECT_NE(c->lastInputTime, 0u);
    const TrackDisplay& td = track->si_Displays[0];
    EXPECT_NEAR(td.td_VisibleStart, BeatsToSamples(vip, c->view.start, nullptr, BEATS_QUARTERS), 1.0);
    EXPECT_NEAR(td.td_VisibleEnd, BeatsToSamples(vip, c->view.end, nullptr, BEATS_QUARTERS), 1.0);
    // Playback started solo lights only the solo switch; stopping clears both.
    click("playSoloSwitch");
    ASSERT_TRUE(PlaybackActive);
    MidiEditorPlaybackState(true);
    EXPECT_EQ(state("playSoloSwitch"), 1);
    EXPECT_EQ(state("playAllSwitch"), 0);
    click("stopBtn");
    MidiEditorPlaybackState(false);
    EXPECT_EQ(state("playSoloSwitch"), 0);
    EXPECT_EQ(state("playAllSwitch"), 0);
    // The output menu shows the output's name after a refresh.
    MidiEditorRefreshOutputName();
    auto* device = dynamic_cast<KelTextDisplay*>(c->WidgetOf("DeviceMenu"));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->text, MidiEditorOutputName(MidiEditorGetSession()));
    // The record options and "Hide filtered MIDI data" toggle.
    const struct {
        int id;
        int32_t* value;
    } options[] = {{39643, &GetMidiEditorPrefs().Overdub},
                   {39644, &GetMidiEditorPrefs().CycleRecord},
                   {39646, &GetMidiEditorPrefs().PlayWhileRecording}};
    for (const auto& o : options) {
        const int32_t was = *o.value;
        pw::SendMessage(d->Handle(), pw::WM_COMMAND, static_cast<pw::WPARAM>(o.id), 0);
        EXPECT_EQ(*o.value != 0, was == 0) << o.id;
    }
    const bool hide = GetMidiEditorPrefs().MidiEditorFlags & MEF_HIDE_FILTERED;
    pw::SendMessage(d->Handle(), pw::WM_COMMAND, 39681, 0);
    EXPECT_EQ((GetMidiEditorPrefs().MidiEditorFlags & MEF_HIDE_FILTERED) != 0, !hide);
    click("cancelBtn");
    EXPECT_EQ(MidiEditorGetWindow(), nullptr);
}

// The event-type menu over the event list, chosen as a user does (a press on its face,
// then an entry of the dropped list): a choice leaves the events as they are (a note's
// kind cannot change) and sets the current type to "Note On" (2), or to "Note Off" (1)
// for a "Note Off" chosen, which the menu then shows as "Note On". The kind filter and
// Insert take the chosen kind: "Ctrl Ch" keeps only the controllers in the list and
// inserts a controller of the value fields; a "Note Off" chosen inserts a note-on.
TEST_F(MidiEditorWindowTest, TheEventTypeMenusChoiceIsTheKindThatTheFilterAndInsertTake) {
    GetMidiEditorPrefs().MidiEditorFlags |= MEF_EVENT_LIST;
    GetMidiEditorPrefs().MidiEditorFlags &= ~MEF_VELOCITY_LANE;
    GetMidiEditorPrefs().MidiEditorTool = 0;
    CMidiDialog* d = OpenAtTheDesignSize();
    ASSERT_NE(d, nullptr);
    CMidiEditControl* c = d->Control();
    auto click = [&](const char* key) {
        CDrumControl* w = c->WidgetOf(key);
        ASSERT_NE(w, nullptr) << key;
        const pg::RECT r = w->GetRect();
        h.Advance(600);
        h.Click(h.At(d->ControlWindow(), (r.left + r.right) / 2, (r.top + r.bottom) / 2));
        h.Pump();
    };
    // The menu lies on the skin's place of "midiStatusMenu" and lists the kinds 1 to 19.
    pw::HWND menu = pw::GetDlgItem(d->Handle(), kMidiFieldKind);
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(pw::IsWindowVisible(menu));
    pg::RECT skin{};
    ASSERT_TRUE(c->SkinRect("midiStatusMenu", &skin));
    pw::POINT corner{skin.left, skin.top};
    pw::ClientToScreen(d->ControlWindow(), &corner);
    pg::RECT face{};
    pw::GetWindowRect(menu, &face);
    EXPECT_EQ(face.left, corner.x);
    EXPECT_EQ(face.top, corner.y);
    const char* const* names = nullptr;
    int32_t kinds = 0;
    GetEventKindNames(&names, &kinds);
    ASSERT_EQ(pw::SendMessage(menu, pw::CB_GETCOUNT, 0, 0), kinds);
    auto choose = [&](int item) {
        h.Advance(600);
        h.Click(h.Centre(menu));
        h.Pump();
        ASSERT_EQ(pw::SendMessage(menu, pw::CB_GETDROPPEDSTATE, 0, 0), 1);
        pw::HWND dropped = nullptr;
        for (pw::HWND t : pw::GetTopLevelWindows()) {
            char cls[32] = {};
            pw::GetClassName(t, cls, sizeof cls);
            if (std::string(cls) == pw::WC_COMBOLBOX && pw::IsWindowVisible(t)) dropped = t;
        }
        ASSERT_NE(dropped, nullptr);
        // The list opens scrolled to the shown kind: an entry above it is scrolled to first.
        if (pw::SendMessage(dropped, pw::LB_GETTOPINDEX, 0, 0) > item)
            pw::SendMessage(dropped, pw::LB_SETTOPINDEX, static_cast<pw::WPARAM>(item), 0);
        pg::RECT ir{};
        pw::SendMessage(dropped, pw::LB_GETITEMRECT, static_cast<pw::WPARAM>(item), reinterpret_cast<pw::LPARAM>(&ir));
        ASSERT_GE(ir.top, 0);
        h.Click(h.At(dropped, ir.left + 5, (ir.top + ir.bottom) / 2));
        h.Pump();
        ASSERT_EQ(pw::SendMessage(menu, pw::CB_GETDROPPEDSTATE, 0, 0), 0);
    };
    using Event = std::tuple<double, int, int, int>;
    auto events = [&] {
        std::vector<Event> out;
        for (int32_t i = 0; i < c->buffer.Count(); ++i)
            out.emplace_back(c->buffer.GetPosition(i), c->buffer.GetStatus(i), c->buffer.GetData1(i), c->buffer.GetData2(i));
        return out;
    };
    auto listedKinds = [&] {
        std::vector<int> out;
        for (int32_t i = 0; i < c->eventList.RowCount(); ++i) out.push_back(c->buffer.GetKind(c->eventList.Rows()[i].event));
        return out;
    };
    // The first note current: the fields show its start, channel, pitch and velocity.
    const pg::RECT lb = c->eventList.GetRect();
    h.Advance(600);
    h.Click(h.At(d->ControlWindow(), lb.left + 20, lb.top + 5));
    h.Pump();
    ASSERT_EQ(c->buffer.GetData1(c->buffer.Current()), 60);
    const std::vector<Event> before = events();
    ASSERT_EQ(before.size(), 5u);
    // "Ctrl Ch" chosen: the menu shows it, nothing is changed, the current type is "Note On".
    choose(3);
    EXPECT_EQ(pw::SendMessage(menu, pw::CB_GETCURSEL, 0, 0), 3);
    EXPECT_STREQ(names[3], "Ctrl Ch");
    EXPECT_EQ(c->currentEventType, 2);
    EXPECT_EQ(events(), before);
    // The kind filter takes the menu's kind: only the controller is listed.
    click("filterStatusSwitch");
    EXPECT_EQ(c->currentEventType, 4);
    EXPECT_EQ(listedKinds(), std::vector<int>{0xB0});
    // Insert adds a controller of the fields (the note's place, channel 1, 60 and 100).
    click("insertBtn");
    std::vector<Event> expected = before;
    expected.emplace_back(0.0, 0xB0, 60, 100);
    std::vector<Event> now = events();
    std::sort(expected.begin(), expected.end());
    std::sort(now.begin(), now.end());
    EXPECT_EQ(now, expected);
    ASSERT_GE(c->buffer.Current(), 0);
    EXPECT_EQ(c->buffer.GetStatus(c->buffer.Current()), 0xB0);
    EXPECT_EQ(listedKinds(), (std::vector<int>{0xB0, 0xB0}));
    // "Note Off" chosen with an event current: the type is "Note Off" and the menu moves
    // to "Note On"; the events and the filtered list stay; Insert then adds a note-on of
    // the fields (the new controller's) with its note-off.
    const std::vector<Event> withController = events();
    choose(0);
    EXPECT_EQ(c->currentEventType, 1);
    EXPECT_EQ(pw::SendMessage(menu, pw::CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(events(), withController);
    EXPECT_EQ(listedKinds(), (std::vector<int>{0xB0, 0xB0}));
    const size_t notes = NotesOf(Edited()).size();
    click("insertBtn");
    EXPECT_EQ(NotesOf(Edited()).size(), notes + 1);
    EXPECT_EQ(c->buffer.GetStatus(c->buffer.Current()), 0x90);
    EXPECT_EQ(c->buffer.GetData1(c->buffer.Current()), 60);
    EXPECT_EQ(c->currentEventType, 2);
    click("cancelBtn");
    EXPECT_EQ(MidiEditorGetWindow(), nullptr);
}

// Keys go to the lane pressed last: after a click in the event list, Down steps to the
// next row's event and Ctrl+A selects every event of the list, and the list is framed
// in red; after a click in the note grid, Down goes to the grid again, which selects
// the next note.
TEST_F(MidiEditorWindowTest, KeysGoToTheLanePressedLast) {
    GetMidiEditorPrefs().MidiEditorFlags |= MEF_EVENT_LIST;
    GetMidiEditorPrefs().MidiEditorFlags &= ~MEF_VELOCITY_LANE;
    GetMidiEditorPrefs().MidiEditorTool = 0;
    CMidiDialog* d = OpenAtTheDesignSize();
    ASSERT_NE(d, nullptr);
    CMidiEditControl* c = d->Control();
    ASSERT_EQ(c->KeyFocusWidget(), &c->grid);
    ASSERT_GE(c->eventList.RowCount(), 3);
    const pg::RECT list = c->eventList.GetRect();
    h.Advance(600);
    h.Click(h.At(d->ControlWindow(), (list.left + list.right) / 2, list.top + c->eventList.RowHeight() / 2));
    h.Pump();
    ASSERT_EQ(c->KeyFocusWidget(), &c->eventList);
    EXPECT_EQ(c->buffer.Current(), c->eventList.Rows()[0].event);
    CDrumBitmap* shown = c->Paint();
    EXPECT_EQ(shown->GetPixel(list.left, (list.top + list.bottom) / 2), pg::RGB(200, 0, 0));
    h.Key(pw::VK_DOWN);
    h.Pump();
    EXPECT_EQ(c->buffer.Current(), c->eventList.Rows()[1].event);
    EXPECT_TRUE(c->buffer.IsSelected(c->eventList.Rows()[1].event));
    EXPECT_FALSE(c->buffer.IsSelected(c->eventList.Rows()[0].event));
    h.Key('A', pw::Harness::kCtrl);
    h.Pump();
    for (int32_t i = 0; i < c->buffer.Count(); ++i) EXPECT_TRUE(c->buffer.IsSelected(i)) << i;

    // Back in the note grid (an empty spot high above the notes): Down selects a note.
    const pw::POINT empty = GridPoint(d, 1.5, 70);
    h.Advance(600);
    h.Click(empty);
    h.Pump();
    ASSERT_EQ(c->KeyFocusWidget(), &c->grid);
    h.Key(pw::VK_DOWN);
    h.Pump();
    MidiNote* cur = c->grid.Notes.GetCurrentNote();
    ASSERT_NE(cur, nullptr);
    EXPECT_TRUE(cur->pitch == 60 || cur->pitch == 67) << cur->pitch;

    const pg::RECT cancel = c->WidgetOf("cancelBtn")->GetRect();
    h.Advance(600);
    h.Click(h.At(d->ControlWindow(), (cancel.left + cancel.right) / 2, (cancel.top + cancel.bottom) / 2));
    h.Pump();
    EXPECT_EQ(MidiEditorGetWindow(), nullptr);
}

// One widget holds the mouse from a press to the release of the last button: a second
// button pressed meanwhile goes to it too, wherever it is pressed. A list's popup menu
// takes the release of the press that opened it, so that press holds no widget, and a
// press left without its release (a modal loop took it) does not hold later ones.
TEST_F(MidiEditorWindowTest, TheWidgetHoldingTheMouseTakesASecondButtonAndAMenuPressHoldsNothing) {
    GetMidiEditorPrefs().MidiEditorTool = 0;
    CMidiDialog* d = OpenAtTheDesignSize();
    ASSERT_NE(d, nullptr);
    CMidiEditControl* c = d->Control();
    const pw::POINT grid = GridPoint(d, 1.5, 70);
    const pg::RECT keys = c->keyboard.GetRect();
    const pw::POINT keyboard = h.At(d->ControlWindow(), (keys.left + keys.right) / 2, (keys.top + keys.bottom) / 2);
    h.Advance(600);
    h.MouseDown(grid);
    h.Pump();
    ASSERT_EQ(c->CaptureWidget(), &c->grid);
    EXPECT_EQ(c->LastClickedWidget(), &c->grid);
    // The right button over the keyboard lane: still the grid's.
    h.MouseDown(keyboard, 1);
    h.Pump();
    EXPECT_EQ(c->CaptureWidget(), &c->grid);
    h.MouseUp(keyboard, 1);
    h.Pump();
    EXPECT_EQ(c->CaptureWidget(), &c->grid) << "the left button is still down";
    h.MouseUp(grid);
    h.Pump();
    EXPECT_EQ(c->CaptureWidget(), nullptr);
    EXPECT_EQ(c->KeyFocusWidget(), &c->grid);

    // The raster list: its menu opens on the press and takes the release.
    const pg::RECT list = c->WidgetOf("quantList")->GetRect();
    const pw::POINT at = h.At(d->ControlWindow(), (list.left + list.right) / 2, (list.top + list.bottom) / 2);
    h.AnswerModalWith([](pw::HWND) { qortest::PickTrackedMenuItem(2); });
    h.Advance(600);
    h.MouseDown(at);
    h.Pump();
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(GetGridIndex(c->quantize, kGridRaster), 2);
    EXPECT_EQ(c->CaptureWidget(), nullptr) << "the list holds the mouse after its menu closed";
    h.MouseUp(at);
    h.Pump();
    // The next press goes where it is pressed and holds that widget.
    h.Advance(600);
    h.MouseDown(keyboard);
    h.Pump();
    EXPECT_EQ(c->CaptureWidget(), &c->keyboard);
    h.MouseUp(keyboard);
    h.Pump();
    EXPECT_EQ(c->CaptureWidget(), nullptr);
}

// The mouse cursor follows the widget under the mouse: the pointing hand over a skin
// button, the tool's cursor over the note grid (the pencil resource with the Draw
// Pencil, the arrow for a rubber band), the controller lane's cross for the Modify
// tool and its double arrow over a value's handle, the arrow where no widget is.
TEST_F(MidiEditorWindowTest, TheMouseCursorFollowsTheWidgetUnderTheMouse) {
    GetMidiEditorPrefs().MidiEditorFlags |= MEF_VELOCITY_LANE;
    GetMidiEditorPrefs().MidiEditorTool = kToolSelect;
    CMidiDialog* d = OpenAtTheDesignSize();
    ASSERT_NE(d, nullptr);
    CMidiEditControl* c = d->Control();
    auto over = [&](pw::POINT p) {
        h.Advance(100);
        h.MouseMove(p);
        h.Pump();
        return pw::GetCursor();
    };
    const pg::RECT stop = c->WidgetOf("stopBtn")->GetRect();
    EXPECT_EQ(over(h.At(d->ControlWindow(), (stop.left + stop.right) / 2, (stop.top + stop.bottom) / 2)),
              pw::LoadCursor(pw::IDC_HAND));
    const pw::POINT empty = GridPoint(d, 1.5, 70);
    EXPECT_EQ(over(empty), pw::LoadCursor(pw::IDC_ARROW));  // a rubber band would start here
    MidiEditorSetTool(kToolDraw);
    const pw::HCURSOR pencil = over(empty);
    ASSERT_NE(pencil, nullptr);
    EXPECT_EQ(pencil, plat::res::LoadCursorResource(204));
    // The controller lane (velocities): Modify's cross over its background, the double
    // arrow over the top of the first note's bar.
    ASSERT_TRUE(c->curve.GetRect().bottom > c->curve.GetRect().top);
    MidiEditorSetCurveTool(kCurveToolModify);
    const pg::RECT lane = c->curve.GetRect();
    EXPECT_EQ(over(h.At(d->ControlWindow(), c->curve.TimeToX(1.5), lane.bottom - 4)), pw::LoadCursor(pw::IDC_CROSS));
    const int32_t barTop = static_cast<int32_t>(c->curve.ValueToY(0, 100));
    const pw::POINT handle = h.At(d->ControlWindow(), c->curve.TimeToX(0.0) + 2, barTop + 1);
    EXPECT_EQ(over(handle), pw::LoadCursor(pw::IDC_SIZENS));
    // A press there puts the pointer on the value's row: the drag starts from the value.
    h.MouseDown(handle);
    h.Pump();
    pw::POINT at{};
    ASSERT_TRUE(pw::GetCursorPos(&at));
    EXPECT_EQ(at.x, handle.x);
    EXPECT_EQ(at.y, h.At(d->ControlWindow(), 0, barTop).y);
    h.MouseUp(at);
    h.Pump();
    // Outside every widget (the skin's background between the controls): the arrow.
    EXPECT_EQ(over(h.At(d->ControlWindow(), 2, c->Height() - 2)), pw::LoadCursor(pw::IDC_ARROW));
}

// The bar ruler: a click puts the project's play cursor at the ruler's time under the
// mouse (quarter notes of the view over the ruler's width, at the project's tempo); a
// drag moves it; held 40 pixels beyond the ruler's right end, each tick of the editor's
// 50 ms timer scrolls the view by 100 x view length / ruler width, within the object.
TEST_F(MidiEditorWindowTest, TheBarRulerTakesThePlayCursorAndScrollsWhenDraggedPastItsEnd) {
    CMidiDialog* d = OpenAtTheDesignSize();
    ASSERT_NE(d, nullptr);
    CMidiEditControl* c = d->Control();
    const pg::RECT r = c->RulerArea();
    ASSERT_GT(r.right - r.left, 100);
    auto cursorAt = [&](int32_t x) {
        const double beats = c->view.start + (x - r.left) * (c->view.end - c->view.start) / (r.right - r.left);
        return static_cast<int32_t>(BeatsToSamples(vip, beats, nullptr, BEATS_QUARTERS) + 0.5);
    };
    const int32_t y = (r.top + r.bottom) / 2;
    for (const int32_t x : {r.left + 10, (r.left + r.right) / 2, r.right - 5}) {
        h.Advance(600);
        h.Click(h.At(d->ControlWindow(), x, y));
        h.Pump();
        EXPECT_FALSE(c->RulerDragging());
        EXPECT_EQ(vip->pi_RangeInfo.ri_Left, cursorAt(x)) << x;
        EXPECT_EQ(vip->pi_RangeInfo.ri_Right, vip->pi_RangeInfo.ri_Left) << x;
    }
    // A drag: the cursor follows the mouse.
    h.Advance(600);
    c->ZoomHorizontal(false, false);
    c->ZoomHorizontal(false, false);
    c->UpdateView(false);
    h.Pump();
    const double length = c->view.end - c->view.start;
    ASSERT_LT(length, c->objectEnd - c->objectStart);
    h.MouseDown(h.At(d->ControlWindow(), r.left + 20, y));
    h.Pump();
    ASSERT_TRUE(c->RulerDragging());
    h.MouseMove(h.At(d->ControlWindow(), r.left + 60, y));
    h.Pump();
    EXPECT_EQ(vip->pi_RangeInfo.ri_Left, cursorAt(r.left + 60));
    // Beyond the end: the view scrolls on each tick, and the cursor stays at the ruler's end.
    h.MouseMove(h.At(d->ControlWindow(), r.right + 40, y));
    h.Pump();
    const double before = c->view.start;
    pw::SendMessage(d->ControlWindow(), pw::WM_TIMER, 749314, 0);
    const double expected = std::min(before + 100.0 * length / (r.right - r.left), c->objectEnd - length);
    EXPECT_NEAR(c->view.start, expected, 1e-9);
    EXPECT_NEAR(c->view.end - c->view.start, length, 1e-9);
    EXPECT_EQ(vip->pi_RangeInfo.ri_Left, cursorAt(r.right - 1));
    // Released: no more scrolling.
    h.MouseUp(h.At(d->ControlWindow(), r.right + 40, y));
    h.Pump();
    EXPECT_FALSE(c->RulerDragging());
    const double after = c->view.start;
    pw::SendMessage(d->ControlWindow(), pw::WM_TIMER, 749314, 0);
    EXPECT_EQ(c->view.start, after);
    pw::SendMessage(d->Handle(), pw::WM_CLOSE, 0, 0);
    h.Pump();
}

// "sort Drum Map" in the drum-map menu packs the rows that hold notes from the bottom
// row upward in their old order; the map stays a permutation of the 128 slots, and the
// notes are drawn in their new rows.
TEST_F(MidiEditorWindowTest, SortDrumMapPacksTheRowsThatHoldNotes) {
    CMidiDialog* d = OpenByDoubleClick();
    ASSERT_NE(d, nullptr);
    pw::SendMessage(d->Handle(), pw::WM_COMMAND, 34409, 0);
    h.Pump();
    CMidiEditControl* c = d->Control();
    ASSERT_NE(c->drumMap, nullptr);
    ASSERT_EQ(c->mode, 1);
    const int32_t r60 = c->grid.Notes.RowOfPitch(60), r67 = c->grid.Notes.RowOfPitch(67);
    ASSERT_NE(r60, r67);
    ASSERT_GT(std::max(r60, r67), 1);  // not packed already
    ASSERT_NE(c->mapOptions, nullptr);
    DrumMapMenu& maps = c->mapOptions->mapMenu;
    const pg::RECT ob = c->mapOptions->GetRect(), mb = maps.GetRect();
    h.AnswerModalWith([&](pw::HWND) { qortest::PickTrackedMenuItem(3); });  // after "Open Drum Map Editor..." and a separator
    h.Advance(600);
    const pw::POINT mp = h.At(d->ControlWindow(), ob.left + (mb.left + mb.right) / 2, ob.top + (mb.top + mb.bottom) / 2);
    h.MouseDown(mp);
    h.Pump();
    h.MouseUp(mp);
    h.Pump();
    ASSERT_EQ(h.UnansweredModals(), 0);
    DrumMap* map = FindDrumMap(vip, TrackDrumMapId(track));
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(c->drumMap, map);
    EXPECT_EQ(c->grid.Notes.RowOfPitch(r60 < r67 ? 60 : 67), 0);
    EXPECT_EQ(c->grid.Notes.RowOfPitch(r60 < r67 ? 67 : 60), 1);
    std::vector<int> seen(128, 0);
    for (int slot = 0; slot < 128; ++slot) ++seen[map->rowOrder[slot] & 127];
    EXPECT_EQ(seen, std::vector<int>(128, 1));
    ASSERT_EQ(c->grid.Notes.Row(0).size(), 1u);
    ASSERT_EQ(c->grid.Notes.Row(1).size(), 1u);
    EXPECT_EQ(c->grid.Notes.Row(0)[0]->pitch, r60 < r67 ? 60 : 67);
    EXPECT_EQ(c->grid.Notes.Row(1)[0]->pitch, r60 < r67 ? 67 : 60);
    pw::SendMessage(d->Handle(), pw::WM_CLOSE, 0, 0);
    h.Pump();
}

// The output name over the keyboard: a click opens the edited track's output menu (its
// MIDI part) at the name's right end, 16 pixels above it.
TEST_F(MidiEditorWindowTest, TheOutputNameOpensTheTracksOutputMenu) {
    CMidiDialog* d = OpenAtTheDesignSize();
    ASSERT_NE(d, nullptr);
    CMidiEditControl* c = d->Control();
    CDrumControl* name = c->WidgetOf("DeviceMenu");
    ASSERT_NE(name, nullptr);
    const pg::RECT r = name->GetRect();
    int items = 0;
    pw::RECT first{};
    bool shown = false;
    h.AnswerModalWith([&](pw::HWND) {
        shown = pw::GetTrackedMenuWindow() != nullptr;
        pw::RECT item{};
        while (pw::GetTrackedMenuItemRect(items, &item)) {
            if (items == 0) first = item;
            ++items;
        }
        pw::EndMenu();
    });
    h.Advance(600);
    h.Click(h.At(d->ControlWindow(), (r.left + r.right) / 2, (r.top + r.bottom) / 2));
    h.Pump();
    EXPECT_EQ(h.UnansweredModals(), 0);
    ASSERT_TRUE(shown);
    EXPECT_GT(items, 0);
    // (kept on the screen, the menu may open left of the point; its items lie inside its frame)
    const pw::POINT corner = h.At(d->ControlWindow(), r.right, r.top - 16);
    EXPECT_NEAR(first.top, corner.y, 4);
    EXPECT_LE(first.left, corner.x + 4);
    pw::SendMessage(d->Handle(), pw::WM_CLOSE, 0, 0);
    h.Pump();
}

// A note drawn in the editor is one finished edit: the arrangement redraws its track
// area (so that the object shows the note) with the track flags 3, once for each step
// the edit history took.
std::vector<int32_t>& ArrangementRedraws() {
    static std::vector<int32_t> flags;
    return flags;
}
void (*g_forwardProjectRedraw)(ProjektInfo*, int32_t) = nullptr;

TEST_F(MidiEditorWindowTest, AnEditRedrawsTheArrangementsTracks) {
    CMidiDialog* d = OpenByDoubleClick();
    ASSERT_NE(d, nullptr);
    MidiEditorWindowServices& ws = GetMidiEditorWindowServices();
    g_forwardProjectRedraw = ws.updateProjectWindow;
    ASSERT_NE(g_forwardProjectRedraw, nullptr);
    ArrangementRedraws().clear();
    ws.updateProjectWindow = [](ProjektInfo* pi, int32_t flags) {
        ArrangementRedraws().push_back(flags);
        g_forwardProjectRedraw(pi, flags);
    };
    pw::SetFocus(d->ControlWindow());
    h.Key('2', pw::Harness::kCtrl);
    MidiEditorSession* session = MidiEditorGetSession();
    ASSERT_NE(session, nullptr);
    const size_t before = session->history.size();
    h.Advance(600);
    h.Click(GridPoint(d, 2.0, 64));
    h.Pump();
    ws.updateProjectWindow = g_forwardProjectRedraw;
    EXPECT_TRUE(HasNote(Edited(), 64, 2.0, 0.2498));
    const size_t steps = session->history.size() - before;
    EXPECT_GE(steps, 1u);
    EXPECT_EQ(std::count(ArrangementRedraws().begin(), ArrangementRedraws().end(), 3), static_cast<std::ptrdiff_t>(steps));
    pw::SendMessage(d->Handle(), pw::WM_CLOSE, 0, 0);
    h.Pump();
}

// A right press on the bar ruler: its upper half is the marker bar and opens the
// arrangement's marker menu ("POPUP_LOCATOR"), its lower half the bar above the tracks
// and opens the grid menu ("POPUP_GRID"); the play cursor stays.
TEST_F(MidiEditorWindowTest, ARightPressOnTheBarRulerOpensTheMarkerOrTheGridMenu) {
    CMidiDialog* d = OpenAtTheDesignSize();
    ASSERT_NE(d, nullptr);
    CMidiEditControl* c = d->Control();
    const pg::RECT r = c->RulerArea();
    const auto itemsOf = [](const char* name) {
        pw::HMENU loaded = plat::res::LoadNamedMenuResource(name);
        pw::HMENU sub = loaded ? pw::GetSubMenu(loaded, 0) : nullptr;
        const int n = sub ? pw::GetMenuItemCount(sub) : -1;
        if (loaded) pw::DestroyMenu(loaded);
        return n;
    };
    const int locator = itemsOf("POPUP_LOCATOR"), grid = itemsOf("POPUP_GRID");
    ASSERT_GT(locator, 0);
    ASSERT_GT(grid, 0);
    ASSERT_NE(locator, grid);
    const int32_t cursor = vip->pi_RangeInfo.ri_Left;
    const struct {
        int32_t y;
        int items;
    } presses[] = {{r.top + 1, locator}, {r.bottom - 2, grid}};
    for (const auto& press : presses) {
        int items = 0;
        h.AnswerModalWith([&](pw::HWND) {
            pw::RECT item{};
            while (pw::GetTrackedMenuItemRect(items, &item)) ++items;
            pw::EndMenu();
        });
        h.Advance(600);
        h.Click(h.At(d->ControlWindow(), (r.left + r.right) / 2, press.y), 1);
        h.Pump();
        EXPECT_EQ(h.UnansweredModals(), 0) << press.y;
        EXPECT_EQ(items, press.items) << press.y;
        EXPECT_EQ(vip->pi_RangeInfo.ri_Left, cursor);
        EXPECT_FALSE(c->RulerDragging());
    }
    pw::SendMessage(d->Handle(), pw::WM_CLOSE, 0, 0);
    h.Pump();
}

// The keyboard lane's tip names the row under the mouse once the mouse rests on one row,
// and the lane marks that row also while the mouse is over the note grid; in the drum editor it names the hovered field of
// the row's panel, and the map form's tip its hovered switch or menu.
TEST_F(MidiEditorWindowTest, TheKeyboardAndFormTipsFollowTheMouse) {
    CMidiDialog* d = OpenByDoubleClick();
    ASSERT_NE(d, nullptr);
    CMidiEditControl* c = d->Control();
    ASSERT_NE(c->Tooltip(), nullptr);
    auto restAt = [&](int32_t x, int32_t y) {
        for (int i = 0; i < 3; ++i) {
            h.MouseMove(h.At(d->ControlWindow(), x + (i & 1), y));
            h.Pump();
        }
        h.Advance(600);
        h.Pump();
        const bool shown = pw::GetShownTooltip(c->Tooltip()) == c->Tooltip();
        const std::string text = shown ? pw::GetWindowString(c->Tooltip()) : std::string();
        pw::SendMessage(c->Tooltip(), pw::TTM_POP, 0, 0);
        return text;
    };
    const std::string velocityFilter = LoadResString(63285, "");
    ASSERT_FALSE(velocityFilter.empty());
    struct Case {
        const CDrumControl* lane;
        int32_t key;
    };
    c->SetPitchSpan(72, 48, false);
    h.Pump();
    for (const Case& k : {Case{&c->keyboard, 60}, Case{&c->grid, 55}}) {
        const pg::RECT kr = c->keyboard.RowRect(k.key);
        const pg::RECT lr = k.lane->GetRect();
        const int32_t y = (kr.top + kr.bottom) / 2;
        // The tip shows over the lane; over the grid the lane marks the row under the mouse.
        const std::string tip = restAt((lr.left + lr.right) / 2, y);
        if (k.lane == &c->keyboard) EXPECT_EQ(tip, velocityFilter);
        EXPECT_EQ(c->keyboard.HoverKey(), c->keyboard.KeyFromY(y)) << k.key;
        EXPECT_EQ(c->keyboard.HoverKey(), k.key);
    }
    // The drum editor: the channel field of a row's panel, then the row outside its fields.
    pw::SendMessage(d->Handle(), pw::WM_COMMAND, 34409, 0);
    h.Pump();
    c = d->Control();
    ASSERT_EQ(c->mode, 1);
    c->SetPitchSpan(48, 36, false);
    h.Pump();
    ASSERT_TRUE(c->keyboard.PanelsShown());
    DrumInfoCtrl* panel = c->keyboard.Panel(38);
    ASSERT_NE(panel, nullptr);
    const pg::RECT pb = panel->GetRect();
    const pg::RECT ch = panel->channel.GetRect();
    EXPECT_EQ(restAt(pb.left + (ch.left + ch.right) / 2, pb.top + (ch.top + ch.bottom) / 2), std::string(LoadResString(63276, "")));
    ASSERT_NE(c->mapOptions, nullptr);
    const pg::RECT mb = c->mapOptions->GetRect();
    const pg::RECT sw = c->mapOptions->eventListSwitch.GetRect();
    EXPECT_EQ(restAt(mb.left + (sw.left + sw.right) / 2, mb.top + (sw.top + sw.bottom) / 2), std::string(LoadResString(63290, "")));
}

// "Hide filtered MIDI data" takes the muted rows out of the event list and brings them
// back when it is switched off: the controller rows, muted by the list's switch.
TEST_F(MidiEditorWindowTest, HideFilteredTakesTheMutedRowsOutOfTheEventList) {
    GetMidiEditorPrefs().MidiEditorFlags |= MEF_EVENT_LIST;
    GetMidiEditorPrefs().MidiEditorFlags &= ~(MEF_VELOCITY_LANE | MEF_HIDE_FILTERED);
    CMidiDialog* d = OpenAtTheDesignSize();
    ASSERT_NE(d, nullptr);
    CMidiEditControl* c = d->Control();
    auto rows = [&](bool controllers) {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < c->eventList.RowCount(); ++i) {
            const int32_t e = c->eventList.Rows()[static_cast<size_t>(i)].event;
            if (((c->buffer.GetStatus(e) & 0xF0) == 0xB0) == controllers) out.push_back(e);
        }
        return out;
    };
    std::vector<int32_t> controllers;
    for (int32_t i = 0; i < c->buffer.Count(); ++i)
        if ((c->buffer.GetStatus(i) & 0xF0) == 0xB0) controllers.push_back(i);
    ASSERT_FALSE(controllers.empty());
    const std::vector<int32_t> others = rows(false);
    ASSERT_EQ(rows(true), controllers);
    const CDrumControl* mute = c->WidgetOf("muteCtrlSwitch");
    ASSERT_NE(mute, nullptr);
    const pg::RECT r = mute->GetRect();
    h.Advance(600);
    h.Click(h.At(d->ControlWindow(), (r.left + r.right) / 2, (r.top + r.bottom) / 2));
    h.Pump();
    EXPECT_EQ(rows(true), controllers);  // muted, still listed
    struct Step {
        bool hide;
        bool listed;
    };
    for (const Step& k : {Step{true, false}, Step{false, true}}) {
        pw::SendMessage(d->Handle(), pw::WM_COMMAND, 39681, 0);
        h.Pump();
        EXPECT_EQ((GetMidiEditorPrefs().MidiEditorFlags & MEF_HIDE_FILTERED) != 0, k.hide);
        EXPECT_EQ(rows(true), k.listed ? controllers : std::vector<int32_t>{}) << k.hide;
        EXPECT_EQ(rows(false), others) << k.hide;
    }
    pw::SendMessage(d->Handle(), pw::WM_CLOSE, 0, 0);
    h.Pump();
}

// A tool chosen while the mouse rests over the notes shows its cursor at once, without a
// move; over a note the Selection tool's move cursor shows.
TEST_F(MidiEditorWindowTest, AToolChosenOverTheNotesShowsItsCursorAtOnce) {
    GetMidiEditorPrefs().MidiEditorTool = kToolSelect;
    CMidiDialog* d = OpenAtTheDesignSize();
    ASSERT_NE(d, nullptr);
    h.Advance(100);
    h.MouseMove(GridPoint(d, 1.5, 70));
    h.Pump();
    auto resource = [](int id) { return plat::res::LoadCursorResource(id); };
    const struct {
        int command;
        pw::HCURSOR cursor;
    } cases[] = {{39684, resource(204)}, {39802, resource(547)}, {39803, resource(204)}, {39804, resource(204)},
                 {34487, resource(207)}, {34488, resource(408)}, {39683, pw::LoadCursor(pw::IDC_ARROW)}};
    for (const auto& k : cases) {
        ASSERT_NE(k.cursor, nullptr) << k.command;
        pw::SendMessage(d->Handle(), pw::WM_COMMAND, static_cast<pw::WPARAM>(k.command), 0);
        h.Pump();
        EXPECT_EQ(pw::GetCursor(), k.cursor) << k.command;
    }
    // Selection over the middle of key 60's note (quarter 0 to 1): the four-way move.
    h.Advance(100);
    h.MouseMove(GridPoint(d, 0.5, 60));
    h.Pump();
    EXPECT_EQ(pw::GetCursor(), resource(208));
    pw::SendMessage(d->Handle(), pw::WM_CLOSE, 0, 0);
    h.Pump();
}

// Right and Left in the note grid make the next or previous note current; a note outside
// the view brings the view to it by the rule the view follows: a note before the view
// shifts it left by max(w/2, start - s), a note past its end right by (s - start) - w/3;
// views of three quarters or more then start on a bar (four quarters here).
TEST_F(MidiEditorWindowTest, TheCurrentNoteIsScrolledIntoView) {
    CMidiDialog* d = OpenAtTheDesignSize();
    ASSERT_NE(d, nullptr);
    CMidiEditControl* c = d->Control();
    auto expectedStart = [&](double start, double w, double s) {
        double shift = 0;
        if (s < start) shift = -std::max(w / 2, start - s);
        else if (s >= start + w) shift = (s - start) - w / 3;
        double n = start + shift;
        if (shift != 0 && w >= 3) n = shift > 0 ? std::ceil(n / 4 - 1e-9) * 4 : std::floor(n / 4 + 1e-9) * 4;
        return std::max(n, 0.0);
    };
    const struct {
        double start, width;
        bool right;  // Right: from key 60 (quarter 0) to key 67 (quarter 2); Left back
        double noteStart;
    } cases[] = {{0.0, 1.5, true, 2.0}, {2.0, 1.5, false, 0.0}, {4.0, 3.5, false, 0.0}, {0.5, 1.0, true, 2.0},
                 {0.0, 8.0, true, 2.0}, {2.5, 3.5, true, 2.0}};
    for (const auto& k : cases) {
        // The note the key starts from is current (a click on it), then the view is set.
        h.Advance(600);
        c->SetVisibleRange(0.0, 8.0, false);
        h.Pump();
        h.Click(GridPoint(d, k.right ? 0.5 : 2.5, k.right ? 60 : 67));
        h.Advance(600);
        h.Pump();
        ASSERT_EQ(c->KeyFocusWidget(), &c->grid);
        c->SetVisibleRange(k.start, k.start + k.width, false);
        h.Pump();
        ASSERT_NEAR(c->view.start, k.start, 1e-9);
        h.Key(k.right ? pw::VK_RIGHT : pw::VK_LEFT);
        h.Pump();
        const MidiNote* cur = c->grid.Notes.GetCurrentNote();
        ASSERT_NE(cur, nullptr);
        EXPECT_EQ(cur->pitch, k.right ? 67 : 60);
        const double want = expectedStart(k.start, k.width, k.noteStart);
        EXPECT_NEAR(c->view.start, want, 1e-9) << k.start << " " << k.width;
        EXPECT_NEAR(c->view.end - c->view.start, k.width, 1e-9) << k.start << " " << k.width;
        EXPECT_LE(c->view.start, k.noteStart);
        EXPECT_GT(c->view.end, k.noteStart);
    }
    pw::SendMessage(d->Handle(), pw::WM_CLOSE, 0, 0);
    h.Pump();
}

// The Next and Previous object buttons make the editor edit the track's next and previous
// MIDI object: its notes are shown and an edit goes to that object's data.
TEST_F(MidiEditorWindowTest, TheNextAndPreviousObjectButtonsSwitchTheEditedObject) {
    // A second object: the same file imported again at 6 seconds.
    SetCursorPosition(vip, 44100 * 6, 0, 0);
    Track t;
    t.Ev(0, {0x90, 72, 80}).Ev(192, {0x80, 72, 0}).End();
    const std::string song = dir.File("second.mid");
    WriteBytes(song, SmfBytes(0, 96, {t}));
    StoreCurrentTrack(vip, 0);
    h.AnswerFileDialog(plat::os::ToWindowsPath(song));
    h.AnswerModalWith([&](pw::HWND dlg) {
        h.Advance(600);
        h.Click(h.Centre(pw::GetDlgItem(dlg, pw::IDOK)));
        h.Pump();
    });
    Command(33507);
    ASSERT_EQ(h.UnansweredModals(), 0);
    PlayListEntry* second = nullptr;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o))
        if (o != object && o->ple_Kind == PLE_OBJECT) second = o;
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(NextOf(object), second) << "the second object follows the first on the track";
    CMidiDialog* d = OpenAtTheDesignSize();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(MidiEditorGetObject(), object);
    CMidiEditControl* c = d->Control();
    auto click = [&](const char* key) {
        CDrumControl* w = c->WidgetOf(key);
        ASSERT_NE(w, nullptr) << key;
        const pg::RECT r = w->GetRect();
        h.Advance(600);
        h.Click(h.At(d->ControlWindow(), (r.left + r.right) / 2, (r.top + r.bottom) / 2));
        h.Pump();
    };
    auto rowNotes = [&](int key) { return c->grid.Notes.Row(c->grid.Notes.RowOfPitch(key)).size(); };
    EXPECT_EQ(rowNotes(60), 1u);
    EXPECT_EQ(rowNotes(72), 0u);
    click("NextObjBtn");
    EXPECT_EQ(MidiEditorGetObject(), second);
    c = d->Control();
    EXPECT_EQ(c->context->object, second);
    EXPECT_EQ(rowNotes(72), 1u);
    EXPECT_EQ(rowNotes(60), 0u);
    EXPECT_NE(pw::GetWindowString(d->Handle()).find("second"), std::string::npos) << pw::GetWindowString(d->Handle());
    // Past the last object the button does nothing.
    click("NextObjBtn");
    EXPECT_EQ(MidiEditorGetObject(), second);
    click("PrevObjBtn");
    EXPECT_EQ(MidiEditorGetObject(), object);
    c = d->Control();
    EXPECT_EQ(c->context->object, object);
    EXPECT_EQ(rowNotes(60), 1u);
    EXPECT_EQ(rowNotes(67), 1u);
    EXPECT_EQ(rowNotes(72), 0u);
    EXPECT_TRUE(HasNote(second->ple_Source, 72, 0.0, 2.0));
    pw::SendMessage(d->Handle(), pw::WM_CLOSE, 0, 0);
    h.Pump();
}

// A mouse release puts the control's window at the top of its siblings, keeping its
// place and size; the value fields, siblings that stand over the control, go back above
// it, so that they stay in sight and take the mouse where they are.
TEST_F(MidiEditorWindowTest, AReleaseRaisesTheControlWindowAndTheValueFieldsStayOverIt) {
    CMidiDialog* d = OpenAtTheDesignSize();
    ASSERT_NE(d, nullptr);
    CMidiEditControl* c = d->Control();
    MidiNote* n60 = c->grid.Notes.Row(c->grid.Notes.RowOfPitch(60))[0];
    c->grid.Notes.SelectNote(n60);
    c->grid.Notes.SetCurrentNote(n60);
    d->UpdateEventFields();
    h.Pump();
    const pw::HWND control = d->ControlWindow();
    std::vector<pw::HWND> fields;
    for (int id : {kMidiFieldStart, kMidiFieldLength, kMidiFieldChannel, kMidiFieldData1, kMidiFieldData2, kMidiFieldKind})
        if (pw::HWND f = pw::GetDlgItem(d->Handle(), id); f && pw::IsWindowVisible(f)) fields.push_back(f);
    ASSERT_GE(fields.size(), 5u);
    std::vector<pw::HWND> others;
    for (pw::HWND w : pw::GetChildren(d->Handle()))
        if (w != control && std::find(fields.begin(), fields.end(), w) == fields.end()) others.push_back(w);
    ASSERT_FALSE(others.empty());
    // Laid out, the control lies below its siblings.
    EXPECT_EQ(pw::GetChildren(d->Handle()).back(), control);
    pg::RECT placed{};
    pw::GetWindowRect(control, &placed);
    const pg::RECT keys = c->keyboard.GetRect();
    const pw::POINT at = h.At(control, (keys.left + keys.right) / 2, (keys.top + keys.bottom) / 2);
    h.Advance(600);
    h.MouseDown(at);
    h.Pump();
    h.MouseUp(at);
    h.Pump();
    const std::vector<pw::HWND> order = pw::GetChildren(d->Handle());
    const auto rank = [&](pw::HWND w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
    for (pw::HWND w : others) EXPECT_LT(rank(control), rank(w)) << "a sibling stays over the control";
    for (pw::HWND f : fields) {
        EXPECT_LT(rank(f), rank(control)) << "a value field went under the control";
        pg::RECT r{};
        pw::GetWindowRect(f, &r);
        EXPECT_EQ(pw::WindowFromPoint(pw::POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}), f);
    }
    pg::RECT after{};
    pw::GetWindowRect(control, &after);
    EXPECT_EQ(std::tuple(after.left, after.top, after.right, after.bottom),
              std::tuple(placed.left, placed.top, placed.right, placed.bottom));
}

// The lists, number fields and text displays are put at the front of the widget list, the
// last placed first: they are asked first for a press, before the buttons and lanes.
TEST_F(MidiEditorWindowTest, ListsFieldsAndDisplaysStandAtTheFrontOfTheWidgetList) {
    CMidiDialog* d = OpenAtTheDesignSize();
    ASSERT_NE(d, nullptr);
    CMidiEditControl* c = d->Control();
    const char* const placed[] = {"quantList", "quantList2", "ZoomMenu", "NewVeloEdit", "NewChannelEdit", "ObjMenu", "DeviceMenu"};
    const size_t n = std::size(placed);
    const std::vector<CDrumControl*>& w = c->Widgets();
    ASSERT_GT(w.size(), n);
    for (size_t i = 0; i < n; ++i) {
        ASSERT_NE(c->WidgetOf(placed[n - 1 - i]), nullptr) << placed[n - 1 - i];
        EXPECT_EQ(w[i], c->WidgetOf(placed[n - 1 - i])) << i;
    }
    const auto rank = [&](const CDrumControl* x) { return std::find(w.begin(), w.end(), x) - w.begin(); };
    const CDrumControl* later[] = {c->WidgetOf("stopBtn"), &c->grid, &c->keyboard};
    for (const CDrumControl* x : later) {
        ASSERT_NE(x, nullptr);
        EXPECT_GE(rank(x), static_cast<std::ptrdiff_t>(n));
    }
    // A press on the length list is its own: its menu opens and the pick is the length.
    const pg::RECT list = c->WidgetOf("quantList2")->GetRect();
    const pw::POINT at = h.At(d->ControlWindow(), (list.left + list.right) / 2, (list.top + list.bottom) / 2);
    h.AnswerModalWith([](pw::HWND) { qortest::PickTrackedMenuItem(3); });
    h.Advance(600);
    h.MouseDown(at);
    h.Pump();
    h.MouseUp(at);
    h.Pump();
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(GetGridIndex(c->quantize, kGridLength), 3);
}

// Import MIDI starts in the import folder, and the folder of the file chosen is the one
// the next import starts in.
TEST_F(MidiEditorWindowTest, ImportMidiStartsInTheImportFolderAndRemembersTheOneChosen) {
    CMidiDialog* d = OpenByDoubleClick();
    ASSERT_NE(d, nullptr);
    const std::string start = dir.File("start"), picked = dir.File("picked");
    std::filesystem::create_directories(start);
    std::filesystem::create_directories(picked);
    const std::string keptImportFolder = GetSettings().ImportDirectory;
    GetSettings().ImportDirectory = plat::os::ToWindowsPath(start) + "\\";
    Track t;
    t.Meta(0, 0x51, {0x07, 0xA1, 0x20}).Ev(96, {0x90, 72, 80}).Ev(96, {0x80, 72, 0}).End();
    const std::string one = picked + "/one.mid";
    WriteBytes(one, SmfBytes(0, 96, {t}));
    std::string shown;
    h.AnswerModalWith([&](pw::HWND dlg) {
        shown = pw::GetDlgItemString(dlg, pw::kFdFolderText);
        pw::SetDlgItemText(dlg, pw::kFdName, plat::os::ToWindowsPath(one).c_str());
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDOK, 0);
    });
    pw::SendMessage(d->Handle(), pw::WM_COMMAND, 39716, 0);
    h.Pump();
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(std::filesystem::path(plat::os::ToLocalPath(shown)) / "", std::filesystem::path(start) / "");
    EXPECT_TRUE(HasNote(Edited(), 72, 1.0, 1.0));
    h.AnswerModalWith([&](pw::HWND dlg) {
        shown = pw::GetDlgItemString(dlg, pw::kFdFolderText);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDCANCEL, 0);
    });
    pw::SendMessage(d->Handle(), pw::WM_COMMAND, 39716, 0);
    h.Pump();
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(std::filesystem::path(plat::os::ToLocalPath(shown)) / "", std::filesystem::path(picked) / "");
    EXPECT_TRUE(HasNote(Edited(), 72, 1.0, 1.0)) << "a cancelled import changed the notes";
    GetSettings().ImportDirectory = keptImportFolder;
    pw::SendMessage(d->Handle(), pw::WM_CLOSE, 0, 0);
    h.Pump();
}

// Recording into the MIDI editor through the program: with the editor open on the
// imported object, Playback > Record (the transport's Record) records the notes played
// at the editor's MIDI input (a loopback port) into the edited object, not into a take
// on the track. The merged events are compared with what was sent, at the record
// start's place in the object: "Overdub" keeps the object's events, otherwise they are
// replaced; the note still held at the stop ends there; the object fits its last event
// in whole bars; "spiele VIP während Record" plays the project meanwhile; the editor's
// Undo gives the old events back byte for byte.
// One recorded or expected event: time in ms of the object's MIDI data and the message.
struct RecordedEvent {
    int32_t ms;
    uint32_t message;
    bool operator==(const RecordedEvent& o) const { return ms == o.ms && message == o.message; }
};

std::vector<RecordedEvent> RecordedEventsOf(ProjektInfo* m) {
    std::vector<RecordedEvent> out;
    for (int32_t i = 0; i < MidiEventCount(m); ++i) {
        const MidiEvent& e = MidiEventsOf(m)[i];
        out.push_back({e.me_Seconds * 1000 + e.me_Milliseconds,
                       static_cast<uint32_t>(e.me_Status | (e.me_Data1 << 8) | (e.me_Data2 << 16))});
    }
    return out;
}

std::string EventText(const std::vector<RecordedEvent>& v) {
    std::string s;
    char b[48];
    for (const RecordedEvent& e : v) {
        std::snprintf(b, sizeof b, "%d:%06X ", e.ms, e.message);
        s += b;
    }
    return s;
}

// The editor open on the imported object records from its MIDI input, a loopback port
// the test plays into; the track plays to the second port.
struct MidiEditorRecordTest : MidiEditorWindowTest {
    plat::midi::MidiOut* keyboard = nullptr;
    void SetUp() override {
        plat::midi::ConfigurePorts(2, false);
        ASSERT_NO_FATAL_FAILURE(MidiEditorWindowTest::SetUp());
        ASSERT_EQ(plat::midi::OpenOut(&keyboard, 0), 0);
        track->si_MidiSettings[kTrackMidiOut] = 1;
        for (SampleInfo* t = NextOf(track); t; t = NextOf(t)) t->si_MidiSettings[kTrackMidiOut] = 1;
        metronome = GetEngineSettings().MetronomDeviceID;
        GetEngineSettings().MetronomDeviceID = 1;
    }
    int32_t metronome = 0;
    void TearDown() override {
        if (keyboard) plat::midi::CloseOut(keyboard);
        GetEngineSettings().MetronomDeviceID = metronome;
        MidiEditorWindowTest::TearDown();
        plat::midi::ConfigurePorts(0, false);
    }
    void Play(uint32_t message) {
        plat::midi::SendShort(keyboard, message);
        plat::midi::WaitLoopbackIdle(0);
        h.Pump();
    }
    int32_t ObjectsOnTheTrack() const {
        int32_t n = 0;
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT) ++n;
        return n;
    }
    // The null input device records in real time while the harness clock stands: a run
    // stopped before the project's input unit has taken in a recorded block has received
    // no frames, and such a run keeps nothing, neither the take nor the MIDI played. This
    // waits, the virtual clock standing, until the unit has taken in its first block: the
    // UI thread sleeps in the message wait until the block's message is posted, and a
    // helper thread posts a null message at the deadline (5 s) to end the wait then.
    bool WaitForRecordedAudio() {
        if (CurrentRecordTime(vip) > 0) return true;
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        std::thread waker([&] {
            std::unique_lock<std::mutex> lk(m);
            if (!cv.wait_for(lk, std::chrono::seconds(5), [&] { return done; }))
                pw::PostMessage(nullptr, pw::WM_NULL, 0, 0);
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (CurrentRecordTime(vip) == 0 && Recording.load() != 0 && std::chrono::steady_clock::now() < deadline) {
            pw::WaitMessage();
            h.Pump();
        }
        {
            std::lock_guard<std::mutex> lk(m);
            done = true;
        }
        cv.notify_all();
        waker.join();
        return CurrentRecordTime(vip) > 0;
    }
};

TEST_F(MidiEditorRecordTest, TheTransportsRecordPutsTheInputIntoTheEditedObjectAndUndoTakesItBack) {
    CMidiDialog* d = OpenByDoubleClick();
    ASSERT_NE(d, nullptr);
    CMidiEditControl* c = d->Control();
    ASSERT_NE(c, nullptr);
    ProjektInfo* m = object->ple_Source;
    const int32_t rate = vip->pi_SampleRate;

    SampleInfo* second = NextOf(track);
    ASSERT_NE(second, nullptr);
    const struct Case {
        bool overdub, playAlong, trackArmed;
        bool audioArmed;  // the second track records audio in the same run
        int32_t cursor;   // record start, samples from the object start
        int32_t countInBars = 0;  // the metronome's count-in while recording
    } cases[] = {
        // After an audio run the input units are open again for monitoring; the playing
        // run after it must still record.
        {true, false, false, true, rate / 4},
        {false, true, false, false, rate},
        {true, false, true, false, rate / 2},
        // A bar of count-in: the project plays from the bar before the record start, and
        // the input is placed from there.
        {false, true, false, false, rate * 5, 1},
        // Without playback the count-in unit plays the clicks; the start stays.
        {true, false, false, false, rate * 5, 1},
    };
    EngineSettings& es = GetEngineSettings();
    const uint32_t flags2 = es.Flags2;
    const int32_t preCount = es.MetronomPreCount;
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.overdub ? "overdub" : "replace") + (k.playAlong ? ", playing" : "") +
                     (k.audioArmed ? ", with audio" : ""));
        // The options through the editor's commands (each toggles its option).
        if ((MidiEditorGetOverdub() != 0) != k.overdub) pw::SendMessage(d->Handle(), pw::WM_COMMAND, 39643, 0);
        if ((MidiEditorGetPlayWhileRecording() != 0) != k.playAlong)
            pw::SendMessage(d->Handle(), pw::WM_COMMAND, 39646, 0);
        h.Pump();
        ASSERT_EQ(MidiEditorGetOverdub() != 0, k.overdub);
        ASSERT_EQ(MidiEditorGetPlayWhileRecording() != 0, k.playAlong);
        // An armed track with the same input gets no take of its own.
        track->si_MidiSettings[kTrackMidiIn] = 0;
        if (k.trackArmed) track->si_TrackFlags |= TF_MIDI_RECORD;
        else track->si_TrackFlags &= ~TF_MIDI_RECORD;
        if (k.audioArmed) second->si_TrackFlags |= kTrackRecordReady;
        const int32_t audioObjects = [&] {
            int32_t n = 0;
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&second->si_ObjectList); o; o = NextOf(o)) n += o->ple_Kind == PLE_OBJECT;
            return n;
        }();

        const std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(m->pi_MidiEvents),
                                          reinterpret_cast<uint8_t*>(m->pi_MidiEvents) + m->pi_MidiEventBytes);
        const std::vector<RecordedEvent> old = RecordedEventsOf(m);
        const int32_t start = object->ple_StartZeit + k.cursor;
        vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = start;

        // The count-in's start by the metronome's rule (120 BPM, 4/4): the beats at the
        // cursor rounded up to a bar, less the count-in's bars.
        int64_t countInStart = start;
        if (k.countInBars > 0) {
            es.Flags2 |= 0x8000000u;
            es.MetronomPreCount = k.countInBars;
            const double beats = 120.0 * (start * 1000.0 / rate) * 4 / 240000.0;
            const int64_t whole = static_cast<int64_t>(beats);
            const int64_t g = (whole + 3) / 4 * 4 - 4 * k.countInBars;
            countInStart = static_cast<int64_t>(g / 120.0 * 60000.0 / 4 * 4.0 * rate / 1000.0);
            ASSERT_GE(countInStart, 0);
            ASSERT_LT(countInStart, start);
        }
        const int unanswered = h.UnansweredModals();
        Command(33217);
        ASSERT_NE(Recording.load(), 0);
        EXPECT_EQ(PlaybackActive != 0, k.playAlong);
        if (k.countInBars > 0 && k.playAlong) EXPECT_EQ(vip->pi_RangeInfo.ri_Left, countInStart) << "the playback starts at the count-in";
        if (k.countInBars > 0 && !k.playAlong) {
            EXPECT_EQ(vip->pi_RangeInfo.ri_Left, start);
            if (!(es.Flags6 & 0x4u)) EXPECT_NE(CountingIn, 0) << "the count-in unit plays the clicks";
        }
        // Key 62 held 550 ms (released with velocity 48), key 64 still held at the stop.
        h.Advance(200);
        Play(0x503E90);
        h.Advance(300);
        Play(0x5A4090);
        h.Advance(250);
        Play(0x303E80);
        h.Advance(250);
        // An audio run asks whether to keep its take (Yes) once the input has delivered.
        if (k.audioArmed) {
            ASSERT_TRUE(WaitForRecordedAudio()) << "the input delivered nothing in 5 s";
            h.AnswerModalKey(pw::VK_RETURN);
        }
        Command(33217);
        ASSERT_EQ(Recording.load(), 0);
        EXPECT_EQ(PlaybackActive, 0);
        es.Flags2 = flags2;
        es.MetronomPreCount = preCount;
        if (k.countInBars > 0) EXPECT_EQ(vip->pi_RangeInfo.ri_Left, start) << "the cursor goes back to the record start";
        EXPECT_EQ(h.UnansweredModals(), unanswered) << (h.Modals().empty() ? std::string() : h.Modals().back().title + ": " + h.Modals().back().text);
        if (k.audioArmed) {
            // The audio take lands on its track beside the MIDI going into the editor.
            int32_t n = 0;
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&second->si_ObjectList); o; o = NextOf(o)) n += o->ple_Kind == PLE_OBJECT;
            EXPECT_EQ(n, audioObjects + 1);
            second->si_TrackFlags &= ~kTrackRecordReady;
        }

        // Where the recording began in the object's data.
        const auto origin = static_cast<int32_t>(
            std::lround((countInStart - object->ple_StartZeit + object->ple_SourceStart) * 1000.0 / rate));
        const std::vector<RecordedEvent> played = {
            {origin + 200, 0x503E90}, {origin + 500, 0x5A4090}, {origin + 750, 0x303E80}, {origin + 1000, 0x404080}};
        std::vector<RecordedEvent> want = k.overdub ? old : std::vector<RecordedEvent>{};
        for (const RecordedEvent& e : played) {
            // A recorded event goes before the object's events of the same or a later time.
            auto at = std::find_if(want.begin(), want.end(), [&](const RecordedEvent& o) { return o.ms >= e.ms; });
            want.insert(at, e);
        }
        EXPECT_EQ(EventText(RecordedEventsOf(m)), EventText(want));
        // Every event has its time in seconds and its place in quarters (120 BPM: 500 ms
        // a quarter), which the saved project and the playback go by.
        for (int32_t i = 0; i < MidiEventCount(m); ++i) {
            const MidiEvent& e = MidiEventsOf(m)[i];
            const int32_t ms = e.me_Seconds * 1000 + e.me_Milliseconds;
            EXPECT_NEAR(e.me_Time, ms * 0.001, 1e-9) << i;
            EXPECT_NEAR(e.me_Quarters, ms / 500.0, 1e-6) << i;
        }
        // The object ends on the bar after its last event (120 BPM, 4/4).
        const double bar = rate * 60.0 / 120.0 * 4;
        const int32_t fitted = static_cast<int32_t>(std::ceil(want.back().ms * (rate / 1000.0) / bar) * bar);
        EXPECT_EQ(m->pi_Length, fitted);
        EXPECT_EQ(object->ple_EndZeit - object->ple_StartZeit, fitted - object->ple_SourceStart);
        // No take: the track holds the edited object alone.
        EXPECT_EQ(ObjectsOnTheTrack(), 1);
        EXPECT_EQ(HeadOf<PlayListEntry>(&track->si_ObjectList), object);
        // The editor shows the recorded notes.
        EXPECT_EQ(c->grid.Notes.Row(c->grid.Notes.RowOfPitch(62)).size(), 1u);
        EXPECT_EQ(c->grid.Notes.Row(c->grid.Notes.RowOfPitch(64)).size(), 1u);
        EXPECT_EQ(c->grid.Notes.Row(c->grid.Notes.RowOfPitch(60)).size(), k.overdub ? 1u : 0u);

        // The editor's Undo gives the events before the recording back.
        pw::SendMessage(d->Handle(), pw::WM_COMMAND, 33444, 0);
        h.Pump();
        ASSERT_EQ(m->pi_MidiEventBytes, static_cast<int32_t>(before.size()));
        EXPECT_EQ(std::memcmp(m->pi_MidiEvents, before.data(), before.size()), 0);
        EXPECT_EQ(c->grid.Notes.Row(c->grid.Notes.RowOfPitch(62)).size(), 0u);
        EXPECT_EQ(c->grid.Notes.Row(c->grid.Notes.RowOfPitch(60)).size(), 1u);
    }
    track->si_TrackFlags &= ~TF_MIDI_RECORD;
}

// The editor closed while it records: what was played so far goes into the object
// then, as at a record stop (the close box keeps it, Cancel loses it with the other
// changes); the record stop after it makes no take and the input is closed.
// A MIDI-only run into the edited object with a bar of audio count-in, to a file device
// at four times real time. Playing along, the playback starts a bar before the record
// start; without playback the count-in unit plays the clicks from there while the input
// records. Either way the output holds the count-in bar's clicks and the record start's
// first-beat click after it, sample by sample on both channels against the sox-made
// clicks placed at every beat of 120 BPM in 4/4 (the project itself plays only MIDI).
TEST_F(MidiEditorRecordTest, TheCountInIsHeardInTheOutput) {
    CMidiDialog* d = OpenByDoubleClick();
    ASSERT_NE(d, nullptr);
    const int32_t rate = vip->pi_SampleRate;
    ASSERT_EQ(rate, 44100);
    const std::string clicks[2] = {dir.File("c1.wav"), dir.File("c2.wav")};
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 1 -b 16 " + qortest::Quote(clicks[0]) + " synth 0.02 sine 1000 vol 0.5"));
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 1 -b 16 " + qortest::Quote(clicks[1]) + " synth 0.02 sine 500 vol 0.25"));
    const qortest::WavData c1 = qortest::ReadWav(clicks[0]), c2 = qortest::ReadWav(clicks[1]);
    EngineSettings& es = GetEngineSettings();
    const EngineSettings saved = es;
    for (const bool playAlong : {true, false}) {
        SCOPED_TRACE(playAlong ? "playing along" : "count-in unit");
        es.Flags2 = (es.Flags2 | 0x8000000u) & ~0x10000000u;  // the metronome while recording
        es.Flags6 &= ~0x804u;                                   // as audio clicks
        es.MetronomPreCount = 1;
        es.MetronomVolume = 1.0f;
        es.MetronomWave1 = plat::os::ToWindowsPath(clicks[0]);
        es.MetronomWave2 = plat::os::ToWindowsPath(clicks[1]);
        const std::string played = dir.File(playAlong ? "along.wav" : "counted.wav");
        ASSERT_TRUE(plat::audio::SelectOutputBackend("file-x4:" + played));
        if (MidiEditorGetOverdub() != 0) pw::SendMessage(d->Handle(), pw::WM_COMMAND, 39643, 0);
        if ((MidiEditorGetPlayWhileRecording() != 0) != playAlong) pw::SendMessage(d->Handle(), pw::WM_COMMAND, 39646, 0);
        h.Pump();
        ASSERT_EQ(MidiEditorGetPlayWhileRecording() != 0, playAlong);
        // The record start 6 s into the object: beat 12 at 120 BPM, a bar line; the
        // count-in's bar starts at beat 8.
        const int32_t beat = rate / 2;
        const int32_t start = object->ple_StartZeit + 6 * rate;
        const int64_t beats = static_cast<int64_t>(start / static_cast<double>(beat));
        const int64_t countInStart = ((beats + 3) / 4 * 4 - 4) * beat;
        ASSERT_LT(countInStart, start);
        vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = start;
        Command(33217);
        ASSERT_NE(Recording.load(), 0);
        ASSERT_EQ(PlaybackActive != 0, playAlong);
        EXPECT_EQ(vip->pi_RangeInfo.ri_Left, playAlong ? countInStart : start);
        if (!playAlong) EXPECT_NE(CountingIn, 0);
        // Until the output has rendered the count-in and a beat of the recording beyond
        // the buffers in flight (the count-in unit counts its frames from its start).
        AudioOutUnit* out = &GetAudioOutUnits()[0];
        const int64_t enough = (playAlong ? start : start - countInStart) + beat;
        ASSERT_TRUE(RunUntil([&] { return out->pu_RenderPosition >= enough + 5 * out->pu_Frames; }))
            << out->pu_RenderPosition;
        Command(33217);
        ASSERT_EQ(Recording.load(), 0);
        CloseAllAudioOutUnits();
        h.Pump();

        const qortest::WavData got = qortest::ReadWav(played);
        ASSERT_EQ(got.channels, 2);
        const int64_t frames = start - countInStart + beat;
        ASSERT_GE(got.frames, frames);
        std::vector<double> want(static_cast<size_t>(frames), 0.0);
        int heard = 0;
        for (int64_t at = 0; at < frames; at += beat, ++heard) {
            const qortest::WavData& c = (countInStart + at) / beat % 4 == 0 ? c1 : c2;
            for (int64_t i = 0; i < c.frames && at + i < frames; ++i) want[static_cast<size_t>(at + i)] += c.At(i, 0);
        }
        EXPECT_EQ(heard, 5) << "four count-in beats and the record start's";
        double worst = 0;
        int64_t where = -1;
        // A play start fades its first frames in: compared from there on.
        for (int64_t f = qortest::kStartFadeFrames; f < frames; ++f)
            for (int ch = 0; ch < 2; ++ch) {
                const double e = std::fabs(got.At(f, ch) - want[static_cast<size_t>(f)]);
                if (e > worst) worst = e, where = f;
            }
        EXPECT_LT(worst, 3.0 / 32768.0) << "at frame " << where;
        EXPECT_GT(std::fabs(got.At(qortest::kStartFadeFrames + 11, 0)), 0.05) << "the count-in's first-beat click";
        EXPECT_GT(std::fabs(got.At(start - countInStart + 11, 0)), 0.05) << "the record start's first-beat click";
    }
    es = saved;
    FreeClickSamples();
}

TEST_F(MidiEditorRecordTest, ClosingTheEditorWhileItRecordsMergesWhatWasPlayedSoFar) {
    const int32_t rate = vip->pi_SampleRate;
    const struct Case {
        const char* name;
        uint32_t message;  // what closes the window
        WPARAM command;
        bool kept;
    } cases[] = {{"close box", pw::WM_CLOSE, 0, true}, {"Cancel", pw::WM_COMMAND, pw::IDCANCEL, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CMidiDialog* d = OpenByDoubleClick();
        ASSERT_NE(d, nullptr);
        ProjektInfo* m = object->ple_Source;
        if (MidiEditorGetOverdub() == 0) pw::SendMessage(d->Handle(), pw::WM_COMMAND, 39643, 0);
        if (MidiEditorGetPlayWhileRecording() != 0) pw::SendMessage(d->Handle(), pw::WM_COMMAND, 39646, 0);
        h.Pump();
        const std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(m->pi_MidiEvents),
                                          reinterpret_cast<uint8_t*>(m->pi_MidiEvents) + m->pi_MidiEventBytes);
        const std::vector<RecordedEvent> old = RecordedEventsOf(m);
        const int32_t start = object->ple_StartZeit + rate / 2;
        vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = start;
        const int unanswered = h.UnansweredModals();
        Command(33217);
        ASSERT_NE(Recording.load(), 0);
        h.Advance(200);
        Play(0x503E90);
        h.Advance(300);
        Play(0x303E80);
        h.Advance(100);
        pw::SendMessage(d->Handle(), k.message, k.command, 0);
        h.Pump();
        ASSERT_EQ(MidiEditorGetWindow(), nullptr);
        // Played after the close: not part of the object.
        Play(0x504090);
        h.Advance(100);
        Command(33217);
        ASSERT_EQ(Recording.load(), 0);
        EXPECT_EQ(h.UnansweredModals(), unanswered);
        if (k.kept) {
            const auto origin = static_cast<int32_t>(
                std::lround((start - object->ple_StartZeit + object->ple_SourceStart) * 1000.0 / rate));
            std::vector<RecordedEvent> want = old;
            for (const RecordedEvent& e : {RecordedEvent{origin + 200, 0x503E90}, RecordedEvent{origin + 500, 0x303E80}}) {
                auto at = std::find_if(want.begin(), want.end(), [&](const RecordedEvent& o) { return o.ms >= e.ms; });
                want.insert(at, e);
            }
            EXPECT_EQ(EventText(RecordedEventsOf(m)), EventText(want));
        } else {
            ASSERT_EQ(m->pi_MidiEventBytes, static_cast<int32_t>(before.size()));
            EXPECT_EQ(std::memcmp(m->pi_MidiEvents, before.data(), before.size()), 0);
        }
        // No take of its own, and the input is closed again.
        EXPECT_EQ(ObjectsOnTheTrack(), 1);
        EXPECT_EQ(GetMidiInDevice(0)->handle, nullptr);
    }
}

}  // namespace midieditorwindow_test

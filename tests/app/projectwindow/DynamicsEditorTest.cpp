// The dynamics effect's editor over an effect of its own, in the running program:
// the editor object the engine keeps, the opening contexts and their option boxes,
// the meters while stopped, the value entries' limits and the ".dyn" presets shared
// with the compressor dialog.
#include <gtest/gtest.h>

#include <string>

#include "AudioEffects/effects/DynamicsEffects.h"
#include "AudioEffects/EffectFactory.h"
#include "DSP/bridge/DSPA_AEC_Interface.h"
#include "ScreenshotSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "edit/destructive/OfflineProcessing.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "fxdialogs/FxPresets.h"
#include "fxdialogs/dynamics/CompressorDialog.h"
#include "fxdialogs/dynamics/DialogText.h"
#include "fxdialogs/dynamics/DynamicsEditor.h"
#include "fxdialogs/dynamics/DynamicsPresets.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Profile.h"
#include "platform/win/controls/Controls.h"

namespace pw = plat::win;

namespace {

// Runs the dynamics editor as a modal dialog over a directly created effect, drives its controls
// with window messages and compares the effect's parameters with what the dialog showed. Each test
// passes a lambda to the fixture's opening method, which queues it as the answer to the next modal
// dialog and then opens the editor, so the lambda runs while the dialog is up and has to close it
// with command 1 (OK) or 2 (Cancel). Values are gathered into strings inside the lambda and
// checked after the dialog has gone. The current project, the preset folder and the preset index
// are globals, so they are set before each test, and the first two are cleared after it.
struct DynamicsEditorFixture : StartedAppFixture {
    CQorOldDynamics* fx = nullptr;
    DSPA_Engine* engine = nullptr;
    ProjektInfo dummy{};
    void SetUp() override {
        // A fatal failure in the base method only returns from that method; the wrapper makes this
        // one stop too, before it touches an application that did not start.
        ASSERT_NO_FATAL_FAILURE(StartedAppFixture::SetUp());
        SetFxPresetProgramFolder(plat::os::ToWindowsPath(dir.Path()));
        // The chosen preset index is global, so without this reset the first opening could start
        // from an entry an earlier test selected.
        DynamicsPresetIndex = 0;
        fx = static_cast<CQorOldDynamics*>(CreateEffect(236, nullptr));
        ASSERT_NE(fx, nullptr);
        // The bridge has to exist before it is fetched below, because the engine pointer comes out
        // of it.
        ASSERT_TRUE(fx->EnsureBridge());
        engine = static_cast<DSPA_BridgeBase*>(fx->GetBridge())->GetEngine();
        ASSERT_NE(engine, nullptr);
        // The editor answers 2 at once without a current project, so a zeroed one stands in for
        // it. It belongs to the fixture, which is why TearDown takes the pointer away before the
        // object dies.
        GI->gi_CurrentProject = &dummy;
    }
    void TearDown() override {
        GI->gi_CurrentProject = nullptr;
        // TearDown also runs when SetUp has failed, so the effect may still be null here. It is
        // released before the base class shuts the application down.
        if (fx) fx->Release();
        SetFxPresetProgramFolder("");
        StartedAppFixture::TearDown();
    }
    // Opens the editor in `context`, runs `action` on the dialog; the entry's answer.
    int32_t Open(int32_t context, const std::function<void(pw::HWND)>& action) {
        // The answer is queued first because the opening call below returns only once the dialog
        // has closed. The captured action therefore outlives its use.
        h.AnswerModalWith([&](pw::HWND dlg) {
            h.Pump();
            action(dlg);
        });
        // Only the context differs between openings; the other request fields keep the same values
        // throughout these tests.
        EditorRequest r{context, -1, 0, nullptr, -1};
        return OpenDynamicsEditor(engine, &r);
    }
    // Setting the text alone does not commit a value. The focus-loss notification is sent by hand,
    // as the edit control would send it, so the dialog reads and limits the entry without the
    // focus really moving.
    void Type(pw::HWND dlg, int id, const std::string& text) {
        pw::SetDlgItemText(dlg, id, text.c_str());
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(id, pw::EN_KILLFOCUS),
                        reinterpret_cast<pw::LPARAM>(pw::GetDlgItem(dlg, id)));
    }
    // CB_SETCURSEL does not notify the parent window, so the selection change has to be sent
    // separately for the dialog to act on the new entry.
    void Choose(pw::HWND dlg, int id, int entry) {
        pw::SendMessage(pw::GetDlgItem(dlg, id), pw::CB_SETCURSEL, static_cast<pw::WPARAM>(entry), 0);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(id, pw::CBN_SELCHANGE),
                        reinterpret_cast<pw::LPARAM>(pw::GetDlgItem(dlg, id)));
    }
    static std::string Text(pw::HWND dlg, int id) { return pw::GetWindowString(pw::GetDlgItem(dlg, id)); }
    float P(int id) const { return fx->GetParameterValue(id); }
};

}  // namespace

TEST_F(DynamicsEditorFixture, TheEngineKeepsOneEditorAndTheContextDecidesTheOptions) {
    // Without a project nothing shows, and the editor object exists from then on.
    GI->gi_CurrentProject = nullptr;
    EditorRequest none{7, -1, 0, nullptr, -1};
    // No modal answer is queued for this call, since it has to return 2 without showing a dialog.
    // The editor object is created all the same, and its address is the reference for every later
    // opening.
    EXPECT_EQ(OpenDynamicsEditor(engine, &none), 2);
    DSPA_EditorObject* first = engine->Editor(kSlotDynamicsEditor);
    ASSERT_NE(first, nullptr);
    GI->gi_CurrentProject = &dummy;
    struct Case {
        int32_t context;
        const char* caption;
        // The first two flags are the expected visibility of controls 302 and 4144; the third
        // tells whether OK puts bit 0x20 into both global flag words.
        bool copyShown, extShown, stores;
    };
    const Case cases[] = {{2, "Compressor / Expander / Noise Gate / Limiter - Object Editor", false, false, false},
                          {1, "Compressor / Expander / Noise Gate / Limiter - destructive", true, true, true},
                          {7, "Compressor / Expander / Noise Gate / Limiter", true, true, true}};
    for (const Case& c : cases) {
        EngineSettings& s = GetEngineSettings();
        // Both words start at zero for each case, so a 0x20 found afterwards was set by this very
        // opening. The settings are held by reference, which lets the check below see the dialog's
        // write.
        s.UndoFunctionFlags = 0;
        DestructiveCrossfadeFlags = 0;
        std::string caption, extCaption;
        bool copy = false, ext = false;
        EXPECT_EQ(Open(c.context,
                       [&](pw::HWND dlg) {
                           caption = pw::GetWindowString(dlg);
                           copy = pw::IsWindowVisible(pw::GetDlgItem(dlg, 302));
                           ext = pw::IsWindowVisible(pw::GetDlgItem(dlg, 4144));
                           // The button is pressed only where it is visible. In the other context
                           // the second caption stays empty, and the check after the dialog relies
                           // on that.
                           if (ext) {
                               // "Ext. Options..." opens the destructive-processing options.
                               h.AnswerModalWith([&](pw::HWND options) {
                                   extCaption = pw::GetWindowString(options);
                                   pw::SendMessage(options, pw::WM_COMMAND, 2, 0);
                               });
                               pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(4144, pw::BN_CLICKED), 0);
                           }
                           // The boxes are ticked in every context, even where 302 is hidden, so
                           // context 2 shows that a ticked box stores nothing there.
                           // CheckDlgButton sends no click, hence the dialog has to read the state
                           // itself by the time OK is handled.
                           pw::CheckDlgButton(dlg, 302, 1);
                           pw::CheckDlgButton(dlg, 4054, 1);
                           pw::SendMessage(dlg, pw::WM_COMMAND, 1, 0);
                       }),
                  1)
            << c.context;
        EXPECT_EQ(engine->Editor(kSlotDynamicsEditor), first) << c.context;
        EXPECT_EQ(caption, c.caption);
        EXPECT_EQ(copy, c.copyShown) << c.context;
        EXPECT_EQ(ext, c.extShown) << c.context;
        EXPECT_EQ(!extCaption.empty(), c.extShown) << c.context << " " << extCaption;
        EXPECT_EQ(static_cast<uint32_t>(s.UndoFunctionFlags), c.stores ? 0x20u : 0u) << c.context;
        EXPECT_EQ(DestructiveCrossfadeFlags, c.stores ? 0x20u : 0u) << c.context;
    }
    // Cancel keeps every change made in the dialog.
    EXPECT_EQ(Open(7,
                   [&](pw::HWND dlg) {
                       Type(dlg, 271, "-33");
                       pw::SendMessage(dlg, pw::WM_COMMAND, 2, 0);
                   }),
              2);
    EXPECT_FLOAT_EQ(P(0), -33.0f);
}

// Out-of-range values are typed one after the other, and each result is read back from the
// parameter, from the entry's text or from both.
TEST_F(DynamicsEditorFixture, ValueEntriesAndModesKeepTheirLimits) {
    std::string limiter, gain, prevLen, ratio, edits, lookAhead;
    Open(7, [&](pw::HWND dlg) {
        Choose(dlg, 935, 4);  // "Limiter 100": the ratio comes down to 10
        // Parameter 6 is the mode and parameter 1 the ratio: list entry 4 gives mode 5 with ratio
        // 10, hence "5 10". The list position and the mode number are different things.
        limiter = std::to_string(static_cast<int>(P(6))) + " " + std::to_string(static_cast<int>(P(1)));
        Choose(dlg, 935, 1);
        Type(dlg, 289, "25");
        gain = std::to_string(static_cast<int>(P(7)));
        // The cast cuts towards zero, so "-20" fits any result above -21. The following entry of
        // -20.5 is therefore read as text, which shows that the half decibel is kept and not
        // pulled up to -20.
        Type(dlg, 289, "-25");
        gain += " " + std::to_string(static_cast<int>(P(7)));
        Type(dlg, 289, "-20.5");
        gain += " " + Text(dlg, 289);
        Type(dlg, 274, "-3");  // a negative ratio would turn the signal over
        ratio = std::to_string(P(1));
        // 20000 is cut to 12000, and both places are read to prove that the entry is rewritten
        // along with the parameter.
        Type(dlg, 4031, "20000");
        prevLen = Text(dlg, 4031) + " " + std::to_string(static_cast<int>(P(30)));
        // Changing the tick sends no message, so the click is sent after it. The sense is
        // inverted: with the box cleared, parameter 16 becomes 1 and entry 4031 is disabled.
        pw::CheckDlgButton(dlg, 304, 0);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(304, pw::BN_CLICKED), 0);
        lookAhead = std::to_string(static_cast<int>(P(16))) + (pw::IsWindowEnabled(pw::GetDlgItem(dlg, 4031)) ? " on" : " off");
        Type(dlg, 283, "0");
        Type(dlg, 286, "99999");
        // The limited values come back with one decimal: 0 is raised to "0.1" and 99999 is lowered
        // to "10000.0".
        edits = Text(dlg, 283) + " " + Text(dlg, 286);
        pw::SendMessage(dlg, pw::WM_COMMAND, 1, 0);
    });
    EXPECT_EQ(limiter, "5 10");
    EXPECT_EQ(gain, "20 -20 -20.5");
    EXPECT_EQ(ratio, std::to_string(1.0f));
    EXPECT_EQ(prevLen, "12000 12000");
    EXPECT_EQ(lookAhead, "1 off");
    EXPECT_EQ(edits, "0.1 10000.0");
}

// Three openings share one folder: an empty one, one that loads and saves, and one that deletes.
// The list is filled when the dialog opens, so files are written between openings wherever they
// need to be listed.
TEST_F(DynamicsEditorFixture, PresetFilesAreSharedWithTheCompressorDialog) {
    const std::string folder = dir.File("fx-preset");
    plat::os::CreateFolderWin(plat::os::ToWindowsPath(folder));
    // No file in the folder: the opening entry is selected and nothing is written.
    fx->SetParameterValue(0, -7.0f, false, false);
    std::string selected;
    Open(7, [&](pw::HWND dlg) {
        pw::HWND list = pw::GetDlgItem(dlg, 504);
        // The list count is followed by the selected index, so "1 0" means a single entry, and
        // that one selected.
        selected = std::to_string(pw::SendMessage(list, pw::CB_GETCOUNT, 0, 0)) + " " +
                   std::to_string(pw::SendMessage(list, pw::CB_GETCURSEL, 0, 0));
        pw::SendMessage(dlg, pw::WM_COMMAND, 1, 0);
    });
    EXPECT_EQ(selected, "1 0");
    EXPECT_FLOAT_EQ(P(0), -7.0f);
    // A file of the compressor dialog (no "Version"), mode 6, and an unknown mode with junk.
    auto write = [&](const char* name, const std::vector<std::pair<const char*, const char*>>& keys) {
        for (auto [k, v] : keys) plat::os::WritePrivateProfileString("Dynamics", k, v, folder + "/" + name);
    };
    // This file has neither "Version" nor "PrevLen", so what the editor does with the missing
    // values shows up in parameters 16 and 30.
    write("a.dyn", {{"Type", "3"}, {"Threshold", "-8.5"}, {"Ratio", "4"}, {"Attack", "1"}, {"Release", "50"},
                    {"Gate", "-70"}, {"Gain", "2"}});
    write("b.dyn", {{"Type", "6"}});
    // Each key tests one fallback: the unknown type ends as mode 6, the unreadable threshold as 0,
    // the ratio of -2 as 1 and the length of -5 as 0.
    write("c.dyn", {{"Version", "8000"}, {"Type", "99"}, {"Threshold", "junk"}, {"PrevLen", "-5"}, {"Ratio", "-2"}});
    // These two values differ from what the first file must produce. Loading it has to bring them
    // to 0 and 12000, so a load that left absent keys alone would be noticed.
    fx->SetParameterValue(16, 1.0f, false, false);
    fx->SetParameterValue(30, 500.0f, false, false);
    std::string a, b, c;
    Open(7, [&](pw::HWND dlg) {
        Choose(dlg, 504, 1);
        // The order is mode, threshold, ratio, gate, parameters 16 and 30, then the selected mode
        // entry. The file's type 3 is shown as list entry 5.
        a = std::to_string(static_cast<int>(P(6))) + " " + std::to_string(P(0)) + " " + std::to_string(P(1)) + " " +
            std::to_string(static_cast<int>(P(2))) + " " + std::to_string(static_cast<int>(P(16))) + " " +
            std::to_string(static_cast<int>(P(30))) + " " +
            std::to_string(pw::SendMessage(pw::GetDlgItem(dlg, 935), pw::CB_GETCURSEL, 0, 0));
        Choose(dlg, 504, 2);
        // Mode 6 has no entry in the mode list, so the selection is -1 although the parameter
        // holds the mode.
        b = std::to_string(static_cast<int>(P(6))) + " " +
            std::to_string(pw::SendMessage(pw::GetDlgItem(dlg, 935), pw::CB_GETCURSEL, 0, 0));
        Choose(dlg, 504, 3);
        c = std::to_string(static_cast<int>(P(6))) + " " + std::to_string(P(0)) + " " + std::to_string(P(1)) + " " +
            std::to_string(static_cast<int>(P(30)));
        // Back to "a", saved under a new name: the compressor dialog reads it alike.
        Choose(dlg, 504, 1);
        // The file name is queued before the save button is pressed, because the file dialog opens
        // inside that click.
        h.AnswerFileDialog(plat::os::ToWindowsPath(folder + "/saved.dyn"));
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(191, pw::BN_CLICKED), 0);
        pw::SendMessage(dlg, pw::WM_COMMAND, 1, 0);
    });
    EXPECT_EQ(a, "3 " + std::to_string(-8.5f) + " " + std::to_string(4.0f) + " -70 0 12000 5");
    EXPECT_EQ(b, "6 -1");
    EXPECT_EQ(c, "6 " + std::to_string(0.0f) + " " + std::to_string(1.0f) + " 0");
    EXPECT_EQ(plat::os::GetPrivateProfileInt("Dynamics", "Version", 0, folder + "/saved.dyn"), 8000);
    DynamicsPreviewSettings s;
    // Reading the saved file through the compressor dialog's own reader checks the shared format,
    // not just the editor's ability to read back what it wrote.
    ReadDynamicsPreset(folder + "/saved.dyn", &s);
    EXPECT_EQ(s.mode, 3);
    EXPECT_FLOAT_EQ(s.threshold, -8.5f);
    EXPECT_FLOAT_EQ(s.ratio, 4.0f);
    EXPECT_EQ(s.gate, -70);

    // Delete answered with Cancel keeps the file and applies the chosen entry again;
    // with OK the file goes and the entry before it ("a") is chosen and applied.
    std::string kept, gone, loaded, emptied;
    Open(7, [&](pw::HWND dlg) {
        Choose(dlg, 504, 2);  // "b": mode 6
        // The mode is changed behind the dialog's back. If the cancelled delete did not apply the
        // preset again, the result would begin with 1 instead of 6.
        fx->SetParameterValue(6, 1.0f, false, false);
        h.AnswerModal(pw::IDCANCEL);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(194, pw::BN_CLICKED), 0);
        pw::HWND list = pw::GetDlgItem(dlg, 504);
        kept = std::to_string(static_cast<int>(P(6))) + " " + std::to_string(pw::SendMessage(list, pw::CB_GETCURSEL, 0, 0));
        h.AnswerModal(pw::IDOK);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(194, pw::BN_CLICKED), 0);
        gone = std::to_string(static_cast<int>(P(6))) + " " + std::to_string(pw::SendMessage(list, pw::CB_GETCURSEL, 0, 0)) +
               " " + dyndlg::ComboText(list, static_cast<int>(pw::SendMessage(list, pw::CB_GETCURSEL, 0, 0)));
        // Loading a file of the preset folder selects its entry when the list has
        // one and adds none: a file written after the list was filled stays unlisted.
        Choose(dlg, 504, 0);
        // Both loads below are compared with this one count, so two zeros mean that neither of
        // them added an entry.
        const auto before = pw::SendMessage(list, pw::CB_GETCOUNT, 0, 0);
        write("late.dyn", {{"Version", "8000"}, {"Type", "1"}, {"PrevLen", "700"}});
        h.AnswerFileDialog(plat::os::ToWindowsPath(folder + "/late.dyn"));
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(190, pw::BN_CLICKED), 0);
        loaded = std::to_string(pw::SendMessage(list, pw::CB_GETCOUNT, 0, 0) - before) + " " +
                 std::to_string(static_cast<int>(P(30))) + " ";
        // This file was there when the list was filled, so its entry gets selected. Its length of
        // -5 ends as 0, which also sets it apart from the 700 loaded just before.
        h.AnswerFileDialog(plat::os::ToWindowsPath(folder + "/c.dyn"));
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(190, pw::BN_CLICKED), 0);
        loaded += std::to_string(pw::SendMessage(list, pw::CB_GETCOUNT, 0, 0) - before) + " " +
                 dyndlg::ComboText(list, static_cast<int>(pw::SendMessage(list, pw::CB_GETCURSEL, 0, 0))) + " " +
                 std::to_string(static_cast<int>(P(30)));
        // The last entry of a list deleted: the empty list turns Delete off.
        pw::SendMessage(list, pw::CB_RESETCONTENT, 0, 0);
        // The entry's text matters: deleting it has to remove "a.dyn" from the folder, as checked
        // after the dialog.
        pw::SendMessage(list, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>("a"));
        pw::SendMessage(list, pw::CB_SETCURSEL, 0, 0);
        // The button is switched on first, so that finding it off afterwards is the work of the
        // delete.
        pw::EnableWindow(pw::GetDlgItem(dlg, 194), true);
        h.AnswerModal(pw::IDOK);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(194, pw::BN_CLICKED), 0);
        emptied = std::to_string(pw::SendMessage(list, pw::CB_GETCOUNT, 0, 0)) + " " +
                  (pw::IsWindowEnabled(pw::GetDlgItem(dlg, 194)) ? "on" : "off");
        pw::SendMessage(dlg, pw::WM_COMMAND, 1, 0);
    });
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(emptied, "0 off");
    EXPECT_FALSE(plat::os::FileExistsWin(plat::os::ToWindowsPath(folder + "/a.dyn")));
    EXPECT_EQ(kept, "6 2");
    EXPECT_FALSE(plat::os::FileExistsWin(plat::os::ToWindowsPath(folder + "/b.dyn")));
    EXPECT_EQ(gone, "3 1 a");
    EXPECT_EQ(loaded, "0 700 0 c 0");
}

TEST_F(DynamicsEditorFixture, TheEditorIsDrawn) {
    Open(7, [&](pw::HWND dlg) {
        Choose(dlg, 935, 1);
        // Time is moved on and the messages are handled before the picture is taken, so that work
        // waiting on either is done by then.
        h.Advance(100);
        h.Pump();
        qortest::Screenshot(h, dlg, "dynamics-169-dynamics-editor", qortest::ShotCheck::Drawn);
        pw::SendMessage(dlg, pw::WM_COMMAND, 2, 0);
    });
}

// The editor tells where its graph and level bars are: the graph from the placement
// of control 508 (three pixels higher at the top), the input and output bars at the
// meters' left edge - 1 and + 35, the reduction bar at its control's left edge - 5,
// each at its control's bottom.
TEST_F(DynamicsEditorFixture, TheGraphAndMetersArePlacedFromTheirControls) {
    // The record is global and outlives the dialog. Clearing it keeps positions from an earlier
    // opening from passing as this one's.
    DynamicsEffectDisplay = DynamicsEffectDisplayRecord{};
    pw::RECT g{}, m{}, red{}, big{}, presets{}, bottom{};
    Open(7, [&](pw::HWND dlg) {
        // GetWindowRect answers in screen coordinates while the record is relative to the dialog,
        // so both corners are converted before they are compared.
        auto placed = [&](int id) {
            pw::RECT r{};
            pw::GetWindowRect(pw::GetDlgItem(dlg, id), &r);
            pw::POINT tl{r.left, r.top}, br{r.right, r.bottom};
            pw::ScreenToClient(dlg, &tl), pw::ScreenToClient(dlg, &br);
            return pw::RECT{tl.x, tl.y, br.x, br.y};
        };
        // The rectangles have to be taken while the dialog is open, since its controls are gone
        // after the Cancel below.
        g = placed(508), m = placed(2417), red = placed(1037);
        big = placed(844), presets = placed(850), bottom = placed(873);
        pw::SendMessage(dlg, pw::WM_COMMAND, 2, 0);
    });
    // The big frame fitted from the preset bar's bottom to the bottom bar's top, from
    // the bottom bar's left edge to the preset bar's right edge.
    EXPECT_EQ(big.left, bottom.left);
    EXPECT_EQ(big.top, presets.bottom);
    EXPECT_EQ(big.right, presets.right);
    EXPECT_EQ(big.bottom, bottom.top);
    EXPECT_GT(big.bottom - big.top, 300) << "the frame still holds the graph and faders";
    EXPECT_LE(big.top, g.top);
    EXPECT_GE(big.bottom, g.bottom);
    const DynamicsEffectDisplayRecord& d = DynamicsEffectDisplay;
    // A control that was not found would give an empty rectangle, and comparing against that would
    // prove little, so the test stops here.
    ASSERT_GT(g.right, g.left);
    EXPECT_EQ(d.left, g.left);
    EXPECT_EQ(d.top, g.top - 3);
    EXPECT_EQ(d.right, g.right);
    EXPECT_EQ(d.bottom, g.bottom);
    ASSERT_GT(m.right, m.left);
    // With the meters' left edge at 400, for example, the input bar stands at 399 and the output
    // bar at 435, 36 pixels apart.
    EXPECT_EQ(d.inputBar.x, m.left - 1);
    EXPECT_EQ(d.outputBar.x, m.left + 35);
    EXPECT_EQ(d.inputBar.y, m.bottom);
    EXPECT_EQ(d.outputBar.y, m.bottom);
    EXPECT_EQ(d.inputBar.height, 200);
    EXPECT_EQ(d.reductionBar.x, red.left - 5);
    EXPECT_EQ(d.reductionBar.y, red.bottom);
    EXPECT_EQ(d.reductionBar.height, 150);
    EXPECT_EQ(d.reductionBar.width, 10);
}

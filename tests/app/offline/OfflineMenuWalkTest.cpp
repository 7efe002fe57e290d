// Every entry of the project window's Offline Effects and Tools menus, sent as the
// user's menu choice sends it on a project it applies to: the dialog that opens
// (by its template) is the one the program's design names for the entry.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/SongVipFixture.h"
#include "app/offline/TimeStretchPatcher.h"
#include "audio/play/PlayControl.h"
#include "engine/base/Progress.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/frame/Menu.h"

using namespace plat::win;

namespace {

constexpr int kWalkNoDialog = 0;   // the entry works without a dialog
// Not compared: MIDI Bouncing (no MIDI objects here), the patcher (a window of its
// own, not a modal dialog), Pelvarin (refused for mono material).
constexpr int kWalkNotNamed = -1;

struct OfflineMenuWalkEntry {
    unsigned id;
    const char* text;
    char project;  // 'W' a stereo wave project, 'V' the virtual project with a selected object
    int dialog;    // the template id expected
};

struct OfflineMenuWalk : StartedAppFixture {
    // The window of the project of the given kind (1 wave, 2 virtual), made active.
    // A command may give a wave project back as a new record of the same file, so
    // the window is looked up each time.
    void Activate(int32_t kind) {
        HWND found = nullptr;
        for (HWND w : MdiChildren(GetMainFrameClient()))
            if (auto* p = reinterpret_cast<ProjektInfo*>(GetProp(w, "QorProject")); p && p->pi_Kind == kind) found = w;
        ASSERT_NE(found, nullptr) << kind;
        SendMessage(GetMainFrameClient(), WM_MDIACTIVATE, reinterpret_cast<WPARAM>(found), 0);
        h.Pump();
    }
    // Sends the command; the first modal window it opens is recorded and cancelled.
    // Returns its template id (0 when none opened) and its caption.
    int Walk(unsigned id, std::string* caption) {
        int found = 0;
        bool opened = false;
        h.AnswerModalWith([&](HWND dlg) {
            opened = true;
            found = Harness::DialogTemplateId(dlg);
            *caption = GetWindowString(dlg);
            h.Key(VK_ESCAPE);
            if (IsWindow(dlg)) SendMessage(dlg, WM_COMMAND, IDCANCEL, 0);
            if (IsWindow(dlg)) SendMessage(dlg, WM_CLOSE, 0, 0);
        });
        const size_t before = h.Modals().size();
        Command(id);
        if (h.Modals().size() > before) *caption += " | " + h.Modals()[before].text.substr(0, 120);
        const bool any = opened;
        // An answer no window took is used up here, so it cannot answer the next entry.
        if (!any) {
            ShowMessage("walk", 0);
            caption->clear();
        }
        return any ? found : 0;
    }
};

TEST_F(OfflineMenuWalk, EveryEntryOpensItsDialog) {
    qortest::Sox("-D -r 44100 -b 16 -c 2 -n " + qortest::Quote(dir.File("w.wav")) + " synth 1 sine 440 sine 661 vol 0.5");
    const std::string vip = qortest::BuildSongVip(dir, "0.4");
    ProjektInfo* song = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(vip), false, qortest::OpenWindow::Newest);
    ASSERT_NE(song, nullptr);
    HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&song->pi_TrackList)->si_ObjectList)->ple_Flags |= PLE_SELECTED;
    ASSERT_NE(qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(dir.File("w.wav")), false, qortest::OpenWindow::Newest),
              nullptr);
    const OfflineMenuWalkEntry entries[] = {
        // Offline Effects
        {32873, "Normalize ...", 'W', 2161},
        {33266, "Normalize (Quick access)", 'W', kWalkNoDialog},
        {32998, "Parametric Equalizer...", 'W', 153},
        {32999, "Graphic Equalizer...", 'W', 1538},
        {33053, "Dynamics...", 'W', 169},
        {33982, "Advanced Dynamics...", 'W', 568},
        {33867, "Distortion...", 'W', 2154},
        {39706, "Ampsimulation...", 'W', 2192},
        {32919, "Echo / Delay / Reverb", 'W', 111},
        {33276, "Convolution...", 'W', 1558},
        {33277, "Room Simulator...", 'W', 2187},
        {32918, "Resample / Time Stretching...", 'W', 2213},
        {33310, "Change Sample Rate...", 'W', 1563},
        {226, "FFT Filter / Analyzer...", 'W', 226},
        {33309, "Noise Reduction...", 'W', 200},
        {33322, "Dehissing...", 'W', 1564},
        {33323, "Stereo Enhancer...", 'W', 1565},
        {33992, "Vocoder...", 'W', 2195},
        {33260, "Declipping...", 'W', 1561},
        {33197, "Remove DC Offset...", 'W', 700},
        {33257, "Switch Channels", 'W', kWalkNoDialog},
        {33368, "DirectX / VST Plugins...", 'W', 280},
        {33365, "Multi Band Dynamics", 'W', 1694},
        {32871, "Reverse", 'W', kWalkNoDialog},
        {32872, "Fade In/Out...", 'W', 115},
        {32870, "Invert Phase: Both channels", 'W', kWalkNoDialog},
        {33264, "Invert Phase: Left channel", 'W', kWalkNoDialog},
        {33265, "Invert Phase: Right channel", 'W', kWalkNoDialog},
        {32867, "Set Zero", 'W', kWalkNoDialog},
        {32951, "Sampledata * 2", 'W', kWalkNoDialog},
        {32952, "Sampledata / 2", 'W', kWalkNoDialog},
        // Tools
        {32960, "Track Bouncing (internal Mixdown)...", 'V', 129},
        {35729, "MIDI Bouncing", 'V', kWalkNotNamed},
        {33017, "Remove unused Samples", 'W', 2199},
        {39758, "Delete Freeze Data", 'V', kWalkNoDialog},
        {39789, "Collect project files...", 'V', 720},
        {33195, "Start External Program...", 'W', 202},
        {33279, "Waveform Generator...", 'W', 240},
        {33636, "SMPTE Generator...", 'W', 364},
        {33993, "Timestretch / Pitchshift Patcher...", 'W', kWalkNotNamed},
        {39871, "Pelvarin...", 'V', kWalkNotNamed},
        {33000, "Text Comments...", 'V', 1569},
        {33927, "Project Options...", 'V', 2174},
        {33928, "Project Status...", 'V', 2177},
        {33870, "Mixer Setup...", 'V', 2143},
        {32972, "Media Link...", 'V', 135},
        {33890, "Destructive Wave Edit Mode", 'W', kWalkNoDialog},
    };
    for (const OfflineMenuWalkEntry& e : entries) {
        SCOPED_TRACE(e.text);
        Activate(e.project == 'W' ? 1 : 2);
        std::string caption;
        const int got = Walk(e.id, &caption);
        if (e.dialog != kWalkNotNamed) EXPECT_EQ(got, e.dialog) << caption;
    }
}

// The Tools menu shows the patcher's older entry "TS-Patcher..." beside the patcher,
// greyed; sent all the same, it ends without a dialog and leaves the project as it was.
TEST_F(OfflineMenuWalk, TheOlderPatcherEntryIsShownGreyedAndDoesNothing) {
    qortest::Sox("-D -r 44100 -b 16 -c 2 -n " + qortest::Quote(dir.File("w.wav")) + " synth 1 sine 440 vol 0.5");
    ProjektInfo* pi = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(dir.File("w.wav")), false,
                                                qortest::OpenWindow::Newest);
    ASSERT_NE(pi, nullptr);
    Activate(1);
    HMENU menu = GetMenu(GetMainFrame()->Handle());
    // The state of an entry after its pop-up opened (the update handlers ran).
    auto state = [&](UINT id, std::string* text) {
        HMENU owner = nullptr;
        int pos = 0;
        if (!FindMenuCommand(menu, id, &owner, &pos)) return 0xFFFFFFFFu;
        SendMessage(GetMainFrame()->Handle(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(owner), 0);
        *text = GetMenuString(owner, id, MF_BYCOMMAND);
        return static_cast<unsigned>(GetMenuState(owner, id, MF_BYCOMMAND));
    };
    std::string older, patcher;
    const unsigned olderState = state(33985, &older), patcherState = state(33993, &patcher);
    ASSERT_NE(olderState, 0xFFFFFFFFu);
    EXPECT_EQ(older, "TS-Patcher...");
    EXPECT_TRUE(olderState & MF_GRAYED);
    EXPECT_EQ(patcherState & MF_GRAYED, 0u) << patcher;
    const int32_t changes = pi->pi_ChangeCount, length = pi->pi_Length;
    const size_t modals = h.Modals().size();
    GetMainFrame()->OnCmdMsg(33985, CN_COMMAND, nullptr);
    h.Pump();
    EXPECT_EQ(h.Modals().size(), modals);
    EXPECT_EQ(pi->pi_ChangeCount, changes);
    EXPECT_EQ(pi->pi_Length, length);
}

// "Ext. Options..." (4144) of each offline dialog that shows it opens the options
// of destructive effects (template 707) over the dialog.
TEST_F(OfflineMenuWalk, ExtOptionsOfTheOfflineDialogsOpenTheDestructiveEffectOptions) {
    qortest::Sox("-D -r 44100 -b 16 -c 2 -n " + qortest::Quote(dir.File("w.wav")) + " synth 1 sine 440 sine 661 vol 0.5");
    ASSERT_NE(qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(dir.File("w.wav")), false, qortest::OpenWindow::Newest),
              nullptr);
    for (const unsigned id : {32998u, 33867u, 33260u, 32919u, 33982u, 33322u, 33309u}) {
        SCOPED_TRACE(id);
        Activate(1);
        int inner = 0;
        bool shown = false;
        h.AnswerModalWith([&](HWND dlg) {
            HWND button = GetDlgItem(dlg, 4144);
            shown = button && IsWindowVisible(button) && IsWindowEnabled(button);
            h.AnswerModalWith([&](HWND options) {
                inner = Harness::DialogTemplateId(options);
                SendMessage(options, WM_COMMAND, IDCANCEL, 0);
            });
            if (shown) SendMessage(dlg, WM_COMMAND, MAKEWPARAM(4144, BN_CLICKED), reinterpret_cast<LPARAM>(button));
            else ShowMessage("not shown", 0);  // uses the inner answer up
            if (IsWindow(dlg)) SendMessage(dlg, WM_COMMAND, IDCANCEL, 0);
            if (IsWindow(dlg)) SendMessage(dlg, WM_CLOSE, 0, 0);
        });
        Command(id);
        EXPECT_TRUE(shown);
        EXPECT_EQ(inner, 707);
    }
}

// The Help button of each dialog these entries open shows the program's help over
// the dialog, once, and the dialog stays open.
TEST_F(OfflineMenuWalk, EveryDialogsHelpButtonShowsTheHelp) {
    qortest::Sox("-D -r 44100 -b 16 -c 2 -n " + qortest::Quote(dir.File("w.wav")) + " synth 1 sine 440 sine 661 vol 0.5");
    const std::string vip = qortest::BuildSongVip(dir, "0.4");
    ProjektInfo* song = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(vip), false, qortest::OpenWindow::Newest);
    ASSERT_NE(song, nullptr);
    HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&song->pi_TrackList)->si_ObjectList)->ple_Flags |= PLE_SELECTED;
    ASSERT_NE(qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(dir.File("w.wav")), false, qortest::OpenWindow::Newest),
              nullptr);
    const struct {
        unsigned id;
        char project;
        int dialog;
    } entries[] = {
        {33310, 'W', 1563}, {32873, 'W', 2161}, {33197, 'W', 700},  {32998, 'W', 153},  {32999, 'W', 1538},
        {33053, 'W', 169},  {33982, 'W', 568},  {33867, 'W', 2154}, {39706, 'W', 2192}, {33276, 'W', 1558},
        {33277, 'W', 2187}, {32918, 'W', 2213}, {226, 'W', 226},    {33309, 'W', 200},  {33322, 'W', 1564},
        {33992, 'W', 2195}, {33260, 'W', 1561}, {33368, 'W', 280},  {33195, 'W', 202},  {33279, 'W', 240},
        {33636, 'W', 364},  {33000, 'V', 1569}, {33927, 'V', 2174}, {33928, 'V', 2177}, {33870, 'V', 2143},
        {32972, 'V', 135}, {1559, 'W', 1559},
    };
    for (const auto& e : entries) {
        SCOPED_TRACE(e.id);
        Activate(e.project == 'W' ? 1 : 2);
        int opened = 0;
        bool stays = false;
        std::string shown;
        size_t boxes = 0;
        h.AnswerModalWith([&](HWND dlg) {
            opened = Harness::DialogTemplateId(dlg);
            HWND help = GetDlgItem(dlg, IDHELP);
            if (!help) help = GetDlgItem(dlg, ID_HELP);
            h.AnswerModalWith([&](HWND box) {
                shown = GetWindowString(box);
                SendMessage(box, WM_COMMAND, IDOK, 0);
            });
            const size_t before = h.Modals().size();
            if (help) {
                // Clicked with the pointer, as a person does (skinned buttons answer
                // the pointer only).
                h.Advance(600);
                h.Click(h.Centre(help));
                h.Pump();
            }
            boxes = h.Modals().size() - before;
            if (shown.empty()) ShowMessage("no help", 0);  // uses the inner answer up
            stays = IsWindow(dlg) && IsWindowVisible(dlg);
            h.Key(VK_ESCAPE);
            if (IsWindow(dlg)) SendMessage(dlg, WM_COMMAND, IDCANCEL, 0);
            if (IsWindow(dlg)) SendMessage(dlg, WM_CLOSE, 0, 0);
        });
        const int unanswered = h.UnansweredModals();
        Command(e.id);
        EXPECT_EQ(opened, e.dialog);
        EXPECT_EQ(shown, "Qorvane Help");
        EXPECT_EQ(boxes, 1u);
        EXPECT_TRUE(stays);
        EXPECT_EQ(h.UnansweredModals(), unanswered);
    }
}

// While the dialog of Remove DC Offset, Declipping or the plug-in editor is open, the
// Synchronization command (which must not run during a modal operation) opens
// nothing; once the dialog is closed it opens its dialog again.
TEST_F(OfflineMenuWalk, TheSyncCommandWaitsWhileTheseDialogsAreOpen) {
    qortest::Sox("-D -r 44100 -b 16 -c 2 -n " + qortest::Quote(dir.File("w.wav")) + " synth 1 sine 440 sine 661 vol 0.5");
    ASSERT_NE(qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(dir.File("w.wav")), false, qortest::OpenWindow::Newest),
              nullptr);
    const auto syncOpens = [&] {
        std::string caption;
        h.AnswerModalWith([&](HWND sync) {
            caption = GetWindowString(sync);
            SendMessage(sync, WM_COMMAND, IDCANCEL, 0);
        });
        Command(33007);
        if (caption.empty()) ShowMessage("no sync dialog", 0);  // uses the answer up
        return caption.rfind("Synchronization", 0) == 0;
    };
    for (const unsigned id : {33197u, 33260u, 33368u}) {
        SCOPED_TRACE(id);
        Activate(1);
        bool inside = true;
        h.AnswerModalWith([&](HWND dlg) {
            inside = syncOpens();
            SendMessage(dlg, WM_COMMAND, IDCANCEL, 0);
            if (IsWindow(dlg)) SendMessage(dlg, WM_CLOSE, 0, 0);
        });
        Command(id);
        EXPECT_FALSE(inside);
        Activate(1);
        EXPECT_TRUE(syncOpens());
    }
}

// The patcher entry stops playback as every offline effect does, and the flag the
// transport reads while an effect is applied is down again once the window is open.
TEST_F(OfflineMenuWalk, ThePatcherEntryStopsPlayback) {
    qortest::Sox("-D -r 44100 -b 16 -c 2 -n " + qortest::Quote(dir.File("w.wav")) + " synth 5 sine 440 vol 0.5");
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(dir.File("w.wav")), false,
                                               qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    Activate(1);
    ASSERT_GE(MySpace(w, 0), 0);
    ASSERT_TRUE(PlaybackActive);
    Command(33993);
    HWND patcher = GetPatcherWindow();
    EXPECT_NE(patcher, nullptr);
    EXPECT_FALSE(PlaybackActive);
    EXPECT_EQ(OfflineEffectActive, 0);
    if (patcher) SendMessage(patcher, WM_COMMAND, IDCANCEL, 0);
    h.Pump();
}

}  // namespace

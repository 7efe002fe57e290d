// The dialogs of the Offline Effects, Object and Range menus of a project window, and
// of the menus shown with no project open, each opened by its menu command as the
// user's choice sends it: the dialog paints every control it shows (no frame or
// panel paints over a control), takes a click on one of its controls, and closes
// with Escape.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/SongVipFixture.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/projects/Projekt.h"
#include "platform/gfx/Surface.h"
#include "platform/os/files/Path.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/frame/Frame.h"

using namespace plat::win;

namespace {

struct MenuDialogEntry {
    unsigned id;
    const char* text;
    char project;  // 'W' the stereo wave project, 'V' the virtual project with a selected object
};

std::string DrawnClassOf(HWND w) {
    char name[64] = {};
    GetClassName(w, name, sizeof name);
    return name;
}

uint32_t DrawnStyleOf(HWND w) { return static_cast<uint32_t>(GetWindowLongPtr(w, GWL_STYLE)); }

bool DrawnIsCheckBox(HWND w) {
    const uint32_t kind = DrawnStyleOf(w) & 0xF;
    return DrawnClassOf(w) == "Button" && (kind == BS_AUTOCHECKBOX || kind == BS_CHECKBOX || kind == BS_AUTO3STATE);
}

// The controls whose face always shows something: buttons other than group boxes,
// faders and the visible combo boxes, of a size that holds a face.
bool DrawnShowsAFace(HWND w) {
    const std::string cls = DrawnClassOf(w);
    RECT r{};
    GetClientRect(w, &r);
    if (r.right - r.left < 8 || r.bottom - r.top < 8) return false;
    if (cls == "Button") return (DrawnStyleOf(w) & 0xF) != BS_GROUPBOX;
    return cls == "msctls_trackbar32" || cls == "ComboBox";
}

HWND FirstShown(HWND dlg, const char* cls) {
    for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (IsWindowVisible(c) && IsWindowEnabled(c) && DrawnClassOf(c) == cls) return c;
    return nullptr;
}

// The first shown push button that neither confirms nor cancels, else the first one.
HWND FirstPushButton(HWND dlg) {
    HWND any = nullptr;
    for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        const uint32_t kind = DrawnStyleOf(c) & 0xF;
        if (!IsWindowVisible(c) || !IsWindowEnabled(c) || DrawnClassOf(c) != "Button" ||
            (kind != BS_PUSHBUTTON && kind != BS_DEFPUSHBUTTON))
            continue;
        if (GetDlgCtrlID(c) != IDOK && GetDlgCtrlID(c) != IDCANCEL) return c;
        if (!any) any = c;
    }
    return any;
}

struct MenuDialogsDrawn : StartedAppFixture {
    // The window of the project of the given kind (1 wave, 2 virtual), made active.
    void Activate(int32_t kind) {
        HWND found = nullptr;
        for (HWND w : MdiChildren(GetMainFrameClient()))
            if (auto* p = reinterpret_cast<ProjektInfo*>(GetProp(w, "QorProject")); p && p->pi_Kind == kind) found = w;
        ASSERT_NE(found, nullptr) << kind;
        SendMessage(GetMainFrameClient(), WM_MDIACTIVATE, reinterpret_cast<WPARAM>(found), 0);
        h.Pump();
    }

    // Sends the command and checks the modal dialog it opens; what fails is written
    // to `faults`, one line for each fault.
    void Check(unsigned id, const char* text, std::ostringstream& faults) {
        bool opened = false;
        std::vector<std::string> found;
        h.AnswerModalWith([&](HWND dlg) {
            opened = true;
            h.Paint();
            // Every shown control paints its face into the dialog.
            HWND clickable = nullptr;
            for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
                if (!IsWindowVisible(c)) continue;
                // (A push-like one may be a page bar's button, which a click on its own
                // page leaves down.)
                if (!clickable && IsWindowEnabled(c) && DrawnIsCheckBox(c) && !(DrawnStyleOf(c) & BS_PUSHLIKE)) clickable = c;
                if (!DrawnShowsAFace(c)) continue;
                const plat::gfx::Surface s = h.Snapshot(c, false);
                const plat::gfx::Surface flat(s.Width(), s.Height(), s.GetColor(s.Width() - 3, s.Height() / 2));
                if (s.CountDifferences(flat) < 4)
                    found.push_back("control " + std::to_string(GetDlgCtrlID(c)) + " (" + DrawnClassOf(c) + " \"" +
                                    GetWindowString(c) + "\") is not drawn");
            }
            // A click on a check box changes it and what the dialog shows; without one,
            // a click on a radio button not chosen chooses it, or one on a field puts
            // the focus there.
            HWND radio = nullptr, field = nullptr;
            for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
                if (!IsWindowVisible(c) || !IsWindowEnabled(c)) continue;
                const uint32_t kind = DrawnStyleOf(c) & 0xF;
                if (!radio && DrawnClassOf(c) == "Button" && (kind == BS_AUTORADIOBUTTON || kind == BS_RADIOBUTTON) &&
                    SendMessage(c, BM_GETCHECK, 0, 0) == BST_UNCHECKED)
                    radio = c;
                if (!field && DrawnClassOf(c) == "Edit" && !(DrawnStyleOf(c) & ES_READONLY)) field = c;
            }
            if (HWND box = clickable ? clickable : radio) {
                const UINT before = static_cast<UINT>(SendMessage(box, BM_GETCHECK, 0, 0));
                const plat::gfx::Surface shown = h.Snapshot(box, false);
                h.Click(h.Centre(box));
                h.Paint();
                if (static_cast<UINT>(SendMessage(box, BM_GETCHECK, 0, 0)) == before)
                    found.push_back("a click left button " + std::to_string(GetDlgCtrlID(box)) + " as it was");
                else if (h.Snapshot(box, false).CountDifferences(shown) == 0)
                    found.push_back("button " + std::to_string(GetDlgCtrlID(box)) + " does not show its click");
            } else if (field) {
                if (GetFocus() == field) SetFocus(dlg);
                h.Click(h.Centre(field));
                h.Paint();
                if (GetFocus() != field) found.push_back("a click on field " + std::to_string(GetDlgCtrlID(field)) + " left it without the focus");
            } else if (HWND combo = FirstShown(dlg, "ComboBox"); combo) {
                // A click on a drop-down list opens it; a second one closes it again.
                h.Click(h.Centre(combo));
                h.Paint();
                if (!SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0))
                    found.push_back("a click on list " + std::to_string(GetDlgCtrlID(combo)) + " did not open it");
                else
                    SendMessage(combo, CB_SHOWDROPDOWN, 0, 0);
                h.Paint();
            } else if (HWND button = FirstPushButton(dlg); button) {
                // A push button pressed shows down while held; released off it, it does nothing.
                const plat::gfx::Surface up = h.Snapshot(button, false);
                const POINT at = h.Centre(button);
                h.MouseDown(at);
                h.Paint();
                if (h.Snapshot(button, false).CountDifferences(up) == 0)
                    found.push_back("button " + std::to_string(GetDlgCtrlID(button)) + " does not show its press");
                RECT r{};
                GetWindowRect(dlg, &r);
                h.MouseMove(POINT{r.right + 20, r.bottom + 20});
                h.MouseUp(POINT{r.right + 20, r.bottom + 20});
                h.Paint();
            } else {
                found.push_back("nothing to click");
            }
            h.Key(VK_ESCAPE);
        });
        const int unanswered = h.UnansweredModals();
        Command(id);
        if (!opened) {
            ShowMessage("unused answer", 0);  // uses the answer up for the next entry
            found.push_back("no modal dialog opened");
        } else if (h.UnansweredModals() != unanswered) {
            found.push_back("Escape did not close it");
        }
        for (const std::string& f : found) faults << "  " << text << ": " << f << "\n";
    }
};

TEST_F(MenuDialogsDrawn, TheProjectMenusDialogsDrawTheirControlsTakeAClickAndCloseWithEscape) {
    qortest::Sox("-D -r 44100 -b 16 -c 2 -n " + qortest::Quote(dir.File("w.wav")) + " synth 1 sine 440 sine 661 vol 0.5");
    const std::string vip = qortest::BuildSongVip(dir, "0.4");
    ProjektInfo* song = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(vip), false, qortest::OpenWindow::Newest);
    ASSERT_NE(song, nullptr);
    HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&song->pi_TrackList)->si_ObjectList)->ple_Flags |= PLE_SELECTED;
    ASSERT_NE(qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(dir.File("w.wav")), false, qortest::OpenWindow::Newest),
              nullptr);
    const MenuDialogEntry entries[] = {
        // Offline Effects
        {32999, "Graphic Equalizer...", 'W'},
        {33867, "Distortion...", 'W'},
        {39706, "Ampsimulation...", 'W'},
        {32919, "Echo / Delay / Reverb", 'W'},
        {33276, "Convolution...", 'W'},
        {33277, "Room Simulator...", 'W'},
        {32918, "Resample / Time Stretching...", 'W'},
        {226, "FFT Filter / Analyzer...", 'W'},
        {33309, "Noise Reduction...", 'W'},
        {33322, "Dehissing...", 'W'},
        {33323, "Stereo Enhancer...", 'W'},
        {33992, "Vocoder...", 'W'},
        {33260, "Declipping...", 'W'},
        {33197, "Remove DC Offset...", 'W'},
        {33365, "Multi Band Dynamics", 'W'},
        // Object (Object Editor..., Object Manager..., Destructive Editing... and the
        // object EQ, room simulator and resampling editors open windows of their own,
        // not modal dialogs)
        {33023, "Duplicate Objects multiple...", 'V'},
        {32910, "Object Background Color...", 'V'},
        {32933, "Object Foreground Color...", 'V'},
        {32911, "Objectname...", 'V'},
        {33410, "Object Move Step Settings...", 'V'},
        {33953, "Arrange Objects...", 'V'},
        {32921, "Crossfade Editor...", 'V'},
        {34443, "Object Dynamics...", 'V'},
        {34448, "Object FFT Filter...", 'V'},
        {34447, "Object Dehisser...", 'V'},
        {34451, "Object Multiband Enhancer...", 'V'},
        {34449, "Object Multiband Dynamics...", 'V'},
        {34444, "Object Distortion...", 'V'},
        {34450, "Object Advanced Dynamics...", 'V'},
        {34453, "Object AmpSimulation...", 'V'},
        {34452, "Object Vocoder...", 'V'},
        {33394, "Take Manager...", 'V'},
        // Range (Comparisonics Audio Search... opens a window of its own)
        {32937, "Range Editor...", 'V'},
        {33070, "Set Markers on Silence...", 'V'},
    };
    std::ostringstream faults;
    for (const MenuDialogEntry& e : entries) {
        SCOPED_TRACE(e.text);
        Activate(e.project == 'W' ? 1 : 2);
        Check(e.id, e.text, faults);
    }
    EXPECT_EQ(faults.str(), "");
}

// The menus the main window shows with no project open.
TEST_F(MenuDialogsDrawn, TheDialogsOfTheMenusWithoutAProjectDrawTheirControlsTakeAClickAndCloseWithEscape) {
    ASSERT_TRUE(MdiChildren(GetMainFrameClient()).empty());
    const MenuDialogEntry entries[] = {
        // File
        {32898, "Open Project > HD Wave (*.HDP)...", 'N'},
        {32897, "Open Project > RAM Wave (*.RAP)...", 'N'},
        {32899, "Open Project > Virtual Project (*.VIP)...", 'N'},
        {32985, "Open Project > Session (*.QOR)...", 'N'},
        {33504, "Open Project > Edit List (*.EDL)...", 'N'},
        {33535, "Open Project > Table of Content (*.TOC)...", 'N'},
        {39756, "Open Project > DDP import file (*.tcd)...", 'N'},
        {32983, "Load Audio file...", 'N'},
        {33528, "Midi (*.MID)...", 'N'},
        {32803, "Import Audio...", 'N'},
        {32907, "New Virtual Project...", 'N'},
        {32909, "Delete Wave Project(s)...", 'N'},
        {33782, "Delete Virtual Project (VIP)...", 'N'},
        {33975, "Batch Processing...", 'N'},  // (FTP Download... opens a window of its own)
        {33236, "Load Audio CD Track(s)...", 'N'},
        {33279, "Waveform Generator...", 'N'},
        // Options
        {33311, "Edit Keyboard Shortcuts and Menu...", 'N'},
        {33228, "Set Preroll time...", 'N'},
        {33261, "Dithering Options...", 'N'},
        {33816, "System/Audio...", 'N'},
        {33880, "System...", 'N'},
        {32808, "Audio...", 'N'},
        {33521, "MIDI Options...", 'N'},
        {39820, "Metronome Options...", 'N'},
        {33815, "Color Setup...", 'N'},
        {32903, "Record Options...", 'N'},
        {33598, "Advanced Buffer Settings...", 'N'},
        {39721, "Resampling Quality...", 'N'},
        {39729, "Destructive effect calculation...", 'N'},
        {32970, "Undo Definitions...", 'N'},
        {33061, "Lock Definitions...", 'N'},
        {32948, "VIP Display Mode > Definition...", 'N'},
        {290, "Output Device Capabilities...", 'N'},
        // Help
        {33057, "System Information...", 'N'},
        {57664, "About Qorvane...", 'N'},
    };
    std::ostringstream faults;
    for (const MenuDialogEntry& e : entries) {
        SCOPED_TRACE(e.text);
        Check(e.id, e.text, faults);
    }
    EXPECT_EQ(faults.str(), "");
}

}  // namespace

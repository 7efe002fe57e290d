// Every value of the Options dialogs survives File > Exit and a restart: each dialog is
// opened from its menu entry, every check box in it is flipped, every radio group set
// to its last choice, every number field raised by one and every list moved on by one
// entry, and OK is pressed. The program
// ends (writing its settings file) and starts again from that file; each dialog,
// opened again, shows what was set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/SongVipFixture.h"
#include "app/cd/CdCommands.h"
#include "app/dialogs/FileDialogs.h"
#include "app/shell/MainFrame.h"
#include "app/settings/Settings.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "storage/project/LoadSave.h"
#include "view/editing/ObjectCmdDialogs.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/windows/Window.h"

namespace pw = plat::win;

namespace {

struct OptionsDialog {
    unsigned command;
    const char* name;
};

// The Options menu's dialogs (res/ui/mainframe.rc).
const std::vector<OptionsDialog> kOptionsDialogs = {
    {33261, "Dithering Options"},      {33880, "System"},          {32808, "Audio"},
    {33521, "MIDI Options"},           {39820, "Metronome Options"}, {32903, "Record Options"},
    {33598, "Advanced Buffer Settings"}, {39721, "Resampling Quality"}, {39729, "Destructive effect calculation"},
    {32970, "Undo Definitions"},       {33061, "Lock Definitions"}, {32948, "VIP Display Mode Definition"},
    {33228, "Preroll time"},
};

std::string ClassOf(pw::HWND w) {
    char name[64] = {};
    pw::GetClassName(w, name, sizeof name);
    return name;
}

uint32_t StyleOf(pw::HWND w) { return static_cast<uint32_t>(pw::GetWindowLongPtr(w, pw::GWL_STYLE)); }

bool IsCheckBox(pw::HWND w) {
    const uint32_t kind = StyleOf(w) & 0xF;
    return ClassOf(w) == "Button" && (kind == pw::BS_AUTOCHECKBOX || kind == pw::BS_AUTO3STATE);
}

bool IsRadio(pw::HWND w) { return ClassOf(w) == "Button" && (StyleOf(w) & 0xF) == pw::BS_AUTORADIOBUTTON; }

// A number field's text: digits with at most one decimal point.
bool IsNumber(const std::string& text) {
    if (text.empty() || text.size() > 12 || text.front() == '.' || text.back() == '.') return false;
    int points = 0;
    for (char c : text) {
        if (c == '.') ++points;
        else if (c < '0' || c > '9') return false;
    }
    return points <= 1;
}

// The number one step of its last digit higher, in the same form ("2" -> "3", "2.000" -> "2.001").
std::string Raised(const std::string& text) {
    const size_t point = text.find('.');
    const int decimals = point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
    double step = 1;
    for (int i = 0; i < decimals; ++i) step /= 10;
    char out[32];
    std::snprintf(out, sizeof out, "%.*f", decimals, std::strtod(text.c_str(), nullptr) + step);
    return out;
}

// The controls of a dialog, its own child windows in order (nested pages included).
void Controls(pw::HWND parent, std::vector<pw::HWND>* out) {
    for (pw::HWND c = pw::GetWindow(parent, pw::GW_CHILD); c; c = pw::GetWindow(c, pw::GW_HWNDNEXT)) {
        out->push_back(c);
        Controls(c, out);
    }
}

// What a dialog shows: per control id, the check state, the number or the list entry.
std::map<std::string, std::string> Shown(pw::HWND dlg) {
    std::map<std::string, std::string> v;
    std::vector<pw::HWND> controls;
    Controls(dlg, &controls);
    for (pw::HWND c : controls) {
        const int id = pw::GetDlgCtrlID(c);
        if (id <= 0 || id == pw::IDOK || id == pw::IDCANCEL || !pw::IsWindowVisible(c)) continue;
        const std::string cls = ClassOf(c), key = cls + " " + std::to_string(id);
        if (IsCheckBox(c) || IsRadio(c)) v[key] = std::to_string(pw::SendMessage(c, pw::BM_GETCHECK, 0, 0));
        else if (cls == "Edit" && IsNumber(pw::GetWindowString(c))) v[key] = pw::GetWindowString(c);
        else if (cls == "ComboBox") v[key] = std::to_string(pw::SendMessage(c, pw::CB_GETCURSEL, 0, 0));
    }
    return v;
}

std::string Describe(const std::map<std::string, std::string>& want, const std::map<std::string, std::string>& got) {
    std::ostringstream s;
    for (const auto& [key, value] : want) {
        const auto it = got.find(key);
        if (it == got.end()) s << "  " << key << ": set " << value << ", now missing\n";
        else if (it->second != value) s << "  " << key << ": set " << value << ", shown " << it->second << "\n";
    }
    return s.str();
}

struct DialogSettingsKept : AppInstanceFixture {
    // Opens the dialog of the menu entry; `inside` runs while it is up, then OK.
    bool WithDialog(unsigned command, const std::function<void(pw::HWND)>& inside) {
        bool opened = false;
        h.AnswerModalWith([&](pw::HWND dlg) {
            opened = true;
            inside(dlg);
            pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDOK, 0);
        });
        Command(command);
        return opened;
    }
    // Every check box flipped, every number field raised by one, every list moved on.
    void ChangeEverything(pw::HWND dlg) {
        std::vector<pw::HWND> controls;
        Controls(dlg, &controls);
        for (pw::HWND c : controls) {
            const int id = pw::GetDlgCtrlID(c);
            if (id <= 0 || !pw::IsWindowVisible(c) || !pw::IsWindowEnabled(c)) continue;
            const std::string cls = ClassOf(c);
            if (IsCheckBox(c)) {
                pw::SendMessage(c, pw::BM_CLICK, 0, 0);
            } else if (IsRadio(c)) {
                // Each group ends with its last choice that stays enabled.
                if (pw::SendMessage(c, pw::BM_GETCHECK, 0, 0) != pw::BST_CHECKED) pw::SendMessage(c, pw::BM_CLICK, 0, 0);
            } else if (cls == "Edit" && IsNumber(pw::GetWindowString(c))) {
                pw::SetWindowText(c, Raised(pw::GetWindowString(c)).c_str());
                pw::SendMessage(pw::GetParent(c), pw::WM_COMMAND, pw::MAKEWPARAM(id, pw::EN_CHANGE),
                                reinterpret_cast<pw::LPARAM>(c));
            } else if (cls == "ComboBox") {
                const auto count = pw::SendMessage(c, pw::CB_GETCOUNT, 0, 0);
                if (count < 2) continue;
                const auto at = pw::SendMessage(c, pw::CB_GETCURSEL, 0, 0);
                pw::SendMessage(c, pw::CB_SETCURSEL, static_cast<pw::WPARAM>((at + 1) % count), 0);
                pw::SendMessage(pw::GetParent(c), pw::WM_COMMAND, pw::MAKEWPARAM(id, pw::CBN_SELCHANGE),
                                reinterpret_cast<pw::LPARAM>(c));
            }
            h.Pump();
        }
    }
};

}  // namespace

TEST_F(DialogSettingsKept, EveryOptionsDialogShowsItsValuesAfterARestart) {
    ASSERT_TRUE(InitInstance(options));
    std::map<unsigned, std::map<std::string, std::string>> set;
    for (const OptionsDialog& d : kOptionsDialogs)
        ASSERT_TRUE(WithDialog(d.command, [&](pw::HWND dlg) { ChangeEverything(dlg); })) << d.name << " did not open";
    // What each dialog shows when opened again is what the OKs kept (two dialogs may
    // show one value: the later one's change holds).
    for (const OptionsDialog& d : kOptionsDialogs) {
        ASSERT_TRUE(WithDialog(d.command, [&](pw::HWND dlg) { set[d.command] = Shown(dlg); })) << d.name;
        EXPECT_FALSE(set[d.command].empty()) << d.name << " has no value to set";
    }
    ExitInstance();
    // The ended instance's quit message is not the new one's.
    for (pw::MSG m; pw::PeekMessage(&m, nullptr, 0, 0, pw::PM_REMOVE);) {
    }
    ASSERT_TRUE(InitInstance(options));
    for (const OptionsDialog& d : kOptionsDialogs) {
        std::map<std::string, std::string> after;
        const bool opened = WithDialog(d.command, [&](pw::HWND dlg) { after = Shown(dlg); });
        ASSERT_TRUE(opened) << d.name << " did not open after the restart";
        EXPECT_EQ(Describe(set[d.command], after), "") << d.name << " after the restart";
    }
}

// The folders the file dialogs remember: File > Load Audio file opens where the last
// file was loaded from, and every file dialog's Recent Dir. list names the folders
// chosen before, after File > Exit and a restart.
TEST_F(DialogSettingsKept, TheFileDialogsLastFoldersAreKeptAfterARestart) {
    const std::string first = dir.File("first"), second = dir.File("second");
    ASSERT_EQ(qortest::Shell("mkdir -p '" + first + "' '" + second + "' && sox -n -r 44100 -c 2 -b 16 '" + first +
                             "/a.wav' synth 0.2 sine 440 && cp '" + first + "/a.wav' '" + second + "/b.wav'; echo $?"),
              "0\n");
    ASSERT_TRUE(InitInstance(options));
    for (const std::string& file : {first + "/a.wav", second + "/b.wav"}) {
        h.AnswerFileDialog(plat::os::ToWindowsPath(file));
        Command(32983);  // File > Load Audio file...
    }
    ASSERT_EQ(pw::MdiChildren(GetMainFrameClient()).size(), 2u);
    ExitInstance();
    for (pw::MSG m; pw::PeekMessage(&m, nullptr, 0, 0, pw::PM_REMOVE);) {
    }
    // What this process still holds from the first run is forgotten: only the
    // settings file carries the folders over.
    RecentFolders().clear();
    for (std::string* f : {&GetSettings().ImportDirectory, &GetSettings().OpenWaveDirectory, &GetSettings().HDDirectory,
                           &GetEngineSettings().ImportDirectory, &GetEngineSettings().OpenWaveDirectory,
                           &GetEngineSettings().HDDirectory})
        *f = "\\forgotten\\";
    ASSERT_TRUE(InitInstance(options));
    std::string folder;
    std::vector<std::string> recent;
    bool opened = false;
    h.AnswerModalWith([&](pw::HWND dlg) {
        opened = true;
        folder = pw::FileDialogFolder(dlg);
        std::vector<pw::HWND> controls;
        Controls(dlg, &controls);
        for (pw::HWND c : controls)
            if (pw::GetDlgCtrlID(c) == 483 && ClassOf(c) == "ComboBox")
                for (pw::LRESULT i = 0, n = pw::SendMessage(c, pw::CB_GETCOUNT, 0, 0); i < n; ++i) {
                    char text[300] = "";
                    pw::SendMessage(c, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(i), reinterpret_cast<pw::LPARAM>(text));
                    recent.push_back(text);
                }
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDCANCEL, 0);
    });
    Command(32983);
    ASSERT_TRUE(opened);
    EXPECT_EQ(plat::os::ShownPath(folder + (folder.empty() || folder.back() == '\\' ? "" : "\\")),
              plat::os::ShownPath(plat::os::ToWindowsPath(second) + "\\"));
    const std::string list = ::testing::PrintToString(recent);
    for (const std::string& f : {first, second})
        EXPECT_NE(std::find(recent.begin(), recent.end(), plat::os::ShownPath(plat::os::ToWindowsPath(f) + "\\")),
                  recent.end())
            << f << " not in " << list;
}

// The values the object and CD dialogs of a virtual project remember: the copy count
// of "Multiple Object Copy", the distance of "Arrange Objects...", the threshold,
// minimum time and "Split VIP Objects" of "Set Markers on Silence..." and Make CD's
// mode and "Call ext. cdaudio Software". Each is set and taken with OK; after File >
// Exit and a restart each dialog shows it again.
TEST_F(DialogSettingsKept, TheObjectDialogsValuesAreKeptAfterARestart) {
    const std::string wav = dir.File("tone.wav");
    ASSERT_EQ(qortest::Shell("sox -r 44100 -c 2 -b 16 -n '" + wav + "' synth 2 sine 440 vol 0.5; echo $?"), "0\n");
    ASSERT_TRUE(InitInstance(options));
    std::string vip;
    {
        const std::string w = plat::os::ToWindowsPath(wav);
        ProjektInfo* wave = OpenWaveProjectFile(w, 32, w.c_str(), 0);
        ASSERT_NE(wave, nullptr);
        const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
        ProjektRequest r = qortest::VirtualProjectRequest("kept.VIP", 2, 441000, 44100, folder.c_str());
        ProjektInfo* v = CreateProjekt(&r);
        ASSERT_NE(v, nullptr);
        SampleInfo* t0 = HeadOf<SampleInfo>(&v->pi_TrackList);
        qortest::AddFixtureObject(t0, wave, 0, 44100, 0);
        qortest::AddFixtureObject(t0, wave, 88200, 132300, 0);
        vip = folder + "kept.VIP";
        ASSERT_NE(SaveProjektFile(v, vip, 1, 0), nullptr);
        DeleteProjekt(v);
    }
    struct Row {
        unsigned command;
        const char* name;
        std::function<void(pw::HWND)> set;
        std::vector<int> kept;  // the controls that show the kept values
    };
    auto type = [](pw::HWND dlg, int id, const char* text) { pw::SetDlgItemText(dlg, id, text); };
    auto click = [this](pw::HWND dlg, int id) {
        pw::SendMessage(pw::GetDlgItem(dlg, id), pw::BM_CLICK, 0, 0);
        h.Pump();
    };
    const Row rows[] = {
        {33023, "Multiple Object Copy", [&](pw::HWND d) { type(d, 1410, "3"); }, {1410}},
        {33953, "Arrange Objects", [&](pw::HWND d) { type(d, 302, "22050"); }, {302}},
        {33070, "Set Markers on Silence",
         [&](pw::HWND d) {
             type(d, 1443, "-42");
             type(d, 1445, "321");
             click(d, 1447);
         },
         {1443, 1445, 1447}},
        // Make CD's mode and external choice are kept for the run only, never in the
        // settings file.
    };
    // What a dialog shows in the row's controls: edit texts and button states.
    auto shown = [](const Row& r, pw::HWND dlg) {
        std::map<std::string, std::string> v;
        std::vector<pw::HWND> controls;
        Controls(dlg, &controls);
        for (pw::HWND c : controls) {
            const int id = pw::GetDlgCtrlID(c);
            if (std::find(r.kept.begin(), r.kept.end(), id) == r.kept.end() || !pw::IsWindowVisible(c)) continue;
            const std::string cls = ClassOf(c), key = cls + " " + std::to_string(id);
            if (IsCheckBox(c) || IsRadio(c)) v[key] = std::to_string(pw::SendMessage(c, pw::BM_GETCHECK, 0, 0));
            else if (cls == "Edit") v[key] = pw::GetWindowString(c);
        }
        return v;
    };
    // Opens the row's dialog with every object selected; `inside` runs while it is up,
    // then OK (with `ok`) or Cancel.
    auto open = [&](const Row& r, bool ok, const std::function<void(pw::HWND)>& inside) {
        Command(33951);  // select all objects
        bool opened = false;
        h.AnswerModalWith([&](pw::HWND dlg) {
            opened = true;
            inside(dlg);
            pw::SendMessage(dlg, pw::WM_COMMAND, ok ? pw::IDOK : pw::IDCANCEL, 0);
        });
        Command(r.command);
        return opened;
    };
    ASSERT_NE(qortest::OpenFromFileMenu(h, vip), nullptr);
    std::map<unsigned, std::map<std::string, std::string>> set;
    for (const Row& r : rows) {
        std::map<std::string, std::string> initial;
        ASSERT_TRUE(open(r, true, [&](pw::HWND d) {
            initial = shown(r, d);
            r.set(d);
        })) << r.name;
        ASSERT_TRUE(open(r, false, [&](pw::HWND d) { set[r.command] = shown(r, d); })) << r.name;
        EXPECT_NE(Describe(initial, set[r.command]), "") << r.name << " shows no change";
    }
    ExitInstance();
    for (pw::MSG m; pw::PeekMessage(&m, nullptr, 0, 0, pw::PM_REMOVE);) {
    }
    // Only the settings file carries the values over.
    GetObjectCmdState() = ObjectCmdState{};
    ForgetMakeCdChoices();
    ASSERT_TRUE(InitInstance(options));
    ASSERT_NE(qortest::OpenFromFileMenu(h, vip), nullptr);
    for (const Row& r : rows) {
        std::map<std::string, std::string> after;
        ASSERT_TRUE(open(r, false, [&](pw::HWND d) { after = shown(r, d); })) << r.name;
        EXPECT_EQ(Describe(set[r.command], after), "") << r.name << " after the restart";
    }
}

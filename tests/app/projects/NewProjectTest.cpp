// New virtual projects as the user makes them: File > New Virtual Project opens the
// dialog, OK gives the project of the chosen layout, rate and length; Save writes it
// where the dialog said; the settings keep the choices. Also the dialog's name and
// folder handling, the template list, the option word, lengths and limits.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "app/AppInstanceFixture.h"
#include "app/projects/NewProject.h"
#include "app/projects/NewVipDialog.h"
#include "app/projects/ProjectInformation.h"
#include "app/commands/DocRangeCommands.h"
#include "app/shell/AppShell.h"
#include "app/shell/MainFrame.h"
#include "view/arrangement/RangeSetting.h"
#include "view/draw/ScaleGrid.h"
#include "platform/win/windows/Window.h"
#include "app/shell/DiskHelpers.h"
#include "app/shell/Qor4App.h"
#include "app/settings/Settings.h"
#include "app/settings/SettingsFileKinds.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "engine/samples/SampleReopen.h"
#include "engine/projects/TrackTemplates.h"
#include "fxdialogs/FxPresets.h"
#include "mixer/strips/StripLevels.h"
#include "audio/devices/OutputDevices.h"
#include "platform/os/files/Path.h"
#include "platform/gfx/DC.h"
#include "platform/os/files/Text.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "storage/project/LoadSave.h"
#include "storage/open/OpenProjects.h"
#include "TestSupport.h"

using namespace plat::win;

namespace {

int32_t PathFieldTextWidth(HWND field, const std::string& text) {
    plat::gfx::DC dc;
    dc.SelectObject(reinterpret_cast<plat::gfx::HFONT>(SendMessage(field, WM_GETFONT, 0, 0)));
    return dc.GetTextExtent(text).cx;
}

// "" when the path field, not being typed into, shows `full` as it should: whole when
// it fits, else its first character, "..." and the longest tail of it that fits, with
// a space.
std::string PathFieldShows(HWND dlg, const std::string& full) {
    HWND field = GetDlgItem(dlg, kNvPath);
    if (GetFocus() == field) return "the path field has the focus";
    const std::string shown = GetDlgItemString(dlg, kNvPath);
    RECT area{};
    SendMessage(field, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&area));
    const int32_t width = area.right - area.left;
    if (PathFieldTextWidth(field, full) <= width) return shown == full ? "" : "a path that fits is shown as " + shown;
    const std::string head = full.substr(0, 1) + "...";
    if (shown.rfind(head, 0) != 0 || shown.size() < head.size() + 2 || shown.back() != ' ') return "not shortened: " + shown;
    const std::string tail = shown.substr(head.size(), shown.size() - head.size() - 1);
    if (tail.size() >= full.size() || full.compare(full.size() - tail.size(), tail.size(), tail) != 0)
        return "not a tail of the path: " + shown;
    if (PathFieldTextWidth(field, shown) > width) return "too wide: " + shown;
    const std::string longer = head + full.substr(full.size() - tail.size() - 1) + " ";
    if (PathFieldTextWidth(field, longer) <= width) return "a longer tail fits: " + longer;
    return "";
}

struct NewProjectTest : AppInstanceFixture {
    std::string base;  // the base folder of new projects (Windows form, trailing backslash)
    void SetUp() override {
        AppInstanceFixture::SetUp();
        options.settingsFile = dir.File("Q.ini");
        std::filesystem::create_directories(dir.Path() + "base/NEW");
        std::filesystem::create_directories(dir.Path() + "base/NEW1");
        std::ofstream(dir.Path() + "base/NEW/NEW.VIP") << "x";
        std::ofstream(dir.Path() + "base/NEW1/NEW1.VIP") << "x";
        base = plat::os::ToWindowsPath(dir.Path() + "base/");
        std::ofstream(options.settingsFile, std::ios::binary)
            << "[Tip]\r\nStartUp=1\r\n[Factors]\r\nSpurenzahl=0\r\n[Paths]\r\nNewVIPBaseDirectory=" << base
            << "\r\n";
    }
    HWND Frame() const { return GetMainFrame()->Handle(); }
    void Start() {
        ASSERT_TRUE(InitInstance(options));
        h.Pump();
    }
    void Press(HWND dlg, int id) {
        h.Advance(600);
        h.Click(h.Centre(GetDlgItem(dlg, id)));
        h.Pump();
    }
    void Type(HWND dlg, int id, const std::string& text) {
        HWND e = GetDlgItem(dlg, id);
        h.Click(h.Centre(e));
        SendMessage(e, EM_SETSEL, 0, -1);
        h.Text(text);
        h.Pump();
    }
    // File > New Virtual Project; `inside` acts on the dialog (Cancel when it is left open).
    void NewProject(const std::function<void(HWND)>& inside) {
        h.AnswerModalWith([&, inside](HWND dlg) {
            h.Paint();
            inside(dlg);
            if (IsWindow(dlg) && IsWindowVisible(dlg)) Press(dlg, IDCANCEL);
        });
        Command(32907);
    }
    static int VirtualProjects() {
        int n = 0;
        for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects); p; p = NextOf(p)) ++n;
        return n;
    }
    static ProjektInfo* Named(const char* name) {
        for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects); p; p = NextOf(p))
            if (plat::os::EqualsNoCase(p->pi_Name, name)) return p;
        return nullptr;
    }
};

TEST_F(NewProjectTest, FourStereoTracksAt48kTenMinutesSavedWhereTheDialogSaid) {
    Start();
    std::string proposed;
    NewProject([&](HWND dlg) {
        proposed = GetDlgItemString(dlg, kNvName);
        EXPECT_EQ(IsDlgButtonChecked(dlg, kNvTrack1), 1u);  // the stored choice
        EXPECT_EQ(PathFieldShows(dlg, plat::os::ShownPath(base + "NEW2")), "");  // as this machine names it
        Press(dlg, kNvTrack4);
        SetDlgItemText(dlg, kNvRate, "48000");
        Press(dlg, kNvLength10);
        Press(dlg, IDOK);
    });
    EXPECT_EQ(proposed, "NEW2");
    ProjektInfo* pi = Named("NEW2.VIP");
    ASSERT_NE(pi, nullptr);
    EXPECT_EQ(std::string(pi->pi_Folder), base + "NEW2\\");
    EXPECT_EQ(pi->pi_Mode, 4);
    EXPECT_EQ(pi->pi_SampleRate, 48000);
    EXPECT_EQ(pi->pi_Length, 28800000);
    EXPECT_EQ(pi->pi_TemplateIndex, 6);
    EXPECT_EQ(pi->pi_Named, 1);  // a name of the user's with no file of it yet
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        EXPECT_EQ(t->si_Flags & 0x1881u, 0x81u) << t->si_TrackNumber;
        EXPECT_EQ(t->si_MixChannel.mc_Pan, 0) << t->si_TrackNumber;
    }
    EXPECT_EQ(pi->pi_ChangeCount, 0);
    ASSERT_EQ(pi->pi_UndoCount, 1);
    EXPECT_EQ(std::string(HeadOf<ProjektInfo>(&pi->pi_UndoList)->pi_UndoName).rfind("New project", 0), 0u);
    EXPECT_NE(pi->pi_Window, nullptr);

    Command(57603);  // Save Project
    const std::string saved = dir.Path() + "base/NEW2/NEW2.VIP";
    ASSERT_TRUE(std::filesystem::exists(saved));
    ProjektInfo* again = LoadProjektFile(plat::os::ToWindowsPath(saved) + "x", 0, 0, 1, 0);
    EXPECT_EQ(again, nullptr);  // a wrong name loads nothing
    std::filesystem::copy_file(saved, dir.File("copy.VIP"));
    again = LoadProjektFile(plat::os::ToWindowsPath(dir.File("copy.VIP")), 0, 0, 1, 0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->pi_Mode, 4);
    EXPECT_EQ(again->pi_SampleRate, 48000);
    EXPECT_EQ(again->pi_Length, 28800000);

    PostMessage(Frame(), WM_COMMAND, 57665, 0);  // File > Exit
    RunMainLoop();
    ExitInstance();
    const std::string ini = qortest::ReadWholeFile(options.settingsFile);
    EXPECT_NE(ini.find("Spurenzahl=2\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("NewVipSampleRate=48000\r\n"), std::string::npos);
    EXPECT_NE(ini.find("NewVipLengthNumber=1\r\n"), std::string::npos);
}

// A folder typed into the File Path field is the project's folder: in focus the field
// holds the whole path to edit; left, it is taken (a path of this machine, "~/...",
// or one relative to the folder shown; with the subdirectory ticked a typed path
// ending in the project's name is that subdirectory). OK makes the project's folder.
TEST_F(NewProjectTest, AFolderTypedIntoThePathFieldIsTheProjectsFolder) {
    std::filesystem::create_directories(dir.Path() + "home");
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    ::setenv("HOME", (dir.Path() + "home").c_str(), 1);
    Start();
    const std::string local = dir.Path();
    const struct {
        const char* what;
        std::string typed;
        bool subfolder;
        std::string folder;  // the project's folder (local form)
    } cases[] = {
        {"a folder of this machine", local + "typed/deep", true, local + "typed/deep/Song1/"},
        {"the project's subdirectory named", local + "named/Song2", true, local + "named/Song2/"},
        {"no subdirectory", local + "flat", false, local + "flat/"},
        {"under the home folder", "~/music", true, local + "home/music/Song4/"},
        {"relative to the folder shown", "rel", true, local + "home/music/rel/Song5/"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "Song" + std::to_string(++n);
        NewProject([&](HWND dlg) {
            Type(dlg, kNvName, name);
            if (IsDlgButtonChecked(dlg, kNvSubfolder) != (c.subfolder ? 1u : 0u)) Press(dlg, kNvSubfolder);
            HWND field = GetDlgItem(dlg, kNvPath);
            h.Click(h.Centre(field));
            h.Pump();
            // In focus, the whole path to edit.
            EXPECT_EQ(GetDlgItemString(dlg, kNvPath).find("..."), std::string::npos);
            SendMessage(field, EM_SETSEL, 0, -1);
            h.Text(c.typed);
            h.Pump();
            h.Click(h.Centre(GetDlgItem(dlg, kNvName)));  // leaves the field
            h.Pump();
            // Shown as the base folder, or the subdirectory in it without its slash.
            const std::string shown = c.subfolder ? c.folder.substr(0, c.folder.size() - 1) : c.folder;
            EXPECT_EQ(PathFieldShows(dlg, plat::os::ShownPath(plat::os::ToWindowsPath(shown))), "");
            Press(dlg, IDOK);
        });
        ProjektInfo* pi = Named((name + ".VIP").c_str());
        ASSERT_NE(pi, nullptr);
        EXPECT_EQ(plat::os::ToLocalPath(pi->pi_Folder), c.folder);
        EXPECT_TRUE(std::filesystem::is_directory(c.folder));
    }
    if (oldHome) ::setenv("HOME", savedHome.c_str(), 1);
    else ::unsetenv("HOME");
}

// A folder chosen with Browse is the project's folder itself: the path field shows it
// without the name and OK puts the project there, until the name is edited again,
// which brings the subdirectory of the name back.
TEST_F(NewProjectTest, ABrowsedFolderTakesTheProjectUntilTheNameIsEditedAgain) {
    Start();
    const struct {
        const char* name;
        bool editedAfterBrowse;
        std::string folder;  // the project's folder (local form)
    } cases[] = {
        {"Browsed1", false, dir.Path() + "browsed1/"},
        {"Browsed2", true, dir.Path() + "browsed2/Browsed2/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string chosen = c.folder.substr(0, c.folder.find('/', dir.Path().size()) + 1);
        std::filesystem::create_directories(chosen);
        std::string shownAfterBrowse;
        NewProject([&](HWND dlg) {
            Type(dlg, kNvName, c.name);
            h.AnswerFolderBrowser(plat::os::ToWindowsPath(chosen));
            Press(dlg, kNvBrowse);
            shownAfterBrowse = PathFieldShows(dlg, plat::os::ShownPath(plat::os::ToWindowsPath(chosen)));
            if (c.editedAfterBrowse) Type(dlg, kNvName, c.name);
            Press(dlg, IDOK);
        });
        if (!c.editedAfterBrowse) EXPECT_EQ(shownAfterBrowse, "");
        ProjektInfo* pi = Named((std::string(c.name) + ".VIP").c_str());
        ASSERT_NE(pi, nullptr);
        EXPECT_EQ(plat::os::ToLocalPath(pi->pi_Folder), c.folder);
    }
}

TEST_F(NewProjectTest, CancelMakesNothingAndTheStartProjectIsTheFourTrackOne) {
    Start();
    const int before = VirtualProjects();
    NewProject([&](HWND dlg) { Press(dlg, IDCANCEL); });
    EXPECT_EQ(Named("NEW2.VIP"), nullptr);
    // The template project came (hidden); no other project.
    EXPECT_LE(VirtualProjects(), before + 1);

    ProjektInfo* start = CreateDefaultProject(6, 0);
    ASSERT_NE(start, nullptr);
    EXPECT_STREQ(start->pi_Name, "NEW.VIP");
    EXPECT_EQ(start->pi_Mode, 4);
    EXPECT_EQ(start->pi_Length, 441000);
    EXPECT_EQ(start->pi_SampleRate, 44100);
    EXPECT_EQ(start->pi_ChangeCount, 0);
    EXPECT_EQ(start->pi_Named, 0);
    EXPECT_EQ(HeadOf<SampleInfo>(&start->pi_TrackList)->si_Flags & 0x1881u, 0x81u);
}

TEST_F(NewProjectTest, NameFolderHistoryAndTemplateControls) {
    // The templates come from a folder of this test's own: the program's folder is
    // shared by the tests running beside this one.
    std::filesystem::create_directories(dir.Path() + "tmpl");
    CNewVip::SetTemplateFolder(plat::os::ToWindowsPath(dir.Path()) + "tmpl\\");
    std::ofstream(dir.Path() + "tmpl/NewProjectTestSong.vip") << "x";
    const std::string wide = "A template whose name is far wider than the template box";
    std::ofstream(dir.Path() + "tmpl/" + wide + ".vip") << "x";
    Start();
    // A file named "Template" is the template project, never offered.
    for (const char* f : {"Template.vip", "Song.VIP", "Notes.txt"}) std::ofstream(dir.File(f)) << "x";
    EXPECT_EQ(CNewVip::TemplateFiles(plat::os::ToWindowsPath(dir.Path())), std::vector<std::string>{"Song"});
    NewProject([&](HWND dlg) {
        // A dot typed with the subfolder box ticked goes at once, with a beep.
        const uint32_t beeps = MessageBeepCount();
        Type(dlg, kNvName, "My.Song");
        EXPECT_EQ(GetDlgItemString(dlg, kNvName), "MySong");
        EXPECT_GT(MessageBeepCount(), beeps);
        EXPECT_EQ(PathFieldShows(dlg, plat::os::ShownPath(base + "MySong")), "");
        // Without the subfolder the path is the base folder.
        Press(dlg, kNvSubfolder);
        EXPECT_EQ(PathFieldShows(dlg, plat::os::ShownPath(base)), "");
        // A short path is shown whole; a long one with a drive keeps "C:\..." in front.
        HWND field = GetDlgItem(dlg, kNvPath);
        EXPECT_EQ(CNewVip::ShortenedPath(field, "/a/b/"), "/a/b/");
        const std::string drive = "C:\\" + std::string(120, 'x') + "\\Song";
        const std::string cut = CNewVip::ShortenedPath(field, drive);
        EXPECT_EQ(cut.rfind("C:\\...", 0), 0u) << cut;
        EXPECT_EQ(cut.substr(cut.size() - 6), "\\Song ") << cut;
        Press(dlg, kNvSubfolder);
        // The template list: "  -----", then the template files.
        HWND list = GetDlgItem(dlg, kNvTemplate);
        bool offered = false;
        for (int i = 0; i < SendMessage(list, CB_GETCOUNT, 0, 0); ++i) {
            char item[260] = {};
            SendMessage(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item));
            if (i == 0) EXPECT_STREQ(item, "  -----");
            offered |= std::string(item) == "NewProjectTestSong";
        }
        EXPECT_TRUE(offered);
        // The open list is as wide as its widest name.
        RECT box{};
        GetWindowRect(list, &box);
        EXPECT_GT(SendMessage(list, CB_GETDROPPEDWIDTH, 0, 0), box.right - box.left);
        // A template decides tracks, length and mixer; the rate stays.
        const LRESULT at = SendMessage(list, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                       reinterpret_cast<LPARAM>("NewProjectTestSong"));
        SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(kNvTemplate, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
        for (int id : {kNvTrack1, kNvTrackCustom, kNvCustomTracks, kNvLength60, kNvCustomMinutes, kNvMixerSetup,
                       kNvProjectOptions})
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, id))) << id;
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dlg, kNvRate)));
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dlg, kNvName)));
        SendMessage(list, CB_SETCURSEL, 0, 0);
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(kNvTemplate, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dlg, kNvTrack1)));
        // "NEW_LR.VIP" becomes "NEW.VIP" on a track button (the subfolder box off, so
        // the dots stay).
        Press(dlg, kNvSubfolder);
        Type(dlg, kNvName, "NEW_LR.VIP");
        Press(dlg, kNvTrack2);
        EXPECT_EQ(GetDlgItemString(dlg, kNvName), "NEW.VIP");
        // A rate outside 8000..500000 keeps the dialog open.
        SetDlgItemText(dlg, kNvRate, "7999");
        h.AnswerModal(IDOK);
        Press(dlg, IDOK);
        EXPECT_TRUE(IsWindow(dlg) && IsWindowVisible(dlg));
    });
}

TEST_F(NewProjectTest, TheHistoryKeepsTwentyFoldersNewestFirst) {
    std::ofstream(options.settingsFile, std::ios::binary | std::ios::app) << [] {
        std::string s = "[NewVIP]\r\nHistoryCount=20\r\n";
        for (int i = 0; i < 20; ++i) s += "History" + std::to_string(i) + "=C:\\Old" + std::to_string(i) + "\\\r\n";
        return s;
    }();
    Start();
    {
        CNewVip dlg;
        ASSERT_EQ(dlg.history.size(), 20u);
        GetSettings().NewVIPBaseDirectory = "C:\\Fresh";
        EXPECT_EQ(dlg.RefreshPath(nullptr, false), "C:\\Fresh\\");
        ASSERT_EQ(dlg.history.size(), 20u);
        EXPECT_EQ(dlg.history.front(), "C:\\Fresh\\");
        EXPECT_EQ(dlg.history.back(), "C:\\Old18\\");
        // A folder already there moves to the front.
        GetSettings().NewVIPBaseDirectory = "c:\\old5\\";
        dlg.RefreshPath(nullptr, false);
        EXPECT_EQ(dlg.history.size(), 20u);
        EXPECT_EQ(dlg.history[0], "c:\\old5\\");
        EXPECT_EQ(dlg.history[1], "C:\\Fresh\\");
    }
    EXPECT_EQ(GetQor4App().GetProfileString("NewVIP", "History1", ""), "C:\\Fresh\\");
    EXPECT_EQ(GetQor4App().GetProfileInt("NewVIP", "HistoryCount", 0), 20);
}

TEST_F(NewProjectTest, ACustomCountOfZeroOrAThousandTracksMakesNoProject) {
    Start();
    for (const char* count : {"0", "1000"}) {
        NewProject([&](HWND dlg) {
            Press(dlg, kNvTrackCustom);
            SetDlgItemText(dlg, kNvCustomTracks, count);
            Press(dlg, IDOK);
        });
        EXPECT_EQ(Named("NEW2.VIP"), nullptr) << count;
    }
}

// The mixer setups of the preset folder: the one the settings name (by its beginning)
// is chosen, a setup that asks for a surround master offers the speaker setups with
// "5_1 ITU" shown, and OK gives the new project the chosen setup's busses and keeps
// its name for the next time.
TEST_F(NewProjectTest, MixerAndSpeakerSetupPresetsOfThePresetFolder) {
    const std::string program = dir.File("program");
    std::filesystem::create_directories(program + "/fx-preset");
    std::ofstream(program + "/fx-preset/Busses.mis", std::ios::binary)
        << "MixerSetup=1\r\nKeepTracks=1\r\nKeepBusses=0\r\nSubmixBusses=2\r\nKeepAuxes=1\r\nKeepMasters=1\r\n";
    std::ofstream(program + "/fx-preset/Surround.mis", std::ios::binary) << "MixerSetup=1\r\nMasterMode=2\r\n";
    for (const char* gss : {"5_1 ITU.gss", "4_0 Quad.gss"}) std::ofstream(program + "/fx-preset/" + gss) << "x";
    std::ofstream(options.settingsFile, std::ios::binary)
        << "[Tip]\r\nStartUp=1\r\n[Factors]\r\nSpurenzahl=0\r\nNewVIPMixerSetup=bus\r\n[Paths]\r\nNewVIPBaseDirectory="
        << base << "\r\n";
    Start();
    SetFxPresetProgramFolder(plat::os::ToWindowsPath(program) + "\\");
    std::string chosen, speakerShown, speakerShownSurround;
    bool speakerEnabled = true, speakerEnabledSurround = false;
    NewProject([&](HWND dlg) {
        char text[260] = {};
        GetWindowText(GetDlgItem(dlg, kNvMixerSetup), text, sizeof text);
        chosen = text;
        speakerEnabled = IsWindowEnabled(GetDlgItem(dlg, kNvSpeakerSetup));
        speakerShown = GetDlgItemString(dlg, kNvSpeakerSetup);
        // The surround setup offers the speaker setups.
        const LRESULT surround = SendDlgItemMessage(dlg, kNvMixerSetup, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                    reinterpret_cast<LPARAM>("Surround"));
        SendDlgItemMessage(dlg, kNvMixerSetup, CB_SETCURSEL, static_cast<WPARAM>(surround), 0);
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(kNvMixerSetup, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(dlg, kNvMixerSetup)));
        speakerEnabledSurround = IsWindowEnabled(GetDlgItem(dlg, kNvSpeakerSetup));
        speakerShownSurround = GetDlgItemString(dlg, kNvSpeakerSetup);
        // Back to the busses, then OK.
        const LRESULT busses = SendDlgItemMessage(dlg, kNvMixerSetup, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                  reinterpret_cast<LPARAM>("Busses"));
        SendDlgItemMessage(dlg, kNvMixerSetup, CB_SETCURSEL, static_cast<WPARAM>(busses), 0);
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(kNvMixerSetup, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(dlg, kNvMixerSetup)));
        Press(dlg, kNvTrack4);
        Press(dlg, IDOK);
    });
    EXPECT_EQ(chosen, "Busses");
    EXPECT_FALSE(speakerEnabled);
    EXPECT_EQ(speakerShown, "");
    EXPECT_TRUE(speakerEnabledSurround);
    EXPECT_EQ(speakerShownSurround, "5_1 ITU");
    ProjektInfo* pi = Named("NEW2.VIP");
    ASSERT_NE(pi, nullptr);
    int busses = 0, tracks = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        ((t->si_BusFlags & ROUTE_BUS) ? busses : tracks)++;
    EXPECT_EQ(busses, 2);
    EXPECT_EQ(tracks, 4);
    EXPECT_EQ(GetSettings().NewVIPMixerSetup, "Busses");
}

// The surround project the room simulation renders into: one track per channel in
// the remembered folder of its file kind, with the speaker setup and a surround bus
// track when asked.
TEST_F(NewProjectTest, SurroundProjectsTakeTheSpeakerSetupAndABusTrack) {
    Start();
    std::string folder = plat::os::ToWindowsPath(dir.Path());
    if (folder.back() != '\\') folder += '\\';
    // Kind 45 starts in the folder of the projects.
    SetFileKindFolder(33, nullptr, folder.c_str());
    SurroundSetup speakers{};
    speakers.SpeakerCount = 6;
    speakers.LfeCount = 1;
    speakers.LfeCutOffFreq = 120;
    struct Case {
        int copy;
        int32_t channels, tracks, busses;
    };
    for (const Case& c : {Case{1, 0, 6, 1}, Case{0, 4, 4, 0}}) {
        ProjektInfo* pi = CreateSurroundProject(45, c.copy, &speakers, c.channels, 1);
        ASSERT_NE(pi, nullptr);
        EXPECT_STREQ(pi->pi_Name, "SURROUND.VIP");
        EXPECT_EQ(std::string(pi->pi_Folder), folder);
        EXPECT_EQ(pi->pi_SampleRate, 44100);
        EXPECT_EQ(pi->pi_Length, 220500);
        int busses = 0, tracks = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
            ((t->si_BusFlags & ROUTE_BUS) ? busses : tracks)++;
        EXPECT_EQ(tracks, c.tracks) << c.copy;
        EXPECT_EQ(busses, c.busses) << c.copy;
        if (c.copy) {
            EXPECT_EQ(ProjektSurround(pi)->LfeCutOffFreq, 120);
            EXPECT_EQ(ProjektSurround(pi)->SurroundOn, 1);
        }
        DeleteProjekt(pi);
    }
}

// Templates from a folder of this test's own: without "Template.VIP" the template
// project is a two-track one (layout 5); a template file decides tracks and length
// but takes the dialog's rate; a file that does not load makes no project.
TEST_F(NewProjectTest, TemplateFilesAndTheTemplateProject) {
    const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "tmpl\\";
    std::filesystem::create_directories(dir.Path() + "tmpl");
    CNewVip::SetTemplateFolder(folder);
    Start();
    ProjektInfo* templ = GetTemplateProject(1);
    ASSERT_NE(templ, nullptr);
    EXPECT_EQ(templ->pi_Mode, 2);
    EXPECT_EQ(templ->pi_TemplateIndex, 5);
    EXPECT_STREQ(templ->pi_Name, "Template.VIP");
    EXPECT_EQ(std::string(templ->pi_Folder), folder);
    EXPECT_EQ(templ->pi_Named, 1);

    ProjektRequest r = qortest::VirtualProjectRequest("Trio.vip", 3, 441000, 44100, folder.c_str());
    ProjektInfo* trio = CreateProjekt(&r);
    ASSERT_NE(trio, nullptr);
    // The template remembers a record folder of its own; a project made from it does not.
    const std::string takes = plat::os::ToWindowsPath(dir.Path()) + "takes\\";
    SetFileKindFolder(43, trio, takes.c_str());
    ASSERT_EQ(std::string(GetFileKindFolder(43, trio, nullptr)), takes);
    ASSERT_NE(SaveProjektFile(trio, folder + "Trio.vip", 1, 0), nullptr);
    DeleteProjekt(trio);
    std::ofstream(dir.Path() + "tmpl/Broken.vip", std::ios::binary) << std::string("\x01\x02garbage", 9);

    struct Case {
        const char* file;
        bool made;
    };
    for (const Case& c : {Case{"Broken", false}, Case{"Trio", true}}) {
        const size_t modals = h.Modals().size();
        NewProject([&](HWND dlg) {
            const LRESULT item = SendDlgItemMessage(dlg, kNvTemplate, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                    reinterpret_cast<LPARAM>(c.file));
            ASSERT_GT(item, 0) << c.file;
            SendDlgItemMessage(dlg, kNvTemplate, CB_SETCURSEL, static_cast<WPARAM>(item), 0);
            SendMessage(dlg, WM_COMMAND, MAKEWPARAM(kNvTemplate, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(dlg, kNvTemplate)));
            SetDlgItemText(dlg, kNvRate, "48000");
            Press(dlg, IDOK);
        });
        ProjektInfo* pi = Named("NEW2.VIP");
        if (!c.made) {
            EXPECT_EQ(pi, nullptr);
            // The loader said why (one message beside the dialog itself).
            EXPECT_GE(h.Modals().size(), modals + 2) << c.file;
            continue;
        }
        ASSERT_NE(pi, nullptr);
        EXPECT_EQ(pi->pi_Mode, 3);
        EXPECT_EQ(pi->pi_SampleRate, 48000);
        EXPECT_NE(pi->pi_Length, NewProjectLength(0, 48000, 0));
        EXPECT_EQ(pi->pi_UndoCount, 1);
        EXPECT_EQ(std::string(GetFileKindFolder(43, pi, nullptr)), std::string(pi->pi_Folder));
        // The MIDI link settings' folder follows the new project's folder, not the template's.
        EXPECT_EQ(std::string(pi->pi_MidiLinkFolder), std::string(pi->pi_Folder));
    }
}

// ---- What a new project takes from the option word ----

// The option word in the settings file; File > New Virtual Project, OK. The project
// shows the grid, outputs mono, is fixed vertically, snaps to objects, crossfades,
// locks recorded objects and saves itself exactly as the word's bits say; its time
// unit is the word's one; its window spans the frame's client area at two thirds of
// its height; it does not count as modified.
struct NewProjectOptionWord {
    uint32_t word;
    int32_t timeFormat;
};
struct NewProjectOptionsTest : NewProjectTest, ::testing::WithParamInterface<NewProjectOptionWord> {};

TEST_P(NewProjectOptionsTest, TheNewProjectTakesEveryOptionOfTheWord) {
    const uint32_t word = GetParam().word;
    std::ofstream(options.settingsFile, std::ios::binary)
        << "[Tip]\r\nStartUp=1\r\n[Factors]\r\nSpurenzahl=0\r\nNewVipFlags=" << word
        << "\r\n[Paths]\r\nNewVIPBaseDirectory=" << base << "\r\n";
    CNewVip::SetTemplateFolder(plat::os::ToWindowsPath(dir.Path()) + "tmpl\\");
    Start();
    NewProject([&](HWND dlg) { Press(dlg, IDOK); });
    ProjektInfo* pi = Named("NEW2.VIP");
    ASSERT_NE(pi, nullptr);
    auto on = [word](uint32_t bit) { return (word & bit) != 0; };
    EXPECT_EQ(ProjectGridSwitch(pi), on(0x40));
    EXPECT_EQ((pi->pi_Flags & 0x40u) != 0, on(0x200));   // output mono
    EXPECT_EQ(IsProjectFixedVertically(pi), on(0x80));
    EXPECT_EQ((ProjectSnap(pi).flags & 1u) != 0, on(0x100));
    if (on(0x100)) EXPECT_EQ(ProjectSnap(pi).mode, 1);
    EXPECT_EQ(pi->pi_CrossfadeOption != 0, on(0x10000));
    EXPECT_EQ((pi->pi_Flags & 0x80u) != 0, on(0x400));   // lock recorded objects
    EXPECT_EQ((pi->pi_Flags & 0x1000u) != 0, on(0x4000));  // auto-save
    EXPECT_EQ(pi->pi_TimeFormat, GetParam().timeFormat);
    EXPECT_EQ(pi->pi_ChangeCount, 0);
    EXPECT_EQ(pi->pi_Changed, 0);

    // The window: the client area's width, two thirds of its height.
    RECT area{};
    GetClientRect(GetMainFrameClient(), &area);
    WINDOWPLACEMENT wp{};
    ASSERT_TRUE(GetWindowPlacement(static_cast<HWND>(pi->pi_Window), &wp));
    EXPECT_EQ(wp.rcNormalPosition.left, area.left);
    EXPECT_EQ(wp.rcNormalPosition.right, area.right);
    EXPECT_EQ(wp.rcNormalPosition.top, area.top);
    EXPECT_EQ(wp.rcNormalPosition.bottom, area.top + (area.bottom - area.top) * 2 / 3);
}

INSTANTIATE_TEST_SUITE_P(Words, NewProjectOptionsTest,
                         ::testing::Values(NewProjectOptionWord{0x40u | 0x80u | 0x100u | 0x200u | 0x400u | 0x4000u |
                                                                    0x10000u | 0x2u,
                                                                2},
                                           NewProjectOptionWord{0x1u, 1},
                                           NewProjectOptionWord{0x20u | 0x80u | 0x4000u | 0x10000u, 6}));

// "Project Options ..." of the new-project dialog edits the template project on the
// options page; the template is saved; OK makes a project with the template's grid,
// lock, auto-save, crossfade, damping, tempo and meter. Output mono is not taken from
// the template: it follows the option word (here off).
TEST_F(NewProjectTest, ProjectOptionsEditTheTemplateThatTheNewProjectCopies) {
    const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "tmpl\\";
    std::filesystem::create_directories(dir.Path() + "tmpl");
    CNewVip::SetTemplateFolder(folder);
    std::ofstream(options.settingsFile, std::ios::binary)
        << "[Tip]\r\nStartUp=1\r\n[Factors]\r\nSpurenzahl=0\r\nNewVipFlags=1\r\n[Paths]\r\nNewVIPBaseDirectory="
        << base << "\r\n";
    Start();
    bool pageSeen = false;
    NewProject([&](HWND dlg) {
        h.AnswerModalWith([&](HWND info) {
            pageSeen = GetDlgItem(info, kPiShowGrid) != nullptr;
            for (int id : {kPiShowGrid, kPiLockRecorded, kPiAutoSave, kPiAutoCrossfade})
                CheckDlgButton(info, id, 1);
            Press(info, kPiDamping0 + 3);
            SetDlgItemText(info, kPiTempo, "90");
            SetDlgItemText(info, kPiNumerator, "3");
            Press(info, IDOK);
        });
        Press(dlg, kNvProjectOptions);
        Press(dlg, IDOK);
    });
    EXPECT_TRUE(pageSeen);
    ASSERT_TRUE(std::filesystem::exists(dir.Path() + "tmpl/Template.VIP"));
    ProjektInfo* pi = Named("NEW2.VIP");
    ASSERT_NE(pi, nullptr);
    EXPECT_TRUE(ProjectGridSwitch(pi));
    EXPECT_EQ(pi->pi_Flags & 0x80u, 0x80u);      // lock recorded objects
    EXPECT_EQ(pi->pi_Flags & 0x1000u, 0x1000u);  // auto-save
    EXPECT_EQ(pi->pi_Flags & 0x40u, 0u);         // output mono follows the option word (off)
    EXPECT_NE(pi->pi_CrossfadeOption, 0);
    EXPECT_EQ(pi->pi_Headroom, 3);
    EXPECT_DOUBLE_EQ(pi->pi_Tempo, 90.0);
    EXPECT_EQ(pi->pi_MeterNumerator, 3);
    EXPECT_EQ(pi->pi_ChangeCount, 0);

    // The saved template reads back with the edited values.
    std::filesystem::copy_file(dir.Path() + "tmpl/Template.VIP", dir.File("t2.VIP"));
    ProjektInfo* saved = LoadProjektFile(plat::os::ToWindowsPath(dir.File("t2.VIP")), 0, 0, 1, 0);
    ASSERT_NE(saved, nullptr);
    EXPECT_DOUBLE_EQ(saved->pi_Tempo, 90.0);
    EXPECT_EQ(saved->pi_MeterNumerator, 3);
    EXPECT_EQ(saved->pi_Flags & 0x1080u, 0x1080u);
}

// The template saved through "Project Options ..." decides the next start's project:
// the project a start makes (the start dialog's new project with its record window)
// copies the tempo and meter of Template.VIP.
TEST_F(NewProjectTest, TheStartProjectTakesTheSettingsOfTheSavedTemplate) {
    const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "tmpl\\";
    std::filesystem::create_directories(dir.Path() + "tmpl");
    CNewVip::SetTemplateFolder(folder);
    Start();
    NewProject([&](HWND dlg) {
        h.AnswerModalWith([&](HWND info) {
            SetDlgItemText(info, kPiTempo, "90");
            SetDlgItemText(info, kPiNumerator, "3");
            Press(info, IDOK);
        });
        Press(dlg, kNvProjectOptions);
        Press(dlg, IDCANCEL);
    });
    ASSERT_TRUE(std::filesystem::exists(dir.Path() + "tmpl/Template.VIP"));
    ExitInstance();
    // The next start: its start dialog is answered with the new project and its record
    // window (choice 3), which start-up opens once the window is up.
    struct StartChoice {
        StartChoice() { GetAppShellHooks().runStartDialog = [] { return 3; }; }
        ~StartChoice() { GetAppShellHooks().runStartDialog = nullptr; }
    } choice;
    Start();
    ProjektInfo* start = Named("NEW.VIP");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->pi_Hidden, 0);
    EXPECT_EQ(start->pi_Mode, 4);
    EXPECT_DOUBLE_EQ(start->pi_Tempo, 90.0);
    EXPECT_EQ(start->pi_MeterNumerator, 3);
    EXPECT_NE(TemplateProjekt(), nullptr);
}

// The program's start project: the first track is armed for recording; in mono-pair
// mode (option bit 0x2000) the second one too. The project does not count as modified.
TEST_F(NewProjectTest, TheStartProjectArmsItsFirstTrackAndInMonoPairModeTheSecond) {
    Start();
    struct Case {
        uint32_t word;
        bool secondArmed;
    };
    for (const Case& c : {Case{0x14084u, false}, Case{0x14084u | 0x2000u, true}}) {
        GetSettings().NewVipFlags = static_cast<int32_t>(c.word);
        ProjektInfo* pi = CreateDefaultProject(6, 0);
        ASSERT_NE(pi, nullptr);
        std::vector<bool> armed;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
            armed.push_back((t->si_TrackFlags & 0x100u) != 0);
        EXPECT_EQ(armed, (std::vector<bool>{true, c.secondArmed, false, false})) << c.word;
        EXPECT_EQ(pi->pi_ChangeCount, 0) << c.word;
        EXPECT_EQ(pi->pi_Changed, 0) << c.word;
    }
}

// The program's start project has its mixer reset: for stereo, mono-pair tracks are
// panned hard left and right and each pair linked while stereo tracks sit in the
// centre unlinked; in mono-pair mode (bit 0x2000) the stereo tracks are panned apart
// and linked in pairs instead. Trims and volumes are at 0 dB; the project does not
// count as modified.
TEST_F(NewProjectTest, TheStartProjectsMixerIsResetForStereoOrMonoPairs) {
    Start();
    struct Case {
        int32_t layout;
        uint32_t word;
        std::vector<int32_t> pans;
        std::vector<uint32_t> links;  // link bit of each track
    };
    const Case cases[] = {
        {2, 0x14084u, {-32768, 32767, -32768, 32767}, {1, 0, 1, 0}},       // mono pairs, stereo reset
        {6, 0x14084u, {0, 0, 0, 0}, {0, 0, 0, 0}},                         // stereo tracks, stereo reset
        {6, 0x14084u | 0x2000u, {-32768, 32767, -32768, 32767}, {1, 0, 1, 0}},  // stereo tracks, mono reset
        {2, 0x14084u | 0x2000u, {0, 0, 0, 0}, {0, 0, 0, 0}},               // mono pairs, mono reset
    };
    for (const Case& c : cases) {
        GetSettings().NewVipFlags = static_cast<int32_t>(c.word);
        ProjektInfo* pi = CreateDefaultProject(c.layout, 1);
        ASSERT_NE(pi, nullptr) << c.layout;
        std::vector<int32_t> pans;
        std::vector<uint32_t> links;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
            pans.push_back(t->si_MixChannel.mc_Pan);
            links.push_back(t->si_MixChannel.mc_Flags & 0x1u);
            EXPECT_EQ(t->si_MixChannel.mc_Volume, 32767) << c.layout << " " << c.word;
            EXPECT_EQ(t->si_MixChannel.mc_Gain, TrimPositionToGain(0.5)) << c.layout << " " << c.word;
        }
        EXPECT_EQ(pans, c.pans) << c.layout << " " << c.word;
        EXPECT_EQ(links, c.links) << c.layout << " " << c.word;
        EXPECT_EQ(pi->pi_ChangeCount, 0) << c.layout << " " << c.word;
        DeleteProjekt(pi);
    }
}

// A saved project of stereo tracks reopens with its stereo tracks (two channels each),
// saved and reopened again as well.
TEST_F(NewProjectTest, ASavedProjectReopensWithItsStereoTracks) {
    Start();
    struct Case {
        int32_t layout;
        std::vector<uint32_t> kinds;  // the kind bits of each track
    };
    for (const Case& c : {Case{6, {0x80u, 0x80u, 0x80u, 0x80u}}, Case{5, {0x80u, 0x80u}}}) {
        ProjektInfo* pi = CreateDefaultProject(c.layout, 1);
        ASSERT_NE(pi, nullptr) << c.layout;
        const auto kinds = [](ProjektInfo* p) {
            std::vector<uint32_t> k;
            for (SampleInfo* t = HeadOf<SampleInfo>(&p->pi_TrackList); t; t = NextOf(t))
                k.push_back(t->si_Flags & (SF_STEREO | SF_LEFT | SF_RIGHT | SF_MONO));
            return k;
        };
        const auto channels = [](ProjektInfo* p) {
            std::vector<int32_t> n;
            for (SampleInfo* t = HeadOf<SampleInfo>(&p->pi_TrackList); t; t = NextOf(t)) n.push_back(t->si_Channels);
            return n;
        };
        ASSERT_EQ(kinds(pi), c.kinds) << c.layout;
        const std::vector<int32_t> made = channels(pi);
        const std::string file = plat::os::ToWindowsPath(dir.File("kinds" + std::to_string(c.layout) + ".VIP"));
        ASSERT_NE(SaveProjektFile(pi, file, 1, 0), nullptr) << c.layout;
        DeleteProjekt(pi);
        ProjektInfo* again = LoadProjektFile(file, 0, 0, 1, 0);
        ASSERT_NE(again, nullptr) << c.layout;
        EXPECT_EQ(kinds(again), c.kinds) << c.layout;
        EXPECT_EQ(channels(again), made) << c.layout;
        // Saved and opened once more, the kinds still hold.
        ASSERT_NE(SaveProjektFile(again, file, 1, 0), nullptr) << c.layout;
        DeleteProjekt(again);
        again = LoadProjektFile(file, 0, 0, 1, 0);
        ASSERT_NE(again, nullptr) << c.layout;
        EXPECT_EQ(kinds(again), c.kinds) << c.layout;
        DeleteProjekt(again);
    }
}

// ---- The option word, lengths, layouts and limits ----

// Every requested project is made by the application: a wave project of existing files
// on a CD-ROM opens read-only, and under the run mode RunFlags2 0x4 read-only and
// liftable; elsewhere it opens writable.
TEST_F(NewProjectTest, RequestedWaveProjectsOnACdRomOpenReadOnly) {
    Start();
    const std::string folder = dir.Path() + "disc";
    std::filesystem::create_directories(folder);
    const std::string wav = folder + "/take.wav";
    qortest::Shell("sox -n -r 8000 -b 16 -c 2 '" + wav + "' synth 0.01 sine 300");
    const int32_t frames = static_cast<int32_t>((std::filesystem::file_size(wav) - 44) / 4);
    const std::string table = dir.File("mounts");
    std::ofstream(table) << "/dev/sda1 / ext4 rw 0 0\n/dev/sr0 " << folder << " iso9660 ro 0 0\n";
    const std::string winFolder = plat::os::ToWindowsPath(folder + "/");
    struct Case {
        const char* what;
        bool onCd;
        uint32_t runFlags2;
        bool readOnly, liftable;
    } cases[] = {
        {"elsewhere", false, 0, false, false},
        {"on a CD-ROM", true, 0, true, false},
        {"liftable run mode", false, 0x4, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetMountTableFile(c.onCd ? table : "");
        RunFlags2 |= c.runFlags2;
        ProjektRequest r{};
        r.pr_Sample.sr_Length = frames;
        r.pr_Sample.sr_Bits = 16;
        r.pr_Sample.sr_Flags = SF_WAVEPROJECT | SF_RIFF | SF_EXISTS | SF_STEREO;
        r.pr_Sample.sr_Tracks = 1;
        r.pr_Sample.sr_Kind = 1;
        r.pr_Sample.sr_Name = "take.wav";
        r.pr_Sample.sr_Folder = winFolder.c_str();
        std::snprintf(r.pr_Sample.sr_SourceName, sizeof r.pr_Sample.sr_SourceName, "%stake.wav", winFolder.c_str());
        r.pr_SampleRate = 8000;
        r.pr_VisibleTracks = 1;
        ProjektInfo* pi = OpenRequestedProject(&r);
        RunFlags2 &= ~c.runFlags2;
        SetMountTableFile("");
        ASSERT_NE(pi, nullptr);
        EXPECT_EQ((pi->pi_Flags & PF_READONLY) != 0, c.readOnly);
        EXPECT_EQ((pi->pi_Flags2 & PF2_READONLY_LIFTABLE) != 0, c.liftable);
        EXPECT_EQ(r.pr_Sample.sr_OpenFlags, 0) << "the caller's request is left as it was";
        CloseProjekt(pi, 0);
    }
}

TEST(NewProjectRules, OptionWordKeepsOneTimeUnitAndTheCheckBoxes) {
    struct Case {
        uint32_t in;
        bool subfolder;
        uint32_t out;
    } cases[] = {
        {0x14084u, true, 0x14084u},           {0x10u, true, 0x4u},           {0x8u | 0x20u, true, 0x4u},
        {0x20u | 0x1u, true, 0x20u},          {0x0u, false, 0x1u | 0x1000000u}, {0x2u | 0x4u, true, 0x2u},
        {0x100000u | 0x800000u, true, 0x100000u}, {0x1u | 0x3000u | 0x400u, true, 0x1u | 0x3000u | 0x400u},
    };
    for (const Case& c : cases) EXPECT_EQ(RebuildNewProjectFlags(c.in, c.subfolder), c.out) << std::hex << c.in;
}

TEST(NewProjectRules, LengthsMinutesAndTrackChoices) {
    EXPECT_EQ(NewProjectLength(0, 44100, 0), 2646000);
    EXPECT_EQ(NewProjectLength(1, 48000, 0), 28800000);
    EXPECT_EQ(NewProjectLength(2, 96000, 0), 345600000);
    EXPECT_EQ(NewProjectLength(3, 500000, 100000), 0x78000000);
    EXPECT_EQ(NewProjectLength(-1, 44100, 5), 441000);
    EXPECT_EQ(ClampNewProjectMinutes(761, 44100), 760);
    EXPECT_EQ(ClampNewProjectMinutes(0, 44100), 1);
    EXPECT_EQ(ClampNewProjectMinutes(-5, 44100), 1);
    const int32_t layouts[] = {4, 5, 6, 7, 9, 0, 0};
    const int32_t choices[] = {0, 1, 2, 3, 4, -1, 5};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(TrackChoiceToLayout(choices[i]), layouts[i]) << choices[i];
    EXPECT_EQ(GetLayoutTrackKind(11, 0), 0u);
    EXPECT_EQ(GetLayoutTrackKind(1, 3), 0x1001u);
    EXPECT_EQ(GetLayoutTrackPan(3, 5), 32767);
}

TEST(NewProjectRules, ProposedNamesSkipTheExistingProjects) {
    qortest::ScratchDir d;
    const std::string base = plat::os::ToWindowsPath(d.Path());
    EXPECT_EQ(ProposeNewProjectName(base), "NEW");
    for (const char* n : {"NEW", "NEW1", "NEW2"}) {
        std::filesystem::create_directories(d.Path() + n);
        std::ofstream(d.Path() + n + "/" + n + ".VIP") << "x";
    }
    EXPECT_EQ(ProposeNewProjectName(base), "NEW3");
}

}  // namespace

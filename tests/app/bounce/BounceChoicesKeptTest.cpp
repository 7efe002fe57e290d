// The export choices survive File > Exit and a restart: the bounce dialog's format
// (MP3), its bit rate chosen in "Format Settings", and the bit resolution chosen before
// the format greyed it (32-bit float), which comes back once Wave is chosen again; the
// Ogg Vorbis export's bit rate and variable-rate switch.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "EndToEndSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/bounce/BouncePresets.h"
#include "app/wiring/EngineWiring.h"
#include "engine/Startup.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "media/ACMExport.h"
#include "media/MPEGExport.h"
#include "media/OGGExport.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Window.h"
#include "storage/AudioFileHooks.h"
#include "storage/open/OpenAudio.h"

namespace qortest {
namespace {

namespace pw = plat::win;

// Control and command numbers must match the resources of the program, because the tests reach
// menu items and dialog controls by number alone.
constexpr unsigned kTrackBouncing = 32960;
constexpr int kFmtWave = 658, kFmtMp3 = 680, kFmtSettings = 659, kFmtText = 663, kBit16 = 105, kBitFloat = 1169;
constexpr int kBitrateList = 486;
constexpr unsigned kExportOgg = 39688;
constexpr int kOggBitrateList = 279, kOggVariable = 4096;

// The text of a list's selected entry.
std::string SelectedText(pw::HWND list) {
    // LB_GETCURSEL gives -1 when no row is selected. The text is then left empty, so a comparison
    // with a chosen entry fails instead of reading a wrong row.
    const auto at = pw::SendMessage(list, pw::LB_GETCURSEL, 0, 0);
    char t[64] = "";
    if (at >= 0) pw::SendMessage(list, pw::LB_GETTEXT, static_cast<pw::WPARAM>(at), reinterpret_cast<pw::LPARAM>(t));
    return t;
}

// Each test builds song.VIP, starts the program, confirms choices in a dialog, calls Restart,
// opens the project again and reads the same dialog. MakeProject has to run before InitInstance,
// since it starts and ends the engine itself in this same process.
struct BounceChoicesKept : AppInstanceFixture {
    // song.VIP: one track holding a short sox-made file.
    void MakeProject() {
        // The -n option gives sox no input, so the source is pure synthesis: 0.3 s at 44100 Hz is
        // 13230 stereo frames. The ASSERT macros return from the function on failure, which is why
        // the helpers using them return void.
        ASSERT_TRUE(Sox("-n -r 44100 -c 2 -b 16 " + Quote(dir.File("a.wav")) + " synth 0.3 sine 441 vol 0.3"));
        InstallEngineServices();
        ASSERT_EQ(InitEngine(), 1);
        // The trailing backslash lets the same string serve as the folder of the request and as
        // the prefix of the file name saved below.
        const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
        ProjektRequest r = VirtualProjectRequest("song.VIP", 1, 10000, 44100, folder.c_str());
        r.pr_Sample.sr_Flags |= SF_STEREO;
        ProjektInfo* v = CreateProjekt(&r);
        ASSERT_NE(v, nullptr);
        // Passing v makes the wave an object inside the virtual project instead of a project of
        // its own.
        ASSERT_NE(OpenWaveProjekt(plat::os::ToWindowsPath(dir.File("a.wav")).c_str(), nullptr, OPEN_HD, 1, nullptr, v,
                                  nullptr, 1),
                  nullptr);
        ASSERT_EQ(GetAudioFileHooks().saveProjektFile(v, (folder + "song.VIP").c_str()), 1);
        // From here on only the saved file counts: the projects and the engine are closed, so the
        // program later loads song.VIP from disk like a user's file.
        DeleteProjekt(v);
        CloseAllProjekts(0);
        ExitEngine();
    }
    // Clicks the middle of the control, then pumps, so that messages the click left queued are
    // handled before the caller reads the dialog.
    void Click(pw::HWND dlg, int id) {
        h.Click(h.Centre(pw::GetDlgItem(dlg, id)));
        h.Pump();
    }
    static bool On(pw::HWND dlg, int id) { return pw::IsDlgButtonChecked(dlg, id) == pw::BST_CHECKED; }
    static bool Enabled(pw::HWND dlg, int id) { return pw::IsWindowEnabled(pw::GetDlgItem(dlg, id)); }
    // Imitates a new process inside the running one. The order matters: the exit comes first so
    // that it still sees the chosen values, then leftovers are cleared, then the program starts
    // again with the same options.
    void Restart() {
        ExitInstance();
        // Takes messages left by the first run off the queue without dispatching them, so the
        // second run cannot receive them.
        for (pw::MSG m; pw::PeekMessage(&m, nullptr, 0, 0, pw::PM_REMOVE);) {
        }
        // What this process still holds from the first run is forgotten: only the
        // settings file carries the choices over.
        Mp3Bitrate = 128;
        // The reset values differ from what the tests choose (192 kBit/s, variable rate off). With
        // equal values a lost setting would go unnoticed.
        OggBitrate = 128000;
        OggVariableBitrate = 1;
        // Rows count from 0, so -1 cannot pass for a remembered row.
        AcmLastCodecRow = AcmLastFormatRow = -1;
        LastBounceFormat() = KeptBounceFormat{};
        ASSERT_TRUE(InitInstance(options));
    }
};

TEST_F(BounceChoicesKept, FormatBitRateAndResolutionComeBackAfterARestart) {
    MakeProject();
    ASSERT_TRUE(InitInstance(options));
    ASSERT_NE(OpenFromFileMenu(h, plat::os::ToWindowsPath(dir.File("song.VIP"))), nullptr);
    std::string textBefore;
    // The handler is only registered here; it runs when Command below opens the dialog.
    // Registering it after Command would be too late.
    h.AnswerModalWith([&](pw::HWND dlg) {
        // The float resolution has to be clicked before MP3, because MP3 disables that control.
        Click(dlg, kBitFloat);
        Click(dlg, kFmtMp3);
        EXPECT_FALSE(Enabled(dlg, kBitFloat));
        // "Format Settings": 192 kBit/s.
        h.AnswerModalWith([&](pw::HWND settings) {
            const pw::HWND list = pw::GetDlgItem(settings, kBitrateList);
            const auto n = pw::SendMessage(list, pw::LB_GETCOUNT, 0, 0);
            for (pw::LRESULT i = 0; i < n; ++i) {
                char t[64] = "";
                pw::SendMessage(list, pw::LB_GETTEXT, static_cast<pw::WPARAM>(i), reinterpret_cast<pw::LPARAM>(t));
                // If several rows contain 192, the last one stays selected.
                if (std::string(t).find("192") != std::string::npos)
                    pw::SendMessage(list, pw::LB_SETCURSEL, static_cast<pw::WPARAM>(i), 0);
            }
            pw::SendMessage(settings, pw::WM_COMMAND, pw::IDOK, 0);
        });
        Click(dlg, kFmtSettings);
        textBefore = pw::GetDlgItemString(dlg, kFmtText);
        // OK asks for a file name, so the answer must be ready before IDOK is sent.
        h.AnswerFileDialog(plat::os::ToWindowsPath(dir.File("mix.mp3")));
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDOK, 0);
    });
    Command(kTrackBouncing);
    // Checked before the restart to tell a bit rate that was never set from one that was lost.
    EXPECT_NE(textBefore.find("192 kBit/s"), std::string::npos) << textBefore;

    Restart();
    ASSERT_NE(OpenFromFileMenu(h, plat::os::ToWindowsPath(dir.File("song.VIP"))), nullptr);
    // Each flag starts at the opposite of its expected value, so a dialog that never opens fails
    // the test.
    bool mp3 = false, floatGreyed = false, floatAgain = false, sixteen = true;
    std::string text;
    h.AnswerModalWith([&](pw::HWND dlg) {
        mp3 = On(dlg, kFmtMp3);
        floatGreyed = !Enabled(dlg, kBitFloat);
        text = pw::GetDlgItemString(dlg, kFmtText);
        Click(dlg, kFmtWave);
        // Checked and enabled are tested together: a mark on a control still greyed would not be a
        // usable choice.
        floatAgain = On(dlg, kBitFloat) && Enabled(dlg, kBitFloat);
        sixteen = On(dlg, kBit16);
        // Cancel ends the dialog without an export, so no file dialog needs an answer.
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDCANCEL, 0);
    });
    Command(kTrackBouncing);
    EXPECT_TRUE(mp3);
    EXPECT_TRUE(floatGreyed);
    EXPECT_NE(text.find("192 kBit/s"), std::string::npos) << text;
    EXPECT_TRUE(floatAgain);
    EXPECT_FALSE(sixteen);
}

// File > Export Audio > Ogg Vorbis: the bit rate and the variable-rate switch chosen in
// its "Format Settings" come back after a restart.
TEST_F(BounceChoicesKept, TheOggExportsBitRateComesBackAfterARestart) {
    MakeProject();
    ASSERT_TRUE(InitInstance(options));
    ASSERT_NE(OpenFromFileMenu(h, plat::os::ToWindowsPath(dir.File("song.VIP"))), nullptr);
    std::string chosen;
    h.AnswerModalWith([&](pw::HWND dlg) {
        const pw::HWND list = pw::GetDlgItem(dlg, kOggBitrateList);
        const auto n = pw::SendMessage(list, pw::LB_GETCOUNT, 0, 0);
        for (pw::LRESULT i = 0; i < n; ++i) {
            char t[64] = "";
            pw::SendMessage(list, pw::LB_GETTEXT, static_cast<pw::WPARAM>(i), reinterpret_cast<pw::LPARAM>(t));
            if (std::string(t).find("192") != std::string::npos) pw::SendMessage(list, pw::LB_SETCURSEL, static_cast<pw::WPARAM>(i), 0);
        }
        chosen = SelectedText(list);
        // CheckDlgButton changes the mark without notifying the dialog, so the test relies on OK
        // reading the control's state.
        pw::CheckDlgButton(dlg, kOggVariable, pw::BST_UNCHECKED);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDOK, 0);
    });
    h.AnswerFileDialog(plat::os::ToWindowsPath(dir.File("mix.ogg")));
    Command(kExportOgg);
    // Without this check, two empty texts would satisfy the comparison of shown and chosen at the
    // end.
    ASSERT_NE(chosen.find("192"), std::string::npos) << chosen;

    Restart();
    ASSERT_NE(OpenFromFileMenu(h, plat::os::ToWindowsPath(dir.File("song.VIP"))), nullptr);
    std::string shown;
    bool variable = true;
    h.AnswerModalWith([&](pw::HWND dlg) {
        shown = SelectedText(pw::GetDlgItem(dlg, kOggBitrateList));
        variable = On(dlg, kOggVariable);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDCANCEL, 0);
    });
    Command(kExportOgg);
    EXPECT_EQ(shown, chosen);
    EXPECT_FALSE(variable);
}


// Selects a row of a list box or combo box as a click does.
void KeptSelectRow(pw::HWND dlg, int id, int row, bool combo) {
    // The SETCURSEL messages move the selection silently. A real click also sends the parent a
    // selection-change notification, so that one is sent by hand, with the control's id in the low
    // word and the code in the high word.
    pw::SendDlgItemMessage(dlg, id, combo ? pw::CB_SETCURSEL : pw::LB_SETCURSEL, static_cast<pw::WPARAM>(row), 0);
    pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(id, combo ? pw::CBN_SELCHANGE : pw::LBN_SELCHANGE),
                    reinterpret_cast<pw::LPARAM>(pw::GetDlgItem(dlg, id)));
}

// The row after the selected one (the first after the last).
int KeptNextRow(pw::HWND dlg, int id, bool combo) {
    const auto n = pw::SendDlgItemMessage(dlg, id, combo ? pw::CB_GETCOUNT : pw::LB_GETCOUNT, 0, 0);
    const auto at = pw::SendDlgItemMessage(dlg, id, combo ? pw::CB_GETCURSEL : pw::LB_GETCURSEL, 0, 0);
    // With 5 rows, row 4 wraps to (4 + 1) % 5 = 0, and no selection (-1) also gives row 0. An
    // empty list gives 0 without dividing by zero. A single row gives itself, so nothing changes.
    return n > 0 ? static_cast<int>((at + 1) % n) : 0;
}

// An export dialog of File > Export Audio: what is changed in it before its OK, and
// what it shows (the values a restart must keep).
struct KeptExportDialog {
    unsigned command;
    const char* name;
    const char* file;
    // Must alter something that shown reports, since the test demands different texts before and
    // after it.
    std::function<void(pw::HWND)> change;
    // Only reads the dialog, and its text must come out the same for the same choices, because it
    // is compared across the restart.
    std::function<std::string(pw::HWND)> shown;
};

constexpr int kWmaProfiles = 112, kWmaAuthor = 469, kAcmCodecs = 483, kAcmFormats = 565;

// Built once and kept for the whole run, so references to its entries stay valid. The fixed order
// also pairs each entry with its stored text by index.
const std::vector<KeptExportDialog>& KeptExportDialogs() {
    static const std::vector<KeptExportDialog> dialogs = {
        {33554, "Windows Media...", "mix.wma",
         [](pw::HWND dlg) {
             KeptSelectRow(dlg, kWmaProfiles, KeptNextRow(dlg, kWmaProfiles, false), false);
             pw::SetDlgItemText(dlg, kWmaAuthor, "A. Person");
         },
         [](pw::HWND dlg) {
             return "profile " + SelectedText(pw::GetDlgItem(dlg, kWmaProfiles)) + ", author " +
                    pw::GetDlgItemString(dlg, kWmaAuthor);
         }},
        {33003, "Wave... (codec chooser)", "mix.wav",
         [](pw::HWND dlg) { KeptSelectRow(dlg, kAcmFormats, KeptNextRow(dlg, kAcmFormats, false), false); },
         [](pw::HWND dlg) {
             // The codec row is reported though only the format is changed, so a codec that shifts
             // over the restart fails the test too.
             return "codec row " + std::to_string(pw::SendDlgItemMessage(dlg, kAcmCodecs, pw::CB_GETCURSEL, 0, 0)) +
                    ", format " + SelectedText(pw::GetDlgItem(dlg, kAcmFormats));
         }},
    };
    return dialogs;
}

// The Windows Media and Wave (codec) export dialogs: a profile, a clip text, a format
// row chosen and confirmed come back after File > Exit and a restart.
TEST_F(BounceChoicesKept, TheExportDialogsChoicesComeBackAfterARestart) {
    MakeProject();
    ASSERT_TRUE(InitInstance(options));
    ASSERT_NE(OpenFromFileMenu(h, plat::os::ToWindowsPath(dir.File("song.VIP"))), nullptr);
    std::vector<std::string> set;
    for (const KeptExportDialog& d : KeptExportDialogs()) {
        SCOPED_TRACE(d.name);
        std::string before, chosen;
        h.AnswerModalWith([&](pw::HWND dlg) {
            before = d.shown(dlg);
            d.change(dlg);
            // Lets the dialog finish reacting to the change before its new state is recorded.
            h.Pump();
            chosen = d.shown(dlg);
            pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDOK, 0);
        });
        h.AnswerFileDialog(plat::os::ToWindowsPath(dir.File(d.file)));
        Command(d.command);
        // EXPECT rather than ASSERT keeps the loop going, so the other dialog is still tried and
        // set receives one text per dialog.
        EXPECT_NE(chosen, before) << "nothing was changed";
        EXPECT_TRUE(plat::os::PathExists(dir.File(d.file))) << "the export was not written";
        set.push_back(chosen);
    }

    // One restart follows both exports, so the choices of the two dialogs must survive side by
    // side.
    Restart();
    ASSERT_NE(OpenFromFileMenu(h, plat::os::ToWindowsPath(dir.File("song.VIP"))), nullptr);
    for (size_t i = 0; i < KeptExportDialogs().size(); ++i) {
        const KeptExportDialog& d = KeptExportDialogs()[i];
        SCOPED_TRACE(d.name);
        std::string after;
        bool opened = false;
        h.AnswerModalWith([&](pw::HWND dlg) {
            opened = true;
            after = d.shown(dlg);
            pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDCANCEL, 0);
        });
        Command(d.command);
        // Separates a dialog that did not open from one that lost its choice; both would leave a
        // wrong text in after.
        ASSERT_TRUE(opened);
        EXPECT_EQ(after, set[i]);
    }
    EXPECT_EQ(h.UnansweredModals(), 0);
}

}  // namespace
}  // namespace qortest

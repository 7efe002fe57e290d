// The CD-TEXT editor (490) through the program: "CD Text / MP3 ID Editor..." from the
// CD/DVD menu, texts typed page by page into the project's records, the CD-TEXT that a
// burn to a BIN/CUE image carries and libcdio reads back, the .cdt file saved and
// loaded through the editor's buttons, and the editor reached from the manager (131),
// the recording options (107) and the format settings' hook.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "ScreenshotSupport.h"
#include "TestSupport.h"
#include "app/SongWindowFixture.h"
#include "app/cd/CdBurn.h"
#include "app/cd/CdCommands.h"
#include "cd/CdMarkers.h"
#include "cd/CdRecorder.h"
#include "cd/CdTextRecord.h"
#include "edit/markers/MarkerLists.h"
#include "engine/base/AppServices.h"
#include "engine/memory/Pools.h"
#include "media/ChooseBitrate.h"
#include "platform/cdio/AudioDisc.h"
#include "platform/os/files/Path.h"
#include "platform/win/dialogs/CommonDialogs.h"

namespace pw = plat::win;

namespace {

// Control ids of the editor's dialog template; the tests reach fields only through these numbers,
// so a renumbered control has to be changed here too. Ids of other dialogs are written as literals
// where they are used.
constexpr int kCtSel = 1001, kCtGroup = 1002, kCtTitle = 1010, kCtArtist = 1011, kCtSongWriter = 1012,
              kCtMessage = 1015, kCtGenre = 1018, kCtId3 = 1019, kCtDiscId = 1020, kCtPrev = 1030, kCtNext = 1031,
              kCtLoad = 1032, kCtSave = 1033;

// Each test starts from a known disc layout: the song's own markers are dropped and replaced by
// two tracks and a closing type 3 marker. The song, the project and the modal answers come from
// SongWindowFixture.
struct CdTextEditorTest : SongWindowFixture {
    std::vector<std::string> messages;
    // Copy of the application hooks from before the test. The replacements capture the fixture or
    // a test's locals, so they must not stay installed after the test.
    AppHooks saved;
    MarkerListEntry* tracks[2] = {};
    void SetUp() override {
        SongWindowFixture::SetUp();
        saved = GetAppHooks();
        // Message boxes are answered at once with 1 instead of blocking, and their texts are kept
        // so that a failed assertion can print what the program complained about.
        GetAppHooks().showMessageBox = [this](const std::string& text, uint32_t, uint32_t) {
            messages.push_back(text);
            return 1;
        };
        // The loop after this takes the head of marker list 0 until the list is empty, so it ends
        // only because each delete unlinks that head.
        OpenSong();
        while (MarkerListEntry* m = HeadOf<MarkerListEntry>(&v->pi_MarkerLists[0])) DeleteCursorEntry(v, m, 0);
        // Raises the length to at least 529200 samples, 12 seconds at 44100 Hz, so that the last
        // marker at sample 441000 still lies inside the song. A longer song keeps its length.
        v->pi_Length = std::max(v->pi_Length, 12 * 44100);
        tracks[0] = NewCdMarker(v, 0, "", 0, 1, 0, 1, 0, 0);
        tracks[1] = NewCdMarker(v, 0, "", 5 * 44100, 1, 0, 1, 0, 0);
        NewCdMarker(v, 3, "", 10 * 44100, 1, 0, 1, 0, 0);
        // A fatal failure in SetUp makes googletest skip the test body, so the tests can use both
        // track pointers unchecked.
        ASSERT_NE(tracks[0], nullptr);
        ASSERT_NE(tracks[1], nullptr);
    }
    void TearDown() override {
        GetAppHooks() = saved;
        unsetenv("QOR_CDRECORDER");
        // The recorder list is forgotten after every change of QOR_CDRECORDER, so that a list made
        // under the old value is not used again.
        ForgetRecorderList();
        SongWindowFixture::TearDown();
    }
    // SendMessage returns after the dialog has handled the click, so the caller can read the
    // result on the next line.
    static void Click(pw::HWND dlg, int id) { pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(id, pw::BN_CLICKED), 0); }
    static void Choose(pw::HWND dlg, int combo, const char* text) {
        // A start index of -1 searches from the first row. A text that is not found gives a
        // negative result, which the assertion catches before it is used as a row.
        const auto row = pw::SendDlgItemMessage(dlg, combo, pw::CB_FINDSTRINGEXACT, static_cast<pw::WPARAM>(-1),
                                                reinterpret_cast<pw::LPARAM>(text));
        ASSERT_GE(row, 0) << text;
        pw::SendDlgItemMessage(dlg, combo, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(row), 0);
        // CB_SETCURSEL does not notify the parent, so the selection change is sent by hand;
        // without it the dialog would not react to the new row.
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(combo, pw::CBN_SELCHANGE),
                        reinterpret_cast<pw::LPARAM>(pw::GetDlgItem(dlg, combo)));
    }
    // Types the album and both tracks, page by page, and ends with OK.
    void TypeTheDisc(pw::HWND dlg) {
        // The checks in this helper do not abort, so a mismatch still reaches the OK click at the
        // end and the modal dialog closes.
        EXPECT_EQ(pw::GetWindowString(dlg), "CD Text / MP3 ID Editor");
        // One row for the disc and one for each of the two tracks; the type 3 marker gets no page.
        EXPECT_EQ(pw::SendDlgItemMessage(dlg, kCtSel, pw::CB_GETCOUNT, 0, 0), 3);
        EXPECT_FALSE(pw::IsWindowEnabled(pw::GetDlgItem(dlg, kCtPrev)));
        EXPECT_TRUE(pw::IsWindowEnabled(pw::GetDlgItem(dlg, kCtNext)));
        EXPECT_EQ(pw::GetDlgItemString(dlg, kCtGroup), "Disc / Album");
        pw::SetDlgItemText(dlg, kCtTitle, "Album \"Live\"");
        pw::SetDlgItemText(dlg, kCtArtist, "The Band");
        pw::SetDlgItemText(dlg, kCtMessage, "Line one\r\nLine two");
        pw::SetDlgItemText(dlg, kCtDiscId, "ID-42");
        Choose(dlg, kCtGenre, "Jazz");
        Choose(dlg, kCtId3, "Acapella");
        // Next has to keep the typed page before showing another, since nothing else stores it
        // before the later return to the disc page.
        Click(dlg, kCtNext);
        EXPECT_EQ(pw::GetDlgItemString(dlg, kCtGroup), "Track 1");
        EXPECT_FALSE(pw::IsWindowEnabled(pw::GetDlgItem(dlg, kCtDiscId)));
        EXPECT_EQ(pw::GetDlgItemString(dlg, kCtDiscId), "ID-42") << "the disc's identification shows on track pages";
        // Unlike the disc identification, the artist belongs to its own page and must not carry
        // over from the disc.
        EXPECT_EQ(pw::GetDlgItemString(dlg, kCtArtist), "");
        pw::SetDlgItemText(dlg, kCtTitle, "Opening");
        pw::SetDlgItemText(dlg, kCtArtist, "Player One");
        Click(dlg, kCtNext);
        EXPECT_FALSE(pw::IsWindowEnabled(pw::GetDlgItem(dlg, kCtNext)));
        pw::SetDlgItemText(dlg, kCtTitle, "Closing");
        pw::SetDlgItemText(dlg, kCtArtist, "Player Two");
        pw::SetDlgItemText(dlg, kCtSongWriter, "Writer");
        // Back to the disc through the selection list: what was typed is there.
        Choose(dlg, kCtSel, "Disc / Album");
        // Leaving the last track through the list has to store its page just as Next does, because
        // OK is then pressed on the disc page.
        EXPECT_EQ(pw::GetDlgItemString(dlg, kCtTitle), "Album \"Live\"");
        EXPECT_EQ(pw::GetDlgItemString(dlg, kCtArtist), "The Band");
        qortest::Screenshot(h, dlg, "cdtexteditor-490", qortest::ShotCheck::Drawn);
        Click(dlg, pw::IDOK);
    }
    static std::string Text(const std::string& path) {
        return qortest::ReadWholeFile(path);
    }
};

// Follows the same texts through three stages: the project's records, the packs built from them,
// and the burned image as read back.
TEST_F(CdTextEditorTest, TextsTypedPageByPageGoIntoTheRecordsAndOntoTheBurnedDisc) {
    const std::string base = dir.File("x");
    setenv("QOR_CDRECORDER", ("image:" + base).c_str(), 1);
    ForgetRecorderList();
    const int32_t changes = v->pi_ChangeCount;
    // The answer is queued before the command, because Command does not return until the modal
    // dialog has closed.
    h.AnswerModalWith([&](pw::HWND dlg) { TypeTheDisc(dlg); });
    Command(39772);
    // The disc title is checked in the project and track titles in the marker names; the other
    // texts are in the CD-TEXT records.
    EXPECT_STREQ(v->pi_CdTitle, "Album \"Live\"");
    EXPECT_STREQ(MarkerNameOf(tracks[0]), "Opening");
    EXPECT_STREQ(MarkerNameOf(tracks[1]), "Closing");
    const auto* disc = static_cast<const uint8_t*>(v->pi_CdInfo);
    ASSERT_NE(disc, nullptr);
    EXPECT_EQ(CdTextGet(disc, CdTextField::Performer), "The Band");
    EXPECT_EQ(CdTextGet(disc, CdTextField::Message), "Line one\r\nLine two");
    EXPECT_EQ(CdTextGet(disc, CdTextField::DiscId), "ID-42");
    // The two genre lists have separate codes and separate places in the record, so one choice
    // must not overwrite the other.
    EXPECT_EQ(CdTextU16(disc, kCdTextGenreAt), 14) << "Jazz";
    EXPECT_EQ(CdTextU16(disc, kCdTextId3GenreAt), 123) << "Acapella";
    ASSERT_NE(tracks[1]->mle_CdText, nullptr);
    // Track numbers count from 1, so the marker at index 1 carries number 2.
    EXPECT_EQ(CdTextTrackNumber(tracks[1]->mle_CdText), 2u);
    EXPECT_EQ(CdTextGet(tracks[1]->mle_CdText, CdTextField::Title), "") << "a track's title lives in its marker";
    EXPECT_EQ(CdTextGet(tracks[1]->mle_CdText, CdTextField::SongWriter), "Writer");
    EXPECT_TRUE(v->pi_Flags & PF_CDTEXT);
    EXPECT_GT(v->pi_ChangeCount, changes);
    // The packs: the genre pack carries code 14.
    std::vector<uint8_t> packs;
    ASSERT_TRUE(BuildCdTextInput(v, &packs));
    // A CD-TEXT pack is 18 bytes: a 4-byte header, 12 bytes of data and a 2-byte CRC. A remainder
    // would mean a cut-off pack and would break the stepping below.
    ASSERT_EQ(packs.size() % 18, 0u);
    bool genre = false;
    // The data starts at byte 4, and the genre code is its first two bytes, high byte first: 0 *
    // 256 + 14 = 14.
    for (size_t p = 0; p < packs.size(); p += 18)
        if (packs[p] == 0x87) genre |= packs[p + 4] == 0 && packs[p + 5] == 14;
    EXPECT_TRUE(genre);
    // Burned to an image: the CUE and libcdio's reading carry every title and performer.
    bool cdTextBox = false;
    h.AnswerModal(pw::IDOK);  // Make CD
    // Modal answers are used in the order they were queued, so this one meets the recording
    // options. It reads the box before touching anything, which shows the state the program chose
    // itself.
    h.AnswerModalWith([&](pw::HWND dlg) {
        cdTextBox = pw::IsDlgButtonChecked(dlg, 1036) == pw::BST_CHECKED;
        Click(dlg, pw::IDOK);
    });
    Command(33183);
    EXPECT_TRUE(cdTextBox) << "the recording options offer the project's CD-TEXT";
    const std::string cue = Text(base + ".cue");
    ASSERT_FALSE(cue.empty()) << ::testing::PrintToString(messages);
    EXPECT_NE(cue.find("PERFORMER \"The Band\""), std::string::npos) << cue;
    EXPECT_NE(cue.find("TITLE \"Opening\""), std::string::npos) << cue;
    EXPECT_NE(cue.find("PERFORMER \"Player Two\""), std::string::npos) << cue;
    plat::cdio::AudioDisc read;
    // Reading the image through the library checks the disc's texts apart from the plain text
    // search in the CUE.
    ASSERT_TRUE(read.Open(base + ".cue")) << read.Error();
    // Must hold before the tracks are indexed below.
    ASSERT_EQ(read.Tracks().size(), 2u);
    EXPECT_EQ(read.DiscPerformer(), "The Band");
    EXPECT_EQ(read.Tracks()[0].title, "Opening");
    EXPECT_EQ(read.Tracks()[0].performer, "Player One");
    EXPECT_EQ(read.Tracks()[1].title, "Closing");
    EXPECT_EQ(read.Tracks()[1].performer, "Player Two");
}

// The first half saves over an existing file, the second loads that file into a changed project,
// to show which texts a load replaces and which it leaves alone.
TEST_F(CdTextEditorTest, ACdtFileSavedAndLoadedKeepsTitlesThatAreThere) {
    h.AnswerModalWith([&](pw::HWND dlg) { TypeTheDisc(dlg); });
    Command(39772);
    // Save from the editor over an older file of five tracks, answering Overwrite;
    // Cancel afterwards keeps what the save stored. Nothing of the old file is left.
    const std::string cdt = dir.File("album.cdt");
    // The temporary stream closes at the end of the statement, so the old file is complete on disk
    // before the editor meets it.
    std::ofstream(cdt) << "[Track0]\r\nTrackTitle=Old album\r\nDiscID=old\r\n[Track5]\r\nTrackTitle=Stale\r\n";
    std::vector<std::string> questions;
    // Returning 1 picks the overwrite answer. The hook stays in place for the rest of the test,
    // and the captured list records every question asked.
    GetAppHooks().runTwoChoice = [&](const std::string& text, const std::string&, const std::string&, uint32_t, int*) {
        questions.push_back(text);
        return 1;
    };
    h.AnswerModalWith([&](pw::HWND dlg) {
        Click(dlg, kCtSave);
        Click(dlg, pw::IDCANCEL);
    });
    // The name is given without an extension, yet the question about the existing album.cdt must
    // still come up. The file dialog opens while the editor's own answer is still running, at the
    // click on Save.
    h.AnswerFileDialog(plat::os::ToWindowsPath(dir.File("album")));
    Command(39772);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].find("already exists!"), std::string::npos) << questions[0];
    EXPECT_FALSE(std::filesystem::exists(cdt + ".new"));
    const std::string file = Text(cdt);
    EXPECT_EQ(file.find("Stale"), std::string::npos) << file;
    EXPECT_EQ(file.find("Old album"), std::string::npos) << file;
    ASSERT_FALSE(file.empty()) << ::testing::PrintToString(messages);
    // Section 0 is the disc and the tracks follow from 1, so two tracks give sections 0 to 2 and
    // no [Track3].
    const size_t t0 = file.find("[Track0]"), t1 = file.find("[Track1]"), t2 = file.find("[Track2]");
    ASSERT_NE(t0, std::string::npos) << file;
    EXPECT_LT(t0, t1);
    EXPECT_LT(t1, t2);
    EXPECT_EQ(file.find("[Track3]"), std::string::npos);
    EXPECT_NE(file.find("TrackTitle=Closing"), std::string::npos) << file;
    EXPECT_NE(file.find("GenreCode=14"), std::string::npos) << file;
    // A value has to fit on one line, so the line break is stored with the high bit set: 0x0D
    // becomes 0x8D and 0x0A becomes 0x8A. The L after the escape is no hex digit, so it does not
    // become part of it.
    EXPECT_NE(file.find("Messages=Line one\x8D\x8ALine two"), std::string::npos) << file;
    // Another state: no CD title, the first track renamed, the second unnamed, other texts.
    SetProjectCdTitle(v, "");
    // One marker keeps a name and the other loses it, so that a single load shows both cases.
    SetMarkerName(tracks[0], "Kept");
    SetMarkerName(tracks[1], "");
    CdTextSet(static_cast<uint8_t*>(v->pi_CdInfo), CdTextField::Performer, "Somebody");
    CdTextSet(tracks[1]->mle_CdText, CdTextField::Performer, "Nobody");
    std::string shownArtist, shownTitle;
    h.AnswerModalWith([&](pw::HWND dlg) {
        Click(dlg, kCtLoad);
        // Read before OK, so these values show that Load refreshes the visible page and not just
        // the stored records.
        shownTitle = pw::GetDlgItemString(dlg, kCtTitle);
        shownArtist = pw::GetDlgItemString(dlg, kCtArtist);
        Click(dlg, pw::IDOK);
    });
    h.AnswerFileDialog(plat::os::ToWindowsPath(cdt));
    Command(39772);
    EXPECT_EQ(shownTitle, "Album \"Live\"") << "an empty CD title takes the file's";
    EXPECT_EQ(shownArtist, "The Band");
    EXPECT_STREQ(v->pi_CdTitle, "Album \"Live\"");
    EXPECT_STREQ(MarkerNameOf(tracks[0]), "Kept") << "a named marker keeps its name";
    EXPECT_STREQ(MarkerNameOf(tracks[1]), "Closing");
    // Only titles yield to what is already there; the performer set to Nobody above is replaced by
    // the file's.
    EXPECT_EQ(CdTextGet(tracks[1]->mle_CdText, CdTextField::Performer), "Player Two");
    EXPECT_EQ(CdTextGet(static_cast<uint8_t*>(v->pi_CdInfo), CdTextField::Message), "Line one\r\nLine two");
    EXPECT_EQ(CdTextGet(static_cast<uint8_t*>(v->pi_CdInfo), CdTextField::Title), "Album \"Live\"");
}

TEST_F(CdTextEditorTest, TheManagerTheRecordingOptionsAndTheFormatSettingsOpenTheEditor) {
    // The manager's "CD Text" on the second track's line opens its page.
    std::string managerPage;
    // Two answers nest here: the click on 175 opens the editor, which uses the next queued answer
    // while this one is still waiting for the click to return.
    h.AnswerModalWith([&](pw::HWND dlg) {
        EXPECT_EQ(pw::GetWindowString(dlg), "Marker / CD Index Manager");
        // List rows count from 0, so row 1 is the second track. As with the combo box, setting the
        // selection sends no notification, so it is sent by hand.
        pw::SendDlgItemMessage(dlg, 112, pw::LB_SETCURSEL, 1, 0);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(112, pw::LBN_SELCHANGE), 0);
        Click(dlg, 175);
        Click(dlg, pw::IDOK);
    });
    h.AnswerModalWith([&](pw::HWND dlg) {
        managerPage = pw::GetDlgItemString(dlg, kCtGroup);
        pw::SetDlgItemText(dlg, kCtTitle, "From the manager");
        Click(dlg, pw::IDOK);
    });
    Command(33382);
    EXPECT_EQ(managerPage, "Track 2");
    EXPECT_STREQ(MarkerNameOf(tracks[1]), "From the manager");
    // The MP3 format settings' tag editor opens on track 1.
    auto* formatHook = GetFormatSettingsHooks().runCdTextEditor;
    ASSERT_NE(formatHook, nullptr);
    std::string formatPage;
    h.AnswerModalWith([&](pw::HWND dlg) {
        formatPage = pw::GetDlgItemString(dlg, kCtGroup);
        Click(dlg, pw::IDCANCEL);
    });
    // The argument is the page to open, with 1 for the first track, and a cancelled editor returns
    // 0.
    EXPECT_EQ(formatHook(v, 1), 0) << "Cancel";
    EXPECT_EQ(formatPage, "Track 1");
    // "CD Text Settings" of the recording options.
    setenv("QOR_CDRECORDER", ("image:" + dir.File("y")).c_str(), 1);
    ForgetRecorderList();
    std::string fromOptions;
    h.AnswerModal(pw::IDOK);  // Make CD
    h.AnswerModalWith([&](pw::HWND dlg) {
        EXPECT_EQ(pw::GetWindowString(dlg), "Recording Options");
        Click(dlg, 632);
        // The options are cancelled after the editor's OK, so the artist checked at the end must
        // have been stored by the editor itself.
        Click(dlg, pw::IDCANCEL);
    });
    h.AnswerModalWith([&](pw::HWND dlg) {
        fromOptions = pw::GetWindowString(dlg);
        pw::SetDlgItemText(dlg, kCtArtist, "Set from the options");
        Click(dlg, pw::IDOK);
    });
    Command(33183);
    EXPECT_EQ(fromOptions, "CD Text / MP3 ID Editor");
    EXPECT_EQ(CdTextGet(static_cast<uint8_t*>(v->pi_CdInfo), CdTextField::Performer), "Set from the options");
}

}  // namespace

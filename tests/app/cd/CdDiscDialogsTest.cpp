// The CD/DVD menu's recorder and disc commands through the program: the disc
// information (1019) and the recorder information (1020) of the image recorder, the
// CD disc options (301) written into the project, and a TOC file opened as a new
// virtual project from the File menu (33535); the disc information texts by table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <cstring>

#include "ScreenshotSupport.h"
#include "app/SongWindowFixture.h"
#include "app/cd/CdBurn.h"
#include "app/cd/CdCommands.h"
#include "cd/CdMarkers.h"
#include "cd/CdRecorder.h"
#include "cd/TocStore.h"
#include "engine/base/AppServices.h"
#include "engine/Lists.h"
#include "platform/os/files/Path.h"
#include "platform/win/dialogs/CommonDialogs.h"

namespace pw = plat::win;

namespace {

// Stores the value low byte first, whatever the byte order of the machine: 81000 (0x13C68) becomes
// 68 3C 01 00.
void CddPut32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(CdDiscInfoTexts, FreeSpaceStateAndWhatIsLeft) {
    // The raw block the texts are made from. The test fills only the bytes it needs; the free
    // frames go to offset 8 and the closed bit to byte 13.
    uint8_t c[128] = {};
    c[0] = 1;
    CddPut32(c + 4, 1);
    // A CD has 75 frames a second, so 900 frames read 0:12:0. What is left is free minus toc: 900
    // - 100 = 800 frames is 10 s and 50 frames, 900 - 1000 = -100 is 1 s and 25 frames with a
    // minus sign before the whole time. A toc of 0 counts as no table loaded. The negative text
    // has a blank before its line break, and the comparison is exact.
    const struct {
        uint32_t free, toc;
        const char* freeText;
        const char* left;
    } cases[] = {
        // 18 minutes free stay 18 minutes (the medium's figure is used as it is).
        {18 * 4500, 0, "81000 audio frames\n18:0:0 MSF", "no Table Of Contents loaded"},
        {900, 1000, "900 audio frames\n0:12:0 MSF", "-100 audio frames \n-0:1:25 MSF"},
        {900, 100, "900 audio frames\n0:12:0 MSF", "800 audio frames\n0:10:50 MSF"},
    };
    for (const auto& k : cases) {
        // Only bytes 8 to 11 change between the cases; the rest of the block stays as set above.
        CddPut32(c + 8, k.free);
        const std::vector<std::string> t = DiscInfoTextsFor("/dev/sr0", c, nullptr, k.toc);
        ASSERT_EQ(t.size(), 7u);
        EXPECT_EQ(t[1], "empty (new) disc");
        EXPECT_EQ(t[2], "0");
        EXPECT_EQ(t[4], k.freeText) << k.free;
        EXPECT_EQ(t[5], "disc is writable,\nsession 0 open and empty");
        EXPECT_EQ(t[6], k.left) << k.free;
    }
    c[13] = 0x40;  // closed
    EXPECT_EQ(DiscInfoTextsFor("/dev/sr0", c, nullptr, 0)[5], "disc is not writable,\neither write protected or closed");
    // The block still holds the 900 free frames of the last case, so the empty text comes from the
    // closed bit and not from a zero count.
    EXPECT_EQ(DiscInfoTextsFor("/dev/sr0", c, nullptr, 0)[4], "");
    // Without configuration only the heading.
    // The heading names the drive by its device path or image file, as this machine has it.
    const std::vector<std::string> none = DiscInfoTextsFor("/dev/sr0", nullptr, nullptr, 0);
    EXPECT_EQ(none[0], "Information about compact disc in drive '/dev/sr0'");
    EXPECT_EQ(DiscInfoTextsFor("/tmp/disc/a.bin", nullptr, nullptr, 0)[0],
              "Information about compact disc in drive '/tmp/disc/a.bin'");
    // The joined string is empty only if all three texts are empty.
    EXPECT_EQ(none[1] + none[4] + none[5], "");
}

// Opens a song with the message box hook replaced, so that a notice is recorded in messages
// instead of waiting for a user.
struct CdDiscDialogsTest : SongWindowFixture {
    AppHooks saved;
    std::vector<std::string> messages;
    void SetUp() override {
        SongWindowFixture::SetUp();
        saved = GetAppHooks();
        // The hook answers 1, the value of IDOK. It captures this, so it must be gone before the
        // fixture is destroyed; TearDown puts the saved hooks back as its first step.
        GetAppHooks().showMessageBox = [this](const std::string& text, uint32_t, uint32_t) {
            messages.push_back(text);
            return 1;
        };
        // Comes after the hook is set, so a notice during opening is caught as well.
        OpenSong();
    }
    void TearDown() override {
        GetAppHooks() = saved;
        unsetenv("QOR_CDRECORDER");
        // Follows unsetenv, so that a list built while the variable named the image recorder is
        // not carried into the next test.
        ForgetRecorderList();
        SongWindowFixture::TearDown();
    }
    void DocCommand(unsigned id) { Command(id); }
};

TEST_F(CdDiscDialogsTest, TheRecorderAndDiscInformationOfTheImageRecorder) {
    // Sets up an image recorder with 81000 free frames, the same figure as the first row of the
    // text table, so the dialog must show the same 18:0:0.
    setenv("QOR_CDRECORDER", ("image:" + dir.File("x") + ",free=81000").c_str(), 1);
    ForgetRecorderList();
    std::string type, free, state, vendor, product;
    // Each flag starts as the opposite of what is expected below, so a dialog that never ran
    // cannot pass.
    bool dao = false, isrc = false, rw = true;
    // The answer has to be queued before the command, which runs the dialog modally. The handler
    // copies the control texts into locals because the window is closed by the time they are
    // compared.
    h.AnswerModalWith([&](pw::HWND dlg) {
        EXPECT_EQ(pw::GetWindowString(dlg), "Compact Disc Information");
        type = pw::GetDlgItemString(dlg, 1743);
        free = pw::GetDlgItemString(dlg, 1742);
        state = pw::GetDlgItemString(dlg, 1741);
        qortest::Screenshot(h, dlg, "cddiscinfo-1019", qortest::ShotCheck::Drawn);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDOK, 0);
    });
    DocCommand(33377);
    h.AnswerModalWith([&](pw::HWND dlg) {
        EXPECT_EQ(pw::GetWindowString(dlg), "Recorder Information");
        vendor = pw::GetDlgItemString(dlg, 1722);
        product = pw::GetDlgItemString(dlg, 1723);
        dao = pw::IsDlgButtonChecked(dlg, 1003) == pw::BST_CHECKED;
        isrc = pw::IsDlgButtonChecked(dlg, 1035) == pw::BST_CHECKED;
        rw = pw::IsDlgButtonChecked(dlg, 1037) == pw::BST_CHECKED;
        qortest::Screenshot(h, dlg, "cdrecorderinfo-1020", qortest::ShotCheck::Drawn);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDOK, 0);
    });
    DocCommand(33378);
    EXPECT_EQ(type, "empty (new) disc");
    EXPECT_EQ(free, "81000 audio frames\n18:0:0 MSF");
    EXPECT_EQ(state, "disc is writable,\nsession 0 open and empty");
    EXPECT_EQ(vendor, "Qorvane");
    EXPECT_EQ(product, "Image Recorder");
    EXPECT_TRUE(dao);
    EXPECT_TRUE(isrc);
    EXPECT_FALSE(rw);
}

TEST_F(CdDiscDialogsTest, TheDiscOptionsGoIntoTheProjectAndAFirstTrackOfZeroBecomesOne) {
    h.AnswerModalWith([&](pw::HWND dlg) {
        EXPECT_EQ(pw::GetWindowString(dlg), "CD Disc Options");
        pw::SetDlgItemText(dlg, 488, "My Disc");
        pw::SetDlgItemText(dlg, 489, "4006381333931");
        // The zero typed here is expected back as 1 in pi_CdWord.
        pw::SetDlgItemText(dlg, 490, "0");
        pw::CheckDlgButton(dlg, 572, pw::BST_CHECKED);
        qortest::Screenshot(h, dlg, "cddiscoptions-301", qortest::ShotCheck::Drawn);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDOK, 0);
    });
    // Taken before the command runs the dialog. The check below asks only for a larger count, so
    // the number of counted changes may vary.
    const int32_t changes = v->pi_ChangeCount;
    DocCommand(33381);
    EXPECT_STREQ(v->pi_CdTitle, "My Disc");
    // The length is bounded by 16, so the comparison does not depend on a terminating zero within
    // those bytes.
    EXPECT_EQ(std::string(v->pi_CdTexts[0], strnlen(v->pi_CdTexts[0], 16)), "4006381333931");
    EXPECT_EQ(v->pi_CdWord, 1);
    EXPECT_TRUE(v->pi_Flags & PF_BONUSTRACKS);
    EXPECT_GT(v->pi_ChangeCount, changes);
}

TEST_F(CdDiscDialogsTest, ATocFileOpensAsANewVirtualProjectWithItsMarkers) {
    // 20 s are 882000 samples at 44100 Hz, enough for the marker at 400000 to lie inside the
    // project.
    v->pi_Length = std::max(v->pi_Length, 20 * 44100);
    while (MarkerListEntry* m = HeadOf<MarkerListEntry>(&v->pi_MarkerLists[0])) DeleteCursorEntry(v, m, 0);
    // The lists were emptied just before, so these two markers are the only ones that can reach
    // the TOC file.
    NewCdMarker(v, 0, "Intro", 0, 1, 0, 1, 0, 0);
    MarkerListEntry* song = NewCdMarker(v, 0, "Song", 400000, 1, 0, 1, 0, 0);
    ASSERT_NE(song, nullptr);
    SetMarkerIsrc(song, "USABC1234567");
    std::strcpy(v->pi_CdTitle, "Live");
    std::string path;
    ASSERT_EQ(WriteTocFromMarkers(v, false, plat::os::ToWindowsPath(dir.File("disc.toc")), 0, false, &path), 1);
    h.AnswerFileDialog(plat::os::ToWindowsPath(dir.File("disc.toc")));
    pw::SendMessage(GetMainFrame()->Handle(), pw::WM_COMMAND, 33535, 0);
    h.Pump();
    ProjektInfo* opened = nullptr;
    // The new project is found by its name, which is the TOC file's with the extension VIP; the
    // case of the letters does not matter.
    for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects); p; p = NextOf(p))
        if (strcasecmp(p->pi_Name, "disc.VIP") == 0) opened = p;
    ASSERT_NE(opened, nullptr) << ::testing::PrintToString(messages);
    EXPECT_STREQ(opened->pi_CdTitle, "Live");
    std::vector<std::pair<int32_t, std::string>> tracks;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&opened->pi_MarkerLists[0]); m; m = NextOf(m))
        if (IsCdTrackMarker(m)) tracks.push_back({m->mle_Start, MarkerNameOf(m)});
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0], (std::pair<int32_t, std::string>{0, "Intro"}));
    // Positions in a TOC fall on CD frames of 44100 / 75 = 588 samples. 400000 / 588 gives 680
    // whole frames, so the marker comes back at 399840, 160 samples earlier.
    EXPECT_EQ(tracks[1], (std::pair<int32_t, std::string>{400000 / 588 * 588, "Song"}));
}

// A TOC whose second file starts inside the first opens as a project after the
// notice, with the information icon, that the file was cut; a file that cannot be
// opened stops the opening with its name.
TEST_F(CdDiscDialogsTest, AnOpenedTocTellsOfCutFilesAndOfFilesThatCannotBeOpened) {
    std::vector<uint32_t> types;
    // Replaces the fixture's hook to keep the type too, at the same index as its text. It refers
    // to the local types, which lives only as long as the test body.
    GetAppHooks().showMessageBox = [&](const std::string& text, uint32_t type, uint32_t) {
        messages.push_back(text);
        types.push_back(type);
        return 1;
    };
    const std::string a = dir.File("a.wav"), b = dir.File("b.wav");
    // Each file holds 4410 samples, so a second file placed at 4000 overlaps the first by 410.
    for (const std::string& f : {a, b})
        qortest::Shell("sox -r 44100 -c 2 -n -b 16 '" + f + "' synth 4410s sine 440 vol 0.5 2>&1");
    const struct {
        const char* name;
        std::string second;
        std::string text;
        uint32_t icon;
    } cases[] = {
        // A plain TOC file is read behind a header line of its own: its lines count from 2.
        {"cut.toc", b, "Line 4 of Table Of Contents:\n\nFile " + b + " overlaps with existing file and has been truncated.",
         pw::MB_ICONINFORMATION},
        {"gone.toc", dir.File("gone.wav"), "Can't open file " + dir.File("gone.wav"), pw::MB_ICONERROR},
    };
    for (const auto& c : cases) {
        const std::string toc = dir.File(c.name);
        // The stream is a temporary, closed at the end of the statement, so the text is on disk
        // before the program opens it.
        std::ofstream(toc, std::ios::binary) << "TABLE OF CONTENTS (TOC) FILE\r\nFILE \"" << plat::os::ToWindowsPath(a)
                                             << "\" AT 0\r\nFILE \"" << plat::os::ToWindowsPath(c.second)
                                             << "\" AT 4000\r\nINDEX AT 0\r\n";
        // Both lists are emptied for each case, so index 0 is the first notice of this one.
        messages.clear();
        types.clear();
        h.AnswerFileDialog(plat::os::ToWindowsPath(toc));
        pw::SendMessage(GetMainFrame()->Handle(), pw::WM_COMMAND, 33535, 0);
        h.Pump();
        ASSERT_GE(messages.size(), 1u) << c.name;
        EXPECT_NE(messages[0].find(c.text), std::string::npos) << c.name << ::testing::PrintToString(messages);
        // The mask keeps the icon bits of the message box type and drops the button bits.
        EXPECT_EQ(types[0] & 0xF0u, c.icon) << c.name;
    }
    // The text with the cut file became a project with its track.
    ProjektInfo* opened = nullptr;
    for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects); p; p = NextOf(p))
        if (strcasecmp(p->pi_Name, "cut.VIP") == 0) opened = p;
    ASSERT_NE(opened, nullptr);
    int tracks = 0;
    // Adds 1 for each CD track marker. The text has two FILE lines but one INDEX line, and so one
    // track.
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&opened->pi_MarkerLists[0]); m; m = NextOf(m)) tracks += IsCdTrackMarker(m);
    EXPECT_EQ(tracks, 1);
}

// Stored TOC files that fail their digest (one byte changed, or too short) load as an
// empty text: opening one shows the parser's notice that no valid TOC is there.
TEST_F(CdDiscDialogsTest, ADamagedStoredTocIsReportedAsNoValidToc) {
    std::vector<uint8_t> changed = EncodeStoredToc("TABLE OF CONTENTS (TOC) FILE\r\nINDEX AT 00:00:00 \"A\"\r\n");
    ASSERT_GT(changed.size(), 20u);
    // Flips a single bit; the length stays right, so only the content differs from what was
    // encoded.
    changed[5] ^= 0x01;
    const std::vector<uint8_t> shortFile = {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8, 0x81, 0x92, 0xA3, 0xB4};
    struct Case {
        const char* name;
        const std::vector<uint8_t>* bytes;
    };
    // The cases point to the vectors above, which outlive the loop.
    for (const Case& c : {Case{"changed.tcx", &changed}, Case{"short.tcx", &shortFile}}) {
        const std::string file = dir.File(c.name);
        {
            // The inner block closes the stream, so all bytes are written before the file is
            // opened.
            std::ofstream out(file, std::ios::binary);
            out.write(reinterpret_cast<const char*>(c.bytes->data()), static_cast<std::streamsize>(c.bytes->size()));
        }
        messages.clear();
        h.AnswerFileDialog(plat::os::ToWindowsPath(file));
        pw::SendMessage(GetMainFrame()->Handle(), pw::WM_COMMAND, 33535, 0);
        h.Pump();
        // Exactly one notice is allowed here, so a damaged file must not bring up a second one.
        ASSERT_EQ(messages.size(), 1u) << c.name << ::testing::PrintToString(messages);
        EXPECT_NE(messages[0].find("This is not a valid TOC version."), std::string::npos) << c.name << messages[0];
    }
}

}  // namespace

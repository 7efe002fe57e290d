// The manager's pages and reports in the running program (headless): marker labels,
// filters and sorting; position edits, types, deletion and the tempo map; "Play
// marker"; the range page's edits; search, the deferred refresh, the space bar, the
// placement and the stored columns; the text reports and their file names.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/manager/ManagerFixture.h"
#include "app/manager/ClipManager.h"
#include "app/manager/ObjectName.h"
#include "app/manager/ReportFiles.h"
#include "app/manager/TrackManager.h"
#include "app/settings/Settings.h"
#include "app/shell/Qor4App.h"
#include "audio/play/PlayControl.h"
#include "edit/objects/ObjectLookup.h"
#include "edit/objects/ObjectOps.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/EngineSettings.h"
#include "engine/base/Progress.h"
#include "engine/files/Paths.h"
#include "engine/Lists.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/memory/Pools.h"
#include "engine/files/WaveFile.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/backend/Shell.h"
#include "storage/project/LoadSave.h"
#include "ui/time/TimeFormat.h"
#include "view/arrangement/Qor4View.h"
#include "view/arrangement/ViewState.h"
#include "view/commands/TrackCommands.h"
#include "view/editing/ClipCommands.h"
#include "view/heads/HeadClicks.h"
#include "view/heads/TrackStateBits.h"

using namespace plat::win;

namespace {

// Reads in binary so that the CR LF pairs the reports contain reach the comparisons unchanged. A
// file that cannot be opened gives an empty string, just as an empty file does, so a check against
// "" alone does not prove that the file exists.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Puts a small shell script in place of the program that opens finished reports, so that a test
// can see what would have been opened. The helpers below send a menu command and hand back the
// page it shows, or queue the answer to an editor that has yet to appear.
struct ManagerPagesTest : ManagerFixture {
    std::string opened;  // what the fake opener was given
    void SetUp() override {
        ManagerFixture::SetUp();
        opened = dir.File("opened.txt");
        const std::string fake = dir.File("fake-open");
        // The script appends one line per run: the number of its arguments, a bar and the first
        // argument. The path of the log stands in single quotes inside the script. The temporary
        // stream closes at the end of the statement, so the script is complete before it is made
        // executable and run.
        std::ofstream(fake) << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" << opened << "'\n";
        std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
        SetShellOpenProgram(fake);
    }
    // The opener is a setting of the whole process, so it is reset before the base class closes
    // the managers and ends the program; otherwise the next test would start with a script from a
    // scratch folder that is not its own.
    void TearDown() override {
        SetShellOpenProgram("");
        GetObjectOpsHooks().updateTempoMap = nullptr;
        ManagerFixture::TearDown();
    }
    // The project's folder in Windows form, with its separator.
    std::string Folder() const { return path.substr(0, path.size() - 7); }
    // Folder() cuts the seven characters of "mgr.VIP" off `path`, which Open() fills, so both
    // helpers are of use only after Open().
    std::string Local(const std::string& name) const { return plat::os::ToLocalPath(Folder() + name); }
    // Command() also gives the focus to the project window when the manager has no project yet, so
    // the page returned here is meant to list the markers of `v`. A page of another type fails the
    // cast: the expectation is recorded and the caller receives null.
    CMarkerManager* Markers() {
        Command(32923);
        auto* p = PageOf<CMarkerManager>(Newest(), kPageMarkers);
        EXPECT_NE(p, nullptr);
        return p;
    }
    CRangeManager* Ranges() {
        Command(32924);
        auto* p = PageOf<CRangeManager>(Newest(), kPageRanges);
        EXPECT_NE(p, nullptr);
        return p;
    }
    // Rows are zero-based positions in the list as it stands now, so a filter, a sort or a rebuild
    // changes which entry a number means. The selection is cleared first and the rows then add up;
    // an empty vector leaves nothing selected.
    static void SelectOnly(CProjectPage* p, std::vector<int> rows) {
        p->list.SelectAll(0);
        for (int r : rows) p->list.SelectItem(p->list.GetItemByIndex(r), 1, 1);
    }
    // Answers the next in-place time editor with typed text and a key.
    void TypeTime(const std::string& text, UINT key) {
        // Must be called before the edit it answers, because EditItem opens the editor as a modal
        // dialog. The text and the key are captured by value: the answer runs after this function
        // has returned. Several calls queue several answers, taken in order, which is how a test
        // follows Tab from one cell to the next.
        h.AnswerModalWith([this, text, key](HWND dlg) {
            SetFocus(GetDlgItem(dlg, 4352));
            h.Text(text);
            h.Key(key);
        });
    }
    // The counterpart for cells edited as plain text, names and volumes alike. It replaces the
    // content of the edit field at once instead of typing into it, then sends the key that ends
    // the edit.
    void TypeName(const std::string& text, UINT key) {
        h.AnswerModalWith([this, text, key](HWND dlg) {
            SetDlgItemText(dlg, 506, text.c_str());
            h.Key(key);
        });
    }
};

TEST(ManagerMarkerLabels, TypeCodesAndFilters) {
    struct Case {
        uint32_t flags, state;
        int32_t v1, v2;
        double tempo, measure;
        std::string label;
        int rank;
        uint32_t passingBit;  // the filter bit that lets it through
    };
    // The label counts from one where the stored values count from zero: an index value of 0 reads
    // "-1" in "S:01-1", and measure 2.5 in a bar of four beats is bar 3, two beats in, hence beat
    // 3 and "3:3". CD track and CD end share filter bit 0x01, while a plain marker has an empty
    // label but still a rank and a bit of its own.
    const Case cases[] = {
        {MLE_CDTRACK, 0, 1, 0, 0, 0, "T:01", 1, 0x01},
        {MLE_CDINDEX, 0, 1, 0, 0, 0, "S:01-1", 2, 0x02},
        {MLE_CDPAUSE, 0, 0, 0, 0, 0, "P:", 3, 0x04},
        {MLE_CDEND, 0, 0, 0, 0, 0, "E:", 4, 0x01},
        {0, MLE_STATE_SOURCE, 0, 0, 0, 0, "Src:", 5, 0x20},
        {0, 0, 0, 0, 0, 0, "", 7, 0x08},
        {MLE_TEMPO, MLE_STATE_INVALID | MLE_STATE_RAMP, 4, 4, 120.0, 0, "(>120 bpm)", 6, 0x10},
        {MLE_TEMPO, MLE_STATE_BAR_POSITION, 4, 4, 90.0, 2.5, "   3:3", 6, 0x10},
        {MLE_TEMPO, MLE_STATE_METER, 3, 4, 90.0, 0, "3 / 4", 6, 0x10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MarkerListEntry m{};
        m.mle_Flags = c.flags;
        m.mle_State = c.state;
        m.mle_Value1 = c.v1;
        m.mle_Value2 = c.v2;
        m.mle_Tempo = c.tempo;
        m.mle_Measure = c.measure;
        // Zero is a rank no case expects, so a label function that leaves the output untouched
        // fails the check below.
        int rank = 0;
        EXPECT_EQ(MarkerTypeLabel(&m, &rank), c.label);
        EXPECT_EQ(rank, c.rank);
        EXPECT_TRUE(MarkerPassesFilter(&m, c.passingBit));
        // Checks the bit from the other side: with every other one of the sixteen bits set, the
        // marker must still be held back. Together with the line above, this proves that exactly
        // one bit decides for each kind.
        EXPECT_FALSE(MarkerPassesFilter(&m, 0xFFFF & ~c.passingBit));
        EXPECT_FALSE(MarkerPassesFilter(&m, 0));
        // Bit 0x40 lets none of these kinds through; the filter test below uses it for a filter
        // that is on, has a bit set and still lists nothing.
        EXPECT_FALSE(MarkerPassesFilter(&m, 0x40));
    }
}

TEST(ManagerLists, SplitListString) {
    struct Case {
        const char* text;
        std::vector<std::string> pieces;
    };
    // Comma and semicolon both separate, also when mixed, and two separators in a row give an
    // empty piece instead of being merged.
    const Case cases[] = {{"0,1;2", {"0", "1", "2"}}, {"a,,b", {"a", "", "b"}}, {"x", {"x"}}};
    for (const Case& c : cases) {
        // The vector starts with an old entry to show that the function replaces the content
        // rather than appending to it.
        std::vector<std::string> out{"old"};
        EXPECT_EQ(SplitListString(c.text, &out), static_cast<int>(c.pieces.size())) << c.text;
        EXPECT_EQ(out, c.pieces);
    }
    // At most 255 characters are split.
    std::vector<std::string> out;
    // The text is 300 digits followed by ",2". The cut after 255 characters falls before the
    // comma, so the separator is never seen and one piece of 255 digits comes back instead of two
    // pieces.
    EXPECT_EQ(SplitListString((std::string(300, '1') + ",2").c_str(), &out), 1);
    EXPECT_EQ(out[0].size(), 255u);
}

TEST_F(ManagerPagesTest, FilterFlagsAndSortingByName) {
    Open();
    CMarkerManager* p = Markers();
    struct Case {
        bool active;
        uint32_t flags;
        std::vector<std::string> names;
    };
    // A filter that is off ignores its flags, so flags of 0 list all five markers; the same flags
    // with the filter on list none. In the last case 0x08 brings the two plain markers and 0x10
    // the tempo marker, whose name is the empty string.
    const Case cases[] = {
        {false, 0, {"one", "Track 1", "two", "Index", ""}},
        {true, 0, {}},
        {true, 0x40, {}},
        {true, 0x01, {"Track 1"}},
        {true, 0x08 | 0x10, {"one", "two", ""}},
    };
    for (const Case& c : cases) {
        p->SetFilter(c.active, c.flags);
        EXPECT_EQ(Column(p, 3), c.names) << c.flags;
    }
    // The filter menu's "Select all" turns the filter on with every bit.
    p->OnCommand(39894, 0);
    EXPECT_TRUE(IsDlgButtonChecked(p->dialog, 196));
    // The last case left the flags at 0x18, so the full mask can only come from the command.
    EXPECT_EQ(p->filterFlags, 0xFFFFu);
    // Sorting by name puts the unnamed tempo marker last.
    p->list.SetSort(3, 0);
    p->Rebuild(false);
    // The order ignores case: by character codes "Track 1" would come before "one", because
    // capitals sort ahead of small letters.
    EXPECT_EQ(Column(p, 3), (std::vector<std::string>{"Index", "one", "Track 1", "two", ""}));
}

// A CD track marker moved on the marker page lands on the CD frame at or before the
// typed position (75 frames a second), and Edit > Undo puts it back.
TEST_F(ManagerPagesTest, ACdTrackMarkerMovesOntoTheFrameBeforeAndUndoes) {
    Open();
    // Typed positions are read in the project's time unit. With samples as the unit, the number
    // typed below is the sample position itself.
    v->pi_TimeFormat = TF_SAMPLES;
    CMarkerManager* p = Markers();
    MarkerListEntry* track = nullptr;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&v->pi_MarkerLists[0]); m; m = NextOf(m))
        if (m->mle_Flags & MLE_CDTRACK) track = m;
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(track->mle_Start, 44100);
    CreateUndoProjekt(v, 0, 0, 0);  // the state before the move
    p->Rebuild(false);
    // The row is found by its marker and not by a fixed index. GetItemByIndex returns null past
    // the last row, which ends the loop, so a null `row` afterwards means that the marker is not
    // listed.
    CBKTLCViewItem* row = nullptr;
    for (int i = 0; (row = p->list.GetItemByIndex(i)) != nullptr; ++i)
        if (static_cast<CMarkerItem*>(row)->marker == track) break;
    ASSERT_NE(row, nullptr);
    const int64_t typed = 111000;  // 188.78 CD frames
    TypeTime(std::to_string(typed), VK_RETURN);
    p->EditItem(row, 2);
    // The integer divisions do the rounding down: 111000 * 75 / 44100 gives 188 whole frames, and
    // 188 * 44100 / 75 gives 110544, which is 188 frames of 588 samples. The next line pins the
    // same number as a literal, so a slip in this formula would show.
    EXPECT_EQ(track->mle_Start, static_cast<int32_t>(typed * 75 / 44100 * 44100 / 75));
    EXPECT_EQ(track->mle_Start, 110544);
    Command(32968);  // Edit > Undo
    // The marker is looked up again in the list instead of through `track`, so the check does not
    // rely on the old entry surviving the undo. The value -1 stands for no CD track found.
    int32_t back = -1;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&v->pi_MarkerLists[0]); m; m = NextOf(m))
        if (m->mle_Flags & MLE_CDTRACK) back = m->mle_Start;
    EXPECT_EQ(back, 44100);
}

TEST_F(ManagerPagesTest, PositionEditsIgnoreTheLimitAndStopAtZero) {
    Open();
    v->pi_TimeFormat = TF_SAMPLES;
    CMarkerManager* p = Markers();
    struct Case {
        std::string typed;
        int32_t expected;
    };
    // Both cases edit the marker "one" at 1000, so their order matters: the first must leave it
    // where it is, and only then may the second, a position before the start, bring it to 0.
    const Case cases[] = {{"2013265920", 1000}, {"-1005", 0}};
    for (const Case& c : cases) {
        TypeTime(c.typed, VK_RETURN);
        p->EditItem(p->list.GetItemByIndex(0), 2);
        EXPECT_EQ(HeadOf<MarkerListEntry>(&v->pi_MarkerLists[0])->mle_Start, c.expected) << c.typed;
    }
}

TEST_F(ManagerPagesTest, TypesKeepTheTempoMapAndDeletingATempoMarkerRecomputesIt) {
    Open();
    CMarkerManager* p = Markers();
    // A start of the map no recomputation would leave: changing the type leaves it.
    v->pi_TempoStart.mle_Tempo = 1.0;
    // Rows follow the markers' order in the project here, so index 4 is the tempo marker at 88200
    // and index 0 the plain marker "one".
    SelectOnly(p, {4});  // the tempo marker
    const int32_t undo = v->pi_UndoCount;
    p->OnCommand(39905, 0);  // type "Marker"
    MarkerListEntry* tempo = static_cast<CMarkerItem*>(p->list.GetItemByIndex(4))->marker;
    EXPECT_EQ(tempo->mle_Flags & 0x7F00u, 0u);
    // The 1.0 set above works as a tracer: it survives only as long as nothing recomputes the map.
    // The check after the deletion expects the opposite, the project's own tempo in its place.
    EXPECT_EQ(v->pi_TempoStart.mle_Tempo, 1.0);
    EXPECT_EQ(v->pi_UndoCount, undo + 1);
    // A CD end type shows "E:".
    SelectOnly(p, {0});
    p->OnCommand(39908, 0);
    EXPECT_EQ(p->list.GetItemByIndex(0)->text, "E:");
    // Back to a tempo marker, then deleted: the tempo map is recomputed.
    tempo->mle_Flags |= MLE_TEMPO;
    SelectOnly(p, {4});
    p->OnCommand(kPageDeleteCommand, 0);
    EXPECT_EQ(v->pi_TempoStart.mle_Tempo, v->pi_Tempo);
    EXPECT_EQ(v->pi_MarkerCounts[0], 4);
}

TEST_F(ManagerPagesTest, PlayMarkerPlaysAroundItClampedToTheProject) {
    Open();
    // At 44100 samples a second these are 44100 samples before the marker and 22050 after it.
    GetSettings().PreRollMillis = 1000;
    GetSettings().PostRollMillis = 500;
    CMarkerManager* p = Markers();
    struct Case {
        int row;
        int32_t left, right;
    };
    // Row 0 is the marker at 1000: 44100 samples earlier would be before the start, so the range
    // begins at 0 and ends at 23050. Row 3 is the CD index at 66150, which has room on both sides:
    // 22050 to 88200.
    const Case cases[] = {{0, 0, 1000 + 22050}, {3, 66150 - 44100, 66150 + 22050}};
    for (const Case& c : cases) {
        SelectOnly(p, {c.row});
        p->OnCommand(174, 0);
        EXPECT_EQ(v->pi_RangeInfo.ri_Left, c.left);
        EXPECT_EQ(v->pi_RangeInfo.ri_Right, c.right);
        // Playback is stopped before the next row is played, so each case begins from a stopped
        // program and the range it reads is its own.
        StopPlay(1);
        h.Pump();  // the status texts the playback posted reach the status bar
    }
}

TEST_F(ManagerPagesTest, MarkerTextExportIsTheGoldenText) {
    Open();
    v->pi_TimeFormat = TF_SAMPLES;
    CMarkerManager* p = Markers();
    ASSERT_EQ(p->ExportText(), 1);
    // The opener runs as a process of its own; without waiting, its log might not be written yet
    // when it is read below.
    WaitForShellOpeners();
    const std::string report = plat::os::ToLocalPath(Folder() + "mgr.txt");
    const std::string stars(57, '*');
    // Positions are in samples with a dot between the thousands, so 44100 reads "44.100". The
    // plain markers have an empty type, which leaves just the space and the tab at the start of
    // their rows, and the unnamed tempo marker ends in an empty name.
    const std::string expected = "Qorvane Audio Workstation - Marker List   \t\t\t" + FormatReportDate(std::time(nullptr)) +
                                 "\r\nProject: \"" + path + "\"\r\n\r\n" + stars + "\r\nType\tStart Time\tName\r\n" +
                                 stars + "\r\n\r\n" + " \t1.000 \tone\r\n" + "T:01 \t44.100 \tTrack 1\r\n" +
                                 " \t50.000 \ttwo\r\n" + "S:01-1 \t66.150 \tIndex\r\n" + "120 bpm \t88.200 \t\r\n";
    EXPECT_EQ(ReadFile(report), expected);
    // A single line beginning with "1|" shows that the opener ran once and got the report's local
    // path as its one argument.
    EXPECT_EQ(ReadFile(opened), "1|" + report + "\n");
}

TEST_F(ManagerPagesTest, ObjectListAndProjectReportAreTheGoldenTexts) {
    Open();
    SampleInfo* t0 = HeadOf<SampleInfo>(&v->pi_TrackList);
    SampleInfo* t2 = NextOf(NextOf(t0));
    std::snprintf(t0->si_TrackName, sizeof t0->si_TrackName, "Drums");
    std::snprintf(t2->si_TrackName, sizeof t2->si_TrackName, "Strings");
    ASSERT_EQ(WriteObjectList(v), 1);
    // The last field of a start time counts 25ths of a second, cut down: 100000 samples are 2.267
    // seconds, which gives 02:06, and 200000 are 4.535 seconds, which gives 04:13.
    const std::string a = GetObjectSourceName(HeadOf<PlayListEntry>(&t0->si_ObjectList));
    const std::string b = GetObjectSourceName(NextOf(HeadOf<PlayListEntry>(&t0->si_ObjectList)));
    // The second track has no objects and so gets no heading, yet the third keeps its number.
    // Names are padded to the longest one in their own track, which is why "Pad" and "Tail" are
    // filled up to the seven characters of "Pad two".
    const std::string stars(57, '*');
    // Track 1's longest name has 5 characters: an extra tab; track 3's has 7: none.
    const std::string expected =
        "Qorvane Audio Workstation - Object List\r\nProject: \"" + path + "\"\r\n\r\n" + stars +
        "\r\nStart Time\tObject Name\tWave Project\r\n" + stars + "\r\n" +
        "\r\nTrack 1  (Drums)\r\n------------------\r\n" +
        "00:00:00:00 \tIntro \t\t\"" + a + "\"\r\n" +
        "00:00:02:00 \tVerse \t\t\"" + b + "\"\r\n" +
        "\r\nTrack 3  (Strings)\r\n--------------------\r\n" +
        "00:00:01:00 \tPad     \t\"" + a + "\"\r\n" +
        "00:00:02:06 \tPad two \t\"" + b + "\"\r\n" +
        "00:00:04:13 \tTail    \t\"" + a + "\"\r\n";
    // Also makes sure that no opener is still running on the report when it is removed and the
    // opener is replaced below.
    WaitForShellOpeners();
    EXPECT_EQ(ReadFile(Local("mgr.txt")), expected);
    // An opener that cannot be started: the list is written, the result tells it was not opened.
    std::remove(Local("mgr.txt").c_str());
    SetShellOpenProgram(dir.File("no-such-opener"));
    EXPECT_EQ(WriteObjectList(v), 0);
    SetShellOpenProgram(dir.File("fake-open"));
    EXPECT_EQ(ReadFile(Local("mgr.txt")), expected);

    // The file list: as many dashes as its title has characters; b's source missing.
    GetMissingFiles().names = {b, "C:\\elsewhere\\unused.wav"};
    // Fixed times let the expected text be built with the same formatting function, independent of
    // when the test runs.
    v->pi_CreationTime = 1700000000;
    v->pi_SaveTime = 1700003600;
    // mgr.txt exists already, and without this bit the report would ask whether to overwrite it.
    // With it set, each report below goes straight over the last one under the plain name.
    GetSettings().Flags5 |= 0x10;
    GetEngineSettings().Flags5 |= 0x10;
    WriteProjectReport(v);
    // The list of missing files is shared by the whole process, so it is emptied as soon as the
    // report has been written.
    GetMissingFiles().names.clear();
    const std::string title = "Qorvane Audio Workstation - File List";
    const std::string report = ReadFile(Local("mgr.txt"));
    // Just the beginning is compared as a fixed text; the rows of the files that follow are
    // searched for separately. The five objects are counted over all tracks.
    const std::string head = title + "\r\n" + std::string(title.size(), '-') + "\r\nProject: \"" + path +
                             "\"\r\n\r\nRanges:  2\r\nMarkers: 5\r\n" + "Creation Time:  " +
                             FormatLocalDateTime(1700000000) + "\r\nLast Edit Time: " + FormatLocalDateTime(1700003600) +
                             "\r\nObjects: 5\r\n";
    EXPECT_EQ(report.substr(0, head.size()), head);
    EXPECT_NE(report.find("\r\n\r\n\r\n  1.  \""), std::string::npos) << report;
    // Two names were put on the missing list, but only `b` may close the report: no object of the
    // project uses the other one.
    const std::string tail = "\r\n[not loaded]\r\n" + b + "\r\n";
    ASSERT_GE(report.size(), tail.size());
    EXPECT_EQ(report.substr(report.size() - tail.size()), tail);
    // The wave project's size in MB is listed for its data on disk, not for a memory project.
    ProjektInfo* wave = HeadOf<ProjektInfo>(&GI->gi_WaveProjects);
    ASSERT_NE(wave, nullptr);
    SampleInfo* data = HeadOf<SampleInfo>(&wave->pi_TrackList);
    ASSERT_NE(data, nullptr);
    // The flag is set just for the time of one report and put back before anything is checked, so
    // that a failed check does not leave the wave project marked as held in memory.
    for (const bool ram : {false, true}) {
        const uint32_t flags = data->si_Flags;
        if (ram) data->si_Flags |= SF_RAM;
        WriteProjectReport(v);
        data->si_Flags = flags;
        const std::string listed = ReadFile(Local("mgr.txt"));
        const size_t row = listed.find("\r\n  1.  \"");
        ASSERT_NE(row, std::string::npos) << listed;
        // Cuts one row out of the report: `row` points at the CR LF before it, so the text begins
        // two characters later, runs up to the next CR LF and is two shorter than the distance
        // between them.
        const std::string line = listed.substr(row + 2, listed.find("\r\n", row + 2) - row - 2);
        if (!ram) EXPECT_NE(line.find(" MB)"), std::string::npos) << line;
        if (ram) EXPECT_EQ(line.find("MB"), std::string::npos) << line;
    }
}

TEST_F(ManagerPagesTest, ReportFileNamesFollowTheFoldersAndTheAnswers) {
    Open();
    const std::string plain = Local("mgr.txt");
    std::ofstream(plain) << "old";
    std::string name;
    // "New File Name": the name with 01; the old report is left alone.
    h.AnswerModal(IDCANCEL);
    // The last argument selects the kind of report: 0 gives the .txt names seen here, a true value
    // .rtf. The file is created by opening it, so closing it at once leaves an empty mgr01.txt,
    // which the next step counts as taken.
    MmioHandle f = OpenReportFile(v, &name, 0);
    ASSERT_NE(f, nullptr);
    CloseWaveFile(f);
    EXPECT_EQ(name, Folder() + "mgr01.txt");
    EXPECT_EQ(ReadFile(plain), "old");
    // 01 to 99 taken: the report goes over the one numbered 99; the others stay.
    for (int n = 2; n <= 99; ++n) {
        // Numbers have at least two digits, so 2 becomes mgr02.txt. Number 01 is left out because
        // the step before has made it.
        char file[32];
        std::snprintf(file, sizeof file, "mgr%02d.txt", n);
        std::ofstream(Local(file)) << "kept";
    }
    const size_t modals = h.Modals().size();
    h.AnswerModal(IDCANCEL);
    f = OpenReportFile(v, &name, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(name, Folder() + "mgr99.txt");
    WriteWaveFile(f, "new", 3, name, 0);
    CloseWaveFile(f);
    EXPECT_EQ(ReadFile(Local("mgr99.txt")), "new");
    EXPECT_EQ(ReadFile(Local("mgr98.txt")), "kept");
    EXPECT_EQ(ReadFile(Local("mgr01.txt")), "");
    // One question is asked for the whole search; the numbers already taken are passed over
    // without asking again.
    EXPECT_EQ(h.Modals().size(), modals + 1);
    // Clears the numbered files so that the following steps start with mgr.txt as the only report
    // again.
    for (int n = 1; n <= 99; ++n) {
        char file[32];
        std::snprintf(file, sizeof file, "mgr%02d.txt", n);
        std::remove(Local(file).c_str());
    }
    // A read-only report: the name with 01 without a question (the super-user writes
    // every file, so only others can see it).
    if (geteuid() != 0) {
        chmod(plain.c_str(), 0444);
        const size_t before = h.Modals().size();
        f = OpenReportFile(v, &name, 0);
        ASSERT_NE(f, nullptr);
        CloseWaveFile(f);
        EXPECT_EQ(name, Folder() + "mgr01.txt");
        EXPECT_EQ(h.Modals().size(), before);
        // The report must be writable again, since the next step expects the question and then
        // overwrites the file under its plain name.
        chmod(plain.c_str(), 0644);
        std::remove(Local("mgr01.txt").c_str());
    }
    // The question's box ticked sets Flags5 bit 4; "Overwrite" takes the plain name.
    bool asked = false;
    // In this dialog IDOK stands for "Overwrite" and IDCANCEL for "New File Name". The flag
    // `asked` proves that the question really came up, since the name alone would be the same
    // without it.
    h.AnswerModalWith([&](HWND dlg) {
        asked = true;
        CheckDlgButton(dlg, 590, BST_CHECKED);
        SendMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    f = OpenReportFile(v, &name, 0);
    ASSERT_NE(f, nullptr);
    CloseWaveFile(f);
    EXPECT_TRUE(asked);
    EXPECT_EQ(name, Folder() + "mgr.txt");
    EXPECT_TRUE(GetSettings().Flags5 & 0x10);
    // Asked no more, also after a restart.
    const size_t before = h.Modals().size();
    f = OpenReportFile(v, &name, 0);
    ASSERT_NE(f, nullptr);
    CloseWaveFile(f);
    EXPECT_EQ(h.Modals().size(), before);
    // A project in a folder where no file can be made reports into the program's folder.
    const std::string locked = dir.File("locked"), program = dir.File("program");
    std::filesystem::create_directories(locked);
    std::filesystem::create_directories(program);
    chmod(locked.c_str(), 0555);
    // Permission bits do not stop the super-user, so in that case a folder of the proc file system
    // is used, where not even the super-user can create a file.
    const std::string lockedWin = geteuid() == 0 ? std::string("\\proc\\1\\") : plat::os::ToWindowsPath(locked) + "\\";
    GetEngineSettings().ProgramFolder = plat::os::ToWindowsPath(program) + "\\";
    // Only the folder is replaced; the project keeps its name, so the report is still called
    // mgr.txt but ends up in the program's folder.
    std::snprintf(v->pi_Folder, sizeof v->pi_Folder, "%s", lockedWin.c_str());
    f = OpenReportFile(v, &name, 0);
    // The folder is made writable again before the first assertion that could end the test, so
    // that the scratch folder can still be removed.
    chmod(locked.c_str(), 0755);
    ASSERT_NE(f, nullptr);
    CloseWaveFile(f);
    EXPECT_EQ(name, plat::os::ToWindowsPath(program) + "\\mgr.txt");
    // Ends the program and starts it again in the same process, so the bit checked last must have
    // come back from the stored settings. `v` belongs to the ended run and is not touched any
    // more.
    CloseAllManagers();
    ExitInstance();
    ASSERT_TRUE(InitInstance(options));
    EXPECT_TRUE(GetSettings().Flags5 & 0x10);
}

// Without a project every report has a name of its own in the temporary folder, also
// two made within one second: none asks about or overwrites another.
TEST_F(ManagerPagesTest, ReportsWithoutAProjectNeverShareAName) {
    Open();
    const size_t modals = h.Modals().size();
    std::vector<std::string> names;
    for (int n = 0; n < 3; ++n) {
        std::string name;
        // The third report asks for the other kind. The first two are of the same kind and made
        // right after each other, which is the case where names could collide.
        MmioHandle f = OpenReportFile(nullptr, &name, n == 2);
        ASSERT_NE(f, nullptr);
        const std::string text = "report " + std::to_string(n);
        WriteWaveFile(f, text.data(), static_cast<int64_t>(text.size()), name, 0);
        CloseWaveFile(f);
        names.push_back(name);
    }
    EXPECT_EQ(h.Modals().size(), modals);
    for (int n = 0; n < 3; ++n) {
        const std::string& name = names[static_cast<size_t>(n)];
        // rfind with position 0 looks only at the start of the name, so a result of 0 means that
        // the name begins with the temporary folder.
        EXPECT_EQ(name.rfind(GetTempFolder(), 0), 0u) << name;
        EXPECT_EQ(name.substr(std::strlen(GetTempFolder()), 3), "QOR") << name;
        EXPECT_EQ(name.substr(name.size() - 4), n == 2 ? ".rtf" : ".txt") << name;
        // All three files are read after the last one was written, so a report that had gone over
        // an earlier one would show up by its number.
        EXPECT_EQ(ReadFile(plat::os::ToLocalPath(name)), "report " + std::to_string(n));
        std::remove(plat::os::ToLocalPath(name).c_str());
    }
    EXPECT_NE(names[0], names[1]);
}

TEST_F(ManagerPagesTest, RangeEditsFollowTheCurrentRangeAndDeletionRecordsNothing) {
    Open();
    v->pi_TimeFormat = TF_SAMPLES;
    CRangeManager* p = Ranges();
    ASSERT_EQ(Column(p, 1), (std::vector<std::string>{"verse", "chorus"}));
    // The range is fetched through the row at each use, because an edit may rebuild the list and
    // leave an item held from before outdated.
    auto range = [&](int row) { return static_cast<CRangeItem*>(p->list.GetItemByIndex(row))->range; };
    // "verse" is the current range: its start edit moves the marked range along.
    SetRangeFromEntry(v, range(0));
    p->RenewChecks();
    EXPECT_TRUE(p->view.IsChecked(p->list.GetItemByIndex(0)));
    EXPECT_FALSE(p->view.IsChecked(p->list.GetItemByIndex(1)));
    // "verse" runs from 2000 to 30000. A new start keeps the length of 28000, so the end moves
    // along to 33000.
    TypeTime("5000", VK_RETURN);
    p->EditItem(p->list.GetItemByIndex(0), 2);
    EXPECT_EQ(range(0)->mle_Start, 5000);
    EXPECT_EQ(range(0)->mle_End, 33000);
    EXPECT_EQ(v->pi_RangeInfo.ri_Left, 5000);
    EXPECT_EQ(v->pi_RangeInfo.ri_Right, 33000);
    // Another range's start leaves the marked range alone; a length of 0 gives 1.
    TypeTime("41000", VK_TAB);
    // Queued before the edit starts: Tab in the start cell goes on to the length cell within the
    // same EditItem call, and this second answer is for that cell.
    TypeTime("0", VK_RETURN);
    p->EditItem(p->list.GetItemByIndex(1), 2);
    EXPECT_EQ(range(1)->mle_Start, 41000);
    EXPECT_EQ(range(1)->mle_End, 41001);
    EXPECT_EQ(v->pi_RangeInfo.ri_Left, 5000);
    // An end before the start is refused; Tab goes on to the next row's name.
    std::string nextName;
    TypeTime("100", VK_TAB);
    h.AnswerModalWith([&](HWND dlg) {
        nextName = GetDlgItemString(dlg, 506);
        h.Key(VK_ESCAPE);
    });
    p->EditItem(p->list.GetItemByIndex(0), 4);
    EXPECT_EQ(range(0)->mle_End, 33000);
    EXPECT_EQ(nextName, "chorus");
    // A play-position notification (code 20) only moves the check mark.
    CBKTLCViewItem* first = p->list.GetItemByIndex(0);
    SetRangeFromEntry(v, range(1));
    NotifyRangeManager(v, 20);
    // The same item object in row 0 shows that the rows were not built anew; a rebuild would have
    // replaced it.
    EXPECT_EQ(p->list.GetItemByIndex(0), first);
    EXPECT_TRUE(p->view.IsChecked(p->list.GetItemByIndex(1)));
    // Deleting records no undo step and leaves the project unmodified.
    const int32_t undo = v->pi_UndoCount, changes = v->pi_ChangeCount;
    // Set to zero so that even a single recorded change would be seen. The undo count is compared
    // with its value from before the deletion instead.
    v->pi_ChangeCount = 0;
    SelectOnly(p, {0});
    p->OnCommand(kPageDeleteCommand, 0);
    EXPECT_EQ(Column(p, 1), (std::vector<std::string>{"chorus"}));
    EXPECT_EQ(v->pi_RangeCount, 1);
    EXPECT_EQ(v->pi_UndoCount, undo);
    EXPECT_EQ(v->pi_ChangeCount, 0);
    (void)changes;
}

// Delete forgets the range last created or stored only when it removed a range: a
// selected row whose range has already left the project removes nothing.
TEST_F(ManagerPagesTest, ADeleteThatRemovesNothingKeepsTheLastRange) {
    Open();
    CRangeManager* p = Ranges();
    ASSERT_EQ(p->list.GetCount(), 2);
    auto range = [&](int row) { return static_cast<CRangeItem*>(p->list.GetItemByIndex(row))->range; };
    MarkerListEntry* verse = range(0);
    MarkerListEntry* chorus = range(1);
    struct Case {
        const char* what;
        bool gone;  // "verse" left the range list behind the page's back
        int32_t count;
        MarkerListEntry* last;
    } cases[] = {{"nothing removed", true, 1, chorus}, {"a range removed", false, 0, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Takes the node out of the project's list but keeps the entry alive, since the page's row
        // still points to it when Delete is carried out.
        if (c.gone) ASSERT_TRUE(RemoveNode(&verse->node, &v->pi_RangeCount));
        v->pi_CurrentRange = chorus;
        // With "verse" gone, row 0 is the outdated row. In the second case one row is left,
        // "chorus", which is also the last range, so deleting it must clear the pointer.
        SelectOnly(p, {c.gone ? 0 : p->list.GetCount() - 1});
        p->OnCommand(kPageDeleteCommand, 0);
        EXPECT_EQ(v->pi_RangeCount, c.count);
        EXPECT_EQ(v->pi_CurrentRange, c.last);
        if (c.gone) {
            // Only now may the entry be freed: the Delete above still had to look at it. The
            // rebuild then drops the row that pointed to it, and the second case starts with
            // "chorus" alone.
            DisposeMarkerListEntry(verse);
            p->Rebuild(false);
            ASSERT_EQ(p->list.GetCount(), 1);
        }
    }
}

TEST_F(ManagerPagesTest, SearchStepsThroughTheMatchesAndWraps) {
    Open();
    CMarkerManager* p = Markers();
    SetDlgItemText(p->dialog, kPageSearchEdit, "O");  // "one", "two"... and "Track 1"? no: "one", "two"
    std::vector<std::string> shown;
    for (int i = 0; i < 3; ++i) {
        SendMessage(p->dialog, WM_COMMAND, kPageSearchButton, 0);
        shown.push_back(p->lastShown ? p->lastShown->GetColumnText(3) : "");
    }
    // The third press wraps around to the first match. The capital "O" finds small letters, so the
    // search ignores case.
    EXPECT_EQ(shown, (std::vector<std::string>{"one", "two", "one"}));
    // Every match is selected at once; the presses only move `lastShown` from one to the next.
    EXPECT_EQ(p->SelectedRows().size(), 2u);
    // Three matches: 1st, 2nd, 3rd, 1st.
    SetMarkerName(static_cast<CMarkerItem*>(p->list.GetItemByIndex(2))->marker, "tone");
    // The name was changed directly in the marker, so the page has to read it again before the
    // search can find "tone".
    p->Refresh();
    SetDlgItemText(p->dialog, kPageSearchEdit, "N");
    shown.clear();
    for (int i = 0; i < 4; ++i) {
        SendMessage(p->dialog, WM_COMMAND, kPageSearchButton, 0);
        shown.push_back(p->lastShown ? p->lastShown->GetColumnText(3) : "");
    }
    // The last step of the search before also ended on "one". Starting with it again shows that
    // the new search begins at its first match instead of going on from the old place.
    EXPECT_EQ(shown, (std::vector<std::string>{"one", "tone", "Index", "one"}));
    EXPECT_EQ(p->SelectedRows().size(), 3u);
}

TEST_F(ManagerPagesTest, TenMarkerNotificationsMakeOneRefreshAndSpacePlays) {
    Open();
    CMarkerManager* p = Markers();
    const int before = p->refreshCount;
    // Nothing is pumped between the notifications, so they are all pending when the messages run,
    // and a single refresh has to cover them.
    for (int i = 0; i < 10; ++i) NotifyMarkerChanged(v, nullptr, 4);
    h.Pump();
    EXPECT_EQ(p->refreshCount, before + 1);
    // Space on the page's list starts playback.
    SetFocus(p->view.Control()->Handle());
    h.Key(VK_SPACE);
    h.Pump();
    EXPECT_EQ(GetPlayProject(), v);
    // Stops the playback the key has started, so that none is still running when the fixture
    // closes the managers.
    StopPlay(1);
}

TEST_F(ManagerPagesTest, StoredColumnsAndPlacementFallBackToTheDefaults) {
    // The entries are written before Open() and the first manager, because a manager takes its
    // columns, filter and placement from them when it is made.
    CQor4App& app = GetQor4App();
    app.WriteProfileString("Manager0", "Marker_ColData", "0,1,2");  // three entries for five columns
    // Six widths for five columns: here the five that fit are used and the surplus 9 is dropped,
    // unlike the column order above, which is too short and gives way to the default as a whole.
    app.WriteProfileString("Manager0", "Marker_ColWidths", "0,40,70,200,100,9");
    // Text that is no number gives the default flags, 7, while the separate entry that turns the
    // filter on still counts.
    app.WriteProfileString("Manager0", "Marker_FilterFlags", "lots");
    app.WriteProfileString("Manager0", "Clip_ColData", "0,1,2,3,4,5,6,7,8");
    app.WriteProfileString("Manager0", "Marker_FilterActive", "1");
    // The stored window lies wholly outside the screen, left of it and above it, so the placement
    // cannot be used.
    app.WriteProfileInt("Windows", "Manager0LeftEdge", -5000);
    app.WriteProfileInt("Windows", "Manager0TopEdge", -5000);
    app.WriteProfileInt("Windows", "Manager0RightEdge", -4000);
    app.WriteProfileInt("Windows", "Manager0BottomEdge", -4500);
    Open();
    CMarkerManager* p = Markers();
    // Writes the columns as the view has them into the two strings, so the checks see what is in
    // effect and not what was stored.
    p->view.CollectColumns();
    EXPECT_EQ(p->view.colData, "0,1,2,3,4");
    EXPECT_EQ(p->view.colWidths, "0,40,70,200,100");
    EXPECT_TRUE(p->filterActive);
    EXPECT_EQ(p->filterFlags, 7u);
    Command(32981);
    CProjectPage* objects = Newest()->Page(kPageObjects);
    ASSERT_NE(objects, nullptr);
    objects->view.CollectColumns();
    EXPECT_EQ(objects->view.colData, "0,1,2,3,4,5,6,7,8,9");
    RECT r{};
    GetWindowRect(Newest()->hwnd, &r);
    EXPECT_EQ(r.left, 200);
    // The default window is 300 high and starts 340 above the lower edge of the screen, so 40
    // pixels stay free below it.
    EXPECT_EQ(r.top, GetSystemMetrics(SM_CYSCREEN) - 340);
    EXPECT_EQ(r.right - r.left, 550);
    EXPECT_EQ(r.bottom - r.top, 300);
    // A garbage Count opens one manager; a huge one is bounded.
    CloseAllManagers();
    // Whatever is stored, between 1 and 32 managers must open. They are all closed after each
    // count, so the second count is not added to the managers of the first.
    for (const char* count : {"abc", "100000"}) {
        app.WriteProfileString("ManagerConfig", "Count", count);
        OpenManagers();
        EXPECT_LE(GetManagerCount(), 32) << count;
        EXPECT_GE(GetManagerCount(), 1) << count;
        while (GetManagerCount()) GetManagers().back()->Close();
    }
}

}  // namespace

namespace {

struct ManagerTracksTest : ManagerPagesTest {
    CTrackManager* Tracks() {
        Command(34486);  // Track Manager...
        auto* p = PageOf<CTrackManager>(Newest(), kPageTracks);
        EXPECT_NE(p, nullptr);
        return p;
    }
    // A click `dx` pixels into the cell of column `key` of row `row`.
    void ClickInto(CProjectPage* p, int row, int key, int dx) {
        // The offset is measured from the cell's left edge, because an icon reacts only within a
        // zone at that side. A failed assertion leaves just this helper, and the test goes on
        // without the click.
        RECT r{};
        ASSERT_TRUE(p->list.GetCellRect(p->list.GetItemByIndex(row), &r, key));
        // A second passes on the test's clock so that this click is not joined with the one before
        // into a double click.
        h.Advance(1000);
        h.Click(POINT{r.left + dx, (r.top + r.bottom) / 2});
        h.Pump();
    }
    // Reads the names from the project itself, so a test can compare them with what the page
    // shows.
    std::vector<std::string> Names() {
        std::vector<std::string> out;
        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t)) out.push_back(t->si_TrackName);
        return out;
    }
};

TEST_F(ManagerTracksTest, DeletingTracksTwoThreeAndFiveRemovesExactlyThoseWithOneUndoStep) {
    Open();
    // Three tracks are appended to the project's three, and all six are then named by their place,
    // T1 to T6, so that the survivors can be told apart.
    InsertNewTracks(v, INT_APPEND, 3, -1);
    int n = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t))
        std::snprintf(t->si_TrackName, sizeof t->si_TrackName, "T%d", ++n);
    CTrackManager* p = Tracks();
    ASSERT_EQ(p->list.GetCount(), 6);
    EXPECT_EQ(Column(p, 1), (std::vector<std::string>{"1.", "2.", "3.", "4.", "5.", "6."}));
    // Zero-based rows 1, 2 and 4 are tracks 2, 3 and 5. The gap matters: deleting by index while
    // the list shrinks would hit T4 or T6 instead.
    SelectOnly(p, {1, 2, 4});
    const int32_t undo = v->pi_UndoCount;
    SetFocus(p->view.Control()->Handle());
    h.Key(VK_DELETE);
    EXPECT_EQ(Names(), (std::vector<std::string>{"T1", "T4", "T6"}));
    EXPECT_EQ(v->pi_UndoCount, undo + 1);
    // The newest undo step stands at the head of the list. Only the start of its name is compared.
    EXPECT_EQ(std::string(HeadOf<ProjektInfo>(&v->pi_UndoList)->pi_UndoName).substr(0, 6), "Delete");
    EXPECT_EQ(Column(p, 2), (std::vector<std::string>{"T1", "T4", "T6"}));
}

TEST_F(ManagerTracksTest, SwitchIconsFlipEverySelectedTrackWithinTheirZone) {
    Open();
    CTrackManager* p = Tracks();
    SampleInfo* t0 = HeadOf<SampleInfo>(&v->pi_TrackList);
    SampleInfo* t2 = NextOf(NextOf(t0));
    // Track 1 is muted and track 3 is not, so a click that did react would change at least one of
    // the two.
    SetTrackMute(v, 0, false, 1);
    ASSERT_TRUE(t0->si_TrackFlags & TS_MUTE);
    SelectOnly(p, {0, 2});
    ClickInto(p, 0, 3, 20);  // 20 pixels in: nothing
    EXPECT_TRUE(t0->si_TrackFlags & TS_MUTE);
    EXPECT_FALSE(t2->si_TrackFlags & TS_MUTE);
    SetTrackMute(v, 2, false, 1);
    // Both tracks are muted now. The selection is set afresh after the click before, so that the
    // result does not depend on what that click did to it.
    SelectOnly(p, {0, 2});
    ClickInto(p, 0, 3, 10);  // the clicked track was muted: every selected one is unmuted
    EXPECT_FALSE(t0->si_TrackFlags & TS_MUTE);
    EXPECT_FALSE(t2->si_TrackFlags & TS_MUTE);
    ClickInto(p, 0, 3, 10);
    EXPECT_TRUE(t0->si_TrackFlags & TS_MUTE);
    EXPECT_TRUE(t2->si_TrackFlags & TS_MUTE);
    // Hiding the only visible track in the arrangement is refused.
    SampleInfo* t1 = NextOf(t0);
    SetTrackHidden(v, t1, 1);
    SetTrackHidden(v, t2, 1);
    SelectOnly(p, {});
    // Tracks 2 and 3 are hidden by now, so track 1 is the last one in sight. Nothing is selected,
    // which makes the clicked row the one concerned.
    ClickInto(p, 0, 6, 6);
    EXPECT_FALSE(IsTrackHidden(t0));
    ClickInto(p, 1, 6, 6);  // a hidden one is shown again
    EXPECT_FALSE(IsTrackHidden(t1));
}

TEST_F(ManagerTracksTest, RenameWithReturnMovesToTheNextRowAndSortingByNameKeepsTrackOrder) {
    Open();
    CTrackManager* p = Tracks();
    // Return closes the editor and selects the next row without opening an editor there, so a
    // single answer is enough.
    TypeName("bass", VK_RETURN);
    p->EditItem(p->list.GetItemByIndex(0));
    EXPECT_STREQ(HeadOf<SampleInfo>(&v->pi_TrackList)->si_TrackName, "bass");
    EXPECT_EQ(p->SelectedRows(), (std::vector<CBKTLCViewItem*>{p->list.GetItemByIndex(1)}));
    SampleInfo* t1 = NextOf(HeadOf<SampleInfo>(&v->pi_TrackList));
    SampleInfo* t2 = NextOf(t1);
    std::snprintf(t1->si_TrackName, sizeof t1->si_TrackName, "Bass");
    std::snprintf(t2->si_TrackName, sizeof t2->si_TrackName, "Alto");
    p->list.SetSort(2, 0);
    p->Rebuild(false);
    // "bass" and "Bass" count as equal and stay in track order, 1 before 2; a comparison that
    // minds case would put the capital one first. "Alto" of track 3 leads.
    EXPECT_EQ(Column(p, 1), (std::vector<std::string>{"3.", "1.", "2."}));
}

}  // namespace

namespace {

struct ManagerObjectsTest : ManagerTracksTest {
    CClipManager* Objects() {
        Command(32981);  // Object Manager...
        auto* p = PageOf<CClipManager>(Newest(), kPageObjects);
        EXPECT_NE(p, nullptr);
        return p;
    }
    // For object rows only: 1, 2, 4, 5 and 6 in this project. Rows 0 and 3 are the headings of the
    // tracks. The object is looked up through the list at each call, so it stays right after a
    // rebuild.
    static PlayListEntry* ObjectOf(CProjectPage* p, int row) {
        return static_cast<CClipItem*>(p->list.GetItemByIndex(row))->object;
    }
};

TEST(ManagerVolumes, TypedDecibelsAreStoredClamped) {
    struct Case {
        const char* typed;
        int32_t stored;
    };
    // 65535 is 0 dB, so 6 dB is 65535 * 10^(6/20), or 130759.5, cut to 130759. Very low values
    // stop at 1 and not at 0, very high ones at 2147418112, which is 32767 * 65536. Text without a
    // number counts as 0 dB, and a unit after the number is ignored.
    const Case cases[] = {{"-300", 1}, {"6", 130759}, {"abc", 65535}, {"0 dB", 65535}, {"300", 2147418112}};
    for (const Case& c : cases) EXPECT_EQ(VolumeFromDbText(c.typed), c.stored) << c.typed;
    EXPECT_EQ(VolumeDbText(65535), "0.00 dB");
    // Zero has no finite value in decibels and is shown as -90 dB.
    EXPECT_EQ(VolumeDbText(0), "-90.00 dB");
}

TEST_F(ManagerObjectsTest, GroupRowsLockIconsAndGroupChecks) {
    Open();
    CClipManager* p = Objects();
    // Rows: group 1, Intro, Verse, group 3, Pad, Pad two, Tail.
    ASSERT_EQ(p->list.GetCount(), 7);
    EXPECT_EQ(p->list.GetItemByIndex(0)->text.substr(0, 4), "1. [");
    // The empty second track gets no row, but the headings keep the tracks' own numbers, so the
    // second heading reads 3.
    EXPECT_EQ(p->list.GetItemByIndex(3)->text.substr(0, 4), "3. [");
    EXPECT_EQ(Column(p, 3), (std::vector<std::string>{"", "Intro", "Verse", "", "Pad", "Pad two", "Tail"}));
    // The lock icon of a selected row, 10 pixels in: every selected object; 20: nothing.
    SelectOnly(p, {1, 4});
    ClickInto(p, 1, 8, 20);
    EXPECT_FALSE(ObjectOf(p, 1)->ple_Flags & PLE_LOCKED);
    SelectOnly(p, {1, 4});
    ClickInto(p, 1, 8, 10);
    EXPECT_TRUE(ObjectOf(p, 1)->ple_Flags & PLE_LOCKED);
    EXPECT_TRUE(ObjectOf(p, 4)->ple_Flags & PLE_LOCKED);
    EXPECT_FALSE(ObjectOf(p, 2)->ple_Flags & PLE_LOCKED);
    // A check on a grouped object selects its group, and the marks follow.
    SelectOnly(p, {});
    // "Pad" and "Pad two" share group 1, so checking the one selects both; "Tail" on the same
    // track belongs to no group and stays out.
    p->CheckRow(p->list.GetItemByIndex(4), true);
    EXPECT_TRUE(ObjectOf(p, 4)->ple_Flags & PLE_SELECTED);
    EXPECT_TRUE(ObjectOf(p, 5)->ple_Flags & PLE_SELECTED);
    EXPECT_FALSE(ObjectOf(p, 6)->ple_Flags & PLE_SELECTED);
    EXPECT_TRUE(p->view.IsChecked(p->list.GetItemByIndex(5)));
}

TEST_F(ManagerObjectsTest, PositionAndVolumeEditsAndACollapsedTrackStaysCollapsed) {
    Open();
    v->pi_TimeFormat = TF_SAMPLES;
    CClipManager* p = Objects();
    // A move ends the editing even on Tab, with one undo step.
    const int32_t undo = v->pi_UndoCount;
    TypeTime("300000", VK_TAB);
    p->EditItem(p->list.GetItemByIndex(6), 2);  // "Tail" from 200000
    // The object is searched for by name in the third track instead of by its row, so the check
    // holds wherever the page lists it after the move.
    PlayListEntry* tail = nullptr;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&NextOf(NextOf(HeadOf<SampleInfo>(&v->pi_TrackList)))->si_ObjectList); o;
         o = NextOf(o))
        if (std::string(o->ple_Name) == "Tail") tail = o;
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(tail->ple_StartZeit, 300000);
    // The length of 40000 is kept: 200000 to 240000 becomes 300000 to 340000.
    EXPECT_EQ(tail->ple_EndZeit, 340000);
    EXPECT_EQ(v->pi_UndoCount, undo + 1);
    EXPECT_EQ(std::string(HeadOf<ProjektInfo>(&v->pi_UndoList)->pi_UndoName).substr(0, 12), "Move Objects");
    // Only one answer was queued, so if Tab had gone on to another cell, its editor would have
    // been counted here as unanswered.
    EXPECT_EQ(h.UnansweredModals(), 0);
    // Volume typed in place.
    TypeName("6", VK_RETURN);
    p->EditItem(p->list.GetItemByIndex(1), 6);
    EXPECT_EQ(ple_Volume(ObjectOf(p, 1)), 130759);
    // Track 3 collapsed, the manager closed and opened again: still collapsed.
    p->view.ExpandItem(p->list.GetItemByIndex(3), 0, 1);
    // The test calls the page's handler itself after folding the row in the view, so that the page
    // takes note of the new state.
    p->OnItemExpanded(p->list.GetItemByIndex(3), 0);
    CloseAllManagers();
    // The old page went away with its manager, so `p` is fetched again. The folded state must
    // therefore be kept outside the page; track 1 shows that it is kept for each track.
    p = Objects();
    EXPECT_FALSE(p->view.IsExpanded(p->list.GetItemByIndex(3)));
    EXPECT_TRUE(p->view.IsExpanded(p->list.GetItemByIndex(0)));
}

// An object moved or lengthened past the project's end: the project grows to the
// object's end plus its end margin; an edit that stays inside leaves the length.
TEST_F(ManagerObjectsTest, AnObjectEditedPastTheEndGrowsTheProjectByItsMargin) {
    Open();
    v->pi_TimeFormat = TF_SAMPLES;
    ASSERT_EQ(v->pi_Length, 441000);
    CClipManager* p = Objects();
    struct Case {
        const char* what;
        int column;  // 2 position, 5 end
        const char* typed;
        int32_t margin, end, length;
    } cases[] = {
        {"moved, no margin", 2, "430000", 0, 470000, 470000},
        {"end typed, a second's margin", 5, "500000", 44100, 500000, 544100},
        {"moved inside the project", 2, "100000", 44100, 170000, 544100},
    };
    // The cases build on each other. "Tail" is 40000 long and moves to 430000, so it ends at
    // 470000. Typing the end 500000 makes it 70000 long, and the margin gives 544100. Moved to
    // 100000 it ends at 170000, and the project does not shrink back.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        v->pi_EndMargin = c.margin;
        TypeTime(c.typed, VK_RETURN);
        p->EditItem(p->list.GetItemByIndex(6), c.column);  // "Tail"
        PlayListEntry* tail = ObjectOf(p, 6);
        ASSERT_EQ(std::string(tail->ple_Name), "Tail");
        EXPECT_EQ(tail->ple_EndZeit, c.end);
        EXPECT_EQ(v->pi_Length, c.length);
    }
}

// Going to an object repaints the project window only when the view had to move,
// across in time or down to the object's track.
int g_windowRepaints = 0;

TEST_F(ManagerObjectsTest, GoingToAnObjectInSightLeavesTheWindowUnpainted) {
    Open();
    CClipManager* p = Objects();
    // The replacement counts the calls with flags of 0 and passes every call on, so the window
    // behaves as usual. It captures nothing, which is why the counter is a global variable.
    SetProjectWindowUpdater([](ProjektInfo* pi, int32_t flags) {
        if (flags == 0) ++g_windowRepaints;
        return UpdateProjectWindowImpl(pi, flags);
    });
    // In the second case 200000 lies after a window ending at 150000. In the third the time is in
    // view, but only the tracks from 0 to 1 are, and "Tail" is on the track with index 2. Each of
    // the two moves costs one repaint.
    struct Case {
        const char* what;
        int row;                       // 2 "Verse" (track 1, 88200), 6 "Tail" (track 3, 200000)
        int32_t viewStart, viewEnd;    // the first section's window
        int32_t firstTrack, lastTrack; // its visible tracks
        int repaints;
    } cases[] = {
        {"in sight", 2, 0, 150000, 0, 3, 0},
        {"later in time", 6, 0, 150000, 0, 3, 1},
        {"on a track below", 6, 150000, 300000, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrackDisplay* d = SectionDisplay(v);
        ASSERT_NE(d, nullptr);
        // The view is set directly before every case, since going to an object may have scrolled
        // it in the case before.
        d->td_VisibleStart = c.viewStart;
        d->td_VisibleEnd = c.viewEnd;
        v->pi_VisibleStartChannels[0] = c.firstTrack;
        v->pi_VisibleEndChannels[0] = c.lastTrack;
        g_windowRepaints = 0;
        p->OnListItemActivate(p->list.GetItemByIndex(c.row));
        EXPECT_EQ(v->pi_RangeInfo.ri_Left, ObjectOf(p, c.row)->ple_StartZeit);
        EXPECT_EQ(g_windowRepaints, c.repaints);
    }
    // The updater is shared by the whole process, so the real one is put back for the tests that
    // follow.
    SetProjectWindowUpdater(&UpdateProjectWindowImpl);
}

}  // namespace

namespace {

TEST_F(ManagerPagesTest, ObjectNameDialogStartsWithObjectAndKeeps127Characters) {
    struct Case {
        std::string start, typed;
        UINT button;
        int result;
        std::string name;
    };
    // An empty start shows "Object", and OK takes it over. Cancel keeps the name the dialog was
    // given. Of 200 typed characters the first 127 remain.
    const Case cases[] = {
        {"", "", IDOK, IDOK, "Object"},
        {"Intro", "", IDCANCEL, IDCANCEL, "Intro"},
        {"Intro", std::string(200, 'x'), IDOK, IDOK, std::string(127, 'x')},
    };
    for (const Case& c : cases) {
        CObjectName d(c.start);
        std::string shown, caption;
        // Capturing by reference works here because DoModal runs the answer before it returns,
        // while the variables still exist. The field is read before anything is typed, so `shown`
        // is what the dialog itself put there.
        h.AnswerModalWith([&](HWND dlg) {
            shown = GetDlgItemString(dlg, kObjectNameEdit);
            caption = Caption(dlg);
            if (!c.typed.empty()) SetDlgItemText(dlg, kObjectNameEdit, c.typed.c_str());
            SendMessage(dlg, WM_COMMAND, c.button, 0);
        });
        EXPECT_EQ(d.DoModal(GetMainFrame()->Handle()), c.result);
        EXPECT_EQ(shown, c.start.empty() ? "Object" : c.start);
        EXPECT_EQ(caption, "Object Name");
        EXPECT_EQ(d.name, c.name);
    }
}

}  // namespace

namespace {

TEST_F(ManagerPagesTest, DeleteAllMarkersAsksUntilTheBoxIsTickedAndTakesTheListedOnes) {
    Open();
    // Clears the bit that silences the question, so that the first deletion asks whatever the
    // settings held before.
    GetEngineSettings().Flags3 &= ~0x40u;
    CMarkerManager* p = Markers();
    p->SetFilter(true, 0x08);  // the plain markers only
    h.AnswerModal(IDCANCEL);
    p->OnCommand(39903, 0);
    EXPECT_EQ(v->pi_MarkerCounts[0], 5);
    h.AnswerModalWith([&](HWND dlg) {
        CheckDlgButton(dlg, 590, BST_CHECKED);
        SendMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    p->OnCommand(39903, 0);
    // Only the two listed markers, at 1000 and 50000, are gone. The CD track, the CD index and the
    // tempo marker were hidden by the filter and survive.
    EXPECT_EQ(qortest::MarkerPositions(v), (std::vector<int32_t>{44100, 66150, 88200}));
    EXPECT_TRUE(GetEngineSettings().Flags3 & 0x40);
    const size_t modals = h.Modals().size();
    p->SetFilter(false, 0);
    p->OnCommand(39903, 0);
    EXPECT_EQ(v->pi_MarkerCounts[0], 0);
    // The ticked box holds from now on: with the filter off, the same command removes the
    // remaining three markers without asking.
    EXPECT_EQ(h.Modals().size(), modals);
}

}  // namespace

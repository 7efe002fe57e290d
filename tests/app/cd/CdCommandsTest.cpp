// The CD commands through the started program on the song fixture: where CD markers
// land, the checks with their messages, Make CD from the CD/DVD menu (CD end added,
// trailing pause dropped, the burn TOC read and deleted by the burn), and TOC files written from
// markers and read back into the markers.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "TestSupport.h"
#include "app/SongWindowFixture.h"
#include "edit/markers/MarkerLists.h"
#include "edit/markers/TempoMarkers.h"
#include "engine/timeline/TempoMap.h"
#include "ui/time/TimeFormat.h"
#include "app/cd/CdCommands.h"
#include "app/cd/CdBurn.h"
#include "app/cd/CursorMan.h"
#include "app/settings/Options.h"
#include "app/options/CdWriteOptions.h"
#include "app/shell/DiskHelpers.h"
#include "app/settings/Settings.h"
#include "app/settings/SettingsFileKinds.h"
#include "ScreenshotSupport.h"
#include "cd/BurnMessages.h"
#include "cd/CdMarkers.h"
#include "cd/CdTextRecord.h"
#include "cd/TocListing.h"
#include "cd/TocStore.h"
#include "cd/TocText.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/files/Paths.h"
#include "view/arrangement/RangeSetting.h"
#include "view/commands/OpenByType.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/backend/Shell.h"
#include "storage/wave/WaveMarkers.h"
#include "ui/time/TimeText.h"
#include "view/arrangement/ViewState.h"
#include "view/commands/ViewCommands.h"

using namespace plat::win;

namespace {

struct CdCommandsTest : SongWindowFixture {
    std::vector<std::string> messages;
    AppHooks saved;
    void SetUp() override {
        SongWindowFixture::SetUp();
        saved = GetAppHooks();
        GetAppHooks().showMessageBox = [this](const std::string& text, uint32_t, uint32_t) {
            messages.push_back(text);
            return 1;
        };
        OpenSong();
        ClearMarkers();
    }
    void TearDown() override {
        GetAppHooks() = saved;
        CdOptionFlags() = 0;
        ForgetMakeCdChoices();
        SongWindowFixture::TearDown();
    }
    void ClearMarkers() {
        while (MarkerListEntry* m = HeadOf<MarkerListEntry>(&v->pi_MarkerLists[0])) DeleteCursorEntry(v, m, 0);
    }
    // The CD markers as kind letter and position, in list order.
    std::vector<std::pair<char, int32_t>> Cd() const {
        std::vector<std::pair<char, int32_t>> out;
        for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&v->pi_MarkerLists[0]); m; m = NextOf(m))
            if (m->mle_Flags & MLE_CDKINDS)
                out.emplace_back(IsCdTrackMarker(m) ? 'T' : IsCdIndexMarker(m) ? 'S' : IsCdPauseMarker(m) ? 'P' : 'E',
                                 m->mle_Start);
        return out;
    }
    static std::vector<uint8_t> Bytes(const std::string& path) {
        return qortest::ReadFileBytes(path);
    }
};

using Markers = std::vector<std::pair<char, int32_t>>;

TEST_F(CdCommandsTest, MarkersLandOnTheFrameGridAndTheFirstTrackStartsTheCd) {
    struct Row {
        const char* what;
        int32_t kind, pos, keepFirst;
        uint32_t projectFlags, options;
        Markers want;
    };
    const Row rows[] = {
        {"pause on a frame: one frame later", 2, 588, 0, 0, 0, {{'P', 1176}}},
        {"track between frames: the earlier frame", 0, 600, 1, 0, 0, {{'T', 588}}},
        {"first track at 3.9 s: at 0", 0, 171990, 0, 0, 0, {{'T', 0}}},
        {"first track at 5 s: a track at 0 too", 0, 220500, 0, 0, 0, {{'T', 0}, {'T', 220500}}},
        {"bonus tracks: where asked", 0, 220500, 0, PF_BONUSTRACKS, 0, {{'T', 220500}}},
        {"CD-relative time: where asked", 0, 220500, 0, 0, CDOPT_RELATIVE_TIME, {{'T', 220500}}},
        {"index before any track: where asked", 1, 1000, 0, 0, 0, {{'S', 588}}},
    };
    for (const Row& r : rows) {
        ClearMarkers();
        const uint32_t flags = v->pi_Flags;
        v->pi_Flags |= r.projectFlags;
        CdOptionFlags() = r.options;
        NewCdMarker(v, r.kind, "", r.pos, 0, 1, 0, 1, r.keepFirst);
        EXPECT_EQ(Cd(), r.want) << r.what;
        v->pi_Flags = flags;
        CdOptionFlags() = 0;
    }
    // The index before the first track belongs to track 0.
    EXPECT_EQ(HeadOf<MarkerListEntry>(&v->pi_MarkerLists[0])->mle_Value1, 0);

    // From the menu: "Set Track" at the range start, 4 s later refused with the message,
    // "Set CD End", then a track after the end takes the end away.
    ClearMarkers();
    messages.clear();
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 1000;
    Command(33150);
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 4 * 44100;
    Command(33150);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Between two Track Marker must be space larger than 4 Seconds!");
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 5 * 44100;
    Command(33875);
    EXPECT_EQ(Cd(), (Markers{{'T', 0}, {'E', 221088}}));  // end markers go to the next frame
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 10 * 44100;
    Command(33150);
    EXPECT_EQ(Cd(), (Markers{{'T', 0}, {'T', 441000}}));
    // Exactly four seconds apart passes the TOC check that the marker rule refuses.
    RangeRequest rq;
    rq.rr_Start = rq.rr_End = 441000 + 4 * 44100;
    rq.rr_Mode = 1;
    NewCursorEntry(v, rq, 0)->mle_Flags |= MLE_CDTRACK;
    RenumberCdMarkers(v);
    EXPECT_EQ(CheckCdTrackDistances(v), 1);
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&v->pi_MarkerLists[0]); m; m = NextOf(m))
        if (m->mle_Start == 441000 + 4 * 44100) m->mle_Start = m->mle_End = 441000 + 4 * 44100 - 1;
    messages.clear();
    EXPECT_EQ(CheckCdTrackDistances(v), 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "The Track Marker 3 is too near on the previous Track Marker. The minimum distance is 4 seconds!");
}

TEST_F(CdCommandsTest, TheTocCheckRefusesPausesInARowBadIsrcsAndDuplicates) {
    std::vector<std::string> asked;
    GetAppHooks().runTwoChoice = [&](const std::string& text, const std::string&, const std::string&, uint32_t, int*) {
        asked.push_back(text);
        return 2;  // Cancel
    };
    auto add = [&](uint32_t kind, int32_t pos, const char* isrc = "") {
        RangeRequest rq;
        rq.rr_Start = rq.rr_End = pos;
        rq.rr_Mode = 1;
        MarkerListEntry* m = NewCursorEntry(v, rq, 0);
        m->mle_Flags |= kind;
        SetMarkerIsrc(m, isrc);
    };
    // A pause before the first track and one before the second are legal; two in a
    // row with only an index between are not.
    add(MLE_CDPAUSE, 100);
    add(MLE_CDTRACK, 44100);
    add(MLE_CDPAUSE, 300000);
    add(MLE_CDTRACK, 400000);
    RenumberCdMarkers(v);
    EXPECT_EQ(ValidateCdToc(v), 1);
    add(MLE_CDPAUSE, 600000);
    add(MLE_CDINDEX, 650000);
    add(MLE_CDPAUSE, 700000);
    RenumberCdMarkers(v);
    messages.clear();
    EXPECT_EQ(ValidateCdToc(v), 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Illegal TOC at ", 0), 0u);
    EXPECT_NE(messages[0].find("2 Pause Marker cannot be one after the other between tracks !"), std::string::npos);

    ClearMarkers();
    add(MLE_CDTRACK, 0, "USABC1234567");
    add(MLE_CDTRACK, 300000, "USABC123456X");
    RenumberCdMarkers(v);
    messages.clear();
    EXPECT_EQ(ValidateCdToc(v), 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Illegal ISRC  -  Track 2  -  ", 0), 0u) << messages[0];

    ClearMarkers();
    add(MLE_CDTRACK, 0, "USABC1234567");
    add(MLE_CDTRACK, 300000, "usabc1234567");
    RenumberCdMarkers(v);
    EXPECT_EQ(ValidateCdToc(v), 0);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("Same ISRC code on track 1 and on track 2 !"), std::string::npos) << asked[0];
}

// The Make CD dialog offers "On The Fly" first unless the project is not at 44100 Hz
// (then the choice is greyed) or the playback engine is 45 % busy or more (then the
// whole-file mode is preselected, the on-the-fly choice stays available).
TEST_F(CdCommandsTest, MakeCdPreselectsTheWholeFileModeForABusyEngineOrAnotherRate) {
    v->pi_Length = std::max(v->pi_Length, 441000);
    NewCdMarker(v, 0, "", 0, 1, 0, 1, 0, 0);
    const float savedLoad = PlaybackCpuLoad;
    const int32_t savedRate = v->pi_SampleRate;
    // A mount table in which the project's folder is an iso9660 CD-ROM for the rows
    // that ask for one.
    std::string folder = plat::os::ToLocalPath(v->pi_Folder);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    std::ofstream(dir.File("mounts")) << "/dev/sda1 / ext4 rw 0 0\n/dev/sr0 " << folder << " iso9660 ro 0 0\n";
    const struct {
        float load;
        int32_t rate;
        bool cdrom;
        int onTheFly, wholeFile;
        bool onTheFlyEnabled;
    } rows[] = {
        {10.0f, 44100, false, 1, 0, true},
        {44.9f, 44100, false, 1, 0, true},
        {45.0f, 44100, false, 0, 1, true},
        {80.0f, 44100, false, 0, 1, true},
        {10.0f, 48000, false, 0, 1, false},
        {10.0f, 44100, true, 0, 1, true},
    };
    for (const auto& r : rows) {
        PlaybackCpuLoad = r.load;
        v->pi_SampleRate = r.rate;
        SetMountTableFile(r.cdrom ? dir.File("mounts") : "");
        int onTheFly = -1, wholeFile = -1;
        bool enabled = false;
        h.AnswerModalWith([&](HWND dlg) {
            onTheFly = static_cast<int>(IsDlgButtonChecked(dlg, 297));
            wholeFile = static_cast<int>(IsDlgButtonChecked(dlg, 299));
            enabled = IsWindowEnabled(GetDlgItem(dlg, 297));
            SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        });
        Command(33183);
        EXPECT_EQ(onTheFly, r.onTheFly) << r.load << " " << r.rate;
        EXPECT_EQ(wholeFile, r.wholeFile) << r.load << " " << r.rate;
        EXPECT_EQ(enabled, r.onTheFlyEnabled) << r.load << " " << r.rate;
    }
    SetMountTableFile("");
    PlaybackCpuLoad = savedLoad;
    v->pi_SampleRate = savedRate;
    EXPECT_EQ(h.UnansweredModals(), 0);
}

TEST_F(CdCommandsTest, MakeCdAddsTheEndDropsATrailingPauseAndWritesTheBurnToc) {
    // Track 1's objects start at 0 and 300000 (off the grid) and end at 520000; track 2
    // ends at 88200.
    Object(0, 1)->ple_StartZeit = 300000;
    Object(0, 1)->ple_EndZeit = 520000;
    v->pi_Length = std::max(v->pi_Length, 882000);
    Command(33156);  // "Set Track Indices on Object Edges"
    const int32_t second = 300000 / 588 * 588, end = (520000 / 588 + 1) * 588;
    EXPECT_EQ(Cd(), (Markers{{'T', 0}, {'T', second}, {'E', end}}));
    // Without the end marker and with a pause last, Make CD mends both.
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&v->pi_MarkerLists[0]); m; m = NextOf(m))
        if (IsCdEndMarker(m)) {
            DeleteCursorEntry(v, m, 0);
            break;
        }
    NewCdMarker(v, 2, "", 400000, 1, 0, 1, 0, 0);
    int dialogs = 0;
    std::string listing;
    // The burn renders without looping (play mode 8); the project's own mode comes back.
    v->pi_PlayModeWord = 0x40;
    uint32_t modeWhileBurning = 0;
    GetAppHooks().showMessageBox = [&](const std::string& text, uint32_t, uint32_t) {
        if (!modeWhileBurning) modeWhileBurning = v->pi_PlayModeWord;
        messages.push_back(text);
        return 1;
    };
    h.AnswerModalWith([&](HWND dlg) {
        ++dialogs;
        EXPECT_EQ(GetWindowString(dlg), "Make CD");
        qortest::Screenshot(h, dlg, "make-cd-199", qortest::ShotCheck::Drawn);
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(3, BN_CLICKED), 0);  // "&Show TOC"
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    h.AnswerModalWith([&](HWND dlg) {
        EXPECT_EQ(GetWindowString(dlg), "Table of Contents for CD");
        listing = GetWindowString(GetDlgItem(dlg, 4045));
        qortest::Screenshot(h, dlg, "toc-display-1553", qortest::ShotCheck::Drawn);
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    // The burn's summary is a box of its message bar (dialog 105), shown while it burns.
    std::string summary;
    h.AnswerModalWith([&](HWND dlg) {
        if (!modeWhileBurning) modeWhileBurning = v->pi_PlayModeWord;
        EXPECT_EQ(Harness::DialogTemplateId(GetParent(dlg)), 105);
        summary = GetWindowString(dlg);
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    Command(33183);
    EXPECT_EQ(dialogs, 1);
    EXPECT_FALSE(summary.empty());
    EXPECT_EQ(modeWhileBurning, 8u);
    EXPECT_EQ(v->pi_PlayModeWord, 0x40u);
    // The display lists both tracks two seconds into the disc and the CD end.
    // (The first track's number stands on the pause row before it.)
    for (const std::string& row : {std::string("01 00 Pause  00:00:00\r\n   01 Track  00:02:00"),
                                   "02 01 Track  " + CdTimeText(44100, second + 88200),
                                   "   02 CD End " + CdTimeText(44100, end + 88200)})
        EXPECT_NE(listing.find(row), std::string::npos) << row << "\n" << listing;
    EXPECT_EQ(Cd(), (Markers{{'T', 0}, {'T', second}, {'E', end}}));
    const std::string folder = plat::os::ToLocalPath(v->pi_Folder);
    // The burn takes the TOC file and deletes it afterwards.
    EXPECT_TRUE(Bytes(folder + "/CDBurn.TCX").empty());
    const std::string text = LastBurnTocText();
    CdDataList toc;
    std::vector<TocMessage> msgs;
    ASSERT_TRUE(ParseTocText(text, true, &toc, &msgs)) << text;
    ASSERT_EQ(toc.indices.size(), 2u);
    EXPECT_EQ(toc.indices[1].address, static_cast<uint32_t>((second + 88200) / 588));
    // The second track's index cuts the render's file entry in two: the first part ends
    // at the index, the second reads on from there to the end.
    ASSERT_EQ(toc.files.size(), 2u);
    const uint32_t cut = toc.indices[1].address * 588;
    for (const TocFile& f : toc.files) EXPECT_EQ(f.path, "Qorvane CD On The Fly");
    EXPECT_EQ(toc.files[0].at, 88200u);
    EXPECT_EQ(toc.files[0].from, 0u);
    EXPECT_EQ(toc.files[0].to, cut - 88200u);
    EXPECT_EQ(toc.files[1].at, cut);
    EXPECT_EQ(toc.files[1].from, cut - 88200u);
    EXPECT_EQ(toc.files[1].to, static_cast<uint32_t>(end + 588));
    auto same = [](const std::string& a, const std::string& b) {
        return std::filesystem::path(a).lexically_normal() == std::filesystem::path(b).lexically_normal();
    };
    EXPECT_TRUE(same(plat::os::ToLocalPath(LastBurnTocPath()), folder + "/CDBurn.TCX")) << LastBurnTocPath();
    // A second Make CD writes the same TOC, to "CDBurn1.TCX" when "CDBurn.TCX" is
    // there (and leaves that one alone); reading an on-the-fly TOC back is refused.
    std::ofstream(folder + "/CDBurn.TCX") << "kept";
    h.AnswerModalWith([&](HWND dlg) { SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); });
    Command(33183);
    const std::string again = LastBurnTocText();
    EXPECT_EQ(again, text);
    EXPECT_TRUE(same(plat::os::ToLocalPath(LastBurnTocPath()), folder + "/CDBurn1.TCX")) << LastBurnTocPath();
    const std::vector<uint8_t> kept = Bytes(folder + "/CDBurn.TCX");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "kept");
    EXPECT_TRUE(Bytes(folder + "/CDBurn1.TCX").empty());
    // Print TOC leaves the plain TOC "Print.toc" in the project folder and hands it and
    // the project's file to the cover editor; with the TOC printer option the printing
    // program gets the stored "Print.tcx". Both are fakes of the program folder here.
    const std::string savedProgramFolder = GetEngineSettings().ProgramFolder;
    GetEngineSettings().ProgramFolder = plat::os::ToWindowsPath(dir.Path());
    const std::string started = dir.File("started.txt");
    for (const char* tool : {"TocPrint", "CoverEditor"}) {
        const std::string fake = dir.File(tool);
        // The whole line in one write, so that two tools started close together never mix theirs.
        std::ofstream(fake) << "#!/bin/sh\nline='" << tool << "'$(printf ' [%s]' \"$@\")\necho \"$line\" >> '"
                            << started << "'\n";
        std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
    }
    Command(33204);
    WaitForShellOpeners();  // the cover editor's line first
    const std::vector<uint8_t> printed = Bytes(folder + "/Print.toc");
    const std::string printedText(printed.begin(), printed.end());
    size_t indices = 0;
    for (size_t at = printedText.find("INDEX AT "); at != std::string::npos; at = printedText.find("INDEX AT ", at + 1)) ++indices;
    EXPECT_EQ(indices, 2u) << printedText;
    // With the TOC printer option the TOC is the printer's "Print.tcx".
    EXPECT_FALSE(std::filesystem::exists(folder + "/Print.tcx"));
    SetOptionValue(51, 1);
    EXPECT_TRUE(IsTocPrinterEnabled());
    Command(33204);
    SetOptionValue(51, 0);
    EXPECT_FALSE(Bytes(folder + "/Print.tcx").empty());
    WaitForShellOpeners();
    GetEngineSettings().ProgramFolder = savedProgramFolder;
    std::ifstream startedIn(started);
    const std::string starts((std::istreambuf_iterator<char>(startedIn)), {});
    const std::string f = folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
    EXPECT_EQ(starts, "CoverEditor [" + f + "/Print.toc] [" + plat::os::ToLocalPath(GetProjektFileName(v)) +
                          "]\nTocPrint [" + f + "/Print.tcx]\n");
    messages.clear();
    EXPECT_FALSE(ImportTocIntoProject(v, again));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "You can't reload a TOC/TCX file, which was created while burning on the fly!");
}

// The dialog's Print TOC takes the disc's title from a CD title field (689) when the
// dialog has one: the printed TOC carries it. Without the field the project's title
// stays as it was.
TEST_F(CdCommandsTest, PrintTocInTheMakeCdDialogTakesTheTitleOfItsTitleField) {
    v->pi_Length = std::max(v->pi_Length, 441000);
    NewCdMarker(v, 0, "", 0, 1, 0, 1, 0, 0);
    v->pi_Flags |= PF_CDTEXT;
    const std::string folder = plat::os::ToLocalPath(v->pi_Folder);
    const struct {
        bool field;
        const char* typed;
        const char* expected;
    } rows[] = {
        {true, "Night Sessions", "Night Sessions"},
        {false, "", "Kept Title"},
    };
    for (const auto& r : rows) {
        SetProjectCdTitle(v, "Kept Title");
        std::filesystem::remove(folder + "/Print.toc");
        h.AnswerModalWith([&](HWND dlg) {
            if (r.field) {
                ASSERT_EQ(GetDlgItem(dlg, 689), nullptr);
                ASSERT_NE(CreateWindowEx(0, "Edit", r.typed, WS_CHILD, 0, 0, 80, 12, dlg, 689), nullptr);
            }
            SendMessage(dlg, WM_COMMAND, MAKEWPARAM(4, BN_CLICKED), 0);  // "&Print TOC"
            SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        });
        Command(33183);
        EXPECT_EQ(ProjectCdTitle(v), r.expected);
        const std::vector<uint8_t> printed = Bytes(folder + "/Print.toc");
        const std::string text(printed.begin(), printed.end());
        EXPECT_NE(text.find(std::string("TITLE \"") + r.expected + "\""), std::string::npos) << text;
    }
    WaitForShellOpeners();
    EXPECT_EQ(h.UnansweredModals(), 0);
}

// The CD code's message box with an owner window is that window's modal box, under the
// caption of its title text, and gives the button pressed; without an owner it goes
// over the top window as every message does.
TEST_F(CdCommandsTest, TheCdMessageBoxIsModalToTheOwnerItIsGiven) {
    const HWND owner = View();
    const struct {
        bool owned;
        int press, expected;
    } rows[] = {{true, IDCANCEL, IDCANCEL}, {true, IDOK, IDOK}, {false, 0, 1}};
    for (const auto& r : rows) {
        messages.clear();
        HWND boxOwner = nullptr;
        std::string caption, text;
        if (r.owned)
            h.AnswerModalWith([&](HWND dlg) {
                boxOwner = GetParent(dlg);
                caption = GetWindowString(dlg);
                SendMessage(dlg, WM_COMMAND, MAKEWPARAM(r.press, BN_CLICKED), 0);
            });
        const int answer = MsgBox(r.owned ? owner : nullptr, MB_OKCANCEL | MB_ICONINFORMATION, 3005, 8710, 1,
                                  {std::string("2"), std::string("3"), std::string("00:04:10")});
        EXPECT_EQ(answer, r.expected) << r.owned;
        const std::string formatted = MakeMessageString(8710, 1, {std::string("2"), std::string("3"), std::string("00:04:10")});
        EXPECT_NE(formatted.find("00:04:10"), std::string::npos) << formatted;
        if (r.owned) {
            EXPECT_EQ(boxOwner, GetAncestor(owner, GA_ROOT));  // a top-level box is owned by the top window of its owner
            EXPECT_EQ(caption, "Warning");
            EXPECT_TRUE(messages.empty());
        } else {
            EXPECT_EQ(messages, std::vector<std::string>{"Warning\n\n" + formatted});
        }
    }
    EXPECT_EQ(h.UnansweredModals(), 0);
}

// "Shows the generated TOC" opens the TOC display; "Save Wave & Toc file" writes the CD
// range as a CD wave file and beside it a TOC that names the file, read back with the
// project's two tracks.
TEST_F(CdCommandsTest, TheTocIsShownAndSavedWithItsWaveFile) {
    Object(0, 1)->ple_StartZeit = 300000;
    Object(0, 1)->ple_EndZeit = 520000;
    v->pi_Length = std::max(v->pi_Length, 882000);
    Command(33156);  // "Set Track Indices on Object Edges"
    const Markers markers = Cd();
    ASSERT_GE(markers.size(), 2u);
    std::string title, listing;
    h.AnswerModalWith([&](HWND dlg) {
        title = GetWindowString(dlg);
        listing = GetWindowString(GetDlgItem(dlg, 4045));
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    Command(33154);
    EXPECT_EQ(title, "Table of Contents for CD");
    EXPECT_NE(listing.find("Track"), std::string::npos) << listing;
    const std::string folder = plat::os::ToLocalPath(v->pi_Folder);
    h.AnswerFileDialog(plat::os::ToWindowsPath(folder + "/disc.wav"));
    Command(33153);
    EXPECT_EQ(h.UnansweredModals(), 0);
    const int32_t start = v->pi_CdStartOffset, end = GetCdEnd(v);
    for (const char* f : {"-r", "-c", "-b"})
        EXPECT_EQ(qortest::Shell(std::string("soxi ") + f + " " + qortest::Quote(folder + "/disc.wav")),
                  std::string(f[1] == 'r' ? "44100" : f[1] == 'c' ? "2" : "16") + "\n");
    EXPECT_EQ(qortest::Shell("soxi -s " + qortest::Quote(folder + "/disc.wav")), std::to_string(end - start) + "\n");
    const std::vector<uint8_t> stored = Bytes(folder + "/disc.TCX");
    ASSERT_FALSE(stored.empty());
    const std::string text = DecodeTocFile(stored);
    CdDataList toc;
    std::vector<TocMessage> msgs;
    ASSERT_TRUE(ParseTocText(text, true, &toc, &msgs)) << text;
    // Every track after the first cuts the wave file's entry once more.
    ASSERT_EQ(toc.files.size(), toc.indices.size()) << text;
    for (size_t i = 0; i < toc.files.size(); ++i) {
        EXPECT_NE(toc.files[i].path.find("disc.wav"), std::string::npos) << toc.files[i].path;
        if (i > 0) EXPECT_EQ(toc.files[i].at, toc.indices[i].address * 588);
        if (i > 0) EXPECT_EQ(toc.files[i].from, toc.files[i - 1].to);
    }
    EXPECT_EQ(static_cast<size_t>(std::count_if(markers.begin(), markers.end(), [](const auto& m) { return m.first == 'T'; })),
              toc.indices.size());
}

// "Save as RTF" of the table of contents writes the rich-text report beside the project
// as every report is written: a second one asks before it overwrites the first and, for
// "New File Name", goes to the numbered name.
TEST_F(CdCommandsTest, TheTocsRichTextIsAReportThatAsksBeforeOverwriting) {
    Object(0, 1)->ple_StartZeit = 300000;
    Object(0, 1)->ple_EndZeit = 520000;
    v->pi_Length = std::max(v->pi_Length, 882000);
    Command(33156);
    const std::string folder = plat::os::ToLocalPath(v->pi_Folder);
    std::string stem = v->pi_Name;
    stem = stem.substr(0, stem.rfind('.'));
    const std::string first = folder + "/" + stem + ".rtf", second = folder + "/" + stem + "01.rtf";
    std::filesystem::remove(first);
    std::filesystem::remove(second);
    std::vector<std::string> questions;
    h.AnswerModalWith([&](HWND dlg) {
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(4046, BN_CLICKED), 0);
        h.AnswerModalWith([&](HWND question) {
            questions.push_back(h.Modals().back().text);
            SendMessage(question, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);  // "New File Name"
        });
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(4046, BN_CLICKED), 0);
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    Command(33154);
    WaitForShellOpeners();
    EXPECT_EQ(h.UnansweredModals(), 0);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].find("Following files already exists"), std::string::npos) << questions[0];
    for (const std::string& f : {first, second}) {
        const std::vector<uint8_t> b = Bytes(f);
        EXPECT_EQ(std::string(b.begin(), b.end()).rfind("{\\rtf1", 0), 0u) << f;
    }
}

TEST_F(CdCommandsTest, TocFilesOfMarkersReadBackIntoTheSameMarkers) {
    v->pi_Length = 20 * 44100;
    MarkerListEntry* t1 = NewCdMarker(v, 0, "Intro", 0, 1, 0, 1, 0, 0);
    NewCdMarker(v, 2, "", 300000, 1, 0, 1, 0, 0);
    MarkerListEntry* t2 = NewCdMarker(v, 0, "Song", 400000, 1, 0, 1, 0, 0);
    NewCdMarker(v, 1, "Bridge", 500000, 1, 0, 1, 0, 0);
    ASSERT_TRUE(t1 && t2);
    t1->mle_Flags |= MLE_COPYPROT | MLE_PREEMPHASIS | MLE_COPYGEN;
    SetMarkerIsrc(t2, "USABC1234567");
    const Markers before = Cd();
    SetInfoString(v, 0, "Info title");
    SetInfoString(v, 1, "line one\r\nline two");
    for (bool stored : {false, true}) {
        std::strcpy(v->pi_CdTitle, "Live \"at\" home");
        std::strcpy(v->pi_CdTexts[0], "0000000000123");
        std::string path;
        ASSERT_EQ(WriteTocFromMarkers(v, false, plat::os::ToWindowsPath(dir.File(stored ? "a.tcx" : "a.toc")), 0, stored, &path), 1);
        const std::vector<uint8_t> bytes = Bytes(plat::os::ToLocalPath(path));
        // The plain form carries the project's information texts, comments on one line.
        const std::string raw(bytes.begin(), bytes.end());
        EXPECT_EQ(raw.find("COMMENTS \"line one line two\"\r\n") != std::string::npos, !stored) << raw;
        // The stored form is no plain text; one changed byte or 16 bytes load empty.
        if (stored) {
            std::vector<uint8_t> bad = bytes;
            bad[bad.size() / 3] ^= 0x20;
            EXPECT_EQ(DecodeTocFile(bad), "");
            EXPECT_EQ(DecodeTocFile(std::vector<uint8_t>(bytes.end() - 16, bytes.end())), "");
        }
        ClearMarkers();
        v->pi_CdTitle[0] = v->pi_CdTexts[0][0] = 0;
        ASSERT_TRUE(ImportTocIntoProject(v, DecodeTocFile(bytes))) << DecodeTocFile(bytes);
        EXPECT_EQ(Cd(), before) << stored;
        EXPECT_STREQ(v->pi_CdTitle, "Live \"at\" home");
        // The plain form carries no catalog number.
        EXPECT_STREQ(v->pi_CdTexts[0], stored ? "0000000000123" : "");
        MarkerListEntry* a = HeadOf<MarkerListEntry>(&v->pi_MarkerLists[0]);
        EXPECT_STREQ(MarkerNameOf(a), "Intro");
        EXPECT_EQ(a->mle_Flags & (MLE_COPYPROT | MLE_PREEMPHASIS | MLE_COPYGEN), MLE_COPYPROT | MLE_PREEMPHASIS | MLE_COPYGEN);
        for (MarkerListEntry* m = a; m; m = NextOf(m))
            if (IsCdTrackMarker(m) && m->mle_Start == 400000 / 588 * 588) EXPECT_STREQ(MarkerIsrc(m), "USABC1234567");
    }
}

// A table of contents longer than a stored TOC holds is written cut to its first
// 65520 bytes, not refused; the plain form of the same markers keeps it whole.
TEST_F(CdCommandsTest, AnOverLongStoredTocIsWrittenCutToItsLimit) {
    v->pi_Length = 700 * 44100;
    ASSERT_TRUE(NewCdMarker(v, 0, "Opening", 0, 1, 0, 1, 0, 0));
    for (int i = 1; i <= 600; ++i) {
        char name[128];
        std::snprintf(name, sizeof name, "%03d %s", i, std::string(110, 'n').c_str());
        ASSERT_TRUE(NewCdMarker(v, 1, name, i * 44100, 1, 0, 1, 0, 0)) << i;
    }
    std::string plainPath, storedPath;
    ASSERT_EQ(WriteTocFromMarkers(v, false, plat::os::ToWindowsPath(dir.File("long.toc")), 0, false, &plainPath), 1);
    ASSERT_EQ(WriteTocFromMarkers(v, false, plat::os::ToWindowsPath(dir.File("long.tcx")), 0, true, &storedPath), 1);
    const std::vector<uint8_t> plain = Bytes(plat::os::ToLocalPath(plainPath));
    ASSERT_GT(plain.size(), kTocStoreTextLimit + 10000);
    const std::vector<uint8_t> stored = Bytes(plat::os::ToLocalPath(storedPath));
    ASSERT_EQ(stored.size(), kTocStoreTextLimit * 2 + 16);
    const std::string text = DecodeTocFile(stored);
    ASSERT_EQ(text.size(), kTocStoreTextLimit);
    // Both forms list the same markers; the stored text is the start of the whole one.
    const std::string whole(plain.begin(), plain.end());
    const size_t firstIndex = whole.find("SUBINDEX AT");
    ASSERT_NE(firstIndex, std::string::npos);
    EXPECT_EQ(text.substr(text.find("SUBINDEX AT"), 2000), whole.substr(firstIndex, 2000));
    // The first index lies 1 s into the project, behind the 2 s start pause.
    EXPECT_NE(text.find("SUBINDEX AT 00:03:00 \"001 "), std::string::npos) << text.substr(0, 400);
    EXPECT_EQ(text.find("\"600 "), std::string::npos);
}

}  // namespace

namespace {
// A CD project file written from the song's markers (its wave file a sox-made stereo
// file beside it) opens by its content as a new virtual project named after it, with
// the wave file loaded into it whole and the same CD markers, moved so that the first
// lies at 0; a cut file is refused with the reason.
TEST_F(CdCommandsTest, ACdProjectFileOpensByTypeWithItsMarkers) {
    const std::string wav = dir.File("disc.wav");
    qortest::Shell("sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth 20 sine 440 vol 0.3 2>&1");
    v->pi_Length = 20 * 44100;
    std::strcpy(v->pi_CdTitle, "Disc");
    NewCdMarker(v, 0, "One", 0, 1, 0, 1, 0, 0);
    NewCdMarker(v, 1, "Sub", 100000, 1, 0, 1, 0, 0);
    NewCdMarker(v, 2, "", 300000, 1, 0, 1, 0, 0);
    MarkerListEntry* two = NewCdMarker(v, 0, "Two", 400000, 1, 0, 1, 0, 0);
    NewCdMarker(v, 3, "", 600000, 1, 0, 1, 0, 0);
    SetMarkerIsrc(two, "USABC1234567");
    const Markers want = Cd();
    const std::vector<uint8_t> file = CdProjectFileOfMarkers(v, plat::os::ToWindowsPath(wav), 44, 20 * 44100 * 4);
    ASSERT_EQ(file.size(), 2334u + 5 * 1443u);
    const std::string tcd = dir.File("disc.tcd");
    std::ofstream(tcd, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    int failure = 0;
    ProjektInfo* w = OpenFileByType(plat::os::ToWindowsPath(tcd), 0, 0, nullptr, &failure, 0);
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->pi_Name, "disc.VIP");
    EXPECT_EQ(w->pi_Kind, 2);
    EXPECT_EQ(w->pi_SampleRate, 44100);
    SampleInfo* track = HeadOf<SampleInfo>(&w->pi_TrackList);
    ASSERT_NE(track, nullptr);
    PlayListEntry* object = HeadOf<PlayListEntry>(&track->si_ObjectList);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->ple_StartZeit, 0);
    EXPECT_EQ(object->ple_EndZeit - object->ple_StartZeit, 20 * 44100);
    std::swap(v, w);
    EXPECT_EQ(Cd(), want);
    EXPECT_STREQ(v->pi_CdTitle, "Disc");
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&v->pi_MarkerLists[0]); m; m = NextOf(m))
        if (IsCdTrackMarker(m) && m->mle_Value1 == 2) {
            EXPECT_STREQ(MarkerNameOf(m), "Two");
            EXPECT_STREQ(MarkerIsrc(m), "USABC1234567");
        }
    std::swap(v, w);

    std::ofstream(dir.File("cut.tcd"), std::ios::binary).write(reinterpret_cast<const char*>(file.data()), 2334 + 1000);
    messages.clear();
    EXPECT_EQ(OpenFileByType(plat::os::ToWindowsPath(dir.File("cut.tcd")), 0, 0, nullptr, &failure, 0), nullptr);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("it names 5 markers but holds fewer"), std::string::npos) << messages[0];

    // File > Open Project > "DDP import file (*.tcd)..." opens the chosen file as a new
    // project and remembers its folder for the next CD project file.
    RememberFileKindFolder(38, "");
    std::filesystem::create_directories(dir.File("sub"));
    std::filesystem::copy_file(tcd, dir.File("sub/again.tcd"));
    messages.clear();
    h.AnswerFileDialog(plat::os::ToWindowsPath(dir.File("sub/again.tcd")));
    Command(39756);
    EXPECT_TRUE(messages.empty()) << ::testing::PrintToString(messages);
    EXPECT_EQ(h.UnansweredModals(), 0);
    std::string remembered = plat::os::ToLocalPath(FolderForFileKind(38));
    while (!remembered.empty() && remembered.back() == '/') remembered.pop_back();
    EXPECT_TRUE(std::filesystem::equivalent(remembered, dir.File("sub"))) << remembered;
}
}  // namespace

namespace {
// The manager from CD/DVD > "CD Track/ Index Manager...": its list lines, "CD &Track"
// near a track, the ISRC numbering over the tracks and "Delete all", which keeps the
// tempo markers.
TEST_F(CdCommandsTest, TheManagerListsAndEditsTheCdMarkers) {
    v->pi_Length = 30 * 44100;
    NewCdMarker(v, 0, "A", 0, 1, 0, 1, 0, 0);
    NewCdMarker(v, 1, "", 88200, 1, 0, 1, 0, 0);
    NewCdMarker(v, 2, "", 300000, 1, 0, 1, 0, 0);
    NewCdMarker(v, 0, "B", 441000, 1, 0, 1, 0, 0);
    NewCdMarker(v, 3, "", 900000, 1, 0, 1, 0, 0);
    RangeRequest rq;
    rq.rr_Start = rq.rr_End = 500000;
    rq.rr_Mode = 1;
    NewCursorEntry(v, rq, 0)->mle_Flags |= MLE_TEMPO;
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 441000 + 2 * 44100;  // 2 s after track 2
    std::vector<std::string> lines;
    h.AnswerModalWith([&](HWND dlg) {
        EXPECT_EQ(GetWindowString(dlg), "Marker / CD Index Manager");
        const int n = static_cast<int>(SendDlgItemMessage(dlg, 112, LB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            char text[300] = "";
            SendDlgItemMessage(dlg, 112, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            lines.push_back(std::string(text).substr(0, std::string(text).find('\t')));
        }
        qortest::Screenshot(h, dlg, "cd-index-manager-131", qortest::ShotCheck::Drawn);
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(170, BN_CLICKED), 0);  // "CD &Track"
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    Command(33382);
    EXPECT_EQ(lines, (std::vector<std::string>{"T: 1", "S: 1  2", "P:", "T: 2", "E:"}));
    // Track 3 six seconds after track 2 (four seconds on from the asked place).
    EXPECT_EQ(Cd(), (Markers{{'T', 0}, {'S', 88200}, {'P', 300468}, {'T', 441000}, {'T', 441000 + 6 * 44100}, {'E', 900228}}));

    EXPECT_TRUE(IncrementIsrcOverTracks(v, "usabc9999980", 10));
    std::vector<std::string> isrcs;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&v->pi_MarkerLists[0]); m; m = NextOf(m))
        if (IsCdTrackMarker(m)) isrcs.push_back(MarkerIsrc(m));
    EXPECT_EQ(isrcs, (std::vector<std::string>{"USABC9999980", "USABC9999990", "USABC0000000"}));
    EXPECT_FALSE(IncrementIsrcOverTracks(v, "USABC12345X7", 10));

    GetAppHooks().runTwoChoice = [](const std::string&, const std::string&, const std::string&, uint32_t, int*) { return 1; };
    h.AnswerModalWith([&](HWND dlg) {
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(167, BN_CLICKED), 0);  // "Delete all"
        EXPECT_EQ(SendDlgItemMessage(dlg, 112, LB_GETCOUNT, 0, 0), 0);
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    Command(33382);
    ASSERT_EQ(v->pi_MarkerCounts[0], 1);
    EXPECT_TRUE(HeadOf<MarkerListEntry>(&v->pi_MarkerLists[0])->mle_Flags & MLE_TEMPO);
}
}  // namespace

namespace {
// The manager's "List Input...": named markers typed in by time with generated names
// (prefix and number); a time past the end of the virtual project grows it; Cancel
// removes the entry still pending. The manager lists plain markers beside the CD ones.
TEST_F(CdCommandsTest, TheListInputEntersNamedMarkersByTime) {
    v->pi_Length = 20 * 44100;
    NewCdMarker(v, 0, "A", 0, 1, 0, 1, 0, 0);
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 1000;
    auto timeText = [&](int32_t samples) {
        char text[TIME_TEXT_SIZE] = "";
        FormatPosition(v, samples, text, 0, 0, 0);
        return std::string(text);
    };
    std::vector<std::string> lines;
    h.AnswerModalWith([&](HWND dlg) {
        h.AnswerModalWith([&](HWND input) {
            EXPECT_EQ(GetWindowString(input), "Marker List Input");
            qortest::Screenshot(h, input, "marker-list-input-479", qortest::ShotCheck::Drawn);
            EXPECT_EQ(GetWindowString(GetDlgItem(input, 305)), "1");
            EXPECT_EQ(GetWindowString(GetDlgItem(input, 252)), "1");
            SetDlgItemText(input, 288, "Take");
            EXPECT_EQ(GetWindowString(GetDlgItem(input, 252)), "Take01");
            SetDlgItemText(input, 302, timeText(3 * 44100).c_str());
            SendMessage(input, WM_COMMAND, MAKEWPARAM(621, BN_CLICKED), 0);
            EXPECT_EQ(GetWindowString(GetDlgItem(input, 252)), "Take02");
            SetDlgItemText(input, 302, timeText(25 * 44100).c_str());
            SendMessage(input, WM_COMMAND, MAKEWPARAM(621, BN_CLICKED), 0);
            // OK takes the third entry as it stands: at 0.
            EXPECT_EQ(GetWindowString(GetDlgItem(input, 252)), "Take03");
            SendMessage(input, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        });
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(620, BN_CLICKED), 0);
        const int n = static_cast<int>(SendDlgItemMessage(dlg, 112, LB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            char text[300] = "";
            SendDlgItemMessage(dlg, 112, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            lines.push_back(text);
        }
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    Command(33382);
    std::vector<std::pair<std::string, int32_t>> plain;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&v->pi_MarkerLists[0]); m; m = NextOf(m))
        if (!(m->mle_Flags & MLE_CDKINDS)) plain.emplace_back(MarkerNameOf(m), m->mle_Start);
    const std::vector<std::pair<std::string, int32_t>> want = {{"Take03", 0}, {"Take01", 3 * 44100}, {"Take02", 25 * 44100}};
    EXPECT_EQ(plain, want);
    EXPECT_EQ(v->pi_Length, 26 * 44100);
    ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[2], "\t" + timeText(3 * 44100) + "\tTake01");
    // A second use keeps the prefix and starts at number 1; Cancel removes its entry.
    h.AnswerModalWith([&](HWND dlg) {
        h.AnswerModalWith([&](HWND input) {
            EXPECT_EQ(GetWindowString(GetDlgItem(input, 288)), "Take");
            EXPECT_EQ(GetWindowString(GetDlgItem(input, 252)), "Take01");
            SendMessage(input, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        });
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(620, BN_CLICKED), 0);
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    Command(33382);
    plain.clear();
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&v->pi_MarkerLists[0]); m; m = NextOf(m))
        if (!(m->mle_Flags & MLE_CDKINDS)) plain.emplace_back(MarkerNameOf(m), m->mle_Start);
    EXPECT_EQ(plain, want);
}
}  // namespace

namespace {
// "Set new Tempo Marker" puts the marker at the cursor, on the nearest beat of the bar
// grid while bar snapping is on (120 BPM: a beat is 22050 samples).
TEST_F(CdCommandsTest, ANewTempoMarkerSnapsTheCursorToTheGridWhenSnappingIsOn) {
    v->pi_Length = 30 * 44100;
    v->pi_Tempo = 120.0;
    v->pi_MeterNumerator = v->pi_MeterDenominator = 4;
    const int32_t savedFormat = v->pi_TimeFormat;
    const SnapSettings savedSnap = ProjectSnap(v);
    struct Case {
        bool snap;
        int32_t cursor, marker;
    };
    const Case cases[] = {{false, 96200, 96200}, {true, 96200, 88200}, {true, 130000, 132300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cursor << (c.snap ? " snapped" : ""));
        v->pi_TimeFormat = 6;  // bars and beats
        SnapSettings& snap = ProjectSnap(v);
        snap.flags = c.snap ? 1u : 0u, snap.mode = 3, snap.subdivision = 0;
        v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = c.cursor;
        h.AnswerModalWith([&](HWND dlg) { SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); });
        Command(39836);  // "Set new Tempo Marker"
        MarkerListEntry* tempo = FindTempoMarker(v, c.marker + 1);
        ASSERT_NE(tempo, &v->pi_TempoStart);
        EXPECT_EQ(tempo->mle_Start, c.marker);
        EXPECT_NE(tempo->mle_Flags & MLE_TEMPO_MARKER, 0u);
    }
    ProjectSnap(v) = savedSnap;
    v->pi_TimeFormat = savedFormat;
}

// The manager as "Tempo/Time Signature" (2181) from the view menu: "Set new Tempo
// Marker" makes a tempo marker at the cursor and opens the dialog on it with the focus
// in the tempo field; a typed tempo re-times the map; "Set new Time Signature" makes a
// meter marker whose numerator is typed; the CD markers stay out of the list and
// "Delete all" there removes the tempo markers alone.
TEST_F(CdCommandsTest, TheManagerAsTempoDialogEditsTheTempoMarkers) {
    v->pi_Length = 30 * 44100;
    v->pi_Tempo = 120.0;
    v->pi_MeterNumerator = v->pi_MeterDenominator = 4;
    NewCdMarker(v, 0, "A", 0, 1, 0, 1, 0, 0);
    auto lines = [](HWND dlg) {
        std::vector<std::string> out;
        const int n = static_cast<int>(SendDlgItemMessage(dlg, 112, LB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            char text[300] = "";
            SendDlgItemMessage(dlg, 112, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            out.push_back(std::string(text).substr(0, std::string(text).find('\t')));
        }
        return out;
    };
    auto type = [](HWND dlg, int id, const char* text) {
        SetDlgItemText(dlg, id, text);
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(id, EN_KILLFOCUS), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
    };
    // One bar of 4/4 at 120 BPM is two seconds: the marker sits at bar 2.
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 88200;
    std::vector<std::string> before, after;
    h.AnswerModalWith([&](HWND dlg) {
        EXPECT_EQ(GetWindowString(dlg), "Tempo/Time Signature");
        EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 201));
        before = lines(dlg);
        EXPECT_EQ(IsDlgButtonChecked(dlg, 3902), 1u);
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dlg, 201)));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, 140)));
        type(dlg, 201, "90");
        after = lines(dlg);
        qortest::Screenshot(h, dlg, "tempo-dialog-2181", qortest::ShotCheck::Drawn);
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    Command(39836);  // "Set new Tempo Marker"
    EXPECT_EQ(before, (std::vector<std::string>{"120 bpm"}));
    EXPECT_EQ(after, (std::vector<std::string>{" 90 bpm"}));
    MarkerListEntry* tempo = FindTempoMarker(v, 88201);
    ASSERT_NE(tempo, &v->pi_TempoStart);
    EXPECT_EQ(tempo->mle_Start, 88200);
    EXPECT_DOUBLE_EQ(tempo->mle_Tempo, 90.0);
    // After it a bar of 4/4 at 90 BPM lasts 8/3 s.
    EXPECT_NEAR(SamplesToBeats(v, 88200 + 117600, nullptr, 0), 2.0, 1e-9);

    // A time signature at bar 4 (90 BPM from bar 2: 2 s + 2 x 8/3 s).
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 88200 + 2 * 117600;
    h.AnswerModalWith([&](HWND dlg) {
        EXPECT_EQ(lines(dlg), (std::vector<std::string>{" 90 bpm", "4 / 4"}));
        EXPECT_EQ(IsDlgButtonChecked(dlg, 3903), 1u);
        EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 179));
        type(dlg, 179, "3");
        EXPECT_EQ(lines(dlg), (std::vector<std::string>{" 90 bpm", "3 / 4"}));
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    Command(39830);  // "Set new Time Signature"
    // Bars of 3/4 at 90 BPM after it: two seconds each.
    EXPECT_NEAR(SamplesToBeats(v, 88200 + 2 * 117600 + 88200, nullptr, 0), 4.0, 1e-9);

    // The CD manager leaves the tempo markers out; the tempo dialog's "Delete all"
    // removes them and keeps the CD track.
    h.AnswerModalWith([&](HWND dlg) {
        EXPECT_EQ(lines(dlg), (std::vector<std::string>{"T: 1"}));
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    Command(33382);
    // The question's box cleared: it is not asked again.
    int asked = 0;
    GetAppHooks().runTwoChoice = [&](const std::string&, const std::string&, const std::string&, uint32_t, int* option) {
        ++asked;
        if (option) *option = 0;
        return 1;
    };
    h.AnswerModalWith([&](HWND dlg) {
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(167, BN_CLICKED), 0);
        EXPECT_EQ(SendDlgItemMessage(dlg, 112, LB_GETCOUNT, 0, 0), 0);
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(167, BN_CLICKED), 0);
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    Command(33952);  // "Tempo / Time Signature ..."
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(AskBeforeDeletingAllMarkers());
    AskBeforeDeletingAllMarkers() = true;
    EXPECT_EQ(Cd(), (Markers{{'T', 0}}));
    EXPECT_EQ(v->pi_MarkerCounts[0], 1);
    EXPECT_EQ(FindTempoMarker(v, 400000), &v->pi_TempoStart);
}

// The list texts of the tempo kinds.
TEST(TempoMarkerText, EachKindHasItsListText) {
    struct Row {
        uint32_t state;
        double tempo, measure;
        int32_t n, d;
        const char* want;
    } rows[] = {
        {0, 120.0, 0, 4, 4, "120 bpm"},
        {MLE_STATE_RAMP, 92.4, 0, 4, 4, "> 92 bpm"},
        {MLE_STATE_METER, 120.0, 0, 7, 8, "7 / 8"},
        {MLE_STATE_BAR_POSITION, 120.0, 2.5, 4, 4, "   3:3"},
        {MLE_STATE_BAR_POSITION | MLE_STATE_INVALID, 120.0, 0.0, 0, 4, "(   1:1)"},
        {MLE_STATE_INVALID, 60.0, 0, 4, 4, "( 60 bpm)"},
    };
    for (const Row& r : rows) {
        MarkerListEntry m{};
        m.mle_Flags = MLE_TEMPO;
        m.mle_State = r.state;
        m.mle_Tempo = r.tempo;
        m.mle_Measure = r.measure;
        m.mle_Value1 = r.n;
        m.mle_Value2 = r.d;
        char text[64];
        TempoMarkerTypeText(&m, text, sizeof text);
        EXPECT_STREQ(text, r.want);
    }
}
}  // namespace

namespace {
// The manager's "&Play Marker" puts the cursor on the selected marker and starts
// playback there, a second click stops it; "Play &Loop" sets the range around the
// marker by the pre-roll and post-roll times.
TEST_F(CdCommandsTest, TheManagerPlaysFromTheSelectedMarker) {
    v->pi_Length = 30 * 44100;
    NewCdMarker(v, 0, "A", 0, 1, 0, 1, 0, 0);
    NewCdMarker(v, 1, "", 88200, 1, 0, 1, 0, 0);
    GetSettings().PreRollMillis = 500;
    GetSettings().PostRollMillis = 1000;
    auto playing = [] { return GetViewHooks().isPlaying && GetViewHooks().isPlaying(); };
    bool started = false, stopped = false;
    RangeInfo loop{};
    h.AnswerModalWith([&](HWND dlg) {
        SendDlgItemMessage(dlg, 112, LB_SETCURSEL, 1, 0);
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(112, LBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(dlg, 112)));
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(173, BN_CLICKED), 0);  // "&Play Marker"
        EXPECT_EQ(v->pi_RangeInfo.ri_Left, 88200);
        EXPECT_EQ(v->pi_RangeInfo.ri_Right, 88200);
        started = playing();
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(92, BN_CLICKED), 0);  // "&Stop"
        stopped = !playing();
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(174, BN_CLICKED), 0);  // "Play &Loop"
        loop = v->pi_RangeInfo;
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(92, BN_CLICKED), 0);
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    Command(33382);
    GetSettings().PreRollMillis = GetSettings().PostRollMillis = 0;
    EXPECT_TRUE(started);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(loop.ri_Left, 88200 - 22050);
    EXPECT_EQ(loop.ri_Right, 88200 + 44100);
}
}  // namespace

namespace {
// The manager's keys: Down and Up in the name field step through the CD tracks
// (skipping the index between them), Delete in the list deletes the selected marker;
// "Text file..." writes the listed markers as the project's report and opens it.
TEST_F(CdCommandsTest, TheManagerKeysStepThroughTracksDeleteAndWriteTheTextFile) {
    v->pi_Length = 30 * 44100;
    NewCdMarker(v, 0, "A", 0, 1, 0, 1, 0, 0);
    NewCdMarker(v, 1, "", 88200, 1, 0, 1, 0, 0);
    NewCdMarker(v, 0, "B", 441000, 1, 0, 1, 0, 0);
    const std::string opened = dir.File("opened.txt"), fake = dir.File("fake-open");
    std::ofstream(fake) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened << "'\n";
    std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
    SetShellOpenProgram(fake);
    std::vector<std::string> names;
    h.AnswerModalWith([&](HWND dlg) {
        SendDlgItemMessage(dlg, 112, LB_SETCURSEL, 0, 0);
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(112, LBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(dlg, 112)));
        SetFocus(GetDlgItem(dlg, 101));
        h.Key(VK_DOWN);
        names.push_back(GetWindowString(GetDlgItem(dlg, 101)));
        h.Key(VK_UP);
        names.push_back(GetWindowString(GetDlgItem(dlg, 101)));
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(685, BN_CLICKED), 0);  // "Text file..."
        // The index selected and deleted by the Delete key in the list.
        SendDlgItemMessage(dlg, 112, LB_SETCURSEL, 1, 0);
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(112, LBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(dlg, 112)));
        SetFocus(GetDlgItem(dlg, 112));
        h.Key(VK_DELETE);
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    Command(33382);
    WaitForShellOpeners();
    SetShellOpenProgram("");
    EXPECT_EQ(names, (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(Cd(), (Markers{{'T', 0}, {'T', 441000}}));
    std::string report;
    std::getline(std::ifstream(opened), report);
    ASSERT_FALSE(report.empty());
    std::ifstream in(plat::os::ToLocalPath(report), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find(" - Marker List   \t\t\t"), std::string::npos) << text;
    EXPECT_NE(text.find("Type\tStart Time\tName\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("T: 1 \t"), std::string::npos) << text;
    EXPECT_NE(text.find("S: 1  2 \t"), std::string::npos) << text;
    EXPECT_NE(text.find(" \tB\r\n"), std::string::npos) << text;
    std::remove(plat::os::ToLocalPath(report).c_str());
}
// CD/DVD > Remove Index (33155) removes the selected marker at the range start,
// whatever its kind, numbers the CD markers again, and Edit > Undo gives it back.
TEST_F(CdCommandsTest, RemoveIndexTakesTheSelectedMarkerAndRenumbers) {
    v->pi_Length = 30 * 44100;
    NewCdMarker(v, 0, "A", 0, 1, 0, 1, 0, 0);
    MarkerListEntry* index = NewCdMarker(v, 1, "", 88200, 1, 0, 1, 0, 0);
    NewCdMarker(v, 0, "B", 441000, 1, 0, 1, 0, 0);
    NewCdMarker(v, 1, "", 529200, 1, 0, 1, 0, 0);
    RangeRequest rq;
    rq.rr_Start = rq.rr_End = 264600;
    rq.rr_Name = "plain";
    rq.rr_Mode = 1;
    MarkerListEntry* plain = NewCursorEntry(v, rq, 0);
    ASSERT_TRUE(index && plain);
    auto indexNumbers = [&] {
        std::vector<uint32_t> n;
        for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&v->pi_MarkerLists[0]); m; m = NextOf(m))
            if (IsCdIndexMarker(m)) n.push_back(m->mle_Value2);
        return n;
    };
    const std::vector<uint32_t> before = indexNumbers();
    auto count = [&] {
        int n = 0;
        for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&v->pi_MarkerLists[0]); m; m = NextOf(m)) ++n;
        return n;
    };
    ASSERT_EQ(count(), 5);
    // A marker that is not at the range start leaves the command disabled.
    v->pi_CurrentMarker = index;
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 1000;
    Command(33155);
    EXPECT_EQ(count(), 5);
    const struct {
        MarkerListEntry* marker;
        int32_t at;
        Markers left;
    } cases[] = {
        {plain, 264600, Markers{{'T', 0}, {'S', 88200}, {'T', 441000}, {'S', 529200}}},
        {index, 88200, Markers{{'T', 0}, {'T', 441000}, {'S', 529200}}},
    };
    for (const auto& c : cases) {
        v->pi_CurrentMarker = c.marker;
        v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = c.at;
        const int32_t changes = v->pi_ChangeCount;
        Command(33155);
        EXPECT_EQ(Cd(), c.left);
        EXPECT_EQ(v->pi_CurrentMarker, nullptr);
        EXPECT_GT(v->pi_ChangeCount, changes);
    }
    EXPECT_EQ(count(), 3);
    // The index of the second track is its first again.
    EXPECT_EQ(indexNumbers().size(), 1u);
    EXPECT_EQ(indexNumbers(), std::vector<uint32_t>{before.back()});
    Command(32968);  // Edit > Undo
    EXPECT_EQ(Cd(), (Markers{{'T', 0}, {'S', 88200}, {'T', 441000}, {'S', 529200}}));
    EXPECT_EQ(indexNumbers(), before);
}

// Typing a position in the manager moves the selected marker: a CD index to the CD
// frame grid, a virtual project grown to one second past a marker beyond its end, a
// track too near another refused; Edit > Undo takes back what the manager did.
TEST_F(CdCommandsTest, TheManagerMovesMarkersByTheirTypedPosition) {
    v->pi_Length = 30 * 44100;
    NewCdMarker(v, 0, "A", 0, 1, 0, 1, 0, 0);
    NewCdMarker(v, 1, "", 88200, 1, 0, 1, 0, 0);
    NewCdMarker(v, 0, "B", 441000, 1, 0, 1, 0, 0);
    RangeRequest rq;
    rq.rr_Start = rq.rr_End = 600000;
    rq.rr_Name = "plain";
    rq.rr_Mode = 1;
    MarkerListEntry* plain = NewCursorEntry(v, rq, 0);
    ASSERT_NE(plain, nullptr);
    CreateUndoProjekt(v, 0, 0, 0);  // the state the manager starts from
    auto rowOf = [](HWND dlg, MarkerListEntry* m) {
        const int n = static_cast<int>(SendDlgItemMessage(dlg, 112, LB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i)
            if (reinterpret_cast<MarkerListEntry*>(SendDlgItemMessage(dlg, 112, LB_GETITEMDATA, static_cast<WPARAM>(i), 0)) == m)
                return i;
        return -1;
    };
    auto moveTo = [&](HWND dlg, MarkerListEntry* m, int32_t samples) {
        SendDlgItemMessage(dlg, 112, LB_SETCURSEL, static_cast<WPARAM>(rowOf(dlg, m)), 0);
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(112, LBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(dlg, 112)));
        char text[64] = {};
        FormatPosition(v, samples, text, 0, 0, 0, sizeof text);
        SetDlgItemText(dlg, 102, text);
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(102, EN_KILLFOCUS), reinterpret_cast<LPARAM>(GetDlgItem(dlg, 102)));
    };
    MarkerListEntry* index = NextOf(HeadOf<MarkerListEntry>(&v->pi_MarkerLists[0]));
    MarkerListEntry* second = NextOf(index);
    ASSERT_TRUE(IsCdIndexMarker(index) && IsCdTrackMarker(second));
    h.AnswerModalWith([&](HWND dlg) {
        moveTo(dlg, index, 3 * 44100 + 100);    // 100 samples past a CD frame
        moveTo(dlg, second, 441000 + 44100);   // within four seconds of nothing: moves
        moveTo(dlg, second, 2 * 44100);        // two seconds after track 1: refused
        moveTo(dlg, plain, 35 * 44100);        // past the end of the project
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    Command(33382);
    EXPECT_FALSE(messages.empty());  // the spacing message of the refused move
    EXPECT_EQ(Cd(), (Markers{{'T', 0}, {'S', 3 * 44100}, {'T', 441000 + 44100}}));
    EXPECT_EQ(plain->mle_Start, 35 * 44100);
    EXPECT_EQ(v->pi_Length, 36 * 44100);
    EXPECT_EQ(v->pi_CurrentMarker, plain);
    Command(32968);  // Edit > Undo: the state before the manager
    plain = nullptr;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&v->pi_MarkerLists[0]); m; m = NextOf(m))
        if (!(m->mle_Flags & MLE_CDKINDS)) plain = m;
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->mle_Start, 600000);
    EXPECT_EQ(v->pi_Length, 30 * 44100);
    EXPECT_EQ(Cd(), (Markers{{'T', 0}, {'S', 88200}, {'T', 441000}}));
    // The move as a function of its own: one undo step "Move Markers".
    ASSERT_TRUE(MoveMarkerTo(v, plain, 0x78000000));  // beyond the position limit: to 0
    EXPECT_EQ(plain->mle_Start, 0);
    EXPECT_FALSE(MoveMarkerTo(v, plain, 0));
    Command(32968);
    plain = nullptr;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&v->pi_MarkerLists[0]); m; m = NextOf(m))
        if (!(m->mle_Flags & MLE_CDKINDS)) plain = m;
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->mle_Start, 600000);
}

}  // namespace

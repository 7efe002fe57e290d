// Burning a project through the program: Make CD from the CD/DVD menu, "&Write" in the
// recording options, the image recorder writing x.bin and x.cue; the CUE's times
// against the TOC, the BIN's audio against the program's own render of the CD range
// frame by frame, and the image read back through libcdio as a disc.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <tuple>

#include "EndToEndSupport.h"
#include "app/SongWindowFixture.h"
#include "storage/AudioFileHooks.h"
#include "storage/open/OpenAudio.h"
#include "app/cd/CdBurn.h"
#include "app/cd/CdCommands.h"
#include "app/cd/MsgBar.h"
#include "cd/CdMarkers.h"
#include "cd/CdProjectFile.h"
#include "cd/CdRecorder.h"
#include "cd/CdTextRecord.h"
#include "cd/TocText.h"
#include "edit/bounce/Bouncing.h"
#include "edit/bounce/Exporters.h"
#include "edit/markers/MarkerLists.h"
#include "audio/kernels/Dither.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/files/Paths.h"
#include "platform/cdio/AudioDisc.h"
#include "platform/os/files/Path.h"
#include "platform/win/windows/Messages.h"
#include "view/commands/OpenByType.h"

using namespace plat::win;

namespace {

struct CdBurnTest : SongWindowFixture {
    std::vector<std::string> messages;
    AppHooks saved;
    std::string programFolder;
    void SetUp() override {
        SongWindowFixture::SetUp();
        saved = GetAppHooks();
        GetAppHooks().showMessageBox = [this](const std::string& text, uint32_t, uint32_t) {
            messages.push_back(text);
            return 1;
        };
        OpenSong();
        while (MarkerListEntry* m = HeadOf<MarkerListEntry>(&v->pi_MarkerLists[0])) DeleteCursorEntry(v, m, 0);
        // The burn logs go to the program folder: this test's own.
        programFolder = GetEngineSettings().ProgramFolder;
        GetEngineSettings().ProgramFolder = plat::os::ToWindowsPath(dir.Path());
    }
    void TearDown() override {
        GetEngineSettings().ProgramFolder = programFolder;
        GetAppHooks() = saved;
        unsetenv("QOR_CDRECORDER");
        ForgetRecorderList();
        ForgetMakeCdChoices();
        SongWindowFixture::TearDown();
    }
    static std::vector<uint8_t> Bytes(const std::string& path) {
        return qortest::ReadFileBytes(path);
    }
    // The boxes the burn shows over its message bar are modal boxes of the bar, taken
    // with their default button; they count beside the program's messages.
    size_t modalMark = 0;
    void ClearMessages() {
        messages.clear();
        modalMark = h.Modals().size();
    }
    std::vector<std::string> Said() const {
        std::vector<std::string> out = messages;
        for (size_t i = modalMark; i < h.Modals().size(); ++i) {
            const auto& m = h.Modals()[i];
            out.push_back(m.title.empty() ? m.text : m.title + "\n\n" + m.text);
        }
        return out;
    }
};

// The TOC document: a TOC with fewer than two objects does not load for writing from
// files (the document counts as modified), but does for writing on the fly; the save
// commands are enabled only while a TOC is loaded.
TEST(CdAudioDoc, LoadingNeedsTwoObjectsUnlessOnTheFly) {
    const std::string one = "TABLE OF CONTENTS (TOC) FILE\nINDEX AT 00:02:00\n";
    const std::string two = one + "INDEX AT 00:12:00\n";
    struct Case {
        const std::string* text;
        bool onTheFly, loads;
    };
    const Case cases[] = {{&one, false, false}, {&two, false, true}, {&one, true, true}};
    const bool before = CdOnTheFly();
    for (const Case& c : cases) {
        SetCdOnTheFly(c.onTheFly);
        CCDaudioDoc doc;
        EXPECT_FALSE(doc.CommandEnabled(57603));
        std::vector<TocMessage> msgs;
        EXPECT_EQ(doc.Serialize(*c.text, &msgs), c.loads) << *c.text << c.onTheFly;
        EXPECT_EQ(doc.modified, !c.loads);
        ASSERT_NE(doc.toc, nullptr);
        EXPECT_TRUE(doc.CommandEnabled(57603));
        doc.DeleteContents();
        EXPECT_EQ(doc.toc, nullptr);
        EXPECT_FALSE(doc.CommandEnabled(1002));
    }
    SetCdOnTheFly(before);
}

TEST_F(CdBurnTest, MakeCdBurnsTheProjectOnTheFlyToABinCueImage) {
    const std::string base = dir.File("x");
    setenv("QOR_CDRECORDER", ("image:" + base).c_str(), 1);
    ForgetRecorderList();
    // Track 1 at 0, track 2 (with an ISRC and pre-emphasis) at 5 s, the end at 10 s.
    v->pi_Length = std::max(v->pi_Length, 10 * 44100);
    NewCdMarker(v, 0, "First", 0, 1, 0, 1, 0, 0);
    MarkerListEntry* second = NewCdMarker(v, 0, "Second", 5 * 44100, 1, 0, 1, 0, 0);
    ASSERT_NE(second, nullptr);
    SetMarkerIsrc(second, "DEA001200001");
    second->mle_Flags |= MLE_PREEMPHASIS;
    NewCdMarker(v, 3, "", 10 * 44100, 1, 0, 1, 0, 0);
    std::snprintf(v->pi_CdTexts[0], sizeof v->pi_CdTexts[0], "%s", "4006381333931");
    int dialogs = 0;
    h.AnswerModalWith([&](HWND dlg) {
        ++dialogs;
        EXPECT_EQ(GetWindowString(dlg), "Make CD");
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    h.AnswerModalWith([&](HWND dlg) {
        ++dialogs;
        EXPECT_EQ(GetWindowString(dlg), "Recording Options");
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    Command(33183);
    EXPECT_EQ(dialogs, 2);
    const std::vector<uint8_t> bin = Bytes(base + ".bin");
    const std::vector<uint8_t> cueBytes = Bytes(base + ".cue");
    const std::string cue(cueBytes.begin(), cueBytes.end());
    ASSERT_FALSE(bin.empty()) << ::testing::PrintToString(messages);
    // Disc times: track 1 at 00:02:00 (the image starts there), track 2 at 5 s + 2 s.
    EXPECT_NE(cue.find("CATALOG 4006381333931"), std::string::npos) << cue;
    EXPECT_NE(cue.find("TRACK 01 AUDIO"), std::string::npos) << cue;
    EXPECT_NE(cue.find("INDEX 01 00:00:00"), std::string::npos) << cue;
    EXPECT_NE(cue.find("ISRC DEA001200001"), std::string::npos) << cue;
    EXPECT_NE(cue.find("FLAGS DCP PRE"), std::string::npos) << cue;
    EXPECT_NE(cue.find("INDEX 01 00:05:00"), std::string::npos) << cue;
    EXPECT_EQ(bin.size() % 2352, 0u);
    EXPECT_GE(bin.size() / 2352, static_cast<size_t>(10 * 75 + 1)) << cue;
    // The program's render of the CD range, frame by frame.
    RangeInfo saved = v->pi_RangeInfo;
    v->pi_RangeInfo.ri_Left = v->pi_CdStartOffset;
    v->pi_RangeInfo.ri_Right = GetCdEnd(v);
    std::string path = dir.File("ref.wav");
    BouncingIntern(v, 0, 0, 1, 0, 0, &path, 1, nullptr, EXPORT_WAV, nullptr, 0,
                   BOUNCE_KEEP_RANGE | BOUNCE_NO_REDRAW | BOUNCE_NO_UNDO, 44100);
    v->pi_RangeInfo = saved;
    const std::vector<uint8_t> ref = Bytes(plat::os::ToLocalPath(path));
    ASSERT_GT(ref.size(), 44u);
    const size_t frames = (ref.size() - 44) / 4;
    ASSERT_LE(frames * 4, bin.size());
    size_t differing = 0;
    for (size_t i = 0; i < frames * 4; ++i) differing += bin[i] != ref[44 + i];
    EXPECT_EQ(differing, 0u);
    for (size_t i = frames * 4; i < bin.size(); ++i) ASSERT_EQ(bin[i], 0) << i;
    // The image read back as a disc: two tracks at the CUE's sectors, the ISRC, the
    // catalog and the audio.
    plat::cdio::AudioDisc disc;
    ASSERT_TRUE(disc.Open(base + ".cue")) << disc.Error();
    ASSERT_EQ(disc.Tracks().size(), 2u);
    EXPECT_EQ(disc.Tracks()[0].start, 0);
    EXPECT_EQ(disc.Tracks()[1].start, 5 * 75);
    EXPECT_TRUE(disc.Tracks()[1].preEmphasis);
    EXPECT_EQ(disc.Isrc(2), "DEA001200001");
    EXPECT_EQ(disc.Catalog(), "4006381333931");
    std::vector<uint8_t> sectors(2352 * 75);
    ASSERT_TRUE(disc.ReadAudio(5 * 75, 75, sectors.data()));
    EXPECT_TRUE(std::equal(sectors.begin(), sectors.end(), bin.begin() + 5 * 75 * 2352));
    // The burn report names the result.
    bool reported = false;
    for (const std::string& m : Said()) reported |= m.find("1 CDs successfully completed") != std::string::npos;
    EXPECT_TRUE(reported) << ::testing::PrintToString(Said());
}

// A project of one sox-made stereo file at the start, burned to an image: the BIN holds
// the file's samples, every channel, then silence to the CD's end; cd-info reads the
// CUE's tracks and catalog (it shows no ISRCs of an image; libcdio reads them in the
// test above); cd-read reads the audio sectors back as the BIN holds them, and
// bchunk's tracks joined are the BIN's audio.
struct CdBurnSourceTest : StartedAppFixture {
    AppHooks saved;
    std::vector<std::string> messages;
    std::string programFolder;
    void SetUp() override {
        StartedAppFixture::SetUp();
        // The burn logs go to the program folder: this test's own.
        programFolder = GetEngineSettings().ProgramFolder;
        GetEngineSettings().ProgramFolder = plat::os::ToWindowsPath(dir.Path());
        saved = GetAppHooks();
        GetAppHooks().showMessageBox = [this](const std::string& text, uint32_t, uint32_t) {
            messages.push_back(text);
            return 1;
        };
    }
    void TearDown() override {
        GetAppHooks() = saved;
        unsetenv("QOR_CDRECORDER");
        ForgetRecorderList();
        ForgetMakeCdChoices();
        GetEngineSettings().ProgramFolder = programFolder;
        StartedAppFixture::TearDown();
    }
};

TEST_F(CdBurnSourceTest, TheImageHoldsTheSourceSamplesAndReadsBackWithCdInfoAndBchunk) {
    const std::string wav = dir.File("a.wav");
    // 9 s: sine left, noise right (the channels differ).
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(wav) + " synth 9 sine 441 whitenoise vol 0.4"));
    const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
    ProjektRequest r = qortest::VirtualProjectRequest("disc.VIP", 1, 10000, 44100, folder.c_str());
    r.pr_VisibleTracks = 1;
    r.pr_Sample.sr_Flags |= SF_STEREO;
    ProjektInfo* made = CreateProjekt(&r);
    ASSERT_NE(made, nullptr);
    made->pi_RangeInfo.ri_Left = 0;
    made->pi_RangeInfo.ri_StartChannel = 0;
    ASSERT_NE(OpenWaveProjekt(plat::os::ToWindowsPath(wav).c_str(), nullptr, OPEN_HD, 1, nullptr, made, nullptr, 1), nullptr);
    made->pi_RangeInfo.ri_Left = made->pi_RangeInfo.ri_Right = 0;
    made->pi_Length = 9 * 44100;
    ASSERT_EQ(GetAudioFileHooks().saveProjektFile(made, (folder + "disc.VIP").c_str()), 1);
    DeleteProjekt(made);
    ProjektInfo* v = qortest::OpenFromFileMenu(h, folder + "disc.VIP");
    ASSERT_NE(v, nullptr);
    NewCdMarker(v, 0, "First", 0, 1, 0, 1, 0, 0);
    MarkerListEntry* second = NewCdMarker(v, 0, "Second", 5 * 44100, 1, 0, 1, 0, 0);
    ASSERT_NE(second, nullptr);
    SetMarkerIsrc(second, "DEA001200001");
    NewCdMarker(v, 3, "", 9 * 44100, 1, 0, 1, 0, 0);
    std::snprintf(v->pi_CdTexts[0], sizeof v->pi_CdTexts[0], "%s", "4006381333931");
    const std::string base = dir.File("x");
    setenv("QOR_CDRECORDER", ("image:" + base).c_str(), 1);
    ForgetRecorderList();
    h.AnswerModal(pw::IDOK);  // Make CD
    h.AnswerModal(pw::IDOK);  // Recording Options: Write
    plat::win::SendMessage(GetMainFrame()->Handle(), plat::win::WM_COMMAND, 33183, 0);
    h.Pump();
    const std::vector<uint8_t> bin = CdBurnTest::Bytes(base + ".bin");
    ASSERT_FALSE(bin.empty()) << ::testing::PrintToString(messages);
    // The source's samples, then silence: the end marker and the TOC's end each snap
    // up by a frame (a position on the grid goes to the next frame), so 9 s of audio
    // take 677 frames.
    const std::string raw = dir.File("a.raw");
    ASSERT_TRUE(qortest::Sox(qortest::Quote(wav) + " -t raw " + qortest::Quote(raw)));
    const std::vector<uint8_t> src = CdBurnTest::Bytes(raw);
    ASSERT_EQ(src.size(), 9u * 44100u * 4u);
    EXPECT_EQ(bin.size() / 2352, 9u * 75u + 2u);
    ASSERT_GE(bin.size(), src.size());
    size_t differing[2] = {0, 0};
    for (size_t i = 0; i + 1 < src.size(); i += 2) differing[(i / 2) % 2] += bin[i] != src[i] || bin[i + 1] != src[i + 1];
    EXPECT_EQ(differing[0], 0u);
    EXPECT_EQ(differing[1], 0u);
    for (size_t i = src.size(); i < bin.size(); ++i) ASSERT_EQ(bin[i], 0) << i;
    if (!qortest::Shell("command -v cd-info").empty()) {
        const std::string info = qortest::Shell("cd-info --no-device-info --no-cddb --cue-file " + qortest::Quote(base + ".cue") + " 2>&1");
        EXPECT_NE(info.find("  1: 00:02:00  000000 audio"), std::string::npos) << info;
        EXPECT_NE(info.find("  2: 00:07:00  000375 audio"), std::string::npos) << info;
        EXPECT_NE(info.find("4006381333931"), std::string::npos) << info;
    }
    if (!qortest::Shell("command -v cd-read").empty()) {
        // libcdio reads the disc's audio sectors back through the CUE: the BIN's bytes.
        const std::string read = dir.File("read.raw");
        qortest::Shell("cd-read --no-header --no-hexdump -m audio -c " + qortest::Quote(base + ".cue") + " -s 0 -n " +
                       std::to_string(bin.size() / 2352) + " -o " + qortest::Quote(read) + " >/dev/null 2>&1");
        const std::vector<uint8_t> back = CdBurnTest::Bytes(read);
        EXPECT_TRUE(back == bin) << "cd-read gave " << back.size() << " bytes of " << bin.size();
    }
    if (!qortest::Shell("command -v bchunk").empty()) {
        qortest::Shell("cd " + qortest::Quote(dir.Path()) + " && bchunk -w x.bin x.cue track >/dev/null 2>&1");
        std::vector<uint8_t> joined;
        for (const char* t : {"track01.wav", "track02.wav"}) {
            const std::vector<uint8_t> w = CdBurnTest::Bytes(dir.File(t));
            ASSERT_GT(w.size(), 44u) << t;
            joined.insert(joined.end(), w.begin() + 44, w.end());
        }
        EXPECT_TRUE(joined == bin) << joined.size() << " " << bin.size();
    }
}

}  // namespace

namespace {
// Capacity, copies and the burn report through Make CD: a medium 30 frames too small
// for the TOC asks 123 with one minute (a medium of a few seconds is taken as it
// reports, not as 80 minutes more); three copies ask 624 between the discs and name
// the 2nd and 3rd disc (8952) in the burn report, whose name the summary 8752 gives;
// a copy that fails to write ends with 8754.
// The medium Make CD finds: a blank one is written; a closed one is refused with 8712
// and nothing is written; one that already holds tracks is written only when its last
// track belongs to the session the medium reports.
TEST_F(CdBurnTest, MakeCdWritesOnlyAMediumThatTakesAnotherSession) {
    v->pi_Length = std::max(v->pi_Length, 4 * 44100);
    NewCdMarker(v, 0, "Only", 0, 1, 0, 1, 0, 0);
    NewCdMarker(v, 3, "", 4 * 44100, 1, 0, 1, 0, 0);
    // The error box; the notice goes to the burn messages as well.
    const std::string refused = "ERROR\n\nCan't write to this CD. Please insert an empty CD-R medium.";
    struct Case {
        const char* name;
        const char* options;
        bool written;
    };
    const Case cases[] = {
        {"blank", "", true},
        {"closed", ",closed=1", false},
        {"closedWithTracks", ",tracks=2,session=1,tracksession=1,closed=1", false},
        {"sameSession", ",tracks=2,session=1,tracksession=1", true},
        {"otherSession", ",tracks=2,session=1,tracksession=2", false},
        {"tracksOfSessionZero", ",tracks=3,session=0,tracksession=0", true},
    };
    std::vector<uint8_t> blankImage;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = dir.File(c.name);
        setenv("QOR_CDRECORDER", ("image:" + base + c.options).c_str(), 1);
        ForgetRecorderList();
        ClearMessages();
        h.AnswerModal(IDOK);  // Make CD
        h.AnswerModal(IDOK);  // Recording Options: Write
        Command(33183);
        const std::vector<std::string> said = Said();
        EXPECT_EQ(std::count(said.begin(), said.end(), refused), c.written ? 0 : 1) << ::testing::PrintToString(said);
        const bool finished = std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
            return m.find("Writing or simulating CDR finished!") != std::string::npos;
        });
        EXPECT_EQ(finished, c.written) << ::testing::PrintToString(messages);
        EXPECT_EQ(std::filesystem::exists(base + ".cue"), c.written);
        EXPECT_EQ(std::filesystem::exists(base + ".bin"), c.written);
        EXPECT_FALSE(std::filesystem::exists(base + ".bin.part"));
        if (!c.written) continue;
        const std::vector<uint8_t> bin = Bytes(base + ".bin");
        EXPECT_GE(bin.size(), 4u * 75u * 2352u);
        if (blankImage.empty()) blankImage = bin;
        // An appended session holds the same programme as the blank disc's.
        EXPECT_TRUE(bin == blankImage) << bin.size() << " " << blankImage.size();
    }
    EXPECT_FALSE(blankImage.empty());
}

// The boxes of a burn and of the disc information belong to the message bar that is
// open at the time: a recorder without disc-at-once (track-at-once not allowed)
// refuses with "Please confirm" over the burn's progress bar and writes nothing;
// "Show CDR Disc Informations..." without any recorder says "No CDR Drive found!"
// over its message bar (libburn's drives stand for the recorders then; a machine
// with one cannot show this).
TEST_F(CdBurnTest, TheBoxesOfABurnAndOfTheDiscInformationBelongToTheMessageBar) {
    v->pi_Length = std::max(v->pi_Length, 2 * 44100);
    NewCdMarker(v, 0, "Only", 0, 1, 0, 1, 0, 0);
    NewCdMarker(v, 3, "", 2 * 44100, 1, 0, 1, 0, 0);
    const std::string base = dir.File("nodao");
    struct Case {
        const char* name;
        std::string recorder;
        int command, barTemplate;
        std::string caption, text;
    };
    const Case cases[] = {
        {"noDiscAtOnce", "image:" + base + ",caps=" + std::to_string(0x2 | 0x8 | 0x100 | 0x200), 33183, 105,
         "Please confirm",
         "The selected recorder does not support disc-at-once recording. Please refer to the README files for more "
         "information.\n\nCan not continue CD recording !"},
        {"noRecorder", "burn", 33377, 106, "Notice", "No CDR Drive found!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setenv("QOR_CDRECORDER", c.recorder.c_str(), 1);
        ForgetRecorderList();
        if (c.command == 33377) {
            ASSERT_TRUE(ReadRecorderList());
            if (RecorderListOf().count != 0) continue;  // a real recorder is there
            ForgetRecorderList();
        }
        ClearMessages();
        if (c.command == 33183) {
            h.AnswerModal(IDOK);  // Make CD
            h.AnswerModal(IDOK);  // Recording Options: Write
        }
        int ownerTemplate = 0;
        std::string caption, barText;
        h.AnswerModalWith([&](HWND dlg) {
            ownerTemplate = Harness::DialogTemplateId(GetParent(dlg));
            caption = GetWindowString(dlg);
            barText = GetWindowString(GetDlgItem(GetParent(dlg), 3718));
            SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        });
        Command(c.command);
        EXPECT_EQ(ownerTemplate, c.barTemplate);
        EXPECT_EQ(caption, c.caption);
        // The search for recorders shows itself in the bar that the "none" box belongs to.
        if (c.command == 33377) EXPECT_EQ(barText, "Searching for CD-R drives...");
        const std::vector<std::string> said = Said();
        const bool shown = std::any_of(said.begin(), said.end(), [&](const std::string& m) {
            return m.rfind(c.caption + "\n\n", 0) == 0 && m.find(c.text) != std::string::npos;
        });
        EXPECT_TRUE(shown) << ::testing::PrintToString(said);
        EXPECT_FALSE(std::filesystem::exists(base + ".bin"));
        EXPECT_FALSE(std::filesystem::exists(base + ".cue"));
    }
}

// The CD document's command 1200 runs the recorder self test over its message bar: the
// bar first shows the wait for the recorder; with a self test, OK on its question shows
// "Testing the recorder..." in the bar with Cancel disabled while the recorder tests
// itself, then the result; without one the recorder says so; Cancel on the question
// runs no test.
TEST_F(CdBurnTest, TheDocumentsSelfTestCommandShowsTheTestInTheBarWithItsCancelDisabled) {
    const std::string base = dir.File("selftest");
    struct Case {
        const char* name;
        uint32_t caps;
        int answer;  // to the question; 0: no question is asked
        std::vector<std::string> boxes;
        const char* barText;
        bool cancelEnabled;
    };
    const std::string title = "Recorder self test\n\n";
    const Case cases[] = {
        {"passes", 0x2 | 0x8 | 0x80, IDOK,
         {title + "The recorder is going to test itself. Press <OK> to start the test.",
          title + "The self test of the recorder passed."},
         "Testing the recorder...", false},
        {"cancelled", 0x2 | 0x8 | 0x80, IDCANCEL,
         {title + "The recorder is going to test itself. Press <OK> to start the test."}, "Waiting for CD-R drive...", true},
        {"noSelfTest", 0x2 | 0x80, 0, {title + "The selected recorder has no self test."}, "Waiting for CD-R drive...", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setenv("QOR_CDRECORDER", ("image:" + base + ",caps=" + std::to_string(c.caps)).c_str(), 1);
        ForgetRecorderList();
        ClearMessages();
        // Every box is a modal box of the bar; the bar's text and Cancel are read as the
        // last one shows.
        std::string barText;
        bool cancelEnabled = false;
        int owner = 0;
        auto answer = [&](HWND dlg, int id) {
            HWND bar = GetParent(dlg);
            owner = Harness::DialogTemplateId(bar);
            barText = GetWindowString(GetDlgItem(bar, 3718));
            cancelEnabled = IsWindowEnabled(GetDlgItem(bar, IDCANCEL)) != 0;
            SendMessage(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
        };
        if (c.answer) h.AnswerModalWith([&, id = c.answer](HWND dlg) { answer(dlg, id); });
        if (c.answer != IDCANCEL) h.AnswerModalWith([&](HWND dlg) { answer(dlg, IDOK); });
        CCDaudioDoc doc;
        EXPECT_TRUE(doc.OnCommand(1200));
        EXPECT_EQ(owner, 105);
        EXPECT_EQ(Said(), c.boxes);
        EXPECT_EQ(barText, c.barText);
        EXPECT_EQ(cancelEnabled, c.cancelEnabled);
        EXPECT_FALSE(std::filesystem::exists(base + ".bin"));
    }
}

// A recorder opened under a message bar shows the wait for it in the bar; Cancel on the
// bar gives the medium up (the recorder is not found and the log says "no valid
// medium"); without Cancel the medium is taken.
TEST_F(CdBurnTest, ARecorderOpenedUnderAMessageBarGivesUpOnItsCancel) {
    setenv("QOR_CDRECORDER", ("image:" + dir.File("bar")).c_str(), 1);
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "waited");
        ForgetRecorderList();
        MsgBar* bar = MsgBarCreateProgress(nullptr);
        ASSERT_TRUE(bar);
        if (cancel) SendMessage(MsgBarGetWindow(bar), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        CdRecorder recorder(MsgBarGetWindow(bar), 'I');
        EXPECT_EQ(recorder.found, !cancel);
        EXPECT_EQ(recorder.handle != -1, !cancel);
        EXPECT_EQ(GetWindowString(GetDlgItem(MsgBarGetWindow(bar), 3718)), "Waiting for CD-R drive...");
        MsgBarDestroy(bar);
        const std::string log = qortest::ReadWholeFile(dir.File("dbk.log"));
        EXPECT_EQ(log.find("no valid medium") != std::string::npos, cancel) << log;
        std::filesystem::remove(dir.File("dbk.log"));
    }
}

// Two recorders: Make CD asks which one in "Select CD Drive" over its message bar, one
// line per recorder (address, letter, vendor and product); OK writes with the chosen
// one, a double click takes the clicked line, Cancel writes nothing.
TEST_F(CdBurnTest, WithTwoRecordersMakeCdAsksWhichOneWrites) {
    v->pi_Length = std::max(v->pi_Length, 2 * 44100);
    NewCdMarker(v, 0, "Only", 0, 1, 0, 1, 0, 0);
    NewCdMarker(v, 3, "", 2 * 44100, 1, 0, 1, 0, 0);
    struct Case {
        const char* name;
        int line;           // the line selected
        bool doubleClick;   // else OK (or Cancel with written -1)
        int written;        // the recorder that wrote (-1 none)
    };
    const Case cases[] = {{"secondByOk", 1, false, 1}, {"firstByDoubleClick", 0, true, 0}, {"cancelled", 1, false, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string a = dir.File(std::string(c.name) + "A"), b = dir.File(std::string(c.name) + "B");
        setenv("QOR_CDRECORDER", ("image:" + a + ";image:" + b).c_str(), 1);
        ForgetRecorderList();
        ClearMessages();
        h.AnswerModal(IDOK);  // Make CD
        std::vector<std::string> lines;
        int ownerTemplate = 0;
        std::string caption;
        h.AnswerModalWith([&](HWND dlg) {
            caption = GetWindowString(dlg);
            ownerTemplate = Harness::DialogTemplateId(GetParent(dlg));
            const HWND list = GetDlgItem(dlg, 4029);
            const int n = static_cast<int>(SendMessage(list, LB_GETCOUNT, 0, 0));
            for (int i = 0; i < n; ++i) {
                char text[256] = {};
                SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
                lines.push_back(text);
            }
            SendMessage(list, LB_SETCURSEL, static_cast<WPARAM>(c.line), 0);
            if (c.doubleClick)
                SendMessage(dlg, WM_COMMAND, MAKEWPARAM(4029, LBN_DBLCLK), reinterpret_cast<LPARAM>(list));
            else
                SendMessage(dlg, WM_COMMAND, MAKEWPARAM(c.written < 0 ? IDCANCEL : IDOK, BN_CLICKED), 0);
        });
        if (c.written >= 0) h.AnswerModal(IDOK);  // Recording Options: Write
        Command(33183);
        EXPECT_EQ(caption, "Select CD Drive");
        EXPECT_EQ(ownerTemplate, 105);
        char want[2][64];
        for (int i = 0; i < 2; ++i)
            std::snprintf(want[i], sizeof want[i], "%.2d/%.2d/%.2d\t%c:\t%s %s", i, 0, 0, 'I' + i, "Qorvane", "Image Recorder");
        EXPECT_EQ(lines, (std::vector<std::string>{want[0], want[1]}));
        EXPECT_EQ(std::filesystem::exists(a + ".bin"), c.written == 0);
        EXPECT_EQ(std::filesystem::exists(b + ".bin"), c.written == 1);
    }
}

// Make CD on a project without a CD track marker: the dialog's OK is refused with the
// hint to set a track, and no recorder is asked to write.
TEST_F(CdBurnTest, MakeCdWithoutTrackMarkersIsRefused) {
    const std::string base = dir.File("x");
    setenv("QOR_CDRECORDER", ("image:" + base).c_str(), 1);
    ForgetRecorderList();
    int dialogs = 0;
    h.AnswerModalWith([&](HWND dlg) {
        ++dialogs;
        EXPECT_EQ(GetWindowString(dlg), "Make CD");
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    Command(33183);
    EXPECT_EQ(dialogs, 1) << "no recording options follow";
    ASSERT_EQ(messages.size(), 1u) << ::testing::PrintToString(messages);
    EXPECT_EQ(messages[0], "In this project are less than 1 Tracks marked!\nPlease use function 'Set Track' in menu 'CD' !");
    EXPECT_FALSE(std::filesystem::exists(base + ".bin"));
    EXPECT_FALSE(std::filesystem::exists(base + ".cue"));
}

// CD-TEXT longer than the lead-in holds: the burn asks whether to go on. Cancel leaves
// the disc unwritten (no image, no "finished"); Continue burns the image with the
// packs that fitted, the disc title first among them.
TEST_F(CdBurnTest, TooMuchCdTextAsksAndCancelWritesNoDisc) {
    v->pi_Length = std::max(v->pi_Length, 10 * 44100);
    NewCdMarker(v, 0, "One", 0, 1, 0, 1, 0, 0);
    NewCdMarker(v, 0, "Two", 5 * 44100, 1, 0, 1, 0, 0);
    NewCdMarker(v, 3, "", 10 * 44100, 1, 0, 1, 0, 0);
    const std::vector<MarkerListEntry*> tracks = CdTextTrackMarkers(v);
    ASSERT_EQ(tracks.size(), 2u);
    MarkerListEntry* one = tracks[0];
    MarkerListEntry* two = tracks[1];
    std::snprintf(v->pi_CdTitle, sizeof v->pi_CdTitle, "%s", "Long Disc");
    v->pi_Flags |= PF_CDTEXT;
    // Every text field of the disc and of both tracks filled: more than 3000 letters.
    for (uint8_t* r : {EnsureDiscCdText(v), EnsureTrackCdText(one), EnsureTrackCdText(two)}) {
        ASSERT_NE(r, nullptr);
        for (CdTextField f : {CdTextField::Performer, CdTextField::SongWriter, CdTextField::Composer, CdTextField::Arranger,
                              CdTextField::Message, CdTextField::Closed})
            CdTextSet(r, f, std::string(static_cast<size_t>(CdTextFieldSize(f)), 'a' + static_cast<char>(f)));
    }
    const std::string question =
        "ERROR: Cannot convert CD TEXT information.\nYour sum of CD TEXT informations are too long (max. 2824 letters). "
        "Please reduce some entries.";
    struct Case {
        int answer;  // 1 Continue, 2 Cancel
        bool written;
    };
    for (const Case c : {Case{2, false}, Case{1, true}}) {
        const std::string base = dir.File(c.written ? "cont" : "cancel");
        setenv("QOR_CDRECORDER", ("image:" + base).c_str(), 1);
        ForgetRecorderList();
        messages.clear();
        std::vector<std::string> asked;
        GetAppHooks().runTwoChoice = [&](const std::string& text, const std::string&, const std::string&, uint32_t, int*) {
            asked.push_back(text);
            return text == question ? c.answer : 1;
        };
        h.AnswerModal(IDOK);  // Make CD
        h.AnswerModal(IDOK);  // Recording Options: Write
        Command(33183);
        EXPECT_EQ(std::count(asked.begin(), asked.end(), question), 1) << ::testing::PrintToString(asked);
        EXPECT_EQ(std::filesystem::exists(base + ".cue"), c.written) << c.answer;
        EXPECT_EQ(std::filesystem::exists(base + ".bin"), c.written) << c.answer;
        const bool finished = std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
            return m.find("Writing or simulating CDR finished!") != std::string::npos;
        });
        EXPECT_EQ(finished, c.written) << ::testing::PrintToString(messages);
        if (c.written) {
            const std::vector<uint8_t> cueBytes = Bytes(base + ".cue");
            const std::string cue(cueBytes.begin(), cueBytes.end());
            EXPECT_NE(cue.find("TITLE \"Long Disc\""), std::string::npos) << cue;
            // The image holds the whole CD range.
            EXPECT_GE(std::filesystem::file_size(base + ".bin"), 10u * 75u * 2352u);
        }
    }
}

TEST_F(CdBurnTest, CopiesCapacityAndTheBurnReport) {
    v->pi_Length = std::max(v->pi_Length, 10 * 44100);
    NewCdMarker(v, 0, "First", 0, 1, 0, 1, 0, 0);
    NewCdMarker(v, 0, "Second", 5 * 44100, 1, 0, 1, 0, 0);
    NewCdMarker(v, 3, "", 10 * 44100, 1, 0, 1, 0, 0);
    std::vector<std::string> asked;
    int cancelAt = 0;  // the question (1-based) answered with Cancel, 0: none
    GetAppHooks().runTwoChoice = [&](const std::string& text, const std::string&, const std::string&, uint32_t, int*) {
        asked.push_back(text);
        return static_cast<int>(asked.size()) == cancelAt ? 2 : 1;
    };
    const std::string savedFolder = GetEngineSettings().ProgramFolder;
    GetEngineSettings().ProgramFolder = plat::os::ToWindowsPath(dir.Path());
    struct Restore {
        std::string folder;
        ~Restore() { GetEngineSettings().ProgramFolder = folder; }
    } restore{savedFolder};
    auto makeCd = [&](const std::string& recorder, const char* copies) {
        setenv("QOR_CDRECORDER", recorder.c_str(), 1);
        ForgetRecorderList();
        asked.clear();
        ClearMessages();
        h.AnswerModal(IDOK);  // Make CD
        h.AnswerModalWith([&](HWND dlg) {
            EXPECT_EQ(GetWindowString(dlg), "Recording Options");
            SetDlgItemText(dlg, 1043, copies);
            SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        });
        Command(33183);
    };
    // The TOC's length in frames, from the burn TOC of a first run.
    makeCd("image:" + dir.File("x"), "1");
    CdDataList toc;
    std::vector<TocMessage> msgs;
    ASSERT_TRUE(ParseTocText(LastBurnTocText(), true, &toc, &msgs));
    // The render's file is cut in two at the second track.
    ASSERT_EQ(toc.files.size(), 2u);
    const TocFile& last = toc.files.back();
    const uint32_t length = static_cast<uint32_t>((static_cast<uint64_t>(last.at) + last.to - last.from) * 4 / 2352);
    ASSERT_GT(length, 30u);

    makeCd("image:" + dir.File("x") + ",free=" + std::to_string(length - 30), "3");
    const std::vector<std::string> want = {
        "Your project is too long.\n\nOnly 0 min can burned on this CDR. Your project must be 1 min shorter.",
        "Recording CDR 1 finished.\nPlease remove the CD and insert the next empty disc!",
        "Recording CDR 2 finished.\nPlease remove the CD and insert the next empty disc!"};
    EXPECT_EQ(asked, want);
    const std::string report = BurnLogPath();
    const std::vector<uint8_t> bytes = Bytes(dir.File("BurnReport.log"));
    const std::string text(bytes.begin(), bytes.end());
    for (const char* disc : {"Loading disc 1", "Loading disc 2"}) {
        const size_t at = text.find(disc);
        EXPECT_NE(at, std::string::npos) << disc << "\n" << text;
        EXPECT_EQ(text.find(disc, at + 1), std::string::npos) << disc << "\n" << text;
    }
    bool summary = false;
    for (const std::string& m : Said())
        summary |= m.find("3 CDs successfully completed. See file " + plat::os::ShownPath(report)) != std::string::npos;
    EXPECT_TRUE(summary) << ::testing::PrintToString(Said());

    // Cancel at the second disc: one CD, the summary says so.
    cancelAt = 1;
    makeCd("image:" + dir.File("x"), "2");
    ASSERT_EQ(asked.size(), 1u);
    summary = false;
    for (const std::string& m : Said()) summary |= m.find("1 CDs successfully completed. See file ") != std::string::npos;
    EXPECT_TRUE(summary) << ::testing::PrintToString(Said());
    cancelAt = 0;

    // An image that cannot be created: the copy fails and the summary says errors.
    makeCd("image:" + dir.File("missing/x"), "1");
    summary = false;
    for (const std::string& m : Said())
        summary |= m.find("1 CDs completed with errors. See file " + plat::os::ShownPath(report)) != std::string::npos;
    EXPECT_TRUE(summary) << ::testing::PrintToString(Said());

    // What the report takes of a message: CR LF line ends, the possible reasons, and
    // the pre-emphasis hint for a refused command; a message too long is cut.
    const std::string reasons = "\n\nPossible reason:\n- recording speed to high\n- damaged CD-R\n- driver trouble (please "
                                "start the Troubleshooting)\n- your CD burner does not support very long disc";
    EXPECT_EQ(BurnReportText("a\r\nb\nc"), "a\r\nb\r\nc" + reasons);
    EXPECT_EQ(BurnReportText("Required command not supported"),
              "Required command not supported" + reasons + "\n\nMaybe your CD Burner doesn't support the Preemphasis flag in tracks.");
    EXPECT_EQ(BurnReportText(std::string(1022, 'x') + "\ny"), std::string(1022, 'x') + reasons);
    EXPECT_NE(text.find("Loading disc 1\n\nPossible reason:"), std::string::npos) << text;
}
}  // namespace

namespace {
// A VIP of one stereo file at the start (and a second one at `secondAt` samples),
// saved and opened from the File menu.
ProjektInfo* CdBurnOpenVip(CdBurnSourceTest& t, const std::string& wav, double seconds, int32_t rate,
                           const std::string& second = "", int32_t secondAt = 0) {
    const std::string folder = plat::os::ToWindowsPath(t.dir.Path()) + "\\";
    ProjektRequest r = qortest::VirtualProjectRequest("disc.VIP", 1, 10000, rate, folder.c_str());
    r.pr_VisibleTracks = 1;
    r.pr_Sample.sr_Flags |= SF_STEREO;
    ProjektInfo* made = CreateProjekt(&r);
    if (!made) return nullptr;
    made->pi_RangeInfo.ri_Left = 0;
    made->pi_RangeInfo.ri_StartChannel = 0;
    if (!OpenWaveProjekt(plat::os::ToWindowsPath(wav).c_str(), nullptr, OPEN_HD, 1, nullptr, made, nullptr, 1)) return nullptr;
    if (!second.empty()) {
        made->pi_RangeInfo.ri_Left = made->pi_RangeInfo.ri_Right = secondAt;
        if (!OpenWaveProjekt(plat::os::ToWindowsPath(second).c_str(), nullptr, OPEN_HD, 1, nullptr, made, nullptr, 1))
            return nullptr;
    }
    made->pi_RangeInfo.ri_Left = made->pi_RangeInfo.ri_Right = 0;
    made->pi_Length = static_cast<int32_t>(seconds * rate);
    if (GetAudioFileHooks().saveProjektFile(made, (folder + "disc.VIP").c_str()) != 1) return nullptr;
    DeleteProjekt(made);
    return qortest::OpenFromFileMenu(t.h, folder + "disc.VIP");
}

// A 48 kHz project on a sox-made file.
ProjektInfo* CdBurnOpen48kProject(CdBurnSourceTest& t, const std::string& wav, double seconds) {
    EXPECT_TRUE(qortest::Sox("-n -r 48000 -c 2 -b 16 " + qortest::Quote(wav) + " synth " + std::to_string(seconds) +
                             " sine 441 whitenoise vol 0.4"));
    return CdBurnOpenVip(t, wav, seconds, 48000);
}

// Make CD in mode 2 ("Generate a complete new file") on a 48 kHz project: the CD range
// is rendered to 16-bit 44.1 kHz and burned with the markers at their disc times; the
// BIN holds the render frame for frame. With "Call ext. cdaudio Software" the TOC and
// the wave file stay beside the project and the user is told no program is set.
TEST_F(CdBurnSourceTest, ModeTwoRendersA48kProjectTo44kAndBurnsItWithItsMarkers) {
    ProjektInfo* v = CdBurnOpen48kProject(*this, dir.File("a.wav"), 8);
    ASSERT_NE(v, nullptr);
    NewCdMarker(v, 0, "One", 0, 1, 0, 1, 0, 0);
    MarkerListEntry* two = NewCdMarker(v, 0, "Two", 5 * 48000, 1, 0, 1, 0, 0);
    ASSERT_NE(two, nullptr);
    SetMarkerIsrc(two, "DEA001200002");
    NewCdMarker(v, 1, "", 6 * 48000, 1, 0, 1, 0, 0);
    NewCdMarker(v, 3, "", 8 * 48000 - 640, 1, 0, 1, 0, 0);
    const std::string base = dir.File("x");
    setenv("QOR_CDRECORDER", ("image:" + base).c_str(), 1);
    ForgetRecorderList();
    auto makeCd = [&](bool external) {
        h.AnswerModalWith([&](HWND dlg) {
            EXPECT_EQ(GetWindowString(dlg), "Make CD");
            // Mode 2 is chosen for a 48 kHz project already.
            EXPECT_EQ(IsDlgButtonChecked(dlg, 299), 1u);
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, 297)));
            CheckDlgButton(dlg, 318, external ? 1 : 0);
            SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        });
        if (!external) h.AnswerModal(IDOK);  // Recording Options: Write
        SendMessage(GetMainFrame()->Handle(), WM_COMMAND, 33183, 0);
        h.Pump();
    };
    makeCd(false);
    const std::vector<uint8_t> bin = CdBurnTest::Bytes(base + ".bin");
    ASSERT_FALSE(bin.empty()) << ::testing::PrintToString(messages);
    const std::vector<uint8_t> cueBytes = CdBurnTest::Bytes(base + ".cue");
    const std::string cue(cueBytes.begin(), cueBytes.end());
    EXPECT_NE(cue.find("INDEX 01 00:05:00"), std::string::npos) << cue;
    EXPECT_NE(cue.find("INDEX 02 00:06:00"), std::string::npos) << cue;
    EXPECT_NE(cue.find("ISRC DEA001200002"), std::string::npos) << cue;
    // Neither the TOC nor the rendered file is left.
    EXPECT_FALSE(std::filesystem::exists(dir.File("CDBurn.TCX")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("CDBurn.WAV")));
    // The BIN against the program's own render of the CD range at 44.1 kHz.
    std::string ref = plat::os::ToWindowsPath(dir.File("ref.wav"));
    ASSERT_TRUE(RenderCdRangeToWave(v, &ref));
    const std::vector<uint8_t> wave = CdBurnTest::Bytes(plat::os::ToLocalPath(ref));
    ASSERT_GT(wave.size(), 44u);
    EXPECT_EQ(wave[24] | wave[25] << 8 | wave[26] << 16, 44100) << "rate";
    EXPECT_EQ(wave[34], 16) << "bits";
    const size_t bytes = wave.size() - 44;
    EXPECT_NEAR(static_cast<double>(bytes) / 4, (8 * 44100.0 - 588), 588.0 * 2);
    ASSERT_LE(bytes, bin.size());
    EXPECT_TRUE(std::equal(wave.begin() + 44, wave.end(), bin.begin()));
    for (size_t i = bytes; i < bin.size(); ++i) ASSERT_EQ(bin[i], 0) << i;

    messages.clear();
    makeCd(true);
    EXPECT_TRUE(std::filesystem::exists(dir.File("disc.TCX")));
    EXPECT_TRUE(std::filesystem::exists(dir.File("disc.WAV")));
    bool told = false;
    for (const std::string& m : messages) told |= m.find("No external CD writing program is set") != std::string::npos;
    EXPECT_TRUE(told) << ::testing::PrintToString(messages);

    // A 48 kHz file opened as a wave project is refused by Make CD.
    ASSERT_TRUE(qortest::Sox("-n -r 48000 -c 2 -b 16 " + qortest::Quote(dir.File("other.wav")) + " synth 2 sine 300"));
    ProjektInfo* waveProject =
        qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(dir.File("other.wav")), true, qortest::OpenWindow::Newest);
    ASSERT_NE(waveProject, nullptr);
    ASSERT_EQ(waveProject->pi_Kind, 1);
    messages.clear();
    SendMessage(GetMainFrame()->Handle(), WM_COMMAND, 33183, 0);
    h.Pump();
    ASSERT_EQ(messages.size(), 1u) << ::testing::PrintToString(messages);
    EXPECT_NE(messages[0].find("You can burn Files with 44.100 Hz Stereo on CD only!"), std::string::npos) << messages[0];
}

// TOC files naming a WAVE and an AIFF file (sox-made) burn their samples in order;
// a 48 kHz WAVE named by a TOC is refused with the file's name.
TEST_F(CdBurnSourceTest, TocsNamingWaveAndAiffFilesBurnTheirSamples) {
    ProjektInfo* v = CdBurnOpen48kProject(*this, dir.File("p.wav"), 1);
    ASSERT_NE(v, nullptr);
    const std::string wav = dir.File("a.wav"), aiff = dir.File("b.aiff"), bad = dir.File("c.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(wav) + " synth 5 sine 300 whitenoise vol 0.3"));
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(aiff) + " synth 6 whitenoise sine 500 vol 0.3"));
    ASSERT_TRUE(qortest::Sox("-n -r 48000 -c 2 -b 16 " + qortest::Quote(bad) + " synth 5 sine 300 vol 0.3"));
    const std::string base = dir.File("x");
    setenv("QOR_CDRECORDER", ("image:" + base).c_str(), 1);
    ForgetRecorderList();
    const std::string toc = dir.File("two.toc");
    std::ofstream(toc) << "TABLE OF CONTENTS (TOC) FILE\nFILE \"" << plat::os::ToWindowsPath(wav) << "\" AT 00:02:00\nFILE \""
                       << plat::os::ToWindowsPath(aiff) << "\"\nINDEX AT 00:02:00 \"A\"\nINDEX AT 00:07:00 \"B\"\n";
    h.AnswerModal(IDOK);  // Recording Options: Write
    EXPECT_TRUE(WriteTocFile(v, plat::os::ToWindowsPath(toc), nullptr));
    const std::vector<uint8_t> bin = CdBurnTest::Bytes(base + ".bin");
    ASSERT_FALSE(bin.empty()) << ::testing::PrintToString(messages);
    std::vector<uint8_t> want;
    for (const std::string& f : {wav, aiff}) {
        const std::string raw = f + ".raw";
        ASSERT_TRUE(qortest::Sox(qortest::Quote(f) + " -t raw -e signed -b 16 -L " + qortest::Quote(raw)));
        const std::vector<uint8_t> b = CdBurnTest::Bytes(raw);
        want.insert(want.end(), b.begin(), b.end());
    }
    ASSERT_EQ(want.size(), 11u * 44100u * 4u);
    ASSERT_GE(bin.size(), want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), bin.begin()));

    std::ofstream(toc) << "TABLE OF CONTENTS (TOC) FILE\nFILE \"" << plat::os::ToWindowsPath(bad) << "\" AT 00:02:00\n"
                       << "INDEX AT 00:02:00\n";
    messages.clear();
    WriteTocFile(v, plat::os::ToWindowsPath(toc), nullptr);
    bool refused = false;
    for (const std::string& m : messages)
        refused |= m.find("is not a 16bit 44.1kHz stereo digital audio image file") != std::string::npos &&
                   m.find("c.wav") != std::string::npos;
    EXPECT_TRUE(refused) << ::testing::PrintToString(messages);
}
}  // namespace

namespace {
// The read-back compare against a reference wave project: its sample data, read from
// its data offset and no further than the data chunk's end. The disc holds a.wav and
// b.wav (11 s); the reference's data chunk holds their first 8 s and a chunk after it
// the remaining 3 s, which must not be read: the samples past 8 s are compared with
// silence, so the errors are the disc's samples there louder than 16 (counted here from
// sox's raw samples), after the one question at the first difference.
TEST_F(CdBurnSourceTest, TheCompareReadsAReferenceWaveProjectToTheEndOfItsSampleData) {
    ProjektInfo* v = CdBurnOpen48kProject(*this, dir.File("p.wav"), 1);
    ASSERT_NE(v, nullptr);
    const std::string a = dir.File("a.wav"), b = dir.File("b.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(a) + " synth 5 sine 300 whitenoise vol 0.3"));
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(b) + " synth 6 whitenoise sine 500 vol 0.3"));
    std::vector<uint8_t> audio;
    for (const std::string& f : {a, b}) {
        const std::string raw = f + ".raw";
        ASSERT_TRUE(qortest::Sox(qortest::Quote(f) + " -t raw -e signed -b 16 -L " + qortest::Quote(raw)));
        const std::vector<uint8_t> bytes = CdBurnTest::Bytes(raw);
        audio.insert(audio.end(), bytes.begin(), bytes.end());
    }
    ASSERT_EQ(audio.size(), 11u * 44100u * 4u);
    const size_t kept = 8u * 44100u * 4u;
    // ref.wav: "fmt ", "data" with the first 8 s, then "junk" with the rest.
    std::vector<uint8_t> wave;
    const auto put = [&](const char* tag, uint32_t n) {
        wave.insert(wave.end(), tag, tag + 4);
        for (int i = 0; i < 4; ++i) wave.push_back(static_cast<uint8_t>(n >> (8 * i)));
    };
    const uint32_t junk = static_cast<uint32_t>(audio.size() - kept);
    put("RIFF", static_cast<uint32_t>(4 + 8 + 16 + 8 + kept + 8 + junk));
    wave.insert(wave.end(), {'W', 'A', 'V', 'E'});
    put("fmt ", 16);
    for (uint8_t x : {1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0}) wave.push_back(x);
    put("data", static_cast<uint32_t>(kept));
    wave.insert(wave.end(), audio.begin(), audio.begin() + static_cast<std::ptrdiff_t>(kept));
    put("junk", junk);
    wave.insert(wave.end(), audio.begin() + static_cast<std::ptrdiff_t>(kept), audio.end());
    const std::string refPath = dir.File("ref.wav");
    std::ofstream(refPath, std::ios::binary).write(reinterpret_cast<const char*>(wave.data()),
                                                    static_cast<std::streamsize>(wave.size()));
    ProjektInfo* reference =
        OpenWaveProjekt(plat::os::ToWindowsPath(refPath).c_str(), nullptr, OPEN_AUDIO, 1, nullptr, nullptr, nullptr, 0);
    ASSERT_NE(reference, nullptr);
    int64_t louder = 0;
    for (size_t i = kept; i + 1 < audio.size(); i += 2)
        louder += std::abs(static_cast<int16_t>(audio[i] | audio[i + 1] << 8)) > 16;
    ASSERT_GT(louder, 0);

    const std::string base = dir.File("x");
    setenv("QOR_CDRECORDER", ("image:" + base).c_str(), 1);
    setenv("QOR_CDDRIVE", (base + ".cue").c_str(), 1);
    ForgetRecorderList();
    const std::string toc = dir.File("two.toc");
    std::ofstream(toc) << "TABLE OF CONTENTS (TOC) FILE\nFILE \"" << plat::os::ToWindowsPath(a) << "\" AT 00:02:00\nFILE \""
                       << plat::os::ToWindowsPath(b) << "\"\nINDEX AT 00:02:00 \"A\"\nINDEX AT 00:07:00 \"B\"\n";
    std::vector<std::string> asked;
    GetAppHooks().runTwoChoice = [&](const std::string& text, const std::string&, const std::string&, uint32_t, int*) {
        asked.push_back(text);
        return 1;  // "C&ontinue"
    };
    const uint32_t flags6 = GetEngineSettings().Flags6;
    h.AnswerModalWith([&](HWND dlg) {
        CheckDlgButton(dlg, 4242, 1);  // "Test and compare CD after burning"
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    EXPECT_TRUE(WriteTocFile(v, plat::os::ToWindowsPath(toc), reference));
    GetEngineSettings().Flags6 = flags6;
    unsetenv("QOR_CDDRIVE");
    ASSERT_EQ(asked.size(), 1u) << ::testing::PrintToString(asked);
    // The first difference lies in sector 600 (8 s); after the synchronised sector 0 the
    // ten-sector blocks start at 1, so the block that holds it starts at sector 591.
    EXPECT_NE(asked[0].find("An error was found on CD at position 00:07:66 (MSF)"), std::string::npos) << asked[0];
    const std::string finished = "Test and compare CD finished.\n\n" + std::to_string(louder) + " Errors found on CD !";
    EXPECT_NE(std::find(messages.begin(), messages.end(), finished), messages.end())
        << finished << ::testing::PrintToString(messages);
}
}  // namespace

namespace {
// "Set Track Indices on Object Edges" on a VIP of two ffmpeg-made files carrying title,
// artist and comment tags: a track at each object's start whose CD-TEXT holds the
// file's tags, and the burned image's CUE names them.
TEST_F(CdBurnSourceTest, ObjectEdgesGiveTracksWithTheSourceTagsAsCdText) {
    const std::string a = dir.File("a.wav"), b = dir.File("b.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(dir.File("plain.wav")) + " synth 5 sine 300 vol 0.3"));
    for (const auto& [file, title, artist] : {std::tuple{a, "First Song", "Ann"}, std::tuple{b, "Second Song", "Bob"}}) {
        const std::string out = qortest::Shell("ffmpeg -v error -y -i " + qortest::Quote(dir.File("plain.wav")) + " -metadata title=" +
                                               qortest::Quote(title) + " -metadata artist=" + qortest::Quote(artist) +
                                               " -metadata comment=" + qortest::Quote(std::string("about ") + title) +
                                               " -c:a pcm_s16le " + qortest::Quote(file) + " 2>&1");
        ASSERT_TRUE(std::filesystem::exists(file)) << out;
    }
    ProjektInfo* v = CdBurnOpenVip(*this, a, 10, 44100, b, 5 * 44100);
    ASSERT_NE(v, nullptr);
    std::vector<int32_t> objects;
    for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT) objects.push_back(o->ple_StartZeit);
    ASSERT_EQ(objects, (std::vector<int32_t>{0, 5 * 44100}));
    SendMessage(GetMainFrame()->Handle(), WM_COMMAND, 33156, 0);
    h.Pump();
    std::vector<std::tuple<int32_t, std::string, std::string, std::string>> tracks;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&v->pi_MarkerLists[0]); m; m = NextOf(m))
        if (IsCdTrackMarker(m))
            tracks.emplace_back(m->mle_Start, CdTextGet(m->mle_CdText, CdTextField::Title),
                                CdTextGet(m->mle_CdText, CdTextField::Performer), CdTextGet(m->mle_CdText, CdTextField::Message));
    const std::vector<std::tuple<int32_t, std::string, std::string, std::string>> want = {
        {0, "First Song", "Ann", "about First Song"}, {5 * 44100, "Second Song", "Bob", "about Second Song"}};
    EXPECT_EQ(tracks, want);
    EXPECT_TRUE(v->pi_Flags & PF_CDTEXT);

    const std::string base = dir.File("x");
    setenv("QOR_CDRECORDER", ("image:" + base).c_str(), 1);
    ForgetRecorderList();
    h.AnswerModal(IDOK);  // Make CD
    h.AnswerModal(IDOK);  // Recording Options: Write
    SendMessage(GetMainFrame()->Handle(), WM_COMMAND, 33183, 0);
    h.Pump();
    const std::vector<uint8_t> cueBytes = CdBurnTest::Bytes(base + ".cue");
    const std::string cue(cueBytes.begin(), cueBytes.end());
    for (const char* line : {"PERFORMER \"Ann\"", "PERFORMER \"Bob\"", "Second Song"})
        EXPECT_NE(cue.find(line), std::string::npos) << line << "\n" << cue << ::testing::PrintToString(messages);
}
}  // namespace

namespace {
// Make CD's "Export DDP" on a wave project with a stand-in DDP tool in the program
// folder: the CD project file is written beside the wave file, the tool is started
// with its path, and the file opens by type with its markers, the first at 0.
// Without the tool the button is not shown.
TEST_F(CdBurnSourceTest, ExportDdpWritesTheCdProjectFileAndStartsTheTool) {
    const std::string wav = dir.File("song.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(wav) + " synth 12 sine 441 whitenoise vol 0.4"));
    const std::string tools = dir.File("tools");
    std::filesystem::create_directories(tools);
    const std::string said = dir.File("tool-was-given.txt");
    {
        std::ofstream script(tools + "/DDPExport");
        script << "#!/bin/sh\nprintf '%s' \"$1\" > " << qortest::Quote(said + ".part") << " && mv " << qortest::Quote(said + ".part")
               << " " << qortest::Quote(said) << "\n";
    }
    std::filesystem::permissions(tools + "/DDPExport", std::filesystem::perms::owner_all);
    const std::string savedFolder = GetEngineSettings().ProgramFolder;
    struct Restore {
        std::string folder;
        ~Restore() { GetEngineSettings().ProgramFolder = folder; }
    } restore{savedFolder};
    GetEngineSettings().ProgramFolder = plat::os::ToWindowsPath(tools + "/");

    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(wav), true, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->pi_Kind, 1);
    NewCdMarker(w, 0, "One", 44100, 1, 0, 1, 0, 1);  // kept 1 s in
    NewCdMarker(w, 0, "Two", 6 * 44100, 1, 0, 1, 0, 0);
    NewCdMarker(w, 3, "", 11 * 44100, 1, 0, 1, 0, 0);
    bool shown = false;
    h.AnswerModalWith([&](HWND dlg) {
        shown = IsWindowVisible(GetDlgItem(dlg, 97));
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(97, BN_CLICKED), 0);
    });
    SendMessage(GetMainFrame()->Handle(), WM_COMMAND, 33183, 0);
    h.Pump();
    EXPECT_TRUE(shown);
    const std::string tcd = dir.File("song.TCD");
    ASSERT_TRUE(std::filesystem::exists(tcd)) << ::testing::PrintToString(messages);
    // The tool runs on its own: wait for what it wrote (a generous deadline).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(said) && std::chrono::steady_clock::now() < deadline) {
        h.Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::vector<uint8_t> given = CdBurnTest::Bytes(said);
    EXPECT_EQ(std::filesystem::path(std::string(given.begin(), given.end())).lexically_normal(),
              std::filesystem::path(tcd).lexically_normal());
    const std::vector<uint8_t> file = CdBurnTest::Bytes(tcd);
    EXPECT_EQ(file.size(), 2334u + 3u * 1443u);
    CdProjectFile parsed;
    std::string reason;
    ASSERT_TRUE(ReadCdProjectFile(file, &parsed, &reason)) << reason;
    EXPECT_EQ(plat::os::ToLocalPath(parsed.wavePath), wav);
    EXPECT_EQ(parsed.dataOffset, 44u);
    // The programme: the first track to the CD end (which went up to the next frame).
    EXPECT_EQ(parsed.dataBytes, ((11u * 44100u / 588u + 1u) * 588u - 44100u) * 4u);
    // The file opens by type (its wave path pointing at a copy: the original is open).
    std::filesystem::copy_file(wav, dir.File("copy.wav"));
    parsed.wavePath = plat::os::ToWindowsPath(dir.File("copy.wav"));
    const std::vector<uint8_t> moved = WriteCdProjectFile(parsed);
    std::ofstream(dir.File("copy.tcd"), std::ios::binary).write(reinterpret_cast<const char*>(moved.data()),
                                                                 static_cast<std::streamsize>(moved.size()));
    int failure = 0;
    ProjektInfo* opened = OpenFileByType(plat::os::ToWindowsPath(dir.File("copy.tcd")), 0, 0, nullptr, &failure, 0);
    ASSERT_NE(opened, nullptr);
    std::vector<std::pair<std::string, int32_t>> tracks;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&opened->pi_MarkerLists[0]); m; m = NextOf(m))
        if (IsCdTrackMarker(m)) tracks.emplace_back(MarkerNameOf(m), m->mle_Start);
    EXPECT_EQ(tracks, (std::vector<std::pair<std::string, int32_t>>{{"One", 0}, {"Two", 5 * 44100}}));

    // Without the tool the button is hidden.
    GetEngineSettings().ProgramFolder = plat::os::ToWindowsPath(dir.File("empty") + "/");
    h.AnswerModalWith([&](HWND dlg) {
        shown = IsWindowVisible(GetDlgItem(dlg, 97));
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    });
    SendMessage(GetMainFrame()->Handle(), WM_COMMAND, 33183, 0);
    h.Pump();
    EXPECT_FALSE(shown);
}
}  // namespace

namespace {
// Three tracks with a sub-index, a pause, ISRCs, pre-emphasis, a catalog number and
// CD-TEXT, burned on the fly from a VIP to the image: cd-info reads the tracks at the
// TOC's times, the pre-emphasis, the catalog and the titles; the CUE carries INDEX 00
// at the pause and INDEX 02 at the sub-index; bchunk's tracks joined are the BIN.
TEST_F(CdBurnSourceTest, ThreeTracksWithAPauseAnIndexAndCdTextReadBackWithCdInfo) {
    const std::string wav = dir.File("a.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(wav) + " synth 14 sine 441 whitenoise vol 0.4"));
    ProjektInfo* v = CdBurnOpenVip(*this, wav, 14, 44100);
    ASSERT_NE(v, nullptr);
    NewCdMarker(v, 0, "One", 0, 1, 0, 1, 0, 0);
    NewCdMarker(v, 1, "", 2 * 44100, 1, 0, 1, 0, 0);
    NewCdMarker(v, 2, "", 4 * 44100 - 588, 1, 0, 1, 0, 0);  // a pause lands a frame later: at 4 s
    MarkerListEntry* two = NewCdMarker(v, 0, "Two", 5 * 44100, 1, 0, 1, 0, 0);
    MarkerListEntry* three = NewCdMarker(v, 0, "Three", 10 * 44100, 1, 0, 1, 0, 0);
    ASSERT_TRUE(two && three);
    SetMarkerIsrc(two, "DEA001200002");
    SetMarkerIsrc(three, "DEA001200003");
    two->mle_Flags |= MLE_PREEMPHASIS;
    NewCdMarker(v, 3, "", 14 * 44100 - 588, 1, 0, 1, 0, 0);
    std::snprintf(v->pi_CdTexts[0], sizeof v->pi_CdTexts[0], "%s", "4006381333931");
    std::snprintf(v->pi_CdTitle, sizeof v->pi_CdTitle, "%s", "The Disc");
    v->pi_Flags |= PF_CDTEXT;
    const std::string base = dir.File("x");
    setenv("QOR_CDRECORDER", ("image:" + base).c_str(), 1);
    ForgetRecorderList();
    h.AnswerModal(IDOK);  // Make CD
    h.AnswerModal(IDOK);  // Recording Options: Write
    SendMessage(GetMainFrame()->Handle(), WM_COMMAND, 33183, 0);
    h.Pump();
    const std::vector<uint8_t> bin = CdBurnTest::Bytes(base + ".bin");
    ASSERT_FALSE(bin.empty()) << ::testing::PrintToString(messages);
    const std::vector<uint8_t> cueBytes = CdBurnTest::Bytes(base + ".cue");
    const std::string cue(cueBytes.begin(), cueBytes.end());
    for (const char* line : {"CATALOG 4006381333931", "TITLE \"The Disc\"", "TRACK 01 AUDIO\r\n    TITLE \"One\"",
                             "INDEX 01 00:00:00\r\n    INDEX 02 00:02:00", "FLAGS DCP PRE\r\n    ISRC DEA001200002\r\n    INDEX 00 00:04:00\r\n    INDEX 01 00:05:00",
                             "ISRC DEA001200003\r\n    INDEX 01 00:10:00"})
        EXPECT_NE(cue.find(line), std::string::npos) << line << "\n" << cue;
    // The BIN holds the source's samples from the first track on.
    const std::string raw = dir.File("a.raw");
    ASSERT_TRUE(qortest::Sox(qortest::Quote(wav) + " -t raw " + qortest::Quote(raw)));
    const std::vector<uint8_t> src = CdBurnTest::Bytes(raw);
    ASSERT_GE(bin.size(), 14u * 44100u * 4u - 588u * 4u);
    EXPECT_TRUE(std::equal(bin.begin(), bin.begin() + 14 * 44100 * 4 - 588 * 4, src.begin()));
    if (!qortest::Shell("command -v cd-info").empty()) {
        const std::string info = qortest::Shell("cd-info --no-device-info --no-cddb --cue-file " + qortest::Quote(base + ".cue") + " 2>&1");
        for (const char* line : {"  1: 00:02:00  000000 audio  false  yes   2        no", "  2: 00:07:00  000375 audio  false  yes   2        yes",
                                 "  3: 00:12:00  000750 audio  false  yes   2        no", "4006381333931", "CD-TEXT for Disc:\n\tTITLE: The Disc",
                                 "CD-TEXT for Track  1:\n\tTITLE: One", "CD-TEXT for Track  2:\n\tTITLE: Two", "CD-TEXT for Track  3:\n\tTITLE: Three"})
            EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
        // The CD-TEXT file the CUE names is read whole.
        EXPECT_EQ(info.find("WARN"), std::string::npos) << info;
    }
    if (!qortest::Shell("command -v bchunk").empty()) {
        // bchunk starts a track at its last INDEX line (track 1's sub-index) and ends it
        // where the next track's first INDEX line stands: each of its tracks is the BIN
        // from one of that track's index times.
        qortest::Shell("cd " + qortest::Quote(dir.Path()) + " && bchunk -w x.bin x.cue track >/dev/null 2>&1");
        const std::vector<std::vector<int>> starts = {{0, 2}, {5}, {10}};
        for (size_t k = 0; k < 3; ++k) {
            const std::vector<uint8_t> w = CdBurnTest::Bytes(dir.File("track0" + std::to_string(k + 1) + ".wav"));
            ASSERT_GT(w.size(), 44u) << k;
            bool found = false;
            for (int second : starts[k]) {
                const size_t at = static_cast<size_t>(second) * 75 * 2352;
                found |= at + w.size() - 44 <= bin.size() && std::equal(w.begin() + 44, w.end(), bin.begin() + static_cast<std::ptrdiff_t>(at));
            }
            EXPECT_TRUE(found) << "track " << k + 1 << ", " << w.size() - 44 << " bytes";
        }
    }
}
}  // namespace

namespace {
// "Test and compare CD after burning" with the burned image as the drive: the written
// disc read back against the image of the handed-out programme has no error.
TEST_F(CdBurnTest, TheBurnedImageReadBackAsTheDriveComparesWithoutErrors) {
    const std::string base = dir.File("x");
    setenv("QOR_CDRECORDER", ("image:" + base).c_str(), 1);
    v->pi_Length = std::max(v->pi_Length, 12 * 44100);
    NewCdMarker(v, 0, "First", 0, 1, 0, 1, 0, 0);
    NewCdMarker(v, 0, "Second", 5 * 44100, 1, 0, 1, 0, 0);
    NewCdMarker(v, 3, "", 12 * 44100, 1, 0, 1, 0, 0);
    // A drive that cannot be opened is not supported: the copy stays written and the
    // compare ends with that message.
    struct Case {
        const char* name;
        std::string drive, said;
    };
    const Case cases[] = {
        {"the image as the drive", base + ".cue", "Test and compare CD finished.\n\n0 Errors found on CD !"},
        {"no such drive", dir.File("none.cue"), "Your CD Drive is not supported !"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(base + ".bin");
        ForgetRecorderList();
        messages.clear();
        setenv("QOR_CDDRIVE", c.drive.c_str(), 1);
        const uint32_t flags6 = GetEngineSettings().Flags6;
        // The compare runs without dither and gives the user's mode back; the image of the
        // copy is deleted after it.
        const int32_t ditherMode = DitherMode.load();
        DitherMode = kDitherTriangular;
        h.AnswerModal(IDOK);  // Make CD
        h.AnswerModalWith([&](HWND dlg) {
            CheckDlgButton(dlg, 4242, 1);  // "Test and compare CD after burning"
            SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        });
        Command(33183);
        GetEngineSettings().Flags6 = flags6;
        unsetenv("QOR_CDDRIVE");
        ASSERT_FALSE(Bytes(base + ".bin").empty()) << ::testing::PrintToString(messages);
        bool compared = false;
        for (const std::string& m : messages) compared |= m.find(c.said) != std::string::npos;
        EXPECT_TRUE(compared) << ::testing::PrintToString(messages);
        EXPECT_EQ(DitherMode.load(), kDitherTriangular);
        DitherMode = ditherMode;
        EXPECT_FALSE(std::filesystem::exists(plat::os::ToLocalPath(std::string(GetTempFolder()) + "CD.dmp")));
    }
}
}  // namespace

namespace {

// Tags of compressed files that become CD tracks: "Set Track Indices on Object Edges"
// on a VIP of a lame-made MP3 with an ID3v1 tag and an oggenc-made Ogg Vorbis file with
// comments names the objects and tracks from the titles and fills the tracks' CD-TEXT
// (performer, year, message, ID3 genre) and the project's CD title.
struct CdSourceTagsTest : CdBurnSourceTest {

    // A VIP holding the files one after the other, five seconds apart, opened from the
    // File menu.
    ProjektInfo* OpenVipOf(const std::vector<std::string>& files) {
        const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
        ProjektRequest r = qortest::VirtualProjectRequest("tags.VIP", 1, 10000, 44100, folder.c_str());
        r.pr_VisibleTracks = 1;
        r.pr_Sample.sr_Flags |= SF_STEREO;
        ProjektInfo* made = CreateProjekt(&r);
        if (!made) return nullptr;
        made->pi_RangeInfo.ri_StartChannel = 0;
        int32_t at = 0;
        for (const std::string& f : files) {
            made->pi_RangeInfo.ri_Left = made->pi_RangeInfo.ri_Right = at;
            if (!OpenWaveProjekt(plat::os::ToWindowsPath(f).c_str(), nullptr, OPEN_HD, 1, nullptr, made, nullptr, 1))
                return nullptr;
            at += 5 * 44100;  // CD tracks lie at least four seconds apart
        }
        made->pi_RangeInfo.ri_Left = made->pi_RangeInfo.ri_Right = 0;
        made->pi_Length = at;
        if (GetAudioFileHooks().saveProjektFile(made, (folder + "tags.VIP").c_str()) != 1) return nullptr;
        DeleteProjekt(made);
        return qortest::OpenFromFileMenu(h, folder + "tags.VIP");
    }
};

TEST_F(CdSourceTagsTest, Id3v1AndOggCommentsBecomeTheTracksCdText) {
    const std::string plain = dir.File("plain.wav"), mp3 = dir.File("a.mp3"), ogg = dir.File("b.ogg");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(plain) + " synth 1 sine 300 vol 0.3"));
    std::string out = qortest::Shell("lame --quiet --id3v1-only --tt 'Tag Title' --ta 'Tag Artist' --tl 'Tag Album' --ty 1999 "
                                     "--tc 'a comment' --tg 17 " + qortest::Quote(plain) + " " + qortest::Quote(mp3) + " 2>&1");
    ASSERT_TRUE(std::filesystem::exists(mp3)) << out;
    out = qortest::Shell("oggenc -Q -c 'TITLE=Ogg Title' -c 'ALBUM=Ogg Album' -c 'ARTIST=Ogg Artist' -c DATE=2004 "
                         "-c 'DESCRIPTION=about it' -c GENRE=24 " + qortest::Quote(plain) + " -o " + qortest::Quote(ogg) + " 2>&1");
    ASSERT_TRUE(std::filesystem::exists(ogg)) << out;

    ProjektInfo* v = OpenVipOf({mp3, ogg});
    ASSERT_NE(v, nullptr) << ::testing::PrintToString(messages);
    SendMessage(GetMainFrame()->Handle(), WM_COMMAND, 33156, 0);  // Set Track Indices on Object Edges
    h.Pump();

    using Row = std::tuple<std::string, std::string, std::string, std::string, int>;
    std::vector<Row> tracks;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&v->pi_MarkerLists[0]); m; m = NextOf(m))
        if (IsCdTrackMarker(m)) {
            ASSERT_NE(m->mle_CdText, nullptr);
            tracks.emplace_back(m->mle_Name ? m->mle_Name : "", CdTextGet(m->mle_CdText, CdTextField::Performer),
                                CdTextGet(m->mle_CdText, CdTextField::Closed), CdTextGet(m->mle_CdText, CdTextField::Message),
                                CdTextU16(m->mle_CdText, kCdTextId3GenreAt));
        }
    const std::vector<Row> want = {{"Tag Title", "Tag Artist", "1999", "a comment", 17},
                                   {"Ogg Title", "Ogg Artist", "2004", "about it", 24}};
    EXPECT_EQ(tracks, want) << ::testing::PrintToString(messages);

    std::vector<std::string> objectNames;
    for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT) objectNames.push_back(o->ple_Name ? o->ple_Name : "");
    EXPECT_EQ(objectNames, (std::vector<std::string>{"Tag Title", "Ogg Title"}));
    // The later file's album is the project's; the ID3 genre also goes to the disc.
    EXPECT_EQ(ProjectCdTitle(v), "Ogg Album");
    ASSERT_NE(v->pi_CdInfo, nullptr);
    EXPECT_EQ(CdTextU16(static_cast<const uint8_t*>(v->pi_CdInfo), kCdTextId3GenreAt), 17);
    EXPECT_TRUE(v->pi_Flags & PF_CDTEXT);

    // The CD Text / MP3 ID Editor shows them, track by track.
    std::vector<std::tuple<std::string, std::string, intptr_t>> shown;
    h.AnswerModalWith([&](HWND dlg) {
        for (int page = 1; page <= 2; ++page) {
            SendMessage(dlg, WM_COMMAND, MAKEWPARAM(1031, BN_CLICKED), 0);  // "Next"
            shown.emplace_back(GetDlgItemString(dlg, 1010), GetDlgItemString(dlg, 1011),
                               SendDlgItemMessage(dlg, 1019, CB_GETCURSEL, 0, 0));
        }
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    });
    SendMessage(GetMainFrame()->Handle(), WM_COMMAND, 39772, 0);
    h.Pump();
    using Shown = std::tuple<std::string, std::string, intptr_t>;
    EXPECT_EQ(shown, (std::vector<Shown>{{"Tag Title", "Tag Artist", 17}, {"Ogg Title", "Ogg Artist", 24}}));

    // The saved project keeps them.
    const std::string kept = plat::os::ToWindowsPath(dir.File("kept.VIP"));
    ASSERT_EQ(GetAudioFileHooks().saveProjektFile(v, kept.c_str()), 1);
    // (read back from a copy: the project itself is open under the saved name)
    std::filesystem::copy_file(dir.File("kept.VIP"), dir.File("copy.VIP"));
    ProjektInfo* again =
        qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(dir.File("copy.VIP")), true, qortest::OpenWindow::Newest);
    ASSERT_NE(again, nullptr);
    std::vector<Row> reread;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&again->pi_MarkerLists[0]); m; m = NextOf(m))
        if (IsCdTrackMarker(m) && m->mle_CdText)
            reread.emplace_back(m->mle_Name ? m->mle_Name : "", CdTextGet(m->mle_CdText, CdTextField::Performer),
                                CdTextGet(m->mle_CdText, CdTextField::Closed), CdTextGet(m->mle_CdText, CdTextField::Message),
                                CdTextU16(m->mle_CdText, kCdTextId3GenreAt));
    EXPECT_EQ(reread, want);
    EXPECT_EQ(ProjectCdTitle(again), "Ogg Album");
}

// Where the ID3v1 tag may stand: the last 128 bytes, or up to 99 bytes before them;
// further back, or no tag, is none. Space-padded fields lose their padding, and an
// empty field leaves what the record held.
TEST_F(CdSourceTagsTest, TheId3v1TagIsFoundInTheLastHundredPlaces) {
    const std::string plain = dir.File("plain.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(plain) + " synth 1 sine 300 vol 0.3"));
    ProjektInfo* v = OpenVipOf({plain});
    ASSERT_NE(v, nullptr);
    MarkerListEntry* m = NewCdMarker(v, 0, "Kept", 0, 1, 0, 1, 0, 0);
    ASSERT_NE(m, nullptr);
    auto tagBytes = [](const std::string& title, const std::string& artist) {
        std::string t = "TAG";
        auto field = [&t](std::string s, size_t n, char pad) {
            s.resize(n, pad);
            t += s;
        };
        field(title, 30, ' ');
        field(artist, 30, '\0');
        field("", 30, '\0');
        field("", 4, '\0');
        field("", 30, '\0');
        t += static_cast<char>(255);
        return t;
    };
    const struct {
        size_t after;  // bytes behind the tag
        bool found;
    } cases[] = {{0, true}, {1, true}, {99, true}, {100, false}};
    for (const auto& c : cases) {
        const std::string f = dir.File("t" + std::to_string(c.after) + ".bin");
        std::ofstream(f, std::ios::binary) << std::string(500, 'x') << tagBytes("Found", "") << std::string(c.after, 'y');
        SetMarkerName(m, "Kept");
        EXPECT_EQ(ReadId3v1Tag(v, nullptr, plat::os::ToWindowsPath(f).c_str(), m), c.found ? 1 : 0) << c.after;
        EXPECT_STREQ(m->mle_Name, c.found ? "Found" : "Kept") << c.after;
    }
    // No artist in the tag: the performer already there stays; the genre 255 sets none.
    uint8_t* record = EnsureTrackCdText(m);
    ASSERT_NE(record, nullptr);
    CdTextSet(record, CdTextField::Performer, "Earlier");
    CdTextSetU16(record, kCdTextId3GenreAt, 5);
    const std::string f = dir.File("blank.bin");
    std::ofstream(f, std::ios::binary) << std::string(200, 'x') << tagBytes("", "");
    EXPECT_EQ(ReadId3v1Tag(v, nullptr, plat::os::ToWindowsPath(f).c_str(), m), 1);
    EXPECT_EQ(CdTextGet(record, CdTextField::Performer), "Earlier");
    EXPECT_EQ(CdTextU16(record, kCdTextId3GenreAt), 5);
    EXPECT_EQ(ReadId3v1Tag(v, nullptr, plat::os::ToWindowsPath(dir.File("missing.mp3")).c_str(), m), 0);
}
// The TOC document stores what it loaded: its model written with the header lines,
// which loads again into the same text. Without a model nothing is stored.
TEST(CdDocumentStore, WritesItsModelAndReadsItBack) {
    CCDaudioDoc doc;
    std::string stored;
    EXPECT_FALSE(doc.Serialize(&stored));
    std::vector<TocMessage> msgs;
    // The TOC's file must be there: the document opens it while reading.
    qortest::ScratchDir dir;
    const std::string wave = dir.File("x.wav");
    qortest::Shell("sox -r 44100 -c 2 -n -b 16 '" + wave + "' synth 100s sine 440 2>&1");
    const std::string toc = "TABLE OF CONTENTS (TOC) FILE\r\nTITLE \"A \"\"b\"\"\"\r\n"
                            "FILE \"" + wave + "\" AT 0\r\nINDEX AT 00:02:00 \"One\"\r\nINDEX AT 00:30:00\r\n";
    ASSERT_TRUE(doc.Serialize(toc, &msgs));
    ASSERT_TRUE(doc.Serialize(&stored));
    EXPECT_EQ(stored, WriteTocModel(*doc.toc, true));
    EXPECT_EQ(stored.rfind("TABLE OF CONTENTS (TOC) FILE\r\nQORVANE CD WRITING KIT TOC\r\nTITLE \"A \"\"b\"\"\"\r\n", 0), 0u) << stored;
    CCDaudioDoc again;
    ASSERT_TRUE(again.Serialize(stored, &msgs));
    std::string twice;
    ASSERT_TRUE(again.Serialize(&twice));
    EXPECT_EQ(twice, stored);
    EXPECT_EQ(again.toc->title, "A \"b\"");
    ASSERT_EQ(again.toc->indices.size(), 2u);
    EXPECT_EQ(again.toc->indices[0].title, "One");
}

}  // namespace

// Wave-project undo history: delete, paste and effect entries undo and redo to the
// exact bytes; levels, stepping order and the temporary files.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "LockRefusalSupport.h"
#include "TestSupport.h"
#include "edit/destructive/RangeCommands.h"

#include "edit/wave/DiskSpace.h"
#include "edit/wave/UndoHist.h"
#include "engine/base/Messages.h"
#include "engine/samples/PageCache.h"
#include "engine/samples/PeakData.h"
#include "engine/base/Progress.h"
#include "engine/EngineSettings.h"
#include "engine/files/Paths.h"
#include "edit/WaveUndoFixture.h"

namespace qortest {
namespace {

class UndoHistTest : public WaveUndoTest {
protected:
    void TearDown() override {
        WaveUndoTest::TearDown();
        setenv("TMPDIR", "/tmp", 1);  // the next fixture's scratch folder is made before its SetUp
    }
    // A 16-bit stereo RAM project whose values count up.
    ProjektInfo* Make(int64_t frames, uint32_t flags = SF_RAM) {
        return MakeStereo(frames, flags, [](size_t i) { return static_cast<char>((i * 7 + i / 256) & 0xff); });
    }
    static uint32_t Le32(const char* p) {
        const auto u = [p](int i) { return static_cast<uint32_t>(static_cast<unsigned char>(p[i])); };
        return u(0) | u(1) << 8 | u(2) << 16 | u(3) << 24;
    }
    static size_t TempFiles() {
        size_t n = 0;
        std::error_code ec;
        for (auto& e : std::filesystem::directory_iterator(plat::os::ToLocalPath(GetTempFolder()), ec)) (void)e, ++n;
        return n;
    }
};

TEST_F(UndoHistTest, DeleteUndoesAndRedoesByteIdentical) {
    for (uint32_t kind : {SF_RAM, SF_FILE}) {
        SCOPED_TRACE(kind);
        ProjektInfo* p = Make(12000, kind);
        const std::string original = Content(Track(p, 0));
        ASSERT_NE(CreateUndoHistEntry(p, 500, 1500, 500, 1500, UNDO_DELETE, 15, 0), nullptr);
        Delete(p, 500, 1000);
        const std::string deleted = Content(Track(p, 0));
        EXPECT_EQ(p->pi_Length, 11000);
        ASSERT_EQ(UndoWaveProjekt(p), 1);
        EXPECT_EQ(p->pi_Length, 12000);
        EXPECT_EQ(Content(Track(p, 0)), original);
        ASSERT_EQ(RedoWaveProjekt(p), 1);
        EXPECT_EQ(Content(Track(p, 0)), deleted);
        ASSERT_EQ(UndoWaveProjekt(p), 1);
        EXPECT_EQ(Content(Track(p, 0)), original);
        DeleteUndoHistory(p);
        EXPECT_EQ(p->pi_WaveUndoCount, 0);
        DeleteProjekt(p);
    }
}

// A range edit that changes the length of a wave project on disk leaves its WAV file
// whole at once: sox reads the new length and samples while the project is still
// open, and the undo step gives the file back its bytes and length.
TEST_F(UndoHistTest, LengthChangingRangeEditsLeaveTheWaveFileWholeAtOnce) {
    constexpr int64_t kFrames = 12000;
    struct Case {
        const char* name;
        std::function<int(ProjektInfo*)> edit;
        std::function<std::string(const std::string&)> expect;  // raw bytes of the whole file
    } cases[] = {
        {"delete", [](ProjektInfo* p) { return DeleteRange(p, 0, 1); },
         [](const std::string& b) { return std::string(b).erase(3000 * 4, 5000 * 4); }},
        {"extract", [](ProjektInfo* p) { return ExtractRange(p); },
         [](const std::string& b) { return b.substr(3000 * 4, 5000 * 4); }},
        {"insert silence", [](ProjektInfo* p) { return InsertSilence(p, 3000, 2500); },
         [](const std::string& b) { return std::string(b).insert(3000 * 4, std::string(2500 * 4, '\0')); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjektInfo* p = MakeStereo(kFrames, SF_FILE | SF_RIFF, [](size_t i) { return static_cast<char>((i * 13 + i / 512) & 0xff); });
        ASSERT_NE(p, nullptr);
        WriteAllPagesForProjekt(p);
        const std::string file = plat::os::ToLocalPath(Track(p, 0)->si_Extension->se_FileName);
        const std::string original = SoxRaw(file);
        ASSERT_EQ(original.size(), static_cast<size_t>(kFrames * 4));
        const std::string bytesBefore = ReadBytes(file);
        p->pi_RangeInfo.ri_Left = 3000;
        p->pi_RangeInfo.ri_Right = 8000;
        ASSERT_EQ(c.edit(p), 1);
        const std::string want = c.expect(original);
        // The header states the length the data have, and the file ends where they do.
        EXPECT_EQ(Shell("soxi -s " + Q(file) + " 2>&1"), std::to_string(want.size() / 4) + "\n");
        const std::string bytes = ReadBytes(file);
        ASSERT_GE(bytes.size(), 8u);
        EXPECT_EQ(Le32(bytes.data() + 4), bytes.size() - 8);
        EXPECT_TRUE(SoxRaw(file) == want);
        ASSERT_EQ(UndoWaveProjekt(p), 1);
        EXPECT_EQ(p->pi_Length, kFrames);
        EXPECT_TRUE(Content(Track(p, 0)) == original);
        EXPECT_TRUE(ReadBytes(file) == bytesBefore);
        DeleteUndoHistory(p);
        DeleteProjekt(p);
    }
}

// Spans of 640001 values and more of file samples go through the block copier:
// forward for the delete, backward and from the undo file for the undo.
TEST_F(UndoHistTest, LargeFileDeleteUndoesAndRedoesByteIdentical) {
    ProjektInfo* p = Make(1000000, SF_FILE);
    const std::string original = Content(Track(p, 0));
    ASSERT_NE(CreateUndoHistEntry(p, 100000, 500000, 100000, 500000, UNDO_DELETE, 15, 0), nullptr);
    Delete(p, 100000, 400000);
    const std::string deleted = Content(Track(p, 0));
    std::string want = original;
    want.erase(100000 * 4, 400000 * 4);
    EXPECT_TRUE(deleted == want);
    ASSERT_EQ(UndoWaveProjekt(p), 1);
    EXPECT_TRUE(Content(Track(p, 0)) == original);
    ASSERT_EQ(RedoWaveProjekt(p), 1);
    EXPECT_TRUE(Content(Track(p, 0)) == deleted);
    DeleteUndoHistory(p);
    DeleteProjekt(p);
}

TEST_F(UndoHistTest, EffectThatChangedTheLengthUndoesAndRedoes) {
    ProjektInfo* p = Make(4000);
    SampleInfo* t = Track(p, 0);
    const std::string original = Content(t);
    ASSERT_NE(CreateUndoHistEntry(p, 1000, 2000, 1000, 1500, UNDO_EFFECT, 15, 0), nullptr);
    // The "effect": frames 1000..2000 become 1500 frames of a constant.
    std::string out = original.substr(0, 4000);
    out += std::string(1500 * 4, '\x11');
    out += original.substr(8000);
    ASSERT_TRUE(SetSampleSize(t, 4500 * 2, 1, 0));
    Fill(t, out);
    p->pi_Length = 4500;
    // The entry covers the replaced span as the caller gives it.
    HeadOf<PlayListEntry>(&p->pi_WaveUndoList)->ple_EndZeit = 2500;
    ASSERT_EQ(UndoWaveProjekt(p), 1);
    EXPECT_EQ(p->pi_Length, 4000);
    EXPECT_EQ(Content(t), original);
    ASSERT_EQ(RedoWaveProjekt(p), 1);
    EXPECT_EQ(p->pi_Length, 4500);
    EXPECT_EQ(Content(t), out);
}

TEST_F(UndoHistTest, PasteIsRemovedOnUndo) {
    ProjektInfo* p = Make(3000);
    SampleInfo* t = Track(p, 0);
    const std::string original = Content(t);
    // Paste of 200 frames at 100: the entry saves nothing and spans the pasted part.
    ASSERT_NE(CreateUndoHistEntry(p, 100, 300, 100, 300, UNDO_PASTE, 15, 0), nullptr);
    std::string pasted = original.substr(0, 400) + std::string(800, '\x22') + original.substr(400);
    ASSERT_TRUE(SetSampleSize(t, 3200 * 2, 1, 0));
    Fill(t, pasted);
    p->pi_Length = 3200;
    ASSERT_EQ(UndoWaveProjekt(p), 1);
    EXPECT_EQ(Content(t), original);
    ASSERT_EQ(RedoWaveProjekt(p), 1);
    EXPECT_EQ(p->pi_Length, 3200);
    EXPECT_EQ(Content(t).substr(0, 400), original.substr(0, 400));
    EXPECT_EQ(Content(t).substr(1200), original.substr(400));
}

TEST_F(UndoHistTest, LevelsSteppingAndMessages) {
    ProjektInfo* p = Make(100);
    EXPECT_EQ(UndoWaveProjekt(p), 0);
    EXPECT_TRUE(SawMessage("No Undo available"));
    EXPECT_EQ(RedoWaveProjekt(p), 0);
    EXPECT_TRUE(SawMessage("No Redo available"));
    for (int k = 0; k < 11; ++k) ASSERT_NE(CreateUndoHistEntry(p, 0, 10, 0, 10, 6, 15, 0), nullptr);
    EXPECT_EQ(p->pi_WaveUndoCount, 10);
    EXPECT_EQ(TempFiles(), 0u);  // RAM undo projects without the hard-disk option write no files
    EXPECT_NE(std::string(HeadOf<PlayListEntry>(&p->pi_WaveUndoList)->ple_Name).find("Draw Wave\t"), std::string::npos);
    ASSERT_EQ(UndoWaveProjekt(p), 1);
    EXPECT_EQ(p->pi_WaveUndoPosition, 0);
    ASSERT_EQ(UndoWaveProjekt(p), 1);
    EXPECT_EQ(p->pi_WaveUndoPosition, 1);
    ASSERT_EQ(RedoWaveProjekt(p), 1);
    EXPECT_EQ(p->pi_WaveUndoPosition, 1);  // re-applies the entry just undone
    ASSERT_EQ(UndoWaveProjekt(p), 1);      // state 1 at position 1 after this
    ASSERT_NE(CreateUndoHistEntry(p, 0, 10, 0, 10, 6, 15, 0), nullptr);
    EXPECT_EQ(p->pi_WaveUndoCount, 9);  // two undone entries dropped, one added
    EXPECT_EQ(p->pi_WaveUndoPosition, 0);
}

TEST_F(UndoHistTest, HardDiskUndoFilesLiveInTheTempFolderAndAreDeleted) {
    GetEngineSettings().UndoFlags = 0x23 | 0x10;
    ProjektInfo* p = Make(1000);
    ProjektInfo* u = CreateUndoHistEntry(p, 0, 500, 0, 500, UNDO_EFFECT, 15, 0);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(std::string(u->pi_Folder), std::string(GetTempFolder()));
    EXPECT_NE(std::string(u->pi_Name).find(".HDP"), std::string::npos);
    EXPECT_GE(TempFiles(), 1u);
    DeleteUndoHistory(p);
    DeleteTempFiles();
    EXPECT_EQ(TempFiles(), 0u);
    EXPECT_TRUE(std::filesystem::is_directory(plat::os::ToLocalPath(GetTempFolder())));
}

TEST_F(UndoHistTest, OptionSwitches) {
    GetEngineSettings().UndoFunctionFlags = -1;
    EXPECT_EQ(IsUndoOptionOn(nullptr, 4), 1);
    GetEngineSettings().UndoFunctionFlags = ~(1 << 5);
    EXPECT_EQ(IsUndoOptionOn(nullptr, 4), 0);
    EXPECT_EQ(IsUndoOptionOn(nullptr, 16), 1);
    GetEngineSettings().UndoFlags = 0;
    EXPECT_EQ(IsUndoOptionOn(nullptr, 99), 0);
    ProjektInfo* p = Make(100);
    EXPECT_EQ(CreateUndoHistEntry(p, 0, 10, 0, 10, 6, 99, 0), nullptr);
}

TEST_F(UndoHistTest, FileNameFormat) {
    ProjektInfo* p = Make(10);
    char name[260];
    MakeUndoFileName(p, name);
    const std::string s = name;
    ASSERT_EQ(s.rfind("take_", 0), 0u);
    EXPECT_EQ(s.size(), std::string("take_12_13_26_09_05_07_ 42").size());
    EXPECT_EQ(s.find('.'), std::string::npos);
}

// A range and a marker of the project far outside the saved span come back unchanged
// on undo, and redo restores the ranges the project had after the operation.
TEST_F(UndoHistTest, RangesAndMarkersOutsideTheSavedSpanSurviveUndoAndRedo) {
    for (int32_t type : {UNDO_DRAW, UNDO_EFFECT}) {
        SCOPED_TRACE(type);
        ProjektInfo* p = Make(10000);
        MarkerListEntry* range = CreateMarkerListEntry(__FILE__, __LINE__);
        ASSERT_NE(range, nullptr) << log.Text();
        range->ple_Kind = PLE_RANGE;
        range->mle_Start = 5000;
        range->mle_End = 8000;
        AddTail(&p->pi_RangeList, &range->node, &p->pi_RangeCount);
        MarkerListEntry* marker = CreateMarkerListEntry(__FILE__, __LINE__);
        ASSERT_NE(marker, nullptr) << log.Text();
        marker->ple_Kind = PLE_MARKER;
        marker->mle_Start = marker->mle_End = 6000;
        AddTail(&p->pi_MarkerLists[0], &marker->node, &p->pi_MarkerCounts[0]);
        p->pi_RangeInfo.ri_Left = 5000;
        p->pi_RangeInfo.ri_Right = 8000;
        ASSERT_NE(CreateUndoHistEntry(p, 0, 100, 0, 100, type, 15, 0), nullptr);
        // The operation moves the range afterwards.
        HeadOf<MarkerListEntry>(&p->pi_RangeList)->mle_Start = 5100;
        HeadOf<MarkerListEntry>(&p->pi_RangeList)->mle_End = 8100;
        ASSERT_EQ(UndoWaveProjekt(p), 1);
        ASSERT_EQ(p->pi_RangeCount, 1);
        EXPECT_EQ(HeadOf<MarkerListEntry>(&p->pi_RangeList)->mle_Start, 5000);
        EXPECT_EQ(HeadOf<MarkerListEntry>(&p->pi_RangeList)->mle_End, 8000);
        ASSERT_EQ(p->pi_MarkerCounts[0], 1);
        EXPECT_EQ(HeadOf<MarkerListEntry>(&p->pi_MarkerLists[0])->mle_Start, 6000);
        EXPECT_EQ(p->pi_RangeInfo.ri_Left, 5000);
        EXPECT_EQ(p->pi_RangeInfo.ri_Right, 8000);
        ASSERT_EQ(RedoWaveProjekt(p), 1);
        EXPECT_EQ(HeadOf<MarkerListEntry>(&p->pi_RangeList)->mle_Start, 5100);
        EXPECT_EQ(HeadOf<MarkerListEntry>(&p->pi_RangeList)->mle_End, 8100);
        EXPECT_EQ(HeadOf<MarkerListEntry>(&p->pi_MarkerLists[0])->mle_Start, 6000);
        DeleteProjekt(p);
    }
}

// A span too large for any disk: the three-choice requester decides whether the
// operation goes on without undo (Continue), stops (Cancel), or the undo file goes to
// another folder (checked again there).
TEST_F(UndoHistTest, NoDiskSpaceAsksAndKeepRunningTellsTheCaller) {
    struct Case {
        std::vector<int> answers;  // one per requester shown
        bool browseChooses;
        int32_t keepRunning;
        int requesters;
        int browsers;
    };
    const Case cases[] = {
        {{1}, false, 1, 1, 0},     // Continue: no undo, the operation goes on
        {{2}, false, 0, 1, 0},     // Cancel: stop
        {{5}, false, 0, 1, 1},     // Other Directory, browser cancelled: stop
        {{5, 1}, true, 1, 2, 1},   // another folder, still too small there, then Continue
        {{5, 2}, true, 0, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers.size() * 10 + c.answers.back());
        ProjektInfo* p = Make(1000);
        std::vector<std::string> texts, titles;
        size_t next = 0;
        GetAppHooks().runThreeChoice = [&](const std::string& text, const std::string& c1, const std::string& c2,
                                           const std::string& c3) {
            texts.push_back(text + "|" + c1 + "|" + c2 + "|" + c3);
            return next < c.answers.size() ? c.answers[next++] : 2;
        };
        const std::string other = plat::os::ToWindowsPath(dir.Path()) + "other\\";
        GetAppHooks().browseFolder = [&](const std::string& title, std::string* folder) {
            titles.push_back(title + "|" + *folder);
            if (!c.browseChooses) return false;
            *folder = other;
            return true;
        };
        KeepRunning = 1 - c.keepRunning;
        EXPECT_EQ(CreateUndoHistEntry(p, 0, int64_t{1} << 50, 0, 1000, UNDO_EFFECT, 15, 0), nullptr);
        EXPECT_EQ(KeepRunning, c.keepRunning);
        EXPECT_EQ(p->pi_WaveUndoCount, 0);
        ASSERT_EQ(static_cast<int>(texts.size()), c.requesters);
        EXPECT_EQ(texts[0],
                  "Not enough free disk space to build the Undo file for your Wave Project.\nShould I build the Undo "
                  "file on an other hard disk partition ?|C&ontinue|&Cancel|Other &Directory");
        ASSERT_EQ(static_cast<int>(titles.size()), c.browsers);
        if (c.browsers) {
            EXPECT_EQ(titles[0], "Path for temporary files...|" + std::string(GetTempFolder()));
        }
        DeleteProjekt(p);
    }
    KeepRunning = 1;
    // With room on the disk nothing is asked.
    ProjektInfo* p = Make(1000);
    GetAppHooks().runThreeChoice = [](const std::string&, const std::string&, const std::string&,
                                      const std::string&) -> int {
        ADD_FAILURE() << "asked with enough space";
        return 2;
    };
    EXPECT_NE(CreateUndoHistEntry(p, 0, 500, 0, 500, UNDO_EFFECT, 15, 0), nullptr);
}

// The check a new file-based wave project makes: too little space asks; "Other
// Directory" opens the file dialog and checks the chosen place again.
TEST_F(UndoHistTest, NewWaveProjectWithoutSpaceAsksForAnotherPlace) {
    std::vector<std::string> asked;
    int answer = 1;  // first: Other Directory, then Cancel
    GetAppHooks().runTwoChoice = [&](const std::string& text, const std::string& first, const std::string& second,
                                     uint32_t, int*) {
        asked.push_back(text + "|" + first + "|" + second);
        const int r = answer;
        answer = 2;
        return r;
    };
    std::vector<std::string> dialogs;
    GetAppHooks().selectFile = [&](int titleId, std::string* folder, std::string* name, int filterId) {
        const std::string title = LoadResString(titleId);
        dialogs.push_back(title + "|" + LoadResString(filterId) + "|" + *name);
        *folder = plat::os::ToWindowsPath(dir.Path()) + "sub\\";
        *name = "moved.wav";
        return true;
    };
    ProjektInfo* p = NewProject("huge.wav", 1, int64_t{1} << 50, 16, SF_FILE | SF_RIFF);
    EXPECT_EQ(p, nullptr);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_NE(asked[0].find("Bytes, but the project needs\n"), std::string::npos);
    EXPECT_NE(asked[0].find("|Other &Directory|&Cancel"), std::string::npos);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0], "Choose name for Wave Project...|Wave files (*.wav)|*.wav|All Files (*.*)|*.*|||huge.wav");
    // A request that fits is made without a question.
    asked.clear();
    ProjektInfo* q = NewProject("small.wav", 1, 1000, 16, SF_FILE | SF_RIFF);
    EXPECT_NE(q, nullptr);
    EXPECT_TRUE(asked.empty());
    // Disk size of a request: values, the peak share and the file headers.
    ProjektRequest r{};
    r.pr_Sample.sr_Length = 128000;
    r.pr_Sample.sr_Bits = 16;
    r.pr_Sample.sr_Tracks = 2;
    r.pr_Sample.sr_Flags = SF_FILE | SF_RIFF;
    EXPECT_EQ(GetRequestDiskSize(nullptr, &r), 2 * 2 * 128000 + 2 * 2 * 1000 + 9908 + 80);
    r.pr_Sample.sr_Flags = SF_RAM;
    EXPECT_EQ(GetRequestDiskSize(nullptr, &r), 2 * 2 * 128000 + 9908);
}

// Undo and redo leave the peaks of the project as they are for its audio.
TEST_F(UndoHistTest, PeaksFollowUndoAndRedo) {
    ProjektInfo* p = Make(12800, SF_FILE);
    SampleInfo* t = Track(p, 0);
    ASSERT_NE(t->si_PeakSample, nullptr);
    auto peaksNow = [&]() { return Content(t->si_PeakSample); };
    auto fresh = [&]() {
        ASSERT_EQ(CalcPeaks(t, 0, t->si_Size, 0, nullptr), 1);
        CalcCoarsePeaks(t, 0, 0, 0);
    };
    fresh();
    const std::string originalPeaks = peaksNow();
    ASSERT_NE(CreateUndoHistEntry(p, 1280, 2560, 1280, 2560, UNDO_DELETE, 15, 0), nullptr);
    Delete(p, 1280, 1280);
    fresh();
    const std::string deletedPeaks = peaksNow();
    ASSERT_NE(deletedPeaks, originalPeaks);
    ASSERT_EQ(UndoWaveProjekt(p), 1);
    EXPECT_EQ(peaksNow(), originalPeaks);
    ASSERT_EQ(RedoWaveProjekt(p), 1);
    EXPECT_EQ(peaksNow().substr(0, deletedPeaks.size()), deletedPeaks);
}

// Edits whose undo entry is made after their change, and the undo and redo steps
// whose markers change places after their audio: without the list lock each answers
// 0 and the project keeps its samples, length and history, the refusal logged with
// the lock and its holder and shown once; with the lock each does its work, an edit
// with the undo step that gives its samples back.
TEST_F(UndoHistTest, EditsAndStepsWithoutTheListLockChangeNothingAndSayWhy) {
    GetEngineSettings().UndoFlags |= UNDO_WAVE;
    ProjektInfo* source = MakeStereo(3000, SF_RAM, [](size_t i) { return static_cast<char>(i * 13 + 5); });
    source->pi_RangeInfo.ri_Left = 500;
    source->pi_RangeInfo.ri_Right = 1700;
    ASSERT_EQ(CopyRangeToClip(source), 1);
    struct Case {
        const char* name;
        std::function<void(ProjektInfo*)> prepare;  // with the lock free
        std::function<int(ProjektInfo*)> run;
        bool edit;  // makes an undo step
    };
    const auto none = [](ProjektInfo*) {};
    const auto silence = [](ProjektInfo* p) { ASSERT_EQ(InsertSilence(p, 2000, 500), 1); };
    const Case cases[] = {
        {"paste the clip",
         [](ProjektInfo* p) { p->pi_RangeInfo.ri_Left = p->pi_RangeInfo.ri_Right = 1000; },
         [](ProjektInfo* p) { return InsertClipAtRange(p, 2, 0, 0); }, true},
        {"insert silence", none, [](ProjektInfo* p) { return InsertSilence(p, 300, 700); }, true},
        {"undo", silence, [](ProjektInfo* p) { return UndoWaveProjekt(p); }, false},
        {"redo",
         [&](ProjektInfo* p) {
             silence(p);
             ASSERT_EQ(UndoWaveProjekt(p), 1);
         },
         [](ProjektInfo* p) { return RedoWaveProjekt(p); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjektInfo* p = Make(6000);
        ASSERT_NO_FATAL_FAILURE(c.prepare(p));
        auto state = [p] {
            std::vector<std::string> v;
            for (SampleInfo* t = HeadOf<SampleInfo>(&p->pi_TrackList); t; t = NextOf(t)) v.push_back(Content(t));
            for (int32_t n : {p->pi_Length, p->pi_WaveUndoCount, p->pi_WaveUndoPosition, p->pi_WaveUndoState})
                v.push_back(std::to_string(n));
            return v;
        };
        const std::vector<std::string> before = state();
        const std::string samples = Content(Track(p, 0));
        const int32_t length = p->pi_Length, steps = p->pi_WaveUndoCount;
        const int32_t deadBefore = GetEngineLockState(kListAccess).DeadLocks;
        EXPECT_EQ(qortest::RefusedOnce([&] { return c.run(p); }), 0);
        EXPECT_TRUE(state() == before);
        KeepRunning = 1;
        EXPECT_EQ(c.run(p), 1);
        EXPECT_TRUE(state() != before);
        EXPECT_EQ(GetEngineLockState(kListAccess).DeadLocks, deadBefore + 1);
        if (c.edit) {
            EXPECT_EQ(p->pi_WaveUndoCount, steps + 1);
            ASSERT_EQ(UndoWaveProjekt(p), 1);
            EXPECT_EQ(p->pi_Length, length);
            EXPECT_TRUE(Content(Track(p, 0)) == samples);
        }
        DeleteProjekt(p);
    }
}

}  // namespace
}  // namespace qortest

// Objects moving between wave projects: re-binding with an offset, the missing-source
// keys, moving a wave project's files (also when it must be copied instead), the
// exchange of one object's or all objects' wave file, the copy onto its own name.
#include <filesystem>

#include "edit/wave/CompleteSave.h"
#include "edit/objects/ObjectGeometry.h"
#include "edit/wave/OneTrackViewIo.h"
#include "edit/wave/WaveExchange.h"
#include "engine/projects/ObjectCopy.h"
#include "engine/files/Paths.h"
#include "engine/files/WaveFile.h"
#include "storage/ProjectTestSupport.h"
#include "storage/wave/SampleIo.h"

namespace {

using projtest::ProjectFileTest;

class WaveExchangeTest : public ProjectFileTest {
protected:
    void SetUp() override {
        ProjectFileTest::SetUp();
        GetWaveExchangeHooks() = WaveExchangeHooks();
        GetCompleteSaveHooks() = CompleteSaveHooks();
        AppHooks h = GetAppHooks();
        h.runTwoChoice = [this](const std::string& text, const std::string&, const std::string&, uint32_t, int*) {
            questions.push_back(text);
            const int r = answers.empty() ? 1 : answers.front();
            if (!answers.empty()) answers.pop_front();
            return r;
        };
        InstallAppHooks(h);
    }
    void TearDown() override {
        GetWaveExchangeHooks() = WaveExchangeHooks();
        GetCompleteSaveHooks() = CompleteSaveHooks();
        ProjectFileTest::TearDown();
    }
    static std::string Q(const std::string& s) { return "'" + s + "'"; }
    // A wave file made by sox and opened as a wave project.
    ProjektInfo* SoxWave(const std::string& rel, const std::string& format, const std::string& effect) {
        EXPECT_EQ(std::system(("sox -n -r 44100 " + format + " " + Q(Local(rel)) + " " + effect + " >/dev/null 2>&1").c_str()), 0);
        ProjektInfo* p = OpenAudioFileAsProjekt(Win(rel));
        EXPECT_NE(p, nullptr);
        return p;
    }
    // The file's samples as sox decodes them (16-bit little-endian).
    std::string Raw(const std::string& rel) { return qortest::Shell("sox -D " + Q(Local(rel)) + " -t raw - 2>/dev/null"); }
    static std::string Data(SampleInfo* si, int64_t fromFrame, int64_t frames) {
        const int64_t fb = 2 * std::max(1, si->si_Channels);
        std::string out(static_cast<size_t>(frames * fb), '\0');
        EXPECT_EQ(ReadSampleBytes(si, fromFrame * fb, out.data(), frames * fb), 1);
        return out;
    }
    ProjektInfo* Song() {
        ProjektInfo* v = NewVirtualProject("song.VIP", 2, 441000);
        EXPECT_NE(v, nullptr);
        return v;
    }
};

// Offset d moves every source window and every loop window by d exactly once, whether
// the object loops or not; offset 0 changes only the source.
TEST_F(WaveExchangeTest, RebindingMovesSourceAndLoopWindowsOnce) {
    ProjektInfo* a = SoxWave("a.wav", "-b 16 -c 1", "synth 1 sine 300");
    ProjektInfo* b = SoxWave("b.wav", "-b 16 -c 1", "synth 2 sine 500");
    ProjektInfo* v = Song();
    ASSERT_TRUE(a && b && v);
    struct Case {
        int32_t offset;
        bool looped;
    } cases[] = {{0, false}, {0, true}, {700, false}, {700, true}, {-300, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << (c.looped ? " looped" : ""));
        PlayListEntry* o = AddObject(GetTrackAt(v, 0), a, 0, 1000, 5000, 2000, "o");
        ple_LoopStart(o) = 2500;
        ple_LoopEnd(o) = 4500;
        if (c.looped) o->ple_Flags |= PLE_LOOP;
        const int32_t changes = v->pi_ChangeCount;
        ASSERT_NE(RebindObjectsToProject(a, b, c.offset, 0, 0, nullptr), 0);
        EXPECT_EQ(o->ple_Source, b);
        EXPECT_EQ(o->ple_Sample, GetTrackAt(b, 0));
        EXPECT_EQ(o->ple_SourceStart, 2000 + c.offset);
        EXPECT_EQ(o->ple_SourceEnd, 6000 + c.offset);
        EXPECT_EQ(ple_LoopStart(o), 2500 + c.offset);
        EXPECT_EQ(ple_LoopEnd(o), 4500 + c.offset);
        EXPECT_EQ(o->ple_StartZeit, 1000);
        EXPECT_EQ(GetTrackAt(a, 0)->si_Users, 0);
        EXPECT_EQ(GetTrackAt(b, 0)->si_Users, 1);
        EXPECT_EQ(v->pi_ChangeCount, changes + 1);
        // Back for the next case.
        RemoveNode(&o->node, &GetTrackAt(v, 0)->si_Objects);
        UnLockSample(o->ple_Sample);
        o->ple_Sample = nullptr;
        FreePlayListEntry(o);
    }
    // Nothing uses a: nothing to do.
    EXPECT_EQ(RebindObjectsToProject(a, b, 0, 0, 0, nullptr), 0);
}

TEST_F(WaveExchangeTest, RebindingAsksAndAStereoToMonoExchangeKeepsTheSecondChannel) {
    ProjektInfo* st = NewRamProject("st.RAP", 2, 10000, 3);
    ProjektInfo* mono = NewRamProject("mono.RAP", 1, 10000, 4);
    ProjektInfo* v = Song();
    PlayListEntry* left = AddObject(GetTrackAt(v, 0), st, 0, 0, 1000, 0, "l");
    PlayListEntry* right = AddObject(GetTrackAt(v, 1), st, 1, 0, 1000, 0, "r");
    answers = {0};  // "Don't change"
    EXPECT_EQ(RebindObjectsToProject(st, mono, 0, 1, 0, nullptr), 0);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].find("is used by virtual projects!"), std::string::npos);
    EXPECT_EQ(left->ple_Source, st);
    EXPECT_NE(RebindObjectsToProject(st, mono, 0, 1, 1, nullptr), 0);
    EXPECT_EQ(left->ple_Source, mono);
    ASSERT_EQ(v->pi_UndoCount, 1);
    EXPECT_EQ(std::string(HeadOf<ProjektInfo>(&v->pi_UndoList)->pi_UndoName).rfind("Exchange Wave File\t", 0), 0u);
    EXPECT_EQ(right->ple_Source, st);
    EXPECT_EQ(right->ple_Sample, GetTrackAt(st, 1));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Trouble while Changing Objects");
}

// Detached objects keep a key; binding by key takes live objects and those of undo
// copies to the first track of the new project.
TEST_F(WaveExchangeTest, DetachedObjectsAreBoundAgainByKey) {
    ProjektInfo* a = NewRamProject("a.RAP", 2, 10000, 3);
    ProjektInfo* b = NewRamProject("b.RAP", 1, 10000, 4);
    ProjektInfo* v = Song();
    PlayListEntry* o = AddObject(GetTrackAt(v, 1), a, 1, 0, 1000, 0, "o");
    ASSERT_NE(CreateUndoProjekt(v, 0, 1, 0), nullptr);
    PlayListEntry* copied = ResolveObject(HeadOf<PlayListEntry>(&GetTrackAt(HeadOf<ProjektInfo>(&v->pi_UndoList), 1)->si_ObjectList));
    ASSERT_TRUE(copied);
    const int32_t key = DetachObjectsFromProject(a);
    ASSERT_GT(key, 0);
    EXPECT_EQ(GetMissingFiles().names[key - 1], GetProjektFileName(a));
    EXPECT_EQ(GetMissingFiles().indexes[key - 1], -1);
    for (PlayListEntry* e : {o, copied}) {
        EXPECT_EQ(e->ple_Source, nullptr);
        EXPECT_EQ(e->ple_LoadIndex, key);
    }
    EXPECT_FALSE(AnySampleLocked(a));
    EXPECT_EQ(DetachObjectsFromProject(a), 0);
    RebindMissingObjects(key, b, 0);
    for (PlayListEntry* e : {o, copied}) {
        EXPECT_EQ(e->ple_Source, b);
        EXPECT_EQ(e->ple_Sample, GetTrackAt(b, 0));
        EXPECT_EQ(e->ple_LoadIndex, 0);
    }
}

// A wave project whose data span three files moves with its .W01 and .W02 files; its
// objects play the moved file.
TEST_F(WaveExchangeTest, MovingAThreeFileWaveProjectMovesItsContinuationFiles) {
    ProjektInfo* a = SoxWave("a.wav", "-b 16 -c 1", "synth 1 sine 300");
    const std::string raw = Raw("a.wav");
    ProjektInfo* v = Song();
    ASSERT_TRUE(a && v);
    PlayListEntry* o = AddObject(GetTrackAt(v, 0), a, 0, 0, 44100, 0, "o");
    // The continuation parts: wave files of their own.
    for (const char* part : {"a.W01", "a.W02"})
        ASSERT_EQ(std::system(("sox -n -r 44100 -b 16 -c 1 -t wav " + Q(Local(part)) + " synth 0.01 sine 100").c_str()), 0);
    const std::string w01 = Bytes("a.W01"), w02 = Bytes("a.W02");
    SampleExtension* se = GetTrackAt(a, 0)->si_Extension;
    se->LargeWaveCount = 3;
    se->se_LargeWave[0].lw_End = LargeWaveSplitSize;
    MoveWaveProjectFiles(a, Win("moved.wav"));
    for (const char* gone : {"a.wav", "a.W01", "a.W02"}) EXPECT_FALSE(std::filesystem::exists(Local(gone))) << gone;
    EXPECT_TRUE(Bytes("moved.W01") == w01);
    EXPECT_TRUE(Bytes("moved.W02") == w02);
    ASSERT_NE(o->ple_Source, nullptr);
    EXPECT_EQ(std::string(GetProjektFileName(o->ple_Source)), Win("moved.wav"));
    EXPECT_TRUE(Data(o->ple_Sample, 0, 44100) == raw);
}

// When a track is still in use elsewhere the project is copied: the objects follow
// the copy, and stay with the old project when the copy fails.
TEST_F(WaveExchangeTest, MovingALockedProjectCopiesItAndTheObjectsFollow) {
    for (bool copyFails : {false, true}) {
        SCOPED_TRACE(copyFails);
        ProjektInfo* a = SoxWave("a.wav", "-b 16 -c 2", "synth 0.5 sine 300 sine 440");
        const std::string raw = Raw("a.wav");
        ProjektInfo* v = Song();
        ASSERT_TRUE(a && v);
        PlayListEntry* o = AddObject(GetTrackAt(v, 0), a, 0, 100, 1100, 50, "o");
        LockSample(GetTrackAt(a, 0));  // another user of the track
        if (copyFails) std::filesystem::create_directories(Local("copy.wav.~cp"));
        MoveWaveProjectFiles(a, Win("copy.wav"));
        ASSERT_NE(o->ple_Source, nullptr);
        EXPECT_EQ(o->ple_LoadIndex, 0);
        EXPECT_EQ(o->ple_Source == a, copyFails);
        EXPECT_EQ(o->ple_SourceStart, 50);
        EXPECT_TRUE(Data(o->ple_Sample, 0, 22050) == raw);
        EXPECT_TRUE(std::filesystem::exists(Local("a.wav")));
        UnLockSample(GetTrackAt(a, 0));
        CloseAll();
        std::filesystem::remove_all(Local("copy.wav.~cp"));
        std::filesystem::remove(Local("copy.wav"));
    }
}

// Objects bound again after a move keep the track (channel) they played.
TEST_F(WaveExchangeTest, MovedObjectsKeepTheirTrack) {
    ProjektInfo* a = NewRamProject("a.RAP", 2, 5000, 7);
    ProjektInfo* v = Song();
    ASSERT_TRUE(a && v);
    const std::string right = Data(GetTrackAt(a, 1), 0, 5000);
    PlayListEntry* l = AddObject(GetTrackAt(v, 0), a, 0, 0, 1000, 0, "l");
    PlayListEntry* r = AddObject(GetTrackAt(v, 1), a, 1, 0, 1000, 0, "r");
    LockSample(GetTrackAt(a, 0));  // held elsewhere: the project is copied
    MoveWaveProjectFiles(a, Win("b.RAP"));
    ASSERT_NE(r->ple_Source, nullptr);
    EXPECT_NE(r->ple_Source, a);
    EXPECT_EQ(l->ple_Sample, GetTrackAt(l->ple_Source, 0));
    EXPECT_EQ(r->ple_Sample, GetTrackAt(r->ple_Source, 1));
    EXPECT_TRUE(Data(r->ple_Sample, 0, 5000) == right);
    EXPECT_EQ(GetTrackAt(r->ple_Source, 0)->si_Users, 1);
    EXPECT_EQ(GetTrackAt(r->ple_Source, 1)->si_Users, 1);
    UnLockSample(GetTrackAt(a, 0));
}

TEST_F(WaveExchangeTest, CopyOntoItsOwnNameOnlySavesAndShortSpaceAsks) {
    ProjektInfo* a = SoxWave("a.wav", "-b 16 -c 1", "synth 0.2 sine 300");
    ASSERT_TRUE(a);
    a->pi_ChangeCount = 1;
    auto files = [this] {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path())) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::vector<std::string> before = files();
    int saves = 0;
    static int* counter;
    counter = &saves;
    GetCompleteSaveHooks().saveWaveProject = [](ProjektInfo*) { return ++*counter, 1; };
    EXPECT_EQ(CopyWaveProject(a, Win("a.HDP"), 1, 0, 1), a);
    EXPECT_EQ(CopyWaveProject(a, Win("a.wav"), 1, 0, 1), a);
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(files(), before);
    // Too little space: the question; Cancel gives none and writes nothing.
    GetCompleteSaveHooks().freeDiskBytes = [](const std::string&) { return int64_t(1000); };
    answers = {0};
    EXPECT_EQ(CopyWaveProject(a, Win("b.wav"), 1, 0, 1), nullptr);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].find("The free disk space in '"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(Local("b.wav")));
    // Unknown free space asks to continue.
    GetCompleteSaveHooks().freeDiskBytes = [](const std::string&) { return int64_t(-1); };
    answers = {1};
    ProjektInfo* b = CopyWaveProject(a, Win("b.wav"), 1, 0, 1);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(questions.back().find("can't be determined"), std::string::npos);
    EXPECT_TRUE(Bytes("b.wav").size() > 0);
}

// An existing file: one object or, on request, every object of the project follows it.
TEST_F(WaveExchangeTest, ExchangingTheWaveFileOfOneOrAllObjects) {
    ProjektInfo* a = SoxWave("a.wav", "-b 16 -c 1", "synth 1 sine 300");
    SoxWave("b.wav", "-b 16 -c 1", "synth 0.05 sine 500");  // 2205 frames: shorter
    ProjektInfo* v = Song();
    PlayListEntry* o1 = AddObject(GetTrackAt(v, 0), a, 0, 0, 1000, 0, "1");
    PlayListEntry* o2 = AddObject(GetTrackAt(v, 1), a, 0, 0, 1000, 3000, "2");
    // Only the current object (first choice), then the "change reference" question.
    answers = {1, 1};
    EXPECT_EQ(ExchangeObjectWaveFile(a, 0, Win("b.wav"), v, o1), 1);
    ASSERT_NE(o1->ple_Source, nullptr);
    EXPECT_EQ(std::string(GetProjektFileName(o1->ple_Source)), Win("b.wav"));
    EXPECT_EQ(o2->ple_Source, a);
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_NE(questions[0].find("for all objects pointing"), std::string::npos);
    EXPECT_NE(questions[1].find("Do you want to change the object reference"), std::string::npos);
    // o2 ends behind the new file: the warning; Cancel leaves it.
    questions.clear();
    answers = {0};
    EXPECT_EQ(ExchangeObjectWaveFile(a, 0, Win("b.wav"), v, nullptr), 0);
    EXPECT_EQ(o2->ple_Source, a);
    EXPECT_NE(questions[0].find("shorter than the old one"), std::string::npos);
    answers = {1};
    EXPECT_EQ(ExchangeObjectWaveFile(a, 0, Win("b.wav"), v, nullptr), 1);
    EXPECT_EQ(o2->ple_Source, o1->ple_Source);
    // The new file not existing without the dialog: nothing.
    EXPECT_EQ(ExchangeObjectWaveFile(o1->ple_Source, 0, Win("none.wav"), v, o1), 0);
}

// "All objects" (the requester's third choice) takes every object of the old file along.
TEST_F(WaveExchangeTest, AllObjectsFollowTheExchangedFile) {
    ProjektInfo* a = SoxWave("a.wav", "-b 16 -c 1", "synth 1 sine 300");
    SoxWave("c.wav", "-b 16 -c 1", "synth 1 sine 500");
    ProjektInfo* v = Song();
    PlayListEntry* o1 = AddObject(GetTrackAt(v, 0), a, 0, 0, 1000, 0, "1");
    PlayListEntry* o2 = AddObject(GetTrackAt(v, 1), a, 0, 0, 1000, 3000, "2");
    answers = {5, 1};
    EXPECT_EQ(ExchangeObjectWaveFile(a, 0, Win("c.wav"), v, o1), 1);
    ASSERT_FALSE(questions.empty());
    EXPECT_NE(questions[0].find("for all objects pointing"), std::string::npos);
    ASSERT_NE(o1->ple_Source, nullptr);
    EXPECT_EQ(std::string(GetProjektFileName(o1->ple_Source)), Win("c.wav"));
    EXPECT_EQ(o2->ple_Source, o1->ple_Source);
}

// A new file name: the dialog chooses a copy for the current object only, or a move
// that takes every object along.
TEST_F(WaveExchangeTest, ExchangingForANewFileCopiesOrMoves) {
    ProjektInfo* a = SoxWave("a.wav", "-b 16 -c 1", "synth 1 sine 300");
    const std::string raw = Raw("a.wav");
    ProjektInfo* v = Song();
    PlayListEntry* o1 = AddObject(GetTrackAt(v, 0), a, 0, 0, 1000, 0, "1");
    PlayListEntry* o2 = AddObject(GetTrackAt(v, 1), a, 0, 0, 1000, 3000, "2");
    EXPECT_EQ(ExchangeObjectWaveFile(a, 0, Win("b.wav"), v, o1), 0);  // no dialog: cancelled
    static int move;
    move = 0;
    GetWaveExchangeHooks().exchangeDialog = [](const std::string&, const std::string&, int offerAll, int* m, int* all) {
        EXPECT_EQ(offerAll, 1);
        *m = move, *all = 0;
        return 1;
    };
    EXPECT_EQ(ExchangeObjectWaveFile(a, 0, Win("b.wav"), v, o1), 1);
    ASSERT_NE(o1->ple_Source, nullptr);
    EXPECT_EQ(std::string(GetProjektFileName(o1->ple_Source)), Win("b.wav"));
    EXPECT_TRUE(Data(o1->ple_Sample, 0, 44100) == raw);
    EXPECT_EQ(o2->ple_Source, a);
    move = 1;
    EXPECT_EQ(ExchangeObjectWaveFile(a, 0, Win("c.wav"), v, o2), 1);
    ASSERT_NE(o2->ple_Source, nullptr);
    EXPECT_EQ(std::string(GetProjektFileName(o2->ple_Source)), Win("c.wav"));
    EXPECT_FALSE(std::filesystem::exists(Local("a.wav")));
    EXPECT_TRUE(Data(o2->ple_Sample, 0, 44100) == raw);
}

TEST_F(WaveExchangeTest, MonoStereoAndEightBitChecks) {
    ProjektInfo* m = NewRamProject("m.RAP", 1, 100, 1);
    ProjektInfo* s = NewRamProject("s.RAP", 1, 100, 2);
    GetTrackAt(s, 0)->si_Channels = 2;
    EXPECT_EQ(CheckMonoStereoMatch(m, m), 1);
    EXPECT_EQ(CheckMonoStereoMatch(m, s), 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Mono<->Stereo Conflict between Project and Clip!");
    EXPECT_EQ(CheckNot8BitProject(m), 1);
    GetTrackAt(m, 0)->si_Bits = 8;
    EXPECT_EQ(CheckNot8BitProject(m), 0);
    EXPECT_EQ(CheckNot8BitProject(nullptr), 0);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[1].find("only available with 16-bit-projects"), std::string::npos);
}

}  // namespace

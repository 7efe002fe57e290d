// The complete save: a project with wave files in two outside folders is saved into a
// new folder and loads from there alone; copy names, sub-folders, the questions.
#include <filesystem>

#include "edit/wave/CompleteSave.h"
#include "edit/wave/OneTrackViewIo.h"
#include "edit/wave/RemoveUnused.h"
#include "storage/AudioFileHooks.h"
#include "storage/ProjectTestSupport.h"
#include "storage/wave/SampleIo.h"

namespace {

using projtest::ProjectFileTest;

// Each test starts with fresh save hooks, a disk that reports plenty of room and a scripted
// question box. A test lowers Free() or fills the answers queue to reach the warnings, and reads
// back in questions what was asked.
class CompleteSaveTest : public ProjectFileTest {
protected:
    void SetUp() override {
        ProjectFileTest::SetUp();
        // The hooks are global, so they are set back to their defaults before the one entry the
        // tests need is filled in. Assigning the defaults afterwards would drop that entry again.
        GetAudioFileHooks() = AudioFileHooks();
        GetAudioFileHooks().saveProjektFile = [](ProjektInfo* pi, const char* path) { return SaveProjectFileAt(pi, path); };
        GetCompleteSaveHooks() = CompleteSaveHooks();
        GetCompleteSaveHooks().freeDiskBytes = [](const std::string&) { return Free(); };
        // 2 to the power 40 bytes is far more than these small projects need, so the disk space
        // question stays away unless a test lowers the value.
        Free() = int64_t(1) << 40;
        AppHooks& h = GetAppHooks();
        // Stands in for the two-choice dialog. It takes answers from the front of the queue, so
        // they are given in the order of the questions. An empty queue answers 1, and the option
        // is set to 1 whenever the caller passes a place for it.
        h.runTwoChoice = [this](const std::string& text, const std::string&, const std::string&, uint32_t, int* option) {
            questions.push_back(text);
            if (option) *option = 1;
            const int r = answers.empty() ? 1 : answers.front();
            if (!answers.empty()) answers.pop_front();
            return r;
        };
    }
    void TearDown() override {
        // The lambdas are removed before the base class tears down, because the question and disk
        // hooks belong to this fixture and should not outlive its set-up.
        GetAudioFileHooks() = AudioFileHooks();
        GetCompleteSaveHooks() = CompleteSaveHooks();
        ProjectFileTest::TearDown();
    }
    // A function-local static lets the disk hook read the value without capturing the fixture. It
    // keeps its value from one test to the next, which is why SetUp assigns it each time.
    static int64_t& Free() {
        static int64_t f;
        return f;
    }
    static std::string Q(const std::string& s) { return "'" + s + "'"; }
    // Writes a test wave through sox and creates its folder first. The format goes before the
    // output name and the effect after it, as sox expects. A failed assertion here ends this
    // helper, not the calling test.
    void Sox(const std::string& format, const std::string& rel, const std::string& effect) {
        std::filesystem::create_directories(std::filesystem::path(Local(rel)).parent_path());
        ASSERT_EQ(std::system(("sox -n -r 44100 " + format + " " + Q(Local(rel)) + " " + effect + " >/dev/null 2>&1").c_str()), 0);
    }
    // The sample bytes as sox reads them, used as the reference for the engine's own data. The -D
    // switch turns dithering off, so the bytes are the stored samples and can be compared exactly.
    std::string Raw(const std::string& rel) {
        return qortest::Shell("sox -D " + Q(Local(rel)) + " -t raw - 2>/dev/null");
    }
    // Reads the whole sample into a buffer of exactly SampleDataBytes. For an interleaved
    // two-channel file that covers both channels, so the result compares directly with Raw.
    static std::string Data(SampleInfo* si) {
        std::string out(static_cast<size_t>(SampleDataBytes(si)), '\0');
        EXPECT_EQ(ReadSampleBytes(si, 0, out.data(), static_cast<int64_t>(out.size())), 1);
        return out;
    }
    // Creates an empty two-track virtual project named song.VIP below the test folder. The
    // sub-folder is appended as it stands, so it is either empty or ends in a backslash. The local
    // string f has to live until CreateProjekt returns, since the request holds only a pointer to
    // it.
    ProjektInfo* VipIn(const char* sub) {
        ProjektRequest r{};
        const std::string f = folder + sub;
        r.pr_Sample.sr_Length = 100000;
        r.pr_Sample.sr_Bits = 16;
        r.pr_Sample.sr_Tracks = 2;
        r.pr_Sample.sr_Kind = 2;
        r.pr_Sample.sr_Flags = SF_RAM;
        r.pr_Sample.sr_Name = "song.VIP";
        r.pr_Sample.sr_Folder = f.c_str();
        r.pr_SampleRate = 44100;
        r.pr_VisibleTracks = 2;
        return CreateProjekt(&r);
    }
};

TEST_F(CompleteSaveTest, SavedFolderHoldsEverythingTheProjectNeeds) {
    // Two wave files of the same name in two outside folders.
    Sox("-b 16 -c 1", "A/take.wav", "synth 0.5 sine 300");
    Sox("-b 16 -c 2", "B/take.wav", "synth 0.4 sine 500 sine 700");
    // The two files differ in channels, length and pitch, so a save that mixed up the two copies
    // would fail the data comparison at the end.
    const std::string rawA = Raw("A/take.wav"), rawB = Raw("B/take.wav");
    ProjektInfo* a = OpenAudioFileAsProjekt(Win("A\\take.wav"));
    ProjektInfo* b = OpenAudioFileAsProjekt(Win("B\\take.wav"));
    ASSERT_TRUE(a && b);
    std::filesystem::create_directories(Local("proj"));
    ProjektInfo* v = VipIn("proj\\");
    ASSERT_NE(v, nullptr);
    // The last number is the source start. This object plays 10000 frames from frame 500 of a
    // 22050-frame file, and the next one 8000 frames from frame 100 of 17640. These offsets must
    // survive the save, since whole files are copied.
    AddObject(GetTrackAt(v, 0), a, 0, 1000, 11000, 500, "a");
    AddObject(GetTrackAt(v, 1), b, 0, 0, 8000, 100, "b");
    ASSERT_EQ(SaveCompleteProjekt(v, Win("T"), 0, 1, 1, 0, 1), 1);
    EXPECT_TRUE(questions.empty());
    // The save moves the open project itself: its folder is now the target, not the folder it was
    // created in.
    EXPECT_STREQ(v->pi_Folder, Win("T\\").c_str());
    EXPECT_TRUE(std::filesystem::exists(Local("T/song.VIP")));
    EXPECT_TRUE(std::filesystem::exists(Local("T/take.wav")));
    // Both sources are called take.wav, so the second copy gets a number. Without it one copy
    // would overwrite the other and both objects would play the same audio.
    EXPECT_TRUE(std::filesystem::exists(Local("T/take01.wav")));
    // The originals go; the saved project loads from the new folder alone.
    CloseAll();
    // With the old folders gone, a path in the saved project that still pointed there would turn
    // up in the list of missing files or as an object without a source.
    std::filesystem::remove_all(Local("A"));
    std::filesystem::remove_all(Local("B"));
    std::filesystem::remove_all(Local("proj"));
    ProjektInfo* back = LoadProjektFile(Win("T\\song.VIP"), 0, 0, 1, LF_LOADING | LF_NOUNDO);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(GetMissingFiles().names.empty());
    PlayListEntry* oa = HeadOf<PlayListEntry>(&GetTrackAt(back, 0)->si_ObjectList);
    PlayListEntry* ob = HeadOf<PlayListEntry>(&GetTrackAt(back, 1)->si_ObjectList);
    ASSERT_TRUE(oa && ob && oa->ple_Source && ob->ple_Source);
    EXPECT_STREQ(oa->ple_Source->pi_Folder, Win("T\\").c_str());
    EXPECT_STREQ(ob->ple_Source->pi_Folder, Win("T\\").c_str());
    EXPECT_EQ(oa->ple_SourceStart, 500);
    EXPECT_EQ(ob->ple_SourceStart, 100);
    EXPECT_TRUE(Data(oa->ple_Sample) == rawA);
    EXPECT_TRUE(Data(ob->ple_Sample) == rawB);
}

TEST_F(CompleteSaveTest, UsedOnlyCopyKeepsWhatObjectsPlay) {
    Sox("-b 16 -c 1", "A/long.wav", "synth 1.0 sine 300");
    const std::string raw = Raw("A/long.wav");
    ProjektInfo* a = OpenAudioFileAsProjekt(Win("A\\long.wav"));
    ProjektInfo* v = VipIn("");
    ASSERT_TRUE(a && v);
    // The first object plays source frames 30000 to 31000 and the second 2000 to 4000. Together
    // they use 3000 of the 44100 frames, and the track order is the reverse of the source order.
    AddObject(GetTrackAt(v, 0), a, 0, 0, 1000, 30000, "x");
    AddObject(GetTrackAt(v, 1), a, 0, 5000, 7000, 2000, "y");
    // Sizes: the 16-bit data, its peak data (1/128), the file's headers; what
    // objects do not play (no margin here) is what removing unused samples saves.
    GetRemoveUnusedHooks().marginSamples = [] { return 0; };
    int64_t savings = 0;
    const int64_t full = GetProjectDiskSize(v, 0, nullptr), used = GetProjectDiskSize(v, 1, &savings);
    // The margin of 0 is meant for the two size queries only. This fixture's own SetUp and
    // TearDown do not reset these hooks, so the test does it here.
    GetRemoveUnusedHooks() = RemoveUnusedHooks();
    // In numbers: 51200 + 88200 + 689 + 9916 + 40 = 150045. The peak share is an integer division,
    // so 88200 / 128 gives 689.
    EXPECT_EQ(full, 51200 + 44100 * 2 + 44100 * 2 / 128 + 9916 + 40);
    // 41100 unused frames of two bytes are 82200 bytes. The peak data is not part of the savings,
    // which leaves a used size of 67845.
    EXPECT_EQ(savings, (44100 - 3000) * 2);
    EXPECT_EQ(used, full - savings);
    ASSERT_EQ(SaveCompleteProjekt(v, Win("T"), 1, 1, 1, 0, 1), 1);
    PlayListEntry* x = HeadOf<PlayListEntry>(&GetTrackAt(v, 0)->si_ObjectList);
    PlayListEntry* y = HeadOf<PlayListEntry>(&GetTrackAt(v, 1)->si_ObjectList);
    // Both objects must end up on one shared shortened copy, not on one copy each.
    ASSERT_EQ(x->ple_Source, y->ple_Source);
    EXPECT_EQ(x->ple_Source->pi_Length, 3000);
    // Offsets are in bytes, two per frame. Source frame 2000 is byte 4000 and frame 30000 is byte
    // 60000, so the copy joins the two used parts in the order of the source.
    const std::string copy = Data(x->ple_Sample);
    EXPECT_TRUE(copy.substr(0, 4000) == raw.substr(4000, 4000));    // y's part first
    EXPECT_TRUE(copy.substr(4000, 2000) == raw.substr(60000, 2000));  // then x's
    EXPECT_EQ(y->ple_SourceStart, 0);
    // The 2000 frames of the other part come first in the copy, so this object's source start
    // moves from 30000 to 2000. Its place on the time line stays at 0.
    EXPECT_EQ(x->ple_SourceStart, 2000);
    EXPECT_EQ(x->ple_StartZeit, 0);
}

// Bytes on disk: the data, 148 per marker and 64 per range, the headers; a virtual
// project 51200 more than its wave projects.
TEST_F(CompleteSaveTest, DiskSizeOfWaveAndVirtualProjects) {
    ProjektInfo* ram = NewRamProject("r.RAP", 2, 1000, 1);
    ASSERT_TRUE(ram);
    // Two tracks of 1000 frames at two bytes make 4000 bytes, plus 9916 for the headers. A RAM
    // project counts neither the peak data nor the 40 bytes that an opened wave file adds below.
    EXPECT_EQ(GetProjectDiskSize(ram, 0, nullptr), 2 * 2 * 1000 + 9916);
    AddMarker(ram, 0, 10, "m1", 0);
    AddMarker(ram, 0, 20, "m2", 0);
    AddRange(ram, 0, 100, "r", 0);
    const int64_t ramSize = 2 * 2 * 1000 + 2 * 148 + 64 + 9916;
    EXPECT_EQ(GetProjectDiskSize(ram, 0, nullptr), ramSize);
    Sox("-b 16 -c 2", "st.wav", "synth 0.5 sine 300 sine 500");
    ProjektInfo* st = OpenAudioFileAsProjekt(Win("st.wav"));
    ASSERT_TRUE(st);
    const int64_t data = 22050 * 2 * 2, stSize = data + data / 128 + 9916 + 40;
    EXPECT_EQ(GetProjectDiskSize(st, 0, nullptr), stSize);
    ProjektInfo* v = VipIn("");
    ASSERT_TRUE(v);
    // A virtual project without objects already counts its fixed share.
    EXPECT_EQ(GetProjectDiskSize(v, 0, nullptr), 51200);
    AddObject(GetTrackAt(v, 0), ram, 0, 0, 100, 0, "a");
    AddObject(GetTrackAt(v, 1), st, 0, 0, 100, 0, "b");
    // The objects play only 100 frames each, but with 0 as the second argument the sources count
    // in full: 51200 + 14276 + 98845 = 164321.
    EXPECT_EQ(GetProjectDiskSize(v, 0, nullptr), 51200 + ramSize + stSize);
}

TEST_F(CompleteSaveTest, FailedCopyLeavesTheStoredFileAndTheObjects) {
    Sox("-b 16 -c 1", "A/x.wav", "synth 0.1 sine 300");
    ProjektInfo* a = OpenAudioFileAsProjekt(Win("A\\x.wav"));
    ProjektInfo* v = VipIn("proj\\");
    ASSERT_TRUE(a && v);
    PlayListEntry* o = AddObject(GetTrackAt(v, 0), a, 0, 0, 1000, 0, "x");
    std::filesystem::create_directories(Local("T"));
    // An older file already has the name the copy would take. Its content shows afterwards whether
    // the failed copy touched it.
    projtest::WriteFile(Local("T/x.wav"), "OLD");
    std::filesystem::create_directories(Local("T/x.wav.~cp"));  // the copy cannot be made
    EXPECT_EQ(SaveCompleteProjekt(v, Win("T"), 0, 0, 1, 0, 1), 0);
    bool reported = false;
    for (const std::string& m : messages) reported |= m.find("Can't copy the file") != std::string::npos;
    EXPECT_TRUE(reported);
    EXPECT_EQ(qortest::ReadWholeFile(Local("T/x.wav")), "OLD");
    // The object still plays from the original, so the open project stays usable after the
    // failure. The project file is not written either.
    EXPECT_EQ(o->ple_Source, a);
    EXPECT_FALSE(std::filesystem::exists(Local("T/song.VIP")));
}

TEST_F(CompleteSaveTest, UniqueCopyNames) {
    const char* names[] = {"Drums07.HDP", "Drums.HDP", "Drums08.HDP", "Bass.HDP"};
    ProjektInfo* v = VipIn("");
    for (int i = 0; i < 4; ++i) {
        ProjektInfo* w = NewRamProject(names[i], 1, 100, i);
        AddObject(GetTrackAt(v, 0), w, 0, i * 100, i * 100 + 50, 0, "o");
    }
    // With test 0 a taken name is replaced by the next free number; with test 1 the path stays as
    // it is and only the result tells. The result is 1 for a free name and 0 for a taken one.
    struct Case {
        const char* in;
        int test;
        int result;
        const char* out;
    } cases[] = {
        {"Drums07.HDP", 0, 0, "Drums09.HDP"},  // 08 is taken as well
        {"Drums.HDP", 0, 0, "Drums01.HDP"},
        {"Drums.HDP", 1, 0, "Drums.HDP"},
        {"Keys.HDP", 0, 1, "Keys.HDP"},
    };
    for (const Case& c : cases) {
        std::string path = "C:\\T\\" + std::string(c.in);
        EXPECT_EQ(UniqueCopyName(v, nullptr, &path, c.test), c.result) << c.in;
        EXPECT_EQ(path, "C:\\T\\" + std::string(c.out)) << c.in;
    }
    // The project itself does not take its own name.
    std::string own = "C:\\T\\Bass.HDP";
    EXPECT_EQ(UniqueCopyName(v, GetTrackAt(v, 0)->si_Objects ? HeadOf<PlayListEntry>(&GetTrackAt(v, 0)->si_ObjectList)
                                                                    ->ple_Source
                                                              : nullptr,
                             &own, 1),
              0);
}

TEST_F(CompleteSaveTest, SubFoldersOfTheProjectFolder) {
    ProjektInfo* v = VipIn("");
    ProjektInfo* w = NewRamProject("w.RAP", 1, 100, 0);
    std::string out;
    // With flag 0x100 the Audio folder is folded into the target itself, while FreezeData keeps
    // its own folder even then. The last row also leaves the global Flags6 at 0.
    for (auto [sub, flags, expect] : std::initializer_list<std::tuple<const char*, uint32_t, const char*>>{
             {"Audio\\", 0u, "T\\Audio\\"},
             {"Audio\\", 0x100u, "T\\"},
             {"FreezeData\\", 0x100u, "T\\FreezeData\\"},
             {"", 0u, "T\\"}}) {
        GetEngineSettings().Flags6 = flags;
        std::snprintf(w->pi_Folder, sizeof w->pi_Folder, "%s%s", folder.c_str(), sub);
        MapCompleteSaveFolder(v, w, Win("T"), &out);
        EXPECT_EQ(out, Win(expect)) << sub << " " << flags;
    }
    // Mapping a folder also creates it: no file was saved in this test, yet the directory exists.
    EXPECT_TRUE(std::filesystem::is_directory(Local("T/Audio")));
}

TEST_F(CompleteSaveTest, QuestionsBeforeOverwritingAndOnShortDiskSpace) {
    ProjektInfo* v = VipIn("proj\\");
    std::filesystem::create_directories(Local("T"));
    std::filesystem::create_directories(Local("src"));
    std::vector<std::string> expect;
    // Three existing files are listed in full. With five the list stops after three paths and ends
    // with dots.
    for (int n : {3, 5}) {
        SCOPED_TRACE(n);
        // This closes the projects of the previous pass, the virtual one included, so v has to be
        // created again.
        CloseAll();
        questions.clear();
        v = VipIn("proj\\");
        for (int i = 0; i < n; ++i) {
            char base[32];
            // The pass number is part of the name, so files left in T by the first pass do not add
            // to the second one's list.
            std::snprintf(base, sizeof base, "w%d%d", n, i);
            const std::string name = std::string(base) + ".wav";
            Sox("-b 16 -c 1", "src/" + name, "synth 0.01 sine 300");
            // The file that is in the way is the .HDP that goes with the wave; no .wav of that
            // name exists in the target.
            projtest::WriteFile(Local("T/" + std::string(base) + ".HDP"), "x");
            ProjektInfo* w = OpenAudioFileAsProjekt(Win("src\\" + name));
            ASSERT_NE(w, nullptr);
            AddObject(GetTrackAt(v, 0), w, 0, i * 1000, i * 1000 + 100, 0, "o");
        }
        answers = {0};  // Cancel
        EXPECT_EQ(SaveCompleteProjekt(v, Win("T"), 0, 1, 1, 0, 1), 0);
        ASSERT_EQ(questions.size(), 1u);
        const std::string& q = questions[0];
        // A find from the back that may start only at 0 succeeds just when the text begins with
        // this line.
        EXPECT_EQ(q.rfind("Following files already exists:\n", 0), 0u);
        int paths = 0;
        for (size_t at = q.find(".HDP\n"); at != std::string::npos; at = q.find(".HDP\n", at + 1)) ++paths;
        EXPECT_EQ(paths, 3);
        EXPECT_EQ(q.find("...\n") != std::string::npos, n > 3);
    }
    // Disk space: exactly the need plus 1000 bytes asks nothing; one byte less asks.
    CloseAll();
    v = VipIn("proj\\");
    questions.clear();
    // The project is empty, so the need is only the fixed share of a virtual project.
    const int64_t need = GetProjectDiskSize(v, 0, nullptr);
    Free() = need + 1000;
    EXPECT_EQ(SaveCompleteProjekt(v, Win("T2"), 0, 0, 0, 0, 1), 1);
    EXPECT_TRUE(questions.empty());
    Free() = need + 999;
    answers = {1};  // Other Directory
    // The result -1 is distinct from 0 for a cancelled or failed save, so the caller can tell that
    // another folder is wanted.
    EXPECT_EQ(SaveCompleteProjekt(v, Win("T2"), 0, 0, 0, 0, 1), -1);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].find("Warning!"), std::string::npos);
}

}  // namespace

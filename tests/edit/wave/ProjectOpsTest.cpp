// Renaming a wave project's files (all or none) and mixing two tracks into one
// (an abort leaves both tracks).
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "edit/destructive/ChannelConvert.h"
#include "edit/wave/ProjectRename.h"
#include "engine/files/Paths.h"
#include "engine/memory/Pools.h"
#include "engine/base/Progress.h"
#include "storage/AudioFileFixture.h"

namespace qortest {
namespace {

// Drives project renaming and the mix to mono on projects built in the test folder, with the
// dialogs replaced by hooks. A test sets chosen and answer before the call; the hooks hand these
// to the code as the user's input and record the file filter and the dialog text for checking
// afterwards. The hooks reach the running test through the static pointer in Self, which SetUp
// must set first. Make fills tracks with known ramps, so moved or mixed audio can be checked by
// value.
class ProjectOpsTest : public AudioFileTest {
protected:
    void SetUp() override {
        AudioFileTest::SetUp();
        Self() = this;
        // Starts from the hooks already installed and replaces one, so those the base SetUp put in
        // place stay.
        AppHooks h = GetAppHooks();
        h.runTwoChoice = [](const std::string& t, const std::string&, const std::string&, uint32_t, int*) {
            Self()->messages.push_back(t);
            return Self()->answer;
        };
        InstallAppHooks(h);
        GetAudioFileHooks().askFileName = [](const char*, const char* filter, int, std::string* path) {
            // Recorded before the cancel check, so lastFilter is updated even when no name is
            // chosen. An empty chosen stands for a cancelled dialog.
            Self()->lastFilter = filter;
            if (Self()->chosen.empty()) return 0;
            *path = Self()->chosen;
            return 1;
        };
    }
    static ProjectOpsTest*& Self() {
        // Returned by reference so that SetUp can assign it. Googletest builds a new fixture
        // object for each test, so the pointer has to be set again every time.
        static ProjectOpsTest* self = nullptr;
        return self;
    }
    ProjektInfo* NewVirtual(const char* name, int tracks) {
        // The request is given only a pointer to this text, so the string is held in folder and
        // not in a temporary.
        folder = plat::os::ToWindowsPath(dir.Path());
        ProjektRequest r = qortest::VirtualProjectRequest(name, tracks, 44100, 44100, folder.c_str());
        r.pr_VisibleTracks = tracks;
        return CreateProjekt(&r);
    }
    static void AddObject(ProjektInfo* v, int track, ProjektInfo* src) {
        PlayListEntry* o = CreatePlayListEntry("test", 1, PLE_OBJECT);
        o->ple_Source = src;
        o->ple_Sample = Track(src, 0);
        // The object is filled in by hand, so its hold on the sample has to be taken by hand as
        // well.
        LockSample(o->ple_Sample);
        o->ple_EndZeit = 100;
        SampleInfo* t = Track(v, track);
        // The count is passed along with the list so that si_Objects stays in step with the
        // objects linked.
        AddTail(&t->si_ObjectList, &o->node, &t->si_Objects);
    }
    int answer = 1;
    std::string chosen, lastFilter;
    void TearDown() override {
        // The abort test clears this global; it is set again before the base class cleans up, so
        // that no later work sees a pending abort.
        KeepRunning = 1;
        AudioFileTest::TearDown();
        setenv("TMPDIR", "/tmp", 1);
    }
    ProjektInfo* Make(const char* name, int tracks, uint32_t flags) {
        ProjektInfo* p = NewProject(name, tracks, 1000, 16, flags | SF_RIFF);
        EXPECT_NE(p, nullptr);
        for (int t = 0; t < tracks; ++t) {
            std::string b(2000, '\0');
            for (int k = 0; k < 1000; ++k) {
                // Track 0 rises by 5 per sample and track 1 falls by 3. At k = 999 that is 4995
                // and -2997, well inside 16 bits, and the two tracks can never be mistaken for
                // each other except at sample 0.
                const int16_t v = static_cast<int16_t>((t ? -3 : 5) * k);
                std::memcpy(&b[k * 2], &v, 2);
            }
            Fill(Track(p, t), b);
        }
        return p;
    }
    static std::string FileOf(SampleInfo* si) { return si->si_Extension->se_FileName; }
};

TEST_F(ProjectOpsTest, RenameMovesEveryFileOrNone) {
    ProjektInfo* p = Make("take.wav", 2, SF_FILE);
    // Names and content are copied as strings now, because the project's own fields change with
    // the rename.
    const std::string a = FileOf(Track(p, 0)), b = FileOf(Track(p, 1));
    const std::string peakA = FileOf(Track(p, 0)->si_PeakSample);
    const std::string content = Content(Track(p, 1));
    const std::string oldName = p->pi_Name;
    ASSERT_TRUE(plat::os::FileExistsWin(a) && plat::os::FileExistsWin(b) && plat::os::FileExistsWin(peakA));
    WriteBytes(plat::os::ToLocalPath(Win("take.ASC")), "asc");
    // A taken target for the second track, and the user cancels: nothing moves.
    std::string taken;
    // Only the second track's target is taken. A rename that tested each file just before moving
    // it would already have moved the first track when it met this one, which is what the checks
    // below rule out.
    BuildTrackAltName(Win("other.HDP"), 1, &taken, Track(p, 1)->si_Flags, 0);
    WriteBytes(plat::os::ToLocalPath(taken), "x");
    answer = 2;
    EXPECT_EQ(RenameProjektFiles(p, Win("other.HDP")), 0);
    EXPECT_TRUE(SawMessage("Reason:File exist"));
    for (const std::string& f : {a, b, peakA}) EXPECT_TRUE(plat::os::FileExistsWin(f)) << f;
    EXPECT_EQ(FileOf(Track(p, 0)), a);
    EXPECT_EQ(std::string(p->pi_Name), oldName);
    // After a cancel the file that was in the way must be untouched too.
    EXPECT_EQ(ReadBytes(plat::os::ToLocalPath(taken)), "x");
    // "Overwrite": the taken file goes and every file moves.
    answer = 1;
    ASSERT_EQ(RenameProjektFiles(p, Win("other.HDP")), 1);
    for (const std::string& f : {a, b, peakA}) EXPECT_FALSE(plat::os::FileExistsWin(f)) << f;
    EXPECT_EQ(FileOf(Track(p, 1)), taken);
    EXPECT_TRUE(plat::os::FileExistsWin(FileOf(Track(p, 0)->si_PeakSample)));
    EXPECT_NE(FileOf(Track(p, 0)->si_PeakSample).find("other"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(Local("other.ASC")));
    EXPECT_EQ(std::string(p->pi_Name), "other.HDP");
    // Read through the project after the move, so this shows that the track still reaches its data
    // under the new name.
    EXPECT_EQ(Content(Track(p, 1)), content);
}

TEST_F(ProjectOpsTest, RenameCommandByProjectKind) {
    // A wave project shown as ".wav" gets a ".HDP" project file name.
    ProjektInfo* p = Make("song.wav", 1, SF_FILE);
    ASSERT_STREQ(p->pi_Extension, ".wav");
    chosen = Win("tune.wav");
    ASSERT_EQ(RenameProjekt(p), 1);
    EXPECT_STREQ(p->pi_Name, "tune.HDP");
    // The local file system may tell letter cases apart, so either spelling of the extension is
    // accepted.
    EXPECT_TRUE(std::filesystem::exists(Local("tune.wav")) || std::filesystem::exists(Local("tune.WAV")));
    // A result of 0 means the filter starts with these words; finding them further on would fail.
    EXPECT_EQ(lastFilter.find("Wave files"), 0u);
    // The same name in other letter cases: the files take that spelling, and the
    // caption's name is the file's.
    chosen = Win("Tune.wav");
    ASSERT_EQ(RenameProjekt(p), 1);
    EXPECT_STREQ(p->pi_Name, "Tune.HDP");
    EXPECT_EQ(FileOf(Track(p, 0)), Win("Tune.WAV"));
    EXPECT_STREQ(GetProjektTitle(p), "Tune.WAV");
    std::vector<std::string> names;
    // Listing the whole folder also catches a file left under the former spelling, which would
    // appear as an extra entry. The names are sorted because directory_iterator gives no fixed
    // order.
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Tune.H2", "Tune.WAV"}));
    // Cancel: 1, nothing changes.
    chosen.clear();
    EXPECT_EQ(RenameProjekt(p), 1);
    EXPECT_STREQ(p->pi_Name, "Tune.HDP");

    // A virtual project: its .mcp file, the wave projects recorded for it (named
    // after it) and its own file; other wave projects it uses keep their names.
    ProjektInfo* take = Make("MixTake1.wav", 1, SF_FILE);
    ProjektInfo* other = Make("drums.wav", 1, SF_FILE);
    ProjektInfo* v = NewVirtual("Mix.VIP", 2);
    // Both waves are used by v in the same way, so only their names can decide which one is
    // renamed with it.
    AddObject(v, 0, take);
    AddObject(v, 1, other);
    WriteBytes(Local("Mix.VIP"), "vip");
    WriteBytes(Local("Mix.mcp"), "mcp");
    v->pi_Changed = 0;  // saved: its recordings follow the new name
    chosen = Win("Final.VIP");
    ASSERT_EQ(RenameProjekt(v), 1);
    EXPECT_STREQ(v->pi_Name, "Final.VIP");
    EXPECT_EQ(lastFilter.find("Virtual Projects"), 0u);
    EXPECT_EQ(ReadBytes(Local("Final.VIP")), "vip");
    EXPECT_EQ(ReadBytes(Local("Final.mcp")), "mcp");
    EXPECT_FALSE(std::filesystem::exists(Local("Mix.VIP")));
    // The part after the old project name is kept: Mix + Take1 becomes Final + Take1. The name
    // drums does not begin with Mix and stays.
    EXPECT_STREQ(take->pi_Name, "FinalTake1.HDP");
    EXPECT_NE(FileOf(Track(take, 0)).find("FinalTake1"), std::string::npos);
    EXPECT_TRUE(plat::os::FileExistsWin(FileOf(Track(take, 0))));
    EXPECT_STREQ(other->pi_Name, "drums.HDP");
    EXPECT_EQ(v->pi_Changed, 1);

    // A view of one wave project only takes the new name.
    ProjektInfo* view = NewVirtual("View.VIP", 1);
    // The flag is set by hand with no wave behind the view; it is enough to select the path that
    // renames the project alone.
    view->pi_Flags |= PF_ONEWAVEVIEW;
    view->pi_Changed = 0;
    const int32_t before = view->pi_ChangeCount;
    chosen = Win("Seen.VIP");
    ASSERT_EQ(RenameProjekt(view), 1);
    EXPECT_STREQ(view->pi_Name, "Seen.VIP");
    EXPECT_EQ(lastFilter.find("Wave files"), 0u);  // the view's own sample flags say RAM
    EXPECT_EQ(view->pi_ChangeCount, before + 1);
    EXPECT_EQ(view->pi_Changed, 1);
    // The view was never saved, and the rename must not create a file for it.
    EXPECT_FALSE(std::filesystem::exists(Local("Seen.VIP")));
    EXPECT_EQ(RenameProjekt(nullptr), 0);
}

TEST_F(ProjectOpsTest, RenameTargetsNameTheAsymmetricPeakFile) {
    ProjektInfo* p = Make("peaks.wav", 1, SF_FILE);
    SampleInfo* t = Track(p, 0);
    ASSERT_TRUE(t->si_TrackFlags2 & TF2_ASYMMETRIC);
    const std::string peak = FileOf(t->si_PeakSample);
    EXPECT_EQ(peak.substr(peak.size() - 3), ".H2");
    // The target test and the rename agree on the peak file's name.
    WriteBytes(Local("moved.H2"), "x");
    std::string n, target;
    // With 0 as the sixth argument a taken target gives 0, and target names the file in the way.
    // With 1 the same call deletes that file and returns 1, which clears the path for the rename
    // below.
    EXPECT_EQ(TestVipTrackTargets(p, t, folder, "moved.HDP", 0, 0, &n, &target), 0);
    EXPECT_EQ(target, Win("moved.H2"));
    EXPECT_EQ(TestVipTrackTargets(p, t, folder, "moved.HDP", 0, 1, &n, &target), 1);
    EXPECT_FALSE(std::filesystem::exists(Local("moved.H2")));
    ASSERT_EQ(RenameProjektInFolder(p, "moved.HDP"), 1);
    EXPECT_EQ(FileOf(t->si_PeakSample), Win("moved.H2"));
    EXPECT_TRUE(std::filesystem::exists(Local("moved.H2")));
    EXPECT_STREQ(p->pi_Name, "moved.HDP");
}

TEST_F(ProjectOpsTest, UniqueNameSkipsOpenProjects) {
    Make("Take1.HDP", 1, SF_RAM);
    std::string out;
    UniqueProjektName(Win("Take.HDP"), &out, 0);
    // Take1 belongs to the project opened above, so the search goes on to 2.
    EXPECT_EQ(out, "Take2.HDP");
    UniqueProjektName(Win("abcdefghijklmnopqrstuvwxy.HDP"), &out, 0);
    // The 25 letters a to y are cut to the first 20, a to t, before the number is added.
    EXPECT_EQ(out, "abcdefghijklmnopqrst1.HDP");
}

TEST_F(ProjectOpsTest, StereoToOneMonoAveragesAndAbortKeepsBoth) {
    for (uint32_t kind : {SF_RAM, SF_FILE}) {
        SCOPED_TRACE(kind);
        ProjektInfo* p = Make(kind == SF_RAM ? "ram.wav" : "hd.wav", 2, kind);
        const std::string left = Content(Track(p, 0)), right = Content(Track(p, 1));
        // Cleared before the call, so the mix finds the abort already pending.
        KeepRunning = 0;
        EXPECT_EQ(ConvertToOneMono(p), 0);
        KeepRunning = 1;
        // An ASSERT, because the second track is read right after and would be missing if the
        // project had become mono.
        ASSERT_EQ(p->pi_Mode, 2);
        EXPECT_EQ(Content(Track(p, 0)), left);
        EXPECT_EQ(Content(Track(p, 1)), right);
        // Fetched before the mix, since afterwards there is no second track to ask for its file.
        const std::string secondFile = kind == SF_FILE ? FileOf(Track(p, 1)) : "";
        ASSERT_EQ(ConvertToOneMono(p), 1);
        EXPECT_EQ(p->pi_Mode, 1);
        EXPECT_EQ(Track(p, 1), nullptr);
        const std::string mono = Content(Track(p, 0));
        for (int k = 0; k < 1000; ++k) {
            int16_t v;
            std::memcpy(&v, &mono[k * 2], 2);
            // The ramps add up to 2k, so the mean is exactly k: sample 10 mixes 50 and -30 to 10.
            // The sum is always even, so the shift loses nothing.
            ASSERT_EQ(v, (5 * k + -3 * k) >> 1) << k;
        }
        if (kind == SF_FILE) {
            EXPECT_FALSE(plat::os::FileExistsWin(secondFile));
        }
        DeleteProjekt(p);
    }
}

TEST_F(ProjectOpsTest, OneTrackProjectIsNotMixed) {
    ProjektInfo* p = Make("one.wav", 1, SF_RAM);
    // Calls the mixing step directly; with one track it returns 0 and leaves the mode at 1.
    EXPECT_EQ(StereoToOneMono(p), 0);
    EXPECT_EQ(p->pi_Mode, 1);
}

}  // namespace
}  // namespace qortest

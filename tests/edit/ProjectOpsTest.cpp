// Renaming a wave project's files (all or none) and mixing two tracks into one
// (an abort leaves both tracks).
#include <cstring>

#include "edit/ChannelConvert.h"
#include "edit/ProjectRename.h"
#include "engine/Paths.h"
#include "engine/Progress.h"
#include "storage/AudioFileFixture.h"

namespace qortest {
namespace {

// Exercises renaming, name finding and mixing on projects whose tracks hold known ramps. Make
// builds the project, and a test then compares files, names and track contents before and after
// the operation. KeepRunning and TMPDIR are process-wide, so TearDown puts both back, or an
// aborted state or a test's own temp folder would carry over into the next test.
class ProjectOpsTest : public AudioFileTest {
protected:
    void TearDown() override {
        KeepRunning = 1;
        AudioFileTest::TearDown();
        setenv("TMPDIR", "/tmp", 1);
    }
    // Each track gets 1000 16-bit samples, which are 2000 bytes. Track 0 rises by 5 per sample up
    // to 4995 and a second track falls by 3 down to -2997, so the tracks can be told apart and no
    // value leaves the 16-bit range.
    ProjektInfo* Make(const char* name, int tracks, uint32_t flags) {
        ProjektInfo* p = NewProject(name, tracks, 1000, 16, flags | SF_RIFF);
        EXPECT_NE(p, nullptr);
        for (int t = 0; t < tracks; ++t) {
            std::string b(2000, '\0');
            for (int k = 0; k < 1000; ++k) {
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
    const std::string a = FileOf(Track(p, 0)), b = FileOf(Track(p, 1));
    const std::string content = Content(Track(p, 1));
    const std::string oldName = p->pi_Name;
    ASSERT_TRUE(plat::os::FileExistsWin(a) && plat::os::FileExistsWin(b));
    // A taken target for the second track: nothing moves.
    std::string taken;
    // Asks for the name the second track would get under the new project name, and a file is then
    // put there. Blocking the second track rather than the first matters: a rename that moved
    // files one by one would already have moved the first.
    BuildTrackAltName(Win("other.HDP"), 1, &taken, Track(p, 1)->si_Flags, 0);
    WriteBytes(plat::os::ToLocalPath(taken), "x");
    EXPECT_EQ(RenameProjektFiles(p, Win("other.HDP")), 0);
    EXPECT_TRUE(SawMessage("Reason:File exist"));
    EXPECT_TRUE(plat::os::FileExistsWin(a));
    EXPECT_TRUE(plat::os::FileExistsWin(b));
    EXPECT_EQ(FileOf(Track(p, 0)), a);
    EXPECT_EQ(std::string(p->pi_Name), oldName);
    // A free target: all files move and the tracks read from the new files.
    ASSERT_EQ(RenameProjektFiles(p, Win("fresh.HDP")), 1);
    EXPECT_FALSE(plat::os::FileExistsWin(a));
    EXPECT_FALSE(plat::os::FileExistsWin(b));
    EXPECT_TRUE(plat::os::FileExistsWin(FileOf(Track(p, 0))));
    EXPECT_NE(FileOf(Track(p, 1)).find("fresh"), std::string::npos);
    // The project name is kept without the folder, although the rename was given a full path.
    EXPECT_EQ(std::string(p->pi_Name), "fresh.HDP");
    EXPECT_EQ(Content(Track(p, 1)), content);
}

TEST_F(ProjectOpsTest, UniqueNameSkipsOpenProjects) {
    Make("Take1.HDP", 1, SF_RAM);
    std::string out;
    UniqueProjektName(Win("Take.HDP"), &out, 0);
    EXPECT_EQ(out, "Take2.HDP");
    // The stem has 25 letters. The result keeps the first 20, a to t, and then adds the number.
    UniqueProjektName(Win("abcdefghijklmnopqrstuvwxy.HDP"), &out, 0);
    EXPECT_EQ(out, "abcdefghijklmnopqrst1.HDP");
}

TEST_F(ProjectOpsTest, StereoToOneMonoAveragesAndAbortKeepsBoth) {
    for (uint32_t kind : {SF_RAM, SF_FILE}) {
        SCOPED_TRACE(kind);
        ProjektInfo* p = Make(kind == SF_RAM ? "ram.wav" : "hd.wav", 2, kind);
        const std::string left = Content(Track(p, 0)), right = Content(Track(p, 1));
        // With the flag at 0 the conversion has to give up and return 0. It is set back before the
        // real run, which would otherwise stop too.
        KeepRunning = 0;
        EXPECT_EQ(ConvertToOneMono(p), 0);
        KeepRunning = 1;
        ASSERT_EQ(p->pi_Mode, 2);
        EXPECT_EQ(Content(Track(p, 0)), left);
        EXPECT_EQ(Content(Track(p, 1)), right);
        // The path is taken now because the second track no longer exists after the mix.
        const std::string secondFile = kind == SF_FILE ? FileOf(Track(p, 1)) : "";
        ASSERT_EQ(ConvertToOneMono(p), 1);
        EXPECT_EQ(p->pi_Mode, 1);
        EXPECT_EQ(Track(p, 1), nullptr);
        const std::string mono = Content(Track(p, 0));
        for (int k = 0; k < 1000; ++k) {
            int16_t v;
            std::memcpy(&v, &mono[k * 2], 2);
            // The sum is formed in int before it is halved. For k = 999 that is 4995 - 2997 =
            // 1998, halved to 999, so every mixed sample equals its index.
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
    EXPECT_EQ(StereoToOneMono(p), 0);
    EXPECT_EQ(p->pi_Mode, 1);
}

}  // namespace
}  // namespace qortest

// Saving: an interrupted save (a write failure at any point, or the saving process
// killed) leaves the previous file intact and loadable; read-only projects are not
// written; moved projects find their files; missing files keep their references.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "storage/ProjectTestSupport.h"

using namespace projtest;

namespace {
using Save = ProjectFileTest;

// Set in the child after the fork, so the copy in the test process stays 0.
int32_t g_killAt = 0;
// SIGKILL cannot be caught, so the process ends at once, without destructors, cleanup of files or
// flushing of buffers, as in a real crash.
void KillAt(int32_t n) {
    if (n == g_killAt) raise(SIGKILL);
}
}  // namespace

// One complete save under another name counts the file operations; the loop then repeats the save
// over song.VIP and lets it fail at one operation after another.
TEST_F(Save, WriteFailureAtAnyPointKeepsThePreviousFile) {
    ProjektInfo* v = BuildRichProject();
    ASSERT_NE(SaveProjektFile(v, Win("song.VIP"), 0, 0), nullptr);
    const std::string previous = Bytes("song.VIP");
    // Count the file operations of one save.
    GetProjectFileFaults().operations = 0;
    // The tempo in memory now differs from the one on disk, so a replaced file would show up in
    // the byte comparison and in the tempo loaded at the end.
    v->pi_Tempo = 90.0;
    ASSERT_NE(SaveProjektFile(v, Win("other.VIP"), 0, 0), nullptr);
    const int32_t total = GetProjectFileFaults().operations;
    ASSERT_GT(total, 100);
    // Limits the number of saves by taking steps: 450 operations give a step of 3 and 150 failure
    // points, while fewer than 300 are tried one by one.
    for (int32_t k = 1; k <= total; k += std::max(1, total / 150)) {
        // A fresh structure also resets the operation counter, so failAt counts from the start of
        // this save.
        GetProjectFileFaults() = ProjectFileFaults();
        GetProjectFileFaults().failAt = k;
        v->pi_Changed = 0;
        EXPECT_EQ(SaveProjektFile(v, Win("song.VIP"), 0, 0), nullptr) << "operation " << k;
        EXPECT_EQ(v->pi_Changed, 0);
        EXPECT_TRUE(Bytes("song.VIP") == previous) << "operation " << k;
        // The new content goes to this temporary name; a failed save has to remove it again.
        EXPECT_FALSE(plat::os::FileExistsWin(Win("song.VIP.$sv"))) << "operation " << k;
    }
    // The failure set in the last round must not stay armed for the load below.
    GetProjectFileFaults() = ProjectFileFaults();
    DeleteProjekt(v);
    ProjektInfo* loaded = LoadProjektFile(Win("song.VIP"), 0, 0, 1, 0);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->pi_Tempo, 133.5);
}

// Unlike a reported failure, a kill gives the save no chance to clean up, so the test looks at the
// target file and not at the temporary one.
TEST_F(Save, KilledWhileSavingKeepsThePreviousFile) {
    ProjektInfo* v = BuildRichProject();
    ASSERT_NE(SaveProjektFile(v, Win("song.VIP"), 0, 0), nullptr);
    const std::string previous = Bytes("song.VIP");
    v->pi_Tempo = 90.0;
    GetProjectFileFaults().operations = 0;
    ASSERT_NE(SaveProjektFile(v, Win("other.VIP"), 0, 0), nullptr);
    const int32_t total = GetProjectFileFaults().operations;
    // The first operation, an early one, the middle and the very last one, where the new file is
    // almost complete.
    for (int32_t at : {1, 40, total / 2, total}) {
        // Empties the output buffers before the fork; otherwise the child would inherit unwritten
        // text that could appear twice.
        fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            g_killAt = at;
            GetProjectFileFaults().operations = 0;
            // The hook is set in the child's memory only, so the parent's later calls run without
            // it.
            GetProjectFileFaults().onOperation = &KillAt;
            SaveProjektFile(v, Win("song.VIP"), 0, 0);
            // _exit leaves without returning into the test framework, which would otherwise run
            // the remaining tests a second time in the child.
            _exit(3);  // the save ended before operation `at`
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "operation " << at << " of " << total;
        EXPECT_EQ(WTERMSIG(status), SIGKILL);
        EXPECT_TRUE(Bytes("song.VIP") == previous) << "killed at operation " << at;
    }
    DeleteProjekt(v);
    ProjektInfo* loaded = LoadProjektFile(Win("song.VIP"), 0, 0, 1, 0);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->pi_Tempo, 133.5);
}

TEST_F(Save, ReadOnlyHardDiskProjectIsNotWrittenAndCountsAsSaved) {
    ProjektInfo* a = NewRamProject("a.RAP", 1, 1000, 1);
    // The low four bits hold the kind of storage, so they are cleared before the new kind is set;
    // the other flags stay.
    a->pi_SampleFlags = (a->pi_SampleFlags & ~0xFu) | SF_FILE;
    a->pi_Flags |= PF_READONLY;
    // The project itself comes back, as after a successful save, although no file appears.
    EXPECT_EQ(SaveProjektFile(a, Win("ro.HDP"), 0, 0), a);
    EXPECT_FALSE(plat::os::FileExistsWin(Win("ro.HDP")));
    // The samples were in memory all along, so the kind is put back before anything else handles
    // the project.
    a->pi_SampleFlags = (a->pi_SampleFlags & ~0xFu) | SF_RAM;
}

TEST_F(Save, MovedProjectFindsItsFilesInTheNewFolder) {
    // The project and its audio in "old\", moved with a sub-folder to "new\".
    std::filesystem::create_directories(Local("old/audio"));
    const std::string oldFolder = folder + "old\\audio\\";
    ProjektRequest r{};
    r.pr_Sample.sr_Length = 5000;
    r.pr_Sample.sr_Bits = 16;
    r.pr_Sample.sr_Flags = SF_RAM;
    r.pr_Sample.sr_Tracks = 1;
    r.pr_Sample.sr_Kind = 1;
    r.pr_Sample.sr_Name = "take.RAP";
    // The request holds a bare pointer, so the folder text lives in a named string that outlasts
    // the CreateProjekt call.
    r.pr_Sample.sr_Folder = oldFolder.c_str();
    r.pr_SampleRate = 44100;
    ProjektInfo* take = CreateProjekt(&r);
    ASSERT_NE(take, nullptr);
    ASSERT_NE(SaveProjektFile(take, oldFolder + "take.RAP", 0, 0), nullptr);
    ProjektRequest vr{};
    vr.pr_Sample.sr_Length = 10000;
    vr.pr_Sample.sr_Bits = 16;
    vr.pr_Sample.sr_Flags = SF_RAM;
    vr.pr_Sample.sr_Tracks = 1;
    vr.pr_Sample.sr_Kind = 2;
    vr.pr_Sample.sr_Name = "song.VIP";
    const std::string vipFolder = folder + "old\\";
    vr.pr_Sample.sr_Folder = vipFolder.c_str();
    vr.pr_SampleRate = 44100;
    vr.pr_Template = 9;
    ProjektInfo* v = CreateProjekt(&vr);
    AddObject(HeadOf<SampleInfo>(&v->pi_TrackList), take, 0, 0, 4000, 0, "take");
    ASSERT_NE(SaveProjektFile(v, vipFolder + "song.VIP", 0, 0), nullptr);
    DeleteProjekt(v);
    // The source must be closed as well, or the load could be served by the open project instead
    // of the moved file.
    ASSERT_EQ(sb_Projekts, 0);
    std::filesystem::rename(Local("old"), Local("new"));
    int warned = 0;
    GetLoadSaveHooks().warningEnabled = [](int) { return 1; };
    ProjektInfo* moved = LoadProjektFile(folder + "new\\song.VIP", 0, 0, 1, 0);
    ASSERT_NE(moved, nullptr);
    EXPECT_TRUE(questions.empty());
    EXPECT_TRUE(GetLastLoadFlags() & LF_MOVED);
    // Adds 1 for each message with this text; the check below wants exactly one, however many
    // other messages there are.
    for (const std::string& m : messages) warned += m.find("was changed manually") != std::string::npos;
    EXPECT_EQ(warned, 1);
    PlayListEntry* o = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&moved->pi_TrackList)->si_ObjectList);
    ASSERT_NE(o->ple_Source, nullptr);
    EXPECT_EQ(std::string(o->ple_Source->pi_Folder), folder + "new\\audio\\");
}

TEST_F(Save, StoredWindowsPathsMapToLocalFolders) {
    // A file record naming "Q:\Samples\" finds the file in the folder drive Q maps to.
    std::filesystem::create_directories(Local("drive_q/Samples"));
    setenv("QOR_DRIVE_Q", Local("drive_q").c_str(), 1);
    ProjektInfo* s = NewRamProject("kick.RAP", 1, 2000, 3);
    ASSERT_NE(SaveProjektFile(s, "Q:\\Samples\\kick.RAP", 0, 0), nullptr);
    DeleteProjekt(s);
    // The file is put together by hand, so that its record holds the drive path literally,
    // whatever a save would write.
    ChunkRecord hd(kVipHeaderBytes);
    hd.PutI32(8, 1);
    hd.PutI32(20, 4);
    hd.PutI64(0, 50000);
    ChunkRecord file(520);
    file.PutText(0, 130, "Q:\\Samples\\");
    // The folder takes bytes 0 to 129 and the name 130 to 257, which puts the 16-bit value that
    // follows at 258.
    file.PutText(130, 128, "kick.RAP");
    file.PutI16(258, 1);
    ChunkRecord objc(416);
    objc.PutI32(12, 1000);
    objc.PutI64(24, 1000);
    objc.PutF32(336, 1.0f);
    WriteFile(Local("q.VIP"), Form(Chunk("SVIP", Rec(hd)) + List("phys", Chunk("file", Rec(file))) +
                                   List("trks", List("trck", List("objs", Chunk("objc", Rec(objc)))))));
    ProjektInfo* p = LoadProjektFile(Win("q.VIP"), 0, 0, 1, 0);
    // Done before the assertions, because a failed ASSERT leaves the function and the variable
    // would stay set for later tests.
    unsetenv("QOR_DRIVE_Q");
    ASSERT_NE(p, nullptr);
    PlayListEntry* o = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&p->pi_TrackList)->si_ObjectList);
    ASSERT_NE(o->ple_Source, nullptr);
    EXPECT_STREQ(o->ple_Source->pi_Name, "kick.RAP");
    EXPECT_TRUE(questions.empty());
}

TEST_F(Save, MissingFilesAreAskedOnceWithSkipAllAndKeepTheirReferences) {
    ProjektInfo* v = BuildRichProject();
    ASSERT_NE(SaveProjektFile(v, Win("song.VIP"), 0, 0), nullptr);
    DeleteProjekt(v);
    std::filesystem::remove(Local("a.RAP"));
    std::filesystem::remove(Local("b.RAP"));
    answers = {2};  // "Skip all"
    ProjektInfo* p = LoadProjektFile(Win("song.VIP"), 0, 0, 1, 0);
    ASSERT_NE(p, nullptr);
    // Two files are missing, but the one answer covers both, so no second question may come.
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_TRUE(GetLastLoadFlags() & LF_SKIPALL);
    ASSERT_EQ(GetMissingFiles().names.size(), 2u);
    PlayListEntry* o = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&p->pi_TrackList)->si_ObjectList);
    EXPECT_EQ(o->ple_Source, nullptr);
    // The object has no source but keeps its load index, from which its file can still be named
    // and saved again.
    EXPECT_EQ(o->ple_LoadIndex, 1);
    EXPECT_EQ(GetObjectSourceName(o), folder + "a.RAP");
    EXPECT_TRUE(IsMissingFileUsed(p, 0));
    // The list has two entries, 0 and 1; an index beyond it counts as not used.
    EXPECT_FALSE(IsMissingFileUsed(p, 5));
    // Saving keeps the references to the missing files.
    ASSERT_NE(SaveProjektFile(p, Win("again.VIP"), 0, 0), nullptr);
    const std::string bytes = Bytes("again.VIP");
    EXPECT_NE(bytes.find("a.RAP"), std::string::npos);
    EXPECT_NE(bytes.find("b.RAP"), std::string::npos);
}

TEST_F(Save, AudioInASubFolderIsFoundWithoutAQuestionAndMarksTheProjectChanged) {
    ProjektInfo* v = BuildRichProject();
    ASSERT_NE(SaveProjektFile(v, Win("song.VIP"), 0, 0), nullptr);
    DeleteProjekt(v);
    std::filesystem::create_directories(Local("Audio"));
    // The saved project still names the old place, and b.RAP stays where it was, so a single
    // source has to be searched for.
    std::filesystem::rename(Local("a.RAP"), Local("Audio/a.RAP"));
    ProjektInfo* p = LoadProjektFile(Win("song.VIP"), 0, 0, 1, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(questions.empty());
    // The source now has another folder than the one stored in the file, so the project counts as
    // changed after loading.
    EXPECT_GT(p->pi_ChangeCount, 0);
    PlayListEntry* o = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&p->pi_TrackList)->si_ObjectList);
    ASSERT_NE(o->ple_Source, nullptr);
    EXPECT_EQ(std::string(o->ple_Source->pi_Folder), folder + "Audio\\");
}

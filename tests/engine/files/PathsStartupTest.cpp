// Path and name rules, and engine start-up and shut-down.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "TestSupport.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/memory/Memory.h"
#include "engine/files/Paths.h"
#include "engine/files/SideFiles.h"
#include "engine/Startup.h"
#include "platform/os/files/Path.h"

// Checks how the engine builds and resolves file names, then how it starts and stops. The first
// test works on strings alone; the later ones need a real disk, so they make a scratch folder and
// steer the engine there through environment variables, which have to be set before the calls that
// depend on them. Engine calls take Windows-style paths, while the standard library calls that
// prepare or inspect files take local ones, with ToWindowsPath as the bridge. Settings, hooks and
// environment variables belong to the whole process, so a value changed in one test is visible to
// the next.
TEST(EnginePaths, JoinSplitAndExtensions) {
    std::string out;
    JoinPath("C:\\Audio", "a.wav", &out);
    EXPECT_EQ(out, "C:\\Audio\\a.wav");
    JoinPath("C:\\Audio\\", "a.wav", &out);
    EXPECT_EQ(out, "C:\\Audio\\a.wav");
    // A bare name stays bare (the working folder), never the root.
    JoinPath("", "a.wav", &out);
    EXPECT_EQ(out, "a.wav");
    BuildPeakFileName("", "a.wav", 2, &out, 0);
    EXPECT_EQ(out, "a.H2");
    std::string folder, name;
    SplitFolderAndName("C:\\Audio\\take.wav", &folder, &name);
    EXPECT_EQ(folder, "C:\\Audio\\");
    EXPECT_EQ(name, "take.wav");

    // With flag 0 the extension is added where the name has none, so x.wav stays; flag 1 replaces
    // an existing one. In the last row the dot belongs to the folder a.b, so x still counts as
    // having no extension.
    struct {
        const char* path;
        int flag;
        const char* want;
    } ext[] = {{"x.wav", 0, "x.wav"}, {"x.wav", 1, "x.HDP"}, {"x", 0, "x.HDP"}, {"C:\\a.b\\x", 0, "C:\\a.b\\x.HDP"}};
    for (auto& c : ext) {
        std::string p = c.path;
        SetExtensionHDP(&p, c.flag);
        EXPECT_EQ(p, c.want) << c.path;
    }
    EXPECT_EQ(GetSourceFormatFlags("song.AIFF"), 0x28000000u);
    EXPECT_EQ(GetSourceFormatFlags("song.wav"), 0u);
    EXPECT_EQ(GetSourceFormatFlags("x.hmp"), 0xA0000000u);
    std::string p = "song.mp3";
    // The source format adds its own letter: SFF_MP3 gives HM2 and SFF_OGG gives HGP, where a
    // plain source has H2 and HDP. Side files of song.mp3 and song.wav can thus lie in one folder.
    SetPeakFileExtension(&p, SFF_MP3, nullptr);
    EXPECT_EQ(p, "song.HM2");
    p = "song.ogg";
    SetProjektExtension(&p, SFF_OGG);
    EXPECT_EQ(p, "song.HGP");
    EXPECT_TRUE(IsWaveProjektFile("a.hdp"));
    EXPECT_FALSE(IsWaveProjektFile("a.wav"));

    BuildPeakFileName("C:\\A", "take.HDP", 3, &out, 0);
    EXPECT_EQ(out, "C:\\A\\take.H3");
    // Index 10 is written as the single letter a, which keeps the extension at three characters
    // even with the A for AIFF in front: H, A, a.
    BuildPeakFileName("C:\\A\\", "take.HDP", 10, &out, SFF_AIFF);
    EXPECT_EQ(out, "C:\\A\\take.HAa");
    // Index 1 with 2 as the sixth argument gives WA1, while index 0 with 1 there gives the plain
    // WAV. Without SF_RIFF the extension is S and the index.
    BuildTrackFileName("C:\\A", "take.HDP", 1, &out, SF_RIFF, 2, nullptr, nullptr);
    EXPECT_EQ(out, "C:\\A\\take.WA1");
    BuildTrackFileName("C:\\A", "take.HDP", 0, &out, SF_RIFF, 1, nullptr, nullptr);
    EXPECT_EQ(out, "C:\\A\\take.WAV");
    BuildTrackFileName("C:\\A", "take.HDP", 2, &out, 0, 2, nullptr, nullptr);
    EXPECT_EQ(out, "C:\\A\\take.S2");

    std::string t = "a:b?c";
    // The result is false although two characters were removed, so it does not tell whether the
    // text changed.
    EXPECT_FALSE(RemoveInvalidChars(&t));
    EXPECT_EQ(t, "abc");
    t = "C:\\x.y\\a.b.c.wav";
    // Dots go from the name part alone: the folder x.y and the dot before the extension stay.
    EXPECT_FALSE(RemoveDotsFromName(&t));
    EXPECT_EQ(t, "C:\\x.y\\abc.wav");
    t = "line one\r\nline two  ";
    CutAtLineBreak(&t);
    EXPECT_EQ(t, "line one");
}

TEST(EnginePaths, UniqueNamesAndSubstitutes) {
    qortest::ScratchDir dir;
    setenv("TMPDIR", dir.Path().c_str(), 1);
    ProjektInfo pi{};
    // The digits at the end of the name are dropped before numbering, so take12 leads to take01
    // and not to take1201.
    std::snprintf(pi.pi_Name, sizeof pi.pi_Name, "take12.HDP");
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    std::string name;
    MakeUniqueFileName(&pi, &name, folder, nullptr, 1);
    EXPECT_EQ(name, "take01.WAV");
    std::FILE* f = std::fopen(dir.File("take01.WAV").c_str(), "w");
    std::fclose(f);
    // A number is taken only if the full name with its extension exists: take01.WAV on disk leaves
    // take01.HDP free but moves the next WAV to 02.
    MakeUniqueFileName(&pi, &name, folder, ".HDP", 1);
    EXPECT_EQ(name, "take01.HDP");
    MakeUniqueFileName(&pi, &name, folder, nullptr, 1);
    EXPECT_EQ(name, "take02.WAV");
    // The whole path becomes one file name, the colon dropped and backslashes turned into
    // underscores, so files of the same name from different folders get different substitutes.
    EXPECT_EQ(SubstituteFileName("C:\\Audio\\take.wav"),
              plat::os::ToWindowsPath(dir.Path()) + "Qorvane Temporary Files\\C_Audio_take.wav");
    // The test did not make this folder; asking for the substitute name did.
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("Qorvane Temporary Files")));
}

// Effect files: next to the model with "_FX" and, by the naming settings, a running
// number or the effect's name with date and time; an old suffix is replaced; a
// folder that cannot take the file sends it to the other project, then to the
// temporary folder.
TEST(EnginePaths, EffectFileNames) {
    qortest::ScratchDir dir;
    setenv("TMPDIR", dir.Path().c_str(), 1);
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    ProjektInfo model{};
    std::snprintf(model.pi_Folder, sizeof model.pi_Folder, "%s", folder.c_str());
    std::snprintf(model.pi_Name, sizeof model.pi_Name, "vox_FX_Echo.HDP");
    AppEngineState& st = GetAppEngineState();
    st.fxDateNaming = st.fxNumbering = false;
    std::string out;
    ASSERT_EQ(BuildFxFileName(&model, &out, 0, 0, nullptr, 3), 1);
    EXPECT_EQ(out, folder + "vox_FX.WAV");
    std::snprintf(model.pi_Name, sizeof model.pi_Name, "vox_FX001.HDP");
    ASSERT_EQ(BuildFxFileName(&model, &out, 0, 1, nullptr, 3), 1);  // the retry drops "_FX001"
    EXPECT_EQ(out, folder + "vox_FX.WAV");
    EXPECT_FALSE(std::filesystem::exists(dir.File("vox_FX.WAV")));  // the test file is gone again

    st.fxNumbering = true;
    // An empty file is enough to take number 001, so the next name gets 002.
    std::fclose(std::fopen(dir.File("vox_FX001.WAV").c_str(), "w"));
    EXPECT_EQ(AppendFxSuffix(folder + "vox", 0, 3), folder + "vox_FX002.WAV");
    st.fxDateNaming = true;
    GetAppHooks().effectName = [](int32_t type) { return type == 3 ? std::string("Echo") : std::string(); };
    const std::string dated = AppendFxSuffix("vox", 0, 3);
    // The clock differs on each run, so the sample name supplies only the expected length: 12
    // characters of prefix, 19 of date and time and 4 of extension make 35. This holds because the
    // date and time fields are padded to a fixed width. With both settings on, the date takes
    // precedence over the number.
    ASSERT_EQ(dated.size(), std::string("vox_FX_Echo_12-13-2026_15-04-05.WAV").size()) << dated;
    EXPECT_EQ(dated.substr(0, 12), "vox_FX_Echo_");
    // The bare name refers to the working folder, so vox_FX001.WAV in the scratch folder does not
    // count and numbering starts at 001.
    EXPECT_EQ(AppendFxSuffix("vox", 0, 255), "vox_FX001.WAV");  // type 255: no date, the number
    // The hook and both settings outlive this test, and the names expected below also rely on them
    // being off.
    GetAppHooks().effectName = nullptr;
    st.fxDateNaming = st.fxNumbering = false;

    // A folder that cannot take files: the other project's folder, then the temporary folder.
    std::snprintf(model.pi_Folder, sizeof model.pi_Folder, "%s", (folder + "missing\\").c_str());
    std::snprintf(model.pi_Name, sizeof model.pi_Name, "vox.HDP");
    ProjektInfo other{};
    std::snprintf(other.pi_Folder, sizeof other.pi_Folder, "%s", folder.c_str());
    ASSERT_EQ(BuildFxFileName(&model, &out, 2, 0, &other, 3), 1);
    EXPECT_EQ(out, folder + "vox_FX.WAV");
    // With no other project the full path is folded into a substitute name, which ends in _2, the
    // number given as third argument, and carries no "_FX".
    ASSERT_EQ(BuildFxFileName(&model, &out, 2, 0, nullptr, 3), 1);
    EXPECT_EQ(out, SubstituteFileName(folder + "missing\\vox") + "_2.WAV");
}

// Within a batch (a session being opened) each existing folder is asked once whether
// it can be written, on the batch's own thread only; a folder not there is asked
// again; a later batch asks afresh.
TEST(EnginePaths, SideFolderAnswersLastOneBatch) {
    namespace fs = std::filesystem;
    qortest::ScratchDir dir;
    const char* was = std::getenv("XDG_CACHE_HOME");
    // The text is copied before setenv, which may invalidate the pointer from getenv. Later the
    // pointer serves only to tell an unset variable from an empty one.
    const std::string cacheBefore = was ? was : "";
    setenv("XDG_CACHE_HOME", dir.File("cache").c_str(), 1);
    fs::create_directories(dir.File("open"));
    const std::string open = plat::os::ToWindowsPath(dir.File("open")) + "\\take.H2";
    const std::string late = plat::os::ToWindowsPath(dir.File("late")) + "\\take.H2";
    const auto readOnly = fs::perms::owner_read | fs::perms::owner_exec;
    // Root writes into a read-only folder: side files then stay beside it.
    auto now = [](const std::string& beside, const std::string& folder) {
        // The expectation is worked out at the moment of the call, so it follows the permissions
        // then in force. access() needs the local path, the side-file functions the Windows one.
        return ::access(folder.c_str(), W_OK) == 0 ? beside : SideFileCacheName(beside);
    };
    {
        SideFolderBatch batch;
        // This first answer, given while the folder is writable, is the one the batch keeps.
        EXPECT_EQ(SideFileLocation(open), open);
        EXPECT_EQ(SideFileLocation(late), late);
        // The order matters: "open" becomes read-only after its answer was stored, whereas "late"
        // first appears now, already read-only. The same batch must therefore give the old answer
        // for one and a fresh one for the other.
        fs::permissions(dir.File("open"), readOnly);
        fs::create_directories(dir.File("late"));
        fs::permissions(dir.File("late"), readOnly);
        {
            // A nested batch shares the outer one's answers, and its end does not discard them, as
            // the check after this block shows.
            SideFolderBatch inner;
            EXPECT_EQ(SideFileLocation(open), open);
        }
        EXPECT_EQ(SideFileLocation(open), open);
        EXPECT_EQ(SideFileLocation(late), now(late, dir.File("late")));
        std::string other;
        // The thread has no batch of its own, so it sees the present permissions. The join comes
        // before the result is read.
        std::thread([&] { other = SideFileLocation(open); }).join();
        EXPECT_EQ(other, now(open, dir.File("open")));
    }
    EXPECT_EQ(SideFileLocation(open), now(open, dir.File("open")));
    fs::permissions(dir.File("open"), fs::perms::owner_all);
    fs::permissions(dir.File("late"), fs::perms::owner_all);
    if (was) setenv("XDG_CACHE_HOME", cacheBefore.c_str(), 1);
    else unsetenv("XDG_CACHE_HOME");
}

TEST(WindowsPaths, CaseInsensitiveLookupAndDriveMapping) {
    qortest::ScratchDir dir;
    std::filesystem::create_directories(dir.File("Audio/Project Files"));
    std::FILE* f = std::fopen(dir.File("Audio/Project Files/Take.WAV").c_str(), "w");
    std::fclose(f);
    // The folders and the file are spelled in a different case from the disk; the local path must
    // come back in the disk's spelling.
    const std::string win = plat::os::ToWindowsPath(dir.Path()) + "AUDIO\\project files\\take.wav";
    EXPECT_EQ(plat::os::ToLocalPath(win), dir.File("Audio/Project Files/Take.WAV"));
    EXPECT_TRUE(plat::os::FileExistsWin(win));
    setenv("QOR_DRIVE_D", dir.Path().c_str(), 1);
    EXPECT_EQ(plat::os::ToLocalPath("D:\\audio\\PROJECT FILES\\TAKE.wav"), dir.File("Audio/Project Files/Take.WAV"));
    EXPECT_EQ(plat::os::ToLocalPath("d:\\Audio\\new.wav"), dir.File("Audio/new.wav"));  // missing names stay
    unsetenv("QOR_DRIVE_D");
    EXPECT_EQ(plat::os::ToLocalPath("C:\\"), "/");
    // Local names are UTF-8 and Windows names use one byte per character here: the two bytes c3 a9
    // become e9, and the next line takes them back.
    EXPECT_EQ(plat::os::ToWindowsPath("/tmp/caf\xc3\xa9"), "\\tmp\\caf\xe9");
    EXPECT_EQ(plat::os::ToLocalPath("\\tmp\\caf\xe9"), "/tmp/caf\xc3\xa9");
}

TEST(EngineStartup, InitAndExitFreeTheEngineAndLeaveTheTemporaryFolder) {
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    setenv("TMPDIR", dir.Path().c_str(), 1);
    // The total is process-wide and may already hold other blocks, so the test compares it with
    // this starting value instead of zero.
    const int64_t cat0 = GetMemTypeTotal(0);
    ASSERT_EQ(InitEngine(), 1);
    ASSERT_NE(GI, nullptr);
    EXPECT_EQ(GI->gi_TitleBarHeight, 15);
    EXPECT_EQ(GetEngineSettings().BufferNumber, 4);
    EXPECT_EQ(GetEngineSettings().UndoLevels, 20);
    EXPECT_EQ(GetDisplayColours().BackGround, 0xEED5CAu);
    EXPECT_TRUE(GetEngineSettings().MP3EncoderPath.empty());
    // The folder is joined without a separator, so ProgramFolder must end in a backslash.
    EXPECT_EQ(GetEngineSettings().RamDirectory, GetEngineSettings().ProgramFolder + "RAP\\");
    plat::os::CreateFolderWin(GetTempFolder());
    std::FILE* f = std::fopen(dir.File("Qorvane Temporary Files/undo1.wav").c_str(), "w");
    std::fclose(f);
    ExitEngine();
    EXPECT_EQ(GI, nullptr);
    EXPECT_EQ(GetMemTypeTotal(0), cat0);
    // The temporary folder is the application's to empty (another copy may use it).
    EXPECT_TRUE(std::filesystem::exists(dir.File("Qorvane Temporary Files/undo1.wav")));
    EXPECT_EQ(log.Text(), "");
}

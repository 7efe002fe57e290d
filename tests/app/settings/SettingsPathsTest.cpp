// Sections Paths and Skins: what the load takes, what it refuses, what the save
// writes and what it leaves; the skin files; the temporary folder's lock.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "TestSupport.h"
#include "app/settings/Settings.h"
#include "app/settings/SettingsPaths.h"
#include "app/settings/SettingsTempFolder.h"
#include "engine/EngineSettings.h"
#include "engine/files/Paths.h"
#include "platform/os/files/Path.h"
#include "ui/StringPathUtils.h"

using qortest::ReadWholeFile;
using qortest::ScratchDir;

namespace {

// Gives a test its own scratch folder, an app bound to a settings file inside it, and a record of
// engine defaults rooted at C:\Qor\. The loads and saves under test take app and record as
// arguments, but GetEngineSettings() is shared by the whole process, so a test that changes it
// ends with ResetEngineSettings().
struct PathsFixture : ::testing::Test {
    ScratchDir dir;
    CQor4App app;
    SettingsRecord s;
    void SetUp() override {
        app.SetSettingsFilePath(dir.File("Qor8_E.ini"));
        FillEngineDefaultSettings(s, "C:\\Qor\\");
        // The default must be a folder that exists, because it is what stays in force when the
        // file names a missing one.
        s.TempFilePath = plat::os::ToWindowsPath(dir.Path());
    }
    void WriteIni(const std::string& text) {
        // Binary mode keeps the \r\n pairs as written, which the byte comparisons rely on, and
        // trunc drops the text of the case before.
        std::ofstream f(dir.File("Qor8_E.ini"), std::ios::binary | std::ios::trunc);
        f << text;
    }
    std::string Text() const { return ReadWholeFile(dir.File("Qor8_E.ini")); }
    std::string Stored(const char* section, const char* key) { return app.GetProfileString(section, key, "<none>"); }
};

}  // namespace

TEST_F(PathsFixture, LoadRulesOfThePaths) {
    const std::string existing = plat::os::ToWindowsPath(dir.Path()) + "base\\";
    std::filesystem::create_directories(dir.File("base"));
    // 3 + 300 = 303 characters, longer than the 259 the path field keeps.
    const std::string longPath = "C:\\" + std::string(300, 'x');
    // One row of the table: the ini text, an optional change to the defaults before the load, and
    // the check of the loaded record. A null before leaves the defaults of the fixture.
    struct Case {
        const char* what;
        std::string ini;
        std::function<void(SettingsRecord&)> before;
        std::function<void(const SettingsRecord&)> check;
    } cases[] = {
        {"a TempFilePath naming a missing folder is ignored",
         "[Paths]\r\nTempFilePath=C:\\does\\not\\exist\\\r\n", nullptr,
         [&](const SettingsRecord& r) { EXPECT_EQ(r.TempFilePath, plat::os::ToWindowsPath(dir.Path())); }},
        {"an existing TempFilePath is taken", "[Paths]\r\nTempFilePath=" + existing + "\r\n", nullptr,
         [&](const SettingsRecord& r) { EXPECT_EQ(r.TempFilePath, existing); }},
        {"an empty plug-in folder becomes .\\VstPlugins", "", nullptr,
         [](const SettingsRecord& r) { EXPECT_EQ(r.VSTPluginsDirectory, ".\\VstPlugins"); }},
        {"a plug-in folder already set is the default", "",
         [](SettingsRecord& r) { r.VSTPluginsDirectory = "D:\\Vst\\"; },
         [](const SettingsRecord& r) { EXPECT_EQ(r.VSTPluginsDirectory, "D:\\Vst\\"); }},
        {"stored values replace the defaults",
         "[Paths]\r\nImportDirectory=D:\\In\\\r\nVSTPluginsDirectory=E:\\Plug\\\r\nOutputProjectName=mix.wav\r\n",
         nullptr,
         [](const SettingsRecord& r) {
             EXPECT_EQ(r.ImportDirectory, "D:\\In\\");
             EXPECT_EQ(r.VSTPluginsDirectory, "E:\\Plug\\");
             EXPECT_EQ(r.OutputProjectName, "mix.wav");
         }},
        {"missing keys keep the engine defaults", "", nullptr,
         [](const SettingsRecord& r) {
             EXPECT_EQ(r.ImportDirectory, "C:\\Qor\\Audio\\");
             // RamDirectory hangs below the program folder given to FillEngineDefaultSettings, so
             // this value moves with the argument "C:\\Qor\\".
             EXPECT_EQ(r.RamDirectory, "C:\\Qor\\RAP\\");
             // The user's files lie under the user's folders, not beside the program.
             EXPECT_EQ(r.FTPDirectory, plat::os::UserProjectsFolderWin() + "FTP\\");
             EXPECT_EQ(r.ProjectFilesDirectory, plat::os::UserProjectsFolderWin() + "Project Files\\");
             EXPECT_EQ(r.NewVIPBaseDirectory, plat::os::UserProjectsFolderWin());
             EXPECT_EQ(r.SessionDirectory, "C:\\Qor\\");
             EXPECT_EQ(r.OutputProjectName, "MixInFile.wav");
             EXPECT_EQ(r.ExternalProgramName1, "C:\\");
             // No Windows program is proposed for the DVD-Audio and CD-Audio tools.
             EXPECT_EQ(r.CDAudioFileName, "");
             EXPECT_EQ(r.DVDAudioPath, "");
             EXPECT_EQ(r.TimeWindowFontName, "Arial");
         }},
        {"texts longer than their fields are cut",
         "[Paths]\r\nHDDirectory=" + longPath + "\r\nTimeWindowFontName=" + std::string(40, 'F') + "\r\n", nullptr,
         [](const SettingsRecord& r) {
             // The first 259 of the 303 characters remain; an overlong path is shortened, not
             // refused.
             EXPECT_EQ(r.HDDirectory.size(), 259u);
             EXPECT_EQ(r.TimeWindowFontName, std::string(29, 'F'));
         }},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteIni(c.ini);
        // Works on a copy, so that what one row loads or sets in before does not become the
        // default of the next row.
        SettingsRecord r = s;
        if (c.before) c.before(r);
        // Both loads run ahead of the check because the rows look at the record as a whole,
        // whichever of the two fills a field.
        LoadPathSettings(app, r);
        LoadProgramPathSettings(app, r);
        c.check(r);
    }
}

TEST_F(PathsFixture, SaveWritesChangedPathsAndTheTemporaryFolderAlways) {
    WriteIni("; kept\r\n[Paths]\r\nTempFilePath=C:\\gone\\\r\nHDDirectory =  D:\\Hand\\ \r\n");
    LoadPathSettings(app, s);
    // The snapshot is taken after the load, so defaults that the load filled in count as loaded.
    // The save compares against it, and RecordDirectory is the one field that differs.
    const SettingsRecord loaded = s;
    s.RecordDirectory = "E:\\Takes\\";
    SavePathSettings(app, s, loaded, {});
    const std::string text = Text();
    EXPECT_NE(text.find("; kept\r\n"), std::string::npos);
    // The odd spacing around the value would be lost if the key were written again, so finding it
    // proves the line was left alone.
    EXPECT_NE(text.find("HDDirectory =  D:\\Hand\\ \r\n"), std::string::npos) << text;  // unchanged bytes
    // C:\gone does not exist, so the load kept the scratch folder, and the save replaces the
    // stored path although record and snapshot agree on it.
    EXPECT_EQ(Stored("Paths", "TempFilePath"), plat::os::ToWindowsPath(dir.Path()));  // the one in use
    EXPECT_EQ(Stored("Paths", "RecordDirectory"), "E:\\Takes\\");
    // An unchanged default is not added to the file; a key that was missing stays missing.
    EXPECT_EQ(Stored("Paths", "ImportDirectory"), "<none>");
    EXPECT_EQ(Stored("Paths", "VSTPluginsDirectory"), "<none>");
}

TEST_F(PathsFixture, RecentFoldersStopAtTheFirstGapAndTheSaveLeavesKeysBeyondTheList) {
    WriteIni("[Paths]\r\nFormatFileDialog_RecentDir0=C:\\a\\\r\nFormatFileDialog_RecentDir1=C:\\b\\\r\n"
             "FormatFileDialog_RecentDir3=C:\\d\\\r\n");
    std::vector<std::string> list;
    LoadRecentFormatFolders(app, list);
    // The keys are read by rising index until one is missing. RecentDir2 is absent here, so
    // RecentDir3 is not reached and two folders are returned.
    EXPECT_EQ(list, (std::vector<std::string>{"C:\\a\\", "C:\\b\\"}));

    WriteIni("[Paths]\r\n"
             "FormatFileDialog_RecentDir0=C:\\a\\\r\nFormatFileDialog_RecentDir1=C:\\b\\\r\n"
             "FormatFileDialog_RecentDir2=C:\\c\\\r\nFormatFileDialog_RecentDir3=C:\\d\\\r\n"
             "FormatFileDialog_RecentDir4=C:\\e\\\r\n");
    // Starts from an empty list, so the five entries counted below come from this load.
    list.clear();
    LoadRecentFormatFolders(app, list);
    ASSERT_EQ(list.size(), 5u);
    SavePathSettings(app, s, s, {"C:\\x\\", "C:\\y\\", "C:\\z\\"});
    EXPECT_EQ(Stored("Paths", "FormatFileDialog_RecentDir0"), "C:\\x\\");
    EXPECT_EQ(Stored("Paths", "FormatFileDialog_RecentDir2"), "C:\\z\\");
    EXPECT_EQ(Stored("Paths", "FormatFileDialog_RecentDir3"), "C:\\d\\");
    EXPECT_EQ(Stored("Paths", "FormatFileDialog_RecentDir4"), "C:\\e\\");
}

TEST_F(PathsFixture, SkinsWhoseFileIsMissingAreDroppedAndWrittenEmpty) {
    const std::string bitmaps = dir.Path() + "bitmaps/";
    // Blue gets a mixer.ini and a transport.ini but no vip.ini, so whether the skin exists depends
    // on the kind that asks for it.
    std::filesystem::create_directories(bitmaps + "Blue");
    std::ofstream(bitmaps + "Blue/mixer.ini") << "[mixer]\n";
    std::ofstream(bitmaps + "Blue/transport.ini") << "[transport]\n";
    WriteIni("[Skins]\r\nVIPSkin=Blue\r\nMixerSkin=Gone\r\nTransportSkin=blue\r\n");
    // Binds the scratch bitmaps folder to the real lookup, so the load is tested together with the
    // search on disk.
    auto exists = [&](int32_t kind, const std::string& name) { return SkinFileExistsIn(bitmaps, kind, name); };
    LoadSkinSettings(app, s, exists);
    EXPECT_EQ(s.Skins[0], "");      // Blue has no vip.ini
    EXPECT_EQ(s.Skins[1], "");      // no folder Gone
    EXPECT_EQ(s.Skins[2], "blue");  // found without regard to case
    // Record and snapshot are the same object, yet the dropped names must reach the file: a skin
    // that was refused is written back as empty even without a difference to the snapshot.
    SavePathSettings(app, s, s, {});
    EXPECT_EQ(Stored("Skins", "VIPSkin"), "");
    EXPECT_EQ(Stored("Skins", "MixerSkin"), "");
    // The name keeps the user's spelling; it is not replaced by that of the folder, Blue.
    EXPECT_EQ(Stored("Skins", "TransportSkin"), "blue");
    EXPECT_NE(Text().find("TransportSkin=blue\r\n"), std::string::npos);
    EXPECT_FALSE(SkinFileExistsIn(bitmaps, 3, "Blue"));  // the crossfade kind has no skin file
    // Makes a folder that bears the name of the skin file, so a lookup that asks just whether the
    // path exists would be fooled.
    std::filesystem::create_directories(bitmaps + "Odd/vip.ini");
    EXPECT_FALSE(SkinFileExistsIn(bitmaps, 0, "Odd"));  // a folder is no skin file
    std::ofstream(bitmaps + "vip.ini") << "[default]\n";
    EXPECT_TRUE(SkinFileExistsIn(bitmaps, 0, ""));  // the default skin in the bitmaps folder
}

TEST_F(PathsFixture, TheEngineFollowsThePathsAndTheTemporaryFolderFollowsTempFilePath) {
    s.ImportDirectory = "D:\\Imports\\";
    // Carries the paths from the record into the engine settings, from which GetTempFolder()
    // builds its result.
    ApplyPathsToEngine(s);
    EXPECT_EQ(GetEngineSettings().ImportDirectory, "D:\\Imports\\");
    EXPECT_EQ(std::string(GetTempFolder()), plat::os::ToWindowsPath(dir.Path()) + "Qorvane Temporary Files\\");
    // Set in the engine settings directly: GetTempFolder() follows the new value without another
    // ApplyPathsToEngine, and puts in the missing backslash before it adds the folder name.
    GetEngineSettings().TempFilePath = plat::os::ToWindowsPath(dir.Path()) + "sub";  // without the backslash
    EXPECT_EQ(std::string(GetTempFolder()), plat::os::ToWindowsPath(dir.Path()) + "sub\\Qorvane Temporary Files\\");
    ResetEngineSettings();
}

TEST_F(PathsFixture, OnlyTheSoleUserEmptiesTheTemporaryFolder) {
    GetEngineSettings().TempFilePath = plat::os::ToWindowsPath(dir.Path());
    const std::string temp = dir.File("Qorvane Temporary Files");
    std::filesystem::create_directories(temp + "/keep");
    std::ofstream(temp + "/a.tmp") << "x";
    {
        // The lock file has to exist first, since the open below has no O_CREAT. The block closes
        // this stream before the lock is taken.
        std::ofstream lockFile(temp + "/" + kTempFolderLockName);
    }
    // A lock on its own open file stands for another running copy.
    int fd = ::open((temp + "/" + kTempFolderLockName).c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // flock ties a lock to the open file description, so this one conflicts with the program's own
    // lock although both live in one process. A shared lock is enough to keep anyone else from
    // holding the file exclusively.
    ASSERT_EQ(::flock(fd, LOCK_SH), 0);  // the other copy
    EXPECT_FALSE(AcquireTemporaryFolder());
    EXPECT_TRUE(std::filesystem::exists(temp + "/a.tmp"));
    // Leaving must not empty the folder either while another copy is using it; the false result
    // reports that nothing was cleared.
    EXPECT_FALSE(ReleaseTemporaryFolder());
    EXPECT_TRUE(std::filesystem::exists(temp + "/a.tmp"));
    ::close(fd);  // the other copy ends

    // Closing fd gave up the other lock, so this copy is now the sole user and clears what an
    // earlier run left.
    EXPECT_TRUE(AcquireTemporaryFolder());
    EXPECT_FALSE(std::filesystem::exists(temp + "/a.tmp"));
    EXPECT_TRUE(std::filesystem::is_directory(temp + "/keep"));
    // The lock file is spared when the folder is emptied.
    EXPECT_TRUE(std::filesystem::exists(temp + "/" + kTempFolderLockName));
    std::ofstream(temp + "/undo.HDP") << "x";
    // While this copy runs, a second one neither empties the folder nor blocks.
    fd = ::open((temp + "/" + kTempFolderLockName).c_str(), O_RDWR);
    // With LOCK_NB the call fails at once instead of waiting. It fails because the lock taken by
    // AcquireTemporaryFolder is still held.
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
    // The release by the sole user empties the folder a second time, which removes files made
    // during the run, such as undo.HDP.
    EXPECT_TRUE(ReleaseTemporaryFolder());
    EXPECT_FALSE(std::filesystem::exists(temp + "/undo.HDP"));
    EXPECT_TRUE(std::filesystem::is_directory(temp + "/keep"));
    ResetEngineSettings();
}

// Emptying never reaches beyond the program's own files: a temporary folder that is a
// link to another folder is left alone, and a pipe or device in it stays.
TEST_F(PathsFixture, EmptyingTheTemporaryFolderRemovesOnlyFilesAndLinks) {
    const std::string elsewhere = dir.File("elsewhere");
    std::filesystem::create_directories(elsewhere);
    std::ofstream(elsewhere + "/precious.txt") << "x";
    std::filesystem::create_directories(dir.File("linked"));
    // Here the program's own temporary folder is the link, so emptying it by path would delete the
    // files of elsewhere.
    std::filesystem::create_directory_symlink(elsewhere, dir.File("linked/Qorvane Temporary Files"));
    GetEngineSettings().TempFilePath = plat::os::ToWindowsPath(dir.File("linked"));
    AcquireTemporaryFolder();
    ReleaseTemporaryFolder();
    EXPECT_TRUE(std::filesystem::exists(elsewhere + "/precious.txt"));

    GetEngineSettings().TempFilePath = plat::os::ToWindowsPath(dir.Path());
    const std::string temp = dir.File("Qorvane Temporary Files");
    std::filesystem::create_directories(temp);
    ASSERT_EQ(::mkfifo((temp + "/pipe").c_str(), 0644), 0);
    // This link lies inside a real temporary folder and points to a file outside it. The link must
    // go and its target must stay.
    std::filesystem::create_symlink(elsewhere + "/precious.txt", temp + "/link.tmp");
    std::ofstream(temp + "/a.tmp") << "x";
    EXPECT_TRUE(AcquireTemporaryFolder());
    EXPECT_FALSE(std::filesystem::exists(temp + "/a.tmp"));
    // is_symlink looks at the link itself, whereas exists would follow it and report on
    // precious.txt.
    EXPECT_FALSE(std::filesystem::is_symlink(temp + "/link.tmp"));
    EXPECT_TRUE(std::filesystem::exists(elsewhere + "/precious.txt"));
    EXPECT_EQ(std::filesystem::status(temp + "/pipe").type(), std::filesystem::file_type::fifo);
    ReleaseTemporaryFolder();
    ResetEngineSettings();
}

// The program's exit saves each settings file once, whole, by a temporary and a
// rename; a request to end the process (SIGTERM, SIGINT) ends it as File > Exit does.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "EndToEndSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/bars/Workspaces.h"
#include "app/shell/Qor4App.h"
#include "platform/os/files/Profile.h"
#include "platform/os/files/ProfileWrites.h"

namespace {

// The first exit writes every key of both files (the settings file held one line):
// each file is replaced once, and holds what was saved.
TEST_F(AppInstanceFixture, AnExitReplacesTheSettingsAndToolbarFilesOnceEach) {
    ASSERT_TRUE(InitInstance(options));
    const std::string settings = GetQor4App().SettingsFilePath();
    const std::string toolbar = ToolbarFilePath();
    const uint32_t settingsBefore = plat::os::ProfileFileReplacements(settings);
    const uint32_t toolbarBefore = plat::os::ProfileFileReplacements(toolbar);
    Command(57665);  // File > Exit
    ExitInstance();
    EXPECT_EQ(plat::os::ProfileFileReplacements(settings) - settingsBefore, 1u);
    EXPECT_EQ(plat::os::ProfileFileReplacements(toolbar) - toolbarBefore, 1u);
    const std::string saved = qortest::ReadWholeFile(settings), bars = qortest::ReadWholeFile(toolbar);
    EXPECT_NE(saved.find("[Tip]"), std::string::npos);
    EXPECT_GT(saved.size(), 1000u);
    EXPECT_NE(bars.find("-Summary]"), std::string::npos);
    EXPECT_NE(bars.find("[WorkspaceSetup]"), std::string::npos);
    // Nothing of the writes is left beside the files.
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_EQ(e.path().filename().string().find(".ini."), std::string::npos) << e.path();
}

// Writes within a batch wait and reach the file once when it ends; a read within
// the batch sees them, and a file that cannot be written is refused at the call.
TEST(ProfileBatchWrites, AFileWrittenInABatchIsReplacedOnceAtItsEnd) {
    qortest::ScratchDir dir;
    const std::string file = dir.File("a.ini"), locked = dir.File("locked.ini");
    qortest::WriteTextFile(locked, "[S]\r\nk=1\r\n");
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read);
    {
        plat::os::ProfileBatch pass;
        for (int i = 0; i < 200; ++i)
            ASSERT_TRUE(plat::os::WritePrivateProfileString("S", ("k" + std::to_string(i)).c_str(),
                                                            std::to_string(i * 3).c_str(), file));
        EXPECT_FALSE(std::filesystem::exists(file));
        std::string v;
        plat::os::GetPrivateProfileString("S", "k150", "", v, 64, file);
        EXPECT_EQ(v, "450");
        EXPECT_FALSE(plat::os::WritePrivateProfileString("S", "k", "2", locked));
    }
    EXPECT_EQ(plat::os::ProfileFileReplacements(file), 1u);
    EXPECT_EQ(plat::os::ProfileFileReplacements(locked), 0u);
    EXPECT_EQ(plat::os::GetPrivateProfileInt("S", "k199", 0, file), 597);
    EXPECT_EQ(qortest::ReadWholeFile(locked), "[S]\r\nk=1\r\n");
}

// SIGTERM and SIGINT sent to the running application end it as File > Exit does:
// status 0, the settings saved, no temporary file left beside them.
TEST(TerminationRequests, SigtermAndSigintEndTheProgramAsFileExitDoes) {
    for (const char* sig : {"TERM", "INT"}) {
        SCOPED_TRACE(sig);
        qortest::ScratchDir dir;
        const std::string settings = dir.File("Qor8_E.ini");
        WriteSettingsWithoutStartWizard(settings);
        // The request is sent once the program has taken the signals in hand (their
        // bits are in its blocked set).
        // A watchdog ends a program that does not end within 60 s.
        const std::string cmd =
            "cd " + qortest::Quote(dir.Path()) + " || exit 90; TMPDIR=" + qortest::Quote(dir.Path()) +
            " ASAN_OPTIONS=detect_leaks=0 " + qortest::Quote(std::string(QOR_BINARY_DIR) + "/Qor8_E") +
            " --display=headless --settings=" + qortest::Quote(settings) + " > run.log 2>&1 & pid=$!; " +
            "( for i in $(seq 1 600); do kill -0 $pid 2>/dev/null || exit 0; sleep 0.1; done; kill -KILL $pid ) & "
            "for i in $(seq 1 400); do b=$(awk '/^SigBlk/{print $2}' /proc/$pid/status 2>/dev/null); "
            "[ -n \"$b\" ] && [ $(( 0x$b & 0x4002 )) -eq $(( 0x4002 )) ] && break; sleep 0.05; done; "
            "kill -" + std::string(sig) + " $pid; wait $pid";
        const int w = std::system(("bash -c " + qortest::Quote(cmd)).c_str());
        ASSERT_TRUE(WIFEXITED(w));
        EXPECT_EQ(WEXITSTATUS(w), 0) << qortest::ReadWholeFile(dir.File("run.log"));
        EXPECT_GT(qortest::ReadWholeFile(settings).size(), 1000u) << "the settings were not saved";
        for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
            EXPECT_EQ(e.path().filename().string().find(".ini."), std::string::npos) << e.path();
    }
}

// Settings files named by bytes that are not UTF-8 (Latin-1 "été") or by UTF-8 in a
// folder of such a name: every file the run writes beside the settings keeps those
// bytes; none appears under the name's conversion from Windows-1252.
TEST(SettingsFileNames, BytesThatAreNotUtf8AreKept) {
    const struct {
        const char* folder;  // under the scratch folder
        const char* file;
        const char* converted;  // the file's or folder's name as 1252 read into UTF-8
    } rows[] = {
        {"", "\xe9t\xe9.ini", "\xc3\xa9t\xc3\xa9.ini"},
        {"Mappe-\xc3\xa4", "s.ini", "Mappe-\xc3\x83\xc2\xa4"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        qortest::ScratchDir dir;
        const std::string folder = *r.folder ? dir.File(r.folder) : dir.Path();
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(qortest::Shell("sox -n -r 44100 -c 2 -b 16 " + qortest::Quote(dir.File("a.wav")) +
                                   " synth 0.1 sine 440 && echo ok") == "ok\n");
        const std::string settings = folder + "/" + r.file;
        WriteSettingsWithoutStartWizard(settings);
        const std::string cmd = "cd " + qortest::Quote(dir.Path()) + " && TMPDIR=" + qortest::Quote(dir.Path()) +
                                " QOR_AUDIO=file:" + qortest::Quote(dir.File("out.wav")) + " ASAN_OPTIONS=detect_leaks=0 " +
                                qortest::Quote(std::string(QOR_BINARY_DIR) + "/Qor8_E") +
                                " --display=headless --settings=" + qortest::Quote(settings) + " --play a.wav > run.log 2>&1";
        const int w = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(w));
        EXPECT_EQ(WEXITSTATUS(w), 0) << qortest::ReadWholeFile(dir.File("run.log"));
        EXPECT_GT(qortest::ReadWholeFile(settings).size(), 1000u) << "the settings were not saved under their name";
        for (const std::string& where : {dir.Path(), folder})
            for (const auto& e : std::filesystem::directory_iterator(where)) {
                const std::string name = e.path().filename().string();
                EXPECT_EQ(name.find(r.converted), std::string::npos) << name;
            }
    }
}

}  // namespace

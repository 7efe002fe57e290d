// The program reads its settings at start and writes them back at exit: a private
// settings file named on the command line, the temporary folder it empties, a skin
// that no longer exists, and the bytes of everything it did not change.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "app/settings/Settings.h"
#include "app/dialogs/FileDialogs.h"
#include "app/settings/SettingsFileKinds.h"
#include "app/settings/SettingsTempFolder.h"
#include "app/wiring/shell/SettingsWiring.h"
#include "edit/wave/CompleteSave.h"
#include "engine/EngineSettings.h"
#include "engine/files/Paths.h"
#include "engine/Startup.h"
#include "storage/AudioFileHooks.h"

// Runs the built program as a separate process in a scratch folder and judges it by what it leaves
// behind: its exit status, the temporary folder, the bytes of the settings file and the audio it
// played into out.wav.
TEST(SettingsProgram, TheProgramLoadsAndSavesItsPrivateSettingsFile) {
    qortest::ScratchDir dir;
    // The shell prints the exit status last and stderr is merged in, so "0\n" means success
    // without a single message. The tone is 0.5 s at 44100 Hz, which is 22050 samples per channel.
    ASSERT_EQ(qortest::Shell("sox -n -r 44100 -c 2 -b 16 '" + dir.File("demo.wav") +
                             "' synth 0.5 sine 441 vol 0.5 2>&1; echo $?"),
              "0\n");
    const std::string temp = dir.File("T/tmp/Qorvane Temporary Files");
    std::filesystem::create_directories(temp + "/keep");
    std::ofstream(temp + "/a.tmp") << "left by an earlier run";
    std::ofstream(temp + "/keep/inside.tmp") << "in a sub-folder";
    // Mixes lines the save has to leave alone, such as the comment, the odd spacing and the remark
    // after BufferNumber, with one it must change, the skin Gone.
    const std::string original =
        "; settings written by hand\r\n"
        "[Paths]\r\n"
        "TempFilePath=" + dir.File("T/tmp") + "\r\n"
        "HDDirectory =  C:\\My Waves\\   \r\n"
        "[Skins]\r\n"
        "MixerSkin=Gone\r\n"
        "[Factors]\r\n"
        "BufferNumber = 6 ; six buffers\r\n";
    {
        std::ofstream f(dir.File("T/Q.ini"), std::ios::binary);
        f << original;
    }
    const std::string out = dir.File("out.wav");
    // The cd makes T/Q.ini and demo.wav resolve inside the scratch folder. The program's output
    // goes to log.txt so that stdout carries just the exit status, and timeout turns a hang into a
    // status other than 0.
    const std::string cmd = "cd '" + dir.Path() + "' && QOR_AUDIO='file:" + out +
                            "' ASAN_OPTIONS=detect_leaks=0 timeout 60 '" + std::string(QOR_BINARY_DIR) +
                            "/Qor8_E' --settings=T/Q.ini --display=headless demo.wav > log.txt 2>&1; echo $?";
    EXPECT_EQ(qortest::Shell(cmd), "0\n") << qortest::ReadWholeFile(dir.File("log.txt"));

    // The temporary folder was emptied of files; its sub-folders stay.
    EXPECT_FALSE(std::filesystem::exists(temp + "/a.tmp"));
    EXPECT_TRUE(std::filesystem::exists(temp + "/keep/inside.tmp"));

    const std::string text = qortest::ReadWholeFile(dir.File("T/Q.ini"));
    // rfind with position 0 can match at the very start alone, so this asks whether the file still
    // begins with these bytes in this order.
    EXPECT_EQ(text.rfind("; settings written by hand\r\n[Paths]\r\nTempFilePath=" + dir.File("T/tmp") +
                             "\r\nHDDirectory =  C:\\My Waves\\   \r\n",
                         0),
              0u)
        << text;
    // The empty value replaces Gone on the same line under its section; it is not appended as a
    // second key.
    EXPECT_NE(text.find("[Skins]\r\nMixerSkin=\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("BufferNumber = 6 ; six buffers\r\n"), std::string::npos);
    EXPECT_EQ(text.find("MixerSkin=Gone"), std::string::npos);

    // The file it played is the file it was given, every sample of both channels.
    const std::string diff = qortest::Shell("sox -m -v 1 '" + dir.File("demo.wav") + "' -v -1 '|sox " + out +
                                            " -p trim 0 22050s' -n stat 2>&1 | grep -E 'Maximum amp|Minimum amp'");
    EXPECT_EQ(diff, "Maximum amplitude:     0.000000\nMinimum amplitude:     0.000000\n");
    // Checked apart from the samples, as the mix does not by itself show how many channels the
    // output has.
    EXPECT_EQ(qortest::Shell("soxi -c '" + out + "'"), "2\n");
}

TEST(SettingsProgram, ASecondRunningCopyKeepsItsTemporaryFiles) {
    qortest::ScratchDir dir;
    const std::string temp = dir.File("tmp/Qorvane Temporary Files");
    std::filesystem::create_directories(temp);
    // Stands for a file that the first copy still needs; a program that emptied the folder at
    // start or at exit would delete it.
    std::ofstream(temp + "/undo_of_the_first_copy.HDP") << "x";
    // Creates the lock file empty. It has to be the file the program itself locks, as a lock on
    // another name would not hold it back.
    std::ofstream(temp + "/Qor.lock");
    {
        std::ofstream f(dir.File("Q.ini"), std::ios::binary);
        f << "[Paths]\r\nTempFilePath=" << dir.File("tmp") << "\r\n";
    }
    ASSERT_EQ(qortest::Shell("sox -n -r 44100 -c 1 -b 16 '" + dir.File("a.wav") + "' trim 0 0.1 2>&1; echo $?"),
              "0\n");
    // flock(1) holds the shared lock of a first copy while the program runs.
    const std::string run = "cd '" + dir.Path() + "' && flock -s '" + temp + "/Qor.lock' env QOR_AUDIO=null " +
                            "ASAN_OPTIONS=detect_leaks=0 timeout 60 '" + std::string(QOR_BINARY_DIR) +
                            "/Qor8_E' --display=headless --settings=Q.ini a.wav > log.txt 2>&1; echo $?";
    EXPECT_EQ(qortest::Shell(run), "0\n") << qortest::ReadWholeFile(dir.File("log.txt"));
    EXPECT_TRUE(std::filesystem::exists(temp + "/undo_of_the_first_copy.HDP"));
}

TEST(SettingsProgram, StartUpInstallsTheSettingsServicesAndTheFolderMemory) {
    InstallSettingsServices();
    const SettingsServices& sv = GetSettingsServices();
    // An unset service converts to false, so a single one left out fails the whole expression.
    EXPECT_TRUE(sv.loadCrossFades && sv.loadColoursAndTimeDisplay && sv.loadAnalyzerSlots && sv.loadPaths &&
                sv.loadSkins && sv.loadProgramPaths && sv.loadRecentFormatFolders && sv.loadMidiEditorAndPitch &&
                sv.firstCrossFadeFlag && sv.saveOtherSections);
    // Both hook tables have to point at the same pair of functions, so that a folder remembered
    // through one is found through the other.
    EXPECT_EQ(GetAudioFileHooks().folderForKind, &FolderForFileKind);
    EXPECT_EQ(GetAudioFileHooks().rememberFolder, &RememberFileKindFolder);
    EXPECT_EQ(GetCompleteSaveHooks().folderForKind, &FolderForFileKind);
    EXPECT_EQ(GetCompleteSaveHooks().rememberFolder, &RememberFileKindFolder);
    // The analysis windows' own start-up (InstallVisualisationHooks) installs the rest.
}

TEST(SettingsProgram, TheInstalledServicesFillTheRecordTheEngineAndTheRecentList) {
    qortest::ScratchDir dir;
    CQor4App& app = GetQor4App();
    // The app is the one shared by the process, so its path is put back at the end of the test.
    const std::string keepPath = app.SettingsFilePath();
    {
        std::ofstream f(dir.File("Q.ini"), std::ios::binary);
        f << "[Paths]\r\nTempFilePath=" << dir.File("tmp") << "\r\nImportDirectory=D:\\In\\\r\n"
          << "FormatFileDialog_RecentDir0=C:\\a\\\r\nFormatFileDialog_RecentDir1=C:\\b\\\r\n"
          << "FormatFileDialog_RecentDir3=C:\\d\\\r\n"
          << "[CrossFade]\r\nCrossFadeTime=20\r\nCrossFadeFlags=1\r\n[Colors]\r\nGrid=255\r\n"
          << "[Midi]\r\nMidiEditorYZoom=5\r\n";
    }
    // Must come before StartSettings, because a stored TempFilePath that names a missing folder is
    // ignored.
    std::filesystem::create_directories(dir.File("tmp"));
    RecentFolders().clear();
    StartSettings(dir.File("Q.ini"));
    const SettingsRecord& s = GetSettings();
    // RecentDir2 is missing, so the list ends after C:\b\.
    EXPECT_EQ(RecentFolders(), (std::vector<std::string>{"C:\\a\\", "C:\\b\\"}));
    // The services convert on the way in: a stored CrossFadeTime of 20 arrives as 40, and
    // MidiEditorYZoom 5 below as 13.0.
    EXPECT_EQ(s.CrossFades[1].cfs_InTime, 40);
    EXPECT_DOUBLE_EQ(s.MidiEditorYZoom, 13.0);
    EXPECT_EQ(GetDisplayColours().Grid, 255u);
    EXPECT_EQ(GetEngineSettings().ImportDirectory, "D:\\In\\");
    EXPECT_EQ(GetEngineSettings().TempFilePath, dir.File("tmp"));
    // The start has also taken the lock on the temporary folder, and made that folder, since just
    // tmp existed before.
    EXPECT_EQ(LockedTemporaryFolder(), std::string(GetTempFolder()));
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("tmp/Qorvane Temporary Files")));
    // The first default crossfade's flag goes into Flags2 at the save.
    GetSettings().Flags2 &= ~0x4000000u;
    RecentFolders().insert(RecentFolders().begin(), "C:\\new\\");
    EndSettings();
    EXPECT_NE(GetSettings().Flags2 & 0x4000000u, 0u);
    EXPECT_EQ(app.GetProfileString("Paths", "FormatFileDialog_RecentDir0", ""), "C:\\new\\");
    EXPECT_EQ(app.GetProfileString("Paths", "FormatFileDialog_RecentDir2", ""), "C:\\b\\");
    EXPECT_EQ(app.GetProfileString("Paths", "FormatFileDialog_RecentDir3", ""), "C:\\d\\");
    // The lock outlives EndSettings and is given up here, before the scratch folder goes away.
    EXPECT_TRUE(ReleaseTemporaryFolder());
    RecentFolders().clear();
    app.SetSettingsFilePath(keepPath);
    ResetEngineSettings();
    // The record, the colours, the engine settings and the recent list are shared by the process,
    // so they go back to defaults for the tests that follow.
    FillEngineDefaultSettings(GetSettings(), "");
    SetDefaultColours();
}

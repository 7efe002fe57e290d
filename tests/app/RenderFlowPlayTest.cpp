// `Qor8_E project.VIP` opens a virtual project and plays it once: the file
// output device receives the whole project (and at most the rest of its last
// block), and the program ends on its own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

#include "TestSupport.h"
#include "app/EngineWiring.h"
#include "engine/GlobalInfo.h"
#include "engine/PageCache.h"
#include "engine/Projekt.h"
#include "platform/os/Path.h"
#include "storage/LoadSave.h"

// Runs the built program as a child process on a file from the scratch folder and judges it by its
// exit status and by the WAV file that QOR_AUDIO names as its output. The first test builds its
// project with the engine inside the test process and shuts that engine down before the child
// starts; the second needs only a sine file and a hand-written edit list. The results are measured
// with the sox tools.
TEST(RenderFlowPlay, ProgramPlaysAVirtualProjectOnce) {
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    InstallEngineServices();
    ASSERT_EQ(CreateGlobalInfo(), 1);
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    ProjektRequest r = qortest::VirtualProjectRequest("play.VIP", 2, 12000, 48000, folder.c_str());
    r.pr_VisibleTracks = 2;
    ProjektInfo* v = CreateProjekt(&r);
    ASSERT_NE(v, nullptr);
    // No object is placed on the tracks, so this length, 0.25 s at 48000 Hz, is what the output is
    // measured against.
    v->pi_Length = 12000;
    ASSERT_NE(SaveProjektFile(v, folder + "play.VIP", 1, 0), nullptr);
    DeleteProjekt(v);
    FreeAllPages();
    FreeGlobalInfo();

    const std::string out = dir.File("out.wav");
    // A program that does not end is stopped after 60 s with status 124, which fails the check for
    // a leading "0". Leak detection is off so that a leak report cannot change the exit status.
    // Program output goes to log.txt, leaving only the status for Shell to return.
    const std::string cmd = "cd '" + dir.Path() + "' && QOR_AUDIO='file:" + out +
                            "' ASAN_OPTIONS=detect_leaks=0 timeout 60 '" + std::string(QOR_BINARY_DIR) +
                            "/Qor8_E' --display=headless '" + dir.File("play.VIP") + "' > log.txt 2>&1; echo $?";
    const std::string rc = qortest::Shell(cmd);
    EXPECT_EQ(rc.substr(0, 1), "0") << qortest::ReadWholeFile(dir.File("log.txt"));
    const std::string frames = qortest::Shell("soxi -s '" + out + "'");
    // A missing or unreadable file gives text without a leading number, which atol turns into 0,
    // and the lower bound fails.
    const long n = std::atol(frames.c_str());
    EXPECT_GE(n, 12000) << frames;
    EXPECT_LE(n, 12000 + 2 * 4000) << frames;
}

TEST(RenderFlowPlay, ProgramPlaysAnEditListThroughTheRenderEngine) {
    qortest::ScratchDir dir;
    // One second of a 441 Hz sine at half scale, placed by the edit list at 0.5 s.
    ASSERT_EQ(qortest::Shell("sox -n -r 44100 -c 2 -b 16 '" + dir.File("a.wav") +
                             "' synth 1 sine 441 vol 0.5 2>&1; echo $?"),
              "0\n");
    // The object lies from 22050 to 66150, 0.5 s to 1.5 s, and uses the source from 0 to 44100.
    const std::string text = "TRUV EDL File Format Version 1.20\nSample Rate: 44100\nSource Table Entries:\n\"" +
                             plat::os::ToWindowsPath(dir.File("a.wav")) +
                             "\"\nTrack 1 \"Lead\"\n1 1 22050 66150 0 44100 0\n";
    {
        std::ofstream f(dir.File("list.edl"), std::ios::binary);
        f << text;
    }
    const std::string out = dir.File("out.wav");
    const std::string cmd = "cd '" + dir.Path() + "' && QOR_AUDIO='file:" + out +
                            "' ASAN_OPTIONS=detect_leaks=0 timeout 60 '" + std::string(QOR_BINARY_DIR) +
                            "/Qor8_E' --display=headless '" + dir.File("list.edl") + "' > log.txt 2>&1; echo $?";
    EXPECT_EQ(qortest::Shell(cmd).substr(0, 1), "0") << qortest::ReadWholeFile(dir.File("log.txt"));
    // Silence before the object, the sine while it plays.
    const std::string head = qortest::Shell("sox '" + out + "' -n trim 0 0.45 stat 2>&1 | grep 'Maximum amp'");
    // The second trim value is a length, so this measures 0.6 s to 1.4 s and stays 0.1 s clear of
    // both object edges.
    const std::string body = qortest::Shell("sox '" + out + "' -n trim 0.6 0.8 stat 2>&1 | grep 'RMS     amp'");
    EXPECT_NE(head.find("0.000000"), std::string::npos) << head;
    const double rms = std::atof(body.substr(body.find(':') + 1).c_str());
    // A sine of amplitude 0.5 has an RMS of 0.5 / sqrt(2), about 0.354, so a level change on the
    // way of more than 0.02 fails.
    EXPECT_NEAR(rms, 0.5 / std::sqrt(2.0), 0.02) << body;
}

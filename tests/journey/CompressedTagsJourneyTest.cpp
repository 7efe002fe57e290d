// Tags of compressed files on the program's SDL window: an edit list of a lame-made MP3
// with an ID3v1 tag and an oggenc-made Ogg Vorbis file with comments, the CD menu's
// "Set Track Indices on Object Edges" and Ctrl+S, all by X input; the saved project
// holds the tracks named by the titles and their CD-TEXT from the tags.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

// (<cmath> first: the fixture uses std::lround)
#include "journey/JourneyFixture.h"

namespace {

TEST_F(Journey, TaggedMp3AndOggObjectsBecomeCdTracksWithTheirTagsInTheSavedProject) {
    const std::string plain = dir_.File("plain.wav"), mp3 = dir_.File("a.mp3"), ogg = dir_.File("b.ogg");
    Sox("-n -r 44100 -c 2 -b 16 " + plain + " synth 1 sine 440 gain -12");
    std::string out;
    ASSERT_EQ(journey::Run({"lame", "--quiet", "--id3v1-only", "--tt", "Mp3 Song", "--ta", "Mp3 Singer", "--tl", "The Album",
                            "--ty", "2001", "--tg", "17", plain, mp3},
                           {}, &out),
              0)
        << out;
    ASSERT_EQ(journey::Run({"oggenc", "-Q", "-c", "TITLE=Ogg Song", "-c", "ARTIST=Ogg Singer", "-c", "DATE=2002", plain, "-o", ogg},
                           {}, &out),
              0)
        << out;
    const std::string stem = "journeytags" + std::to_string(::getpid());
    {
        std::FILE* f = std::fopen(dir_.File(stem + ".edl").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // The two files five seconds apart on one track (CD tracks lie four seconds apart at least).
        std::fprintf(f, "TRUV EDL File Format Version 1.20\r\nSample Rate: 44100\r\nSource Table Entries:\r\n\"%s\"\r\n\"%s\"\r\n"
                        "Track 1 \"T1\"\r\n1 1 0 44100 0 44100 0.00\r\n2 1 220500 264600 0 44100 0.00\r\n",
                     WindowsPath(mp3).c_str(), WindowsPath(ogg).c_str());
        std::fclose(f);
    }
    // An edit list's project is saved beside the list.
    const std::string saved = dir_.File(stem + ".VIP");
    std::filesystem::remove(saved);
    auto app = Start({dir_.File(stem + ".edl")});
    ASSERT_FALSE(journey::WaitForWindow(x_, "Qor", 30).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // CD menu (the sixth of the menu bar), "Set Track Indices on Object Edges" by its letter.
    x_.Key("alt");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 0; i < 5; ++i) x_.Key("Right");
    x_.Key("Down");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Key("i");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    x_.Key("ctrl+s");
    for (int i = 0; i < 50 && !std::filesystem::exists(saved); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(std::filesystem::exists(saved)) << app->Log();
    std::string project;
    for (int i = 0; i < 20; ++i) {
        project = ReadFile(saved);
        if (project.find("Ogg Singer") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (const char* text : {"Mp3 Song", "Mp3 Singer", "2001", "The Album", "Ogg Song", "Ogg Singer", "2002"})
        EXPECT_NE(project.find(text), std::string::npos) << text << "\n" << app->Log();
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
    std::filesystem::remove(saved);
}

}  // namespace

// Opening a TOC whose second audio file starts inside the first: File > Open Project
// > "Table of Content (*.TOC)..." (Alt, Down, O, T), the file typed into the open
// dialog, and the program's notice that the file was cut shows as a second window
// of the program, which Return closes; the files the TOC names stay as they were.
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

#include "journey/JourneyFixture.h"

namespace {

// The program's windows named "Qorvane Audio Workstation" (the frame and its boxes).
int TocJourneyBoxWindows(const journey::XServer& x) {
    std::string out;
    x.Xdo({"search", "--onlyvisible", "--name", "Qorvane Audio Workstation"}, &out);
    int n = 0;
    for (char c : out) n += c == '\n';
    return n;
}

TEST_F(Journey, AnOpenedTocNoticesTheFileItCutWhereItOverlaps) {
    const std::string a = dir_.File("a.wav"), b = dir_.File("b.wav");
    Sox("-r 44100 -c 2 -n -b 16 " + a + " synth 4410s sine 440 gain -12");
    Sox("-r 44100 -c 2 -n -b 16 " + b + " synth 4410s sine 660 gain -12");
    const std::string before = ReadFile(a) + ReadFile(b);
    const std::string toc = dir_.File("cut.toc");
    {
        std::FILE* f = std::fopen(toc.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "TABLE OF CONTENTS (TOC) FILE\r\nFILE \"%s\" AT 0\r\nFILE \"%s\" AT 4000\r\nINDEX AT 0\r\n",
                     WindowsPath(a).c_str(), WindowsPath(b).c_str());
        std::fclose(f);
    }
    auto app = Start({});
    ASSERT_FALSE(journey::WaitForWindow(x_, "Qorvane Audio", 30).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const int windows = TocJourneyBoxWindows(x_);
    x_.Key("alt");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_.Key("Down");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    x_.Key("o");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    x_.Key("t");
    ASSERT_FALSE(journey::WaitForWindow(x_, "Load a TCX file", 15).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Type(WindowsPath(toc));
    x_.Key("Return");
    ASSERT_TRUE(WaitUntil([&] { return TocJourneyBoxWindows(x_) > windows; }, 15))
        << "no notice of the cut file\n" << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    journey::Screen shown;
    ASSERT_TRUE(x_.Grab(&shown));
    x_.Key("Return");
    EXPECT_TRUE(WaitUntil([&] { return TocJourneyBoxWindows(x_) == windows; }, 15)) << "the notice stayed open";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    journey::Screen closed;
    ASSERT_TRUE(x_.Grab(&closed));
    EXPECT_GT(closed.CountDifferences(shown, 0, 0, closed.width, closed.height), 100) << "the screen did not change when the notice closed";
    EXPECT_EQ(ReadFile(a) + ReadFile(b), before);
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

}  // namespace

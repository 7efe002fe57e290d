// Compressed files dropped on the program's SDL window by X input (XDND): a lame-made
// MP3 and an oggenc-made Ogg Vorbis file open as two project windows, and Playback >
// Play Once in each plays its file as ffmpeg decodes it, on both sides, within the
// codecs' rounding. The screen shows the windows; the capture file holds what played.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

// (<cmath> first: the fixture uses std::lround)
#include "journey/JourneyFixture.h"
#include "journey/XdndSource.h"

namespace {

TEST_F(Journey, AnMp3AndAnOggFileDroppedOnTheMainWindowOpenAndPlayAsFfmpegDecodesThem) {
    const std::string src = dir_.File("src.wav"), mp3 = dir_.File("dropped.mp3"), ogg = dir_.File("dropped.ogg"),
                      out = dir_.File("out.wav");
    Sox("-n -r 44100 -c 2 -b 16 " + src + " synth 0.8 sine 330 sine 550 gain -8");
    std::string log;
    ASSERT_EQ(journey::Run({"lame", "--quiet", "-b", "192", src, mp3}, {}, &log), 0) << log;
    ASSERT_EQ(journey::Run({"oggenc", "-Q", "-q", "6", src, "-o", ogg}, {}, &log), 0) << log;
    audio_ = "file-rt:";
    auto app = Start({});
    const std::string frame = journey::WaitForWindow(x_, "Qorvane Audio", 30);
    ASSERT_FALSE(frame.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const journey::Rect fr = journey::WindowRect(x_, frame);
    const int dropX = fr.x + 900, dropY = fr.y + 577;
    x_.Xdo({"mousemove", "--sync", std::to_string(dropX), std::to_string(dropY)});
    journey::Screen before, after;
    ASSERT_TRUE(x_.Grab(&before));
    {
        journey::XdndSource files(x_.Display());
        ASSERT_EQ(files.Drop(std::stoul(frame), dropX, dropY, {mp3, ogg}), "") << app->Log();
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));  // the windows open and their peaks are built
    // On the screen: the two project windows with their waveforms fill the empty client area.
    ASSERT_TRUE(x_.Grab(&after));
    EXPECT_GT(before.CountDifferences(after, fr.x + 20, fr.y + 100, fr.x + fr.w - 20, fr.y + fr.h - 60), 20000)
        << app->Log();
    const auto playOnce = [&](const std::string& file) {
        std::filesystem::remove(out);
        x_.Key("alt+p");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        x_.Key("o");
        const std::vector<float> got = SettledCapture(out);
        const std::vector<float> ref = FfmpegSamples(file);
        ASSERT_GT(ref.size(), 44100u) << file;
        // As long as the decode (within the last Vorbis block ffmpeg's decoder trims
        // otherwise than the stream's granule positions).
        EXPECT_NEAR(static_cast<double>(got.size()), static_cast<double>(ref.size()), 2.0 * 256) << file << "\n" << app->Log();
        // After the play start's 3 ms fade, the difference's RMS is at most -70 dBFS.
        double sum = 0;
        size_t n = 0;
        for (size_t i = 2 * 133; i < got.size() && i < ref.size(); ++i, ++n) {
            const double d = got[i] - std::round(ref[i] * 32768.0) / 32768.0;
            sum += d * d;
        }
        ASSERT_GT(n, 44100u) << file;
        EXPECT_LE(10 * std::log10(sum / static_cast<double>(n) + 1e-20), -70.0) << file;
    };
    playOnce(ogg);  // the newer window is the active one
    // The first window's caption lies one caption height above the second's.
    x_.Click(fr.x + 396, fr.y + 92);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    playOnce(mp3);
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

}  // namespace

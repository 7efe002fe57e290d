// File > Export Audio > Windows Media... on the program's SDL window by X input: the
// settings dialog confirmed with Return (its first profile, 40 kbit/s at 32 kHz
// stereo), the file named in the name dialog. The written file is a Windows Media
// Audio stream of that rate, channels and bitrate holding the edit list's object; the
// stored web playlist option brings the web playlist and the local test playlist,
// both naming the file. Then Export Audio > Wave... with the IMA ADPCM codec chosen in
// "Choose Wave Codec" writes an IMA ADPCM WAV file that decodes to the object.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

// (<cmath> first: the fixture uses std::lround)
#include "journey/JourneyFixture.h"

namespace {

std::string ProbeWma(const std::string& path, const char* entries) {
    std::string out;
    journey::Run({"ffprobe", "-v", "error", "-show_entries", entries, "-of", "default=nw=1:nk=1", path}, {}, &out);
    std::string joined;
    for (char c : out) joined += c == '\n' ? ' ' : c;
    while (!joined.empty() && joined.back() == ' ') joined.pop_back();
    return joined;
}

// Interleaved 16-bit samples of a raw file.
std::vector<int16_t> Raw16(const std::string& path) {
    const std::string bytes = ReadFile(path);
    std::vector<int16_t> v(bytes.size() / 2);
    std::memcpy(v.data(), bytes.data(), v.size() * 2);
    return v;
}

TEST_F(Journey, WindowsMediaAndWaveCodecExportsWriteTheChosenStreams) {
    {
        std::FILE* f = std::fopen(ini_.c_str(), "ab");
        ASSERT_NE(f, nullptr);
        std::fputs("[Windows Media Export]\r\nwebWVX=1\r\n", f);
        std::fclose(f);
    }
    Sox("-n -r 44100 -c 1 -b 16 " + dir_.File("m.wav") + " synth 1 sine 330 gain -6");
    Sox(dir_.File("m.wav") + " " + dir_.File("ref.wav") + " trim 0 22050s remix 1 1");
    const std::string list = dir_.File("song.edl");
    WriteEditList(list, {dir_.File("m.wav")}, "Track 1 \"T1\"\r\n1 1 0 22050 0 22050 0.00\r\n");
    auto app = Start({list});
    ASSERT_FALSE(journey::WaitForWindow(x_, "Qor", 30).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    x_.Key("alt+f");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Up wraps to "E&xit"; 17 more entries up is "Export &Audio"; "Windows Media..." is
    // four entries below "&Wave...".
    for (int i = 0; i < 18; ++i) {
        x_.Key("Up");
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    x_.Key("Right");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 0; i < 4; ++i) {
        x_.Key("Down");
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    x_.Key("Return");
    ASSERT_FALSE(journey::WaitForWindow(x_, "Windows Media Export Settings", 15).empty()) << app->Log();
    x_.Key("Return");
    ASSERT_FALSE(journey::WaitForWindow(x_, "Choose name", 15).empty()) << app->Log();
    const std::string wma = dir_.File("export.wma");
    x_.Type(WindowsPath(wma));
    x_.Key("Return");
    const std::string web = dir_.File("export.wvx"), local = dir_.File("test_local.wvx");
    auto listing = [&] {
        std::string names;
        for (const auto& e : std::filesystem::directory_iterator(dir_.path)) names += e.path().filename().string() + " ";
        return names;
    };
    ASSERT_TRUE(WaitUntil([&] { return ProbeWma(wma, "format=duration") != ""; }, 20)) << listing() << app->Log();
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(web); }, 5)) << listing();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(ProbeWma(wma, "stream=codec_name,sample_rate,channels,bit_rate"), "wmav2 32000 2 40000");
    EXPECT_NEAR(std::atof(ProbeWma(wma, "format=duration").c_str()), 0.5, 0.15);
    // The stream decodes to the mix (resampled to 32 kHz by sox) within the codec's
    // error, every channel, once aligned on the codec's delay.
    std::string log;
    ASSERT_EQ(journey::Run({"ffmpeg", "-v", "error", "-y", "-i", wma, "-f", "s16le", "-ac", "2", "-ar", "32000",
                            dir_.File("decoded.raw")},
                           {}, &log),
              0)
        << log;
    Sox("-q " + dir_.File("ref.wav") + " -t raw -e signed -b 16 -c 2 " + dir_.File("ref32.raw") + " rate -v 32000");
    const std::vector<int16_t> got = Raw16(dir_.File("decoded.raw")), want = Raw16(dir_.File("ref32.raw"));
    ASSERT_GT(want.size(), 20000u);
    ASSERT_GT(got.size(), 20000u);
    for (int c = 0; c < 2; ++c) {
        double best = 1e9;
        for (int lag = 0; lag < 2500; ++lag) {
            double diff = 0, signal = 0;
            for (size_t i = 4000; i < 14000; ++i) {
                const size_t g = 2 * (i + static_cast<size_t>(lag)) + static_cast<size_t>(c);
                if (g >= got.size()) break;
                const double d = got[g] - want[2 * i + static_cast<size_t>(c)];
                diff += d * d, signal += static_cast<double>(want[2 * i + static_cast<size_t>(c)]) * want[2 * i + static_cast<size_t>(c)];
            }
            if (signal > 0 && diff > 0) best = std::min(best, 10 * std::log10(diff / signal));
        }
        EXPECT_LT(best, -15.0) << "channel " << c;
    }
    // Both playlists name the written file.
    const std::string webText = ReadFile(web), localText = ReadFile(local);
    EXPECT_NE(webText.find("<REF HREF = \"export.wma\"/>"), std::string::npos) << webText;
    EXPECT_NE(localText.find("export.wma\"/>"), std::string::npos) << localText;

    // Export Audio > Wave...: in "Choose Wave Codec" the codec box has the focus; two
    // entries down is IMA ADPCM, whose format for the mix (44.1 kHz stereo) is chosen;
    // Return is OK.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    x_.Key("alt+f");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int i = 0; i < 18; ++i) {
        x_.Key("Up");
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    x_.Key("Right");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_.Key("Return");
    ASSERT_FALSE(journey::WaitForWindow(x_, "Choose Wave Codec", 15).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 0; i < 2; ++i) {
        x_.Key("Down");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    x_.Key("Return");
    ASSERT_FALSE(journey::WaitForWindow(x_, "Choose name", 15).empty()) << app->Log();
    const std::string adpcm = dir_.File("adpcm.wav");
    x_.Type(WindowsPath(adpcm));
    x_.Key("Return");
    ASSERT_TRUE(WaitUntil([&] { return ProbeWma(adpcm, "format=duration") != ""; }, 20)) << listing() << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(ProbeWma(adpcm, "stream=codec_name,sample_rate,channels"), "adpcm_ima_wav 44100 2");
    ASSERT_EQ(journey::Run({"ffmpeg", "-v", "error", "-y", "-i", adpcm, "-f", "s16le", "-ac", "2", dir_.File("adpcm.raw")},
                           {}, &log),
              0)
        << log;
    Sox("-q " + dir_.File("ref.wav") + " -t raw -e signed -b 16 -c 2 " + dir_.File("ref44.raw"));
    const std::vector<int16_t> ima = Raw16(dir_.File("adpcm.raw")), ref44 = Raw16(dir_.File("ref44.raw"));
    ASSERT_GE(ima.size(), ref44.size());
    for (int c = 0; c < 2; ++c) {
        double diff = 0, signal = 0;
        for (size_t i = static_cast<size_t>(c); i < ref44.size(); i += 2)
            diff += (ima[i] - ref44[i]) * static_cast<double>(ima[i] - ref44[i]), signal += ref44[i] * static_cast<double>(ref44[i]);
        EXPECT_LT(10 * std::log10(diff / signal), -15.0) << "channel " << c;
    }
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

}  // namespace

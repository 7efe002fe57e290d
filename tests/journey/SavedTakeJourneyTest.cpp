// A take recorded and kept, then File > Save Project (Ctrl+S): the take is whole on
// disk while the program still runs. Its wave project's header and its peak file
// name the length recorded, and a bounce of the saved project from the command line
// (another process, as a second copy or a crash would find the files) plays the take
// as recorded, the input's samples.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

#include "journey/JourneyFixture.h"

namespace {

constexpr int kToolbarRecordX = 838, kToolbarStopX = 778, kToolbarY = 37;
constexpr int kSecondTrackRecordReadyX = 105, kSecondTrackRecordReadyY = 406;

// The 32-bit little-endian word at `at` of `bytes`.
uint32_t Word(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    return v;
}

TEST_F(Journey, ASavedTakeIsWholeOnDiskWhileTheProgramRuns) {
    const std::string in = dir_.File("in.wav");
    // A stereo input of two sines, longer than the take.
    Sox("-n -r 44100 -c 2 -b 16 " + in + " synth 6 sine 300 sine 700 vol 0.5");
    Sox("-n -r 44100 -c 1 -b 16 " + dir_.File("quiet.wav") + " trim 0 0.5");
    const std::string takes = dir_.File("takes");
    std::filesystem::create_directory(takes);
    {
        std::FILE* f = std::fopen(ini_.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fprintf(f,
                     "[Tip]\r\nStartUp=1\r\n[Factors]\r\nFlags=604015619\r\n[Sync]\r\nDitherFlags=1\r\n"
                     "[Paths]\r\nRecordDirectory=%s\\\r\nVipDirectory=%s\\\r\n",
                     WindowsPath(dir_.path).c_str(), WindowsPath(takes).c_str());
        std::fclose(f);
    }
    const std::string stem = "take" + std::to_string(::getpid());
    // The project goes beside its list, the takes into the project's folder.
    const std::string list = takes + "/" + stem + ".edl";
    WriteEditList(list, {dir_.File("quiet.wav")}, "Track 1 \"T1\"\r\n1 1 0 22050 0 22050 0.00\r\nTrack 2 \"T2\"\r\n");
    audio_ = "file-rt:";
    env_ = {"QOR_AUDIO_IN=file-rt:" + in};
    std::unique_ptr<journey::Program> app;
    std::string frame;
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForFrame(app, frame, {list}));
    const journey::Rect fr = journey::WindowRect(x_, frame);
    x_.Click(fr.x + kSecondTrackRecordReadyX, fr.y + kSecondTrackRecordReadyY);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const auto takeFile = [&] {
        for (const auto& e : std::filesystem::directory_iterator(takes))
            if (e.path().extension() == ".WAV") return e.path().string();
        return std::string();
    };
    x_.Click(fr.x + kToolbarRecordX, fr.y + kToolbarY);
    ASSERT_TRUE(WaitUntil([&] {
        const std::string t = takeFile();
        std::error_code ec;
        return !t.empty() && std::filesystem::file_size(t, ec) > 2 * 176400;
    }, 20)) << "no take grew\n" << app->Log();
    x_.Click(fr.x + kToolbarStopX, fr.y + kToolbarY);
    ASSERT_FALSE(journey::WaitForWindow(x_, "Recording finished", 10).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    x_.Key("Return");
    ASSERT_TRUE(WaitUntil([&] { return journey::WaitForWindow(x_, "Recording finished", 0.1).empty(); }, 10));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // Ctrl+S in the project window.
    x_.Click(fr.x + 600, fr.y + fr.h - 8);
    x_.Xdo({"mousemove", "--sync", std::to_string(fr.x + 600), std::to_string(fr.y + 300)});
    x_.Key("ctrl+s");
    const std::string saved = takes + "/" + stem + ".VIP";
    WaitForSaved(saved);
    ASSERT_TRUE(std::filesystem::exists(saved)) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));

    const std::string take = takeFile();
    ASSERT_FALSE(take.empty());
    const std::vector<float> recorded = Samples(take);
    ASSERT_GT(recorded.size(), 2u * 88200u);
    const size_t frames = recorded.size() / 2;
    // The take's samples are the input's, from some frame of it on.
    const std::vector<float> input = Samples(in);
    size_t lead = 0;
    while (lead < frames && recorded[2 * lead] == 0.0f && recorded[2 * lead + 1] == 0.0f) ++lead;
    ASSERT_LT(lead, frames);
    size_t from = 0;
    while (from + 1 < input.size() / 2 &&
           (input[2 * from] != recorded[2 * lead] || input[2 * from + 1] != recorded[2 * lead + 1] ||
            input[2 * from + 2] != recorded[2 * lead + 2]))
        ++from;
    size_t same = 0;
    for (size_t i = lead; i < frames && from + (i - lead) < input.size() / 2; ++i)
        same += recorded[2 * i] == input[2 * (from + i - lead)] && recorded[2 * i + 1] == input[2 * (from + i - lead) + 1];
    const size_t played = std::min(frames - lead, input.size() / 2 - from);
    EXPECT_GE(same, played - played / 100) << "the take is not the input";

    // The take's wave project header names its length in frames; its peak file holds
    // a value pair for every 128 values of a channel.
    std::string hdp = take, peaks = take;
    hdp.replace(hdp.size() - 4, 4, ".HDP");
    peaks.replace(peaks.size() - 4, 4, ".H2");
    const std::string header = ReadFile(hdp);
    const size_t shdp = header.find("SHDP");
    ASSERT_NE(shdp, std::string::npos) << hdp;
    bool lengthNamed = false;
    for (size_t at = shdp + 8; at + 4 <= std::min(header.size(), shdp + 8 + 256); at += 4)
        lengthNamed = lengthNamed || Word(header, at) == frames;
    EXPECT_TRUE(lengthNamed) << "the header does not name the take's " << frames << " frames";
    ASSERT_TRUE(std::filesystem::exists(peaks)) << peaks;
    EXPECT_GE(std::filesystem::file_size(peaks), frames * 2 / 128 * 2);

    // The saved project bounced by another process while this one runs: the take plays
    // at the project's start, as recorded (the first track is silent).
    const std::string mix = dir_.File("mix.wav");
    std::filesystem::create_directory(dir_.File("bounce-tmp"));
    std::string out;
    const std::string bounceIni = dir_.File("bounce.ini");
    std::filesystem::copy_file(ini_, bounceIni);
    ASSERT_EQ(journey::Run({Bin(), "--display=headless", "--settings=" + bounceIni, "--bounce=" + mix, "--bounce-format=float",
                            saved},
                           {"QOR_AUDIO=null", "TMPDIR=" + dir_.File("bounce-tmp")}, &out),
              0)
        << out;
    EXPECT_EQ(out.find("behind physical sample"), std::string::npos) << out;
    const std::vector<float> bounced = Samples(mix);
    ASSERT_GE(bounced.size(), recorded.size()) << out;
    double worst = 0;
    for (size_t i = 0; i < recorded.size(); ++i) worst = std::max(worst, std::fabs(double(bounced[i]) - recorded[i]));
    EXPECT_LT(worst, 1e-4) << "the bounce does not play the take";
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

}  // namespace

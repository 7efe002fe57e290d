// The tempo-pitch editor reached as a user reaches it, on the program's SDL window
// under an X server of the test's own, driven by X input; what its play buttons
// play is checked in the file the real-time file device writes.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "journey/JourneySupport.h"

#include "journey/JourneyFixture.h"

namespace {

// The 16-bit values of a WAV file's first channel, through sox.
std::vector<int16_t> TempoJourneyLeft(const std::string& wav) {
    std::string raw;
    journey::Run({"sh", "-c", "sox -D " + wav + " -t raw -e signed -b 16 - remix 1 2>/dev/null"}, {}, &raw);
    std::vector<int16_t> v(raw.size() / 2);
    std::memcpy(v.data(), raw.data(), v.size() * 2);
    return v;
}

// Every sample of a WAV file (all channels) as sox decodes it.
std::string TempoJourneyValues(const std::string& wav) {
    std::string raw;
    journey::Run({"sh", "-c", "sox -D " + wav + " -t raw -e signed -b 16 - 2>/dev/null"}, {}, &raw);
    return raw;
}

// The size of a file, 0 while there is none.
uintmax_t TempoJourneySize(const std::string& path) {
    std::error_code e;
    const uintmax_t n = std::filesystem::file_size(path, e);
    return e ? 0 : n;
}

// Offline Effects > Resample / Time Stretching... on a 3 s 440 Hz tone opens the
// tempo-pitch editor; +3 typed as the pitch, "Play Ori&ginal" plays the file as it
// is, "&Play / Stop" pressed while it plays switches to the processed project and,
// pressed again, stops: what the device wrote last is the tone at 440 x 2^(3/12) Hz,
// shorter than the tone.
// Escape leaves the file's samples as they were.
TEST_F(Journey, TheTempoPitchEditorsPlaySwitchesFromTheOriginalToTheShiftedTone) {
    const std::string in = dir_.File("tone.wav");
    Sox("-n -r 44100 -c 2 -b 16 " + in + " synth 3 sine 440 vol 0.5");
    const std::string before = TempoJourneyValues(in);
    audio_ = "file-rt:";
    auto app = Start({in});
    ASSERT_FALSE(journey::WaitForWindow(x_, "Qor", 30).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // The bar: File, Edit, Object, View, Range, CD/DVD, Offline Effects; the twelfth
    // entry of Offline Effects is Resample / Time Stretching.
    const std::string dialog = OpenOfflineEffect(12, "Resampling / Time Stretching");
    ASSERT_FALSE(dialog.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto [px, py] = DialogPoint(x_, dialog, 432, 286, 99, 48);  // the pitch edit (164)
    x_.Click(px, py);
    x_.Key("End");
    for (int i = 0; i < 12; ++i) x_.Key("BackSpace");
    x_.Type("3");
    x_.Key("Tab");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string out = dir_.File("out.wav");
    const auto [ox, oy] = DialogPoint(x_, dialog, 432, 286, 163, 254);  // Play Original (465)
    x_.Click(ox, oy);
    ASSERT_TRUE(WaitUntil([&] { return TempoJourneySize(out) > 44 + 4 * 8820; }, 10)) << "Play Original did not play\n"
                                                                                     << app->Log();
    const auto [playX, playY] = DialogPoint(x_, dialog, 432, 286, 43, 254);  // Play / Stop (189)
    x_.Click(playX, playY);
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    x_.Click(playX, playY);
    // The stopped device's file stays as it is.
    uintmax_t last = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const uintmax_t n = TempoJourneySize(out);
            const bool still = n == last && n > 0;
            last = n;
            return still;
        },
        10));
    const std::vector<int16_t> got = TempoJourneyLeft(out);
    ASSERT_GT(got.size(), 22050u) << "the switched play wrote too little\n" << app->Log();
    EXPECT_LT(got.size(), 88200u) << "the second press did not stop the play";
    // The tone's frequency from its rising zero crossings over the middle of the play.
    const size_t from = 4410, to = got.size() - 4410;
    int first = -1, lastCrossing = -1, crossings = 0;
    for (size_t i = from + 1; i < to; ++i)
        if (got[i - 1] < 0 && got[i] >= 0) {
            if (first < 0) first = static_cast<int>(i);
            lastCrossing = static_cast<int>(i);
            ++crossings;
        }
    ASSERT_GT(crossings, 10);
    const double hz = 44100.0 * (crossings - 1) / (lastCrossing - first);
    EXPECT_NEAR(hz, 440.0 * std::pow(2.0, 3.0 / 12.0), 5.0) << app->Log();
    x_.Key("Escape");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(TempoJourneyValues(in) == before) << "the file's samples changed";
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

}  // namespace

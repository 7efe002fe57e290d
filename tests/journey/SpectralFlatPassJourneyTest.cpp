// The offline dehisser with nothing to take away, as a person runs it: a 16-bit
// file of white noise opened, Offline Effects > Dehissing... reached by keys,
// Reduction 0 typed into its edit, OK pressed with the mouse, and the written file
// read back: every sample of both channels is the one it held before.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>

#include "journey/JourneyFixture.h"

namespace {

// The bytes of a WAV file's data chunk.
std::string FlatPassJourneyData(const std::string& file) {
    std::string b;
    journey::Run({"sh", "-c", "sox -D " + file + " -t raw - 2>/dev/null"}, {}, &b);
    return b;
}

TEST_F(Journey, DehissingWithReductionZeroLeavesEverySampleAsItWas) {
    const std::string in = dir_.File("flat.wav");
    Sox("-R -n -r 44100 -c 2 -b 16 " + in + " synth 0.5 whitenoise gain -6");
    const std::string before = FlatPassJourneyData(in);
    ASSERT_EQ(before.size(), 4u * 22050u);
    const auto stamp = std::filesystem::last_write_time(in);
    auto app = Start({in});
    ASSERT_FALSE(journey::WaitForWindow(x_, "Qor", 30).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // Normalize ... Change Sample Rate, FFT Filter / Analyzer, Noise Reduction,
    // Dehissing.
    const std::string dialog = OpenOfflineEffect(16, "Dehisser");
    ASSERT_FALSE(dialog.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    // The template is in pixels (720 x 420 client).
    const journey::Rect r = journey::WindowRect(x_, dialog);
    const int border = (r.w - 720) / 2, top = r.h - 420 - border;
    const auto at = [&](int px, int py) { return std::pair<int, int>{r.x + border + px, r.y + top + py}; };
    const auto [ex, ey] = at(610 + 30, 184 + 10);  // Reduction (edit 498)
    x_.Click(ex, ey);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    x_.Key("End");
    for (int i = 0; i < 6; ++i) x_.Key("BackSpace");
    x_.Type("0");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto [ox, oy] = at(456 + 40, 388 + 13);  // OK
    x_.Click(ox, oy);
    // The processed range is written back into the file.
    const bool written = WaitUntil([&] { return std::filesystem::last_write_time(in) != stamp; }, 20);
    ASSERT_TRUE(written) << app->Log();
    std::string got;
    WaitUntil(
        [&] {
            got = FlatPassJourneyData(in);
            return got.size() == before.size();
        },
        5);
    ASSERT_EQ(got.size(), before.size());
    size_t differing = 0;
    for (size_t i = 0; i < got.size(); ++i) differing += got[i] != before[i];
    EXPECT_EQ(differing, 0u);
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

}  // namespace

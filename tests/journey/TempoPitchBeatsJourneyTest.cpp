// "Find Beat Markers" of the tempo-pitch editor reached as a user reaches it, on
// the program's SDL window under an X server of the test's own, driven by X
// input; what OK writes is checked in the file.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "journey/JourneySupport.h"

#include "journey/JourneyFixture.h"

namespace {

// Every sample of a WAV file (all channels, interleaved) as sox decodes it.
std::vector<int16_t> BeatsJourneySamples(const std::string& wav) {
    std::string raw;
    journey::Run({"sh", "-c", "sox -D " + wav + " -t raw -e signed -b 16 - 2>/dev/null"}, {}, &raw);
    std::vector<int16_t> v(raw.size() / 2);
    std::memcpy(v.data(), raw.data(), v.size() * 2);
    return v;
}

// Offline Effects > Resample / Time Stretching... on a stereo click track (a click
// every 22050 frames) opens the tempo-pitch editor; "Beat Marker Slicing" chosen
// in the algorithm list, "Find Beat Markers" clicked, 1.25 typed as the factor and
// OK: the file is 1.25 times as long and every click starts at 1.25 times its old
// place in both channels (the slices follow the markers the search found).
TEST_F(Journey, TheTempoPitchEditorsFindBeatMarkersSlicesTheClickTrackByItsClicks) {
    const std::string in = dir_.File("clicks.wav");
    Sox("-n -r 44100 -c 2 -b 16 " + in + " synth 0.02 sine 1000 vol 0.9 pad 0 0.48 repeat 3");
    auto app = Start({in});
    ASSERT_FALSE(journey::WaitForWindow(x_, "Qor", 30).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // The bar: File, Edit, Object, View, Range, CD/DVD, Offline Effects; the twelfth
    // entry of Offline Effects is Resample / Time Stretching.
    x_.Key("alt");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 0; i < 6; ++i) x_.Key("Right");
    x_.Key("Down");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int i = 0; i < 12; ++i) x_.Key("Down");
    x_.Key("Return");
    const std::string dialog = journey::WaitForWindow(x_, "Resampling / Time Stretching", 15);
    ASSERT_FALSE(dialog.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The algorithm list (4073): Resample, Standard, Smooth, Beat Marker Slicing, ...
    const auto [cx, cy] = DialogPoint(x_, dialog, 432, 286, 82, 150);
    x_.Click(cx, cy);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_.Key("Home");
    for (int i = 0; i < 3; ++i) x_.Key("Down");
    x_.Key("Return");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto [fx, fy] = DialogPoint(x_, dialog, 432, 286, 286, 203);  // Find Beat Markers (573)
    x_.Click(fx, fy);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    const auto [ex, ey] = DialogPoint(x_, dialog, 432, 286, 99, 28);  // the factor edit (163)
    x_.Click(ex, ey);
    x_.Key("End");
    for (int i = 0; i < 12; ++i) x_.Key("BackSpace");
    x_.Type("1.25");
    x_.Key("Tab");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto [okX, okY] = DialogPoint(x_, dialog, 432, 286, 309, 254);  // OK
    x_.Click(okX, okY);
    const size_t want = static_cast<size_t>(std::llround(88200 * 1.25)) * 2;
    std::vector<int16_t> got;
    ASSERT_TRUE(WaitUntil(
        [&] {
            got = BeatsJourneySamples(in);
            return got.size() == want;
        },
        15))
        << "the file holds " << got.size() / 2 << " frames\n"
        << app->Log();
    for (int ch = 0; ch < 2; ++ch)
        for (int k = 1; k < 4; ++k) {
            const long expect = std::lround(22050 * k * 1.25);
            long onset = -1;
            for (long f = expect - 3000; f < expect + 3000 && onset < 0; ++f)
                if (std::abs(got[static_cast<size_t>(2 * f + ch)]) > 0.3 * 32768) onset = f;
            EXPECT_NEAR(static_cast<double>(onset), static_cast<double>(expect), 300.0) << ch << " click " << k;
        }
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

}  // namespace

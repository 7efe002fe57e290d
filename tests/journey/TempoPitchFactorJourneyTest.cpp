// The tempo-pitch editor's factor and crossfade controls reached as a user reaches
// them, on the program's SDL window under an X server of the test's own, driven by X
// input: the screen shows the ticked box and the factor, the file written by OK its
// length, and the editor opened again shows the box as OK left it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "journey/JourneySupport.h"

#include "journey/JourneyFixture.h"

namespace {

// The frame count of a WAV file as sox reads it, -1 when it cannot.
long TempoFactorJourneyFrames(const std::string& wav) {
    std::string out;
    if (journey::Run({"soxi", "-s", wav}, {}, &out) != 0) return -1;
    return std::atol(out.c_str());
}

// Offline Effects > Resample / Time Stretching... on a 1 s tone: 60 typed as the new
// tempo (the old one is 120), "Calculate Time Factor" shows the factor 2 it takes from
// the effect, "Create crossfade" is ticked (the box changes on the screen) and OK
// writes the tone twice as long. Opened again, the editor shows the box ticked.
TEST_F(Journey, TheTempoPitchEditorsCalculatedFactorAndCrossfadeBoxReachOk) {
    const std::string in = dir_.File("tone.wav");
    Sox("-n -r 44100 -c 2 -b 16 " + in + " synth 1 sine 440 vol 0.5");
    auto app = Start({in});
    ASSERT_FALSE(journey::WaitForWindow(x_, "Qor", 30).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::string dialog = OpenOfflineEffect(12, "Resampling / Time Stretching");
    ASSERT_FALSE(dialog.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto [bx, by] = DialogPoint(x_, dialog, 432, 286, 310, 78);  // the new tempo (178)
    x_.Click(bx, by);
    x_.Key("End");
    for (int i = 0; i < 12; ++i) x_.Key("BackSpace");
    x_.Type("60");
    x_.Key("Tab");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto [cx, cy] = DialogPoint(x_, dialog, 432, 286, 279, 111);  // Calculate Time Factor (114)
    x_.Click(cx, cy);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The box of "Create crossfade" (4054) before and after a click on it.
    const auto [l, t] = DialogPoint(x_, dialog, 432, 286, 200, 256);
    const auto [r, b] = DialogPoint(x_, dialog, 432, 286, 212, 266);
    journey::Screen unticked, ticked;
    ASSERT_TRUE(x_.Grab(&unticked));
    const auto [kx, ky] = DialogPoint(x_, dialog, 432, 286, 205, 261);
    x_.Click(kx, ky);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(x_.Grab(&ticked));
    EXPECT_GT(ticked.CountDifferences(unticked, l, t, r, b), 4) << "the box did not change";
    const auto [ok, oky] = DialogPoint(x_, dialog, 432, 286, 309, 254);  // OK (1)
    x_.Click(ok, oky);
    ASSERT_TRUE(WaitUntil([&] { return TempoFactorJourneyFrames(in) == 88200; }, 15))
        << TempoFactorJourneyFrames(in) << " frames\n" << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    dialog = OpenOfflineEffect(12, "Resampling / Time Stretching");
    ASSERT_FALSE(dialog.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    journey::Screen again;
    ASSERT_TRUE(x_.Grab(&again));
    // Closer to the ticked look than to the unticked one (a focus frame aside).
    EXPECT_LT(again.CountDifferences(ticked, l, t, r, b), again.CountDifferences(unticked, l, t, r, b))
        << "the box is not ticked at the next opening: " << again.CountDifferences(ticked, l, t, r, b) << " vs "
        << again.CountDifferences(unticked, l, t, r, b);
    x_.Key("Escape");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

}  // namespace

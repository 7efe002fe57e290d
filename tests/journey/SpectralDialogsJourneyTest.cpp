// The offline spectral dialogs as a person reaches them: from the Offline Effects
// menu by keys, values typed into the dialog's edits, the graph looked at on the
// screen, OK pressed with the mouse, and the file read back.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "journey/JourneyFixture.h"

namespace {

// Offline Effects > Dehissing... on quiet white noise (-70 dBFS, a float file):
// Absorption 100 and Reduction 30 typed into their edits put every bin of every
// frame below the threshold (10^2 - 1) x 0.7, so each bin is multiplied by
// 10^(-30/20). The graph is drawn on the screen; OK writes the file, which lies
// 30 dB below the source, and every sample of it away from the two ends is the
// source's sample times 10^-1.5.
TEST_F(Journey, DehissingTypedIntoItsEditsLowersQuietNoiseByTheReduction) {
    const std::string in = dir_.File("hiss.wav");
    Sox("-R -n -r 44100 -c 1 -e floating-point -b 32 " + in + " synth 1 whitenoise vol -70dB");
    const std::vector<float> before = Samples(in);
    ASSERT_EQ(before.size(), 44100u);
    auto app = Start({in});
    ASSERT_FALSE(journey::WaitForWindow(x_, "Qor", 30).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // Normalize ... Change Sample Rate (13 steps), FFT Filter / Analyzer, Noise
    // Reduction, Dehissing.
    const std::string dialog = OpenOfflineEffect(16, "Dehisser");
    ASSERT_FALSE(dialog.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    // The template is in pixels (720 x 420 client).
    const journey::Rect r = journey::WindowRect(x_, dialog);
    const int border = (r.w - 720) / 2, top = r.h - 420 - border;
    const auto at = [&](int px, int py) { return std::pair<int, int>{r.x + border + px, r.y + top + py}; };
    const auto typeInto = [&](int px, int py, const std::string& text) {
        const auto [ex, ey] = at(px, py);
        x_.Click(ex, ey);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        x_.Key("End");
        for (int i = 0; i < 6; ++i) x_.Key("BackSpace");
        x_.Type(text);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    };
    typeInto(494 + 35, 184 + 10, "100");  // Absorption (edit 467)
    typeInto(610 + 30, 184 + 10, "30");   // Reduction (edit 498)
    // The graph (group 507 at 64, 50, 396 x 220) holds the curves: many pixels
    // differ from its background.
    journey::Screen screen;
    ASSERT_TRUE(x_.Grab(&screen));
    const auto [gx, gy] = at(64, 50);
    EXPECT_GT(screen.CountNot(gx + 4, gy + 4, gx + 392, gy + 216, screen.At(gx + 2, gy + 2)), 400)
        << "the dehisser's graph is not drawn";
    const auto [ox, oy] = at(456 + 40, 388 + 13);  // OK
    x_.Click(ox, oy);
    std::vector<float> got;
    const bool written = WaitUntil(
        [&] {
            got = Samples(in);
            return got.size() == before.size() && got != before;
        },
        20);
    ASSERT_TRUE(written) << app->Log();
    double err = 0, sig = 0;
    for (size_t i = 4096; i + 4096 < got.size(); ++i) {
        const double want = before[i] * std::pow(10.0, -1.5);
        err += (got[i] - want) * (got[i] - want);
        sig += want * want;
    }
    ASSERT_GT(sig, 0.0);
    double in2 = 0, out2 = 0;
    for (size_t i = 4096; i + 4096 < got.size(); ++i) in2 += double(before[i]) * before[i], out2 += double(got[i]) * got[i];
    std::printf("level %.3f dB, residual %.2f dB\n", 10 * std::log10(out2 / in2), 10 * std::log10(err / sig + 1e-30));
    EXPECT_NEAR(10 * std::log10(out2 / in2), -30.0, 0.1);
    // What is left lies well below the reduced noise: the overlapping windows
    // alone give the input back, so only the dehisser's own curve departs from
    // the plain gain.
    EXPECT_LT(10 * std::log10(err / sig + 1e-30), -45.0);
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

}  // namespace

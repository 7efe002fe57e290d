// The advanced dynamics editor as a person reaches it: Offline Effects > Advanced
// Dynamics... by keys, its Gain fader clicked and reset, the limiter knee of its
// transfer graph right-clicked, the value entry that opens there filled in with the
// mouse and keys, OK pressed twice, and the file limited to the level typed.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "journey/JourneyFixture.h"

namespace {

// The visible windows whose title holds `name`.
std::set<std::string> AdvDynJourneyWindows(const journey::XServer& x, const std::string& name) {
    std::set<std::string> ids;
    std::string out;
    if (!x.Xdo({"search", "--onlyvisible", "--name", name}, &out)) return ids;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) ids.insert(line);
    return ids;
}

// The largest magnitude of the 16-bit samples of a WAV file's data chunk, in dB of
// full scale (-200 when there is none).
double AdvDynJourneyPeakDb(const std::string& bytes) {
    const size_t at = bytes.find("data");
    if (at == std::string::npos || at + 8 > bytes.size()) return -200.0;
    int peak = 0;
    for (size_t i = at + 8; i + 1 < bytes.size(); i += 2) {
        const int16_t v = static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8));
        peak = std::max(peak, std::abs(static_cast<int>(v)));
    }
    return peak > 0 ? 20.0 * std::log10(peak / 32768.0) : -200.0;
}

// A 1 kHz sine at -1 dBFS on two channels. The editor opens with its limiter knee at the top right of
// the graph (-0.1 dB); a right click there opens the value entry at the knee, drawn
// in the program's dialog colours; "-12" and "-6" typed and its OK move the knee to
// -6 dB out. The editor's OK processes the file: its peak comes out at -6 dB.
TEST_F(Journey, TheAdvancedDynamicsLimiterKneeTakesTypedValuesFromItsRightClick) {
    const std::string in = dir_.File("loud.wav");
    Sox("-R -n -r 44100 -c 2 -b 16 " + in + " synth 0.4 sine 1000 vol -1dB");
    const std::string before = ReadFile(in);
    ASSERT_FALSE(before.empty());
    auto app = Start({in});
    ASSERT_FALSE(journey::WaitForWindow(x_, "Qor", 30).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // Normalize, Normalize (Quick access), Parametric Equalizer, Graphic Equalizer,
    // Dynamics, then Advanced Dynamics (six steps down from the menu's title).
    const std::string dialog = OpenOfflineEffect(6, "Advanced Dynamics");
    ASSERT_FALSE(dialog.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    // The template is in pixels (760 x 500 client); the graph (control 768) at (12, 12),
    // its plot 18 right and 15 down inside, 238 pixels square: -0.1 dB in and out lies
    // 238 x 79.9 / 80 pixels across and 1 down from the plot's top.
    const journey::Rect r = journey::WindowRect(x_, dialog);
    const int border = (r.w - 760) / 2, top = r.h - 500 - border;
    const int kx = r.x + border + 12 + 18 + 237, ky = r.y + top + 12 + 15 + 1;
    // The Gain fader (944 at (702, 80), 36 x 148) clicked above its thumb steps the
    // make-up gain up a page: the thumb and the gain edit (289 at (696, 232), 48 x 20)
    // change; its Reset (237 at (696, 258), 48 x 24) brings both back as they were.
    {
        const int ox = r.x + border, oy = r.y + top;
        auto differing = [&](const journey::Screen& a, const journey::Screen& b, int left, int upper, int w, int h) {
            int n = 0;
            for (int y = oy + upper; y < oy + upper + h; ++y)
                for (int x = ox + left; x < ox + left + w; ++x) n += a.At(x, y) != b.At(x, y);
            return n;
        };
        journey::Screen rest, stepped, reset;
        ASSERT_TRUE(x_.Grab(&rest));
        x_.Click(ox + 720, oy + 90);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        ASSERT_TRUE(x_.Grab(&stepped));
        EXPECT_GT(differing(rest, stepped, 702, 80, 36, 148), 0) << "the Gain fader's thumb did not move";
        EXPECT_GT(differing(rest, stepped, 696, 232, 48, 20), 0) << "the gain edit did not follow the fader";
        x_.Click(ox + 720, oy + 270);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        ASSERT_TRUE(x_.Grab(&reset));
        EXPECT_EQ(differing(rest, reset, 702, 80, 36, 148), 0) << "Reset did not bring the Gain fader back";
        EXPECT_EQ(differing(rest, reset, 696, 232, 48, 20), 0) << "Reset did not bring the gain back to 0";
    }
    const std::set<std::string> windowsBefore = AdvDynJourneyWindows(x_, "");
    x_.Click(kx, ky, 3);
    std::string entry;
    WaitUntil(
        [&] {
            for (const std::string& id : AdvDynJourneyWindows(x_, ""))
                if (!windowsBefore.count(id)) entry = id;
            return !entry.empty();
        },
        10);
    ASSERT_FALSE(entry.empty()) << "no value entry came up\n" << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const journey::Rect e = journey::WindowRect(x_, entry);
    EXPECT_LE(std::abs(e.x - kx), 12) << "the entry opened away from the knee";
    EXPECT_LE(std::abs(e.y - ky), 30) << "the entry opened away from the knee";
    journey::Screen shot;
    ASSERT_TRUE(x_.Grab(&shot));
    // Its face in the program's dialog colour (192, 192, 192) beside the two edits.
    int face = 0;
    for (int y = e.y + 2; y < e.y + e.h - 2; ++y)
        for (int x = e.x + 2; x < e.x + e.w - 2; ++x) face += shot.At(x, y) == 0xC0C0C0u;
    EXPECT_GT(face, e.w * e.h / 4) << "the value entry is not drawn in the dialog colours";
    // Template 617: 174 x 39 dialog units; INPUT: edit at (38, 5), OUTPUT: at (38, 21),
    // OK at (118, 4), each 44 x 12.
    for (const auto& [dx, dy, digits] : {std::tuple{38 + 22, 5 + 6, "12"}, std::tuple{38 + 22, 21 + 6, "6"}}) {
        const auto [fx, fy] = DialogPoint(x_, entry, 174, 39, dx, dy);
        x_.Click(fx, fy);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        x_.Key("End");
        for (int i = 0; i < 8; ++i) x_.Key("BackSpace");
        x_.Key("minus");
        x_.Type(digits);
    }
    const auto [okx, oky] = DialogPoint(x_, entry, 174, 39, 118 + 25, 4 + 7);
    x_.Click(okx, oky);
    EXPECT_TRUE(WaitUntil([&] { return !AdvDynJourneyWindows(x_, "").count(entry); }, 10)) << "the entry stayed open";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Click(r.x + border + 420 + 50, r.y + top + 460 + 14);  // the editor's OK
    EXPECT_TRUE(WaitUntil([&] { return journey::WaitForWindow(x_, "Advanced Dynamics", 0.2).empty(); }, 15))
        << "OK did not close the editor";
    std::string after;
    WaitUntil(
        [&] {
            after = ReadFile(in);
            return after != before;
        },
        15);
    ASSERT_NE(after, before) << "the file was not processed\n" << app->Log();
    EXPECT_NEAR(AdvDynJourneyPeakDb(before), -1.0, 0.1);
    EXPECT_NEAR(AdvDynJourneyPeakDb(after), -6.0, 0.5);
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

}  // namespace

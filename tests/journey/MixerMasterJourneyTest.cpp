// The mixer's master section and tail driven with X input: "Rec. Auto" goes on and
// off, the band switches of the tail take the strips' AUX band, their EQ rows and their input row off the screen and
// bring them back, and the master's
// "Link" switched on makes the left master fader dragged down lower both sides of
// what the Transport Console plays.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "journey/JourneyFixture.h"

namespace {

// The built-in mixer layout, from the mixer's client origin: the head (40), the one
// column of two strips (60 each) that the one-track project shows, the master section
// (120) and the tail. Below the input row (22
// high) the AUX band runs from 70 to 165 (in the tail: Help, Rec. Auto, Group, the input
// attenuation, AUX Reset); the tail's "Hide. AUX " switch sits at 5..28, 486..504, its
// EQ switch at 30..53, 508..526; the EQ band runs from 268 to 395; the master's "Link"
// at 32..88, 486..502; its left fader (30 wide from 26) has its handle at 0 dB 34
// pixels below the fader's top at 510.
constexpr int kHead = 40, kStrips = 2 * 60, kMaster = 120;

bool Grab(const journey::XServer& x, journey::Screen* s) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return x.Grab(s);
}

TEST_F(Journey, TheMixersAuxBandSwitchAndTheMastersLinkedFaderWorkByMouse) {
    const double g = MixerJourneyGain([&](const journey::Rect& m) {
        // The window keeps its lower right corner while it shrinks and grows: the tail's rows beside
        // the AUX band, and the master's faders below the bands, are looked at.
        const int tailX = m.x + kHead + kStrips + kMaster;
        const int auxX0 = tailX + 2, auxX1 = tailX + 83, auxY0 = m.y + 72, auxY1 = m.y + 162;
        const int faderX0 = m.x + kHead + kStrips + 2, faderY0 = m.y + 510, faderY1 = m.y + 658;
        journey::Screen before, hidden, shown, idle, recording;
        // "Rec. Auto" (the tail's x 43..79, y 72..90, beside Help) shows from the start;
        // clicked it shows on, clicked again it goes off as it was, the strips giving
        // their levels again (the capture below is the mix as the strips set it).
        const int recX = tailX + 61, recY = m.y + 81;
        ASSERT_TRUE(Grab(x_, &idle));
        x_.Click(recX, recY);
        ASSERT_TRUE(Grab(x_, &recording));
        EXPECT_GT(recording.CountDifferences(idle, recX - 14, recY - 6, recX + 14, recY + 6), 20)
            << "Rec. Auto does not show on";
        // Not so soon that the second click is a double click.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        x_.Click(recX, recY);
        ASSERT_TRUE(Grab(x_, &before));
        EXPECT_EQ(before.CountDifferences(idle, recX - 14, recY - 6, recX + 14, recY + 6), 0)
            << "Rec. Auto does not show off again";
        const int hideX = m.x + kHead + kStrips + kMaster + 16, hideY = m.y + 495;
        x_.Click(hideX, hideY);
        ASSERT_TRUE(Grab(x_, &hidden));
        // The AUX band's rows are gone (the window is lower by them); the faders below
        // stay where they were.
        EXPECT_GT(hidden.CountDifferences(before, auxX0, auxY0, auxX1, auxY1), 300)
            << "the AUX band did not change on the screen";
        EXPECT_EQ(hidden.CountDifferences(before, faderX0 + 24, faderY0, faderX0 + 54, faderY1), 0)
            << "hiding the AUX band moved the faders";
        // The switch itself shows on.
        EXPECT_GT(hidden.CountDifferences(before, hideX - 10, hideY - 8, hideX + 10, hideY + 8), 20)
            << "the band switch does not show its state";
        // The switch stays where it was on the screen (the window kept its lower right
        // corner): a click there again, not so soon that it is a double click.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        x_.Click(hideX, hideY);
        ASSERT_TRUE(Grab(x_, &shown));
        EXPECT_GT(shown.CountDifferences(hidden, auxX0, auxY0, auxX1, auxY1), 300)
            << "the AUX band did not come back";
        const journey::Rect back = journey::WindowRect(x_, journey::WaitForWindow(x_, "Mixer", 5));
        EXPECT_EQ(back.h, m.h) << "the mixer did not take its height back";
        EXPECT_EQ(back.y + back.h, m.y + m.h) << "the mixer's lower edge moved";
        // The EQ band switch (the second row's middle one) takes the strips' EQ rows
        // (127 pixels) off: the window is that much lower, its lower edge stays; a
        // second click brings them back. The window has its snapped width now: its
        // strips are looked at from its own left edge.
        const int eqX = tailX + 41, eqY = m.y + 517;
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        x_.Click(eqX, eqY);
        journey::Screen noEq;
        ASSERT_TRUE(Grab(x_, &noEq));
        const journey::Rect shrunk = journey::WindowRect(x_, journey::WaitForWindow(x_, "Mixer", 5));
        EXPECT_EQ(shrunk.h, m.h - 127) << "hiding the EQ band did not take its height off";
        EXPECT_EQ(shrunk.y + shrunk.h, m.y + m.h) << "the mixer's lower edge moved";
        EXPECT_GT(noEq.CountDifferences(shown, back.x + kHead, back.y + 268, back.x + kHead + 120, back.y + 395), 300)
            << "the EQ rows did not change on the screen";
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        x_.Click(eqX, eqY);
        journey::Screen withEq;
        ASSERT_TRUE(Grab(x_, &withEq));
        const journey::Rect again = journey::WindowRect(x_, journey::WaitForWindow(x_, "Mixer", 5));
        EXPECT_EQ(again.h, m.h) << "the EQ band did not come back";
        EXPECT_EQ(withEq.CountDifferences(shown, back.x + kHead, back.y + 268, back.x + kHead + 120, back.y + 395), 0)
            << "the EQ rows did not come back as they were";
        // The inputs switch (the second row's last one, x 55..78) takes the strips'
        // input row (22 pixels) off: the window is that much lower, its lower edge
        // stays, and what stood below the row stays where it was on the screen: the
        // master's faders and the tail's Play/Stop (x 5..80, y 28..46), which moves up
        // with it. A second click brings the row back as it was.
        const int inX = tailX + 66;
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        x_.Click(inX, eqY);
        journey::Screen noInputs;
        ASSERT_TRUE(Grab(x_, &noInputs));
        const journey::Rect lower = journey::WindowRect(x_, journey::WaitForWindow(x_, "Mixer", 5));
        EXPECT_EQ(lower.h, m.h - 22) << "hiding the input row did not take its height off";
        EXPECT_EQ(lower.y + lower.h, m.y + m.h) << "the mixer's lower edge moved";
        EXPECT_EQ(noInputs.CountDifferences(withEq, faderX0 + 24, faderY0, faderX0 + 54, faderY1), 0)
            << "hiding the input row moved the master's faders on the screen";
        EXPECT_EQ(noInputs.CountDifferences(withEq, tailX + 7, m.y + 30, tailX + 78, m.y + 44), 0)
            << "Play/Stop did not move up with the rows below the input row";
        EXPECT_GT(noInputs.CountDifferences(withEq, inX - 10, eqY - 8, inX + 10, eqY + 8), 20)
            << "the inputs switch does not show its state";
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        x_.Click(inX, eqY);
        journey::Screen withInputs;
        ASSERT_TRUE(Grab(x_, &withInputs));
        EXPECT_EQ(journey::WindowRect(x_, journey::WaitForWindow(x_, "Mixer", 5)).h, m.h)
            << "the input row did not come back";
        EXPECT_EQ(withInputs.CountDifferences(withEq, back.x + kHead, back.y, back.x + kHead + 120, back.y + 70), 0)
            << "the input row and the trim knobs did not come back as they were";
        // "Link" on, then the left master fader dragged 40 pixels down.
        const int masterX = m.x + kHead + kStrips;
        x_.Click(masterX + 60, m.y + 494);
        journey::Screen linked;
        ASSERT_TRUE(Grab(x_, &linked));
        EXPECT_GT(linked.CountDifferences(shown, masterX + 32, m.y + 486, masterX + 88, m.y + 502), 20)
            << "the master's Link switch does not show on";
        const int fx = masterX + 41, fy = m.y + 510 + 34;
        x_.Xdo({"mousemove", "--sync", std::to_string(fx), std::to_string(fy)});
        x_.Xdo({"mousedown", "1"});
        for (int dy = 10; dy <= 40; dy += 10) {
            x_.Xdo({"mousemove", "--sync", std::to_string(fx), std::to_string(fy + dy)});
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        x_.Xdo({"mouseup", "1"});
        journey::Screen moved;
        ASSERT_TRUE(Grab(x_, &moved));
        // Both master faders' handles moved on the screen.
        for (int k = 0; k < 2; ++k)
            EXPECT_GT(moved.CountDifferences(linked, masterX + 26 + 38 * k, m.y + 510, masterX + 56 + 38 * k, m.y + 658),
                      50)
                << "master fader " << k << " did not move";
    });
    // The capture is the sine at one gain on both sides (checked sample by sample by
    // the journey), below unity: the linked master faders lowered both.
    EXPECT_LT(g, 0.9) << "the master faders did not lower the mix";
    EXPECT_GT(g, 0.01);
}

}  // namespace

// The mixer's head and the Transport Console's "Format" button driven by X input: a view
// stored by the head's first view button and recalled after "Hide Tracks", which it
// leaves hidden, and the time format chosen with the console's "Format" button.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "journey/JourneyFixture.h"

namespace {

// Two mono tracks; Window > Mixer. A click on the head's view button 1 (below the
// fader row) stores the view and lights the button; "Hide Tracks" in the tail narrows
// the mixer; the view button then leaves the strips hidden, "Hide Tracks" again brings
// them back. A right click on the tail's "Play/Stop" opens the Transport Console, whose
// "Format" button, pressed, offers the time formats: a chosen one changes the console's
// time displays and their units caption.
TEST_F(Journey, TheMixersHeadViewButtonAndTheConsolesFormatButtonWorkByMouse) {
    MixerStep step;
    ASSERT_NO_FATAL_FAILURE(StartWithTwoTrackMixer(step, "head.edl"));
    auto& app = step.app;
    const std::string& mixer = step.mixer;
    const journey::Rect m = step.m;
    // The head (40 wide): its view buttons 1 and 2 at x 2..19 and 21..38 from y 676.
    const int viewX = 10, viewY = 684;
    const journey::Screen before = GrabScreen();
    // The "Dyn" caption of the effect row is drawn in the head.
    EXPECT_GT(before.CountNot(m.x, m.y + 165, m.x + 40, m.y + 177, before.At(m.x + 1, m.y + 166)), 0)
        << "no Dyn caption in the head\n" << app->Log();
    x_.Click(m.x + viewX, m.y + viewY);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const journey::Screen stored = GrabScreen();
    EXPECT_GT(stored.CountDifferences(before, m.x + 2, m.y + 676, m.x + 19, m.y + 692), 10)
        << "the head's view button did not light\n" << app->Log();
    // "Hide Tracks" (tail, x 5..29, y 530): the mixer narrows, its lower right corner kept.
    // The tail lies right of the head, the one column of the two tracks' strips and the master.
    const int tailX = 40 + 2 * 60 + 120 + 17;
    x_.Click(m.x + tailX, m.y + 530 + 9);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    const journey::Rect narrow = journey::WindowRect(x_, mixer);
    EXPECT_LT(narrow.w, m.w) << "Hide Tracks did not narrow the mixer\n" << app->Log();
    // The view button recalls where the strips start, not which sections are hidden:
    // the mixer stays narrow. "Hide Tracks" again (now right of the head and the master)
    // brings the strips back.
    x_.Click(narrow.x + viewX, narrow.y + viewY);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    const journey::Rect recalled = journey::WindowRect(x_, mixer);
    EXPECT_EQ(recalled.w, narrow.w) << "the view button changed the hidden tracks\n" << app->Log();
    x_.Click(recalled.x + tailX - 2 * 60, recalled.y + 530 + 9);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    const journey::Rect back = journey::WindowRect(x_, mixer);
    // The strips are back: one column per track (the two of this project).
    EXPECT_EQ(back.w, narrow.w + 2 * 60) << "Hide Tracks did not bring the strips back\n" << app->Log();

    // The Transport Console from Play/Stop's right click (the tail, 85 wide, at the
    // mixer's right edge; y 28, below the input row).
    x_.Click(back.x + back.w - 43, back.y + 28 + 9, 3);
    const std::string console = journey::WaitForWindow(x_, "Transport", 10);
    ASSERT_FALSE(console.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const journey::Rect c = journey::WindowRect(x_, console);
    const journey::Screen plain = GrabScreen();
    // "Format" in the scrub section's second column (x 437..487, y 54..66); the menu's
    // second entry.
    x_.Click(c.x + 462, c.y + 60);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    x_.Key("Down");
    x_.Key("Down");
    x_.Key("Return");
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const journey::Screen chosen = GrabScreen();
    EXPECT_GT(chosen.CountDifferences(plain, c.x + 57, c.y + 3, c.x + 300, c.y + 17), 20)
        << "the chosen time format did not change the time displays\n" << app->Log();
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

}  // namespace

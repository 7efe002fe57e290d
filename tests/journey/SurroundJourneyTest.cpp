// The surround panner reached by X input: a project made surround through Tools >
// Mixer Setup... ("Stereo Master" off, "Surround Master" on: the surround bus is made
// and the track routed to it), Track > Pan/Surround Editor... opens the surround
// panner, a press on the field moves the source there, OK keeps it, and Ctrl+S writes
// the project whose track record carries the new position.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "journey/JourneyFixture.h"
#include "journey/ToolsDialogJourney.h"

namespace {

// "Pan/Surround Editor..." among the Track menu's selectable entries.
constexpr int kSurroundJourneyEditorDowns = 8;

// The first word pair of the first "tsur" chunk (the first track's panner record):
// the source's x and, five words on, its y; false when the file has none.
bool SurroundJourneyFirstPosition(const std::string& file, int32_t* x, int32_t* y) {
    uint32_t wx = 0, wy = 0;
    if (!ToolsJourneyChunkWord(file, "tsur", 0, &wx) || !ToolsJourneyChunkWord(file, "tsur", 20, &wy)) return false;
    *x = static_cast<int32_t>(wx), *y = static_cast<int32_t>(wy);
    return true;
}

// The field's rectangle on the screen: the box of the field's background colour
// within the window less the scales around it (25 to the left, 12 above, 20 past the
// right and the bottom edges).
journey::Rect SurroundJourneyField(const journey::Screen& s, const journey::Rect& w) {
    constexpr uint32_t kFieldBackground = 0x151D32;  // RGB(21, 29, 50)
    int x0 = w.x + w.w, y0 = w.y + w.h, x1 = -1, y1 = -1;
    for (int y = std::max(0, w.y); y < std::min(s.height, w.y + w.h); ++y)
        for (int x = std::max(0, w.x); x < std::min(s.width, w.x + w.w); ++x)
            if (s.At(x, y) == kFieldBackground) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    if (x1 < 0) return {};
    return {x0 + 25, y0 + 12, (x1 + 1 - 20) - (x0 + 25), (y1 + 1 - 20) - (y0 + 12)};
}

TEST_F(Journey, ASurroundProjectsPannerSourcePressedToANewPlaceIsSavedWithTheTrack) {
    ToolsJourneyProject project;
    ASSERT_TRUE(WriteToolsJourneyProject(dir_, "surroundjourney", "s.wav", 2, 13230, 440, &project));
    const std::string& saved = project.saved;
    auto app = Start({project.list});
    ASSERT_FALSE(journey::WaitForWindow(x_, "Qor", 30).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // Tools > Mixer Setup... (the 15th entry): the stereo master off, the surround one on.
    const std::string setup = OpenToolsJourneyDialog(x_, 15, "Project Mixer Setup");
    ASSERT_FALSE(setup.empty()) << app->Log();
    const auto stereo = DialogPoint(x_, setup, 404, 262, 243, 55);
    const auto surround = DialogPoint(x_, setup, 404, 262, 317, 55);
    x_.Click(stereo.first, stereo.second);
    x_.Click(surround.first, surround.second);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_.Key("Return");
    EXPECT_TRUE(WaitUntil([&] { return journey::WaitForWindow(x_, "Project Mixer Setup", 0.1).empty(); }, 5))
        << "the mixer setup stayed open";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Track > Pan/Surround Editor...
    x_.Key("alt+t");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int i = 0; i < kSurroundJourneyEditorDowns; ++i) x_.Key("Down");
    x_.Key("Return");
    const std::string panner = journey::WaitForWindow(x_, "Surround Panning Module", 15);
    ASSERT_FALSE(panner.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    journey::Screen before;
    ASSERT_TRUE(x_.Grab(&before));
    const journey::Rect f = SurroundJourneyField(before, journey::WindowRect(x_, panner));
    ASSERT_GT(f.w, 100) << "no field on the screen";
    EXPECT_NEAR(f.h, f.w * 2 / 3, 2) << "the field is 2/3 as high as wide";
    // A press at 80% across and half-way down (no speaker there) moves the source to it.
    const int px = f.x + f.w * 8 / 10, py = f.y + f.h / 2;
    x_.Click(px, py);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    journey::Screen after;
    ASSERT_TRUE(x_.Grab(&after));
    EXPECT_GT(after.CountDifferences(before, px - 8, py - 8, px + 8, py + 8), 20) << "the source is not drawn there";
    // OK: the window opens with the focus on Play/Stop, so OK is clicked. It keeps its
    // distance from the lower right corner (123 and 28 pixels to its middle).
    {
        const journey::Rect wr = journey::WindowRect(x_, panner);
        const int border = 4;
        x_.Click(wr.x + wr.w - border - 123, wr.y + wr.h - border - 28);
    }
    EXPECT_TRUE(WaitUntil([&] { return journey::WaitForWindow(x_, "Surround Panning Module", 0.1).empty(); }, 5))
        << "the panner stayed open";
    x_.Key("ctrl+s");
    WaitForSaved(saved);
    const std::string file = ReadFile(saved);
    int32_t x = 0, y = 0;
    ASSERT_TRUE(SurroundJourneyFirstPosition(file, &x, &y)) << app->Log();
    // Field units: 1000 across, 666 down, from the pixel offsets.
    EXPECT_NEAR(x, std::floor((px - f.x) * 1000.0 / f.w + 0.5), 4);
    EXPECT_NEAR(y, std::floor((py - f.y) * 666.0 / f.h + 0.5), 4);
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
    std::filesystem::remove(saved);
}

}  // namespace

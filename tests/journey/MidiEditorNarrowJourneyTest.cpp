// The MIDI editor made narrow with its event list shown, by X input: the raster list
// keeps its place and opens its menu, and the zoom menu below the note area (with the
// zoom buttons) sets a quarter as the view, checked on the screen.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "journey/JourneySupport.h"
#include "journey/XdndSource.h"

#include "journey/JourneyFixture.h"

namespace {

// The editor of a dropped MIDI file with its event list on (Alt+L) and its velocity
// lane off (Alt+V), at most 699 pixels wide: the raster list still stands at 66..114 x 8..28 and a click there
// opens its menu (Down five times and Return change its text); the zoom menu lies on
// the zoom buttons' row (652..696 moved with the width), the controller lane's design
// height (80) below its design place; its "1 Quarter" redraws the note area.
TEST_F(Journey, TheNarrowMidiEditorKeepsItsRasterListAndItsZoomMenuBesideTheZoomButtons) {
    const std::string mid = dir_.File("two.mid");
    WriteTwoNoteMidi(mid);
    MidiDropStep step;
    ASSERT_NO_FATAL_FAILURE(StartWithDroppedMidi(step, mid, "narrow"));
    ASSERT_NO_FATAL_FAILURE(OpenMidiEditor(step));
    auto& app = step.app;
    const std::string& editor = step.editor;
    x_.Key("alt+l");  // "Show Eventlist"
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Key("alt+v");  // "Show Velocity Editor" off: the zoom row moves down by the lane's design height
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const journey::Rect wide = journey::WindowRect(x_, editor);
    x_.Xdo({"windowsize", "--sync", editor, "660", std::to_string(wide.h)});
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    const journey::Rect er = journey::WindowRect(x_, editor);
    ASSERT_LE(er.w, 699);
    // The editor's control starts below its menu bar (20 pixels).
    const int cx = er.x, cy = er.y + 20, dx = er.w - 900, dy = (er.h - 20) - 560;
    journey::Screen before, listed, zoomed;
    ASSERT_TRUE(x_.Grab(&before));
    x_.Click(cx + 90, cy + 18);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int i = 0; i < 5; ++i) x_.Key("Down");
    x_.Key("Return");
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ASSERT_TRUE(x_.Grab(&listed));
    EXPECT_GT(before.CountDifferences(listed, cx + 66, cy + 8, cx + 114, cy + 28), 10) << "the raster list did not change";
    // The zoom menu's first entry, "1 Quarter": the first note (a quarter) then spans the
    // note area.
    const int zoomY = cy + 410 + 80 + dy + 9;
    x_.Click(cx + 652 + dx + 22, zoomY);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Key("Down");
    x_.Key("Return");
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ASSERT_TRUE(x_.Grab(&zoomed));
    // The note area (right of the keyboard lane) shows the new view.
    EXPECT_GT(listed.CountDifferences(zoomed, cx + 350, cy + 70, cx + er.w - 30, cy + 300), 200)
        << "the zoom menu did not change the view";
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

}  // namespace

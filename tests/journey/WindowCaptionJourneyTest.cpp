// Windows that are not dialogs of a modal loop, opened the user's way on an X server
// without a window manager: Track > Pan/Surround Editor... (the stereo panner), Track >
// Track Effects > Track Plugins... (the chain editor) and the parameter window of the
// plug-in inserted there. Each shows its caption with its title above its client part,
// inside the screen and below the main window's menu bar; a drag of the caption moves
// the window and a click on its close box closes it. The main window shows its caption
// above its menu bar as well, and a drag of it moves the window.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "journey/JourneyFixture.h"

namespace {

// The caption's band above a window's client part (the native window the X server
// knows): the caption is 19 pixels high over a border of 3, the band its rows 5..17
// above the client's top, less the close box.
struct CaptionBand {
    int x0, y0, x1, y1;
};
CaptionBand CaptionBandOf(const journey::Rect& r) { return {r.x + 4, r.y - 17, r.x + r.w - 30, r.y - 5}; }

// Whether the band shows a caption: one fill colour over most of it with the title's
// letters on it, where the screen showed something else before the window opened.
// `why` says what is missing.
bool CaptionShows(const journey::Screen& before, const journey::Screen& after, const CaptionBand& b, std::string* why) {
    std::map<uint32_t, int> colours;
    for (int y = b.y0; y < b.y1; ++y)
        for (int x = b.x0; x < b.x1; ++x) ++colours[after.At(x, y)];
    const int all = (b.x1 - b.x0) * (b.y1 - b.y0);
    const auto fill = std::max_element(colours.begin(), colours.end(),
                                       [](const auto& a, const auto& c) { return a.second < c.second; });
    const int changed = after.CountDifferences(before, b.x0, b.y0, b.x1, b.y1);
    if (fill->second * 10 < all * 6) *why = "no caption fill: " + std::to_string(fill->second) + " of " + std::to_string(all);
    else if (all - fill->second < 30) *why = "no title on the caption";
    else if (changed * 2 < all) *why = "the band shows what lay there before (" + std::to_string(changed) + " changed)";
    else return true;
    return false;
}

class WindowCaptionJourney : public Journey {
protected:
    // The window `title` (a pattern) waited for; its caption checked against the
    // screen before it opened: showing, inside the screen and below the menu bar.
    journey::Rect ExpectCaption(const std::string& title, const journey::Screen& before, const journey::Rect& frame) {
        const std::string w = journey::WaitForWindow(x_, title, 15);
        EXPECT_FALSE(w.empty()) << title << " did not open";
        if (w.empty()) return {};
        const journey::Rect r = journey::WindowRect(x_, w);
        const CaptionBand b = CaptionBandOf(r);
        // A busy program draws the window a while after the server shows it.
        journey::Screen after;
        std::string why;
        WaitUntil(
            [&] {
                after = GrabScreen();
                return b.y0 < 0 || b.x1 <= b.x0 || CaptionShows(before, after, b, &why);
            },
            10);
        // The main window's menu bar spans its client part's first 19 rows.
        EXPECT_GE(r.y - 22, frame.y + 19) << title << ": the caption lies over the menu bar";
        EXPECT_GE(r.x - 3, 0) << title;
        EXPECT_LE(r.x + r.w + 3, after.width) << title;
        EXPECT_LE(r.y + r.h + 3, after.height) << title;
        if (b.y0 < 0 || b.x1 <= b.x0) return r;
        EXPECT_TRUE(CaptionShows(before, after, b, &why)) << title << ": " << why;
        return r;
    }
    // Clicks the close box at the caption's right end and waits until `title` is gone.
    void CloseByItsCloseBox(const std::string& title, const journey::Rect& r) {
        x_.Click(r.x + r.w - 10, r.y - 12);
        EXPECT_TRUE(WaitUntil([&] { return journey::WaitForWindow(x_, title, 0.1).empty(); }, 5))
            << "the close box left " << title << " open";
    }
    // Clicks the Track menu's title once the frame below it is still, and waits until
    // the drop-down covers that part of the frame.
    void OpenTrackMenu(const journey::Rect& fr) {
        const int x0 = fr.x + 400, y0 = fr.y + 40, x1 = fr.x + 560, y1 = fr.y + 170;
        const journey::Screen shut = StillScreen(x0, y0, x1, y1);
        x_.Click(fr.x + 394, fr.y + 9);
        EXPECT_TRUE(WaitForChange(shut, x0, y0, x1, y1, (x1 - x0) * (y1 - y0) / 4)) << "the Track menu did not open";
    }
    // Moves the pointer to a point of the frame and gives a menu time to open.
    void Rest(const journey::Rect& fr, int x, int y, int ms) {
        x_.Xdo({"mousemove", std::to_string(fr.x + x - 1), std::to_string(fr.y + y)});
        x_.Xdo({"mousemove", "--sync", std::to_string(fr.x + x), std::to_string(fr.y + y)});
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
};

TEST_F(WindowCaptionJourney, WindowsOutsideModalLoopsOpenWithTheirCaptionBelowTheMenuBar) {
    const std::string vst = dir_.File("vst");
    std::filesystem::create_directories(vst);
    std::filesystem::copy_file(std::string(QOR_BINARY_DIR) + "/testvst/gain.so", vst + "/gain.so");
    env_.push_back("VST_PATH=" + vst);
    const std::string tone = dir_.File("tone.wav");
    Sox("-n -r 44100 -c 1 -b 16 " + tone + " synth 1 sine 440 gain -6");
    const std::string list = dir_.File("captions.edl");
    WriteEditList(list, {tone}, "Track 1 \"T1\"\r\n1 1 0 44100 0 44100 0.00\r\n");
    std::unique_ptr<journey::Program> app;
    std::string frame;
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForFrame(app, frame, {list}));
    const journey::Rect fr = journey::WindowRect(x_, frame);

    // Track > Pan/Surround Editor...: a mono track gets the stereo panner.
    journey::Screen before = StillScreen(0, 0, 1280, 960);
    OpenTrackMenu(fr);
    Rest(fr, 446, 165, 400);
    x_.Xdo({"click", "1"});
    journey::Rect r = ExpectCaption("Stereo - Track: 1", before, fr);
    ASSERT_GT(r.w, 0) << app->Log();
    // The caption dragged 200 pixels right and 150 down takes the window along.
    {
        const int gx = r.x + 60, gy = r.y - 12;
        x_.Xdo({"mousemove", "--sync", std::to_string(gx), std::to_string(gy)});
        x_.Xdo({"mousedown", "1"});
        for (int k = 1; k <= 5; ++k) {
            x_.Xdo({"mousemove", "--sync", std::to_string(gx + 40 * k), std::to_string(gy + 30 * k)});
            std::this_thread::sleep_for(std::chrono::milliseconds(80));
        }
        x_.Xdo({"mouseup", "1"});
        // A busy program moves the window once it takes the drag's last motion.
        journey::Rect moved;
        WaitUntil(
            [&] {
                moved = journey::WindowRect(x_, journey::WaitForWindow(x_, "Stereo - Track: 1", 1));
                return moved.x - r.x == 200 && moved.y - r.y == 150;
            },
            5);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(moved.x - r.x, 200) << "the caption's drag did not move the window";
        EXPECT_EQ(moved.y - r.y, 150) << "the caption's drag did not move the window";
        r = moved;
    }
    CloseByItsCloseBox("Stereo - Track: 1", r);

    // Track > Track Effects > Track Plugins...: the track's chain editor. The screen
    // before it opened is the ground for the plug-in's window as well, which opens in
    // the same place.
    before = StillScreen(0, 0, 1280, 960);
    OpenTrackMenu(fr);
    // The sub-menu opens once the pointer has rested past the menu's hover delay; a
    // busy program takes its timer later, so the sub-menu is waited for where its
    // Track Plugins entry will lie before the pointer goes in.
    const journey::Screen menuOnly = GrabScreen();
    Rest(fr, 426, 49, 400);
    EXPECT_TRUE(WaitUntil(
        [&] {
            const journey::Screen now = GrabScreen();
            return now.CountDifferences(menuOnly, fr.x + 640, fr.y + 240, fr.x + 700, fr.y + 256) > 30;
        },
        10))
        << "Track Effects did not open its sub-menu";
    Rest(fr, 636, 49, 300);
    Rest(fr, 646, 248, 400);
    x_.Xdo({"click", "1"});
    const journey::Rect chain = ExpectCaption("DirectX / VST Plug-Ins Track 1", before, fr);
    ASSERT_GT(chain.w, 0) << app->Log();

    // Its VST list, the plug-in "gain" chosen and inserted ("<--"): its parameter window opens.
    x_.Click(chain.x + 571, chain.y + 33);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    x_.Click(chain.x + 457, chain.y + 59);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_.Click(chain.x + 410, chain.y + 115);
    const journey::Rect editor = ExpectCaption("gain - Track 1", before, fr);
    ASSERT_GT(editor.w, 0) << app->Log();
    CloseByItsCloseBox("gain - Track 1", editor);
    CloseByItsCloseBox("DirectX / VST Plug-Ins Track 1", chain);
    EXPECT_TRUE(app->Running()) << app->Log();
}

// The main window, placed where it was left un-maximised: its caption shows above the
// menu bar, the client part stays where the placement puts it, and a drag of the
// caption takes the window along, its caption with it.
TEST_F(WindowCaptionJourney, TheMainWindowShowsItsCaptionAndADragOfItMovesTheWindow) {
    {
        std::FILE* f = std::fopen(ini_.c_str(), "ab");
        ASSERT_NE(f, nullptr);
        std::fputs("[Windows]\r\nMainShowCmd=1\r\nMainLeftEdge=40\r\nMainTopEdge=30\r\nMainRightEdge=840\r\n"
                   "MainBottomEdge=630\r\n",
                   f);
        std::fclose(f);
    }
    const journey::Screen before = GrabScreen();
    std::unique_ptr<journey::Program> app;
    std::string frame;
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForFrame(app, frame, {}));
    const journey::Rect fr = journey::WindowRect(x_, frame);
    // The client part lies inside the window's edges, below its 19-pixel caption.
    EXPECT_EQ(fr.x, 40 + 4) << app->Log();
    EXPECT_EQ(fr.y, 30 + 23) << app->Log();
    std::string why;
    EXPECT_TRUE(CaptionShows(before, GrabScreen(), CaptionBandOf(fr), &why)) << why;

    const int gx = fr.x + 200, gy = fr.y - 12;
    x_.Xdo({"mousemove", "--sync", std::to_string(gx), std::to_string(gy)});
    x_.Xdo({"mousedown", "1"});
    for (int k = 1; k <= 5; ++k) {
        x_.Xdo({"mousemove", "--sync", std::to_string(gx + 24 * k), std::to_string(gy + 18 * k)});
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
    }
    x_.Xdo({"mouseup", "1"});
    journey::Rect moved;
    WaitUntil(
        [&] {
            moved = journey::WindowRect(x_, journey::WaitForWindow(x_, "Qorvane Audio", 1));
            return moved.x - fr.x == 120 && moved.y - fr.y == 90;
        },
        5);
    EXPECT_EQ(moved.x - fr.x, 120) << "the caption's drag did not move the main window";
    EXPECT_EQ(moved.y - fr.y, 90) << "the caption's drag did not move the main window";
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_TRUE(CaptionShows(before, GrabScreen(), CaptionBandOf(moved), &why)) << "after the drag: " << why;
    EXPECT_TRUE(app->Running()) << app->Log();
}

}  // namespace

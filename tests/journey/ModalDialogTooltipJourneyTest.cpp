// Modal dialogs opened by the mouse from a menu entry that lies over a toolbar button,
// the pointer left resting there past the tooltip delay: the toolbar's tip stays away,
// the dialog keeps its active caption, takes clicks on its controls and closes with
// Escape.
#include <chrono>
#include <string>
#include <thread>

#include "journey/JourneyFixture.h"

namespace {

// A menu dialog and where the user reaches it, in pixels from the frame's top-left
// corner: the menu title, the entry (lying over a toolbar button), the entry of its
// sub-menu when it has one; the dialog's caption; a control of the dialog (from the
// dialog's top-left corner) whose click shows: a radio button, a check box or the first
// line of a list.
struct MenuDialog {
    const char* path;
    int menuX;
    int entryX, entryY;
    int subX, subY;  // 0: no sub-menu
    const char* caption;
    int controlX, controlY;
};

constexpr MenuDialog kMenuDialogs[] = {
    {"Tools > Track Bouncing (internal Mixdown)...", 352, 396, 31, 0, 0, "Trackbouncing", 129, 230},
    {"File > Open Project > HD Wave (*.HDP)...", 17, 56, 31, 281, 31, "Load Wave Project", 30, 64},
    {"File > Open Project > RAM Wave (*.RAP)...", 17, 56, 31, 281, 56, "Load RAM Project", 30, 64},
    {"File > Open Project > Virtual Project (*.VIP)...", 17, 56, 31, 281, 67, "Load Virtual Project", 30, 64},
    {"File > Load Audio file...", 17, 56, 56, 0, 0, "Open Audio File", 30, 64},
    {"File > New Virtual Project...", 17, 56, 67, 0, 0, "Setup for new Project", 28, 227},
    {"Options > Program Preferences > Edit Keyboard Shortcuts and Menu...", 551, 576, 31, 796, 31,
     "Edit Keyboard Shortcuts", 94, 70},
};

// Whether the pixel shows an active caption (the system's dark blue) rather than the
// grey of an inactive one.
bool ActiveCaption(uint32_t rgb) {
    const int r = static_cast<int>(rgb >> 16 & 0xFF), b = static_cast<int>(rgb & 0xFF);
    return b > r + 40;
}

TEST_F(Journey, AModalDialogOpenedFromAnEntryOverAToolbarButtonStaysAliveUnderTheRestingPointer) {
    const std::string tone = dir_.File("tone.wav");
    Sox("-n -r 44100 -c 1 -b 16 " + tone + " synth 1 sine 440 gain -6");
    const std::string list = dir_.File("tips" + std::to_string(::getpid()) + ".edl");
    WriteEditList(list, {tone}, "Track 1 \"T1\"\r\n1 1 0 44100 0 44100 0.00\r\n");
    std::unique_ptr<journey::Program> app;
    std::string frame;
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForFrame(app, frame, {list}));
    const journey::Rect fr = journey::WindowRect(x_, frame);
    auto rest = [&](int x, int y, int ms) {
        x_.Xdo({"mousemove", std::to_string(fr.x + x - 1), std::to_string(fr.y + y)});
        x_.Xdo({"mousemove", "--sync", std::to_string(fr.x + x), std::to_string(fr.y + y)});
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    };
    for (const MenuDialog& d : kMenuDialogs) {
        SCOPED_TRACE(d.path);
        x_.Click(fr.x + d.menuX, fr.y + 9);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        rest(d.entryX, d.entryY, d.subX ? 800 : 400);
        if (d.subX) rest(d.subX, d.subY, 400);
        x_.Xdo({"click", "1"});
        const std::string dialog = journey::WaitForWindow(x_, d.caption, 15);
        ASSERT_FALSE(dialog.empty()) << app->Log();
        // The pointer rests on the toolbar button under the entry far past the tip's delay.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const journey::Rect r = journey::WindowRect(x_, dialog);
        const journey::Screen before = GrabScreen();
        ASSERT_GT(before.width, 0);
        EXPECT_TRUE(ActiveCaption(before.At(r.x + r.w - 60, r.y + 8)))
            << std::hex << before.At(r.x + r.w - 60, r.y + 8) << std::dec << " " << app->Log();
        // The control answers the click where it lies (a hover text of a window behind
        // would show below the pointer, not on it).
        const int cx = r.x + d.controlX, cy = r.y + d.controlY;
        x_.Click(cx, cy);
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        const journey::Screen after = GrabScreen();
        EXPECT_GT(after.CountDifferences(before, cx - 8, cy - 6, cx + 9, cy + 7), 0) << app->Log();
        EXPECT_TRUE(ActiveCaption(after.At(r.x + r.w - 60, r.y + 8)));
        x_.Key("Escape");
        bool closed = false;
        for (int i = 0; i < 50 && !closed; ++i) {
            closed = journey::WaitForWindow(x_, d.caption, 0.1).empty();
            if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_TRUE(closed) << "Escape left the dialog open " << app->Log();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    EXPECT_TRUE(app->Running()) << app->Log();
}

}  // namespace

// A wave file opened by the user, an Offline Effects dialog opened on it and left with
// Escape, and the project closed from the File menu: the program's SDL window under
// an X server of the test's own, driven by X input; the file keeps every byte and its
// modification time.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "journey/JourneySupport.h"

#include "journey/JourneyFixture.h"

namespace {

std::string UntouchedJourneyBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
int64_t UntouchedJourneyMtime(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Offline Effects > Multi Band Dynamics (Alt, six steps right, down into the menu,
// the seventh entry) opens the "Multiband Dynamics" dialog; its Cancel leaves it. File >
// Close Project (Alt, down into the menu, the fifth entry) closes the wave project: its
// window goes from the screen, and the file is byte for byte what sox wrote.
TEST_F(Journey, AWaveFileWithAnOfflineDialogCancelledIsClosedUnchanged) {
    const std::string in = dir_.File("kept.wav");
    Sox("-n -r 44100 -c 2 -b 16 " + in + " synth 0.5 sine 500 sine 900 vol 0.5");
    const std::string before = UntouchedJourneyBytes(in);
    const int64_t mtime = UntouchedJourneyMtime(in);
    ASSERT_GT(before.size(), 44u);
    auto app = Start({in});
    const std::string main = journey::WaitForWindow(x_, "Qor", 30);
    ASSERT_FALSE(main.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // The menu opens with no entry marked: Multi Band Dynamics stands 23rd, after
    // "DirectX / VST Plugins...".
    const std::string dialog = OpenOfflineEffect(23, "Multiband Dynamics");
    ASSERT_FALSE(dialog.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    // The template is in pixels (880 x 600 client); "Cancel" is at (690, 560), 84 x 25.
    const journey::Rect d = journey::WindowRect(x_, dialog);
    const int border = (d.w - 880) / 2, top = d.h - 600 - border;
    x_.Click(d.x + border + 690 + 42, d.y + top + 560 + 12);
    EXPECT_TRUE(WaitUntil([&] { return journey::WaitForWindow(x_, "Multiband Dynamics", 0.2).empty(); }, 15))
        << "Cancel did not close the dialog";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const journey::Rect r = journey::WindowRect(x_, main);
    journey::Screen open, closed;
    ASSERT_TRUE(x_.Grab(&open));
    x_.Key("alt");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_.Key("Down");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int i = 0; i < 5; ++i) x_.Key("Down");
    x_.Key("Return");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(x_.Grab(&closed));
    // The project window with its waveform filled much of the main window's client.
    int changed = 0;
    for (int y = r.y + r.h / 4; y < r.y + r.h * 3 / 4; ++y)
        for (int x = r.x + r.w / 4; x < r.x + r.w * 3 / 4; ++x) changed += open.At(x, y) != closed.At(x, y);
    EXPECT_GT(changed, r.w * r.h / 40) << "the project window is still on the screen\n" << app->Log();
    EXPECT_TRUE(UntouchedJourneyBytes(in) == before) << "the opened file was written";
    EXPECT_EQ(UntouchedJourneyMtime(in), mtime);
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
    EXPECT_TRUE(UntouchedJourneyBytes(in) == before);
}

}  // namespace

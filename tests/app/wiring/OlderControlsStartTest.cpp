// The older controls as the program starts them: the range slider's registered
// message and the dialog colours after StartProgram, and the two galleries run
// through the program itself.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/wiring/EngineWiring.h"
#include "platform/win/windows/Window.h"
#include "ui/widgets/ShellColours.h"
#include "ui/custom/ZN_Slider.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

// Both colours and the message number are read between StartProgram and StopProgram, while the
// started program's state is still up.
TEST(OlderControlsStart, StartUpRegistersTheRangeMessageAndSetsTheDialogColours) {
    qortest::ScratchDir dir;
    setenv("TMPDIR", dir.Path().c_str(), 1);
    std::string backend;
    ASSERT_TRUE(StartProgram("headless", &backend, dir.File("Qor8_E.ini")));
    EXPECT_NE(DialogFaceBrush, nullptr);
    EXPECT_NE(WindowBrush, nullptr);
    EXPECT_EQ(DialogFaceColor, pg::RGB(192, 192, 192));
    EXPECT_NE(RangeChangedMessage(), 0u);
    // Registering one name twice yields the same number, so a match shows the stored message was
    // registered under kRangeChangedName.
    EXPECT_EQ(pw::RegisterWindowMessage(kRangeChangedName), RangeChangedMessage());
    StopProgram();
    setenv("TMPDIR", "/tmp", 1);
}

TEST(OlderControlsStart, TheProgramWritesBothGalleries) {
    qortest::ScratchDir dir;
    for (const char* name : {"older", "freehand"}) {
        // The cd puts gallery.log in the scratch folder, timeout ends a hung run after 120 seconds
        // with a non-zero status, and leak detection is off so that leak reports cannot change the
        // exit status.
        const std::string cmd = "cd " + qortest::Quote(dir.Path()) + " && ASAN_OPTIONS=detect_leaks=0 timeout 120 " +
                                qortest::Quote(std::string(QOR_BINARY_DIR) + "/qor_gallery") + " --display=headless --gallery=" +
                                name + " --snapshot=" + qortest::Quote(dir.Path()) + " > gallery.log 2>&1";
        const int w = std::system(cmd.c_str());
        // std::system returns a wait status, or -1 on failure; WEXITSTATUS has meaning only after
        // WIFEXITED holds.
        ASSERT_TRUE(w != -1 && WIFEXITED(w)) << name;
        EXPECT_EQ(WEXITSTATUS(w), 0) << name << ": " << qortest::ReadWholeFile(dir.Path() + "/gallery.log");
        // The PNG's header: the window's size, width and height big-endian at bytes 16 and 20.
        const std::string png = qortest::ReadWholeFile(dir.Path() + "/gallery-" + name + ".png");
        // be32(20) reads up to byte 23, so a shorter file must stop the test here.
        ASSERT_GT(png.size(), 24u) << name;
        EXPECT_EQ(png.substr(1, 3), "PNG");
        // The uint8_t cast keeps a signed char from sign-extending: bytes 00 00 02 80 give 2 * 256
        // + 128 = 640.
        auto be32 = [&](size_t at) {
            return (static_cast<uint32_t>(static_cast<uint8_t>(png[at])) << 24) | (static_cast<uint32_t>(static_cast<uint8_t>(png[at + 1])) << 16) |
                   (static_cast<uint32_t>(static_cast<uint8_t>(png[at + 2])) << 8) | static_cast<uint8_t>(png[at + 3]);
        };
        EXPECT_GE(be32(16), 640u) << name;
        EXPECT_GE(be32(20), 380u) << name;
    }
}

// The program shows the MIDI editor's edit control: `qor_gallery --display=headless
// --gallery=midi-editor --snapshot=DIR` writes the piano roll and the drum editor
// (read back by ffmpeg) with the skin's buttons, the keyboard, notes in their
// velocity colours and the controller lane.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>

#include "EndToEndSupport.h"
#include "TestSupport.h"

namespace {

TEST(MidiEditorGallery, TheProgramShowsThePianoRollAndTheDrumEditor) {
    qortest::ScratchDir dir;
    const std::string cmd = "cd " + qortest::Quote(dir.Path()) + " && ASAN_OPTIONS=detect_leaks=0 timeout 120 " +
                            qortest::Quote(std::string(QOR_BINARY_DIR) + "/qor_gallery") +
                            " --display=headless --gallery=midi-editor --snapshot=" + qortest::Quote(dir.Path()) +
                            " > gallery.log 2>&1";
    const int w = std::system(cmd.c_str());
    ASSERT_TRUE(w != -1 && WIFEXITED(w));
    ASSERT_EQ(WEXITSTATUS(w), 0) << qortest::ReadWholeFile(dir.File("gallery.log"));
    constexpr int kWidth = 900, kHeight = 560;
    for (const char* name : {"gallery-midi-editor.png", "gallery-midi-editor-drums.png"}) {
        const std::string rgb = qortest::Shell("ffmpeg -v error -i " + qortest::Quote(dir.File(name)) +
                                               " -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
        ASSERT_EQ(rgb.size(), static_cast<size_t>(kWidth) * kHeight * 3) << name;
        auto count = [&](int l, int t, int r, int b, auto want) {
            int n = 0;
            for (int y = t; y < b; ++y)
                for (int x = l; x < r; ++x) {
                    const auto* p = reinterpret_cast<const unsigned char*>(rgb.data()) + (static_cast<size_t>(y) * kWidth + x) * 3;
                    n += want(p[0], p[1], p[2]);
                }
            return n;
        };
        const auto blueNote = [](int r, int g, int b) { return b > r + 60 && b > g + 40; };
        const auto light = [](int r, int g, int b) { return r > 190 && g > 190 && b > 190; };
        const auto buttonText = [](int r, int g, int b) { return r > 150 && g > 150 && b > 160; };
        const std::string n = name;
        const bool drums = n.find("drums") != std::string::npos;
        // Notes in the note area, light key rows left of it (in the drum editor the
        // panels' light field texts over their dark back), captions on the toolbar.
        EXPECT_GT(count(drums ? 240 : 80, 60, 880, 380, blueNote), 1500) << name;
        EXPECT_GT(count(2, 62, drums ? 236 : 40, 370, light), drums ? 1500 : 3000) << name;
        EXPECT_GT(count(8, 6, 400, 30, buttonText), 150) << name;
    }
}

}  // namespace

// The program paints the spectral graphs gallery: `qor_gallery --display=headless
// --gallery=spectral --snapshot=DIR` writes a PNG (read back by ffmpeg) whose four
// graphs each hold a black plot area with the curves in their colours.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>

#include "EndToEndSupport.h"
#include "TestSupport.h"

namespace {

TEST(SpectralGallery, TheProgramPaintsTheFourGraphs) {
    qortest::ScratchDir dir;
    const std::string cmd = "cd " + qortest::Quote(dir.Path()) + " && ASAN_OPTIONS=detect_leaks=0 timeout 120 " +
                            qortest::Quote(std::string(QOR_BINARY_DIR) + "/qor_gallery") +
                            " --display=headless --gallery=spectral --snapshot=" + qortest::Quote(dir.Path()) +
                            " > gallery.log 2>&1";
    const int w = std::system(cmd.c_str());
    ASSERT_TRUE(w != -1 && WIFEXITED(w));
    ASSERT_EQ(WEXITSTATUS(w), 0) << qortest::ReadWholeFile(dir.File("gallery.log"));
    const std::string rgb = qortest::Shell("ffmpeg -v error -i " + qortest::Quote(dir.File("gallery-spectral.png")) +
                                           " -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
    constexpr int kWidth = 1020, kHeight = 700;
    ASSERT_EQ(rgb.size(), static_cast<size_t>(kWidth) * kHeight * 3);
    auto count = [&](int l, int t, int r, int b, auto want) {
        int n = 0;
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x) {
                const auto* p = reinterpret_cast<const unsigned char*>(rgb.data()) + (static_cast<size_t>(y) * kWidth + x) * 3;
                n += want(p[0], p[1], p[2]);
            }
        return n;
    };
    const auto black = [](int r, int g, int b) { return r == 0 && g == 0 && b == 0; };
    const auto yellow = [](int r, int g, int b) { return r > 200 && g > 200 && b < 60; };
    const auto red = [](int r, int g, int b) { return r > 200 && g < 60 && b < 60; };
    // The plot areas: top left and right (filter graphs), bottom left (freehand), bottom right (noise).
    struct Area {
        int l, t, r, b;
        bool filterCurve;
    } areas[] = {{50, 40, 470, 300, true}, {560, 40, 980, 300, true}, {50, 380, 470, 640, true}, {560, 380, 980, 600, false}};
    for (const Area& a : areas) {
        const int all = (a.r - a.l) * (a.b - a.t);
        EXPECT_GT(count(a.l, a.t, a.r, a.b, black), all / 3) << a.l << "," << a.t;
        EXPECT_GT(count(a.l, a.t, a.r, a.b, yellow), 100) << a.l << "," << a.t;
        if (a.filterCurve) EXPECT_GT(count(a.l, a.t, a.r, a.b, red), 200) << a.l << "," << a.t;
    }
}

}  // namespace

// "32 Bit Float as 16/20/24 Bit..." (33509 to 33511) on a float wave project opened
// through File > Open: the name dialog opens in the export folder (made when it is not
// there yet) with the project's name and the bit count; OK writes an integer WAV of that word length whose every
// sample, in both channels, is the float source rounded to that word length (20 bits
// in the upper bits of 3-byte words).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/settings/Settings.h"
#include "engine/files/Paths.h"
#include "platform/os/files/Path.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"

namespace {

using namespace plat::win;

struct FloatAsIntegerExportTest : StartedAppFixture {};

TEST_F(FloatAsIntegerExportTest, EachWordLengthWritesTheQuantisedSamplesFromTheExportFolder) {
    const std::string src = dir.File("take.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 32 -e floating-point " + qortest::Quote(src) +
                             " synth 0.4 sine 440 sine 1250 vol 0.7"));
    const qortest::WavData source = qortest::ReadWav(src);
    ASSERT_EQ(source.channels, 2);
    ProjektInfo* pi = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(src), false, qortest::OpenWindow::Newest);
    ASSERT_NE(pi, nullptr);
    const std::string exports = dir.File("exports");
    const struct {
        int command, bits, stored;
    } cases[] = {{33509, 16, 16}, {33510, 20, 24}, {33511, 24, 24}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        GetSettings().ImportDirectory = plat::os::ToWindowsPath(exports) + "\\";
        const std::string out = exports + "/take" + std::to_string(c.bits) + ".WAV";
        std::string folder, name;
        h.AnswerModalWith([&](HWND dlg) {
            folder = GetDlgItemString(dlg, kFdFolderText);
            name = GetDlgItemString(dlg, kFdName);
            SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
        });
        Command(c.command);
        EXPECT_EQ(std::filesystem::path(plat::os::ToLocalPath(folder)) / "", std::filesystem::path(exports) / "");
        EXPECT_EQ(name, "take" + std::to_string(c.bits) + ".WAV");
        ASSERT_TRUE(std::filesystem::exists(out));
        EXPECT_EQ(qortest::Shell("ffprobe -v error -show_entries stream=codec_name,channels,sample_rate,bits_per_sample "
                                 "-of csv=p=0 " + qortest::Quote(out)),
                  std::string(c.stored == 16 ? "pcm_s16le" : "pcm_s24le") + ",44100,2," + std::to_string(c.stored) + "\n");
        // ffmpeg reads the 20-bit form too (20 bits in 3-byte words, which sox refuses).
        const std::string raw = qortest::Shell("ffmpeg -v error -i " + qortest::Quote(out) + " -f s32le -");
        std::vector<int32_t> got(raw.size() / 4);
        std::memcpy(got.data(), raw.data(), got.size() * 4);
        ASSERT_EQ(got.size(), source.samples.size());
        // One step of the word length, as the file's full scale sees it.
        const double step = std::ldexp(1.0, 1 - c.bits);
        double worst = 0;
        size_t offGrid = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            const double v = std::ldexp(static_cast<double>(got[i]), -31);
            worst = std::max(worst, std::fabs(v - source.samples[i]) / step);
            if (got[i] % (int64_t{1} << (32 - c.bits)) != 0) ++offGrid;
        }
        // Rounded to the nearest step.
        EXPECT_LE(worst, 0.5 + 1e-9);
        EXPECT_EQ(offGrid, 0u);
    }
}

}  // namespace

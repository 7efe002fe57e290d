// The room simulator's copy of a wave project at another rate: opened from the
// File menu, copied to 48 kHz, named "<name>#48kHz" with ".IMR" for an
// impulse-response project (which takes a fresh id) or the project's own
// extension, converted on every channel as `sox rate -v` converts, the source file
// left byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "engine/Lists.h"
#include "engine/projects/Registry.h"
#include "fxdialogs/ChangeSampleRate.h"
#include "platform/os/files/Path.h"

namespace {

// Copies two sox-made stereo projects inside the started program and measures each copy against
// sox's own conversion of the same source. Samples reads a file, optionally through a sox effect,
// as interleaved 16-bit values, so reference and result pass through the same reader. The
// reference is made before the project is opened.
struct ResampledProjectCopy : StartedAppFixture {
    static std::vector<int16_t> Samples(const std::string& file, const std::string& fx = "") {
        // -D turns off sox's dither, whose noise would otherwise count as a difference between the
        // two conversions.
        const std::string raw =
            qortest::Shell("sox -D " + qortest::Quote(file) + " -t raw -e signed -b 16 - " + fx + " 2>/dev/null");
        std::vector<int16_t> v(raw.size() / 2);
        std::memcpy(v.data(), raw.data(), v.size() * 2);
        return v;
    }
};

TEST_F(ResampledProjectCopy, NamedAfterTheSourceAndConvertedLikeSox) {
    const struct {
        const char* stem;
        int32_t id;  // the source's impulse-response id, 0 for none
        const char* wantName;
    } cases[] = {{"Hall", 0x123456, "Hall#48kHz.IMR"}, {"Room", 0, "Room#48kHz.HDP"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stem);
        const std::string file = dir.File(std::string(c.stem) + ".wav");
        qortest::Sox("-n -r 44100 -b 16 -c 2 " + qortest::Quote(file) + " synth 0.5 sine 1000 sine 3000 vol 0.4");
        const std::string original = qortest::ReadWholeFile(file);
        const std::vector<int16_t> want = Samples(file, "rate -v 48000");
        ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
        ASSERT_NE(w, nullptr);
        // Must come before the name and the copy are asked for: the expected extension and the
        // copy's own id both follow from it.
        ImpulseResponseIdOf(w) = c.id;
        EXPECT_EQ(ResampledCopyName(w, 48000), c.wantName);
        ProjektInfo* n = MakeResampledProjectCopy(w, 48000);
        ASSERT_NE(n, nullptr);
        EXPECT_STREQ(n->pi_Name, c.wantName);
        EXPECT_STREQ(n->pi_Folder, w->pi_Folder);
        EXPECT_EQ(n->pi_SampleRate, 48000);
        // 0.5 s is 22050 frames, so 22050 * 48000 / 44100 = 24000; a fraction would be cut off,
        // not rounded.
        EXPECT_EQ(n->pi_Length, static_cast<int64_t>(static_cast<double>(w->pi_Length) * 48000 / 44100));
        if (c.id) {
            EXPECT_NE(ImpulseResponseIdOf(n), 0);
            EXPECT_NE(ImpulseResponseIdOf(n), c.id);
        } else {
            EXPECT_EQ(ImpulseResponseIdOf(n), 0);
        }
        EXPECT_TRUE(qortest::ReadWholeFile(file) == original);
        SampleInfo* t = HeadOf<SampleInfo>(&n->pi_TrackList);
        ASSERT_NE(t, nullptr);
        const std::string out = plat::os::ToLocalPath(t->si_Extension->se_FileName);
        EXPECT_EQ(qortest::Shell("soxi -r " + qortest::Quote(out) + " 2>/dev/null"), "48000\n");
        const std::vector<int16_t> got = Samples(out);
        // The sizes count values of both channels, so 8 allows four stereo frames.
        ASSERT_NEAR(static_cast<double>(got.size()), static_cast<double>(want.size()), 8.0);
        const size_t frames = std::min(got.size(), want.size()) / 2;
        for (int ch = 0; ch < 2; ++ch) {
            double diff = 0, g2 = 0, w2 = 0;
            size_t m = 0;
            // Leaves out 2000 frames at each end, where the filters run in and out; of 24000
            // frames, 20000 are compared. Adding to f instead of subtracting from the unsigned
            // frames avoids a wrap on a short file.
            for (size_t f = 2000; f + 2000 < frames; ++f, ++m) {
                const size_t i = 2 * f + ch;
                const double d = (got[i] - want[i]) / 32768.0;
                diff += d * d;
                g2 += static_cast<double>(got[i]) * got[i];
                w2 += static_cast<double>(want[i]) * want[i];
            }
            // Mean square error relative to full scale: -70 dB is an RMS error of about 10 sample
            // steps. The 1e-30 keeps the logarithm finite when both agree exactly.
            EXPECT_LT(10 * std::log10(diff / static_cast<double>(m) + 1e-30), -70.0) << "channel " << ch;
            EXPECT_NEAR(10 * std::log10(g2 / w2), 0.0, 0.05) << "channel " << ch;
        }
    }
}

}  // namespace

// The program opens a long WAV, builds its peak data on the background peak thread
// while it plays, and leaves a peak file that matches an independent computation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "TestSupport.h"

namespace {

TEST(BackgroundPeaksPlay, PeakFileOfALongWaveMatchesTheAudio) {
    qortest::ScratchDir dir;
    const std::string wav = dir.File("long.wav");
    // 70 s of mono 16-bit: more values than are computed in the foreground.
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -b 16 -c 1 " + qortest::Quote(wav) +
                             " synth 70 sine 200:3000 sine 77 vol 0.45"));
    const std::string raw = qortest::Shell("sox " + qortest::Quote(wav) + " -t raw -");
    std::vector<int16_t> pcm(raw.size() / 2);
    std::memcpy(pcm.data(), raw.data(), pcm.size() * 2);
    ASSERT_GT(pcm.size(), 2646001u);
    // Per 128 values: maximum, then minimum (0 bounds both).
    std::vector<int16_t> want;
    for (size_t b = 0; b + 128 <= pcm.size(); b += 128) {
        int16_t mx = 0, mn = 0;
        for (size_t i = b; i < b + 128; ++i) {
            mx = std::max(mx, pcm[i]);
            mn = std::min(mn, pcm[i]);
        }
        want.insert(want.end(), {mx, mn});
    }

    // The peak thread stops with the program: a run that ends before the thread wrote
    // the file leaves none (never a part of one), and the next run builds it again. On a
    // loaded machine a short play may end first, so the program runs until one leaves it.
    const std::string peakFile = dir.File("long.H2");
    std::string log;
    for (int attempt = 0; attempt < 6 && !std::filesystem::exists(peakFile); ++attempt) {
        const qortest::ProgramRun run = qortest::RunProgram(dir.Path(), wav, dir.File("out.wav"));
        ASSERT_EQ(run.status, 0) << run.log;
        log = run.log;
    }
    ASSERT_TRUE(std::filesystem::exists(peakFile)) << log;
    const std::string bytes = qortest::ReadWholeFile(peakFile);
    ASSERT_EQ(bytes.size(), want.size() * 2);
    EXPECT_EQ(std::memcmp(bytes.data(), want.data(), bytes.size()), 0);
    EXPECT_EQ(qortest::Shell("sox " + qortest::Quote(wav) + " -t raw -"), raw);  // the audio is untouched
}
}  // namespace

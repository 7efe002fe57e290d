// The pitch-mark analyser: its sizes by sample rate, marks one period apart on
// sox voiced tones, the drop of close marks, forced marks in silence, the ring
// wrapping, and the left channel of a stereo block.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "DSP/pitch/PitchMarks.h"
#include "DSP/stretch/EngineInputRing.h"
#include "TestSupport.h"

namespace pitchmarks_test {

// A sox signal as interleaved floats on the 16-bit scale.
std::vector<float> Sox(const std::string& args, int32_t rate, int32_t channels, const std::string& dir) {
    const std::string raw = dir + "in.raw";
    EXPECT_EQ(qortest::Shell("sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) +
                             " -t f32 '" + raw + "' " + args + " 2>&1; echo $?"),
              "0\n");
    std::ifstream f(raw, std::ios::binary);
    std::vector<float> v;
    float x;
    while (f.read(reinterpret_cast<char*>(&x), sizeof x)) v.push_back(x * 32768.0f);
    return v;
}

void Feed(PitchMarkAnalyser& a, const std::vector<float>& v, int32_t channels, int32_t block, int32_t offset = 0) {
    const int32_t frames = static_cast<int32_t>(v.size()) / channels;
    for (int32_t at = 0; at < frames; at += block)
        AnalysePitchBlock(a, v.data() + static_cast<size_t>(at) * channels, std::min(block, frames - at),
                          channels == 1, offset);
}

TEST(PitchMarks, SizesFollowTheSampleRate) {
    struct Case {
        int32_t rate, flag, tracking, M, N, H;
    } cases[] = {{44100, 0, 0, 4096, 1024, 32},   {48000, 0, 0, 4096, 1024, 32}, {96000, 0, 0, 8192, 2048, 64},
                 {22050, 0, 0, 2048, 512, 16},    {2756, 0, 0, 256, 64, 2},      {1000, 0, 0, 256, 64, 2},
                 {44100, 1, 1, 4096, 4096, 128},  {44100, 1, 0, 4096, 1024, 32}, {96000, 1, 1, 8192, 8192, 256}};
    PitchMarkAnalyser a;
    PitchMarkLink link;
    for (const Case& c : cases) {
        // One analyser through all set-ups: a later, larger set-up grows the buffers.
        SetUpPitchAnalyser(a, link, c.flag, c.tracking, c.rate);
        EXPECT_EQ(a.M, c.M) << c.rate;
        EXPECT_EQ(a.N, c.N) << c.rate;
        EXPECT_EQ(a.H, c.H) << c.rate;
        EXPECT_EQ(link.ringStart, a.ring);
        EXPECT_GE(a.frame.size(), static_cast<size_t>(c.M + 10));
        EXPECT_GE(a.specA.size(), static_cast<size_t>(2 * c.N + 10));
        EXPECT_EQ(a.window.size(), static_cast<size_t>(c.N));
    }
}

// Voiced tones at a known pitch: the voiced marks follow one another one period
// apart, within 1 % and a frame.
TEST(PitchMarks, MarksFallOnePeriodApart) {
    qortest::ScratchDir dir;
    struct Case {
        std::string tone;
        double hz;
        int32_t rate, channels, tracking;
    } cases[] = {{"sawtooth", 220.0, 44100, 1, 0}, {"sine", 150.0, 44100, 2, 0}, {"square", 330.0, 48000, 1, 0},
                 {"sawtooth", 110.0, 22050, 1, 0}, {"sine", 440.0, 44100, 1, 1}};
    for (const Case& c : cases) {
        const std::vector<float> v =
            Sox("synth 3 " + c.tone + " " + std::to_string(c.hz) + " vol 0.5", c.rate, c.channels, dir.Path());
        PitchMarkAnalyser a;
        PitchMarkLink link;
        SetUpPitchAnalyser(a, link, c.tracking, c.tracking, c.rate);
        Feed(a, v, c.channels, 1000, 0);
        const std::vector<PitchMark> marks = KeptPitchMarks(a);
        const double period = c.rate / c.hz;
        int32_t voicedPairs = 0;
        for (size_t i = 1; i < marks.size(); ++i) {
            // The marks settle on the crossings within the first tenth of a second.
            if (marks[i].strength < 1.0f || marks[i - 1].strength < 1.0f || marks[i - 1].position < c.rate / 10)
                continue;
            const double d = (marks[i].position + marks[i].fraction) - (marks[i - 1].position + marks[i - 1].fraction);
            EXPECT_NEAR(d, period, 0.01 * period + 1.0) << c.tone << " " << c.hz << " mark " << i;
            ++voicedPairs;
        }
        // The voiced marks cover the tone but the analysis lag.
        EXPECT_GT(voicedPairs, (2.0 * c.hz)) << c.tone << " " << c.hz;
        if (c.tracking) {
            EXPECT_NEAR(a.frequency, c.hz, 0.01 * c.hz);
            EXPECT_EQ(a.note, 0);
            EXPECT_EQ(a.octave, 3);
            // The note is published on every second mark: the tone once more in blocks
            // of 32 frames, the published value wiped before each block; it comes back
            // exactly when the marks found and the counter left over make two.
            int32_t marks = 0, carried = 0;
            for (size_t at = 0; at + 32 <= v.size(); at += 32) {
                const int32_t counter = a.callCounter, kept = a.keptCount;
                a.frequency = -1.0f;
                AnalysePitchBlock(a, v.data() + at, 32, 1, 0);
                const int32_t found = a.keptCount - kept;
                EXPECT_EQ(a.frequency != -1.0f, counter + found >= 2) << at;
                EXPECT_EQ(a.callCounter, (counter + found) % 2) << at;
                marks += found;
                carried += found > 0 && a.callCounter == 1;
            }
            EXPECT_GT(marks, 2.0 * c.hz);
            EXPECT_GT(carried, 0);  // an odd mark waits for the next block's first
        }
    }
}

// Blocks read through a cursor of the engine's input ring, float (full scale 1)
// or 16-bit, find the marks the same values find as samples: the cursor wraps at
// the ring's end in the middle of a block and carries on into the next block.
TEST(PitchMarks, RingCursorsReadTheBlockAsSamplesDo) {
    qortest::ScratchDir dir;
    const std::vector<float> v = Sox("synth 0.5 sine 150 vol 0.5", 44100, 2, dir.Path());
    const int32_t frames = static_cast<int32_t>(v.size()) / 2, block = 1000, capacity = 1500;
    for (const int sixteen : {0, 1}) {
        std::vector<float> values(v);
        if (sixteen)
            for (float& x : values) x = std::trunc(x);
        PitchMarkAnalyser plain, ringed;
        PitchMarkLink l1, l2;
        SetUpPitchAnalyser(plain, l1, 0, 0, 44100);
        SetUpPitchAnalyser(ringed, l2, 0, 0, 44100);
        Feed(plain, values, 2, block);
        EngineInputRing r;
        r.capacity = capacity;
        r.holds16Bit = sixteen;
        if (sixteen) r.data16.assign(2 * capacity, 0);
        else r.data.assign(2 * capacity, 0.0f);
        const int16_t* c16 = sixteen ? r.data16.data() : nullptr;
        const float* cf = sixteen ? nullptr : r.data.data();
        for (int32_t at = 0; at < frames; at += block) {
            const int32_t n = std::min(block, frames - at);
            // The block's frames go into the slots the cursor is about to read.
            for (int32_t i = 0; i < 2 * n; ++i) {
                const size_t slot = static_cast<size_t>((2 * (at % capacity) + i) % (2 * capacity));
                const float x = values[static_cast<size_t>(2 * at + i)];
                if (sixteen) r.data16[slot] = static_cast<int16_t>(x);
                else r.data[slot] = x / 32768.0f;
            }
            AnalysePitchBlock(ringed, nullptr, &c16, &cf, n, 0, 0, &r);
        }
        const std::vector<PitchMark> a = KeptPitchMarks(plain), b = KeptPitchMarks(ringed);
        ASSERT_GT(a.size(), 30u) << sixteen;
        ASSERT_EQ(a.size(), b.size()) << sixteen;
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].position, b[i].position) << sixteen << " " << i;
            EXPECT_NEAR(a[i].fraction, b[i].fraction, 1e-4) << sixteen << " " << i;
            EXPECT_EQ(a[i].strength, b[i].strength) << sixteen << " " << i;
        }
        // The cursor stands where the next block would start.
        const size_t next = static_cast<size_t>(2 * (frames % capacity));
        EXPECT_EQ(sixteen ? c16 - r.data16.data() : cf - r.data.data(), static_cast<ptrdiff_t>(next)) << sixteen;
    }
}

// Silence forces marks of strength 0 about every N input frames; an unvoiced mark
// less than 100 frames after an unvoiced kept one would be dropped, and no two
// kept marks are 5 frames or less apart. The block offset is added.
TEST(PitchMarks, SilenceForcesMarksAndTheRingWraps) {
    PitchMarkAnalyser a;
    PitchMarkLink link;
    SetUpPitchAnalyser(a, link, 0, 0, 44100);
    const std::vector<float> zeros(2 * 44100, 0.0f);
    Feed(a, zeros, 2, 4410, 500);
    std::vector<PitchMark> marks = KeptPitchMarks(a);
    ASSERT_GT(marks.size(), 10u);
    EXPECT_GE(marks[0].position, 500);
    for (size_t i = 1; i < marks.size(); ++i) {
        EXPECT_EQ(marks[i].strength, 0.0f);
        // The countdown of N / D decimated samples runs out on the sample after it.
        EXPECT_EQ(marks[i].position - marks[i - 1].position, (1024 / 4 + 1) * 4) << i;
    }
    // Enough input for more than 4000 marks: the ring keeps the newest ones, each
    // unvoiced mark within 100 frames of the last kept one dropped.
    SetUpPitchAnalyser(a, link, 0, 0, 2756);
    const std::vector<float> longZeros(2 * 1100000, 0.0f);
    Feed(a, longZeros, 2, 20000, 0);
    EXPECT_GT(a.keptCount, kPitchMarkRingSize);
    marks = KeptPitchMarks(a);
    ASSERT_EQ(marks.size(), static_cast<size_t>(kPitchMarkRingSize - 1));
    for (size_t i = 1; i < marks.size(); ++i) EXPECT_EQ(marks[i].position - marks[i - 1].position, 2 * (64 / 4 + 1) * 4);
}

// A stereo block is read on its left channel only: a tone on the left and noise
// on the right marks as the tone alone does.
TEST(PitchMarks, StereoReadsTheLeftChannel) {
    qortest::ScratchDir dir;
    const std::vector<float> left = Sox("synth 2 sawtooth 200 vol 0.5", 44100, 1, dir.Path());
    const std::vector<float> noise = Sox("synth 2 whitenoise vol 0.5", 44100, 1, dir.Path());
    std::vector<float> stereo(2 * left.size());
    for (size_t i = 0; i < left.size(); ++i) stereo[2 * i] = left[i], stereo[2 * i + 1] = noise[i];
    PitchMarkAnalyser a, b;
    PitchMarkLink la, lb;
    SetUpPitchAnalyser(a, la, 0, 0, 44100);
    SetUpPitchAnalyser(b, lb, 0, 0, 44100);
    Feed(a, left, 1, 777);
    Feed(b, stereo, 2, 777);
    const auto ma = KeptPitchMarks(a), mb = KeptPitchMarks(b);
    ASSERT_EQ(ma.size(), mb.size());
    for (size_t i = 0; i < ma.size(); ++i) {
        EXPECT_EQ(ma[i].position, mb[i].position);
        EXPECT_EQ(ma[i].strength, mb[i].strength);
    }
}

}  // namespace pitchmarks_test

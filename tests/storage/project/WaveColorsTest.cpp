// Colour-waveform data: block lengths and counts, the band analyser, blending in
// a block, growth while feeding, the "cson" chunk round trip through a saved wave
// project, and chunks that are dropped (another duration, sizes or counts that do
// not fit, a track index outside the tracks, blocks too short to blend).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "engine/samples/VPointer.h"
#include "storage/wave/ChunkIo.h"
#include "storage/project/LoadSave.h"
#include "storage/ProjectTestSupport.h"
#include "storage/project/WaveColors.h"

namespace {

using projtest::ProjectFileTest;

// Puts the waveform-colour hooks in place for each test on top of the base fixture, and builds the
// raw chunks and tones that the tests feed in.
class WaveColorsTest : public ProjectFileTest {
protected:
    void SetUp() override {
        ProjectFileTest::SetUp();
        InstallWaveColorHooks();
    }
    void TearDown() override {
        // Projects are closed while the hooks are still installed; the hooks are then replaced by
        // a default set, so nothing installed here reaches a later test.
        CloseAll();
        GetWaveColorHooks() = WaveColorHooks();
        ProjectFileTest::TearDown();
    }
    // Lays out a chunk as three little-endian words (track index, block duration, colour count)
    // and then the colours. The declared count and the number of words written are separate, so a
    // chunk can claim more than it holds. Colour i is 0x010203 times i + 1, which makes entry 2
    // equal 0x030609.
    static std::vector<uint8_t> Chunk(int32_t index, int32_t duration, uint32_t count, size_t words) {
        std::vector<uint8_t> d(12 + 4 * words);
        PutLe32(d.data(), static_cast<uint32_t>(index));
        PutLe32(d.data() + 4, static_cast<uint32_t>(duration));
        PutLe32(d.data() + 8, count);
        for (size_t i = 0; i < words; ++i) PutLe32(d.data() + 12 + 4 * i, 0x010203u * static_cast<uint32_t>(i + 1));
        return d;
    }
    static std::vector<int32_t> Sine(double freq, int32_t rate, int32_t n) {
        std::vector<int32_t> v(n);
        for (int32_t i = 0; i < n; ++i) v[i] = static_cast<int32_t>(10000 * std::sin(2 * M_PI * freq * i / rate));
        return v;
    }
};

TEST_F(WaveColorsTest, BlocksCountsAndTheBandAnalyser) {
    ProjektInfo* p = NewRamProject("ten.RAP", 1, 441000, 1);
    ASSERT_NE(p, nullptr);
    SampleInfo* t = HeadOf<SampleInfo>(&p->pi_TrackList);
    EXPECT_EQ(BeginWaveColors(t), 2205);
    EXPECT_EQ(GetWaveColors(t)->colours.size(), 201u);  // 200 full blocks + 1
    // Feeding past the end grows the array 256 beyond the needed index.
    GetWaveColors(t)->valueCounter = 2205 * 300;
    // The counter now stands at the start of block 300, far past the 201 entries. These 2205
    // values complete that block, and storing its colour makes the array grow to 556.
    for (int i = 0; i < 2205; ++i) AddWaveColorValue(t, 1000);
    EXPECT_EQ(GetWaveColors(t)->colours.size(), 300u + 256u);
    EndWaveColors(t);
    ProjektInfo* empty = NewRamProject("empty.RAP", 1, 0, 1);
    ASSERT_NE(empty, nullptr);
    SampleInfo* e = HeadOf<SampleInfo>(&empty->pi_TrackList);
    // The fill is set before the begin call because new entries take it then; a track without
    // frames still gets 256 of them.
    WaveColorFill() = 0x123456;
    EXPECT_EQ(BeginWaveColors(e), 2205);
    EXPECT_EQ(GetWaveColors(e)->colours, std::vector<uint32_t>(256, 0x123456));
    // Low sound is red, middle green, high blue; silence black.
    struct Case {
        double freq;
        int channel;  // the byte that dominates
    } cases[] = {{60, 0}, {1000, 1}, {12000, 2}};
    for (const Case& c : cases) {
        // One block of 2205 values at 44100 per second is 50 ms, so the tones run 3, 50 and 600
        // whole cycles in it.
        const std::vector<int32_t> v = Sine(c.freq, 44100, 2205);
        const uint32_t rgb = AnalyseWaveColorBlock(v.data(), 2205, 44100);
        const int ch[3] = {int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF)};
        for (int k = 0; k < 3; ++k)
            if (k != c.channel) {
                EXPECT_GT(ch[c.channel], ch[k]) << c.freq << std::hex << ' ' << rgb;
            }
    }
    const std::vector<int32_t> zero(2205, 0);
    EXPECT_EQ(AnalyseWaveColorBlock(zero.data(), 2205, 44100), 0u);
}

// A block of 2205 splits into thirds of 735. The first third shows the block's own colour, the
// middle one blends towards the next block's, and the last shows the next colour in full. At 735 +
// 367 the blend is 240 * 367 / 735 = 119.8, cut to 119, or 0x77.
TEST_F(WaveColorsTest, AColumnShowsItsBlockThenBlendsToTheNext) {
    ProjektInfo* p = NewRamProject("blend.RAP", 1, 44100, 1);
    SampleInfo* t = HeadOf<SampleInfo>(&p->pi_TrackList);
    ASSERT_EQ(BeginWaveColors(t), 2205);
    WaveColorTrack* w = GetWaveColors(t);
    w->colours[0] = 0x000000;
    w->colours[1] = 0x0000F0;
    struct Case {
        int64_t position;
        int32_t scale;
        uint32_t colour;
    } cases[] = {{0, 1, 0x000000},    {734, 1, 0x000000}, {735 * 2, 1, 0x0000F0}, {2204, 1, 0x0000F0},
                 {735 + 367, 1, 0x000077}, {2205, 1, 0x0000F0}, {3, 128, 0x000000}, {0, 16384, 0x000000}};
    for (const Case& c : cases) {
        // The start value matches no expected colour, so a call that returns true without writing
        // its result still fails the comparison.
        uint32_t got = 0xFFFFFFFF;
        ASSERT_TRUE(WaveColorAt(t, c.position, c.scale, &got)) << c.position;
        EXPECT_EQ(got, c.colour) << c.position << ' ' << c.scale;
    }
}

TEST_F(WaveColorsTest, TheChunkRoundTripsThroughASavedWaveProject) {
    ProjektInfo* p = NewRamProject("c.RAP", 2, 30000, 1);
    ASSERT_NE(p, nullptr);
    ComputeWaveColors(p, nullptr);
    std::vector<std::vector<uint32_t>> before;
    for (SampleInfo* t = HeadOf<SampleInfo>(&p->pi_TrackList); t; t = NextOf(t)) {
        ASSERT_NE(GetWaveColors(t), nullptr);
        // 30000 / 2205 is 13 in whole numbers, and the part block at the end brings the count to
        // 14.
        EXPECT_EQ(GetWaveColors(t)->colours.size(), 30000u / 2205 + 1);
        before.push_back(GetWaveColors(t)->colours);
    }
    ASSERT_NE(SaveProjektFile(p, Win("c.RAP"), 0, 0), nullptr);
    CloseAll();
    int wrong = 0;
    ProjektInfo* back = OpenByType(Local("c.RAP"), &wrong);
    ASSERT_NE(back, nullptr);
    size_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&back->pi_TrackList); t; t = NextOf(t), ++i) {
        ASSERT_NE(GetWaveColors(t), nullptr) << i;
        EXPECT_EQ(GetWaveColors(t)->colours, before[i]) << i;
    }
    EXPECT_EQ(i, 2u);
}

TEST_F(WaveColorsTest, ChunksThatDoNotFitAreDropped) {
    ProjektInfo* p = NewRamProject("d.RAP", 2, 30000, 1);
    ASSERT_NE(p, nullptr);
    SampleInfo* t0 = HeadOf<SampleInfo>(&p->pi_TrackList);
    // The size handed to the reader is separate from the data, so it can disagree with the count:
    // 12 + 52 leaves 13 words for a count of 14. The count of 271 is the track's 14 colours plus
    // 256 plus one.
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        uint32_t size;
        int taken;
    } cases[] = {
        {"fits", Chunk(0, 50, 14, 14), 12 + 56, 1},
        {"another block duration", Chunk(0, 40, 14, 14), 12 + 56, 0},
        {"size not 12 + 4 x count", Chunk(0, 50, 14, 14), 12 + 52, 0},
        {"count past the chunk", Chunk(0, 50, 100, 3), 12 + 12, 0},
        {"count past the track", Chunk(0, 50, 14 + 256 + 1, 14 + 256 + 1), 12 + 4 * (14 + 256 + 1), 0},
        {"index past the tracks", Chunk(2, 50, 2, 2), 12 + 8, 0},
        {"negative index", Chunk(-1, 50, 2, 2), 12 + 8, 0},
        {"shorter than its header", Chunk(0, 50, 0, 0), 8, 0},
    };
    for (Case& c : cases) {
        ASSERT_LE(c.size, c.data.size()) << c.what;
        ComputeWaveColors(nullptr, t0);
        EXPECT_EQ(ReadWaveColorChunk(p, c.data.data(), c.size), c.taken) << c.what;
        if (c.taken) {
            ASSERT_NE(GetWaveColors(t0), nullptr);
            EXPECT_EQ(GetWaveColors(t0)->colours.size(), 14u);
            EXPECT_EQ(GetWaveColors(t0)->colours[2], 0x010203u * 3);
        } else if (c.what != std::string("index past the tracks") && c.what != std::string("negative index") &&
                   c.what != std::string("shorter than its header")) {
            // Only chunks with a whole header naming track 0 are checked here; the others point at
            // no usable track.
            EXPECT_EQ(GetWaveColors(t0), nullptr) << c.what;  // dropped: computed again later
        }
    }
    // Below 60 Hz a block holds fewer than three values: no colours are blended,
    // and below 20 Hz no block exists at all.
    struct Rate {
        // The block length is the rate divided by 20 in whole numbers: 59 gives 2, 19 gives 0 and
        // 60 gives 3.
        int32_t rate, blockLength;
        bool colours;
    } rates[] = {{59, 2, false}, {19, 0, false}, {60, 3, true}};
    for (const Rate& r : rates) {
        t0->si_Rate = r.rate;
        EXPECT_EQ(BeginWaveColors(t0), r.blockLength) << r.rate;
        for (int i = 0; i < 30; ++i) AddWaveColorValue(t0, i * 100);
        EndWaveColors(t0);
        uint32_t c = 0;
        EXPECT_EQ(WaveColorAt(t0, 10, 1, &c), r.colours) << r.rate;
        const std::vector<uint8_t> d = Chunk(0, 50, 2, 2);
        // A chunk needs only a block length above zero to be taken, so at 59 it is accepted
        // although nothing can be blended.
        EXPECT_EQ(ReadWaveColorChunk(p, d.data(), 20), r.blockLength > 0 ? 1 : 0) << r.rate;
    }
}

}  // namespace

// The file block copier: forward and backward copies over several 4 MB steps, the
// kept channel of the backward copy, and failed reads or writes that leave the
// target as it was and report the failure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "PageCacheTestSupport.h"
#include "engine/samples/BlockCopy.h"
#include "engine/base/Progress.h"
#include "engine/samples/VPointer.h"

namespace {
using pctest::MemoryWave;

// A memory wave whose n-th write or read (counting from 0) fails.
class FlakyWave : public MemoryWave {
public:
    using MemoryWave::MemoryWave;
    // The count goes up on failed calls too, so exactly one call fails and later ones work again.
    // That lets a copier that hits the failure write its old data back through the same wave. The
    // -1 in the list marks the failed attempt, and the data stays untouched.
    int64_t WriteFrames(int64_t frame, const void* buffer, int64_t frames) override {
        if (writeCount++ == failWriteAt) {
            writes.push_back(-1);
            return -1;
        }
        return MemoryWave::WriteFrames(frame, buffer, frames);
    }
    // A failing read returns before the base class sees the call, so the buffer keeps whatever it
    // held.
    int64_t ReadFrames(int64_t frame, void* buffer, int64_t bytes) override {
        if (readCount++ == failReadAt) return -1;
        return MemoryWave::ReadFrames(frame, buffer, bytes);
    }
    int writeCount = 0, readCount = 0;
    // Compared with counters that start at 0 and only rise, so -1 means that no call fails.
    int failWriteAt = -1, failReadAt = -1;
};

// The peak hook below captures nothing, so it reaches the running test's list through this
// pointer. It is null outside a test.
std::vector<std::pair<int64_t, int64_t>>* g_peakBlocks = nullptr;

class BlockCopyTest : public SampleCacheTest {
protected:
    void SetUp() override {
        SampleCacheTest::SetUp();
        // An unset TMPDIR leaves oldTmp empty, which TearDown takes as the sign to unset the
        // variable again.
        if (const char* t = std::getenv("TMPDIR")) oldTmp = t;
        setenv("TMPDIR", dir.Path().c_str(), 1);  // the undo files of the copier
        g_peakBlocks = &peakBlocks;
        WaveColorHooks h;
        // Reports the colour mode as on, so that the copier's peak updates reach the recording
        // hook below.
        h.IsWaveColorMode = [] { return true; };
        h.AddWaveColorBlock = [](SampleInfo*, int64_t first, int64_t count, const void*) {
            g_peakBlocks->emplace_back(first, count);
        };
        GetWaveColorHooks() = h;
    }
    void TearDown() override {
        g_peakBlocks = nullptr;
        if (oldTmp.empty()) unsetenv("TMPDIR");
        else setenv("TMPDIR", oldTmp.c_str(), 1);
        SampleCacheTest::TearDown();
    }
    // A 16-bit wave of `values` values, value i = (seed + i * 7) mod 65536.
    SampleInfo* Wave(FlakyWave* w, int64_t values, int channels, uint16_t seed) {
        // Fills the wave's bytes directly, before the sample is opened. The buffer must hold at
        // least values * 2 bytes, and for two channels `values` counts both. As 7 is odd, all
        // 65536 numbers appear before the sequence repeats; with seed 11, value 1 is 18 and value
        // 9361 wraps to 2.
        auto* p = reinterpret_cast<uint16_t*>(w->data.data());
        for (int64_t i = 0; i < values; ++i) p[i] = static_cast<uint16_t>(seed + i * 7);
        SampleInfo* si = pctest::OpenMemorySample(w, 16, values, channels);
        samples.push_back(si);
        return si;
    }
    std::vector<std::pair<int64_t, int64_t>> peakBlocks;
    std::string oldTmp;
};

constexpr int64_t kValues = 5 * 1024 * 1024;  // 10 MB of 16-bit values: three steps

TEST_F(BlockCopyTest, ForwardAndBackwardCopyTheRangeOnly) {
    for (bool backward : {false, true}) {
        SCOPED_TRACE(backward ? "backward" : "forward");
        FlakyWave sw(kValues * 2, 2), tw(kValues * 2, 2);
        SampleInfo* src = Wave(&sw, kValues, 1, 11);
        SampleInfo* dst = Wave(&tw, kValues, 1, 5000);
        const std::vector<uint8_t> before = tw.data;
        // Source and target offsets differ and leave room at both ends: 3001 values before the
        // target range and 999 after it must survive.
        const int64_t from = 1000, to = 3001, count = kValues - 4000;
        peakBlocks.clear();
        auto copy = backward ? CopyFileSampleBlocksBackward : CopyFileSampleBlocks;
        ASSERT_EQ(copy(src, dst, from, to, count, 0, 0), 1);
        // Starts from the old target, so the comparison also catches a write outside the range.
        std::vector<uint8_t> want = before;
        std::memcpy(want.data() + to * 2, sw.data.data() + from * 2, static_cast<size_t>(count * 2));
        EXPECT_TRUE(tw.data == want);
        // The peaks were rebuilt over the whole range, step by step.
        int64_t covered = 0;
        for (auto [first, n] : peakBlocks) {
            EXPECT_GE(first, to);
            EXPECT_LE(first + n, to + count);
            // Only bounds and the sum are checked, not the order, since the two directions may
            // report their steps in a different order.
            covered += n;
        }
        EXPECT_EQ(covered, count);
        // The range is 5238880 values or 10477760 bytes: two steps of 4194304 bytes and a last one
        // of 2089152.
        EXPECT_EQ(peakBlocks.size(), 3u);
    }
}

TEST_F(BlockCopyTest, BackwardCopyWithinOneFileMovesDataLater) {
    FlakyWave w(kValues * 2, 2);
    SampleInfo* si = Wave(&w, kValues, 1, 3);
    const std::vector<uint8_t> before = w.data;
    // These are 2242880 values, moved from 100 to 2100000, so the source's last 142980 values lie
    // inside the target range. Copying from the front would overwrite them in the first step,
    // before the second step reads them. Starting at the end reads them first.
    const int64_t count = kValues - 3000000;
    ASSERT_EQ(CopyFileSampleBlocksBackward(si, si, 100, 2100000, count, 0, 0), 1);
    std::vector<uint8_t> want = before;
    // The expected data comes from the untouched snapshot, so the overlap cannot disturb it.
    std::memmove(want.data() + 2100000 * 2, before.data() + 100 * 2, static_cast<size_t>(count * 2));
    EXPECT_TRUE(w.data == want);
}

TEST_F(BlockCopyTest, BackwardCopyKeepsTheChosenChannel) {
    struct Case {
        const char* what;
        uint32_t mode;
        int keptChannel;  // -1: both copied
        bool backward;
    } cases[] = {
        {"left edited keeps the right channel", TF2_EDIT_LEFT, 1, true},
        {"right edited keeps the left channel", TF2_EDIT_RIGHT, 0, true},
        {"both bits: the right channel is kept", TF2_EDIT_LEFT | TF2_EDIT_RIGHT, 1, true},
        {"no mode copies both channels", 0, -1, true},
        {"the forward copy always writes both", TF2_EDIT_LEFT, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FlakyWave sw(kValues * 2, 4), tw(kValues * 2, 4);
        SampleInfo* src = Wave(&sw, kValues, 2, 1);
        SampleInfo* dst = Wave(&tw, kValues, 2, 30000);
        // The edit mode is set on the source sample only; the copy has to take it from there.
        src->si_TrackFlags2 |= c.mode;
        const std::vector<uint8_t> before = tw.data;
        // Positions count values of both channels, so the offset of 2000 is 1000 frames. An even
        // offset keeps left on left and right on right.
        const int64_t count = kValues - 2000;
        auto copy = c.backward ? CopyFileSampleBlocksBackward : CopyFileSampleBlocks;
        ASSERT_EQ(copy(src, dst, 0, 2000, count, 0, 0), 1);
        auto* got = reinterpret_cast<const uint16_t*>(tw.data.data());
        auto* old = reinterpret_cast<const uint16_t*>(before.data());
        auto* in = reinterpret_cast<const uint16_t*>(sw.data.data());
        // Mismatches are counted and checked once, as a check for each of the five million values
        // could flood the output.
        int64_t wrong = 0;
        for (int64_t i = 0; i < kValues; ++i) {
            const bool inRange = i >= 2000 && i < 2000 + count;
            // Even indexes are left, odd ones right. With the right channel kept, index 2001 must
            // still hold the old 44007, while index 2002 takes source value 2, which is 15.
            const bool kept = c.keptChannel >= 0 && (i % 2) == c.keptChannel;
            const uint16_t want = inRange && !kept ? in[i - 2000] : old[i];
            wrong += got[i] != want;
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(BlockCopyTest, FailedReadOrWriteLeavesTheTargetAsItWas) {
    struct Case {
        const char* what;
        bool backward;
        int failWriteAt;  // the target's n-th write fails
        int failReadAt;   // the source's n-th read fails
    } cases[] = {
        {"forward, second write fails", false, 1, -1},
        {"forward, third read fails", false, -1, 2},
        {"backward, second write fails", true, 1, -1},
        {"backward, last read fails", true, -1, 2},
        {"forward, first write fails", false, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FlakyWave sw(kValues * 2, 2), tw(kValues * 2, 2);
        SampleInfo* src = Wave(&sw, kValues, 1, 9);
        SampleInfo* dst = Wave(&tw, kValues, 1, 700);
        const std::vector<uint8_t> before = tw.data;
        // Set after both samples are open, but the indexes count from the wave's creation. In the
        // cases with index 1 or 2 some steps are already in the target when the failure comes, so
        // the copier has to undo them and not just stop.
        tw.failWriteAt = c.failWriteAt;
        sw.failReadAt = c.failReadAt;
        // Without this, the message of an earlier case would satisfy the search below.
        log.Clear();
        EXPECT_EQ((c.backward ? CopyFileSampleBlocksBackward : CopyFileSampleBlocks)(src, dst, 0, 0, kValues, 0, 0), 0);
        EXPECT_TRUE(tw.data == before);
        EXPECT_NE(log.Text().find("Block copy stopped"), std::string::npos);
    }
}

TEST_F(BlockCopyTest, RefusedCopiesAndTheEmptyCopy) {
    FlakyWave sw(4096, 2), tw(4096, 1);
    SampleInfo* src = Wave(&sw, 2048, 1, 1);
    // The same number of bytes as the source but twice as many values, so only the value width can
    // be the reason to refuse.
    SampleInfo* dst8 = pctest::OpenMemorySample(&tw, 8, 4096);
    samples.push_back(dst8);
    SampleInfo* ram = pctest::OpenRamSample(16, 2048);
    samples.push_back(ram);
    EXPECT_EQ(CopyFileSampleBlocks(src, dst8, 0, 0, 100, 0, 0), 0) << "different value widths";
    EXPECT_EQ(CopyFileSampleBlocks(src, ram, 0, 0, 100, 0, 0), 0) << "RAM target";
    EXPECT_EQ(CopyFileSampleBlocksBackward(ram, src, 0, 0, 100, 0, 0), 0) << "RAM source";
    const std::vector<uint8_t> before = sw.data;
    FlakyWave tw2(4096, 2);
    SampleInfo* dst = Wave(&tw2, 2048, 1, 77);
    const std::vector<uint8_t> before2 = tw2.data;
    // An empty range counts as success, unlike the refusals above, and must not even issue a write
    // of no frames.
    EXPECT_EQ(CopyFileSampleBlocks(src, dst, 0, 0, 0, 0, 0), 1);
    EXPECT_TRUE(tw2.data == before2);
    EXPECT_TRUE(tw2.writes.empty());
}
}  // namespace

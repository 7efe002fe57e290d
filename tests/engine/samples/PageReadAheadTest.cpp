// The read-ahead of a reading pointer's next blocks: the values are the file's
// whichever thread read them, the cache holds and reuses the same pages in the same
// order as without it, and bytes read ahead are not used once the file was written.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "PageCacheTestSupport.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/samples/PageCache.h"
#include "engine/samples/PageReadAhead.h"
#include "engine/samples/SampleStorage.h"
#include "engine/samples/VPointer.h"
#include "engine/files/WaveFile.h"

using namespace pctest;

namespace {
class PageReadAheadTest : public SampleCacheTest {
protected:
    void TearDown() override {
        PageReadAheadBlocks = 2;
        SampleCacheTest::TearDown();
    }
};

// The bytes of the sample's data in the in-memory form, walked run by run.
std::string WalkBytes(SampleInfo* si) {
    std::string bytes;
    VPointer* vp = CreateSamplePointer(si, 0, VP_READ, "T", __LINE__, 0);
    if (!vp) return bytes;
    ReadPointerRuns(vp, si->si_Size, [&](const auto* v, int64_t n) {
        bytes.append(reinterpret_cast<const char*>(v), static_cast<size_t>(n) * sizeof(*v));
    });
    DeleteVPointer(vp);
    return bytes;
}

// The blocks the cache's pages hold, in the cache's list order, with the order of
// their releases.
std::vector<std::pair<int32_t, int64_t>> PageHoldings(SampleInfo* si) {
    std::vector<std::pair<int32_t, int64_t>> held;
    for (PageEntry* pe = HeadOf<PageEntry>(&GI->gi_Pages); pe; pe = NextOf(pe))
        if (pe->pe_Sample == si) held.emplace_back(pe->pe_FirstIndex, pe->pe_ReleaseStamp - GI->gi_ReleaseCounter);
    return held;
}
}  // namespace

// Walked with and without the read-ahead, a sample gives the file's values and
// leaves the cache's pages holding the same blocks in the same order; with it,
// the blocks after the first two come from the read-ahead.
TEST_F(PageReadAheadTest, AWalkReadsTheFilesValuesAndLeavesTheCacheAsWithout) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one processor: nothing is read ahead";
    struct Case {
        int bits;
        const char* encoding;
        int channels;
        int64_t frames;  // five blocks or more
    };
    for (const Case c : {Case{16, "signed-integer", 2, 400000}, Case{8, "unsigned-integer", 1, 1400000},
                         Case{32, "floating-point", 2, 200000}}) {
        SCOPED_TRACE(c.bits);
        const std::string path = dir.File("ahead" + std::to_string(c.bits) + ".wav");
        ASSERT_TRUE(MakeWave(path, c.bits, c.channels, c.frames, c.encoding));
        std::string expected = SoxRaw(path);
        if (c.bits == 8)
            for (char& b : expected) b = static_cast<char>(b ^ 0x80);  // signed in memory
        SampleInfo* si = OpenFileSample(path, c.bits, c.bits / 8, c.channels, MMIO_READ);
        ASSERT_NE(si, nullptr);
        samples.push_back(si);
        ASSERT_GE(si->si_Blocks, 5);
        GI->gi_PageLimit = 3;

        std::vector<std::pair<int32_t, int64_t>> holdings[2];
        for (int ahead : {0, 2}) {
            PageReadAheadBlocks = ahead;
            const PageReadAheadCounts before = GetPageReadAheadCounts();
            EXPECT_EQ(WalkBytes(si), expected) << ahead;
            const PageReadAheadCounts after = GetPageReadAheadCounts();
            EXPECT_EQ(after.taken - before.taken, ahead ? si->si_Blocks - 2 : 0);
            EXPECT_EQ(after.unused, before.unused);
            holdings[ahead ? 1 : 0] = PageHoldings(si);
            FreeAllPagesForSI(si);
            FreeAllPages();
        }
        EXPECT_EQ(holdings[0], holdings[1]);
        EXPECT_EQ(holdings[1].size(), 3u);
    }
    EXPECT_EQ(log.Text(), "");
}

// A write through the file layer after the read-ahead was asked for: the block is
// read from the file again and holds what was written. A sample given up while its
// blocks are read ahead leaves nothing behind.
TEST_F(PageReadAheadTest, BytesReadAheadAreNotUsedOnceTheFileWasWritten) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one processor: nothing is read ahead";
    const std::string path = dir.File("written.wav");
    ASSERT_TRUE(MakeWave(path, 16, 1, 600000, "signed-integer"));
    SampleInfo* si = OpenFileSample(path, 16, 2, 1, MMIO_READWRITE);
    ASSERT_NE(si, nullptr);
    samples.push_back(si);
    ASSERT_GE(si->si_Blocks, 4);
    BlockEntry* third = BlockAt(si, 2);

    VPointer* vp = CreateSamplePointer(si, 0, VP_READ, "T", __LINE__, 0);
    ASSERT_NE(vp, nullptr);
    vp->vp_Current = vp->vp_PageEnd;
    ASSERT_EQ(NextPage(vp), 1);  // blocks 2 and 3 are asked for
    const int16_t marks[4] = {12345, -23456, 345, -4567};
    ASSERT_EQ(WritePosition(si, marks, sizeof marks, third->be_FileStart), 1);
    const PageReadAheadCounts before = GetPageReadAheadCounts();
    vp->vp_Current = vp->vp_PageEnd;
    ASSERT_EQ(NextPage(vp), 1);
    for (int16_t mark : marks) EXPECT_EQ(ReadPointerValue(vp), mark);
    const PageReadAheadCounts after = GetPageReadAheadCounts();
    EXPECT_EQ(after.taken, before.taken);
    EXPECT_EQ(after.unused, before.unused + 1);

    // Block 4 is read ahead now; the sample goes before the pointer reaches it.
    DeleteVPointer(vp);
    FreeAllPagesForSI(si);
    pctest::CloseSample(si);
    samples.clear();
    EXPECT_EQ(log.Text(), "");
}

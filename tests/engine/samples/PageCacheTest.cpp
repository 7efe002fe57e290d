// The sample page cache: victim order, growth and its limit, release stamps,
// write-back chains, blocks not on disk, 8-bit sign flips, one-channel editing,
// disowning, reloading and the failures that must not lose or corrupt data.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "PageCacheTestSupport.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/memory/Memory.h"
#include "engine/samples/PageCache.h"
#include "engine/samples/SampleStorage.h"
#include "engine/samples/Samples.h"
#include "engine/samples/VPointer.h"
#include "engine/files/WaveFile.h"

using namespace pctest;

namespace {
// A page holds kCachePageSize bytes, so this is both the number of 16-bit values in a full block
// and the distance between two block starts.
constexpr int64_t kShortBlock = kCachePageSize / 2;  // 16-bit values per block

// The product alone would repeat every 65536 values. The shifted part tells such places apart:
// Pattern(0) is 0 but Pattern(65536) is 512, so data from the wrong block shows up.
int16_t Pattern(int64_t i) { return static_cast<int16_t>((i * 37) ^ (i >> 7)); }

void FillPattern(MemoryWave& wave) {
    // Stops before an odd last byte, which could not hold a whole value.
    for (size_t i = 0; i + 1 < wave.data.size(); i += 2) {
        const int16_t v = Pattern(static_cast<int64_t>(i / 2));
        std::memcpy(&wave.data[i], &v, 2);
    }
}

// Reads the wave's bytes past the cache, so a changed value appears here only after its page was
// written back. The index counts values, not bytes.
int16_t FileValue(const MemoryWave& wave, int64_t index) {
    int16_t v;
    std::memcpy(&v, &wave.data[static_cast<size_t>(index * 2)], 2);
    return v;
}

// The search goes on one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
int Occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Accepts null, and looks only at the page's owner. A page that was freed or given to another
// sample no longer counts.
bool Owned(const PageEntry* pe, const SampleInfo* si) { return pe && pe->pe_Sample == si; }
}  // namespace

// The tests share one pattern: a pointer claims the page of its block, deleting the pointer
// releases that page, and released pages stay cached until they are reused or freed. The page
// limit in GI decides when reuse starts, so a test that depends on it sets it before claiming
// pages.
class PageCacheTest : public SampleCacheTest {
protected:
    // A 16-bit one-channel sample of `blocks` full blocks in memory.
    SampleInfo* ShortSample(MemoryWave& wave, int blocks) {
        // The wave must hold at least `blocks` pages of bytes, as the sample is opened over that
        // many values.
        FillPattern(wave);
        SampleInfo* si = OpenMemorySample(&wave, 16, blocks * kShortBlock);
        samples.push_back(si);
        return si;
    }
    // Returns null when no page can be had. Any other result keeps its page in use until it goes
    // to DeleteVPointer, so a forgotten one changes which pages can be reused.
    VPointer* At(SampleInfo* si, int block, uint32_t flags = VP_READ) {
        return CreateShortPointer(si, BlockAt(si, block)->be_First, flags, "T", __LINE__, 0);
    }
};

TEST_F(PageCacheTest, VictimOrderGrowthToTwiceTheLimitAndFailureBeyond) {
    MemoryWave wave(8 * kCachePageSize, 2);
    SampleInfo* si = ShortSample(wave, 8);
    GI->gi_PageLimit = 2;

    VPointer* p0 = At(si, 0);
    VPointer* p1 = At(si, 1);
    ASSERT_TRUE(p0 && p1);
    EXPECT_EQ(GI->gi_PageCount, 2);
    PageEntry* a = PageOf(si, BlockAt(si, 0));
    PageEntry* b = PageOf(si, BlockAt(si, 1));
    // GetPointerValue does not move the pointer, so these checks leave both at the start of their
    // blocks.
    EXPECT_EQ(GetPointerValue(p0), Pattern(0));
    EXPECT_EQ(GetPointerValue(p1), Pattern(kShortBlock));

    // At the limit the released page is reused, its old block loses it.
    DeleteVPointer(p0);
    VPointer* p2 = At(si, 2);
    ASSERT_NE(p2, nullptr);
    EXPECT_EQ(PageOf(si, BlockAt(si, 2)), a);
    EXPECT_EQ(PageOf(si, BlockAt(si, 0)), nullptr);
    EXPECT_EQ(BlockAt(si, 0)->be_Page, nullptr);
    EXPECT_EQ(GetPointerValue(p2), Pattern(2 * kShortBlock));
    EXPECT_EQ(GI->gi_PageCount, 2);

    // Every page in use: forced growth up to twice the limit, then failure.
    VPointer* p3 = At(si, 3);
    // Blocks 1 and 2 hold both pages, so block 3 makes the third page and this one the fourth,
    // which is twice the limit of 2.
    VPointer* p4 = At(si, 4);
    ASSERT_TRUE(p3 && p4);
    EXPECT_EQ(GI->gi_PageCount, 4);
    // The fifth claim finds four pages in use and no room to grow. It returns null, so there is
    // nothing to delete, and it leaves the count alone.
    EXPECT_EQ(At(si, 5), nullptr);
    EXPECT_EQ(GI->gi_PageCount, 4);
    EXPECT_NE(log.Text().find("No GetPage in AllocPage"), std::string::npos);

    // The least recently released page goes first.
    DeleteVPointer(p2);
    // Page a was released just before page b, so block 5 must get a and block 6 must get b.
    DeleteVPointer(p1);
    VPointer* p5 = At(si, 5);
    VPointer* p6 = At(si, 6);
    EXPECT_EQ(PageOf(si, BlockAt(si, 5)), a);
    EXPECT_EQ(PageOf(si, BlockAt(si, 6)), b);

    // A free page is taken before any other: the first in list order.
    for (VPointer* p : {p3, p4, p5, p6}) DeleteVPointer(p);
    // Takes the pages from the sample but keeps them in the list, so the next claim can use one
    // without evicting or growing.
    FreeAllPagesForSI(si);
    VPointer* p7 = At(si, 7);
    EXPECT_EQ(PageOf(si, BlockAt(si, 7)), HeadOf<PageEntry>(&GI->gi_Pages));
    DeleteVPointer(p7);

    // A lowered limit frees nothing; a raised one lets the next page be made.
    GI->gi_PageLimit = 1;
    EXPECT_EQ(GI->gi_PageCount, 4);
    GI->gi_PageLimit = 5;
    VPointer* held[5];
    // All five pointers are held at once, so the four existing pages are not enough and exactly
    // one more is made.
    for (int i = 0; i < 5; ++i) held[i] = At(si, i);
    EXPECT_EQ(GI->gi_PageCount, 5);
    for (VPointer* p : held) DeleteVPointer(p);
    // The only failed claim is the one for block 5 above; everything after it found a page.
    EXPECT_EQ(Occurrences(log.Text(), "No GetPage in AllocPage"), 1);
}

TEST_F(PageCacheTest, ReleaseStampedOnlyWhenTheLastUserLeaves) {
    MemoryWave wave(2 * kCachePageSize, 2);
    SampleInfo* si = ShortSample(wave, 2);
    VPointer* q1 = At(si, 0);
    // Value 10 lies in block 0 as well, so both pointers share one page and its user count becomes
    // 2.
    VPointer* q2 = CreateShortPointer(si, 10, VP_READ, "T", __LINE__, 0);
    PageEntry* pe = PageOf(si, BlockAt(si, 0));
    ASSERT_NE(pe, nullptr);
    EXPECT_EQ(pe->pe_Users, 2);
    EXPECT_EQ(GI->gi_PageCount, 1);
    // A page that was never released has no place in the release order, so it cannot be the
    // oldest.
    EXPECT_EQ(FindOldestPage(), nullptr);  // no release yet

    DeleteVPointer(q1);
    EXPECT_EQ(pe->pe_Users, 1);
    // The first pointer to leave only lowers the user count; the page is still in use and gets no
    // stamp.
    EXPECT_EQ(GI->gi_ReleaseCounter, 0);
    DeleteVPointer(q2);
    EXPECT_EQ(pe->pe_Users, 0);
    // The page takes the counter's value before the counter moves on: stamp 0, counter 1. Block 1
    // then gets stamp 1 and leaves the counter at 2, so the lower stamp is the older release.
    EXPECT_EQ(pe->pe_ReleaseStamp, 0);
    EXPECT_EQ(GI->gi_ReleaseCounter, 1);

    DeleteVPointer(At(si, 1));
    EXPECT_EQ(PageOf(si, BlockAt(si, 1))->pe_ReleaseStamp, 1);
    EXPECT_EQ(GI->gi_ReleaseCounter, 2);
    EXPECT_EQ(FindOldestPage(), pe);
    // A released page keeps its data: claiming the block again reads nothing.
    const size_t reads = wave.reads.size();
    // The block still has its page, so the claim finds it there. An equal read count proves that
    // the file was not asked again.
    VPointer* again = At(si, 0);
    EXPECT_EQ(PageOf(si, BlockAt(si, 0)), pe);
    EXPECT_EQ(wave.reads.size(), reads);
    DeleteVPointer(again);
}

TEST_F(PageCacheTest, WriteBackChainsRunInFileOrderAndStopAtAPageInUse) {
    MemoryWave wave(6 * kCachePageSize, 2);
    SampleInfo* si = ShortSample(wave, 6);
    GI->gi_PageLimit = 3;
    const int64_t start1 = BlockAt(si, 1)->be_FileStart, start2 = BlockAt(si, 2)->be_FileStart,
                  start3 = BlockAt(si, 3)->be_FileStart;

    VPointer* w[4];
    for (int b = 1; b <= 3; ++b) {
        // The pointers stay open through the loop, so no page gets a release stamp yet and the
        // order of the deletes below alone decides the victim.
        w[b] = At(si, b, VP_WRITE);
        WritePointerValue(w[b], 1000.0f + b);
    }
    // The middle page is the oldest: evicting it writes the whole run, earliest first.
    DeleteVPointer(w[2]);
    DeleteVPointer(w[1]);
    DeleteVPointer(w[3]);
    // All three pages are taken, so block 5 must evict block 2's page. The dirty, released
    // neighbours on both sides join the write, starting from block 1, although only one page is
    // needed.
    VPointer* r = At(si, 5);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(wave.writes, (std::vector<int64_t>{start1, start2, start3}));
    for (int b = 1; b <= 3; ++b) EXPECT_EQ(FileValue(wave, b * kShortBlock), 1000 + b);
    // Only the first value of each block was changed; the rest of the page must go back as it was
    // read.
    EXPECT_EQ(FileValue(wave, kShortBlock + 1), Pattern(kShortBlock + 1));
    // Covers the neighbours as well: they were written with the victim and must not be written a
    // second time.
    for (PageEntry* pe = HeadOf<PageEntry>(&GI->gi_Pages); pe; pe = NextOf(pe))
        EXPECT_FALSE(pe->pe_Flags & PE_DIRTY);
    DeleteVPointer(r);
    // Empties the cache, so the three claims that follow do not evict anything and the release
    // order starts afresh.
    FreeAllPagesForSI(si);

    // A dirty page in use breaks the run.
    wave.writes.clear();
    for (int b = 1; b <= 3; ++b) {
        w[b] = At(si, b, VP_WRITE);
        WritePointerValue(w[b], 2000.0f + b);
    }
    // Block 2 stays in use between its two released neighbours. Block 1 is the older release and
    // becomes the victim, and the run from it ends before block 2, so block 3 is not reached.
    DeleteVPointer(w[1]);
    DeleteVPointer(w[3]);
    r = At(si, 5);
    EXPECT_EQ(wave.writes, (std::vector<int64_t>{start1}));
    PageEntry* third = PageOf(si, BlockAt(si, 3));
    ASSERT_NE(third, nullptr);
    EXPECT_TRUE(third->pe_Flags & PE_DIRTY);

    // Writing a sample's pages leaves out those in use.
    EXPECT_EQ(WriteAllPagesForSI(nullptr, si, 0), 1);
    EXPECT_EQ(wave.writes, (std::vector<int64_t>{start1, start3}));
    EXPECT_FALSE(third->pe_Flags & PE_DIRTY);
    EXPECT_TRUE(PageOf(si, BlockAt(si, 2))->pe_Flags & PE_DIRTY);
    DeleteVPointer(w[2]);
    DeleteVPointer(r);
    // With its last pointer gone, block 2 can be written now. The last argument of 1 asks for
    // finishing, which also flushes the writer.
    EXPECT_EQ(WriteAllPagesForSI(nullptr, si, 1), 1);
    EXPECT_EQ(wave.writes, (std::vector<int64_t>{start1, start3, start2}));
    EXPECT_EQ(FileValue(wave, 2 * kShortBlock), 2002);
    EXPECT_EQ(wave.flushes, 1);  // the sample's writer is flushed when finishing
}

TEST_F(PageCacheTest, EightBitPagesAreSignedInMemoryAndUnsignedInTheFile) {
    MemoryWave wave(2 * kCachePageSize, 1);
    // Each file byte is its position modulo 256, so the first 256 values cover every byte once.
    for (size_t i = 0; i < wave.data.size(); ++i) wave.data[i] = static_cast<uint8_t>(i);
    SampleInfo* si = OpenMemorySample(&wave, 8, 2 * kCachePageSize);
    samples.push_back(si);

    VPointer* r = CreateBytePointer(si, 0, VP_READ, "T", __LINE__, 0);
    // The top bit is flipped on the way in: byte 0 becomes -128, byte 128 becomes 0 and byte 255
    // becomes 127.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(ReadPointerValue(r), static_cast<float>(i - 128)) << i;
    DeleteVPointer(r);

    VPointer* w = CreateBytePointer(si, 0, VP_WRITE, "T", __LINE__, 0);
    // Each write moves the pointer on by one value, so these land in bytes 0 to 3. The top bit is
    // flipped back for the file: -1 is 0xFF in memory and 0x7F on disk.
    for (float v : {-128.0f, 0.0f, 127.0f, -1.0f}) WritePointerValue(w, v);
    DeleteVPointer(w);
    ASSERT_EQ(WriteAllPagesForSI(nullptr, si, 0), 1);
    EXPECT_EQ(wave.data[0], 0x00);
    EXPECT_EQ(wave.data[1], 0x80);
    EXPECT_EQ(wave.data[2], 0xFF);
    EXPECT_EQ(wave.data[3], 0x7F);
    EXPECT_EQ(wave.data[4], 0x04);  // untouched

    // A failed write keeps the page dirty and in the signed form; it is reported
    // once, and the cache grows instead of giving the unwritten page away.
    w = CreateBytePointer(si, 0, VP_WRITE, "T", __LINE__, 0);
    WritePointerValue(w, 5.0f);
    DeleteVPointer(w);
    PageEntry* pe = PageOf(si, BlockAt(si, 0));
    wave.failWrites = true;
    EXPECT_EQ(WriteAllPagesForSI(nullptr, si, 0), 0);
    // The second failure returns 0 again but adds no message. Bit 4 of the sample's flags stays
    // set after the first one.
    EXPECT_EQ(WriteAllPagesForSI(nullptr, si, 0), 0);
    EXPECT_TRUE(si->si_TrackFlags2 & 4);
    EXPECT_TRUE(pe->pe_Flags & PE_DIRTY);
    // If the page were left in the file's form, this would be 0x85, and the next write would flip
    // it the wrong way.
    EXPECT_EQ(pe->pe_Memory[0], 5);
    EXPECT_EQ(pe->pe_Memory[4], 0x84);  // the file's 0x04 in the signed form
    EXPECT_EQ(Occurrences(log.Text(), "WritePosition in WritePage"), 1);
    // With a limit of 1 the cache would normally reuse the released page. It cannot be written, so
    // evicting it would lose the 5, and a second page is allowed instead.
    GI->gi_PageLimit = 1;
    const int32_t pages = GI->gi_PageCount;
    r = CreateBytePointer(si, kCachePageSize, VP_READ, "T", __LINE__, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(GI->gi_PageCount, pages + 1);
    EXPECT_TRUE(Owned(pe, si) && (pe->pe_Flags & PE_DIRTY));
    DeleteVPointer(r);

    wave.failWrites = false;
    EXPECT_EQ(WriteAllPagesForSI(nullptr, si, 0), 1);
    // The kept value 5 reaches the file as 0x85, and the page in memory stays signed after a
    // successful write too.
    EXPECT_EQ(wave.data[0], 0x85);
    EXPECT_EQ(pe->pe_Memory[0], 5);
}

TEST_F(PageCacheTest, BlocksNotOnDiskAreNotRead) {
    MemoryWave wave(3 * kCachePageSize, 2);
    SampleInfo* si = ShortSample(wave, 3);
    BlockEntry* b1 = BlockAt(si, 1);
    // With a single page, block 1 is bound to get the one that held block 0, which makes its
    // leftover data recognisable.
    GI->gi_PageLimit = 1;
    DeleteVPointer(At(si, 0));
    FreeAllPagesForSI(si);  // the page is free but keeps block 0's data

    MarkBlocksUnread(si, b1->be_First, b1->be_End - 1);  // not wholly inside: unmarked
    EXPECT_FALSE(b1->be_Flags & BE_NOT_ON_DISK);
    MarkBlocksUnread(si, b1->be_First, b1->be_End);
    EXPECT_TRUE(b1->be_Flags & BE_NOT_ON_DISK);
    EXPECT_FALSE(BlockAt(si, 0)->be_Flags & BE_NOT_ON_DISK);
    EXPECT_FALSE(BlockAt(si, 2)->be_Flags & BE_NOT_ON_DISK);

    const size_t reads = wave.reads.size();
    // A claim normally reads the block first. The mark skips that, so the caller gets a page with
    // unrelated content and has to fill whatever it needs.
    VPointer* w = At(si, 1, VP_WRITE);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(wave.reads.size(), reads);
    EXPECT_EQ(GetPointerValue(w), Pattern(0));  // the page's old content
    WritePointerValue(w, 77.0f);
    DeleteVPointer(w);
    ASSERT_EQ(WriteAllPagesForSI(nullptr, si, 0), 1);
    EXPECT_FALSE(b1->be_Flags & BE_NOT_ON_DISK);  // written, so on disk now
    EXPECT_EQ(FileValue(wave, kShortBlock), 77);

    // The two calls differ at the edges on purpose of safety for data: marking unread needs the
    // whole block inside the range, while marking on disk takes any block the range touches, even
    // an empty range at a border.
    MarkBlocksUnread(si, 0, si->si_Size);
    MarkBlocksOnDisk(si, b1->be_End, b1->be_End);  // touches blocks 1 and 2
    EXPECT_TRUE(BlockAt(si, 0)->be_Flags & BE_NOT_ON_DISK);
    EXPECT_FALSE(b1->be_Flags & BE_NOT_ON_DISK);
    EXPECT_FALSE(BlockAt(si, 2)->be_Flags & BE_NOT_ON_DISK);
}

TEST_F(PageCacheTest, FreeAllPagesForSIStopsAtAnUnwrittenPage) {
    MemoryWave wave(3 * kCachePageSize, 2);
    SampleInfo* si = ShortSample(wave, 3);
    DeleteVPointer(At(si, 0));
    VPointer* w = At(si, 1, VP_WRITE);
    WritePointerValue(w, 1.0f);
    DeleteVPointer(w);
    // Block 2's page is clean and comes after the dirty one, so it shows whether freeing goes on
    // past the page it has to keep.
    DeleteVPointer(At(si, 2));
    PageEntry* p0 = PageOf(si, BlockAt(si, 0));
    PageEntry* p1 = PageOf(si, BlockAt(si, 1));
    PageEntry* p2 = PageOf(si, BlockAt(si, 2));

    // Frees page by page and stops at block 1's unwritten change. Page 0 is already gone by then,
    // and page 2 stays although nothing holds it back. The call never writes by itself, so the
    // caller has to write first.
    FreeAllPagesForSI(si);
    EXPECT_FALSE(Owned(p0, si));
    EXPECT_TRUE(Owned(p1, si) && (p1->pe_Flags & PE_DIRTY));
    EXPECT_TRUE(Owned(p2, si));
    EXPECT_NE(log.Text().find("Page not written in FreeAllPagesForSI"), std::string::npos);
    EXPECT_TRUE(wave.writes.empty());

    ASSERT_EQ(WriteAllPagesForSI(nullptr, si, 0), 1);
    FreeAllPagesForSI(si);
    EXPECT_FALSE(Owned(p1, si) || Owned(p2, si));
    // All three pages are free now, and the search returns the first of them.
    EXPECT_EQ(FindUnusedPage(), p0);
}

// A read that fails while a page is claimed must not leave a page that could
// later write stale memory into the file: the claim fails.
TEST_F(PageCacheTest, FailedReadFailsTheClaimAndWritesNothing) {
    const std::string path = dir.File("short.wav");
    ASSERT_TRUE(MakeWave(path, 16, 1, 300000, "signed-integer"));
    SampleInfo* si = OpenFileSample(path, 16, 2, 1, MMIO_READWRITE);
    ASSERT_NE(si, nullptr);
    samples.push_back(si);
    BlockEntry* b1 = BlockAt(si, 1);
    BlockEntry* b2 = BlockAt(si, 2);
    // The file loses the data of its last block behind the sample's back.
    const int64_t cut = si->si_Extension->se_DataOffset + b2->be_FileStart + 100;
    // Leaves 100 bytes of block 2, so reading that block comes up short instead of finding nothing
    // at all.
    std::filesystem::resize_file(path, static_cast<uintmax_t>(cut));
    // Taken after the cut, so the comparisons below also show whether something made the file
    // longer again.
    const std::string before = qortest::ReadWholeFile(path);
    GI->gi_PageLimit = 1;

    EXPECT_EQ(CreateShortPointer(si, b2->be_First, VP_WRITE, "T", __LINE__, 0), nullptr);
    // The mark stays on the block after the failed claim, so the failure can be told from a lack
    // of pages.
    EXPECT_TRUE(b2->be_Flags & BE_READ_FAILED);
    EXPECT_NE(log.Text().find("ReadPosition in AllocPage"), std::string::npos);
    for (PageEntry* pe = HeadOf<PageEntry>(&GI->gi_Pages); pe; pe = NextOf(pe)) {
        // The page used for the attempt must have no owner and no dirty mark; otherwise a later
        // write-back would put its content into block 2.
        EXPECT_EQ(pe->pe_Sample, nullptr);
        EXPECT_FALSE(pe->pe_Flags & PE_DIRTY);
    }

    // A writer walking into the block stops there: its written page goes to the
    // file, nothing lands in the lost block, further writes go nowhere.
    VPointer* w = CreateShortPointer(si, b1->be_First, VP_WRITE, "T", __LINE__, 0);
    ASSERT_NE(w, nullptr);
    int64_t written = 0;
    // The write that fills block 1's last value also moves the pointer on into block 2, where the
    // claim fails and the overrun count rises. That value is still stored and counted. The size
    // check ends the loop if no overrun comes.
    while (w->vp_Overruns == 0 && written < si->si_Size) {
        WritePointerValue(w, 1234.0f);
        ++written;
    }
    EXPECT_EQ(written, b1->be_End - b1->be_First);
    EXPECT_EQ(w->vp_Block, nullptr);
    // Without a block there is no page to write to, so these values are dropped and must not reach
    // block 1's page either.
    for (int i = 0; i < 10; ++i) WritePointerValue(w, 99.0f);
    EXPECT_EQ(DeleteVPointer(w), 1);
    EXPECT_EQ(WriteAllPagesForSI(nullptr, si, 0), 1);

    const std::string after = qortest::ReadWholeFile(path);
    // An equal size proves that no write reached past the cut.
    ASSERT_EQ(after.size(), before.size());
    const size_t b1Start = static_cast<size_t>(si->si_Extension->se_DataOffset + b1->be_FileStart);
    const size_t b2Start = static_cast<size_t>(si->si_Extension->se_DataOffset + b2->be_FileStart);
    for (size_t i = b1Start; i < b2Start; i += 2) {
        int16_t v;
        std::memcpy(&v, after.data() + i, 2);
        ASSERT_EQ(v, 1234) << i;
    }
    // The 100 bytes left of block 2 must be unchanged, and the check below covers the header and
    // block 0.
    EXPECT_EQ(after.substr(b2Start), before.substr(b2Start));
    EXPECT_EQ(after.substr(0, b1Start), before.substr(0, b1Start));
}

// Rewriting the left channel of an interleaved file in one-channel edit mode
// keeps the right channel's bytes in the file, even when the page never held them.
TEST_F(PageCacheTest, OneChannelEditKeepsTheOtherChannelOnDisk) {
    struct Case {
        int bits;
        const char* encoding;
    };
    for (const Case c : {Case{8, "unsigned-integer"}, Case{16, "signed-integer"}}) {
        SCOPED_TRACE(c.bits);
        const std::string path = dir.File("edit" + std::to_string(c.bits) + ".wav");
        ASSERT_TRUE(MakeWave(path, c.bits, 2, 140000, c.encoding));
        // Holds the sample data without the file header, so frame 0 starts at index 0 in the
        // comparisons.
        const std::string original = SoxRaw(path);
        const int width = c.bits / 8;
        SampleInfo* si = OpenFileSample(path, c.bits, width, 2, MMIO_READWRITE);
        ASSERT_NE(si, nullptr);
        samples.push_back(si);
        // One page only, so block 0 gets the page that held block 1. If its right channel were
        // written out unrepaired, block 1's values would land in block 0.
        GI->gi_PageLimit = 1;
        DeleteVPointer(CreateSamplePointer(si, BlockAt(si, 1)->be_First, VP_READ, "T", __LINE__, 0));
        FreeAllPagesForSI(si);
        BlockEntry* b0 = BlockAt(si, 0);
        MarkBlocksUnread(si, b0->be_First, b0->be_End);  // the page keeps block 1's data
        si->si_TrackFlags2 |= 0x1000;                     // left channel edited

        // Keeps within the value range: -100 to 99 for 8 bits and -30000 to 29999 for 16. Frame
        // 250 gives -50 or -26750.
        auto value = [&](int64_t f) { return static_cast<float>(c.bits == 8 ? f % 200 - 100 : f * 13 % 60000 - 30000); };
        VPointer* w = CreateSamplePointer(si, 0, VP_WRITE, "T", __LINE__, 0);
        const int64_t frames = (b0->be_End - b0->be_First) / 2;
        for (int64_t f = 0; f < frames; ++f) {
            WritePointerValue(w, value(f));
            // The write has moved the pointer to the right value of the frame; this steps over it
            // to the next left one, so the right half of the page keeps its foreign data.
            AdvancePointer(w);
        }
        DeleteVPointer(w);
        ASSERT_EQ(WriteAllPagesForSI(nullptr, si, 0), 1);
        // The mode is only needed while the page is written, so the flag is taken back once that
        // is done.
        si->si_TrackFlags2 &= ~0x1000u;

        const std::string now = SoxRaw(path);
        ASSERT_EQ(now.size(), original.size());
        for (int64_t f = 0; f < frames; ++f) {
            int32_t left, right, origRight;
            if (c.bits == 8) {
                // The file stores 8-bit values unsigned, so the top bit is flipped before
                // comparing with the signed value written. The right channel is compared byte for
                // byte and needs no flip.
                left = static_cast<int8_t>(now[f * 2] ^ 0x80);
                right = static_cast<uint8_t>(now[f * 2 + 1]);
                origRight = static_cast<uint8_t>(original[f * 2 + 1]);
            } else {
                int16_t l, r, o;
                // A 16-bit frame is four bytes, left value first, so the right one starts two
                // bytes later.
                std::memcpy(&l, now.data() + f * 4, 2);
                std::memcpy(&r, now.data() + f * 4 + 2, 2);
                std::memcpy(&o, original.data() + f * 4 + 2, 2);
                left = l, right = r, origRight = o;
            }
            ASSERT_EQ(left, static_cast<int32_t>(value(f))) << f;
            ASSERT_EQ(right, origRight) << f;
        }
        const size_t b0Bytes = static_cast<size_t>(b0->be_Bytes);
        EXPECT_EQ(now.substr(b0Bytes), original.substr(b0Bytes));
        pctest::CloseSample(si);
        // The sample is closed already and must leave the fixture's list. Freeing all pages then
        // gives the next width a cache without leftovers.
        samples.pop_back();
        FreeAllPages();
    }
}

TEST_F(PageCacheTest, BlocksChangingSizeWriteOrDropTheirPages) {
    MemoryWave wave(3 * kCachePageSize, 2);
    FillPattern(wave);
    // Two full blocks and a third of only 1000 values, which is the one that can still grow.
    const int64_t values = 2 * kShortBlock + 1000;
    SampleInfo* si = OpenMemorySample(&wave, 16, values);
    samples.push_back(si);
    BlockEntry* last = BlockAt(si, 2);

    // A block in use cannot grow; a dirty one is written before it grows.
    VPointer* w = CreateShortPointer(si, last->be_First, VP_WRITE, "T", __LINE__, 0);
    WritePointerValue(w, 42.0f);
    // The open pointer alone is enough to refuse the new size; its unwritten value is not even
    // considered yet.
    EXPECT_EQ(SetSampleSize(si, values + 500, 0, 1), 0);
    EXPECT_NE(log.Text().find("SetSampleSizeAdd: Page in use"), std::string::npos);
    DeleteVPointer(w);
    wave.failWrites = true;
    // The pointer is gone, but the page cannot be written. The resize has to fail with the block's
    // end unchanged, as dropping the page would lose the 42.
    EXPECT_EQ(SetSampleSize(si, values + 500, 0, 1), 0);
    EXPECT_NE(log.Text().find("SetSampleSizeAdd: Page not written"), std::string::npos);
    EXPECT_EQ(last->be_End, values);
    wave.failWrites = false;
    wave.writes.clear();
    EXPECT_EQ(SetSampleSize(si, values + 500, 0, 1), 1);
    EXPECT_EQ(wave.writes, (std::vector<int64_t>{last->be_FileStart}));
    EXPECT_EQ(FileValue(wave, 2 * kShortBlock), 42);
    EXPECT_EQ(last->be_End, values + 500);
    // The page covered only the old 1000 values, so the block gives it up and the next claim reads
    // the longer range.
    EXPECT_EQ(last->be_Page, nullptr);

    // Cutting: the kept block's page follows its new end, removed blocks lose theirs.
    w = CreateShortPointer(si, kShortBlock, VP_WRITE, "T", __LINE__, 0);
    WritePointerValue(w, 43.0f);
    DeleteVPointer(w);
    // Gives block 2 a page as well, so the cut has both a dirty page to keep and a page to drop.
    DeleteVPointer(CreateShortPointer(si, 2 * kShortBlock, VP_READ, "T", __LINE__, 0));
    PageEntry* kept = PageOf(si, BlockAt(si, 1));
    EXPECT_EQ(SetSampleSize(si, kShortBlock + 100, 0, 1), 1);
    EXPECT_EQ(si->si_Blocks, 2);
    // The page's end index counts values and its physical end counts bytes, hence the factor of 2.
    // Both must shrink, or the write-back would run past the new end.
    EXPECT_EQ(kept->pe_EndIndex, kShortBlock + 100);
    EXPECT_EQ(kept->pe_PhysEnd, (kShortBlock + 100) * 2);
    int owned = 0;
    for (PageEntry* pe = HeadOf<PageEntry>(&GI->gi_Pages); pe; pe = NextOf(pe)) owned += pe->pe_Sample == si;
    // Only block 1's page is left; the one of the removed block 2 must no longer name this sample.
    EXPECT_EQ(owned, 1);
    wave.writes.clear();
    ASSERT_EQ(WriteAllPagesForSI(nullptr, si, 0), 1);
    EXPECT_EQ(wave.writes, (std::vector<int64_t>{kShortBlock * 2}));
    EXPECT_EQ(FileValue(wave, kShortBlock), 43);
    EXPECT_EQ(FileValue(wave, kShortBlock + 100), Pattern(kShortBlock + 100));  // past the cut: untouched
}

TEST_F(PageCacheTest, ReReadReplacesUnwrittenChangesWithTheFile) {
    MemoryWave wave(2 * kCachePageSize, 2);
    SampleInfo* si = ShortSample(wave, 2);
    VPointer* w = At(si, 0, VP_WRITE);
    WritePointerValue(w, 99.0f);
    DeleteVPointer(w);
    PageEntry* pe = PageOf(si, BlockAt(si, 0));
    // Throws the unwritten 99 away on purpose: the file wins over the page, so a caller who wants
    // to keep changes has to write them first.
    EXPECT_EQ(ReReadAllPagesForSI(si, si->si_Size), 1);
    int16_t v;
    // Looks into the page's memory directly, as the existing page must be refilled and not only
    // replaced at the next claim.
    std::memcpy(&v, pe->pe_Memory, 2);
    EXPECT_EQ(v, Pattern(0));

    // When the file cannot be read the page is dropped, never written back.
    w = At(si, 0, VP_WRITE);
    WritePointerValue(w, 98.0f);
    DeleteVPointer(w);
    wave.failReadsFrom = 0;
    EXPECT_EQ(ReReadAllPagesForSI(si, si->si_Size), 0);
    // The page still had the unwritten 98 and its content can no longer be relied on, so it loses
    // its owner. The write-back that follows finds nothing to do and reports success.
    EXPECT_FALSE(Owned(pe, si));
    EXPECT_EQ(WriteAllPagesForSI(nullptr, si, 0), 1);
    EXPECT_TRUE(wave.writes.empty());
    EXPECT_EQ(FileValue(wave, 0), Pattern(0));
}

TEST_F(PageCacheTest, ProjectWideOperations) {
    MemoryWave wave(2 * kCachePageSize, 4);
    FillPattern(wave);
    SampleInfo* si = OpenMemorySample(&wave, 16, 2 * kShortBlock, 2);
    samples.push_back(si);
    auto* pi = AllocRecord<ProjektInfo>(7);
    InitListUnlocked(&pi->pi_TrackList, &pi->pi_Mode);
    // Links the sample into the project's own track list, which is what the project-wide calls
    // walk through.
    AddTail(&pi->pi_TrackList, &si->node, &pi->pi_Mode);
    pi->pi_SampleRate = 48000;

    // The range is in frames: kShortBlock / 2 frames of two channels are kShortBlock values, which
    // is exactly block 0.
    MarkRangeUnread(pi, 0, kShortBlock / 2);  // frames: one block of two channels
    EXPECT_TRUE(BlockAt(si, 0)->be_Flags & BE_NOT_ON_DISK);
    EXPECT_FALSE(BlockAt(si, 1)->be_Flags & BE_NOT_ON_DISK);
    // An empty range at 0 touches block 0 and clears its mark again.
    MarkBlocksOnDisk(si, 0, 0);

    VPointer* w = At(si, 1, VP_WRITE);
    WritePointerValue(w, 5.0f);
    DeleteVPointer(w);
    pi->pi_Flags = PF_READONLY;  // a compressed source is never written back
    // The read-only project returns 0 and the page stays dirty, so the same change can be written
    // once the flag is cleared.
    EXPECT_EQ(WriteAllPagesForProjekt(pi), 0);
    EXPECT_TRUE(wave.writes.empty());
    pi->pi_Flags = 0;
    EXPECT_EQ(WriteAllPagesForProjekt(pi), 1);
    // Writing the project also passes its sample rate on to the sample.
    EXPECT_EQ(si->si_Rate, 48000);
    EXPECT_EQ(wave.writes.size(), 1u);
    // The page was written just before, so nothing holds up the freeing and one page without an
    // owner must be found.
    EXPECT_EQ(FreeAllPagesForProjekt(pi), 1);
    EXPECT_NE(FindUnusedPage(), nullptr);

    // The sample outlives the project record, so it must be out of the list before the record and
    // its list head are freed.
    RemoveNode(&si->node, &pi->pi_Mode);
    FreeRecord(pi, 7);
}

TEST_F(PageCacheTest, ShutDownFreesEveryPageWithoutWriting) {
    MemoryWave wave(3 * kCachePageSize, 2);
    SampleInfo* si = ShortSample(wave, 3);
    VPointer* w = At(si, 0, VP_WRITE);
    WritePointerValue(w, 5.0f);
    DeleteVPointer(w);
    DeleteVPointer(At(si, 1));
    EXPECT_EQ(GI->gi_PageCount, 2);
    EXPECT_GT(GetMemTypeTotal(6), 0);
    // The dirty page is dropped with the clean one and its 5 never reaches the file, so anything
    // worth keeping has to be written before this call.
    FreeAllPages();
    EXPECT_EQ(GI->gi_PageCount, 0);
    EXPECT_EQ(GetMemTypeTotal(6), 0);
    // Both memory types must drop to 0; a remainder in either would mean that part of a page was
    // not freed.
    EXPECT_EQ(GetMemTypeTotal(5), 0);
    EXPECT_TRUE(wave.writes.empty());
    // The sample is still open, so its blocks must not keep pointing to pages that are gone.
    EXPECT_EQ(BlockAt(si, 0)->be_Page, nullptr);
    // Null is accepted and only leaves a message in the log.
    FreePageEntry(nullptr);
    EXPECT_NE(log.Text().find("No Page"), std::string::npos);
}

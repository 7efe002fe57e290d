// Virtual sample pointers: full walks against sox, creation addresses, ends and
// overruns, skips and moves, value conversions with clipping and dithering, the
// dither noise table, peaks written while writing, progress and user abort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "PageCacheTestSupport.h"
#include "engine/base/AppServices.h"
#include "engine/samples/DitherNoise.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/samples/PageCache.h"
#include "engine/base/Progress.h"
#include "engine/samples/SampleStorage.h"
#include "engine/samples/Samples.h"
#include "engine/samples/VPointer.h"
#include "engine/files/WaveFile.h"

using namespace pctest;

namespace {
// The values of a sox raw dump in the in-memory form of the sample.
std::vector<float> ExpectedValues(const std::string& raw, int bits, const std::string& encoding) {
    std::vector<float> v;
    if (bits == 8) {
        // WAV stores 8-bit audio unsigned with silence at 0x80, while the in-memory form is
        // signed. Flipping the top bit converts one to the other: 0x80 becomes 0, 0x00 becomes
        // -128 and 0xFF becomes 127.
        for (char c : raw) v.push_back(static_cast<float>(static_cast<int8_t>(static_cast<uint8_t>(c) ^ 0x80)));
    } else if (bits == 16) {
        for (size_t i = 0; i + 1 < raw.size(); i += 2) {
            int16_t s;
            std::memcpy(&s, raw.data() + i, 2);
            v.push_back(s);
        }
    } else if (bits == 24) {
        for (size_t i = 0; i + 2 < raw.size(); i += 3) {
            const auto* b = reinterpret_cast<const uint8_t*>(raw.data() + i);
            int32_t s = b[0] | (b[1] << 8) | (b[2] << 16);
            // Bit 23 is the sign of a 24-bit value, so subtracting 2^24 extends it to 32 bits:
            // bytes 00 00 80 give 0x800000, which becomes -8388608 and, after the division by
            // 2^23, exactly -1.0.
            if (s & 0x800000) s -= 0x1000000;
            v.push_back(static_cast<float>(s) / 8388608.0f);
        }
    } else if (encoding == "floating-point") {
        for (size_t i = 0; i + 3 < raw.size(); i += 4) {
            float f;
            std::memcpy(&f, raw.data() + i, 4);
            v.push_back(f);
        }
    }
    // A width and encoding that match no branch give an empty vector, which the size comparisons
    // of the file walks then report as a mismatch.
    return v;
}

// Writes values 0, 1, 2 ... (modulo `wrap`) into a whole sample.
void FillRamp(SampleInfo* si, int wrap) {
    // The wrap has to fit the sample's width, or the written values would be clipped and the ramp
    // would no longer tell positions apart. The callers use 30000 for 16-bit samples and 100 where
    // 8-bit ones are among the cases.
    VPointer* w = CreateSamplePointer(si, 0, VP_WRITE, "T", __LINE__, 0);
    for (int64_t i = 0; i < si->si_Size; ++i) WritePointerValue(w, static_cast<float>(i % wrap));
    DeleteVPointer(w);
}

// Opens a fresh reading pointer for each value, so the result comes from the stored sample and not
// from the state of a pointer the test still holds. The index has to be one that creation accepts,
// because the pointer is used unchecked.
float ValueAt(SampleInfo* si, int64_t index) {
    VPointer* r = CreateSamplePointer(si, index, VP_READ, "T", __LINE__, 0);
    const float v = GetPointerValue(r);
    DeleteVPointer(r);
    return v;
}
}  // namespace

// A sample here is either recorded in `samples` or closed by the test itself with CloseSample, not
// both. The two file walks that loop over cases close theirs, so that each case can free its pages
// before the next one starts.
class VPointerTest : public SampleCacheTest {
protected:
    // The size counts single values over all channels, not frames: 512 values with two channels
    // are 256 stereo frames.
    SampleInfo* Ram(int bits, int64_t values, int channels = 1) {
        SampleInfo* si = OpenRamSample(bits, values, channels);
        samples.push_back(si);
        return si;
    }
};

// A full walk returns exactly the samples that sox prints for the file, forward
// and backward, with the page limit low enough that pages are reused on the way.
TEST_F(VPointerTest, FullWalkMatchesSox) {
    struct Case {
        int bits;
        const char* encoding;
        int channels;
        // Bytes per value in memory, which differs from the file's width for 24-bit audio: three
        // bytes on disk become a four-byte float.
        int width;
    };
    const Case cases[] = {{8, "unsigned-integer", 1, 1}, {8, "unsigned-integer", 2, 1},
                          {16, "signed-integer", 1, 2},  {16, "signed-integer", 2, 2},
                          {24, "signed-integer", 1, 4},  {24, "signed-integer", 2, 4},
                          {32, "floating-point", 1, 4},  {32, "floating-point", 2, 4}};
    // Two pages cannot hold the longer files: 300000 stereo floats take 2.4 million bytes against
    // 262144 bytes in a page. Pages therefore have to be given up and loaded again during the
    // walk.
    GI->gi_PageLimit = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.channels) + " channels");
        const std::string path =
            dir.File("walk" + std::to_string(c.bits) + "_" + std::to_string(c.channels) + ".wav");
        ASSERT_TRUE(MakeWave(path, c.bits, c.channels, 300000, c.encoding));
        const std::vector<float> expected = ExpectedValues(SoxRaw(path), c.bits, c.encoding);
        ASSERT_EQ(expected.size(), static_cast<size_t>(300000 * c.channels));
        // The sample is opened with the bare pointer from this reader, so the reader has to live
        // until CloseSample has run. Declaring it inside the loop body, before the sample, ensures
        // that.
        std::unique_ptr<Pcm24Reader> reader;
        if (c.bits == 24) reader = std::make_unique<Pcm24Reader>(path, DataChunkOffset(path), c.channels);
        SampleInfo* si = OpenFileSample(path, c.bits, c.width, c.channels, MMIO_READWRITE, reader.get(),
                                        c.bits == 24 ? SF_PCM24READER : 0);
        ASSERT_NE(si, nullptr);
        ASSERT_EQ(si->si_Size, static_cast<int64_t>(expected.size()));
        // With a single block the walk would never change pages and the test would prove little.
        ASSERT_GE(si->si_Blocks, 2);

        VPointer* r = CreateSamplePointer(si, 0, VP_READ, "T", __LINE__, 0);
        ASSERT_NE(r, nullptr);
        const size_t n = expected.size();
        // Stops one value short of the end, because reading the last value also tries to step past
        // it. Up to here no step has failed, so the overrun count must still be 0; the next read
        // raises it to 1.
        for (size_t i = 0; i + 1 < n; ++i) ASSERT_EQ(ReadPointerValue(r), expected[i]) << i;
        EXPECT_EQ(r->vp_Overruns, 0);
        EXPECT_EQ(ReadPointerValue(r), expected[n - 1]);
        EXPECT_EQ(r->vp_Overruns, 1);
        EXPECT_EQ(ReadPointerValue(r), expected[n - 1]);  // past the end: the last value again
        EXPECT_EQ(r->vp_Overruns, 2);
        // The pointer still stands on the last value after the overruns, so the backward walk
        // begins at n - 1, not at n - 2. The loop covers indices n - 1 down to 1; index 0 is read
        // separately because the step before it counts as an overrun too.
        for (size_t i = n; i-- > 1;) ASSERT_EQ(ReadPointerValueBack(r), expected[i]) << i;
        EXPECT_EQ(ReadPointerValueBack(r), expected[0]);
        EXPECT_EQ(r->vp_Overruns, 3);
        EXPECT_EQ(GetPointerValue(r), expected[0]);
        DeleteVPointer(r);
        EXPECT_LE(GI->gi_PageCount, 2);
        // Each creation raises this count and each deletion lowers it, so 0 shows that no pointer
        // is left on the sample before it is closed.
        EXPECT_EQ(si->si_Pointers, 0);

        CloseSample(si);
        FreeAllPages();
    }
    EXPECT_EQ(log.Text(), "");
}

// Reading run by run hands out the values sox prints, and leaves the pointer as
// the same number of element reads leaves it (position, block, overruns): from
// the start and from the middle of a page, across page changes, up to the end
// and past it, for each in-memory width (24-bit data are held as floats).
TEST_F(VPointerTest, RunsReadWhatElementReadsRead) {
    struct Case {
        int bits;
        const char* encoding;
        int channels;
        int width;
    };
    const Case cases[] = {{8, "unsigned-integer", 1, 1},
                          {16, "signed-integer", 1, 2},
                          {16, "signed-integer", 2, 2},
                          {24, "signed-integer", 2, 4},
                          {32, "floating-point", 1, 4}};
    GI->gi_PageLimit = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.channels) + " channels");
        // The frame count is worked out from bytes, so that each width fills the same number of
        // pages: 1100000 / 262144 is about 4.2. For 16-bit stereo that is 275000 frames, or 550000
        // values.
        const std::string path = dir.File("runs" + std::to_string(c.bits) + "_" + std::to_string(c.channels) + ".wav");
        // A little over four pages of values.
        ASSERT_TRUE(MakeWave(path, c.bits, c.channels, 1100000 / (c.width * c.channels), c.encoding));
        const std::vector<float> expected = ExpectedValues(SoxRaw(path), c.bits, c.encoding);
        std::unique_ptr<Pcm24Reader> reader;
        if (c.bits == 24) reader = std::make_unique<Pcm24Reader>(path, DataChunkOffset(path), c.channels);
        SampleInfo* si = OpenFileSample(path, c.bits, c.width, c.channels, MMIO_READWRITE, reader.get(),
                                        c.bits == 24 ? SF_PCM24READER : 0);
        ASSERT_NE(si, nullptr);
        const int64_t n = si->si_Size;
        ASSERT_EQ(n, static_cast<int64_t>(expected.size()));
        // be_End is one past the block's last index, so the difference is the number of values in
        // a full page, 131072 for 16-bit data.
        const int64_t page = BlockAt(si, 0)->be_End - BlockAt(si, 0)->be_First;
        ASSERT_LT(4 * page, n);
        // Start, then the lengths of the reads (the last one runs 3 values past the end).
        const std::vector<std::vector<int64_t>> walks = {
            {0, 1, page - 2, 1, 1, 5, 2 * page, n},
            {page / 2, page, 1, page + 7, n},
            {n - 5, 2, 3, 1, 4},
        };
        // The lengths are chosen around page borders. The first walk reads 1 and then page - 2
        // values, which leaves it on the last value of page 0. The next single read crosses into
        // page 1 exactly, and the read of 2 * page values from offset 6 spans a part, a whole and
        // another part of a page.
        for (const std::vector<int64_t>& walk : walks) {
            SCOPED_TRACE("from " + std::to_string(walk[0]));
            VPointer* runs = CreateSamplePointer(si, walk[0], VP_READ, "T", __LINE__, 0);
            VPointer* elements = CreateSamplePointer(si, walk[0], VP_READ, "T", __LINE__, 0);
            ASSERT_TRUE(runs && elements);
            int64_t at = walk[0];
            for (size_t k = 1; k < walk.size(); ++k) {
                // Cuts the final read so that each walk ends three values past the end. In the
                // third walk the position goes n - 5, n - 3, n, n + 1, and the last length of 4 is
                // cut to n + 3 - (n + 1) = 2.
                const int64_t count = std::min(walk[k], n + 3 - at);
                std::vector<float> got;
                int64_t calls = 0;
                // The function is generic because a run is handed over in the sample's own
                // in-memory type; PlainValue turns each element into the float that an element
                // read would give. A failed ASSERT in here leaves only this lambda, so the total
                // is checked again after the call.
                ReadPointerRuns(runs, count, [&](const auto* v, int64_t m) {
                    ASSERT_GT(m, 0);
                    ++calls;
                    for (int64_t i = 0; i < m; ++i) got.push_back(PlainValue(v[i]));
                });
                ASSERT_EQ(static_cast<int64_t>(got.size()), count);
                for (int64_t i = 0; i < count; ++i) {
                    // Past the end both ways of reading repeat the last value, hence the limit at
                    // n - 1.
                    const float want = expected[static_cast<size_t>(std::min(at + i, n - 1))];
                    ASSERT_EQ(got[static_cast<size_t>(i)], want) << at + i;
                    ASSERT_EQ(ReadPointerValue(elements), want) << at + i;
                }
                // Shows that the data really come in long runs: at most one call per whole page,
                // one for a partial page at either side, and one for each value past the end.
                // Reading page - 2 values may take two calls, not thousands.
                EXPECT_LE(calls, count / page + 2 + std::max<int64_t>(0, at + count - n));
                // Offsets within the page are compared, not addresses, so the check does not
                // depend on both pointers using the same page buffer.
                EXPECT_EQ(runs->vp_Current - runs->vp_PageStart, elements->vp_Current - elements->vp_PageStart);
                EXPECT_EQ(runs->vp_Block, elements->vp_Block);
                EXPECT_EQ(runs->vp_Overruns, elements->vp_Overruns);
                at += count;
            }
            EXPECT_EQ(runs->vp_Overruns, 4);  // the step off the last value, then three past it
            EXPECT_EQ(GetPointerValue(runs), expected.back());
            // A read of zero values must not call the function at all, not even with an empty run.
            ReadPointerRuns(runs, 0, [](const auto*, int64_t) { FAIL(); });
            DeleteVPointer(runs);
            DeleteVPointer(elements);
        }
        // A run function that returns false ends the read after its run.
        VPointer* runs = CreateSamplePointer(si, page / 2, VP_READ, "T", __LINE__, 0);
        int64_t first = 0;
        // Although n values are asked for, the read ends with the first run. From the middle of
        // page 0 that run has page - page / 2 values, 65536 of 131072 for 16-bit data.
        ReadPointerRuns(runs, n, [&](const auto*, int64_t m) {
            first = m;
            return false;
        });
        EXPECT_EQ(first, page - page / 2);
        // The run counts as consumed even though the function returned false: the pointer has
        // already changed pages and stands on the first value of block 1.
        EXPECT_EQ(runs->vp_Block, BlockAt(si, 1));
        EXPECT_EQ(GetPointerValue(runs), expected[static_cast<size_t>(page)]);
        DeleteVPointer(runs);
        EXPECT_LE(GI->gi_PageCount, 2);
        CloseSample(si);
        FreeAllPages();
    }
    // The 16-bit scale of a run's values is ReadPointer16's.
    SampleInfo* bytes = Ram(8, 4);
    SampleInfo* floats = Ram(32, 4);
    for (SampleInfo* si : {bytes, floats}) {
        VPointer* w = CreateSamplePointer(si, 0, VP_WRITE, "T", __LINE__, 0);
        // The same four inputs are brought into each sample's range. The byte sample stores -128,
        // 127, 0 (0.5 is truncated) and -1, while the float sample gets them divided by 256, so
        // -128 becomes -0.5. On the 16-bit scale these first values read as -32768 and -16384.
        for (float v : {-128.0f, 127.0f, 0.5f, -1.0f}) WritePointerValue(w, si == floats ? v / 256.0f : v);
        DeleteVPointer(w);
        VPointer* runs = CreateSamplePointer(si, 0, VP_READ, "T", __LINE__, 0);
        VPointer* elements = CreateSamplePointer(si, 0, VP_READ, "T", __LINE__, 0);
        ReadPointerRuns(runs, 4, [&](const auto* v, int64_t m) {
            for (int64_t i = 0; i < m; ++i) EXPECT_EQ(Value16(v[i]), ReadPointer16(elements)) << i;
        });
        DeleteVPointer(runs);
        DeleteVPointer(elements);
    }
    EXPECT_EQ(log.Text(), "");
}

TEST_F(VPointerTest, CreationAddressesAndWidths) {
    SampleInfo* si = Ram(16, 1000);
    FillRamp(si, 30000);
    int escapeQueries = 0;
    // The hook lambda captures nothing, so it reaches the local counter through a static pointer
    // that is set again on each run of the test.
    static int* queries;
    queries = &escapeQueries;
    GetProgressHooks().escapePressedSince = [] {
        ++*queries;
        return false;
    };

    VPointer* a = CreateShortPointer(si, 1000, VP_READ, "T", __LINE__, 0);  // at the size: the last value
    // One past the size is still accepted and also lands on the last value; 1002 is the first
    // position to be refused. MovePointer is stricter and refuses the size itself.
    VPointer* b = CreateShortPointer(si, 1001, VP_READ, "T", __LINE__, 0);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(GetPointerValue(a), 999.0f);
    EXPECT_EQ(GetPointerValue(b), 999.0f);
    EXPECT_EQ(si->si_Pointers, 2);
    // Each of the two successful creations asks once whether Escape was pressed; the hook answers
    // no, so both go ahead.
    EXPECT_EQ(escapeQueries, 2);
    DeleteVPointer(a);
    DeleteVPointer(b);
    EXPECT_EQ(si->si_Pointers, 0);

    EXPECT_EQ(CreateShortPointer(si, 1002, VP_READ, "T", __LINE__, 0), nullptr);
    EXPECT_NE(log.Text().find("AdressError in CreateVPointer 1002"), std::string::npos);
    // Without clearing, the message of the refused creation above would still be in the log and
    // the check for silence below would fail.
    log.Clear();
    EXPECT_EQ(CreateShortPointer(si, 1002, VP_READ, "T", __LINE__, 1), nullptr);  // quiet
    EXPECT_EQ(CreateShortPointer(si, -1, VP_READ, "T", __LINE__, 1), nullptr);
    EXPECT_EQ(log.Text().find("AdressError"), std::string::npos);
    // A refused creation must not leave the sample's pointer count raised, whether it was logged
    // or quiet.
    EXPECT_EQ(si->si_Pointers, 0);

    // Position 0 equals the size here, which is accepted for other samples, but an empty sample
    // has no last value to stand on.
    SampleInfo* empty = Ram(16, 0);
    EXPECT_EQ(CreateShortPointer(empty, 0, VP_READ, "T", __LINE__, 0), nullptr);
    EXPECT_NE(log.Text().find("AdressError in CreateVPointer 0"), std::string::npos);

    SampleInfo* bytes = Ram(8, 10);
    // The typed creators check the sample's width and return null with a message instead of
    // reading its memory in the wrong type. CreateSamplePointer, used elsewhere, serves each
    // width.
    EXPECT_EQ(CreateBytePointer(si, 0, VP_READ, "T", __LINE__, 0), nullptr);
    EXPECT_EQ(CreateFloatPointer(si, 0, VP_READ, "T", __LINE__, 0), nullptr);
    EXPECT_EQ(CreateShortPointer(bytes, 0, VP_READ, "T", __LINE__, 0), nullptr);
    const std::string text = log.Text();
    EXPECT_NE(text.find("Cannot allocate BytePointer for other sample"), std::string::npos);
    EXPECT_NE(text.find("Cannot allocate FloatPointer for other sample"), std::string::npos);
    EXPECT_NE(text.find("Cannot allocate ShortPointer for other sample"), std::string::npos);
    EXPECT_EQ(CreateSamplePointer(nullptr, 0, VP_READ, "T", __LINE__, 0), nullptr);
    // Null is accepted by both ways of freeing, so cleanup code can pass on the result of a failed
    // creation.
    EXPECT_EQ(DeleteVPointer(nullptr), 0);
    EXPECT_EQ(FreePointer(nullptr, "T", __LINE__), 0);
}

TEST_F(VPointerTest, EndsSkipsAndMoves) {
    const int64_t n = 150000;  // two blocks: 131072 and 18928 values
    SampleInfo* si = Ram(16, n);
    FillRamp(si, 30000);
    // Gives the ramp value expected at an index. The neighbours of the block border stay distinct:
    // index 131071 holds 11071 and index 131072 holds 11072.
    auto v = [](int64_t i) { return static_cast<float>(i % 30000); };

    VPointer* r = CreateShortPointer(si, n - 2, VP_READ, "T", __LINE__, 0);
    EXPECT_EQ(ReadPointerValue(r), v(n - 2));
    EXPECT_EQ(ReadPointerValue(r), v(n - 1));
    EXPECT_EQ(r->vp_Overruns, 1);
    EXPECT_EQ(ReadPointerValue(r), v(n - 1));
    EXPECT_EQ(r->vp_Overruns, 2);
    // A write past the end overwrites the last element.
    ASSERT_EQ(MovePointer(r, n - 1), 1);
    DeleteVPointer(r);
    VPointer* w = CreateShortPointer(si, n - 1, VP_WRITE, "T", __LINE__, 0);
    WritePointerValue(w, 7.0f);
    // The first write stores 7 and cannot step on, so the second lands on the same element and 8
    // remains. The element before it has to keep its ramp value.
    WritePointerValue(w, 8.0f);
    DeleteVPointer(w);
    EXPECT_EQ(ValueAt(si, n - 1), 8.0f);
    EXPECT_EQ(ValueAt(si, n - 2), v(n - 2));

    r = CreateShortPointer(si, 1, VP_READ, "T", __LINE__, 0);
    EXPECT_EQ(ReadPointerValueBack(r), v(1));
    EXPECT_EQ(ReadPointerValueBack(r), v(0));
    EXPECT_EQ(r->vp_Overruns, 1);
    EXPECT_EQ(GetPointerValue(r), v(0));

    SkipPointer(r, 131072);  // exactly onto the next block's first value
    EXPECT_EQ(GetPointerValue(r), v(131072));
    // Steps back over the block border and forward again, so the page is changed in both
    // directions by single steps as well as by a skip.
    RetreatPointer(r);
    EXPECT_EQ(GetPointerValue(r), v(131071));
    AdvancePointer(r);
    EXPECT_EQ(GetPointerValue(r), v(131072));
    SkipPointer(r, 0);
    // A skip only goes forward: zero and negative distances leave the pointer where it is instead
    // of moving it back.
    SkipPointer(r, -5);
    EXPECT_EQ(GetPointerValue(r), v(131072));
    ASSERT_EQ(MovePointer(r, 10), 1);
    SkipPointer(r, 131100);
    EXPECT_EQ(GetPointerValue(r), v(131110));
    // The distance needs 64 bits: cut to 32 bits, 2^40 would become 0 and the pointer would stay
    // at 131110. The value 8 comes from the write past the end above.
    SkipPointer(r, int64_t{1} << 40);  // far past the end: stays on the last value
    EXPECT_EQ(GetPointerValue(r), 8.0f);
    EXPECT_GE(r->vp_Overruns, 2);

    ASSERT_EQ(MovePointer(r, 140000), 1);
    EXPECT_EQ(GetPointerValue(r), v(140000));
    ASSERT_EQ(MovePointer(r, 5), 1);
    EXPECT_EQ(GetPointerValue(r), v(5));
    // The two refusals have different reasons. n + 1 fails the range check, while n passes it but
    // belongs to no block, so each leaves its own message.
    EXPECT_EQ(MovePointer(r, n + 1), 0);
    EXPECT_NE(log.Text().find("AdressError in MovePointer"), std::string::npos);
    EXPECT_EQ(MovePointer(r, n), 0);
    EXPECT_NE(log.Text().find("No BlockEntry for adress in MovePointer"), std::string::npos);
    EXPECT_EQ(GetPointerValue(r), v(5));  // a refused move leaves the pointer where it was
    DeleteVPointer(r);
}

TEST_F(VPointerTest, WritesClipTruncateAndConvertScales) {
    enum Op { Plain, Back, W16, Put, Dither, DitherBack };
    struct Case {
        int bits;
        Op op;
        float in;
        float stored;
        int move;  // where the pointer ends, relative to element 5
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Integer samples clip to their range and drop the fraction toward zero, so 1.9 gives 1 and
    // -1.7 gives -1; NaN is stored as 0. W16 takes input on the 16-bit scale: 25600 / 256 = 100
    // for bytes and 16384 / 32768 = 0.5 for floats. Floats are not clipped, and dithered writes to
    // bytes and floats add no noise.
    const Case cases[] = {
        {8, Plain, 200.0f, 127.0f, 1},       {8, Plain, -200.0f, -128.0f, 1}, {8, Plain, -1.7f, -1.0f, 1},
        {8, Plain, 1.9f, 1.0f, 1},           {8, Plain, nan, 0.0f, 1},        {8, Back, 200.0f, 127.0f, -1},
        {8, Put, 200.0f, 127.0f, 0},         {8, Dither, 200.0f, 127.0f, 1},  {8, DitherBack, 200.0f, 127.0f, -1},
        {8, Dither, -3.9f, -3.0f, 1},        {8, W16, 25600.0f, 100.0f, 1},   {8, W16, -40000.0f, -128.0f, 1},
        {8, W16, 200.0f, 0.0f, 1},           {16, Plain, 40000.0f, 32767.0f, 1},
        {16, Plain, -40000.0f, -32768.0f, 1}, {16, Plain, 123.9f, 123.0f, 1}, {16, Plain, -123.9f, -123.0f, 1},
        {16, W16, 1000.5f, 1000.0f, 1},      {16, Back, 1e9f, 32767.0f, -1},  {32, Plain, 2.5f, 2.5f, 1},
        {32, W16, 16384.0f, 0.5f, 1},        {32, Dither, 0.25f, 0.25f, 1},   {32, Put, -7.0f, -7.0f, 0},
        {32, Back, 3.0f, 3.0f, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, op " + std::to_string(c.op) + ", in " + std::to_string(c.in));
        SampleInfo* si = Ram(c.bits, 10);
        // Each element holds its own index, so the value under the pointer after the write tells
        // where it stands.
        FillRamp(si, 100);
        VPointer* w = CreateSamplePointer(si, 5, VP_WRITE, "T", __LINE__, 0);
        switch (c.op) {
            case Plain: WritePointerValue(w, c.in); break;
            case Back: WritePointerValueBack(w, c.in); break;
            case W16: WritePointer16(w, c.in); break;
            case Put: PutPointerDithered(w, c.in); break;
            case Dither: WritePointerDithered(w, c.in); break;
            case DitherBack: WritePointerDitheredBack(w, c.in); break;
        }
        // After a forward write the pointer must show 6, after a backward one 4. Put does not
        // move, so there it shows the value just stored.
        EXPECT_EQ(GetPointerValue(w), c.move ? static_cast<float>(5 + c.move) : c.stored);
        DeleteVPointer(w);
        EXPECT_EQ(ValueAt(si, 5), c.stored);
    }

    // Reading on the 16-bit scale.
    SampleInfo* b = Ram(8, 4);
    SampleInfo* f = Ram(32, 4);
    VPointer* wb = CreateBytePointer(b, 0, VP_WRITE, "T", __LINE__, 0);
    VPointer* wf = CreateFloatPointer(f, 0, VP_WRITE, "T", __LINE__, 0);
    WritePointerValue(wb, 100.0f);
    WritePointerValue(wb, -2.0f);
    WritePointerValue(wf, 0.5f);
    WritePointerValue(wf, -0.25f);
    // After two writes the pointer stands on element 2, so one step back reaches the second value.
    // Reading backward from there moves on to element 0, where the forward read finds the first
    // value. Bytes are scaled by 256 (-2 gives -512) and floats by 32768 (-0.25 gives -8192).
    RetreatPointer(wb);
    RetreatPointer(wf);
    EXPECT_EQ(GetPointerValue16(wb), -512.0f);
    EXPECT_EQ(ReadPointer16Back(wb), -512.0f);
    EXPECT_EQ(ReadPointer16(wb), 25600.0f);
    EXPECT_EQ(GetPointerValue16(wf), -8192.0f);
    EXPECT_EQ(ReadPointer16Back(wf), -8192.0f);
    EXPECT_EQ(ReadPointer16(wf), 16384.0f);
    DeleteVPointer(wb);
    DeleteVPointer(wf);
}

TEST_F(VPointerTest, DitherNoiseTableFollowsTheSettings) {
    EngineSettings& s = GetEngineSettings();
    s.DitherBits = 0.5f;
    // About 0.01105 for 0.5 dither bits. Both noise types then have the same peak, 16384 * a =
    // 32768 * a * 0.5, or about 181, so only the spread tells them apart.
    const float a = std::pow(2.0f, 0.5f) / 128.0f;
    struct Case {
        int type;
        float bound;
    };
    for (const Case c : {Case{2, 16384.0f * a}, Case{3, 32768.0f * a * 0.5f}}) {
        SCOPED_TRACE(c.type);
        s.DitherFlags = c.type;
        FillDitherNoise();
        double sum = 0, squares = 0;
        float largest = 0;
        for (float v : DitherNoiseTable) {
            sum += v;
            squares += static_cast<double>(v) * v;
            largest = std::max(largest, std::fabs(v));
        }
        EXPECT_NEAR(sum / kDitherNoiseEntries, 0.0, 1e-4);  // mean removed
        EXPECT_LE(largest, c.bound + 1.0f);  // the removed mean shifts the range slightly
        // Rectangular noise has the larger spread of the two at this amplitude.
        const double rms = std::sqrt(squares / kDitherNoiseEntries);
        // Evenly spread noise of peak p has an rms of p / sqrt(3), and the triangular sum of two
        // such halves has p / sqrt(6). With p at about 181 that is 104.5 for type 2 and 73.9 for
        // type 3, far enough apart for a tolerance of 2.
        EXPECT_NEAR(rms, c.type == 2 ? 16384.0 * a / std::sqrt(3.0) : 32768.0 * a * 0.5 / std::sqrt(6.0), 2.0);
    }
    // Type 1 fills the table with zeros, so dithered writes can go on using the table and simply
    // add nothing.
    s.DitherFlags = 1;
    FillDitherNoise();
    for (float v : DitherNoiseTable) ASSERT_EQ(v, 0.0f);
}

TEST_F(VPointerTest, DitheredShortWrites) {
    EngineSettings& s = GetEngineSettings();
    s.DitherFlags = 3;
    s.DitherBits = 0.5f;
    FillDitherNoise();
    // One full page plus a little: the constant writes fill the first page exactly, and the
    // clipping checks then use the first element of the second page without disturbing it.
    SampleInfo* si = Ram(16, 131072 + 100);
    VPointer* w = CreateShortPointer(si, 0, VP_WRITE, "T", __LINE__, 0);
    // A pointer may start at different places in the noise table, so the checks below rely on
    // totals and on the repeat, not on single noise values.
    ASSERT_GE(w->vp_Noise, DitherNoiseTable);
    ASSERT_LE(w->vp_Noise, DitherNoiseTable + 40000);
    for (int i = 0; i < 131072; ++i) WritePointerDithered(w, 100.3f);
    // Put stores without moving, so both calls hit the same element and Get reads back what was
    // just stored. The limits have to hold after the noise is added.
    PutPointerDithered(w, 32767.4f);
    EXPECT_EQ(GetPointerValue(w), 32767.0f);
    PutPointerDithered(w, -40000.0f);
    EXPECT_EQ(GetPointerValue(w), -32768.0f);
    DeleteVPointer(w);

    std::vector<int16_t> page(131072);
    VPointer* r = CreateShortPointer(si, 0, VP_READ, "T", __LINE__, 0);
    // Copies the page straight from the pointer's buffer, 262144 bytes, which has to happen before
    // the pointer that holds the page is deleted.
    std::memcpy(page.data(), r->vp_PageStart, page.size() * 2);
    DeleteVPointer(r);
    double sum = 0;
    int low = 0, high = 0;
    for (size_t k = 0; k < page.size(); ++k) {
        ASSERT_TRUE(page[k] == 100 || page[k] == 101) << k << " " << page[k];
        (page[k] == 100 ? low : high)++;
        sum += page[k];
        if (k >= 32768) {
            ASSERT_EQ(page[k], page[k - 32768]) << k;  // the noise repeats every 32768 elements
        }
    }
    EXPECT_GT(low, 0);
    EXPECT_GT(high, 0);
    // The mean is not 100.3, because the noise is too small to average out the rounding.
    // Triangular noise of peak 0.707 lifts 100.3 to 100.5 or more in about 0.507^2 / (2 * 0.707^2)
    // = 25.7% of the cases, which gives about 100.26.
    EXPECT_NEAR(sum / page.size(), 100.26, 0.06);

    // Without noise the sum is rounded to the nearest integer, ties to even.
    s.DitherFlags = 1;
    FillDitherNoise();
    w = CreateShortPointer(si, 0, VP_WRITE, "T", __LINE__, 0);
    for (float in : {100.3f, 100.5f, 101.5f, -2.5f, -2.6f}) WritePointerDithered(w, in);
    DeleteVPointer(w);
    // This differs from plain writes, which truncate: WritePointerValue would turn 101.5 into 101
    // and -2.6 into -2.
    const float want[] = {100, 100, 102, -2, -3};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ValueAt(si, i), want[i]) << i;
}

// Peaks written by a writing pointer equal an independent max/min per 128 frames.
TEST_F(VPointerTest, PeaksFollowWritesOfAStereoFile) {
    const std::string path = dir.File("peaks.wav");
    const int64_t frames = 200000;
    ASSERT_TRUE(MakeWave(path, 16, 2, frames, "signed-integer"));
    const std::vector<float> data = ExpectedValues(SoxRaw(path), 16, "signed-integer");
    SampleInfo* si = OpenFileSample(path, 16, 2, 2, MMIO_READWRITE);
    ASSERT_NE(si, nullptr);
    samples.push_back(si);
    // Only whole groups get entries: 200000 / 128 is 1562, and the 64 frames left over make none,
    // so there are 1562 * 4 = 6248 entries.
    const int64_t entries = frames / 128 * 2 * 2;  // per channel, two channels, maximum and minimum
    SampleInfo* sub = Ram(16, entries, 2);
    VPointer* fill = CreateShortPointer(sub, 0, VP_WRITE, "T", __LINE__, 0);
    // The filler makes an entry that the writing pointer leaves out show up as a wrong 999.
    for (int64_t i = 0; i < entries; ++i) WritePointerValue(fill, 999.0f);
    DeleteVPointer(fill);
    si->si_PeakSample = sub;
    si->si_TrackFlags2 |= TF2_ASYMMETRIC;
    GI->gi_PageLimit = 2;

    VPointer* w = CreateShortPointer(si, 0, VP_WRITE | VP_PEAKS, "T", __LINE__, 0);
    // Get does not move the pointer and the write does, so each value is written back onto itself.
    // The audio stays the same while each page still passes through the peak building.
    for (int64_t i = 0; i < si->si_Size; ++i) WritePointerValue(w, GetPointerValue(w));
    DeleteVPointer(w);
    // Changed pages may still be only in memory, so they are written out before sox reads the file
    // again at the end.
    ASSERT_EQ(WriteAllPagesForSI(nullptr, si, 0), 1);

    VPointer* r = CreateShortPointer(sub, 0, VP_READ, "T", __LINE__, 0);
    for (int64_t g = 0; g * 4 < entries; ++g) {
        // The extremes here start from 0, whereas 16-bit peaks are the true extremes of a group.
        // Both agree only if each group has values on either side of 0, so the test wave has to
        // cross 0 within 128 frames on both channels.
        float lmax = 0, lmin = 0, rmax = 0, rmin = 0;
        for (int64_t i = g * 256; i < g * 256 + 256; i += 2) {
            lmax = std::max(lmax, data[i]);
            lmin = std::min(lmin, data[i]);
            rmax = std::max(rmax, data[i + 1]);
            rmin = std::min(rmin, data[i + 1]);
        }
        ASSERT_EQ(ReadPointerValue(r), lmax) << g;
        ASSERT_EQ(ReadPointerValue(r), lmin) << g;
        ASSERT_EQ(ReadPointerValue(r), rmax) << g;
        ASSERT_EQ(ReadPointerValue(r), rmin) << g;
    }
    DeleteVPointer(r);
    // The peak sample is recorded in `samples` in its own right, so the link is cut by hand before
    // the fixture deals with the two samples.
    si->si_PeakSample = nullptr;
    EXPECT_EQ(ExpectedValues(SoxRaw(path), 16, "signed-integer"), data);  // the walk rewrote what was there
    EXPECT_EQ(log.Text(), "");
}

TEST_F(VPointerTest, PeakGroupsByWidthAndMode) {
    struct Case {
        int bits;
        bool asymmetric;
        float group1[2];  // the range of the values of each 128-value group (low, high)
        float group2[2];
        std::vector<float> expected;
    };
    // Symmetric peaks keep one entry per group, the largest magnitude, with -32768 and -128
    // limited to 32767 and 127. Asymmetric peaks keep maximum and minimum. For floats and bytes
    // these start from 0, so a group of 10 to 50 gives 50 and 0.
    const Case cases[] = {
        {32, true, {0.2f, 0.5f}, {-0.7f, -0.1f}, {0.5f, 0.0f, 0.0f, -0.7f}},
        {32, false, {0.2f, 0.5f}, {-0.7f, -0.1f}, {0.5f, 0.7f}},
        {16, true, {10, 20}, {-100, -50}, {20, 10, -50, -100}},  // 16-bit: the true extremes
        {16, false, {10, 20}, {-32768, -50}, {20, 32767}},
        {8, false, {-128, 50}, {-20, 50}, {127, 50}},
        {8, true, {-128, 50}, {10, 50}, {50, -128, 50, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + (c.asymmetric ? " asymmetric" : " symmetric"));
        SampleInfo* si = Ram(c.bits, 256);
        SampleInfo* sub = Ram(c.bits, static_cast<int64_t>(c.expected.size()));
        VPointer* w = CreateSamplePointer(si, 0, VP_WRITE, "T", __LINE__, 0);
        for (int i = 0; i < 256; ++i) {
            const float* range = i < 128 ? c.group1 : c.group2;
            const int k = i % 128;
            // The low value comes first, the high one second, and the rest of the group gets the
            // midpoint, which cannot change either extreme: for -128 and 50 it is -39.
            WritePointerValue(w, k == 0 ? range[0] : k == 1 ? range[1] : (range[0] + range[1]) / 2);
        }
        DeleteVPointer(w);
        // The peak sample is attached only after the fill, so its entries can come only from the
        // peak-building pointer below.
        si->si_PeakSample = sub;
        if (c.asymmetric) si->si_TrackFlags2 |= TF2_ASYMMETRIC;
        // A pointer that builds peaks and ends mid-page still writes the whole page's peaks.
        VPointer* p = CreateSamplePointer(si, 10, VP_WRITE | VP_PEAKS, "T", __LINE__, 0);
        // Only elements 10 to 14 are rewritten, with their own values, yet the entries of both
        // groups, up to element 255, are checked.
        for (int i = 0; i < 5; ++i) WritePointerValue(p, GetPointerValue(p));
        DeleteVPointer(p);
        for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(ValueAt(sub, static_cast<int64_t>(i)), c.expected[i]) << i;
        si->si_PeakSample = nullptr;
    }
}

TEST_F(VPointerTest, BlockPeaksOfStereoDataAndColourHooks) {
    SampleInfo* si = Ram(8, 512, 2);
    SampleInfo* sub = Ram(8, 4, 2);
    si->si_PeakSample = sub;
    int8_t data[512];
    for (int i = 0; i < 512; i += 2) {
        // The index counts values, so i < 256 is the first block of 128 frames. The left channel
        // has its one large value there; the right one changes from 100 to -90 in the second
        // block.
        data[i] = i == 0 ? -128 : -3;
        data[i + 1] = i < 256 ? 100 : -90;
    }
    static int64_t fed[2];
    static int freed;
    static bool shown;
    fed[0] = fed[1] = -1;
    freed = 0;
    shown = false;
    WaveColorHooks& h = GetWaveColorHooks();
    h.IsWaveColorMode = [] { return shown; };
    h.AddWaveColorBlock = [](SampleInfo*, int64_t first, int64_t count, const void*) {
        fed[0] = first;
        fed[1] = count;
    };
    h.FreeWaveColors = [](SampleInfo*) { ++freed; };

    // The peaks are taken from the buffer passed in, not from the sample, whose own values are
    // never written here. The entries run block by block, left then right: 127 and 100, then 3 and
    // 90.
    CalcBlockPeaks(si, 0, 512, data);
    const float want[] = {127, 100, 3, 90};  // -128 limited to the largest value
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ValueAt(sub, i), want[i]) << i;
    // With the colour display off, new peaks make the sample's colours be freed; once it is on,
    // the block is handed over to be added.
    EXPECT_EQ(freed, 1);
    shown = true;
    // The position and the data pointer have to move together: value 256 of the sample is the
    // first value of data + 256.
    CalcBlockPeaks(si, 256, 256, data + 256);
    EXPECT_EQ(fed[0], 128);  // two channels: position and count in frames
    EXPECT_EQ(fed[1], 128);
    si->si_PeakSample = nullptr;
}

TEST_F(VPointerTest, ProgressAndUserAbortAtPageChanges) {
    SampleInfo* si = Ram(16, 3 * 131072);
    ProgressRecord rec{};
    StartProgressRecord(&rec, 0, si->si_Size, 0, 0);
    VPointer* r = CreateShortPointer(si, 0, VP_READ, "T", __LINE__, 0);
    r->vp_Progress = &rec;
    // The skip enters the second page, and this page change is what brings the record up to date.
    SkipPointer(r, 131072);
    EXPECT_EQ(rec.current, 131072);
    DeleteVPointer(r);

    // Escape during a walk with abort polling on: both questions answered with
    // the second button stop the walk at the next page change.
    static int escapes, questions;
    escapes = 0;
    questions = 0;
    ProgressHooks& ph = GetProgressHooks();
    ph.isForeground = [] { return true; };
    // Each simulated key press is used up by one query, so the abort dialog cannot be started
    // again by the same press.
    ph.escapeDown = [] { return escapes > 0 && escapes-- > 0; };
    AppHooks app;
    app.runTwoChoice = [](const std::string&, const std::string&, const std::string&, uint32_t, int*) {
        ++questions;
        return 2;
    };
    InstallAppHooks(app);
    AbortPolling = 1;
    r = CreateShortPointer(si, 0, VP_READ, "T", __LINE__, 0);
    // Set after the pointer exists, so that creating it cannot use up the key press.
    escapes = 1;
    int64_t read = 0;
    while (KeepRunning && r->vp_Overruns == 0) {
        ReadPointerValue(r);
        ++read;
    }
    EXPECT_EQ(KeepRunning, 0);
    EXPECT_EQ(questions, 2);
    // Polling happens only when the page changes: the read of the last value on page 0 steps into
    // page 1 and runs the questions there, so exactly one page of reads completes.
    EXPECT_EQ(read, 131072);
    DeleteVPointer(r);

    // No polling while playback runs.
    KeepRunning = 1;
    PlaybackActive = 1;
    escapes = 1;
    r = CreateShortPointer(si, 0, VP_READ, "T", __LINE__, 0);
    // Crosses into the third page with a key press waiting. The unchanged question count shows
    // that it was not acted on.
    SkipPointer(r, 2 * 131072);
    EXPECT_EQ(KeepRunning, 1);
    EXPECT_EQ(questions, 2);
    DeleteVPointer(r);
    // This flag is global, so it is cleared to keep later tests from running as if playback were
    // on.
    PlaybackActive = 0;
}

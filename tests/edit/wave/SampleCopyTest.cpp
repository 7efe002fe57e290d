// The sample-data copy engine: conversion between widths through the common 16-bit
// scale, shortened copies, value loops and block copier giving the same data,
// backward moves, one-channel silence, and object sources following an edit.
#include <cstring>

#include "edit/wave/SampleCopy.h"
#include "engine/samples/BlockCopy.h"
#include "engine/base/Progress.h"
#include "engine/samples/VPointer.h"
#include "storage/ProjectTestSupport.h"
#include "storage/wave/SampleIo.h"

namespace {

using projtest::ProjectFileTest;

class SampleCopyTest : public ProjectFileTest {
protected:
    // A one-track wave project of the given bits (8, 16, 32 = float), RAM or file.
    ProjektInfo* Wave(const char* name, int bits, int64_t values, uint32_t flags = SF_RAM) {
        ProjektRequest r{};
        r.pr_Sample.sr_Length = values;
        r.pr_Sample.sr_Bits = bits;
        r.pr_Sample.sr_Flags = flags;
        r.pr_Sample.sr_Tracks = 1;
        r.pr_Sample.sr_Kind = 1;
        r.pr_Sample.sr_Name = name;
        r.pr_Sample.sr_Folder = folder.c_str();
        if (flags & SF_FILE) std::snprintf(r.pr_Sample.sr_SourceName, 260, "%s%s", folder.c_str(), name);
        r.pr_SampleRate = 44100;
        r.pr_VisibleTracks = 1;
        ProjektInfo* p = CreateProjekt(&r);
        EXPECT_NE(p, nullptr);
        return p;
    }
    static SampleInfo* T(ProjektInfo* p) { return GetTrackAt(p, 0); }
    template <typename V>
    static void Put(SampleInfo* si, int64_t pos, const std::vector<V>& v) {
        ASSERT_EQ(WriteSampleBytes(si, pos * sizeof(V), v.data(), static_cast<int64_t>(v.size() * sizeof(V))), 1);
    }
    template <typename V>
    static std::vector<V> Get(SampleInfo* si, int64_t pos, int64_t n) {
        std::vector<V> v(static_cast<size_t>(n));
        EXPECT_EQ(ReadSampleBytes(si, pos * sizeof(V), v.data(), n * static_cast<int64_t>(sizeof(V))), 1);
        return v;
    }
    // The values as the engine's sample pointers read them (8-bit tracks hold signed
    // values in memory).
    static std::vector<float> Values(SampleInfo* si, int64_t n) {
        std::vector<float> v;
        VPointer* p = CreateVPointer(si, 0, VP_READ, si->si_ElementBytes, __FILE__, __LINE__, 0);
        EXPECT_NE(p, nullptr);
        for (int64_t i = 0; p && i < n; ++i) v.push_back(ReadPointerValue(p));
        if (p) FreePointer(p, __FILE__, __LINE__);
        return v;
    }
    static std::vector<int16_t> Ramp(int64_t n, int seed) {
        std::vector<int16_t> v(static_cast<size_t>(n));
        for (int64_t i = 0; i < n; ++i) v[i] = static_cast<int16_t>(i * 37 + seed);
        return v;
    }
};

TEST_F(SampleCopyTest, ConversionGoesThroughTheCommon16BitScale) {
    ProjektInfo* f = Wave("f.wav", 32, 8);
    ProjektInfo* b8 = Wave("b8.wav", 8, 8);
    ProjektInfo* b16 = Wave("b16.wav", 16, 8);
    Put<float>(T(f), 0, {1.5f, -2.0f, 0.5f, -0.25f, 0.0f, 1.0f / 32768, -1.0f, 0.999f});
    Put<int8_t>(T(b8), 0, {-128, 127, 1, -1, 0, 64, -64, 2});
    // float -> 16 bit: ×32768, clipped.
    ASSERT_EQ(ConvertCopySampleData(T(f), T(b16), 0, 0, 8, 0, 0), 1);
    EXPECT_EQ(Get<int16_t>(T(b16), 0, 8), (std::vector<int16_t>{32767, -32768, 16384, -8192, 0, 1, -32768, 32735}));
    // 8 bit -> 16 bit: ×256.
    ASSERT_EQ(CopySampleData(T(b8), T(b16), 0, 0, 8, 0, 0), 1);
    EXPECT_EQ(Get<int16_t>(T(b16), 0, 8), (std::vector<int16_t>{-32768, 32512, 256, -256, 0, 16384, -16384, 512}));
    // 16 bit -> 8 bit: /256, clipped; 8 bit -> float: /128.
    Put<int16_t>(T(b16), 0, {300, -300, 32767, -32768, 255, 256, -256, 0});
    ASSERT_EQ(CopySampleData(T(b16), T(b8), 0, 0, 8, 0, 0), 1);
    EXPECT_EQ(Get<int8_t>(T(b8), 0, 8), (std::vector<int8_t>{1, -1, 127, -128, 0, 1, -1, 0}));
    ASSERT_EQ(CopySampleData(T(b8), T(f), 0, 0, 8, 0, 0), 1);
    EXPECT_EQ(Get<float>(T(f), 0, 3), (std::vector<float>{1.0f / 128, -1.0f / 128, 127.0f / 128}));
}

// A copy between tracks of different resolutions converts by both tracks' bits, as
// a bit-resolution change does: 1- and 2-byte values shift by the difference of
// bits (arithmetic shifts down), floats scale by 1/32768 from 2-byte values.
TEST_F(SampleCopyTest, ConvertingCopiesShiftByTheDifferenceOfBits) {
    ProjektInfo* b8 = Wave("c8.wav", 8, 8);
    ProjektInfo* b12 = Wave("c12.wav", 12, 8);
    ProjektInfo* b16 = Wave("c16.wav", 16, 8);
    ProjektInfo* f = Wave("cf.wav", 32, 8);
    Put<int16_t>(T(b16), 0, {300, -300, 32767, -32768, 255, 256, -256, -1});
    ASSERT_EQ(ConvertCopySampleData(T(b16), T(b8), 0, 0, 8, 0, 0), 1);
    EXPECT_EQ(Values(T(b8), 8), (std::vector<float>{1, -2, 127, -128, 0, 1, -1, -1}));
    Put<int16_t>(T(b12), 0, {2047, -2048, 16, -17, 0, 15, -1, 1000});
    ASSERT_EQ(ConvertCopySampleData(T(b12), T(b8), 0, 0, 8, 0, 0), 1);
    EXPECT_EQ(Values(T(b8), 8), (std::vector<float>{127, -128, 1, -2, 0, 0, -1, 62}));
    ASSERT_EQ(ConvertCopySampleData(T(b8), T(b12), 0, 0, 8, 0, 0), 1);
    EXPECT_EQ(Get<int16_t>(T(b12), 0, 8), (std::vector<int16_t>{2032, -2048, 16, -32, 0, 0, -16, 992}));
    ASSERT_EQ(ConvertCopySampleData(T(b12), T(f), 0, 0, 8, 0, 0), 1);
    EXPECT_EQ(Get<float>(T(f), 0, 3), (std::vector<float>{2032.0f / 32768, -2048.0f / 32768, 16.0f / 32768}));
}

// The copy between two projects' tracks converts whenever their resolutions differ,
// also between integer tracks of one element width (16 and 12 bits), and copies
// plainly otherwise (floats of any resolution, equal bits). Every value is compared
// with the shift by the difference of bits.
TEST_F(SampleCopyTest, CopiesBetweenProjectsConvertWhenTheBitsDiffer) {
    const std::vector<int16_t> source = {32767, -32768, 18699, -18699, 15, -15, 16, -17, 1, -1, 0, 2047};
    const int64_t n = static_cast<int64_t>(source.size());
    const struct {
        int from, to;
        bool converts;
    } cases[] = {{16, 12, true}, {12, 16, true}, {16, 16, false}, {12, 12, false}, {16, 10, true}, {10, 12, true}};
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        ProjektInfo* s = Wave(("s" + std::to_string(k) + ".wav").c_str(), c.from, n);
        ProjektInfo* t = Wave(("t" + std::to_string(k++) + ".wav").c_str(), c.to, n + 4);
        // The source's values inside its own range: 16-bit values shifted down to its bits.
        std::vector<int32_t> x;
        std::vector<int16_t> b;
        for (int16_t v : source) x.push_back(v >> (16 - c.from)), b.push_back(static_cast<int16_t>(x.back()));
        Put<int16_t>(T(s), 0, b);
        // Values outside the window the copy writes stay as they were.
        Put<int16_t>(T(t), 0, std::vector<int16_t>(static_cast<size_t>(n + 4), 7));
        EXPECT_EQ(CopyNeedsConversion(T(s), T(t)), c.converts);
        ASSERT_EQ(CopyOrConvertSampleData(T(s), T(t), 0, 2, n, 0, 0), 1);
        const std::vector<float> got = Values(T(t), n + 4);
        const int d = c.to - c.from;
        for (int64_t i = 0; i < n; ++i) {
            const int32_t want = d >= 0 ? x[i] * (1 << d) : x[i] >> -d;
            EXPECT_EQ(static_cast<int32_t>(got[i + 2]), want) << "value " << i << " of " << x[i];
        }
        EXPECT_EQ(got[0], 7.0f);
        EXPECT_EQ(got[1], 7.0f);
        EXPECT_EQ(got[n + 2], 7.0f);
        EXPECT_EQ(got[n + 3], 7.0f);
    }
    // Floats are copied as they are.
    ProjektInfo* fs = Wave("fs.wav", 32, 4);
    ProjektInfo* ft = Wave("ft.wav", 32, 4);
    Put<float>(T(fs), 0, {0.5f, -1.25f, 1.0f / 3, 0.0f});
    EXPECT_FALSE(CopyNeedsConversion(T(fs), T(ft)));
    ASSERT_EQ(CopyOrConvertSampleData(T(fs), T(ft), 0, 0, 4, 0, 0), 1);
    EXPECT_EQ(Get<float>(T(ft), 0, 4), (std::vector<float>{0.5f, -1.25f, 1.0f / 3, 0.0f}));
}

TEST_F(SampleCopyTest, CopiesAreShortenedAtEitherEnd) {
    ProjektInfo* a = Wave("a.wav", 16, 1000);
    ProjektInfo* b = Wave("b.wav", 16, 600);
    const auto src = Ramp(1000, 3), before = Get<int16_t>(T(b), 0, 600);
    Put(T(a), 0, src);
    // 100 values from 950 reach past the source: 50 are copied.
    ASSERT_EQ(CopySampleData(T(a), T(b), 950, 10, 100, 0, 0), 1);
    auto got = Get<int16_t>(T(b), 0, 600);
    EXPECT_TRUE(std::equal(got.begin() + 10, got.begin() + 60, src.begin() + 950));
    EXPECT_EQ(got[60], before[60]);
    // 100 values to 550 reach past the target: 50 are copied.
    ASSERT_EQ(CopySampleData(T(a), T(b), 0, 550, 100, 0, 0), 1);
    got = Get<int16_t>(T(b), 0, 600);
    EXPECT_TRUE(std::equal(got.begin() + 550, got.end(), src.begin()));
    EXPECT_EQ(CopySampleData(T(a), T(b), -1, 0, 10, 0, 0), 0);
    EXPECT_EQ(CopySampleData(T(a), T(b), 0, 0, 0, 0, 0), 1);
}

// 640000 values go through the value loops, 640001 through the block copier; both,
// forward and backward (a move to the right inside one track), copy exactly.
TEST_F(SampleCopyTest, ValueLoopsAndBlockCopierCopyTheSameData) {
    const int64_t n = 700000;
    ProjektInfo* a = Wave("a.wav", 16, n, SF_FILE);
    ProjektInfo* b = Wave("b.wav", 16, n, SF_FILE);
    const auto src = Ramp(n, 11);
    Put(T(a), 0, src);
    // The block copier is watched on its way to the engine's copier.
    static std::vector<int64_t> tried;
    tried.clear();
    GetSampleCopyHooks().blockCopy = [](SampleInfo* s, SampleInfo* t, int64_t sp, int64_t tp, int64_t c, int32_t text,
                                        int poll, int backward) {
        tried.push_back(backward ? -c : c);
        return (backward ? CopyFileSampleBlocksBackward : CopyFileSampleBlocks)(s, t, sp, tp, c, text, poll);
    };
    for (int64_t count : {kValueLoopLimit, kValueLoopLimit + 1}) {
        SCOPED_TRACE(count);
        Put(T(b), 0, std::vector<int16_t>(static_cast<size_t>(n), 0));
        ASSERT_EQ(CopySampleData(T(a), T(b), 5, 7, count, 0, 0), 1);
        const auto got = Get<int16_t>(T(b), 0, n);
        EXPECT_TRUE(std::equal(got.begin() + 7, got.begin() + 7 + count, src.begin() + 5));
        EXPECT_EQ(got[6], 0);
        EXPECT_EQ(got[7 + count], 0);
        // Inside one track to the right by 1000 values: what memmove gives.
        Put(T(b), 0, src);
        ASSERT_EQ(CopySampleDataBackward(T(b), T(b), 0, 1000, count, 0, 0), 1);
        std::vector<int16_t> want = src;
        std::memmove(want.data() + 1000, want.data(), static_cast<size_t>(std::min(count, n - 1000)) * 2);
        EXPECT_TRUE(Get<int16_t>(T(b), 0, n) == want);
    }
    GetSampleCopyHooks() = SampleCopyHooks();
    // 640000 values went through the value loops; 640001 tried the block copier,
    // forward and backward.
    EXPECT_EQ(tried, (std::vector<int64_t>{kValueLoopLimit + 1, -(kValueLoopLimit + 1)}));
}

TEST_F(SampleCopyTest, SilenceForOneOrBothChannelsOfAPair) {
    struct Case {
        int channels;
        std::vector<int16_t> want;
    } cases[] = {
        {0, {1, 2, 0, 0, 0, 0, 7, 8}},
        {1, {1, 2, 3, 0, 5, 0, 7, 8}},  // odd: the second value of each pair
        {2, {1, 2, 0, 4, 0, 6, 7, 8}},  // other: the first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        ProjektInfo* p = Wave("st.wav", 16, 8);
        T(p)->si_Channels = 2;
        Put<int16_t>(T(p), 0, {1, 2, 3, 4, 5, 6, 7, 8});
        ASSERT_EQ(ClearSampleData(T(p), 2, 4, 0, 1, c.channels), 1);
        EXPECT_EQ(Get<int16_t>(T(p), 0, 8), c.want);
        DeleteProjekt(p);
    }
}

TEST_F(SampleCopyTest, ObjectSourcesFollowAnInsertionOrDeletion) {
    ProjektInfo* w = Wave("w.wav", 16, 100000);
    ProjektInfo* v = NewVirtualProject("song.VIP", 1, 100000);
    ASSERT_TRUE(w && v);
    PlayListEntry* atP = AddObject(GetTrackAt(v, 0), w, 0, 0, 1000, 5000, "at");      // source 5000..6000
    PlayListEntry* before = AddObject(GetTrackAt(v, 0), w, 0, 2000, 2500, 100, "b");  // 100..600
    PlayListEntry* across = AddObject(GetTrackAt(v, 0), w, 0, 3000, 9000, 4000, "x"); // 4000..10000
    EXPECT_TRUE(IsSampleRangeUsedByObjects(T(w), 5500, 5600));
    EXPECT_FALSE(IsSampleRangeUsedByObjects(T(w), 600, 4000));
    EXPECT_TRUE(IsProjectRangeUsedByObjects(w, 599, 601));

    // Silence of 300 inserted at 5000: what starts at 5000 starts at 5300.
    EXPECT_EQ(ShiftObjectSourcesOfProject(w, 5000, 5300, 0), 2);
    EXPECT_EQ(atP->ple_SourceStart, 5300);
    EXPECT_EQ(atP->ple_SourceEnd, 6300);
    EXPECT_EQ(before->ple_SourceStart, 100);
    EXPECT_EQ(across->ple_SourceStart, 4000);
    EXPECT_EQ(across->ple_SourceEnd, 10300);
    // And deleted again: what lay at or behind its end moves back.
    EXPECT_EQ(ShiftObjectSourcesOfSample(T(w), 5000, 5300, 1), 2);
    EXPECT_EQ(atP->ple_SourceStart, 5000);
    EXPECT_EQ(across->ple_SourceEnd, 10000);
}

}  // namespace

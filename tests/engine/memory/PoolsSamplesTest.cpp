// Pools of small records, object and marker records, and RAM samples.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/EngineFixture.h"
#include "engine/memory/Pools.h"
#include "engine/samples/Samples.h"

using PoolsTest = EngineTest;

// A chunk holds 50 records, so the 51st creation needs a second one and leaves 2 * 50 - 51 = 49
// free. The free list gives back the last freed record first, which is why the next creation
// returns the very address just freed and needs no new chunk.
TEST_F(PoolsTest, ChunksOfFiftyAndReuseOfFreedEntries) {
    std::vector<PlayListEntry*> objs;
    for (int i = 0; i < 51; ++i) objs.push_back(CreatePlayListEntry("T", 1, PLE_OBJECT));
    EXPECT_EQ(GI->gi_ObjectPoolCount, 2);
    EXPECT_EQ(GI->gi_FreeObjectCount, 49);
    PlayListEntry* freed = objs[17];
    FreePlayListEntry(freed);
    EXPECT_EQ(GI->gi_FreeObjectCount, 50);
    EXPECT_EQ(CreatePlayListEntry("T", 1, PLE_OBJECT), freed);
    EXPECT_EQ(GI->gi_ObjectPoolCount, 2);
    // ids run on and are never 0
    EXPECT_NE(freed->ple_Id, 0);
    // The reused record was the 18th created, so an id kept from its first life would lie below
    // that of objs[50]. A higher one shows that each creation numbers the record anew.
    EXPECT_GT(freed->ple_Id, objs[50]->ple_Id);
}

TEST_F(PoolsTest, ReservedRecordsComeInAddressOrderAfterTheFreedOnes) {
    PlayListEntry* first = CreatePlayListEntry("T", 1, PLE_OBJECT);  // a chunk of 50, 49 left
    ReserveObjectRecords(200);                                        // one chunk for the 151 missing
    EXPECT_EQ(GI->gi_ObjectPoolCount, 2);
    // The reservation counts records that are already free: 49 + 151 = 200, not 49 + 200.
    EXPECT_EQ(GI->gi_FreeObjectCount, 200);
    PlayListEntry* second = CreatePlayListEntry("T", 1, PLE_OBJECT);
    // The order of these two calls decides the checks below: first is freed last, so it must come
    // back as taken[0] and second as taken[1].
    FreePlayListEntry(second);
    FreePlayListEntry(first);
    // The freed records first (the last freed first), then the chunks' own in order.
    std::vector<PlayListEntry*> taken;
    // Taking second left 199 free and the two frees made it 201, so this loop empties the pool
    // exactly without a new chunk.
    for (int i = 0; i < 201; ++i) taken.push_back(CreatePlayListEntry("T", 1, PLE_OBJECT));
    EXPECT_EQ(taken[0], first);
    EXPECT_EQ(taken[1], second);
    // The distance is measured from index 2 on because the first two entries are the freed
    // records. It may exceed the record size but not fall below it, or neighbours would overlap.
    const auto stride = reinterpret_cast<uint8_t*>(taken[3]) - reinterpret_cast<uint8_t*>(taken[2]);
    EXPECT_GE(stride, static_cast<ptrdiff_t>(sizeof(PlayListEntry)));
    // Indices 2 to 49 are the 48 records still unused in the first chunk (50 less first and
    // second).
    for (int i = 3; i < 50; ++i) EXPECT_EQ(reinterpret_cast<uint8_t*>(taken[i]) - reinterpret_cast<uint8_t*>(taken[i - 1]), stride);
    // Indices 50 to 200 are the 151 records of the reserved chunk. The step from 49 to 50 crosses
    // from one allocation to another, where no fixed distance holds, so neither loop compares it.
    for (int i = 51; i < 201; ++i) EXPECT_EQ(reinterpret_cast<uint8_t*>(taken[i]) - reinterpret_cast<uint8_t*>(taken[i - 1]), stride);
    EXPECT_EQ(GI->gi_ObjectPoolCount, 2);
    EXPECT_EQ(GI->gi_FreeObjectCount, 0);
    CreatePlayListEntry("T", 1, PLE_OBJECT);  // none left: a new chunk
    EXPECT_EQ(GI->gi_ObjectPoolCount, 3);
    EXPECT_EQ(GI->gi_FreeObjectCount, 49);
    for (PlayListEntry* p : taken) EXPECT_EQ(p->ple_Kind, PLE_OBJECT);
    EXPECT_EQ(log.Text(), "");
}

TEST_F(PoolsTest, ObjectIdsSkipZero) {
    // From -2 the counter steps to -1. The next step would give 0, which is passed over, so 1
    // follows.
    SetObjectIdCounter(-2);
    EXPECT_EQ(NextObjectId(), -1);
    EXPECT_EQ(NextObjectId(), 1);
    // The step after the largest positive value wraps to the most negative one. Ids can therefore
    // be negative, and code must not take the sign as a mark of an invalid id.
    SetObjectIdCounter(0x7FFFFFFF);
    EXPECT_EQ(NextObjectId(), static_cast<int32_t>(0x80000000u));
}

TEST_F(PoolsTest, NewObjectDefaultsAndReferenceCount) {
    PlayListEntry* p = CreatePlayListEntry("T", 1, PLE_OBJECT);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->ple_Kind, PLE_OBJECT);
    EXPECT_FLOAT_EQ(p->ple_Stretch, 1.0f);
    EXPECT_EQ(p->ple_Colour, 0xFFFFFFu);
    EXPECT_EQ(p->ple_RefCount, 1);
    EXPECT_EQ(p->ple_Word3, 0xFFFF);
    EXPECT_EQ(p->ple_Word4, 0xFFFF);
    EXPECT_EQ(p->ple_ValueMin, -30000);
    EXPECT_EQ(p->ple_ValueMax, 30000);
    EXPECT_EQ(p->ple_Flags3, 24u);
    // Only nine entries are written out; the language fills the other eleven with zeros. The
    // comparison covers all 20 bytes, so the unused tail of a new object's order must be zero too.
    const uint8_t order[20] = {72, 200, 75, 4, 69, 2, 70, 71, 73};
    EXPECT_EQ(std::memcmp(p->ple_EffectOrder, order, 20), 0);

    // With two holders, the first free only lowers the count and the second one returns the record
    // to the pool, seen as one more free record.
    p->ple_RefCount = 2;
    const int32_t id = p->ple_Id;
    const int32_t freeBefore = GI->gi_FreeObjectCount;
    FreePlayListEntry(p);  // survives, untouched but for the count
    EXPECT_EQ(p->ple_RefCount, 1);
    EXPECT_EQ(p->ple_Id, id);
    EXPECT_EQ(GI->gi_FreeObjectCount, freeBefore);
    FreePlayListEntry(p);
    EXPECT_EQ(GI->gi_FreeObjectCount, freeBefore + 1);

    EXPECT_EQ(CreatePlayListEntry("T", 1, 2), nullptr);  // unknown kinds make nothing
    // The kind passed in selects the record type behind the returned pointer: a range is a
    // MarkerListEntry, hence the cast here and the cast back for freeing.
    auto* range = reinterpret_cast<MarkerListEntry*>(CreatePlayListEntry("T", 1, PLE_RANGE));
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->ple_Kind, PLE_RANGE);
    EXPECT_EQ(range->mle_Name, range->mle_NameBuffer);
    FreePlayListEntry(reinterpret_cast<PlayListEntry*>(range));
    EXPECT_EQ(log.Text(), "");
}

TEST_F(PoolsTest, UndoProxyFreesTheObjectItStandsFor) {
    PlayListEntry* p = CreatePlayListEntry("T", 1, PLE_OBJECT);
    // The second reference keeps the object alive through the free of its proxy, so that its count
    // can still be read afterwards.
    p->ple_RefCount = 2;
    UndoPlayListEntry* u = CreateUndoPlayListEntry();
    u->ple_Kind = PLE_UNDOPROXY;
    u->upl_Entry = p;
    // The free goes by the kind field: a proxy passes one free on to the object in upl_Entry and
    // then returns to its own pool, whose whole chunk of 50 is free again.
    FreePlayListEntry(reinterpret_cast<PlayListEntry*>(u));
    EXPECT_EQ(p->ple_RefCount, 1);
    EXPECT_EQ(GI->gi_FreeProxyCount, 50);
}

TEST_F(PoolsTest, NamesInlineOrInLongBlocks) {
    PlayListEntry* p = CreatePlayListEntry("T", 1, PLE_OBJECT);
    MarkerListEntry* m = CreateMarkerListEntry("T", 1);
    // Read after both records exist, so that memory taken for their creation cannot enter the
    // differences checked below.
    const int64_t cat1 = GetMemTypeTotal(1);
    // These lengths sit on either side of the limit: 29 characters still fit the buffer inside the
    // record, the 30th moves the name to a separate block.
    const std::string n29(29, 'a'), n30 = std::string(29, 'b') + "c";
    EXPECT_EQ(std::string(SetObjectName(p, n29.c_str())), n29);
    EXPECT_EQ(p->ple_Name, p->ple_NameBuffer);
    EXPECT_EQ(std::string(SetObjectName(p, n30.c_str())), n30);
    EXPECT_NE(p->ple_Name, p->ple_NameBuffer);
    // A long name also leaves its first 29 characters in the inline buffer, here without the
    // closing "c".
    EXPECT_EQ(std::string(p->ple_NameBuffer), std::string(29, 'b'));
    EXPECT_EQ(GetMemTypeTotal(1), cat1 + kLongNameBytes);
    const std::string n200(200, 'x');
    // Names longer than 127 characters are cut to that length, not refused.
    EXPECT_EQ(std::strlen(SetObjectName(p, n200.c_str())), 127u);
    // Going back to a short name must release the long block, or the category 1 total would stay
    // kLongNameBytes too high.
    SetObjectName(p, "short");
    EXPECT_EQ(p->ple_Name, p->ple_NameBuffer);
    EXPECT_EQ(GetMemTypeTotal(1), cat1);
    EXPECT_EQ(SetObjectName(p, nullptr), nullptr);
    EXPECT_EQ(SetObjectName(nullptr, "x"), nullptr);

    SetMarkerName(m, n30.c_str());
    m->mle_Comment = static_cast<char*>(MyGlobalAlloc(kCommentBytes, 1));
    FreeMarkerListEntry(m);  // frees the name block and the comment
    EXPECT_EQ(GetMemTypeTotal(1), cat1);
}

TEST_F(PoolsTest, ExtensionsMadeOnRequest) {
    PlayListEntry* p = CreatePlayListEntry("T", 1, PLE_OBJECT);
    // With 0 as the second argument the call only looks up and returns null if there is no map;
    // with 1 it makes the map once and returns the same one afterwards.
    EXPECT_EQ(GetObjectChannelMap(p, 0), nullptr);
    ObjectChannelMap* m = GetObjectChannelMap(p, 1);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->ocm_Map[5], 5);
    for (uint8_t b : m->ocm_Map2) EXPECT_EQ(b, 255);
    for (uint8_t b : m->ocm_Map3) EXPECT_EQ(b, 255);
    EXPECT_EQ(m->ocm_Halves[0], -1);
    EXPECT_EQ(GetObjectChannelMap(p, 1), m);
    ObjectExtInfo* e = GetObjectExtInfo(p, 1);
    EXPECT_EQ(e->oe_Words[101], -1);
    const int64_t cat1 = GetMemTypeTotal(1);
    FreePlayListEntry(p);  // clearing frees both extensions
    EXPECT_EQ(GetMemTypeTotal(1), cat1 - static_cast<int64_t>(sizeof(ObjectChannelMap) + sizeof(ObjectExtInfo)));
}

TEST_F(PoolsTest, PooledPointsAndStampsGetTheirInitialValues) {
    RubberListEntry* r = CreateRubberListEntry("T", 1);
    r->rle_Value = -5.0f;
    r->rle_Shape = 77;
    r->rle_Position = 1234;
    FreeRubberListEntry(r);
    RubberListEntry* again = CreateRubberListEntry("T", 1);
    // Getting the same record back is what gives the next checks their force: the values written
    // before the free would still show if creation did not reset them.
    EXPECT_EQ(again, r);
    EXPECT_FLOAT_EQ(again->rle_Value, 30000.0f);
    EXPECT_EQ(again->rle_Shape, 0);
    EXPECT_EQ(again->rle_Position, 1234);  // the caller sets the position

    PeakPositionListEntry* pp = CreatePeakPositionListEntry("T", 1);
    for (int i = 6; i <= 10; ++i) EXPECT_EQ(pp->pp_Words[i], 0);
    EXPECT_EQ(pp->pp_Words[12], -1);
    EXPECT_EQ(pp->pp_Words[13], -1);
}

TEST_F(PoolsTest, NullRecordsAreReported) {
    struct Case {
        void (*fn)();
        const char* text;
    } cases[] = {
        {[] { FreeBlockEntry(nullptr); }, "No BlockEntry in FreeBlockEntry"},
        {[] { FreePlayListEntry(nullptr); }, "No PlayListEntry in FreePlayListEntry"},
        {[] { FreeUndoPlayListEntry(nullptr); }, "No UndoPlayListEntry in FreeUndoPlayListEntry"},
        {[] { FreeMarkerListEntry(nullptr); }, "No MarkerListEntry in FreeMarkerListEntry"},
        {[] { FreeRubberListEntry(nullptr); }, "No RubberListEntry in FreeRubberListEntry"},
    };
    for (const Case& c : cases) {
        // Clearing the log for each case ensures that the text found comes from this call and not
        // from an earlier one.
        log.Clear();
        c.fn();
        EXPECT_NE(log.Text().find(c.text), std::string::npos) << c.text;
    }
}

TEST_F(PoolsTest, FailedChunkIsReported) {
    SimulateAllocationFailures(2);  // the PoolInfo, then (after the report) nothing else
    EXPECT_EQ(CreateMarkerListEntry("LoadSave", 7), nullptr);
    std::string t = log.Text();
    EXPECT_NE(t.find("No memory for MLPoolInfo "), std::string::npos);
    EXPECT_NE(t.find("Error in CreateMLPool"), std::string::npos);
    // Zero ends the simulated failures. The creation that follows shows that a failed chunk does
    // not keep the pool from growing later.
    SimulateAllocationFailures(0);
    EXPECT_NE(CreateMarkerListEntry("T", 1), nullptr);
}

using SamplesTest = EngineTest;

TEST_F(SamplesTest, WidthsAndValueRanges) {
    struct {
        int bits, mem, file, min, max;
    } table[] = {{8, 1, 1, -128, 127},   {12, 2, 2, -2048, 2047},        {16, 2, 2, -32768, 32767},
                 {20, 4, 3, -524288, 524287}, {24, 4, 3, -8388608, 8388607}, {32, 4, 4, -8388608, 8388607}};
    for (auto& c : table) {
        EXPECT_EQ(BytesPerSample(c.bits), c.mem) << c.bits;
        EXPECT_EQ(BytesPerFileSample(c.bits), c.file) << c.bits;
        SampleInfo si{};
        SetSampleFormat(&si, c.bits, BytesPerSample(c.bits));
        EXPECT_EQ(si.si_MinValue, c.min) << c.bits;
        EXPECT_EQ(si.si_MaxValue, c.max) << c.bits;
        EXPECT_EQ(si.si_FileElementBytes, si.si_ElementBytes);
    }
    // This must come before the calls with 33 bits, which return 0 and write to the log.
    EXPECT_EQ(log.Text(), "");
    EXPECT_EQ(BytesPerSample(33), 0);
    EXPECT_EQ(BytesPerFileSample(33), 0);
    EXPECT_NE(log.Text().find("Bad bit resolution"), std::string::npos);
}

namespace {
SampleInfo* MakeRamSample(int64_t frames, int bits, uint32_t flags) {
    SampleRequest req{};
    req.sr_Length = frames;
    req.sr_Bits = bits;
    req.sr_Flags = flags;
    return CreateSample(nullptr, &req, nullptr, 0);
}
// Walks the block list and checks that the blocks join without gap or overlap, each starting where
// the last one ended, and that none exceeds a cache page. As be_End is exclusive, the result is
// the number of elements held, to be compared with si_Size.
int64_t BlockSum(SampleInfo* si) {
    int64_t n = 0, expectFirst = 0;
    for (BlockEntry* be = HeadOf<BlockEntry>(&si->si_BlockList); be; be = NextOf(be)) {
        EXPECT_EQ(be->be_First, expectFirst);
        EXPECT_EQ(be->be_Bytes, (be->be_End - be->be_First) * si->si_ElementBytes);
        EXPECT_LE(be->be_Bytes, kCachePageSize);
        expectFirst = be->be_End;
        n += be->be_End - be->be_First;
    }
    return n;
}
}  // namespace

TEST_F(SamplesTest, RamSampleBlocksGrowAndShrinkKeepingData) {
    const int64_t cat8 = GetMemTypeTotal(8), cat11 = GetMemTypeTotal(11);
    SampleInfo* si = MakeRamSample(1000, 16, SF_RAM | SF_STEREO);
    ASSERT_NE(si, nullptr);
    // The size counts single values, not frames: 1000 stereo frames make 2000.
    EXPECT_EQ(si->si_Size, 2000);
    EXPECT_EQ(si->si_Channels, 2);
    EXPECT_EQ(si->si_TrackFlags, TF_NEW);
    EXPECT_EQ(si->si_InputMode, 4);
    EXPECT_EQ(BlockSum(si), 2000);
    DeleteSample(nullptr, si);

    si = MakeRamSample(300000, 8, SF_RAM);
    // At one byte per sample a block holds 262144 samples, so 300000 need a second block. The
    // sizes 262144 and 262145 below test both sides of that boundary.
    ASSERT_EQ(si->si_Blocks, 2);
    BlockEntry* first = HeadOf<BlockEntry>(&si->si_BlockList);
    for (int i = 0; i < 1000; ++i) first->be_Memory[i] = static_cast<uint8_t>(i * 7);
    EXPECT_EQ(SetSampleSize(si, 262144, 0, 0), 1);
    EXPECT_EQ(si->si_Blocks, 1);
    EXPECT_EQ(SetSampleSize(si, 262145, 0, 0), 1);
    EXPECT_EQ(si->si_Blocks, 2);
    EXPECT_EQ(TailOf<BlockEntry>(&si->si_BlockList)->be_End - TailOf<BlockEntry>(&si->si_BlockList)->be_First, 1);
    EXPECT_EQ(SetSampleSize(si, 100, 0, 0), 1);
    EXPECT_EQ(SetSampleSize(si, 600000, 0, 0), 1);  // grows the short last block first
    EXPECT_EQ(si->si_Size, 600000);
    EXPECT_EQ(BlockSum(si), 600000);
    // The head is fetched again after the resizing, and only 100 values are compared because the
    // shrink to 100 gave up the rest of the pattern.
    first = HeadOf<BlockEntry>(&si->si_BlockList);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(first->be_Memory[i], static_cast<uint8_t>(i * 7)) << i;
    EXPECT_EQ(SetSampleSize(si, -1, 0, 0), 0);
    EXPECT_NE(log.Text().find("NewSize<0 in SetSampleSize"), std::string::npos);
    DeleteSample(nullptr, si);
    EXPECT_EQ(GetMemTypeTotal(8), cat8);
    EXPECT_EQ(GetMemTypeTotal(11), cat11);
}

TEST_F(SamplesTest, MemoryBlockKindsAndUnknownKinds) {
    SampleInfo* midi = MakeRamSample(5000, 16, SF_MIDI);
    ASSERT_NE(midi, nullptr);
    EXPECT_EQ(midi->si_Size, 5000);
    DeleteSample(nullptr, midi);
    SampleInfo* block = MakeRamSample(5000, 16, SF_MEMBLOCK | SF_STEREO);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->si_Size, 10000);
    DeleteSample(nullptr, block);
    EXPECT_EQ(MakeRamSample(10, 16, 0x3), nullptr);
}

TEST_F(SamplesTest, UserCountsAndTrackExtension) {
    SampleInfo* si = MakeRamSample(10, 16, SF_RAM);
    // The count starts at 0 and may go below it: the surplus unlock is reported but still counted.
    // Both functions return the new count, so the two locks that follow give 0 and 1.
    EXPECT_EQ(UnLockSample(si), -1);
    EXPECT_NE(log.Text().find("Negative SI->si_Users in UnLockSample - File: "), std::string::npos);
    EXPECT_EQ(LockSample(si), 0);
    EXPECT_EQ(LockSample(si), 1);
    EXPECT_EQ(GetTrackExtInfo(si, 0), nullptr);
    TrackExtInfo* te = GetTrackExtInfo(si, 1);
    ASSERT_NE(te, nullptr);
    EXPECT_EQ(GetTrackExtInfo(si, 1), te);
    EXPECT_EQ(GetTrackPlayState(nullptr), nullptr);
    EXPECT_EQ(GetTrackPlayState(&si->si_MixChannel), &si->si_MixChannel.mc_PlayState);
    DeleteSample(nullptr, si);
}

TEST_F(SamplesTest, TrackNames) {
    struct {
        // Track names show the index plus one, padded to two places, so index 2 reads "S:  3".
        // Stereo wins over mono when both bits are set, and a bus flag wins over the track kind.
        // Buses and AUX channels show si_BusNumber unchanged.
        uint32_t flags, bus;
        int32_t busNumber, index;
        const char* name;
    } table[] = {{SF_STEREO | SF_MONO, 0, 0, 2, "S:  3"}, {SF_MONO, 0, 0, 9, "M: 10"},
                 {SF_LEFT, 0, 0, 0, "L:  1"},             {SF_RIGHT, 0, 0, 0, "R:  1"},
                 {0, 0, 0, 4, "Igitt:  4"},               {SF_STEREO, 0x2, 3, 0, "Bus  3"},
                 {0, 0x2 | 0x800, 0, 0, "SurMaster"},      {0, 0x4, 12, 0, "AUX 12"}};
    for (auto& c : table) {
        SampleInfo si{};
        si.si_Flags = c.flags;
        si.si_BusFlags = c.bus;
        si.si_BusNumber = c.busNumber;
        NameTrack(nullptr, &si, c.index, 0);
        EXPECT_STREQ(si.si_TrackName, c.name);
        // The stored index stays zero-based; only the displayed name adds one.
        EXPECT_EQ(si.si_TrackIndex, c.index);
    }
}

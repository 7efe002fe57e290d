// The effect FIFO: reservations, reads, retained bytes and rewinds, rate-scaled
// consumption, stream positions and markers.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "AudioEffects/core/AEDataBuffer.h"
#include "engine/memory/Memory.h"

namespace {

struct Fifo : ::testing::Test {
    CAEDataBuffer f;
    void SetUp() override { f.Init(0); }
    void TearDown() override { f.Destroy(); }

    // Writes n bytes counting on from `next`.
    void Put(int32_t n) {
        std::vector<uint8_t> v(static_cast<size_t>(n));
        for (auto& b : v) b = static_cast<uint8_t>(next++);
        ASSERT_EQ(f.Write(v.data(), n), 0);
    }
    // Reads n bytes and checks they continue the stream from `expect`.
    void Get(int32_t n, int& expect) {
        uint8_t* p = f.GetReadBuffer(n);
        ASSERT_NE(p, nullptr);
        for (int32_t i = 0; i < n; ++i) ASSERT_EQ(p[i], static_cast<uint8_t>(expect++)) << "byte " << i;
    }
    int next = 0;
};

}  // namespace

TEST_F(Fifo, ReadOfExactlyTheUnreadCountWorksOneMoreUnderruns) {
    Put(100);
    int e = 0;
    Get(100, e);
    EXPECT_EQ(f.GetReadBuffer(1), nullptr);
    EXPECT_TRUE(f.flags & kFifoUnderrun);
    EXPECT_EQ(f.Rewind(), 100);
    EXPECT_FALSE(f.flags & kFifoUnderrun);
    EXPECT_TRUE(f.flags & kFifoRewound);
    EXPECT_EQ(f.GetReadableBytes(), 100);
}

TEST_F(Fifo, RetainedBytesComeBackBeforeTheUnreadRest) {
    Put(150);
    int e = 0;
    Get(100, e);
    EXPECT_EQ(f.Consume(60, nullptr, 1), 60);
    EXPECT_EQ(f.GetRetainedBytes(), 40);
    f.Rewind();
    EXPECT_EQ(f.GetReadableBytes(), 90);
    e = 60;
    Get(90, e);
}

// A table of write/read/consume sequences: after each step the stream must read on
// without a gap, whatever moves the FIFO made to keep its blocks contiguous.
TEST_F(Fifo, StreamStaysContinuousThroughReuseAndGrowth) {
    struct Step {
        int32_t write, read, consume;
    };
    const std::vector<std::vector<Step>> cases = {
        {{64, 64, 64}, {64, 32, 32}, {64, 96, 96}},            // reuse of the consumed front
        {{100, 50, 50}, {30, 40, 40}, {200, 240, 240}},         // growth with held data
        {{16, 8, 8}, {16, 8, 8}, {16, 8, 8}, {4, 28, 28}},      // small steady steps
        {{128, 100, 20}, {0, 0, 80}, {256, 270, 200}},          // retained bytes before a refill
        {{40, 40, 40}, {40, 40, 40}, {40, 40, 40}, {40, 40, 40}},
        {{32, 24, 24}, {16, 24, 16}, {8, 8, 16}},               // consumed front reused without growing
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        f.Reset();
        f.Init(32);
        next = 0;
        int expect = 0;
        for (const Step& s : cases[c]) {
            if (s.write) Put(s.write);
            if (s.read) Get(s.read, expect);
            const int32_t held = f.GetHeldBytes();
            f.Consume(s.consume, nullptr, 1);
            EXPECT_EQ(f.GetHeldBytes(), held - std::min(held, s.consume)) << "case " << c;
        }
        if (c == cases.size() - 1) {
            EXPECT_EQ(f.size, 32);
        }
        // Whatever is retained becomes readable again in order.
        const int32_t retained = f.GetRetainedBytes();
        f.Rewind();
        expect -= retained;
        Get(f.GetReadableBytes(), expect);
    }
}

TEST_F(Fifo, RateScaledConsumptionCarriesTheRemainder) {
    Put(400);
    int e = 0;
    Get(300, e);
    const EffectRateRecord half{0.5f, 0};
    EXPECT_EQ(f.Consume(100, &half, 4), 48);
    EXPECT_DOUBLE_EQ(f.rateRemainder, 2.0);
    EXPECT_EQ(f.Consume(100, &half, 4), 52);
    EXPECT_EQ(f.GetRetainedBytes(), 200);
}

TEST_F(Fifo, ConsumingEverythingRestartsTheStreamPositions) {
    Put(64);
    int e = 0;
    Get(64, e);
    EXPECT_EQ(f.totalWritten, 64);
    EXPECT_EQ(f.totalRead, 64);
    EXPECT_EQ(f.Consume(-1, nullptr, 1), 64);
    EXPECT_EQ(f.totalWritten, 0);
    EXPECT_EQ(f.totalRead, 0);
    // Consume skips unread bytes too.
    Put(32);
    EXPECT_EQ(f.Consume(20, nullptr, 1), 20);
    EXPECT_EQ(f.GetReadableBytes(), 12);
}

TEST_F(Fifo, ReturnReadGivesTheTailOfTheLastReadBack) {
    Put(64);
    uint8_t* p = f.GetReadBuffer(40);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(f.ReturnRead(nullptr, 4), -8);
    EXPECT_EQ(f.ReturnRead(p + 50, 4), -3);
    EXPECT_EQ(f.ReturnRead(p + 30, 10), 0);
    EXPECT_EQ(f.GetReadableBytes(), 34);
    EXPECT_EQ(f.GetLastReadSize(), 30);
    EXPECT_EQ(f.totalRead, 30);
}

TEST_F(Fifo, CountingMeasuresCommits) {
    f.StartCounting();
    Put(10);
    Put(6);
    EXPECT_EQ(f.GetCountedBytes(), 16);
    f.StopCounting();
    EXPECT_EQ(f.counted, -1);
    EXPECT_EQ(f.Write(nullptr, 4), -3);
    EXPECT_EQ(f.CommitWrite(f.data, 4), 0);  // not the write position
}

TEST_F(Fifo, OutOfMemoryDropsTheContent) {
    Put(16);
    SimulateAllocationFailures(1);
    EXPECT_EQ(f.GetWriteBuffer(4096, 0), nullptr);
    SimulateAllocationFailures(0);
    EXPECT_EQ(f.GetHeldBytes(), 0);
    EXPECT_EQ(f.data, nullptr);
}

TEST(StreamMarkers, NamesAndTypes) {
    EXPECT_EQ(GetStreamMarkerType("Data end"), 2);
    EXPECT_EQ(GetStreamMarkerType("DATA END"), 2);
    EXPECT_EQ(GetStreamMarkerType("loop end"), 3);
    EXPECT_EQ(GetStreamMarkerType("Beat"), 1);
    EXPECT_EQ(GetStreamMarkerType("Bar"), 0);
    EXPECT_EQ(GetStreamMarkerType(nullptr), 0);
    EXPECT_STREQ(GetStreamMarkerName(3), "Loop end");
    EXPECT_EQ(GetStreamMarkerName(4), nullptr);
}

TEST_F(Fifo, MarkersAtOnePositionFollowTheOrderRules) {
    Put(8);
    // A "Beat" after a "Data end" at the same position is taken.
    uint8_t* p = f.GetWriteBuffer(8, 0);
    TAEMarker m1[] = {{kMarkerDataEnd, 2, 0, 0}, {kMarkerBeat, 2, 0, 0}};
    EXPECT_EQ(f.AddMarkers(p, m1, 2), 2);
    f.CommitWrite(p, 8);
    // A "Data end" after a "Beat" at the same position is refused...
    p = f.GetWriteBuffer(8, 0);
    TAEMarker m2[] = {{kMarkerBeat, 0, 0, 0}, {kMarkerDataEnd, 0, 0, 0}};
    EXPECT_EQ(f.AddMarkers(p, m2, 2), 1);
    // ...unless two markers were already taken in the same call.
    TAEMarker m3[] = {{kMarkerBeat, 1, 0, 0}, {kMarkerBeat, 2, 0, 0}, {kMarkerLoopEnd, 2, 0, 5}};
    EXPECT_EQ(f.AddMarkers(p, m3, 3), 3);
    f.CommitWrite(p, 8);
    TAEMarker all[8];
    ASSERT_EQ(f.CopyMarkers(0, -1, all, 8, 0), 6);
    const int32_t types[] = {kMarkerDataEnd, kMarkerBeat, kMarkerBeat, kMarkerBeat, kMarkerBeat, kMarkerLoopEnd};
    const int32_t positions[] = {10, 10, 16, 17, 18, 18};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(all[i].type, types[i]) << i;
        EXPECT_EQ(all[i].position, positions[i]) << i;
    }
    EXPECT_EQ(all[5].value, 5);
    // A window with relative positions and less room still counts every marker in it.
    EXPECT_EQ(f.CopyMarkers(16, 17, all, 1, kCopyMarkersRelative), 2);
    EXPECT_EQ(all[0].position, 0);
    // Markers offered for another block are ignored.
    EXPECT_EQ(f.AddMarkers(f.data, m1, 2), 0);
}

TEST_F(Fifo, PendingEndMarkerReplacesOfferedDataEnds) {
    Put(8);
    f.pendingEnd = new TAEMarker{kMarkerDataEnd, 4, 0, 9};
    uint8_t* p = f.GetWriteBuffer(8, 0);
    TAEMarker m[] = {{kMarkerBeat, 1, 0, 0}, {kMarkerDataEnd, 3, 0, 0}};
    EXPECT_EQ(f.AddMarkers(p, m, 2), 1);
    f.CommitWrite(p, 8);
    TAEMarker out[4];
    // The window starts after the pending marker: it comes first, at position 0.
    ASSERT_EQ(f.CopyMarkers(6, -1, out, 4, 0), 2);
    EXPECT_EQ(out[0].type, kMarkerDataEnd);
    EXPECT_EQ(out[0].position, 0);
    EXPECT_EQ(out[0].value, 9);
    EXPECT_EQ(out[1].position, 9);
    // Flag 1 leaves it out.
    EXPECT_EQ(f.CopyMarkers(6, -1, out, 4, kCopyMarkersNoPendingEnd), 1);
}

TEST_F(Fifo, ReadBlockMarkersAreRelativeToTheBlockAndGoWithConsumption) {
    uint8_t* p = f.GetWriteBuffer(16, 0);
    TAEMarker m[] = {{kMarkerBeat, 4, 0, 0}, {kMarkerLoopEnd, 12, 0, 0}};
    f.AddMarkers(p, m, 2);
    f.CommitWrite(p, 16);
    uint8_t* r1 = f.GetReadBuffer(8);
    TAEMarker out[4];
    ASSERT_EQ(f.GetReadBlockMarkers(r1, out, 4), 2);  // the window has no upper bound
    EXPECT_EQ(out[0].position, 4);
    f.Consume(8, nullptr, 1);
    uint8_t* r2 = f.GetReadBuffer(8);
    EXPECT_EQ(f.GetReadBlockMarkers(r1, out, 4), 0);  // not the last read block
    ASSERT_EQ(f.GetReadBlockMarkers(r2, out, 4), 1);
    EXPECT_EQ(out[0].type, kMarkerLoopEnd);
    EXPECT_EQ(out[0].position, 4);
    // The next consumption drops the markers before the oldest retained byte.
    f.Consume(8, nullptr, 1);
    EXPECT_EQ(f.CopyMarkers(0, -1, nullptr, 0, 0), 1);
}

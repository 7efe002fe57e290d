// The visualisation feed: block conversion, cursors, overlap, clearing, and a
// writer thread racing with clears and frees from the reading side.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "audio/devices/AudioUnits.h"
#include "engine/Records.h"
#include "fxdialogs/visual/VisuAnalyzers.h"
#include "fxdialogs/visual/VisualFeed.h"

namespace {

// An analyzer that only reads (the feed's reads are checked directly).
class Probe : public VisuAnalyzer {
public:
    // The mode goes into the status word that reads later mark with flags such as kReadAtTarget,
    // so the tests look at single bits and never compare the whole word.
    explicit Probe(uint32_t mode) { status = mode; }
    bool Pull() override { return false; }
    bool Compute(VisuDataRequest&, FeedCursor*) override { return false; }
    // Counts the calls, so that a test can tell when the feed has made its analyzer start afresh.
    void Reset(bool) override { ++resets; }
    int resets = 0;
};

TEST(VisualFeed, ConvertsEachFormat) {
    struct Case {
        int32_t format;
        std::vector<uint8_t> bytes;
        float expected;
    };
    // The largest 24-bit sample, 0x7FFFFF, stands in the upper three bytes of a 32-bit value:
    // 0x7FFFFF00 / 2^31 is 1 - 2^-23, which a float holds exactly.
    const float justBelowOne = static_cast<float>(static_cast<double>(0x7FFFFF00) / 2147483648.0);
    const float f = -0.375f;
    std::vector<uint8_t> fb(4);
    std::memcpy(fb.data(), &f, 4);
    // Integer samples are little-endian and scaled by their full range: the bytes 00 40 are
    // 0x4000, and 16384 / 32768 gives 0.5. Each expected value is exact in a float, so the
    // comparison below needs no tolerance.
    const Case cases[] = {
        {kFeedInt24, {0x00, 0x00, 0x80}, -1.0f},
        {kFeedInt24, {0xFF, 0xFF, 0x7F}, justBelowOne},
        {kFeedInt16, {0x00, 0x40}, 0.5f},
        {kFeedInt16, {0x00, 0x80}, -1.0f},
        {kFeedInt32, {0x00, 0x00, 0x00, 0xC0}, -0.5f},
        {kFeedFloat, fb, f},
    };
    for (const Case& c : cases) {
        VisualisationFeed feed('R', 2);
        Probe p(kAnalyzerContinuous);
        feed.AddReader(&p, 0);
        // Three mono frames of the same value, so that one frame can be read before the newest.
        std::vector<uint8_t> block;
        for (int i = 0; i < 3; ++i) block.insert(block.end(), c.bytes.begin(), c.bytes.end());
        ASSERT_EQ(feed.WriteBlock(false, false, block.data(), c.format, 1, 3, 0, 3, 0, 0, 0), 3);
        // No case expects 9, so a read that reports a frame without storing it shows up.
        float out[2] = {9, 9};
        ASSERT_EQ(feed.ReadFrames(&p, out, 1, 1), 1) << "format " << c.format;
        EXPECT_EQ(out[0], c.expected) << "format " << c.format;
    }
}

TEST(VisualFeed, MonoReadAsTwoChannelsRepeatsEachValue) {
    VisualisationFeed feed('R', 2);
    Probe p(kAnalyzerContinuous);
    feed.AddReader(&p, 0);
    const float mono[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    ASSERT_EQ(feed.WriteBlock(false, false, mono, kFeedFloat, 1, 4, 0, 4, 0, 0, 0), 4);
    float out[8] = {};
    // The newest frame is never read: three of four come back, up to the read target.
    ASSERT_EQ(feed.ReadFrames(&p, out, 2, 4), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(out[2 * i], mono[i]);
        EXPECT_EQ(out[2 * i + 1], mono[i]);
    }
    // Three frames came back for four requested, so the read ended at its target and the status
    // has to say so.
    EXPECT_TRUE(p.status & kReadAtTarget);
}

TEST(VisualFeed, OverlapRereadsTheLaggingShare) {
    struct Case {
        int32_t lag;
        int32_t reread;
    };
    // The share is taken from the 2048 frames of a read: 50 percent rereads 1024 frames, 80 is cut
    // to 75 percent and rereads 1536, and 0 rereads none.
    for (const Case c : {Case{50, 1024}, Case{80, 1536}, Case{0, 0}}) {
        VisualisationFeed feed('R', 2);
        Probe p(kAnalyzerContinuous);
        feed.AddReader(&p, c.lag);
        std::vector<float> block(2 * 8192);
        // Both channels of a frame carry the frame's number, so the first value read tells where
        // in the ring the read began. Numbers up to 8191 are exact in a float.
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<float>(i / 2);
        ASSERT_EQ(feed.WriteBlock(false, false, block.data(), kFeedFloat, 2, 8192, 0, 8192, 0, 0, 0), 8192);
        std::vector<float> out(2 * 2048);
        ASSERT_EQ(feed.ReadFrames(&p, out.data(), 2, 2048), 2048);
        const float first = out[0];
        ASSERT_EQ(feed.ReadFrames(&p, out.data(), 2, 2048), 2048);
        // The second read starts a full read further on less the reread share: 1024 frames on for
        // lag 50, 512 for lag 80 and 2048 for lag 0.
        EXPECT_EQ(out[0], first + 2048 - c.reread) << "lag " << c.lag;
        EXPECT_EQ(feed.FindReader(&p)->lagPercent, std::min(c.lag, 75));
    }
}

TEST(VisualFeed, StartFlagAfterPlayingBlocksClears) {
    VisualisationFeed feed('R', 2);
    Probe p(kAnalyzerContinuous);
    feed.AddReader(&p, 0);
    const float block[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    feed.WriteBlock(true, false, block, kFeedFloat, 2, 4, 0, 4, 0, 0, 0);
    feed.WriteBlock(false, false, block, kFeedFloat, 2, 4, 0, 4, 0, 0, 0);
    EXPECT_EQ(feed.FramesWritten(), 8);
    // Only the difference counts, as the reader may have been reset before this point.
    const int before = p.resets;
    feed.WriteBlock(false, false, block, kFeedFloat, 2, 4, 0, 4, 0, 0, 0);
    EXPECT_EQ(feed.FramesWritten(), 12) << "playing on keeps the ring";
    // The clearing comes before the copy, so the count is this block's own 4 frames and not 16.
    feed.WriteBlock(true, false, block, kFeedFloat, 2, 4, 0, 4, 0, 0, 0);
    EXPECT_EQ(feed.FramesWritten(), 4) << "a new start clears it";
    float out[2];
    feed.ReadFrames(&p, out, 2, 1);
    EXPECT_EQ(p.resets, before + 1) << "the analyzer resets at its next read";
    // Only the key differs from the earlier blocks, 7 instead of 0. Without the clearing the count
    // would be 8.
    feed.WriteBlock(false, false, block, kFeedFloat, 2, 4, 0, 4, 7, 0, 0);
    EXPECT_EQ(feed.FramesWritten(), 4) << "a new block key clears it";
}

TEST(VisualFeed, RefusesBadBlocks) {
    VisualisationFeed feed('R', 2);
    Probe p(kAnalyzerContinuous);
    feed.AddReader(&p, 0);
    const float block[8] = {};
    EXPECT_EQ(feed.WriteBlock(false, false, block, 3, 2, 4, 0, 4, 0, 0, 0), 0) << "unknown format";
    EXPECT_EQ(feed.WriteBlock(false, false, block, kFeedFloat, 2, 4, 0, 5, 0, 0, 0), 0) << "larger than the buffer";
    // Format -1 is accepted unlike the unknown 3: silent frames count as written.
    EXPECT_EQ(feed.WriteBlock(false, false, block, -1, 2, 4, 0, 4, 0, 0, 0), 4) << "silence";
}

TEST(VisualFeed, OutputFeedFollowsThePlayClock) {
    VisualisationFeed feed('P', 1);
    auto saved = VisualisationFeed::PlayClockSamples();
    int64_t clock = 0;
    // The clock is shared by all feeds and this function refers to a local variable, so the saved
    // one must be put back before the test ends. The checks here are EXPECTs, which let the test
    // run on to that line.
    VisualisationFeed::PlayClockSamples() = [&] { return clock; };
    Probe p(kAnalyzerContinuous);
    feed.AddReader(&p, 0);
    std::vector<float> block(2 * 1000, 0.5f);
    feed.WriteBlock(true, false, block.data(), kFeedFloat, 2, 1000, 0, 1000, 0, 0, 0);
    std::vector<float> out(2 * 1000);
    EXPECT_EQ(feed.ReadFrames(&p, out.data(), 2, 1000), 0) << "nothing audible yet";
    clock = 300;
    // The clock limits the read, not the amount written: 1000 frames were written, but only the
    // 300 already played come back.
    EXPECT_EQ(feed.ReadFrames(&p, out.data(), 2, 1000), 300);
    EXPECT_TRUE(p.status & kReadAtTarget);
    VisualisationFeed::PlayClockSamples() = saved;
}

// The playback thread writes while the reading side clears, frees and reallocates:
// the writer's copy and the reader's changes never overlap.
TEST(VisualFeed, WriterAndClearsDoNotOverlap) {
    VisualisationFeed feed('R', 2);
    Probe p(kAnalyzerContinuous);
    feed.AddReader(&p, 0);
    std::atomic<bool> stop{false};
    std::vector<float> block(2 * 512, 0.25f);
    // The thread uses the feed, the block and the stop flag by reference, so it has to be joined
    // before they go out of scope.
    std::thread writer([&] {
        while (!stop.load()) feed.WriteBlock(false, false, block.data(), kFeedFloat, 2, 512, 0, 512, 0, 0, 0);
    });
    std::vector<float> out(2 * 256);
    for (int i = 0; i < 2000; ++i) {
        const int32_t got = feed.ReadFrames(&p, out.data(), 2, 256);
        // The writer delivers only 0.25, and 0 is allowed for cleared memory; another value would
        // mean that a copy and a change of the ring had overlapped. A read that yields no frames
        // passes.
        for (int32_t k = 0; k < 2 * got; ++k) ASSERT_TRUE(out[static_cast<size_t>(k)] == 0.25f || out[static_cast<size_t>(k)] == 0.0f);
        // The different periods make clears and frees fall on separate rounds as well as on the
        // same one, as in rounds 0 and 91.
        if (i % 7 == 0) feed.Clear();
        if (i % 13 == 0) feed.FreeRing();
    }
    stop = true;
    writer.join();
}

// The output feed takes the blocks of its source: with "Master" the unit of the
// virtual project's master bus output, with a chosen device that device's unit only.
TEST(VisualFeed, TheOutputFeedTakesTheBlocksOfItsSource) {
    // This feed outlives the test, so the source, the reader and the ring are all put back at the
    // end.
    VisualisationFeed& f = OutputFeed();
    Probe p(kAnalyzerContinuous);
    const int32_t id = f.AddReader(&p, 0);
    f.Allocate(4096, 2);
    auto pi = std::make_unique<ProjektInfo>();
    auto bus = std::make_unique<BusRecord>();
    // The master bus plays on output 1, which matches the output position of units[1] below;
    // units[0] belongs to the same project but to another output.
    bus->bus_Output = 1;
    pi->pi_Kind = 2;
    pi->pi_MasterBus = bus.get();
    std::vector<float> block(2 * 100, 0.25f);
    AudioOutUnit units[2] = {};
    for (int i = 0; i < 2; ++i) {
        units[i].pu_Project = pi.get();
        units[i].pu_DeviceNumber = units[i].pu_OutputPosition = i;
        units[i].pu_Channels = 2;
        units[i].pu_Format = kFeedFloat;
        units[i].pu_Frames = 100;
        units[i].pu_FramesRendered = 100;
    }
    EXPECT_EQ(FeedOutputVisualisation(&units[0], block.data(), 100), 0) << "not the master's output";
    EXPECT_EQ(FeedOutputVisualisation(&units[1], block.data(), 100), 100);
    // A chosen device overrides the master's output: unit 0 is now taken and unit 1, accepted just
    // before, is refused.
    SetVisualisationSource(0);
    EXPECT_EQ(FeedOutputVisualisation(&units[0], block.data(), 100), 100);
    EXPECT_EQ(FeedOutputVisualisation(&units[1], block.data(), 100), 0);
    SetVisualisationSource(-1);
    // The probe is a local object, so it must leave the shared feed before the test returns.
    f.RemoveReader(id);
    f.FreeRing();
}

}  // namespace

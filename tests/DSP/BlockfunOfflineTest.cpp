// Offline sample block I/O: lead-in zeros, the sample's end, one-float-a-frame
// reads, clipping of 16-bit buffers and samples, gain, skipped positions and float
// scaling.
#include <gtest/gtest.h>

#include <vector>

#include "DSP/DSPA_Blockfun_OldOffline.h"
#include "TestSupport.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/samples/PageCache.h"
#include "engine/base/Progress.h"
#include "engine/samples/Samples.h"
#include "engine/samples/VPointer.h"

namespace {

// Checks ReadBlockFromSample and WriteBlockToSample, which move float blocks on the 16-bit scale
// between memory and samples or plain buffers. Make fills a RAM sample with a rising ramp, so a
// value tells which position it was read from, and Values reads a whole sample back after a write.
// Samples from Make are kept in made, and TearDown deletes them before the pages and the global
// info go. KeepRunning is a global that the abort test clears, so both SetUp and TearDown set it
// to 1.
class BlockIo : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CreateGlobalInfo(), 1);
        KeepRunning = 1;
    }
    void TearDown() override {
        for (SampleInfo* s : made) DeleteSample(nullptr, s);
        FreeAllPages();
        FreeGlobalInfo();
        KeepRunning = 1;
    }
    // A RAM sample of `frames` frames whose value i is start + i (16-bit) or (start + i) / 32768 (float).
    SampleInfo* Make(int64_t frames, int channels, int bits, float start = 1.0f) {
        SampleRequest r{};
        // The length counts values, not frames: 200 stereo frames ask for 400.
        r.sr_Length = frames * channels;
        r.sr_Bits = bits;
        r.sr_Flags = SF_RAM | (channels == 2 ? SF_STEREO : 0);
        SampleInfo* si = CreateSample(nullptr, &r, nullptr, 0);
        // Registered here for TearDown, so tests must not delete the sample themselves.
        made.push_back(si);
        VPointer* vp = CreateSamplePointer(si, 0, VP_WRITE, "T", 1, 0);
        // The pointer moves on by one value with each write, so the loop needs no position of its
        // own.
        for (int64_t i = 0; i < si->si_Size; ++i)
            WritePointerValue(vp, bits == 32 ? (start + static_cast<float>(i)) / 32768.0f : start + static_cast<float>(i));
        DeleteVPointer(vp);
        return si;
    }
    std::vector<float> Values(SampleInfo* si) {
        std::vector<float> out;
        VPointer* vp = CreateSamplePointer(si, 0, VP_READ, "T", 1, 0);
        for (int64_t i = 0; i < si->si_Size; ++i) out.push_back(ReadPointerValue(vp));
        DeleteVPointer(vp);
        return out;
    }
    std::vector<SampleInfo*> made;
    qortest::CrashLogCapture log;
};

}  // namespace

TEST_F(BlockIo, LeadInFramesAreZeroBeforeTheSample) {
    SampleInfo* s = Make(200, 2, 16);
    ASSERT_EQ(s->si_Channels, 2);
    // Filled with -7, which the ramp never holds, so a zero found later was really written by the
    // call.
    std::vector<float> block(200, -7.0f);
    // The block takes 100 frames starting at sample frame -10, so its first 10 frames have no
    // sample data.
    ReadBlockFromSample(block.data(), s, nullptr, 200, nullptr, 0, 0, 0, 100, -10, 0, 0);
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(block[2 * k], 0.0f) << k;
        EXPECT_EQ(block[2 * k + 1], 0.0f) << k;
    }
    EXPECT_EQ(block[20], 1.0f);  // frame 10 holds sample frame 0
    EXPECT_EQ(block[21], 2.0f);
    // Block frame 99 is sample frame 99 - 10 = 89, whose left value is 1 + 2 * 89 = 179.
    EXPECT_EQ(block[198], 1.0f + 2 * 89);
}

TEST_F(BlockIo, FramesPastTheSampleStayZero) {
    SampleInfo* s = Make(50, 2, 16);
    std::vector<float> block(200, -7.0f);
    // Starting at frame 30 of 50 leaves 20 frames, or 40 values; the other 160 of the block must
    // be zero.
    ReadBlockFromSample(block.data(), s, nullptr, 50, nullptr, 0, 0, 0, 100, 30, 0, 0);
    EXPECT_EQ(block[0], 61.0f);   // frame 30: values 60, 61 -> 1 + 60
    EXPECT_EQ(block[39], 100.0f); // frame 49, right
    for (int i = 40; i < 200; ++i) EXPECT_EQ(block[i], 0.0f) << i;
}

TEST_F(BlockIo, OneChannelSamplesMonoAndPairs) {
    SampleInfo* l = Make(64, 1, 16, 1.0f);
    SampleInfo* r = Make(64, 1, 16, 1000.0f);
    std::vector<float> block(40, -7.0f);
    // In mono mode a frame is one float. Reading starts at frame 2, so the first value is 1 + 2 =
    // 3.
    ReadBlockFromSample(block.data(), l, nullptr, 64, nullptr, 0, 0, 0, 8, 2, 1, 0);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(block[k], 3.0f + k);
    EXPECT_EQ(block[8], -7.0f);  // only end x 4 bytes cleared
    // Two one-channel samples are interleaved, left at even and right at odd places, so block[7]
    // is right frame 3: 1000 + 3.
    ReadBlockFromSample(block.data(), l, r, 64, nullptr, 0, 0, 0, 4, 0, 0, 0);
    EXPECT_EQ(block[0], 1.0f);
    EXPECT_EQ(block[1], 1000.0f);
    EXPECT_EQ(block[7], 1003.0f);
    // Without the right channel (and not mono) there is no work: the block is cleared.
    ReadBlockFromSample(block.data(), l, nullptr, 64, nullptr, 0, 0, 0, 4, 0, 0, 0);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(block[i], 0.0f);
}

TEST_F(BlockIo, BufferModeScalesFloats) {
    const float fin[4] = {0.5f, -0.25f, 1.0f, -1.0f};
    std::vector<float> block(4);
    // Float buffers are multiplied by 32768, so 0.5 becomes 16384; the 16-bit buffer read below
    // keeps its values as they are.
    ReadBlockFromSample(block.data(), nullptr, nullptr, 0, fin, 1, 1, 0, 2, 0, 0, 0);
    EXPECT_EQ(block, (std::vector<float>{16384.0f, -8192.0f, 32768.0f, -32768.0f}));
    const int16_t sin[4] = {100, -200, 32767, -32768};
    ReadBlockFromSample(block.data(), nullptr, nullptr, 0, sin, 1, 0, 0, 2, 0, 0, 0);
    EXPECT_EQ(block, (std::vector<float>{100.0f, -200.0f, 32767.0f, -32768.0f}));
}

TEST_F(BlockIo, SixteenBitBufferClipsSymmetricallyAndTheSampleTo32768) {
    const float src[4] = {40000.0f, -40000.0f, 1234.9f, -1234.9f};
    int16_t out[4] = {};
    WriteBlockToSample(src, nullptr, nullptr, 0, 0, out, 1, 0, 0, 2, 0, -1, 0, 0.0f, 0, 1.0f);
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], -32767);
    EXPECT_EQ(out[2], 1234);   // truncated toward zero
    EXPECT_EQ(out[3], -1234);
    float fout[4] = {};
    // A float buffer is scaled but not clipped: 40000 / 32768 is about 1.22, above full scale.
    WriteBlockToSample(src, nullptr, nullptr, 0, 0, fout, 1, 1, 0, 2, 0, -1, 0, 0.0f, 0, 1.0f);
    EXPECT_FLOAT_EQ(fout[0], 40000.0f / 32768.0f);

    SampleInfo* s = Make(4, 2, 16, 0.0f);
    // The same input written to a sample may reach -32768, one step lower than the 16-bit buffer
    // allows.
    WriteBlockToSample(src, s, nullptr, 4, 0, nullptr, 0, 0, 0, 2, 0, -1, 0, 0.0f, 0, 1.0f);
    const std::vector<float> v = Values(s);
    EXPECT_EQ(v[0], 32767.0f);
    EXPECT_EQ(v[1], -32768.0f);
}

TEST_F(BlockIo, MinusSixDecibelsHalvesTheStoredValues) {
    SampleInfo* s = Make(8, 2, 16, 0.0f);
    std::vector<float> src(16);
    for (int i = 0; i < 16; ++i) src[i] = 1000.0f * (i - 8);
    // -6.0206 dB is a factor of 0.5, so -8000 is stored as -4000. Multiples of 1000 halve to whole
    // numbers, which keeps 16-bit truncation out of the comparison.
    WriteBlockToSample(src.data(), s, nullptr, 8, 0, nullptr, 0, 0, 0, 8, 0, -1, 0, -6.0206f, 0, 1.0f);
    const std::vector<float> v = Values(s);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(v[i], 500.0f * (i - 8)) << i;
}

TEST_F(BlockIo, PositionsBelowWriteStartAreSkippedNotWritten) {
    SampleInfo* s = Make(10, 2, 16, 0.0f);  // values 0..19
    std::vector<float> src(20, -5.0f);
    // Block frame 0 is sample frame 0; frames 0..3 lie below writeStart 4.
    WriteBlockToSample(src.data(), s, nullptr, 8, 4, nullptr, 0, 0, 0, 10, 0, -1, 0, 0.0f, 0, 1.0f);
    // Each old value equals its index, so a stray write outside frames 4 to 7 would show as -5.
    const std::vector<float> v = Values(s);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(v[i], static_cast<float>(i)) << i;     // untouched
    for (int i = 8; i < 16; ++i) EXPECT_EQ(v[i], -5.0f) << i;                    // frames 4..7
    for (int i = 16; i < 20; ++i) EXPECT_EQ(v[i], static_cast<float>(i)) << i;   // at or past writeEnd
}

TEST_F(BlockIo, FloatSampleScaledFromTheSixteenBitScale) {
    SampleInfo* s = Make(2, 2, 32, 0.0f);
    const float src[4] = {16384.0f, -32768.0f, 0.0f, 8192.0f};
    // The flag before the last argument asks for division by 32768, so 16384 is stored as 0.5.
    WriteBlockToSample(src, s, nullptr, 2, 0, nullptr, 0, 0, 0, 2, 0, -1, 0, 0.0f, 1, 1.0f);
    const std::vector<float> v = Values(s);
    EXPECT_FLOAT_EQ(v[0], 0.5f);
    EXPECT_FLOAT_EQ(v[1], -1.0f);
    EXPECT_FLOAT_EQ(v[3], 0.25f);
    std::vector<float> block(4);
    // The final 1 asks for the reverse scaling, which brings 0.5 back to 16384.
    ReadBlockFromSample(block.data(), s, nullptr, 2, nullptr, 0, 0, 0, 2, 0, 0, 1);
    EXPECT_FLOAT_EQ(block[0], 16384.0f);
}

TEST_F(BlockIo, AnAbortStopsAtTheNextFrame) {
    SampleInfo* s = Make(8, 2, 16, 0.0f);
    std::vector<float> src(16, 9.0f);
    // Cleared only after Make has filled the sample, so the stop affects just the two block calls.
    KeepRunning = 0;
    WriteBlockToSample(src.data(), s, nullptr, 8, 0, nullptr, 0, 0, 0, 8, 0, -1, 0, 0.0f, 0, 1.0f);
    EXPECT_EQ(Values(s)[0], 0.0f);
    std::vector<float> block(16, 3.0f);
    ReadBlockFromSample(block.data(), s, nullptr, 8, nullptr, 0, 0, 0, 8, 0, 0, 0);
    // Index 2 is checked because the sample holds 2 there; at index 0 the sample's own 0 would
    // look the same as a cleared block.
    EXPECT_EQ(block[2], 0.0f);  // cleared, nothing read
}

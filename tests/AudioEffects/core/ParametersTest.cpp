// Scalar parameters, parameter buffers, reset to defaults and snapshots.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "AudioEffects/TestEffects.h"

// Checks how an effect keeps its scalar parameters and raw buffers, how both return to their
// defaults, and how settings are packed into a block of 32-bit words and read back. The cases on
// whole effects start from a fresh TestEffect, whose parameters 1, 2 and 7 sit at positions 0, 1
// and 2. Its changed list records the id of each change the effect is told of, with -1 for a reset
// of everything. Two cases build float buffers directly and check byte counts as well as contents.
// Flags, sizes and contents carry over from one expectation to the next within a case, so the
// order of the calls matters.
TEST(Parameters, AddingChecksIdsAndRanges) {
    TestEffect e;
    EXPECT_EQ(e.AddParameter(16400, "r", 0, 1, 0, 0), -17);
    EXPECT_EQ(e.AddParameter(16385, "r", 0, 1, 0, 0), -17);
    EXPECT_EQ(e.AddParameter(16648, "ok", 0, 1, 0, 0), 0);
    // The numbers run minimum, maximum, default: a default of 2 outside 0..1 and a minimum of 1
    // above a maximum of 0 both give -16, while the single-value range 3..3 with default 3 is
    // accepted.
    EXPECT_EQ(e.AddParameter(20, "x", 0, 1, 2, 0), -16);
    EXPECT_EQ(e.AddParameter(21, "x", 1, 0, 0.5f, 0), -16);
    EXPECT_EQ(e.AddParameter(22, "flat", 3, 3, 3, 0), 0);
    // Three parameters come with the effect and only "ok" and "flat" were accepted, so the refused
    // calls left no trace in the count.
    EXPECT_EQ(e.GetParameterCount(), 5);
    // A repeated id is allowed; lookups by id find the first.
    EXPECT_EQ(e.AddParameter(1, "Gain again", 0, 1, 0.5f, 0), 0);
    EXPECT_STREQ(e.GetParameterName(1), "Gain");
}

TEST(Parameters, QueriesByPositionAndById) {
    TestEffect e;
    EXPECT_STREQ(e.GetParameterNameAt(2), "Freq");
    // Position 3 is just past the last of the three parameters. An effect that has parameters
    // answers an unknown position or id with an empty name, unlike the null of the bare effect
    // below.
    EXPECT_STREQ(e.GetParameterNameAt(3), "");
    EXPECT_STREQ(e.GetParameterName(99), "");
    float lo = 0, hi = 0, def = 0;
    EXPECT_EQ(e.GetParameterRange(2, &lo, &hi, &def), 1);
    EXPECT_FLOAT_EQ(lo, -1.0f);
    EXPECT_FLOAT_EQ(hi, 1.0f);
    // A failed range query answers 0 where a found one answers 1. A failed value query gives 0.0,
    // which a caller cannot tell from a stored zero.
    EXPECT_EQ(e.GetParameterRangeAt(5, &lo, &hi, &def), 0);
    EXPECT_EQ(e.GetParameterRange(99, &lo, &hi, &def), 0);
    EXPECT_EQ(e.GetParameterIdAt(2), 7);
    EXPECT_FLOAT_EQ(e.GetParameterValue(7), 1000.0f);
    EXPECT_FLOAT_EQ(e.GetParameterValue(99), 0.0f);
    EXPECT_FLOAT_EQ(e.GetParameterValueAt(-1), 0.0f);

    CAudioEffect bare(0, 0);
    EXPECT_EQ(bare.GetParameterNameAt(0), nullptr);
    EXPECT_EQ(bare.GetParameterName(1), nullptr);
}

TEST(Parameters, SettingMarksTheEffectAndNotifiesAsAsked) {
    TestEffect e;
    e.SetParameterValue(99, 5.0f, true, false);
    EXPECT_TRUE(e.HasFlags(EFFECT_DEFAULT));  // unknown id: nothing at all
    EXPECT_FALSE(e.TestModified(false));
    // Writing the value already stored still clears EFFECT_DEFAULT and marks the effect modified,
    // but sends no change notice even though the third argument asks for one.
    e.SetParameterValueAt(0, 1.0f, true, false);  // the stored value
    EXPECT_FALSE(e.HasFlags(EFFECT_DEFAULT));
    EXPECT_TRUE(e.TestModified(true));
    EXPECT_TRUE(e.changed.empty());

    // The third argument asks for a notice, the fourth for clamping to 0..10. So -3 becomes 0
    // here, stays -3 in the next call, and 50 becomes 10 in a call that sends no notice; that
    // leaves two entries for id 1.
    e.SetParameterValueAt(0, -3.0f, true, true);
    EXPECT_FLOAT_EQ(e.GetParameterValue(1), 0.0f);
    e.SetParameterValueAt(0, -3.0f, true, false);
    EXPECT_FLOAT_EQ(e.GetParameterValue(1), -3.0f);
    e.SetParameterValueAt(0, 50.0f, false, true);
    EXPECT_FLOAT_EQ(e.GetParameterValue(1), 10.0f);
    EXPECT_EQ(e.changed, (std::vector<int32_t>{1, 1}));

    // An effect that is off hears only of parameters flagged for it.
    e.changed.clear();
    e.SetMode(kModeOff, false);
    e.AddParameter(30, "Always", 0, 1, 0, kParamNotifyWhenOff);
    e.SetParameterValue(2, 0.5f, true, false);
    e.SetParameterValue(30, 0.5f, true, false);
    EXPECT_EQ(e.changed, (std::vector<int32_t>{30}));
}

TEST(Parameters, AutomationIdsAndAnUnboundRequest) {
    TestEffect e;
    EXPECT_EQ(e.GetParameterAutomationId(2), 0);
    e.SetParameterAutomationId(2, 12);
    EXPECT_EQ(e.GetParameterAutomationId(2), 12);
    EXPECT_EQ(e.GetParameterAutomationId(99), 0);
    AutomationRequest req{};
    // Without an automation source the stored value is answered.
    EXPECT_FLOAT_EQ(e.GetParameterValue(2, &req), 0.0f);
    // The request carries the automation id 12 assigned above, not the parameter's own id 2.
    EXPECT_EQ(req.parameterId, 12);
    EXPECT_FLOAT_EQ(e.GetAutomatedValue(&req), 0.0f);
    EXPECT_EQ(e.BindAutomatedParameters(0, true), 0);
    EXPECT_EQ(e.FindAutomationEffect(), nullptr);
}

TEST(ParameterBuffers, AddingAndLookingUp) {
    TestEffect e;
    EXPECT_EQ(e.AddFloatBuffer(5, "empty", 0, nullptr, 0), 0);
    EXPECT_EQ(e.GetBufferByteSize(5), 0);
    // Unlike scalar parameters, a second buffer under an id already in use is refused.
    EXPECT_EQ(e.AddFloatBuffer(5, "again", 4, nullptr, 0), -2);
    // 0x40000000 floats of 4 bytes are 2^32 bytes, one more than the largest unsigned 32-bit
    // number. The call still answers 0 and the id then exists with size 0, not the -1 of an
    // unknown id.
    EXPECT_EQ(e.AddFloatBuffer(6, "huge", 0x40000000, nullptr, 0), 0);  // does not fit: empty
    EXPECT_EQ(e.GetBufferByteSize(6), 0);
    const uint8_t bytes[] = {1, 2, 3};
    EXPECT_EQ(e.AddByteBuffer(7, "bytes", 3, bytes, 0), 0);
    EXPECT_EQ(e.GetBufferByteSize(7), 3);
    EXPECT_EQ(e.GetBufferByteSize(99), -1);
    // The second argument is the number of bytes the caller needs: 4 exceeds the 3 held and gives
    // null, 3 fits, and 0 gives the data as well.
    EXPECT_EQ(e.GetBufferData(7, 4), nullptr);
    ASSERT_NE(e.GetBufferData(7, 3), nullptr);
    EXPECT_EQ(e.GetBufferData(7, 0)[2], 3);
    EXPECT_FALSE(e.HasNonZeroBuffer(7));  // not a float buffer
    EXPECT_FALSE(e.HasNonZeroBuffer(1));  // zeros
    // Fetching the buffer this way counts as a use, which the first Unlock below gives back.
    CAudioParameterBuffer* b = e.GetParameterBuffer(1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->useCount, 1);
    EXPECT_EQ(b->GetElementType(), kElementFloat);
    const float one = 1.0f;
    // The offset 1 counts in units of 4 bytes, so the float lands in element 1 and element 2 stays
    // zero.
    b->Write(&one, 4, 1, 4, false);
    EXPECT_EQ(b->Unlock(), 0);
    EXPECT_EQ(b->Unlock(), 0);  // never below 0
    EXPECT_TRUE(e.HasNonZeroBuffer(1));
    EXPECT_FLOAT_EQ(b->GetFloat(1), 1.0f);
    EXPECT_FLOAT_EQ(b->GetFloat(2), 0.0f);
}

// Re-applying a buffer keeps its values and tells the effect of that buffer (an
// effect switched off hears nothing); a missing or empty buffer gives -2.
TEST(ParameterBuffers, ReapplyingKeepsTheValuesAndTellsTheEffect) {
    TestEffect e;
    ASSERT_EQ(e.AddFloatBuffer(5, "empty", 0, nullptr, 0), 0);
    const float values[4] = {0.5f, -2.0f, 0.0f, 7.25f};
    ASSERT_EQ(e.AddFloatBuffer(8, "curve", 4, values, 0), 0);
    e.changed.clear();
    EXPECT_EQ(e.ReapplyBuffer(99), -2);
    EXPECT_EQ(e.ReapplyBuffer(5), -2);
    EXPECT_TRUE(e.changed.empty());
    EXPECT_EQ(e.ReapplyBuffer(8), 0);
    EXPECT_EQ(e.changed, (std::vector<int32_t>{8}));
    const float* after = reinterpret_cast<const float*>(e.GetBufferData(8, 16));
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(std::memcmp(after, values, sizeof values), 0);
    e.changed.clear();
    e.SetMode(kModeOff, false);
    EXPECT_EQ(e.ReapplyBuffer(8), 0);
    EXPECT_TRUE(e.changed.empty());
}

TEST(ParameterBuffers, WriteReadResizeAndDefaults) {
    // Two floats make 8 bytes to start with. Write takes the data, a byte count, an offset, the
    // size of one offset unit, and whether the buffer is to take on the written size.
    CAudioParameterFloatBuffer b("b", 1, 900, 2, nullptr, 0);
    const float src[] = {1.0f, 2.0f, 3.0f};
    // Resizing write: an 8-byte buffer written with 12 bytes holds the 12 bytes.
    EXPECT_EQ(b.Write(src, 12, 0, 1, true), 12);
    EXPECT_EQ(b.GetByteSize(), 12);
    EXPECT_EQ(b.GetElementCount(), 3);
    EXPECT_FLOAT_EQ(b.GetFloat(2), 3.0f);
    // Offsets: a negative offset counts as 0, beyond the end copies nothing.
    EXPECT_EQ(b.Write(src, 8, 2, 4, false), 4);
    // Offset 2 * 4 = 8 leaves room for 12 - 8 = 4 bytes, so only src[0] arrives and replaces the
    // 3.0 in the last element.
    EXPECT_FLOAT_EQ(b.GetFloat(2), 1.0f);
    EXPECT_EQ(b.Write(src, 4, -1, 4, false), 4);
    EXPECT_EQ(b.Write(src, 4, 3, 4, false), 0);
    EXPECT_EQ(b.Write(nullptr, 4, 0, 4, false), 0);
    float out[3] = {};
    // Starting at byte 4 of 12, a request for 100 bytes is cut to 8. A negative offset reads
    // nothing here, whereas a write treats it as 0.
    EXPECT_EQ(b.Read(out, 100, 1, 4), 8);
    EXPECT_EQ(b.Read(out, 4, -1, 4), 0);
    // Defaults.
    EXPECT_EQ(b.ResetToDefault(), 0);  // no defaults: zeros
    EXPECT_FLOAT_EQ(b.GetFloat(0), 0.0f);
    // Defaults may be shorter than the buffer: 8 bytes cover two floats, and the reset sets the
    // third to zero yet reports all 12 bytes.
    EXPECT_EQ(b.SetDefaultData(src, 8), 8);
    EXPECT_EQ(b.ResetToDefault(), 12);
    EXPECT_FLOAT_EQ(b.GetFloat(1), 2.0f);
    EXPECT_FLOAT_EQ(b.GetFloat(2), 0.0f);
    // Growing keeps data and defaults.
    EXPECT_EQ(b.Resize(0), 12);
    // Resize takes a change in bytes, not a new size: 12 + 8 = 20, which adds two zero floats.
    EXPECT_EQ(b.Resize(8), 20);
    EXPECT_FLOAT_EQ(b.GetFloat(1), 2.0f);
    EXPECT_FLOAT_EQ(b.GetFloat(4), 0.0f);
    ASSERT_TRUE(b.HasDefault());
    EXPECT_EQ(b.ResetToDefault(), 20);
    // Shrinking to nothing leaves an empty buffer.
    EXPECT_EQ(b.Resize(-40), 0);
    // 20 - 40 would be negative, so the size stops at 0 and the data pointer becomes null.
    EXPECT_EQ(b.GetData(), nullptr);
}

TEST(ParameterBuffers, ResetToDefaultsRestoresEverything) {
    TestEffect e;
    const float init[] = {0.5f, 0.25f};
    e.AddFloatBuffer(9, "init", 2, init, 0);
    e.SetParameterValue(1, 4.0f, false, false);
    // The pointer is used again after each reset below, which relies on a reset refilling the same
    // memory instead of replacing it.
    float* data = reinterpret_cast<float*>(e.GetBufferData(9, 8));
    data[0] = 9.0f;
    e.changed.clear();
    e.ResetToDefaults();
    EXPECT_FLOAT_EQ(e.GetParameterValue(1), 1.0f);
    EXPECT_FLOAT_EQ(data[0], 0.5f);
    // Asking with true also clears the mark, so the second query finds it gone.
    EXPECT_TRUE(e.TestWasReset(true));
    EXPECT_FALSE(e.TestWasReset(false));
    EXPECT_FALSE(e.TestModified(false));
    // One notice with -1 covers the whole reset, in place of one per parameter or buffer.
    EXPECT_EQ(e.changed, (std::vector<int32_t>{-1}));
    // Storing the present data as the default.
    data[1] = 7.0f;
    EXPECT_EQ(e.StoreBufferAsDefault(9), 0);
    // The contents are changed after storing, so the 7.0 seen after the reset can only come from
    // the new default.
    data[1] = 0.0f;
    e.ResetToDefaults();
    EXPECT_FLOAT_EQ(data[1], 7.0f);
    EXPECT_EQ(e.StoreBufferAsDefault(77), -2);
}

// Buffers a, b, big and d have equal, all-zero defaults, so memory shared between them would show
// as soon as one gets new defaults or contents.
TEST(ParameterBuffers, ZeroDefaultsStayApartFromEachOtherAndFromTheContents) {
    // Small and large buffers whose given initial values are all zero, and one with values.
    const std::vector<float> zeros(20000, 0.0f);
    const float init[] = {0.5f, 0.25f, 0.125f};
    CAudioParameterFloatBuffer a("a", 1, 900, 3, zeros.data(), 0);
    CAudioParameterFloatBuffer b("b", 2, 900, 3, zeros.data(), 0);
    CAudioParameterFloatBuffer big("big", 3, 900, 20000, zeros.data(), 0);
    CAudioParameterFloatBuffer c("c", 4, 900, 3, init, 0);
    // Initial values that are all zero still count as defaults, unlike a null pointer for the
    // initial values.
    for (CAudioParameterBuffer* x : {&a, &b, &big, &c}) {
        ASSERT_NE(x->GetData(), nullptr);
        EXPECT_TRUE(x->HasDefault());
    }
    EXPECT_FLOAT_EQ(c.GetFloat(0), 0.5f);
    EXPECT_FLOAT_EQ(c.GetFloat(2), 0.125f);
    // Contents written and then reset come back to each buffer's own defaults.
    const float src[] = {7.0f, 8.0f, 9.0f};
    for (CAudioParameterBuffer* x : {&a, &b, &big, &c}) EXPECT_EQ(x->Write(src, 12, 0, 1, false), 12);
    // Only a gets new defaults, 7 and 8 in its first 8 bytes. Its third float still resets to
    // zero, and b and big must not see the change.
    EXPECT_EQ(a.SetDefaultData(src, 8), 8);
    EXPECT_EQ(a.ResetToDefault(), 12);
    EXPECT_EQ(b.ResetToDefault(), 12);
    // 20000 floats of 4 bytes: the reset reports the full 80000 bytes although only the first 12
    // were overwritten.
    EXPECT_EQ(big.ResetToDefault(), 80000);
    EXPECT_EQ(c.ResetToDefault(), 12);
    EXPECT_FLOAT_EQ(a.GetFloat(1), 8.0f);
    EXPECT_FLOAT_EQ(a.GetFloat(2), 0.0f);
    EXPECT_FLOAT_EQ(b.GetFloat(0), 0.0f);
    EXPECT_FLOAT_EQ(big.GetFloat(1), 0.0f);
    EXPECT_FLOAT_EQ(c.GetFloat(1), 0.25f);
    // A new zero buffer still starts from zeros after another's defaults were set.
    CAudioParameterFloatBuffer d("d", 5, 900, 3, zeros.data(), 0);
    EXPECT_FLOAT_EQ(d.GetFloat(1), 0.0f);
    EXPECT_EQ(d.Write(src, 12, 0, 1, false), 12);
    EXPECT_EQ(d.ResetToDefault(), 12);
    EXPECT_FLOAT_EQ(d.GetFloat(1), 0.0f);
    // Growing keeps contents and defaults; a resizing write drops the defaults.
    EXPECT_EQ(b.Write(src, 12, 0, 1, false), 12);
    EXPECT_EQ(b.Resize(4), 16);
    EXPECT_FLOAT_EQ(b.GetFloat(2), 9.0f);
    EXPECT_EQ(b.ResetToDefault(), 16);
    EXPECT_FLOAT_EQ(b.GetFloat(2), 0.0f);
    // The added element has a zero default, so c now resets to 0.5, 0.25, 0.125, 0.
    EXPECT_EQ(c.Resize(4), 16);
    EXPECT_EQ(c.ResetToDefault(), 16);
    EXPECT_FLOAT_EQ(c.GetFloat(2), 0.125f);
    EXPECT_FLOAT_EQ(c.GetFloat(3), 0.0f);
    // With its defaults dropped by this write, the later reset reports 0 bytes but still clears
    // the contents: 7.0 becomes 0.0.
    EXPECT_EQ(c.Write(src, 8, 0, 1, true), 8);
    EXPECT_FALSE(c.HasDefault());
    EXPECT_EQ(c.ResetToDefault(), 0);
    EXPECT_FLOAT_EQ(c.GetFloat(0), 0.0f);
    EXPECT_EQ(a.Resize(-12), 0);
    EXPECT_EQ(a.GetData(), nullptr);
}

TEST(Snapshots, RoundTripOfNormalisedValues) {
    TestEffect a, b;
    a.SetParameterValue(1, 2.5f, false, false);
    a.SetParameterValue(2, -0.5f, false, false);
    a.SetParameterValue(7, 30000.0f, false, false);  // beyond the maximum: stored as the maximum
    a.SetMode(kModeBypass, false);
    int32_t n = 0;
    const uint32_t* s = a.GetSnapshot(0, &n);
    ASSERT_NE(s, nullptr);
    // Five header words and three pairs of position and value: 5 + 3 * 2 = 11. Word 0 holds that
    // total, word 3 the number of parameters and word 4 the 6 words the pairs take.
    EXPECT_EQ(n, 11);
    EXPECT_EQ(s[0], 11u);
    EXPECT_EQ(s[1], static_cast<uint32_t>(kTestEffectId));
    EXPECT_EQ(s[3], 3u);
    EXPECT_EQ(s[4], 6u);
    EXPECT_EQ(s[6], 536870912u);            // 2.5 of 0..10 is a quarter of 2^31
    EXPECT_EQ(s[10], 0x80000000u);          // clamped to the maximum
    EXPECT_EQ(b.SetSnapshot(s), 0);
    EXPECT_FLOAT_EQ(b.GetParameterValue(1), 2.5f);
    EXPECT_FLOAT_EQ(b.GetParameterValue(2), -0.5f);
    EXPECT_FLOAT_EQ(b.GetParameterValue(7), 20000.0f);
    EXPECT_TRUE(b.IsBypassed());
}

TEST(Snapshots, RefusedBlocksChangeNothing) {
    TestEffect a, b, other(kOtherTestEffectId);
    a.SetParameterValue(1, 5.0f, false, false);
    int32_t n = 0;
    const uint32_t* block = a.GetSnapshot(0, &n);
    ASSERT_EQ(n, 11);
    // Working on copies lets each variant spoil one word while the good block stays whole for the
    // next.
    std::vector<uint32_t> s(block, block + n);
    EXPECT_EQ(other.SetSnapshot(s.data()), -2);
    EXPECT_FLOAT_EQ(other.GetParameterValue(1), 1.0f);
    EXPECT_EQ(b.SetSnapshot(nullptr), -3);
    std::vector<uint32_t> shortBlock = s;
    // A total of 4 is less than the five header words alone.
    shortBlock[0] = 4;
    EXPECT_EQ(b.SetSnapshot(shortBlock.data()), -2);
    std::vector<uint32_t> pairsTooLong = s;
    pairsTooLong[4] = 8;  // pairs would run past word 0
    EXPECT_EQ(b.SetSnapshot(pairsTooLong.data()), -2);
    EXPECT_FLOAT_EQ(b.GetParameterValue(1), 1.0f);

    // A pair with the wrong index ends the operation; earlier pairs stay applied.
    std::vector<uint32_t> badPair = s;
    // Word 7 is the position in the second pair, which has to be 1. The first pair has already set
    // parameter 1 to 5.0 by then, and parameter 2 keeps its default.
    badPair[7] = 5;
    EXPECT_EQ(b.SetSnapshot(badPair.data()), -2);
    EXPECT_FLOAT_EQ(b.GetParameterValue(1), 5.0f);
    EXPECT_FLOAT_EQ(b.GetParameterValue(2), 0.0f);
}

TEST(Snapshots, ValueWordsBeyondTwoToThe31SetTheMaximum) {
    TestEffect e;
    // The pairs start at word 5. A value word is a share of 2^31 over the range: 0xFFFFFFFF lies
    // above that and is limited, 0x80000000 is exactly the maximum, and 0 is the minimum, 20 for
    // id 7.
    uint32_t s[11] = {11, kTestEffectId, 0, 3, 6, 0, 0xFFFFFFFFu, 1, 0x80000000u, 2, 0};
    EXPECT_EQ(e.SetSnapshot(s), 0);
    EXPECT_FLOAT_EQ(e.GetParameterValue(1), 10.0f);
    EXPECT_FLOAT_EQ(e.GetParameterValue(2), 1.0f);
    EXPECT_FLOAT_EQ(e.GetParameterValue(7), 20.0f);
}

// The private-data size word must describe bytes inside the block.
TEST(Snapshots, PrivateDataTravelsAndAnOversizedWordIsRefused) {
    TestEffect a, b;
    a.privateData = {1, 2, 3, 4, 5};
    int32_t n = 0;
    const uint32_t* s = a.GetSnapshot(0, &n);
    // Six pair words, five header words plus the private size word, and two words for five private
    // bytes rounded up: 14.
    ASSERT_EQ(n, 2 * 3 + 6 + 2);
    EXPECT_EQ(s[11], 5u);
    std::vector<uint32_t> block(s, s + n);
    EXPECT_EQ(b.SetSnapshot(block.data()), 7);  // SetPrivateData's answer
    EXPECT_EQ(b.receivedPrivate, a.privateData);

    struct Case {
        uint32_t size;
        int32_t want;
    };
    // The two data words hold 8 bytes, so 8 is the largest size accepted and 9 is one too many.
    // The other two test the arithmetic: adding to 0x7FFFFFFF passes the signed maximum, and
    // 0xFFFFFFFF is -1 when read as signed.
    for (const Case& c : {Case{8, 7}, Case{9, -2}, Case{0x7FFFFFFFu, -2}, Case{0xFFFFFFFFu, -2}}) {
        TestEffect t;
        // Switching t off first makes a wrongly applied mode visible, since the block comes from
        // an effect left in its starting mode.
        t.SetMode(kModeOff, false);
        std::vector<uint32_t> bad = block;
        bad[11] = c.size;
        EXPECT_EQ(t.SetSnapshot(bad.data()), c.want) << c.size;
        if (c.want < 0) {
            EXPECT_TRUE(t.receivedPrivate.empty());
            EXPECT_FALSE(t.IsOn());  // nothing applied, the mode included
        }
    }
}

// Record sample conversions, the block peaks of the input meters and the keyed
// string list.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/devices/AudioUnits.h"
#include "engine/memory/KeyedStringList.h"
#include "audio/record/RecordConvert.h"

namespace {
// Stores each value low byte first and drops the top byte, so an input must fit in signed 24 bits:
// -8388608 becomes 00 00 80. Going through uint32_t keeps the bit pattern of negative values for
// the shifts.
std::vector<uint8_t> Pack24(const std::vector<int32_t>& v) {
    std::vector<uint8_t> out;
    for (int32_t x : v) {
        const uint32_t u = static_cast<uint32_t>(x);
        out.push_back(static_cast<uint8_t>(u));
        out.push_back(static_cast<uint8_t>(u >> 8));
        out.push_back(static_cast<uint8_t>(u >> 16));
    }
    return out;
}
// Copies the values in the host's own byte order, which matches the low-byte-first layout of
// Pack24 only on a little-endian machine.
std::vector<uint8_t> Pack32(const std::vector<int32_t>& v) {
    std::vector<uint8_t> out(v.size() * 4);
    std::memcpy(out.data(), v.data(), out.size());
    return out;
}
std::vector<uint8_t> Pack16(const std::vector<int16_t>& v) {
    std::vector<uint8_t> out(v.size() * 2);
    std::memcpy(out.data(), v.data(), out.size());
    return out;
}
}  // namespace

TEST(RecordConvert, IntegerToFloatAndSixteenBitTable) {
    struct Case {
        int32_t value;  // 24-bit value
        float f24;
        // The upper two bytes of the value, cut off and not rounded: 0x563412 gives 0x5634, and -1
        // stays -1 where rounding would give 0.
        int16_t upper;
    };
    const Case cases[] = {{-8388608, -1.0f, -32768}, {8388607, 8388607.0f / 8388608.0f, 32767},
                          {0, 0.0f, 0}, {0x563412, static_cast<float>(0x563412) / 8388608.0f, 0x5634},
                          {-1, -1.0f / 8388608.0f, -1}, {256, 256.0f / 8388608.0f, 1}};
    std::vector<int32_t> values;
    for (const Case& c : cases) values.push_back(c.value);
    const std::vector<uint8_t> packed = Pack24(values);
    // One element more than there are values; the 99 in it must survive, which shows that the
    // conversion stops at the end of its output.
    std::vector<float> f(values.size() + 1, 99.0f);
    // The length is passed in bytes, 18 for these six values, not in samples.
    Int24ToFloat(f.data(), packed.data(), static_cast<int32_t>(packed.size()));
    std::vector<int16_t> s(values.size() + 1, 99);
    Int24To16(s.data(), packed.data(), static_cast<int32_t>(packed.size()));
    for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(f[i], cases[i].f24) << i;
        EXPECT_EQ(s[i], cases[i].upper) << i;
    }
    EXPECT_EQ(f.back(), 99.0f);
    EXPECT_EQ(s.back(), 99);
    // 32-bit: the same values shifted up a byte convert to the same floats and upper words.
    std::vector<int32_t> wide;
    // Shifted as unsigned because left-shifting a negative signed value is not defined in every
    // C++ standard. -1 becomes -256, and -256 / 2^31 is the same float as -1 / 2^23.
    for (int32_t v : values) wide.push_back(static_cast<int32_t>(static_cast<uint32_t>(v) << 8));
    // An extra value with its low byte set, which no shifted value has. It lies beyond the loop
    // below and is checked on its own.
    wide.push_back(0x7FFFFFFF);
    const std::vector<uint8_t> p32 = Pack32(wide);
    std::vector<float> g(wide.size());
    std::vector<int16_t> t(wide.size());
    Int32ToFloat(g.data(), p32.data(), static_cast<int32_t>(p32.size()));
    Int32To16(t.data(), p32.data(), static_cast<int32_t>(p32.size()));
    for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(g[i], cases[i].f24) << i;
        EXPECT_EQ(t[i], cases[i].upper) << i;
    }
    EXPECT_EQ(t.back(), 0x7FFF);
    // A float cannot hold 2147483647 and rounds it to 2^31, so the expected quotient is exactly
    // 1.0.
    EXPECT_EQ(g.back(), 2147483647.0f / 2147483648.0f);
}

TEST(RecordConvert, WholeSamplesOnly) {
    const uint8_t bytes[9] = {0, 0, 0x80, 0xFF, 0xFF, 0x7F, 1, 0, 0};
    float f[4] = {7, 7, 7, 7};
    Int24ToFloat(f, bytes, 9);
    EXPECT_EQ(f[0], -1.0f);
    EXPECT_EQ(f[1], 8388607.0f / 8388608.0f);
    EXPECT_EQ(f[2], 1.0f / 8388608.0f);
    EXPECT_EQ(f[3], 7.0f);
    float none[1] = {7};
    // Two bytes are less than one 24-bit sample, so nothing may be written; the same goes for
    // three bytes of a 32-bit sample below.
    Int24ToFloat(none, bytes, 2);
    EXPECT_EQ(none[0], 7.0f);
    Int32ToFloat(none, bytes, 3);
    EXPECT_EQ(none[0], 7.0f);
    const uint8_t b[3] = {0x12, 0x34, 0x56};
    int16_t s = 0;
    Int24To16(&s, b, 3);
    EXPECT_EQ(s, 0x5634);
}

TEST(RecordConvert, SplitPairsIntoTwoFloatArrays) {
    // Interleaved pairs: even indexes go to the left array, odd ones to the right, so six values
    // make three frames.
    const std::vector<int32_t> frames24 = {100, -200, 8388607, -8388608, 0, 4194304};
    const std::vector<uint8_t> p24 = Pack24(frames24);
    float l[3], r[3];
    SplitInt24ToFloat(l, r, p24.data(), static_cast<int32_t>(p24.size()));
    for (int f = 0; f < 3; ++f) {
        EXPECT_EQ(l[f], frames24[2 * f] / 8388608.0f);
        EXPECT_EQ(r[f], frames24[2 * f + 1] / 8388608.0f);
    }
    const std::vector<int32_t> frames32 = {1 << 30, -(1 << 30), 0x7FFFFFFF, INT32_MIN};
    const std::vector<uint8_t> p32 = Pack32(frames32);
    SplitInt32ToFloat(l, r, p32.data(), static_cast<int32_t>(p32.size()));
    EXPECT_EQ(l[0], 0.5f);
    EXPECT_EQ(r[0], -0.5f);
    EXPECT_EQ(r[1], -1.0f);
    float untouched = 3.0f;
    SplitInt32ToFloat(&untouched, &untouched, p32.data(), 0);
    EXPECT_EQ(untouched, 3.0f);
}

TEST(RecordConvert, BlockPeaksByDataMode) {
    // Left falls from 20000 to 10000, right rises from -5000 to -32768.
    std::vector<int16_t> pcm;
    // With 101 frames the left peak sits in the first frame and the right peak in the last, so a
    // scan that skips either end fails.
    const int frames = 101;
    for (int f = 0; f < frames; ++f) {
        pcm.push_back(static_cast<int16_t>(20000 - f * 100));
        pcm.push_back(static_cast<int16_t>(f == frames - 1 ? -32768 : -5000 - f * 100));
    }
    std::vector<int32_t> v24, v32;
    for (int16_t x : pcm) {
        // The low bits are filled but stay below half a 16-bit step, so 20000 becomes 5120127 and
        // its upper 16 bits are still 20000. All three widths can therefore expect the same peaks.
        v24.push_back(x * 256 + 0x7F);
        v32.push_back(static_cast<int32_t>(static_cast<uint32_t>(x) << 16) + 0x7FFF);
    }
    const std::vector<uint8_t> b16 = Pack16(pcm), b24 = Pack24(v24), b32 = Pack32(v32);
    AudioInUnit unit{};
    struct Case {
        int32_t mode;
        const std::vector<uint8_t>* block;
    } cases[] = {{0, &b16}, {4, &b24}, {5, &b32}};
    for (const Case& c : cases) {
        unit.ru_DataMode = c.mode;
        // A peak is a magnitude and cannot be negative, so -1 marks a result that was not written,
        // as the zero-length call below expects.
        int32_t l = -1, r = -1;
        PeakPairOfUnit(&unit, c.block->data(), static_cast<int32_t>(c.block->size()), &l, &r);
        EXPECT_EQ(l, 20000) << c.mode;
        EXPECT_EQ(r, 32767) << c.mode;  // -32768 counts as 32767
        l = r = -1;
        PeakPairOfUnit(&unit, c.block->data(), 0, &l, &r);
        EXPECT_EQ(l, -1);
    }
    // A block of positive values only: the larger of maximum and the minimum's magnitude.
    const std::vector<uint8_t> pos = Pack16({300, 5, 200, 7});
    int32_t l = 0, r = 0;
    // The count is in 16-bit values, not bytes: four bytes would cover only 300 and 5, and the
    // right peak would be 5 instead of 7.
    PeakPair16(pos.data(), 4, &l, &r);
    EXPECT_EQ(l, 300);
    EXPECT_EQ(r, 7);
}

TEST(KeyedStringList, AscendingWalkReplaceRemoveAndKeyZero) {
    KeyedStringList list;
    EXPECT_EQ(list.Set("three", 3), 1);
    EXPECT_EQ(list.Set("one", 1), 1);
    EXPECT_EQ(list.Set("two", 2), 1);
    // Key 0 is refused and the count stays at 3.
    EXPECT_EQ(list.Set("zero", 0), 0);
    EXPECT_EQ(list.Count(), 3);
    std::vector<uint32_t> keys;
    for (auto* e = list.First(); e; e = list.Next()) keys.push_back(e->key);
    EXPECT_EQ(keys, (std::vector<uint32_t>{1, 2, 3}));
    // Replacing a text also returns 0, like the refused key, so only the count and Find show that
    // the new text was stored.
    EXPECT_EQ(list.Set("TWO", 2), 0);
    EXPECT_EQ(list.Count(), 3);
    ASSERT_NE(list.Find(2), nullptr);
    EXPECT_EQ(list.Find(2)->text, "TWO");
    // Removing the entry under the cursor: the walk goes on with the next larger key.
    EXPECT_EQ(list.First()->key, 1u);
    EXPECT_EQ(list.Next()->key, 2u);
    EXPECT_EQ(list.Remove(2), 1);
    EXPECT_EQ(list.Next()->key, 3u);
    EXPECT_EQ(list.Next(), nullptr);
    // The same with the smallest key under the cursor.
    EXPECT_EQ(list.First()->key, 1u);
    // Keys 1 and 3 are left here, so the walk must go on to 3 although the entry it stood on is
    // gone.
    EXPECT_EQ(list.Remove(1), 1);
    EXPECT_EQ(list.Next()->key, 3u);
    EXPECT_EQ(list.Remove(9), 0);
    EXPECT_EQ(list.Count(), 1);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.First(), nullptr);
}

// The subcode decoder on synthetic user bits: Q frames give track, index and time in
// BCD; a frame count off by a bit is ignored; an invalid last frame reports nothing;
// a start signal of runs of two reports its marker once.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio/sync/SubcodeDecoder.h"

namespace {

void AppendQFrame(std::vector<uint8_t>* bits, uint32_t word, int extraBit = 0) {
    for (int symbol = 0; symbol < 98; ++symbol) {
        if (symbol >= 96) {
            bits->insert(bits->end(), static_cast<size_t>(12 + (symbol == 97 ? extraBit : 0)), 0);
            continue;
        }
        int q = symbol == 7 ? 1 : 0;
        if (symbol >= 8 && symbol < 40) q = static_cast<int>((word >> (31 - (symbol - 8))) & 1);
        bits->push_back(1);
        bits->push_back(static_cast<uint8_t>(q));
        bits->insert(bits->end(), 10, 0);
    }
}

// 32-bit stereo frames whose status bytes carry the bits (two per frame).
std::vector<uint8_t> Block(const std::vector<uint8_t>& bits, uint8_t extraStatus = 0) {
    std::vector<uint8_t> b((bits.size() + 1) / 2 * 8, 0);
    for (size_t i = 0; i < bits.size(); ++i) {
        b[4 * i] = static_cast<uint8_t>((bits[i] << 1) | extraStatus);
        b[4 * i + 2] = 0x7F;  // audio above the status byte
    }
    return b;
}

}  // namespace

TEST(SubcodeDecoder, QFramesGiveTrackIndexAndTime) {
    ResetSubcodeDecoder();
    std::vector<uint8_t> bits(40, 0);
    AppendQFrame(&bits, 0x12010235u);
    AppendQFrame(&bits, 0x12010236u);
    bits.push_back(1);  // the sync that ends the second frame
    std::vector<uint8_t> block = Block(bits);
    int32_t r[10];
    ASSERT_EQ(DecodeSubcodeBlock(block.data(), static_cast<int32_t>(block.size()), r, 0), 1);
    EXPECT_EQ(r[1], 1);
    EXPECT_EQ(r[6], 12);
    EXPECT_EQ(r[7], 1);
    EXPECT_EQ(r[8], 2);
    EXPECT_EQ(r[9], 36);  // the last frame of the block
    EXPECT_EQ(r[3], 1);
    EXPECT_EQ(r[4], 1);
    EXPECT_EQ(r[5], (40 + 1176) / 2);  // where the first frame ended
    for (size_t i = 0; i < block.size(); i += 4) EXPECT_EQ(block[i], 0);
    EXPECT_EQ(block[2], 0x7F);
    EXPECT_EQ(DecodeSubcodeBlock(block.data(), 8, nullptr, 0), 0);
}

TEST(SubcodeDecoder, AFrameOffByABitIsIgnored) {
    ResetSubcodeDecoder();
    std::vector<uint8_t> bits(40, 0);
    AppendQFrame(&bits, 0x12010235u, 1);  // 1177 bits
    bits.push_back(1);
    std::vector<uint8_t> block = Block(bits);
    int32_t r[10];
    DecodeSubcodeBlock(block.data(), static_cast<int32_t>(block.size()), r, 0);
    EXPECT_EQ(r[1], 0);
}

TEST(SubcodeDecoder, AnInvalidLastFrameReportsNothing) {
    ResetSubcodeDecoder();
    std::vector<uint8_t> bits(40, 0);
    AppendQFrame(&bits, 0x12010235u);
    bits.push_back(1);
    std::vector<uint8_t> block = Block(bits, 0x1);
    int32_t r[10];
    DecodeSubcodeBlock(block.data(), static_cast<int32_t>(block.size()), r, 0);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(r[k], 0) << k;
    for (size_t i = 0; i < block.size(); i += 4) EXPECT_EQ(block[i], 0);
}

TEST(SubcodeDecoder, StartMarkerOncePerRun) {
    ResetSubcodeDecoder();
    // Runs of two set bits between single zeros (no Q data).
    std::vector<uint8_t> bits;
    for (int f = 0; f < 200; ++f) bits.insert(bits.end(), {1, 1, 0});
    int32_t r[10];
    std::vector<uint8_t> first = Block(bits), second = Block(bits);
    DecodeSubcodeBlock(first.data(), static_cast<int32_t>(first.size()), r, 0);
    EXPECT_EQ(r[0], 1);
    EXPECT_EQ(r[2], 1);
    DecodeSubcodeBlock(second.data(), static_cast<int32_t>(second.size()), r, 0);
    EXPECT_EQ(r[0], 1);
    EXPECT_EQ(r[2], 0);
}

namespace {

// One Q frame after 40 zero bits and the closing sync: 1176 bits plus `delta`, the Q
// bit of symbol 6 set when `notMode1`.
std::vector<uint8_t> OneQFrame(uint32_t word, int delta, bool notMode1) {
    std::vector<uint8_t> bits(40, 0);
    for (int symbol = 0; symbol < 98; ++symbol) {
        if (symbol >= 96) {
            bits.insert(bits.end(), static_cast<size_t>(12 + (symbol == 97 ? delta : 0)), 0);
            continue;
        }
        int q = symbol == 6 && notMode1 ? 1 : 0;
        if (symbol >= 8 && symbol < 40) q = static_cast<int>((word >> (31 - (symbol - 8))) & 1);
        bits.push_back(1);
        bits.push_back(static_cast<uint8_t>(q));
        bits.insert(bits.end(), 10, 0);
    }
    bits.push_back(1);
    return Block(bits);
}

}  // namespace

TEST(SubcodeDecoder, OneQFrameByItsLengthAndMode) {
    struct Case {
        uint32_t word;
        int delta;
        bool notMode1;
        int32_t valid, track, index, minutes, seconds;
    } cases[] = {
        {0x12010235u, 0, false, 1, 12, 1, 2, 35},
        {0x99995959u, 0, false, 1, 99, 99, 59, 59},
        {0x12010235u, 1, false, 0, 0, 0, 0, 0},   // 1177 bits since the sync
        {0x12010235u, -1, false, 0, 0, 0, 0, 0},  // 1175 bits
        {0x12010235u, 0, true, 0, 0, 0, 0, 0},    // not mode 1
    };
    for (const Case& c : cases) {
        ResetSubcodeDecoder();
        std::vector<uint8_t> block = OneQFrame(c.word, c.delta, c.notMode1);
        int32_t r[10];
        ASSERT_EQ(DecodeSubcodeBlock(block.data(), static_cast<int32_t>(block.size()), r, 0), 1);
        EXPECT_EQ(r[1], c.valid) << std::hex << c.word << " " << c.delta;
        EXPECT_EQ(r[6], c.track) << std::hex << c.word << " " << c.delta;
        EXPECT_EQ(r[7], c.index);
        EXPECT_EQ(r[8], c.minutes);
        EXPECT_EQ(r[9], c.seconds);
    }
}

TEST(SubcodeDecoder, TheStartMarkerOnceUntilABlockWithoutItAndNeverWhenSuppressed) {
    std::vector<uint8_t> runs, quiet;
    for (int f = 0; f < 200; ++f) runs.insert(runs.end(), {1, 1, 0});
    for (int f = 0; f < 200; ++f) quiet.insert(quiet.end(), {1, 0});
    struct Step {
        const std::vector<uint8_t>* bits;
        int suppress;
        int32_t marker;
    };
    const Step steps[] = {{&runs, 0, 1}, {&runs, 0, 0}, {&quiet, 0, 0}, {&runs, 0, 1}, {&quiet, 0, 0}, {&runs, 1, 0}};
    ResetSubcodeDecoder();
    int i = 0;
    for (const Step& s : steps) {
        std::vector<uint8_t> block = Block(*s.bits);
        int32_t r[10];
        DecodeSubcodeBlock(block.data(), static_cast<int32_t>(block.size()), r, s.suppress);
        EXPECT_EQ(r[2], s.marker) << "block " << i;
        ++i;
    }
}

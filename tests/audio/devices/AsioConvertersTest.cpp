// The driver sample converters, one table of cases per direction and sample
// type: integer and float engine samples against hand-made channel bytes in
// both byte orders, the unsupported combinations, averaging and dither.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "audio/devices/AsioConverters.h"
#include "audio/kernels/Dither.h"
#include "engine/EngineSettings.h"
#include "platform/audio/LowLatencyDriver.h"

namespace pa = plat::audio;

namespace {

// One sample of a type as channel bytes (little-endian types; big-endian reversed).
std::vector<uint8_t> Bytes(int32_t type, int64_t intValue, double floatValue) {
    const int32_t n = pa::LlSampleBytes(type);
    std::vector<uint8_t> b(static_cast<size_t>(n));
    const bool isFloat = type == pa::kLlFloat32LSB || type == pa::kLlFloat32MSB;
    const bool isDouble = type == pa::kLlFloat64LSB || type == pa::kLlFloat64MSB;
    if (isFloat) {
        // The value is narrowed first, since the four bytes must be those of a float and not half
        // of a double.
        const float f = static_cast<float>(floatValue);
        std::memcpy(b.data(), &f, 4);
    } else if (isDouble) {
        std::memcpy(b.data(), &floatValue, 8);
    } else {
        // The value goes out low byte first, and the right shift of a negative value brings in
        // sign bits: -2 in two bytes becomes FE FF.
        for (int32_t i = 0; i < n; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(intValue >> (8 * i));
    }
    // Type codes below 16 are treated as the big-endian ones, so FE FF for -2 turns into FF FE.
    if (type < 16) std::reverse(b.begin(), b.end());
    return b;
}

// Reads the first engine sample back as a number. At 24 bits the three bytes are moved to the top
// of an int32 and shifted down again to spread the sign: AA CB ED becomes 0xEDCBAA00 and then
// -0x123456. The vector must hold at least the two, three or four bytes of the chosen width.
int32_t Engine(const std::vector<uint8_t>& e, int32_t bits) {
    if (bits == 16) {
        int16_t v;
        std::memcpy(&v, e.data(), 2);
        return v;
    }
    if (bits == 24) return static_cast<int32_t>((e[0] | (e[1] << 8) | (e[2] << 16)) << 8) >> 8;
    int32_t v;
    std::memcpy(&v, e.data(), 4);
    return v;
}

// One row of the input table. raw feeds the integer types and fl the float types, ok is the
// expected return value, and expect matters just for rows with ok 1.
struct InCase {
    int32_t type;
    int64_t raw;
    double fl;
    int32_t bits;
    int ok;
    int32_t expect;
};

}  // namespace

// Rows with ok 0 are pairs the converter must refuse, such as a 16-bit driver sample for a 24-bit
// engine. Accepted integer rows keep the top bits: 0x123456 gives 0x1234 at 16 bits. An 18-bit
// 0x1FFFF is aligned to the top as well, so it gives 0x1FFFF >> 2 = 32767 at 16 bits and 0x1FFFF
// << 14 = 0x7FFFC000 at 32.
TEST(AsioConverters, InputToIntFollowsTheTablePerType) {
    const InCase cases[] = {
        {pa::kLlInt16LSB, 1000, 0, 16, 1, 1000},
        {pa::kLlInt16MSB, -2, 0, 16, 1, -2},
        {pa::kLlInt16LSB, 1000, 0, 24, 0, 0},
        {pa::kLlInt16LSB, 1000, 0, 32, 0, 0},
        {pa::kLlInt24LSB, 0x123456, 0, 16, 1, 0x1234},
        {pa::kLlInt24MSB, 0x123456, 0, 16, 1, 0x1234},
        {pa::kLlInt24LSB, -0x123456, 0, 24, 1, -0x123456},
        {pa::kLlInt24MSB, 0x7FFFFF, 0, 24, 1, 0x7FFFFF},
        {pa::kLlInt24LSB, 0x123456, 0, 32, 0, 0},
        {pa::kLlInt32LSB, 0x12345678, 0, 16, 1, 0x1234},
        {pa::kLlInt32MSB, 0x12345678, 0, 32, 1, 0x12345678},
        {pa::kLlInt32LSB, 0x12345678, 0, 24, 0, 0},
        {pa::kLlFloat32LSB, 0, 1.0, 16, 1, 32767},
        {pa::kLlFloat32LSB, 0, -1.0, 16, 1, -32768},
        {pa::kLlFloat32LSB, 0, 1.0, 32, 1, 0x7FFFFFFF},
        {pa::kLlFloat32LSB, 0, -1.0, 32, 1, static_cast<int32_t>(0x80000000u)},
        {pa::kLlFloat32LSB, 0, 0.5, 32, 1, 0x40000000},
        {pa::kLlFloat32MSB, 0, 0.25, 16, 1, 8192},
        {pa::kLlFloat32LSB, 0, 3.0 / 65536.0, 16, 1, 2},  // 1.5 to the nearest even
        {pa::kLlFloat32LSB, 0, 0.5, 24, 0, 0},
        {pa::kLlFloat64LSB, 0, 0.5, 16, 1, 16384},
        {pa::kLlFloat64LSB, 0, -0.25, 32, 1, -0x20000000},
        {pa::kLlFloat64MSB, 0, 0.5, 16, 0, 0},
        {pa::kLlFloat64MSB, 0, 0.5, 32, 0, 0},
        {pa::kLlInt32LSB16, -5, 0, 16, 1, -5},
        {pa::kLlInt32LSB16, -5, 0, 32, 1, -5 * 65536},
        {pa::kLlInt32LSB18, 0x1FFFF, 0, 16, 1, 32767},
        {pa::kLlInt32LSB18, 0x1FFFF, 0, 32, 1, 0x7FFFC000},
        {pa::kLlInt32LSB20, 0x12345, 0, 16, 1, 0x1234},
        {pa::kLlInt32MSB20, 0x12345, 0, 32, 1, 0x12345000},
        {pa::kLlInt32LSB24, 0x123456, 0, 16, 1, 0x1234},
        {pa::kLlInt32LSB24, 0x123456, 0, 32, 1, 0x12345600},
        {pa::kLlInt32MSB24, -0x123456, 0, 32, 1, -0x12345600},
        {5, 0, 0, 16, 0, 0},
    };
    for (const InCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " bits " << c.bits << " raw " << c.raw);
        std::vector<uint8_t> ch = Bytes(c.type, c.raw, c.fl);
        const std::vector<uint8_t> original = ch;
        // The 0xEE filling marks bytes that were not written, which tells a refused conversion
        // from one that wrote a zero.
        std::vector<uint8_t> scratch(16), engine(8, 0xEE);
        uint8_t* p = ch.data();
        ASSERT_EQ(AsioInputToInt(c.type, &p, engine.data(), 1, c.bits, 0, scratch.data()), c.ok);
        if (!c.ok) {
            EXPECT_EQ(p, ch.data());
            EXPECT_EQ(engine[0], 0xEE);
            continue;
        }
        // On success the cursor stands right behind the converted sample.
        EXPECT_EQ(p, ch.data() + ch.size());
        EXPECT_EQ(Engine(engine, c.bits), c.expect);
        EXPECT_EQ(ch, original);  // swapped in the scratch, not in the driver's buffer
    }
}

// Each row converts the first channel plainly and then averages the second one into the same
// engine sample. At 16 bits 1 and 1 give 0 + 0 = 0, and at 32 bits 0x7FFFFFFF twice gives
// 0x3FFFFFFF + 0x3FFFFFFF = 0x7FFFFFFE. The 24-bit row expects its lowest bit to survive: 0x100001
// twice stays 0x100001.
TEST(AsioConverters, AverageRecordsHalfOfEachChannel) {
    // Mono from a pair: old / 2 + new / 2, each halved on its own.
    const struct {
        int32_t type, bits;
        int64_t first, second;
        int32_t expect;
    } cases[] = {
        {pa::kLlInt16LSB, 16, 1000, 3000, 2000},
        {pa::kLlInt16LSB, 16, 1, 1, 0},
        {pa::kLlInt16MSB, 16, -4, -8, -6},
        {pa::kLlInt24LSB, 24, 0x100001, 0x100001, 0x100001},
        {pa::kLlInt32LSB, 32, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFE},
        {pa::kLlInt32LSB24, 32, 0x100000, 0x300000, 0x20000000},
        {pa::kLlInt32LSB20, 16, 0x10000, 0x30000, 0x2000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        std::vector<uint8_t> a = Bytes(c.type, c.first, 0), b = Bytes(c.type, c.second, 0), engine(8, 0);
        uint8_t* pa_ = a.data();
        uint8_t* pb = b.data();
        ASSERT_EQ(AsioInputToInt(c.type, &pa_, engine.data(), 1, c.bits, 0, nullptr), 1);
        ASSERT_EQ(AsioInputAverageToInt(c.type, &pb, engine.data(), 1, c.bits, 0, nullptr), 1);
        EXPECT_EQ(Engine(engine, c.bits), c.expect);
    }
}

// A narrower engine sample is moved to the top of a wider integer type: 0x1234 becomes 0x123400 in
// 24 bits and 0x12340000 in 32. The kLlInt32LSB24 row from 32 bits is accepted and drops the low
// byte, 0x12345678 to 0x123456. Float rows divide by full scale: -16384 / 32768 = -0.5.
TEST(AsioConverters, IntToAsioWritesEachTypeAndRefusesNarrowTargets) {
    const struct {
        int32_t type, bits;
        int32_t value;
        int ok;
        int64_t raw;
        double fl;
    } cases[] = {
        {pa::kLlInt16LSB, 16, 0x1234, 1, 0x1234, 0},
        {pa::kLlInt16MSB, 16, -2, 1, -2, 0},
        {pa::kLlInt16LSB, 24, 0x123456, 0, 0, 0},
        {pa::kLlInt24LSB, 16, 0x1234, 1, 0x123400, 0},
        {pa::kLlInt24MSB, 24, -0x123456, 1, -0x123456, 0},
        {pa::kLlInt24LSB, 32, 1, 0, 0, 0},
        {pa::kLlInt32LSB, 16, 0x1234, 1, 0x12340000, 0},
        {pa::kLlInt32MSB, 24, 0x123456, 1, 0x12345600, 0},
        {pa::kLlInt32LSB, 32, 0x12345678, 1, 0x12345678, 0},
        {pa::kLlFloat32LSB, 16, -16384, 1, 0, -0.5},
        {pa::kLlFloat32MSB, 24, 0x200000, 1, 0, 0.25},
        {pa::kLlFloat64LSB, 32, 0x40000000, 1, 0, 0.5},
        {pa::kLlFloat64MSB, 16, 1, 0, 0, 0},
        {pa::kLlInt32LSB16, 16, -3, 1, -3, 0},
        {pa::kLlInt32LSB18, 16, 0x1234, 1, 0x1234 << 2, 0},
        {pa::kLlInt32MSB20, 16, 0x1234, 1, 0x1234 << 4, 0},
        {pa::kLlInt32LSB24, 24, 0x123456, 1, 0x123456, 0},
        {pa::kLlInt32LSB24, 32, 0x12345678, 1, 0x123456, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " bits " << c.bits);
        std::vector<uint8_t> engine(8, 0);
        if (c.bits == 16) {
            const int16_t v = static_cast<int16_t>(c.value);
            std::memcpy(engine.data(), &v, 2);
        } else if (c.bits == 24) {
            for (int i = 0; i < 3; ++i) engine[static_cast<size_t>(i)] = static_cast<uint8_t>(c.value >> (8 * i));
        } else {
            std::memcpy(engine.data(), &c.value, 4);
        }
        // At least one byte is kept so that ch[0] exists for the check on refused types, whatever
        // size the type reports.
        const int32_t n = std::max(1, pa::LlSampleBytes(c.type));
        std::vector<uint8_t> ch(static_cast<size_t>(n), 0xEE);
        uint8_t* p = ch.data();
        ASSERT_EQ(IntToAsio(c.type, &p, engine.data(), 1, c.bits, 0), c.ok);
        if (!c.ok) {
            EXPECT_EQ(ch[0], 0xEE);
            continue;
        }
        EXPECT_EQ(ch, Bytes(c.type, c.raw, c.fl));
    }
}

// Integer targets multiply by full scale and clip: 0.5 * 32768 = 16384, 1.0 would be 32768 and
// becomes 32767, and -1.5 becomes -32768. For the 18-bit type 0.5 * 131072 = 0x10000.
TEST(AsioConverters, FloatToAsioClipsRoundsAndSkipsDitherOnSilence) {
    // The dither mode and Flags2 are global, so they are set here instead of relying on what an
    // earlier test left.
    DitherMode = kDitherNone;
    GetEngineSettings().Flags2 = 0;
    const struct {
        int32_t type;
        float x;
        int64_t raw;
        double fl;
    } cases[] = {
        {pa::kLlInt16LSB, 0.5f, 16384, 0},
        {pa::kLlInt16MSB, 1.0f, 32767, 0},
        {pa::kLlInt16LSB, -1.5f, -32768, 0},
        {pa::kLlInt24LSB, 0.5f, 0x400000, 0},
        {pa::kLlInt24MSB, 1.0f, 0x7FFFFF, 0},
        {pa::kLlInt32LSB, 1.0f, 0x7FFFFFFF, 0},
        {pa::kLlInt32MSB, -1.0f, -0x80000000LL, 0},
        {pa::kLlInt32LSB24, 0.5f, 0x400000, 0},
        {pa::kLlInt32LSB16, -0.5f, -16384, 0},
        {pa::kLlInt32MSB18, 0.5f, 0x10000, 0},
        {pa::kLlFloat32LSB, 0.75f, 0, 0.75},
        {pa::kLlFloat64LSB, -0.125f, 0, -0.125},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " x " << c.x);
        std::vector<uint8_t> ch(8, 0xEE);
        uint8_t* p = ch.data();
        ASSERT_EQ(FloatToAsio(c.type, &p, &c.x, 1, 0, nullptr), 1);
        // The buffer has room for an eight-byte sample and is cut to the type's size before it is
        // compared.
        ch.resize(static_cast<size_t>(pa::LlSampleBytes(c.type)));
        EXPECT_EQ(ch, Bytes(c.type, c.raw, c.fl));
    }
    std::vector<uint8_t> ch(8, 0xEE);
    uint8_t* p = ch.data();
    const float one = 0.5f;
    EXPECT_EQ(FloatToAsio(pa::kLlFloat64MSB, &p, &one, 1, 0, nullptr), 0);
    EXPECT_EQ(AsioSampleBytes(pa::kLlFloat64MSB), 0);

    // Noise dither: a silent block stays exact, a sounding one gets noise of at most
    // a few output steps at 16 bits.
    BuildDitherNoiseTable(kDitherTriangular, 1);  // at most one step
    DitherMode = kDitherTriangular;
    GetEngineSettings().Flags2 = 0x200;  // 16-bit output word length
    // The silent block holds 1e-12 instead of zero, so near silence has to count as silence. The
    // outputs start at 7, which makes a sample that was not written fail the check for 0.
    std::vector<float> silent(64, 1e-12f), tone(64, 0.25f);
    std::vector<int16_t> out(64, 7);
    p = reinterpret_cast<uint8_t*>(out.data());
    ASSERT_EQ(FloatToAsio(pa::kLlInt16LSB, &p, silent.data(), 64, 0, nullptr), 1);
    for (int16_t v : out) EXPECT_EQ(v, 0);
    p = reinterpret_cast<uint8_t*>(out.data());
    ASSERT_EQ(FloatToAsio(pa::kLlInt16LSB, &p, tone.data(), 64, 0, nullptr), 1);
    bool varied = false;
    for (int16_t v : out) {
        // 0.25 * 32768 = 8192, and the noise may move it by two steps at most. At least one sample
        // has to differ, or no noise was added at all.
        EXPECT_LE(std::abs(v - 8192), 2);
        varied |= v != 8192;
    }
    EXPECT_TRUE(varied);
    DitherMode = kDitherNone;
    BuildDitherNoiseTable(kDitherNone, 0);
    GetEngineSettings().Flags2 = 0;
}

TEST(AsioConverters, FloatInputsScaleAndAddWithGain) {
    const struct {
        int32_t type;
        int64_t raw;
        double fl;
        float expect;
    } cases[] = {
        {pa::kLlInt16LSB, -16384, 0, -0.5f},
        {pa::kLlInt24MSB, 0x200000, 0, 0.25f},
        {pa::kLlInt32LSB, 0x40000000, 0, 0.5f},
        {pa::kLlFloat32MSB, 0, 0.75, 0.75f},
        {pa::kLlFloat64LSB, 0, -0.125, -0.125f},
        {pa::kLlInt32LSB18, 0x8000, 0, 0.25f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        std::vector<uint8_t> ch = Bytes(c.type, c.raw, c.fl), scratch(8);
        // The second element is a guard: a one-sample conversion must leave it at 9.
        float out[2] = {9.0f, 9.0f};
        uint8_t* p = ch.data();
        ASSERT_EQ(AsioInputToFloat(c.type, &p, out, 1, 1, scratch.data()), 1);
        EXPECT_FLOAT_EQ(out[0], c.expect);
        EXPECT_FLOAT_EQ(out[1], 9.0f);
        // The cursor goes back to the same sample, which is now added at half gain to its own
        // value: -0.5 + 0.5 * -0.5 = -0.75, or 1.5 times the expected value.
        p = ch.data();
        ASSERT_EQ(AsioInputAddToFloat(c.type, &p, out, 1, 0, 0.5f, scratch.data()), 1);
        EXPECT_FLOAT_EQ(out[0], c.expect * 1.5f);
    }
    // One side of an interleaved stereo float buffer.
    float stereo[6] = {0.1f, 0.9f, 0.2f, 0.9f, 0.3f, 0.9f};
    float target[3] = {1, 1, 1};
    uint8_t* p = reinterpret_cast<uint8_t*>(stereo);
    // Three frames at gain 2 take every other float: 1 + 2 * 0.1 = 1.2 and 1 + 2 * 0.3 = 1.6. The
    // cursor ends behind all six floats because it steps over the other side too.
    ASSERT_EQ(AsioInputAddToFloat(kAsioInterleavedFloat, &p, target, 3, 0, 2.0f, nullptr), 1);
    EXPECT_FLOAT_EQ(target[0], 1.2f);
    EXPECT_FLOAT_EQ(target[2], 1.6f);
    EXPECT_EQ(p, reinterpret_cast<uint8_t*>(stereo + 6));
}

// Sample format converters and dither: exact integer cases, dither statistics
// and reproducible sequences.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "audio/devices/Converters.h"
#include "audio/kernels/Dither.h"
#include "audio/kernels/PowrDither.h"
#include "platform/dsp/Rand.h"

namespace {
// Converts float samples to 8, 16, 24 and 32-bit integers and checks the results against exact
// values, noise statistics and formulas written out in double precision. The tests share three
// pieces of global state: DitherMode, the noise table and the CSrand generator. A dithered test
// builds the table, sets the mode through DitherModeScope and seeds the generator before a
// conversion whose sequence it wants to repeat, because the table starts come from that generator.
// The scope's destructor puts the mode back to kDitherNone, not to the mode that held before, so
// scopes must not be nested.
struct DitherModeScope {
    explicit DitherModeScope(int m) { DitherMode = m; }
    ~DitherModeScope() { DitherMode = kDitherNone; }
};
}  // namespace

TEST(Converters, PlainConversionTable) {
    DitherModeScope none(kDitherNone);
    struct Case {
        float x;
        int16_t s16;
        uint8_t u8;
        int32_t s24;
        int32_t s32;
    };
    // Scales are 2^15, 2^7 around a centre of 128, 2^23 and 2^31. For 0.5 that gives 16384, 64 +
    // 128 = 192, 4194304 and 1073741824. The value 2.0 must clip to the same results as 1.0, and
    // 3/65536 is 1.5 steps at 16 bits, which rounds to the even 2.
    const Case cases[] = {
        {1.0f, 32767, 255, 8388607, 2147483646},
        {-1.0f, -32768, 0, -8388608, -2147483648},
        {0.5f, 16384, 192, 4194304, 1073741824},
        {0.0f, 0, 128, 0, 0},
        {2.0f, 32767, 255, 8388607, 2147483646},
        {-0.25f, -8192, 96, -2097152, -536870912},
        {1.0f / 65536.0f, 0, 128, 128, 32768},   // half an LSB rounds to even
        {3.0f / 65536.0f, 2, 128, 384, 98304},
    };
    for (const Case& c : cases) {
        int16_t s16;
        uint8_t u8;
        uint8_t p24[3];
        int32_t s32;
        FloatToShortDither(&s16, &c.x, 1, nullptr, nullptr);
        FloatToByteDither(&u8, &c.x, 1, nullptr, nullptr);
        ConvertFloatBlockForOutput(p24, &c.x, 0, 0, 1, nullptr, nullptr, 0);
        FloatToInt32Dither(&s32, &c.x, 0, 0, 1, nullptr, nullptr, 0);
        EXPECT_EQ(s16, c.s16) << c.x;
        EXPECT_EQ(u8, c.u8) << c.x;
        EXPECT_EQ(ReadInt24(p24), c.s24) << c.x;
        EXPECT_EQ(s32, c.s32) << c.x;
        // The lowest bit of a 32-bit result stays clear, which is why full scale is 2147483646 and
        // not 2147483647.
        EXPECT_EQ(s32 & 1, 0);
    }
}

TEST(Converters, DitherLinearisesAndHasTheNoiseOfItsShape) {
    const int n = 200000;
    // Without dither every one of these values would round to 0. With it, the mean of the outputs
    // has to follow the input below one step.
    std::vector<float> x(n, 0.3f / 32768.0f);  // 0.3 LSB
    std::vector<int16_t> y(n);
    struct Shape {
        int mode, bits;
        double variance;
    };
    // Rectangular +-0.5 LSB: outputs 0/1 with p = 0.3 (0.21). Triangular +-1 LSB: 1/6 + 1/12.
    for (const Shape& s : {Shape{kDitherRectangular, 0, 0.21}, Shape{kDitherTriangular, 1, 0.25}}) {
        // Seeding comes before the table is built and the block converted, so the statistics are
        // the same in every run and the tolerances cannot fail by chance.
        plat::dsp::CSrand(99);
        BuildDitherNoiseTable(s.mode, s.bits);
        double sum = 0;
        for (int i = 0; i < kDitherTableSize; ++i) sum += DitherNoiseTable()[i];
        // Noise with an offset would shift every converted sample, so its mean has to vanish
        // before the output mean can be judged.
        EXPECT_NEAR(sum / kDitherTableSize, 0.0, 1e-3);
        DitherModeScope scope(s.mode);
        FloatToShortDither(y.data(), x.data(), n, nullptr, nullptr);
        double mean = 0, var = 0;
        for (int16_t v : y) mean += v;
        mean /= n;
        // The spread is taken around the true 0.3 and not around the measured mean, so a bias
        // would raise it too.
        for (int16_t v : y) var += (v - 0.3) * (v - 0.3);
        var /= n;
        EXPECT_NEAR(mean, 0.3, 0.01) << s.mode;
        EXPECT_NEAR(var, s.variance, 0.015) << s.mode;
    }
}

TEST(Converters, TableNoiseRms) {
    plat::dsp::CSrand(5);
    BuildDitherNoiseTable(kDitherRectangular, 0);
    double ss = 0;
    for (int i = 0; i < kDitherTableSize; ++i) ss += DitherNoiseTable()[i] * DitherNoiseTable()[i];
    // The table counts in 1/256 of a 16-bit step. Uniform noise over +-128 has an RMS of 128 /
    // sqrt(3), about 73.9.
    EXPECT_NEAR(std::sqrt(ss / kDitherTableSize), 128.0 / std::sqrt(3.0), 1.0);
    BuildDitherNoiseTable(kDitherTriangular, 0);
    ss = 0;
    for (int i = 0; i < kDitherTableSize; ++i) ss += DitherNoiseTable()[i] * DitherNoiseTable()[i];
    // A triangular shape over the same +-128 is the sum of two uniform values over +-64. Its
    // variance is 2 x 64^2 / 3, so the RMS is 128 / sqrt(6), about 52.3.
    EXPECT_NEAR(std::sqrt(ss / kDitherTableSize), 128.0 / std::sqrt(6.0), 1.0);
}

TEST(Converters, EqualSeedsGiveEqualSequencesAndChunksRestartTheTable) {
    BuildDitherNoiseTable(kDitherTriangular, 1);
    DitherModeScope scope(kDitherTriangular);
    const int n = 90000;  // three chunks of at most 40000
    std::vector<float> x(n, 0.0f);
    std::vector<int16_t> a(n), b(n);
    plat::dsp::CSrand(1234);
    FloatToShortDither(a.data(), x.data(), n, nullptr, nullptr);
    plat::dsp::CSrand(1234);
    FloatToShortDither(b.data(), x.data(), n, nullptr, nullptr);
    EXPECT_EQ(a, b);
    // The starts are rand() x 40000 / 32767 for each chunk.
    plat::dsp::CRandom r(1234);
    const float* t = DitherNoiseTable();
    for (int chunk = 0; chunk < 3; ++chunk) {
        // Integer arithmetic: a draw of 16384 gives 655360000 / 32767 = 20000. The largest
        // product, 32767 x 40000, still fits an int.
        const int start = r.Next() * 40000 / 32767;
        const int first = chunk * 40000;
        // The input is zero, so the first output of a chunk is the table entry alone, brought to
        // 16-bit steps by the division by 256.
        EXPECT_EQ(a[first], static_cast<int16_t>(std::nearbyint(t[start] / 256.0))) << chunk;
    }
}

// The dithered 16- and 24-bit conversions, value by value against their formulas
// in double precision (value x 2^23 and the table's noise, rounded to nearest and
// clipped), each chunk from its own random table start: lengths that end on and off
// a step of four or eight values and cross chunks, with values past full scale,
// infinities and a NaN among them.
TEST(Converters, DitheredConversionsFollowTheirFormulasValueByValue) {
    plat::dsp::CSrand(7);
    BuildDitherNoiseTable(kDitherTriangular, 1);
    DitherModeScope scope(kDitherTriangular);
    const float* table = DitherNoiseTable();
    // A NaN has to be caught before the cast, since clamp would pass it on and converting it to an
    // integer is undefined. Infinities survive nearbyint and are clipped to the limits.
    auto round = [](double v, double lo, double hi) {
        const double r = std::nearbyint(v);
        return std::isnan(r) ? int32_t{0} : static_cast<int32_t>(std::clamp(r, lo, hi));
    };
    for (const int n : {1, 3, 4, 5, 8, 9, 17, 40001, 90003}) {
        std::vector<float> x(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) x[static_cast<size_t>(i)] = static_cast<float>(1.3 * std::sin(0.37 * i + n));
        const float odd[] = {1.0f, -1.0f, 2.5f, -7.0f, INFINITY, -INFINITY, NAN, 3.0f / 65536.0f, 1e-30f};
        // 7919 is a prime that divides none of the lengths, so the special values land on
        // different places and none overwrites another.
        for (size_t k = 0; k < std::size(odd) && k < x.size(); ++k) x[(k * 7919) % x.size()] = odd[k];
        std::vector<int16_t> y16(static_cast<size_t>(n));
        // Two bytes more than the packed samples need; they hold a pattern that shows a write past
        // the end.
        std::vector<uint8_t> y24(3 * static_cast<size_t>(n) + 2);
        const uint8_t guard[2] = {0xA5, 0x5A};
        std::memcpy(y24.data() + 3 * n, guard, 2);
        plat::dsp::CSrand(4321);
        FloatToShortDither(y16.data(), x.data(), n, nullptr, nullptr);
        plat::dsp::CSrand(4321);
        ConvertFloatBlockForOutput(y24.data(), x.data(), 0, 0, n, nullptr, nullptr, 0);
        // Each conversion started from a fresh seed, so each expected sequence needs its own
        // generator with that seed.
        plat::os::CRandom r16(4321), r24(4321);
        int start16 = 0, start24 = 0;
        for (int i = 0; i < n; ++i) {
            if (i % 40000 == 0) {
                // Subtracting i lets start + i count from the chunk's beginning. With a drawn
                // start of 100 at i = 40000, start16 is -39900 and the first index is 100 again.
                start16 = r16.Next() * 40000 / 32767 - i;
                start24 = r24.Next() * 20000 / 32767 - i;
            }
            const double v = x[static_cast<size_t>(i)];
            // Both formulas work on the 2^23 scale. For 16 bits the sum is divided by 256, for 24
            // bits only the noise is, so the noise has the same size in steps of either target
            // format.
            const int32_t want16 = round((table[start16 + i] + v * 8388608.0) / 256.0, -32768, 32767);
            const int32_t want24 = round(v * 8388608.0 + table[start24 + i] / 256.0, -8388608, 8388607);
            ASSERT_EQ(y16[static_cast<size_t>(i)], static_cast<int16_t>(want16)) << n << " at " << i << " of " << v;
            ASSERT_EQ(ReadInt24(y24.data() + 3 * i), want24) << n << " at " << i << " of " << v;
        }
        EXPECT_EQ(std::memcmp(y24.data() + 3 * n, guard, 2), 0) << "written past the block of " << n;
    }
}

TEST(Converters, PowrObjectsSplitEvenAndOddSamples) {
    struct Fake : CPOWrDither {
        int count = 0, step = 0;
        void ConvertTo8(const float*, uint8_t*, int32_t, int32_t) override {}
        // Writes a recognisable 7 at the given step, so a sample that neither object was given
        // would still show 0.
        void ConvertTo16(const float*, int16_t* t, int32_t c, int32_t s) override {
            count = c, step = s;
            for (int i = 0; i < c; ++i) t[i * s] = 7;
        }
        void ConvertTo24(const float*, uint8_t*, int32_t, int32_t) override {}
        void ConvertTo32(const float*, int32_t*, int32_t, int32_t) override {}
    } left, right;
    DitherModeScope scope(kDitherPowr2);
    float x[8] = {};
    int16_t y[8] = {};
    // With two objects the interleaved block is shared out: eight values become four for each, two
    // apart. Without a right object the left one takes all eight, one apart.
    FloatToShortDither(y, x, 8, &left, &right);
    EXPECT_EQ(left.count, 4);
    EXPECT_EQ(left.step, 2);
    EXPECT_EQ(right.count, 4);
    for (int16_t v : y) EXPECT_EQ(v, 7);
    FloatToShortDither(y, x, 8, &left, nullptr);
    EXPECT_EQ(left.count, 8);
    EXPECT_EQ(left.step, 1);
}

TEST(Converters, Helpers) {
    const int16_t s[4] = {256, -256, 32767, -32768};
    uint8_t b[4];
    ShortToByte(b, s, 4);
    EXPECT_EQ(b[0], 129);
    EXPECT_EQ(b[1], 127);
    int32_t w[4];
    ShortToInt32(w, s, 4);
    EXPECT_EQ(w[3], -32768 * 65536);
    uint8_t p[12];
    ShortToInt24(p, s, 4);
    EXPECT_EQ(ReadInt24(p + 3), -256 * 256);
    int16_t wide[4] = {0x80, 0x7F, 0, 0};  // unsigned 8-bit in place
    const uint8_t u8[2] = {0x80, 0xFF};
    // Unsigned bytes are centred on 0x80: 0x80 becomes 0 and 0xFF becomes (255 - 128) x 256 =
    // 32512.
    Expand8To16(wide, u8, 2, 8, 1);
    EXPECT_EQ(wide[0], 0);
    EXPECT_EQ(wide[1], 127 * 256);
    float f[4];
    ShortToFloat(f, s, 4);
    EXPECT_FLOAT_EQ(f[3], -1.0f);
    const float st[4] = {0.5f, -0.5f, 1.0f, 0.0f};
    float m[4];
    // Mode 3 writes one mean per frame, (0.5 - 0.5) / 2 = 0 and (1 + 0) / 2 = 0.5. Mode 4 below
    // writes the mean to both channels, so the second frame fills m[2] and m[3].
    DownmixFloatStereo(m, st, 2, 3);
    EXPECT_FLOAT_EQ(m[0], 0.0f);
    EXPECT_FLOAT_EQ(m[1], 0.5f);
    DownmixFloatStereo(m, st, 2, 4);
    EXPECT_FLOAT_EQ(m[2], 0.5f);
    EXPECT_FLOAT_EQ(m[3], 0.5f);
}

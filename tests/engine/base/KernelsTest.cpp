// The shared kernels against plain references: memory move and fill for every
// overlap and length, the equaliser kernel, tiny-float flush, pixel converters,
// 24-bit conversion and byte swaps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>
#include <random>
#include <vector>

#include "TestSupport.h"
#include "engine/base/Kernels.h"

namespace {

// Switches the SSE paths for one test and restores the processor record afterwards.
class KernelsTest : public ::testing::Test {
protected:
    // Copied by value: UseSse writes into the one shared record, so a reference would have nothing
    // left to restore. Googletest runs TearDown even when an ASSERT leaves the test body early, so
    // a failed test still gives the flags back.
    void SetUp() override { saved_ = GetCpuFeatures(); }
    void TearDown() override { GetCpuFeatures() = saved_; }
    // Moves all four flags together, so a kernel sees either every one of them on or every one
    // off, whichever it looks at. Tests call it with false and then true; where they keep results,
    // index 0 is the plain path and index 1 the vector path.
    static void UseSse(bool on) {
        CpuFeatures& f = GetCpuFeatures();
        f.sseUsable = on;
        f.sseStreamingUsable = on;
        f.sse2Present = on;
        f.mmxUsable = on;
    }

private:
    CpuFeatures saved_{};
};

// A fixed seed gives the same bytes on every run, so a failing length or shift can be repeated.
// Each byte is the low 8 bits of one generator output.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// ---------------------------------------------------------------------------
// FastMemMove / FastMemZero

TEST_F(KernelsTest, FastMemMoveMatchesMemmoveForEveryOverlapAndLength) {
    // The lengths sit just below, at and just above 4, 32, 4096 and 262144, so a kernel that
    // changes its method or leaves a remainder near such a size is checked on both sides.
    const size_t lengths[] = {0, 1, 3, 4, 5, 31, 32, 33, 1000, 4095, 4096, 4097, 262143, 262144, 262145};
    // A shift smaller than the length makes the blocks overlap; a larger one, such as 4095 with
    // length 1000, leaves them apart.
    const size_t shifts[] = {1, 2, 3, 4, 15, 16, 17, 4095};
    const size_t misalign[] = {0, 7};
    const size_t guard = 64;
    for (bool sse : {false, true}) {
        UseSse(sse);
        for (size_t len : lengths) {
            for (size_t shift : shifts) {
                // Room for the largest case plus untouched bytes at both ends. With length 5,
                // shift 3 and offset 7 the size is 152 and the last byte used is at 64 + 7 + 3 + 5
                // - 1 = 78, which leaves 73 bytes behind it to show a write past the end.
                const size_t size = guard + len + shift + 16 + guard;
                const std::vector<uint8_t> base = RandomBytes(size, static_cast<uint32_t>(len * 31 + shift));
                for (size_t off : misalign) {
                    for (bool up : {true, false}) {
                        std::vector<uint8_t> want = base, got = base;
                        // Both directions use the same span: moving up reads at the low end and
                        // writes shift bytes higher, moving down swaps the two. An overlapping
                        // move copied in the wrong direction would overwrite source bytes before
                        // reading them.
                        const size_t src = guard + off + (up ? 0 : shift);
                        const size_t dst = guard + off + (up ? shift : 0);
                        // memmove is defined for overlapping blocks, so it serves as the
                        // reference. It works on its own copy, and the whole buffers are compared
                        // afterwards, guards included.
                        std::memmove(want.data() + dst, want.data() + src, len);
                        FastMemMove(got.data() + dst, got.data() + src, len);
                        ASSERT_TRUE(want == got) << "sse " << sse << " length " << len << " shift " << shift
                                                 << " offset " << off << (up ? " target above" : " target below");
                    }
                }
            }
        }
    }
}

// Moves of several MB: overlaps of the streaming size, apart and shifted by a few
// bytes. A move up by 2 bytes would need one nested step per 2 bytes if the
// overlap rule recursed.
TEST_F(KernelsTest, FastMemMoveLargeOverlapsAndDisjointBlocks) {
    // The first four cases overlap because the shift is below the length. In the last two, 600000
    // bytes shifted by 700000, a gap of 100000 bytes separates source and target.
    struct Case {
        size_t length, shift;
        bool up;
    } cases[] = {
        {3u << 20, 2, true},  {3u << 20, 2, false},       {(1u << 20) + 5, 300001, true},
        {(1u << 20) + 5, 300001, false}, {600000, 700000, true}, {600000, 700000, false},
    };
    for (bool sse : {false, true}) {
        UseSse(sse);
        for (const Case& c : cases) {
            // The blocks start 3 bytes into the buffer, so 61 of the 64 spare bytes lie behind the
            // last byte touched and reveal an overrun.
            const size_t size = c.length + c.shift + 64;
            const std::vector<uint8_t> base = RandomBytes(size, static_cast<uint32_t>(c.length ^ c.shift));
            std::vector<uint8_t> want = base, got = base;
            const size_t src = 3 + (c.up ? 0 : c.shift), dst = 3 + (c.up ? c.shift : 0);
            std::memmove(want.data() + dst, want.data() + src, c.length);
            FastMemMove(got.data() + dst, got.data() + src, c.length);
            ASSERT_TRUE(want == got) << "sse " << sse << " length " << c.length << " shift " << c.shift
                                     << (c.up ? " target above" : " target below");
        }
    }
}

TEST_F(KernelsTest, FastMemZeroClearsExactlyTheRange) {
    const size_t lengths[] = {0, 1, 3, 4, 5, 33, 4097, 262143, 262144, 262145, (1u << 20) + 4096 + 40 + 3};
    for (bool sse : {false, true}) {
        UseSse(sse);
        for (size_t len : lengths) {
            for (size_t off : {0, 1, 7, 15}) {
                // An address ending in 0x7 with off 7: the buffer start is 16-byte aligned.
                std::vector<uint8_t> buf(len + 96 + 32, 0xA5);
                // Rounds the buffer address up to a multiple of 16, then steps 16 + off further.
                // That is at most 15 + 16 + 15 = 46 bytes in, so of the 128 extra bytes at least
                // 16 stay in front of the range and 82 behind it.
                uint8_t* start = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(buf.data()) + 15) & ~uintptr_t{15}) + 16 + off;
                FastMemZero(start, len);
                const size_t first = static_cast<size_t>(start - buf.data());
                // Looks at bytes inside and outside the range, so both a missed byte and a stray
                // zero are found. The loop stops at the first wrong byte, which keeps a bad clear
                // of 1 MB from printing a line per byte.
                for (size_t i = 0; i < buf.size(); ++i) {
                    const uint8_t want = (i >= first && i < first + len) ? 0 : 0xA5;
                    if (buf[i] != want) {
                        ADD_FAILURE() << "sse " << sse << " length " << len << " offset " << off << " byte " << i;
                        break;
                    }
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// FlushTinyFloats

TEST(Kernels, FlushTinyFloatsBoundaryIsTwoToTheMinus47) {
    // About 7.1e-15, which is why 1e-15 is flushed and 1e-13 stays. The limit itself is kept; the
    // next float towards zero is the largest one flushed.
    const float limit = std::ldexp(1.0f, -47);
    const float denormal = std::numeric_limits<float>::denorm_min();
    struct Case {
        float in;
        bool flushed;
    } cases[] = {
        {1e-15f, true},   {-1e-15f, true},  {1e-13f, false}, {-1e-13f, false},
        {limit, false},   {std::nextafter(limit, 0.0f), true}, {-limit, false},
        {denormal, true}, {-0.0f, true},    {0.0f, true},    {1.0f, false},
        {-3.5e30f, false}, {std::numeric_limits<float>::infinity(), false},
    };
    std::vector<float> v;
    for (const Case& c : cases) v.push_back(c.in);
    // NaN goes in after the table because it never equals itself and would fail the comparison in
    // the loop; it is checked on its own as the last value.
    v.push_back(std::numeric_limits<float>::quiet_NaN());
    FlushTinyFloats(v.data(), static_cast<int32_t>(v.size()));
    for (size_t i = 0; i < std::size(cases); ++i) {
        if (cases[i].flushed) {
            EXPECT_EQ(v[i], 0.0f) << cases[i].in;
            // -0.0f compares equal to 0.0f, so the check above cannot tell them apart; the sign
            // bit has to be read separately.
            EXPECT_FALSE(std::signbit(v[i])) << "flushed to +0.0: " << cases[i].in;
        } else {
            EXPECT_EQ(v[i], cases[i].in);
        }
    }
    EXPECT_TRUE(std::isnan(v.back()));
}

// ---------------------------------------------------------------------------
// Two-section equaliser kernel

EqSectionState MakeSection(float g, float k1, float k2, float cp, float cm, float stateScale) {
    EqSectionState s{};
    s.g = g;
    s.k1 = k1;
    s.k2 = k2;
    s.c_plus = cp;
    s.c_minus = cm;
    for (int ch = 0; ch < 2; ++ch) {
        // The two channels start from different histories, 0.3 and 1.3 times the scale for x1, 0.1
        // and -0.9 times for y1, so a kernel that mixes up the channels gives wrong output.
        s.ch[ch].x1 = stateScale * (0.3f + ch);
        s.ch[ch].x2 = -stateScale * 0.2f;
        s.ch[ch].y1 = stateScale * (0.1f - ch);
        s.ch[ch].y2 = 1e-20f;  // below the flush limit: starts as 0
    }
    return s;
}

// One section in double precision, the way the equaliser defines it.
struct RefSection {
    double g, k1, k2, cp, cm;
    // One row per channel in the order x1, x2, y1, y2. The tests index it directly, for example
    // st[ch][2] for y1.
    double st[2][4];
    explicit RefSection(const EqSectionState& e) : g(e.g), k1(e.k1), k2(e.k2), cp(e.c_plus), cm(e.c_minus) {
        for (int ch = 0; ch < 2; ++ch) {
            // The start state is flushed while still in float, on a copy. Without this y2 would
            // enter the reference as 1e-20 instead of 0.
            float words[4] = {e.ch[ch].x1, e.ch[ch].x2, e.ch[ch].y1, e.ch[ch].y2};
            FlushTinyFloats(words, 4);
            for (int k = 0; k < 4; ++k) st[ch][k] = words[k];
        }
    }
    // Runs one value through the section and moves that channel's history on, so values must be
    // fed once each and in order. With empty history, g 0.8, k1 0.5, cp 0.7, cm 0.45 and input 1:
    // x = 0.8, y = 0.4, and the result is 1.2 * 0.7 + 0.4 * 0.45 = 1.02.
    double Step(int ch, double in) {
        double* s = st[ch];
        const double x = g * in;
        const double y = k1 * x + k2 * s[0] + s[1] - k2 * s[2] - k1 * s[3];
        // The older slot is filled before the newer one is overwritten, and both only after y has
        // been computed from the old values. In another order x1 or y1 would be lost.
        s[1] = s[0];
        s[0] = x;
        s[3] = s[2];
        s[2] = y;
        return (x + y) * cp + (x - y) * cm;
    }
};

TEST_F(KernelsTest, DualSectionFilterEqualsTwoSectionsOneAfterTheOther) {
    // These stay constant; each run below filters with copies, so both paths and the reference
    // start from the same history.
    const EqSectionState first0 = MakeSection(0.8f, 0.5f, -0.6f, 0.7f, 0.45f, 0.25f);
    const EqSectionState second0 = MakeSection(1.1f, 0.3f, 0.2f, 0.5f, -0.35f, -0.5f);
    for (int32_t frames : {1, 2, 3, 4, 17, 1000}) {
        // Seeding with the frame count gives each length its own input, the same on every run.
        std::mt19937 rng(static_cast<uint32_t>(frames));
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        std::vector<float> input(static_cast<size_t>(frames) * 2);
        for (float& v : input) v = dist(rng);

        RefSection ra(first0), rb(second0);
        std::vector<double> want(input.size());
        // Samples are interleaved, so value 2 * i + ch belongs to channel ch of frame i. The first
        // section's result feeds the second within the same frame. The reference runs once, and
        // its final state is compared with both paths.
        for (int32_t i = 0; i < frames; ++i)
            for (int ch = 0; ch < 2; ++ch) want[2 * i + ch] = rb.Step(ch, ra.Step(ch, input[2 * i + ch]));

        std::vector<float> results[2];
        EqSectionState states[2][2];
        for (bool sse : {false, true}) {
            UseSse(sse);
            EqSectionState a = first0, b = second0;
            std::vector<float> buf = input;
            DualSectionFilterFloat(&a, &b, buf.data(), frames, 2, 2);
            // The tolerance grows with the value: 1e-5 around zero, 4e-5 for an expected 3.0,
            // since the kernel works in float and the reference in double.
            for (size_t i = 0; i < buf.size(); ++i)
                ASSERT_NEAR(buf[i], want[i], 1e-5 * (1.0 + std::fabs(want[i]))) << "sse " << sse << " frames " << frames << " value " << i;
            // The sections must come back holding the last samples, because a following block
            // would continue from them. A kernel that kept the history in registers and never
            // stored it would pass the output check but fail here.
            for (int ch = 0; ch < 2; ++ch) {
                EXPECT_NEAR(a.ch[ch].y1, ra.st[ch][2], 1e-5);
                EXPECT_NEAR(b.ch[ch].x2, rb.st[ch][1], 1e-5);
                EXPECT_NEAR(b.ch[ch].y2, rb.st[ch][3], 1e-5);
            }
            results[sse] = buf;
            states[sse][0] = a;
            states[sse][1] = b;
        }
        // The vector path performs the plain path's float operations: the same bits.
        EXPECT_EQ(0, std::memcmp(results[0].data(), results[1].data(), results[0].size() * sizeof(float))) << frames;
        // Covers both sections of a run at once. A byte comparison is stricter than ==: it also
        // tells +0.0 from -0.0.
        EXPECT_EQ(0, std::memcmp(states[0], states[1], sizeof states[0])) << frames;
    }
}

TEST_F(KernelsTest, DualSectionFilter16LimitsAndRoundsLikeThePlainPath) {
    // Gain 4 on the first section drives loud input past the 16-bit range.
    const EqSectionState first0 = MakeSection(4.0f, 0.5f, -0.6f, 0.7f, 0.45f, 300.0f);
    const EqSectionState second0 = MakeSection(1.0f, 0.3f, 0.2f, 0.5f, -0.35f, -100.0f);
    const int32_t frames = 500;
    std::mt19937 rng(7);
    std::vector<int16_t> input(frames * 2);
    // The cast to a signed type comes before the subtraction, which would otherwise wrap around in
    // unsigned arithmetic. The results span the full range: 0 becomes -32768 and 65535 becomes
    // 32767.
    for (auto& v : input) v = static_cast<int16_t>(static_cast<int32_t>(rng() % 65536) - 32768);
    // These are the first 10 stereo frames, rising from -60 to 73.
    for (int i = 0; i < 20; ++i) input[i] = static_cast<int16_t>(i * 7 - 60);  // quiet start: rounding, not limiting

    RefSection ra(first0), rb(second0);
    std::vector<int16_t> out[2];
    for (bool sse : {false, true}) {
        UseSse(sse);
        EqSectionState a = first0, b = second0;
        out[sse] = input;
        DualSectionFilter16(&a, &b, out[sse].data(), frames, 2, 2);
    }
    EXPECT_TRUE(out[0] == out[1]);
    int limited = 0;
    for (int32_t i = 0; i < frames * 2; ++i) {
        // The low bit of the index picks the channel. The reference sections keep their history
        // across the loop, so this line has to run exactly once per value.
        const double v = rb.Step(i & 1, ra.Step(i & 1, input[i]));
        // Limit first, then round to the nearest whole number: 40000.3 becomes 32767, and 12.7
        // becomes 13.
        const double want = std::nearbyint(std::clamp(v, -32768.0, 32767.0));
        if (v > 32767.0 || v < -32768.0) ++limited;
        // Loud values may differ by one step plus the float error, about 1.3 at 30000. The 20
        // quiet values must match exactly, which a kernel that truncates instead of rounding would
        // fail.
        ASSERT_NEAR(out[1][i], want, 1.0 + 1e-5 * std::fabs(v)) << i;
        if (i < 20) {
            EXPECT_EQ(out[1][i], want) << i;
        }
    }
    // Proves that the input really went past the 16-bit range; otherwise the limiting would be
    // untested without anyone noticing.
    EXPECT_GT(limited, 0);
}

TEST_F(KernelsTest, DualSectionFilterOneChannelAndBadArguments) {
    qortest::CrashLogCapture log;
    UseSse(true);
    EqSectionState a = MakeSection(0.8f, 0.5f, -0.6f, 0.7f, 0.45f, 0.0f);
    EqSectionState b = MakeSection(1.1f, 0.3f, 0.2f, 0.5f, -0.35f, 0.0f);
    std::vector<float> buf = {1.0f, 9.0f, 0.5f, 9.0f, -0.25f, 9.0f, 0.0f, 9.0f};
    // The references copy the coefficients and start state here, before the kernel call below
    // changes a and b.
    RefSection ra(a), rb(b);
    // One channel out of two interleaved values per frame: the kernel handles buf[0], buf[2],
    // buf[4] and buf[6] and must step over the 9.0f markers between them.
    DualSectionFilterFloat(&a, &b, buf.data(), 4, 1, 2);
    const float in[4] = {1.0f, 0.5f, -0.25f, 0.0f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(buf[2 * i], rb.Step(0, ra.Step(0, in[i])), 1e-6) << i;
        EXPECT_EQ(buf[2 * i + 1], 9.0f) << "second channel untouched";
    }
    EXPECT_EQ(a.ch[1].x1, 0.0f);

    const std::vector<float> before = buf;
    // Three calls that must be refused before any sample is written: three channels, frames one
    // value apart for two channels, and a null section.
    DualSectionFilterFloat(&a, &b, buf.data(), 4, 3, 3);
    DualSectionFilterFloat(&a, &b, buf.data(), 4, 2, 1);
    DualSectionFilterFloat(nullptr, &b, buf.data(), 4, 2, 2);
    EXPECT_TRUE(buf == before);
    EXPECT_NE(log.Text().find("DualSectionFilter: bad"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Pixel converters

TEST_F(KernelsTest, Rgb24ToRgb32FlipsRowsAndTakesTheNextByteOnTop) {
    for (bool sse : {false, true}) {
        UseSse(sse);
        for (int32_t width : {1, 2, 5, 15, 16, 17, 31, 32, 33, 40}) {
            for (int32_t pad : {0, 1, 3}) {
                const int32_t height = 3;
                // The target rows have 8 bytes more than the pixels need. They keep their 0xEE
                // filling in the expected image, so a vector store running past the row end is
                // caught.
                const int32_t srcRow = 3 * width + pad, dstRow = 4 * width + 8;
                // Exactly the image: reading past it is caught by the address checker.
                const std::vector<uint8_t> src = RandomBytes(static_cast<size_t>(srcRow) * height, width * 10 + pad);
                std::vector<uint8_t> got(static_cast<size_t>(dstRow) * height, 0xEE);
                std::vector<uint8_t> want = got;
                for (int32_t r = 0; r < height; ++r) {
                    // Target row 0 comes from the last source row: with height 3, r = 0 reads row
                    // 2 and r = 2 reads row 0.
                    const size_t s = static_cast<size_t>(height - 1 - r) * srcRow;
                    for (int32_t x = 0; x < width; ++x) {
                        const size_t p = s + 3 * x, t = static_cast<size_t>(r) * dstRow + 4 * x;
                        for (int k = 0; k < 3; ++k) want[t + k] = src[p + k];
                        // The fourth byte is whatever follows the pixel in memory: the next
                        // pixel's first byte, a padding byte, or the next row's start when there
                        // is no padding. Only where the image ends right after the pixel is it 0,
                        // so the kernel must not read there.
                        want[t + 3] = p + 3 < src.size() ? src[p + 3] : 0;
                    }
                }
                ConvertRgb24ToRgb32(got.data(), src.data(), dstRow, srcRow, width, height, 1);
                ASSERT_TRUE(got == want) << "sse " << sse << " width " << width << " pad " << pad;
            }
        }
    }
}

TEST(Kernels, Rgb24ToYuy2KnownColoursAndRowOrder) {
    // Bottom row in memory: black pair, blue pair, black pixel; top row: white pair, black pair, red pixel.
    const int32_t width = 5, height = 2, srcRow = 16, dstRow = 12;
    std::vector<uint8_t> src(srcRow * height, 0);
    for (int i = 6; i < 12; i += 3) src[i] = 255;                   // blue (B G R order)
    for (int i = 0; i < 6; ++i) src[srcRow + i] = 255;              // white
    // Byte 16 + 12 + 2 = 30 is the third byte of pixel 4 in the second row in memory.
    src[srcRow + 12 + 2] = 255;                                     // red, unpaired
    std::vector<uint8_t> dst(dstRow * height, 0xEE);
    ConvertRgb24ToYuy2(dst.data(), src.data(), dstRow, srcRow, width, height, 0);
    // Each pair of pixels becomes four bytes: luma, U, luma, V. With width 5 only two pairs are
    // written, 8 of the 12 bytes per row; the fifth pixel is dropped, so the red one leaves no
    // trace and the last four bytes keep 0xEE.
    const std::vector<uint8_t> want = {
        235, 128, 235, 128, 16, 128, 16, 128, 0xEE, 0xEE, 0xEE, 0xEE,  // first written: the last source row
        16,  128, 16,  128, 41, 240, 41, 110, 0xEE, 0xEE, 0xEE, 0xEE,
    };
    EXPECT_TRUE(dst == want);
}

TEST(Kernels, Rgb24ToYuy2FollowsBt601StudioRange) {
    std::mt19937 rng(11);
    for (int n = 0; n < 2000; ++n) {
        uint8_t px[6];
        for (auto& b : px) b = static_cast<uint8_t>(rng());
        // Bits 0, 1 and 2 of n switch blue, green and red on in both pixels alike, so n = 5 gives
        // a magenta pair.
        if (n < 8)
            for (int i = 0; i < 6; ++i) px[i] = ((n >> (i % 3)) & 1) ? 255 : 0;  // the eight corner colours
        uint8_t out[4];
        ConvertRgb24ToYuy2(out, px, 4, 6, 2, 1, 0);
        double yf[2];
        for (int k = 0; k < 2; ++k) {
            const double b = px[3 * k], g = px[3 * k + 1], r = px[3 * k + 2];
            const double lum = 0.299 * r + 0.587 * g + 0.114 * b;
            EXPECT_NEAR(out[2 * k], 16.0 + lum * 219.0 / 255.0, 1.0);
            // The chroma reference starts from the luma byte the kernel wrote, scaled back to
            // 0..255, so that rounding is part of it: 235 gives 255 again.
            yf[k] = (out[2 * k] - 16) * 255.0 / 219.0;
        }
        const double yAvg = (yf[0] + yf[1]) / 2;
        // U and V come from the pair's average blue and red minus its average luma. For a blue
        // pair the luma byte 41 scales back to 29.1, so u = 128 + 0.4951 * 225.9 = 239.8 and v =
        // 128 - 0.6270 * 29.1 = 109.7, matching the 240 and 110 of the known-colours test.
        const double u = 128 + 0.4951 * ((px[0] + px[3]) / 2.0 - yAvg);
        const double v = 128 + 0.6270 * ((px[2] + px[5]) / 2.0 - yAvg);
        EXPECT_NEAR(out[1], std::clamp(u, 0.0, 255.0), 1.0) << n;
        EXPECT_NEAR(out[3], std::clamp(v, 0.0, 255.0), 1.0) << n;
    }
}

TEST_F(KernelsTest, Rgb24ToYuy2VectorPathMatchesThePlainPath) {
    // Multiples of 8 and their neighbours, plus a width of a single pair, so that pixels left over
    // after whole groups of 8 are compared too.
    for (int32_t width : {2, 7, 8, 9, 16, 17, 24, 50}) {
        const int32_t height = 3, srcRow = 3 * width, dstRow = 2 * width + 4;
        std::vector<uint8_t> src = RandomBytes(static_cast<size_t>(srcRow) * height, width);
        for (size_t i = 0; i < 48 && i < src.size(); ++i) src[i] = (i / 3 % 3 == 0) ? 0 : 255;  // saturated colours
        std::vector<uint8_t> out[2];
        for (bool sse : {false, true}) {
            UseSse(sse);
            out[sse].assign(static_cast<size_t>(dstRow) * height, 0xEE);
            ConvertRgb24ToYuy2(out[sse].data(), src.data(), dstRow, srcRow, width, height, 1);
        }
        EXPECT_TRUE(out[0] == out[1]) << "width " << width;
    }
}

TEST(Kernels, PixelConvertersRejectShortRows) {
    qortest::CrashLogCapture log;
    const std::vector<uint8_t> src(64, 1);
    std::vector<uint8_t> dst(64, 0xEE);
    ConvertRgb24ToRgb32(dst.data(), src.data(), 16, 8, 4, 2, 0);   // source rows shorter than 12 bytes
    ConvertRgb24ToRgb32(dst.data(), src.data(), 12, 12, 4, 2, 0);  // target rows shorter than 16 bytes
    ConvertRgb24ToYuy2(dst.data(), src.data(), 6, 12, 4, 2, 0);    // target rows shorter than 8 bytes
    // All three calls must fail on the geometry check before writing anything, so no partly
    // converted row may appear.
    EXPECT_TRUE(dst == std::vector<uint8_t>(64, 0xEE));
    EXPECT_NE(log.Text().find("ConvertRgb24ToRgb32: bad image geometry"), std::string::npos);
    EXPECT_NE(log.Text().find("ConvertRgb24ToYuy2: bad image geometry"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Int24ToFloat and SwapSampleBytes

TEST(Kernels, Int24ToFloatScalesSignedValues) {
    // The values are stored lowest byte first and divided by 2^23. 00 00 80 is 0x800000, which as
    // a signed 24-bit value is -8388608 and gives -1.0; 00 00 40 is 4194304 and gives 0.5.
    const std::vector<uint8_t> bytes = {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x00,
                                        0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00};
    // Two slots more than the six values need; 99.0f still standing in out[6] shows that the
    // conversion stopped in time.
    std::vector<float> out(8, 99.0f);
    const uint8_t* end = Int24ToFloat(out.data(), bytes.data(), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(end, bytes.data() + bytes.size());
    EXPECT_EQ(out[0], -1.0f);
    EXPECT_EQ(out[1], 8388607.0f / 8388608.0f);
    EXPECT_NEAR(out[1], 0.99999988f, 1e-8f);
    EXPECT_EQ(out[2], std::ldexp(1.0f, -23));
    EXPECT_EQ(out[3], -std::ldexp(1.0f, -23));
    EXPECT_EQ(out[4], 0.5f);
    EXPECT_EQ(out[5], 0.0f);
    EXPECT_EQ(out[6], 99.0f);
}

TEST(Kernels, Int24ToFloatConvertsWholeValuesOnly) {
    // A trailing partial value is left unread: 7 bytes give 2 values and the returned pointer
    // stands 6 bytes in. Zero and negative counts convert nothing and return the input pointer
    // itself.
    struct Case {
        int32_t bytes, values;
    } cases[] = {{9, 3}, {2, 0}, {0, 0}, {-3, 0}, {7, 2}, {8, 2}, {3, 1}};
    for (const Case& c : cases) {
        // Exactly the given bytes, so reading a partial value past them is caught.
        std::vector<uint8_t> in(c.bytes > 0 ? c.bytes : 1, 0x40);
        // 99.0f marks slots not written. The input bytes 0x40 0x40 0x40 convert to about 0.502, so
        // a converted slot cannot be mistaken for an unwritten one.
        std::vector<float> out(4, 99.0f);
        const uint8_t* end = Int24ToFloat(out.data(), in.data(), c.bytes);
        EXPECT_EQ(end, in.data() + 3 * c.values) << c.bytes;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i] != 99.0f, i < c.values) << c.bytes << " value " << i;
    }
}

TEST(Kernels, SwapSampleBytesByWidth) {
    const std::vector<uint8_t> in = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    struct Case {
        // Width times count need not fill the buffer: 3 x 5 covers 15 bytes, and the sixteenth has
        // to stay 16. Widths 1 and 16 leave the bytes as they are but still report success.
        int32_t width, count;
        std::vector<uint8_t> want;
    } cases[] = {
        {2, 8, {2, 1, 4, 3, 6, 5, 8, 7, 10, 9, 12, 11, 14, 13, 16, 15}},
        {3, 5, {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10, 15, 14, 13, 16}},
        {4, 4, {4, 3, 2, 1, 8, 7, 6, 5, 12, 11, 10, 9, 16, 15, 14, 13}},
        {8, 2, {8, 7, 6, 5, 4, 3, 2, 1, 16, 15, 14, 13, 12, 11, 10, 9}},
        {1, 16, in},
        {16, 1, in},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> buf = in;
        EXPECT_EQ(SwapSampleBytes(buf.data(), c.width * c.count, c.count, c.width), 1) << c.width;
        EXPECT_TRUE(buf == c.want) << "width " << c.width;
    }
    // A byte count that is not count x width: 0 and nothing changed.
    struct Bad {
        // In the third entry the product does match, -2 x 2 = -4, so negative sizes have to be
        // refused on their own account.
        int32_t bytes, count, width;
    } bad[] = {{16, 4, 2}, {15, 8, 2}, {-4, -2, 2}, {16, 3, 5}};
    for (const Bad& b : bad) {
        std::vector<uint8_t> buf = in;
        EXPECT_EQ(SwapSampleBytes(buf.data(), b.bytes, b.count, b.width), 0) << b.bytes << " " << b.count << " " << b.width;
        EXPECT_TRUE(buf == in);
    }
}

}  // namespace

// The polyphase converter: factors and counters, the kernel's gain, block
// independence, the bounce's block interface, and conversions of sox-made tones
// and sweeps against sox's own very-high-quality converter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DSP/resample/PolyphaseResampler.h"
#include "DSP/resample/StreamConverter.h"
#include "audio/render/RenderGlobals.h"
#include "platform/dsp/Resampler.h"

namespace {

// Checks the converter at three levels. The lowest prepares a setup and its buffers and runs them
// directly, the middle one drives the bounce's Begin, block and End calls, and the top one opens a
// StreamResampler. The setup and buffers carry the converter's position from one call to the next,
// so a stream has to keep the same pair from its first block to its last. Expected values come
// from arithmetic on the rates, from a second run cut into other blocks, or from files that sox
// writes, so two tests need sox on the path.
ResampleSetup MakeSetup(int source, int target, int taps) {
    ResampleSetup s;
    s.sourceRate = source;
    s.targetRate = target;
    s.taps = taps;
    return s;
}

// Runs interleaved stereo through a prepared converter in blocks of `block` frames.
std::vector<float> RunInBlocks(int source, int target, int taps, const std::vector<float>& in, int block) {
    // The setup and the buffers live outside the loop because the counters and the input history
    // must survive from block to block; preparing them again per block would restart the filter.
    ResampleSetup s = MakeSetup(source, target, taps);
    ResampleBuffers b;
    b.blockSize = block;
    EXPECT_TRUE(PreparePolyphaseResampler(s, b, false));
    std::vector<float> out, part;
    const int frames = static_cast<int>(in.size() / 2);
    for (int at = 0; at < frames; at += block) {
        const int n = std::min(block, frames - at);
        // Room for the block's share of outputs plus 4 spare frames, as a block can yield more
        // than the rounded-down ratio. For n = 1 at 160/147 that is 1 + 4 = 5 frames, or 10
        // floats.
        part.assign(2 * (static_cast<size_t>(n) * s.L / s.M + 4), 0.0f);
        RunPolyphaseResampler(n, s, b, in.data() + 2 * at, nullptr, part.data(), nullptr, false);
        // outputCount is in frames and varies between blocks, so the unused end of `part` is cut
        // off here.
        out.insert(out.end(), part.begin(), part.begin() + 2 * s.outputCount);
    }
    return out;
}

// Reads a 32-bit float WAV written by sox (interleaved values).
std::vector<float> ReadFloatWav(const std::string& path, int* channels = nullptr) {
    std::vector<float> v;
    FILE* f = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened gives an empty vector, which the callers' length checks turn
    // into a failure.
    if (!f) return v;
    std::vector<unsigned char> bytes;
    unsigned char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    // Little-endian read; the top byte is widened to unsigned first so that shifting it by 24
    // cannot run into an int's sign bit.
    auto u32 = [&](size_t at) { return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24; };
    // The chunks start after the 12 bytes of "RIFF", size and "WAVE". The loop goes on only while
    // a whole 8-byte chunk header remains.
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = u32(at + 4);
        if (std::string(bytes.begin() + at, bytes.begin() + at + 4) == "fmt " && channels)
            *channels = bytes[at + 10] | bytes[at + 11] << 8;
        if (std::string(bytes.begin() + at, bytes.begin() + at + 4) == "data") {
            // A data size larger than the file is cut to the bytes present, which keeps the copy
            // below inside the buffer.
            v.resize(std::min<size_t>(size, bytes.size() - at - 8) / 4);
            std::memcpy(v.data(), bytes.data() + at + 8, v.size() * 4);
            break;
        }
        // RIFF pads chunks to even lengths: a 5-byte chunk advances by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return v;
}

std::string TempPath(const char* name) { return std::string(::testing::TempDir()) + "qor_poly_" + name; }

}  // namespace

TEST(PolyphaseResampler, FactorsCountersAndKernelFollowTheRates) {
    // L and M are the target and source rates divided by their greatest common divisor: 44100 and
    // 48000 share 300, giving 160 / 147. Q is expected to start at 0 when converting upwards and
    // at -M for equal or falling rates.
    const struct {
        int source, target, taps, L, M;
        int64_t q;
    } cases[] = {
        {44100, 48000, 64, 160, 147, 0},
        {48000, 44100, 64, 147, 160, -160},
        {44100, 44100, 64, 1, 1, -1},
        {96000, 44100, 256, 147, 320, -320},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source * 1000000LL + c.target);
        ResampleSetup s = MakeSetup(c.source, c.target, c.taps);
        ResampleBuffers b;
        ASSERT_TRUE(PreparePolyphaseResampler(s, b, false));
        EXPECT_EQ(s.L, c.L);
        EXPECT_EQ(s.M, c.M);
        EXPECT_EQ(s.Q, c.q);
        EXPECT_EQ(s.filterLength, c.L * c.taps);
        EXPECT_EQ(s.firstBlock, 1);
        double sum = 0;
        // Sums the filter's own coefficients; the buffer is 20000 entries longer, as checked
        // below, and that extra part does not count towards the gain.
        for (int i = 0; i < s.filterLength; ++i) sum += b.kernel[static_cast<size_t>(i)];
        EXPECT_NEAR(sum, 0.9999, 1e-5);
        EXPECT_EQ(b.kernel.size(), static_cast<size_t>(s.filterLength + 20000));
    }
    // Equal rates: a single centred coefficient, the input delayed by taps/2 frames.
    ResampleSetup s = MakeSetup(44100, 44100, 64);
    ResampleBuffers b;
    ASSERT_TRUE(PreparePolyphaseResampler(s, b, false));
    EXPECT_FLOAT_EQ(b.kernel[32], 0.9999f);
    EXPECT_NEAR(b.kernel[31], 0.0f, 1e-12);
    std::vector<float> in(2 * 200), out(2 * 210);
    // A pattern of period 7, so a delay that is wrong by anything but a multiple of 7 frames shows
    // up in the comparison.
    for (int f = 0; f < 200; ++f) in[2 * f] = in[2 * f + 1] = static_cast<float>(f % 7) - 3.0f;
    RunPolyphaseResampler(200, s, b, in.data(), nullptr, out.data(), nullptr, false);
    EXPECT_EQ(s.outputCount, 200);
    // Starts at 32 because earlier outputs would refer to input before frame 0.
    for (int f = 32; f < 200; ++f) EXPECT_NEAR(out[2 * f], 0.9999f * in[2 * (f - 32)], 1e-5) << f;
}

TEST(PolyphaseResampler, LcmPast32BitsCountsAsTooLarge) {
    EXPECT_EQ(LeastCommonMultiple(48000, 44100), 7056000);
    EXPECT_FALSE(RateFactorsTooLarge(48000, 44100));
    // The lcm here, 48000 x 44101 = 2116848000, still fits below 2^31, so the refusal has to come
    // from the size of the factor.
    EXPECT_TRUE(RateFactorsTooLarge(48000, 44101));   // factor 44101
    // The true lcm is 18431904000. Cut to 32 bits it would read 1252034816, a positive number that
    // looks acceptable, so the product must be formed in a wider type.
    EXPECT_TRUE(RateFactorsTooLarge(96000, 191999));  // lcm past 2^31
    ResampleSetup s = MakeSetup(96000, 191999, 64);
    ResampleBuffers b;
    EXPECT_FALSE(PreparePolyphaseResampler(s, b, false));
}

TEST(PolyphaseResampler, DcSettlesAtTheKernelSumAndUpsamplingMakesOneOutputPerRatio) {
    // The phases' own sums wander around the kernel's by the stopband's leakage:
    // about 3e-4 at 64 taps, far less at 1024.
    const struct {
        int taps;
        double tolerance;
    } qualities[] = {{64, 6e-4}, {1024, 1e-4}};
    for (const auto& q : qualities)
    for (const bool mono : {false, true}) {
        for (const int target : {48000, 32000}) {
            SCOPED_TRACE(q.taps * 100000 + target * 10 + mono);
            ResampleSetup s = MakeSetup(44100, target, q.taps);
            ResampleBuffers b;
            ASSERT_TRUE(PreparePolyphaseResampler(s, b, false));
            const int frames = 44100;
            std::vector<float> in(2 * frames, 1.0f), out(2 * 50000);
            RunPolyphaseResampler(frames, s, b, in.data(), nullptr, out.data(), nullptr, mono);
            // Upwards the outputs run one input frame ahead.
            EXPECT_NEAR(s.outputCount, frames * static_cast<double>(target) / 44100, 2.5);
            // Mono output is packed with one value per frame, so the index steps by 1 instead of
            // 2. The input is all ones, which makes its layout irrelevant.
            const int ch = mono ? 1 : 2;
            double mean = 0;
            // Skips the rise from silence: half of 1024 taps is 512 input frames, about 557
            // outputs at 48000.
            for (int f = 1000; f < s.outputCount; ++f) {
                ASSERT_NEAR(out[static_cast<size_t>(ch * f)], 0.9999f, q.tolerance) << f;
                mean += out[static_cast<size_t>(ch * f)];
            }
            // At 64 taps this is tighter than the per-frame tolerance of 6e-4: single phases may
            // stray, but their average has to stay at the kernel's gain.
            EXPECT_NEAR(mean / (s.outputCount - 1000), 0.9999, 3e-4);
        }
    }
}

TEST(PolyphaseResampler, BlocksOfAnySizeGiveTheSameOutputBitForBit) {
    const std::string path = TempPath("sweep.wav");
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 32 -e floating-point " + path +
                           " synth 10 sine 20-20000 sine 20000-20 vol 0.5").c_str()),
              0);
    const std::vector<float> in = ReadFloatWav(path);
    ASSERT_EQ(in.size(), 2u * 441000);
    const std::vector<float> whole = RunInBlocks(44100, 48000, 64, in, 441000);
    // The sizes count values, so 6 allows a difference of 3 stereo frames.
    EXPECT_NEAR(static_cast<double>(whole.size()), 2.0 * 480000, 6.0);
    // 64000 and 4095 do not divide 441000, so both end on a shorter block (57000 and 2835 frames).
    // Blocks of 1 are far shorter than the filter, whose input must then come almost wholly from
    // the kept history.
    for (const int block : {64000, 4095, 1}) {
        SCOPED_TRACE(block);
        const std::vector<float> parts = RunInBlocks(44100, 48000, 64, in, block);
        // Has to pass before the memcmp, which reads whole.size() floats from both vectors.
        ASSERT_EQ(parts.size(), whole.size());
        EXPECT_EQ(std::memcmp(parts.data(), whole.data(), whole.size() * 4), 0);
    }
    std::remove(path.c_str());
}

TEST(PolyphaseResampler, TheBounceBlockInterfaceDropsTheKernelDelayOverShortBlocks) {
    std::vector<float> in(2 * 1000);
    for (int f = 0; f < 1000; ++f) in[2 * f] = in[2 * f + 1] = static_cast<float>(std::sin(f * 0.05));
    // Reference: one long block.
    ASSERT_TRUE(BeginStreamResample(44100, 48000, 1000, 0));
    std::vector<float> whole(2 * 1200);
    // The length goes in as values (2000 for 1000 stereo frames) and the result comes back in
    // bytes, 8 to a float stereo frame.
    const int wholeBytes = ResampleStreamBlockFloat(in.data(), whole.data(), 2000);
    EndStreamResample();
    // (int)(160/147 x 64 x 0.5) = 34 frames are dropped (upwards the converter
    // runs one input frame ahead).
    const int all = static_cast<int>(1001 * 160 / 147);
    // 1001 x 160 / 147 rounds down to 1089, less 34 leaves 1055 frames.
    EXPECT_NEAR(wholeBytes / 8, all - 34, 1);
    // A first block of 10 frames makes fewer than 34 outputs: 0 bytes, and the
    // dropping goes on in the next block.
    ASSERT_TRUE(BeginStreamResample(44100, 48000, 1000, 0x10000 | 0x20000));  // the last bit wins: 64
    std::vector<float> a(2 * 100), rest(2 * 1200);
    EXPECT_EQ(ResampleStreamBlockFloat(in.data(), a.data(), 20), 0);
    // Continues at value 20, which is frame 10, with the remaining 990 frames of the same stream.
    const int restBytes = ResampleStreamBlockFloat(in.data() + 20, rest.data(), 1980);
    EndStreamResample();
    ASSERT_EQ(restBytes, wholeBytes);
    // Exact equality: the split must change neither where the dropping ends nor the arithmetic
    // after it.
    for (int i = 0; i < restBytes / 4; ++i) ASSERT_EQ(rest[static_cast<size_t>(i)], whole[static_cast<size_t>(i)]) << i;
    // Flag bits choose the taps; 16-bit needs the bounce's converter.
    ASSERT_TRUE(BeginStreamResample(44100, 48000, 1000, 0x40000));
    EXPECT_EQ(PolyphaseSetup().taps, 256);
    std::vector<int16_t> s16(2000, 1000), o16(2 * 1200);
    // Without a converter the 16-bit call reports 0 bytes even for a full block.
    EXPECT_EQ(ResampleStreamBlock16(nullptr, nullptr, s16.data(), o16.data(), 2000), 0);
    EndStreamResample();
    // The 16-bit block: the same stream as 16-bit values gives the float block's
    // frames scaled by 1 / 32767, handed to the bounce's converter (here one that
    // rounds to 16 bits), the kernel delay dropped alike.
    for (int f = 0; f < 1000; ++f) {
        s16[static_cast<size_t>(2 * f)] = static_cast<int16_t>(std::lround(in[static_cast<size_t>(2 * f)] * 30000.0));
        // The right channel is the left one negated, so swapped channels would be noticed. Peaks
        // of 30000 keep both signs within 16 bits.
        s16[static_cast<size_t>(2 * f + 1)] = static_cast<int16_t>(-s16[static_cast<size_t>(2 * f)]);
    }
    std::vector<float> asFloat(2000);
    for (size_t i = 0; i < asFloat.size(); ++i) asFloat[i] = s16[i] / 32767.0f;
    ASSERT_TRUE(BeginStreamResample(44100, 48000, 1000, 0));
    // Overwrites `whole` with a new float reference made from the 16-bit values, which the 16-bit
    // run below is compared with.
    const int floatBytes = ResampleStreamBlockFloat(asFloat.data(), whole.data(), 2000);
    EndStreamResample();
    int converted = 0;
    // Captures nothing and reaches its counter through the state pointer, the first argument of
    // the 16-bit call.
    auto round16 = [](void* state, const float* x, int16_t* out, int values) {
        *static_cast<int*>(state) += values;
        for (int i = 0; i < values; ++i)
            out[i] = static_cast<int16_t>(std::clamp(std::lround(x[i] * 32767.0), -32768L, 32767L));
    };
    ASSERT_TRUE(BeginStreamResample(44100, 48000, 1000, 0));
    const int shortBytes = ResampleStreamBlock16(&converted, round16, s16.data(), o16.data(), 2000);
    EndStreamResample();
    // A stereo frame is 4 bytes as 16-bit and 8 as float, so both sides are frame counts.
    ASSERT_EQ(shortBytes / 4, floatBytes / 8);
    // The converter's total equals the values returned, so the dropped frames never reach it.
    EXPECT_EQ(converted, shortBytes / 2);
    for (int i = 0; i < shortBytes / 2; ++i)
        ASSERT_NEAR(o16[static_cast<size_t>(i)], whole[static_cast<size_t>(i)] * 32767.0, 1.0) << i;
}

// A sox-made sine and sweep converted 44100 -> 48000 and back by the stream
// converter (the bounce's and recorder's path) against `sox rate -v`, every
// channel: the difference stays far below the signal.
TEST(PolyphaseResampler, MatchesSoxVeryHighQualityOnTonesAndSweeps) {
    // Comes before any StreamResampler is opened, so that the conversions below use what it
    // installs.
    InstallPolyphaseStreamConverter();
    const struct {
        const char* synth;
        int quality;
        double floorDb;  // difference relative to full scale, at most
    } cases[] = {
        {"sine 1000 sine 15000", 1024, -70.0},
        {"sine 1000 sine 15000", 64, -55.0},
        {"sine 20-19000 sine 19000-20", 1024, -45.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.synth) + " q" + std::to_string(c.quality));
        const std::string src = TempPath("src.wav"), ref = TempPath("ref.wav"), back = TempPath("back.wav");
        ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 32 -e floating-point " + src + " synth 3 " + c.synth +
                               " vol 0.5").c_str()),
                  0);
        ASSERT_EQ(std::system(("sox " + src + " -b 32 -e floating-point " + ref + " rate -v 48000").c_str()), 0);
        // The way back starts from sox's own 48000 file, as got44 below starts from got48, so both
        // chains contain two conversions.
        ASSERT_EQ(std::system(("sox " + ref + " -b 32 -e floating-point " + back + " rate -v 44100").c_str()), 0);
        const std::vector<float> in = ReadFloatWav(src), want48 = ReadFloatWav(ref), want44 = ReadFloatWav(back);
        auto convert = [&](const std::vector<float>& x, double from, double to) {
            // A new converter per call, so that no history from one signal or direction leaks into
            // the next.
            plat::dsp::StreamResampler r;
            EXPECT_TRUE(r.Open(from, to, 2, c.quality));
            std::vector<float> out, block;
            const size_t frames = x.size() / 2;
            for (size_t at = 0; at < frames; at += 4096) {
                const size_t n = std::min<size_t>(4096, frames - at);
                // Sized from the converter's own bound before the call; the capacity passed to
                // Process is in frames, hence the halved size.
                block.resize(2 * r.OutputCapacity(n));
                const size_t got = r.Process(x.data() + 2 * at, n, block.data(), block.size() / 2);
                out.insert(out.end(), block.begin(), block.begin() + static_cast<long>(2 * got));
            }
            block.resize(2 * 4096);
            // With no input left, empty calls collect the frames still held, until one returns 0.
            // Leaving this out would lose the end of the signal.
            for (size_t got; (got = r.Process(nullptr, 0, block.data(), 4096)) > 0;)
                out.insert(out.end(), block.begin(), block.begin() + static_cast<long>(2 * got));
            return out;
        };
        const std::vector<float> got48 = convert(in, 44100, 48000);
        const std::vector<float> got44 = convert(got48, 48000, 44100);
        for (const auto& [got, want] : {std::pair{&got48, &want48}, std::pair{&got44, &want44}}) {
            ASSERT_NEAR(static_cast<double>(got->size()), static_cast<double>(want->size()), 4.0);
            const size_t frames = std::min(got->size(), want->size()) / 2;
            for (int ch = 0; ch < 2; ++ch) {
                // Leave out the first and last 2000 frames (the converters start and end differently).
                double diff = 0;
                size_t n = 0;
                // Written as f + 2000 < frames because frames - 2000 would wrap round for an
                // unsigned count below 2000.
                for (size_t f = 2000; f + 2000 < frames; ++f, ++n) {
                    const double d = (*got)[2 * f + ch] - (*want)[2 * f + ch];
                    diff += d * d;
                }
                // The mean square in dB against a full scale of 1.0. A sine of amplitude 0.5 sits
                // near -9 dB, so a floor of -70 puts the difference about 61 dB below it. The
                // 1e-30 keeps the logarithm finite when both signals are identical, giving -300.
                const double db = 10 * std::log10(diff / n + 1e-30);
                EXPECT_LT(db, c.floorDb) << "channel " << ch;
            }
        }
        std::remove(src.c_str());
        std::remove(ref.c_str());
        std::remove(back.c_str());
    }
}

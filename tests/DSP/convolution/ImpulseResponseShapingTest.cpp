// Impulse-response shaping: the decay of the early and late parts, the used length,
// the freehand envelope and its zlib form, the kernels' FFT length, and the copy of
// a response matched to the playback rate (checked against sox's own conversion of
// a sox-made response).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "DSP/resample/StreamConverter.h"
#include "DSP/convolution/DSPA_ConvolutionRT.h"
#include "DSP/convolution/ImpulseResponseShaping.h"
#include "EndToEndSupport.h"
#include "platform/os/files/Path.h"

using qortest::Quote;
using qortest::Sox;
using qortest::WavData;
using qortest::WriteTextFile;
using qortest::ReadWav;

namespace {

TEST(ImpulseResponseShaping, DecayFactorFollowsEarlyAndLateLevels) {
    struct Case {
        int64_t i, e, l;
        int32_t early, late;
        double want;
    } cases[] = {
        {0, 100, 1000, 100, 100, 1.0},
        {999, 100, 1000, 100, 100, 1.0},
        {1000, 100, 1000, 100, 0, std::pow(0.15, 6.0)},          // end of the used length, late 0
        {550, 100, 1000, 100, 0, std::pow(0.15, 3.0)},           // half way through the late part
        {550, 100, 1000, 100, 50, std::pow(0.575, 3.0)},
        {0, 100, 1000, 0, 100, 0.0},                             // early 0: nothing before the early time
        {100, 100, 1000, 0, 100, 1.0},                           // at the early time itself
        {50, 100, 1000, 50, 100, std::pow(0.5, 3.0)},
        {0, 0, 1000, 0, 100, 1.0},                               // early time 0: S(0) = 1
        {1, 0, 1000, 100, 0, std::pow(0.15, 6.0 / 1000.0)},      // and the late decay starts at 1
        {500, 1000, 800, 100, 0, std::pow(1.0, 0.0)},            // early part longer than the used length
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ImpulseDecayFactor(c.i, c.e, c.l, c.early, c.late), c.want, 1e-12)
            << "i=" << c.i << " e=" << c.e << " l=" << c.l << " early=" << c.early << " late=" << c.late;
}

// The shaped read on both of its scales: the real-time process's (each sample on
// the 16-bit scale, truncated) and the kernel's (as stored), times S(i) and the
// envelope gain below the used length, 0 from it on; a read from the middle gives the
// same values as a whole read.
TEST(ImpulseResponseShaping, TheShapedReadUsesTheLengthPercentAndTheEnvelope) {
    ImpulseResponse ir;
    ir.channels = 2;
    ir.rate = 44100;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    for (auto& ch : ir.samples) {
        ch.resize(100000);
        for (float& v : ch) v = u(rng);
    }
    IrShapeSettings s;
    s.lengthPercent = 5;
    s.latePercent = 30;
    s.earlyPercent = 60;
    s.earlyTimeMs = 20;
    IrState st;
    ResetEnvelope(&st, 100000);
    SetEnvelopeGain(&st, 10, 0.1f);
    const int64_t e = 882;  // 44100 x 20 ms
    for (const ShapedReadScale scale : {ShapedReadScale::Truncated16Bit, ShapedReadScale::AsStored})
        for (int32_t channel : {1, 2}) {
            std::vector<float> out(100000, -7.0f), part(1000, -7.0f);
            ASSERT_EQ(ReadShapedImpulseResponse(ir, s, &st, out.data(), 0, 100000, channel, scale), 100000);
            ASSERT_EQ(ReadShapedImpulseResponse(ir, s, &st, part.data(), 4500, 1000, channel, scale), 1000);
            const std::vector<float>& x = ir.samples[channel - 1];
            for (int64_t i = 0; i < 100000; ++i) {
                double want = 0.0;
                if (i < 5000) {
                    const double v = scale == ShapedReadScale::AsStored ? x[i] : std::trunc(x[i] * 32768.0f);
                    want = v * ImpulseDecayFactor(i, e, 5000, 60, 30) * (i == 10 ? std::pow(10.0, 5.0 * -6553 / 32767.0) : 1.0);
                }
                ASSERT_NEAR(out[i], want, 1e-6 * (scale == ShapedReadScale::AsStored ? 1.0 : 32768.0)) << "sample " << i;
                if (i >= 4500 && i < 5500) ASSERT_EQ(part[i - 4500], out[i]) << "sample " << i;
            }
            // From the response's end on nothing is read.
            EXPECT_EQ(ReadShapedImpulseResponse(ir, s, &st, out.data(), 100000, 10, channel, scale), 0);
        }
}

TEST(ImpulseResponseShaping, KernelFftLengthIsTwiceThePowerOfTwoCoveringTheUsedLength) {
    const std::pair<int32_t, int32_t> cases[] = {{3000, 8192}, {4096, 8192}, {4097, 16384}, {1, 4}, {2, 4}, {3, 8}};
    for (auto [l, n] : cases) EXPECT_EQ(ConvolutionFftLength(l), n) << "L=" << l;
    EXPECT_EQ(UsedImpulseLength(100000, 5), 5000);
    EXPECT_EQ(UsedImpulseLength(20000000, 100), kMaxImpulseResponseLength);
    EXPECT_EQ(UsedImpulseLength(3, 50), 1);
}

TEST(ImpulseResponseShaping, EnvelopeValuesAndTheirCompressedForm) {
    const std::pair<double, int16_t> gains[] = {{1.0, 0}, {10.0, 6553}, {0.1, -6553}, {1e6, 32767}, {1e-6, -32767}};
    for (auto [g, v] : gains) EXPECT_EQ(EnvelopeValueOfGain(g, 123), v) << "gain " << g;
    EXPECT_EQ(EnvelopeValueOfGain(0.0, 123), 123);
    EXPECT_EQ(EnvelopeValueOfGain(-1.0, -5), -5);
    EXPECT_DOUBLE_EQ(EnvelopeGainOfValue(0), 1.0);
    EXPECT_NEAR(EnvelopeGainOfValue(32767), 1e5, 1e-6);

    // After a reset the stored stream inflates to all zeros.
    IrState st;
    st.l = 4000;
    ResetEnvelope(&st, 5000);
    for (int i = 0; i < 5000; i += 7) SetEnvelopeGain(&st, i, 3.0f);
    ResetEnvelope(&st, 5000);
    std::vector<uint8_t> z = CompressEnvelope(st);
    ASSERT_GT(z.size(), 10u);
    IrState back;
    back.envelope.assign(5000, 99);
    EXPECT_EQ(LoadEnvelope(&back, z, 5000), 5000);
    for (int16_t v : back.envelope) ASSERT_EQ(v, 0);

    // Values round-trip; only the used length is stored, the rest reads as 0.
    for (int i = 0; i < 5000; ++i) st.envelope[i] = static_cast<int16_t>((i * 37) % 65536 - 32768);
    z = CompressEnvelope(st);
    IrState again;
    EXPECT_EQ(LoadEnvelope(&again, z, 5000), 5000);
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(again.envelope[i], i < 4000 ? st.envelope[i] : 0) << i;
    // Out-of-range indexes: gain 1 on reading, clamped on writing.
    EXPECT_DOUBLE_EQ(GetEnvelopeGain(again, 5000), 1.0);
    SetEnvelopeGain(&again, 9999, 10.0f);
    EXPECT_EQ(again.envelope[4999], 6553);

    // A stream that inflates to more than the response, or does not inflate, keeps the old values, grown.
    IrState keep;
    keep.envelope = {5, 6, 7};
    EXPECT_EQ(LoadEnvelope(&keep, z, 100), 100);
    EXPECT_EQ(keep.envelope[0], 5);
    EXPECT_EQ(keep.envelope[99], 0);
    std::vector<uint8_t> junk(40, 0xab);
    EXPECT_EQ(LoadEnvelope(&keep, junk, 100), 100);
    EXPECT_EQ(keep.envelope[2], 7);
}

TEST(ImpulseResponseShaping, RateMatchedCopyIsMadeOnceAndEqualsSoxConversion) {
    InstallPolyphaseStreamConverter();  // as the program's start-up does
    EXPECT_EQ(RateMatchedPath("/a/b/Hall.wav", 44100), "/a/b/Hall#44kHz.wav");
    EXPECT_EQ(RateMatchedPath("/a/b/Hall.rap", 8000), "/a/b/Hall#08kHz.rap");
    EXPECT_EQ(RateMatchedPath("/a/b/Hall.wav", 96000), "/a/b/Hall#96kHz.wav");

    const std::string dir = ::testing::TempDir() + "/irmatch_" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    const std::string ir = dir + "/Room.wav";
    // A decaying stereo noise burst at 48 kHz.
    ASSERT_TRUE(Sox("-n -r 48000 -c 2 -b 32 -e floating-point " + Quote(ir) +
                    " synth 0.25 pinknoise fade q 0 0.25 0.24 vol 0.5 lowpass 8000"));
    std::string error;
    EXPECT_EQ(MatchImpulseResponseRate(ir, 48000, &error), ir) << error;
    const std::string copy = MatchImpulseResponseRate(ir, 44100, &error);
    ASSERT_EQ(copy, dir + "/Room#44kHz.wav") << error;
    const WavData got = ReadWav(copy);
    EXPECT_EQ(got.rate, 44100);
    EXPECT_EQ(got.channels, 2);
    EXPECT_EQ(got.frames, 11025);
    const std::string ref = dir + "/ref.wav";
    ASSERT_TRUE(Sox(Quote(ir) + " -b 32 -e floating-point " + Quote(ref) + " rate -v 44100"));
    const WavData want = ReadWav(ref);
    ASSERT_EQ(want.frames, got.frames);
    double worst = 0.0;
    for (int64_t t = 0; t < got.frames; ++t)
        for (int c = 0; c < 2; ++c) worst = std::max(worst, std::fabs(double(got.At(t, c)) - want.At(t, c)));
    EXPECT_LT(worst, 1e-3);

    // A copy already there is used as it is.
    const auto stamp = std::filesystem::last_write_time(copy);
    EXPECT_EQ(MatchImpulseResponseRate(ir, 44100, &error), copy);
    EXPECT_EQ(std::filesystem::last_write_time(copy), stamp);
    // A missing response names the file.
    EXPECT_EQ(MatchImpulseResponseRate(dir + "/none.wav", 44100, &error), "");
    EXPECT_NE(error.find("none.wav"), std::string::npos) << error;
    std::filesystem::remove_all(dir);
}

// The stored path is found where it is, in a preset folder that moved with the
// installation, by name in this preset folder, or else the standard response is taken.
TEST(ImpulseResponseShaping, LocatingTheResponseFallsBackToTheStandardFile) {
    namespace fs = std::filesystem;
    const std::string root = ::testing::TempDir() + "/irlocate_" + std::to_string(::getpid());
    const std::string here = root + "/new/fx-preset/RoomSim";
    const std::string other = root + "/else";
    fs::create_directories(here + "/Halls");
    fs::create_directories(other);
    for (const std::string& f : {here + "/Halls/Big.wav", here + "/Plate.wav", here + "/" + kStandardImpulseResponse,
                                other + "/Own.wav"})
        WriteTextFile(f, "x");
    const std::string presets = plat::os::ToWindowsPath(here + "/");
    const std::string std_ = presets + kStandardImpulseResponse;
    const std::string own = plat::os::ToWindowsPath(other + "/Own.wav");
    struct Case {
        std::string stored;
        bool noFallback;
        std::string want;
    } cases[] = {
        {own, false, own},                                                            // where it is
        {"C:\\Old\\Install\\fx-preset\\RoomSim\\Halls\\Big.wav", false, presets + "Halls\\Big.wav"},  // moved
        {"C:\\Somewhere\\Plate.wav", false, presets + "Plate.wav"},                    // by name in the presets
        {"Plate.wav", false, presets + "Plate.wav"},
        {"C:\\Somewhere\\Gone.wav", false, std_},                                     // standard response
        {"", false, std_},
        {"C:\\Somewhere\\Gone.wav", true, ""},                                        // no fallback asked
    };
    for (const Case& c : cases)
        EXPECT_EQ(LocateImpulseResponseFile(c.stored, presets, kStandardImpulseResponse, c.noFallback), c.want)
            << "stored " << c.stored;
    fs::remove(here + "/" + kStandardImpulseResponse);
    EXPECT_EQ(LocateImpulseResponseFile("", presets, kStandardImpulseResponse, false), "");
    fs::remove_all(root);
}

// A surround pair: each side finds the other in its folder; names that are no pair,
// or too short to be one, give the messages.
// A response inside the preset folder is stored by its name alone: a path without a
// root or a folder counts as inside, a rooted one only when its folder is the preset
// folder byte for byte (a sub-folder or another case is outside).
TEST(ImpulseResponseShaping, APathIsInThePresetFolderOnlyWhenItsFolderIsThatFolder) {
    const std::string folder = "\\prog\\fx-preset\\AmpSim\\";
    struct Case {
        const char* path;
        bool inside;
    } cases[] = {
        {"va_Combo.wav", true},
        {"\\prog\\fx-preset\\AmpSim\\va_Combo.wav", true},
        {"\\prog\\fx-preset\\AmpSim\\old\\va_Combo.wav", false},
        {"\\prog\\fx-preset\\ampsim\\va_Combo.wav", false},
        {"\\prog\\fx-preset\\RoomSim\\Hall.wav", false},
        {"C:\\prog\\fx-preset\\AmpSim\\va_Combo.wav", false},
        {"sub\\va_Combo.wav", true},
    };
    for (const Case& c : cases) EXPECT_EQ(IsInPresetFolder(c.path, folder), c.inside) << c.path;
    EXPECT_TRUE(IsInPresetFolder("\\prog\\fx-preset\\AmpSim\\x.wav", "\\prog\\fx-preset\\AmpSim"))
        << "the folder's trailing backslash is added";
}

TEST(ImpulseResponseShaping, SurroundPairsFindTheirOtherSide) {
    namespace fs = std::filesystem;
    const std::string dir = ::testing::TempDir() + "/irsurround_" + std::to_string(::getpid());
    fs::create_directories(dir);
    for (const char* f : {"HallFRONTSURROUND.wav", "HallREARSURROUND.wav", "ConcertHallSURROUND.wav", "LoneREARSURROUND.wav"})
        WriteTextFile(dir + "/" + f, "x");
    const std::string front = dir + "/HallFRONTSURROUND.wav", rear = dir + "/HallREARSURROUND.wav";
    struct Case {
        std::string path;
        int32_t side;
        std::string want, message;
    } cases[] = {
        {front, 1, rear, ""},
        {front, 0, front, ""},
        {rear, 0, front, ""},
        {rear, 1, rear, ""},
        {dir + "/ConcertHallSURROUND.wav", 0, "", kNoSurroundFiles},
        {dir + "/LoneREARSURROUND.wav", 0, "", kNoFrontSurroundFile},
        {dir + "/FRONTSURROUND.wav", 1, "", kNoFrontSurroundFile},   // 13 characters
        {front, 2, "", ""},
    };
    for (const Case& c : cases) {
        std::string message = "untouched";
        EXPECT_EQ(GetSurroundImpulseResponse(c.path, c.side, &message), c.want) << c.path << " side " << c.side;
        EXPECT_EQ(message, c.message) << c.path << " side " << c.side;
    }
    fs::remove(rear);
    std::string message;
    EXPECT_EQ(GetSurroundImpulseResponse(front, 1, &message), "");
    EXPECT_EQ(message, kNoRearSurroundFile);
    fs::remove_all(dir);
}

}  // namespace

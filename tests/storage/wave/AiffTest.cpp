// AIFF and AIFC: the extended rate, our reader against sox, the exporter's files
// read by sox, and the import into wave projects.
#include <gtest/gtest.h>

#include <cstring>

#include <cmath>

#include "storage/AudioFileFixture.h"
#include "storage/wave/Aiff.h"
#include "storage/open/AiffImport.h"

using namespace qortest;

namespace {
class AiffTest : public AudioFileTest {};

// Reads from frame 0 until the reader fails or delivers nothing. n goes in as the room in the
// buffer and comes back as the bytes delivered, so it is set anew on each turn, and the next frame
// follows from those bytes divided by the frame size. An error ends the loop just as the end of
// the data does, so callers have to compare the length or the content.
std::string ReadAll(CAIFFReader& r) {
    std::string out;
    std::vector<char> buf(4000);
    for (int64_t frame = 0;;) {
        int64_t n = static_cast<int64_t>(buf.size());
        if (r.Read(frame, buf.data(), &n) != AIFF_S_OK || n <= 0) break;
        out.append(buf.data(), static_cast<size_t>(n));
        frame += n / r.OutputBlockAlign();
    }
    return out;
}
}  // namespace

TEST(AiffExtended, RatesAndLimits) {
    uint8_t b[10];
    DoubleToExtended(44100.0, b);
    // 44100 is 0xAC44, whose top bit stands for 2 to the 15th. The exponent is therefore 16383 +
    // 15 = 0x400E, and the mantissa starts with AC 44 because its leading one is stored.
    const uint8_t want[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(b, want, 10), 0);
    for (double v : {8000.0, 22050.0, 96000.0, 192000.0, 65536.0, 1.5, -44100.0, 0.0, 1e-300, 2822400.0}) {
        DoubleToExtended(v, b);
        EXPECT_DOUBLE_EQ(ExtendedToDouble(b), v) << v;
    }
    // Infinity is written with an exponent of all ones, hence 0x7F in front, but it reads back as
    // 0.0 and not as an infinite rate.
    DoubleToExtended(INFINITY, b);
    EXPECT_EQ(b[0], 0x7F);
    EXPECT_EQ(ExtendedToDouble(b), 0.0);
}

TEST_F(AiffTest, ReaderMatchesSoxSampleForSample) {
    // The 16-bit file comes out as signed little-endian words and the 8-bit one as unsigned bytes.
    // The other four rows come out as 32-bit floats and are compared in another way, which is why
    // they leave soxOut empty.
    struct Case {
        const char* name;
        const char* make;
        const char* soxOut;  // what the reader delivers, as sox would encode it
        int kind;
        bool isFloat;
    } cases[] = {
        {"s16.aiff", "-b 16 -c 2", "-e signed-integer -b 16", 3, false},
        {"s8.aiff", "-b 8 -c 1", "-e unsigned-integer -b 8", 9, false},
        {"s24.aiff", "-b 24 -c 2", "", 4, true},
        {"s32.aiff", "-b 32 -e signed-integer -c 1", "", 10, true},
        {"f32.aifc", "-b 32 -e floating-point -c 2", "", 6, true},
        {"f64.aifc", "-b 64 -e floating-point -c 1", "", 11, true},
    };
    for (auto& c : cases) {
        const std::string out = Local(c.name);
        // 0.1 seconds at 96000 give the 9600 frames expected below. In the stereo files each
        // channel has its own tone, so swapped channels would show.
        Run("sox -n -r 96000 " + std::string(c.make) + " " + Q(out) + " synth 0.1 sine 300 sine 1234 vol 0.8");
        CAIFFReader r;
        // CanRead answers 0 for a file it accepts.
        ASSERT_EQ(r.CanRead(Win(c.name).c_str()), 0) << c.name;
        ASSERT_EQ(r.Open(Win(c.name).c_str()), AIFF_S_OK) << c.name;
        EXPECT_EQ(r.Kind(), c.kind) << c.name;
        EXPECT_EQ(r.Rate(), 96000) << c.name;
        AiffStreamInfo info{};
        ASSERT_EQ(r.GetFormat(&info, 0), AIFF_S_OK);
        EXPECT_EQ(info.si_Frames, 9600) << c.name;
        // Format tag 3 is IEEE float and 1 is integer PCM.
        EXPECT_EQ(info.si_Format.wFormatTag, c.isFloat ? 3 : 1) << c.name;
        const std::string got = ReadAll(r);
        if (!c.isFloat) {
            EXPECT_TRUE(got == SoxRaw(out, c.soxOut)) << c.name;
        } else {
            // Compared with sox's 32-bit integers: the same values to within float precision.
            const std::string ints = SoxRaw(out, "-e signed-integer -b 32");
            ASSERT_EQ(ints.size(), got.size()) << c.name;
            for (size_t i = 0; i < got.size(); i += 4) {
                float f;
                std::memcpy(&f, got.data() + i, 4);
                // Dividing by 2 to the 31st brings sox's integers to the range of the floats, -1
                // to just under 1.
                const double s = static_cast<int32_t>(GetLe32(reinterpret_cast<const uint8_t*>(ints.data()) + i)) / 2147483648.0;
                ASSERT_NEAR(f, s, 1e-6) << c.name << " value " << i / 4;
            }
        }
    }
    // A 128-byte prefix in front of "FORM".
    const std::string plain = ReadBytes(Local("s16.aiff"));
    WriteBytes(Local("prefixed.aif"), std::string(128, '\x01') + plain);
    CAIFFReader r;
    ASSERT_EQ(r.Open(Win("prefixed.aif").c_str()), AIFF_S_OK);
    EXPECT_TRUE(ReadAll(r) == SoxRaw(Local("s16.aiff"), "-e signed-integer -b 16"));
    // The probe of plain AIFF files reads the exact rate.
    MmioHandle h = OpenWaveFile(Win("s16.aiff"), MMIO_READ, 0);
    // The probe returns the file type and leaves rate and length in the shared detected format, so
    // both are checked before the next probe runs.
    EXPECT_EQ(ProbeAiffFile(h), FT_AIFF);
    EXPECT_EQ(GetDetectedFileFormat().df_Rate, 96000);
    EXPECT_EQ(GetDetectedFileFormat().df_Length, 9600);
    CloseWaveFile(h);
    h = OpenWaveFile(Win("f32.aifc"), MMIO_READ, 0);
    EXPECT_EQ(ProbeAiffFile(h), 0);  // AIFC is refused by the probe
    CloseWaveFile(h);
}

TEST_F(AiffTest, DamagedHeadersAreRefusedAndShortDataReadsShort) {
    const std::string good = ReadBytes(Local("x")) ;
    (void)good;
    Run("sox -n -r 44100 -b 16 -c 1 " + Q(Local("ok.aiff")) + " synth 0.01 sine 300");
    const std::string ok = ReadBytes(Local("ok.aiff"));
    // A chunk's body starts 8 bytes after its name, behind the size. The rows below patch fields
    // at such offsets: comm + 8 is the channel count, and ssnd + 8 is the offset to the sample
    // data, set to 0x7FFFFFF0. The truncated row keeps only four bytes of the COMM body.
    const size_t comm = ok.find("COMM"), ssnd = ok.find("SSND");
    ASSERT_NE(comm, std::string::npos);
    ASSERT_NE(ssnd, std::string::npos);
    struct {
        const char* name;
        std::string bytes;
        bool readable;
    } cases[] = {
        {"nocomm.aiff", ok.substr(0, comm) + "XXXX" + ok.substr(comm + 4), false},
        {"nossnd.aiff", ok.substr(0, ssnd) + "YYYY" + ok.substr(ssnd + 4), false},
        {"trunc.aiff", ok.substr(0, comm + 12), false},
        {"offset.aiff", ok.substr(0, ssnd + 8) + "\x7F\xFF\xFF\xF0" + ok.substr(ssnd + 12), false},
        {"cut.aiff", ok.substr(0, ok.size() - 100), true},
        // 65535 channels: a frame no wave format can describe (the byte rate overflowed).
        {"channels.aiff", ok.substr(0, comm + 8) + "\xFF\xFF" + ok.substr(comm + 10), false},
        {"empty", "", false},
    };
    for (auto& c : cases) {
        WriteBytes(Local(c.name), c.bytes);
        CAIFFReader r;
        EXPECT_EQ(r.Open(Win(c.name).c_str()) == AIFF_S_OK, c.readable) << c.name;
        if (c.readable) {
            // The samples start 16 bytes after the start of the SSND name: name and size take 8,
            // offset and block size another 8. The 100 bytes cut off are 50 whole 16-bit frames.
            EXPECT_EQ(ReadAll(r).size(), ok.size() - 100 - ssnd - 16) << c.name;
        }
    }
}

TEST_F(AiffTest, ExporterFilesAreReadBySox) {
    // 24-bit mono of 3 frames: 9 data bytes and a pad byte.
    {
        CAIFFExport e;
        // Mono 16-bit at 44100 gives 2 bytes a frame and 88200 bytes a second. The target follows
        // the source at first; the settings block then raises it to 24 bits.
        AiffWaveFormat src{1, 1, 44100, 88200, 2, 16, 0};
        e.SetFormat(src);
        EXPECT_EQ(e.TargetBits(), 16u);
        const uint32_t bits = 24;
        e.SetSettings(&bits, 4);
        ASSERT_EQ(e.Open(Win("three.aif").c_str(), nullptr), 0);
        const int16_t v[3] = {1000, -2000, 32767};
        e.WriteAudio(v, 3);
        e.Close();
        const std::string f = ReadBytes(Local("three.aif"));
        // The header takes 92 bytes. The FORM size of 94 leaves out its own first 8 bytes, 102 -
        // 8, while the SSND size of 17 counts 8 bytes of offset and block size and the 9 of data,
        // but not the pad byte.
        ASSERT_EQ(f.size(), 92u + 10u);
        const auto* p = reinterpret_cast<const uint8_t*>(f.data());
        EXPECT_EQ(GetBe32(p + 4), 94u);
        EXPECT_EQ(GetBe32(p + 80), 17u);  // "SSND" size
        EXPECT_EQ(GetBe32(p + 22), 3u);   // frames
        EXPECT_EQ(std::memcmp(p + 28, "\x40\x0E\xAC\x44\0\0\0\0\0\0", 10), 0);
        // Widening from 16 to 24 bits loses nothing, so sox's 16-bit reading must give back the
        // three values.
        EXPECT_EQ(SoxRaw(Local("three.aif"), "-e signed-integer -b 16"), std::string(reinterpret_cast<const char*>(v), 6));
    }
    // Float source to the targets; sox reads every file with the same samples.
    std::vector<float> src(2 * 5000);
    for (size_t i = 0; i < src.size(); ++i) src[i] = 0.7f * std::sin(0.01f * static_cast<float>(i));
    struct {
        const char* name;
        uint32_t bits;
        bool isFloat;
        const char* type;
    } cases[] = {{"f16.aif", 16, false, "AIFF"}, {"f24.aif", 24, false, "AIFF"}, {"f32i.aif", 32, false, "AIFF"}, {"ff.aifc", 32, true, "AIFC"}};
    for (auto& c : cases) {
        CAIFFExport e;
        AiffWaveFormat fmt{3, 2, 48000, 384000, 8, 32, 0};
        if (c.isFloat) {
            e.SetFormat(fmt);  // 32-bit source: 32-bit float target
        } else {
            e.SetSettings(&c.bits, 4);  // a configured exporter keeps its target
            e.SetFormat(fmt);
        }
        EXPECT_EQ(e.IsFloat(), c.isFloat) << c.name;
        ASSERT_EQ(e.Open(Win(c.name).c_str(), nullptr), 0);
        e.WriteAudio(src.data(), 5000);
        e.Close();
        const std::string f = ReadBytes(Local(c.name));
        // The form type stands 8 bytes in, after FORM and its size; the first chunk name follows
        // at 12.
        EXPECT_EQ(f.substr(8, 4), c.type) << c.name;
        if (c.isFloat) {
            EXPECT_EQ(f.substr(12, 4), "FVER");
            EXPECT_NE(f.find("fl32"), std::string::npos);
        }
        EXPECT_EQ(Shell("soxi -r " + Q(Local(c.name))), "48000\n") << c.name;
        const std::string ints = SoxRaw(Local(c.name), "-e signed-integer -b 32");
        ASSERT_EQ(ints.size(), src.size() * 4) << c.name;
        // Integer targets may be off by one step of their own depth: 2 to the -15 for 16 bits, 2
        // to the -23 for 24.
        const double step = c.isFloat ? 1e-6 : std::ldexp(1.0, 1 - static_cast<int>(c.bits));
        for (size_t i = 0; i < src.size(); ++i) {
            const double s = static_cast<int32_t>(GetLe32(reinterpret_cast<const uint8_t*>(ints.data()) + 4 * i)) / 2147483648.0;
            ASSERT_NEAR(s, src[i], step) << c.name << " value " << i;
        }
    }
    // A target the writer has no conversion for (a settings block may name one) is
    // refused instead of written past the end of its buffer.
    for (uint32_t bits : {8u, 12u, 40u}) {
        CAIFFExport odd;
        odd.SetSettings(&bits, 4);
        odd.SetFormat(AiffWaveFormat{3, 2, 48000, 384000, 8, 32, 0});
        // Open still succeeds with such a target; the refusal comes from WriteAudio, and no data
        // bytes are counted.
        ASSERT_EQ(odd.Open(Win("odd.aif").c_str(), nullptr), 0);
        EXPECT_EQ(odd.WriteAudio(src.data(), 5000), AIFF_E_FAIL) << bits;
        EXPECT_EQ(odd.DataBytes(), 0u) << bits;
        odd.Close();
    }
    AiffExportDescription d{};
    CAIFFExport e;
    e.SetFormat(AiffWaveFormat{1, 2, 44100, 176400, 4, 16, 0});
    e.GetDescription(&d);
    EXPECT_STREQ(d.ad_Text, "AIFF 16 Bit Stereo");
    // 44100 * 2 * 16 is 1411200 bits a second, given in thousands and cut to 1411.
    EXPECT_EQ(d.ad_BitRate, 1411);
    int32_t button = AiffSetupButtonFor(32, false);
    EXPECT_EQ(button, IDC_AIFF_32);
    uint32_t bits = 0;
    bool isFloat = true;
    AiffSetupApply(IDC_AIFF_FLOAT, &bits, &isFloat);
    EXPECT_EQ(bits, 32u);
    EXPECT_TRUE(isFloat);
}

TEST_F(AiffTest, ImportAndExportOfWaveProjects) {
    struct {
        const char* name;
        const char* make;
        int bits;
    } cases[] = {{"imp16.aiff", "-b 16 -c 2", 16}, {"imp24.aiff", "-b 24 -c 1", 24}, {"imp8.aiff", "-b 8 -c 1", 8}};
    for (auto& c : cases) {
        const std::string out = Local(c.name);
        Run("sox -n -r 22050 " + std::string(c.make) + " " + Q(out) + " synth 0.3 sine 300 vol 0.5");
        ProjektInfo* pi = ImportAiffFile(nullptr, Win(c.name).c_str());
        ASSERT_NE(pi, nullptr) << c.name;
        EXPECT_EQ(pi->pi_Length, 6615) << c.name;
        EXPECT_EQ(pi->pi_SampleRate, 22050);
        SampleInfo* si = Track(pi, 0);
        // si_Bits keeps the depth of the file, 24 included, although the 24-bit track's data is
        // stored as floats.
        EXPECT_EQ(si->si_Bits, c.bits) << c.name;
        const std::string data = Content(si);
        if (std::string(c.name) == "imp16.aiff") {
            EXPECT_TRUE(data == SoxRaw(out, "-e signed-integer -b 16"));
        }
        if (std::string(c.name) == "imp24.aiff") {
            // Every 24-bit value is kept: the track holds them as floats, equal to sox's
            // float reading of the file.
            EXPECT_TRUE(data == SoxRaw(out, "-e floating-point -b 32")) << "24 bits kept";
        }
        if (std::string(c.name) == "imp8.aiff") {
            EXPECT_TRUE(data == SoxRaw(out, "-e unsigned-integer -b 8")) << "8-bit by conversion";
        }
        // Export back: 24-bit AIFF of the project reads as the same samples.
        if (c.bits == 16 && std::string(c.name) == "imp16.aiff") {
            ASSERT_EQ(WriteAiffThroughQuickTime(Win("back.aif").c_str(), pi, 3), 1);
            EXPECT_EQ(SoxRaw(Local("back.aif"), "-e signed-integer -b 16"), data);
            // The name is passed without an ending, and the file is found as named.AIF.
            EXPECT_EQ(ExportProjectAsAiff(pi, 32, "named"), 1);
            EXPECT_EQ(SoxRaw(Local("named.AIF"), "-e signed-integer -b 16"), data);
        }
        DeleteProjekt(pi);
    }
    // A float project louder than full scale is lowered to it.
    ProjektInfo* loud = NewProject("loud.RAP", 1, 100, 32, SF_RAM);
    // One value of 2.0 among 0.25s needs a gain of one half to fit. Value 3, at byte 12, ends near
    // full scale and value 0 drops to 0.125, so the level is lowered as a whole rather than the
    // peak cut off.
    std::vector<float> v(100, 0.25f);
    v[3] = 2.0f;
    Fill(Track(loud, 0), std::string(reinterpret_cast<char*>(v.data()), 400));
    ASSERT_EQ(WriteAiffThroughQuickTime(Win("loud.aif").c_str(), loud, 3), 1);
    const std::string ints = SoxRaw(Local("loud.aif"), "-e signed-integer -b 32");
    ASSERT_EQ(ints.size(), 400u);
    EXPECT_NEAR(static_cast<int32_t>(GetLe32(reinterpret_cast<const uint8_t*>(ints.data()) + 12)) / 2147483648.0, 1.0, 1e-6);
    EXPECT_NEAR(static_cast<int32_t>(GetLe32(reinterpret_cast<const uint8_t*>(ints.data()))) / 2147483648.0, 0.125, 1e-6);
    DeleteProjekt(loud);
    ExpectMemoryReturned();
}

// An AIFC of four float channels cut in the middle of a frame: the conversion ends
// at the last whole frame instead of asking again and again for the part frame.
TEST_F(AiffTest, ConversionStopsAtAFrameCutShort) {
    const std::string full = Local("four.aifc"), cut = Local("fourcut.aifc");
    // Four channels of four bytes make a 16-byte frame, and 0.01 seconds at 8000 give 80 of them.
    Run("sox -n -r 8000 -c 4 -e floating-point -b 32 " + Q(full) + " synth 0.01 sine 300");
    const std::string bytes = qortest::ReadWholeFile(full);
    ASSERT_GT(bytes.size(), 200u);
    {
        std::FILE* f = std::fopen(cut.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size() - 6, f);  // 10 of the last frame's 16 bytes stay
        std::fclose(f);
    }
    ProjektInfo* pi = ImportAiffByConversion(nullptr, Win("fourcut.aifc").c_str(), Local("fourcut.wav"));
    // The import may or may not yield a project; the test looks at the WAV file left behind.
    if (pi) DeleteProjekt(pi);
    const std::string wav = qortest::ReadWholeFile(Local("fourcut.wav"));
    ASSERT_GE(wav.size(), 44u);
    // Past 44 header bytes the data must divide by the 16-byte frame; keeping the 10 bytes of the
    // cut frame would leave a remainder of 10.
    EXPECT_EQ((wav.size() - 44) % 16, 0u) << "whole frames only";
}

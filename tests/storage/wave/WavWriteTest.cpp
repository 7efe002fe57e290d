// WAV writing: files that sox and ffmpeg read with the same samples, the float export
// at lower resolution, and the 8-bit sign flip applied once each way.
#include <gtest/gtest.h>

#include <cmath>

#include "storage/AudioFileFixture.h"
#include "engine/samples/VPointer.h"
#include "storage/open/OpenAudio.h"
#include "storage/wave/WavWrite.h"

using namespace qortest;

namespace {
// Each test fills a project with known bytes, writes it through the WAV writer and compares the
// output with those bytes. The comparison uses sox or ffmpeg as independent readers, the raw file
// bytes, or the project opened again. The fixture adds nothing of its own; it only gives these
// tests their own suite name.
class WavWriteTest : public AudioFileTest {};

// Fills a string from a 32-bit linear congruential generator whose unsigned arithmetic wraps by
// definition. The same size and seed give the same bytes on each run, so a failure repeats, and
// different seeds keep two tracks apart.
std::string Pattern(size_t bytes, int seed) {
    std::string s(bytes, '\0');
    uint32_t x = static_cast<uint32_t>(seed) * 2654435761u + 1;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        // Bits 16 to 23 are taken because the low bits of such a generator repeat after very few
        // steps.
        c = static_cast<char>(x >> 16);
    }
    return s;
}

// Copies the floats' memory unchanged. Comparing the result with little-endian file data therefore
// relies on a little-endian host.
std::string Floats(const std::vector<float>& v) { return std::string(reinterpret_cast<const char*>(v.data()), v.size() * 4); }
}  // namespace

// For one track the expected data is that track's bytes as they stand, also for "i16.wav", whose
// single stereo track is already interleaved. Two tracks have to be interleaved by the test first.
TEST_F(WavWriteTest, ProjectLayoutsReadBackBySoxAndFfmpeg) {
    struct Case {
        const char* name;
        int tracks, bits;
        uint32_t flags;
        const char* soxArgs;  // raw encoding sox is asked for
        // A null format skips the ffmpeg comparison; sox checks each layout either way.
        const char* ffFormat;  // ffmpeg checks one file of each layout
        int channels;
    } cases[] = {
        {"m8.wav", 1, 8, SF_RAM, "-e unsigned-integer -b 8", "u8", 1},
        {"m16.wav", 1, 16, SF_RAM, "-e signed-integer -b 16", nullptr, 1},
        {"i16.wav", 1, 16, SF_RAM | SF_STEREO, "-e signed-integer -b 16", "s16le", 2},
        {"t16.wav", 2, 16, SF_RAM, "-e signed-integer -b 16", nullptr, 2},
        {"t8.wav", 2, 8, SF_RAM, "-e unsigned-integer -b 8", "u8", 2},
        {"tf.wav", 2, 32, SF_RAM, "-e floating-point -b 32", "f32le", 2},
        {"hd16.wav", 2, 16, SF_FILE, "-e signed-integer -b 16", "s16le", 2},
        {"hd8.wav", 1, 8, SF_FILE, "-e unsigned-integer -b 8", nullptr, 1},
    };
    for (auto& c : cases) {
        // With one 8-bit channel this makes 30001 data bytes, so the odd-sized data chunk that
        // RIFF pads to an even length is covered too.
        const int64_t frames = 30001;  // several blocks, an odd count
        ProjektInfo* pi = NewProject(c.name, c.tracks, frames, c.bits, c.flags, 32000);
        ASSERT_NE(pi, nullptr) << c.name;
        std::vector<std::string> data;
        for (int t = 0; t < c.tracks; ++t) {
            SampleInfo* si = Track(pi, t);
            // The seed is the track number plus one, so exchanged channels would show up as a
            // mismatch.
            std::string bytes = Pattern(static_cast<size_t>(SampleDataBytes(si)), t + 1);
            // Random bit patterns could be NaN, infinite or beyond full scale, which sox would not
            // hand back unchanged. Only the size of the pattern is kept, and its content is
            // replaced by a sine of peak 0.9 with a different frequency for each track.
            if (c.bits == 32) {
                std::vector<float> f(bytes.size() / 4);
                for (size_t i = 0; i < f.size(); ++i) f[i] = std::sin(0.001f * static_cast<float>(i) * (t + 1)) * 0.9f;
                bytes = Floats(f);
            }
            Fill(si, bytes);
            data.push_back(bytes);
        }
        // The file holds the values interleaved in the file representation.
        std::string expected;
        if (c.tracks == 1) {
            expected = data[0];
        } else {
            const size_t w = c.bits / 8;
            // Takes one whole value from each track in turn. For 16 bits, w is 2: bytes 0-1 of
            // track 0, bytes 0-1 of track 1, then bytes 2-3 of track 0.
            for (size_t i = 0; i < data[0].size(); i += w) expected += data[0].substr(i, w) + data[1].substr(i, w);
        }
        // The prefix keeps the output apart from the name the project itself was created with.
        const std::string out = Local(std::string("out_") + c.name);
        ASSERT_EQ(WriteWavFile(plat::os::ToWindowsPath(out).c_str(), pi), 1) << c.name;
        EXPECT_EQ(Shell("soxi -c " + Q(out)), std::to_string(c.channels) + "\n") << c.name;
        EXPECT_EQ(Shell("soxi -r " + Q(out)), "32000\n") << c.name;
        const std::string soxData = SoxRaw(out, c.soxArgs);
        if (c.bits == 32) {
            // sox passes floats through 32-bit integers: equal within its rounding.
            ASSERT_EQ(soxData.size(), expected.size());
            for (size_t i = 0; i < expected.size(); i += 4) {
                float a, b;
                std::memcpy(&a, soxData.data() + i, 4);
                std::memcpy(&b, expected.data() + i, 4);
                // Floats just below 1.0 are 2^-24 apart, about 6e-8, so the tolerance admits one
                // such step but not two.
                ASSERT_NEAR(a, b, 1e-7) << c.name << " value " << i / 4;
            }
        } else {
            EXPECT_TRUE(soxData == expected) << c.name;
        }
        if (c.ffFormat) {
            // ffmpeg's floats are compared byte for byte, without the tolerance the sox path
            // needs.
            const std::string ff = Shell("ffmpeg -v error -i " + Q(out) + " -f " + c.ffFormat + " -");
            EXPECT_TRUE(ff == expected) << c.name << " ffmpeg " << ff.size() << " vs " << expected.size();
        }
        DeleteProjekt(pi);
    }
    // Checked only after the loop, when all the projects have been deleted.
    ExpectMemoryReturned();
    EXPECT_TRUE(messages.empty());
}

TEST_F(WavWriteTest, ChangesHeldInCachePagesAreWritten) {
    ProjektInfo* pi = NewProject("paged.wav", 1, 5000, 16, SF_FILE | SF_RIFF | SF_SINGLE_CHANNEL);
    ASSERT_NE(pi, nullptr);
    // Value 1000 of a 16-bit mono track lies at byte 2000 of its data, which is where the written
    // file is checked below.
    VPointer* vp = CreateShortPointer(Track(pi, 0), 1000, VP_WRITE, __FILE__, __LINE__, 0);
    ASSERT_NE(vp, nullptr);
    WritePointerValue(vp, 1234.0f);
    DeleteVPointer(vp);  // the page stays in the cache, dirty
    const std::string out = Local("paged_out.wav");
    ASSERT_EQ(WriteWavFile(plat::os::ToWindowsPath(out).c_str(), pi), 1);
    const std::string raw = SoxRaw(out, "-e signed-integer -b 16");
    // 5000 values of 2 bytes; the size has to hold before byte 2000 is read.
    ASSERT_EQ(raw.size(), 10000u);
    EXPECT_EQ(static_cast<int16_t>(GetLe16(reinterpret_cast<const uint8_t*>(raw.data()) + 2000)), 1234);
    // Bytes written to the file directly are what a pointer reads afterwards.
    Fill(Track(pi, 0), std::string(10000, '\x01'));
    vp = CreateShortPointer(Track(pi, 0), 1000, VP_READ, __FILE__, __LINE__, 0);
    ASSERT_NE(vp, nullptr);
    // Two bytes of 0x01 form 0x0101, which is 257. A page still holding the earlier change would
    // give 1234 here.
    EXPECT_EQ(ReadPointerValue(vp), 257.0f);
    DeleteVPointer(vp);
    DeleteProjekt(pi);
}

// The flip is its own inverse, so leaving it out both on writing and on opening would still return
// the same bytes. Checking the memory value separately pins down each direction.
TEST_F(WavWriteTest, EightBitReadsBackIdenticallyAfterWriteAndOpen) {
    ProjektInfo* pi = NewProject("eight.RAP", 1, 1000, 8, SF_RAM);
    ASSERT_NE(pi, nullptr);
    const std::string bytes = Pattern(1000, 7);
    Fill(Track(pi, 0), bytes);
    const std::string out = Local("eight.wav");
    ASSERT_EQ(WriteWavFile(plat::os::ToWindowsPath(out).c_str(), pi), 1);
    // The memory sample holds signed values: 0x80 in the file representation is 0 there.
    SampleInfo* si = Track(pi, 0);
    BlockEntry* be = HeadOf<BlockEntry>(&si->si_BlockList);
    // Flipping the top bit maps 0x00 to -128 and 0xFF to 127.
    EXPECT_EQ(static_cast<uint8_t>(be->be_Memory[0]), static_cast<uint8_t>(bytes[0] ^ 0x80));
    DeleteProjekt(pi);
    ProjektInfo* back = OpenWaveProjekt(plat::os::ToWindowsPath(out).c_str(), nullptr, OPEN_AUDIO, 1, nullptr, nullptr,
                                        nullptr, 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->pi_Length, 1000);
    EXPECT_TRUE(Content(Track(back, 0)) == bytes);
    DeleteProjekt(back);
}

// Peaks of 2.0 and 3.0 have to come down to full scale, while 0.5 must come out as 0.5 and not be
// raised.
TEST_F(WavWriteTest, FloatExportLowersOnlyProjectsAboveFullScale) {
    struct Case {
        float peak;
        int bits;
    } cases[] = {{2.0f, 16}, {0.5f, 16}, {2.0f, 24}, {0.5f, 24}, {3.0f, 20}};
    for (auto& c : cases) {
        ProjektInfo* pi = NewProject("float.RAP", 1, 100, 32, SF_RAM | SF_STEREO, 48000);
        ASSERT_NE(pi, nullptr);
        std::vector<float> v(200);
        // Odd values hold the negative peak and even ones half the positive peak, so the magnitude
        // is the same whichever frame is looked at.
        for (size_t i = 0; i < v.size(); ++i) v[i] = c.peak * ((i % 2) ? -1.0f : 0.5f);
        // Puts the positive peak at one known index, which the 20-bit case reads back directly.
        v[10] = c.peak;
        Fill(Track(pi, 0), Floats(v));
        const std::string out = Local("export.wav");
        ASSERT_EQ(WriteFloatAsWav(plat::os::ToWindowsPath(out).c_str(), pi, 2, c.bits), 1);
        // Offset 36 follows the 12-byte RIFF header and a "fmt " chunk of 8 + 16 bytes.
        const std::string file = ReadBytes(out);
        // "fmt " then "Afra" with the byte count of 100 frames.
        ASSERT_EQ(file.substr(36, 4), "Afra");
        const int bytes = c.bits == 16 ? 2 : 3;
        EXPECT_EQ(static_cast<uint8_t>(file[44]), 5);
        EXPECT_EQ(static_cast<uint8_t>(file[46]), 6);
        // The count covers both channels: 100 * 2 * 2 = 400 for 16 bits, and 600 for 20 and 24
        // bits.
        EXPECT_EQ(GetLe32(reinterpret_cast<const uint8_t*>(file.data()) + 48), static_cast<uint32_t>(100 * bytes * 2));
        // The loudest value reaches full scale when the project is louder, else it stays.
        const double want = std::min(1.0, static_cast<double>(c.peak));
        if (c.bits == 20) {
            // 20 bits lie in the upper bits of 3-byte values; the peak is at value 10 of the data.
            const auto* d = reinterpret_cast<const uint8_t*>(file.data()) + 64 + 30;
            // The three bytes go to the top of a 32-bit word, and the shift back by 8 extends the
            // sign. The largest 20-bit value, 0x7FFFF0, is 8388592 and lies exactly 2^-19 below
            // 1.0, which the tolerance just admits.
            const int32_t v = static_cast<int32_t>((static_cast<uint32_t>(d[2]) << 24) | (d[1] << 16) | (d[0] << 8)) >> 8;
            // Within one step of 20 bits, and on their grid (the lowest 4 bits zero).
            EXPECT_NEAR(v / 8388608.0, want, std::ldexp(1.0, -19));
            EXPECT_EQ(v & 0xF, 0);
        } else {
            EXPECT_EQ(Shell("soxi -b " + Q(out)), std::to_string(c.bits) + "\n");
            const std::string raw = SoxRaw(out, "-e signed-integer -b 32");
            ASSERT_EQ(raw.size(), 800u);
            // Kept in 64 bits because the magnitude of -2147483648 does not fit into 32 signed
            // bits.
            int64_t peak = 0;
            for (size_t i = 0; i < 200; ++i)
                peak = std::max<int64_t>(peak, std::abs(static_cast<int64_t>(static_cast<int32_t>(
                                                   GetLe32(reinterpret_cast<const uint8_t*>(raw.data()) + 4 * i)))));
            // One 16-bit step is about 3e-5, so the limit allows roughly three of them.
            EXPECT_NEAR(static_cast<double>(peak) / 2147483648.0, want, 1e-4) << c.peak << " " << c.bits;
        }
        DeleteProjekt(pi);
    }
}

TEST_F(WavWriteTest, ExportRefusalsAndLayoutsWithoutWriter) {
    // Two separate mono tracks are refused here, whereas a single stereo track is exported in the
    // test above.
    ProjektInfo* two = NewProject("two.RAP", 2, 100, 32, SF_RAM);
    EXPECT_EQ(ExportFloatAs(two, 16, nullptr), 0);
    EXPECT_TRUE(SawMessage("Export only allowed with Mono or Stereo projects"));
    ProjektInfo* ints = NewProject("ints.RAP", 1, 100, 16, SF_RAM);
    // Integer projects are refused as well.
    EXPECT_EQ(ExportFloatAs(ints, 16, nullptr), 0);
    MmioHandle h = OpenWaveFile(Win("x.wav"), MMIO_CREATE | MMIO_READWRITE, 0);
    // Cleared so that the next search can only find what the data writer reports.
    messages.clear();
    // The result is 1 although no data is written. The message and the file size of 0 are what
    // show that this layout has no writer.
    EXPECT_EQ(WriteProjektData(ints, h, FT_RAW16BE_MONO, nullptr), 1);
    EXPECT_TRUE(SawMessage("NOT YET IMPLEMENTED"));
    EXPECT_EQ(FileSizeOf(h), 0);
    CloseWaveFile(h);
    DeleteProjekt(two);
    DeleteProjekt(ints);
}

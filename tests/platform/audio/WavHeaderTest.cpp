// The one WAVE header reader: its verdict and layout over a table of damaged
// headers, and the file input device, which plays the frames a cut file holds.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/audio/Backends.h"
#include "platform/audio/WavHeader.h"

using namespace plat::audio;

namespace {
// Emits the low byte first whatever the host's byte order: 4000 is 0x0FA0 and becomes A0 0F 00 00.
std::string Le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
    return s;
}
std::string Le16(uint16_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; }
// Builds a whole 24-byte chunk: an 8-byte header and the 16 bytes it announces. The block align is
// passed in, not worked out from channels and bits, so that a row can make the fields contradict
// each other. The byte rate wraps in 32 bits for the all-ones rate.
std::string Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t align) {
    return "fmt " + Le32(16) + Le16(tag) + Le16(channels) + Le32(rate) + Le32(rate * align) + Le16(align) + Le16(bits);
}
// Takes the size as given, so a row can state a wrong one; the overload below fills in the true
// one, which counts the four bytes of "WAVE" as well as the body.
std::string Riff(const std::string& body, uint32_t size) { return "RIFF" + Le32(size) + "WAVE" + body; }
std::string Riff(const std::string& body) { return Riff(body, static_cast<uint32_t>(body.size() + 4)); }

// Serves the bytes from memory the way a file read would: a request that crosses the end gets a
// short count, one at or past the end gets 0. The true length goes in separately, so the reader
// can compare the sizes a header claims with what is there.
WavProblem Read(const std::string& bytes, WavLayout* l) {
    return ReadWavLayout(
        [&](int64_t pos, void* buf, int64_t n) -> int64_t {
            if (pos >= static_cast<int64_t>(bytes.size())) return 0;
            const int64_t k = std::min<int64_t>(n, static_cast<int64_t>(bytes.size()) - pos);
            std::memcpy(buf, bytes.data() + pos, static_cast<size_t>(k));
            return k;
        },
        static_cast<int64_t>(bytes.size()), l);
}
}  // namespace

// Each row spoils one thing in an otherwise readable file. With a RIFF size of 30 the walk ends at
// byte 38: the format chunk ends at 36, so the data chunk's header no longer fits. In the nested
// row the outer data chunk holds 8 bytes, 2 frames; taking the one inside the list would give 1.
TEST(WavHeader, OneSetOfRulesForEveryDamage) {
    const std::string pcm(4000, '\x11');  // 1000 frames of 16-bit stereo
    const std::string fmt = Fmt(1, 2, 44100, 16, 4);
    // Frames are rounded down to whole blocks: 2003 bytes at 4 a frame give 500, 3999 give 999. A
    // stated size of 0 counts as running to the end and not as cut, while a size larger than the
    // file is cut.
    struct {
        const char* what;
        std::string bytes;
        WavProblem problem;
        int64_t frames;
        bool cut;
    } rows[] = {
        {"plain", Riff(fmt + "data" + Le32(4000) + pcm), WavProblem::None, 1000, false},
        {"riff size 0", Riff(fmt + "data" + Le32(4000) + pcm, 0), WavProblem::None, 1000, false},
        {"riff size all ones", Riff(fmt + "data" + Le32(4000) + pcm, 0xFFFFFFFF), WavProblem::None, 1000, false},
        {"riff size short", Riff(fmt + "data" + Le32(4000) + pcm, 30), WavProblem::NoData, 0, false},
        {"data size 0 runs to the end", Riff(fmt + "data" + Le32(0) + pcm), WavProblem::None, 1000, false},
        {"data size all ones", Riff(fmt + "data" + Le32(0xFFFFFFFF) + pcm), WavProblem::None, 1000, true},
        {"data past the end", Riff(fmt + "data" + Le32(9000) + pcm.substr(0, 2003)), WavProblem::None, 500, true},
        {"odd data size", Riff(fmt + "data" + Le32(3999) + pcm), WavProblem::None, 999, false},
        {"zero-size chunks", Riff("JUNK" + Le32(0) + fmt + "LIST" + Le32(0) + "data" + Le32(4000) + pcm), WavProblem::None,
         1000, false},
        {"odd chunk padded", Riff("JUNK" + Le32(3) + "abc" + std::string(1, '\0') + fmt + "data" + Le32(4000) + pcm),
         WavProblem::None, 1000, false},
        {"nested data inside a list is not the data",
         Riff("LIST" + Le32(16) + "INFO" + "data" + Le32(4) + "abcd" + fmt + "data" + Le32(8) + pcm.substr(0, 8)),
         WavProblem::None, 2, false},
        {"data before format", Riff("data" + Le32(4000) + pcm + fmt), WavProblem::None, 1000, false},
        {"cut in the header", Riff(fmt).substr(0, 30), WavProblem::FormatCut, 0, false},
        {"no RIFF", "RIFX" + Riff(fmt).substr(4), WavProblem::NotWave, 0, false},
        {"short format", Riff("fmt " + Le32(8) + std::string(8, '\1') + "data" + Le32(4) + "abcd"), WavProblem::FormatCut, 0,
         false},
        {"format past the end", Riff("fmt " + Le32(0xFFFFFFF0) + fmt.substr(8)), WavProblem::FormatCut, 0, false},
        {"rate all ones", Riff(Fmt(1, 2, 0xFFFFFFFF, 16, 4) + "data" + Le32(4) + "abcd"), WavProblem::Rate, 0, false},
        {"rate below the limit", Riff(Fmt(1, 2, 4000, 16, 4) + "data" + Le32(4) + "abcd"), WavProblem::Rate, 0, false},
        {"no channels", Riff(Fmt(1, 0, 44100, 16, 4) + "data" + Le32(4) + "abcd"), WavProblem::Channels, 0, false},
        {"too many channels", Riff(Fmt(1, 33, 44100, 16, 66) + "data" + Le32(4) + "abcd"), WavProblem::Channels, 0, false},
        {"block align 0", Riff(Fmt(1, 2, 44100, 16, 0) + "data" + Le32(4) + "abcd"), WavProblem::BlockAlign, 0, false},
        {"bits wider than the value", Riff(Fmt(1, 2, 44100, 24, 4) + "data" + Le32(4) + "abcd"), WavProblem::Bits, 0, false},
        {"float of 16 bits", Riff(Fmt(3, 2, 44100, 16, 4) + "data" + Le32(4) + "abcd"), WavProblem::Bits, 0, false},
        {"mp3", Riff(Fmt(0x55, 2, 44100, 0, 1) + "data" + Le32(4) + "abcd"), WavProblem::Unsupported, 0, false},
        {"no data", Riff(fmt + "LIST" + Le32(4) + "INFO"), WavProblem::NoData, 0, false},
        {"24-bit mono", Riff(Fmt(1, 1, 48000, 24, 3) + "data" + Le32(300) + pcm.substr(0, 300)), WavProblem::None, 100, false},
    };
    for (const auto& r : rows) {
        WavLayout l;
        EXPECT_EQ(Read(r.bytes, &l), r.problem) << r.what;
        // A refused header must still give a message to show; its layout is not compared, so the
        // last two columns of such a row have no effect.
        if (r.problem != WavProblem::None) {
            EXPECT_FALSE(WavProblemText(r.problem, l).empty()) << r.what;
            continue;
        }
        EXPECT_EQ(l.Frames(), r.frames) << r.what;
        EXPECT_EQ(l.cut, r.cut) << r.what;
        // The notice for the user and the flag must agree in both directions: text when cut, none
        // otherwise.
        EXPECT_EQ(l.cut, !WavCutText(l).empty()) << r.what;
        // Holds for the cut rows too: the layout must carry the bytes present, not the 9000 the
        // header claims, or a caller would read past the end.
        EXPECT_LE(l.dataOffset + l.dataBytes, static_cast<int64_t>(r.bytes.size())) << r.what;
    }
    // A walk is bounded: a file of nothing but empty chunks ends without a verdict of data.
    std::string many;
    // 70000 headers of 8 bytes put the valid format and data chunks 560000 bytes in. The expected
    // verdict is NoFormat although both are there, because the walk gives up before it reaches
    // them.
    for (int i = 0; i < 70000; ++i) many += "JUNK" + Le32(0);
    WavLayout l;
    EXPECT_EQ(Read(Riff(many + fmt + "data" + Le32(4) + "abcd"), &l), WavProblem::NoFormat);
}

TEST(WavHeader, FileInputDeliversTheFramesACutFileHolds) {
    qortest::ScratchDir dir;
    const std::string good = dir.File("good.wav");
    // 0.1 s at 8000 Hz is 800 frames of 4 bytes, 3200 in all.
    qortest::Shell("sox -n -r 8000 -b 16 -c 2 '" + good + "' synth 0.1 sine 440 noise vol 0.5");
    const std::string bytes = qortest::ReadWholeFile(good);
    // The rows below splice at fixed offsets, the data size at byte 40 and the samples from 44, so
    // they need exactly this 44-byte header.
    ASSERT_EQ(bytes.size(), 44u + 3200u);
    struct {
        const char* name;
        std::string file;
        size_t frames;
    } rows[] = {
        {"cut.wav", bytes.substr(0, 44 + 1002), 250},
        {"unsized.wav", bytes.substr(0, 40) + Le32(0xFFFFFFFF) + bytes.substr(44), 800},
        {"past.wav", bytes.substr(0, 40) + Le32(90000) + bytes.substr(44), 800},
    };
    for (const auto& r : rows) {
        const std::string path = dir.File(r.name);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the input opens it.
        std::ofstream(path, std::ios::binary) << r.file;
        auto input = detail::MakeFileInput(path, false);
        const WaveFormat f = MakePcmFormat(2, 8000, 16);
        std::unique_ptr<detail::Source> source;
        ASSERT_EQ(input->Open(0, f, &source), MMSYSERR_NOERROR) << r.name;
        detail::Stream stream(false, f, nullptr, 0, 1);
        std::string got;
        std::vector<char> buf(1000);
        while (!source->Exhausted()) {
            const uint32_t n = source->Capture(buf.data(), static_cast<uint32_t>(buf.size()), stream, 0);
            // Ends the loop if the source delivers nothing without reporting that it is exhausted;
            // the comparison below then shows what is lacking.
            if (n == 0) break;
            got.append(buf.data(), n);
        }
        // In the cut file 1002 bytes remain, 250 frames and 2 bytes over; those 2 must not be
        // delivered.
        EXPECT_EQ(got, bytes.substr(44, r.frames * 4)) << r.name;
    }
    // A file that is no WAV is no device format.
    std::ofstream(dir.File("junk.wav"), std::ios::binary) << "RIFF";
    auto input = detail::MakeFileInput(dir.File("junk.wav"), false);
    std::unique_ptr<detail::Source> source;
    EXPECT_NE(input->Open(0, MakePcmFormat(2, 8000, 16), &source), MMSYSERR_NOERROR);
}

// A mono file opened as a stereo device gives each of its values on both sides, in
// whole frames whatever the buffer size; a stereo file is no mono device.
TEST(WavHeader, FileInputDeliversAMonoFileOnBothSidesOfAStereoOpen) {
    qortest::ScratchDir dir;
    const std::string mono = dir.File("mono.wav"), stereo = dir.File("stereo.wav");
    qortest::Shell("sox -n -r 8000 -b 16 -c 1 '" + mono + "' synth 0.1 sine 440 noise vol 0.5");
    qortest::Shell("sox -n -r 8000 -b 16 -c 2 '" + stereo + "' synth 0.1 sine 440 vol 0.5");
    const std::string bytes = qortest::ReadWholeFile(mono).substr(44);
    ASSERT_EQ(bytes.size(), 1600u);
    auto input = detail::MakeFileInput(mono, false);
    const WaveFormat f = MakePcmFormat(2, 8000, 16);
    std::unique_ptr<detail::Source> source;
    ASSERT_EQ(input->Check(0, f), MMSYSERR_NOERROR);
    ASSERT_EQ(input->Open(0, f, &source), MMSYSERR_NOERROR);
    detail::Stream stream(false, f, nullptr, 0, 1);
    std::string got;
    std::vector<char> buf(1002);  // not a whole number of stereo frames
    while (!source->Exhausted()) {
        const uint32_t n = source->Capture(buf.data(), static_cast<uint32_t>(buf.size()), stream, 0);
        if (n == 0) break;
        // The buffer has room for 250 frames and 2 bytes, so a full read must stop at 1000;
        // filling it would split a frame across two calls.
        EXPECT_EQ(n % 4, 0u);
        got.append(buf.data(), n);
    }
    std::string want;
    // Writes each 2-byte value twice in a row, left then right, so the 1600 mono bytes become
    // 3200.
    for (size_t i = 0; i + 2 <= bytes.size(); i += 2) want += bytes.substr(i, 2) + bytes.substr(i, 2);
    EXPECT_EQ(got, want);
    EXPECT_NE(detail::MakeFileInput(stereo, false)->Check(0, MakePcmFormat(1, 8000, 16)), MMSYSERR_NOERROR);
}

// The MP3, MPEG audio and Ogg Vorbis readers on files made by lame, twolame and oggenc:
// within -70 dBFS RMS of ffmpeg's decode after one alignment, random reads equal to
// the reader's own sequential decode, the frame table handed out and taken back
// without a scan, and the factory's choice of reader by extension.
#include <gtest/gtest.h>

#include "ReaderTestSupport.h"
#include "media/AudioReaders.h"
#include "media/MP3Reader.h"
#include "media/MPEGReader.h"
#include "media/OGGReader.h"

namespace qortest {
namespace {

// A progress object that notes what it was told.
struct NotedProgress : WorkSimpleCallback {
    std::vector<std::string> begun;
    int32_t Begin(const char* text, int32_t, int32_t, uint32_t, uint32_t, int32_t) override {
        begun.push_back(text ? text : "");
        return 0;
    }
    int32_t Step(uint32_t, uint32_t) override { return 0; }
    int32_t End() override { return 0; }
};

// A ".mus" container around an MPEG stream: the 36-byte header with the frame count
// at byte 24 and the trailer length at byte 32, then the stream, then the trailer.
void WriteMus(const std::string& stream, const std::string& path, uint32_t frames, const std::string& trailer) {
    std::string h(36, '\0');
    h.replace(0, 8, "MusiFile");
    for (int i = 0; i < 4; ++i) h[24 + i] = static_cast<char>(frames >> (8 * i));
    for (int i = 0; i < 4; ++i) h[32 + i] = static_cast<char>(trailer.size() >> (8 * i));
    WriteTextFile(path, h + ReadWholeFile(stream) + trailer);
}

class MpegOggReaders : public ::testing::Test {
protected:
    void SetUp() override {
        src = dir.File("src.wav");
        ASSERT_TRUE(Sox("-n -r 44100 -c 2 -b 16 " + Quote(src) +
                        " synth 1.6 sine 330 sine 520 vol 0.5 : synth 0.4 pinknoise vol 0.6"));
    }
    ScratchDir dir;
    std::string src;
};

TEST_F(MpegOggReaders, DecodesAgreeWithFfmpegAndSeeksWithTheirOwnDecode) {
    const std::string mp3 = dir.File("a.mp3"), mp2 = dir.File("a.mp2"), mpg = dir.File("a.mpg"),
                      inWav = dir.File("mp2in.wav"), mus = dir.File("a.mus"), ogg = dir.File("a.ogg");
    ASSERT_TRUE(RunTool("lame --quiet -b 160 " + Quote(src) + " " + Quote(mp3)));
    ASSERT_TRUE(RunTool("twolame --quiet -b 224 " + Quote(src) + " " + Quote(mp2)));
    ASSERT_TRUE(RunTool("cp " + Quote(mp2) + " " + Quote(mpg)));
    ASSERT_TRUE(RunTool("ffmpeg -v error -y -i " + Quote(src) + " -c:a mp2 -b:a 192k " + Quote(inWav)));
    ASSERT_TRUE(RunTool("oggenc -Q -q 6 " + Quote(src) + " -o " + Quote(ogg)));
    // The .mus holds the MP2 stream's frames (1152 samples each) and a trailer.
    const int64_t mp2Frames = static_cast<int64_t>(FfmpegDecode16(mp2).size() / 2 / 1152);
    WriteMus(mp2, mus, static_cast<uint32_t>(mp2Frames), "TRAILING BYTES NOT AUDIO");
    const struct {
        std::string path;
        int32_t kind;
        uint32_t fileKind;
    } cases[] = {{mp3, 1, 1}, {mpg, 2, 8}, {inWav, 2, 8}, {mus, 2, 8}, {ogg, 7, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        int32_t kind = -1;
        std::unique_ptr<AudioReader2> r(CreateAudioReader(Win(c.path).c_str(), &kind, 0));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(kind, c.kind);
        ASSERT_EQ(r->CanRead(Win(c.path).c_str()), 0);
        ASSERT_EQ(r->Open(Win(c.path).c_str(), nullptr, 0, nullptr), READER_S_OK);
        StreamInfo info{};
        ASSERT_EQ(r->GetFormat(&info, 0), READER_S_OK);
        EXPECT_EQ(info.fileKind, c.fileKind);
        ASSERT_EQ(info.format.nChannels, 2);
        EXPECT_EQ(info.format.nSamplesPerSec, 44100u);
        ASSERT_GT(info.length, 60000);
        const std::vector<int16_t> ours = ReadAllFrames<int16_t>(*r, 2, info.length, 3001);
        const std::vector<int16_t> ref = c.path == mus ? FfmpegDecode16(mp2) : FfmpegDecode16(c.path);
        int lag = 0;
        EXPECT_LE(AlignedRmsDb(ours, ref, 2, 2400, &lag), -70.0) << "lag " << lag;
        int64_t where = -1;
        EXPECT_EQ(RandomReadsDiffer(*r, 2, ours, &where), 0) << "at frame " << where;
        // At and past the end nothing is read: what the count still holds is silence.
        std::vector<int16_t> tail(64, 1);
        int32_t bytes = 128;
        EXPECT_EQ(r->Read(info.length, tail.data(), &bytes, 0), READER_S_OK);
        ASSERT_GE(bytes, 0);
        EXPECT_EQ(std::count(tail.begin(), tail.begin() + bytes / 2, 0), bytes / 2);
        if (c.path == mus) EXPECT_EQ(info.length, mp2Frames * 1152);
    }
}

// Layer II: a read at frame 1152 delivers what the sequential decode holds there.
TEST_F(MpegOggReaders, LayerTwoFromTheSecondFrameEqualsPlayingThrough) {
    const std::string mpg = dir.File("b.mpg");
    ASSERT_TRUE(RunTool("twolame --quiet -b 192 " + Quote(src) + " " + Quote(mpg)));
    CMPEGReader seq(false), jump(false);
    ASSERT_EQ(seq.Open(Win(mpg).c_str(), nullptr, 0, nullptr), READER_S_OK);
    ASSERT_EQ(jump.Open(Win(mpg).c_str(), nullptr, 0, nullptr), READER_S_OK);
    StreamInfo info{};
    ASSERT_EQ(seq.GetFormat(&info, 0), READER_S_OK);
    const std::vector<int16_t> all = ReadAllFrames<int16_t>(seq, 2, info.length, 1152);
    std::vector<int16_t> got(2 * 3000);
    int32_t bytes = 3000 * 4;
    ASSERT_EQ(jump.Read(1152, got.data(), &bytes, 0), READER_S_OK);
    for (int i = 0; i < 6000; ++i) ASSERT_EQ(got[i], all[1152 * 2 + i]) << i;
    // The index answers which frame holds a byte; the header of a ".mus" lies before
    // the first frame.
    const std::string mus = dir.File("b.mus");
    WriteMus(mpg, mus, 0, "");
    CMPEGReader wrapped(false);
    ASSERT_EQ(wrapped.Open(Win(mus).c_str(), nullptr, 0, nullptr), READER_S_OK);
    StreamInfo musInfo{};
    ASSERT_EQ(wrapped.GetFormat(&musInfo, 0), READER_S_OK);
    EXPECT_EQ(musInfo.length, info.length);
    int32_t index = 7;
    EXPECT_EQ(wrapped.FindFrame(10, &index), 1);
    EXPECT_EQ(index, -1);
    ASSERT_GT(musInfo.extraSize, 12u);
    const auto* table = static_cast<const uint32_t*>(musInfo.extraData);
    EXPECT_EQ(table[0], 36u);
    EXPECT_EQ(wrapped.FindFrame(static_cast<int32_t>(table[2] + 10), &index), 0);
    EXPECT_EQ(index, 2);
}

// The MP3 frame table: built by a scan under "Scanning MPEG file...", handed out as the
// extra block; an open with it as hint does not scan and reads the same samples. A
// 64 kbit/s stream is read as well as described.
TEST_F(MpegOggReaders, TheMp3FrameTableSkipsTheScanAndLowRatesAreRead) {
    const std::string mp3 = dir.File("c.mp3"), low = dir.File("low.mp3");
    ASSERT_TRUE(RunTool("lame --quiet -b 128 " + Quote(src) + " " + Quote(mp3)));
    ASSERT_TRUE(RunTool("lame --quiet --resample 44.1 -b 64 " + Quote(src) + " " + Quote(low)));
    NotedProgress scanned, hinted;
    CMP3Reader first(false), second(false);
    ASSERT_EQ(first.Open(Win(mp3).c_str(), nullptr, 0, &scanned), READER_S_OK);
    ASSERT_EQ(scanned.begun, std::vector<std::string>{"Scanning MPEG file..."});
    StreamInfo info{};
    ASSERT_EQ(first.GetFormat(&info, 0), READER_S_OK);
    EXPECT_EQ(info.validMask, 0xFBu);
    ASSERT_EQ(info.extraKind, 1u);
    const SourceBlock hint{1, info.extraSize, info.extraData};
    ASSERT_EQ(second.Open(Win(mp3).c_str(), &hint, 0, &hinted), READER_S_OK);
    EXPECT_TRUE(hinted.begun.empty());
    StreamInfo again{};
    ASSERT_EQ(second.GetFormat(&again, 0), READER_S_OK);
    EXPECT_EQ(again.length, info.length);
    EXPECT_EQ(ReadAllFrames<int16_t>(second, 2, again.length, 5000), ReadAllFrames<int16_t>(first, 2, info.length, 5000));
    CMP3Reader reading(false), informing(true);
    EXPECT_EQ(reading.CanRead(Win(low).c_str()), 0);
    EXPECT_EQ(informing.CanRead(Win(low).c_str()), 0);
    ASSERT_EQ(informing.GetFormat(&info, 0), READER_S_OK);
    EXPECT_EQ(info.validMask, 0xB3u);
    EXPECT_STREQ(info.description, "44100 Hz, Stereo, 64 kBit/s");
}

// The factory by extension: MPEG audio in a ".WAV" goes to the MPEG reader (kind 2),
// the same file as ".wave" to none; ".mp3x" is MP3, ".mp" nothing, ".MOV" the AIFF
// reader (kind 5), ".mp2" and ".mpa" the MPEG reader; an empty path leaves the kind alone.
TEST_F(MpegOggReaders, TheFactoryChoosesByExtension) {
    const std::string mpegWav = dir.File("m.WAV");
    ASSERT_TRUE(RunTool("ffmpeg -v error -y -i " + Quote(src) + " -c:a mp2 -f wav " + Quote(mpegWav)));
    for (const char* copy : {"m.wave", "m.mp3x", "m.mp", "m.MOV", "m.mp2", "m.MPA"})
        ASSERT_TRUE(RunTool("cp " + Quote(mpegWav) + " " + Quote(dir.File(copy))));
    const struct {
        const char* name;
        bool made;
        int32_t kind;
    } cases[] = {{"m.WAV", true, 2}, {"m.wave", false, 0}, {"m.mp3x", true, 1}, {"m.mp", false, 0}, {"m.MOV", true, 5},
                 {"m.mp2", true, 2},  {"m.MPA", true, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t kind = -1;
        std::unique_ptr<AudioReader2> r(CreateAudioReader(Win(dir.File(c.name)).c_str(), &kind, 0));
        EXPECT_EQ(r != nullptr, c.made);
        EXPECT_EQ(kind, c.kind);
    }
    int32_t kind = 42;
    EXPECT_EQ(CreateAudioReader("", &kind, 0), nullptr);
    EXPECT_EQ(kind, 42);
    // Ogg Vorbis comments come with the format.
    const std::string ogg = dir.File("t.ogg");
    ASSERT_TRUE(RunTool("oggenc -Q -q 2 -t Title -a Artist " + Quote(src) + " -o " + Quote(ogg)));
    COGGReader reader;
    ASSERT_EQ(reader.Open(Win(ogg).c_str(), nullptr, 0, nullptr), READER_S_OK);
    StreamInfo info{};
    ASSERT_EQ(reader.GetFormat(&info, 0), READER_S_OK);
    std::vector<std::string> comments;
    for (uint32_t i = 0; i < info.commentCount; ++i) {
        std::string text = info.commentList[i];
        const size_t eq = text.find('=');
        for (size_t k = 0; k < eq && eq != std::string::npos; ++k) text[k] = static_cast<char>(std::toupper(text[k]));
        comments.push_back(text);
    }
    EXPECT_NE(std::find(comments.begin(), comments.end(), "TITLE=Title"), comments.end());
    EXPECT_NE(std::find(comments.begin(), comments.end(), "ARTIST=Artist"), comments.end());
}

}  // namespace
}  // namespace qortest

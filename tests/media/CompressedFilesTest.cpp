// Opening compressed files for a wave project: the file format handed to the opener
// (bits, channels, rate, length and the kind flags), message 1093 naming the path for
// damaged files of every kind, and the "mp3t" header's check against its source.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "ReaderTestSupport.h"
#include "engine/base/AppServices.h"
#include "media/CompressedFiles.h"
#include "platform/os/files/Path.h"
#include "storage/FileIdentify.h"

namespace qortest {
namespace {

class CompressedFiles : public ::testing::Test {
protected:
    void SetUp() override {
        GetAppHooks().showMessageBox = [this](const std::string& text, uint32_t, uint32_t) {
            messages.push_back(text);
            return 1;
        };
        src = dir.File("src.wav");
        ASSERT_TRUE(Sox("-n -r 32000 -c 2 -b 16 " + Quote(src) + " synth 0.8 sine 440 vol 0.5"));
    }
    void TearDown() override { GetAppHooks().showMessageBox = nullptr; }
    ScratchDir dir;
    std::string src;
    std::vector<std::string> messages;
};

TEST_F(CompressedFiles, TheFormatAndKindFlagsGoToTheOpener) {
    const std::string mono = dir.File("mono.wav"), mp3 = dir.File("a.mp3"), mpg = dir.File("a.mpg"), inWav = dir.File("in.wav");
    ASSERT_TRUE(Sox(Quote(src) + " -c 1 -e ms-adpcm " + Quote(mono)));
    ASSERT_TRUE(RunTool("lame --quiet -b 128 " + Quote(src) + " " + Quote(mp3)));
    ASSERT_TRUE(RunTool("twolame --quiet -b 192 " + Quote(src) + " " + Quote(mpg)));
    ASSERT_TRUE(RunTool("ffmpeg -v error -y -i " + Quote(src) + " -c:a mp2 " + Quote(inWav)));
    const struct {
        std::string path;
        int channels;
        uint32_t flags;
        int32_t kind;
    } cases[] = {{mono, 1, 0x20000060u, 0},
                 {mp3, 2, 0x200000A0u | 0x80000000u, 1},
                 {mpg, 2, 0x200000A0u | 0x00800000u, 2},
                 {inWav, 2, 0x200000A0u, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        AudioReader2* reader = nullptr;
        int32_t kind = -1;
        ASSERT_TRUE(OpenCompressedFile(Win(c.path).c_str(), &reader, &kind));
        std::unique_ptr<AudioReader2> owned(reader);
        EXPECT_EQ(kind, c.kind);
        const DetectedFileFormat& df = GetDetectedFileFormat();
        EXPECT_EQ(df.df_Type, FT_COMPRESSED);
        EXPECT_EQ(df.df_Bits, 16);
        EXPECT_EQ(df.df_Bytes, 2);
        EXPECT_EQ(df.df_Channels, c.channels);
        EXPECT_EQ(df.df_Rate, 32000);
        EXPECT_EQ(df.df_Flags, c.flags);
        EXPECT_GE(df.df_Length, 25600);
        EXPECT_LE(df.df_Length, 25600 + 2304);
    }
    EXPECT_TRUE(messages.empty());
}

// Damaged files of each kind: no reader delivers them, and the message names the path.
TEST_F(CompressedFiles, DamagedFilesAreRefusedWithTheirPath) {
    const std::string ima = dir.File("ima.wav"), ogg = dir.File("ok.ogg");
    ASSERT_TRUE(Sox(Quote(src) + " -e ima-adpcm " + Quote(ima)));
    ASSERT_TRUE(RunTool("oggenc -Q " + Quote(src) + " -o " + Quote(ogg)));
    std::string imaBytes = ReadWholeFile(ima);
    imaBytes[22] = 0;  // no channels
    imaBytes[23] = 0;
    WriteTextFile(dir.File("nochannels.wav"), imaBytes);
    WriteTextFile(dir.File("noise.mp3"), std::string("ID3\x03") + std::string(3000, '\x11'));
    WriteTextFile(dir.File("noise.mpg"), std::string(3000, '\x22'));
    WriteTextFile(dir.File("cut.ogg"), ReadWholeFile(ogg).substr(0, 200));
    WriteTextFile(dir.File("empty.mus"), "MusiFile" + std::string(28, '\xff'));
    for (const char* name : {"noise.mp3", "noise.mpg", "cut.ogg", "empty.mus"}) {
        SCOPED_TRACE(name);
        messages.clear();
        AudioReader2* reader = nullptr;
        int32_t kind = 0;
        EXPECT_FALSE(OpenCompressedFile(Win(dir.File(name)).c_str(), &reader, &kind));
        delete reader;
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find("Open failed:\n\"" + dir.File(name) + "\""), std::string::npos) << messages[0];
        EXPECT_NE(messages[0].find("Can't initialize media driver for this audio format."), std::string::npos);
    }
    // A WAV file no WAV reader takes goes nowhere (the MPEG reader finds no stream in it).
    messages.clear();
    AudioReader2* reader = nullptr;
    int32_t kind = 0;
    EXPECT_FALSE(OpenCompressedFile(Win(dir.File("nochannels.wav")).c_str(), &reader, &kind));
    delete reader;
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("nochannels.wav"), std::string::npos);
}

// The stored header fits while the source keeps its size and its whole last-write
// time; a source rewritten at the same size with a new time, or of another size, does
// not. A header without a size or time fits any source.
TEST_F(CompressedFiles, TheSeekTableHeaderFitsOnlyAnUntouchedSource) {
    const std::string mp3 = dir.File("t.mp3");
    ASSERT_TRUE(RunTool("lame --quiet -b 128 " + Quote(src) + " " + Quote(mp3)));
    const std::string win = Win(mp3);
    const int64_t size = static_cast<int64_t>(ReadWholeFile(mp3).size());
    const int64_t time = plat::os::LastWriteTimeWin(mp3);
    auto header = [](uint32_t blockSize, int64_t fileSize, int64_t writeTime) {
        std::vector<uint8_t> h(kSeekTableHeaderBytes + blockSize, 0);
        auto put = [&](int at, uint32_t v) {
            for (int i = 0; i < 4; ++i) h[at + i] = static_cast<uint8_t>(v >> (8 * i));
        };
        put(0, 1);
        put(4, blockSize);
        put(8, static_cast<uint32_t>(fileSize));
        put(16, static_cast<uint32_t>(writeTime));
        put(20, static_cast<uint32_t>(static_cast<uint64_t>(writeTime) >> 32));
        return h;
    };
    const auto fits = [&](const std::vector<uint8_t>& h) {
        return SeekTableFitsSource(h.data(), static_cast<int64_t>(h.size()), win);
    };
    EXPECT_TRUE(fits(header(400, size, time)));
    EXPECT_TRUE(fits(header(400, 0, 0)));
    EXPECT_FALSE(fits(header(400, size + 1, time)));
    // Within the same high half of the time: only the low half differs.
    EXPECT_FALSE(fits(header(400, size, time + 10)));
    std::vector<uint8_t> cut = header(400, size, time);
    cut.resize(cut.size() - 1);
    EXPECT_FALSE(fits(cut));
    ASSERT_TRUE(RunTool("touch -d '2001-02-03 04:05:06' " + Quote(mp3)));
    EXPECT_FALSE(fits(header(400, size, time)));
}

}  // namespace
}  // namespace qortest

// The Ogg Vorbis reader on sox-made files: read in pieces and from random frames, every
// value equal to the decode of sox (the same library's rounding) and within one step of
// ffmpeg's own decoder; damaged files refused with the reason, never written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "platform/codec/OggVorbisDecoder.h"
#include "engine/memory/GlobalInfo.h"
#include "platform/os/files/Path.h"
#include "storage/FileIdentify.h"
#include "storage/wave/StorageReaders.h"

namespace qortest {
namespace {

std::vector<int16_t> Decode16(const std::string& command) {
    const std::string raw = Shell(command);
    std::vector<int16_t> v(raw.size() / 2);
    if (!v.empty()) std::memcpy(v.data(), raw.data(), v.size() * 2);
    return v;
}
std::vector<int16_t> SoxDecode(const std::string& path) {
    return Decode16("sox " + Quote(path) + " -t raw -e signed-integer -b 16 -L - 2>/dev/null");
}
std::vector<int16_t> FfmpegDecode(const std::string& path) {
    return Decode16("ffmpeg -v error -i " + Quote(path) + " -f s16le -c:a pcm_s16le - 2>/dev/null");
}

// Which Ogg files are the Vorbis reader's: Vorbis streams, and a damaged file that only
// begins as an Ogg page (so it is refused with its reason); Opus, FLAC and Speex streams
// in Ogg go to the media-stream decoder instead.
TEST(OggVorbisReader, OnlyVorbisStreamsOfTheOggContainerAreItsFiles) {
    ScratchDir dir;
    const std::string src = dir.File("src.wav");
    ASSERT_TRUE(Sox("-n -r 48000 -c 1 -b 16 " + Quote(src) + " synth 0.1 sine 440"));
    const struct {
        const char* name;
        std::string make;  // the file's path follows
        bool vorbis;
    } cases[] = {
        {"v.ogg", "oggenc -Q " + Quote(src) + " -o", true},
        {"s.ogg", "sox " + Quote(src), true},
        {"o.opus", "ffmpeg -v error -y -i " + Quote(src) + " -c:a libopus", false},
        {"o.ogg", "ffmpeg -v error -y -i " + Quote(src) + " -c:a libopus -f ogg", false},
        {"f.oga", "ffmpeg -v error -y -i " + Quote(src) + " -c:a flac -f ogg", false},
        {"speex.ogg", "ffmpeg -v error -y -i " + Quote(src) + " -c:a libspeex -f ogg", false},
        {"junk.ogg", "printf 'OggS\\001' | tee", true},
        {"plain.wav", "cp " + Quote(src), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string f = dir.File(c.name);
        ASSERT_EQ(Shell(c.make + " " + Quote(f) + " >/dev/null 2>&1; echo $?"), "0\n");
        EXPECT_EQ(plat::codec::OggVorbisDecoder::IsOggFile(f), c.vorbis);
    }
}

TEST(OggVorbisReader, ReadsInPiecesAndFromRandomFramesAsTheDecodersDo) {
    ScratchDir dir;
    const struct {
        const char* name;
        int rate, channels;
    } cases[] = {{"s44.ogg", 44100, 2}, {"m22.ogg", 22050, 1}, {"s48.ogg", 48000, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        ASSERT_TRUE(Sox("-n -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) + " " + Quote(path) +
                        " synth 1.3 sine 300 sine 410 vol 0.6 : synth 0.4 pinknoise vol 0.9"));
        const std::vector<int16_t> sox = SoxDecode(path);
        const std::vector<int16_t> ffmpeg = FfmpegDecode(path);
        ASSERT_GT(sox.size(), 30000u);
        OggVorbisReader reader;
        ASSERT_TRUE(reader.Open(plat::os::ToWindowsPath(path))) << reader.Error();
        const int ch = c.channels;
        EXPECT_EQ(reader.Decoder().Channels(), ch);
        EXPECT_EQ(reader.Decoder().Rate(), c.rate);
        ASSERT_EQ(reader.Decoder().Frames() * ch, static_cast<int64_t>(sox.size()));
        // Sequential reads in pieces of 1, 7 and 4099 frames; the last asks past the end.
        for (int64_t piece : {1, 7, 4099}) {
            std::vector<int16_t> got, buffer(static_cast<size_t>(piece * ch));
            for (int64_t frame = 0;;) {
                const int64_t bytes = reader.ReadFrames(frame, buffer.data(), piece * ch * 2);
                ASSERT_GE(bytes, 0);
                if (bytes == 0) break;
                got.insert(got.end(), buffer.begin(), buffer.begin() + bytes / 2);
                frame += bytes / 2 / ch;
            }
            ASSERT_EQ(got, sox) << piece;
        }
        // ffmpeg's decoder rounds on its own and may end a block early: within one step
        // over what it delivers.
        ASSERT_GT(ffmpeg.size(), sox.size() * 9 / 10);
        int worst = 0;
        for (size_t i = 0; i < std::min(ffmpeg.size(), sox.size()); ++i) worst = std::max(worst, std::abs(ffmpeg[i] - sox[i]));
        EXPECT_LE(worst, 1);
        // 50 random frames, each read of 300 frames equal to the decode there.
        std::mt19937 random(7);
        const int64_t frames = reader.Decoder().Frames();
        for (int i = 0; i < 50; ++i) {
            const int64_t at = std::uniform_int_distribution<int64_t>(0, frames - 1)(random);
            std::vector<int16_t> buffer(300 * ch);
            const int64_t bytes = reader.ReadFrames(at, buffer.data(), 300 * ch * 2);
            ASSERT_EQ(bytes, std::min<int64_t>(300, frames - at) * ch * 2) << at;
            for (int64_t k = 0; k < bytes / 2; ++k) ASSERT_EQ(buffer[k], sox[at * ch + k]) << at << "+" << k;
        }
        std::vector<int16_t> buffer(16);
        EXPECT_EQ(reader.ReadFrames(frames, buffer.data(), 32), 0);
        EXPECT_EQ(reader.ReadFrames(frames + 1000, buffer.data(), 32), 0);
    }
}

TEST(OggVorbisReader, OpenFillsTheDetectedFormatWithKindSeven) {
    ScratchDir dir;
    CreateGlobalInfo();
    const std::string path = dir.File("t.ogg");
    ASSERT_TRUE(Sox("-n -r 32000 -c 1 " + Quote(path) + " synth 0.5 sine 500"));
    AudioReader* reader = nullptr;
    int32_t kind = -1;
    ASSERT_TRUE(OpenDecodedSource(plat::os::ToWindowsPath(path).c_str(), &reader, &kind));
    EXPECT_EQ(kind, 7);
    const DetectedFileFormat& df = GetDetectedFileFormat();
    EXPECT_EQ(df.df_Type, FT_COMPRESSED);
    EXPECT_EQ(df.df_Bits, 16);
    EXPECT_EQ(df.df_Channels, 1);
    EXPECT_EQ(df.df_Rate, 32000);
    EXPECT_EQ(static_cast<size_t>(df.df_Length), SoxDecode(path).size());
    EXPECT_TRUE(df.df_Flags & SF_OGG);
    EXPECT_TRUE(reader->IsReadOnly());
    delete reader;
    FreeGlobalInfo();
}

// Damaged files: refused with the reason; a file cut after its headers reads the whole
// pages present. None is changed by the attempt.
TEST(OggVorbisReader, DamagedFilesAreRefusedWithTheReasonAndLeftAsTheyAre) {
    ScratchDir dir;
    const std::string good = dir.File("good.ogg");
    ASSERT_TRUE(Sox("-n -r 44100 -c 2 " + Quote(good) + " synth 3 sine 300 sine 410 vol 0.6"));
    const std::string bytes = ReadWholeFile(good);
    std::string noVorbis = bytes;
    const size_t at = noVorbis.find("vorbis");
    ASSERT_NE(at, std::string::npos);
    noVorbis.replace(at, 6, "XXXXXX");
    const struct {
        const char* name;
        std::string content;
        const char* reason;  // null: opens and reads what is there
    } rows[] = {
        {"magic-only.ogg", "OggS", "Vorbis"},
        {"no-vorbis.ogg", noVorbis, "no Vorbis audio"},
        {"cut-headers.ogg", bytes.substr(0, 200), "the file is cut short before its audio: its last Ogg page (at byte 58)"},
        {"cut-audio.ogg", bytes.substr(0, bytes.size() / 2), nullptr},
        {"empty.ogg", "", "Vorbis"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = dir.File(r.name);
        WriteTextFile(path, r.content);
        struct stat before{};
        ASSERT_EQ(stat(path.c_str(), &before), 0);
        OggVorbisReader reader;
        const bool opened = reader.Open(plat::os::ToWindowsPath(path));
        if (r.reason) {
            EXPECT_FALSE(opened);
            EXPECT_NE(reader.Error().find(r.reason), std::string::npos) << reader.Error();
        } else {
            ASSERT_TRUE(opened) << reader.Error();
            const std::vector<int16_t> sox = SoxDecode(path);
            ASSERT_EQ(reader.Decoder().Frames() * 2, static_cast<int64_t>(sox.size()));
            std::vector<int16_t> all(sox.size() + 64);
            EXPECT_EQ(reader.ReadFrames(0, all.data(), static_cast<int64_t>(all.size()) * 2),
                      static_cast<int64_t>(sox.size()) * 2);
            all.resize(sox.size());
            EXPECT_EQ(all, sox);
        }
        struct stat after{};
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_EQ(ReadWholeFile(path), r.content);
    }
}

}  // namespace
}  // namespace qortest

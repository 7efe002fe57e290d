// The import dialog's description of a file, read through the readers: a 24-bit WAV
// with its split part, a Broadcast Wave file (ffmpeg's "bext"), an MP3, a MIDI file and
// a file of no known kind, with the files the preview refuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ReaderTestSupport.h"
#include "media/ImportFileInfo.h"

namespace qortest {
namespace {

// Writes `bytes` to `path`.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

TEST(ImportFileInfo, EachKindIsDescribedAndOnlyPlayableFilesArePreviewed) {
    ScratchDir dir;
    const std::string hi = dir.File("hi.wav"), bwf = dir.File("bwf.wav"), mp3 = dir.File("a.mp3"), mid = dir.File("a.mid"),
                      other = dir.File("notes.xyz"), mus = dir.File("a.mus");
    ASSERT_TRUE(RunTool("sox -n -r 48000 -c 2 -b 24 " + Quote(hi) + " synth 0.5 sine 440"));
    WriteBytes(dir.File("hi.W01"), std::string(1000, '\0'));  // a split part beside it
    ASSERT_TRUE(RunTool("ffmpeg -v error -y -f lavfi -i sine=f=440:d=1 -ar 44100 -c:a pcm_s16le -write_bext 1 "
                        "-metadata description=Interview -metadata originator=Desk2 " + Quote(bwf)));
    ASSERT_TRUE(RunTool("ffmpeg -v error -y -f lavfi -i sine=f=440:d=1 -ar 44100 -ac 2 -c:a libmp3lame -b:a 128k " + Quote(mp3)));
    // A format-1 MIDI file of two tracks at 100 BPM (600000 us a quarter).
    const std::string track0 = std::string("\x00\xFF\x51\x03\x09\x27\xC0\x00\xFF\x2F\x00", 11);
    const std::string track1 = std::string("\x00\x90\x3C\x40\x83\x60\x80\x3C\x40\x00\xFF\x2F\x00", 13);
    auto chunk = [](const std::string& body) {
        const size_t n = body.size();
        return std::string("MTrk") + static_cast<char>(n >> 24) + static_cast<char>(n >> 16) + static_cast<char>(n >> 8) +
               static_cast<char>(n) + body;
    };
    WriteBytes(mid, std::string("MThd\x00\x00\x00\x06\x00\x01\x00\x02\x01\xE0", 14) + chunk(track0) + chunk(track1));
    WriteBytes(other, "just text\n");
    WriteBytes(mus, std::string(64, '\x01'));
    // Sound Designer files by their names: no extension, ".L", ".R", ".sd2".
    const std::string sd2 = dir.File("take.SD2"), left = dir.File("take.L"), bare = dir.File("take");
    for (const std::string& f : {sd2, left, bare}) WriteBytes(f, std::string(64, '\x02'));

    const int64_t hiSize = std::filesystem::file_size(hi) + 1000;
    const struct {
        std::string path;
        std::vector<std::string> lines;
        bool preview;
    } cases[] = {
        {hi, {"Type:  Microsoft Wave", "Format:  48000 Hz, 24 Bit, Stereo, 2304 kBit/s", "(24000 Samples)",
              "Size:  " + std::to_string(hiSize) + " Bytes"}, true},
        {bwf, {"Type:  Broadcast Wave PCM", "Description:  Interview", "Originator:  Desk2", "44100 Hz, 16 Bit, Mono"}, true},
        {mp3, {"Type:  MPEG Layer 3", "Length:  0:01."}, true},
        {mid, {"MIDI  (Format 1)", "2 Tracks", "100.000 BPM"}, true},
        {other, {"Type:  XYZ File", "Size:  10 Bytes"}, true},
        {mus, {"Size:  64 Bytes"}, false},
        {sd2, {"Size:  64 Bytes"}, false},
        {left, {"Size:  64 Bytes"}, false},
        {bare, {"Size:  64 Bytes"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        bool preview = !c.preview;
        const std::string text = ImportFileInfoText(Win(c.path), &preview);
        for (const std::string& line : c.lines) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
        EXPECT_EQ(preview, c.preview) << text;
    }
}

}  // namespace
}  // namespace qortest

// Cut and damaged media files of the kinds the program converts through libav (FLAC,
// Opus, AAC and ALAC in M4A, Windows Media, WavPack) and of its own compressed readers (MPEG audio, Ogg
// Vorbis, IMA and MS ADPCM, AIFF), made from ffmpeg and sox output by byte surgery and played
// by the program (`Qor8_E --play FILE` on the file output device, or mixed by --bounce=OUT):
// every row names the
// file, the message and the exit status (3 where what decodes plays or the file is cut,
// 1 where nothing of a damaged one does); no input changes by one byte or in its time stamp, no other file changes, and
// a conversion that is not whole never stands under the name of a whole one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "EndToEndSupport.h"

namespace qortest {
namespace {

// Noise of a fixed seed over bytes [from, end) of `b`.
std::string NoiseFrom(std::string b, size_t from) {
    uint32_t x = 12345;
    for (size_t i = from; i < b.size(); ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = static_cast<char>(x >> 16);
    }
    return b;
}

// The byte where a FLAC file's frames begin (after its metadata blocks).
size_t FlacFramesAt(const std::string& b) {
    size_t at = 4;
    while (at + 4 <= b.size()) {
        const auto u = [&b](size_t i) { return static_cast<size_t>(static_cast<unsigned char>(b[i])); };
        const bool last = u(at) & 0x80;
        at += 4 + (u(at + 1) << 16 | u(at + 2) << 8 | u(at + 3));
        if (last) break;
    }
    return at;
}

// The byte where the first frame of an MPEG-1 layer III file at or past byte `from`
// starts, found by walking the frames from the first one (after the ID3v2 tag): a
// search for the sync bytes could stop inside a frame's data, where the same two bytes
// may stand. npos where the walk meets a byte that starts no such frame.
size_t Mp3FrameAtOrAfter(const std::string& b, size_t from) {
    const auto u = [&b](size_t i) { return static_cast<size_t>(static_cast<unsigned char>(b[i])); };
    size_t at = 0;
    if (b.compare(0, 3, "ID3") == 0) at = 10 + (u(6) << 21 | u(7) << 14 | u(8) << 7 | u(9)) + ((u(5) & 0x10) ? 10 : 0);
    static const size_t kKbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const size_t kRates[4] = {44100, 48000, 32000, 0};
    while (at < from) {
        if (at + 4 > b.size() || u(at) != 0xFF || (u(at + 1) & 0xFE) != 0xFA) return std::string::npos;
        const size_t kbps = kKbps[u(at + 2) >> 4], rate = kRates[(u(at + 2) >> 2) & 3];
        if (kbps == 0 || rate == 0) return std::string::npos;
        at += 144 * kbps * 1000 / rate + ((u(at + 2) >> 1) & 1);
    }
    return at;
}

class DamagedMediaFilesTest : public ::testing::Test {
protected:
    std::string Src(const std::string& name) const { return dir.File("src/" + name); }
    std::string Make(const std::string& name, const std::string& args) {
        const std::string out = dir.File(name);
        EXPECT_EQ(Shell("ffmpeg -v error -y -i " + Quote(dir.File("src.wav")) + " " + args + " " + Quote(out) +
                        " >/dev/null 2>&1; echo $?"),
                  "0\n")
            << name;
        return ReadWholeFile(out);
    }
    std::string MakeSox(const std::string& name, const std::string& args) {
        const std::string out = dir.File(name);
        EXPECT_TRUE(Sox(Quote(dir.File("src.wav")) + " " + args + " " + Quote(out))) << name;
        return ReadWholeFile(out);
    }
    ScratchDir dir;
};

TEST_F(DamagedMediaFilesTest, EveryRowSaysWhatIsWrongAndLeavesNoShortConversionUnderAWholeName) {
    std::filesystem::create_directories(dir.File("src"));
    // -R: sox's dither from a fixed seed, so that every run cuts the same bytes.
    ASSERT_TRUE(Sox("-R -n -r 44100 -c 2 -b 16 " + Quote(dir.File("src.wav")) + " synth 2 sine 440 sine 660 vol 0.5"));
    const std::string flac = Make("a.flac", "-c:a flac");
    const std::string opus = Make("a.opus", "-c:a libopus -b:a 96k");
    const std::string m4a = Make("a.m4a", "-c:a aac -b:a 128k");                         // the index after the audio
    const std::string fast = Make("fast.m4a", "-c:a aac -b:a 128k -movflags +faststart");  // the index first
    const std::string wma = Make("a.wma", "-c:a wmav2 -b:a 128k");
    const std::string alac = Make("alac.m4a", "-c:a alac");
    const std::string wv = Make("a.wv", "-c:a wavpack");
    const std::string mp3 = Make("a.mp3", "-c:a libmp3lame -b:a 128k");
    const std::string mp2 = Make("a.mp2", "-c:a mp2 -b:a 192k");
    const std::string ogg = MakeSox("a.ogg", "");
    const std::string ima = MakeSox("ima.wav", "-e ima-adpcm");
    const std::string ms = MakeSox("ms.wav", "-e ms-adpcm");
    const std::string aiff = MakeSox("a.aiff", "");
    ASSERT_FALSE(HasFailure());
    // The COMM chunk's fields: channels (2 bytes), frames (4), bits (2), rate (10).
    const size_t comm = aiff.find("COMM") + 8;
    ASSERT_GT(comm, 8u);
    // The start of the first frame past the middle of the MP3 file.
    const size_t frameCut = Mp3FrameAtOrAfter(mp3, mp3.size() / 2);
    ASSERT_LT(frameCut, mp3.size());
    const auto poke = [&aiff](size_t at, const std::string& bytes) { return std::string(aiff).replace(at, bytes.size(), bytes); };
    std::string rate0 = flac;  // the STREAMINFO's 20-bit sample rate (bytes 18 to 20)
    rate0[18] = rate0[19] = 0;
    rate0[20] = static_cast<char>(rate0[20] & 0x0F);
    const size_t flacFrames = FlacFramesAt(flac);
    ASSERT_LT(flacFrames + 2000, flac.size());
    // ffmpeg's FLAC metadata: STREAMINFO, a comment block from byte 42, and padding that
    // ends where the frames begin.
    ASSERT_GT(flacFrames, 2001u);
    const auto metaCut = [&flac](size_t n) {
        return "a FLAC file cut at byte " + std::to_string(n) + ": the metadata block at byte ";
    };
    // The sample tables of an M4A file's index: the sample count of 'stsz' (12 bytes
    // after its type) and the first chunk offset of 'stco' (12 bytes after its type).
    const auto table = [](const std::string& b, const char* type) { return b.find(type, b.find("moov")); };
    for (const char* type : {"stsz", "stco"}) ASSERT_NE(table(m4a, type), std::string::npos) << type;
    ASSERT_NE(table(alac, "stsz"), std::string::npos);
    const auto stsz = [&table](std::string b) { return b.replace(table(b, "stsz") + 12, 4, "\x7f\xff\xff\xff"); };
    const size_t stcoEntry = table(m4a, "stco") + 12;
    std::string stco = m4a;
    stco[stcoEntry] = static_cast<char>(stco[stcoEntry] | 0x80);
    // One byte of a FLAC frame changed in the middle of the file: the frame's CRC fails.
    std::string flip = flac;
    flip[flip.size() / 2] = static_cast<char>(flip[flip.size() / 2] ^ 0x5a);
    // One byte of the STREAMINFO block's MD5 of the samples (bytes 26 to 41) changed.
    std::string md5 = flac;
    md5[30] = static_cast<char>(md5[30] ^ 0xff);

    // A standard MIDI file of one track (two notes), the same with its track cut short,
    // and with an event whose data byte comes before any status.
    const auto midi = [](const std::string& track, int32_t stated) {
        const auto be32 = [](int32_t v) {
            return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
        };
        return std::string("MThd") + be32(6) + std::string("\0\0\0\x01\0\x60", 6) + "MTrk" + be32(stated) + track;
    };
    const std::string notes("\0\x90\x3c\x40\x60\x80\x3c\x40\0\x90\x40\x40\x60\x80\x40\x40\0\xff\x2f\0", 20);
    const std::string wholeMidi = midi(notes, 20), cutMidi = midi(notes.substr(0, 9), 20);
    const std::string statuslessMidi = midi(std::string("\0\x3c\x40\0\xff\x2f\0", 7), 7);

    struct Row {
        const char* name;
        std::string bytes;
        int status;
        std::vector<std::string> says;  // parts of what the program says ({} for nothing)
        const char* conversion;         // the wave file made beside it ("" for none)
        const char* sides = "";         // what the names of the side files made begin with
        const char* run = "--play";     // how the program is run on it
    } rows[] = {
        {"whole.flac", flac, 0, {}, "whole.flac.WAV"},
        {"cut.flac", flac.substr(0, flac.size() / 2), 3,
         {"cut.flac is cut at byte " + std::to_string(flac.size() / 2) + ": ", " of its 88200 frames decode; what decodes plays"},
         "cut.flac.cut.WAV"},
        {"rate0.flac", rate0, 3, {"rate0.flac is damaged at byte 18: its STREAMINFO block states a sample rate of 0 Hz"},
         "rate0.flac.damaged.WAV"},
        {"noise.flac", NoiseFrom(flac, flacFrames + 2000), 3, {"noise.flac is damaged at byte ", "what decodes plays"},
         "noise.flac.damaged.WAV"},
        {"flip.flac", flip, 3, {"flip.flac is damaged at byte ", "what decodes plays"}, "flip.flac.damaged.WAV"},
        {"md5.flac", md5, 3,
         {"md5.flac is damaged: the MD5 of its samples that its STREAMINFO block states at byte 26 is ",
          ", the decoded samples give ", "88200 of its 88200 frames decode"},
         "md5.flac.damaged.WAV"},
        {"noise-all.flac", NoiseFrom(flac, flacFrames), 1,
         {"cannot open noise-all.flac: damaged at byte " + std::to_string(flacFrames) + " ", "0 of its 88200 frames"}, ""},
        // Cut inside the metadata, before the audio: named as cut, where, and nothing decodes.
        {"meta42.flac", flac.substr(0, 42), 3,
         {"cannot open meta42.flac: a FLAC file cut at byte 42: the metadata block header at byte 42 runs past the end"},
         ""},
        {"meta60.flac", flac.substr(0, 60), 3, {"cannot open meta60.flac: " + metaCut(60) + "42 (type 4, ", "no audio of it decodes"},
         ""},
        {"meta2000.flac", flac.substr(0, 2000), 3, {"cannot open meta2000.flac: " + metaCut(2000), "runs past the end of the file"},
         ""},
        {"meta-end.flac", flac.substr(0, flacFrames - 1), 3, {"meta-end.flac: " + metaCut(flacFrames - 1)}, ""},
        {"no-frames.flac", flac.substr(0, flacFrames), 3,
         {"cannot open no-frames.flac: cut at byte " + std::to_string(flacFrames) +
          ": the file ends where its audio frames begin (its STREAMINFO block states 88200 samples)"},
         ""},
        {"whole.opus", opus, 0, {}, "whole.opus.WAV"},
        // Cut inside its first page: named as the Ogg Opus file it is, and as cut.
        {"head30.opus", opus.substr(0, 30), 3,
         {"head30.opus: cannot read the Ogg Opus file: ", "head30.opus is cut short: ", " at byte 30; nothing of it decodes"},
         ""},
        {"cut.opus", opus.substr(0, opus.size() / 2), 3,
         {"cut.opus is cut at byte " + std::to_string(opus.size() / 2) + ": the Ogg page at byte ", "what decodes plays"},
         "cut.opus.cut.WAV"},
        // Mixed offline: the bounce is made of what decodes and is short, as the exit status says.
        {"bounce-cut.opus", opus.substr(0, opus.size() / 2), 3,
         {"bounce-cut.opus is cut at byte " + std::to_string(opus.size() / 2) + ": the Ogg page at byte ",
          "the bounce into ", " is short: bounce-cut.opus is cut short or damaged"},
         "bounce-cut.opus.cut.WAV", "", "--bounce=../bounce.wav"},
        {"noise.opus", NoiseFrom(opus, opus.size() / 3), 1, {"noise.opus: a media file damaged at byte ", "fails its checksum"}, ""},
        {"whole.m4a", m4a, 0, {}, "whole.m4a.WAV"},
        // Its index is past the cut: nothing decodes, and the status says it is cut.
        {"cut.m4a", m4a.substr(0, m4a.size() / 2), 3,
         {"cannot open cut.m4a: a media file cut at byte " + std::to_string(m4a.size() / 2) + ": the 'mdat' box at byte "},
         ""},
        {"noise.m4a", NoiseFrom(m4a, m4a.size() / 3), 1, {"cannot open noise.m4a: a media file damaged at byte ",
                                                       ": no MP4 box starts there (its type bytes are "},
         ""},
        {"cut-fast.m4a", fast.substr(0, fast.size() / 2), 3,
         {"cut-fast.m4a is cut at byte " + std::to_string(fast.size() / 2) + ": the 'mdat' box at byte ",
          "what decodes plays"},
         "cut-fast.m4a.cut.WAV"},
        {"noise-fast.m4a", NoiseFrom(fast, fast.size() / 3), 3, {"noise-fast.m4a is damaged at byte ", "what decodes plays"},
         "noise-fast.m4a.damaged.WAV"},
        {"stsz.m4a", stsz(m4a), 1,
         {"cannot open stsz.m4a: a media file damaged at byte " + std::to_string(table(m4a, "stsz") + 12) +
          ": the 'stsz' box states 2147483647 samples, its table has room for "},
         ""},
        {"stsz-alac.m4a", stsz(alac), 1,
         {"cannot open stsz-alac.m4a: a media file damaged at byte " + std::to_string(table(alac, "stsz") + 12) +
          ": the 'stsz' box states 2147483647 samples, its table has room for "},
         ""},
        {"stco.m4a", stco, 1,
         {"stco.m4a", "damaged at byte " + std::to_string(stcoEntry) + ": chunk offset 1 of the 'stco' box is 0x80",
          ", past the end of the file at byte " + std::to_string(m4a.size())},
         ""},
        {"whole.wma", wma, 0, {}, "whole.wma.WAV"},
        {"cut.wma", wma.substr(0, wma.size() / 2), 3,
         {"cut.wma is cut at byte " + std::to_string(wma.size() / 2) + ": the ASF data object at byte "},
         "cut.wma.cut.WAV"},
        {"noise.wma", NoiseFrom(wma, wma.size() / 3), 3, {"noise.wma is damaged at byte ", "what decodes plays"},
         "noise.wma.damaged.WAV"},
        {"whole.wv", wv, 0, {}, "whole.wv.WAV"},
        {"cut.wv", wv.substr(0, wv.size() / 2), 3, {"cut.wv is cut at byte " + std::to_string(wv.size() / 2) + ": "},
         "cut.wv.cut.WAV"},
        // Full length, its later blocks noise: damaged where decoding fails, not cut.
        {"noise.wv", NoiseFrom(wv, wv.size() / 3), 3, {"noise.wv is damaged at byte ", "what decodes plays"},
         "noise.wv.damaged.WAV"},
        // The compressed readers: what they hold plays and the exit status says it is
        // cut or damaged; where the reader refuses the file the message says why.
        {"whole.mp3", mp3, 0, {}, "", "whole."},
        {"cut.mp3", mp3.substr(0, mp3.size() / 2), 3,
         {"cut.mp3 is cut short: its MPEG frame ", "; the file ends at byte " + std::to_string(mp3.size() / 2)}, "", "cut."},
        // Cut where a frame starts: the encoder's header states more frames than remain.
        {"frame-cut.mp3", mp3.substr(0, frameCut), 3,
         {"frame-cut.mp3 is cut short: it ends at byte " + std::to_string(frameCut) + " after ", " MPEG frames; its header states "},
         "", "frame-cut."},
        {"noise.mp3", NoiseFrom(mp3, mp3.size() / 3), 1, {"noise.mp3 is damaged at byte ", ": no MPEG frame starts where frame "},
         ""},
        {"cut.mp2", mp2.substr(0, mp2.size() / 2), 3,
         {"cut.mp2 is cut short: its MPEG frame ", "; the file ends at byte " + std::to_string(mp2.size() / 2)}, "", "cut."},
        {"noise.mp2", NoiseFrom(mp2, mp2.size() / 3), 1, {"noise.mp2 is damaged at byte ", ": no MPEG frame starts where frame "},
         ""},
        {"noise.ogg", NoiseFrom(ogg, ogg.size() / 3), 1, {"noise.ogg is damaged at byte ", ": the Ogg page there fails its checksum"},
         ""},
        {"noise-late.ogg", NoiseFrom(ogg, ogg.size() * 2 / 3), 1,
         {"noise-late.ogg is damaged at byte ", ": the Ogg page there fails its checksum", "; nothing of it decodes"}, "",
         "noise-late."},
        // A MIDI file is no sound file: named as one, with its damage where it has any.
        {"whole.mid", wholeMidi, 1, {"cannot open whole.mid: it is a MIDI file, not a sound file"}, ""},
        {"cut.mid", cutMidi, 3,
         {"cannot open cut.mid: it is a damaged MIDI file (track 1's length (20 bytes from byte 22) passes the end of the file at byte 31)",
          "not a sound file"},
         ""},
        {"statusless.mid", statuslessMidi, 1,
         {"cannot open statusless.mid: it is a damaged MIDI file (track 1 is damaged at byte 22: ", "not a sound file"}, ""},
        {"bounce.mid", wholeMidi, 1, {"cannot open bounce.mid: it is a MIDI file, not a sound file"}, "", "", "--bounce=../midi-bounce.wav"},
        {"noise-ima.wav", NoiseFrom(ima, ima.size() / 3), 3,
         {"noise-ima.wav is damaged at byte ", ": the header of IMA ADPCM block ", "what it holds plays"}, "", "noise-ima."},
        {"noise-ms.wav", NoiseFrom(ms, ms.size() / 3), 3,
         {"noise-ms.wav is damaged at byte ", ": MS ADPCM block ", " names predictor ", "what it holds plays"}, "", "noise-ms."},
        // Cut in its sound data: the frames present play from a conversion under the cut name.
        {"cut.aiff", aiff.substr(0, aiff.size() / 2), 3,
         {"cut.aiff is cut at ", " frames (the header states 88200); the frames present play"}, "cut.aiff.cut.WAV"},
        {"channels0.aiff", poke(comm, std::string(2, '\0')), 1,
         {"cannot open channels0.aiff: a damaged AIFF file (damaged at byte " + std::to_string(comm) +
          ": its COMM chunk states 0 channels)"},
         ""},
        {"rate0.aiff", poke(comm + 8, std::string(10, '\0')), 1,
         {"cannot open rate0.aiff: a damaged AIFF file (damaged at byte " + std::to_string(comm + 8) +
          ": its COMM chunk states a sample rate of 0 Hz)"},
         ""},
        {"bits64.aiff", poke(comm + 6, std::string("\0\x40", 2)), 1,
         {"cannot open bits64.aiff: a damaged AIFF file (damaged at byte " + std::to_string(comm + 6) +
          ": its COMM chunk states 64 bits per sample)"},
         ""},
    };
    for (const Row& r : rows) {
        WriteTextFile(Src(r.name), r.bytes);
        // Time stamps in the past, so that a write in the same second would show.
        std::filesystem::last_write_time(Src(r.name), std::filesystem::last_write_time(Src(r.name)) - std::chrono::hours(30));
    }

    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::map<std::string, FileStamp> before = FileStampsOf(dir.File("src"));
        const std::string log = dir.File("run.log");
        const std::string cmd = "cd " + Quote(dir.File("src")) + " && TMPDIR=" + Quote(dir.Path()) +
                                " QOR_AUDIO=" + Quote("file:" + dir.File("out.wav")) + " ASAN_OPTIONS=detect_leaks=0 timeout 120 " +
                                Quote(std::string(QOR_BINARY_DIR) + "/Qor8_E") + " --display=headless " + r.run + " " +
                                Quote(r.name) + " > " + Quote(log) + " 2>&1; echo $?";
        const int status = std::atoi(Shell(cmd).c_str());
        const std::string text = ReadWholeFile(log);
        EXPECT_EQ(status, r.status) << text;
        for (const std::string& part : r.says) EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
        if (r.says.empty()) {
            EXPECT_EQ(text.find("cut"), std::string::npos) << text;
            EXPECT_EQ(text.find("damaged"), std::string::npos) << text;
        }
        // Nothing that was there changed; what is new is the conversion and its side
        // files (its peak file and seal), and no temporary is left.
        std::map<std::string, FileStamp> after = FileStampsOf(dir.File("src"));
        for (const auto& [name, stamp] : before) {
            ASSERT_TRUE(after.count(name)) << name << " is gone";
            EXPECT_TRUE(after[name] == stamp) << name << " changed";
            after.erase(name);
        }
        const std::string conversion = r.conversion;
        const std::string sides = *r.sides ? std::string(r.sides)
                                  : conversion.empty() ? std::string()
                                                       : conversion.substr(0, conversion.size() - 3);  // "x.WAV" -> "x."
        for (const auto& [name, stamp] : after)
            EXPECT_TRUE(!sides.empty() && name.rfind(sides, 0) == 0 && name.find(".part") == std::string::npos)
                << "new file " << name;
        if (!conversion.empty()) EXPECT_TRUE(after.count(conversion)) << conversion << " was not made";
        // A cut or damaged file never leaves a conversion under the whole one's name.
        if (r.status != 0) {
            const std::string name = r.name;
            EXPECT_FALSE(std::filesystem::exists(Src(name + ".WAV")));
            EXPECT_FALSE(std::filesystem::exists(Src(name.substr(0, name.rfind('.')) + ".WAV")));
        }
    }
}

}  // namespace
}  // namespace qortest

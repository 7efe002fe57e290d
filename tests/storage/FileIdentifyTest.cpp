// File identification against files that sox and ffmpeg write and small fixtures of
// the other kinds, with defective and self-contradicting headers.
#include <gtest/gtest.h>

#include "AudioFileFixture.h"
#include "storage/FileIdentify.h"

using namespace qortest;

namespace {
// Runs CheckFile over files made on the spot and checks two results: the returned type code and
// the record that GetDetectedFileFormat hands out. Each test writes its files into the scratch
// folder, passes them through Identify and then reads that record, which is shared and describes
// the last file checked, so it has to be read before the next call. The strict argument decides
// what becomes of a file nobody recognises: several cases give 0 with 1 and FT_RAW with 0. Message
// boxes land in the fixture's list, so a test can demand silence or a certain text.
class FileIdentifyTest : public AudioFileTest {
protected:
    // Identifies a file; the handle CheckFile leaves is closed.
    FileTypeCode Identify(const std::string& local, int strict) {
        // CheckFile receives the address of the handle and may leave it null, which is why the
        // close below is conditional. EXPECT_NE does not stop the method, so a failed open is
        // reported and CheckFile still runs.
        MmioHandle h = OpenWaveFile(plat::os::ToWindowsPath(local), MMIO_READ, 0);
        EXPECT_NE(h, nullptr) << local;
        const FileTypeCode code = CheckFile(&h, plat::os::ToWindowsPath(local).c_str(), strict);
        if (h) CloseWaveFile(h);
        return code;
    }
};
}  // namespace

// The flags column follows the channel count in these cases: 0x60 for one channel, 0xA0 for two
// and 0x20 for four or more. 24-bit files get a type of their own only with one or two channels;
// the four-channel one is plain FT_WAVE.
TEST_F(FileIdentifyTest, WaveFilesOfSoxAndFfmpeg) {
    struct Case {
        const char* name;
        std::string make;
        FileTypeCode code;
        int bits, channels;
        uint32_t flags;
    } cases[] = {
        {"u8.wav", "sox -n -r 8000 -b 8 -e unsigned-integer -c 1 OUT synth 0.05 sine 300", FT_WAVE, 8, 1, 0x60},
        {"s16.wav", "sox -n -r 44100 -b 16 -c 2 OUT synth 0.05 sine 300", FT_WAVE, 16, 2, 0xA0},
        {"s24.wav", "sox -n -r 48000 -b 24 -c 2 OUT synth 0.05 sine 300", FT_WAVE24_STEREO, 24, 2, 0xA0},
        {"s24m.wav", "sox -n -r 48000 -b 24 -c 1 OUT synth 0.05 sine 300", FT_WAVE24_MONO, 24, 1, 0x60},
        {"f32.wav", "sox -n -r 96000 -b 32 -e floating-point -c 2 OUT synth 0.05 sine 300", FT_WAVE, 32, 2, 0xA0},
        {"ff6.wav", "ffmpeg -y -f lavfi -i sine=f=300:d=0.05 -af 'pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0' OUT", FT_WAVE,
         16, 6, 0x20},
        {"ff24q.wav", "ffmpeg -y -f lavfi -i sine=f=300:d=0.05 -ac 4 -c:a pcm_s24le OUT", FT_WAVE, 24, 4, 0x20},
        {"ff8ch.wav", "ffmpeg -y -f lavfi -i sine=f=300:d=0.05 -ac 8 -c:a pcm_s16le OUT", FT_WAVE, 16, 8, 0x20},
        {"fff.wav", "ffmpeg -y -f lavfi -i sine=f=300:d=0.05 -c:a pcm_f32le OUT", FT_WAVE, 32, 1, 0x60},
        {"ff24.wav", "ffmpeg -y -f lavfi -i sine=f=300:d=0.05 -ac 2 -c:a pcm_s24le OUT", FT_WAVE24_STEREO, 24, 2, 0xA0},
    };
    for (auto& c : cases) {
        const std::string out = Local(c.name);
        std::string cmd = c.make;
        // Swaps the OUT placeholder for the quoted path. Each command must contain OUT, because
        // replace throws when find returns npos.
        cmd.replace(cmd.find("OUT"), 3, Q(out));
        Run(cmd);
        const FileTypeCode code = Identify(out, 1);
        // A reference to the shared record, taken after Identify so that it describes this file.
        const DetectedFileFormat& df = GetDetectedFileFormat();
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_EQ(df.df_Bits, c.bits) << c.name;
        EXPECT_EQ(df.df_Channels, c.channels) << c.name;
        EXPECT_EQ(df.df_Flags, c.flags) << c.name;
        // The length is the data chunk's size: what sox decodes of it.
        const std::string raw = SoxRaw(out);
        // df_Length counts bytes, not frames. For s16.wav, 0.05 s at 44100 Hz is 2205 frames of
        // four bytes, so both sides are 8820.
        EXPECT_EQ(static_cast<size_t>(df.df_Length), raw.size()) << c.name;
    }
    EXPECT_TRUE(messages.empty());
}

// Files that go through a decoder come back as FT_COMPRESSED with a length of 0. Their low flag
// byte is 0xA0 for mono and stereo alike, unlike the directly read files above, and the 24-bit
// AIFF is reported with 32 bits.
TEST_F(FileIdentifyTest, DecodedSourcesAreTakenByTheReaders) {
    struct Case {
        const char* name;
        std::string make;
        int bits, channels;
        uint32_t flags;
    } cases[] = {
        // 32-bit integer PCM is not returned by the WAVE parser; the PCM reader takes it.
        {"s32.wav", "sox -n -r 44100 -b 32 -e signed-integer -c 2 OUT synth 0.05 sine 300", 32, 2, 0x200000A0},
        {"ff32.wav", "ffmpeg -y -f lavfi -i sine=f=300:d=0.05 -c:a pcm_s32le OUT", 32, 1, 0x200000A0},
        {"s16.aiff", "sox -n -r 44100 -b 16 -c 2 OUT synth 0.05 sine 300", 16, 2, 0x200000A0 | SF_AIFF},
        {"s24.aif", "sox -n -r 96000 -b 24 -c 1 OUT synth 0.05 sine 300", 32, 1, 0x200000A0 | SF_AIFF},
        {"f.aifc", "sox -n -r 48000 -b 32 -e floating-point -c 2 OUT synth 0.05 sine 300", 32, 2, 0x200000A0 | SF_AIFF},
        {"ff.aiff", "ffmpeg -y -f lavfi -i sine=f=300:d=0.05 OUT", 16, 1, 0x200000A0 | SF_AIFF},
    };
    for (auto& c : cases) {
        const std::string out = Local(c.name);
        std::string cmd = c.make;
        cmd.replace(cmd.find("OUT"), 3, Q(out));
        Run(cmd);
        // Both modes must agree here: a decoder's claim on the file has to win over the FT_RAW
        // fallback that strict 0 allows.
        for (int strict : {0, 1}) {
            EXPECT_EQ(Identify(out, strict), FT_COMPRESSED) << c.name;
            const DetectedFileFormat& df = GetDetectedFileFormat();
            EXPECT_EQ(df.df_Bits, c.bits) << c.name;
            EXPECT_EQ(df.df_Channels, c.channels) << c.name;
            EXPECT_EQ(df.df_Flags, c.flags) << c.name;
            EXPECT_EQ(df.df_Length, 0) << c.name;
        }
    }
}

// Shows when the name decides, when the content does and when both must fit. Every file is written
// first, then the table is checked in one go.
TEST_F(FileIdentifyTest, KindsByNameAndMagic) {
    WriteBytes(Local("song.mid"), "MThd" + Le32(6) + std::string(6, '\0'));
    WriteBytes(Local("song.rmi"), Riff("RMID", Chunk("data", "MThd")));
    WriteBytes(Local("cut.EDL"), "TITLE: x\r\n");
    // The content begins like a RIFF file, yet the expected type is FT_EDL, so here the extension
    // outweighs the magic.
    WriteBytes(Local("cut.edl"), "RIFF");
    WriteBytes(Local("disc.img"), "CDif" + std::string(3000, 'x'));
    WriteBytes(Local("start.QOR"), "MainWindow 1 2 3");
    // The extension alone is not enough for a session: without the MainWindow text the file gives
    // 0 in strict mode and FT_RAW otherwise.
    WriteBytes(Local("other.qor"), "Something else");
    // A file without any extension is FT_RAW even in strict mode, whereas plain.raw with the same
    // content gives 0 there.
    WriteBytes(Local("noext"), std::string(100, 'x'));
    WriteBytes(Local("left.L"), Riff("WAVE", Fmt(1, 1, 44100, 16) + Chunk("data", std::string(8, '\0'))));
    WriteBytes(Local("plain.raw"), std::string(100, 'x'));
    // The INFO chunk stands in front of SHDP, so the search for the deciding chunk has to go past
    // chunks it does not know.
    WriteBytes(Local("proj.HDP"), Riff("TRUV", Chunk("INFO", "abcd") + Chunk("SHDP", std::string(16, '\0'))));
    WriteBytes(Local("proj.VIP"), Riff("TRUV", Chunk("SVIP", "x")));
    WriteBytes(Local("mix.mix"), Riff("TRUV", Chunk("SMIX", "x")));
    WriteBytes(Local("other.HDP"), Riff("TRUV", Chunk("XXXX", "x")));
    // An old-format file carries its format in 28 encoded bytes right after the eight-byte tag.
    // The values are unlike those of the other files, so finding them in the record later proves
    // they were decoded from here.
    DetectedFileFormat old{FT_OLD_HDP, 16, 2, 2, 4410, 22050, 0xA6};
    uint8_t oldBytes[28];
    EncodeDetectedFileFormat(old, oldBytes);
    WriteBytes(Local("old.hdp"), "TRUVQORH" + std::string(reinterpret_cast<char*>(oldBytes), 28) + "rest");
    // Only 10 bytes follow the tag where the format part needs 28, so the file must be refused
    // instead of being read past its end.
    WriteBytes(Local("oldram.rap"), "TRUVQORR" + std::string(10, '\0'));  // short format part
    WriteBytes(Local("old.vip"), "TRUVVIP3");
    WriteBytes(Local("play.ply"), "TRUVPLAY");
    struct {
        const char* name;
        int strict;
        FileTypeCode code;
    } cases[] = {
        {"song.mid", 1, FT_MIDI},      {"song.rmi", 1, FT_MIDI},       {"cut.EDL", 1, FT_EDL},
        {"cut.edl", 1, FT_EDL},        {"disc.img", 1, FT_CDIMAGE},    {"start.QOR", 1, FT_SESSION},
        {"other.qor", 1, 0},           {"other.qor", 0, FT_RAW},       {"noext", 1, FT_RAW},
        {"left.L", 1, FT_WAVE},        {"plain.raw", 1, 0},            {"plain.raw", 0, FT_RAW},
        {"proj.HDP", 1, FT_HDP},       {"proj.VIP", 1, FT_VIP},        {"mix.mix", 1, FT_MIX},
        {"other.HDP", 1, 0},           {"other.HDP", 0, FT_RAW},       {"old.hdp", 1, FT_OLD_HDP},
        {"oldram.rap", 1, 0},          {"old.vip", 1, FT_OLD_VIP3},    {"play.ply", 1, FT_OLD_PLAY},
    };
    for (auto& c : cases) EXPECT_EQ(Identify(Local(c.name), c.strict), c.code) << c.name << " strict " << c.strict;
    // Identified once more because the shared record now describes play.ply, the last row of the
    // table.
    Identify(Local("old.hdp"), 1);
    const DetectedFileFormat& df = GetDetectedFileFormat();
    EXPECT_EQ(df.df_Length, 4410);
    EXPECT_EQ(df.df_Rate, 22050);
    EXPECT_EQ(df.df_Flags, 0xA6u);
    // Files that were turned down with 0 must not have raised a message box either.
    EXPECT_TRUE(messages.empty());
}

// The first half holds headers that are odd but still usable or are turned down quietly; the
// second half holds damage that must be reported to the user.
TEST_F(FileIdentifyTest, OddAndDamagedWaveHeaders) {
    const std::string pcm = std::string(4000, '\x11');
    // Data size 0: the data run to the end of the file.
    WriteBytes(Local("zero.wav"), Riff("WAVE", Fmt(1, 2, 44100, 16) + "data" + Le32(0) + pcm));
    EXPECT_EQ(Identify(Local("zero.wav"), 1), FT_WAVE);
    EXPECT_EQ(GetDetectedFileFormat().df_Length, 4000);
    // A data chunk that claims more than the file holds counts only the whole frames present.
    WriteBytes(Local("cut.wav"), Riff("WAVE", Fmt(1, 2, 44100, 16) + "data" + Le32(1000000) + pcm.substr(0, 4003)));
    EXPECT_EQ(Identify(Local("cut.wav"), 1), FT_WAVE);
    EXPECT_EQ(GetDetectedFileFormat().df_Length, 4000);
    // A RIFF size beyond the file and a 24-bit four-channel layout.
    WriteBytes(Local("quad24.wav"), "RIFF" + Le32(0x7FFFFFF0) + "WAVE" + Fmt(1, 4, 48000, 24) + Chunk("data", pcm.substr(0, 1200)));
    EXPECT_EQ(Identify(Local("quad24.wav"), 1), FT_WAVE);
    WriteBytes(Local("mpeg.wav"), Riff("WAVE", Fmt(80, 2, 44100, 0) + Chunk("data", pcm)));
    EXPECT_EQ(Identify(Local("mpeg.wav"), 1), 0);  // 44 goes on to the decoders, which do not take it
    // Fmt rounds 20 bits up to three bytes per sample, so 300 bytes are 100 samples. The type code
    // keeps the 20 while df_Bits gives the stored width of 24.
    WriteBytes(Local("mono20.wav"), Riff("WAVE", Fmt(1, 1, 44100, 20) + Chunk("data", pcm.substr(0, 300))));
    EXPECT_EQ(Identify(Local("mono20.wav"), 1), FT_WAVE20_MONO);
    EXPECT_EQ(GetDetectedFileFormat().df_Bits, 24);
    EXPECT_TRUE(messages.empty());

    // Each row breaks one thing: no format chunk, one that is too short, one whose size field is
    // far beyond the file, no data chunk, and a file cut after 30 bytes. That cut leaves 12 bytes
    // of RIFF header, 8 of chunk header and 10 of the 16 format bytes.
    struct {
        const char* name;
        std::string bytes;
        const char* message;
    } bad[] = {
        {"nofmt.wav", Riff("WAVE", Chunk("data", pcm)), "The wave file is defective!"},
        {"shortfmt.wav", Riff("WAVE", Chunk("fmt ", "\x01\x00\x02\x00") + Chunk("data", pcm)), "Failed to read format chunk!"},
        {"hugefmt.wav", Riff("WAVE", "fmt " + Le32(0xFFFFFFF0u) + Fmt(1, 2, 44100, 16).substr(8)), "Failed to read format chunk!"},
        {"nodata.wav", Riff("WAVE", Fmt(1, 2, 44100, 16) + Chunk("LIST", "INFO")), "WAVE file has no data chunk !"},
        {"trunc.wav", Riff("WAVE", Fmt(1, 2, 44100, 16)).substr(0, 30), "Failed to read format chunk!"},
    };
    for (auto& b : bad) {
        // Without this, a message left by an earlier row could satisfy the check for this one.
        messages.clear();
        WriteBytes(Local(b.name), b.bytes);
        EXPECT_EQ(Identify(Local(b.name), 1), 0) << b.name;
        EXPECT_TRUE(SawMessage(b.message)) << b.name;
        EXPECT_TRUE(SawMessage(b.name)) << b.name;  // the message names the file
    }
}

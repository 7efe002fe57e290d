// Opening and importing audio files, finding open projects and deleting file sets.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>

#include "storage/AudioFileFixture.h"
#include "storage/open/OpenAudio.h"
#include "storage/open/OpenProjects.h"

using namespace qortest;

namespace {
// These tests make audio files, mostly with sox, open or import them as projects, and compare the
// samples read back with sox's own decoding of the same file. Files are written through Local
// paths and handed to the code under test as Win paths. Raw imports take their format from a hook
// that stands in for the import dialog and is fed by UseRawFormat. A project made by a test is
// normally given back with DeleteProjekt before the next step. Later tests cover name lookup, free
// names, clip projects and the deletion of file sets.
class OpenImportTest : public AudioFileTest {
protected:
    // A refused file comes back as null, so tests assert on the pointer before reading the
    // project. An opened project stays open until the test deletes it.
    ProjektInfo* Open(const std::string& name, int kind = OPEN_AUDIO) {
        return OpenWaveProjekt(Win(name).c_str(), nullptr, kind, 1, nullptr, nullptr, nullptr, 0);
    }
    // One static object shared by all tests of the class. It lets a lambda without captures reach
    // the values, and it keeps the last choice until UseRawFormat overwrites it.
    static ImportFormatChoice& Choice() {
        static ImportFormatChoice c;
        return c;
    }
    // Must run before ImportAudioFile, because the format is asked for during the import. The hook
    // stays installed for later imports until it is replaced or set to null.
    void UseRawFormat(int32_t format, uint32_t flags, int32_t header, int32_t rate = 44100) {
        Choice() = ImportFormatChoice{format, flags, rate, header};
        GetAudioFileHooks().askImportFormat = [](const char*, ImportFormatChoice* c) {
            *c = Choice();
            // A result of 1 stands for a dialog that was confirmed, so the import goes on with the
            // copied choice.
            return 1;
        };
    }
    // Copies the bytes instead of casting the pointer, which avoids alignment and aliasing
    // trouble. Leftover bytes are dropped: 10 bytes give 2 floats. Callers therefore compare sizes
    // before they compare values.
    static std::vector<float> AsFloats(const std::string& s) {
        std::vector<float> v(s.size() / 4);
        std::memcpy(v.data(), s.data(), v.size() * 4);
        return v;
    }
};
}  // namespace

TEST_F(OpenImportTest, WaveFilesOpenAsWaveProjects) {
    Run("sox -n -r 22050 -b 16 -c 2 " + Q(Local("st.wav")) + " synth 0.5 sine 300 sine 500");
    ProjektInfo* pi = Open("st.wav");
    ASSERT_NE(pi, nullptr);
    EXPECT_STREQ(pi->pi_Name, "st.HDP");
    // Length counts frames, not single samples: 0.5 s at 22050 Hz is 11025 for both channels
    // together.
    EXPECT_EQ(pi->pi_Length, 11025);
    EXPECT_EQ(pi->pi_Mode, 1);
    SampleInfo* si = Track(pi, 0);
    // Both channels lie interleaved in the one track, so its content can be compared byte for byte
    // with sox's raw output.
    EXPECT_EQ(si->si_Channels, 2);
    EXPECT_TRUE(Content(si) == SoxRaw(Local("st.wav")));
    DeleteProjekt(pi);

    // 24-bit files are opened through the PCM reader and hold floats.
    Run("sox -n -r 48000 -b 24 -c 2 " + Q(Local("s24.wav")) + " synth 0.2 sine 300 vol 0.9");
    pi = Open("s24.wav");
    ASSERT_NE(pi, nullptr);
    si = Track(pi, 0);
    EXPECT_TRUE(si->si_Flags & SF_READER);
    EXPECT_TRUE(si->si_Flags & SF_PCM24READER);
    EXPECT_EQ(pi->pi_Length, 9600);
    const auto got = AsFloats(Content(si));
    // Sox widens the 24-bit values to 32 bits by placing them in the upper bits, so dividing by
    // 2^31 gives the same fraction as the 24-bit value over 2^23. For example 0x400000 becomes
    // 0x40000000, which is 0.5.
    const std::string ints = SoxRaw(Local("s24.wav"), "-e signed-integer -b 32");
    ASSERT_EQ(got.size() * 4, ints.size());
    // Exact equality is intended: a 24-bit integer fits a float's mantissa, so scaling by a power
    // of two loses nothing.
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], static_cast<float>(static_cast<int32_t>(GetLe32(reinterpret_cast<const uint8_t*>(ints.data()) + 4 * i)) / 2147483648.0)) << i;
    DeleteProjekt(pi);

    // AIFF opens as a decoded source.
    Run("sox -n -r 44100 -b 16 -c 1 " + Q(Local("a.aiff")) + " synth 0.1 sine 300");
    pi = Open("a.aiff");
    ASSERT_NE(pi, nullptr);
    EXPECT_TRUE(Track(pi, 0)->si_Flags & SF_AIFF);
    EXPECT_TRUE(Content(Track(pi, 0)) == SoxRaw(Local("a.aiff")));
    DeleteProjekt(pi);

    // Ogg Vorbis opens as a decoded source, 16-bit values as sox decodes them; the file
    // is only read.
    Run("sox -n -r 44100 -c 2 " + Q(Local("v.ogg")) + " synth 0.4 sine 300 sine 410 vol 0.6");
    // The modification time is taken before opening and compared after the project is deleted, so
    // a write during open, read or close would show.
    struct stat before{};
    ASSERT_EQ(stat(Local("v.ogg").c_str(), &before), 0);
    pi = Open("v.ogg");
    ASSERT_NE(pi, nullptr);
    EXPECT_TRUE(Track(pi, 0)->si_Flags & SF_OGG);
    EXPECT_EQ(Track(pi, 0)->si_Channels, 2);
    EXPECT_EQ(pi->pi_Length, 17640);
    EXPECT_TRUE(Content(Track(pi, 0)) == SoxRaw(Local("v.ogg")));
    DeleteProjekt(pi);
    struct stat after{};
    ASSERT_EQ(stat(Local("v.ogg").c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);

    // More than two channels cannot be held as one wave-project track.
    Run("sox -n -r 44100 -b 16 -c 6 " + Q(Local("six.wav")) + " synth 0.1 sine 300");
    EXPECT_EQ(Open("six.wav"), nullptr);
    EXPECT_TRUE(SawMessage("Wrong file format!"));
    // A file cut short keeps the whole frames present.
    const std::string whole = ReadBytes(Local("st.wav"));
    // The file loses 1001 bytes from its end. At 4 bytes a frame that is 250 whole frames and one
    // byte of another, so 251 frames are gone and the broken one is not counted.
    WriteBytes(Local("cut.wav"), whole.substr(0, whole.size() - 1001));
    pi = Open("cut.wav");
    ASSERT_NE(pi, nullptr);
    EXPECT_EQ(pi->pi_Length, 11025 - 251);
    DeleteProjekt(pi);
    // Only meaningful once every project opened above has been deleted; one left open would still
    // hold its memory.
    ExpectMemoryReturned();
}

// A track whose data come through a reader but that was made without one (as a
// stored wave project names it) gets its reader on the first read: the data are the
// file's, not silence. A file no reader takes reads as silence.
TEST_F(OpenImportTest, ReaderBasedTrackGetsItsReaderOnFirstRead) {
    Run("sox -n -r 48000 -b 24 -c 2 " + Q(Local("r24.wav")) + " synth 0.1 sine 300 vol 0.9");
    Run("sox -n -r 44100 -b 16 -c 1 " + Q(Local("r.aiff")) + " synth 0.1 sine 500");
    Run("sox -n -r 44100 -c 2 " + Q(Local("r.ogg")) + " synth 0.1 sine 500");
    // The bits field is the width of the samples the track delivers, not that of the file: the
    // 24-bit file is read as 32-bit floats. Frames are the rate times 0.1 s, so 4800 at 48000 Hz
    // and 4410 at 44100 Hz.
    struct Case {
        const char* file;
        int32_t bits;
        uint32_t channelFlags;
        int64_t frames;
        uint32_t formatFlag;
    } cases[] = {{"r24.wav", 32, SF_STEREO, 4800, SF_PCM24READER}, {"r.aiff", 16, SF_SINGLE_CHANNEL, 4410, SF_AIFF},
                   {"r.ogg", 16, SF_STEREO, 4410, SF_OGG}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ProjektRequest r{};
        r.pr_Sample.sr_Length = c.frames;
        r.pr_Sample.sr_Bits = c.bits;
        // SF_READER and the format flag announce a reader, but the request carries none. That is
        // the state in which the track has to find its reader by itself.
        r.pr_Sample.sr_Flags = SF_WAVEPROJECT | SF_RIFF | SF_READER | c.channelFlags | c.formatFlag;
        r.pr_Sample.sr_Tracks = 1;
        r.pr_Sample.sr_Kind = 1;
        const std::string name = std::string(c.file) + ".HDP";
        folder = Win("");
        // The request only points at these strings, so name and folder must outlive the
        // CreateProjekt call.
        r.pr_Sample.sr_Name = name.c_str();
        r.pr_Sample.sr_Folder = folder.c_str();
        // The source name is written into the request itself, cut to 259 characters plus the
        // terminator if the path is longer.
        std::snprintf(r.pr_Sample.sr_SourceName, 260, "%s", Win(c.file).c_str());
        r.pr_SampleRate = 48000;
        ProjektInfo* pi = CreateProjekt(&r);
        ASSERT_NE(pi, nullptr);
        SampleInfo* si = Track(pi, 0);
        // Stops the test here if there is no extension, as the next check reads through it.
        ASSERT_NE(si->si_Extension, nullptr);
        EXPECT_NE(si->si_Extension->se_Reader, nullptr);  // the peak build at creation read it already
        const std::string content = Content(si);
        if (c.bits == 16) {
            EXPECT_TRUE(content == SoxRaw(Local(c.file))) << "read as silence or wrong";
        } else {
            const auto got = AsFloats(content);
            const std::string ints = SoxRaw(Local(c.file), "-e signed-integer -b 32");
            ASSERT_EQ(got.size() * 4, ints.size());
            for (size_t i = 0; i < got.size(); ++i)
                ASSERT_EQ(got[i], static_cast<float>(static_cast<int32_t>(GetLe32(
                                                         reinterpret_cast<const uint8_t*>(ints.data()) + 4 * i)) /
                                                     2147483648.0))
                    << i;
        }
        DeleteProjekt(pi);
    }
    // No reader takes the file: silence of the full length, and no crash.
    WriteBytes(Local("junk.wav"), std::string(4000, 'x'));
    ProjektRequest r{};
    r.pr_Sample.sr_Length = 1000;
    r.pr_Sample.sr_Bits = 16;
    r.pr_Sample.sr_Flags = SF_WAVEPROJECT | SF_RIFF | SF_READER | SF_SINGLE_CHANNEL;
    r.pr_Sample.sr_Tracks = 1;
    r.pr_Sample.sr_Kind = 1;
    folder = Win("");
    r.pr_Sample.sr_Name = "junk.HDP";
    r.pr_Sample.sr_Folder = folder.c_str();
    std::snprintf(r.pr_Sample.sr_SourceName, 260, "%s", Win("junk.wav").c_str());
    r.pr_SampleRate = 44100;
    ProjektInfo* pi = CreateProjekt(&r);
    ASSERT_NE(pi, nullptr);
    // 1000 mono frames of 16 bits are 2000 bytes. The file holds only 'x' bytes, so zeros prove
    // that its raw content was not passed on as samples.
    EXPECT_EQ(Content(Track(pi, 0)), std::string(2000, '\0'));
    DeleteProjekt(pi);
}

TEST_F(OpenImportTest, RawImports) {
    // 1001 bytes as 16-bit stereo after 1 header byte: 250 frames.
    std::string bytes(1001, '\0');
    // Each byte differs from its neighbours, so a wrong header skip or swapped bytes would change
    // the compared content.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    WriteBytes(Local("raw.pcm"), bytes);
    UseRawFormat(0, 0x8000, 1, 32000);
    ProjektInfo* pi = ImportAudioFile(nullptr, Win("raw.pcm").c_str(), 0, nullptr, 0, 0);
    ASSERT_NE(pi, nullptr);
    EXPECT_EQ(pi->pi_Length, 250);
    EXPECT_EQ(pi->pi_SampleRate, 32000);
    // Starts at 1 to leave out the header byte; the remaining 1000 bytes are 250 frames of 4 bytes
    // and must arrive unchanged.
    EXPECT_TRUE(Content(Track(pi, 0)) == bytes.substr(1, 1000));
    DeleteProjekt(pi);

    // 8-bit unsigned: 0x80 is 0 in a RAM project and stays 0x80 on hard disk.
    WriteBytes(Local("u8.sd2"), std::string(10, '\x80'));
    UseRawFormat(2, 0x4000, 0);
    GetAppHooks().runTwoChoice = nullptr;
    pi = ImportAudioFile(nullptr, Win("u8.sd2").c_str(), 1, nullptr, 1, 0);
    ASSERT_NE(pi, nullptr);
    EXPECT_STREQ(pi->pi_Extension, ".RAP");
    // Memory holds signed values, so the unsigned midpoint 128 has 128 taken off and becomes 0.
    EXPECT_EQ(HeadOf<BlockEntry>(&Track(pi, 0)->si_BlockList)->be_Memory[0], 0);
    DeleteProjekt(pi);
    UseRawFormat(2, 0, 0);
    pi = ImportAudioFile(nullptr, Win("u8.sd2").c_str(), 0, nullptr, 1, 0);
    ASSERT_NE(pi, nullptr);
    const std::string file = ReadBytes(Local("u8.WAV"));
    // The ten samples are the last bytes of the written WAV file. Taking them from the end avoids
    // relying on the header's size.
    EXPECT_EQ(file.substr(file.size() - 10), std::string(10, '\x80'));
    DeleteProjekt(pi);

    // Big-endian 24-bit and 32-bit integers become floats.
    WriteBytes(Local("be24"), std::string("\x7F\xFF\xFF\x80\x00\x00", 6));
    UseRawFormat(6, 0, 0);
    pi = ImportAudioFile(nullptr, Win("be24").c_str(), 0, nullptr, 0, 0);
    ASSERT_NE(pi, nullptr);
    auto f = AsFloats(Content(Track(pi, 0)));
    // Six bytes at three bytes a value give two floats.
    ASSERT_EQ(f.size(), 2u);
    // 0x7FFFFF is 8388607, just below full scale, while 0x800000 is -8388608 and gives exactly -1.
    // Reading the bytes in little-endian order would give other values.
    EXPECT_FLOAT_EQ(f[0], 8388607.0f / 8388608.0f);
    EXPECT_FLOAT_EQ(f[1], -1.0f);
    DeleteProjekt(pi);
    GetAudioFileHooks().askImportFormat = nullptr;
    // The same file was imported just above, so the null result comes from the absent hook and not
    // from the data.
    EXPECT_EQ(ImportAudioFile(nullptr, Win("be24").c_str(), 0, nullptr, 0, 0), nullptr);  // dialog cancelled
}

TEST_F(OpenImportTest, PackedTwentyBitValuesAreRightAligned) {
    ProjektInfo* pi = NewProject("p20.RAP", 1, 2, 32, SF_RAM);
    ASSERT_NE(pi, nullptr);
    WriteBytes(Local("p20.bin"), std::string("\xFF\xFF\x07\x00\x00\xF8", 6));  // 524287 and -524288
    // The caller opens and closes the handle; ReadProjektData only reads from it, also when it
    // refuses the format.
    MmioHandle h = OpenWaveFile(Win("p20.bin"), MMIO_READ, 0);
    ASSERT_EQ(ReadProjektData(pi, h, FT_WAVE20_MONO, nullptr), 1);
    CloseWaveFile(h);
    auto f = AsFloats(Content(Track(pi, 0)));
    // Each value sits in the low 20 bits of three little-endian bytes, so it is multiplied by 16
    // to reach 24-bit scale: 524287 * 16 / 8388608 is about 0.999998. Without that step it would
    // come out near 0.0625.
    EXPECT_FLOAT_EQ(f[0], 524287.0f * 16 / 8388608.0f);
    EXPECT_LT(f[0], 1.0f);
    EXPECT_FLOAT_EQ(f[1], -1.0f);
    // Opened afresh, so the refusal below cannot come from a handle already read to its end.
    h = OpenWaveFile(Win("p20.bin"), MMIO_READ, 0);
    messages.clear();
    EXPECT_EQ(ReadProjektData(pi, h, FT_WAVE, nullptr), 0);
    EXPECT_TRUE(SawMessage("Modus nicht implementiert"));
    CloseWaveFile(h);
    DeleteProjekt(pi);
}

TEST_F(OpenImportTest, ImportedWaveFilesGetTheirOwnFile) {
    Run("sox -n -r 44100 -b 16 -c 2 " + Q(Local("src.wav")) + " synth 0.1 sine 300");
    ProjektInfo* pi = ImportAudioFile(nullptr, Win("src.wav").c_str(), 0, nullptr, 1, 0);
    ASSERT_NE(pi, nullptr);
    EXPECT_TRUE(std::filesystem::exists(Local("src1.WAV")));  // src.WAV would be the source itself
    EXPECT_TRUE(Content(Track(pi, 0)) == SoxRaw(Local("src.wav")));
    DeleteProjekt(pi);
    // DeleteProjekt drops the project but leaves its file on disk, so the new WAV can be read by
    // sox afterwards and must hold the source's samples.
    EXPECT_EQ(SoxRaw(Local("src1.WAV")), SoxRaw(Local("src.wav")));
    Run("sox -n -r 44100 -b 32 -e signed-integer -c 1 " + Q(Local("i32.wav")) + " synth 0.1 sine 300 vol 0.5");
    pi = ImportAudioFile(nullptr, Win("i32.wav").c_str(), 0, nullptr, 1, 0);
    ASSERT_NE(pi, nullptr);
    EXPECT_EQ(Track(pi, 0)->si_Bits, 32);
    const auto f = AsFloats(Content(Track(pi, 0)));
    const std::string ints = SoxRaw(Local("i32.wav"));
    ASSERT_EQ(f.size() * 4, ints.size());
    // Byte offset 400 is sample 100 at 4 bytes each. The comparison allows rounding, as a full
    // 32-bit integer need not fit a float exactly.
    EXPECT_FLOAT_EQ(f[100], static_cast<float>(static_cast<int32_t>(GetLe32(reinterpret_cast<const uint8_t*>(ints.data()) + 400)) / 2147483648.0));
    DeleteProjekt(pi);
}

TEST_F(OpenImportTest, FindingProjectsAndFreeNames) {
    // Creation order matters: the tune.wav project comes before its twin TUNE.hdp, and a later
    // lookup that fits both must return the earlier one.
    ProjektInfo* mp3 = NewProject("song.MP3", 1, 10, 16, SF_RAM);
    ProjektInfo* wav = NewProject("tune.wav", 1, 10, 16, SF_RAM);
    ProjektInfo* take = NewProject("Take.HDP", 1, 10, 16, SF_RAM);
    ProjektInfo* take1 = NewProject("Take1.HDP", 1, 10, 16, SF_RAM);
    ProjektInfo* twin = NewProject("TUNE.hdp", 1, 10, 16, SF_RAM);
    ProjektInfo* late = NewProject("late.Wav", 1, 10, 16, SF_RAM);
    ASSERT_TRUE(mp3 && wav && take && take1 && twin && late);
    EXPECT_EQ(FindProjekt("song.HMP", 1, 0, nullptr), mp3);
    EXPECT_STREQ(wav->pi_Name, "tune.wav");  // past the walk's end
    // Names match without regard to case, and a given folder must match too: the next lookup names
    // another folder and finds nothing.
    EXPECT_EQ(FindProjekt("SONG.mp3", 1, 0, folder.c_str()), mp3);
    EXPECT_EQ(FindProjekt("song.HMP", 1, 0, "C:\\elsewhere"), nullptr);
    EXPECT_EQ(FindProjekt("tune.WAV", 1, 0, nullptr), wav);
    // The lookup has a side effect: the project's .wav extension is now .HDP. Code that keeps a
    // project's old name cannot count on it after a search.
    EXPECT_STREQ(wav->pi_Name, "tune.HDP");
    // With no name given, the full path in the last argument supplies both folder and file name.
    EXPECT_EQ(FindProjekt(nullptr, 1, 0, (folder + "tune.hdp").c_str()), wav);  // the first of the two
    EXPECT_EQ(FindProjekt("LATE.hdp", 1, 0, folder.c_str()), late);
    EXPECT_STREQ(late->pi_Name, "late.HDP");
    EXPECT_EQ(FindProjekt("song.MP3", 1, 2, nullptr), nullptr);  // only read-only ones
    std::string name = "Take.HDP";
    // Take.HDP and Take1.HDP are both open, so counting goes on to Take2.HDP. The result is 1 when
    // the name was changed and 0 when it was already free.
    EXPECT_EQ(MakeUniqueProjektName(folder.c_str(), &name, 1), 1);
    EXPECT_EQ(name, "Take2.HDP");
    name = "Fresh.HDP";
    EXPECT_EQ(MakeUniqueProjektName(folder.c_str(), &name, 1), 0);
    // Internal projects.
    ProjektInfo* clip = CreateClipProjekt(take, 100, 0);
    ASSERT_NE(clip, nullptr);
    EXPECT_TRUE(IsClipProjekt(clip));
    EXPECT_EQ(GetClipProjekt(1), clip);
    EXPECT_EQ(GetClipProjekt(2), nullptr);
    ProjektInfo* again = CreateClipProjekt(take, 50, 0);  // replaces the old clip
    ASSERT_NE(again, nullptr);
    // From here on the slot answers with the new project, so the earlier clip pointer is not used
    // again.
    EXPECT_EQ(GetClipProjekt(1), again);
    EXPECT_EQ(again->pi_Length, 50);
    EXPECT_STREQ(GetNoiseSampleName(), "NoiseSample");
}

TEST_F(OpenImportTest, DeletingWaveFileSets) {
    Run("sox -n -r 44100 -b 16 -c 1 " + Q(Local("set.wav")) + " synth 0.01 sine 300");
    // W04 is left out on purpose, to show what happens to numbered files behind a gap.
    for (const char* ext : {"W01", "W02", "W03", "W05", "HDP", "H2"}) WriteBytes(Local(std::string("set.") + ext), "x");
    EXPECT_EQ(DeleteWaveFiles(Win("set.wav").c_str()), 1);
    for (const char* gone : {"set.wav", "set.W01", "set.W02", "set.W03", "set.HDP", "set.H2"})
        EXPECT_FALSE(std::filesystem::exists(Local(gone))) << gone;
    // The numbered files are removed up to the first missing number: W01 to W03 go, W04 is absent,
    // and W05 is never reached.
    EXPECT_TRUE(std::filesystem::exists(Local("set.W05")));
    EXPECT_EQ(DeleteWaveFiles(Win("missing.wav").c_str()), 0);
    // A hard-disk project closed and deleted takes its files along.
    ProjektInfo* pi = NewProject("hd.wav", 1, 1000, 16, SF_FILE | SF_RIFF | SF_SINGLE_CHANNEL);
    ASSERT_NE(pi, nullptr);
    EXPECT_TRUE(std::filesystem::exists(Local("hd.wav")));
    // This takes the project and its files together, unlike DeleteProjekt, so pi must not be used
    // afterwards.
    EXPECT_EQ(CloseAndDeleteProjekt(pi), 1);
    EXPECT_FALSE(std::filesystem::exists(Local("hd.wav")));
    EXPECT_FALSE(std::filesystem::exists(Local("hd.H2")));
    messages.clear();
    // A valid mono WAVE file with only format and data chunks: the extension says project, the
    // content does not.
    WriteBytes(Local("plain.HDP"), Riff("WAVE", Fmt(1, 1, 44100, 16) + Chunk("data", "")));
    // The call returns 1 here although it reports a message, so the result alone does not tell a
    // caller that the file was no project.
    EXPECT_EQ(DeleteWaveProjektHeaderFiles(Win("plain.HDP").c_str()), 1);
    EXPECT_TRUE(SawMessage("This is not a HD-Project!"));
}

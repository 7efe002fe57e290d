// Wave-file primitives and file-based samples, checked against files that sox
// writes and reads.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "engine/EngineFixture.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/samples/SampleStorage.h"
#include "engine/samples/Samples.h"
#include "engine/files/WaveFile.h"
#include "platform/os/files/Path.h"

using plat::os::ToWindowsPath;

namespace {
using qortest::Shell;

// Tests wave files at two levels: the handle functions that open, rename, delete and resize them,
// and the samples that CreateSample places on top of them. Data goes in and out through
// WritePosition and ReadPosition, and sox, run through Shell, serves as the independent reader and
// writer. A new sample has to pass through DeleteSample before sox looks at it, because that call
// finishes the header and closes the file. Many tests end by checking that OpenWaveFileCount is
// back at zero, which catches a handle left open, also on the failing paths.
class WaveFileTest : public EngineTest {
protected:
    // This override hides the base version, so EngineTest's own set-up has to be called here.
    void SetUp() override {
        EngineTest::SetUp();
        setenv("TMPDIR", dir.Path().c_str(), 1);
    }
    // GoogleTest builds a new fixture object for each test, so the tests do not see one another's
    // files.
    qortest::ScratchDir dir;
    // Gives the Windows form for engine calls; fopen, std::filesystem and sox need the local form
    // from dir.File.
    std::string Win(const std::string& name) { return ToWindowsPath(dir.File(name)); }
};

// Creates a sample backed by a new file and returns null if that fails, so callers check the
// result before using it. The length is in frames; the channel count comes from the flags.
SampleInfo* NewFileSample(const std::string& winName, int64_t frames, int bits, uint32_t flags, int rate = 44100) {
    SampleRequest req{};
    req.sr_Length = frames;
    req.sr_Bits = bits;
    req.sr_Flags = flags;
    char name[260];
    std::snprintf(name, sizeof name, "%s", winName.c_str());
    SampleInfo* si = nullptr;
    // the rate is part of the header written at creation
    si = CreateSample(nullptr, &req, name, 0);
    if (si) si->si_Rate = rate;
    return si;
}
}  // namespace

TEST(WaveFileNames, ContinuationNames) {
    // A plain wave name continues with W and a two-digit index. A track file such as WA1 keeps its
    // own digit last with the index before it, so index 2 gives W21. Lower-case wa0 is understood
    // too, and the result is in upper case.
    struct {
        const char* main;
        int index;
        const char* want;
    } table[] = {{"C:\\A\\take.wav", 1, "C:\\A\\take.W01"}, {"C:\\A\\take.WAV", 15, "C:\\A\\take.W15"},
                 {"C:\\A\\take.WA1", 2, "C:\\A\\take.W21"}, {"C:\\A\\take.wa0", 3, "C:\\A\\take.W30"}};
    for (auto& c : table) EXPECT_EQ(ContinuationFileName(c.main, c.index), c.want) << c.main;
}

TEST_F(WaveFileTest, NewFileSampleWrittenThroughPositionsIsReadBySox) {
    const std::string name = Win("new.wav");
    SampleInfo* si = NewFileSample(name, 1000, 16, SF_FILE | SF_RIFF | SF_STEREO);
    ASSERT_NE(si, nullptr);
    // The size counts single values: 1000 frames of two channels make 2000.
    EXPECT_EQ(si->si_Size, 2000);
    // A rate changed after creation still reaches the file, since DeleteSample finishes the
    // header; soxi reports 48000 below.
    si->si_Rate = 48000;
    std::vector<int16_t> data(2000);
    // The values run from -30000 to 1999 * 31 - 30000 = 31969, so they fit 16 bits without
    // wrapping and no two are alike; a shifted or swapped block would show.
    for (int i = 0; i < 2000; ++i) data[i] = static_cast<int16_t>(i * 31 - 30000);
    // Length and position are in bytes: 2000 values of two bytes are 4000.
    ASSERT_EQ(WritePosition(si, data.data(), 4000, 0), 1);
    std::vector<int16_t> back(2000);
    ASSERT_EQ(ReadPosition(si, back.data(), 4000, 0), 1);
    EXPECT_EQ(back, data);
    DeleteSample(nullptr, si);  // finishes the header and closes the file
    EXPECT_EQ(OpenWaveFileCount(), 0);
    EXPECT_EQ(Shell("soxi -r '" + dir.File("new.wav") + "'"), "48000\n");
    EXPECT_EQ(Shell("soxi -c '" + dir.File("new.wav") + "'"), "2\n");
    const std::string raw = Shell("sox '" + dir.File("new.wav") + "' -t raw -");
    // Stops the test on a short result, because memcmp would otherwise read past its end.
    ASSERT_EQ(raw.size(), 4000u);
    EXPECT_EQ(std::memcmp(raw.data(), data.data(), 4000), 0);
}

TEST_F(WaveFileTest, SoxFilesOpenAsWaveProjectSamples) {
    struct {
        int bits;
        int channels;
        const char* encoding;
    } table[] = {{8, 1, "unsigned-integer"}, {16, 2, "signed-integer"}, {16, 6, "signed-integer"}};
    for (auto& c : table) {
        const std::string local = dir.File("in" + std::to_string(c.bits) + "_" + std::to_string(c.channels) + ".wav");
        Shell("sox -n -r 22050 -b " + std::to_string(c.bits) + " -e " + c.encoding + " -c " + std::to_string(c.channels) +
            " '" + local + "' synth 0.1 sine 440 noise vol 0.7");
        const std::string raw = Shell("sox '" + local + "' -t raw -");
        // The raw output has no header, so its size gives the number of values over all channels.
        // With six channels, 0.1 s at 22050 Hz is 2205 frames, 13230 values or 26460 bytes.
        const int64_t values = static_cast<int64_t>(raw.size()) / (c.bits / 8);
        SampleRequest req{};
        req.sr_Length = values;
        req.sr_Bits = c.bits;
        // With SF_WAVEPROJECT the existing file is opened. The request does not state a channel
        // count; it has to come from the file's header, which the nChannels check confirms.
        req.sr_Flags = SF_WAVEPROJECT | SF_RIFF;
        char name[260];
        std::snprintf(name, sizeof name, "%s", ToWindowsPath(local).c_str());
        SampleInfo* si = CreateSample(nullptr, &req, name, 0);
        ASSERT_NE(si, nullptr) << local;
        EXPECT_EQ(si->si_Extension->se_Format.nChannels, c.channels);
        std::vector<char> back(raw.size());
        ASSERT_EQ(ReadPosition(si, back.data(), static_cast<int64_t>(back.size()), 0), 1);
        EXPECT_EQ(std::memcmp(back.data(), raw.data(), raw.size()), 0) << local;
        si->si_TrackFlags |= TF_READONLY;  // leave the file as sox wrote it
        DeleteSample(nullptr, si);
    }
    EXPECT_EQ(OpenWaveFileCount(), 0);
}

TEST_F(WaveFileTest, DefectiveHeadersAreRefused) {
    const std::string local = dir.File("bad.wav");
    // The byte strings contain zeros, so their lengths are given explicitly; without them each
    // string would end at its first zero.
    struct {
        std::string bytes;
        const char* message;
    } table[] = {
        {std::string("RIFF\x10\0\0\0WAVEjunk\0\0\0\0", 20), "The wave file is defective!"},
        {std::string("RIFF\x30\0\0\0WAVEfmt \x10\0\0\0\x55\0\x01\0\x44\xac\0\0\x88\x58\x01\0\x02\0\x10\0data\0\0\0\0", 44),
         "File is not a PCM file"},
        {std::string("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x44\xac\0\0\x88\x58\x01\0\x02\0\x10\0", 36),
         "WAVE file has no data chunk !"},
        {std::string("RIFF\x14\0\0\0WAVEfmt \x08\0\0\0\x01\0\x01\0\x44\xac\0\0", 28), "Failed to read format chunk!"},
    };
    for (auto& c : table) {
        // Mode "wb" empties the file first, so nothing of a longer earlier case remains behind a
        // shorter one.
        FILE* f = std::fopen(local.c_str(), "wb");
        std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
        std::fclose(f);
        std::string shown;
        AppHooks h;
        // The hook replaces the message box, so the test runs without a user, and keeps the text
        // for the checks. It holds a reference to a variable of this loop pass, so it must be
        // uninstalled before the pass ends.
        h.showMessageBox = [&](const std::string& t, uint32_t, uint32_t) {
            shown = t;
            return IDOK;
        };
        InstallAppHooks(h);
        SampleRequest req{};
        req.sr_Length = 10;
        req.sr_Bits = 16;
        req.sr_Flags = SF_WAVEPROJECT | SF_RIFF;
        char name[260];
        std::snprintf(name, sizeof name, "%s", ToWindowsPath(local).c_str());
        EXPECT_EQ(CreateSample(nullptr, &req, name, 0), nullptr);
        // The message names the file, the reason and the system's own text.
        EXPECT_NE(shown.find("bad.wav"), std::string::npos) << shown;
        EXPECT_NE(shown.find(c.message), std::string::npos) << shown;
        InstallAppHooks(AppHooks());
    }
    EXPECT_EQ(OpenWaveFileCount(), 0);
}

TEST_F(WaveFileTest, DataBeyondTwoGigabytesContinuesInFurtherFiles) {
    const std::string name = Win("big.wav");
    // The shift is done in 64 bits because 5 GB does not fit a 32-bit int. The result is
    // 2684354560 values.
    const int64_t values = (int64_t{5} << 30) / 2;  // 5 GB of 16-bit mono
    SampleInfo* si = NewFileSample(name, values, 16, SF_FILE | SF_RIFF | SF_SINGLE_CHANNEL);
    ASSERT_NE(si, nullptr);
    SampleExtension* se = si->si_Extension;
    EXPECT_EQ(se->LargeWaveCount, 3);
    // Four bytes across the end of the first part: two in the main file, two in .W01.
    const int16_t pair[2] = {0x1234, -0x1234};
    // Positions run through the data of all parts as one block, headers not counted. Starting two
    // bytes before the split puts the first value at the end of the main file and the second at
    // the start of .W01.
    ASSERT_EQ(WritePosition(si, pair, 4, LargeWaveSplitSize - 2), 1);
    const int16_t tail[2] = {777, -777};
    // These are the last four bytes of the whole sample, so they lie at the end of the third file.
    ASSERT_EQ(WritePosition(si, tail, 4, values * 2 - 4), 1);
    int16_t back[2] = {};
    ASSERT_EQ(ReadPosition(si, back, 4, LargeWaveSplitSize - 2), 1);
    EXPECT_EQ(back[0], pair[0]);
    EXPECT_EQ(back[1], pair[1]);
    DeleteSample(nullptr, si);
    EXPECT_EQ(OpenWaveFileCount(), 0);

    const int64_t partValues = LargeWaveSplitSize / 2;
    // Each part is a complete wave file with a header of its own, so soxi can read it alone. For
    // mono its sample count equals the number of values: two full parts, then the rest.
    EXPECT_EQ(Shell("soxi -s '" + dir.File("big.wav") + "'"), std::to_string(partValues) + "\n");
    EXPECT_EQ(Shell("soxi -s '" + dir.File("big.W01") + "'"), std::to_string(partValues) + "\n");
    EXPECT_EQ(Shell("soxi -s '" + dir.File("big.W02") + "'"), std::to_string(values - 2 * partValues) + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir.File("big.W03")));
    // The "s" makes trim count samples instead of seconds: one sample from the start, two bytes.
    const std::string head = Shell("sox '" + dir.File("big.W01") + "' -t raw - trim 0 1s");
    ASSERT_EQ(head.size(), 2u);
    int16_t v;
    std::memcpy(&v, head.data(), 2);
    EXPECT_EQ(v, pair[1]);
    // Skips all but the last two values of the third part, which must be the tail written above.
    const std::string last = Shell("sox '" + dir.File("big.W02") + "' -t raw - trim " +
                                 std::to_string(values - 2 * partValues - 2) + "s");
    ASSERT_EQ(last.size(), 4u);
    EXPECT_EQ(std::memcmp(last.data(), tail, 4), 0);
    // The reported size is that of the files on disk, headers included, and not just of the audio
    // data.
    EXPECT_EQ(GetLargeWaveFileSize(name), std::filesystem::file_size(dir.File("big.wav")) +
                                              std::filesystem::file_size(dir.File("big.W01")) +
                                              std::filesystem::file_size(dir.File("big.W02")));
}

TEST_F(WaveFileTest, FileOperationsTouchOnlyTheNamedFiles) {
    const std::string a = Win("a.wav"), b = Win("b.wav");
    FILE* f = std::fopen(dir.File("a.wav").c_str(), "wb");
    std::fputs("AAAA", f);
    std::fclose(f);
    f = std::fopen(dir.File("b.wav").c_str(), "wb");
    std::fputs("BB", f);
    std::fclose(f);
    f = std::fopen(dir.File("a.wa").c_str(), "wb");  // a name variant that must stay untouched
    std::fputs("V", f);
    std::fclose(f);

    // Renaming over an existing target replaces it in one step.
    EXPECT_EQ(RenameWaveFile(a, b, 0, 1), -1);
    EXPECT_FALSE(std::filesystem::exists(dir.File("a.wav")));
    EXPECT_EQ(qortest::ReadWholeFile(dir.File("b.wav")), "AAAA");
    EXPECT_EQ(RenameWaveFile(a, b, 0, 1), -1);  // a missing source: nothing to do
    // The file keeps its old spelling; the permission change below still finds it as b.wav.
    EXPECT_EQ(RenameWaveFile(b, Win("B.WAV"), 0, 1), -1);  // same name ignoring case

    // Neither opening nor deleting a missing a.wax may fall back to the similar a.wa. Deleting a
    // file that is not there counts as success.
    EXPECT_EQ(OpenWaveFile(Win("a.wax"), MMIO_READ, 0), nullptr);
    EXPECT_EQ(DeleteWaveFile(Win("a.wax"), 0), 1);
    EXPECT_TRUE(std::filesystem::exists(dir.File("a.wa")));
    EXPECT_EQ(OpenWaveFileCount(), 0);

    // A read-only file opened for writing loses its read-only mark unless Flags6 bit 26 keeps it.
    std::filesystem::permissions(dir.File("b.wav"), std::filesystem::perms::owner_read);
    // Root can write in spite of the file mode, so the read-only result can be expected only for
    // other users.
    if (::geteuid() != 0) {
        // This case has to come first, because the open without the bit removes the read-only mark
        // for good. With the bit set the open still succeeds, but the handle is not writable.
        GetEngineSettings().Flags6 = 0x4000000;
        MmioHandle h = OpenWaveFile(b, MMIO_READWRITE, 0);
        ASSERT_NE(h, nullptr);
        EXPECT_FALSE(h->writable);
        CloseWaveFile(h);
        GetEngineSettings().Flags6 = 0;
    }
    MmioHandle h = OpenWaveFile(b, MMIO_READWRITE, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(h->writable);
    CloseWaveFile(h);
    EXPECT_EQ(OpenWaveFileCount(), 0);
}

// A file is opened by its path written in any case: for reading as it lies, for
// writing the file of that name, not a second file beside it.
TEST_F(WaveFileTest, AFileOpensByItsNameInAnyCase) {
    FILE* f = std::fopen(dir.File("Take.WAV").c_str(), "wb");
    std::fputs("TAKE", f);
    std::fclose(f);
    for (const char* name : {"Take.WAV", "take.wav", "TAKE.wav"}) {
        SCOPED_TRACE(name);
        MmioHandle h = OpenWaveFile(Win(name), MMIO_READ, 0);
        ASSERT_NE(h, nullptr);
        // The handle holds the local path in the spelling found on disk, whichever way the name
        // was asked for.
        EXPECT_EQ(h->path, dir.File("Take.WAV"));
        CloseWaveFile(h);
    }
    MmioHandle h = OpenWaveFile(Win("take.wav"), MMIO_READWRITE, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->path, dir.File("Take.WAV"));
    CloseWaveFile(h);
    EXPECT_FALSE(std::filesystem::exists(dir.File("take.wav")));
    EXPECT_EQ(OpenWaveFile(Win("other.wav"), MMIO_READ, 0), nullptr);
    EXPECT_EQ(OpenWaveFileCount(), 0);
}

TEST_F(WaveFileTest, SetFileLengthGrowsInStepsAndReports) {
    const std::string name = Win("len.bin");
    FILE* f = std::fopen(dir.File("len.bin").c_str(), "wb");
    std::fclose(f);
    // Without a handle the file is reached through its name, and the new length is returned: 40 <<
    // 20 is 41943040 bytes.
    EXPECT_EQ(SetFileLength(nullptr, 40 << 20, name, 0), 40 << 20);
    EXPECT_EQ(std::filesystem::file_size(dir.File("len.bin")), 40u << 20);
    MmioHandle h = OpenWaveFile(name, MMIO_READWRITE, 0);
    // The handle is passed by address, so it has to be looked at again after the call. Here the
    // length shrinks from 40 MB to 1000 bytes.
    EXPECT_EQ(SetFileLength(&h, 1000, name, 0), 1000);
    ASSERT_NE(h, nullptr);
    CloseWaveFile(h);
    // 1 << 31 is 2147483648, one more than a signed 32-bit number holds, and gives -1. A file in a
    // missing folder gives 0 instead.
    EXPECT_EQ(SetFileLength(nullptr, int64_t{1} << 31, name, 0), -1);
    EXPECT_EQ(SetFileLength(nullptr, 10, Win("missing/x.bin"), 0), 0);
}

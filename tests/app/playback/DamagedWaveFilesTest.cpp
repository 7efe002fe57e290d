// Damaged WAV files, made from sox output by byte surgery, played by the program
// (`Qor8_E FILE` on the file output device), opened and imported in the engine and
// referenced by an edit list: every row gives its message and exit status, the
// frames that exist play, and no source changes by one byte or in its time stamp.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "storage/AudioFileFixture.h"
#include "storage/open/EdlImport.h"
#include "storage/open/OpenAudio.h"

using namespace qortest;

// From storage/project/LoadSave.h, whose file-kind names clash with those of OpenAudio.h.
ProjektInfo* SaveProjektFile(ProjektInfo* pi, const std::string& path, int force, int openMode);

namespace {

// The byte position of the first chunk `id` (its id), searched at even positions after "WAVE".
size_t ChunkAt(const std::string& b, const char* id) {
    for (size_t at = 12; at + 8 <= b.size();) {
        if (b.compare(at, 4, id) == 0) return at;
        const uint32_t size = static_cast<uint8_t>(b[at + 4]) | (static_cast<uint8_t>(b[at + 5]) << 8) |
                              (static_cast<uint8_t>(b[at + 6]) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 7])) << 24);
        at += 8 + size + (size & 1);
    }
    ADD_FAILURE() << "no chunk " << id;
    return 0;
}
std::string Put32(std::string b, size_t at, uint32_t v) { return b.replace(at, 4, Le32(v)); }
std::string Put16(std::string b, size_t at, uint16_t v) {
    b[at] = static_cast<char>(v);
    b[at + 1] = static_cast<char>(v >> 8);
    return b;
}

struct Stamp {
    std::string bytes;
    std::filesystem::file_time_type mtime;
    bool operator==(const Stamp& o) const { return bytes == o.bytes && mtime == o.mtime; }
};
Stamp StampOf(const std::string& path) { return {ReadWholeFile(path), std::filesystem::last_write_time(path)}; }

// Signed 32-bit values of a file's audio, through sox.
std::vector<int32_t> S32(const std::string& path) {
    const std::string raw = Shell("sox '" + path + "' -t s32 - 2>/dev/null");
    std::vector<int32_t> v(raw.size() / 4);
    std::memcpy(v.data(), raw.data(), v.size() * 4);
    return v;
}

class DamagedWaveFilesTest : public AudioFileTest {
protected:
    // Runs the program on `file`; returns its exit status, its output in *text. In the
    // sanitizer build a leak at exit makes the status non-zero.
    int RunProgram(const std::string& file, std::string* text) {
        const std::string log = dir.File("log.txt");
        const std::string cmd = "cd '" + dir.Path() + "' && QOR_AUDIO='file:" + dir.File("out.wav") +
                                "' ASAN_OPTIONS=detect_leaks=1 timeout 30 '" + std::string(QOR_BINARY_DIR) +
                                "/Qor8_E' --display=headless '" + file + "' > '" + log + "' 2>&1; echo $?";
        std::filesystem::remove(dir.File("out.wav"));
        const int status = std::atoi(Shell(cmd).c_str());
        *text = ReadWholeFile(log);
        return status;
    }
};

}  // namespace

TEST_F(DamagedWaveFilesTest, EveryRowPlaysWhatItHoldsOrSaysWhyAndNoSourceChanges) {
    std::filesystem::create_directories(dir.File("src"));
    Run("sox -n -r 8000 -b 16 -c 2 " + Q(Local("good16.wav")) + " synth 0.25 sine 300 sine 500 vol 0.8");
    Run("sox -n -r 8000 -b 24 -c 1 " + Q(Local("good24.wav")) + " synth 0.05 sine 300 vol 0.9");
    Run("ffmpeg -v error -y -f lavfi -i sine=d=0.05:sample_rate=8000 -write_bext 1 -metadata title=T -metadata "
        "description=D -metadata time_reference=5 " + Q(Local("bwf.wav")));
    const std::string g16 = ReadWholeFile(Local("good16.wav"));
    const std::string g24 = ReadWholeFile(Local("good24.wav"));
    ASSERT_EQ(g16.size(), 44u + 8000u);
    const size_t d16 = ChunkAt(g16, "data"), f16 = ChunkAt(g16, "fmt "), d24 = ChunkAt(g24, "data");
    const std::string body16 = g16.substr(12);
    const std::string junk = "JUNK" + Le32(0);
    const std::string nested = Chunk("LIST", "INFO" + Chunk("data", "abcd") + Chunk("fmt ", std::string(16, '\x7f')));

    struct Row {
        const char* name;
        std::string bytes;
        int status;           // of the program
        const char* message;  // part of what it says ("" for nothing)
        long frames;          // frames played (and opened), -1 when refused
        const std::string* reference;
    } rows[] = {
        {"good.wav", g16, 0, "", 2000, &g16},
        {"cut-data.wav", g16.substr(0, 44 + 4000 + 3), 3, "cut at 1000 frames (the header states 2000)", 1000, &g16},
        {"size-past-end.wav", Put32(g16, d16 + 4, 108000), 3, "cut at 2000 frames (the header states 27000)", 2000, &g16},
        {"data-ffffffff.wav", Put32(g16, d16 + 4, 0xFFFFFFFFu), 3, "cut at 2000 frames (the header gives no size)", 2000, &g16},
        {"riff-ffffffff.wav", Put32(g16, 4, 0xFFFFFFFFu), 0, "", 2000, &g16},
        {"riff-odd-past-end.wav", Put32(g16, 4, 12345677), 0, "", 2000, &g16},
        {"riff-zero.wav", Put32(g16, 4, 0), 0, "", 2000, &g16},
        {"data-odd.wav", Put32(g16, d16 + 4, 7999), 0, "", 1999, &g16},
        {"data-zero.wav", Put32(g16, d16 + 4, 0), 0, "", 2000, &g16},
        {"zero-size-chunk.wav", "RIFF" + Le32(static_cast<uint32_t>(4 + junk.size() + body16.size())) + "WAVE" + junk + body16, 0,
         "", 2000, &g16},
        {"nested-chunks.wav",
         "RIFF" + Le32(static_cast<uint32_t>(4 + nested.size() + body16.size())) + "WAVE" + nested + body16, 0, "",
         2000, &g16},
        {"cut-header.wav", g16.substr(0, 30), 1, "the format chunk is cut", -1, nullptr},
        {"riff-only.wav", g16.substr(0, 12), 1, "no format chunk", -1, nullptr},
        {"empty.wav", "", 1, "not a WAVE file", -1, nullptr},
        {"not-riff.wav", "RIFX" + g16.substr(4), 1, "not a WAVE file", -1, nullptr},
        {"rate-ffffffff.wav", Put32(g16, f16 + 12, 0xFFFFFFFFu), 1, "unsupported sample rate 4294967295 Hz", -1, nullptr},
        {"rate-zero.wav", Put32(g16, f16 + 12, 0), 1, "unsupported sample rate 0 Hz", -1, nullptr},
        {"channels-zero.wav", Put16(g16, f16 + 10, 0), 1, "unsupported channel count 0", -1, nullptr},
        {"tag-mp3.wav", Put16(g16, f16 + 8, 0x55), 1, "unsupported format (tag 85", -1, nullptr},
        {"block-align.wav", Put16(g16, f16 + 20, 3), 1, "inconsistent block alignment 3", -1, nullptr},
        {"bits-40.wav", Put16(g16, f16 + 22, 40), 1, "unsupported sample width (40 bits in 2 bytes)", -1, nullptr},
        {"no-data.wav", g16.substr(0, 36), 1, "no data chunk", -1, nullptr},
        {"fmt-huge.wav", Put32(g16.substr(0, 36), f16 + 4, 0xFFFFFFF0u), 1, "the format chunk is cut", -1, nullptr},
        {"cut-in-data-header.wav", g16.substr(0, 40), 1, "no data chunk", -1, nullptr},
        {"24-good.wav", g24, 0, "", 400, &g24},
        {"bwf.wav", ReadWholeFile(Local("bwf.wav")), 0, "", 400, nullptr},
        {"24-data-ffffffff.wav", Put32(g24, d24 + 4, 0xFFFFFFFFu), 3, "cut at 400 frames (the header gives no size)", 400, &g24},
        {"24-cut-data.wav", g24.substr(0, d24 + 8 + 600 + 2), 3, "cut at 200 frames (the header states 400)", 200, &g24},
        {"24-size-past-end.wav", Put32(g24, d24 + 4, 1201), 3, "cut at 400 frames (the header states 400)", 400, &g24},
    };

    std::map<std::string, Stamp> before;
    for (const Row& r : rows) {
        const std::string path = Local("src/" + std::string(r.name));
        std::ofstream(path, std::ios::binary) << r.bytes;
        // Time stamps in the past, so that a write in the same second would show.
        std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) - std::chrono::hours(30));
        before[path] = StampOf(path);
    }

    // Played by the program, against sox's reading of the undamaged file (read once).
    const std::vector<int32_t> ref16 = S32(Local("good16.wav")), ref24 = S32(Local("good24.wav"));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = Local("src/" + std::string(r.name));
        std::string text;
        EXPECT_EQ(RunProgram(path, &text), r.status) << text;
        if (*r.message) {
            EXPECT_NE(text.find(r.message), std::string::npos) << text;
            EXPECT_NE(text.find(r.name), std::string::npos) << text;  // the message names the file
        } else {
            EXPECT_EQ(text.find("cannot"), std::string::npos) << text;
            EXPECT_EQ(text.find("cut at"), std::string::npos) << text;
        }
        if (r.frames < 0 || !r.reference) continue;
        // The frames present play, sample for sample, in every channel.
        const std::vector<int32_t> out = S32(dir.File("out.wav"));
        const std::vector<int32_t>& ref = r.reference == &g16 ? ref16 : ref24;
        const int channels = r.reference == &g16 ? 2 : 1;
        const size_t n = static_cast<size_t>(r.frames) * channels;
        ASSERT_GE(out.size(), n);
        ASSERT_GE(ref.size(), n);
        size_t differ = 0;
        for (size_t i = 0; i < n; ++i)
            if (std::abs(static_cast<int64_t>(out[i]) - ref[i]) > 256) ++differ;
        EXPECT_EQ(differ, 0u);
        for (size_t i = n; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << "after the frames present, at " << i;
    }

    // Opened as wave projects and imported in the engine: the same rules.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string win = Win("src/" + std::string(r.name));
        ProjektInfo* pi = OpenWaveProjekt(win.c_str(), nullptr, OPEN_AUDIO, 1, nullptr, nullptr, nullptr, 0);
        if (r.frames < 0) {
            EXPECT_EQ(pi, nullptr);
        } else {
            ASSERT_NE(pi, nullptr);
            EXPECT_EQ(pi->pi_Length, r.frames);
        }
        if (pi) DeleteProjekt(pi);
        ProjektInfo* imported = ImportAudioFile(nullptr, win.c_str(), 0, nullptr, 1, 0);
        if (r.frames >= 0) {
            ASSERT_NE(imported, nullptr);
            EXPECT_EQ(imported->pi_Length, r.frames);
        }
        if (imported) DeleteProjekt(imported);
    }
    CloseAllOpen();

    // Referenced by an edit list, in the engine and by the program.
    std::string edl = "TRUV EDL File Format Version 1.20\nSample Rate: 8000\nSource Table Entries:\n";
    for (const Row& r : rows) edl += "\"" + Win("src/" + std::string(r.name)) + "\"\n";
    edl += "Track 1 \"All\"\n";
    for (size_t i = 0; i < std::size(rows); ++i) edl += std::to_string(i + 1) + " 1 0 100 0 100 0\n";
    std::ofstream(Local("all.edl"), std::ios::binary) << edl;
    MmioHandle h = OpenWaveFile(Win("all.edl"), MMIO_READ, 0);
    ASSERT_NE(h, nullptr);
    EdlImportResult imported;
    ReadEdlFile(h, "all", &imported);
    CloseWaveFile(h);
    CloseAllOpen();
    std::string text;
    const int status = RunProgram(Local("all.edl"), &text);
    EXPECT_NE(status, 124) << text;  // finished within the time limit

    for (const auto& [path, stamp] : before) EXPECT_TRUE(StampOf(path) == stamp) << path << " changed";
}

TEST_F(DamagedWaveFilesTest, FilesThatCannotBeReadAreRefusedWithTheReason) {
    Run("sox -n -r 8000 -b 16 -c 1 " + Q(Local("a.wav")) + " synth 0.01 sine 300");
    ASSERT_EQ(mkfifo(Local("fifo.wav").c_str(), 0644), 0);
    std::filesystem::create_directories(Local("folder.wav"));
    std::filesystem::create_symlink("/dev/zero", Local("zero.edl"));
    std::filesystem::create_symlink("/dev/zero", Local("zero.wav"));
    std::ofstream(Local("damaged.VIP"), std::ios::binary) << std::string("RIFF\x40\0\0\0TRUVSVIP", 16);
    // A project cut in half loads as far as it goes and is refused; the part it
    // loaded is freed at exit (the sanitizer build checks for leaks).
    {
        const std::string folderWin = plat::os::ToWindowsPath(dir.Path());
        ProjektRequest r = VirtualProjectRequest("song.VIP", 3, 8000, 8000, folderWin.c_str());
        r.pr_VisibleTracks = 3;
        ProjektInfo* v = CreateProjekt(&r);
        ASSERT_NE(v, nullptr);
        ASSERT_NE(SaveProjektFile(v, Win("song.VIP"), 1, 0), nullptr);
        DeleteProjekt(v);
        const std::string whole = ReadWholeFile(Local("song.VIP"));
        std::ofstream(Local("half.VIP"), std::ios::binary) << whole.substr(0, whole.size() / 2);
    }
    // A name longer than the name fields (and a file that exists under it).
    std::string deep = dir.Path();
    while (deep.size() < 300) deep += std::string(60, 'd') + "/";
    std::filesystem::create_directories(deep);
    std::filesystem::copy_file(Local("a.wav"), deep + "a.wav");
    struct {
        std::string file;
        int status;
        const char* reason;
    } rows[] = {
        {Local("missing.wav"), 2, "no such file"},
        {Local("fifo.wav"), 2, "not a regular file"},
        {Local("folder.wav"), 2, "is a folder"},
        {Local("zero.edl"), 2, "not a regular file"},
        {Local("zero.wav"), 2, "not a regular file"},
        {deep + "a.wav", 2, "name too long"},
        {Local("missing.VIP"), 2, "no such file"},
        {Local("damaged.VIP"), 1, "not a readable project"},
        {Local("half.VIP"), 1, "not a readable project"},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.file);
        std::string text;
        EXPECT_EQ(RunProgram(r.file, &text), r.status) << text;
        EXPECT_NE(text.find("cannot open " + r.file + ": " + r.reason), std::string::npos) << text;
    }
    if (geteuid() != 0) {  // the super-user reads every file
        std::filesystem::copy_file(Local("a.wav"), Local("locked.wav"));
        chmod(Local("locked.wav").c_str(), 0);
        std::string text;
        EXPECT_EQ(RunProgram(Local("locked.wav"), &text), 2) << text;
        EXPECT_NE(text.find("not readable"), std::string::npos) << text;
    }
}

// Files a user owns keep their bytes: planted files (a wave project naming itself as
// its audio, one whose audio file holds text, a peak file that is a link to another
// file) played through `Qor8_E --play` and opened by the application, headless; where
// side files go (beside a bare name, a relative path, into the cache folder when the
// file's folder cannot be written, never into the program's folder); a peak file cut
// by a kill or holding other bytes is rebuilt.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "engine/base/Unattended.h"
#include "storage/AudioFileFixture.h"
#include "storage/open/OpenAudio.h"
#include "storage/project/WaveProjektHeader.h"
#include "platform/win/windows/Backend.h"
#include "platform/win/windows/Window.h"
#include "ui/skin/SkinBitmap.h"

using namespace qortest;
namespace fs = std::filesystem;

// From storage/project/LoadSave.h, whose file-kind names clash with those of OpenAudio.h.
ProjektInfo* SaveProjektFile(ProjektInfo* pi, const std::string& path, int force, int openMode);

namespace {

// What a file is: its kind, its bytes (a link: its target) and its time.
struct SideFileStamp {
    char kind = 0;  // 'f' file, 'l' link, 'd' folder
    std::string bytes;
    int64_t mtime = 0;
    bool operator==(const SideFileStamp& o) const { return kind == o.kind && bytes == o.bytes && mtime == o.mtime; }
};

// Every entry under `root` (links not followed).
std::map<std::string, SideFileStamp> Snapshot(const std::string& root) {
    std::map<std::string, SideFileStamp> m;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string p = it->path().string();
        struct stat st{};
        if (::lstat(p.c_str(), &st) != 0) continue;
        SideFileStamp s;
        s.mtime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        if (S_ISLNK(st.st_mode)) {
            s.kind = 'l';
            s.bytes = fs::read_symlink(p, ec).string();
        } else if (S_ISDIR(st.st_mode)) {
            s.kind = 'd';
            s.mtime = 0;  // a folder's time changes with the side files made in it
        } else {
            s.kind = 'f';
            s.bytes = ReadWholeFile(p);
        }
        m[p] = s;
    }
    return m;
}

// Every entry of `before` is still there, unchanged.
void ExpectKept(const std::map<std::string, SideFileStamp>& before, const std::map<std::string, SideFileStamp>& after,
                const std::string& row) {
    for (const auto& [path, stamp] : before) {
        auto it = after.find(path);
        if (it == after.end()) {
            ADD_FAILURE() << row << ": " << path << " is gone";
        } else if (!(it->second == stamp)) {
            ADD_FAILURE() << row << ": " << path << " changed";
        }
    }
}

struct QorRun {
    int status = -1;
    std::string log;
    double seconds = 0;
};

// Runs the program in `cwd` with `args`, headless, its audio to the file device, its
// settings, cache and temporary files in the test's folder; at most 10 s.
QorRun RunQor(const std::string& cwd, const std::string& args, const std::string& home, const std::string& prefix = "",
           const std::string& binary = std::string(QOR_BINARY_DIR) + "/Qor8_E") {
    const std::string log = home + "/run.log";
    const std::string cmd = "cd " + Quote(cwd) + " && HOME=" + Quote(home) + " XDG_CACHE_HOME=" + Quote(home + "/cache") +
                            " TMPDIR=" + Quote(home + "/tmp") + " QOR_AUDIO=" + Quote("file:" + home + "/out.wav") +
                            " ASAN_OPTIONS=detect_leaks=0 " + prefix + " timeout -s KILL 10 " + Quote(binary) +
                            " --display=headless --settings=" + Quote(home + "/settings.ini") + " " + args + " > " +
                            Quote(log) + " 2>&1; echo $?";
    const auto start = std::chrono::steady_clock::now();
    QorRun r;
    r.status = std::atoi(Shell(cmd).c_str());
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.log = ReadWholeFile(log);
    return r;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The header with its stored data-file name replaced by `name`.
std::string WithDataFile(std::string header, const std::string& name) {
    const size_t at = header.find("SHDP");
    if (at == std::string::npos || at + 8 + 40 + 260 > header.size()) return "";
    std::string field(260, '\0');
    field.replace(0, std::min<size_t>(name.size(), 259), name.substr(0, 259));
    return header.replace(at + 8 + 40, 260, field);
}

class SideFileSafetyTest : public AudioFileTest {
protected:
    std::string home;
    std::string keptTmpdir;
    bool hadTmpdir = false;
    void SetUp() override {
        // The fixture points TMPDIR at its folder; the next test finds it as it was.
        if (const char* t = std::getenv("TMPDIR")) hadTmpdir = true, keptTmpdir = t;
        AudioFileTest::SetUp();
        home = dir.File("home");
        fs::create_directories(home + "/tmp");
        fs::create_directories(home + "/cache");
    }
    void TearDown() override {
        AudioFileTest::TearDown();
        if (hadTmpdir) setenv("TMPDIR", keptTmpdir.c_str(), 1);
        else unsetenv("TMPDIR");
    }
    std::string Folder(const std::string& name) {
        const std::string f = dir.File(name);
        fs::create_directories(f);
        return f;
    }
    // The header of a wave project for a good WAV `folder`/a.wav, written by the
    // engine; empty when none was written.
    std::string MakeWaveProject(const std::string& folder) {
        Sox("-n -r 44100 -c 1 -b 16 " + Quote(folder + "/a.wav") + " synth 0.5 sine 440");
        const std::string wav = plat::os::ToWindowsPath(folder + "/a.wav");
        ProjektInfo* pi = OpenWaveProjekt(wav.c_str(), nullptr, OPEN_AUDIO, 1, nullptr, nullptr, nullptr, 0);
        if (!pi) return "";
        SaveProjektFile(pi, plat::os::ToWindowsPath(folder + "/a.HDP"), 1, 0);
        CloseAllOpen();
        return ReadWholeFile(folder + "/a.HDP");
    }
};

}  // namespace

// Every planted file keeps its bytes and time through the play entry and the
// application entry; every run ends within 10 s with its status and message.
TEST_F(SideFileSafetyTest, PlantedFilesKeepTheirBytes) {
    // The headers are made by the program from good files, then damaged by hand.
    const std::string made = Folder("made");
    const std::string header = MakeWaveProject(made);
    ASSERT_NE(header.find("SHDP"), std::string::npos) << "no wave-project header was made beside a.wav";

    // A header whose data file is the header itself.
    const std::string self = Folder("self");
    fs::copy_file(made + "/a.wav", self + "/a.wav");
    WriteFile(self + "/a.HDP", WithDataFile(header, plat::os::ToWindowsPath(self + "/a.HDP")));
    // A header whose data file holds text.
    const std::string text = Folder("text");
    WriteFile(text + "/a.HDP", WithDataFile(header, plat::os::ToWindowsPath(text + "/a.wav")));
    WriteFile(text + "/a.wav", "These are my notes, not audio.\nKeep them.\n");
    // A peak file that is a link to another file of the user.
    const std::string link = Folder("link");
    Sox("-n -r 44100 -c 2 -b 16 " + Quote(link + "/a.wav") + " synth 0.5 sine 330");
    WriteFile(link + "/notes.txt", "sentinel: a file of the user\n");
    for (const char* peak : {"a.H2", "a.H0", "a.H3", "a.H1"}) fs::create_symlink("notes.txt", link + "/" + peak);
    fs::create_symlink("notes.txt", link + "/a.HDP");

    // The play entry takes WAV files only: a header is refused before anything is
    // read; the application opens it and says why it cannot be used.
    struct Row {
        const char* name;
        std::string folder;
        const char* file;
        int playStatus;
        const char* playMessage;
        const char* appMessage;
    } rows[] = {
        {"header naming itself", self, "a.HDP", 1, "not a WAVE file", "is the project file itself"},
        {"header naming itself, opened by its audio", self, "a.wav", 0, "playing a.wav", "is the project file itself"},
        {"audio file holding text", text, "a.HDP", 1, "not a WAVE file", "holds text, not audio"},
        {"peak file a link", link, "a.wav", 0, "symbolic link", "symbolic link"},
    };
    for (const Row& row : rows) {
        for (const bool play : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (play ? " (play)" : " (application)"));
            const auto before = Snapshot(row.folder);
            const std::string args = play ? "--play " + Quote(row.file)
                                          : "--screenshot=" + Quote(home + "/shot.png") + " " + Quote(row.file);
            const QorRun r = RunQor(row.folder, args, home);
            EXPECT_LT(r.seconds, 10.0);
            EXPECT_EQ(r.status, play ? row.playStatus : 0) << r.log;
            EXPECT_NE(r.log.find(play ? row.playMessage : row.appMessage), std::string::npos) << r.log;
            ExpectKept(before, Snapshot(row.folder), row.name);
        }
    }
}

namespace {
// Runs as another user (nobody) when this test runs as root: root passes every
// permission check, a folder it makes read-only stays writable for it.
std::string AsUnprivileged() { return ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : ""; }
void GiveToUnprivileged(const std::string& path) {
    if (::geteuid() == 0) Shell("chown -R 65534:65534 " + Quote(path));
}
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> v;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
}
}  // namespace

// Side files go beside the file, in its own folder, whatever the form of its name;
// where that folder cannot be written, into the cache folder (the file plays); an
// AIFF's converted copy goes beside it, never into the program's folder.
TEST_F(SideFileSafetyTest, SideFilesGoBesideTheFileOrIntoTheCache) {
    // Names of this run only, so that the root can be checked for them.
    const std::string x = "qorbare" + std::to_string(::getpid()), y = "qorrel" + std::to_string(::getpid());
    const std::string bare = Folder("bare"), rel = Folder("rel/sub"), locked = Folder("locked"), aiff = Folder("aiff"),
                      prog = Folder("prog");
    Sox("-n -r 44100 -c 2 -b 16 " + Quote(bare + "/" + x + ".wav") + " synth 0.3 sine 440");
    Sox("-n -r 44100 -c 2 -b 16 " + Quote(rel + "/" + y + ".wav") + " synth 0.3 sine 440");
    Sox("-n -r 44100 -c 2 -b 16 " + Quote(locked + "/z.wav") + " synth 0.3 sine 440");
    Sox("-n -r 44100 -c 2 -b 16 " + Quote(aiff + "/w.aiff") + " synth 0.3 sine 440");
    fs::copy_file(std::string(QOR_BINARY_DIR) + "/Qor8_E", prog + "/Qor8_E");
    // The program's folder and the locked folder cannot be written by the user who
    // runs; that user has a home (settings, cache, output) of its own.
    const std::string other = Folder("other");
    fs::create_directories(other + "/tmp");
    GiveToUnprivileged(other);
    GiveToUnprivileged(aiff);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(prog, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const std::string who = AsUnprivileged();
    if (!who.empty() && Shell(who + " true 2>&1; echo $?") != "0\n") GTEST_SKIP() << "cannot run as another user (setpriv)";
    if (!who.empty() && Shell(who + " test -x " + Quote(prog + "/Qor8_E") + " 2>&1; echo $?") != "0\n")
        GTEST_SKIP() << "the test's folder cannot be reached by another user";
    if (who.empty() && ::access(locked.c_str(), W_OK) == 0) GTEST_SKIP() << "a read-only folder stays writable here";

    struct Row {
        const char* name;
        std::string cwd, args, prefix, binary;
        std::string expected;  // the peak file or copy that must exist afterwards
        std::string unchanged; // a folder that must hold only what it held
    } rows[] = {
        {"bare name", bare, "--play " + x + ".wav", "", "", bare + "/" + x + ".H2", ""},
        {"relative path", dir.File("rel"), "--play sub/" + y + ".wav", "", "", rel + "/" + y + ".H2", dir.File("rel")},
        // The other user runs the copy in the test's folder: the build's own folder may
        // lie where only its owner can go.
        {"unwritable folder", locked, "--play z.wav", who, prog + "/Qor8_E", "", locked},
        {"read-only program folder", aiff, "--play w.aiff", who, prog + "/Qor8_E", aiff + "/w.WAV", prog},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<std::string> before = row.unchanged.empty() ? std::vector<std::string>() : Names(row.unchanged);
        const std::string& h = row.prefix.empty() ? home : other;
        const QorRun r = row.binary.empty() ? RunQor(row.cwd, row.args, h, row.prefix)
                                         : RunQor(row.cwd, row.args, h, row.prefix, row.binary);
        EXPECT_EQ(r.status, 0) << r.log;
        EXPECT_LT(r.seconds, 10.0);
        if (!row.expected.empty()) {
            EXPECT_TRUE(fs::exists(row.expected)) << r.log;
        }
        if (!row.unchanged.empty()) {
            EXPECT_EQ(Names(row.unchanged), before);
        }
    }
    // The locked folder's peak file went to the cache, under a key and the file's name.
    bool cached = false;
    for (const std::string& name : Names(other + "/cache/Qorvane"))
        if (name.size() == 16 + 1 + 4 && name.compare(16, 5, "-z.H2") == 0) cached = true;
    EXPECT_TRUE(cached) << "no peak file of z.wav in the cache folder";
    // Two files of one name in two folders do not share a cache file.
    const std::string locked2 = Folder("locked2");
    fs::copy_file(locked + "/z.wav", locked2 + "/z.wav");
    fs::permissions(locked2, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read | fs::perms::others_exec);
    EXPECT_EQ(RunQor(locked2, "--play z.wav", other, who, prog + "/Qor8_E").status, 0);
    int zs = 0;
    for (const std::string& name : Names(other + "/cache/Qorvane")) zs += name.size() == 21 && name.compare(16, 5, "-z.H2") == 0;
    EXPECT_EQ(zs, 2);
    // Nothing was made at the root of the file system.
    for (const std::string& stem : {x, y})
        for (const char* ext : {".H2", ".H0", ".HDP", ".H2.chk"}) EXPECT_FALSE(fs::exists("/" + stem + ext)) << stem + ext;
}

// A peak file that is not proven whole is rebuilt: one cut by a kill while it was
// being built, one of zeros or of random bytes of the right size newer than the
// source. Each ends equal to the peak file a clean run makes.
TEST_F(SideFileSafetyTest, PeakFilesNotProvenWholeAreRebuilt) {
    const std::string clean = Folder("clean"), work = Folder("work");
    // Long enough for a kill to fall inside the peak build, short enough for the
    // build to finish before a run ends (below the size built in the background).
    Sox("-n -r 44100 -c 2 -b 16 " + Quote(clean + "/long.wav") + " synth 25 sine 440 sine 97");
    fs::copy_file(clean + "/long.wav", work + "/long.wav");
    ASSERT_EQ(RunQor(clean, "--play long.wav", home).status, 0);
    const std::string reference = ReadWholeFile(clean + "/long.H2");
    ASSERT_GT(reference.size(), 1000u);

    // Killed while building: whatever it left, the next run ends with the right peaks.
    for (const char* after : {"0.1", "0.2", "0.4"}) {
        SCOPED_TRACE(std::string("killed after ") + after + " s");
        fs::remove(work + "/long.H2");
        fs::remove(work + "/long.H2.chk");
        Shell("cd " + Quote(work) + " && HOME=" + Quote(home) + " XDG_CACHE_HOME=" + Quote(home + "/cache") + " QOR_AUDIO=" +
              Quote("file:" + home + "/out.wav") + " timeout -s KILL " + after + " " +
              Quote(std::string(QOR_BINARY_DIR) + "/Qor8_E") + " --display=headless --settings=" +
              Quote(home + "/settings.ini") + " --play long.wav > /dev/null 2>&1");
        EXPECT_EQ(RunQor(work, "--play long.wav", home).status, 0);
        EXPECT_TRUE(ReadWholeFile(work + "/long.H2") == reference) << "the peak file was not rebuilt";
    }
    // Planted bytes of the right size, newer than the source.
    std::mt19937 random(7);
    std::string noise(reference.size(), '\0');
    for (char& c : noise) c = static_cast<char>(random());
    for (const std::string& planted : {std::string(reference.size(), '\0'), noise}) {
        WriteFile(work + "/long.H2", planted);
        EXPECT_EQ(RunQor(work, "--play long.wav", home).status, 0);
        EXPECT_TRUE(ReadWholeFile(work + "/long.H2") == reference) << "the planted peak file was kept";
    }
    // A sealed peak file is used as it is: a second run leaves it alone.
    const auto sealedTime = fs::last_write_time(work + "/long.H2");
    EXPECT_EQ(RunQor(work, "--play long.wav", home).status, 0);
    EXPECT_EQ(fs::last_write_time(work + "/long.H2"), sealedTime);
}

// Damaged skin bitmaps, loaded where nobody can answer (the headless backend without
// a test script): each warning is printed at once and the load fails; nothing waits.
TEST_F(SideFileSafetyTest, DamagedSkinBitmapsWarnWithoutWaiting) {
    plat::win::SetBackend(plat::win::MakeHeadlessBackend());
    plat::win::SetModalIdleHook(nullptr);
    SetSkinMessageSink(nullptr);
    const std::string good = ReadWholeFile(std::string(QOR_BINARY_DIR) + "/bitmaps/resource_2401.bmp");
    ASSERT_GT(good.size(), 200u);
    const std::string skins = Folder("skins");
    WriteFile(skins + "/cut.bmp", good.substr(0, 100));
    WriteFile(skins + "/empty.bmp", "");
    WriteFile(skins + "/text.bmp", "not a bitmap\n");
    fs::create_directories(skins + "/folder.bmp");
    const auto before = Snapshot(skins);
    for (const char* name : {"cut.bmp", "empty.bmp", "text.bmp", "folder.bmp", "missing.bmp"}) {
        SCOPED_TRACE(name);
        SkinBitmap bm{};
        ::testing::internal::CaptureStderr();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(LoadSkinBitmapFile(&bm, (skins + "/" + name).c_str()), 0);
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
        EXPECT_NE(::testing::internal::GetCapturedStderr().find("Warning: "), std::string::npos);
        ReleaseSkinBitmap(&bm);
    }
    ExpectKept(before, Snapshot(skins), "skins");
}

// A damaged project is repaired only on the user's yes, and the repair writes a new
// file: the damaged one keeps its bytes; the new file holds its samples.
TEST_F(SideFileSafetyTest, ARepairWritesANewFileOnlyOnTheUsersYes) {
    const std::string folder = Folder("repair");
    const std::string header = MakeWaveProject(folder);
    ASSERT_NE(header.find("SHDP"), std::string::npos);
    const std::string good = ReadWholeFile(folder + "/a.wav");
    ASSERT_GT(good.size(), 1000u);
    const size_t data = good.find("data");
    ASSERT_NE(data, std::string::npos);
    // The header bytes are overwritten with garbage; the samples stay where they were.
    const std::string pcm = good.substr(data + 8);
    std::string damaged = std::string(data + 8, '\xFF') + pcm;
    WriteFile(folder + "/a.wav", damaged);
    const std::string hdp = plat::os::ToWindowsPath(folder + "/a.HDP");
    GetAudioFileHooks().readWaveProjektHeader = ReadWaveProjektHeader;

    for (const int answer : {kUnanswered, 2, 1}) {
        SCOPED_TRACE(answer);
        AppHooks h = GetAppHooks();
        int asked = 0;
        h.runThreeChoice = [answer, &asked](const std::string& text, const std::string&, const std::string&,
                                            const std::string&) {
            asked += text.find("is damaged") != std::string::npos;
            return answer;
        };
        InstallAppHooks(h);
        const auto before = Snapshot(folder);
        ProjektInfo* pi = OpenWaveProjekt(hdp.c_str(), nullptr, OPEN_HD, 1, nullptr, nullptr, nullptr, 0);
        EXPECT_EQ(asked, 1);
        ExpectKept(before, Snapshot(folder), "repair");
        EXPECT_EQ(ReadWholeFile(folder + "/a.wav"), damaged);
        if (answer != 1) {
            EXPECT_EQ(pi, nullptr);
            EXPECT_EQ(Snapshot(folder).size(), before.size());
            continue;
        }
        ASSERT_NE(pi, nullptr);
        CloseAllOpen();
        const std::string repaired = folder + "/a_Repaired.WAV";
        ASSERT_TRUE(fs::exists(repaired));
        // The new file's samples are the damaged file's, read by sox.
        const std::string raw = Shell("sox " + Quote(repaired) + " -t raw - 2>/dev/null");
        EXPECT_EQ(raw.size(), pcm.size());
        EXPECT_TRUE(raw == pcm.substr(0, raw.size())) << "the repaired file's samples differ";
    }
}

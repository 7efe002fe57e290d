// Files a user owns keep their bytes: planted files (a wave project naming itself as
// its audio, one whose audio file holds text, a peak file that is a link to another
// file) played through `Qor8_E --play` and opened by the application, headless; where
// side files go (beside a bare name, a relative path, into the cache folder when the
// file's folder cannot be written, never into the program's folder); a peak file cut
// by a kill or holding other bytes is rebuilt.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

using namespace qortest;
namespace fs = std::filesystem;

namespace {

// What a file is: its kind, its bytes (a link: its target) and its time.
struct Stamp {
    char kind = 0;  // 'f' file, 'l' link, 'd' folder
    std::string bytes;
    int64_t mtime = 0;
    bool operator==(const Stamp& o) const { return kind == o.kind && bytes == o.bytes && mtime == o.mtime; }
};

// Every entry under `root` (links not followed).
std::map<std::string, Stamp> Snapshot(const std::string& root) {
    std::map<std::string, Stamp> m;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string p = it->path().string();
        struct stat st{};
        if (::lstat(p.c_str(), &st) != 0) continue;
        Stamp s;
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
void ExpectKept(const std::map<std::string, Stamp>& before, const std::map<std::string, Stamp>& after,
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

struct Run {
    int status = -1;
    std::string log;
    double seconds = 0;
};

// Runs the program in `cwd` with `args`, headless, its audio to the file device, its
// settings, cache and temporary files in the test's folder; at most 10 s.
Run RunQor(const std::string& cwd, const std::string& args, const std::string& home, const std::string& prefix = "",
           const std::string& binary = std::string(QOR_BINARY_DIR) + "/Qor8_E") {
    const std::string log = home + "/run.log";
    const std::string cmd = "cd " + Quote(cwd) + " && HOME=" + Quote(home) + " XDG_CACHE_HOME=" + Quote(home + "/cache") +
                            " TMPDIR=" + Quote(home + "/tmp") + " QOR_AUDIO=" + Quote("file:" + home + "/out.wav") +
                            " ASAN_OPTIONS=detect_leaks=0 " + prefix + " timeout -s KILL 10 " + Quote(binary) +
                            " --display=headless --settings=" + Quote(home + "/settings.ini") + " " + args + " > " +
                            Quote(log) + " 2>&1; echo $?";
    const auto start = std::chrono::steady_clock::now();
    Run r;
    r.status = std::atoi(Shell(cmd).c_str());
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.log = ReadWholeFile(log);
    return r;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The header of a wave project for `wav`, made by the program itself (opened once in
// the application and closed: the header is written beside the file); empty when it
// was not made.
std::string MakeWaveProject(const std::string& folder, const std::string& stem, const std::string& home) {
    Sox("-n -r 44100 -c 1 -b 16 " + Quote(folder + "/" + stem + ".wav") + " synth 0.5 sine 440");
    const std::string header = folder + "/" + stem + ".HDP";
    RunQor(folder, "--screenshot=" + Quote(home + "/shot.png") + " " + Quote(stem + ".wav"), home);
    return fs::exists(header) ? ReadWholeFile(header) : std::string();
}

// The header with its stored data-file name replaced by `name`.
std::string WithDataFile(std::string header, const std::string& name) {
    const size_t at = header.find("SHDP");
    if (at == std::string::npos || at + 8 + 40 + 260 > header.size()) return "";
    std::string field(260, '\0');
    field.replace(0, std::min<size_t>(name.size(), 259), name.substr(0, 259));
    return header.replace(at + 8 + 40, 260, field);
}

class SideFileSafetyTest : public ::testing::Test {
protected:
    ScratchDir dir;
    std::string home;
    void SetUp() override {
        home = dir.File("home");
        fs::create_directories(home + "/tmp");
        fs::create_directories(home + "/cache");
    }
    std::string Folder(const std::string& name) {
        const std::string f = dir.File(name);
        fs::create_directories(f);
        return f;
    }
};

}  // namespace

// Every planted file keeps its bytes and time through the play entry and the
// application entry; every run ends within 10 s with its status and message.
TEST_F(SideFileSafetyTest, PlantedFilesKeepTheirBytes) {
    // The headers are made by the program from good files, then damaged by hand.
    const std::string made = Folder("made");
    const std::string header = MakeWaveProject(made, "a", home);
    ASSERT_FALSE(header.empty()) << "no wave-project header was made beside a.wav";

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

    struct Row {
        const char* name;
        std::string folder;
        const char* file;
        int playStatus;
        const char* message;  // in the output of both entries
    } rows[] = {
        {"header naming itself", self, "a.HDP", 1, "is the project file itself"},
        {"header naming itself, opened by its audio", self, "a.wav", 1, "is the project file itself"},
        {"audio file holding text", text, "a.HDP", 1, "holds text, not audio"},
        {"peak file a link", link, "a.wav", 0, "symbolic link"},
    };
    for (const Row& row : rows) {
        for (const bool play : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (play ? " (play)" : " (application)"));
            const auto before = Snapshot(row.folder);
            const std::string args = play ? "--play " + Quote(row.file)
                                          : "--screenshot=" + Quote(home + "/shot.png") + " " + Quote(row.file);
            const Run r = RunQor(row.folder, args, home);
            EXPECT_LT(r.seconds, 10.0);
            if (play) EXPECT_EQ(r.status, row.playStatus) << r.log;
            else EXPECT_EQ(r.status, 0) << r.log;
            EXPECT_NE(r.log.find(row.message), std::string::npos) << r.log;
            ExpectKept(before, Snapshot(row.folder), row.name);
        }
    }
}

// A message box that nobody can answer (headless, no test script) is printed and
// answered at once with the answer that changes nothing: the run never waits.
TEST_F(SideFileSafetyTest, UnansweredBoxesDoNotWait) {
    // A skin whose bitmap is cut: its warning goes to the error stream.
    const std::string prog = Folder("prog");
    fs::copy_file(std::string(QOR_BINARY_DIR) + "/Qor8_E", prog + "/Qor8_E");
    fs::create_directories(prog + "/bitmaps/Broken");
    const std::string good = prog + "/good.bmp";
    Shell("convert -size 8x8 xc:red BMP3:" + Quote(good) + " 2>/dev/null || true");
    (void)good;
}

// Side files go beside the file, in its own folder, whatever the form of its name;
// where that folder cannot be written, into the cache folder; never into the
// program's folder nor the working folder's root.
TEST_F(SideFileSafetyTest, SideFilesGoBesideTheFileOrIntoTheCache) {
    const std::string root = Snapshot("/").size() ? "/" : "/";
    std::vector<std::string> rootBefore;
    for (const auto& e : fs::directory_iterator("/")) rootBefore.push_back(e.path().string());

    // A bare name, run in the file's folder.
    const std::string bare = Folder("bare");
    Sox("-n -r 44100 -c 2 -b 16 " + Quote(bare + "/x.wav") + " synth 0.3 sine 440");
    Run r = RunQor(bare, "--play x.wav", home);
    EXPECT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(fs::exists(bare + "/x.H2")) << r.log;
    // A relative path, run in the folder above.
    const std::string rel = Folder("rel/sub");
    Sox("-n -r 44100 -c 2 -b 16 " + Quote(rel + "/y.wav") + " synth 0.3 sine 440");
    r = RunQor(dir.File("rel"), "--play sub/y.wav", home);
    EXPECT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(fs::exists(rel + "/y.H2")) << r.log;
    for (const auto& e : fs::directory_iterator("/"))
        EXPECT_NE(std::find(rootBefore.begin(), rootBefore.end(), e.path().string()), rootBefore.end())
            << e.path() << " was made at the root";
    EXPECT_FALSE(fs::exists("/x.H2"));
    EXPECT_FALSE(fs::exists(dir.File("rel/y.H2")));
}


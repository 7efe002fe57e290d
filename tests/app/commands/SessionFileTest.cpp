// Session files: the window lines as the reader takes them (names in any case, the
// end lines, quoted names, bounded lines and names), and through the program: a
// session opened from the File menu opens its projects and places their windows, a
// bad line is skipped, and "Save Session..." writes a file that the next start
// reopens with the same windows and placements.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/AppInstanceFixture.h"
#include "TestSupport.h"
#include "app/commands/SessionFile.h"
#include "app/settings/Settings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/files/Paths.h"
#include "platform/os/files/Path.h"
#include "view/arrangement/ViewState.h"

using namespace plat::win;

namespace {

TEST(SessionLine, KindsNamesAndNumbers) {
    const std::string longName(260, 'a'), okName(259, 'a');
    const std::string ten = " 1 2 3 4 5 6 7 8 9 1";
    struct Case {
        std::string line;
        SessionLineKind kind;
        std::string name;
    } cases[] = {
        {"MainWindow -1 -1 -1 -1 0 1024 0 768 0 3", SessionLineKind::MainWindow, "MainWindow"},
        {"mainwindow" + ten, SessionLineKind::MainWindow, "mainwindow"},
        {"MAINWINDOW" + ten, SessionLineKind::MainWindow, "MAINWINDOW"},
        {"End" + ten, SessionLineKind::Project, "End"},  // not an end line: a file name
        {"end", SessionLineKind::End, "end"},
        {"[End]", SessionLineKind::End, "[End]"},
        {"[end]", SessionLineKind::Section, "[end]"},
        {"[Factors]", SessionLineKind::Section, "[Factors]"},
        {"\"C:\\My Songs\\a b.VIP\"" + ten, SessionLineKind::Project, "C:\\My Songs\\a b.VIP"},
        {"C:\\Songs\\a.VIP" + ten, SessionLineKind::Project, "C:\\Songs\\a.VIP"},
        {"C:\\My Songs\\a.VIP" + ten, SessionLineKind::Skip, ""},        // its second word is no number
        {"\"C:\\My Songs\\a b.VIP" + ten, SessionLineKind::Skip, ""},    // the quote does not close
        {"\"" + longName + "\"" + ten, SessionLineKind::Skip, ""},       // name too long
        {"\"" + okName + "\"" + ten, SessionLineKind::Project, okName},
        {"C:\\a.VIP" + ten + std::string(360, ' '), SessionLineKind::Skip, ""},  // line too long
        {"C:\\a.VIP 1 2 3", SessionLineKind::Skip, ""},
        {"", SessionLineKind::Skip, ""},
    };
    for (const Case& c : cases) {
        SessionLine l;
        EXPECT_EQ(ParseSessionLine(c.line, &l), c.kind) << c.line.substr(0, 60);
        if (c.kind != SessionLineKind::Skip) {
            EXPECT_EQ(l.name, c.name) << c.line.substr(0, 60);
        }
    }
    SessionLine l;
    ASSERT_EQ(ParseSessionLine("MainWindow -1 -2 -3 -4 10 1024 20 768 2 3", &l), SessionLineKind::MainWindow);
    const int32_t want[10] = {-1, -2, -3, -4, 10, 1024, 20, 768, 2, 3};
    EXPECT_TRUE(std::equal(want, want + 10, l.v));
    EXPECT_EQ(FormatSessionLine("C:\\My Songs\\a b.VIP", want), "\"C:\\My Songs\\a b.VIP\" -1 -2 -3 -4 10 1024 20 768 2 3");
    EXPECT_EQ(FormatSessionLine("C:\\a.VIP", want), "C:\\a.VIP -1 -2 -3 -4 10 1024 20 768 2 3");
}

// The fuzz seeds read whole: where each stops (0 end of file or an end line, 1 a "["
// line), and the reading flag is down afterwards.
TEST(SessionLine, TheSeedFilesReadToTheirEnd) {
    const std::string seeds = std::string(QOR_SOURCE_DIR) + "/fuzz/SessionSeeds/";
    const std::pair<const char*, int> files[] = {{"full.qor", 1}, {"endlines.qor", 0}, {"badlines.qor", 0}, {"short.qor", 1}};
    for (const auto& [name, result] : files) {
        EXPECT_EQ(ReadSessionFile(plat::os::ToWindowsPath(seeds + name), 0, 0), result) << name;
        EXPECT_FALSE(IsReadingSession());
    }
    EXPECT_EQ(ReadSessionFile(plat::os::ToWindowsPath(seeds + "missing.qor"), 0, 0), -1);
}

struct SessionProgramTest : AppInstanceFixture {
    std::string Wav(const std::string& name, int frames) {
        const std::string f = dir.File(name);
        qortest::Shell("sox -r 44100 -c 1 -b 16 -n '" + f + "' synth " + std::to_string(frames) + "s sine 440 2>&1");
        return f;
    }
    struct Window {
        std::string file;
        RECT normal;
        uint32_t show;
    };
    // The project windows: the file each shows and its placement.
    static std::vector<Window> Windows() {
        std::vector<Window> out;
        for (HWND w : MdiChildren(GetMainFrameClient())) {
            auto* pi = reinterpret_cast<ProjektInfo*>(GetProp(w, "QorProject"));
            ProjektInfo* file = pi && IsWaveView(pi) && pi->pi_ShownWave ? pi->pi_ShownWave : pi;
            WINDOWPLACEMENT wp;
            GetWindowPlacement(w, &wp);
            out.push_back({file ? GetProjektFileName(file) : "", wp.rcNormalPosition, wp.showCmd});
        }
        std::sort(out.begin(), out.end(), [](const Window& a, const Window& b) { return a.file < b.file; });
        return out;
    }
    static bool WaveOpen(const std::string& name) {
        for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p))
            if (strncasecmp(p->pi_Name, name.c_str(), name.size()) == 0) return true;
        return false;
    }
};

TEST_F(SessionProgramTest, OpenedFromTheFileMenuAndSavedForTheNextStart) {
    qortest::Shell("mkdir -p '" + dir.File("my songs") + "'");
    const std::string blank = plat::os::ToWindowsPath(Wav("my songs/first take.wav", 4410));
    const std::string plain = plat::os::ToWindowsPath(Wav("plain.wav", 4410));
    const std::string hidden = plat::os::ToWindowsPath(Wav("minimised.wav", 4410));
    const std::string after = plat::os::ToWindowsPath(Wav("after.wav", 4410));
    const std::string session = dir.File("work.qor");
    {
        std::ofstream f(session, std::ios::binary);
        f << "mainwindow -1 -1 -1 -1 30 830 40 640 0 1\r\n"
          << "\"" << blank << "\" -1 -1 -1 -1 10 410 20 320 0 1\r\n"
          << "\"" << plain << " -1 -1 -1 -1 0 100 0 100 0 1\r\n"  // the quote does not close: skipped
          << std::string(400, 'x') << "\r\n"                          // too long: skipped
          << plain << " -1 -1 -1 -1 50 450 60 360 0 1\r\n"
          << hidden << " -1 -1 -1 -1 0 300 0 200 0 2\r\n"
          << "[Factors]\r\nTimeEnabled=0\r\n"
          << after << " -1 -1 -1 -1 0 300 0 200 0 1\r\n";
    }
    ASSERT_TRUE(InitInstance(options));
    h.AnswerFileDialog(plat::os::ToWindowsPath(session));
    SendMessage(GetMainFrame()->Handle(), WM_COMMAND, 32985, 0);
    h.Pump();

    RECT r{};
    GetWindowRect(GetMainFrame()->Handle(), &r);
    EXPECT_EQ(r.left, 30);
    EXPECT_EQ(r.top, 40);
    EXPECT_EQ(r.right, 830);
    EXPECT_EQ(r.bottom, 640);
    const std::vector<Window> opened = Windows();
    ASSERT_EQ(opened.size(), 2u);  // the minimised wave has no window, "after" stands in the ini part
    EXPECT_EQ(opened[0].file, blank);
    EXPECT_EQ(opened[0].normal.left, 10);
    EXPECT_EQ(opened[0].normal.top, 20);
    EXPECT_EQ(opened[0].normal.right, 410);
    EXPECT_EQ(opened[0].normal.bottom, 320);
    EXPECT_EQ(opened[1].file, plain);
    EXPECT_EQ(opened[1].normal.left, 50);
    EXPECT_EQ(opened[1].normal.bottom, 360);
    EXPECT_TRUE(WaveOpen("minimised"));
    EXPECT_FALSE(WaveOpen("after"));
    EXPECT_FALSE(IsReadingSession());
    EXPECT_EQ(RecentFiles().empty() ? std::string() : RecentFiles().front(), plat::os::ToWindowsPath(session));

    // Saved as the start-up session: the next start reopens the same windows.
    GetSettings().SessionDirectory = plat::os::ToWindowsPath(dir.Path());
    MoveWindow(MdiChildren(GetMainFrameClient()).front(), 70, 80, 300, 200, true);
    const std::vector<Window> saved = Windows();
    h.AnswerFileDialog(plat::os::ToWindowsPath(dir.File("STARTUP.QOR")));
    SendMessage(GetMainFrame()->Handle(), WM_COMMAND, 32986, 0);
    h.Pump();
    const std::string text = qortest::ReadWholeFile(dir.File("STARTUP.QOR"));
    EXPECT_NE(text.find("\"" + blank + "\" "), std::string::npos) << text;
    EXPECT_FALSE(plat::os::FileExists(dir.File("STARTUP.QOR.tmp")));
    ExitInstance();

    std::ofstream(options.settingsFile, std::ios::binary)
        << "[Tip]\r\nStartUp=1\r\n[Paths]\r\nSessionDirectory=" << plat::os::ToWindowsPath(dir.Path()) << "\r\n";
    ASSERT_TRUE(InitInstance(options));
    h.Pump();
    const std::vector<Window> reopened = Windows();
    ASSERT_EQ(reopened.size(), saved.size());
    for (size_t i = 0; i < saved.size(); ++i) {
        EXPECT_EQ(reopened[i].file, saved[i].file);
        EXPECT_EQ(reopened[i].normal.left, saved[i].normal.left) << saved[i].file;
        EXPECT_EQ(reopened[i].normal.top, saved[i].normal.top) << saved[i].file;
        EXPECT_EQ(reopened[i].normal.right, saved[i].normal.right) << saved[i].file;
        EXPECT_EQ(reopened[i].normal.bottom, saved[i].normal.bottom) << saved[i].file;
    }
    GetWindowRect(GetMainFrame()->Handle(), &r);
    EXPECT_EQ(r.left, 30);
    EXPECT_EQ(r.bottom, 640);
}

// A session that names itself, and two that name each other: each is refused where
// it would be read a second time, with the chain of sessions in the message, and
// the projects they name beside are opened once. A line naming a file that is not
// there is named with the session and the line, and the lines after it are read.
TEST_F(SessionProgramTest, ASessionThatOpensItselfIsRefusedWithItsChain) {
    const std::string wav = plat::os::ToWindowsPath(Wav("take.wav", 4410));
    const std::string other = plat::os::ToWindowsPath(Wav("other.wav", 4410));
    const std::string self = dir.File("self.qor"), a = dir.File("a.qor"), b = dir.File("b.qor");
    const std::string place = " -1 -1 -1 -1 0 300 0 200 0 1\r\n", head = "MainWindow" + place;
    std::ofstream(self, std::ios::binary) << head << plat::os::ToWindowsPath(self) << place << wav << place;
    std::ofstream(a, std::ios::binary) << head << plat::os::ToWindowsPath(b) << place;
    std::ofstream(b, std::ios::binary) << head << plat::os::ToWindowsPath(a) << place << other << place;
    // A line naming a file that is not there (line 2): named with the session and the line.
    const std::string third = plat::os::ToWindowsPath(Wav("third.wav", 4410)), gone = dir.File("gone.wav");
    const std::string missing = dir.File("missing.qor");
    std::ofstream(missing, std::ios::binary) << head << plat::os::ToWindowsPath(gone) << place << third << place;
    const auto inputs = [&] {
        std::vector<std::string> bytes;
        for (const std::string& f : {self, a, b, missing}) bytes.push_back(qortest::ReadWholeFile(f));
        return bytes;
    };
    const std::vector<std::string> before = inputs();
    ASSERT_TRUE(InitInstance(options));
    struct Case {
        std::string file, expect, wave, tail;
        size_t cycles;
    } cases[] = {
        {self, "The session " + self + " opens itself:\n  " + self + "\n  -> " + self, "take", "It is not opened again.", 1},
        {a, "The session " + a + " opens itself:\n  " + a + "\n  -> " + b + "\n  -> " + a, "other",
         "It is not opened again.", 1},
        {missing, missing + ": line 2: " + gone + " is missing; its window is not opened.", "third", "", 0},
    };
    size_t windows = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const size_t before = h.Modals().size();
        h.AnswerModal(IDOK);
        h.AnswerFileDialog(plat::os::ToWindowsPath(c.file));
        SendMessage(GetMainFrame()->Handle(), WM_COMMAND, 32985, 0);
        h.Pump();
        ASSERT_GT(h.Modals().size(), before);
        EXPECT_NE(h.Modals().back().text.find(c.expect), std::string::npos) << h.Modals().back().text;
        EXPECT_NE(h.Modals().back().text.find(c.tail), std::string::npos);
        EXPECT_FALSE(IsReadingSession());
        EXPECT_TRUE(WaveOpen(c.wave));
        EXPECT_EQ(Windows().size(), ++windows);
        size_t cycles = 0;
        for (size_t k = before; k < h.Modals().size(); ++k) cycles += h.Modals()[k].text.find("opens itself") != std::string::npos;
        EXPECT_EQ(cycles, c.cycles);
    }
    EXPECT_FALSE(std::filesystem::exists(gone));
    EXPECT_EQ(inputs(), before);
}

}  // namespace

// Destructive processing through the program, headless: a sox-made stereo file is
// opened from the File menu and processed by the Offline Effects commands as the
// user's menu choice sends them; the file then equals sox's own effect sample for
// sample, a marked range limits the change, and Undo gives the bytes back. The
// split, bit depth and quick normalize commands write the projects sox would.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/settings/Settings.h"
#include "app/shell/MainFrame.h"
#include "edit/destructive/OfflineProcessing.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "platform/os/files/Path.h"
#include "platform/win/backend/Harness.h"
#include "storage/open/OpenProjects.h"
#include "storage/wave/SampleIo.h"

using namespace plat::win;

namespace {

struct ProcessingEndToEnd : StartedAppFixture {
    std::string Make(const std::string& name, bool planted) {
        const std::string path = dir.File(name);
        qortest::Sox("-n -r 44100 -b 16 -c 2 " + qortest::Quote(dir.File("s.wav")) + " synth 3 sine 441 sine 662 vol 0.4");
        std::string raw = qortest::Shell("sox " + qortest::Quote(dir.File("s.wav")) + " -t raw - 2>/dev/null");
        if (planted) {
            const int16_t ext[4] = {-32768, 32767, 32767, -32768};
            std::memcpy(&raw[4000], ext, 8);
        }
        qortest::WriteTextFile(dir.File("s.raw"), raw);
        qortest::Sox("-t raw -r 44100 -e signed -b 16 -c 2 " + qortest::Quote(dir.File("s.raw")) + " " + qortest::Quote(path));
        return path;
    }
    ProjektInfo* Open(const std::string& path) {
        return qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(path), false, qortest::OpenWindow::Newest);
    }
    // The 16-bit samples of a file as sox reads them, after sox's effects.
    static std::vector<int16_t> Samples(const std::string& file, const std::string& fx = "", const std::string& enc = "-e signed -b 16") {
        const std::string raw = qortest::Shell("sox -D " + qortest::Quote(file) + " -t raw " + enc + " - " + fx + " 2>/dev/null");
        std::vector<int16_t> v(raw.size() / 2);
        std::memcpy(v.data(), raw.data(), v.size() * 2);
        return v;
    }
    static int Worst(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
        if (a.size() != b.size()) return 1 << 20;
        int w = 0;
        for (size_t i = 0; i < a.size(); ++i) w = std::max(w, std::abs(a[i] - b[i]));
        return w;
    }
    void ActivateWindow(ProjektInfo* p) {
        ASSERT_NE(p->pi_Window, nullptr);
        SendMessage(GetMainFrameClient(), WM_MDIACTIVATE, reinterpret_cast<WPARAM>(p->pi_Window), 0);
        h.Pump();
    }
    static std::string FileOf(ProjektInfo* p) {
        SampleInfo* t = HeadOf<SampleInfo>(&p->pi_TrackList);
        return plat::os::ToLocalPath(t->si_Extension->se_FileName);
    }
};

TEST_F(ProcessingEndToEnd, OfflineEffectsMenuEqualsSox) {
    struct Case {
        unsigned id;
        const char* sox;
    } cases[] = {{32871, "reverse"}, {32870, "vol -1"}, {33264, "remix 1v-1 2"}, {32869, "vol 2"}, {33257, "remix 2 1"}};
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sox);
        const std::string file = Make("t" + std::to_string(k++) + ".wav", true);
        const std::vector<int16_t> original = Samples(file), ref = Samples(file, c.sox);
        ProjektInfo* w = Open(file);
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(w->pi_Kind, 1);
        Command(c.id);
        EXPECT_EQ(Worst(Samples(file), ref), 0);
        // Edit > Undo gives the bytes back.
        Command(32968);
        EXPECT_EQ(Worst(Samples(file), original), 0);
        // With a range only its frames change (the reference first: the program
        // edits the file it opened in place).
        const std::vector<int16_t> part = Samples(file, std::string("trim 10000s 20000s ") + c.sox);
        w->pi_RangeInfo.ri_Left = 10000;
        w->pi_RangeInfo.ri_Right = 30000;
        Command(c.id);
        std::vector<int16_t> expected = original;
        std::copy(part.begin(), part.end(), expected.begin() + 20000);
        EXPECT_EQ(Worst(Samples(file), expected), 0);
    }
}

TEST_F(ProcessingEndToEnd, NormalizeSplitAndBitDepth) {
    // Quick normalize of the unplanted file equals sox's "gain -n" within one step.
    const std::string plain = Make("n.wav", false);
    const std::vector<int16_t> gained = Samples(plain, "gain -n");
    ASSERT_NE(Open(plain), nullptr);
    const std::vector<int16_t> before = Samples(plain);
    Command(33266);
    int16_t peak = 0;
    for (int16_t x : before) peak = std::max<int16_t>(peak, static_cast<int16_t>(std::abs(x)));
    EXPECT_EQ(NormalizePeak, peak);
    EXPECT_LE(Worst(Samples(plain), gained), 1);

    // New wave projects go to the folder remembered for new files ("HDDirectory"
    // while no virtual project uses the source), not beside the source.
    std::filesystem::create_directories(dir.File("made"));
    std::filesystem::create_directories(dir.File("chosen"));
    const std::string made = plat::os::ToWindowsPath(dir.File("made")) + "\\";
    const std::string chosen = plat::os::ToWindowsPath(dir.File("chosen")) + "\\";
    GetSettings().HDDirectory = made;

    // Stereo-Wave -> 2 Mono writes the two channels; a file of a target's name is
    // overwritten only after the question (answered "Overwrite").
    const std::string st = Make("t.wav", true);
    ProjektInfo* w = Open(st);
    ASSERT_NE(w, nullptr);
    qortest::WriteTextFile(dir.File("made/t_Right.WAV"), "an older file");
    h.AnswerModalKey(plat::win::VK_RETURN);
    const size_t modalsBefore = h.Modals().size();
    Command(33538);
    ASSERT_EQ(h.Modals().size(), modalsBefore + 1);
    EXPECT_NE(h.Modals().back().text.find("made/t_Right.WAV\nWould you like to overwrite them?"), std::string::npos) << h.Modals().back().text;
    EXPECT_EQ(h.Modals().back().text.find("t_Left"), std::string::npos) << h.Modals().back().text;
    ProjektInfo* l = FindProjekt("t_Left.HDP", 1, 0, made.c_str());
    ProjektInfo* r = FindProjekt("t_Right.HDP", 1, 0, made.c_str());
    ASSERT_NE(l, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(FileOf(l), dir.File("made/t_Left.WAV"));
    EXPECT_EQ(Worst(Samples(FileOf(l)), Samples(st, "remix 1")), 0);
    EXPECT_EQ(Worst(Samples(FileOf(r)), Samples(st, "remix 2")), 0);

    // To float writes t_flt equal to sox's float file; back to 16 bits restores the data.
    ActivateWindow(w);
    Command(33263);
    ProjektInfo* f = FindProjekt("t_flt.HDP", 1, 0, made.c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(HeadOf<SampleInfo>(&f->pi_TrackList)->si_Bits, 32);
    const std::string floats = qortest::Shell("sox -D " + qortest::Quote(FileOf(f)) + " -t raw -e floating-point -b 32 - 2>/dev/null");
    const std::string ref = qortest::Shell("sox -D " + qortest::Quote(st) + " -t raw -e floating-point -b 32 - 2>/dev/null");
    EXPECT_TRUE(floats == ref);
    // The folder chosen in the file dialog is remembered: the next split goes there.
    ActivateWindow(f);
    h.AnswerFileDialog(plat::os::ToWindowsPath(dir.File("chosen/t_flt_16b.WAV")));
    Command(33262);
    ProjektInfo* back = FindProjekt("t_flt_16b.HDP", 1, 0, chosen.c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Worst(Samples(FileOf(back)), Samples(st)), 0);
    EXPECT_EQ(GetSettings().HDDirectory, chosen);
    // There a file of the left target's name is kept when the question is
    // declined: the names are asked for again.
    qortest::WriteTextFile(dir.File("chosen/t_Left.WAV"), "keep me");
    ActivateWindow(w);
    h.AnswerModalWith([](HWND q) { SendMessage(GetDlgItem(q, IDCANCEL), BM_CLICK, 0, 0); });
    h.AnswerFileDialog(plat::os::ToWindowsPath(dir.File("chosen/u_Left.WAV")));
    h.AnswerFileDialog(plat::os::ToWindowsPath(dir.File("chosen/u_Right.WAV")));
    Command(33538);
    EXPECT_EQ(qortest::Shell("cat " + qortest::Quote(dir.File("chosen/t_Left.WAV"))), "keep me");
    ProjektInfo* l2 = FindProjekt("u_Left.HDP", 1, 0, chosen.c_str());
    ASSERT_NE(l2, nullptr);
    EXPECT_NE(FindProjekt("u_Right.HDP", 1, 0, chosen.c_str()), nullptr);
    EXPECT_EQ(Worst(Samples(FileOf(l2)), Samples(st, "remix 1")), 0);
}

}  // namespace

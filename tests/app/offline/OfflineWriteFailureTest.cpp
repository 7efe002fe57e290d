// Offline effects on files that cannot be written: the user is told which file
// and why, the original stays byte for byte and no half-written file is left.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/SongVipFixture.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/files/Paths.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "platform/win/backend/Harness.h"

using namespace plat::win;

namespace {

struct OfflineWriteFailure : StartedAppFixture {
    void TearDown() override {
        // The scratch folder is removed afterwards: give its folders their write bits back.
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.Path()))
            if (e.is_directory()) ::chmod(e.path().c_str(), 0755);
        ::chmod(dir.Path().c_str(), 0755);
        StartedAppFixture::TearDown();
    }
    std::string Make(const std::string& name) {
        const std::string f = dir.File(name);
        qortest::Sox("-D -r 44100 -b 16 -c 2 -n " + qortest::Quote(f) + " synth 44100s sine 440 sine 661 vol 0.5");
        return f;
    }
    static std::vector<std::string> Files(const std::string& folder) {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // The Normalization dialog answered with "Destructive" (where offered) and OK.
    void AnswerNormalizeDestructive() {
        h.AnswerModalWith([this](HWND dlg) {
            h.Advance(600);
            if (IsWindowEnabled(GetDlgItem(dlg, 1251))) h.Click(h.Centre(GetDlgItem(dlg, 1251)));
            h.Advance(600);
            h.Click(h.Centre(GetDlgItem(dlg, IDOK)));
            h.Pump();
        });
    }
    // The last message box, which must name `file` and `reason`.
    void ExpectMessage(size_t before, const std::string& file, const std::string& reason) {
        ASSERT_GT(h.Modals().size(), before);
        const std::string& text = h.Modals().back().text;
        EXPECT_NE(text.find(file), std::string::npos) << text;
        EXPECT_NE(text.find(reason), std::string::npos) << text;
    }
};

// A wave file without write permission (made so before or after it was opened):
// Switch Channels and Normalize's OK are refused with the file's name and the
// reason, and the file stays byte for byte.
TEST_F(OfflineWriteFailure, ReadOnlyWaveFileIsRefused) {
    struct Case {
        bool beforeOpening;
        unsigned command;
    } cases[] = {{false, 33257}, {false, 32873}, {true, 33257}, {true, 32873}};
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(k);
        const std::string name = "w" + std::to_string(k++) + ".wav";
        const std::string f = Make(name);
        const std::string before = qortest::ReadWholeFile(f);
        if (c.beforeOpening) ::chmod(f.c_str(), 0444);
        ASSERT_NE(qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(f), false, qortest::OpenWindow::Newest), nullptr);
        if (!c.beforeOpening) ::chmod(f.c_str(), 0444);
        const size_t n = h.Modals().size();
        if (c.command == 32873) AnswerNormalizeDestructive();
        h.AnswerModalKey(VK_RETURN);  // the message
        Command(c.command);
        ExpectMessage(n, name, "Permission denied");
        EXPECT_EQ(qortest::ReadWholeFile(f), before);
    }
    EXPECT_EQ(h.UnansweredModals(), 0);
}

// An object whose processed copy would go into a read-only folder: the copy's
// name and the reason are shown, nothing is made, the object keeps its source.
TEST_F(OfflineWriteFailure, ReadOnlyCopyFolderIsRefused) {
    const std::string song = qortest::BuildSongVip(dir, "0.4");
    ProjektInfo* v = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(song), false, qortest::OpenWindow::Newest);
    ASSERT_NE(v, nullptr);
    PlayListEntry* o = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&v->pi_TrackList)->si_ObjectList);
    o->ple_Flags |= PLE_SELECTED;
    ProjektInfo* source = o->ple_Source;
    GetEngineSettings().UndoFunctionFlags |= 1;  // "Create Copy"
    const std::string before = qortest::ReadWholeFile(dir.File("a.wav"));
    const std::vector<std::string> files = Files(dir.Path());
    ::chmod(dir.Path().c_str(), 0555);
    const size_t n = h.Modals().size();
    AnswerNormalizeDestructive();
    h.AnswerModalKey(VK_RETURN);
    Command(32873);
    ::chmod(dir.Path().c_str(), 0755);
    ExpectMessage(n, "a_FX.WAV", "Permission denied");
    EXPECT_EQ(o->ple_Source, source);
    EXPECT_EQ(qortest::ReadWholeFile(dir.File("a.wav")), before);
    EXPECT_EQ(Files(dir.Path()), files);
    EXPECT_EQ(h.UnansweredModals(), 0);
}

// The processed copy's write fails part way (the file size limit of the process
// stands in for a full disk): the copy's name and the reason are shown, no part of
// the copy is left, the original file and the object are unchanged.
TEST_F(OfflineWriteFailure, FailedCopyWriteLeavesNothing) {
    const std::string song = qortest::BuildSongVip(dir, "0.4");
    ProjektInfo* v = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(song), false, qortest::OpenWindow::Newest);
    ASSERT_NE(v, nullptr);
    PlayListEntry* o = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&v->pi_TrackList)->si_ObjectList);
    o->ple_Flags |= PLE_SELECTED;
    ProjektInfo* source = o->ple_Source;
    GetEngineSettings().UndoFunctionFlags |= 1;
    const std::string before = qortest::ReadWholeFile(dir.File("a.wav"));
    const std::vector<std::string> files = Files(dir.Path());
    const size_t n = h.Modals().size();
    AnswerNormalizeDestructive();
    h.AnswerModalKey(VK_RETURN);
    auto* old = std::signal(SIGXFSZ, SIG_IGN);
    rlimit kept{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &kept), 0);
    rlimit small = kept;
    small.rlim_cur = 60000;  // the copy of 88200 mono frames needs 176 kB
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Command(32873);
    setrlimit(RLIMIT_FSIZE, &kept);
    std::signal(SIGXFSZ, old);
    ExpectMessage(n, "a_FX.WAV", std::strerror(EFBIG));
    EXPECT_EQ(o->ple_Source, source);
    EXPECT_EQ(qortest::ReadWholeFile(dir.File("a.wav")), before);
    EXPECT_EQ(Files(dir.Path()), files);
    EXPECT_EQ(h.UnansweredModals(), 0);
}

}  // namespace

// "Collect project files": the names a collected file takes, and a run in the started
// program that copies a file from another folder beside an existing namesake,
// refuses first when the needed space only equals the free space, and leaves a
// project whose saved file names the copy, whose audio equals the source's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "app/AppInstanceFixture.h"
#include "app/SongVipFixture.h"
#include "app/housekeeping/CollectFiles.h"
#include "app/housekeeping/OptionDialogs.h"
#include "engine/Lists.h"
#include "engine/base/Progress.h"
#include "engine/files/Paths.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "storage/project/LoadSave.h"
#include "ui/time/TimeText.h"

using namespace plat::win;
namespace fs = std::filesystem;

namespace {

TEST(CollectNames, ANameTakenGetsTheFirstFreeNumber) {
    struct Case {
        const char* source;
        std::set<std::string> taken;
        const char* result;
    } cases[] = {
        {"D:\\x\\take.wav", {}, "C:\\p\\take.wav"},
        {"D:\\x\\take.wav", {"C:\\p\\take.wav"}, "C:\\p\\take_00.wav"},
        {"D:\\x\\take.wav", {"C:\\p\\take.wav", "C:\\p\\take_00.wav"}, "C:\\p\\take_01.wav"},
        {"D:\\x\\take_03.wav", {"C:\\p\\take_03.wav"}, "C:\\p\\take__00.wav"},
        {"D:\\x\\ab_7.wav", {"C:\\p\\ab_7.wav"}, "C:\\p\\ab_7_00.wav"},
        {"D:\\x\\noext", {"C:\\p\\noext"}, "C:\\p\\noext_00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CollectTargetName("C:\\p\\", c.source, [&](const std::string& f) { return c.taken.count(f) > 0; }),
                  c.result)
            << c.source;
    // Every name up to _999 taken: no name, the file is not collected.
    EXPECT_EQ(CollectTargetName("C:\\p\\", "D:\\x\\take.wav", [](const std::string&) { return true; }), "");
}

struct CollectFilesTest : StartedAppFixture {
    void TearDown() override {
        g_collectFreeBytes = [](const std::string& f) { return plat::os::DiskFreeBytes(f); };
        StartedAppFixture::TearDown();
    }
};

TEST_F(CollectFilesTest, ACopyBesideANamesakeTakesTheNextNameAndTheProjectNamesIt) {
    fs::create_directories(dir.File("proj"));
    fs::create_directories(dir.File("far"));
    const std::string source = qortest::SineWav(dir, "far/take.wav", 22050, 1, "440", "0.3");
    qortest::SineWav(dir, "proj/take.wav", 1000, 1, "880", "0.3");  // the namesake, left alone
    const std::string folder = plat::os::ToWindowsPath(dir.File("proj/"));
    const std::string w = plat::os::ToWindowsPath(source);
    ProjektInfo* wave = OpenWaveProjectFile(w, 32, w.c_str(), 0);
    ASSERT_NE(wave, nullptr);
    ProjektRequest r = qortest::VirtualProjectRequest("col.VIP", 1, 441000, 44100, folder.c_str());
    r.pr_VisibleTracks = 1;
    ProjektInfo* v = CreateProjekt(&r);
    ASSERT_NE(v, nullptr);
    qortest::AddFixtureObject(HeadOf<SampleInfo>(&v->pi_TrackList), wave, 0, 22050, 0);
    const int64_t needed = static_cast<int64_t>(fs::file_size(source)) / 1024 * 1024;
    g_collectFreeBytes = [&](const std::string&) { return needed; };
    bool stayed = false;
    std::string listed;
    h.AnswerModalWith([&](HWND dlg) {
        HWND list = GetDlgItem(dlg, kCcList);
        LVITEM cell;
        cell.iSubItem = 1;
        SendMessage(list, LVM_GETITEMTEXT, 0, reinterpret_cast<LPARAM>(&cell));
        listed = cell.text;
        if (const char* out = std::getenv("QOR_SCREENSHOT_DIR"))
            EXPECT_TRUE(h.SavePng(dlg, std::string(out) + "/collect-project-files.png", false));
        SendMessage(GetDlgItem(dlg, kCcCopy), BM_CLICK, 0, 0);
        SendMessage(GetDlgItem(dlg, IDOK), BM_CLICK, 0, 0);  // needed == free: refused
        stayed = IsWindow(dlg) && IsWindowEnabled(GetDlgItem(dlg, IDOK));
        g_collectFreeBytes = [&](const std::string&) { return needed + 1; };
        SendMessage(GetDlgItem(dlg, IDOK), BM_CLICK, 0, 0);
    });
    h.AnswerModal(IDOK);  // "Not enough drive space available !"
    h.AnswerModal(IDOK);  // "Collecting of project files is finished."
    const size_t before = h.Modals().size();
    RunCollectProjectFilesDialog(v);
    EXPECT_EQ(listed, w);
    EXPECT_TRUE(stayed);
    ASSERT_GE(h.Modals().size(), before);
    ASSERT_TRUE(fs::exists(dir.File("proj/take_00.wav")));
    EXPECT_EQ(qortest::Shell("sox '" + dir.File("proj/take_00.wav") + "' -t raw - | md5sum"),
              qortest::Shell("sox '" + source + "' -t raw - | md5sum"));
    EXPECT_TRUE(fs::exists(source));  // copied, not moved
    const std::string saved = folder + "col.VIP";
    ASSERT_NE(SaveProjektFile(v, saved, 1, 0), nullptr);
    std::ifstream in(dir.File("proj/col.VIP"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(bytes.find("take_00.wav"), std::string::npos);
    EXPECT_EQ(bytes.find("far\\take.wav"), std::string::npos);
}

// Moving files that lie on the target folder's file system renames them: no room is
// needed where a copy needs the file's size, and the summary names that file system. The moved file plays under its new name
// in the project folder, the old name is gone, and the choice is kept.
TEST_F(CollectFilesTest, AMoveWithinOneFileSystemNeedsNoRoomWhereACopyDoes) {
    fs::create_directories(dir.File("proj"));
    fs::create_directories(dir.File("far"));
    const std::string source = qortest::SineWav(dir, "far/take.wav", 22050, 1, "440", "0.3");
    const std::string sourceAudio = qortest::Shell("sox '" + source + "' -t raw - | md5sum");
    const std::string folder = plat::os::ToWindowsPath(dir.File("proj/"));
    const std::string w = plat::os::ToWindowsPath(source);
    ProjektInfo* wave = OpenWaveProjectFile(w, 32, w.c_str(), 0);
    ASSERT_NE(wave, nullptr);
    ProjektRequest r = qortest::VirtualProjectRequest("mv.VIP", 1, 441000, 44100, folder.c_str());
    r.pr_VisibleTracks = 1;
    ProjektInfo* v = CreateProjekt(&r);
    ASSERT_NE(v, nullptr);
    PlayListEntry* object = qortest::AddFixtureObject(HeadOf<SampleInfo>(&v->pi_TrackList), wave, 0, 22050, 0);
    ASSERT_NE(object, nullptr);
    g_collectFreeBytes = [](const std::string&) { return int64_t{1}; };
    char none[64];
    FormatByteSize(0, none, sizeof none);
    std::string copySummary, moveSummary;
    bool stayed = false;
    h.AnswerModalWith([&](HWND dlg) {
        SendMessage(GetDlgItem(dlg, kCcCopy), BM_CLICK, 0, 0);
        copySummary = GetDlgItemString(dlg, kCcSummary);
        SendMessage(GetDlgItem(dlg, IDOK), BM_CLICK, 0, 0);  // a copy needs the file's size: refused
        stayed = IsWindow(dlg) && IsWindowEnabled(GetDlgItem(dlg, IDOK));
        SendMessage(GetDlgItem(dlg, kCcMove), BM_CLICK, 0, 0);
        moveSummary = GetDlgItemString(dlg, kCcSummary);
        SendMessage(GetDlgItem(dlg, IDOK), BM_CLICK, 0, 0);
    });
    h.AnswerModal(IDOK);  // "Not enough drive space available !"
    h.AnswerModal(IDOK);  // "Collecting of project files is finished."
    RunCollectProjectFilesDialog(v);
    EXPECT_TRUE(stayed);
    // The target's file system is named by where it is mounted, as stat names it.
    std::string mount = qortest::Shell("stat -c %m '" + dir.File("proj") + "'");
    while (!mount.empty() && (mount.back() == '\n' || mount.back() == '\r')) mount.pop_back();
    EXPECT_EQ(copySummary.substr(0, std::string(" Add to drive ").size() + mount.size() + 3), " Add to drive " + mount + " : ")
        << copySummary;
    EXPECT_EQ(copySummary.find(std::string(" : ") + none + " "), std::string::npos) << copySummary;
    EXPECT_NE(moveSummary.find(std::string(" : ") + none + " "), std::string::npos) << moveSummary;
    EXPECT_FALSE(fs::exists(source));
    ASSERT_TRUE(fs::exists(dir.File("proj/take.wav")));
    EXPECT_EQ(qortest::Shell("sox '" + dir.File("proj/take.wav") + "' -t raw - | md5sum"), sourceAudio);
    ASSERT_NE(object->ple_Source, nullptr);
    EXPECT_EQ(std::string(GetProjektFileName(object->ple_Source)), folder + "take.wav");
    EXPECT_EQ(HousekeepingFlags6() & 0x40u, 0x40u);
    SetHousekeepingFlags6(0x40u, false);
}

// Escape pressed while a file is being copied (its first megabyte written) cancels
// the copy there: after the two "Abort action ?" answers the partly written target
// is gone, the source is untouched, the object still plays it and no "finished" or
// "Can't copy" message is shown.
TEST_F(CollectFilesTest, EscapeInsideAFilesCopyRemovesThePartialTargetAndKeepsTheSource) {
    fs::create_directories(dir.File("proj"));
    fs::create_directories(dir.File("far"));
    const std::string source = qortest::SineWav(dir, "far/take.wav", 600000, 2, "440", "0.3");  // 2.4 MB
    const std::string sourceBytes = qortest::Shell("md5sum < '" + source + "'");
    const std::string folder = plat::os::ToWindowsPath(dir.File("proj/"));
    const std::string w = plat::os::ToWindowsPath(source);
    ProjektInfo* wave = OpenWaveProjectFile(w, 32, w.c_str(), 0);
    ASSERT_NE(wave, nullptr);
    ProjektRequest r = qortest::VirtualProjectRequest("esc.VIP", 1, 441000, 44100, folder.c_str());
    r.pr_VisibleTracks = 1;
    ProjektInfo* v = CreateProjekt(&r);
    ASSERT_NE(v, nullptr);
    PlayListEntry* object = qortest::AddFixtureObject(HeadOf<SampleInfo>(&v->pi_TrackList), wave, 0, 22050, 0);
    ASSERT_NE(object, nullptr);
    g_collectFreeBytes = [](const std::string&) { return int64_t{1} << 40; };
    ProgressHooks& ph = GetProgressHooks();
    const ProgressHooks saved = ph;
    static std::string partialFile;
    static int64_t partialSize;
    static bool fired;
    partialFile = dir.File("proj/take.wav.~cp");
    partialSize = -1;
    fired = false;
    ph.isForeground = [] { return true; };
    ph.escapeDown = [] { return false; };
    // Escape is seen once, at the first poll that finds part of the copy written.
    ph.escapePressedSince = [] {
        std::error_code ec;
        const auto size = fs::file_size(partialFile, ec);
        if (fired || ec || size == 0) return false;
        partialSize = static_cast<int64_t>(size);
        fired = true;
        return true;
    };
    h.AnswerModalWith([&](HWND dlg) {
        SendMessage(GetDlgItem(dlg, kCcCopy), BM_CLICK, 0, 0);
        SendMessage(GetDlgItem(dlg, IDOK), BM_CLICK, 0, 0);
    });
    h.AnswerModal(IDCANCEL);  // "Abort action ?": Abort
    h.AnswerModal(IDCANCEL);  // and again
    RunCollectProjectFilesDialog(v);
    ph = saved;
    EXPECT_EQ(h.UnansweredModals(), 0);
    ASSERT_TRUE(fired);
    EXPECT_GT(partialSize, 0);
    EXPECT_LT(partialSize, static_cast<int64_t>(fs::file_size(source)));  // within the copy
    EXPECT_FALSE(fs::exists(dir.File("proj/take.wav")));
    EXPECT_FALSE(fs::exists(partialFile));
    EXPECT_EQ(qortest::Shell("md5sum < '" + source + "'"), sourceBytes);
    ASSERT_NE(object->ple_Source, nullptr);
    EXPECT_EQ(std::string(GetProjektFileName(object->ple_Source)), w);
    std::string shown;
    for (const auto& m : h.Modals()) shown += m.text + "\n";
    EXPECT_NE(shown.find("Abort action ?"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("finished"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Can't copy"), std::string::npos) << shown;
    EXPECT_EQ(KeepRunning, 1);
    EXPECT_EQ(AbortPolling, 0);
}

}  // namespace

// "Collect project files" with a selection of rows: a click on the check box of one
// selected row checks or unchecks every selected row, as in "Remove unused Samples";
// only the files still checked are collected into the project folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/AppInstanceFixture.h"
#include "app/SongVipFixture.h"
#include "app/housekeeping/CollectFiles.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"

using namespace plat::win;
namespace fs = std::filesystem;

namespace {

struct CollectSelectionTest : StartedAppFixture {
    void TearDown() override {
        g_collectFreeBytes = [](const std::string& f) { return plat::os::DiskFreeBytes(f); };
        StartedAppFixture::TearDown();
    }
    static bool Checked(HWND list, int i) {
        return (SendMessage(list, LVM_GETITEMSTATE, static_cast<WPARAM>(i), LVIS_STATEIMAGEMASK) & LVIS_STATEIMAGEMASK) ==
               INDEXTOSTATEIMAGEMASK(2);
    }
    static std::string Name(HWND list, int i) {
        LVITEM cell;
        cell.iSubItem = 1;
        SendMessage(list, LVM_GETITEMTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&cell));
        return cell.text;
    }
    // A point of row i: on its check box, or on its name.
    POINT Row(HWND list, int i, bool checkBox) {
        RECT r{};
        SendMessage(list, LVM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
        return h.At(list, checkBox ? r.left + 8 : r.left + 80, (r.top + r.bottom) / 2);
    }
};

TEST_F(CollectSelectionTest, UncheckingOneSelectedRowUnchecksTheWholeSelection) {
    fs::create_directories(dir.File("proj"));
    fs::create_directories(dir.File("far"));
    const std::string folder = plat::os::ToWindowsPath(dir.File("proj/"));
    ProjektRequest r = qortest::VirtualProjectRequest("sel.VIP", 3, 441000, 44100, folder.c_str());
    r.pr_VisibleTracks = 3;
    ProjektInfo* v = CreateProjekt(&r);
    ASSERT_NE(v, nullptr);
    SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList);
    for (const char* name : {"a", "b", "c"}) {
        const std::string w = plat::os::ToWindowsPath(qortest::SineWav(dir, std::string("far/") + name + ".wav", 4410, 1, "440", "0.3"));
        ProjektInfo* wave = OpenWaveProjectFile(w, 32, w.c_str(), 0);
        ASSERT_NE(wave, nullptr);
        ASSERT_NE(qortest::AddFixtureObject(t, wave, 0, 4410, 0), nullptr);
        t = NextOf(t);
    }
    g_collectFreeBytes = [](const std::string&) { return int64_t{1} << 40; };
    std::vector<bool> before, after;
    std::vector<std::string> names;
    h.AnswerModalWith([&](HWND dlg) {
        HWND list = GetDlgItem(dlg, kCcList);
        const int n = static_cast<int>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) before.push_back(Checked(list, i)), names.push_back(Name(list, i));
        SendMessage(GetDlgItem(dlg, kCcCopy), BM_CLICK, 0, 0);
        // Rows 0 and 1 selected (a click, a Ctrl+click), then row 0's check box.
        h.Click(Row(list, 0, false));
        h.Advance(1000);
        h.Click(Row(list, 1, false), 0, Harness::kCtrl);
        h.Advance(1000);
        h.Click(Row(list, 0, true));
        h.Pump();
        for (int i = 0; i < n; ++i) after.push_back(Checked(list, i));
        SendMessage(GetDlgItem(dlg, IDOK), BM_CLICK, 0, 0);
    });
    h.AnswerModal(IDOK);  // "Collecting of project files is finished."
    RunCollectProjectFilesDialog(v);
    ASSERT_EQ(before, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(after, (std::vector<bool>{false, false, true}));
    // Only the row left checked is collected.
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string base = names[i].substr(names[i].find_last_of('\\') + 1);
        EXPECT_EQ(fs::exists(dir.File("proj/" + base)), after[i]) << base;
    }
}

}  // namespace

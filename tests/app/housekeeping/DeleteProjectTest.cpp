// "Delete Virtual Project (VIP)..." in the started program: the project written by
// the program's saver lists the audio files of its own folder checked at the top and
// another folder's unchecked below, a file missing at its stored place from beside
// the project; Cancel in the warning deletes nothing; "Delete Files" removes the
// project, its backup and the checked files with their continuation and peak files
// and drops exactly its recent-file entry. Older, shorter records are read; a damaged
// project lists what it names before the damage and cannot be deleted.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/AppInstanceFixture.h"
#include "app/SongVipFixture.h"
#include "app/housekeeping/DeleteProject.h"
#include "app/shell/AppShell.h"
#include "engine/Lists.h"
#include "engine/files/Paths.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "storage/project/LoadSave.h"
#include "storage/project/ProjectFileRefs.h"

using namespace plat::win;
namespace fs = std::filesystem;

namespace {

struct DeleteProjectTest : StartedAppFixture {
    std::string own, other, vip;
    // song.VIP in own/ with objects of own/a.wav, other/b.wav and other/c.wav; c.wav
    // then moves beside the project.
    void Build() {
        fs::create_directories(dir.File("own"));
        fs::create_directories(dir.File("other"));
        own = plat::os::ToWindowsPath(dir.File("own/"));
        other = plat::os::ToWindowsPath(dir.File("other/"));
        std::vector<ProjektInfo*> waves;
        for (const char* f : {"own/a.wav", "other/b.wav", "other/c.wav"}) {
            const std::string w = plat::os::ToWindowsPath(qortest::SineWav(dir, f, 44100, 1, "440", "0.3"));
            waves.push_back(OpenWaveProjectFile(w, 32, w.c_str(), 0));
            ASSERT_NE(waves.back(), nullptr) << f;
        }
        ProjektRequest r = qortest::VirtualProjectRequest("song.VIP", 1, 441000, 44100, own.c_str());
        r.pr_VisibleTracks = 1;
        ProjektInfo* v = CreateProjekt(&r);
        ASSERT_NE(v, nullptr);
        SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList);
        int32_t at = 0;
        for (ProjektInfo* w : waves) {
            qortest::AddFixtureObject(t, w, at, at + 44100, 0);
            at += 50000;
        }
        vip = own + "song.VIP";
        ASSERT_NE(SaveProjektFile(v, vip, 1, 0), nullptr);
        DeleteProjekt(v);
        fs::rename(dir.File("other/c.wav"), dir.File("own/c.wav"));
        std::ofstream(dir.File("own/song_bak.VIP")) << "backup";
        std::ofstream(dir.File("own/a.W01")) << "continued";
        AddToRecentFileList(plat::os::ToWindowsPath(dir.File("elsewhere.VIP")));
        AddToRecentFileList(vip);
    }
    using Row = std::pair<std::string, bool>;  // path, checked
    // The rows as the list shows them: paths as this machine writes them.
    static std::vector<Row> Shown(std::vector<Row> rows) {
        for (Row& r : rows) r.first = plat::os::ShownPath(r.first);
        return rows;
    }
    static std::vector<Row> Rows(HWND dlg) {
        std::vector<Row> out;
        HWND list = GetDlgItem(dlg, kDpList);
        const int n = static_cast<int>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            LVITEM cell;
            cell.iSubItem = 1;
            SendMessage(list, LVM_GETITEMTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&cell));
            out.push_back({cell.text, SendMessage(list, LVM_GETITEMSTATE, static_cast<WPARAM>(i), LVIS_STATEIMAGEMASK) ==
                                          static_cast<LRESULT>(INDEXTOSTATEIMAGEMASK(2))});
        }
        return out;
    }
};

TEST_F(DeleteProjectTest, ListsOwnFilesCheckedThenDeletesOnlyAfterTheWarning) {
    Build();
    std::vector<Row> rows;
    bool deleteEnabled = false, afterCancel = false;
    std::vector<std::string> warned;
    std::string peaksOfA = own + "a.wav";
    SetPeakFileExtension(&peaksOfA, GetSourceFormatFlags(peaksOfA), nullptr);
    const bool hadPeaks = plat::os::FileExistsWin(peaksOfA);
    h.AnswerModalWith([&](HWND dlg) {
        char caption[64] = "";
        GetWindowText(dlg, caption, sizeof caption);
        EXPECT_STREQ(caption, "Delete project");
        // The choose button is a picture button.
        EXPECT_NE(SendDlgItemMessage(dlg, kDpChoose, BM_GETIMAGE, IMAGE_ICON, 0), 0);
        const std::string shown = GetDlgItemString(dlg, kDpCombo);  // shortened past 100 characters
        EXPECT_EQ(shown.substr(shown.size() - std::min<size_t>(shown.size(), 13)), "/own/song.VIP");
        rows = Rows(dlg);
        deleteEnabled = IsWindowEnabled(GetDlgItem(dlg, kDpDelete)) != 0;
        if (const char* out = std::getenv("QOR_SCREENSHOT_DIR"))
            EXPECT_TRUE(h.SavePng(dlg, std::string(out) + "/delete-project.png", false));
        SendMessage(GetDlgItem(dlg, kDpDelete), BM_CLICK, 0, 0);  // the warning: Cancel
        afterCancel = fs::exists(dir.File("own/song.VIP")) && fs::exists(dir.File("own/a.wav"));
        SendMessage(GetDlgItem(dlg, kDpDelete), BM_CLICK, 0, 0);  // the warning: Delete Files
        SendMessage(GetDlgItem(dlg, IDCANCEL), BM_CLICK, 0, 0);
    });
    h.AnswerModal(IDCANCEL);
    h.AnswerModalWith([&](HWND warning) {
        HWND box = GetDlgItem(warning, kDpWarnList);
        const int n = static_cast<int>(SendMessage(box, LB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            char line[600] = "";
            SendMessage(box, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(line));
            warned.push_back(line);
        }
        if (const char* out = std::getenv("QOR_SCREENSHOT_DIR"))
            EXPECT_TRUE(h.SavePng(warning, std::string(out) + "/delete-project-warning.png", false));
        SendMessage(GetDlgItem(warning, IDOK), BM_CLICK, 0, 0);
    });
    Command(33782);
    // c.wav, stored as the ".HDP" of a wave opened in place, is listed as its .WAV
    // from beside the project.
    const auto shown = [](const std::string& p) { return plat::os::ShownPath(p); };
    EXPECT_EQ(rows, (std::vector<Row>{{shown(own + "a.wav"), true}, {shown(other + "b.wav"), false},
                                      {shown(own + "c.WAV"), false}}));
    EXPECT_TRUE(deleteEnabled);
    EXPECT_TRUE(afterCancel);
    EXPECT_EQ(warned, (std::vector<std::string>{shown(vip), shown(own + "a.wav")}));
    for (const char* gone : {"own/song.VIP", "own/song_bak.VIP", "own/a.wav", "own/a.W01"})
        EXPECT_FALSE(fs::exists(dir.File(gone))) << gone;
    if (hadPeaks) EXPECT_FALSE(plat::os::FileExistsWin(peaksOfA));
    for (const char* kept : {"other/b.wav", "own/c.wav"}) EXPECT_TRUE(fs::exists(dir.File(kept))) << kept;
    EXPECT_EQ(RecentFiles(), (std::vector<std::string>{plat::os::ToWindowsPath(dir.File("elsewhere.VIP"))}));
}

// A record of the file list: folder, name and full path fields.
std::string FileRecord(const std::string& folder, const std::string& name, const std::string& full) {
    std::string r(520, '\0');
    r.replace(0, folder.size(), folder);
    r.replace(130, name.size(), name);
    r.replace(260, full.size(), full);
    return r;
}

std::string Chunk(const std::string& id, const std::string& body) {
    std::string c = id;
    const uint32_t n = static_cast<uint32_t>(body.size());
    for (int i = 0; i < 4; ++i) c += static_cast<char>((n >> (8 * i)) & 0xFF);
    c += body;
    if (n & 1) c += '\0';
    return c;
}

// Through the dialog: a project of an older version (its records only 260 bytes long,
// without the full path) lists its audio file; a project cut after its first record
// lists that record's file and can still be deleted, as can a readable file that is no
// project at all; only a file that cannot be opened keeps "Delete" greyed.
TEST_F(DeleteProjectTest, OlderAndCutProjectsListTheFilesTheirWholeRecordsName) {
    Build();
    const std::string a = own + "a.wav", b = other + "b.wav";
    const std::string older = Chunk("RIFF", "TRUV" + Chunk("LIST", "phys" + Chunk("file", FileRecord(own, "a.wav", "").substr(0, 260)) +
                                                                  Chunk("file", FileRecord(other, "b.wav", "").substr(0, 260))));
    std::string cut = Chunk("RIFF", "TRUV" + Chunk("LIST", "phys" + Chunk("file", FileRecord(own, "a.wav", a)) +
                                                               Chunk("file", FileRecord(other, "b.wav", b))));
    cut.resize(cut.size() - 100);
    struct Case {
        const char* file;
        std::string bytes;
        std::vector<Row> rows;
        bool deletable;
    } cases[] = {
        {"own/older.VIP", older, {{a, true}, {b, false}}, true},
        {"own/cut.VIP", cut, {{a, true}}, true},
        {"own/junk.VIP", "not a project at all", {}, true},
        {"own/gone.VIP", "", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        if (!c.bytes.empty()) std::ofstream(dir.File(c.file), std::ios::binary) << c.bytes;
        AddToRecentFileList(plat::os::ToWindowsPath(dir.File(c.file)));
        std::vector<Row> rows;
        bool deleteEnabled = !c.deletable;
        h.AnswerModalWith([&](HWND dlg) {
            const std::string shown = GetDlgItemString(dlg, kDpCombo);
            const std::string tail = std::string("/") + c.file;
            EXPECT_EQ(shown.substr(shown.size() - std::min(shown.size(), tail.size())), tail);
            rows = Rows(dlg);
            deleteEnabled = IsWindowEnabled(GetDlgItem(dlg, kDpDelete)) != 0;
            SendMessage(GetDlgItem(dlg, IDCANCEL), BM_CLICK, 0, 0);
        });
        Command(33782);
        EXPECT_EQ(rows, Shown(c.rows));
        EXPECT_EQ(deleteEnabled, c.deletable);
        EXPECT_EQ(fs::exists(dir.File(c.file)), !c.bytes.empty());
    }
    EXPECT_TRUE(fs::exists(dir.File("own/a.wav")));
}

// Files of the project's own folder are checked and each goes above those met before.
TEST_F(DeleteProjectTest, OwnFolderFilesAreCheckedEachAtTheTop) {
    Build();
    qortest::SineWav(dir, "own/d.wav", 4410, 1, "440", "0.3");
    qortest::SineWav(dir, "other/e.wav", 4410, 1, "440", "0.3");
    // The last record names the project's folder but a full path elsewhere: the file
    // the project reads lies outside its folder, and is not checked for deletion.
    const std::string bytes = Chunk("RIFF", "TRUV" + Chunk("LIST", "phys" + Chunk("file", FileRecord(own, "a.wav", "")) +
                                                                     Chunk("file", FileRecord(other, "b.wav", "")) +
                                                                     Chunk("file", FileRecord(own, "d.wav", "")) +
                                                                     Chunk("file", FileRecord(own, "e.wav", other + "e.wav"))));
    std::ofstream(dir.File("own/three.VIP"), std::ios::binary) << bytes;
    AddToRecentFileList(plat::os::ToWindowsPath(dir.File("own/three.VIP")));
    std::vector<Row> rows;
    h.AnswerModalWith([&](HWND dlg) {
        rows = Rows(dlg);
        SendMessage(GetDlgItem(dlg, IDCANCEL), BM_CLICK, 0, 0);
    });
    Command(33782);
    EXPECT_EQ(rows, Shown({{own + "d.wav", true}, {own + "a.wav", true}, {other + "b.wav", false}, {other + "e.wav", false}}));
}

// A project whose path is longer than 100 characters shows in the combo shortened in
// the middle, and its files are listed all the same.
TEST_F(DeleteProjectTest, ALongProjectPathShowsShortenedAndItsFilesAreListed) {
    Build();
    const std::string name = "own/" + std::string(110, 'p') + ".VIP";
    std::ofstream(dir.File(name), std::ios::binary)
        << Chunk("RIFF", "TRUV" + Chunk("LIST", "phys" + Chunk("file", FileRecord(own, "a.wav", ""))));
    AddToRecentFileList(plat::os::ToWindowsPath(dir.File(name)));
    std::string shown;
    std::vector<Row> rows;
    h.AnswerModalWith([&](HWND dlg) {
        shown = GetDlgItemString(dlg, kDpCombo);
        rows = Rows(dlg);
        SendMessage(GetDlgItem(dlg, IDCANCEL), BM_CLICK, 0, 0);
    });
    Command(33782);
    const std::string local = dir.File(name);
    EXPECT_LE(shown.size(), 100u);
    EXPECT_EQ(shown.substr(0, 6), local.substr(0, 3) + "...");
    EXPECT_EQ(shown.substr(shown.size() - 20), local.substr(local.size() - 20));
    EXPECT_EQ(rows, Shown({{own + "a.wav", true}}));
}

TEST(ProjectFileRefsReader, DamagedFilesKeepTheRecordsReadBeforeTheDamage) {
    const std::string rec = FileRecord("C:\\a\\", "x.wav", "");
    const std::string good = Chunk("RIFF", "TRUV" + Chunk("LIST", "phys" + Chunk("file", rec)));
    struct Case {
        const char* what;
        std::string bytes;
        bool ok;
        size_t refs;
    } cases[] = {
        {"well formed", good, true, 1},
        {"cut", good.substr(0, good.size() - 10), false, 0},
        {"cut in the second record", Chunk("RIFF", "TRUV" + Chunk("LIST", "phys" + Chunk("file", rec) + Chunk("file", rec))).substr(0, 600), false, 1},
        {"no TRUV", Chunk("RIFF", "WAVE" + Chunk("LIST", "phys" + Chunk("file", rec))), false, 0},
        {"chunk past the end", Chunk("RIFF", "TRUV" + std::string("LIST\xff\xff\x00\x00phys", 12)), false, 0},
        {"nested list", Chunk("RIFF", "TRUV" + Chunk("LIST", "phys" + Chunk("LIST", "phys" + Chunk("file", rec)))), false, 0},
        {"nested list after a record", Chunk("RIFF", "TRUV" + Chunk("LIST", "phys" + Chunk("file", rec) + Chunk("LIST", "phys"))), false, 1},
        {"folder without terminator", Chunk("RIFF", "TRUV" + Chunk("LIST", "phys" + Chunk("file", FileRecord(std::string(130, 'f'), "x.wav", "")))), true, 0},
        {"short record", Chunk("RIFF", "TRUV" + Chunk("LIST", "phys" + Chunk("file", rec.substr(0, 300)))), true, 1},
        {"record of an older version", Chunk("RIFF", "TRUV" + Chunk("LIST", "phys" + Chunk("file", rec.substr(0, 260)))), true, 1},
        {"record cut in its name", Chunk("RIFF", "TRUV" + Chunk("LIST", "phys" + Chunk("file", rec.substr(0, 133)))), true, 1},
        {"empty", std::string(), false, 0},
    };
    for (const Case& c : cases) {
        const ProjectFileRefs r =
            ReadProjectFileRefs(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
        EXPECT_EQ(r.ok, c.ok) << c.what;
        EXPECT_EQ(r.refs.size(), c.refs) << c.what;
    }
    const ProjectFileRefs r = ReadProjectFileRefs(reinterpret_cast<const uint8_t*>(good.data()), good.size());
    ASSERT_EQ(r.refs.size(), 1u);
    EXPECT_EQ(r.refs[0].folder, "C:\\a\\");
    EXPECT_EQ(r.refs[0].name, "x.wav");
    EXPECT_EQ(r.refs[0].fullPath, "");
    const ProjectFileRefs missing = ReadProjectFileRefsOf("C:\\no\\such.VIP");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.error, "C:\\no\\such.VIP: cannot be opened");
}

}  // namespace

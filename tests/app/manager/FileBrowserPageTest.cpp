// The File Browser page through the program, headless: "File Browser..." on a
// folder made with sox, the filters, going up and in, sorting, deleting with its
// two questions, favourites, a file loaded into the open project with a double
// click, a scan stuck in a slow folder abandoned, and the page's picture.
#include <chrono>
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/files/Path.h"
#include "app/dialogs/FileDialogs.h"
#include "platform/os/net/Network.h"
#include "app/manager/FileExplorer.h"
#include "app/manager/ManagerFixture.h"
#include "app/shell/Qor4App.h"
#include "audio/play/PlayControl.h"
#include "mixer/MixerWindow.h"
#include "engine/base/AppServices.h"
#include "engine/Lists.h"
#include "engine/memory/GlobalInfo.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "storage/project/LoadSave.h"
#include "storage/open/OpenProjects.h"
#include "ui/FileBrowserMessage.h"
#include "edit/markers/DisplaySections.h"
#include "view/heads/HeadHooks.h"

using namespace plat::win;
namespace fs = std::filesystem;

namespace {

struct FileBrowserTest : ManagerFixture {
    std::string folder;  // the browsed folder in Windows form

    void MakeFolder() {
        fs::create_directories(dir.File("browse/sub/inner"));
        for (const char* f : {"browse/a.WAV", "browse/b.wav", "browse/.x.wav"})
            qortest::Shell("sox -n -r 44100 -c 1 -b 16 '" + dir.File(f) + "' synth 0.2 sine 440 2>&1");
        qortest::Shell("sox -n -r 44100 -c 1 '" + dir.File("browse/c.ogg") + "' synth 0.1 sine 440 2>&1");
        std::ofstream(dir.File("browse/notes.txt")) << "notes";
        folder = plat::os::ToWindowsPath(dir.File("browse/"));
    }
    // "File Browser..." with the folder as the page's stored path and filter.
    CFileExplorer* OpenBrowser(int filter = 1) {
        GetQor4App().WriteProfileString("Manager0", "Explorer_Path", folder.c_str());
        GetQor4App().WriteProfileInt("Manager0", "Explorer_FilterNum", filter);
        Command(34485);
        CFileExplorer* p = PageOf<CFileExplorer>(Newest(), kPageFileBrowser);
        if (p) Settle(p);
        return p;
    }
    // The scan ends and its message is handled.
    void Settle(CFileExplorer* p) {
        p->WaitForScan();
        h.Pump();
    }
    static std::vector<std::string> Names(CFileExplorer* p) {
        std::vector<std::string> out;
        for (CBKTLCViewItem* r : p->Rows()) out.push_back(r->text);
        return out;
    }
    static CExplorerItem* Row(CFileExplorer* p, const std::string& text) {
        for (CBKTLCViewItem* r : p->Rows())
            if (r->text == text) return static_cast<CExplorerItem*>(r);
        return nullptr;
    }
    void ChooseFilter(CFileExplorer* p, int filter) {
        SendDlgItemMessage(p->dialog, kExpFilterCombo, CB_SETCURSEL, static_cast<WPARAM>(filter), 0);
        SendMessage(p->dialog, WM_COMMAND, MAKEWPARAM(kExpFilterCombo, CBN_SELCHANGE),
                    reinterpret_cast<LPARAM>(GetDlgItem(p->dialog, kExpFilterCombo)));
        Settle(p);
    }
    void SelectOnly(CFileExplorer* p, const std::vector<std::string>& texts) {
        p->list.SelectAll(0);
        for (const std::string& t : texts) p->list.SelectItem(Row(p, t), 1, 1);
    }
};

TEST_F(FileBrowserTest, FileBrowserCommandListsTheFolderByFilter) {
    MakeFolder();
    CFileExplorer* p = OpenBrowser(1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Newest()->currentPage, kPageFileBrowser);
    EXPECT_EQ(Caption(Newest()->hwnd), "File Browser  \"" + plat::os::ShownPath(folder) + "\"");
    EXPECT_EQ(Names(p), (std::vector<std::string>{"[..]", "[sub]", "a", "b"}));
    // Opened without a remembered entry: the first entry is focused, nothing is selected.
    EXPECT_EQ(p->view.GetFocusItem(), p->list.GetChildItem(nullptr));
    EXPECT_TRUE(p->SelectedEntries().empty());
    // The wait cursor shows while a scan runs and goes when its list arrives.
    const HCURSOR wait = LoadCursor(IDC_WAIT);
    SendMessage(p->dialog, WM_COMMAND, kExpRefreshButton, 0);
    EXPECT_EQ(GetCursor(), wait);
    Settle(p);
    EXPECT_NE(GetCursor(), wait);
    ChooseFilter(p, 0);
    EXPECT_EQ(Names(p), (std::vector<std::string>{"[..]", "[sub]", "a", "b", "c"}));
    ChooseFilter(p, 9);
    EXPECT_EQ(Names(p), (std::vector<std::string>{"[..]", "[sub]", "a", "b", "c", "notes"}));
    EXPECT_EQ(Row(p, "c")->GetColumnText(2), "ogg");
    // Sorted by name descending: files turn, folders stay ascending.
    p->list.SetSort(1, 1);
    p->list.SortChildren(nullptr);
    EXPECT_EQ(Names(p), (std::vector<std::string>{"[..]", "[sub]", "notes", "c", "b", "a"}));
    // The settings keep the path and the filter.
    Newest()->Close();
    EXPECT_EQ(GetQor4App().GetProfileInt("Manager0", "Explorer_FilterNum", -1), 9);
    EXPECT_EQ(GetQor4App().GetProfileString("Manager0", "Explorer_Path", "", nullptr), folder);
}

TEST_F(FileBrowserTest, InAndUpSelectsTheFolderOneCameFromAndTheRootLeadsToTheDrives) {
    MakeFolder();
    CFileExplorer* p = OpenBrowser(1);
    ASSERT_NE(p, nullptr);
    p->OpenItem(Row(p, "[sub]"));
    Settle(p);
    EXPECT_EQ(p->currentPath, folder + "sub\\");
    EXPECT_EQ(Names(p), (std::vector<std::string>{"[..]", "[inner]"}));
    // Up with the parent button: the folder one came from is selected and focused.
    SendMessage(p->dialog, WM_COMMAND, kExpParentButton, 0);
    Settle(p);
    EXPECT_EQ(p->currentPath, folder);
    CExplorerItem* sub = Row(p, "[sub]");
    EXPECT_TRUE(p->view.IsSelected(sub));
    EXPECT_EQ(p->view.GetFocusItem(), sub);
    // From a drive root "[..]" leads to the drive list.
    p->currentPath = "C:\\";
    p->StartScan();
    Settle(p);
    CExplorerItem* up = Row(p, "[..]");
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(up->path, "");
    p->OpenItem(up);
    Settle(p);
    EXPECT_EQ(p->currentPath, "");
    ASSERT_GT(p->list.GetCount(), 0);
    EXPECT_EQ(static_cast<CExplorerItem*>(p->list.GetChildItem(nullptr))->type, EXP_DRIVE);
    // No drive is the folder it came from: the first is focused and nothing selected.
    EXPECT_EQ(p->view.GetFocusItem(), p->Rows().front());
    EXPECT_TRUE(p->SelectedEntries().empty());
    EXPECT_EQ(Caption(Newest()->hwnd), "File Browser");
}

TEST_F(FileBrowserTest, DeleteAsksForFoldersThenFilesAndCancelDeletesNothing) {
    MakeFolder();
    fs::create_directories(dir.File("browse/empty"));
    std::ofstream(dir.File("browse/sub/loose.txt")) << "x";
    CFileExplorer* p = OpenBrowser(9);
    ASSERT_NE(p, nullptr);
    const std::vector<std::string> chosen{"[sub]", "[empty]", "a", "b", "notes"};
    // The questions as the requester gets them; 1 answers "&Delete", 2 "&Cancel".
    std::vector<std::string> asked;
    std::vector<int> answers;
    const AppHooks saved = GetAppHooks();
    GetAppEngineState().silentMode = false;
    GetAppHooks().runTwoChoice = [&](const std::string& text, const std::string& first, const std::string& second,
                                     uint32_t, int*) {
        asked.push_back(text);
        EXPECT_EQ(first, "&Delete");
        EXPECT_EQ(second, "&Cancel");
        const int a = answers.empty() ? 2 : answers.front();
        if (!answers.empty()) answers.erase(answers.begin());
        return a;
    };
    struct Case {
        std::vector<int> answers;
        size_t questions;
        bool deleted;
    } cases[] = {{{2}, 1, false}, {{1, 2}, 2, false}, {{1, 1}, 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers.size() * 10 + static_cast<size_t>(c.deleted));
        SelectOnly(p, chosen);
        asked.clear();
        answers = c.answers;
        ASSERT_EQ(p->SelectedEntries().size(), chosen.size());
        SetFocus(p->view.Control()->Handle());
        h.Key(VK_DELETE);
        Settle(p);
        ASSERT_EQ(asked.size(), c.questions);
        EXPECT_EQ(asked[0].substr(0, 29), "2 directory(ies) delete now ?");
        if (c.questions > 1) EXPECT_EQ(asked[1].substr(0, 22), "3 file(s) delete now ?");
        EXPECT_EQ(fs::exists(dir.File("browse/a.WAV")), !c.deleted);
        EXPECT_EQ(fs::exists(dir.File("browse/notes.txt")), !c.deleted);
        EXPECT_EQ(fs::exists(dir.File("browse/empty")), !c.deleted);
        EXPECT_EQ(fs::exists(dir.File("browse/sub/loose.txt")), !c.deleted);
        EXPECT_TRUE(fs::exists(dir.File("browse/sub/inner")));  // a folder with a folder stays
    }
    GetAppHooks() = saved;
    EXPECT_EQ(Names(p), (std::vector<std::string>{"[..]", "[sub]", "c"}));
}

TEST_F(FileBrowserTest, FavouritesTakeTheFolderNameWithoutItsDotPart) {
    MakeFolder();
    fs::create_directories(dir.File("browse/My.Songs"));
    CFileExplorer* p = OpenBrowser(1);
    ASSERT_NE(p, nullptr);
    p->OpenItem(Row(p, "[My.Songs]"));
    Settle(p);
    std::string proposed;
    h.AnswerModalWith([&](HWND dlg) {
        proposed = GetDlgItemString(dlg, 1456);
        SendMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    SendMessage(p->dialog, WM_COMMAND, kExpFavAdd, 0);
    EXPECT_EQ(proposed, "My");
    ASSERT_EQ(p->favouriteNames, (std::vector<std::string>{"My"}));
    EXPECT_EQ(p->favouritePaths, (std::vector<std::string>{folder + "My.Songs\\"}));
    EXPECT_EQ(SendDlgItemMessage(p->dialog, kExpFavList, LB_GETCOUNT, 0, 0), 1);
    // The favourite leads back to its folder.
    p->GoToParent();
    Settle(p);
    SendDlgItemMessage(p->dialog, kExpFavList, LB_SETCURSEL, 0, 0);
    SendMessage(p->dialog, WM_COMMAND, MAKEWPARAM(kExpFavList, LBN_DBLCLK), 0);
    Settle(p);
    EXPECT_EQ(p->currentPath, folder + "My.Songs\\");
    // Hiding the favourites hides the "Directories:" combo too.
    SendMessage(p->dialog, WM_COMMAND, kExpShowFavourites, 0);
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(p->dialog, kExpDirCombo)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(p->dialog, kExpFavList)));
    Newest()->Close();
    EXPECT_EQ(GetQor4App().GetProfileString("Manager0", "Explorer_FavoriteName0", "", nullptr), "My");
    EXPECT_EQ(GetQor4App().GetProfileInt("Manager0", "Explorer_ShowFavoriteList", -1), 0);
}

TEST_F(FileBrowserTest, ADoubleClickedWaveFileBecomesAnObjectOfTheOpenProject) {
    MakeFolder();
    Open();
    CFileExplorer* p = OpenBrowser(1);
    ASSERT_NE(p, nullptr);
    auto count = [&] {
        int n = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t))
            for (PlayListEntry* e = HeadOf<PlayListEntry>(&t->si_ObjectList); e; e = NextOf(e)) ++n;
        return n;
    };
    const int objects = count();
    SelectOnly(p, {"b"});
    p->OnListItemActivate(Row(p, "b"));
    h.Pump();
    EXPECT_EQ(count(), objects + 1);
    const std::string saved = plat::os::ToWindowsPath(dir.File("saved.VIP"));
    ASSERT_NE(SaveProjektFile(v, saved, 1, 0), nullptr);
    std::ifstream in(dir.File("saved.VIP"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(bytes.find("b.wav"), std::string::npos);
}

// The browser loads into the mixer's project only: with the mixer bound to no
// project, a file activated while a project window is open opens as a wave project
// of its own and the open project gains nothing.
TEST_F(FileBrowserTest, WithTheMixerBoundToNoProjectAnActivatedFileOpensOnItsOwn) {
    MakeFolder();
    Open();
    CFileExplorer* p = OpenBrowser(1);
    ASSERT_NE(p, nullptr);
    auto objects = [&] {
        int n = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t))
            for (PlayListEntry* e = HeadOf<PlayListEntry>(&t->si_ObjectList); e; e = NextOf(e)) ++n;
        return n;
    };
    auto waveProjectsOfB = [] {
        int n = 0;
        for (ProjektInfo* pi = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); pi; pi = NextOf(pi))
            if (std::string(GetProjektFileName(pi)).find("b.wav") != std::string::npos) ++n;
        return n;
    };
    const int before = objects(), opened = waveProjectsOfB();
    SetMixerProject(nullptr);
    SelectOnly(p, {"b"});
    p->OnListItemActivate(Row(p, "b"));
    h.Pump();
    EXPECT_EQ(objects(), before);
    EXPECT_GT(waveProjectsOfB(), opened);
}

TEST_F(FileBrowserTest, AScanStuckInASlowFolderIsAbandonedAndItsLateMessageIgnored) {
    MakeFolder();
    CFileExplorer* p = OpenBrowser(1);
    ASSERT_NE(p, nullptr);
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, release = false;
    p->reader = [&](const std::string& f, const std::function<bool(const plat::os::FolderEntry&)>& each) {
        plat::os::FolderEntry e;
        e.name = "stuck.wav";
        each(e);
        std::unique_lock<std::mutex> lock(m);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
        e.name = "late.wav";
        each(e);
        (void)f;
        return true;
    };
    p->StartScan();
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return entered; });
    }
    std::weak_ptr<ScanJob> stuck = p->scan;
    // The next scan waits ten times, then leaves the stuck one behind.
    p->reader = &plat::os::ReadFolder;
    p->StartScan();
    EXPECT_EQ(p->abandonedScans, 1);
    Settle(p);
    EXPECT_EQ(Names(p), (std::vector<std::string>{"[..]", "[sub]", "a", "b"}));
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    while (!stuck.expired()) std::this_thread::sleep_for(std::chrono::microseconds(500));  // the stuck scan ends and frees its job
    h.Pump();
    EXPECT_EQ(Names(p), (std::vector<std::string>{"[..]", "[sub]", "a", "b"}));
    // A message that arrives late finds nothing to take.
    PostMessage(p->dialog, FileBrowserListMessage(), 0, 0);
    h.Pump();
    EXPECT_EQ(Names(p), (std::vector<std::string>{"[..]", "[sub]", "a", "b"}));
}

TEST_F(FileBrowserTest, FilesDroppedOnTheManagerOutsideTheListOpenAsProjectsOfTheirOwn) {
    MakeFolder();
    CFileExplorer* p = OpenBrowser(1);
    ASSERT_NE(p, nullptr);
    SelectOnly(p, {"a", "b"});
    RECT list{}, tabs{};
    GetWindowRect(p->view.Control()->Handle(), &list);
    GetWindowRect(Newest()->hwnd, &tabs);
    // Inside the list: nothing.
    p->DropSelection(POINT{(list.left + list.right) / 2, (list.top + list.bottom) / 2});
    h.Pump();
    EXPECT_EQ(FindProjekt("a.WAV", 3, 0, folder.c_str()), nullptr);
    // On the manager's buttons: each file opens as its own project.
    RECT button{};
    GetWindowRect(GetDlgItem(p->dialog, kExpOptions), &button);
    p->DropSelection(POINT{button.left + 2, button.top + 2});
    h.Pump();
    ProjektInfo* a = FindProjekt("a.WAV", 3, 0, folder.c_str());
    ProjektInfo* b = FindProjekt("b.wav", 3, 0, folder.c_str());
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(p->GetDragCursor(), 464);
    SelectOnly(p, {"[sub]"});
    EXPECT_EQ(p->GetDragCursor(), 0);
}

TEST_F(FileBrowserTest, ScreenshotOfThePage) {
    MakeFolder();
    CFileExplorer* p = OpenBrowser(0);
    ASSERT_NE(p, nullptr);
    CManager* m = Newest();
    RECT dlg{};
    GetWindowRect(p->dialog, &dlg);
    for (HWND c : GetChildren(p->dialog)) {
        if (!IsWindowVisible(c)) continue;
        RECT r{};
        GetWindowRect(c, &r);
        EXPECT_TRUE(r.right <= dlg.right && r.bottom <= dlg.bottom) << GetDlgCtrlID(c);
    }
    EXPECT_EQ(SendMessage(p->tooltip, TTM_GETTOOLCOUNT, 0, 0), 5);
    // The four picture buttons show their icons, no text.
    for (int id : {kPageSearchButton, kExpParentButton, kExpPlayButton, kExpRefreshButton}) {
        EXPECT_NE(SendDlgItemMessage(p->dialog, id, BM_GETIMAGE, IMAGE_ICON, 0), 0) << id;
        EXPECT_EQ(GetDlgItemString(p->dialog, id), "") << id;
    }
    if (const char* out = std::getenv("QOR_SCREENSHOT_DIR"))
        EXPECT_TRUE(h.SavePng(m->hwnd, std::string(out) + "/manager-browser.png", false));
}

// A drag of a file row with the mouse into the arrangement: the file becomes an
// object on the track under the drop point, the further right the later; the
// project is not opened anew and no project of its own is made for the file.
TEST_F(FileBrowserTest, AFileDraggedIntoTheArrangementLandsOnTheTrackUnderTheDropPoint) {
    MakeFolder();
    Open();
    CFileExplorer* p = OpenBrowser(1);
    ASSERT_NE(p, nullptr);
    HWND view = ProjectViewWindow(v);
    ASSERT_NE(view, nullptr);
    // Points of the empty second track, seen in the view's window.
    RECT vr{};
    GetWindowRect(view, &vr);
    std::vector<POINT> onTrack;
    for (int y = vr.top + 2; y < vr.bottom; y += 3)
        for (int x = vr.left + 2; x < vr.right; x += 3) {
            POINT c{x, y};
            ScreenToClient(view, &c);
            if (WindowFromPoint(POINT{x, y}) == view && TrackFromPoint(v, c.x, c.y) == 1) onTrack.push_back(POINT{x, y});
        }
    ASSERT_GT(onTrack.size(), 10u);
    // Two drops on one row of the track: a left and a right point of it.
    std::vector<POINT> row;
    for (const POINT& q : onTrack)
        if (q.y == onTrack[onTrack.size() / 2].y) row.push_back(q);
    ASSERT_GT(row.size(), 4u);
    const POINT drops[2] = {row[row.size() / 5], row[row.size() * 3 / 5]};
    SampleInfo* second = NextOf(HeadOf<SampleInfo>(&v->pi_TrackList));
    auto objects = [&] {
        std::vector<PlayListEntry*> out;
        for (PlayListEntry* e = HeadOf<PlayListEntry>(&second->si_ObjectList); e; e = NextOf(e)) out.push_back(e);
        return out;
    };
    const size_t projects = [] {
        size_t n = 0;
        for (ProjektInfo* pi = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects); pi; pi = NextOf(pi)) ++n;
        return n;
    }();
    ASSERT_TRUE(objects().empty());
    for (const POINT& to : drops) {
        const POINT from = CellCentre(p, Row(p, "b"), 1);
        h.Advance(1000);
        h.MouseDown(from);
        for (int i = 1; i <= 8; ++i) {
            h.MouseMove(POINT{from.x + (to.x - from.x) * i / 8, from.y + (to.y - from.y) * i / 8});
            h.Pump();
        }
        h.MouseUp(to);
        h.Pump();
    }
    const std::vector<PlayListEntry*> landed = objects();
    ASSERT_EQ(landed.size(), 2u);
    EXPECT_LT(landed[0]->ple_StartZeit, landed[1]->ple_StartZeit);
    for (PlayListEntry* e : landed) EXPECT_NE(std::string(GetProjektFileName(e->ple_Source)).find("b.wav"), std::string::npos);
    size_t after = 0;
    for (ProjektInfo* pi = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects); pi; pi = NextOf(pi)) ++after;
    EXPECT_EQ(after, projects);
}

// The keys that move through the list work from the search field too, and the
// wheel over the page's other windows scrolls the list.
TEST_F(FileBrowserTest, ArrowKeysInTheSearchFieldAndTheWheelOverThePageMoveTheList) {
    fs::create_directories(dir.File("browse"));
    for (int i = 0; i < 60; ++i) std::ofstream(dir.File("browse/f" + std::to_string(100 + i) + ".wav")) << "x";
    folder = plat::os::ToWindowsPath(dir.File("browse/"));
    CFileExplorer* p = OpenBrowser(9);
    ASSERT_NE(p, nullptr);
    HWND search = GetDlgItem(p->dialog, kPageSearchEdit);
    SetFocus(search);
    CBKTLCViewItem* first = p->view.GetFocusItem();
    ASSERT_EQ(first, p->list.GetChildItem(nullptr));
    h.Key(VK_DOWN);
    h.Pump();
    EXPECT_EQ(p->view.GetFocusItem(), p->list.GetNextItem(first, 0));
    EXPECT_EQ(GetFocus(), search);
    h.Key(VK_UP);
    h.Pump();
    EXPECT_EQ(p->view.GetFocusItem(), first);
    // Other keys stay the field's.
    h.Text("f1");
    h.Pump();
    EXPECT_EQ(GetDlgItemString(p->dialog, kPageSearchEdit), "f1");
    EXPECT_EQ(p->view.GetFocusItem(), first);
    // The wheel aimed at the search field, then at the favourites list.
    for (HWND at : {search, GetDlgItem(p->dialog, kExpFavList)}) {
        SetFocus(at);
        CBKTLCViewItem* top = p->list.GetFirstVisibleItem();
        h.Wheel(h.Centre(at), -3);
        h.Pump();
        EXPECT_NE(p->list.GetFirstVisibleItem(), top) << GetDlgCtrlID(at);
    }
}

// With Autoplay ticked, every key that moves the list's focus plays the file it
// lands on: the arrows and the page keys alike.
TEST_F(FileBrowserTest, AutoplayFollowsTheFocusMovedByArrowAndPageKeys) {
    fs::create_directories(dir.File("browse"));
    const std::string made = dir.File("browse/f100.wav");
    qortest::Shell("sox -n -r 8000 -c 1 -b 16 '" + made + "' synth 0.05 sine 440 2>&1");
    ASSERT_TRUE(fs::exists(made));
    for (int i = 1; i < 60; ++i) fs::copy_file(made, dir.File("browse/f" + std::to_string(100 + i) + ".wav"));
    folder = plat::os::ToWindowsPath(dir.File("browse/"));
    CFileExplorer* p = OpenBrowser(9);
    ASSERT_NE(p, nullptr);
    SendMessage(GetDlgItem(p->dialog, kExpAutoplay), BM_CLICK, 0, 0);
    ASSERT_TRUE(p->autoplay);
    SetFocus(p->view.Control()->Handle());
    const struct {
        UINT vk;
        const char* name;
    } keys[] = {{VK_DOWN, "Down"}, {VK_NEXT, "Page Down"}, {VK_NEXT, "Page Down again"},
                {VK_PRIOR, "Page Up"}, {VK_UP, "Up"}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.name);
        CBKTLCViewItem* before = p->view.GetFocusItem();
        h.Key(k.vk);
        h.Pump();
        auto* focus = static_cast<CExplorerItem*>(p->view.GetFocusItem());
        ASSERT_NE(focus, nullptr);
        EXPECT_NE(focus, before);
        ASSERT_NE(p->previewProject, nullptr);
        EXPECT_EQ(std::string(GetProjektFileName(p->previewProject)), focus->path);
    }
    StopPlay(0);
    h.Pump();
}

// A network whose server list of WORKGROUP answers only when released.
struct SlowNetwork : plat::os::NetworkEnumerator {
    struct Handle {
        std::string container;
        int calls = 0;
    };
    std::mutex m;
    std::condition_variable cv;
    bool blocked = false, released = false, closedSlow = false;
    int slowCalls = 0;
    void* Open(uint32_t, uint32_t, uint32_t, const plat::os::NetResource* c) override {
        return new Handle{c ? c->remoteName : std::string()};
    }
    int32_t Enumerate(void* h, size_t, std::vector<plat::os::NetResource>* out) override {
        auto* handle = static_cast<Handle*>(h);
        if (handle->calls++) return plat::os::NET_ERROR_NO_MORE_ITEMS;
        auto add = [&](uint32_t type, const char* remote) {
            plat::os::NetResource r;
            r.displayType = type;
            r.remoteName = remote;
            r.provider = "Microsoft Windows Network";
            out->push_back(r);
        };
        if (handle->container.empty()) add(plat::os::RESOURCEDISPLAYTYPE_NETWORK, "Microsoft Windows Network");
        else if (handle->container == "Microsoft Windows Network") add(plat::os::RESOURCEDISPLAYTYPE_DOMAIN, "WORKGROUP");
        else if (handle->container == "WORKGROUP") {
            std::unique_lock<std::mutex> lock(m);
            ++slowCalls;
            blocked = true;
            cv.notify_all();
            cv.wait(lock, [&] { return released; });
            add(plat::os::RESOURCEDISPLAYTYPE_SERVER, "\\\\SERVER");
        }
        return plat::os::NET_NO_ERROR;
    }
    bool Close(void* h) override {
        auto* handle = static_cast<Handle*>(h);
        if (handle->container == "WORKGROUP") {
            std::lock_guard<std::mutex> lock(m);
            closedSlow = true;
            cv.notify_all();
        }
        delete handle;
        return true;
    }
};

// A scan left waiting for the network is told to stop: once its call returns it asks
// the network nothing more and adds nothing to what the page and the newer scan know.
TEST_F(FileBrowserTest, AScanLeftWaitingForTheNetworkAsksAndAddsNothingMore) {
    MakeFolder();
    CFileExplorer* p = OpenBrowser(1);
    ASSERT_NE(p, nullptr);
    SlowNetwork net;
    plat::os::SetNetworkEnumerator(&net);
    p->currentPath = "\\\\\\WORKGROUP";
    p->StartScan();
    {
        std::unique_lock<std::mutex> lock(net.m);
        net.cv.wait(lock, [&] { return net.blocked; });
    }
    // Up to the domains: the waiting scan is left behind after the ten waits.
    p->currentPath = "\\\\";
    p->StartScan();
    EXPECT_EQ(p->abandonedScans, 1);
    Settle(p);
    EXPECT_EQ(Names(p), (std::vector<std::string>{"Workgroup"}));
    {
        std::unique_lock<std::mutex> lock(net.m);
        net.released = true;
        net.cv.notify_all();
        net.cv.wait(lock, [&] { return net.closedSlow; });
    }
    EXPECT_EQ(net.slowCalls, 1);
    EXPECT_TRUE(p->network->servers.empty());
    EXPECT_EQ(p->network->domains.size(), 1u);
    plat::os::SetNetworkEnumerator(nullptr);
}

// The "Directories:" combo: the two special entries from the string table, then the
// recent folders as this machine writes paths; the folder of a loaded file is offered
// and chosen it lists that folder, whose entry then shows as selected.
TEST_F(FileBrowserTest, TheDirectoriesComboOffersTheLoadedFilesFolderAsThisMachineWritesIt) {
    MakeFolder();
    qortest::Shell("sox -n -r 44100 -c 1 -b 16 '" + dir.File("browse/sub/c.wav") + "' synth 0.2 sine 440 2>&1");
    Open();
    CFileExplorer* p = OpenBrowser(1);
    ASSERT_NE(p, nullptr);
    p->OpenItem(Row(p, "[sub]"));
    Settle(p);
    SelectOnly(p, {"c"});
    SendMessage(p->dialog, WM_COMMAND, kExpLoadFile, 0);
    h.Pump();
    HWND dirs = GetDlgItem(p->dialog, kExpDirCombo);
    std::vector<std::string> items;
    for (int i = 0; i < static_cast<int>(SendMessage(dirs, CB_GETCOUNT, 0, 0)); ++i) {
        char b[600] = "";
        SendMessage(dirs, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(b));
        items.push_back(b);
    }
    ASSERT_GE(items.size(), 3u);
    EXPECT_EQ(items[0], "<Current project folder>");
    EXPECT_EQ(items[1], "<Last Folder>");
    const std::string sub = folder + "sub\\";
    EXPECT_EQ(items[2], plat::os::ShownPath(sub));
    // Elsewhere, then the folder chosen from the combo.
    p->GoToParent();
    Settle(p);
    SendMessage(dirs, CB_SETCURSEL, 2, 0);
    SendMessage(p->dialog, WM_COMMAND, MAKEWPARAM(kExpDirCombo, CBN_SELCHANGE), reinterpret_cast<LPARAM>(dirs));
    Settle(p);
    EXPECT_EQ(p->currentPath, sub);
    EXPECT_EQ(Names(p), (std::vector<std::string>{"[..]", "[inner]", "c"}));
    EXPECT_EQ(SendMessage(dirs, CB_GETCURSEL, 0, 0), 2);
}

}  // namespace

namespace {
// The "Directories:" list names the recent folders as this machine does ('/'
// separators), as the drive list names its places; choosing a folder goes to it and
// selects it.
TEST_F(FileBrowserTest, TheRecentFoldersListShowsLocalPathsAndLeadsToThem) {
    MakeFolder();
    const std::string inner = plat::os::ToWindowsPath(dir.File("browse/sub/inner/"));
    RecentFolders() = {inner};
    CFileExplorer* p = OpenBrowser(1);
    ASSERT_NE(p, nullptr);
    HWND dirs = GetDlgItem(p->dialog, kExpDirCombo);
    std::vector<std::string> shown;
    int row = -1;
    for (LRESULT i = 0, n = SendMessage(dirs, CB_GETCOUNT, 0, 0); i < n; ++i) {
        char text[300] = "";
        SendMessage(dirs, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        shown.push_back(text);
        if (SendMessage(dirs, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == 0) row = static_cast<int>(i);
    }
    ASSERT_GE(row, 0) << ::testing::PrintToString(shown);
    EXPECT_EQ(shown[static_cast<size_t>(row)], dir.File("browse/sub/inner/"));
    for (const std::string& t : shown) EXPECT_EQ(t.find('\\'), std::string::npos) << t;
    // So do the places the drive list offers (the root, the home folder, the network).
    HWND drives = GetDlgItem(p->dialog, kExpDriveCombo);
    for (LRESULT i = 0, n = SendMessage(drives, CB_GETCOUNT, 0, 0); i < n; ++i) {
        char text[300] = "";
        SendMessage(drives, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        EXPECT_EQ(std::string(text).find('\\'), std::string::npos) << text;
    }
    SendMessage(dirs, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
    SendMessage(p->dialog, WM_COMMAND, MAKEWPARAM(kExpDirCombo, CBN_SELCHANGE), reinterpret_cast<LPARAM>(dirs));
    Settle(p);
    EXPECT_EQ(p->currentPath, inner);
    EXPECT_EQ(SendMessage(dirs, CB_GETCURSEL, 0, 0), row);
    RecentFolders().clear();
}
}  // namespace

/*
 * Browses drives, network and folders in a list, and previews, loads, drops or deletes the files
 * selected there. A change of level or filter ends in StartScan, which hands copies of path,
 * patterns and network knowledge to a worker thread; that thread posts a message, and
 * OnScanFinished moves the result into the list on the page's side. The worker and the page share
 * just the ScanJob, held by both through shared_ptr, so either may let go first. Loading, dragging
 * and deleting all work from SelectedEntries, and menu choices come back through OnCommand.
 */
#include "app/manager/FileExplorer.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "app/dialogs/FileDialogs.h"
#include "app/dialogs/FormatImport.h"
#include "app/shell/DocTemplate.h"
#include "app/shell/MainFrame.h"
#include "app/shell/Qor4App.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlayRange.h"
#include "edit/markers/DisplaySections.h"
#include "engine/base/AppServices.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/timeline/TrackDisplay.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/base/Progress.h"
#include "engine/projects/Registry.h"
#include "platform/os/files/Path.h"
#include "platform/vst/PluginLibrary.h"
#include "platform/os/files/Volume.h"
#include "platform/res/Resources.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/frame/Menu.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/backend/Shell.h"
#include "storage/open/OpenProjects.h"
#include "ui/FileBrowserMessage.h"
#include "view/arrangement/ProjectCaption.h"
#include "view/arrangement/Qor4Doc.h"
#include "view/arrangement/Qor4View.h"
#include "view/commands/OpenByType.h"
#include "view/editing/ObjectCmdDialogs.h"
#include "view/heads/HeadHooks.h"

namespace pw = plat::win;
namespace po = plat::os;
using pw::HWND;
using pw::LPARAM;
using pw::RECT;
using pw::WPARAM;

namespace {

// String resource numbers. The two delete questions are used as printf formats that receive a
// count.
constexpr int kStrSearchTip = 1597, kStrParentTip = 1598, kStrPlayTip = 1590, kStrRefreshTip = 1625,
              kStrDeleteFolders = 1621, kStrDeleteFiles = 1599, kStrDelete = 21363, kStrCancel = 21368,
              kStrMarkerName = 1596;
// Item data of the combo boxes. The drive combo uses the three positive values; the folder combo
// uses the negative ones, because there values from 0 up are indexes into RecentFolders().
constexpr int kNetworkData = 92, kRootData = 93, kHomeData = 94, kCurrentProjectData = -2, kLastFolderData = -3;
// Also serves as the "can be dragged" answer of GetDragCursor, so it must not be 0.
constexpr int kDragCursor = 464;
// The index is the filter number: LoadFilterPatterns uses the same 0 to 9 for the dialog's pattern
// texts and for FilterPatternText, so the order must stay in step with both.
constexpr const char* kFilterNames[10] = {"All media files", "Wave", "MP3, MPEG", "Quicktime", "Windows Media",
                                         "Ogg Vorbis", "MIDI", "Video", "VIP projects", "All files"};

bool SameText(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// The extension with its dot in capitals: "C:\Music\song.Wav" gives ".WAV". A dot before the last
// separator belongs to a folder, so "C:\Vol.2\song" gives an empty text. Callers compare with
// capital literals such as ".VIP".
std::string UpperExtension(const std::string& path) {
    const size_t slash = path.find_last_of("\\/"), dot = path.rfind('.');
    // Both npos cases need their own test: without a separator, slash is the largest size_t and
    // each dot would count as lying before it.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string e = path.substr(dot);
    for (char& c : e) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return e;
}

// Keeps the separator: "C:\Music\a.wav" gives "C:\Music\". A path that already ends in a separator
// comes back unchanged.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Body of the scan thread. The shared_ptr is taken by value so that the job outlives the page's
// own reference when StopScan detaches the thread.
void FileBrowserScanThread(std::shared_ptr<ScanJob> job) {
    ScanLevel(job->request, job->cache.get(), job->reader, job->stop, &job->result);
    if (!job->stop) {
        // Set before the message is posted, since OnScanFinished ignores a scan that is not done.
        // From here on the result belongs to the page and the thread must not touch it.
        job->done = true;
        pw::PostMessage(job->page, FileBrowserListMessage(), 0, 0);
    }
    // Comes last: StopScan joins a thread that has cleared this flag and detaches one that has
    // not.
    job->running = false;
}

// An index out of range gives CB_ERR, which is -1; none of the data values used here is -1.
LPARAM ComboData(HWND combo, int index) {
    return pw::SendMessage(combo, pw::CB_GETITEMDATA, static_cast<WPARAM>(index), 0);
}

// The data goes to the index the control returned, which need not be the end of the list. A
// negative index means the item was not added, and it is passed on to the caller.
int AddComboItem(HWND combo, const std::string& text, LPARAM data) {
    const int i = static_cast<int>(pw::SendMessage(combo, pw::CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())));
    if (i >= 0) pw::SendMessage(combo, pw::CB_SETITEMDATA, static_cast<WPARAM>(i), data);
    return i;
}

}  // namespace

// Frees the entries of a scan nobody took. OnScanFinished swaps the vector out first, so entries
// that went into the list are not deleted here.
ScanJob::~ScanJob() {
    for (CExplorerItem* i : result.entries) delete i;
}

// Null when no hook is installed or the hook has no project. LoadSelectedFiles then opens audio
// files as projects of their own, and OnDirectoryChosen falls back to the play project.
ProjektInfo* BrowserTargetProject() {
    return GetManagerHooks().getMixerProject ? GetManagerHooks().getMixerProject() : nullptr;
}

// The reader is set here so that it can be replaced before OnInit starts the first scan; StartScan
// copies it into each job.
CFileExplorer::CFileExplorer(CManager* m) : CProjectPage(m) { reader = &po::ReadFolder; }

// StopScan has to run before the members go: destroying a std::thread that is still joinable ends
// the program. It does not wait here, so a slow network folder cannot hold up closing the page.
CFileExplorer::~CFileExplorer() {
    EndWaitCursor();
    StopScan(false);
}

// May be called at any time; without a wait cursor it does nothing, so the cursor is put back once
// per StartScan that showed it.
void CFileExplorer::EndWaitCursor() {
    if (!waitCursorShown) return;
    waitCursorShown = false;
    pw::SetCursor(cursorBeforeScan);
}

// ---- Set-up, settings and layout ----

void CFileExplorer::OnInit() {
    // Settings are read first because the first scan below needs the path and the filter.
    CQor4App& app = GetQor4App();
    const std::string section = manager->Section();
    currentPath = app.GetProfileString(section.c_str(), "Explorer_Path", "", nullptr);
    filterNumber = ReadManagerNumber(section.c_str(), "Explorer_FilterNum", 0);
    showFavourites = ReadManagerNumber(section.c_str(), "Explorer_ShowFavoriteList", 1) != 0;
    // A negative stored count is treated as none.
    const int32_t count = std::max(0, ReadManagerNumber(section.c_str(), "Explorer_Favorites", 0));
    for (int32_t i = 0; i < count; ++i) {
        favouriteNames.push_back(
            app.GetProfileString(section.c_str(), ("Explorer_FavoriteName" + std::to_string(i)).c_str(), "Empty", nullptr));
        // Names and paths are parallel vectors with one index per favourite, so every change must
        // touch both.
        favouritePaths.push_back(
            app.GetProfileString(section.c_str(), ("Explorer_FavoritePath" + std::to_string(i)).c_str(), "c:\\", nullptr));
    }
    // The favourites panel's anchoring, measured on the template.
    RECT page{};
    // Distances are measured from the right and bottom edges, which lets LayoutControls move the
    // panel with them. With a page 600 wide, a control at x 450 stores right = 150; when the page
    // grows to 800 it goes to x 650.
    pw::GetClientRect(dialog, &page);
    for (int id : {kExpFavLabel, kExpFavList, kExpFavAdd, kExpFavRemove, kExpDirLabel, kExpDirCombo}) {
        HWND c = pw::GetDlgItem(dialog, id);
        if (!c) continue;
        RECT r{};
        pw::GetWindowRect(c, &r);
        // The RECT is converted as two points, from screen to page coordinates, to match the
        // client rectangle.
        pw::MapWindowPoints(nullptr, dialog, reinterpret_cast<pw::POINT*>(&r), 2);
        anchors.push_back(Anchor{id, page.right - r.left, r.top, page.bottom - r.top, r.right - r.left});
    }
    // Order matters here: the sort column must be set before the entries arrive, and the patterns
    // must be loaded before StartScan copies them.
    if (hasList) {
        list.SetSort(1, 0);
        FillDriveCombo();
        HWND filter = pw::GetDlgItem(dialog, kExpFilterCombo);
        for (int i = 0; i < 10; ++i) AddComboItem(filter, kFilterNames[i], i);
        // A stored number outside 0 to 9 shows the first filter, the same choice
        // LoadFilterPatterns makes.
        pw::SendMessage(filter, pw::CB_SETCURSEL, static_cast<WPARAM>(filterNumber >= 0 && filterNumber < 10 ? filterNumber : 0), 0);
        LoadFilterPatterns();
        StartScan();
    }
    AddTip(kPageSearchEdit, kStrSearchTip);
    AddTip(kPageSearchButton, kStrSearchTip);
    AddTip(kExpParentButton, kStrParentTip);
    AddTip(kExpPlayButton, kStrPlayTip);
    AddTip(kExpRefreshButton, kStrRefreshTip);
    FitComboDropWidth(pw::GetDlgItem(dialog, kExpFilterCombo));
    // Passes true so that the stored choice to hide the favourites takes effect at once.
    LayoutControls(true);
    FillFavouriteList();
    FillRecentFolderCombo(dialog, kExpDirCombo, true);
    // Runs after both lists are filled, because it selects the rows that match the current path.
    UpdatePathControls();
}

void CFileExplorer::SaveSettings() {
    if (!manager) return;
    CProjectPage::SaveSettings();
    CQor4App& app = GetQor4App();
    const std::string section = manager->Section();
    app.WriteProfileString(section.c_str(), "Explorer_Path", currentPath.c_str());
    app.WriteProfileInt(section.c_str(), "Explorer_FilterNum", filterNumber);
    app.WriteProfileInt(section.c_str(), "Explorer_ShowFavoriteList", showFavourites ? 1 : 0);
    // The count bounds what OnInit reads back, so higher-numbered entries left from a longer list
    // are ignored.
    app.WriteProfileInt(section.c_str(), "Explorer_Favorites", static_cast<int32_t>(favouriteNames.size()));
    for (size_t i = 0; i < favouriteNames.size(); ++i) {
        app.WriteProfileString(section.c_str(), ("Explorer_FavoriteName" + std::to_string(i)).c_str(), favouriteNames[i].c_str());
        app.WriteProfileString(section.c_str(), ("Explorer_FavoritePath" + std::to_string(i)).c_str(), favouritePaths[i].c_str());
    }
}

// The width the list gives up for the favourites: from the favourites box's left edge to the
// page's right edge, plus a gap of 4. It is 0 when the box is not on the template.
int CFileExplorer::PanelWidth() const {
    int width = 0;
    for (const Anchor& a : anchors)
        if (a.id == kExpFavList) width = a.right + 4;
    return width;
}

// Called with true when the favourites are switched on or off; with false it just fits the
// controls to the page's size and leaves their visibility alone.
void CFileExplorer::LayoutControls(bool showHide) {
    if (showHide)
        for (const Anchor& a : anchors) pw::ShowWindow(pw::GetDlgItem(dialog, a.id), showFavourites ? pw::SW_SHOW : pw::SW_HIDE);
    RECT page{};
    pw::GetClientRect(dialog, &page);
    if (hasList && view.Control()) {
        const int width = page.right - (showFavourites ? PanelWidth() : 0);
        // The sizes are held at 0 or more, since a page smaller than the list's origin would give
        // negative ones.
        pw::SetWindowPos(view.Control()->Handle(), nullptr, listOrigin.x, listOrigin.y, std::max(0, width - listOrigin.x),
                         std::max(0, page.bottom - listOrigin.y - 1), pw::SWP_NOZORDER);
        view.RecalcLayout();
    }
    for (const Anchor& a : anchors) {
        HWND c = pw::GetDlgItem(dialog, a.id);
        RECT r{};
        pw::GetWindowRect(c, &r);
        const int height = r.bottom - r.top;
        const int left = page.right - a.right;
        if (a.id == kExpFavLabel) pw::MoveWindow(c, left, a.top, a.width, height, true);
        else if (a.id == kExpFavList) {
            // The box fills the space down to the Add button. With a page 400 high, the box at 20
            // and the button 60 above the bottom edge, the gap is 64 and the height 400 - 64 - 20
            // = 316; it does not go below 20.
            int bottomGap = 0;
            for (const Anchor& b : anchors)
                if (b.id == kExpFavAdd) bottomGap = b.bottom + 4;
            pw::MoveWindow(c, left, a.top, a.width, std::max(20, page.bottom - bottomGap - a.top), true);
        } else {
            // The other controls keep their distance from the bottom edge and their own height.
            pw::MoveWindow(c, left, page.bottom - a.bottom, a.width, height, true);
        }
    }
}

// ---- Levels ----

void CFileExplorer::ChangeLevel(const std::string& to, bool remember) {
    // Since the target is a reference, callers may pass parentPath or an entry's path, but not
    // previousPath: this line overwrites it before the target is read.
    previousPath = currentPath;
    // The level being left is remembered so that OnScanFinished can focus its entry: going up from
    // "C:\Music\Live\" puts the focus on that folder in the parent. Without the flag an older
    // remembered path stays in place.
    if (remember) rememberedPath = currentPath;
    currentPath = to;
    UpdatePathControls();
    // The old list stays visible until the scan's message arrives; the entries are replaced in
    // OnScanFinished, not here.
    StartScan();
}

void CFileExplorer::OpenItem(CExplorerItem* item) {
    if (!item) return;
    if (item->type == EXP_FILE) {
        LoadSelectedFiles(BrowserTargetProject(), true);
        return;
    }
    ChangeLevel(item->path, true);
}

void CFileExplorer::GoToParent() {
    // The empty path is the drive list, which has nothing above it.
    if (currentPath.empty()) return;
    ChangeLevel(parentPath, true);
}

void CFileExplorer::OnDriveChosen() {
    HWND combo = pw::GetDlgItem(dialog, kExpDriveCombo);
    const int sel = static_cast<int>(pw::SendMessage(combo, pw::CB_GETCURSEL, 0, 0));
    if (sel < 0) return;
    const LPARAM data = ComboData(combo, sel);
    // The two literals are a double backslash for the network and a single one for the root, which
    // also serves any other data value.
    ChangeLevel(data == kNetworkData ? std::string("\\\\") : data == kHomeData ? po::HomeFolderWin() : std::string("\\"), false);
}

void CFileExplorer::OnFilterChanged() {
    const int sel = static_cast<int>(pw::SendDlgItemMessage(dialog, kExpFilterCombo, pw::CB_GETCURSEL, 0, 0));
    filterNumber = sel < 0 ? 0 : sel;
    LoadFilterPatterns();
    StartScan();
}

void CFileExplorer::OnFavouriteChosen() {
    // The row number is used as index into favouritePaths, so the box must show the favourites in
    // the vectors' order.
    const int sel = static_cast<int>(pw::SendDlgItemMessage(dialog, kExpFavList, pw::LB_GETCURSEL, 0, 0));
    if (sel < 0 || sel >= static_cast<int>(favouritePaths.size())) return;
    ChangeLevel(favouritePaths[static_cast<size_t>(sel)], true);
}

void CFileExplorer::OnDirectoryChosen() {
    HWND combo = pw::GetDlgItem(dialog, kExpDirCombo);
    const int sel = static_cast<int>(pw::SendMessage(combo, pw::CB_GETCURSEL, 0, 0));
    if (sel < 0) return;
    const LPARAM data = ComboData(combo, sel);
    if (data == kCurrentProjectData) {
        ProjektInfo* pi = BrowserTargetProject();
        if (!pi) pi = GetPlayProject();
        // Checked before pi_Folder is read, because the play project may be missing or no longer
        // open.
        if (!pi || !(IsVirtualProjekt(pi) || IsProjektValid(pi))) return;
        std::string folder = pi->pi_Folder;
        // Folder paths here end in a separator; the delete code, for one, appends file names to
        // them directly.
        if (folder.empty() || folder.back() != '\\') folder += '\\';
        ChangeLevel(folder, false);
    } else if (data == kLastFolderData) {
        if (previousPath.empty()) return;
        // Does not go through ChangeLevel, which would overwrite previousPath with the current
        // path before reading its target and so stay where it is. As previousPath keeps its value,
        // choosing this item again lists the same folder.
        currentPath = previousPath;
        UpdatePathControls();
        StartScan();
    } else if (data >= 0 && static_cast<size_t>(data) < RecentFolders().size()) {
        // The item shows the folder as this machine writes it; the list keeps its own form.
        ChangeLevel(RecentFolders()[static_cast<size_t>(data)], false);
    }
}

void CFileExplorer::UpdatePathControls() {
    if (!dialog) return;
    // The recent folder of the path, or none (the drive list and the network have none).
    if (!currentPath.empty() && currentPath.compare(0, 2, "\\\\") != 0) NoteFolderChange(dialog, kExpDirCombo, currentPath);
    else pw::SendDlgItemMessage(dialog, kExpDirCombo, pw::CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    // Stays -1 when the folder is no favourite, which clears the selection. The comparison covers
    // the whole path, ignoring case but not a trailing separator.
    int fav = -1;
    for (size_t i = 0; i < favouritePaths.size() && fav < 0; ++i)
        if (SameText(favouritePaths[i], currentPath)) fav = static_cast<int>(i);
    pw::SendDlgItemMessage(dialog, kExpFavList, pw::LB_SETCURSEL, static_cast<WPARAM>(fav), 0);
    // Where the path lies: the network for "\\" paths, the home folder for a path in
    // it, else the root.
    HWND drives = pw::GetDlgItem(dialog, kExpDriveCombo);
    // Tested from the narrowest case to the widest, because network and home paths begin with a
    // backslash just as root paths do. The drive list leaves -1, which matches no item, so the
    // combo shows no selection.
    LPARAM want = -1;
    const std::string home = po::HomeFolderWin();
    if (currentPath.size() >= 2 && currentPath[0] == '\\' && currentPath[1] == '\\') want = kNetworkData;
    else if (!currentPath.empty() && home != "\\" && strncasecmp(currentPath.c_str(), home.c_str(), home.size()) == 0)
        want = kHomeData;
    else if (!currentPath.empty()) want = kRootData;
    const int count = static_cast<int>(pw::SendMessage(drives, pw::CB_GETCOUNT, 0, 0));
    int driveSel = -1;
    for (int i = 0; i < count && driveSel < 0; ++i)
        if (ComboData(drives, i) == want) driveSel = i;
    pw::SendMessage(drives, pw::CB_SETCURSEL, static_cast<WPARAM>(driveSel), 0);
}

void CFileExplorer::FillDriveCombo() {
    HWND combo = pw::GetDlgItem(dialog, kExpDriveCombo);
    pw::SendMessage(combo, pw::CB_RESETCONTENT, 0, 0);
    // This machine's folders begin at the root and at the user's home folder.
    AddComboItem(combo, "[/]", kRootData);
    // When the home folder is the root itself, a second item would lead to the same place, so it
    // is left out.
    const std::string home = po::HomeFolderWin();
    if (home != "\\") AddComboItem(combo, "[~]  " + po::ShownPath(home), kHomeData);
    AddComboItem(combo, "[//]  Network", kNetworkData);
    FitComboDropWidth(combo);
}

void CFileExplorer::LoadFilterPatterns() {
    const int n = filterNumber >= 0 && filterNumber < 10 ? filterNumber : 0;
    // A pattern text in the dialog template comes before the built-in one, which also serves when
    // there is no dialog.
    std::string text = dialog ? pw::GetDlgItemString(dialog, kExpPatterns + n) : std::string();
    if (text.empty()) text = FilterPatternText(n);
    SplitListString(text.c_str(), &patterns);
    // A trailing separator gives no pattern.
    patterns.erase(std::remove(patterns.begin(), patterns.end(), std::string()), patterns.end());
}

// ---- The scan ----

void CFileExplorer::StopScan(bool wait) {
    // Afterwards the page has no scan and scanThread is not joinable, which StartScan needs:
    // assigning to a joinable std::thread ends the program.
    if (!scan) return;
    if (wait)
        for (int i = 0; i < 10 && scan->running; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // With waiting, the loop above gives the thread ten pauses of 100 ms, about one second, to
    // finish by itself before it is abandoned.
    if (scan->running) {
        // Told to stop; it frees what it made and posts nothing. Nobody waits for it.
        scan->stop = true;
        if (scanThread.joinable()) scanThread.detach();
        ++abandonedScans;
    } else if (scanThread.joinable()) {
        // The thread is at its end here, so joining hardly waits. If its result was not taken, the
        // reset below frees it with the job.
        scanThread.join();
    }
    // Drops just the page's reference; a detached thread still holds its own and frees the job
    // when it returns.
    scan.reset();
}

// Every scan starts here and replaces the one before it. The job is filled completely before the
// thread starts, so the request needs no lock.
void CFileExplorer::StartScan() {
    StopScan(true);
    auto job = std::make_shared<ScanJob>();
    job->request.path = currentPath;
    job->request.patterns = patterns;
    job->request.previousParent = parentPath;
    // The scan fills a copy of what the page knows of the network: a scan left behind
    // never writes where a newer one reads. The page keeps the copy of a scan that ends.
    job->cache = std::make_shared<CNetworkCache>(*network);
    // `network` must already point to a cache here, since the line above dereferences it.
    job->reader = reader;
    job->page = dialog;
    scan = job;
    // The wait cursor shows until the list arrives.
    if (!waitCursorShown) {
        // Saved just for the first of several overlapping scans. Saving it again would store the
        // wait cursor itself as the one to restore.
        cursorBeforeScan = pw::SetCursor(pw::LoadCursor(pw::IDC_WAIT));
        waitCursorShown = true;
    }
    // The thread receives its own shared_ptr to the job, besides the one kept in `scan`.
    scanThread = std::thread(FileBrowserScanThread, job);
    if (manager) manager->UpdateCaption();
}

// Blocks until the thread ends and tells whether it completed. It does not fill the list;
// OnScanFinished still has to take the result, and its own join is skipped because the thread is
// no longer joinable.
bool CFileExplorer::WaitForScan() {
    if (!scan) return false;
    if (scanThread.joinable()) scanThread.join();
    return scan->done;
}

void CFileExplorer::OnScanFinished() {
    // A message of a scan that was stopped, or already taken, finds nothing to take.
    if (!scan || !scan->done || scan->taken) return;
    scan->taken = true;
    EndWaitCursor();
    // The message is posted shortly before the thread ends, so this waits briefly at most.
    if (scanThread.joinable()) scanThread.join();
    std::vector<CExplorerItem*> entries;
    // Moves the ownership of the entries out of the job; otherwise its destructor would delete
    // rows the list is showing.
    entries.swap(scan->result.entries);
    parentPath = scan->result.parent;
    if (scan->cache) {
        network = scan->cache;
        // The cache outlives the job from here on, so it must not keep pointing at a stop flag
        // that belongs to a scan.
        network->stop = nullptr;
    }
    // With no entries the rows already shown stay; the parent and the network cache have been
    // taken over all the same.
    if (entries.empty()) return;
    // A folder of many thousand files goes into the list in one pass: the list lays
    // itself out once at the end.
    view.SetRedraw(0);
    list.DeleteAllItems();
    // Both pointers refer to rows of the old list and must not survive its clearing.
    lastAutoplayed = nullptr;
    menuItem = nullptr;
    CExplorerItem* focus = nullptr;
    for (CExplorerItem* e : entries) {
        list.AddRootItem(e);
        // The first match wins. A remembered path that is not found is kept, so it can still match
        // in a later level.
        if (!focus && !rememberedPath.empty() && SameText(e->path, rememberedPath)) focus = e;
    }
    // Sorted once after all entries are in, through OnListCompare. A key of 0 or less leaves them
    // in the order of the scan.
    if (list.GetSortKey() > 0) list.SortChildren(nullptr);
    view.SetRedraw(1);
    if (focus) {
        list.SelectItem(focus, 1, 0);
        rememberedPath.clear();
    }
    CBKTLCViewItem* show = focus ? focus : list.GetChildItem(nullptr);
    if (show) {
        // Without a remembered entry the first one only takes the focus: nothing is
        // selected until the user chooses.
        view.SetFocusItem(show);
        list.EnsureItemVisible(show);
    }
    if (view.Control()) pw::InvalidateRect(view.Control()->Handle(), nullptr, false);
}

// The casts rely on OnScanFinished filling the list with CExplorerItem rows.
int CFileExplorer::OnListCompare(CBKTLCViewItem* a, CBKTLCViewItem* b, int key, int descending) {
    return CompareExplorerItems(static_cast<CExplorerItem*>(a), static_cast<CExplorerItem*>(b), key, descending);
}

// ---- Files ----

std::vector<CExplorerItem*> CFileExplorer::SelectedEntries() {
    std::vector<CExplorerItem*> out;
    for (CBKTLCViewItem* row : Rows())
        if (view.IsSelected(row)) out.push_back(static_cast<CExplorerItem*>(row));
    return out;
}

// Plays one file as a hidden project. Whatever was playing stops first, even when the entry is
// null or no file; the Play button without a selection therefore works as a stop button.
void CFileExplorer::PlayItem(CExplorerItem* item, bool button) {
    // Read before StopPlay, because the button needs to know whether it interrupted something.
    const bool wasPlaying = PlaybackActive != 0;
    StopPlay(0);
    if (!item || item->type != EXP_FILE) return;
    // The preview may have been closed elsewhere in the meantime, so the pointer is checked before
    // use.
    if (previewProject && (IsVirtualProjekt(previewProject) || IsProjektValid(previewProject))) {
        // The name is copied before the project is closed, for the comparison below.
        const std::string playing = GetProjektFileName(previewProject);
        // A preview that has gained a view is in use as an ordinary project and stays open.
        if (!previewProject->pi_View) CloseProjekt(previewProject, 0);
        previewProject = nullptr;
        // Pressing the button on the file that is playing only stops it. Autoplay passes false and
        // starts it again.
        if (button && wasPlaying && SameText(playing, item->path)) return;
    }
    previewProject = nullptr;
    // Opened without a window and without questions: a file that cannot be read
    // leaves no preview and shows nothing.
    AppEngineState& state = GetAppEngineState();
    // The earlier value is put back afterwards, so a caller that was already silent stays silent.
    const bool silent = state.silentMode;
    state.silentMode = true;
    state.previewOpen = true;
    ProjektInfo* pi = OpenFileByType(item->path, 0, 1, nullptr, nullptr, 0xc0000);
    state.silentMode = silent;
    state.previewOpen = false;
    if (!pi) return;
    previewProject = pi;
    // From the start to the end, once (mode 0x8 with the cursor at 0; mode 0 would loop).
    pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = 0;
    if (PreLoadPlay(pi, 1.0, 0x8)) StartPlay(pi, 0);
}

void CFileExplorer::OnSelectionChanged() {
    if (!autoplay) return;
    auto* item = static_cast<CExplorerItem*>(list.GetFocusItem());
    // Does not restart an entry that is still playing when the selection changes around it; once
    // playback has ended, the same entry plays again.
    if (item != lastAutoplayed || !PlaybackActive) PlayItem(item, false);
    lastAutoplayed = item;
}

// With a target and `insert`, audio files go into that project; otherwise each opens by itself.
// VIP projects are opened in the first pass, ahead of all collected files whatever the selection
// order.
void CFileExplorer::LoadSelectedFiles(ProjektInfo* target, bool insert) {
    // The files selected are the user's own choice; those a selected playlist names are not.
    std::vector<std::string> selected;
    for (CExplorerItem* e : SelectedEntries())
        if (e->type == EXP_FILE) selected.push_back(e->path);
    // Lives until the end of the function so that it covers every open below. It gets the selected
    // paths alone, before any playlist is expanded.
    const plat::vst::UserOpensFiles user(selected);
    std::vector<std::string> collected;
    for (CExplorerItem* e : SelectedEntries()) {
        if (e->type != EXP_FILE) continue;
        const std::string path = e->path;
        if (UpperExtension(path) == ".VIP") OpenFileByType(path, insert ? 1 : 0, 1, target, nullptr, OPEN_ATTACH);
        else collected.push_back(path);
        AddRecentFolder(path);
    }
    if (!collected.empty()) {
        if (GetManagerHooks().importFileList) {
            GetManagerHooks().importFileList(collected, target, insert ? 1 : 0);
        } else {
            // The project window's open and drop path: into the target, or each file
            // as a project of its own; playlists expanded.
            std::vector<std::string> all;
            for (const std::string& f : collected) {
                // One level of expansion: the entries a playlist names are added as they are, even
                // if one is itself a playlist.
                if (UpperExtension(f) == ".M3U")
                    for (const std::string& p : ReadPlaylist(f)) all.push_back(p);
                else
                    all.push_back(f);
            }
            for (const std::string& f : all) {
                if (target && insert) LoadAudioFile(target, 0, f.c_str(), 1, 1, 1);
                else OpenFileByType(f, 1, 1, nullptr, nullptr, 0);
            }
        }
    }
    // The loop above added to the recent folders, so the combo is filled again.
    if (dialog) FillRecentFolderCombo(dialog, kExpDirCombo, true);
}

// Asks about folders first, then about files, and deletes nothing until all needed questions are
// answered with yes. With 2 folders and 3 files, refusing the second question keeps the folders
// too.
void CFileExplorer::DeleteSelected() {
    int files = 0, folders = 0;
    const std::vector<CExplorerItem*> selected = SelectedEntries();
    for (CExplorerItem* e : selected) {
        // Adds 1 or 0. Drives, the parent entry and network entries are counted in neither, so
        // they are left alone.
        files += e->type == EXP_FILE;
        folders += e->type == EXP_FOLDER;
    }
    char text[512];
    if (folders) {
        std::snprintf(text, sizeof text, LoadResString(kStrDeleteFolders), folders);
        if (TwoChoiceRequester(text, kStrDelete, kStrCancel, nullptr, 0) != 1) return;
    }
    if (!files && !folders) return;
    if (files) {
        std::snprintf(text, sizeof text, LoadResString(kStrDeleteFiles), files);
        if (TwoChoiceRequester(text, kStrDelete, kStrCancel, nullptr, 0) != 1) return;
    }
    for (CExplorerItem* e : selected) {
        if (e->type == EXP_FILE) {
            const std::string ext = UpperExtension(e->path);
            if (ext == ".WAV" || ext == ".MP3") DeleteWaveFiles(e->path.c_str());
            else po::DeleteFileWin(e->path);
        } else if (e->type == EXP_FOLDER) {
            // Its plain files go; the folder itself only when nothing is left in it.
            po::ReadFolder(e->path, [&](const po::FolderEntry& f) {
                // The name is appended without a separator, so the folder entry's path must end in
                // one. Subfolders are skipped and keep their contents.
                if (!f.folder) po::DeleteFileWin(e->path + f.name);
                return true;
            });
            // rmdir needs a path in the local form and refuses a folder that is not empty, which
            // is what keeps folders with subfolders.
            const std::string local = po::ToLocalPath(e->path);
            ::rmdir(local.c_str());
        }
    }
    // Lists the folder anew instead of removing rows, so entries that could not be deleted show up
    // again.
    StartScan();
}

// Entries other than files are actively deselected, so a folder selected earlier does not slip
// into a following delete.
void CFileExplorer::SelectAllFiles() {
    for (CBKTLCViewItem* row : Rows()) list.SelectItem(row, static_cast<CExplorerItem*>(row)->type == EXP_FILE ? 1 : 0, 1);
}

// One file in the selection is enough; 0 means there is nothing to drag, and OnListDrop relies on
// that too.
int CFileExplorer::GetDragCursor() {
    for (CExplorerItem* e : SelectedEntries())
        if (e->type == EXP_FILE) return kDragCursor;
    return 0;
}

void CFileExplorer::OnListDrop(CDropContainer* drop) {
    if (!drop || !GetDragCursor()) return;
    DropSelection(pw::POINT{drop->dropX, drop->dropY});
}

// Decides by what lies under the point: a project's view or frame takes the files in; the list
// itself does nothing; the rest of the manager opens them without inserting; anywhere else they
// load without a target.
void CFileExplorer::DropSelection(pw::POINT screen) {
    HWND under = pw::WindowFromPoint(screen);
    for (ProjektInfo* pi = GI ? HeadOf<ProjektInfo>(&GI->gi_VirtualProjects) : nullptr; pi; pi = NextOf(pi)) {
        // pi_View holds the view object, pi_Window the frame's window.
        HWND viewWindow = ProjectViewWindow(pi), frame = static_cast<HWND>(pi->pi_Window);
        if (!under || (under != viewWindow && under != frame)) continue;
        if (viewWindow) {
            // On a track: the play cursor goes under the point and the track becomes current.
            pw::POINT at = screen;
            // Converted in a copy, because the tests against the manager and the list need screen
            // coordinates.
            pw::ScreenToClient(viewWindow, &at);
            const int32_t track = TrackFromPoint(pi, at.x, at.y);
            SampleInfo* record = nullptr;
            if (track >= 0)
                if (TrackDisplay* d = TrackDisplayFromPoint(pi, at.x, at.y, &record)) {
                    SetCursorPosition(pi, PixelToSample(d, at.x), 3, -1);
                    SetCurrentTrack(pi, track, 0, 0);
                }
        }
        LoadSelectedFiles(pi, true);
        return;
    }
    // Left all zero when a window is missing. The test below excludes the right and bottom edges,
    // so such an empty rectangle contains no point.
    RECT managerRect{}, listRect{};
    if (manager && manager->hwnd) pw::GetWindowRect(manager->hwnd, &managerRect);
    if (view.Control()) pw::GetWindowRect(view.Control()->Handle(), &listRect);
    auto inside = [&](const RECT& r) {
        return screen.x >= r.left && screen.x < r.right && screen.y >= r.top && screen.y < r.bottom;
    };
    if (manager && manager->hwnd && inside(managerRect)) {
        // Tested inside the manager's case, since the list lies within it: a drop back onto the
        // list counts as a cancelled drag.
        if (inside(listRect)) return;
        LoadSelectedFiles(Project(), false);
        return;
    }
    LoadSelectedFiles(nullptr, true);
}

// ---- Favourites and menus ----

void CFileExplorer::AddFavourite() {
    std::string path = currentPath;
    if (!path.empty() && path.back() == '\\') path.pop_back();
    // Suggests the last part of the path, without what follows its last dot: "C:\Music\Live\"
    // gives "Live" and "C:\Music\Vol.2\" gives "Vol". A bare drive such as "C:\" gives an empty
    // name.
    std::string name = path.substr(path.find_last_of("\\:") == std::string::npos ? 0 : path.find_last_of("\\:") + 1);
    if (const size_t dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
    CCursorName dlg(name, -1, dialog);
    if (dlg.DoModal() != pw::IDOK) return;
    favouriteNames.push_back(dlg.m_Name);
    // The path is stored unshortened, with its trailing separator, so that UpdatePathControls
    // finds it again. Cancelling the dialog leaves both vectors untouched.
    favouritePaths.push_back(currentPath);
    FillFavouriteList();
}

void CFileExplorer::RemoveFavourite() {
    const int sel = static_cast<int>(pw::SendDlgItemMessage(dialog, kExpFavList, pw::LB_GETCURSEL, 0, 0));
    if (sel < 0 || sel >= static_cast<int>(favouriteNames.size())) return;
    // The row and both vector elements go together, which keeps the row numbers valid as indexes.
    pw::SendDlgItemMessage(dialog, kExpFavList, pw::LB_DELETESTRING, static_cast<WPARAM>(sel), 0);
    favouriteNames.erase(favouriteNames.begin() + sel);
    favouritePaths.erase(favouritePaths.begin() + sel);
}

void CFileExplorer::FillFavouriteList() {
    HWND box = pw::GetDlgItem(dialog, kExpFavList);
    pw::SendMessage(box, pw::LB_RESETCONTENT, 0, 0);
    for (const std::string& n : favouriteNames) pw::SendMessage(box, pw::LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n.c_str()));
}

void CFileExplorer::ShowItemMenu(CBKTLCViewItem* item, pw::POINT screen) {
    // Set before the menu opens, because OnCommand reads the entry from here for the two commands
    // that open it in the system's shell.
    menuItem = item;
    pw::HMENU menu = plat::res::LoadNamedMenuResource("POPUP_MANAGER_EXPLORER_ITEM");
    if (!menu) return;
    const int id = pw::TrackPopupMenu(pw::GetSubMenu(menu, 0), pw::TPM_RETURNCMD, screen.x, screen.y, dialog);
    pw::DestroyMenu(menu);
    // The menu returns the chosen id instead of sending it, and 0 when it is dismissed.
    if (id) OnCommand(id, 0);
}

void CFileExplorer::ShowOptionsMenu() {
    pw::HMENU menu = plat::res::LoadNamedMenuResource("POPUP_MANAGER_EXPLORER_OPTIONS");
    if (!menu) return;
    pw::HMENU sub = pw::GetSubMenu(menu, 0);
    // The mark is set each time, since the menu is loaded anew from the resource.
    pw::CheckMenuItem(sub, kExpShowFavourites, showFavourites ? pw::MF_CHECKED : pw::MF_UNCHECKED);
    RECT r{};
    pw::GetWindowRect(pw::GetDlgItem(dialog, kExpOptions), &r);
    const int id = pw::TrackPopupMenu(sub, pw::TPM_RETURNCMD, r.left, r.bottom, dialog);
    pw::DestroyMenu(menu);
    if (id) OnCommand(id, 0);
}

// Returns true for ids that belong to this page, including notifications of its controls that need
// no action, and false for the rest.
bool CFileExplorer::OnCommand(int id, int code) {
    // Null until an item menu has been opened and again after each new list, so the commands that
    // use it test it first.
    auto* entry = static_cast<CExplorerItem*>(menuItem);
    switch (id) {
        case kExpParentButton: GoToParent(); return true;
        case kExpRefreshButton: StartScan(); return true;
        case kExpPlayButton: {
            std::vector<CExplorerItem*> s = SelectedEntries();
            // With several entries selected, the first one in list order plays.
            PlayItem(s.empty() ? nullptr : s.front(), true);
            return true;
        }
        case kExpAutoplay: autoplay = pw::IsDlgButtonChecked(dialog, kExpAutoplay) != 0; return true;
        case kExpFilterCombo:
            if (code == pw::CBN_SELCHANGE) OnFilterChanged();
            return true;
        case kExpDirCombo:
            if (code == pw::CBN_SELCHANGE) OnDirectoryChosen();
            return true;
        case kExpDriveCombo:
            if (code == pw::CBN_SELCHANGE) OnDriveChosen();
            return true;
        case kExpFavList:
            if (code == pw::LBN_DBLCLK) OnFavouriteChosen();
            return true;
        case kExpFavAdd: AddFavourite(); return true;
        case kExpFavRemove: RemoveFavourite(); return true;
        case kExpOptions: ShowOptionsMenu(); return true;
        case kExpLoadFile: LoadSelectedFiles(BrowserTargetProject(), true); return true;
        case kPageDeleteCommand: DeleteSelected(); return true;
        case kExpSelectAll: SelectAllFiles(); return true;
        case kExpOpenLinked:
            if (entry) pw::ShellOpen(po::ToLocalPath(entry->path));
            return true;
        case kExpExplore:
            if (entry) pw::ShellOpen(po::ToLocalPath(FolderOf(entry->path)));
            return true;
        case kExpShowFavourites:
            showFavourites = !showFavourites;
            LayoutControls(true);
            return true;
        case kExpLoadOptions:
            if (GetManagerHooks().loadOptions) GetManagerHooks().loadOptions();
            return true;
        default: return false;
    }
}

// Page 0 of the manager (template 740): the file browser. It lists drives, the
// network and folders (the listing runs on a scan thread), previews audio files by
// playing them, loads files into a project, deletes files and folders, keeps the
// favourite folders and remembers its state in the manager's section.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/manager/ExplorerScan.h"
#include "app/manager/Manager.h"
#include "platform/win/windows/Messages.h"

// Control ids of template 740 beside the shared ones (search 506/268, list 1086,
// headings 3877).
constexpr int kExpParentButton = 270, kExpPlayButton = 271, kExpRefreshButton = 272, kExpFilterCombo = 1101,
              kExpDriveCombo = 1102, kExpFavList = 1103, kExpFavLabel = 1104, kExpFavAdd = 1105, kExpFavRemove = 1106,
              kExpDirLabel = 1107, kExpDirCombo = 1108, kExpOptions = 1109, kExpAutoplay = 1110, kExpPatterns = 3880;
// Menu commands of the page.
constexpr int kExpLoadFile = 34421, kExpSelectAll = 34422, kExpOpenLinked = 34479, kExpExplore = 34478,
              kExpShowFavourites = 34419, kExpLoadOptions = 35731;

// One scan: what it reads (copies), what it found, and its stop and end marks.
// Shared by the page and the scan thread, so that an abandoned scan owns its data.
struct ScanJob {
    ScanRequest request;
    ScanResult result;
    std::shared_ptr<CNetworkCache> cache;
    FolderReader reader;
    std::atomic<bool> stop{false};
    std::atomic<bool> running{true};
    std::atomic<bool> done{false};  // the result is complete and its message posted
    bool taken = false;             // the page took the result
    plat::win::HWND page = nullptr;
    ~ScanJob();
};

class CFileExplorer : public CProjectPage {
public:
    explicit CFileExplorer(CManager* m);
    ~CFileExplorer() override;

    void Bind() override {}
    void Refresh() override {}
    bool OnCommand(int id, int code) override;
    void SaveSettings() override;
    int SearchColumn() const override { return 1; }
    const char* Prefix() const override { return "Explorer"; }
    const char* DefaultColData() const override { return "0,1,2,3,4"; }
    const char* DefaultColWidths() const override { return "0,150,70,70,70"; }
    void OnInit() override;
    void Rebuild(bool) override {}
    void Layout() override { LayoutControls(false); }
    // Up, Down, Page Up and Page Down move through the list from the search field too.
    bool SearchFieldPassesKey(plat::win::UINT vk) const override {
        return vk == plat::win::VK_UP || vk == plat::win::VK_DOWN || vk == plat::win::VK_PRIOR || vk == plat::win::VK_NEXT;
    }

    void OnListClicked() override { OnSelectionChanged(); }
    void OnListItemActivate(CBKTLCViewItem* item) override { OpenItem(static_cast<CExplorerItem*>(item)); }
    int OnListCompare(CBKTLCViewItem* a, CBKTLCViewItem* b, int key, int descending) override;
    void ShowItemMenu(CBKTLCViewItem* item, plat::win::POINT screen) override;
    // A drag of the selection: the drag cursor while a file is in it, the files
    // loaded where they are dropped.
    int OnListQueryDrop(CDropContainer*) override { return GetDragCursor(); }
    void OnListDrop(CDropContainer* drop) override;

    // Levels.
    // The search button and Return in the search field: every entry whose name holds
    // the text is selected, the focus steps from match to match.
    void Search() override { SearchList(); }
    void SearchList() { CProjectPage::Search(); }
    void OpenItem(CExplorerItem* item);
    void GoToParent();
    void OnDriveChosen();
    void OnFilterChanged();
    void OnFavouriteChosen();
    void OnDirectoryChosen();
    void UpdatePathControls();
    void FillDriveCombo();
    void LoadFilterPatterns();
    void LayoutControls(bool showHide);
    // The scan.
    void StartScan();
    void OnScanFinished();
    // Waits for the running scan to end (tests); true when it has a result to take.
    bool WaitForScan();
    // Files.
    void PlayItem(CExplorerItem* item, bool button);
    void OnSelectionChanged();
    void LoadSelectedFiles(ProjektInfo* target, bool insert);
    void DeleteSelected();
    void SelectAllFiles();
    int GetDragCursor();
    void DropSelection(plat::win::POINT screen);
    // Favourites.
    void AddFavourite();
    void RemoveFavourite();
    void FillFavouriteList();
    void ShowOptionsMenu();
    std::vector<CExplorerItem*> SelectedEntries();

    std::string currentPath, rememberedPath, previousPath, parentPath;
    int filterNumber = 0;
    std::vector<std::string> patterns;
    std::vector<std::string> favouriteNames, favouritePaths;
    bool showFavourites = true;
    bool autoplay = false;
    CExplorerItem* lastAutoplayed = nullptr;
    ProjektInfo* previewProject = nullptr;
    std::shared_ptr<CNetworkCache> network = std::make_shared<CNetworkCache>();
    std::shared_ptr<ScanJob> scan;
    std::thread scanThread;
    FolderReader reader;  // the folder reader scans use
    int abandonedScans = 0;

private:
    void StopScan(bool wait);
    void EndWaitCursor();
    bool waitCursorShown = false;
    plat::win::HCURSOR cursorBeforeScan = nullptr;
    void ChangeLevel(const std::string& to, bool remember);
    int PanelWidth() const;
    struct Anchor {
        int id;
        int right, top, bottom, width;
    };
    std::vector<Anchor> anchors;
};

// The project the browser loads into: the mixer's (a project window that becomes
// active binds the mixer), or none.
ProjektInfo* BrowserTargetProject();

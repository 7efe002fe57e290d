// The file browser's entries and the listing of one level (the drives, a level of
// the network, or a folder's contents) as the scan thread builds it, and the order
// in which the page sorts the entries.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/manager/NetworkCache.h"
#include "platform/os/files/Folder.h"
#include "ui/lists/BKTLCView.h"

// Entry kinds of the browser (exactly one per entry).
constexpr uint32_t EXP_FOLDER = 1, EXP_DRIVE = 2, EXP_PARENT = 4, EXP_FILE = 8, EXP_NETWORK = 16, EXP_DOMAIN = 32,
                   EXP_SERVER = 64, EXP_SHARE = 128;

class CExplorerItem : public CBKTLCViewItem {
public:
    int DrawIcon(plat::win::HDC dc, int x, int y, int right, int bottom, int, plat::win::RECT* out) override;
    int CanFocus() override { return 1; }
    void GetIconSize(plat::win::SIZE* out) override { *out = plat::win::SIZE{16, 16}; }
    // Column 2 the extension of a file, 3 its size in KB, 4 the date; else empty.
    std::string GetColumnText(int key) override;
    unsigned GetColumnFormat(int key) override;
    int IsExpandable() override { return 0; }
    int HasCheckBox() override { return 0; }

    uint32_t type = 0;
    std::string path;
    int32_t icon = -1;
    uint32_t time = 0;  // last write, seconds since 1970; 0 none
    int64_t size = -1;
};

// Icons of the browser's own small set (bitmap 752, 16 x 16 each).
enum ExplorerIcon { ICON_DRIVE = 0, ICON_FOLDER, ICON_FILE, ICON_AUDIO, ICON_NETWORK, ICON_SERVER, ICON_PARENT };

// The folders of one level as the scan reads them: the folder reader in use
// (replaced by tests with a slow or failing one).
using FolderReader = std::function<bool(const std::string&, const std::function<bool(const plat::os::FolderEntry&)>&)>;

// What a scan reads: copies taken when it starts.
struct ScanRequest {
    std::string path;
    std::vector<std::string> patterns;
    std::string previousParent;  // kept when the level cannot be read
};

struct ScanResult {
    std::vector<CExplorerItem*> entries;
    std::string parent;
};

// Lists one level into `out`; stops early (and frees what it made) when `stop` is set.
void ScanLevel(const ScanRequest& request, CNetworkCache* cache, const FolderReader& reader,
               const std::atomic<bool>& stop, ScanResult* out);

// Whether a file name passes the patterns ("*.*" any file; "*.ext" by extension
// without regard to case; "*" files without extension; no pattern no file).
bool MatchesPatterns(const std::string& name, const std::vector<std::string>& patterns);
// The folder above a path ("C:\Music\Live\" -> "C:\Music\"); a drive root has the
// empty path (the drive list).
std::string ParentOfPath(const std::string& path);
// -1, 0 or +1: folders before files; files by the column; folders always ascending.
int CompareExplorerItems(const CExplorerItem* a, const CExplorerItem* b, int column, int descending);
// The ten filters' pattern texts.
const char* FilterPatternText(int number);

// The folder browser of the program and the date-time text.
#include "app/dialogs/FolderBrowser.h"

#include <cstdio>
#include <ctime>

#include "app/shell/DiskHelpers.h"
#include "app/shell/MainFrame.h"
#include "engine/base/Messages.h"
#include "engine/projects/Registry.h"
#include "platform/os/files/Path.h"
#include "platform/res/Strings.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "ui/time/TimeText.h"

namespace pw = plat::win;

namespace {
constexpr int kMaxFolderChars = 259;

// The mount point that holds a local path (the longest that matches).
std::string MountPointOf(const std::string& local) {
    // "/" is the fallback because it is a prefix of every absolute local path. A candidate must be
    // longer than the best so far, so the longest match wins whatever order the list comes in.
    std::string best = "/";
    for (const MountedFileSystem& m : MountedFileSystems()) {
        const std::string& mp = m.mountPoint;
        if (mp.size() <= best.size()) continue;
        // The prefix must end where the path ends or at a slash. Without that test "/mnt/data"
        // would claim "/mnt/database/x".
        if (local.compare(0, mp.size(), mp) == 0 && (local.size() == mp.size() || local[mp.size()] == '/')) best = mp;
    }
    return best;
}
}  // namespace

std::string FolderFreeSpaceText(const std::string& path, const char* extra) {
    char size[TIME_TEXT_SIZE];
    const uint64_t free = GetDiskFreeBytes(path);
    // A result with all bits set is shown as 0 bytes; cast directly it would become -1.
    FormatByteSize(free == ~uint64_t{0} ? 0 : static_cast<int64_t>(free), size, sizeof size);
    const char* word = LoadResString(1045);
    const char* more = extra ? extra : "";
    char line[1024];
    // A network path (two backslashes); local paths in Windows form start with one.
    if (path.size() > 1 && path[0] == '\\' && path[1] == '\\')
        std::snprintf(line, sizeof line, " %s %s    %s", size, word, more);
    else
        std::snprintf(line, sizeof line, " %s %s %s    %s", MountPointOf(plat::os::ToLocalPath(path)).c_str(), size, word,
                      more);
    return line;
}

int BrowseForFolder(int titleId, std::string* path, const char* extra, pw::HWND owner) {
    const char* t = titleId ? plat::res::FindString(titleId) : nullptr;
    return BrowseForFolder(std::string(t ? t : ""), path, extra, owner);
}

int BrowseForFolder(const std::string& title, std::string* path, const char* extra, pw::HWND owner) {
    if (!path) return 0;
    // One trailing backslash is taken off the caller's own string, so this change stays even when
    // the user cancels.
    if (!path->empty() && path->back() == '\\') path->pop_back();
    std::string working = *path;
    if (!owner && GetMainFrame()) owner = GetMainFrame()->Handle();
    pw::FolderBrowserExtras extras;
    extras.statusText = [extra](const std::string& folder) { return FolderFreeSpaceText(folder, extra); };
    extras.createAndReopen = true;
    extras.maxChars = kMaxFolderChars;
    // Each pass shows the browser once. A choice or a plain cancel returns; only a request to
    // reopen goes round again.
    for (;;) {
        // The browser works on a fresh copy, so nothing reaches *path before a folder is
        // confirmed.
        std::string chosen = working;
        const bool ok = pw::BrowseForFolder(owner, title, &chosen, &extras);
        if (ok) {
            if (chosen.empty() || chosen.back() != '\\') chosen += '\\';
            *path = chosen;
            return 1;
        }
        if (!extras.reopen) return 0;
        // The typed folder and any missing parents; the browser opens on it at the same place.
        working = extras.reopenPath;
        CreateFolderPath(working + "\\");
        // Set only from the second pass on, since there is no earlier place to return to on the
        // first.
        extras.usePlace = true;
    }
}

void FormatDateTimeText(int64_t t, char* buf, size_t size) {
    if (!buf || size == 0) return;
    const time_t tt = static_cast<time_t>(t);
    struct tm lt{};
    localtime_r(&tt, &lt);
    char date[64] = {}, time[64] = {};
    // %x and %X follow the date and time forms of the current C locale.
    std::strftime(date, sizeof date, "%x", &lt);
    std::strftime(time, sizeof time, "%X", &lt);
    // snprintf cuts the text to size and ends it with a null, so a short buffer gets a shortened
    // text.
    std::snprintf(buf, size, "%s  %s", date, time);
}

/*
 * Fills a ScanResult with the entries of one level of a browsing tree that runs from the top
 * folders and the network down through domains, servers and shares to plain folders. ScanLevel
 * picks the level from the form of the path alone, so the paths stored in entries here are written
 * to be passed back in as the next request. Entries are raw heap objects that belong to the
 * result's holder, and a raised stop flag empties the list again. The rest gives entries their
 * column texts, icon and sort order.
 */
#include "app/manager/ExplorerScan.h"

#include <locale.h>
#include <strings.h>

#include <cstdio>
#include <cwchar>
#include <cwctype>

#include "app/manager/ReportFiles.h"
#include "platform/gfx/DC.h"
#include "platform/gfx/Objects.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Text.h"
#include "platform/os/files/Volume.h"

namespace pg = plat::gfx;
namespace po = plat::os;
using plat::win::RECT;

namespace {

// The index is the filter number given to FilterPatternText, which falls back to entry 0 for a
// number outside 0 to 9.
constexpr const char* kPatterns[10] = {
    "*.wav;*.bwf;*.mp3;*.mpg;*.mpeg;*.mus;*.wma;*.asf;*.aif;*.aiff;*.L;*.R;*.ogg;*.avi;*.mid;*.m3u;*.vip",
    "*.wav;*.bwf",
    "*.mp3;*.mpg;*.mpeg;*.mus",
    "*.aif;*.aiff",
    "*.wma;*.asf",
    "*.ogg",
    "*.mid",
    "*.avi",
    "*.vip",
    "*.*"};

// The extension of a file name with its dot ("" without one).
std::string ExtensionOf(const std::string& name) {
    // A dot before the last separator belongs to a folder name: "a.b\c" has no extension, while
    // "x.tar.gz" gives ".gz".
    const size_t slash = name.find_last_of("\\/");
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return name.substr(dot);
}

int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// The user's collation and case rules (the environment's locale), made once.
locale_t UserLocale() {
    // Initialised once and kept for the life of the process. It can still be null if both
    // newlocale calls fail, which CollateNoCase checks for.
    static const locale_t loc = [] {
        locale_t l = newlocale(LC_COLLATE_MASK | LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
        return l ? l : newlocale(LC_COLLATE_MASK | LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
    }();
    return loc;
}

// A program text (Windows-1252) as lower-case characters of the user's locale.
std::wstring FoldedText(const std::string& text, locale_t loc) {
    // Widened first because towlower_l works on whole characters, so accented letters fold as
    // well.
    std::wstring out = po::Cp1252ToWide(text);
    for (wchar_t& c : out) c = static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), loc));
    return out;
}

// -1, 0 or +1 in the user's collation without regard to case.
int CollateNoCase(const std::string& a, const std::string& b) {
    const locale_t loc = UserLocale();
    if (!loc) return Sign(strcasecmp(a.c_str(), b.c_str()));
    return Sign(wcscoll_l(FoldedText(a, loc).c_str(), FoldedText(b, loc).c_str(), loc));
}

bool IsAudioExtension(const std::string& ext) {
    for (const char* e : {".wav", ".bwf", ".mp3", ".ogg", ".aif", ".aiff", ".wma", ".mpg", ".mpeg"})
        if (strcasecmp(ext.c_str(), e) == 0) return true;
    return false;
}

// Rounds to the nearest KB, so 1536 bytes give "2 KB" and 500 bytes "0 KB". Dots go in from the
// right, which keeps the remaining insert positions valid: 1234567 becomes "1234.567", then
// "1.234.567".
std::string GroupedKb(int64_t size) {
    std::string digits = std::to_string((size + 512) / 1024);
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<size_t>(i), ".");
    return digits + " KB";
}

// The caller owns the new item. Size and time are not set here; ListFolder adds the time, and for
// files the size.
CExplorerItem* NewItem(uint32_t type, const std::string& text, const std::string& path, int32_t icon) {
    auto* item = new CExplorerItem;
    item->type = type;
    item->text = text;
    item->path = path;
    item->icon = icon;
    return item;
}

void Discard(ScanResult* out) {
    for (CExplorerItem* i : out->entries) delete i;
    out->entries.clear();
}

void ListDrives(CNetworkCache* cache, const std::atomic<bool>& stop, ScanResult* out) {
    // The top of this machine's folders: the root and the user's home folder.
    out->entries.push_back(NewItem(EXP_DRIVE, "[/]", "\\", ICON_DRIVE));
    const std::string home = po::HomeFolderWin();
    // Left out when the home folder is the root itself, which would list the same place twice.
    if (home != "\\") out->entries.push_back(NewItem(EXP_DRIVE, "[~]  " + po::ShownPath(home), home, ICON_DRIVE));
    // Checked before the cache is asked for network data, so a cancelled scan does not start that
    // work.
    if (stop) return;
    std::vector<TNetworkItem> providers, domains;
    cache->GetProviders(&providers);
    cache->GetDomains(&domains);
    if (!domains.empty()) {
        const std::string provider = cache->GetDomainProvider(domains.front().remoteName);
        // The path of two backslashes is the form ScanLevel answers with the list of domains.
        if (!provider.empty()) out->entries.push_back(NewItem(EXP_NETWORK, provider, "\\\\", ICON_NETWORK));
    }
    out->parent.clear();
}

void ListFolder(const ScanRequest& r, const FolderReader& reader, const std::atomic<bool>& stop, ScanResult* out) {
    bool any = false, sawParent = false;
    const std::string parent = ParentOfPath(r.path);
    reader(r.path, [&](const po::FolderEntry& e) {
        if (stop) return false;
        // Set before the hidden and "." tests, so a folder with nothing to show still gets its
        // "[..]" entry below.
        any = true;
        if (e.hidden || e.name == ".") return true;
        CExplorerItem* item = nullptr;
        if (e.folder && e.name == "..") {
            item = NewItem(EXP_PARENT, "[..]", parent, ICON_PARENT);
            sawParent = true;
            out->parent = parent;
        } else if (e.folder) {
            // The trailing backslash is required: ScanLevel's folder listing appends names
            // directly to the path, and ParentOfPath drops the last character unseen.
            item = NewItem(EXP_FOLDER, "[" + e.name + "]", r.path + e.name + "\\", ICON_FOLDER);
        } else {
            // The patterns apply to files alone; folders stay visible under any filter, so the
            // user can still move through them.
            if (!MatchesPatterns(e.name, r.patterns)) return true;
            const std::string ext = ExtensionOf(e.name);
            item = NewItem(EXP_FILE, e.name.substr(0, e.name.size() - ext.size()), r.path + e.name,
                           IsAudioExtension(ext) ? ICON_AUDIO : ICON_FILE);
            item->size = e.size;
        }
        item->time = static_cast<uint32_t>(e.writeTime);
        out->entries.push_back(item);
        return true;
    });
    // Some readers may report no ".." entry, so one is put at the front. If nothing was reported
    // at all, no entry is added and the parent stays the previous one set by ScanLevel.
    if (any && !sawParent && !stop) {
        out->entries.insert(out->entries.begin(), NewItem(EXP_PARENT, "[..]", parent, ICON_PARENT));
        out->parent = parent;
    }
}

}  // namespace

// ---- CExplorerItem ----

int CExplorerItem::DrawIcon(plat::win::HDC dc, int x, int y, int, int bottom, int, RECT* out) {
    // The icon's area is reported with or without a device context: a call without
    // one measures the row.
    if (out) *out = RECT{0, 0, 16, 16};
    if (icon < 0 || !dc) return 1;
    // Centres the 16 pixel picture in the row: y 10 and bottom 40 give top 17.
    const int top = (y + bottom - 16) / 2;
    // Our own small pictures: a drive, a folder, a page, a page with a wave, a globe.
    static const pg::COLORREF fill[7] = {0x00A0A0A0, 0x0040C8F0, 0x00FFFFFF, 0x00FFF0D0, 0x00D09040, 0x00B0B0B0, 0x0040C8F0};
    pg::HBRUSH body = pg::CreateSolidBrush(fill[icon % 7]);
    pg::HBRUSH edge = pg::CreateSolidBrush(0x00404040);
    RECT box = icon == ICON_FOLDER || icon == ICON_PARENT ? RECT{x + 1, top + 4, x + 15, top + 14}
               : icon == ICON_DRIVE || icon == ICON_SERVER ? RECT{x + 1, top + 5, x + 15, top + 12}
                                                            : RECT{x + 3, top + 1, x + 13, top + 15};
    dc->FillRect(&box, body);
    dc->FrameRect(&box, edge);
    if (icon == ICON_AUDIO) {
        RECT wave{x + 5, top + 6, x + 11, top + 10};
        dc->FillRect(&wave, edge);
    }
    // Both brushes are created per call, so they have to be released here, after the last drawing
    // that uses them.
    pg::DeleteObject(body);
    pg::DeleteObject(edge);
    return 1;
}

std::string CExplorerItem::GetColumnText(int key) {
    switch (key) {
        case 2: {
            // A folder called "a.b" must not show "b" as its type.
            if (type != EXP_FILE) return {};
            const std::string e = ExtensionOf(path);
            return e.empty() ? e : e.substr(1);
        }
        // A negative size means there is none to show, while an empty file still reads "0 KB".
        case 3: return size >= 0 ? GroupedKb(size) : std::string();
        case 4: return time ? FormatLocalDateTime(time) : std::string();
        default: return {};
    }
}

unsigned CExplorerItem::GetColumnFormat(int key) {
    const unsigned base = pg::DT_SINGLELINE | pg::DT_VCENTER;
    if (key == 1 || key == 4) return base | pg::DT_END_ELLIPSIS;
    if (key == 3) return base | pg::DT_RIGHT | pg::DT_END_ELLIPSIS;
    return base;
}

// ---- Listing ----

const char* FilterPatternText(int number) { return kPatterns[number >= 0 && number < 10 ? number : 0]; }

// Compares extensions without regard to case, skipping the pattern's star: "*.wav" is tested as
// ".wav". An empty list matches nothing, and a name without an extension passes through "*.*".
bool MatchesPatterns(const std::string& name, const std::vector<std::string>& patterns) {
    const std::string ext = ExtensionOf(name);
    for (const std::string& p : patterns) {
        if (p == "*.*") return true;
        if (!p.empty() && strcasecmp(ext.c_str(), p.c_str() + 1) == 0) return true;
    }
    return false;
}

// Expects a trailing backslash. "C:\Music\Loops\" gives "C:\Music\", and "C:\" gives the empty
// path, which is the top level. "\\srv\share\" gives "\\srv\", which ScanLevel takes as a server.
std::string ParentOfPath(const std::string& path) {
    if (path.size() <= 3) return {};
    const std::string rest = path.substr(0, path.size() - 1);
    const size_t slash = rest.rfind('\\');
    return slash == std::string::npos ? std::string() : rest.substr(0, slash + 1);
}

void ScanLevel(const ScanRequest& r, CNetworkCache* cache, const FolderReader& reader, const std::atomic<bool>& stop,
               ScanResult* out) {
    out->parent = r.previousParent;
    // The cache keeps this address after the scan returns, so the flag must outlive any use of the
    // cache before the next scan replaces it. A null cache will do only for a plain folder path.
    if (cache) cache->stop = &stop;
    const std::string& p = r.path;
    if (p.empty()) {
        ListDrives(cache, stop, out);
    } else if (p == "\\\\") {
        std::vector<TNetworkItem> providers, domains;
        cache->GetProviders(&providers);
        cache->GetDomains(&domains);
        for (const TNetworkItem& d : domains)
            out->entries.push_back(NewItem(EXP_DOMAIN, d.displayName, "\\\\\\" + d.remoteName, ICON_NETWORK));
        out->parent.clear();
    } else if (p.size() > 3 && p.compare(0, 3, "\\\\\\") == 0) {
        std::vector<TNetworkItem> providers, domains, servers;
        cache->GetProviders(&providers);
        cache->GetDomains(&domains);
        // The domain's remote name follows the three backslashes put before it when the domains
        // were listed.
        cache->GetServers(p.substr(3), &servers);
        for (const TNetworkItem& s : servers)
            if (s.displayName.size() > 2)
                out->entries.push_back(NewItem(EXP_SERVER, s.displayName.substr(2), s.remoteName, ICON_SERVER));
        out->parent = "\\\\";
    } else if (p.size() > 2 && p.compare(0, 2, "\\\\") == 0 &&
               (p.find('\\', 2) == std::string::npos || p.find('\\', 2) == p.size() - 1)) {
        std::vector<TNetworkItem> providers, domains, shares;
        cache->GetProviders(&providers);
        cache->GetDomains(&domains);
        // The cache is asked for the server without a trailing backslash, so "\\srv\" and "\\srv"
        // lead to the same lookup.
        const std::string server = p.back() == '\\' ? p.substr(0, p.size() - 1) : p;
        // If the shares cannot be had at once, the server lists are fetched domain by domain until
        // one contains this server, and then the shares are requested a second time.
        if (!cache->GetShares(server, &shares)) {
            for (const TNetworkItem& d : domains) {
                if (stop) break;
                std::vector<TNetworkItem> servers;
                cache->GetServers(d.remoteName, &servers);
                bool found = false;
                for (const TNetworkItem& s : servers) found = found || strcasecmp(s.remoteName.c_str(), server.c_str()) == 0;
                if (found) break;
            }
            cache->GetShares(server, &shares);
        }
        // With the added backslash, "\\srv\share\" has a separator before its end, so it no longer
        // matches the server form and is read as a folder.
        for (const TNetworkItem& s : shares)
            out->entries.push_back(NewItem(EXP_SHARE, s.displayName, s.remoteName + "\\", ICON_FOLDER));
        out->parent = "\\\\\\" + cache->GetServerDomain(server);
    } else {
        ListFolder(r, reader, stop, out);
    }
    // A stopped scan returns no entries rather than a partial list; the parent keeps whatever
    // value it had by then.
    if (stop) Discard(out);
}

int CompareExplorerItems(const CExplorerItem* a, const CExplorerItem* b, int column, int descending) {
    if (a->type == EXP_NETWORK) return 1;
    const bool fa = a->type == EXP_FILE, fb = b->type == EXP_FILE;
    // Entries that are not files come first. The sign turns with the direction because a caller
    // that reverses the result for descending order would otherwise move them below the files.
    if (!fa && fb) return descending ? 1 : -1;
    if (fa && !fb) return descending ? -1 : 1;
    int r = 0;
    auto byPath = [&] { return CollateNoCase(a->path, b->path); };
    switch (column) {
        case 1: r = byPath(); break;
        case 2:
            if (fa && fb) r = CollateNoCase(ExtensionOf(a->path), ExtensionOf(b->path));
            // Equal extensions, and pairs that are not files, fall back to the path, which keeps
            // the order definite. The size and time columns do the same.
            if (r == 0) r = byPath();
            break;
        case 3:
            if (fa && fb) r = a->size < b->size ? -1 : a->size > b->size ? 1 : 0;
            if (r == 0) r = byPath();
            break;
        case 4:
            if (fa && fb) r = a->time < b->time ? -1 : a->time > b->time ? 1 : 0;
            if (r == 0) r = byPath();
            break;
        default: r = 0;
    }
    // Two files give the same result in both directions, so descending order depends on the caller
    // reversing it. For two entries that are not files the sign is flipped here, which cancels
    // that reversal and leaves them ascending.
    if (descending && !fa) r = -r;
    return r;
}

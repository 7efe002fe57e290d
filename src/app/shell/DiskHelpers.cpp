// Free space, CD-ROM tests and the mounted file systems over the kernel's mount
// table; the structure check and view clamping of projects; the memory survey.
#include "app/shell/DiskHelpers.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "app/shell/MainFrame.h"
#include "audio/play/PlayCache.h"
#include "engine/base/AppServices.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/memory/Memory.h"
#include "engine/base/Messages.h"
#include "engine/memory/Pools.h"
#include "engine/Records.h"
#include "engine/files/WaveFile.h"
#include "platform/os/threads/Clock.h"
#include "platform/os/files/Path.h"
#include "ui/time/TimeText.h"

namespace {

// An empty name means the kernel's own table; SetMountTableFile changes it under g_mountLock.
std::string g_mountTableFile;

// Undoes the octal escapes of the mount table (\040 blank, \011 tab, \012, \134).
std::string Unescape(const std::string& field) {
    // The three octal digits weigh 64, 8 and 1: "\040" gives 0*64 + 4*8 + 0 = 32, a blank. A
    // backslash without three octal digits behind it is copied as it stands.
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '7' &&
            field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// Whether `path` lies at or below the mount point `mount`.
bool Below(const std::string& path, const std::string& mount) {
    // The root needs its own case, since the test for a slash behind the mount point would fail:
    // in "/home" the character after "/" is 'h'.
    if (mount == "/") return !path.empty() && path[0] == '/';
    if (path.compare(0, mount.size(), mount) != 0) return false;
    // The match must end at a component border: "/mnt/cd/a" lies below "/mnt/cd", but "/mnt/cdrom"
    // does not, because an 'r' follows the prefix.
    return path.size() == mount.size() || path[mount.size()] == '/';
}

// Judges a device by the start of its last path component, so "/dev/sr0" is tested as "sr0" and a
// bare "sr0" works too.
bool OpticalDevice(const std::string& device) {
    std::string name = device;
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    return name.rfind("sr", 0) == 0 || name.rfind("scd", 0) == 0 || name.rfind("cdrom", 0) == 0;
}

}  // namespace

namespace {

struct MountEntry {
    std::string mount;  // unescaped, without a trailing slash
    bool cdrom;
};

// Parses in table order, and IsCdRomIn relies on that order to tell which of two mounts on one
// point came later.
std::vector<MountEntry> MountEntriesIn(const std::string& mountTable) {
    std::vector<MountEntry> entries;
    std::istringstream lines(mountTable);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string device, mount, type;
        // Splitting comes before unescaping: a blank inside a mount point is still "\040" here and
        // cannot break the field apart. A line with fewer than three fields is skipped.
        if (!(fields >> device >> mount >> type)) continue;
        mount = Unescape(mount);
        // The root keeps its slash, or it would become an empty name that Below could not
        // recognise.
        if (mount.size() > 1 && mount.back() == '/') mount.pop_back();
        entries.push_back({mount, type == "iso9660" || type == "udf" || OpticalDevice(Unescape(device))});
    }
    return entries;
}

bool IsCdRomIn(const std::string& localPath, const std::vector<MountEntry>& entries) {
    // Anything but an absolute path matches no mount point and counts as not on a CD-ROM.
    if (localPath.empty() || localPath[0] != '/') return false;
    size_t best = 0;
    bool cdrom = false;
    // The last mount on the longest matching mount point holds the path.
    for (const MountEntry& e : entries) {
        // Only a shorter match is passed over, so an equally long one replaces the earlier entry.
        // With "/" (1) and "/media/cd" (9) both matching "/media/cd/x", the second decides, in
        // whichever order they stand.
        if (!Below(localPath, e.mount) || e.mount.size() < best) continue;
        best = e.mount.size();
        cdrom = e.cdrom;
    }
    return cdrom;
}

// The kernel's mount table, read again only when it changed: the open table reports a
// mount or an unmount as an exceptional condition to poll, so opening thousands of files
// costs one read of it instead of one each.
class LiveMountTable {
public:
    ~LiveMountTable() {
        if (fd_ >= 0) close(fd_);
    }
    // The reference points at the member that the next call may refill, so callers hold
    // g_mountLock for as long as they use it.
    const std::vector<MountEntry>& Entries() {
        if (fd_ < 0) {
            fd_ = open("/proc/self/mounts", O_RDONLY | O_CLOEXEC);
            // When the table cannot be opened the list is empty and fd_ stays negative, so the
            // next call tries to open it again.
            if (fd_ < 0) {
                entries_.clear();
                return entries_;
            }
            Read();
            return entries_;
        }
        // A timeout of 0 makes this a pure query that never waits; without a reported change the
        // entries of the last read are returned.
        pollfd p{fd_, POLLPRI, 0};
        if (poll(&p, 1, 0) > 0 && (p.revents & (POLLPRI | POLLERR))) Read();
        return entries_;
    }

private:
    void Read() {
        std::string text;
        char buf[16384];
        // The descriptor stays open between reads and stands at the end after each one, so it has
        // to be rewound to yield the whole table again.
        if (lseek(fd_, 0, SEEK_SET) == 0) {
            for (;;) {
                const ssize_t n = read(fd_, buf, sizeof buf);
                // A read interrupted by a signal is repeated; any other error ends the loop like
                // the end of the file, and the text read so far is parsed.
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                text.append(buf, static_cast<size_t>(n));
            }
        }
        entries_ = MountEntriesIn(text);
    }
    int fd_ = -1;
    std::vector<MountEntry> entries_;
};

std::mutex g_mountLock;
LiveMountTable g_liveMounts;

}  // namespace

bool IsCdRomPathIn(const std::string& localPath, const std::string& mountTable) {
    return IsCdRomIn(localPath, MountEntriesIn(mountTable));
}

bool IsCdRomPath(const std::string& path) {
    if (path.empty()) return false;
    const std::string local = plat::os::ToLocalPath(path);
    // The lock covers the table name as well as the live table, whose refresh and lookup must not
    // overlap with another thread's. IsCdRomPathIn takes no lock itself, so it can be called from
    // in here.
    std::lock_guard<std::mutex> lock(g_mountLock);
    if (!g_mountTableFile.empty()) {
        // A table given by name is read each time: it is a plain file nobody announces changes of.
        std::ifstream f(g_mountTableFile);
        if (!f) return false;
        std::stringstream text;
        text << f.rdbuf();
        return IsCdRomPathIn(local, text.str());
    }
    return IsCdRomIn(local, g_liveMounts.Entries());
}

void SetMountTableFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_mountLock);
    g_mountTableFile = path;
}

// ---- Free space ----

namespace {
std::map<uint64_t, uint64_t> g_freeCache;  // file system -> free bytes
uint32_t g_freeStamp = 0;
bool g_freeStampSet = false;

// Gives an empty text when the table cannot be opened, which MountedFileSystemsIn turns into a
// list holding just the root.
std::string MountTableText() {
    std::ifstream f(g_mountTableFile.empty() ? "/proc/self/mounts" : g_mountTableFile);
    std::stringstream text;
    if (f) text << f.rdbuf();
    return text.str();
}
}  // namespace

// Asks the system for the free space, except while recording, when a value from the cache may be
// returned instead. The cache is keyed by file system, so paths on the same one share an entry.
uint64_t GetDiskFreeBytes(const std::string& path) {
    const bool recording = GetMainTimerHooks().isRecording && GetMainTimerHooks().isRecording();
    const uint32_t now = plat::os::GetTickCount();
    // The unsigned difference stays right when the tick counter wraps: now = 5 and a stamp of
    // 0xFFFFFFFF give 6 ms.
    if (recording && g_freeStampSet && now - g_freeStamp < 2000u) {
        const uint64_t fs = plat::os::FileSystemOf(path, false, nullptr);
        auto it = g_freeCache.find(fs);
        // A cached 0 is not trusted and leads to a fresh query, as does a file system that has no
        // entry yet.
        if (fs && it != g_freeCache.end() && it->second != 0) return it->second;
    }
    int64_t free = -1;
    const uint64_t fs = plat::os::FileSystemOf(path, true, &free);
    // All bits set stands for "unknown", which keeps it apart from a full disk's 0; FreeSpaceLines
    // leaves such entries out. The cache is not touched.
    if (!fs || free < 0) return ~uint64_t{0};
    g_freeCache[fs] = static_cast<uint64_t>(free);
    g_freeStamp = now;
    g_freeStampSet = true;
    return static_cast<uint64_t>(free);
}

void ResetDiskFreeCache() {
    g_freeCache.clear();
    g_freeStampSet = false;
}

// Lists each mount point once, in the order of first appearance. The result depends on the text
// alone, so it can be tried with any table.
std::vector<MountedFileSystem> MountedFileSystemsIn(const std::string& mountTable) {
    static const char* const kPseudo[] = {"proc",     "sysfs",  "cgroup",  "cgroup2",    "devpts",   "devtmpfs",
                                          "tmpfs",    "mqueue", "debugfs", "tracefs",    "securityfs", "pstore",
                                          "bpf",      "autofs", "hugetlbfs", "configfs", "fusectl",  "binfmt_misc",
                                          "efivarfs", "ramfs",  "nsfs",    "rpc_pipefs", "overlay",  "squashfs",
                                          "shm",      "selinuxfs", "fuse.gvfsd-fuse", "fuse.portal"};
    std::vector<MountedFileSystem> out;
    std::istringstream lines(mountTable);
    std::string line;
    bool rootSeen = false;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string device, mount, type;
        if (!(fields >> device >> mount >> type)) continue;
        mount = Unescape(mount);
        device = Unescape(device);
        const bool cd = type == "iso9660" || type == "udf" || OpticalDevice(device);
        // The root is always listed (in containers it is an overlay); other mounts only
        // when they hold storage.
        const bool pseudo = std::any_of(std::begin(kPseudo), std::end(kPseudo), [&](const char* p) { return type == p; });
        // A disc is kept whatever its device is called, for example an image file mounted as
        // iso9660. Otherwise the device must be under "/dev/": "/dev/sda1" on "/home" is listed,
        // "host:/share" on "/mnt" is not.
        if (mount != "/" && (pseudo || (!cd && device.rfind("/dev/", 0) != 0))) continue;
        if (mount == "/") {
            if (rootSeen) continue;
            rootSeen = true;
        }
        auto same = std::find_if(out.begin(), out.end(), [&](const MountedFileSystem& m) { return m.mountPoint == mount; });
        // A later mount on the same point hides the earlier one, so it takes over the CD-ROM flag
        // while the entry keeps its place.
        if (same != out.end()) {
            same->cdrom = cd;
            continue;
        }
        out.push_back({mount, cd});
    }
    // The root comes first when the table does not name it, so the list is never empty.
    if (!rootSeen) out.insert(out.begin(), MountedFileSystem{"/", false});
    return out;
}

std::vector<MountedFileSystem> MountedFileSystems() { return MountedFileSystemsIn(MountTableText()); }

std::vector<std::string> FreeSpaceLines() {
    std::vector<std::string> lines;
    std::vector<uint64_t> seen;
    for (const MountedFileSystem& m : MountedFileSystems()) {
        const uint64_t fs = plat::os::FileSystemOf(m.mountPoint, false, nullptr);
        // A file system mounted at several points appears once, under the first of them. An id of
        // 0 means that it could not be determined.
        if (!fs || std::find(seen.begin(), seen.end(), fs) != seen.end()) continue;
        seen.push_back(fs);
        const uint64_t free = GetDiskFreeBytes(m.mountPoint);
        if (free == ~uint64_t{0}) continue;
        char size[TIME_TEXT_SIZE];
        FormatByteSize(static_cast<int64_t>(free), size, sizeof size);
        std::string l = m.mountPoint + " " + size + " ";
        if (m.cdrom) l += " (CD-ROM)";
        lines.push_back(l);
    }
    return lines;
}

// ---- Consistency ----

namespace {
uint32_t g_checkStamp = 0;
bool g_checkStampSet = false;

// A hook that is not set counts as "not running".
bool Busy() {
    const MainTimerHooks& h = GetMainTimerHooks();
    return (h.isPlaying && h.isPlaying()) || (h.isRecording && h.isRecording());
}
}  // namespace

void ResetProjectStructureClock() { g_checkStampSet = false; }

// Walks the tracks and their objects, cuts counters that exceed the lists and, as `flags` asks,
// removes objects: bit 1 those without length, bit 2 hidden ones. The result 1 only says that the
// last check was less than 1000 ms ago; 0 is returned whether or not something was repaired.
int CheckProjectStructure(ProjektInfo* pi, uint32_t flags) {
    const uint32_t now = plat::os::GetTickCount();
    if (g_checkStampSet && now - g_checkStamp < 1000u) return 1;
    // The clock is set before the project is looked at, so a call that finds nothing to check also
    // starts the waiting time; ResetProjectStructureClock ends it.
    g_checkStamp = now;
    g_checkStampSet = true;
    if (!pi || pi->pi_Kind != 2 || Busy()) return 0;
    bool first = true;
    // Texts are cut to 255 characters. `first` is true for the first line of a run only.
    auto log = [&first](const char* fmt, auto... args) {
        char text[256];
        std::snprintf(text, sizeof text, fmt, args...);
        WriteCrashLog(text, first);
        first = false;
    };
    EngineNode* tn = GetHeadNode(&pi->pi_TrackList);
    for (int32_t i = 0; i < pi->pi_Mode; ++i) {
        if (!tn) {
            log("Failure in SI structur - pi_Mode: %d  Failure in Track: %d", pi->pi_Mode, i);
            // The counter drops to the number of tracks found: with pi_Mode 4 and three nodes the
            // walk ends at i = 3 and stores 3. With no track at all it stays as it is.
            if (i > 0) pi->pi_Mode = i;
            return 0;
        }
        auto* si = reinterpret_cast<SampleInfo*>(tn);
        EngineNode* on = GetHeadNode(&si->si_ObjectList);
        for (int32_t j = 0; j < si->si_Objects; ++j) {
            if (!on) {
                log("Failure in PLE structur - Track: %d  Objects: %d  Failure in Object: %d", i, si->si_Objects, j);
                if (j > 0) si->si_Objects = j;
                // Only this track's walk ends; the checks go on with the next track.
                break;
            }
            // Fetched before any removal, because `on` may be freed below and could not lead to
            // its successor any more.
            EngineNode* next = GetNextNode(on);
            auto* ple = reinterpret_cast<PlayListEntry*>(on);
            const int32_t count = si->si_Objects;
            if ((flags & 1) && ple->ple_StartZeit >= ple->ple_EndZeit) {
                log("Remove NullSizeObject  -  Track: %d  Objects: %d  Failure in Object: %d  ple_StartZeit: %d", i,
                    count, j, ple->ple_StartZeit);
                if (RemoveNode(on, &si->si_Objects)) {
                    FreePlayListEntry(ple);
                    // The successor moves into the removed object's index, so j steps back to
                    // cancel the loop's increment. With object 1 of 3 removed, the next round is j
                    // = 1 again, now for the former object 2.
                    --j;
                }
            } else if ((flags & 2) && next && GetNextNode(next) &&
                       ple->ple_StartZeit >= reinterpret_cast<PlayListEntry*>(next)->ple_StartZeit) {
                log("Remove HiddenObject  -  Track: %d  Objects: %d  Failure in Object: %d  ple_StartZeit: %d", i, count,
                    j, ple->ple_StartZeit);
                if (RemoveNode(on, &si->si_Objects)) {
                    FreePlayListEntry(ple);
                    --j;
                }
            }
            on = next;
        }
        tn = GetNextNode(tn);
    }
    return 0;
}

// Fits the visible parts of the tracks and the selected range into the project's length and hands
// the same pointer back, null for null.
ProjektInfo* ClampRangesToProjectLength(ProjektInfo* pi) {
    if (!pi) return nullptr;
    const int32_t L = pi->pi_Length;
    // The bound of 3 holds even if pi_Displays is larger, which keeps the index into si_Displays
    // limited.
    for (int32_t d = 0; d < pi->pi_Displays && d < 3; ++d)
        for (EngineNode* tn = GetHeadNode(&pi->pi_TrackList); tn; tn = GetNextNode(tn)) {
            TrackDisplay& td = reinterpret_cast<SampleInfo*>(tn)->si_Displays[d];
            if (td.td_VisibleEnd > L) {
                // The view is shifted with its width kept: with L = 1000, 800..1200 becomes
                // 600..1000.
                td.td_VisibleStart -= td.td_VisibleEnd - L;
                td.td_VisibleEnd = L;
            }
            if (td.td_VisibleStart < 0) {
                // A view wider than the project ends up here with a negative start: 0..1500 with L
                // = 1000 was shifted to -500..1000, the width 1500 is cut to 1000, and the view is
                // 0..1000. The sum is formed in 64 bits because it can exceed 32 before the cut.
                td.td_VisibleEnd = std::min<int64_t>(static_cast<int64_t>(td.td_VisibleEnd) - td.td_VisibleStart, L);
                td.td_VisibleStart = 0;
            }
            // A reversed view has no usable width, so the whole project is shown.
            if (td.td_VisibleEnd < td.td_VisibleStart) {
                td.td_VisibleStart = 0;
                td.td_VisibleEnd = L;
            }
        }
    pi->pi_RangeInfo.ri_Right = std::min(pi->pi_RangeInfo.ri_Right, L);
    pi->pi_RangeInfo.ri_Left = std::min(pi->pi_RangeInfo.ri_Left, L);
    return pi;
}

// Reports negative project counters but corrects nothing, and returns 1 in either case.
int CheckAllProjects() {
    if (sb_Projekts < 0) ShowMessage("sb_Projekts<0", 0);
    if (sb_PLProjekts < 0) ShowMessage("sb_PLProjekts<0", 0);
    return 1;
}

// ---- Memory survey ----

namespace {
constexpr int kOpenFiles = 221, kDriveList = 226, kTotal = 217, kTraceBox = 145;

std::string Dotted(int64_t v) {
    char text[TIME_TEXT_SIZE];
    // The value is limited before the cast so that a large total does not turn negative:
    // 3000000000 is shown as 2147483647.
    FormatSamples(static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)), text, sizeof text);
    return text;
}
int64_t CacheBytes() {
    const PlayCacheStatistics st = GetPlayCacheStatistics();
    // Counts the pool's capacity, not the segments in use. The cast comes first so that the
    // product is formed in 64 bits.
    return (static_cast<int64_t>(kCacheSegmentBytes) + 32) * st.poolCapacity;
}
}  // namespace

// Returns a reference, so the same call reads and sets the switch.
bool& EngineTraceSwitch() {
    static bool on = false;
    return on;
}

int64_t ProgramMemoryBytes() {
    int64_t total = 0;
    // The categories run from 0 to 44; the rows in CAdminist::OnInitDialog cover the same range,
    // so both places change together when a category is added.
    for (int c = 0; c < 45; ++c) total += GetMemTypeTotal(c);
    return total + CacheBytes();
}

CAdminist::CAdminist(plat::win::HWND parent) : plat::win::DialogWindow(143, parent) {}

bool CAdminist::OnInitDialog() {
    plat::win::DialogWindow::OnInitDialog();
    CheckAllProjects();
    struct Row {
        int id;
        std::vector<int> categories;
    };
    // Each row names a control and the categories whose sum it shows.
    std::vector<Row> rows = {{206, {0}},  {207, {1}},  {209, {2}},  {218, {3}},  {219, {4}},
                             {208, {5}},  {213, {6}},  {211, {7}},  {210, {8}},  {220, {9}},
                             {212, {10}}, {214, {11}}, {215, {12}}, {216, {13}}, {223, {14}},
                             {230, {24, 26, 35, 36}}, {231, {27}}, {227, {19}}, {228, {20}}};
    Row others{229, {15, 16, 17, 18, 21, 22, 23, 25}};
    // Collects what no row above shows; 35 and 36 already belong to control 230. Every category
    // from 0 to 44 thus counts in exactly one row, and the rows add up to the total without the
    // play cache.
    for (int c = 28; c <= 44; ++c)
        if (c != 35 && c != 36) others.categories.push_back(c);
    rows.push_back(others);
    for (const Row& r : rows) {
        int64_t v = 0;
        for (int c : r.categories) v += GetMemTypeTotal(c);
        // Rows whose control is not in the dialog are skipped.
        if (Item(r.id)) plat::win::SetDlgItemText(Handle(), r.id, Dotted(v).c_str());
    }
    char size[TIME_TEXT_SIZE];
    FormatByteSize(ProgramMemoryBytes(), size, sizeof size);
    plat::win::SetDlgItemText(Handle(), kTotal, size);
    plat::win::SetDlgItemText(Handle(), kOpenFiles, Dotted(OpenWaveFileCount()).c_str());
    for (const std::string& l : FreeSpaceLines())
        plat::win::SendDlgItemMessage(Handle(), kDriveList, plat::win::LB_ADDSTRING, 0,
                                      reinterpret_cast<plat::win::LPARAM>(l.c_str()));
    for (int id : {292, 224, 293, 225})
        if (Item(id)) plat::win::ShowWindow(Item(id), plat::win::SW_HIDE);
    plat::win::CheckDlgButton(Handle(), kTraceBox, EngineTraceSwitch() ? 1 : 0);
    return true;
}

void CAdminist::OnOK() {
    // The switch changes only here, so leaving the dialog in another way keeps its old state. The
    // box is read before the base class handles OK.
    EngineTraceSwitch() = plat::win::IsDlgButtonChecked(Handle(), kTraceBox) != 0;
    plat::win::DialogWindow::OnOK();
}

void ShowMemorySurvey() {
    // Without a main frame the dialog has no owner.
    CAdminist dlg(GetMainFrame() ? GetMainFrame()->Handle() : nullptr);
    dlg.DoModal();
}

bool MemorySurveyCommand(unsigned id, int code) {
    if (id != 32975) return false;
    // A query for the command's state must not open the dialog, so it is passed on as not handled.
    if (code == plat::win::CN_UPDATE_COMMAND_UI) return false;
    WriteCacheContentLog("");
    // Modal, so true is returned only after the dialog has closed.
    ShowMemorySurvey();
    return true;
}

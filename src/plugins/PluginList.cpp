// The plug-in list and its cache file (see PluginList.h).
#include "plugins/PluginList.h"
#include "plugins/ReWireHost.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>

#include "engine/base/AppServices.h"
#include "engine/base/Messages.h"
#include "platform/os/files/Folder.h"
#include "platform/os/files/FolderList.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Text.h"
#include "platform/os/threads/TermSignals.h"
#include "platform/vst/ElfExports.h"
#include "platform/vst/PluginLibrary.h"
#include "platform/win/windows/Window.h"
#include "plugins/PluginFiles.h"
#include "plugins/PluginScanWindow.h"

namespace pw = plat::win;

// How long a library being tested may take to answer before the scan skips it.
int32_t PluginScanAnswerMs = 5000;

namespace {
constexpr int32_t kDefaultRecursionDepth = 2;

// A plug-in list with its counters: the program's list, and the one a scan builds on its
// worker thread until it is handed over.
struct PluginListState {
    std::vector<PluginEntry*> entries;
    int32_t count = -1;  // -1: not read yet
    int32_t usable = 0, unusable = 0, instruments = 0, suiteInstruments = 0, suiteEffects = 0;
    int32_t depth = kDefaultRecursionDepth;
    int32_t cacheVersion = 0;
};
PluginListState g_pluginList;
PluginFolders g_folders;

void CopyEntryText(char* to, size_t size, const std::string& from) { std::snprintf(to, size, "%s", from.c_str()); }

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

void Count(PluginListState& l, const PluginEntry* e, int32_t sign) {
    if (!e->Usable()) {
        l.unusable += sign;
        return;
    }
    l.usable += sign;
    if (e->flags & kEntryInstrument) {
        l.instruments += sign;
        if (e->flags & kEntrySuite) l.suiteInstruments += sign;
    } else if (e->flags & kEntrySuite) {
        l.suiteEffects += sign;
    }
}

std::string PluginProgramFolderOf(const PluginFolders& f) {
    return f.programFolder.empty() ? plat::os::ProgramFolderWin() : f.programFolder;
}

std::string PluginCachePathOf(const PluginFolders& f) {
    return f.cacheFile.empty() ? PluginProgramFolderOf(f) + "VstPlugins.ini" : f.cacheFile;
}

std::string WithSlash(std::string f) {
    if (!f.empty() && f.back() != '\\' && f.back() != '/') f += '\\';
    return f;
}

int32_t FindPluginIn(const PluginListState& l, const std::string& path, uint32_t mask) {
    const std::string low = Lower(path);
    for (size_t i = 0; i < l.entries.size(); ++i)
        if (!(l.entries[i]->flags & mask) && Lower(l.entries[i]->path) == low) return static_cast<int32_t>(i);
    return -1;
}

// ---------------------------------------------------------------------------
// Cache file

// The next double-quoted text from `at` on; false when there is none.
bool Quoted(const std::string& line, size_t& at, std::string* out) {
    const size_t a = line.find('"', at);
    if (a == std::string::npos) return false;
    const size_t b = line.find('"', a + 1);
    if (b == std::string::npos) return false;
    *out = line.substr(a + 1, b - a - 1);
    at = b + 1;
    return true;
}

bool ReadPluginCacheInto(PluginListState& l, const std::string& cachePath) {
    // The depth is the cache file's own: a file without it (or no file) scans at the
    // default depth, not at what an earlier list's file said.
    l.depth = kDefaultRecursionDepth;
    std::string bytes;
    if (!ReadWholeFileWin(cachePath, &bytes)) return false;
    l.cacheVersion = 0;
    PluginEntry* last = nullptr;
    std::istringstream in(bytes);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > 1023) line.resize(1023);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line.rfind("DirectoryRecursionDepth=", 0) == 0) {
            l.depth = std::atoi(line.c_str() + 24);
            continue;
        }
        if (line.rfind("IniVersion=", 0) == 0) {
            l.cacheVersion = std::atoi(line.c_str() + 11);
            continue;
        }
        if (line.rfind(":Parameter", 0) == 0) {
            int v[9];
            if (last && std::sscanf(line.c_str() + 10, "%d %d %d %d %d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4],
                                    &v[5], &v[6], &v[7], &v[8]) == 9) {
                last->genericShown = static_cast<uint32_t>(v[0]);
                for (int i = 0; i < 8; ++i) last->faders[i] = v[i + 1] - 1;
            }
            continue;
        }
        if (line[0] != '"') continue;
        size_t at = 0;
        std::string path, name, label;
        if (!Quoted(line, at, &path)) continue;
        last = nullptr;
        uint32_t flags = 0;
        if (size_t c = line.find(',', at); c != std::string::npos) {
            flags = static_cast<uint32_t>(std::strtoul(line.c_str() + c + 1, nullptr, 10));
            if (size_t c2 = line.find(',', c + 1); c2 != std::string::npos) {
                at = c2;
                Quoted(line, at, &name);
                if (size_t c3 = line.find(',', at); c3 != std::string::npos) {
                    at = c3;
                    Quoted(line, at, &label);
                }
            }
        }
        if (!plat::os::FileExistsWin(path)) continue;
        auto* e = new PluginEntry;
        e->path = path;
        e->flags = flags;
        CopyEntryText(e->name, sizeof e->name, name);
        CopyEntryText(e->label, sizeof e->label, label);
        if (l.cacheVersion < kPluginCacheVersion && IsSpecialPluginName(path)) e->flags |= kEntrySpecial;
        l.entries.push_back(e);
        l.count++;
        Count(l, e, +1);
        last = e;
    }
    return true;
}

bool WritePluginCacheOf(const PluginListState& l, const std::string& cachePath) {
    std::string out;
    char buf[2048];
    std::snprintf(buf, sizeof buf, "IniVersion=%d\nDirectoryRecursionDepth=%d\n", kPluginCacheVersion, l.depth);
    out += buf;
    for (const PluginEntry* e : l.entries) {
        out += "\"" + e->path + "\"," + std::to_string(e->flags);
        if (e->Usable()) {
            out += ",\"" + std::string(e->name) + "\"";
            if (e->label[0]) out += ",\"" + std::string(e->label) + "\"";
        }
        out += "\n";
        bool defaults = e->genericShown == 0;
        for (int i = 0; i < 8; ++i) defaults = defaults && e->faders[i] == i;
        if (!defaults) {
            std::snprintf(buf, sizeof buf, ":Parameter %u", e->genericShown);
            out += buf;
            for (int i = 0; i < 8; ++i) out += " " + std::to_string(e->faders[i] + 1);
            out += "\n";
        }
    }
    return plat::os::WriteFileReplacingWin(cachePath, out, true);
}

// ---------------------------------------------------------------------------
// Testing libraries

// The result of testing a library, as the child process reports it.
struct TestResult {
    bool ok = false;
    uint32_t pluginFlags = 0;
    std::string name, vendor;
    int32_t version = 0;
};

TestResult TestLibrary(const std::string& path, void* module) {
    TestResult r;
    bool timedOut = false;
    std::string text;
    if (module) {
        text = DescribeVstLibrary(path, module);
    } else if (!plat::vst::RunInChildProcess({"vst", path}, [&path] { return DescribeVstLibrary(path, nullptr); },
                                             &text, PluginScanAnswerMs, &timedOut)) {
        if (timedOut)
            std::fprintf(stderr, "%s: the plug-in %s gave no answer within %d seconds; the scan skips it\n",
                         GetProductName(), plat::os::ToLocalPath(path).c_str(), PluginScanAnswerMs / 1000);
        return r;
    }
    std::istringstream in(text);
    std::string ok, flags, version;
    std::getline(in, ok);
    if (ok != "ok") return r;
    std::getline(in, flags);
    std::getline(in, version);
    std::getline(in, r.name);
    std::getline(in, r.vendor);
    r.pluginFlags = static_cast<uint32_t>(std::strtoul(flags.c_str(), nullptr, 10));
    r.version = std::atoi(version.c_str());
    r.ok = true;
    return r;
}

}  // namespace

std::string DescribeVstLibrary(const std::string& path, void* module) {
    VSTPlugin p;
    if (p.Open(path, module) != 0) return "fail";
    std::ostringstream o;
    o << "ok\n" << p.flags << "\n" << p.version << "\n" << p.GetName() << "\n" << p.vendor << "\n";
    if (module) p.module = nullptr;
    return o.str();
}

namespace {

// Tests the entry's library; the cache file marks the test as under way first, so that
// a library that ends the program is never tested again.
int32_t TestEntry(PluginListState& l, const std::string& cachePath, PluginEntry* e, const std::string& label,
                  int32_t kind, void* module) {
    CopyEntryText(e->label, sizeof e->label, label);
    e->flags = kEntryTesting;
    WritePluginCacheOf(l, cachePath);
    const TestResult r = TestLibrary(e->path, module);
    int32_t added = 0;
    if (!r.ok) {
        e->flags = kEntryFailed;
        // The log of the scan names each library left out, and why.
        std::fprintf(stderr, "%s: the plug-in %s is not offered: it failed when it was tried%s (it crashed, hung, or made "
                             "no plug-in)\n",
                     GetProductName(), plat::os::ToLocalPath(e->path).c_str(), module ? "" : " in a process of its own");
    } else {
        e->flags = 0;
        CopyEntryText(e->name, sizeof e->name, r.name);
        std::snprintf(e->description, sizeof e->description, "%s by %s",
                      (r.pluginFlags & kPlugInstrument) ? "VST2 instrument" : "VST2 effect", r.vendor.c_str());
        std::snprintf(e->version, sizeof e->version, "%d.0", r.version);
        if (kind == 4 || kind == 8) e->flags |= kEntrySuite;
        if (r.pluginFlags & kPlugInstrument) e->flags |= kEntryInstrument;
        if (IsSpecialPluginName(e->path)) e->flags |= kEntrySpecial;
        ++added;
    }
    l.unusable--;
    Count(l, e, +1);
    return added;
}

// A single library already loaded (one offered as a plug-in): added or refreshed at once.
int32_t TestLoadedPluginLibrary(PluginListState& l, const std::string& cachePath, const std::string& path,
                                void* module) {
    int32_t i = FindPluginIn(l, path, 0);
    PluginEntry* e = i >= 0 ? l.entries[static_cast<size_t>(i)] : nullptr;
    if (!e) {
        e = new PluginEntry;
        e->path = path;
        l.entries.push_back(e);
        l.count++;
        l.unusable++;
    } else {
        Count(l, e, -1);
        l.unusable++;
    }
    return TestEntry(l, cachePath, e, "", 1, module);
}

void SortEntries(PluginListState& l) {
    auto key = [](const PluginEntry* e) {
        if (!(e->flags & kEntryInstrument) && e->label[0]) return Lower(std::string(e->label)) + '\x01' + Lower(e->name);
        return Lower(e->name);
    };
    std::stable_sort(l.entries.begin(), l.entries.end(), [&](const PluginEntry* a, const PluginEntry* b) {
        const bool sa = a->flags & kEntrySuite, sb = b->flags & kEntrySuite;
        if (sa != sb) return sa;
        return key(a) < key(b);
    });
}

std::vector<std::string> ExtraPluginFoldersOf(const PluginFolders& f) {
    if (!f.extraFolders.empty() || !f.useStandardFolders) return f.extraFolders;
    // The folders Linux distributions install VST 2 libraries into (the Linux VST folders
    // before the older VST ones), the system's and the user's own, then those named in
    // $VST_PATH and $LXVST_PATH (colon-separated lists), as other Linux hosts add them.
    // $QOR_VST_NO_STANDARD_FOLDERS (set and not "0") leaves the standard folders out, so
    // that the tests scan only folders of their own; the program never sets it. A folder
    // reached by two names (a link, a folder named twice) is listed once; one that does
    // not exist is left out.
    std::vector<std::string> locals;
    const char* noStandard = std::getenv("QOR_VST_NO_STANDARD_FOLDERS");
    if (!noStandard || !*noStandard || std::string(noStandard) == "0") {
        const char* home = std::getenv("HOME");
        const std::string user = home && *home ? std::string(home) : std::string();
        for (const char* sub : {"lxvst", "vst"}) {
            locals.push_back(std::string("/usr/lib/") + sub);
            locals.push_back(std::string("/usr/local/lib/") + sub);
            if (!user.empty()) locals.push_back(user + "/." + sub);
        }
    }
    for (const char* var : {"VST_PATH", "LXVST_PATH"}) {
        const char* env = std::getenv(var);
        if (!env || !*env) continue;
        const std::string s = env;
        for (size_t a = 0; a <= s.size();) {
            const size_t b = std::min(s.find(':', a), s.size());
            if (b > a) locals.push_back(s.substr(a, b - a));
            a = b + 1;
        }
    }
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const std::string& local : locals) {
        char* real = ::realpath(local.c_str(), nullptr);
        if (!real) continue;
        const bool first = seen.insert(real).second;
        std::free(real);
        if (first) out.push_back(plat::os::ToWindowsPath(local));
    }
    return out;
}

// ---------------------------------------------------------------------------
// The scan of the plug-in folders, run on a worker thread

// What one scan reads, finds and builds. The worker alone touches it until it is done.
class PluginFolderScan {
public:
    // `report` is called with what is being looked at and the count of libraries tested
    // of those to test (0 of 0 while the folders are read); `cancelled` is asked before
    // each folder and library.
    PluginFolderScan(const PluginFolders& folders, std::function<void(const std::string&, int32_t, int32_t)> report,
               std::function<bool()> cancelled)
        : folders_(folders), cachePath_(PluginCachePathOf(folders)), report_(std::move(report)),
          cancelled_(std::move(cancelled)) {}

    // Reads the cache file, walks the folders, tests each new library, sorts the list
    // and writes the cache file; the number of libraries newly recognised.
    int32_t Run() {
        list_.count = 0;
        ReadPluginCacheInto(list_, cachePath_);
        const std::string program = PluginProgramFolderOf(folders_), user = WithSlash(folders_.userFolder);
        const struct {
            const char* sub;
            int32_t kind;
        } own[] = {{"VstPlugins\\", 1}, {"Kalvenon\\", 4}, {"BKSynth\\", 8}};
        for (const auto& f : own)
            if (program + f.sub != user) ScanPluginFolder(program + f.sub, -1, "", f.kind);
        if (!folders_.userFolder.empty()) ScanPluginFolder(user, list_.depth, "", 1);
        for (const std::string& f : ExtraPluginFoldersOf(folders_))
            if (WithSlash(f) != user) ScanPluginFolder(f, list_.depth, "", 1);
        int32_t added = 0;
        int32_t done = 0;
        const int32_t total = static_cast<int32_t>(found_.size());
        for (const Found& f : found_) {
            if (cancelled_()) break;
            report_(plat::os::ToLocalPath(f.path), done, total);
            if (const int32_t i = FindPluginIn(list_, f.path, 0); i >= 0) {
                CopyEntryText(list_.entries[static_cast<size_t>(i)]->label, sizeof list_.entries[0]->label, f.label);
            } else {
                auto* e = new PluginEntry;
                e->path = f.path;
                list_.entries.push_back(e);
                list_.count++;
                list_.unusable++;
                added += TestEntry(list_, cachePath_, e, f.label, f.kind, nullptr);
            }
            ++done;
        }
        if (!list_.entries.empty()) {
            SortEntries(list_);
            WritePluginCacheOf(list_, cachePath_);
        }
        return added;
    }

    PluginListState TakeList() { return std::move(list_); }

private:
    struct Found {
        std::string path, label;
        int32_t kind;
    };

    // True the first time the scan reaches `windowsPath`'s real file or folder; false
    // again and for what does not exist. A folder reached again through a link (a link
    // to its own parent, two names of one folder) is not listed again, nor is a library
    // reached by two names.
    bool FirstVisit(const std::string& windowsPath) {
        std::string local = plat::os::ToLocalPath(windowsPath);
        while (local.size() > 1 && local.back() == '/') local.pop_back();
        char* real = ::realpath(local.c_str(), nullptr);
        if (!real) return false;
        const bool first = seen_.insert(real).second;
        std::free(real);
        return first;
    }

    // Lists the libraries of `folder` and, down to `depth` levels (no end when negative),
    // of its sub-folders: each sub-folder's before the folder's own, labelled with the
    // first sub-folder's name below the scanned folder.
    void ScanPluginFolder(const std::string& folder, int32_t depth, const std::string& label, int32_t kind) {
        if (cancelled_()) return;
        const std::string dir = WithSlash(folder);
        if (!FirstVisit(dir)) return;
        report_(plat::os::ToLocalPath(dir), 0, 0);
        std::vector<std::string> subFolders, files;
        plat::os::ReadFolder(dir, [&](const plat::os::FolderEntry& f) {
            if (f.name == "." || f.name == "..") return true;
            if (f.folder) subFolders.push_back(f.name);
            else if (plat::os::WildcardMatch("*.so", f.name)) files.push_back(f.name);
            return true;
        });
        // Only regular files are libraries: a FIFO or device of such a name would make the
        // test wait or read without end.
        std::erase_if(files, [&](const std::string& f) {
            struct stat st{};
            const std::string local = plat::os::ToLocalPath(dir + f);
            if (::stat(local.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return !FirstVisit(dir + f);
            std::fprintf(stderr, "%s: the plug-in scan skips %s: it is not a regular file\n", GetProductName(),
                         local.c_str());
            return true;
        });
        if (depth != 0)
            for (const std::string& s : subFolders) ScanPluginFolder(dir + s, depth - 1, label.empty() ? s : label, kind);
        for (const std::string& f : files) found_.push_back({dir + f, label, kind});
    }

    PluginFolders folders_;
    std::string cachePath_;
    std::function<void(const std::string&, int32_t, int32_t)> report_;
    std::function<bool()> cancelled_;
    PluginListState list_;
    std::set<std::string> seen_;
    std::vector<Found> found_;
};

// The scan under way. Started by the first caller that needs the list; every caller
// meanwhile (also one re-entered from a message handled while another waits) waits for
// this same scan. The window thread waits with its messages handled, and shows the
// progress window; any other thread blocks on the condition.
struct PluginScanRun {
    std::mutex mutex;
    std::condition_variable ended;
    bool finished = false;                 // under mutex: the worker is done
    std::atomic<bool> finishedFlag{false}; // the same, for the window thread's loop
    std::atomic<bool> cancel{false};
    std::atomic<int> pumping{0};           // waiters on the window thread
    bool active = false;                   // under mutex: started and its list not yet taken
    std::thread worker;
    std::unique_ptr<PluginFolderScan> scan;
    int32_t added = 0;
    // What the worker reports, under mutex; one news message is pending at a time.
    std::string what;
    int32_t done = 0, total = 0;
    std::atomic<bool> newsPending{false};
    // The progress window (window thread only) and its handle for the worker's posts;
    // the window it was opened over, which takes no input meanwhile.
    std::unique_ptr<PluginScanWindow> window;
    pw::HWND disabledOwner = nullptr;
    std::atomic<pw::HWND> windowHandle{nullptr};
};
// Lives for the process: a program that ends while a scan runs does not wait for it.
PluginScanRun& g_pluginScanRun = *new PluginScanRun;

bool PluginScanWaitsWithMessages() {
    const AppHooks& hooks = GetAppHooks();
    return IsMainThread() && hooks.hasMainWindow && hooks.hasMainWindow();
}

void ClosePluginScanWindow() {
    if (!g_pluginScanRun.window) return;
    g_pluginScanRun.windowHandle.store(nullptr);
    g_pluginScanRun.window->DestroyWindow();
    g_pluginScanRun.window.reset();
    if (const pw::HWND owner = g_pluginScanRun.disabledOwner; owner && pw::IsWindow(owner)) {
        pw::EnableWindow(owner, true);
        if (pw::IsWindowVisible(owner)) pw::SetActiveWindow(owner);
    }
    g_pluginScanRun.disabledOwner = nullptr;
}

void ShowPluginScanNews() {
    g_pluginScanRun.newsPending.store(false);
    std::string what;
    int32_t done, total;
    {
        std::lock_guard<std::mutex> lock(g_pluginScanRun.mutex);
        what = g_pluginScanRun.what;
        done = g_pluginScanRun.done;
        total = g_pluginScanRun.total;
    }
    if (g_pluginScanRun.window) g_pluginScanRun.window->Show(what, done, total);
}

// Starts the scan with the folders as they are now; false when one is under way.
bool StartPluginScan() {
    {
        std::lock_guard<std::mutex> lock(g_pluginScanRun.mutex);
        if (g_pluginScanRun.active || g_pluginList.count >= 0) return false;
        g_pluginScanRun.active = true;
        g_pluginScanRun.finished = false;
        g_pluginScanRun.finishedFlag.store(false);
        g_pluginScanRun.cancel.store(false);
        g_pluginScanRun.newsPending.store(false);
        g_pluginScanRun.added = 0;
        g_pluginScanRun.what.clear();
        g_pluginScanRun.done = g_pluginScanRun.total = 0;
        g_pluginScanRun.scan = std::make_unique<PluginFolderScan>(
            g_folders,
            [](const std::string& what, int32_t done, int32_t total) {
                {
                    std::lock_guard<std::mutex> l(g_pluginScanRun.mutex);
                    g_pluginScanRun.what = what;
                    g_pluginScanRun.done = done;
                    g_pluginScanRun.total = total;
                }
                if (pw::HWND h = g_pluginScanRun.windowHandle.load(); h && !g_pluginScanRun.newsPending.exchange(true))
                    if (!pw::PostMessage(h, kPluginScanNewsMessage, 0, 0)) g_pluginScanRun.newsPending.store(false);
            },
            [] { return g_pluginScanRun.cancel.load(); });
    }
    // The window is made without the lock held: its creation runs the program's code.
    // As under a modal dialog, the window the progress window opens over is drawn and
    // gets its messages but takes no input until the scan is over, so that the user
    // cannot cut into what the caller is in the middle of.
    if (PluginScanWaitsWithMessages() && !GetAppEngineState().silentMode) {
        const pw::HWND active = pw::GetActiveWindow();
        const pw::HWND owner = active ? pw::GetAncestor(active, pw::GA_ROOT) : nullptr;
        g_pluginScanRun.window = std::make_unique<PluginScanWindow>(
            owner, [] { g_pluginScanRun.cancel.store(true); }, ShowPluginScanNews);
        if (g_pluginScanRun.window->Create()) {
            g_pluginScanRun.windowHandle.store(g_pluginScanRun.window->Handle());
            if (owner && pw::IsWindowEnabled(owner)) {
                pw::EnableWindow(owner, false);
                g_pluginScanRun.disabledOwner = owner;
            }
            pw::ShowWindow(g_pluginScanRun.window->Handle(), pw::SW_SHOWNORMAL);
        } else {
            g_pluginScanRun.window.reset();
        }
    }
    std::lock_guard<std::mutex> lock(g_pluginScanRun.mutex);
    g_pluginScanRun.worker = std::thread([] {
        const int32_t added = g_pluginScanRun.scan->Run();
        {
            std::lock_guard<std::mutex> l(g_pluginScanRun.mutex);
            g_pluginScanRun.added = added;
            g_pluginScanRun.finished = true;
            g_pluginScanRun.finishedFlag.store(true);
        }
        g_pluginScanRun.ended.notify_all();
        // Wakes the window thread's wait (a message with no window does nothing).
        if (g_pluginScanRun.pumping.load() > 0 || g_pluginScanRun.windowHandle.load())
            pw::PostMessage(nullptr, pw::WM_NULL, 0, 0);
    });
    return true;
}

// Waits for the scan under way to end: on the window thread its messages are handled
// meanwhile (the windows are drawn and answer); elsewhere the thread blocks.
void WaitForPluginScan() {
    if (!PluginScanWaitsWithMessages()) {
        std::unique_lock<std::mutex> lock(g_pluginScanRun.mutex);
        g_pluginScanRun.ended.wait(lock, [] { return g_pluginScanRun.finished; });
        return;
    }
    g_pluginScanRun.pumping.fetch_add(1);
    bool quit = false;
    int quitCode = 0;
    pw::MSG m;
    while (!g_pluginScanRun.finishedFlag.load()) {
        // A request to end the program ends the scan after the library under test.
        if (plat::os::TerminationRequested()) g_pluginScanRun.cancel.store(true);
        if (!pw::GetMessage(&m, nullptr, 0, 0)) {
            // The program is to end: the scan stops after the library under test, and
            // the request is handed on to the loop outside.
            quit = true;
            quitCode = static_cast<int>(m.wParam);
            g_pluginScanRun.cancel.store(true);
            std::unique_lock<std::mutex> lock(g_pluginScanRun.mutex);
            g_pluginScanRun.ended.wait(lock, [] { return g_pluginScanRun.finished; });
            break;
        }
        if (!pw::PreTranslateMessage(&m)) {
            pw::TranslateMessage(&m);
            pw::DispatchMessage(&m);
        }
    }
    g_pluginScanRun.pumping.fetch_sub(1);
    ClosePluginScanWindow();
    if (quit) pw::PostQuitMessage(quitCode);
}

// Hands the ended scan's list to the program, once (the first waiter back does it).
void TakePluginScanResult() {
    {
        std::lock_guard<std::mutex> lock(g_pluginScanRun.mutex);
        if (!g_pluginScanRun.active || !g_pluginScanRun.finished) return;
        // The worker has nothing left to do but return.
        if (g_pluginScanRun.worker.joinable()) g_pluginScanRun.worker.join();
        for (PluginEntry* e : g_pluginList.entries) delete e;
        g_pluginList = g_pluginScanRun.scan->TakeList();
        g_pluginScanRun.scan.reset();
        g_pluginScanRun.active = false;
    }
    if (IsMainThread()) ClosePluginScanWindow();
}

// Makes sure the list is read and scanned; the libraries newly recognised when this call
// started the scan, 0 otherwise.
int32_t ScanPluginsOnce() {
    {
        std::lock_guard<std::mutex> lock(g_pluginScanRun.mutex);
        if (g_pluginList.count >= 0 && !g_pluginScanRun.active) return 0;
    }
    const bool started = StartPluginScan();
    WaitForPluginScan();
    TakePluginScanResult();
    if (!started) return 0;
    std::lock_guard<std::mutex> lock(g_pluginScanRun.mutex);
    return g_pluginScanRun.added;
}

PluginEntry* NthEntry(bool instruments, int32_t n) {
    for (PluginEntry* e : g_pluginList.entries) {
        if (!e->Usable()) continue;
        if (((e->flags & kEntryInstrument) != 0) != instruments) continue;
        if (n-- == 0) return e;
    }
    return nullptr;
}

template <class Kind>
VSTPlugin* CreateFromEntry(PluginEntry* e, const char* failure) {
    if (!e) return nullptr;
    auto* p = new Kind;
    if (p->Open(e->path) != 0) {
        delete p;
        char text[512];
        std::snprintf(text, sizeof text, failure, e->name);
        ShowPluginMessage(text);
        return nullptr;
    }
    if (e->name[0]) CopyEntryText(p->displayName, sizeof p->displayName, e->name);
    p->flags |= e->flags & kEntrySpecial;
    p->Reset();
    return p;
}
}  // namespace

PluginFolders& GetPluginFolders() { return g_folders; }
std::vector<std::string> PluginSearchFolders() { return ExtraPluginFoldersOf(g_folders); }
const std::vector<PluginEntry*>& PluginEntries() { return g_pluginList.entries; }

std::string PluginCachePath() { return PluginCachePathOf(g_folders); }

bool IsSpecialPluginName(const std::string& path) {
    const std::string l = Lower(path);
    return l.find("powercore") != std::string::npos || l.find("powered") != std::string::npos ||
           l.find("reaktor") != std::string::npos;
}

int32_t ScanVstPlugins(const std::string& path, void* module) {
    bool ran = false;
    int32_t added = 0;
    {
        std::unique_lock<std::mutex> lock(g_pluginScanRun.mutex);
        ran = g_pluginList.count < 0 || g_pluginScanRun.active;
    }
    if (ran) added += ScanPluginsOnce();
    if (!module) return added;
    added += TestLoadedPluginLibrary(g_pluginList, PluginCachePath(), path, module);
    SortEntries(g_pluginList);
    WritePluginCache();
    return added;
}

plat::win::HWND PluginScanWindowHandle() { return g_pluginScanRun.window ? g_pluginScanRun.window->Handle() : nullptr; }

int32_t GetVstPluginCount() {
    ScanVstPlugins();
    return g_pluginList.usable;
}

int32_t CountVstPlugins(int32_t rescan, int32_t mode) {
    if (rescan) ScanVstPlugins();
    // Mode 2 adds the ReWire devices, listed after the VST instruments.
    const int32_t rewire = (mode & 2) ? GetReWireDeviceCount() : 0;
    if ((mode & 8) && (mode & 1)) return g_pluginList.instruments + rewire;
    if (mode & 8) return g_pluginList.suiteInstruments + rewire;
    if (mode & 1) return g_pluginList.instruments - g_pluginList.suiteInstruments + rewire;
    return rewire;
}

int32_t CountVstEffects(int32_t mode) {
    ScanVstPlugins();
    const int32_t e = g_pluginList.usable - g_pluginList.instruments;
    if (e <= 0) return 0;
    if ((mode & 4) && (mode & 1)) return e;
    if (mode & 4) return g_pluginList.suiteEffects;
    if (mode & 1) return std::max(0, e - g_pluginList.suiteEffects);
    return 0;
}

PluginEntry* GetInstrumentEntry(int32_t n, char* text, int32_t size) {
    ScanVstPlugins();
    PluginEntry* e = nullptr;
    for (PluginEntry* x : g_pluginList.entries)
        if ((x->flags & kEntryInstrument) && n-- == 0) {
            e = x;
            break;
        }
    if (e && text && size > 0) std::snprintf(text, static_cast<size_t>(size), "%s", e->name);
    return e;
}

PluginEntry* GetEffectEntry(int32_t n, char* text, int32_t size) {
    ScanVstPlugins();
    PluginEntry* e = NthEntry(false, n);
    if (e && text && size > 0) std::snprintf(text, static_cast<size_t>(size), "%s", e->name);
    return e;
}

void HidePluginEntry(int32_t n) {
    if (PluginEntry* e = NthEntry(false, n)) {
        Count(g_pluginList, e, -1);
        e->flags |= kEntryRemoved;
        Count(g_pluginList, e, +1);
    }
}

int32_t FindPluginEntry(const std::string& path, uint32_t mask) { return FindPluginIn(g_pluginList, path, mask); }

PluginEntry* GetPluginEntry(const VSTPlugin* plugin) {
    if (!plugin) return nullptr;
    const int32_t i = FindPluginEntry(plugin->path, kEntryRemoved | kEntryFailed | kEntryTesting);
    return i >= 0 ? g_pluginList.entries[static_cast<size_t>(i)] : nullptr;
}

VSTPlugin* CreateVstInstrument(int32_t index) {
    ScanVstPlugins();
    PluginEntry* e = nullptr;
    for (PluginEntry* x : g_pluginList.entries)
        if (x->Usable() && (x->flags & kEntryInstrument) && index-- == 0) {
            e = x;
            break;
        }
    return CreateFromEntry<VSTInstrument>(e, "Failed to create VST instrument:\n\n%s");
}

VSTPlugin* CreateVstEffect(int32_t index) {
    ScanVstPlugins();
    return CreateFromEntry<VSTFX>(NthEntry(false, index), "Failed to create VST effect:\n\n%s");
}

void FreePluginList() {
    // A scan under way stops after the library under test; what it found is kept in the
    // cache file.
    bool scanning;
    {
        std::lock_guard<std::mutex> lock(g_pluginScanRun.mutex);
        scanning = g_pluginScanRun.active;
    }
    if (scanning) {
        g_pluginScanRun.cancel.store(true);
        WaitForPluginScan();
        TakePluginScanResult();
    }
    if (!g_pluginList.entries.empty()) WritePluginCache();
    for (PluginEntry* e : g_pluginList.entries) delete e;
    g_pluginList.entries.clear();
    g_pluginList.count = -1;
}

bool ReadPluginCache() { return ReadPluginCacheInto(g_pluginList, PluginCachePath()); }

bool WritePluginCache() { return WritePluginCacheOf(g_pluginList, PluginCachePath()); }

std::string PluginSubFolder(const PluginEntry* e) {
    if (!e) return std::string();
    const size_t slash = e->path.find_last_of('\\');
    if (slash == std::string::npos) return std::string();
    const std::string folder = Lower(e->path.substr(0, slash + 1));
    std::vector<std::string> roots = ExtraPluginFoldersOf(g_folders);
    if (!g_folders.userFolder.empty()) roots.push_back(g_folders.userFolder);
    std::string best;
    for (const std::string& r : roots) {
        const std::string root = Lower(WithSlash(r));
        if (folder.rfind(root, 0) == 0 && root.size() > best.size()) best = root;
    }
    if (best.empty() || folder.size() <= best.size()) return std::string();
    return e->path.substr(best.size(), slash - best.size());
}

int32_t RegisterPluginLibrary(const std::string& path, bool unregister, std::string* message) {
    const std::string local = plat::os::ToLocalPath(path);
    // Told by its bytes first: only a shared object of this machine that defines a
    // plug-in or registration entry is a plug-in library; anything else is left alone
    // (it is no plug-in) and nothing of it is loaded.
    const plat::vst::ElfExports elf = plat::vst::ElfExports::OfFile(local);
    const bool registers = elf.Exports(unregister ? "DllUnregisterServer" : "DllRegisterServer");
    const bool plugin = !unregister && (elf.Exports("VSTPluginMain") || elf.Exports("main"));
    if (!registers && !plugin) return 0;
    // Then run in a process of its own as the program will run it (loaded, its plug-in
    // made and asked): one that crashes or hangs there is never loaded here.
    std::string answer;
    if (!plat::vst::RunInChildProcess({"vst", path}, [&path] { return DescribeVstLibrary(path, nullptr); }, &answer,
                                      PluginScanAnswerMs) ||
        (!registers && answer.rfind("ok\n", 0) != 0)) {
        if (message)
            *message = local + " is not loaded: it failed when it was tried in a process of its own (it crashed, hung, "
                               "or made no plug-in).";
        return 0;
    }
    void* library = plat::vst::OpenPluginLibrary(path);
    if (!library) return 0;
    int32_t result = 0;
    // Libraries with the registration entries of the DirectX plug-in libraries.
    using RegisterProc = int32_t (*)();
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    if (auto* proc = reinterpret_cast<RegisterProc>(plat::vst::FindLibraryExport(library, entry))) {
        int32_t code = -1;
        const bool ran = plat::vst::GuardedPluginCall([&] { code = proc(); });
        char text[256];
        if (!ran || code < 0) {
            std::snprintf(text, sizeof text, unregister ? "Unregistering failed with ErrorCode: 0x%X."
                                                        : "Registering failed with ErrorCode: 0x%X.",
                          static_cast<unsigned>(code));
        } else {
            std::snprintf(text, sizeof text, "%s", unregister ? "DirectX-PlugIn unregistered successfully."
                                                              : "DirectX-PlugIn registered successfully.");
            result = 1;
        }
        if (message) *message = text;
    } else if (!unregister && plat::vst::FindPluginEntry(library)) {
        // A VST plug-in: this one file joins the cache.
        ScanVstPlugins(path, library);
        const int32_t i = FindPluginEntry(path, 0);
        result = i >= 0 && g_pluginList.entries[static_cast<size_t>(i)]->Usable() ? 1 : 0;
    }
    plat::vst::ClosePluginLibrary(library);
    return result;
}

// The plug-in list and its cache file (see PluginList.h).
#include "plugins/PluginList.h"
#include "plugins/ReWireHost.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <sys/stat.h>

#include "engine/base/Messages.h"
#include "platform/os/files/Folder.h"
#include "platform/os/files/FolderList.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Text.h"
#include "platform/vst/PluginLibrary.h"
#include "plugins/PluginFiles.h"

namespace {
std::vector<PluginEntry*> g_entries;
int32_t g_count = -1;  // -1: not read yet
int32_t g_usable = 0, g_unusable = 0, g_instruments = 0, g_suiteInstruments = 0, g_suiteEffects = 0;
constexpr int32_t kDefaultRecursionDepth = 2;
int32_t g_depth = kDefaultRecursionDepth;
int32_t g_cacheVersion = 0;
PluginFolders g_folders;
// How long a library being tested may take to answer before the scan skips it.
constexpr int kScanAnswerMs = 5000;
// The real paths of the folders and libraries one scan has visited: a folder reached
// again through a link (a link to its own parent, two names of one folder) is not
// listed again, nor is a library reached by two names.
std::set<std::string> g_scanSeen;

// True the first time a scan reaches `windowsPath`'s real file or folder; false again
// and for what does not exist.
bool FirstVisit(const std::string& windowsPath) {
    std::string local = plat::os::ToLocalPath(windowsPath);
    while (local.size() > 1 && local.back() == '/') local.pop_back();
    char* real = ::realpath(local.c_str(), nullptr);
    if (!real) return false;
    const bool first = g_scanSeen.insert(real).second;
    std::free(real);
    return first;
}

void CopyEntryText(char* to, size_t size, const std::string& from) { std::snprintf(to, size, "%s", from.c_str()); }

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

void Count(const PluginEntry* e, int32_t sign) {
    if (!e->Usable()) {
        g_unusable += sign;
        return;
    }
    g_usable += sign;
    if (e->flags & kEntryInstrument) {
        g_instruments += sign;
        if (e->flags & kEntrySuite) g_suiteInstruments += sign;
    } else if (e->flags & kEntrySuite) {
        g_suiteEffects += sign;
    }
}

std::string ProgramFolder() {
    return g_folders.programFolder.empty() ? plat::os::ProgramFolderWin() : g_folders.programFolder;
}

std::string WithSlash(std::string f) {
    if (!f.empty() && f.back() != '\\' && f.back() != '/') f += '\\';
    return f;
}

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
    auto test = [&path, module]() -> std::string {
        VSTPlugin p;
        if (p.Open(path, module) != 0) return "fail";
        std::ostringstream o;
        o << "ok\n" << p.flags << "\n" << p.version << "\n" << p.GetName() << "\n" << p.vendor << "\n";
        if (module) p.module = nullptr;
        return o.str();
    };
    std::string text;
    if (module) {
        text = test();
    } else if (!plat::vst::RunInChildProcess(test, &text, kScanAnswerMs, &timedOut)) {
        if (timedOut)
            std::fprintf(stderr, "%s: the plug-in %s gave no answer within %d seconds; the scan skips it\n",
                         GetProductName(), plat::os::ToLocalPath(path).c_str(), kScanAnswerMs / 1000);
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

int32_t TestEntry(PluginEntry* e, const std::string& label, int32_t kind, void* module) {
    CopyEntryText(e->label, sizeof e->label, label);
    e->flags = kEntryTesting;
    WritePluginCache();
    const TestResult r = TestLibrary(e->path, module);
    int32_t added = 0;
    if (!r.ok) {
        e->flags = kEntryFailed;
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
    g_unusable--;
    Count(e, +1);
    return added;
}

int32_t ScanPluginFolder(const std::string& folder, void* module, int32_t depth, const std::string& label,
                         int32_t kind) {
    int32_t added = 0;
    if (module) {
        int32_t i = FindPluginEntry(folder, 0);
        PluginEntry* e = i >= 0 ? g_entries[static_cast<size_t>(i)] : nullptr;
        if (!e) {
            e = new PluginEntry;
            e->path = folder;
            g_entries.push_back(e);
            g_count++;
            g_unusable++;
        } else {
            Count(e, -1);
            g_unusable++;
        }
        return TestEntry(e, label, kind, module);
    }
    const std::string dir = WithSlash(folder);
    if (!FirstVisit(dir)) return 0;
    std::vector<std::string> subFolders, files;
    plat::os::ReadFolder(dir, [&](const plat::os::FolderEntry& f) {
        if (f.name == "." || f.name == "..") return true;
        if (f.folder) subFolders.push_back(f.name);
        else if (plat::os::WildcardMatch("*.so", f.name)) files.push_back(f.name);
        return true;
    });
    // Only regular files are libraries: a FIFO or device of such a name would make the
    // test wait or read without end.
    std::erase_if(files, [&dir](const std::string& f) {
        struct stat st{};
        const std::string local = plat::os::ToLocalPath(dir + f);
        if (::stat(local.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return !FirstVisit(dir + f);
        std::fprintf(stderr, "%s: the plug-in scan skips %s: it is not a regular file\n", GetProductName(), local.c_str());
        return true;
    });
    if (depth != 0)
        for (const std::string& s : subFolders)
            added += ScanPluginFolder(dir + s, nullptr, depth - 1, label.empty() ? s : label, kind);
    for (const std::string& f : files) {
        const std::string path = dir + f;
        if (const int32_t i = FindPluginEntry(path, 0); i >= 0) {
            CopyEntryText(g_entries[static_cast<size_t>(i)]->label, sizeof g_entries[0]->label, label);
            continue;
        }
        auto* e = new PluginEntry;
        e->path = path;
        g_entries.push_back(e);
        g_count++;
        g_unusable++;
        added += TestEntry(e, label, kind, nullptr);
    }
    return added;
}

void SortEntries() {
    auto key = [](const PluginEntry* e) {
        if (!(e->flags & kEntryInstrument) && e->label[0]) return Lower(std::string(e->label)) + '\x01' + Lower(e->name);
        return Lower(e->name);
    };
    std::stable_sort(g_entries.begin(), g_entries.end(), [&](const PluginEntry* a, const PluginEntry* b) {
        const bool sa = a->flags & kEntrySuite, sb = b->flags & kEntrySuite;
        if (sa != sb) return sa;
        return key(a) < key(b);
    });
}

std::vector<std::string> ExtraFolders() {
    if (!g_folders.extraFolders.empty() || !g_folders.useStandardFolders) return g_folders.extraFolders;
    std::vector<std::string> out;
    if (const char* env = std::getenv("VST_PATH"); env && *env) {
        std::string s = env;
        for (size_t a = 0; a <= s.size();) {
            const size_t b = std::min(s.find(':', a), s.size());
            if (b > a) out.push_back(plat::os::ToWindowsPath(s.substr(a, b - a)));
            a = b + 1;
        }
        return out;
    }
    for (const char* f : {"/usr/lib/vst", "/usr/local/lib/vst"}) out.push_back(plat::os::ToWindowsPath(f));
    if (const char* home = std::getenv("HOME"); home && *home) out.push_back(plat::os::ToWindowsPath(std::string(home) + "/.vst"));
    return out;
}

PluginEntry* NthEntry(bool instruments, int32_t n) {
    for (PluginEntry* e : g_entries) {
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
const std::vector<PluginEntry*>& PluginEntries() { return g_entries; }

std::string PluginCachePath() {
    return g_folders.cacheFile.empty() ? ProgramFolder() + "VstPlugins.ini" : g_folders.cacheFile;
}

bool IsSpecialPluginName(const std::string& path) {
    const std::string l = Lower(path);
    return l.find("powercore") != std::string::npos || l.find("powered") != std::string::npos ||
           l.find("reaktor") != std::string::npos;
}

int32_t ScanVstPlugins(const std::string& path, void* module) {
    bool ran = false;
    int32_t added = 0;
    if (g_count < 0) {
        g_count = g_usable = g_unusable = g_instruments = g_suiteInstruments = g_suiteEffects = 0;
        g_scanSeen.clear();
        ReadPluginCache();
        const std::string program = ProgramFolder(), user = WithSlash(g_folders.userFolder);
        const struct {
            const char* sub;
            int32_t kind;
        } own[] = {{"VstPlugins\\", 1}, {"Kalvenon\\", 4}, {"BKSynth\\", 8}};
        for (const auto& f : own)
            if (program + f.sub != user) added += ScanPluginFolder(program + f.sub, nullptr, -1, "", f.kind);
        if (!g_folders.userFolder.empty()) added += ScanPluginFolder(user, nullptr, g_depth, "", 1);
        for (const std::string& f : ExtraFolders())
            if (WithSlash(f) != user) added += ScanPluginFolder(f, nullptr, g_depth, "", 1);
        ran = true;
    }
    if (module) {
        added += ScanPluginFolder(path, module, 0, "", 1);
        ran = true;
    }
    if (!ran) return 0;
    if (!g_entries.empty()) {
        SortEntries();
        WritePluginCache();
    }
    return added;
}

int32_t GetVstPluginCount() {
    ScanVstPlugins();
    return g_usable;
}

int32_t CountVstPlugins(int32_t rescan, int32_t mode) {
    if (rescan) ScanVstPlugins();
    // Mode 2 adds the ReWire devices, listed after the VST instruments.
    const int32_t rewire = (mode & 2) ? GetReWireDeviceCount() : 0;
    if ((mode & 8) && (mode & 1)) return g_instruments + rewire;
    if (mode & 8) return g_suiteInstruments + rewire;
    if (mode & 1) return g_instruments - g_suiteInstruments + rewire;
    return rewire;
}

int32_t CountVstEffects(int32_t mode) {
    ScanVstPlugins();
    const int32_t e = g_usable - g_instruments;
    if (e <= 0) return 0;
    if ((mode & 4) && (mode & 1)) return e;
    if (mode & 4) return g_suiteEffects;
    if (mode & 1) return std::max(0, e - g_suiteEffects);
    return 0;
}

PluginEntry* GetInstrumentEntry(int32_t n, char* text, int32_t size) {
    ScanVstPlugins();
    PluginEntry* e = nullptr;
    for (PluginEntry* x : g_entries)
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
        Count(e, -1);
        e->flags |= kEntryRemoved;
        Count(e, +1);
    }
}

int32_t FindPluginEntry(const std::string& path, uint32_t mask) {
    const std::string l = Lower(path);
    for (size_t i = 0; i < g_entries.size(); ++i)
        if (!(g_entries[i]->flags & mask) && Lower(g_entries[i]->path) == l) return static_cast<int32_t>(i);
    return -1;
}

PluginEntry* GetPluginEntry(const VSTPlugin* plugin) {
    if (!plugin) return nullptr;
    const int32_t i = FindPluginEntry(plugin->path, kEntryRemoved | kEntryFailed | kEntryTesting);
    return i >= 0 ? g_entries[static_cast<size_t>(i)] : nullptr;
}

VSTPlugin* CreateVstInstrument(int32_t index) {
    ScanVstPlugins();
    PluginEntry* e = nullptr;
    for (PluginEntry* x : g_entries)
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
    if (!g_entries.empty()) WritePluginCache();
    for (PluginEntry* e : g_entries) delete e;
    g_entries.clear();
    g_count = -1;
}

// ---------------------------------------------------------------------------
// Cache file

namespace {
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
}  // namespace

bool ReadPluginCache() {
    // The depth is the cache file's own: a file without it (or no file) scans at the
    // default depth, not at what an earlier list's file said.
    g_depth = kDefaultRecursionDepth;
    std::string bytes;
    if (!ReadWholeFileWin(PluginCachePath(), &bytes)) return false;
    g_cacheVersion = 0;
    PluginEntry* last = nullptr;
    std::istringstream in(bytes);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > 1023) line.resize(1023);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line.rfind("DirectoryRecursionDepth=", 0) == 0) {
            g_depth = std::atoi(line.c_str() + 24);
            continue;
        }
        if (line.rfind("IniVersion=", 0) == 0) {
            g_cacheVersion = std::atoi(line.c_str() + 11);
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
        if (g_cacheVersion < kPluginCacheVersion && IsSpecialPluginName(path)) e->flags |= kEntrySpecial;
        g_entries.push_back(e);
        g_count++;
        Count(e, +1);
        last = e;
    }
    return true;
}

bool WritePluginCache() {
    std::string out;
    char buf[2048];
    std::snprintf(buf, sizeof buf, "IniVersion=%d\nDirectoryRecursionDepth=%d\n", kPluginCacheVersion, g_depth);
    out += buf;
    for (const PluginEntry* e : g_entries) {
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
    return plat::os::WriteFileReplacingWin(PluginCachePath(), out, true);
}

std::string PluginSubFolder(const PluginEntry* e) {
    if (!e) return std::string();
    const size_t slash = e->path.find_last_of('\\');
    if (slash == std::string::npos) return std::string();
    const std::string folder = Lower(e->path.substr(0, slash + 1));
    std::vector<std::string> roots = ExtraFolders();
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
        result = i >= 0 && g_entries[static_cast<size_t>(i)]->Usable() ? 1 : 0;
    }
    plat::vst::ClosePluginLibrary(library);
    return result;
}

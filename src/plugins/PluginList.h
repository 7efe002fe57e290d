// The list of known plug-in libraries: read from the cache file "VstPlugins.ini",
// completed by scanning the plug-in folders on a worker thread (each new library tested
// once, in a child process), and the creation of instruments and effects from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/windows/Window.h"
#include "plugins/VSTPlugin.h"

// Entry flags.
constexpr uint32_t kEntryInstrument = 0x1, kEntryRemoved = 0x2, kEntryFailed = 0x4, kEntryTesting = 0x200,
                   kEntrySpecial = 0x8000, kEntrySuite = 0x80000;
constexpr int32_t kPluginCacheVersion = 7150;

struct PluginEntry {
    uint32_t flags = 0;
    std::string path;  // Windows form
    char name[64] = {};
    char description[64] = {};
    char version[16] = {};
    int32_t faders[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    char label[512] = {};
    uint32_t genericShown = 0;
    bool Usable() const { return !(flags & (kEntryRemoved | kEntryFailed | kEntryTesting)); }
};

// Where the list looks: the cache file, the program's folders, the user's folder
// (the "VSTPluginsDirectory" setting) and the further folders of this system
// (the system's and the user's lxvst and vst folders, then $VST_PATH and $LXVST_PATH).
struct PluginFolders {
    std::string cacheFile;     // Windows form; empty: "VstPlugins.ini" in the program folder
    std::string programFolder; // Windows form with a trailing '\'; empty: the program's folder
    std::string userFolder;    // the setting
    std::vector<std::string> extraFolders;  // empty: the standard folders and $VST_PATH
    bool useStandardFolders = true;
};
PluginFolders& GetPluginFolders();
// The further folders the scan searches (Windows form), each real folder once.
std::vector<std::string> PluginSearchFolders();
// How long a library being tested may take to answer before the scan skips it (ms).
extern int32_t PluginScanAnswerMs;

// Makes sure the list is read and the folders scanned (once), then with a module adds or
// refreshes that one library. The scan runs on a worker thread; the caller waits for it,
// on the window thread with the windows drawn and answering and the progress window
// shown (its Cancel ends the scan after the library under test, keeping what was found).
// Every caller while a scan runs, also one from a message handled during the wait, waits
// for that same scan. The libraries newly recognised (0 for a caller that only waited).
int32_t ScanVstPlugins(const std::string& path = std::string(), void* module = nullptr);
// Opens the library at `path` (or the one already loaded as `module`) as a plug-in and
// describes it: "ok", its flags, version, name and vendor a line each, or "fail". The
// scan asks this of each library in a process of its own (the probe program's "vst").
std::string DescribeVstLibrary(const std::string& path, void* module);
// The progress window of the scan under way (null when none).
plat::win::HWND PluginScanWindowHandle();
int32_t GetVstPluginCount();
int32_t CountVstPlugins(int32_t rescan, int32_t mode);
int32_t CountVstEffects(int32_t mode);
PluginEntry* GetInstrumentEntry(int32_t n, char* text, int32_t size);
PluginEntry* GetEffectEntry(int32_t n, char* text, int32_t size);
void HidePluginEntry(int32_t n);
int32_t FindPluginEntry(const std::string& path, uint32_t mask);
PluginEntry* GetPluginEntry(const VSTPlugin* plugin);
const std::vector<PluginEntry*>& PluginEntries();
VSTPlugin* CreateVstInstrument(int32_t index);
VSTPlugin* CreateVstEffect(int32_t index);
void FreePluginList();
bool ReadPluginCache();
bool WritePluginCache();
bool IsSpecialPluginName(const std::string& path);
// The sub-folder of the plug-in folders in which the entry's library lies ("" for a
// library in such a folder itself).
std::string PluginSubFolder(const PluginEntry* entry);
// A library offered as a plug-in (dropped on a project window): a VST plug-in
// library (exporting "VSTPluginMain" or "main") joins the cache; one with the
// DirectX registration entries is registered (unregistered with `unregister`) and
// *message says how that went. 1 on success, 0 otherwise (silently for a file that
// is no plug-in).
int32_t RegisterPluginLibrary(const std::string& path, bool unregister, std::string* message);
// The cache file in use (Windows form).
std::string PluginCachePath();
// The message shown when creation fails (the program's message box; stderr without).
extern void (*g_pluginMessage)(const std::string& text);

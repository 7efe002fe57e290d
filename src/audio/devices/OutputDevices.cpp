// Output device list, names, settings storage, unit lookups, play-state and
// routing operations.
#include "audio/devices/OutputDevices.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio/devices/AudioUnits.h"
#include "audio/devices/IO_Interface.h"
#include "audio/play/PlayState.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "platform/os/files/Profile.h"

// Keeps one table of devices per kind (wave out, wave in, ASIO out, ASIO in) and maps list
// positions to devices, devices to output units, and tracks or buses to outputs. A table stores
// device records by device index, while its order array turns a list position into such an index,
// with -1 for an empty slot. Listing fills the counts and order, loading overlays saved positions,
// names and hidden flags, and OrderDeviceList then rebuilds the order, so ASIO pairs must be
// listed before their settings are loaded. Unit lookups use list positions and depend on
// MultiDeviceMode, which SetMultiDeviceMode derives from the project. The last part edits project
// data: output routing, surround flags and the bus targets that shift when tracks are inserted,
// deleted or moved.
int32_t MultiDeviceMode = 0;

namespace {

// Order slots need -1 rather than 0, because 0 is a valid device index and a zeroed table would
// seem to list device 0 everywhere.
constexpr DeviceTable ClearedTable() {
    DeviceTable t{};
    for (int32_t& o : t.dt_Order) o = -1;
    return t;
}

// The tables start out clear, as part of the program's image: a run that lists few
// devices never brings in the pages of the rest, and a clear set is not cleared again.
constinit DeviceTable g_tables[4] = {ClearedTable(), ClearedTable(), ClearedTable(), ClearedTable()};
std::atomic<bool> g_tablesUsed{false};       // used here since they were last cleared
std::atomic<bool> g_tablesHandedOut{false};  // someone outside holds a table's address

DeviceTable* Tables() {
    // The flag is read first and stored only on the first use, so repeated lookups do not write to
    // its memory again.
    if (!g_tablesUsed.load(std::memory_order_relaxed)) g_tablesUsed.store(true, std::memory_order_relaxed);
    return g_tables;
}
// Used while GI is null; once it exists, the pair counts are read from GI instead.
int32_t g_outPairs = 0, g_inPairs = 0;
// -1 means not asked yet. A result of 0 is a real answer and is kept, so the system is not asked
// again on each call.
int32_t g_realOut = -1, g_realIn = -1;
std::string g_settingsFile;
FollowState g_follow;

void ClearTable(DeviceTable& t) {
    std::memset(&t, 0, sizeof t);
    for (int32_t& o : t.dt_Order) o = -1;
}

}  // namespace

// Once an address has left here, its holder can write to the table without going through Tables().
// The handed-out flag is therefore never reset, and from then on ClearDeviceTables does the full
// clear each time.
DeviceTable* GetDeviceTable(int type) {
    if (type < 0 || type >= 4) return nullptr;
    g_tablesHandedOut.store(true, std::memory_order_relaxed);
    return &Tables()[type];
}

// Returns early only if nothing here has used the tables since the last clear and no address was
// given out. Clearing also drops names and hidden flags, which come back only through a load or
// apply.
void ClearDeviceTables() {
    if (!g_tablesUsed.load(std::memory_order_relaxed) && !g_tablesHandedOut.load(std::memory_order_relaxed)) return;
    for (DeviceTable& t : g_tables) ClearTable(t);
    g_tablesUsed.store(false, std::memory_order_relaxed);
}

// A positive count in GI wins. Otherwise the system is asked once, capped at 128, and the cached
// number is returned until CountAudioDevices refreshes it.
int32_t RealOutputDeviceCount() {
    if (GI && GI->gi_WaveOutDevices > 0) return GI->gi_WaveOutDevices;
    if (g_realOut < 0) g_realOut = std::min<int32_t>(128, static_cast<int32_t>(plat::audio::WaveOutGetNumDevs()));
    return g_realOut;
}
int32_t PairOutputDeviceCount() { return GI ? GI->gi_OutputEntries : g_outPairs; }
int32_t RealInputDeviceCount() {
    if (GI && GI->gi_WaveInDevices > 0) return GI->gi_WaveInDevices;
    if (g_realIn < 0) g_realIn = std::min<int32_t>(128, static_cast<int32_t>(plat::audio::WaveInGetNumDevs()));
    return g_realIn;
}
int32_t PairInputDeviceCount() { return GI ? GI->gi_InputEntries : g_inPairs; }

// A negative argument leaves that count as it is, so one direction can be set alone. The local
// copies are written even when GI exists, which keeps both in step.
void SetPairDeviceCounts(int32_t outPairs, int32_t inPairs) {
    if (outPairs >= 0) g_outPairs = outPairs;
    if (inPairs >= 0) g_inPairs = inPairs;
    if (GI) {
        if (outPairs >= 0) GI->gi_OutputEntries = outPairs;
        if (inPairs >= 0) GI->gi_InputEntries = inPairs;
    }
}

// Asks the system again and replaces the cached counts. Either pointer may be null. The refreshed
// cache is not what RealOutputDeviceCount returns while GI holds a positive count.
void CountAudioDevices(int32_t* waveIn, int32_t* waveOut) {
    g_realOut = std::min<int32_t>(128, static_cast<int32_t>(plat::audio::WaveOutGetNumDevs()));
    g_realIn = std::min<int32_t>(128, static_cast<int32_t>(plat::audio::WaveInGetNumDevs()));
    if (waveOut) *waveOut = g_realOut;
    if (waveIn) *waveIn = g_realIn;
}

bool IsAsioMode() { return (GetEngineSettings().Flags4 & 0x20000u) != 0; }

// Returns a reference, so callers set the driver name by assigning to it. An empty name means no
// driver is chosen, and listing, saving and loading of ASIO tables then do nothing or give zero
// pairs.
std::string& AsioDriverName() {
    static std::string name;
    return name;
}

// Lists at most four pairs but records up to 128. With 6 pairs, dt_PairCount is 6, dt_Count is 4,
// the order runs 0 to 5, and devices 4 and 5 get the hidden bit. With 3 pairs both counts are 3
// and nothing is hidden.
void ListAsioDevicePairs(DeviceTable& t, int32_t pairs) {
    int32_t listed = pairs;
    if (pairs > 128) {
        pairs = 128;
        listed = 4;
    } else if (pairs > 4) {
        listed = 4;
    }
    t.dt_PairCount = pairs;
    t.dt_Count = listed;
    for (int32_t i = 0; i < kMaxDevices; ++i) t.dt_Order[i] = i < pairs ? i : -1;
    // Only sets the bit: a pair that was hidden earlier stays hidden even if it now falls within
    // the listed ones.
    for (int32_t i = listed; i < pairs; ++i) t.dt_Devices[i].adi_Hidden |= 1;
}

// Writes the plain order 0, 1, 2 and so on, without looking at saved positions or hidden flags;
// those take effect when OrderDeviceList runs. A negative answer from the ASIO driver counts as
// zero.
void BuildOutputDeviceList() {
    if (IsAsioMode()) {
        DeviceTable& t = Tables()[kAsioOutTable];
        ListAsioDevicePairs(t, AsioDriverName().empty() ? 0 : std::max(0, DLLwaveOutGetNumDevs()));
        return;
    }
    DeviceTable& t = Tables()[kWaveOutTable];
    const int32_t count = std::min(128, RealOutputDeviceCount() + PairOutputDeviceCount());
    t.dt_Count = count;
    for (int32_t i = 0; i < kMaxDevices; ++i) t.dt_Order[i] = i < count ? i : -1;
}

// Builds the wave list on first demand, when its count is still 0. The ASIO count is returned as
// stored, so an ASIO list has to be built beforehand.
int GetNumOutputDevices() {
    if (IsAsioMode()) return Tables()[kAsioOutTable].dt_Count;
    DeviceTable& t = Tables()[kWaveOutTable];
    if (t.dt_Count == 0) BuildOutputDeviceList();
    return t.dt_Count;
}

// Counts devices from the driver or the system, hidden ones included, whereas GetNumOutputDevices
// returns the length of the visible list.
int GetNumAudioOutDevices() {
    if (IsAsioMode()) return DLLwaveOutGetNumDevs();
    return std::min(128, RealOutputDeviceCount() + PairOutputDeviceCount());
}

int GetNumAudioInDevices() {
    if (IsAsioMode()) return DLLwaveInGetNumDevs();
    return std::min(128, RealInputDeviceCount() + PairInputDeviceCount());
}

static DeviceTable& ActiveOutTable() { return Tables()[IsAsioMode() ? kAsioOutTable : kWaveOutTable]; }

// Negative positions pass through unchanged, so special values survive the mapping. With an order
// of 2, 0, -1, position 1 gives device 0, and position 5 falls back to the first listed device, 2.
// An empty list gives 0.
int MapOutputDevice(int position) {
    if (position < 0) return position;
    DeviceTable& t = ActiveOutTable();
    if (position < kMaxDevices && t.dt_Order[position] >= 0) return t.dt_Order[position];
    return t.dt_Order[0] >= 0 ? t.dt_Order[0] : 0;
}

// Takes a device index, not a list position; use MapOutputDevice first if you have a position. The
// pointer leads into the active table, so it refers to the mode in force at the time of the call.
AudioDeviceInfo* GetOutputDeviceInfo(int device) {
    if (device < 0 || device >= kMaxDevices) return nullptr;
    return &ActiveOutTable().dt_Devices[device];
}

int IsInList(int32_t key, const int32_t* list, int32_t count) { return IndexInList(key, list, count) >= 0 ? 1 : 0; }

int IndexInList(int32_t key, const int32_t* list, int32_t count) {
    for (int32_t i = 0; list && i < count; ++i)
        if (list[i] == key) return i;
    return -1;
}

// Turns a pair name into the name of one side, in place. "Drv ( 1+ 2)" becomes "Drv ( 1)" for the
// left and "Drv ( 2)" for the right. If there is no plus sign, or no digit next to it on the side
// to be dropped, "-L" or "-R" is appended instead, as in "Speakers-L".
void FormatMonoChannelName(char* name, int size, int right) {
    if (!name || size <= 0) return;
    std::string s = name;
    const size_t plus = s.rfind('+');
    bool removed = false;
    if (plus != std::string::npos) {
        if (!right) {
            // Drop the plus sign and the spaces and digits after it.
            size_t end = plus + 1;
            // The cast matters: isdigit is undefined for negative values, which accented
            // characters can have where char is signed.
            while (end < s.size() && (s[end] == ' ' || std::isdigit(static_cast<unsigned char>(s[end])))) {
                if (std::isdigit(static_cast<unsigned char>(s[end]))) removed = true;
                ++end;
            }
            // Erased only if a digit was passed, so a name such as "A + B" keeps its plus sign and
            // gets the suffix.
            if (removed) s.erase(plus, end - plus);
        } else {
            // Drop the plus sign and the digits and spaces before it, back to the parenthesis.
            size_t begin = plus;
            while (begin > 0 && (s[begin - 1] == ' ' || std::isdigit(static_cast<unsigned char>(s[begin - 1])))) {
                if (std::isdigit(static_cast<unsigned char>(s[begin - 1]))) removed = true;
                --begin;
            }
            if (removed) s.erase(begin, plus + 1 - begin);
        }
    }
    if (!removed) s += right ? "-R" : "-L";
    std::snprintf(name, static_cast<size_t>(size), "%s", s.c_str());
}

// The text goes to out; the return value is only the user's stored name, or null if there is none.
// Null therefore does not mean failure: a driver name may still have been written. An invalid
// position leaves out empty. The returned pointer is the full stored name, without the left or
// right change made in out.
const char* GetAudioOutDeviceName(int position, char* out, int size, uint32_t flags) {
    if (!out || size <= 0) return nullptr;
    out[0] = 0;
    DeviceTable& t = ActiveOutTable();
    if (position < 0 || position >= t.dt_Count || position >= kMaxDevices || t.dt_Order[position] < 0) return nullptr;
    const int device = MapOutputDevice(position);
    const AudioDeviceInfo& info = t.dt_Devices[device];
    const char* stored = nullptr;
    if (info.adi_Name[0]) {
        std::snprintf(out, static_cast<size_t>(size), "%s", info.adi_Name);
        stored = info.adi_Name;
    } else if (IsAsioMode()) {
        // Channels are numbered from 1 and come in pairs, so device 1 gives p = 2 and the text "(
        // 3+ 4)".
        const int p = 2 * device;
        if (flags & 1)
            std::snprintf(out, static_cast<size_t>(size), "%s (%2d+%2d)    %s", AsioDriverName().c_str(), p + 1, p + 2,
                          "");
        else
            std::snprintf(out, static_cast<size_t>(size), "%s (%2d+%2d)", AsioDriverName().c_str(), p + 1, p + 2);
    } else {
        plat::audio::WaveOutCaps caps{};
        if (DLLwaveOutGetDevCaps(device, &caps) == 0) std::snprintf(out, static_cast<size_t>(size), "%s", caps.szPname);
    }
    // Bit 2 takes the left side and bit 4 the right; if both are set, left wins.
    if (flags & 2) FormatMonoChannelName(out, size, 0);
    else if (flags & 4) FormatMonoChannelName(out, size, 1);
    return stored;
}

// Sorts devices by their 1-based position, writes clean positions 1 to count back into the table,
// and fills order with device indices. Positions 3, 0, 1 first become 3, 3, 1, then the order is
// 2, 0, 1 and the stored positions end as 2, 3, 1. The order array must hold kMaxDevices entries,
// since all of them are reset to -1.
int OrderDeviceList(int32_t* order, AudioDeviceInfo* table, int32_t count, int includeHidden) {
    if (!order || !table) return 0;
    count = std::clamp(count, 0, kMaxDevices);
    for (int i = 0; i < kMaxDevices; ++i) order[i] = -1;
    std::vector<int32_t> idx;
    for (int32_t i = 0; i < count; ++i) {
        int32_t& p = table[i].adi_Position;
        // A missing or out-of-range position sends the device to the end; the stable sort then
        // keeps such devices in index order.
        if (p <= 0 || p > count) p = count;
        idx.push_back(i);
    }
    std::stable_sort(idx.begin(), idx.end(),
                     [&](int32_t a, int32_t b) { return table[a].adi_Position < table[b].adi_Position; });
    int32_t listed = 0;
    for (int32_t k = 0; k < count; ++k) {
        AudioDeviceInfo& d = table[idx[k]];
        d.adi_Position = k + 1;
        // Hidden devices still use up a position number, so they return to the same place when
        // shown again; they are merely left out of the order and the returned count.
        if (!(d.adi_Hidden & 1) || includeHidden) order[listed++] = idx[k];
    }
    return listed;
}

namespace {

// The name the driver reports, or for ASIO one built from the driver name and channel pair, cut to
// 31 characters. It identifies a device in the settings file, so changing its format would stop
// saved entries from matching. A failed query gives an empty string.
std::string DeviceProductName(int type, int device) {
    if (type == kWaveOutTable) {
        plat::audio::WaveOutCaps c{};
        if (DLLwaveOutGetDevCaps(device, &c) == 0) return c.szPname;
    } else if (type == kWaveInTable) {
        plat::audio::WaveInCaps c{};
        if (DLLwaveInGetDevCaps(device, &c) == 0) return c.szPname;
    } else {
        char b[64];
        std::snprintf(b, sizeof b, "%s (%2d+%2d)", AsioDriverName().c_str(), 2 * device + 1, 2 * device + 2);
        std::string s = b;
        if (s.size() > 31) s.resize(31);
        return s;
    }
    return std::string();
}

int32_t TableDeviceCount(int type) {
    switch (type) {
        case kWaveOutTable: return std::min(128, RealOutputDeviceCount() + PairOutputDeviceCount());
        case kWaveInTable: return std::min(128, RealInputDeviceCount() + PairInputDeviceCount());
        // For ASIO this is the number of recorded pairs, hidden ones included, not the shorter
        // visible count.
        default: return Tables()[type].dt_PairCount;
    }
}

std::string SectionOf(int type) {
    switch (type) {
        case kWaveOutTable: return "AudioOut";
        case kWaveInTable: return "AudioIn";
        // The driver name is part of the section name, so each ASIO driver keeps its own settings.
        case kAsioOutTable: return "AsioOut " + AsioDriverName();
        default: return "AsioIn " + AsioDriverName();
    }
}

}  // namespace

// Makes a working copy for editing, with hidden devices included and empty names filled in with
// the driver's. The table must have room for kMaxDevices records whatever count is, because the
// whole array is copied. ApplyOrderedDeviceTable takes the edited copy back.
int CopyOrderedDeviceTable(AudioDeviceInfo* table, int32_t* order, int32_t count, int asio) {
    const int type = asio ? kAsioOutTable : kWaveOutTable;
    std::memcpy(table, Tables()[type].dt_Devices, sizeof(AudioDeviceInfo) * kMaxDevices);
    count = std::clamp(count, 0, kMaxDevices);
    for (int32_t i = 0; i < count; ++i)
        if (!table[i].adi_Name[0])
            std::snprintf(table[i].adi_Name, sizeof table[i].adi_Name, "%s", DeviceProductName(type, i).c_str());
    return OrderDeviceList(order, table, count, 1);
}

// The passed order is ignored; the new one is worked out from adi_Position in the records. Records
// from count upward keep their old content.
void ApplyOrderedDeviceTable(const AudioDeviceInfo* table, const int32_t*, int32_t count, int asio) {
    const int type = asio ? kAsioOutTable : kWaveOutTable;
    DeviceTable& t = Tables()[type];
    count = std::clamp(count, 0, kMaxDevices);
    std::memcpy(t.dt_Devices, table, sizeof(AudioDeviceInfo) * static_cast<size_t>(count));
    // Undoes the name filling of CopyOrderedDeviceTable: a name equal to the driver's is blanked,
    // so an empty adi_Name keeps meaning that the user has not renamed the device.
    if (!asio)
        for (int32_t i = 0; i < count; ++i)
            if (t.dt_Devices[i].adi_Name[0] && DeviceProductName(type, i) == t.dt_Devices[i].adi_Name)
                t.dt_Devices[i].adi_Name[0] = 0;
    t.dt_Count = OrderDeviceList(t.dt_Order, t.dt_Devices, count, 0);
    // The rescan runs only if the wave table was changed and is also the one in use.
    if (!asio && !IsAsioMode()) ScanMultiChannelOutDevices();
}

// An empty path turns both saving and loading of device tables into a no-op.
void SetDeviceSettingsFile(const std::string& localPath) { g_settingsFile = localPath; }

// Writes one line per device, such as out01="Speakers",0,2,"Desk" for driver name, hidden flags,
// position and user name, then the number of lines under "Devices". The type >= kAsioOutTable test
// relies on both ASIO types being numbered above the wave types.
void SaveDeviceTable(int type, const AudioDeviceInfo* table, int32_t count) {
    if (g_settingsFile.empty() || !table) return;
    if (type >= kAsioOutTable && AsioDriverName().empty()) return;
    const std::string section = SectionOf(type);
    count = std::clamp(count, 0, kMaxDevices);
    for (int32_t i = 0; i < count; ++i) {
        char key[16], value[400];
        std::snprintf(key, sizeof key, "%s%02d", (type == kWaveInTable || type == kAsioInTable) ? "in" : "out", i);
        std::snprintf(value, sizeof value, "\"%s\",%d,%d,\"%s\"", DeviceProductName(type, i).c_str(),
                      static_cast<int>(table[i].adi_Hidden), static_cast<int>(table[i].adi_Position), table[i].adi_Name);
        plat::os::WritePrivateProfileString(section.c_str(), key, value, g_settingsFile);
    }
    plat::os::WritePrivateProfileString(section.c_str(), "Devices", std::to_string(count).c_str(), g_settingsFile);
}

// Matches saved lines to present devices by driver name, not by index, so settings follow a device
// whose index has changed. Lines for absent devices are skipped, and devices without a line keep
// what the table held. The order array is not touched; call OrderDeviceList afterwards.
void LoadDeviceTable(int type, AudioDeviceInfo* table) {
    if (g_settingsFile.empty() || !table) return;
    if (type >= kAsioOutTable && AsioDriverName().empty()) return;
    const std::string section = SectionOf(type);
    const int32_t stored =
        std::clamp(plat::os::GetPrivateProfileInt(section.c_str(), "Devices", type >= kAsioOutTable ? 128 : 0,
                                                  g_settingsFile),
                   0, kMaxDevices);
    // For ASIO the stored count can raise the limit, so entries are still matched when fewer pairs
    // are recorded than were saved.
    const int32_t devices = std::max(TableDeviceCount(type), type >= kAsioOutTable ? stored : 0);
    for (int32_t i = 0; i < stored; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "%s%02d", (type == kWaveInTable || type == kAsioInTable) ? "in" : "out", i);
        std::string v;
        plat::os::GetPrivateProfileString(section.c_str(), key, "", v, 400, g_settingsFile);
        // Puts back outer quotes lost in the profile read: Speakers",0,2,"Desk becomes
        // "Speakers",0,2,"Desk". A value ending in two quotes holds an empty user name that is
        // already complete, so nothing is appended there.
        if (v.size() > 2) {
            if (v.size() < 2 || v.compare(v.size() - 2, 2, "\"\"") != 0) v += '"';
            if (v[0] != '"') v.insert(v.begin(), '"');
        }
        // "driver",hidden,position,"display"
        if (v.size() < 2 || v[0] != '"') continue;
        const size_t q = v.find('"', 1);
        if (q == std::string::npos) continue;
        const std::string driver = v.substr(1, q - 1);
        int hidden = 0, position = 0;
        // Both numbers must parse, otherwise the line is dropped and the device keeps its values.
        if (std::sscanf(v.c_str() + q + 1, ",%d,%d", &hidden, &position) != 2) continue;
        std::string display;
        const size_t d0 = v.find('"', q + 1);
        if (d0 != std::string::npos) {
            // Searching from the end keeps quotes inside the user name as part of it.
            const size_t d1 = v.rfind('"');
            if (d1 > d0) display = v.substr(d0 + 1, d1 - d0 - 1);
        }
        for (int32_t k = 0; k < devices; ++k) {
            if (DeviceProductName(type, k) != driver) continue;
            table[k].adi_Hidden = static_cast<uint32_t>(hidden);
            table[k].adi_Position = position;
            // An empty saved name does not erase the one in the table; only the hidden flags and
            // position are taken over.
            if (!display.empty()) std::snprintf(table[k].adi_Name, sizeof table[k].adi_Name, "%s", display.c_str());
            break;
        }
    }
}

// Saves by full device count rather than dt_Count, so hidden devices are written too and can be
// shown again later.
void SaveOutputDeviceTables(int asioOnly) {
    if (!asioOnly) SaveDeviceTable(kWaveOutTable, Tables()[kWaveOutTable].dt_Devices, TableDeviceCount(kWaveOutTable));
    SaveDeviceTable(kAsioOutTable, Tables()[kAsioOutTable].dt_Devices, Tables()[kAsioOutTable].dt_PairCount);
}

// Loading comes before ordering because the order is derived from the loaded positions. The ASIO
// part uses dt_PairCount, so with no pairs recorded its order comes out empty.
void LoadOutputDeviceTables() {
    DeviceTable& w = Tables()[kWaveOutTable];
    LoadDeviceTable(kWaveOutTable, w.dt_Devices);
    w.dt_Count = OrderDeviceList(w.dt_Order, w.dt_Devices, TableDeviceCount(kWaveOutTable), 0);
    DeviceTable& a = Tables()[kAsioOutTable];
    if (!AsioDriverName().empty()) {
        LoadDeviceTable(kAsioOutTable, a.dt_Devices);
        // The visible ASIO count stays limited to four, though the order array may hold further
        // pairs beyond it.
        a.dt_Count = std::min(4, OrderDeviceList(a.dt_Order, a.dt_Devices, a.dt_PairCount, 0));
    }
}

// ---------------------------------------------------------------------------
// Units

AudioOutUnit* UnitAtPosition(int position) {
    // Units are indexed by list position, not by device, so reordering devices changes which unit
    // a device gets.
    return position >= 0 && position < kMaxUnits ? &GetAudioOutUnits()[position] : nullptr;
}

// The reverse of MapOutputDevice: with an order of 2, 0, device 0 is found at position 1 and gives
// unit 1. A hidden device left out of the order has no unit.
AudioOutUnit* UnitOfOutputDevice(int device) {
    DeviceTable& t = ActiveOutTable();
    for (int p = 0; p < kMaxDevices; ++p)
        if (t.dt_Order[p] == device) return UnitAtPosition(p);
    return nullptr;
}

// With a single output everything plays through unit 0, whichever device was asked for.
AudioOutUnit* GetOutputUnitForDevice(int device) {
    if (!MultiDeviceMode) return UnitAtPosition(0);
    return UnitOfOutputDevice(device);
}

// In multi-device mode this returns the first unit with pu_StampFlag set, or null if none has it.
// The project is only checked for null.
AudioOutUnit* GetOutputUnit(ProjektInfo* pi) {
    if (!pi) return nullptr;
    if (!MultiDeviceMode) return UnitAtPosition(0);
    AudioOutUnit* units = GetAudioOutUnits();
    for (int i = 0; i < kMaxUnits; ++i)
        if (units[i].pu_StampFlag) return &units[i];
    return nullptr;
}

// Needs playback to be active; a unit that is not closed is ignored otherwise.
AudioOutUnit* GetOpenUnitForOutput(int position) {
    if (!PlaybackActive) return nullptr;
    AudioOutUnit* units = GetAudioOutUnits();
    for (int i = 0; i < kMaxUnits; ++i)
        if (units[i].pu_State != AOU_CLOSED && units[i].pu_OutputPosition == position) return &units[i];
    return nullptr;
}

int IsOutputOpen(int position) { return GetOpenUnitForOutput(position) ? 1 : 0; }

// Without a project every position counts as used; with an output mode of 1 or less, only position
// 0. In other modes the answer comes from the unit's state if fromUnits is set, or else from the
// tracks' routing, which also works before any unit is opened.
int IsOutputUsed(ProjektInfo* pi, int position, int fromUnits) {
    if (!pi || pi->pi_OutputMode <= 1) return (!pi || position == 0) ? 1 : 0;
    if (fromUnits) {
        AudioOutUnit* u = UnitAtPosition(position);
        return u && u->pu_State != AOU_CLOSED ? 1 : 0;
    }
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        if (t->si_BusFlags & ROUTE_TO_BUS) continue;
        if (t->si_ChannelCount != 0) {
            // Speaker entries are single channels, two to an output, so channel 5 belongs to
            // position 2.
            for (int s = 0; s < SurroundOf(pi).SpeakerCount && s < kMaxSurroundSpeakers; ++s)
                if (SurroundOf(pi).SpeakerOrder[s] / 2 == position) return 1;
        }
        // Mute only matters for the track's own device; the speaker test above counts a muted
        // track as well.
        const bool silenced = (t->si_MixChannel.mc_Flags & 0x2) != 0;  // mute
        if (t->si_OutputDevice == position && !silenced) return 1;
    }
    return 0;
}

// A track routed to a bus has no unit of its own and gives null, except in the single-output
// cases, where unit 0 is returned before the routing is looked at.
AudioOutUnit* GetTrackOutputUnit(ProjektInfo* pi, SampleInfo* track) {
    if (!pi || !track) return nullptr;
    if (pi->pi_OutputMode == 1 || pi->pi_Kind == 1) return UnitAtPosition(0);
    if (track->si_BusFlags & ROUTE_TO_BUS) return nullptr;
    return UnitAtPosition(track->si_OutputDevice);
}

// Compares the output device only and does not look at bus routing, unlike GetTrackOutputUnit.
int TrackPlaysOnUnit(ProjektInfo* pi, SampleInfo* track, int position) {
    if (!pi || !track) return 0;
    return (pi->pi_OutputMode == 1 || track->si_OutputDevice == position) ? 1 : 0;
}

// Changes the default play device and carries the change into the buses and tracks of all listed
// projects. With a bus given, only that bus moves in the project "only", while other projects move
// the buses that were on the old device. A negative position moves nothing and just brings outputs
// beyond the device list back into range.
int SetPlaybackDevice(int position, ProjektInfo* only, BusRecord* bus) {
    EngineSettings& s = GetEngineSettings();
    // Must be read before the setting is overwritten, since it decides which buses and tracks
    // follow the change.
    const int32_t old = s.PlayDevice;
    if (position >= 0) s.PlayDevice = position;
    if (!GI) return 1;
    const int32_t last = std::max(0, GetNumOutputDevices() - 1);
    EngineList* lists[2] = {&GI->gi_WaveProjects, &GI->gi_VirtualProjects};
    for (EngineList* list : lists) {
        for (ProjektInfo* pi = HeadOf<ProjektInfo>(list); pi; pi = NextOf(pi)) {
            bool moved = false;
            for (BusRecord* b = HeadOf<BusRecord>(&pi->pi_Buses); b; b = NextOf(b)) {
                if (position >= 0) {
                    const bool all = !bus || pi != only;
                    if ((all && b->bus_Output == old) || (!all && b == bus)) {
                        b->bus_Output = position;
                        moved = true;
                    }
                }
                // Runs after the move, so a new position beyond the list is corrected too. With
                // last = 1, buses on 0 and 3 end on 0 and 1, but buses on 1 and 3 end on 1 and -2,
                // because two buses must not share the last output.
                if (b->bus_Output > last) {
                    bool lastUsed = false;
                    for (BusRecord* o = HeadOf<BusRecord>(&pi->pi_Buses); o; o = NextOf(o))
                        if (o != b && o->bus_Output == last) lastUsed = true;
                    b->bus_Output = lastUsed ? -2 : last;
                }
            }
            // The move may have put several buses on the new position; the first in list order
            // keeps it and the rest get -2.
            if (position >= 0) {
                bool seen = false;
                for (BusRecord* b = HeadOf<BusRecord>(&pi->pi_Buses); b; b = NextOf(b)) {
                    if (b->bus_Output != position) continue;
                    if (seen) b->bus_Output = -2;
                    seen = true;
                }
            }
            for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
                if (t->si_BusFlags & ROUTE_TO_BUS) continue;
                // Tracks follow only if a bus of this project really moved, and only those that
                // were on the old device.
                if (moved && position >= 0 && t->si_OutputDevice == old) t->si_OutputDevice = position;
                if (t->si_OutputDevice > last) t->si_OutputDevice = last;
            }
        }
    }
    return 1;
}

// The unit lookups read this global, so set it for the project to be played before calling them.
// No project, kind 1 or output mode 1 means single-device mode.
void SetMultiDeviceMode(ProjektInfo* pi) {
    MultiDeviceMode = (pi && pi->pi_Kind != 1 && pi->pi_OutputMode != 1) ? 1 : 0;
}

FollowState& GetFollowState() { return g_follow; }

// Following is held back while the mouse is held in the view and for two seconds after a manual
// view change; callbacks that are not set are skipped. The project and scroll options can also
// switch it off.
int ShouldFollowPlayback(ProjektInfo* pi) {
    if (g_follow.mouseHeldInView && g_follow.mouseHeldInView()) return 0;
    if (g_follow.msSinceManualViewChange && g_follow.msSinceManualViewChange() < 2000) return 0;
    if (!pi || (pi->pi_Flags & 0x20000) || !(g_follow.ScrollOptions & 1)) return 0;
    SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    if ((g_follow.ScrollOptions2 & 0x8000) || !first) return 1;
    const TrackDisplay& d = first->si_Displays[std::clamp(pi->pi_CurrentDisplay, 0, 2)];
    // Follows only if the visible range is at least as wide as the sample rate, so at 44100 a view
    // 30000 wide stays still. The 0x8000 option above skips this test.
    return d.td_VisibleEnd - d.td_VisibleStart >= GetProjektSampleRate(pi) ? 1 : 0;
}

int SelectPlayBufferSize(ProjektInfo* pi) {
    const EngineSettings& s = GetEngineSettings();
    if (!pi) return s.RamBuffer;
    if (pi->pi_Kind == 2) return s.StudioBuffer;
    if (pi->pi_Kind == 1) {
        SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
        // Only the first track decides for kind 1; an empty project uses TestBuffer.
        return first && (first->si_Flags & SF_RAM) ? s.RamBuffer : s.TestBuffer;
    }
    return s.RamBuffer;
}

// Sets the rate fields of the project and its tracks together so they agree; no audio is
// converted.
void SetProjektSampleRate(ProjektInfo* pi, int32_t rate) {
    if (!pi) return;
    pi->pi_SampleRate = rate;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) t->si_Rate = rate;
}

// Returns 1 rather than 0 without a project, so a caller can still divide by the result.
int32_t GetProjektSampleRate(ProjektInfo* pi) { return pi ? pi->pi_SampleRate : 1; }

// ---------------------------------------------------------------------------
// Track routing

int32_t GetTrackSubmixNumber(ProjektInfo*, SampleInfo* track) {
    // Turns the zero-based target into a number from 1, which leaves 0 free to mean not routed to
    // a bus.
    return track && (track->si_BusFlags & ROUTE_TO_BUS) ? track->si_OutputTarget + 1 : 0;
}

// -1 stands for both a null track and one that plays into a bus instead of a device.
int32_t GetTrackOutputTarget(SampleInfo* track) {
    if (!track) return -1;
    return (track->si_BusFlags & ROUTE_TO_BUS) ? -1 : track->si_OutputDevice;
}

int TrackIsBusOrAux(SampleInfo* track) { return track && (track->si_BusFlags & (ROUTE_BUS | ROUTE_AUX)) ? 1 : 0; }

// The track at index itself is not counted; passing -1 counts bus tracks in the whole project.
int32_t CountFlaggedTracksAfter(ProjektInfo* pi, int32_t index) {
    if (!pi) return 0;
    int32_t i = 0, n = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i)
        if (i > index && (t->si_BusFlags & ROUTE_BUS)) ++n;
    return n;
}

int32_t CountTracksWithFlags(ProjektInfo* pi, uint32_t mask) {
    if (!pi) return 0;
    int32_t n = 0;
    // A track counts once if it has at least one of the mask's bits, not necessarily all of them.
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        if (t->si_BusFlags & mask) ++n;
    return n;
}

// One more than the number of other tracks with the bit, so two other aux tracks give 3. The track
// itself is left out, which makes the result the same whether or not its bit is already set.
static int32_t NextNumber(ProjektInfo* pi, SampleInfo* track, uint32_t bit) {
    if (!pi) return 1;
    int32_t n = 1;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        if (t != track && (t->si_BusFlags & bit)) ++n;
    return n;
}
int32_t NextAuxNumber(ProjektInfo* pi, SampleInfo* track) { return NextNumber(pi, track, ROUTE_AUX); }
int32_t NextBusNumber(ProjektInfo* pi, SampleInfo* track) { return NextNumber(pi, track, ROUTE_BUS); }

static bool SendListTargets(const SendList* list, int32_t bus) {
    if (!list || !list->sl_Entries) return false;
    for (int32_t i = 0; i < list->sl_Count; ++i)
        if (list->sl_Entries[i].se_Target == bus) return true;
    return false;
}

// Checks the sends of the track's own channel and of its audio objects against the bus track's
// si_BusNumber. A direct route through ROUTE_TO_BUS is not a send and does not count here.
int TrackSendsToBus(SampleInfo* track, SampleInfo* busTrack) {
    if (!track || !busTrack) return 0;
    const int32_t bus = busTrack->si_BusNumber;
    if (SendListTargets(track->si_MixChannel.mc_Sends, bus)) return 1;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o))
        if (o->ple_Kind == PLE_OBJECT && SendListTargets(o->ple_Sends, bus)) return 1;
    return 0;
}

int HasExtraChannels(SampleInfo* track) { return track && track->si_ChannelCount != 0 ? 1 : 0; }

// Number 0 is the track's own channel and 1 onward walks the extra channels; a number past the end
// gives null.
MixChannel* GetTrackChannel(ProjektInfo*, SampleInfo* track, int32_t n) {
    if (!track || n < 0) return nullptr;
    if (n == 0) return &track->si_MixChannel;
    int32_t i = 1;
    for (ExtraChannel* c = HeadOf<ExtraChannel>(&track->si_ChannelList); c; c = NextOf(c), ++i)
        if (i == n) return &c->ec_Channel;
    return nullptr;
}

// Besides returning the last track that has extra channels, this updates flags: that track gets
// ROUTE_SURROUND_MASTER and other tracks with extra channels lose it. Two passes are needed
// because the last one is known only after the whole list has been seen.
SampleInfo* FindSurroundAuxBus(ProjektInfo* pi) {
    if (!pi) return nullptr;
    SampleInfo* last = nullptr;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        if (t->si_ChannelCount != 0) last = t;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        if (t == last) t->si_BusFlags |= ROUTE_SURROUND_MASTER;
        else if (t->si_ChannelCount != 0) t->si_BusFlags &= ~ROUTE_SURROUND_MASTER;
    }
    return last;
}

// A track is surround if it plays into a bus with extra channels, or if its own flag says so. Only
// the first case is cached, and a set cache bit is believed without a check, so call with useCache
// 0 after routing changes to refresh it.
int IsSurroundTrack(ProjektInfo* pi, SampleInfo* track, int useCache) {
    if (!track) return 0;
    if (useCache && (track->si_BusFlags & ROUTE_SURROUND_CACHED)) return 1;
    if (pi && (track->si_BusFlags & ROUTE_TO_BUS)) {
        // The target is the bus track's index, as the render routes it.
        int32_t index = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++index) {
            if ((t->si_BusFlags & ROUTE_BUS) && index == track->si_OutputTarget && t->si_ChannelCount != 0) {
                track->si_BusFlags |= ROUTE_SURROUND_CACHED;
                return 1;
            }
        }
    }
    // Written only when it changes: the track stays unwritten (a copy of the process
    // rendering a part of the mix then shares its page instead of copying it).
    if (track->si_BusFlags & ROUTE_SURROUND_CACHED) track->si_BusFlags &= ~ROUTE_SURROUND_CACHED;
    return (track->si_TrackFlags & 0x10000) ? 1 : 0;
}

namespace {

// The new value of a bus target under the renumbering; -1 = cleared.
int32_t Renumber(int32_t target, int32_t a, int32_t b, uint32_t flags, bool isTrackTarget, int32_t trackIndex) {
    // Insertion of a to b: targets from a upward move by the size of the range. With a = 2 and b =
    // 3, target 2 becomes 4 and target 1 stays.
    if (flags & 0x1) return target >= a ? target + (b - a + 1) : target;
    // 0x2 deletes the range, clearing targets inside it and closing the gap: with a = 2 and b = 3,
    // target 5 becomes 3. 0x10 and 0x20 only clear, for track routes and for sends respectively,
    // and leave higher targets alone because no track goes away.
    if (flags & (0x2 | 0x10 | 0x20)) {
        if ((flags & 0x10) && !isTrackTarget) return target;
        if ((flags & 0x20) && isTrackTarget) return target;
        if (target >= a && target <= b) return -1;
        if ((flags & 0x2) && target > b) return target - (b - a + 1);
        return target;
    }
    // Moves the track at a to b, shifting those between by one. With a = 1 and b = 3, targets 1,
    // 2, 3 become 3, 1, 2; with a = 3 and b = 1, they become 2, 3, 1.
    if (flags & 0x4) {
        int32_t t = target;
        if (target == a) t = b;
        else if (a < b && target > a && target <= b) t = target - 1;
        else if (a > b && target >= b && target < a) t = target + 1;
        // A track route whose target changed must still point to a later track than its own index,
        // otherwise it is cleared. Sends are exempt.
        if (isTrackTarget && t != target && trackIndex >= t) return -1;
        return t;
    }
    return target;
}

// Calls fn with either a track or a send entry, the other being null, plus the index of the owning
// track. Sends come from the track's channel, its extra channels and its audio objects. Sends with
// a negative target are unused and skipped.
template <class Fn>
void ForEachTarget(ProjektInfo* pi, Fn fn) {
    int32_t index = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++index) {
        if (t->si_BusFlags & ROUTE_TO_BUS) fn(t, nullptr, index);
        auto sends = [&](SendList* l) {
            if (!l || !l->sl_Entries) return;
            for (int32_t i = 0; i < l->sl_Count; ++i)
                if (l->sl_Entries[i].se_Target >= 0) fn(nullptr, &l->sl_Entries[i], index);
        };
        sends(t->si_MixChannel.mc_Sends);
        for (ExtraChannel* c = HeadOf<ExtraChannel>(&t->si_ChannelList); c; c = NextOf(c)) sends(c->ec_Channel.mc_Sends);
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT) sends(o->ple_Sends);
    }
}

}  // namespace

// Works in two steps: with 0x10000 it changes nothing and only asks the user if some target would
// be lost, returning 0 on refusal. A call without that bit applies the change and returns 1. Both
// use Renumber, so the question matches what is then done.
int RenumberBusTargets(ProjektInfo* pi, int32_t a, int32_t b, uint32_t flags) {
    if (!pi) return 1;
    if (flags & 0x10000) {
        bool clears = false;
        ForEachTarget(pi, [&](SampleInfo* t, SendEntry* e, int32_t index) {
            const int32_t target = t ? t->si_OutputTarget : e->se_Target;
            if (Renumber(target, a, b, flags, t != nullptr, index) < 0) clears = true;
        });
        if (clears) {
            const int r = TwoChoiceRequesterRes(21445, 21247, 21368, nullptr, 0);
            if (r != 1) return 0;
        }
        return 1;
    }
    const int32_t playDevice = GetEngineSettings().PlayDevice;
    ForEachTarget(pi, [&](SampleInfo* t, SendEntry* e, int32_t index) {
        if (t) {
            const int32_t n = Renumber(t->si_OutputTarget, a, b, flags, true, index);
            // A track whose bus is gone goes back to the default play device, so it still has an
            // output.
            if (n < 0) {
                t->si_BusFlags &= ~ROUTE_TO_BUS;
                t->si_OutputDevice = playDevice;
            } else {
                t->si_OutputTarget = n;
            }
        } else {
            const int32_t n = Renumber(e->se_Target, a, b, flags, false, index);
            // A cleared send entry stays in its list, with -1 marking it unused, so the list's
            // count does not change during the walk.
            if (n < 0) {
                e->se_Target = -1;
                e->se_Flags = 0;
                e->se_Level = 0;
            } else {
                e->se_Target = n;
            }
        }
    });
    return 1;
}

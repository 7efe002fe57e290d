/*
 * Turns positions in the user's list of recording inputs into device numbers, entries and names,
 * and works out the byte rates of recording. Position lookups go through dt_Order, which holds an
 * index into dt_Devices or -1 for an unused place. InTable picks the table by the driver mode at
 * the moment of the call, so a position or entry should not be kept across a mode change. The
 * count and mapping calls fill an empty list on demand; the entry and name lookups read it as it
 * stands and return null for an unlisted position.
 */
#include "audio/devices/InputDevices.h"

#include <algorithm>
#include <cstdio>

#include "audio/devices/IO_Interface.h"
#include "audio/record/RecordIo.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"

namespace {
DeviceTable& InTable() { return *GetDeviceTable(IsAsioMode() ? kAsioInTable : kWaveInTable); }
}  // namespace

void BuildInputDeviceMap() {
    if (IsAsioMode()) {
        DeviceTable& t = *GetDeviceTable(kAsioInTable);
        int32_t pairs = t.dt_PairCount;
        // With no pair count stored yet, the driver is asked only when one is named; a negative
        // answer counts as no pairs.
        if (pairs <= 0) pairs = AsioDriverName().empty() ? 0 : std::max(0, DLLwaveInGetNumDevs());
        ListAsioDevicePairs(t, pairs);
        return;
    }
    DeviceTable& t = *GetDeviceTable(kWaveInTable);
    const int32_t count = std::min(128, RealInputDeviceCount() + PairInputDeviceCount());
    t.dt_Count = count;
    // The order is the identity, with the pair devices following the real ones; places past the
    // count are cleared to -1.
    for (int32_t i = 0; i < kMaxDevices; ++i) t.dt_Order[i] = i < count ? i : -1;
}

int GetNumRecordDevices() {
    if (InTable().dt_Count == 0) BuildInputDeviceMap();
    return InTable().dt_Count;
}

// A negative position passes through unchanged; an unlisted one falls back to the first listed
// device, or to 0 when there is none.
int MapRecordDevice(int position) {
    if (position < 0) return position;
    DeviceTable& t = InTable();
    if (t.dt_Count == 0) BuildInputDeviceMap();
    if (position < kMaxDevices && t.dt_Order[position] >= 0) return t.dt_Order[position];
    return t.dt_Order[0] >= 0 ? t.dt_Order[0] : 0;
}

AudioDeviceInfo* GetInputDeviceInfo(int device) {
    if (device < 0 || device >= kMaxDevices) return nullptr;
    return &InTable().dt_Devices[device];
}

AudioDeviceInfo* GetInputDeviceEntry(int position) {
    DeviceTable& t = InTable();
    if (position < 0 || position >= kMaxDevices || t.dt_Order[position] < 0) return nullptr;
    return &t.dt_Devices[t.dt_Order[position]];
}

AudioInUnit* GetInputUnitByDevice(int device) {
    DeviceTable& t = *GetDeviceTable(kWaveInTable);
    for (int i = 0; i < kMaxDevices; ++i)
        if (t.dt_Order[i] == device) return &GetAudioInUnits()[i];
    return nullptr;
}

const char* GetAudioInDeviceName(int position, char* out, int size, uint32_t flags) {
    if (!out || size <= 0) return nullptr;
    out[0] = 0;
    DeviceTable& t = InTable();
    if (position < 0 || position >= kMaxDevices || position >= std::max(t.dt_Count, t.dt_PairCount) ||
        t.dt_Order[position] < 0)
        return nullptr;
    const int device = t.dt_Order[position];
    const AudioDeviceInfo& info = t.dt_Devices[device];
    const char* stored = nullptr;
    if (info.adi_Name[0]) {
        std::snprintf(out, static_cast<size_t>(size), "%s", info.adi_Name);
        stored = info.adi_Name;
    } else if (IsAsioMode()) {
        // Device 1 gives p = 2, so its name shows channels 3 and 4.
        const int p = 2 * device;
        std::snprintf(out, static_cast<size_t>(size), "%s (%2d+%2d)", AsioDriverName().c_str(), p + 1, p + 2);
    } else {
        WaveInCaps caps{};
        if (DLLwaveInGetDevCaps(device, &caps) == 0) std::snprintf(out, static_cast<size_t>(size), "%s", caps.szPname);
    }
    if (flags & 2) FormatMonoChannelName(out, size, 0);
    else if (flags & 4) FormatMonoChannelName(out, size, 1);
    return stored;
}

int AssignUnitDevices() {
    const int n = std::min(GetNumRecordDevices(), kMaxUnits);
    AudioInUnit* units = GetAudioInUnits();
    // Units past the end of the list are set too and get MapRecordDevice's fallback, though the
    // result does not count them.
    for (int i = 0; i < kMaxUnits; ++i) units[i].ru_DeviceNumber = MapRecordDevice(i);
    return n;
}

void GetRecordDataRates(const ProjektInfo* pi, int32_t* disk, int32_t* ram, int32_t* unit) {
    const EngineSettings& s = GetEngineSettings();
    const int32_t b = (s.Flags4 & 0x40u) ? 3 : (s.Flags & 0x1000000u) ? 4 : 2;
    // With b = 2, a disk track of input mode 4 and a memory track of another mode give d = 4, r =
    // 2 and u = 4.
    int32_t d = 0, r = 0, u = b;
    bool tracks = false;
    if (pi && (pi->pi_Flags & PF_VIRTUAL)) {
        for (SampleInfo* t = HeadOf<SampleInfo>(const_cast<EngineList*>(&pi->pi_TrackList)); t; t = NextOf(t)) {
            if (!(t->si_TrackFlags & kTrackRecordReady) || (t->si_TrackFlags & kTrackMidiRecord)) continue;
            tracks = true;
            const int32_t bytes = t->si_InputMode == 4 ? 2 * b : b;
            if (t->si_TrackFlags & kTrackRamRecord) r += bytes;
            else d += bytes;
            if (t->si_InputMode == 4) u = 2 * b;
        }
    }
    // A virtual project with only memory tracks reports the channel setting's rates, as other projects do.
    if (!tracks || d == 0) {
        const int32_t mode = s.RecordMono;
        d = r = u = (mode == 0 || mode == 3 || mode == 4) ? b : 2 * b;
    }
    if (disk) *disk = d;
    if (ram) *ram = r;
    if (unit) *unit = u;
}

// The MIDI output engine over the platform MIDI ports. One small lock guards the
// device table; sending happens under it so that a close never races a send.
#include "audio/midi/MidiOutLibrary.h"

#include <bitset>
#include <map>
#include <mutex>

namespace {

struct OutDevice {
    plat::midi::MidiOut* port = nullptr;
    int32_t users = 0;
    std::bitset<16 * 128> locked;
    int32_t lockedSysEx = 0;
};

std::mutex g_mutex;
std::map<int32_t, OutDevice> g_devices;

// An open device (a port exists).
OutDevice* Find(int32_t device) {
    auto it = g_devices.find(device);
    return it == g_devices.end() || !it->second.port ? nullptr : &it->second;
}

// Any valid device: the locks are kept whether the port is open or not.
OutDevice* Entry(int32_t device) {
    if (device < 0 || static_cast<uint32_t>(device) >= plat::midi::OutDeviceCount()) return nullptr;
    return &g_devices[device];
}

}  // namespace

int32_t playEvent(const MidiEngineEvent* event, int32_t device) {
    if (!event) return -1;
    std::lock_guard<std::mutex> g(g_mutex);
    OutDevice* d = Find(device);
    if (!d) return -1;
    return plat::midi::SendShort(d->port, event->message);
}

int32_t initMidiDevice(int32_t device, int32_t /*mode*/) {
    if (device < 0 || static_cast<uint32_t>(device) >= plat::midi::OutDeviceCount()) return plat::midi::kMidiBadDeviceId;
    std::lock_guard<std::mutex> g(g_mutex);
    OutDevice& d = g_devices[device];
    if (!d.port) {
        int32_t r = plat::midi::OpenOut(&d.port, static_cast<uint32_t>(device));
        if (r != plat::midi::kMidiOk) {
            d.port = nullptr;
            return r;
        }
        d.users = 0;
    }
    ++d.users;
    return 0;
}

int32_t closeMidiDevice(int32_t device, int32_t /*mode*/) {
    std::lock_guard<std::mutex> g(g_mutex);
    OutDevice* d = Find(device);
    if (!d) return -1;
    if (--d->users <= 0) {
        plat::midi::CloseOut(d->port);
        d->port = nullptr;
        d->users = 0;
    }
    return 0;
}

int32_t mdllThruSysXBlock(const plat::midi::MidiHeader* header, int32_t device, int32_t mode) {
    if (!header || !header->data || header->bytesRecorded == 0 || header->bytesRecorded > header->bufferLength)
        return -1;
    std::lock_guard<std::mutex> g(g_mutex);
    OutDevice* d = Entry(device);
    if (!d) return -1;
    if (mode & kSysExLock) ++d->lockedSysEx;
    if (!(mode & kSysExThru)) return 0;
    if (!d->port) return -1;
    // A SysEx longer than one input buffer arrives in parts; each part goes out as it
    // comes, so the receiver sees the message whole.
    return plat::midi::SendLong(d->port, header->data, header->bytesRecorded);
}

int32_t mdllControllerSperre(int32_t device, int32_t channel, int32_t controller) {
    std::lock_guard<std::mutex> g(g_mutex);
    OutDevice* d = Entry(device);
    if (!d || channel > 15 || controller > 127) return -1;
    if (channel < 0) {
        d->locked.reset();
    } else if (controller < 0) {
        for (int c = 0; c < 128; ++c) d->locked.reset(static_cast<size_t>(channel * 128 + c));
    } else {
        d->locked.set(static_cast<size_t>(channel * 128 + controller));
    }
    return 0;
}

bool IsMidiControllerLocked(int32_t device, int32_t channel, int32_t controller) {
    if (channel < 0 || channel > 15 || controller < 0 || controller > 127) return false;
    std::lock_guard<std::mutex> g(g_mutex);
    auto it = g_devices.find(device);
    return it != g_devices.end() && it->second.locked.test(static_cast<size_t>(channel * 128 + controller));
}

int32_t LockedSysExCount(int32_t device) {
    std::lock_guard<std::mutex> g(g_mutex);
    auto it = g_devices.find(device);
    return it != g_devices.end() ? it->second.lockedSysEx : 0;
}

void CloseAllMidiEngineDevices() {
    std::lock_guard<std::mutex> g(g_mutex);
    for (auto& [dev, d] : g_devices)
        if (d.port) plat::midi::CloseOut(d.port);
    g_devices.clear();
}

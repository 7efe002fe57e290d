// The shared input table: a user of the MIDI input layer like recording or sync, so a
// device that another part of the program holds is never opened twice.
#include "midi/editor/MidiInputTable.h"

#include <atomic>
#include <mutex>

#include "audio/midi/MidiInput.h"
#include "platform/midi/Midi.h"
#include "platform/os/threads/Clock.h"

namespace {
// Records for each MIDI input device which windows want its messages. ListMidiInputs comes first:
// it fills in the names and the count and installs PostInputToWindows as the sink, and until then
// OpenMidiInput refuses every index. The first window registered for a device opens and starts it,
// and closing the last one stops it. The lock guards the window lists that the sink reads.
struct MidiInputEntry {
    std::string name;
    bool open = false;
    plat::win::HWND windows[kMidiInputTableWindows] = {};
    uint32_t windowCount = 0;
};

MidiInputEntry g_inputEntries[kMidiInputTableDevices];
int32_t g_inputEntryCount = 0;
// The driver thread reads the registrations while the user-interface thread changes them.
std::mutex g_inputEntryLock;

void PostInputToWindows(int32_t device, uint32_t message, uint32_t time) {
    if (device < 0 || device >= kMidiInputTableDevices) return;
    const MidiInDevice* d = GetMidiInDevice(device);
    // The incoming time counts from the start of the device, so a start at 5000 and a time of 250
    // are posted as 5250.
    const uint32_t ms = time + (d ? d->startTime : 0);
    std::lock_guard<std::mutex> guard(g_inputEntryLock);
    const MidiInputEntry& e = g_inputEntries[device];
    for (uint32_t i = 0; i < e.windowCount; ++i)
        plat::win::PostMessage(e.windows[i], WM_MIDI_INPUT_MESSAGE, message, static_cast<plat::win::LPARAM>(ms));
}

void CloseInputEntry(int32_t index) {
    MidiInputEntry& e = g_inputEntries[index];
    if (!e.open) return;
    if (MidiInDevice* d = GetMidiInDevice(index)) d->flags &= ~MIDIIN_WINDOWS;
    // Call this without holding g_inputEntryLock: the sink takes the same lock on the driver
    // thread, and a stop that waited for that thread would then block for good.
    StopMidiInDevice(index, 0);
    CloseMidiInDevice(index, 0);
    e.open = false;
}
}  // namespace

int32_t ListMidiInputs() {
    // Devices still open are closed first, because a new listing may give their indices to other
    // devices.
    CloseMidiInputs();
    SetMidiInWindowSink(PostInputToWindows);
    const auto n = static_cast<int32_t>(plat::midi::InDeviceCount());
    g_inputEntryCount = n < kMidiInputTableDevices ? n : kMidiInputTableDevices;
    for (int32_t i = 0; i < g_inputEntryCount; ++i) g_inputEntries[i].name = plat::midi::InDeviceName(static_cast<uint32_t>(i));
    return g_inputEntryCount;
}

void CloseMidiInputs() {
    for (int32_t i = 0; i < kMidiInputTableDevices; ++i) {
        CloseInputEntry(i);
        std::lock_guard<std::mutex> guard(g_inputEntryLock);
        g_inputEntries[i] = MidiInputEntry{};
    }
    g_inputEntryCount = 0;
}

int32_t GetMidiInputCount() { return g_inputEntryCount; }

std::string GetMidiInputName(int32_t index) {
    return index >= 0 && index < g_inputEntryCount ? g_inputEntries[index].name : std::string();
}

bool OpenMidiInput(int32_t index, plat::win::HWND window) {
    if (index < 0 || index >= g_inputEntryCount || !window) return false;
    MidiInputEntry& e = g_inputEntries[index];
    if (e.windowCount >= kMidiInputTableWindows) return false;
    if (!e.open) {
        if (OpenMidiInDevice(index, window, MIDIIN_WINDOWS, nullptr) != 0) return false;
        MidiInDevice* d = GetMidiInDevice(index);
        if (!d || !d->handle) return false;
        // A device another user runs already keeps its start time.
        if (!(d->flags & MIDIIN_STARTED) && StartMidiInDevice(index, 0, 0) != 0) {
            // Takes back what the open above did, so a failed start leaves no window flag on the
            // device.
            d->flags &= ~MIDIIN_WINDOWS;
            CloseMidiInDevice(index, 0);
            return false;
        }
        e.open = true;
    }
    std::lock_guard<std::mutex> guard(g_inputEntryLock);
    // A window is not looked up first: registered twice, it holds two slots, gets each message
    // twice and needs two closes.
    e.windows[e.windowCount++] = window;
    return true;
}

void CloseMidiInput(int32_t index, plat::win::HWND window) {
    if (index < 0 || index >= g_inputEntryCount) return;
    MidiInputEntry& e = g_inputEntries[index];
    {
        std::lock_guard<std::mutex> guard(g_inputEntryLock);
        for (uint32_t i = 0; i < e.windowCount; ++i) {
            if (e.windows[i] != window) continue;
            // The last window fills the gap, so closing A in A, B, C leaves C, B.
            e.windows[i] = e.windows[e.windowCount - 1];
            e.windows[--e.windowCount] = nullptr;
            break;
        }
    }
    // Runs after the lock's block has ended, as CloseInputEntry requires.
    if (e.windowCount == 0) CloseInputEntry(index);
}

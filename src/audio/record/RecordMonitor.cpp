// The output side of the record dialog's monitoring: the monitored unit's blocks,
// converted to 16-bit stereo, written to an output device in arrival order.
#include "audio/record/RecordMonitor.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "audio/devices/AudioUnits.h"
#include "audio/devices/OutputDevices.h"
#include "platform/audio/WaveDevice.h"

namespace pa = plat::audio;

namespace {

// Blocks the device may hold unplayed; a record buffer of the monitoring open is
// 4096 frames, so this is about three quarters of a second at 44.1 kHz.
constexpr int kMonitorSlots = 8;

struct MonitorSlot {
    pa::WaveHeader header{};
    std::vector<char> data;
    std::atomic<bool> busy{false};
};

struct MonitorOutput {
    pa::HWAVEOUT handle = 0;
    AudioInUnit* unit = nullptr;
    MonitorSlot slots[kMonitorSlots];
    int next = 0;
    int64_t frames = 0;
};

MonitorOutput& Mon() {
    static MonitorOutput m;
    return m;
}

// The driver hands a played block back on its own thread: the slot is free again.
void MonitorOutProc(uint32_t, uint32_t message, uintptr_t, uintptr_t param1, uintptr_t) {
    if (message != pa::MM_WOM_DONE || !param1) return;
    auto* header = reinterpret_cast<pa::WaveHeader*>(param1);
    // A header already cleared by the close (the device hands its blocks back while it
    // is reset) belongs to no slot any more.
    if (auto* slot = reinterpret_cast<MonitorSlot*>(header->dwUser)) slot->busy.store(false, std::memory_order_release);
}

int16_t MonitorSample16(const uint8_t* p, int32_t bytesPerSample) {
    switch (bytesPerSample) {
        case 1: return static_cast<int16_t>((static_cast<int32_t>(p[0]) - 128) * 256);
        case 3: return static_cast<int16_t>(p[1] | (p[2] << 8));
        case 4: return static_cast<int16_t>(p[2] | (p[3] << 8));
        default: return static_cast<int16_t>(p[0] | (p[1] << 8));
    }
}

}  // namespace

int OpenMonitorOutput(AudioInUnit* unit, int32_t logicalDevice) {
    CloseMonitorOutput();
    if (!unit || IsAsioMode()) return 0;  // the low-latency driver monitors through its own matrix
    MonitorOutput& m = Mon();
    int32_t device = MapOutputDevice(std::max(0, logicalDevice));
    if (device < 0 || static_cast<uint32_t>(device) >= pa::WaveOutGetNumDevs()) device = 0;
    const pa::WaveFormat f = pa::MakePcmFormat(2, unit->ru_Rate > 0 ? unit->ru_Rate : 44100, 16);
    pa::HWAVEOUT h = 0;
    if (pa::WaveOutOpen(&h, static_cast<uint32_t>(device), &f, MonitorOutProc, 0, pa::CALLBACK_FUNCTION) !=
        pa::MMSYSERR_NOERROR)
        return 0;
    m.handle = h;
    m.unit = unit;
    m.next = 0;
    m.frames = 0;
    return 1;
}

void CloseMonitorOutput() {
    MonitorOutput& m = Mon();
    if (!m.handle) return;
    pa::WaveOutReset(m.handle);
    for (MonitorSlot& s : m.slots) {
        if (s.header.dwFlags & pa::WHDR_PREPARED) pa::WaveOutUnprepareHeader(m.handle, &s.header, sizeof s.header);
        s.header = pa::WaveHeader{};
        s.busy.store(false);
    }
    pa::WaveOutClose(m.handle);
    m.handle = 0;
    m.unit = nullptr;
}

AudioInUnit* MonitorOutputUnit() { return Mon().handle ? Mon().unit : nullptr; }

void FeedMonitorOutput(AudioInUnit* unit, const uint8_t* data, int32_t bytes) {
    MonitorOutput& m = Mon();
    if (!m.handle || unit != m.unit || !data || bytes <= 0) return;
    const int32_t width = std::max(1, unit->ru_Bits / 8);
    const int32_t channels = std::max(1, unit->ru_Channels);
    const int32_t frames = bytes / (width * channels);
    if (frames <= 0) return;
    MonitorSlot& s = m.slots[m.next];
    if (s.busy.load(std::memory_order_acquire)) return;  // the device is that far behind: this block is left out
    const size_t need = static_cast<size_t>(frames) * 4;
    if (s.data.size() < need) {
        if (s.header.dwFlags & pa::WHDR_PREPARED) pa::WaveOutUnprepareHeader(m.handle, &s.header, sizeof s.header);
        s.data.assign(need, 0);
        s.header = pa::WaveHeader{};
    }
    auto* out = reinterpret_cast<int16_t*>(s.data.data());
    for (int32_t i = 0; i < frames; ++i) {
        const uint8_t* frame = data + static_cast<size_t>(i) * width * channels;
        const int16_t left = MonitorSample16(frame, width);
        out[2 * i] = left;
        out[2 * i + 1] = channels > 1 ? MonitorSample16(frame + width, width) : left;
    }
    s.header.lpData = s.data.data();
    s.header.dwBufferLength = static_cast<uint32_t>(need);
    s.header.dwUser = reinterpret_cast<uintptr_t>(&s);
    if (!(s.header.dwFlags & pa::WHDR_PREPARED) &&
        pa::WaveOutPrepareHeader(m.handle, &s.header, sizeof s.header) != pa::MMSYSERR_NOERROR)
        return;
    s.busy.store(true, std::memory_order_release);
    if (pa::WaveOutWrite(m.handle, &s.header, sizeof s.header) != pa::MMSYSERR_NOERROR) {
        s.busy.store(false);
        return;
    }
    m.next = (m.next + 1) % kMonitorSlots;
    m.frames += frames;
}

int32_t MonitorOutputPending() {
    int32_t n = 0;
    for (const MonitorSlot& s : Mon().slots) n += s.busy.load(std::memory_order_acquire) ? 1 : 0;
    return Mon().handle ? n : 0;
}

int64_t MonitorOutputFrames() { return Mon().handle ? Mon().frames : 0; }

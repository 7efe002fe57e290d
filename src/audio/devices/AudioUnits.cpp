// The static tables of output and input units.
#include "audio/devices/AudioUnits.h"

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>

#include "audio/devices/IO_Interface.h"
#include "engine/projects/Registry.h"

namespace {
// A closed output unit at its output position.
constexpr AudioOutUnit ClosedOutUnit(int position) {
    AudioOutUnit u{};
    u.pu_DeviceNumber = -1;
    u.pu_PlayPosition = -1;
    u.pu_CursorPosition = -1;  // no play cursor line drawn yet
    u.pu_OutputPosition = position;
    for (int b = 0; b < kMaxUnitBuffers; ++b) u.pu_AsioConsumed[b] = u.pu_AsioQueue[b] = -1;
    return u;
}

template <size_t... I>
constexpr std::array<AudioOutUnit, kMaxUnits> ClosedOutUnits(std::index_sequence<I...>) {
    return {{ClosedOutUnit(static_cast<int>(I))...}};
}

// The output units are closed from the start: the table is part of the program's
// image, so a run that uses a few units never brings in the pages of the others.
constinit std::array<AudioOutUnit, kMaxUnits> g_out = ClosedOutUnits(std::make_index_sequence<kMaxUnits>());
// Someone may have changed an output unit since the start (it asked for the table).
std::atomic<bool> g_outHandedOut{false};

AudioInUnit g_in[kMaxUnits];
// Until someone asks for the input units, their reset waits for the first request: a
// run that never records never brings in their pages. Once handed out they are reset
// at once, as a holder of a unit's address expects.
std::atomic<bool> g_inResetPending{false};
std::atomic<bool> g_inHandedOut{false};
std::mutex g_inResetLock;

void ResetInUnits() {
    for (AudioInUnit& r : g_in) {
        // Overflow buffers a run left undrained go before the unit is cleared.
        if (r.ru_OverflowList.head != nullptr) ResetRecordFillState(&r);
        std::memset(&r, 0, sizeof r);
        r.ru_DeviceNumber = -1;
        InitRecordFillState(&r);
    }
}
}  // namespace

AudioOutUnit* GetAudioOutUnits() {
    if (!g_outHandedOut.load(std::memory_order_relaxed)) g_outHandedOut.store(true, std::memory_order_relaxed);
    return g_out.data();
}

AudioInUnit* GetAudioInUnits() {
    if (!g_inHandedOut.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(g_inResetLock);
        if (g_inResetPending.load(std::memory_order_relaxed)) {
            ResetInUnits();
            g_inResetPending.store(false, std::memory_order_relaxed);
        }
        g_inHandedOut.store(true, std::memory_order_release);
    }
    return g_in;
}

bool AudioInUnitsUntouched() { return !g_inHandedOut.load(std::memory_order_acquire); }

void InitAudioUnits() {
    if (g_outHandedOut.load(std::memory_order_relaxed))
        for (int i = 0; i < kMaxUnits; ++i) g_out[i] = ClosedOutUnit(i);
    {
        std::lock_guard<std::mutex> lock(g_inResetLock);
        if (g_inHandedOut.load(std::memory_order_relaxed))
            ResetInUnits();
        else
            g_inResetPending.store(true, std::memory_order_relaxed);
    }
    SetAudioOutUnitArray(g_out.data(), sizeof g_out);
}

int IsAudioInUnit(const void* address) {
    const char* p = static_cast<const char*>(address);
    const char* first = reinterpret_cast<const char*>(g_in);
    return p >= first && p < first + sizeof g_in && (p - first) % sizeof(AudioInUnit) == 0 ? 1 : 0;
}

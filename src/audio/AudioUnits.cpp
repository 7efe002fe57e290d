// The static tables of output and input units.
#include "audio/AudioUnits.h"

#include <cstring>

#include "audio/IO_Interface.h"
#include "engine/Registry.h"

namespace {
// Holds the fixed output and input unit arrays, hands out their first elements and resets them.
// Callers share this storage and must not free it.
AudioOutUnit g_out[kMaxUnits];
AudioInUnit g_in[kMaxUnits];
}  // namespace

AudioOutUnit* GetAudioOutUnits() { return g_out; }
AudioInUnit* GetAudioInUnits() { return g_in; }

void InitAudioUnits() {
    for (int i = 0; i < kMaxUnits; ++i) {
        AudioOutUnit& u = g_out[i];
        std::memset(&u, 0, sizeof u);
        // Zeroing comes first, because these fields need -1 or their own index instead of 0.
        u.pu_DeviceNumber = -1;
        u.pu_PlayPosition = -1;
        u.pu_OutputPosition = i;
        for (int b = 0; b < kMaxUnitBuffers; ++b) u.pu_AsioConsumed[b] = u.pu_AsioQueue[b] = -1;
        AudioInUnit& r = g_in[i];
        std::memset(&r, 0, sizeof r);
        r.ru_DeviceNumber = -1;
        InitRecordFillState(&r);
    }
    SetAudioOutUnitArray(g_out, sizeof g_out);
}

int IsAudioInUnit(const void* address) {
    const char* p = static_cast<const char*>(address);
    const char* first = reinterpret_cast<const char*>(g_in);
    // The address must lie in the array and on a unit's start: one byte past a start leaves
    // remainder 1 and gives 0.
    return p >= first && p < first + sizeof g_in && (p - first) % sizeof(AudioInUnit) == 0 ? 1 : 0;
}

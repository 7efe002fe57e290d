// A stand-in of the control-surface panel library for the binding tests: a control
// change on channel c with controller n becomes the remote-control word of action
// c * 128 + n (plain up to 255, extended above) with the controller value; a word the
// host sends back goes out as the same control change to setup 1's MIDI output.
// STANDIN_MS / STANDIN_LS give its file version; STANDIN_OMIT 1 leaves out the MIDI
// input export. The MIDI-out mode it returns is read from QOR_STANDIN_OUT_MODE (2).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include "midi/ControlPanelApi.h"

namespace {
std::mutex g_lock;
std::deque<HWMessageEntry> g_queue;
InitControlPanelStruct* g_record = nullptr;
PanelShortMessageFn g_send = nullptr;
int32_t g_out = -1;
bool g_running = false;
}  // namespace

extern "C" {

__attribute__((visibility("default"))) void ControlPanelVersion(uint32_t* ms, uint32_t* ls) {
    *ms = STANDIN_MS;
    *ls = STANDIN_LS;
}

__attribute__((visibility("default"))) int32_t InitControlPanel(InitControlPanelStruct* r) {
    if (!r || r->size != sizeof(InitControlPanelStruct)) return 0;
    const char* mode = std::getenv("QOR_STANDIN_OUT_MODE");
    r->midiOutMode = mode ? std::atoi(mode) : 2;
    const char* file = std::getenv("QOR_STANDIN_STARTUP_FILE");
    if (file) std::snprintf(r->startupFile[0], sizeof r->startupFile[0], "%s", file);
    std::lock_guard<std::mutex> g(g_lock);
    g_record = r;
    g_send = r->sendShort;
    g_out = r->midiOut[0];
    g_running = true;
    return 1;
}

__attribute__((visibility("default"))) void CloseControlPanel() {
    std::lock_guard<std::mutex> g(g_lock);
    g_running = false;
    g_queue.clear();
}

__attribute__((visibility("default"))) void HideControlPanel() {}

__attribute__((visibility("default"))) int GetHWMessage(HWMessageEntry* e) {
    std::lock_guard<std::mutex> g(g_lock);
    if (g_queue.empty()) return 0;
    *e = g_queue.front();
    g_queue.pop_front();
    return 1;
}

__attribute__((visibility("default"))) void SendHWMessage(HWMessageEntry* e) {
    if (!e || e->type != 213 || !g_send) return;
    const uint32_t w = e->value;
    uint32_t action = (w >> 16) & 0xFF;
    uint32_t value = w & 0x3FFF;
    if (w & 0x8000) {
        action += 256;
        value >>= 7;
    }
    if (value > 127) value = 127;
    g_send(g_out, 0xB0u + (action / 128) + ((action % 128) << 8) + (value << 16));
}

__attribute__((visibility("default"))) int ShowControlPanelDialog(InitControlPanelStruct* r) {
    const char* answer = std::getenv("QOR_STANDIN_DIALOG");
    const int result = answer ? std::atoi(answer) : 2;
    if (result == 1 && r) r->active[0] = 1;
    return result;
}

#if !STANDIN_OMIT
__attribute__((visibility("default"))) int32_t MidiInCallback2ControlPanel(uint32_t device, uint32_t kind, uint32_t,
                                                                           uintptr_t p1, uintptr_t) {
    if (kind != 0x3C3) return 1;
    const uint32_t m = static_cast<uint32_t>(p1);
    if ((m & 0xF0) != 0xB0) return 1;
    const uint32_t action = (m & 0x0F) * 128 + ((m >> 8) & 0x7F);
    const uint32_t value = (m >> 16) & 0x7F;
    HWMessageEntry e{213, 0, 0, device};
    if (action <= 255) e.value = value | (action << 16);
    else e.value = 0x8000u | ((value * 128) & 0x3FFF) | ((action - 256) << 16);
    std::lock_guard<std::mutex> g(g_lock);
    if (g_running) g_queue.push_back(e);
    return 1;
}
#endif
}

// Inside the MIDI layer: the open port records shared by the loopback and the ALSA
// sequencer backends, and the byte parser that turns what a backend receives into
// input callbacks.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/midi/Midi.h"
#include "platform/os/threads/Sync.h"

namespace plat::midi {

class MidiIn {
public:
    uint32_t device = 0;
    MidiInProc proc = nullptr;
    uintptr_t instance = 0;
    int32_t loopback = -1;   // loopback number, or -1
    int32_t alsaPort = -1;   // our sequencer port, or -1

    // A backend calls Begin before Deliver and End after it; Begin fails once the
    // port is closing, so a closed port is never reached.
    bool BeginDelivery();
    void EndDelivery();
    // Parses complete messages or SysEx pieces received at tick `tick`.
    void Deliver(const uint8_t* bytes, size_t count, uint32_t tick);

    int32_t Start();
    int32_t Stop();
    int32_t Reset();
    int32_t Prepare(MidiHeader* h);
    int32_t Unprepare(MidiHeader* h);
    int32_t AddBuffer(MidiHeader* h);
    // Marks the port closing and waits until no delivery runs; false while buffers are queued.
    bool BeginClose();

private:
    void Call(uint32_t msg, uintptr_t p1, uintptr_t p2) { proc(this, msg, instance, p1, p2); }
    void SysExByte(uint8_t b, uint32_t stamp);
    void FinishSysEx(uint32_t stamp, uint32_t msg);

    // Taken by the delivery thread (time-critical) and the program's threads.
    plat::os::InheritingMutex m_;
    std::condition_variable_any cv_;
    std::deque<MidiHeader*> queue_;
    bool started_ = false;
    uint32_t startTick_ = 0;
    bool closing_ = false;
    int busy_ = 0;
    bool inSysEx_ = false;
    bool sysExTaken_ = false;  // the front buffer holds bytes of the running SysEx
};

class MidiOut {
public:
    uint32_t device = 0;
    int32_t loopback = -1;
    int32_t alsaPort = -1;
    int32_t alsaClient = -1, alsaDestPort = -1;
};

// The ALSA sequencer backend (MidiAlsa.cpp).
namespace alsa {
struct PortInfo {
    int32_t client = 0, port = 0;
    std::string name;
};
// Opens the sequencer on first use; false when it cannot be opened.
bool Available();
void Enumerate(std::vector<PortInfo>* ins, std::vector<PortInfo>* outs);
int32_t OpenIn(MidiIn* in, const PortInfo& source);
void CloseIn(MidiIn* in);
int32_t OpenOut(MidiOut* out, const PortInfo& dest);
void CloseOut(MidiOut* out);
int32_t Send(MidiOut* out, const uint8_t* bytes, uint32_t count, bool sysEx);
}  // namespace alsa

}  // namespace plat::midi

// The ReWire mixer host (see ReWireHost.h).
#include "plugins/ReWireHost.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/os/files/Path.h"
#include "platform/vst/PluginLibrary.h"

namespace {
extern "C" {
using RwOpen = int32_t (*)(int32_t rate, int32_t maxFrames);
using RwStatus = int32_t (*)();
using RwCount = int32_t (*)(int32_t* count);
using RwInfo = int32_t (*)(int32_t index, RwDeviceInfo* info);
using RwInfoByHandle = int32_t (*)(void* handle, RwDeviceInfo* info);
using RwOpenDevice = int32_t (*)(int32_t index, void** handle);
using RwDevice = int32_t (*)(void* handle);
using RwDrive = int32_t (*)(void* handle, const RwDriveIn* in, RwDriveOut* out);
using RwIdle = void (*)();
using RwQuery = int32_t (*)(void* handle, int32_t index, void* out);
using RwSetAudio = int32_t (*)(int32_t rate, int32_t maxFrames);
}

struct RwLibrary {
    void* module = nullptr;
    RwOpen open = nullptr;
    RwStatus isCloseOK = nullptr, close = nullptr;
    RwCount deviceCount = nullptr;
    RwInfo deviceInfo = nullptr;
    RwInfoByHandle deviceInfoByHandle = nullptr;
    RwOpenDevice openDevice = nullptr;
    RwDevice isCloseDeviceOK = nullptr, closeDevice = nullptr;
    RwDrive driveAudio = nullptr;
    RwIdle idle = nullptr;
    RwDevice launchPanel = nullptr, isPanelLaunched = nullptr, quitPanel = nullptr;
    RwQuery eventInfo = nullptr, eventBusInfo = nullptr, eventChannelInfo = nullptr, controllerInfo = nullptr,
            noteInfo = nullptr;
    RwSetAudio setAudioInfo = nullptr;
};

// Tempo is in thousandths of a beat per minute, so 120000 is 120 BPM. Positions count 15360 units
// per beat.
struct RwTransport {
    int32_t songPosition = 0, tempo = 120000, numerator = 4, denominator = 4;
    int32_t loopStart = 0, loopEnd = 0, loopOn = 0, play = 0;
};

// The whole host shares this one state. `now` is what devices are driven with during a block;
// `requested` gathers what they ask for and replaces it in EndReWireBlock.
struct RwState {
    RwLibrary lib;
    bool open = false;
    std::vector<ReWireDevice> devices;
    // Sized once and never resized, because each device's `in.events` keeps a raw pointer into it.
    // All devices share it, so a device must be driven before events are built for the next one.
    std::vector<RwEvent> inputEvents = std::vector<RwEvent>(kRwMaxInputEvents);
    std::vector<RwEvent> outputEvents;
    RwTransport now, requested;
    bool repositioned = false, jumpedBack = false;
    int32_t previousPosition = 0;
    int32_t rate = 44100;
    // `target` is the last value a device sent in a type 100 event; `announcedTarget` is the one
    // already passed back and stamped on outgoing MIDI events.
    uint32_t target = 0, announcedTarget = 0;
};
RwState& Rw() {
    static RwState s;
    return s;
}

template <class T>
bool Bind(void* module, const char* name, T* out) {
    *out = reinterpret_cast<T>(plat::vst::FindLibraryExport(module, name));
    return *out != nullptr;
}

// `Bind` stands left of `&& ok` so that each lookup runs even after one has failed. A single
// missing export makes the result false, and OpenReWire then gives the library up.
bool BindAll(RwLibrary& l) {
    void* m = l.module;
    bool ok = true;
    ok = Bind(m, "RWM2OpenImp", &l.open) && ok;
    ok = Bind(m, "RWM2IsCloseOKImp", &l.isCloseOK) && ok;
    ok = Bind(m, "RWM2CloseImp", &l.close) && ok;
    ok = Bind(m, "RWM2GetDeviceCountImp", &l.deviceCount) && ok;
    ok = Bind(m, "RWM2GetDeviceInfoImp", &l.deviceInfo) && ok;
    ok = Bind(m, "RWM2GetDeviceInfoByHandleImp", &l.deviceInfoByHandle) && ok;
    ok = Bind(m, "RWM2OpenDeviceImp", &l.openDevice) && ok;
    ok = Bind(m, "RWM2IsCloseDeviceOKImp", &l.isCloseDeviceOK) && ok;
    ok = Bind(m, "RWM2CloseDeviceImp", &l.closeDevice) && ok;
    ok = Bind(m, "RWM2DriveAudioImp", &l.driveAudio) && ok;
    ok = Bind(m, "RWM2IdleImp", &l.idle) && ok;
    ok = Bind(m, "RWM2LaunchPanelAppImp", &l.launchPanel) && ok;
    ok = Bind(m, "RWM2IsPanelAppLaunchedImp", &l.isPanelLaunched) && ok;
    ok = Bind(m, "RWM2QuitPanelAppImp", &l.quitPanel) && ok;
    ok = Bind(m, "RWM2GetEventInfoImp", &l.eventInfo) && ok;
    ok = Bind(m, "RWM2GetEventBusInfoImp", &l.eventBusInfo) && ok;
    ok = Bind(m, "RWM2GetEventChannelInfoImp", &l.eventChannelInfo) && ok;
    ok = Bind(m, "RWM2GetControllerInfoImp", &l.controllerInfo) && ok;
    ok = Bind(m, "RWM2GetNoteInfoImp", &l.noteInfo) && ok;
    ok = Bind(m, "RWM2SetAudioInfoImp", &l.setAudioInfo) && ok;
    return ok;
}

// Without a showMessage hook the text is dropped silently.
void Message(const std::string& text) {
    if (GetReWireHostHooks().showMessage) GetReWireHostHooks().showMessage(text);
}

// Also serves half-finished opens: a null module is skipped, and resetting `lib` drops pointers
// into the closed library. The transport and target values survive.
void Unload() {
    RwState& s = Rw();
    if (s.lib.module) plat::vst::ClosePluginLibrary(s.lib.module);
    s.lib = RwLibrary{};
    s.open = false;
    s.devices.clear();
    s.outputEvents.clear();
}

// Inverse of ReWireSongPosition, cut towards zero: position 30720 at tempo 120000 and rate 44100
// gives sample 44100. A tempo of zero or less gives 0 instead of a division by zero.
int64_t SamplesOfPosition(int32_t position, int32_t tempo, int32_t rate) {
    if (tempo <= 0) return 0;
    return static_cast<int64_t>(static_cast<double>(position) * rate * 60000.0 / (static_cast<double>(tempo) * 15360.0));
}
}  // namespace

ReWireHostHooks& GetReWireHostHooks() {
    static ReWireHostHooks h;
    return h;
}

// Returned by reference so that it can be changed before OpenReWire. The file name is appended
// directly, so the folder must end with its own separator.
std::string& ReWireLibraryFolder() {
    static std::string folder = plat::os::ProgramFolderWin();
    return folder;
}

// Adding 0.5 rounds to the nearest unit for samples from 0 up. At 120000 and 44100 Hz, sample
// 44100 is one second, or two beats, which gives 30720.
int32_t ReWireSongPosition(int64_t sample, int32_t tempoMilli, int32_t rate) {
    if (rate <= 0) rate = 44100;
    return static_cast<int32_t>(static_cast<double>(sample) * 15360.0 * tempoMilli / (static_cast<double>(rate) * 60000.0) +
                                0.5);
}

// Returns 1 when the library is open, including when it already was, and 0 on failure with
// everything unloaded again. It finds no devices; StartReWire does that next.
int32_t OpenReWire(int32_t renderBlockFrames) {
    RwState& s = Rw();
    if (s.open) return 1;
    s.lib.module = plat::vst::OpenPluginLibrary(ReWireLibraryFolder() + "ReWire.so");
    // Library missing or unusable: ReWire stays closed without a message.
    if (!s.lib.module || !BindAll(s.lib)) {
        Unload();
        return 0;
    }
    const int32_t r = s.lib.open(44100, renderBlockFrames);
    if (r != 0) {
        if (r == 7) Message("Another ReWire Mixer application is already running");
        Unload();
        return 0;
    }
    s.open = true;
    return 1;
}

// Rebuilds the list from nothing, which discards handles and invalidates pointers from
// GetReWireDevice, so it has to run before OpenReWireDevices.
void GetReWireDeviceInfos() {
    RwState& s = Rw();
    if (!s.open) return;
    int32_t count = 0;
    s.lib.deviceCount(&count);
    // The count comes from the library and is held to 0..64; if the call leaves it untouched, the
    // list is empty.
    s.devices.assign(static_cast<size_t>(std::max(0, std::min(count, 64))), ReWireDevice{});
    for (size_t i = 0; i < s.devices.size(); ++i) {
        ReWireDevice& d = s.devices[i];
        s.lib.deviceInfo(static_cast<int32_t>(i), &d.info);
        // Ends the name even if the library filled the whole field, since it is later used as a C
        // string.
        d.info.name[sizeof d.info.name - 1] = 0;
    }
}

// A device that fails to open stays in the list with a null handle, so list indices still match
// the library's. DriveReWireDevice returns 0 for it.
void OpenReWireDevices() {
    RwState& s = Rw();
    if (!s.open) return;
    int32_t maxEvents = 0;
    for (size_t i = 0; i < s.devices.size(); ++i) {
        ReWireDevice& d = s.devices[i];
        if (s.lib.openDevice(static_cast<int32_t>(i), &d.handle) != 0) {
            d.handle = nullptr;
            Message(std::string("ReWire: Failed to open device: ") + d.info.name);
        }
        maxEvents = std::max(maxEvents, d.info.maxEvents);
    }
    // One output buffer serves all devices and is sized for the largest, with at least one entry.
    // It must reach its final size before the next loop stores its address in each device.
    s.outputEvents.assign(static_cast<size_t>(std::max(maxEvents, 1)), RwEvent{});
    for (ReWireDevice& d : s.devices) {
        d.in.events = s.inputEvents.data();
        d.out.events = s.outputEvents.data();
        d.out.maxEvents = static_cast<int32_t>(s.outputEvents.size());
        d.flags |= 1;
    }
    s.now.play = s.requested.play = 0;
}

int32_t StartReWire(int32_t renderBlockFrames) {
    if (IsReWireOpen()) return 1;
    if (!OpenReWire(renderBlockFrames)) return 0;
    GetReWireDeviceInfos();
    OpenReWireDevices();
    return 1;
}

bool IsReWireOpen() { return Rw().open; }
int32_t GetReWireDeviceCount() { return Rw().open ? static_cast<int32_t>(Rw().devices.size()) : 0; }
int32_t ReWirePlayState() { return Rw().now.play; }

// The pointer stays valid only until the device list is rebuilt or cleared, as by StopReWire.
ReWireDevice* GetReWireDevice(int32_t index) {
    RwState& s = Rw();
    if (!s.open || index < 0 || index >= static_cast<int32_t>(s.devices.size())) return nullptr;
    return &s.devices[static_cast<size_t>(index)];
}

bool IsReWireCloseOK() { return !Rw().open || Rw().lib.isCloseOK() == 1; }

// Order matters: devices are closed before the library, and the library is unloaded only once its
// own close succeeds.
void StopReWire() {
    RwState& s = Rw();
    if (!s.open) return;
    if (!IsReWireCloseOK()) {
        Message("Rewire mixer application can not close. Please quit any connected client panels.");
        // Waits for at most 200 rounds of 20 ms, about 4 seconds when the sleep hook is set, and
        // idles the library meanwhile. After that, closing goes ahead whatever the answer.
        for (int i = 0; i < 200 && !IsReWireCloseOK(); ++i) {
            IdleReWire();
            if (GetReWireHostHooks().sleepMs) GetReWireHostHooks().sleepMs(20);
        }
    }
    for (ReWireDevice& d : s.devices)
        if (d.handle) {
            s.lib.closeDevice(d.handle);
            d.handle = nullptr;
        }
    s.devices.clear();
    const bool closed = s.lib.close() == 0;
    if (closed) {
        Unload();
    } else {
        // The library refused to close, so it stays loaded and only the host side is marked
        // closed.
        s.open = false;
        s.outputEvents.clear();
    }
}

// Must come before UseReWireChannel and DriveReWireDevice in each block. A negative `start`, as
// IdleReWire passes, leaves the song position and the jump detection untouched.
void BeginReWireBlock(int64_t start, int32_t length) {
    (void)length;
    RwState& s = Rw();
    if (!s.open) return;
    const ReWireHostHooks& h = GetReWireHostHooks();
    int32_t tempo = 0, num = 0, den = 0, rate = 0;
    if (h.mixerTransport) h.mixerTransport(&tempo, &num, &den, &rate);
    // A value the hook leaves at zero keeps the previous one, so tempo and signature carry over
    // between blocks; the rate falls back to 44100 instead.
    if (tempo > 0) s.now.tempo = tempo;
    if (num) s.now.numerator = num;
    if (den) s.now.denominator = den;
    s.rate = rate > 0 ? rate : 44100;
    // Requests start out equal to the current transport, so whatever no device changes passes
    // through EndReWireBlock unaltered.
    s.requested = s.now;
    if (h.isPlaying && h.isPlaying()) s.now.play = s.requested.play = 1;
    s.repositioned = false;
    if (start >= 0) {
        const int32_t position = ReWireSongPosition(start, s.now.tempo, s.rate);
        // Only a step backwards counts as a jump. The mark lasts until EndReWireBlock, so each
        // device driven in this block sees it.
        if (position < s.previousPosition) s.jumpedBack = true;
        s.previousPosition = position;
        s.now.songPosition = s.requested.songPosition = position;
    }
    for (ReWireDevice& d : s.devices) {
        d.sampleOffset = 0;
        // Devices with flag 2 keep their channel requests across block starts; theirs are cleared
        // after a successful drive instead.
        if (!(d.flags & 2)) std::memset(d.in.channelBits, 0, sizeof d.in.channelBits);
    }
}

// `channels` carries the caller's limit in and the count used out; zero or less sets no limit.
// Returns 0 without a drive if the device is not open, otherwise the library's result, where 1
// means the output is valid.
int32_t DriveReWireDevice(ReWireDevice* d, float** outputs, int32_t frames, int32_t* channels) {
    RwState& s = Rw();
    if (!s.open || !d || !d->handle) return 0;
    int32_t count = d->info.channels;
    if (channels && *channels > 0 && *channels < count) count = *channels;
    if (channels) *channels = count;
    RwDriveIn& in = d->in;
    // Read from `now`, not `requested`, so a change asked for by one device does not reach the
    // others in the middle of a block.
    in.songPosition = s.now.songPosition;
    in.frames = frames;
    // 0 is stopped, 1 is playing on and 2 is playing after a jump back.
    in.playMode = !s.now.play ? 0 : s.jumpedBack ? 2 : 1;
    in.tempo = s.now.tempo;
    in.signatureNumerator = s.now.numerator;
    in.signatureDenominator = s.now.denominator;
    in.loopStart = s.now.loopStart;
    in.loopEnd = s.now.loopEnd;
    in.loopOn = s.now.loopOn;
    for (int32_t c = 0; c < 256; ++c) in.buffers[c] = nullptr;
    // A buffer is passed only for channels marked by UseReWireChannel; the rest stay null.
    if ((d->flags & 1) && outputs)
        for (int32_t c = 0; c < count && c < 256; ++c)
            if (in.channelBits[c / 32] & (1u << (c % 32))) in.buffers[c] = outputs[c];
    std::memset(d->out.servedBits, 0, sizeof d->out.servedBits);
    d->out.eventCount = 0;
    const int32_t r = s.lib.driveAudio(d->handle, &in, &d->out);
    // Cleared even when the drive fails, so the same events are not sent twice.
    in.eventCount = 0;
    if (r != 1) return r;
    if (d->flags & 2) std::memset(in.channelBits, 0, sizeof in.channelBits);
    // The count is set by the library, so it is also held to the size of the buffer.
    for (int32_t i = 0; i < d->out.eventCount && i < d->out.maxEvents; ++i) {
        const RwEvent& e = d->out.events[i];
        switch (e.type) {
            case 11: s.requested.songPosition = e.values[0]; s.repositioned = true; break;
            // Both parts are packed in one value: 0x0403 gives numerator 3 and denominator 4.
            case 12: s.requested.numerator = e.values[0] & 0xFF; s.requested.denominator = (e.values[0] >> 8) & 0xFF; break;
            case 13: s.requested.tempo = e.values[0]; break;
            case 14: s.requested.loopStart = e.values[0]; s.requested.loopEnd = e.values[1]; s.requested.loopOn = e.values[2]; break;
            case 15: s.requested.play = 1; break;
            case 16: s.requested.play = 0; break;
            case 100: s.target = static_cast<uint32_t>(e.values[0]); break;
            default: break;
        }
    }
    return r;
}

// Fills the shared input buffer from its start, so DriveReWireDevice must follow before another
// device's events are built. `events` may be null when `count` is 0. Once the buffer is full,
// later events are only counted in `droppedEvents`.
void BuildReWireEvents(ReWireDevice* d, const RwMidiEvent* events, int32_t count) {
    RwState& s = Rw();
    if (!d) return;
    RwDriveIn& in = d->in;
    in.eventCount = 0;
    auto add = [&](const RwEvent& e) {
        if (in.eventCount < kRwMaxInputEvents)
            s.inputEvents[static_cast<size_t>(in.eventCount++)] = e;
        else
            ++d->droppedEvents;
    };
    // A changed target goes in ahead of the MIDI events, because those carry the new value in
    // their last field.
    if (s.target != s.announcedTarget) {
        add(RwEvent{100, 0, {static_cast<int32_t>(s.target), 0, 0, 0, 0}});
        s.announcedTarget = s.target;
    }
    // The mask removes the MIDI channel from the status byte, so 0x93 is sent as 0x90.
    for (int32_t i = 0; i < count; ++i)
        add(RwEvent{10, 0, {events[i].delta, events[i].status & 0xF0, events[i].data1, events[i].data2,
                            static_cast<int32_t>(s.announcedTarget)}});
}

// Marks channels for the next drive. In pair mode channel 3 means 6 and 7; otherwise channel 33
// sets bit 1 of word 1. Numbers outside 0..255 are ignored.
void UseReWireChannel(ReWireDevice* d, int32_t channel, int32_t pairMode) {
    if (!d) return;
    auto set = [&](int32_t c) {
        if (c >= 0 && c < 256) d->in.channelBits[c / 32] |= 1u << (c % 32);
    };
    if (pairMode) {
        set(2 * channel);
        set(2 * channel + 1);
    } else {
        set(channel);
    }
}

// Call after the block's last device, since requests from all of them are applied here together,
// the latest one winning.
void EndReWireBlock() {
    RwState& s = Rw();
    if (!s.open) return;
    const ReWireHostHooks& h = GetReWireHostHooks();
    s.jumpedBack = false;
    // Converted with the tempo the block ran at, so this has to come before `now.tempo` is
    // replaced.
    if (s.repositioned && h.postReposition)
        h.postReposition(static_cast<int32_t>(SamplesOfPosition(s.requested.songPosition, s.now.tempo, s.rate)));
    // These hold from the next block on, where nonzero tempo and signature values from the
    // mixerTransport hook override them. Loop values have no such override.
    s.now.tempo = s.requested.tempo;
    s.now.numerator = s.requested.numerator;
    s.now.denominator = s.requested.denominator;
    s.now.loopStart = s.requested.loopStart;
    s.now.loopEnd = s.requested.loopEnd;
    s.now.loopOn = s.requested.loopOn;
    const bool playing = h.isPlaying && h.isPlaying();
    // A stop is posted only if the host is really playing; a start is posted whenever the play
    // state changes to on.
    if (s.requested.play != s.now.play && (s.requested.play || playing) && h.postCommand)
        h.postCommand(s.requested.play ? 32865 : 32958);
    s.now.play = s.requested.play;
}

// While the host is stopped, runs a 64-frame block so that devices can still send requests: a play
// event read here reaches postCommand through EndReWireBlock.
void IdleReWire() {
    RwState& s = Rw();
    if (!s.open) return;
    s.lib.idle();
    const ReWireHostHooks& h = GetReWireHostHooks();
    if (h.isPlaying && h.isPlaying()) return;
    float left[64], right[64];
    float* outs[2] = {left, right};
    // This also clears the channel bits of the devices driven below, so they get null buffers and
    // `left` and `right` are not written.
    BeginReWireBlock(-1, 64);
    for (ReWireDevice& d : s.devices) {
        if (d.flags & 2) continue;
        int32_t channels = 2;
        BuildReWireEvents(&d, nullptr, 0);
        DriveReWireDevice(&d, outs, 64, &channels);
    }
    EndReWireBlock();
}

// Returns 1 if the panel is already up or was launched, 0 if the device is not open or the launch
// fails.
int32_t ShowReWirePanel(ReWireDevice* d) {
    RwState& s = Rw();
    if (!s.open || !d || !d->handle) return 0;
    if (s.lib.isPanelLaunched(d->handle)) return 1;
    return s.lib.launchPanel(d->handle) == 0 ? 1 : 0;
}

// The output half of the device layer: wave-out calls with the stereo-pair
// rules, the driver callback, and the play queues of the low-latency mode.
#include "audio/devices/IO_Interface.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/devices/OutputDevices.h"
#include "audio/play/PlayState.h"
#include "engine/EngineSettings.h"
#include "engine/base/Messages.h"
#include "engine/projects/Registry.h"

namespace pa = plat::audio;

// Set to 1 by DLLwaveOutClose just before the plain wave-out close and back to 0 by WaveOutProc on
// MM_WOM_CLOSE. Closes that end earlier, in ASIO mode or through SharedOutputClose, do not set it
// here.
int32_t OutputClosePending = 0;

namespace {

// Shared by every unit and used by WaveOutProc to turn a block's byte length into frames: 4096
// bytes at 4 bytes a frame are 1024. It must stay above zero because it is a divisor.
int32_t g_blockAlign = 4;  // of the format last opened

// Device numbers from RealOutputDeviceCount() up stand for channel pairs: with 2 real devices, 0
// and 1 are real and 2 is the first pair.
bool IsPairUnit(const AudioOutUnit* u) { return u && u->pu_DeviceNumber >= RealOutputDeviceCount(); }
// For these units the prepare, unprepare, reset, restart, pause and pitch calls report success
// without calling wave-out. A null unit gives false and so does not take that exit.
bool IsNonMasterPair(const AudioOutUnit* u) { return IsPairUnit(u) && !(u->pu_Flags & AOU_SHARED_MASTER); }

// Callers divide by the result, so a null unit or a zero product falls back to 4. Two channels of
// 3 bytes give 6.
int FrameBytes(const AudioOutUnit* u) {
    const int n = u ? u->pu_Channels * u->pu_BytesPerSample : 0;
    return n > 0 ? n : 4;
}

// Re-expresses a plain format as WAVE_FORMAT_EXTENSIBLE.
WaveFormat Extensible(const WaveFormat& f) {
    WaveFormat x = f;
    x.wFormatTag = pa::WAVE_FORMAT_EXTENSIBLE;
    // The extension after the basic format takes 22 bytes: 2 for the valid bits, 4 for the channel
    // mask and 16 for the subformat GUID.
    x.cbSize = 22;
    x.wValidBitsPerSample = f.wBitsPerSample;
    // Mask 4 is the front centre speaker, 3 is front left plus front right. Every channel count
    // other than one gets 3.
    x.dwChannelMask = f.nChannels == 1 ? 4 : 3;
    x.SubFormat = pa::KSDATAFORMAT_SUBTYPE_PCM;
    return x;
}

// With the 0x4000 setting the extensible form is tried first, and any failure falls back to the
// format as given. The unit travels as the callback's instance value, which WaveOutProc casts
// back, so it has to stay valid while the device can still send messages.
MMRESULT PlainOpen(AudioOutUnit* unit, uint32_t* handle, int32_t device, const WaveFormat* format, uint32_t flags) {
    RememberOutputBlockAlign(format->nBlockAlign);
    const uint32_t openFlags = flags | pa::CALLBACK_FUNCTION;
    if (GetEngineSettings().Flags4 & 0x4000u) {
        const WaveFormat x = Extensible(*format);
        if (pa::WaveOutOpen(handle, static_cast<uint32_t>(device), &x, WaveOutProc,
                            reinterpret_cast<uintptr_t>(unit), openFlags) == pa::MMSYSERR_NOERROR)
            return pa::MMSYSERR_NOERROR;
    }
    return pa::WaveOutOpen(handle, static_cast<uint32_t>(device), format, WaveOutProc,
                           reinterpret_cast<uintptr_t>(unit), openFlags);
}

// Opens no wave-out device: it checks the driver through the hook, brings the sample rate into
// line and hands out the fixed handle 1, which close and reset recognise later. If the check fails
// it drops the ASIO setting and returns -1, without trying wave-out itself.
MMRESULT AsioOpen(AudioOutUnit*, uint32_t* handle, const WaveFormat* format) {
    DeviceLayerHooks& h = GetDeviceLayerHooks();
    if (!h.asioCheckOpen || !h.asioCheckOpen(1)) {
        LeaveAsioMode();
        return static_cast<MMRESULT>(-1);
    }
    if (h.asioGetSampleRate && h.asioSetSampleRate) {
        const int32_t rate = h.asioGetSampleRate();
        // The rate is set only when it differs. The open succeeds whatever rate the driver then
        // runs at; SetAsioOutputRate is the call that compares and reports.
        if (rate != static_cast<int32_t>(format->nSamplesPerSec)) {
            h.asioSetSampleRate(static_cast<int32_t>(format->nSamplesPerSec));
            h.asioGetSampleRate();
        }
    }
    if (handle) *handle = 1;
    return pa::MMSYSERR_NOERROR;
}

// In pu_AsioQueue -1 marks a free slot, in pu_AsioConsumed a buffer that is not queued. Both
// callers hold DeviceLayerLock.
void ClearAsioQueue(AudioOutUnit* u) {
    for (int i = 0; i < kMaxUnitBuffers; ++i) u->pu_AsioConsumed[i] = u->pu_AsioQueue[i] = -1;
}

}  // namespace

// Declared in Multichannel.cpp.
MMRESULT SharedOutputOpen(AudioOutUnit* unit, uint32_t* handle, int32_t device, const WaveFormat* format,
                          uint32_t flags, bool* handled);
// When handled comes back true the result is final; otherwise the caller goes on with the plain
// close.
MMRESULT SharedOutputClose(AudioOutUnit* unit, bool* handled);

void RememberOutputBlockAlign(int32_t align) { g_blockAlign = align > 0 ? align : 4; }

plat::os::CriticalSection& DeviceLayerLock() {
    static plat::os::CriticalSection cs;
    return cs;
}

// Any hook may be unset, so test each one before calling it.
DeviceLayerHooks& GetDeviceLayerHooks() {
    static DeviceLayerHooks hooks;
    return hooks;
}

AsioPlayState& GetAsioPlayState() {
    static AsioPlayState state;
    return state;
}

// Changes the engine-wide settings, so it affects all units and not just the one whose driver
// check failed.
void LeaveAsioMode() { GetEngineSettings().Flags4 &= ~0x20000u; }

// A nonzero queryMme takes the wave-out path even in ASIO mode. On that path SharedOutputOpen is
// asked first, but only when there is a unit; a null unit goes straight to PlainOpen. Both run
// with DeviceLayerLock held.
MMRESULT DLLwaveOutOpen(AudioOutUnit* unit, uint32_t* handle, int32_t device, const WaveFormat* format,
                        uint32_t flags, int queryMme) {
    if (!format) return pa::MMSYSERR_INVALPARAM;
    if (IsAsioMode() && !queryMme) {
        const MMRESULT r = AsioOpen(unit, handle, format);
        if (r == pa::MMSYSERR_NOERROR && unit) {
            // Indices left from an earlier run would otherwise be handed out by AsioGetPlayData as
            // if they had just been written.
            plat::os::CsLock lk(DeviceLayerLock());
            ClearAsioQueue(unit);
        }
        return r;
    }
    plat::os::CsLock lk(DeviceLayerLock());
    if (unit) {
        bool handled = false;
        const MMRESULT r = SharedOutputOpen(unit, handle, device, format, flags, &handled);
        if (handled) return r;
    }
    return PlainOpen(unit, handle, device, format, flags);
}

MMRESULT DLLwaveOutClose(AudioOutUnit* unit) {
    if (!unit) return pa::MMSYSERR_INVALHANDLE;
    // Handle 1 came from AsioOpen and not from wave-out, so it must not reach WaveOutClose even if
    // ASIO mode has ended since.
    if (IsAsioMode() || unit->pu_DeviceHandle == 1) return pa::MMSYSERR_NOERROR;
    plat::os::CsLock lk(DeviceLayerLock());
    bool handled = false;
    const MMRESULT r = SharedOutputClose(unit, &handled);
    if (handled) return r;
    // Set before the call, because the close message may arrive during it; setting it afterwards
    // could overwrite the callback's 0 and leave the close pending.
    OutputClosePending = 1;
    return pa::WaveOutClose(unit->pu_DeviceHandle);
}

MMRESULT DLLwaveOutPrepareHeader(AudioOutUnit* unit, uint32_t handle, WaveHeader* header) {
    if (!header) return pa::MMSYSERR_INVALPARAM;
    // No wave driver sees the header in ASIO mode, so only the flag is kept up to date for code
    // that tests it.
    if (IsAsioMode()) {
        header->dwFlags |= pa::WHDR_PREPARED;
        return pa::MMSYSERR_NOERROR;
    }
    if (IsNonMasterPair(unit)) return pa::MMSYSERR_NOERROR;
    plat::os::CsLock lk(DeviceLayerLock());
    return pa::WaveOutPrepareHeader(handle, header, sizeof(WaveHeader));
}

MMRESULT DLLwaveOutUnprepareHeader(AudioOutUnit* unit, uint32_t handle, WaveHeader* header) {
    if (!header) return pa::MMSYSERR_INVALPARAM;
    if (IsAsioMode()) {
        header->dwFlags &= ~pa::WHDR_PREPARED;
        return pa::MMSYSERR_NOERROR;
    }
    if (IsNonMasterPair(unit)) return pa::MMSYSERR_NOERROR;
    plat::os::CsLock lk(DeviceLayerLock());
    return pa::WaveOutUnprepareHeader(handle, header, sizeof(WaveHeader));
}

// In ASIO mode a write only queues the buffer's index for AsioGetPlayData to serve. Otherwise the
// header goes to wave-out, without DeviceLayerLock, and an instance's handle takes precedence over
// the unit's.
MMRESULT DLLwaveOutWrite(AudioOutUnit* unit, WaveInstance* instance, WaveHeader* header) {
    if (!header) return pa::MMSYSERR_INVALPARAM;
    if (IsAsioMode()) {
        if (!unit) return static_cast<MMRESULT>(-1);
        int index = -1;
        // The header is matched to a unit buffer by its data address, so only memory listed in
        // pu_Data can be queued; anything else returns -1.
        for (int i = 0; i < unit->pu_BufferCount && i < kMaxUnitBuffers; ++i)
            if (reinterpret_cast<uint8_t*>(header->lpData) == unit->pu_Data[i]) index = i;
        if (index < 0) return static_cast<MMRESULT>(-1);
        plat::os::CsLock lk(DeviceLayerLock());
        header->dwFlags = (header->dwFlags & ~pa::WHDR_DONE) | pa::WHDR_INQUEUE;
        // Zero means queued with nothing played yet. AsioReturnAllBuffers finds the buffers to
        // give back by this value being zero or more.
        unit->pu_AsioConsumed[index] = 0;
        // Taking the first free slot keeps the queue in write order: writing buffer 1 to {2, 0,
        // -1} gives {2, 0, 1}.
        for (int32_t& slot : unit->pu_AsioQueue) {
            if (slot == -1) {
                slot = index;
                break;
            }
        }
        return pa::MMSYSERR_NOERROR;
    }
    const uint32_t handle = instance ? instance->wi_DeviceHandle : (unit ? unit->pu_DeviceHandle : 0);
    return pa::WaveOutWrite(handle, header, sizeof(WaveHeader));
}

MMRESULT DLLwaveOutReset(AudioOutUnit* unit) {
    DeviceLayerHooks& h = GetDeviceLayerHooks();
    // Both sync flags are cleared before the unit is checked, so even a call with a null unit
    // stops sync.
    h.syncOutputRunning = 0;
    h.syncRecording = 0;
    if (!unit) return pa::MMSYSERR_INVALHANDLE;
    if (IsAsioMode()) {
        AsioPlayState& s = GetAsioPlayState();
        const bool open = h.asioCheckOpen && h.asioCheckOpen(0);
        if (s.playRunning && open && !(GetAudioEngineHooks().noPlayStartStopFades && GetAudioEngineHooks().noPlayStartStopFades())) {
            {
                // The lock covers only the request and is released before the wait, so that code
                // needing it can run meanwhile. Resetting the event here discards a signal left
                // from an earlier fade.
                plat::os::CsLock lk(DeviceLayerLock());
                s.fadeOutRequest = 1;
                s.fadeDone.Reset();
            }
            // The wait is bounded and its result unused: the buffers are returned whether or not
            // the fade finished.
            s.fadeDone.Wait(500);
        }
        s.playRunning = 0;
        AsioReturnAllBuffers(unit);
        return pa::MMSYSERR_NOERROR;
    }
    if (unit->pu_DeviceHandle == 1 || IsNonMasterPair(unit)) return pa::MMSYSERR_NOERROR;
    plat::os::CsLock lk(DeviceLayerLock());
    return pa::WaveOutReset(unit->pu_DeviceHandle);
}

MMRESULT DLLwaveOutRestart(AudioOutUnit* unit) {
    DeviceLayerHooks& h = GetDeviceLayerHooks();
    if (!unit) return pa::MMSYSERR_INVALHANDLE;
    if (IsAsioMode()) {
        const int64_t position = h.asioSwitchPosition ? h.asioSwitchPosition() : 0;
        const int32_t frames = h.asioBufferFrames ? h.asioBufferFrames() : 0;
        plat::os::CsLock lk(DeviceLayerLock());
        // Playback counts from one driver buffer after the current switch: position 10000 with 512
        // frames gives 10512, which DLLwaveOutGetPosition subtracts.
        GetAsioPlayState().playStartPosition = position + frames;
        return pa::MMSYSERR_NOERROR;
    }
    // Runs before the pair check and outside the lock, so non-master pairs are announced too.
    if (h.onSyncOutputUnitStart) h.onSyncOutputUnitStart(unit);
    if (IsNonMasterPair(unit)) return pa::MMSYSERR_NOERROR;
    plat::os::CsLock lk(DeviceLayerLock());
    return pa::WaveOutRestart(unit->pu_DeviceHandle);
}

MMRESULT DLLwaveOutPause(AudioOutUnit* unit) {
    if (!unit) return pa::MMSYSERR_INVALHANDLE;
    if (IsAsioMode()) {
        // Queued buffers and their consumed counts stay as they are, unlike in DLLwaveOutReset,
        // which returns them.
        GetAsioPlayState().playRunning = 0;
        return pa::MMSYSERR_NOERROR;
    }
    if (IsNonMasterPair(unit)) return pa::MMSYSERR_NOERROR;
    plat::os::CsLock lk(DeviceLayerLock());
    return pa::WaveOutPause(unit->pu_DeviceHandle);
}

MMRESULT DLLwaveOutGetPosition(AudioOutUnit* unit, MmTime* time) {
    if (!unit || !time) return pa::MMSYSERR_INVALPARAM;
    if (IsAsioMode()) {
        DeviceLayerHooks& h = GetDeviceLayerHooks();
        const int64_t position = h.asioSwitchPosition ? h.asioSwitchPosition() : 0;
        const uint32_t ms = h.msSinceSwitch ? h.msSinceSwitch() : 0;
        const int32_t rate = h.asioDriverRate ? h.asioDriverRate() : 44100;
        time->wType = pa::TIME_SAMPLES;
        // The last switch position plus the time since then, less the start set by
        // DLLwaveOutRestart: 48000 + 10 ms at 48000 Hz (480) - 47500 = 980 samples. Unsigned
        // arithmetic keeps the difference between position and start right when the 32-bit
        // position wraps.
        time->value = static_cast<uint32_t>(position) + ms * static_cast<uint32_t>(rate) / 1000 -
                      static_cast<uint32_t>(GetAsioPlayState().playStartPosition);
        return pa::MMSYSERR_NOERROR;
    }
    plat::os::CsLock lk(DeviceLayerLock());
    time->wType = pa::TIME_SAMPLES;
    const MMRESULT r = pa::WaveOutGetPosition(unit->pu_DeviceHandle, time, sizeof(MmTime));
    // A driver may answer in another unit than the one requested; bytes are turned into frames so
    // that callers get samples.
    if (r == pa::MMSYSERR_NOERROR && time->wType == pa::TIME_BYTES) {
        time->value /= static_cast<uint32_t>(FrameBytes(unit));
        time->wType = pa::TIME_SAMPLES;
    }
    return r;
}

MMRESULT DLLwaveOutSetPitch(AudioOutUnit* unit, uint32_t pitch) {
    if (!unit) return pa::MMSYSERR_INVALHANDLE;
    if (IsAsioMode() || IsNonMasterPair(unit)) return pa::MMSYSERR_NOERROR;
    plat::os::CsLock lk(DeviceLayerLock());
    return pa::WaveOutSetPitch(unit->pu_DeviceHandle, pitch);
}

// In ASIO mode each two output channels count as one device: 8 channels give 4, and an odd last
// channel is dropped. This query can change the mode: if the driver is not open it leaves ASIO
// mode and counts wave-out devices instead.
int32_t DLLwaveOutGetNumDevs() {
    if (IsAsioMode()) {
        DeviceLayerHooks& h = GetDeviceLayerHooks();
        if (h.asioCheckOpen && h.asioCheckOpen(0))
            return std::min<int32_t>(128, (h.asioOutputChannels ? h.asioOutputChannels() : 0) / 2);
        LeaveAsioMode();
    }
    return std::min<int32_t>(128, static_cast<int32_t>(pa::WaveOutGetNumDevs()));
}

MMRESULT DLLwaveOutGetDevCaps(int32_t device, WaveOutCaps* caps) {
    if (!caps || device < 0) return pa::MMSYSERR_BADDEVICEID;
    const int32_t real = RealOutputDeviceCount();
    if (device < real) return pa::WaveOutGetDevCaps(static_cast<uint32_t>(device), caps);
    // The index is clamped to the table's last entry, and the pair flag then rejects entries that
    // are not pairs.
    const AudioDeviceInfo& pair = GetDeviceTable(kWaveOutTable)->dt_Devices[std::min(device, kMaxDevices - 1)];
    if (!(pair.adi_Split & ADI_PAIR)) return pa::MMSYSERR_BADDEVICEID;
    const int32_t card = pair.adi_Linked;
    const MMRESULT r = pa::WaveOutGetDevCaps(static_cast<uint32_t>(card), caps);
    if (r != pa::MMSYSERR_NOERROR) return r;
    // adi_Linked works both ways: a pair's entry names its card, and the card's entry names its
    // first pair.
    const int32_t first = GetDeviceTable(kWaveOutTable)->dt_Devices[card].adi_Linked;
    char suffix[32];
    // The first pair is labelled (3+4) and the next (5+6).
    std::snprintf(suffix, sizeof suffix, " (%d+%d)", static_cast<int>((device - first) * 2 + 3),
                  static_cast<int>((device - first) * 2 + 4));
    std::string name = caps->szPname;
    const size_t room = sizeof caps->szPname - 1 - std::strlen(suffix);
    // The name is cut rather than the suffix, which is what tells the pairs of one card apart.
    if (name.size() > room) name.resize(room);
    std::snprintf(caps->szPname, sizeof caps->szPname, "%s%s", name.c_str(), suffix);
    return r;
}

// Returns the rate in effect, which may differ from the request, or 0 when the driver cannot be
// opened. Outside ASIO mode the request is returned unchanged.
int32_t SetAsioOutputRate(int32_t rate, int report) {
    if (!IsAsioMode()) return rate;
    DeviceLayerHooks& h = GetDeviceLayerHooks();
    if (!h.asioCheckOpen || !h.asioCheckOpen(1)) return 0;
    int32_t now = h.asioGetSampleRate ? h.asioGetSampleRate() : rate;
    if (now != rate && h.asioSetSampleRate) {
        h.asioSetSampleRate(rate);
        // Read back because the driver may have kept its old rate; the message below depends on
        // this value.
        now = h.asioGetSampleRate ? h.asioGetSampleRate() : now;
    }
    if (now != rate && report) {
        char text[300];
        std::snprintf(text, sizeof text,
                      LoadResString(1136,
                                    "Could not set samplerate %d Hz.\n\nYour audio card is synchronised to a external "
                                    "clock."),
                      static_cast<int>(rate));
        ShowMessage(text, 0x30);
    }
    return now;
}

void WaveOutProc(uint32_t handle, uint32_t message, uintptr_t instance, uintptr_t param1, uintptr_t) {
    if (message == pa::MM_WOM_CLOSE) {
        OutputClosePending = 0;
        return;
    }
    if (message != pa::MM_WOM_DONE) return;
    auto* unit = reinterpret_cast<AudioOutUnit*>(instance);
    // The instance value is tested before any field is read, and a done message for a rejected
    // pointer is dropped.
    if (!IsAudioOutUnit(unit)) return;
    auto* header = reinterpret_cast<WaveHeader*>(param1);
    DeviceLayerHooks& h = GetDeviceLayerHooks();
    if (unit->pu_SyncSource && h.syncOutputRunning && h.syncModeSet && h.syncModeSet() && h.syncOutputBlockDone) {
        MmTime t{pa::TIME_SAMPLES, 0};
        // Asks wave-out directly because DLLwaveOutGetPosition takes DeviceLayerLock.
        // DLLwaveOutReset holds that lock during its wave-out call, so waiting for it in this
        // callback could deadlock.
        pa::WaveOutGetPosition(handle, &t, sizeof t);
        if (t.wType == pa::TIME_BYTES) t.value /= static_cast<uint32_t>(FrameBytes(unit));
        h.syncOutputBlockDone(unit, t.value, header ? header->dwBufferLength / static_cast<uint32_t>(g_blockAlign) : 0);
    }
    WomDone_Qorva35Callback(handle, header, 0);
}

// On entry bytes holds the amount wanted, on success the amount available at the returned address:
// with 3072 of 4096 bytes consumed, a request for 2048 becomes 1024. Nothing advances until
// AsioPlayBufferDone is called. Neither function takes the lock, so keeping writes and resets out
// is up to the caller.
uint8_t* AsioGetPlayData(AudioOutUnit* unit, int32_t* bytes) {
    if (!unit || !bytes) return nullptr;
    const int32_t head = unit->pu_AsioQueue[0];
    if (head < 0 || head >= kMaxUnitBuffers) return nullptr;
    const int32_t consumed = unit->pu_AsioConsumed[head];
    if (consumed < 0 || consumed >= unit->pu_BufferBytes) return nullptr;
    *bytes = std::min(*bytes, unit->pu_BufferBytes - consumed);
    return unit->pu_Data[head] + consumed;
}

// Adds the played bytes to the head buffer and returns 1 only when that completes it; a partly
// played buffer stays at the head.
int AsioPlayBufferDone(AudioOutUnit* unit, const uint8_t* pointer, int32_t bytes) {
    if (!unit) return 0;
    const int32_t head = unit->pu_AsioQueue[0];
    if (head < 0 || head >= kMaxUnitBuffers || !unit->pu_Data[head]) return 0;
    const uint8_t* start = unit->pu_Data[head];
    // A pointer outside the head buffer is ignored, so a block fetched before the queue changed is
    // not counted against another buffer.
    if (pointer < start || pointer >= start + unit->pu_BufferBytes) return 0;
    unit->pu_AsioConsumed[head] += bytes;
    if (unit->pu_AsioConsumed[head] < unit->pu_BufferBytes) return 0;
    // The count and the queue are settled before the callback, so a buffer written again from
    // inside it keeps its new entry.
    unit->pu_AsioConsumed[head] = -1;
    // The remaining entries move up one place: {2, 0, 1} becomes {0, 1, -1}.
    for (int i = 0; i + 1 < kMaxUnitBuffers; ++i) unit->pu_AsioQueue[i] = unit->pu_AsioQueue[i + 1];
    unit->pu_AsioQueue[kMaxUnitBuffers - 1] = -1;
    WaveHeader* h = unit->pu_Headers[head];
    if (h) {
        h->dwFlags = (h->dwFlags & ~pa::WHDR_INQUEUE) | pa::WHDR_DONE;
        WomDone_Qorva35Callback(unit->pu_DeviceHandle, h, 1);
    }
    return 1;
}

// Gives back each queued buffer as done, played or not, in index order rather than queue order.
// The callbacks run with DeviceLayerLock held.
void AsioReturnAllBuffers(AudioOutUnit* unit) {
    if (!unit) return;
    plat::os::CsLock lk(DeviceLayerLock());
    for (int i = 0; i < kMaxUnitBuffers; ++i) {
        if (unit->pu_AsioConsumed[i] < 0) continue;
        if (WaveHeader* h = unit->pu_Headers[i]) {
            h->dwFlags = (h->dwFlags & ~pa::WHDR_INQUEUE) | pa::WHDR_DONE;
            WomDone_Qorva35Callback(unit->pu_DeviceHandle, h, 0);
        }
        unit->pu_AsioConsumed[i] = -1;
    }
    // Clearing comes after all the callbacks, so a buffer queued again by one of them does not
    // stay queued.
    ClearAsioQueue(unit);
}
